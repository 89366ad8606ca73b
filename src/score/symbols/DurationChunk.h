#pragma once
// The base of every symbol that takes time in a voice (stems, rests,
// tablature stems). A duration chunk never stands in a measure itself: it
// lives in one of the four voice slots of a column (CVerticalEventChunk) and
// reaches its measure through it.

#include <cstdint>
#include <memory>
#include <vector>

#include "score/Chunk.h"
#include "score/PageRect.h"

class CBeamChunkData;
class ISpanMeasureMap;
struct CPasteContext;
class CBeamChunk;
class CMeasure;
class CMidiNoteGroup;
class CNoteChunk;
class CTupletChunkData;
class CVerticalEventChunk;

// Ticks of a duration code (1 breve ... 9 the 1/128) with its dots; each dot
// adds half of the previous term. Codes outside 1 to 9 last 0.
int32_t ComputeNotatedLength(int durationCode, int dots);

class CDurationChunk : public CChunk {
public:
    static constexpr int kMinDurationCode = 1;
    static constexpr int kMaxDurationCode = 9;
    static constexpr int kWholeNoteCode = 2;
    static constexpr int kMaxDots = 6;
    static constexpr int kVoiceSlots = 4;

    // Numbered parameters, shared with COpStemParamChg.
    enum Param {
        kParamDots = 0,
        kParamVoiceCode = 1,
        kParamDurationCode = 2,
        kParamFermata = 3,
        kParamFermataPercent = 4,
        kParamPartialBeamSide = 5,
    };

    static constexpr int kDefaultFermataPercent = 50;
    // The application setting a new chunk's fermata percentage comes from.
    static constexpr uint32_t kFermataPercentSetting = 1066;

    CDurationChunk(Tag tag, int32_t id, int durationCode, int dots);
    ~CDurationChunk() override;

    // ---- chunk
    bool IsHighlighted() const override;
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    // Moves the chunk to another voice slot of its column (undoably when the
    // transaction records), with the permanent voices that follow from it.
    void ChangeVoice(CEditTransaction* transaction, int slot) override;
    int GetVoice() const override { return m_voiceSlot; }
    // One pending id: the column.
    void ResetLinkLists() override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;

    // ---- voice slots
    // Stores the slot; a voice code still 0 becomes slot + 1.
    virtual void SetVoiceSlot(int slot);
    int GetVoiceSlot() const { return m_voiceSlot; }
    // Stores the slot without touching the voice code (the column picking a free slot).
    void StoreVoiceSlot(int slot) { m_voiceSlot = slot; }
    virtual int GetPermanentVoice() const { return m_permanentVoice; }
    virtual bool ChangePermanentVoiceUndoable(CEditTransaction* transaction, int voice);
    virtual void SetPermanentVoice(int voice) { m_permanentVoice = voice; }
    virtual bool ClearPermanentVoiceUndoable(CEditTransaction* transaction);
    int GetVoiceCode() const { return m_voiceCode; }

    // ---- what the concrete classes answer
    virtual void ClearHighlight() = 0;
    virtual bool AddNote(CNoteChunk* note) = 0;
    virtual void RemoveNote(CNoteChunk* note) = 0;
    virtual bool HasNoteHeads() const = 0;
    // In quarters of a note-head width.
    virtual int GetAccidentalSpace() const = 0;
    // Extent right of the column's x in quarter head widths, with the horizontal offset.
    virtual int GetWidth() const = 0;
    // Vertical extent as position words << 8.
    virtual int32_t GetTop() const = 0;
    virtual int32_t GetBottom() const = 0;
    virtual int32_t GetTopPitch() const = 0;
    virtual int32_t GetBottomPitch() const = 0;
    virtual bool MovePitchUndoable(CEditTransaction* transaction, int steps, int staffOffset) = 0;
    virtual bool IsOnStaffAbove() const = 0;
    virtual bool IsOnStaffBelow() const = 0;
    virtual bool IsOnOwnStaff() const = 0;
    // The stem a tie of the chunk leads from (0) or to (1); rests answer none.
    virtual CDurationChunk* GetTiedStem(int index) const = 0;
    // A copy in the column's slot, entered in the paste map when one is given; none in the base.
    virtual CDurationChunk* PasteInto(CVerticalEventChunk* column, int slot, CEditTransaction* transaction,
                                      ISpanMeasureMap* map = nullptr, const CPasteContext* context = nullptr)
    {
        return nullptr;
    }
    // Whether the chunk is a grace note: stems of a grace column.
    virtual bool IsGrace() const { return false; }
    // The chunk is one of the two stems of a two-stem tremolo.
    virtual bool IsInTremolo() const { return false; }
    // The other stem of a two-stem tremolo.
    virtual CDurationChunk* GetLinkedChunk() const { return nullptr; }

    // ---- column
    CVerticalEventChunk* GetVerticalEvent() const { return m_verticalEvent; }
    // Leaves the column (slot -1) and hands the chunk to the caller; null
    // when it is in no column. Columns own their members.
    std::unique_ptr<CDurationChunk> DetachFromVerticalEvent();
    // Records COpDurationChunkChangeVe into the column's first free slot.
    bool ChangeVerticalEventUndoable(CEditTransaction* transaction, CVerticalEventChunk* column);
    // Only the column sets this, while it links or frees a slot.
    void SetVerticalEventLink(CVerticalEventChunk* column) { m_verticalEvent = column; }
    CMeasure* GetMeasure() const;
    // The column's x position, 0 without a column.
    int32_t GetXPosition() const;
    // Ticks of the column from the start of the measure.
    int32_t GetTime() const;
    int32_t GetSoundingStart() const;

    // ---- durations
    int GetDurationCode() const { return m_durationCode; }
    int GetDots() const { return m_dots; }
    // With notated set the column placing length, else the time the chunk sounds.
    int32_t GetSoundingLength(bool notated) const;
    // Ticks that following grace notes take from the chunk's sounding.
    int32_t GetTimeAdjustment() const { return m_timeAdjustment; }
    void SetTimeAdjustment(int32_t ticks) { m_timeAdjustment = ticks; }
    // The velocity twin (a MIDI-side group) follows setting 1825.
    void UpdateVelocityModifier();
    // The MIDI twin groups of the chunk's marks, owned by the chunk.
    std::vector<CMidiNoteGroup*>& MidiGroups() { return m_midiGroups; }

    // ---- parameters and direct setters
    virtual int32_t GetParam(int number) const;
    virtual void SetParam(int number, int32_t value);
    void SetDurationCode(int code);
    void SetDots(int dots);
    int GetFermata() const { return m_fermata; }
    void SetFermata(int value);
    int GetFermataPercent() const { return m_fermataPercent; }
    void SetFermataPercent(int value);
    int GetPartialBeamSide() const { return m_partialBeamSide; }
    void SetPartialBeamSide(int side) { m_partialBeamSide = side; }
    int GetHorizontalOffset() const { return m_horizontalOffset; }
    void SetHorizontalOffset(int offset) { m_horizontalOffset = offset; }

    // ---- undoable changes
    bool ChangeParamUndoable(CEditTransaction* transaction, int number, int32_t value);
    // A chunk just inserted into a column takes the application's settings
    // for new chunks; only values that differ from the built-in ones are recorded.
    virtual void TakeNewChunkSettingsUndoable(CEditTransaction* transaction);
    bool ChangeDurationCodeUndoable(CEditTransaction* transaction, int code);
    bool ChangeFermataUndoable(CEditTransaction* transaction, int value);
    // With relative the current dots are added; the result is kept to 0..6.
    bool ChangeDotsUndoable(CEditTransaction* transaction, int dots, bool relative);
    bool ChangeVoiceCodeUndoable(CEditTransaction* transaction, int code);
    bool SetHiddenUndoable(CEditTransaction* transaction, bool hidden);

    // ---- beam and tuplets
    CBeamChunkData* GetBeam() const { return m_beam; }
    bool HasBeam() const { return m_beam != nullptr; }
    // Rests refuse beams; stems store the beam and join its stem list.
    virtual bool SetBeam(CBeamChunkData* beam) { return false; }
    // The per-measure beam piece that lists the chunk for drawing, or null.
    CBeamChunk* GetBeamPiece() const { return m_beamPiece; }
    void SetBeamPiece(CBeamChunk* piece) { m_beamPiece = piece; }
    const std::vector<CTupletChunkData*>& GetTuplets() const { return m_tuplets; }
    // Appends the tuplet to the list and becomes one of its members.
    void JoinTuplet(CTupletChunkData* tuplet);
    // Takes the tuplet out of the list and leaves its members.
    void LeaveTuplet(CTupletChunkData* tuplet);
    // The tuplet at that place of the list, or null past its end.
    CTupletChunkData* GetTuplet(int index) const;
    // The begin (end) markers of the tuplets that start (end) at the chunk's
    // column follow the column's new x, one unit left (right) of it.
    virtual void RebuildSpansStartingHere(CEditTransaction* transaction, int32_t x, bool force,
                                          bool keep);
    virtual void RebuildSpansEndingHere(CEditTransaction* transaction, int32_t x, bool force,
                                        bool keep);

    // ---- page image
    const CPageRect& GetPageRect() const { return m_pageRect; }
    void SetPageRect(const CPageRect& rect) { m_pageRect = rect; }
    virtual int32_t GetImageLeft() const { return m_pageRect.left; }
    virtual int32_t GetImageRight() const { return m_pageRect.right; }
    virtual int32_t GetImageTop() const { return m_pageRect.top; }
    virtual int32_t GetImageBottom() const { return m_pageRect.bottom; }

protected:
    // Tells the column that the chunk's values changed.
    void RefreshColumn();
    void StoreBeam(CBeamChunkData* beam) { m_beam = beam; }
    // The tuplets led by this chunk follow its move to another voice.
    void ChangeVoiceOfTupletsStartingHere(CEditTransaction* transaction, int slot);

private:
    CVerticalEventChunk* m_verticalEvent = nullptr;
    std::vector<CMidiNoteGroup*> m_midiGroups;
    int m_durationCode;
    CBeamChunkData* m_beam = nullptr;
    CBeamChunk* m_beamPiece = nullptr;
    int m_partialBeamSide = 1;
    int m_voiceSlot = -1;
    int m_permanentVoice = -1;
    int32_t m_timeAdjustment = 0;
    int m_dots;
    int m_horizontalOffset = 0;
    uint8_t m_voiceCode = 0;
    std::vector<CTupletChunkData*> m_tuplets;
    int8_t m_fermata = 0;
    uint8_t m_fermataPercent = kDefaultFermataPercent;
    CPageRect m_pageRect;
};

// Makes an empty duration chunk of a tag (`rest`, `stem`, `tstm`), or null
// for another tag.
std::unique_ptr<CDurationChunk> CreateDurationChunk(Tag tag, int32_t id, int durationCode);
