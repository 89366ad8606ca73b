// The page text recogniser: regions between staves and the conversion of text
// lines into chord symbols, expression marks, lyrics and free text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/StaveRecords.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/ZoneScan.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "recognition/text/TextRecognizer.h"
#include "recognition/text/WordDictionary.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace text_recognizer_test {

namespace {

constexpr int kDpi = 300;

enum class Barlines { own, pairs, group };

// Staves joined into systems of `joined`; their barlines joined in pairs from each system's top, as a
// grand staff's, or through the whole system, as a group of parts.
CStaveTable Table(const std::vector<int>& tops, int joined, Barlines barlines = Barlines::own)
{
    CStaveTable t;
    for (size_t k = 0; k < tops.size(); ++k) {
        CStaveRecord& r = AppendStave(t, tops[k], 20, 100, 1000);
        if ((k + 1) % size_t(joined) != 0 && k + 1 < tops.size())
            r.systemLinks |= LINK_NEXT;
        const size_t inSystem = k % size_t(joined);
        if ((barlines == Barlines::pairs && inSystem % 2 == 1) || (barlines == Barlines::group && inSystem != 0))
            r.endLinks |= LINK_PREVIOUS;
    }
    return t;
}

struct Word {
    const char* text;
    int left;
    int right;
    int top = 200;
    int bottom = 230;
};

CTextLine Line(const std::vector<Word>& words)
{
    CTextLine line(LTRBRect{words.front().left, words.front().top, words.front().right, words.front().bottom});
    for (const Word& w : words) {
        CTextItem item;
        item.rect = {w.left, w.top, w.right, w.bottom};
        item.text = w.text;
        item.status = 1;
        item.confidence = 10;
        line.AddWord(item);
    }
    return line;
}

// A page of two-stave systems (staves 100..180 and 400..480, then 1000 and 1300)
// or of one-stave systems, with the recogniser on its builder.
struct Page {
    CPageScoreBuilder b;
    CTextRecognizer text{nullptr, &b};

    explicit Page(int joined = 2, CPageScoreBuilder::Options options = {}, Barlines barlines = Barlines::own)
        : b(options)
    {
        b.CreatePart();
        CPageFormat format;
        format.SetSizeFromPixels(2550, 3300, kDpi);
        b.Start("page.tif", 0, format, kDpi, 3300);
        EXPECT_TRUE(b.TakeStaveTable(Table({100, 400, 1000, 1300}, joined, barlines)));
        CTextRecognizer::Options o;
        text.SetOptions(o);
    }
    CMeasure* Measure(int system, int staff) { return b.PageSystems()[size_t(system)]->GetMeasure(staff); }
    template <class T>
    std::vector<T*> Chunks(CMeasure* measure)
    {
        std::vector<T*> found;
        for (CMeasureChunk* c : measure->GetChunks())
            if (auto* t = dynamic_cast<T*>(c))
                found.push_back(t);
        return found;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (CSystem* s : b.PageSystems())
            for (int k = 0; k < 2; ++k)
                if (CMeasure* m = s->GetMeasure(k))
                    for (CTextChunk* t : Chunks<CTextChunk>(m))
                        texts.push_back(t->GetContent().GetLines().front());
        return texts;
    }
    // Rests on a stave (0 the page's first) centred at the given x, as the columns lyrics go to.
    std::vector<CVerticalEventChunk*> Columns(const std::vector<int>& xs, int stave = 0)
    {
        b.SeekCursor(0, stave);
        const int top = b.GetCursorItem(0)->top;
        std::vector<CVerticalEventChunk*> events;
        for (int x : xs) {
            CRestChunk* rest = b.AddRest(0, x, 4, 0, x - 10, top + 30, x + 10, top + 50);
            EXPECT_NE(rest, nullptr);
        }
        b.CollectMeasures(0, events);
        EXPECT_EQ(events.size(), xs.size());
        return events;
    }
};

}  // namespace

TEST(TextRecognizer, RegionsLieAboveBetweenAndBelowTheStaves)
{
    CTextRecognizer text(nullptr, nullptr);
    CStaveTable one;
    AppendStave(one, 100, 20, 100, 1000);
    text.BuildStaveGaps(one, 2550, 3300);
    EXPECT_EQ(text.GetRegions(), (std::vector<LTRBRect>{{0, 0, 2550, 100}, {0, 180, 2550, 3300}}));

    CStaveTable two;
    AppendStave(two, 100, 20, 120, 1000);
    AppendStave(two, 400, 20, 100, 900);
    two.records[1].samples[1].lineY[4] = 490;  // a stave that drops to the right
    text.BuildStaveGaps(two, 2550, 3300);
    EXPECT_EQ(text.GetRegions(),
              (std::vector<LTRBRect>{{0, 0, 2550, 100}, {100, 180, 1000, 400}, {0, 490, 2550, 3300}}));

    text.BuildStaveGaps(CStaveTable{}, 2550, 3300);
    EXPECT_TRUE(text.GetRegions().empty());
}

TEST(TextRecognizer, WithoutThePrePassTheListsStayEmptyAndNothingIsMade)
{
    Page page;
    EXPECT_TRUE(page.text.GetTextItemList().empty());
    EXPECT_TRUE(page.text.GetTextBoxList().empty());
    EXPECT_EQ(page.text.ConvertPageText(nullptr), 0);
    EXPECT_FALSE(page.text.HasRecognized());
}

TEST(TextRecognizer, TheNumberReaderWantsADigitFirst)
{
    struct Case {
        const char* text;
        int number;
    };
    const Case cases[] = {{"O", -1}, {"0", 0}, {"12a", 12}, {"", -1}, {"*", -1}, {"007", 7}, {"99999999999", 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(NumberFromText(c.text), c.number) << c.text;
}

TEST(TextRecognizer, ALineOfExpressionWordsBecomesExpressionMarksOnly)
{
    Page page;
    CTextLine line = Line({{"mf", 300, 330}, {"Allegro", 500, 600}});
    page.text.ConvertLineAt(line, 200, 30, nullptr);
    for (const CTextItem& w : line.GetWords())
        EXPECT_TRUE(w.used) << w.text;
    // The tempo word goes to the nearest stave, the dynamic to the stave below it.
    EXPECT_EQ(page.Chunks<CTempoSymbolChunk>(page.Measure(0, 0)).size(), 1u);
    EXPECT_EQ(page.Chunks<CDynaSymbolChunk>(page.Measure(0, 1)).size(), 1u);
    EXPECT_TRUE(page.Texts().empty());
    EXPECT_EQ(page.text.ObjectsMade(), 2);
}

TEST(TextRecognizer, KeywordsJoinUpToFiveWords)
{
    struct Case {
        std::vector<Word> words;
        std::vector<bool> used;
        bool done;
    };
    const Case cases[] = {
        {{{"a", 300, 310}, {"tempo", 320, 380}}, {true, true}, true},
        {{{"D.S.", 300, 340}, {"Al", 350, 370}, {"Coda", 380, 430}}, {true, true, true}, true},
        {{{"Allegro", 300, 400}}, {true}, true},
        {{{"MF", 300, 330}}, {false}, false},
        {{{"8va", 300, 340}}, {true}, true},
        {{{"hello", 300, 360}, {"PP", 400, 430}}, {false, true}, false},
    };
    for (const Case& c : cases) {
        Page page;
        // An octave line the zone scan found where the words stand.
        CPageLocalizer localizer(nullptr, nullptr, nullptr);
        CZoneItem zone;
        zone.rect = {250, 190, 700, 240};
        localizer.zoneScan->lines.push_back(zone);
        CTextLine line = Line(c.words);
        EXPECT_EQ(page.text.ConvertKeywords(line, 200, &localizer), c.done) << c.words[0].text;
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(bool(line.GetWords()[i].used), c.used[i]) << c.words[i].text;
        if (std::string(c.words[0].text) == "8va") {
            EXPECT_EQ(page.text.ObjectsMade(), 0);  // over a scanned zone: used, nothing made
        }
    }
}

TEST(TextRecognizer, LocatedPedalAndDynamicsMarksTakeTheirWords)
{
    CPageLocalizer localizer(nullptr, nullptr, nullptr);
    CMarkManagers& marks = *localizer.marks;
    marks[6].AddItem(0, {300, 200, 330, 230});                   // mf
    marks[CMarkManagers::kPed].AddItem(1, {500, 460, 560, 490});  // Ped.
    marks[CMarkManagers::kStar].AddItem(1, {700, 460, 730, 490}); // release star

    // A dynamic word on a located dynamic makes nothing more, elsewhere it makes one.
    for (const bool located : {true, false}) {
        Page page;
        CTextLine line = Line({{"mf", located ? 305 : 900, located ? 328 : 923}});
        EXPECT_TRUE(page.text.ConvertKeywords(line, 200, &localizer));
        EXPECT_EQ(page.text.ObjectsMade(), located ? 0 : 1);
    }

    // Words on the marks are theirs when they say no more than the mark.
    struct Case {
        const char* text;
        LTRBRect rect;
        bool taken;
        LTRBRect mark;
    };
    const Case cases[] = {
        {"mf", {305, 205, 325, 225}, true, {300, 200, 330, 230}},
        {"mf.", {305, 205, 325, 225}, false, {300, 200, 330, 230}},   // one letter too many
        {"Ped", {510, 465, 550, 485}, true, {500, 460, 560, 490}},
        {"Pedal", {510, 465, 550, 485}, false, {500, 460, 560, 490}},
        {"*~*~*", {705, 465, 725, 485}, true, {700, 460, 730, 490}},  // any text on a release star
        {"la", {100, 465, 130, 485}, false, {100, 465, 130, 485}},
    };
    for (const Case& c : cases) {
        LTRBRect rect = c.rect;
        EXPECT_EQ(localizer.TextIsPedalOrDynamic(rect, c.text), c.taken) << c.text;
        EXPECT_EQ(rect, c.mark) << c.text;
    }
    LTRBRect touching{330, 230, 340, 240};  // shares a corner with the mf
    EXPECT_TRUE(localizer.HitsPedalOrDynamic(touching));
    EXPECT_EQ(touching, (LTRBRect{300, 200, 330, 230}));

    // A lyric line leaves out the words its marks claim.
    Page page;
    const std::vector<CVerticalEventChunk*> events = page.Columns({300, 500, 700});
    marks[CMarkManagers::kPed].Clear();
    marks[CMarkManagers::kPed].AddItem(0, {480, 250, 520, 280});
    CTextLine line = Line({{"one", 285, 315, 250, 280}, {"Ped", 485, 515, 250, 280}, {"two", 690, 710, 250, 280}});
    ASSERT_TRUE(page.text.ConvertLyricLine(line, 260, &localizer));
    EXPECT_EQ(events[0]->GetLyric(0).text, "one");
    EXPECT_TRUE(events[1]->GetLyric(0).text.empty());
    EXPECT_EQ(events[2]->GetLyric(0).text, "two");
}

TEST(TextRecognizer, FreeTextNeedsLettersAndKeepsFarWordsApart)
{
    struct Case {
        std::vector<Word> words;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {{{"A", 300, 320}}, {}},
        {{{"Ab", 300, 330}}, {"Ab"}},
        {{{"42", 300, 330}}, {}},
        {{{"A1", 300, 330}, {"A", 600, 620}}, {"A1"}},
        {{{"A", 300, 320}, {"xy", 600, 630}}, {"xy"}},
        {{{"Hello", 300, 380}, {"World", 390, 470}}, {"Hello World"}},
        {{{"Hello", 300, 380}, {"World", 441, 520}}, {"Hello", "World"}},
        {{{"Hel~lo", 300, 380}, {"wo*ld", 390, 470}}, {"Hello wo*ld"}},
    };
    for (const Case& c : cases) {
        Page page;
        CTextRecognizer::Options options;
        options.chords = false;
        options.lyrics = false;
        page.text.SetOptions(options);
        CTextLine line = Line(c.words);
        page.text.ConvertLineAt(line, 200, 30, nullptr);
        EXPECT_EQ(page.Texts(), c.texts) << c.words[0].text;
        for (const CTextItem& w : line.GetWords())
            EXPECT_FALSE(w.used);
    }
}

TEST(TextRecognizer, FreeTextIsCorrectedWithTheRunsDictionary)
{
    CWordListDictionary words;
    words.LoadFromText("lem|on song");
    CPageScoreBuilder::Options options;
    options.dictionary = &words;
    Page page(2, options);
    CTextRecognizer::Options o;
    o.chords = false;
    o.lyrics = false;
    page.text.SetOptions(o);
    CTextLine line = Line({{"leInon", 300, 380}, {"s*ng", 390, 450}, {"x@@y", 460, 500}, {"l\xE4", 510, 530}});
    page.text.ConvertLineAt(line, 200, 30, nullptr);
    EXPECT_EQ(page.Texts(), (std::vector<std::string>{"lemon song x y l\xC3\xA4"}));
}

TEST(TextRecognizer, ChordLinesNeedMoreThanHalfTheirVotingWordsToBeChords)
{
    struct Case {
        std::vector<Word> words;
        size_t chords;
        size_t used;
    };
    const Case cases[] = {
        {{{"C", 300, 320, 40, 70}, {"G7", 400, 430, 40, 70}, {"Am", 500, 530, 40, 70}, {"hello", 600, 680, 40, 70}}, 3, 3},
        {{{"C", 300, 320, 40, 70}, {"hello", 400, 480, 40, 70}, {"G7", 500, 530, 40, 70}, {"world", 600, 680, 40, 70}}, 0, 0},
        // Chords stand above the first stave of a system: a line above the second is no chord line.
        {{{"C", 300, 320, 250, 280}, {"G7", 400, 430, 250, 280}}, 0, 0},
        // Worn names that start with a root and hold signs, and tenuto strokes, do not vote: the names read stay.
        {{{"B", 300, 320, 40, 70}, {"B1~)aj7", 350, 420, 40, 70}, {"D", 430, 450, 40, 70}, {"Dn1", 460, 500, 40, 70},
          {"j7", 505, 520, 40, 70}, {"GJm", 560, 600, 40, 70}, {"A7", 620, 650, 40, 70}, {"Dm7", 680, 720, 40, 70},
          {"An)e1j7", 740, 800, 40, 70}},
         4, 4},
        {{{"Bn17", 300, 340, 40, 70}, {"B7", 400, 430, 40, 70}}, 1, 1},
        {{{"F", 300, 320, 40, 70}, {"-", 330, 345, 40, 70}, {"_", 350, 365, 40, 70}, {"E1V)*,j7", 400, 470, 40, 70}},
         1, 1},
        // A name the word builder cut inside is one name again; a figure a name's width away is not its suffix.
        {{{"Amaj", 300, 370, 40, 70}, {"7", 375, 390, 40, 70}}, 1, 1},
        {{{"Em", 300, 340, 40, 70}, {"aj", 346, 370, 40, 70}, {"7", 376, 390, 40, 70}, {"G7", 500, 530, 40, 70}}, 2, 2},
        {{{"C", 300, 320, 40, 70}, {"7", 360, 375, 40, 70}}, 0, 0},
        // A lone figure is a fingering or a number; prose words still vote against.
        {{{"F", 300, 320, 40, 70}, {"5", 400, 415, 40, 70}}, 0, 0},
        {{{"C", 300, 320, 40, 70}, {"hello", 400, 480, 40, 70}, {"G7", 500, 530, 40, 70}, {"Fine.", 600, 680, 40, 70}},
         0, 0},
        {{{"Andante", 300, 420, 40, 70}, {"F", 440, 460, 40, 70}, {"--", 470, 490, 40, 70}, {"72", 500, 530, 40, 70}},
         0, 0},
    };
    for (const Case& c : cases) {
        Page page;
        CTextLine line = Line(c.words);
        page.text.ConvertChordLine(line, c.words[0].top, nullptr);
        EXPECT_EQ(page.Chunks<CGuitarChordChunk>(page.Measure(0, 0)).size(), c.chords) << c.words[1].text;
        size_t used = 0;
        for (const CTextItem& w : line.GetWords())
            used += w.used ? 1 : 0;
        EXPECT_EQ(used, c.used);
    }
    Page page;
    CTextRecognizer::Options names;
    names.chordNamesOnly = true;
    page.text.SetOptions(names);
    CTextLine line = Line({{"F#m7(b5)", 300, 380, 40, 70}});
    page.text.ConvertChordLine(line, 40, nullptr);
    const auto chords = page.Chunks<CGuitarChordChunk>(page.Measure(0, 0));
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0]->GetData().root, 4 + 0x40);
    EXPECT_EQ(chords[0]->GetDisplayModeOverride(), 3);
}

TEST(TextRecognizer, LyricLinesAreTakenCloseUnderAStave)
{
    struct Case {
        int y;
        int lyricLines;
        int lastLyricY;
        bool taken;
    };
    const Case cases[] = {
        {420, 0, 0, true},     // 3 stave heights below the bottom line
        {421, 0, 0, false},
        {330, 1, 170, true},   // 2 heights below the last lyric line
        {331, 1, 170, false},
        {250, 7, 240, true},
        {250, 8, 240, false},  // a ninth line
        {50, 0, 0, false},     // no stave above
    };
    for (const Case& c : cases) {
        Page page;
        page.b.Items()[0].staves[0].lyricLines = c.lyricLines;
        page.b.Items()[0].staves[0].lastLyricY = c.lastLyricY;
        CTextLine line = Line({{"la", 300, 330, c.y, c.y + 30}});
        EXPECT_EQ(page.text.ConvertLyricLine(line, c.y, nullptr), c.taken) << c.y << " " << c.lyricLines;
        if (c.taken) {
            EXPECT_EQ(page.b.Items()[0].staves[0].lyricLines, c.lyricLines + 1);
            EXPECT_EQ(page.b.Items()[0].staves[0].lastLyricY, c.y);
        }
    }
}

TEST(TextRecognizer, ALyricLineBelongsToTheStaveRightAboveIt)
{
    // Staves 100..180, 400..480 and 1000..1080 form a system; the line lies under the second.
    // Under the lower stave of a grand staff no lyrics stand: the stave above is too far. Barlines
    // through a group of three staves make no pair: each part has its own words.
    for (Barlines barlines : {Barlines::own, Barlines::pairs, Barlines::group}) {
        const bool pairs = barlines == Barlines::pairs;
        Page page(3, {}, barlines);
        const std::vector<CVerticalEventChunk*> events = page.Columns({300}, 1);
        CTextLine line = Line({{"la", 290, 310, 520, 550}});
        EXPECT_EQ(page.text.ConvertLyricLine(line, 520, nullptr), !pairs);
        EXPECT_EQ(page.b.Items()[0].staves[1].lyricLines, pairs ? 0 : 1);
        EXPECT_EQ(page.b.Items()[0].staves[0].lyricLines, 0);
        EXPECT_EQ(events[0]->GetLyric(0).text, pairs ? "" : "la");
    }
}

TEST(TextRecognizer, LyricSyllablesGoToTheColumnsUnderThem)
{
    Page page;
    const std::vector<CVerticalEventChunk*> events = page.Columns({300, 500, 700});
    CTextLine line = Line({{"Hap", 285, 315}, {"-", 330, 340}, {"py", 490, 510}, {"a", 690, 698}, {"b", 702, 712}});
    ASSERT_TRUE(page.text.ConvertLyricLine(line, 260, nullptr));
    EXPECT_EQ(events[0]->GetLyric(0).text, "Hap");
    EXPECT_EQ(events[0]->GetLyric(0).separator, '-');
    EXPECT_EQ(events[1]->GetLyric(0).text, "py");
    EXPECT_EQ(events[1]->GetLyric(0).separator, ' ');
    EXPECT_EQ(events[2]->GetLyric(0).text, "a b");  // two words over one column are joined
    for (const CTextItem& w : line.GetWords())
        EXPECT_FALSE(w.used);
    // The first lyric line sets the lyric position of its first measure.
    EXPECT_NE(page.Measure(0, 0)->GetParam(CMeasure::kPositionWord), CMeasure::kDefaultPositionWord);

    // A second verse under the same stave.
    CTextLine second = Line({{"Joy", 290, 320, 300, 330}, {"ful_", 490, 520, 300, 330}});
    ASSERT_TRUE(page.text.ConvertLyricLine(second, 300, nullptr));
    EXPECT_EQ(events[0]->GetLyric(1).text, "Joy");
    EXPECT_EQ(events[1]->GetLyric(1).text, "ful");
    EXPECT_EQ(events[1]->GetLyric(1).separator, '_');
    EXPECT_EQ(events[2]->GetLyric(1).text, "_");
}

TEST(TextRecognizer, ASyllablesDigitOneAndSameShapedCapitalsAreItsLetters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1a", "la"},     {"a1", "al"},   {"so1", "sol"}, {"ve11", "vell"}, {"1\xE0", "l\xE0"},
        {"tO", "to"},     {"dO", "do"},   {"sCU", "scu"}, {"Oh", "Oh"},     {"OS", "OS"},
        {"1", "1"},       {"12", "12"},   {"3a", "3a"},   {"1-", "1-"},     {"Lu1", "Lul"},
        {"1.", "1."},     {"a.1", "a.1"},
    };
    for (const auto& [read, page] : cases)
        EXPECT_EQ(RepairSyllableLetters(read), page) << read;

    // Under the notes: the repaired syllables go to their columns.
    Page page;
    const std::vector<CVerticalEventChunk*> events = page.Columns({300, 500});
    CTextLine line = Line({{"1a", 290, 310}, {"sO1", 485, 515}});
    ASSERT_TRUE(page.text.ConvertLyricLine(line, 250, nullptr));
    EXPECT_EQ(events[0]->GetLyric(0).text, "la");
    EXPECT_EQ(events[1]->GetLyric(0).text, "sol");
}

TEST(TextRecognizer, SyllablesJoinedOverTheirColumnsArePartedAtTheirGaps)
{
    // One word of glyphs 10 wide from x 300: the letters of a syllable `letter` apart, the syllables
    // `syllable` apart. The columns stand under the syllables' centres, moved by `shift`; an event
    // `voice` pixels after the last one stands in the same column (a second voice, a displaced head).
    struct Case {
        std::vector<std::string> syllables;
        int letter;
        int syllable;
        std::vector<int> shift;
        int voice;
        std::vector<std::string> read;  // the columns' lyrics
    };
    const Case cases[] = {
        {{"la", "mi", "ven"}, 2, 10, {0, 0, 0}, 0, {"la", "mi", "ven"}},
        {{"so", "ven"}, 1, 8, {3, -3}, 2, {"so", "ven", ""}},     // a second voice's column is the same column
        {{"so", "ven"}, 1, 8, {0, -12}, 12, {"so", "", "ven"}},   // centred on the column's second event
        {{"la", "mi", "ven"}, 3, 3, {0, 0, 0}, 0, {"", "lamiven", ""}},  // letters evenly set: one word
        {{"la", "mi"}, 4, 5, {0, 0}, 0, {"", "lami"}},              // a gap barely wider than the letters'
        {{"wor", "ld"}, 2, 6, {14, 7}, 0, {"world", ""}},           // a melisma's syllable over the next note
        {{"la", "2"}, 2, 10, {0, 0}, 0, {"la2", ""}},               // no letter in a piece
    };
    for (const Case& c : cases) {
        CTextItem word;
        word.text.clear();
        word.status = 1;
        word.confidence = 10;
        int x = 300;
        std::vector<int> xs;
        for (size_t k = 0; k < c.syllables.size(); ++k) {
            if (k > 0)
                x += c.syllable - c.letter;
            const int left = x;
            for (size_t g = 0; g < c.syllables[k].size(); ++g) {
                if (!word.text.empty())
                    word.gaps.push_back({uint32_t(word.text.size()), x - (k > 0 && g == 0 ? c.syllable : c.letter), x});
                word.text += c.syllables[k][g];
                x += 10 + c.letter;
            }
            xs.push_back((left + x - c.letter) / 2 + c.shift[k]);
        }
        word.rect = {300, 200, x - c.letter, 230};
        if (c.voice)
            xs.push_back(xs.back() + c.voice);
        Page page;
        const std::vector<CVerticalEventChunk*> events = page.Columns(xs);
        CTextLine line(word.rect);
        line.AddWord(word);
        ASSERT_TRUE(page.text.ConvertLyricLine(line, 250, nullptr));
        std::vector<std::string> read;
        for (const CVerticalEventChunk* e : events)
            read.push_back(e->GetLyric(0).text);
        EXPECT_EQ(read, c.read) << word.text;
    }
}

TEST(TextRecognizer, DigitLinesAreSwallowedAndOption516GuardsTheLastStave)
{
    {
        Page page;
        page.Columns({300});
        CTextLine line = Line({{"1.", 290, 310}});
        EXPECT_TRUE(page.text.ConvertLyricLine(line, 250, nullptr));
        EXPECT_EQ(page.text.ObjectsMade(), 0);
    }
    for (const char* number : {"2.", "2", "12."}) {
        // The verse's number before the first syllable, its dot worn away or not, is no syllable of its column.
        Page page;
        const std::vector<CVerticalEventChunk*> events = page.Columns({300, 500});
        CTextLine line = Line({{number, 250, 275}, {"la", 290, 310}, {"so", 490, 510}});
        EXPECT_TRUE(page.text.ConvertLyricLine(line, 250, nullptr));
        EXPECT_EQ(events[0]->GetLyric(0).text, "la") << number;
        EXPECT_EQ(events[1]->GetLyric(0).text, "so") << number;
    }
    for (bool outside : {false, true}) {
        Page page(1);
        CTextRecognizer::Options o;
        o.lyricsOutsideSystems = outside;
        page.text.SetOptions(o);
        CTextLine line = Line({{"la", 290, 310}});
        EXPECT_EQ(page.text.ConvertLyricLine(line, 250, nullptr), outside);
    }
}

}  // namespace text_recognizer_test
