/*
 * Turns a rectangle of a grey page into ranked symbol classes by running it through two
 * convolution layers and two full layers. Load has to succeed first: it parses the derived net's
 * weight stream and sizes the input, the ranking and the memo to match. ClassifyBest and
 * ClassifyAll both go through Evaluate, which looks the cut-out pixels up in the memo and scales
 * and runs them only on a miss. The ranking is left in m_ranked for the caller to read. These
 * working buffers belong to the instance, so one net must not classify on two threads at once.
 */
#include "recognition/engine/LearnedNet.h"

#include <CImg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/NetLayers.h"

namespace tessel {

namespace {

// Empty until InitEngine runs; callers of EngineDataPath hold a reference to it and so see a later
// change.
std::string g_engineDataPath;

// A margin between 0.95 and 1.05 is kept; only wider margins are capped.
constexpr float kMarginLimit = 1.05f;
constexpr float kMarginCap = 0.95f;

// Not monotonic around the limit: outputs 0.9 and -0.1 differ by 1.0 and score 1.0, while 0.9 and
// -0.8 differ by 1.7 and score 0.95.
float MarginScore(float best, float second)
{
    const float d = std::fabs(best - second);
    return d < kMarginLimit ? d : kMarginCap;
}

} // namespace

void InitEngine(const std::string& directory)
{
    // The seed changes from run to run; pass one explicitly where std::rand has to repeat its
    // sequence.
    InitEngine(directory, static_cast<unsigned>(std::time(nullptr)));
}

void InitEngine(const std::string& directory, unsigned seed)
{
    g_engineDataPath = directory + "/";
    std::srand(seed);
}

const std::string& EngineDataPath()
{
    return g_engineDataPath;
}

// The rankings of the glyphs a net has run, found by the pixels cut out for
// them: the same pixels make the same net input. Holds at most kMaxEntries
// glyphs and kMaxBytes of pixels, and starts afresh when full.
struct LearnedNet::InputMemo {
    static constexpr std::size_t kMaxEntries = 2048;
    static constexpr std::size_t kMaxBytes = std::size_t(4) << 20;
    // Twice the entry limit keeps at least half the slots free, so the probing in Slot always
    // reaches a free one. The power of two lets a mask stand in for the modulo.
    static constexpr std::size_t kSlots = 2 * kMaxEntries; // a power of two

    struct Entry {
        uint64_t hash;
        std::size_t offset; // of its pixels
        int32_t width;
        int32_t height;
    };

    std::size_t outputs = 0;
    std::vector<unsigned char> pixels;
    // Entry i owns the elements from i * outputs up to (i + 1) * outputs, so outputs may change
    // only together with a clear, as in Reset.
    std::vector<Ranked> rankings; // outputs per entry
    std::vector<Entry> entries;
    std::vector<int32_t> slots; // entry + 1, or 0 where free

    void Reset(std::size_t count)
    {
        outputs = count;
        Clear();
    }

    void Clear()
    {
        pixels.clear();
        rankings.clear();
        entries.clear();
        slots.assign(kSlots, 0);
    }

    // Four words at a time in separate lanes, so that the lanes do not wait on each other.
    static uint64_t Hash(const Image& glyph)
    {
        const unsigned char* p = glyph.data();
        const std::size_t size = glyph.size();
        constexpr uint64_t kOdd = 0x9e3779b97f4a7c15ull;
        // Size and width go into the seeds, so the same twelve bytes as a 2 x 6 and as a 3 x 4
        // glyph start from different states.
        uint64_t lanes[4] = {size, uint64_t(glyph.width()), 1, 2};
        std::size_t i = 0;
        for (; i + 32 <= size; i += 32)
            for (int k = 0; k < 4; ++k) {
                uint64_t word;
                // Copied rather than read through a cast pointer, since the pixels need not be
                // aligned for 64-bit words.
                std::memcpy(&word, p + i + 8 * k, sizeof word);
                lanes[k] = (lanes[k] ^ word) * kOdd;
                lanes[k] ^= lanes[k] >> 29;
            }
        // Bytes past the last whole 32 go through the first lane: of 70 bytes, 64 are taken as
        // words and 6 here.
        for (; i < size; ++i)
            lanes[0] = (lanes[0] ^ p[i]) * kOdd;
        uint64_t h = 0;
        for (const uint64_t lane : lanes)
            h = (h ^ lane) * kOdd;
        // Multiplying carries differences only towards the high bits, but Slot picks by the low
        // twelve; folding the upper half down lets those count too.
        return h ^ (h >> 32);
    }

    // The slot holding glyph, or the free one where it would go.
    std::size_t Slot(const Image& glyph, uint64_t hash) const
    {
        // Linear probing from the hash's home slot, wrapping at the end. Single entries are never
        // removed, so a free slot proves that the glyph is not held.
        for (std::size_t at = hash & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
            if (slots[at] == 0)
                return at;
            const Entry& e = entries[std::size_t(slots[at] - 1)];
            // The hash and the sizes are cheap filters; the pixel comparison decides, so two
            // glyphs with equal hashes cannot take each other's ranking. Equal sizes also keep
            // memcmp within the entry's pixels.
            if (e.hash == hash && e.width == glyph.width() && e.height == glyph.height()
                && std::memcmp(&pixels[e.offset], glyph.data(), glyph.size()) == 0)
                return at;
        }
    }

    // The pointer leads into rankings and holds only until the next Add, Clear or Reset.
    const Ranked* Find(std::size_t slot) const
    {
        const int32_t entry = slots[slot] - 1;
        return entry < 0 ? nullptr : &rankings[std::size_t(entry) * outputs];
    }

    void Add(std::size_t slot, const Image& glyph, uint64_t hash, const std::vector<Ranked>& ranked)
    {
        if (entries.size() >= kMaxEntries || pixels.size() + glyph.size() > kMaxBytes) {
            // A glyph that would not fit even an empty memo is left out, and the entries held so
            // far stay.
            if (glyph.size() > kMaxBytes)
                return;
            Clear();
            // The slot passed in was found in the table just emptied, so it has to be looked up
            // again.
            slot = Slot(glyph, hash);
        }
        // Has to come before the pixels are appended, as the present size of pixels is this
        // entry's offset.
        entries.push_back({hash, pixels.size(), glyph.width(), glyph.height()});
        pixels.insert(pixels.end(), glyph.data(), glyph.data() + glyph.size());
        rankings.insert(rankings.end(), ranked.begin(), ranked.begin() + std::ptrdiff_t(outputs));
        // The size after the push is the entry's index + 1, which keeps 0 free to mean an empty
        // slot.
        slots[slot] = int32_t(entries.size());
    }
};

// Constructor and destructor are defined here because InputMemo is only declared in the header,
// and unique_ptr needs the complete type to destroy it.
LearnedNet::LearnedNet()
    : m_cut(std::make_unique<Image>()),
      m_fitted(std::make_unique<Image>()),
      m_scaled(std::make_unique<Image>()),
      m_buffers(std::make_unique<LayerBuffers[]>(4)),
      m_memo(std::make_unique<InputMemo>())
{}

LearnedNet::~LearnedNet() = default;

bool LearnedNet::Load()
{
    // Unloads before anything can fail, so that after a false return or an exception Evaluate
    // refuses to run instead of using the old layers.
    m_loaded = false;
    m_layers.reset();
    m_memo->Reset(0);

    const std::span<const unsigned char> bytes = Weights();
    if (bytes.empty())
        return false; // no weights built into the program for this net
    if (WeightCount() < 0 || bytes.size() != std::size_t(WeightCount()) * sizeof(float))
        ThrowMalformedStream();
    std::shared_ptr<const NetLayerSet> layers = ReadLayers(bytes);
    if (!layers)
        ThrowMalformedStream();
    m_layers = std::move(layers);
    m_input.assign(std::size_t(m_layers->firstConv.inWidth) * m_layers->firstConv.inHeight, 0.0f);
    m_ranked.resize(m_layers->output.neurons);
    // The memo copies this many rankings per glyph, so its count must equal the size of m_ranked.
    m_memo->Reset(m_ranked.size());
    m_loaded = true;
    return m_loaded;
}

std::shared_ptr<const NetLayerSet> LearnedNet::ReadLayers(std::span<const unsigned char> bytes) const
{
    return ParseLayers(bytes);
}

// The stream has no index: each Read starts where the one before stopped, so the layers must be
// read in this order. Each layer's input shape is checked against the output of the layer before
// it, because Forward takes bare pointers and does not check lengths.
std::shared_ptr<const NetLayerSet> LearnedNet::ParseLayers(std::span<const unsigned char> bytes) const
{
    WeightStream stream(bytes);
    auto layers = std::make_shared<NetLayerSet>();
    ConvLayer& firstConv = layers->firstConv;
    firstConv.Read(stream);
    firstConv.ExpectInput(1, firstConv.inWidth, firstConv.inHeight); // one grey glyph
    ConvLayer& secondConv = layers->secondConv;
    secondConv.Read(stream);
    secondConv.ExpectInput(firstConv.maps, firstConv.outWidth, firstConv.outHeight);
    FullLayer& hidden = layers->hidden;
    hidden.Read(stream);
    if (hidden.inputs != secondConv.maps * secondConv.outWidth * secondConv.outHeight)
        ThrowMalformedStream();
    FullLayer& output = layers->output;
    output.Read(stream);
    // ClassifyBest reads the second-ranked output for its margin, hence at least two neurons.
    if (output.inputs != hidden.neurons || output.neurons != ClassCount() || output.neurons < 2)
        ThrowMalformedStream();
    if (stream.Remaining() != 0)
        ThrowMalformedStream();
    return layers;
}

std::shared_ptr<const NetLayerSet> LearnedNet::SharedLayers(std::span<const unsigned char> bytes) const
{
    static std::mutex mutex;
    static std::map<std::pair<const unsigned char*, std::size_t>, std::shared_ptr<const NetLayerSet>> layersByStream;
    static uint64_t generation = 0;
    // Held while parsing too, so nets loading the same stream at once parse it a single time and
    // the others wait for the result.
    const std::lock_guard<std::mutex> lock(mutex);
    if (generation != ModelBlobGeneration()) {
        // Drops only the map's references; nets already loaded keep their layers alive through
        // their own shared_ptr.
        layersByStream.clear(); // streams given for testing may have moved or changed
        generation = ModelBlobGeneration();
    }
    const auto key = std::make_pair(bytes.data(), bytes.size());
    if (const auto known = layersByStream.find(key); known != layersByStream.end())
        return known->second;
    std::shared_ptr<const NetLayerSet> layers = ParseLayers(bytes); // a malformed stream throws, kept nowhere
    layersByStream.emplace(key, layers);
    return layers;
}

namespace {

// Pixels of the rectangle outside the image read as 0 (ink).
void CutOut(const Image& image, const XYWHRect& rect, Image& cut)
{
    cut.assign(rect.width, rect.height, 1, 1);
    // Clips to the image in 64 bits, so that x + width cannot overflow. For x = -2 and width 5 on
    // a wide page, x0 is 0 and x1 is 3: three pixels per row go to column 2 of the cut onwards,
    // and the first two columns stay ink.
    const int64_t x0 = std::max<int64_t>(rect.x, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, image.width());
    const int64_t y0 = std::max<int64_t>(rect.y, 0);
    const int64_t y1 = std::min<int64_t>(int64_t(rect.y) + rect.height, image.height());
    if (x1 - x0 != rect.width || y1 - y0 != rect.height)
        cut.fill(0); // only a rectangle reaching past the page has pixels not copied
    // With no column in common, x1 - x0 would be zero or negative and give std::copy a reversed
    // range; a rectangle above or below the image just leaves the loop empty.
    if (x0 >= x1)
        return;
    for (int64_t y = y0; y < y1; ++y)
        std::copy(image.data(int(x0), int(y)), image.data(int(x0), int(y)) + (x1 - x0),
                  cut.data(int(x0 - rect.x), int(y - rect.y)));
}

void CheckGrey(const Image& image)
{
    if (image.spectrum() > 1)
        throw std::runtime_error("only scaling grayscale images supported");
}

// The cut-out, fitted into fitted unless it has the input size already.
const Image& Fit(const Image& cut, int32_t width, int32_t height, Image& fitted, Image& scratch)
{
    if (cut.width() == width && cut.height() == height)
        return cut;
    FitToNetInputInto(cut, width, height, fitted, scratch);
    return fitted;
}

} // namespace

Image NetInput(const Image& image, const XYWHRect& rect, int32_t width, int32_t height)
{
    Image cut, fitted, scratch;
    // An empty rectangle gives plain paper, before the image is checked for grey.
    if (rect.width <= 0 || rect.height <= 0)
        return Image(width, height, 1, 1, 255);
    CheckGrey(image);
    CutOut(image, rect, cut);
    // Fit may return a reference to a local, so the result is built as an Image of its own.
    return Image(Fit(cut, width, height, fitted, scratch));
}

bool LearnedNet::Evaluate(const Image& image, const XYWHRect& rect)
{
    if (!m_loaded || rect.width <= 0 || rect.height <= 0)
        return false;
    const NetLayerSet& layers = *m_layers;
    const int32_t inWidth = layers.firstConv.inWidth;
    const int32_t inHeight = layers.firstConv.inHeight;
    CheckGrey(image);
    CutOut(image, rect, *m_cut);
    // The memo is keyed on the pixels before scaling, so a hit saves the scaling as well as the
    // layers.
    const uint64_t hash = InputMemo::Hash(*m_cut);
    const std::size_t slot = m_memo->Slot(*m_cut, hash);
    if (const Ranked* known = m_memo->Find(slot)) {
        std::copy(known, known + m_ranked.size(), m_ranked.begin());
        return true;
    }
    const Image& glyph = Fit(*m_cut, inWidth, inHeight, *m_fitted, *m_scaled);
    // Ink (0) becomes 1.0 and paper (255) -0.9921875; inputs run column by column.
    for (int32_t x = 0; x < inWidth; ++x)
        for (int32_t y = 0; y < inHeight; ++y)
            m_input[std::size_t(x) * inHeight + y] = 1.0f - float(glyph(x, y)) / 128.0f;

    // Each layer reads the outputs the one before left in its own buffer; buffers[3] ends up with
    // one value per class.
    LayerBuffers* const buffers = m_buffers.get();
    layers.firstConv.Forward(m_input.data(), buffers[0]);
    layers.secondConv.Forward(buffers[0].outputs.data(), buffers[1]);
    layers.hidden.Forward(buffers[1].outputs.data(), buffers[2]);
    layers.output.Forward(buffers[2].outputs.data(), buffers[3]);

    for (int32_t c = 0; c < layers.output.neurons; ++c) {
        const float v = buffers[3].outputs[c];
        // A NaN compares false with everything and would break the strict ordering std::sort
        // relies on; as minus infinity it ranks last.
        m_ranked[c] = {c, std::isnan(v) ? -std::numeric_limits<float>::infinity() : v};
    }
    // Highest output first; equal outputs keep the lower output index first.
    std::sort(m_ranked.begin(), m_ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.value != b.value ? a.value > b.value : a.output < b.output;
    });
    m_memo->Add(slot, *m_cut, hash, m_ranked);
    return true;
}

void LearnedNet::ForgetInputs()
{
    // Skips refilling the whole slot table when nothing was remembered.
    if (!m_memo->entries.empty())
        m_memo->Clear();
}

void LearnedNet::ClassifyBest(const Image& image, const XYWHRect& rect, SymbolData& out)
{
    if (!Evaluate(image, rect)) {
        out = SymbolData{};
        return;
    }
    out.x = rect.x;
    out.y = rect.y;
    out.width = rect.width;
    out.height = rect.height;
    out.classCode = ClassId(m_ranked[0].output);
    out.score = MarginScore(m_ranked[0].value, m_ranked[1].value);
}

void LearnedNet::ClassifyAll(const Image& image, ComplexSymbolData& symbol)
{
    const bool evaluated = Evaluate(image, symbol.Rect());
    // Alternatives beyond the net's outputs keep what they held; if nothing was evaluated, all of
    // them are zeroed.
    const std::size_t count =
        evaluated ? std::min(symbol.AlternativeCount(), m_ranked.size()) : symbol.AlternativeCount();
    for (std::size_t i = 0; i < count; ++i) {
        SymbolAlternative& alternative = symbol.Alternative(i);
        alternative.classCode = evaluated ? ClassId(m_ranked[i].output) : 0;
        // Maps the tanh range -1 to 1 onto 0 to 1, so an output of 0.6 becomes 0.8.
        alternative.probability = evaluated ? (m_ranked[i].value + 1.0f) * 0.5f : 0.0f;
    }
}

} // namespace tessel
