// What the writer makes of particular symbols: octave clefs with their octave
// and the notes under them at the pitch the score plays, and the parts and
// staves of a piano, and every dynamic by its word.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "export/musicxml/MusicXmlWriter.h"
#include "export/musicxml/ScoreDigest.h"
#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/LayoutServices.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Jump.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"

namespace {

// Each test writes its score through here, so element order is checked for every document the
// tests look at, not just the piece a test asks about. A failed write or a wrong order is recorded
// as a failure but does not end the test, since a function that returns a value cannot use the
// ASSERT macros; the caller still gets whatever text was written.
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
    // The closing bracket is part of the search, so only a start tag without attributes matches:
    // asking for "clef" does not find <clef number="2">.
    const std::size_t begin = text.find("<" + name + ">", from);
    // A missing element reads as empty text, the same as an element with nothing in it. It also
    // covers a `from` of npos, which a caller passes on when its own search failed.
    if (begin == std::string::npos)
        return {};
    // The 2 stands for the two angle brackets: for "sign" the text begins 6 characters after the
    // tag does.
    const std::size_t start = begin + name.size() + 2;
    return text.substr(start, text.find("</" + name + ">", start) - start);
}

} // namespace

TEST(MusicXmlWriterTest, OctaveClefsCarryTheirOctaveAndTheirNotesThePitchTheyPlay)
{
    // The kind is the number put into the clef, sign and change are what the clef must be written
    // as, and step and octave are the pitch the note must be written at. Kind 9 turns the B2 of
    // the plain bass clef into B1.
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
        // The import always uses a plain clef, without an octave change, so the octave seen later
        // can only come from the kind set below. The whole note of 4 divisions fills the 4/4 bar.
        auto source = ImportText(OnePart(Measure(
            "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>" +
            std::string(treble ? "G" : "F") + "</sign><line>" + (treble ? "2" : "4") + "</line></clef></attributes>" +
            Note(treble ? "G" : "B", treble ? 4 : 2, 4, "whole"))));
        ASSERT_TRUE(source->ok) << source->error;
        CMeasure* measure = source->Measure(0, 0);
        // The clef is changed under a note that is already in place. Nothing touches the note
        // itself, and yet its written pitch must move by an octave: G4 becomes G5 with kind 6 and
        // G3 with kind 7.
        SetClefKind(*measure->GetStartClef(), c.kind);
        // Comes after the new kind is set and before the score is written, so that the bar's clef
        // context is not still that of the imported clef.
        measure->UpdateClefAndKeyContext();
        const std::string text = Written(source->Score());
        EXPECT_EQ(Element(text, "sign"), c.sign) << c.kind;
        EXPECT_EQ(Element(text, "clef-octave-change"), std::to_string(c.change)) << c.kind;
        EXPECT_EQ(Element(text, "step"), c.step) << c.kind;
        EXPECT_EQ(Element(text, "octave"), std::to_string(c.octave)) << c.kind;
        // Read back with a plain clef, the note keeps the pitch the score plays.
        auto again = ImportText(text, true);
        ASSERT_TRUE(again->ok) << again->error;
        // The digests are compared rather than the texts. An empty string means that no difference
        // was found; otherwise the failure message shows the first one.
        EXPECT_EQ(FirstDifference(DigestScore(source->Score()), DigestScore(again->Score())), "") << c.kind;
    }
}

TEST(MusicXmlWriterTest, AGrandStaffIsOnePartOfTwoStavesAndVoicesLineUp)
{
    // With 2 divisions to a quarter, the upper staff holds two quarters of 2 each. The backup of 4
    // returns to the start of the bar, where the half note of the lower staff begins in a voice of
    // its own.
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
    // A second part in the list would mean that the two staves had been split into separate parts.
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
        // A fresh score for each kind, so that the first <dynamics> in the text is the one
        // inserted in this round.
        auto source = ImportText(OnePart(Measure(
            "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
            "<clef><sign>G</sign><line>2</line></clef></attributes>" + Note("C", 5, 4, "whole"))));
        ASSERT_TRUE(source->ok) << source->error;
        CMeasure* measure = source->Measure(0, 0);
        // The mark is placed at the x position of the bar's only note. ASSERT is needed since
        // nothing below makes sense without a mark in the score.
        ASSERT_NE(InsertDynamicsUndoable(nullptr, measure, kind, measure->GetVerticalEvents().front()->GetXPosition()),
                  nullptr);
        const std::string text = Written(source->Score());
        const std::size_t dynamics = text.find("<dynamics>");
        // Must stop the test when nothing is found: npos + 1 wraps to 0, and the search below
        // would then pick up the first tag of the whole document.
        ASSERT_NE(dynamics, std::string::npos) << kind;
        // The next opening bracket after <dynamics> begins its child element, whatever line breaks
        // and spaces the writer puts between them.
        const std::size_t word = text.find('<', dynamics + 1);
        // Takes the whole tag with both brackets, so a word such as sfz has to appear exactly as
        // <sfz/>, without attributes or text of its own.
        EXPECT_EQ(text.substr(word, text.find('>', word) + 1 - word),
                  "<" + std::string(CDynaSymbolChunk::KindText(kind)) + "/>")
            << kind;
    }
}

namespace {

// A bar of 4/4 with four quarter notes C5 D5 E5 F5, and a second bar of one whole note.
std::unique_ptr<ImportedScore> FourQuarters()
{
    // One division is a quarter here, so the durations 1 and 4 count beats. The tests below rely
    // on this order: columns 0 to 3 of the first bar are C5, D5, E5 and F5.
    return ImportText(OnePart(Measure(Attributes(1) + Note("C", 5, 1) + Note("D", 5, 1) + Note("E", 5, 1) +
                                      Note("F", 5, 1)) +
                              Measure(Note("G", 5, 4, "whole"), 2)));
}

// Gives an event of the first staff by its place in the bar. A system is a single bar in these
// tests and both numbers count from 0, so (score, 0, 2) is the third note of bar 1, the E5. The
// index is not checked and must lie within the bar's events.
CVerticalEventChunk* Column(ImportedScore& score, int system, int index)
{
    return score.Measure(0, system)->GetVerticalEvents()[static_cast<std::size_t>(index)];
}

// Each text that is missing from the written document.
std::string Missing(const std::string& text, const std::vector<std::string>& wanted)
{
    // Gathers all the missing pieces instead of stopping at the first, so one failure message
    // names each of them. The result is empty when all are present; their order in the text is not
    // looked at.
    std::string missing;
    for (const std::string& piece : wanted)
        if (text.find(piece) == std::string::npos)
            missing += " [" + piece + "]";
    return missing;
}

} // namespace

TEST(MusicXmlWriterTest, ChordSymbolsKeepTheirRootKindDegreesBassAndDiagram)
{
    // The first fields are handed to SetChord as they stand, and the wanted pieces are searched
    // for in the written text. The name serves only the failure messages.
    struct Case {
        const char* name;
        // The low bits number the letters from C as 1, so G is 5 and B is 7. Bit 0x80 lowers the
        // root and 0x40 raises it: 7 | 0x80 is B flat, 4 | 0x40 is F sharp.
        uint8_t root;
        // Counts the letters as the root does, so the 5 of the first row is G; 0 means a chord
        // without a bass note of its own.
        uint8_t bass;
        const char* quality;
        const char* extension;
        // Alterations and added degrees share this text. In "#5b9" the fifth is expected as an
        // altered degree, but the ninth as an added one, since a plain seventh chord has no ninth
        // to alter.
        const char* addition;
        // Pieces that span several lines contain the writer's indentation, which ties a degree's
        // value, alter and type together; a change of indentation breaks them.
        std::vector<std::string> wanted;
        // Whether the importer gives the same chord back (it reads no kind's own text).
        bool roundTrip;
    } cases[] = {
        {"C/G", 1, 5, "", "", "", {"<root-step>C</root-step>", "<kind>major</kind>", "<bass-step>G</bass-step>"}, true},
        {"Bbm7", 7 | 0x80, 0, "m", "7", "",
         {"<root-step>B</root-step>", "<root-alter>-1</root-alter>", "<kind>minor-seventh</kind>"}, true},
        {"F#m7b5", 4 | 0x40, 0, "min", "7", "b5", {"<root-alter>1</root-alter>", "<kind>half-diminished</kind>"}, true},
        {"Dsus4", 2, 0, "", "", "sus4", {"<kind>suspended-fourth</kind>"}, true},
        {"E7#5b9", 3, 0, "", "7", "#5b9",
         {"<kind>dominant</kind>",
          "<degree-value>5</degree-value>\n          <degree-alter>1</degree-alter>\n          "
          "<degree-type>alter</degree-type>",
          "<degree-value>9</degree-value>\n          <degree-alter>-1</degree-alter>\n          "
          "<degree-type>add</degree-type>"},
         true},
        {"Cmaj7(add9)", 1, 0, "maj", "7", "(add9)",
         {"<kind parentheses-degrees=\"yes\">major-seventh</kind>", "<degree-value>9</degree-value>"}, true},
        {"G7sus4", 5, 0, "", "7", "sus4", {"<kind text=\"7sus4\">dominant</kind>"}, false},
    };
    for (const Case& c : cases) {
        auto source = FourQuarters();
        ASSERT_TRUE(source->ok) << source->error;
        CMeasure* measure = source->Measure(0, 0);
        // The chord gets no beat, only the x position of the second note. That the writer places
        // it on beat two is checked further down.
        CGuitarChordChunk* chord = InsertGuitarChord(*measure, source->document.NewObjectId(),
                                                     Column(*source, 0, 1)->GetXPosition());
        ASSERT_NE(chord, nullptr);
        chord->SetChord(c.root, c.bass, c.quality, c.extension, c.addition);
        const std::string text = Written(source->Score());
        EXPECT_EQ(Missing(text, c.wanted), "") << c.name;
        // The chord stands at the second beat: back from the bar's end by three beats.
        const std::size_t harmony = text.find("<harmony>");
        ASSERT_NE(harmony, std::string::npos) << c.name;
        // The search runs backwards from the chord to the nearest backup before it. The notes of
        // the bar are written first, up to beat 4, and the chord begins after beat 1, so the way
        // back is 4 - 1 = 3 quarters.
        EXPECT_EQ(Element(text, "duration", text.rfind("<backup>", harmony)),
                  std::to_string(3 * std::stoi(Element(text, "divisions"))))
            << c.name;
        // A chord the importer cannot give back would always differ in the digest, so it is tested
        // only by its written text.
        if (!c.roundTrip)
            continue;
        auto again = ImportText(text, true);
        ASSERT_TRUE(again->ok) << again->error;
        EXPECT_EQ(FirstDifference(DigestScore(source->Score()), DigestScore(again->Score())), "") << c.name;
    }
}

TEST(MusicXmlWriterTest, AFretDiagramGivesEachPlayedStringAndItsBarre)
{
    // A barre at the third fret from the fifth string to the first; strings 4 to 2 held higher.
    const std::string harmony =
        "<harmony><root><root-step>C</root-step></root><kind>major</kind><frame><frame-strings>6</frame-strings>"
        "<frame-frets>5</frame-frets><first-fret>3</first-fret>"
        "<frame-note><string>5</string><fret>3</fret><barre type=\"start\"/></frame-note>"
        "<frame-note><string>4</string><fret>5</fret></frame-note>"
        "<frame-note><string>3</string><fret>5</fret></frame-note>"
        "<frame-note><string>2</string><fret>5</fret></frame-note>"
        "<frame-note><string>1</string><fret>3</fret><barre type=\"stop\"/></frame-note></frame></harmony>";
    // The harmony stands before the bar's only note and so belongs to its first beat.
    auto source = ImportText(OnePart(Measure(Attributes(1) + harmony + Note("C", 5, 4, "whole"))));
    ASSERT_TRUE(source->ok) << source->error;
    const std::string text = Written(source->Score());
    // Cutting out the frame keeps the checks below from matching anything elsewhere in the
    // document.
    const std::string frame = Element(text, "frame");
    // String, fret and barre are searched for as one piece with the line breaks between them, so a
    // fret written under the wrong string, or a barre that starts or stops on another one, is not
    // found.
    EXPECT_EQ(Missing(frame, {"<frame-strings>6</frame-strings>", "<frame-frets>5</frame-frets>",
                              "<first-fret>3</first-fret>",
                              "<string>5</string>\n            <fret>3</fret>\n            <barre type=\"start\"/>",
                              "<string>4</string>\n            <fret>5</fret>",
                              "<string>1</string>\n            <fret>3</fret>\n            <barre type=\"stop\"/>"}),
              "");
    // The muted sixth string is not a note of the diagram.
    EXPECT_EQ(frame.find("<string>6</string>"), std::string::npos);
    auto again = ImportText(text, true);
    ASSERT_TRUE(again->ok) << again->error;
    EXPECT_EQ(FirstDifference(DigestScore(source->Score()), DigestScore(again->Score())), "");
}

TEST(MusicXmlWriterTest, BracketsBracesAndJoinedBarLinesBecomePartGroups)
{
    // The three bits of a bar line that is joined to no other staff: 0x1 takes part, 0x2 is the
    // first staff of the run and 0x4 the last. A staff with all three is a run by itself.
    constexpr int32_t kOwnBarline = 0x1 | 0x2 | 0x4;
    struct Case {
        const char* name;
        // One value for each staff from the top. The bracket uses 0x10, 0x20 and 0x40, and the
        // brace 0x100, 0x200 and 0x400, in the same way as the bar line: member, first, last. In
        // "brace inside a bracket" the middle staff is a plain member of the bracket and the first
        // of the brace.
        std::array<int32_t, 3> flags;
        // The part list in the short form built below. "[1 bracket yes P1 P2 1] P3" opens group 1
        // as a bracket with joined bar lines, holds two parts, closes, and leaves the third part
        // outside.
        const char* groups;
    } cases[] = {
        {"bracket over two", {0x10 | 0x20 | 0x1 | 0x2, 0x10 | 0x40 | 0x1 | 0x4, kOwnBarline},
         "[1 bracket yes P1 P2 1] P3"},
        {"brace, bar lines apart", {0x100 | 0x200 | kOwnBarline, 0x100 | 0x400 | kOwnBarline, kOwnBarline},
         "[1 brace no P1 P2 1] P3"},
        {"bar lines only", {0x1 | 0x2, 0x1, 0x1 | 0x4}, "[1 none yes P1 P2 P3 1]"},
        {"brace inside a bracket",
         {0x10 | 0x20 | kOwnBarline, 0x10 | 0x100 | 0x200 | kOwnBarline, 0x10 | 0x40 | 0x100 | 0x400 | kOwnBarline},
         "[1 bracket no P1 [2 brace no P2 P3 2] 1]"},
        {"none", {kOwnBarline, kOwnBarline, kOwnBarline}, "P1 P2 P3"},
    };
    std::string parts = "<part-list>";
    std::string music;
    for (const char* id : {"A", "B", "C"}) {
        parts += std::string("<score-part id=\"") + id + "\"><part-name>" + id + "</part-name></score-part>";
        music += std::string("<part id=\"") + id + "\">" + Measure(Attributes(1) + Note("C", 5, 4, "whole")) + "</part>";
    }
    // The parts are called A, B and C here, but the expected lines say P1, P2 and P3: the writer
    // gives its own ids.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">" + parts +
                            "</part-list>" + music + "</score-partwise>";
    for (const Case& c : cases) {
        // Imported anew for each case, so no bracketing is left over from the case before.
        auto source = ImportText(xml);
        ASSERT_TRUE(source->ok) << source->error;
        // The flags are given by staff, so the test depends on each part having become exactly one
        // staff.
        ASSERT_EQ(source->Manager().GetStaffCount(), 3);
        for (int s = 0; s < 3; ++s)
            source->Staff(s)->SetBracketing(c.flags[static_cast<std::size_t>(s)]);
        const std::string text = Written(source->Score());
        // The part list as a line: "[n symbol barline" where a group opens, "n]" where it closes.
        std::string shape;
        const std::string list = Element(text, "part-list");
        // Stops at each opening bracket in document order, which is what makes the nesting of the
        // groups visible in the result.
        for (std::size_t at = list.find('<'); at != std::string::npos; at = list.find('<', at + 1)) {
            // Reads the first such attribute at or after the current tag. It does not stop at the
            // tag's end, so it must only be asked for attributes the tag really has. The 2 skips
            // the equals sign and the opening quote.
            auto attribute = [&](const char* name) {
                const std::size_t from = list.find(std::string(name) + "=\"", at) + std::strlen(name) + 2;
                return list.substr(from, list.find('"', from) - from);
            };
            // Both names compared have 12 characters with bracket and trailing space. The space
            // leaves out longer names, and closing tags fail at their slash.
            if (list.compare(at, 12, "<score-part ") == 0)
                shape += " " + attribute("id");
            else if (list.compare(at, 12, "<part-group ") == 0 && attribute("type") == "start")
                shape += " [" + attribute("number") + " " + Element(list, "group-symbol", at) + " " +
                         Element(list, "group-barline", at);
            else if (list.compare(at, 12, "<part-group ") == 0)
                shape += " " + attribute("number") + "]";
        }
        // Each entry begins with a space, so the first character is dropped. The empty case is
        // kept apart because substr(1) of an empty string throws.
        EXPECT_EQ(shape.substr(shape.empty() ? 0 : 1), c.groups) << c.name;
    }
}

TEST(MusicXmlWriterTest, MarksLinesAndTextsAreWrittenWhereTheyStand)
{
    using Setup = std::function<void(ImportedScore&)>;
    auto x = [](ImportedScore& s, int system, int column) { return Column(s, system, column)->GetXPosition(); };
    // Makes a setup that places one simple mark in the first bar. The inner function copies what
    // it needs, since tag, kind and column are gone by the time it runs. It returns the new chunk,
    // so that a case can go on to fill it in.
    auto placed = [&](Tag tag, int kind, int column) {
        return [=](ImportedScore& s) {
            return CreateSimpleMeasureChunk(*s.Measure(0, 0), tag, kind, s.document.NewObjectId(), x(s, 0, column));
        };
    };
    // Each case changes a fresh copy of the four-quarter score and names the pieces the written
    // text must contain.
    struct Case {
        const char* name;
        Setup setup;
        std::vector<std::string> wanted;
        // Whether the importer reads the element back.
        bool roundTrip = false;
    } cases[] = {
        {"trill with a sharp",
         [&](ImportedScore& s) {
             // The span begins 1 before the second note and ends 1 after the third, so both
             // columns lie inside it and neither falls on its edge.
             CTrillChunkData* trill = CTrillChunkData::CreateTrillUndoable(nullptr, *s.Measure(0, 0), x(s, 0, 1) - 1,
                                                                           *s.Measure(0, 0), x(s, 0, 2) + 1);
             // A failed ASSERT leaves only this function. The loop below still writes the score
             // and reports the missing pieces as well.
             ASSERT_NE(trill, nullptr);
             trill->SetAccidental(kAccidentalSharp);
             trill->RebuildMeasureChunks();
         },
         {"<ornaments>\n            <trill-mark/>\n            <accidental-mark placement=\"above\">sharp</accidental-mark>"
          "\n            <wavy-line type=\"start\" number=\"1\"/>",
          "<wavy-line type=\"stop\" number=\"1\"/>"}},
        {"octave higher",
         [&](ImportedScore& s) {
             // The line covers all four notes. MusicXML calls it "down" although it plays higher,
             // because the notes stand an octave below their sounding pitch.
             ASSERT_NE(CAll8ChunkData::CreateOctaveLineUndoable(nullptr, *s.Measure(0, 0), x(s, 0, 0) - 1,
                                                                *s.Measure(0, 0), x(s, 0, 3) + 1, CAll8ChunkData::kAlto),
                       nullptr);
         },
         {"<direction placement=\"above\">\n        <direction-type>\n          <octave-shift type=\"down\" size=\"8\"/>",
          "<octave-shift type=\"stop\" size=\"8\"/>"}},
        {"pedal pressed and let go",
         [&](ImportedScore& s) {
             // The second pair of brackets runs the setup at once. The pedal goes down at the
             // first note.
             placed(CPedalChunk::kTag, CPedalBaseChunk::kPress, 0)(s);
             // Kind 0, without the press flag, is the release; it stands at the third note and
             // must be written as "stop".
             placed(CPedalChunk::kTag, 0, 2)(s);
         },
         {"<pedal type=\"start\" line=\"no\"/>", "<pedal type=\"stop\" line=\"no\"/>"},
         true},
        {"metronome mark",
         [&](ImportedScore& s) {
             CTempoMarkChunk* mark = InsertTempoMarkUndoable(nullptr, s.Measure(0, 0), x(s, 0, 0),
                                                             s.document.NewObjectId());
             ASSERT_NE(mark, nullptr);
             // The mark reads dotted half = 60. The sound element counts quarters, and a dotted
             // half holds three of them, so the tempo there is 60 x 3 = 180.
             mark->SetTempo(3, 1, 60, true);
         },
         {"<metronome>\n            <beat-unit>half</beat-unit>\n            <beat-unit-dot/>\n            "
          "<per-minute>60</per-minute>",
          "<sound tempo=\"180\"/>"}},
        {"expression",
         [&](ImportedScore& s) {
             // The cast relies on the tag passed to `placed`. The text holds an ampersand and
             // angle brackets, which would break the XML if they were not escaped.
             static_cast<CExpressionChunk*>(placed(CExpressionChunk::kTag, 0, 1)(s))->SetText("dolce & <calmo>");
         },
         {"<direction placement=\"below\">", "<words>dolce &amp; &lt;calmo&gt;</words>"}},
        {"text of two lines",
         [&](ImportedScore& s) {
             auto text = std::make_unique<CTextChunk>(s.document.NewObjectId());
             // Two lines in the score become a single <words> element with a line break in it, not
             // two elements.
             text->SetContent(CTextLines({"Allegro", "con brio"}, 0));
             // Set while the test still owns the chunk; the insertion below hands it over and
             // leaves the local pointer empty.
             text->SetXPosition(x(s, 0, 0));
             ASSERT_NE(s.Measure(0, 0)->InsertChunk(std::move(text)), nullptr);
         },
         {"<words>Allegro\ncon brio</words>"}},
        {"rehearsal number", [&](ImportedScore& s) { placed(CRehearsalChunk::kTag, 7, 0)(s); },
         {"<rehearsal>7</rehearsal>"}},
        {"rehearsal letter",
         [&](ImportedScore& s) {
             // The letters count from 0, so kind 2 is the third letter, C, while the case above
             // writes kind 7 as the number 7. The setting lives in this case's document and does
             // not reach the others.
             s.document.SetPrefInt(8224, 1); // rehearsal marks as letters
             placed(CRehearsalChunk::kTag, 2, 0)(s);
         },
         {"<rehearsal>C</rehearsal>"}},
        {"arpeggio",
         [&](ImportedScore& s) {
             // Attached to the column itself, not placed by position; column 2 is the E5.
             Column(s, 0, 2)->SetArpeggio(
                 std::make_unique<CArpeggioChunk>(s.document.NewObjectId(), CArpeggioChunk::kArrowDown));
         },
         {"<step>E</step>", "<arpeggiate direction=\"down\"/>"}},
        {"glissando",
         [&](ImportedScore& s) {
             // Voice 0 of the second column holds the D5. The cast takes it for granted that a
             // note's voice chunk is a stem.
             auto* stem = static_cast<CStemChunk*>(Column(s, 0, 1)->GetVoiceChunk(0));
             ASSERT_TRUE(stem->GetHeads().front()->InsertGlissandoUndoable(nullptr));
         },
         {"<step>D</step>", "<glissando type=\"start\" number=\"1\" line-type=\"solid\"/>",
          "<glissando type=\"stop\" number=\"1\"/>"}},
        {"segno and D.S. al fine",
         [&](ImportedScore& s) {
             // Both jumps are hung on the end bar line of their bar, yet the sign is expected at
             // the start of the following measure and the jump at the end of its own.
             s.Manager().GetSystem(0)->GetEndBarline()->AddJump(
                 std::make_unique<CJumpChunk>(s.document.NewObjectId(), CJumpChunk::kSegno));
             s.Manager().GetSystem(1)->GetEndBarline()->AddJump(
                 std::make_unique<CJumpChunk>(s.document.NewObjectId(), CJumpChunk::kDalSegnoAlFine));
         },
         // The sign where the second bar begins, the jump where it ends.
         {"<measure number=\"2\">\n      <direction placement=\"above\">\n        <direction-type>\n          "
          "<segno/>\n        </direction-type>\n        <sound segno=\"segno\"/>",
          "<words>d.s. al fine</words>\n        </direction-type>\n        <sound dalsegno=\"segno\"/>\n      "
          "</direction>\n    </measure>\n  </part>"}},
        {"three bars of rest",
         [&](ImportedScore& s) { s.Manager().GetSystem(1)->SetMultiRest(3); },
         {"<measure number=\"2\">", "<measure-style>\n          <multiple-rest>3</multiple-rest>",
          "<measure number=\"4\">\n      <note>\n        <rest measure=\"yes\"/>"}},
    };
    for (const Case& c : cases) {
        // Each setup alters the score, so none may see the marks or settings of another.
        auto source = FourQuarters();
        ASSERT_TRUE(source->ok) << source->error;
        c.setup(*source);
        // The setups edit the score directly, so durations are worked out again on all staves
        // before anything is written.
        for (int s = 0; s < source->Manager().GetStaffCount(); ++s)
            source->Staff(s)->RecomputeDurations();
        const std::string text = Written(source->Score());
        EXPECT_EQ(Missing(text, c.wanted), "") << c.name;
        // Without this mark a case rests on its written text alone.
        if (c.roundTrip) {
            auto again = ImportText(text, true);
            ASSERT_TRUE(again->ok) << again->error;
            EXPECT_EQ(FirstDifference(DigestScore(source->Score()), DigestScore(again->Score())), "");
        }
    }
}

TEST(MusicXmlWriterTest, GraceNotesAndTupletsAreWrittenAsTheScoreDrawsThem)
{
    const std::string triplet = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                                "</time-modification>";
    // Six divisions make a quarter divisible by three: the triplet eighths last 2 each and fill
    // the first beat, and the F5 of 6 fills the second. The grace note has duration 0 and takes no
    // time from the bar.
    auto source = ImportText(OnePart(Measure(
        Attributes(6, 2, 4) + Note("D", 5, 0, "eighth", "", "", 0, "<grace/>") +
        Note("C", 5, 2, "eighth", "", triplet + "<notations><tuplet type=\"start\"/></notations>") +
        Note("D", 5, 2, "eighth", "", triplet) +
        Note("E", 5, 2, "eighth", "", triplet + "<notations><tuplet type=\"stop\"/></notations>") +
        Note("F", 5, 6, "quarter"))));
    ASSERT_TRUE(source->ok) << source->error;
    // Written before the loop changes the style or the label, so the grace note is checked on the
    // score as imported.
    const std::string first = Written(source->Score());
    EXPECT_NE(first.find("<grace slash=\"no\"/>"), std::string::npos);
    // Style 3 is the one here that drops the bracket. The shown number follows the label: "3"
    // gives the actual notes only, "3:2" gives both, and an empty label gives none.
    struct Case {
        int style;
        const char* label;
        const char* bracket;
        const char* number;
    } cases[] = {{0, "3", "yes", "actual"}, {3, "3", "no", "actual"}, {2, "", "yes", "none"}, {0, "3:2", "yes", "both"}};
    // All cases share one score. That works because each sets both the style and the label,
    // leaving nothing from the round before.
    for (const Case& c : cases) {
        source->document.SetPrefInt(8208, c.style); // the tuplet bracket style
        CTupletChunkData* tuplet = nullptr;
        // Looks through the four voice slots of each column for the first chunk inside a tuplet.
        // Once one is found the inner condition stops all further looking.
        for (CVerticalEventChunk* event : source->Measure(0, 0)->GetVerticalEvents())
            for (int slot = 0; slot < 4 && !tuplet; ++slot)
                if (CDurationChunk* chunk = event->GetVoiceChunk(slot); chunk && !chunk->GetTuplets().empty())
                    tuplet = chunk->GetTuplets().front();
        ASSERT_NE(tuplet, nullptr);
        // The ratio stays 3 to 2 in all cases, so only the look of the tuplet changes and not its
        // timing.
        tuplet->SetRatio(3, 2, c.label);
        const std::string text = Written(source->Score());
        // Ends at the quote after show-number, so the writer may add further attributes behind it.
        const std::string start = std::string("<tuplet type=\"start\" number=\"1\" bracket=\"") + c.bracket +
                                  "\" show-number=\"" + c.number + "\"";
        EXPECT_NE(text.find(start), std::string::npos) << c.style << " " << c.label;
        auto again = ImportText(text, true);
        ASSERT_TRUE(again->ok) << again->error;
        EXPECT_EQ(FirstDifference(DigestScore(source->Score()), DigestScore(again->Score())), "");
    }
}

TEST(MusicXmlWriterTest, PagesAndLinesOfTheLaidOutScoreAreWrittenAsLayoutHints)
{
    std::string bars = Measure(Attributes(1) + Note("C", 5, 1) + Note("D", 5, 1) + Note("E", 5, 1) + Note("F", 5, 1));
    // The bars exist only to fill space: 120 of them must run over more than one page.
    for (int n = 2; n <= 120; ++n)
        bars += Measure(Note("G", 4, 1) + Note("A", 4, 1) + Note("B", 4, 1) + Note("C", 5, 1), n);
    auto source = ImportText(OnePart(bars), true);
    ASSERT_TRUE(source->ok) << source->error;
    const std::vector<const CSystem*> lines = LayoutServices().LineStarts(*source->part);
    const std::vector<const CSystem*> pages = LayoutServices().PageStarts(*source->part);
    // With a single page there would be no page break to check.
    ASSERT_GT(pages.size(), 1u);
    const std::string text = Written(source->Score());
    // Every bar that begins a line or a page says so; no other bar breaks.
    std::string expected, found;
    // Starts at the second bar, as the first one begins the music without a break. Bars are
    // numbered from 1 in the document, hence b + 1.
    for (int b = 1; b < source->Manager().GetSystemCount(); ++b) {
        const CSystem* system = source->Manager().GetSystem(b);
        // Pages are tried first, so a bar that begins both a page and a line is expected as a page
        // break only.
        if (std::find(pages.begin(), pages.end(), system) != pages.end())
            expected += " " + std::to_string(b + 1) + " page";
        else if (std::find(lines.begin(), lines.end(), system) != lines.end())
            expected += " " + std::to_string(b + 1) + " line";
    }
    for (std::size_t at = text.find("<print "); at != std::string::npos; at = text.find("<print ", at + 1)) {
        // Goes back from the break to the measure it stands in. The 17 is the length of the
        // searched text up to and including the opening quote, so the number starts there.
        const std::size_t measure = text.rfind("<measure number=\"", at) + 17;
        // The lengths 23 and 25 cover the whole tag, so a break with further attributes counts as
        // "other" and makes the comparison fail.
        found += " " + text.substr(measure, text.find('"', measure) - measure) +
                 (text.compare(at, 23, "<print new-page=\"yes\"/>") == 0       ? " page"
                  : text.compare(at, 25, "<print new-system=\"yes\"/>") == 0 ? " line"
                                                                               : " other");
    }
    // Comparing the two lists as text catches a missing break, an extra one and one of the wrong
    // kind at once.
    EXPECT_EQ(found, expected);
    // The page's size and margins in tenths, with the millimetres of 40 tenths: the first page's format.
    const double millimetres = std::stod(Element(text, "millimeters")) / std::stod(Element(text, "tenths"));
    const CPageFormat format = source->part->GetPageTemplates().GetPageFormat(0);
    // Makes sure that the score is on Letter paper before its size, 215.9 by 279.4 mm, is used as
    // the expected value.
    ASSERT_NEAR(format.paperWidth / double(kPageUnitsPerMillimetre), 215.9, 0.1);
    struct Length {
        const char* element;
        double millimetres;
    } lengths[] = {{"page-width", 215.9},
                   {"page-height", 279.4},
                   {"left-margin", format.leftMargin / double(kPageUnitsPerMillimetre)},
                   {"bottom-margin", format.bottomMargin / double(kPageUnitsPerMillimetre)}};
    // Half a millimetre of tolerance leaves room for the rounding of lengths to tenths.
    for (const Length& length : lengths)
        EXPECT_NEAR(std::stod(Element(text, length.element)) * millimetres, length.millimetres, 0.5) << length.element;
}
