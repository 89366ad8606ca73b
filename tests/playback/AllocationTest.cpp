/*
 * Checks how the port manager gives instruments their port and channel, shares slots between them
 * and frees them again. Each test builds a playback engine from device names and a list of
 * selected outputs, fills a document with instruments, calls the port manager, then compares the
 * instruments' places and the slots. Ports count from 1 and channels from 0, so channel 9 is the
 * one kept for drums. The last test repeats the grouping in a document with a score, where the
 * staff takes part in the key.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "PlaybackFixture.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "playback/MidiPortManager.h"
#include "playback/NoteAudition.h"

namespace {

// A MIDI document of its own with an instrument list.
struct Document {
    // The list and the document are linked both ways, so that code given only the document finds
    // the instruments.
    Document()
    {
        list.SetMidi(&midi);
        midi.SetOwnInstrumentList(&list);
    }
    // Unlinks the list before the members go. The document only borrows it, and members are
    // destroyed in reverse order, midi first and then list.
    ~Document() { midi.SetOwnInstrumentList(nullptr); }
    // With sounding false the instrument counts as used by controllers only, which the allocation
    // treats apart from instruments that play notes. The pointer returned belongs to the list.
    CMidiInstrument* Add(int program, bool sounding, bool drum = false)
    {
        CMidiInstrument* instrument = list.CreateInstrument();
        instrument->SetProgram(static_cast<uint8_t>(program));
        instrument->SetDrumFlag(drum);
        instrument->SetTransposition(0);
        instrument->AddUse(sounding);
        return instrument;
    }
    CMidiInstrumentList list;
    CMidi midi;
};

std::pair<int, int> PlaceOf(const CMidiInstrument* instrument)
{
    return {instrument->GetPort(), instrument->GetChannel()};
}

TEST(ChannelAllocation, TwentyInstrumentsOnTwoDevicesSkipTheDrumChannel)
{
    CPlaybackFixture engine({"Synth A", "Synth B"}, {}, "Synth A\nSynth B\n");
    Document doc;
    std::vector<CMidiInstrument*> instruments;
    for (int i = 0; i < 20; ++i)
        instruments.push_back(doc.Add(i, true));
    EXPECT_TRUE(engine.Ports().AutoAssignChannels(doc.midi));
    // Channel 9 is left out, so one device takes 15 melodic instruments. Numbers 15 to 19 go on to
    // port 2, starting again at channel 0.
    const int firstDevice[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(PlaceOf(instruments[static_cast<size_t>(i)]), std::make_pair(1, firstDevice[i])) << i;
    for (int i = 15; i < 20; ++i)
        EXPECT_EQ(PlaceOf(instruments[static_cast<size_t>(i)]), std::make_pair(2, i - 15)) << i;
}

TEST(ChannelAllocation, MoreSoundingInstrumentsThanChannelsShareByProgram)
{
    CPlaybackFixture engine({"Synth A"}, {}, "Synth A\n");
    Document doc;
    // 15 non-drum channels; 18 sounding instruments of 12 programs, transposed two ways; one used only by controllers.
    std::vector<CMidiInstrument*> sounding;
    for (int i = 0; i < 18; ++i) {
        // Instruments 12 to 17 repeat programs 0 to 5 but are transposed by 12, so grouping by
        // program and transposition gives 18 groups and grouping by program alone gives 12.
        sounding.push_back(doc.Add(i % 12, true));
        sounding.back()->SetTransposition(i < 12 ? 0 : 12);
    }
    CMidiInstrument* controllersOnly = doc.Add(40, false);
    EXPECT_TRUE(engine.Ports().AutoAssignChannels(doc.midi));
    // 18 (program, transposition) groups exceed 15: one channel per program.
    for (int i = 12; i < 18; ++i)
        EXPECT_EQ(PlaceOf(sounding[static_cast<size_t>(i)]), PlaceOf(sounding[static_cast<size_t>(i - 12)])) << i;
    std::set<std::pair<int, int>> used;
    for (const CMidiInstrument* instrument : sounding)
        used.insert(PlaceOf(instrument));
    EXPECT_EQ(used.size(), 12u);
    EXPECT_EQ(used.count({1, 9}), 0u);
    // The instrument of controllers only shares the channel after the last group.
    EXPECT_EQ(PlaceOf(controllersOnly), std::make_pair(1, 13));
}

TEST(ChannelAllocation, LockedInstrumentsKeepTheirPlace)
{
    CPlaybackFixture engine({"Synth A", "Synth B"}, {}, "Synth A\n");
    Document doc;
    CMidiInstrument* locked = doc.Add(5, true);
    locked->SetPort(1);
    locked->SetChannel(0);
    locked->SetChannelLocked(true);
    // Locked to port 2, whose device exists but is not among the selected outputs. It must change
    // port yet keep its channel 3.
    CMidiInstrument* unselected = doc.Add(6, true);
    unselected->SetPort(2);
    unselected->SetChannel(3);
    unselected->SetChannelLocked(true);
    CMidiInstrument* free1 = doc.Add(7, true);
    CMidiInstrument* free2 = doc.Add(8, true);
    EXPECT_TRUE(engine.Ports().AutoAssignChannels(doc.midi));
    EXPECT_EQ(PlaceOf(locked), std::make_pair(1, 0));
    EXPECT_EQ(PlaceOf(unselected), std::make_pair(1, 3)) << "moved to the lowest selected output";
    // Channel 0 is held by the locked instrument, so the free ones start at 1. Locked places are
    // taken out before any free instrument is placed, whatever the order in the list.
    EXPECT_EQ(PlaceOf(free1), std::make_pair(1, 1));
    EXPECT_EQ(PlaceOf(free2), std::make_pair(1, 2));
}

TEST(ChannelAllocation, ALockedDrumWithoutChannelOnADeviceWithoutDrumsGetsChannelTen)
{
    CPlaybackFixture engine({"Synth A"}, {}, "Synth A\n");
    MidiDeviceChoice choice;
    engine.Ports().EditDevices([&](MidiDeviceChoice& c) {
        // Bit 1 of the mask and outputs[1] both stand for port 1. Its first bank is left with no
        // drum channel at all.
        c.outputMask = 0b10;
        c.outputs[1].banks[0].drumMask = 0;
        return true;
    });
    Document doc;
    CMidiInstrument* drum = doc.Add(0, true, true);
    drum->SetPort(1);
    // Outside 0 to 15, so the lock holds no usable channel. With no drum channel to choose from,
    // the drum falls back to channel 9, the tenth.
    drum->SetChannel(200);
    drum->SetChannelLocked(true);
    engine.Ports().CollectLockedInstruments(doc.midi, true);
    EXPECT_EQ(PlaceOf(drum), std::make_pair(1, 9));
}

TEST(ChannelAllocation, SharersKeepTheSlotUntilTheLastGoes)
{
    CPlaybackFixture engine({"Synth A"}, {}, "Synth A\n");
    Document doc;
    CMidiInstrument* a = doc.Add(10, true);
    CMidiInstrument* b = doc.Add(11, true);
    for (CMidiInstrument* instrument : {a, b}) {
        instrument->SetPort(1);
        instrument->SetChannel(4);
    }
    engine.Ports().AssignChannel(1, 4, a);
    engine.Ports().AssignChannel(1, 4, b);
    // The slot shows the program of the instrument assigned last, 11, though both share it.
    // Program 255 marks an empty slot, which comes only after the second release.
    EXPECT_EQ(engine.Ports().GetSlot(1, 4)->program, 11);
    engine.Ports().ReleaseInstrument(a);
    EXPECT_NE(engine.Ports().GetSlot(1, 4)->program, 255);
    EXPECT_FALSE(engine.Ports().IsAllocated(a));
    engine.Ports().ReleaseInstrument(b);
    EXPECT_EQ(engine.Ports().GetSlot(1, 4)->program, 255);
}

TEST(ChannelAllocation, PanOnASharedChannelReachesEveryInstrument)
{
    CPlaybackFixture engine({"Synth A"}, {}, "Synth A\n");
    std::vector<int> codes;
    engine.Ports().SetConsoleNotifier([&](int code) { codes.push_back(code); });
    Document doc;
    CMidiInstrument* a = doc.Add(10, true);
    CMidiInstrument* b = doc.Add(11, true);
    for (CMidiInstrument* instrument : {a, b}) {
        instrument->SetPort(1);
        instrument->SetChannel(4);
        engine.Ports().AssignChannel(1, 4, instrument);
    }
    // One call must update the slot, the other instrument on the channel and the console. The
    // console is told once, not once per instrument.
    a->SetPan(20);
    EXPECT_EQ(b->GetPan(), 20);
    EXPECT_EQ(engine.Ports().GetSlot(1, 4)->pan, 20);
    EXPECT_EQ(codes, std::vector<int>{16});
    // Not allocated: nothing changes and nothing is notified.
    engine.Ports().ReleaseInstrument(a);
    engine.Ports().ReleaseInstrument(b);
    codes.clear();
    a->SetMainVolume(30);
    EXPECT_TRUE(codes.empty());
}

TEST(ChannelAllocation, AnAllocatedInstrumentThatIsReassignedMovesItsSlot)
{
    CPlaybackFixture engine({"Synth A"}, {}, "Synth A\n");
    Document doc;
    CMidiInstrument* a = doc.Add(10, true);
    a->SetPort(1);
    a->SetChannel(7);
    engine.Ports().AssignChannel(1, 7, a);
    // Assigning and acquiring give two uses. Moving the slot from channel 7 to 0 must carry both
    // over, or a later release would free the channel too early.
    engine.Ports().AcquireInstrument(a);
    EXPECT_TRUE(engine.Ports().AutoAssignChannels(doc.midi));
    EXPECT_EQ(PlaceOf(a), std::make_pair(1, 0));
    EXPECT_EQ(engine.Ports().GetSlot(1, 7)->program, 255);
    EXPECT_EQ(engine.Ports().GetSlot(1, 0)->program, 10);
    EXPECT_EQ(engine.Ports().GetUseCount(a), 2);
    EXPECT_EQ(engine.Ports().GetChannelMap().count({1, 0}), 1u);
}

TEST(ChannelAllocation, AnInstrumentOnAVanishedPortIsPlacedOnAFreeChannel)
{
    CPlaybackFixture engine({"Synth A"}, {}, "Synth A\n");
    Document doc;
    CMidiInstrument* a = doc.Add(10, true);
    a->SetPort(9);
    a->SetChannel(3);
    engine.Ports().AllocateDocument(doc.midi);
    // Port 9 does not exist, so the old channel 3 is not kept either: the instrument goes to the
    // first free place.
    EXPECT_EQ(PlaceOf(a), std::make_pair(1, 0));
    EXPECT_TRUE(engine.Ports().IsAllocated(a));
}

TEST(ChannelAllocation, MoveInstrumentSendsTheMoveWord)
{
    CPlaybackFixture engine({"Synth A"}, {}, "Synth A\n");
    Document doc;
    CMidiInstrument* a = doc.Add(10, true);
    a->SetPort(1);
    a->SetChannel(2);
    engine.Ports().AssignChannel(1, 2, a);
    // Drops the words sent by the assignment, so that the first word left is the one from the
    // move. The two refused moves, to an unknown port and to channel 16, must not send any before
    // it.
    engine.ClearWords();
    EXPECT_FALSE(engine.Ports().MoveInstrument(a, 5, 0));
    EXPECT_FALSE(engine.Ports().MoveInstrument(a, 1, 16));
    EXPECT_TRUE(engine.Ports().MoveInstrument(a, 1, 9));
    ASSERT_FALSE(engine.Words().empty());
    // Source and target are each port * 16 + channel: 0x12 is port 1, channel 2, and 0x19 is port
    // 1, channel 9. Together they give 0x9C012019. Arriving on channel 9 also turns the instrument
    // into a drum.
    EXPECT_EQ(engine.Words().front(), 0x9C000000u | 0x12u << 12 | 0x19u);
    EXPECT_TRUE(a->IsDrumFlag());
    EXPECT_EQ(engine.Ports().GetChannelMap().count({1, 9}), 1u);
}

} // namespace

#include "score/GridFixture.h"

namespace {

TEST(ChannelAllocation, InAScoreInstrumentsGroupByStaffAndProgramThenByStaff)
{
    struct Case {
        int programs;        // distinct programs on each staff
        bool byStaff;        // grouped by staff alone
        int expectedGroups;  // channels the sounding instruments take
    };
    // Four staves of four voices: 16 sounding instruments exceed the 15 channels, so they
    // group. 4 x 2 (staff, program) keys fit; 4 x 4 do not, and one channel a staff remains.
    constexpr int kStaves = 4;
    constexpr int kVoices = 4;
    const Case cases[] = {{2, false, 8}, {4, true, 4}};
    for (const Case& c : cases) {
        CPlaybackFixture engine({"Synth A"}, {}, "Synth A\n");
        CGridFixture grid(kStaves, 1);
        CMidi& midi = *grid.doc.GetMidi();
        ASSERT_NE(midi.GetScore(), nullptr);
        CMidiInstrumentList& list = grid.doc.GetInstrumentList();
        std::vector<CMidiInstrument*> instruments;
        for (int staff = 0; staff < kStaves; ++staff)
            for (int voice = 0; voice < kVoices; ++voice) {
                CMidiInstrument* instrument = list.CreateInstrument();
                instrument->SetStaffLink(grid.Staff(staff), voice);
                // With two programs the voices of a staff have programs 0, 1, 0, 1, which gives 8
                // groups; with four each voice has its own, and 16 groups are one too many for 15
                // channels.
                instrument->SetProgram(static_cast<uint8_t>(voice % c.programs));
                instrument->AddUse(true);
                instruments.push_back(instrument);
            }
        CMidiInstrument* controllersOnly = list.CreateInstrument();
        controllersOnly->SetProgram(50);
        controllersOnly->AddUse(false);
        engine.Ports().AutoAssignChannels(midi);
        std::map<std::pair<int, int>, std::set<std::pair<int, int>>> channelsOfKey;
        std::set<std::pair<int, int>> used;
        for (size_t n = 0; n < instruments.size(); ++n) {
            // Instruments were added staff by staff, four at a time, so the index divided by four
            // gives the staff back: number 6 is on staff 1.
            const int staff = static_cast<int>(n) / kVoices;
            const int key = c.byStaff ? 0 : instruments[n]->GetProgram();
            channelsOfKey[{staff, key}].insert(PlaceOf(instruments[n]));
            used.insert(PlaceOf(instruments[n]));
        }
        EXPECT_EQ(used.size(), static_cast<size_t>(c.expectedGroups)) << c.programs;
        for (const auto& [key, channels] : channelsOfKey)
            EXPECT_EQ(channels.size(), 1u) << "one channel a group";
        // Groups take channels from 0 up, so with 8 groups the next channel is 8 and with 4 it is
        // 4. Both stay below the drum channel, so no gap has to be counted.
        EXPECT_EQ(PlaceOf(controllersOnly), std::make_pair(1, c.expectedGroups)) << "the channel after the last group";
        // The links go before the staves do.
        for (int i = 0; i < list.GetCount(); ++i)
            list.GetAt(i)->ClearStaffLink();
    }
}

} // namespace
