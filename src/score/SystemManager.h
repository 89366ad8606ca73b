#pragma once
// The staves and systems of a part, kept as a grid: every system has one
// measure per staff, every staff one measure slot per system, neighbouring
// systems share their barlines and the barlines carry the bar numbers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "score/ScoreObject.h"

class CEditTransaction;
class CEnfWriteStream;
class CMeasure;
class CPart;
class CScore;
class CStaff;
class CSystem;
class CBarlineChunk;
class CWordDictionary;
class IProgressJob;
class ISpanMeasureMap;
class CSelectionCollector;
struct CPasteContext;

class CSystemManager {
public:
    static constexpr int kMaxStaves = 100;
    static constexpr int32_t kNotListed = 2147483647;
    static constexpr std::size_t kVoiceTableSize = 4 * kMaxStaves;

    // Without a counter the manager takes ids from its part's score (or a counter of its own).
    explicit CSystemManager(int32_t* idCounter = nullptr);
    ~CSystemManager();
    CSystemManager(const CSystemManager&) = delete;
    CSystemManager& operator=(const CSystemManager&) = delete;

    CPart* GetPart() const { return m_part; }
    void SetPart(CPart* part) { m_part = part; }
    CScore* GetScore() const;
    void SetIdCounter(int32_t* counter) { m_idCounter = counter; }
    int32_t* GetIdCounter();
    int32_t NewId() { return ++*GetIdCounter(); }

    // Counts and access.
    int GetStaffCount() const { return static_cast<int>(m_staves.size()); }
    int GetSystemCount() const { return static_cast<int>(m_systems.size()); }
    int GetNonOssiaStaffCount() const;
    CStaff* GetStaff(int index) const;
    CSystem* GetSystem(int index) const;
    CStaff* GetNonOssiaStaff(int n) const;
    CSystem* GetFirstSystem() const { return GetSystem(0); }
    CSystem* GetLastSystem() const { return GetSystem(GetSystemCount() - 1); }
    int32_t GetSystemIndex(const CSystem* system) const;
    int32_t GetStaffIndex(const CStaff* staff) const;
    int32_t GetNonOssiaStaffIndex(const CStaff* staff) const;
    CStaff* FindStaffById(int32_t id) const;
    CSystem* FindSystemById(int32_t id) const;
    CMeasure* FindMeasureById(int32_t id) const;
    CBarlineChunk* FindBarlineById(int32_t id) const;
    // Keeps the barline lookup current when a system takes a barline.
    void NoteBarlineAttached(const CSystem& system, const CBarlineChunk& barline);
    int32_t GetFirstBarNumber() const;
    int32_t GetLastBarNumber() const;
    CSystem* FindSystemByBarNumber(int32_t number) const;
    int32_t GetTotalWidth() const;
    // The first staff; with visibleOnly the first from the top with a laid-out visible measure.
    CStaff* GetFirstStaff(bool visibleOnly) const;
    CMeasure* GetFirstMeasure(bool visibleOnly) const;
    bool HasPercussionStaff() const;
    bool CanAddStaff() const { return GetStaffCount() < kMaxStaves; }
    bool CanRemoveStaff() const { return GetStaffCount() >= 2; }
    const std::vector<CStaff*> StaffList() const;

    // Initialisation.
    void Init(CPart* part, int staffCount, int systemCount);
    void InitDefault(CPart* part);
    void InitWithIds(CPart* part, int32_t staffId, int32_t systemId, int32_t measureId,
                     int32_t startBarlineId, int32_t endBarlineId);
    // The reader places loaded staves and systems (the vectors grow as needed).
    void SetStaffAt(int index, std::unique_ptr<CStaff> staff);
    void SetSystemAt(int index, std::unique_ptr<CSystem> system);

    // Staves.
    CStaff* InsertStaff(int32_t id, int32_t ossiaKind, int position);
    // A staff or a system at the end, for callers that fill the cells themselves.
    CStaff* AppendStaff(int32_t id) { return InsertStaff(id, 0, GetStaffCount()); }
    CSystem* AppendSystem(int32_t id) { return InsertSystem(id, 0, GetSystemCount(), false); }
    // Takes the staff out and destroys it; its measures must be out of the systems.
    void RemoveStaff(CStaff* staff);
    void RenumberStaves();
    CStaff* InsertStaffUndoable(CEditTransaction* transaction, int32_t ossiaKind, int position);
    void CreateStaffMeasuresUndoable(int staffIndex, CEditTransaction* transaction);

    // Systems.
    CSystem* InsertSystem(int32_t systemId, int32_t barlineId, int position, bool takeEndSide);
    CSystem* InsertSystemAt(int position, int32_t width);
    CSystem* AppendSingleStaffSystem(int32_t systemId, int32_t measureId, int32_t startBarlineId,
                                     int32_t endBarlineId);
    // Takes the system out of the grid and hands it back (its caller destroys it).
    std::unique_ptr<CSystem> RemoveSystem(CSystem* system, bool keepEndBarline, RemovalList* removed);
    CSystem* InsertSystemUndoable(CEditTransaction* transaction, int position, bool takeEndSide);
    CMeasure* CreateMeasureUndoable(int systemIndex, int staffIndex, CEditTransaction* transaction);
    void SwapMeasures(CStaff* staffA, int systemIndexA, CStaff* staffB, int systemIndexB);

    // A new staff's measure in every system; with a template staff they copy
    // its formats and the first one gets its starting clef. Answers the staff.
    CStaff* CreateStaffMeasuresFromTemplateUndoable(CEditTransaction* transaction, int32_t staffId,
                                                    CStaff* templateStaff);
    // Gives the only two normal staves the brackets of a grand staff.
    void SetGrandStaffBracketsUndoable(CEditTransaction* transaction);
    // Pans the voices of the upper staff left and of the lower staff right
    // through controller events at the start of their first measures.
    void PanStaffPairUndoable(CEditTransaction* transaction, CStaff* upper, CStaff* lower);
    // Row i holds the four voice programs of staff i (first 100 staves).
    void GetVoiceInstruments(std::array<int32_t, kVoiceTableSize>& table) const;
    // A voice whose entry is 0 is deleted in every measure of its staff.
    void DeleteUncheckedVoicesUndoable(CEditTransaction* transaction,
                                       const std::array<int32_t, kVoiceTableSize>& table);
    // A staff whose template number t differs from table[t] takes table[t].
    void RemapStaffTemplates(CEditTransaction* transaction, const std::vector<int32_t>& table);

    // Keeps one staff and one empty system.
    void ClearUndoable(CEditTransaction* transaction);
    void RemoveEmptySystemsUndoable(CEditTransaction* transaction);
    void ReassignVoicesFromTop(CEditTransaction* transaction);
    // Parameter 0 (system spacing) of every system becomes the value.
    void SetSystemSpacingUndoable(CEditTransaction* transaction, int32_t value);
    // After staves were relinked: every staff's spanning symbols go to the
    // staff of their markers, and every ossia staff whose measures carry no
    // ossia marker any more is deleted (the others show exactly those measures).
    void NotifyLongChunkData(CEditTransaction* transaction);
    void RemoveUnusedOssiaStavesUndoable(CEditTransaction* transaction);
    // ---- finishing a recognised part (RecognitionFinish.cpp)
    // Staff kinds from the line counts, signature-only bars folded, endings
    // numbered, signatures, voices and spanning symbols cleaned up.
    void FinishRecognition(CEditTransaction* transaction, CWordDictionary* dictionary, IProgressJob* progress);
    // Answers the bar count minus one.
    int FoldSignatureOnlySystemsUndoable(CEditTransaction* transaction);
    // Unread endings (255) on closing barlines take 1, 2, 4, ... in order.
    void NumberAlternativeEndingsUndoable(CEditTransaction* transaction);
    void UpdateLongChunkData();
    void RelinkPedals();

    // Bars.
    // Numbers the bars from the system at `from` on; earlier numbers stand.
    void RenumberBars(int from = 0);
    void ChainTimeSignatures();
    // Drops every time signature change: the first system keeps its own (or
    // gets common time) and every later one loses its own.
    void ResetTimeSignaturesUndoable(CEditTransaction* transaction);
    void PropagateTempo();
    void ScaleWidthsBy(int percent);
    void SetParam0OfAllUndoable(CEditTransaction* transaction, int32_t value);
    // Every other system takes the source's parameter 0, and the measures of
    // the staves laid out in the source take its measures' parameters 0 to 3.
    void CopyLayoutFromUndoable(CEditTransaction* transaction, const CSystem* source);
    void ShiftPageImageIndexes(int offset);
    // Every measure renumbers its text styles through the map.
    void RemapTextStyles(CEditTransaction* transaction, const std::map<int, int>& styleMap);
    // Every selected text whose style differs takes the style.
    void SetTextStyleOfSelectedUndoable(CEditTransaction* transaction, int style);
    // Appends the source's bars, pairing staves of the same kind (from the
    // bottom up when asked) and adding those one side lacks; the source
    // keeps empty staves and no bars. False (nothing moved) when either has
    // no bar or the staves would pass the limit.
    bool AppendManager(CSystemManager& source, bool fromBottom);

    // ---- copying bars (ScorePaste.cpp)
    // Copies every bar into the target from barIndex on, then every staff's
    // spanning symbols into the staff its measures went to.
    void CopyInto(CSystemManager& target, int barIndex, CEditTransaction* transaction, ISpanMeasureMap& map,
                  CPasteContext* context) const;
    // The music after the bars first..last goes on in the clef in effect before them.
    void ContinueClefsUndoable(CEditTransaction* transaction, CSystem* first, CSystem* last);
    void ContinueClefUndoable(CEditTransaction* transaction, CMeasure* first, CMeasure* last);
    void CollectSelection(CSelectionCollector& collector) const;
    // Systems first..last (-1: the first, the last), measures of one staff index (-1: all).
    void CollectRange(CSelectionCollector& collector, int first, int last, int staffIndex) const;
    // Takes out every system whose entry in `drop` is set, in one pass; the
    // music of the others stays as it was (a detached copy's trimming).
    void RemoveSystems(const std::vector<char>& drop);

    // Walks over every system or every staff.
    void DeselectAll();
    int CountSelectedEvents() const;
    void RecomputeMeasures();
    void SyncPlaybackSwitches();
    // Spacing of every system (true), of the systems with a selected measure
    // (true when any), of every system.
    bool RespaceAll(CEditTransaction* transaction);
    bool RespaceSelected(CEditTransaction* transaction);
    void Respace(CEditTransaction* transaction);
    bool AutoBeamSelected(CEditTransaction* transaction);
    // Every tablature measure is formatted again; a tablature staff under a
    // notation staff (neither tablature nor percussion) takes its rhythm.
    void LinkTablatureStaves();
    void DeleteInvalidChunksUndoable(CEditTransaction* transaction);
    // Key signature chains, then clef chains.
    void RechainSignatures();
    // Selection, beam, stem, tuplet and position edits of every staff (SelectionPasses.cpp).
    // Unbeams the selected stems of a staff, or when they were not one beam
    // beams them per voice and direction.
    void BeamSelectedNotesUndoable(CEditTransaction* transaction);
    bool FlipStemsUndoable(CEditTransaction* transaction);
    void SplitChordsUndoable(CEditTransaction* transaction);
    void SplitSelectedEvents(CEditTransaction* transaction);
    void MergeSelectedEvents(CEditTransaction* transaction);
    // One selected column: its voices split; more: merged.
    void AlignSelectionVerticallyUndoable(CEditTransaction* transaction);
    void SeparateSelectedVoicesUndoable(CEditTransaction* transaction);
    void ToggleStemFlagOfSelectedUndoable(CEditTransaction* transaction);
    void SetArticulationOfSelectedUndoable(CEditTransaction* transaction, int articulation, bool above);
    void ClearPermanentVoicesUndoable(CEditTransaction* transaction);
    void ChangeTupletRatioUndoable(CEditTransaction* transaction, int actual, int normal, const std::string& label);
    void CreateTupletsByPatternUndoable(CEditTransaction* transaction, const std::string& pattern, int actual,
                                        int normal, const std::string& label);
    void ChangeDurationParamUndoable(CEditTransaction* transaction, int parameter, int32_t value, bool stems,
                                     bool rests);
    // Every staff's chunks of the tag take the lowest position among them;
    // false when no staff has one.
    bool AlignPositionsUndoable(CEditTransaction* transaction, Tag tag, bool selectedOnly);
    // Each spanning symbol of an ossia staff above another ossia staff is told the lower one.
    void LinkOssiaSpanData();
    void RelayoutEvents();

    // Marks, objects and records.
    void SetMarked(bool value);
    bool UpdateMarked();
    void CollectObjects(ScoreObjectList& list);
    void WriteStaffIds(CEnfWriteStream& stream) const;
    // Every system's id, or with `bars` those systems' only.
    void WriteSystemIds(CEnfWriteStream& stream, const std::vector<int>* bars = nullptr) const;
    void WriteStaves(CEnfWriteStream& stream, bool markedOnly);
    void WriteSystems(CEnfWriteStream& stream, bool markedOnly);
    // The staves and systems of CPart::WriteWindow.
    void WriteWindow(CEnfWriteStream& stream, const std::vector<int>& bars);

    void RecomputeClefs();

private:
    // Puts a system into the vector at a position (clamped: appends).
    CSystem* PlaceSystem(int position, std::unique_ptr<CSystem> system);
    // Stored indexes of the systems from a position on.
    void RenumberSystemsFrom(int position);
    // COpMeasureCreate when the transaction records, else the measure at once.
    void CreateMeasureWithId(CEditTransaction* transaction, CSystem& system, CStaff& staff, int32_t id);

    CPart* m_part = nullptr;
    std::vector<std::unique_ptr<CSystem>> m_systems;
    std::vector<std::unique_ptr<CStaff>> m_staves;
    int32_t* m_idCounter;
    int32_t m_ownCounter = 0;
    // Systems by their id, and system ids by the ids of their barlines. While
    // fresh and no id has changed, the first table holds every system of the
    // list and nothing else; the barline table is a hint, checked on use.
    mutable std::unordered_map<int32_t, CSystem*> m_systemSlots;
    mutable std::unordered_map<int32_t, int32_t> m_barlineSlots;
    mutable uint64_t m_systemSlotsIdChanges = 0;
    mutable bool m_systemSlotsFresh = false;
    bool SystemSlotsFresh() const;
    void RebuildSystemSlots() const;
};
