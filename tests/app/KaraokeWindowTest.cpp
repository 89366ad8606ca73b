// The karaoke window of the program: "&Karaoke View" opens it across the top
// third of the main window, its menu works on the active karaoke view, and
// the lyrics of a MIDI file follow playback through the engine.

#include <QMdiArea>
#include <QMdiSubWindow>

#include "AppFixture.h"
#include "app/MidiWindows.h"
#include "midi/Midi.h"
#include "midiviews/MidiKaraokeView.h"
#include "platform/TimerLibrary.h"

namespace {

void AppendVarLen(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    int count = 0;
    do {
        bytes[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value);
    while (count-- > 0)
        out.push_back(static_cast<uint8_t>(bytes[count] | (count ? 0x80 : 0)));
}

// Format 1, 120 ticks a quarter at 120 beats a minute: a tempo track and a track of four
// quarter notes, each with its syllable.
std::vector<uint8_t> LyricMidiFile()
{
    const std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> notes;
    const char* syllables[] = {"Twin-", "kle ", "lit-", "tle "};
    for (int i = 0; i < 4; ++i) {
        AppendVarLen(notes, 0);
        notes.push_back(0xFF);
        notes.push_back(0x05);
        const std::string text = syllables[i];
        notes.push_back(static_cast<uint8_t>(text.size()));
        notes.insert(notes.end(), text.begin(), text.end());
        notes.insert(notes.end(), {0x00, 0x90, static_cast<uint8_t>(60 + i), 0x50});
        AppendVarLen(notes, 120);
        notes.insert(notes.end(), {0x80, static_cast<uint8_t>(60 + i), 0x40});
    }
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 120};
    for (const std::vector<uint8_t>* track : {&tempo, static_cast<const std::vector<uint8_t>*>(&notes)}) {
        out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(track->size())});
        out.insert(out.end(), track->begin(), track->end());
    }
    return out;
}

const CKaraokeLine* ShownLine(const CMidiKaraokeView& view)
{
    for (const CKaraokeLine& line : view.GetLines())
        if (line.track && line.height > 0)
            return &line;
    return nullptr;
}

} // namespace

TEST_F(AppTest, KaraokeViewOpensOnTopAndItsLyricsFollowPlayback)
{
    CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", "Synth A");
    CMelvora4App& app = StartQuiet();
    app.GetMainFrame()->resize(1000, 800);
    ProcessEvents();
    const std::string path = folder.File("twinkle.mid");
    WriteBytes(path, LyricMidiFile());
    CMelvora4Doc* document = app.OpenDocumentFile(path);
    ASSERT_NE(document, nullptr);
    CMidiWindows* windows = app.GetMidiWindows();
    app.OnCommand(33134);
    ProcessEvents();
    auto* view = dynamic_cast<CMidiKaraokeView*>(windows->ActiveMidiView());
    ASSERT_NE(view, nullptr);
    // Across the top third of the client area.
    QMdiArea& area = app.GetMainFrame()->MdiArea();
    const QMdiSubWindow* sub = area.activeSubWindow();
    EXPECT_EQ(sub->geometry(), QRect(0, 0, area.viewport()->width(), area.viewport()->height() / 3));

    const CKaraokeLine* line = ShownLine(*view);
    ASSERT_NE(line, nullptr);
    ASSERT_GE(line->syllables.size(), 4u);
    EXPECT_EQ(line->syllables[0].shown, "Twin");
    EXPECT_EQ(line->syllables[1].shown, "kle ");

    // The menu reaches the active karaoke view and stores its settings.
    app.GetMainFrame()->UpdateCommands();
    app.OnCommand(ID_KARAOKE_SMALLEST);
    EXPECT_EQ(view->GetTextSize(), 20);
    EXPECT_EQ(app.GetPrefInt(kKaraokeTextSize), 0);
    app.OnCommand(ID_KARAOKE_DASHES);
    EXPECT_TRUE(app.GetPrefBool(kKaraokeShowDashes));
    EXPECT_EQ(ShownLine(*view)->syllables[0].shown, "Twin-");

    // Playback through the engine on its manual clock: the syllable sung follows the notes heard.
    CTimerLibrary* library = GetTimerLibrary();
    ASSERT_NE(library, nullptr);
    document->GetMidi()->Play();
    ProcessEvents();
    ASSERT_TRUE(document->GetMidi()->IsPlaying());
    int64_t now = 0;
    const auto runTo = [&](int64_t micros) {
        for (; now < micros; now += 1000) {
            library->RunUntil(now + 1000);
            ProcessEvents();
        }
    };
    for (int i = 0; i < 4; ++i) {
        // A quarter lasts 500 ms: the middle of note i.
        runTo(500'000LL * i + 250'000);
        const int32_t time = view->GetCurrentTime();
        EXPECT_GE(time, 120 * i) << i;
        EXPECT_LT(time, 120 * (i + 1)) << i;
        EXPECT_EQ(ShownLine(*view)->current, i) << i;
        // The note of that syllable has been heard, the next one not yet.
        int heard = 0;
        for (const CCaptureMidiOut* output : outputs)
            for (const auto& entry : output->Entries())
                if ((entry.message & 0xF0) == 0x90 && ((entry.message >> 16) & 0x7F) > 0)
                    ++heard;
        EXPECT_EQ(heard, i + 1) << i;
    }
    runTo(3'000'000);
    EXPECT_FALSE(document->GetMidi()->IsPlaying());
}
