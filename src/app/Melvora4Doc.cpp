/*
 * Carries a score document from opening to closing: it reads and writes ENF scores, passes other
 * file types to their own readers, steps through undo and redo and schedules autosaves. While a
 * file is being opened m_ready is false, and the earlier value is put back when the attempt ends.
 * The modified state has two sources, the history's saved mark and m_changedOutsideHistory, so a
 * change the history does not record has to go through SetModifiedFlag rather than the base class
 * version.
 */
#include "app/Melvora4Doc.h"
#include "app/MidiWindows.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <QTimer>

#include "app/Melvora4App.h"
#include "app/Melvora4View.h"
#include "app/MidiConversion.h"
#include "app/MusicXmlOpen.h"
#include "app/ProgressJob.h"
#include "score/records/DrumData.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/PerformanceStyles.h"
#include "midi/PlaybackLink.h"
#include "midiviews/dialogs/MidiPlayRangeDialog.h"
#include "platform/MessageService.h"
#include "platform/PathUtilities.h"
#include "playback/DocumentTransport.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionResults.h"
#include "playback/ui/MidiConsole.h"
#include "score/Autosave.h"
#include "score/EnfWriter.h"
#include "score/Score.h"
#include "score/edit/EditTransaction.h"
#include "editing/HistoryLayout.h"
#include "editing/ScoreEditController.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr uint32_t kLastOpenedScore = 265;
constexpr uint32_t kLastScoreFolder = 266;
constexpr uint32_t kQuietLoad = 0x400;
constexpr uint32_t kRecoveryRequest = 0x10000;
constexpr uint32_t kInvalidImageAssociations = 77;
constexpr uint32_t kCannotBeSaved = 91317;

} // namespace

// Folders are not split off first, so "a/Song.ENF" gives "enf" but "dir.v2/song" gives "v2/song".
// Callers should compare the result with a whole extension, as OnOpenDocument does.
std::string FileExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

CMelvora4Doc::CMelvora4Doc(CMelvora4App* app) : m_app(app), m_summary(std::make_unique<RecogSummary>())
{
    SetApplicationSettings(app);
    SetFirstViewDevice(&m_firstView);
    // The callback captures this and looks the score up at each save, so it follows a replaced
    // score and reports failure while there is none.
    m_autosave = std::make_unique<CAutosaveFile>(app, app ? app->GetAutosaveFolder() : GetAutosaveFolder(),
                                                 [this](const std::string& path) {
                                                     return GetScore() && SaveEnf(*GetScore(), path);
                                                 });
}

CDrumData& CMelvora4Doc::GetDrumStyle()
{
    if (!m_drumStyle)
        m_drumStyle = std::make_unique<CDrumData>();
    return *m_drumStyle;
}

CMelvora4Doc::~CMelvora4Doc()
{
    // A pane given up to the scan view may still wait for its deletion.
    DetachViews();
    m_autosave->DeleteFile();
    // The model base class outlives the members, so it must drop its pointer before m_firstView is
    // destroyed.
    SetFirstViewDevice(nullptr);
}

bool CMelvora4Doc::IsBusyDocument() const
{
    return IsBusy() || (m_app && m_app->IsApplyingScoreStructure());
}

void CMelvora4Doc::TogglePlaybackStyle(uint32_t setting)
{
    if (!GetScore() || !GetMidi())
        return;
    // The preference is flipped before ApplyPlaybackStyles so that the restyling runs with the new
    // setting. SetModifiedFlag records a change outside the history, so undoing back to the saved
    // mark will not show the document as saved.
    SetPrefBool(setting, !GetPrefBool(setting));
    SetModifiedFlag();
    ApplyPlaybackStyles(GetMidi());
    UpdateAllViews(nullptr, 0);
}

// The score is read into a separate object and handed to the document only on success, so a failed
// load leaves the current score in place. A corrupt file is reported inside the job and ends as an
// ordinary 0 result.
bool CMelvora4Doc::LoadEnfFile(const std::string& path)
{
    auto score = std::make_unique<CScore>(0, this);
    CEnfReadStream stream(path, this);
    bool loaded = false;
    CProgressJob job([&](CProgressJob& progress) {
        try {
            return stream.LoadFile() && score->LoadEnf(this, stream, &progress) ? 1 : 0;
        } catch (const CCorruptFileError&) {
            ShowMessage(162, MB_OK | MB_ICONWARNING);
            return 0;
        }
    });
    loaded = job.Run() != 0;
    if (!loaded)
        return false;
    SetScore(std::move(score));
    return true;
}

bool CMelvora4Doc::OnOpenDocument(const std::string& path)
{
    // The earlier value is kept rather than assuming true; the NIFF and MIDI branches receive it
    // as a parameter because they return straight from here.
    const bool ready = m_ready;
    m_ready = false;
    if (!CDocument::OnOpenDocument(path)) {
        m_ready = ready;
        return false;
    }
    if (m_app && (m_app->GetRequestFlags() & kRecoveryRequest))
        m_recovered = true;
    if (IsNiffPath(path))
        return OpenNiffDocument(path, ready);
    if (IsMidiPath(path))
        return OpenMidiDocument(path, ready);
    if (IsMusicXmlPath(path)) {
        const bool imported = OpenMusicXmlDocument(*this, path);
        if (imported) {
            RefreshLayout();
            SetPathName(path);
            SetModifiedFlag(false);
        }
        m_ready = ready;
        return imported;
    }
    if (FileExtension(path) != "enf") {
        m_ready = ready;
        return false;
    }
    if (!LoadEnfFile(path)) {
        m_ready = ready;
        return false;
    }
    if (m_app) {
        m_app->SetSettingString(kLastOpenedScore, path);
        // GetScore() is not null here, since LoadEnfFile has just succeeded. The warning needs a
        // score that has image slots with at least one image not loaded, and kQuietLoad suppresses
        // it.
        if (!(m_app->GetRequestFlags() & kQuietLoad) && GetScore()->HasPageImageSlots() &&
            !GetScore()->AllPageImagesLoaded())
            ShowMessage(kInvalidImageAssociations, MB_OK | MB_ICONWARNING);
    }
    // Finishing: measures recomputed, pages laid out (unless the reader did
    // with the view's device), the folder remembered.
    GetScore()->RecomputeAllMeasures();
    if (GetScore()->GetLayoutCount() == 0)
        RefreshLayout();
    if (m_app) {
        m_app->SetSettingString(kLastScoreFolder, GetFolderOfPath(path, true));
    }
    SetPathName(path);
    // Cleared after the recomputation and layout, so the history's saved mark matches the document
    // as it was opened.
    SetModifiedFlag(false);
    m_ready = ready;
    return true;
}

void CMelvora4Doc::RefreshLayout()
{
    if (CScore* score = GetScore()) {
        score->RefreshParts(nullptr);
        score->RefreshParts(nullptr);
    }
}

void CMelvora4Doc::CommitTextEditors()
{
    for (CDocView* view : GetViews())
        if (auto* scoreView = dynamic_cast<CMelvora4View*>(view))
            if (CScoreEditController* controller = scoreView->GetController())
                controller->CloseTextEditor(false);
}

// Open text editors are closed first, otherwise text still being typed would be absent from the
// file. An exception from the writer is treated like a false result, and the path changes only
// after a successful write.
bool CMelvora4Doc::OnSaveDocument(const std::string& path)
{
    if (!GetScore())
        return false;
    CommitTextEditors();
    bool saved = false;
    try {
        saved = SaveEnf(*GetScore(), path);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!saved) {
        ShowMessage(kCannotBeSaved, MB_OK | MB_ICONERROR, {path});
        return false;
    }
    SetPathName(path);
    SetModifiedFlag(false);
    return true;
}

void CMelvora4Doc::RefreshPlaybackRouting()
{
    // Every instrument is marked changed before the allocation is refreshed, so that none keeps a
    // channel chosen for the former devices.
    GetInstrumentList().MarkAllChanged();
    GetInstrumentList().RefreshChannelAllocation();
    const IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    if (CMidi* midi = GetMidi())
        midi->SetNativeSoundsMode(engine && engine->UsesSoftwareSynthesiser());
}

void CMelvora4Doc::OnCloseDocument()
{
    // Rewind: playback of this document stops and goes back to the start.
    OnPlayRewindCommand(GetMidi());
    // The console lets go of the document (no conversion is offered).
    if (CMidiConsole::IsShowing(GetMidi())) {
        CMidiConsole::GetOpen()->CloseWithoutConversion();
    }
    // The play-range dialog goes with its document.
    if (CMidiPlayRangeDialog* range = CMidiPlayRangeDialog::Get(); range && GetMidi() && range->GetMidi() == GetMidi())
        range->SetMidi(nullptr);
    CDocument::OnCloseDocument();
}

// Passing false also moves the history's saved mark to the current position. OnUndoHistoryAction
// and UndoRedo call the base version instead, because their changes are in the history and must
// not set m_changedOutsideHistory.
void CMelvora4Doc::SetModifiedFlag(bool modified)
{
    CDocument::SetModifiedFlag(modified);
    m_changedOutsideHistory = modified;
    if (!modified)
        GetHistory().MarkSaved();
}

void CMelvora4Doc::OnUndoHistoryAction()
{
    // Called before the action acts: the save waits until it is done.
    CDocument::SetModifiedFlag(true);
    // CountAction comes first in the condition, so actions are still counted while a save is
    // pending. Several due actions before the event loop runs share one save.
    if (!m_autosave->CountAction() || m_autosavePending)
        return;
    m_autosavePending = true;
    // With m_deferred as context, Qt drops the callback if the document is destroyed first, so the
    // captured this is not used after its end.
    QTimer::singleShot(0, &m_deferred, [this] {
        m_autosavePending = false;
        m_autosave->Save();
    });
}

// Any command other than 57643 redoes. The loop stops at the first step that returns 0: with count
// 3 and two steps available, each returning 1, done is 2 and the result is still true. Only when
// nothing moved are the flag, layout and views left alone.
bool CMelvora4Doc::UndoRedo(int command, int count)
{
    CommitTextEditors();
    int done = 0;
    for (int n = 0; n < count; ++n) {
        const int step = command == 57643 ? GetHistory().Undo() : GetHistory().Redo();
        if (!step)
            break;
        done += step;
    }
    if (!done)
        return false;
    // Back at the saved state the document is as saved.
    CDocument::SetModifiedFlag(m_changedOutsideHistory || !GetHistory().IsAtSavedMark());
    // One action lays out what it marked stale; more, or a structural one, the parts.
    const CMultiOperation* step = done == 1 ? GetHistory().GetLastStep() : nullptr;
    // A null step stands for more than one action; whenever the partial refresh returns false, the
    // whole layout is rebuilt.
    if (GetScore() && !RefreshAfterHistoryStep(*GetScore(), step))
        RefreshLayout();
    UpdateAllViews(nullptr, 0);
    return true;
}
