// Tuplets whose number wore away, made where a one-voice bar runs over by
// exactly what beamed groups give back as tuplets of a kind the part reads, or
// as five or seven in the time of four;
// misread numbers that cannot count their beam; dotted pairs read with a beam
// lost or added; dots read from specks or worn away; rests read as rests of
// like height; rests read on ink crowded against a note.

#include <string>
#include <vector>

#include "RunFixtures.h"
#include "recognition/StaveRecords.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kLeft = 100;
constexpr int kBarWidth = 300;

// One bar: its notes' duration codes (3 half, 4 quarter, 5 eighth, 6 sixteenth),
// '.' after a code dots the note, '_' a column's width of space before the next,
// '|' between groups, a group of two or more under one beam; 't' before a group
// reads its number, the count of its notes; 'n' and a digit reads that number; 'r' and a code is a rest, 'q' and
// a code a rest read on a thin mark (a grace note's stem and flag) just right of its column;
// ',' draws the next note at two thirds of the space; '^' draws the next note's head two steps higher with its
// stem's tip where it was (level with its neighbour's, as a beam holds it), '\'' the whole next note two steps
// higher, '~' its head three steps and its tip two and a half higher; '[' and ']' record beam-thick ink
// leaving the next note's tip to its right and to its left, '*' to both sides.
struct BarCase {
    std::string notes;
    std::string expected;  // per note: 't' in a triplet, '.' not
    const char* why;
};

// After '/', a lower voice: its notes, stems down, at the first columns of the
// bar; '-' passes a column; 'r' and a code is a rest low on the stave; '>' before a note draws its head a head's width
// right of the upper note's.
void BuildBar(CPageScoreBuilder& b, int bar, const std::string& written) {
    const size_t slash = written.find('/');
    const std::string notes = written.substr(0, slash);
    int x = kLeft + bar * kBarWidth + 40;
    if (slash != std::string::npos)
        for (size_t k = slash + 1, column = 0; k < written.size(); ++k) {
            const bool apart = written[k] == '>';
            if (apart && ++k >= written.size()) break;
            const int at = x + int(column++) * 30, head = apart ? at + 12 : at;
            if (written[k] == '-') continue;
            if (written[k] == 'r' && k + 1 < written.size()) {
                b.AddRest(0, at, written[++k] - '0', 0, at - 8, 160, at + 8, 180);
                continue;
            }
            CStemChunk* stem = b.AddStem(0, at, 1, written[k] - '0', 0, at, 130, at + 2, 200);
            b.AddNote(-6, 0, 0, head - 10, 130, head, 140);
            b.FinishStem(0, stem, false, at, 130, at + 2, 200);
        }
    int number = 0;  // -1 the group's count
    int raise = 0, lift = 0;  // the next head's and tip's rise, pixels
    int tipInk = 0;           // the next stem's inked sides
    std::vector<CStemChunk*> group;
    int groupLeft = x;
    auto close = [&]() {
        if (group.size() >= 2) b.AddBeam(0, 60, 60, group);
        if (number != 0 && !group.empty()) {
            b.AddTuplet(0, groupLeft - 4, 40, x - 26, 55, number < 0 ? int(group.size()) : number);
            number = 0;
        }
        group.clear();
        groupLeft = x;
    };
    for (size_t i = 0; i < notes.size(); ++i) {
        const char c = notes[i];
        if (c == 't' || c == 'n') {
            number = c == 't' ? -1 : notes[++i] - '0';
            continue;
        }
        if (c == '|') {
            close();
            continue;
        }
        if (c == '_') {
            x += 30;
            continue;
        }
        if (c == ',') {
            x -= 10;
            continue;
        }
        if (c == '^' || c == '\'' || c == '~') {
            raise = c == '~' ? 30 : 20;
            lift = c == '^' ? 0 : c == '~' ? 25 : 20;
            continue;
        }
        if (c == '[' || c == ']' || c == '*') {
            tipInk = c == '[' ? CStemChunk::kTipInkRight
                     : c == ']' ? CStemChunk::kTipInkLeft
                                : CStemChunk::kTipInkLeft | CStemChunk::kTipInkRight;
            continue;
        }
        if (c == 'r' || c == 'q') {
            const int code = notes[++i] - '0';
            if (c == 'r') b.AddRest(0, x, code, 0, x - 8, 130, x + 8, 150);
            else b.AddRest(0, x, code, 0, x + 3, 130, x + 7, 150);
            x += 30;
            continue;
        }
        const int code = c - '0';
        const int dots = i + 1 < notes.size() && notes[i + 1] == '.' ? 1 : 0;
        i += size_t(dots);
        const int tip = 60 - lift;
        CStemChunk* stem = b.AddStem(0, x, 1, code, dots, x, tip, x + 2, 130 - raise);
        b.AddNote(4 + raise / 10, 0, 0, x - 10, 120 - raise, x, 130 - raise);
        if (raise) b.FinishStem(0, stem, true, x, tip, x + 2, 130 - raise);
        stem->SetTipInk(tipInk);
        raise = lift = tipInk = 0;
        group.push_back(stem);
        x += 30;
    }
    close();
}

// The score of one stave in 4/4: the first bar, then one bar a case.
std::unique_ptr<RunDocument> Read(const std::string& first, const std::vector<BarCase>& cases,
                                  bool tripletsOnly = false) {
    auto document = std::make_unique<RunDocument>();
    RecognitionOptions options;
    options.tripletsOnly = tripletsOnly;
    CRecognitionResults results(*document->score, nullptr, options);
    CPageScoreBuilder* b = results.CreatePageScore(true);
    b->CreatePart();
    CStaveTable table;
    table.Clear();
    const int bars = int(cases.size()) + 1;
    AppendStave(table, 100, 20, kLeft, kLeft + bars * kBarWidth);
    CPageFormat format;
    format.SetSizeFromPixels(2480, 3508, 300);
    b->Start("", 0, format, 300, 3508);
    EXPECT_TRUE(b->TakeStaveTable(table));
    b->NextSystem(0, 0);
    b->NextStave(0, 0);
    for (int k = bars - 1; k >= 1; --k) b->AddBarline(0, k * kBarWidth, -1);
    b->AddTimeSignature(0, kLeft + 5, 100, kLeft + 20, 180, 4, 4);
    BuildBar(*b, 0, first);
    for (size_t k = 0; k < cases.size(); ++k) BuildBar(*b, int(k) + 1, cases[k].notes);
    b->Finish();
    b->ReleasePart();
    EXPECT_TRUE(results.MergeIntoScore());
    results.FinishScore(nullptr);
    return document;
}

// Per note of the measure, column by column, what mark answers for it.
template <typename Mark>
std::string PerNote(const CMeasure& measure, Mark mark) {
    std::string got;
    for (const CMeasureChunk* chunk : measure.GetChunks()) {
        const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
        if (!column) continue;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (const CDurationChunk* member = column->GetVoiceChunk(slot)) got += mark(*member);
    }
    return got;
}

// Per note 't' in a tuplet, or with counts its tuplet's count; '.' in none.
std::string Tuplets(const CMeasure& measure, bool counts = false) {
    return PerNote(measure, [counts](const CDurationChunk& member) {
        return std::string(1, member.GetTuplets().empty() ? '.'
                              : counts                    ? char('0' + member.GetTuplets().front()->GetActualCount())
                                                          : 't');
    });
}

const std::vector<BarCase> kCases = {
    {"555|4|3", "ttt..", "an eighth too long: the group of three is the triplet"},
    {"555|555|3", "tttttt.", "a quarter too long: both groups"},
    {"555|555|4|5", "........", "an eighth too long, either group would do"},
    {"55|4|3", "....", "the bar fills"},
    {"555|3|3", ".....", "three eighths too long"},
    {"556|4|3", ".....", "a sixteenth too long, the beam's notes differ"},
    {"666|4|4|4|6|6", "ttt.....", "a sixteenth too long: the group of three sixteenths"},
    {"66666|4|3", "ttttt..", "a sixteenth too long: the group of five"},
    {"555|4|3/2", "t.tt..", "an eighth too long over a lower voice filling the bar"},
    {"555|4|3/3", "......", "an eighth too long over a lower voice falling short"},
    {"66666|4|4|4/3-----3", "t.tttt....", "a sixteenth too long in both voices, the lower's half on a column after"},
    {"66666|4|4|4/2-------4", "..........", "a sixteenth too long over a lower voice a quarter too long"},
    {"66666|4|4|4/2--------6", "..........", "a sixteenth too long in both voices, the lower's own"},
};

// The tuplets of each bar after the first, '.' for a note in none; with
// counts, each note's tuplet count instead of 't'.
std::vector<std::string> TupletsOfCases(const std::string& first, const std::vector<BarCase>& cases,
                                        bool counts = false, bool tripletsOnly = false) {
    auto document = Read(first, cases, tripletsOnly);
    std::vector<std::string> got;
    CStaff* staff = document->score->GetPart(0)->GetSystemManager().GetStaff(0);
    EXPECT_NE(staff, nullptr);
    if (!staff) return got;
    EXPECT_EQ(staff->GetMeasureCount(), int(cases.size()) + 1);
    for (int m = 1; m < staff->GetMeasureCount(); ++m)
        got.push_back(Tuplets(*staff->GetMeasure(m), counts));
    return got;
}

// Each case's tuplets after the first bar, by default one reading a triplet
// and a quintuplet.
void ExpectTuplets(const std::vector<BarCase>& cases, const std::string& first = "t555|t66666|3") {
    const std::vector<std::string> got = TupletsOfCases(first, cases);
    ASSERT_EQ(got.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(got[k], cases[k].expected) << cases[k].why;
}

TEST(WornTuplets, ABarTooLongByWhatBeamedGroupsGiveBackAsTupletsTakesThem) {
    const std::vector<std::string> got = TupletsOfCases("t555|t66666|3", kCases);
    ASSERT_EQ(got.size(), kCases.size());
    for (size_t k = 0; k < kCases.size(); ++k) EXPECT_EQ(got[k], kCases[k].expected) << kCases[k].why;
}

// A quintuplet's notes last a fifth of a quarter each, cut to whole ticks: the
// bar holding one ends a few ticks short of where its notes add up to.
TEST(WornTuplets, ABarHoldingATupletReadIsMeasuredToWithinItsMembersRounding) {
    const std::vector<BarCase> cases = {
        {"t66666|555|3", "tttttttt.", "an eighth too long: the group of three"},
        {"t66666|555|3/2", "t.ttttttt.", "an eighth too long over a lower voice filling the bar"},
        {"t66666|555|3/3", "t.tttt....", "an eighth too long over a lower voice falling short"},
    };
    ExpectTuplets(cases);
}

// A tuplet's members are its notes and rests: a group led by its rest is
// beamed from its second member on.
TEST(WornTuplets, AGroupLedByItsRestGivesBackAsItsCount) {
    const std::vector<BarCase> cases = {
        {"r6|6666|4|3", "ttttt..", "a sixteenth too long: a rest and four beamed sixteenths"},
        {"r5|55|4|3", "ttt..", "an eighth too long: a rest and two beamed eighths"},
        {"r5|6666|4|3", ".......", "a rest of another value before the beam"},
        {"r6|6666|4|4|5|6", ".........", "the bar fills"},
        {"r6|6666|4|4|4/2-------4", "..........", "a lower voice a quarter too long"},
    };
    ExpectTuplets(cases);
}

// A lower voice's eighth printed just after a quintuplet's third note, read in
// its column: once the quintuplet is made the column's time is the eighth's,
// the upper voice waits there and both voices stay late; the note whose head
// stands left goes into a column of its own.
TEST(WornTuplets, AColumnSharedWithAMadeTupletsMemberIsSplitWhereItsHeadsStandApart) {
    const std::vector<BarCase> cases = {
        {"66666|4|4|4/5->5--43", "t.tt.tt.....", "the lower eighth's head right of the third note's"},
        {"66666|4|4|4/5-5--43", "............", "the two heads one above the other"},
    };
    ExpectTuplets(cases);
}

// A lower voice's eighth printed between a worn quintuplet's third and fourth
// notes, in a column of its own: read plain, the fourth note waits for the
// eighth's end and both voices run over by more than the quintuplet gives
// back. Made, every voice fills the bar.
TEST(WornTuplets, VoicesCarriedLateThroughTheirColumnsTakeTheOneChoiceThatFillsTheBar) {
    const std::vector<BarCase> cases = {
        {"666_66|4|4|4/5--5--444", "t.tt.tt......", "both voices three sixteenths too long"},
        {"666_66|4|4|4/5--5--443", ".............", "the lower voice a quarter too long of its own"},
        {"666_66|4|4|4/5--5--4", "...........", "the lower voice a half short"},
    };
    ExpectTuplets(cases);
}

// A triplet only where the part reads triplets with their number (three equal
// notes are a beat of compound time as often); five under one beam at five in
// the time of four, read or not.
TEST(WornTuplets, OnlyTupletsOfACountThePartReadsWithItsNumberAreMade) {
    const std::vector<BarCase> cases = {{"555|4|3", "", ""}, {"66666|4|3", "", ""}};
    struct Case {
        const char* first;
        std::vector<std::string> expected;
    };
    const Case table[] = {
        {"t555|4|3", {"ttt..", "ttttt.."}},
        {"t66666|4|3", {".....", "ttttt.."}},
        {"4|4|3", {".....", "ttttt.."}},
    };
    for (const Case& c : table) EXPECT_EQ(TupletsOfCases(c.first, cases), c.expected) << c.first;
}

// Five or seven equal notes under one beam are no beat of a plain time: in a
// part that reads no tuplet of their count, a bar too long by what they give
// back at five (seven) in the time of four takes them as that tuplet.
TEST(WornTuplets, FiveOrSevenUnderOneBeamPlayInTheTimeOfFourWhereThePartReadsNone) {
    const std::vector<BarCase> cases = {
        {"66666|4|4|4", "ttttt...", "five sixteenths, a sixteenth too long"},
        {"55555|4|4", "ttttt..", "five eighths, an eighth too long"},
        {"6666666|4|3", "ttttttt..", "seven sixteenths, three sixteenths too long"},
        {"66666|4|4|4/2", "t.tttt...", "over a lower voice filling the bar"},
        {"66666|4|4|4/3", ".........", "over a lower voice falling short"},
        {"66666|4|4|5|6", ".........", "the bar fills"},
        {"66666|4|3|6", "........", "an eighth too long"},
        {"66656|4|4|4", "........", "a beam of unequal notes"},
        {"666|4|4|4|6|6", "........", "three sixteenths: a part reading no triplets"},
        {"r6|6666|4|3", ".......", "a rest and four sixteenths: a part reading no quintuplets"},
        {"66666|66666|4|5|6", ".............", "two beams of five, a sixteenth too long: either would do"},
    };
    ExpectTuplets(cases, "4|4|3");
}

TEST(WornTuplets, ANumberThatCannotCountItsBeamTakesTheCountOfItsNotes) {
    const std::vector<BarCase> cases = {
        {"n366666|4|4|4", "55555...", "five sixteenths under a 3"},
        {"n966666|4|4|4", "55555...", "five sixteenths under a 9"},
        {"n7555|4|4|4", "333...", "three eighths under a 7"},
        {"n6555|4|4|4", "666...", "three eighths under a 6 play as a triplet"},
        {"n3666666|4|4|4", "333333...", "six sixteenths under a 3 play as two triplets"},
        {"n36666|4|4|4|6", "3333....", "four sixteenths: the part reads no tuplet of four"},
        {"n366656|4|4|4", "33333...", "a beam of unequal notes"},
    };
    const std::vector<std::string> got = TupletsOfCases("t555|t66666|3", cases, true);
    ASSERT_EQ(got.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(got[k], cases[k].expected) << cases[k].why;
    // Without quintuplets read elsewhere, five sixteenths under a 3 play as five
    // in the time of four where the bar then fills, else keep their 3.
    const std::vector<BarCase> unread = {cases[0], {"n366666|4|4|3", "", ""}};
    EXPECT_EQ(TupletsOfCases("t555|4|3", unread, true), (std::vector<std::string>{"55555...", "33333..."}));
}

// With tuplets limited to triplets only triplets are made or recounted: five
// or seven under a beam, or a number misread on five, leave the bar too long.
TEST(WornTuplets, WithTupletsLimitedToTripletsNoOtherCountIsMade) {
    const std::vector<BarCase> cases = {
        {"555|4|3", "ttt..", "three eighths, an eighth too long"},
        {"66666|4|3", ".......", "five sixteenths, a sixteenth too long"},
        {"6666666|4|3", ".........", "seven sixteenths, three sixteenths too long"},
        {"n366666|4|4|4", "33333...", "five sixteenths under a 3"},
        {"n7555|4|4|4", "333...", "three eighths under a 7"},
    };
    const std::vector<std::string> got = TupletsOfCases("t555|4|3", cases, true, true);
    ASSERT_EQ(got.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        std::string want = cases[k].expected;
        for (char& c : want) c = c == 't' ? '3' : c;
        EXPECT_EQ(got[k], want) << cases[k].why;
    }
}

// Per note its duration code, '.' after a dotted one.
std::string Values(const CMeasure& measure) {
    return PerNote(measure, [](const CDurationChunk& member) {
        return std::to_string(member.GetDurationCode()) + (member.GetDots() ? "." : "");
    });
}

// Each case's bar after a bar of four quarters: its values as expected.
void ExpectValues(const std::vector<BarCase>& cases) {
    auto document = Read("4|4|4|4", cases);
    CStaff* staff = document->score->GetPart(0)->GetSystemManager().GetStaff(0);
    ASSERT_NE(staff, nullptr);
    ASSERT_EQ(staff->GetMeasureCount(), int(cases.size()) + 1);
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(Values(*staff->GetMeasure(int(k) + 1)), cases[k].expected) << cases[k].why;
}

TEST(DottedPairs, APairReadWithABeamLostOrAddedIsMendedWhereItsBarThenFills) {
    const std::vector<BarCase> cases = {
        {"5.5|4|4|4", "5.6444", "the sixteenth's own beam lost: a sixteenth too long"},
        {"5.5|5.6|4|4", "5.65.644", "the same beside a pair read right"},
        {"5.55|4|4|5", "5.65445", "the pair leading a beam of three"},
        {"5.5|5|6|4|4", "5.55644", "the bar fills"},
        {"5.7|4|4|4", "5.6444", "a beam added to the sixteenth: a sixteenth short"},
        {"6.6|4|4|4", "5.6444", "a beam added across the pair: the dotted note's"},
        {"5.5|4|4|3", "5.5443", "a bar too long by another time"},
        {"5.5|5.5|4|5|6", "5.55.5456", "either of two pairs would fill the bar"},
        {"55.|4|4|4", "55444", "a plain note before the dotted one is no dotted pair: its dot is the one mend"},
        {"5.5|4|4|4/2", "5.26444", "over a lower voice filling the bar"},
        {"5.5|4|4|4/3", "5.35444", "over a lower voice falling short"},
        {"5666|4|4|4", "6666444", "a sixteenth's stub worn: read as an eighth leading its beam"},
        {"6566|4|4|4", "6666444", "the same inside the beam"},
        {"556|4|4|4", "556444", "either of two eighths would fill the bar"},
        {"5666|4|4|3", "5666443", "a bar too long by another time"},
        {"5666|4|4|4/2", "62666444", "over a lower voice filling the bar"},
        {"5.5|566|4|4", "5.656644", "a pair and an eighth among sixteenths would fill: the pair"},
        {"55|4|^4|55|55", "55555555", "a beam lost whole: two quarters, their tips level over heads apart"},
        {"55|4|'4|55|55", "55445555", "the same with the tips as far apart as the heads: plain quarters"},
        {"55|4|4|55|55", "55445555", "the same with the heads level: nothing tells the beam"},
        {"55|4|~4|55|55", "55445555", "tips closer than the heads by less than a third of them"},
        {"4|4|^4|4|^4", "44444", "two pairs at one spacing would fill"},
        {"4|4|4,|^4|4", "44554", "of several, the pair standing closer than the other"},
        {"4|4|^4|4|5", "44445", "a bar too long by another time"},
        {"55|4|^4|55|55/2", "525555555", "over a lower voice filling the bar"},
        {"55|4|^4|55|55/3", "535445555", "over a lower voice falling short"},
        {"5.5|4|4|4/4-3-4", "5.4643444", "a lower voice carried late as much by the column it shares"},
        {"5666|4|4|4/4---3-4", "6466643444", "the same with a stub worn"},
        {"55|4|^4|55|55/4---3", "5455553555", "the same with a beam lost whole"},
        {"5.5|4|4|4/4-3-3", "5.4543443", "a lower voice carried later than the upper"},
        {"5.5|5.5|4|5|6/3-----6", "5.355.54566", "either of two pairs would fill both voices"},
    };
    ExpectValues(cases);
}

TEST(DottedPairs, AQuarterWhoseTipShowsABeamsOrFlagsInkIsShortenedWhereItsBarThenFills) {
    const std::vector<BarCase> cases = {
        {"55|4|[4|]4|55", "5545555", "a beam worn off whole, its ink left at both tips: the heads level"},
        {"55|4|]4|[4|55", "5544455", "the ink leaving the tips away from each other"},
        {"55|4|[4|4|55", "5544455", "ink at one tip alone gives no pair"},
        {"4|[4|4|4|5", "45445", "a flag worn: a quarter too long by an eighth"},
        {"4|*4|4|4|5", "45445", "ink on both sides of its tip"},
        {"4|4|4|4|5", "44445", "no ink: nothing tells which"},
        {"[4|[4|4|4|5", "44445", "two quarters show ink: either would fill"},
        {"[4|4|4|4|4", "44444", "a bar too long by another time"},
        {"[4|4|4|4|5/2", "524445", "over a lower voice filling the bar"},
        {"[4|4|4|4|5/3", "434445", "over a lower voice falling short"},
    };
    ExpectValues(cases);
}

TEST(WornDots, ADotReadFromASpeckOrWornAwayIsMendedWhereItsBarThenFills) {
    const std::vector<BarCase> cases = {
        {"4.|4|4|4", "4444", "a speck read as a quarter's dot: an eighth too long"},
        {"4|5.|5|4|4", "45544", "the same on an eighth between plain notes"},
        {"4.|4.|5|4", "4.4.54", "either of two dots would fill the bar"},
        {"4.|4.|4", "4.4.4", "the bar fills"},
        {"4.|4|4|3", "4.443", "a bar too long by another time"},
        {"56|4|4|4", "5.6444", "a dotted pair's dot worn under its beam: a sixteenth short"},
        {"56|5.6|4|4", "5.65.644", "the same beside a pair read right"},
        {"4|56|4|4", "45.644", "the same after a quarter"},
        {"56|56|4|4|6", "5656446", "either of two pairs would fill the bar"},
        {"5|6|4|4|4", "56444", "an eighth and a sixteenth on flags: a note lost as likely"},
        {"4|5|4|4", "4544", "a quarter before an eighth: the same"},
        {"66|6|4|4|4", "666444", "a sixteenth short, but no note before one of half its value"},
        {"4.|4|4|4/2", "42444", "over a lower voice filling the bar"},
        {"4.|4|4|4/3", "4.3444", "over a lower voice falling short"},
        {"5.5|4|4|4", "5.6444", "a dotted pair read without its sixteenth's beam keeps its dot"},
    };
    ExpectValues(cases);
}

TEST(WornRests, ARestReadAsOneOfLikeHeightTakesTheValueThatFillsItsBar) {
    const std::vector<BarCase> cases = {
        {"r4|666|4|4|4", "6666444", "a sixteenth rest read as a quarter rest: three sixteenths too long"},
        {"r6|7|666|4|4|4", "77666444", "a thirty-second rest's third hook lost: a thirty-second too long"},
        {"r7|6|66|4|4|4", "6666444", "a hook added to a sixteenth rest: a thirty-second short"},
        {"r6|6|6|4|4|4", "666444", "a sixteenth short: an eighth rest is a space shorter, no sixteenth rest"},
        {"r4|4|4|4", "4444", "the bar fills"},
        {"r4|4|4|3", "4443", "a bar too long by another time"},
        {"r4|5|4|4|4", "45444", "an eighth too long: an eighth rest is shorter than a quarter rest"},
        {"r4|666|r4|4|4", "4666444", "either of two quarter rests would fill the bar"},
        {"r4|666|4|4|4/2", "62666444", "over a lower voice filling the bar"},
        {"r4|666|4|4|4/3", "43666444", "over a lower voice falling short"},
        {"r4|666|4|4|4/4---3-4", "6466643444", "a lower voice carried late as much by the columns it shares"},
        {"r4|666|4|4|4/4---3-3", "4466643443", "a lower voice carried later than the upper"},
        {"r4|666|4|4|4/4---r444", "64666444444", "the lower voice's rest would fill it, not the upper"},
    };
    ExpectValues(cases);
}

// ',' before a note sets it a third of a column closer: a rest's right edge
// then stands two pixels from the next head, against twelve; a thin rest's
// three, against thirteen (heads ten pixels tall).
TEST(WornRests, ARestCrowdedAgainstTheNextNoteGoesWhereItsVoiceRunsOverByItsLength) {
    const std::vector<BarCase> cases = {
        {"4|r4|,4|4|4", "4444", "a quarter too long: the crowded quarter rest"},
        {"r5|,4|4|4|4", "4444", "an eighth too long: the crowded eighth rest"},
        {"4|r4|4|4|4", "44444", "a quarter too long, the rest set a column apart"},
        {"r4|,4|4|4|5", "44445", "an eighth too long: the rest is a quarter"},
        {"r4|,4|4|4", "4444", "the bar fills"},
        {"r4|,4|r4|,4|4", "44444", "either of two crowded quarter rests would fill the bar"},
        {"r4|4|r4|,4|4", "4444", "of two quarter rests, the crowded one"},
        {"q5|,4|4|4|4", "4444", "a thin eighth rest closer to the next head than half a spacing"},
        {"q5|4|4|4|4", "54444", "the same a column apart"},
        {"4|r4|,4|4|4/2", "42444", "over a lower voice filling the bar"},
        {"4|r4|,4|4|4/3", "434444", "over a lower voice falling short"},
    };
    ExpectValues(cases);
    // A dropped rest's column goes with it.
    auto document = Read("4|4|4|4", {cases[0]});
    const CMeasure* bar = document->score->GetPart(0)->GetSystemManager().GetStaff(0)->GetMeasure(1);
    ASSERT_NE(bar, nullptr);
    for (const CMeasureChunk* chunk : bar->GetChunks()) {
        if (const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk)) {
            EXPECT_TRUE(column->HasMembers());
        }
    }
}

}  // namespace
