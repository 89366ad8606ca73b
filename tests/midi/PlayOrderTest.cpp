// The play order as a table of barline and jump layouts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SyncedScore.h"
#include "midi/MidiPlayOrder.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Jump.h"

using namespace sync_test;

namespace {

// Past index the defaults describe a plain barline, so a table row spells out its fields only as
// far as the last one it needs.
struct BarlineSpec {
    int index; // barline i starts system i; the last one ends the last system
    int kind = CBarlineChunk::kSingle;
    // A bit mask of passes: 1 opens the ending of the first pass, 2 that of the second.
    int32_t endings = 0;
    bool endingEnd = false;
    // Total plays, taken from the left repeat: with 3 there the section sounds in passes 0, 1 and
    // 2, though the right repeat keeps its 2.
    int repeatCount = 2;
    std::vector<int> jumps = {};
};

struct Layout {
    const char* name;
    int systems;
    std::vector<BarlineSpec> barlines;
    // System and pass of each entry, "2.1" for system 2 in its second pass.
    std::string wanted;
};

// A layout of n systems has n + 1 barlines: of 4 systems, index 3 is the start barline of the last
// one and index 4 its end barline.
CBarlineChunk* BarlineAt(CSyncedScore& score, int index, int systems)
{
    return index < systems ? score.System(index)->GetStartBarline() : score.System(systems - 1)->GetEndBarline();
}

// An entry is preceded by a blank only once something is written, so the text compares directly
// with Layout::wanted; an empty order gives an empty text.
std::string Entries(const CMidiPlayOrder& order)
{
    std::string out;
    for (int i = 0; i < order.GetCount(); ++i) {
        if (!out.empty())
            out += " ";
        out += std::to_string(order.GetEntry(i).systemNumber) + "." + std::to_string(order.GetEntry(i).pass);
    }
    return out;
}

// Returns void because ASSERT_NE needs it; a failure there leaves this function, not the test that
// called it.
void Apply(CSyncedScore& score, const Layout& layout)
{
    for (const BarlineSpec& spec : layout.barlines) {
        CBarlineChunk* barline = BarlineAt(score, spec.index, layout.systems);
        ASSERT_NE(barline, nullptr);
        barline->SetParam(CBarlineChunk::kParamKind, spec.kind);
        barline->SetParam(CBarlineChunk::kParamRepeatCount, spec.repeatCount);
        barline->SetAltEndingStart(spec.endings);
        barline->SetAltEndingEnd(spec.endingEnd);
        for (int kind : spec.jumps)
            barline->AddJump(std::make_unique<CJumpChunk>(score.doc.NewObjectId(), kind));
    }
}

} // namespace

TEST(PlayOrder, UnfoldsRepeatsEndingsAndJumps)
{
    using B = CBarlineChunk;
    // In the endings row pass 0 plays systems 0 to 2; pass 1 skips system 2, whose ending is for
    // the first pass, and goes on at 3, which is outside the repeat and so in pass 0 again. A jump
    // back raises the pass as a repeat does: after the D.C. system 0 is "0.1".
    const Layout layouts[] = {
        {"no repeats", 4, {}, "0.0 1.0 2.0 3.0"},
        {"left repeat", 4, {{1, B::kLeftRepeat}, {3, B::kRightRepeat}}, "0.0 1.0 2.0 1.1 2.1 3.0"},
        {"repeat count 3", 4, {{1, B::kLeftRepeat, 0, false, 3}, {3, B::kRightRepeat}},
         "0.0 1.0 2.0 1.1 2.1 1.2 2.2 3.0"},
        {"first and second endings", 5,
         {{0, B::kLeftRepeat}, {2, B::kSingle, 1}, {3, B::kRightRepeat, 2}, {4, B::kSingle, 0, true}},
         "0.0 1.0 2.0 0.1 1.1 3.0 4.0"},
        {"right repeat without a left one", 3, {{2, B::kRightRepeat}}, "0.0 1.0 0.1 1.1 2.0"},
        {"d.c. al fine", 4, {{2, B::kSingle, 0, false, 2, {CJumpChunk::kFine}}, {4, B::kFinal, 0, false, 2, {CJumpChunk::kDaCapoAlFine}}},
         "0.0 1.0 2.0 3.0 0.1 1.1"},
        {"to coda waits for the al coda jump", 6,
         {{2, B::kSingle, 0, false, 2, {CJumpChunk::kToCoda}},
          {4, B::kSingle, 0, false, 2, {CJumpChunk::kDaCapoAlCoda, CJumpChunk::kCoda}}},
         "0.0 1.0 2.0 3.0 0.1 1.1 4.0 5.0"},
        {"D.C. ends at its system", 4, {{3, B::kSingle, 0, false, 2, {CJumpChunk::kDaCapo}}},
         "0.0 1.0 2.0 0.1 1.1 2.1"},
        // A damaged repeat count plays the section once, or at most 64 times.
        {"repeat count 0", 3, {{1, B::kLeftRepeat, 0, false, 0}, {2, B::kRightRepeat}}, "0.0 1.0 2.0"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        CSyncedScore score(1, layout.systems);
        Apply(score, layout);
        std::unique_ptr<CMidiPlayOrder> order = score.Midi().GetPart(0)->BuildPlayOrder();
        ASSERT_NE(order, nullptr);
        EXPECT_EQ(Entries(*order), layout.wanted);
    }
}

TEST(PlayOrder, PassCountsStayWithinTheMask)
{
    using B = CBarlineChunk;
    CSyncedScore score(1, 3);
    // A huge repeat count, an ending of bit 40 and a nested repeat of a huge count.
    Apply(score, {"bounded", 3,
                  {{0, B::kLeftRepeat, 0, false, 100000},
                   {1, B::kLeftRepeat, int32_t{1} << 30, false, 1000},
                   {3, B::kRightRepeat}},
                  ""});
    std::unique_ptr<CMidiPlayOrder> order = score.Midi().GetPart(0)->BuildPlayOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_GT(order->GetCount(), 0);
    // Three systems in at most 64 passes give the bound of 192 entries; passes count from 0, so 63
    // is the highest.
    EXPECT_LE(order->GetCount(), 3 * 64);
    for (int i = 0; i < order->GetCount(); ++i)
        EXPECT_LT(order->GetEntry(i).pass, 64);
}

TEST(PlayOrder, SelectedSystemsGiveTheirRunAndTimesFollowTheBars)
{
    CSyncedScore score(1, 5);
    score.Measure(1, 0)->SelectMeasure();
    score.Measure(2, 0)->SelectMeasure();
    score.Measure(4, 0)->SelectMeasure();
    std::unique_ptr<CMidiPlayOrder> order = score.Midi().GetPart(0)->BuildPlayOrder();
    ASSERT_NE(order, nullptr);
    // Systems 1, 2 and 4 are selected. The gap at 3 ends the run, so 4 is not played.
    EXPECT_EQ(Entries(*order), "1.0 2.0");

    // Times: bars of 480 ticks in 4/4.
    EXPECT_EQ(order->GetStartTimeOfEntry(0), 0);
    EXPECT_EQ(order->GetStartTimeOfEntry(1), 480);
    EXPECT_EQ(order->GetTotalLength(), 960);
    // An entry holds its start time but not its end: 479 is still in entry 0, 480 is in entry 1. A
    // time past the total length of 960 gives the last entry.
    EXPECT_EQ(order->FindEntryAtTime(479), 0);
    EXPECT_EQ(order->FindEntryAtTime(480), 1);
    EXPECT_EQ(order->FindEntryAtTime(5000), 1);
    // The index is that of an entry, not of a bar: entry 1 plays system 2. Indexes outside the
    // order give null.
    EXPECT_EQ(order->GetMidiSystem(1), score.System(2)->GetMidiSystem());
    EXPECT_EQ(order->GetMidiSystem(2), nullptr);
    EXPECT_EQ(order->GetMidiSystem(-1), nullptr);
    EXPECT_EQ(order->FindEntryOfSystem(score.System(3)), -1);
    // For a system that is not played, the first flag looks for a later entry and the second for
    // an earlier one: 3 falls back to entry 1, 0 moves on to entry 0, and after 4 nothing follows.
    EXPECT_EQ(order->FindEntryNearSystem(score.System(3), false, true), 1);
    EXPECT_EQ(order->FindEntryNearSystem(score.System(0), true, false), 0);
    EXPECT_EQ(order->FindEntryNearSystem(score.System(4), true, false), -1);

    // A part without a score partner has none.
    CMidiPart* loose = score.Midi().AddPart(1);
    EXPECT_EQ(loose->BuildPlayOrder(), nullptr);
}
