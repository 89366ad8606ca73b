// Note and rest values read from rendered pages into the score, bar by bar:
// rests of every value, whole-bar and multi-measure rests, rests of two
// voices, beams, flags, dots and tuplets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "RunFixtures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// One text per bar of one staff of the first part (the first unless told):
// "n<code>" per stem and "r<code>" per rest in column order, a "." per dot
// and "/<count>" per tuplet of the value; "m<count>" for a multi-measure rest.
std::vector<std::string> ReadBars(const char* name, const RecognitionOptions& options = {}, int staffIndex = 0) {
    RunDocument document;
    RecognisePageFixture(document, "values", name, options);
    std::vector<std::string> bars;
    if (document.score->GetPartCount() < 1) return bars;
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    for (int s = 0; s < grid.GetSystemCount(); ++s) {
        const CSystem* system = grid.GetSystem(s);
        const CMeasure* measure = system->GetMeasure(staffIndex);
        std::string bar;
        auto add = [&bar](const std::string& word) { bar += (bar.empty() ? "" : " ") + word; };
        if (system->GetMultiRest() > 0) add("m" + std::to_string(system->GetMultiRest()));
        ForEachColumnMember(measure, [&](const CDurationChunk& member) {
            std::string word = (member.GetTag() == CRestChunk::kTag ? "r" : "n") +
                               std::to_string(member.GetDurationCode()) + std::string(size_t(member.GetDots()), '.');
            for (const CTupletChunkData* tuplet : member.GetTuplets())
                word += "/" + std::to_string(tuplet->GetActualCount());
            add(word);
        });
        bars.push_back(bar);
    }
    return bars;
}

// Duration codes: 2 whole, 3 half, 4 quarter, 5 eighth, 6 sixteenth, 7 thirty-second.
TEST(RenderedValues, RestsOfEveryValueWholeBarsAndAMultiMeasureRest) {
    const std::vector<std::string> want = {
        "n4 r4 r3", "r5 n5 r4 r6 n6 r5 n4", "r2", "r3. n4", "r4. n5 n3",  // 4/4
        "n4 r5. n6 r7 n7 r6 r5 r4", "r3 n5 r5 r4",
        "r2", "n4 r3", "r4 r4 n4",                   // 3/4, the whole-bar rest first
        "r2", "n3 r3", "r4 n4 r3",                   // 2/2
        "n4 n3 r4 n4 r3 r4", "r4 n4 n4 n4 n3 r3",    // two voices, upper voice first
        "m12", "n3. r4"};                            // twelve bars' rest, then the last bar
    EXPECT_EQ(ReadBars("rests-bars.tif"), want);
}

// Sixteenth and thirty-second rests in the stave and raised above it between
// chords on ledger lines (rests-short.ly): each rest keeps its value, so the
// notes after it keep their onsets.
TEST(RenderedValues, SixteenthAndThirtySecondRestsInAndAboveTheStave) {
    const std::vector<std::string> want = {
        "r7 n7 n7 n7 r6 n6 r7 n7 n6 r5", "r6 n6 r7 n7 n6 n4",
        // Two voices, column by column, the upper voice first.
        "n6 n4 n7 r7 n6 n7 r7 n6 n4 r6 n5",
        "r7 n4 n7 n7 n7 r6 n6 r7 n4 n7 n6 r5", "n3"};
    EXPECT_EQ(ReadBars("rests-short.tif"), want);
}

TEST(RenderedValues, ShortMultiMeasureRestsDrawnAsChurchRests) {
    // Two bars a breve rest, three a breve and a whole, four a longa, five a longa and a whole.
    const std::vector<std::string> want = {"n2", "m2", "n2", "m3", "n2", "m4", "n2", "m5", "n2"};
    EXPECT_EQ(ReadBars("mmrest-short.tif"), want);
}

TEST(RenderedValues, ChurchRestsWithRaggedEdgesOnAWornCopy) {
    // The same page damaged at 200 dpi: a column of ink within the block's
    // rows beside a breve or longa is its worn edge, not a note head. Turned
    // and damaged at 300 dpi: white specks in the blocks' columns, and edge
    // columns that end short of the block or past it.
    const std::vector<std::string> want = {"n2", "m2", "n2", "m3", "n2", "m4", "n2", "m5", "n2"};
    for (const char* name : {"mmrest-short-worn.tif", "mmrest-short-turned.tif"})
        EXPECT_EQ(ReadBars(name), want) << name;
}

TEST(RenderedValues, ThickBarRestsWithBlurredStrokesOnAWornCopy) {
    // Thick-bar rests of 6, 9, 12 and 7 bars; on the worn copy the closing
    // stroke's foot is blurred past the fourth line as far as the opening one's.
    const std::string notes = "n4 n4 n4 n4";
    const std::vector<std::string> want = {notes, "m6", notes, "m9", notes, "m12", notes, "m7", notes};
    for (const char* name : {"mmrest-bars.tif", "mmrest-bars-worn.tif"})
        EXPECT_EQ(ReadBars(name), want) << name;
}

TEST(RenderedValues, ThickBarRestsWithSpecksOnTheMiddleLineOnAWornCopy) {
    // The same rests worn at 400 dpi and turned: the middle line blurred
    // and speckled along the bars and beside their strokes.
    const std::string notes = "n4 n4 n4 n4";
    const std::vector<std::string> want = {notes, "m6", notes, "m9", notes, "m12", notes, "m7", notes};
    EXPECT_EQ(ReadBars("mmrest-bars-specks.tif"), want);
}

TEST(RenderedValues, MultiMeasureRestCountsUnderTempoTexts) {
    // The texts above the counts ("Tranquillo", "lento ed Ital.") hold letters read as digits.
    const std::vector<std::string> want = {"n2", "m12", "n2", "m5", "n2"};
    EXPECT_EQ(ReadBars("mmrest-text.tif"), want);
}

TEST(RenderedValues, ChurchRestsOfOneOfTwoVoices) {
    // Four systems of the same line: five bars moved up, three moved down.
    std::vector<std::string> want;
    for (int line = 0; line < 4; ++line)
        for (const char* bar : {"n3", "m5", "n3", "m3", "n3"}) want.push_back(bar);
    EXPECT_EQ(ReadBars("mmrest-voices.tif"), want);
}

TEST(RenderedValues, BeamsFlagsDotsAndTuplets) {
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> want = {
        "n6 n6 n6 n6 n6 n6 n6 n6 n7 n7 n7 n7 n7 n7 n7 n7 n4",  // sixteenths and thirty-seconds in beams
        "n5 n6 n6 n6 n6 n5 n5. n6 n6 n5.",                      // mixed and dotted beams
        "n5 n6 n6 n7 n7 n7 n7 n5 r3",                            // eighth, sixteenths, thirty-seconds in one beam
        "n4. n5 n4. n5", "n3. n4", "n5. n6 n3.",                 // dots in spaces and on lines
        "n5 r5 n6 r5. n7 r6. r5 r4", "n5 r5 n6 r5. n7 r6. r5 r4",  // flags up, then down
        "n5/3 n5/3 n5/3 n5/3 n5/3 n5/3 n4/3 n4/3 n4/3",
        "n6/5 n6/5 n6/5 n6/5 n6/5 n6/6 n6/6 n6/6 n6/6 n6/6 n6/6 n5/3 r5/3 n5/3 n4"};
    EXPECT_EQ(ReadBars("durations.tif", options), want);
}

TEST(RenderedValues, StaccatosOverCloseHeadsAreNoDotsOfTheHeadsBefore) {
    // Each staccato stands right of the head before it, at about its height.
    const std::vector<std::string> want = {
        "n7 n7 n7 n7 n7 n7 n7 n7 n6 n6 n6 n6", "n7 n7 n7 n7 n6 n6 n6 n6 n5", "n5. n6 r4", "n4. n5",
        "n7 n7 n7 n7 n7 n7 n7 n7 n6 n6 n6 n6", "n5. n6 n4", "n4. n5"};
    EXPECT_EQ(ReadBars("dots-marks.tif"), want);
}

// The dotted members of one bar as ReadBars gives them.
std::string DottedMembers(const std::string& bar) {
    std::string dotted;
    for (size_t at = 0; at < bar.size();) {
        const size_t end = std::min(bar.find(' ', at), bar.size());
        const std::string word = bar.substr(at, end - at);
        if (word.find('.') != std::string::npos) dotted += (dotted.empty() ? "" : " ") + word;
        at = end + 1;
    }
    return dotted;
}

// Double dots set close, each page a cut of one system of a generated score
// (tools/train/broad/broadscore.py), the dotted members of a bar of a staff.
// On a worn copy engraved by MuseScore 3 (seed 900001) a pair set closer than
// a dot's width meets over half its height and reads as one blob with a
// shallow waist; in the pen-drawn font (seed 900003) the slanted dots of a
// pair meet along their whole height but for a notch at the top, at times of
// one pixel only (seed 900039, a pair free in a space). On a worn copy at
// 200 dpi (seed 900015) a joined pair beside a rest hangs by specks on a stave
// line broken into short runs. On a scan
// engraved by LilyPond (seed 900007) the dots stand apart, but pinholes of
// the scan open in them; on one at 150 dpi (seed 900047) the second dot is
// too ragged for the plain search and is found as the first's twin. A
// double-dotted chord of the upper voice (seed 900031, clean) has the lower
// voice's dotted head set against its right side: the column's dots stand
// past that head.
TEST(RenderedValues, DoubleDotsSetCloseAreBothRead) {
    struct Case {
        const char* page;
        int staff;
        size_t bar;
        const char* dotted;
    };
    const Case cases[] = {
        {"double-dots-worn.tif", 0, 0, "n5. r5.. n5."},
        {"double-dots-worn.tif", 0, 3, "n5.."},
        {"double-dots-worn.tif", 1, 1, "n5.. n5."},
        {"double-dots-worn.tif", 1, 3, "n4.."},
        {"double-dots-worn.tif", 2, 3, "n5.."},
        {"double-dots-pen.tif", 0, 0, "n5.."},
        {"double-dots-pen.tif", 0, 1, "n4.."},
        {"double-dots-pen.tif", 0, 2, "r4.."},
        {"double-dots-pen-notch.tif", 0, 4, "n4.."},
        {"double-dots-worn-rest.tif", 0, 0, "r4.."},
        {"double-dots-scanned.tif", 0, 0, "n5.. n3.."},
        {"double-dots-scanned.tif", 0, 2, "n4.. n5."},
        {"double-dots-scanned-ragged.tif", 0, 1, "n5.."},
        {"double-dots-chord-voices.tif", 0, 6, "n5.. n4."},
    };
    RecognitionOptions options;
    options.tripletsOnly = false;
    std::map<std::pair<std::string, int>, std::vector<std::string>> read;
    for (const Case& c : cases) {
        auto [at, fresh] = read.try_emplace({c.page, c.staff});
        if (fresh) at->second = ReadBars(c.page, options, c.staff);
        const std::vector<std::string>& bars = at->second;
        ASSERT_GT(bars.size(), c.bar) << c.page << " staff " << c.staff;
        EXPECT_EQ(DottedMembers(bars[c.bar]), c.dotted) << c.page << " staff " << c.staff << " bar " << c.bar + 1;
    }
}

// The pen-drawn font joins a rest's double dots into one bar as long as a
// half rest, level with the middle line (seed 900039, clean): each is the
// rest's pair of dots, no half rest after it, and the bar keeps its length.
TEST(RenderedValues, JoinedDoubleDotsBesideARestAreNoHalfRest) {
    struct Case {
        size_t bar;
        const char* dotted;
    };
    const Case cases[] = {{1, "r5.. r5.. r4.."}, {2, "r5.."}};
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> bars = ReadBars("double-dots-pen-notch.tif", options);
    for (const Case& c : cases) {
        ASSERT_GT(bars.size(), c.bar);
        EXPECT_EQ(DottedMembers(bars[c.bar]), c.dotted) << "bar " << c.bar + 1;
        EXPECT_EQ((" " + bars[c.bar] + " ").find(" r3 "), std::string::npos) << "bar " << c.bar + 1 << ": " << bars[c.bar];
    }
}

TEST(RenderedValues, RestBlobsAndRepeatDotsAreNoDotsOfTheHeadsBeside) {
    const std::vector<std::string> want = {
        "n5. n6 r5 n5", "n6 n6 n6 n6 r6 n5.", "n6 n6 r5 n5 n5", "n5 n5 n5 n5", "n5. n6 n5 n5",
        "n5 n5 n5 n5", "n4 n5 n5", "n5. n6 r4", "n6 n6 r5 n4"};
    EXPECT_EQ(ReadBars("dots-signs.tif"), want);
}

TEST(RenderedValues, StackedBeamsSpreadWideAreNotRests) {
    // Thirty-second pairs with rests between them, stacked and partial beams
    // above and below the stave: the beams' lower lines are no block rests.
    const std::vector<std::string> want = {
        "n7 n7 r7 n7 n5 n5 n6 r6", "n7 n7 n7 n7 n5 n5 n6 n6",                   // 2/4, bass clef
        "n5. n6 n7 n7 n7 n7 n5 n4 n7 n7 n7 n7 n5", "n7 n7 n7 n7 n5 n4 r5. n6 n5 n6 r6",  // 2/2, above the stave
        "n7 n7 n7 n7 n5 n6 n6 n5 n5. n6 n5 n7 n7 n7 n7", "n7 n7 r6 n7 n7 r6 n6 n5. n5 n6 n6 r4",
        "n7 n7 r6 n6 n5. n4 r5 r4", "n7 n7 n7 n7 n5 n5. n6 r4 r4"};
    EXPECT_EQ(ReadBars("beam-stacks.tif"), want);
}

TEST(RenderedValues, TupletsOfOneAndTwoVoices) {
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> want = {
        "n5/3 n5/3 n5/3 n5/3 n5/3 n5/3 n4 n4",                        // beamed, no brackets
        "n6/5 n6/5 n6/5 n6/5 n6/5 n4 n6/5 n6/5 n6/5 n6/5 n6/5 n4",    // quintuplets, then quarters
        "r5/3 n5/3 n5/3 n4 r5/3 n5/3 n5/3 n4",                        // starting with a rest
        "n5/3 n5/3 n5/3 n4 n4/3 n4/3 n4/3",                           // with brackets
        // Columns upper voice first: the triplets are the lower voice's alone.
        "n5 n5/3 n5/3 n5 n5/3 n5 n5/3 n5/3 n5 n5/3 n3 n3",
        "n5/3 n4 n5/3 n5/3 n4 n4 n3 n3"};                             // the upper voice's triplet
    EXPECT_EQ(ReadBars("tuplets-voices-rests.tif", options), want);
}

TEST(RenderedValues, TupletsTakeTheRestBesideTheirBeam) {
    // The first quintuplet's bracket, hooks up and its number in the gap,
    // is no pedal line.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> want = {
        "n4 r6/5 n6/5 n6/5 n6/5 n6/5 n4 n6/5 n6/5 n6/5 n6/5 r6/5",
        "r5/3 n5/3 n5/3 n4 n5/3 n5/3 r5/3 n4",
        "r6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n3",
        // Two voices: the lower voice's eighth beside the rest stays out.
        "r6/5 n5 n6/5 n6/5 r5 n6/5 n6/5 n4 n3. n3"};
    EXPECT_EQ(ReadBars("tuplets-rests-beside.tif", options), want);
}

TEST(RenderedValues, UnbracketedTupletsWithARestBesideTheirBeamAreRead) {
    // No brackets: each number stands over its group's middle, by the beam's
    // first stem (last in the closing triplet), above or below the beam.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> want = {
        "r5/3 n5/3 n5/3 n4 r5/3 n5/3 n5/3 n4", "r5/3 n5/3 n5/3 n4 r5/3 n5/3 n5/3 n4",
        "r6/5 n6/5 n6/5 n6/5 n6/5 r6/5 n6/5 n6/5 n6/5 n6/5 n3", "r6/5 n6/5 n6/5 n6/5 n6/5 n4 n5/3 n5/3 r5/3 n4"};
    EXPECT_EQ(ReadBars("tuplets-rest-first.tif", options), want);
}

TEST(RenderedValues, BracketedTupletsLedByAnUnbeamedNoteOrARestKeepTheirFirstMember) {
    // Each bracket's hook stands over its first head or rest: quarter triplets
    // under brackets below and above, eighths split by rests, a flagged
    // sixteenth before a rest; above stems up the hook meets the stem, right
    // of the head's column place.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> want = {
        "n4/3 n4/3 n4/3 n4/3 r4/3 n4/3", "n5/3 r5/3 n5/3 r5/3 n5/3 n5/3 n5/3 r5/3 n5/3 n4",
        "n6/5 r6/5 n6/5 n6/5 n6/5 n6/5 r6/5 n6/5 n6/5 n6/5 n6/6 r6/6 n6/6 n6/6 n6/6 n6/6 n4",
        "r4/3 n4/3 n4/3 n4/3 n4/3 r4/3"};
    EXPECT_EQ(ReadBars("tuplets-unbeamed-first.tif", options), want);
    // With tuplets limited to triplets the fives and the six stay plain.
    const std::vector<std::string> bars = ReadBars("tuplets-unbeamed-first.tif");
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[2], "n6 r6 n6 n6 n6 n6 r6 n6 n6 n6 n6 r6 n6 n6 n6 n6 n4");
}

TEST(RenderedValues, WornFivesAndSixesTheDigitNetTakesForThreesAreNoTriplets) {
    // Systems of 200 dpi degraded and scanned pages: italic 5s over the upper
    // stave's fourth bar that lost the thin stroke from their bar down to their
    // bowl, and a worn 6 under the lower stave's first bar; a digit net may read
    // the 5s as 3s, and find no digit in the 6 with a 6 its next answer.
    struct Case {
        const char* fixture;
        int staff;
        size_t bar;
        const char* holds;
    };
    const Case cases[] = {
        {"quintuplets-worn-thin.tif", 0, 3, "n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5"},
        {"sextuplet-worn-scanned.tif", 1, 0, "n6/6 n6/6 n6/6 n6/6 n6/6 n6/6"},
    };
    RecognitionOptions any;
    any.tripletsOnly = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::vector<std::string> bars = ReadBars(c.fixture, any, c.staff);
        ASSERT_GT(bars.size(), c.bar);
        EXPECT_NE(bars[c.bar].find(c.holds), std::string::npos) << bars[c.bar];
        // With tuplets limited to triplets the groups stay plain.
        bars = ReadBars(c.fixture, RecognitionOptions{}, c.staff);
        ASSERT_GT(bars.size(), c.bar);
        EXPECT_EQ(bars[c.bar].find('/'), std::string::npos) << bars[c.bar];
    }
}

TEST(RenderedValues, PrintedFivesAndSixesAreReadWhereverTheirNumberStands) {
    // Cut from engraved pages: brackets slanting with their notes, one above a
    // six led by a rest, one below a six led by a flagged note and a rest, its
    // italic 6 a shape the digit net takes for a 5; a 6 over a beam whose text
    // box took in the beam and stems, the reader's box a pixel inside its curves.
    RecognitionOptions options;
    options.tripletsOnly = false;
    struct Case {
        const char* fixture;
        int staff;
        const char* holds; // the bar, or the part of it about the tuplet
    };
    const Case cases[] = {
        {"tuplet-bracket-slanted-rest.tif", 1,
         "r6/6 n3 n6/6 n6/6 n6/6 n6/6 n6/6 r4 n6 n5 n6 n6 n5 n6 r6/6 n4 n6/6 n6/6 n6/6 n6/6 n6/6"},
        {"tuplet-bracket-slanted-six.tif", 0, "n5/3 n5/3 n5/3 n4 n6/6 r6/6 n6/6 n6/6 n6/6 n6/6"},
        {"tuplet-number-over-beam-tight.tif", 1, "n5 n6/6 n6/6 n6/6 n6/6 n6/6 n6/6 n4"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> bars = ReadBars(c.fixture, options, c.staff);
        ASSERT_FALSE(bars.empty()) << c.fixture;
        EXPECT_NE(bars[0].find(c.holds), std::string::npos) << c.fixture << ": " << bars[0];
    }
}

TEST(RenderedValues, QuarterTripletBracketsSlantedOrBetweenStavesTimeTheirOwnNotes) {
    // Cut from engraved piano pages, columns upper voice first. A bracket
    // slanting over the lower stave's triplets of rests and chords, its rows
    // too short for a level line; a bracket between the staves, nearer the
    // upper, hooked down over the lower stave's triplet of eighths with a rest,
    // while the upper stave's own bracket spans its rests further up. From
    // worn copies: on a scan, brackets slanting up from a rest whose far hook
    // wore to a speck; on a degraded copy, level brackets over and under
    // triplets led by a rest, their lines broken into dashes. In a handwritten
    // font: slanted brackets whose narrow number stands further from their
    // lines than its own width.
    struct Case {
        const char* fixture;
        int staff;
        size_t bar;
        const char* holds;
    };
    const Case cases[] = {
        {"tuplet-brackets-slanted-over-rests.tif", 1, 1, "r4/3 n5 r5 r4/3 r4.. n4/3 r4/3 n4/3 n6 n4 n4/3"},
        {"tuplet-bracket-between-staves.tif", 0, 0, "r6 r4/3 r4/3 n5 n4/3 n5"},
        {"tuplet-bracket-between-staves.tif", 1, 0, "n5/3 n4.. r5/3 n5/3 n5. r6"},
        {"tuplet-bracket-worn-hook-scanned.tif", 0, 1, "r4/3 n3 n4/3 n4/3"},
        {"tuplet-bracket-worn-hook-scanned.tif", 1, 1, "r4/3 n5 n5 n4/3 r4 n4/3"},
        {"tuplet-brackets-worn-broken-lines.tif", 1, 0, "r4/3 n4/3"},
        {"tuplet-brackets-worn-broken-lines.tif", 3, 0, "r4/3 n4/3 n5/3 n5/3 n5/3"},
        {"tuplet-brackets-narrow-numbers.tif", 0, 1, "r4/3 n3 n4/3 n4/3"},
        {"tuplet-brackets-narrow-numbers.tif", 1, 0, "r4/3 n4 n4/3 n5 n4/3"},
        {"tuplet-brackets-narrow-numbers.tif", 1, 1, "r4/3 n5 n5 n4/3 r4 n4/3"},
    };
    RecognitionOptions any;
    any.tripletsOnly = false;
    for (const RecognitionOptions& options : {RecognitionOptions{}, any}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.fixture);
            const std::vector<std::string> bars = ReadBars(c.fixture, options, c.staff);
            ASSERT_GT(bars.size(), c.bar);
            EXPECT_NE(bars[c.bar].find(c.holds), std::string::npos) << bars[c.bar];
        }
    }
}

TEST(RenderedValues, ASlantedBracketUnderItsNotesStaysMarkedBelowThem) {
    // The piano's first bar (key-courtesy-time.tif): a quarter triplet whose
    // bracket under the upper stave slants over more rows than half a stave.
    RunDocument document;
    RecognisePageFixture(document, "values", "key-courtesy-time.tif");
    ASSERT_GE(document.score->GetPartCount(), 1);
    const CSystem* system = document.score->GetPart(0)->GetSystemManager().GetSystem(0);
    ASSERT_NE(system, nullptr);
    int tuplets = 0;
    ForEachColumnMember(system->GetMeasure(1), [&](const CDurationChunk& member) {
        for (const CTupletChunkData* tuplet : member.GetTuplets()) {
            ++tuplets;
            EXPECT_TRUE(tuplet->BracketIsBelow());
        }
    });
    EXPECT_GT(tuplets, 0);
}

TEST(RenderedValues, ARestCentredUnderWithItsTripletIsTakenInThoughItStandsOutALittle) {
    // Engraved by mscore3 from triplets-rest-first-wide.musicxml: each number
    // of a triplet that starts with a rest sits left of its beam's middle, a
    // little nearer the beam than the rest's middle.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> want = {"r5/3 n5/3 n5/3 n5/3 n5/3 n5/3 n4 n4", "n4 r5/3 n5/3 n5/3 n3"};
    EXPECT_EQ(ReadBars("triplets-rest-first-wide.tif", options), want);
}

TEST(RenderedValues, ATripletTakesItsFirstNoteFromTheColumnOfTheOtherVoice) {
    RecognitionOptions options;
    options.tripletsOnly = false;
    // Columns upper voice first; the upper voice's first triplet note shares
    // its column with the lower voice's higher eighth.
    const std::vector<std::string> want = {
        "n5/3 n5 n5/3 n5 n5/3 n5. n3 n6 n5/3 n5/3 n5/3 n4 n5 r5",
        "n5/3 n5 n5/3 n5 n5/3 r4 n3. r5 n6 r6 n5 n5"};
    EXPECT_EQ(ReadBars("tuplets-crossing-voices.tif", options), want);
}

TEST(RenderedValues, ATieIntoTheSystemBarlineHidesNoTuplets) {
    // The tie's flat end meets the barline joining the staves: no pedal line
    // may grow from it over the system and swallow the numbers below the beams.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> bars = ReadBars("tuplets-tie-break.tif", options);
    ASSERT_GE(bars.size(), 2u);
    EXPECT_EQ(bars[0], "n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5 n6/5");
    EXPECT_EQ(bars[1], "n5/3 n5/3 n5/3 n4");
}

TEST(RenderedValues, TupletNumbersBetweenCloseStavesStayTuplets) {
    // The number under the upper stave's beam lies nearest the heads of the
    // lower stave's beam, which has its own number: neither is a fingering.
    const std::vector<std::string> upper = {"r5/3 n5/3 n5/3 n5/3 n5/3 n5/3 n5. n6 n4",
                                            "n5/3 n5/3 n5/3 n5/3 n5/3 n5/3 n3"};
    const std::vector<std::string> lower = {"n5/3 n5/3 n5/3 n5/3 n5/3 n5/3 n5 n5 n4",
                                            "n5/3 n5/3 n5/3 n5/3 n5/3 n5/3 n3"};
    EXPECT_EQ(ReadBars("tuplet-numbers.tif", {}, 0), upper);
    EXPECT_EQ(ReadBars("tuplet-numbers.tif", {}, 1), lower);
}

TEST(RenderedValues, ANumberBetweenTheStavesIsTheTupletOfTheNearerBeam) {
    // Each number over a lower stave's beam lies within reach of an upper
    // stave's beam with its stems down: only the lower beam is a triplet.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> upper = {"n5. n6 n5 n5", "n5. n6 n5. n6"};
    const std::vector<std::string> lower = {"n5/3 n5/3 n5/3 n4", "n5/3 n5/3 n5/3 n5/3 n5/3 n5/3"};
    EXPECT_EQ(ReadBars("tuplet-number-neighbour.tif", options, 0), upper);
    EXPECT_EQ(ReadBars("tuplet-number-neighbour.tif", options, 1), lower);
}

TEST(RenderedValues, TripletsWithARestBesideCloselySpacedBeamsAreRead) {
    // Engraved by mscore3 from triplets-rest-close.musicxml, four triplets a
    // bar, each with its rest first or last; three lines: stems down round the
    // middle line, stems down above it, stems up. Each number stands over the
    // heads of the rest's side, half a head off the stems, and the next
    // group's number beside a beam is no fingering of its heads.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::string restFirst = "r5/3 n5/3 n5/3 r5/3 n5/3 n5/3 r5/3 n5/3 n5/3 r5/3 n5/3 n5/3";
    const std::string restLast = "n5/3 n5/3 r5/3 n5/3 n5/3 r5/3 n5/3 n5/3 r5/3 n5/3 n5/3 r5/3";
    std::vector<std::string> want;
    for (int pair = 0; pair < 6; ++pair) {
        want.push_back(restFirst);
        want.push_back(restLast);
    }
    EXPECT_EQ(ReadBars("triplets-rest-close.tif", options), want);
}

TEST(RenderedValues, AGraceNoteUnderASlurIsNoTupletNumber) {
    // Engraved by mscore3 from grace-under-slur.musicxml: slurred eighths with
    // a slashed grace note between them, whose flag and slash cross the slur.
    // A tuplet's number stands free of its arc; this one gives no tuplet.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> bars = ReadBars("grace-under-slur.tif", options);
    ASSERT_EQ(bars.size(), 6u);
    for (const std::string& bar : bars) EXPECT_EQ(bar.find('/'), std::string::npos) << bar;
    EXPECT_EQ(bars[0], "n4 n4 n4 n5 n5");
    EXPECT_EQ(bars[1], "n4 n5 n5 n4 n4");
    EXPECT_EQ(bars[3], "n4 n4 n4 n5 n5");
    EXPECT_EQ(bars[4], "n4 n5 n5 n4 n4");
}

TEST(RenderedValues, AnEndingsNumberBesideABeamLeavesItsTripletATriplet) {
    // Engraved by mscore3 from triplet-in-ending.musicxml: the numbers "1." and
    // "2." of the endings lie nearest the last head of a triplet's beam, as the
    // triplet's "3" does; an ending's number is no fingering of those heads.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> want = {"n4 n4", "n4 n5/3 n5/3 n5/3", "n4 n5/3 n5/3 n5/3", "r4 n4"};
    EXPECT_EQ(ReadBars("triplet-in-ending.tif", options), want);
}

TEST(RenderedValues, WornTupletNumbersTheTextReaderTakesForLettersStayTuplets) {
    // The same system scanned at 200 dpi (tools/scanpages, seed 37): the text
    // reader takes a worn "3" of the upper stave for a "J", which must not
    // hide the number the digit net reads there.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> upper = {"r5/3 n5/3 n5/3 n5/3 n5/3 n5/3 n5. n6 n4",
                                            "n5/3 n5/3 n5/3 n5/3 n5/3 n5/3 n3"};
    EXPECT_EQ(ReadBars("tuplet-numbers-worn.tif", options, 0), upper);
}

TEST(RenderedValues, WordsAndHeadsOverABeamAreNoTupletNumbers) {
    // Tempo words printed close over the heads of beams with their stems
    // down: no letter of them is a tuplet number.
    RecognitionOptions options;
    options.tripletsOnly = false;
    EXPECT_EQ(ReadBars("tuplet-words.tif", options), std::vector<std::string>(8, "n5 n5 n5"));
}

TEST(RenderedValues, BracketedQuintupletNumbersReadAsFive) {
    // Bracketed quintuplets engraved with a serif "5" (by mscore3 from
    // quintuplets-bracketed.musicxml), over and under beams up and down; then
    // the same cut scanned at 200 dpi (tools/scanpages, seed 1), where the text
    // reader reads a thin bracket with its worn number as one word of no digit
    // ("-@*", "$,_"), which must not hide the number.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::string five = "n6/5 n6/5 n6/5 n6/5 n6/5";
    const std::vector<std::string> want = {five + " " + five + " n4 n4", five + " n4 " + five + " n4",
                                           five + " " + five + " n3"};
    for (const char* page : {"quintuplets-bracketed.tif", "quintuplets-bracketed-worn.tif"}) {
        SCOPED_TRACE(page);
        // Only the tuplets are at stake here: the bars are compared from the last.
        const std::vector<std::string> bars = ReadBars(page, options);
        ASSERT_GE(bars.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(bars.end() - std::ptrdiff_t(want.size()), bars.end()), want);
    }
}

TEST(RenderedValues, ATupletNumberThroughTheBottomStaveLineIsRead) {
    // A cut of an engraved piano system: the second quintuplet of the upper
    // stave's second bar hangs its beam low, and its "5" sits across the
    // stave's bottom line, where the text reader takes the line for strokes.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::string five = "n6/5 n6/5 n6/5 n6/5 n6/5";
    const std::vector<std::string> want = {five + " n5 n5 n5 n5 " + five, five + " n5 r5 " + five + " n5/3 n5/3 n5/3"};
    EXPECT_EQ(ReadBars("quintuplet-on-line.tif", options), want);
}

TEST(RenderedValues, AWornNumberTheTextReaderTakesForAnOStaysATuplet) {
    // The same cut scanned at 200 dpi (tools/scanpages, seed 52): the first
    // bar's second "5" comes out worn, and the text reader reads it as "O".
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::string five = "n6/5 n6/5 n6/5 n6/5 n6/5";
    const std::vector<std::string> bars = ReadBars("quintuplet-on-line-worn.tif", options);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars[0], five + " n5 n5 n5 n5 " + five);
}

TEST(RenderedValues, ANumberWithARaggedStaveLineBesideItStaysATuplet) {
    // The same cut scanned at 300 dpi (tools/scanpages, seed 1): the second
    // bar's second "5" crosses the bottom line, whose ragged edge runs on
    // beside the digit into the box cut round it. Only the tuplets matter here.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> bars = ReadBars("quintuplet-on-line-ragged.tif", options);
    ASSERT_GE(bars.size(), 2u);
    std::string counts;
    for (size_t at = bars[1].find('/'); at != std::string::npos; at = bars[1].find('/', at + 1))
        counts += bars[1][at + 1];
    EXPECT_EQ(counts, "55555333");
}

TEST(RenderedValues, AFiveOrSixLeftOutIsNoWornTripletAndLimitedOffIsRead) {
    // Engraved from tuplets-left-out.ly: a five and a six over beams of three
    // sixteenths, then a triplet printed with its number and one without.
    // Limited to triplets, the five and six stay plain and their bars run
    // over (no beam of three becomes a triplet for them); the unnumbered
    // triplet is still made. With the limit off every number is read.
    const std::string triplets = "n5/3 n5/3 n5/3 n4 n5/3 n5/3 n5/3 n4";
    struct Case {
        bool tripletsOnly;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {true,
         {"n6 n6 n6 n6 n6 n4 n4 n4", "r6 r6 n6 n6 n6 n4 n4 n4", "n6 n6 n6 n6 n6 n6 n4 n4 n4", triplets}},
        {false,
         {"n6/5 n6/5 n6/5 n6/5 n6/5 n4 n4 n4", "r6/5 r6/5 n6/5 n6/5 n6/5 n4 n4 n4",
          "n6/6 n6/6 n6/6 n6/6 n6/6 n6/6 n4 n4 n4", triplets}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tripletsOnly);
        RecognitionOptions options;
        options.tripletsOnly = c.tripletsOnly;
        EXPECT_EQ(ReadBars("tuplets-left-out.tif", options), c.want);
    }
}

TEST(RenderedValues, ATempoMarksDigitsOverABeamAreNoTupletNumber) {
    // A cut of a page engraved by mscore3: "Allegro = 96" stands over the beam
    // of a double-dotted eighth and a thirty-second, then a triplet and a six.
    // The "96" is one number; its "9" is no tuplet of that beam.
    RecognitionOptions options;
    options.tripletsOnly = false;
    const std::vector<std::string> bars = ReadBars("tempo-digits-over-beam.tif", options);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars[0].rfind("n5.. n3 n7 n5/3 r5/3 n5/3 n6/6 ", 0), 0u) << bars[0];
}

TEST(RenderedValues, HalfNoteStemsAcrossTheStaveAreNoBarlines) {
    // Half notes on the top and the bottom line, stems running through the
    // stave to the far line on a single stave: five bars of two halves.
    const std::vector<std::string> want(5, "n3 n3");
    EXPECT_EQ(ReadBars("halfstems.tif"), want);
}

TEST(RenderedValues, TheBracketAfterAHandDrawnTimeSymbolLeavesNoRestOnTheTopLine) {
    // The bracket closing a small c (cut time: a stroke through it) reaches a
    // little over the top line; that end is no half rest before the first
    // bar's first member, on any stave of the system.
    struct Case {
        const char* page;
        int staff;
        const char* first;  // the first bar's first member
    };
    const Case cases[] = {
        {"jazz-common-time.tif", 0, "n4"}, {"jazz-common-time.tif", 1, "r4"}, {"jazz-common-time.tif", 2, "n5"},
        {"jazz-cut-time.tif", 0, "n6"},    {"jazz-cut-time.tif", 1, "n6"},    {"jazz-cut-time.tif", 2, "n5"},
        {"jazz-cut-time.tif", 3, "n6"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> bars = ReadBars(c.page, {}, c.staff);
        ASSERT_FALSE(bars.empty()) << c.page << " staff " << c.staff;
        EXPECT_EQ(bars[0].substr(0, bars[0].find_first_of(" ./")), c.first)
            << c.page << " staff " << c.staff << ": " << bars[0];
    }
}

TEST(RenderedValues, HandDrawnDoubleDotsRunTogetherAreNoHalfRests) {
    // In the handwritten-style font the two dots after a rest run together
    // into a short bar floating in the space, clear of both lines: a half rest
    // sits on its line. No bar of this line holds a half rest.
    const std::vector<std::string> bars = ReadBars("jazz-double-dot-rests.tif");
    ASSERT_GE(bars.size(), 3u);
    EXPECT_EQ(bars[1], "r4.. n6 n4.. r6");
    for (const std::string& bar : bars) EXPECT_EQ((" " + bar + " ").find(" r3 "), std::string::npos) << bar;
}

}  // namespace
