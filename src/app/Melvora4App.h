#pragma once
// The application: start-up, the program's settings, the open score
// documents, the one running copy, the commands that belong to no
// document, crash recovery and the new-document request flags.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QStringList>

#include "app/DocTemplate.h"
#include "settings/PropertiesOwner.h"
#include "settings/SettingsSchemas.h"

class CDrumData;
class CImageDocuments;
class CMidiWindows;
class CInstanceChannel;
class CMainFrame;
class CMidi;
class CPart;
struct CMidi2ScoreOptions;
struct CPendingMidiConversion;
class CMelvora4Doc;
class CMelvora4View;
class CMusicGlyphShapes;
class CScorePaster;
class CSplash;
class CWordDictionary;
class QObject;

// What the command line asks: the switch "-r" or "-s" (the whole list), a
// file (the first argument not starting with "-"), or nothing.
struct StartArguments {
    bool recognize = false;
    bool acquire = false;
    std::string file;
};
StartArguments ParseStartArguments(const QStringList& arguments);

// Request bit of the application: the next new document is recognised from page images.
constexpr uint32_t kRecognizeRequest = 0x1;
// Request bit: a scanner interface is present (commands 32867 and 32868).
constexpr uint32_t kScannerRequest = 0x1000;
// Request bit: the next track overview offers to convert its MIDI file to a score.
constexpr uint32_t kMidiToScoreOfferRequest = 0x80000;
// Request bits of new documents without a score: a one-track MIDI document (with
// 0x40000 its track opens in a piano roll, armed for recording); a drum MIDI
// document of the pending drum style. 0x100000: a drum score from the drum template.
constexpr uint32_t kNewMidiRequest = 0x20000, kNewMidiArmedRequest = 0x40000;
constexpr uint32_t kNewDrumScoreRequest = 0x100000, kNewDrumMidiRequest = 0x200000;

class CMelvora4App final : public IPropertiesOwner, public IApplicationSchemaServices {
public:
    CMelvora4App();
    ~CMelvora4App() override;

    // Start-up with the arguments after the program name; false when this
    // is a second start (its arguments went to the running copy).
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();

    CMainFrame* GetMainFrame() const { return m_mainFrame.get(); }
    // The open image documents (null before start-up made the main window).
    CImageDocuments* GetImageDocuments() const { return m_images.get(); }
    CMidiWindows* GetMidiWindows() const { return m_midiWindows.get(); }
    // The start-up picture (closed once the command line is handled).
    CSplash* GetSplash() const { return m_splash.get(); }
    std::shared_ptr<const CMusicGlyphShapes> GetGlyphShapes() const { return m_shapes; }

    // Opens a score file (an open one is activated; a modified open one asks
    // first), or runs the switches "-r" and "-s". Null when nothing opened.
    CMelvora4Doc* OpenDocumentFile(const std::string& path);
    const std::vector<std::unique_ptr<CMelvora4Doc>>& GetDocuments() const { return m_documents; }
    const CDocTemplateList& GetDocTemplates() const { return m_templates; }
    // Open documents of the templates the mask selects.
    int CountOpenDocuments(unsigned mask) const;
    // Asks about unsaved changes (Yes/No/Cancel) and closes; false when cancelled or the save failed.
    bool CloseDocument(CMelvora4Doc* document);
    bool SaveDocument(CMelvora4Doc* document, bool saveAs);
    // Closes every document (asking); false when one was kept.
    bool CloseAllDocuments();
    // Every open score measures all its bars again (after the playback set-up changed).
    void RecomputeAllScores();
    // Every open score re-allocates its instruments' channels (after the devices changed).
    void RefreshAllPlaybackRouting();
    // Whether start-up brought the playback engine up (its library loaded).
    bool IsPlaybackStarted() const { return m_playbackLoaded; }

    // The four most recently opened or saved files, newest first.
    const std::vector<std::string>& GetRecentFiles() const { return m_recentFiles; }
    void AddToRecentFileList(const std::string& path);
    // Opens entry `index`; a file that cannot be opened leaves the list.
    void OpenRecentFile(std::size_t index);
    // Opens a file that lies beside the program (named by string `id`); false when it is not there.
    bool OpenProgramFile(uint32_t id);
    // Where that file is: beside the program, else in the program's data folder; empty when nowhere.
    static std::filesystem::path ProgramFilePath(uint32_t id);
    // The folder a file dialog starts in: the one stored in `setting` (266
    // scores, 267 MIDI, 268 images), else another of them, else the personal folder.
    std::string LastFolderUsed(uint32_t setting) const;

    // The score clipboard every score view copies into and pastes from.
    CScorePaster& GetScorePaster();

    // Dispatches a command; an exception escaping it shows 1176 and the program runs on.
    void OnCommand(int id);
    // Posts a command to be dispatched from the event loop.
    void PostCommand(int id);
    // Called with every dispatched command id (tests watch them).
    void SetCommandObserver(std::function<void(int)> observer) { m_observer = std::move(observer); }
    // Answers the Open dialog (tests replace it): the chosen paths, none when cancelled.
    using FileDialogFunction = std::function<std::vector<std::string>(const std::string& folder)>;
    void SetOpenDialog(FileDialogFunction dialog) { m_openDialog = std::move(dialog); }
    void SetSaveDialog(std::function<std::string(const std::string& suggested)> dialog) { m_saveDialog = std::move(dialog); }
    // The Save dialog (or its replacement) for a suggested path; empty when cancelled.
    std::string AskSaveFileName(const std::string& suggested, const std::string& filter,
                                const std::string& title = {});
    // "Save as .WAV" (34112): the score's playback rendered into a WAV file the user chooses.
    // A failure shows 24680 and leaves any earlier file whole. True when written.
    bool SaveAsWave(CMelvora4Doc* document);
    static bool CanSaveAsWave(const CMelvora4Doc* document);
    // 22444 "MIDI Panic": playback stops, then every sounding note on every port ends.
    static void OnMidiPanic();
    // Tells the user once why the built-in synthesiser stays silent, if it does.
    void ReportSynthProblem();
    // Play-Pause (32869, 32922), Stop (32870), Rewind (32871) and "Set Play Range" (32881) on a MIDI form.
    void OnTransportCommand(int id, CMidi* midi);
    // The playback console's Record button on a document's MIDI form.
    void OnConsoleRecord(CMelvora4Doc* document);

    // Arguments of a second start, as the running copy receives them.
    void OnSecondStart(const QStringList& arguments);
    // Offers the first leftover recovery file of the start-up (one per call).
    void OnOfferRecovery();
    void PostRecoveryMessage();

    // "Convert MIDI to &ENF..." (32890): the dialog, the MIDI form prepared, then a new score
    // document converted from it. Null when cancelled, refused or failed.
    CMelvora4Doc* ConvertMidiToEnf(CMelvora4Doc* source);
    // ENF View (33224): the window of the document's own score, else the conversion.
    void OnEnfView(CMelvora4Doc* document);
    CMelvora4Doc* DocumentOfMidi(const CMidi* midi) const;
    // A document with a MIDI form that is not its score's twin.
    static bool HasConvertibleMidi(const CMelvora4Doc* document);
    // The conversion a new document takes while request bit 0x2 is set.
    const CPendingMidiConversion* GetPendingConversion() const { return m_pendingConversion; }
    // The "MIDI To ENF" dialog: false when cancelled, else the options are filled.
    using MidiConversionDialog = std::function<bool(CMidi* midi, CMidi2ScoreOptions& options)>;
    void SetMidiConversionDialog(MidiConversionDialog dialog) { m_midiConversionDialog = std::move(dialog); }

    uint32_t GetRequestFlags() const { return m_requestFlags; }
    void SetRequestFlags(uint32_t flags) { m_requestFlags = flags; }
    // The drum style the next new drum MIDI document is built from.
    CDrumData& GetPendingDrumStyle();
    // Adds one to a usage counter of the settings (starts, recognitions, conversions); the new count.
    int32_t CountUsage(uint32_t counter);
    bool IsApplyingScoreStructure() const { return m_applyingScoreStructure; }
    void SetApplyingScoreStructure(bool applying) { m_applyingScoreStructure = applying; }
    std::filesystem::path GetAutosaveFolder() const { return m_autosaveFolder; }
    void SetAutosaveFolder(std::filesystem::path folder) { m_autosaveFolder = std::move(folder); }
    // The socket through which a second start reaches this copy; empty: no channel.
    void SetInstanceSocket(std::string path) { m_socketPath = std::move(path); }
    // The hand-off socket of this session's display: in the session's runtime
    // folder (else the user data folder), named after the display.
    static std::string DefaultInstanceSocket();
    static std::string InstanceSocketFor(const std::string& runtimeFolder, const std::string& dataFolder,
                                         const std::string& display);

    // What the playback console asks of the documents.
    void InstallConsoleHost();
    // The jukebox's way of opening files, and "Jukebox..." (22445).
    void InstallJukebox();
    void OnJukebox();

    // IApplicationSchemaServices
    std::string GetPersonalFolderPath() const override;
    std::string FindDefaultVstInstrument() const override;
    uint32_t GetNoteKeyCode(int midiNote) const override;
    int DefaultVelocityOfDynamic(int code) const override;

    // New ENF (57600): the new-score dialog, then the new score's window; null when cancelled.
    // The request bits may ask for a drum score or a MIDI document instead (shown in a
    // MIDI window: the overview, or a piano roll armed on its track).
    CMelvora4Doc* OnFileNew();
    // The task window's MIDI recording (32913): a new MIDI document armed on its track.
    CMelvora4Doc* OnMidiRecordTask();
    // A new score document holding a copy of the source's part; null when it cannot be made.
    CMelvora4Doc* OpenFromSystem(const CMelvora4Doc& source, const CPart* part);
    // Recognize (32863): a new score document recognised from page images.
    void OnRecognize();
    // Acquire (32867), Select Scanner (32868) and the scanning interface switches (32949, 32950);
    // false for other ids (ScanCommands.cpp).
    bool OnScanCommand(int id);
    void OnAcquire();
    // Page Setup, Default Tempo and Close Overlay; false for other ids.
    bool OnScoreSetupCommand(int id, CMelvora4Doc* document, CMelvora4View* view);
    // The port manager's instrument settings dialog (22468).
    void OnInstrumentSettingsCommand();
    // The dialogs the setup dialogs open in one another.
    void InstallScoreSetupDialogs();
    // The small dialogs of the editing commands (go to, unify, bracketing...).
    void InstallSmallDialogs();
    // The word list of a language (setting 526: 0 English, 1 German), read on the
    // first request; null while it cannot be read (a later request tries again).
    CWordDictionary* GetWordDictionary(int language);
    // The task window (32899), modal; at most one is open.
    void ShowTaskWindow();
    // The About box (57664).
    void ShowAbout();

private:
    CMelvora4Doc* OpenScoreFile(const std::string& path);
    // A Standard MIDI File: a document without a score in a MIDI window.
    CMelvora4Doc* OpenMidiFile(const std::string& path);
    void AddDocument(std::unique_ptr<CMelvora4Doc> document);
    void OnFileOpen();
    // Runs the Program or the active document's Preferences.
    void OnPreferences(int id);
    void OnQuickReferenceOffer();
    void CheckMusicFont();
    void ReleaseDocuments();
    void LoadRecentFiles();
    void SaveRecentFiles() const;
    void StopPlaybackEngine();
    // The engine, its port manager's score recompute and the message filter.
    void StartPlayback();

    std::unique_ptr<CSplash> m_splash;
    std::unique_ptr<CMainFrame> m_mainFrame;
    std::unique_ptr<CImageDocuments> m_images;
    std::unique_ptr<CMidiWindows> m_midiWindows;
    std::unique_ptr<CInstanceChannel> m_channel;
    // The application's message filter, installed while the playback engine runs.
    std::unique_ptr<QObject> m_messageFilter;
    std::unique_ptr<class CVstIdlePass> m_vstIdle;
    bool m_playbackRunning = false;
    bool m_playbackLoaded = false;
    std::shared_ptr<const CMusicGlyphShapes> m_shapes;
    std::vector<std::unique_ptr<CMelvora4Doc>> m_documents;
    std::vector<std::string> m_recentFiles;
    CDocTemplateList m_templates;
    std::filesystem::path m_autosaveFolder;
    // Recovery files present at start-up, offered one per message.
    std::vector<std::filesystem::path> m_leftovers;
    int m_recoveryAnswer = 0; // 0 not asked, else IDYES or IDNO
    uint32_t m_requestFlags = 0;
    std::unique_ptr<CDrumData> m_pendingDrumStyle;
    // Running time of this start, for the About box's figures.
    QElapsedTimer m_runClock;
    bool m_applyingScoreStructure = false;
    std::string m_socketPath = DefaultInstanceSocket();
    std::function<void(int)> m_observer;
    std::array<std::shared_ptr<CWordDictionary>, 2> m_dictionaries;
    std::unique_ptr<CScorePaster> m_scorePaster;
    std::unique_ptr<class CQtEditorDialogs> m_editorDialogs;
    FileDialogFunction m_openDialog;
    MidiConversionDialog m_midiConversionDialog;
    const CPendingMidiConversion* m_pendingConversion = nullptr;
    std::function<std::string(const std::string&)> m_saveDialog;
};
