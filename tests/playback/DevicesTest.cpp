/*
 * Checks how device names and stored text become selection masks, and what the port manager keeps
 * and sends for its devices. Every test builds a playback fixture from given device names, then
 * compares masks, lists, records or sent words. In a mask, device n has bit n + 1; bit 0 belongs
 * to the Mapper.
 */
#include <gtest/gtest.h>

#include "platform/Profile.h"
#include "playback/MidiPortManager.h"
#include "PlaybackFixture.h"

namespace {

TEST(MidiDevices, OutputSelectionFromTheProfile)
{
    struct Case {
        std::vector<std::string> devices;
        std::string stored;
        uint32_t mask;
    };
    // Synth B is device 1 and takes bit 2, the Mapper takes bit 0, so the last row gives 0b101;
    // the blank line between the names selects nothing.
    const Case cases[] = {
        {{"Synth A", "VST plugins"}, "", 0b100},     // empty: only the software synthesiser
        {{"Synth A"}, "", 0b001},                     // empty without it: the Mapper
        {{"Synth A"}, "synth a\n", 0b001},            // letter case differs: nothing by that name
        {{"Dup", "Dup"}, "Dup\n", 0b010},             // two of one name: the first
        {{"Synth A", "Synth B"}, "Gone\nOld\n", 0b001}, // vanished names: the Mapper
        {{"Synth A", "Synth B"}, "Synth B\n\nMIDI Mapper\n", 0b101},
    };
    for (const Case& c : cases) {
        CPlaybackFixture engine(c.devices, {}, c.stored);
        EXPECT_EQ(LoadMidiOutSelection(), c.mask) << c.stored;
        EXPECT_EQ(engine.Ports().GetOutputMask(), c.mask);
    }
}

TEST(MidiDevices, InputSelectionFromTheProfile)
{
    struct Case {
        std::vector<std::string> devices;
        std::string stored;
        uint32_t mask;
    };
    const Case cases[] = {
        {{}, "In A\n", 0},                 // no inputs: mask 0
        {{"In A", "In B"}, "", 0b010},     // nothing stored: the first input
        {{"In A", "In B"}, "Gone\n", 0b010},
        {{"In A", "In B"}, "In B\n", 0b100},
    };
    for (const Case& c : cases) {
        CPlaybackFixture engine({"Synth"}, c.devices, "", c.stored);
        EXPECT_EQ(engine.Ports().GetInputMask(), c.mask) << c.stored;
    }
}

TEST(MidiDevices, MaskBitsStopAtTheThirtyFirstDevice)
{
    EXPECT_EQ(MidiDeviceMaskBit(-1), 1u);
    EXPECT_EQ(MidiDeviceMaskBit(0), 2u);
    EXPECT_EQ(MidiDeviceMaskBit(30), 0x80000000u);
    // A 32nd device would share bit 0 with the Mapper: it gets no bit and is not listed.
    EXPECT_EQ(MidiDeviceMaskBit(31), 0u);
    EXPECT_EQ(MidiDeviceMaskBit(32), 0u);
    std::vector<std::string> many;
    for (int i = 0; i < 33; ++i)
        many.push_back("Dev " + std::to_string(i));
    // 33 devices are two more than the mask has bits for. Outputs list the Mapper plus 31 devices,
    // 32 in all; inputs have no Mapper and list 31.
    CPlaybackFixture engine(many, many);
    EXPECT_EQ(EnumerateMidiOutDevices().size(), 32u);
    EXPECT_EQ(EnumerateMidiInDevices().size(), 31u);
}

TEST(MidiDevices, TheMapperRecordAndItsVolumes)
{
    CPlaybackFixture engine;
    const CMidiOutDevice& mapper = engine.Ports().GetOutputs().at(0);
    EXPECT_EQ(mapper.GetName(), "MIDI Mapper");
    EXPECT_EQ(mapper.GetPort(), 0);
    EXPECT_EQ(mapper.caps.technology, 5);
    EXPECT_EQ(mapper.caps.voices, 16);
    EXPECT_EQ(mapper.caps.channelMask, 0xFFFF);
    engine.ClearWords();
    mapper.SendVolumes();
    // Each word has a tag in the top byte, the port in the next and a value in the low 16 bits:
    // left volume, right volume, then a percentage, here 0x64 = 100.
    EXPECT_EQ(engine.Words(), (std::vector<uint32_t>{0x8300FFFF, 0x8400FFFF, 0x85000064}));
    // A copy, so the changed volumes stay out of the manager's own record.
    CMidiOutDevice device = engine.Ports().GetOutputs().at(2);
    device.leftVolume = 32768;
    device.rightVolume = 100;
    engine.ClearWords();
    device.SendVolumes();
    // Port 2 shows in the second byte. 32768 of 65535 is 50 percent, 0x32, and the much lower
    // right volume does not pull it down.
    EXPECT_EQ(engine.Words(), (std::vector<uint32_t>{0x83028000, 0x84020064, 0x85020032}));
}

TEST(MidiDevices, ChannelColoursWrapIntoTheSixteenSettings)
{
    CPlaybackFixture engine;
    // The id is 1284 plus the channel brought into 0..15. A plain C++ remainder of -17 is -1, so
    // negatives need a further wrap: -17 becomes 15, id 1299.
    const std::pair<int, uint32_t> cases[] = {{0, 1284}, {15, 1299}, {16, 1284}, {17, 1285}, {-1, 1299}, {-17, 1299}};
    for (const auto& [channel, id] : cases)
        EXPECT_EQ(GetMidiChannelColor(channel), engine.Settings().GetPrefDword(id)) << channel;
}

TEST(MidiDevices, EditDevicesAppliesTheDialogsChoice)
{
    CPlaybackFixture engine({"Synth A", "Synth B"}, {"In A"});
    int recomputed = 0;
    engine.Ports().SetRecomputeScores([&] { ++recomputed; });
    EXPECT_FALSE(engine.Ports().EditDevices([](MidiDeviceChoice&) { return false; }));
    EXPECT_EQ(engine.Ports().GetOutputMask(), 1u);
    EXPECT_EQ(recomputed, 0);
    const bool applied = engine.Ports().EditDevices([](MidiDeviceChoice& choice) {
        choice.outputMask = 0b110;
        choice.inputMask = 0b10;
        choice.modWheelVelocity = true;
        // Entry 0 is the Mapper, so index 1 is Synth A; bit 0 of the drum mask stands for channel
        // 0.
        choice.outputs[1].banks[0].drumMask = 0x0001;
        return true;
    });
    EXPECT_TRUE(applied);
    EXPECT_EQ(engine.Ports().GetOutputMask(), 0b110u);
    EXPECT_EQ(engine.Ports().GetInputMask(), 0b10u);
    EXPECT_TRUE(engine.Settings().GetSettingBool(1825));
    EXPECT_EQ(recomputed, 1);
    EXPECT_TRUE(engine.Ports().GetOutputs()[1].IsDrumChannel(0));
}

} // namespace
