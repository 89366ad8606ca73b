// The library against real ports: the ALSA sequencer when the machine has
// one, else a JACK server of the test's own on a dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PortBackend.h"
#include "platform/TimerLibrary.h"

namespace {

using port_test::CPortBackend;

// All tests of the suite share one backend, since starting a server and taking the port lock for
// each test would be slow. A backend error is a fatal failure in SetUp, and GoogleTest then skips
// the test body.
class CRealPorts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // This can block until another test process gives up the port lock. It must come before
        // any use of the ports, as the constructor sets the environment that JACK clients read.
        s_backend = new CPortBackend();
        std::printf("MIDI backend: %s\n", SystemMidiBackendName().c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_backend;
        s_backend = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_backend->Error(), ""); }

    static CPortBackend* s_backend;
};
CPortBackend* CRealPorts::s_backend = nullptr;

// Collects what a port receives.
struct Received {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::vector<uint8_t>> messages;
    bool dropProbes = false;

    // Waits until at least count messages are there or the limit passes, and returns whether they
    // came. The predicate is checked under the lock, so messages that arrived before the call
    // count too.
    bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, limit, [&] { return messages.size() >= count; });
    }
};

// InitializeDll wants a window; the tests poll instead, so its timer messages are dropped.
class CWindow : public ITimerWindow {
public:
    void PostTimerMessage(unsigned, intptr_t, intptr_t) override {}
};

// Searches the outputs when list is 0, else the inputs, and returns the first id whose name
// contains the part, or -1. A part is enough because the MIDI system may add client names and
// numbers to a port's name.
template <typename List>
int FindDevice(CTimerLibrary& library, const std::string& part, List list)
{
    const unsigned count = list == 0 ? library.MidiOutGetNumDevs() : library.MidiInGetNumDevs();
    for (unsigned id = 0; id < count; ++id) {
        std::string name;
        if (list == 0) {
            MidiOutCaps caps;
            library.MidiOutGetDevCapsA(id, &caps, sizeof caps);
            name = caps.name;
        } else {
            MidiInCaps caps;
            library.MidiInGetDevCapsA(id, &caps, sizeof caps);
            name = caps.name;
        }
        if (name.find(part) != std::string::npos)
            return static_cast<int>(id);
    }
    return -1;
}

TEST_F(CRealPorts, WordsSentToAVirtualOutputArriveAsBytes)
{
    // Declared before the sink so that it outlives the callback, which holds a reference to it.
    Received received;
    // The virtual port has to exist before InitializeDll for the library to find it among its
    // devices.
    std::unique_ptr<IMidiInPort> sink = CreateVirtualMidiInput("test sink");
    ASSERT_TRUE(sink);
    ASSERT_TRUE(sink->Open([&](const uint8_t* bytes, size_t count) {
        std::lock_guard<std::mutex> guard(received.lock);
        if (received.dropProbes && count == 3 && bytes[0] == 0xBF && bytes[1] == 0x14)
            return;
        received.messages.emplace_back(bytes, bytes + count);
        received.arrived.notify_all();
    }));
    CWindow window;
    CTimerLibrary library(std::make_unique<CSteadyTimerClock>(), CreateSystemMidiPorts(), true);
    ASSERT_EQ(library.InitializeDll(&window), 1);
    const int device = FindDevice(library, "test sink", 0);
    ASSERT_GE(device, 0);
    // Device ids start at 0 and output ports at 1. The port number goes into the top byte of a
    // word and also picks the bit in the port mask.
    const uint32_t port = static_cast<uint32_t>(device) + 1;
    library.EnableSound(1u << port);
    // A JACK connection takes effect some cycles later: probe with an
    // unassigned controller until one arrives, then send the words under test.
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i) {
        // A word holds the status in its lowest byte and the data bytes above it, so 0x0014BF goes
        // out as BF 14 00.
        library.MidiMessage(port << 24 | 0x0014BFu, static_cast<int32_t>(1u << port));
        connected = received.WaitFor(1, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(connected);
    {
        // Probes may still be on their way, so the list is cleared and dropping is switched on
        // under one lock; a late probe would otherwise be counted among the three messages.
        std::lock_guard<std::mutex> guard(received.lock);
        received.messages.clear();
        received.dropProbes = true;
    }
    library.MidiMessage(port << 24 | 0x643C90u, static_cast<int32_t>(1u << port));
    library.MidiMessage(port << 24 | 0x0A07B3u, static_cast<int32_t>(1u << port));
    // The status byte decides the length: a program change has a single data byte, so two bytes
    // are expected.
    library.MidiMessage(port << 24 | 0x05C3u, static_cast<int32_t>(1u << port));
    ASSERT_TRUE(received.WaitFor(3));
    EXPECT_EQ(received.messages[0], (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(received.messages[1], (std::vector<uint8_t>{0xB3, 0x07, 0x0A}));
    EXPECT_EQ(received.messages[2], (std::vector<uint8_t>{0xC3, 0x05}));
    library.BeforeFreeDll();
    sink->Close();
}

TEST_F(CRealPorts, BytesSentIntoAVirtualInputReachTheInputBufferWithTheirTimes)
{
    std::unique_ptr<IMidiOutPort> source = CreateVirtualMidiOutput("test source");
    ASSERT_TRUE(source);
    CWindow window;
    CTimerLibrary library(std::make_unique<CSteadyTimerClock>(), CreateSystemMidiPorts(), true);
    ASSERT_EQ(library.InitializeDll(&window), 1);
    const int device = FindDevice(library, "test source", 1);
    ASSERT_GE(device, 0);
    TimerBufferHandle output = library.AllocCircularBuffer(kTimerBufferRecords);
    TimerBufferHandle input = library.AllocCircularBuffer(kTimerBufferRecords);
    // 120 ticks a quarter at 500000 us: a tick is 4.2 ms.
    ASSERT_EQ(library.StartRecord(1, &window, output, input, 0, 100000, 0, 1u << device), 1);
    // The input is connected asynchronously on JACK: probe until a message gets through.
    TimerEventRecord record;
    bool connected = false;
    const uint8_t probe[] = {0xB0, 0x65, 0x00};
    for (int i = 0; i < 100 && !connected; ++i) {
        source->Send(probe, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Emptying the buffer after each probe keeps old records out of the check that follows.
        while (library.GetEvent(input, &record) == 1)
            connected = true;
    }
    ASSERT_TRUE(connected) << "the input never connected";
    // RtMidi's JACK output (the sending side here) may drop a message under load: sent again until one arrives.
    const uint8_t noteOn[] = {0x91, 0x40, 0x50};
    bool got = false;
    int32_t before = 0;
    for (int attempt = 0; attempt < 10 && !got; ++attempt) {
        // Read again before each send, so that before and after enclose the attempt that got
        // through.
        before = library.GetCurrentTick();
        source->Send(noteOn, 3);
        for (int i = 0; i < 50 && !got; ++i) {
            // got is tested before GetEvent, so the matching record is not overwritten by the next
            // one. Late probes have status B0 and are passed over.
            while (!got && library.GetEvent(input, &record) == 1)
                got = (record.word & 0xFF) == 0x91;
            if (!got)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const int32_t after = library.GetCurrentTick();
    ASSERT_TRUE(got);
    // The bytes 91 40 50 are packed lowest first, giving 0x504091; the top byte is the input's
    // device id.
    EXPECT_EQ(record.word & 0xFFFFFF, 0x504091u);
    EXPECT_EQ(static_cast<int>(record.word >> 24), device);
    EXPECT_GE(record.time, before);
    EXPECT_LE(record.time, after);
    EXPECT_GT(record.time, 0);
    library.BeforeFreeDll();
    source->Close();
}

} // namespace
