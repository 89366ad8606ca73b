#include "recognition/engine/EngineImage.h"

#include <CImg.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "images/ImageRecord.h"

namespace tessel {

namespace {

constexpr unsigned char kPaper = 255;
constexpr int kLinearInterpolation = 3;

int ChannelsOfKind(int kind)
{
    if (kind == kImageGrey)
        return 1;
    if (kind == kImageColour)
        return 3;
    return 0;
}

// Fills the rectangle of every plane with the value's byte for that plane.
void FillClipped(Image& image, const XYWHRect& rect, uint32_t value)
{
    const int channels = image.spectrum();
    if (channels != 1 && channels != 3)
        return;
    const int x0 = std::max(rect.x, 0);
    const int y0 = std::max(rect.y, 0);
    const int x1 = static_cast<int>(std::min<int64_t>(int64_t(rect.x) + rect.width, image.width()));
    const int y1 = static_cast<int>(std::min<int64_t>(int64_t(rect.y) + rect.height, image.height()));
    for (int c = 0; c < channels; ++c) {
        const int shift = channels == 1 ? 0 : 8 * (2 - c);
        const auto byte = static_cast<unsigned char>((value >> shift) & 0xff);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                image(x, y, 0, c) = byte;
    }
}

// Start and end (exclusive) of each target cell's box in the source: the
// positions are sums of the step, rounded half up, and an end at the last source
// index falls back to it unless the box would then be empty.
void BoxBounds(int source, int target, std::vector<int>& starts, std::vector<int>& ends)
{
    starts.resize(target);
    ends.resize(target);
    const double step = double(source) / target;
    const auto round = [](double v) { return static_cast<int>(v + 0.5); };
    double pos = 0.0;
    for (int i = 0; i < target; ++i, pos += step) {
        int first = std::clamp(round(pos), 0, source - 1);
        int end = round(pos + step);
        end = std::clamp(end == source ? source - 1 : end, 0, source);
        starts[i] = first;
        ends[i] = end <= first ? first + 1 : end;
    }
}

// Box average of a glyph that does not grow in width: per row of boxes the
// columns are summed over the box's rows first, then each box over its columns
// as the difference of two running sums. Each average is the quotient of the
// sum by the box's area, rounded down.
void BoxAverage(const Image& glyph, int targetWidth, int targetHeight, Image& out)
{
    thread_local std::vector<int> x0, x1, y0, y1;
    thread_local std::vector<uint32_t> columns;
    thread_local std::vector<uint64_t> running;
    thread_local std::vector<double> inverseWidths;
    BoxBounds(glyph.width(), targetWidth, x0, x1);
    BoxBounds(glyph.height(), targetHeight, y0, y1);
    out.assign(targetWidth, targetHeight, 1, 1);
    const int width = glyph.width();
    columns.resize(std::size_t(width));
    running.resize(std::size_t(width) + 1);
    uint32_t* const sums = columns.data();
    uint64_t* const before = running.data(); // before[i]: the sum of columns left of i
    inverseWidths.resize(std::size_t(targetWidth));
    for (int x = 0; x < targetWidth; ++x)
        inverseWidths[std::size_t(x)] = 1.0 / double(x1[std::size_t(x)] - x0[std::size_t(x)]);
    const int* const starts = x0.data();
    const int* const ends = x1.data();
    const double* const inverses = inverseWidths.data();
    for (int y = 0; y < targetHeight; ++y) {
        std::fill(sums, sums + width, 0u);
        for (int j = y0[y]; j < y1[y]; ++j) {
            const unsigned char* row = glyph.data(0, j);
            for (int i = 0; i < width; ++i)
                sums[i] += row[i];
        }
        before[0] = 0;
        for (int i = 0; i < width; ++i)
            before[i + 1] = before[i] + sums[i];
        const uint64_t rows = uint64_t(y1[y] - y0[y]);
        const double inverseRows = 1.0 / double(rows);
        unsigned char* const line = out.data(0, y);
        for (int x = 0; x < targetWidth; ++x) {
            const uint64_t sum = before[ends[x]] - before[starts[x]];
            const uint64_t area = uint64_t(ends[x] - starts[x]) * rows;
            if (sum > UINT32_MAX || area > UINT32_MAX) {
                line[x] = static_cast<unsigned char>(sum / area);
                continue;
            }
            // The quotient is at most 255 and, unless whole, at least 1 / area >
            // 2^-32 below the next integer; the product by the inverses is within
            // 255 * 2^-50 of it. Truncating it is exact, or one short of a whole
            // quotient, which the check mends.
            uint64_t quotient = uint64_t(double(sum) * inverses[x] * inverseRows);
            if ((quotient + 1) * area <= sum)
                ++quotient;
            line[x] = static_cast<unsigned char>(quotient);
        }
    }
}

void ScaleGlyphInto(const Image& glyph, int32_t width, int32_t height, bool keepProportions, Image& out)
{
    if (glyph.is_empty() || width <= 0 || height <= 0) {
        out.assign(); // nothing to scale: an empty glyph would divide by zero
        return;
    }
    if (glyph.spectrum() != 1)
        throw std::runtime_error("only scaling grayscale images supported");
    const int w = glyph.width();
    const int h = glyph.height();
    int sw = width;
    int sh = height;
    if (keepProportions) {
        if (int64_t(w) * height < int64_t(h) * width) {
            const float f = float(height) / float(h);
            sw = static_cast<int>(float(w) * f + 0.5f);
        } else {
            const float f = float(width) / float(w);
            sh = static_cast<int>(float(h) * f + 0.5f);
        }
    }
    sw = std::max(sw, 1);
    sh = std::max(sh, 1);
    if (sw > w)
        out = glyph.get_resize(sw, sh, 1, 1, kLinearInterpolation, 0, 0, 0, 0, 0);
    else
        BoxAverage(glyph, sw, sh, out);
}

} // namespace

ImagePtr MakeEngineImage(int32_t width, int32_t height, int kind)
{
    const int channels = ChannelsOfKind(kind);
    if (width <= 0 || height <= 0 || channels == 0)
        return ImagePtr(new Image());
    return ImagePtr(new Image(width, height, 1, channels));
}

void FillImage(Image& image, uint32_t value)
{
    FillClipped(image, ImageFullRect(image), value);
}

void FillImageRect(Image& image, const XYWHRect& rect, uint32_t value)
{
    FillClipped(image, rect, value);
}

XYWHRect ImageFullRect(const Image& image)
{
    return {0, 0, image.width(), image.height()};
}

bool IsMostlyDark(const Image& image)
{
    if (image.is_empty())
        return false;
    const int64_t count = int64_t(image.width()) * image.height();
    const unsigned char* const pixels = image.data();
    // The light pixels (top bit set) counted in blocks small enough for 16-bit
    // sums, which vectorise well.
    constexpr int64_t kBlock = 32768;
    int64_t light = 0;
    for (int64_t start = 0; start < count; start += kBlock) {
        const int64_t end = std::min(count, start + kBlock);
        uint16_t block = 0;
        for (int64_t i = start; i < end; ++i)
            block = uint16_t(block + (pixels[i] >> 7));
        light += block;
    }
    const int64_t dark = count - light;
    return dark > light;
}

void InvertEngineImage(Image& image)
{
    if (image.is_empty())
        return;
    const int64_t count = int64_t(image.width()) * image.height();
    std::transform(image.data(), image.data() + count, image.data(),
                   [](unsigned char v) { return static_cast<unsigned char>(255 - v); });
}

Image ScaleGlyph(const Image& glyph, int32_t width, int32_t height, bool keepProportions)
{
    Image out;
    ScaleGlyphInto(glyph, width, height, keepProportions, out);
    return out;
}

void FitToNetInputInto(const Image& glyph, int32_t width, int32_t height, Image& canvas, Image& scratch)
{
    if (width <= 0 || height <= 0) {
        canvas.assign();
        return;
    }
    canvas.assign(width, height, 1, 1);
    canvas.fill(kPaper);
    ScaleGlyphInto(glyph, width, height, true, scratch);
    if (scratch.is_empty())
        return;
    canvas.draw_image((width - scratch.width()) / 2, (height - scratch.height()) / 2, scratch);
}

Image FitToNetInput(const Image& glyph, int32_t width, int32_t height)
{
    Image canvas;
    Image scratch;
    FitToNetInputInto(glyph, width, height, canvas, scratch);
    return canvas;
}

} // namespace tessel

std::unique_ptr<tessel::Image> ImageToCImg(const ImageRecord* record)
{
    if (!record)
        return nullptr;
    const int kind = GetImageKind(record);
    if (kind != IMAGE_GREY && kind != IMAGE_PALETTE8)
        return nullptr;
    const int width = GetImageWidth(record);
    const int height = GetImageHeight(record);
    auto image = std::make_unique<tessel::Image>(width, height, 1, 1);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = GetImageRow(record, y);
        if (!row)
            return nullptr;
        std::copy(row, row + width, image->data(0, y));
    }
    return image;
}
