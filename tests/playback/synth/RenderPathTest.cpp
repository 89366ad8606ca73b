#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "playback/MidiPortManager.h"
#include "playback/PlayDocument.h"
#include "playback/synth/GmSynth.h"

using namespace synth_test;
using play_test::CPlayDoc;

namespace {

constexpr int kScale[] = {60, 62, 64, 65, 67, 69, 71, 72};

// The playback engine on a manual clock, its outputs the synthesisers.
class CSynthEngine {
public:
    CSynthEngine(const std::string& plugins, const std::string& outNames) : m_env(plugins)
    {
        auto clock = std::make_unique<CManualTimerClock>();
        m_clock = clock.get();
        auto library = std::make_unique<CTimerLibrary>(std::move(clock), nullptr, false);
        InstallSynthesisers(*library);
        GmSynthOptions options;
        options.soundFont = std::string(kSoundFontFolder) + "/TimGM6mb.sf2";
        options.reverb = false;
        options.chorus = false;
        auto mapper = std::make_unique<CGmMidiPort>(options);
        m_mapper = mapper.get();
        library->SetMapperPort(std::move(mapper));
        m_engine = std::make_unique<CPlaybackFixture>(std::move(library), outNames);
        // The fixture brings its own settings: the plug-in list goes there too.
        m_engine->Settings().BeginSettingSet(false);
        m_engine->Settings().DefineString(CNativeSoundsPlayer::kSettingPlugins, false, plugins, true);
        m_engine->Ports();
    }
    ~CSynthEngine()
    {
        m_engine.reset();
        SetPlaybackSettings(&m_env.Settings());
    }

    CSynthRenderer* Renderer() const
    {
        if (m_mapper->Renderer())
            return m_mapper->Renderer();
        CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
        return player ? &player->Renderer() : nullptr;
    }

    // Runs the library, the playback window and the synthesiser's timer a millisecond at a time.
    void Run(int64_t ms)
    {
        for (int64_t i = 0; i < ms; ++i) {
            const int64_t now = m_clock->NowMicros() + 1000;
            m_clock->Set(now);
            m_env.SetNow(static_cast<uint32_t>(1000 + now / 1000));
            m_engine->Library().RunUntil(now);
            CPlaybackFixture::Deliver();
            if (CSynthRenderer* renderer = Renderer()) {
                renderer->TickAndWait();
                WaitDrained(renderer->WaveOutput());
            }
        }
    }

    void PlayToEnd(CPlayDoc& doc, int64_t afterMs)
    {
        doc.GetMidi()->Play();
        for (int i = 0; i < 20000 && m_engine->Playback().IsPlaying(); ++i)
            Run(1);
        Run(afterMs);
    }

    std::vector<int16_t> Samples() const { return m_env.LastSink() ? m_env.LastSink()->Samples() : std::vector<int16_t>{}; }

private:
    CSynthTestEnvironment m_env;
    CManualTimerClock* m_clock = nullptr;
    CGmMidiPort* m_mapper = nullptr;
    std::unique_ptr<CPlaybackFixture> m_engine;
};

// Channel 0's loudest value in each millisecond.
std::vector<int> Envelope(const std::vector<int16_t>& samples)
{
    std::vector<int> envelope;
    for (size_t frame = 0; frame + 44 <= samples.size() / 2; frame += 44)
        envelope.push_back(PeakOf(samples, frame, 44));
    return envelope;
}

// The millisecond at which a note rises near `expected`: the first above a
// quarter of the peak that follows it, after five quieter ones.
int OnsetNear(const std::vector<int>& envelope, int expected, int slack)
{
    const int from = std::max(expected - slack, 5);
    const int to = std::min<int>(expected + slack, static_cast<int>(envelope.size()) - 1);
    int peak = 0;
    for (int m = from; m <= std::min<int>(to + 200, static_cast<int>(envelope.size()) - 1); ++m)
        peak = std::max(peak, envelope[static_cast<size_t>(m)]);
    for (int m = from; m <= to; ++m) {
        if (envelope[static_cast<size_t>(m)] <= peak / 4)
            continue;
        bool quietBefore = true;
        for (int b = m - 5; b < m; ++b)
            quietBefore = quietBefore && envelope[static_cast<size_t>(b)] <= peak / 4;
        if (quietBefore)
            return m;
    }
    return -1;
}

int FirstSound(const std::vector<int>& envelope, int threshold)
{
    for (size_t m = 0; m < envelope.size(); ++m)
        if (envelope[m] > threshold)
            return static_cast<int>(m);
    return -1;
}

// The key among `from`..`to` whose fundamental is loudest over 200 ms from `ms`.
int LoudestKey(const std::vector<int16_t>& samples, int ms, int from, int to)
{
    int best = -1;
    double level = 0;
    for (int key = from; key <= to; ++key) {
        const double l = ToneLevel(samples, static_cast<size_t>(ms) * 441 / 10, 8820, KeyFrequency(key));
        if (l > level) {
            level = l;
            best = key;
        }
    }
    return best;
}

// The key of the sound's fundamental over 200 ms from `ms`: the lowest key
// among `from`..`to` with a third of the loudest key's level (the partials
// of a tone lie above its fundamental, never below).
int FundamentalKey(const std::vector<int16_t>& samples, int ms, int from, int to)
{
    std::vector<double> levels;
    for (int key = from; key <= to; ++key)
        levels.push_back(ToneLevel(samples, static_cast<size_t>(ms) * 441 / 10, 8820, KeyFrequency(key)));
    const double loudest = *std::max_element(levels.begin(), levels.end());
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i] >= loudest / 3)
            return from + static_cast<int>(i);
    return -1;
}

void WriteScale(CPlayDoc& doc)
{
    for (int i = 0; i < 8; ++i)
        doc.Note(i * 120, 60, kScale[i]);
}

} // namespace

TEST(SynthRendering, AScaleThroughTheMapperStartsEachNoteOnTimeAtItsKey)
{
    CSynthEngine synth("", "MIDI Mapper\n");
    CPlayDoc doc(3);
    doc.instrument->SetPort(0);
    // The clarinet: in this font its samples sound from their first frame in
    // every key of the scale (the piano's, for one, begin up to 9 ms late).
    doc.instrument->SetProgram(71);
    WriteScale(doc);
    synth.PlayToEnd(doc, 2500);
    const std::vector<int16_t> samples = synth.Samples();
    const std::vector<int> envelope = Envelope(samples);
    const int first = FirstSound(envelope, 300);
    ASSERT_GE(first, 0);
    for (int i = 0; i < 8; ++i) {
        const int onset = OnsetNear(envelope, first + 500 * i, 30);
        EXPECT_NEAR(onset, first + 500 * i, 5) << "note " << i;
        EXPECT_EQ(FundamentalKey(samples, first + 500 * i + 30, 36, 96), kScale[i]) << "note " << i;
    }
    // Silence once the last note has been released.
    const int end = static_cast<int>(envelope.size());
    ASSERT_GT(end, first + 3500 + 2000);
    EXPECT_LT(*std::max_element(envelope.end() - 500, envelope.end()), 8);
}

TEST(SynthRendering, AChordThroughTheMapperGivesItsThreePitches)
{
    CSynthEngine synth("", "MIDI Mapper\n");
    CPlayDoc doc(2);
    doc.instrument->SetPort(0);
    for (int key : {60, 64, 67})
        doc.Note(0, 240, key);
    synth.PlayToEnd(doc, 200);
    const std::vector<int16_t> samples = synth.Samples();
    const int first = FirstSound(Envelope(samples), 300);
    ASSERT_GE(first, 0);
    std::vector<std::pair<double, int>> levels;
    for (int key = 55; key <= 71; ++key)
        levels.emplace_back(ToneLevel(samples, static_cast<size_t>(first + 50) * 441 / 10, 8820, KeyFrequency(key)),
                            key);
    std::sort(levels.rbegin(), levels.rend());
    std::vector<int> top = {levels[0].second, levels[1].second, levels[2].second};
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<int>{60, 64, 67}));
}

TEST(SynthRendering, AScaleThroughTheTestPluginGivesItsSinesInTheirBlocks)
{
    CSynthEngine synth(PluginPath("testsynth") + "\n", "VST plugins\n");
    CPlayDoc doc(3);
    const std::vector<CMidiOutDevice>& outputs = CMidiPortManager::Get()->GetOutputs();
    const auto device = std::find_if(outputs.begin(), outputs.end(),
                                     [](const CMidiOutDevice& d) { return d.GetName() == "VST plugins"; });
    ASSERT_NE(device, outputs.end());
    doc.instrument->SetPort(device->GetPort());
    WriteScale(doc);
    synth.PlayToEnd(doc, 500);
    const std::vector<int16_t> samples = synth.Samples();
    const std::vector<int> envelope = Envelope(samples);
    const int first = FirstSound(envelope, 300);
    ASSERT_GE(first, 0);
    for (int i = 0; i < 8; ++i) {
        const int onset = OnsetNear(envelope, first + 500 * i, 40);
        EXPECT_NEAR(onset, first + 500 * i, 20) << "note " << i;
        const size_t from = static_cast<size_t>(onset + 20) * 441 / 10;
        EXPECT_NEAR(ToneLevel(samples, from, 8820, KeyFrequency(kScale[i])), 100.0 / 127 * 0.5, 0.02) << i;
        EXPECT_EQ(LoudestKey(samples, onset + 20, 48, 84), kScale[i]);
        // Released after its 250 ms: silent before the next note.
        EXPECT_EQ(envelope[static_cast<size_t>(onset + 300)], 0) << i;
    }
    EXPECT_EQ(*std::max_element(envelope.end() - 400, envelope.end()), 0);
}

// A sound system that cannot open: the Mapper tries once, however many
// messages come, says why once, and tries again only after it was closed.
TEST(SynthRendering, AMapperWithoutASoundDeviceTriesOnceAndReportsIt)
{
    CSynthTestEnvironment env;
    int tries = 0;
    SynthEnvironment failing = GetSynthEnvironment();
    failing.sink = [&tries] {
        ++tries;
        return std::unique_ptr<IWaveSink>();
    };
    SetSynthEnvironment(failing);
    TakeSynthProblem();
    GmSynthOptions options;
    options.soundFont = std::string(kSoundFontFolder) + "/TimGM6mb.sf2";
    CGmMidiPort port(options);
    const uint8_t note[3] = {0x90, 60, 100};
    for (int n = 0; n < 100; ++n)
        if (port.Open())
            port.Send(note, 3);
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(TakeSynthProblem(), SynthProblem::kNoSoundDevice);
    EXPECT_EQ(TakeSynthProblem(), SynthProblem::kNone) << "told once";
    port.Close();
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(tries, 2) << "closing lets the next open try again";
}

TEST(SynthRendering, AMapperWithoutASoundFontSaysSo)
{
    CSynthTestEnvironment env;
    TakeSynthProblem();
    GmSynthOptions options;
    options.soundFont = "/nonexistent/none.sf2";
    CGmMidiPort port(options);
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(TakeSynthProblem(), SynthProblem::kNoSoundFont);
    port.Close();
}
