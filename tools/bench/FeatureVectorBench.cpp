// Glyph feature vectors per second: a character glyph set up on its normalised
// picture, then measured into its 183 features.

#include <benchmark/benchmark.h>

#include <vector>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/GlyphPicture.h"

namespace {

constexpr int32_t kGlyphWidth = 28;
constexpr int32_t kGlyphHeight = 40;

// A page strip of glyph-like shapes: rings, bars and crosses of several sizes.
CImage MakeGlyphStrip(int32_t count)
{
    // Glyph g owns the 28 columns from g * 28 on, so 21 glyphs make a strip 588 pixels wide and 40
    // high.
    CImage image(count * kGlyphWidth, kGlyphHeight);
    for (int32_t g = 0; g < count; ++g) {
        const int32_t left = g * kGlyphWidth;
        // Only the rings use the radius, which runs from 6 to 12.
        const int32_t radius = 6 + g % 7;
        // The two-pixel margin leaves four blank columns between neighbouring cells. It also trims
        // the largest ring, whose rightmost column at radius 12 would be x = 26.
        for (int32_t y = 2; y < kGlyphHeight - 2; ++y) {
            for (int32_t x = 2; x < kGlyphWidth - 2; ++x) {
                const int32_t dx = x - kGlyphWidth / 2;
                const int32_t dy = y - kGlyphHeight / 2;
                const int32_t d = dx * dx + dy * dy;
                bool ink = false;
                switch (g % 3) {
                // Squared distances need no root: radius 6 inks 9 <= d <= 36, so the middle stays
                // blank.
                case 0: ink = d >= (radius - 3) * (radius - 3) && d <= radius * radius; break;
                case 1: ink = (x >= 10 && x < 14) || (y >= 4 && y < 8 && x < 20); break;
                // The integer halving gives slanted strokes that move one column every two rows:
                // dy = 4 and dy = 5 both land on dx = 2 and -2.
                default: ink = std::abs(dx) == std::abs(dy) / 2 || (dy > 0 && std::abs(dx) < 2); break;
                }
                image.SetBit(left + x, y, ink);
            }
        }
    }
    return image;
}

void SetUpAndMeasure(benchmark::State& state)
{
    // Shapes repeat every 3 glyphs and radii every 7, so 21 is the smallest count that shows the
    // ring in all seven sizes.
    constexpr int32_t kGlyphs = 21;
    const CImage strip = MakeGlyphStrip(kGlyphs);
    CNormalizedPictureInterface picture;
    CGlyphFeatures extractor(picture);
    CVector features(kGlyphFeatureCount);
    int32_t glyph = 0;
    for (auto _ : state) {
        picture.SetGlyph(&strip, {0, 0, kGlyphWidth, kGlyphHeight}, glyph * kGlyphWidth, 0);
        extractor.Prepare(0);
        int32_t width = 0;
        int32_t height = 0;
        extractor.Compute(kGlyphFeatureCount, features, width, height);
        benchmark::DoNotOptimize(features.GetData());
        glyph = (glyph + 1) % kGlyphs;
    }
    // Each iteration handles one glyph, so the items per second are glyphs per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SetUpAndMeasure);

void MeasureOnly(benchmark::State& state)
{
    const CImage strip = MakeGlyphStrip(1);
    CNormalizedPictureInterface picture;
    // Set once, before the timed loop, so the figure leaves out SetGlyph but still includes
    // Prepare. The glyph is the ring of radius 6.
    picture.SetGlyph(&strip, {0, 0, kGlyphWidth, kGlyphHeight}, 0, 0);
    CGlyphFeatures extractor(picture);
    CVector features(kGlyphFeatureCount);
    for (auto _ : state) {
        extractor.Prepare(0);
        int32_t width = 0;
        int32_t height = 0;
        extractor.Compute(kGlyphFeatureCount, features, width, height);
        benchmark::DoNotOptimize(features.GetData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MeasureOnly);

}  // namespace

