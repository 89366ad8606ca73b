#pragma once
// Tuplets: consecutive duration chunks of one staff that play in the time of
// another number of notes of their kind (a triplet: three in the time of two).
// - CTupletChunkData (`tup-`): the ratio, the number shown, the voice, the
//   bracket heights and the members, owned by its staff;
// - begin and end markers (`tup[`, `tup]`): CLongChunkEnd chunks whose
//   positions fix which columns the tuplet takes;
// - CTupletChunk (`tup~`): the bracket's piece in each measure, rebuilt from
//   the markers and never stored.

#include <cstdint>
#include <string>
#include <vector>

#include "score/symbols/LongChunk.h"

class CBeamChunkData;
class CDurationChunk;
class CTupletChunkData;
class CVerticalEventChunk;

class CTupletChunk : public CLongChunk {
public:
    static constexpr Tag kTag = MakeTag("tup~");

    CTupletChunk(int32_t id, CTupletChunkData* data);

    CTupletChunkData* GetTuplet() const;

    int GetVoice() const override;
    // A drag of an end's handle to a new height moves the bracket height(s)
    // the bracket style lets it, then the marker as for every span.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    // Handles at the bracket's start (first piece) and end (last piece).
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override;
    // The bounds of the bracket, two steps above and below it.
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;

    // The document's bracket style (CTupletChunkData::BracketStyle), flat without a document.
    int GetBracketStyle() const;
    // The height of the bracket's right end: the end height for the beamed and
    // round styles, else the start height; 0 without data.
    int32_t GetRightEndHeight() const;
};

class CTupletChunkData : public CLongChunkData {
public:
    static constexpr Tag kTag = MakeTag("tup-");
    static constexpr Tag kBeginTag = MakeTag("tup[");
    static constexpr Tag kEndTag = MakeTag("tup]");
    static constexpr int kDefaultActual = 3;
    static constexpr int kDefaultNormal = 2;
    // Eight steps above the top line.
    static constexpr int32_t kDefaultHeight = 0x08801000;
    // Bracket styles of the document setting.
    enum BracketStyle { kFlat = 0, kBeamed = 1, kRound = 2, kNone = 3 };

    explicit CTupletChunkData(int32_t id);
    // Every member leaves; the base deletes the pieces.
    ~CTupletChunkData() override;

    // ---- file
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    // ---- the span
    // Pieces, then the members, then the layout.
    void CollectCoveredStems() override { CollectMembers(); }
    // The base layout, then the total length.
    void LayoutMeasureChunks() override;
    bool IsComplete() const override { return true; }
    // "Delete tuplet", restoring voice, ratio, heights and visibility on undo.
    bool DeleteUndoable(CEditTransaction* transaction) override;
    int GetVoice() const override { return m_voice; }
    void SetVoice(int voice) override { m_voice = voice; }
    // The bracket reaches past the last member by its end extension.
    int32_t GetEndOffset(int32_t space) const override { return GetEndExtension(space); }
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    // Ratio, label and voice of the source.
    void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) override;
    void FixUpAfterStaffLoad() override { FitToBeams(); }

    // ---- ratio and label
    int GetActualCount() const { return m_actual; }
    int GetNormalCount() const { return m_normal; }
    const std::string& GetLabel() const { return m_label; }
    void SetRatio(int actual, int normal, const std::string& label);
    bool SetRatioUndoable(CEditTransaction* transaction, int actual, int normal,
                          const std::string& label);
    // The preset ratios of 2 to 10 notes, labelled with the count; other counts change nothing.
    void SetRatioFromCount(int count);
    // A count below 1 would scale lengths by nothing or divide by zero: such a
    // tuplet plays its members at their notated length.
    bool ScalesLengths() const { return m_actual >= 1 && m_normal >= 1; }

    // ---- bracket
    // Index 0 the start height, 1 the end height; others set nothing and read 0.
    int32_t GetBracketHeight(int index) const;
    void SetBracketHeight(int index, int32_t word);
    bool SetBracketHeightUndoable(CEditTransaction* transaction, int index, int32_t word);
    // Places the bracket clear of the members, above or below as it stands now.
    void AutoBracketHeights(CEditTransaction* transaction);
    // Whether the bracket stands at or below the middle line.
    bool BracketIsBelow() const;
    // Moves the markers so that the tuplet takes whole beams (the staff's post-load pass).
    void FitToBeams();
    // Of a beam whose first and last stems lie outside the tuplet: -1 when only the
    // first one's taking fills the count and the last is longer, 1 the other way
    // round, else 0.
    int SideFillingCount(const CBeamChunkData& beam) const;
    // How far the bracket reaches past the last member, for a staff line spacing.
    int32_t GetEndExtension(int32_t space) const;
    // Sum of the pieces' widths, at least 1.
    int32_t GetTotalLength() const { return m_totalLength; }

    // ---- members
    // Called by a duration chunk that joins or leaves; the chunk keeps its own list.
    void AddMember(CDurationChunk* chunk);
    void RemoveMember(CDurationChunk* chunk);
    // Every member leaves the tuplet.
    void ClearMembers();
    // The duration chunks of the tuplet's voice (all four when -1) of the
    // columns from the begin marker up to the end marker join, in staff order.
    void CollectMembers();
    using CLongChunkData::CollectMembers;
    const std::vector<CDurationChunk*>& GetMembers() const { return m_members; }
    bool StartsAtEvent(const CVerticalEventChunk* column) const override;
    bool EndsAtEvent(const CVerticalEventChunk* column) const override;
    int GetMemberCount() const override { return static_cast<int>(m_members.size()); }
    CDurationChunk* GetFirstMember() const;
    CDurationChunk* GetLastMember() const;
    CDurationChunk* FindNextMember(const CDurationChunk* chunk) const;
    CDurationChunk* FindPreviousMember(const CDurationChunk* chunk) const;
    // Two characters per member: the code as a letter (capital for notes,
    // small for rests) and the dots as a digit; three plain quarters give D0D0D0.
    std::string GetRhythmPattern() const;
    // Whether the member stems all hang on one beam that the tuplet begins and
    // ends with: its first and last stems (with stemsOnly, rests before and
    // after them aside) are the beam's first and last. The beam goes to `beam`.
    bool IsWithinOneBeam(bool stemsOnly, CBeamChunkData** beam) const;

protected:
    std::unique_ptr<CLongChunk> CreatePiece(int32_t id) override;
    void RecordRestoringValues(CEditTransaction* transaction) override;

private:
    // Moves a marker at once to the column's x plus the offset (in the
    // column's measure), then rebuilds the pieces and collects the members.
    void MoveMarkerTo(CLongChunkEnd* marker, const CDurationChunk* chunk, int32_t offset);
    // Below the middle line the member with the lowest bottom, else the one with the highest top.
    CDurationChunk* FindFarthestMember() const;

    std::vector<CDurationChunk*> m_members;
    int m_actual = kDefaultActual;
    int m_normal = kDefaultNormal;
    std::string m_label = "3";
    int m_voice = -1;
    int32_t m_startHeight = kDefaultHeight;
    int32_t m_endHeight = kDefaultHeight;
    int32_t m_totalLength = 1;
};

// Creates a tuplet with its markers in the start measure's staff; ratio,
// label and heights keep their defaults. Null when a measure has no staff.
CTupletChunkData* CreateTupletUndoable(CEditTransaction* transaction, CMeasure* startMeasure,
                                       int32_t startX, CMeasure* endMeasure, int32_t endX);
// "3" for 3:2 and the other presets, else "actual:normal".
std::string DefaultTupletLabel(int normal, int actual);
// The length scaled by normal / actual of every tuplet in list order (integer
// steps); tuplets with a count below 1 are passed over.
int32_t ScaleByTuplets(int32_t length, const std::vector<CTupletChunkData*>& tuplets);
