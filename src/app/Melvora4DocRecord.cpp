// Recording of a score document: arming record-target piano rolls, starting
// the recorder on their tracks, and finishing with a quantisation that in a
// score document also writes the staves again, as one undo step.

#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/MidiWindows.h"
#include "score/edit/EditTransaction.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midi/convert/MidiQuantizer.h"
#include "midi/convert/ScoreRegeneration.h"
#include "midiviews/MidiView.h"
#include "midiviews/MidiViewBase.h"
#include "midiviews/dialogs/MidiRecordDialogs.h"
#include "platform/StringTable.h"
#include "playback/DocumentTransport.h"
#include "playback/MidiConsoleLink.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiRecorder.h"
#include "playback/PlaybackEngine.h"
#include "playback/PlaybackSequence.h"
#include "score/Score.h"

namespace {

// Takes a document through arming, recording and finishing. Arming opens piano rolls and stores
// them as one or two record targets; starting hands their tracks to the sequence's recorder and
// sets the transport recording; finishing stops it, quantises what was recorded and disarms. The
// targets, the record mode (1 for the drum kit, 0 otherwise), the new-track and step-time flags
// and the split pitch are kept in the document, so a command acts on what earlier ones left there.
// StartArmedRecording therefore needs a first target that has a track, and NotifyRecordState
// follows a change so that views and an open console show it.
constexpr int kPlayStateHint = 13;
constexpr int kHintMidiFull = 0;
constexpr uint32_t kStringNewTrack = 44187;
constexpr int kShuttleCommand = 32924;
constexpr int kDocRecordCommand = 22442, kRecordNewTrackCommand = 33176, kStepTimeRecordCommand = 22459,
              kVirtualDrumKitCommand = 32883;
// The key limit of the last target: every key.
constexpr int kEveryKey = 0x80;

// Starts with the view itself and climbs the parent chain. The result is null for a null view or
// one outside any sub-window, so callers test it before use.
QMdiSubWindow* SubWindowOf(QWidget* view)
{
    for (QWidget* widget = view; widget; widget = widget->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(widget))
            return sub;
    return nullptr;
}

// Two record views: the second over the top half of the client area, the first over the bottom half.
void StackRecordViews(QWidget* first, QWidget* second)
{
    QMdiSubWindow* bottom = SubWindowOf(first);
    QMdiSubWindow* top = SubWindowOf(second);
    QMdiArea* area = bottom ? bottom->mdiArea() : nullptr;
    // Tabs stay tabs: only free windows are stacked.
    if (!bottom || !top || !area || area->viewMode() != QMdiArea::SubWindowView)
        return;
    const QRect client = area->viewport()->rect();
    const int half = client.height() / 2;
    // A maximised or minimised window goes back to its normal state first; otherwise the geometry
    // set below would not show as a half of the area.
    for (QMdiSubWindow* sub : {top, bottom})
        if (sub->isMaximized() || sub->isMinimized())
            sub->showNormal();
    top->setGeometry(0, 0, client.width(), half);
    // The bottom window takes what is left over, so an odd height leaves no gap: 701 pixels give
    // 350 above and 351 below.
    bottom->setGeometry(0, half, client.width(), client.height() - half);
    top->show();
    bottom->show();
}

} // namespace

// Returns false and leaves both outputs untouched when the id is none of the four record commands.
// With a null document both outputs become false, because midi and armed are tested before the
// document is dereferenced.
bool RecordCommandState(const CMelvora4Doc* document, int id, bool& enabled, bool& checked)
{
    if (id != kDocRecordCommand && id != kRecordNewTrackCommand && id != kStepTimeRecordCommand &&
        id != kVirtualDrumKitCommand)
        return false;
    const bool midi = document && document->HasOwnMidi();
    const bool armed = document && document->IsArmed();
    const bool drumKit = document && document->GetRecordMode() == 1;
    switch (id) {
    case kVirtualDrumKitCommand:
        enabled = midi && !document->HasOwnScore() && IsPlaybackLibraryLoaded();
        checked = armed && drumKit;
        break;
    case kDocRecordCommand:
        enabled = midi && IsRecordingAvailable();
        checked = armed;
        break;
    case kRecordNewTrackCommand:
        enabled = midi && IsRecordingAvailable();
        checked = armed && document->GetNewTrackFlag();
        break;
    default:
        // Step time is refused in drum-kit mode, since StartArmedRecording then goes through
        // StartRecordingIntoTrack, which does not look at the step-time flag.
        enabled = midi && IsRecordingAvailable() && !drumKit;
        checked = armed && document->GetStepTimeFlag();
        break;
    }
    return true;
}

// Makes the track's piano roll the sole target in ordinary mode, replacing whatever was armed
// before. If no view opens, both targets end up null and the result is false.
bool CMelvora4Doc::ArmTrack(CMidiTrack* track)
{
    CMidiPerTrackView* view = OpenRecordView(track);
    SetRecordTarget(0, view);
    SetRecordTarget(1, nullptr);
    SetRecordMode(0);
    NotifyRecordState();
    return view != nullptr;
}

// Gives null for a null track, without the application or its MIDI windows, or when the opened
// widget is not a per-track view; dynamic_cast passes a null widget through as null.
CMidiPerTrackView* CMelvora4Doc::OpenRecordView(CMidiTrack* track)
{
    CMidiWindows* windows = m_app ? m_app->GetMidiWindows() : nullptr;
    QWidget* view = windows && track ? windows->OpenMidiView(this, CMidiWindows::kPianoRoll, nullptr, track) : nullptr;
    return dynamic_cast<CMidiPerTrackView*>(view);
}

// Leaves the record mode, the split pitch and the step-time flag alone, and tells nobody. Callers
// follow it with NotifyRecordState.
void CMelvora4Doc::Disarm()
{
    SetRecordTarget(0, nullptr);
    SetRecordTarget(1, nullptr);
    SetNewTrackFlag(false);
}

void CMelvora4Doc::NotifyRecordState()
{
    UpdateViewsWithHint(kPlayStateHint, nullptr);
    // The console is told separately, and just when it shows this document's MIDI, because it may
    // be showing another one.
    if (IMidiConsoleSink* console = GetOpenMidiConsole(); console && GetMidi() && console->GetShownMidi() == GetMidi())
        console->OnMidiChange(kPlayStateHint);
}

bool CMelvora4Doc::IsRecordingAllowed() const
{
    CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(true);
    return IsRecordingAvailable() && !(playback && (playback->IsPlaying() || playback->IsRecording()));
}

// Works as a toggle: an armed document is disarmed without a dialog. Otherwise the dialog picks
// one track, or two for two hands, and the method merely arms them; StartArmedRecording does the
// recording.
void CMelvora4Doc::OnRecord()
{
    if (IsArmed()) {
        Disarm();
        NotifyRecordState();
        return;
    }
    if (!GetMidi() || !IsRecordingAllowed())
        return;
    CMidiNewTrackDialog dialog(this, m_app ? m_app->GetMainFrame() : nullptr);
    dialog.SetTwoHandsCapable(true);
    if (dialog.exec() != QDialog::Accepted || !dialog.GetTrack()) {
        NotifyRecordState();
        return;
    }
    CMidiTrack* first = dialog.GetTrack();
    CMidiTrack* second = dialog.GetTwoHands() ? dialog.GetRightTrack() : nullptr;
    // The split pitch is stored under the name of a channel. StartArmedRecording reads it back as
    // the key limit of the first track when there are two targets.
    SetRecordedChannel(dialog.GetSplitPitch());
    SetRecordTarget(0, nullptr);
    SetRecordTarget(1, nullptr);
    CMidiPerTrackView* firstView = OpenRecordView(first);
    // When both hands name the same track it is opened once and recorded as a single target,
    // without a split.
    CMidiPerTrackView* secondView = second && second != first ? OpenRecordView(second) : nullptr;
    SetRecordTarget(0, firstView);
    SetRecordTarget(1, secondView);
    if (firstView && secondView)
        StackRecordViews(dynamic_cast<QWidget*>(firstView), dynamic_cast<QWidget*>(secondView));
    SetNewTrackFlag(false);
    SetRecordMode(0);
    NotifyRecordState();
}

// If armed, hands over to OnRecord, which disarms. Otherwise it appends a track to the first part
// inside its own transaction and arms that track.
void CMelvora4Doc::OnRecordNewTrack()
{
    if (IsArmed()) {
        OnRecord();
        return;
    }
    CMidi* midi = GetMidi();
    CEditTransaction* transaction = GetEditTransaction();
    if (!midi || !transaction || !IsRecordingAllowed() || midi->GetPartCount() == 0)
        return;
    CMidiPart* part = midi->GetPart(0);
    transaction->Begin(0);
    CMidiTrack* track =
        CMidiTrack::InsertMidiTrackEdit(transaction, part, part->GetTrackCount(), LoadResString(kStringNewTrack));
    transaction->End();
    // The views learn of the added track before its piano roll is opened below.
    UpdateAllViews(nullptr, kHintMidiFull);
    SetRecordedChannel(0);
    if (track) {
        SetRecordTarget(0, OpenRecordView(track));
        SetRecordTarget(1, nullptr);
        SetRecordMode(0);
        SetNewTrackFlag(true);
    }
    NotifyRecordState();
}

// Switching the flag off leaves the arming as it is; the next start then records in the ordinary
// way. Switching it on goes through OnRecord to choose the targets.
void CMelvora4Doc::OnStepTimeRecord()
{
    const bool wasOn = GetStepTimeFlag();
    SetStepTimeFlag(!wasOn);
    if (!wasOn)
        OnRecord();
}

// While armed, this just flips the mode between 0 and 1 and keeps the targets. Unarmed, it asks
// for a track first, and a cancelled dialog leaves targets and mode unchanged.
void CMelvora4Doc::OnVirtualDrumKit()
{
    if (IsArmed()) {
        SetRecordMode(GetRecordMode() == 1 ? 0 : 1);
        NotifyRecordState();
        return;
    }
    if (!GetMidi())
        return;
    CMidiNewTrackDialog dialog(this, m_app ? m_app->GetMainFrame() : nullptr);
    if (dialog.exec() == QDialog::Accepted && dialog.GetTrack())
        if (CMidiPerTrackView* view = OpenRecordView(dialog.GetTrack())) {
            SetRecordTarget(0, view);
            SetRecordTarget(1, nullptr);
            SetRecordMode(1);
        }
    NotifyRecordState();
}

void CMelvora4Doc::StartRecordingIntoTrack(CMidiTrack* track, int channel)
{
    CMidi* midi = GetMidi();
    if (!track || !midi)
        return;
    auto* sequence = dynamic_cast<CPlaybackSequence*>(midi->GetPlaybackSequence(true));
    if (!sequence)
        return;
    CMidiRecorder* recorder = sequence->EnsureRecorder();
    recorder->SetSingleTarget(track);
    recorder->SetTrackChannel(track, channel);
    midi->Record(GetRecordMode() == 1 ? kRecordDrumKit : kRecordFromDevices);
}

bool CMelvora4Doc::StartArmedRecording()
{
    CMidi* midi = GetMidi();
    CMidiPerTrackView* first = GetRecordTarget(0);
    if (!midi || !first || !first->GetTrack())
        return false;
    if (CMidiViewBase::IsShuttleMode() && m_app)
        m_app->OnCommand(kShuttleCommand);
    // If the sequence is not rewound, its present score time becomes the play start, so the take
    // begins where playback stands.
    if (CMidiPlaybackSequence* sequence = midi->GetPlaybackSequence(false); sequence && !sequence->IsRewound()) {
        midi->SetPlayStartTime(sequence->GetScoreTime());
        sequence->SetStartMode(0);
        UpdateMidiViews(nullptr, kHintMidiRefresh, nullptr);
    }
    if (auto* view = dynamic_cast<QWidget*>(first))
        if (QMdiSubWindow* sub = SubWindowOf(view))
            sub->raise();
    if (GetRecordMode() == 1) {
        StartRecordingIntoTrack(first->GetTrack(), first->GetTrackItem());
    } else {
        CMidiPerTrackView* second = GetRecordTarget(1);
        if (second && !second->GetTrack())
            second = nullptr;
        if (auto* view = second ? dynamic_cast<QWidget*>(second) : nullptr)
            if (QMdiSubWindow* sub = SubWindowOf(view))
                sub->raise();
        // The two lists run in parallel, one key limit per track. One target gives {128}; two with
        // a split pitch of 60 give {60, 128}. MIDI keys end at 127, so the last limit shuts none
        // out.
        std::vector<CMidiTrack*> tracks{first->GetTrack()};
        std::vector<int> limits;
        if (second) {
            tracks.push_back(second->GetTrack());
            limits.push_back(GetRecordedChannel());
        }
        limits.push_back(kEveryKey);
        auto* sequence = dynamic_cast<CPlaybackSequence*>(midi->GetPlaybackSequence(true));
        if (!sequence)
            return false;
        CMidiRecorder* recorder = sequence->EnsureRecorder();
        recorder->SetTargets(tracks, limits);
        recorder->SetTrackChannel(first->GetTrack(), first->GetTrackItem());
        if (second)
            recorder->SetTrackChannel(second->GetTrack(), second->GetTrackItem());
        midi->Record(GetStepTimeFlag() ? kRecordStepTime : kRecordFromDevices);
    }
    NotifyRecordState();
    return true;
}

namespace {

// Quantises the recorded tracks (a track listed twice in a row counts once) and, in a
// score, writes their staves again; linked tracks only in a score.
void QuantizeRecording(const CMidiRecorder& recorder, const CMidi& midi, CEditTransaction* transaction, bool ownScore)
{
    // The grid is a quarter note unless a snap grid above 1 tick is set. With 480 ticks per
    // quarter and a snap of 120, the grid is 120 and the tolerance 40; the floor of 1 matters for
    // grids under 3 ticks.
    int32_t grid = midi.GetTicksPerQuarter();
    if (midi.GetSnapGrid() > 1)
        grid = midi.GetSnapGrid();
    CMidiQuantizer quantizer;
    quantizer.roundingMode = ownScore ? 2 : 1;
    quantizer.tuplets = false;
    quantizer.tolerance = std::max(grid / 3, 1);
    quantizer.transaction = transaction;
    transaction->Begin(0);
    const CMidiTrack* previous = nullptr;
    for (int index = 0; CMidiTrack* track = recorder.GetTarget(index); ++index) {
        if (track == previous)
            continue;
        previous = track;
        if (ownScore && !track->GetStaff())
            continue;
        // Quantising comes first because the staff is written from the track's notes.
        quantizer.QuantizeTrack(track, grid, grid);
        if (ownScore)
            RegenerateStaffFromTrack(track, transaction);
    }
    transaction->End();
}

} // namespace

void CMelvora4Doc::FinishRecording()
{
    CMidi* midi = GetMidi();
    if (!midi)
        return;
    CMidiPerTrackView* first = GetRecordTarget(0);
    auto* sequence = dynamic_cast<CPlaybackSequence*>(midi->GetPlaybackSequence(false));
    CMidiRecorder* recorder = sequence ? sequence->GetRecorder() : nullptr;
    const bool ownScore = GetScore() && midi->GetScore() == GetScore();
    // In a score the recording, its quantising and the staves written again are one undo
    // step: undone apart, the staves would write the unquantised notes out of the track.
    bool finished = false;
    // The step captures local variables by reference, so it must be taken off the recorder again
    // before this method returns, as happens right after Stop.
    if (first && recorder && ownScore)
        recorder->SetFinishStep([&](CEditTransaction* transaction) {
            QuantizeRecording(*recorder, *midi, transaction, true);
            finished = true;
        });
    midi->Stop();
    if (recorder)
        recorder->SetFinishStep(nullptr);
    CEditTransaction* transaction = GetEditTransaction();
    // If the step ran during Stop, finished is true and the tracks are not quantised twice.
    // Otherwise, as in a document without its own score, quantising needs the document's
    // transaction and forms its own step.
    if (first && recorder && (finished || transaction)) {
        if (!finished)
            QuantizeRecording(*recorder, *midi, transaction, ownScore);
        if (ownScore)
            RefreshLayout();
        UpdateAllViews(nullptr, kHintMidiFull);
    }
    // Reached even when nothing was quantised, so with a MIDI present a stopped session leaves no
    // target, mode or split pitch behind.
    Disarm();
    SetRecordMode(0);
    SetRecordedChannel(0);
    NotifyRecordState();
}
