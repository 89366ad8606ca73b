// The bars of a score as the evaluation reads them: whole-bar rests and multi-measure rests, lyrics,
// chord names, and the words of the score outside its bars.

#include <gtest/gtest.h>

#include "ScoreBars.h"
#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Jump.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Gives one MusicXML rest as text, its duration counted in the divisions of the bar it goes into.
// With an empty type the type element is left out altogether, so the reader has the duration alone
// to go by.
std::string Rest(int duration, const std::string& type = "")
{
    return "<note><rest/><duration>" + std::to_string(duration) + "</duration>"
           + (type.empty() ? std::string() : "<type>" + type + "</type>") + "</note>";
}

// Bars of three beats: a rest of the whole bar, a quarter rest alone (a pickup's),
// and a rest with notes.
std::unique_ptr<ImportedScore> ThreeBars()
{
    // Attributes takes the divisions of a quarter first, then the metre, so with 1 division in 3/4
    // a duration of 3 fills the bar and 1 is a quarter. Only the first rest goes without a type.
    const std::string bars = Measure(Attributes(1, 3, 4) + Rest(3), 1) + Measure(Rest(1, "quarter"), 2)
                             + Measure(Rest(1, "quarter") + Note("C", 5, 2, "half"), 3);
    auto imported = ImportText(OnePart(bars));
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which a function that
    // returns the score does not allow.
    EXPECT_TRUE(imported->ok) << imported->error;
    return imported;
}

// Duration codes go up by one with each halving: 2 is a whole, 3 a half, 4 a quarter, 6 a
// sixteenth. The first rest lasts three beats, which as a plain value would be a dotted half (code
// 3, one dot), yet it must read as code 2 without dots. The lone quarter rest of bar 2 does not
// fill its bar and so keeps code 4.
TEST(ScoreBarsTest, ARestAloneFillingItsBarReadsAsAWholeRest)
{
    auto imported = ThreeBars();
    const std::vector<omreval::ScoreBar> bars = omreval::BarsOf(imported->Score());
    // The cases below index the bars directly, so a wrong count has to end the test here.
    ASSERT_EQ(bars.size(), 3u);
    struct Case {
        size_t bar;
        int code, dots;
    } cases[] = {{0, 2, 0}, {1, 4, 0}, {2, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        ASSERT_FALSE(bars[c.bar][0].events.empty());
        const omreval::BarEvent& first = bars[c.bar][0].events.front();
        // A pitch of -1 is what tells a rest from a note; notes have pitches from 0 up.
        EXPECT_EQ(first.pitch, -1);
        EXPECT_EQ(first.durationCode, c.code);
        EXPECT_EQ(first.dots, c.dots);
    }
}

// The whole-bar rule is applied to each voice by itself. The lower voice's rest of bar 1 is typed
// a half (code 3) but lasts both beats of 2/4, so it reads as code 2 although the upper voice has
// notes. In bar 2 the rest shares its voice with a note and stays a quarter. Each event of both
// voices carries the two-voice mark.
TEST(ScoreBarsTest, ARestFillingItsVoiceAloneReadsAsAWholeRestInABarOfTwoVoices)
{
    // Bars of two beats, two quarters above; below, a rest of the bar's length
    // or a quarter rest and a quarter.
    const std::string upper = Note("E", 5, 1, "quarter", "<voice>1</voice>") + Note("F", 5, 1, "quarter", "<voice>1</voice>")
                              + "<backup><duration>2</duration></backup>";
    // The voice element sets these rests apart from the upper line, whose closing backup of 2 has
    // put the time back to the start of the bar.
    const auto rest = [](int duration, const std::string& type) {
        return "<note><rest/><duration>" + std::to_string(duration) + "</duration><voice>2</voice><type>" + type
               + "</type></note>";
    };
    const std::string bars = Measure(Attributes(1, 2, 4) + upper + rest(2, "half"), 1)
                             + Measure(upper + rest(1, "quarter") + Note("C", 5, 1, "quarter", "<voice>2</voice>"), 2);
    auto imported = ImportText(OnePart(bars));
    ASSERT_TRUE(imported->ok) << imported->error;
    const std::vector<omreval::ScoreBar> found = omreval::BarsOf(imported->Score());
    ASSERT_EQ(found.size(), 2u);
    const int want[] = {2, 4};
    for (size_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        // Counted because the checks on rests sit behind a condition: without the count a bar
        // whose rest was lost would pass.
        int rests = 0;
        for (const omreval::BarEvent& e : found[b][0].events) {
            EXPECT_TRUE(e.twoVoices);
            if (e.pitch >= 0) continue;
            ++rests;
            EXPECT_EQ(e.durationCode, want[b]);
            EXPECT_EQ(e.onset, 0);
        }
        EXPECT_EQ(rests, 1);
    }
}

// One measure of the score can stand for several bars of the reading. The first of three measures
// is set to count 3, so the reading holds 3 + 1 + 1 = 5 bars, each of the first three with one
// whole rest. Index 3 is then the score's second measure, with its quarter rest.
TEST(ScoreBarsTest, AMultiMeasureRestGivesAsManyBarsAsItCounts)
{
    auto imported = ThreeBars();
    imported->Manager().GetSystem(0)->SetMultiRest(3);
    const std::vector<omreval::ScoreBar> bars = omreval::BarsOf(imported->Score());
    ASSERT_EQ(bars.size(), 5u);
    for (size_t b = 0; b < 3; ++b) {
        ASSERT_EQ(bars[b][0].events.size(), 1u);
        EXPECT_EQ(bars[b][0].events[0].durationCode, 2);
    }
    EXPECT_EQ(bars[3][0].events[0].durationCode, 4);
}

// The grace note takes no time and gives no event: two events remain, the first at 0. The second
// stands one quarter later, which makes a quarter 43008 units of onset.
TEST(ScoreBarsTest, ANoteAfterAGraceNoteKeepsItsNotatedOnset)
{
    const std::string grace = "<note><grace slash=\"yes\"/><pitch><step>D</step><octave>5</octave></pitch>"
                              "<voice>1</voice><type>eighth</type></note>";
    auto imported = ImportText(OnePart(Measure(Attributes(1, 2, 4) + grace + Note("C", 5, 1) + Note("E", 5, 1))));
    ASSERT_TRUE(imported->ok) << imported->error;
    const std::vector<omreval::ScoreBar> bars = omreval::BarsOf(imported->Score());
    ASSERT_EQ(bars.size(), 1u);
    ASSERT_EQ(bars[0][0].events.size(), 2u);
    EXPECT_EQ(bars[0][0].events[0].onset, 0);
    EXPECT_EQ(bars[0][0].events[1].onset, 43008);
}

// The clef of a bar is the one in effect at its first column, decided by horizontal position and
// not by the barline. A clef one unit left of the first note counts for the bar, one unit right of
// it does not. Kind 1 is treble, 2 is bass.
TEST(ScoreBarsTest, AClefBeforeTheFirstColumnOpensItsBar)
{
    // Bass from bar 2; bar 3 turns to treble after its first note.
    const std::string bass = "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>";
    const std::string treble = "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>";
    const std::string bars = Measure(Attributes(1, 2, 4) + Note("C", 5, 2, "half"), 1)
                             + Measure(bass + Note("C", 3, 2, "half"), 2)
                             + Measure(Note("C", 3, 1) + treble + Note("C", 5, 1), 3);
    auto imported = ImportText(OnePart(bars));
    ASSERT_TRUE(imported->ok) << imported->error;
    // As a page is read: bar 2's clef stands after the barline, just before its note.
    CMeasure* second = imported->Measure(0, 1);
    CClefChunk* clef = second->GetClefAt(0);
    ASSERT_NE(clef, nullptr);
    ASSERT_EQ(clef->GetKind(), 2);
    // One event only, so its position is that of the bar's first column, the one the clef is
    // measured against.
    ASSERT_EQ(second->GetVerticalEvents().size(), 1u);
    const int32_t note = second->GetVerticalEvents()[0]->GetXPosition();
    // Keeps the moved clef's position, note - 1, above zero.
    ASSERT_GT(note, 1);
    clef->SetXPosition(note - 1);
    // Bar 2 is given its clef context again after the move, starting from the clef that bar 1
    // gives for the largest position there is, which lies beyond all its notes.
    second->ApplyClefContext(imported->Measure(0, 0)->GetClefAt(INT32_MAX));
    const std::vector<omreval::ScoreBar> read = omreval::BarsOf(imported->Score());
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0][0].clef, 1);
    EXPECT_EQ(read[1][0].clef, 2);
    // Bar 3 still opens in bass, since its treble clef comes only after the first note.
    EXPECT_EQ(read[2][0].clef, 2);
    // Just after the note it does not open the bar.
    clef->SetXPosition(note + 1);
    // With its own clef past the first note, bar 2 opens in the treble carried over from bar 1.
    EXPECT_EQ(omreval::BarsOf(imported->Score())[1][0].clef, 1);
}

// Octave clefs are marked in a second pass: BarsOf reads the bars from the imported score, then
// MarkOctaveClefs goes through the file's text and changes the clefs of those bars in place. The
// bars must therefore come from the same text, with staves counted through all parts: the tenor is
// staff 1, the piano staves 2 and 3.
TEST(ScoreBarsTest, OctaveClefsOfTheFileMarkTheTrueBarsStaffByStaff)
{
    // A tenor line (treble, 8 below) over a piano whose bass staff turns to bass-8-below in bar 2;
    // the tenor line's clef turns plain in bar 3.
    const std::string tenor = "<clef><sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change></clef>";
    const std::string tenorPart =
        Measure("<attributes><divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type></time>" + tenor
                    + "</attributes>" + Note("C", 4, 2, "half"), 1)
        + Measure(Note("D", 4, 2, "half"), 2)
        + Measure("<attributes><clef><sign>G</sign><line>2</line></clef></attributes>" + Note("E", 5, 2, "half"), 3);
    // The backup returns to the start of the bar, so that both piano staves sound together for its
    // two beats.
    const std::string both = "<note><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration><type>half</type>"
                             "<staff>1</staff></note><backup><duration>2</duration></backup>"
                             "<note><pitch><step>C</step><octave>3</octave></pitch><duration>2</duration><type>half</type>"
                             "<staff>2</staff></note>";
    const std::string pianoPart =
        Measure("<attributes><divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type></time>"
                "<staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line></clef>"
                "<clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>" + both, 1)
        + Measure("<attributes><clef number=\"2\"><sign>F</sign><line>4</line>"
                  "<clef-octave-change>-1</clef-octave-change></clef></attributes>" + both, 2)
        + Measure(both, 3);
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\"><part-list>"
        "<score-part id=\"P1\"><part-name>Tenor</part-name></score-part>"
        "<score-part id=\"P2\"><part-name>Piano</part-name></score-part></part-list>"
        "<part id=\"P1\">" + tenorPart + "</part><part id=\"P2\">" + pianoPart + "</part></score-partwise>";
    auto imported = ImportText(xml);
    ASSERT_TRUE(imported->ok) << imported->error;
    std::vector<omreval::ScoreBar> bars = omreval::BarsOf(imported->Score());
    omreval::MarkOctaveClefs(xml, bars);
    ASSERT_EQ(bars.size(), 3u);
    // Rows are bars, columns staves. Code 7 is treble with 8 below, 9 bass with 8 below. A clef
    // lasts until the next one on its own staff: the tenor keeps 7 in bar 2, where the file has no
    // clef, and the piano's lower staff keeps 9 in bar 3.
    const int want[3][3] = {{7, 1, 2}, {7, 1, 9}, {1, 1, 9}};
    for (size_t b = 0; b < 3; ++b)
        for (size_t staff = 0; staff < 3; ++staff) {
            SCOPED_TRACE(testing::Message() << "bar " << b + 1 << " staff " << staff + 1);
            ASSERT_EQ(bars[b].size(), 3u);
            EXPECT_EQ(bars[b][staff].clef, want[b][staff]);
        }
    // The tenor line's notes keep the pitches the file gives.
    ASSERT_FALSE(bars[0][0].events.empty());
    // C of octave 4 is 60, the sounding pitch; marking the clef must not move it by an octave.
    EXPECT_EQ(bars[0][0].events[0].pitch, 60);
}

// A denominator of 0 stands for the sign in place of figures, and the numerator tells which: 2
// over 0 reads as 2/2, 4 over 0 as 4/4. Metres in figures pass unchanged. The same bar is read
// again for each case with only its time signature altered.
TEST(ScoreBarsTest, ACommonOrCutTimeSignCountsAsTheMetreItStandsFor)
{
    auto imported = ImportText(OnePart(Measure(Attributes(1, 2, 2) + Note("C", 5, 4, "whole"), 1)));
    ASSERT_TRUE(imported->ok) << imported->error;
    CTimeSignatureChunk* time = imported->Measure(0, 0)->GetTimeSignature();
    ASSERT_NE(time, nullptr);
    struct Case {
        int numerator, denominator, readNumerator, readDenominator;
    } cases[] = {{2, 0, 2, 2}, {4, 0, 4, 4}, {2, 2, 2, 2}, {3, 4, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
        time->SetTime(c.numerator, c.denominator, true);
        const std::vector<omreval::ScoreBar> read = omreval::BarsOf(imported->Score());
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0][0].numerator, c.readNumerator);
        EXPECT_EQ(read[0][0].denominator, c.readDenominator);
    }
}

// Onsets are compared as ratios, in whole numbers, so the test does not depend on the unit. The
// bar adds up to 21 + 3 + 6 * 2 = 36 divisions, three quarters of 12.
TEST(ScoreBarsTest, DoubleDotsAndSixToFourGroupsKeepTheirValuesAndOnsets)
{
    // A double-dotted quarter and a sixteenth, then six sixteenths in the time of four.
    const std::string six = "<time-modification><actual-notes>6</actual-notes><normal-notes>4</normal-notes>"
                            "</time-modification>";
    std::string group;
    // A plain sixteenth is 3 divisions here; six in the time of four last 3 * 4 / 6 = 2 each, a
    // quarter together.
    for (int i = 0; i < 6; ++i) group += Note("C", 5, 2, "16th", "", six);
    // A double-dotted quarter is 12 + 6 + 3 = 21 divisions.
    const std::string bars = Measure(Attributes(12, 3, 4) + Note("E", 5, 21, "quarter", "", "<dot/><dot/>")
                                         + Note("F", 5, 3, "16th") + group, 1);
    auto imported = ImportText(OnePart(bars));
    ASSERT_TRUE(imported->ok) << imported->error;
    const std::vector<omreval::ScoreBar> read = omreval::BarsOf(imported->Score());
    ASSERT_EQ(read.size(), 1u);
    const std::vector<omreval::BarEvent>& events = read[0][0].events;
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].dots, 2);
    EXPECT_EQ(events[0].durationCode, 4);
    // The group starts at 24 divisions and the sixteenth at 21, a ratio of 8 to 7. With a quarter
    // of 43008 that is 86016 and 75264.
    EXPECT_EQ(events[1].onset * 8, events[2].onset * 7);  // the sixteenth after seven sixteenths' time
    for (size_t i = 2; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(events[i].tuplet);
        EXPECT_EQ(events[i].durationCode, 6);
        // The group starts two quarters in, so half its onset is a quarter, and each member lies a
        // sixth of that after the one before. Multiplying by 6 avoids a division that could round.
        EXPECT_EQ((events[i].onset - events[2].onset) * 6, int(i - 2) * (events[2].onset / 2));
    }
}

// Lyrics and chord names belong to the bar and staff they stand in. Title, creator and direction
// words belong to the score as a whole and are taken from the file's text, not from the imported
// score.
TEST(ScoreBarsTest, LyricsAndChordNamesAreReadByBarAndTheTitleAndWordsByScore)
{
    const std::string lyric = "<lyric number=\"1\"><syllabic>begin</syllabic><text>Glo</text></lyric>";
    const std::string lyricEnd = "<lyric number=\"1\"><syllabic>end</syllabic><text>ria</text><extend/></lyric>";
    const std::string harmony = "<harmony><root><root-step>D</root-step></root><kind>minor</kind></harmony>";
    const std::string tempo = "<direction placement=\"above\"><direction-type><words>Allegro ma non</words></direction-type>"
                              "<direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>112</per-minute>"
                              "</metronome></direction-type></direction>";
    const std::string bars = Measure(Attributes(1, 2, 4) + tempo + Note("C", 5, 1, "quarter", "", lyric)
                                     + Note("D", 5, 1, "quarter", "", lyricEnd), 1)
                             + Measure(harmony + Note("E", 5, 2, "half"), 2);
    std::string xml = OnePart(bars);
    const std::string head = "<score-partwise version=\"3.1\">";
    // The title and composer go in directly after the root's opening tag, ahead of the rest that
    // OnePart wrote.
    xml.insert(xml.find(head) + head.size(), "<work><work-title>Little Study</work-title></work><identification>"
                                             "<creator type=\"composer\">Anon</creator></identification>");
    auto imported = ImportText(xml);
    ASSERT_TRUE(imported->ok) << imported->error;
    const std::vector<omreval::ScoreBar> read = omreval::BarsOf(imported->Score());
    ASSERT_EQ(read.size(), 2u);
    // Syllables stay separate words, with no hyphen or extender added.
    EXPECT_EQ(read[0][0].lyrics, (std::vector<std::string>{"Glo", "ria"}));
    EXPECT_TRUE(read[0][0].chords.empty());
    EXPECT_TRUE(read[1][0].lyrics.empty());
    ASSERT_EQ(read[1][0].chords.size(), 1u);
    // Only the root letter is checked, so the way the minor chord is spelled stays free.
    EXPECT_EQ(read[1][0].chords[0].front(), 'D');

    omreval::ScoreWords words;
    std::string error;
    ASSERT_TRUE(omreval::TruthWordsOfBytes(xml, words, error)) << error;
    EXPECT_EQ(words.words, (std::vector<std::string>{"Little", "Study", "Anon", "Allegro", "ma", "non"}));
    // Words the page may show but which are not counted: the part's name and the parts of the
    // metronome mark.
    EXPECT_EQ(words.unscored, (std::vector<std::string>{"Music", "112", "="}));
    // Credits are what the page prints: the title and creators are then left out.
    const std::string credit = "<credit page=\"1\"><credit-words>Study No. 2</credit-words></credit>";
    xml.insert(xml.find("<part-list>"), credit);
    // Assigning an empty value inside the call clears the words of the reading before, and the
    // call then fills the same object.
    ASSERT_TRUE(omreval::TruthWordsOfBytes(xml, words = {}, error)) << error;
    // A number in a credit counts as a word, unlike the tempo's 112.
    EXPECT_EQ(words.words, (std::vector<std::string>{"Study", "No.", "2", "Allegro", "ma", "non"}));
    // The elements are never closed: such text must be refused with a message, not read as a score
    // without words.
    EXPECT_FALSE(omreval::TruthWordsOfBytes("<score-partwise><work>", words = {}, error));
    EXPECT_FALSE(error.empty());
}

// WordsOf reads the words from the score's own objects, so some come from symbols that hold no
// text: the tempo symbol gives Allegro, and the jump gives its three printed words.
TEST(ScoreBarsTest, TheRecognisedScoresWordsAreItsTextsTempoWordsAndJumps)
{
    auto imported = ThreeBars();
    CMeasure* first = imported->Measure(0, 0);
    auto text = std::make_unique<CTextChunk>(900);
    // The two blanks inside the first line must not yield an empty word. The content is set before
    // the insertion, because the move hands the text over to the measure.
    text->SetContent(CTextLines({"Study  7000", "Anon"}, 0));
    first->InsertChunk(std::move(text));
    first->InsertChunk(std::make_unique<CTempoSymbolChunk>(901, 5));
    CBarlineChunk* end = imported->Manager().GetSystem(2)->GetEndBarline();
    ASSERT_NE(end, nullptr);
    end->AddJump(std::make_unique<CJumpChunk>(902, CJumpChunk::kDalSegnoAlCoda));
    // The segno is a sign without words and must add nothing to the list.
    end->AddJump(std::make_unique<CJumpChunk>(903, CJumpChunk::kSegno));
    EXPECT_EQ(omreval::WordsOf(imported->Score()).words,
              (std::vector<std::string>{"Study", "7000", "Anon", "Allegro", "D.S.", "al", "Coda"}));
}

}  // namespace
