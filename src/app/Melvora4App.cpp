/*
 * Runs the program from start to exit: it hands a second start to a running copy, builds the main
 * window and playback engine, and opens, saves, recovers and closes documents. Commands go to
 * OnCommand, which offers an id to the image documents, MIDI windows and scanner before its own
 * switch, then refreshes the command states. Score and MIDI documents share one owning list,
 * m_documents; image documents live in m_images. Frames are closed before their document is
 * destroyed, and documents go before the playback engine. Work that must wait for the event loop
 * goes through PostCommand.
 */
#include "app/Melvora4App.h"

#include "images/Scanner.h"
#include "images/ui/ScanDialogs.h"

#include "editing/EditorDialogs.h"
#include "editing/paste/ScorePaster.h"
#include "editing/ui/DialogPaste.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "app/AppCommands.h"
#include "app/CommandTable.h"
#include "app/ImageDocuments.h"
#include "images/PageBitmap.h"
#include "images/ui/ImageDialogs.h"
#include "app/InstanceChannel.h"
#include "app/MainFrame.h"
#include "app/MidiWindows.h"
#include "app/JukeboxCommands.h"
#include "midiviews/dialogs/JukeboxDialogs.h"
#include "midi/Midi.h"
#include "app/Melvora4Doc.h"
#include "app/MusicXmlOpen.h"
#include "app/Melvora4View.h"
#include "app/ScoreSetupCommands.h"
#include "app/Splash.h"
#include "app/VstCommands.h"
#include "score/records/DrumData.h"
#include "score/records/InstrumentNames.h"
#include "dialogs/instruments/ui/TaskDlg.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "dialogs/palettes/ui/GuchMainDlg.h"
#include "dialogs/palettes/ui/TextStyleDialogs.h"
#include "layout/MusicGlyphShapes.h"
#include "midiviews/dialogs/MidiDeviceDialog.h"
#include "midiviews/dialogs/MidiDrumKitDialog.h"
#include "midiviews/dialogs/MidiPlayRangeDialog.h"
#include "midiviews/dialogs/MidiRecordDialogs.h"
#include "midi/PerformanceStyles.h"
#include "platform/DataFolders.h"
#include "platform/MessageService.h"
#include "platform/Profile.h"
#include "platform/PathUtilities.h"
#include "platform/StringTable.h"
#include "platform/ui/ShellUtilities.h"
#include "platform/ui/UiRequests.h"
#include "playback/MidiPortManager.h"
#include "playback/DocumentTransport.h"
#include "playback/PlaybackSettings.h"
#include "playback/PlaybackEngine.h"
#include "playback/ui/MidiConsole.h"
#include "playback/ui/VstWindows.h"
#include "playback/ui/StepRecWnd.h"
#include "playback/synth/GmSynth.h"
#include "playback/synth/VstHost.h"
#include "score/Autosave.h"
#include "score/PageImageReader.h"
#include "score/Score.h"

namespace fs = std::filesystem;

namespace {

// Not a menu entry: PostRecoveryMessage posts this id so that the recovery offer runs through
// OnCommand like any other command and gets its exception handling.
constexpr int kOfferRecoveryMessage = 0x805;
constexpr int kShowTaskWindow = 32899;
// The drop-down arrows have ids of their own; OnCommand maps them to ID_EDIT_UNDO or ID_EDIT_REDO
// before it asks the main window for the list.
constexpr int kUndoListArrow = 34110;
constexpr int kAboutCommand = 57664;
constexpr int kRedoListArrow = 34111;
constexpr int kQuickReferenceOffer = 32885;
// The recording toggles and their settings: external timer, synchro start, metronome.
constexpr int kExternalTimerCommand = 22450, kSynchroStartCommand = 22451, kMetronomeCommand = 22453;
// Any id other than the first two yields the metronome setting, so call it only with the three
// toggle commands, as OnCommand does.
uint32_t RecordToggleSetting(int id)
{
    return id == kExternalTimerCommand ? kSettingExternalTimer
           : id == kSynchroStartCommand ? kSettingSynchroStart
                                        : kSettingMetronomeOn;
}
// Recording: arm or disarm, a new track, step time, the virtual drum kit, the
// metronome settings, the drum kit definition; the task window's MIDI recording.
constexpr int kRecordCommand = 22442, kRecordNewTrackCommand = 33176, kStepTimeRecordCommand = 22459,
              kVirtualDrumKitCommand = 32883, kMetronomeSettingsCommand = 22474, kDrumKitDefinitionCommand = 22475,
              kMidiRecordTask = 32913;
// The built-in synthesiser cannot sound: no output device, or no sound font.
constexpr uint32_t kNoSoundDeviceMessage = 98100, kNoSoundFontPackageMessage = 98101;
// The mini console's transport buttons.
constexpr int kMiniConsoleRewind = 1171, kMiniConsoleStop = 1172, kMiniConsolePlayPause = 1173,
              kMiniConsoleRecord = 1174;
// A bit in m_requestFlags, set only while OnOfferRecovery loads a leftover file and cleared
// straight after the load.
constexpr uint32_t kRecoveryRequest = 0x10000;
constexpr uint32_t kStartCount = 146;
// Setting that holds the Open dialog's filter as a 1-based index into kOpenFilters: 2 is MIDI
// files, 3 image files, 6 everything that can be opened.
constexpr uint32_t kOpenFilter = 177;
// "NIFFs"
constexpr uint32_t kNiffFilter = 93201, kMidiFilesFilter = 96900, kImageFilesFilter = 96901;
// The three folder settings are read through LastFolderUsed, which falls back from one kind to the
// others.
constexpr uint32_t kLastScoreFolder = 266;
constexpr uint32_t kLastMidiFolder = 267;
constexpr uint32_t kLastImageFolder = 268;
constexpr uint32_t kLastOpenedScore = 265;
// Commands of the task window.
constexpr int kOpenAnyFile = 32914, kOpenPageImages = 63528, kOpenMidiAsScore = 63530, kOpenLastScore = 63529;
constexpr uint32_t kShowTaskWindowPreference = 67;
constexpr uint32_t kCannotBeOpened = 91316;
constexpr uint32_t kSaveChanges = 91318;
constexpr uint32_t kReload = 26;
constexpr uint32_t kScoreDocumentString = 129;
constexpr uint32_t kImageDocumentString = 130;
constexpr uint32_t kSelectFolder = 24621;
constexpr uint32_t kGuideFile = 64215;
constexpr uint32_t kManualFile = 1177;
constexpr uint32_t kManualFileAgain = 1202;
constexpr uint32_t kManualNotFound = 1312;
constexpr uint32_t kNoProgramOpened = 98010;
constexpr const char* kRecentSection = "Recent File List";
// The profile keys are File1 to File4. Loading, saving and trimming the list all use this count,
// so they stay in step when it changes.
constexpr std::size_t kRecentFiles = 4;

// Gives two spellings of one file the same text, so open documents can be compared by path:
// relative parts and symbolic links are resolved. The file need not exist, because
// weakly_canonical resolves just the part that does. On an error the path comes back as it was
// given.
std::string CanonicalPath(const std::string& path)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? path : canonical.string();
}

// The error_code form keeps a missing or unreadable path from throwing; it simply counts as no
// regular file.
bool IsRegularFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool EndsWithEnf(const std::string& path)
{
    return path.find('.') != std::string::npos && FileExtension(path) == "enf";
}

std::string Untitled()
{
    return LoadResString(91321);
}

// Offered every event before it is delivered: the library's notifications go
// to the playback window, keys first to the computer-keyboard notes. An
// exception raised on the way shows 1176 and the event counts as handled.
class CAppMessageFilter final : public QObject {
public:
    // The order matters: the first filter that returns true ends the chain, and the event then
    // never reaches its target. Exceptions are caught here because they must not travel up through
    // Qt's event delivery.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        try {
            return StepRecPreTranslate(event) || FilterPlaybackMessage(event) || QObject::eventFilter(watched, event);
        } catch (...) {
            ShowMessage(1176, MB_OK | MB_ICONERROR);
            return true;
        }
    }
};

} // namespace

// The two switches count only when they stand alone. With "-r" and "a.enf" together, recognize
// stays false and file becomes "a.enf", since arguments starting with a dash are passed over. Only
// the first plain argument is taken; later ones are ignored.
StartArguments ParseStartArguments(const QStringList& arguments)
{
    StartArguments parsed;
    if (arguments.size() == 1 && arguments.front() == "-r") {
        parsed.recognize = true;
        return parsed;
    }
    if (arguments.size() == 1 && arguments.front() == "-s") {
        parsed.acquire = true;
        return parsed;
    }
    for (const QString& argument : arguments) {
        if (!argument.startsWith('-')) {
            parsed.file = argument.toStdString();
            break;
        }
    }
    return parsed;
}

CMelvora4App::CMelvora4App() : m_autosaveFolder(::GetAutosaveFolder())
{
    // Scanned pages behind score pages read through the image library.
    SetPageImageReader(&ReadPageBitmap);
    // The score, MIDI and image templates.
    m_templates.Set(CDocTemplateList::kScore,
                    std::make_unique<CMultiExtDocTemplate>(LoadResString(kScoreDocumentString), [this] {
                        // The list is collected afresh at each call, so the template follows
                        // documents as they open and close. Untitled documents have no path and
                        // are left out.
                        std::vector<std::string> paths;
                        for (const auto& document : m_documents)
                            if (!document->GetPathName().empty())
                                paths.push_back(CanonicalPath(document->GetPathName()));
                        return paths;
                    }));
    for (int position = CDocTemplateList::kOverview; position <= CDocTemplateList::kKaraoke; ++position)
        m_templates.Set(position, std::make_unique<CMultiExtDocTemplate>(
                                      LoadResString(position == CDocTemplateList::kKaraoke ? 271 : 20753), [this] {
                                          // These templates list just the documents without a
                                          // score, that is, the ones not counted as score
                                          // documents here.
                                          std::vector<std::string> paths;
                                          for (const auto& document : m_documents)
                                              if (!document->GetPathName().empty() && !document->GetScore())
                                                  paths.push_back(CanonicalPath(document->GetPathName()));
                                          return paths;
                                      }));
    m_templates.Set(CDocTemplateList::kImage,
                    std::make_unique<CMultiExtDocTemplate>(LoadResString(kImageDocumentString), [this] {
                        std::vector<std::string> paths;
                        // The templates are made in the constructor but m_images only in
                        // InitInstance, so the callback has to cope with a null pointer.
                        if (m_images)
                            for (const auto& document : m_images->Documents())
                                if (!document->GetPathName().empty())
                                    paths.push_back(CanonicalPath(document->GetPathName()));
                        return paths;
                    }));
}

// The mask has one bit per template position. Bit 0 adds the whole of m_documents, score and MIDI
// documents alike, and the kImage bit adds the image documents. With three entries in m_documents
// and two images, both bits give 5 and bit 0 alone gives 3.
int CMelvora4App::CountOpenDocuments(unsigned mask) const
{
    int count = (mask & 1u) && m_templates.At(CDocTemplateList::kScore) ? static_cast<int>(m_documents.size()) : 0;
    if ((mask & (1u << CDocTemplateList::kImage)) && m_images)
        count += static_cast<int>(m_images->Documents().size());
    return count;
}

// Prefers the runtime folder if it exists, else the data folder; with neither the result is empty.
// Characters other than letters, digits, dot and hyphen become underscores, so display ":0" gives
// "melvora-_0.socket" and an empty display gives "melvora-none.socket". Every start on a display
// must build the same name, or the copies would not find each other.
std::string CMelvora4App::InstanceSocketFor(const std::string& runtimeFolder, const std::string& dataFolder,
                                            const std::string& display)
{
    std::error_code error;
    const fs::path folder = !runtimeFolder.empty() && fs::is_directory(runtimeFolder, error) ? fs::path(runtimeFolder)
                                                                                              : fs::path(dataFolder);
    if (folder.empty())
        return {};
    // One running copy per display: the name carries the display, reduced to safe characters.
    std::string name = "melvora-";
    // The cast to unsigned char is required: isalnum is undefined for negative values, which bytes
    // above 127 can have as plain char.
    for (const char c : display.empty() ? std::string("none") : display)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return (folder / (name + ".socket")).string();
}

// Wayland wins when both variables are set. The prefix keeps the two kinds of display apart:
// WAYLAND_DISPLAY "wayland-0" becomes "wayland-wayland-0", while an X display stays as it is, such
// as ":0".
std::string CMelvora4App::DefaultInstanceSocket()
{
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray display = wayland.isEmpty() ? qgetenv("DISPLAY") : "wayland-" + wayland;
    return InstanceSocketFor(qgetenv("XDG_RUNTIME_DIR").toStdString(), GetUserDataFolder().string(),
                             display.toStdString());
}

// Also runs after InitInstance has returned false, when no window or engine was made, so the steps
// below must cope with null members. Callbacks registered outside this object are emptied here
// because several of them capture it.
CMelvora4App::~CMelvora4App()
{
    ui_requests::SetMainWindow(nullptr);
    RemoveImageDialogs();
    SetScoreDialogs({});
    SetTempoDialog({});
    SetStructureDialogs({});
    SetPropertyDialogs({});
    SetAltEndingDialog({});
    SetExpressionDialog({});
    SetCustomNamesSettings(nullptr);
    // ExitInstance may already have done this and the next step. Repeating them is allowed for:
    // the document list is then empty and m_playbackRunning is false.
    ReleaseDocuments();
    SetDocumentRecordingHooks({});
    StopPlaybackEngine();
    SetStepKeypadFactory(nullptr);
    // Image frames live in the main window's MDI area: they go first.
    m_midiWindows.reset();
    m_images.reset();
    m_mainFrame.reset();
}

void CMelvora4App::StartPlayback()
{
    // Set before the engine starts and whatever the outcome, so StopPlaybackEngine undoes the
    // filter, the idle pass and the windows even when the engine failed to load. The outcome
    // itself is kept apart in m_playbackLoaded.
    m_playbackRunning = true;
    m_playbackLoaded = StartPlaybackEngine(this);
    CMidiPortManager::Get()->SetRecomputeScores([this] { RecomputeAllScores(); });
    SetStepKeypadFactory([](CMidiRecorder& recorder) { return std::make_unique<CStepRecWnd>(recorder); });
    m_messageFilter = std::make_unique<CAppMessageFilter>();
    // Installed on the application object, so the filter sees events for every object in the main
    // thread before their own filters do.
    QCoreApplication::instance()->installEventFilter(m_messageFilter.get());
    InstallVstWindows();
    m_vstIdle = std::make_unique<CVstIdlePass>();
}

// Takes down what StartPlayback set up and does nothing on a second call. The event filter and the
// idle pass go before the engine shuts down, because the filter passes events on to playback code.
void CMelvora4App::StopPlaybackEngine()
{
    if (!m_playbackRunning)
        return;
    // The application object may already be gone when this is reached from the destructor; there
    // is then nothing to remove the filter from.
    if (m_messageFilter && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(m_messageFilter.get());
    m_messageFilter.reset();
    m_vstIdle.reset();
    ShutDownPlaybackEngine();
    SetVstWindowMaker({});
    m_playbackRunning = false;
}

// Closes everything without asking about unsaved changes; the questions belong to
// CloseAllDocuments and CloseDocument. The loop only closes frames and leaves the list alone, and
// the documents are destroyed together at the end.
void CMelvora4App::ReleaseDocuments()
{
    // The jukebox's own documents go with it.
    RemoveJukebox();
    // Views go before their documents.
    for (const auto& document : m_documents) {
        if (m_midiWindows)
            m_midiWindows->CloseFramesOf(document.get());
        if (m_mainFrame)
            m_mainFrame->CloseFrame(document.get());
    }
    m_documents.clear();
}

std::string CMelvora4App::GetPersonalFolderPath() const
{
    return GetDocumentsFolder();
}

std::string CMelvora4App::FindDefaultVstInstrument() const
{
    return GetDefaultPlugins();
}

uint32_t CMelvora4App::GetNoteKeyCode(int midiNote) const
{
    return ::GetNoteKeyCode(midiNote);
}

// Only the low byte of the code selects the dynamic, so 0x105 is treated as 5 and gives 65. The
// codes are not in order of loudness: 13 gives 35, less than 3 with 45. Codes 0 to 2 give 0, and
// unknown ones get 85, the same as code 7.
int CMelvora4App::DefaultVelocityOfDynamic(int code) const
{
    switch (code & 0xFF) {
    case 0: case 1: case 2: return 0;
    case 13: return 35;
    case 3: return 45;
    case 4: return 55;
    case 5: return 65;
    case 6: return 75;
    case 7: return 85;
    case 15: return 80;
    case 8: return 95;
    case 9: return 105;
    case 10: return 115;
    case 11: case 12: return 110;
    case 14: return 125;
    default: return 85;
    }
}

// A missing font is not fatal: the warning is shown, m_shapes stays null and the start continues.
void CMelvora4App::CheckMusicFont()
{
    m_shapes = CMusicGlyphShapes::Installed();
    if (!m_shapes)
        ShowMessage(91325, MB_OK | MB_ICONWARNING);
}

// Returns false only when a running copy took over the arguments; the caller must then end the
// program. Failures further down, such as a file that does not open or a missing sound library,
// leave the result true.
bool CMelvora4App::InitInstance(const QStringList& arguments)
{
    const StartArguments start = ParseStartArguments(arguments);
    InstallScoreSetupDialogs();
    InstallSmallDialogs();
    m_runClock.start();
    std::error_code error;
    // Done before the channel is made, because the socket falls back to this folder when there is
    // no runtime folder.
    if (!GetUserDataFolder().empty())
        fs::create_directories(GetUserDataFolder(), error);
    // A second start hands its arguments to the running copy and makes no window.
    if (!m_socketPath.empty()) {
        m_channel = std::make_unique<CInstanceChannel>(m_socketPath);
        if (m_channel->SendToRunning(arguments)) {
            m_channel.reset();
            return false;
        }
        // Listening begins well before the main window exists, which is why OnSecondStart tests
        // for the window.
        m_channel->Listen([this](const QStringList& received) { OnSecondStart(received); });
    }
    m_splash = std::make_unique<CSplash>();
    m_splash->OnInitDialog();
    CheckMusicFont();
    LoadRecentFiles();
    DefineApplicationSchema(*this, *this);
    fs::create_directories(m_autosaveFolder, error);
    // Only the files left at start-up are ever offered: live documents' files come later.
    m_leftovers = ListRecoveryFiles(m_autosaveFolder);

    // The frame comes before the image documents, the scanner windows and the MIDI windows, as
    // each of them is given a pointer to it.
    m_mainFrame = std::make_unique<CMainFrame>(this);
    ui_requests::SetMainWindow(m_mainFrame.get());
    m_images = std::make_unique<CImageDocuments>(this, m_mainFrame.get());
    m_images->SetRecognizer([this] { OnRecognize(); });
    InstallImageDialogs(m_mainFrame.get());
    InstallScannerWindows(m_mainFrame.get());
    if (TwainDllPresent())
        m_requestFlags |= kScannerRequest;
    m_midiWindows = std::make_unique<CMidiWindows>(this, m_mainFrame.get());

    // The playback window and its library (a failure is shown; the program
    // runs on without sound), the port manager, and echo when Thru is on.
    SetMidiDeviceDialogRunner(&RunMidiDeviceDialog);
    RegisterGuchEditor();
    RegisterTextStylesEditor();
    InstallQtTextClipboard();
    InstallSoftwareSynthesisers();
    // Playback runs before any document is opened, so a file named on the command line already
    // finds the engine and the port manager.
    StartPlayback();
    SetCustomNamesSettings(this);
    LoadCustomNamesAtStart();
    InstallConsoleHost();
    InstallJukebox();

    // The two switches are posted and so wait for the event loop, whereas a file is opened at
    // once, while the splash is still up and the main window is not yet shown.
    if (start.recognize)
        PostCommand(ID_RECOGNIZE);
    else if (start.acquire)
        PostCommand(ID_ACQUIRE);
    else if (!start.file.empty())
        OpenDocumentFile(start.file); // a failure shows its message; the program runs on
    m_splash->CloseSplash();

    m_mainFrame->show();
    m_mainFrame->UpdateCommands();

    // The counter has already been raised when it is tested, so the message appears on the 1000th,
    // 2000th and further thousandth starts.
    const int32_t starts = CountUsage(kStartCount);
    if (starts > 0 && starts % 1000 == 0)
        ShowMessage(57349, MB_OK | MB_ICONINFORMATION, {std::to_string(starts)});

    // Recovery takes precedence: while leftovers exist, neither the task window nor the quick
    // reference offer is posted. Both are also left out after a start that goes straight to
    // recognition or scanning.
    if (!m_leftovers.empty()) {
        PostRecoveryMessage();
    } else if (!start.recognize && !start.acquire) {
        if (GetPrefBool(kShowTaskWindowPreference))
            PostCommand(kShowTaskWindow);
        PostCommand(kQuickReferenceOffer);
    }
    return true;
}

int CMelvora4App::ExitInstance()
{
    // Documents let go of their instruments before the port manager goes.
    ReleaseDocuments();
    StopPlaybackEngine();
    return 0;
}

// The null test matters: without it a null argument would match the first document that has no
// MIDI data. Null is returned when no open document owns the object.
CMelvora4Doc* CMelvora4App::DocumentOfMidi(const CMidi* midi) const
{
    for (const auto& document : m_documents)
        if (midi && document->GetMidi() == midi)
            return document.get();
    return nullptr;
}

// The console and the recorder know just a CMidi, so each callback looks up its document at the
// moment of the call instead of holding a pointer to one. If the document has closed meanwhile,
// the lookup gives null and the console's request is dropped.
void CMelvora4App::InstallConsoleHost()
{
    MidiConsoleHost host;
    host.defaultTempo = [this](CMidi* midi) {
        if (CMelvora4Doc* document = DocumentOfMidi(midi))
            OnScoreSetupCommand(score_setup::kDefaultTempoCommand, document, nullptr);
    };
    host.midiToScore = [this](CMidi* midi) {
        if (CMelvora4Doc* document = DocumentOfMidi(midi))
            ConvertMidiToEnf(document);
    };
    host.updateAllViews = [this](CMidi* midi) {
        if (CMelvora4Doc* document = DocumentOfMidi(midi))
            document->UpdateAllViews(nullptr, 0);
    };
    host.record = [this](CMidi* midi) {
        if (CMelvora4Doc* document = DocumentOfMidi(midi))
            OnConsoleRecord(document);
    };
    host.instrumentSettings = [this] { OnInstrumentSettingsCommand(); };
    host.ownerWindow = [this]() -> QWidget* { return m_mainFrame.get(); };
    SetMidiConsoleHost(std::move(host));
    DocumentRecordingHooks hooks;
    hooks.start = [this](CMidi* midi) {
        CMelvora4Doc* document = DocumentOfMidi(midi);
        // False tells the caller that nothing was started, either because no document owns the
        // MIDI object or because the document refused.
        return document && document->StartArmedRecording();
    };
    hooks.finish = [this](CMidi* midi) {
        // MIDI data without an open document still has to be stopped, so this callback does not
        // simply give up when the lookup fails.
        if (CMelvora4Doc* document = DocumentOfMidi(midi))
            document->FinishRecording();
        else
            midi->Stop();
    };
    SetDocumentRecordingHooks(std::move(hooks));
}

// Queues the command for the next pass of the event loop, so the current call finishes first. With
// the main window as context, Qt drops the pending call if that window is destroyed. Before the
// window exists the application object stands in.
void CMelvora4App::PostCommand(int id)
{
    QObject* context = m_mainFrame ? static_cast<QObject*>(m_mainFrame.get()) : QCoreApplication::instance();
    QTimer::singleShot(0, context, [this, id] { OnCommand(id); });
}

void CMelvora4App::PostRecoveryMessage()
{
    PostCommand(kOfferRecoveryMessage);
}

// Central entry for commands. A handler that takes the id sets it to 0, which skips the later
// handlers and lands in the empty case, so the command states are still refreshed at the end.
// Exceptions end in message 1176 and do not reach the event loop.
void CMelvora4App::OnCommand(int id)
{
    try {
        if (m_observer)
            m_observer(id);
        // Both are read once, before any handler runs. A case that closes the document must not
        // use them afterwards.
        CMelvora4Doc* document = m_mainFrame ? m_mainFrame->ActiveDocument() : nullptr;
        CMelvora4View* view = m_mainFrame ? m_mainFrame->ActiveView() : nullptr;
        // The image documents come first and the MIDI windows second, so an id they share with the
        // score commands acts on the active image or MIDI window.
        if (m_images && m_images->OnCommand(id))
            id = 0; // handled by the active image document
        if (id && m_midiWindows && m_midiWindows->OnCommand(id, document))
            id = 0; // a MIDI window's command
        if (id && OnScanCommand(id))
            id = 0;
        switch (id) {
        case 0: break;
        case kOfferRecoveryMessage: OnOfferRecovery(); break;
        case ID_FILE_OPEN: OnFileOpen(); break;
        case kOpenAnyFile:
        case kOpenPageImages:
        case kOpenMidiAsScore:
            if (id == kOpenMidiAsScore)
                m_requestFlags |= kMidiToScoreOfferRequest;
            // Presets the filter for the dialog opened next: 6 for any file, 3 for page images, 2
            // for MIDI files. OnFileOpen leaves it alone on cancel and puts it back to 6 once
            // files were chosen.
            SetSettingInt(kOpenFilter, id == kOpenAnyFile ? 6 : id == kOpenPageImages ? 3 : 2);
            OnFileOpen();
            break;
        case kOpenLastScore:
            if (const std::string last = GetSettingString(kLastOpenedScore); !last.empty())
                OpenDocumentFile(last);
            break;
        case ID_FILE_NEW: OnFileNew(); break;
        case ID_FILE_NEW_MIDI:
            m_requestFlags |= kNewMidiRequest;
            OnFileNew();
            break;
        case ID_MIDI_TIME_BAR_BEAT_TICK:
        case ID_MIDI_TIME_TICKS:
        case ID_MIDI_VELOCITY_NUMBERS:
        case ID_MIDI_VELOCITY_PERCENT:
            // The command can be recognised without altering anything, for instance when the
            // format is already in use; the views are redrawn only when changed comes back true.
            if (bool changed = false; ApplyMidiDisplayCommand(*this, id, changed) && changed)
                for (const auto& open : m_documents)
                    open->UpdateAllViews(nullptr, 0);
            break;
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
            if (document)
                SaveDocument(document, id == ID_FILE_SAVE_AS);
            break;
        case ID_FILE_CLOSE:
            if (document)
                CloseDocument(document);
            break;
        case ID_APP_EXIT:
            if (m_mainFrame)
                m_mainFrame->close();
            break;
        case ID_EDIT_UNDO:
        case ID_EDIT_REDO:
            if (document)
                document->UndoRedo(id);
            break;
        case kUndoListArrow:
        case kRedoListArrow:
            if (m_mainFrame)
                m_mainFrame->ShowUndoRedoList(id == kUndoListArrow ? ID_EDIT_UNDO : ID_EDIT_REDO, view);
            break;
        case ID_HELP_GUIDE:
            OpenProgramFile(kGuideFile);
            break;
        case ID_HELP_MANUAL:
        {
            // The second name only when the first file is missing; a manual no program opens has its own message.
            const uint32_t manual = ProgramFilePath(kManualFile).empty() ? kManualFileAgain : kManualFile;
            // Still empty here means that both names were tried and neither file exists.
            if (ProgramFilePath(manual).empty())
                ShowMessage(kManualNotFound, MB_OK | MB_ICONWARNING);
            else
                OpenProgramFile(manual);
        }
            break;
        case ID_NEXT_PAGE:
            if (view)
                view->NextPage();
            break;
        case ID_MIDI_DEVICES:
            // The dialog is handed a callback, so the routing of all open documents can be
            // refreshed from within it.
            OnMidiDevicesCommand([this] { RefreshAllPlaybackRouting(); });
            break;
        case ID_INSTRUMENT_SETTINGS:
            OnInstrumentSettingsCommand();
            break;
        case ID_MIDI_THRU:
            OnThruCommand();
            break;
        case ID_MIDI_PANIC:
            OnMidiPanic();
            break;
        case ID_VST_SETUP:
            // New instruments can affect the scores, so they are recomputed, but only when the
            // setup reports true.
            if (RunVstPlaybackSetup(m_mainFrame.get()))
                RecomputeAllScores();
            break;
        case ID_VST_EDITOR:
            ToggleVstEditor();
            break;
        case ID_SAVE_AS_WAVE:
            if (CanSaveAsWave(document))
                SaveAsWave(document);
            break;
        case ID_SWING:
        case ID_RANDOMIZER:
            if (document)
                document->TogglePlaybackStyle(id == ID_SWING ? kSwingSetting : kRandomizerSetting);
            break;
        case ID_CONVERT_MIDI_TO_ENF:
            ConvertMidiToEnf(document);
            break;
        case ID_ENF_VIEW:
            OnEnfView(document);
            break;
        case ID_RECOGNIZE:
            OnRecognize();
            break;
        case ID_JUKEBOX:
            OnJukebox();
            break;
        case ID_PLAYBACK_CONSOLE:
            if (document && IsTransportCommandEnabled(document->GetMidi()))
                CMidiConsole::OnPlaybackConsole(document->GetMidi());
            break;
        case ID_PLAY_PAUSE:
        case ID_PLAY_PAUSE_KEY:
        case ID_PLAY_STOP:
        case ID_PLAY_REWIND:
        case ID_PLAY_RANGE:
            if (document && IsTransportCommandEnabled(document->GetMidi()))
                OnTransportCommand(id, document->GetMidi());
            break;
        case kExternalTimerCommand:
        case kSynchroStartCommand:
        case kMetronomeCommand:
            // Flips the stored value through the settings owner; without an owner the command has
            // no effect.
            if (IPropertiesOwner* settings = GetPlaybackSettings()) {
                const uint32_t setting = RecordToggleSetting(id);
                settings->SetSettingBool(setting, !settings->GetSettingBool(setting));
            }
            break;
        case kRecordCommand:
        case kRecordNewTrackCommand:
        case kStepTimeRecordCommand:
        case kVirtualDrumKitCommand:
            // RecordCommandState decides with the same rules that serve the menu, so an id
            // arriving from a shortcut or the console cannot start a recording while its command
            // is disabled. The checked value is filled in but not needed here.
            if (bool enabled = false, checked = false; document && RecordCommandState(document, id, enabled, checked) && enabled)
                id == kRecordCommand           ? document->OnRecord()
                : id == kRecordNewTrackCommand ? document->OnRecordNewTrack()
                : id == kStepTimeRecordCommand ? document->OnStepTimeRecord()
                                               : document->OnVirtualDrumKit();
            break;
        case kMetronomeSettingsCommand: {
            CMidiMetronomeDialog dialog(nullptr);
            dialog.exec();
            break;
        }
        case kDrumKitDefinitionCommand: {
            CMidiVDrumKitDialog dialog(m_mainFrame.get());
            dialog.exec();
            break;
        }
        case kMidiRecordTask:
            OnMidiRecordTask();
            break;
        case kMiniConsoleRewind:
        case kMiniConsoleStop:
        case kMiniConsolePlayPause:
            // The mini console's buttons act on the active score document.
            if (view && document && IsTransportCommandEnabled(document->GetMidi()))
                OnTransportCommand(id == kMiniConsoleRewind ? ID_PLAY_REWIND
                                   : id == kMiniConsoleStop ? ID_PLAY_STOP
                                                            : ID_PLAY_PAUSE,
                                   document->GetMidi());
            break;
        case kMiniConsoleRecord:
            // The mini console's button takes the enabled state of the ordinary record command,
            // and it needs an active score view as well.
            if (bool enabled = false, checked = false;
                view && document && RecordCommandState(document, kRecordCommand, enabled, checked) && enabled)
                document->OnRecord();
            break;
        case ID_GUITAR_CHORD_LIBRARY:
            if (document && document->GetScore())
                RunGuitarChordLibrary(document->GetScore()->GetDocProperties(), m_mainFrame.get());
            break;
        case ID_PREVIOUS_PAGE:
            if (view)
                view->PreviousPage();
            break;
        case kShowTaskWindow:
            ShowTaskWindow();
            break;
        case kAboutCommand:
            ShowAbout();
            break;
        case kQuickReferenceOffer:
            OnQuickReferenceOffer();
            break;
        case ID_PROGRAM_PREFERENCES:
        case ID_DOCUMENT_PREFERENCES:
            OnPreferences(id);
            break;
        default:
            // The score setup commands are tried first. What they leave goes to zoom, then to the
            // split and view mode of the document's frame, then to the main window, and at last to
            // the active view.
            if (OnScoreSetupCommand(id, document, view))
                break;
            // The zoom range includes both ends, 16 ids in all. Further down m_mainFrame is used
            // without a test of its own, which holds because document can only be non-null when
            // the main window supplied it.
            if (id >= 40270 && id <= 40285 && view)
                view->OnZoom(id);
            else if (((id >= ID_VIEW_TIFF_AND_ENF && id <= ID_VIEW_TIFF_ONLY) || id == ID_SPLIT_HORIZONTAL ||
                      id == ID_SPLIT_VERTICAL) &&
                     document && m_mainFrame->FrameOf(document))
                m_mainFrame->FrameOf(document)->OnCommand(id);
            else if (m_mainFrame && !m_mainFrame->OnFrameCommand(id) && view)
                view->OnCommand(id);
            break;
        }
    } catch (...) {
        ShowMessage(1176, MB_OK | MB_ICONERROR);
    }
    // Runs after a failed command too, since it may have changed the state before it threw.
    if (m_mainFrame)
        m_mainFrame->UpdateCommands();
}

// The object is made on first use and the same one is returned afterwards, so callers share one
// style and see each other's changes.
CDrumData& CMelvora4App::GetPendingDrumStyle()
{
    if (!m_pendingDrumStyle)
        m_pendingDrumStyle = std::make_unique<CDrumData>();
    return *m_pendingDrumStyle;
}

// Uses the same button for three states, tested in this order because a running recording must be
// finished before anything else is considered. The console calls this directly and not through
// OnCommand, so the command states are refreshed here.
void CMelvora4App::OnConsoleRecord(CMelvora4Doc* document)
{
    // Recording: finish; armed: record; else arm through the record dialog.
    CMidi* midi = document->GetMidi();
    if (midi && midi->IsRecording())
        document->FinishRecording();
    else if (document->IsArmed())
        OnPlayPauseCommand(midi);
    else if (bool enabled = false, checked = false; RecordCommandState(document, kRecordCommand, enabled, checked) && enabled)
        document->OnRecord();
    if (m_mainFrame)
        m_mainFrame->UpdateCommands();
}

// Expects the caller to have checked that transport commands are enabled for this MIDI object.
// Synthesiser trouble is reported after the action, because it may only come to light when
// playback tries to sound.
void CMelvora4App::OnTransportCommand(int id, CMidi* midi)
{
    switch (id) {
    case ID_PLAY_PAUSE:
    case ID_PLAY_PAUSE_KEY:
        OnPlayPauseCommand(midi, m_midiWindows && m_midiWindows->ActiveMidiView());
        break;
    case ID_PLAY_STOP: OnPlayStopCommand(midi); break;
    case ID_PLAY_REWIND: OnPlayRewindCommand(midi); break;
    case ID_PLAY_RANGE: CMidiPlayRangeDialog::ShowFor(midi); break;
    default: break;
    }
    ReportSynthProblem();
}

// Turns the problem noted by the synthesiser into a message for the user; with kNone nothing is
// shown, which is the usual case.
void CMelvora4App::ReportSynthProblem()
{
    switch (TakeSynthProblem()) {
    case SynthProblem::kNoSoundDevice: ShowMessage(kNoSoundDeviceMessage, MB_OK | MB_ICONWARNING); break;
    case SynthProblem::kNoSoundFont:
        ShowMessage(kNoSoundFontPackageMessage, MB_OK | MB_ICONWARNING, {kSoundFontFolder});
        break;
    case SynthProblem::kNone: break;
    }
}

// Empty entries are skipped, so gaps close up: with only File1 and File3 filled, the list has two
// entries at index 0 and 1.
void CMelvora4App::LoadRecentFiles()
{
    m_recentFiles.clear();
    for (int n = 1; n <= static_cast<int>(kRecentFiles); ++n) {
        const std::string path = CProfile::App().GetProfileString(kRecentSection, "File" + std::to_string(n), "");
        if (!path.empty())
            m_recentFiles.push_back(path);
    }
}

// All four keys are written each time, the unused ones with an empty text. Otherwise an entry
// dropped from the list would return at the next start.
void CMelvora4App::SaveRecentFiles() const
{
    for (int n = 1; n <= static_cast<int>(kRecentFiles); ++n) {
        const std::size_t index = static_cast<std::size_t>(n - 1);
        CProfile::App().WriteProfileString(kRecentSection, "File" + std::to_string(n),
                                           index < m_recentFiles.size() ? m_recentFiles[index] : "");
    }
}

// Moves a known path to the front instead of adding it twice. From A, B, C, D, adding C gives C,
// A, B, D; adding E to the first list gives E, A, B, C, with D dropped.
void CMelvora4App::AddToRecentFileList(const std::string& path)
{
    m_recentFiles.erase(std::remove(m_recentFiles.begin(), m_recentFiles.end(), path), m_recentFiles.end());
    m_recentFiles.insert(m_recentFiles.begin(), path);
    if (m_recentFiles.size() > kRecentFiles)
        m_recentFiles.resize(kRecentFiles);
    SaveRecentFiles();
}

void CMelvora4App::OpenRecentFile(std::size_t index)
{
    if (index >= m_recentFiles.size())
        return;
    // A copy, not a reference: opening a file reorders m_recentFiles, and the path is still needed
    // below if the opening fails.
    const std::string path = m_recentFiles[index];
    // Images are opened directly because OpenDocumentFile returns null for them even on success,
    // which would remove a good entry from the list.
    const bool opened = IsImageDocumentPath(path) ? m_images && m_images->Open(path) : OpenDocumentFile(path) != nullptr;
    if (!opened) {
        m_recentFiles.erase(std::remove(m_recentFiles.begin(), m_recentFiles.end(), path), m_recentFiles.end());
        SaveRecentFiles();
    }
}

// Returns an empty path when the string is empty or neither place holds the file, so callers test
// the result with empty() and need no further check that it exists.
std::filesystem::path CMelvora4App::ProgramFilePath(uint32_t id)
{
    const std::string name = LoadResString(id);
    if (name.empty())
        return {};
    // Beside the program, else in its data folder (installed, or the build's).
    std::error_code error;
    const std::filesystem::path beside = GetProgramFolderPath() / name;
    if (std::filesystem::is_regular_file(beside, error))
        return beside;
    const std::filesystem::path data = GetProgramDataFolder(name, MELVORA_BUILD_DATA_DIR) / name;
    return std::filesystem::is_regular_file(data, error) ? data : std::filesystem::path();
}

// A missing file gives false without a message; the manual command shows its own in that case.
// Only a file that exists but cannot be opened is reported here.
bool CMelvora4App::OpenProgramFile(uint32_t id)
{
    const fs::path file = ProgramFilePath(id);
    if (file.empty())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = OpenWithDesktop(file.string());
    QApplication::restoreOverrideCursor();
    // The file is there, so this is not the missing-manual message.
    if (!opened)
        ShowMessage(kNoProgramOpened, MB_OK | MB_ICONWARNING, {file.string()});
    return opened;
}

// Raises the stored counter and returns the new value, so the very first use gives 1.
int32_t CMelvora4App::CountUsage(uint32_t counter)
{
    const int32_t count = GetSettingInt(counter) + 1;
    SetSettingInt(counter, count);
    return count;
}

// Takes ownership of a loaded document and brings it to the front. A score's frame must already
// have been made with CreateFrame. MIDI documents have none at this point, so the split is skipped
// for them.
void CMelvora4App::AddDocument(std::unique_ptr<CMelvora4Doc> document)
{
    CMelvora4Doc* added = document.get();
    m_documents.push_back(std::move(document));
    // A score with page images opens split: the images on top, the score below.
    CEMFFrame* frame = m_mainFrame ? m_mainFrame->FrameOf(added) : nullptr;
    // Splits only a frame that still has a single pane, so an existing split is kept. The division
    // is at half the height: 800 pixels put it at 400.
    if (frame && added->GetScore() && added->GetScore()->HasPageImageSlots() &&
        frame->GetSplitter().PaneCount() == 1) {
        frame->GetSplitter().SplitAt(frame->GetSplitter().height() / 2);
        added->UpdateAllViews(nullptr, 3);
    }
    added->UpdateAllViews(nullptr, 0);
    if (m_mainFrame) {
        m_mainFrame->ActivateFrame(added);
        m_mainFrame->UpdateCommands();
    }
}

CMelvora4Doc* CMelvora4App::OpenMidiFile(const std::string& path)
{
    auto document = std::make_unique<CMelvora4Doc>(this);
    if (!document->OnOpenDocument(path))
        return nullptr;
    // The raw pointer is taken before the move, because document is null afterwards. It stays
    // valid as the list holds the same object.
    CMelvora4Doc* opened = document.get();
    AddDocument(std::move(document));
    AddToRecentFileList(opened->GetPathName());
    // The overview window is opened after AddDocument, so the document is already in the list when
    // its window appears.
    if (m_midiWindows)
        m_midiWindows->OpenMidiView(opened, CMidiWindows::kOverview, opened->GetMidi()->GetPart(0), nullptr);
    return opened;
}

// Decides by the path's kind: existing MIDI files go to OpenMidiFile, while the other accepted
// kinds get a frame first and are then loaded. A missing MIDI file fails the first test and ends
// in the cannot-be-opened message.
CMelvora4Doc* CMelvora4App::OpenScoreFile(const std::string& path)
{
    if (IsMidiPath(path) && IsRegularFile(path))
        return OpenMidiFile(path);
    if (!IsRegularFile(path) || (!EndsWithEnf(path) && !IsNiffPath(path) && !IsMusicXmlPath(path))) {
        ShowMessage(kCannotBeOpened, MB_OK | MB_ICONWARNING, {path});
        return nullptr;
    }
    auto document = std::make_unique<CMelvora4Doc>(this);
    // The frame and view come first: the load measures with them.
    if (m_mainFrame)
        m_mainFrame->CreateFrame(document.get());
    if (!document->OnOpenDocument(path)) {
        // The frame goes before the function returns, since the return destroys the document that
        // its view shows.
        if (m_mainFrame)
            m_mainFrame->CloseFrame(document.get());
        return nullptr;
    }
    CMelvora4Doc* opened = document.get();
    AddDocument(std::move(document));
    AddToRecentFileList(opened->GetPathName());
    return opened;
}

// Null does not always mean failure: image files and the two switches return it as well, as they
// yield no document of this list. The path is made canonical first, so every later comparison and
// the recent list use the same spelling.
CMelvora4Doc* CMelvora4App::OpenDocumentFile(const std::string& path)
{
    if (path == "-r") {
        PostCommand(ID_RECOGNIZE);
        return nullptr;
    }
    if (path == "-s") {
        PostCommand(ID_ACQUIRE);
        return nullptr;
    }
    CloseTaskDialog();
    const std::string canonical = CanonicalPath(path);
    if (IsImageDocumentPath(canonical)) {
        if (m_images)
            m_images->Open(canonical);
        return nullptr;
    }
    if (!m_templates.GetDocTemplateForPath(canonical))
        return nullptr;
    for (const auto& document : m_documents) {
        if (document->GetPathName().empty() || CanonicalPath(document->GetPathName()) != canonical ||
            !document->IsModified())
            continue;
        if (ShowMessage(kReload, MB_YESNO | MB_ICONQUESTION, {document->GetTitle()}) == IDYES) {
            CMelvora4Doc* reloading = document.get();
            // The user has agreed to drop the changes, so the flag is cleared to keep
            // CloseDocument from asking about saving them.
            reloading->SetModifiedFlag(false);
            CloseDocument(reloading);
            // The loop must end here: CloseDocument has erased an element of m_documents, which
            // makes the loop's iterators invalid. The file is then loaded again below.
            break;
        }
        if (m_mainFrame)
            m_mainFrame->ActivateFrame(document.get());
        // The answer was No, so the document with its changes is kept, brought to the front and
        // returned in place of a fresh load.
        return document.get();
    }
    return OpenScoreFile(canonical);
}

std::string CMelvora4App::AskSaveFileName(const std::string& suggested, const std::string& filter,
                                          const std::string& title)
{
    // When m_saveDialog is set it replaces the file dialog and is given only the suggested name,
    // not the filter or title.
    if (m_saveDialog)
        return m_saveDialog(suggested);
    return QFileDialog::getSaveFileName(m_mainFrame.get(), QString::fromStdString(title),
                                        QString::fromStdString(suggested),
                                        QString::fromStdString(filter))
        .toStdString();
}

// Asks for a name on Save As, for a document without a path, and for one whose file is of another
// kind, such as an opened MIDI file. Returns false on cancel as well as on a failed write;
// CloseDocument relies on that to keep the document open.
bool CMelvora4App::SaveDocument(CMelvora4Doc* document, bool saveAs)
{
    std::string path = document->GetPathName();
    if (saveAs || path.empty() || !EndsWithEnf(path)) {
        std::string suggested = !path.empty()                         ? path
                                : !document->ProposedPath().empty() ? document->ProposedPath()
                                                                    : document->GetTitle() + ".enf";
        // A bare name starts in the folder used last.
        if (!fs::path(suggested).has_parent_path())
            suggested = (fs::path(LastFolderUsed(kLastScoreFolder)) / suggested).string();
        // An answer without the ending gets it added, so "song" is saved as "song.enf".
        path = AskSaveFileName(suggested, LoadResString(91319) + " (*.enf)");
        if (path.empty())
            return false;
        if (!EndsWithEnf(path))
            path += ".enf";
    }
    const bool saved = document->OnSaveDocument(path);
    if (saved) {
        // The recent list and the last folder change only after a successful save, so neither ever
        // points to a file that was not written by it.
        AddToRecentFileList(document->GetPathName());
        SetSettingString(kLastScoreFolder, GetFolderOfPath(path, true));
    }
    // Done whatever the result, as the titles show both the name and the modified flag.
    if (m_mainFrame)
        m_mainFrame->UpdateTitles();
    return saved;
}

// Returns true only when the document is gone; the pointer must not be used after that. False
// means that it is not in the list, the user cancelled, or the save did not succeed, and the
// document then stays open.
bool CMelvora4App::CloseDocument(CMelvora4Doc* document)
{
    const auto it = std::find_if(m_documents.begin(), m_documents.end(),
                                 [document](const auto& owned) { return owned.get() == document; });
    if (it == m_documents.end())
        return false;
    // Text still being typed is committed first, so that it counts in the test for changes and is
    // included in the save.
    document->CommitTextEditors();
    if (document->IsModified()) {
        const int answer = ShowMessage(kSaveChanges, MB_YESNOCANCEL | MB_ICONQUESTION, {document->GetTitle()});
        if (answer == IDCANCEL)
            return false;
        if (answer == IDYES && !SaveDocument(document, false))
            return false;
    }
    document->OnCloseDocument();
    if (m_midiWindows)
        m_midiWindows->CloseFramesOf(document);
    if (m_mainFrame)
        m_mainFrame->CloseFrame(document);
    // Destroys the document, so it comes last, after the MIDI windows and the score frames that
    // refer to it are closed.
    m_documents.erase(it);
    return true;
}

void CMelvora4App::RecomputeAllScores()
{
    for (const auto& document : m_documents)
        if (CScore* score = document->GetScore())
            score->RecomputeAllMeasures();
}

void CMelvora4App::RefreshAllPlaybackRouting()
{
    for (const auto& document : m_documents)
        document->RefreshPlaybackRouting();
}

// Stops at the first refusal, and what was closed before stays closed. With A, B and C open, C
// goes first; if the user cancels at B, then A and B remain and the result is false.
bool CMelvora4App::CloseAllDocuments()
{
    if (m_images && !m_images->CloseAll())
        return false;
    while (!m_documents.empty())
        if (!CloseDocument(m_documents.back().get()))
            return false;
    return true;
}

namespace {

// The Open dialog's filters (name string, patterns), in the order of the stored filter index (1-based).
constexpr std::array<std::pair<uint32_t, const char*>, 6> kOpenFilters = {{
    {91319, "*.enf"},
    {kMidiFilesFilter, "*.rmi *.mid"},
    {kImageFilesFilter, "*.tif *.tiff *.pdf *.bmp"},
    {kNiffFilter, "*.nif"},
    {93101, "*.xml *.musicxml"},
    {91320, "*.enf *.rmi *.mid *.tif *.tiff *.pdf *.bmp *.nif *.xml *.musicxml"},
}};

} // namespace

// Picks a start folder, asks for one or more files and opens them in turn. Cancelling the folder
// question leaves folder empty, so the stored folder is used as though the keys had not been held.
void CMelvora4App::OnFileOpen()
{
    std::string folder;
    // Shift and Control held: the user picks the folder first.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    if ((held & Qt::ShiftModifier) && (held & Qt::ControlModifier)) {
        QApplication::beep();
        std::string chosen = GetPersonalFolderPath();
        if (BrowseForFolder(kSelectFolder, chosen) == 1)
            folder = chosen;
    }
    if (folder.empty()) {
        // The stored folder of the active view's kind.
        uint32_t setting = kLastScoreFolder;
        if (m_images && m_images->ActiveView())
            setting = kLastImageFolder;
        else if (m_midiWindows && m_midiWindows->ActiveMidiView())
            setting = kLastMidiFolder;
        folder = LastFolderUsed(setting);
    }
    std::vector<std::string> paths;
    if (m_openDialog) {
        // When m_openDialog is set it supplies the paths in place of the file dialog, and the
        // filter list is not built.
        paths = m_openDialog(folder);
    } else {
        QStringList filters;
        for (const auto& [name, pattern] : kOpenFilters)
            filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(LoadResString(name)), QLatin1String(pattern));
        const int index = GetSettingInt(kOpenFilter);
        // A stored index outside the list, such as 0 when nothing was stored, selects the first
        // filter. A stored 3 selects entry 2, the image files.
        QString selected = filters.value(index >= 1 && index <= static_cast<int>(filters.size()) ? index - 1 : 0);
        for (const QString& path : QFileDialog::getOpenFileNames(
                 m_mainFrame.get(), QString(), QString::fromStdString(folder), filters.join(QStringLiteral(";;")),
                 &selected))
            paths.push_back(path.toStdString());
    }
    // Cancel keeps the filter, so a preset open is preselected next time.
    if (paths.empty())
        return;
    SetSettingInt(kOpenFilter, 6);
    // The folder chosen is the one the next dialog of that kind starts in.
    const std::string& first = paths.front();
    // Only the first file decides which kind's folder is stored, even when the selection mixes
    // kinds.
    SetSettingString(IsImageDocumentPath(first) ? kLastImageFolder
                     : IsMidiPath(first)        ? kLastMidiFolder
                                                : kLastScoreFolder,
                     GetFolderOfPath(first, true));
    for (const std::string& path : paths)
        OpenDocumentFile(path);
}

// The wanted setting comes first in the list and may occur a second time, which does no harm. A
// folder that was deleted or is not mounted is passed over: if the MIDI folder is gone, the score
// folder is tried, then the image folder, then the personal folder.
std::string CMelvora4App::LastFolderUsed(uint32_t setting) const
{
    // That kind's folder, else another kind's, else the personal folder.
    for (const uint32_t id : {setting, kLastScoreFolder, kLastImageFolder, kLastMidiFolder}) {
        std::string folder = GetSettingString(id);
        std::error_code error;
        if (!folder.empty() && fs::is_directory(folder, error))
            return folder;
    }
    return GetPersonalFolderPath();
}

// Called in the running copy with the arguments of a later start. The window is restored and
// raised even when there are no arguments, so starting the program again simply brings it forward.
void CMelvora4App::OnSecondStart(const QStringList& arguments)
{
    if (m_mainFrame) {
        if (m_mainFrame->isMinimized())
            m_mainFrame->showNormal();
        m_mainFrame->raise();
        m_mainFrame->activateWindow();
    }
    const StartArguments start = ParseStartArguments(arguments);
    if (start.recognize)
        PostCommand(ID_RECOGNIZE);
    else if (start.acquire)
        PostCommand(ID_ACQUIRE);
    else if (!start.file.empty() && IsRegularFile(start.file))
        OpenDocumentFile(start.file);
}

// Deals with one leftover file per call and posts itself again for the next, so the event loop
// runs between documents. Of three files with the first already deleted, this call drops that one
// and opens the second, the next call opens the third, and the last finds the list empty and
// returns.
void CMelvora4App::OnOfferRecovery()
{
    fs::path leftover;
    while (!m_leftovers.empty() && leftover.empty()) {
        std::error_code error;
        if (fs::is_regular_file(m_leftovers.front(), error))
            leftover = m_leftovers.front();
        m_leftovers.erase(m_leftovers.begin());
    }
    if (leftover.empty())
        return;
    // Zero means not asked yet. The answer is remembered, so the question comes once and holds for
    // the later files too.
    if (m_recoveryAnswer == 0) {
        std::string text = LoadResString(36);
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, LoadResString(91324));
        m_recoveryAnswer = ShowMessageText(text, MB_YESNO | MB_ICONQUESTION) == IDYES ? IDYES : IDNO;
    }
    std::error_code error;
    if (m_recoveryAnswer != IDYES) {
        fs::remove(leftover, error);
        return;
    }
    // The flag covers just the load, so that it can be told apart from an ordinary opening, and
    // must be cleared before any other document is opened.
    m_requestFlags |= kRecoveryRequest;
    auto document = std::make_unique<CMelvora4Doc>(this);
    if (m_mainFrame)
        m_mainFrame->CreateFrame(document.get());
    const bool opened = document->OnOpenDocument(leftover.string());
    m_requestFlags &= ~kRecoveryRequest;
    if (opened) {
        // Without a path the next save asks for a name and cannot write to the leftover file. The
        // modified flag makes closing ask about saving the recovered work.
        document->ClearPathName();
        document->SetTitle(Untitled());
        document->SetModifiedFlag(true);
        // The job is safe in the document's own recovery file before the leftover goes.
        document->GetAutosave().Save();
        AddDocument(std::move(document));
    } else if (m_mainFrame) {
        m_mainFrame->CloseFrame(document.get());
    }
    fs::remove(leftover, error);
    PostRecoveryMessage();
}
