// The score view's score-wide commands: parts, ossias, empty pages, Format
// Score, Unify Score, the commands on the selection, velocities and tempi,
// the header, bracketing, the automatic drum track and Go To.

#include "app/Melvora4View.h"

#include "app/CommandTable.h"
#include "app/Melvora4App.h"
#include "app/MainFrame.h"
#include "app/Melvora4Doc.h"
#include "app/ProgressJob.h"
#include "score/records/DrumData.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "score/Score.h"

namespace {

// Each normalise group has only its first and last id named here; the two between, such as 33141
// and 33142, are handled by range.
enum : int {
    kBeamNotes = 32776,
    kFlipStem = 32837,
    kSplitVoices = 32936,
    kVerticalAlignment = 32901,
    kSwapStems = 63502,
    kHalfBeamDirection = 63547,
    kDeleteArticulations = 32900,
    kRestoreDefaultVoices = 32892,
    kApplyAutoBeaming = 63546,
    kApplyAutoSpacing = 63545,
    kAlignChordSymbols = 63594,
    kScoreHeader = 32888,
    kBracketing = 32945,
    kAddEmptyPages = 906,
    kUnifySignatures = 32853,
    kFormatScore = 32947,
    kGoTo = 32876,
    kDrumTrack = 33174,
    kInsertPartBefore = 32828,
    kInsertPartAfter = 32829,
    kRemovePart = 32831,
    kOssiaAbove = 33213,
    kOssiaBelow = 33214,
    kRemoveOssia = 33215,
    kResetVelocity = 32991,
    kResetTempo = 32992,
    kNormaliseVelocityFirst = 33140,
    kNormaliseVelocityLast = 33143,
    kNormaliseTempoFirst = 33144,
    kNormaliseTempoLast = 33147,
    kStaffProperties = 35027,
    kTablature = 33225,
    kPercussionMap = 22446,
};

// Drum-track dialog results that ask for a new drum document.
constexpr int kNewDrumMidi = 2125, kNewDrumScore = 2126;

// Decides which ids belong here. OnScoreWideCommand and ScoreWideCommandState both ask it before
// their switch, so a new command needs an entry in this list as well as its case, or the case is
// never reached.
constexpr int kScoreWideCommands[] = {
    kBeamNotes,        kFlipStem,          kSplitVoices,       kVerticalAlignment, kSwapStems,
    kHalfBeamDirection, kDeleteArticulations, kRestoreDefaultVoices, kApplyAutoBeaming, kApplyAutoSpacing,
    kAlignChordSymbols, kScoreHeader,      kBracketing,        kAddEmptyPages,     kUnifySignatures,
    kFormatScore,      kGoTo,              kDrumTrack,         kInsertPartBefore,  kInsertPartAfter,
    kRemovePart,       kOssiaAbove,        kOssiaBelow,        kRemoveOssia,       kResetVelocity,
    kResetTempo,       33140,              33141,              33142,              33143,
    33144,             33145,              33146,              33147,              kStaffProperties,
    kTablature,        kPercussionMap,
};

// 33140 + n and 33144 + n normalise by 0.2 (n + 1).
double NormaliseFactor(int id, int first)
{
    // For example 33140 gives 0.2 and 33143 gives 0.8; 33146, the third of the tempo group, gives
    // 0.6.
    return 0.2 * (id - first + 1);
}

} // namespace

bool IsScoreWideCommand(int id)
{
    for (int known : kScoreWideCommands)
        if (known == id)
            return true;
    return false;
}

// Called from WireController each time the controller is wired. The functions set here keep a
// pointer to this view, so the controller must not call them once the view is gone.
void CMelvora4View::WireScoreWideJobs()
{
    if (!m_controller)
        return;
    // The long jobs run under the progress dialog with the document busy; they
    // run to their end, so the dialog offers no Cancel.
    m_controller->SetJobRunner([this](const std::function<void(IProgressJob*)>& job) {
        // The document stays busy until Run returns. The job is held by reference only, so it has
        // to be finished before this function ends.
        m_document->SetBusy(true);
        CProgressJob progress([&job](CProgressJob& running) {
            job(&running);
            // The result 1 stands for success, as in the MusicXML export, though here nobody reads
            // it.
            return 1;
        });
        // Must be set before Run, which doesn't come back until the job is over.
        progress.SetCancellable(false);
        progress.Run();
        m_document->SetBusy(false);
    });
    m_controller->SetScrollSink([this](int x, int y) { ScrollToPoint(x, y, 2); });
    // Commands the controller wants carried out go through the application's command queue;
    // without an application they are dropped.
    m_controller->SetCommandSink([this](int command) {
        if (m_app)
            m_app->PostCommand(command);
    });
}

// False only for ids outside the list. A command that can't run now, because there is no
// controller, the document is busy or the preview is on, still returns true, so nobody else tries
// it.
bool CMelvora4View::OnScoreWideCommand(int id)
{
    if (!IsScoreWideCommand(id))
        return false;
    EnsureController();
    if (!m_controller || m_document->IsBusyDocument() || IsPrintPreview())
        return true;
    CScoreEditController& c = *m_controller;
    // Page pixels of the context position, for the commands that act on a place rather than on the
    // selection: the ossias, staff properties and tablature.
    const int pageX = m_scroll.X() + m_contextPosition.x(), pageY = m_scroll.Y() + m_contextPosition.y();
    switch (id) {
    case kBeamNotes: c.BeamNotes(); break;
    case kFlipStem: c.FlipStems(); break;
    case kSplitVoices: c.SplitVoices(); break;
    case kVerticalAlignment: c.AlignVertically(); break;
    case kSwapStems: c.SwapStems(); break;
    case kHalfBeamDirection: c.ChangeHalfBeamDirection(); break;
    case kDeleteArticulations: c.DeleteSelectedArticulations(); break;
    case kRestoreDefaultVoices: c.RestoreDefaultVoices(); break;
    case kApplyAutoBeaming: c.ApplyAutoBeaming(); break;
    case kApplyAutoSpacing: c.ApplyAutoSpacing(); break;
    case kAlignChordSymbols: c.AlignGuitarChords(); break;
    case kScoreHeader: c.EditScoreHeader(); break;
    case kBracketing: c.EditBracketing(); break;
    case kAddEmptyPages: c.AddEmptyPages(); break;
    case kUnifySignatures: c.UnifySignatures(); break;
    case kFormatScore:
        // The snapshot has to be taken before formatting, so that the check afterwards has the old
        // layout to go by.
        TakeLayoutSnapshot();
        c.FormatScore();
        AfterActionCheck(true);
        break;
    case kGoTo:
        // "Open target in new view": a further window on the document goes there.
        c.GoTo([this]() -> CScoreEditController* {
            // Runs only if Go To asks for a new view. The result is null when there is no main
            // window or the view could not be opened, and Go To has to cope with that.
            CMainFrame* frame = m_app ? m_app->GetMainFrame() : nullptr;
            CMelvora4View* view = frame ? frame->OpenNewView(m_document) : nullptr;
            return view ? view->GetController() : nullptr;
        });
        break;
    case kInsertPartBefore: c.InsertPartBefore(); break;
    case kInsertPartAfter: c.InsertPartAfter(); break;
    case kRemovePart: c.RemovePart(); break;
    case kOssiaAbove:
    case kOssiaBelow: c.InsertOssia(pageX, pageY, id == kOssiaBelow); break;
    case kRemoveOssia: c.RemoveOssia(pageX, pageY); break;
    case kStaffProperties:
    case kTablature: c.EditStaffPropertiesAt(pageX, pageY, id == kTablature); break;
    case kPercussionMap: c.EditPercussionMap(); break;
    case kResetVelocity:
    case kResetTempo: {
        // A copy of the cursor is kept, so whatever tool cursor was showing returns after the work
        // instead of a plain arrow.
        const QCursor previous = viewport()->cursor();
        viewport()->setCursor(Qt::WaitCursor);
        id == kResetVelocity ? c.ResetVelocities() : c.ResetTempi();
        viewport()->setCursor(previous);
        break;
    }
    case kDrumTrack: {
        std::string modifyStyle;
        // Only the two results for a new drum document lead to more work here; with any other
        // result just the views are refreshed below.
        const int result = c.EditAutomaticDrumTrack(&modifyStyle);
        if ((result == kNewDrumMidi || result == kNewDrumScore) && m_app) {
            // Modify: a drum MIDI document of the chosen style; New Pattern: a drum score.
            if (result == kNewDrumMidi) {
                // The style is put into the application before the New command is posted, so it is
                // ready when that command runs. Starting from an empty CDrumData clears what an
                // earlier request left.
                CDrumData& pending = m_app->GetPendingDrumStyle();
                pending = CDrumData();
                pending.SetName(modifyStyle);
                // A damaged style file gives an empty pattern of that name.
                if (!pending.Load(true)) {
                    pending = CDrumData();
                    pending.SetName(modifyStyle);
                }
            }
            // The request is added to the flags already set, so other requests survive. It too
            // must be in place before the command is posted.
            m_app->SetRequestFlags(m_app->GetRequestFlags() |
                                   (result == kNewDrumMidi ? kNewDrumMidiRequest : kNewDrumScoreRequest));
            m_app->PostCommand(ID_FILE_NEW);
        }
        break;
    }
    default:
        // Both ends of each range belong to it. The first id of the matching group is passed
        // along, since the factor is counted from there.
        if (id >= kNormaliseVelocityFirst && id <= kNormaliseVelocityLast)
            c.NormaliseVelocities(NormaliseFactor(id, kNormaliseVelocityFirst));
        else if (id >= kNormaliseTempoFirst && id <= kNormaliseTempoLast)
            c.NormaliseTempi(NormaliseFactor(id, kNormaliseTempoFirst));
        break;
    }
    // Reached after every command that ran, even if its dialog was cancelled, because the results
    // of the calls are not looked at here.
    viewport()->update();
    m_document->UpdateAllViews(nullptr, 0);
    return true;
}

std::optional<CMelvora4View::CommandState> CMelvora4View::ScoreWideCommandState(int id)
{
    if (!IsScoreWideCommand(id))
        return std::nullopt;
    // The same conditions under which OnScoreWideCommand refuses to act, plus a score being
    // present. No controller is created here: asking for a command's state leaves the view as it
    // is, and the command is simply disabled.
    const bool ready = m_controller && m_controller->GetScore() && !m_document->IsBusyDocument() && !IsPrintPreview();
    if (!ready)
        return CommandState{false, -1};
    CScoreEditController& c = *m_controller;
    bool enabled = true;
    // Commands that open a dialog are offered only when that dialog is available, and some of them
    // need a current part as well.
    switch (id) {
    case kScoreHeader: enabled = HasScoreHeaderDialog(); break;
    case kBracketing: enabled = HasBracketDialog(); break;
    case kAddEmptyPages: enabled = HasAddEmptyPagesDialog() && c.GetCurrentPart(); break;
    case kUnifySignatures: enabled = HasUnifyScoreDialog() && c.GetCurrentPart(); break;
    case kFormatScore: enabled = HasFormatScoreDialog() && c.GetCurrentPart(); break;
    case kGoTo: enabled = HasGotoDialog() && c.GetCurrentPart(); break;
    case kDrumTrack: enabled = HasDrumTrackDialog(); break;
    case kInsertPartBefore:
    case kInsertPartAfter: enabled = HasNewPartDialog(); break;
    // At least two parts are needed, so the last one can't be removed.
    case kRemovePart: enabled = c.GetPartCount() >= 2; break;
    case kOssiaAbove:
    case kOssiaBelow: enabled = c.GetCurrentLine() != nullptr; break;
    case kRemoveOssia: enabled = c.IsOssiaRow(); break;
    case kStaffProperties:
    case kTablature: enabled = GetPropertyDialogs().staff && c.GetCurrentPart(); break;
    case kPercussionMap:
        // The one command here with a check mark, set while HasPercussionStaff is true; the others
        // give -1.
        return CommandState{GetPropertyDialogs().percussionMap && c.GetCurrentPart(), c.HasPercussionStaff() ? 1 : 0};
    // The commands on notes, velocities and tempi have no dialog to ask about and need only a
    // current part.
    default: enabled = c.GetCurrentPart() != nullptr; break;
    }
    return CommandState{enabled, -1};
}
