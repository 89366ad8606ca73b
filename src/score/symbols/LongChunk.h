#pragma once
// Spanning symbols (slurs, ties, beams, tuplets, hairpins, lines ...) are made
// of three kinds of objects that share the first three letters of their tags:
// - CLongChunkData ("xxx-"): the symbol as a whole, owned by its staff and
//   written after the staff's record;
// - CLongChunkEnd ("xxx[" / "xxx]"): invisible begin and end markers, ordinary
//   measure chunks whose positions fix where the symbol starts and ends;
// - CLongChunk ("xxx~"): one piece per measure crossed, derived state that the
//   data object rebuilds and that never reaches a file. Pieces draw and
//   hit-test the symbol in their measure.
// Kinds without markers (ties, beams, ...) take their extent from members and
// use the same piece machinery through RebuildPieces and LayoutPieces.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "score/Chunk.h"

class CEditTransaction;
class CEnfReadStream;
class CEnfWriteStream;
class CLongChunk;
class CLongChunkData;
class CLongChunkEnd;
class CMeasure;
class CScore;
class CStaff;
class CVerticalEventChunk;

// ------------------------------------------------------------ tags

namespace span {
constexpr char kPieceMark = '~';
constexpr char kDataMark = '-';
constexpr char kBeginMark = '[';
constexpr char kEndMark = ']';
constexpr char kStepMark = '^';
} // namespace span

// The last character of a tag.
constexpr char SpanMark(Tag tag)
{
    return static_cast<char>(tag & 0xFF);
}

// The tag of the same family with another last character: SpanTag(slu-, ']') is slu].
constexpr Tag SpanTag(Tag tag, char mark)
{
    return (tag & 0xFFFFFF00u) | static_cast<uint8_t>(mark);
}

// Whether two tags share their first three letters.
constexpr bool IsSameSpanFamily(Tag a, Tag b)
{
    return (a & 0xFFFFFF00u) == (b & 0xFFFFFF00u);
}

// One of the thirteen data tags (acc- al8- bea- cre- dyn- gli- oss- ped- slu-
// tie- tre- tri- tup-).
bool IsSpanningDataTag(Tag tag);

// Where a paste puts the source's measures: the target measure for a source
// measure and a marker x in it, or null.
class ISpanMeasureMap {
public:
    virtual ~ISpanMeasureMap() = default;
    virtual CMeasure* MapMeasure(const CMeasure& source, int32_t x) const = 0;
    // The pasted copy of a source object by its id (a beam's stems), or null.
    virtual CScoreObject* MapObject(int32_t sourceId) const { return nullptr; }
    // The copy now stands for the source object's id.
    virtual void RegisterCopy(int32_t sourceId, CScoreObject* copy) {}
    // The source object's copy is gone again.
    virtual void ForgetCopy(int32_t sourceId) {}
    // The target document's index of a source text style; false without an entry.
    virtual bool MapTextStyle(int sourceStyle, int& targetStyle) const { return false; }
    // A text style the pasted texts use (kept once).
    virtual void AddUsedStyle(int style) {}
    // The source measure's content from `position` on went to `target`.
    virtual void AddPositionAssociation(int32_t sourceMeasureId, int32_t position, CMeasure* target) {}
};

// Where a pasted marker lands: its measure mapped, its x shifted by the
// offset and carried on a measure for every whole width past the right edge
// (the staff's last measure keeps the rest). A null measure: nowhere.
struct CSpanPlace {
    CMeasure* measure = nullptr;
    int32_t x = 0;
};
CSpanPlace MapMarkerForCopy(const CLongChunkEnd& marker, const ISpanMeasureMap& map, int32_t xOffset);

// Every column after the begin and before the end marker in staff order.
// Nothing unless both markers stand in measures and the end's measure
// follows the begin's on the staff.
void ForEachColumnBetween(const CLongChunkEnd* begin, const CLongChunkEnd* end,
                          const std::function<void(CVerticalEventChunk&)>& visit);

// ------------------------------------------------------------ the piece in a measure

class CLongChunk : public CMeasureChunk {
public:
    // The x position is never used to place a piece; it stays one unit short of the width.
    static constexpr int32_t kPieceXPosition = 0x7FFF;

    // Pieces are created by their data object, which lists them.
    CLongChunk(Tag tag, int32_t id, CLongChunkData* data);
    // Leaves the data object's piece list.
    ~CLongChunk() override;

    // Pieces never occur in files.
    void Read(CEnfReadStream& stream) override {}
    void WriteWithHeader(CEnfWriteStream& stream, uint32_t flags) override {}

    // Hidden and selected states are the symbol's.
    bool IsHidden() const override;
    void SetHidden(bool hidden) override;
    bool IsSelected() const override;
    void Select() override;
    void Deselect() override;
    // Its own flag, or the symbol's highlight.
    bool IsHighlighted() const override;

    // A drag of a begin (5) or end (6) handle: the vertical part records the
    // data object's position word, the horizontal part drags the marker.
    // drag.measures are the staff's measures of the page line, in order.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    // The begin handle on the first piece, the end handle on the last.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    // Deleting any piece deletes the whole symbol.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    void ChangeVoice(CEditTransaction* transaction, int voice) override;
    // -1 (every voice); kinds with a voice answer the data object's.
    int GetVoice() const override { return -1; }
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override
    {
        return false;
    }
    // GetToolCommandId and CreateRectItem are the kind's.

    CLongChunkData* GetData() const { return m_data; }
    // The data object's id: selections and edits address the symbol as a whole.
    int32_t GetSymbolId() const;
    bool IsFirst() const;
    bool IsLast() const;
    int32_t GetDataPositionWord() const;
    CScore* GetScore() const;
    // The staff space the piece's offsets derive from: its measure's line spacing.
    int32_t GetSpace() const;

    // Layout results (drawing units from the left of the piece's system).
    int32_t GetStartX() const { return m_startX; }
    int32_t GetEndX() const { return m_endX; }
    int32_t GetLengthBefore() const { return m_lengthBefore; }
    int32_t GetLengthAfter() const { return m_lengthAfter; }
    void SetExtent(int32_t startX, int32_t endX)
    {
        m_startX = startX;
        m_endX = endX;
    }
    void SetLengths(int32_t before, int32_t after)
    {
        m_lengthBefore = before;
        m_lengthAfter = after;
    }

    // The stretch of the virtual line the piece continues on either side.
    int32_t GetStartExtent(int32_t space) const;
    int32_t GetEndExtent(int32_t space) const;
    int32_t GetFirstStartOffset(int32_t space) const;
    int32_t GetLastEndOffset(int32_t space) const;

private:
    friend class CLongChunkData;

    CLongChunkData* m_data;
    int32_t m_startX = 0;
    int32_t m_endX = 0;
    int32_t m_lengthBefore = 0;
    int32_t m_lengthAfter = 0;
};

// ------------------------------------------------------------ begin and end markers

class CLongChunkEnd : public CMeasureChunk {
public:
    CLongChunkEnd(Tag tag, int32_t id);
    // Lets the data object clear its slot.
    ~CLongChunkEnd() override;

    bool IsBegin() const;
    bool IsEnd() const;
    CLongChunkData* GetData() const { return m_data; }
    // Only the data object's AttachEnd and DetachEnd set it.
    void SetData(CLongChunkData* data) { m_data = data; }

    // Marks the data object too, which marks both markers.
    void SetMarked(bool value) override;
    // Measure id, x, data object id.
    void Read(CEnfReadStream& stream) override;
    // The data object only when its tag is this marker's data tag.
    void Link(CScoreObject* object) override;
    void ResetLinkLists() override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Markers are invisible: no drawing, no hit rectangle.
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override
    {
    }
    int32_t GetToolCommandId() const override { return 0; }
    // Deletes the symbol; false without a data object.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    // The data object's voice; -1 without one.
    int GetVoice() const override;

    // Marks the marker when its voice is one of the count voices.
    void MarkIfVoice(const int* voices, int count);
    // Entry 0 of pending list 1 (the reader of older files).
    void SetPendingDataId(int32_t id);
    int32_t GetPendingDataId() const;

    // Moves the marker to the pointer at line x (as CMeasureChunk drags take it),
    // one measure at most, then rebuilds and lays out the symbol. Nothing
    // happens when line is given and does not hold the marker's measure.
    void DragTo(int32_t x, const std::vector<CMeasure*>& line, CEditTransaction* transaction);
    // Moves to a position that may lie up to one measure outside this one,
    // keeping the begin before the end, and tells the data object.
    void MoveUndoable(const std::vector<CMeasure*>& line, int32_t position,
                      CEditTransaction* transaction);
    using CMeasureChunk::MoveUndoable;

private:
    CLongChunkData* m_data = nullptr;
};

// ------------------------------------------------------------ the symbol

class CLongChunkData : public CScoreObject {
public:
    // Pending lists: staff id; begin and end marker ids; member ids.
    enum PendingList { kStaffList = 0, kEndsList = 1, kMembersList = 2 };

    CLongChunkData(Tag tag, int32_t id);
    // Deletes every piece from its measure and clears both markers' data pointers.
    ~CLongChunkData() override;
    CLongChunkData(const CLongChunkData&) = delete;
    CLongChunkData& operator=(const CLongChunkData&) = delete;

    // ---- score-object hooks
    // Marks both markers too.
    void SetMarked(bool value) override;
    // Marked when selected or when a marker (or its measure) is marked.
    bool UpdateMarked() override;
    // The 13-byte common body; kinds read their fields after calling it.
    void Read(CEnfReadStream& stream) override;
    // The staff by its tag; a marker only of this family, in the slot the
    // record names it for, and only when the marker names this object back.
    void Link(CScoreObject* object) override;

    // ---- virtual slots the kinds fill
    virtual bool IsHidden() const { return m_hidden; }
    virtual void SetHidden(bool hidden) { m_hidden = hidden; }
    // One piece per measure from the begin marker's to the end marker's
    // (CreatePiece makes them), then CollectCoveredStems, UpdateMidiTwin and
    // LayoutMeasureChunks.
    virtual void RebuildMeasureChunks();
    // LayoutPieces from the begin marker's to the end marker's drawing x.
    virtual void LayoutMeasureChunks();
    // Both markers present; kinds without markers answer from their members.
    virtual bool IsComplete() const;
    // Takes a marker of this family into the slot its last character names.
    virtual void AttachEnd(CLongChunkEnd* marker);
    // Clears the slot the marker occupies and the marker's data pointer.
    virtual void DetachEnd(CLongChunkEnd* marker);
    virtual int GetKind() const { return 0; }
    // The common deletion with no undo label; kinds call DeleteSymbolUndoable
    // with theirs and record their own restoring values.
    virtual bool DeleteUndoable(CEditTransaction* transaction);
    // Appends every piece.
    virtual void CollectMembers(ScoreObjectList& list) const;
    virtual CLongChunk* GetStartChunk() const;
    virtual CLongChunk* GetEndChunk() const;
    virtual void ResetLinkLists();
    virtual void WriteWithHeader(CEnfWriteStream& stream);
    // Staff id, begin id, end id, hidden byte; kinds append their fields.
    virtual void WriteBody(CEnfWriteStream& stream);
    // Called after a marker was moved by CLongChunkEnd::MoveUndoable.
    virtual void OnEndMovedUndoable(CEditTransaction* transaction) {}
    virtual bool HasPositionWord() const { return false; }
    virtual int32_t GetPositionWord() const { return 0; }
    virtual void SetPositionWord(int32_t word) {}
    virtual void ChangePositionUndoable(CEditTransaction* transaction, int32_t word);
    // Property 0 is the main value; others answer 0 and are ignored.
    virtual int32_t GetProperty(int number) const;
    virtual void SetProperty(int number, int32_t value);
    virtual int32_t GetMainValue() const { return 0; }
    virtual void SetMainValue(int32_t value) {}
    virtual void ChangeMainValueUndoable(CEditTransaction* transaction, int32_t value);
    // -1: every voice.
    virtual int GetVoice() const { return -1; }
    virtual void SetVoice(int voice) {}
    // How far the first piece starts before the begin and the last ends after the end.
    virtual int32_t GetStartOffset(int32_t space) const { return 0; }
    virtual int32_t GetEndOffset(int32_t space) const { return 0; }
    virtual void ChangeVoiceUndoable(CEditTransaction* transaction, int voice);
    virtual void MarkIfVoice(const int* voices, int count);
    // Pastes the symbol into another staff; the base does nothing, kinds with
    // markers call CopyWithMarkersToStaff.
    virtual void CopyToStaff(CStaff& target, CEditTransaction* transaction,
                             const ISpanMeasureMap& map, int32_t xOffset)
    {
    }
    // Records what gives this object the properties of a data object of its kind.
    virtual void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) {}
    virtual void CollectCoveredStems() {}
    virtual void UpdateMidiTwin() {}
    // Re-creates the symbol on the staff of its markers, or deletes it when
    // they lie on two staves.
    virtual void FixStaffUndoable(CEditTransaction* transaction);
    // Highlights (true) or unhighlights the covered chunks.
    virtual void MarkMembers(bool highlight) {}
    // Highlighted when selected or when a marker is highlighted, and the
    // markers with it; answers IsHighlighted.
    virtual bool UpdateHighlight();
    virtual void SetText(const std::string& text) {}
    virtual std::string GetText() const { return {}; }
    virtual void SetTextUndoable(CEditTransaction* transaction, const std::string& text);
    // Whether the symbol has enough members to be drawn (a beam: more than one stem).
    virtual bool HasSeveralMembers() const { return true; }
    // The member operations behind COpLongChunkAssociate and
    // COpLongChunkDeassociate (a stem for beams, a note for ties, ...);
    // false for kinds without members.
    virtual bool AssociateMember(CScoreObject* member) { return false; }
    virtual bool DeassociateMember(CScoreObject* member) { return false; }
    // The staff's post-load pass, after every symbol of the staff rebuilt:
    // kinds that settle against their neighbours (tuplets on beams) do it here.
    virtual void FixUpAfterStaffLoad() {}
    // An ossia staff's symbols are told the ossia staff directly below it
    // when recognition finishes the part; no kind keeps it yet.
    virtual void SetLowerStaff(CStaff* staff) {}
    // Whether the first (last) covered member stands in the column, and how
    // many members there are: a moved column's members ask them.
    virtual bool StartsAtEvent(const CVerticalEventChunk* event) const { return false; }
    virtual bool EndsAtEvent(const CVerticalEventChunk* event) const { return false; }
    virtual int GetMemberCount() const { return 0; }
    // What the velocity and tempo graphs read: the begin and end values (the
    // velocities of a dynamics line, the factors in hundredths of a tempo
    // line; false for kinds without them) and the covered columns in order.
    virtual bool GetSpanValues(int32_t& begin, int32_t& end) const { return false; }
    virtual void CollectMemberEvents(std::vector<CVerticalEventChunk*>& events) const {}

    // ---- common operations
    CLongChunkEnd* GetBegin() const { return m_begin; }
    CLongChunkEnd* GetEnd() const { return m_end; }
    CStaff* GetStaff() const { return m_staff; }
    // Stores the staff and has it list the object; a previous staff's list
    // hands the object over, so that one staff owns it.
    void SetStaff(CStaff* staff);
    // The staff lets go without calling back (its own destruction and moves).
    void ForgetStaff() { m_staff = nullptr; }
    bool HasText() const { return !GetText().empty(); }
    // Whether the read record names the marker in the slot its last character
    // gives, and that slot is free or holds it already.
    bool NamesMarker(const CLongChunkEnd& marker) const;
    const std::vector<CLongChunk*>& GetPieces() const { return m_pieces; }
    int GetPieceCount() const { return static_cast<int>(m_pieces.size()); }

    bool SetHiddenUndoable(CEditTransaction* transaction, bool hidden);
    void ChangePropertyUndoable(CEditTransaction* transaction, int number, int32_t value);
    // Records COpLongChunkAssociate, or adds the member at once.
    bool AssociateUndoable(CEditTransaction* transaction, CScoreObject* member);
    // Records COpLongChunkDeassociate, or removes the member at once.
    bool DeassociateUndoable(CEditTransaction* transaction, CScoreObject* member);
    // Lets the staff's MIDI twin regenerate its queued measures; 0 without one.
    int RefreshMidiTrack();

    // While held, a marker drag defers the rebuild and layout of the pieces,
    // so the pieces a move goes through stay; the last release runs what was
    // deferred. ResumeRebuilding lets go of every hold.
    void HoldRebuilding() { ++m_rebuildHolds; }
    void ReleaseRebuilding();
    void ResumeRebuilding();
    bool IsRebuildingHeld() const { return m_rebuildHolds > 0; }
    // Rebuilds and lays out the pieces, or defers that while held.
    void RebuildAndLayout();
    // Pieces (with a list) and the object go to the list, the staff drops the
    // object, and it is deleted.
    void DisposeInto(RemovalList* removed);

    // The reader of older files fills the pending ids directly.
    void SetPendingStaffId(int32_t id);
    int32_t GetPendingStaffId() const;
    void SetPendingEnds(int32_t beginId, int32_t endId);
    void AddPendingMember(int32_t id);
    int GetPendingMemberCount() const;
    const std::vector<int32_t>& GetPendingMembers() const;

protected:
    // The kind's piece with a new id, for RebuildPieces; null makes no pieces.
    virtual std::unique_ptr<CLongChunk> CreatePiece(int32_t id) { return nullptr; }

    // Steps 1 to 4 of every rebuild: a piece in every measure of the staff
    // from first through last (reusing the pieces already there, new ones
    // numbered from the staff's id counter), the others deleted. Without
    // first or last, or when last does not follow first, every piece goes.
    void RebuildPieces(CMeasure* first, CMeasure* last);
    // Every piece spans its system's scaled width, the first starts at
    // firstStartX and the last ends at lastEndX; then the lengths before and after.
    void LayoutPieces(int32_t firstStartX, int32_t lastEndX);
    // The deletion pattern: opens the label (none when 0), records the
    // restoring values when the transaction records, deletes the markers
    // and the data object. The object may be gone afterwards.
    bool DeleteSymbolUndoable(CEditTransaction* transaction, int32_t labelId);
    // Records operations that bring back the changeable state on undo; the
    // base records the hidden flag (cleared) and the position word.
    virtual void RecordRestoringValues(CEditTransaction* transaction);
    // The paste pattern for kinds with markers: a new data object of this
    // tag and kind in the target staff with markers mapped and shifted by
    // xOffset, and CopyPropertiesFrom. Answers the copy, or null.
    CLongChunkData* CopyWithMarkersToStaff(CStaff& target, CEditTransaction* transaction,
                                           const ISpanMeasureMap& map, int32_t xOffset);

private:
    friend class CLongChunk;

    void EnsurePendingLists();

    CLongChunkEnd* m_begin = nullptr;
    CLongChunkEnd* m_end = nullptr;
    CStaff* m_staff = nullptr;
    bool m_hidden = false;
    int m_rebuildHolds = 0;
    bool m_rebuildDeferred = false;
    // Owned through their measures; each piece leaves the list when destroyed.
    std::vector<CLongChunk*> m_pieces;
};

// ------------------------------------------------------------ creation

// A new object id: the transaction's counter, else the staff's; 0 when neither is there.
int32_t NewSpanId(CEditTransaction* transaction, CStaff& staff);

// The data object of the tag and kind with the id on the staff, recorded when
// the transaction records; null when none was made.
CLongChunkData* CreateLongChunkDataUndoable(CEditTransaction* transaction, CStaff& staff, Tag dataTag,
                                            int32_t id, int32_t kind);

// The creation pattern of every kind with markers, inside the caller's open
// transaction: the data object of the tag and kind on the staff, then its
// begin and end markers. New ids come from the transaction (else the
// staff's counter). The pieces appear with the staff's next update.
CLongChunkData* CreateLongChunkUndoable(CEditTransaction* transaction, CStaff& staff, Tag dataTag,
                                        int32_t kind, CMeasure& startMeasure, int32_t startX,
                                        CMeasure& endMeasure, int32_t endX);

// A data object of the class the tag names, with the kind where the class
// takes one; null for a tag whose class is not here (or not a data tag).
std::unique_ptr<CLongChunkData> CreateLongChunkDataForTag(Tag tag, int32_t id, int32_t kind);

// The kinds' classes stand in one table beside CreateLongChunkDataForTag;
// this adds a maker for a data tag (test kinds) or, with null, takes it away.
using LongChunkDataMaker = std::unique_ptr<CLongChunkData> (*)(int32_t id, int32_t kind);
void RegisterLongChunkDataMaker(Tag tag, LongChunkDataMaker make);
LongChunkDataMaker FindLongChunkDataMaker(Tag dataTag);

// The spanning symbol a piece or marker belongs to, or null.
CLongChunkData* SpanningDataOf(CChunk* chunk);

// The reader's factory for spanning-symbol records: a data object (kind 0,
// the body sets it) or a marker; null for a family whose data class is not here.
std::unique_ptr<CScoreObject> CreateLongChunkRecordObject(Tag tag, int32_t id);
