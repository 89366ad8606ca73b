// "Jukebox..." in the program: a play list of a score and a MIDI file plays
// both in order to the capture output, damaged and missing entries are
// skipped, the floating window is raised rather than made twice, and the
// MIDI commands wait while the jukebox plays.

#include <QListWidget>
#include <QSlider>

#include "AppFixture.h"
#include "midi/SmfTestSupport.h"
#include "app/MidiWindows.h"
#include "midi/Midi.h"
#include "midiviews/dialogs/JukeboxDialogs.h"
#include "platform/TimerLibrary.h"
#include "playback/DocumentTransport.h"
#include "playback/Jukebox.h"
#include "support/ModalScript.h"

namespace {

// Format 1, 120 ticks a quarter at 120 beats a minute: two quarter notes, keys 90 and 91.
std::vector<uint8_t> TwoNoteMidiFile()
{
    const std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    const std::vector<uint8_t> notes = {0x00, 0x90, 90, 0x50, 0x78, 0x80, 90, 0x40,
                                        0x00, 0x90, 91, 0x50, 0x78, 0x80, 91, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    return Smf(1, 120, {tempo, notes});
}

// Note-on keys heard on the outputs, in time order.
std::vector<int> HeardKeys(const std::vector<CCaptureMidiOut*>& outputs)
{
    std::vector<std::pair<int64_t, int>> heard;
    for (const CCaptureMidiOut* output : outputs)
        for (const auto& entry : output->Entries())
            if ((entry.message & 0xF0) == 0x90 && ((entry.message >> 16) & 0x7F) > 0)
                heard.emplace_back(entry.micros, static_cast<int>((entry.message >> 8) & 0x7F));
    std::stable_sort(heard.begin(), heard.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> keys;
    for (const auto& [micros, key] : heard)
        keys.push_back(key);
    return keys;
}

} // namespace

TEST_F(AppTest, JukeboxPlaysAScoreAndAMidiFileInOrderAndSkipsDamagedFiles)
{
    CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", "Synth A");
    CMelvora4App& app = StartQuiet();
    const std::string midi = folder.File("two.mid");
    WriteBytes(midi, TwoNoteMidiFile());
    const std::string damaged = folder.File("damaged.mid");
    WriteBytes(damaged, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    const std::string missing = folder.File("missing.enf");
    CJukebox* jukebox = CJukebox::GetJukebox(true);
    jukebox->PlayList() = {score, damaged, missing, midi};
    const std::size_t documents = app.GetDocuments().size();

    // "Jukebox...": the dialog lists the files; "Play this list" with no pause.
    OnNextModal<CJukeboxDialog>([](CJukeboxDialog& dialog) {
        EXPECT_EQ(dialog.List()->count(), 4);
        EXPECT_EQ(dialog.List()->item(0)->text(), "sonatina.enf");
        dialog.PauseSlider()->setValue(0);
        dialog.accept();
    });
    app.OnCommand(ID_JUKEBOX);
    for (int round = 0; round < 5; ++round)
        ProcessEvents();
    CJukeboxFloating* floating = CJukeboxFloating::GetFloatingJukebox(false, nullptr);
    ASSERT_NE(floating, nullptr);
    ASSERT_TRUE(IsJukeboxPlaying());
    // The jukebox's documents have no window and are not the program's documents.
    EXPECT_EQ(app.GetDocuments().size(), documents);
    EXPECT_EQ(floating->GetNowPlaying(), "sonatina.enf");
    // The damaged file says what is wrong with it and is skipped; the missing one is skipped quietly.
    EXPECT_LE(messages.Messages().size(), 1u);

    // While it plays the MIDI commands and the transport wait.
    app.GetMainFrame()->UpdateCommands();
    EXPECT_FALSE(app.GetMidiWindows()->UpdateCommand(33134, nullptr)->enabled);
    EXPECT_FALSE(IsTransportCommandEnabled(jukebox->GetCurrentDocument()->GetMidi()));

    // "Jukebox..." while the window exists only raises it.
    app.OnCommand(ID_JUKEBOX);
    ProcessEvents();
    EXPECT_EQ(CJukeboxFloating::GetFloatingJukebox(false, nullptr), floating);

    CTimerLibrary* library = GetTimerLibrary();
    ASSERT_NE(library, nullptr);
    std::vector<std::string> playing = {floating->GetNowPlaying()};
    for (int64_t now = 0; now < 120'000'000 && IsJukeboxPlaying(); now += 2000) {
        library->RunUntil(now + 2000);
        ProcessEvents();
        if (floating->GetNowPlaying() != playing.back())
            playing.push_back(floating->GetNowPlaying());
    }
    EXPECT_FALSE(IsJukeboxPlaying());
    EXPECT_EQ(playing, (std::vector<std::string>{"sonatina.enf", "two.mid", "----"}));
    const std::vector<int> keys = HeardKeys(outputs);
    ASSERT_GE(keys.size(), 3u);
    // The score's notes, then the two of the MIDI file, last.
    EXPECT_EQ(std::vector<int>(keys.end() - 2, keys.end()), (std::vector<int>{90, 91}));
    EXPECT_EQ(std::count(keys.begin(), keys.end() - 2, 90) + std::count(keys.begin(), keys.end() - 2, 91), 0);
    EXPECT_EQ(jukebox->GetCurrentDocument(), nullptr);

    // Stop brings the play-list dialog back.
    bool dialogCame = false;
    WhenModalShows<CJukeboxDialog>([&dialogCame](CJukeboxDialog& dialog) {
        dialogCame = true;
        dialog.reject();
    });
    floating->reject();
    ProcessEvents(200);
    EXPECT_TRUE(dialogCame);
    EXPECT_EQ(CJukeboxFloating::GetFloatingJukebox(false, nullptr), nullptr);
}
