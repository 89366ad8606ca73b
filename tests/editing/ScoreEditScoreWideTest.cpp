// The controller's score-wide commands: parts, ossias, empty pages, the
// spacing tables, Format Score, Unify Score, the commands on the selection,
// header, bracketing, drum track and Go To, each one undo step or none.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "layout/LayoutScore.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePainter.h"
#include "platform/StringTable.h"
#include "score/EnfWriter.h"
#include "score/NewScoreSettings.h"
#include "score/ProgressJob.h"
#include "score/StaffGroups.h"
#include "score/records/TextStyles.h"
#include "score/stream/EnfStream.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/Clef.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"
#include "support/CountingProgress.h"
#include "support/TestSupport.h"

namespace score_edit_score_wide_test {

namespace {

// Runs the controller's score-wide commands with scripted dialogs and checks the score, the
// current position and the undo history afterwards. Dialogs are callbacks registered through
// ScopedDialogs: the controller fills a values struct, the callback notes what it was shown,
// changes it and returns OK or cancel. ExpectOneStep is the common path for a successful edit: it
// compares the written bytes before the edit and after an undo, then redoes it so the test can
// look at the result. Tests that change the score directly lay it out and sync the controller
// before the next command.
constexpr int kOk = 1, kCancel = 2;

// Writes the whole score to memory, so comparing two results catches a difference in anything the
// writer stores, not only in the values a test thinks of.
std::vector<uint8_t> Bytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// Registers the dialogs for a test and takes them out afterwards.
struct ScopedDialogs {
    // Both registrations are replaced, so a kind the test does not supply is emptied and cannot be
    // left over from elsewhere.
    explicit ScopedDialogs(CScoreDialogs score, CStructureDialogs structure = {})
    {
        SetScoreDialogs(std::move(score));
        SetStructureDialogs(std::move(structure));
    }
    explicit ScopedDialogs(CStructureDialogs structure)
    {
        SetScoreDialogs({});
        SetStructureDialogs(std::move(structure));
    }
    // The callbacks often capture locals of the test by reference, so they must be unregistered
    // before those locals go. Declare this object after the variables its callbacks use.
    ~ScopedDialogs()
    {
        SetScoreDialogs({});
        SetStructureDialogs({});
    }
};

class ScoreWideTest : public ::testing::Test {
protected:
    // Spacing and page size are set before the layout, and the controller is made after it,
    // because it needs lines to find its position on.
    explicit ScoreWideTest(int staves = 2, int bars = 6) : s(staves, bars, 5000)
    {
        CPaletteSet::Get().Reset();
        s.SetPrintable(20000, 100000);
        for (int staff = 0; staff < staves; ++staff)
            s.SetSpacing(staff, 600, 400, 200);
        s.Layout();
        MakeController();
        // Read at the end, so steps recorded during the set-up are not counted.
        m_baseSteps = s.doc.GetHistory().UndoCount();
    }
    ~ScoreWideTest() override { CPaletteSet::Get().Reset(); }

    void MakeController()
    {
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(),
                                                            s.doc.GetIdCounter());
        controller->SyncPosition();
        Draw();
    }
    // The recorded output is thrown away; the call is made for what drawing prepares in the
    // controller and its pages.
    void Draw()
    {
        CRecordingDeviceContext dc;
        controller->Draw(&dc, nullptr);
    }

    // Undo steps since the fixture was built.
    int Steps() { return s.doc.GetHistory().UndoCount() - m_baseSteps; }
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        s.doc.GetHistory().FillActionList(rows, kUndoListCommand);
        // The first row is the newest step, and with no steps the label is an empty string.
        return rows.empty() ? std::string() : rows.front();
    }

    // The edit left one step under the label: undone it restores the bytes.
    void ExpectOneStep(uint32_t label, const std::function<bool()>& edit)
    {
        // Call this with an edit that is expected to succeed. A failed ASSERT in here only leaves
        // this helper, and the test itself goes on.
        const std::vector<uint8_t> before = Bytes(s.Score());
        const int steps = Steps();
        ASSERT_TRUE(edit());
        // Checked before the undo, since a step still open would not yet be in the history as a
        // finished entry.
        EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
        ASSERT_EQ(Steps(), steps + 1);
        EXPECT_EQ(LastLabel(), LoadResString(label));
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        EXPECT_EQ(Bytes(s.Score()), before);
        // The edit is put back so that the caller can check its result.
        ASSERT_EQ(s.doc.GetHistory().Redo(), 1);
        // Undo and redo change the score under the controller, so lines and rows are laid out and
        // looked up afresh; pointers to them fetched before the call should not be used after it.
        s.Layout();
        controller->SyncPosition();
        Draw();
    }

    // A page point over row `rowIndex` of the current line, in bar `bar`.
    bool PointOnRow(int rowIndex, int bar, int& x, int& y)
    {
        CPageLine* line = controller->GetCurrentLine();
        CScorePage* page = controller->GetCurrentPage();
        if (!line || !page || rowIndex >= line->GetLineStaffCount())
            return false;
        CLineStaff* row = line->GetLineStaff(rowIndex);
        // The row may show any staff, so the measure is found through the row's own staff index
        // and not through rowIndex.
        const CMeasure* measure = s.Measure(bar, row->GetStaffIndex());
        int32_t left = 0;
        // Adds up the widths of the bars in front of the wanted one. The bar has to lie on this
        // line, or the sum runs over the whole row and the point falls behind its end.
        for (int n = 0; n < row->GetMeasureCount(); ++n) {
            if (row->GetMeasure(n) == measure)
                break;
            left += row->GetMeasure(n)->GetSystem()->GetEffectiveWidth();
        }
        // The middle of the bar, away from the barlines on both sides.
        const int32_t scoreX = row->GetXStart() + left + measure->GetSystem()->GetEffectiveWidth() / 2;
        x = scoreX;  // zoom 100: pixels are score units
        const DeviceRect rect = controller->GetPainter().PageRectDeviceWithGap(controller->GetPageIndex());
        // Instead of computing the row's height on the page, this tries each y from the top until
        // the page's own hit test answers with the row.
        for (y = rect.top; y < rect.bottom; ++y) {
            CPageLine* foundLine = nullptr;
            CLineStaff* found = nullptr;
            if (page->FindStaffAt(scoreX, y, controller->GetPainter(), foundLine, found) && found == row)
                return true;
        }
        // By now x and y have been overwritten, so a caller must not use them after a false
        // result.
        return false;
    }

    CLayoutScore s;
    std::unique_ptr<CScoreEditController> controller;
    int m_baseSteps = 0;
};

class ScoreWideOneStaffTest : public ScoreWideTest {
protected:
    // One staff keeps the clef and go-to tests free of a second row in each line.
    ScoreWideOneStaffTest() : ScoreWideTest(1, 6) {}
};

CScoreDialogs NewPartDialog(int answer, int* calls = nullptr)
{
    CScoreDialogs dialogs;
    // The settings are left as the controller prepared them; only the answer is scripted. The
    // counter is captured as a pointer and has to outlive the registration.
    dialogs.newPart = [answer, calls](const CScore*, CNewScoreSettings&) {
        if (calls)
            ++*calls;
        return answer;
    };
    return dialogs;
}

} // namespace

// ------------------------------------------------------------ parts

TEST_F(ScoreWideTest, InsertingAPartAfterAndBeforeMakesItCurrentFromItsFirstPage)
{
    ScopedDialogs dialogs(NewPartDialog(kOk));
    // One undo takes back the whole part, and after the redo the new part has to be current again.
    ExpectOneStep(44121, [&] { return controller->InsertPartAfter(); });
    ASSERT_EQ(s.Score().GetPartCount(), 2);
    EXPECT_EQ(controller->GetPartIndex(), 1);
    EXPECT_EQ(controller->GetCurrentPart(), s.Score().GetPart(1));
    EXPECT_EQ(controller->GetPageInPart(), 0);
    EXPECT_EQ(controller->GetCurrentLine(), controller->GetCurrentPage()->GetLine(0));
    // Before part 2: at index 1, the old second part moves to 2.
    CPart* second = s.Score().GetPart(1);
    ExpectOneStep(44121, [&] { return controller->InsertPartBefore(); });
    ASSERT_EQ(s.Score().GetPartCount(), 3);
    EXPECT_EQ(controller->GetPartIndex(), 1);
    // Inserting at index 1 pushes the part that was there to index 2 instead of replacing it.
    EXPECT_EQ(s.Score().GetPart(2), second);
}

TEST_F(ScoreWideTest, CancelledNewPartChangesNothing)
{
    int calls = 0;
    ScopedDialogs dialogs(NewPartDialog(kCancel, &calls));
    const std::vector<uint8_t> before = Bytes(s.Score());
    EXPECT_FALSE(controller->InsertPartBefore());
    // The dialog was really asked, so the unchanged score is due to the cancel and not to an
    // earlier refusal.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST_F(ScoreWideTest, RemovingTheFirstPartMakesTheNewFirstCurrentAndOnePartStays)
{
    // A score keeps at least one part, so the command refuses while there is just one, and again
    // at the end of the test.
    EXPECT_FALSE(controller->RemovePart()) << "one part";
    s.AddPart(1, 2, 5000);
    s.SetPrintable(20000, 100000);
    s.Layout();
    controller->SyncPosition();
    CPart* second = s.Score().GetPart(1);
    ASSERT_EQ(controller->GetPartIndex(), 0);
    ExpectOneStep(44124, [&] { return controller->RemovePart(); });
    ASSERT_EQ(s.Score().GetPartCount(), 1);
    EXPECT_EQ(controller->GetCurrentPart(), s.Score().GetPart(0));
    // Compared by id, which identifies the part whether or not undo and redo built a new object
    // for it.
    EXPECT_EQ(s.Score().GetPart(0)->GetId(), second->GetId());
    EXPECT_EQ(controller->GetPageIndex(), 0);
    EXPECT_FALSE(controller->RemovePart());
}

// ------------------------------------------------------------ ossias

TEST_F(ScoreWideTest, OssiaAboveAndBelowTakeKindsOneAndTwoOverTheClickedBar)
{
    // Both directions run in one test; the undo at the end of the loop gives the second pass the
    // same score as the first.
    for (const bool below : {false, true}) {
        SCOPED_TRACE(below ? "below" : "above");
        int x = 0, y = 0;
        ASSERT_TRUE(PointOnRow(0, 1, x, y));
        const int staves = s.Grid().GetStaffCount();
        ExpectOneStep(below ? 44138 : 44137, [&] { return controller->InsertOssia(x, y, below); });
        ASSERT_EQ(s.Grid().GetStaffCount(), staves + 1);
        // Searched by its kind, because the index of the new staff depends on whether it was put
        // above or below.
        CStaff* ossia = nullptr;
        for (int n = 0; n < s.Grid().GetStaffCount(); ++n)
            if (s.Grid().GetStaff(n)->GetOssiaKind() == (below ? CStaff::kOssiaBelow : CStaff::kOssiaAbove))
                ossia = s.Grid().GetStaff(n);
        ASSERT_NE(ossia, nullptr);
        CMeasure* measure = s.Measure(1, ossia->GetStaffIndex());
        EXPECT_TRUE(measure->IsShown());
        // The ossia's extent is held by a pair of chunks in the measure, a begin and an end, and
        // both must be there.
        const CLongChunkEnd* begin = nullptr;
        const CLongChunkEnd* end = nullptr;
        for (CMeasureChunk* chunk : measure->GetChunks()) {
            if (chunk->GetTag() == COssiaChunkData::kBeginTag)
                begin = static_cast<const CLongChunkEnd*>(chunk);
            if (chunk->GetTag() == COssiaChunkData::kEndTag)
                end = static_cast<const CLongChunkEnd*>(chunk);
        }
        ASSERT_NE(begin, nullptr);
        ASSERT_NE(end, nullptr);
        // The pair spans the bar completely, from position 0 to at least the right edge.
        EXPECT_EQ(begin->GetXPosition(), 0);
        EXPECT_GE(end->GetXPosition(), COssiaChunkData::kRightEdge);
        EXPECT_FALSE(s.Measure(0, ossia->GetStaffIndex())->IsShown()) << "only the clicked bar";
        // Without this the second pass would find the ossia of the first one in the grid as well.
        s.doc.GetHistory().Undo();
        s.Layout();
        controller->SyncPosition();
        Draw();
    }
}

// Staff lines (long thin fills) drawn while an ossia row's clip is set, and
// how many of them lie inside the clip's bands.
struct ClippedLines {
    int drawn = 0;
    int inside = 0;
};
ClippedLines StaffLinesUnderClip(const CRecordingDeviceContext& dc)
{
    ClippedLines lines;
    // Points to the clip in force while walking the primitives in drawing order, or is null when
    // none is set.
    const std::vector<DeviceRect>* clip = nullptr;
    for (const RecordedPrimitive& primitive : dc.Primitives()) {
        if (primitive.kind == RecordedPrimitive::Clip)
            clip = &primitive.clip;
        else if (primitive.kind == RecordedPrimitive::ClearClip)
            clip = nullptr;
        const DeviceRect& r = primitive.rect;
        // Keeps long thin fills only. A fill 500 wide and 2 high passes, as 500 is at least 10 x
        // 3; one 20 wide and 2 high is below 30 and is skipped.
        if (!clip || primitive.kind != RecordedPrimitive::FillRect || r.right - r.left < 10 * (r.bottom - r.top + 1))
            continue;
        ++lines.drawn;
        // Two pixels of slack allow for rounding at the ends of a line. A line counts once, even
        // when several bands would contain it.
        for (const DeviceRect& band : *clip)
            if (r.left >= band.left - 2 && r.right <= band.right + 2) {
                ++lines.inside;
                break;
            }
    }
    return lines;
}

TEST_F(ScoreWideTest, ANewOssiaShowsItsStaffLinesOverItsBar)
{
    int x = 0, y = 0;
    ASSERT_TRUE(PointOnRow(0, 1, x, y));
    ASSERT_TRUE(controller->InsertOssia(x, y, false));
    s.Layout();
    controller->SyncPosition();
    // The second zoom makes sure that the clip scales together with the lines, since a clip left
    // in unzoomed units would cut them off.
    for (const int zoom : {100, 150}) {
        SCOPED_TRACE(zoom);
        controller->SetZoom(zoom);
        CRecordingDeviceContext dc;
        controller->Draw(&dc, nullptr);
        const ClippedLines lines = StaffLinesUnderClip(dc);
        // At least five, as other long fills may be drawn under the same clip.
        EXPECT_GE(lines.drawn, 5);
        EXPECT_GE(lines.inside, 5) << "the five lines of the bar lie under the clip over that bar";
    }
}

TEST_F(ScoreWideTest, RemovingTheLastOssiaDeletesItsStaffAndNothingOffAnOssiaRow)
{
    int x = 0, y = 0;
    ASSERT_TRUE(PointOnRow(0, 1, x, y));
    // A row that is no ossia is refused, so a click on an ordinary staff cannot delete it.
    EXPECT_FALSE(controller->RemoveOssia(x, y)) << "a normal row";
    const int staves = s.Grid().GetStaffCount();
    ASSERT_TRUE(controller->InsertOssia(x, y, false));
    // The new row needs a drawing before points on the page are looked up again.
    Draw();
    ASSERT_EQ(s.Grid().GetStaffCount(), staves + 1);
    // The ossia row is now the line's first.
    int ox = 0, oy = 0;
    // Row 0 now means the ossia, because it was inserted above the staff that was the first row
    // until then.
    ASSERT_TRUE(PointOnRow(0, 1, ox, oy));
    ExpectOneStep(44139, [&] { return controller->RemoveOssia(ox, oy); });
    // The staff held only this one ossia, so it goes with it and the count is back where it began.
    EXPECT_EQ(s.Grid().GetStaffCount(), staves);
}

TEST_F(ScoreWideTest, OssiaNeedsAMeasureUnderThePoint)
{
    // The point lies off the page to the left and above, so no measure is found and no step may be
    // opened.
    EXPECT_FALSE(controller->InsertOssia(-500, -500, false));
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

// ------------------------------------------------------------ empty pages and spacing tables

TEST_F(ScoreWideTest, EmptyPagesStartFromTheCurrentPageAndLineAndAppendUnderTheirLabel)
{
    CAddEmptyPagesValues shown;
    CScoreDialogs dialogs;
    dialogs.addEmptyPages = [&shown](CAddEmptyPagesValues& values) {
        // The incoming values are kept before they are overwritten, so the test can check what the
        // dialog would have shown.
        shown = values;
        values = {2, 3};
        return kOk;
    };
    ScopedDialogs scope(std::move(dialogs));
    // These counts are read before the edit, because they are the defaults the dialog is expected
    // to open with.
    const int lines = controller->GetCurrentPage()->GetLineCount();
    const int systems = controller->GetCurrentLine()->GetSystemCount();
    const int count = s.Grid().GetSystemCount();
    ExpectOneStep(44165, [&] { return controller->AddEmptyPages(); });
    EXPECT_EQ(shown.systems, lines);
    EXPECT_EQ(shown.measuresPerSystem, systems);
    // Two systems of three measures make 2 x 3 = 6 new bars.
    EXPECT_EQ(s.Grid().GetSystemCount(), count + 6);
}

TEST(AppendSystems, PerLineCountZeroActsAsOne)
{
    CLayoutScore s(1, 2, 5000);
    s.SetPrintable(20000, 100000);
    s.Layout();
    // Three lines with 0 bars per line are taken as one bar each, so the two existing bars become
    // 2 + 3 = 5.
    s.Act([&](CEditTransaction* t) { s.part->AppendSystemsUndoable(t, 3, 0); });
    EXPECT_EQ(s.Grid().GetSystemCount(), 5);
}

TEST_F(ScoreWideTest, StaffSpacingTablesHoldFourValuesPerStaffAndZerosElsewhere)
{
    CScoreEditController::StaffSpacingTable table;
    // Filled with -1 first, so a row the call failed to write would show up as neither a spacing
    // nor zero.
    for (auto& row : table)
        row.fill(-1);
    controller->GetPartStaffSpacings(table);
    // The first three values are the spacings from the fixture's constructor; the fourth is 5 for
    // both staves.
    EXPECT_EQ(table[0], (std::array<int32_t, 4>{600, 400, 200, 5}));
    EXPECT_EQ(table[1], (std::array<int32_t, 4>{600, 400, 200, 5}));
    EXPECT_EQ(table[2], (std::array<int32_t, 4>{0, 0, 0, 0}));
    // The last row is checked too, so the zeros have to reach the end of the table and not just
    // the row after the staves.
    EXPECT_EQ(table[99], (std::array<int32_t, 4>{0, 0, 0, 0}));
    for (auto& row : table)
        row.fill(-1);
    controller->GetLineStaffSpacings(table);
    // These values are read from the line's own rows, which may differ from the part's spacing.
    EXPECT_EQ(table[1][0], controller->GetCurrentLine()->GetLineStaff(1)->GetSpaceAbove());
    EXPECT_EQ(table[1][2], controller->GetCurrentLine()->GetLineStaff(1)->GetStaffSpace());
    EXPECT_EQ(table[5], (std::array<int32_t, 4>{0, 0, 0, 0}));
}

// ------------------------------------------------------------ Format Score

TEST(FormatScoreLimit, PageValuesBelowOneLimitNothing)
{
    CLayoutScore s(1, 2, 5000);
    s.SetPrintable(68400, 91440 * 2, 0);
    s.Layout();
    // The width fits at 100 percent, but the height is twice 91440 and allows only 50, and the
    // smaller of the two decides. The next case swaps the roles of width and height.
    EXPECT_EQ(CScoreEditController::ScaleLimit(s.Score()), 50);
    s.SetPrintable(68400 * 2, 91440, 0);
    s.Layout();
    EXPECT_EQ(CScoreEditController::ScaleLimit(s.Score()), 50);
    // A damaged page size: a value below 1 limits nothing.
    EXPECT_EQ(CScoreEditController::ScaleLimit(0, 91440 * 4), 25);
    // 68400 is a quarter of the given width, so the limit is 25, and the zero height is left out
    // of the comparison.
    EXPECT_EQ(CScoreEditController::ScaleLimit(68400 * 4, 0), 25);
    EXPECT_EQ(CScoreEditController::ScaleLimit(0, 0), 100) << "no pages";
    // The negative width is ignored and the height gives 91440 x 100 / 68400 = 133.7, cut to 133.
    // The limit may therefore lie above 100.
    EXPECT_EQ(CScoreEditController::ScaleLimit(-5, 68400), 133);
}

TEST_F(ScoreWideTest, FormatScoreShowsTheDistancesInThousandthsOfTheUnit)
{
    // 9144 score units are one of the first display unit, so 4572 has to show as 0.5 below.
    s.part->GetSystemManager().GetSystem(0)->SetParam(0, 4572);
    s.Layout();
    controller->SyncPosition();
    CFormatScoreValues shown;
    CScoreDialogs dialogs;
    dialogs.formatScore = [&shown](CFormatScoreValues& values) {
        shown = values;
        return kCancel;
    };
    ScopedDialogs scope(std::move(dialogs));
    EXPECT_FALSE(controller->FormatScore());
    EXPECT_EQ(shown.unitName, LoadResString(52000));
    EXPECT_DOUBLE_EQ(shown.spaceBetween, 0.5);
    // Rounded to thousandths: 400 x 1000 / 9144 = 43.7 gives 44 and so 0.044, and 600 gives 0.066
    // in the same way.
    EXPECT_DOUBLE_EQ(shown.spaceBelow, std::round(400 * 1000.0 / 9144) / 1000);
    EXPECT_DOUBLE_EQ(shown.spaceOver, std::round(600 * 1000.0 / 9144) / 1000);

    IPropertiesOwner preferences;
    preferences.BeginPrefSet(false);
    // The value 1 for this preference selects the second unit.
    preferences.DefineInt(48, false, 1);
    controller->SetPreferences(&preferences);
    EXPECT_FALSE(controller->FormatScore());
    EXPECT_EQ(shown.unitName, LoadResString(52001));
    // The same distance of 4572 is now 0.5 x 2.54 = 1.27.
    EXPECT_DOUBLE_EQ(shown.spaceBetween, 1.27);
    EXPECT_EQ(Steps(), 0);
    // The preferences are a local of this test, so the controller has to let go of them before
    // they are destroyed.
    controller->SetPreferences(nullptr);
}

TEST_F(ScoreWideTest, FormatScoreRunsOnlyTheChosenStepsInFiveProgressSteps)
{
    CScoreDialogs dialogs;
    // Only the indents are switched on; the other steps must leave their values alone.
    dialogs.formatScore = [](CFormatScoreValues& values) {
        values.setIndents = 1;
        values.firstIndent = 0.5;
        values.setSpacing = 0;
        values.setMeasures = 0;
        values.scaleScore = 0;
        values.applyPunctuation = 0;
        return kOk;
    };
    ScopedDialogs scope(std::move(dialogs));
    CountingProgress progress;
    // Runs the job at once on the calling thread with the counting progress, so the results are
    // there when the command returns.
    controller->SetJobRunner([&progress](const std::function<void(IProgressJob*)>& job) { job(&progress); });
    // Both this flag and the third parameter of the systems are given values that differ from the
    // expected 0, so the checks below prove that they were reset.
    s.Score().SetParam(0, 1);
    for (int n = 0; n < s.Grid().GetSystemCount(); ++n)
        s.System(n)->SetParam(2, 99);
    ExpectOneStep(44166, [&] { return controller->FormatScore(); });
    // The progress counts five steps although one was chosen, so the number does not depend on the
    // choices.
    EXPECT_EQ(progress.outerSteps, 5);
    EXPECT_EQ(progress.text, LoadResString(44166));
    // Half a unit is 0.5 x 9144 = 4572 and applies to the first system only; the next one gets the
    // indent for later systems, which is 0 here.
    EXPECT_EQ(s.System(0)->GetParam(1), 4572);
    EXPECT_EQ(s.System(1)->GetParam(1), 0);
    EXPECT_EQ(s.System(1)->GetParam(2), 0);
    EXPECT_EQ(s.Score().GetParam(0), 0) << "the layout flag";
    EXPECT_EQ(s.Measure(0, 0)->GetSpaceAbove(), 600) << "spacing not chosen";
}

TEST_F(ScoreWideTest, FormatScoreSpacingSetsTheSystemAndMeasureDistances)
{
    CScoreDialogs dialogs;
    dialogs.formatScore = [](CFormatScoreValues& values) {
        // Clears whatever the controller filled in, so no other formatting step can run along with
        // the spacing.
        values = {};
        values.setSpacing = 1;
        values.spaceBetween = 1;
        values.spaceOver = 0.25;
        values.spaceBelow = 0.125;
        return kOk;
    };
    ScopedDialogs scope(std::move(dialogs));
    ExpectOneStep(44166, [&] { return controller->FormatScore(); });
    for (int n = 0; n < s.Grid().GetSystemCount(); ++n) {
        // The distances are converted back with 9144 units to one: 1 gives 9144, 0.25 gives 2286
        // and 0.125 gives 1143.
        EXPECT_EQ(s.System(n)->GetParam(0), 9144);
        EXPECT_EQ(s.Measure(n, 1)->GetSpaceAbove(), 2286);
        EXPECT_EQ(s.Measure(n, 1)->GetSpaceBelow(), 1143);
        // The line spacing is not part of this choice and keeps the fixture's 200.
        EXPECT_EQ(s.Measure(n, 1)->GetLineSpacing(), 200);
    }
}

// ------------------------------------------------------------ Unify Score

TEST_F(ScoreWideTest, UnifyScoreAsksFromTheFirstMeasureForPartsOfMoreThanFiveStaves)
{
    CUnifyScoreValues shown;
    CStructureDialogs dialogs;
    dialogs.unifyScore = [&shown](CUnifyScoreValues& values) {
        shown = values;
        return kCancel;
    };
    ScopedDialogs scope(std::move(dialogs));
    EXPECT_FALSE(controller->UnifySignatures());
    // The score's only part has two staves here, so the key basis offered is 0.
    EXPECT_EQ(shown.keyBasis, 0);
    IPropertiesOwner preferences;
    preferences.BeginPrefSet(false);
    preferences.DefineBool(530, false, true);
    controller->SetPreferences(&preferences);
    // Six staves are just above the limit of five, and one such part in the score is enough to
    // change the basis offered.
    s.AddPart(6, 1, 5000);
    // The base is taken again so that adding the part does not count against the cancelled
    // dialogs.
    m_baseSteps = s.doc.GetHistory().UndoCount();
    EXPECT_FALSE(controller->UnifySignatures());
    EXPECT_EQ(shown.keyBasis, 1);
    // The dialog's option is the reverse of the preference: the preference is on, so the value is
    // false.
    EXPECT_FALSE(shown.noLaunchAfterRecognition);
    EXPECT_EQ(Steps(), 0);
    controller->SetPreferences(nullptr);
}

TEST_F(ScoreWideTest, UnifyScoreTimeSignaturesIsOneStep)
{
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    // Gives one bar in the middle its own time signature, through a transaction without a history,
    // so that unifying has something to remove.
    s.System(3)->SetTimeSignatureUndoable(&direct, 3, 4);
    s.Layout();
    controller->SyncPosition();
    CStructureDialogs dialogs;
    dialogs.unifyScore = [](CUnifyScoreValues& values) {
        values.keys = false;
        values.times = true;
        return kOk;
    };
    ScopedDialogs scope(std::move(dialogs));
    ExpectOneStep(44157, [&] { return controller->UnifySignatures(); });
    // The bar falls back to the signature in force before it and no longer holds one itself.
    EXPECT_FALSE(s.System(3)->OwnsTimeSignature());
}

// Clefs as (bar, x, kind) over the staff, in order.
std::vector<std::array<int, 3>> Clefs(CLayoutScore& s, int bars, int staff)
{
    // Bars are visited in order and the chunks of a bar in their stored order, so the list can be
    // compared directly with an expected one.
    std::vector<std::array<int, 3>> clefs;
    for (int bar = 0; bar < bars; ++bar)
        for (CMeasureChunk* chunk : s.Measure(bar, staff)->GetChunks())
            if (auto* clef = dynamic_cast<CClefChunk*>(chunk))
                clefs.push_back({bar, clef->GetXPosition(), clef->GetKind()});
    return clefs;
}

TEST_F(ScoreWideOneStaffTest, UnifyClefsKeepsTheChangesInsideLinesOnlyWhenParsing)
{
    // Bar 0 treble, a change to bass inside bar 1, and a line's opening clef read as bass.
    controller->SyncPosition();
    // Looks for the first line that starts at bar 2 or later. The clefs in bars 0 and 1 then lie
    // before it, and bass is in force when it opens.
    int lineStart = -1;
    for (int n = 0; n < controller->GetCurrentPart()->GetPageCount() && lineStart < 0; ++n) {
        CScorePage* page = controller->GetCurrentPart()->GetPage(n);
        for (int line = 0; line < page->GetLineCount() && lineStart < 0; ++line)
            if (const CSystem* first = page->GetLine(line)->FirstSystem(); first && first->GetIndex() >= 2)
                lineStart = first->GetIndex();
    }
    ASSERT_GE(lineStart, 2) << "the fixture needs a second line";
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    InsertClefUndoable(&direct, s.Measure(0, 0), 0, direct.NewObjectId())->ChangeKindUndoable(&direct, kClefTreble);
    InsertClefUndoable(&direct, s.Measure(1, 0), 9000, direct.NewObjectId())->ChangeKindUndoable(&direct, kClefBass);
    // The line opens with its own treble clef although bass has been in force since bar 1, which
    // makes it the clef the two modes have to judge.
    InsertClefUndoable(&direct, s.Measure(lineStart, 0), 0, direct.NewObjectId())
        ->ChangeKindUndoable(&direct, kClefTreble);
    s.Layout();
    controller->SyncPosition();
    // Registers a fresh dialog for each run, and the scope removes it again before the next one.
    const auto unify = [&](bool parse) {
        CStructureDialogs dialogs;
        dialogs.unifyScore = [parse](CUnifyScoreValues& values) {
            values.keys = false;
            values.clefs = true;
            values.parseChanges = parse;
            return kOk;
        };
        ScopedDialogs scope(std::move(dialogs));
        ExpectOneStep(44157, [&] { return controller->UnifySignatures(); });
    };
    using Clef = std::array<int, 3>;
    unify(true);
    EXPECT_EQ(Clefs(s, 6, 0), (std::vector<Clef>{{0, 0, kClefTreble}, {1, 9000, kClefBass}}))
        << "the line's opening clef follows the clef in force; the change stays";
    // With its own clef gone, the line starts in the bass clef carried over from bar 1.
    EXPECT_EQ(s.Measure(lineStart, 0)->GetStartClef()->GetKind(), kClefBass);
    // Brings back the three clefs, so the run without parsing starts from the same score.
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    s.Layout();
    controller->SyncPosition();
    unify(false);
    // Without parsing the change inside bar 1 goes as well, and only the clef at the very start is
    // left.
    EXPECT_EQ(Clefs(s, 6, 0), (std::vector<Clef>{{0, 0, kClefTreble}})) << "one clef for the whole staff";
}

// ------------------------------------------------------------ the selection

TEST_F(ScoreWideTest, SelectionCommandsUseTheirLabelsAndClearTheSelectionButArticulations)
{
    // The notes go in without a history, so the step counts below belong to the commands alone.
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    for (int bar = 0; bar < 2; ++bar)
        for (int32_t x : {4000, 12000, 20000}) {
            CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(bar, 0), x);
            InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, 0, 5), kOwnStaffCode | 0x8002);
        }
    s.Layout();
    controller->SyncPosition();
    struct Row {
        const char* name;
        uint32_t label;
        // A pointer to the member lets one loop run commands that share the same signature.
        bool (CScoreEditController::*command)();
        bool keepsSelection;
    };
    const Row rows[] = {
        {"beam", 44016, &CScoreEditController::BeamNotes, false},
        {"flip", 44092, &CScoreEditController::FlipStems, false},
        {"split", 44099, &CScoreEditController::SplitVoices, false},
        {"align", 44136, &CScoreEditController::AlignVertically, false},
        {"swap", 44155, &CScoreEditController::SwapStems, false},
        {"half-beam", 44197, &CScoreEditController::ChangeHalfBeamDirection, false},
        {"articulations", 44199, &CScoreEditController::DeleteSelectedArticulations, true},
        {"voices", 44100, &CScoreEditController::RestoreDefaultVoices, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Selected anew in each pass, because most of the commands clear the selection. The edits
        // are not undone, so a command sees the music as the ones before it left it.
        controller->SelectAll();
        ASSERT_NE(controller->GetSelection(), nullptr);
        const int steps = Steps();
        const bool changed = (controller.get()->*row.command)();
        EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
        // The return value and the history have to agree: true means exactly one new step, false
        // means none.
        EXPECT_EQ(Steps(), steps + (changed ? 1 : 0));
        if (changed) {
            EXPECT_EQ(LastLabel(), LoadResString(row.label));
        }
        // Deleting articulations keeps the selection; the other commands clear it even when they
        // changed nothing.
        EXPECT_EQ(controller->GetSelection() != nullptr, row.keepsSelection);
    }
}

TEST_F(ScoreWideTest, FlipStemWithNothingFlippedTogglesTheStemDirectionBits)
{
    CPaletteSet& set = CPaletteSet::Get();
    // The two lowest bits of the palette mode hold the stem direction, and the remaining bits are
    // masked out.
    const uint32_t before = set.GetMode() & 0x3;
    controller->FlipStems();
    // Flipping both bits turns 01 into 10 and back, so a second call restores the first state. It
    // is a palette setting and leaves no undo step.
    EXPECT_EQ(set.GetMode() & 0x3, before ^ 0x3u);
    EXPECT_EQ(Steps(), 0);
    controller->FlipStems();
    EXPECT_EQ(set.GetMode() & 0x3, before);
}

TEST_F(ScoreWideTest, AutoBeamingAndSpacingWithoutASelectionSayWhyAndLeaveNoStep)
{
    for (const bool beams : {true, false}) {
        // Created inside the loop, so the count of one message holds for each command on its own.
        CScriptedMessages messages;
        EXPECT_FALSE(beams ? controller->ApplyAutoBeaming() : controller->ApplyAutoSpacing());
        EXPECT_TRUE(messages.Shown(44196));
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].style, 0u);
        EXPECT_EQ(Steps(), 0);
        // The refusal must not leave a step open for the next edit to fall into.
        EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
    }
}

TEST_F(ScoreWideTest, AutoSpacingActsOnTheSelectedSystems)
{
    // Makes one bar far too narrow, so the spacing has something to work on.
    s.System(1)->SetWidth(100);
    s.Layout();
    controller->SyncPosition();
    controller->SelectAll();
    CScriptedMessages messages;
    // The result is not checked; what matters is that the missing-selection message stays away and
    // the transaction is closed.
    controller->ApplyAutoSpacing();
    EXPECT_FALSE(messages.Shown(44196));
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

// ------------------------------------------------------------ header, bracketing, drum track

TEST_F(ScoreWideTest, ScoreHeaderIsOneStepThatUndoRestores)
{
    s.Score().SetTitle("Old");
    s.Score().SetComposer("Someone");
    CScoreHeaderValues shown;
    CScoreDialogs dialogs;
    dialogs.header = [&shown](CScoreHeaderValues& values) {
        // Keeps the values as the controller offered them, before the edits below replace them.
        shown = values;
        values.title = "New title";
        values.composer = "New composer";
        values.partName = "Flute";
        values.titleShown = 1;
        values.composerShown = 0;
        values.titleColour = 0x0000FF;
        values.composerFont.lfHeight = -30;
        return kOk;
    };
    ScopedDialogs scope(std::move(dialogs));
    // A copy, not a reference, because the edit changes the score's table and the undo is later
    // compared with this state.
    const CETextStyleMgr styles = s.Score().GetTextStyles();
    EXPECT_TRUE(controller->EditScoreHeader());
    EXPECT_EQ(shown.title, "Old");
    EXPECT_EQ(shown.composer, "Someone");
    EXPECT_EQ(shown.titleFont, styles.GetAt(2).font);
    EXPECT_EQ(s.Score().GetTitle(), "New title");
    EXPECT_EQ(s.Score().GetComposer(), "New composer");
    EXPECT_EQ(s.part->GetName(), "Flute");
    // These part parameters hold whether the title and the composer are shown, matching the 1 and
    // 0 set in the dialog.
    EXPECT_EQ(s.part->GetParam(0), 1);
    EXPECT_EQ(s.part->GetParam(1), 0);
    // The title is drawn with style 2 and the composer with style 3, so the colour and the font
    // height land in different entries.
    EXPECT_EQ(s.Score().GetTextStyles().GetAt(2).colour, 0x0000FFu);
    EXPECT_EQ(s.Score().GetTextStyles().GetAt(3).font.lfHeight, -30);
    EXPECT_EQ(Steps(), 1);
    EXPECT_EQ(LastLabel(), LoadResString(44103));
    s.doc.GetHistory().Undo();
    // Texts and styles live in different places of the score, yet one undo has to restore both.
    EXPECT_EQ(s.Score().GetTitle(), "Old");
    EXPECT_EQ(s.Score().GetComposer(), "Someone");
    EXPECT_EQ(s.Score().GetTextStyles(), styles);
}

TEST_F(ScoreWideTest, ScoreHeaderCompletesAShortStyleTable)
{
    CETextStyleMgr shortTable = s.Score().GetTextStyles();
    // Cuts the table to two entries, so the styles the header needs at indexes 2 and 3 are
    // missing.
    shortTable.SetSize(2);
    s.Score().SetTextStyles(shortTable);
    CScoreDialogs dialogs;
    dialogs.header = [](CScoreHeaderValues& values) {
        values.title = "T";
        return kOk;
    };
    ScopedDialogs scope(std::move(dialogs));
    EXPECT_TRUE(controller->EditScoreHeader());
    // The table is filled up to five entries before it is used, inside the same step.
    EXPECT_EQ(s.Score().GetTextStyles().GetSize(), 5);
    EXPECT_EQ(Steps(), 1);
    s.doc.GetHistory().Undo();
    // The undo also takes back the completion, so the score has its short table again.
    EXPECT_EQ(s.Score().GetTextStyles().GetSize(), 2);
}

TEST_F(ScoreWideTest, BracketingAppliesTheDialogsWordsInOneStep)
{
    std::vector<CBracketRow> shown;
    CStructureDialogs dialogs;
    dialogs.bracket = [&shown](std::vector<CBracketRow>& rows) {
        // The rows are copied before their words are overwritten; there is one row for each of the
        // two staves.
        shown = rows;
        for (CBracketRow& row : rows)
            row.word = 0;
        // The words are stored as given: 0x10 | 0x20 is 0x30 for the first staff, and 0x10 | 0x40
        // is 0x50 for the second.
        rows[0].word = 0x10 | 0x20;
        rows[1].word = 0x10 | 0x40;
        return kOk;
    };
    ScopedDialogs scope(std::move(dialogs));
    EXPECT_TRUE(controller->EditBracketing());
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(s.Grid().GetStaff(0)->GetBracketing(), 0x30);
    EXPECT_EQ(s.Grid().GetStaff(1)->GetBracketing(), 0x50);
    EXPECT_EQ(Steps(), 1);
}

TEST_F(ScoreWideTest, DrumTrackOkRecordsOneStepAndOtherResultsPassThrough)
{
    // Captured by reference, so assigning a new answer changes what the registered dialog returns
    // next time.
    int answer = kOk;
    CStructureDialogs dialogs;
    std::vector<std::string> names;
    dialogs.drumTrack = [&answer, &names](CDrumTrackValues& values) {
        names = values.partNames;
        values.partIndex = 0;
        values.modifyStyle = "Rock";
        return answer;
    };
    ScopedDialogs scope(std::move(dialogs));
    // The command hands back the dialog's own result and not just success or failure, so compare
    // it with the OK value.
    EXPECT_EQ(controller->EditAutomaticDrumTrack(), kOk);
    EXPECT_EQ(s.Score().GetDrumTrackPart(), s.part);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(s.Score().GetPartCount()));
    EXPECT_EQ(Steps(), 1);
    EXPECT_EQ(LastLabel(), LoadResString(44156));
    answer = 2126;
    // Any result but OK is passed on without touching the score, and the count stays at the one
    // step from above.
    EXPECT_EQ(controller->EditAutomaticDrumTrack(), 2126);
    EXPECT_EQ(Steps(), 1);
    // Modify hands the chosen style on.
    answer = 2125;
    std::string style;
    // The style name is handed out only through this optional pointer; the earlier calls leave it
    // out.
    EXPECT_EQ(controller->EditAutomaticDrumTrack(&style), 2125);
    EXPECT_EQ(style, "Rock");
    EXPECT_EQ(Steps(), 1);
}

// ------------------------------------------------------------ velocities and tempi

TEST_F(ScoreWideTest, VelocityAndTempoCommandsReportNoChangeOnAnEmptyScore)
{
    // The fixture's score has no notes or tempo marks, so there is nothing to change, and the
    // commands must drop their step instead of recording an empty one.
    EXPECT_FALSE(controller->ResetVelocities());
    EXPECT_FALSE(controller->ResetTempi());
    for (double factor : {0.2, 0.4, 0.6, 0.8}) {
        EXPECT_FALSE(controller->NormaliseVelocities(factor));
        EXPECT_FALSE(controller->NormaliseTempi(factor));
    }
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

// ------------------------------------------------------------ navigation

TEST_F(ScoreWideOneStaffTest, GoToAMeasureOnAnotherPartsPageSwitchesPartAndPage)
{
    s.AddPart(1, 40, 5000);
    // A low page spreads the 40 bars of the second part over several pages, so the target is not
    // on its first page.
    s.SetPrintable(20000, 20000);
    s.Layout();
    controller->SyncPosition();
    ASSERT_EQ(controller->GetPartIndex(), 0);
    const int bar = s.Score().GetPart(1)->GetSystemManager().GetSystem(39)->GetBarNumber();
    // The wanted number must be beyond the first part's last bar, or the search could stop in the
    // first part.
    ASSERT_GT(bar, s.Grid().GetLastSystem()->GetBarNumber());
    std::vector<std::pair<int, int>> scrolls;
    controller->SetScrollSink([&scrolls](int x, int y) { scrolls.push_back({x, y}); });
    // The kind 2 looks for a bar number, 0 for a part and 1 for a page, as the calls further down
    // show.
    ASSERT_TRUE(controller->GoToTarget(2, bar));
    EXPECT_EQ(controller->GetPartIndex(), 1);
    EXPECT_GT(controller->GetPageInPart(), 0);
    EXPECT_EQ(controller->GetCurrentLine()->LastSystem()->GetBarNumber() >= bar, true);
    // Switching part, page and line together still scrolls the view once.
    EXPECT_EQ(scrolls.size(), 1u);
    // A bar that does not exist is refused.
    EXPECT_FALSE(controller->GoToTarget(2, 100000));
    EXPECT_TRUE(controller->GoToTarget(0, 1));
    EXPECT_EQ(controller->GetPartIndex(), 0);
    EXPECT_TRUE(controller->GoToTarget(1, 2));
    // Targets are counted from 1 and indexes from 0, so page 2 is index 1.
    EXPECT_EQ(controller->GetPageIndex(), 1);
    // There are only two parts, so the third is refused.
    EXPECT_FALSE(controller->GoToTarget(0, 3));
}

TEST_F(ScoreWideTest, GoToDialogGetsTheRangesAndRunsTheChosenTarget)
{
    CGotoValues shown;
    CStructureDialogs dialogs;
    dialogs.goTo = [&shown](CGotoValues& values) {
        shown = values;
        values.kind = 1;
        // The value belonging to the chosen kind is the one used, here page 1.
        values.value[1] = 1;
        values.newView = false;
        return kOk;
    };
    ScopedDialogs scope(std::move(dialogs));
    int opened = 0;
    // The callback opens another view when asked. It counts its calls and returns null, and must
    // not be reached here.
    EXPECT_TRUE(controller->GoTo([&opened]() -> CScoreEditController* {
        ++opened;
        return nullptr;
    }));
    EXPECT_EQ(opened, 0) << "no new view asked for";
    // The ranges depend on the score: one part, and the last bar's number as the highest bar.
    EXPECT_EQ(shown.highest[0], 1);
    EXPECT_EQ(shown.value[0], 1);
    EXPECT_EQ(shown.highest[2], s.Grid().GetLastSystem()->GetBarNumber());
    EXPECT_EQ(Steps(), 0);
}

TEST_F(ScoreWideTest, GoToInANewViewMovesThatViewOnly)
{
    const int lastBar = s.Grid().GetLastSystem()->GetBarNumber();
    // Captured by reference, so the same dialog serves both halves of the test.
    bool newView = true;
    CStructureDialogs dialogs;
    dialogs.goTo = [&](CGotoValues& values) {
        EXPECT_TRUE(values.newView) << "the dialog opens with the new-view option set";
        values.kind = 2;
        values.value[2] = lastBar;
        values.newView = newView;
        return kOk;
    };
    ScopedDialogs scope(std::move(dialogs));
    CScoreEditController other(&s.Score(), s.doc.GetEditTransaction(), s.doc.GetIdCounter());
    other.SyncPosition();
    // Lines are compared by their first system, which belongs to the score and is therefore the
    // same object for both controllers.
    const auto lineOf = [](CScoreEditController& c) { return c.GetCurrentLine() ? c.GetCurrentLine()->FirstSystem() : nullptr; };
    const CSystem* start = lineOf(*controller);
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(controller->GoTo([&]() { return &other; }));
    EXPECT_EQ(lineOf(*controller), start) << "the view that asked stays";
    ASSERT_NE(lineOf(other), nullptr);
    // The other view has left the line on which both controllers began.
    EXPECT_NE(lineOf(other), start);
    EXPECT_EQ(other.GetCurrentLine()->GetSystem(other.GetCurrentLine()->GetSystemCount() - 1)->GetBarNumber(), lastBar);
    // Without the option, or when no view opens, the go-to runs here.
    newView = false;
    // The option is off now, so the view offered by the callback is ignored and the asking
    // controller moves to the same line.
    ASSERT_TRUE(controller->GoTo([&]() { return &other; }));
    EXPECT_EQ(lineOf(*controller), lineOf(other));
    EXPECT_EQ(Steps(), 0);
}

TEST_F(ScoreWideTest, NavigationTestsFollowPartPageAndLine)
{
    // A low page makes the first part run over at least two pages, which the rows below need.
    s.SetPrintable(20000, 6000);
    s.AddPart(1, 2, 5000);
    s.SetPrintable(20000, 6000);
    s.Layout();
    controller->SyncPosition();
    ASSERT_GE(s.part->GetPageCount(), 2);
    struct Row {
        int page;
        int line;  // -1 the page's last
        bool forward, back, nextLine, previousLine;
    };
    // Page numbers run on through the whole score, so the first part's last page is its page count
    // minus one, and the second part's pages follow it.
    const int lastOfPart0 = s.part->GetPageCount() - 1;
    const int lastPage = static_cast<int>(s.Score().GetAllPages().size()) - 1;
    // In order: the start of the score, the last page of the first part, where movement in both
    // directions is possible, and the last line of the score.
    const Row rows[] = {
        {0, 0, true, false, true, false},
        {lastOfPart0, 0, true, true, true, true},
        {lastPage, -1, false, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        ASSERT_TRUE(controller->GoToTarget(1, row.page + 1));
        // Twenty calls are meant to be more than the page has lines; at the last line of the score
        // further calls leave the position as it is.
        if (row.line < 0)
            for (int n = 0; n < 20; ++n)
                controller->NextLine();
        EXPECT_EQ(controller->CanGoForward(), row.forward);
        EXPECT_EQ(controller->CanGoBack(), row.back);
        EXPECT_EQ(controller->CanGoToNextLine(), row.nextLine);
        EXPECT_EQ(controller->CanGoToPreviousLine(), row.previousLine);
    }
    // Next line at a page's last line: the next page's line 0, and back.
    ASSERT_TRUE(controller->GoToTarget(1, 1));
    const int lines = controller->GetCurrentPage()->GetLineCount();
    // One call fewer than there are lines leads to the page's last line; the call after the loop
    // then crosses to the next page.
    for (int n = 1; n < lines; ++n)
        controller->NextLine();
    controller->NextLine();
    EXPECT_EQ(controller->GetPageIndex(), 1);
    EXPECT_EQ(controller->GetCurrentLine(), controller->GetCurrentPage()->GetLine(0));
    controller->PreviousLine();
    EXPECT_EQ(controller->GetPageIndex(), 0);
    // Going back over the page border lands on the last line of the earlier page, not on its
    // first.
    EXPECT_EQ(controller->GetCurrentLine(), controller->GetCurrentPage()->GetLine(lines - 1));
}

TEST_F(ScoreWideTest, ScrollToLineKeepsALineInViewAndShowsATallLineBySixths)
{
    DevicePoint target;
    // Without a visible area the call reports where the line starts, which the cases below use as
    // their reference.
    ASSERT_TRUE(controller->ScrollToLine(0, nullptr, target));
    const DevicePoint free = target;
    // The line's start inside the visible area: nothing scrolls.
    const DeviceRect around{free.x - 10, free.y - 10, free.x + 400, free.y + 400};
    EXPECT_FALSE(controller->ScrollToLine(0, &around, target));
    // Out of view across, and the area lower than the line.
    const int height = controller->GetCurrentLine()->GetHeight();
    // The area starts to the right of and below the line's start and is half as tall as the line,
    // so the line cannot fit into it.
    const DeviceRect low{free.x + 1000, free.y + 5000, free.x + 2000, free.y + 5000 + height / 2};
    ASSERT_TRUE(controller->ScrollToLine(0, &low, target));
    EXPECT_EQ(target.x, free.x);
    EXPECT_EQ(target.y, free.y + (height - height / 2) / 6);
}

TEST_F(ScoreWideTest, VelocityResetAndNormaliseReportAChange)
{
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    // The velocities rise from 30 in steps of 15 up to 105, so normalising has differences to even
    // out.
    int velocity = 30;
    for (int bar = 0; bar < 3; ++bar)
        for (int32_t x : {4000, 20000}) {
            CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(bar, 0), x);
            InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, 0, 4), kOwnStaffCode | 0x8002);
            column->SetVelocity(&direct, velocity);
            velocity += 15;
        }
    s.Layout();
    controller->SyncPosition();
    for (double factor : {0.2, 0.4, 0.6, 0.8}) {
        SCOPED_TRACE(factor);
        const int steps = Steps();
        EXPECT_TRUE(controller->NormaliseVelocities(factor));
        EXPECT_EQ(Steps(), steps + 1);
        EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
        // Undone so that each factor starts from the same velocities.
        s.doc.GetHistory().Undo();
    }
    ExpectOneStep(44130, [&] { return controller->ResetVelocities(); });
    // After the first reset nothing differs any more, so the second one reports no change.
    EXPECT_FALSE(controller->ResetVelocities()) << "nothing left to reset";
}

}  // namespace score_edit_score_wide_test
