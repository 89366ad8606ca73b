// New ENF, Page Setup, Default Tempo and Close Overlay.

#include "app/ScoreSetupCommands.h"

#include <QApplication>

#include "app/CheckedMessageBox.h"
#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/Melvora4View.h"
#include "app/MidiWindows.h"
#include "dialogs/instruments/ui/InstrumentSettingsDialog.h"
#include "dialogs/instruments/ui/InstrumentTemplatesDialog.h"
#include "dialogs/instruments/ui/TempoDlg.h"
#include "dialogs/layout/ui/DialogDocumentPageSetup.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "dialogs/layout/ui/NewEmfDlg.h"
#include "dialogs/layout/ui/ScoreFormatDialogs.h"
#include "score/NewScoreSettings.h"
#include "score/edit/EditTransaction.h"
#include "editing/EditorDialogs.h"
#include "score/edit/ScoreOperations.h"
#include "editing/ScoreEditController.h"
#include "platform/MessageService.h"
#include "platform/PathUtilities.h"
#include "platform/StringTable.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/records/InstrumentTable.h"

namespace {

constexpr int32_t kPageSettingsLabel = 44135;
// The result codes that the dialog callbacks below hand back to their callers.
constexpr int kIdOk = 1, kIdCancel = 2;
constexpr uint32_t kUntitledTitle = 91321;
// Setting ids, unlike the text ids around them: 1809 decides whether closing the overlay asks a
// question, 73 keeps the answer.
constexpr uint32_t kAskOverlay = 1809, kOverlayDefault = 73;
constexpr uint32_t kOverlayTitle = 22507, kOverlayText = 22504, kDontShowAgain = 63051, kKeepOverlay = 22505,
                   kSplitScreen = 22506;

// The three numbers go in as the dialog's starting values and are written back only after OK, so a
// cancelled dialog leaves the caller's values as they were.
bool RunTempoDlg(QWidget* parent, int& value, int& dots, int& tempo)
{
    CTempoDlg dialog(parent);
    dialog.m_value = value;
    dialog.m_dots = dots;
    dialog.m_tempo = tempo;
    if (dialog.DoModal() != kIdOk)
        return false;
    value = dialog.m_value;
    dots = dialog.m_dots;
    tempo = dialog.m_tempo;
    return true;
}

} // namespace

namespace score_setup {

// The views are not touched here; the command handler updates them after the call.
void ApplyInstrumentTemplates(CScore& score, CEditTransaction* transaction, const CInstrumentTable& table)
{
    score.SetInstrumentTableUndoable(transaction, table);
}

// The transaction may be null; the setup is then applied without an enclosing step. Without
// `allParts`, `current` must be a part of this score, since parts are matched by pointer and a
// foreign one matches nothing.
void ApplyPageSetup(CScore& score, CEditTransaction* transaction, CPart* current, const CPageTemplates& setup,
                    bool allParts)
{
    // Begin and End enclose the whole loop, so that changing several parts makes one step and not
    // one for each part.
    if (transaction)
        transaction->Begin(kPageSettingsLabel);
    for (int index = 0; index < score.GetPartCount(); ++index) {
        CPart* part = score.GetPart(index);
        if (allParts || part == current)
            part->ApplyPageTemplatesUndoable(transaction, setup, true, nullptr);
    }
    if (transaction)
        transaction->End();
    // Comes once after the loop, when the parts already have their new templates, and not once per
    // part.
    score.RefreshParts(nullptr);
}

} // namespace score_setup

// The callbacks capture the application and read the main frame when they run, not when they are
// installed. They can therefore be installed before the frame exists, but the application must
// outlive their last use.
void CMelvora4App::InstallScoreSetupDialogs()
{
    // A plain function pointer is enough here, because the parent window arrives as an argument.
    CNewEmfDlg::SetDefaultTempoRunner(&RunTempoDlg);
    CScoreDialogs dialogs;
    dialogs.tempo = [this](CTempoDialogValues& values) {
        return RunTempoDlg(m_mainFrame.get(), values.value, values.dots, values.tempo) ? kIdOk : kIdCancel;
    };
    dialogs.formatScore = [this](CFormatScoreValues& values) {
        CFormatScoreDlg dialog(m_mainFrame.get());
        dialog.m_setMeasures = values.setMeasures;
        dialog.m_measuresPerSystem = values.measuresPerSystem;
        dialog.m_applyPunctuation = values.applyPunctuation;
        dialog.m_setIndents = values.setIndents;
        dialog.m_firstIndent = values.firstIndent;
        dialog.m_setSpacing = values.setSpacing;
        dialog.m_spaceOver = values.spaceOver;
        dialog.m_spaceBelow = values.spaceBelow;
        dialog.m_spaceBetween = values.spaceBetween;
        dialog.m_scaleScore = values.scaleScore;
        dialog.m_scale = values.scale;
        dialog.m_optimalScale = values.optimalScale;
        dialog.m_unitName = values.unitName;
        dialog.SetCommandSink([this](int command) { PostCommand(command); });
        const int result = dialog.DoModal();
        // The fields are copied back on each result, cancel included, so the caller has to go by
        // the returned code. The list is matched by position: a reordered or added field must
        // change here and in the struct together.
        values = {dialog.m_setMeasures,  dialog.m_measuresPerSystem, dialog.m_applyPunctuation, dialog.m_setIndents,
                  dialog.m_firstIndent,  dialog.m_setSpacing,        dialog.m_spaceOver,        dialog.m_spaceBelow,
                  dialog.m_spaceBetween, dialog.m_scaleScore,        dialog.m_scale,            dialog.m_optimalScale,
                  dialog.m_unitName};
        return result;
    };
    dialogs.header = [this](CScoreHeaderValues& values) {
        CFirstPageDlg dialog(m_mainFrame.get());
        dialog.m_title = values.title;
        dialog.m_composer = values.composer;
        dialog.m_partName = values.partName;
        dialog.m_titleShown = values.titleShown;
        dialog.m_composerShown = values.composerShown;
        dialog.m_partNameShown = values.partNameShown;
        dialog.m_titleFont = values.titleFont;
        dialog.m_composerFont = values.composerFont;
        dialog.m_titleColour = values.titleColour;
        dialog.m_composerColour = values.composerColour;
        const int result = dialog.DoModal();
        // After a cancel the caller's values stay untouched. The list is positional, as above.
        if (result == kIdOk)
            values = {dialog.m_title,         dialog.m_composer,      dialog.m_partName,  dialog.m_titleShown,
                      dialog.m_composerShown, dialog.m_partNameShown, dialog.m_titleFont, dialog.m_composerFont,
                      dialog.m_titleColour,   dialog.m_composerColour};
        return result;
    };
    dialogs.addEmptyPages = [this](CAddEmptyPagesValues& values) {
        CAddEmptyPagesDlg dialog(m_mainFrame.get());
        dialog.m_systems = values.systems;
        dialog.m_measuresPerSystem = values.measuresPerSystem;
        const int result = dialog.DoModal();
        if (result == kIdOk)
            values = {dialog.m_systems, dialog.m_measuresPerSystem};
        return result;
    };
    // The dialog's data is turned into settings only after OK; on another result `settings` keeps
    // what the caller passed in.
    dialogs.newPart = [this](const CScore* score, CNewScoreSettings& settings) {
        CNewEmfDlg dialog(this, m_mainFrame.get());
        const int result = dialog.DoModalForPart(score);
        if (result == kIdOk)
            settings = dialog.Data().ToSettings();
        return result;
    };
    SetScoreDialogs(std::move(dialogs));
    // The metronome mark tool and a mark's properties run the same dialog.
    SetTempoDialog([this](TempoDialogValues& values) {
        // This caller wants a plain yes or no and not a result code. Its `unit` is the dialog's
        // value and its `beatsPerMinute` the dialog's tempo.
        return RunTempoDlg(m_mainFrame.get(), values.unit, values.dots, values.beatsPerMinute);
    });
}

// Creates the kind of document that the request flags ask for and returns null when it cannot be
// built. Until AddDocument the local pointer owns the document, so a failed build destroys it on
// return.
CMelvora4Doc* CMelvora4App::OnFileNew()
{
    // Read once at the start, so that the frame, its closing and the MIDI steps below follow the
    // same request even if the flags change during the build.
    const uint32_t request = m_requestFlags;
    const bool midi = IsMidiDocumentRequest(request);
    auto document = std::make_unique<CMelvora4Doc>(this);
    // A score's frame comes first (the build measures with it); MIDI windows come after.
    if (m_mainFrame && !midi)
        m_mainFrame->CreateFrame(document.get());
    if (!document->OnNewDocument()) {
        // The frame was created for this document and has to go before the document is destroyed.
        // A MIDI request created none.
        if (m_mainFrame && !midi)
            m_mainFrame->CloseFrame(document.get());
        return nullptr;
    }
    // A recognised score is titled by the name its first Save proposes.
    if (!document->GetScore())
        document->SetTitle(LoadResString(kUntitledTitle));
    else
        document->SetTitle(document->ProposedPath().empty() ? document->GetScore()->GetTitle()
                                                            : GetFileNameOfPath(document->ProposedPath()));
    // Taken before the move, which leaves `document` empty.
    CMelvora4Doc* added = document.get();
    AddDocument(std::move(document));
    if (midi) {
        CMidiPart* part = added->GetMidi() ? added->GetMidi()->GetPart(0) : nullptr;
        CMidiTrack* track = part ? part->GetTrack(1) : nullptr;
        // Armed without the drum bit arms track 1 and opens no view here. Other MIDI requests,
        // including an armed drum one, open the overview of part 0, provided the MIDI windows and
        // the part exist.
        if ((request & kNewMidiArmedRequest) && !(request & kNewDrumMidiRequest))
            added->ArmTrack(track);
        else if (m_midiWindows && part)
            m_midiWindows->OpenMidiView(added, CMidiWindows::kOverview, part, nullptr);
    }
    if (m_mainFrame)
        m_mainFrame->UpdateTitles();
    return added;
}

CMelvora4Doc* CMelvora4App::OnMidiRecordTask()
{
    // The bits are added to those already set, so a drum bit that is present still leads OnFileNew
    // to the overview and not to arming.
    m_requestFlags |= kNewMidiRequest | kNewMidiArmedRequest;
    return OnFileNew();
}

// Follows the order of OnFileNew: frame first, then the content, then the hand-over to the
// application. A failed clone closes the frame and destroys the document.
CMelvora4Doc* CMelvora4App::OpenFromSystem(const CMelvora4Doc& source, const CPart* part)
{
    auto document = std::make_unique<CMelvora4Doc>(this);
    if (m_mainFrame)
        m_mainFrame->CreateFrame(document.get());
    if (!document->CloneFrom(source, part)) {
        if (m_mainFrame)
            m_mainFrame->CloseFrame(document.get());
        return nullptr;
    }
    document->SetTitle(document->GetScore()->GetTitle());
    CMelvora4Doc* added = document.get();
    AddDocument(std::move(document));
    if (m_mainFrame)
        m_mainFrame->UpdateTitles();
    return added;
}

void CMelvora4App::OnInstrumentSettingsCommand()
{
    CMidiPortManager* ports = CMidiPortManager::Peek();
    if (!ports)
        return;
    // This command can also start from inside the instrument templates dialog, which is modal at
    // that moment. The settings then open on top of that dialog and not behind it on the main
    // frame.
    QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : m_mainFrame.get();
    // Read before the edit starts and captured by value, so the dialog works with one fixed mask.
    const uint32_t mask = ports->GetOutputMask();
    ports->EditInstrumentSettings([mask, parent](std::vector<CMidiOutDevice>& outputs) {
        return RunInstrumentSettingsDialog(outputs, mask, parent);
    });
}

// True means the command was dealt with, even if the user cancelled or there was nothing to do.
// False passes it on: for a foreign id, or when a command other than closing the overlay comes
// without a score.
bool CMelvora4App::OnScoreSetupCommand(int id, CMelvora4Doc* document, CMelvora4View* view)
{
    using namespace score_setup;
    // Handled ahead of the score test below, because closing the overlay needs no score. Without a
    // document or main frame `frame` is null and only the question remains.
    if (id == kCloseOverlayCommand) {
        CEMFFrame* frame = document && m_mainFrame ? m_mainFrame->FrameOf(document) : nullptr;
        if (GetSettingBool(kAskOverlay)) {
            CheckedMessage message;
            message.caption = LoadResString(kOverlayTitle);
            message.textId = kOverlayText;
            message.text = LoadResString(kOverlayText);
            message.checkText = LoadResString(kDontShowAgain);
            message.style = MB_YESNO;
            message.customLabels = true;
            message.labels = {LoadResString(kKeepOverlay), LoadResString(kSplitScreen), ""};
            int check = 0;
            const int answer = ShowCheckedMessage(message, check);
            // Yes or OK stores true, another answer false. The answer sets just this preference;
            // the switch to rows below does not depend on it.
            SetPrefBool(kOverlayDefault, answer == IDYES || answer == IDOK);
            // A ticked box turns the question off for later calls; the answer given now is already
            // stored.
            if (check)
                SetSettingBool(kAskOverlay, false);
        }
        // Only mode 1 is changed; a splitter in another mode keeps its arrangement.
        if (frame && frame->GetSplitter().GetMode() == 1)
            frame->GetSplitter().SetRowMode();
        return true;
    }
    if (!document || !document->GetScore())
        return false;
    CScore& score = *document->GetScore();
    QWidget* parent = m_mainFrame.get();
    if (id == kPageSetupCommand) {
        // Without a view, a controller or a current part the dialog shows the first part's setup,
        // and without `AllParts` that part is also the one changed.
        CPart* current = view && view->GetController() ? view->GetController()->GetCurrentPart() : nullptr;
        if (!current)
            current = score.GetPart(0);
        // A score without parts has nothing to set up, yet the command counts as handled.
        if (!current)
            return true;
        CDialogDocumentPageSetup dialog(this, parent);
        dialog.SetPageSetup(current->GetPageTemplates());
        dialog.SetPartCount(score.GetPartCount());
        dialog.SetCommandSink([this](int command) { PostCommand(command); });
        const int result = dialog.DoModal();
        // Apply is treated like OK: the dialog has closed, the setup is applied once and the
        // dialog is not opened again here.
        if (result == kIdOk || result == CDialogDocumentPageSetup::kApply) {
            ApplyPageSetup(score, document->GetEditTransaction(), current, dialog.GetPageSetup(), dialog.AllParts());
            document->UpdateAllViews(nullptr, 0);
        }
        return true;
    }
    if (id == kInstrumentTemplatesCommand) {
        CInstrumentTemplatesDialog dialog(parent);
        // The dialog edits its own table, which reaches the score only when it is accepted.
        dialog.m_table = score.GetInstrumentTable();
        dialog.SetInstrumentSettingsRunner([this] { OnInstrumentSettingsCommand(); });
        if (dialog.DoModal() == QDialog::Accepted)
            ApplyInstrumentTemplates(score, document->GetEditTransaction(), dialog.m_table);
        // Runs after a cancel too. Instrument settings opened from inside the dialog take their
        // own course and do not wait for its OK.
        document->UpdateAllViews(nullptr, 0);
        return true;
    }
    if (id == kDefaultTempoCommand) {
        // Starting values for the reference arguments: what GetDefaultTempo does not fill in stays
        // at value 4, no dots and tempo 120.
        int value = 4, dots = 0, tempo = 120;
        score.GetDefaultTempo(value, dots, tempo);
        if (RunTempoDlg(parent, value, dots, tempo)) {
            score.SetDefaultTempoUndoable(document->GetEditTransaction(), value, dots, tempo);
            document->UpdateAllViews(nullptr, 0);
        }
        return true;
    }
    return false;
}
