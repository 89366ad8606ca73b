#pragma once
// A key signature: the sharps or flats of a run of measures of one staff.
// It stands at no x position: the measures in which it is in effect point
// to it and it keeps their list, in system order. It destroys itself when
// its last measure leaves with the drop flag.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "score/Chunk.h"
#include "score/symbols/AccidentalState.h"

constexpr int kSharpKind = 128;
constexpr int kFlatKind = 32;
constexpr int kMaxKeyAccidentals = 7;

// The positions a key signature draws: the naturals that cancel the
// previous key, then its own accidentals, as own-staff position words.
struct KeySignatureGlyphs {
    std::vector<int32_t> naturals;
    std::vector<int32_t> accidentals;
};

class ISpanMeasureMap;
class CKeySignatureChunk : public CChunk {
public:
    static constexpr Tag kTag = MakeTag("kysg");

    explicit CKeySignatureChunk(int32_t id);
    // The neighbours drop their links; every measure loses its key.
    ~CKeySignatureChunk() override;

    // ---- chunk
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Sorts the measures by system index after loading.
    void FixUpAfterLoad() override { SortMeasures(); }
    // Records the current values and visibility, then the deletion. The key
    // signature may be gone afterwards.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override;

    // ---- values
    // The stored count; uses as an index go through GetClampedCount.
    int GetCount() const { return m_count; }
    int GetClampedCount() const;
    int GetKind() const { return m_kind; }
    bool GetShowChange() const { return m_showChange; }
    void SetKey(int count, int kind, bool showChange);
    bool ChangeUndoable(CEditTransaction* transaction, int count, int kind, bool showChange);
    bool SetHiddenUndoable(CEditTransaction* transaction, bool hidden);
    // The target measure's own key signature (made when it has none) takes these values.
    CKeySignatureChunk* PasteInto(CMeasure* target, CEditTransaction* transaction, ISpanMeasureMap& map) const;
    // +count for sharps, -count for flats, 0 otherwise.
    int GetMidiKey() const;

    // ---- measures
    // The measure takes this key; the list stays in system order.
    void AddMeasure(CMeasure* measure);
    // While loading: appended, unsorted, no MIDI update. The measure links to
    // its key once (it names the key from then on), so it is not looked for.
    void AppendMeasure(CMeasure* measure);
    // The measure loses the key; with drop and no measure left the key
    // signature enters the removal list (when given) and destroys itself.
    void RemoveMeasure(CMeasure* measure, bool drop, RemovalList* removed);
    void SortMeasures();
    // The list back in system order after measures changed systems (each with its former system index).
    void RestoreMeasureOrder(std::span<const std::pair<CMeasure*, int>> moved);
    CMeasure* GetFirstMeasure() const { return m_measures.empty() ? nullptr : m_measures.front(); }
    const std::vector<CMeasure*>& GetMeasures() const { return m_measures; }

    CKeySignatureChunk* GetPrevious() const { return m_previous; }
    CKeySignatureChunk* GetNext() const { return m_next; }
    void SetPrevious(CKeySignatureChunk* key) { m_previous = key; }
    void SetNext(CKeySignatureChunk* key) { m_next = key; }
    // Makes next follow previous (either may be null). A key that either of
    // them pointed to before loses its link back, so every link stays paired
    // and a destroyed key leaves none behind, however a damaged file chains them.
    static void Link(CKeySignatureChunk* previous, CKeySignatureChunk* next);

    // ---- layout
    int CountCancelNaturals() const;
    // 0 when cancelling and the previous key is the same; else
    // unit x (naturals + count) + unit / 2.
    int32_t ComputeWidth(int32_t unit, bool withCancellation) const;
    // For a clef kind; the naturals only when not at a system start.
    KeySignatureGlyphs ComputeGlyphs(int clefKind, bool systemStart) const;
    // Seeds the sharps (+1) or flats (-1) of the key in all octaves.
    void InitAccidentalState(AccidentalState& state) const;

private:
    std::vector<CMeasure*> m_measures;
    uint8_t m_kind = 0;
    uint8_t m_count = 0;
    bool m_showChange = false;
    CKeySignatureChunk* m_previous = nullptr;
    CKeySignatureChunk* m_next = nullptr;
};

// Inserts a key signature at the measure (COpKeySignatureIns when the
// transaction records) and answers the measure's key signature.
CKeySignatureChunk* InsertKeySignatureUndoable(CEditTransaction* transaction, int32_t id,
                                               CMeasure* measure);
// The free routines of the key-signature operations.
CKeySignatureChunk* InsertKeySignatureAtMeasure(CMeasure& measure, int32_t id);
void SetKeySignatureValues(CKeySignatureChunk& key, int count, int kind, bool showChange);
void DeleteKeySignature(CKeySignatureChunk& key);
