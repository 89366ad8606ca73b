// The small-shape tests per call on a 12-stave page (300 dpi, A4): a dot
// search after a head, the accidental search of one head, the mark tests of
// one note group and the rest recogniser on one rest. The page figure runs
// 40 note groups per stave through them and 8 rests per stave (3,360 calls).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/RestShapeRecognizer.h"
#include "recognition/page/PageRecognizer.h"

namespace {

// Times single calls of the small-shape searches on a page drawn in memory, then a whole page's
// worth of them. The constructor paints staves and note groups into a one-bit buffer, fills the
// stave table with the same geometry, encodes the buffer and builds the localizer and rest
// recogniser on the result. The wrappers derive their search windows from the same Top and GroupX
// formulas as the drawing, so both must change together. The benchmarks share one page object and
// its work buffers, so they must not run in parallel.
struct ShapesPage {
    static constexpr int kWidth = 2480, kHeight = 3508, kSpacing = 20;
    // Must stay declared before bits, whose size is computed from it during member initialisation.
    int stride = PageStride(kWidth);
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(stride) * kHeight, 0);
    CPageRecognizer page;
    std::vector<int16_t> a = std::vector<int16_t>(2048), b = std::vector<int16_t>(2048);
    // Holds raw pointers into page, and rests holds one to localizer, so this declaration order
    // destroys the users before what they point to.
    std::unique_ptr<CPageLocalizer> localizer;
    std::unique_ptr<CRestShapeRecognizer> rests;

    // Right and bottom are exclusive. Rows are stored bottom-up with the leftmost pixel in the
    // high bit: x = 10 sets mask 0x20 in byte 1 of its row. Nothing is clipped, so callers must
    // stay on the page.
    void Fill(int l, int t, int r, int bottom) {
        for (int y = t; y < bottom; ++y)
            for (int x = l; x < r; ++x) bits[size_t(kHeight - 1 - y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    // The limit r * r + r rounds the edge outwards: with r = 3 it is 12, so offset (3, 1) is ink
    // and (3, 2) is not.
    void Disc(int cx, int cy, int r) {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r + r) Fill(x, y, x + 1, y + 1);
    }
    static int Top(int k) { return 260 + k * 270; }
    static int GroupX(int j) { return 420 + j * 45; }
    ShapesPage() {
        page.SetResolution(300);
        page.imageInfo.width = kWidth;
        page.imageInfo.height = kHeight;
        page.imageInfo.stride = uint16_t(stride);
        page.imageInfo.size = stride * kHeight;
        CStaveTable& table = page.Staves();
        table.Clear();
        for (int k = 0; k < 12; ++k) {
            const int top = Top(k);
            for (int line = 0; line < 5; ++line) Fill(200, top + line * kSpacing, kWidth - 200, top + line * kSpacing + 3);
            for (int j = 0; j < 40; ++j) {
                // The third line's ink ends at top + 42 and the fourth's starts at top + 60, which
                // puts the middle of the space at top + 51.
                const int x = GroupX(j), y = top + 51;
                Disc(x + 12, y, 8);                                 // a head in the third space
                Fill(x + 22, y - 60, x + 25, y);                    // its stem
                if (j % 2 == 0) Disc(x + 32, y - 4, 3);             // a dot
                if (j % 4 == 1) {                                   // a sharp
                    Fill(x - 12, y - 26, x - 9, y + 24);
                    Fill(x - 3, y - 24, x, y + 26);
                    Fill(x - 14, y - 13, x + 2, y - 6);
                    Fill(x - 14, y + 6, x + 2, y + 13);
                }
                if (j % 5 == 0) Fill(x, top + 100 + 30, x + 24, top + 100 + 33);  // a tenuto below
            }
            CStaveRecord& r = table.records[size_t(table.count++)];
            r.spacing = kSpacing;
            r.startX = 200;
            r.endX = kWidth - 200;
            r.sampleCount = 2;
            r.columnBackground = 15;
            for (int s = 0; s < 2; ++s) {
                r.samples[s].x = s ? r.endX : r.startX;
                r.samples[s].lineCount = 5;
                // Lines are three rows thick from top, so top + 1 is the centre row. Both samples
                // get equal heights because the staves are level.
                for (int l = 0; l < 5; ++l) r.samples[s].lineY[l] = top + 1 + l * kSpacing;
            }
        }
        // Encoding comes after the last Fill and needs the size and stride set above; later
        // changes to bits would not be part of this call's input.
        page.bitmap.Encode(page.imageInfo, bits.data());
        localizer = std::make_unique<CPageLocalizer>(&page.bitmap, &page.Staves(), &page.imageInfo);
        rests = std::make_unique<CRestShapeRecognizer>(localizer.get(), &page.bitmap, &page.Staves(), nullptr);
    }
    CStaveCut Cut(int k) const { return page.Staves().records[size_t(k)].samples[0]; }
    // The box runs from the stem's top to just under the head; the last two values are the centre
    // rows of the outer stave lines.
    CPageRecognizer::MarkArea Area(int k, int j) const {
        const int x = GroupX(j), y = Top(k) + 51;
        return {ShortRect{int16_t(x), int16_t(y - 60), int16_t(x + 25), int16_t(y + 9)}, 20, 24, Top(k) + 1,
                Top(k) + 81};
    }
    // Only the size of a is passed on, so b must be at least as long.
    CPageRecognizer::MarkBuffers Buffers() { return {a.data(), b.data(), int(a.size())}; }

    // The window opens at the stem's right edge. Even groups have their dot at x + 29 to x + 35;
    // odd groups time a search without one.
    int Dot(int k, int j) {
        const int x = GroupX(j), y = Top(k) + 51;
        ShortRect out{};
        return page.FindDot(ShortRect{int16_t(x + 25), int16_t(y - 10), int16_t(x + 45), int16_t(y + 10)}, a.data(),
                            b.data(), int(a.size()), 4, 12, 0, out);
    }
    // The box fits the drawn head exactly. A sharp stands left of it in every fourth group, so
    // most calls meet none.
    int Accidental(int k, int j) {
        const int x = GroupX(j), y = Top(k) + 51;
        ShortRect head{int16_t(x + 4), int16_t(y - 8), int16_t(x + 21), int16_t(y + 9)};
        int32_t step = 131;
        return page.FindHeadAccidentals(&head, &step, 1, a.data(), int(a.size()), Cut(k)) ? 1 : 0;
    }
    int Marks(int k, int j) {
        const auto area = Area(k, j);
        const auto buffers = Buffers();
        ShortRect r1{}, r2{};
        // The bitwise operator keeps all six searches running; a logical one would stop at the
        // first hit and time less work.
        return page.FindAccentMarks(area, buffers, r1, r2) | page.FindSoftAccentMarks(area, buffers, r1, r2) |
               page.FindBowingMarks(area, buffers, r1, r2) | page.FindFermataMarks(area, buffers, r1, r2) |
               page.FindStaccatoMarks(area, buffers, r1, r2) | page.FindTenutoMarks(area, buffers, r1, r2);
    }
    int Rest(int k, int j) {
        LTRBRect box{GroupX(j) + 2, Top(k) + 21, GroupX(j) + 32, Top(k) + 34};
        int code = 0, confidence = 0;
        rests->RecognizeRest(box, k, code, confidence);
        return code;
    }
};

// Built on the first call, which each benchmark makes before its loop, so drawing and encoding
// stay out of the timings.
ShapesPage& Page() {
    static ShapesPage page;
    return page;
}

}  // namespace

static void BM_ShapeDot(benchmark::State& state) {
    ShapesPage& p = Page();
    int j = 0;
    // Cycling through all 40 groups of one stave averages over groups with and without the drawn
    // signs.
    for (auto _ : state) benchmark::DoNotOptimize(p.Dot(5, j++ % 40));
}
BENCHMARK(BM_ShapeDot);

static void BM_ShapeHeadAccidental(benchmark::State& state) {
    ShapesPage& p = Page();
    int j = 0;
    for (auto _ : state) benchmark::DoNotOptimize(p.Accidental(5, j++ % 40));
}
BENCHMARK(BM_ShapeHeadAccidental);

static void BM_ShapeMarksOfAGroup(benchmark::State& state) {
    ShapesPage& p = Page();
    int j = 0;
    for (auto _ : state) benchmark::DoNotOptimize(p.Marks(5, j++ % 40));
}
BENCHMARK(BM_ShapeMarksOfAGroup);

static void BM_ShapeRest(benchmark::State& state) {
    ShapesPage& p = Page();
    int j = 0;
    for (auto _ : state) benchmark::DoNotOptimize(p.Rest(5, j++ % 40));
}
BENCHMARK(BM_ShapeRest);

// 12 staves x 40 groups (dot, accidental, marks) and 8 rests per stave.
static void BM_ShapeTestsPerPage(benchmark::State& state) {
    ShapesPage& p = Page();
    for (auto _ : state) {
        int sum = 0;
        for (int k = 0; k < 12; ++k) {
            for (int j = 0; j < 40; ++j) sum += p.Dot(k, j) + p.Accidental(k, j) + p.Marks(k, j);
            // Steps of five spread the eight calls over groups 0 to 35.
            for (int j = 0; j < 8; ++j) sum += p.Rest(k, j * 5);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ShapeTestsPerPage)->Unit(benchmark::kMillisecond);
