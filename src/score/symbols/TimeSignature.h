#pragma once
// A time signature: the metre of a run of systems. The systems in which it
// is in effect point to it and it keeps their list, in system order; it
// destroys itself when its last system leaves with the drop flag.

#include <cstdint>
#include <utility>
#include <unordered_set>
#include <vector>

#include "score/Chunk.h"

class ISpanMeasureMap;
class CSystem;

class CTimeSignatureChunk : public CChunk {
public:
    static constexpr Tag kTag = MakeTag("tmsg");
    // The largest numerator whose bar length (numerator x 0x2A000) fits 32 bits.
    static constexpr int32_t kMaxNumerator = 12483;

    explicit CTimeSignatureChunk(int32_t id);
    // Every system lets go of it.
    ~CTimeSignatureChunk() override;

    // ---- chunk
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Sorts the systems by index after loading.
    void FixUpAfterLoad() override { SortSystems(); }
    // Records the current values and visibility, then the deletion.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override;

    // ---- metre
    int32_t GetNumerator() const { return m_numerator; }
    // 0: shown as a symbol (4 common time, 2 cut time).
    int32_t GetDenominator() const { return m_denominator; }
    bool GetShowChange() const { return m_showChange; }
    // Ticks of a bar: numerator x 0x2A000 / denominator; a whole note for the symbols.
    int32_t GetTimeSignatureLength() const;
    int32_t GetBeatLength() const;
    // The denominator of a symbol reads as the numerator (4/4, 2/2).
    std::pair<int32_t, int32_t> GetTimeSignatureFraction() const;
    void SetTime(int32_t numerator, int32_t denominator, bool showChange);
    bool ChangeUndoable(CEditTransaction* transaction, int32_t numerator, int32_t denominator,
                        bool showChange);
    bool SetHiddenUndoable(CEditTransaction* transaction, bool hidden);
    // The target bar's own time signature (made when it has none) takes these values.
    CTimeSignatureChunk* PasteInto(CSystem* target, CEditTransaction* transaction, ISpanMeasureMap& map) const;

    // ---- systems
    // The system takes this time signature; with sort the list is re-sorted.
    void AddSystem(CSystem* system, bool sort);
    // While loading: the system is appended, nothing else.
    void AdoptSystem(CSystem* system);
    // The system lets go of it; with drop and no system left it destroys itself.
    void RemoveSystem(CSystem* system, bool drop);
    // The same, with drop, for a system that has just left the grid from formerIndex.
    void RemoveLeavingSystem(CSystem* system, int32_t formerIndex);
    // A run of consecutive systems in score order: each takes this signature
    // as AddSystem gives it, or lets go of it as RemoveSystem takes it (with
    // drop); the lists they leave lose them in one pass.
    void TakeOverRun(const std::vector<CSystem*>& run);
    void ReleaseRun(const std::vector<CSystem*>& run);
    void SortSystems();
    bool IsFirstListedObject(const CSystem* system) const;
    CSystem* GetFirstSystem() const { return m_systems.empty() ? nullptr : m_systems.front(); }
    const std::vector<CSystem*>& GetSystems() const { return m_systems; }

private:
    // The found system (end(): none) leaves the list, as RemoveSystem says.
    void RemoveListed(std::vector<CSystem*>::iterator it, CSystem* system, bool drop);
    // Takes the systems out of the list; with none left the signature destroys itself.
    void DropListed(const std::unordered_set<const CSystem*>& leaving);
    // The systems' MIDI metre follows, and their measures recompute their durations.
    void RefreshSystems() const;

    std::vector<CSystem*> m_systems;
    int32_t m_numerator = 4;
    int32_t m_denominator = 0;
    bool m_showChange = true;
};

// Inserts a time signature at the system (COpTimeSignatureIns when the
// transaction records) and answers the system's time signature.
CTimeSignatureChunk* InsertTimeSignatureUndoable(CEditTransaction* transaction, CSystem* system,
                                                 int32_t id);
// The free routines of the time-signature operations: a new signature takes
// over the run of systems that shared the old one; a deleted one hands its
// systems back to the signature in effect before.
CTimeSignatureChunk* InsertTimeSignatureAtSystem(CSystem& system, int32_t id);
void DeleteTimeSignatureAtSystem(CSystem& system);
