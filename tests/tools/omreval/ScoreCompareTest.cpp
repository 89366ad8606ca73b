// The comparison of a recognised score with the score its pages came from (tools/omreval --scores).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScoreCompare.h"

namespace score_compare_test {

namespace {

using omreval::BarEvent;
using omreval::CompareScores;
using omreval::ScoreBar;
using omreval::ScoreTally;
using omreval::StaffBar;

constexpr int kQuarter = 240;  // ticks of a quarter in these bars

BarEvent Note(int onset, int pitch, int code = 4, int dots = 0) {
    BarEvent e;
    e.onset = onset;
    e.pitch = pitch;
    e.durationCode = code;
    e.dots = dots;
    return e;
}

BarEvent Rest(int onset, int code = 4) { return Note(onset, -1, code); }

// A bar of one staff in 4/4, treble clef, G major.
ScoreBar Bar(std::vector<BarEvent> events) {
    StaffBar staff;
    staff.events = std::move(events);
    staff.clef = 1;
    staff.key = 1;
    staff.numerator = staff.denominator = 4;
    return {staff};
}

// Four bars of four quarters (bar 1 ends in a rest), all pitches different.
std::vector<ScoreBar> Truth() {
    std::vector<ScoreBar> bars;
    bars.push_back(Bar({Note(0, 60), Note(kQuarter, 62), Note(2 * kQuarter, 64), Rest(3 * kQuarter)}));
    bars.push_back(Bar({Note(0, 65), Note(kQuarter, 67), Note(2 * kQuarter, 69, 3)}));
    bars.push_back(Bar({Note(0, 71), Note(kQuarter, 72), Note(2 * kQuarter, 74), Note(3 * kQuarter, 76)}));
    bars.push_back(Bar({Note(0, 77), Note(kQuarter, 79), Note(2 * kQuarter, 81, 3)}));
    return bars;
}

TEST(ScoreCompare, AMissedBarLineCostsOnlyTheBarsItJoins) {
    const std::vector<ScoreBar> truth = Truth();
    std::vector<ScoreBar> found;
    // Bar 1 with an extra note; bars 2 and 3 read as one bar (bar 3's notes
    // late by a bar); bar 4 with its half note read as a quarter, in C major.
    found.push_back(Bar({Note(0, 60), Note(kQuarter, 62), Note(kQuarter, 55), Note(2 * kQuarter, 64),
                         Rest(3 * kQuarter)}));
    ScoreBar joined = Bar(truth[1][0].events);
    for (BarEvent e : truth[2][0].events) {
        e.onset += 4 * kQuarter;
        joined[0].events.push_back(e);
    }
    found.push_back(joined);
    found.push_back(Bar({Note(0, 77), Note(kQuarter, 79), Note(2 * kQuarter, 81, 4)}));
    found.back()[0].key = 0;

    EXPECT_EQ(omreval::AlignBars(truth, found), (std::vector<int>{0, 1, 3}));
    const ScoreTally t = CompareScores(truth, found);
    EXPECT_EQ(t.notes.truth, 13);
    EXPECT_EQ(t.notes.right, 3 + 3 + 0 + 2);           // bar 3 lost, bar 4's half note wrong
    EXPECT_EQ(t.pitchAlone.right, 3 + 3 + 0 + 3);      // a late note is not in its bar
    EXPECT_EQ(t.rests.truth, 1);
    EXPECT_EQ(t.rests.right, 1);
    EXPECT_EQ(t.extraNotes, 1 + 4 + 1);                // the extra note, bar 3's late notes, the quarter
    EXPECT_EQ(t.barsPaired.right, 3);
    EXPECT_EQ(t.barCount.truth, 4);
    EXPECT_EQ(t.barCount.right, 3);
    EXPECT_EQ(t.scores.right, 0);
    // Signs are counted in the paired bars: bar 4's key is wrong.
    EXPECT_EQ(t.keys.truth, 3);
    EXPECT_EQ(t.keys.right, 2);
    EXPECT_EQ(t.clefs.right, 3);
    EXPECT_EQ(t.times.right, 3);
    EXPECT_EQ(t.byKind[omreval::kHalf].truth, 2);
    EXPECT_EQ(t.byKind[omreval::kHalf].right, 1);
}

TEST(ScoreCompare, AnExtraBarLineOrAnEmptyReadingKeepsTheRestInStep) {
    const std::vector<ScoreBar> truth = Truth();
    // Bar 2 split in two: the second half starts a bar of its own.
    std::vector<ScoreBar> found = {truth[0], Bar({Note(0, 65), Note(kQuarter, 67)}),
                                   Bar({Note(0, 69, 3)}), truth[2], truth[3]};
    const ScoreTally split = CompareScores(truth, found);
    EXPECT_EQ(split.notes.right, 3 + 2 + 4 + 3);
    EXPECT_EQ(split.extraNotes, 1);
    EXPECT_EQ(split.barCount.right, 3);

    const ScoreTally same = CompareScores(truth, truth);
    EXPECT_EQ(same.notes.right, same.notes.truth);
    EXPECT_EQ(same.scores.right, 1);

    // A staff found in excess above the true one: the true staff is still compared with its own.
    std::vector<ScoreBar> extraStaff = truth;
    for (ScoreBar& bar : extraStaff) bar.insert(bar.begin(), Bar({Note(0, 40)})[0]);
    EXPECT_EQ(omreval::MapStaves(truth, extraStaff), (std::vector<int>{1}));
    const ScoreTally above = CompareScores(truth, extraStaff);
    EXPECT_EQ(above.notes.right, 13);
    EXPECT_EQ(above.extraNotes, 4);

    const ScoreTally none = CompareScores(truth, {});
    EXPECT_EQ(none.notes.right, 0);
    EXPECT_EQ(none.notes.truth, 13);
    EXPECT_EQ(none.keys.truth, 0);
    EXPECT_EQ(none.barCount.right, 0);
}

// The error list names each true note or rest missed and each one read that the score does not hold,
// with its voice, and whether it stands in a tuplet and in a bar of two voices.
TEST(ScoreCompare, TheErrorListNamesWhatIsMissedAndWhatIsReadBesideIt) {
    const std::vector<ScoreBar> truth = {Bar({Note(0, 60), Note(kQuarter, 62), Rest(2 * kQuarter, 3)})};
    std::vector<ScoreBar> found = {Bar({Note(0, 60), Note(2 * kQuarter, 62), Rest(2 * kQuarter, 3)})};
    found[0][0].events[1].voice = 1;
    found[0][0].events[1].tuplet = true;
    found[0][0].events[1].twoVoices = true;
    std::vector<std::string> lines;
    CompareScores(truth, found, [](void* context, const std::string& line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
    }, &lines);
    const std::vector<std::string> want = {
        "bar 1 staff 1 voice 1 onset 240 pitch 62 value 4 dots 0: note missed or read wrong",
        "bar 1 staff 1 voice 2 onset 480 pitch 62 value 4 dots 0 tuplet two-voice bar: read, not in the score"};
    EXPECT_EQ(lines, want);
}

// Words are bags: lyrics and chord names by staff and paired bar, the score's other words over the
// whole score. A word split in two is one missed and two extra; a part name read is neither.
TEST(ScoreCompare, WordsAreCountedRightAndExtraByBarAndByScore) {
    std::vector<ScoreBar> truth = Truth();
    truth[0][0].lyrics = {"la", "la", "so"};
    truth[1][0].chords = {"Dm", "G7"};
    truth[2][0].lyrics = {"ven"};
    // Bar 3's syllable read in an extra bar before it, which no true bar takes.
    std::vector<ScoreBar> found = {truth[0], truth[1], Bar({Note(0, 30)}), truth[2], truth[3]};
    found[0][0].lyrics = {"la", "so", "1"};
    found[1][0].chords = {"G7", "Dm", "g"};
    found[2][0].lyrics = {"ven", "R"};
    found[3][0].lyrics.clear();
    std::vector<std::string> lines;
    ScoreTally t = CompareScores(truth, found, [](void* context, const std::string& line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
    }, &lines);
    const omreval::ScoreWords truthWords{{"Study", "700041", "Allegro"}, {"Melody", "112", "="}};
    const omreval::ScoreWords foundWords{{"Study", "70004", "1", "Melody", "(112", "Allegro"}, {}};
    omreval::CompareWords(truthWords, foundWords, t);
    struct Case {
        const char* what;
        omreval::Count count;
        int right, truth, extra;
    } cases[] = {{"lyrics", t.lyrics, 2, 4, t.extraLyrics},
                 {"chord names", t.chordNames, 2, 2, t.extraChords},
                 {"text", t.text, 2, 3, t.extraText}};
    const int extras[] = {1 + 2, 1, 2};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].count.right, cases[i].right);
        EXPECT_EQ(cases[i].count.truth, cases[i].truth);
        EXPECT_EQ(cases[i].extra, extras[i]);
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "bar 1 staff 1 lyric \"la\": missed"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "bar 2 staff 1 chord \"g\": read, not in the score"), lines.end());
    // The other figures are those of the bars alone.
    const ScoreTally bare = CompareScores(Truth(), found);
    EXPECT_EQ(t.notes.right, bare.notes.right);
    EXPECT_EQ(t.extraNotes, bare.extraNotes);
    const std::string line = omreval::DescribeScore(t);
    EXPECT_NE(line.find("; words 6/9 (66.7 %) (text 2/3"), std::string::npos) << line;
    EXPECT_NE(line.find("[extra words 6: text 2, lyrics 3, chord names 1]"), std::string::npos) << line;
}

}  // namespace

}  // namespace score_compare_test
