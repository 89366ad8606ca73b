// Splitting spans into note values and rests, and the grid lengths.

#include <gtest/gtest.h>

#include <sstream>

#include "midi/convert/Midi2ScoreOptions.h"
#include "midi/convert/NoteValueSplit.h"

namespace {

// Checks how tick spans are cut into single note values, which code and dots such a value gets,
// and how many ticks a grid index stands for at a given division. The dialog model tests at the
// end work on the same grid indexes. Text flattens a piece list to "start+length " per piece, so
// one table row can compare a whole split as a string, empty when there are no pieces. Each test
// builds its own data, so their order is free.
std::string Text(const std::vector<NoteSpanPiece>& pieces)
{
    std::ostringstream out;
    for (const NoteSpanPiece& p : pieces)
        out << p.start << "+" << p.length << " ";
    return out.str();
}

} // namespace

TEST(NoteValueTest, SingleLengthsAreRunsOfOnes)
{
    // The set bits must be adjacent: 448 is 256+128+64, a value with two dots. Zero passes as
    // well.
    for (int32_t yes : {0, 1, 2, 3, 4, 6, 7, 8, 12, 14, 15, 384, 448, 768, 1536})
        EXPECT_TRUE(IsSingleNoteValueLength(yes)) << yes;
    // 320 is 256+64 with the 128 between them missing. -1 is all ones in two's complement and
    // still has to be refused.
    for (int32_t no : {5, 9, 10, 11, 13, 320, 42, -1})
        EXPECT_FALSE(IsSingleNoteValueLength(no)) << no;
}

TEST(NoteValueTest, RestSpans)
{
    // 64+960 is first filled up to the step at 512, which leaves one whole step. 128+320 ends
    // before that step and is cut at 256 instead, leaving 192 (128+64).
    struct Case {
        int32_t start, length, step;
        const char* expected;
    } cases[] = {
        {0, 512, 512, "0+512 "},
        {384, 128, 512, "384+128 "},
        {128, 384, 512, "128+384 "},
        {0, 1536, 512, "0+1536 "},
        {64, 960, 512, "64+448 512+512 "},
        {128, 320, 512, "128+128 256+192 "},
        // Five whole steps: written greedily.
        {0, 2560, 512, "0+2048 2048+512 "},
        {0, 0, 512, ""},
        {0, 512, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(SplitRestSpan(c.start, c.length, c.step)), c.expected) << c.start << "+" << c.length;
}

TEST(NoteValueTest, NoteSpansTieTheirPieces)
{
    struct Case {
        int32_t start, length, step;
        const char* expected;
    } cases[] = {
        {0, 768, 512, "0+512 512+256 "},
        {0, 768, 128, "0+768 "},
        {0, 42, 128, "0+32 32+8 40+2 "},
        // A five-beat note on a beat: the largest value first.
        {0, 640, 128, "0+512 512+128 "},
        {64, 128, 128, "64+64 128+64 "},
        {0, 0, 128, ""},
    };
    EXPECT_EQ(Text(PlaceNoteSpan(64, 384, 128)), "64+384 ");
    for (const Case& c : cases) {
        const auto pieces = SplitNoteSpan(c.start, c.length, c.step);
        EXPECT_EQ(Text(pieces), c.expected) << c.start << "+" << c.length;
        // Holds for each row whatever its text says: the pieces add up to the span, and the empty
        // row leaves the sum at 0.
        int32_t covered = 0;
        for (const auto& p : pieces) {
            EXPECT_TRUE(IsSingleNoteValueLength(p.length));
            covered += p.length;
        }
        EXPECT_EQ(covered, c.length);
    }
}

TEST(NoteValueTest, CodesOfSingleLengths)
{
    // An undotted length is 1024 halved code-1 times, so 128 is code 4 and 4 is code 9. Each dot
    // adds the next lower bit: 448 is 256+128+64, code 3 with two dots.
    struct Case {
        int32_t length;
        int code, dots;
    } cases[] = {{1024, 1, 0}, {512, 2, 0}, {768, 2, 1}, {384, 3, 1}, {448, 3, 2}, {128, 4, 0}, {4, 9, 0}, {6, 9, 1}};
    for (const Case& c : cases) {
        int code = 0, dots = 0;
        NoteValueCode(c.length, code, dots);
        EXPECT_EQ(code, c.code) << c.length;
        EXPECT_EQ(dots, c.dots) << c.length;
    }
}

TEST(NoteValueTest, GridLengths)
{
    EXPECT_EQ(GridIndexTicks(480, 6), 120);
    EXPECT_EQ(GridIndexTicks(480, 5), 160);
    EXPECT_EQ(GridIndexTicks(480, 0), 15);
    // A whole note is 480 ticks here. Entry 0 is 480/128 = 3.75, cut down to 3.
    const int32_t expected[kGridEntryCount] = {3, 480, 240, 120, 60, 40, 30, 20, 15, 10};
    for (int i = 0; i < kGridEntryCount; ++i)
        EXPECT_EQ(GridIndexTicks(120, i), expected[i]) << GridEntryText(i);
    // An index on either side of the table gives the length of entry 0.
    EXPECT_EQ(GridIndexTicks(120, -1), 3);
    EXPECT_EQ(GridIndexTicks(120, 10), 3);
    // "1/16" at divisions 3, 4 and 5: below one tick it counts as one.
    EXPECT_EQ(GridIndexTicks(3, 6), 1);
    EXPECT_EQ(GridIndexTicks(4, 6), 1);
    EXPECT_EQ(GridIndexTicks(1, 0), 1);
    EXPECT_EQ(GridIndexTicks(8, 6), 2);
    int32_t remainder = -1;
    // 100*2/3 is 66, and the 2 ticks left of 200 come back in the remainder.
    EXPECT_EQ(GetTupletValueTicks(100, 2, 3, 4, 0, &remainder), 66);
    EXPECT_EQ(remainder, 2);
    // Two dots: 480+240+120.
    EXPECT_EQ(GetDottedValueTicks(480, 4, 2), 840);
}

TEST(DialogModelTest, OpensByFormat)
{
    CMidi2ScoreDialogModel format0(false);
    EXPECT_TRUE(format0.GetOptions().byChannel);
    EXPECT_TRUE(format0.IsByChannelEnabled());
    CMidi2ScoreDialogModel format1(true);
    EXPECT_FALSE(format1.GetOptions().byChannel);
    EXPECT_FALSE(format1.IsByChannelEnabled());
    const CMidi2ScoreOptions& o = format1.GetOptions();
    EXPECT_EQ(o.noteOnGrid, 6);
    EXPECT_EQ(o.noteEndGrid, 6);
    EXPECT_EQ(format1.GetNoteOnGrid(120), 30);
    EXPECT_EQ(format1.GetDurationGrid(120), 30);
    EXPECT_EQ(o.quantizeMode, 0);
    EXPECT_EQ(o.rounding, 2);
    EXPECT_FALSE(o.interpretTuplets);
    EXPECT_EQ(o.maximumVoices, 0);
    EXPECT_EQ(o.measuresPerSystem, 3);
}

TEST(DialogModelTest, NoneAndModeRules)
{
    CMidi2ScoreDialogModel model(true);
    EXPECT_EQ(model.GetNoteEndLabelId(), 24617u);
    EXPECT_FALSE(model.AreRoundingRadiosEnabled());
    model.SetQuantizeMode(1);
    EXPECT_EQ(model.GetNoteEndLabelId(), 24618u);
    EXPECT_TRUE(model.AreRoundingRadiosEnabled());
    // Entry 0 as the note-on grid switches None on, which sets both grids to 0; leaving None
    // brings back 6 for both.
    model.NoteOnChanged(0);
    EXPECT_TRUE(model.GetOptions().none);
    EXPECT_FALSE(model.AreQuantizeControlsEnabled());
    EXPECT_EQ(model.GetOptions().noteOnGrid, 0);
    EXPECT_EQ(model.GetOptions().noteEndGrid, 0);
    model.SetNone(false);
    EXPECT_EQ(model.GetOptions().noteOnGrid, 6);
    EXPECT_EQ(model.GetOptions().noteEndGrid, 6);
    // "1/128" as the note end does not switch None on.
    model.NoteEndChanged(0);
    EXPECT_FALSE(model.GetOptions().none);
    EXPECT_EQ(model.GetOptions().noteOnGrid, 6);
}

TEST(DialogModelTest, GridListsStayConsistent)
{
    // Rows start from 6/6. The other list moves only when the end length would not be a multiple
    // of the note-on length: at division 120, end 5 (40 ticks) does not fit 30, so note-on goes to
    // 7 (20 ticks).
    struct Case {
        bool noteOn;
        int index;
        int on, end;
        bool triplets;
    } cases[] = {
        {true, 8, 8, 6, false},
        {true, 9, 9, 7, true},
        {false, 5, 7, 5, true},
        {false, 8, 8, 8, false},
    };
    for (const Case& c : cases) {
        CMidi2ScoreDialogModel model(true);
        if (c.noteOn)
            model.NoteOnChanged(c.index);
        else
            model.NoteEndChanged(c.index);
        EXPECT_EQ(model.GetOptions().noteOnGrid, c.on) << c.index;
        EXPECT_EQ(model.GetOptions().noteEndGrid, c.end) << c.index;
        EXPECT_EQ(model.GetOptions().interpretTuplets, c.triplets) << c.index;
    }
}
