// The karaoke window of the program: "&Karaoke View" opens it across the top
// third of the main window, its menu works on the active karaoke view, and
// the lyrics of a MIDI file follow playback through the engine.

#include <QMdiArea>
#include <QMdiSubWindow>

#include "AppFixture.h"
#include "midi/SmfTestSupport.h"
#include "app/MidiWindows.h"
#include "midi/Midi.h"
#include "midiviews/MidiKaraokeView.h"
#include "platform/TimerLibrary.h"

namespace {

// Format 1, 120 ticks a quarter at 120 beats a minute: a tempo track and a track of four
// quarter notes, each with its syllable.
std::vector<uint8_t> LyricMidiFile()
{
    const std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> notes;
    const char* syllables[] = {"Twin-", "kle ", "lit-", "tle "};
    for (int i = 0; i < 4; ++i) {
        notes.push_back(0);
        notes.push_back(0xFF);
        notes.push_back(0x05);
        const std::string text = syllables[i];
        notes.push_back(static_cast<uint8_t>(text.size()));
        notes.insert(notes.end(), text.begin(), text.end());
        notes.insert(notes.end(), {0x00, 0x90, static_cast<uint8_t>(60 + i), 0x50});
        notes.push_back(120);
        notes.insert(notes.end(), {0x80, static_cast<uint8_t>(60 + i), 0x40});
    }
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
    return Smf(1, 120, {tempo, notes});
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
    // Free windows (Tile Windows): the karaoke view takes its own place.
    app.OnCommand(57651);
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

#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The two-page score with two verses under the upper staff of its first two bars,
// "a0 a1 ..." and "b0 b1 ...", and a repeat back to the start at the end of bar 2.
std::string TwoVerseScore(const std::string& path, int& syllables)
{
    CScoreDocModel model;
    model.SetScore(std::make_unique<CScore>(0, &model));
    CEnfReadStream stream(TwoPageScore(), 0, &model);
    EXPECT_TRUE(model.GetScore()->LoadEnf(&model, stream));
    CSystemManager& grid = model.GetScore()->GetPart(0)->GetSystemManager();
    syllables = 0;
    for (int system = 0; system < 2; ++system) {
        for (CMeasureChunk* chunk : grid.GetSystem(system)->GetMeasure(0)->GetChunks())
            if (auto* column = dynamic_cast<CVerticalEventChunk*>(chunk)) {
                for (int verse = 0; verse < 2; ++verse) {
                    CLyricRecord record;
                    record.Set((verse ? "b" : "a") + std::to_string(syllables), ' ', verse);
                    column->SetLyric(record, verse);
                }
                ++syllables;
            }
    }
    grid.GetSystem(1)->GetEndBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kRightRepeat);
    EXPECT_TRUE(SaveEnf(*model.GetScore(), path));
    return path;
}

} // namespace

TEST_F(AppTest, KaraokeSingsTheSecondVerseOnTheSecondPassOfAScore)
{
    CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", "Synth A");
    int syllables = 0;
    const std::string path = TwoVerseScore(folder.File("verses.enf"), syllables);
    ASSERT_GT(syllables, 1);
    CMelvora4App& app = StartQuiet();
    app.GetMainFrame()->resize(1000, 800);
    CMelvora4Doc* document = app.OpenDocumentFile(path);
    ASSERT_NE(document, nullptr);
    ProcessEvents();
    app.OnCommand(33134);
    ProcessEvents();
    auto* view = dynamic_cast<CMidiKaraokeView*>(app.GetMidiWindows()->ActiveMidiView());
    ASSERT_NE(view, nullptr);
    const CKaraokeLine* line = ShownLine(*view);
    ASSERT_NE(line, nullptr);

    CTimerLibrary* library = GetTimerLibrary();
    ASSERT_NE(library, nullptr);
    document->GetMidi()->Play();
    ProcessEvents();
    // Each syllable sung, in the order it becomes the current one, with the view's time then.
    std::vector<std::pair<std::string, int32_t>> sung;
    int last = -2;
    for (int64_t now = 0; now < 20'000'000 && (sung.empty() || !sung.back().first.empty()); now += 2000) {
        library->RunUntil(now + 2000);
        ProcessEvents();
        line = ShownLine(*view);
        if (line->current != last && line->current >= 0 && line->current < static_cast<int>(line->syllables.size())) {
            last = line->current;
            const CKaraokeSyllable& syllable = line->syllables[static_cast<std::size_t>(last)];
            sung.emplace_back(syllable.shown, view->GetCurrentTime());
            // In time: the view sings it from its time until the next one's.
            EXPECT_GE(view->GetCurrentTime(), syllable.time) << syllable.shown;
            if (last + 1 < static_cast<int>(line->syllables.size())) {
                EXPECT_LT(view->GetCurrentTime(), line->syllables[static_cast<std::size_t>(last + 1)].time);
            }
        }
    }
    document->GetMidi()->Stop();
    // Up to the bars without lyrics: the first verse on the first pass, the second on the second.
    const auto filler = std::find_if(sung.begin(), sung.end(), [](const auto& s) { return s.first.empty(); });
    const std::vector<std::pair<std::string, int32_t>> verses(sung.begin(), filler);
    ASSERT_GE(verses.size(), 4u);
    ASSERT_EQ(verses.size() % 2, 0u);
    const std::size_t half = verses.size() / 2;
    for (std::size_t i = 0; i < half; ++i) {
        EXPECT_EQ(verses[i].first.front(), 'a') << i;
        EXPECT_EQ(verses[half + i].first, "b" + verses[i].first.substr(1)) << i;
    }
    // The notes under the syllables were heard while they were sung.
    int heard = 0;
    for (const CCaptureMidiOut* output : outputs)
        for (const auto& entry : output->Entries())
            heard += (entry.message & 0xF0) == 0x90 && ((entry.message >> 16) & 0x7F) > 0 ? 1 : 0;
    EXPECT_GE(heard, static_cast<int>(verses.size()));
}
