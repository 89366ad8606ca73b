// The clipboard and scaling operations of the per-part and per-track MIDI
// views: each runs in the document's edit transaction and brings a linked
// score up to date with the edited MIDI measures.

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiClipboard.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midi/StepLayout.h"
#include "midi/convert/ScoreRegeneration.h"
#include "midiviews/MidiViewBase.h"
#include "midiviews/dialogs/MidiPasteDialog.h"
#include "midiviews/dialogs/MidiVelocityDurationDialog.h"
#include "score/Score.h"

extern CScoreRegeneration& MidiScoreRegeneration();

namespace {

constexpr int kLabelVelocityDuration = 44200;

// What one edit step works on. After Open returns true, the part, midi and transaction are set,
// but the model may still be null.
struct COpened {
    CMidiPart* part = nullptr;
    CMidi* midi = nullptr;
    CScoreDocModel* model = nullptr;
    CEditTransaction* transaction = nullptr;
};

// Follows the chain from part to document to transaction, leaving null from the first missing link
// on. Nothing is begun here, so a false result needs no Cancel.
bool Open(CMidiPart* part, COpened& opened)
{
    opened.part = part;
    opened.midi = part ? part->GetDocument() : nullptr;
    opened.model = opened.midi ? opened.midi->GetDocument() : nullptr;
    opened.transaction = opened.midi ? opened.midi->GetEditTransaction() : nullptr;
    return opened.transaction != nullptr;
}

// After the step's End: what it marked stale in the score.
void RefreshScore(const COpened& opened)
{
    if (CScore* score = opened.midi->GetScore())
        RefreshScoreAfterStep(*score, opened.transaction, opened.part->GetScorePart());
}

void UpdateViews(const COpened& opened)
{
    if (opened.model)
        opened.model->UpdateMidiViews(nullptr, kMidiHintFull, nullptr);
}

// After a cut or paste: the linked score measures the clipboard touched are written again
// (a track of its own has its instruments reassigned), then the step ends.
void Finish(const COpened& opened, CMidiTrack* track)
{
    // With a track, its own staff decides whether there is a score to rewrite; without one, the
    // part's score part does.
    const bool linked = track ? track->GetStaff() != nullptr : opened.part->GetScorePart() != nullptr;
    const std::vector<CMidiMeasure*>& touched = MidiClipboard().GetTouchedMeasures();
    const bool regenerated = linked && !touched.empty();
    if (regenerated) {
        // Regeneration has to come before End, so that one undo step takes back both the MIDI edit
        // and the rewritten score. The callback may be empty, and then only the refresh below
        // runs.
        if (const auto& regenerate = MidiScoreRegeneration().regenerate)
            regenerate(opened.transaction, touched);
    } else if (!linked && track) {
        track->ReassignInstruments(opened.transaction);
    }
    opened.transaction->End();
    // The refresh reads what the step marked stale, so it has to wait until End has closed the
    // step.
    if (regenerated)
        RefreshScore(opened);
    UpdateViews(opened);
}

// Runs one clipboard edit under a label; a refusal leaves no step.
template <typename Operation>
bool RunEdit(CMidiPart* part, CMidiTrack* track, int label, Operation operation)
{
    COpened opened;
    if (!Open(part, opened))
        return false;
    opened.transaction->Begin(label);
    // The operation runs with the step already open. When it returns false the step is cancelled,
    // and neither the score nor the views are updated.
    if (!operation()) {
        opened.transaction->Cancel();
        return false;
    }
    Finish(opened, track);
    return true;
}

int PasteKind(int mode)
{
    // Modes 0 and 1 both merge. The callers tell them apart by passing a new-track flag that is
    // true for mode 0.
    return mode == 2 ? CMidiClipboard::kReplace : mode == 3 ? CMidiClipboard::kMakeRoom : CMidiClipboard::kMerge;
}

void PrepareSnap(CMidiPasteDialog& dialog, QWidget* parent)
{
    // A parent that is null or not a MIDI view leaves the dialog without snapping. The lambda
    // keeps the bare view pointer, so the view must outlive its use in the dialog.
    if (auto* view = dynamic_cast<CMidiView*>(parent))
        dialog.SetSnap([view](int time, int alternative) { return view->SnapTime(time, alternative); },
                       view->GetSnapTicks());
}

// The scaling in its own step; a linked part or track writes its score again.
bool Scale(CMidiPart* part, CMidiTrack* track, double velocity, double duration)
{
    COpened opened;
    if (!Open(part, opened))
        return false;
    // A track that cannot be edited counts as handled: the result is true, with no step begun.
    if (track && !track->IsEditable())
        return true;
    CEditTransaction* transaction = opened.transaction;
    transaction->Begin(kLabelVelocityDuration);
    const bool done = track ? CMidiVelocityDurationDialog::ScaleTrack(transaction, track, velocity, duration)
                            : CMidiVelocityDurationDialog::ScalePart(transaction, part, velocity, duration);
    if (done) {
        // Unlike a clipboard edit, which rewrites only the touched measures, scaling rewrites
        // every linked measure of the track or part. The three cases exclude each other, and an
        // unlinked part needs no follow-up.
        const bool staff = track && track->GetStaff();
        const bool scorePart = !track && part->GetScorePart();
        if (staff)
            RegenerateStaffFromTrack(track, transaction);
        else if (scorePart)
            RegeneratePartFromMidi(part, transaction);
        else if (track)
            track->ReassignInstruments(transaction);
        transaction->End();
        if (staff || scorePart)
            RefreshScore(opened);
    } else {
        transaction->Cancel();
    }
    // The views are updated after a cancelled scaling too, and the result is still true; false
    // means only that Open found no transaction.
    UpdateViews(opened);
    return true;
}

bool AskScale(CMidiPart* part, CMidiTrack* track, QWidget* parent)
{
    // Checked before the dialog, so the user is not asked for values that could not be applied.
    if (!part || !part->GetDocument() || !part->GetDocument()->GetEditTransaction())
        return false;
    CMidiVelocityDurationDialog dialog(parent);
    if (dialog.Run() != QDialog::Accepted)
        return true;
    // 100 percent for both would change nothing, so no empty undo step is made. Otherwise the
    // percentages become factors: 150 is passed on as 1.5.
    if (dialog.GetVelocityPercent() == 100 && dialog.GetDurationPercent() == 100)
        return true;
    return Scale(part, track, dialog.GetVelocityPercent() / 100.0, dialog.GetDurationPercent() / 100.0);
}

} // namespace

// ---- per part

bool CMidiPerPartView::CopyPart()
{
    CMidiPart* part = GetPart();
    if (!part || !part->GetDocument())
        return false;
    // Copying opens no edit step, so this runs outside a transaction, unlike the same call in Cut
    // and Delete.
    part->StoreMarkAll(true);
    return MidiClipboard().CopyPart(part);
}

bool CMidiPerPartView::PasteAt(int32_t time, int repetitions, int firstTrack, int kind, bool allToOne, bool newTrack)
{
    // Opens no step itself, so callers wrap it in RunEdit. The clipboard takes the repetitions
    // before the time, the reverse of this method, and swapped integers would still compile.
    return MidiClipboard().PasteIntoPart(GetPart(), repetitions, time, firstTrack, kind, allToOne, newTrack);
}

bool CMidiPerPartView::Paste(int32_t time)
{
    return RunEdit(GetPart(), nullptr, kLabelMidiPaste, [&] {
        return PasteAt(time, 1, MidiClipboard().GetFirstTrackIndex(), CMidiClipboard::kMerge, false, false);
    });
}

bool CMidiPerPartView::PasteSpecial(int32_t time, int targetRow, QWidget* parent)
{
    CMidiPart* part = GetPart();
    if (!part || !part->GetDocument() || !part->GetDocument()->GetEditTransaction())
        return false;
    CMidiPasteDialog dialog(part, parent);
    dialog.SetDefaultTime(time);
    const int last = part->GetTrackCount() - 1;
    // The row is clamped to the existing tracks: with three tracks, row 7 picks index 2. A part
    // without tracks has last = -1, an invalid upper bound for std::clamp, so it gets null
    // instead.
    dialog.SetChosenTrack(last >= 0 ? part->GetTrack(std::clamp(targetRow, 0, last)) : nullptr);
    dialog.SetTrackChoice(0);
    dialog.SetTrackChoiceEnabled(true);
    PrepareSnap(dialog, parent);
    if (dialog.Run() != QDialog::Accepted)
        return true;
    // Without a target track nothing is pasted.
    CMidiTrack* chosen = dialog.GetChosenTrack();
    if (!chosen || chosen->GetPart() != part)
        return true;
    return RunEdit(part, nullptr, kLabelMidiPaste, [&] {
        // The unsigned repetition count is capped before the cast, so a huge entry such as
        // 4000000000 becomes 100000 and not a negative int.
        return PasteAt(dialog.GetCurrentTime(), static_cast<int>(std::min(dialog.GetRepetitions(), 100000U)),
                       part->GetTrackIndex(chosen), PasteKind(dialog.GetMode()), dialog.GetTrackChoice() == 1,
                       dialog.GetMode() == 0);
    });
}

bool CMidiPerPartView::Cut()
{
    CMidiPart* part = GetPart();
    // For a null part RunEdit returns false before calling the lambda, so the part needs no check
    // of its own here.
    return RunEdit(part, nullptr, kLabelMidiCut, [&] {
        part->StoreMarkAll(true);
        return MidiClipboard().CutPart(part);
    });
}

bool CMidiPerPartView::Delete()
{
    CMidiPart* part = GetPart();
    // Shares the Cut label, so both commands begin their step under the same one.
    return RunEdit(part, nullptr, kLabelMidiCut, [&] {
        part->StoreMarkAll(true);
        return MidiClipboard().DeletePart(part);
    });
}

bool CMidiPerPartView::ScaleVelocityDuration(double velocity, double duration)
{
    return Scale(GetPart(), nullptr, velocity, duration);
}

bool CMidiPerPartView::VelocityDuration(QWidget* parent)
{
    return AskScale(GetPart(), nullptr, parent);
}

// ---- per track

bool CMidiPerTrackView::CopyTrack()
{
    CMidiTrack* track = GetTrack();
    if (!track || !track->GetPart() || !track->GetPart()->GetDocument())
        return false;
    track->StoreMarkAll(true);
    return MidiClipboard().CopyTrack(track);
}

bool CMidiPerTrackView::PasteAt(int32_t time, int repetitions, int kind, bool newTrack)
{
    CMidiTrack* track = GetTrack();
    CMidiPart* part = track ? track->GetPart() : nullptr;
    // The track becomes an index within its part, and the fixed true sends all pasted tracks to
    // that one.
    return part && MidiClipboard().PasteIntoPart(part, repetitions, time, part->GetTrackIndex(track), kind, true,
                                                 newTrack);
}

bool CMidiPerTrackView::Paste(int32_t time)
{
    CMidiTrack* track = GetTrack();
    // The track is tested first because its part is read for the call. Passing the track on lets
    // Finish judge the link by its staff and reassign instruments when it has none.
    return track && RunEdit(track->GetPart(), track, kLabelMidiPaste,
                            [&] { return PasteAt(time, 1, CMidiClipboard::kMerge, false); });
}

bool CMidiPerTrackView::PasteSpecial(int32_t time, QWidget* parent)
{
    CMidiTrack* track = GetTrack();
    CMidiPart* part = track ? track->GetPart() : nullptr;
    if (!part || !part->GetDocument() || !part->GetDocument()->GetEditTransaction())
        return false;
    CMidiPasteDialog dialog(part, parent);
    dialog.SetDefaultTime(time);
    dialog.SetChosenTrack(track);
    // The choice is fixed to 1, the value that means all to one track in the per-part view,
    // because this view has a single target.
    dialog.SetTrackChoice(1);
    dialog.SetTrackChoiceEnabled(false);
    PrepareSnap(dialog, parent);
    if (dialog.Run() != QDialog::Accepted)
        return true;
    // The dialog's track choice is not read back, as PasteAt takes the view's own track.
    return RunEdit(part, track, kLabelMidiPaste, [&] {
        return PasteAt(dialog.GetCurrentTime(), static_cast<int>(std::min(dialog.GetRepetitions(), 100000U)),
                       PasteKind(dialog.GetMode()), dialog.GetMode() == 0);
    });
}

bool CMidiPerTrackView::Cut()
{
    CMidiTrack* track = GetTrack();
    return track && RunEdit(track->GetPart(), track, kLabelMidiCut, [&] {
               track->StoreMarkAll(true);
               return MidiClipboard().CutTrack(track);
           });
}

bool CMidiPerTrackView::Delete()
{
    CMidiTrack* track = GetTrack();
    return track && RunEdit(track->GetPart(), track, kLabelMidiCut, [&] {
               track->StoreMarkAll(true);
               return MidiClipboard().DeleteTrack(track);
           });
}

bool CMidiPerTrackView::ScaleVelocityDuration(double velocity, double duration)
{
    CMidiTrack* track = GetTrack();
    // Takes factors, not percentages, and asks nothing: 1.0 leaves a value as it is.
    return track && Scale(track->GetPart(), track, velocity, duration);
}

bool CMidiPerTrackView::VelocityDuration(QWidget* parent)
{
    CMidiTrack* track = GetTrack();
    return track && AskScale(track->GetPart(), track, parent);
}
