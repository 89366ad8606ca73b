// Horizontal spacing of a system: columns by time, the free-space rule and
// the single widening, the three placing passes, and undo.

#include <gtest/gtest.h>

#include <cmath>

#include "NoteStemFixture.h"
#include "score/Measure.h"
#include "score/SpacingEngine.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"

namespace {

constexpr int32_t kWidth = 30000;

struct SpacedBar : CNoteStemFixture {
    explicit SpacedBar(int staves = 1, int systems = 1) : CNoteStemFixture(staves, systems)
    {
        for (int n = 0; n < systems; ++n)
            System(n)->SetWidth(kWidth);
    }
    // Quarter rests at the given x positions.
    void Quarters(CMeasure* measure, std::initializer_list<int32_t> xs)
    {
        for (int32_t x : xs)
            AddRest(AddColumn(measure, x), 0, 4);
        measure->RecomputeDurations(false);
    }
    std::vector<int32_t> ColumnXs(const CMeasure* measure) const
    {
        std::vector<int32_t> xs;
        for (CMeasureChunk* chunk : measure->GetChunks())
            if (chunk->GetTag() == CVerticalEventChunk::kTag)
                xs.push_back(chunk->GetXPosition());
        return xs;
    }
};

} // namespace

TEST(SpacingEngine, FreeSpaceRuleAtItsCutOff)
{
    SpacedBar bar;
    bar.Quarters(bar.Measure(0, 0), {1000, 9000, 17000, 25000});
    struct Row {
        int32_t sum;
        bool recordedNeed;
        bool fits;
    };
    // A quarter of the width must stay free until a need is recorded; then any room fits.
    const Row rows[] = {
        {0x8000 - 8192, false, true}, {0x8000 - 8191, false, false}, {0x8000 - 8193, false, true},
        {0x8000 - 8191, true, true},  {0x8000, true, true},           {0x8001, true, false},
    };
    for (const Row& row : rows) {
        CSpacingEngine engine(*bar.System(0), nullptr, true, 0, 0x7FFFFFFF);
        if (row.recordedNeed) {
            engine.AddColumnPosition(7, 0x9000, 0, 0, 0);
            ASSERT_FALSE(engine.Distribute());
        }
        // The measure's own columns, then one column making up the tested sum.
        engine.Collect();
        int32_t collected = 0;
        for (const auto& column : engine.GetColumns())
            collected += column.before + column.after;
        engine.AddColumnPosition(0xFFFFFFF0u, row.sum - collected, 0, 0, 30000);
        EXPECT_EQ(engine.Distribute(), row.fits) << row.sum << " need " << row.recordedNeed;
        if (!row.fits) {
            EXPECT_EQ(engine.GetRecordedNeed(), row.sum);
        }
    }
}

TEST(SpacingEngine, OneUnitTooWideWidensOnceByAQuarterWithoutWideningTheSecondAttemptFits)
{
    SpacedBar bar;
    CMeasure* measure = bar.Measure(0, 0);
    // Columns until less than a quarter of the width stays free.
    int32_t sum = 0;
    for (int i = 0; i < 40 && sum <= 0x8000 - 8192; ++i) {
        bar.AddStem(bar.AddColumn(measure, 500 + 700 * i), 0, 5, {{Own(0x8004), kAccidentalSharp}});
        measure->RecomputeDurations(false);
        CSpacingEngine look(*bar.System(0), nullptr, true, 0, 0x7FFFFFFF);
        look.Collect();
        sum = 0;
        for (const auto& column : look.GetColumns())
            sum += column.before + column.after;
    }
    ASSERT_GT(sum, 0x8000 - 8192);
    ASSERT_LT(sum, 0x8000);

    const auto before = bar.Bytes();
    const int32_t width = bar.System(0)->GetWidth();
    bar.Act([&](CEditTransaction* t) { CSpacingEngine(*bar.System(0), t, false, 0, 0x7FFFFFFF).Run(); });
    EXPECT_EQ(bar.System(0)->GetWidth(), width);
    EXPECT_NE(bar.ColumnXs(measure).front(), 500);
    ASSERT_EQ(bar.History().Undo(), 1);
    EXPECT_EQ(bar.Bytes(), before);

    bar.Act([&](CEditTransaction* t) { bar.System(0)->Respace(t); });
    EXPECT_EQ(bar.System(0)->GetWidth(), static_cast<int32_t>(std::ceil(1.25 * width)));
    ASSERT_EQ(bar.History().Undo(), 1);
    EXPECT_EQ(bar.Bytes(), before);
}

TEST(SpacingEngine, StavesShareColumnsByTimeAndKeepTheirOwnOldPositions)
{
    SpacedBar bar(2);
    bar.Quarters(bar.Measure(0, 0), {2000, 9000, 16000, 23000});
    CMeasure* lower = bar.Measure(0, 1);
    bar.AddStem(bar.AddColumn(lower, 3000), 0, 3, {{Own(0x8000), kAccidentalFlat}});
    bar.AddRest(bar.AddColumn(lower, 15000), 0, 3);
    lower->RecomputeDurations(false);
    CSpacingEngine engine(*bar.System(0), nullptr, true, 0, 0x7FFFFFFF);
    engine.Collect();
    const auto& columns = engine.GetColumns();
    ASSERT_EQ(columns.size(), 4u);
    const int32_t w = bar.Measure(0, 0)->GetSymbolWidthFraction();
    EXPECT_EQ(columns[0].oldPositions, (std::vector<int32_t>{2000, 3000}));
    EXPECT_EQ(columns[1].oldPositions, (std::vector<int32_t>{9000, CSpacingEngine::kNoPosition}));
    EXPECT_EQ(columns[2].oldPositions, (std::vector<int32_t>{16000, 15000}));
    // The flat of the half note (three quarters wide, a quarter from its
    // head) widens the shared first column.
    EXPECT_EQ(columns[0].before, 4 * w / 4 + 2 * w);
    ASSERT_TRUE(engine.Distribute());
    // The first column starts at its width before.
    EXPECT_EQ(columns[0].x, columns[0].before);
    // A staff without columns maps by interpolation between 0 and 0x8000.
    EXPECT_EQ(engine.MapPosition(5, 12345), 12345);
}

TEST(SpacingEngine, GraceColumnsClefsAndTheLoneWholeRest)
{
    SpacedBar bar(2);
    CMeasure* upper = bar.Measure(0, 0);
    InsertClefUndoable(nullptr, upper, 0, bar.doc.NewObjectId());
    CVerticalEventChunk* grace = bar.AddColumn(upper, 5000);
    grace->SetGrace(true);
    bar.AddStem(grace, 0, 5, {{Own(0x8004), 0}});
    bar.Quarters(upper, {8000, 12000, 20000, 26000});
    CMeasure* lower = bar.Measure(0, 1);
    bar.AddRest(bar.AddColumn(lower, 9000), 0, 2);
    lower->RecomputeDurations(false);
    bar.Act([&](CEditTransaction* t) { bar.System(0)->Respace(t); });
    const auto xs = bar.ColumnXs(upper);
    ASSERT_EQ(xs.size(), 5u);
    // The grace column goes as close to its main column as the column's own
    // move limit lets it.
    const int32_t f = upper->GetSymbolSpacingFraction();
    EXPECT_EQ(xs[0], xs[1] - (f + f / 4));
    EXPECT_EQ(upper->GetOwnStartClef()->GetXPosition(), 0);
    EXPECT_EQ(bar.ColumnXs(lower), (std::vector<int32_t>{0x4000}));
}

TEST(SpacingEngine, RespaceSelectedSpacesOnlySystemsWithASelectedMeasure)
{
    SpacedBar bar(1, 2);
    bar.Quarters(bar.Measure(0, 0), {1000, 2000, 3000, 4000});
    bar.Quarters(bar.Measure(1, 0), {1000, 2000, 3000, 4000});
    bool any = true;
    bar.Act([&](CEditTransaction* t) { any = bar.Manager().RespaceSelected(t); });
    EXPECT_FALSE(any);
    bar.Measure(1, 0)->SelectMeasure();
    bar.Act([&](CEditTransaction* t) { any = bar.Manager().RespaceSelected(t); });
    EXPECT_TRUE(any);
    EXPECT_EQ(bar.ColumnXs(bar.Measure(0, 0)), (std::vector<int32_t>{1000, 2000, 3000, 4000}));
    EXPECT_NE(bar.ColumnXs(bar.Measure(1, 0)), (std::vector<int32_t>{1000, 2000, 3000, 4000}));
}

TEST(SpacingEngine, DamagedMeasuresEndEveryPass)
{
    SpacedBar bar;
    CMeasure* measure = bar.Measure(0, 0);
    bar.Quarters(measure, {1000, 1000, 1000, 32768});
    measure->SetParam(CMeasure::kLineSpacing, 0x7FFFFF);
    // Every pass ends with a usable system: a width of at least 1 and every
    // column inside its measure.
    const auto expectUsable = [&](const char* step) {
        EXPECT_GE(bar.System(0)->GetWidth(), 1) << step;
        const std::vector<int32_t> xs = bar.ColumnXs(measure);
        EXPECT_EQ(xs.size(), 4u) << step;
        for (const int32_t x : xs) {
            EXPECT_GE(x, 0) << step;
            EXPECT_LT(x, kMeasureWidthUnits) << step;
        }
    };
    bar.Act([&](CEditTransaction* t) { bar.System(0)->Respace(t); });
    expectUsable("a huge line spacing");
    bar.System(0)->SetWidth(0);
    bar.Act([&](CEditTransaction* t) { bar.System(0)->Respace(t); });
    expectUsable("no width");
}
