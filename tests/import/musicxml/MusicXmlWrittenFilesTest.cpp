// MusicXML files written by another notation program (made from MIDI files
// and one file of our own by tests/fixtures/musicxml/written/remake.py):
// every note of the file comes back once, on its staff and bar, with its
// pitch, onset and length, read from the file by a small reader of the
// test's own; clef changes inside a bar and slurs as the file gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "import/musicxml/MusicXmlTestSupport.h"
#include "import/musicxml/XmlTree.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "support/TestPaths.h"

namespace music_xml_written_files_test {

namespace {

namespace fs = std::filesystem;

// Onsets and lengths in quarter notes.
struct WrittenNote {
    // Staff and bar count from 0 here, and Compare adds 1 to both when it prints them.
    int staff;
    int bar;
    // Measured from the start of the bar, not of the piece.
    double onset;
    // A MIDI note number, with C4 as 60.
    int pitch;
    double length;
};

// Two hundredths of a quarter would already be too coarse for comfort beside a 64th at 0.0625;
// 0.005 absorbs rounding and still keeps neighbouring notes apart.
constexpr double kTolerance = 1.0 / 200;

// Looks at direct children only and returns the first match, or null when there is none. The
// element passed in must not be null, so optional parents are checked before their children are
// asked for.
const CMVXmlElement* Child(const CMVXmlElement* element, const char* name)
{
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling)
        if (child->name == name)
            return child;
    return nullptr;
}

// The fallback stands in for a missing element only; an element whose text is not a number gives 0
// through atoi. The string copy supplies the terminating null atoi needs.
int IntOf(const CMVXmlElement* element, int fallback)
{
    return element ? std::atoi(std::string(element->text).c_str()) : fallback;
}

// The length in quarters a note's type, dots and time modification give:
// writers round the durations of odd tuplets to whole divisions.
double NotatedLength(const CMVXmlElement* note, double duration)
{
    static const std::map<std::string, double> kTypes = {
        {"whole", 4}, {"half", 2}, {"quarter", 1}, {"eighth", 0.5}, {"16th", 0.25}, {"32nd", 0.125}, {"64th", 0.0625}};
    const CMVXmlElement* type = Child(note, "type");
    const CMVXmlElement* modification = Child(note, "time-modification");
    const auto found = type ? kTypes.find(std::string(type->text)) : kTypes.end();
    // Without a time modification the written duration is exact enough and is used as it is. The
    // same holds for a type outside the table, which has no length to start from.
    if (!modification || found == kTypes.end())
        return duration;
    // Each dot adds half of what the one before added: a quarter with two dots is 1 + 0.5 + 0.25 =
    // 1.75.
    double length = found->second, dot = found->second;
    for (const CMVXmlElement* child = note->firstChild; child; child = child->nextSibling)
        if (child->name == "dot")
            length += dot /= 2;
    // An eighth in a 3:2 triplet gives 0.5 * 2 / 3 = 0.3333, whatever whole number of divisions
    // the file rounds it to. A missing count is taken as 1 and leaves the length unchanged.
    return length * IntOf(Child(modification, "normal-notes"), 1) / IntOf(Child(modification, "actual-notes"), 1);
}

// The notes of a one-part file, as the file means them.
std::vector<WrittenNote> ReadWritten(const CMVXmlElement* root)
{
    static const int kScale[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    std::vector<WrittenNote> notes;
    const CMVXmlElement* part = Child(root, "part");
    // Divisions live outside the bar loop because a file states them once and later bars rely on
    // them.
    int divisions = 1, bar = 0;
    // The bar number is the element's place within the part, not its number attribute, so it lines
    // up with the importer's system index.
    for (const CMVXmlElement* measure = part->firstChild; measure; measure = measure->nextSibling, ++bar) {
        // p is the running time inside the bar and starts again at 0; last remembers where the
        // latest note outside a chord began.
        double p = 0, last = 0;
        for (const CMVXmlElement* child = measure->firstChild; child; child = child->nextSibling) {
            if (child->name == "attributes") {
                // Attributes that change only a clef or key have no divisions, and the value in
                // force then stays.
                divisions = IntOf(Child(child, "divisions"), divisions);
            } else if (child->name == "backup") {
                // Back to the nearest onset the writer could have meant.
                p = std::round((p - double(IntOf(Child(child, "duration"), 0)) / divisions) * 960) / 960;
            } else if (child->name == "forward") {
                p += double(IntOf(Child(child, "duration"), 0)) / divisions;
            } else if (child->name == "note") {
                // Grace notes take no time and are left out on both sides of the comparison;
                // ImportedNotes skips their columns too.
                if (Child(child, "grace"))
                    continue;
                const double length = NotatedLength(child, double(IntOf(Child(child, "duration"), 0)) / divisions);
                // A chord note follows its main note in the file, when p has already moved on.
                // With an eighth at 1, p is 1.5 but last is still 1, and the chord note must start
                // there.
                const double onset = Child(child, "chord") ? last : p;
                if (!Child(child, "chord")) {
                    last = p;
                    p += length;
                }
                const CMVXmlElement* pitch = Child(child, "pitch");
                // A rest has no pitch. It is dropped only here, after p has moved by its length,
                // or the notes behind it would come too early.
                if (!pitch)
                    continue;
                const int step = Child(pitch, "step")->text[0] - 'A';
                // C4 gives 12 * 5 + 0 = 60, and B flat 3 gives 12 * 4 + 11 - 1 = 58.
                const int midi = 12 * (IntOf(Child(pitch, "octave"), 4) + 1) + kScale[step] +
                                 IntOf(Child(pitch, "alter"), 0);
                // The file counts staves from 1 and leaves the element out on a single staff, so a
                // missing one means staff 0 here.
                notes.push_back({IntOf(Child(child, "staff"), 1) - 1, bar, onset, midi, length});
            }
        }
    }
    return notes;
}

// Turns the imported score into the same list form as ReadWritten, one entry per note head, so
// that chords match note by note. The measures are recomputed first, before times and lengths are
// read from the stems.
std::vector<WrittenNote> ImportedNotes(ImportedScore& imported)
{
    imported.Score().RecomputeAllMeasures();
    std::vector<WrittenNote> notes;
    CSystemManager& manager = imported.Manager();
    for (int staff = 0; staff < manager.GetStaffCount(); ++staff)
        for (int bar = 0; bar < manager.GetSystemCount(); ++bar) {
            CMeasure* measure = imported.Measure(staff, bar);
            // A quarter of the bar length serves as the unit, which agrees with the reader's
            // quarter notes where that length stands for four of them.
            const double quarter = measure->GetBarLength() / 4.0;
            for (CVerticalEventChunk* event : measure->GetVerticalEvents()) {
                if (event->IsGrace())
                    continue;
                for (int slot = 0; slot < 4; ++slot)
                    if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                        for (const auto& head : stem->GetHeads())
                            // The notated onset: grace notes played on the beat shift the main note's sound.
                            notes.push_back({staff, bar, (stem->GetTime() - event->GetGraceShift()) / quarter,
                                             head->GetMidiPitch(false),
                                             stem->GetSoundingLength(true) / quarter});
            }
        }
    return notes;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string rather than an error, so callers have to check the text or the import result.
std::string FixtureText(const std::string& name)
{
    std::ifstream in(fs::path(TestSourceDir()) / "tests/fixtures/musicxml/written" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The list of wrong lines holds both kinds of mismatch: written notes that were not found and
// imported notes left over.
struct Outcome {
    int written = 0;
    int right = 0;
    int extra = 0;
    std::vector<std::string> wrong;
};

// The found notes are taken by value because each match is erased from the copy. One imported note
// can therefore answer for one written note only: a unison written twice but imported once is
// reported as missing.
Outcome Compare(const std::vector<WrittenNote>& written, std::vector<WrittenNote> found)
{
    Outcome outcome;
    outcome.written = static_cast<int>(written.size());
    for (const WrittenNote& note : written) {
        auto match = std::find_if(found.begin(), found.end(), [&](const WrittenNote& f) {
            return f.staff == note.staff && f.bar == note.bar && f.pitch == note.pitch &&
                   std::abs(f.onset - note.onset) < kTolerance && std::abs(f.length - note.length) < kTolerance;
        });
        if (match != found.end()) {
            ++outcome.right;
            found.erase(match);
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, "not found: staff %d bar %d onset %.4f pitch %d length %.4f",
                      note.staff + 1, note.bar + 1, note.onset, note.pitch, note.length);
        outcome.wrong.emplace_back(line);
    }
    // Whatever no written note has claimed was imported too often or in the wrong place. A note
    // with a wrong pitch shows up twice, once as not found and once as extra.
    outcome.extra = static_cast<int>(found.size());
    for (const WrittenNote& note : found) {
        char line[160];
        std::snprintf(line, sizeof line, "extra: staff %d bar %d onset %.4f pitch %d length %.4f", note.staff + 1,
                      note.bar + 1, note.onset, note.pitch, note.length);
        outcome.wrong.emplace_back(line);
    }
    return outcome;
}

const char* const kFiles[] = {"clef-changes.musicxml", "tuplets.musicxml", "ties-chords-voices.musicxml",
                              "slurs-nested-tuplets.musicxml", "grace-chords-voices.musicxml"};

} // namespace

TEST(MusicXmlWrittenFilesTest, EveryNoteComesBackOnceWithPitchOnsetAndLength)
{
    int written = 0, right = 0;
    for (const char* name : kFiles) {
        const std::string text = FixtureText(name);
        ASSERT_FALSE(text.empty()) << name;
        CMVXmlTree tree;
        ASSERT_TRUE(tree.ParseBytes(text.data(), text.size())) << name;
        // The layout is switched on here, unlike in the position tests, so the notes are compared
        // after the whole import. Staff, bar, time and pitch must survive it.
        auto imported = ImportText(text, true);
        ASSERT_TRUE(imported->ok) << name << ": " << imported->error;
        const Outcome outcome = Compare(ReadWritten(tree.GetRoot()), ImportedNotes(*imported));
        // These failures do not stop the test, so one run lists the mismatches of all files.
        for (const std::string& line : outcome.wrong)
            ADD_FAILURE() << name << ": " << line;
        EXPECT_EQ(outcome.extra, 0) << name;
        // Guards against a reader that finds nothing, since two empty lists would compare as
        // equal.
        EXPECT_GT(outcome.written, 10) << name;
        std::printf("%s: %d of %d notes right, %d extra\n", name, outcome.right, outcome.written, outcome.extra);
        written += outcome.written;
        right += outcome.right;
    }
    std::printf("notes right: %d of %d\n", right, written);
}

TEST(MusicXmlWrittenFilesTest, ClefChangesInsideABarStandWhereTheFileHasThem)
{
    auto imported = ImportText(FixtureText("clef-changes.musicxml"), true);
    ASSERT_TRUE(imported->ok);
    // The left hand changes to the treble clef inside bar 2, keeps it through
    // bar 3 and changes back inside bar 4.
    const auto kinds = [&](int bar) {
        // Staff 1 is the left hand, and bar counts from 0, so kinds(1) below describes bar 2 of
        // the file.
        CMeasure* measure = imported->Measure(1, bar);
        // Four readings from left to right: the clef the bar starts with, the one in force at its
        // left edge, the one at its right edge, and the one it hands on. A change inside the bar
        // shows as a difference between the first two and the last two.
        return std::make_tuple(measure->GetStartClef()->GetKind(), measure->GetClefAt(0)->GetKind(),
                               measure->GetClefAt(kMeasureWidthUnits)->GetKind(), measure->GetEndClef()->GetKind());
    };
    EXPECT_EQ(kinds(1), std::make_tuple(kClefBass, kClefBass, kClefTreble, kClefTreble));
    EXPECT_EQ(kinds(2), std::make_tuple(kClefTreble, kClefTreble, kClefTreble, kClefTreble));
    EXPECT_EQ(kinds(3), std::make_tuple(kClefTreble, kClefTreble, kClefBass, kClefBass));
    EXPECT_EQ(kinds(4), std::make_tuple(kClefBass, kClefBass, kClefBass, kClefBass));
    // The right hand keeps its treble clef throughout.
    for (int bar = 0; bar < imported->Manager().GetSystemCount(); ++bar)
        EXPECT_EQ(imported->Measure(0, bar)->GetEndClef()->GetKind(), kClefTreble) << bar;
}

TEST(MusicXmlWrittenFilesTest, NestedAndChainedSlursAreAllKept)
{
    auto imported = ImportText(FixtureText("slurs-nested-tuplets.musicxml"), true);
    ASSERT_TRUE(imported->ok);
    // Per staff: (bar of the first note, pitch of the first note, pitch of the last note).
    std::multiset<std::tuple<int, int, int, int>> slurs;
    for (int staff = 0; staff < 2; ++staff)
        for (const auto& data : imported->Staff(staff)->GetLongChunkData())
            if (auto* slur = dynamic_cast<CSlurChunkData*>(data.get())) {
                const CStemChunk* first = slur->GetFirstCoveredEvent();
                const CStemChunk* last = slur->GetLastCoveredEvent();
                // Both ends are read below, so a slur that covers no stem must stop the test here.
                // The message gives its bar and columns instead of pitches.
                ASSERT_TRUE(first && last) << staff << " " << slur->GetBegin()->GetMeasure()->GetSystem()->GetIndex()
                                           << " " << slur->GetBegin()->GetXPosition() << " "
                                           << slur->GetEnd()->GetXPosition();
                // The front head stands for the whole chord at either end, and the bar is that of
                // the first note.
                slurs.insert({staff, first->GetMeasure()->GetSystem()->GetIndex(),
                              first->GetHeads().front()->GetMidiPitch(false),
                              last->GetHeads().front()->GetMidiPitch(false)});
            }
    const std::multiset<std::tuple<int, int, int, int>> expected = {
        {0, 0, 72, 77}, {0, 0, 74, 76},                  // nested: C5 to F5 around D5 to E5
        {1, 0, 48, 43},                                  // the left hand's
        {0, 1, 67, 71}, {0, 1, 72, 79}, {0, 1, 79, 81},  // G4 to B4, then a chain C5 to G5 to A5
    };
    EXPECT_EQ(slurs, expected);
}

}  // namespace music_xml_written_files_test
