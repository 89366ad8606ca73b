// A recognition run over an engraved page whose text lines stand in for the
// reader's (its models are not trained yet): the sign driver converts them in
// the step "emit" into a title, chord symbols, expression marks and two verses of lyrics.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recognition/driver/RunFixtures.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/text/TextRecognizer.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/symbols/LongChunk.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace {

struct Word {
    const char* text;
    int left;
    int width;
};

CTextLine Line(const std::vector<Word>& words, int top, int height = 30)
{
    CTextLine line(LTRBRect{words.front().left, top, words.front().left + words.front().width, top + height});
    for (const Word& w : words) {
        CTextItem item;
        item.rect = {w.left, top, w.left + w.width, top + height};
        item.text = w.text;
        item.status = 1;
        item.confidence = 10;
        item.lineId = 1000 + top;  // no statistics of the reader's: placed by the words
        line.AddWord(item);
    }
    return line;
}

struct Found {
    std::vector<std::string> texts;
    int chords = 0;
    std::vector<std::string> chordNames;  // in reading order
    int dynamics = 0;
    int jumps = 0;
    std::vector<std::string> verses[2];
    std::map<std::string, int> spans;  // spanning symbols of the staffs by tag
};

Found Collect(CScore& score)
{
    Found found;
    std::set<const CBarlineChunk*> barlines;  // neighbouring bars share one
    std::set<const CStaff*> staffs;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        CSystemManager& systems = score.GetPart(p)->GetSystemManager();
        for (int s = 0; s < systems.GetSystemCount(); ++s) {
            CSystem* system = systems.GetSystem(s);
            for (CBarlineChunk* barline : {system->GetStartBarline(), system->GetEndBarline()})
                if (barline && barlines.insert(barline).second)
                    found.jumps += barline->GetJumpCount();
            for (int k = 0; k < systems.GetStaffCount(); ++k) {
                CMeasure* measure = system->GetMeasure(k);
                if (!measure)
                    continue;
                if (const CStaff* staff = measure->GetStaff(); staff && staffs.insert(staff).second)
                    for (const auto& data : staff->GetLongChunkData()) {
                        std::string tag;
                        for (int b = 3; b >= 0; --b)
                            tag += char((data->GetTag() >> (8 * b)) & 0xFF);
                        ++found.spans[tag];
                    }
                for (CMeasureChunk* chunk : measure->GetChunks()) {
                    if (auto* text = dynamic_cast<CTextChunk*>(chunk))
                        found.texts.push_back(text->GetContent().GetLines().front());
                    if (auto* chord = dynamic_cast<CGuitarChordChunk*>(chunk)) {
                        ++found.chords;
                        found.chordNames.push_back(chord->BuildChordName(false));
                    }
                    found.dynamics += dynamic_cast<CDynaSymbolChunk*>(chunk) ? 1 : 0;
                    if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
                        for (int v = 0; v < 2; ++v)
                            if (!event->GetLyric(v).text.empty())
                                found.verses[v].push_back(event->GetLyric(v).text);
                }
            }
        }
    }
    return found;
}

// Recognises the page of one-stave systems into the document; the text lines the
// pre-pass read (the step "text"), or none when the run failed.
std::vector<std::string> ReadPageText(RunDocument& document, PageList& pages, const std::string& page)
{
    pages.Group("text").Page(page);
    RecognitionOptions options;
    options.text = true;
    options.lyricsOutsideSystems = true;  // one-stave systems
    CRecognitionRun run(*document.score, &pages.list, nullptr, options);
    std::vector<std::string> lines;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        if (step.name == "text")
            for (const CTextLine& line : c.text->GetTextBoxList())
                lines.push_back(line.GetLineText());
        return true;
    };
    CHeadlessRecognitionProgress job(1);
    if (!run.RunRecognition(job))
        lines.clear();
    return lines;
}

}  // namespace

TEST(PageText, TheLinesOfAPageReachTheScoreAsTheirObjects)
{
    RunDocument document;
    PageList pages;
    pages.Group("song").Page(PageFixture("notes-12.tif"));
    RecognitionOptions options;
    options.text = true;
    options.lyricsOutsideSystems = true;  // one-stave systems
    CRecognitionRun run(*document.score, &pages.list, nullptr, options);
    int made = -1;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        if (step.name == "between-staves") {
            const CStaveCut& first = c.page.Staves().records[0].First();
            const int top = first.lineY[0], bottom = first.lineY[4];
            std::vector<CTextLine>& lines = c.text->GetTextBoxList();
            lines.clear();
            lines.push_back(Line({{"Sonatina", 1000, 200}}, top - 90));
            lines.push_back(Line({{"C", 300, 20}, {"G7", 900, 40}, {"Am", 1500, 40}}, top - 50));
            lines.push_back(Line({{"mf", 300, 30}, {"cresc.", 600, 90}, {"rit.", 1000, 50}, {"D.S.", 1500, 50},
                                  {"al", 1560, 25}, {"Coda", 1595, 60}, {"8va", 2000, 45}},
                                 bottom + 8));
            lines.push_back(Line({{"Hap", 180, 45}, {"-", 240, 10}, {"py", 270, 30}, {"day", 330, 45}}, bottom + 50));
            lines.push_back(Line({{"Good", 180, 60}, {"night", 270, 60}}, bottom + 90));
        }
        if (step.name == "emit")
            made = c.text->ObjectsMade();
        return true;
    };
    CHeadlessRecognitionProgress job(1);
    ASSERT_TRUE(run.RunRecognition(job));
    const Found found = Collect(*document.score);
    EXPECT_EQ(found.texts, std::vector<std::string>{"Sonatina"});
    EXPECT_EQ(found.chords, 3);
    EXPECT_EQ(found.dynamics, 1);
    EXPECT_EQ(found.jumps, 1);
    ASSERT_FALSE(found.verses[0].empty());
    EXPECT_EQ(found.verses[0].front(), "Hap");
    ASSERT_GE(found.verses[0].size(), 3u);
    EXPECT_EQ(found.verses[0][1], "py");
    ASSERT_FALSE(found.verses[1].empty());
    EXPECT_EQ(found.verses[1].front(), "Good");
    // Title, three chords, the dynamic, the crescendo, the ritardando, the jump,
    // the octave line and the five syllables.
    EXPECT_EQ(made, 1 + 3 + 5 + 5);
}

// tests/fixtures/pages/text: the page text recogniser reads the engraved page
// with the built-in character models; the lines become their objects in the step "emit".
TEST(PageText, AnEngravedPageIsReadIntoItsTextObjects)
{
    RunDocument document;
    PageList pages;
    const std::vector<std::string> lines = ReadPageText(document, pages, PageFixture("text.tif"));
    ASSERT_FALSE(lines.empty());
    // The pre-pass reads the lines as printed (the 8va line's bold italic excepted).
    const std::pair<const char*, int> read[] = {
        {"Evening Song ", 1}, {"C G Am F ", 2}, {"mf cresc. ", 1}, {"rit. D.S. al Coda ", 1},
        {"Hap - py is the day, all the stars are shin - ing bright and clear ", 1},
        {"Come and sing a - long, ev - ery one is sing - ing now, sing it ", 1}};
    for (const auto& [line, times] : read)
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), times) << line;
    const Found found = Collect(*document.score);
    ASSERT_FALSE(found.texts.empty());
    EXPECT_EQ(found.texts.front(), "Evening Song");
    EXPECT_EQ(found.chords, 8);
    EXPECT_EQ(found.dynamics, 1);  // mf
    EXPECT_EQ(found.jumps, 1);     // D.S. al Coda
    // cresc., rit. and the octave line.
    EXPECT_EQ(found.spans, (std::map<std::string, int>{{"acc-", 1}, {"al8-", 1}, {"cre-", 1}}));
    // Both verses under the first system's notes.
    const std::vector<std::string> first{"Hap", "py", "is", "the", "day,", "all", "the", "stars", "are", "shin", "ing", "bright"};
    const std::vector<std::string> second{"Come", "and", "sing", "a", "long,", "ev", "ery", "one", "is", "sing", "ing"};
    ASSERT_GE(found.verses[0].size(), first.size());
    ASSERT_GE(found.verses[1].size(), second.size());
    EXPECT_EQ(std::vector<std::string>(found.verses[0].begin(), found.verses[0].begin() + long(first.size())), first);
    EXPECT_EQ(std::vector<std::string>(found.verses[1].begin(), found.verses[1].begin() + long(second.size())), second);
}

// tests/fixtures/text/text-150dpi.tif: tests/fixtures/pages/text.tif at half its size (150 dpi,
// averaged, then thresholded at half). The character tree alone reads the lyrics' i as 1 here
// ("1s", "s1ng", "sh1n"); the built-in character net's check mends them.
TEST(PageText, TheCharacterNetMendsTheLyricsOfASmallCopy)
{
    RunDocument document;
    PageList pages;
    const std::vector<std::string> lines =
        ReadPageText(document, pages, TestSourceDir() + "/tests/fixtures/text/text-150dpi.tif");
    const auto lineWith = [&](const std::string& start) {
        const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        return it == lines.end() ? std::string() : *it;
    };
    const std::string first = lineWith("Hap"), second = lineWith("Come");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    for (const char* word : {" is ", " shin "})
        EXPECT_NE(first.find(word), std::string::npos) << first;
    for (const char* word : {"Come and sing ", " is sing ", " sing it "})
        EXPECT_NE(second.find(word), std::string::npos) << second;
    EXPECT_EQ(first.find('1'), std::string::npos) << first;
    EXPECT_EQ(second.find('1'), std::string::npos) << second;
}

// tests/fixtures/pages/ledger-notes-text.tif: the title and first system of a generated bass part
// (tools/train/broad/broadscore.py, seed 41102) engraved by MuseScore 3. Its quarters and beamed
// eighths on ledger lines above the stave are read by the pre-pass as letters ("4g@", "t'g",
// "4iJ1_^"): those words lie on the located notes and make no text, chord name or lyric.
TEST(PageText, LettersReadOnNotesOffTheStaveAreTheNotes)
{
    RunDocument document;
    PageList pages;
    ASSERT_FALSE(ReadPageText(document, pages, PageFixture("ledger-notes-text.tif")).empty());
    Found found = Collect(*document.score);
    std::sort(found.texts.begin(), found.texts.end());
    ASSERT_EQ(found.texts.size(), 2u) << ::testing::PrintToString(found.texts);
    EXPECT_EQ(found.texts[0], "Generated");
    EXPECT_EQ(found.texts[1].rfind("Study ", 0), 0u) << found.texts[1];
    EXPECT_EQ(found.chords, 0);
    EXPECT_TRUE(found.verses[0].empty()) << ::testing::PrintToString(found.verses[0]);
}

// tests/fixtures/pages/chord-names-raised.tif: two systems of chord names over a melody as
// LilyPond sets them, the sevenths' figures raised and smaller after the root or the "m", the
// major seventh as a small open triangle. Before, "Dm", "G'" and "C@" were read and a line of
// the raised figures apart.
TEST(PageText, RaisedSuffixesOfChordNamesBelongToTheirRoot)
{
    RunDocument document;
    PageList pages;
    ASSERT_FALSE(ReadPageText(document, pages, PageFixture("chord-names-raised.tif")).empty());
    const Found found = Collect(*document.score);
    EXPECT_EQ(found.chordNames, (std::vector<std::string>{"CM7", "Dm7", "G7", "Em", "Am7", "FM7", "BbM7", "Gm7",
                                                          "C7", "F", "D7", "GM7"}));
}

TEST(PageText, SyllablesSetCloseUnderTheirNotesAreReadApart)
{
    // tests/fixtures/pages/lyrics-close.tif: bars of eighths and sixteenths whose syllables stand
    // closer than the line's other word gaps: the word builder joins them.
    RunDocument document;
    PageList pages;
    ASSERT_FALSE(ReadPageText(document, pages, PageFixture("lyrics-close.tif")).empty());
    const Found found = Collect(*document.score);
    EXPECT_EQ(found.verses[0], (std::vector<std::string>{"now", "the", "sun", "and", "rain", "are", "on", "the", "hill",
                                                         "day", "we", "go", "in", "to", "the", "wood", "to", "see",
                                                         "me", "on", "my", "way", "to", "home"}));
}


// tests/fixtures/pages/sonatina-title-tie.tif: the sample page's title, one word in bold
// italics whose letter gaps come in two sizes, and its first line.
// tests/fixtures/pages/piano-names-dynamics.tif: the title and first system of a generated
// score (tools/train/broad/broadscore.py, seed 900001) engraved by MuseScore 3: "Guitar" and
// "Piano" left of the staves, an ff in the dynamics font over each piano stave, and a number
// whose narrow "1" stands wider apart than the other figures. Before, the title read
// "So n atin a" and "Study 90000 1", the piano's name and an ff read "J6r" were syllables
// ("J6r", "PianoJ6r") and the ff marks were dropped for the words over them.
TEST(PageText, TitlesNamesAndDynamicsOfEngravedPages)
{
    struct Case {
        const char* page;
        std::vector<std::string> titles;  // among the page's texts
        int dynamics;
    };
    const Case cases[] = {
        {"sonatina-title-tie.tif", {"Sonatina"}, 0},
        {"piano-names-dynamics.tif", {"Study 900001", "Generated"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        RunDocument document;
        PageList pages;
        ASSERT_FALSE(ReadPageText(document, pages, PageFixture(c.page)).empty());
        const Found found = Collect(*document.score);
        for (const std::string& title : c.titles)
            EXPECT_NE(std::find(found.texts.begin(), found.texts.end(), title), found.texts.end())
                << ::testing::PrintToString(found.texts);
        // No staff name, no mark read as letters makes a syllable or a text of figures and signs.
        EXPECT_TRUE(found.verses[0].empty()) << ::testing::PrintToString(found.verses[0]);
        for (const std::string& text : found.texts)
            EXPECT_EQ(text.find_first_of("0123456789()"), text.rfind("Study", 0) == 0 ? 6u : std::string::npos) << text;
        EXPECT_EQ(found.dynamics, c.dynamics);
    }
}
