#pragma once
// Layers of a learned net and the stream they are read from. Internal to the engine.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tessel {

// Little-endian floats; reading at or past the end clears ok and yields nothing.
class WeightStream {
public:
    explicit WeightStream(std::span<const unsigned char> bytes);

    bool Read(float& value);
    // Header value: the float truncated to an integer; throws unless it is finite
    // and between 0 and limit.
    int32_t ReadHeader(int32_t limit);
    // Reads count floats into values; throws when fewer remain.
    void ReadFloats(std::size_t count, std::vector<float>& values);
    bool Ok() const { return m_ok; }
    std::size_t Remaining() const { return (m_end - m_pos) / sizeof(float); }

private:
    const unsigned char* m_pos;
    const unsigned char* m_end;
    bool m_ok = true;
};

[[noreturn]] void ThrowMalformedStream();

// What one forward pass of a layer writes; the layers themselves stay unchanged
// by it, so that one loaded net can serve several threads, each with its own buffers.
struct LayerBuffers {
    std::vector<float> patches;
    std::vector<float> sums;
    std::vector<float> outputs;
};

class ConvLayer {
public:
    // Reads the header, weights and biases; throws FileReadException on a bad stream.
    void Read(WeightStream& stream);
    // Checks that the layer reads an input of maps x width x height.
    void ExpectInput(int32_t maps, int32_t width, int32_t height) const;
    // Runs the layer on inputs indexed (map * inWidth + x) * inHeight + y; the
    // outputs, indexed (map * outWidth + x) * outHeight + y, go to buffers.outputs.
    void Forward(const float* input, LayerBuffers& buffers) const;

    int32_t maps = 0;
    int32_t outWidth = 0;
    int32_t outHeight = 0;
    int32_t kernelWidth = 0;
    int32_t kernelHeight = 0;
    int32_t inMaps = 0;
    int32_t inWidth = 0;
    int32_t inHeight = 0;
    int32_t strideX = 0;
    int32_t strideY = 0;
    std::vector<float> biases;

private:
    void Prepare(const std::vector<float>& streamWeights);

    // The sums are one product of matrices, patches x weights when there are at
    // least as many maps as positions, else weights x patches; rows and columns are padded
    // with zeros to whole blocks. Each sum keeps the stream's term order.
    bool m_acrossMaps = false;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    std::vector<float> m_weights; // [term][map] or [map][term]
    // Across maps the patches are read in place: input offsets of each row's
    // patch and of each term within a patch. Else patches [term][position].
    std::vector<int32_t> m_rowOffsets;
    std::vector<int32_t> m_termOffsets;
};

class FullLayer {
public:
    void Read(WeightStream& stream);
    // The outputs, one per neuron, go to buffers.outputs.
    void Forward(const float* input, LayerBuffers& buffers) const;

    int32_t neurons = 0;
    int32_t inputs = 0;
    std::vector<float> biases;

private:
    // Neurons in blocks of sixteen, each block's weights [input][16] in one
    // stretch; the neurons past the last whole block in a narrower block of
    // m_tail (4 or 8, 0 for none) padded with zeros. Aligned to whole blocks.
    int32_t m_blocks = 0;
    int32_t m_tail = 0;
    std::unique_ptr<float[]> m_storage;
    const float* m_weights = nullptr;
};

// The four layers of a net as read from its stream; never changed once read.
struct NetLayerSet {
    ConvLayer firstConv;
    ConvLayer secondConv;
    FullLayer hidden;
    FullLayer output;
};

} // namespace tessel
