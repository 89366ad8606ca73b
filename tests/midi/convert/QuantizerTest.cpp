// The quantiser's passes on small files: rounding, both passes, notes pushed
// into the next bar, tie chains, the one-voice pass and the triplet groups.

#include <gtest/gtest.h>

#include <sstream>

#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/convert/MidiQuantizer.h"
#include "midi/convert/SmfBuild.h"

using namespace smfbuild;

namespace {

// Format 1 at the division: an empty base track and one track of the events.
struct Doc {
    Doc(std::vector<Ev> events, int division = 120)
    {
        EXPECT_TRUE(Read(midi, File(1, division, {Track({}), Track(std::move(events))})));
        track = midi.GetPart(0)->GetTrack(1);
    }
    // Per bar: key@time+duration of each note-on, "t" for a tied continuation; c@time for controllers.
    std::string Notes() const
    {
        std::ostringstream out;
        for (int m = 0; m < track->GetMeasureCount(); ++m) {
            const CMidiMeasure* measure = track->GetMeasure(m);
            out << "[";
            for (int e = 0; e < measure->GetEventCount(); ++e) {
                const CMidiTrackEvent* event = measure->GetEvent(e);
                if (const auto* note = dynamic_cast<const CMidiNote*>(event)) {
                    if (note->GetStatus() != kMidiNote)
                        continue;
                    out << " " << note->GetKey() << "@" << note->GetTime() << "+" << note->GetDuration()
                        << (note->GetTiePrevious() ? "t" : "");
                    EXPECT_EQ(note->GetEnteredTime(), note->GetTime());
                    EXPECT_EQ(note->GetEnteredDuration(), note->GetDuration());
                } else if (event->GetStatus() == kMidiController) {
                    out << " c@" << event->GetTime();
                }
            }
            out << " ]";
        }
        return out.str();
    }
    CMidi midi;
    CMidiTrack* track = nullptr;
};

CMidiQuantizer Options(int mode, int32_t tolerance = 40)
{
    CMidiQuantizer q;
    q.roundingMode = mode;
    q.tolerance = tolerance;
    return q;
}

} // namespace

TEST(QuantizerTest, RoundingModesPinTheHalfway)
{
    struct Case {
        int32_t value;
        int mode;
        int32_t expected;
    } cases[] = {{59, 2, 0},   {60, 2, 0},  {61, 2, 120}, {130, 0, 120}, {130, 1, 240},
                 {130, 2, 120}, {120, 1, 120}, {0, 1, 0},  {179, 2, 120}, {181, 2, 240}};
    for (const Case& c : cases)
        EXPECT_EQ(CMidiQuantizer::RoundToGrid(c.value, 120, c.mode), c.expected) << c.value << " mode " << c.mode;
    // A grid under one tick counts as one tick.
    EXPECT_EQ(CMidiQuantizer::RoundToGrid(7, 0, 2), 7);
}

TEST(QuantizerTest, StartAndLengthPass)
{
    std::vector<Ev> events;
    Note(events, 61, 120, 60);
    Note(events, 60 + 480, 120, 62);
    Note(events, 960, 130, 64);
    for (int mode : {0, 1, 2}) {
        Doc d(events);
        CMidiQuantizer q = Options(mode);
        q.QuantizeMidiOnDuration(&d.midi, 120, 120);
        const char* lengths[] = {"120", "240", "120"};
        EXPECT_EQ(d.Notes(), std::string("[ 60@120+120 ][ 62@0+120 ][ 64@0+") + lengths[mode] + " ]") << mode;
    }
}

TEST(QuantizerTest, StartAndEndPassDeletesWhatRoundsToNothing)
{
    std::vector<Ev> events;
    Note(events, 50, 120, 60);
    Note(events, 10 + 480, 30, 62);
    Doc d(events);
    // The options' rounding mode is not used by this pass.
    CMidiQuantizer q = Options(0);
    q.QuantizeMidiOnOff(&d.midi, 120, 120);
    EXPECT_EQ(d.Notes(), "[ 60@0+120 ][ ]");
}

TEST(QuantizerTest, ANoteRoundedToTheBarEndMovesOnAControllerStays)
{
    std::vector<Ev> events;
    Note(events, 470, 100, 60);
    events.push_back({470, {0xB0, 7, 100}});
    Note(events, 480 + 10, 100, 64);
    Doc d(events);
    CMidiQuantizer q = Options(2);
    q.QuantizeMidiOnDuration(&d.midi, 120, 120);
    EXPECT_EQ(d.Notes(), "[ c@480 ][ 64@0+120 60@0+120 ]");
}

TEST(QuantizerTest, TieContinuationsFollowTheirHead)
{
    std::vector<Ev> events;
    Note(events, 400, 300, 60);
    Doc d(events);
    ASSERT_EQ(d.Notes(), "[ 60@400+80 ][ 60@0+220t ]");
    CMidiQuantizer q = Options(2);
    q.QuantizeMidiOnDuration(&d.midi, 120, 120);
    // The head at 360 carries the chain's 300, rounded to 240; the continuation was not rounded alone (to 240).
    EXPECT_EQ(d.Notes(), "[ 60@360+120 ][ 60@0+120t ]");
}

TEST(QuantizerTest, OneVoicePassUnifiesAndCutsChords)
{
    std::vector<Ev> events;
    Note(events, 0, 100, 60);
    Note(events, 0, 200, 64);
    Note(events, 120, 50, 67);
    Note(events, 240, 30, 60);
    Note(events, 240, 90, 64);
    Doc d(events);
    CMidiQuantizer q = Options(2);
    q.MakeMidiOneVoice(&d.midi, true);
    // 150 each, then cut to 120; the single note is cut by nothing; the last chord stays as it was.
    EXPECT_EQ(d.Notes(), "[ 60@0+120 64@0+120 67@120+50 60@240+30 64@240+90 ]");
}

TEST(QuantizerTest, OneVoiceCommonLengthByMode)
{
    std::vector<Ev> events;
    Note(events, 0, 100, 60);
    Note(events, 0, 200, 64);
    Note(events, 400, 10, 67);
    for (auto [mode, expected] : {std::pair{0, "100"}, {1, "200"}, {2, "150"}}) {
        Doc d(events);
        CMidiQuantizer q = Options(mode);
        q.MakeMidiOneVoice(&d.midi, true);
        EXPECT_EQ(d.Notes(), std::string("[ 60@0+") + expected + " 64@0+" + expected + " 67@400+10 ]") << mode;
    }
}

TEST(QuantizerTest, TripletGroupsOverTheGrid)
{
    std::vector<Ev> events;
    Note(events, 0, 240, 60);
    Note(events, 240, 240, 62);
    Note(events, 480, 240, 64);
    Note(events, 720, 160, 65);
    Doc d(events, 240);
    CMidiQuantizer q = Options(2, 80);
    const auto groups = q.FindTupletGroups(d.track->GetMeasure(0), 2, 3, 240);
    ASSERT_FALSE(groups.empty());
    const auto& first = groups[0];
    ASSERT_EQ(first.elements.size(), 4u);
    EXPECT_EQ(first.start, 0);
    EXPECT_EQ(first.length, 480);
    ASSERT_NE(first.elements[0].note, nullptr);
    EXPECT_EQ(first.elements[0].note->GetKey(), 60);
    EXPECT_EQ(first.elements[0].length, 160);
    EXPECT_EQ(first.elements[1].note, nullptr);
    EXPECT_EQ(first.elements[1].length, 0);
    ASSERT_NE(first.elements[2].note, nullptr);
    EXPECT_EQ(first.elements[2].note->GetKey(), 62);
    EXPECT_EQ(first.elements[3].note, nullptr);
    EXPECT_EQ(first.elements[3].length, 160);
    // The note at 480 starts the next group; the 160-tick note is no candidate.
    for (std::size_t g = 1; g < groups.size(); ++g)
        for (const auto& element : groups[g].elements)
            if (element.note) {
                EXPECT_NE(element.note->GetKey(), 65);
            }
    for (const auto& element : first.elements)
        if (element.note) {
            EXPECT_NE(element.note->GetKey(), 64);
        }

    // With the tuplet flag the grouped notes keep their times and lengths.
    q.tuplets = true;
    q.QuantizeMeasureOnDuration(d.track->GetMeasure(0), 240, 240);
    EXPECT_EQ(d.Notes(), "[ 60@0+240 62@240+240 64@480+240 65@720+240 ]");
}
