/*
 * Checks the wave output device against sinks that keep or discard the sound instead of playing
 * it. WriteBlock takes separate left and right float samples, turns them into interleaved 16-bit
 * values and queues them in chunk-sized buffers for the sink. Holding the memory sink keeps
 * buffers queued, so they can be counted. A test has to release the hold and wait for the queue to
 * drain before it reads what arrived.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "SynthTestSupport.h"
#include "support/TestSupport.h"

using namespace synth_test;

namespace {

// An open device on a memory sink. The device owns the sink; the raw pointer lets a test look into
// it and is good only as long as the device lives.
struct OpenDevice {
    explicit OpenDevice(bool hold = false)
    {
        auto owned = std::make_unique<CMemoryWaveSink>();
        sink = owned.get();
        // Set before Open, so that no buffer can pass before the hold takes effect.
        sink->SetHold(hold);
        device = std::make_unique<CVstOutWaveDevice>(std::move(owned));
        EXPECT_TRUE(device->Open(WaveFormat{}, kCallbackFunction));
    }
    CMemoryWaveSink* sink = nullptr;
    std::unique_ptr<CVstOutWaveDevice> device;
};

} // namespace

TEST(WaveOutput, FloatSamplesBecomeClipped16BitValues)
{
    // Values beyond full scale are clipped, not wrapped round. Half of 32767 is 16383.5, and the
    // fraction is dropped.
    const struct {
        float in;
        int16_t out;
    } cases[] = {{1.0f, 32767}, {-1.0f, -32768}, {0.0f, 0}, {2.0f, 32767}, {-3.0f, -32768}, {0.5f, 16383}};
    for (const auto& c : cases)
        EXPECT_EQ(CVstOutWaveDevice::ToSample(c.in), c.out) << c.in;

    OpenDevice open;
    const float left[5] = {1.0f, -1.0f, 0.0f, 2.0f, -3.0f};
    const float right[5] = {-3.0f, 2.0f, 0.0f, -1.0f, 1.0f};
    ASSERT_TRUE(open.device->WriteBlock(left, right, 5));
    WaitDrained(open.device.get());
    // Left and right alternate: frame 0 is 1.0 and -3.0, which gives 32767 and -32768.
    const std::vector<int16_t> expected = {32767, -32768, -32768, 32767, 0, 0, 32767, -32768, -32768, 32767};
    EXPECT_EQ(open.sink->Samples(), expected);
}

TEST(WaveOutput, AChunkIs20MillisecondsAndABlockUsesOneBufferPerChunk)
{
    // 20 ms at 44100 Hz are 882 frames, and with two channels of two bytes each 3528 bytes. One
    // frame more, 883, needs a second buffer; 4410 fills exactly five.
    const struct {
        uint32_t frames;
        size_t buffers;
    } cases[] = {{881, 1}, {882, 1}, {883, 2}, {4410, 5}};
    for (const auto& c : cases) {
        OpenDevice open(true);
        EXPECT_EQ(open.device->ChunkBytes(), 3528u);
        std::vector<float> silence(c.frames, 0.25f);
        ASSERT_TRUE(open.device->WriteBlock(silence.data(), silence.data(), c.frames));
        EXPECT_EQ(open.device->QueuedCount(), c.buffers) << c.frames;
        open.sink->SetHold(false);
        WaitDrained(open.device.get());
        // A chunk that is not full is not padded: 881 frames arrive as 1762 samples.
        EXPECT_EQ(open.sink->SampleCount(), c.frames * 2);
    }
}

TEST(WaveOutput, AFullPoolRefusesTheBlockAndReturnedBuffersAreUsedAgain)
{
    OpenDevice open(true);
    // Ten chunks take up the whole pool.
    std::vector<float> block(882 * 10, 0.1f);
    ASSERT_TRUE(open.device->WriteBlock(block.data(), block.data(), 882 * 10));
    EXPECT_EQ(open.device->QueuedCount(), 10u);
    // Refused as a whole: nothing is queued, and the caller has to offer the block again.
    EXPECT_FALSE(open.device->WriteBlock(block.data(), block.data(), 882));
    EXPECT_EQ(open.device->QueuedCount(), 10u);
    open.sink->SetHold(false);
    WaitDrained(open.device.get());
    EXPECT_TRUE(open.device->WriteBlock(block.data(), block.data(), 882));
    WaitDrained(open.device.get());
    // Ten chunks from the first block and one from the last; the refused one leaves no trace.
    EXPECT_EQ(open.sink->SampleCount(), 882u * 11 * 2);
}

TEST(WaveOutput, ClosingReturnsQueuedBuffersFirst)
{
    OpenDevice open(true);
    std::vector<float> block(882 * 3, 0.1f);
    ASSERT_TRUE(open.device->WriteBlock(block.data(), block.data(), 882 * 3));
    // The sink is still held, so Close has to take the buffers back itself, and their sound never
    // reaches the sink.
    EXPECT_TRUE(open.device->Close());
    EXPECT_EQ(open.device->QueuedCount(), 0u);
    EXPECT_EQ(open.sink->SampleCount(), 0u);
}

TEST(WaveOutput, OnlyAFunctionCallbackOpensTheDevice)
{
    for (uint32_t flags : {kCallbackEvent, kCallbackWindow, 0u}) {
        CVstOutWaveDevice device(std::make_unique<CNullWaveSink>());
        EXPECT_FALSE(device.Open(WaveFormat{}, flags));
        // A refused Open leaves neither buffers nor a format behind.
        EXPECT_EQ(device.BufferCount(), 0u);
        EXPECT_EQ(device.Format(), nullptr);
    }
}

TEST(WaveOutput, TheCaptureSinkKeepsEveryChunkSilenceIncluded)
{
    OpenDevice open;
    EXPECT_EQ(open.device->SetCaptureSink(std::make_unique<CWaveCaptureSink>()), nullptr);
    std::vector<float> silence(882, 0.0f);
    std::vector<float> tone(882, 0.5f);
    ASSERT_TRUE(open.device->WriteBlock(silence.data(), silence.data(), 882));
    ASSERT_TRUE(open.device->WriteBlock(tone.data(), tone.data(), 882));
    std::vector<int16_t> captured;
    // No wait for the queue is needed: the capture sink has the samples as soon as WriteBlock
    // returns.
    open.device->CaptureSink()->Collect(captured);
    ASSERT_EQ(captured.size(), 882u * 2 * 2);
    EXPECT_EQ(captured[0], 0);
    // The first block takes 882 * 2 values, so this is the first sample of the tone.
    EXPECT_EQ(captured[882 * 2], 16383);
    // Taking the sink off hands it back to the caller, already stopped.
    auto detached = open.device->SetCaptureSink(nullptr);
    ASSERT_NE(detached, nullptr);
    EXPECT_TRUE(detached->IsStopped());
}

TEST(WaveOutput, TheWavFileSinkWritesAPlayableFile)
{
    CTempFolder folder;
    const std::string path = folder.File("out.wav");
    {
        // Closed and destroyed at the end of this block, so the file is complete before it is
        // read.
        CVstOutWaveDevice device(std::make_unique<CWavFileSink>(path));
        ASSERT_TRUE(device.Open(WaveFormat{}, kCallbackFunction));
        std::vector<float> block(1000, -1.0f);
        ASSERT_TRUE(device.WriteBlock(block.data(), block.data(), 1000));
        WaitDrained(&device);
        EXPECT_TRUE(device.Close());
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // A header of 44 bytes, then 1000 frames of four bytes.
    ASSERT_EQ(bytes.size(), 44u + 4000);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
    // The data size, low byte first: 4000 is 0x0FA0, so the bytes are 0xA0 and 0x0F.
    EXPECT_EQ(bytes[40] | bytes[41] << 8, 4000);
    // -1.0 becomes -32768, or 0x8000, also stored low byte first.
    EXPECT_EQ(bytes[44], 0x00);
    EXPECT_EQ(bytes[45], 0x80);
}
