/*
 * Carries what the MIDI views have in common: the program shell they talk to, the snap grid, the
 * shared menu commands and the choice of the track to show. Commands come in through one method
 * that runs them and one that reports their menu state, and both leave unknown ids to the caller.
 * The shell is a single pointer for the whole program, so replacing it affects all views at once.
 */
#include "midiviews/MidiView.h"
#include "midiviews/MidiSelectionDialog.h"

#include "midi/MidiEvent.h"

#include <cstdlib>

#include <QWidget>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"

namespace {
IMidiViewShell g_defaultShell;
// Points to the default shell from the start, so MidiViewShell can return a reference without a
// null check.
IMidiViewShell* g_shell = &g_defaultShell;
} // namespace

bool IMidiViewShell::HasOwnScore(const CScoreDocModel* document) const
{
    return document && document->GetScore();
}

bool IMidiViewShell::HasOwnMidi(const CScoreDocModel* document) const
{
    return document && document->GetMidi() && document->GetMidi()->GetPartCount() > 0;
}

bool IMidiViewShell::GetSettingBool(uint32_t id) const
{
    return id == kSettingSynchronizeViews && m_synchronize;
}

void IMidiViewShell::SetSettingBool(uint32_t id, bool value)
{
    if (id == kSettingSynchronizeViews)
        m_synchronize = value;
}

void IMidiViewShell::CloseViewFrame(QWidget* view)
{
    // Closes the top-level window around the view, not just the view itself; a null view is
    // ignored.
    if (QWidget* top = view ? view->window() : nullptr)
        top->close();
}

IMidiViewShell& MidiViewShell()
{
    return *g_shell;
}

void SetMidiViewShell(IMidiViewShell* shell)
{
    g_shell = shell ? shell : &g_defaultShell;
}

int CMidiView::GetSnapTicks() const
{
    const CMidi* midi = GetMidi();
    // The lower limit of 1 keeps SnapTime from dividing by zero.
    return midi ? std::max<int32_t>(1, midi->GetSnapGrid()) : 1;
}

int CMidiView::SnapTime(int time, int alternative) const
{
    if (!GetMidi())
        return time;
    const int grid = GetSnapTicks();
    int remainder = time % grid;
    // The remainder of a negative time is negative in C++, so it is moved into the range 0 to grid
    // - 1. With grid 120, time -10 gives 110, and the nearest point becomes -120 + 120 = 0.
    if (remainder < 0)
        remainder += grid;
    int nearest = time - remainder;
    if (remainder > grid / 2)
        nearest += grid;
    // The differences are taken in 64 bits, so two times far apart cannot overflow. At equal
    // distance the grid point wins.
    if (std::abs(static_cast<long long>(time) - alternative) < std::abs(static_cast<long long>(time) - nearest))
        return alternative;
    return nearest;
}

bool CMidiView::OnMidiViewCommand(int id)
{
    if (id == ID_MIDI_SHOW_ACTUAL_PLAYBACK) {
        // Actual playback is edit mode 0, so the command flips between 0 and 1. The full update
        // afterwards is needed because the items are placed by the times of the new mode.
        SetEditMode(m_editMode ? 0 : 1);
        UpdateView(nullptr, kMidiHintFull, nullptr);
        return true;
    }
    if (id == ID_MIDI_SYNCHRONIZE) {
        IMidiViewShell& shell = MidiViewShell();
        shell.SetSettingBool(kSettingSynchronizeViews, !shell.GetSettingBool(kSettingSynchronizeViews));
        return true;
    }
    if (id >= ID_MIDI_SNAP_FIRST && id <= ID_MIDI_SNAP_LAST) {
        // The command counts as handled even without MIDI data, so the caller does not look for
        // another handler.
        if (CMidi* midi = GetMidi())
            midi->SetSnap(id);
        return true;
    }
    if (id == ID_MIDI_SELECT) {
        if (CMidi* midi = GetMidi()) {
            // The view interface is no widget itself; the cast finds the widget part of the
            // object, or gives no parent if there is none.
            CMidiSelectionDialog dialog(midi, dynamic_cast<QWidget*>(this));
            dialog.exec();
        }
        return true;
    }
    return false;
}

std::optional<MidiCommandState> CMidiView::UpdateMidiViewCommand(int id, bool scrollingView) const
{
    MidiCommandState state;
    if (id == ID_MIDI_SHOW_ACTUAL_PLAYBACK) {
        state.checked = m_editMode == 0 ? 1 : 0;
        // Only a scrolling view checks for both kinds of data; for other views the command stays
        // enabled.
        if (scrollingView) {
            const IMidiViewShell& shell = MidiViewShell();
            state.enabled = shell.HasOwnMidi(GetDocModel()) && shell.HasOwnScore(GetDocModel());
        }
        return state;
    }
    if (id == ID_MIDI_SYNCHRONIZE) {
        state.checked = MidiViewShell().GetSettingBool(kSettingSynchronizeViews) ? 1 : 0;
        return state;
    }
    if (id >= ID_MIDI_SNAP_FIRST && id <= ID_MIDI_SNAP_LAST) {
        const CMidi* midi = GetMidi();
        state.radio = true;
        // Without MIDI data the eighth grid is shown as the chosen one.
        state.checked = id == (midi ? midi->GetSnapCommand() : kSnapEighth) ? 1 : 0;
        return state;
    }
    if (id == ID_MIDI_SELECT)
        return state;
    // Only the state is answered here; OnMidiViewCommand returns false for these two ids.
    if (id == ID_MIDI_UNDO || id == ID_MIDI_REDO) {
        CScoreDocModel* model = GetDocModel();
        state.enabled = model && (id == ID_MIDI_UNDO ? model->GetHistory().CanUndo() : model->GetHistory().CanRedo());
        return state;
    }
    return std::nullopt;
}

void SetViewPartAndTrack(CMidiView* view, CMidiPart* part, CMidiTrack* track)
{
    if (!view)
        return;
    // The part is chosen in the order given part, the track's part, first part of the document. It
    // is set before the track, and one object may implement both interfaces.
    if (auto* perPart = dynamic_cast<CMidiPerPartView*>(view)) {
        CMidiPart* chosen = part;
        if (!chosen && track)
            chosen = track->GetPart();
        if (!chosen && view->GetMidi())
            chosen = view->GetMidi()->GetNextPart(nullptr);
        perPart->SetPart(chosen);
    }
    if (auto* perTrack = dynamic_cast<CMidiPerTrackView*>(view); perTrack && track)
        perTrack->SetTrack(track);
    view->UpdateView(nullptr, kMidiHintFull, nullptr);
}

bool KeepsSeparateTrack0(const CMidi* midi, const CMidiPart* part)
{
    if (!midi)
        return false;
    if (midi->GetScore())
        return true;
    const CMidiTrack* base = part ? part->GetTrack(0) : nullptr;
    // A lowest key below 0 stands for a track without notes; a missing part or track 0 is treated
    // the same way.
    return midi->IsSplitByChannel() && (!base || base->GetLowestKey() < 0);
}

CMidiTrack* GetDefaultViewTrack(const CMidi* midi, const CMidiPart* part)
{
    if (!part || part->GetTrackCount() == 0)
        return nullptr;
    // If track 0 is kept apart and is the only one, there is no track to show and the answer is
    // null.
    if (KeepsSeparateTrack0(midi, part))
        return part->GetTrackCount() > 1 ? part->GetTrack(1) : nullptr;
    return part->GetTrack(0);
}

CMidiTrack* GetTrackAfterRemoval(const CMidi* midi, const CMidiTrack* track)
{
    if (!midi || !track)
        return nullptr;
    CMidiTrack* next = midi->GetNextTrack(track);
    return next ? next : midi->GetPreviousTrack(track);
}

bool CMidiView::IsEventShown(const CMidiTrackEvent& event) const
{
    return event.IsShownInMode(m_editMode);
}
