/*
 * Checks the timer library from the outside: tests put timed words into a circular buffer, start
 * playback or recording, and compare what the capture ports, the scripted input's buffer and the
 * recording window received. Many tests share ManualLibrary, whose clock moves when a test calls
 * RunUntil or Set, so times can be compared to the microsecond. Settings such as tempo,
 * transposition and metronome go in as words through MidiMessage, with the setting's number in the
 * top byte; in a note word that byte is the port. One test runs the steady clock and the library's
 * own thread instead, to cover concurrent feeding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/MidiCapturePort.h"
#include "platform/TimerLibrary.h"

namespace {

// Keeps the posts in order of arrival, so a test can count them per message or look at their
// parameters. The lock is there because a library running its own thread can post while the test's
// thread reads.
class CRecordingWindow : public ITimerWindow {
public:
    struct Post {
        unsigned message;
        intptr_t wParam;
        intptr_t lParam;
    };
    void PostTimerMessage(unsigned message, intptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posts.push_back({message, wParam, lParam});
    }
    int Count(unsigned message) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(std::count_if(m_posts.begin(), m_posts.end(),
                                              [&](const Post& p) { return p.message == message; }));
    }
    // Returns a copy, so the caller can search it without holding the lock. Store the result
    // before taking iterators: two calls give two different vectors, and a begin from one does not
    // match an end from the other.
    std::vector<Post> Posts() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posts;
    }

private:
    // Mutable because Count and Posts are const but must still take the lock.
    mutable std::mutex m_lock;
    std::vector<Post> m_posts;
};

// A library on a manual clock with two capture outputs (ports 1 and 2) and a scripted input.
struct ManualLibrary {
    // Each raw pointer is taken before std::move hands the object to the library, since the
    // unique_ptr is empty afterwards. The ports are added before InitializeDll, and sound is
    // enabled last.
    ManualLibrary()
    {
        auto owned = std::make_unique<CManualTimerClock>();
        clock = owned.get();
        library = std::make_unique<CTimerLibrary>(std::move(owned), nullptr, false);
        // The capture ports read the same clock that drives the library, so the micros of an entry
        // can be compared directly with the times given to RunUntil.
        auto a = std::make_unique<CCaptureMidiOut>("Capture A", *clock);
        auto b = std::make_unique<CCaptureMidiOut>("Capture B", *clock);
        auto in = std::make_unique<CScriptedMidiIn>("Scripted");
        portA = a.get();
        portB = b.get();
        input = in.get();
        library->AddOutputPort(std::move(a));
        library->AddOutputPort(std::move(b));
        library->AddInputPort(std::move(in));
        // EXPECT rather than ASSERT, because a gtest ASSERT returns from the function and cannot
        // be used in a constructor. A failure here is recorded and the test body still runs.
        EXPECT_EQ(library->InitializeDll(&window), 1);
        buffer = library->AllocCircularBuffer(kTimerBufferRecords);
        // Bit n stands for port n, so 0b110 enables ports 1 and 2 and leaves bit 0 clear.
        library->EnableSound(0b110);
    }
    // Must return void for ASSERT_EQ to compile. A refused record fails the test but leaves only
    // this helper, so the caller goes on to its next line.
    void Put(int32_t time, uint32_t word, void* user = nullptr)
    {
        TimerEventRecord record;
        record.time = time;
        record.word = word;
        record.user = user;
        ASSERT_EQ(library->PutEvent(buffer, record), 1);
    }
    // Starts playback with bars of 2000 ms, beats of 500 ms and both capture ports in the output
    // mask. The result is returned, not checked, so that each test can stop at its own line.
    int Start(int32_t startTime = 0)
    {
        return library->StartTimer(1, 2000, 500, -1, startTime, &window, buffer, 0, 0b110);
    }

    // The library owns the clock and the ports; these pointers only observe them and are valid as
    // long as the library lives.
    CManualTimerClock* clock = nullptr;
    std::unique_ptr<CTimerLibrary> library;
    CCaptureMidiOut* portA = nullptr;
    CCaptureMidiOut* portB = nullptr;
    CScriptedMidiIn* input = nullptr;
    CRecordingWindow window;
    TimerBufferHandle buffer = nullptr;
};

// Packs a note-on as port, velocity, key and status from the top byte down: NoteOn(1, 0, 60) is
// 0x01643C90. Nothing is masked, so a channel above 15 or a key above 255 would spill into the
// neighbouring field.
constexpr uint32_t NoteOn(int port, int channel, int key, int velocity = 100)
{
    return static_cast<uint32_t>(port) << 24 | static_cast<uint32_t>(velocity) << 16 |
           static_cast<uint32_t>(key) << 8 | 0x90u | static_cast<uint32_t>(channel);
}

// Counts note-ons of any velocity, including the silent ones of velocity 0 that NoteOns further
// down leaves out.
std::vector<int64_t> NoteOnTimes(const CCaptureMidiOut& port)
{
    std::vector<int64_t> times;
    for (const auto& entry : port.Entries())
        if ((entry.message & 0xF0) == 0x90)
            times.push_back(entry.micros);
    return times;
}

TEST(TimerLibrary, WordsPlayAtTheirTimesAtTheTempo)
{
    ManualLibrary lib;
    // The resolution sits from bit 10 up: 120 ticks a quarter. With the next word's 500000 us a
    // quarter, tick 120 falls at 500 ms and tick 240 at 1 s.
    lib.library->MidiMessage(0x88000000u | 120u << 10, 0);
    // For a tempo word the second argument is a tick, not a port mask. With -1 the tempo already
    // holds at tick 0.
    lib.library->MidiMessage(0x89000000u | 500000u, -1);
    for (int32_t tick : {0, 120, 240})
        lib.Put(tick, NoteOn(1, 0, 60));
    ASSERT_EQ(lib.Start(), 1);
    lib.library->RunUntil(2'000'000);
    EXPECT_EQ(NoteOnTimes(*lib.portA), (std::vector<int64_t>{0, 500'000, 1'000'000}));
    EXPECT_TRUE(lib.portB->Entries().empty());
}

TEST(TimerLibrary, ATempoFromATickChangesOnlyLaterTimes)
{
    ManualLibrary lib;
    lib.library->MidiMessage(0x88000000u | 120u << 10, 0);
    lib.library->MidiMessage(0x89000000u | 500000u, -1);
    // From tick 120 a quarter lasts 250 ms. Tick 120 itself stays at 500 ms, then ticks 240 and
    // 360 follow at 750 ms and 1 s; applying the new tempo from the beginning would put tick 120
    // at 250 ms.
    lib.library->MidiMessage(0x89000000u | 250000u, 120);
    for (int32_t tick : {0, 120, 240, 360})
        lib.Put(tick, NoteOn(1, 0, 60));
    ASSERT_EQ(lib.Start(), 1);
    lib.library->RunUntil(2'000'000);
    EXPECT_EQ(NoteOnTimes(*lib.portA), (std::vector<int64_t>{0, 500'000, 750'000, 1'000'000}));
}

TEST(TimerLibrary, ATempoWordInTheBufferHoldsFromItsTickAndZeroKeepsTheTempo)
{
    ManualLibrary lib;
    lib.library->MidiMessage(0x89000000u | 500000u, -1);
    lib.Put(0, NoteOn(1, 0, 60));
    // This record precedes the note of the same tick, so the slower tempo counts from tick 120:
    // the next 120 ticks take 1 s and tick 240 falls at 1.5 s. The zero tempo there changes
    // nothing, so tick 360 comes another second later, at 2.5 s.
    lib.Put(120, 0x89000000u | 1000000u);
    lib.Put(120, NoteOn(1, 0, 61));
    lib.Put(240, 0x89000000u); // tempo 0: no change
    lib.Put(240, NoteOn(1, 0, 62));
    lib.Put(360, NoteOn(1, 0, 63));
    ASSERT_EQ(lib.Start(), 1);
    lib.library->RunUntil(5'000'000);
    EXPECT_EQ(NoteOnTimes(*lib.portA), (std::vector<int64_t>{0, 500'000, 1'500'000, 2'500'000}));
}

TEST(TimerLibrary, AStartAtALaterTickPlaysFromThere)
{
    ManualLibrary lib;
    // The clock does not start at zero, which shows that times count from the moment of the start.
    // From tick 240 to tick 480 are two quarters, or 1 s, so the note comes at 7 ms + 1 s.
    lib.clock->Set(7'000);
    lib.Put(480, NoteOn(1, 0, 60));
    ASSERT_EQ(lib.Start(240), 1);
    lib.library->RunUntil(3'000'000);
    EXPECT_EQ(NoteOnTimes(*lib.portA), (std::vector<int64_t>{1'007'000}));
}

TEST(TimerLibrary, TheBufferHolds4096Records)
{
    ManualLibrary lib;
    TimerEventRecord record;
    // The timer is not started, so nothing drains the buffer. It is filled to one short of its
    // capacity, where it must not yet report full; the last place is usable too, and the put after
    // it is refused without changing the state.
    for (int i = 0; i < kTimerBufferRecords - 1; ++i)
        ASSERT_EQ(lib.library->PutEvent(lib.buffer, record), 1);
    EXPECT_EQ(lib.library->IsBufFull(lib.buffer), 0);
    EXPECT_EQ(lib.library->PutEvent(lib.buffer, record), 1);
    EXPECT_EQ(lib.library->IsBufFull(lib.buffer), 1);
    EXPECT_EQ(lib.library->PutEvent(lib.buffer, record), 0);
    EXPECT_EQ(lib.library->IsBufFull(lib.buffer), 1);
    // A handle the library never gave out is full and takes nothing.
    EXPECT_EQ(lib.library->IsBufFull(nullptr), 1);
    EXPECT_EQ(lib.library->PutEvent(nullptr, record), 0);
}

TEST(TimerLibrary, PeriodAndTakenNotificationsWaitForTheirPendingFlag)
{
    ManualLibrary lib;
    // One note every 12 ticks, or 50 ms, keeps records being taken during the whole run. Although
    // several periods and records pass in the first 200 ms, each message is posted once, because
    // its pending flag stays set until the window clears it.
    for (int32_t tick = 0; tick < 2400; tick += 12)
        lib.Put(tick, NoteOn(1, 0, 60));
    ASSERT_EQ(lib.Start(), 1);
    lib.library->RunUntil(200'000);
    EXPECT_EQ(lib.window.Count(kTimerMsgPeriod), 1);
    EXPECT_EQ(lib.window.Count(kTimerMsgTakenEvent), 1);

    // Clearing one flag frees only that message: the period count goes up at 225 ms, while the
    // count of taken events stays at 1 until its own flag is cleared.
    lib.library->SetPending_WM_PERIOD(lib.buffer, 0);
    lib.library->RunUntil(210'000);
    EXPECT_EQ(lib.window.Count(kTimerMsgPeriod), 1) << "the next period has not come";
    lib.library->RunUntil(230'000);
    EXPECT_EQ(lib.window.Count(kTimerMsgPeriod), 2);
    EXPECT_EQ(lib.window.Count(kTimerMsgTakenEvent), 1);

    lib.library->SetPending_WM_TAKENEVENT(lib.buffer, 0);
    // The next record after 230 ms is the one at tick 60, due at 250 ms, and taking it brings the
    // second post.
    lib.library->RunUntil(260'000);
    EXPECT_EQ(lib.window.Count(kTimerMsgTakenEvent), 2);
    // The period posts the tick of its time: 250 ms at 120 ticks per 500 ms.
    const auto posts = lib.window.Posts();
    // The period flag was not cleared again after the post at 225 ms, so that post is still the
    // last one: 225 ms * 120 / 500 ms = tick 54.
    const auto last = std::find_if(posts.rbegin(), posts.rend(), [](const auto& p) { return p.message == kTimerMsgPeriod; });
    EXPECT_EQ(last->lParam, 54); // posted at 225 ms
}

TEST(TimerLibrary, InputNotificationWaitsForItsPendingFlag)
{
    ManualLibrary lib;
    TimerBufferHandle input = lib.library->AllocCircularBuffer(kTimerBufferRecords);
    // The last argument is the mask of inputs, which count from 0, so 0b1 is the scripted input.
    // Output ports count from 1 in their masks.
    ASSERT_EQ(lib.library->StartRecord(1, &lib.window, lib.buffer, input, 0, 10000, 0, 0b1), 1);
    lib.clock->Set(250'000);
    ASSERT_TRUE(lib.input->Feed({0x90, 60, 100}));
    // The second message comes while the first notification is pending, so it is stored without a
    // new post. Both records are read back below, so a withheld post loses no data.
    ASSERT_TRUE(lib.input->Feed({0x80, 60, 0}));
    EXPECT_EQ(lib.window.Count(kTimerMsgInputEvent), 1);
    lib.library->SetPending_WM_INPUTEVENT(input, 0);
    ASSERT_TRUE(lib.input->Feed({0x90, 62, 90}));
    EXPECT_EQ(lib.window.Count(kTimerMsgInputEvent), 2);

    TimerEventRecord record;
    ASSERT_EQ(lib.library->GetEvent(input, &record), 1);
    EXPECT_EQ(record.time, 60); // 250 ms at 120 ticks a quarter, 500000 us a quarter
    // The top byte is masked off. The rest is velocity 0x64 (100), key 0x3C (60) and status 0x90,
    // the three fed bytes in reverse order.
    EXPECT_EQ(record.word & 0xFFFFFF, 0x643C90u);
    EXPECT_EQ(lib.library->GetEvent(input, &record), 1);
    EXPECT_EQ(record.word & 0xFF, 0x80u);
}

TEST(TimerLibrary, AKeyboardNoteGoesIntoTheRecordingAndItsOutput)
{
    ManualLibrary lib;
    TimerBufferHandle input = lib.library->AllocCircularBuffer(kTimerBufferRecords);
    // The input mask is 0, so the record read below can come only from the word sent through
    // MidiMessage.
    ASSERT_EQ(lib.library->StartRecord(1, &lib.window, lib.buffer, input, 0, 10000, 0, 0), 1);
    // Recording output: port 2, channel 9.
    lib.library->MidiMessage(0x97000000u | 2u << 16 | 9u << 12, 0);
    // The low bytes are a note-on for channel 9 with key 0x24 (36) and velocity 0x55 (85). The
    // recording and the port both get them without the 0x9E on top.
    lib.library->MidiMessage(0x9E000000u | 0x552499u, 0);
    TimerEventRecord record;
    ASSERT_EQ(lib.library->GetEvent(input, &record), 1);
    EXPECT_EQ(record.word, 0x552499u);
    ASSERT_EQ(lib.portB->Entries().size(), 1u);
    EXPECT_EQ(lib.portB->Entries()[0].message, 0x552499u);
}

TEST(TimerLibrary, OutputRequestsComeBelowTheLowWaterMark)
{
    ManualLibrary lib;
    // One tick lasts about 4.17 ms here. The record at tick 0 is due at once and leaves exactly
    // kTimerLowWater records, which is not yet below the mark; ticks 1 and 2, due by 10 ms, bring
    // the count under it.
    for (int i = 0; i < kTimerLowWater + 1; ++i)
        lib.Put(i, NoteOn(1, 0, 60, 1));
    ASSERT_EQ(lib.Start(), 1);
    lib.library->RunUntil(0);
    EXPECT_EQ(lib.window.Count(kTimerMsgOutputRequest), 0);
    lib.library->RunUntil(10'000); // 2 more records taken: 1023 left
    EXPECT_EQ(lib.window.Count(kTimerMsgOutputRequest), 1);
    lib.library->RunUntil(20'000);
    EXPECT_EQ(lib.window.Count(kTimerMsgOutputRequest), 1) << "one request until something is put";
    // A put allows the next request even though the buffer is still below the mark. The record
    // lies far ahead, at tick 2000, so it is not played during the test.
    lib.Put(2000, NoteOn(1, 0, 60, 1));
    lib.library->RunUntil(25'000);
    EXPECT_EQ(lib.window.Count(kTimerMsgOutputRequest), 2);
}

TEST(TimerLibrary, AllNotesOffEndsEverySoundingNoteOnEveryEnabledPort)
{
    ManualLibrary lib;
    lib.library->MidiMessage(NoteOn(1, 0, 60), 0b110);
    lib.library->MidiMessage(NoteOn(1, 3, 64), 0b110);
    lib.library->MidiMessage(NoteOn(2, 9, 36), 0b110);
    // Clearing the captures drops the note-ons, so the entries examined below come from
    // AllNotesOff alone.
    lib.portA->Clear();
    lib.portB->Clear();
    ASSERT_EQ(lib.library->AllNotesOff(), 1);

    // Keeps key and status and drops the velocity of the note-off. For example, 0x4083 is key 64
    // ending on channel 3.
    auto offs = [](const CCaptureMidiOut& port) {
        std::vector<uint32_t> result;
        for (const auto& entry : port.Entries())
            if ((entry.message & 0xF0) == 0x80)
                result.push_back(entry.message & 0xFFFF);
        return result;
    };
    EXPECT_EQ(offs(*lib.portA), (std::vector<uint32_t>{0x3C80, 0x4083}));
    EXPECT_EQ(offs(*lib.portB), (std::vector<uint32_t>{0x2489}));
    // Every channel of an enabled port also gets "all notes off".
    int controllers = 0;
    // Controller 0x7B is 123, "all notes off" in MIDI. The mask 0xFFF0 hides the channel, so the
    // sum counts one message for each of the 16 channels, including those that played nothing.
    for (const auto& entry : lib.portA->Entries())
        controllers += (entry.message & 0xFFF0) == 0x7BB0;
    EXPECT_EQ(controllers, 16);
}

TEST(TimerLibrary, WordsGoOnlyToEnabledPortsInTheMask)
{
    ManualLibrary lib;
    // A word must pass two checks. The first note goes to port 2, which is in the mask but not
    // enabled; the second goes to port 1, which is enabled but not in the mask. Only the third
    // meets both.
    lib.library->EnableSound(0b010);
    lib.library->MidiMessage(NoteOn(2, 0, 60), 0b110);
    lib.library->MidiMessage(NoteOn(1, 0, 60), 0b100);
    EXPECT_TRUE(lib.portA->Entries().empty());
    EXPECT_TRUE(lib.portB->Entries().empty());
    lib.library->MidiMessage(NoteOn(1, 0, 60), 0b010);
    EXPECT_EQ(lib.portA->Entries().size(), 1u);
}

TEST(TimerLibrary, TranspositionSparesDrumsAndNotesEndOnTheKeyTheyStarted)
{
    ManualLibrary lib;
    // The value is a 12-bit two's complement number, so 0xFFE is -2, and 0xFFF in the channel
    // field addresses the general transposition.
    lib.library->MidiMessage(0x82FFF000u | 0xFFEu, 0); // -2
    lib.library->MidiMessage(NoteOn(1, 0, 60), 0b10);
    lib.library->MidiMessage(NoteOn(1, 9, 36), 0b10);
    // The transposition changes while the note sounds. The note-off for key 60 must still go to
    // key 58 (0x3A), where the note started; using the new +5 would send 65 and leave 58 sounding.
    lib.library->MidiMessage(0x82FFF000u | 5u, 0);
    lib.library->MidiMessage(0x01000080u | 60u << 8, 0b10);
    const auto entries = lib.portA->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message & 0xFFFF, 0x3A90u);
    EXPECT_EQ(entries[1].message & 0xFFFF, 0x2499u);
    EXPECT_EQ(entries[2].message & 0xFFFF, 0x3A80u);
}

TEST(TimerLibrary, WithoutInitialisationNothingRuns)
{
    // InitializeDll is left out on purpose. Allocating a buffer is still possible, but starting,
    // sending and echoing return 0 and no device is listed.
    auto owned = std::make_unique<CManualTimerClock>();
    CTimerLibrary library(std::move(owned), nullptr, false);
    TimerBufferHandle buffer = library.AllocCircularBuffer(kTimerBufferRecords);
    EXPECT_EQ(library.StartTimer(1, 0, 0, -1, 0, nullptr, buffer, 0, 1), 0);
    EXPECT_EQ(library.MidiMessage(NoteOn(0, 0, 60), 1), 0);
    EXPECT_EQ(library.StartEcho(0, 1), 0);
    EXPECT_EQ(library.MidiOutGetNumDevs(), 0u);
}

TEST(TimerLibrary, DeviceNamesAreCutOnACharacterBoundary)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::string thirty(30, 'a');
    // The target holds 32 bytes, so at most 31 bytes of the name and the terminator. In the fifth
    // case byte 31 would be the first half of the letter, so the copy stops at 30; in the sixth
    // the letter begins at byte 32 and drops out whole.
    const Case cases[] = {
        {"Synth", "Synth"},
        {std::string(31, 'b'), std::string(31, 'b')},
        {std::string(32, 'c'), std::string(31, 'c')},
        {thirty + "\xC3\xA9", thirty},        // a two-byte letter across the cut
        {thirty + "x\xC3\xA9", thirty + "x"}, // ends exactly before it
    };
    for (const Case& c : cases) {
        char name[32];
        CopyDeviceName(c.name, name);
        EXPECT_EQ(std::string(name), c.expected);
    }
}

TEST(TimerLibrary, ListsItsOutputsAfterTheMapper)
{
    ManualLibrary lib;
    ASSERT_EQ(lib.library->MidiOutGetNumDevs(), 2u);
    MidiOutCaps caps;
    // Device indexes count from 0 without the Mapper, so index 1 is port 2, "Capture B". Index 2
    // is past the end and must give an error, which is any value other than 0.
    ASSERT_EQ(lib.library->MidiOutGetDevCapsA(1, &caps, sizeof caps), 0u);
    EXPECT_STREQ(caps.name, "Capture B");
    EXPECT_NE(lib.library->MidiOutGetDevCapsA(2, &caps, sizeof caps), 0u);
    ASSERT_EQ(lib.library->MidiInGetNumDevs(), 1u);
    MidiInCaps in;
    ASSERT_EQ(lib.library->MidiInGetDevCapsA(0, &in, sizeof in), 0u);
    EXPECT_STREQ(in.name, "Scripted");
}

TEST(TimerLibrary, TheTimerThreadPlaysEveryWordInOrderWhileTheBufferIsFilled)
{
    auto clock = std::make_unique<CSteadyTimerClock>();
    // The library takes the clock over in the next line, so the reference is bound first. It stays
    // valid for the capture port because the library keeps the clock alive.
    const ITimerClock& time = *clock;
    CTimerLibrary library(std::move(clock), nullptr, true);
    auto capture = std::make_unique<CCaptureMidiOut>("Capture", time);
    CCaptureMidiOut* output = capture.get();
    library.AddOutputPort(std::move(capture));
    CRecordingWindow window;
    ASSERT_EQ(library.InitializeDll(&window), 1);
    library.EnableSound(0b10);
    // 24000 us divided by 120 ticks gives 200 us a tick, so the 400 words span only about 80 ms.
    library.MidiMessage(0x89000000u | 24000u, -1); // 200 us a tick
    // Far smaller than the 400 words to send, so the feeder depends on the timer thread making
    // room and the read and write positions wrap several times.
    TimerBufferHandle buffer = library.AllocCircularBuffer(64);
    constexpr int kWords = 400;
    ASSERT_EQ(library.StartTimer(1, 0, 0, -1, 0, &window, buffer, 0, 0b10), 1);
    // Another thread feeds the small buffer while the timer thread plays it.
    std::thread feeder([&] {
        // The index advances only after a successful put; a full buffer means a short sleep and
        // another try with the same word, so no word is lost or doubled. Each key is sent twice,
        // on even ticks with velocity 90 and on odd ticks with 0.
        for (int i = 0; i < kWords;) {
            TimerEventRecord record;
            record.time = i;
            record.word = NoteOn(1, 0, (i / 2) % 128, i % 2 ? 0 : 90);
            if (library.PutEvent(buffer, record) == 1)
                ++i;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (i % 50 == 0) {
                // Without this the flags would stay set after the first posts and the timer thread
                // would post neither message again.
                library.SetPending_WM_PERIOD(buffer, 0);
                library.SetPending_WM_TAKENEVENT(buffer, 0);
            }
        }
    });
    feeder.join();
    // Words can still be in the buffer when the feeder ends. The wait is bounded at 1000 steps of
    // 5 ms, so a stalled timer fails the size check below instead of hanging the test.
    for (int wait = 0; wait < 1000 && output->Entries().size() < kWords; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    library.StopTimer();
    const auto entries = output->Entries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(kWords));
    // Words 2k and 2k+1 carry key k modulo 128, so a word that was swapped with one of another
    // key, lost or repeated shows up at its index.
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ((entries[i].message >> 8) & 0x7F, (i / 2) % 128) << i;
    EXPECT_GE(window.Count(kTimerMsgTakenEvent), 1);
    EXPECT_GE(window.Count(kTimerMsgOutputRequest), 1);
    library.BeforeFreeDll();
}

} // namespace

// ------------------------------------------------------------------ recording extras

namespace {

// The metronome settings as the playback window sends them before a recording.
void SendMetronome(CTimerLibrary& library, int port, int channel, int primaryVolume, int secondaryVolume,
                   int primaryKey, int secondaryKey, int leadIn)
{
    const int values[][2] = {{0x8A, port},         {0x8B, channel},      {0x8E, primaryKey}, {0x8C, primaryVolume},
                             {0x8F, secondaryKey}, {0x8D, secondaryVolume}, {0x90, leadIn}};
    for (const auto& value : values)
        library.MidiMessage(static_cast<uint32_t>(value[0]) << 24 | (static_cast<uint32_t>(value[1]) & 0xFFFF) << 8, 0);
}

struct Click {
    int64_t micros;
    uint32_t message;
};

// Leaves out note-ons of velocity 0, which end a note in MIDI. The shift is enough for that
// because a captured message has its velocity on top and no port byte above it.
std::vector<Click> NoteOns(const CCaptureMidiOut& port)
{
    std::vector<Click> result;
    for (const auto& entry : port.Entries())
        if ((entry.message & 0xF0) == 0x90 && (entry.message >> 16) > 0)
            result.push_back({entry.micros, entry.message});
    return result;
}

// Bars of 2000 ms with beats of 500 ms (4/4, 120 ticks a quarter, 500000 us a quarter).
int StartRecording(ManualLibrary& lib, TimerBufferHandle input, uint32_t flags, int synchro, int32_t start = 0)
{
    lib.library->SetTimerData(1, 2000, 500, -1, start, &lib.window, lib.buffer, flags, 0b110);
    return lib.library->StartRecord(1, &lib.window, lib.buffer, input, start, 100000, synchro, 0b1);
}

} // namespace

TEST(TimerMetronome, LeadInBarsClickBeforeTheStartAndTimesCountFromTheLeadIn)
{
    ManualLibrary lib;
    TimerBufferHandle input = lib.library->AllocCircularBuffer(kTimerBufferRecords);
    SendMetronome(*lib.library, 2, 9, 120, 90, 76, 77, 2);
    lib.Put(0, NoteOn(1, 0, 60));
    // Two lead-in bars of 2 s put song tick 0 at 4 s. Up to 4.6 s there are ten beats, at 0 to 4.5
    // s, so ten clicks are expected.
    ASSERT_EQ(StartRecording(lib, input, kTimerFlagPrimaryBeat | kTimerFlagSecondaryBeat, 0), 1);
    lib.library->RunUntil(1'000'000);
    ASSERT_TRUE(lib.input->Feed({0x90, 64, 100})); // inside the lead-in
    lib.library->RunUntil(4'250'000);
    ASSERT_TRUE(lib.input->Feed({0x90, 65, 100})); // a quarter after the start
    lib.library->RunUntil(4'600'000);

    // Two lead-in bars, then the recording's first bar: a primary click on each bar's first beat.
    const auto clicks = NoteOns(*lib.portB);
    ASSERT_EQ(clicks.size(), 10u);
    for (size_t i = 0; i < clicks.size(); ++i) {
        const bool primary = i % 4 == 0;
        EXPECT_EQ(clicks[i].micros, static_cast<int64_t>(i) * 500'000);
        // The primary click is volume 120 (0x78) and key 76 (0x4C), the secondary one 90 (0x5A)
        // and 77 (0x4D), both with status 0x99 for channel 9.
        EXPECT_EQ(clicks[i].message, primary ? 0x784C99u : 0x5A4D99u) << i;
    }
    // Every click ends before the next one.
    int offs = 0;
    for (const auto& entry : lib.portB->Entries())
        offs += (entry.message & 0xF0) == 0x80;
    // Nine and not ten, since the click at 4.5 s may still be sounding when the run ends.
    EXPECT_GE(offs, 9);
    // The recorded song starts after the lead-in.
    const auto played = NoteOns(*lib.portA);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].micros, 4'000'000);
    // Times are told from the start of the lead-in: the sequence's offset of -2 bars takes them back.
    TimerEventRecord record;
    ASSERT_EQ(lib.library->GetEvent(input, &record), 1);
    // 1 s into the lead-in is 240 ticks. The second note came 4.25 s after the start of the
    // lead-in: 960 ticks for the two bars plus 60 for the last 250 ms.
    EXPECT_EQ(record.time, 240);
    ASSERT_EQ(lib.library->GetEvent(input, &record), 1);
    EXPECT_EQ(record.time, 960 + 60);
    const auto posts = lib.window.Posts();
    const auto taken = std::find_if(posts.begin(), posts.end(), [](const auto& p) { return p.message == kTimerMsgTakenEvent; });
    ASSERT_NE(taken, posts.end());
    // The song's first record has time 0 in the buffer, but the post tells it with the lead-in
    // added, on the same scale as the recorded times.
    EXPECT_EQ(taken->wParam, 960);
}

TEST(TimerMetronome, BeatFlagsChooseTheClicksAndValuesStayMidiData)
{
    struct Case {
        uint32_t flags;
        int volume;
        int key;
        std::vector<int64_t> times;
        uint32_t message;
    };
    // Up to 2.7 s there are beats at every 500 ms from 0 to 2.5 s, and those at 0 and 2 s begin a
    // bar. In the last case volume 300 and key 200 both become 127 (0x7F); keeping just the low
    // seven bits would give 44 and 72.
    const Case cases[] = {
        {kTimerFlagPrimaryBeat, 100, 40, {0, 2'000'000}, 0x642899u},
        {kTimerFlagSecondaryBeat, 100, 40, {500'000, 1'000'000, 1'500'000, 2'500'000}, 0x642899u},
        {0, 100, 40, {}, 0},
        {kTimerFlagPrimaryBeat, 300, 200, {0, 2'000'000}, 0x7F7F99u}, // typed values past 127
    };
    for (const Case& c : cases) {
        ManualLibrary lib;
        TimerBufferHandle input = lib.library->AllocCircularBuffer(kTimerBufferRecords);
        SendMetronome(*lib.library, 2, 9, c.volume, c.volume, c.key, c.key, 0);
        ASSERT_EQ(StartRecording(lib, input, c.flags, 0), 1);
        lib.library->RunUntil(2'700'000);
        const auto clicks = NoteOns(*lib.portB);
        std::vector<int64_t> times;
        for (const Click& click : clicks) {
            times.push_back(click.micros);
            EXPECT_EQ(click.message, c.message);
        }
        EXPECT_EQ(times, c.times) << "flags " << c.flags;
    }
}

TEST(TimerMetronome, NoClicksInPlaybackAndNoneAfterTheRecordingStops)
{
    ManualLibrary lib;
    TimerBufferHandle input = lib.library->AllocCircularBuffer(kTimerBufferRecords);
    SendMetronome(*lib.library, 2, 9, 100, 100, 40, 40, 0);
    // The same flags as for the recording below, to show that the beats click because of the
    // recording and not because of the flags alone.
    lib.library->StartTimer(1, 2000, 500, -1, 0, &lib.window, lib.buffer, 6, 0b110);
    lib.library->RunUntil(1'000'000);
    EXPECT_TRUE(NoteOns(*lib.portB).empty());
    lib.library->StopTimer();
    ASSERT_EQ(StartRecording(lib, input, 6, 0), 1);
    // The recording starts at 1 s, so by 1.1 s only its first beat has clicked, and that count
    // must not grow after StopRecord although the clock runs on for nearly four more beats.
    lib.library->RunUntil(1'100'000);
    ASSERT_EQ(NoteOns(*lib.portB).size(), 1u);
    lib.library->StopRecord();
    lib.library->RunUntil(3'000'000);
    EXPECT_EQ(NoteOns(*lib.portB).size(), 1u);
    // The click sounding at the stop has ended.
    EXPECT_EQ(lib.portB->Entries().back().message & 0xF0, 0x80u);
}

TEST(TimerMetronome, ASynchroStartWaitsForTheFirstPlayedNoteWithoutLeadIn)
{
    ManualLibrary lib;
    TimerBufferHandle input = lib.library->AllocCircularBuffer(kTimerBufferRecords);
    // A lead-in of two bars is set on purpose: a synchro start must ignore it, so the first click
    // and the song's tick 0 both come at the moment of the played note.
    SendMetronome(*lib.library, 2, 9, 100, 80, 40, 41, 2);
    lib.Put(0, NoteOn(1, 0, 60));
    lib.Put(120, NoteOn(1, 0, 62));
    ASSERT_EQ(StartRecording(lib, input, 6, 1), 1);
    EXPECT_TRUE(lib.library->IsWaitingForSynchro());
    lib.library->RunUntil(3'000'000);
    EXPECT_TRUE(NoteOns(*lib.portA).empty());
    EXPECT_TRUE(NoteOns(*lib.portB).empty());
    // A note-off or a silent note-on does not start it.
    ASSERT_TRUE(lib.input->Feed({0x80, 64, 0}));
    ASSERT_TRUE(lib.input->Feed({0x90, 64, 0}));
    EXPECT_TRUE(lib.library->IsWaitingForSynchro());
    // The clock stands at 3 s here, which becomes tick 0. Tick 120 and the second click follow at
    // 3.5 s.
    ASSERT_TRUE(lib.input->Feed({0x90, 64, 100}));
    EXPECT_FALSE(lib.library->IsWaitingForSynchro());
    lib.library->RunUntil(3'600'000);

    const auto played = NoteOns(*lib.portA);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].micros, 3'000'000);
    EXPECT_EQ(played[1].micros, 3'500'000);
    const auto clicks = NoteOns(*lib.portB);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].micros, 3'000'000);
    EXPECT_EQ(clicks[0].message & 0xFFFF, 0x2899u);
    // The played note is recorded at the start.
    TimerEventRecord record;
    int32_t lastTime = -1;
    int notes = 0;
    // The buffer may also hold other messages, so only note-ons with a velocity count. Starting
    // lastTime at -1 keeps a missing note apart from one recorded at tick 0.
    while (lib.library->GetEvent(input, &record) == 1)
        if ((record.word & 0xF0) == 0x90 && (record.word >> 16 & 0x7F) > 0) {
            lastTime = record.time;
            ++notes;
        }
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(lastTime, 0);
}

TEST(TimerMetronome, AnExternalClockDrivesTheTimeAndItsStopReachesTheRecording)
{
    ManualLibrary lib;
    TimerBufferHandle input = lib.library->AllocCircularBuffer(kTimerBufferRecords);
    lib.Put(0, NoteOn(1, 0, 60));
    lib.Put(120, NoteOn(1, 0, 62));
    ASSERT_EQ(StartRecording(lib, input, kTimerFlagExternal, 0), 1);
    // Time passing on the library's own clock must not move an external recording. Only MIDI
    // clocks (0xF8) after a start (0xFA) do.
    lib.library->RunUntil(5'000'000);
    EXPECT_TRUE(NoteOns(*lib.portA).empty()) << "nothing before the clock starts";
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(lib.input->Feed({0xF8}));
    EXPECT_TRUE(NoteOns(*lib.portA).empty()) << "clocks without a start move nothing";
    ASSERT_TRUE(lib.input->Feed({0xFA}));
    EXPECT_EQ(NoteOns(*lib.portA).size(), 1u);
    // MIDI sends 24 clocks a quarter, so each one is worth 120 / 24 = 5 ticks. After 23 of them
    // the time is tick 115, still short of the second note.
    for (int i = 0; i < 23; ++i)
        ASSERT_TRUE(lib.input->Feed({0xF8}));
    EXPECT_EQ(NoteOns(*lib.portA).size(), 1u);
    ASSERT_TRUE(lib.input->Feed({0xF8})); // the 24th: one quarter, 120 ticks
    EXPECT_EQ(NoteOns(*lib.portA).size(), 2u);
    EXPECT_EQ(lib.library->GetCurrentTick(), 120);
    ASSERT_TRUE(lib.input->Feed({0x90, 64, 100}));
    ASSERT_TRUE(lib.input->Feed({0xFC}));
    ASSERT_TRUE(lib.input->Feed({0xF8}));
    EXPECT_EQ(lib.library->GetCurrentTick(), 120) << "a stop holds the time";

    TimerEventRecord record;
    // The first record is already the note at tick 120, so neither the start message nor the
    // clocks before it were stored. The stop (0xFC) is stored, and the clock after it is not.
    ASSERT_EQ(lib.library->GetEvent(input, &record), 1);
    EXPECT_EQ(record.time, 120);
    ASSERT_EQ(lib.library->GetEvent(input, &record), 1);
    EXPECT_EQ(record.word & 0xFF, 0xFCu);
    EXPECT_EQ(lib.library->GetEvent(input, &record), 0) << "clock messages are not recorded";
}

TEST(TimerLibrary, ChannelStateMutesAndChannelTranspositionAddsToTheGeneralOne)
{
    ManualLibrary lib;
    // Port and channel share one number, port * 16 + channel, placed from bit 12 up: port 1,
    // channel 2 gives 0x12000.
    const auto slot = [](uint32_t port, uint32_t channel) { return (port * 16 + channel) << 12; };
    lib.library->MidiMessage(NoteOn(1, 2, 60), 0b10);
    lib.portA->Clear();
    lib.library->MidiMessage(0x81000000u | slot(1, 2) | 0x86u, 0); // muted, pan and volume set
    ASSERT_EQ(lib.portA->Entries().size(), 1u);
    EXPECT_EQ(lib.portA->Entries()[0].message & 0xFFFF, 0x3C82u) << "the sounding note ends";
    lib.library->MidiMessage(NoteOn(1, 2, 62), 0b10);
    lib.library->MidiMessage(NoteOn(1, 3, 62), 0b10);
    ASSERT_EQ(lib.portA->Entries().size(), 2u);
    EXPECT_EQ(lib.portA->Entries()[1].message & 0xFFFF, 0x3E93u) << "other channels still sound";
    // The same word without bit 0x80, which takes the mute off again. The capture is cleared
    // afterwards, so only the transposed notes are counted next.
    lib.library->MidiMessage(0x81000000u | slot(1, 2) | 0x06u, 0);
    lib.portA->Clear();

    lib.library->MidiMessage(0x82000000u | slot(1, 2) | 12u, 0);
    lib.library->MidiMessage(0x82FFF000u | 0xFFFu, 0); // general -1
    lib.library->MidiMessage(NoteOn(1, 2, 60), 0b10);
    lib.library->MidiMessage(NoteOn(2, 2, 60), 0b100);
    ASSERT_EQ(lib.portA->Entries().size(), 1u);
    EXPECT_EQ(lib.portA->Entries()[0].message & 0xFFFF, 0x4792u); // 60 + 12 - 1
    ASSERT_EQ(lib.portB->Entries().size(), 1u);
    EXPECT_EQ(lib.portB->Entries()[0].message & 0xFFFF, 0x3B92u); // another port: 60 - 1
    // A reset forgets the channel's state.
    lib.library->MidiMessage(0x98000000u, 0);
    lib.portA->Clear();
    lib.library->MidiMessage(NoteOn(1, 2, 60), 0b10);
    // Key 60 (0x3C) comes out unchanged, so the reset dropped the general -1 as well as the
    // channel's +12; with the general one left, it would be 59.
    EXPECT_EQ(lib.portA->Entries()[0].message & 0xFFFF, 0x3C92u);
}

namespace {
// Global because the callbacks are plain functions with no context argument to reach a test's
// locals. The test clears it first, so repeated runs in one process do not add up.
std::vector<std::pair<unsigned, uint32_t>> g_customVolumes;
unsigned CustomCount() { return 1; }
unsigned CustomCaps(unsigned, MidiOutCaps* caps, unsigned)
{
    CopyDeviceName("VST plugins", caps->name);
    return 0;
}
unsigned CustomSetVolume(unsigned device, uint32_t volume)
{
    g_customVolumes.emplace_back(device, volume);
    return 0;
}
} // namespace

TEST(TimerLibrary, PortVolumesReachACustomDeviceAsLeftAndRight)
{
    g_customVolumes.clear();
    CTimerLibrary library(std::make_unique<CManualTimerClock>(), nullptr, false);
    // The callbacks are registered before InitializeDll, and the custom device is then listed as
    // the first output.
    library.RegisterCustomMidiOutGetNumDevsProc(CustomCount);
    library.RegisterCustomMidiOutGetDevCapsAProc(CustomCaps);
    library.RegisterCustomMidiOutSetVolumeProc(CustomSetVolume);
    CRecordingWindow window;
    ASSERT_EQ(library.InitializeDll(&window), 1);
    ASSERT_EQ(library.MidiOutGetNumDevs(), 1u); // the custom device is port 1
    library.MidiMessage(0x83000000u | 1u << 16 | 0x1234u, 0);
    library.MidiMessage(0x84000000u | 1u << 16 | 0x8000u, 0);
    library.MidiMessage(0x83000000u | 0u << 16 | 0x1111u, 0); // the Mapper has no device volume here
    ASSERT_EQ(g_customVolumes.size(), 2u);
    // The low half is the left volume, set by 0x83, and the high half the right, set by 0x84. A
    // side not yet set stays full at 0xFFFF, and the second call repeats the left 0x1234 set
    // before. The callback sees device 0 because custom devices count from 0 while the port is 1.
    EXPECT_EQ(g_customVolumes[0], (std::pair<unsigned, uint32_t>{0, 0xFFFF1234u}));
    EXPECT_EQ(g_customVolumes[1], (std::pair<unsigned, uint32_t>{0, 0x80001234u}));
}
