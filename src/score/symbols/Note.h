#pragma once
// Note heads: one pitch of a stem. CNoteBaseChunk is what staff heads and
// tablature notes share (velocity, the sounding pitch as last computed, the
// page rectangle); CNoteChunk is the staff head with its written pitch word,
// accidental, head kind and its tie and glissando links. A head belongs to
// exactly one stem, which owns it and reaches the column, measure and staff.

#include <cstdint>
#include <set>
#include <vector>

#include "score/Chunk.h"
#include "score/PageRect.h"
#include "score/symbols/Stem.h"

class CClefChunk;
class CDurationChunk;
class CLongChunkData;
class CMidiNote;
class CStemChunk;
class CTabulatureStemChunk;
class CTieChunkData;
class CVeBaseChunk;

// ---- pitch words: a staff code in the mask bits, the staff step in the others
constexpr int32_t kStaffCodeMask = 0x2F0000;
constexpr int32_t kOwnStaffCode = 0x80000;
constexpr int32_t kStaffAboveCode = 0x200000;
constexpr int32_t kStaffBelowCode = 0x10000;
// The bottom line of a staff; each line or space up adds 1.
constexpr int32_t kBottomLineStep = 0x8000;
constexpr int32_t kMiddleLineStep = 0x8004;

constexpr int32_t StaffCodeOf(int32_t pitchWord)
{
    return pitchWord & kStaffCodeMask;
}
constexpr int32_t StepOf(int32_t pitchWord)
{
    return pitchWord & ~kStaffCodeMask;
}
// -1 for the staff above, +1 below, 0 for the own staff (and anything else).
constexpr int StaffOffsetOf(int32_t pitchWord)
{
    return StaffCodeOf(pitchWord) == kStaffAboveCode   ? -1
           : StaffCodeOf(pitchWord) == kStaffBelowCode ? 1
                                                       : 0;
}

// ---- accidental bytes; bit 0x04 marks a courtesy accidental
constexpr int kAccidentalNone = 0;
constexpr int kAccidentalNatural = 8;
constexpr int kAccidentalFlat = 32;
constexpr int kAccidentalDoubleFlat = 48;
constexpr int kAccidentalSharp = 128;
constexpr int kAccidentalDoubleSharp = 192;
constexpr int kAccidentalCourtesyBit = 0x04;

// The alteration (-2..+2) an accidental byte stands for; the two low bits are
// ignored; a natural and unknown bytes give 0.
int AccidentalAlteration(int accidental);
// Whether the byte changes the pitch: non-zero and not a courtesy accidental.
bool IsEffectiveAccidental(int accidental);

// Height above and depth below the head's step and width of an accidental
// sign, in steps and quarter head widths; all 0 for bytes without a sign.
struct AccidentalExtent {
    int above = 0;
    int below = 0;
    int width = 0;
};
AccidentalExtent GetAccidentalExtent(int accidental);

// Sounding pitch of a diatonic index with an alteration and octave shift:
// alteration + scale[d mod 7] + (d / 7 + octaves) x 12; 0 for a negative index.
int DiatonicToMidiPitch(int diatonicIndex, int alteration, int octaveShift);

// An arc candidate that recognition found on a page image: its two end
// points in pixels and the direction it bends (1 one way, anything else the other).
struct ArcCandidate {
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t endX = 0;
    int32_t endY = 0;
    int bend = 0;
};

class CNoteBaseChunk : public CChunk {
public:
    static constexpr int kDefaultVelocity = 85;

    CNoteBaseChunk(Tag tag, int32_t id);
    ~CNoteBaseChunk() override;

    // ---- chunk: a head shows its stem's highlight and is hidden with it
    bool IsHighlighted() const override;
    bool IsHidden() const override;
    // The stem's voice slot, -1 without a stem.
    int GetVoice() const override;

    // ---- what staff heads and tablature notes answer
    virtual CDurationChunk* GetStem() const = 0;
    // False when the head is on that stem already.
    virtual bool SetStem(CDurationChunk* stem) = 0;
    // Leaves the stem, lets the MIDI note go and destroys the head.
    virtual void DeleteSelf();
    virtual int32_t GetParam(int number) const { return 0; }
    virtual void SetParam(int number, int32_t value) {}
    // With own the head's own pitch; otherwise a tied head sounds its chain's first head.
    virtual int GetMidiPitch(bool own) const = 0;
    virtual CNoteBaseChunk* GetTiedToNote() const { return nullptr; }
    virtual CNoteBaseChunk* GetTiedFromNote() const { return nullptr; }
    // 0 tie in, 1 tie out, 2 glissando in, 3 glissando out.
    virtual CLongChunkData* GetLink(int index) const { return nullptr; }
    virtual bool SetMidiPitchUndoable(int pitch, CEditTransaction* transaction) { return false; }
    virtual CTieChunkData* CreateTieUndoable(CEditTransaction* transaction, CScoreObject* other,
                                             bool hidden, bool below)
    {
        return nullptr;
    }
    virtual CTieChunkData* CreateTieAutoUndoable(CEditTransaction* transaction, CScoreObject* other,
                                                 bool hidden)
    {
        return nullptr;
    }
    virtual bool IsGrace() const { return false; }

    // The MIDI twin, or null.
    CMidiNote* GetMidiNote() const;

    // ---- velocity (the stored value) and the pitch cache
    int GetVelocity() const { return m_velocity; }
    // Plain store; CNoteChunk::SetVelocity also updates the MIDI note.
    void StoreVelocity(int velocity) { m_velocity = velocity; }
    int GetMidiPitchCache() const { return m_midiPitchCache; }
    void StoreMidiPitchCache(int pitch) { m_midiPitchCache = pitch; }
    // The MIDI note's key when there is one, else GetMidiPitch(false).
    virtual void RefreshMidiPitchCache();

    // ---- page image
    const CPageRect& GetPageRect() const { return m_pageRect; }
    void SetPageRect(const CPageRect& rect) { m_pageRect = rect; }

protected:
    CPageRect m_pageRect;

private:
    int m_velocity = kDefaultVelocity;
    int m_midiPitchCache = 0;
};

class CNoteChunk : public CNoteBaseChunk {
public:
    static constexpr Tag kTag = MakeTag("note");
    // Numbered parameters, shared with COpNoteParam.
    enum Param {
        kParamAccidental = 0,
        kParamPitchWithTies = 1,
        kParamPitch = 2,
        kParamVelocity = 3,
        kParamHeadKind = 4,
    };
    static constexpr int kMaxHeadKind = 5;
    // Links, in stored order.
    enum Link { kTieIn = 0, kTieOut = 1, kGlissandoIn = 2, kGlissandoOut = 3, kLinkCount = 4 };
    // Pending lists of Read: the stem, then the four links.
    static constexpr std::size_t kStemList = 0;
    static constexpr std::size_t kLinkList = 1;
    // Tool layer of the accidental (hint and query flag).
    static constexpr uint32_t kAccidentalLayer = 0x100;

    CNoteChunk(int32_t id, int32_t pitchWord, int accidental = kAccidentalNone);
    // Tells its tie and glissando data to drop it.
    ~CNoteChunk() override;

    // ---- chunk
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    // Drag kind 6 moves the head (editing).
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    // Outside the accidental layer one vertical drag handle at the pitch.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    // The five tool-command queries; the hint selects the tool layer.
    int32_t GetToolCommandId() const override;
    int32_t GetPaletteToolCommand(int palette) const override;
    int32_t GetToolCommandId(uint32_t hint, int query) const;
    // One pending stem id and four pending link ids.
    void ResetLinkLists() override;
    // Bit 1 of the flags asks for fresh diatonic and alteration caches.
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;

    // ---- note base
    CStemChunk* GetStem() const override { return m_stem; }
    // Only the stem calls these, while it lists or drops the head.
    void AttachToStem(CStemChunk* stem) { m_stem = stem; }
    void ForgetStem() { m_stem = nullptr; }
    // Only stems take staff heads; a head on another stem leaves it first.
    bool SetStem(CDurationChunk* stem) override;
    int32_t GetParam(int number) const override;
    void SetParam(int number, int32_t value) override;
    int GetMidiPitch(bool own) const override;
    CNoteChunk* GetTiedToNote() const override;
    CNoteChunk* GetTiedFromNote() const override;
    CLongChunkData* GetLink(int index) const override;
    bool SetMidiPitchUndoable(int pitch, CEditTransaction* transaction) override;
    CTieChunkData* CreateTieUndoable(CEditTransaction* transaction, CScoreObject* other,
                                     bool hidden, bool below) override;
    CTieChunkData* CreateTieAutoUndoable(CEditTransaction* transaction, CScoreObject* other,
                                         bool hidden) override;
    // CreateTieUndoable without the staff's rebuild of its spanning pieces,
    // for builders that make many ties and rebuild the staff once.
    CTieChunkData* RecordTieUndoable(CEditTransaction* transaction, CScoreObject* other, bool hidden,
                                     bool below);
    bool IsGrace() const override;

    // ---- paste
    // With options of a paste inside bars (neither at a barline nor a full
    // copy) the copy keeps this head's sounding pitch, re-spelled in place.
    virtual CNoteChunk* PasteInto(CStemChunk* stem, CEditTransaction* transaction, ISpanMeasureMap* map = nullptr,
                                  const CPasteContext* context = nullptr);
    virtual CNoteBaseChunk* PasteIntoTablature(CTabulatureStemChunk* stem,
                                               CEditTransaction* transaction, ISpanMeasureMap* map = nullptr);

    // ---- links
    // Called by the data objects: a tie that ends here (incoming) or starts here.
    void SetTieLink(CLongChunkData* tie, bool incoming);
    void SetGlissandoLink(CLongChunkData* glissando, bool incoming);
    CLongChunkData* GetTieIn() const { return m_tieIn; }
    CLongChunkData* GetTieOut() const { return m_tieOut; }
    CLongChunkData* GetGlissandoIn() const { return m_glissandoIn; }
    CLongChunkData* GetGlissandoOut() const { return m_glissandoOut; }
    // The reader of older versions: a tie id as pending link 0 (incoming) or 1.
    void SetPendingTieId(bool incoming, int32_t id);

    // ---- pitch
    int32_t GetPitchWord() const { return m_pitchWord; }
    // Stores the word and lets the stem re-sort; unless thisHeadOnly the tie
    // chain follows. The MIDI note refreshes.
    void SetPitchWord(int32_t word, bool thisHeadOnly);
    int32_t GetStaffCode() const { return StaffCodeOf(m_pitchWord); }
    int32_t GetStep() const { return StepOf(m_pitchWord); }
    int GetStaffOffset() const { return StaffOffsetOf(m_pitchWord); }
    int GetAccidental() const { return m_accidental; }
    // Stores the byte and lets the stem re-sort and re-arrange.
    void SetAccidental(int accidental);
    // The clef in effect for the head's staff code at its column, or null.
    CClefChunk* GetClef() const;
    // Under the clef in effect; middle C is 35; without a clef the step.
    // The column whose clef and accidentals the head takes: its own column,
    // or the visiting column on the staff it is written on.
    const CVeBaseChunk* GetContextColumn() const;
    int ComputeDiatonicIndex() const;
    int GetDiatonicCache() const { return m_diatonicCache; }
    int GetAlterationCache() const { return m_alterationCache; }
    void RefreshDiatonicCache();
    void RefreshAlterationCache();
    // The alteration that the column's accidental state gives the head's
    // diatonic index (0 without a clef, a column or a usable index).
    int GetStateAlteration() const;

    // ---- velocity
    // Stored x the dynamics mark's percentage / 100 when a mark is in effect.
    int GetEffectiveVelocity() const;
    void SetVelocity(int velocity);
    bool SetVelocityUndoable(CEditTransaction* transaction, int velocity);
    bool ChangeEffectiveVelocityUndoable(CEditTransaction* transaction, int effectiveVelocity);
    // Plays the head's MIDI note for half its duration on its track's instrument.
    void Audition() const;

    // ---- appearance and layout
    int GetHeadKind() const { return m_headKind; }
    void SetHeadKind(int kind) { m_headKind = kind; }
    // 1 left head column, 0 right (set by the stem's arrangement).
    int GetColumnSide() const { return m_columnSide; }
    void SetColumnSide(int side) { m_columnSide = side; }
    // The usual side of the stem: left for an up stem, right for a down stem.
    bool IsOnNormalSide() const;
    int GetAccidentalOffset() const { return m_accidentalOffset; }
    void SetAccidentalOffset(int offset) { m_accidentalOffset = offset; }
    // In quarter head widths from the column's x.
    int GetHeadColumnOffset() const;
    // Where the accidental ends on the right, for the stem standing at stemX
    // with heads of that width.
    int32_t GetAccidentalRight(int32_t stemX, int32_t headWidth) const;
    // The head's hit rectangles (and, with an accidental, one tagged 256).
    void AddHitRects(CChunkRect::Pool& pool, CChunkRect& item, int32_t unit, int32_t x,
                     std::vector<int32_t>& list);

    // ---- the stem's values
    int32_t GetColumnTime() const;
    int GetStemDurationCode() const;
    int GetStemDots() const;

    // ---- editing (head edits)
    bool ChangePitchUndoable(CEditTransaction* transaction, int32_t word, bool thisHeadOnly);
    bool ChangeAccidentalUndoable(CEditTransaction* transaction, int accidental);
    bool ChangeHeadKindUndoable(CEditTransaction* transaction, int kind);
    bool SpellMidiPitchUndoable(int pitch, CEditTransaction* transaction);
    CNoteChunk* FindNextMatchingNote() const;
    CNoteChunk* FindPreviousMatchingNote() const;
    bool CanTieForward() const;
    bool CanGlissando() const;
    CTieChunkData* TieToMatchingNoteUndoable(CEditTransaction* transaction, bool hidden);
    CTieChunkData* TieToMatchingNoteUndoable(CEditTransaction* transaction, bool hidden, bool below);
    bool InsertGlissandoUndoable(CEditTransaction* transaction);
    bool DeleteTieOutUndoable(CEditTransaction* transaction);
    bool DeleteGlissandoOutUndoable(CEditTransaction* transaction);
    // Whether an end of an arc found on the page lies near the head's page
    // rectangle; distance gets dx^2 + dy^2.
    bool MatchArcEnd(const ArcCandidate& arc, bool end, int64_t& distance) const;

private:
    CStemChunk* m_stem = nullptr;
    int32_t m_pitchWord;
    int m_columnSide = 1;
    int m_accidental;
    int m_accidentalOffset = 0;
    int m_diatonicCache = 0;
    int m_alterationCache = 0;
    int m_headKind = 0;
    CLongChunkData* m_tieIn = nullptr;
    CLongChunkData* m_tieOut = nullptr;
    CLongChunkData* m_glissandoIn = nullptr;
    CLongChunkData* m_glissandoOut = nullptr;
};

// Inserts a head with a fresh id into the stem (COpNoteIns when the
// transaction records) and sets its pitch word; answers it, or null.
CNoteChunk* InsertNoteUndoable(CEditTransaction* transaction, CDurationChunk* stem,
                               int32_t pitchWord);
