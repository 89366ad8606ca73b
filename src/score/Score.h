#pragma once
// The root of a score: its parts in order and what belongs to the score as a
// whole (title, composer, default tempo, instruments, text styles, the
// automatic drum track and the two tables handed to the MIDI twin). The
// score has no record of its own: the file reader fills its fields from the
// file header, and the parts are the roots of the records.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/ChunkItems.h"
#include "score/ScoreObject.h"

class CDrumDataList;
class CEditTransaction;
class CETextStyleMgr;
class CInstrumentTable;
class CEnfReadStream;
struct CImgItem;
class CMidi;
struct CNewScoreSettings;
class CWordDictionary;
struct CPageSetup;
class CPart;
class CScoreDocModel;
class CScorePage;
class CStaleMark;
class SystemTemplateSet;
class IProgressJob;
class IPropertiesOwner;
struct PaletteState;

class CScore : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("scor");
    static constexpr int kMidiTableSize = 32;
    static constexpr int32_t kNoMidiTableValue = 0xffff;
    // In this view mode every part is laid out as one line of bars.
    static constexpr int kOneLineViewMode = 3;

    // instruments: the instrument table to start from; none reads the user's
    // templates (or the built-in table).
    explicit CScore(int32_t id = 0, CScoreDocModel* document = nullptr, const CInstrumentTable* instruments = nullptr);
    ~CScore() override;

    // ---- The document.
    CScoreDocModel* GetDocument() const { return m_document; }
    void SetDocument(CScoreDocModel* document) { m_document = document; }
    // The document's object-id counter; null without a document.
    int32_t* GetIdCounter() const;
    // The document's settings; null without a document.
    IPropertiesOwner* GetDocProperties() const;

    // ---- Parts.
    int GetPartCount() const { return static_cast<int>(m_parts.size()); }
    // The part at an index, or null outside the list.
    CPart* GetPart(int index) const;
    CPart* FindPartById(int32_t id) const;
    CPart* FindPart(int32_t id) const { return FindPartById(id); }
    // The part's position, or -1.
    int GetPartIndex(const CPart* part) const;
    // Appends the part and registers it with the MIDI twin when both have one.
    CPart* AddPart(std::unique_ptr<CPart> part);
    // Puts a part into the list at an index (clamped to the list).
    CPart* InsertPart(int index, std::unique_ptr<CPart> part);
    // The same, then lays the score out and builds the part's MIDI form.
    CPart* InsertPartAndSync(int index, std::unique_ptr<CPart> part);
    // A new part with a one-staff, one-bar manager of the given ids, at the
    // index; lays the score out and builds the part's MIDI form.
    CPart* InsertPart(int index, int32_t partId, int32_t staffId, int32_t systemId, int32_t measureId,
                      int32_t startBarlineId, int32_t endBarlineId);
    // Takes the part at the index out of the score and destroys it; nothing
    // outside the list.
    void RemovePart(int index);
    void DeletePart(int index) { RemovePart(index); }
    // Destroys every part; the drum-track part becomes null.
    void ClearParts();
    void RenumberPartIndexes();
    // A new one-staff, one-bar part at the index, its ids from the
    // transaction (or the document's counter); answers the part.
    CPart* InsertPartUndoable(CEditTransaction* transaction, int index);
    // Reduces the part to its skeleton and deletes it; the part is gone afterwards.
    void DeletePartUndoable(CPart* part, CEditTransaction* transaction);
    int CountMarkedParts() const;
    CPart* GetFirstMarkedPart() const;

    // A new part at the index configured from the new-score settings ("Insert part").
    CPart* InsertPartFromSettingsUndoable(int index, CEditTransaction* transaction, const CNewScoreSettings& settings);
    // Every part takes the page setup's template values and formats.
    void ApplyNewScoreSettings(CEditTransaction* transaction, const CPageSetup& setup, bool reformat,
                               IProgressJob* progress);

    // After a recognition run: every part finished and given its staff
    // templates, then clefs, hidden spacing and cut-time tempo cleaned up.
    void FinishRecognition(CWordDictionary* dictionary, IProgressJob* progress);

    // ---- Commands over every part (ScoreCommands.cpp), each under its own
    // label where it has one; "any" answers true when some part did.
    void RemoveUselessClefsUndoable(CEditTransaction* transaction, IProgressJob* progress);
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
    // Selection, duration and tuplet edits of every part's staves (SelectionPasses.cpp),
    // under the caller's label.
    void ChangeDurationParamUndoable(CEditTransaction* transaction, int parameter, int32_t value, bool stems,
                                     bool rests);
    void ChangeTupletRatioUndoable(CEditTransaction* transaction, int actual, int normal, const std::string& label);
    void CreateTupletsByPatternUndoable(CEditTransaction* transaction, const std::string& pattern, int actual,
                                        int normal, const std::string& label);
    // Each part's chunks of the tag take the part's lowest position; true when any part had one.
    bool AlignLowestPositions(CEditTransaction* transaction, Tag tag, bool selectedOnly);
    void RelayoutEvents();

    // ---- Layout.
    // Lays out one part (or every part) again and bumps the change counter,
    // which skips 0. Answers 1.
    int RefreshParts(CPart* part = nullptr);
    // Layout passes run so far: one for each call of RefreshParts.
    int GetLayoutCount() const { return m_layoutCount; }
    int32_t GetChangeCounter() const { return m_changeCounter; }
    void SetChangeCounter(int32_t value) { m_changeCounter = value; }
    void IncrementChangeCounter();
    // Moves whenever page lines are made anew or go (a part paginated or
    // cleared, lines that flowed again): what registered the lines'
    // geometry must register it again. A line laid out in place leaves it.
    uint32_t GetLinesGeneration() const { return m_linesGeneration; }
    void NoteLinesMadeAnew() { ++m_linesGeneration; }
    int GetViewMode() const { return m_viewMode; }
    void SetViewMode(int mode);

    // ---- Default tempo: beats per minute of a beat note value with dots.
    void GetDefaultTempo(int& unit, int& dots, int& tempo) const;
    // Stores the tempo; the MIDI twin's initial tempo follows.
    void SetTempo(int unit, int dots, int tempo);
    // The default tempo counted in quarter notes per minute.
    int GetQuarterTempo() const;
    void SetDefaultTempoUndoable(CEditTransaction* transaction, int unit, int dots, int tempo);
    // The edited instrument templates in one step "Change score voices".
    void SetInstrumentTableUndoable(CEditTransaction* transaction, const CInstrumentTable& table);
    // A half-note beat at 60 when the first bar of the first part is in 2/2.
    void SetCutTimeTempoUndoable(CEditTransaction* transaction);

    // ---- Score parameters: 0 is the recognised-layout flag; others read 0.
    int GetParam(int number) const;
    void SetParam(int number, int value);
    void SetParamUndoable(CEditTransaction* transaction, int number, int value);

    const std::string& GetTitle() const { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }
    const std::string& GetComposer() const { return m_composer; }
    void SetComposer(std::string composer) { m_composer = std::move(composer); }

    // ---- The MIDI twin.
    CMidi* GetMidi() const;
    // Makes midi the twin (with relink) and tells it its score.
    void LinkMidi(CMidi* midi, bool relink);
    // Table 0 or 1, entry 0 to 31; other arguments read kNoMidiTableValue and write nothing.
    int32_t GetMidiTableEntry(int table, int index) const;
    void SetMidiTableEntry(int table, int index, int32_t value);
    // Entry i of the first table becomes the MIDI table's entry i, entry i
    // of the second its entry 32 + i.
    void CopyTablesToMidi(CMidi* midi) const;
    // Pan and main volume of the document's percussion instrument, kept as
    // the file stores them.
    int32_t GetPercussionPan() const { return m_percussionPan; }
    int32_t GetPercussionVolume() const { return m_percussionVolume; }
    void SetPercussionLevels(int32_t pan, int32_t volume);

    // ---- Instruments, text styles and the automatic drum track.
    CInstrumentTable& GetInstrumentTable() { return *m_instruments; }
    const CInstrumentTable& GetInstrumentTable() const { return *m_instruments; }
    void SetInstrumentTable(const CInstrumentTable& table);
    CETextStyleMgr& GetTextStyles() { return *m_textStyles; }
    const CETextStyleMgr& GetTextStyles() const { return *m_textStyles; }
    void SetTextStyles(const CETextStyleMgr& styles);
    // The table replaces the score's: recorded when the transaction records,
    // else at once.
    void SetTextStylesUndoable(CEditTransaction* transaction, const CETextStyleMgr& styles);
    void CopyInstrumentsAndTextStylesFrom(const CScore& other);
    // The short name of instrument-table entry n; empty when n is no entry.
    std::string GetInstrumentShortName(int n) const;
    // The name of entry n's program in the table's instrument-name set;
    // empty when n is no entry.
    std::string GetInstrumentProgramName(int n) const;
    // The drum key name of template n in the table's drum name set.
    std::string GetInstrumentDrumKeyName(int n) const;
    // Merges this score's text styles into a copy of the target's and
    // records it for the target; indexMap[i] is style i's index there.
    void MergeTextStylesUndoable(CScore& target, CEditTransaction* transaction, std::vector<int>& indexMap) const;
    // Every part's texts of the style take the default style 0; other
    // styles keep their indexes.
    void ResetTextsOfStyle(CEditTransaction* transaction, int style);
    // Every part's selected texts whose style differs take the style.
    void SetTextStyleOfSelectedUndoable(CEditTransaction* transaction, int style);
    // Scales the score's own text styles (from index 5 on) and every part's
    // page layout by percent.
    void ScaleLayoutUndoable(CEditTransaction* transaction, int percent);

    CDrumDataList& GetDrumDataList() { return *m_drumData; }
    const CDrumDataList& GetDrumDataList() const { return *m_drumData; }
    CPart* GetDrumTrackPart() const { return m_drumTrackPart; }
    // The drum-track part's id as a file stores it; the reader turns it into the part.
    int32_t GetDrumTrackPartId() const { return m_drumTrackPartId; }
    void SetDrumTrackPartId(int32_t id) { m_drumTrackPartId = id; }
    // The settings (copied, or reset when null) and the part that carries
    // them; the MIDI twin learns which of its parts plays the drum track.
    void SetDrumTrack(const CDrumDataList* settings, CPart* part);

    // The palette layout the file carried for the document's palettes.
    PaletteState& GetPaletteState() { return *m_paletteState; }
    const PaletteState& GetPaletteState() const { return *m_paletteState; }

    // One vector per part, one 0 entry per page image of that part.
    void MakePageTable(std::vector<std::vector<uint32_t>>& table) const;

    // ---- Copies.
    // A new score of the target document holding copies of every part (or
    // only of the given one) and the score-wide fields.
    std::unique_ptr<CScore> CloneForDocument(CScoreDocModel* target, const CPart* part) const;
    // The settings the score keeps by value: instrument table, view mode,
    // default tempo, MIDI tables and the percussion channel's pan and volume.
    void CopyPlainSettings(const CScore& source);

    // ---- Page images.
    // The entries of the image-association list, part by part.
    void FillPageImageEntries(std::vector<CImgItem>& list) const;
    bool HasPageImageSlots() const;
    bool AllPageImagesLoaded() const;
    // Sets a slot of a part's list (page counted from 1); nothing when the
    // part index is not below the part count.
    void SetPageImage(int partIndex, int slot, const std::string& path, int page);

    // ---- Score-wide commands, run on every part in order.
    void RenumberAllBars();
    void RechainSignatures();
    void RecomputeAllMeasures();
    // The measures of the systems the mark names, or every measure when the
    // mark says so.
    void RecomputeStaleMeasures(const CStaleMark& mark);
    void SyncPlaybackSwitches();
    void RemoveEmptySystemsUndoable(CEditTransaction* transaction);
    // Every part's system manager beams (respaces) its selected measures;
    // true when any part did. Each part is asked.
    bool AutoBeamSelected(CEditTransaction* transaction);
    bool RespaceSelected(CEditTransaction* transaction);

    // ---- Object operations: the score reads and links nothing itself.
    void CollectObjects(ScoreObjectList& list) override;

    // ---- Reading a file (the file reader).
    // Reads an ENF file whose bytes the stream holds into this score of the
    // document, reporting to the progress job when one is given.
    bool LoadEnf(CScoreDocModel* document, CEnfReadStream& stream, IProgressJob* progress = nullptr);
    // Builds this new score of the document from the new-score settings: a
    // custom line-up (template 17) from its staff entries, any other from the
    // template's ENF file in `templateFolder`. False when it was not built.
    bool NewFromTemplate(CScoreDocModel* document, CNewScoreSettings settings, const SystemTemplateSet& templates,
                         const std::string& templateFolder);
    // The reading proper, after the file header: eight progress steps.
    bool ReadBody(CEnfReadStream& stream, IProgressJob* progress = nullptr);

    // ---- Layout: the five display-item pools and every part's pages in part order.
    CChunkRect::Pool& GetRectPool() { return m_rectPool; }
    CChunkItem::Pool& GetChunkItemPool() { return m_chunkItemPool; }
    CChunkRect::Pool& GetVelocityPool() { return m_velocityPool; }
    CChunkRect::Pool& GetTempoPool() { return m_tempoPool; }
    CStaffMarker::Pool& GetStaffMarkerPool() { return m_staffMarkerPool; }
    const std::vector<CScorePage*>& GetAllPages() const { return m_allPages; }
    // Rebuilds the list of all pages and numbers them in score order.
    void RenumberPages();
    // Every line of every page lays itself out again and rebuilds its items.
    void ResetPageEntries();
    // Laid out as one strip of bars (view mode 3).
    bool IsOneLineLayout() const { return m_viewMode == kOneLineViewMode; }

    // ---- Entry points of recognition and the importers (filled by their issues).
    // Merges a page score's first part into this score, as a new part or
    // into the last part.
    void MergePageScore(CScore& pageScore, bool asNewPart, int styleArgument);
    // Builds a new part from a NIFF file (import/niff); the importer reports its own errors.
    bool ImportNiff(CScoreDocModel* document, const std::string& path);
    // Builds a partwise MusicXML file into a new part (the MusicXML import
    // library defines it); false with the reason in `error` when it cannot.
    bool ImportMusicXml(CScoreDocModel* document, const std::string& path, IProgressJob* progress = nullptr,
                        std::string* error = nullptr);

private:
    CScoreDocModel* m_document;
    // The records are held apart so this header needs only their names; never null.
    std::unique_ptr<CInstrumentTable> m_instruments;
    std::unique_ptr<CETextStyleMgr> m_textStyles;
    std::array<std::array<int32_t, kMidiTableSize>, 2> m_midiTables;
    std::unique_ptr<CDrumDataList> m_drumData;
    // Declared before the parts: their pages give items back while the parts go.
    CChunkRect::Pool m_rectPool;
    CChunkItem::Pool m_chunkItemPool;
    CChunkRect::Pool m_velocityPool;
    CChunkRect::Pool m_tempoPool;
    CStaffMarker::Pool m_staffMarkerPool;
    std::vector<CScorePage*> m_allPages;
    CPart* m_drumTrackPart = nullptr;
    int32_t m_drumTrackPartId = 0;
    std::vector<std::unique_ptr<CPart>> m_parts;
    int32_t m_changeCounter = 1;
    int m_layoutCount = 0;
    uint32_t m_linesGeneration = 0;
    int m_viewMode = 1;
    int m_tempoUnit = 4;
    int m_tempoDots = 0;
    int m_tempo = 100;
    std::string m_title;
    std::string m_composer;
    bool m_recognisedLayout = false;
    // A new percussion instrument's levels.
    int32_t m_percussionPan = 64;
    int32_t m_percussionVolume = 100;
    std::unique_ptr<PaletteState> m_paletteState;
};
