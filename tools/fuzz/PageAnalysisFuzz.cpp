// Feeds arbitrary small bilevel pages through page analysis with both stave
// finders and the barline finder, then the shape tests, the rest recogniser and the mordent tracer: the size and resolution come from the first six bytes, the bits
// from the rest (repeated to fill the page).

#include <cstdint>
#include <vector>

#include "recognition/signs/MordentTracer.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/RestShapeRecognizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/page/PageRecognizer.h"

// The small-shape tests (dots, accidentals of heads, marks) on windows taken
// from the input, reaching past the page's edges.
static void ShapeTests(const CPageRecognizer& page, const uint8_t* data, size_t size)
{
    // Scratch space shared by all the finders below; its length goes along with the pointers as
    // their limit.
    std::vector<int16_t> a(256), b(256);
    // Up to eight windows of 8 bytes each, starting after the six header bytes; an incomplete last
    // record is dropped. The same bytes also serve as pixels.
    for (size_t i = 6; i + 8 <= size && i < 6 + 8 * 8; i += 8) {
        // Positions run from -40 to 1059 while a page is at most 1024 pixels each way, so a window
        // can start before or beyond any edge. Bytes 0 and 0 give -40.
        const int x = (data[i] | data[i + 1] << 8) % 1100 - 40;
        const int y = (data[i + 2] | data[i + 3] << 8) % 1100 - 40;
        const int w = data[i + 4] % 120 + 1, h = data[i + 5] % 120 + 1;
        // hi is built on top of lo, so the range is never reversed, though it can be a single
        // value.
        const int lo = data[i + 6] % 12, hi = lo + data[i + 7] % 20;
        ShortRect window{int16_t(x), int16_t(y), int16_t(x + w), int16_t(y + h)};
        ShortRect out{};
        page.FindDot(window, a.data(), b.data(), int(a.size()), lo, hi, lo / 2, out);
        XYWHRect near{};
        page.FindDotNear(near, XYWHRect{x, y, w, h}, nullptr, 0, CPageRecognizer::DotStave{5, hi, lo + 8, 4 * (lo + 8)});
        CStaveCut cut;
        cut.lineCount = 5;
        // The line distance is 8 to 19: with y = 100 and lo = 2 the lines lie at 100, 110, 120,
        // 130 and 140.
        for (int k = 0; k < 5; ++k) cut.lineY[k] = y + k * (lo + 8);
        // The second head is the upper right quarter of the first, so the search gets overlapping
        // heads.
        ShortRect heads[2] = {window, ShortRect{int16_t(x + w / 2), int16_t(y), int16_t(x + w), int16_t(y + h / 2)}};
        int32_t steps[2] = {131, 133};
        page.FindHeadAccidentals(heads, steps, 2, a.data(), int(a.size()), cut);
        CPageRecognizer::MarkArea area{window, lo + 1, w, y - 20, y + h + 20};
        CPageRecognizer::MarkBuffers buffers{a.data(), b.data(), int(a.size())};
        ShortRect r1{}, r2{};
        page.FindAccentMarks(area, buffers, r1, r2);
        page.FindSoftAccentMarks(area, buffers, r1, r2);
        page.FindBowingMarks(area, buffers, r1, r2);
        page.FindFermataMarks(area, buffers, r1, r2);
        page.FindStaccatoMarks(area, buffers, r1, r2);
        page.FindTenutoMarks(area, buffers, r1, r2);
    }
}

// The rest recogniser, the mordent tracer and the stroke scanner on a stave placed by the input
// (its spacing and lines may run off the page) over windows reaching past the edges.
static void RestsAndMordents(CPageRecognizer& page, const uint8_t* data, size_t size)
{
    // Bytes 6 to 13 place the stave, and the windows follow from byte 14.
    if (size < 14)
        return;
    CStaveTable table;
    table.Clear();
    CStaveRecord& r = table.records[size_t(table.count++)];
    const int top = (data[6] | data[7] << 8) % 1100 - 40;
    // A spacing of 0 is possible and puts all the lines of a sample on one row.
    r.spacing = data[8] % 40;
    r.startX = (data[9] | data[10] << 8) % 1100 - 40;
    r.endX = r.startX + data[11] * 4;
    r.sampleCount = 2;
    r.columnBackground = data[12] % 20;
    const int lines = data[13] % 6 + 1;
    for (int s = 0; s < 2; ++s) {
        r.samples[s].x = s ? r.endX : r.startX;
        r.samples[s].lineCount = lines;
        for (int l = 0; l < lines; ++l)
            r.samples[s].lineY[l] = top + l * r.spacing + s * (data[12] % 7 - 3);
    }
    CPageLocalizer localizer(&page.bitmap, &table, &page.imageInfo);
    CRestShapeRecognizer rests(&localizer, &page.bitmap, &table, nullptr);
    CStaveParams params;
    params.stave = &r;
    CMordentTracer tracer(page.bitmap, params);
    for (size_t i = 14; i + 6 <= size && i < 14 + 6 * 8; i += 6) {
        const int x = (data[i] | data[i + 1] << 8) % 1100 - 40;
        const int y = (data[i + 2] | data[i + 3] << 8) % 1100 - 40;
        const int w = data[i + 4] % 120 + 1, h = data[i + 5] % 120 + 1;
        LTRBRect box{x, y, x + w, y + h};
        int code = 0, confidence = 0;
        rests.RecognizeRest(box, 0, code, confidence);
        LTRBRect group{x, y, x + w, y + h};
        // The stem is a strip two pixels wide at the group's right edge, from one window height
        // above its top down to its middle.
        LTRBRect stem{x + w - 2, y - h, x + w, y + h / 2};
        tracer.FindNearGroup(group, stem, int(data[i + 4] % 3) - 1);
    }
    // The stroke scanner over three bands of the placed stave.
    std::vector<int16_t> profile(512), widths(512);
    // Each band is four spacings high and starts where the one above ends: top = 200 and spacing
    // 10 give 160-200, 200-240 and 240-280.
    const ShortRect bands[3] = {{int16_t(r.startX), int16_t(top - 4 * r.spacing), int16_t(r.endX), int16_t(top)},
                                {int16_t(r.startX), int16_t(top), int16_t(r.endX), int16_t(top + 4 * r.spacing)},
                                {int16_t(r.startX), int16_t(top + 4 * r.spacing), int16_t(r.endX),
                                 int16_t(top + 8 * r.spacing)}};
    // The scanner reads clefs through a pointer, so the list is filled and attached before the
    // stave is begun.
    localizer.clefs.AddItem(0, LTRBRect{r.startX, top, r.startX + 3 * r.spacing, top + 4 * r.spacing}, 1);
    localizer.scanner.clefs = &localizer.clefs;
    localizer.scanner.BeginStave(1);
    // The last argument is -1 for two out of three values of data[12], otherwise 0 to 11.
    localizer.scanner.ScanMeasure(nullptr, &r, nullptr, profile.data(), widths.data(), int(profile.size()), bands,
                                   data[12] % 3 ? -1 : data[13] % 12);
    localizer.scanner.RemoveContainedStrokes();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Six header bytes and at least one body byte: the fill below takes an index modulo bodySize,
    // which must not be 0.
    if (size < 7)
        return 0;
    const int width = 1 + ((data[0] | data[1] << 8) % 1024);
    const int height = 1 + ((data[2] | data[3] << 8) % 1024);
    const int dpi = (data[4] | data[5] << 8) % 1400;
    const uint8_t* body = data + 6;
    const size_t bodySize = size - 6;
    // Each stave finder gets a new page object, so nothing from the first pass reaches the second.
    for (bool layout : {false, true}) {
        CPageRecognizer page;
        page.SetResolution(dpi);
        page.imageInfo.width = uint16_t(width);
        page.imageInfo.height = uint16_t(height);
        page.imageInfo.stride = PageStride(width);
        // The size follows from the stride, not the width, and the bit buffer is allocated to
        // exactly this size.
        page.imageInfo.size = page.imageInfo.stride * height;
        page.options.layoutStaveFinder = layout;
        std::vector<uint8_t> bits(size_t(page.imageInfo.size));
        for (size_t i = 0; i < bits.size(); ++i)
            bits[i] = body[i % bodySize];
        if (page.BuildPageRuns(bits.data(), bits.size())) {
            page.GetBarlines();
            ShapeTests(page, data, size);
            RestsAndMordents(page, data, size);
        }
        // Checked even when the page was refused; the trap makes the fuzzer report an overfull
        // stave table as a crash.
        if (page.Staves().count > kMaxStaves)
            __builtin_trap();
    }
    return 0;
}
