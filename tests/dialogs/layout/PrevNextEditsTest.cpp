// The previous/next dialogs' work on a laid-out score: the controller's
// steps through lines, pages and parts, the question about pending changes,
// the staff spacing preview and copies, and the part re-link and merges.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "dialogs/layout/PrevNextSteps.h"
#include "dialogs/layout/RelinkEdit.h"
#include "dialogs/layout/StaffSpacingEdit.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "layout/LayoutScore.h"
#include "layout/RecordingDeviceContext.h"
#include "score/EnfWriter.h"
#include "score/stream/EnfStream.h"
#include "settings/PropertiesOwner.h"
#include "support/TestSupport.h"

namespace {

// Writes the score to bytes so that tests can compare it before and after an edit or an undo.
// Differences show up only in what WriteEnf stores, so layout positions outside that form are not
// covered.
std::vector<uint8_t> Bytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// Gives each test a laid-out score with known spacing and a controller placed on it. Derived
// classes shape the score in their constructor or in SetUp, and the layout has to come after that.
class PrevNextFixture : public ::testing::Test {
protected:
    PrevNextFixture(int staves, int bars, int32_t printableHeight = 100000) : s(staves, bars, 5000)
    {
        // The palette set is shared through Get(), so it is reset to keep one test's state out of
        // the next.
        CPaletteSet::Get().Reset();
        m_height = printableHeight;
    }

    // This runs after the derived constructors, so parts added there are laid out too. A call from
    // the base constructor would miss them.
    void SetUp() override { Relayout(); }

    // Sets the page size and spacing, lays out the score and replaces the controller. Pointers to
    // the old controller are dead afterwards, so a test must call this before it creates an edit
    // object. It also overwrites spacing a test has set on the measures. Grid cells without a
    // measure are skipped.
    void Relayout()
    {
        s.SetPrintable(16000, m_height);
        for (int p = 0; p < s.Score().GetPartCount(); ++p) {
            CSystemManager& grid = s.Score().GetPart(p)->GetSystemManager();
            for (int bar = 0; bar < grid.GetSystemCount(); ++bar)
                for (int staff = 0; staff < grid.GetStaffCount(); ++staff)
                    if (CMeasure* measure = grid.GetSystem(bar)->GetMeasure(staff)) {
                        // The tests count on these three numbers, for example when they check that
                        // an untouched staff still has 600 above it.
                        measure->SetParam(CMeasure::kSpaceAbove, 600);
                        measure->SetParam(CMeasure::kSpaceBelow, 400);
                        measure->SetParam(CMeasure::kLineSpacing, 200);
                    }
        }
        s.Layout();
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(), nullptr);
        // The controller takes its position from the finished layout, so this must follow
        // Layout().
        controller->SyncPosition();
    }

    CPageLine* Line() { return controller->GetCurrentLine(); }
    int UndoCount() { return s.doc.GetHistory().UndoCount(); }
    // The newest step is the first row, so right after a commit this is that commit's label. An
    // empty history gives an empty string.
    std::string LastUndoLabel()
    {
        std::vector<std::string> rows;
        s.doc.GetHistory().FillActionList(rows, kUndoListCommand);
        return rows.empty() ? std::string() : rows.front();
    }

    // The score is declared before the controller, which points into it, so that the controller is
    // destroyed first.
    CLayoutScore s;
    std::unique_ptr<CScoreEditController> controller;
    CScriptedMessages messages;
    // Kept so that a later Relayout() uses the same page height as the first.
    int32_t m_height;
};

// ------------------------------------------------------------ stepping

class Stepping : public PrevNextFixture {
protected:
    // The low page height of 7000 breaks the first part over several pages, and the added part
    // gives the part steps a target.
    Stepping() : PrevNextFixture(2, 12, 7000) { s.AddPart(1, 5, 5000); }
};

TEST_F(Stepping, NextAndPreviousLineVisitEveryLineOfEveryPart)
{
    // The expected order is read straight from the pages of the whole score, independently of the
    // controller. Both walks must match it line for line, so a skipped, repeated or swapped line
    // fails.
    std::vector<const CPageLine*> lines;
    for (const CScorePage* page : s.Score().GetAllPages())
        for (int l = 0; l < page->GetLineCount(); ++l)
            lines.push_back(page->GetLine(l));
    // These two assertions make sure the walk really crosses page and line breaks.
    ASSERT_GT(s.part->GetPageCount(), 1);
    ASSERT_GT(lines.size(), 4u);
    std::vector<const CPageLine*> visited{Line()};
    EXPECT_FALSE(controller->CanGoToPreviousLine());
    while (controller->CanGoToNextLine()) {
        controller->NextLine();
        visited.push_back(Line());
        // A step that stays in place or runs in a circle would keep this loop going forever; the
        // bound ends the test.
        ASSERT_LE(visited.size(), lines.size());
    }
    EXPECT_EQ(visited, lines);
    // At the last line another step must leave the position alone.
    controller->NextLine();
    EXPECT_EQ(Line(), lines.back());
    std::vector<const CPageLine*> back{Line()};
    while (controller->CanGoToPreviousLine()) {
        controller->PreviousLine();
        back.push_back(Line());
        ASSERT_LE(back.size(), lines.size());
    }
    EXPECT_EQ(std::vector<const CPageLine*>(back.rbegin(), back.rend()), lines);
}

TEST_F(Stepping, PartsAndPagesStepToTheirFirstLine)
{
    // Pages are numbered through the whole score, so the first part's page count is also the index
    // of the second part's first page.
    const int firstPages = s.part->GetPageCount();
    EXPECT_TRUE(controller->CanGoToNextPart());
    EXPECT_FALSE(controller->CanGoToPreviousPart());
    EXPECT_FALSE(controller->CanGoBack());
    controller->NextPageAndScroll();
    EXPECT_EQ(controller->GetPageIndex(), 1);
    EXPECT_EQ(Line(), s.Score().GetAllPages()[1]->GetLine(0));
    controller->NextPart();
    EXPECT_EQ(controller->GetPartIndex(), 1);
    EXPECT_EQ(controller->GetPageIndex(), firstPages);
    EXPECT_FALSE(controller->CanGoToNextPart());
    EXPECT_FALSE(controller->CanGoForward());
    // There is no further part, so this must not move the position.
    controller->NextPart();
    EXPECT_EQ(controller->GetPageIndex(), firstPages);
    // Back: the page before the part's first page, which is the previous part's last.
    controller->PreviousPart();
    EXPECT_EQ(controller->GetPartIndex(), 0);
    EXPECT_EQ(controller->GetPageIndex(), firstPages - 1);
    controller->PreviousPageAndScroll();
    EXPECT_EQ(controller->GetPageIndex(), firstPages - 2);
    // Without a controller no button is enabled, and a step must simply return.
    for (int button = prev_next::kFirstButton; button <= prev_next::kLastButton; ++button)
        EXPECT_FALSE(prev_next::CanStep(nullptr, button));
    prev_next::Step(nullptr, prev_next::kNextPart);
}

// A part without bars between two others: its one page has no line.
class SteppingOverAPageWithoutLines : public PrevNextFixture {
protected:
    // The empty part goes in at index 1 and the last one is added behind it, which puts the page
    // without lines in the middle. This happens in the constructor, before SetUp lays out the
    // score.
    SteppingOverAPageWithoutLines() : PrevNextFixture(1, 2)
    {
        auto empty = std::make_unique<CPart>(s.doc.NewObjectId());
        empty->CreateEmptySystemManager(&s.Score());
        s.Score().InsertPart(1, std::move(empty));
        s.AddPart(1, 2, 5000);
    }
};

TEST_F(SteppingOverAPageWithoutLines, LinesStepOnAfterReachingItBackwards)
{
    const auto& pages = s.Score().GetAllPages();
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(pages[1]->GetLineCount(), 0);
    controller->NextPart();
    controller->NextPart();
    ASSERT_EQ(controller->GetPageIndex(), 2);
    // Going back stops on the empty page instead of jumping over it, so for a moment there is no
    // line to start from. The next step must still find page 2.
    controller->PreviousLine();
    EXPECT_EQ(controller->GetPageIndex(), 1);
    EXPECT_TRUE(controller->CanGoToNextLine());
    controller->NextLine();
    EXPECT_EQ(controller->GetPageIndex(), 2);
    EXPECT_EQ(Line(), pages[2]->GetLine(0));
    // Two steps are needed to reach page 0: the first lands on the empty page again.
    controller->PreviousLine();
    controller->PreviousLine();
    EXPECT_EQ(controller->GetPageIndex(), 0);
    EXPECT_EQ(Line(), pages[0]->GetLine(0));
}

// ------------------------------------------------------------ pending changes

TEST(PendingChanges, SettingAndAnswersDecideTheStep)
{
    IPropertiesOwner preferences;
    preferences.BeginPrefSet(false);
    preferences.DefineInt(prev_next::kPendingChoiceSetting, false, 0);
    // One row per way through the question. The setting is 0 to ask, 1 to apply and 2 to discard;
    // the fields after "ticked" are what must hold afterwards.
    struct Case {
        const char* name;
        int setting;
        int answer;  // 0: no box expected
        int ticked;
        bool steps;
        bool applied;
        bool pendingAfter;
        int settingAfter;
    };
    // Applying leaves the pending flag set, because clearing it is left to the callback, and the
    // one here does not. Answering No clears the flag, but the stored discard setting steps on
    // without touching it. Cancel stores nothing even with the box ticked.
    const Case cases[] = {
        {"discard setting steps at once", 2, 0, 0, true, false, true, 2},
        {"apply setting applies first", 1, 0, 0, true, true, true, 1},
        {"Cancel keeps the changes", 0, IDCANCEL, 1, false, false, true, 0},
        {"Apply ticked stores 1", 0, IDYES, 1, true, true, true, 1},
        {"Discard ticked stores 2", 0, IDNO, 1, true, false, false, 2},
        {"Apply unticked stores nothing", 0, IDYES, 0, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedMessages messages;
        preferences.SetPrefInt(prev_next::kPendingChoiceSetting, c.setting);
        // Answers are scripted only where a box is expected; the count of messages below catches
        // one that appears without need.
        if (c.answer) {
            messages.Answer(c.answer);
            messages.AnswerCheck(c.ticked);
        }
        bool pending = true;
        bool applied = false;
        EXPECT_EQ(prev_next::ConfirmPendingChanges(pending, &preferences, [&] { applied = true; }), c.steps);
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(pending, c.pendingAfter);
        EXPECT_EQ(preferences.GetPrefInt(prev_next::kPendingChoiceSetting), c.settingAfter);
        // This is an assertion because the next lines read the first message, which must exist.
        ASSERT_EQ(messages.Messages().size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(messages.Messages()[0].id, 112u);
            EXPECT_EQ(messages.Messages()[0].checkState, 0);
        }
    }
    // Nothing pending: no question.
    CScriptedMessages messages;
    bool pending = false;
    preferences.SetPrefInt(prev_next::kPendingChoiceSetting, 0);
    // With nothing pending the callback is not needed, so a null one must do.
    EXPECT_TRUE(prev_next::ConfirmPendingChanges(pending, &preferences, nullptr));
    EXPECT_TRUE(messages.Messages().empty());
}

// ------------------------------------------------------------ staff spacing

TEST(StaffSpacingUnits, DisplayUnitsAndRounding)
{
    using namespace staff_spacing;
    // Units 0 are tenths of an inch (914.4 score units), units 1 millimetres (360). So 2743 shows
    // as 3.0 or 7.6, and 457 as 0.50 or 1.27. The line distance has two decimals, the others one.
    staff_spacing::RowValues row{3, "Violin", "Vl.", 2743, 2743, 457};
    EXPECT_EQ(RowText(row, 0), "3.\tViolin\tVl.\t3.0\t3.0\t0.50");
    EXPECT_EQ(RowText(row, 1), "3.\tViolin\tVl.\t7.6\t7.6\t1.27");
    // For a negative value the result is what adding a half and cutting toward zero gives: -2.7
    // becomes -2.2, then -2.
    EXPECT_EQ(RoundHalfUp(-2.7, 0), -2.0);
    EXPECT_EQ(RoundHalfUp(2.96, 1), 3.0);
    EXPECT_EQ(ToScore(1.0, 1), 360);
    // Conversion to score units cuts the fraction off, 914.4 to 914, and does so toward zero for
    // negative values as well.
    EXPECT_EQ(ToScore(1.0, 0), 914);
    EXPECT_EQ(ToScore(-1.0, 0), -914);
    // Values of a damaged file: no overflow either way.
    for (const int32_t value : {INT32_MIN, INT32_MAX, -1, 0}) {
        for (const int units : {0, 1}) {
            const double display = ToDisplay(value, units);
            EXPECT_TRUE(std::isfinite(display));
            const int32_t back = ToScore(display, units);
            // Rounding both ways may cost a unit or two. The difference is taken in 64 bits
            // because it could overflow in 32.
            EXPECT_LE(std::abs(static_cast<int64_t>(back) - value), 2);
        }
        RowText({1, "", "", value, value, value}, 0);
    }
    // Results beyond the 32-bit range stop at its ends. Converting such a double directly would be
    // undefined behaviour in C++.
    EXPECT_EQ(ToScore(1e30, 0), INT32_MAX);
    EXPECT_EQ(ToScore(-1e30, 1), INT32_MIN);
}

class Spacing : public PrevNextFixture {
protected:
    Spacing() : PrevNextFixture(2, 9) {}

    staff_spacing::CSpacingEdit Edit(int units = 0) { return staff_spacing::CSpacingEdit(controller.get(), units); }
    // Collects the systems of the current line, so that a test can tell them from the ones after
    // it.
    std::vector<CSystem*> LineSystems()
    {
        std::vector<CSystem*> systems;
        for (const PlacementEntry& entry : Line()->GetEntries())
            systems.push_back(entry.system);
        return systems;
    }
};

TEST_F(Spacing, LoadReadsTheLineAndRoundsTheTopOffset)
{
    // Parameter 4 is the top offset and parameter 0 the system spacing. The offset is rounded to a
    // whole number when loaded, the spacing to one decimal: 3.04 becomes 3.0.
    s.System(0)->SetParam(4, staff_spacing::ToScore(-2.7, 0));
    s.System(0)->SetParam(0, staff_spacing::ToScore(3.04, 0));
    s.Layout();
    controller->SyncPosition();
    auto edit = Edit();
    edit.Load();
    EXPECT_EQ(edit.m_topOffset, -2.0);
    EXPECT_DOUBLE_EQ(edit.m_systemSpacing, 3.0);
    ASSERT_EQ(edit.Rows().size(), 2u);
    EXPECT_EQ(edit.Rows()[1].number, 2);
    EXPECT_EQ(edit.Rows()[0].top, 600);
    ASSERT_TRUE(edit.BeginRowEdit(1));
    EXPECT_DOUBLE_EQ(edit.m_top, 0.7);   // 600 = 0.656 tenths of an inch
    EXPECT_DOUBLE_EQ(edit.m_line, 0.22); // 200 = 0.2187
    // The line has two rows, so index 2 is refused.
    EXPECT_FALSE(edit.BeginRowEdit(2));
    // Load opens a transaction, and Commit has to close it even when nothing was changed.
    edit.Commit();
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

TEST_F(Spacing, PreviewsStayOpenAndOkKeepsOneStep)
{
    const std::vector<uint8_t> before = Bytes(s.Score());
    const int undo = UndoCount();
    auto edit = Edit(1);
    edit.Load();
    const std::vector<CSystem*> systems = LineSystems();
    // The line must not hold all systems, or the check on the systems after it would prove
    // nothing.
    ASSERT_GT(s.Grid().GetSystemCount(), static_cast<int>(systems.size()));
    ASSERT_TRUE(edit.BeginRowEdit(0));
    // Each preview replaces the one before, so the last value counts: 10 mm * 360 = 3600.
    for (const double top : {5.0, 7.5, 10.0}) {
        edit.m_top = top;
        edit.Preview();
    }
    edit.m_systemSpacing = 20;
    edit.Preview();
    EXPECT_EQ(UndoCount(), undo);
    // The previews stay inside one open transaction. That is why the undo count has not moved, and
    // why one commit later turns all of them into a single step.
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 1);
    for (CSystem* system : systems) {
        EXPECT_EQ(system->GetMeasure(0)->GetParam(CMeasure::kSpaceAbove), 3600);
        // The edit is on row 0, so the second staff keeps the spacing set by the fixture.
        EXPECT_EQ(system->GetMeasure(1)->GetParam(CMeasure::kSpaceAbove), 600);
        EXPECT_EQ(system->GetParam(0), 7200);
    }
    // Systems after the line keep theirs.
    EXPECT_EQ(s.Grid().GetLastSystem()->GetMeasure(0)->GetParam(CMeasure::kSpaceAbove), 600);
    edit.Commit();
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(LastUndoLabel(), "Change spacing");
    // A single undo must take back the previews of both the row and the system spacing, down to
    // the same bytes.
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST_F(Spacing, CancelKeepsTheCopyAndUndoesLaterPreviews)
{
    const int undo = UndoCount();
    auto edit = Edit();
    edit.Load();
    ASSERT_TRUE(edit.BeginRowEdit(1));
    edit.m_bottom = 2.0;
    edit.Preview();
    // Copy closes the open transaction as a step of its own, containing the preview and the
    // copies. That step is finished, so the later Cancel cannot reach it. The bottom distance of
    // 2.0 becomes 2 * 914.4, cut to 1828.
    edit.Copy(staff_spacing::CopyScope::NextSystems);
    EXPECT_EQ(UndoCount(), undo + 1);
    const std::vector<uint8_t> afterCopy = Bytes(s.Score());
    // The next systems took the copy too.
    EXPECT_EQ(s.Grid().GetLastSystem()->GetMeasure(1)->GetParam(CMeasure::kSpaceBelow), 1828);
    // The row edit is started again after the copy, before new values are typed.
    ASSERT_TRUE(edit.BeginRowEdit(1));
    edit.m_bottom = 4.0;
    edit.Preview();
    edit.m_systemSpacing = 9.0;
    edit.Preview();
    EXPECT_NE(Bytes(s.Score()), afterCopy);
    // Only the two previews since the copy are rolled back; the score must equal the bytes taken
    // right after it.
    edit.Cancel();
    EXPECT_EQ(Bytes(s.Score()), afterCopy);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

TEST_F(Spacing, CopyToAllSystemsSetsEverySystemAndMeasureOfThePart)
{
    const std::vector<uint8_t> before = Bytes(s.Score());
    const int undo = UndoCount();
    auto edit = Edit(1);
    edit.Load();
    ASSERT_TRUE(edit.BeginRowEdit(0));
    // Copy takes the typed values directly, without a preview first: 0.75 mm is 270 units and 12.5
    // mm is 4500.
    edit.m_line = 0.75;
    edit.m_systemSpacing = 12.5;
    edit.Copy(staff_spacing::CopyScope::AllSystems);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(LastUndoLabel(), "Change spacing");
    for (int bar = 0; bar < s.Grid().GetSystemCount(); ++bar) {
        SCOPED_TRACE(bar);
        EXPECT_EQ(s.System(bar)->GetParam(0), 4500);
        EXPECT_EQ(s.Measure(bar, 0)->GetParam(CMeasure::kLineSpacing), 270);
        // The copy covers the edited row alone, so the other staff keeps its 200 in all systems.
        EXPECT_EQ(s.Measure(bar, 1)->GetParam(CMeasure::kLineSpacing), 200);
    }
    // The reload opened the transaction again; nothing in it yet.
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 1);
    // Committing the reopened, empty transaction must not add a second undo step.
    edit.Commit();
    EXPECT_EQ(UndoCount(), undo + 1);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST_F(Spacing, ZeroAndNegativeDistancesApplyAsTypedAndStillDraw)
{
    auto edit = Edit();
    edit.Load();
    ASSERT_TRUE(edit.BeginRowEdit(0));
    // The edit sets no lower or upper limit of its own: -3.0 is stored as -2743, and 1e12 ends at
    // the largest 32-bit value. Drawing has to get through with such distances, which is why the
    // score is drawn after each one.
    for (const double value : {0.0, -3.0, 1e12}) {
        SCOPED_TRACE(value);
        edit.m_line = value;
        edit.m_top = value;
        edit.Preview();
        EXPECT_EQ(LineSystems().front()->GetMeasure(0)->GetParam(CMeasure::kLineSpacing),
                  staff_spacing::ToScore(value, 0));
        CRecordingDeviceContext dc;
        controller->Draw(&dc, nullptr);
    }
    edit.Cancel();
}

TEST_F(Spacing, OssiaStavesAreRowsNumberedByTheirIndex)
{
    // The ossia goes in at staff index 1 and moves the old second staff to index 2.
    s.Act([&](CEditTransaction* t) { s.Grid().InsertStaffUndoable(t, CStaff::kOssiaBelow, 1); });
    // The measures are shown so that the new staff belongs to the line, and Relayout() then brings
    // them into the layout.
    for (int bar = 0; bar < s.Grid().GetSystemCount(); ++bar)
        s.Measure(bar, 1)->SetShown(true);
    Relayout();
    auto edit = Edit();
    edit.Load();
    ASSERT_EQ(edit.Rows().size(), 3u);
    EXPECT_EQ(edit.Rows()[1].number, 2);
    EXPECT_EQ(edit.Rows()[1].name, "Ossia (bottom)");
    EXPECT_EQ(edit.Rows()[2].number, 3);
    edit.Commit();
}

// ------------------------------------------------------------ re-link

class Relink : public PrevNextFixture {
protected:
    // Five staves, the last two hidden everywhere.
    Relink() : PrevNextFixture(5, 9) {}
    // Hides the staves first and lays out afterwards, so the line shows three of its five staves.
    // This replaces the base SetUp, which is why it calls Relayout() itself.
    void SetUp() override
    {
        for (int bar = 0; bar < s.Grid().GetSystemCount(); ++bar)
            for (int staff : {3, 4})
                s.Measure(bar, staff)->SetShown(false);
        Relayout();
    }
};

TEST_F(Relink, WrongCountsShowTheMessagesAndChangeNothing)
{
    relink::CRelinkEdit edit(controller.get());
    edit.Load();
    EXPECT_EQ(edit.StaffCount(), 5);
    // As many staves must be ticked as the line shows. The shown ones are ticked at the start.
    EXPECT_EQ(edit.RequiredCount(), 3);
    EXPECT_FALSE(edit.IsPending());
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(edit.IsLinked(row), row < 3);
    const std::vector<uint8_t> before = Bytes(s.Score());
    // Now four are ticked and three are needed, so the message asks to uncheck one.
    edit.SetLinked(3, true);
    EXPECT_FALSE(edit.Apply(relink::kScopeSystem));
    // Staves 2 and 3 remain ticked, one too few. "uncheck 1 part" also contains "check 1 part", so
    // it is the message numbers that tell the two cases apart.
    edit.SetLinked(0, false);
    edit.SetLinked(1, false);
    EXPECT_FALSE(edit.Apply(relink::kScopeSystem));
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[0].id, 79u);
    EXPECT_NE(messages.Messages()[0].text.find("uncheck 1 part"), std::string::npos);
    EXPECT_EQ(messages.Messages()[1].id, 78u);
    EXPECT_NE(messages.Messages()[1].text.find("check 1 part"), std::string::npos);
    // A refused Apply keeps the ticks as pending changes, so they can be corrected and tried
    // again.
    EXPECT_TRUE(edit.IsPending());
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST_F(Relink, TheLinesStavesMoveOntoTheTickedOnesInOneStep)
{
    const std::vector<uint8_t> before = Bytes(s.Score());
    const int undo = UndoCount();
    relink::CRelinkEdit edit(controller.get());
    edit.Load();
    std::vector<CSystem*> systems;
    for (const PlacementEntry& entry : Line()->GetEntries())
        systems.push_back(entry.system);
    // The measures are remembered by address, so the checks below prove that they are moved and
    // not copied.
    std::vector<std::vector<CMeasure*>> shown;
    for (CSystem* system : systems)
        shown.push_back({system->GetMeasure(0), system->GetMeasure(1), system->GetMeasure(2)});
    CMeasure* after = s.Measure(static_cast<int>(systems.size()), 0);
    // Staves 1, 2 and 4 are now ticked. The shown measures go onto them in their old order: 0 to
    // 1, 1 to 2 and 2 to 4. The unticked staff 0 is left with a hidden measure.
    edit.SetLinked(0, false);
    edit.SetLinked(4, true);
    ASSERT_TRUE(edit.Apply(relink::kScopeSystem));
    EXPECT_FALSE(edit.IsPending());
    for (std::size_t n = 0; n < systems.size(); ++n) {
        EXPECT_EQ(systems[n]->GetMeasure(1), shown[n][0]);
        EXPECT_EQ(systems[n]->GetMeasure(2), shown[n][1]);
        EXPECT_EQ(systems[n]->GetMeasure(4), shown[n][2]);
        EXPECT_FALSE(systems[n]->GetMeasure(0)->IsShown());
    }
    // "System" leaves the following systems alone.
    EXPECT_EQ(s.Measure(static_cast<int>(systems.size()), 0), after);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(LastUndoLabel(), "Relink parts");
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST_F(Relink, SystemPlusStopsAtTheFirstSystemThatDoesNotFit)
{
    const int lineSystems = Line()->GetSystemCount();
    // The first system after the line still shows three staves, the second will show four, and the
    // third fits again.
    const int misfit = lineSystems + 1;
    ASSERT_LT(misfit + 1, s.Grid().GetSystemCount());
    s.Measure(misfit, 3)->SetShown(true);
    // The measure was changed after SetUp, so the score is laid out again before the edit loads
    // the line.
    Relayout();
    relink::CRelinkEdit edit(controller.get());
    edit.Load();
    ASSERT_EQ(edit.RequiredCount(), 3);
    CMeasure* runOn = s.Measure(lineSystems, 2);
    CMeasure* stopped = s.Measure(misfit, 2);
    CMeasure* beyond = s.Measure(misfit + 1, 2);
    edit.SetLinked(2, false);
    edit.SetLinked(4, true);
    ASSERT_TRUE(edit.Apply(relink::kScopeFollowing));
    EXPECT_EQ(s.Measure(lineSystems, 4), runOn);
    EXPECT_EQ(s.Measure(misfit, 2), stopped);
    // This system would fit, but it stays as it was: the run ends at the misfit and does not skip
    // it.
    EXPECT_EQ(s.Measure(misfit + 1, 2), beyond);
}

TEST_F(Relink, OssiaStavesWithoutMarkersGo)
{
    s.Act([&](CEditTransaction* t) { s.Grid().InsertStaffUndoable(t, CStaff::kOssiaBelow, 1); });
    Relayout();
    const int staves = s.Grid().GetStaffCount();
    const std::vector<uint8_t> before = Bytes(s.Score());
    relink::CRelinkEdit edit(controller.get());
    edit.Load();
    // The grid now has six staves, but the ossia does not count as a row to tick.
    EXPECT_EQ(edit.StaffCount(), 5);
    // No tick has changed, yet Apply still does its work: it removes the ossia staff, and undo has
    // to bring it back.
    ASSERT_TRUE(edit.Apply(relink::kScopeSystem));
    EXPECT_EQ(s.Grid().GetStaffCount(), staves - 1);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

// ------------------------------------------------------------ merging lines

class Merging : public PrevNextFixture {
protected:
    Merging() : PrevNextFixture(2, 9) {}
    void SetUp() override
    {
        // Each bar shows one staff: the lines can stack.
        for (int bar = 0; bar < s.Grid().GetSystemCount(); ++bar)
            s.Measure(bar, 1)->SetShown(false);
        Relayout();
    }
};

TEST_F(Merging, AMergeIsOneStepAndAMismatchIsRefused)
{
    const std::vector<uint8_t> before = Bytes(s.Score());
    const int undo = UndoCount();
    relink::CRelinkEdit edit(controller.get());
    // Both lines have the same number of systems, so each system of the upper one has a partner
    // below.
    ASSERT_EQ(controller->GetCurrentPage()->GetLine(1)->GetSystemCount(), Line()->GetSystemCount());
    // True merges with the line after the current one, false with the line before it.
    EXPECT_TRUE(edit.Merge(true));
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(LastUndoLabel(), "Merge systems");
    EXPECT_TRUE(messages.Messages().empty());
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
    // Nothing before the first line.
    s.Layout();
    // After the undo the score is laid out again and the controller finds its place anew, before
    // the next merge asks for the current line.
    controller->SyncPosition();
    EXPECT_FALSE(edit.Merge(false));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 61471u);
    EXPECT_EQ(Bytes(s.Score()), before);
    // The undo took the merge out of the count, and the refused one must not add a step.
    EXPECT_EQ(UndoCount(), undo);
}

TEST_F(Merging, AMergeThatFailsPartWayLeavesTheScoreInBothDirections)
{
    // The upper line's second bar shows no staff: the second pair cannot stack.
    s.Measure(1, 0)->SetShown(false);
    Relayout();
    ASSERT_GE(Line()->GetSystemCount(), 2);
    ASSERT_EQ(controller->GetCurrentPage()->GetLine(1)->GetSystemCount(), Line()->GetSystemCount());
    const std::vector<uint8_t> before = Bytes(s.Score());
    const int undo = UndoCount();
    relink::CRelinkEdit edit(controller.get());
    EXPECT_FALSE(edit.Merge(true));
    EXPECT_EQ(Bytes(s.Score()), before);
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
    // From the lower line the same two lines are merged upwards, which must fail and roll back in
    // the same way.
    controller->NextLine();
    EXPECT_FALSE(edit.Merge(false));
    EXPECT_EQ(Bytes(s.Score()), before);
    EXPECT_EQ(UndoCount(), undo);
    // This failure is silent, unlike the merge at the first line, which shows a message.
    EXPECT_TRUE(messages.Messages().empty());
}

} // namespace
