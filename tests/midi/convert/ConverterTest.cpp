// The MIDI-to-score conversion on small files: staves, clefs, voices, notes,
// rests, ties, lyrics, tempo marks and systems.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/convert/Midi2ScoreOptions.h"
#include "midi/convert/MidiToScoreConverter.h"
#include "midi/convert/SmfBuild.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"
#include "support/TestPaths.h"

using namespace smfbuild;

namespace {

// Reads a file image into one document and converts it into a second, all in the constructor. A
// test has to check ok before it looks at the result, because Part, Staff and Measure go straight
// through the score without checks for null or range.
struct Converted {
    explicit Converted(const Bytes& file, CMidi2ScoreOptions options = NoQuantising())
    {
        document.SetScore(std::make_unique<CScore>(0, &document));
        // If the read fails the conversion is not run: ok is false and leftOut stays 0.
        ok = Read(*source.GetMidi(), file) &&
             ConvertMidiDocument(*source.GetMidi(), options, document, nullptr, &leftOut);
    }
    // Turns off the grids that would move notes, so the expected columns follow from the ticks
    // alone. maximumVoices counts from zero: 3 allows four voices, 1 allows two.
    static CMidi2ScoreOptions NoQuantising()
    {
        CMidi2ScoreOptions options;
        options.noteOnGrid = 0;
        options.noteEndGrid = 0;
        options.maximumVoices = 3;
        options.measuresPerSystem = 0;
        return options;
    }
    CPart* Part(int index = 0) const { return document.GetScore()->GetPart(index); }
    CStaff* Staff(int index, int part = 0) const { return Part(part)->GetSystemManager().GetStaff(index); }
    CMeasure* Measure(int staff, int bar) const { return Staff(staff)->GetMeasure(bar); }

    CScoreDocModel source;
    CScoreDocModel document;
    bool ok = false;
    int leftOut = 0;
};

// The clef in force at the end of the measure.
int ClefAtEnd(const CMeasure* measure)
{
    // Starts from the clef the measure opens with, or 0 if it has none, and lets each clef chunk
    // replace it, so the last one in chunk order counts.
    int kind = measure->GetStartClef() ? measure->GetStartClef()->GetKind() : 0;
    for (const CMeasureChunk* chunk : measure->GetChunks())
        if (const auto* clef = dynamic_cast<const CClefChunk*>(chunk))
            kind = clef->GetKind();
    return kind;
}

// The measure's columns: x, then per voice slot "N<code>.<dots>[keys]" (~ tied on) or "R<code>.<dots>".
std::string Columns(const CMeasure* measure)
{
    // Gives a whole bar as one text to compare. In 4/4 a bar spans 32768 in x and a quarter 8192;
    // notes stand one unit further on, so a quarter on the second beat reads "8193:v0N4.0[74,] ".
    std::ostringstream out;
    for (const CMeasureChunk* chunk : measure->GetChunks()) {
        const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
        if (!column)
            continue;
        out << column->GetXPosition() << ":";
        for (int slot = 0; slot < 4; ++slot) {
            const CDurationChunk* item = column->GetVoiceChunk(slot);
            if (!item)
                continue;
            out << "v" << slot;
            if (const auto* stem = dynamic_cast<const CStemChunk*>(item)) {
                out << "N" << stem->GetDurationCode() << "." << stem->GetDots() << "[";
                for (const auto& head : stem->GetHeads())
                    out << head->GetMidiPitch(true) << (head->GetTiedToNote() ? "~" : "") << ",";
                out << "]";
            } else {
                out << "R" << item->GetDurationCode() << "." << item->GetDots();
            }
        }
        // Only the first lyric line is shown. The separator prints as its character code: 45 is a
        // hyphen, 95 an underscore and 32 a blank.
        if (column->GetLyricCount() > 0 && !column->GetLyric(0).empty)
            out << "'" << column->GetLyric(0).text << int(column->GetLyric(0).separator) << "'";
        out << " ";
    }
    return out.str();
}

// One track of notes after an empty base track, 480 ticks a quarter, 4/4.
Bytes OneTrack(std::vector<Ev> notes, std::vector<Ev> base = {})
{
    // The first track of a format-1 file serves as the base track, which gets no staff here, so
    // the notes go into the second and end up on staff 0.
    return File(1, 480, {Track(std::move(base)), Track(std::move(notes))});
}

} // namespace

TEST(ConverterTest, TheBaseTrackGetsNoStaffAndItsTemposBecomeMarks)
{
    std::vector<Ev> notes, second;
    Note(notes, 0, 1920, 72);
    Note(second, 0, 1920, 48, 1);
    // Microseconds a quarter become beats a minute as 60000000 / value: 500000 gives 120, 1000000
    // gives 60 and 400000 gives 150.
    Converted c(File(1, 480, {Track({Tempo(0, 500000), Tempo(960, 1000000), Tempo(1920, 400000)}), Track(notes),
                              Track(second)}));
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.document.GetScore()->GetPartCount(), 1);
    EXPECT_EQ(c.Part()->GetSystemManager().GetStaffCount(), 2);
    std::vector<std::pair<int32_t, int>> marks;
    for (int bar = 0; bar < c.Part()->GetSystemManager().GetSystemCount(); ++bar)
        for (int staff = 0; staff < 2; ++staff)
            for (const CMeasureChunk* chunk : c.Measure(staff, bar)->GetChunks())
                if (const auto* mark = dynamic_cast<const CTempoMarkChunk*>(chunk)) {
                    EXPECT_EQ(staff, 0);
                    // Bar and position share one number. Tick 960 is half of the first bar and
                    // lands at 16384; tick 1920 opens bar 1 and gives 100000.
                    marks.emplace_back(bar * 100000 + chunk->GetXPosition(), mark->GetBeatsPerMinute());
                }
    EXPECT_EQ(marks, (std::vector<std::pair<int32_t, int>>{{0, 120}, {16384, 60}, {100000, 150}}));
}

// Each track chunk of a format-2 file is a part of its own with only a base
// track: that track is the part's staff.
TEST(ConverterTest, AFormatTwoFileGivesOnePartPerTrackWithItsNotes)
{
    std::vector<Ev> upper, lower;
    Note(upper, 0, 1920, 72);
    Note(lower, 0, 1920, 48, 1);
    Converted c(File(2, 480, {Track(upper), Track(lower)}));
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.document.GetScore()->GetPartCount(), 2);
    for (int part = 0; part < 2; ++part)
        EXPECT_EQ(c.Part(part)->GetSystemManager().GetStaffCount(), 1) << part;
    EXPECT_EQ(Columns(c.Staff(0, 0)->GetMeasure(0)), "1:v0N2.0[72,] ");
    EXPECT_EQ(Columns(c.Staff(0, 1)->GetMeasure(0)), "1:v0N2.0[48,] ");
}

TEST(ConverterTest, ClefsFollowTheAverageKeyWithHysteresis)
{
    // Bars averaging 55, 65, 70, nothing, 55, 49.
    const int keys[] = {55, 65, 70, 0, 55, 49};
    std::vector<Ev> notes;
    for (int bar = 0; bar < 6; ++bar)
        if (keys[bar])
            Note(notes, bar * 1920, 1920, keys[bar]);
    Converted c(OneTrack(notes));
    ASSERT_TRUE(c.ok);
    // An average near the middle changes nothing: 65 stays in bass and 70 goes to treble, then 55
    // stays in treble and 49 goes back to bass. The bar without notes keeps the clef before it.
    const int expected[] = {kClefBass, kClefBass, kClefTreble, kClefTreble, kClefTreble, kClefBass};
    for (int bar = 0; bar < 6; ++bar)
        EXPECT_EQ(ClefAtEnd(c.Measure(0, bar)), expected[bar]) << bar;
}

TEST(ConverterTest, ADrumTrackGetsThePercussionClefAndNoChanges)
{
    std::vector<Ev> notes;
    // The last argument is the channel, counted from zero: 9 is the tenth, General MIDI's
    // percussion channel. On a pitched track the keys 36, 81 and 35 would change the clef.
    Note(notes, 0, 480, 36, 9);
    Note(notes, 1920, 480, 81, 9);
    Note(notes, 3840, 480, 35, 9);
    Converted c(OneTrack(notes));
    ASSERT_TRUE(c.ok);
    for (int bar = 0; bar < 3; ++bar)
        EXPECT_EQ(ClefAtEnd(c.Measure(0, bar)), kClefPercussion) << bar;
}

TEST(ConverterTest, AnEmptyBarGetsAWholeMeasureRest)
{
    std::vector<Ev> notes;
    Note(notes, 3840, 1920, 72);
    Converted c(OneTrack(notes));
    ASSERT_TRUE(c.ok);
    // The whole-measure rest sits in the middle of the bar, at half of 32768, and not at 1 where a
    // whole note stands.
    EXPECT_EQ(Columns(c.Measure(0, 1)), "16384:v0R2.0 ");
    EXPECT_EQ(Columns(c.Measure(0, 2)), "1:v0N2.0[72,] ");
}

TEST(ConverterTest, NotesRestsAndDottedValues)
{
    std::vector<Ev> notes;
    Note(notes, 480, 720, 72);   // a dotted quarter after a quarter rest
    Note(notes, 1200, 240, 74);  // an eighth
    Converted c(OneTrack(notes));
    ASSERT_TRUE(c.ok);
    // Tick 1200 is two and a half quarters: 2.5 * 8192 + 1 = 20481. The gaps before 480 and after
    // 1440 are filled with quarter rests.
    EXPECT_EQ(Columns(c.Measure(0, 0)), "1:v0R4.0 8193:v0N4.1[72,] 20481:v0N5.0[74,] 24577:v0R4.0 ");
}

TEST(ConverterTest, ATripletEighthIsTiedPlainValues)
{
    std::vector<Ev> notes;
    Note(notes, 0, 160, 72);
    Converted c(OneTrack(notes));
    ASSERT_TRUE(c.ok);
    // 42 units: a sixteenth tied on to shorter values, no tuplet.
    const std::string columns = Columns(c.Measure(0, 0));
    // 160 ticks is a third of a quarter. The sixteenth takes 120 of them and ties on to cover the
    // rest; only this first column is compared, cut after its closing blank.
    EXPECT_EQ(columns.substr(0, columns.find(" ") + 1), "1:v0N6.0[72~,] ");
    for (const CMeasureChunk* chunk : c.Measure(0, 0)->GetChunks())
        EXPECT_EQ(dynamic_cast<const CTupletChunk*>(chunk), nullptr);
}

TEST(ConverterTest, TieChainsAcrossBarLinesStayTied)
{
    std::vector<Ev> notes;
    Note(notes, 1440, 960, 72); // over the bar line
    Note(notes, 2400, 480, 72); // meets the next note only
    Converted c(OneTrack(notes));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(Columns(c.Measure(0, 0)), "1:v0R3.1 24577:v0N4.0[72~,] ");
    // The first note runs from tick 1440 to 2400 and is split at 1920 into two tied quarters. Its
    // second piece has no tie mark, although a note of the same key starts where it ends: touching
    // notes are not joined.
    EXPECT_EQ(Columns(c.Measure(0, 1)), "1:v0N4.0[72,] 8193:v0N4.0[72,] 16385:v0R3.0 ");
}

TEST(ConverterTest, ChordsAndVoices)
{
    {
        // One chord group in one voice.
        std::vector<Ev> notes;
        for (int key : {60, 64, 67})
            Note(notes, 0, 1920, key);
        Converted c(OneTrack(notes));
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(Columns(c.Measure(0, 0)), "1:v0N2.0[60,64,67,] ");
    }
    {
        // Two voices of one, three groups overlapping: the third is left out and counted.
        std::vector<Ev> notes;
        Note(notes, 0, 1920, 60);
        Note(notes, 0, 960, 64);
        Note(notes, 0, 480, 67);
        CMidi2ScoreOptions options = Converted::NoQuantising();
        // A value of 1 leaves two voices. The three notes start together but differ in length, so
        // each needs a voice of its own, and the shortest, key 67, finds none.
        options.maximumVoices = 1;
        Converted c(OneTrack(notes), options);
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.leftOut, 1);
        const std::string columns = Columns(c.Measure(0, 0));
        EXPECT_EQ(columns.find("67"), std::string::npos) << columns;
        EXPECT_NE(columns.find("60"), std::string::npos) << columns;
        EXPECT_NE(columns.find("64"), std::string::npos) << columns;
    }
}

TEST(ConverterTest, LyricSyllablesHyphensAndExtenders)
{
    std::vector<Ev> notes;
    Note(notes, 0, 480, 72);
    Note(notes, 480, 480, 74);
    Note(notes, 960, 960, 76);
    // Type 5 is the lyric event. "Hel" has no closing blank, so a hyphen follows it. "lo " ends
    // its word, but the empty syllable after it turns the separator into an underscore, and that
    // syllable itself shows as "_".
    notes.push_back(Text(0, 5, "Hel"));
    notes.push_back(Text(480, 5, "lo "));
    notes.push_back(Text(960, 5, ""));
    Converted c(OneTrack(notes));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(Columns(c.Measure(0, 0)), "1:v0N4.0[72,]'Hel45' 8193:v0N4.0[74,]'lo95' 16385:v0N3.0[76,]'_32' ");
}

TEST(ConverterTest, KeyAndTimeSignatures)
{
    std::vector<Ev> notes;
    Note(notes, 0, 1440, 70);
    // The metre's last number is a power of two, as in the file: 2 stands for 4, so this is 3/4.
    // The bar has 1440 ticks, and the note fills it as a dotted half with no rest behind it.
    Converted c(OneTrack(notes, {Metre(0, 3, 2), Key(0, -2)}));
    ASSERT_TRUE(c.ok);
    const CKeySignatureChunk* key = c.Measure(0, 0)->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetClampedCount(), 2);
    EXPECT_EQ(key->GetKind(), 32);
    EXPECT_EQ(Columns(c.Measure(0, 0)), "1:v0N3.1[70,] ");
    EXPECT_EQ(ReduceMidiKeySignature(-9), -1);
    EXPECT_EQ(ReduceMidiKeySignature(9), 1);
    EXPECT_EQ(ReduceMidiKeySignature(-7), -7);
}

TEST(ConverterTest, MeasuresPerSystem)
{
    std::vector<Ev> notes;
    for (int bar = 0; bar < 8; ++bar)
        Note(notes, bar * 1920, 1920, 72);
    std::vector<int32_t> widths[2];
    for (int choice : {0, 4}) {
        CMidi2ScoreOptions options = Converted::NoQuantising();
        options.measuresPerSystem = choice;
        Converted c(OneTrack(notes), options);
        ASSERT_TRUE(c.ok);
        const CSystemManager& manager = c.Part()->GetSystemManager();
        // Each bar has a system of its own here, so eight bars need eight. The manager may hold
        // more, and only the first eight are compared.
        ASSERT_GE(manager.GetSystemCount(), 8);
        for (int s = 0; s < 8; ++s)
            widths[choice / 4].push_back(manager.GetSystem(s)->GetWidth());
    }
    // Four to a line share its width.
    EXPECT_EQ(widths[1][0], widths[1][1]);
    EXPECT_EQ(widths[1][0], widths[1][3]);
    EXPECT_EQ(widths[1][4], widths[1][7]);
    EXPECT_NE(widths[0], widths[1]);
}

TEST(ConverterTest, ASmallDivisionQuantisesOnOneTickGrids)
{
    std::vector<Ev> notes;
    Note(notes, 1, 3, 72);
    Note(notes, 5, 2, 74);
    CMidi2ScoreOptions options;
    // At two ticks a quarter an eighth is one tick, and a finer grid would be less than a tick.
    // The test asks only that the conversion gets through with the default options.
    Converted c(File(1, 2, {Track({}), Track(notes)}), options);
    EXPECT_TRUE(c.ok);
}

// A piano piece written with csvmidi: two hand staves, their clefs, key, metre and notes.
TEST(ConverterTest, APieceWrittenWithCsvmidi)
{
    if (std::system("command -v csvmidi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "csvmidi is not installed";
    const std::filesystem::path mid = std::filesystem::temp_directory_path() / "melvora-m2s-piano.mid";
    const std::string run = "csvmidi '" + TestSourceDir() + "/tests/fixtures/midi/piano.csv' '" + mid.string() + "'";
    ASSERT_EQ(std::system(run.c_str()), 0);
    std::ifstream in(mid, std::ios::binary);
    // The extra parentheses round the first argument keep the line from being read as a function
    // declaration.
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes are in memory by now, so the file can go before the checks, and a failed one below
    // leaves nothing behind.
    std::filesystem::remove(mid);
    CMidi2ScoreOptions options; // the dialog's defaults
    Converted c(file, options);
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.Part()->GetSystemManager().GetStaffCount(), 2);
    EXPECT_EQ(c.Staff(0)->GetName(), "Right hand");
    EXPECT_EQ(c.Staff(1)->GetName(), "Left hand");
    EXPECT_EQ(ClefAtEnd(c.Measure(0, 0)), kClefTreble);
    EXPECT_EQ(ClefAtEnd(c.Measure(1, 0)), kClefBass);
    const CKeySignatureChunk* key = c.Measure(0, 0)->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetClampedCount(), 1);
    EXPECT_EQ(key->GetKind(), 128);
    EXPECT_EQ(Columns(c.Measure(0, 0)),
              "1:v0N4.0[67,]'Hel45' 8193:v0N4.0[69,]'lo32' 16385:v0N4.0[71,]'my32' 24577:v0N4.0[72,]'friend32' ");
    EXPECT_EQ(Columns(c.Measure(0, 2)), "1:v0N3.1[69,] 24577:v0N4.0[66,] ");
    EXPECT_EQ(Columns(c.Measure(1, 0)), "1:v0N2.0[43,50,] ");
    EXPECT_EQ(Columns(c.Measure(1, 1)), "1:v0N3.0[43,] 16385:v0N3.0[47,] ");
    int unit = 0, dots = 0, tempo = 0;
    // The tempo is read back from the score's default, not from a mark in the bars.
    c.document.GetScore()->GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ(tempo, 100);
}

TEST(ConverterTest, StemsOfTheSecondAndFourthVoicesTurnDown)
{
    // Four voices at once: a whole, a half, a quarter and an eighth, each in its own voice.
    std::vector<Ev> notes;
    // The four lengths differ, so no two notes share a stem, and the limit of 3 in NoQuantising
    // leaves just enough voices.
    Note(notes, 0, 1920, 72);
    Note(notes, 0, 960, 67);
    Note(notes, 0, 480, 64);
    Note(notes, 0, 240, 60);
    Converted c(OneTrack(notes));
    ASSERT_TRUE(c.ok);
    const std::vector<CVerticalEventChunk*> columns = c.Measure(0, 0)->GetVerticalEvents();
    ASSERT_FALSE(columns.empty());
    int seen = 0;
    for (int slot = 0; slot < 4; ++slot) {
        const auto* stem = dynamic_cast<const CStemChunk*>(columns.front()->GetVoiceChunk(slot));
        ASSERT_NE(stem, nullptr) << "slot " << slot;
        // A negative height means the stem points down, which is wanted for slots 1 and 3 only.
        EXPECT_EQ(stem->GetHeight() < 0, slot % 2 == 1) << "slot " << slot << " height " << stem->GetHeight();
        ++seen;
    }
    EXPECT_EQ(seen, 4);
}

namespace {

// Cancels once the conversion has taken `steps` steps.
class CCancellingJob final : public IProgressJob {
public:
    explicit CCancellingJob(int steps) : m_left(steps) {}
    void SetText(const std::string&) override {}
    void BeginSubRange(int) override {}
    // One call can report several steps, so the count may pass below zero; IsCancelled therefore
    // tests for zero or less.
    void Step(int steps) override { m_left -= steps; }
    void EndSubRange() override {}
    bool IsCancelled() const override { return m_left <= 0; }

private:
    int m_left;
};

} // namespace

TEST(ConverterTest, ACancelledConversionFails)
{
    std::vector<Ev> notes;
    for (int bar = 0; bar < 8; ++bar)
        Note(notes, bar * 1920, 1920, 60 + bar);
    const Bytes file = OneTrack(notes);
    // With 3 steps the job cancels part-way and the conversion must fail. With 1000 the same file
    // must succeed, which shows that the cancelling made the difference.
    for (const auto& [steps, converted] : std::vector<std::pair<int, int>>{{3, 0}, {1000, 1}}) {
        // Both documents are new in each round, so nothing a cancelled conversion left behind can
        // reach the next one.
        CScoreDocModel source;
        CScoreDocModel document;
        document.SetScore(std::make_unique<CScore>(0, &document));
        ASSERT_TRUE(Read(*source.GetMidi(), file));
        CCancellingJob job(steps);
        EXPECT_EQ(ConvertMidiDocument(*source.GetMidi(), Converted::NoQuantising(), document, &job) != 0, converted != 0)
            << steps;
    }
}
