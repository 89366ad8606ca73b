// Tuplets: ratios and labels, the lengths they give their members, members
// collected between the markers, bracket heights, the record, undo of every
// change, and files that keep them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "score/edit/TupletOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"
#include "score/symbols/Tuplet.h"

namespace tuplet_test {

namespace {

// Note values are codes, and one step up halves the length: code 4 lasts 43008 ticks and code 5
// lasts 21504.
constexpr int kQuarter = 4;
constexpr int kEighth = 5, kSixteenth = 6;
// 43008 is 2048 * 21, so dividing by 3 or 7 is exact, while a division by 5 leaves a remainder
// that is cut off.
constexpr int32_t kQuarterTicks = 43008;

// ---------------------------------------------------------------- lengths

struct LengthCase {
    const char* name;
    // The order matters, because the result is truncated after each ratio.
    std::vector<std::pair<int, int>> ratios; // actual, normal; in joining order
    int code;
    int32_t expected;
};

// Runs the one test body below over the table of ratios and expected lengths.
class TupletLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(TupletLength, ScalesInListOrderWithIntegerSteps)
{
    const LengthCase& c = GetParam();
    // The rest keeps plain pointers to its tuplets. Separate heap objects stay in place when the
    // vector grows; storing them by value would move them.
    std::vector<std::unique_ptr<CTupletChunkData>> tuplets;
    CRestChunk rest(1, c.code, 0);
    for (const auto& [actual, normal] : c.ratios) {
        tuplets.push_back(std::make_unique<CTupletChunkData>(100 + static_cast<int>(tuplets.size())));
        tuplets.back()->SetRatio(actual, normal, "x");
        rest.JoinTuplet(tuplets.back().get());
    }
    // Both values of the flag must give the same length in these cases.
    EXPECT_EQ(c.expected, rest.GetSoundingLength(true));
    EXPECT_EQ(c.expected, rest.GetSoundingLength(false));
}

// The names of the cases become parts of the test names, so they must be unique and hold only
// letters, digits and underscores. In the septuplet case 21504 * 4 / 7 is 12288. The saturating
// case multiplies by 32767 twice, far past 32 bits, and must stop at INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, TupletLength,
    ::testing::Values(
        LengthCase{"PlainQuarter", {}, kQuarter, kQuarterTicks},
        LengthCase{"Triplet", {{3, 2}}, kQuarter, 28672},
        // 43008 x 2 / 3 = 28672, then x 4 / 5 = 22937 (truncated).
        LengthCase{"TripletInsideQuintuplet", {{3, 2}, {5, 4}}, kQuarter, 22937},
        LengthCase{"EighthInSeptuplet", {{7, 4}}, kEighth, 21504 * 4 / 7},
        // A count below 1 takes no part: no division by zero, no zero length.
        LengthCase{"ActualZeroIgnored", {{0, 2}}, kQuarter, kQuarterTicks},
        LengthCase{"NormalZeroIgnored", {{3, 0}}, kQuarter, kQuarterTicks},
        LengthCase{"NegativeIgnored", {{-3, 2}}, kQuarter, kQuarterTicks},
        LengthCase{"ZeroBesideTriplet", {{0, 0}, {3, 2}}, kQuarter, 28672},
        // A huge normal count from a damaged file cannot overflow.
        LengthCase{"HugeRatioSaturates", {{1, 32767}, {1, 32767}}, 1, INT32_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TupletMembership, JoiningTwiceListsOnceAndDestructionLeavesBothSides)
{
    // The tuplet is declared outside the block so that it outlives the rests and their departure
    // can be seen.
    CTupletChunkData tuplet(10);
    {
        CRestChunk first(1, kQuarter, 0);
        CRestChunk second(2, kQuarter, 0);
        first.JoinTuplet(&tuplet);
        // A repeated join must not list the member twice, or the count of 2 below and the null at
        // index 1 would fail.
        first.JoinTuplet(&tuplet);
        second.JoinTuplet(&tuplet);
        ASSERT_EQ(2u, tuplet.GetMembers().size());
        EXPECT_EQ(&tuplet, first.GetTuplet(0));
        EXPECT_EQ(nullptr, first.GetTuplet(1));
        EXPECT_EQ(&second, tuplet.FindNextMember(&first));
        EXPECT_EQ(nullptr, tuplet.FindNextMember(&second));
        EXPECT_EQ(&first, tuplet.FindPreviousMember(&second));
        // The pattern has a letter for the note value and a digit for the dots of each member: d0
        // is a quarter rest without dots. Rests are written in lower case, stems in upper case, as
        // later tests show.
        EXPECT_EQ("d0d0", tuplet.GetRhythmPattern());
        // Leaving works on both sides: the tuplet goes from the list of the rest and the rest from
        // the list of the tuplet.
        second.LeaveTuplet(&tuplet);
        EXPECT_TRUE(second.GetTuplets().empty());
        ASSERT_EQ(1u, tuplet.GetMembers().size());
    }
    // The destroyed rest left the member list.
    EXPECT_TRUE(tuplet.GetMembers().empty());

    CRestChunk survivor(3, kQuarter, 1);
    {
        // The other order of destruction: the tuplet goes first and must take itself off the rest.
        CTupletChunkData shortLived(11);
        survivor.JoinTuplet(&shortLived);
    }
    EXPECT_TRUE(survivor.GetTuplets().empty());
    // With no tuplet left, the dotted quarter sounds for its notated length again.
    EXPECT_EQ(ComputeNotatedLength(kQuarter, 1), survivor.GetSoundingLength(true));
}

// ---------------------------------------------------------------- ratios and labels

TEST(TupletRatio, PresetsByCount)
{
    struct Row {
        int count, actual, normal;
        const char* label;
    };
    // The presets from 2 to 10. Not all of them shorten their members: 2 and 8 to 10 stand in the
    // time of a larger number, so their members last longer.
    const Row rows[] = {{2, 2, 3, "2"},  {3, 3, 2, "3"},  {4, 4, 3, "4"},   {5, 5, 4, "5"},
                        {6, 6, 4, "6"},  {7, 7, 4, "7"},  {8, 8, 12, "8"},  {9, 9, 12, "9"},
                        {10, 10, 12, "10"}};
    for (const Row& row : rows) {
        CTupletChunkData tuplet(1);
        tuplet.SetRatioFromCount(row.count);
        EXPECT_EQ(row.actual, tuplet.GetActualCount()) << row.count;
        EXPECT_EQ(row.normal, tuplet.GetNormalCount()) << row.count;
        EXPECT_EQ(row.label, tuplet.GetLabel()) << row.count;
    }
    CTupletChunkData unchanged(1);
    unchanged.SetRatio(5, 3, "5:3");
    // 1 and 11 lie just outside the presets. Such a count leaves ratio and label as they were
    // instead of clearing them.
    for (int count : {0, 1, 11, -3}) {
        unchanged.SetRatioFromCount(count);
        EXPECT_EQ(5, unchanged.GetActualCount());
        EXPECT_EQ(3, unchanged.GetNormalCount());
        EXPECT_EQ("5:3", unchanged.GetLabel());
    }
}

TEST(TupletRatio, DefaultLabels)
{
    // The normal count comes first here, the reverse of SetRatio. A 5 in the time of 4 needs no
    // more than "5", while 5 in the time of 3 is spelled out.
    EXPECT_EQ("5", DefaultTupletLabel(4, 5));
    EXPECT_EQ("5:3", DefaultTupletLabel(3, 5));
    EXPECT_EQ("3", DefaultTupletLabel(2, 3));
    EXPECT_EQ("2", DefaultTupletLabel(3, 2));
    EXPECT_EQ("7", DefaultTupletLabel(4, 7));
    // The preset for 8 has the same ratio but the label "8", so the two ways of making a label
    // differ here.
    EXPECT_EQ("8:12", DefaultTupletLabel(12, 8));
}

TEST(TupletTools, CommandByRatioAndTheToolsItTakes)
{
    struct Row {
        int actual, normal;
        int32_t command;
    };
    // 7:4 has a command outside the run of the others. 7:2 and 8:12 have none of their own and
    // share 16503.
    const Row rows[] = {{2, 3, 16498}, {3, 2, 16499}, {4, 3, 16500}, {5, 4, 16501},
                        {6, 4, 16502}, {7, 4, 16561}, {7, 2, 16503}, {8, 12, 16503}};
    for (const Row& row : rows) {
        CTupletChunkData tuplet(1);
        tuplet.SetRatio(row.actual, row.normal, "");
        // A piece can be made straight from its data, without a staff or measure, which is enough
        // for questions about tools.
        CTupletChunk piece(2, &tuplet);
        EXPECT_EQ(row.command, piece.GetToolCommandId()) << row.actual << ":" << row.normal;
    }

    CTupletChunkData tuplet(1);
    CTupletChunk piece(2, &tuplet);
    // With 1 as the last argument the piece accepts even a zero mask and an unrelated command.
    EXPECT_TRUE(piece.AcceptsTool(nullptr, 0, 12345, 1));
    // Under mask 0x40 the command decides: 0 and the tuplet commands are taken, while 16504, just
    // past their run, is refused.
    EXPECT_TRUE(piece.AcceptsTool(nullptr, 0x40, 0, 0));
    EXPECT_TRUE(piece.AcceptsTool(nullptr, 0x40, 16501, 0));
    EXPECT_TRUE(piece.AcceptsTool(nullptr, 0x40, 16561, 0));
    EXPECT_FALSE(piece.AcceptsTool(nullptr, 0x40, 16504, 0));
    EXPECT_TRUE(piece.AcceptsTool(nullptr, 0x400, 999, 0));
    // The bit 0x10 is not enough by itself; it counts together with 0x10000.
    EXPECT_TRUE(piece.AcceptsTool(nullptr, 0x10 | 0x10000, 0, 0));
    EXPECT_FALSE(piece.AcceptsTool(nullptr, 0x10, 0, 0));
    EXPECT_FALSE(piece.AcceptsTool(nullptr, 0, 0, 0));
    EXPECT_EQ(1, piece.GetSymbolId());
}

// ---------------------------------------------------------------- the record

std::vector<uint8_t> TupletBody(uint16_t version, int8_t voice, uint16_t normal, uint16_t actual,
                                const std::string& label, int32_t start, int32_t end)
{
    // Writes a record body as the given version has it, so that a reader can be tried against old
    // layouts. The normal count precedes the actual count, as in the record and unlike SetRatio. A
    // field that the version lacks is left out and its argument ignored.
    std::vector<uint8_t> bytes;
    Put32(bytes, 7);  // staff
    Put32(bytes, 0);  // begin marker
    Put32(bytes, 0);  // end marker
    bytes.push_back(0);
    // The voice byte exists from version 524 on.
    if (version > 523)
        bytes.push_back(static_cast<uint8_t>(voice));
    Put16(bytes, normal);
    Put16(bytes, actual);
    // From version 583 an encoding byte stands in front of the label.
    if (version >= 583)
        bytes.push_back(3);
    // The label is stored as its length and its characters, without a terminator.
    Put16(bytes, static_cast<uint32_t>(label.size()));
    bytes.insert(bytes.end(), label.begin(), label.end());
    // The two bracket heights exist from version 514 on.
    if (version >= 514) {
        Put32(bytes, static_cast<uint32_t>(start));
        Put32(bytes, static_cast<uint32_t>(end));
    }
    return bytes;
}

TEST(TupletRecord, OlderVersionsKeepDefaults)
{
    {
        CTupletChunkData tuplet(1);
        // 513 is the last version without bracket heights. It has no voice byte either, so the 0
        // passed as the voice is not written and the tuplet must keep -1.
        CEnfReadStream stream(TupletBody(513, 0, 4, 5, "5", 0, 0), 513);
        tuplet.Read(stream);
        EXPECT_EQ(CTupletChunkData::kDefaultHeight, tuplet.GetBracketHeight(0));
        EXPECT_EQ(CTupletChunkData::kDefaultHeight, tuplet.GetBracketHeight(1));
        EXPECT_EQ(-1, tuplet.GetVoice());
        EXPECT_EQ(5, tuplet.GetActualCount());
        EXPECT_EQ(4, tuplet.GetNormalCount());
        EXPECT_EQ("5", tuplet.GetLabel());
    }
    {
        CTupletChunkData tuplet(1);
        // 523 is the last version without a voice byte, but it does store the heights.
        CEnfReadStream stream(TupletBody(523, 0, 2, 3, "3", 0x087FF700, 0x08801200), 523);
        tuplet.Read(stream);
        EXPECT_EQ(-1, tuplet.GetVoice());
        EXPECT_EQ(0x087FF700, tuplet.GetBracketHeight(0));
        EXPECT_EQ(0x08801200, tuplet.GetBracketHeight(1));
        // The heights have indices 0 and 1; another index gives 0.
        EXPECT_EQ(0, tuplet.GetBracketHeight(2));
    }
}

TEST(TupletRecord, CurrentBodyRoundTripsByteForByte)
{
    const std::vector<uint8_t> body = TupletBody(kNewestEnfVersion, 2, 4, 5, "5:4", 0x087FF700, 0x087FF900);
    CTupletChunkData tuplet(1);
    CEnfReadStream stream(body, kNewestEnfVersion);
    // The voice, an encoding byte and both heights are present here, so the whole current layout
    // is read and written back.
    tuplet.Read(stream);
    EXPECT_EQ(2, tuplet.GetVoice());
    EXPECT_EQ("5:4", tuplet.GetLabel());
    CEnfWriteStream out;
    // The staff id comes from the owning staff; the data object here has none.
    tuplet.WriteBody(out);
    std::vector<uint8_t> expected = body;
    // Numbers are stored with the high byte first, so the staff id 7 sits in the fourth byte.
    // Clearing that byte gives the id 0 that a tuplet without a staff writes.
    expected[3] = 0;
    EXPECT_EQ(expected, out.Bytes());
}

TEST(TupletRecord, ZeroCountFromAFileIsHarmless)
{
    CTupletChunkData tuplet(1);
    CEnfReadStream stream(TupletBody(kNewestEnfVersion, -1, 0, 0, "", 0, 0), kNewestEnfVersion);
    tuplet.Read(stream);
    // With a zero count the tuplet declines to scale, so the rest below keeps its full length and
    // nothing is divided by zero.
    EXPECT_FALSE(tuplet.ScalesLengths());
    CRestChunk rest(2, kQuarter, 0);
    rest.JoinTuplet(&tuplet);
    EXPECT_EQ(kQuarterTicks, rest.GetSoundingLength(false));
}

TEST(TupletRecord, TruncatedBodyThrowsTheStreamError)
{
    std::vector<uint8_t> body = TupletBody(kNewestEnfVersion, 0, 2, 3, "3", 0, 0);
    // The end height is the last field, so cutting three bytes leaves one of its four.
    body.resize(body.size() - 3);
    CTupletChunkData tuplet(1);
    CEnfReadStream stream(body, kNewestEnfVersion);
    EXPECT_THROW(tuplet.Read(stream), CCorruptFileError);
}

// ---------------------------------------------------------------- in a score

class TupletInScore : public ::testing::Test, public CSymbolFixture {
protected:
    // One staff with three bars, enough for a tuplet with a beginning, a middle and an end piece.
    TupletInScore() : CSymbolFixture(1, 3) {}

    // Columns at the given x with a rest in each of the slots.
    std::vector<CVerticalEventChunk*> Columns(CMeasure* measure, std::vector<int32_t> xs,
                                              std::vector<int> restSlots = {0}, int code = kEighth)
    {
        std::vector<CVerticalEventChunk*> columns;
        for (int32_t x : xs) {
            CVerticalEventChunk* column = AddColumn(measure, x);
            // A slot is the voice that the rest belongs to, so several slots put several rests at
            // the same x.
            for (int slot : restSlots)
                AddRest(column, slot, code);
            columns.push_back(column);
        }
        return columns;
    }

    // Creates a tuplet between two positions and then updates the staff, which builds the pieces
    // and collects the members. Without that update the tuplet has its markers but is not ready
    // for the checks on pieces. By default there is no transaction, so nothing enters the undo
    // history.
    CTupletChunkData* Tuplet(CMeasure* from, int32_t fromX, CMeasure* to, int32_t toX,
                             CEditTransaction* transaction = nullptr)
    {
        CTupletChunkData* tuplet = CreateTupletUndoable(transaction, from, fromX, to, toX);
        Staff(0)->UpdateLongChunkData();
        return tuplet;
    }

    // Turns the stored position of a chunk into the drawn x inside its measure, the unit in which
    // pieces give their start and end.
    static int32_t DrawX(const CMeasureChunk& chunk)
    {
        const CMeasure* measure = chunk.GetMeasure();
        return chunk.GetDrawX(measure->GetContentLeft(), measure->GetContentWidth());
    }
};

TEST_F(TupletInScore, OneMeasureGivesOnePieceBetweenTheMarkers)
{
    CMeasure* bar = Measure(0, 0);
    Columns(bar, {4000, 8000, 12000});
    // The markers stand one unit outside the first and last columns, so that both of these lie
    // between them.
    CTupletChunkData* tuplet = Tuplet(bar, 3999, bar, 12001);
    ASSERT_NE(nullptr, tuplet);
    ASSERT_EQ(1, tuplet->GetPieceCount());
    const CLongChunk* piece = tuplet->GetPieces()[0];
    EXPECT_EQ(DrawX(*tuplet->GetBegin()), piece->GetStartX());
    EXPECT_EQ(DrawX(*tuplet->GetEnd()), piece->GetEndX());
    // With a single piece nothing of the bracket lies before or after it, and its own length is
    // the total.
    EXPECT_EQ(0, piece->GetLengthBefore());
    EXPECT_EQ(0, piece->GetLengthAfter());
    EXPECT_EQ(piece->GetEndX() - piece->GetStartX(), tuplet->GetTotalLength());
    ASSERT_EQ(3u, tuplet->GetMembers().size());
    EXPECT_EQ("e0e0e0", tuplet->GetRhythmPattern());
    // A new tuplet starts as 3 in the time of 2, so each eighth sounds for 21504 * 2 / 3 = 14336
    // ticks.
    for (CDurationChunk* member : tuplet->GetMembers())
        EXPECT_EQ(21504 * 2 / 3, member->GetSoundingLength(false));
    EXPECT_TRUE(tuplet->StartsAtEvent(tuplet->GetFirstMember()->GetVerticalEvent()));
    EXPECT_TRUE(tuplet->EndsAtEvent(tuplet->GetLastMember()->GetVerticalEvent()));
}

TEST_F(TupletInScore, MembersOfEveryVoiceOrOfOneVoice)
{
    CMeasure* bar = Measure(0, 0);
    // Two columns with a rest in four voices make eight possible members.
    Columns(bar, {4000, 8000}, {0, 1, 2, 3});
    CTupletChunkData* tuplet = Tuplet(bar, 3999, bar, 8001);
    EXPECT_EQ(8u, tuplet->GetMembers().size());
    tuplet->SetVoice(2);
    // Setting the voice does not touch the member list; it has to be collected again.
    tuplet->CollectMembers();
    ASSERT_EQ(2u, tuplet->GetMembers().size());
    for (CDurationChunk* member : tuplet->GetMembers())
        EXPECT_EQ(2, member->GetVoiceSlot());
    // A voice byte outside 0..3 from a damaged file takes no member and indexes nothing.
    tuplet->SetVoice(9);
    tuplet->CollectMembers();
    EXPECT_TRUE(tuplet->GetMembers().empty());
}

TEST_F(TupletInScore, AcrossBarlinesAPieceInEveryMeasure)
{
    Columns(Measure(0, 0), {20000, 30000});
    Columns(Measure(1, 0), {5000, 15000, 25000});
    Columns(Measure(2, 0), {3000, 9000});
    // The end marker stands just right of the column at 3000, so the rest at 9000 stays out: 2 + 3
    // + 1 = 6 members.
    CTupletChunkData* tuplet = Tuplet(Measure(0, 0), 19999, Measure(2, 0), 3001);
    ASSERT_EQ(3, tuplet->GetPieceCount());
    const auto& pieces = tuplet->GetPieces();
    EXPECT_EQ(Measure(0, 0), pieces[0]->GetMeasure());
    EXPECT_EQ(Measure(2, 0), pieces[2]->GetMeasure());
    // The middle piece runs over the full width of its measure, since neither marker lies in it.
    EXPECT_EQ(0, pieces[1]->GetStartX());
    EXPECT_EQ(Measure(1, 0)->GetScaledSystemWidth(), pieces[1]->GetEndX());
    // The middle piece knows how much of the bracket lies on either side of it, which here is the
    // length of its two neighbours.
    EXPECT_EQ(pieces[0]->GetEndX() - pieces[0]->GetStartX(), pieces[1]->GetLengthBefore());
    EXPECT_EQ(pieces[2]->GetEndX() - pieces[2]->GetStartX(), pieces[1]->GetLengthAfter());
    EXPECT_EQ(6u, tuplet->GetMembers().size());
}

TEST_F(TupletInScore, EndBeforeBeginOnTheStaffTakesNoMembers)
{
    Columns(Measure(0, 0), {20000});
    Columns(Measure(1, 0), {5000});
    // The begin marker lies a bar after the end marker. The tuplet is still created, but the
    // reversed range must give an empty list.
    CTupletChunkData* tuplet = Tuplet(Measure(1, 0), 4999, Measure(0, 0), 20001);
    ASSERT_NE(nullptr, tuplet);
    EXPECT_TRUE(tuplet->GetMembers().empty());
}

TEST_F(TupletInScore, AutomaticHeightsBelowAndAbove)
{
    CMeasure* bar = Measure(0, 0);
    auto columns = Columns(bar, {4000, 8000});
    auto* low = static_cast<CRestChunk*>(columns[0]->GetVoiceChunk(0));
    auto* high = static_cast<CRestChunk*>(columns[1]->GetVoiceChunk(0));
    // Positions that put the rests' lowest point on the bottom line.
    const auto bottomAt = [](CRestChunk* rest, int32_t bottom) {
        // Tops and bottoms are 256 times finer than the position word of a rest. The reach from
        // position to lowest point is fixed, so subtracting it finds the position that gives the
        // wanted bottom: 0x08800000 / 256 is 0x88000, less the reach.
        const int32_t reach = rest->GetBottom() / 256 - rest->GetPositionWord();
        rest->SetPositionWord(bottom / 256 - reach);
        ASSERT_EQ(bottom, rest->GetBottom());
    };
    bottomAt(low, 0x08800000);
    bottomAt(high, 0x08800400);
    CTupletChunkData* tuplet = Tuplet(bar, 3999, bar, 8001);
    // The present heights choose the side: on the bottom line the bracket counts as lying below
    // the notes.
    tuplet->SetBracketHeight(0, 0x08800000);
    tuplet->SetBracketHeight(1, 0x08800000);
    tuplet->AutoBracketHeights(nullptr);
    // Six steps below the lowest point would be 0x08800000 - 0x600 = 0x087FFA00, which is nearer
    // than the bracket may come, so the limit of 0x087FF700 holds.
    EXPECT_EQ(0x087FF700, tuplet->GetBracketHeight(0));
    EXPECT_EQ(0x087FF700, tuplet->GetBracketHeight(1));

    // Ten steps below the bottom line: six steps below that point.
    bottomAt(low, 0x08800000 - 0xA00);
    tuplet->AutoBracketHeights(nullptr);
    // A step is 0x100, so the result is 0x08800000 - 0x1000 = 0x087FF000. That is below the limit,
    // and the notes decide.
    EXPECT_EQ(0x08800000 - 0xA00 - 0x600, tuplet->GetBracketHeight(0));

    // Above the middle line: three steps over the highest top, at least 0x8800E00.
    tuplet->SetBracketHeight(0, CTupletChunkData::kDefaultHeight);
    tuplet->SetBracketHeight(1, CTupletChunkData::kDefaultHeight);
    tuplet->AutoBracketHeights(nullptr);
    const int32_t highest = std::max(low->GetTop(), high->GetTop());
    EXPECT_EQ(std::max(highest + 0x300, 0x08800E00), tuplet->GetBracketHeight(1));
}

TEST_F(TupletInScore, AutomaticHeightsStopAtTheEndsOfTheRange)
{
    // Whole notes whose stored pitch words put their heads at the very top
    // and bottom of the range: the clearance cannot reach past it.
    struct Case {
        const char* name;
        int32_t pitch;
        int32_t bracket;
        int32_t expected;
    };
    // 0x007FFFFF times 256 is 0x7FFFFF00, so adding the clearance of 0x300 would pass INT32_MAX.
    // 0x00800000 times 256 is 0x80000000, the lowest signed value, which leaves no room below. The
    // starting bracket height picks the side that is tested.
    const Case cases[] = {
        {"above the highest head", 0x007FFFFF, CTupletChunkData::kDefaultHeight, INT32_MAX},
        {"below the lowest head", 0x00800000, 0x08800000, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a grid of its own, so notes and tuplets of one case cannot touch the
        // other.
        CSymbolFixture grid(1, 1);
        CMeasure* bar = grid.Measure(0, 0);
        auto stem = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), 2, 0);
        stem->AddNote(new CNoteChunk(grid.doc.NewObjectId(), c.pitch));
        // AddMember takes a reference to a pointer of the base type, so the stem has to be moved
        // into such a variable first.
        std::unique_ptr<CDurationChunk> chunk = std::move(stem);
        ASSERT_TRUE(grid.AddColumn(bar, 4000)->AddMember(chunk, 0));
        CTupletChunkData* tuplet = CreateTupletUndoable(nullptr, bar, 3999, bar, 4001);
        grid.Staff(0)->UpdateLongChunkData();
        ASSERT_EQ(1u, tuplet->GetMembers().size());
        tuplet->SetBracketHeight(0, c.bracket);
        tuplet->SetBracketHeight(1, c.bracket);
        tuplet->AutoBracketHeights(nullptr);
        EXPECT_EQ(c.expected, tuplet->GetBracketHeight(0));
        EXPECT_EQ(c.expected, tuplet->GetBracketHeight(1));
    }
}

TEST_F(TupletInScore, HandlesAndBoundsFollowTheBracket)
{
    CMeasure* bar = Measure(0, 0);
    Columns(bar, {4000, 8000});
    CTupletChunkData* tuplet = Tuplet(bar, 3999, bar, 8001);
    // The heights differ on purpose: a flat bracket must ignore the second one, while the handles
    // further down must show both.
    tuplet->SetBracketHeight(0, 0x087FF700);
    tuplet->SetBracketHeight(1, 0x087FF000);
    auto* piece = static_cast<CTupletChunk*>(tuplet->GetPieces()[0]);
    const int32_t extension = tuplet->GetEndExtension(piece->GetSpace());

    CChunkRect::Pool rects;
    std::vector<int32_t> items;
    piece->CreateRectItem(rects, 100, 0, items);
    ASSERT_EQ(1u, items.size());
    const CChunkRect& bounds = rects[items[0]];
    // Flat brackets draw the start height at both ends.
    EXPECT_EQ(100 + piece->GetStartX(), bounds.Left());
    // The bracket reaches past its end marker by the extension, so the bounds do too.
    EXPECT_EQ(100 + piece->GetEndX() + extension, bounds.Right());
    // Stored normalised: the top word is the larger one.
    EXPECT_EQ(0x087FF700 + 512, bounds.TopWord());
    EXPECT_EQ(0x087FF700 - 512, bounds.BottomWord());

    // This preference selects the bracket style. In this style the two ends have separate heights.
    doc.SetPrefInt(8208, CTupletChunkData::kBeamed);
    CChunkItem::Pool handles;
    items.clear();
    piece->CreateDisplayItems(handles, items, CChunkFrame{1000, 3000, bar});
    ASSERT_EQ(2u, items.size());
    // The handles stand at the left and right of the frame passed in, and the extension is given
    // as the offset of the second one.
    EXPECT_EQ(1000, handles[items[0]].X());
    EXPECT_EQ(0x087FF700, handles[items[0]].PositionWord());
    EXPECT_EQ(3000, handles[items[1]].X());
    EXPECT_EQ(0x087FF000, handles[items[1]].PositionWord());
    EXPECT_EQ(extension, handles[items[1]].Offset());

    // The pools go before the piece: it lets go of their records first.
    piece->ForgetDisplayItems();
    for (int32_t index : items)
        piece->RemoveGeometryItem(index, false);
}

TEST_F(TupletInScore, EndExtensionFollowsTheLineSpacing)
{
    CTupletChunkData tuplet(1);
    // b = 609 x 9 / 8 = 685, then b + b / 2.
    EXPECT_EQ(685 + 342, tuplet.GetEndExtension(609));
    // Without a line spacing there is no extension either.
    EXPECT_EQ(0, tuplet.GetEndExtension(0));
}

// ---------------------------------------------------------------- beams

struct FitCase {
    const char* name;
    std::vector<std::vector<int>> beams; // stems by index
    int from, to;                        // the stems the markers enclose
    // The label matters to the fit: 3 in the time of 2 labelled "3" is a plain triplet, while the
    // same ratio labelled "4" is not.
    const char* label;
    std::vector<int> expected;           // the member stems after the fit
    std::vector<int> sixteenths = {};    // stems shorter than eighths
    // The counts default to 3 in the time of 2, so the simpler cases can leave them out.
    int actual = 3, normal = 2;
};

class TupletFit : public ::testing::TestWithParam<FitCase>, public CSymbolFixture {
protected:
    TupletFit() : CSymbolFixture(1, 1) {}
};

TEST_P(TupletFit, MarkersMoveToTakeWholeBeams)
{
    const FitCase& c = GetParam();
    CMeasure* bar = Measure(0, 0);
    std::vector<CStemChunk*> stems;
    for (int i = 0; i < 6; ++i) {
        // Six columns at x = 2000, 6000 and so on up to 22000. A stem is an eighth unless the case
        // lists it among the sixteenths.
        CVerticalEventChunk* column = AddColumn(bar, 2000 + 4000 * i);
        const bool shorter = std::find(c.sixteenths.begin(), c.sixteenths.end(), i) != c.sixteenths.end();
        std::unique_ptr<CDurationChunk> stem =
            std::make_unique<CStemChunk>(doc.NewObjectId(), shorter ? kSixteenth : kEighth, 0);
        // The plain pointer is kept before AddMember takes over the stem, because beams and
        // members are compared by it later.
        stems.push_back(static_cast<CStemChunk*>(stem.get()));
        ASSERT_TRUE(column->AddMember(stem, 0));
        stems.back()->AddNote(new CNoteChunk(doc.NewObjectId(), 0x88004));
    }
    for (const std::vector<int>& group : c.beams) {
        // Without a transaction, beams and tuplet are built outside the undo history.
        CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, Staff(0));
        ASSERT_NE(nullptr, beam);
        for (int index : group)
            beam->AddStem(stems[static_cast<std::size_t>(index)]);
    }
    const auto x = [&](int index) { return 2000 + 4000 * index; };
    CTupletChunkData* tuplet = CreateTupletUndoable(nullptr, bar, x(c.from) - 1, bar, x(c.to) + 1);
    ASSERT_NE(nullptr, tuplet);
    // Ratio and label must be set before the fit, since it depends on both.
    tuplet->SetRatio(c.actual, c.normal, c.label);
    Staff(0)->UpdateLongChunkData();
    // The fit moves the markers and collects the members anew, so the list read below is the one
    // after the move.
    tuplet->FitToBeams();

    // Translates the members back into stem indices, so that a failure shows which stems were
    // taken. A member that is none of the stems would appear as 6.
    std::vector<int> members;
    for (CDurationChunk* member : tuplet->GetMembers())
        members.push_back(static_cast<int>(std::find(stems.begin(), stems.end(), member) - stems.begin()));
    EXPECT_EQ(c.expected, members);
    // The stems are all in voice slot 0, and the fit ties the tuplet to that voice.
    EXPECT_EQ(0, tuplet->GetVoice());
    // The bracket was placed after the fit.
    EXPECT_EQ(tuplet->GetBracketHeight(0), tuplet->GetBracketHeight(1));
}

// For the first stem that fills the count, stems 1 to 4 are four sixteenths. Stem 0 makes the five
// that 5:4 asks for, while stem 5, an eighth, would make seven. For the end no longer than the
// unit, stems 1 to 4 last 3 + 2 = 5 sixteenths, but stem 0 is a single sixteenth, so it is not
// left out and the whole beam is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, TupletFit,
    ::testing::Values(
        FitCase{"NoBeamsKeepTheMarkers", {}, 1, 3, "3", {1, 2, 3}},
        // Not a plain triplet, ends on the beam's second and last stems: the whole beam.
        FitCase{"WholeBeamTaken", {{0, 1, 2, 3}}, 1, 3, "4", {0, 1, 2, 3}},
        FitCase{"PlainTripletKeepsItsStems", {{0, 1, 2, 3}}, 1, 3, "3", {1, 2, 3}},
        // The last member starts a two-stem beam: its partner joins.
        FitCase{"TwoStemBeamAtTheEndJoins", {{2, 3}}, 1, 2, "3", {1, 2, 3}},
        // The last member starts a longer beam: it leaves.
        FitCase{"LongerBeamAtTheEndLeaves", {{0, 1}, {2, 3, 4}}, 0, 2, "3", {0, 1}},
        // The first member ends a two-stem beam: its partner joins.
        FitCase{"TwoStemBeamAtTheStartJoins", {{0, 1}}, 1, 2, "3", {0, 1, 2}},
        // The first member ends a longer beam: it leaves.
        FitCase{"LongerBeamAtTheStartLeaves", {{0, 1, 2}}, 2, 4, "3", {3, 4}},
        // A stem missed at each end of the beam: taking only the first fills
        // five sixteenths; the eighth the beam runs on to stays out.
        FitCase{"OnlyTheFirstStemFillsTheCount", {{0, 1, 2, 3, 4, 5}}, 1, 4, "5", {0, 1, 2, 3, 4},
                {0, 1, 2, 3, 4}, 5, 4},
        FitCase{"OnlyTheLastStemFillsTheCount", {{0, 1, 2, 3, 4, 5}}, 1, 4, "5", {1, 2, 3, 4, 5},
                {1, 2, 3, 4, 5}, 5, 4},
        // The whole beam fills the count, or neither end alone does: both ends are taken.
        FitCase{"WholeBeamFillsTheCount", {{0, 1, 2, 3, 4}}, 1, 3, "5", {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, 5,
                4},
        FitCase{"NoSingleEndFillsTheCount", {{0, 1, 2, 3, 4, 5}}, 1, 4, "5", {0, 1, 2, 3, 4, 5}, {2, 3, 4}, 5,
                4},
        // Leaving out the first stem fills the count, but it is no longer than the unit.
        FitCase{"AnEndNoLongerThanTheUnitStaysIn", {{0, 1, 2, 3, 4}}, 1, 3, "5", {0, 1, 2, 3, 4}, {0, 1, 2, 3}, 5,
                4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TupletInScore, WithinOneBeamAndTheRhythmOfStems)
{
    CMeasure* bar = Measure(0, 0);
    std::vector<CStemChunk*> stems;
    CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, Staff(0));
    for (int i = 0; i < 3; ++i) {
        CVerticalEventChunk* column = AddColumn(bar, 4000 + 4000 * i);
        // The middle stem gets one dot, which the pattern must show as E1.
        std::unique_ptr<CDurationChunk> stem = std::make_unique<CStemChunk>(doc.NewObjectId(), kEighth, i == 1 ? 1 : 0);
        stems.push_back(static_cast<CStemChunk*>(stem.get()));
        column->AddMember(stem, 0);
        beam->AddStem(stems.back());
    }
    // The rest lies right of the end marker at 12001, so it is no member until the marker moves.
    AddRest(AddColumn(bar, 16000), 0, kEighth);
    CTupletChunkData* tuplet = Tuplet(bar, 3999, bar, 12001);
    CBeamChunkData* found = nullptr;
    EXPECT_TRUE(tuplet->IsWithinOneBeam(false, &found));
    EXPECT_EQ(beam, found);
    // Upper-case letters are stems, so the pattern tells a beamed eighth from an eighth rest.
    EXPECT_EQ("E0E1E0", tuplet->GetRhythmPattern());

    // With the rest the group no longer ends with the beam, unless rests are set aside.
    tuplet->GetEnd()->SetXPosition(16001);
    bar->SortChunks();
    tuplet->CollectMembers();
    EXPECT_EQ("E0E1E0e0", tuplet->GetRhythmPattern());
    EXPECT_FALSE(tuplet->IsWithinOneBeam(false, &found));
    // The first argument sets rests aside, so the three stems are again the whole group.
    EXPECT_TRUE(tuplet->IsWithinOneBeam(true, &found));

    // A stem of another beam breaks it.
    CBeamChunkData* other = CreateBeamDataUndoable(nullptr, Staff(0));
    // The tuplet still holds the same stems, but the last one now belongs to a second beam.
    other->AddStem(stems[2]);
    EXPECT_FALSE(tuplet->IsWithinOneBeam(true, &found));
}

// ---------------------------------------------------------------- undo

TEST_F(TupletInScore, EveryChangeIsUndoneRecordForRecord)
{
    CMeasure* bar = Measure(0, 0);
    Columns(bar, {4000, 8000, 12000});
    // The image covers the whole score, so a marker or record left behind by an undo would show.
    const std::vector<uint8_t> before = Bytes();

    CTupletChunkData* tuplet = nullptr;
    Act([&](CEditTransaction* t) { tuplet = CreateTupletUndoable(t, bar, 3999, bar, 12001); });
    ASSERT_NE(nullptr, tuplet);
    // The id is kept because the object goes away with the deletion, and the restored one is found
    // by its id.
    const int32_t id = tuplet->GetId();
    Staff(0)->UpdateLongChunkData();
    EXPECT_EQ(3u, tuplet->GetMembers().size());
    const std::vector<uint8_t> created = Bytes();

    // Five changes in one Act make one step in the history, so a single undo must take all of them
    // back.
    Act([&](CEditTransaction* t) {
        tuplet->SetRatioUndoable(t, 5, 4, "5");
        tuplet->SetBracketHeightUndoable(t, 0, 0x087FF000);
        tuplet->SetBracketHeightUndoable(t, 1, 0x087FF100);
        tuplet->ChangeVoiceUndoable(t, 1);
        tuplet->SetHiddenUndoable(t, true);
    });
    EXPECT_EQ(5, tuplet->GetActualCount());
    const std::vector<uint8_t> changed = Bytes();

    Act([&](CEditTransaction* t) { tuplet->DeleteUndoable(t); }, 44082);
    EXPECT_EQ(nullptr, Staff(0)->FindLongChunkData(id));
    // The markers go with the tuplet: the score is byte for byte what it was before the creation.
    EXPECT_TRUE(SameBytes(before, Bytes()));

    // Undoing the deletion brings back the id, the markers, ratio and label.
    ASSERT_EQ(1, History().Undo());
    // Undo may build a new object, so the tuplet is looked up by id and the old pointer is not
    // used again.
    auto* restored = static_cast<CTupletChunkData*>(Staff(0)->FindLongChunkData(id));
    ASSERT_NE(nullptr, restored);
    EXPECT_EQ(5, restored->GetActualCount());
    EXPECT_EQ(4, restored->GetNormalCount());
    EXPECT_EQ("5", restored->GetLabel());
    EXPECT_NE(nullptr, restored->GetBegin());
    EXPECT_NE(nullptr, restored->GetEnd());
    // The image taken after the changes also covers the heights, the voice and the hidden flag,
    // which have no checks of their own here.
    EXPECT_TRUE(SameBytes(changed, Bytes()));

    // The first undo restored the deleted tuplet, this one reverses the five changes, and the next
    // removes the tuplet.
    ASSERT_EQ(1, History().Undo());
    EXPECT_TRUE(SameBytes(created, Bytes()));
    ASSERT_EQ(1, History().Undo());
    EXPECT_TRUE(SameBytes(before, Bytes()));
    // Redo moves forward one step at a time: it brings back the creation but not yet the changes.
    ASSERT_EQ(1, History().Redo());
    EXPECT_TRUE(SameBytes(created, Bytes()));
}

TEST_F(TupletInScore, OperationsExchangeTheirValuesAndFailWithoutTarget)
{
    CMeasure* bar = Measure(0, 0);
    // The measure has no columns, so the tuplet has no members; the operations need just the
    // object itself.
    CTupletChunkData* tuplet = Tuplet(bar, 100, bar, 200);
    tuplet->SetRatio(3, 2, "3");
    tuplet->SetBracketHeight(1, 0x08801000);

    COpTupletSetData setData(*tuplet, 7, 4, "7");
    // The operations are run by hand outside a transaction, so they must be bound to the document
    // before Execute.
    setData.Bind(&doc);
    ASSERT_TRUE(setData.Execute());
    EXPECT_EQ(7, tuplet->GetActualCount());
    // The inverse is made after Execute, when the operation holds the values it replaced: 3, 2 and
    // "3".
    std::unique_ptr<COperation> back = setData.CreateInverse();
    ASSERT_TRUE(back->Execute());
    EXPECT_EQ(3, tuplet->GetActualCount());
    EXPECT_EQ(2, tuplet->GetNormalCount());
    EXPECT_EQ("3", tuplet->GetLabel());

    COpTupletParam height(*tuplet, 1, 0x087FF800);
    height.Bind(&doc);
    ASSERT_TRUE(height.Execute());
    EXPECT_EQ(0x087FF800, tuplet->GetBracketHeight(1));
    std::unique_ptr<COperation> lower = height.CreateInverse();
    ASSERT_TRUE(lower->Execute());
    EXPECT_EQ(0x08801000, tuplet->GetBracketHeight(1));

    // Once the tuplet is gone the inverse finds nothing and changes nothing.
    tuplet->DeleteUndoable(nullptr);
    // The inverse already ran once. It has to look for its target anew, so that it does not reach
    // for the deleted tuplet.
    lower->ResetResolved();
    EXPECT_FALSE(lower->Execute());
    back->ResetResolved();
    EXPECT_FALSE(back->Execute());
}

TEST_F(TupletInScore, VoiceOfTheFirstMemberLeadsTheTuplet)
{
    CMeasure* bar = Measure(0, 0);
    Columns(bar, {4000, 8000});
    CTupletChunkData* tuplet = Tuplet(bar, 3999, bar, 8001);
    tuplet->SetVoice(0);
    // Collecting again after setting the voice limits the members to voice 0, so the first member
    // is known to be in that slot.
    tuplet->CollectMembers();
    CDurationChunk* first = tuplet->GetFirstMember();
    ASSERT_NE(nullptr, first);
    // When the first member goes to another voice, the tuplet follows. Otherwise it would stay
    // tied to voice 0 and no longer collect its own first member.
    first->ChangeVoice(nullptr, 2);
    EXPECT_EQ(2, first->GetVoiceSlot());
    EXPECT_EQ(2, tuplet->GetVoice());
}

TEST_F(TupletInScore, DraggingAnEndHandleSetsTheHeightsTheStyleAllows)
{
    CMeasure* bar = Measure(0, 0);
    Columns(bar, {4000, 8000});
    CTupletChunkData* tuplet = Tuplet(bar, 3999, bar, 8001);
    CTupletChunk* piece = static_cast<CTupletChunk*>(tuplet->GetPieces()[0]);
    CChunkDrag drag;
    drag.kind = CChunkItem::kEndHandle;
    // The end handle stands past the piece by the extension, so the drag is given that x.
    const int32_t endX = piece->GetEndX() + tuplet->GetEndExtension(piece->GetSpace());
    const std::vector<uint8_t> before = Bytes();

    // Flat brackets: both ends follow the dragged one.
    Act([&](CEditTransaction* t) { piece->ChangeBasePitch(drag, endX, 0x08801400, t); });
    EXPECT_EQ(0x08801400, tuplet->GetBracketHeight(0));
    EXPECT_EQ(0x08801400, tuplet->GetBracketHeight(1));
    ASSERT_EQ(1, History().Undo());
    EXPECT_TRUE(SameBytes(before, Bytes()));

    // Round brackets: only the dragged end.
    doc.SetPrefInt(8208, CTupletChunkData::kRound);
    Act([&](CEditTransaction* t) { piece->ChangeBasePitch(drag, endX, 0x08801400, t); });
    // The undo above put both heights back to the default, so an unchanged start height shows that
    // this style moves the ends separately.
    EXPECT_EQ(CTupletChunkData::kDefaultHeight, tuplet->GetBracketHeight(0));
    EXPECT_EQ(0x08801400, tuplet->GetBracketHeight(1));
    drag.kind = CChunkItem::kBeginHandle;
    Act([&](CEditTransaction* t) { piece->ChangeBasePitch(drag, piece->GetStartX(), 0x08801200, t); });
    EXPECT_EQ(0x08801200, tuplet->GetBracketHeight(0));
    // The end keeps the height from the drag before.
    EXPECT_EQ(0x08801400, tuplet->GetBracketHeight(1));
}

TEST_F(TupletInScore, MarkersFollowTheColumnsTheTupletStartsAndEndsAt)
{
    CMeasure* bar = Measure(0, 0);
    auto columns = Columns(bar, {4000, 8000, 12000});
    CTupletChunkData* tuplet = Tuplet(bar, 3999, bar, 12001);
    CDurationChunk* first = columns[0]->GetVoiceChunk(0);
    CDurationChunk* last = columns[2]->GetVoiceChunk(0);

    // The column moved left: the begin marker goes one unit left of it.
    columns[0]->SetXPosition(3000);
    first->RebuildSpansStartingHere(nullptr, 3000, false, false);
    EXPECT_EQ(2999, tuplet->GetBegin()->GetXPosition());
    // With keep, a marker at or right of the given x stays.
    first->RebuildSpansStartingHere(nullptr, 2000, false, true);
    EXPECT_EQ(2999, tuplet->GetBegin()->GetXPosition());

    columns[2]->SetXPosition(14000);
    last->RebuildSpansEndingHere(nullptr, 14000, false, false);
    // The end marker goes one unit right of its column, the mirror of the begin marker, so the
    // column stays inside.
    EXPECT_EQ(14001, tuplet->GetEnd()->GetXPosition());
    EXPECT_EQ(3u, tuplet->GetMembers().size());
    // A chunk that does not end the tuplet moves nothing.
    columns[1]->GetVoiceChunk(0)->RebuildSpansEndingHere(nullptr, 9000, true, false);
    EXPECT_EQ(14001, tuplet->GetEnd()->GetXPosition());
}

TEST(TupletStaff, MarkersOnAnotherStaffMoveTheTupletThereWithItsProperties)
{
    // Two staves with one bar: the same bar is used on the upper and the lower staff.
    CSymbolFixture grid(2, 1);
    CMeasure* upper = grid.Measure(0, 0);
    CMeasure* lower = grid.Measure(0, 1);
    CTupletChunkData* tuplet = CreateTupletUndoable(nullptr, upper, 1000, upper, 9000);
    tuplet->SetRatio(5, 4, "5");
    tuplet->SetVoice(1);
    // Moving the markers does not move the tuplet, which stays in the list of the upper staff
    // until its staff is fixed.
    tuplet->GetBegin()->ChangeMeasureUndoable(nullptr, lower);
    tuplet->GetEnd()->ChangeMeasureUndoable(nullptr, lower);
    // The image holds this mixed state, with markers below and tuplet above, because that is what
    // the undo has to restore.
    const std::vector<uint8_t> before = grid.Bytes();

    // The fix follows the markers: the tuplet leaves the list of the upper staff and is listed
    // once on the lower one.
    grid.Act([&](CEditTransaction* t) { tuplet->FixStaffUndoable(t); });
    EXPECT_TRUE(grid.Staff(0)->GetLongChunkData().empty());
    ASSERT_EQ(1u, grid.Staff(1)->GetLongChunkData().size());
    const auto* moved = static_cast<const CTupletChunkData*>(grid.Staff(1)->GetLongChunkData()[0].get());
    ASSERT_EQ(CTupletChunkData::kTag, moved->GetTag());
    EXPECT_EQ(5, moved->GetActualCount());
    EXPECT_EQ(4, moved->GetNormalCount());
    EXPECT_EQ("5", moved->GetLabel());
    EXPECT_EQ(1, moved->GetVoice());
    EXPECT_EQ(lower, moved->GetBegin()->GetMeasure());

    ASSERT_EQ(1, grid.History().Undo());
    EXPECT_TRUE(SameBytes(before, grid.Bytes()));
}

// ---------------------------------------------------------------- files

TEST(TupletFile, TupletsAcrossBarlinesSaveReadAndSaveByteIdentical)
{
    // Every measure of the test score holds a column with a quarter rest at x 2000.
    CEnfTestScore built;
    CSystemManager& grid = built.Score().GetPart(0)->GetSystemManager();
    CEditTransaction& transaction = *built.doc.GetEditTransaction();
    transaction.Begin(44164);
    // The markers enclose x 2000 in the first and third bars, and the whole second bar lies
    // between them, so the tuplet gets three members on the first staff.
    CTupletChunkData* across = CreateTupletUndoable(&transaction, grid.GetSystem(0)->GetMeasure(0), 1999,
                                                    grid.GetSystem(2)->GetMeasure(0), 2001);
    // This one lies within a single bar of the second staff, so the file holds both kinds, one on
    // each staff.
    CTupletChunkData* inner = CreateTupletUndoable(&transaction, grid.GetSystem(1)->GetMeasure(1), 1000,
                                                   grid.GetSystem(1)->GetMeasure(1), 3000);
    ASSERT_NE(nullptr, across);
    ASSERT_NE(nullptr, inner);
    across->SetRatioUndoable(&transaction, 5, 4, "5");
    across->SetBracketHeightUndoable(&transaction, 0, 0x087FF700);
    inner->SetRatioUndoable(&transaction, 7, 3, "7:3");
    inner->SetHiddenUndoable(&transaction, true);
    transaction.End();
    // Updates the first staff alone, because the member check before saving concerns just the
    // tuplet that crosses barlines.
    grid.GetStaff(0)->UpdateLongChunkData();
    EXPECT_EQ(3u, across->GetMembers().size());

    // A read file (its ids renumbered in file order) saves as it was read.
    CLoadedDocument first(SaveToBytes(built.Score()));
    ASSERT_TRUE(first.loaded);
    // The first save is not compared, since reading renumbers the ids. The save of the read score
    // is the reference, and reading and saving that one again must give the same bytes.
    const std::vector<uint8_t> once = SaveToBytes(first.Score());
    CLoadedDocument second(once);
    ASSERT_TRUE(second.loaded);
    EXPECT_TRUE(SameBytes(once, SaveToBytes(second.Score())));

    // Finds the tuplet of a staff in the score read last. It gives null unless the staff lists
    // exactly one spanning symbol and that one is a tuplet, so a lost or doubled record fails the
    // checks below.
    const auto tupletOf = [&](int staff) -> CTupletChunkData* {
        const auto& list = second.Score().GetPart(0)->GetSystemManager().GetStaff(staff)->GetLongChunkData();
        return list.size() == 1 && list[0]->GetTag() == CTupletChunkData::kTag
                   ? static_cast<CTupletChunkData*>(list[0].get())
                   : nullptr;
    };
    CTupletChunkData* acrossBack = tupletOf(0);
    ASSERT_NE(nullptr, acrossBack);
    EXPECT_EQ(3, acrossBack->GetPieceCount());
    ASSERT_EQ(3u, acrossBack->GetMembers().size());
    EXPECT_EQ("5", acrossBack->GetLabel());
    // 43008 * 4 / 5 is 34406 after cutting the fraction. The ratio and the membership therefore
    // both came back from the file.
    EXPECT_EQ(kQuarterTicks * 4 / 5, acrossBack->GetMembers()[1]->GetSoundingLength(false));
    CTupletChunkData* innerBack = tupletOf(1);
    ASSERT_NE(nullptr, innerBack);
    EXPECT_TRUE(innerBack->IsHidden());
    ASSERT_EQ(1u, innerBack->GetMembers().size());
    // 43008 * 3 / 7 is exactly 18432.
    EXPECT_EQ(kQuarterTicks * 3 / 7, innerBack->GetFirstMember()->GetSoundingLength(false));
}

} // namespace

TEST(TupletStaff, APartGoingAwayDestroysItsSpanningSymbolsWhileItsMeasuresAreWhole)
{
    // The fixture is on the heap so that the test can choose the moment of its destruction.
    auto grid = std::make_unique<CSymbolFixture>(2, 1);
    CMeasure* lower = grid->Measure(0, 1);
    ASSERT_NE(CreateTupletUndoable(nullptr, lower, 1000, lower, 9000), nullptr);
    // The update builds the pieces in the measure; without them there would be nothing to take out
    // of it later.
    grid->Staff(1)->UpdateLongChunkData();
    // A damaged file can leave a measure naming a staff that does not list it:
    // the tuplet's pieces leave that measure before any staff is gone.
    lower->SetStaff(grid->Staff(0));
    // There is nothing to compare afterwards: the test passes if the destruction runs through
    // without a crash.
    grid.reset();
}

}  // namespace tuplet_test
