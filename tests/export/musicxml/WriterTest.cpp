// What the writer makes of particular symbols: octave clefs with their octave
// and the notes under them at the pitch the score plays, and the parts and
// staves of a piano, and every dynamic by its word.
#include <gtest/gtest.h>

#include "export/musicxml/MusicXmlWriter.h"
#include "export/musicxml/ScoreDigest.h"
#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"

namespace {

std::string Written(CScore& score)
{
    CMusicXmlWriter writer(score);
    std::string text;
    EXPECT_TRUE(writer.WriteText(text));
    EXPECT_TRUE(CheckMusicXmlElementOrder(text).empty());
    return text;
}

// The text of the first element `name` after `from`.
std::string Element(const std::string& text, const std::string& name, std::size_t from = 0)
{
    const std::size_t begin = text.find("<" + name + ">", from);
    if (begin == std::string::npos)
        return {};
    const std::size_t start = begin + name.size() + 2;
    return text.substr(start, text.find("</" + name + ">", start) - start);
}

} // namespace

TEST(MusicXmlWriterTest, OctaveClefsCarryTheirOctaveAndTheirNotesThePitchTheyPlay)
{
    struct Case {
        int kind;
        const char* sign;
        int change;
        const char* step;
        int octave;
    } cases[] = {{6, "G", 1, "G", 5}, {7, "G", -1, "G", 3}, {8, "F", 1, "B", 3}, {9, "F", -1, "B", 1}};
    for (const Case& c : cases) {
        // One note on the second line: G4 under a treble clef, B2 under a bass clef.
        const bool treble = c.sign == std::string("G");
        auto source = ImportText(OnePart(Measure(
            "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>" +
            std::string(treble ? "G" : "F") + "</sign><line>" + (treble ? "2" : "4") + "</line></clef></attributes>" +
            Note(treble ? "G" : "B", treble ? 4 : 2, 4, "whole"))));
        ASSERT_TRUE(source->ok) << source->error;
        CMeasure* measure = source->Measure(0, 0);
        SetClefKind(*measure->GetStartClef(), c.kind);
        measure->UpdateClefAndKeyContext();
        const std::string text = Written(source->Score());
        EXPECT_EQ(Element(text, "sign"), c.sign) << c.kind;
        EXPECT_EQ(Element(text, "clef-octave-change"), std::to_string(c.change)) << c.kind;
        EXPECT_EQ(Element(text, "step"), c.step) << c.kind;
        EXPECT_EQ(Element(text, "octave"), std::to_string(c.octave)) << c.kind;
        // Read back with a plain clef, the note keeps the pitch the score plays.
        auto again = ImportText(text, true);
        ASSERT_TRUE(again->ok) << again->error;
        EXPECT_EQ(FirstDifference(DigestScore(source->Score()), DigestScore(again->Score())), "") << c.kind;
    }
}

TEST(MusicXmlWriterTest, AGrandStaffIsOnePartOfTwoStavesAndVoicesLineUp)
{
    auto source = ImportText(OnePart(Measure(
        "<attributes><divisions>2</divisions><time><beats>2</beats><beat-type>4</beat-type></time><staves>2</staves>"
        "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef>"
        "</attributes>" +
        Note("C", 5, 2, "quarter", "<voice>1</voice>", "<staff>1</staff>") +
        Note("E", 5, 2, "quarter", "<voice>1</voice>", "<staff>1</staff>") + "<backup><duration>4</duration></backup>" +
        Note("C", 3, 4, "half", "<voice>5</voice>", "<staff>2</staff>"))));
    ASSERT_TRUE(source->ok) << source->error;
    const std::string text = Written(source->Score());
    EXPECT_EQ(Element(text, "staves"), "2");
    EXPECT_EQ(text.find("<score-part id=\"P2\""), std::string::npos);
    EXPECT_NE(text.find("<clef number=\"2\">"), std::string::npos);
    // Back over the whole 2/4 bar to the lower staff.
    EXPECT_EQ(Element(text, "duration", text.find("<backup>")), std::to_string(2 * std::stoi(Element(text, "divisions"))));
    auto again = ImportText(text, true);
    ASSERT_TRUE(again->ok);
    EXPECT_EQ(FirstDifference(DigestScore(source->Score()), DigestScore(again->Score())), "");
}

TEST(MusicXmlWriterTest, EveryDynamicOfTheScoreIsWrittenByItsWord)
{
    // sf and sfz have no element of their own in the import; the writer still says them.
    for (int kind : {5, 7, 11, 12, 15}) {
        auto source = ImportText(OnePart(Measure(
            "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
            "<clef><sign>G</sign><line>2</line></clef></attributes>" + Note("C", 5, 4, "whole"))));
        ASSERT_TRUE(source->ok) << source->error;
        CMeasure* measure = source->Measure(0, 0);
        ASSERT_NE(InsertDynamicsUndoable(nullptr, measure, kind, measure->GetVerticalEvents().front()->GetXPosition()),
                  nullptr);
        const std::string text = Written(source->Score());
        const std::size_t dynamics = text.find("<dynamics>");
        ASSERT_NE(dynamics, std::string::npos) << kind;
        const std::size_t word = text.find('<', dynamics + 1);
        EXPECT_EQ(text.substr(word, text.find('>', word) + 1 - word),
                  "<" + std::string(CDynaSymbolChunk::KindText(kind)) + "/>")
            << kind;
    }
}
