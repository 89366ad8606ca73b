// Notes read from rendered pages into the score with their pitches: beamed
// groups whose heads climb onto ledger lines above the stave, and staves
// whose beams and ledger lines crowd the space between two staves (a cut
// of an engraved piano page, beams-between-staves.tif).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "RunFixtures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace note_pitches_page_test {

namespace {

// Per bar and staff a text: per stem "<code>:<steps>" with the steps of its
// heads from the stave's middle line, rising, joined by ","; "r<code>" per rest.
std::vector<std::vector<std::string>> ReadBars(const char* name) {
    RunDocument document;
    RecognisePageFixture(document, "notes", name, WithoutText());
    std::vector<std::vector<std::string>> bars;
    if (document.score->GetPartCount() < 1) return bars;
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    for (int s = 0; s < grid.GetSystemCount(); ++s) {
        const CSystem* system = grid.GetSystem(s);
        std::vector<std::string> staves;
        for (int m = 0; m < system->GetMeasureCount(); ++m) {
            const CMeasure* measure = system->GetMeasure(m);
            std::string bar;
            auto add = [&bar](const std::string& word) { bar += (bar.empty() ? "" : " ") + word; };
            ForEachColumnMember(measure, [&](const CDurationChunk& member) {
                if (member.GetTag() == CRestChunk::kTag) {
                    add("r" + std::to_string(member.GetDurationCode()));
                    return;
                }
                const auto* stem = dynamic_cast<const CStemChunk*>(&member);
                if (!stem) return;
                std::vector<int> steps;
                for (const auto& head : stem->GetHeads()) steps.push_back(head->GetStep() - kMiddleLineStep);
                std::sort(steps.begin(), steps.end());
                std::string word = std::to_string(member.GetDurationCode()) + ":";
                for (size_t i = 0; i < steps.size(); ++i) word += (i ? "," : "") + std::to_string(steps[i]);
                add(word);
            });
            staves.push_back(bar);
        }
        bars.push_back(staves);
    }
    return bars;
}

TEST(RenderedPitches, BeamedGroupsClimbingOntoLedgerLinesAboveTheStave) {
    const std::vector<std::vector<std::string>> want = {
        {"5:1 6:2 6:3 7:4 7:5 7:6 7:7 5:1 5:3 6:4 6:5 7:6 7:7 7:8 7:9 5:3"},
        {"5:5 6:6 6:7 7:8 7:9 7:10 7:11 5:6 5:1 6:2 6:3 7:4 7:5 7:6 7:7 5:1"}};
    EXPECT_EQ(ReadBars("ledger-beams.tif"), want);
}

TEST(RenderedPitches, BeamsAndLedgerLinesBetweenTwoStavesMakeNoStave) {
    // Cuts of engraved piano systems of two bars each: in the second bar of
    // the first the lower stave's thirty-seconds stack three beams and two
    // ledger lines above it; in the first bar of the second two beams of
    // sixteenths lie flat above the upper stave, and traced down on to the
    // stave's top line they would make a stave of their own.
    for (const char* name : {"beams-between-staves.tif", "beams-on-a-stave-line.tif"}) {
        SCOPED_TRACE(name);
        const std::vector<std::vector<std::string>> bars = ReadBars(name);
        ASSERT_EQ(bars.size(), 2u);
        for (const std::vector<std::string>& staves : bars) {
            ASSERT_EQ(staves.size(), 2u);
            for (const std::string& stave : staves) EXPECT_FALSE(stave.empty());
        }
    }
}

// Per bar the MIDI pitches of one staff's notes, in column order, joined by " ".
std::vector<std::string> ReadMidiPitches(const char* name, const RecognitionOptions& options = WithoutText(),
                                         int staff = 0) {
    RunDocument document;
    RecognisePageFixture(document, "notes", name, options);
    std::vector<std::string> bars;
    if (document.score->GetPartCount() < 1) return bars;
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    for (int s = 0; s < grid.GetSystemCount(); ++s) {
        std::string bar;
        ForEachColumnMember(grid.GetSystem(s)->GetMeasure(staff), [&](const CDurationChunk& member) {
            if (const auto* stem = dynamic_cast<const CStemChunk*>(&member))
                for (const auto& head : stem->GetHeads())
                    bar += (bar.empty() ? "" : " ") + std::to_string(head->GetMidiPitch(true));
        });
        bars.push_back(bar);
    }
    return bars;
}

// Sixteenths on and between ledger lines above a stave of thin lines (the
// second system of ledgers-thin-lines.tif), and the same system with the
// stave's bottom line worn to dots, damaged at 200 dpi: the row of ledger
// lines among the heads is no stave line, the worn line stays the bottom
// one and every head keeps its pitch.
TEST(RenderedPitches, ARowOfLedgerLinesDoesNotTakeTheWornBottomLinesPlace) {
    const std::vector<std::string> want = {"64 67 71 74", "81 81 85 81 81 79 81 85 81 81 85 81 81 79 81 85",
                                           "65 69 72 76"};
    const std::vector<std::string> clean = ReadMidiPitches("ledgers-thin-lines.tif");
    ASSERT_EQ(clean.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(clean.begin() + 3, clean.begin() + 6), want);
    EXPECT_EQ(ReadMidiPitches("ledgers-thin-lines-worn.tif"), want);
}

// Groups of six sixteenths on and between two ledger lines above a treble
// stave (sixteenths-over-ledgers.tif damaged by tools/scanpages --seed 6
// --turn 0 --dpi 200): the stems, beams and rows of ledger lines of bars 12
// and 13 are no fret diagram hiding their heads. The bars of the second
// system read every pitch; bar 12 may still lose its head on the second
// ledger line, but reads the others in order.
TEST(RenderedPitches, BeamedSixteenthsOverLedgerLinesAreNoFretDiagram) {
    const std::vector<std::string> want = {"81 83 84 81 84 83", "84 84 81 83 81 84", "79 77 76",
                                           "83 81 83 84 81 84", "84 83 84 81 83 81", "74 76 77",
                                           "81 81 84 83 84 83", "84 81 84 83 81 83", "76"};
    const std::vector<std::string> bars = ReadMidiPitches("sixteenths-over-ledgers-degraded.tif");
    ASSERT_EQ(bars.size(), 17u);
    for (size_t b = 0; b < want.size(); ++b) {
        const std::string& got = bars[b + 8];
        if (b + 9 != 12) {
            EXPECT_EQ(got, want[b]) << "bar " << b + 9;
            continue;
        }
        std::istringstream read(got), all(want[b]);
        int pitch = 0, count = 0;
        while (read >> pitch) {
            int truth = 0;
            while (all >> truth && truth != pitch) {}
            EXPECT_EQ(truth, pitch) << "bar 12: " << got;
            ++count;
        }
        EXPECT_GE(count, 5) << "bar 12: " << got;
    }
}

// The same worn page, first system too: under the inner beam of a group the
// heads on the second ledger line hang close beside their short stems' ends,
// with the ledger rows just below; neither is a third and fourth beam line
// hiding the head, so every bar reads all its pitches in order.
TEST(RenderedPitches, HeadsJustUnderTheInnerBeamKeepTheirStems) {
    const std::vector<std::string> want = {
        "81 84 83 84 81 84", "83 81 84 83 84 81", "76 77 79", "84 83 81 84 83 81", "81 84 81 83 84 81",
        "74 76 77",          "83 84 81 84 83 81", "84 81 83 81 84 83", "81 83 84 81 84 83", "84 84 81 83 81 84",
        "79 77 76",          "83 81 83 84 81 84", "84 83 84 81 83 81", "74 76 77",          "81 81 84 83 84 83",
        "84 81 84 83 81 83", "76"};
    EXPECT_EQ(ReadMidiPitches("sixteenths-over-ledgers-degraded.tif"), want);
}

// Quarters on ledger lines above a treble stave (ledger-row-above.musicxml
// engraved by MuseScore 3) and the page worn at 200 dpi, its bottom line left
// in dots beside a whole row of ledger lines: every head keeps its pitch.
TEST(RenderedPitches, AStaveWhoseBottomLineIsWornBesideARowOfLedgerLinesKeepsItsPitches) {
    const std::vector<std::string> want = {"81 84 83 81", "84 86 84 81", "83 81 84 83", "81 84 86 84",
                                           "84 81 83 84", "86 84 81 83", "81 84 83 81", "84 86 84 81"};
    EXPECT_EQ(ReadMidiPitches("ledger-row-above.tif"), want);
    EXPECT_EQ(ReadMidiPitches("ledger-row-above-worn.tif"), want);
}

// Chords of halves and quarters beside repeat barlines on a treble and a bass
// stave (repeat-dots-chords.tif, and its copy worn by tools/scanpages --seed 11
// --turn 0 --dpi 200): the dots beside a thin barline are no chord of two
// hollow heads, so no bar reads more heads than it holds. Before, the worn
// copy's treble bars 2 and 21 and bass bars 7 and 21 gained two or three.
TEST(RenderedPitches, RepeatDotsAreNoChord) {
    // Heads per bar, alike on both staves.
    const std::vector<int> heads = {3, 3, 3, 3, 2, 3, 4, 3, 3, 3, 3, 3, 2, 3, 4, 3, 3, 3, 3, 3, 2, 3, 4, 3};
    for (const char* name : {"repeat-dots-chords.tif", "repeat-dots-chords-degraded.tif"})
        for (int staff : {0, 1}) {
            const std::vector<std::string> read = ReadMidiPitches(name, WithoutText(), staff);
            ASSERT_EQ(read.size(), heads.size()) << name;
            for (size_t b = 0; b < read.size(); ++b) {
                std::istringstream in(read[b]);
                int count = 0;
                for (int pitch; in >> pitch;) ++count;
                EXPECT_LE(count, heads[b]) << name << " staff " << staff << " bar " << b + 1 << ": " << read[b];
            }
        }
}

// The choir page (choir-lyrics.tif) damaged by tools/scanpages --seed 3 --turn
// 0 --dpi 150: the bowl of the "a" of a syllable "al" fills in, and with the
// "l" beside it reads as a note three spaces under its stave where no ledger
// line leads. No staff reads a pitch a third or more under its lowest note
// (a head a step off may pass); before, the soprano's bars 2 and 5, the
// alto's bar 3, the tenor's bar 4 and the bass's bar 2 read the words'
// letters there (pitches 32 to 53).
TEST(RenderedPitches, ALyricsLetterWithoutLedgerLinesIsNoNote) {
    // The lowest pitch each staff holds, as the clean page reads it (the
    // tenor's treble clef an octave down).
    const int lowest[] = {74, 65, 56, 41};
    for (int staff = 0; staff < 4; ++staff) {
        const std::vector<std::string> read = ReadMidiPitches("choir-lyrics-scanned.tif", WithoutText(), staff);
        ASSERT_EQ(read.size(), 8u) << "staff " << staff;
        for (size_t b = 0; b < read.size(); ++b) {
            std::istringstream in(read[b]);
            for (int pitch; in >> pitch;)
                EXPECT_GT(pitch, lowest[staff] - 4) << "staff " << staff << " bar " << b + 1 << ": " << read[b];
        }
    }
}

// A viola and cello stave cut from an engraved quartet page damaged at 250 dpi
// (worn-ledgers-beamed.tif): the thin ledger lines are gone, the heads, stems
// and beams stand. The cello's beamed group of six climbs to a head two
// spaces over the stave, and the group ends with it before the rest.
TEST(RenderedPitches, ABeamedHeadPastLedgerLinesAWornCopyLostIsRead) {
    const std::vector<std::vector<std::string>> bars = ReadBars("worn-ledgers-beamed.tif");
    ASSERT_EQ(bars.size(), 1u);
    ASSERT_EQ(bars[0].size(), 2u);
    // Per stem its value code and head steps from the middle line; before,
    // the group ended a head short, at step 7.
    EXPECT_NE(bars[0][1].find("6:0 6:2 6:5 6:7 6:7 6:8 r4"), std::string::npos) << bars[0][1];
}

// Two staves cut from an engraved quartet page (grace-pair-over-lower-stave.tif):
// a beamed pair of grace notes stands on ledger lines over the lower stave,
// nearer it than the upper one. The upper stave takes no head from it (the
// first grace head read below the upper stave was pitch 85 there).
TEST(RenderedPitches, ABeamedHeadNearerAnotherStaveIsNotTakenWithoutItsLedgerLine) {
    const std::vector<std::string> upper = ReadMidiPitches("grace-pair-over-lower-stave.tif", WithoutText(), 0);
    ASSERT_EQ(upper.size(), 2u);
    for (const std::string& bar : upper) {
        std::istringstream in(bar);
        for (int pitch; in >> pitch;)
            EXPECT_LT(pitch, 82) << bar;
    }
}

// A C clef drawn full size just after a barline (clef-after-barline.musicxml
// engraved by MuseScore 3): its thick and thin strokes and its two curls make
// four humps in the column profile, and the bars after it read by it.
TEST(RenderedPitches, CClefsAfterABarlineSetThePitchesOfTheBarsAfterThem) {
    const std::vector<std::string> want = {"57 61 52", "59 57", "62 66", "69 64", "50 57", "50", "61 64", "57"};
    EXPECT_EQ(ReadMidiPitches("clef-after-barline.tif"), want);
}

// Flats set close before their heads (flats-close.musicxml engraved by
// MuseScore 3): a flat's bowl is not a closing parenthesis, so each flat
// lowers its head and holds to the bar's end.
TEST(RenderedPitches, FlatsCloseBeforeTheirHeadsLowerThem) {
    const std::vector<std::string> want = {"73 71 71 77 68 72", "75 71 64", "69 68 71 75 71"};
    EXPECT_EQ(ReadMidiPitches("flats-close.tif"), want);
}

// A slashed grace note before a chord (a cut of a page engraved by MuseScore
// 3, alto clef, two sharps): its stem and flag are not a flat for the chord's
// upper head, so the bar's later heads on that line keep their pitch.
TEST(RenderedPitches, AGraceNotesStemAndFlagAreNotAFlat) {
    const std::vector<std::string> want = {"", "59 67 54 71 67 61 67 66"};
    EXPECT_EQ(ReadMidiPitches("grace-flag.tif"), want);
}

// A tie crossing a barline on the stave's bottom line (a cut of a page
// engraved by LilyPond, four bars): the curve darkens both sides of the line
// alike, and the line still parts the third bar from the fourth.
TEST(RenderedPitches, ATieAcrossABarlineLeavesItABarline) {
    const std::vector<std::string> bars = ReadMidiPitches("tie-across-barline.tif");
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[3], "72 68 72 73 75");
    EXPECT_EQ(bars[2], "73 73 72 72 72 72 72 73 73 68 71 77 68");
}

// A flat before a head above the stave, standing right over the barline
// (a cut of a piano system engraved by LilyPond, three flats; read with its
// text): the barline ends at the top line and does not cut the flat's
// upright, so the flat lowers its head and the heads after it on that place
// in the bar.
TEST(RenderedPitches, AFlatAboveTheStaveOverABarlineLowersItsHead) {
    const std::vector<std::string> want = {"84 82", "84 80 80 75", "75 79 84 84 82 86", "85 85 85 85 84 80"};
    EXPECT_EQ(ReadMidiPitches("flat-above-barline.tif", {}), want);
}

// A flat above the lower stave of a piano system just after the barline
// (a cut of a scanned page engraved by LilyPond, 200 dpi): the barline runs
// on through the gap between the staves, so the search stops at it and the
// flat lowers its head.
TEST(RenderedPitches, ABarlineThroughASystemsGapBoundsAFlatAboveTheStave) {
    const std::vector<std::string> bars = ReadMidiPitches("flat-after-system-barline.tif", {}, 2);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[2], "64 64 60 57 62 62 64 53 62 58 60 58");
}

// Two voices a second apart in one column (a cut of a line engraved by
// LilyPond, one sharp): the flat set before both heads stands at the lower
// voice's step, so it lowers that head and not the upper voice's head
// nearer to it. The first three bars are asserted; in bar 3, E5 over D
// flat.
TEST(RenderedPitches, AFlatBeforeASecondAcrossTwoVoicesLowersTheHeadAtItsStep) {
    const std::vector<std::string> bars = ReadMidiPitches("second-across-voices.tif");
    ASSERT_EQ(bars.size(), 4u);
    const std::vector<std::string> want = {"76 66 76 74 66 79", "81 64 79 74 64 64 76 67 67 79",
                                           "81 69 79 72 76 73 74"};
    EXPECT_EQ(std::vector<std::string>(bars.begin(), bars.begin() + 3), want);
}

// Three lines of a degraded copy of a page engraved by LilyPond (seven
// sharps, 200 dpi, turned): in bars 4 and 6 the stave's fourth line is worn
// to dots where a lower voice's A sharp sits in the space over it, and the
// stave's line there was followed three pixels up into the head. The head's
// rows follow the lines as printed, evenly spaced, so it stays an A sharp
// and is no G sharp.
TEST(RenderedPitches, AHeadOverAWornLineKeepsItsSpace) {
    const std::vector<std::string> bars = ReadMidiPitches("worn-line-heads.tif");
    ASSERT_GE(bars.size(), 6u);
    EXPECT_EQ(bars[3], "80 70 80 78");
    EXPECT_EQ(bars[5], "77 70 75 80 77");
}

}  // namespace

}  // namespace note_pitches_page_test
