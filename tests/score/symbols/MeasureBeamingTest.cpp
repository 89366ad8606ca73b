// Measure-wide passes: automatic beaming by runs and by beats, velocity
// smoothing, and lyric lines.

#include <gtest/gtest.h>

#include "NoteStemFixture.h"
#include "midi/BeatGrouping.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/Beam.h"

namespace {

// Stems lays out one bar and Groups turns its beams into lists of indices, so the tests compare
// plain numbers instead of beam pointers.
struct BeamBar : CNoteStemFixture {
    // One stem per code, a column each, evenly along the bar.
    std::vector<CDurationChunk*> Stems(std::initializer_list<int> codes)
    {
        std::vector<CDurationChunk*> stems;
        int32_t x = 1000;
        for (int code : codes) {
            stems.push_back(AddStem(AddColumn(Measure(0, 0), x), 0, code, {{Own(0x8004), 0}}));
            x += 3000;
        }
        // Durations are recomputed once, when all the columns are in place.
        Measure(0, 0)->RecomputeDurations(false);
        return stems;
    }
    // The stems of each beam, by position in the list given.
    static std::vector<std::vector<int>> Groups(const std::vector<CDurationChunk*>& stems)
    {
        std::vector<std::vector<int>> groups;
        // A new group starts whenever the beam differs from the last one seen. Stems without a
        // beam are skipped without resetting this, so a beam that spans an unbeamed stem still
        // counts as one group: beams A, none, A give {0, 2}.
        const CBeamChunkData* current = nullptr;
        for (std::size_t i = 0; i < stems.size(); ++i) {
            const CBeamChunkData* beam = stems[i]->GetBeam();
            if (!beam)
                continue;
            if (beam != current)
                groups.emplace_back();
            current = beam;
            groups.back().push_back(static_cast<int>(i));
        }
        return groups;
    }
};

} // namespace

TEST(BeatGrouping, CompoundNumeratorsGroupInThrees)
{
    for (int numerator = 0; numerator <= 13; ++numerator) {
        // A numerator of 3 is not compound: it groups in ones like 2 or 4.
        const bool compound = numerator == 6 || numerator == 9 || numerator == 12;
        EXPECT_EQ(GetBeatGrouping(numerator, 0), compound ? 3 : 1) << numerator;
        // The second argument makes no difference here, whether it is 0 or the numerator itself.
        EXPECT_EQ(GetBeatGrouping(numerator, numerator), compound ? 3 : 1) << numerator;
    }
}

TEST(MeasureBeaming, AutoBeamBeamsRunsOfShortNotesBetweenLongerOnes)
{
    BeamBar bar;
    const auto stems = bar.Stems({5, 5, 4, 5, 6});
    bar.Act([&](CEditTransaction* t) { bar.Measure(0, 0)->AutoBeam(t, stems); });
    // The quarter at index 2 ends the first run and gets no beam. The eighth and the shorter note
    // after it share one although their values differ.
    EXPECT_EQ(BeamBar::Groups(stems), (std::vector<std::vector<int>>{{0, 1}, {3, 4}}));
    // Both beams were made in one Act and go in one undo step.
    ASSERT_EQ(bar.History().Undo(), 1);
    EXPECT_EQ(BeamBar::Groups(stems), (std::vector<std::vector<int>>{}));
}

TEST(MeasureBeaming, OneStemMakesNoBeam)
{
    BeamBar bar;
    const auto stems = bar.Stems({5});
    bar.Act([&](CEditTransaction* t) { bar.Measure(0, 0)->BeamChunks(t, stems); });
    EXPECT_FALSE(stems[0]->HasBeam());
    // The staff must not keep beam data either, which checking the stem alone would not show.
    EXPECT_TRUE(bar.Staff(0)->GetLongChunkData().empty());
}

TEST(MeasureBeaming, SixEighthsInSixEightBeamAsTwoThrees)
{
    BeamBar bar;
    // The signature is set before the stems are made, so their durations are computed in a 6/8
    // bar.
    bar.Act([&](CEditTransaction* t) { bar.System(0)->SetTimeSignatureUndoable(t, 6, 8); });
    const auto stems = bar.Stems({5, 5, 5, 5, 5, 5});
    bar.Act([&](CEditTransaction* t) { bar.System(0)->AutoBeam(t); });
    // The numerator 6 groups in threes, so a beat is three eighths long and the six notes fall
    // into two beats.
    EXPECT_EQ(BeamBar::Groups(stems), (std::vector<std::vector<int>>{{0, 1, 2}, {3, 4, 5}}));
    // Again: the beams stay as they are.
    bar.Act([&](CEditTransaction* t) { bar.Measure(0, 0)->AutoBeamMeasure(t); });
    EXPECT_EQ(BeamBar::Groups(stems), (std::vector<std::vector<int>>{{0, 1, 2}, {3, 4, 5}}));
}

TEST(MeasureBeaming, BeatLengthBelowOneTickTakesAQuarter)
{
    BeamBar bar;
    // 0xA800 ticks are a quarter and 0x5400 an eighth. In 6/8 the beat is three eighths, 64512
    // ticks.
    EXPECT_EQ(bar.Measure(0, 0)->GetBeamingBeatLength(), 0xA800);
    bar.Act([&](CEditTransaction* t) { bar.System(0)->SetTimeSignatureUndoable(t, 6, 8); });
    EXPECT_EQ(bar.Measure(0, 0)->GetBeamingBeatLength(), 3 * 0x5400);
    // A whole note is 4 * 43008 = 172032 ticks. Divided by a denominator of over two thousand
    // million this is less than one tick even when taken three times, so the quarter is used
    // instead.
    bar.Act([&](CEditTransaction* t) { bar.System(0)->SetTimeSignatureUndoable(t, 6, 0x7FFFFFF0); });
    EXPECT_EQ(bar.Measure(0, 0)->GetBeamingBeatLength(), 0xA800);
    const auto stems = bar.Stems({5, 5, 5, 5});
    bar.Act([&](CEditTransaction* t) { bar.Measure(0, 0)->AutoBeamMeasure(t); });
    // The groups themselves are not fixed here; the point is that the pass ends and still makes
    // beams.
    EXPECT_FALSE(BeamBar::Groups(stems).empty());
}

TEST(MeasureBeaming, RemoveLoneBeamsDropsBeamsOfOneStem)
{
    BeamBar bar;
    const auto stems = bar.Stems({5, 5});
    bar.Act([&](CEditTransaction* t) { bar.Measure(0, 0)->BeamChunks(t, stems); });
    // The staff's beam data is brought up to date before the beam is read from the stem, and again
    // after a stem is taken out.
    bar.Staff(0)->UpdateLongChunkData();
    auto* beam = stems[0]->GetBeam();
    ASSERT_TRUE(beam);
    // Taking the second stem out by hand leaves a beam with a single stem, the state the pass has
    // to clear.
    beam->RemoveStem(stems[1]);
    bar.Staff(0)->UpdateLongChunkData();
    bar.Act([&](CEditTransaction* t) { bar.Measure(0, 0)->RemoveLoneBeams(t); });
    EXPECT_FALSE(stems[0]->HasBeam());
}

TEST(MeasureVelocities, SmoothingMovesTowardTheMiddleAndLeavesEdgeFactorsAlone)
{
    BeamBar bar;
    const auto stems = bar.Stems({4, 4, 4});
    const auto setVelocity = [&](int i, int v) {
        // The cast holds because Stems fills its list with stems and no rests.
        static_cast<CStemChunk*>(stems[static_cast<std::size_t>(i)])->GetFirstNote()->SetVelocity(v);
    };
    CMeasure* measure = bar.Measure(0, 0);
    bool changed = true;
    // The new notes have not been given different velocities, so there is no spread to smooth and
    // the answer is false.
    bar.Act([&](CEditTransaction* t) { changed = measure->SmoothVelocitiesUndoable(t, 0.5); });
    EXPECT_FALSE(changed);
    setVelocity(0, 40);
    setVelocity(1, 80);
    setVelocity(2, 120);
    // The factors 0 and 1 are refused rather than applied: nothing moves, not even all the way to
    // the middle at 1.
    for (double factor : {0.0, 1.0}) {
        bar.Act([&](CEditTransaction* t) { changed = measure->SmoothVelocitiesUndoable(t, factor); });
        EXPECT_FALSE(changed) << factor;
    }
    // For 40 the step is 40 * 0.5 + 0.5 = 20.5, cut to 20. For 120 it is -40 * 0.5 + 0.5 = -19.5,
    // cut to -19. The lower end therefore moves one further than the upper.
    bar.Act([&](CEditTransaction* t) { changed = measure->SmoothVelocitiesUndoable(t, 0.5); });
    EXPECT_TRUE(changed);
    std::vector<CVerticalEventChunk*> columns;
    measure->CollectVerticalEvents(columns);
    // m = 80, steps truncated toward zero after adding a half: 40 -> 60, 120 -> 101.
    EXPECT_EQ(columns[0]->GetAverageVelocity(), 60);
    // At the middle the step is just the added half, which is cut to 0.
    EXPECT_EQ(columns[1]->GetAverageVelocity(), 80);
    EXPECT_EQ(columns[2]->GetAverageVelocity(), 101);
    // With a single head in the column, the average is that note's own velocity.
    EXPECT_EQ(columns[0]->CountNoteHeads(), 1);
    bar.Act([&](CEditTransaction* t) { changed = measure->SetDefaultVelocityUndoable(t); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(columns[2]->GetAverageVelocity(), 85);
}

TEST(MeasureLyrics, CompactingMovesLyricsOfLineTwoToLineOne)
{
    BeamBar bar;
    bar.Stems({4, 4});
    CMeasure* measure = bar.Measure(0, 0);
    std::vector<CVerticalEventChunk*> columns;
    measure->CollectVerticalEvents(columns);
    CLyricRecord record;
    record.Set("la", ' ', 1);
    columns[0]->SetLyric(record, 1);
    // The same record is refilled for the second column; the first must keep "la", as checked
    // below.
    record.Set("lo", ' ', 1);
    columns[1]->SetLyric(record, 1);
    measure->CompactLyricLines();
    EXPECT_EQ(columns[0]->GetLyric(0).text, "la");
    EXPECT_EQ(columns[1]->GetLyric(0).text, "lo");
    EXPECT_EQ(columns[0]->GetLyricCount(), 1);
    EXPECT_EQ(measure->GetLyricLineCount(), 1);
}

TEST(MeasureLyrics, ALineInsertedAndDeletedUndoesByteForByte)
{
    BeamBar bar;
    bar.Stems({4, 4});
    CMeasure* measure = bar.Measure(0, 0);
    std::vector<CVerticalEventChunk*> columns;
    measure->CollectVerticalEvents(columns);
    bar.Act([&](CEditTransaction* t) {
        // The two columns are filled on different lines, so inserting or deleting a line has to
        // treat the measure as a whole and not each column by its own records.
        columns[0]->SetLyricTextUndoable(t, 0, "Ky", '-');
        columns[1]->SetLyricTextUndoable(t, 1, "e", ' ');
    });
    const auto before = CSymbolFixture::Image(*measure);
    bar.Act([&](CEditTransaction* t) { measure->InsertLyricLineUndoable(t, 0); });
    EXPECT_EQ(columns[0]->GetLyric(1).text, "Ky");
    EXPECT_TRUE(measure->IsLyricLineEmpty(0));
    ASSERT_EQ(bar.History().Undo(), 1);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
    bar.Act([&](CEditTransaction* t) { measure->DeleteLyricLineUndoable(t, 0); });
    EXPECT_EQ(columns[1]->GetLyric(0).text, "e");
    ASSERT_EQ(bar.History().Undo(), 1);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}

TEST(MeasureColumns, MergingSelectedColumnsNeverFillsAColumnPastFourSlots)
{
    BeamBar bar;
    CMeasure* measure = bar.Measure(0, 0);
    // Three of the four slots are taken here, which leaves room for just one more voice.
    CVerticalEventChunk* first = bar.AddColumn(measure, 4000);
    for (int slot = 0; slot < 3; ++slot)
        bar.AddRest(first, slot, 4)->Select();
    CVerticalEventChunk* second = bar.AddColumn(measure, 9000);
    bar.AddRest(second, 0, 4)->Select();
    bar.AddRest(second, 1, 4)->Select();
    CVerticalEventChunk* third = bar.AddColumn(measure, 14000);
    // This rest is not selected, so its column has to keep it.
    bar.AddRest(third, 0, 4);
    const auto before = CSymbolFixture::Image(*measure);
    bar.Act([&](CEditTransaction* t) { measure->MergeSelectedEvents(t); });
    // One of the second column's two rests fills the last slot, 3 + 1 = 4, and the other stays
    // behind in its own column, 2 - 1 = 1.
    EXPECT_EQ(first->CountVoices(false), 4);
    EXPECT_EQ(second->CountVoices(false), 1);
    EXPECT_EQ(third->CountVoices(false), 1);
    ASSERT_EQ(bar.History().Undo(), 1);
    EXPECT_EQ(first->CountVoices(false), 3);
    EXPECT_EQ(second->CountVoices(false), 2);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}
