#pragma once
// Beams: one straight line from the first to the last of a group of stems.
// The data object (`bea-`) lists the stems and keeps the line's start and
// end height; a piece (`bea~`) in every measure from the first stem's to the
// last stem's lists the stems of its measure, works out how many beam lines
// join neighbouring stems and where hooks are needed (drawn by layout).
// Beams have no markers: their extent is their list of stems.

#include <cstdint>
#include <memory>
#include <vector>

#include "score/symbols/LongChunk.h"

class CDurationChunk;
class CStemChunk;

class CBeamChunk;

class CBeamChunkData : public CLongChunkData {
public:
    static constexpr Tag kTag = MakeTag("bea-");
    // Own staff, step 0x8010: what a new beam's heights start at.
    static constexpr int32_t kNewHeight = 0x8801000;

    explicit CBeamChunkData(int32_t id);
    // Clears every stem's beam and piece links; the base deletes the pieces.
    ~CBeamChunkData() override;

    // ---- score object
    // The common body, then the stem ids and both heights.
    void Read(CEnfReadStream& stream) override;
    // A stem that this record lists and whose own record names this beam.
    void Link(CScoreObject* object) override;
    // Keeps only the stems that name this beam, sorted.
    void FixUpAfterLoad() override;
    // Marked when at least two stems are.
    bool IsMarked() const override;

    // ---- spanning symbol
    // No stems, or the first stem hidden.
    bool IsHidden() const override;
    // Pieces from the first stem's measure to the last's, stems handed to
    // their pieces; no layout.
    void RebuildMeasureChunks() override;
    // Pieces from the first to the last stem's x, stem ends on the line,
    // beam lines per piece.
    void LayoutMeasureChunks() override;
    bool IsComplete() const override;
    // Records the heights, detaches every stem, deletes the beam.
    bool DeleteUndoable(CEditTransaction* transaction) override;
    int GetVoice() const override;
    void WriteBody(CEnfWriteStream& stream) override;
    // Copies onto the stems of the paste that the map knows.
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    // Deleted when its stems lie on two staves, moved when on another one.
    void FixStaffUndoable(CEditTransaction* transaction) override;
    bool HasSeveralMembers() const override { return HasSeveralStems(); }
    bool AssociateMember(CScoreObject* member) override;
    bool DeassociateMember(CScoreObject* member) override;

    // ---- stems
    // Tells the stem its beam (which calls back), lists it and rebuilds.
    // Chunks that are not stems are refused.
    void AddStem(CDurationChunk* stem);
    // Clears the stem's beam link, drops it and rebuilds.
    void RemoveStem(CDurationChunk* stem);
    // Drops a stem that is going away, touching neither it nor the layout.
    void DropStem(const CDurationChunk* stem);
    bool HasStem(const CDurationChunk* stem) const;
    const std::vector<CStemChunk*>& GetStems() const { return m_stems; }
    int GetStemCount() const { return static_cast<int>(m_stems.size()); }
    CStemChunk* GetFirstStem() const { return m_stems.empty() ? nullptr : m_stems.front(); }
    CStemChunk* GetLastStem() const { return m_stems.empty() ? nullptr : m_stems.back(); }
    CStemChunk* NextStem(const CDurationChunk* stem) const;
    CStemChunk* PreviousStem(const CDurationChunk* stem) const;
    bool IsSecondStem(const CDurationChunk* stem) const;
    bool IsSecondToLastStem(const CDurationChunk* stem) const;
    bool HasSeveralStems() const { return m_stems.size() > 1; }
    bool SpansMeasures() const;
    // Stable sort by system index, then x.
    void SortStems();

    // ---- the line
    int32_t GetStartHeight() const { return m_startHeight; }
    int32_t GetEndHeight() const { return m_endHeight; }
    // Each keeps the other end's placement bits equal to its own.
    void SetStartHeight(int32_t height);
    void SetEndHeight(int32_t height);
    bool SetStartHeightUndoable(CEditTransaction* transaction, int32_t height);
    bool SetEndHeightUndoable(CEditTransaction* transaction, int32_t height);
    int32_t GetTotalLength() const { return m_totalLength; }
    int32_t GetTipDifference() const { return m_tipDifference; }
    int32_t GetFirstTip() const { return m_firstTip; }

    // Fits the line to the stems (flipping a last stem that points the
    // other way) and lays the beam out.
    void FitToStems(CEditTransaction* transaction);
    // Mirrors the line about the notes of the first and last stem.
    void FlipUndoable(CEditTransaction* transaction);
    // With flag, every up stem (`stem` only) turns down.
    void FlipUpStemsUndoable(CEditTransaction* transaction, bool flag);
    // Takes every stem of the other beam and deletes it.
    void MergeUndoable(CEditTransaction* transaction, CBeamChunkData* other);
    // The stems after (before) the given one go to a new beam; both are fitted.
    void SplitAfterUndoable(CEditTransaction* transaction, CDurationChunk* stem);
    void SplitBeforeUndoable(CEditTransaction* transaction, CDurationChunk* stem);
    // Every stem makes the voice change (the stems stop at their own value).
    void SetVoiceOfStemsUndoable(CEditTransaction* transaction, int voice);
    void SetPermanentVoiceOfStemsUndoable(CEditTransaction* transaction, int voice);
    // Rebuilds and lays out (a stem's heads or place changed).
    void Refresh();

    bool IsSmall() const;
    bool IsFirstStemDown() const;
    bool IsOnTablature() const;

    // ---- pieces
    CBeamChunk* GetBeamPiece(int index) const;
    bool IsStartChunk(const CLongChunk* piece) const { return piece && piece == GetStartChunk(); }
    bool IsEndChunk(const CLongChunk* piece) const { return piece && piece == GetEndChunk(); }

protected:
    std::unique_ptr<CLongChunk> CreatePiece(int32_t id) override;
    // The heights, so that undoing a deletion brings the line back.
    void RecordRestoringValues(CEditTransaction* transaction) override;

private:
    // Stems the beam can take: `stem` chunks.
    static CStemChunk* AsStem(CScoreObject* object);

    std::vector<CStemChunk*> m_stems;
    int32_t m_totalLength = -1;
    int32_t m_tipDifference = 0;
    int32_t m_firstTip = 0;
    int32_t m_startHeight = kNewHeight;
    int32_t m_endHeight = kNewHeight;
    int32_t m_spare = 0;
};

// What a piece knows of one stem for drawing: where it stands and how many
// beam lines reach it and leave it.
struct BeamLineRecord {
    int32_t x = 0;
    int32_t leftLines = 0;
    int32_t rightLines = 0;
    int32_t ownLines = 0;
    bool hookLeft = false;

    bool operator==(const BeamLineRecord&) const = default;
};

class CBeamChunk : public CLongChunk {
public:
    static constexpr Tag kTag = MakeTag("bea~");
    // Handle codes of the two ends.
    static constexpr int kStartHandle = 0;
    static constexpr int kEndHandle = 1;

    CBeamChunk(int32_t id, CBeamChunkData* data);
    // Clears its stems' piece links.
    ~CBeamChunk() override;

    // The two end handles move the heights.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;
    int32_t GetToolCommandId() const override { return 0; }
    int GetVoice() const override;

    CBeamChunkData* GetBeamData() const;
    void AddStem(CStemChunk* stem);
    void RemoveStem(const CDurationChunk* stem);
    void ClearStems();
    const std::vector<CStemChunk*>& GetStems() const { return m_stems; }
    CStemChunk* GetFirstStem() const { return m_stems.empty() ? nullptr : m_stems.front(); }
    CStemChunk* GetLastStem() const { return m_stems.empty() ? nullptr : m_stems.back(); }

    // Sets the beam end of every stem of the piece from the line.
    void ApplyHeightsToStems();
    // The line records from the stems around the piece (null when none).
    void ComputeBeamLevels(const CStemChunk* previous, const CStemChunk* next);
    const std::vector<BeamLineRecord>& GetLineRecords() const { return m_records; }

private:
    std::vector<CStemChunk*> m_stems;
    std::vector<BeamLineRecord> m_records;
};

// A new empty beam in the staff (through the transaction when it records).
CBeamChunkData* CreateBeamDataUndoable(CEditTransaction* transaction, CStaff* staff);
