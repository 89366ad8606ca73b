#pragma once
// One instrument part of a score: a named group of staves with its own
// systems (bars), page templates and scanned page images. The part is the
// root of record writing: its record is followed by the records of every
// staff and system with all their contents.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/PageFormat.h"
#include "score/PageImages.h"
#include "score/ScoreObject.h"
#include "score/ScorePageList.h"

class CBarlineChunk;
class CEditTransaction;
class CEnfReadStream;
class CEnfWriteStream;
class CLongChunkData;
class CMidiPart;
class CWordDictionary;
struct CNewScoreSettings;
class IProgressJob;
class ISpanMeasureMap;
class CSelectionCollector;
struct CPasteContext;
class CScore;
class CStaff;
class CSystem;
class CSystemManager;
class CScorePage;
class IPropertiesOwner;

// Streams from this version on carry the places of the title and composer lines.
constexpr uint16_t kFirstVersionWithHeaderLinePlaces = 523;

// percent * value / 100, kept inside the 32-bit range.
int32_t ScaleByPercent(int32_t value, int percent);

class CPart : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("part");
    static constexpr int kParamCount = 4;

    explicit CPart(int32_t id);
    ~CPart() override;

    // ---- The score and the system manager.
    CScore* GetScore() const { return m_score; }
    void SetScore(CScore* score) { m_score = score; }
    // Every part has a manager; it is empty (no staves, no systems) until
    // one of the creation operations below or the loading fills it.
    CSystemManager& GetSystemManager() { return *m_systemManager; }
    const CSystemManager& GetSystemManager() const { return *m_systemManager; }
    // One staff with a new id and one system (recognition's page scores).
    void CreateDefaultSystemManager(CScore* score);
    // One staff and one system with the caller's ids (part insertion, importers).
    void CreateSystemManager(CScore* score, int32_t staffId, int32_t systemId, int32_t measureId,
                             int32_t startBarlineId, int32_t endBarlineId);
    // No staves and no systems (the score-structure editor).
    void CreateEmptySystemManager(CScore* score);
    // After reading: sets the score and, when the manager was not made yet,
    // sizes it from the staff and system id lists for the link pass to fill.
    void AttachToScore(CScore* score);
    // After an in-memory copy: the same sizing, new objects numbered from `idCounter`.
    void AttachAfterCopy(int32_t* idCounter);
    // Ids for the link pass, used by the reader of older files.
    void AddPendingStaffId(int32_t id);
    void AddPendingSystemId(int32_t id);
    // Reduces the part to one staff and one empty system and deletes it,
    // closing the transaction level its caller opened.
    void DeleteUndoable(CEditTransaction* transaction);

    int GetPartIndex() const { return m_partIndex; }
    void SetPartIndex(int index) { m_partIndex = index; }

    // ---- Name and header parameters.
    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    void SetNameUndoable(CEditTransaction* transaction, const std::string& name);
    // Parameters 0 and 1 (title and composer shown) are flags, 2 and 3 (the
    // places of their lines) numbers; other numbers read 0 and write nothing.
    int GetParam(int number) const;
    void SetParam(int number, int value);
    void SetParamUndoable(CEditTransaction* transaction, int number, int value);

    // ---- Structure edits (PartEdits.cpp).
    // "Create staff": a staff at the position with hidden measures formatted
    // like the template staff's, joined to its groups. Answers the staff.
    CStaff* InsertStaffUndoable(CEditTransaction* transaction, int position, int32_t ossiaKind, CStaff* templateStaff);
    // Parameter 0 of every system becomes the system value; each measure's
    // top and bottom distances become first and second, its line distance kept.
    void SetSystemAndMeasureDistancesUndoable(CEditTransaction* transaction, int32_t systemValue, int32_t first,
                                              int32_t second);
    // Every measure's line distance becomes the value, the other two kept.
    void SetThirdMeasureDistanceUndoable(CEditTransaction* transaction, int32_t value);
    void NormaliseBracketingUndoable(CEditTransaction* transaction);
    // Every bar standing for k >= 2 bars becomes k bars of whole rests.
    void ExpandMultiRestsUndoable(CEditTransaction* transaction);
    // A new part's titles, bars, staves, time signature, clefs, keys and
    // page templates from the new-score settings.
    void ConfigureFromSettings(CScore* score, CEditTransaction* transaction, const CNewScoreSettings& settings);
    void ApplyStaffSettings(CEditTransaction* transaction, const CNewScoreSettings& settings);
    // After recognition: finishing, staff templates by staff count, names.
    void ApplyDefaultStaffTemplates(CWordDictionary* dictionary, IProgressJob* progress);
    // Pairs of staves with templates 0 and 1 are panned left and right.
    void PanStaffPairs(CEditTransaction* transaction);
    // Takes over the other part's page images, page formats and bars.
    void MergeFrom(CPart& other, bool fromBottom);

    // ---- Commands over every staff (ScoreCommands.cpp); "any" answers
    // true when some staff did.
    void RemoveRedundantClefsUndoable(CEditTransaction* transaction, IProgressJob* progress);
    void RemoveDuplicateKeySignaturesUndoable(CEditTransaction* transaction, IProgressJob* progress);
    void ResetKeySignaturesUndoable(CEditTransaction* transaction);
    void ResetClefsUndoable(CEditTransaction* transaction, bool parseForChanges = false);
    bool SmoothVelocitiesUndoable(CEditTransaction* transaction, double factor);
    bool ResetVelocitiesUndoable(CEditTransaction* transaction);
    bool DeleteTempoMarksUndoable(CEditTransaction* transaction);
    bool SmoothTempoMarksUndoable(CEditTransaction* transaction, double factor);
    void ChangeHairpinVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind);
    void ChangeCrescendoVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind);
    void ChangeSlurExtendUndoable(CEditTransaction* transaction, int value, bool enabled);
    void ChangeTrillValueUndoable(CEditTransaction* transaction, int32_t value);
    void ChangeAccelerandoUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind);
    void SetDynamicsVelocityUndoable(CEditTransaction* transaction, int kind, int velocity);
    void SetTempoSymbolValueUndoable(CEditTransaction* transaction, int kind, int32_t value);
    void SetArpeggioValueUndoable(CEditTransaction* transaction, int value);
    void CopySpacingToLeadingHiddenUndoable(CEditTransaction* transaction);
    // Selection commands (SelectionPasses.cpp): the manager's edit, then every
    // system deselected; those answer the system count.
    int BeamSelectedNotesUndoable(CEditTransaction* transaction);
    // The manager's answer when no stem flipped, else the system count.
    int FlipStemsUndoable(CEditTransaction* transaction);
    int SplitChordsUndoable(CEditTransaction* transaction);
    int AlignSelectionVerticallyUndoable(CEditTransaction* transaction);
    int SeparateSelectedVoicesUndoable(CEditTransaction* transaction);
    int ToggleStemFlagOfSelectedUndoable(CEditTransaction* transaction);
    int ClearPermanentVoicesUndoable(CEditTransaction* transaction);
    // Answers the staff count.
    int ResetArticulationsOfSelected(CEditTransaction* transaction);
    void SetArticulationOfSelected(CEditTransaction* transaction, int articulation, bool above);

    // ---- Format Score, Unify Score and Add Empty Pages (PartLayoutCommands.cpp).
    // System parameter 1 := indent for the first system and 0 for the others; parameter 2 := 0.
    void SetFirstLineIndentUndoable(CEditTransaction* transaction, int32_t indent);
    void RespaceAllSystems(CEditTransaction* transaction);
    void UnifyKeySignaturesBySystemUndoable(CEditTransaction* transaction);
    void ResetTimeSignaturesUndoable(CEditTransaction* transaction);
    void CopyLayoutFromUndoable(CEditTransaction* transaction, const CSystem* model);
    // `lines` lines of `perLine` (at least 1) empty systems at the end, each
    // with the last system's parameters; the part is laid out again.
    void AppendSystemsUndoable(CEditTransaction* transaction, int lines, int perLine);

    // ---- Layout and the score.
    void RefreshLayout();
    // Lays the part out in pages again (one strip in the one-line view mode).
    void Paginate();
    const ScorePageList& GetPages() const { return m_pages; }
    ScorePageList& GetPages() { return m_pages; }
    // Deletes every page (and its lines and line staves).
    void ClearPages();
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CScorePage* GetPage(int index) const;
    int IndexOfPage(const CScorePage* page) const;
    bool IsTitleShown() const { return m_titleShown; }
    bool IsComposerShown() const { return m_composerShown; }
    void MarkScoreChanged();
    IPropertiesOwner* GetDocProperties() const;
    CMidiPart* GetMidiPart() const;
    CPageTemplates& GetPageTemplates() { return m_pageTemplates; }
    const CPageTemplates& GetPageTemplates() const { return m_pageTemplates; }
    // The part takes the page templates (three progress steps). Refitting
    // the systems to new line widths (reformat) needs the part's laid-out
    // lines; until pagination exists the systems keep their widths.
    void ApplyPageTemplatesUndoable(CEditTransaction* transaction, const CPageTemplates& templates, bool reformat,
                                    IProgressJob* progress);
    // Scales every system's parameters 0 to 4 and width, and the page
    // templates, by percent.
    void ScalePageLayoutUndoable(CEditTransaction* transaction, int percent);

    // ---- Page images.
    CPageImageList& GetPageImages() { return m_pageImages; }
    const CPageImageList& GetPageImages() const { return m_pageImages; }
    // False for a slot that is negative, past the list or empty.
    bool GetPageImageInfo(int slot, std::string& path, int32_t& page) const;
    void FillPageImageEntries(std::vector<CImgItem>& list) const;
    // Sets a slot from a path and a page counted from 1.
    void SetPageImage(int slot, const std::string& path, int page);
    bool AllPageImagesLoaded() const { return m_pageImages.AllLoaded(); }
    void MakeDisplayCache(CPageBitmapCache& cache) const { m_pageImages.MakeDisplayCache(cache); }
    bool HasPageImageSlots() const { return m_pageImages.Count() > 0; }

    // ---- Lookups over the manager; null when nothing matches.
    CStaff* FindStaffById(int32_t id) const;
    CSystem* FindSystemById(int32_t id) const;
    CBarlineChunk* FindBarlineById(int32_t id) const;
    // The spanning symbol with that id from the first staff that holds it.
    CLongChunkData* FindLongChunkData(int32_t id) const;
    CStaff* FindStaff(int32_t id) const { return FindStaffById(id); }
    CSystem* FindSystem(int32_t id) const { return FindSystemById(id); }

    // ---- Object operations.
    void SetMarked(bool value) override;
    bool UpdateMarked() override;
    // The part record's body; the staff and system ids wait for Link.
    void Read(CEnfReadStream& stream) override;
    // A staff or system listed by the part takes its slot.
    void Link(CScoreObject* object) override;
    void FixUpAfterLoad() override;
    // The systems with their end barlines, the staves and the first start
    // barline with all contents, then the part.
    void CollectObjects(ScoreObjectList& list) override;
    // The part record, then every staff and every system with all contents.
    void Write(CEnfWriteStream& stream, int context) const;
    // A window of the part: the record, every staff with the measures of the
    // listed bars (ascending indexes) and only its marked spans, and those
    // bars as if the others had been removed (each takes the start barline
    // of the removed bars before it). Span markers of unmarked spans stay out.
    void WriteWindow(CEnfWriteStream& stream, const std::vector<int>& bars) const;
    // A copy through an in-memory stream: same content, new ids from the
    // target score's counter, no MIDI partner, not yet in the score.
    std::unique_ptr<CPart> Clone(CScore* target) const;
    // A part read back from what Write wrote, keeping its ids, for the
    // score (undoing a deletion); null when the records hold no part.
    static std::unique_ptr<CPart> FromRecords(CScore* score, const std::vector<uint8_t>& records);
    // A part read back from records of Write keeping the written ids, with
    // every object read in `objects` (the paste engine's fragment); null
    // when the records hold no part or fail to read.
    static std::unique_ptr<CPart> ReadRecords(CScore* target, const std::vector<uint8_t>& records,
                                              int32_t* idCounter, ScoreObjectList& objects)
    {
        return ReadCopy(target, records, idCounter, false, objects);
    }

    // ---- paste (ScorePaste.cpp)
    void CopyInto(CSystemManager& target, int barIndex, CEditTransaction* transaction, ISpanMeasureMap& map,
                  CPasteContext* context) const;
    void CollectSelection(CSelectionCollector& collector) const;
    void CollectRange(CSelectionCollector& collector, int first, int last, int staffIndex) const;

private:
    // The part record; with `bars`, listing only those systems.
    void WriteRecord(CEnfWriteStream& stream, const std::vector<int>* bars) const;
    // The records read, linked and fixed up as a detached part whose new
    // objects count from the counter; its objects in `objects`. Restoring
    // puts back exactly what was written, adding nothing.
    static std::unique_ptr<CPart> ReadCopy(CScore* target, const std::vector<uint8_t>& records,
                                           int32_t* idCounter, bool restoring, ScoreObjectList& objects);
    // Deletes the measure chunks numbered after lastId and sets the counter back to it.
    void DropObjectsAfter(int32_t lastId, int32_t& idCounter);
    // Sizes the manager from the two id lists of the last Read.
    void InitManagerFromPendingIds();

    CScore* m_score = nullptr;
    std::unique_ptr<CSystemManager> m_systemManager;
    ScorePageList m_pages;
    bool m_managerMade = false;
    int m_partIndex = 0;
    std::string m_name;
    bool m_titleShown = false;
    bool m_composerShown = false;
    int32_t m_titlePlace = 0;
    int32_t m_composerPlace = 0;
    CPageTemplates m_pageTemplates;
    CPageImageList m_pageImages;
};
