// What every MIDI view shares beyond its commands: the event dialog, the file
// and system settings, the snap of marked events, undo and redo.

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "editing/HistoryLayout.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midi/StepLayout.h"
#include "midi/convert/MidiQuantizer.h"
#include "midi/convert/ScoreRegeneration.h"
#include "midiviews/MidiEventDialogs.h"
#include "midiviews/MidiViewBase.h"
#include "midiviews/dialogs/MidiSettingsDialogs.h"
#include "platform/Document.h"
#include "score/Score.h"
#include "score/records/InstrumentTable.h"

namespace {

// Each of these ids is passed to CEditTransaction::Begin as the label of the step it opens.
constexpr int kLabelFileSettings = 44201;
constexpr int kLabelSystemSettings = 44069;
constexpr int kLabelSnap = 44198;

// Metre, key and tempo of a bar from a settings dialog. A metre the lists could not
// show stays as it is; a tempo below 1 (a document without a tempo event shows 0) too.
void ApplyBarSettings(CEditTransaction* transaction, const CMidiMetreDialog& dialog, CMidiSystem* bar,
                      CMidiMeasure* measure)
{
    const int numerator = dialog.GetNumerator();
    const int denominator = dialog.GetDenominator();
    if (numerator > 0 && denominator > 0 &&
        (numerator != bar->GetNumerator() || denominator != bar->GetDenominator()))
        bar->ChangeMetre(transaction, numerator, denominator);
    // The key is written on every accepted dialog, without the comparison the metre gets. With a
    // measure it goes to that one measure, without one to the bar as a whole.
    if (measure)
        measure->SetKeySignatureAsEdit(transaction, dialog.GetAccidentals(), dialog.GetMode() != 0);
    else
        bar->SetKeySignatureAsEdit(transaction, dialog.GetAccidentals(), dialog.GetMode() != 0);
    // The test also keeps zero and negative entries away from the conversion and the unsigned
    // cast.
    if (dialog.GetTempo() >= 1)
        bar->SetTempoAsEdit(transaction, static_cast<uint32_t>(ConvertTempoMicrosecondsBpm(dialog.GetTempo())));
}

} // namespace

void CMidiView::SnapMarkedEvents(CMidiTrack* track, CEditTransaction* transaction, bool wholePart)
{
    // Quantising and the follow-up work share one step, so a single undo takes back both. The
    // track and the transaction must not be null.
    transaction->Begin(kLabelSnap);
    // The quantiser takes the selected events: the marked ones.
    for (int m = 0; m < track->GetMeasureCount(); ++m)
        track->GetMeasure(m)->SelectMarked();
    // PrepareSnapQuantizer reads the same GetSnapTicks, so the tolerance it sets belongs to this
    // grid.
    const int grid = GetSnapTicks();
    CMidiQuantizer quantizer;
    PrepareSnapQuantizer(quantizer, transaction);
    quantizer.QuantizeTrack(track, grid, grid);
    // The selection served to tell the quantiser which events to take; it is dropped again before
    // the score or the instruments are worked out.
    track->DeselectAll(true);
    CMidi* midi = GetMidi();
    const bool linked = track->GetStaff() != nullptr;
    // A track with a staff has its notation rebuilt from the snapped events. Without a staff the
    // instruments are reassigned instead, for this track or, with wholePart, for the part that
    // holds it.
    if (linked) {
        RegenerateStaffFromTrack(track, transaction);
    } else if (!wholePart) {
        track->ReassignInstruments(transaction);
    } else if (CMidiPart* part = track->GetPart()) {
        part->ReassignInstrumentsAfterChannelChange(transaction);
    }
    transaction->End();
    // The score is refreshed from the finished step, so this has to follow End. Without a staff or
    // a CMidi the pointer is null and nothing is refreshed.
    if (CScore* score = linked && midi ? midi->GetScore() : nullptr)
        RefreshScoreAfterStep(*score, transaction, nullptr);
}

void CMidiView::RunUndoRedo(int id, CDocument* document)
{
    CScoreDocModel* model = GetDocModel();
    if (!model)
        return;
    // Every id other than ID_MIDI_UNDO counts as redo, here and below. With nothing to step to,
    // the views are left alone.
    const bool can = id == ID_MIDI_UNDO ? model->GetHistory().CanUndo() : model->GetHistory().CanRedo();
    if (!can)
        return;
    if (id == ID_MIDI_UNDO)
        model->GetHistory().Undo();
    else
        model->GetHistory().Redo();
    // What the step marked stale, else the parts.
    if (CScore* score = model->GetScore(); score && !RefreshAfterHistoryStep(*score, model->GetHistory().GetLastStep()))
        score->RefreshParts();
    // Without a document the model still reaches its MIDI views.
    if (document)
        document->UpdateAllViews(nullptr, kMidiHintFull);
    else
        model->UpdateMidiViews(nullptr, kMidiHintFull, nullptr);
}

int CMidiView::EditEvent(CMidiTrackEvent* event, QWidget* parent, CEditTransaction* transaction, bool option)
{
    return EditMidiEvent(GetMidi(), event, parent, transaction, option, m_editMode);
}

void CMidiView::ChangeFileSettings(CMidiPart* part, CMidiTrack* track)
{
    CMidi* midi = GetMidi();
    CEditTransaction* transaction = midi ? midi->GetEditTransaction() : nullptr;
    if (!part || !midi || !transaction)
        return;
    // The transaction is opened after the dialog is accepted, so a cancelled dialog leaves no step
    // behind.
    CMidiFileDialog dialog(part, nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    transaction->Begin(kLabelFileSettings);
    // The settings act on the first bar. The track merely picks the measure that receives the key;
    // a null track gives the key to the whole bar.
    if (CMidiSystem* bar = part->GetFirstSystem())
        ApplyBarSettings(transaction, dialog, bar, track ? bar->GetMeasureOfTrack(track) : nullptr);
    if (dialog.GetTimeBase() >= 1 && dialog.GetTimeBase() != midi->GetTicksPerQuarter())
        midi->ChangeTicksPerQuarter(transaction, dialog.GetTimeBase());
    if (CScore* score = midi->GetScore()) {
        const CInstrumentTable& table = score->GetInstrumentTable();
        if (dialog.GetInstrumentSystem() != table.GetInstrumentNameSet()) {
            // The score's table is const here, so a copy is changed and handed back through the
            // undoable setter. The drum name set is passed on as it was.
            CInstrumentTable changed = table;
            changed.SetNameSets(dialog.GetInstrumentSystem(), table.GetDrumNameSet());
            score->SetInstrumentTableUndoable(transaction, changed);
        }
    }
    transaction->End();
    // The layout and the views follow once the step is closed, so they show the bar, the time base
    // and the names together.
    part->RefreshScoreLayout();
    if (CScoreDocModel* model = GetDocModel())
        model->UpdateMidiViews(nullptr, kMidiHintFull, nullptr);
}

void CMidiView::ChangeSystemSettings(CMidiSystem* system, CMidiMeasure* measure, CMidiPart* part, QWidget* parent)
{
    CMidi* midi = GetMidi();
    CEditTransaction* transaction = midi ? midi->GetEditTransaction() : nullptr;
    if (!system || !transaction)
        return;
    CMidiSystemDialog dialog(system, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    transaction->Begin(kLabelSystemSettings);
    ApplyBarSettings(transaction, dialog, system, measure);
    transaction->End();
    // The part is optional: without it the settings are still changed and the views updated, but
    // no layout is refreshed.
    if (part)
        part->RefreshScoreLayout();
    if (CScoreDocModel* model = GetDocModel())
        model->UpdateMidiViews(nullptr, kMidiHintFull, nullptr);
}

// ---- the time-based views

void CMidiViewBase::EditEventFromView(CMidiTrackEvent* event)
{
    EditEvent(event, this, nullptr, true);
}

void CMidiViewBase::EditSystemSettings(CMidiSystem* system)
{
    ChangeSystemSettings(system, GetRowMeasure(system, -1), m_part, this);
}

void CMidiViewBase::ChangeFileSettingsFromView()
{
    // The first system is used below, so a part without systems has no settings to show.
    if (!m_part || m_part->GetSystemCount() == 0)
        return;
    CMidiMeasure* measure = GetRowMeasure(m_part->GetFirstSystem(), -1);
    // A null measure ends as a null track, and ApplyBarSettings then sets the key on the whole
    // bar.
    ChangeFileSettings(m_part, measure ? measure->GetTrack() : nullptr);
}
