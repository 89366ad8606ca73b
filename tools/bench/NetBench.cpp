// Classification speed of one learned net: cut-out, scaling to 29 x 29, forward
// pass and ranking per glyph. The weights are random (the speed does not depend
// on them); glyphs are cut from a page with random ink, each one once: the nets
// forget the glyphs they met whenever the windows start over.

#include <benchmark/benchmark.h>

#include <CImg.h>

#include <cstring>
#include <random>
#include <vector>

#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/Nets.h"

namespace {

// A stream of the built-in shape for a net of the given class count.
std::vector<unsigned char> RandomStream(int classes)
{
    std::vector<float> values;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> weight(-0.05f, 0.05f);
    const auto header = [&](std::initializer_list<float> h) { values.insert(values.end(), h); };
    const auto weights = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            values.push_back(weight(random));
    };
    header({6, 13, 13, 5, 5, 1, 29, 29, 0});
    weights(6 * 25 + 6);
    header({50, 5, 5, 5, 5, 6, 13, 13, 0});
    weights(50 * 6 * 25 + 50);
    header({100, 1250, 0});
    weights(100 * 1251);
    header({float(classes), 100, 0});
    weights(std::size_t(classes) * 101);
    std::vector<unsigned char> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

tessel::Image RandomPage()
{
    tessel::Image page(1000, 200, 1, 1, 255);
    std::mt19937 random(11);
    std::bernoulli_distribution ink(0.3);
    cimg_forXY(page, x, y) page(x, y) = ink(random) ? 0 : 255;
    return page;
}

template <typename Net> void ClassifyBest(benchmark::State& state, const char* fileName, int classes, int width,
                                          int height)
{
    const std::vector<unsigned char> stream = RandomStream(classes);
    tessel::SetModelBlobForTesting(fileName, stream);
    Net net(true);
    const tessel::Image page = RandomPage();
    tessel::SymbolData out;
    int x = 0;
    for (auto _ : state) {
        net.ClassifyBest(page, {x, 20, width, height}, out);
        benchmark::DoNotOptimize(out);
        x = (x + 7) % (page.width() - width);
        if (x < 7)
            net.ForgetInputs();
    }
    state.SetItemsProcessed(state.iterations());
    tessel::ClearModelBlobsForTesting();
}

void CharacterNetShrunkGlyph(benchmark::State& state)
{
    ClassifyBest<tessel::AllNet>(state, "all", 93, 36, 48);
}

void DotNetShrunkGlyph(benchmark::State& state)
{
    ClassifyBest<tessel::DotNet>(state, "dotNet", 2, 36, 48);
}

void DotNetGrownGlyph(benchmark::State& state)
{
    ClassifyBest<tessel::DotNet>(state, "dotNet", 2, 14, 18);
}

void CharacterNetRanked(benchmark::State& state)
{
    const std::vector<unsigned char> stream = RandomStream(93);
    tessel::SetModelBlobForTesting("all", stream);
    tessel::AllNet net(true);
    const tessel::Image page = RandomPage();
    int x = 0;
    for (auto _ : state) {
        tessel::ComplexSymbolData symbol({x, 20, 36, 48}, 4);
        net.ClassifyAll(page, symbol);
        benchmark::DoNotOptimize(symbol);
        x = (x + 7) % (page.width() - 36);
        if (x < 7)
            net.ForgetInputs();
    }
    state.SetItemsProcessed(state.iterations());
    tessel::ClearModelBlobsForTesting();
}

// The pattern of the stem refinement: per stem one head window for the solid
// note-head net, then two flag windows for the flag net, each net's weights
// pushed out of the cache by the other's between its calls.
void HeadAndFlagNetsInTurn(benchmark::State& state)
{
    const std::vector<unsigned char> headStream = RandomStream(3);
    const std::vector<unsigned char> flagStream = RandomStream(6);
    tessel::SetModelBlobForTesting("solidNoteheadsNet", headStream);
    tessel::SetModelBlobForTesting("flagNet", flagStream);
    tessel::SolidNoteheadsNet heads(true);
    tessel::FlagNet flags(true);
    const tessel::Image page = RandomPage();
    tessel::SymbolData out;
    int x = 0;
    for (auto _ : state) {
        heads.ClassifyBest(page, {x, 20, 52, 52}, out);
        benchmark::DoNotOptimize(out);
        flags.ClassifyBest(page, {x + 3, 10, 70, 70}, out);
        benchmark::DoNotOptimize(out);
        flags.ClassifyBest(page, {x + 3, 30, 70, 70}, out);
        benchmark::DoNotOptimize(out);
        x = (x + 7) % (page.width() - 80);
        if (x < 7) {
            heads.ForgetInputs();
            flags.ForgetInputs();
        }
    }
    state.SetItemsProcessed(3 * state.iterations());
    tessel::ClearModelBlobsForTesting();
}

} // namespace

BENCHMARK(CharacterNetShrunkGlyph);
BENCHMARK(DotNetShrunkGlyph);
BENCHMARK(DotNetGrownGlyph);
BENCHMARK(CharacterNetRanked);
BENCHMARK(HeadAndFlagNetsInTurn);
