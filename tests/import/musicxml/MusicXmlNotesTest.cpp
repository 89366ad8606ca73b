// Notes, rests, chords, voices, beams, ties, tuplets, tablature and percussion.
#include <gtest/gtest.h>

#include <cmath>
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

// One head flattened to plain values, so a whole bar can be compared with a literal vector. The
// literals in the tests are aggregate initialisers, so they depend on this field order: {2047, 0,
// 60, 4, 1} is x, slot, pitch, duration code, dots.
struct Head {
    int32_t x;
    int slot;
    int pitch;
    int code;
    int dots;
    bool operator==(const Head&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as Head;
// without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const Head& h)
{
    return out << "{x " << h.x << " slot " << h.slot << " pitch " << h.pitch << " code " << h.code << " dots "
               << h.dots << "}";
}

// Every note head of the measure with its sounding pitch.
std::vector<Head> Heads(CMeasure* measure)
{
    // Brings the clef and key context up to date before the heads are asked for their pitch in the
    // loop below.
    measure->UpdateClefAndKeyContext();
    std::vector<Head> heads;
    // The order of the result is event by event, then slot 0 to 3, then the heads of the stem. The
    // cast yields null for an empty slot as well as for a rest, so neither adds an entry, while a
    // chord adds one entry per head with the same x and slot.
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
    // Code 9 with no dots is what a duration of 0 must give; it serves as the row below the
    // smallest one.
    int previousCode = 9, previousDots = 0;
    // Walks the table from the shortest duration up, so the row visited before is the one that
    // must apply just under the current bound. For the 24 row, 24 gives code 4 with one dot, and
    // 23 falls back to the 16 row, code 4 without a dot.
    for (auto it = std::rbegin(rows); it != std::rend(rows); ++it) {
        const auto [duration, code, dots] = *it;
        int c = 0, d = 0;
        CMusicXmlImporter::DurationToCode(duration, 16, c, d);
        EXPECT_EQ(std::make_pair(c, d), std::make_pair(code, dots)) << duration;
        // Durations between two bounds round down to the lower row: 3 is under the bound 4 and so
        // takes the row of 2, code 7.
        CMusicXmlImporter::DurationToCode(duration - 1, 16, c, d);
        EXPECT_EQ(std::make_pair(c, d), std::make_pair(previousCode, previousDots)) << duration - 1;
        previousCode = code;
        previousDots = dots;
    }
    int c = 0, d = 0;
    // Checks the scaling by divisions: 3 at 2 divisions a quarter is 24 at 16 a quarter, which is
    // the dotted row {24, 4, 1}.
    CMusicXmlImporter::DurationToCode(3, 2, c, d);
    EXPECT_EQ(std::make_pair(c, d), std::make_pair(4, 1));
}

// Holds the last two arguments at 2 and 4 and varies only the first, from five lines down to none.
// The offsets from 0x8000 run 0, 1, 4, 6, 4, 2; they rise and then fall, so no single step per
// line can replace the separate cases.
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
    // At 4 divisions a quarter the dotted chord takes 6, the eighth rest 2 and the half note 8, 16
    // in all. The two notes marked as chord members share the onset of the C and do not move the
    // time forward, so the half note starts at division 8.
    const std::string notes = Note("C", 4, 6, "quarter", "", "<dot/>") + Note("E", 4, 6, "quarter", "", "<dot/>", 0, "<chord/>") +
                              Note("G", 4, 6, "quarter", "", "<dot/>", 0, "<chord/>") +
                              "<note><rest/><duration>2</duration><type>eighth</type></note>" + Note("C", 5, 8, "half");
    auto imported = ImportText(OnePart(Measure(Attributes(4) + notes)));
    ASSERT_TRUE(imported->ok);
    // The three chord heads share one x and slot. The half note begins after 8 of the 16 divisions
    // and stands 16384 further right (18431 - 2047). Code 4 is the quarter and 3 the half, and the
    // dot is reported for each head of the chord.
    EXPECT_EQ(Heads(imported->Measure(0, 0)),
              (std::vector<Head>{{2047, 0, 60, 4, 1}, {2047, 0, 64, 4, 1}, {2047, 0, 67, 4, 1}, {18431, 0, 72, 3, 0}}));
    // Heads skips rests, so the eighth rest is checked through the import counter.
    EXPECT_EQ(imported->counts.rests, 1);
    // The counter goes up once for each note that joins a chord, not once per chord: one chord of
    // three notes counts 2.
    EXPECT_EQ(imported->counts.chords, 2);
}

TEST(MusicXmlNotesTest, VoicesFiveToEightKeepTheirSlotsInEveryBar)
{
    // The second staff's voices 5 and 6, written before voice 5 in the second bar.
    auto bar = [](bool sixFirst, int number) {
        // Two halves of 4 divisions fill the bar of 8, the same length as the whole note of voice
        // 6, so one backup of 8 fits whichever voice comes first.
        const std::string five = Note("C", 3, 4, "half", "<voice>5</voice>", "<staff>2</staff>") +
                                 Note("D", 3, 4, "half", "<voice>5</voice>", "<staff>2</staff>");
        // E2 is MIDI 40, which the check at the end uses to tell voice 6 from the C3 and D3 of
        // voice 5.
        const std::string six = Note("E", 2, 8, "whole", "<voice>6</voice>", "<staff>2</staff>");
        const std::string first = sixFirst ? six : five, second = sixFirst ? five : six;
        // Only bar 1 carries attributes; bar 2 relies on the divisions, staves and clefs staying
        // in force.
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
        // The first index is the staff and the second the bar, both from zero, so this is the
        // lower staff.
        const std::vector<Head> heads = Heads(imported->Measure(1, m));
        ASSERT_EQ(heads.size(), 3u) << m;
        // Voice 5 belongs in slot 0 and voice 6 in slot 1 in both bars. Handing out slots anew in
        // each bar by order of appearance would pass bar 1 and swap the two in bar 2.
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
    // Two plain quarters of 3 divisions cover the same 6 divisions that the backup rewinds, so
    // both voices sound together while only the first carries a time modification.
    const std::string voice2 = Note("C", 4, 3, "quarter", "<voice>2</voice>") + Note("D", 4, 3, "quarter", "<voice>2</voice>");
    auto imported = ImportText(OnePart(Measure(Attributes(3, 2, 4) + voice1 + "<backup><duration>6</duration></backup>" + voice2)));
    ASSERT_TRUE(imported->ok);
    EXPECT_EQ(imported->counts.tuplets, 1);
    CMeasure* measure = imported->Measure(0, 0);
    // Looks at CDurationChunk rather than at stems, so anything with a duration is checked. Slot 1
    // holds voice 2 and must belong to no tuplet; a chunk in another slot must belong to exactly
    // one.
    for (CVerticalEventChunk* event : measure->GetVerticalEvents())
        for (int slot = 0; slot < 4; ++slot)
            if (CDurationChunk* chunk = event->GetVoiceChunk(slot)) {
                if (slot == 1) {
                    EXPECT_TRUE(chunk->GetTuplets().empty()) << event->GetXPosition();
                }
                else
                    EXPECT_EQ(chunk->GetTuplets().size(), 1u) << event->GetXPosition();
            }
    // The tuplet itself is found among the chunks of the measure, as the data of a CLongChunk. Its
    // voice is the zero-based slot, so voice 1 of the file reads as 0 here.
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
    // The tied F keeps its sharp across the barline without a new accidental. The F after it has
    // no alter, so it must sound natural: the sharp that came in with the tie may not reach the
    // next note.
    const std::string bar2 = Note("F", 4, 1, "quarter", "<tie type=\"stop\"/>", "", 1) + Note("F", 4, 1, "quarter") +
                             Note("E", 4, 2, "half", "", "", 0);
    auto imported = ImportText(OnePart(Measure(Attributes(1) + bar1) + Measure(bar2, 2)));
    ASSERT_TRUE(imported->ok);
    std::vector<int> pitches;
    for (int m = 0; m < 2; ++m)
        for (const Head& h : Heads(imported->Measure(0, m)))
            pitches.push_back(h.pitch);
    // F sharp is 66, B flat 70, F 65 and E 64. Reading only printed accidentals would turn the B
    // flat into 71, since nothing is printed for it.
    EXPECT_EQ(pitches, (std::vector<int>{66, 66, 70, 66, 66, 65, 64}));
    EXPECT_EQ(imported->counts.ties, 1);
}

TEST(MusicXmlNotesTest, AMidBarClefAfterAOneDivisionNoteLeavesThatNoteInTheOldClef)
{
    // At 2 divisions a quarter the D starts at division 3 and the clef stands at division 4, so
    // only one division separates them. A clef placed even one division early would take in the D.
    const std::string notes = Note("C", 4, 3, "quarter", "", "<dot/>") + Note("D", 4, 1, "eighth") +
                              "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>" +
                              Note("E", 3, 4, "half");
    auto imported = ImportText(OnePart(Measure(Attributes(2) + notes)));
    ASSERT_TRUE(imported->ok);
    std::vector<int> pitches;
    for (const Head& h : Heads(imported->Measure(0, 0)))
        pitches.push_back(h.pitch);
    // The D stays 62 under the treble clef. The same staff position read in the bass clef would be
    // F2, MIDI 41. The E after the change is E3, 52.
    EXPECT_EQ(pitches, (std::vector<int>{60, 62, 52}));
}

TEST(MusicXmlNotesTest, ATieChainRunsThroughANoteThatEndsAndStartsOne)
{
    // The second G both closes the first tie and opens the next, so its stop has to be matched
    // before its start replaces the open tie. The last note asks for a stop on a pitch where no
    // tie was started.
    const std::string notes = Note("G", 4, 1, "quarter", "<tie type=\"start\"/>") +
                              Note("G", 4, 1, "quarter", "<tie type=\"stop\"/><tie type=\"start\"/>") +
                              Note("G", 4, 1, "quarter", "<tie type=\"stop\"/>") +
                              Note("A", 4, 1, "quarter", "<tie type=\"stop\"/>");
    auto imported = ImportText(OnePart(Measure(Attributes(1) + notes)));
    ASSERT_TRUE(imported->ok);
    // Three notes in a chain make two ties; the stop on the A adds none.
    EXPECT_EQ(imported->counts.ties, 2);
    // Plain pointers to heads owned by the imported score, valid only while it lives. They are
    // kept so that the links can be compared by identity, which equal pitches could not prove.
    std::vector<CNoteChunk*> heads;
    for (CVerticalEventChunk* event : imported->Measure(0, 0)->GetVerticalEvents())
        if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0)))
            heads.push_back(stem->GetHeads().front().get());
    // Ends the test on a wrong count, since the checks below index the vector directly.
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_EQ(heads[0]->GetTiedToNote(), heads[1]);
    EXPECT_EQ(heads[1]->GetTiedToNote(), heads[2]);
    // The chain ends at the third G, and the A must have no incoming link although the file gives
    // it a stop.
    EXPECT_EQ(heads[2]->GetTiedToNote(), nullptr);
    EXPECT_EQ(heads[3]->GetTiedFromNote(), nullptr);
}

TEST(MusicXmlNotesTest, ACrossStaffBeamPutsTheNoteOnTheBeamStaff)
{
    const std::string attributes =
        "<attributes><divisions>2</divisions><time><beats>1</beats><beat-type>4</beat-type></time><staves>2</staves>"
        "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
    // One beam joins two eighths of the same voice: it begins on staff 2 and ends on staff 1.
    const std::string notes =
        Note("C", 3, 1, "eighth", "<voice>1</voice>", "<staff>2</staff><beam number=\"1\">begin</beam>") +
        Note("E", 5, 1, "eighth", "<voice>1</voice>", "<staff>1</staff><beam number=\"1\">end</beam>");
    auto imported = ImportText(OnePart(Measure(attributes + notes)));
    ASSERT_TRUE(imported->ok);
    // The upper staff must stay empty: the E5 is stored with the rest of its beam on staff index
    // 1, not on the staff the file names for it.
    EXPECT_TRUE(imported->Measure(0, 0)->GetVerticalEvents().empty());
    const std::vector<Head> heads = Heads(imported->Measure(1, 0));
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].pitch, 48);
    // The move may not change the sound: E5 is still 76, although it now lives on a staff with a
    // bass clef.
    EXPECT_EQ(heads[1].pitch, 76);
    CVerticalEventChunk* second = imported->Measure(1, 0)->GetVerticalEvents().back();
    auto* stem = dynamic_cast<CStemChunk*>(second->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    // The pitch word of the moved head carries a staff code saying that it is shown on the staff
    // above the one that stores it.
    EXPECT_EQ(StaffCodeOf(stem->GetHeads().front()->GetPitchWord()), kStaffAboveCode);
    EXPECT_NE(stem->GetBeam(), nullptr);
}

TEST(MusicXmlNotesTest, TablatureNotesTakeStringAndFret)
{
    const std::string attributes =
        "<attributes><divisions>1</divisions><time><beats>1</beats><beat-type>4</beat-type></time>"
        "<clef><sign>TAB</sign><line>5</line></clef><staff-details><staff-lines>6</staff-lines></staff-details></attributes>";
    // The file gives string and fret as well as a pitch; the checks below read only the string and
    // the fret.
    const std::string note = Note("E", 4, 1, "quarter", "", "<notations><technical><string>1</string><fret>3</fret></technical></notations>");
    auto imported = ImportText(OnePart(Measure(attributes + note)));
    ASSERT_TRUE(imported->ok);
    EXPECT_TRUE(imported->Staff(0)->IsTablatureStaff());
    CVerticalEventChunk* event = imported->Measure(0, 0)->GetVerticalEvents().front();
    // On a tablature staff the slot holds a CTabulatureStemChunk, whose notes have a string and a
    // fret.
    auto* stem = dynamic_cast<CTabulatureStemChunk*>(event->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    ASSERT_EQ(stem->GetNotes().size(), 1u);
    // Strings are stored from zero and in the opposite direction to the file: on six lines, string
    // 1 becomes 6 - 1 = 5. The fret is taken over unchanged.
    EXPECT_EQ(stem->GetNotes().front()->GetString(), 5);
    EXPECT_EQ(stem->GetNotes().front()->GetFret(), 3);
}

TEST(MusicXmlNotesTest, PercussionNotesFillTheDrumMapOnlyForKnownKeys)
{
    // Both instruments are declared, but only S has a midi-instrument entry, so for U no key is
    // known.
    const std::string instruments =
        "<score-instrument id=\"S\"><instrument-name>Snare</instrument-name></score-instrument>"
        "<score-instrument id=\"U\"><instrument-name>Unknown</instrument-name></score-instrument>"
        "<midi-instrument id=\"S\"><midi-unpitched>39</midi-unpitched></midi-instrument>";
    // Builds a quarter displayed in octave 4 at the given step and played by the given instrument;
    // the link to the key runs through the id alone.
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
    // A freshly built set supplies the expected value, so the check holds whatever the default key
    // is. The A stands three steps above the bottom line, and its note with the unknown instrument
    // must leave that entry alone.
    CDrumMapSet defaults;
    EXPECT_EQ(maps.GetKey(5, 0x80000 | (0x8000 + 3)), defaults.GetKey(5, 0x80000 | (0x8000 + 3)));
}

namespace {

// (onset in 1/perQuarter of a quarter, MIDI pitch) of every head of one staff's bars, as the model times them.
std::vector<std::pair<int, int>> Timed(ImportedScore& imported, int staff, int bars, int perQuarter = 6)
{
    // Has the model work out the times again before any are read, so the onsets show what the
    // stored notes and tuplets lead to, not what the import wrote.
    imported.Score().RecomputeAllMeasures();
    std::vector<std::pair<int, int>> notes;
    for (int bar = 0; bar < bars; ++bar) {
        CMeasure* measure = imported.Measure(staff, bar);
        measure->UpdateClefAndKeyContext();
        // Dividing by 4 assumes bars of four quarters, and the bar offset below likewise assumes
        // that they are all equally long.
        const int64_t quarter = measure->GetBarLength() / 4;
        // Stem times count from the start of their bar, so the bar offset is added before scaling.
        // With 6 units a quarter, a half note on the third beat of the second bar gives (4 + 2) *
        // 6 = 36. Rounding to the nearest unit absorbs small remainders in the model's ticks.
        for (CVerticalEventChunk* event : measure->GetVerticalEvents())
            for (int slot = 0; slot < 4; ++slot)
                if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                    for (const auto& head : stem->GetHeads())
                        notes.emplace_back(static_cast<int>(std::lround(
                                               double(bar * 4 * quarter + stem->GetTime()) * perQuarter / double(quarter))),
                                           head->GetMidiPitch(false));
    }
    return notes;
}

// States only the ratio; a caller that wants the group marked appends the tuplet start and stop
// itself.
std::string TimeModification(int actual, int normal)
{
    return "<time-modification><actual-notes>" + std::to_string(actual) + "</actual-notes><normal-notes>" +
           std::to_string(normal) + "</normal-notes></time-modification>";
}

} // namespace

TEST(MusicXmlNotesTest, AClefChangeInsideABarHoldsUntilTheNextClef)
{
    // Staff 2 turns to the treble clef after a backup in bar 1; bar 2 has no clef of its own.
    const std::string two = "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                            "<staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line></clef>"
                            "<clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
    // The backup of 4 returns to the start of the bar, so the clef that follows the C3 half
    // belongs to the third beat of staff 2, not to the end of the bar where the whole note of
    // staff 1 stopped.
    const std::string bar1 = two + Note("C", 5, 4, "whole", "<voice>1</voice>", "<staff>1</staff>") +
                             "<backup><duration>4</duration></backup>" +
                             Note("C", 3, 2, "half", "<voice>5</voice>", "<staff>2</staff>") +
                             "<attributes><clef number=\"2\"><sign>G</sign><line>2</line></clef></attributes>" +
                             Note("G", 4, 2, "half", "<voice>5</voice>", "<staff>2</staff>");
    // Bar 2 opens without a clef, so its G3 depends on the treble clef carried over; the change to
    // the bass clef comes only before the second half.
    const std::string bar2 = Note("C", 5, 4, "whole", "<voice>1</voice>", "<staff>1</staff>") +
                             "<backup><duration>4</duration></backup>" +
                             Note("G", 3, 2, "half", "<voice>5</voice>", "<staff>2</staff>") +
                             "<attributes><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>" +
                             Note("G", 2, 2, "half", "<voice>5</voice>", "<staff>2</staff>");
    const std::string bar3 = Note("C", 5, 4, "whole", "<voice>1</voice>", "<staff>1</staff>") +
                             "<backup><duration>4</duration></backup>" +
                             Note("D", 3, 4, "whole", "<voice>5</voice>", "<staff>2</staff>");
    auto imported = ImportText(OnePart(Measure(bar1) + Measure(bar2, 2) + Measure(bar3, 3)));
    ASSERT_TRUE(imported->ok);
    // A bar is 24 sixths long. The pitches 55 and 50 open bars 2 and 3 and come out right only if
    // the clef from the middle of the bar before is still in force.
    EXPECT_EQ(Timed(*imported, 1, 3),
              (std::vector<std::pair<int, int>>{{0, 48}, {12, 67}, {24, 55}, {36, 43}, {48, 50}}));
    // The clef carried over must also be the start clef of the next bar, not just be used for its
    // pitches.
    EXPECT_EQ(imported->Measure(1, 1)->GetStartClef()->GetKind(), kClefTreble);
    EXPECT_EQ(imported->Measure(1, 2)->GetStartClef()->GetKind(), kClefBass);
}

TEST(MusicXmlNotesTest, TimeModifiedNotesKeepExactOnsets)
{
    const std::string t32 = TimeModification(3, 2), t54 = TimeModification(5, 4);
    const std::string start = "<notations><tuplet type=\"start\"/></notations>";
    const std::string stop = "<notations><tuplet type=\"stop\"/></notations>";
    // The groups have to be found from the ratios and durations where the marks are missing: six
    // notes must split into two triplets, and a start without a stop must not draw in the quarter
    // that follows. That quarter has to land on 6.
    struct Case {
        const char* what;
        std::string notes;
        std::vector<int> onsets;  // in sixths of a quarter (divisions 30: five per sixth)
    } cases[] = {
        {"a triplet without any tuplet notation",
         Note("C", 5, 10, "eighth", "", t32) + Note("D", 5, 10, "eighth", "", t32) +
             Note("E", 5, 10, "eighth", "", t32) + Note("F", 5, 30, "quarter"),
         {0, 2, 4, 6}},
        {"two triplets in a row without notations",
         Note("C", 5, 10, "eighth", "", t32) + Note("D", 5, 10, "eighth", "", t32) +
             Note("E", 5, 10, "eighth", "", t32) + Note("F", 5, 10, "eighth", "", t32) +
             Note("G", 5, 10, "eighth", "", t32) + Note("A", 5, 10, "eighth", "", t32),
         {0, 2, 4, 6, 8, 10}},
        {"a start without its stop",
         Note("C", 5, 10, "eighth", "", t32 + start) + Note("D", 5, 10, "eighth", "", t32) +
             Note("E", 5, 10, "eighth", "", t32) + Note("F", 5, 30, "quarter"),
         {0, 2, 4, 6}},
        {"a quintuplet of sixteenths, then a triplet",
         Note("C", 5, 6, "16th", "", t54) + Note("D", 5, 6, "16th", "", t54) + Note("E", 5, 6, "16th", "", t54) +
             Note("F", 5, 6, "16th", "", t54) + Note("G", 5, 6, "16th", "", t54) +
             Note("C", 5, 10, "eighth", "", t32 + start) + Note("D", 5, 10, "eighth", "", t32) +
             Note("E", 5, 10, "eighth", "", t32 + stop),
         {0, 1, 2, 4, 5, 6, 8, 10}},
    };
    for (const Case& c : cases) {
        auto imported = ImportText(OnePart(Measure(Attributes(30) + c.notes)));
        ASSERT_TRUE(imported->ok) << c.what;
        std::vector<int> onsets;
        // Only the onsets are compared. The quintuplet notes last 6 of 30 divisions, 1.2 sixths
        // each, so 0, 1.2, 2.4, 3.6 and 4.8 round to 0, 1, 2, 4 and 5, and the triplet starts
        // exactly on 6.
        for (const auto& [onset, pitch] : Timed(*imported, 0, 1))
            onsets.push_back(onset);
        EXPECT_EQ(onsets, c.onsets) << c.what;
    }
}

TEST(MusicXmlNotesTest, NestedTupletsKeepExactOnsets)
{
    // A triplet of quarters whose middle quarter is a triplet of eighths; the
    // inner notes carry the whole modification, 9 in the time of 4. Numbered
    // as the format means it, and as another program writes it (the outer
    // tuplet's start and stop on one note, the inner one unnumbered).
    const std::string t32 = TimeModification(3, 2), t94 = TimeModification(9, 4);
    // An empty number leaves the attribute out altogether, which is what the second form of the
    // notes needs.
    const auto tuplet = [](const std::string& type, const std::string& number) {
        return "<tuplet type=\"" + type + "\"" + (number.empty() ? "" : " number=\"" + number + "\"") + "/>";
    };
    const auto notations = [](const std::string& inside) { return "<notations>" + inside + "</notations>"; };
    const std::string numbered =
        Note("C", 5, 60, "quarter", "", t32 + notations(tuplet("start", "1"))) +
        Note("D", 5, 20, "eighth", "", t94 + notations(tuplet("start", "2"))) + Note("E", 5, 20, "eighth", "", t94) +
        Note("F", 5, 20, "eighth", "", t94 + notations(tuplet("stop", "2"))) +
        Note("G", 5, 60, "quarter", "", t32 + notations(tuplet("stop", "1"))) + Note("A", 5, 90, "quarter");
    const std::string unnumbered =
        Note("C", 5, 60, "quarter", "", t32 + notations(tuplet("start", "") + tuplet("stop", ""))) +
        Note("D", 5, 20, "eighth", "", t94 + notations(tuplet("start", ""))) + Note("E", 5, 20, "eighth", "", t94) +
        Note("F", 5, 20, "eighth", "", t94 + notations(tuplet("stop", ""))) +
        Note("G", 5, 60, "quarter", "", t32 + notations(tuplet("start", "") + tuplet("stop", ""))) +
        Note("A", 5, 90, "quarter");
    // Both ways of writing the marks must lead to the same times.
    for (const std::string& notes : {numbered, unnumbered}) {
        auto imported = ImportText(OnePart(Measure(Attributes(90) + notes)));
        ASSERT_TRUE(imported->ok);
        // In eighteenths of a quarter.
        EXPECT_EQ(Timed(*imported, 0, 1, 18),
                  (std::vector<std::pair<int, int>>{{0, 72}, {12, 74}, {16, 76}, {20, 77}, {24, 79}, {36, 81}}));
    }
}

TEST(MusicXmlNotesTest, ATripletBesideAnotherVoiceKeepsAllItsMembers)
{
    // 2/4: a triplet of eighths, an eighth and an eighth rest in voice 1 over two
    // quarters in voice 2, either voice written first, with and without tuplet notations,
    // with and without the final layout.
    const std::string t32 = TimeModification(3, 2);
    // The voice fills 960 divisions: three times 160 for the triplet, then 240 for the eighth and
    // 240 for the rest. Without notations only the ratio and the beam show where the triplet lies.
    const auto upper = [&t32](bool notations) {
        const std::string start = notations ? "<notations><tuplet type=\"start\" bracket=\"no\"/></notations>" : "";
        const std::string stop = notations ? "<notations><tuplet type=\"stop\"/></notations>" : "";
        return Note("F", 5, 160, "eighth", "<voice>1</voice>", t32 + "<stem>up</stem><beam number=\"1\">begin</beam>" + start) +
               Note("A", 5, 160, "eighth", "<voice>1</voice>", t32 + "<stem>up</stem><beam number=\"1\">continue</beam>") +
               Note("E", 5, 160, "eighth", "<voice>1</voice>", t32 + "<stem>up</stem><beam number=\"1\">end</beam>" + stop) +
               Note("G", 5, 240, "eighth", "<voice>1</voice>", "<stem>up</stem>") +
               "<note><rest/><duration>240</duration><voice>1</voice><type>eighth</type></note>";
    };
    const std::string lower = Note("A", 4, 480, "quarter", "<voice>2</voice>", "<stem>down</stem>") +
                              Note("C", 5, 480, "quarter", "<voice>2</voice>", "<stem>down</stem>");
    // Each voice is 960 long, so the same backup works for either order.
    const std::string backup = "<backup><duration>960</duration></backup>";
    struct Case {
        const char* what;
        std::string notes;
    } cases[] = {
        {"upper voice first", upper(true) + backup + lower},
        {"lower voice first", lower + backup + upper(true)},
        {"upper voice first, no tuplet notations", upper(false) + backup + lower},
        {"lower voice first, no tuplet notations", lower + backup + upper(false)},
    };
    struct Timing {
        int onset;  // in sixths of a quarter
        int pitch;
        std::size_t tuplets;
    };
    // Every triplet note a member of the one tuplet, the lower voice of none.
    const std::vector<Timing> expected = {{0, 77, 1}, {0, 69, 0}, {2, 81, 1}, {4, 76, 1}, {6, 79, 0}, {6, 72, 0}};
    for (const Case& c : cases)
        for (const bool layout : {false, true}) {
            auto imported = ImportText(OnePart(Measure(Attributes(480, 2, 4) + c.notes)), layout);
            ASSERT_TRUE(imported->ok) << c.what;
            EXPECT_EQ(imported->counts.tuplets, 1) << c.what;
            // The times as the import leaves them, not timed again.
            CMeasure* measure = imported->Measure(0, 0);
            // The bar is 2/4, so its length is halved here, unlike in Timed.
            const int64_t quarter = measure->GetBarLength() / 2;
            std::vector<Timing> timings;
            for (CVerticalEventChunk* event : measure->GetVerticalEvents())
                for (int slot = 0; slot < 4; ++slot)
                    if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                        for (const auto& head : stem->GetHeads())
                            timings.push_back({static_cast<int>(std::lround(double(stem->GetTime()) * 6 / double(quarter))),
                                               head->GetMidiPitch(false), stem->GetTuplets().size()});
            // A lost or doubled head ends the test here, before the loop indexes both vectors by
            // the same position.
            ASSERT_EQ(timings.size(), expected.size()) << c.what << " layout " << layout;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(timings[i].onset, expected[i].onset) << c.what << " layout " << layout << " head " << i;
                EXPECT_EQ(timings[i].pitch, expected[i].pitch) << c.what << " layout " << layout << " head " << i;
                EXPECT_EQ(timings[i].tuplets, expected[i].tuplets) << c.what << " layout " << layout << " head " << i;
            }
        }
}
