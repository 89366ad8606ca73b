// Notes, rests, chords, voices, beams, ties, tuplets, tablature and percussion.
#include <gtest/gtest.h>

#include <tuple>

#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/symbols/Beam.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

struct Head {
    int32_t x;
    int slot;
    int pitch;
    int code;
    int dots;
    bool operator==(const Head&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Head& h)
{
    return out << "{x " << h.x << " slot " << h.slot << " pitch " << h.pitch << " code " << h.code << " dots "
               << h.dots << "}";
}

// Every note head of the measure with its sounding pitch.
std::vector<Head> Heads(CMeasure* measure)
{
    measure->UpdateClefAndKeyContext();
    std::vector<Head> heads;
    for (CVerticalEventChunk* event : measure->GetVerticalEvents())
        for (int slot = 0; slot < 4; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                for (const auto& head : stem->GetHeads())
                    heads.push_back({event->GetXPosition(), slot, head->GetMidiPitch(false), stem->GetDurationCode(),
                                     stem->GetDots()});
    return heads;
}

} // namespace

TEST(MusicXmlNotesTest, DurationToCodeAtItsRowBounds)
{
    // At 16 divisions a quarter: each bound and one division below it.
    const std::tuple<int, int, int> rows[] = {{128, 1, 0}, {96, 2, 1}, {64, 2, 0}, {56, 3, 2}, {48, 3, 1},
                                              {32, 3, 0},  {24, 4, 1}, {16, 4, 0}, {8, 5, 0},  {4, 6, 0},
                                              {2, 7, 0},   {1, 8, 0}};
    int previousCode = 9, previousDots = 0;
    for (auto it = std::rbegin(rows); it != std::rend(rows); ++it) {
        const auto [duration, code, dots] = *it;
        int c = 0, d = 0;
        CMusicXmlImporter::DurationToCode(duration, 16, c, d);
        EXPECT_EQ(std::make_pair(c, d), std::make_pair(code, dots)) << duration;
        CMusicXmlImporter::DurationToCode(duration - 1, 16, c, d);
        EXPECT_EQ(std::make_pair(c, d), std::make_pair(previousCode, previousDots)) << duration - 1;
        previousCode = code;
        previousDots = dots;
    }
    int c = 0, d = 0;
    CMusicXmlImporter::DurationToCode(3, 2, c, d);
    EXPECT_EQ(std::make_pair(c, d), std::make_pair(4, 1));
}

TEST(MusicXmlNotesTest, UnpitchedPositionsByLineCount)
{
    EXPECT_EQ(CMusicXmlImporter::UnpitchedPosition(5, 2, 4), 0x8000);
    EXPECT_EQ(CMusicXmlImporter::UnpitchedPosition(4, 2, 4), 0x8001);
    EXPECT_EQ(CMusicXmlImporter::UnpitchedPosition(3, 2, 4), 0x8004);
    EXPECT_EQ(CMusicXmlImporter::UnpitchedPosition(2, 2, 4), 0x8006);
    EXPECT_EQ(CMusicXmlImporter::UnpitchedPosition(1, 2, 4), 0x8004);
    EXPECT_EQ(CMusicXmlImporter::UnpitchedPosition(0, 2, 4), 0x8002);
}

TEST(MusicXmlNotesTest, ChordsRestsAndDots)
{
    const std::string notes = Note("C", 4, 6, "quarter", "", "<dot/>") + Note("E", 4, 6, "quarter", "", "<dot/>", 0, "<chord/>") +
                              Note("G", 4, 6, "quarter", "", "<dot/>", 0, "<chord/>") +
                              "<note><rest/><duration>2</duration><type>eighth</type></note>" + Note("C", 5, 8, "half");
    auto imported = ImportText(OnePart(Measure(Attributes(4) + notes)));
    ASSERT_TRUE(imported->ok);
    EXPECT_EQ(Heads(imported->Measure(0, 0)),
              (std::vector<Head>{{2047, 0, 60, 4, 1}, {2047, 0, 64, 4, 1}, {2047, 0, 67, 4, 1}, {18431, 0, 72, 3, 0}}));
    EXPECT_EQ(imported->counts.rests, 1);
    EXPECT_EQ(imported->counts.chords, 2);
}

TEST(MusicXmlNotesTest, VoicesFiveToEightKeepTheirSlotsInEveryBar)
{
    // The second staff's voices 5 and 6, written before voice 5 in the second bar.
    auto bar = [](bool sixFirst, int number) {
        const std::string five = Note("C", 3, 4, "half", "<voice>5</voice>", "<staff>2</staff>") +
                                 Note("D", 3, 4, "half", "<voice>5</voice>", "<staff>2</staff>");
        const std::string six = Note("E", 2, 8, "whole", "<voice>6</voice>", "<staff>2</staff>");
        const std::string first = sixFirst ? six : five, second = sixFirst ? five : six;
        return Measure((number == 1 ? "<attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                                      "<staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line></clef>"
                                      "<clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>"
                                    : std::string()) +
                           Note("G", 4, 8, "whole", "<voice>1</voice>", "<staff>1</staff>") +
                           "<backup><duration>8</duration></backup>" + first + "<backup><duration>8</duration></backup>" +
                           second,
                       number);
    };
    auto imported = ImportText(OnePart(bar(false, 1) + bar(true, 2)));
    ASSERT_TRUE(imported->ok);
    for (int m = 0; m < 2; ++m) {
        const std::vector<Head> heads = Heads(imported->Measure(1, m));
        ASSERT_EQ(heads.size(), 3u) << m;
        for (const Head& h : heads)
            EXPECT_EQ(h.slot, h.pitch == 40 ? 1 : 0) << "bar " << m << " " << h;
    }
}

TEST(MusicXmlNotesTest, ATupletScalesOnlyItsOwnVoice)
{
    std::string voice1;
    for (int i = 0; i < 3; ++i) {
        const std::string tuplet = i == 0 ? "<notations><tuplet type=\"start\"/></notations>"
                                   : i == 2 ? "<notations><tuplet type=\"stop\"/></notations>"
                                            : "";
        voice1 += Note("C", 5, 2, "eighth", "<voice>1</voice>",
                       "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>" + tuplet);
    }
    const std::string voice2 = Note("C", 4, 3, "quarter", "<voice>2</voice>") + Note("D", 4, 3, "quarter", "<voice>2</voice>");
    auto imported = ImportText(OnePart(Measure(Attributes(3, 2, 4) + voice1 + "<backup><duration>6</duration></backup>" + voice2)));
    ASSERT_TRUE(imported->ok);
    EXPECT_EQ(imported->counts.tuplets, 1);
    CMeasure* measure = imported->Measure(0, 0);
    for (CVerticalEventChunk* event : measure->GetVerticalEvents())
        for (int slot = 0; slot < 4; ++slot)
            if (CDurationChunk* chunk = event->GetVoiceChunk(slot)) {
                if (slot == 1)
                    EXPECT_TRUE(chunk->GetTuplets().empty()) << event->GetXPosition();
                else
                    EXPECT_EQ(chunk->GetTuplets().size(), 1u) << event->GetXPosition();
            }
    for (const CMeasureChunk* chunk : measure->GetChunks())
        if (auto* begin = dynamic_cast<const CLongChunk*>(chunk))
            if (auto* tuplet = dynamic_cast<const CTupletChunkData*>(begin->GetData())) {
                EXPECT_EQ(tuplet->GetLabel(), "3");
                EXPECT_EQ(tuplet->GetVoice(), 0);
            }
}

TEST(MusicXmlNotesTest, AlterGivesTheSoundingPitchWhereNoAccidentalIsPrinted)
{
    // F# printed in bar 1 and tied into bar 2; a second F# later in bar 1 without an
    // accidental; a B flat that the file prints with no accidental at all.
    const std::string bar1 = Note("F", 4, 1, "quarter", "", "<accidental>sharp</accidental>", 1) +
                             Note("F", 4, 1, "quarter", "", "", 1) + Note("B", 4, 1, "quarter", "", "", -1) +
                             Note("F", 4, 1, "quarter", "<tie type=\"start\"/>", "", 1);
    const std::string bar2 = Note("F", 4, 1, "quarter", "<tie type=\"stop\"/>", "", 1) + Note("F", 4, 1, "quarter") +
                             Note("E", 4, 2, "half", "", "", 0);
    auto imported = ImportText(OnePart(Measure(Attributes(1) + bar1) + Measure(bar2, 2)));
    ASSERT_TRUE(imported->ok);
    std::vector<int> pitches;
    for (int m = 0; m < 2; ++m)
        for (const Head& h : Heads(imported->Measure(0, m)))
            pitches.push_back(h.pitch);
    EXPECT_EQ(pitches, (std::vector<int>{66, 66, 70, 66, 66, 65, 64}));
    EXPECT_EQ(imported->counts.ties, 1);
}

TEST(MusicXmlNotesTest, AMidBarClefAfterAOneDivisionNoteLeavesThatNoteInTheOldClef)
{
    const std::string notes = Note("C", 4, 3, "quarter", "", "<dot/>") + Note("D", 4, 1, "eighth") +
                              "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>" +
                              Note("E", 3, 4, "half");
    auto imported = ImportText(OnePart(Measure(Attributes(2) + notes)));
    ASSERT_TRUE(imported->ok);
    std::vector<int> pitches;
    for (const Head& h : Heads(imported->Measure(0, 0)))
        pitches.push_back(h.pitch);
    EXPECT_EQ(pitches, (std::vector<int>{60, 62, 52}));
}

TEST(MusicXmlNotesTest, ATieChainRunsThroughANoteThatEndsAndStartsOne)
{
    const std::string notes = Note("G", 4, 1, "quarter", "<tie type=\"start\"/>") +
                              Note("G", 4, 1, "quarter", "<tie type=\"stop\"/><tie type=\"start\"/>") +
                              Note("G", 4, 1, "quarter", "<tie type=\"stop\"/>") +
                              Note("A", 4, 1, "quarter", "<tie type=\"stop\"/>");
    auto imported = ImportText(OnePart(Measure(Attributes(1) + notes)));
    ASSERT_TRUE(imported->ok);
    EXPECT_EQ(imported->counts.ties, 2);
    std::vector<CNoteChunk*> heads;
    for (CVerticalEventChunk* event : imported->Measure(0, 0)->GetVerticalEvents())
        if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0)))
            heads.push_back(stem->GetHeads().front().get());
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_EQ(heads[0]->GetTiedToNote(), heads[1]);
    EXPECT_EQ(heads[1]->GetTiedToNote(), heads[2]);
    EXPECT_EQ(heads[2]->GetTiedToNote(), nullptr);
    EXPECT_EQ(heads[3]->GetTiedFromNote(), nullptr);
}

TEST(MusicXmlNotesTest, ACrossStaffBeamPutsTheNoteOnTheBeamStaff)
{
    const std::string attributes =
        "<attributes><divisions>2</divisions><time><beats>1</beats><beat-type>4</beat-type></time><staves>2</staves>"
        "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
    const std::string notes =
        Note("C", 3, 1, "eighth", "<voice>1</voice>", "<staff>2</staff><beam number=\"1\">begin</beam>") +
        Note("E", 5, 1, "eighth", "<voice>1</voice>", "<staff>1</staff><beam number=\"1\">end</beam>");
    auto imported = ImportText(OnePart(Measure(attributes + notes)));
    ASSERT_TRUE(imported->ok);
    EXPECT_TRUE(imported->Measure(0, 0)->GetVerticalEvents().empty());
    const std::vector<Head> heads = Heads(imported->Measure(1, 0));
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].pitch, 48);
    EXPECT_EQ(heads[1].pitch, 76);
    CVerticalEventChunk* second = imported->Measure(1, 0)->GetVerticalEvents().back();
    auto* stem = dynamic_cast<CStemChunk*>(second->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(StaffCodeOf(stem->GetHeads().front()->GetPitchWord()), kStaffAboveCode);
    EXPECT_NE(stem->GetBeam(), nullptr);
}

TEST(MusicXmlNotesTest, TablatureNotesTakeStringAndFret)
{
    const std::string attributes =
        "<attributes><divisions>1</divisions><time><beats>1</beats><beat-type>4</beat-type></time>"
        "<clef><sign>TAB</sign><line>5</line></clef><staff-details><staff-lines>6</staff-lines></staff-details></attributes>";
    const std::string note = Note("E", 4, 1, "quarter", "", "<notations><technical><string>1</string><fret>3</fret></technical></notations>");
    auto imported = ImportText(OnePart(Measure(attributes + note)));
    ASSERT_TRUE(imported->ok);
    EXPECT_TRUE(imported->Staff(0)->IsTablatureStaff());
    CVerticalEventChunk* event = imported->Measure(0, 0)->GetVerticalEvents().front();
    auto* stem = dynamic_cast<CTabulatureStemChunk*>(event->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    ASSERT_EQ(stem->GetNotes().size(), 1u);
    EXPECT_EQ(stem->GetNotes().front()->GetString(), 5);
    EXPECT_EQ(stem->GetNotes().front()->GetFret(), 3);
}

TEST(MusicXmlNotesTest, PercussionNotesFillTheDrumMapOnlyForKnownKeys)
{
    const std::string instruments =
        "<score-instrument id=\"S\"><instrument-name>Snare</instrument-name></score-instrument>"
        "<score-instrument id=\"U\"><instrument-name>Unknown</instrument-name></score-instrument>"
        "<midi-instrument id=\"S\"><midi-unpitched>39</midi-unpitched></midi-instrument>";
    auto drum = [](const char* step, const char* id) {
        return std::string("<note><unpitched><display-step>") + step +
               "</display-step><display-octave>4</display-octave></unpitched><duration>1</duration><instrument id=\"" +
               id + "\"/><type>quarter</type></note>";
    };
    const std::string attributes =
        "<attributes><divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type></time>"
        "<clef><sign>percussion</sign></clef></attributes>";
    auto imported = ImportText(OnePart(Measure(attributes + drum("C", "S") + drum("A", "U")), instruments));
    ASSERT_TRUE(imported->ok);
    const CDrumMapSet& maps = imported->Staff(0)->GetDrumMaps();
    // C4 on five lines sits two steps below the bottom line.
    EXPECT_EQ(maps.GetKey(5, 0x80000 | (0x8000 - 2)), 38);
    CDrumMapSet defaults;
    EXPECT_EQ(maps.GetKey(5, 0x80000 | (0x8000 + 3)), defaults.GetKey(5, 0x80000 | (0x8000 + 3)));
}
