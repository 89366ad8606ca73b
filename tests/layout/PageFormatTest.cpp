/*
 * Checks page formats, the template set that hands them out page by page, and the binary records
 * both are stored in. Lengths are integers at 9144 to the inch, or 360 to the millimetre, so A4's
 * 210 mm is 75600. The helpers build preferences, formats and a filled template set, and the tests
 * then compare fields, texts and bytes. The record tests write old layouts by hand through a write
 * stream and read them back under a chosen version number, which decides the fields expected.
 * Damaged input has to end in CCorruptFileError.
 */
#include <gtest/gtest.h>

#include "score/PageFormat.h"
#include "score/stream/EnfStream.h"
#include "settings/PropertiesOwner.h"

namespace {

// Builds a preference set with just the three entries the page code is tested with. The caller
// owns the result and must keep it alive while a raw pointer from get() is in use.
std::unique_ptr<IPropertiesOwner> Preferences(int units, int paper, int orientation)
{
    auto owner = std::make_unique<IPropertiesOwner>();
    owner->BeginPrefSet(false);
    // Units 0 give inches and 1 millimetres in the texts below. For the next two entries, paper 2
    // with orientation 1 selects Legal landscape.
    owner->DefineInt(48, false, units);
    owner->DefineInt(50, false, paper);
    owner->DefineInt(51, false, orientation);
    return owner;
}

CPageFormat Standard(int row)
{
    CPageFormat format;
    format.SetStandard(row);
    return format;
}

// Gives the four offsets different values for any seed but 0, so a field read into the wrong place
// shows up in a comparison. Seed 3 gives 3, -3, 6 and -9.
CPageFormat Distinct(int seed)
{
    CPageFormat format = Standard(seed % CPageFormat::kStandardRowCount);
    format.topOffset = seed;
    format.bottomOffset = -seed;
    format.leftOffset = 2 * seed;
    format.rightOffset = -3 * seed;
    format.name = "Seite " + std::to_string(seed) + " ♪";
    format.templateSlot = seed % 4;
    return format;
}

CPageTemplates SampleTemplates()
{
    // The preferences die at the end of this statement, so the constructor must take what it needs
    // from them and keep no pointer.
    CPageTemplates templates(Preferences(0, 1, 1).get());
    templates.SetMode(4);
    for (int i = 0; i < 3; ++i)
        templates.AddRecognizedPage(Distinct(i + 1));
    return templates;
}

// Serialises into memory, so that tests can compare whole records byte for byte or cut them short.
std::vector<uint8_t> Written(const CPageTemplates& templates)
{
    CEnfWriteStream out;
    templates.Write(out);
    return out.Bytes();
}

} // namespace

TEST(PageFormat, DefaultsAndTheStandardTable)
{
    const CPageFormat letter;
    EXPECT_EQ(letter.paperWidth, 77724);
    EXPECT_EQ(letter.paperHeight, 100584);
    EXPECT_EQ(letter.leftMargin, 4572);
    EXPECT_EQ(letter.paperKind, kPaperNone);
    EXPECT_EQ(letter.orientation, kOrientationNone);
    // Slot 5 lies outside the template slots 0 to 3 and marks a format that belongs to none of
    // them.
    EXPECT_EQ(letter.templateSlot, 5);

    struct Row {
        int row;
        int32_t width, height, top, bottom, left, right, kind, orientation;
        const char* name;
    };
    // The sampled rows lie in blocks of four per paper, portrait before landscape: row 13 is 12 +
    // 1, the second row of A4 landscape. The wide 13716 margin does not follow the name: "Default
    // Left" has it on the right in row 6 but on the left in row 10.
    const Row rows[] = {
        {0, 75600, 106920, 22860, 6858, 6858, 6858, kPaperA4, kPortrait, "Default Header Page"},
        {6, 77724, 100584, 6858, 6858, 6858, 13716, kPaperLetter, kPortrait, "Default Left"},
        {10, 77724, 128016, 6858, 6858, 13716, 6858, kPaperLegal, kPortrait, "Default Left"},
        {13, 106920, 75600, 6858, 6858, 6858, 6858, kPaperA4, kLandscape, "Default Centered"},
        {19, 100584, 77724, 6858, 6858, 13716, 6858, kPaperLetter, kLandscape, "Default Right"},
        {23, 128016, 77724, 6858, 6858, 6858, 13716, kPaperLegal, kLandscape, "Default Right"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        CPageFormat format;
        // Offset and slot get values other than their defaults first, to prove that SetStandard
        // leaves them alone while replacing size, margins, kind, orientation and name.
        format.topOffset = 9;
        format.templateSlot = 2;
        format.SetStandard(r.row);
        EXPECT_EQ(format.paperWidth, r.width);
        EXPECT_EQ(format.paperHeight, r.height);
        EXPECT_EQ(format.topMargin, r.top);
        EXPECT_EQ(format.bottomMargin, r.bottom);
        EXPECT_EQ(format.leftMargin, r.left);
        EXPECT_EQ(format.rightMargin, r.right);
        EXPECT_EQ(format.paperKind, r.kind);
        EXPECT_EQ(format.orientation, r.orientation);
        EXPECT_EQ(format.name, r.name);
        EXPECT_EQ(format.topOffset, 9);
        EXPECT_EQ(format.templateSlot, 2);
    }
}

TEST(PageFormat, SizeOperations)
{
    CPageFormat format;
    // Widening keeps the content width and splits the gain between the side margins: 100584 -
    // 77724 = 22860, half of it is 11430, and 4572 + 11430 = 16002.
    format.SetWidth(100584);
    EXPECT_EQ(format.leftMargin, 16002);
    EXPECT_EQ(format.rightMargin, 16002);
    EXPECT_EQ(format.ContentWidth(), 77724 - 2 * 4572);

    CPageFormat scaled;
    scaled.topOffset = 100;
    // The argument is a percentage and applies to offsets as well as to size and margins. The
    // scaled page no longer matches a named paper, so its kind turns to custom.
    scaled.Scale(50);
    EXPECT_EQ(scaled.paperWidth, 38862);
    EXPECT_EQ(scaled.paperHeight, 50292);
    EXPECT_EQ(scaled.bottomMargin, 2286);
    EXPECT_EQ(scaled.topOffset, 50);
    EXPECT_EQ(scaled.paperKind, kPaperCustom);

    CPageFormat paper;
    paper.SetPaper(kPaperA4, kLandscape);
    EXPECT_EQ(paper.paperWidth, 106920);
    // Without an orientation only the paper kind changes. The width stays at the 106920 of A4
    // landscape set just before.
    paper.SetPaper(kPaperLegal, kOrientationNone);
    EXPECT_EQ(paper.paperWidth, 106920);
    EXPECT_EQ(paper.paperKind, kPaperLegal);

    CPageFormat pixels;
    // 2550 pixels at 300 to the inch are 8.5 inches, and 8.5 * 9144 = 77724.
    pixels.SetSizeFromPixels(2550, 3300, 300);
    EXPECT_EQ(pixels.paperWidth, 77724);
    // A resolution of 0 cannot be converted, so the call must leave the earlier size in place.
    pixels.SetSizeFromPixels(10, 10, 0);
    EXPECT_EQ(pixels.paperWidth, 77724);

    CPageFormat a = Standard(3);
    CPageFormat b = a;
    // Equals ignores the slot but not the name, so a template can be matched against a table row
    // whatever slot it sits in.
    b.templateSlot = 1;
    EXPECT_TRUE(a.Equals(b));
    b.name = "other";
    EXPECT_FALSE(a.Equals(b));
    a.name = "kept";
    a.leftOffset = 7;
    // Resetting restores size, margins and paper kind, but the name and the offsets survive.
    a.ResetToLetter();
    EXPECT_EQ(a.name, "kept");
    EXPECT_EQ(a.leftOffset, 7);
    EXPECT_EQ(a.paperKind, kPaperNone);
    EXPECT_EQ(a.topMargin, 4572);
}

TEST(PageFormat, Texts)
{
    const auto inches = Preferences(0, 0, 0);
    const auto metric = Preferences(1, 0, 0);
    CPageFormat a4 = Standard(1);
    EXPECT_EQ(a4.GetSizeText(inches.get()), "8.3 x 11.7 in. (A4, Portrait)");
    EXPECT_EQ(a4.GetSizeText(metric.get()), "210.0 x 297.0 mm (A4, Portrait)");
    EXPECT_EQ(a4.GetDescription(inches.get()), "Default Centered (A4, Portrait)");
    CPageFormat custom;
    custom.paperKind = kPaperCustom;
    EXPECT_EQ(custom.GetSizeText(inches.get()), "8.5 x 11.0 in.");
    custom.orientation = kLandscape;
    custom.name = "Mine";
    // The description shows whole millimetres and drops the fraction: 77724 / 360 is 215.9 and
    // appears as 215. The size text keeps one decimal instead.
    EXPECT_EQ(custom.GetDescription(metric.get()), "Mine (215 x 279 mm, Landscape)");
    // Null preferences are allowed and fall back to inches.
    EXPECT_EQ(custom.GetDescription(nullptr), "Mine (8.5 x 11.0 in., Landscape)");
    // Without a paper kind or orientation the brackets hold what is known.
    CPageFormat none;
    EXPECT_EQ(none.GetDescription(nullptr), "");
    none.name = "Plain";
    EXPECT_EQ(none.GetDescription(nullptr), "Plain");
    none.orientation = kPortrait;
    EXPECT_EQ(none.GetDescription(nullptr), "Plain (Portrait)");
    a4.orientation = kOrientationNone;
    EXPECT_EQ(a4.GetDescription(nullptr), "Default Centered (A4)");
}

TEST(PageTemplates, TemplatesFromPreferences)
{
    const auto legalLandscape = Preferences(0, 2, 1);
    const CPageTemplates templates(legalLandscape.get());
    EXPECT_EQ(templates.GetMode(), 1);
    // Slots 0 and 1 take the first two rows of the paper's block in swapped order, while slots 2
    // and 3 follow the table. Legal landscape starts at row 20, hence 21, 20, 22, 23.
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_TRUE(templates.FormatAt(slot).Equals(Standard(std::array{21, 20, 22, 23}[slot])))
            << slot;
    EXPECT_EQ(templates.GetPaperKind(), kPaperLegal);

    // Paper 3 selects no block of the standard table, so the slots keep the default format.
    const auto odd = Preferences(0, 3, 1);
    const CPageTemplates keep(odd.get());
    EXPECT_EQ(keep.FormatAt(0), CPageFormat());
    EXPECT_TRUE(CPageTemplates().FormatAt(1).Equals(Standard(4))); // Letter portrait
}

TEST(PageTemplates, PageFormatsByMode)
{
    CPageTemplates templates;
    for (int slot = 0; slot < 4; ++slot) {
        CPageFormat format;
        format.name = "slot " + std::to_string(slot);
        // SetFormat stamps the slot number into the stored format. The later checks rely on this,
        // because they identify a format by its slot alone.
        templates.SetFormat(slot, format);
        EXPECT_EQ(templates.FormatAt(slot).templateSlot, slot);
    }
    // Returns the slots used for the first pages in a mode. NextPageFormat advances a counter held
    // in the template set, so it has to be reset or one run would continue the last.
    const auto slotsOf = [&](int mode, int pages) {
        templates.SetMode(mode);
        templates.ResetPageCounter();
        std::vector<int> pageSlots;
        for (int i = 0; i < pages; ++i)
            pageSlots.push_back(templates.NextPageFormat().templateSlot);
        return pageSlots;
    };
    EXPECT_EQ(slotsOf(1, 3), (std::vector<int>{0, 0, 0}));
    // Mode 2 gives the first page a template of its own. Mode 3 alternates slots 2 and 3, and mode
    // 4 does both: slot 1 once, then 2 and 3 in turn.
    EXPECT_EQ(slotsOf(2, 3), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(slotsOf(3, 4), (std::vector<int>{2, 3, 2, 3}));
    EXPECT_EQ(slotsOf(4, 5), (std::vector<int>{1, 2, 3, 2, 3}));
    // An unknown mode yields the default format, recognisable by slot 5.
    EXPECT_EQ(slotsOf(9, 1), (std::vector<int>{5}));

    // Per-page modes on an empty list give the default format.
    templates.SetMode(0);
    EXPECT_EQ(templates.GetPageFormat(0), CPageFormat());
    templates.SetMode(5);
    EXPECT_EQ(templates.GetPageFormat(3), CPageFormat());

    templates.AddRecognizedPage(Standard(0));
    templates.AddRecognizedPage(Standard(1));
    templates.AddRecognizedPage(Standard(2));
    // Adding a page replaces its name with one numbered from 1 by position in the list.
    EXPECT_EQ(templates.PageFormats()[2].name, "Recognized page 3");
    templates.SetMode(0);
    // An index past the end gives the last page, here index 2 for a request of 7.
    EXPECT_EQ(templates.GetPageFormat(7), templates.PageFormats()[2]);

    // Mode 5 fits the page to the document's paper, centring the content.
    templates.SetPaper(kPaperLetter, kLandscape);
    templates.SetMode(5);
    templates.AddTopOffset(1, 100);
    const CPageFormat fitted = templates.GetPageFormat(1);
    const CPageFormat& stored = templates.PageFormats()[1];
    EXPECT_EQ(fitted.paperWidth, 100584);
    EXPECT_EQ(fitted.paperHeight, 77724);
    EXPECT_EQ(fitted.ContentWidth(), stored.ContentWidth());
    EXPECT_EQ(fitted.leftMargin, fitted.rightMargin);
    // The page's own top offset is added after centring, so the 100 set above ends up in the
    // margin.
    EXPECT_EQ(fitted.topMargin, (77724 - stored.ContentHeight()) / 2 + 100);
    EXPECT_EQ(fitted.paperKind, kPaperLetter);
}

TEST(PageTemplates, OffsetsGrowTheListAndScaling)
{
    CPageTemplates templates;
    // An empty list has no page to shift and does not grow, so the returned page count is 0.
    EXPECT_EQ(templates.AddLeftOffset(2, 10), 0);
    EXPECT_TRUE(templates.PageFormats().empty());
    templates.AddRecognizedPage(Standard(5));
    // With at least one page present, the list grows to reach the index: page 3 makes it four
    // long. The pages added on the way have offset 0.
    EXPECT_EQ(templates.AddRightOffset(3, -20), 4);
    EXPECT_EQ(templates.PageFormats()[3].rightOffset, -20);
    EXPECT_EQ(templates.PageFormats()[2].rightOffset, 0);
    EXPECT_EQ(templates.AddBottomOffset(0, 5), 4);

    CPageTemplates other;
    other.AppendFormats(templates.PageFormats());
    // The argument is the list being appended to, so AppendFormats must cope with its source
    // growing or moving during the copy. Four entries become eight.
    other.AppendFormats(other.PageFormats());
    EXPECT_EQ(other.PageFormats().size(), 8u);
    other.ScaleAll(200);
    EXPECT_EQ(other.PageFormats()[3].rightOffset, -40);
    EXPECT_EQ(other.FormatAt(0).paperKind, kPaperCustom);
}

TEST(PageTemplates, RecordRoundTripsByteIdentical)
{
    const CPageTemplates templates = SampleTemplates();
    const std::vector<uint8_t> bytes = Written(templates);
    CEnfReadStream in(bytes, kNewestEnfVersion);
    CPageTemplates back;
    back.Read(in);
    // Reaching the end shows that reading consumed just what writing produced, which equal objects
    // alone would not prove.
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(back, templates);
    EXPECT_EQ(Written(back), bytes);
}

TEST(PageTemplates, OlderRecords)
{
    // A template set of version 517: 16-bit margins, the record ends at the slot.
    CEnfWriteStream out;
    out.WriteU16(2);
    out.WriteU16(1);
    out.WriteU16(0);
    for (int format = 0; format < 5; ++format) {
        // The first four formats are the templates for slots 0 to 3. The page count stands between
        // them and the single recognized page that follows.
        if (format == 4)
            out.WriteU32(1);
        out.WriteI32(75600);
        // The height carries the format's index, so 106923 below can come only from slot 3.
        out.WriteI32(106920 + format);
        // 40000 is beyond the signed 16-bit maximum of 32767, so the margin comes back right only
        // if read as unsigned.
        for (uint32_t margin : {100u, 200u, 40000u, 400u})
            out.WriteU16(margin);
        out.WriteU8(1);
        out.WriteU8(0);
        out.WriteU16(3);
        out.WriteBytes("Old", 3);
        out.WriteU8(static_cast<uint32_t>(format));
    }
    CEnfReadStream in(out.Bytes(), kFirstVersionWithFullPageFormat - 1);
    CPageTemplates templates;
    templates.Read(in);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(templates.GetMode(), 2);
    EXPECT_EQ(templates.FormatAt(3).paperHeight, 106923);
    EXPECT_EQ(templates.FormatAt(3).leftMargin, 40000);
    EXPECT_EQ(templates.FormatAt(3).templateSlot, 3);
    ASSERT_EQ(templates.PageFormats().size(), 1u);
    EXPECT_EQ(templates.PageFormats()[0].name, "Old");
    EXPECT_EQ(templates.PageFormats()[0].topOffset, 0);

    // A page-size list entry of "VER 007" (read as 576): top and bottom
    // offsets but no left and right ones.
    CEnfWriteStream entry;
    for (int32_t number : {77724, 100584, 1, 2, 3, 4})
        entry.WriteI32(number);
    entry.WriteU8(0);
    entry.WriteU8(1);
    entry.WriteU16(4);
    entry.WriteBytes("Mine", 4);
    entry.WriteU8(5);
    entry.WriteI32(-7);
    entry.WriteI32(8);
    CEnfReadStream list(entry.Bytes(), 576);
    CPageFormat format;
    // Set beforehand to show that a field absent from the record keeps its old value instead of
    // being cleared.
    format.leftOffset = 99;
    format.Read(list, false);
    EXPECT_TRUE(list.AtEnd());
    EXPECT_EQ(format.name, "Mine");
    EXPECT_EQ(format.rightMargin, 4);
    EXPECT_EQ(format.topOffset, -7);
    EXPECT_EQ(format.bottomOffset, 8);
    EXPECT_EQ(format.leftOffset, 99);
}

TEST(PageTemplates, OldPageRecord)
{
    // Builds a record of eleven 16-bit words measured in pixels. The resolution is the fourth word
    // and converts the rest: a left margin of 300 pixels at 300 to the inch becomes 9144, and a
    // right one of 75 becomes 2286.
    const auto record = [](uint16_t resolution) {
        CEnfWriteStream out;
        for (uint16_t word : {0, 1, 0, int{resolution}, 0, 2550, 3300, 150, 150, 300, 75})
            out.WriteU16(word);
        return out.Bytes();
    };
    CEnfReadStream in(record(300), 500);
    CPageFormat format;
    int resolution = 0;
    format.ReadOld(in, resolution);
    EXPECT_EQ(resolution, 300);
    EXPECT_EQ(format.orientation, 1);
    EXPECT_EQ(format.paperWidth, 77724);
    EXPECT_EQ(format.leftMargin, 9144);
    EXPECT_EQ(format.rightMargin, 2286);

    CEnfReadStream zero(record(0), 500);
    // In a file a zero resolution counts as damage and throws, unlike in SetSizeFromPixels, which
    // ignores it.
    EXPECT_THROW(format.ReadOld(zero, resolution), CCorruptFileError);
}

TEST(PageTemplates, DamagedRecordsFailAsCorrupt)
{
    const std::vector<uint8_t> bytes = Written(SampleTemplates());
    // Tries each proper prefix, from no bytes up to one short of the full record. A cut at any
    // field boundary must fail too, not pass as a shorter valid record.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CEnfReadStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), kNewestEnfVersion);
        CPageTemplates templates;
        EXPECT_THROW(templates.Read(in), CCorruptFileError) << "cut at " << cut;
    }
    // A page count of 53 million with a few bytes behind it.
    CEnfWriteStream out;
    CPageTemplates empty;
    empty.Write(out);
    std::vector<uint8_t> huge = out.Bytes();
    // The record of an empty set ends with its four-byte page count. Removing it lets the bytes 03
    // 33 33 33, high byte first, claim 53687091 pages with three bytes left to read.
    huge.resize(huge.size() - 4);
    for (uint8_t byte : {0x03, 0x33, 0x33, 0x33, 1, 2, 3})
        huge.push_back(byte);
    CEnfReadStream in(huge, kNewestEnfVersion);
    // The failure must come from the missing data as a corrupt-file error, not from an attempt to
    // allocate that many pages.
    EXPECT_THROW(empty.Read(in), CCorruptFileError);
}
