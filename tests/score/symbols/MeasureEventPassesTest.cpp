// Column passes of a measure: splitting selected columns, merging nearby
// chords after recognition, empty columns, tempo smoothing, beaming copied
// from another bar, lyric lines for hyphenation, and merging one column into
// another.

#include <gtest/gtest.h>

#include "NoteStemFixture.h"
#include "score/LyricLines.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"

namespace {

// The list is collected anew on each call, because the passes under test add and remove columns.
std::vector<CVerticalEventChunk*> Columns(const CMeasure& measure)
{
    std::vector<CVerticalEventChunk*> columns;
    measure.CollectVerticalEvents(columns);
    return columns;
}

// A box on the first page image.
CPageRect PageBox(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    // The parameters come as left, right, top, bottom, while the rectangle is filled as left, top,
    // right, bottom.
    return CPageRect().Set(0, {left, top, right, bottom});
}

// A stem whose head was recognised at [left, right) on the page image.
CStemChunk* RecognisedStem(CNoteStemFixture& f, CMeasure* measure, int32_t x, int32_t word, int32_t left,
                           int32_t right)
{
    // The position x in the bar and the edges on the page image are set independently, so a test
    // can choose the image gap apart from the spacing.
    CStemChunk* stem = f.AddStem(f.AddColumn(measure, x), 0, 4, {{word, 0}});
    const CPageRect rect = PageBox(left, right, 100, 120);
    // The same box goes to the head and to its stem, since the stem has a page rectangle of its
    // own.
    stem->GetFirstNote()->SetPageRect(rect);
    stem->SetPageRect(rect);
    return stem;
}

} // namespace

TEST(MeasureTempoMarks, SmoothingDrawsMarksToTheirMiddleWithinThirtyToTwoHundred)
{
    CNoteStemFixture f;
    CMeasure* measure = f.Measure(0, 0);
    CTempoMarkChunk* slow = nullptr;
    CTempoMarkChunk* fast = nullptr;
    f.Act([&](CEditTransaction* t) {
        slow = InsertTempoMarkUndoable(t, measure, 2000, t->NewObjectId());
        fast = InsertTempoMarkUndoable(t, measure, 9000, t->NewObjectId());
    });
    // The tempos are set outside a transaction, so the undo further down returns to 60 and 120 and
    // not to freshly inserted marks.
    slow->SetTempo(4, 0, 60, true);
    fast->SetTempo(4, 0, 120, true);
    const auto before = CSymbolFixture::Image(*measure);
    for (const double factor : {0.0, 1.0}) {
        // Starting from true makes sure that the false checked below was written by the call.
        bool changed = true;
        f.Act([&](CEditTransaction* t) { changed = measure->SmoothTempoMarksUndoable(t, factor); });
        EXPECT_FALSE(changed) << factor;
    }
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
    // Middle 90: 60 + trunc(15.5), 120 + trunc(-14.5).
    bool changed = false;
    f.Act([&](CEditTransaction* t) { changed = measure->SmoothTempoMarksUndoable(t, 0.5); });
    EXPECT_TRUE(changed);
    // The added half counts upward for both marks: 60 rises by 15 to 75, but 120 falls by only 14
    // to 106.
    EXPECT_EQ(slow->GetBeatsPerMinute(), 75);
    EXPECT_EQ(fast->GetBeatsPerMinute(), 106);
    ASSERT_EQ(f.History().Undo(), 1);
    EXPECT_EQ(slow->GetBeatsPerMinute(), 60);
    EXPECT_EQ(fast->GetBeatsPerMinute(), 120);

    // One mark alone: lowest equals highest.
    fast->SetTempo(4, 0, 60, true);
    f.Act([&](CEditTransaction* t) { changed = measure->SmoothTempoMarksUndoable(t, 0.5); });
    EXPECT_FALSE(changed);
}

TEST(MeasureColumns, SplittingGivesEachVoiceOfASelectedColumnItsOwnColumn)
{
    CNoteStemFixture f;
    CMeasure* measure = f.Measure(0, 0);
    CVerticalEventChunk* chord = f.AddColumn(measure, 9000);
    // Selecting the stem of one voice is enough to have the whole column split.
    f.AddStem(chord, 0, 4, {{Own(0x8004), 0}})->Select();
    // The negative height points this stem down, against the upward stem of the other voice.
    f.AddStem(chord, 1, 4, {{Own(0x8000), 0}})->SetHeight(-1792);
    // This column also has two voices but no selection, so a pass that ignored the selection would
    // split it too.
    CVerticalEventChunk* alone = f.AddColumn(measure, 20000);
    f.AddStem(alone, 0, 4, {{Own(0x8002), 0}});
    f.AddStem(alone, 1, 4, {{Own(0x8000), 0}});
    measure->RecomputeDurations(false);
    const auto before = CSymbolFixture::Image(*measure);

    f.Act([&](CEditTransaction* t) { measure->SplitSelectedEvents(t); });
    const auto columns = Columns(*measure);
    // The chord became two columns of one voice each; the unselected one stayed.
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0]->CountVoices(false), 1);
    EXPECT_EQ(columns[1]->CountVoices(false), 1);
    // The two new columns must not share an x, or their order in the bar would be undecided.
    EXPECT_LT(columns[0]->GetXPosition(), columns[1]->GetXPosition());
    // Comparing pointers shows that the unselected column is still the same object, not a rebuilt
    // one.
    EXPECT_EQ(columns[2], alone);
    EXPECT_EQ(alone->CountVoices(false), 2);
    ASSERT_EQ(f.History().Undo(), 1);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}

TEST(MeasureColumns, EmptyColumnsGoAndComeBackWithUndo)
{
    CNoteStemFixture f;
    CMeasure* measure = f.Measure(0, 0);
    f.AddSingleNote(measure, 2000, Own(0x8004));
    // Columns without members stand between the notes and after the last one, so both places are
    // covered.
    f.AddColumn(measure, 6000);
    f.AddSingleNote(measure, 9000, Own(0x8004));
    f.AddColumn(measure, 12000);
    const auto before = CSymbolFixture::Image(*measure);
    f.Act([&](CEditTransaction* t) { measure->DeleteEmptyEventsUndoable(t); });
    EXPECT_EQ(Columns(*measure).size(), 2u);
    ASSERT_EQ(f.History().Undo(), 1);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
    // The variant without a transaction runs on the restored measure and has to remove the same
    // two columns.
    measure->DeleteEmptyEvents();
    EXPECT_EQ(Columns(*measure).size(), 2u);
}

TEST(MeasureColumns, MergeDistanceIsAShareOfTheAverageRecognisedHead)
{
    CNoteStemFixture f;
    CMeasure* measure = f.Measure(0, 0);
    // No recognised head: the line spacing.
    EXPECT_EQ(measure->GetAverageHeadWidth(), measure->GetLineSpacing());
    RecognisedStem(f, measure, 2000, Own(0x8004), 100, 120);
    RecognisedStem(f, measure, 9000, Own(0x8004), 300, 325);
    // A grace column does not count.
    CStemChunk* grace = RecognisedStem(f, measure, 12000, Own(0x8004), 400, 500);
    // The grace head is 100 wide. If it counted, the average would be 145 / 3 = 48 instead of 22.
    grace->GetVerticalEvent()->SetGrace(true);
    // The two remaining heads are 20 and 25 wide; their average of 22.5 loses its fraction.
    ASSERT_EQ(measure->GetAverageHeadWidth(), 22);
    struct Case {
        int32_t setting;
        int32_t distance;
    } cases[] = {{0, 0}, {1, 3}, {2, 6}, {3, 11}, {4, 17}, {5, 22}, {-7, 22}};
    for (const Case& c : cases)
        EXPECT_EQ(measure->GetMergeDistance(c.setting), c.distance) << c.setting;
}

TEST(MeasureColumns, CloseColumnsJoinTheirAnchorWithTheirLyrics)
{
    CNoteStemFixture f;
    CMeasure* measure = f.Measure(0, 0);
    CStemChunk* anchor = RecognisedStem(f, measure, 2000, Own(0x8004), 100, 120);
    // The gap is measured on the page image, from the anchor's right edge at 120 to this left edge
    // at 124.
    CStemChunk* close = RecognisedStem(f, measure, 2600, Own(0x8000), 124, 144);
    CStemChunk* far = RecognisedStem(f, measure, 9000, Own(0x8004), 200, 220);
    anchor->GetVerticalEvent()->SetLyricTextUndoable(nullptr, 0, "Ky", '-');
    close->GetVerticalEvent()->SetLyricTextUndoable(nullptr, 0, "ri", ' ');
    // The anchor has no second line, so this text has to be carried over whole, while the first
    // lines are joined.
    close->GetVerticalEvent()->SetLyricTextUndoable(nullptr, 1, "Lord", ' ');
    measure->RecomputeDurations(false);
    const auto before = CSymbolFixture::Image(*measure);

    // Gap 4: a distance of 3 keeps them apart, 4 joins them.
    f.Act([&](CEditTransaction* t) { measure->MergeCloseEvents(3, t); });
    EXPECT_EQ(Columns(*measure).size(), 3u);
    f.Act([&](CEditTransaction* t) { measure->MergeCloseEvents(4, t); });
    const auto columns = Columns(*measure);
    ASSERT_EQ(columns.size(), 2u);
    CVerticalEventChunk* joined = anchor->GetVerticalEvent();
    EXPECT_EQ(close->GetVerticalEvent(), joined);
    EXPECT_EQ(far->GetVerticalEvent(), columns[1]);
    // Voice 0 of the anchor's column is taken, so the stem that joins it gets voice 1.
    EXPECT_EQ(close->GetVoiceCode(), 1);
    EXPECT_EQ(joined->GetLyric(0).text, "Kyri");
    // The joined syllable ends with "ri" and takes its separator, so no hyphen follows "Kyri".
    EXPECT_EQ(joined->GetLyric(0).separator, ' ');
    EXPECT_EQ(joined->GetLyric(1).text, "Lord");
    ASSERT_EQ(f.History().Undo(), 1);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}

TEST(MeasureColumns, ARestBesideAColumnIsNoOffsetVoice)
{
    // Rests that overlap the column join it as another voice; rests clear of
    // it, however close, are the next beat, before or after the notes.
    struct Case {
        // The rest's image is 20 wide and the head covers 100 to 120, the right edge not included.
        int32_t restLeft;
        // True puts the rest's column at x 1500, before the note at 2000, and false puts it at
        // 2600.
        bool restFirst;
        size_t columns;
    } cases[] = {{112, false, 1}, {120, false, 2}, {123, false, 2}, {85, true, 1}, {79, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restLeft);
        CNoteStemFixture f;
        CMeasure* measure = f.Measure(0, 0);
        RecognisedStem(f, measure, 2000, Own(0x8004), 100, 120);
        CRestChunk* rest = f.AddRest(f.AddColumn(measure, c.restFirst ? 1500 : 2600), 0, 7);
        rest->SetPageRect(PageBox(c.restLeft, c.restLeft + 20, 90, 130));
        measure->RecomputeDurations(false);
        // The distance of 4 would join heads, but rests need a real overlap. From 112 the rest
        // shares 112 to 120 with the head and joins. From 120 it just touches, and from 123 the
        // gap is 3, so both stay apart. On the other side 85 to 105 overlaps and 79 to 99 does
        // not.
        f.Act([&](CEditTransaction* t) { measure->MergeCloseEvents(4, t); });
        EXPECT_EQ(Columns(*measure).size(), c.columns);
    }
}

TEST(MeasureColumns, AWholeRestJoinsNoColumn)
{
    // The rest's image overlaps a quarter's head: a whole rest is the bar
    // rest of another voice and keeps its own column, before the quarter or
    // after it; a dotted or shorter rest joins the column as before.
    struct Case {
        int32_t x, left;
        // Code 2 without dots is the whole rest. With a dot, or with code 3 or 4, the rest joins;
        // the slot makes no difference.
        int slot, code, dots;
        bool joined;
    } cases[] = {{9100, 205, 0, 2, 0, false}, {9100, 205, 1, 2, 0, false}, {1500, 95, 0, 2, 0, false},
                 {9100, 205, 0, 2, 1, true},  {9100, 205, 0, 3, 0, true},  {9100, 205, 1, 4, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " slot " << c.slot << " code " << c.code << " dots " << c.dots);
        CNoteStemFixture f;
        CMeasure* measure = f.Measure(0, 0);
        CStemChunk* first = RecognisedStem(f, measure, 2000, Own(0x8004), 100, 120);
        CStemChunk* second = RecognisedStem(f, measure, 9000, Own(0x8004), 200, 220);
        CRestChunk* rest = f.AddRest(f.AddColumn(measure, c.x), c.slot, c.code, c.dots);
        // The image is 30 wide, so 205 to 235 overlaps the second head and 95 to 125 the first.
        // Overlap is given in each case, and the kind of rest alone decides.
        rest->SetPageRect(PageBox(c.left, c.left + 30, 110, 120));
        measure->RecomputeDurations(false);
        f.Act([&](CEditTransaction* t) { measure->MergeCloseEvents(4, t); });
        // The rest at 1500 can join only the first note's column and those at 9100 the second's.
        const CVerticalEventChunk* target = (c.x < 2000 ? first : second)->GetVerticalEvent();
        EXPECT_EQ(Columns(*measure).size(), c.joined ? 2u : 3u);
        // The column count alone would not tell which column took the rest, so its owner is
        // checked as well.
        EXPECT_EQ(rest->GetVerticalEvent() == target, c.joined);
    }
}

TEST(MeasureColumns, MergingIntoAColumnTellsEqualVoicesApart)
{
    CNoteStemFixture f;
    CMeasure* measure = f.Measure(0, 0);
    CVerticalEventChunk* target = f.AddColumn(measure, 9000);
    CStemChunk* up = f.AddStem(target, 0, 4, {{Own(0x8006), 0}});
    CVerticalEventChunk* source = f.AddColumn(measure, 9100);
    CStemChunk* down = f.AddStem(source, 0, 4, {{Own(0x8000), 0}});
    down->SetHeight(-1792);
    CRestChunk* rest = f.AddRest(source, 1, 4);
    // The codes are set by hand so that the two stems clash on 2, while the rest's 3 is free in
    // the target.
    up->SetParam(CDurationChunk::kParamVoiceCode, 2);
    down->SetParam(CDurationChunk::kParamVoiceCode, 2);
    rest->SetParam(CDurationChunk::kParamVoiceCode, 3);
    measure->RecomputeDurations(false);
    int moved = 0;
    // The result counts the members moved, here the stem and the rest.
    f.Act([&](CEditTransaction* t) { moved = source->MergeInto(t, *target); });
    EXPECT_EQ(moved, 2);
    // The target's stem points up and ours down: the target's code moves on.
    EXPECT_EQ(up->GetVoiceCode(), 6);
    // The incoming stem keeps its code even though the clash came from its arrival; the stem
    // already in the target gives way.
    EXPECT_EQ(down->GetVoiceCode(), 2);
    EXPECT_EQ(rest->GetVoiceCode(), 3);
    EXPECT_EQ(target->CountVoices(false), 3);
    // MergeInto empties the source column but does not destroy it, so it can still be asked here.
    EXPECT_FALSE(source->HasMembers());
}

TEST(MeasureBeaming, CopiedBeamingBeamsTheStemsBetweenEachSourceBeamsEnds)
{
    CNoteStemFixture f(1, 2);
    auto fill = [&](int bar) {
        std::vector<CStemChunk*> stems;
        // Both bars get four eighths at the same x positions, so each source stem has a
        // counterpart with the same index.
        for (int i = 0; i < 4; ++i)
            stems.push_back(f.AddStem(f.AddColumn(f.Measure(bar, 0), 2000 + 6000 * i), 0, 5, {{Own(0x8004), 0}}));
        f.Measure(bar, 0)->RecomputeDurations(false);
        return stems;
    };
    const auto source = fill(0);
    const auto target = fill(1);
    f.Act([&](CEditTransaction* t) {
        // Only the first three stems are beamed; the fourth shows whether copying goes beyond the
        // end of the source beam.
        f.Measure(0, 0)->BeamChunks(t, {source[0], source[1], source[2]});
    });
    f.Act([&](CEditTransaction* t) { f.Measure(1, 0)->CopyBeamingFrom(t, *f.Measure(0, 0)); });
    ASSERT_NE(target[0]->GetBeam(), nullptr);
    EXPECT_EQ(target[0]->GetBeam(), target[2]->GetBeam());
    // Equal beams on stems 0 and 2 show the two ends; the count of 3 shows that the stem between
    // them was taken in too.
    EXPECT_EQ(target[0]->GetBeam()->GetStemCount(), 3);
    EXPECT_EQ(target[3]->GetBeam(), nullptr);
}

TEST(MeasureLyrics, CollectedLinesJoinSyllablesAndSkipExtenders)
{
    CNoteStemFixture f;
    CMeasure* measure = f.Measure(0, 0);
    const struct {
        const char* text;
        uint8_t separator;
        // The inputs cover a hyphen, a space inside a syllable, a lone extender, a "|" inside the
        // text and a syllable on the second line.
        int line;
    } syllables[] = {{"Ky", '-', 0}, {"ri e", ' ', 0}, {"_", '_', 0}, {"A|men", '_', 1}, {"le", ' ', 0}};
    int32_t x = 1000;
    for (const auto& s : syllables) {
        CVerticalEventChunk* column = f.AddSingleNote(measure, x, Own(0x8004))->GetStem()->GetVerticalEvent();
        column->SetLyricTextUndoable(nullptr, s.line, s.text, s.separator);
        x += 4000;
    }
    std::vector<CLyricLine> lines;
    measure->CollectLyricLines(lines);
    // Grown to one more than the longest column's records.
    ASSERT_EQ(lines.size(), 3u);
    // In the joined text "|" marks a syllable break: "Ky" ends in a hyphen and is followed by it,
    // while other syllables are followed by a space. The space inside "ri e" is dropped, and the
    // "_" adds nothing.
    EXPECT_EQ(lines[0].text, "Ky|rie le ");
    // The events belong to "Ky", "ri e" and "le"; the column of the skipped "_" is not listed.
    EXPECT_EQ(lines[0].events.size(), 3u);
    // A "|" in the stored text is taken out, so it cannot be mistaken for a syllable break, and
    // the "_" separator ends the word like a space.
    EXPECT_EQ(lines[1].text, "Amen ");
    EXPECT_TRUE(lines[2].text.empty());
}

TEST(ScoreLayoutPasses, SelectedPassesAskEveryPartAndAnswerAny)
{
    CNoteStemFixture f(1, 2);
    f.AddSingleNote(f.Measure(0, 0), 2000, Own(0x8004));
    for (int bar = 0; bar < 2; ++bar)
        f.Measure(bar, 0)->RecomputeDurations(false);
    CScore& score = *f.doc.GetScore();
    // Starting from true makes the false below an answer of the pass and not a leftover value.
    bool any = true;
    f.Act([&](CEditTransaction* t) { any = score.RespaceSelected(t); });
    EXPECT_FALSE(any);
    f.Act([&](CEditTransaction* t) { any = score.AutoBeamSelected(t); });
    EXPECT_FALSE(any);
    // The selected bar is the second one, which was given no notes. The answer true therefore
    // means that a selected measure was found, not that a note moved or a beam was made.
    f.Measure(1, 0)->SelectMeasure();
    f.Act([&](CEditTransaction* t) { any = score.RespaceSelected(t); });
    EXPECT_TRUE(any);
    f.Act([&](CEditTransaction* t) { any = score.AutoBeamSelected(t); });
    EXPECT_TRUE(any);
}
