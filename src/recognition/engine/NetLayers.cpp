#include "recognition/engine/NetLayers.h"

#include <boost/throw_exception.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/TargetClones.h"
#include "recognition/engine/EngineExceptions.h"

// The forward passes also come as AVX-512 and AVX2 versions, picked at load time
// on machines that have them; no version fuses a product with its sum, so all
// of them round exactly as the baseline version does.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MELVORA_VECTOR_CLONES MELVORA_TARGET_CLONES("avx512f", "avx2", "default")
#else
#define MELVORA_VECTOR_CLONES
#endif

namespace tessel {

namespace {

// Bounds on what a header may ask for, far above the built-in shapes, so that a
// damaged stream cannot make the layers allocate without limit.
constexpr int32_t kMaxDimension = 4096;
constexpr int64_t kMaxElements = int64_t(1) << 24;

void CheckElements(int64_t count)
{
    if (count <= 0 || count > kMaxElements)
        ThrowMalformedStream();
}

constexpr int32_t kRowBlock = 4;
constexpr int32_t kColumnBlock = 16;

// Sixteen floats handled as one (a column block), eight for the activations;
// split into machine vectors as wide as the version has. Functions that take or
// return them are always inlined, so no vector crosses a call between versions;
// the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Block __attribute__((vector_size(64)));
typedef int32_t IntBlock __attribute__((vector_size(64)));
typedef float Lanes __attribute__((vector_size(32)));
typedef int32_t IntLanes __attribute__((vector_size(32)));
constexpr int32_t kLanes = 8;
static_assert(sizeof(Block) == kColumnBlock * sizeof(float));

template <typename Vector>
__attribute__((always_inline)) inline Vector Load(const float* p)
{
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Vector>
__attribute__((always_inline)) inline void Store(float* p, const Vector& v)
{
    std::memcpy(p, &v, sizeof v);
}

int32_t RoundUp(int32_t n, int32_t block)
{
    return (n + block - 1) / block * block;
}

// c[r][col] = sum over t, in order, of a[r][t] * b[t][col], Rows rows and one
// column block at a time with the block's sums held in registers.
template <int32_t Rows>
__attribute__((always_inline)) inline void MultiplyBlocksOf(const float* __restrict a, const float* __restrict b,
                                                            float* __restrict c, int32_t rows, int32_t terms,
                                                            int32_t columns)
{
    for (int32_t r0 = 0; r0 < rows; r0 += Rows)
        for (int32_t c0 = 0; c0 < columns; c0 += kColumnBlock) {
            Block sums[Rows] = {};
            const float* bt = b + c0;
            for (int32_t t = 0; t < terms; ++t, bt += columns) {
                const Block bv = Load<Block>(bt);
                for (int32_t i = 0; i < Rows; ++i)
                    sums[i] += a[std::size_t(r0 + i) * terms + t] * bv;
            }
            for (int32_t i = 0; i < Rows; ++i)
                Store(c + std::size_t(r0 + i) * columns + c0, sums[i]);
        }
}

MELVORA_VECTOR_CLONES void MultiplyBlocks(const float* a, const float* b, float* c, int32_t rows, int32_t terms,
                                          int32_t columns)
{
    MultiplyBlocksOf<kRowBlock>(a, b, c, rows, terms, columns);
}

// c[p][col] = sum over t, in order, of input[rowOffsets[p] + termOffsets[t]] *
// b[t][col]: the patches are read where they lie in the input, never copied.
// Rows rows and Blocks column blocks at a time, all sums held in registers.
template <int32_t Rows, int32_t Blocks>
__attribute__((always_inline)) inline void MultiplyGatheredOf(const float* __restrict input, const int32_t* rowOffsets,
                                                              const int32_t* termOffsets, const float* __restrict b,
                                                              float* __restrict c, int32_t terms, int32_t columns)
{
    const float* rows[Rows];
    for (int32_t i = 0; i < Rows; ++i)
        rows[i] = input + rowOffsets[i];
    Block sums[Rows][Blocks] = {};
    for (int32_t t = 0; t < terms; ++t, b += columns) {
        Block bv[Blocks];
        for (int32_t j = 0; j < Blocks; ++j)
            bv[j] = Load<Block>(b + j * kColumnBlock);
        const int32_t offset = termOffsets[t];
        for (int32_t i = 0; i < Rows; ++i) {
            const float a = rows[i][offset];
            for (int32_t j = 0; j < Blocks; ++j)
                sums[i][j] += a * bv[j];
        }
    }
    for (int32_t i = 0; i < Rows; ++i)
        for (int32_t j = 0; j < Blocks; ++j)
            Store(c + std::size_t(i) * columns + j * kColumnBlock, sums[i][j]);
}

constexpr int32_t kGatherBlocks = 4;

// Rows rows of the product, all column blocks; columns a multiple of kColumnBlock.
template <int32_t Rows>
__attribute__((always_inline)) inline void MultiplyGatheredRows(const float* input, const int32_t* rowOffsets,
                                                                const int32_t* termOffsets, const float* b, float* c,
                                                                int32_t terms, int32_t columns)
{
    int32_t c0 = 0;
    for (; columns - c0 >= kGatherBlocks * kColumnBlock; c0 += kGatherBlocks * kColumnBlock)
        MultiplyGatheredOf<Rows, kGatherBlocks>(input, rowOffsets, termOffsets, b + c0, c + c0, terms, columns);
    switch ((columns - c0) / kColumnBlock) {
    case 1: MultiplyGatheredOf<Rows, 1>(input, rowOffsets, termOffsets, b + c0, c + c0, terms, columns); break;
    case 2: MultiplyGatheredOf<Rows, 2>(input, rowOffsets, termOffsets, b + c0, c + c0, terms, columns); break;
    case 3: MultiplyGatheredOf<Rows, 3>(input, rowOffsets, termOffsets, b + c0, c + c0, terms, columns); break;
    default: break;
    }
}

// columns a multiple of kColumnBlock; the rows past the last whole block of
// kRowBlock go as a smaller block.
MELVORA_VECTOR_CLONES void MultiplyGathered(const float* input, const int32_t* rowOffsets, const int32_t* termOffsets,
                                            const float* b, float* c, int32_t rows, int32_t terms, int32_t columns)
{
    int32_t r0 = 0;
    for (; rows - r0 >= kRowBlock; r0 += kRowBlock)
        MultiplyGatheredRows<kRowBlock>(input, rowOffsets + r0, termOffsets, b, c + std::size_t(r0) * columns, terms,
                                        columns);
    float* const cr = c + std::size_t(r0) * columns;
    switch (rows - r0) {
    case 1: MultiplyGatheredRows<1>(input, rowOffsets + r0, termOffsets, b, cr, terms, columns); break;
    case 2: MultiplyGatheredRows<2>(input, rowOffsets + r0, termOffsets, b, cr, terms, columns); break;
    case 3: MultiplyGatheredRows<3>(input, rowOffsets + r0, termOffsets, b, cr, terms, columns); break;
    default: break;
    }
}

constexpr int32_t kRowBlocks = 8;
typedef float Quarter __attribute__((vector_size(16)));

// c[col] = sum over t, in order, of a[t] * (weight t of column col), for Blocks
// column blocks and a tail block of Tail columns (0, 4 or 8) laid out as in
// FullLayer: each block's weights [term][width] in one stretch, the blocks one
// after another. The sums stay in registers, and every load is aligned.
template <int32_t Blocks, int32_t Tail>
__attribute__((always_inline)) inline void MultiplyStreamsOf(const float* __restrict a, const float* __restrict b,
                                                             float* __restrict c, int32_t terms)
{
    using TailVector = std::conditional_t<Tail == 8, Lanes, Quarter>;
    Block sums[Blocks > 0 ? Blocks : 1] = {};
    TailVector tail = {};
    const std::size_t stretch = std::size_t(terms) * kColumnBlock;
    const float* const tailWeights = b + Blocks * stretch;
    for (int32_t t = 0; t < terms; ++t) {
        const float at = a[t];
        for (int32_t i = 0; i < Blocks; ++i)
            sums[i] += at * Load<Block>(b + i * stretch + std::size_t(t) * kColumnBlock);
        if constexpr (Tail > 0)
            tail += at * Load<TailVector>(tailWeights + std::size_t(t) * Tail);
    }
    for (int32_t i = 0; i < Blocks; ++i)
        Store(c + i * kColumnBlock, sums[i]);
    if constexpr (Tail > 0)
        Store(c + Blocks * kColumnBlock, tail);
}

template <int32_t Blocks>
__attribute__((always_inline)) inline void MultiplyStreamsWithTail(const float* a, const float* b, float* c,
                                                                   int32_t terms, int32_t tail)
{
    switch (tail) {
    case 4: MultiplyStreamsOf<Blocks, 4>(a, b, c, terms); break;
    case 8: MultiplyStreamsOf<Blocks, 8>(a, b, c, terms); break;
    default: MultiplyStreamsOf<Blocks, 0>(a, b, c, terms); break;
    }
}

// The sums of FullLayer's blocks: up to kRowBlocks blocks at a time, the tail
// with the last of them. c holds the columns rounded up to whole blocks.
MELVORA_VECTOR_CLONES void MultiplyStreams(const float* a, const float* b, float* c, int32_t terms, int32_t blocks,
                                           int32_t tail)
{
    const std::size_t stretch = std::size_t(terms) * kColumnBlock;
    int32_t k = 0;
    for (; blocks - k > kRowBlocks || (blocks - k == kRowBlocks && tail == 0); k += kRowBlocks)
        MultiplyStreamsOf<kRowBlocks, 0>(a, b + k * stretch, c + k * kColumnBlock, terms);
    const float* const bk = b + k * stretch;
    float* const ck = c + k * kColumnBlock;
    switch (blocks - k) {
    case 0: MultiplyStreamsWithTail<0>(a, bk, ck, terms, tail); break;
    case 1: MultiplyStreamsWithTail<1>(a, bk, ck, terms, tail); break;
    case 2: MultiplyStreamsWithTail<2>(a, bk, ck, terms, tail); break;
    case 3: MultiplyStreamsWithTail<3>(a, bk, ck, terms, tail); break;
    case 4: MultiplyStreamsWithTail<4>(a, bk, ck, terms, tail); break;
    case 5: MultiplyStreamsWithTail<5>(a, bk, ck, terms, tail); break;
    case 6: MultiplyStreamsWithTail<6>(a, bk, ck, terms, tail); break;
    case 7: MultiplyStreamsWithTail<7>(a, bk, ck, terms, tail); break;
    case 8: MultiplyStreamsWithTail<8>(a, bk, ck, terms, tail); break;
    default: break;
    }
}

// tanh(x) = 1 - 2 / (exp(2x) + 1) to about one unit in the last place, for one
// value or eight lanes alike: exp(2x) = 2^n e^r with |r| <= ln 2 / 2 and a
// degree-7 Taylor polynomial for e^r. Written without branches so that it runs
// on whole vectors.
template <typename Value, typename Bits>
__attribute__((always_inline)) inline Value TanhOf(Value x)
{
    const Value low = Value{} - 9.0f; // tanh(9) rounds to 1
    const Value high = Value{} + 9.0f;
    x = x > low ? x : low; // also takes NaN
    x = x < high ? x : high;
    const Value t = 2.0f * x;
    constexpr float kRound = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    const Value n = (t * 1.44269504f + kRound) - kRound;
    const Value r = (t - n * 0.693145752f) - n * 1.42860677e-06f;
    Value e = Value{} + 1.0f / 5040.0f;
    e = e * r + 1.0f / 720.0f;
    e = e * r + 1.0f / 120.0f;
    e = e * r + 1.0f / 24.0f;
    e = e * r + 1.0f / 6.0f;
    e = e * r + 0.5f;
    e = e * r + 1.0f;
    e = e * r + 1.0f;
    Bits exponent;
    if constexpr (std::is_same_v<Value, float>)
        exponent = static_cast<Bits>(static_cast<int32_t>(n) + 127) << 23;
    else
        exponent = (__builtin_convertvector(n, Bits) + 127) << 23;
    const Value scale = __builtin_bit_cast(Value, exponent); // a builtin: no call between versions
    return 1.0f - 2.0f / (e * scale + 1.0f);
}

inline float Tanh(float x)
{
    return TanhOf<float, uint32_t>(x);
}

// out[i] = tanh(sums[i] + bias) over a row, sixteen or eight at a time; out may be sums.
__attribute__((always_inline)) inline void TanhRow(float* out, const float* sums, float bias, int32_t n)
{
    int32_t i = 0;
    for (; i + kColumnBlock <= n; i += kColumnBlock)
        Store(out + i, TanhOf<Block, IntBlock>(Load<Block>(sums + i) + bias));
    for (; i + kLanes <= n; i += kLanes)
        Store(out + i, TanhOf<Lanes, IntLanes>(Load<Lanes>(sums + i) + bias));
    for (; i < n; ++i)
        out[i] = Tanh(sums[i] + bias);
}

int32_t Stride(int32_t in, int32_t kernel, int32_t out)
{
    return out == 1 ? 0 : (in - kernel) / (out - 1);
}

} // namespace

void ThrowMalformedStream()
{
    boost::throw_exception(FileReadException());
}

WeightStream::WeightStream(std::span<const unsigned char> bytes)
    : m_pos(bytes.data()), m_end(bytes.data() + bytes.size() / sizeof(float) * sizeof(float))
{}

bool WeightStream::Read(float& value)
{
    if (m_pos >= m_end) {
        m_ok = false;
        return false;
    }
    uint32_t bits;
    std::memcpy(&bits, m_pos, sizeof bits);
    if constexpr (std::endian::native == std::endian::big)
        bits = __builtin_bswap32(bits);
    value = std::bit_cast<float>(bits);
    m_pos += sizeof(float);
    return true;
}

int32_t WeightStream::ReadHeader(int32_t limit)
{
    float value = 0.0f;
    if (!Read(value) || !std::isfinite(value) || value < 0.0f || value >= float(limit) + 1.0f)
        ThrowMalformedStream();
    return static_cast<int32_t>(value);
}

void WeightStream::ReadFloats(std::size_t count, std::vector<float>& values)
{
    if (count > Remaining()) {
        m_ok = false;
        ThrowMalformedStream();
    }
    values.resize(count);
    for (float& v : values) {
        Read(v);
        if (!std::isfinite(v))
            ThrowMalformedStream();
    }
}

void ConvLayer::Read(WeightStream& stream)
{
    int32_t* shape[] = {&maps, &outWidth, &outHeight, &kernelWidth, &kernelHeight, &inMaps, &inWidth, &inHeight};
    for (int32_t* field : shape)
        *field = stream.ReadHeader(kMaxDimension);
    if (stream.ReadHeader(kMaxDimension) != 0)
        ThrowMalformedStream(); // reserved
    for (int32_t* field : shape)
        if (*field < 1)
            ThrowMalformedStream();
    if (kernelWidth > inWidth || kernelHeight > inHeight)
        ThrowMalformedStream();
    const int64_t terms = int64_t(inMaps) * kernelWidth * kernelHeight;
    const int64_t positions = int64_t(outWidth) * outHeight;
    CheckElements(int64_t(inMaps) * inWidth * inHeight); // input offsets fit 32 bits
    CheckElements(terms * maps);
    CheckElements(terms * positions);
    CheckElements(positions * maps);

    std::vector<float> streamWeights;
    stream.ReadFloats(static_cast<std::size_t>(terms * maps), streamWeights);
    stream.ReadFloats(static_cast<std::size_t>(maps), biases);
    if (!stream.Ok())
        ThrowMalformedStream();
    strideX = Stride(inWidth, kernelWidth, outWidth);
    strideY = Stride(inHeight, kernelHeight, outHeight);
    Prepare(streamWeights);
}

void ConvLayer::ExpectInput(int32_t expectedMaps, int32_t width, int32_t height) const
{
    if (inMaps != expectedMaps || inWidth != width || inHeight != height)
        ThrowMalformedStream();
}

void ConvLayer::Prepare(const std::vector<float>& streamWeights)
{
    const int32_t terms = inMaps * kernelWidth * kernelHeight;
    const int32_t positions = outWidth * outHeight;
    m_acrossMaps = maps >= positions;
    m_rows = m_acrossMaps ? positions : RoundUp(maps, kRowBlock);
    m_columns = RoundUp(m_acrossMaps ? maps : positions, kColumnBlock);
    if (m_acrossMaps) {
        // Where each position's patch starts in the input, and where each term
        // lies from there.
        m_rowOffsets.assign(std::size_t(m_rows), 0);
        for (int32_t x = 0; x < outWidth; ++x)
            for (int32_t y = 0; y < outHeight; ++y)
                m_rowOffsets[std::size_t(x * outHeight + y)] = x * strideX * inHeight + y * strideY;
        m_termOffsets.clear();
        for (int32_t n = 0; n < inMaps; ++n)
            for (int32_t kx = 0; kx < kernelWidth; ++kx)
                for (int32_t ky = 0; ky < kernelHeight; ++ky)
                    m_termOffsets.push_back((n * inWidth + kx) * inHeight + ky);
    }
    m_weights.assign(m_acrossMaps ? std::size_t(terms) * m_columns : std::size_t(m_rows) * terms, 0.0f);
    for (int32_t m = 0; m < maps; ++m)
        for (int32_t t = 0; t < terms; ++t) {
            const float w = streamWeights[std::size_t(m) * terms + t];
            if (m_acrossMaps)
                m_weights[std::size_t(t) * m_columns + m] = w;
            else
                m_weights[std::size_t(m) * terms + t] = w;
        }
}

MELVORA_VECTOR_CLONES void ConvLayer::Forward(const float* input, LayerBuffers& buffers) const
{
    const int32_t terms = inMaps * kernelWidth * kernelHeight;
    const int32_t positions = outWidth * outHeight;
    buffers.sums.resize(std::size_t(m_rows) * m_columns);
    buffers.outputs.resize(std::size_t(maps) * positions);
    float* const sums = buffers.sums.data();
    float* const outputs = buffers.outputs.data();
    if (m_acrossMaps) {
        MultiplyGathered(input, m_rowOffsets.data(), m_termOffsets.data(), m_weights.data(), sums, m_rows, terms,
                         m_columns);
        // Sums by position, outputs by map: add the biases and transpose.
        for (int32_t p = 0; p < positions; ++p) {
            float* row = sums + std::size_t(p) * m_columns;
            for (int32_t m = 0; m < maps; ++m)
                row[m] += biases[m];
            TanhRow(row, row, 0.0f, m_columns); // whole blocks: the padding is never read
            for (int32_t m = 0; m < maps; ++m)
                outputs[std::size_t(m) * positions + p] = row[m];
        }
        return;
    }
    // Patches: the inputs each output position reads, in the stream's term order
    // (input map, then kernel column, then kernel row).
    const std::size_t patchCount = std::size_t(terms) * m_columns;
    if (buffers.patches.size() != patchCount)
        buffers.patches.assign(patchCount, 0.0f);
    float* const patches = buffers.patches.data();
    // A patch column per position; a term's inputs down one output column are
    // strideY apart. With stride 2 a column of up to sixteen is picked from two
    // blocks at once where both lie in the input; the lanes past the column land
    // on the next column, written after it, or on padding, whose sums go unused.
    const float* const inputEnd = input + std::size_t(inMaps) * inWidth * inHeight;
    const bool evens = strideY == 2 && outHeight <= kColumnBlock;
    float* to = patches;
    for (int32_t n = 0; n < inMaps; ++n)
        for (int32_t kx = 0; kx < kernelWidth; ++kx)
            for (int32_t ky = 0; ky < kernelHeight; ++ky, to += m_columns)
                for (int32_t x = 0; x < outWidth; ++x) {
                    const float* from = input + std::size_t(n * inWidth + x * strideX + kx) * inHeight + ky;
                    float* column = to + x * outHeight;
#if defined(__GNUC__) && !defined(__clang__)
                    if (evens && inputEnd - from >= 2 * kColumnBlock && x * outHeight + kColumnBlock <= m_columns) {
                        constexpr IntBlock kEvenLanes = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
                        Store(column,
                              __builtin_shuffle(Load<Block>(from), Load<Block>(from + kColumnBlock), kEvenLanes));
                        continue;
                    }
#endif
                    if (strideY == 2)
                        for (int32_t y = 0; y < outHeight; ++y)
                            column[y] = from[2 * y];
                    else
                        for (int32_t y = 0; y < outHeight; ++y)
                            column[y] = from[y * strideY];
                }
    MultiplyBlocks(m_weights.data(), patches, sums, m_rows, terms, m_columns);
    for (int32_t m = 0; m < maps; ++m)
        TanhRow(outputs + std::size_t(m) * positions, sums + std::size_t(m) * m_columns, biases[m], positions);
}

void FullLayer::Read(WeightStream& stream)
{
    neurons = stream.ReadHeader(int32_t(kMaxElements));
    inputs = stream.ReadHeader(int32_t(kMaxElements));
    if (stream.ReadHeader(int32_t(kMaxElements)) != 0)
        ThrowMalformedStream(); // reserved
    if (neurons < 1 || inputs < 1)
        ThrowMalformedStream();
    const int64_t count = int64_t(neurons) * (inputs + 1);
    CheckElements(count);
    std::vector<float> streamValues;
    stream.ReadFloats(static_cast<std::size_t>(count), streamValues);
    if (!stream.Ok())
        ThrowMalformedStream();

    // Per neuron its weights then its bias; kept by blocks of neurons for the sums.
    m_blocks = neurons / kColumnBlock;
    const int32_t rest = neurons % kColumnBlock;
    m_tail = rest == 0 ? 0 : rest <= 4 ? 4 : rest <= 8 ? 8 : kColumnBlock;
    if (m_tail == kColumnBlock) {
        ++m_blocks;
        m_tail = 0;
    }
    const std::size_t stretch = std::size_t(inputs) * kColumnBlock;
    const std::size_t size = m_blocks * stretch + std::size_t(inputs) * m_tail;
    m_storage = std::make_unique<float[]>(size + kColumnBlock); // zeros, with room to align the start
    float* weights = m_storage.get();
    while (reinterpret_cast<std::uintptr_t>(weights) % sizeof(Block) != 0)
        ++weights;
    biases.resize(neurons);
    for (int32_t j = 0; j < neurons; ++j) {
        const float* row = &streamValues[std::size_t(j) * (inputs + 1)];
        const int32_t block = j / kColumnBlock;
        const bool inTail = block >= m_blocks;
        const int32_t width = inTail ? m_tail : kColumnBlock;
        float* to = weights + std::size_t(block) * stretch + (j - block * kColumnBlock);
        for (int32_t i = 0; i < inputs; ++i)
            to[std::size_t(i) * width] = row[i];
        biases[j] = row[inputs];
    }
    m_weights = weights;
}

MELVORA_VECTOR_CLONES void FullLayer::Forward(const float* input, LayerBuffers& buffers) const
{
    buffers.sums.resize(std::size_t(RoundUp(neurons, kColumnBlock)));
    buffers.outputs.resize(std::size_t(neurons));
    float* const sums = buffers.sums.data();
    MultiplyStreams(input, m_weights, sums, inputs, m_blocks, m_tail);
    for (int32_t j = 0; j < neurons; ++j)
        sums[j] += biases[j];
    TanhRow(buffers.outputs.data(), sums, 0.0f, neurons);
}

} // namespace tessel
