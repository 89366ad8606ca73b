// The System Manager's work on a laid-out score: switches by mode and scope,
// name entry, visibility by scope, the data-loss question, insertion and
// removal of staves, kept voices, and the description applied to a copy.

#include <gtest/gtest.h>

#include "dialogs/layout/SystemManagerSupport.h"
#include "dialogs/layout/SystemManagerEdit.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "layout/LayoutScore.h"
#include "score/records/InstrumentTable.h"
#include "score/symbols/Rest.h"
#include "score/symbols/VerticalEvent.h"
#include "support/TestSupport.h"

using namespace system_manager;

namespace {

// A part of `staves` staves and four systems, one system a line.
class SystemManagerTest : public ::testing::Test {
protected:
    // The palette set is shared by the whole program, so it is reset for each test to keep one
    // test's choices out of the next.
    explicit SystemManagerTest(int staves = 3) : s(staves, 4, 5000) { CPaletteSet::Get().Reset(); }

    void SetUp() override { Layout(); }

    // Tests call this again after changing the score directly. It builds a new controller and a
    // new edit, so pending changes, mode and scope set before the call are lost.
    void Layout()
    {
        // With a printable width of 6000 and systems 5000 wide, a second system never fits on a
        // line. One step to the next line is therefore one step to the next system.
        s.SetPrintable(6000, 100000);
        s.Layout();
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(), nullptr);
        controller->SyncPosition();
        edit = std::make_unique<CSystemEdit>(controller.get());
        // The preferences are set before Open, so the edit has its settings from the moment it is
        // opened.
        edit->SetPreferences(&warnings);
        edit->Open(false);
    }

    // Rows are counted over all parts, so k counts from the first row of the current part. It
    // numbers rows, not staves: ossia staves have no row, so the two can differ.
    int Row(int k) const { return edit->FirstRow() + k; }
    int UndoCount() { return s.doc.GetHistory().UndoCount(); }
    std::string LastUndoLabel()
    {
        std::vector<std::string> rows;
        s.doc.GetHistory().FillActionList(rows, kUndoListCommand);
        // The newest undo step stands first in the list; an empty history gives an empty label.
        return rows.empty() ? std::string() : rows.front();
    }
    // Shown measures of a staff, system by system.
    std::vector<bool> Shown(int staff)
    {
        std::vector<bool> shown;
        for (int system = 0; system < s.Grid().GetSystemCount(); ++system) {
            const CMeasure* measure = s.Measure(system, staff);
            // A missing measure counts as not shown, so the result has one entry for each system.
            shown.push_back(measure && measure->IsShown());
        }
        return shown;
    }
    // A rest in voice 2 of every measure of the staff.
    void FillVoice2(CStaff& staff)
    {
        for (CMeasure* measure : staff.Measures()) {
            auto column = std::make_unique<CVerticalEventChunk>(s.doc.NewObjectId());
            column->SetXPosition(100);
            auto* inserted = static_cast<CVerticalEventChunk*>(measure->InsertChunk(std::move(column)));
            std::unique_ptr<CDurationChunk> rest = std::make_unique<CRestChunk>(s.doc.NewObjectId(), 4, 0);
            // The rest goes into slot 0 of its column but belongs to voice index 1, voice 2 to the
            // user. The permanent voice set below makes that difference.
            rest->SetVoiceSlot(0);
            inserted->AddMember(rest, 0);
            inserted->GetVoiceChunk(0)->SetPermanentVoice(1);
            // The voices are reassigned last, once the rest and its permanent voice are in place.
            // This is done without a transaction, so it leaves no undo step.
            measure->ReassignVoicesHere(nullptr);
        }
    }

    // Members are destroyed in reverse order, so the edit goes before the controller it was given,
    // and both go before the score.
    CLayoutScore s;
    CSystemManagerSettings warnings;
    CScriptedMessages messages;
    std::unique_ptr<CScoreEditController> controller;
    std::unique_ptr<CSystemEdit> edit;
};

} // namespace

// ------------------------------------------------------------ switches and names

TEST_F(SystemManagerTest, SwitchesFollowModeAndScope)
{
    ASSERT_EQ(controller->GetCurrentLine()->GetSystemCount(), 1);
    struct Case {
        Mode mode;
        Scope scope;
        bool names, visibility, insert, voiceBox;
    };
    // In kActive, names open only from kScorePart upwards, and the visibility and voice boxes
    // close for kSuperSystem. Inserting and removing need kSuper, where the boxes stay closed in
    // either scope.
    const Case cases[] = {
        {kActive, kSystem, false, true, false, true},      {kActive, kSystemPlus, false, true, false, true},
        {kActive, kScorePart, true, true, false, true},    {kActive, kAll, true, true, false, true},
        {kActive, kSuperSystem, true, false, false, false}, {kSuper, kSystem, true, false, true, false},
        {kSuper, kAll, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.scope);
        edit->SetMode(c.mode);
        edit->SetScope(c.scope);
        EXPECT_EQ(edit->CanEditCell(Row(0), kNameColumn), c.names);
        EXPECT_EQ(edit->CanEditCell(Row(0), kAbbreviationColumn), c.names);
        EXPECT_EQ(edit->IsVisibilityEnabled(), c.visibility);
        EXPECT_EQ(edit->IsRowBoxEnabled(Row(0)), c.visibility);
        EXPECT_EQ(edit->CanInsert(Row(0)), c.insert);
        EXPECT_EQ(edit->CanRemove(Row(0)), c.insert);
        EXPECT_EQ(edit->IsVoiceBoxEnabled(Row(0), 0), c.voiceBox);
        // The switch for voices as a whole stays enabled in every combination, even where the
        // single voice boxes are not.
        EXPECT_TRUE(edit->IsVoicesEnabled());
    }
}

TEST_F(SystemManagerTest, VoiceCellsNeedAUsedVoice)
{
    FillVoice2(*s.Grid().GetStaff(1));
    // The rests were added behind the edit's back, so it has to read the staves again before its
    // cells can open.
    edit->Reload();
    EXPECT_FALSE(edit->CanEditCell(Row(0), kFirstVoiceColumn + 1));
    EXPECT_TRUE(edit->CanEditCell(Row(1), kFirstVoiceColumn + 1));
    // Having one used voice does not open the others: staff 1 holds only voice 2, so its voice 1
    // cell stays closed.
    EXPECT_FALSE(edit->CanEditCell(Row(1), kFirstVoiceColumn));
    const std::string text = edit->RowText(Row(1));
    EXPECT_NE(text.find(edit->InstrumentName(edit->Entry(Row(1))->programs[1])), std::string::npos);
}

TEST_F(SystemManagerTest, TypedNamesTakeTheirAbbreviation)
{
    // Up to 15 characters stay as they are. A longer name keeps its first 14 and gets a full stop,
    // so 16 characters also end up as 15.
    EXPECT_EQ(AbbreviationFor("Twenty characters!!!"), "Twenty charact.");
    EXPECT_EQ(AbbreviationFor("Fifteen chars.."), "Fifteen chars..");
    EXPECT_EQ(AbbreviationFor("Sixteen letters!"), "Sixteen letter.");

    // Blanks around the typed name are dropped before it is stored and abbreviated. Committing it
    // also switches on both names and voices, so that Apply will write them.
    edit->CommitName(Row(1), "  Twenty characters!!!  ");
    EXPECT_EQ(edit->Entry(Row(1))->name, "Twenty characters!!!");
    EXPECT_EQ(edit->Entry(Row(1))->abbreviation, "Twenty charact.");
    EXPECT_TRUE(edit->Names());
    EXPECT_TRUE(edit->Voices());
    EXPECT_TRUE(edit->HasPendingChanges());

    // Another staff's name, in any case, brings that staff's texts and instruments.
    edit->CommitName(Row(0), "TWENTY CHARACTERS!!!");
    EXPECT_EQ(edit->Entry(Row(0))->name, "Twenty characters!!!");
    EXPECT_EQ(edit->Entry(Row(0))->abbreviation, "Twenty charact.");
}

TEST_F(SystemManagerTest, ATemplateNameBringsAbbreviationInstrumentAndPrograms)
{
    const CInstrumentTable& table = s.Score().GetInstrumentTable();
    ASSERT_GT(table.GetCount(), 2);
    // The last template is taken, and the assertion above ensures that its index is at least 2.
    const int n = table.GetCount() - 1;
    const std::string name = table.GetInstrumentTableEntryName(n);
    const std::vector<std::string> choices = edit->NameChoices();
    EXPECT_NE(std::find(choices.begin(), choices.end(), name), choices.end());
    edit->CommitName(Row(2), name);
    const StaffEntry& entry = *edit->Entry(Row(2));
    EXPECT_EQ(entry.abbreviation, table.GetInstrumentShortName(n));
    EXPECT_EQ(entry.instrument, n);
    // A template has one program, and each voice of the staff gets it.
    for (int program : entry.programs)
        EXPECT_EQ(program, table.Entry(n).program);
    EXPECT_TRUE(edit->Names() && edit->Voices());
}

TEST_F(SystemManagerTest, PartNamesCarriesVoices)
{
    // The link runs one way. Switching names on brings voices along, but voices can then be
    // switched off alone without affecting names.
    edit->SetNames(true);
    EXPECT_TRUE(edit->Voices());
    edit->SetVoicesAspect(false);
    EXPECT_TRUE(edit->Names());
    edit->SetNames(false);
    EXPECT_FALSE(edit->Names() || edit->Voices());
}

TEST_F(SystemManagerTest, NamesAreAppliedAsOneUndoableStep)
{
    const std::vector<uint8_t> before = ScoreBytes(s.Score());
    const int undo = UndoCount();
    // Names cannot be edited in kActive with a single system as scope, so a wider scope is chosen
    // before typing.
    edit->SetScope(kScorePart);
    edit->CommitName(Row(0), "Flute");
    // The name "Drum" does more than label the staff: applying it also turns staff 1 into a
    // percussion staff.
    edit->CommitName(Row(1), "Drum");
    EXPECT_EQ(edit->Apply(false), CSystemEdit::Result::kApplied);
    EXPECT_EQ(s.Grid().GetStaff(0)->GetName(), "Flute");
    EXPECT_TRUE(s.Grid().GetStaff(1)->IsPercussionStaff());
    EXPECT_FALSE(s.Grid().GetStaff(2)->IsPercussionStaff());
    // Two names and a change of staff type share one undo step, so a single Undo brings the score
    // back byte for byte.
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(LastUndoLabel(), "System manager changes");
    EXPECT_FALSE(edit->HasPendingChanges());
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(ScoreBytes(s.Score()), before);
}

TEST_F(SystemManagerTest, OnlyDrumInItsOwnCaseMakesAPercussionStaff)
{
    // Typed, "drum" takes the template "Drum"; a staff can carry it from a file.
    s.Grid().GetStaff(2)->SetName("drum");
    // The name was set directly on the staff, so the dialog is opened again to pick it up.
    edit->Open(false);
    edit->SetScope(kAll);
    // A change on another staff gives Apply something to write. Staff 2 then goes through it with
    // its lower-case name and stays an ordinary staff.
    edit->CommitName(Row(0), "Flute");
    EXPECT_EQ(edit->Entry(Row(2))->name, "drum");
    EXPECT_EQ(edit->Apply(false), CSystemEdit::Result::kApplied);
    EXPECT_EQ(s.Grid().GetStaff(2)->GetName(), "drum");
    EXPECT_FALSE(s.Grid().GetStaff(2)->IsPercussionStaff());
}

TEST_F(SystemManagerTest, VoiceInstrumentsAreApplied)
{
    // Voices count from zero here, so 2 is the third voice. Choosing an instrument switches on
    // voices only, unlike a typed name, which switches on both.
    edit->CommitVoice(Row(1), 2, 40);
    EXPECT_TRUE(edit->Voices());
    EXPECT_FALSE(edit->Names());
    const std::vector<uint8_t> before = ScoreBytes(s.Score());
    EXPECT_EQ(edit->Apply(false), CSystemEdit::Result::kApplied);
    EXPECT_EQ(s.Grid().GetStaff(1)->GetVoiceInstrument(2), 40);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(ScoreBytes(s.Score()), before);
}

// ------------------------------------------------------------ visibility

TEST_F(SystemManagerTest, VisibilityByScope)
{
    struct Case {
        Scope scope;
        std::vector<bool> shown; // staff 1
        int staves;
    };
    // The current system is number 1. kSystem hides the staff there alone, kSystemPlus from there
    // to the end and kScorePart in all four systems. kAll removes the staff, leaving two.
    const Case cases[] = {
        {kSystem, {true, false, true, true}, 3},
        {kSystemPlus, {true, false, false, false}, 3},
        {kScorePart, {false, false, false, false}, 3},
        {kAll, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        Layout();
        // The second line is the current one.
        controller->NextLine();
        // Moving the controller does not update the edit, so it is reloaded before the scope is
        // applied to the new current system.
        edit->Reload();
        const std::vector<uint8_t> before = ScoreBytes(s.Score());
        const int undo = UndoCount();
        edit->SetScope(c.scope);
        edit->SetRowShown(Row(1), false);
        EXPECT_TRUE(edit->HasDataLoss());
        edit->SetVisibility(true);
        ASSERT_EQ(edit->Apply(false), CSystemEdit::Result::kApplied);
        EXPECT_EQ(s.Grid().GetStaffCount(), c.staves);
        // After a removal, index 1 belongs to the staff that used to be number 2, so its measures
        // say nothing about the hidden one.
        if (c.staves == 3) {
            EXPECT_EQ(Shown(1), c.shown);
        }
        EXPECT_EQ(Shown(0), std::vector<bool>(4, true));
        EXPECT_EQ(UndoCount(), undo + 1);
        EXPECT_EQ(LastUndoLabel(), "System manager changes");
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        // The comparison also covers kAll, where Undo has to bring back a whole staff with its
        // contents.
        EXPECT_EQ(ScoreBytes(s.Score()), before);
    }
}

TEST_F(SystemManagerTest, SuperSystemAppliesNoVisibility)
{
    edit->SetRowShown(Row(1), false);
    edit->SetVisibility(true);
    // The scope is set last on purpose: choosing kSuperSystem switches off the visibility already
    // requested, so the unticked row has no effect while the name is still applied.
    edit->SetScope(kSuperSystem);
    EXPECT_FALSE(edit->Visibility());
    edit->CommitName(Row(0), "Oboe");
    ASSERT_EQ(edit->Apply(false), CSystemEdit::Result::kApplied);
    EXPECT_EQ(s.Grid().GetStaff(0)->GetName(), "Oboe");
    EXPECT_EQ(Shown(1), std::vector<bool>(4, true));
}

TEST_F(SystemManagerTest, HiddenStaffTakesItsOssiaWithIt)
{
    // The ossia staff at index 2 belongs to staff 1 above it and pushes the former staff 2 to
    // index 3. Its measures are then shown, so that hiding them can be seen.
    s.Act([&](CEditTransaction* t) { s.Grid().InsertStaffUndoable(t, CStaff::kOssiaBelow, 2); });
    for (int system = 0; system < 4; ++system)
        s.Measure(system, 2)->SetShown(true);
    Layout();
    // Ossia staves are not counted, so the part still has three rows although the score has four
    // staves.
    ASSERT_EQ(edit->PartStaffCount(), 3);
    edit->SetScope(kScorePart);
    edit->SetRowShown(Row(1), false);
    edit->SetVisibility(true);
    ASSERT_EQ(edit->Apply(false), CSystemEdit::Result::kApplied);
    // kScorePart hides staves without removing them, so the indexes still hold: staff 1 and its
    // ossia at 2 vanish, and staff 3 stays.
    EXPECT_EQ(Shown(1), std::vector<bool>(4, false));
    EXPECT_EQ(Shown(2), std::vector<bool>(4, false));
    EXPECT_EQ(Shown(3), std::vector<bool>(4, true));
}

TEST_F(SystemManagerTest, UnkeptVoiceGoesOnlyFromItsStaffWithOssiaStavesAbove)
{
    // Inserted at index 1, the ossia staff belongs to staff 0, and the staff of Row(1) moves to
    // index 2.
    s.Act([&](CEditTransaction* t) { s.Grid().InsertStaffUndoable(t, CStaff::kOssiaBelow, 1); });
    for (int system = 0; system < 4; ++system)
        s.Measure(system, 1)->SetShown(true);
    // Both neighbouring staves get voice 2, so a removal that reached too far would be noticed on
    // the ossia staff.
    FillVoice2(*s.Grid().GetStaff(1));
    FillVoice2(*s.Grid().GetStaff(2));
    Layout();
    ASSERT_EQ(edit->Entry(Row(1))->staff, s.Grid().GetStaff(2));
    edit->SetScope(kScorePart);
    edit->SetVoiceKept(Row(1), 1, false);
    EXPECT_TRUE(edit->HasDataLoss());
    edit->SetVisibility(true);
    ASSERT_EQ(edit->Apply(false), CSystemEdit::Result::kApplied);
    EXPECT_TRUE(s.Grid().GetStaff(1)->HasVoice(1));
    EXPECT_FALSE(s.Grid().GetStaff(2)->HasVoice(1));
}

TEST_F(SystemManagerTest, AVoiceUntickedStaysUntickedAcrossSteps)
{
    // The untick lives in the edit and not in the score, so it survives a step to another line and
    // a Reload, but not an Open.
    edit->SetVoiceKept(Row(2), 3, false);
    controller->NextLine();
    edit->Reload();
    EXPECT_FALSE(edit->IsVoiceKept(Row(2), 3));
    EXPECT_TRUE(edit->IsVoiceKept(Row(2), 2));
    // A dialog opened afresh keeps every voice.
    edit->Open(false);
    EXPECT_TRUE(edit->IsVoiceKept(Row(2), 3));
}

TEST_F(SystemManagerTest, NoStaffTickedIsRefused)
{
    const std::vector<uint8_t> before = ScoreBytes(s.Score());
    // With every row of the part unticked, applying would leave nothing to show. The edit gives
    // message 167, stays open and does not touch the score.
    for (int k = 0; k < 3; ++k)
        edit->SetRowShown(Row(k), false);
    edit->SetVisibility(true);
    EXPECT_EQ(edit->Apply(true), CSystemEdit::Result::kStayOpen);
    EXPECT_TRUE(messages.Shown(167));
    EXPECT_EQ(ScoreBytes(s.Score()), before);
}

// Rows of other parts are always ticked: they do not count.
TEST_F(SystemManagerTest, NoStaffOfTheCurrentPartTickedIsRefusedBesideAnotherPart)
{
    // The second part adds rows 3 and 4 below the three of the current part. They are ticked but
    // locked, so they must not hide the fact that the current part has none left.
    s.AddPart(2, 2, 5000);
    Layout();
    ASSERT_EQ(edit->RowCount(), 5);
    ASSERT_EQ(edit->FirstRow(), 0);
    EXPECT_TRUE(edit->IsRowTicked(3));
    EXPECT_FALSE(edit->IsRowBoxEnabled(3));
    EXPECT_EQ(edit->RowText(3).find('\t', 1) != std::string::npos, true);
    const std::vector<uint8_t> before = ScoreBytes(s.Score());
    for (int k = 0; k < 3; ++k)
        edit->SetRowShown(Row(k), false);
    edit->SetVisibility(true);
    // The refusal does not depend on the argument: false is turned down here just as true is with
    // a single part.
    EXPECT_EQ(edit->Apply(false), CSystemEdit::Result::kStayOpen);
    EXPECT_TRUE(messages.Shown(167));
    EXPECT_EQ(s.Grid().GetStaffCount(), 3);
    EXPECT_EQ(ScoreBytes(s.Score()), before);
}

TEST_F(SystemManagerTest, DataLossQuestion)
{
    struct Case {
        int answer;
        int check;
        CSystemEdit::Result result;
        int staves;
    };
    // Yes sends the change to a new document and leaves this score alone, Cancel keeps the dialog
    // open, and No applies it here, taking the staff away. Cancel also ticks the check box.
    const Case cases[] = {
        {IDYES, 0, CSystemEdit::Result::kNewDocument, 3},
        {IDCANCEL, 1, CSystemEdit::Result::kStayOpen, 3},
        {IDNO, 0, CSystemEdit::Result::kApplied, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Layout();
        // The setting is switched on again for each case, because a ticked check box switches it
        // off and the next case would not be asked.
        warnings.SetPrefBool(770, true);
        const std::vector<uint8_t> before = ScoreBytes(s.Score());
        edit->SetRowShown(Row(2), false);
        edit->SetVisibility(true);
        messages.Answer(c.answer);
        messages.AnswerCheck(c.check);
        EXPECT_EQ(edit->Apply(true), c.result);
        ASSERT_FALSE(messages.Messages().empty());
        EXPECT_EQ(messages.Messages().back().id, 47u);
        EXPECT_EQ(messages.Messages().back().checkState, 0);
        // The check box takes effect with any answer, so even Cancel switches the question off for
        // later.
        EXPECT_EQ(warnings.GetPrefBool(770), c.check == 0);
        EXPECT_EQ(s.Grid().GetStaffCount(), c.staves);
        if (c.result != CSystemEdit::Result::kApplied) {
            EXPECT_EQ(ScoreBytes(s.Score()), before);
        } else {
            // The applied case removed a staff. Undo brings it back, because Row(2) is needed
            // again after the loop.
            s.doc.GetHistory().Undo();
        }
    }
    // Apply asks nothing; OK with the setting off asks nothing either.
    const std::size_t asked = messages.Messages().size();
    Layout();
    edit->SetRowShown(Row(2), false);
    edit->SetVisibility(true);
    warnings.SetPrefBool(770, false);
    EXPECT_EQ(edit->Apply(true), CSystemEdit::Result::kApplied);
    EXPECT_EQ(messages.Messages().size(), asked);
}

// ------------------------------------------------------------ staves

TEST_F(SystemManagerTest, InsertBelowTicksTheNewStaffInTheActiveSystem)
{
    edit->SetMode(kSuper);
    ASSERT_TRUE(edit->CanInsert(Row(0)));
    const std::vector<uint8_t> before = ScoreBytes(s.Score());
    const int undo = UndoCount();
    // The new staff goes below Row(0), and the returned row is where it now stands. The insertion
    // is written to the score at once, without waiting for Apply.
    const int row = edit->Insert(Row(0), true);
    ASSERT_EQ(row, Row(1));
    EXPECT_EQ(s.Grid().GetStaffCount(), 4);
    EXPECT_EQ(LastUndoLabel(), "Create staff");
    EXPECT_EQ(UndoCount(), undo + 1);
    // Inserting leaves kSuper for kActive, where visibility can be edited, and ticks the new row.
    // Apply can then show the staff without further input.
    EXPECT_EQ(edit->GetMode(), kActive);
    EXPECT_TRUE(edit->IsRowTicked(row));
    EXPECT_TRUE(edit->Visibility());
    EXPECT_EQ(edit->Entry(row)->staff, s.Grid().GetStaff(1));
    // Applying shows it everywhere ("All").
    ASSERT_EQ(edit->Apply(false), CSystemEdit::Result::kApplied);
    EXPECT_EQ(Shown(1), std::vector<bool>(4, true));
    // Creating the staff and showing it are separate steps, so two calls to Undo are needed to
    // reach the original score.
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(ScoreBytes(s.Score()), before);
}

TEST_F(SystemManagerTest, InsertionStopsAtOneHundredStaves)
{
    s.Act([&](CEditTransaction* t) {
        while (s.Grid().GetStaffCount() < 100)
            s.Grid().InsertStaffUndoable(t, CStaff::kNormalStaff, 1);
    });
    Layout();
    // The mode is set so that the refusal can only come from the number of staves; outside kSuper
    // inserting is closed anyway.
    edit->SetMode(kSuper);
    EXPECT_EQ(edit->PartStaffCount(), 100);
    EXPECT_FALSE(edit->CanInsert(Row(0)));
    EXPECT_EQ(edit->Insert(Row(0), false), -1);
    EXPECT_EQ(s.Grid().GetStaffCount(), 100);
}

TEST_F(SystemManagerTest, RemoveNeedsAnotherVisibleStaffAndTakesTheOssia)
{
    // The ossia staff at index 0 belongs to the staff below it, now at index 1, and Row(0) still
    // means that staff. Removing the row takes both, so four staves become two.
    s.Act([&](CEditTransaction* t) { s.Grid().InsertStaffUndoable(t, CStaff::kOssiaAbove, 0); });
    Layout();
    edit->SetMode(kSuper);
    ASSERT_TRUE(edit->CanRemove(Row(0)));
    const std::vector<uint8_t> before = ScoreBytes(s.Score());
    ASSERT_TRUE(edit->Remove(Row(0)));
    EXPECT_EQ(s.Grid().GetStaffCount(), 2);
    EXPECT_FALSE(s.Grid().GetStaff(0)->IsOssia());
    EXPECT_EQ(LastUndoLabel(), "Delete staff");
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(ScoreBytes(s.Score()), before);

    // A part with a single staff has no other to fall back on, so its only row cannot be removed.
    CLayoutScore single(1, 2, 5000);
    single.SetPrintable(6000, 100000);
    single.Layout();
    CScoreEditController alone(&single.Score(), single.doc.GetEditTransaction(), nullptr);
    alone.SyncPosition();
    CSystemEdit one(&alone);
    one.Open(true);
    EXPECT_FALSE(one.CanRemove(one.FirstRow()));
}

// ------------------------------------------------------------ a new document

TEST_F(SystemManagerTest, ApplyToNewDocumentLeavesTheOriginal)
{
    // Staff 0 gets a line spacing unlike the 457 expected of the copy, so the copy passes only if
    // the value is really written and not just carried over.
    for (int system = 0; system < 4; ++system)
        s.Measure(system, 0)->SetParam(CMeasure::kLineSpacing, 300);
    Layout();
    const std::vector<uint8_t> before = ScoreBytes(s.Score());
    edit->SetRowShown(Row(2), false);
    edit->SetVisibility(true);
    edit->CommitName(Row(0), "Piccolo part");
    edit->PrepareApplyToNew();
    EXPECT_TRUE(edit->Names());

    CScoreDocModel target;
    // Only the current part is cloned, so the target score has a single part, at index 0.
    target.SetScore(s.Score().CloneForDocument(&target, s.part));
    target.GetScore()->CopyPlainSettings(s.Score());
    // The transaction is given no history, so the changes go straight into the copy and its undo
    // list stays empty.
    CEditTransaction direct(&target, nullptr, target.GetIdCounter());
    edit->ApplyToNewDocument(&direct, *target.GetScore()->GetPart(0));

    EXPECT_EQ(ScoreBytes(s.Score()), before);
    const CSystemManager& copy = target.GetScore()->GetPart(0)->GetSystemManager();
    // The third row was unticked, so its staff is removed from the copy while the original keeps
    // all three.
    ASSERT_EQ(copy.GetStaffCount(), 2);
    EXPECT_EQ(copy.GetStaff(0)->GetName(), "Piccolo part");
    EXPECT_EQ(target.GetHistory().UndoCount(), 0);
    // The spacing values are checked in every system and on both remaining staves, because
    // applying to a new document resets them throughout, not only in the current system.
    for (int system = 0; system < copy.GetSystemCount(); ++system) {
        EXPECT_EQ(copy.GetSystem(system)->GetParam(0), 914);
        for (int staff = 0; staff < 2; ++staff) {
            const CMeasure* measure = copy.GetSystem(system)->GetMeasure(staff);
            EXPECT_EQ(measure->GetParam(CMeasure::kSpaceAbove), 2743);
            EXPECT_EQ(measure->GetParam(CMeasure::kSpaceBelow), 2743);
            EXPECT_EQ(measure->GetParam(CMeasure::kLineSpacing), 457);
        }
    }
}
