/*
 * Checks the reading of old score files by building them in memory, loading them and comparing the
 * resulting score with what went in. The builders assemble a legacy::File from lines, rows and
 * element lists, Build turns it into the bytes of its version, and CLoadedDocument loads those
 * bytes and exposes the score and whether the load worked. Elements come from a legacy::Writer of
 * one version, so a list has to be made with the version of the file it goes into. Further tests
 * damage or cut such files and expect a refusal that leaves the document unchanged, and the last
 * ones call small conversion functions directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "score/edit/ScoreDocModel.h"
#include "score/records/TextStyles.h"
#include "midi/MidiInstrument.h"
#include "score/EnfTestScore.h"
#include "score/LegacyEnfFile.h"
#include "score/LegacyEnfReader.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"
#include "support/TestSupport.h"

namespace legacy_enf_reader_test {

namespace {

// Id of the message that a refused load is expected to show.
constexpr uint32_t kFileCorrupted = 162;
// 25 pixels at 300 dots per inch.
constexpr int32_t k25Pixels = 762;

// Converts pixels at 300 per inch to the score's units, 9144 to the inch. The product is formed in
// 64 bits so that large pixel counts cannot overflow, and the division drops the fraction: 100
// pixels give 3048, but 12 give 365 and not 365.76. Because of that truncation the tests convert
// each position first and subtract afterwards.
int32_t Units(int pixels) { return static_cast<int32_t>(int64_t{pixels} * 9144 / 300); }

// A file of one part whose page has one line; the caller fills the line.
legacy::File OnePartFile(uint16_t version, const std::vector<legacy::Line>& lines, int staves = 1)
{
    legacy::File file;
    file.version = version;
    legacy::Part part;
    part.name = "Old Part";
    part.staves.assign(static_cast<std::size_t>(staves), legacy::Staff());
    // Gives each staff a name of its own, counted from 1, so that a test can tell whether a staff
    // kept its stored name.
    for (int i = 0; i < staves; ++i)
        part.staves[static_cast<std::size_t>(i)].name = "Staff " + std::to_string(i + 1);
    legacy::Page page;
    page.lines = lines;
    part.pages.push_back(page);
    file.parts.push_back(part);
    return file;
}

// One row on staff 0 with one element list.
legacy::Line OneRowLine(const legacy::List& list)
{
    // The row leaves the file's default pairs in use, as OnePartFile sets none, and the line holds
    // exactly one list for its one row.
    legacy::Line line;
    line.rows.push_back({0, 0, 100});
    line.lists.push_back(list);
    return line;
}

legacy::Bytes Build(const legacy::File& file)
{
    // The writer takes its version from the file, so changing file.version alone does not
    // re-encode elements that a writer of another version has already produced.
    legacy::Writer writer(file.version);
    return writer.Write(file);
}

// Walks one staff of the first part, measure by measure and in chunk order within each, so index 0
// of the result is the first match in the earliest measure. The tests rely on this order when they
// compare events by index. The pointers belong to the score and are valid only while it lives.
std::vector<CMeasureChunk*> ChunksWithTag(CScore& score, Tag tag, int staff = 0)
{
    std::vector<CMeasureChunk*> found;
    CSystemManager& manager = score.GetPart(0)->GetSystemManager();
    CStaff* s = manager.GetStaff(staff);
    for (int m = 0; m < s->GetMeasureCount(); ++m)
        for (CMeasureChunk* chunk : s->GetMeasure(m)->GetChunks())
            if (chunk->GetTag() == tag)
                found.push_back(chunk);
    return found;
}

CVerticalEventChunk* FirstEvent(CScore& score)
{
    // The tag filter is what makes the static_cast below valid. A score without events gives null,
    // which callers check before they use the result.
    const auto events = ChunksWithTag(score, CVerticalEventChunk::kTag);
    return events.empty() ? nullptr : static_cast<CVerticalEventChunk*>(events[0]);
}

// How many objects of each tag the score holds.
std::map<Tag, int> CountByTag(CScore& score)
{
    std::map<Tag, int> counts;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        ScoreObjectList objects;
        score.GetPart(p)->CollectObjects(objects);
        for (const CScoreObject* object : objects)
            ++counts[object->GetTag()];
    }
    // Only the number of objects per tag is recorded, not their contents, so two scores with equal
    // maps can still differ in values such as lyric text or positions.
    return counts;
}

// A converted score saves as a current file that reads back with the same
// objects, and from then on saves the same bytes.
void ExpectSameAfterSaving(CScore& score)
{
    // Three generations are needed: the first save is compared with the converted score by object
    // counts, while byte equality is asked only of the second and third saves. The ASSERT lines
    // leave just this helper when they fail, so the calling test carries on.
    const std::vector<uint8_t> saved = SaveToBytes(score);
    CLoadedDocument again(saved);
    ASSERT_TRUE(again.loaded);
    EXPECT_EQ(CountByTag(again.Score()), CountByTag(score));
    const std::vector<uint8_t> resaved = SaveToBytes(again.Score());
    CLoadedDocument third(resaved);
    ASSERT_TRUE(third.loaded);
    EXPECT_EQ(SaveToBytes(third.Score()), resaved);
}

class LegacyEnfReaderTest : public ::testing::Test {
protected:
    // Makes the elements for files of version 299. Tests of older versions create a writer of
    // their own instead.
    legacy::Writer w{299};
    // Exists from before the test body runs, so messages shown while loading are recorded here.
    // Tests that expect a message create a second object right before the load in question.
    CScriptedMessages messages;
};

// ------------------------------------------------------------ a whole file

legacy::File TwoStaffFile(uint16_t version)
{
    // Elements are encoded for the requested version, the same one that OnePartFile stores in the
    // file below.
    legacy::Writer w(version);
    legacy::Pool pool;
    // Two verses on one event. The flags 0x0C ask for a hyphen after "Hal", and 0x01 ends "lo"
    // without a continuation.
    const int lyric = pool.AddLyric({{"Hal", 0x0C}, {"lo", 0x01}});
    const int text = pool.AddText("Allegro", 2);

    // Files before 266 have no string pool.
    const bool pooled = version >= 266;
    // The numbers after the element names are pixel positions along the line. The barline at 500
    // splits it into two bars: the event at 100 falls in the first and the one at 600 in the
    // second. The third argument of Stem separates a note stem (0x08) from a rest (0).
    legacy::List first;
    first.elements = {w.Simple("sbeg", 0),
                      w.ByteAndSkip("clef", 5, 2),
                      w.Key(20, 16, 2),
                      w.Time(40, 3, 4),
                      w.Event(100, pooled ? pool.Offset(lyric) : 0),
                      w.Stem(4, 1, 0x08, 1),
                      w.Note(4, 128),
                      w.Text(120, pooled ? pool.Offset(text) : 0),
                      w.Barline(500, 132),
                      w.Event(600),
                      w.Stem(4, 0, 0, 0),
                      w.Simple("send", 0)};
    first.pool = pool.bytes;

    legacy::List second;
    // The second staff has no barline of its own, yet its event at 700 has to land in the second
    // bar, since the barline at 500 in the first list divides the whole line.
    second.elements = {w.Simple("sbeg", 0), w.ByteAndSkip("clef", 5, 3), w.Event(700), w.Stem(5, 0, 0x08, 0),
                       w.Note(2), w.Simple("send", 0)};

    legacy::Line line;
    // Each row pairs up with the list at the same index. The rows name staff and pair 0, then
    // staff and pair 1, and their last numbers, 100 and 300, are the spacing that the measures
    // later share out.
    line.rows = {{0, 0, 100}, {1, 1, 300}};
    line.lists = {first, second};
    legacy::File file = OnePartFile(version, {line}, 2);
    // The second number of a pair spans four line spacings: 48 becomes 12 pixels between the lines
    // of the first staff, and 64 becomes 16 on the second.
    file.pairs = {{0, 48}, {0, 64}};
    return file;
}

TEST_F(LegacyEnfReaderTest, FileOfTwoStavesBecomesTheScoreItDescribes)
{
    CLoadedDocument doc(Build(TwoStaffFile(299)));
    ASSERT_TRUE(doc.loaded);
    // A successful load has to be silent as well: no message may be shown on the way.
    EXPECT_TRUE(messages.Messages().empty());
    CScore& score = doc.Score();
    // Neither TwoStaffFile nor OnePartFile sets a title or composer, so these texts are what a
    // legacy::File holds by default.
    EXPECT_EQ(score.GetTitle(), "Old Title");
    EXPECT_EQ(score.GetComposer(), "Old Composer");
    ASSERT_EQ(score.GetPartCount(), 1);
    CPart& part = *score.GetPart(0);
    EXPECT_EQ(part.GetName(), "Old Part");
    EXPECT_EQ(part.GetPageTemplates().GetMode(), 0);
    EXPECT_EQ(part.GetPageTemplates().PageFormats().size(), 1u);
    CSystemManager& manager = part.GetSystemManager();
    ASSERT_EQ(manager.GetStaffCount(), 2);
    EXPECT_EQ(manager.GetStaff(0)->GetName(), "Staff 1");
    ASSERT_EQ(manager.GetSystemCount(), 2);
    EXPECT_TRUE(CheckGridInvariants(manager));

    // The bars end at the barline and at the line's right end; the barline is shared.
    EXPECT_EQ(manager.GetSystem(0)->GetWidth(), Units(500));
    // The list sets no right end, and the default lies at 1000 pixels: 30480 less 15240 leaves
    // 15240 units for the second bar.
    EXPECT_EQ(manager.GetSystem(1)->GetWidth(), Units(1000) - Units(500));
    EXPECT_EQ(manager.GetSystem(0)->GetEndBarline(), manager.GetSystem(1)->GetStartBarline());
    // The stored barline code 132 is converted to kind 3. BarlineCodesGiveTheirKinds goes through
    // the whole mapping.
    EXPECT_EQ(manager.GetSystem(0)->GetEndBarline()->GetKind(), 3);

    // Rows: visible measures with the row's spacing.
    CMeasure* top = manager.GetStaff(0)->GetMeasure(0);
    CMeasure* bottom = manager.GetStaff(1)->GetMeasure(0);
    EXPECT_TRUE(top->IsShown());
    // The spacing of a row is halved between the measures on both sides of it. Row 0 has 100
    // pixels, so 50 go below the top staff and 50 above the bottom one; the 300 of row 1 leave 150
    // below the bottom staff, and nothing lies above the top staff.
    EXPECT_EQ(top->GetParam(CMeasure::kSpaceAbove), 0);
    EXPECT_EQ(top->GetParam(CMeasure::kSpaceBelow), Units(100) / 2);
    EXPECT_EQ(bottom->GetParam(CMeasure::kSpaceAbove), Units(100) / 2);
    EXPECT_EQ(bottom->GetParam(CMeasure::kSpaceBelow), Units(300) / 2);
    // A quarter of each pair's second number, 48 and 64, converted to units and truncated: 365 and
    // 487.
    EXPECT_EQ(top->GetParam(CMeasure::kLineSpacing), Units(12));
    EXPECT_EQ(bottom->GetParam(CMeasure::kLineSpacing), Units(16));

    // Signatures and clefs.
    ASSERT_NE(top->GetKeySignature(), nullptr);
    EXPECT_EQ(top->GetKeySignature()->GetCount(), 2);
    EXPECT_EQ(top->GetKeySignature()->GetKind(), 128);
    ASSERT_NE(manager.GetSystem(0)->GetTimeSignature(), nullptr);
    EXPECT_EQ(manager.GetSystem(0)->GetTimeSignature()->GetNumerator(), 3);
    EXPECT_EQ(manager.GetSystem(0)->GetTimeSignature()->GetDenominator(), 4);
    const auto clefs = ChunksWithTag(score, CClefChunk::kTag);
    ASSERT_EQ(clefs.size(), 1u);
    EXPECT_EQ(static_cast<CClefChunk*>(clefs[0])->GetKind(), 2);
    // The clef was stored at pixel 5, but as the clef that opens the bar it is placed at the bar's
    // very start.
    EXPECT_EQ(clefs[0]->GetXPosition(), 0);
    ASSERT_EQ(ChunksWithTag(score, CClefChunk::kTag, 1).size(), 1u);

    // The first column: a dotted stem with its sharp note and a lyric.
    CVerticalEventChunk* event = FirstEvent(score);
    ASSERT_NE(event, nullptr);
    // The stem was written for voice 1, so it has to be looked up there. The dynamic_cast gives
    // null if a rest was made instead.
    auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(1));
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(stem->GetDurationCode(), 4);
    EXPECT_EQ(stem->GetDots(), 1);
    ASSERT_EQ(stem->GetHeadCount(), 1);
    EXPECT_EQ(stem->GetHeads()[0]->GetPitchWord() & 0xFFFF, 0x7F84);
    EXPECT_EQ(stem->GetHeads()[0]->GetAccidental(), 128);
    // One event carries both verses in their stored order. The continuation flag has become a
    // separator character behind the syllable.
    ASSERT_EQ(event->GetLyricCount(), 2);
    EXPECT_EQ(event->GetLyric(0).text, "Hal");
    EXPECT_EQ(event->GetLyric(0).separator, '-');
    EXPECT_EQ(event->GetLyric(1).text, "lo");

    // The rest of the second bar.
    const auto events = ChunksWithTag(score, CVerticalEventChunk::kTag);
    ASSERT_EQ(events.size(), 2u);
    // Compared by identity with the measure in the grid: the event at 600 lies past the barline at
    // 500 and so belongs to measure 1.
    EXPECT_EQ(events[1]->GetMeasure(), manager.GetStaff(0)->GetMeasure(1));
    EXPECT_NE(dynamic_cast<CRestChunk*>(static_cast<CVerticalEventChunk*>(events[1])->GetVoiceChunk(0)), nullptr);

    // The text takes the style raised past the three styles older files lack.
    const auto texts = ChunksWithTag(score, CTextChunk::kTag);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(static_cast<CTextChunk*>(texts[0])->GetContent().GetLines(), std::vector<std::string>{"Allegro"});
    EXPECT_EQ(static_cast<CTextChunk*>(texts[0])->GetContent().GetStyle(), 2);
}

TEST_F(LegacyEnfReaderTest, ReadScoreSavesAndReadsBackAsACurrentFile)
{
    CLoadedDocument doc(Build(TwoStaffFile(299)));
    ASSERT_TRUE(doc.loaded);
    ExpectSameAfterSaving(doc.Score());
    // ExpectSameAfterSaving compares only object counts, so one piece of content is checked here
    // after a save and a load.
    CLoadedDocument again(SaveToBytes(doc.Score()));
    ASSERT_TRUE(again.loaded);
    EXPECT_EQ(FirstEvent(again.Score())->GetLyric(0).text, "Hal");
}

TEST_F(LegacyEnfReaderTest, EveryVersionFromTheOldestReads)
{
    // The list takes both sides of the limits at which the format changes, such as 265 and 266 for
    // the string pool and 297 and 298 for the style table, along with the lowest and highest
    // versions tried.
    for (const uint16_t version : {0, 264, 265, 266, 273, 276, 285, 290, 297, 298, 299, 511}) {
        CLoadedDocument doc(Build(TwoStaffFile(version)));
        ASSERT_TRUE(doc.loaded) << version;
        EXPECT_EQ(doc.Score().GetPart(0)->GetSystemManager().GetSystemCount(), 2) << version;
        EXPECT_TRUE(CheckGridInvariants(doc.Score().GetPart(0)->GetSystemManager())) << version;
    }
}

TEST_F(LegacyEnfReaderTest, SampleOfTwoPartsAndTwoLinesReadsInEveryVersion)
{
    for (const uint16_t version : {0, 265, 266, 273, 276, 285, 290, 297, 298, 299, 511}) {
        for (const bool spans : {false, true}) {
            // Both values of spans are tried with each version, so the sample is read with and
            // without them.
            CLoadedDocument doc(Build(legacy::SampleFile(version, spans)));
            ASSERT_TRUE(doc.loaded) << version << spans;
            CScore& score = doc.Score();
            ASSERT_EQ(score.GetPartCount(), 2);
            for (int p = 0; p < 2; ++p) {
                CSystemManager& manager = score.GetPart(p)->GetSystemManager();
                // Two lines of two bars each are joined into one run of four systems per part.
                EXPECT_EQ(manager.GetSystemCount(), 4) << version << spans;
                EXPECT_TRUE(CheckGridInvariants(manager)) << version << spans;
                // The second line starts at the barline that ends the first.
                EXPECT_EQ(manager.GetSystem(1)->GetEndBarline(), manager.GetSystem(2)->GetStartBarline());
            }
            // The round trip is repeated for each combination, since what an old version leaves
            // out still has to be given a value that can be saved.
            ExpectSameAfterSaving(score);
        }
    }
}

// ------------------------------------------------------------ header edge cases

TEST_F(LegacyEnfReaderTest, Version297StylesFillTheDefaultAndLyricEntriesThenFiveOn)
{
    legacy::File file = TwoStaffFile(297);
    // The heights are stored once as positive and once as negative, to show that the sign is
    // normalised and not simply flipped.
    file.styles = {{"first", 14, 6, "A"}, {"second", -16, 7, "B"}, {"third", 18, 8, "C"}};
    CLoadedDocument doc(Build(file));
    ASSERT_TRUE(doc.loaded);
    const CETextStyleMgr& styles = doc.Score().GetTextStyles();
    // Three stored styles fill six entries: the first two go to entries 0 and 1 and the third to
    // entry 5, leaving 2 to 4 for the styles such files do not know.
    ASSERT_EQ(styles.GetSize(), 6);
    // Entries 0 and 1 keep their fixed names and take only the font from the file, so "first" and
    // "second" do not appear. From entry 5 on the stored name is used too.
    EXPECT_EQ(styles.GetAt(0).name, "Default");
    EXPECT_EQ(styles.GetAt(0).font.lfFaceName, "A");
    EXPECT_EQ(styles.GetAt(1).name, "Lyric");
    EXPECT_EQ(styles.GetAt(1).font.lfFaceName, "B");
    EXPECT_EQ(styles.GetAt(5).name, "third");
    for (int i = 0; i < styles.GetSize(); ++i) {
        // In a Windows LOGFONT a negative height asks for a character height and a width of 0 lets
        // the font choose its own proportions. Stored heights 14 and -16 therefore end as -14 and
        // -16, and the widths from the file are dropped.
        EXPECT_LE(styles.GetAt(i).font.lfHeight, 0) << i;
        EXPECT_EQ(styles.GetAt(i).font.lfWidth, 0) << i;
    }
    EXPECT_EQ(styles.GetAt(0).font.lfHeight, -14);
    EXPECT_EQ(styles.GetAt(1).font.lfHeight, -16);
    // Texts of these versions name their styles past the three they lack.
    const auto texts = ChunksWithTag(doc.Score(), CTextChunk::kTag);
    ASSERT_EQ(texts.size(), 1u);
    // The text was stored with style 2, and 2 + 3 gives 5, the entry that the third style filled.
    // In version 299 the same text keeps style 2.
    EXPECT_EQ(static_cast<CTextChunk*>(texts[0])->GetContent().GetStyle(), 5);
}

TEST_F(LegacyEnfReaderTest, StyleTableKeepsDefaultAndLyricStyles)
{
    // From 298 the table takes the count itself: none shrinks it to two, not below.
    legacy::File file = TwoStaffFile(298);
    CLoadedDocument none(Build(file));
    ASSERT_TRUE(none.loaded);
    EXPECT_EQ(none.Score().GetTextStyles().GetSize(), 2);
    // Six entries are stored and six result. Unlike version 297 there is no gap: the fourth style
    // is found at index 3 under its own name.
    file.styles = {{"one"}, {"two"}, {"three"}, {"four"}, {"five"}, {"six"}};
    CLoadedDocument six(Build(file));
    ASSERT_TRUE(six.loaded);
    EXPECT_EQ(six.Score().GetTextStyles().GetSize(), 6);
    EXPECT_EQ(six.Score().GetTextStyles().GetAt(3).name, "four");
}

TEST_F(LegacyEnfReaderTest, StoredTemplateNumberWinsOverTheStoredNames)
{
    legacy::File file = TwoStaffFile(276);
    file.instruments = {"Flute", "Oboe"};
    // Template numbers count from 0, so 1 selects "Oboe". The stored name "Dropped" is set only to
    // show that it loses to the template.
    file.parts[0].staves[0].templateNumber = 1;
    file.parts[0].staves[0].name = "Dropped";
    CLoadedDocument doc(Build(file));
    ASSERT_TRUE(doc.loaded);
    CStaff* staff = doc.Score().GetPart(0)->GetSystemManager().GetStaff(0);
    EXPECT_EQ(staff->GetTemplateNumber(), 1);
    EXPECT_EQ(staff->GetName(), "Oboe");
    // The second staff was given no template number and keeps the name that OnePartFile stored.
    EXPECT_EQ(doc.Score().GetPart(0)->GetSystemManager().GetStaff(1)->GetName(), "Staff 2");
}

// ------------------------------------------------------------ lines and element lists

TEST_F(LegacyEnfReaderTest, LineWithoutBarlineIsOneBarToItsRightEnd)
{
    legacy::List list;
    list.left = 100;
    list.right = 900;
    list.elements = {w.Event(50), w.Stem(4, 0, 8, 0), w.Note(0), w.Simple("send", 0)};
    CLoadedDocument doc(Build(OnePartFile(299, {OneRowLine(list)})));
    ASSERT_TRUE(doc.loaded);
    CSystemManager& manager = doc.Score().GetPart(0)->GetSystemManager();
    ASSERT_EQ(manager.GetSystemCount(), 1);
    // The line's own ends bound the bar when no barline does: 27432 less 3048 units. The left end
    // has to be subtracted, so a bar is not measured from the page edge.
    EXPECT_EQ(manager.GetSystem(0)->GetWidth(), Units(900) - Units(100));
}

TEST_F(LegacyEnfReaderTest, ElementsTheDeclaredTotalCoversAfterTheEndAreDropped)
{
    legacy::List list;
    list.elements = {w.Event(50), w.Stem(4, 0, 8, 0), w.Note(0), w.Simple("send", 0)};
    // Four size bytes of 1 before the end: a total of 5 reads two more.
    list.extra = {w.ByteAndSkip("clef", 10, 1), w.ByteAndSkip("clef", 20, 1)};
    // The declared total, and not the send element, decides how much is read. Both trailing clefs
    // have to be consumed so that the data after the list is read from the right place, though
    // neither becomes a symbol.
    list.declaredTotal = 5;
    CLoadedDocument doc(Build(OnePartFile(299, {OneRowLine(list)})));
    ASSERT_TRUE(doc.loaded);
    EXPECT_TRUE(ChunksWithTag(doc.Score(), CClefChunk::kTag).empty());
    EXPECT_EQ(ChunksWithTag(doc.Score(), CVerticalEventChunk::kTag).size(), 1u);

    // One element fewer than the total covers leaves a cut file.
    list.extra.pop_back();
    CScriptedMessages shown;
    // The total still asks for two elements but only one follows, so the reader runs on into data
    // that is not an element and the load has to fail.
    CLoadedDocument cut(Build(OnePartFile(299, {OneRowLine(list)})));
    EXPECT_FALSE(cut.loaded);
    EXPECT_TRUE(shown.Shown(kFileCorrupted));
}

TEST_F(LegacyEnfReaderTest, ElementPastTheLastBarStaysAtItsEnd)
{
    legacy::List list;
    // The last bar runs from 200 to 400, which puts the event at 650 well beyond the line.
    list.right = 400;
    list.elements = {w.Simple("sbeg", 0), w.Event(100), w.Stem(4, 0, 8, 0), w.Note(0), w.Barline(200),
                     w.Event(300), w.Stem(4, 0, 8, 0), w.Note(0), w.Event(650), w.Stem(4, 0, 8, 0), w.Note(0),
                     w.Simple("send", 0)};
    CLoadedDocument doc(Build(OnePartFile(299, {OneRowLine(list)})));
    ASSERT_TRUE(doc.loaded);
    const auto events = ChunksWithTag(doc.Score(), CVerticalEventChunk::kTag);
    ASSERT_EQ(events.size(), 3u);
    CSystemManager& manager = doc.Score().GetPart(0)->GetSystemManager();
    ASSERT_EQ(manager.GetSystemCount(), 2);
    // Positions inside a bar run from 0 to 32768 across its width. The event at 100 is halfway
    // through the bar from 0 to 200, and the one at 300 halfway through 200 to 400, so both give
    // 16384.
    EXPECT_EQ(events[0]->GetXPosition(), 16384);
    EXPECT_EQ(events[1]->GetXPosition(), 16384);
    EXPECT_EQ(events[2]->GetMeasure(), manager.GetStaff(0)->GetMeasure(1));
    // An event beyond the last bar is held at the full 32768 of that bar. It is neither dropped
    // nor given a bar of its own.
    EXPECT_EQ(events[2]->GetXPosition(), 32768);
}

TEST_F(LegacyEnfReaderTest, LyricFlagsGiveTheContinuation)
{
    struct Case {
        uint8_t flags;
        std::string syllable;
        std::string text;
        uint8_t separator;
    };
    // In these cases the two lowest flag bits decide and the higher ones change nothing, as 0xFD
    // and 0x3E show. Value 0 gives a hyphen, and an empty syllable becomes "-"; 2 gives a hyphen
    // but leaves an empty syllable empty; 3 does the same as 0 with an underscore; 1 gives a plain
    // space.
    const Case cases[] = {
        {0x0C, "", "-", '-'},     {0x0C, "la", "la", '-'}, {0x0E, "", "", '-'},    {0x0E, "la", "la", '-'},
        {0x0F, "", "_", '_'},     {0x0F, "la", "la", '_'}, {0x01, "la", "la", ' '}, {0xFD, "la", "la", ' '},
        {0x3E, "la", "la", '-'},
    };
    for (const Case& c : cases) {
        legacy::Pool pool;
        // The case's syllable is the second verse: its flags byte follows the 0x04.
        const int lyric = pool.AddLyric({{"x", 0x01}, {c.syllable, c.flags}});
        legacy::List list;
        list.elements = {w.Event(50, pool.Offset(lyric)), w.Stem(4, 0, 8, 0), w.Note(0), w.Simple("send", 0)};
        list.pool = pool.bytes;
        CLoadedDocument doc(Build(OnePartFile(299, {OneRowLine(list)})));
        ASSERT_TRUE(doc.loaded) << int{c.flags};
        CVerticalEventChunk* event = FirstEvent(doc.Score());
        ASSERT_NE(event, nullptr);
        ASSERT_GE(event->GetLyricCount(), 1) << int{c.flags};
        // The first verse is stored with 0x01 each time and must keep its space, whatever the
        // flags of the second verse are.
        EXPECT_EQ(event->GetLyric(0).separator, ' ');
        if (c.text.empty()) {
            // An empty second verse may be left out altogether or kept as an entry marked empty;
            // both are accepted.
            EXPECT_TRUE(event->GetLyricCount() < 2 || event->GetLyric(1).empty) << int{c.flags};
            continue;
        }
        ASSERT_EQ(event->GetLyricCount(), 2) << int{c.flags};
        EXPECT_EQ(event->GetLyric(1).text, c.text) << int{c.flags};
        EXPECT_EQ(event->GetLyric(1).separator, c.separator) << int{c.flags};
    }
}

TEST_F(LegacyEnfReaderTest, FilesBefore266HaveNoPoolAndNoLyrics)
{
    // The fixture's writer encodes for 299, so the elements need a writer of version 265 to match
    // the file.
    legacy::Writer old(265);
    legacy::List list;
    list.elements = {old.Event(50), old.Stem(4, 0, 8, 0), old.Note(0), old.Simple("send", 0)};
    CLoadedDocument doc(Build(OnePartFile(265, {OneRowLine(list)})));
    ASSERT_TRUE(doc.loaded);
    CVerticalEventChunk* event = FirstEvent(doc.Score());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetLyricCount(), 0);
}

TEST_F(LegacyEnfReaderTest, ArcsBefore266GetInnerPointsFromTheArcComputation)
{
    legacy::Writer old(265);
    legacy::List list;
    // The arc is stored with zeros for its inner points, so any bend found below has to come from
    // computing them.
    list.elements = {old.Simple("sbeg", 0), old.Event(50), old.Stem(4, 0, 8, 0), old.Note(0),
                     old.Arc("slur", 1, 40, 0, 100, {0, 0, 0, 0, 0, 0, 0, 0}), old.Simple("send", 0)};
    CLoadedDocument doc(Build(OnePartFile(265, {OneRowLine(list)})));
    ASSERT_TRUE(doc.loaded);
    // Arcs live in the staff's long chunk data and not among the measure chunks, where the stored
    // tag "slur" has become "slu-". The pointer stays null if there is none.
    CArcChunkData* slur = nullptr;
    for (const auto& data : doc.Score().GetPart(0)->GetSystemManager().GetStaff(0)->GetLongChunkData())
        if (data->GetTag() == MakeTag("slu-"))
            slur = dynamic_cast<CArcChunkData*>(data.get());
    ASSERT_NE(slur, nullptr);
    // The inner points lie inside the chord and off it: the curve bends.
    EXPECT_GT(slur->GetPoint(1).x, 0);
    EXPECT_GT(slur->GetPoint(2).x, 0);
    EXPECT_NE(slur->GetPoint(1).y, 0);
    // Equal heights at both inner points mean a symmetric curve between the two ends.
    EXPECT_EQ(slur->GetPoint(1).y, slur->GetPoint(2).y);
}

TEST_F(LegacyEnfReaderTest, BarlineCodesGiveTheirKinds)
{
    std::vector<std::pair<int, int>> expected;
    // Goes through the whole range of a byte, so codes outside the listed groups are proved to
    // fall back to kind 1.
    for (int code = 0; code < 256; ++code) {
        int kind = 1;
        if (code == 131 || code == 146)
            kind = 2;
        else if (code == 132 || code == 133 || code == 142)
            kind = 3;
        else if (code == 134 || code == 136 || code == 143)
            kind = 4;
        else if (code == 135 || code == 137 || code == 144)
            kind = 5;
        else if (code == 138 || code == 139 || code == 140 || code == 145)
            kind = 6;
        EXPECT_EQ(OldBarlineKind(code), kind) << code;
    }
    // In a file: the code, the volta flag above 15 and the line mask.
    legacy::List list;
    list.elements = {w.Event(50), w.Stem(4, 0, 8, 0), w.Note(0), w.Barline(300, 135, 0x13, 2),
                     w.Event(400), w.Stem(4, 0, 8, 0), w.Note(0), w.Simple("send", 0)};
    CLoadedDocument doc(Build(OnePartFile(299, {OneRowLine(list)})));
    ASSERT_TRUE(doc.loaded);
    CBarlineChunk* barline = doc.Score().GetPart(0)->GetSystemManager().GetSystem(0)->GetEndBarline();
    ASSERT_NE(barline, nullptr);
    EXPECT_EQ(barline->GetKind(), 5);
    EXPECT_TRUE(barline->GetAltEndingEnd());
    // The flags byte 0x13 is above 15, which marks the end of a volta at this barline, while the
    // start of the next one is kept separately as a mask of ending numbers.
    EXPECT_EQ(barline->GetAltEndingStart(), 0b1100);
}

TEST_F(LegacyEnfReaderTest, EachConvertedTagMakesItsSymbol)
{
    legacy::Pool pool;
    legacy::List list;
    // One bar with a sample of each stored tag. Opening and closing elements are matched by
    // number: tie 3, beam 7 and tuplet 9 each begin at the event at 50 and end at the one at 150.
    // The long pedal 5 has a count of 3, so only step numbers below 2 are kept: step 0 stays, step
    // 2 is dropped, and with the two edges that makes three "ped^" chunks.
    list.elements = {
        w.Simple("sbeg", 0),
        w.ByteAndSkip("clef", 5, 0x81),
        w.Event(50),
        w.Stem(4, 0, 8, 0, {0xC0, 0x80, 0xC0, 0x80, 0x03, 0x02}),
        w.Note(0),
        w.Arc("tieb", 3, 0, 0, 10, {0, 0, 0, 5, 10, 5, 10, 0}),
        w.Beam(7, true),
        w.Tuplet(9, 3, 2),
        w.Arpeggio(4, 1, 0),
        w.Event(150),
        w.Stem(4, 0, 8, 0),
        w.Note(0),
        w.Arc("tie-", 3, 0, 0, 10, {}),
        w.Beam(7, false),
        w.TupletEnd(9),
        w.Stem(12, 0, 0, 0),
        w.Arc("slur", 1, 40, 0, 100, {0, 0, 30, -10, 70, -10, 100, 0}),
        w.Span("dyna", 40, 0, 100, 1, 2),
        w.Span("cres", 40, 0, 100, 1),
        w.Span("all8", 40, 0, 100, 4096),
        w.Span("acct", 40, 0, 100, 4),
        w.Span("ritt", 40, 0, 100, 0),
        w.Span("tril", 40, 0, 100, 2),
        w.LongPedal(5, 40, 0, 100, 3, 16),
        w.PedalStep(5, 0, 16, 50),
        w.PedalStep(5, 2, 16, 60),
        w.ByteAndSkip("dyns", 60, 5),
        w.Temp(60, 2),
        w.OneByte("pedl", 60, 1),
        w.OneByte("brth", 60, 1),
        w.OneByte("fing", 60, 3),
        w.Chord(60, "m"),
        w.TempoMark(60, 0x0104, 96),
        w.ByteAndSkip("repe", 60, 3),
        w.ByteAndSkip("repe", 800, 10),
        w.Simple("send", 0),
    };
    CLoadedDocument doc(Build(OnePartFile(299, {OneRowLine(list)})));
    ASSERT_TRUE(doc.loaded);
    CScore& score = doc.Score();
    EXPECT_TRUE(CheckGridInvariants(score.GetPart(0)->GetSystemManager()));

    const auto clefs = ChunksWithTag(score, CClefChunk::kTag);
    ASSERT_EQ(clefs.size(), 1u);
    // The stored 0x81 gives kind 1, so the 0x80 bit is not part of the kind. This clef also stays
    // to the right of the bar's start, unlike the one stored as 2 at the same pixel in
    // TwoStaffFile.
    EXPECT_EQ(static_cast<CClefChunk*>(clefs[0])->GetKind(), 1);
    EXPECT_GT(clefs[0]->GetXPosition(), 0);

    CVerticalEventChunk* event = FirstEvent(score);
    ASSERT_NE(event, nullptr);
    auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    const CStemArticulations& art = stem->GetArticulations();
    EXPECT_EQ(art[CStemArticulations::kStaccato], 1);
    EXPECT_EQ(art[CStemArticulations::kMordent], 255);
    EXPECT_EQ(art[CStemArticulations::kInvertedMordent], 1);
    EXPECT_EQ(art[CStemArticulations::kTurn], 255);
    EXPECT_EQ(art[CStemArticulations::kTremolo], 2);
    EXPECT_EQ(stem->GetFermata(), 1);
    ASSERT_NE(event->GetArpeggio(), nullptr);
    ASSERT_EQ(stem->GetHeadCount(), 1);
    // Proves that both halves of tie 3 were joined, since the head of the first event knows the
    // note it is tied to.
    EXPECT_NE(stem->GetHeads()[0]->GetTiedToNote(), nullptr);

    // A rest code of 10 or more is the bar's multi-rest count.
    EXPECT_EQ(score.GetPart(0)->GetSystemManager().GetSystem(0)->GetMultiRest(), 12);

    CStaff* staff = score.GetPart(0)->GetSystemManager().GetStaff(0);
    std::vector<Tag> dataTags;
    for (const auto& data : staff->GetLongChunkData())
        dataTags.push_back(data->GetTag());
    for (const char* tag : {"tie-", "bea-", "tup-", "slu-", "dyn-", "cre-", "al8-", "acc-", "tri-", "ped-"})
        EXPECT_NE(std::find(dataTags.begin(), dataTags.end(), MakeTag(tag)), dataTags.end()) << tag;
    // The stored tags "acct" and "ritt" both become "acc-" data, hence two of them.
    EXPECT_EQ(std::count(dataTags.begin(), dataTags.end(), MakeTag("acc-")), 2);
    // Two steps of the pedal's edges and the one step below its count less one.
    EXPECT_EQ(ChunksWithTag(score, MakeTag("ped^")).size(), 3u);

    for (const char* tag : {"dyns", "temp", "pedl", "brth", "fing", "guch", "temk"})
        EXPECT_EQ(ChunksWithTag(score, MakeTag(tag)).size(), 1u) << tag;
    // The stored fingering 3 becomes kind 2, one lower.
    EXPECT_EQ(static_cast<CSimpleMeasureChunk*>(ChunksWithTag(score, MakeTag("fing"))[0])->GetKind(), 2);
    // The two "repe" elements end up in different places: code 3 marks the measure itself, while
    // code 10 becomes a jump on a barline.
    EXPECT_TRUE(staff->GetMeasure(0)->IsRepeatLast());
    CBarlineChunk* start = score.GetPart(0)->GetSystemManager().GetSystem(0)->GetStartBarline();
    CBarlineChunk* end = score.GetPart(0)->GetSystemManager().GetSystem(0)->GetEndBarline();
    // Either barline of the system may be null, and the jump may sit on either, so both are
    // counted and exactly one jump is expected.
    const int jumps = (start ? start->GetJumpCount() : 0) + (end ? end->GetJumpCount() : 0);
    EXPECT_EQ(jumps, 1);

    ExpectSameAfterSaving(score);
}

// ------------------------------------------------------------ damaged files

struct Damage {
    // Printed with each failed check, as the cases share one loop.
    const char* name;
    // Changes a fresh TwoStaffFile in place before it is turned into bytes, so each case carries
    // its own damage and nothing of the others.
    std::function<void(legacy::File&)> change;
};

TEST_F(LegacyEnfReaderTest, DamagedFilesAreRefusedAndLeaveTheDocumentAsItWas)
{
    const legacy::Writer w299(299);
    // Makes a change that replaces the first list by one with a single lyric. offsetChange shifts
    // the event's offset into the pool, and backDistance overwrites the distance byte stored
    // there; -1 leaves that byte as it is.
    const auto pooled = [&](int offsetChange, int backDistance) {
        // Captures by value, because the returned function runs after the two parameters are gone.
        return [=](legacy::File& file) {
            legacy::Pool pool;
            const int lyric = pool.AddLyric({{"la", 0x01}});
            legacy::List list;
            if (backDistance >= 0)
                pool.bytes[static_cast<std::size_t>(pool.points[0])] = static_cast<uint8_t>(backDistance);
            list.elements = {w299.Simple("sbeg", 0), w299.Event(50, pool.Offset(lyric) + offsetChange),
                             w299.Stem(4, 0, 8, 0), w299.Simple("send", 0)};
            list.pool = pool.bytes;
            file.parts[0].pages[0].lines[0].lists[0] = list;
        };
    };
    const Damage damages[] = {
        {"pool offset past the pool", pooled(100, -1)},
        {"pool offset leaving no room for the distance", pooled(-3, -1)},
        {"back distance 5", pooled(0, 5)},
        {"back distance before the pool", pooled(0, 200)},
        {"17 pairs",
         [](legacy::File& file) { file.pairs.assign(17, {0, 48}); }},
        {"negative pair count", [](legacy::File& file) { file.pairCountOverride = 0xFFFF; }},
        {"pair index beyond the table", [](legacy::File& file) { file.parts[0].pages[0].lines[0].rows[1].pair = 2; }},
        {"staff index beyond the staves",
         [](legacy::File& file) { file.parts[0].pages[0].lines[0].rows[1].staff = 2; }},
        {"101 staves in a part",
         [](legacy::File& file) { file.parts[0].staves.resize(101); }},
        {"more styles than the data holds", [](legacy::File& file) { file.styleCountOverride = 60000; }},
        {"resolution 0", [](legacy::File& file) { file.parts[0].pages[0].resolution = 0; }},
        {"interline 0", [](legacy::File& file) { file.pairs[1].second = 0; }},
        {"size byte 0 in the trailing elements",
         [&](legacy::File& file) {
             // The declared total makes the reader go on past the send element, as in
             // ElementsTheDeclaredTotalCoversAfterTheEndAreDropped, and there it meets an element
             // whose size byte is 0.
             legacy::List& list = file.parts[0].pages[0].lines[0].lists[0];
             list.declaredTotal = static_cast<int>(list.elements.size());
             list.extra = {w299.Simple("zero", 0)};
             list.extra[0].size = 0;
         }},
        {"bar as narrow as its left margin",
         [&](legacy::File& file) {
             legacy::List& list = file.parts[0].pages[0].lines[0].lists[0];
             list.elements.insert(list.elements.begin() + 1, w299.Simple("clef", 0, 0, 0, 600, 10));
             list.elements[1].body = {1, 0};
         }},
    };
    // The pool's own text reads: only the damage fails.
    {
        // The control case for the helper: with no shift and the distance untouched the replaced
        // list has to load, so failures of the pooled cases come from the damage and not from the
        // list.
        legacy::File file = TwoStaffFile(299);
        pooled(0, -1)(file);
        CLoadedDocument doc(Build(file));
        ASSERT_TRUE(doc.loaded);
        ASSERT_NE(FirstEvent(doc.Score()), nullptr);
        EXPECT_EQ(FirstEvent(doc.Score())->GetLyric(0).text, "la");
    }
    // A part of 100 staves is the most there is.
    {
        legacy::File file = TwoStaffFile(299);
        // The added staves have no rows in the line, yet they count. With 101 the same file is
        // refused below, which fixes the limit from both sides.
        file.parts[0].staves.resize(100);
        CLoadedDocument doc(Build(file));
        ASSERT_TRUE(doc.loaded);
        EXPECT_EQ(doc.Score().GetPart(0)->GetSystemManager().GetStaffCount(), 100);
    }
    for (const Damage& damage : damages) {
        // Built anew for each case, as the change edits the file itself.
        legacy::File file = TwoStaffFile(299);
        damage.change(file);
        CScriptedMessages shown;
        CLoadedDocument doc(Build(file));
        // The expected state comes from a model that never loaded anything, written out as bytes;
        // the refused document has to write exactly the same.
        const std::vector<uint8_t> settingsBefore = [&] {
            CEnfWriteStream stream;
            CScoreDocModel fresh;
            fresh.WriteStream(stream);
            return stream.Bytes();
        }();
        EXPECT_FALSE(doc.loaded) << damage.name;
        EXPECT_TRUE(shown.Shown(kFileCorrupted)) << damage.name;
        EXPECT_EQ(doc.Score().GetPartCount(), 0) << damage.name;
        CEnfWriteStream after;
        doc.doc.WriteStream(after);
        EXPECT_EQ(after.Bytes(), settingsBefore) << damage.name;
        // The instrument list is compared separately with that of a new model, to show that the
        // old file's voices were not added.
        EXPECT_EQ(doc.doc.GetInstrumentList().GetCount(), CScoreDocModel().GetInstrumentList().GetCount())
            << damage.name;
    }
}

// A body read whole may still be refused by the checks after it: until then
// the document's instrument list stays as it was.
TEST_F(LegacyEnfReaderTest, VoiceRecordsWaitForTheLoad)
{
    CScoreDocModel doc;
    doc.SetScore(std::make_unique<CScore>(0, &doc));
    const int before = doc.GetInstrumentList().GetCount();
    CEnfReadStream stream(Build(TwoStaffFile(299)), 0, &doc);
    stream.Seek(0);
    // The header has to be consumed first, since the reader takes over the stream at the point
    // behind it.
    stream.ReadFileHeader();
    ScoreObjectList records;
    std::vector<int32_t> partIds;
    bool read = false;
    {
        // The inner scope destroys the reader before the instruments are counted again, so neither
        // Run nor the end of the reader may add to the list.
        CLegacyEnfReader reader(stream, *doc.GetScore(), records, partIds);
        read = reader.Run();
    }
    // The count is saved and the records are deleted before the first ASSERT, because a failing
    // ASSERT returns at once and would leak them. After Run they belong to the caller.
    const int after = doc.GetInstrumentList().GetCount();
    for (CScoreObject* object : records)
        delete object;
    ASSERT_TRUE(read);
    EXPECT_EQ(after, before);

    CLoadedDocument loaded(Build(TwoStaffFile(299)));
    ASSERT_TRUE(loaded.loaded);
    // The counterpart: a complete load of the same file does add instruments, so the unchanged
    // count above is not just a file without voices.
    EXPECT_GT(loaded.doc.GetInstrumentList().GetCount(), CScoreDocModel().GetInstrumentList().GetCount());
}

TEST_F(LegacyEnfReaderTest, FileCutAtEveryByteIsRefused)
{
    const legacy::Bytes whole = Build(TwoStaffFile(299));
    CScoreDocModel doc;
    for (std::size_t length = 0; length < whole.size(); ++length) {
        CScriptedMessages shown;
        // The document is reused for each length but gets a new empty score, so nothing from the
        // previous attempt can affect the next.
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        CEnfReadStream stream(legacy::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)), 0, &doc);
        EXPECT_FALSE(doc.GetScore()->LoadEnf(&doc, stream)) << length;
        EXPECT_EQ(doc.GetScore()->GetPartCount(), 0) << length;
        // Created anew for each length, the recorder has to hold exactly one message: a cut file
        // is reported once, wherever the cut falls, even at length 0.
        ASSERT_EQ(shown.Messages().size(), 1u) << length;
        EXPECT_EQ(shown.Messages()[0].id, kFileCorrupted) << length;
    }
}

// ------------------------------------------------------------ helpers

TEST(LegacyHelpersTest, ScaleByRatio)
{
    // The value is multiplied by the third argument and divided by the second: 100 * 6 / 3 gives
    // 200. A second argument of 0 returns the value unchanged, and results outside 32 bits stop at
    // the nearest limit, as 2000000000 * 4 does.
    EXPECT_EQ(ScaleByRatio(100, 3, 6), 200);
    EXPECT_EQ(ScaleByRatio(100, 7, 7), 100);
    EXPECT_EQ(ScaleByRatio(100, 0, 5), 100);
    EXPECT_EQ(ScaleByRatio(-100, 3, 6), -200);
    EXPECT_EQ(ScaleByRatio(2000000000, 1, 4), 2147483647);
    EXPECT_EQ(ScaleByRatio(-2000000000, 1, 4), -2147483647 - 1);
}

TEST(LegacyHelpersTest, InterchangeBarlineKindsAndItemSizes)
{
    // Several codes share a kind, and codes without a mapping of their own, such as 0 and 255,
    // give 1.
    const std::pair<int, int> kinds[] = {{2, 1},   {4, 1},   {10, 2},  {12, 2},  {20, 2},  {42, 2},  {18, 3},
                                         {138, 4}, {140, 4}, {148, 4}, {11, 5},  {19, 5},  {21, 5},  {149, 5},
                                         {133, 6}, {139, 6}, {179, 6}, {0, 1},   {131, 1}, {255, 1}};
    for (const auto& [code, kind] : kinds)
        EXPECT_EQ(NiffBarlineKind(code), kind) << code;
    // The size starts at 2 and grows fourfold with each step of the first argument, and the second
    // argument doubles it. Values outside 0 to 2 give 0, so a caller has to treat 0 as an unknown
    // type and not as a length.
    EXPECT_EQ(NiffItemSize(0, false), 2);
    EXPECT_EQ(NiffItemSize(0, true), 4);
    EXPECT_EQ(NiffItemSize(1, false), 8);
    EXPECT_EQ(NiffItemSize(1, true), 16);
    EXPECT_EQ(NiffItemSize(2, false), 32);
    EXPECT_EQ(NiffItemSize(2, true), 64);
    EXPECT_EQ(NiffItemSize(3, false), 0);
    EXPECT_EQ(NiffItemSize(-1, true), 0);
}

TEST(LegacyHelpersTest, PairTableTakesZeroToSixteenPairs)
{
    for (const int count : {-1, 0, 1, 16, 17}) {
        legacy::Bytes bytes;
        // The mask turns -1 into 0xFFFF, the count as a damaged file would store it; the reader
        // has to take it as negative.
        legacy::U16(bytes, static_cast<uint32_t>(count) & 0xFFFF);
        for (int i = 0; i < std::max(count, 0); ++i) {
            legacy::U16(bytes, static_cast<uint32_t>(i));
            legacy::U16(bytes, static_cast<uint32_t>(100 + i));
        }
        CEnfReadStream stream(bytes, 299);
        CLegacyPairTable table;
        if (count < 0 || count > 16) {
            EXPECT_THROW(CLegacyPairTableReader(table, stream), CCorruptFileError) << count;
            continue;
        }
        // Constructing the temporary does the reading and fills the table, so nothing needs to be
        // kept or called afterwards.
        CLegacyPairTableReader(table, stream);
        EXPECT_EQ(table.count, count);
        if (count > 0) {
            // The last pair is the one that would reveal a loop ending too early: with 16 pairs
            // its second number is 115.
            EXPECT_EQ(table.pairs[static_cast<std::size_t>(count - 1)].second, 100 + count - 1);
        }
        // The reader must use up exactly the count and its pairs, since in a file the next record
        // follows directly.
        EXPECT_TRUE(stream.AtEnd());
    }
}

} // namespace

}  // namespace legacy_enf_reader_test
