// New ENF, the score view's Page Setup, Default Tempo and Close Overlay.

#include "AppFixture.h"

#include <array>
#include <cstdlib>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "app/ScoreSetupCommands.h"
#include "score/records/DrumData.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "editing/EditorDialogs.h"
#include "dialogs/instruments/ui/InstrumentTemplatesDialog.h"
#include "dialogs/instruments/ui/TempoDlg.h"
#include "dialogs/layout/ui/DialogDocumentPageSetup.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "dialogs/layout/ui/NewEmfDlg.h"
#include "dialogs/layout/ui/ScoreFormatDialogs.h"
#include "dialogs/palettes/PaletteSet.h"
#include "layout/ScorePage.h"
#include "score/EnfWriter.h"
#include "score/NewScoreSettings.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"
#include "support/ModalScript.h"

namespace {

// Fixture that gives each test a private, empty user data folder. SetUp points XDG_DATA_HOME at
// m_home and TearDown restores the caller's value, so nothing a test stores there reaches the real
// user's files or the next test.
class ScoreSetupTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A user page-layout list of the test's own.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_previous = old;
        // The last argument 1 makes setenv replace a value that already exists; with 0 a
        // developer's own setting would win and the test would use their real folder.
        setenv("XDG_DATA_HOME", m_home.Path().c_str(), 1);
    }
    void TearDown() override
    {
        // The base teardown runs while the variable still names the temporary folder, so whatever
        // it reads or writes under the data folder stays inside the test's own.
        AppTest::TearDown();
        // Empty stands for two cases, a variable that was not set and one set to empty text; both
        // end with the variable removed.
        if (!m_previous.empty())
            setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    // As a member it lives until the fixture is destroyed, which is after TearDown, so the folder
    // outlasts the period in which the environment names it.
    CTempFolder m_home;
    std::string m_previous;
};

} // namespace

// Runs File New twice. The first dialog is left with button 2 and must give neither a return value
// nor an active document; the second is accepted with button 1 and must give a titled one-part
// score whose document is active and unmodified.
TEST_F(ScoreSetupTest, NewEnfCancelledLeavesNoDocumentAndOkBuildsTheScore)
{
    CMelvora4App& app = Start();
    // The reaction has to be registered before OnFileNew, because that call does not return until
    // the modal dialog has closed. The same order holds for each scripted dialog in these tests.
    OnNextModal<CNewEmfDlg>([](CNewEmfDlg& dialog) { Child<QPushButton>(dialog, 2)->click(); });
    EXPECT_EQ(app.OnFileNew(), nullptr);
    EXPECT_EQ(app.GetMainFrame()->ActiveDocument(), nullptr);

    // Fixes setting 224 at 0 so that the result does not hang on an earlier choice; the Custom
    // tests below use the value 17 or pick the type in the dialog.
    app.SetSettingInt(224, 0);
    CPaletteSet::Get().SetModeBits(0xFFFFFFFF, 0x00000008); // an exclusive mode on, auto modes off
    OnNextModal<CNewEmfDlg>([](CNewEmfDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "New Melvora Document");
        Child<QLineEdit>(dialog, 1162)->setText("Etude");
        Child<QPushButton>(dialog, 1)->click();
    });
    CMelvora4Doc* document = app.OnFileNew();
    // The ASSERT forms end the test here, before the pointers are dereferenced below; the EXPECT
    // forms would report the failure and then crash.
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->GetScore(), nullptr);
    const CScore& score = *document->GetScore();
    EXPECT_EQ(score.GetTitle(), "Etude");
    ASSERT_EQ(score.GetPartCount(), 1);
    EXPECT_EQ(score.GetPart(0)->GetSystemManager().GetStaffCount(), 1);
    EXPECT_NE(document->GetMidi(), nullptr);
    EXPECT_EQ(score.GetTextStyles().GetSize(), 5);
    // The starting bit 0x00000008 lies inside the mask 0x0130BF58, whose low byte 0x58 is 0x40 +
    // 0x10 + 0x08. A zero under that mask therefore shows that the new document cleared the mode,
    // and the two bits tested first show that modes which were off have been switched on.
    const uint32_t mode = CPaletteSet::Get().GetMode();
    EXPECT_EQ(mode & 0x800000u, 0x800000u);
    EXPECT_EQ(mode & 0x400000u, 0x400000u);
    EXPECT_EQ(mode & 0x0130BF58u, 0u);
    EXPECT_EQ(app.GetMainFrame()->ActiveDocument(), document);
    // Title, text styles and MIDI are all filled in while the document is created, yet none of it
    // may count as a user's change, or closing an untouched new score would find it modified.
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(Tempo(*document), 120);
}

// Here the stored settings alone describe the score: the dialog is accepted untouched, so 2 staves
// and 3 systems can only come from the values written before it opens.
TEST_F(ScoreSetupTest, NewCustomScoreLaysItsSystemsOutOnOnePage)
{
    CMelvora4App& app = Start();
    // Custom: 2 staves, 3 systems of 4 measures.
    const std::pair<uint32_t, int> custom[] = {{224, 17}, {225, 2}, {226, 3}, {227, 317}, {228, 400}, {230, 4}};
    // Each pair is a setting id and its value. They must be stored before OnFileNew, since the
    // dialog takes its starting values from them.
    for (const auto& [id, value] : custom)
        app.SetSettingInt(id, value);
    OnNextModal<CNewEmfDlg>([](CNewEmfDlg& dialog) { Child<QPushButton>(dialog, 1)->click(); });
    CMelvora4Doc* document = app.OnFileNew();
    ASSERT_NE(document, nullptr);
    const CPart& part = *document->GetScore()->GetPart(0);
    EXPECT_EQ(part.GetSystemManager().GetStaffCount(), 2);
    // ASSERT, because GetPage(0) on the next line needs the page to exist.
    ASSERT_EQ(part.GetPageCount(), 1);
    EXPECT_EQ(part.GetPage(0)->GetLineCount(), 3);
}

// The new score's page setup starts from the paper and orientation
// preferences, and a Custom score typed in the dialog fills each page with
// the systems that fit before it starts the next.
TEST_F(ScoreSetupTest, NewCustomScoreTakesThePaperPreferencesAndFillsItsPagesInOrder)
{
    CMelvora4App& app = Start();
    // One row of the table: the preferences to store, the paper size they must lead to, the texts
    // to type and the number of systems expected on each page.
    struct Case {
        const char* name;
        int paper, orientation;
        int32_t width, height;
        // Staves, systems, measures, staff spacing, system spacing, line spacing, as typed.
        std::array<const char*, 6> typed;
        // The entries add up to the number of systems typed, as in {2, 1} for 3: two systems fit
        // the first page and the third opens a second one.
        std::vector<int> linesPerPage;
    };
    // Shared by four cases, so that among them only paper and orientation can change how the
    // systems are spread.
    const std::array<const char*, 6> usual = {"2", "3", "4", "317", "400", "50"};
    // The sizes work out at 360 units to the millimetre: A4 is 210 x 360 = 75600 by 297 x 360 =
    // 106920, and Letter is 8.5 x 25.4 x 360 = 77724 wide. Landscape swaps the two numbers, and
    // the lower page is what moves the third system of the usual layout to a second page.
    const Case cases[] = {
        {"Letter portrait", kPaperLetter, kPortrait, 77724, 100584, usual, {3}},
        {"A4 portrait", kPaperA4, kPortrait, 75600, 106920, usual, {3}},
        {"A4 landscape", kPaperA4, kLandscape, 106920, 75600, usual, {2, 1}},
        {"Legal landscape", kPaperLegal, kLandscape, 128016, 77724, usual, {2, 1}},
        {"one small staff", kPaperLetter, kPortrait, 77724, 100584, {"1", "3", "4", "72", "120", "18"}, {3}},
        {"systems taller than half a page", kPaperA4, kPortrait, 75600, 106920,
         {"3", "3", "4", "500", "800", "80"}, {1, 1, 1}},
    };
    // Each pass stores both preferences and setting 224 again before it opens the dialog, so no
    // case inherits the score type or the paper of the one before.
    for (const Case& c : cases) {
        app.SetPrefInt(50, c.paper);
        app.SetPrefInt(51, c.orientation);
        app.SetSettingInt(224, 0);
        OnNextModal<CNewEmfDlg>([&c](CNewEmfDlg& dialog) {
            auto* types = Child<QListWidget>(dialog, 1136);
            // Custom is found as the last row instead of by a fixed number, so types added ahead
            // of it do not break the test.
            types->setCurrentRow(types->count() - 1); // Custom
            // The ids follow the order of Case::typed, not numeric order: the measures field,
            // 1157, stands third, between systems and staff spacing. Changing one list without the
            // other would type values into the wrong fields.
            const int ids[] = {1152, 1153, 1157, 1154, 1155, 1156};
            for (std::size_t field = 0; field < c.typed.size(); ++field)
                Child<QLineEdit>(dialog, ids[field])->setText(c.typed[field]);
            Child<QPushButton>(dialog, 1)->click();
        });
        CMelvora4Doc* document = app.OnFileNew();
        ASSERT_NE(document, nullptr) << c.name;
        const CPart& part = *document->GetScore()->GetPart(0);
        const CPageTemplates& setup = part.GetPageTemplates();
        EXPECT_EQ(setup.GetPaperKind(), c.paper) << c.name;
        EXPECT_EQ(setup.GetOrientation(), c.orientation) << c.name;
        // The paper size has to reach every template slot; a slot left at another size would give
        // the pages that use it a different format.
        for (int slot = 0; slot < CPageTemplates::kTemplateCount; ++slot) {
            EXPECT_EQ(setup.FormatAt(slot).paperWidth, c.width) << c.name << " " << slot;
            EXPECT_EQ(setup.FormatAt(slot).paperHeight, c.height) << c.name << " " << slot;
        }
        // The typed text is turned back into a number, so the expectation follows the table: "2"
        // must give 2 staves.
        EXPECT_EQ(part.GetSystemManager().GetStaffCount(), std::atoi(c.typed[0])) << c.name;
        std::vector<int> linesPerPage;
        for (int page = 0; page < part.GetPageCount(); ++page)
            linesPerPage.push_back(part.GetPage(page)->GetLineCount());
        EXPECT_EQ(linesPerPage, c.linesPerPage) << c.name;
        // Closes this case's document so that the next one starts without it.
        app.CloseDocument(document);
    }
    // Puts Letter portrait back, since the last case leaves A4 in the preferences.
    app.SetPrefInt(50, kPaperLetter);
    app.SetPrefInt(51, kPortrait);
}

// Changes the paper of two parts through one dialog, then checks that a single undo restores both.
// A second half leaves the dialog by its other two buttons and expects the score to stay byte for
// byte the same.
TEST_F(ScoreSetupTest, PageSetupForAllPartsIsOneUndoStep)
{
    CMelvora4App& app = Start();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    CScore& model = *document->GetScore();
    // A second part is inserted because the choice for all parts shows its effect only when there
    // is more than one. It takes over the first part's templates, so both start from the same
    // paper.
    CNewScoreSettings second;
    second.staves.resize(1);
    second.lineCount = 1;
    second.measuresPerLine = 2;
    second.pageTemplates = model.GetPart(0)->GetPageTemplates();
    ASSERT_NE(model.InsertPartFromSettingsUndoable(1, nullptr, second), nullptr);
    ASSERT_EQ(model.GetPartCount(), 2);
    // Taken after the insertion, so the single undo below must return to the two-part score and
    // not to the file as opened. The step count is read at the same point for the same reason.
    const std::vector<uint8_t> before = ScoreBytes(model);
    const std::size_t steps = document->GetHistory().Size();

    OnNextModal<CDialogDocumentPageSetup>([](CDialogDocumentPageSetup& dialog) {
        // With two parts in the score the box must be on offer; ticking it is what carries the
        // change to the part that is not being edited.
        EXPECT_FALSE(Child<QCheckBox>(dialog, 1158)->isHidden());
        Child<QCheckBox>(dialog, 1158)->setChecked(true);
        Child<QComboBox>(dialog, 2036)->setCurrentIndex(0); // A4
        Child<QPushButton>(dialog, 1)->click();
    });
    app.OnCommand(score_setup::kPageSetupCommand);
    for (int part = 0; part < 2; ++part) {
        EXPECT_EQ(model.GetPart(part)->GetPageTemplates().GetPaperKind(), kPaperA4) << part;
        EXPECT_EQ(model.GetPart(part)->GetPageTemplates().FormatAt(0).paperWidth, 75600) << part;
    }
    // Two parts changed, but the history may grow by one entry only. With an entry per part, one
    // undo would leave the parts on different paper.
    EXPECT_EQ(document->GetHistory().Size(), steps + 1);
    std::vector<std::string> rows;
    // The id 57643 picks the undo side of the history here, and UndoRedo takes the same id to undo
    // the step. The newest step is listed first, hence front().
    document->GetHistory().FillActionList(rows, 57643);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Page settings");
    ASSERT_TRUE(document->UndoRedo(57643));
    // Comparing the written bytes covers everything the score stores, not just the paper values
    // checked above.
    EXPECT_EQ(ScoreBytes(model), before);

    // Cancel and Format Score apply nothing.
    for (int button : {2, 2187}) {
        // Picks an entry before leaving, so that the dialog holds a choice that it must drop. The
        // button is captured by value and serves both passes.
        OnNextModal<CDialogDocumentPageSetup>([button](CDialogDocumentPageSetup& dialog) {
            Child<QComboBox>(dialog, 2036)->setCurrentIndex(0);
            Child<QPushButton>(dialog, button)->click();
        });
        // Empties the record of posted commands, so that Posted(32947) below answers for this pass
        // alone.
        commands.clear();
        // The posted Format Score opens its own dialog: cancelled here.
        bool formatShown = false;
        // The second reaction is armed only for button 2187, as Cancel never brings up the format
        // dialog.
        if (button == 2187)
            WhenModalShows<CFormatScoreDlg>([&formatShown](CFormatScoreDlg& dialog) {
                formatShown = true;
                dialog.done(2);
            });
        app.OnCommand(score_setup::kPageSetupCommand);
        // The bytes are compared twice: here for what the page setup dialog did itself, and again
        // after the events have run for what the posted command did.
        EXPECT_EQ(ScoreBytes(model), before);
        // A posted command waits in the event queue, so the format dialog can show only once
        // events are processed. That pass gets 300 to open and close it; Cancel has nothing to
        // wait for.
        ProcessEvents(button == 2187 ? 300 : 0);
        EXPECT_EQ(Posted(32947), button == 2187);
        EXPECT_EQ(formatShown, button == 2187);
        EXPECT_EQ(ScoreBytes(model), before);
    }
}

// Accepts 84 and undoes it, then types 60 and cancels. The undo is judged by the bytes of the
// whole score, the cancel by the tempo alone.
TEST_F(ScoreSetupTest, DefaultTempoIsOneUndoStep)
{
    CMelvora4App& app = Start();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    const std::vector<uint8_t> before = ScoreBytes(*document->GetScore());
    OnNextModal<CTempoDlg>([](CTempoDlg& dialog) {
        // The dialog's widgets carry their control ids as object names, so the id is passed as
        // text: "1152" is the tempo field and "1" the OK button.
        dialog.findChild<QLineEdit*>("1152")->setText("84");
        dialog.findChild<QPushButton*>("1")->click();
    });
    app.OnCommand(score_setup::kDefaultTempoCommand);
    EXPECT_EQ(Tempo(*document), 84);
    std::vector<std::string> rows;
    document->GetHistory().FillActionList(rows, 57643);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Set default tempo");
    ASSERT_TRUE(document->UndoRedo(57643));
    EXPECT_EQ(ScoreBytes(*document->GetScore()), before);

    OnNextModal<CTempoDlg>([](CTempoDlg& dialog) {
        dialog.findChild<QLineEdit*>("1152")->setText("60");
        dialog.findChild<QPushButton*>("2")->click();
    });
    app.OnCommand(score_setup::kDefaultTempoCommand);
    // Enough to show that the typed value was dropped, because 60 is neither the 84 set before nor
    // a value this test stores anywhere.
    EXPECT_NE(Tempo(*document), 60);
}

// Three rounds with two stored values: setting 1809 decides whether the question is asked, and
// preference 73 keeps the last answer. Yes with the box ticked stores the answer and stops the
// asking, the next close is silent, and No without the tick replaces the answer while the asking
// stays on.
TEST_F(ScoreSetupTest, CloseOverlayAsksWhileSettingIsOn)
{
    CMelvora4App& app = Start();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    CEMFFrame* frame = app.GetMainFrame()->FrameOf(document);
    ASSERT_NE(frame, nullptr);
    // Puts the splitter in a mode other than 0, so that reading 0 after the command proves the
    // overlay was closed.
    frame->GetSplitter().SetColumnMode();
    app.SetSettingBool(1809, true);
    app.SetPrefBool(73, false);
    // The answer and the state of the check box are queued before the command, since the message
    // is answered while OnCommand is still running.
    messages.Answer(IDYES);
    messages.AnswerCheck(1);
    app.OnCommand(score_setup::kCloseOverlayCommand);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const CScriptedMessages::Message& asked = messages.Messages().front();
    EXPECT_EQ(asked.checkText, "Don't show this window again");
    EXPECT_NE(asked.text.find("Overlay view mode is the current view mode."), std::string::npos);
    // Yes became the stored answer and the tick switched the question off; the next two rounds
    // start from these values.
    EXPECT_TRUE(app.GetPrefBool(73));
    EXPECT_FALSE(app.GetSettingBool(1809));
    EXPECT_EQ(frame->GetSplitter().GetMode(), 0);

    frame->GetSplitter().SetColumnMode();
    app.OnCommand(score_setup::kCloseOverlayCommand);
    // Still the one message from the first round: the overlay closed on the stored answer without
    // asking again.
    EXPECT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(frame->GetSplitter().GetMode(), 0);

    // Turns the question back on while preference 73 still holds true from the first round, so
    // finding it false afterwards proves that No overwrote it.
    app.SetSettingBool(1809, true);
    messages.Answer(IDNO);
    messages.AnswerCheck(0);
    app.OnCommand(score_setup::kCloseOverlayCommand);
    EXPECT_FALSE(app.GetPrefBool(73));
    EXPECT_TRUE(app.GetSettingBool(1809));
}

// Calls the editor's dialog functions directly, without a menu command. Each takes a values object
// that fills the dialog and receives the result, so the checks inside the lambdas cover the way in
// and those after the call the way out.
TEST_F(ScoreSetupTest, EditorSeamsRunTheDialogs)
{
    Start();
    CAddEmptyPagesValues pages;
    pages.systems = 5;
    OnNextModal<QDialog>([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Add empty pages");
        // The 5 shown here comes from pages.systems, and the 150 typed next must come back in the
        // same field.
        EXPECT_EQ(dialog.findChild<QLineEdit*>("1185")->text(), "5");
        dialog.findChild<QLineEdit*>("1185")->setText("150");
        dialog.findChild<QPushButton*>("1")->click();
    });
    EXPECT_EQ(RunAddEmptyPagesDialog(pages), 1);
    EXPECT_EQ(pages.systems, 150);

    // Declared before the score that keeps its address, so it is destroyed after it.
    CScoreDocModel model;
    // Hides the fixture's own score, which the other tests pass to OpenDocumentFile, for the rest
    // of this test.
    CScore score(0, &model);
    score.SetTitle("Suite");
    CNewScoreSettings settings;
    OnNextModal<QDialog>([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "New Part Settings");
        EXPECT_EQ(dialog.findChild<QLineEdit*>("1162")->text(), "Suite");
        // A row is not a template number: row 2 of the list comes back as templateIndex 10, with
        // two staves.
        dialog.findChild<QListWidget*>("1136")->setCurrentRow(2);
        dialog.findChild<QPushButton*>("1")->click();
    });
    EXPECT_EQ(RunNewPartDialog(&score, settings), 1);
    EXPECT_EQ(settings.templateIndex, 10);
    EXPECT_EQ(settings.staves.size(), 2u);

    // The first value goes in as 2, is shown as "quarter" and comes back as 4, although nothing
    // but OK is pressed. The tempo of 100 passes through unchanged.
    CTempoDialogValues tempo{2, 0, 100};
    OnNextModal<QDialog>([](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QComboBox*>("1136")->currentText(), "quarter");
        dialog.findChild<QPushButton*>("1")->click();
    });
    EXPECT_EQ(RunTempoDialog(tempo), 1);
    EXPECT_EQ(tempo.value, 4);
    EXPECT_EQ(tempo.tempo, 100);

    // The metronome mark tool and a mark's properties run the tempo dialog too.
    ASSERT_TRUE(HasTempoDialog());
    // A different type from CTempoDialogValues above, although the names are close. It selects the
    // other RunTempoDialog overload, which returns a bool and hands the tempo back in
    // beatsPerMinute.
    TempoDialogValues mark{4, 0, 90};
    OnNextModal<CTempoDlg>([](CTempoDlg& dialog) {
        dialog.findChild<QLineEdit*>("1152")->setText("72");
        dialog.findChild<QPushButton*>("1")->click();
    });
    EXPECT_TRUE(RunTempoDialog(mark));
    EXPECT_EQ(mark.beatsPerMinute, 72);

    CFormatScoreValues format;
    format.optimalScale = 87;
    OnNextModal<QDialog>([](QDialog& dialog) {
        dialog.findChild<QPushButton*>("2191")->click();
    });
    // Cleared just before the call, so that Posted(32818) can be true only through button 2191.
    commands.clear();
    // Button 2191 closes the dialog with the result 2, the same as Cancel, so the caller applies
    // nothing; the command it posts is seen once the events have run.
    EXPECT_EQ(RunFormatScoreDialog(format), 2);
    ProcessEvents();
    EXPECT_TRUE(Posted(32818));
}

// Adds one instrument and undoes it, then starts another and cancels. The edit row and the dialog
// share buttons 1 and 2, which is why each is clicked twice.
TEST_F(ScoreSetupTest, InstrumentTemplatesIsOneUndoStep)
{
    CMelvora4App& app = Start();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    const std::vector<uint8_t> before = ScoreBytes(*document->GetScore());
    // The number of entries before the change is also the index at which the new one must land, as
    // it is appended to the end.
    const int count = document->GetScore()->GetInstrumentTable().GetCount();
    OnNextModal<CInstrumentTemplatesDialog>([](CInstrumentTemplatesDialog& dialog) {
        // Opens a new entry for editing. While that edit is open, the first click on a button
        // settles the entry and only the second closes the dialog.
        dialog.OnAdd();
        dialog.findChild<QLineEdit*>("1153")->setText("Theorbo");
        dialog.findChild<QPushButton*>("1")->click(); // ends the edit
        dialog.findChild<QPushButton*>("1")->click();
    });
    app.OnCommand(score_setup::kInstrumentTemplatesCommand);
    const CInstrumentTable& table = document->GetScore()->GetInstrumentTable();
    ASSERT_EQ(table.GetCount(), count + 1);
    EXPECT_EQ(table.Entry(count).name, "Theorbo");
    std::vector<std::string> rows;
    document->GetHistory().FillActionList(rows, 57643);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Change score voices");
    ASSERT_TRUE(document->UndoRedo(57643));
    EXPECT_EQ(ScoreBytes(*document->GetScore()), before);

    OnNextModal<CInstrumentTemplatesDialog>([](CInstrumentTemplatesDialog& dialog) {
        dialog.OnAdd();
        dialog.findChild<QPushButton*>("2")->click(); // ends the edit
        dialog.findChild<QPushButton*>("2")->click();
    });
    app.OnCommand(score_setup::kInstrumentTemplatesCommand);
    EXPECT_EQ(ScoreBytes(*document->GetScore()), before);
}

// ------------------------------------------------------------ drum documents

namespace {

// The keys of a measure's notes, in event order.
std::vector<int> KeysOf(const CMidiMeasure* measure)
{
    std::vector<int> keys;
    // An event counts only if it is a CMidiNote and also has the kMidiNote status; everything else
    // in the measure is passed over, so an empty result can still mean a measure with events.
    for (int e = 0; e < measure->GetEventCount(); ++e)
        if (const auto* note = dynamic_cast<const CMidiNote*>(measure->GetEvent(e)); note && note->GetStatus() == kMidiNote)
            keys.push_back(note->GetKey());
    return keys;
}

// A style of three measures of three beats: a kick, a hi-hat off the beat, a snare.
CDrumData ThreeBarStyle(const std::string& name)
{
    CDrumData style;
    style.SetName(name);
    // Only the beats per measure are set. The three measures follow from the entries, which reach
    // measure index 2.
    style.SetBeats(3);
    style.AddEntry({0, 0, 0, 36, 500, 100});
    // The first three numbers are measure, beat and offset, counted from 0. The offset is in
    // thousandths of a beat, so {1, 2, 500} falls half a beat after the third beat of the second
    // bar.
    style.AddEntry({1, 2, 500, 42, 250, 80});
    style.AddEntry({2, 1, 0, 38, 500, 90});
    return style;
}

// The drum MIDI document holds the style: its bars in its metre, each filled with its pattern.
void ExpectDrumMidi(const CMelvora4Doc& document, const std::string& name)
{
    // A failed ASSERT returns from this helper only, and the calling test then goes on with its
    // own checks.
    EXPECT_EQ(document.GetScore(), nullptr);
    ASSERT_NE(document.GetMidi(), nullptr);
    // The cast is there because GetDrumStyle is called on a document passed as const; only the
    // name is read, so nothing changes.
    EXPECT_EQ(const_cast<CMelvora4Doc&>(document).GetDrumStyle().GetName(), name);
    CMidiPart* part = document.GetMidi()->GetPart(0);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->GetSystemCount(), 3);
    for (int bar = 0; bar < 3; ++bar) {
        const CMidiSystem* system = part->GetSystem(bar);
        EXPECT_EQ(system->GetNumerator(), 3) << bar;
        EXPECT_EQ(system->GetDenominator(), 4) << bar;
        EXPECT_EQ(system->GetClocks(), 120) << bar;
        EXPECT_EQ(system->GetThirtySeconds(), 8) << bar;
    }
    ASSERT_NE(part->GetSystem(0)->GetTimeSignatureEvent(), nullptr);
    // The pattern's notes are expected in track 1, not in the first track.
    const CMidiTrack* track = part->GetTrack(1);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetMeasureCount(), 3);
    EXPECT_EQ(KeysOf(track->GetMeasure(0)), std::vector<int>{36});
    EXPECT_EQ(KeysOf(track->GetMeasure(1)), std::vector<int>{42});
    EXPECT_EQ(KeysOf(track->GetMeasure(2)), std::vector<int>{38});
    // The hi-hat off the third beat of the second bar.
    const CMidiMeasure* second = track->GetMeasure(1);
    // KeysOf has already shown that the bar holds exactly one note with key 42, so the check
    // inside the loop does run.
    for (int e = 0; e < second->GetEventCount(); ++e)
        if (const auto* note = dynamic_cast<const CMidiNote*>(second->GetEvent(e)); note && note->GetKey() == 42) {
            // With 480 ticks to the beat, for example, this would be 2 x 480 + 240 = 1200.
            EXPECT_EQ(note->GetTime(), 2 * second->GetTicksPerBeat() + second->GetTicksPerBeat() / 2);
        }
}

} // namespace

// Sets two requests at once and lets two calls of OnFileNew work them off. Each call serves one
// request, clears its bit and leaves the other, so the flags double as a queue with a fixed order.
TEST_F(ScoreSetupTest, DrumRequestsBuildADrumScoreWithoutTheDialogThenTheDrumMidiDocument)
{
    CMelvora4App& app = StartQuiet();
    // Stored before the first call although only the second document shows its name: the pending
    // style has to survive the building of the drum score.
    app.GetPendingDrumStyle() = ThreeBarStyle("Waltz beat");
    // Both bits: the drum score first (no dialog shows), then the drum MIDI document.
    app.SetRequestFlags(kNewDrumScoreRequest | kNewDrumMidiRequest);
    CMelvora4Doc* drums = app.OnFileNew();
    ASSERT_NE(drums, nullptr);
    ASSERT_NE(drums->GetScore(), nullptr);
    EXPECT_NE(drums->GetMidi(), nullptr);
    ASSERT_EQ(drums->GetScore()->GetPartCount(), 1);
    const CSystemManager& grid = drums->GetScore()->GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid.GetStaffCount(), 1);
    EXPECT_TRUE(grid.GetStaff(0)->IsPercussionStaff());
    EXPECT_EQ(drums->GetScore()->GetTextStyles().GetSize(), 5);
    EXPECT_FALSE(drums->IsModified());
    // Only the score's bit is gone. If the first call cleared both, the second would not build the
    // MIDI document.
    EXPECT_EQ(app.GetRequestFlags(), kNewDrumMidiRequest);

    CMelvora4Doc* midi = app.OnFileNew();
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(app.GetRequestFlags(), 0u);
    ExpectDrumMidi(*midi, "Waltz beat");
    EXPECT_FALSE(midi->IsModified());
    EXPECT_EQ(app.GetMainFrame()->ActiveDocument(), midi);
    EXPECT_FALSE(midi->IsArmed());
}

TEST_F(ScoreSetupTest, AutomaticDrumTrackModifyOpensTheStyleAndNewPatternADrumScore)
{
    // The dialog hands back only a name, so the style has to be on disk before Modify can load it.
    ASSERT_TRUE(ThreeBarStyle("Shuffle three").Save());
    OpenScoreView();
    // Captured by reference, so changing the variable later changes what the installed function
    // returns, without installing it again.
    int answer = 2125;
    CStructureDialogs dialogs;
    dialogs.drumTrack = [&answer](CDrumTrackValues& values) {
        values.modifyStyle = "Shuffle three";
        return answer;
    };
    // The earlier functions are kept and put back at the end, because the installed one refers to
    // a local variable of this test.
    const CStructureDialogs previous = SetStructureDialogs(std::move(dialogs));

    // Modify: the style, loaded from its file, in a new drum MIDI document.
    app->OnCommand(33174);
    // The new document appears only after pending events have run, so the active document is read
    // after this call.
    ProcessEvents();
    CMelvora4Doc* midi = app->GetMainFrame()->ActiveDocument();
    ASSERT_NE(midi, nullptr);
    ASSERT_NE(midi, document);
    ExpectDrumMidi(*midi, "Shuffle three");

    // New Pattern: a drum score from the drum template.
    app->GetMainFrame()->ActivateFrame(document);
    ProcessEvents();
    answer = 2126;
    app->OnCommand(33174);
    ProcessEvents();
    CMelvora4Doc* drums = app->GetMainFrame()->ActiveDocument();
    ASSERT_NE(drums, nullptr);
    EXPECT_NE(drums, document);
    EXPECT_NE(drums, midi);
    ASSERT_NE(drums->GetScore(), nullptr);
    ASSERT_EQ(drums->GetScore()->GetPart(0)->GetSystemManager().GetStaffCount(), 1);
    EXPECT_TRUE(drums->GetScore()->GetPart(0)->GetSystemManager().GetStaff(0)->IsPercussionStaff());
    EXPECT_EQ(app->GetRequestFlags() & (kNewDrumScoreRequest | kNewDrumMidiRequest), 0u);
    SetStructureDialogs(previous);
}
