// Parts, measures and attributes: positions from divisions and time,
// signatures, numbers taken on trust, instruments, refusals.
#include <gtest/gtest.h>

#include "import/musicxml/MusicXmlTestSupport.h"
#include "midi/MidiInstrument.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Walks the raw chunk list and keeps those that cast to a vertical event, so grace columns are
// included; ColumnPositions from the support header leaves them out. Notes that start together
// share one column and give one number.
std::vector<int32_t> AllColumns(const CMeasure* measure)
{
    std::vector<int32_t> xs;
    for (const CMeasureChunk* chunk : measure->GetChunks())
        if (auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk))
            xs.push_back(event->GetXPosition());
    return xs;
}

} // namespace

TEST(MusicXmlPositionsTest, FourFourAtFourDivisionsGivesTheUsualUnits)
{
    // The grace note carries a duration of 1, yet the E after it still lands on division 4, so a
    // grace note's duration must not move the running time.
    const std::string notes = Note("C", 4, 4) + Note("D", 4, 1, "16th", "", "", 0, "<grace/>") + Note("E", 4, 4) +
                              Note("F", 4, 4) + Note("G", 4, 4);
    auto imported = ImportText(OnePart(Measure(Attributes(4) + notes)));
    ASSERT_TRUE(imported->ok) << imported->error;
    // With 32768 units over 16 divisions, one division is 2048 units, and a note at division p
    // stands at (p + 1) * 2048 - 1: p = 0 gives 2047, p = 4 gives 10239, p = 12 gives 26623. The
    // 8193 is the grace column, 2046 units before its main note.
    EXPECT_EQ(AllColumns(imported->Measure(0, 0)), (std::vector<int32_t>{2047, 8193, 10239, 18431, 26623}));
}

TEST(MusicXmlPositionsTest, PositionsComeFromTheExactRatio)
{
    // The expected columns follow (p + 1) * 32768 / (divisions * beats) - 1 for quarter beats, cut
    // to a whole number only after the division and never below 0. In 3/4 at one division p = 1
    // gives 2 * 32768 / 3 = 21845.33, hence 21844. Cutting the unit to 10922 first would lose a
    // little more on each beat.
    struct Case {
        int divisions, beats, beatType;
        std::vector<int> durations;
        std::vector<int32_t> expected;
    } cases[] = {
        // The product 40320 exceeds 32768: integer V would be 0 and pile every note into one column.
        {10080, 4, 4, {10080, 10080, 10080, 10080}, {0, 8191, 16383, 24575}},
        // 3/4 at one division: the third beat at 32767, not 32765.
        {1, 3, 4, {1, 1, 1}, {10921, 21844, 32767}},
        // No time at all: eight units per division.
        {4, 0, 0, {4, 4}, {7, 39}},
    };
    for (const Case& c : cases) {
        std::string notes;
        // Four steps are enough for the longest row; a row with more than four durations would
        // read past this array.
        const char* steps[] = {"C", "D", "E", "F"};
        for (std::size_t i = 0; i < c.durations.size(); ++i)
            notes += Note(steps[i], 4, c.durations[i], "");
        // Zero beats make Attributes leave out the time element altogether, which is how the third
        // row gets a bar without a time signature.
        auto imported = ImportText(OnePart(Measure(Attributes(c.divisions, c.beats, c.beatType) + notes)));
        ASSERT_TRUE(imported->ok) << imported->error;
        EXPECT_EQ(AllColumns(imported->Measure(0, 0)), c.expected) << c.divisions << " " << c.beats;
    }
}

TEST(MusicXmlPositionsTest, DivisionsZeroSkipsTheRestOfItsAttributes)
{
    // The zero comes before the key in the second bar, so the key is part of what gets skipped.
    // The note after the attributes is still read.
    const std::string measures =
        Measure(Attributes(4) + Note("C", 4, 4)) +
        Measure("<attributes><divisions>0</divisions><key><fifths>3</fifths></key></attributes>" + Note("C", 4, 4), 2);
    auto imported = ImportText(OnePart(measures));
    ASSERT_TRUE(imported->ok);
    // 2047 is the column for four divisions to the quarter in 4/4, so the 4 from the first bar
    // stays in force and the zero never becomes a divisor.
    EXPECT_EQ(AllColumns(imported->Measure(0, 1)), std::vector<int32_t>{2047});
    EXPECT_FALSE(imported->Measure(0, 1)->OwnsKeySignature());
}

TEST(MusicXmlPositionsTest, ABackupPastTheStartPlacesAtZero)
{
    // The C moves time to 4 and the backup of 12 takes it to -8. Voice 2 then writes three notes
    // of 4 divisions each from there.
    const std::string notes = Note("C", 4, 4) + "<backup><duration>12</duration></backup>" +
                              Note("E", 4, 4, "quarter", "<voice>2</voice>") + Note("G", 4, 4, "quarter", "<voice>2</voice>") +
                              Note("A", 4, 4, "quarter", "<voice>2</voice>");
    auto imported = ImportText(OnePart(Measure(Attributes(4) + notes)));
    ASSERT_TRUE(imported->ok);
    // p runs -8, -4, 0: the first two clamp to 0, the third is at its own place.
    EXPECT_EQ(AllColumns(imported->Measure(0, 0)), (std::vector<int32_t>{0, 2047}));
}

// The count is the size of the fifths value, capped at 7, and the sign picks the kind: 128 for
// sharps, 32 for flats. Zero fifths still gives a key signature, with count 0 and kind 32. So 9
// becomes seven sharps and -99 seven flats.
TEST(MusicXmlPositionsTest, KeySignaturesByFifths)
{
    struct Case {
        int fifths, count, kind;
    } cases[] = {{-3, 3, 32}, {0, 0, 32}, {2, 2, 128}, {7, 7, 128}, {9, 7, 128}, {-99, 7, 32}};
    for (const Case& c : cases) {
        const std::string attributes = "<attributes><divisions>1</divisions><key><fifths>" + std::to_string(c.fifths) +
                                       "</fifths></key><staves>2</staves></attributes>";
        auto imported = ImportText(OnePart(Measure(attributes + Note("C", 4, 1))));
        ASSERT_TRUE(imported->ok);
        // The key element names no staff, so both staves of the part must carry it.
        for (int staff = 0; staff < 2; ++staff) {
            const CKeySignatureChunk* key = imported->Measure(staff, 0)->GetKeySignature();
            ASSERT_NE(key, nullptr) << c.fifths;
            EXPECT_EQ(key->GetCount(), c.count) << c.fifths;
            EXPECT_EQ(key->GetKind(), c.kind) << c.fifths;
        }
    }
}

TEST(MusicXmlPositionsTest, NumbersBeyondThirtyTwoBitsImportClamped)
{
    // ParseInt skips leading blanks, reads a sign and digits, and stops at the first other
    // character, so "3+2" gives 3. Text without a leading number gives 0, and values outside the
    // 32-bit range stop at its ends.
    EXPECT_EQ(CMusicXmlImporter::ParseInt("3+2"), 3);
    EXPECT_EQ(CMusicXmlImporter::ParseInt("abc"), 0);
    EXPECT_EQ(CMusicXmlImporter::ParseInt(" -17"), -17);
    EXPECT_EQ(CMusicXmlImporter::ParseInt("2147483647"), 2147483647);
    EXPECT_EQ(CMusicXmlImporter::ParseInt("2147483648"), 2147483647);
    EXPECT_EQ(CMusicXmlImporter::ParseInt("99999999999999999999999"), 2147483647);
    // The lowest int is written as a subtraction because 2147483648 on its own does not fit an
    // int.
    EXPECT_EQ(CMusicXmlImporter::ParseInt("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(CMusicXmlImporter::ParseInt("-99999999999999999999"), -2147483647 - 1);

    // The first note alone brings the running time to the largest int, so adding the last note's
    // duration of 1 would overflow a 32-bit sum.
    const std::string measures =
        Measure("<attributes><divisions>99999999999</divisions><time><beats>99999999999</beats>"
                "<beat-type>4</beat-type></time><staves>99999999999</staves></attributes>" +
                Note("C", 4, 2147483647) + "<note><pitch><step>D</step><octave>99999999999</octave></pitch>"
                "<duration>99999999999</duration><staff>99999999999</staff></note>" +
                Note("E", 4, 1));
    auto imported = ImportText(OnePart(measures));
    ASSERT_TRUE(imported->ok) << imported->error;
    // The staff count is clamped twice over: to the int range when parsed, then to the importer's
    // own limit.
    EXPECT_EQ(imported->Manager().GetStaffCount(), CMusicXmlImporter::kMaxStaves);
    // One of the three notes is dropped. The D is the one whose octave and staff lie far outside
    // any range; the C and the E are ordinary apart from their timing.
    EXPECT_EQ(imported->counts.dropped, 1);
    const CTimeSignatureChunk* time = imported->Measure(0, 0)->GetSystem()->GetTimeSignature();
    ASSERT_NE(time, nullptr);
}

TEST(MusicXmlPositionsTest, MidiInstrumentValuesAreClampedToTheirFields)
{
    // Pan runs from -90 to 90 in the file and from 0 to 127 in the record. The rows fit (pan + 90)
    // * 127 / 180 cut to a whole number: 0 gives 63.5, hence 63. A double such as -1e300 fits no
    // int, and converting it is undefined in C++, so the range has to be applied before the
    // conversion.
    struct Case {
        const char* pan;
        int expected;
    } pans[] = {{"-90", 0}, {"0", 63}, {"90", 127}, {"180", 127}, {"-1e300", 0}};
    for (const Case& c : pans) {
        const std::string instrument =
            std::string("<score-instrument id=\"I1\"><instrument-name>Flute</instrument-name></score-instrument>"
                        "<midi-instrument id=\"I1\"><midi-channel>40</midi-channel><midi-program>0</midi-program>"
                        "<volume>200</volume><pan>") +
            c.pan + "</pan></midi-instrument>";
        auto imported = ImportText(OnePart(Measure(Attributes(1) + Note("C", 4, 1)), instrument));
        ASSERT_TRUE(imported->ok);
        const CMidiInstrument* voice = imported->Staff(0)->PeekVoiceRecord(0);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->GetPan(), c.expected) << c.pan;
        // The file counts channels from 1 and the record from 0, so 40 would be 39 and is held at
        // 15, the last MIDI channel. Program 0 would likewise become -1 and is held at 0.
        EXPECT_EQ(voice->GetChannel(), 15);
        EXPECT_EQ(voice->GetProgram(), 0);
        EXPECT_EQ(voice->GetMainVolume(), 127);
    }
}

TEST(MusicXmlPositionsTest, MidiProgramsCountFromOne)
{
    const std::string instrument =
        "<score-instrument id=\"I1\"><instrument-name>Violin</instrument-name></score-instrument>"
        "<midi-instrument id=\"I1\"><midi-channel>2</midi-channel><midi-program>41</midi-program></midi-instrument>";
    auto imported = ImportText(OnePart(Measure(Attributes(1) + Note("C", 4, 1)), instrument));
    ASSERT_TRUE(imported->ok);
    const CMidiInstrument* voice = imported->Staff(0)->PeekVoiceRecord(0);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetProgram(), 40);
    EXPECT_EQ(voice->GetChannel(), 1);
    // The staff's own instrument number for the voice must agree with the record, both counted
    // from 0.
    EXPECT_EQ(imported->Staff(0)->GetVoiceInstrument(0), 40);
}

TEST(MusicXmlPositionsTest, AFileThatIsNotPartwiseIsRefusedBeforeAnythingIsBuilt)
{
    // The reason is only a fragment that must occur in the error text, so the wording around it
    // may change.
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"timewise", "<score-timewise><part-list/></score-timewise>", "timewise"},
        {"other root", "<html><body/></html>", "<html>"},
        {"empty score", "<score-partwise/>", "empty"},
        {"cut", OnePart(Measure(Attributes(1) + Note("C", 4, 1))).substr(0, 150), "line"},
        {"empty file", "", "empty"},
    };
    for (const Case& c : cases) {
        auto imported = ImportText(c.text);
        EXPECT_FALSE(imported->ok) << c.name;
        EXPECT_NE(imported->error.find(c.reason), std::string::npos) << c.name << ": " << imported->error;
        EXPECT_EQ(imported->Score().GetPartCount(), 0) << c.name;
        // With no part, the helpers Manager, Staff and Measure of ImportedScore must not be called
        // here, since they go through this pointer.
        EXPECT_EQ(imported->part, nullptr);
    }
}

// Parts are matched to the part list in document order. When the music of P1 comes up, no
// score-part has declared that id yet, so its note is skipped; the import still succeeds and
// leaves one system.
TEST(MusicXmlPositionsTest, APartBeforeItsScorePartAddsNothing)
{
    const std::string xml = "<score-partwise><part id=\"P1\">" + Measure(Attributes(1) + Note("C", 4, 1)) +
                            "</part><part-list><score-part id=\"P1\"><part-name>A</part-name></score-part>"
                            "</part-list></score-partwise>";
    auto imported = ImportText(xml);
    ASSERT_TRUE(imported->ok);
    EXPECT_EQ(imported->counts.notes, 0);
    EXPECT_EQ(imported->Manager().GetSystemCount(), 1);
}

TEST(MusicXmlPositionsTest, AScorePartWithoutChildrenBringsItsMusicUnderAnEmptyName)
{
    // The self-closing score-part has no part-name to read, but its id must still be registered,
    // or the music of P1 would be lost.
    const std::string xml = "<score-partwise><part-list><score-part id=\"P1\"/><score-part id=\"P2\">"
                            "<part-name>B</part-name></score-part></part-list><part id=\"P1\">" +
                            Measure(Attributes(1) + Note("C", 4, 4, "whole")) + "</part><part id=\"P2\">" +
                            Measure(Note("E", 4, 4, "whole")) + "</part></score-partwise>";
    auto imported = ImportText(xml);
    ASSERT_TRUE(imported->ok);
    EXPECT_EQ(imported->counts.notes, 2);
    // This has to stop the test on failure, because Staff(1) is used below.
    ASSERT_EQ(imported->Manager().GetStaffCount(), 2);
    EXPECT_EQ(imported->Staff(0)->GetOwnName(), "");
    EXPECT_EQ(imported->Staff(1)->GetOwnName(), "B");
    EXPECT_EQ(imported->Measure(0, 0)->GetVerticalEvents().size(), 1u);
}

TEST(MusicXmlPositionsTest, ASecondPartKeepsTheTimeSignatureOfTheFirst)
{
    const std::string xml =
        "<score-partwise><part-list><score-part id=\"A\"><part-name>A</part-name></score-part>"
        "<score-part id=\"B\"><part-name>B</part-name></score-part></part-list>"
        "<part id=\"A\">" + Measure(Attributes(1, 3, 4) + Note("C", 4, 1)) + "</part>"
        "<part id=\"B\">" + Measure(Attributes(1, 6, 8) + Note("C", 4, 1)) + "</part></score-partwise>";
    auto imported = ImportText(xml);
    ASSERT_TRUE(imported->ok);
    // The time signature belongs to the system, which the measures of all staves in that bar
    // share, so there is one place for it and not one per part.
    const CTimeSignatureChunk* time = imported->Measure(0, 0)->GetSystem()->GetTimeSignature();
    ASSERT_NE(time, nullptr);
    // Two parts write a time, 3/4 and 6/8, and a count of 1 shows that the second was not added.
    EXPECT_EQ(imported->counts.times, 1);
    EXPECT_EQ(imported->Manager().GetStaffCount(), 2);
    EXPECT_EQ(imported->Staff(1)->GetName(), "B");
}

TEST(MusicXmlPositionsTest, ClefsByTable)
{
    struct Case {
        const char* sign;
        int line;
        int kind;
    } cases[] = {{"G", 2, 1}, {"C", 3, 4}, {"C", 4, 5}, {"C", 2, 3}, {"F", 4, 2}, {"TAB", 5, 11},
                 {"percussion", 2, 10}, {"G", 1, 0}, {"F", 3, 0}, {"X", 2, 0}};
    for (const Case& c : cases) {
        const std::string attributes = "<attributes><divisions>1</divisions><clef><sign>" + std::string(c.sign) +
                                       "</sign><line>" + std::to_string(c.line) + "</line></clef></attributes>";
        auto imported = ImportText(OnePart(Measure(attributes)));
        ASSERT_TRUE(imported->ok);
        EXPECT_EQ(imported->counts.clefs, c.kind ? 1 : 0) << c.sign << c.line;
        // Only a clef that was imported is looked up; for kind 0 the count above is the whole
        // check.
        if (c.kind) {
            EXPECT_EQ(imported->Measure(0, 0)->GetClefAt(0)->GetKind(), c.kind) << c.sign << c.line;
        }
    }
}
