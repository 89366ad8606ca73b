// A score played on the real timer to a virtual port of the machine (the ALSA
// sequencer, or a JACK server of the test's own on a dummy driver), read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <QCoreApplication>

#include "PlaybackFixture.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/SyncedScore.h"
#include "platform/PortBackend.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"

using namespace sync_test;
using Clock = std::chrono::steady_clock;

namespace {

struct Heard {
    Clock::time_point at;
    std::vector<uint8_t> bytes;
};

std::string DeviceName(CTimerLibrary& library, const std::string& part)
{
    for (unsigned id = 0; id < library.MidiOutGetNumDevs(); ++id) {
        MidiOutCaps caps;
        library.MidiOutGetDevCapsA(id, &caps, sizeof caps);
        if (std::string(caps.name).find(part) != std::string::npos)
            return caps.name;
    }
    return {};
}

} // namespace

TEST(RealTimerPlayback, ATwoStaffScoreReachesAVirtualPortInOrderAndOnTime)
{
    port_test::CPortBackend backend;
    if (!backend.Error().empty())
        GTEST_SKIP() << "no MIDI sequencer to play to: " << backend.Error();
    std::mutex lock;
    std::vector<Heard> heard;
    // A name of this process's own: test programs running side by side each find their own sink.
    const std::string sinkName = "play sink " + std::to_string(::getpid());
    std::unique_ptr<IMidiInPort> sink = CreateVirtualMidiInput(sinkName);
    if (!sink)
        GTEST_SKIP() << "no MIDI sequencer to play to (" << SystemMidiBackendName() << " not reachable)";
    ASSERT_TRUE(sink->Open([&](const uint8_t* bytes, size_t count) {
        std::lock_guard<std::mutex> guard(lock);
        heard.push_back({Clock::now(), std::vector<uint8_t>(bytes, bytes + count)});
    }));
    auto library = std::make_unique<CTimerLibrary>(std::make_unique<CSteadyTimerClock>(), CreateSystemMidiPorts(), true);
    ASSERT_EQ(library->InitializeDll(nullptr), 1);
    const std::string name = DeviceName(*library, sinkName);
    ASSERT_FALSE(name.empty());
    CTimerLibrary& lib = *library;
    CPlaybackFixture engine(std::move(library), name + "\n");
    const uint32_t mask = engine.Ports().GetOutputMask();
    ASSERT_NE(mask & ~1u, 0u) << "the sink is selected";
    const uint32_t port = static_cast<uint32_t>(std::countr_zero(mask & ~1u));
    // A JACK connection takes effect some cycles later: probe until something arrives.
    bool connected = false;
    for (int i = 0; i < 400 && !connected; ++i) {
        lib.MidiMessage(port << 24 | 0x0014BFu, static_cast<int32_t>(mask));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> guard(lock);
        connected = !heard.empty();
    }
    ASSERT_TRUE(connected);

    // Two staves: quarters on staff 0 and halves on staff 1, two bars at 500000 us a quarter.
    CSyncedScore score(2, 2);
    for (int bar = 0; bar < 2; ++bar)
        for (int beat = 0; beat < 4; ++beat) {
            score.AddNote(&score.Direct(), bar, 0, 2000 + beat * 2400, kQuarter, beat + bar * 4);
            if (beat % 2 == 0)
                score.AddNote(&score.Direct(), bar, 1, 2000 + beat * 2400, kHalf, -10 + beat);
        }
    CMidi& midi = score.Midi();
    midi.GetInitialTempo()->SetMicrosecondsPerQuarter(500000);
    for (int i = 0; i < score.doc.GetInstrumentList().GetCount(); ++i)
        score.doc.GetInstrumentList().GetAt(i)->SetPort(static_cast<int>(port));
    {
        std::lock_guard<std::mutex> guard(lock);
        heard.clear();
    }
    const Clock::time_point start = Clock::now();
    midi.Play();
    ASSERT_TRUE(engine.Playback().IsPlaying());
    while (engine.Playback().IsPlaying() && Clock::now() - start < std::chrono::seconds(30)) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(engine.Playback().IsPlaying());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sink->Close();

    // Expected note-ons: at each quarter the staff 0 note, at each half the staff 1 note after it.
    struct Expected {
        int64_t ms;
        uint8_t key;
    };
    std::vector<Expected> expected;
    const uint8_t upper[] = {67, 69, 71, 72, 74, 76, 77, 79};
    const uint8_t lower[] = {50, 53, 50, 53};
    for (int quarter = 0; quarter < 8; ++quarter) {
        expected.push_back({quarter * 500, upper[quarter]});
        if (quarter % 2 == 0)
            expected.push_back({quarter * 500, lower[quarter / 2]});
    }
    std::vector<Heard> ons;
    for (const Heard& h : heard)
        if (h.bytes.size() == 3 && (h.bytes[0] & 0xF0) == 0x90 && h.bytes[2] > 0)
            ons.push_back(h);
    std::string heardText;
    for (const Heard& h : ons)
        heardText += std::to_string(h.bytes[1]) + "@"
                     + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(h.at - start).count()) + " ";
    // Each note-on heard is the next expected one, in order. The JACK test
    // server runs without real-time rights: on a loaded machine the sink may
    // miss a process cycle, and JACK drops that cycle's events (one instant of
    // the two staves). The ALSA sequencer queues them: there every note counts.
    const std::size_t mayMiss = SystemMidiBackendName() == "JACK" ? 2 : 0;
    ASSERT_GE(ons.size() + mayMiss, expected.size()) << heardText;
    ASSERT_LE(ons.size(), expected.size()) << heardText;
    // On time: each note-on's lateness against its score time, measured from the
    // start. A loaded machine delays the start and an odd message, not the
    // pace: most notes keep the common lateness, and the span of the piece holds.
    std::vector<double> lateness;
    std::vector<int64_t> scoreMs;
    std::size_t next = 0;
    for (size_t i = 0; i < ons.size(); ++i) {
        while (next < expected.size() && expected[next].key != ons[i].bytes[1] &&
               next - i < expected.size() - ons.size())
            ++next;
        ASSERT_LT(next, expected.size()) << heardText;
        EXPECT_EQ(ons[i].bytes[1], expected[next].key) << i << ": " << heardText;
        EXPECT_EQ(ons[i].bytes[2], ons[0].bytes[2]) << i;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ons[i].at - start).count();
        lateness.push_back(static_cast<double>(ms - expected[next].ms));
        scoreMs.push_back(expected[next].ms);
        ++next;
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double common = median(lateness);
    std::vector<double> spread;
    for (const double late : lateness)
        spread.push_back(std::abs(late - common));
    EXPECT_LE(median(spread), 25.0) << "the notes keep no common pace";
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(ons.back().at - ons.front().at).count();
    EXPECT_NEAR(static_cast<double>(span), static_cast<double>(scoreMs.back() - scoreMs.front()), 350.0);
}
