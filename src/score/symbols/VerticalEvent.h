#pragma once
// The vertical event: one time-slice column of a measure, with four voice
// slots that each hold one duration chunk, the lyric syllables sung there,
// and the context that the measure's passes hand it (clef, dynamics mark,
// accidental states, time).

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "score/Chunk.h"
#include "score/symbols/AccidentalState.h"

class ISpanMeasureMap;
struct CPasteContext;
class CArpeggioChunk;
class CClefChunk;
class CDurationChunk;
class CDynaSymbolChunk;
class CNoteChunk;
class CTempoChunkData;
class CVerticalEventChunk;

using NotePitchList = std::vector<std::pair<CNoteChunk*, int>>;

// One verse line's syllable at a column.
struct CLyricRecord {
    std::string text;
    // 32 ends a word, '-' hyphenates, '_' extends.
    uint8_t separator = ' ';
    // Measured before layout; not stored.
    int32_t width = 0;
    int line = 0;
    bool empty = true;

    void Set(std::string syllable, uint8_t joiner, int verseLine);
    // An empty record becomes a copy of the other (false when both are
    // empty); otherwise the other's text is appended and its separator taken.
    bool Append(const CLyricRecord& other);
    void Read(CEnfReadStream& stream);
    void Write(CEnfWriteStream& stream) const;
    bool operator==(const CLyricRecord& other) const = default;
};

// One thing the lyrics of a column draw on a line of systems.
struct CLyricPiece {
    enum Kind { kSyllable, kHyphen, kExtender };
    Kind kind;
    int line;
    // The syllable's and the hyphen's centre; an extender's start.
    int32_t x;
    // An extender's end.
    int32_t toX = 0;
    std::string text;
    bool operator==(const CLyricPiece&) const = default;
};

// What a column and its stand-in on a neighbouring staff share: the clef in
// effect and the accidental states before and after the column.
class CVeBaseChunk : public CMeasureChunk {
public:
    CVeBaseChunk(Tag tag, int32_t id) : CMeasureChunk(tag, id) {}
    // Leaves the clef's list of governed columns.
    ~CVeBaseChunk() override;

    // The clef in effect; else the measure's starting clef; else a kind-1 clef.
    CClefChunk* GetClef() const;
    // Leaves the old clef's list and joins the new one's.
    void SetClef(CClefChunk* clef);
    // Called by a clef that is going away.
    void ForgetClef() { m_clef = nullptr; }
    CClefChunk* GetOwnClef() const { return m_clef; }

    // Takes the incoming state, applies the column's accidentals and leaves
    // the state for the next column in it.
    virtual void ComputeAccidentals(AccidentalState& state) = 0;
    virtual void CollectNotes(NotePitchList& notes) const = 0;

    const AccidentalState& GetStateBefore() const { return m_stateBefore; }
    const AccidentalState& GetStateAfter() const { return m_stateAfter; }

protected:
    AccidentalState m_stateAfter{};
    AccidentalState m_stateBefore{};

private:
    CClefChunk* m_clef = nullptr;
};

class CVisitingVe;

class CVerticalEventChunk : public CVeBaseChunk {
public:
    static constexpr Tag kTag = MakeTag("vert");
    static constexpr int kSlotCount = 4;
    // Pending list of the members (entries 0 to 3) and the arpeggio (4).
    static constexpr std::size_t kMemberList = 2;
    static constexpr std::size_t kArpeggioEntry = 4;

    explicit CVerticalEventChunk(int32_t id);
    // Destroys every member.
    ~CVerticalEventChunk() override;

    // ---- score object and chunk
    void Deselect() override;
    void SetMarked(bool value) override;
    // Members mark themselves when selected; the column when any member is.
    bool UpdateMarked() override;
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    // Every member, then the column.
    void CollectObjects(ScoreObjectList& list) override;
    // A loaded column without members leaves its measure and is destroyed.
    bool DiscardIfIncomplete(RemovalList& removed) override;
    bool HasContent() const override { return HasMembers(); }
    CScoreObject* FindChildById(int32_t id) override;
    int32_t GetToolCommandId() const override { return 0; }
    void WriteDependants(CEnfWriteStream& stream, uint32_t flags) override;
    void ResetLinkLists() override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;
    void SetXPosition(int32_t x) override;
    // The measure renews its clef, key and accidental context with the column in place.
    bool AttachToMeasure(CMeasure* measure) override;
    // The visiting columns leave their measures with it.
    bool DetachFromMeasure(CMeasure* measure, bool deleting) override;
    void ComputeAccidentals(AccidentalState& state) override;
    void CollectNotes(NotePitchList& notes) const override;

    // Clears the highlight of the column and every member.
    void ClearHighlight();
    // Whether a member with the tag (any tag for 0) is selected.
    bool HasSelectedMember(Tag tag) const;
    // Deletes the selected members through the transaction.
    void DeleteSelectedUndoable(CEditTransaction* transaction);
    // Deletes the column with its members; undo brings back both.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    // After the column's x changed, the span markers anchored at it are put
    // back one step left and right of it.
    void RefreshAfterMove(CEditTransaction* transaction);
    CDurationChunk* FindMemberById(int32_t id) const;
    // A column without members leaves its measure (and is destroyed); true then.
    bool RemoveIfEmpty();

    // ---- slots
    CDurationChunk* GetVoiceChunk(int slot) const;
    int FindFreeVoiceSlot() const;
    bool IsSlotFree(int slot) const;
    bool HasMembers() const;
    int CountVoices(bool stemsOnly) const;
    // The member of the next occupied slot after the given one (the first with none).
    CDurationChunk* NextVoiceChunk(const CDurationChunk* chunk) const;
    // Takes the chunk into a slot (the first free one for -1); when the
    // slot is taken the answer is false and the caller keeps the chunk.
    bool AddMember(std::unique_ptr<CDurationChunk>& chunk, int slot);
    // Gives the member back to the caller; its slot becomes free.
    std::unique_ptr<CDurationChunk> RemoveMember(CDurationChunk* chunk);
    // The chunk goes into slot; the former occupant to otherSlot (or nowhere).
    bool PutInVoiceSlot(CDurationChunk* chunk, int slot, int otherSlot);
    // Slot i receives the old occupant of slot order[i].
    void ReorderSlots(const std::array<int, kSlotCount>& order);
    // The member in the slot is pinned there; other pinned members elsewhere are released.
    void SetPermanentVoiceUndoable(CEditTransaction* transaction, int slot);
    // Members pinned to another slot move there.
    void ReassignVoices(CEditTransaction* transaction, bool graceOnly);
    // The occupied slots ordered by the members' voice codes; answers their count.
    int GetSlotsByVoiceCode(std::array<int, kSlotCount>& slots) const;
    bool CanMergeWith(const CVerticalEventChunk& other) const;
    // Stores a member id read by the reader of older versions.
    void SetPendingMemberId(int32_t id, int slot);
    void SetPendingArpeggioId(int32_t id);

    // ---- time
    int32_t GetTime() const override { return m_time; }
    void SetTime(int32_t time) { m_time = time; }
    bool IsGrace() const { return m_grace; }
    void SetGrace(bool grace);
    bool SetGraceUndoable(CEditTransaction* transaction, bool grace);
    int32_t GetGraceShift() const { return m_graceShift; }
    void SetGraceShift(int32_t ticks) { m_graceShift = ticks; }
    // The grace shift and every member's time adjustment become 0.
    void PrepareTiming();
    void ResetGraceOffsets() { PrepareTiming(); }
    int32_t GetVoiceLength(int slot, bool notated) const;
    int32_t GetLongestVoiceLength(bool notated) const;
    int32_t GetShortestVoiceLength(bool notated) const;
    // The neighbouring column of the measure, or across the staff's measures.
    CVerticalEventChunk* GetNext(bool withinMeasure, bool skipGrace) const;
    CVerticalEventChunk* GetPrevious(bool withinMeasure, bool skipGrace) const;

    // ---- page image and extent
    int32_t GetImageLeft() const;
    int32_t GetImageRight() const;
    int32_t GetImageTop() const;
    int32_t GetImageBottom() const;
    int32_t GetTopPosition() const;
    int32_t GetBottomPosition() const;
    int GetAccidentalWidth() const;
    int GetRightExtent() const;

    // ---- context
    CDynaSymbolChunk* GetDynamicsMark() const { return m_dynamics; }
    // Leaves the old mark's list of columns and joins the new one's.
    void SetDynamics(CDynaSymbolChunk* mark);
    CArpeggioChunk* GetArpeggio() const { return m_arpeggio.get(); }
    // The tempo lines running through the column; each call tells the span too.
    void AddTempoSpan(CTempoChunkData* span);
    void RemoveTempoSpan(CTempoChunkData* span);
    const std::vector<CTempoChunkData*>& GetTempoSpans() const { return m_tempoSpans; }
    // Takes the arpeggio (null when the column has one already) and answers it.
    CArpeggioChunk* SetArpeggio(std::unique_ptr<CArpeggioChunk> arpeggio);
    // Gives the arpeggio back to the caller.
    std::unique_ptr<CArpeggioChunk> TakeArpeggio();
    // The measure-chunk move of the column alone (no arpeggio chain).
    bool MoveColumnOnlyUndoable(CEditTransaction* transaction, int32_t x);
    int GetVerseUnderEdit() const { return m_verseUnderEdit; }
    void SetVerseUnderEdit(int verse) { m_verseUnderEdit = verse; }

    // ---- visiting columns on the staff above (0x200000) and below (0x10000)
    // The visiting column for the code, made on demand; null for the own
    // staff, another code or a column without that neighbour.
    CVisitingVe* GetOrCreateVisitingVe(int32_t staffCode);
    CVisitingVe* GetVisitingVe(int32_t staffCode) const;
    // Clears whichever link points to the visiting column.
    void ForgetVisitingVe(const CVisitingVe* visiting);
    // Where heads of a staff code take their clef and accidentals: this
    // column for the own staff, else its visiting column (or null).
    const CVeBaseChunk* GetContextColumn(int32_t staffCode) const;
    // Destroys both visiting columns.
    void RemoveVisitingColumns();

    // ---- lyrics (stored with the column, at most 255 records)
    static constexpr int kMaxLyricRecords = 255;
    int GetLyricCount() const { return static_cast<int>(m_lyrics.size()); }
    // A copy, or a default record beyond the end.
    CLyricRecord GetLyric(int line) const;
    int32_t GetLyricWidth(int line) const;
    // The non-empty records.
    int CountLyrics() const;
    const std::vector<CLyricRecord>& GetLyrics() const { return m_lyrics; }
    // What COpVeLyric executes: grows the vector for a non-empty record,
    // trims trailing empty records after an empty one. Lines beyond the
    // stored form's 255 records change nothing.
    void SetLyric(const CLyricRecord& record, int line);
    // "Set lyric": records COpVeLyric.
    bool ChangeLyricUndoable(CEditTransaction* transaction, int line, const CLyricRecord& record);
    bool SetLyricTextUndoable(CEditTransaction* transaction, int line, const std::string& text,
                              uint8_t separator);
    // Records move down (insert) or up (remove) one line, each step recorded.
    bool InsertLyricLineUndoable(CEditTransaction* transaction, int line);
    bool RemoveLyricLineUndoable(CEditTransaction* transaction, int line);
    // Drops trailing empty records.
    void TrimLyrics();
    // The width of the record's text in the lyric style at 100 %, as the
    // layout's measuring pass stores it.
    void SetLyricWidth(int line, int32_t width);
    // The syllables, hyphens and extenders of the column at x between its
    // neighbours on the line of systems (null at the line's ends); lineEnd
    // is the x where the line ends. The verse under edit is left out.
    std::vector<CLyricPiece> PlanLyrics(int32_t x, const CVerticalEventChunk* previous, int32_t previousX,
                                        const CVerticalEventChunk* next, int32_t nextX, int32_t lineEnd) const;

    // After a member's values changed: every measure of the system recomputes its durations.
    void Refresh() const;

    // ---- member fan-out: slots 0 to 3 in order, empty ones skipped; rests
    // take no part in what only stems have (heads, beams, articulations)
    // Every stem arranges its heads again.
    void LayOutMembers();
    // The selected members move their heads (or the rest) by steps and staves.
    void ShiftSelectedUndoable(CEditTransaction* transaction, int steps, int staffOffset);
    // The selected stems switch their partial-beam side.
    void ToggleBeamSideUndoable(CEditTransaction* transaction);
    void ChangeArticulationUndoable(CEditTransaction* transaction, int kind, bool above);
    // Every stem sets the kind of its heads, or only of those like the model head.
    void SetHeadKindsUndoable(CEditTransaction* transaction, const CNoteChunk* model, int kind);
    // The selected stems set the kind of all their heads.
    void SetHeadKindsUndoable(CEditTransaction* transaction, int kind);
    // The selected stems get a new stem's articulations and lose their slurs.
    void ClearArticulationsUndoable(CEditTransaction* transaction);
    void RepairTiesUndoable(CEditTransaction* transaction);
    // Every head refreshes its MIDI pitch cache.
    void RefreshNoteHeads();
    // Adds the page-image widths of the heads found on a page, and counts them.
    void SumNoteHeadWidths(int32_t& sum, int& count) const;
    void CollectSelected(std::vector<CDurationChunk*>& list) const;
    void CollectMembers(std::vector<CDurationChunk*>& list) const;
    void CollectNoteHeads(std::set<CNoteChunk*>& heads) const;
    // The copy mark goes to the members in the listed slots and, with any
    // of them, to the column; clearOthers unmarks every other member.
    void MarkVoices(std::span<const int> slots, bool clearOthers);

    // ---- voice edits (VoiceEdits.cpp)
    // The voice assignment's slot order, recorded (COpVeReorderVoices) only
    // when it is another order; with follow the tuplets, slurs, ties and
    // octave lines of the members take their new voices. Beams always do.
    bool ReorderVoicesUndoable(CEditTransaction* transaction, bool follow);
    // The first two selected members exchange voice codes (equal codes: the
    // one less shifted gets its code + 4); the voice layout is rebuilt.
    bool SwapVoicesUndoable(CEditTransaction* transaction);
    // Each selected member moves into a column of its own between this
    // column and its neighbours.
    bool SeparateVoicesUndoable(CEditTransaction* transaction);
    // The selected members (voice codes raised by 4) move into the target's
    // free slots, never past four and never beside a member of their beam;
    // answers how many moved.
    int MoveSelectedMembersTo(CEditTransaction* transaction, CVerticalEventChunk& target);
    // Every member moves into the target while it has free slots: equal
    // voice codes are told apart (+4 on the target's member when it points up
    // and ours down, else on ours); a member beside its beam stays. Answers
    // how many moved.
    int MergeInto(CEditTransaction* transaction, CVerticalEventChunk& target);
    // Pastes a copy at x + offset of the target (the following bars' measures
    // past the right edge) and merges it into a near column when it may;
    // the copy, the column it merged into, or null.
    CVerticalEventChunk* PasteInto(CMeasure* target, CEditTransaction* transaction, ISpanMeasureMap& map,
                                   const CPasteContext* context, int32_t offset) const;
    // Every voice moves into a column of its own (SeparateVoicesUndoable for
    // all members).
    bool SplitVoices(CEditTransaction* transaction);
    // The markers of the spans anchored here move to just before and after x.
    void ReanchorSpanMarkers(CEditTransaction* transaction, int32_t x) { MoveSpanMarkers(transaction, x); }
    // The horizontal layout of the voices and accidentals inside the column
    // (the members' shifts and the heads' accidental offsets).
    void LayoutVoices() const;
    void RebuildVoiceLayout() const;
    // ---- tablature (TablatureColumn.cpp)
    // On a tablature staff the fingering pass spreads the column's tablature
    // notes over the strings again (no hand position given); then a refresh.
    void ReassignStrings(CEditTransaction* transaction);
    void AssignTabFingering(CEditTransaction* transaction);
    // Stems become tablature stems with a tablature note per sounding pitch
    // (toTablature), or tablature stems staff stems with a head per note.
    void ConvertForStaffKindUndoable(CEditTransaction* transaction, bool toTablature);
    // Mean effective velocity of all heads (0 without heads).
    int GetAverageVelocity() const;
    void SetVelocity(CEditTransaction* transaction, int velocity);
    int CountNoteHeads() const;

    // ---- moves, display items, tools and voice ranking (ColumnPasses.cpp)
    // The x the column may take: true when x needed no correction; use gets
    // the x to take (x below 1 becomes 1; a spacing kept from the neighbouring
    // column and clef, never past the current x).
    bool ClampPosition(int32_t x, int32_t& use) const;
    // ClampPosition with the arpeggio chain's limits; use may be null.
    bool ClampMove(int32_t x, int32_t* use) const;
    bool AcceptsXPosition(int32_t x, int32_t& corrected) const override;
    // The span markers anchored at the members follow the column to x, then
    // the column moves (COpMeasureChunkMove when the transaction records).
    bool MoveUndoable(CEditTransaction* transaction, int32_t x) override;
    // The same marker rule for the column's current x, without moving it.
    void KeepSpanMarkersAround(CEditTransaction* transaction);
    // Two linked handles of kind 2 at the column's x.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    // A one-unit-wide marker item at the column's drawing x + offset + w x 9/16.
    void CreateMarkerItem(CChunkRect::Pool& pool, int32_t xOffset, int32_t extraWidth,
                          std::vector<int32_t>& items);
    // The column's rectangle item with the members' hit rectangles merged
    // in; flag 0x08 takes hidden members too.
    void CreateSpacingItem(CChunkRect::Pool& pool, int32_t xOffset, int32_t symbolWidth,
                           std::vector<int32_t>& items, uint32_t flags);
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    // Voice codes 10 to 13 by the members' left edges on the page image.
    void RankVoicesByImage();

private:
    // Combines a value of every member, starting from start.
    template <class Value, class Combine>
    int32_t FoldMembers(int32_t start, Value value, Combine combine) const;
    bool SeparateMembersUndoable(CEditTransaction* transaction, bool selectedOnly);
    void PutIntoSlot(std::unique_ptr<CDurationChunk> chunk, int slot);
    // The members' span markers: starts one left of x, ends one right.
    void MoveSpanMarkers(CEditTransaction* transaction, int32_t x);
    // Content left + content width x x / 32768 of the owning measure.
    int32_t GetColumnDrawX() const;
    // The spacing rectangle at left, the members' hit rectangles merged in.
    void AddSpacingRect(CChunkRect::Pool& pool, int32_t left, int32_t xOffset, int32_t unit,
                        std::vector<int32_t>& items, uint32_t flags);

    std::array<std::unique_ptr<CDurationChunk>, kSlotCount> m_slots;
    std::unique_ptr<CArpeggioChunk> m_arpeggio;
    int32_t m_time = -1;
    int32_t m_graceShift = 0;
    bool m_grace = false;
    int m_verseUnderEdit = -1;
    std::vector<CTempoChunkData*> m_tempoSpans;
    std::vector<CLyricRecord> m_lyrics;
    CDynaSymbolChunk* m_dynamics = nullptr;
    // Above, below.
    std::array<CVisitingVe*, 2> m_visiting{};
};

// The stand-in of a column on the staff above or below, for the heads
// written there: that staff's clef and accidentals. Never stored or drawn.
class CVisitingVe : public CVeBaseChunk {
public:
    static constexpr Tag kTag = MakeTag("vis~");

    CVisitingVe(int32_t id, CVerticalEventChunk* home, int32_t staffCode);
    // The home column forgets it.
    ~CVisitingVe() override;

    void Read(CEnfReadStream&) override {}
    void WriteWithHeader(CEnfWriteStream&, uint32_t) override {}
    void CreateRectItem(CChunkRect::Pool&, int32_t, int32_t, std::vector<int32_t>&) override {}
    int32_t GetToolCommandId() const override { return 0; }
    bool IsVisitor() const override { return true; }
    // Leaves its measure at once.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    // Moves at once; nothing is recorded.
    bool MoveUndoable(CEditTransaction* transaction, int32_t x) override;
    // The home column's heads of this staff code, with this column's tables.
    void ComputeAccidentals(AccidentalState& state) override;
    void CollectNotes(NotePitchList& notes) const override;

    CVerticalEventChunk* GetHome() const { return m_home; }
    void ForgetHome() { m_home = nullptr; }
    int32_t GetStaffCode() const { return m_staffCode; }

private:
    CVerticalEventChunk* m_home;
    int32_t m_staffCode;
};

// Inserts an empty column at x (COpMeasureChunkIns when the transaction
// records) and answers it.
CVerticalEventChunk* InsertVerticalEventUndoable(CEditTransaction* transaction, CMeasure* measure,
                                                 int32_t x);
