#pragma once
// The bases of every symbol that lives in a measure:
// - CChunk: display and geometry items, the hidden flag, the record frame;
// - CMeasureChunk: the owning measure and the x position (1/32768 of the
//   measure's content width, 0 the left edge, 32768 the right edge);
// - CMeasureSimplePosChunk: a measure chunk with a vertical position word;
// - IControlChange: the controller events that pedal and controller chunks own.
//
// Constructors take (tag, id[, position word]) throughout, in that order.

#include <cstdint>
#include <string>
#include <vector>

#include "score/ChunkItems.h"
#include "score/ScoreObject.h"

class CEditTransaction;
class CEnfReadStream;
class CEnfWriteStream;
class CMeasure;
class CMidiControlEvent;
class CMidiMeasure;
class CStaff;
class IPropertiesOwner;

// Position words: placement bits in this mask, the step x 256 in the others.
constexpr uint32_t kPlacementMask = 0x2F000000;
// The symbol's own staff; what a stored word without placement bits means.
constexpr uint32_t kOwnStaffPlacement = 0x08000000;
constexpr int32_t kMeasureWidthUnits = 0x8000;

// A word read from a file with no placement bit set gets the own staff.
constexpr int32_t NormalisePositionWord(int32_t word)
{
    return (static_cast<uint32_t>(word) & kPlacementMask) != 0
               ? word
               : static_cast<int32_t>(static_cast<uint32_t>(word) | kOwnStaffPlacement);
}

// What the editing controller hands a dragged chunk.
struct CChunkDrag {
    enum Kind {
        kHorizontal = 1,
        kStemEnd = 5,
        kVertical = 6,
        kPositionWord = 7,
        kMeasurePosition = 8,
    };
    int kind = 0;
    // The dragged handle of a chunk with several (0 the first).
    int handle = 0;
    // The dragged item, when the drag comes through one.
    const CChunkItem* item = nullptr;
    // The measures the drag may range over, in system order.
    std::vector<CMeasure*> measures;
};

// Where a chunk is drawn on its page line: the left and right x of its
// measure (drawing units) and the measure, whose staff space it gives.
struct CChunkFrame {
    int32_t left = 0;
    int32_t right = 0;
    CMeasure* measure = nullptr;
    // The reference x and the flags of the display item the frame comes from.
    int32_t referenceX = 0;
    uint32_t itemFlags = 0;
};

class CChunk : public CScoreObject {
public:
    CChunk(Tag tag, int32_t id) : CScoreObject(tag, id) {}
    // Gives every display and geometry item back to its pool.
    ~CChunk() override;

    // Resets the pending-id lists; the base body is empty.
    void Read(CEnfReadStream& stream) override;

    virtual bool IsHidden() const { return m_hidden; }
    virtual void SetHidden(bool hidden) { m_hidden = hidden; }

    // Remembers the pool and appends the index.
    virtual void AddGeometryItem(CChunkItem::Pool* pool, int32_t index);
    // Drops the index; with release the record is reset and goes back to the pool.
    virtual void RemoveGeometryItem(int32_t index, bool release);
    // Whether the chunk's handles move as a group when one is dragged.
    virtual bool IsMovable() const { return false; }
    // Applies a drag of the editing controller.
    virtual void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                                 CEditTransaction* transaction)
    {
    }
    virtual void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                    const CChunkFrame& frame)
    {
    }
    // The hint says which tool layer of the chunk is meant (0: the chunk itself).
    // False when the chunk cannot be deleted this way.
    virtual bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
    {
        return false;
    }
    // Drops every occurrence of the index and detaches the record; with
    // release the record is reset and goes back to the pool.
    virtual void RemoveDisplayItem(int32_t index, bool release);
    // Empties the display-item list without touching the pool.
    virtual void ForgetDisplayItems() { m_displayItems.clear(); }
    virtual void AddDisplayItem(CChunkRect::Pool* pool, int32_t index);
    virtual void ChangeVoice(CEditTransaction* transaction, int voice) {}
    // False for a column with no chunk in any voice slot.
    virtual bool HasContent() const { return true; }
    // -1: the chunk belongs to no voice.
    virtual int GetVoice() const { return -1; }
    // The child chunk with that id (a column's duration chunks, a stem's note heads), or null.
    virtual CScoreObject* FindChildById(int32_t id) { return nullptr; }
    virtual bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                             uint32_t options)
    {
        return false;
    }
    // The palette command that creates the chunk; 0 for none.
    virtual int32_t GetToolCommandId() const = 0;
    // The palette tools of the chunk's editing context, palettes 0 to 3; 0 for none.
    virtual int32_t GetPaletteToolCommand(int palette) const { return 0; }
    virtual bool IsMeasureChunk() const { return false; }

    // The record frame: header, body, then the dependants' own records.
    virtual void WriteWithHeader(CEnfWriteStream& stream, uint32_t flags);
    // Objects that belong to the chunk and are written as records of their own.
    virtual void WriteDependants(CEnfWriteStream& stream, uint32_t flags) {}
    // Lays out the pending-id lists: three empty lists here.
    virtual void ResetLinkLists();
    virtual void WriteBody(CEnfWriteStream& stream, uint32_t flags) {}

    // The pool record of the first display item, or null.
    CChunkRect* GetFirstDisplayItem() const;
    // The first display item whose chunk is the object (with none: the first), or null.
    CChunkRect* FindDisplayItem(const CScoreObject* object) const;
    // The pool record of an entry of the display-item list; null when the
    // index lies outside the pool.
    CChunkRect* GetDisplayItemAt(int32_t index) const;
    // The pool of the display items; null before the first item.
    CChunkRect::Pool* GetDisplayPool() const { return m_displayPool; }
    const std::vector<int32_t>& GetDisplayItems() const { return m_displayItems; }
    const std::vector<int32_t>& GetGeometryItems() const { return m_geometryItems; }

    // Entry 0 of pending list 0: the id of the measure named in the record.
    void SetPendingMeasureId(int32_t id);
    int32_t GetPendingMeasureId() const;

private:
    std::vector<int32_t> m_displayItems;
    std::vector<int32_t> m_geometryItems;
    bool m_hidden = false;
    CChunkRect::Pool* m_displayPool = nullptr;
    CChunkItem::Pool* m_geometryPool = nullptr;
};

class CMeasureChunk : public CChunk {
public:
    CMeasureChunk(Tag tag, int32_t id) : CChunk(tag, id) {}

    // Measure id and x position.
    void Read(CEnfReadStream& stream) override;
    // Takes the measure named in the record as the owner; nothing else.
    void Link(CScoreObject* object) override;
    // Kind 1 moves the chunk horizontally; kind 8 sets the position word
    // (parameter 3) of the drag's first measure.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    // Records un-hiding and the deletion, or deletes the chunk at once.
    // The chunk may be gone afterwards.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool IsMeasureChunk() const override { return true; }
    void ResetLinkLists() override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;

    // The per-measure piece of a spanning symbol that is not fixed by markers.
    virtual bool IsFreeSpanPiece() const;
    // The meta-event type of a meta chunk, the kind of a system-exclusive one; else 0.
    virtual int GetSubKind() const { return 0; }
    virtual std::string GetUncommonName() const { return {}; }
    virtual void SetUncommonName(const std::string& name) {}

    // Called by the measure when it takes the chunk into its list: the
    // chunk names the measure as its owner and its MIDI twin follows.
    // False when the measure already owns it.
    virtual bool AttachToMeasure(CMeasure* measure);
    // Called by the measure when it takes the chunk out of its list; the
    // MIDI side lets go of the chunk. False when the measure is not the owner.
    virtual bool DetachFromMeasure(CMeasure* measure, bool deleting);
    // Takes a display item from the pool, sets it to the hit rectangle and
    // appends its index to the list.
    virtual void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                                std::vector<int32_t>& items) = 0;

    virtual bool ChangeMeasureAndMoveUndoable(CEditTransaction* transaction, CMeasure* measure,
                                              int32_t x);
    virtual bool MoveUndoable(CEditTransaction* transaction, int32_t x);
    // Whether the chunk may stand at x; when not, corrected holds where it may.
    virtual bool AcceptsXPosition(int32_t x, int32_t& corrected) const { return true; }
    virtual bool ChangeMeasureUndoable(CEditTransaction* transaction, CMeasure* measure);
    virtual int32_t GetPositionWord() const { return 0; }
    virtual void SetPositionUndoable(CEditTransaction* transaction, int32_t word) {}
    // Brings this chunk and the other to one x both accept; false when none.
    virtual bool AlignWithUndoable(CEditTransaction* transaction, CMeasureChunk& other);
    virtual void SetXPosition(int32_t x) { m_x = x; }
    // The settings of the document that holds the chunk, or null.
    virtual IPropertiesOwner* GetDocProperties() const;
    // Ticks from the start of the measure, interpolated between the columns around x.
    virtual int32_t GetTime() const;
    // Beats per minute of a tempo word or metronome mark; 0 for other chunks.
    virtual int32_t GetTempoValue() const { return 0; }

    CMeasure* GetMeasure() const { return m_measure; }
    int32_t GetXPosition() const { return m_x; }
    CStaff* GetStaff() const;
    // measureLeft + measureWidth x position / 32768.
    int32_t GetDrawX(int32_t measureLeft, int32_t measureWidth) const;
    // Orders the chunks of a part: system index in the high half, x in the low.
    int64_t GetOrderKey() const;
    bool SetHiddenUndoable(CEditTransaction* transaction, bool hidden);
    bool SetUncommonNameUndoable(CEditTransaction* transaction, const std::string& name);
    // Markers of spanning symbols: tags ending in '[' or ']' (and the pedal step '^').
    bool IsSpanningMarker() const;
    // Per-measure pieces of spanning symbols: tags ending in '~' (not visitors).
    bool IsSpanningPiece() const;
    // Stand-ins of a chunk of another staff (visiting columns and pedals):
    // never stored, rebuilt from their owner.
    virtual bool IsVisitor() const { return false; }

protected:
    // The x for a pointer at drawing x, from the measure's content geometry.
    int32_t PointerToPosition(int32_t x) const;

private:
    friend class CMeasure;

    CMeasure* m_measure = nullptr;
    int32_t m_x = 0;
};

class CMeasureSimplePosChunk : public CMeasureChunk {
public:
    static constexpr int32_t kDefaultPositionWord = 0x08800C00;

    CMeasureSimplePosChunk(Tag tag, int32_t id, int32_t positionWord)
        : CMeasureChunk(tag, id), m_positionWord(positionWord)
    {
    }

    // Then the position word and, from version 582, the hidden byte.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Kind 7: a drag of the position word that may carry the chunk into the
    // same staff's measure of the previous or next system.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    // One geometry item at the frame's left x with the position word.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    int32_t GetPositionWord() const override { return m_positionWord; }
    void SetPositionUndoable(CEditTransaction* transaction, int32_t word) override;

    // Stores the word with no further update.
    void SetPositionWord(int32_t word) { m_positionWord = word; }

private:
    int32_t m_positionWord;
};

// The controller events that a symbol stands for, handed to the MIDI model.
class IControlChange {
public:
    IControlChange() = default;
    IControlChange(const IControlChange&) = delete;
    IControlChange& operator=(const IControlChange&) = delete;
    // Lets go of every event, first to last.
    virtual ~IControlChange();

    virtual int GetEventCount() const = 0;
    // The voice (0 to 3) whose channel event i goes to.
    virtual int GetEventVoice(int index) const = 0;
    virtual int GetControllerNumber() const = 0;
    virtual int GetEventValue(int index) const = 0;
    virtual bool SetEventValueUndoable(CEditTransaction* transaction, int value) = 0;
    virtual int32_t GetEventTime() const = 0;
    virtual bool MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                                    int32_t time) = 0;

    // Appends the event unless it is listed already.
    void AddControllerEvent(CMidiControlEvent* event, int value);
    // Removes the event when it is listed.
    void RemoveControllerEvent(CMidiControlEvent* event);
    const std::vector<CMidiControlEvent*>& GetControllerEvents() const { return m_events; }

private:
    std::vector<CMidiControlEvent*> m_events;
};
