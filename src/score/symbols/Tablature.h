#pragma once
// Tablature: a fret number on a string line (CTabulatureNoteChunk, `tnot`)
// and the duration chunk that owns the notes played together in one voice
// of a column on a tablature staff (CTabulatureStemChunk, `tstm`). The stem
// shares the staff stem's beam and span handling; its notes are its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"

class CMeasure;
class CTabulatureStemChunk;

// The highest fret a string takes when a pitch looks for a string.
constexpr int kMaxTabFret = 24;
// The strings of a tablature measure: its line count, kept to 0..32 (a
// stored count may be any 32-bit value; strings past 32 count as absent).
int TabStringCount(const CMeasure& measure);

class CTabulatureNoteChunk : public CNoteBaseChunk {
public:
    static constexpr Tag kTag = MakeTag("tnot");
    enum Param {
        kParamVelocity = 3,
        kParamFret = 5,
        kParamString = 6,
    };
    static constexpr int kMaxFret = 99;

    explicit CTabulatureNoteChunk(int32_t id);

    // ---- chunk
    void Read(CEnfReadStream& stream) override;
    // The stem's record names its notes; the stem takes them.
    void Link(CScoreObject* object) override {}
    void ResetLinkLists() override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Drag kind 6: one string up or down, keeping the pitch.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    void ChangeVoice(CEditTransaction* transaction, int voice) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override { return 0; }

    // ---- note base
    CDurationChunk* GetStem() const override;
    CTabulatureStemChunk* GetTabStem() const { return m_stem; }
    // Only tablature stems take tablature notes.
    bool SetStem(CDurationChunk* stem) override;
    void DeleteSelf() override;
    int32_t GetParam(int number) const override;
    void SetParam(int number, int32_t value) override;
    // The open key of the string plus the fret.
    int GetMidiPitch(bool own) const override;
    bool SetMidiPitchUndoable(int pitch, CEditTransaction* transaction) override;

    // Only the stem calls these, while it lists or drops the note.
    void AttachToStem(CTabulatureStemChunk* stem) { m_stem = stem; }
    void ForgetStem() { m_stem = nullptr; }

    int GetString() const { return m_string; }
    int GetFret() const { return m_fret; }
    bool IsFreshEntry() const { return m_freshEntry; }
    void SetFreshEntry(bool fresh) { m_freshEntry = fresh; }
    // Waiting for fret digits: drawn with the edit frame (a fresh entry is always waiting).
    bool IsWaitingForDigits() const { return m_waiting || m_freshEntry; }
    void SetWaitingForDigits(bool waiting) { m_waiting = waiting; }
    // The string's line as a pitch word of the own staff.
    int32_t GetStringWord() const;

    // ---- editing
    bool ChangeParamUndoable(CEditTransaction* transaction, int number, int32_t value);
    // Digit typed into the fret: it replaces a fresh entry, else extends the
    // fret (modulo 100).
    bool TypeFretDigitUndoable(CEditTransaction* transaction, int digit);
    bool EraseFretDigitUndoable(CEditTransaction* transaction);
    // The note on another string of the same stem, keeping its pitch; false
    // when a fret would leave 0..99 or there is no such string.
    bool MoveToStringUndoable(CEditTransaction* transaction, int string);

    // ---- paste
    CNoteBaseChunk* PasteIntoTablature(CTabulatureStemChunk* stem, CEditTransaction* transaction,
                                       ISpanMeasureMap* map = nullptr);
    CNoteBaseChunk* PasteIntoStem(CStemChunk* stem, CEditTransaction* transaction, ISpanMeasureMap* map = nullptr);

private:
    CTabulatureStemChunk* m_stem = nullptr;
    int m_string = 0;
    int m_fret = 0;
    bool m_freshEntry = false;
    bool m_waiting = false;
};

class CTabulatureStemChunk : public CStemChunk {
public:
    static constexpr Tag kTag = MakeTag("tstm");
    // Pending lists of Read: 1 the beam, 2 the notes.
    static constexpr std::size_t kBeamList = 1;
    static constexpr std::size_t kNoteList = 2;

    CTabulatureStemChunk(int32_t id, int durationCode, int dots);
    // Deletes its notes.
    ~CTabulatureStemChunk() override;

    // ---- score object and chunk
    void Select() override;
    void Deselect() override;
    void SetMarked(bool value) override;
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    void FixUpAfterLoad() override {}
    void CollectObjects(ScoreObjectList& list) override;
    void ChangeBasePitch(const CChunkDrag&, int32_t, int32_t, CEditTransaction*) override {}
    void CreateDisplayItems(CChunkItem::Pool&, std::vector<int32_t>&, const CChunkFrame&) override {}
    // The stem with its notes ("Delete note").
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    // The same without a step of its own.
    bool DeleteStemUndoable(CEditTransaction* transaction);
    bool HasContent() const override { return !m_notes.empty(); }
    CScoreObject* FindChildById(int32_t id) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override;
    int32_t GetBeamToolCommandId() const;
    int32_t GetDotsToolCommandId() const;
    void WriteDependants(CEnfWriteStream& stream, uint32_t flags) override;
    void ResetLinkLists() override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;

    // ---- duration chunk
    void ClearHighlight() override;
    // Staff heads are refused: a tablature stem takes tablature notes.
    bool AddNote(CNoteChunk*) override { return false; }
    void RemoveNote(CNoteChunk*) override {}
    // Takes a `tnot` note (and ownership of it); false for anything else.
    bool AddNote(CTabulatureNoteChunk* note);
    // Gives the note up; the caller owns it afterwards.
    void RemoveNote(CTabulatureNoteChunk* note);
    int GetAccidentalSpace() const override { return 0; }
    int GetWidth() const override { return GetHorizontalOffset(); }
    // The whole staff, top line to bottom line.
    int32_t GetTop() const override;
    int32_t GetBottom() const override;
    int32_t GetTopPitch() const override;
    int32_t GetBottomPitch() const override;
    bool MovePitchUndoable(CEditTransaction*, int, int) override { return false; }
    bool IsOnStaffAbove() const override { return false; }
    bool IsOnStaffBelow() const override { return false; }
    bool IsOnOwnStaff() const override { return true; }
    CDurationChunk* GetTiedStem(int) const override { return nullptr; }
    CDurationChunk* PasteInto(CVerticalEventChunk* column, int slot, CEditTransaction* transaction,
                              ISpanMeasureMap* map = nullptr, const CPasteContext* context = nullptr) override;
    // Voice 2 (slot 1) points down.
    bool IsStemDown() const override;
    // The column's x for a stem down, half the width right of it for a stem up.
    int32_t GetDrawX(int32_t unit) const override;

    // ---- notes
    const std::vector<std::unique_ptr<CTabulatureNoteChunk>>& GetNotes() const { return m_notes; }
    int GetNoteCount() const { return static_cast<int>(m_notes.size()); }
    // A new note with that id, attached; null when refused.
    CTabulatureNoteChunk* CreateNote(int32_t id);
    CTabulatureNoteChunk* FindNoteById(int32_t id) const;
    CTabulatureNoteChunk* GetFirstNote() const;
    CTabulatureNoteChunk* GetLastNote() const;
    bool HasNoteOnString(int string) const { return FindNoteOnString(string) != nullptr; }
    CTabulatureNoteChunk* FindNoteOnString(int string) const;
    // The smallest non-zero fret, 0x7fffffff when none.
    int GetLowestFret() const;
    void CollectNotes(std::vector<CTabulatureNoteChunk*>& list) const;
    void CollectMidiPitches(std::vector<int>& pitches) const;
    void RefreshNoteHeads();
    // The other stem's notes on strings free here come over; the shorter
    // value and the other's beam are taken.
    void MergeNotesFrom(CEditTransaction* transaction, CTabulatureStemChunk& other);
    void RefreshColumn();

    // ---- display
    void AddHitRects(CChunkRect::Pool& pool, CChunkRect& item, int32_t unit, int32_t xOffset,
                     std::vector<int32_t>& list);
    int CountHitRects() const { return 1 + static_cast<int>(m_notes.size()); }

private:
    std::vector<std::unique_ptr<CTabulatureNoteChunk>>::iterator FindNote(const CTabulatureNoteChunk* note);

    std::vector<std::unique_ptr<CTabulatureNoteChunk>> m_notes;
};

// Inserts a tablature note on a string (COpNoteIns when the transaction
// records) and records its string; answers it, or null.
CTabulatureNoteChunk* InsertTabulatureNoteUndoable(CEditTransaction* transaction, CTabulatureStemChunk* stem,
                                                   int string);
// The string from a position word of the stem's measure.
CTabulatureNoteChunk* InsertTabulatureNoteAtPosition(CEditTransaction* transaction, CTabulatureStemChunk* stem,
                                                     int32_t positionWord);
// The tablature stem in the column's slot: an occupied slot's stem, else a
// new one of the code (a rest there is deleted first).
CTabulatureStemChunk* GetOrInsertVoiceTabulatureStem(CEditTransaction* transaction, CVerticalEventChunk* column,
                                                     int slot, int durationCode);
