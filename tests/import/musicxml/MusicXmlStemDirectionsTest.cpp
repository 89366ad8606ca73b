// Stem directions of imported notes: as the file writes them, or, where it
// writes none, away from the middle line (a chord by its farthest head, a
// beam by its group's farthest note).
#include <gtest/gtest.h>

#include <filesystem>

#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "support/TestPaths.h"

namespace {

// Down or up ('d', 'u') for every stem of the measure in column order, voice by voice.
std::string Directions(const CMeasure* measure)
{
    std::string directions;
    for (CVerticalEventChunk* event : measure->GetVerticalEvents())
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                directions += stem->IsStemDown() ? 'd' : 'u';
    return directions;
}

// The same from the stems' own lengths, before any beam bends them.
std::string Lengths(const CMeasure* measure)
{
    std::string directions;
    for (CVerticalEventChunk* event : measure->GetVerticalEvents())
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                directions += stem->GetHeight() > 0 ? 'u' : 'd';
    return directions;
}

std::string Beamed(const std::string& step, int octave, const std::string& beam, const std::string& extra = "")
{
    return Note(step, octave, 1, "eighth", "", extra + "<beam number=\"1\">" + beam + "</beam>");
}

} // namespace

TEST(MusicXmlStemDirections, FollowTheMiddleLineWhereTheFileGivesNone)
{
    struct Case {
        const char* what;
        std::string notes;
        const char* directions;
    };
    const std::string up = "<stem>up</stem>", down = "<stem>down</stem>";
    const std::string chord = "<chord/>";
    const Case cases[] = {
        {"single notes below, on and above the middle line",
         Note("G", 4, 2) + Note("B", 4, 2) + Note("C", 5, 2) + Note("A", 3, 2), "uudu"},
        {"a chord by its head farthest from the middle line",
         Note("G", 4, 2) + Note("A", 5, 2, "quarter", "", "", 0, chord) + Note("C", 4, 2) +
             Note("D", 5, 2, "quarter", "", "", 0, chord) + Note("A", 4, 2) + Note("C", 5, 2, "quarter", "", "", 0, chord) +
             Note("E", 4, 2),
         "dudu"},
        {"a beam crossing the middle line takes one direction from its farthest note",
         Beamed("G", 4, "begin") + Beamed("D", 5, "continue") + Beamed("F", 5, "continue") + Beamed("E", 5, "end") +
             Beamed("C", 4, "begin") + Beamed("D", 5, "continue") + Beamed("E", 5, "continue") +
             Beamed("F", 4, "end"),
         "dddduuuu"},
        {"a beam whose farthest notes lie as far above as below points down",
         Beamed("E", 4, "begin") + Beamed("F", 5, "end") + Note("B", 4, 2) + Note("A", 5, 2) + Note("C", 4, 2),
         "ddudu"},
        {"written directions stay, against the rule too",
         Note("A", 5, 2, "quarter", "", up) + Note("D", 4, 2, "quarter", "", down) +
             Beamed("A", 5, "begin", up) + Beamed("B", 5, "continue", up) + Beamed("C", 6, "continue", up) +
             Beamed("D", 6, "end", up),
         "uduuuu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto imported = ImportText(OnePart(Measure(Attributes(2, 8) + c.notes)));
        ASSERT_TRUE(imported->ok) << imported->error;
        EXPECT_EQ(Directions(imported->Measure(0, 0)), c.directions);
    }
}

TEST(MusicXmlStemDirections, GraceNotesCrossStaffBeamsAndSeveralVoicesKeepTheirStems)
{
    // A grace note far above the staff keeps its up stem.
    auto grace = ImportText(
        OnePart(Measure(Attributes(2, 1) + "<note><grace/><pitch><step>A</step><octave>5</octave></pitch>"
                                           "<type>eighth</type></note>" + Note("A", 5, 2))));
    ASSERT_TRUE(grace->ok) << grace->error;
    EXPECT_EQ(Directions(grace->Measure(0, 0)), "ud");

    // Two voices in one bar: both keep the direction a new stem starts with.
    auto voices = ImportText(OnePart(Measure(Attributes(2, 1) + Note("A", 5, 2, "quarter", "<voice>1</voice>") +
                                             "<backup><duration>2</duration></backup>" +
                                             Note("C", 4, 2, "quarter", "<voice>2</voice>"))));
    ASSERT_TRUE(voices->ok) << voices->error;
    EXPECT_EQ(Directions(voices->Measure(0, 0)), "uu");

    // A beam joining two staves keeps the lengths the file leaves its stems
    // (the high note on the lower staff would point down on its own).
    const std::string attributes =
        "<attributes><divisions>2</divisions><time><beats>1</beats><beat-type>4</beat-type></time><staves>2</staves>"
        "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef>"
        "</attributes>";
    auto cross = ImportText(OnePart(Measure(
        attributes + Note("A", 3, 1, "eighth", "<voice>1</voice>", "<staff>2</staff><beam number=\"1\">begin</beam>") +
        Note("E", 5, 1, "eighth", "<voice>1</voice>", "<staff>1</staff><beam number=\"1\">end</beam>"))));
    ASSERT_TRUE(cross->ok) << cross->error;
    EXPECT_EQ(Lengths(cross->Measure(1, 0)), "uu");
}

TEST(MusicXmlStemDirections, ThePitchesOfTheSuiteStandAwayFromTheMiddleLine)
{
    const std::filesystem::path file = std::filesystem::path(TestMusicXmlSuite()) / "01a-Pitches-Pitches.xml";
    if (TestMusicXmlSuite().empty() || !std::filesystem::exists(file))
        GTEST_SKIP() << "the MusicXML test suite is not here";
    CScoreDocModel document;
    auto score = std::make_unique<CScore>(0, &document);
    std::string error;
    ASSERT_TRUE(score->ImportMusicXml(&document, file.string(), nullptr, &error)) << error;
    document.SetScore(std::move(score));
    CSystemManager& manager = document.GetScore()->GetPart(0)->GetSystemManager();
    // Bars 5 to 8: B4 C5 D5 E5, F5 G5 A5 B5, C6 D6 E6 F6, G6 A6 B6 C7.
    const char* expected[] = {"uddd", "dddd", "dddd", "dddd"};
    for (int bar = 5; bar <= 8; ++bar) {
        SCOPED_TRACE(bar);
        EXPECT_EQ(Directions(manager.GetStaff(0)->GetMeasure(bar - 1)), expected[bar - 5]);
    }
    // Bars 1 to 4 stand below it.
    for (int bar = 1; bar <= 4; ++bar)
        EXPECT_EQ(Directions(manager.GetStaff(0)->GetMeasure(bar - 1)), "uuuu") << bar;
}
