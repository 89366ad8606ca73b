/*
 * Checks the list of drum sections and the style files its sections name. The tests build a list
 * by appending or inserting, then compare it with expected ranges, or send it through the score
 * record and back to show that nothing changes. Damaged records must throw, and odd but complete
 * ones must still end in a normal list. Style tests work in the user folder of the fixture, where
 * a pattern is saved, loaded and played measure by measure. Measures count from 0, and a section
 * includes its last measure.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "score/records/DrumData.h"
#include "score/stream/EnfStream.h"
#include "dialogs/instruments/UserDataFixture.h"

namespace {

// The name is a borrowed pointer. In SectionsOf it points into the list's own strings, so the
// result may be used only while that list lives unchanged.
struct Section {
    const char* name;
    int32_t first;
    int32_t last;
};

std::vector<Section> SectionsOf(const CDrumDataList& list)
{
    std::vector<Section> sections;
    for (const CDrumData& s : list.Sections())
        sections.push_back({s.GetName().c_str(), s.GetFirstMeasure(), s.GetLastMeasure()});
    return sections;
}

void ExpectSections(const CDrumDataList& list, const std::vector<Section>& expected)
{
    const std::vector<Section> actual = SectionsOf(list);
    // Must stop here on a difference, since the loop below indexes both vectors by the actual
    // size.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].first, expected[i].first);
        EXPECT_EQ(actual[i].last, expected[i].last);
    }
}

std::vector<uint8_t> Written(const CDrumDataList& list)
{
    CEnfWriteStream out;
    list.WriteSections(out);
    return out.Bytes();
}

// Also checks that the reader used up exactly the bytes given, so a record that is read too short
// fails here even if the list looks right.
CDrumDataList ReadBack(std::vector<uint8_t> bytes, uint16_t version = kNewestEnfVersion)
{
    CEnfReadStream in(std::move(bytes), version);
    CDrumDataList list;
    list.ReadSections(in);
    EXPECT_TRUE(in.AtEnd());
    return list;
}

// The list's invariants: ordered, from 0 to the open end without gaps, and
// no two neighbours of one name.
void ExpectNormal(const CDrumDataList& list)
{
    // 64 bits, because the open end is the largest int32_t and the step to the measure after it
    // would overflow.
    int64_t next = 0;
    const std::string* previousName = nullptr;
    for (const CDrumData& s : list.Sections()) {
        EXPECT_EQ(s.GetFirstMeasure(), next);
        EXPECT_LE(s.GetFirstMeasure(), s.GetLastMeasure());
        if (previousName) {
            EXPECT_NE(*previousName, s.GetName());
        }
        previousName = &s.GetName();
        next = int64_t{s.GetLastMeasure()} + 1;
    }
    // Holds only if the last section reaches the open end. A list without sections fails too, as
    // next is then still 0.
    EXPECT_EQ(next, int64_t{kOpenEndMeasure} + 1);
}

// Style files lie in the "Style" folder below the user folder, named after the style with ".mvd"
// added. WriteStyle puts raw bytes there, so that a test can supply files Save would not produce.
class DrumData : public UserDataTest {
protected:
    // A style file of the user folder.
    void WriteStyle(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::filesystem::create_directories(UserFolder() / "Style");
        WriteFileBytes((UserFolder() / "Style" / (name + ".mvd")).string(), bytes);
    }
};

constexpr int32_t kOpen = kOpenEndMeasure;

} // namespace

TEST_F(DrumData, NewListIsOneSilentSectionAndRoundTrips)
{
    const CDrumDataList list;
    ExpectSections(list, {{"", 0, kOpen}});
    EXPECT_FALSE(list.IsActive());
    const std::vector<uint8_t> bytes = Written(list);
    // Numbers are stored with the high byte first: a count of 1 in two bytes, the first measure 0
    // and the last measure 0x7FFFFFFF in four each, then the empty name.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 3, 0, 0}));
    EXPECT_EQ(Written(ReadBack(bytes)), bytes);
}

TEST_F(DrumData, AppendingSectionsKeepsTheListNormal)
{
    CDrumDataList list;
    // Appending ends the section before it: the silent one now stops at 4 and "Rock" takes over
    // the open end.
    list.AppendSection("Rock", 5);
    ExpectSections(list, {{"", 0, 4}, {"Rock", 5, kOpen}});
    // The same name as the running section starts nothing new, or two neighbours would share a
    // name.
    list.AppendSection("Rock", 9);
    ExpectSections(list, {{"", 0, 4}, {"Rock", 5, kOpen}});
    list.AppendSection("", 9);
    ExpectSections(list, {{"", 0, 4}, {"Rock", 5, 8}, {"", 9, kOpen}});
    EXPECT_TRUE(list.IsActive());

    // Neighbours of one style merge: the first start and the second end.
    list.InsertSection("Rock", 9, 20);
    ExpectSections(list, {{"", 0, 4}, {"Rock", 5, 20}, {"", 21, kOpen}});

    // Deleting the only named section leaves one silent section.
    list.SetCurrent(1);
    ASSERT_EQ(list.GetCurrentIndex(), 1);
    // With "Rock" gone, the silent ranges on both sides meet and merge into one, and no section is
    // current any more.
    list.DeleteCurrent();
    ExpectSections(list, {{"", 0, kOpen}});
    EXPECT_EQ(list.GetCurrentIndex(), -1);
}

TEST_F(DrumData, CursorAndSwapping)
{
    CDrumDataList list;
    list.InsertSection("Pop", 0, 3);
    list.InsertSection("Rock", 4, kOpen);
    ExpectSections(list, {{"Pop", 0, 3}, {"Rock", 4, kOpen}});
    // An index past the end selects the last section, and so does -1 further down.
    list.SetCurrent(7);
    EXPECT_EQ(list.GetCurrentIndex(), 1);
    EXPECT_TRUE(list.IsLast());
    EXPECT_FALSE(list.IsFirst());
    EXPECT_FALSE(list.SwapWithNext());
    // The names change places while the ranges stay 0 to 3 and 4 to the open end. The cursor moves
    // along with "Rock", which is why it is first afterwards.
    EXPECT_TRUE(list.SwapWithPrevious());
    EXPECT_EQ(list.GetCurrent()->GetName(), "Rock");
    EXPECT_TRUE(list.IsFirst());
    ExpectSections(list, {{"Rock", 0, 3}, {"Pop", 4, kOpen}});
    list.SetCurrent(-1);
    EXPECT_TRUE(list.IsLast());
    EXPECT_FALSE(list.SwapWithNext());

    // Measure 6 lies in the last section, yet the next call still returns a section and only the
    // one after it returns null. The search sets the starting point, and each NextSection moves on
    // from there.
    list.FindSectionOfMeasure(6);
    ASSERT_NE(list.NextSection(), nullptr);
    EXPECT_EQ(list.NextSection(), nullptr);
    CDrumDataList copy = list;
    EXPECT_EQ(copy, list);
    // The text counts measures from 1, so 0 to 3 shows as 1 to 4, and the open end shows as dots.
    EXPECT_EQ(list.Sections().front().FormatSectionLine(), "  1 - 4  \tRock");
    EXPECT_EQ(list.Sections().back().FormatSectionLine(), "  5 - ...\tPop");
}

TEST_F(DrumData, ScoreRecordRoundTripsAndOldFilesHoldOneName)
{
    CDrumDataList list;
    list.AppendSection("Bossa ♪", 2);
    list.AppendSection("Waltz", 12);
    const std::vector<uint8_t> bytes = Written(list);
    const CDrumDataList back = ReadBack(bytes);
    EXPECT_EQ(back, list);
    EXPECT_EQ(Written(back), bytes);

    // The older record is a length and a single name without ranges. The name applies from measure
    // 1 on, which leaves measure 0 silent; an empty name gives just the one silent section.
    CEnfWriteStream old;
    old.WriteU16(4);
    old.WriteBytes("Rock", 4);
    ExpectSections(ReadBack(old.Bytes(), kFirstVersionWithDrumSections - 1),
                   {{"", 0, 0}, {"Rock", 1, kOpen}});
    CEnfWriteStream silent;
    silent.WriteU16(0);
    ExpectSections(ReadBack(silent.Bytes(), kFirstVersionWithDrumSections - 1), {{"", 0, kOpen}});
}

TEST_F(DrumData, ReadingAWrittenListMatchesInsertingItsSections)
{
    // The reader takes a list in the writer's form whole; inserting the
    // sections one by one must give the same list.
    std::mt19937 random(5);
    // The generator has a fixed seed, so a failing round can be repeated.
    for (int round = 0; round < 200; ++round) {
        CDrumDataList list;
        const int sections = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < sections; ++i) {
            const char* names[] = {"", "Rock", "Pop"};
            // Start measures between 0 and 39 come in no order, so a section may be appended
            // before the start of the last one.
            list.AppendSection(names[random() % 3], static_cast<int32_t>(random() % 40));
        }
        ExpectNormal(list);
        CDrumDataList inserted;
        for (const CDrumData& s : list.Sections())
            inserted.InsertSection(s.GetName(), s.GetFirstMeasure(), s.GetLastMeasure());
        EXPECT_EQ(inserted, list) << round;
        EXPECT_EQ(ReadBack(Written(list)), list) << round;
    }
}

TEST_F(DrumData, DamagedSectionListsReadWithoutHarm)
{
    CDrumDataList list;
    list.AppendSection("Rock", 5);
    const std::vector<uint8_t> bytes = Written(list);
    // Tries every shorter length, the empty record included. Each must throw, not return part of a
    // list.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CEnfReadStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), kNewestEnfVersion);
        CDrumDataList target;
        EXPECT_THROW(target.ReadSections(in), CCorruptFileError) << "cut at " << cut;
    }
    // Announces 65535 sections but ends inside the first one, so the end of the data has to stop
    // the reader, not the count.
    CEnfReadStream huge(std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0}, kNewestEnfVersion);
    EXPECT_THROW(list.ReadSections(huge), CCorruptFileError);

    // Odd measures from a file: out of order, reversed, at the limits.
    const Section odd[] = {{"A", 50, 10},       {"B", INT32_MAX, INT32_MAX}, {"C", 7, 9},
                           {"A", 0, INT32_MAX}, {"D", 3, 3},                 {"", 2, 100},
                           {"C", 8, 20},        {"E", 40, 30}};
    CEnfWriteStream out;
    out.WriteU16(std::size(odd));
    for (const Section& s : odd) {
        out.WriteI32(s.first);
        out.WriteI32(s.last);
        out.WriteString(s.name);
    }
    // The outcome of such overlaps is left open here; the list only has to satisfy the rules in
    // ExpectNormal.
    const CDrumDataList read = ReadBack(out.Bytes());
    ExpectNormal(read);

    CEnfWriteStream negative;
    negative.WriteU16(2);
    // Both ranges end before measure 0: the first covers INT32_MIN to INT32_MIN + 3, the second -5
    // to -2. The list must still keep at least one section.
    for (int32_t first : {INT32_MIN, -5}) {
        negative.WriteI32(first);
        negative.WriteI32(first + 3);
        negative.WriteString("Low");
    }
    const CDrumDataList low = ReadBack(negative.Bytes());
    EXPECT_GE(low.GetCount(), 1);

    // A long list out of order costs a pass per section: refused.
    CEnfWriteStream irregular;
    // One-measure sections running down from 2000 to 1. The record is complete, so the exception
    // comes from the order and not from missing data.
    irregular.WriteU16(2000);
    for (int i = 0; i < 2000; ++i) {
        irregular.WriteI32(2000 - i);
        irregular.WriteI32(2000 - i);
        irregular.WriteString("X");
    }
    CEnfReadStream in(irregular, nullptr);
    EXPECT_THROW(list.ReadSections(in), CCorruptFileError);
}

TEST_F(DrumData, EntryTiming)
{
    DrumPatternEntry entry;
    entry.beat = 1;
    entry.fraction = 500;
    entry.duration = 250;
    // A measure of 1920 with 4 beats has 480 per beat. Beat 1 gives 480 and 500 thousandths of a
    // beat add 240, together 720; a duration of 250 thousandths is 120.
    EXPECT_EQ(GetDrumEntryPosition(entry, 1920, 4), 720);
    EXPECT_EQ(GetDrumEntryDuration(entry, 1920, 4), 120);
    entry.duration = 0;
    // A duration of 0 is raised to 1, so an entry keeps some length.
    EXPECT_EQ(GetDrumEntryDuration(entry, 1920, 4), 1);

    DrumPatternEntry timed;
    SetDrumEntryTiming(timed, 720, 120, 1920, 4);
    EXPECT_EQ(timed.beat, 1);
    EXPECT_EQ(timed.fraction, 500);
    EXPECT_EQ(timed.duration, 250);
    // No beats, or a measure shorter than its beats, divide by nothing.
    SetDrumEntryTiming(timed, 5, 5, 3, 0);
    EXPECT_GE(GetDrumEntryPosition(timed, 0, 0), 0);
}

TEST_F(DrumData, StyleFilesPlayTheirPatternPerMeasure)
{
    CDrumData style("Shuffle", 10, kOpen);
    style.SetCategory(16);
    // The counts grow with the entries: measure index 1 makes two measures, and beat index 2 makes
    // three beats.
    for (uint16_t measure : {0, 1, 1})
        style.AddEntry({measure, 2, 0, 38, 100, 90});
    EXPECT_EQ(style.GetMeasures(), 2);
    EXPECT_EQ(style.GetBeats(), 3);
    ASSERT_TRUE(style.Save());
    EXPECT_TRUE(style.Exists());

    CDrumData loaded("Shuffle", 10, kOpen);
    ASSERT_TRUE(loaded.Load(true));
    EXPECT_EQ(loaded, style);
    // The two-measure pattern repeats from the section's start at 10. Measures 10, 12 and 14 play
    // its first measure with one entry; 11, 13 and 15 its second with two.
    for (int32_t measure : {10, 11, 12, 13, 14, 15}) {
        loaded.BeginMeasure(measure);
        int count = 0;
        while (loaded.NextEntry())
            ++count;
        EXPECT_EQ(count, measure % 2 == 0 ? 1 : 2) << measure;
    }
    EXPECT_STREQ(DrumCategoryName(loaded.GetCategory()), "Swing");
    EXPECT_STREQ(DrumCategoryName(24), "Unknown");

    // Reading a score loads each section's style without its entries.
    CDrumDataList list;
    // Splits the silent list in three, 0 to 3, 4 to 9 and 10 to the open end, so the style is the
    // second section and the last one is silent.
    list.InsertSection("Shuffle", 4, 9);
    EXPECT_EQ(list.Sections().back().GetBeats(), 1);
    EXPECT_EQ((++list.Sections().begin())->GetMeasures(), 2);
    EXPECT_FALSE((++list.Sections().begin())->HasEntries());
    EXPECT_TRUE(list.LoadPatterns());
    // Without a named section there is no pattern to load, and the answer is false.
    EXPECT_FALSE(CDrumDataList().LoadPatterns());

    CDrumData named;
    // The name ends at the first dot, not at the extension.
    named.SetNameFromFileName("Fast.Rock.mvd");
    EXPECT_EQ(named.GetName(), "Fast");
}

TEST_F(DrumData, DamagedStyleFiles)
{
    const std::vector<uint8_t> good = {'M', 'V', 'D', 'P', 1, 0, 3, 0, 0, 0, 0, 2, 0, 0, 0,
                                       1, 0, 2, 0, 0, 36, 100, 0, 80,
                                       0, 0, 0, 0, 0, 42, 50, 0, 70};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
        std::size_t entries;
    };
    // A cut inside the second entry reports failure but leaves the first entry in place, so a
    // false result doesn't mean an empty pattern.
    const Case cases[] = {
        {"whole", good, true, 2},
        {"wrong magic", {'M', 'V', 'D', 'Q', 1, 0, 3, 1, 0, 1, 0, 0, 0, 0, 0}, false, 0},
        {"version 2", {'M', 'V', 'D', 'P', 2, 0, 3, 1, 0, 1, 0, 0, 0, 0, 0}, false, 0},
        {"cut in the second entry", {good.begin(), good.end() - 4}, false, 1},
        {"cut in the header", {good.begin(), good.begin() + 8}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStyle("Test", c.bytes);
        CDrumData style("Test", 0, kOpen);
        EXPECT_EQ(style.Load(true), c.loads);
        EXPECT_EQ(style.GetEntries().size(), c.entries);
    }
    // Beats and measures of 0 are raised to 1.
    CDrumData style("Test", 0, kOpen);
    WriteStyle("Test", {'M', 'V', 'D', 'P', 1, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(style.Load(false));
    EXPECT_EQ(style.GetBeats(), 1);
    EXPECT_EQ(style.GetMeasures(), 1);
}

TEST_F(DrumData, StyleNamesFromFilesNeverLeaveTheStyleFolder)
{
    // This file exists, so "../Style/Inside" would lead to a real style. Its refusal must come
    // from the form of the name, not from a missing file.
    WriteStyle("Inside", {'M', 'V', 'D', 'P', 1, 0, 0, 4, 0, 2, 0, 0, 0, 0, 0});
    for (const char* name : {"../Style/Inside", "a/b", "a\\b", "/etc/passwd", "C:x", "..",
                             "tab\there"}) {
        SCOPED_TRACE(name);
        CDrumData style(name, 0, kOpen);
        EXPECT_FALSE(style.GetFilePath(true, false).has_value());
        EXPECT_FALSE(style.Exists());
        EXPECT_TRUE(style.Load(true)); // plays nothing, like a missing style
        // The refused name is kept unchanged in the section; only access to a file is denied.
        EXPECT_EQ(style.GetName(), name);
        EXPECT_FALSE(style.Save());
    }
    // The counterpart: the same file loads under its plain name.
    CDrumData inside("Inside", 0, kOpen);
    ASSERT_TRUE(inside.Load(false));
    EXPECT_EQ(inside.GetBeats(), 4);
}
