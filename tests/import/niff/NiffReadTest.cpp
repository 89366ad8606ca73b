// The NIFF file reader: header, setup section, index, geometry, cursors,
// tags and strings, and damaged files.

#include <gtest/gtest.h>

#include "import/niff/NiffRead.h"
#include "import/niff/NiffWriter.h"
#include "support/TestSupport.h"

namespace {

// One page of one system of two staves with complete headers.
Bytes SimpleFile(NiffWriter& w, int staffWidth = 1950) {
    // Both staves share left edge 300 and height 60; their tops are 300 and 500, figures the index
    // test relies on.
    std::vector<Bytes> staves;
    for (int i = 0; i < 2; ++i)
        staves.push_back(w.Staff(w.StaffHeader(300, 300 + 200 * i, staffWidth, 60),
                                 {w.MeasureStart(0), w.Event(100), w.Stem(), w.Note(4, 0), w.Barline()}));
    return w.Build({w.Page(2550, 3300, {w.System(staves)})});
}

// The message recorder is declared before the reader, so it is constructed first and destroyed
// last. LoadBytes runs in the constructor body, once both exist, and so any message it raises is
// already in the list when a test looks.
struct Load {
    CScriptedMessages messages;
    CNiffRead read;
    int result = 0;
    explicit Load(const Bytes& bytes) { result = read.LoadBytes(bytes, "/tmp/x.nif"); }
    // Gives 0 when nothing was reported, so an expectation on an id fails plainly instead of
    // calling back() on an empty list.
    uint32_t Id() const { return messages.Messages().empty() ? 0 : messages.Messages().back().id; }
};

}  // namespace

TEST(NiffRead, ReaderMessagesCarryTheirIdIconAndText) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t id;
        uint32_t style;
        // Null where the wording is not checked; the loop then compares only the id and the style.
        const char* text;
    };
    NiffWriter w;
    Bytes good = SimpleFile(w);
    Bytes ffin = good;
    // Offset 8 is the form type, after the 4 bytes of RIFX and the 4-byte length.
    std::copy_n("FFIN", 4, ffin.begin() + 8);
    // The form length still counts the two dropped bytes, so it no longer agrees with the data.
    Bytes shortFile(good.begin(), good.end() - 2);
    Bytes noSetup = good;
    // Offset 20 is the type of the first list: 12 bytes of form header, then LIST and its length,
    // 4 bytes each.
    std::copy_n("setq", 4, noSetup.begin() + 20);
    NiffWriter units;
    units.unitsCode = 0;
    NiffWriter version;
    version.version = "6c";
    const Case cases[] = {
        {"FFIN", ffin, 57365, MB_OK, "\"\"/tmp/x.nif\"\" is not a valid NIFF file !"},
        {"short", shortFile, 57360, MB_OK, "File \"\"/tmp/x.nif\"\" has size mismatch !"},
        {"twelve bytes", Bytes(good.begin(), good.begin() + 12), 57365, MB_OK, nullptr},
        {"setup type", noSetup, 57361, MB_OK, "Invalid NIFF Setup Section in file \"\"/tmp/x.nif\"\" !"},
        {"units 0", SimpleFile(units), 57364, MB_OK | MB_ICONINFORMATION,
         "File \"\"/tmp/x.nif\"\" has not enough graphical data ."},
        {"version", SimpleFile(version), 57363, MB_OK | MB_ICONINFORMATION,
         "File \"\"/tmp/x.nif\"\" :\nNIFF version 6c is not supported ."},
    };
    for (const Case& c : cases) {
        Load load(c.bytes);
        EXPECT_EQ(load.result, 0) << c.what;
        // Fatal on failure, because the checks below index the first message.
        ASSERT_EQ(load.messages.Messages().size(), 1u) << c.what;
        EXPECT_EQ(load.Id(), c.id) << c.what;
        EXPECT_EQ(load.messages.Messages()[0].style, c.style) << c.what;
        if (c.text) {
            EXPECT_EQ(load.messages.Messages()[0].text, c.text) << c.what;
        }
    }
}

TEST(NiffRead, LoadsAndIndexesAWellFormedFile) {
    NiffWriter w;
    // Upper case here, against the writer's default of 6b; it must load and give version index 0.
    w.version = "6B";
    Bytes bytes = SimpleFile(w);
    // Bytes after the form are ignored.
    bytes.push_back(0x55);
    Load load(bytes);
    ASSERT_EQ(load.result, 1);
    EXPECT_TRUE(load.messages.Messages().empty());
    EXPECT_EQ(load.read.GetVersionIndex(), 0);
    EXPECT_EQ(load.read.GetPageCount(), 1);
    EXPECT_EQ(load.read.GetSystemCount(0), 1);
    EXPECT_EQ(load.read.GetStaffCount(0, 0), 2);
    EXPECT_EQ(load.read.GetStaffLineCount(0, 0, 1), 5);
    // Page 0 has only system 0, so asking for system 1 yields -1 instead of a count.
    EXPECT_EQ(load.read.GetStaffCount(0, 1), -1);
    const NiffStaffRec* staff = load.read.StaffRec(0, 0, 1);
    EXPECT_EQ(staff->rect.left, 300);
    EXPECT_EQ(staff->rect.top, 500);
    // Right and bottom are inclusive: 300 + 1950 - 1 = 2249 and 500 + 60 - 1 = 559.
    EXPECT_EQ(staff->rect.right, 2249);
    EXPECT_EQ(staff->rect.bottom, 559);
    const NiffSystemRec* system = load.read.SystemRec(0, 0);
    // The system's rectangle encloses its staves: the top comes from staff 0 and the bottom from
    // staff 1.
    EXPECT_EQ(system->rect.top, 300);
    EXPECT_EQ(system->rect.bottom, 559);
}

TEST(NiffRead, UnitDefaultsAndRefusals) {
    struct Case {
        int code, count;
        int expected;  // units count, or 0 for a refusal
    };
    // Points count 8192 gives 589824 units an inch: 0 in 16 bits.
    const Case cases[] = {{1, 0, 300}, {2, 0, 118}, {3, 0, 1}, {1, 600, 600}, {0, 0, 0}, {0, 300, 0},
                          {4, 0, 0},   {1, -1, 0},  {3, 8192, 0}, {3, 8191, 8191}};
    // A stored count of 0 selects the default of its unit code: 300, 118 or 1 for codes 1, 2 and
    // 3. The last two cases sit on either side of the 16-bit limit: 8191 * 72 = 589752 leaves
    // 65464 in the low 16 bits and loads, while 8192 * 72 is exactly 9 * 65536 and leaves 0.
    for (const Case& c : cases) {
        NiffWriter w;
        w.unitsCode = c.code;
        w.unitsCount = c.count;
        Load load(SimpleFile(w));
        EXPECT_EQ(load.result, c.expected ? 1 : 0) << c.code << " " << c.count;
        if (c.expected) {
            EXPECT_EQ(load.read.GetUnitsCount(), c.expected);
        }
        else EXPECT_EQ(load.Id(), 57364u);
    }
}

TEST(NiffRead, SetupSectionRequirements) {
    {
        NiffWriter w;
        // Build still writes the prts list, so it is the missing part inside it that is refused,
        // not a missing list.
        w.parts.clear();
        Load load(SimpleFile(w));
        EXPECT_EQ(load.Id(), 57361u) << "empty prts";
    }
    {
        NiffWriter w;
        w.writeClt = false;
        Load load(SimpleFile(w));
        EXPECT_EQ(load.Id(), 57361u) << "no chunk-length table";
    }
    {
        NiffWriter w;
        // Build writes the fnts list with no children. Unlike prts, that is accepted and gives a
        // font count of 0.
        w.fonts.clear();
        Load load(SimpleFile(w));
        EXPECT_EQ(load.result, 1) << "an empty fnts list is no fault";
        EXPECT_EQ(load.read.GetFontCount(), 0);
    }
    {
        NiffWriter w;
        // The ISFT text is what makes IsProducer true here; the other tests in this file write no
        // INFO list.
        w.info = {{"ISFT", "KORVANTA's TONESIFT 2.1"}};
        // Two staves of different widths: the producer's files end both at the system's right edge.
        std::vector<Bytes> staves{
            w.Staff(w.StaffHeader(300, 300, 1000, 60), {w.MeasureStart(0)}),
            w.Staff(w.StaffHeader(300, 500, 1950, 60), {w.MeasureStart(0)})};
        Load load(w.Build({w.Page(2550, 3300, {w.System(staves)})}));
        ASSERT_EQ(load.result, 1);
        EXPECT_TRUE(load.read.IsProducer());
        // By its own header staff 0 would end at 300 + 1000 - 1 = 1299. It is expected at 2249,
        // the right edge of the wider staff 1.
        EXPECT_EQ(load.read.StaffRec(0, 0, 0)->rect.right, 2249);
    }
}

TEST(NiffRead, WideAndNarrowStringOffsets) {
    for (bool wide : {false, true}) {
        NiffWriter w;
        // The writer stores no flag for the width. Only field sizes and the fixed lengths in the
        // table differ, for example 10 or 14 bytes for a part, so IsWide has to be derived from
        // the file's contents.
        w.wide = wide;
        w.parts = {{"Violin", "Vl.", -2}};
        Load load(SimpleFile(w));
        ASSERT_EQ(load.result, 1);
        EXPECT_EQ(load.read.IsWide(), wide);
        int64_t at = -1;
        // Field offsets count from the chunk's id: 8 bytes of header and the part's leading 16-bit
        // field put the name at 10 in both widths.
        ASSERT_TRUE(load.read.GetStringOffset(load.read.GetPart(0), 10, at));
        EXPECT_EQ(load.read.GetString(at), "Violin");
        int transposition = 0;
        // Transposition follows two string offsets and three single bytes: 8 + 2 + 2 * 2 + 3 = 17
        // narrow, 8 + 2 + 2 * 4 + 3 = 21 wide. Reading it signed is what turns the stored byte
        // back into -2.
        ASSERT_TRUE(load.read.FieldS8(load.read.GetPart(0), wide ? 21 : 17, transposition));
        EXPECT_EQ(transposition, -2);
    }
}

TEST(NiffRead, StringsTagsAndFixedParts) {
    NiffWriter w;
    // Must come before SimpleFile, whose Build adds the part names; that puts "abc" at offset 0.
    // An offset into the middle of a text reads on to its zero byte, and one outside the table
    // gives an empty string.
    w.Str("abc");
    Load load(SimpleFile(w));
    ASSERT_EQ(load.result, 1);
    EXPECT_EQ(load.read.GetString(0), "abc");
    EXPECT_EQ(load.read.GetString(1), "bc");
    EXPECT_EQ(load.read.GetString(-1), "");
    EXPECT_EQ(load.read.GetString(1 << 20), "");

    const int c = load.read.OpenCursor();
    // The first step of a fresh cursor lands on the header of the first staff.
    NiffChunk header = load.read.NextChunk(c, CNiffRead::kNext);
    ASSERT_TRUE(load.read.IsId(header, "sthd"));
    int v = 0;
    EXPECT_TRUE(load.read.TagS16(load.read.FindTag(header, 48), 0, v));
    EXPECT_EQ(v, 1950);
    // The writer puts no tag 29 in a staff header, so the lookup must come back empty.
    EXPECT_FALSE(load.read.FindTag(header, 29));
    // The stem's fixed part is empty and it has no tags.
    NiffChunk chunk = header;
    // The loop also stops on an empty chunk at the end, hence the assertion after it.
    while ((chunk = load.read.NextChunk(c, CNiffRead::kNext)) && !load.read.IsId(chunk, "stem")) {}
    ASSERT_TRUE(chunk);
    EXPECT_FALSE(load.read.NextTag(chunk, {}));
    // A field past the chunk's data is missing.
    EXPECT_FALSE(load.read.FieldU8(chunk, 8, v));
}

TEST(NiffRead, ChunksOutsideTheTableOrFilledByTheirFixedPartHaveNoTags) {
    NiffWriter w;
    // "zzzz" is not in the table; "tmsl" with a fixed length covering the whole chunk.
    Bytes unknown = RawChunk("zzzz", Cat({Place(1, 2)}));
    Bytes staff = w.Staff(w.StaffHeader(300, 300, 1950, 60), {w.MeasureStart(0), unknown});
    Load load(w.Build({w.Page(2550, 3300, {w.System({staff})})}));
    ASSERT_EQ(load.result, 1);
    const int c = load.read.OpenCursor();
    NiffChunk chunk;
    while ((chunk = load.read.NextChunk(c, CNiffRead::kNext)) && !load.read.IsId(chunk, "zzzz")) {}
    // The chunk does hold six bytes shaped like a placement tag. RawChunk bypasses the length
    // table, though, so nothing tells where its fixed part ends and no tag may be returned.
    ASSERT_TRUE(chunk);
    EXPECT_FALSE(load.read.NextTag(chunk, {}));
    EXPECT_EQ(load.read.ChunkIndex(chunk), 0);

    NiffWriter filled;
    // Build writes extra entries first, so the table lists tmsl twice: 7, then the writer's own 1.
    // Finding no tags depends on the first entry being the one used.
    filled.extraClt = {{"tmsl", 7}};
    Bytes s2 = filled.Staff(filled.StaffHeader(300, 300, 1950, 60), {filled.Tmsl(1, 0, 0)});
    (void)s2;
    // Tmsl written by this writer is 1 + 6 bytes: a fixed length of 7 leaves no tags.
    Bytes file = filled.Build({filled.Page(2550, 3300, {filled.System({s2})})});
    Load second(file);
    ASSERT_EQ(second.result, 1);
    const int d = second.read.OpenCursor();
    // Steps over the staff header, so that the next call returns the measure start.
    second.read.NextChunk(d, CNiffRead::kNext);
    NiffChunk tmsl = second.read.NextChunk(d, CNiffRead::kNext);
    ASSERT_TRUE(second.read.IsId(tmsl, "tmsl"));
    EXPECT_FALSE(second.read.NextTag(tmsl, {}));
}

TEST(NiffRead, CursorsSeekAndCount) {
    NiffWriter w;
    Load load(SimpleFile(w));
    ASSERT_EQ(load.result, 1);
    CNiffRead& r = load.read;
    int opened[8];
    // Eight cursors, 0 to 7, can be open at once. A ninth open or a clone then gives -3, and a
    // closed slot is handed out again, which is why the clone below becomes 3.
    for (int& c : opened) c = r.OpenCursor();
    EXPECT_EQ(opened[7], 7);
    EXPECT_EQ(r.OpenCursor(), -3);
    EXPECT_EQ(r.CloneCursor(0), -3);
    EXPECT_EQ(r.CloseCursor(3), 0);
    EXPECT_EQ(r.CloseCursor(3), -2);
    const int c = r.CloneCursor(0);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(r.SeekStaff(c, CNiffRead::kNext), 0);  // page 0 and system 0 selected first
    EXPECT_EQ(r.GetPageIndex(c), 0);
    EXPECT_EQ(r.SeekStaff(c, CNiffRead::kNext), 1);
    EXPECT_EQ(r.SeekStaff(c, CNiffRead::kNext), -1);  // past the last: keeps staff 1
    EXPECT_EQ(r.GetStaffIndex(c), 1);
    // An index beyond the last staff gives -4, not the -1 of stepping past the end. The cursor
    // stays on staff 1, as the step back to 0 shows.
    EXPECT_EQ(r.SeekStaff(c, 2), -4);
    EXPECT_EQ(r.SeekStaff(c, CNiffRead::kPrevious), 0);
    EXPECT_EQ(r.SeekStaff(c, CNiffRead::kLast), 1);
    // Clearing the page also drops the staff selected beneath it.
    EXPECT_EQ(r.SeekPage(c, CNiffRead::kClear), -1);
    EXPECT_EQ(r.GetStaffIndex(c), -1);
    EXPECT_EQ(r.SeekPage(c, CNiffRead::kPrevious), 0);
    // Cursor 9 was never opened; the result is the -2 that closing a closed cursor gives.
    EXPECT_EQ(r.SeekSystem(9, 0), -2);
}

TEST(NiffRead, GeometryEstimate) {
    // One staff header without its width: every staff is estimated.
    NiffWriter w;
    // The incomplete header keeps its placement and height and lacks only tag 48, the width. The x
    // values of the three measure starts add up to the estimated width; the event at 100 does not
    // count.
    auto staffOf = [&](int y, bool complete) {
        Bytes header = complete ? w.StaffHeader(300, y, 1950, 60) : w.C("sthd", {}, {Place(300, y), Tag16(17, {60})});
        return w.Staff(header, {w.MeasureStart(0, 60), w.Event(100), w.MeasureStart(1000, 60),
                                w.MeasureStart(900, 60)});
    };
    {
        Load load(w.Build({w.Page(2550, 3300, {w.System({staffOf(300, true), staffOf(500, false)}),
                                              w.System({staffOf(900, true)})})}));
        ASSERT_EQ(load.result, 1);
        // Width 1900 (0 + 1000 + 900), height 60; margin (2550 - 1900) / 2 = 325;
        // gap (3300 - 650 - 180) / (2 + 3 - 2) = 823.33 -> 823.
        const NiffRect a = load.read.StaffRec(0, 0, 0)->rect;
        // The header of this staff is complete and says 300, yet the estimate of 325 replaces it.
        EXPECT_EQ(a.left, 325);
        EXPECT_EQ(a.top, 325);
        EXPECT_EQ(a.right, 2225);
        EXPECT_EQ(a.bottom, 385);
        EXPECT_EQ(load.read.StaffRec(0, 0, 1)->rect.top, 325 + 60 + 823);
        // Staves in a system are one gap apart and systems two, so the top is 325 + 2 * 883 + 823
        // = 2914. The staff ends at 2974, just inside the bottom margin at 2975.
        EXPECT_EQ(load.read.StaffRec(0, 1, 0)->rect.top, 325 + 2 * (60 + 823) + 823);
    }
    {
        // One system of one staff: no gap can be computed.
        Load load(w.Build({w.Page(2550, 3300, {w.System({staffOf(300, false)})})}));
        // The divisor would be 1 + 1 - 2 = 0.
        EXPECT_EQ(load.Id(), 57362u);
    }
}

TEST(NiffRead, PageSizesFollowTheirSystems) {
    NiffWriter w;
    auto staffAt = [&](int x, int y, int width) {
        return w.Staff(w.StaffHeader(x, y, width, 60), {w.MeasureStart(0)});
    };
    // Square page whose staff runs past its bottom: taller by two staff heights.
    Load square(w.Build({w.Page(3000, 3000, {w.System({staffAt(100, 2990, 2000)})})}));
    ASSERT_EQ(square.result, 1);
    EXPECT_EQ(square.read.PageRec(0)->width, 3000);
    // The staff's bottom is 2990 + 60 - 1 = 3049 and bottom less top is 59, so the height becomes
    // 3049 + 118 + 1 = 3168.
    EXPECT_EQ(square.read.PageRec(0)->height, 3049 + 2 * 59 + 1);
    // A portrait page holding a landscape system: the sides swap.
    Load turned(w.Build({w.Page(2550, 3300, {w.System({staffAt(100, 100, 3000)})})}));
    ASSERT_EQ(turned.result, 1);
    // The staff's right edge, 100 + 3000 - 1 = 3099, exceeds the width of 2550 but fits in 3300.
    EXPECT_EQ(turned.read.PageRec(0)->width, 3300);
    EXPECT_EQ(turned.read.PageRec(0)->height, 2550);
}

TEST(NiffRead, DamagedLengthsAreRefusedWithAMessage) {
    NiffWriter w;
    const Bytes good = SimpleFile(w);
    // Every 4-byte window holding a chunk length set to run past its parent.
    int refused = 0;
    // The loop does not look for chunks but tries each offset from 12 on. Where a chunk starts,
    // byte at + 4 is the top byte of its length; elsewhere the change lands in other data and the
    // file may still load. So only refusals are checked for a message, and at least one refusal is
    // required.
    for (size_t at = 12; at + 8 <= good.size(); ++at) {
        Bytes bad = good;
        bad[at + 4] = 0x7F;
        CScriptedMessages messages;
        CNiffRead read;
        const int result = read.LoadBytes(bad, "x");
        if (!result) {
            ++refused;
            EXPECT_EQ(messages.Messages().size(), 1u) << at;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(NiffRead, AFileCutAtAnyByteIsRefusedOrRead) {
    NiffWriter w;
    const Bytes good = SimpleFile(w);
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + long(n));
        // The form length kept: a size mismatch; corrected: the structure is checked.
        for (bool fix : {false, true}) {
            // Below 8 bytes there is no complete length field to correct, so the second pass
            // repeats the first.
            if (fix && n >= 8) {
                // The form length counts what follows the 8 bytes of id and length.
                const uint32_t form = uint32_t(n - 8);
                cut[4] = uint8_t(form >> 24);
                cut[5] = uint8_t(form >> 16);
                cut[6] = uint8_t(form >> 8);
                cut[7] = uint8_t(form);
            }
            CScriptedMessages messages;
            CNiffRead read;
            const int result = read.LoadBytes(cut, "x");
            // Ties the two outcomes together: a load that succeeds is silent, and a refusal
            // reports exactly once.
            EXPECT_EQ(messages.Messages().size(), result ? 0u : 1u) << n;
        }
    }
}
