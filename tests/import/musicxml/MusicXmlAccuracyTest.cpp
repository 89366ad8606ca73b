// Round trip of generated scores through a small MusicXML writer of the
// test's own: two staves with two voices each, triplets in one voice,
// altered notes tied over barlines, accidentals printed only where a writer
// prints them, mid-bar clef changes. Every note's pitch, onset and length
// must come back.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Generates random two-staff scores as MusicXML text and keeps, beside the text, one key for every
// note written. The imported score is reduced to keys of the same form, and each written note is
// looked up among them. Both sides count time in the divisions defined here, so the importer's own
// time unit does not enter the comparison. The generator carries two kinds of state, the
// alterations in force within a bar and a tie waiting at a barline, so bars and voices have to be
// written in order.
constexpr int kDivisions = 6;
// Six divisions to a quarter keep all lengths whole: a triplet eighth is 2, an eighth 3, a dotted
// quarter 9, a half 12, and the 4/4 bar 24.
constexpr int kBar = 4 * kDivisions;

// staff (0, 1), bar, onset in divisions, MIDI pitch, length in divisions.
using Key = std::tuple<int, int, int, int, int>;

// The text and its expected notes are filled together by WriteNote. A multiset is needed because
// two voices of one staff overlap by an octave and can strike the same pitch at the same time for
// the same length.
struct Written {
    std::string xml;
    std::multiset<Key> notes;
};

// Semitones above C, indexed by step with C as 0; kSteps uses the same index.
const int kScale[] = {0, 2, 4, 5, 7, 9, 11};
const char* const kSteps[] = {"C", "D", "E", "F", "G", "A", "B"};

// The alteration a key of `fifths` gives a step.
int KeyAlteration(int fifths, int step)
{
    // Steps in the order in which sharps are added, F C G D A E B. Flats take the list from its
    // end: for fifths -2 the loop reads entries 6 and 5, which are B and E, and gives those two
    // steps -1. The value of fifths must stay within -7 to 7.
    static const int sharps[] = {3, 0, 4, 1, 5, 2, 6};
    for (int i = 0; i < std::abs(fifths); ++i)
        if (sharps[fifths > 0 ? i : 6 - i] == step)
            return fifths > 0 ? 1 : -1;
    return 0;
}

// Write calls Voice four times a bar, and Voice passes each note to WriteNote, which writes the
// element and records the key in one go.
class Writer {
public:
    Writer(unsigned seed, int fifths) : m_random(seed), m_fifths(fifths) {}

    Written Write(int bars)
    {
        Written out;
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>Piano</part-name>"
               "</score-part></part-list><part id=\"P1\">";
        for (int bar = 0; bar < bars; ++bar) {
            // An accidental holds only to the barline, so each bar starts again from the key
            // signature.
            m_state.clear();
            xml << "<measure number=\"" << bar + 1 << "\">";
            if (bar == 0)
                xml << "<attributes><divisions>" << kDivisions << "</divisions><key><fifths>" << m_fifths
                    << "</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time><staves>2</staves>"
                       "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign>"
                       "<line>4</line></clef></attributes>";
            Voice(xml, out, bar, 0, 1, true, false);
            // Each voice fills exactly one bar, so going back by a whole bar puts the next voice
            // at the bar's start.
            xml << "<backup><duration>" << kBar << "</duration></backup>";
            Voice(xml, out, bar, 0, 2, false, false);
            xml << "<backup><duration>" << kBar << "</duration></backup>";
            Voice(xml, out, bar, 1, 5, false, true);
            xml << "<backup><duration>" << kBar << "</duration></backup>";
            Voice(xml, out, bar, 1, 6, false, false);
            xml << "</measure>";
        }
        xml << "</part></score-partwise>";
        out.xml = xml.str();
        return out;
    }

private:
    // Gives 0 to n - 1. Each call advances the shared generator, so an added or removed draw
    // changes all that follows for that seed.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    void WriteNote(std::ostringstream& xml, Written& out, int bar, int staff, int voice, int p, int length,
                   const char* type, int dots, int step, int octave, int alter, bool tieStop, bool tieStart,
                   const std::string& timeModification)
    {
        // The alteration a reader would assume here is the last one written on this staff, step
        // and octave in the bar, or else the key's. An accidental is printed only when the note
        // differs from it.
        const int key = KeyAlteration(m_fifths, step);
        const auto state = m_state.find({staff, step, octave});
        const int current = state == m_state.end() ? key : state->second;
        const bool printed = alter != current && !tieStop;
        // A note that ends a tie takes its alteration from the bar before. It prints no accidental
        // and leaves the state alone, so a later note of that pitch in the bar prints its own.
        if (!tieStop)
            m_state[{staff, step, octave}] = alter;
        // Indexed by alter + 2, so alter must lie within -2 to 2; Voice passes only -1, 0 and 1.
        static const char* const names[] = {"flat-flat", "flat", "natural", "sharp", "double-sharp"};
        xml << "<note><pitch><step>" << kSteps[step] << "</step>";
        if (alter)
            xml << "<alter>" << alter << "</alter>";
        xml << "<octave>" << octave << "</octave></pitch><duration>" << length << "</duration>";
        if (tieStop)
            xml << "<tie type=\"stop\"/>";
        if (tieStart)
            xml << "<tie type=\"start\"/>";
        xml << "<voice>" << voice << "</voice><type>" << type << "</type>";
        for (int d = 0; d < dots; ++d)
            xml << "<dot/>";
        if (printed)
            xml << "<accidental>" << names[alter + 2] << "</accidental>";
        xml << timeModification << "<staff>" << staff + 1 << "</staff></note>";
        // C in octave 4 gives 12 * 5 + 0 = 60, and E flat in the same octave 60 + 4 - 1 = 63.
        out.notes.insert({staff, bar, p, 12 * (octave + 1) + kScale[step] + alter, length});
    }

    // Fills one bar of one voice from left to right. Between rounds p is a multiple of 3, since
    // single notes and whole triplet groups have lengths of 3, 6, 9 or 12, and this lets the loop
    // end exactly on the barline.
    void Voice(std::ostringstream& xml, Written& out, int bar, int staff, int voice, bool tuplets, bool clefs)
    {
        int p = 0;
        const int low = staff == 0 ? (voice == 1 ? 4 : 3) : (voice == 5 ? 2 : 1);
        bool clefChanged = false;
        while (p < kBar) {
            // The clef can change only if a note begins at division 12; when a longer note runs
            // across the middle, this bar keeps its clef.
            if (clefs && !clefChanged && p == kBar / 2 && Pick(2)) {
                // A mid-bar change to treble and back at the next bar's start.
                xml << "<attributes><clef number=\"2\"><sign>G</sign><line>2</line></clef></attributes>";
                clefChanged = true;
            }
            const int step = Pick(7);
            const int octave = low + Pick(2);
            const int alter = Pick(4) == 0 ? (Pick(2) ? 1 : -1) : KeyAlteration(m_fifths, step);
            // Only Pick(5) can give 4, so a voice without tuplets never enters the triplet branch.
            const int choice = Pick(tuplets ? 5 : 3);
            // Three notes of 2 divisions take the room of one quarter, so at least 6 divisions
            // must be left.
            if (choice == 4 && kBar - p >= kDivisions) {
                const std::string tm = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                                       "</time-modification>";
                for (int i = 0; i < 3; ++i) {
                    // The step wraps from B to C while the octave stays, so a group starting on B
                    // drops to the C below it.
                    const int s = (step + i) % 7;
                    const std::string notation = i == 0   ? "<notations><tuplet type=\"start\"/></notations>"
                                                 : i == 2 ? "<notations><tuplet type=\"stop\"/></notations>"
                                                          : "";
                    WriteNote(xml, out, bar, staff, voice, p, 2, "eighth", 0, s, octave, KeyAlteration(m_fifths, s),
                              false, false, tm + notation);
                    p += 2;
                }
                continue;
            }
            // A tie over the barline: a quarter at the bar's end, tied to a quarter that opens the next bar.
            if (kBar - p == kDivisions && voice == 2 && Pick(2)) {
                WriteNote(xml, out, bar, staff, voice, p, kDivisions, "quarter", 0, step, octave, alter, false, true, "");
                // Kept in the writer, not in this call, because the note that ends the tie belongs
                // to the next bar's call for voice 2.
                m_pendingTie = {step, octave, alter};
                p += kDivisions;
                continue;
            }
            // The tied note replaces whatever was drawn for the bar's first position, since it
            // must repeat the step, octave and alteration of the note before the barline.
            if (p == 0 && voice == 2 && m_pendingTie) {
                const auto [s, o, a] = *m_pendingTie;
                m_pendingTie.reset();
                WriteNote(xml, out, bar, staff, voice, p, kDivisions, "quarter", 0, s, o, a, true, false, "");
                p += kDivisions;
                continue;
            }
            struct Value {
                int length;
                const char* type;
                int dots;
            } values[] = {{kDivisions, "quarter", 0}, {kDivisions / 2, "eighth", 0}, {2 * kDivisions, "half", 0},
                          {3 * kDivisions / 2, "quarter", 1}};
            Value value = values[Pick(4)];
            // A dotted quarter may start only on a beat, and a value too long for the bar gives
            // way to a quarter or an eighth. At division 15, 9 are left: a half does not fit, 9 %
            // 6 is 3, and an eighth is written.
            if (value.length > kBar - p || (value.length == 3 * kDivisions / 2 && (kBar - p) % kDivisions != 0))
                value = values[(kBar - p) % kDivisions == 0 ? 0 : 1];
            if (value.length > kBar - p)
                value = values[1];
            WriteNote(xml, out, bar, staff, voice, p, value.length, value.type, value.dots, step, octave, alter, false,
                      false, "");
            p += value.length;
        }
        // Without this the treble clef would stay in force in the bars that follow.
        if (clefChanged)
            xml << "<attributes><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
    }

    std::mt19937 m_random;
    int m_fifths;
    // Staff, step and octave to the alteration last written in this bar, shared by both voices of
    // the staff.
    std::map<std::tuple<int, int, int>, int> m_state;
    std::optional<std::tuple<int, int, int>> m_pendingTie;
};

// Builds keys from the staves' stems, one for each note head, so a chord would give several.
std::multiset<Key> ImportedNotes(ImportedScore& imported, int bars)
{
    imported.Score().RecomputeAllMeasures();
    std::multiset<Key> notes;
    for (int staff = 0; staff < 2; ++staff)
        for (int bar = 0; bar < bars; ++bar) {
            CMeasure* measure = imported.Measure(staff, bar);
            measure->UpdateClefAndKeyContext();
            // Times are scaled by the measure's own quarter. If a quarter were 960 units, a
            // triplet eighth of 320 would give 320 * 6 / 960 = 2. The product is taken in 64 bits,
            // and the division drops any remainder.
            const int32_t quarter = measure->GetBarLength() / 4;
            for (CVerticalEventChunk* event : measure->GetVerticalEvents())
                for (int slot = 0; slot < 4; ++slot)
                    if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                        for (const auto& head : stem->GetHeads())
                            notes.insert({staff, bar, static_cast<int>(int64_t{stem->GetTime()} * kDivisions / quarter),
                                          head->GetMidiPitch(false),
                                          static_cast<int>(int64_t{stem->GetSoundingLength(true)} * kDivisions / quarter)});
        }
    return notes;
}

} // namespace

TEST(MusicXmlAccuracyTest, GeneratedScoresComeBackNoteForNote)
{
    int total = 0, right = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // Seeds 1 to 6 give -2 to 3 fifths, from two flats to three sharps.
        const int fifths = static_cast<int>(seed % 7) - 3;
        constexpr int kBars = 16;
        Writer writer(seed, fifths);
        const Written written = writer.Write(kBars);
        auto imported = ImportText(written.xml, true);
        ASSERT_TRUE(imported->ok) << imported->error;
        std::multiset<Key> found = ImportedNotes(*imported, kBars);
        for (const Key& note : written.notes) {
            ++total;
            auto it = found.find(note);
            if (it != found.end()) {
                ++right;
                // Removes this one match only, so two equal written notes need two equal imported
                // ones.
                found.erase(it);
            } else {
                const auto [staff, bar, onset, pitch, length] = note;
                ADD_FAILURE() << "seed " << seed << ": staff " << staff << " bar " << bar << " onset " << onset
                              << " pitch " << pitch << " length " << length << " not found";
            }
        }
    }
    // The maximum with 1 avoids a division by zero when no note was counted.
    std::printf("notes right: %d of %d (%.2f %%)\n", right, total, 100.0 * right / std::max(total, 1));
    EXPECT_EQ(right, total);
}
