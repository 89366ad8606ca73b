// Notations, lyrics, directions, barlines, the final pass and chord symbols.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/symbols/Barline.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Imports short hand-written MusicXML measures and checks the score objects that come out: staff
// names and brackets, chord symbols, barlines, lyrics, dynamics and slurs. Most tests build their
// text from the shared support helpers, import it, and then look through a measure's chunks or a
// staff's long chunks for the type they want. The chord tests share a helper that puts one harmony
// in front of a whole note, and this function, which picks the chord symbols out of a measure in
// chunk order. The pointers it returns still belong to the score, so the imported score must
// outlive them.
std::vector<CGuitarChordChunk*> Chords(CMeasure* measure)
{
    std::vector<CGuitarChordChunk*> chords;
    for (CMeasureChunk* chunk : measure->GetChunks())
        if (auto* chord = dynamic_cast<CGuitarChordChunk*>(chunk))
            chords.push_back(chord);
    return chords;
}

// Stops at the first zero byte or at the array's end, so a text that fills its field without a
// terminator is read correctly too.
std::string Field(const auto& field)
{
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

// The harmony stands before a whole note that fills the bar, so the chord falls on the bar's
// start. Text in before goes between the attributes and the harmony.
std::unique_ptr<ImportedScore> ImportHarmony(const std::string& harmony, const std::string& before = "")
{
    return ImportText(OnePart(Measure(Attributes(1) + before + harmony + Note("C", 4, 4, "whole"))));
}

} // namespace

TEST(MusicXmlNotationsTest, ThreeStavesFormOneGrandStaffGroupWithCopiedNames)
{
    // Written out by hand because this part needs a staves element. Its one note names no staff,
    // yet three staves are expected.
    const std::string attributes = "<attributes><divisions>1</divisions><staves>3</staves></attributes>";
    const std::string xml =
        "<score-partwise><part-list><score-part id=\"P1\"><part-name>Organ</part-name>"
        "<part-abbreviation>Org.</part-abbreviation></score-part>"
        "<score-part id=\"P2\"><part-name>Voice</part-name></score-part></part-list>"
        "<part id=\"P1\">" + Measure(attributes + Note("C", 4, 4, "whole")) + "</part>"
        "<part id=\"P2\">" + Measure(Attributes(1) + Note("C", 4, 4, "whole")) + "</part></score-partwise>";
    auto imported = ImportText(xml);
    ASSERT_TRUE(imported->ok);
    // An assertion and not an expectation, because the lines below index staves 0 to 3.
    ASSERT_EQ(imported->Manager().GetStaffCount(), 4);
    // The organ's second and third staves follow its first; the voice comes last.
    EXPECT_EQ(imported->Staff(0)->GetBracketing() & 0x700, 0x300);
    // Within the mask 0x700 the three staves share 0x100; the first adds 0x200 and the last adds
    // 0x400. The voice has none of these bits, so it stands outside the group.
    EXPECT_EQ(imported->Staff(1)->GetBracketing() & 0x700, 0x100);
    EXPECT_EQ(imported->Staff(2)->GetBracketing() & 0x700, 0x500);
    EXPECT_EQ(imported->Staff(3)->GetBracketing() & 0x700, 0);
    // The part gives its name and abbreviation once, and each of its staves is expected to carry a
    // copy.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(imported->Staff(i)->GetName(), "Organ") << i;
        EXPECT_EQ(imported->Staff(i)->GetAbbreviation(), "Org.") << i;
    }
    EXPECT_EQ(imported->Staff(3)->GetName(), "Voice");
}

// Checks how print-object and print-frame together set a chord's display mode and its hidden flag.
// Only print-object="no" hides the chord. With print-frame="no" the mode is 3 whatever
// print-object says. With print-frame="yes" a missing print-object differs from an explicit yes:
// the mode is 2 without it and 1 with it.
TEST(MusicXmlNotationsTest, HarmonyAppearanceTable)
{
    struct Case {
        const char* attributes;
        int appearance;
        bool hidden;
    } cases[] = {
        {"", 0, false},
        {" print-frame=\"no\"", 3, false},
        {" print-frame=\"yes\"", 2, false},
        {" print-object=\"no\" print-frame=\"no\"", 3, true},
        {" print-object=\"no\"", 0, true},
        {" print-object=\"no\" print-frame=\"yes\"", 0, true},
        {" print-object=\"yes\"", 0, false},
        {" print-object=\"yes\" print-frame=\"no\"", 3, false},
        {" print-object=\"yes\" print-frame=\"yes\"", 1, false},
    };
    for (const Case& c : cases) {
        auto imported = ImportHarmony(std::string("<harmony") + c.attributes +
                                      "><root><root-step>C</root-step></root><kind>major</kind></harmony>");
        ASSERT_TRUE(imported->ok);
        const auto chords = Chords(imported->Measure(0, 0));
        // A hidden chord must still be in the measure, so exactly one is expected in every row.
        ASSERT_EQ(chords.size(), 1u) << c.attributes;
        EXPECT_EQ(chords[0]->GetDisplayModeOverride(), c.appearance) << c.attributes;
        EXPECT_EQ(chords[0]->IsHidden(), c.hidden) << c.attributes;
    }
}

// Checks how root, bass, kind and degrees are split over the chord's number and text fields, and
// which harmonies give no chord at all.
TEST(MusicXmlNotationsTest, HarmonyKindsDegreesAndBass)
{
    struct Case {
        std::string body;
        // The low bits count the steps from C as 1, with 0x40 added for a sharp and 0x80 for a
        // flat. A flat is 6 + 0x80 = 0x86, and F sharp is 4 + 0x40 = 0x44.
        int root;
        // Coded like the root, so C flat is 0x81; 0 means that the harmony has no bass.
        int bass;
        // Compared with the quality field. It is empty for the major and dominant kinds and "min"
        // for the minor, half-diminished and major-minor ones.
        const char* tonality;
        const char* extension;
        // Holds what quality and extension leave over, compared with the addition field. An
        // alteration of 1 on degree 9 becomes "#9", and parentheses-degrees puts one pair of
        // brackets around all the degrees. The major-minor row is cut short: "(maj7)" with "#9"
        // and "#11" would take eleven characters, and the expected text ends after nine, inside
        // the last degree.
        const char* augmentation;
    } cases[] = {
        {"<root><root-step>A</root-step><root-alter>-1</root-alter></root><kind>minor-seventh</kind>", 0x86, 0, "min", "7", ""},
        {"<root><root-step>B</root-step></root><kind>half-diminished</kind>", 7, 0, "min", "7", "b5"},
        {"<root><root-step>G</root-step></root><kind>dominant</kind><degree><degree-value>9</degree-value>"
         "<degree-alter>1</degree-alter><degree-type>alter</degree-type></degree>", 5, 0, "", "7", "#9"},
        {"<root><root-step>G</root-step></root><kind parentheses-degrees=\"yes\">dominant</kind><degree><degree-value>9"
         "</degree-value><degree-alter>1</degree-alter><degree-type>alter</degree-type></degree><degree><degree-value>13"
         "</degree-value><degree-alter>-1</degree-alter><degree-type>alter</degree-type></degree>", 5, 0, "", "7", "(#9b13)"},
        {"<root><root-step>D</root-step></root><kind>major</kind><degree><degree-value>9</degree-value><degree-alter>0"
         "</degree-alter><degree-type>add</degree-type></degree><degree><degree-value>7</degree-value><degree-alter>0"
         "</degree-alter><degree-type>subtract</degree-type></degree>", 2, 0, "", "", "add9"},
        {"<root><root-step>C</root-step></root><kind>major-minor</kind><degree><degree-value>9</degree-value><degree-alter>1"
         "</degree-alter><degree-type>alter</degree-type></degree><degree><degree-value>11</degree-value><degree-alter>1"
         "</degree-alter><degree-type>alter</degree-type></degree>", 1, 0, "min", "", "(maj7)#9#"},
        {"<root><root-step>F</root-step><root-alter>1</root-alter></root><kind>major</kind><bass><bass-step>C"
         "</bass-step><bass-alter>-1</bass-alter></bass>", 0x44, 0x81, "", "", ""},
    };
    for (const Case& c : cases) {
        auto imported = ImportHarmony("<harmony>" + c.body + "</harmony>");
        ASSERT_TRUE(imported->ok);
        const auto chords = Chords(imported->Measure(0, 0));
        ASSERT_EQ(chords.size(), 1u) << c.body;
        const CGuitarChunkData& data = chords[0]->GetData();
        EXPECT_EQ(data.root, c.root) << c.body;
        EXPECT_EQ(data.bass, c.bass) << c.body;
        EXPECT_EQ(Field(data.quality), c.tonality) << c.body;
        EXPECT_EQ(Field(data.extension), c.extension) << c.body;
        EXPECT_EQ(Field(data.addition), c.augmentation) << c.body;
    }
    // An unknown root step, the kind "other" and a missing root each leave the measure without a
    // chord symbol.
    for (const char* dropped : {"<root><root-step>H</root-step></root><kind>major</kind>",
                                "<root><root-step>C</root-step></root><kind>other</kind>", "<kind>major</kind>"}) {
        auto imported = ImportHarmony(std::string("<harmony>") + dropped + "</harmony>");
        EXPECT_TRUE(Chords(imported->Measure(0, 0)).empty()) << dropped;
    }
}

// Checks the bit fields that hold one string of a chord diagram, and the largest diagram those
// fields can describe.
TEST(MusicXmlNotationsTest, HarmonyFramesAndTheirFourBitFields)
{
    // The head holds the diagram's size and first fret, which must come before the frame notes.
    auto frame = [](const std::string& head, const std::string& notes) {
        return "<harmony><root><root-step>G</root-step></root><kind>major</kind><frame>" + head + notes +
               "</frame></harmony>";
    };
    const std::string note = "<frame-note><string>6</string><fret>7</fret></frame-note>";
    auto imported = ImportHarmony(
        frame("<frame-strings>6</frame-strings><frame-frets>4</frame-frets><first-fret>5</first-fret>", note));
    ASSERT_TRUE(imported->ok);
    // The call at(0) throws if the chord is missing, which fails the test where plain indexing
    // would read past an empty vector. The data is copied out of the chord.
    const CGuitarChunkData data = Chords(imported->Measure(0, 0)).at(0)->GetData();
    // Entry 0 is string 6, so the array runs opposite to MusicXML's string numbers. The low four
    // bits hold the row counted from the first fret: fret 7 with first fret 5 is row 7 - 5 + 1 =
    // 3. The 0x10 above it marks a fingered string, and the loop below expects 0x20 in its place
    // on the five strings without a frame note.
    EXPECT_EQ(data.strings[0], 0x13);
    for (int s = 1; s < 6; ++s)
        EXPECT_EQ(data.strings[static_cast<std::size_t>(s)] & 0x30, 0x20) << s;

    const std::string barre = "<frame-note><string>6</string><fret>3</fret><barre type=\"start\"/></frame-note>"
                              "<frame-note><string>1</string><fret>3</fret><barre type=\"stop\"/></frame-note>";
    auto barred = ImportHarmony(frame("<frame-strings>6</frame-strings><frame-frets>4</frame-frets>", barre));
    const uint16_t first = Chords(barred->Measure(0, 0)).at(0)->GetData().strings[0];
    // The barre is stored with the string where it starts. Bit 0x80 marks it, bits 8 to 11 hold
    // its fret, 3, and bits 12 to 15 hold 5, the distance from string 6 to string 1.
    EXPECT_EQ(first & 0x80, 0x80);
    EXPECT_EQ((first >> 8) & 0x0F, 3);
    EXPECT_EQ((first >> 12) & 0x0F, 5);

    // Fifteen strings and fourteen frets fit; one more of either ends the frame.
    struct Case {
        int strings, frets;
        bool whole;
    } limits[] = {{15, 14, true}, {16, 14, false}, {15, 15, false}};
    for (const Case& c : limits) {
        auto made = ImportHarmony(frame("<frame-strings>" + std::to_string(c.strings) + "</frame-strings><frame-frets>" +
                                            std::to_string(c.frets) + "</frame-frets>",
                                        "<frame-note><string>1</string><fret>1</fret></frame-note>"));
        ASSERT_TRUE(made->ok);
        const CGuitarChunkData d = Chords(made->Measure(0, 0)).at(0)->GetData();
        // The row count is one more than the frets, so 14 frets give 15 rows, the highest number
        // four bits can hold, and 15 frets would need 16. In the two cases beyond the limit the
        // chord itself must still be there; only its diagram may not have the full size asked for.
        EXPECT_EQ(d.StringCount() == c.strings && d.RowCount() == c.frets + 1, c.whole) << c.strings << " " << c.frets;
    }
}

// Each bar of the import is one system of the manager, so system 0 is bar 1. Barlines are checked
// at both ends of these systems.
TEST(MusicXmlNotationsTest, BarlinesRepeatsAndBreaks)
{
    const std::string bar1 = Note("C", 4, 4, "whole") +
                             "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"/></barline>";
    // The repeat count stands on the forward repeat here, so it is expected on the start barline
    // of bar 2. The last barline names no location, which in MusicXML means the right side.
    const std::string bar2 = "<print new-page=\"yes\"/><barline location=\"left\"><bar-style>heavy-light</bar-style>"
                             "<repeat direction=\"forward\" times=\"3\"/></barline>" + Note("C", 4, 4, "whole") +
                             "<barline><bar-style>light-light</bar-style></barline>";
    const std::string bar3 = "<print new-system=\"yes\"/>" + Note("C", 4, 4, "whole") +
                             "<barline><bar-style>light-heavy</bar-style></barline>";
    auto imported = ImportText(OnePart(Measure(Attributes(1) + bar1) + Measure(bar2, 2) + Measure(bar3, 3)));
    ASSERT_TRUE(imported->ok);
    CSystemManager& manager = imported->Manager();
    // A light-heavy bar style with a backward repeat gives kind 6, while the same style without a
    // repeat, at the end of bar 3, gives kind 3.
    EXPECT_EQ(manager.GetSystem(0)->GetEndBarline()->GetKind(), 6);
    EXPECT_EQ(manager.GetSystem(1)->GetStartBarline()->GetRepeatCount(), 3);
    // A break is kept on the start barline of the bar that has the print element: 1 for the new
    // page before bar 2, and 0 for the new system before bar 3.
    EXPECT_EQ(manager.GetSystem(1)->GetStartBarline()->GetLineBreak(), 1);
    EXPECT_EQ(manager.GetSystem(1)->GetEndBarline()->GetKind(), 2);
    EXPECT_EQ(manager.GetSystem(2)->GetStartBarline()->GetLineBreak(), 0);
    EXPECT_EQ(manager.GetSystem(2)->GetEndBarline()->GetKind(), 3);
}

// Checks that an extended syllable runs on under the notes after it until the next text, and that
// verse numbers above 255 are dropped.
TEST(MusicXmlNotationsTest, LyricsWithAMelismaAndVersesBeyondTheLimit)
{
    const std::string notes =
        Note("C", 4, 1, "quarter", "", "<lyric number=\"1\"><syllabic>single</syllabic><text>la</text><extend/></lyric>"
                                       "<lyric number=\"255\"><text>x</text></lyric><lyric number=\"256\"><text>y</text></lyric>") +
        Note("D", 4, 1) + Note("E", 4, 1) + Note("F", 4, 1, "quarter", "", "<lyric number=\"1\"><text>lo</text></lyric>");
    auto imported = ImportText(OnePart(Measure(Attributes(1) + notes) + Measure(Note("G", 4, 4, "whole"), 2)));
    ASSERT_TRUE(imported->ok);
    const auto events = imported->Measure(0, 0)->GetVerticalEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]->GetLyric(0).text, "la");
    EXPECT_EQ(events[0]->GetLyric(254).text, "x");
    // Verse n is stored at index n - 1, so verse 255 fills index 254 and makes the list 255 long.
    // Verse 256 would have made it 256.
    EXPECT_EQ(events[0]->GetLyrics().size(), 255u);
    // The extend element on the first note gives the second and third notes an underscore as text.
    // The fourth has a text of its own, which ends the line.
    EXPECT_EQ(events[1]->GetLyric(0).text, "_");
    EXPECT_EQ(events[1]->GetLyric(0).separator, 95);
    EXPECT_EQ(events[2]->GetLyric(0).text, "_");
    EXPECT_EQ(events[3]->GetLyric(0).text, "lo");
    // The melisma ended in bar 1, so nothing may carry over to the first note of bar 2.
    EXPECT_TRUE(imported->Measure(0, 1)->GetVerticalEvents().front()->GetLyric(0).empty);
}

// Mixes well-formed marks with incomplete ones: a wedge stop without a start, a wedge that is
// never stopped, and a pedal without a type. The import must succeed all the same.
TEST(MusicXmlNotationsTest, DynamicsWedgesAndPedals)
{
    const std::string notes =
        "<direction><direction-type><dynamics><pppp/><sfz/><fp/></dynamics></direction-type></direction>"
        "<direction><direction-type><wedge type=\"stop\" number=\"2\"/></direction-type></direction>"
        "<direction><direction-type><wedge type=\"crescendo\"/></direction-type></direction>"
        "<direction><direction-type><wedge type=\"crescendo\" number=\"7\"/></direction-type></direction>"
        "<direction><direction-type><pedal type=\"start\"/></direction-type></direction>"
        "<direction><direction-type><pedal/></direction-type></direction>" +
        Note("C", 4, 2, "half") +
        "<direction><direction-type><wedge type=\"stop\"/></direction-type><voice>-5</voice></direction>"
        "<direction><direction-type><pedal type=\"stop\"/></direction-type></direction>" +
        Note("C", 4, 2, "half");
    auto imported = ImportText(OnePart(Measure(Attributes(1) + notes)));
    ASSERT_TRUE(imported->ok);
    EXPECT_EQ(imported->counts.dynamics, 2);
    // The stop with number 2 has no start before it, and the crescendo with number 7 gets no stop.
    // That leaves the pair without numbers, which closes although its stop names voice -5.
    EXPECT_EQ(imported->counts.wedges, 1);
    EXPECT_EQ(imported->counts.pedals, 2);
    // Two of the three marks in the one dynamics element are expected as chunks, in this order,
    // which agrees with the count above.
    std::vector<int> kinds;
    for (CMeasureChunk* chunk : imported->Measure(0, 0)->GetChunks())
        if (auto* mark = dynamic_cast<CDynaSymbolChunk*>(chunk))
            kinds.push_back(mark->GetKind());
    EXPECT_EQ(kinds, (std::vector<int>{13, 15}));
}

// Checks each slur by its end notes and by the number of notes it covers, so a slur joined to the
// wrong partner shows up even when the total is right.
TEST(MusicXmlNotationsTest, ChainedAndNestedSlursAreAllKept)
{
    const auto slur = [](const std::string& type, int number) {
        return "<slur number=\"" + std::to_string(number) + "\" type=\"" + type + "\"/>";
    };
    // All notes are in octave 5, so G, C and A have the MIDI pitches 79, 72 and 81 used in the
    // expected list.
    const auto note = [](const std::string& step, const std::string& slurs) {
        return Note(step, 5, 1, "quarter", "", "<notations>" + slurs + "</notations>");
    };
    // Bar 1: one slur ends and the next of the same number begins on one note, in
    // either order. Bar 2: a slur over all four notes around one over the middle two.
    const std::string bar1 = note("G", slur("start", 1)) + note("C", slur("stop", 1) + slur("start", 1)) +
                             note("A", slur("start", 1) + slur("stop", 1)) + note("G", slur("stop", 1));
    const std::string bar2 = note("G", slur("start", 1)) + note("C", slur("start", 2)) + note("A", slur("stop", 2)) +
                             note("G", slur("stop", 1));
    // With the final layout: its respacing moves the columns one by one.
    auto imported = ImportText(OnePart(Measure(Attributes(1) + bar1) + Measure(bar2, 2)), true);
    ASSERT_TRUE(imported->ok);
    // A multiset makes the comparison independent of the order in which the staff stores its
    // slurs.
    std::multiset<std::tuple<int, int, int, int>> slurs;  // bar, pitches of the first and last note, notes covered
    for (const auto& data : imported->Staff(0)->GetLongChunkData())
        if (auto* made = dynamic_cast<CSlurChunkData*>(data.get())) {
            const CStemChunk* first = made->GetFirstCoveredEvent();
            const CStemChunk* last = made->GetLastCoveredEvent();
            // Both ends must be attached to stems before their measure and heads are read.
            ASSERT_TRUE(first && last);
            slurs.insert({first->GetMeasure()->GetSystem()->GetIndex(), first->GetHeads().front()->GetMidiPitch(false),
                          last->GetHeads().front()->GetMidiPitch(false),
                          static_cast<int>(made->GetCoveredStems().size())});
        }
    // Bar 1 gives G to C, C to A and A to G, each over two notes. On the A the start is written
    // before the stop, and the stop must still close the slur from C and not the one just opened.
    // In bar 2 the outer slur covers all four notes and the inner one two.
    const std::multiset<std::tuple<int, int, int, int>> expected = {
        {0, 79, 72, 2}, {0, 72, 81, 2}, {0, 81, 79, 2}, {1, 79, 79, 4}, {1, 72, 81, 2}};
    EXPECT_EQ(slurs, expected);
    EXPECT_EQ(imported->counts.slurs, 5);
}
