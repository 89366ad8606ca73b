// "Save as .WAV" renders the score's playback into a file; "MIDI Panic" silences every port.

#include "AppFixture.h"

#include <fstream>
#include <iterator>

#include "app/CommandTable.h"
#include "midi/Midi.h"
#include "platform/Profile.h"
#include "playback/MidiPlayback.h"

namespace {

// A file that cannot be opened yields an empty vector, so the size check in the caller also covers
// a missing file.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian number of up to 4 bytes, starting from its highest byte. The bytes 44 AC
// 00 00 give 0, 0, 0xAC and then 0xAC44, which is 44100. The caller must make sure that at + count
// lies within the bytes, as nothing is checked here.
uint32_t Le(const std::vector<uint8_t>& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int n = count - 1; n >= 0; --n)
        value = value << 8 | bytes[at + static_cast<size_t>(n)];
    return value;
}

// The channels that got "all notes off" (controller 123) on a port.
std::set<int> SilencedChannels(const CCaptureMidiOut& port)
{
    std::set<int> channels;
    // The status byte is the lowest: its high half 0xB is a control change, its low half the
    // channel, and the next byte the controller. 0x7BB3 is thus controller 123 on channel 3.
    for (const auto& entry : port.Entries())
        if ((entry.message & 0xF0) == 0xB0 && ((entry.message >> 8) & 0xFF) == 123)
            channels.insert(static_cast<int>(entry.message & 0x0F));
    return channels;
}

} // namespace

TEST_F(AppTest, MidiPanicStopsPlaybackAndEndsTheNotesOfEveryPortAndChannel)
{
    // The ports are named before the start so that the program opens both of them, which the count
    // of outputs confirms.
    CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", "Synth A\nSynth B\n");
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(outputs.size(), 2u);
    std::set<int> all;
    for (int channel = 0; channel < 16; ++channel)
        all.insert(channel);
    // The first round leaves playback stopped, so the second finds the program at rest. Even then
    // all 16 channels must be silenced, since a note may hang without any playback.
    for (const bool playing : {true, false}) {
        if (playing) {
            document->GetMidi()->Play();
            ProcessEvents();
            ASSERT_TRUE(CMidiPlayback::GetMidiPlayback(false)->IsPlaying());
        }
        // Empties the captures after playback has started, so that only what the panic command
        // sends is counted.
        for (CCaptureMidiOut* port : outputs)
            port->Clear();
        app.OnCommand(ID_MIDI_PANIC);
        EXPECT_FALSE(CMidiPlayback::GetMidiPlayback(false)->IsPlaying());
        for (CCaptureMidiOut* port : outputs)
            EXPECT_EQ(SilencedChannels(*port), all) << port->GetName() << (playing ? " while playing" : " at rest");
    }
}

TEST_F(AppTest, SaveAsWaveWritesTheScoresPlaybackAndFailsWithoutLosingTheEarlierFile)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    const std::string profileFolder = CProfile::GetFolder();
    const std::filesystem::path wave = folder.Path() / "sonatina.wav";
    std::string asked;
    std::string answer;
    // The answer is captured by reference, so the assignments further down change what the dialog
    // returns. While it is empty it stands for Cancel.
    app.SetSaveDialog([&](const std::string& suggested) {
        asked = suggested;
        return answer;
    });

    // Cancelled: nothing written, nothing said.
    app.OnCommand(ID_SAVE_AS_WAVE);
    EXPECT_EQ(asked, wave.string());
    EXPECT_FALSE(std::filesystem::exists(wave));

    // Written: a 16-bit stereo 44.1 kHz RIFF/WAVE file as long as the score plays, the document
    // unchanged and the playback engine back.
    answer = wave.string();
    EXPECT_TRUE(app.SaveAsWave(document));
    const std::vector<uint8_t> bytes = ReadAll(wave);
    // Must hold before the reads below, which index into the header without a check. Samples start
    // at byte 44, so a larger file has sound in it.
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
    EXPECT_EQ(Le(bytes, 22, 2), 2u);     // channels
    EXPECT_EQ(Le(bytes, 24, 4), 44100u); // rate
    EXPECT_EQ(Le(bytes, 34, 2), 16u);    // bits
    // A stereo frame of 16-bit samples takes 4 bytes, so the data size at offset 40 is divided by
    // 176400 bytes a second: 352800 bytes would be 2 seconds.
    const double seconds = Le(bytes, 40, 4) / (44100.0 * 4);
    EXPECT_GT(seconds, 2.0) << "the score plays for several seconds";
    // The data size and the 44 header bytes make up the whole file, so the size was filled in
    // after rendering and nothing follows the samples.
    EXPECT_EQ(Le(bytes, 40, 4) + 44, bytes.size());
    EXPECT_FALSE(document->IsModified());
    EXPECT_TRUE(app.IsPlaybackStarted());
    EXPECT_NE(CMidiPlayback::GetMidiPlayback(false), nullptr);
    // The profile folder is state shared by the whole program, so it must read the same after the
    // rendering as before it.
    EXPECT_EQ(CProfile::GetFolder(), profileFolder);
    EXPECT_FALSE(messages.Shown(24680));

    // A folder that cannot take the file: 24680, and no temporary file anywhere.
    answer = (folder.Path() / "missing" / "sonatina.wav").string();
    EXPECT_FALSE(app.SaveAsWave(document));
    EXPECT_TRUE(messages.Shown(24680));
    // Compares all bytes with those read after the successful save, so a rewritten file of the
    // same length would also be noticed.
    EXPECT_EQ(ReadAll(wave), bytes) << "the earlier file is whole";
    // Looks for a name that goes on after the extension, as a temporary file's would;
    // "sonatina.wav" itself does not match.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().string().find(".wav."), std::string::npos) << entry.path();
}
