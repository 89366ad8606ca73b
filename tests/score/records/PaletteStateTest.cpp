/*
 * Feeds hand-built byte records to PaletteState::Read and checks the decoded fields, the valid
 * flag and where the stream ends up. Record lays out one record with the list lengths of a Counts,
 * and ReadRecord decodes it and looks for the sentinel behind it. Matching lengths give a valid
 * state; differing ones give a state that is not valid, but their items must still be consumed.
 * Data that ends too early must throw CCorruptFileError instead.
 */
#include <gtest/gtest.h>

#include "score/records/PaletteState.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr uint32_t kSentinel = 0xA5A5A5A5;

// Lengths to put in front of the four lists. The defaults are the ones Read accepts, so Counts{}
// makes a valid record and changing a member spoils it.
struct Counts {
    uint32_t checked = PaletteState::kCommandCount;
    uint32_t custom = PaletteState::kCustomValueCount;
    uint32_t palettes = PaletteState::kPaletteCount;
    uint32_t flyouts = PaletteState::kFlyoutCount;
};

void WritePlaces(CEnfWriteStream& out, uint32_t count, int salt)
{
    out.WriteU32(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Hides every third place, whose flag byte then has no coordinates after it. Salt 1 hides
        // indexes 2 and 5; salt 2 starts with 1 and 4.
        const bool shown = (i + salt) % 3 != 0;
        out.WriteU8(shown ? 1 : 0);
        if (shown) {
            out.WriteI32(static_cast<int32_t>(i) * 10 - 50);
            out.WriteI32(static_cast<int32_t>(i) * 20 + salt);
        }
    }
}

// A palette record as a file of version 581 or later holds it, followed by
// a sentinel that shows whether the reader stayed in step.
std::vector<uint8_t> Record(const Counts& counts)
{
    CEnfWriteStream out;
    out.WriteU8(1);
    out.WriteU32(0x00400010);
    out.WriteU32(counts.checked);
    for (uint32_t i = 0; i < counts.checked; ++i)
        out.WriteU8(i % 7 == 0 ? 1 : 0);
    out.WriteU32(counts.custom);
    for (uint32_t i = 0; i < counts.custom; ++i)
        out.WriteU16(i + 2);
    WritePlaces(out, counts.palettes, 1);
    WritePlaces(out, counts.flyouts, 2);
    out.WriteU32(kSentinel);
    return out.Bytes();
}

PaletteState ReadRecord(std::vector<uint8_t> bytes)
{
    CEnfReadStream in(std::move(bytes), kNewestEnfVersion);
    PaletteState state;
    state.Read(in);
    // A reader that took too few or too many bytes from the lists would find another value here.
    EXPECT_EQ(in.ReadU32(), kSentinel);
    return state;
}

} // namespace

TEST(PaletteState, WriterStoresNoRecordAndReadsItBack)
{
    PaletteState state;
    state.valid = true;
    state.mode = 0x10;
    state.checked[3] = true;
    CEnfWriteStream out;
    state.Write(out);
    // The state is valid and has a checked command, yet the output is the single flag byte 0.
    EXPECT_EQ(out.Bytes(), std::vector<uint8_t>{0});

    CEnfReadStream in(out, nullptr);
    PaletteState back;
    back.Read(in);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_FALSE(back.valid);
    CEnfWriteStream again;
    back.Write(again);
    EXPECT_EQ(again.Bytes(), out.Bytes());
}

TEST(PaletteState, ReadsAFullRecord)
{
    const PaletteState state = ReadRecord(Record({}));
    EXPECT_TRUE(state.valid);
    EXPECT_EQ(state.mode, 0x00400010u);
    EXPECT_TRUE(state.checked[0]);
    EXPECT_FALSE(state.checked[1]);
    // 173 % 7 is 5, so this looks at index 168, the last one Record sets among 174 commands.
    EXPECT_TRUE(state.checked[173 - 173 % 7]);
    EXPECT_EQ(state.custom, (std::array<uint16_t, 5>{2, 3, 4, 5, 6}));
    EXPECT_TRUE(state.palettes[0].shown);
    EXPECT_EQ(state.palettes[0].x, -50);
    EXPECT_EQ(state.palettes[0].y, 1);
    EXPECT_FALSE(state.palettes[2].shown);
    EXPECT_EQ(state.palettes[6].x, 10);
    EXPECT_FALSE(state.flyouts[1].shown);
    // Place 17 is shown because (17 + 2) % 3 is 1, and its y is 17 * 20 + 2 = 342.
    EXPECT_EQ(state.flyouts[17].y, 342);
}

TEST(PaletteState, AWrongCountMakesTheRecordNotValidAndKeepsStep)
{
    struct Case {
        const char* what;
        Counts counts;
    };
    const Case cases[] = {
        {"173 commands", {173, 5, 7, 18}},
        {"no custom values", {174, 0, 7, 18}},
        {"6 palettes", {174, 5, 6, 18}},
        {"19 fly-outs", {174, 5, 7, 19}},
        {"everything off", {175, 6, 8, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ReadRecord(Record(c.counts)).valid);
    }
}

TEST(PaletteState, DamagedRecordsFailAsCorrupt)
{
    // The second set has four wrong lengths: a cut must throw there too, not just leave the state
    // not valid.
    for (const Counts& counts : {Counts{}, Counts{180, 9, 9, 20}}) {
        std::vector<uint8_t> bytes = Record(counts);
        // With the sentinel left on, the longest cuts would still hold a complete record and Read
        // would have no reason to throw.
        bytes.resize(bytes.size() - 4); // the sentinel
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            CEnfReadStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut),
                              kNewestEnfVersion);
            PaletteState state;
            EXPECT_THROW(state.Read(in), CCorruptFileError) << "cut at " << cut;
        }
    }
    // A list count far beyond the data, in each of the four lists.
    for (int hugeList = 0; hugeList < 4; ++hugeList) {
        SCOPED_TRACE(hugeList);
        CEnfWriteStream out;
        out.WriteU8(1);
        out.WriteU32(0);
        const auto list = [&](int index, uint32_t count, int itemBytes) {
            out.WriteU32(index == hugeList ? 0xFFFFFFF0u : count);
            // The oversized list claims 0xFFFFFFF0 items but gets data for three at most.
            const uint32_t items = index == hugeList ? 3 : count;
            for (uint32_t i = 0; i < items * static_cast<uint32_t>(itemBytes); ++i)
                out.WriteU8(index == hugeList ? 1 : 0);
        };
        list(0, PaletteState::kCommandCount, 1);
        list(1, PaletteState::kCustomValueCount, 2);
        // One byte per place is enough, since a zero flag means hidden and no coordinates follow.
        list(2, PaletteState::kPaletteCount, 1);
        list(3, PaletteState::kFlyoutCount, 1);
        CEnfReadStream in(out, nullptr);
        PaletteState state;
        EXPECT_THROW(state.Read(in), CCorruptFileError);
    }
}
