// The velocity and tempo graphs of a line staff: their items, the values a
// crescendo interpolates, the velocity line edit, accelerandos and tempo
// marks, and deleting metronome marks through the graph.

#include <gtest/gtest.h>

#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/symbols/NoteStemFixture.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/SpanLines.h"

namespace {

// Builds scores of two bars, lays them out and reads a row's graph items back as numbers.
// GraphScore supplies the score, and Lay comes after the symbols are placed and before a test
// builds velocity or tempo items or asks for positions. Heights are linear: velocity v is expected
// at kBase + 44 v and tempo t at kBase + 33 (t - 30), so expected values can be worked out by
// hand. Edits meant to be undone run inside Act, and the measure's image is compared before the
// edit and after the undo.
constexpr int32_t kBase = CLineStaff::kGraphBase;

struct GraphScore : CNoteStemFixture {
    explicit GraphScore(int staves = 1) : CNoteStemFixture(staves, 2)
    {
        CPageTemplates& templates = part->GetPageTemplates();
        templates.SetFormat(0, CPageFormat{});
        templates.SetMode(1);
        // Both bars get the same width and have every system parameter zeroed, so the x values in
        // the tests don't depend on the defaults of a new system.
        for (int bar = 0; bar < 2; ++bar) {
            System(bar)->SetWidth(20000);
            for (int n = 0; n < CSystem::kParamCount; ++n)
                System(bar)->SetParam(n, 0);
        }
    }
    // Lays the part out and builds the rect items of every row of line 0.
    CPageLine& Lay()
    {
        // The tests add columns directly to the measures, so the durations of every bar and staff
        // are brought up to date before the parts are laid out.
        for (int bar = 0; bar < 2; ++bar)
            for (int staff = 0; staff < part->GetSystemManager().GetStaffCount(); ++staff)
                Measure(bar, staff)->RecomputeDurations(false);
        doc.GetScore()->RefreshParts(nullptr);
        CPageLine& line = *part->GetPage(0)->GetLine(0);
        // Every row is built, not just the first, because a tempo mark of one staff also shows in
        // the graph of another. The velocity and tempo items are not built here; each test asks
        // for them itself.
        for (int n = 0; n < line.GetLineStaffCount(); ++n)
            line.GetLineStaff(n)->BuildItems(line.GetEntries(), false);
        return line;
    }
    // Inverts the tempo scale: 33 height units per beat, with 30 at the base. A mark of 20 lies
    // 330 units under the base, and -330 / 33 + 30 gives 20 again, so values below 30 survive too.
    // The order is that of the row's tempo items.
    static std::vector<int32_t> TempoTempi(const CLineStaff& row)
    {
        std::vector<int32_t> tempi;
        for (const int32_t index : row.GetTempoItems())
            tempi.push_back(((*row.GetTempoPool())[index].TopWord() - kBase) / 33 + 30);
        return tempi;
    }
};

// Searches the row's rect items, so it needs Lay first. The first item belonging to the chunk
// decides; INT32_MIN tells that the chunk has none.
int32_t RectLeftOf(const CLineStaff& row, const CChunk* chunk)
{
    for (const int32_t index : row.GetRectItems())
        if ((*row.GetRectPool())[index].GetChunk() == chunk)
            return (*row.GetRectPool())[index].Left();
    return INT32_MIN;
}

} // namespace

TEST(VelocityGraph, ItemsStandLeftOfEveryColumnWithHeadsAndNotOfRests)
{
    GraphScore s;
    CVerticalEventChunk* notes = s.AddSingleNote(s.Measure(0, 0), 3000, Own(0x8004))->GetStem()->GetVerticalEvent();
    CVerticalEventChunk* rests = s.AddColumn(s.Measure(0, 0), 12000);
    // The second column holds a rest only. It must add no item, which is why one item is expected
    // for two columns.
    s.AddRest(rests, 0, 4);
    CLineStaff& row = *s.Lay().GetLineStaff(0);
    row.BuildVelocityItems();
    ASSERT_EQ(row.GetVelocityItems().size(), 1u);
    const CChunkRect& item = (*row.GetVelocityPool())[row.GetVelocityItems().front()];
    const int32_t left = RectLeftOf(row, notes);
    EXPECT_EQ(item.GetChunk(), notes);
    // The item is a strip 4 units wide that ends exactly where the column's own rect begins.
    EXPECT_EQ(item.Left(), left - 4);
    EXPECT_EQ(item.Right(), left);
    // The strip covers the whole velocity range: 0x08800F00 - 0x087FF900 = 0x1600 = 5632, which is
    // 128 x 44.
    EXPECT_EQ(item.BottomWord(), 0x087FF900);
    EXPECT_EQ(item.TopWord(), 0x08800F00);
    const auto positions = row.ComputeVelocityPositions();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions.front().second, kBase + notes->GetAverageVelocity() * 44);
}

TEST(VelocityGraph, UnderACrescendoDefaultVelocitiesShowTheInterpolatedValue)
{
    GraphScore s;
    std::vector<CStemChunk*> stems;
    // The columns stand at 4000, 12000 and 20000, all inside the crescendo drawn from 3000 to
    // 28000.
    for (int i = 0; i < 3; ++i)
        stems.push_back(s.AddStem(s.AddColumn(s.Measure(0, 0), 4000 + 8000 * i), 0, 4, {{Own(0x8004), 0}}));
    s.Measure(0, 0)->RecomputeDurations(false);
    // The last one was set explicitly.
    stems[2]->GetFirstNote()->SetVelocity(100);
    CCrescendoChunkData* crescendo = nullptr;
    s.Act([&](CEditTransaction* t) {
        crescendo = CCrescendoChunkData::CreateCrescendoUndoable(t, *s.Measure(0, 0), 3000, *s.Measure(0, 0), 28000,
                                                                 CDynamicsChunkData::kCrescendo);
    });
    ASSERT_NE(crescendo, nullptr);
    crescendo->SetBeginValue(40);
    crescendo->SetEndValue(100);
    // The covered stems are worked out again after the line was created; the positions checked
    // below rely on all three being covered.
    s.Staff(0)->UpdateLongChunkData();
    ASSERT_EQ(crescendo->GetCoveredStems().size(), 3u);
    CLineStaff& row = *s.Lay().GetLineStaff(0);
    const auto positions = row.ComputeVelocityPositions();
    ASSERT_EQ(positions.size(), 3u);
    const int64_t start = stems[0]->GetTime();
    const int64_t end = stems[2]->GetTime();
    ASSERT_GT(end, start);
    // Interpolation goes by time, not by x. A second stem exactly halfway between the others would
    // get 40 + 60 / 2 = 70. The division truncates, and the assertion above keeps its divisor from
    // being zero.
    const int64_t middle = 40 + 60 * (stems[1]->GetTime() - start) / (end - start);
    EXPECT_EQ(positions[0].second, kBase + 40 * 44);
    EXPECT_EQ(positions[1].second, kBase + middle * 44);
    EXPECT_EQ(positions[2].second, kBase + 100 * 44);
}

TEST(VelocityGraph, ALineAboveOrBelowTheGraphSetsTheLimitsAndUndoes)
{
    GraphScore s;
    std::vector<CVerticalEventChunk*> columns;
    for (int i = 0; i < 2; ++i)
        columns.push_back(
            s.AddSingleNote(s.Measure(0, 0), 4000 + 10000 * i, Own(0x8004))->GetStem()->GetVerticalEvent());
    CLineStaff& row = *s.Lay().GetLineStaff(0);
    row.BuildVelocityItems();
    // Taken before the first edit, so that each undo can be checked against the same starting
    // state.
    const auto before = CSymbolFixture::Image(*s.Measure(0, 0));
    struct Case {
        const char* name;
        int32_t y;
        int velocity;
    } cases[] = {{"above", 0x08801400, 128}, {"below", 0x087FF000, 0}};
    // Both lines are level and run from x 0 to 20000, across both columns. The upper lies 0x500
    // over the top of the range and the lower 0x900 under its base, so the velocities must stop at
    // 128 and 0. Each case undoes its one transaction, so the next starts from the original notes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool changed = false;
        s.Act([&](CEditTransaction* t) { changed = row.DrawVelocityLineUndoable(t, 0, c.y, 20000, c.y); });
        EXPECT_TRUE(changed);
        for (const CVerticalEventChunk* column : columns)
            EXPECT_EQ(column->GetAverageVelocity(), c.velocity);
        ASSERT_EQ(s.History().Undo(), 1);
        EXPECT_EQ(CSymbolFixture::Image(*s.Measure(0, 0)), before);
    }
    // Equal x values draw no line.
    bool changed = true;
    // The flag starts out true, so the call itself has to report that nothing changed. The two
    // heights differ here; the equal x values alone rule the line out.
    s.Act([&](CEditTransaction* t) { changed = row.DrawVelocityLineUndoable(t, 5, 0x08801400, 5, 0x087FF000); });
    EXPECT_FALSE(changed);
}

TEST(TempoGraph, AnAccelerandoWithoutEarlierTempoStartsAtOneHundredTwenty)
{
    GraphScore s;
    for (int i = 0; i < 3; ++i)
        s.AddSingleNote(s.Measure(0, 0), 4000 + 8000 * i, Own(0x8004));
    CAccelerandoChunkData* line = nullptr;
    s.Act([&](CEditTransaction* t) {
        line = CAccelerandoChunkData::CreateAccelerandoUndoable(t, *s.Measure(0, 0), 3000, *s.Measure(0, 0), 28000,
                                                                CAccelerandoChunkData::kAccelerando);
    });
    ASSERT_NE(line, nullptr);
    // The values are percentages of the starting tempo: with 120 in force, 100 and 150 give 120
    // and 180.
    line->SetBeginValue(100);
    line->SetEndValue(150);
    s.Staff(0)->UpdateLongChunkData();
    ASSERT_EQ(line->GetCoveredEvents().size(), 3u);
    CLineStaff& row = *s.Lay().GetLineStaff(0);
    row.BuildTempoItems();
    // Eleven items for steps 0 to 10, and one more for the return to the starting tempo.
    ASSERT_EQ(row.GetTempoItems().size(), 12u);
    // 120 to 180 in ten steps of trunc(60 x 33 / 10) = 198, then back to 120.
    const auto& pool = *row.GetTempoPool();
    for (int k = 0; k <= 10; ++k)
        EXPECT_EQ(pool[row.GetTempoItems()[static_cast<std::size_t>(k)]].TopWord(), 0x80049A + k * 198) << k;
    EXPECT_EQ(pool[row.GetTempoItems().back()].TopWord(), 0x80049A);
    // Kept in increasing x.
    for (std::size_t n = 1; n < row.GetTempoItems().size(); ++n)
        EXPECT_LE(pool[row.GetTempoItems()[n - 1]].Left(), pool[row.GetTempoItems()[n]].Left());

    // Factors past the limits are clamped for accelerandos.
    line->SetEndValue(400);
    // 400 percent of 120 would be 480, but item 10, the end of the ramp, must stop at 200. Only
    // the tempo items are rebuilt, as no symbol has moved.
    row.BuildTempoItems();
    EXPECT_EQ(GraphScore::TempoTempi(row)[10], 200);
}

TEST(TempoGraph, MarksKeepTheirOwnValueAndDeleteBetweenTwoXValues)
{
    GraphScore s;
    s.AddSingleNote(s.Measure(0, 0), 2000, Own(0x8004));
    std::vector<CTempoMarkChunk*> marks;
    s.Act([&](CEditTransaction* t) {
        for (const int32_t x : {4000, 16000, 28000})
            marks.push_back(InsertTempoMarkUndoable(t, s.Measure(0, 0), x, t->NewObjectId()));
    });
    // 20 and 250 lie outside the range to which an accelerando is held, so they show that a mark's
    // own value passes through unchanged.
    marks[0]->SetTempo(4, 0, 20, true);
    marks[1]->SetTempo(4, 0, 250, true);
    marks[2]->SetTempo(4, 0, 90, true);
    CLineStaff& row = *s.Lay().GetLineStaff(0);
    row.BuildTempoItems();
    // Unclamped, in x order.
    EXPECT_EQ(GraphScore::TempoTempi(row), (std::vector<int32_t>{20, 250, 90}));
    // The x values are copied as plain numbers, so the cases below can go on using them after the
    // items are rebuilt.
    std::vector<int32_t> xs;
    for (const int32_t index : row.GetTempoItems())
        xs.push_back((*row.GetTempoPool())[index].Left());
    ASSERT_EQ(xs.size(), 3u);
    // Taken after the tempi are set, since an undo below takes back the deletion only and must
    // leave 20, 250 and 90 in place.
    const auto before = CSymbolFixture::Image(*s.Measure(0, 0));

    // Exclusive at the first x, inclusive at the second, in either order.
    struct Case {
        const char* name;
        int32_t first;
        int32_t second;
        std::vector<int32_t> left;
    } cases[] = {{"forward", xs[0], xs[1], {20, 90}},
                 {"backward", xs[2], xs[1], {20, 90}},
                 {"nothing between", xs[0] + 1, xs[1] - 1, {20, 250, 90}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool deleted = false;
        s.Act([&](CEditTransaction* t) { deleted = row.DeleteTempoTextsUndoable(t, c.first, c.second); });
        EXPECT_EQ(deleted, c.left.size() < 3);
        // When nothing was deleted there is no deletion to undo, and an undo here could not be
        // checked against this case.
        if (!deleted)
            continue;
        // The rect items are rebuilt before the tempo items, so that the graph is read from the
        // row as it stands without the deleted mark. After the undo they are built once more for
        // the next case.
        row.BuildItems(row.GetLine()->GetEntries(), false);
        row.BuildTempoItems();
        EXPECT_EQ(GraphScore::TempoTempi(row), c.left);
        ASSERT_EQ(s.History().Undo(), 1);
        EXPECT_EQ(CSymbolFixture::Image(*s.Measure(0, 0)), before);
        row.BuildItems(row.GetLine()->GetEntries(), false);
    }
}

TEST(TempoGraph, AMarkOfAnotherStaffIsCarriedOverByTimeOrStaysForADamagedColumn)
{
    GraphScore s(2);
    // This staff: columns at 0 and half a bar; the other staff: one column
    // at a quarter, the mark later.
    s.AddSingleNote(s.Measure(0, 0), 1000, Own(0x8004));
    s.AddSingleNote(s.Measure(0, 0), 17000, Own(0x8004));
    CTempoMarkChunk* mark = nullptr;
    s.Act([&](CEditTransaction* t) { mark = InsertTempoMarkUndoable(t, s.Measure(0, 1), 30000, t->NewObjectId()); });
    CVerticalEventChunk* theirs = s.AddSingleNote(s.Measure(0, 1), 9000, Own(0x8004))->GetStem()->GetVerticalEvent();
    CPageLine& line = s.Lay();
    CLineStaff& row = *line.GetLineStaff(0);
    int32_t markX = 0;
    // The mark's x is asked of its own row, the second one; the first row then has to show one
    // item for it though it has no mark itself.
    ASSERT_TRUE(line.GetLineStaff(1)->RowXOf(*mark, markX));
    row.BuildTempoItems();
    ASSERT_EQ(row.GetTempoItems().size(), 1u);
    // Carried over: the mark lies after the other staff's last column, so it
    // lands between this staff's columns or at its bar's end, not where it was.
    EXPECT_NE((*row.GetTempoPool())[row.GetTempoItems().front()].Left(), markX);

    // A column far past the bar's end leaves no room to divide by: x stays.
    theirs->SetXPosition(0x7FFF0000);
    // The mark is moved along with its column and stays 0x1000 behind it, so it is still after the
    // last column. Only the second staff has changed, so only its row is rebuilt, and the mark's x
    // is read afresh.
    mark->SetXPosition(0x7FFF1000);
    line.GetLineStaff(1)->BuildItems(line.GetEntries(), false);
    ASSERT_TRUE(line.GetLineStaff(1)->RowXOf(*mark, markX));
    row.BuildTempoItems();
    ASSERT_EQ(row.GetTempoItems().size(), 1u);
    EXPECT_EQ((*row.GetTempoPool())[row.GetTempoItems().front()].Left(), markX);
}
