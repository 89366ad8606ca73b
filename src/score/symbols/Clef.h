#pragma once
// A clef: fixes, for the note heads that follow it on its staff, how a staff
// step translates into a diatonic pitch, and names the open strings of a
// tablature staff. It keeps back lists of the measures it starts and ends
// and of the columns it governs; the measure's context pass fills them.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "score/Chunk.h"

class ISpanMeasureMap;
struct CPasteContext;
class CVeBaseChunk;

// Kinds 1 to 11: treble, bass, mezzo-soprano, alto, tenor, treble an octave
// up and down, bass an octave up and down, percussion, tablature.
constexpr int kClefTreble = 1;
constexpr int kClefBass = 2;
constexpr int kClefPercussion = 10;
constexpr int kClefTablature = 11;
constexpr int kClefKindCount = 11;
// Middle C as a diatonic index.
constexpr int kMiddleCDiatonic = 35;

// The open MIDI key of a tablature string: E A D G B E from the bottom, an
// octave lower unless the staff has six lines; 0 for a string of 6 or more.
int DefaultStringTuning(int lineCount, int string);
// w x 7 / 2 for a full-size clef, w x 7 / 4 for a small one.
int32_t ClefWidth(int32_t symbolWidth, bool small);
// Any kind outside 1 to 11 counts as kind 1.
int ValidClefKind(int kind);

class CClefChunk : public CMeasureChunk {
public:
    static constexpr Tag kTag = MakeTag("clef");
    static constexpr int kTablature = kClefTablature;

    explicit CClefChunk(int32_t id);
    // Every measure and column it governs forgets it.
    ~CClefChunk() override;

    // The built-in clef of kind 1 that columns without a clef use.
    static CClefChunk& DefaultClef();

    // ---- chunk
    // Sets the copy mark in every case; answers the selection.
    bool UpdateMarked() override;
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    // Records kind 1, visible and the tuning, then the deletion.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override;
    // The back lists are emptied (the context pass fills them again).
    bool AttachToMeasure(CMeasure* measure) override;
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;
    // A clef away from x 0 stays at x 1 or beyond.
    bool MoveUndoable(CEditTransaction* transaction, int32_t x) override;
    // Keeps the clef a spacing away from the neighbouring column or clef.
    bool AcceptsXPosition(int32_t x, int32_t& corrected) const override;

    // ---- kind and pitch
    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    bool ChangeKindUndoable(CEditTransaction* transaction, int kind);
    // The staff step at which middle C sits.
    int GetOffset() const;
    // Pitch word (placement bits removed) to diatonic index.
    int GetDiatonicIndex(int32_t pitchWord) const;
    int32_t GetStepFromDiatonic(int stepInOctave, int octave) const;
    int GetGlyphKind() const;
    // The step of the line the glyph is drawn on.
    int32_t GetGlyphLine() const;

    // ---- tablature tuning
    // The clef's own entry, else the default for the measure's line count.
    int GetStringTuning(int string) const;
    int GetTuningCount() const { return static_cast<int>(m_tuning.size()); }
    void SetStringTuning(int string, int key);
    bool SetStringTuningUndoable(CEditTransaction* transaction, int string, int key);
    // A copy at x + offset, only when the paste takes measure attributes (or has no options).
    CClefChunk* PasteInto(CMeasure* target, CEditTransaction* transaction, ISpanMeasureMap& map,
                          const CPasteContext* context, int32_t offset) const;

    // ---- back lists
    // Inserted before the first listed measure of a later system.
    void AddMeasure(CMeasure* measure, bool asEnd);
    void RemoveMeasure(CMeasure* measure, bool asEnd);
    // Puts both lists back in system order after measures changed systems.
    void SortMeasures();
    // The same for measures that changed systems (each with its former system index).
    void RestoreMeasureOrder(std::span<const std::pair<CMeasure*, int>> moved);
    const std::vector<CMeasure*>& GetStartMeasures() const { return m_startMeasures; }
    const std::vector<CMeasure*>& GetEndMeasures() const { return m_endMeasures; }
    void AddColumn(CVeBaseChunk* column);
    void RemoveColumn(CVeBaseChunk* column);
    const std::vector<CVeBaseChunk*>& GetColumns() const { return m_columns; }

private:
    // Lets every governed measure and column go.
    void ReleaseBackLists();

    int m_kind = kClefTreble;
    std::vector<int> m_tuning;
    std::vector<CMeasure*> m_startMeasures;
    std::vector<CMeasure*> m_endMeasures;
    std::vector<CVeBaseChunk*> m_columns;
};

// Inserts a clef at x (COpClefIns when the transaction records) and answers it.
CClefChunk* InsertClefUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t x,
                               int32_t id);
// The free routines of the clef operations.
CClefChunk* InsertClefInMeasure(CMeasure& measure, int32_t x, int32_t id);
void SetClefKind(CClefChunk& clef, int kind);
void DeleteClef(CClefChunk& clef);
