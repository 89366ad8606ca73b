#pragma once
// The stem: a chord of note heads that sound together in one voice of one
// column, with its stem line, direction and length, the articulation record
// that drawing and playback read, and its links to a beam, a two-stem
// tremolo and the slurs, hairpins, octave lines and trills through it. It
// owns its heads and keeps them sorted by pitch word (below, own staff, above).

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "score/symbols/AccidentalState.h"
#include "score/symbols/DurationChunk.h"

class CLongChunkData;
class CNoteChunk;
class CSlurChunkData;
class CVerticalEventChunk;
struct ArcCandidate;

// The entry of a diatonic index: octave d / 7 (wrapping round past the
// last), step d % 7. A negative index reads 0 and writes nothing.
int ReadAccidentalState(const AccidentalState& state, int diatonicIndex);
void WriteAccidentalState(AccidentalState& state, int diatonicIndex, int alteration);
using NotePitchList = std::vector<std::pair<CNoteChunk*, int>>;

// The 15 articulation bytes of a stem. Bytes 0 to 6: 0 absent, negative
// above the notes, positive below.
struct CStemArticulations {
    static constexpr int kSize = 15;
    enum Byte {
        kStaccato = 0,
        kAccent = 1,
        kSoftAccent = 2,
        kTurn = 3,
        kTenuto = 4,
        kMordent = 5,
        kInvertedMordent = 6,
        // Tremolo strokes through the stem, 0 to 4.
        kTremolo = 7,
        // -1 down bow, -2 up bow above; +1, +2 below.
        kBowing = 8,
        // 1 sforzato, 2 sforzando.
        kSforzato = 9,
        // Playback percentages: low 7 bits, bit 7 switches the effect off.
        kStaccatoLength = 10,
        kTenutoLength = 11,
        kAccentVelocity = 12,
        // Accidental bytes drawn above and below a turn or mordent.
        kOrnamentAccidentalAbove = 13,
        kOrnamentAccidentalBelow = 14,
    };
    static constexpr int kMaxTremoloStrokes = 4;
    static constexpr uint8_t kDefaultStaccatoLength = 50;
    static constexpr uint8_t kDefaultTenutoLength = 30;
    static constexpr uint8_t kDefaultAccentVelocity = 25;
    // The application settings a new stem's playback percentages come from.
    static constexpr uint32_t kStaccatoLengthSetting = 1068;
    static constexpr uint32_t kTenutoLengthSetting = 1064;
    static constexpr uint32_t kAccentVelocitySetting = 1065;

    // All zero except the three playback percentages.
    CStemArticulations();

    int8_t Signed(int index) const { return static_cast<int8_t>(bytes[static_cast<std::size_t>(index)]); }
    uint8_t& operator[](int index) { return bytes[static_cast<std::size_t>(index)]; }
    uint8_t operator[](int index) const { return bytes[static_cast<std::size_t>(index)]; }
    void SetSigned(int index, int value) { (*this)[index] = static_cast<uint8_t>(static_cast<int8_t>(value)); }

    bool HasAboveMarks() const;
    void ClearAboveMarks();
    bool HasBelowMarks() const;
    void ClearBelowMarks();
    // The stored byte kept to 0..4 where it is used as a count.
    int GetTremoloStrokes() const;

    // Written as bytes 0 to 9, 12, 10, 11, 13, 14; older versions lack 9, 13 and 14.
    void Read(CEnfReadStream& stream);
    void Write(CEnfWriteStream& stream) const;

    bool operator==(const CStemArticulations&) const = default;

    std::array<uint8_t, kSize> bytes{};
};

class CStemChunk : public CDurationChunk {
public:
    static constexpr Tag kTag = MakeTag("stem");
    // A new stem of code 3 or more points up seven steps (1/256 step units).
    static constexpr int32_t kDefaultHeight = 1792;
    static constexpr int32_t kNoBeamHeight = 0x7FFFFFFF;
    // Parameters beyond the duration chunk's.
    enum StemParam {
        kParamStaccatoLength = 6,
        kParamTenutoLength = 7,
        kParamAccentVelocity = 8,
    };
    // Pending lists of Read: 0 the column, 1 beam and tremolo ids, 2 head ids.
    static constexpr std::size_t kLinkList = 1;
    static constexpr std::size_t kHeadList = 2;
    // Head column sides, as the heads store them.
    static constexpr int kRightColumn = 0;
    static constexpr int kLeftColumn = 1;
    // Empty column extents.
    static constexpr int32_t kNoHighest = 0;
    static constexpr int32_t kNoLowest = 0x7FFFFFFF;

    // Highest and lowest step of the heads in each head column, per staff
    // offset (index offset + 1: above, own, below). Written by ArrangeNoteHeads.
    struct HeadColumnExtents {
        std::array<std::array<int32_t, 3>, 2> highest{};
        std::array<std::array<int32_t, 3>, 2> lowest{};
        void Clear();
        // Whether any staff has heads in that column.
        bool HasHeads(int side) const;
    };

    CStemChunk(int32_t id, int durationCode, int dots);
    // Lets go of its MIDI groups, beam, tremolo and spans; deletes its heads.
    ~CStemChunk() override;

    // ---- score object and chunk
    void Select() override;
    void Deselect() override;
    void SetMarked(bool value) override;
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    // Re-sorts and re-arranges the heads.
    void FixUpAfterLoad() override;
    // Every head, then the stem.
    void CollectObjects(ScoreObjectList& list) override;
    // Drag kind 5: the stem-end handle sets the height.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    void TakeNewChunkSettingsUndoable(CEditTransaction* transaction) override;
    bool HasContent() const override { return !m_heads.empty(); }
    CScoreObject* FindChildById(int32_t id) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override;
    int32_t GetPaletteToolCommand(int palette) const override;
    // The five tool-command queries (0 to 4) in a tool layer (hint).
    int32_t GetToolCommandId(uint32_t hint, int query) const;
    // Every head's record, in list order.
    void WriteDependants(CEnfWriteStream& stream, uint32_t flags) override;
    void ResetLinkLists() override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;

    // ---- duration chunk
    void ClearHighlight() override;
    // Takes a `note` head (and ownership of it); false for anything else.
    bool AddNote(CNoteChunk* note) override;
    // Gives the head up; the caller owns it afterwards.
    void RemoveNote(CNoteChunk* note) override;
    bool HasNoteHeads() const override { return true; }
    int32_t GetImageLeft() const override;
    int32_t GetImageRight() const override;
    int32_t GetImageTop() const override;
    int32_t GetImageBottom() const override;
    int GetAccidentalSpace() const override;
    int GetWidth() const override;
    int32_t GetTop() const override { return GetTop(false); }
    int32_t GetBottom() const override { return GetBottom(false); }
    int32_t GetTopPitch() const override { return m_topPitch; }
    int32_t GetBottomPitch() const override { return m_bottomPitch; }
    bool MovePitchUndoable(CEditTransaction* transaction, int steps, int staffOffset) override;
    bool IsOnStaffAbove() const override;
    bool IsOnStaffBelow() const override;
    bool IsOnOwnStaff() const override;
    CDurationChunk* GetTiedStem(int index) const override;
    CDurationChunk* PasteInto(CVerticalEventChunk* column, int slot, CEditTransaction* transaction,
                              ISpanMeasureMap* map = nullptr, const CPasteContext* context = nullptr) override;
    bool IsGrace() const override;
    bool IsInTremolo() const override { return m_tremolo != nullptr; }
    CDurationChunk* GetLinkedChunk() const override;
    void SetParam(int number, int32_t value) override;
    int32_t GetParam(int number) const override;
    // Re-arranges the heads when the beam changed.
    bool SetBeam(CBeamChunkData* beam) override;

    // ---- heads
    const std::vector<std::unique_ptr<CNoteChunk>>& GetHeads() const { return m_heads; }
    int GetHeadCount() const { return static_cast<int>(m_heads.size()); }
    // A new head (pitch word 0, no accidental) with that id, attached.
    CNoteChunk* CreateNote(int32_t id);
    CNoteChunk* FindNoteByPitch(int32_t pitchWord) const;
    CNoteChunk* FindNoteByMidiPitch(int pitch) const;
    CNoteChunk* GetFirstNote() const;
    CNoteChunk* GetLastNote() const;
    // The head after the given one (the first with none), null at the end.
    CNoteChunk* GetNoteAfter(const CNoteChunk* note) const;
    CNoteChunk* FindMemberById(int32_t id) const;
    int32_t GetMiddlePitch() const
    {
        return static_cast<int32_t>((int64_t{m_topPitch} + m_bottomPitch) / 2);
    }
    // Stable re-sort by pitch word and a fresh top and bottom pitch.
    void SortHeads();
    // Sorts, arranges, and lets the beam and the column follow.
    void RearrangeNoteHeads();
    void CollectMidiPitches(std::vector<int>& pitches) const;
    void CollectNotes(NotePitchList& notes) const;
    void CollectNoteHeads(std::set<CNoteChunk*>& heads) const;
    void RefreshHeadPitches();
    // The explicit accidentals of the heads with that staff code enter the state.
    void ApplyAccidentals(AccidentalState& state, int32_t staffCode) const;
    void RefreshDiatonicCaches(int32_t staffCode);
    void SumHeadImageWidths(int32_t& sum, int& count) const;
    // The head whose page rectangle an arc end matches best, with its distance
    // (0x7fffffff when none matches).
    CNoteChunk* FindNearestNoteToArc(const ArcCandidate& arc, bool end, int64_t& distance) const;
    bool CanTieAnyForward() const;
    bool HasAnyTieOut() const;
    // The reader of older versions.
    void AddPendingHeadId(int32_t id);
    void AddPendingLinkId(int32_t id);

    // ---- direction and length
    int32_t GetHeight() const { return m_height; }
    // The height for codes 3 and above, else 0.
    int32_t GetStemHeight() const;
    int32_t GetBeamHeight() const { return m_beamHeight; }
    // The beam height while beamed and set, else the height.
    int32_t GetEffectiveHeight() const;
    virtual bool IsStemDown() const;
    // 0 for breves and whole notes, else the effective height.
    int32_t GetStemEnd() const;
    // The far end as a position word << 8.
    int32_t GetStemTip() const;
    // With plain the unbeamed height, and only when it points that way.
    int32_t GetTop(bool plain) const;
    int32_t GetBottom(bool plain) const;
    int32_t GetFlagTop() const;
    int32_t GetFlagBottom() const;
    void SetHeight(int32_t height);
    // The beam's position at the stem (position word << 8).
    void SetBeamHeight(int32_t y);
    // Forgets the beam's height (the stem left its beam).
    void ClearBeamHeight() { m_beamHeight = kNoBeamHeight; }

    // ---- ink the page showed at the tip (recognition only, not stored)
    static constexpr int kTipInkLeft = 1;
    static constexpr int kTipInkRight = 2;
    // The sides (kTipInkLeft, kTipInkRight) where beam-thick ink leaves the
    // tip of a stem read with no beam and no flag: a worn beam's or flag's remains.
    int GetTipInk() const { return m_tipInk; }
    void SetTipInk(int sides) { m_tipInk = uint8_t(sides & (kTipInkLeft | kTipInkRight)); }

    // ---- articulations
    const CStemArticulations& GetArticulations() const { return m_articulations; }
    // Copies the record and rebuilds the MIDI articulation groups.
    void SetArticulations(const CStemArticulations& record);
    void RefreshMidiGroups();

    // ---- head layout (arranged by the stem layout)
    const HeadColumnExtents& GetHeadColumns() const { return m_headColumns; }
    HeadColumnExtents& HeadColumns() { return m_headColumns; }
    bool HasSecondInterval() const { return m_secondInterval; }
    void SetSecondInterval(bool value) { m_secondInterval = value; }
    // Whether any staff has heads in the left (right) head column.
    bool HasLeftColumnHeads() const { return m_headColumns.HasHeads(kLeftColumn); }
    bool HasRightColumnHeads() const { return m_headColumns.HasHeads(kRightColumn); }
    void ArrangeNoteHeads();
    // unit: the symbol unit, -1 for the measure's.
    virtual int32_t GetDrawX(int32_t unit) const;
    // Head width for a symbol unit: 9u/8, 9u/16 for grace stems.
    int32_t GetHeadWidth(int32_t unit) const;
    bool CanShareHead(const CNoteChunk& own, const CNoteChunk& other) const;
    bool CanShareHeadsWith(const CStemChunk& other) const;
    // The most rectangles AddHitRects takes from the pool.
    int CountHitRects() const;
    void AddHitRects(CChunkRect::Pool& pool, CChunkRect& item, int32_t unit, int32_t xOffset,
                     std::vector<int32_t>& list);

    // ---- beam and tremolo
    void RefreshBeamAndColumn();
    // The next stem of the voice that can form a two-stem tremolo with this one, or null.
    CStemChunk* CanFormTremolo() const;
    // The two-stem tremolo (`tre-`) the stem belongs to, or null.
    CLongChunkData* GetTremolo() const { return m_tremolo; }
    void SetTremolo(CLongChunkData* tremolo) { m_tremolo = tremolo; }
    bool IsTremoloFirst() const;

    // ---- spanning symbols through the stem
    void JoinSlur(CSlurChunkData* slur);
    void LeaveSlur(CSlurChunkData* slur);
    // Hairpins, octave lines and trills by their common base.
    void JoinHairpin(CLongChunkData* hairpin);
    void LeaveHairpin(CLongChunkData* hairpin);
    void JoinOctaveLine(CLongChunkData* line);
    void LeaveOctaveLine(CLongChunkData* line);
    void JoinTrill(CLongChunkData* trill);
    void LeaveTrill(CLongChunkData* trill);
    CSlurChunkData* GetSlur(int index) const;
    CLongChunkData* GetTrill(int index) const;
    const std::vector<CSlurChunkData*>& GetSlurs() const { return m_slurs; }
    const std::vector<CLongChunkData*>& GetHairpins() const { return m_hairpins; }
    const std::vector<CLongChunkData*>& GetOctaveLines() const { return m_octaveLines; }
    const std::vector<CLongChunkData*>& GetTrills() const { return m_trills; }
    // +1 for each octave line that raises, -1 for each other.
    int GetOctaveShift() const;
    // The tuplets' rebuild, then the slurs', hairpins', octave lines' and trills'.
    void RebuildSpansStartingHere(CEditTransaction* transaction, int32_t x, bool force,
                                  bool keep) override;
    void RebuildSpansEndingHere(CEditTransaction* transaction, int32_t x, bool force,
                                bool keep) override;

    // ---- stem edits
    bool ChangeHeightUndoable(CEditTransaction* transaction, int32_t height);
    bool FlipUndoable(CEditTransaction* transaction, bool force);
    bool ToggleBeamSideUndoable(CEditTransaction* transaction);
    bool ChangeArticulationsUndoable(CEditTransaction* transaction, const CStemArticulations& record);
    bool ChangeArticulationUndoable(CEditTransaction* transaction, int kind, bool above);
    bool SetHeadKindsUndoable(CEditTransaction* transaction, const CNoteChunk* model, int kind);
    bool BeamRightUndoable(CEditTransaction* transaction);
    bool BeamLeftUndoable(CEditTransaction* transaction);
    bool BeamMiddleUndoable(CEditTransaction* transaction);
    bool InsertMultipleTieUndoable(CEditTransaction* transaction, bool flip);
    bool DeleteMultipleTieUndoable(CEditTransaction* transaction);
    bool RepairTiesUndoable(CEditTransaction* transaction);
    // Ties of the heads that miss a note find it in the neighbouring column
    // or go; no staff-wide rebuild. The stems that gained a tie end join
    // `touched`. True when a tie was incomplete.
    bool RelinkTiesUndoable(CEditTransaction* transaction, std::vector<CStemChunk*>* touched = nullptr);
    bool SplitChordUndoable(CEditTransaction* transaction);

protected:
    // The tablature stem's construction, with its own tag.
    CStemChunk(Tag tag, int32_t id, int durationCode, int dots);

private:
    std::vector<std::unique_ptr<CNoteChunk>>::iterator FindHead(const CNoteChunk* note);
    // A beam or tremolo named in the record.
    void LinkSpan(CScoreObject* object);
    // The beam piece and the beam let the stem go.
    void LeaveBeam();
    // The beam as a spanning-symbol object, or null.
    const CLongChunkData* GetBeamData() const;

    // Head ownership changes only through AddNote and RemoveNote.
    std::vector<std::unique_ptr<CNoteChunk>> m_heads;
    int32_t m_topPitch = 0;
    int32_t m_bottomPitch = 0;
    HeadColumnExtents m_headColumns;
    CStemArticulations m_articulations;
    bool m_secondInterval = false;
    int32_t m_height;
    int32_t m_beamHeight = kNoBeamHeight;
    uint8_t m_tipInk = 0;
    std::vector<CSlurChunkData*> m_slurs;
    std::vector<CLongChunkData*> m_hairpins;
    std::vector<CLongChunkData*> m_octaveLines;
    std::vector<CLongChunkData*> m_trills;
    CLongChunkData* m_tremolo = nullptr;
};

// The stem in the column's slot: an occupied slot's stem, else a new stem of
// the code (a rest there is deleted first; slot -1 takes the first free one).
CStemChunk* GetOrInsertVoiceStem(CEditTransaction* transaction, CVerticalEventChunk* column,
                                 int slot, int durationCode);
