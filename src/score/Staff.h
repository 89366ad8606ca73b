#pragma once
// One staff of a part across the whole part: a measure slot per system (the
// systems own the measures), its names and template, four voice instruments
// for playback, bracketing flags, ossia kind and drum maps.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "score/ScoreObject.h"
#include "score/stream/DrumMaps.h"

class CEditTransaction;
class CEnfReadStream;
class CEnfWriteStream;
class CInstrumentTable;
class CDurationChunk;
class CLongChunkData;
class CMeasure;
class CMeasureChunk;
class CMetaEvChunk;
class CMidiInstrument;
class CMidiInstrumentList;
class CMidiTrack;
class CClefChunk;
class IProgressJob;
class CPart;
class CScore;
class CScoreDocModel;
class CSystem;
class CSystemManager;
struct InstrumentTableEntry;
class CVerticalEventChunk;
class ISpanMeasureMap;
class CSelectionCollector;
struct CPasteContext;
class CWordDictionary;

class CStaff : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("staf");
    static constexpr int kVoiceCount = 4;
    static constexpr int32_t kDefaultBracketing = 7;
    static constexpr int32_t kNotListed = 2147483647;
    enum OssiaKind { kNormalStaff = 0, kOssiaAbove = 1, kOssiaBelow = 2 };

    explicit CStaff(int32_t id);
    // The form of the earlier stub: attached to a manager with no slots.
    CStaff(int32_t id, CSystemManager* manager);
    ~CStaff() override;

    // Binds a new staff to its manager with systemCount null slots and four voice instruments.
    void Attach(CSystemManager* manager, int index, int systemCount);

    CSystemManager* GetSystemManager() const { return m_manager; }
    void SetSystemManager(CSystemManager* manager) { m_manager = manager; }
    CPart* GetPart() const;
    CScore* GetScore() const;
    int32_t GetIndex() const;
    int GetIndexAmongNonOssia() const;
    int GetStaffIndex() const { return m_staffIndex; }
    void SetStaffIndex(int index) { m_staffIndex = index; }
    CStaff* GetNextStaff() const;
    CStaff* GetPreviousStaff() const;
    CMidiTrack* GetMidiTrack() const;
    int32_t* GetIdCounter() const;
    // The score's instrument table; null while the staff is in no score.
    const CInstrumentTable* GetInstrumentTable() const;
    bool IsPercussionStaff() const;
    bool IsTablatureStaff() const;

    // Measure slots (not owned).
    int GetMeasureCount() const { return static_cast<int>(m_measures.size()); }
    CMeasure* GetMeasure(int slot) const;
    std::vector<CMeasure*>& Measures() { return m_measures; }
    const std::vector<CMeasure*>& Measures() const { return m_measures; }
    void SetMeasure(int slot, CMeasure* measure);
    void InsertMeasureSlot(int slot, CMeasure* measure);
    // Empties the slot and answers its measure; unless keepSlot, every empty slot is removed.
    CMeasure* RemoveMeasureSlot(int slot, bool keepSlot);
    int FindMeasureIndex(const CMeasure* measure) const;
    CMeasure* GetNextMeasure(const CMeasure* measure) const;
    CMeasure* FindMeasureById(int32_t id) const;
    // Walks across measures in staff order; null past the first or last measure.
    CMeasureChunk* GetNextChunk(const CMeasureChunk* chunk, Tag tag) const;
    CDurationChunk* GetNextDurationChunk(const CDurationChunk* chunk) const;
    CDurationChunk* GetNextVoiceChunk(const CDurationChunk* chunk, int voice) const;
    CDurationChunk* GetPreviousVoiceChunk(const CDurationChunk* chunk, int voice) const;
    CVerticalEventChunk* GetNextVerticalEvent(const CVerticalEventChunk* event) const;
    CVerticalEventChunk* GetPreviousVerticalEvent(const CVerticalEventChunk* event) const;
    // The same, passing over grace columns.
    CVerticalEventChunk* GetNextOrdinaryEvent(const CVerticalEventChunk* event) const;
    CVerticalEventChunk* GetPreviousOrdinaryEvent(const CVerticalEventChunk* event) const;
    // Without undo: slots sized to the systems, every empty slot given a new measure.
    void CreateMissingMeasureObjects();

    // Names.
    int32_t GetOssiaKind() const { return m_ossiaKind; }
    void SetOssiaKind(int32_t kind) { m_ossiaKind = kind; }
    bool IsOssia() const { return m_ossiaKind != kNormalStaff; }
    int32_t GetTemplateNumber() const { return m_templateNumber; }
    // Takes only numbers of the score's table (any number from 0 while the
    // staff is in no score).
    void SetInstrumentIndex(int32_t number);
    std::string GetName() const;
    std::string GetAbbreviation() const;
    const std::string& GetOwnName() const { return m_name; }
    const std::string& GetOwnAbbreviation() const { return m_abbreviation; }
    void SetName(std::string name) { m_name = std::move(name); }
    void SetAbbreviation(std::string abbreviation) { m_abbreviation = std::move(abbreviation); }
    // Texts equal to the template's are stored empty; the track name follows.
    void SetNameAndAbbreviationUndoable(CEditTransaction* transaction, const std::string& name,
                                        const std::string& abbreviation);
    void ApplyTemplateUndoable(CEditTransaction* transaction, int32_t number);
    // The template's texts, program and transposition; empty or 0 without a
    // table or when the number is no entry of it.
    std::string GetTemplateName() const;
    std::string GetTemplateShortName() const;
    int GetTemplateProgram() const;
    // The template's entry in the score's table, or null.
    const InstrumentTableEntry* FindTemplateEntry() const;
    int32_t GetTemplateTransposition() const;
    // The first track-name meta event in the staff's measures, or null.
    CMetaEvChunk* FindTrackNameEvent() const;
    // Brings the track-name event in line with GetName: an ossia staff loses
    // it, another staff's is renamed or, missing, created in the first measure.
    void SyncTrackName(CEditTransaction* transaction);

    // Bracketing and drum maps.
    int32_t GetBracketing() const { return m_bracketing; }
    void SetBracketing(int32_t flags) { m_bracketing = flags; }
    void SetBracketingUndoable(CEditTransaction* transaction, int32_t flags);
    const CDrumMapSet& GetDrumMaps() const { return m_drumMaps; }
    void SetDrumMaps(const CDrumMapSet& maps) { m_drumMaps = maps; }
    void ChangeDrumSetUndoable(CEditTransaction* transaction, const CDrumMapSet& maps);

    // Voice instruments.
    CMidiInstrument* GetVoiceRecord(int voice, CScoreDocModel* document = nullptr);
    // The stored record of a voice, never created.
    CMidiInstrument* PeekVoiceRecord(int voice) const;
    void SetVoiceRecord(CMidiInstrument* instrument, int voice);
    // Called by an instrument that is destroyed while it is the voice's record.
    void ForgetVoiceRecord(int voice);
    int GetVoiceInstrument(int voice) const;
    bool VoiceFollowsTemplate(int voice) const;
    void SetVoiceProgram(int voice, int program);
    void SetVoiceInstrumentUndoable(CEditTransaction* transaction, int voice, int program);
    // The voice's own transposition; nothing for a voice without a record.
    void SetVoiceTranspositionUndoable(CEditTransaction* transaction, int voice, int32_t transposition);
    // Hands the voice instruments this staff owns to the list.
    void RegisterVoiceInstruments(CMidiInstrumentList* list);

    // Ossia staves.
    int CountOssiaAbove() const { return CountOssiaRun(true); }
    int CountOssiaBelow() const { return CountOssiaRun(false); }
    CStaff* GetOssiaAbove(int n) const;
    CStaff* GetOssiaBelow(int n) const;
    // Ossia staff n of the run; n equal to the run's length inserts one, with
    // measures in every system spaced like the model staff's first measure.
    CStaff* GetOrCreateOssiaAbove(CEditTransaction* transaction, int n, CStaff* model);
    CStaff* GetOrCreateOssiaBelow(CEditTransaction* transaction, int n, CStaff* model);
    CMeasure* GetFirstVisibleMeasure() const;
    // A new measure (through the transaction) in every system that has none for this staff.
    void CreateMissingMeasures(CEditTransaction* transaction);
    // This staff's measure in one system, through the transaction.
    CMeasure* CreateMeasureInSystem(int systemIndex, CEditTransaction* transaction);
    // Takes over the other staff's measure slots at the end; the other keeps none.
    void AppendStaff(CStaff& other);
    // Every measure empties into the list and is detached, the staff joins the
    // list and its manager drops (destroys) it.
    void DisposeContents(RemovalList* removed);
    // The same, only when every measure is empty; true when the staff went.
    bool DisposeIfEmpty(RemovalList* removed);

    void DeleteUndoable(CEditTransaction* transaction);

    // Score-object hooks.
    void SetMarked(bool value) override;
    bool UpdateMarked() override;
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    void FixUpAfterLoad() override;
    void CollectObjects(ScoreObjectList& list) override;
    void Write(CEnfWriteStream& stream, bool markedOnly);
    // The record listing the measures of the bars given (ascending), then the marked spans.
    void WriteWindow(CEnfWriteStream& stream, const std::vector<int>& bars);
    // Pending ids for the reader of older versions.
    void SetPendingPartId(int32_t id);
    void AppendPendingMeasureId(int32_t id);
    void AddPendingLongChunkDataId(int32_t id);

    bool IsClefChainingOn() const { return m_clefChaining; }
    void SuspendClefChaining() { m_clefChaining = false; }
    void ResumeClefChaining();
    void RecomputeClefs();
    // The same for a change in one measure (a clef in, out or of another kind
    // or tuning, given as changedClef): from that measure on to the first
    // whose ending clef stays and is not the changed one. The measures
    // before and after must hold their clefs already.
    void RecomputeClefsFrom(const CMeasure* changed, const CClefChunk* changedClef = nullptr);
    // Clears every measure's dynamics links, then hands the running dynamics
    // mark from measure to measure.
    void RecomputeDynamics();
    // Every measure's pedal marks renew their visitors.
    void RelinkPedals();
    // Whether the other staff belongs to this staff's grand-staff group.
    bool IsConnectedTo(const CStaff* other) const;
    // Links the key signatures that measures own, in system order, and hands
    // the running one to the measures between them.
    void ChainKeySignatures();
    // The same for a key signature in, out or changed at that measure: up to
    // the next measure that owns a key signature.
    void ChainKeySignaturesFrom(const CMeasure* changed);

    // ---- staff-wide edits (StaffEdits.cpp): each forwards to every present measure in slot order
    void SetSpacingUndoable(CEditTransaction* transaction, int32_t above, int32_t below, int32_t lineSpacing);
    void SetParam0(int32_t value);
    void SetParam1(int32_t value);
    void SetParam2(int32_t value);
    // Slots first to last; last is clamped to the last slot.
    void SetParam2Undoable(CEditTransaction* transaction, int32_t value, int first, int last);
    void SetParams456Undoable(CEditTransaction* transaction, int first, int last, int32_t lineCount,
                              int32_t lineBase, int32_t hiddenLines);
    // The hidden measures among slots first to last are shown (with a whole rest when addRest).
    void ShowMeasuresUndoable(CEditTransaction* transaction, int first, int last, bool addRest);
    void ShowAllMeasuresUndoable(CEditTransaction* transaction);
    void HideAllMeasuresUndoable(CEditTransaction* transaction);
    // The hidden measures before the first visible one take its spacing.
    void CopySpacingToLeadingHiddenUndoable(CEditTransaction* transaction);
    void RecomputeDurations();
    void UpdateContexts();
    bool HasVoice(int voice) const;
    bool AllMeasuresEmpty() const;
    bool HasVisibleMeasure() const;
    bool HasLaidOutMeasure() const;
    // From the first to the last given measure (the ends of the staff when
    // null); nothing when a given measure is not on this staff.
    void DeleteVoiceUndoable(CEditTransaction* transaction, CMeasure* first, CMeasure* last, int voice);
    bool DeleteTempoMarksUndoable(CEditTransaction* transaction);
    // Spanning markers before the first and after the last column of the staff.
    void FixOuterMarkersUndoable(CEditTransaction* transaction);
    // Velocity, tempo and controller edits; the smoothing pulls each measure
    // toward its own middle value, nothing unless 0 < factor < 1.
    bool SmoothVelocitiesUndoable(CEditTransaction* transaction, double factor);
    bool ResetVelocitiesUndoable(CEditTransaction* transaction);
    bool SmoothTempoMarksUndoable(CEditTransaction* transaction, double factor);
    void SetDynamicsVelocityUndoable(CEditTransaction* transaction, int velocity, int kind);
    void SetTempoSymbolValueUndoable(CEditTransaction* transaction, int32_t value, int kind);
    void SetArpeggioValueUndoable(CEditTransaction* transaction, int value);
    // A pan controller event for every voice at the start of the first measure.
    void SetPanUndoable(CEditTransaction* transaction, int pan);
    // Spanning symbols of the staff: hairpins take kinds 1 and 2 only.
    void ChangeHairpinVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind);
    void ChangeCrescendoVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind);
    void ChangeSlurExtendUndoable(CEditTransaction* transaction, int value, bool enabled);
    void ChangeTrillValueUndoable(CEditTransaction* transaction, int32_t value);
    void ChangeAccelerandoUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind);
    // Clefs and key signatures of the whole staff.
    void RemoveRedundantClefsUndoable(CEditTransaction* transaction);
    void DeleteAllClefsUndoable(CEditTransaction* transaction);
    void DeleteAllKeySignaturesUndoable(CEditTransaction* transaction);
    // One key signature (one clef) at the first measure, of the first visible measure's values.
    void ResetKeySignatureUndoable(CEditTransaction* transaction);
    // With `lineStarts` (the bars that open a page line) only the clefs opening a
    // line give way to the clef in force; the others stay as changes.
    void ResetClefUndoable(CEditTransaction* transaction, const std::vector<const CSystem*>* lineStarts = nullptr);
    void RemoveDuplicateKeySignaturesUndoable(CEditTransaction* transaction);
    // A hidden first measure takes the opening clef and key of the measures up to the first visible one.
    void HoistStartSignaturesUndoable(CEditTransaction* transaction);
    // Notation conversions ("Insert clef"). Tablature needs at least two strings;
    // tunings, when given, hold one MIDI key a string; false when nothing was done.
    void ConvertToNormalUndoable(CEditTransaction* transaction, IProgressJob* progress);
    void ConvertToPercussionUndoable(CEditTransaction* transaction, IProgressJob* progress);
    bool ConvertToTablatureUndoable(CEditTransaction* transaction, int strings, const int* tunings, bool force,
                                    IProgressJob* progress);
    // An ossia staff shows the measures that hold an ossia piece and empties
    // and hides the others; it answers whether some measure holds one. True
    // for a normal staff.
    bool UpdateOssiaVisibilityUndoable(CEditTransaction* transaction);
    // A normal staff clears the ossia staves next to it first; then the
    // spanning symbols go and every measure is emptied and hidden.
    void ClearWithOssiaUndoable(CEditTransaction* transaction);

    // ---- the selection, beams, stems, tuplets and lyrics (SelectionPasses.cpp,
    // StaffBeamEdits.cpp); one pass over the staff's columns each
    void SeparateSelectedVoices(CEditTransaction* transaction);
    void ToggleStemFlagOfSelected(CEditTransaction* transaction);
    void ResetArticulationsOfSelected(CEditTransaction* transaction);
    void SetArticulationOfSelected(CEditTransaction* transaction, int articulation, bool above);
    // Then the first measure reassigns the voices of the staff.
    void SplitSelectedEvents(CEditTransaction* transaction);
    void MergeSelectedEvents(CEditTransaction* transaction);
    // 0x7FFFFFFF when no measure has a chunk of the tag.
    int32_t GetLowestPosition(Tag tag, bool selectedOnly) const;
    void SetPositionsUndoable(CEditTransaction* transaction, Tag tag, bool selectedOnly, int32_t position);
    void ChangeDurationParamUndoable(CEditTransaction* transaction, int parameter, int32_t value, bool stems,
                                     bool rests);
    // One beam over the selected stems shorter than a quarter of voice 1 to 4
    // pointing up (direction 0) or down (1); false when fewer than two qualify.
    bool BeamVoiceUndoable(CEditTransaction* transaction, int voice, int direction);
    // True when a stem or a beam was flipped; then the voices are reassigned.
    bool FlipStemsUndoable(CEditTransaction* transaction);
    void SplitChordsUndoable(CEditTransaction* transaction);
    void ClearPermanentVoicesUndoable(CEditTransaction* transaction);
    // True when every selected stem was beamed and all in one beam.
    bool UnbeamSelectedUndoable(CEditTransaction* transaction);
    // Stems alone in their beam leave it.
    void UnbeamSingletonsUndoable(CEditTransaction* transaction);
    // A tuplet actual:normal over each beam (with rests around it) whose
    // rhythm reads as the pattern (GetRhythmPattern's letters).
    void CreateTupletsByPatternUndoable(CEditTransaction* transaction, const std::string& pattern, int actual,
                                       int normal, const std::string& label);
    void ChangeTupletRatioUndoable(CEditTransaction* transaction, int actual, int normal, const std::string& label);
    // The tuplets of the ratio met from start on, while their measures follow each other.
    void SetTupletsHiddenUndoable(CEditTransaction* transaction, int actual, int normal, CMeasureChunk* start,
                                  bool hidden);
    void RefreshTrillsAndTuplets();
    // Every data object rebuilds; one left without members is deleted.
    void RebuildLongChunkData(CEditTransaction* transaction);
    // The lyric lines of the staff re-hyphenated by the dictionary (when
    // given) and written back syllable by syllable.
    void RehyphenateLyricsUndoable(CEditTransaction* transaction, CWordDictionary* hyphenator,
                                   IProgressJob* progress);
    void RefreshStemLinks(CEditTransaction* transaction);
    void RefreshVoiceChunks();
    void RelayoutEvents();

    // ---- spanning symbols: the data objects of the symbols on this staff, owned, in file order
    // Takes ownership; an object of another staff (or none) goes through its SetStaff.
    bool AddLongChunkData(CLongChunkData* data);
    CLongChunkData* FindLongChunkData(int32_t id) const;
    // The object's place in the list; -1 when not listed.
    int GetLongChunkDataIndex(const CLongChunkData* data) const;
    // Puts a listed object at that place (the end when out of range), so
    // that undoing a deletion keeps the file order.
    void MoveLongChunkData(CLongChunkData* data, int index);
    // Takes the object out of the list and hands it over; null when not listed.
    std::unique_ptr<CLongChunkData> RemoveLongChunkData(CLongChunkData* data);
    const std::vector<std::unique_ptr<CLongChunkData>>& GetLongChunkData() const
    {
        return m_longChunkData;
    }
    // The data objects of the tag, listed before any of them changes.
    std::vector<CLongChunkData*> GetLongChunkDataOfTag(Tag tag) const;
    // Every data object rebuilds its pieces (and lays them out).
    void UpdateLongChunkData();
    // Every data object lays its pieces out again.
    void RefreshLongChunkData();
    void UnhighlightLongChunkData();
    void DeleteLongChunkDataUndoable(CEditTransaction* transaction);
    // Every data object moves to the staff of its markers (or goes when they
    // lie on different staves), after measures changed staves.
    void NotifyLongChunkData(CEditTransaction* transaction);
    // Destroys the spanning symbols; a part going away does this for every
    // staff first, while the measures their pieces stand in are whole.
    void DestroyLongChunkData();

    // ---- paste (ScorePaste.cpp)
    // Copies this staff into the target from bar startSystem of its part:
    // measures (unless barsCopied), spanning symbols, voice instruments,
    // template, bracketing and names (unless barsCopied).
    void PasteInto(CStaff* target, CEditTransaction* transaction, ISpanMeasureMap& map,
                   const CPasteContext* context, int startSystem, int32_t xOffset, bool barsCopied) const;
    // Only the spanning symbols.
    void PasteSpansInto(CStaff& target, CEditTransaction* transaction, ISpanMeasureMap& map,
                        int32_t xOffset) const;

private:
    // The nearest measure in a slot before this one, or null.
    const CMeasure* PresentMeasureBefore(int slot) const;
    // The staff record; with `bars`, listing only those bars' measures.
    void WriteRecord(CEnfWriteStream& stream, bool markedOnly, const std::vector<int>* bars);
    // A clef of the kind at the start of the first measure.
    CClefChunk* InsertOpeningClefUndoable(CEditTransaction* transaction, int kind);
    // Every measure rebuilds its columns for the staff's kind, one progress step each.
    void ConvertMeasureStemsUndoable(CEditTransaction* transaction, IProgressJob* progress);
    // The length of the run of ossia staves directly above or below; -1 for an ossia staff.
    int CountOssiaRun(bool above) const;
    CStaff* GetOrCreateOssia(CEditTransaction* transaction, int n, CStaff* model, bool above);
    CMidiInstrumentList* FindInstrumentList(CScoreDocModel* document) const;
    // Fills empty slots from the systems, dropping slots past the last system.
    void FillMeasureSlots();
    // The staff's share of reading, writing, marking and collecting its spanning symbols.
    void LinkLongChunkData(CScoreObject* object);
    void WriteLongChunkDataIds(CEnfWriteStream& stream, bool markedOnly) const;
    void WriteLongChunkData(CEnfWriteStream& stream, bool markedOnly) const;
    void CollectLongChunkData(ScoreObjectList& list) const;
    void MarkLongChunkData(bool value);
    bool UpdateLongChunkDataMarks();
    void TakeLongChunkDataFrom(CStaff& other);

    bool m_clefChaining = true;
    CSystemManager* m_manager = nullptr;
    int m_staffIndex = 0;
    std::vector<CMeasure*> m_measures;
    // Slot of each measure id, checked against the slot on every answer.
    mutable std::unordered_map<int32_t, int> m_measureSlots;
    int32_t m_ossiaKind = kNormalStaff;
    int32_t m_templateNumber = 0;
    std::string m_name;
    std::string m_abbreviation;
    int32_t m_bracketing = kDefaultBracketing;
    std::array<CMidiInstrument*, kVoiceCount> m_voices{};
    // Voice instruments that belong to no list are the staff's own.
    std::array<std::unique_ptr<CMidiInstrument>, kVoiceCount> m_ownVoices;
    CDrumMapSet m_drumMaps;
    std::vector<std::unique_ptr<CLongChunkData>> m_longChunkData;
    // Index of each data id in the list (the last one listed), rebuilt after
    // the list or any object id changed: an open-addressed table of at least
    // twice the list's size, so that a lookup reads one slot in most cases.
    struct LongChunkSlot {
        int32_t id = 0;
        uint32_t index = 0;
        CLongChunkData* data = nullptr;  // null: an empty slot
    };
    mutable std::vector<LongChunkSlot> m_longChunkIndex;
    // The list's tags in list order, rebuilt with the index: a search by tag
    // reads only the objects that carry it.
    mutable std::vector<Tag> m_longChunkTags;
    mutable bool m_longChunkIndexValid = false;
    mutable uint64_t m_longChunkIndexIds = 0;
    void ValidateLongChunkIndex() const;
    const LongChunkSlot* FindLongChunkSlot(int32_t id) const;
};
