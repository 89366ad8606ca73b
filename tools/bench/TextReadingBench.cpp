// Text reading: glyphs read per second (normalised picture, features, tree walk and
// range check) and a page pre-pass of about 600 glyphs (glyph finder, reading of
// every glyph, lines and words). Until the trained tree exists, a test tree of the
// same shape with one support vector per node stands in for it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/SvmTree.h"
#include "recognition/text/BlobFinder.h"

namespace {

// Times glyph reading alone and the full pre-pass over a drawn page of 600 simple shapes. MakePage
// draws the shapes, the blob finder splits the page into lines of glyphs, and the engine reads
// each glyph with the shared models from BenchModels. ReadGlyphs prepares its glyph pictures
// beforehand and times only the reading, while PagePrePass also times drawing, segmentation and
// the assembly of lines and words.
constexpr int32_t kCell = 24;           // glyph pitch on the synthetic page
constexpr int32_t kGlyphsPerLine = 40;
constexpr int32_t kLines = 15;          // 600 glyphs
constexpr int32_t kLinePitch = 60;

const COcrModels& BenchModels()
{
    // Built once and kept until the program ends, so both benchmarks can use the same models by
    // reference.
    static const COcrModels models = [] {
        if (!tessel::ModelBlob("svm_tree").empty())
            return COcrModels(EmbeddedOcrModels());
        COcrModels built;
        // The fixed seed gives the same substitute tree, and so the same walks through it, in each
        // run of one build.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> weight(-1.0, 1.0);
        for (const SvmNodeShape& node : SvmTreeShape()) {
            SvmNodeModel model;
            model.l = 1;
            model.labels = {node.leftId, node.rightId};
            // The single support vector belongs to the left label, so the right one has a count of
            // 0.
            model.counts = {1, 0};
            model.supportVectors.resize(kGlyphFeatureCount);
            for (double& v : model.supportVectors)
                v = weight(random);
            model.coefficients = {1.0};
            model.rho = weight(random);
            built.tree.Add(node.name, model);
        }
        return built;
    }();
    return models;
}

// Letter-like shapes: rings, bars with a foot, crosses, of several sizes.
void DrawGlyph(CImage& page, int32_t left, int32_t top, int32_t kind)
{
    // Kind 8 gives 22 rows and kind 9 falls back to 14. Widths stay between 8 and 14, which leaves
    // at least 10 empty columns in a 24-pixel cell, so neighbours never touch.
    const int32_t height = 14 + kind % 9;
    const int32_t width = 8 + kind % 7;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            bool ink = false;
            switch (kind % 3) {
            case 0: ink = x < 2 || x >= width - 2 || y < 2 || y >= height - 2; break;
            case 1: ink = (x >= width / 2 - 1 && x <= width / 2 + 1) || y >= height - 3; break;
            default: ink = std::abs(2 * x - width) <= 2 || std::abs(2 * y - height) <= 2; break;
            }
            // Subtracting the height puts the last row at top + 29 for each kind, so glyphs of all
            // sizes share a baseline.
            if (ink)
                page.SetBit(left + x, top + 30 - height + y, true);
        }
    }
}

std::unique_ptr<CImage> MakePage()
{
    auto page = std::make_unique<CImage>(kGlyphsPerLine * kCell + 40, kLines * kLinePitch + 40);
    for (int32_t line = 0; line < kLines; ++line)
        for (int32_t g = 0; g < kGlyphsPerLine; ++g)
            DrawGlyph(*page, 20 + g * kCell, 20 + line * kLinePitch, line * 7 + g);
    return page;
}

void ReadGlyphs(benchmark::State& state)
{
    CBlobFinder finder;
    finder.SetImage(MakePage());
    finder.Segment();
    // Both lists are filled in step, so one index finds a glyph and its picture. The loop below
    // needs at least one entry.
    std::vector<CBlob> glyphs;
    std::vector<CImage> inks;
    for (const auto& line : finder.GetLines()) {
        for (const CBlob& g : line->glyphs) {
            glyphs.push_back(g);
            inks.push_back(g.InkImage());
        }
    }
    COcrEngine engine(BenchModels());
    size_t next = 0;
    for (auto _ : state) {
        const CBlob& g = glyphs[next];
        const CImage& ink = inks[next];
        CTextItem item;
        item.inkCount = ink.CountInk(0, 0, g.width, g.height);
        benchmark::DoNotOptimize(engine.RecognizeGlyph(ink, g.x, g.y, g.x + g.width, g.y + g.height, item, false));
        next = (next + 1) % glyphs.size();
        // After a full pass the engine is emptied with the timer paused, so results do not pile up
        // over a long run.
        if (next == 0) {
            state.PauseTiming();
            engine.ClearPage();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadGlyphs);

void PagePrePass(benchmark::State& state)
{
    // The engine gets a plain pointer to this page, so it must outlive the loop; the finder is
    // given a page of its own each time.
    const std::unique_ptr<CImage> source = MakePage();
    COcrEngine engine(BenchModels());
    int64_t glyphCount = 0;
    for (auto _ : state) {
        CBlobFinder finder;
        finder.SetImage(MakePage());
        finder.Segment();
        engine.ClearPage();
        engine.SetPageImage(source.get(), 0, 0);
        for (const auto& line : finder.GetLines()) {
            for (const CBlob& g : line->glyphs) {
                const CImage ink = g.InkImage();
                CTextItem item;
                item.inkCount = ink.CountInk(0, 0, g.width, g.height);
                engine.RecognizeGlyph(ink, g.x, g.y, g.x + g.width, g.y + g.height, item, true);
                ++glyphCount;
            }
        }
        // Lines and words can only be formed once all glyphs of the page have been read.
        engine.AssembleLines();
        benchmark::DoNotOptimize(engine.GetWords().size());
    }
    state.SetItemsProcessed(glyphCount);
    // The total runs over all iterations, so dividing gives the glyphs found per page.
    state.counters["glyphs"] = double(glyphCount) / double(state.iterations());
}
BENCHMARK(PagePrePass)->Unit(benchmark::kMillisecond);

}  // namespace
