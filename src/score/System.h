#pragma once
// One bar of a part taken across all its staves: one measure per staff,
// the barlines it shares with its neighbours, its time signature, width
// and layout parameters.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "score/ScoreObject.h"

class CBarlineChunk;
class CEditTransaction;
class CEnfReadStream;
class CEnfWriteStream;
class IPropertiesOwner;
class CMeasure;
class CMidiSystem;
class CPart;
class CScore;
class CStaff;
class CSystemManager;
class CTimeSignatureChunk;
class ISpanMeasureMap;
class CSelectionCollector;
struct CPasteContext;

class CSystem : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("syst");
    static constexpr int32_t kDefaultWidth = 10668;
    static constexpr int32_t kDefaultTempo = 120;
    static constexpr int kParamCount = 6;
    static constexpr int kLockParam = 5;
    static constexpr int32_t kNotListed = 2147483647;

    CSystem(int32_t id, int slotCount, CSystemManager* manager, int systemIndex);
    ~CSystem() override;

    // Initialisers the manager uses: set manager, index and width, and give
    // every staff a new measure (InitSingleMeasure: the first staff only).
    void InitMeasures(CSystemManager* manager, const std::vector<CStaff*>& staves, int systemIndex,
                      int32_t width, int32_t* idCounter);
    void InitSingleMeasure(CSystemManager* manager, const std::vector<CStaff*>& staves,
                           int32_t measureId, int32_t width);

    CSystemManager* GetSystemManager() const { return m_manager; }
    void SetSystemManager(CSystemManager* manager) { m_manager = manager; }
    int GetSystemIndex() const { return m_systemIndex; }
    void SetSystemIndex(int index) { m_systemIndex = index; }

    // Navigation.
    int32_t GetIndex() const;
    CSystem* GetNext() const;
    CSystem* GetPrevious() const;
    bool IsFirstSystem() const;
    CPart* GetPart() const;
    CScore* GetScore() const;
    CMidiSystem* GetMidiSystem() const;
    int32_t GetBarNumber() const;

    // Measure slots.
    int GetMeasureCount() const { return static_cast<int>(m_measures.size()); }
    // Slot n, or null outside the slots.
    CMeasure* GetMeasure(int slot) const;
    int GetMeasureIndex(const CMeasure* measure) const;
    CMeasure* FindMeasureById(int32_t id) const;
    CStaff* GetMeasureStaff(int slot) const;
    // Puts a measure into a slot (the system owns it from then on); a measure
    // already in the slot is destroyed.
    void PutMeasure(int slot, std::unique_ptr<CMeasure> measure);
    void SetMeasure(int slot, std::unique_ptr<CMeasure> measure);
    // Empties the slot and gives the measure back to the caller.
    std::unique_ptr<CMeasure> TakeMeasure(int slot);
    // One null slot per staff; every measure goes to the slot of its staff.
    // Measures whose staff left the list are handed back.
    std::vector<std::unique_ptr<CMeasure>> ReorderMeasures(const std::vector<CStaff*>& staves);
    // The n-th measure counting only those of normal (not ossia) staves.
    CMeasure* GetNonOssiaMeasure(int n) const;
    bool HasShownMeasureFrom(int slot) const;
    bool HasNoShownMeasure() const { return !HasShownMeasureFrom(0); }
    int CountShownMeasures() const;
    CMeasure* GetFirstShownMeasure() const;
    CMeasure* GetLastShownMeasure() const;
    bool HasSelectedMeasure() const;
    void ShowAllMeasuresUndoable(CEditTransaction* transaction);
    void ReassignVoices(CEditTransaction* transaction, bool graceOnly);
    CMeasure* GetMeasureAbove(const CMeasure* measure) const;
    CMeasure* GetMeasureBelow(const CMeasure* measure) const;
    void CollectMeasures(std::vector<CMeasure*>& measures) const;

    // Barlines (shared with the neighbours).
    CBarlineChunk* GetStartBarline() const { return m_startBarline; }
    CBarlineChunk* GetEndBarline() const { return m_endBarline; }
    // The barline becomes the start (or end) barline; the old one lets go of
    // this system and is destroyed when it is left with no system.
    void SetBarline(bool atStart, CBarlineChunk* barline, RemovalList* removed);
    void ClearBarline(bool atStart, RemovalList* removed);
    // Clears a side without telling the barline (the barline is letting go).
    void ForgetBarline(bool atStart) { (atStart ? m_startBarline : m_endBarline) = nullptr; }
    bool IsJoinedToPrevious() const;
    bool StartsNewLine() const;
    int32_t GetChainedWidth() const;

    // Time signature (not owned unless this is the first system of its list).
    CTimeSignatureChunk* GetTimeSignature() const { return m_timeSignature; }
    void SetTimeSignature(CTimeSignatureChunk* timeSignature);
    // Clears the pointer without telling the signature (the signature is letting go).
    void ForgetTimeSignature() { m_timeSignature = nullptr; }
    bool OwnsTimeSignature() const;
    // Gives the system a time signature of its own with these values (kept
    // unchanged when its signature already has them); answers the signature.
    CTimeSignatureChunk* SetTimeSignatureUndoable(CEditTransaction* transaction, int32_t numerator,
                                                  int32_t denominator);
    void ReapplyTimeSignatureUndoable(CEditTransaction* transaction);
    int32_t GetTimeSignatureExtra(int32_t amount) const { return OwnsTimeSignature() ? 2 * amount : 0; }

    // Parameters 0 to 5 (5: lock to time signature).
    int32_t GetParam(int number) const;
    void SetParam(int number, int32_t value);
    void SetParamUndoable(CEditTransaction* transaction, int number, int32_t value);
    bool GetLockToTimeSignature() const { return m_lockToTimeSignature; }
    bool GetPlaybackSwitch() const;
    void SyncPlaybackSwitch();

    int32_t GetWidth() const { return m_width; }
    int32_t GetEffectiveWidth() const { return m_effectiveWidth; }
    void SetWidth(int32_t width);
    void ScaleWidth(double factor);
    void ResizeUndoable(CEditTransaction* transaction, int32_t width);
    void ScaleUndoable(CEditTransaction* transaction, int percent);
    int32_t GetContentLeft() const { return m_contentLeft; }
    void SetContentLeft(int32_t value) { m_contentLeft = value; }
    int32_t GetRightReserve() const { return m_rightReserve; }
    void SetRightReserve(int32_t value) { m_rightReserve = value; }
    int32_t GetLongestMeasure() const { return m_longestMeasure; }

    int32_t GetMultiRest() const { return m_multiRest; }
    void SetMultiRest(int32_t count);
    void SetMultiRestUndoable(CEditTransaction* transaction, int32_t count);
    int32_t GetTempo() const { return m_tempo; }
    void SetTempo(int32_t tempo) { m_tempo = tempo; }

    // Score-object hooks.
    void SetMarked(bool value) override;
    bool UpdateMarked() override;
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    void CollectObjects(ScoreObjectList& list) override;
    // The system record, then its measures, then its own time signature.
    void Write(CEnfWriteStream& stream, bool markedOnly) const;
    // The record alone, without measures and time signature.
    void WriteRecord(CEnfWriteStream& stream) const;
    // The record naming another start barline (a window of the bars).
    void WriteRecord(CEnfWriteStream& stream, const CBarlineChunk* startBarline) const;
    // The measures, then the own time signature; with markedSpansOnly the
    // markers of unmarked spans stay out.
    void WriteContents(CEnfWriteStream& stream, bool markedOnly, bool markedSpansOnly) const;

    // Pending ids of reading (lists: 0 measures, 1 part, 2 barlines, 3 time signature).
    void PreparePendingLists();
    void SetPendingPartId(int32_t id);
    void AppendPendingMeasureId(int32_t id);
    void SetPendingStartBarlineId(int32_t id);
    void SetPendingEndBarlineId(int32_t id);
    void SetPendingTimeSignatureId(int32_t id);
    bool HasPendingTimeSignature() const;

    // System editing (each through the transaction).
    CSystem* SplitUndoable(int32_t position, CEditTransaction* transaction);
    void AppendMeasuresUndoable(CSystem* other, CEditTransaction* transaction, bool flag);
    void DeleteUndoable(CEditTransaction* transaction);
    void PrepareDeleteUndoable(CEditTransaction* transaction);
    void HandOverSignaturesUndoable(CEditTransaction* transaction, CSystem* other);
    // Takes the system out of its manager and destroys it.
    void Remove(bool keepEndBarline, RemovalList* removed);
    bool RemoveIfEmpty(RemovalList* removed, bool edgesOnly);
    void CopyParamsFromUndoable(CSystem* target, CEditTransaction* transaction, bool withVisibility,
                                bool keepLines);
    void SwapMeasuresUndoable(CEditTransaction* transaction, CStaff* staffA, CSystem* systemA,
                              CStaff* staffB, CSystem* systemB);
    // The same for the ossia staves above and below the two staves, made where missing.
    void SwapOssiaMeasuresUndoable(CEditTransaction* transaction, CStaff* staffA, CSystem* systemA,
                                   CStaff* staffB, CSystem* systemB);
    // Moves the shown measures of normal staves to the target indexes (among
    // normal staves), keeping their order. Nothing happens when the count of
    // shown measures is not the expected one or the targets do not increase.
    // With mode 8 the following systems do the same while they fit.
    void ReorderStavesUndoable(const std::vector<int>& targets, int expectedCount,
                               CEditTransaction* transaction, int mode);
    // The shown staves of this bar go below those of the other, and this bar goes.
    bool StackIntoUndoable(CSystem* other, CEditTransaction* transaction);
    // 1 when a staff was inserted for it, else 0; the staff is null when none was found.
    int FindOrAddFreeStaff(CEditTransaction* transaction, CStaff*& staff);
    void UnifyKeySignaturesUndoable(CEditTransaction* transaction);
    void CarryClefsForward(int32_t* idCounter);

    bool IsEmpty() const;
    int CountVerticalEvents() const;
    bool HasRepeatLastMeasure() const;
    // Whether one of the first `count` slots holds a measure flagged as wrong.
    bool HasFlaggedMeasure(int count) const;
    // Tag counts of the shown measures' chunks, and `tmsg` when the system owns its signature.
    void CountChunkTags(std::map<Tag, int>& counts) const;
    // Bit i stays set, or becomes set when slot i's measure is shown; otherwise cleared.
    void CollectShownStaves(std::vector<bool>& shown) const;
    // Every empty slot gets a new measure of its staff (no undo).
    void CreateMissingMeasures();
    IPropertiesOwner* GetDocProperties() const;

    // Per-measure forwarding.
    void DeselectAll();
    void ClearMeasureSelection();
    // Also the end barline and its jumps, the start barline of the first
    // system and the time signature.
    void ClearHighlights();
    int CountSelectedEvents() const;
    void DeleteInvalidChunksUndoable(CEditTransaction* transaction);
    // Every measure deletes its selected content (all of it when selected as a whole).
    void DeleteSelectionUndoable(CEditTransaction* transaction);
    // Adds the offset to every measure's page index, except where it is -1.
    void ShiftPageImageIndexes(int offset);

    // ---- copying bars (ScorePaste.cpp)
    // The measure of this bar that takes the source staff's measure: the
    // (n + 1)-th staff of the mapped instrument, n its use count; a staff is
    // appended to the part when the bar has no such staff left.
    CMeasure* FindOrCreateTargetMeasure(const CStaff& source, CEditTransaction* transaction,
                                        CPasteContext& context);
    // Copies this bar into the target part at barIndex (which advances by
    // one) and answers the target bar.
    CSystem* CopyInto(CSystemManager& target, int& barIndex, CEditTransaction* transaction,
                      ISpanMeasureMap& map, CPasteContext* context) const;
    void CollectSelection(CSelectionCollector& collector) const;
    // The measures of the staff with that index (-1: every staff).
    void CollectAll(CSelectionCollector& collector, int staffIndex) const;
    // A whole rest in the first voice of every measure.
    void InsertMeasureRests(CEditTransaction* transaction);
    // Measures that own their key signature record its values again.
    void ReapplyKeySignaturesUndoable(CEditTransaction* transaction);
    // StackIntoUndoable with the roles exchanged: the other bar goes.
    bool TakeStavesFromUndoable(CSystem* other, CEditTransaction* transaction);

    void RecomputeMeasures();
    void UpdateLongestMeasure();
    // The measures recompute their durations, then the spacing engine spaces the bar.
    void Respace(CEditTransaction* transaction);
    // Every measure of a normal staff beams its voices by beats.
    void AutoBeam(CEditTransaction* transaction);
    // After recognition: every measure merges columns that lie too close together.
    void MergeNearbyChords(CEditTransaction* transaction);
    // Only the selected measures; true when any was.
    bool AutoBeamSelected(CEditTransaction* transaction);
    void FlagAllMeasures();
    bool IsEmptyToEnd() const;
    bool IsEmptyToStart() const;

private:
    // One system's step of ReorderStavesUndoable; false when it does not fit.
    bool ReorderOwnStavesUndoable(const std::vector<int>& targets, int expectedCount,
                                  CEditTransaction* transaction);
    std::vector<int32_t>& PendingList(std::size_t list);

    int32_t m_multiRest = 0;
    int m_systemIndex;
    int32_t m_tempo = kDefaultTempo;
    CSystemManager* m_manager;
    std::vector<std::unique_ptr<CMeasure>> m_measures;
    int32_t m_width = kDefaultWidth;
    int32_t m_effectiveWidth = kDefaultWidth;
    int32_t m_contentLeft = 0;
    int32_t m_rightReserve = 0;
    int32_t m_param0 = 0;
    int32_t m_param4 = 0;
    bool m_lockToTimeSignature = true;
    int32_t m_longestMeasure = 0;
    int32_t m_param1 = 0;
    int32_t m_param2 = 0;
    int32_t m_param3 = 0;
    CBarlineChunk* m_startBarline = nullptr;
    CBarlineChunk* m_endBarline = nullptr;
    CTimeSignatureChunk* m_timeSignature = nullptr;
};
