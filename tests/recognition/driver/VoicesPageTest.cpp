// Rendered pages through the whole recognition: two voices on one staff keep
// their notes, onsets and values, and a choir page keeps every staff's notes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RunFixtures.h"
#include "recognition/driver/RecognitionJob.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// One duration chunk as read: voice slot, onset in ticks, value, steps.
struct ReadChunk {
    int slot = 0;
    int32_t time = 0;
    int code = 0;
    int dots = 0;
    bool rest = false;
    bool hidden = false;
    bool grace = false;
    std::vector<int> steps;
};

using ReadBar = std::vector<ReadChunk>;

// Bars of every staff, staff by staff.
std::vector<std::vector<ReadBar>> ReadPage(const char* name, bool anyTuplets = false, bool text = false) {
    CScoreDocModel document;
    PageList pages;
    pages.Group("voices").Page(PageFixture(name));
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    std::vector<std::vector<ReadBar>> staves;
    RecognitionOptions options = WithoutText();
    options.text = text;
    options.tripletsOnly = !anyTuplets;
    if (!RecognizeIntoNewScore(job, document, &pages.list, nullptr, options, nullptr)) return staves;
    const CSystemManager& manager = document.GetScore()->GetPart(0)->GetSystemManager();
    staves.resize(size_t(manager.GetStaffCount()));
    for (int s = 0; s < manager.GetSystemCount(); ++s)
        for (int k = 0; k < manager.GetStaffCount(); ++k) {
            const CMeasure* measure = manager.GetSystem(s)->GetMeasure(k);
            ReadBar bar;
            for (const CVerticalEventChunk* event : measure ? measure->GetVerticalEvents() : std::vector<CVerticalEventChunk*>{})
                for (int slot = 0; slot < 4; ++slot)
                    if (const CDurationChunk* chunk = event->GetVoiceChunk(slot)) {
                        // Main notes at their notated onset: a grace note on the beat delays the sound only.
                        ReadChunk read{slot, event->GetTime() - event->GetGraceShift(), chunk->GetDurationCode(),
                                       chunk->GetDots(), true, chunk->IsHidden(), event->IsGrace(), {}};
                        if (const auto* stem = dynamic_cast<const CStemChunk*>(chunk)) {
                            read.rest = false;
                            for (const auto& head : stem->GetHeads()) read.steps.push_back(head->GetStep());
                        }
                        bar.push_back(read);
                    }
            staves[size_t(k)].push_back(bar);
        }
    return staves;
}

// A bar as "voice:onset:value" items, voice by voice in time order; onsets
// and values in sixteenths or the units asked, to the whole note (dots add
// half), steps after a slash, "r" for a rest, "hidden" for a rest that is not
// shown; a grace note is "g/steps".
std::string Describe(const ReadBar& bar, int units = 16) {
    std::vector<std::pair<std::pair<int, int32_t>, std::string>> items;
    for (const ReadChunk& c : bar) {
        int value = units >> std::max(0, c.code - 2);
        const int full = value;
        for (int d = 0; d < c.dots; ++d) value += full >> (d + 1);
        std::string text = c.grace ? "g/"
                                   : std::to_string(c.slot + 1) + ":" + std::to_string(c.time * units / 0x2A000) + ":" +
                                         std::to_string(value) + "/";
        if (c.rest) text += c.hidden ? "hidden" : "r";
        for (size_t i = 0; i < c.steps.size(); ++i) text += (i ? "," : "") + std::to_string(c.steps[i] - 32768);
        items.push_back({{c.grace ? 4 : c.slot, c.time}, text});
    }
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : " ") + item.second;
    return out;
}

void ExpectBars(const char* page, size_t staff, const std::vector<std::string>& want, bool anyTuplets = false,
                bool text = false, int units = 16) {
    const auto staves = ReadPage(page, anyTuplets, text);
    ASSERT_GT(staves.size(), staff) << page;
    const std::vector<ReadBar>& bars = staves[staff];
    ASSERT_EQ(bars.size(), want.size()) << page;
    for (size_t b = 0; b < bars.size(); ++b) EXPECT_EQ(Describe(bars[b], units), want[b]) << page << " bar " << b + 1;
}

// Steps count from the bottom line (0), upward; voice 1 stems up, voice 2 down.
TEST(VoicesPage, AViolinLineWithTwoVoicesKeepsEveryNoteAndOnset) {
    ExpectBars("voices-violin.tif", 0,
               {// Beamed eighths over two half notes.
                "1:0:2/7 1:2:2/6 1:4:2/5 1:6:2/4 1:8:8/5 2:0:8/2 2:8:8/0",
                // A half rest in the lower voice.
                "1:0:4/5 1:4:4/6 1:8:4/7 1:12:4/8 2:0:8/3 2:8:8/r",
                // The lower voice opens with a rest.
                "1:0:8/9 1:8:4/8 1:12:4/7 2:0:4/r 2:4:2/4 2:6:2/3 2:8:8/2",
                // The lower voice enters halfway through the bar, no rest printed.
                "1:0:2/5 1:2:2/6 1:4:2/7 1:6:2/8 1:8:8/9 2:8:8/0",
                // A dotted quarter above.
                "1:0:6/10 1:6:2/9 1:8:8/8 2:0:8/5 2:8:8/3",
                // A whole note over four quarters.
                "1:0:16/7 2:0:4/2 2:4:4/3 2:8:4/4 2:12:4/2"});
}

TEST(VoicesPage, APianoRightHandWithTwoVoicesKeepsTheLeftHandAsItIs) {
    ExpectBars("voices-piano.tif", 0,
               {"1:0:4/9 1:4:2/8 1:6:2/7 1:8:4/6 2:0:8/4 2:8:4/2",
                "1:0:12/12 2:0:2/7 2:2:2/6 2:4:2/5 2:6:2/4 2:8:4/3",
                // A rest in the upper voice.
                "1:0:4/7 1:4:4/r 1:8:4/9 2:0:8/5 2:8:4/4",
                "1:0:12/5 2:0:4/0 2:4:4/1 2:8:4/2"});
    ExpectBars("voices-piano.tif", 1, {"1:0:8/3 1:8:4/0", "1:0:12/1", "1:0:4/5 1:4:4/6 1:8:4/7", "1:0:12/3"});
}

TEST(VoicesPage, ALowerVoiceThatPrintsLittleStillTimesRight) {
    ExpectBars("voices-edge.tif", 0,
               {// A short first bar: its voices end together.
                "1:0:2/7 1:2:2/8 2:0:4/5",
                "1:0:4/5 1:4:4/6 1:8:4/7 1:12:4/8 2:0:16/r",
                // The bar rest stands alone in the middle of the bar.
                "1:0:4/5 1:4:4/6 1:8:4/7 1:12:4/8 2:0:16/r",
                // The quarter rest the page leaves out is put back, not shown.
                "1:0:8/5 1:8:8/6 2:0:4/hidden 2:4:4/2 2:8:8/3",
                "1:0:4/5,7 1:4:2/6 1:6:2/7 1:8:8/8 2:0:4/3 2:4:4/2 2:8:8/1",
                "1:0:4/9 1:4:4/8 1:8:4/7 1:12:4/6 2:0:4/4 2:4:4/3 2:8:8/2",
                // One voice: its stems turn but it stays one voice.
                "1:0:4/5 1:4:4/7 1:8:4/9 1:12:4/7"});
}

TEST(VoicesPage, AWaitNoSingleRestFillsGetsHiddenRestsThatAddUp) {
    ExpectBars("voices-late.tif", 0,
               {// A quarter and a sixteenth, the second in a column of its own.
                "1:0:8/5 1:8:8/6 2:0:4/hidden 2:4:1/hidden 2:5:3/2 2:8:8/0",
                // A half and an eighth, the second beside the upper voice's half note.
                "1:0:2/5 1:2:2/6 1:4:2/7 1:6:2/8 1:8:8/9 2:0:8/hidden 2:8:2/hidden 2:10:6/3"});
}

// Beamed triplets above straight eighths (voices-triplets.musicxml engraved by
// MuseScore 3): the triplet's first note shares its column with the lower
// voice and a lower eighth stands between two triplet notes, yet each voice
// keeps its onsets (in sixteenths, a triplet's second note at 1, its third at 2).
TEST(VoicesPage, TripletsAboveStraightEighthsKeepEachVoicesOnsets) {
    ExpectBars("voices-triplets.tif", 0,
               {"1:0:2/11 1:1:2/9 1:2:2/7 1:4:4/10 2:0:2/0 2:2:2/3 2:4:4/r",
                "1:0:2/10 1:1:2/12 1:2:2/13 1:4:2/10 1:5:2/11 1:6:2/13 2:0:2/0 2:2:2/0 2:4:2/0 2:6:2/3",
                // A quarter before the triplet; the lower voice's quarter hangs below the stave.
                "1:0:4/9 1:4:2/8 1:5:2/6 1:6:2/4 2:0:4/-1 2:4:2/2 2:6:2/0",
                "1:0:2/12 1:1:2/10 1:2:2/8 1:4:4/9 2:0:2/1 2:2:2/5 2:4:4/0"});
}

// Half notes below beamed eighths (voices-cautionary.musicxml engraved by
// MuseScore 3), many with a flat or natural in parentheses; some flats touch
// the closing parenthesis. The signs are neither half notes of the upper
// voice nor heads of the lower chord, so both voices keep their onsets.
TEST(VoicesPage, SignsInParenthesesAreNotReadAsHalfNotes) {
    ExpectBars("voices-cautionary.tif", 0,
               {"1:0:2/7 1:2:2/5 1:4:2/9 1:6:2/8 1:8:2/5 1:10:2/5 1:12:2/6 1:14:2/4 2:0:8/0 2:8:8/2",
                "1:0:2/7 1:2:2/9 1:4:2/4 1:6:2/8 1:8:2/8 1:10:2/5 1:12:2/8 1:14:2/9 2:0:8/-1 2:8:8/-1",
                "1:0:2/6 1:2:2/4 1:4:2/9 1:6:2/7 1:8:2/7 1:10:2/4 1:12:2/5 1:14:2/6 2:0:8/2 2:8:8/0",
                "1:0:2/7 1:2:2/7 1:4:2/4 1:6:2/4 1:8:2/8 1:10:2/4 1:12:2/7 1:14:2/4 2:0:8/3 2:8:8/4",
                "1:0:2/5 1:2:2/9 1:4:2/8 1:6:2/5 1:8:2/8 1:10:2/9 1:12:2/8 1:14:2/9 2:0:8/1 2:8:8/1",
                "1:0:2/4 1:2:2/5 1:4:2/6 1:6:2/4 1:8:2/4 1:10:2/8 1:12:2/5 1:14:2/5 2:0:8/4 2:8:8/3",
                "1:0:2/7 1:2:2/6 1:4:2/4 1:6:2/8 1:8:2/9 1:10:2/6 1:12:2/7 1:14:2/7 2:0:8/0 2:8:8/2",
                "1:0:2/4 1:2:2/4 1:4:2/7 1:6:2/5 1:8:2/4 1:10:2/8 1:12:2/6 1:14:2/7 2:0:8/-1 2:8:8/-1"});
}

// Bars of two and three eighths whose lower voice is silent: its whole rest,
// hung below the stave under the upper voice's notes, keeps the bar's start.
TEST(VoicesPage, ABarRestUnderTheOtherVoicesNotesKeepsTheBarsStart) {
    ExpectBars("voices-bar-rests.tif", 0,
               {"1:0:2/r 1:2:2/8 1:3:2/5 1:4:2/5 1:6:2/5 2:0:16/r", "1:0:2/5 1:2:1/7 1:3:1/6 1:4:2/5 1:6:2/7 2:0:16/r",
                "1:0:2/9 1:1:2/8 1:2:2/7 1:4:4/6 2:0:16/r", "1:0:2/5 1:2:2/6 1:4:2/7 2:0:16/r",
                "1:0:4/7 1:4:2/6 2:0:16/r"});
}

// A lower voice of one whole note under stems that all point up: set beside
// the upper voice's first head (a unison, a second above or below) or under
// it, it sounds from the bar's start.
TEST(VoicesPage, AWholeNoteBesideTheOtherVoicesHeadSoundsFromTheBarsStart) {
    ExpectBars("voices-whole-beside.tif", 0,
               {"1:0:2/5 1:2:2/6 1:4:4/7 1:8:2/8 1:10:2/7 1:12:4/6 2:0:16/5", "1:0:4/4 1:4:2/5 1:6:2/6 1:8:8/7 2:0:16/3",
                "1:0:4/3 1:4:2/5 1:5:2/6 1:6:2/7 1:8:8/8 2:0:16/4", "1:0:4/7 1:4:4/6 1:8:4/5 1:12:4/4 2:0:16/2"});
}

// Whole notes of the lower voice with a rest of the upper voice standing on
// each (engraved by mscore3 from voices-rests-on-wholes.musicxml): the rest
// and the head are one blot of ink, and both are read.
TEST(VoicesPage, ARestStandingOnTheOtherVoicesWholeNoteKeepsBoth) {
    ExpectBars("voices-rests-on-wholes.tif", 0,
               {"1:0:1/r 1:1:1/9 1:2:2/10 1:4:4/11 1:8:8/9 2:0:16/5", "1:0:2/r 1:2:2/9 1:4:4/10 1:8:8/8 2:0:16/5",
                "1:0:1/r 1:1:1/10 1:2:2/9 1:4:4/8 1:8:8/10 2:0:16/4", "1:0:4/r 1:4:4/8 1:8:8/9 2:0:16/5",
                "1:0:2/r 1:2:2/10 1:4:4/9 1:8:4/r 1:12:4/8 2:0:16/4"});
}

// A quarter rest of the upper voice set over a half note of the lower voice
// (engraved by mscore3 from voices-rests-on-stems.musicxml, bass clef): the
// rest's foot runs into the head, and both are read with their own dots.
TEST(VoicesPage, AQuarterRestOverTheOtherVoicesHalfNoteKeepsBoth) {
    ExpectBars("voices-rests-on-stems.tif", 0,
               {"1:0:4/10 1:4:4/r 1:8:4/11 1:12:4/10 2:0:4/1 2:4:8/6 2:12:4/5",
                "1:0:4/10 1:4:4/11 1:8:4/r 1:12:4/9 2:0:4/5 2:4:4/6 2:8:8/7",
                "1:0:4/r 1:4:4/10 1:8:4/11 1:12:4/10 2:0:8/6 2:8:4/5 2:12:4/6",
                "1:0:8/11 1:8:4/r 1:12:4/10 2:0:4/6 2:4:4/5 2:8:8/7",
                // The rest's dot and the head's dot below it, one each.
                "1:0:6/r 1:6:2/10 1:8:8/11 2:0:12/6 2:12:4/5"});
    // Over a quarter or eighth note (voices-quarters-on-stems.musicxml): the
    // filled head stands in the rest's square on the page as printed.
    ExpectBars("voices-quarters-on-stems.tif", 0,
               {"1:0:4/10 1:4:4/r 1:8:4/11 1:12:4/10 2:0:4/1 2:4:4/6 2:8:8/5",
                "1:0:4/10 1:4:4/11 1:8:4/r 1:12:4/9 2:0:4/5 2:4:4/6 2:8:2/7 2:10:2/6 2:12:4/5",
                "1:0:4/r 1:4:4/10 1:8:4/11 1:12:4/10 2:0:4/7 2:4:4/5 2:8:8/6",
                "1:0:8/11 1:8:4/r 1:12:4/10 2:0:4/6 2:4:4/5 2:8:4/7 2:12:4/6"});
}

// An eighth rest of the upper voice set over a quarter or eighth note of the
// lower voice (engraved by mscore3 from voices-eighths-on-stems.musicxml,
// bass clef): the rest's stroke ends in the filled head, and both are read.
TEST(VoicesPage, AnEighthRestOverTheOtherVoicesFilledHeadKeepsBoth) {
    ExpectBars("voices-eighths-on-stems.tif", 0,
               {"1:0:2/r 1:2:2/10 1:4:4/11 1:8:8/10 2:0:4/6 2:4:4/5 2:8:8/7",
                "1:0:4/10 1:4:2/r 1:6:2/11 1:8:8/9 2:0:4/5 2:4:4/6 2:8:8/7",
                "1:0:8/11 1:8:2/r 1:10:2/10 1:12:4/11 2:0:4/5 2:4:4/6 2:8:4/5 2:12:4/6",
                // Over an eighth note.
                "1:0:2/r 1:2:2/10 1:4:4/11 1:8:8/10 2:0:2/6 2:2:2/7 2:4:4/5 2:8:8/6"});
    // The heads in the top space (voices-eighths-on-top-line.musicxml): the
    // rest stands on the top line, little of its stroke above it.
    ExpectBars("voices-eighths-on-top-line.tif", 0,
               {"1:0:2/r 1:2:2/10 1:4:4/11 1:8:8/10 2:0:4/7 2:4:4/5 2:8:8/7",
                "1:0:4/10 1:4:2/r 1:6:2/11 1:8:8/9 2:0:4/5 2:4:4/7 2:8:8/7",
                "1:0:8/11 1:8:2/r 1:10:2/10 1:12:4/11 2:0:4/5 2:4:4/6 2:8:4/7 2:12:4/6",
                "1:0:2/r 1:2:2/10 1:4:4/11 1:8:8/10 2:0:2/7 2:2:2/7 2:4:4/5 2:8:8/6"});
}

// A dotted eighth rest set close after a sixteenth (engraved by mscore3 from
// voices-dotted-rests.musicxml, alto clef): the rest's dot lies within reach
// of the sixteenth's head, but the rest stands between them.
TEST(VoicesPage, ADotBeyondARestIsNotTheDotOfTheHeadBeforeIt) {
    // As the program reads it: the text reader on.
    const auto staves = ReadPage("voices-dotted-rests.tif", false, true);
    ASSERT_FALSE(staves.empty());
    ASSERT_EQ(staves[0].size(), 6u);
    // The upper voice as "onset:code.dots", onsets in sixteenths ("+" when
    // off the sixteenth), "r" before a rest's code.
    const std::string want = "0:5.1 3:6.0 4:r5.1 7:6.0 8:r5.0 10:6.0 11:6.0 12:6.0 13:6.0 14:6.0 15:6.0";
    constexpr int32_t kSixteenth = 0x2A000 / 16;
    for (size_t b = 0; b < staves[0].size(); ++b) {
        std::vector<std::pair<int32_t, std::string>> items;
        for (const ReadChunk& c : staves[0][b])
            if (c.slot == 0 && !c.grace)
                items.push_back({c.time, std::to_string(c.time / kSixteenth) + (c.time % kSixteenth ? "+" : "") + ":" +
                                             (c.rest ? "r" : "") + std::to_string(c.code) + "." + std::to_string(c.dots)});
        std::sort(items.begin(), items.end());
        std::string read;
        for (const auto& item : items) read += (read.empty() ? "" : " ") + item.second;
        EXPECT_EQ(read, want) << "bar " << b + 1;
    }
}

TEST(VoicesPage, HeadsThatMeetKeepEachVoicesValueAndOnset) {
    ExpectBars("voices-shared.tif", 0,
               {// The dot of the lower voice's note is printed once.
                "1:0:1/10 1:1:1/11 1:2:1/12 1:3:1/11 1:4:1/10 1:5:1/9 2:0:6/9",
                "1:0:1/7 1:1:1/9 1:2:1/8 1:3:1/9 1:4:1/9 1:5:1/8 2:0:6/7",
                "1:0:1/8 1:1:1/10 1:2:1/11 1:3:1/10 1:4:2/9 2:0:6/7",
                // A whole note set left of the upper voice's first note.
                "1:0:2/-1 1:2:2/0 1:4:2/1 1:6:2/2 1:8:8/3 2:0:16/0",
                // Heads a second apart.
                "1:0:4/5 1:4:4/4 1:8:4/3 1:12:4/2 2:0:4/4 2:4:4/3 2:8:4/2 2:12:4/1",
                "1:0:4/9 1:4:6/7 1:10:2/6 1:12:4/5 2:0:8/2 2:8:6/1 2:14:2/0"});
}

// Heads a second apart whose stems, one up and one down, stand on one line:
// the beamed upper head keeps its filled value.
TEST(VoicesPage, StemsOfBothVoicesOnOneLineKeepEachVoicesValueAndOnset) {
    ExpectBars("voices-seconds.tif", 0,
               {"1:0:4/9 1:4:2/8 1:6:2/7 1:8:8/6 2:0:4/8 2:4:4/7 2:8:8/5",
                "1:0:8/4 1:8:4/3 1:12:4/2 2:0:8/3 2:8:4/2 2:12:4/1",
                "1:0:2/6 1:2:2/5 1:4:2/6 1:6:2/5 1:8:8/4 2:0:4/5 2:4:4/4 2:8:8/3",
                "1:0:4/3 1:4:4/4 1:8:8/5 2:0:4/2 2:4:4/3 2:8:8/4"});
}

// A dotted upper note a second above the lower voice's note, in a space:
// its head set right of the lower head, the two touching corner to corner
// between the stems, is no beam, whether the upper note stands alone or is
// beamed on: both notes keep their values.
TEST(VoicesPage, HeadsTouchingCornerToCornerAreNoBeam) {
    ExpectBars("voices-dotted-seconds.tif", 0,
               {"1:0:6/7 1:6:2/6 1:8:8/5 2:0:4/6 2:4:4/5 2:8:8/3",
                "1:0:6/5 1:6:2/4 1:8:6/3 1:14:2/2 2:0:4/4 2:4:4/3 2:8:4/2 2:12:4/1",
                // Beamed to a sixteenth.
                "1:0:3/5 1:3:1/4 1:4:3/3 1:7:1/2 1:8:8/1 2:0:4/4 2:4:4/2 2:8:8/0",
                // Thirds, undotted.
                "1:0:4/7 1:4:4/6 1:8:8/5 2:0:4/5 2:4:4/4 2:8:8/3"});
}

// A dotted upper note on a line a second above the lower voice's note: the
// upper head is set left, the lower head right, and the dot, in the space
// above the line, stands over the lower head; the dot is the upper note's,
// alone or beamed on. On the middle line the two stems stand on one line: the
// up stem's own head wins over the long line's reading of it a step low. The
// last bar, the upper note in a space, is the control.
TEST(VoicesPage, ADotOverTheLowerHeadIsTheUpperNotes) {
    ExpectBars("voices-dotted-line-seconds.tif", 0,
               {"1:0:6/8 1:6:2/7 1:8:8/6 2:0:4/7 2:4:4/6 2:8:8/4",
                "1:0:4/6 1:4:3/2 1:7:1/3 1:8:6/4 1:14:2/3 2:0:4/5 2:4:4/1 2:8:4/3 2:12:4/2",
                // Beamed to sixteenths.
                "1:0:4/2 1:4:3/6 1:7:1/5 1:8:3/2 1:11:1/1 1:12:4/0 2:0:4/0 2:4:4/5 2:8:4/1 2:12:4/-2",
                // On the middle line, where both stems stand on one line.
                "1:0:4/6 1:4:3/4 1:7:1/3 1:8:3/4 1:11:1/5 1:12:4/1 2:0:4/5 2:4:4/3 2:8:4/3 2:12:4/0",
                "1:0:6/7 1:6:2/6 1:8:8/5 2:0:4/6 2:4:4/5 2:8:8/3"});
}

// Voices crossed by a second (engraved by mscore3 from
// voices-crossed-seconds.musicxml): the lower voice's head a step above the
// upper voice's and touching it, each on its own stem; both notes are read.
TEST(VoicesPage, VoicesCrossedByASecondKeepBothNotes) {
    ExpectBars("voices-crossed-seconds.tif", 0,
               {// Quarters, then half notes.
                "1:0:4/5 1:4:4/5 1:8:8/3 2:0:4/6 2:4:4/6 2:8:8/4",
                // Beamed eighths in both voices.
                "1:0:4/6 1:4:2/6 1:6:2/6 1:8:2/3 1:10:2/3 1:12:4/3 "
                "2:0:2/6 2:2:2/7 2:4:2/7 2:6:2/7 2:8:2/4 2:10:2/4 2:12:2/4 2:14:2/4",
                "1:0:4/2 1:4:2/1 1:6:2/0 1:8:8/2 2:0:4/3 2:4:2/2 2:6:2/1 2:8:8/3",
                // A second apart, not crossed.
                "1:0:4/6 1:4:4/7 1:8:8/6 2:0:4/5 2:4:4/6 2:8:8/5"});
}

// A head of the lower voice a step below or in unison with a dotted note of
// the upper voice, set right of the dot (engraved by mscore3 from
// voices-dot-beside.musicxml): it sounds with the dotted note. The last bar,
// a sixth apart, is the control.
TEST(VoicesPage, AHeadSetBeyondTheOtherVoicesDotSoundsWithIt) {
    ExpectBars("voices-dot-beside.tif", 0,
               {// A half note a step below a dotted eighth.
                "1:0:3/3 1:3:1/4 1:4:4/3 2:0:8/2",
                // A quarter in unison with a dotted eighth.
                "1:0:3/6 1:3:1/7 1:4:4/5 2:0:4/6 2:4:4/3",
                // A half note a step below a dotted quarter.
                "1:0:6/5 1:6:2/6 2:0:8/4",
                "1:0:3/7 1:3:1/8 1:4:4/7 2:0:8/2"});
}

// Double dots set closer than a dot's width (engraved by mscore3 from
// double-dots-close.musicxml), values in 32nds: the net refuses each dot of a
// pair, and beside an up stem a pair stands where a second head would. On the
// page made coarse (double-dots-joined.tif) the pairs' ink meets.
TEST(VoicesPage, DoubleDotsSetCloseAreBothRead) {
    const std::vector<std::string> want{"1:0:14/0 1:14:2/1 1:16:16/2",
                                        "1:0:14/r 1:14:2/3 1:16:7/r 1:23:1/3 1:24:8/4", "1:0:28/2 1:28:4/3",
                                        "1:0:14/5 1:14:2/4 1:16:14/3 1:30:2/2"};
    ExpectBars("double-dots-close.tif", 0, want, false, false, 32);
    const auto staves = ReadPage("double-dots-joined.tif");
    ASSERT_FALSE(staves.empty());
    // The coarse page also opens with an empty bar before the first note.
    ASSERT_GE(staves[0].size(), want.size());
    const size_t first = staves[0].size() - want.size();
    for (size_t b = 0; b < want.size(); ++b) EXPECT_EQ(Describe(staves[0][first + b], 32), want[b]) << "bar " << b + 1;
}

// Voices a second apart with both stems on one line (engraved by mscore3
// from voices-flagged-seconds.musicxml): a flagged eighth beside the other
// voice's beamed eighth keeps its flag, and the other head stays on its
// beam's stem.
TEST(VoicesPage, AFlagOverTheOtherVoicesHeadKeepsBothNotes) {
    ExpectBars("voices-flagged-seconds.tif", 0,
               {// The beam's last note, then its first.
                "1:0:8/6 1:8:2/r 1:10:2/7 1:12:4/5 2:0:8/0 2:8:2/3 2:10:2/6 2:12:4/3",
                "1:0:8/6 1:8:2/7 1:10:2/r 1:12:4/5 2:0:8/0 2:8:2/6 2:10:2/3 2:12:4/3",
                // Low on the stave.
                "1:0:4/4 1:4:2/2 1:6:2/r 1:8:8/4 2:0:4/-1 2:4:2/1 2:6:2/-1 2:8:8/0",
                // A third apart: the stems stand apart.
                "1:0:8/6 1:8:2/r 1:10:2/7 1:12:4/5 2:0:8/0 2:8:2/3 2:10:2/5 2:12:4/3",
                // The lower voice's flagged eighth under the upper voice's beam:
                // at its first note, then at its last after a rest.
                "1:0:8/6 1:8:2/5 1:10:2/6 1:12:2/5 1:14:2/6 2:0:8/0 2:8:2/4 2:10:4/3 2:14:2/3",
                "1:0:8/6 1:8:2/7 1:10:2/5 1:12:4/5 2:0:8/0 2:8:2/r 2:10:2/4 2:12:4/3",
                "1:0:8/6 1:8:2/3 1:10:2/5 1:12:4/5 2:0:8/0 2:8:2/r 2:10:2/4 2:12:4/3"});
}

// Dotted notes tied on (engraved by mscore3 from voices-tied-dots.musicxml):
// the tie starts at the dot and runs on from it; the dot is still read, in
// either voice and in a bar of one voice.
TEST(VoicesPage, ADotWhereATieStartsKeepsItsNote) {
    ExpectBars("voices-tied-dots.tif", 0,
               {"1:0:2/9 1:2:2/8 1:4:2/7 1:6:2/6 1:8:2/12 1:10:2/11 2:0:6/5 2:6:2/5 2:8:4/3",
                "1:0:2/7 1:2:2/6 1:4:2/5 1:6:2/8 1:8:2/7 1:10:2/6 2:0:6/2 2:6:2/2 2:8:4/4",
                "1:0:6/10 1:6:2/10 1:8:4/8 2:0:2/5 2:2:2/6 2:4:2/7 2:6:2/3 2:8:2/4 2:10:2/5",
                // One voice.
                "1:0:6/6 1:6:2/6 1:8:4/7 1:12:2/5",
                // No ties.
                "1:0:2/9 1:2:2/8 1:4:2/7 1:6:2/6 1:8:2/12 1:10:2/11 2:0:6/5 2:6:6/3"});
}

// Thirty-second rests of the upper voice raised over the stave, above rests
// of the lower voice (engraved by mscore3 from voices-32nd-rests.musicxml):
// the stem crosses the top line; the rest keeps its three hooks and the notes
// after it their onsets (in thirty-seconds).
TEST(VoicesPage, AThirtySecondRestWhoseStemCrossesTheTopLineKeepsItsValue) {
    ExpectBars("voices-32nd-rests.tif", 0,
               {// Alto clef, a quarter rest below.
                "1:0:1/r 1:1:1/11 1:2:1/9 1:3:1/7,12 1:4:4/13 1:8:8/12 2:0:8/r 2:8:8/2",
                "1:0:1/r 1:1:1/12 1:2:1/10 1:3:1/8 1:4:4/7 1:8:8/6 2:0:4/r 2:4:4/3 2:8:8/1",
                "1:0:4/9 1:4:1/r 1:5:1/11 1:6:1/10 1:7:1/9 1:8:8/8 2:0:4/5 2:4:4/r 2:8:8/3",
                // A sixteenth rest so raised.
                "1:0:2/r 1:2:2/10 1:4:2/9 1:6:2/8 1:8:8/7 2:0:16/5",
                // One voice.
                "1:0:1/r 1:1:1/5 1:2:1/6 1:3:1/7 1:4:4/8 1:8:8/9"},
               false, false, 32);
}

// A half note's head shared with a beamed eighth or sixteenth of the other
// voice (voices-unison-beams.ly, heads of different kinds merged): the
// beamed stem keeps the beam's value over the hollow head.
TEST(VoicesPage, ABeamedNoteOnTheOtherVoicesHalfNoteHeadKeepsItsValue) {
    ExpectBars("voices-unison-beams.tif", 0,
               {"1:0:2/4 1:2:2/6 1:4:4/7 1:8:2/5 1:10:2/7 1:12:4/6 2:0:8/4 2:8:8/5",
                "1:0:1/3 1:1:1/5 1:2:1/6 1:3:1/7 1:4:4/8 1:8:2/2 1:10:2/7 1:12:4/6 2:0:8/3 2:8:8/2",
                // The half notes above, the beams below.
                "1:0:8/7 1:8:8/6 2:0:2/7 2:2:2/5 2:4:4/4 2:8:2/6 2:10:2/4 2:12:4/3",
                // No unison.
                "1:0:2/5 1:2:2/6 1:4:4/7 1:8:8/6 2:0:8/3 2:8:8/2"});
}

// A chord of one voice in unison with the other voice's note on one head
// (voices-unison-chords.ly): the head is a note of both voices and the
// chord keeps its heads, the upper head of a second right of its stem too.
TEST(VoicesPage, AChordInUnisonWithTheOtherVoiceKeepsEveryHead) {
    const auto staves = ReadPage("voices-unison-chords.tif");
    ASSERT_EQ(staves.size(), 1u);
    ASSERT_EQ(staves[0].size(), 6u);
    const std::vector<std::string> want = {
        "1:0:2/-2,-1,3 1:2:2/-2,0,2 1:4:4/-2,-1,1 2:0:2/-2 2:2:2/-2 2:4:4/-2",
        "1:0:4/0,2,5 1:4:4/-1,1,4 2:0:4/0 2:4:4/-1",
        // The lower voice's chords under the upper voice's notes.
        "1:0:4/2 1:4:2/3 1:6:2/1 2:0:4/-2,0,2 2:4:2/-1,3 2:6:2/-2,1",
        // No unison.
        "1:0:4/0,2 1:4:4/1,3 2:0:4/-2 2:4:4/-1",
        // Bass clef: a chord of sixteenths ending in a second.
        "1:0:1/3,4,8 1:1:1/9 1:2:1/r 1:3:1/9 1:4:4/r 2:0:2/3 2:2:2/4 2:4:4/1",
        "1:0:4/5,7,10 1:4:4/6,8 2:0:2/5 2:2:2/4 2:4:4/6"};
    for (size_t b = 0; b < want.size(); ++b) EXPECT_EQ(Describe(staves[0][b]), want[b]) << "bar " << b + 1;
}

// The same line traced once through both heads and once from the beam to
// them: the lower voice's first note is kept beside the upper voice's.
TEST(VoicesPage, ALineTracedTwiceThroughBothVoicesKeepsTheLowerVoicesNote) {
    const auto staves = ReadPage("voices-oneline.tif");
    ASSERT_EQ(staves.size(), 1u);
    ASSERT_EQ(staves[0].size(), 4u);
    const std::vector<std::pair<size_t, std::string>> want = {
        {0, "1:0:2/7 1:2:2/6 1:4:4/5 1:8:8/5 2:0:4/6 2:4:4/4 2:8:8/4"},
        {1, "1:0:2/3 1:2:2/2 1:4:4/1 1:8:8/0 2:0:4/2 2:4:4/0 2:8:8/-1"},
        // Four beamed eighths above a quarter.
        {3, "1:0:2/8 1:2:2/7 1:4:2/6 1:6:2/5 1:8:8/4 2:0:4/7 2:4:4/5 2:8:8/3"}};
    for (const auto& [bar, text] : want) EXPECT_EQ(Describe(staves[0][bar]), text) << "bar " << bar + 1;
}

// A dot printed beside heads of both voices goes to the voice it lets fit.
TEST(VoicesPage, ADotBesideBothVoicesGoesToOneOfThem) {
    ExpectBars("voices-dots.tif", 0,
               {"1:0:1/7 1:1:1/9 1:2:1/8 1:3:1/9 1:4:1/9 1:5:1/8 2:0:6/7",
                "1:0:1/8 1:1:1/10 1:2:1/11 1:3:1/10 1:4:2/9 2:0:6/7", "1:0:2/5 1:2:2/6 1:4:2/7 2:0:6/3"});
    ExpectBars("voices-dots.tif", 1,
               {"1:0:4/8 1:4:2/7 2:0:6/7", "1:0:1/9 1:1:1/9 1:2:2/8 1:4:2/7 2:0:6/7", "1:0:4/5 1:4:2/6 2:0:6/4"});
}

// A choir page whose start signs leave a measure without room before the
// first real one: every later measure of each staff is still read.
TEST(VoicesPage, EveryStaffOfAChoirPageKeepsItsNotes) {
    const auto staves = ReadPage("choir-lyrics.tif");
    const std::vector<std::vector<std::string>> want = {
        {"1:0:16/6", "1:0:2/8 1:2:2/9 1:4:8/10 1:12:2/8 1:14:2/11"},
        {"1:0:2/8 1:2:2/6 1:4:12/5", "1:0:8/5 1:8:8/6"},
        {"1:0:16/11", "1:0:16/9"},
        {"1:0:8/9 1:8:2/11 1:10:2/13 1:12:4/13", "1:0:4/10 1:4:4/11 1:8:8/r"}};
    ASSERT_EQ(staves.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        std::vector<std::string> read;
        for (const ReadBar& bar : staves[k])
            if (!bar.empty() && read.size() < want[k].size()) read.push_back(Describe(bar));
        EXPECT_EQ(read, want[k]) << "staff " << k + 1;
    }
}

// Grace notes take no time: the notes after them keep their onsets, at a
// bar's start as within it, and a slashed one is not read as a sixteenth.
TEST(VoicesPage, GraceNotesTakeNoTimeFromTheBar) {
    ExpectBars("grace-onsets.tif", 0,
               {// Before beamed sixteenths, two head widths left of them.
                "1:0:2/2 1:2:2/0 1:4:2/r 1:6:2/1 1:8:4/1 1:12:1/4 1:13:1/3 1:14:2/1 g/4",
                // At the bar's start, and a slashed one before a quarter.
                "1:0:2/7 1:2:2/6 1:4:4/5 1:8:4/4 1:12:4/3 g/7 g/5",
                "1:0:4/5 1:4:4/5 1:8:8/4 g/6"});
    // Slashed, after a dotted quarter and before a sixteenth with its stem down.
    ExpectBars("grace-onsets.tif", 1,
               {"1:0:6/7 1:6:1/9 1:7:1/r 1:8:2/11 1:10:2/r 1:12:4/7 g/8",
                "1:0:1/2 1:1:1/2 1:2:1/2 1:3:1/r 1:4:2/4 1:6:2/r 1:8:8/0", "1:0:16/0"});
}

// A cut of an engraved system: in the fourth bar a slashed grace note hangs
// from the upper voice's sixteenth beam, over the lower voice's eighths. It
// takes no time, so the sixteenths after it keep their onsets.
TEST(VoicesPage, AGraceNoteUnderABeamTakesNoTime) {
    const auto staves = ReadPage("grace-under-beam.tif");
    ASSERT_FALSE(staves.empty());
    ASSERT_GE(staves[0].size(), 4u);
    EXPECT_EQ(Describe(staves[0][3]), "1:0:3/9 1:3:1/r 1:4:4/6 1:8:1/9 1:9:1/7 1:10:1/7 1:11:1/7 "
                                     "2:0:4/1 2:4:2/2 2:6:2/2 2:8:2/0 2:10:2/0 g/8");
}

// Slashed grace notes inside beam groups (grace-in-beams.ly, LilyPond): small
// heads on ledger lines above the stave, a slur from a grace note's stem top
// over the group after it, a grace note under its group's beam, in bars of
// two voices and of one. None is read as a note of the stave's size, so the
// notes after them keep their onsets, and each keeps its step.
TEST(VoicesPage, GraceNotesInsideBeamGroupsTakeNoTime) {
    ExpectBars("grace-in-beams.tif", 0,
               {"1:0:1/10 1:1:1/9 1:2:1/8 1:3:1/7 1:4:2/6 1:6:2/11 1:8:4/5 1:12:4/7 2:0:8/0 2:8:8/-1 g/10 g/12",
                "1:0:2/5 1:2:2/6 1:4:1/7 1:5:1/8 1:6:1/10 1:7:1/9 1:8:4/10 1:12:4/10 g/7 g/11 g/11",
                "1:0:2/9 1:2:2/8 1:4:1/3 1:5:1/4 1:6:1/5 1:7:1/6 1:8:8/7 2:0:4/-2 2:4:4/-3 2:8:8/-2 g/10 g/2",
                "1:0:0/5 1:0:0/6 1:1:0/r 1:1:0/7 1:2:2/5 1:4:2/6 1:6:2/7 1:8:8/8 2:0:8/-5 2:8:8/-4 g/6",
                "1:0:1/7 1:1:1/9 1:2:1/8 1:3:1/9 1:4:1/10 1:5:1/9 1:6:1/8 1:7:1/7 1:8:8/6 g/7",
                // No grace note.
                "1:0:2/5 1:2:2/6 1:4:2/7 1:6:2/8 1:8:8/9"});
}

// Grace notes first in a system, just after the clef and key (grace-first.ly,
// LilyPond, one bar a system): acciaccaturas on and above the ledger lines
// over the stave and a slashed grace note in it, in bars of one voice and of
// two, further off their main notes than inside a bar. None is read as a
// note of the stave's size, so the notes after them keep their onsets.
TEST(VoicesPage, GraceNotesFirstInASystemTakeNoTime) {
    ExpectBars("grace-first.tif", 0,
               {"1:0:2/9 1:2:2/8 1:4:2/7 1:6:2/6 1:8:8/5 g/10",
                "1:0:4/11 1:4:4/10 1:8:8/9 2:0:8/-1 2:8:8/0 g/12",
                "1:0:4/6 1:4:2/5 1:6:2/4 1:8:8/3 g/7",
                "1:0:2/10 1:2:2/9 1:4:4/8 1:8:8/7 2:0:8/1 2:8:8/2 g/11",
                // No grace note.
                "1:0:4/6 1:4:4/7 1:8:8/8"});
}

// Beamed groups of two and three small unslashed sixteenth grace notes
// (grace-groups.ly, LilyPond): inside a beam group, before an unbeamed note
// with a natural in the group, over a lower voice. Every grace note of a group
// is read as one, none as a note of the stave's size, so the notes after them
// keep their onsets and values.
TEST(VoicesPage, EveryGraceNoteOfABeamedGroupTakesNoTime) {
    ExpectBars("grace-groups.tif", 0,
               {"1:0:2/5 1:2:2/r 1:4:2/6 1:6:1/3 1:7:1/4 1:8:1/2 1:9:1/3 1:10:1/1 1:11:1/-1 1:12:4/5 g/4 g/5",
                "1:0:4/r 1:4:2/8 1:6:2/9 1:8:8/10 g/5 g/6 g/7",
                "1:0:2/5 1:2:2/6 1:4:4/7 1:8:8/8 2:0:8/1 2:8:8/2 g/6 g/7",
                // No grace note.
                "1:0:4/6 1:4:4/7 1:8:8/8"});
    // On ledger lines over the stave (grace-ledgers.ly): before a lower head,
    // inside a beam group, the last of three beamed to its partners only on
    // its left; in the stave, set apart from its main note.
    ExpectBars("grace-ledgers.tif", 0,
               {"1:0:2/r 1:2:2/10 1:4:2/9 1:6:2/8 1:8:8/7 g/12 g/13",
                "1:0:2/6 1:2:2/11 1:4:4/9 1:8:8/8 g/11 g/12",
                "1:0:4/r 1:4:2/8 1:6:2/9 1:8:8/10 g/10 g/11 g/12",
                "1:0:4/r 1:4:2/1 1:6:2/2 1:8:8/3 g/2 g/3",
                "1:0:4/6 1:4:4/7 1:8:8/8"});
    // High on ledger lines (grace-group-ends.ly), the first one's stroke read as
    // a stem: its beam runs on its right only. Before a dotted note on the same
    // ledger lines over a lower voice, and before a lower beamed note.
    ExpectBars("grace-group-ends.tif", 0,
               {"1:0:8/r 1:8:2/12 1:10:2/12 1:12:4/13",
                "1:0:3/13 1:3:1/13 1:4:4/13 1:8:8/13 2:0:8/8 2:8:8/8 g/13 g/13 g/13",
                "1:0:4/r 1:4:2/10 1:6:2/9 1:8:8/8 g/12 g/13 g/13", "1:0:4/6 1:4:4/7 1:8:8/8"});
    // Two set so close under a beam of the stave's notes that their boxes overlap.
    ExpectBars("tuplet-bracket-slanted-rest.tif", 0,
               {"1:0:2/5 1:1:2/7 1:2:2/7 1:4:2/r 1:6:1/10 1:7:1/r 1:8:2/9 1:10:2/6 1:12:3/6 1:15:1/9 2:0:2/r "
                "2:2:2/3 2:4:12/2 g/10 g/11"});
}

// A cut of an engraved string part's bar (grace-group-middle.tif, LilyPond,
// seven flats): three beamed sixteenth grace notes on ledger lines over the
// stave, inside a beam group of thirty-seconds with its stems down. The last
// and the middle one's strokes are read as stems, the middle one's head as
// hollow; each is a grace note, so the notes after them keep their onsets.
TEST(VoicesPage, TheMiddleGraceNoteOfAGroupTakesNoTime) {
    ExpectBars("grace-group-middle.tif", 0,
               {"1:0:2/12 1:2:2/13 1:4:2/12 1:6:2/13 1:8:1/11 1:9:1/8 1:10:1/6 1:11:1/8 1:12:4/7 1:16:14/10 1:30:2/8 "
                "g/12 g/13 g/13"},
               false, false, 32);
}

// A cut of an engraved system (grace-pair-close.tif, MuseScore 3, an octave
// treble clef): in the second bar two beamed sixteenth grace notes set so
// close that the second one's head touches the first's, under the upper
// voice's beam. The first is a grace note, not a quarter, so the sixteenth
// after the pair keeps its onset.
TEST(VoicesPage, AGraceNoteWithItsPartnerSetCloseTakesNoTime) {
    const auto staves = ReadPage("grace-pair-close.tif");
    ASSERT_FALSE(staves.empty());
    ASSERT_EQ(staves[0].size(), 2u);
    // The upper voice up to the sextuplet after the pair (its 6 is left to the
    // tuplet setting), and the grace note.
    const std::string bar = Describe(staves[0][1]), upper = "1:0:2/12 1:2:2/r 1:4:2/13 1:6:1/10 1:7:1/11 ";
    EXPECT_EQ(bar.substr(0, upper.size()), upper);
    EXPECT_NE(bar.find(" g/11"), std::string::npos) << bar;
}

// Beamed triplets and quintuplets of the upper voice on a bass staff, their
// first note in a column with the lower voice, a tenuto and an accent between
// the first bar's quintuplet beam and its number: every note of each tuplet
// keeps its place in it, and the rests and notes after it keep their onsets.
TEST(VoicesPage, TupletsAboveALowerVoiceSpanAllTheirNotes) {
    ExpectBars("tuplets-voices-bass.tif", 0,
               {"1:0:2/8 1:1:2/6 1:2:2/7 1:4:4/r 1:8:1/1,5 1:8:1/7 1:9:1/6,8,10 1:10:1/4,8 1:11:1/8 1:12:2/r 1:14:1/10 "
                "1:15:1/8 2:0:2/4 2:2:2/5 2:4:8/6 2:12:2/7 2:14:2/5",
                "1:0:2/9 1:1:2/8 1:2:2/7 1:4:2/6 1:5:2/7 1:6:2/8 1:8:4/9 1:12:4/10 2:0:2/0 2:2:2/2 2:4:4/4 2:8:8/0",
                "1:0:4/r 1:4:1/5 1:4:1/6 1:5:1/7 1:6:1/8 1:7:1/9 1:8:4/10 1:12:2/9 1:13:2/8 1:14:2/7 2:0:8/3 2:8:8/4",
                "1:0:2/7 1:1:2/8 1:2:2/9 1:4:8/10 1:12:2/9 1:13:2/8 1:14:2/7 2:0:2/5 2:2:2/4 2:4:8/3 2:12:4/2"},
               true);
}

// Cuts of one system of a generated lead sheet (tools/train/broad/broadscore.py,
// seed 41015), engraved by LilyPond (bars 13-16) and MuseScore 3 (bars 25-27),
// tuplets of any count read: chord names stand close over the upper voice's
// beams, and a triangle after the root (read as "2": the second and fourth bars
// of the first cut) or a seventh's "7" (over the thirty-seconds of the second
// cut's middle bar) is no tuplet number. The beamed notes keep their plain
// values and the notes after them their onsets.
TEST(VoicesPage, ChordNamesOverBeamsAreNoTupletNumbers) {
    const auto lily = ReadPage("chord-names-over-beams.tif", true, true);
    ASSERT_FALSE(lily.empty());
    ASSERT_EQ(lily[0].size(), 4u);
    EXPECT_EQ(Describe(lily[0][0]), "1:0:2/12 1:2:2/13 1:4:0/12 1:4:0/13 1:5:0/13 1:5:0/11 1:6:2/8 1:8:4/7 1:12:4/10 "
                                    "2:0:8/6 2:8:2/7 2:10:2/5 2:12:4/3");
    // The upper voice of the second bar (its lower voice's flagged eighth is read otherwise).
    const std::string upper = "1:0:3/13 1:3:1/13 1:4:4/13 1:8:4/10 1:12:4/11 ";
    EXPECT_EQ(Describe(lily[0][1]).substr(0, upper.size()), upper);
    EXPECT_EQ(Describe(lily[0][2]), "1:0:4/10 1:4:4/10 1:8:1/13 1:9:1/13 1:10:1/13 1:11:1/13 1:12:3/13 1:15:1/10 "
                                    "2:0:12/3 2:12:2/5 2:14:2/5");
    // Thirty-seconds show at the sixteenth they start in; the grace note's
    // head rests on the first ledger line above the stave.
    EXPECT_EQ(Describe(lily[0][3]), "1:0:2/11 1:2:2/12 1:4:4/10 1:8:0/10 1:8:0/11 1:9:0/11 1:9:0/8 1:10:2/r 1:12:2/5 "
                                    "1:14:1/8 1:15:1/8 2:0:8/r 2:8:8/3 g/11");
    ExpectBars("chord-names-sevenths.tif", 0,
               {"1:0:2/11 1:2:2/10 1:4:1/10 1:5:1/11 1:6:1/10 1:7:1/10 1:8:3/9 1:11:1/8 1:12:4/5 2:0:2/2 2:2:2/2 "
                "2:4:8/0 2:12:2/0 2:14:2/1",
                "1:0:2/5 1:2:2/5 1:4:4/5 1:8:0/5 1:8:0/7 1:9:0/8 1:9:0/r 1:10:2/r 1:12:1/6 1:13:1/6 1:14:1/5 1:15:1/6 "
                "2:0:4/1 2:4:12/0",
                "1:0:4/7 1:4:1/6 1:5:1/8 1:6:1/7 1:7:1/10 1:8:4/10 1:12:4/7 2:0:2/1 2:2:2/1 2:4:8/r 2:12:2/3 2:14:2/0"},
               true, true);
}

// One system of a generated trombone part (tools/train/broad/broadscore.py,
// seed 43004, LilyPond), tuplets of any count read: the lower voice's eighth
// rest at the end of the third bar stands under a slur, where it reads as a
// "7" with the slur for a tuplet's arc. It is a rest, and the bar keeps its
// onsets and its printed quintuplets.
TEST(VoicesPage, ARestUnderASlurIsNoTupletNumber) {
    const auto staves = ReadPage("rests-under-slurs.tif", true);
    ASSERT_FALSE(staves.empty());
    ASSERT_EQ(staves[0].size(), 3u);
    // A rest, a quarter and two quintuplets of sixteenths over a half, a quarter, an
    // eighth and the rest; before, the upper voice's last note came a sixteenth early.
    // The second quintuplet's third note (13.6 sixteenths) stands over the rest (14)
    // and sounds before it.
    EXPECT_EQ(Describe(staves[0][2]), "1:0:4/r 1:4:4/11,13 1:8:1/12 1:8:1/9 1:9:1/7 1:10:1/3,8 1:11:1/3,8 1:12:1/8 "
                                      "1:12:1/9 1:13:1/11 1:14:1/12 1:15:1/13 2:0:8/4 2:8:4/2 2:12:2/5 2:14:2/r");
}

}  // namespace
