#include "images/ImageConvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "images/ImageInternal.h"
#include "images/ImageRecord.h"

using namespace images_internal;

namespace {

constexpr int kThresholdLift = 20;
constexpr int kHighestThreshold = 254;
// A level holding more than 1/kFlankShare of the fullest level is on a mode.
constexpr double kFlankShare = 150;

// Grey of a 2 x 2 block with `clear` white pixels.
inline uint8_t BlockGrey(int clear)
{
    return uint8_t((255 * clear) >> 2);
}

// Entry (top << 8 | bottom) holds the four greys of the 2 x 2 blocks of two
// stacked bilevel bytes, leftmost block first.
const uint8_t (*HalvingTable())[4]
{
    static uint8_t table[65536][4];
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (int top = 0; top < 256; ++top) {
            for (int bottom = 0; bottom < 256; ++bottom) {
                for (int i = 0; i < 4; ++i) {
                    const int shift = 6 - 2 * i;
                    const int set = __builtin_popcount((top >> shift) & 3) +
                                    __builtin_popcount((bottom >> shift) & 3);
                    table[top << 8 | bottom][i] = BlockGrey(4 - set);
                }
            }
        }
    });
    return table;
}

// Sets target up as a grey image of the source's size and fills each row
// with fill(sourceRow, targetRow, width).
template <typename Fill>
int MakeGreyRows(ImageRecord* target, const ImageRecord* source, int sourceKind, Fill fill)
{
    if (!target || GetImageKind(source) != sourceKind)
        return source && target ? IMAGE_BAD_ARGUMENT : IMAGE_NO_MEMORY;
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    const int code = InitImage(target, height, width, IMAGE_GREY);
    if (code != IMAGE_OK)
        return code;
    for (int y = 0; y < height; ++y)
        fill(GetImageRow(source, y), GetImageRow(target, y), width);
    CarryDpi(source, target);
    MoveImagePlacement(source, target, 0, 0, 0);
    return IMAGE_OK;
}

// The same with each pixel of row y, column x set to grey(sourceRow, x).
template <typename Grey>
int MakeGrey(ImageRecord* target, const ImageRecord* source, int sourceKind, Grey grey)
{
    return MakeGreyRows(target, source, sourceKind, [&grey](const uint8_t* from, uint8_t* to, int width) {
        for (int x = 0; x < width; ++x)
            to[x] = grey(from, x);
    });
}

// Makes a grey, 24-bit, 32-bit or two-byte image grey into target.
int AnyToGrey(ImageRecord* target, const ImageRecord* source)
{
    switch (GetImageKind(source)) {
    case IMAGE_BILEVEL: return BilevelToGrey(target, source);
    case IMAGE_GREY: return CopyImage(target, source);
    case IMAGE_RGB24: return Rgb24ToGrey(target, source);
    case IMAGE_RGB32: return Rgb32ToGrey(target, source);
    case IMAGE_TWO_BYTE: return Rgb16ToGrey(target, source);
    default: return IMAGE_NO_MEMORY;
    }
}

// Number of set bits in columns [x0, x1) of a bilevel row, whole zero bytes skipped.
int CountSetBits(const uint8_t* row, int x0, int x1)
{
    int count = 0;
    int x = x0;
    while (x < x1) {
        if ((x & 7) == 0 && x + 8 <= x1) {
            count += __builtin_popcount(row[x >> 3]);
            x += 8;
        } else {
            count += GetBit(row, x);
            ++x;
        }
    }
    return count;
}

// The level that splits the pixels at or below top best: the one whose
// two-class approximation correlates best with the image, the lower on ties.
int BestSplit(const double bins[256], int top)
{
    double p[256] = {};
    double total = 0;
    for (int k = 0; k <= top; ++k)
        total += bins[k];
    if (total <= 0)
        return 0;
    for (int k = 0; k <= top; ++k)
        p[k] = top == 255 ? bins[k] : bins[k] / total;
    // Class sums below and above each level, each summed from its own end so
    // that an empty class sums to exactly 0.
    double lowMass[256], lowMoment[256], highMass[256], highMoment[256];
    double mass = 0, moment = 0;
    for (int k = 0; k < 256; ++k) {
        mass += p[k];
        moment += k * p[k];
        lowMass[k] = mass;
        lowMoment[k] = moment;
    }
    mass = moment = 0;
    for (int k = 255; k >= 0; --k) {
        highMass[k] = mass;
        highMoment[k] = moment;
        mass += p[k];
        moment += k * p[k];
    }
    double mean = 0, square = 0;
    for (int i = 0; i < 256; ++i) {
        mean += i * p[i];
        square += double(i) * i * p[i];
    }
    const double variance = square - mean * mean;

    int best = 0;
    double bestScore = 0;
    for (int k = 0; k < 256; ++k) {
        const double m0 = lowMass[k] != 0 ? lowMoment[k] / lowMass[k] : 0;
        const double m1 = highMass[k] != 0 && k != 255 ? highMoment[k] / highMass[k] : 255;
        const double ey = m0 * lowMass[k] + m1 * highMass[k];
        const double ey2 = m0 * m0 * lowMass[k] + m1 * m1 * highMass[k];
        const double exy = m0 * lowMoment[k] + m1 * highMoment[k];
        const double d = (ey2 - ey * ey) * variance;
        const double score = d <= 0 ? 0 : (exy - ey * mean) / std::sqrt(d);
        if (k == 0 || score > bestScore) {
            best = k;
            bestScore = score;
        }
    }
    return best;
}

// True when the split at k lies where the histogram is thin: its level or the
// next holds at most a share of the fullest level that a noisy mode reaches
// only about three standard deviations from its middle.
bool InValley(const double bins[256], int k)
{
    if (k >= 255)
        return true;
    const double peak = *std::max_element(bins, bins + 256);
    return std::min(bins[k], bins[k + 1]) * kFlankShare <= peak;
}

}  // namespace

int ComputeHistogram(const ImageRecord* record, double bins[256])
{
    if (!record || !record->header || !bins)
        return IMAGE_NO_MEMORY;
    if (GetImageBitCount(record) != 8)
        return IMAGE_BAD_ARGUMENT;
    const int width = GetImageWidth(record);
    const int height = GetImageHeight(record);
    int64_t counts[256] = {};
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = GetImageRow(record, y);
        for (int x = 0; x < width; ++x)
            ++counts[row[x]];
    }
    const double total = double(width) * double(height);
    for (int v = 0; v < 256; ++v)
        bins[v] = double(counts[v]) / total;
    return IMAGE_OK;
}

int ComputeAutoThreshold(const ImageRecord* record)
{
    double p[256];
    const int code = ComputeHistogram(record, p);
    if (code != IMAGE_OK)
        return code;
    int best = BestSplit(p, 255);
    // With little ink on a noisy page the best split can fall on the flank of
    // the paper's own level, and the threshold then turns a third of the paper
    // black. The split of the darker class stands in when it lies in a valley.
    if (!InValley(p, best)) {
        const int darker = BestSplit(p, best);
        if (darker < best && InValley(p, darker))
            best = darker;
    }
    return std::min(best + kThresholdLift, kHighestThreshold);
}

int ThresholdToBilevel(ImageRecord* target, const ImageRecord* source, int t)
{
    if (!target || !source || !source->header)
        return IMAGE_NO_MEMORY;
    if (GetImageBitCount(source) != 8)
        return IMAGE_BAD_ARGUMENT;
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    const int code = InitImage(target, height, width, IMAGE_BILEVEL);
    if (code != IMAGE_OK)
        return code;
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = GetImageRow(source, y);
        uint8_t* to = GetImageRow(target, y);
        std::memset(to, 0, size_t(target->stride));
        for (int x = 0; x < width; ++x) {
            if (from[x] < t)
                PutBit(to, x, 1);
        }
    }
    CarryDpi(source, target);
    MoveImagePlacement(source, target, 0, 0, 0);
    return IMAGE_OK;
}

int BilevelToGrey(ImageRecord* target, const ImageRecord* source, bool inverted)
{
    // Eight grey pixels per source byte from a table; set bits are black.
    using Table = std::array<std::array<uint8_t, 8>, 256>;
    const auto make = [](uint8_t ink) {
        Table t{};
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                t[size_t(b)][size_t(k)] = (b >> (7 - k)) & 1 ? ink : uint8_t(255 - ink);
        return t;
    };
    static const Table plain = make(0), turned = make(255);
    const Table& table = inverted ? turned : plain;
    const uint8_t ink = inverted ? 255 : 0;
    return MakeGreyRows(target, source, IMAGE_BILEVEL, [&](const uint8_t* from, uint8_t* to, int width) {
        int x = 0;
        for (; x + 8 <= width; x += 8)
            std::memcpy(to + x, table[from[x >> 3]].data(), 8);
        for (; x < width; ++x)
            to[x] = GetBit(from, x) ? ink : uint8_t(255 - ink);
    });
}

int Rgb24ToGrey(ImageRecord* target, const ImageRecord* source)
{
    return MakeGrey(target, source, IMAGE_RGB24, [](const uint8_t* row, int x) {
        const uint8_t* pixel = row + int64_t(x) * 3;
        return uint8_t((pixel[0] + pixel[1] + pixel[2]) / 3);
    });
}

int Rgb32ToGrey(ImageRecord* target, const ImageRecord* source)
{
    return MakeGrey(target, source, IMAGE_RGB32, [](const uint8_t* row, int x) {
        const uint8_t* pixel = row + int64_t(x) * 4;
        return uint8_t((pixel[0] + pixel[1] + pixel[2]) / 3);
    });
}

int Rgb16ToGrey(ImageRecord* target, const ImageRecord* source)
{
    return MakeGrey(target, source, IMAGE_TWO_BYTE,
                    [](const uint8_t* row, int x) { return row[int64_t(x) * 2]; });
}

int ImageToBilevel(ImageRecord* record, int t)
{
    const int kind = GetImageKind(record);
    if (kind == IMAGE_BILEVEL)
        return IMAGE_OK;
    if (kind != IMAGE_GREY && kind != IMAGE_RGB24 && kind != IMAGE_RGB32 && kind != IMAGE_TWO_BYTE)
        return IMAGE_NO_MEMORY;
    ImagePtr grey;
    const ImageRecord* greySource = record;
    if (kind != IMAGE_GREY) {
        grey.reset(NewImage());
        if (!grey || AnyToGrey(grey.get(), record) != IMAGE_OK)
            return IMAGE_NO_MEMORY;
        greySource = grey.get();
    }
    ImageRecord* bilevel = NewImage();
    if (!bilevel || ThresholdToBilevel(bilevel, greySource, t) != IMAGE_OK) {
        DeleteImage(bilevel);
        return IMAGE_NO_MEMORY;
    }
    ReplaceImage(record, bilevel);
    return IMAGE_OK;
}

int ImageToGrey(ImageRecord* record)
{
    const int kind = GetImageKind(record);
    if (kind == IMAGE_GREY)
        return IMAGE_OK;
    if (kind != IMAGE_BILEVEL && kind != IMAGE_RGB24 && kind != IMAGE_RGB32 && kind != IMAGE_TWO_BYTE)
        return IMAGE_NO_MEMORY;
    ImageRecord* grey = NewImage();
    if (!grey || AnyToGrey(grey, record) != IMAGE_OK) {
        DeleteImage(grey);
        return IMAGE_NO_MEMORY;
    }
    ReplaceImage(record, grey);
    return IMAGE_OK;
}

ImageRecord* NewGreyFromRgb24(ImageRecord* record)
{
    ImageRecord* grey = NewImage();
    if (grey && Rgb24ToGrey(grey, record) != IMAGE_OK) {
        DeleteImage(grey);
        grey = nullptr;
    }
    DeleteImage(record);
    return grey;
}

int ScaleBilevelToGrey(ImageRecord* target, const ImageRecord* source, int w, int h)
{
    if (!target || !source || !source->header)
        return IMAGE_NO_MEMORY;
    if (GetImageKind(source) != IMAGE_BILEVEL)
        return IMAGE_BAD_ARGUMENT;
    const int64_t width = GetImageWidth(source);
    const int64_t height = GetImageHeight(source);
    if (w == width / 2 && h == height / 2)
        return HalveBilevelToGrey(target, source);
    const int code = InitImage(target, h, w, IMAGE_GREY);
    if (code != IMAGE_OK)
        return code;
    int64_t rowStart = 0;
    for (int j = 0; j < h; ++j) {
        // Each box holds at least one source row and column and stays inside
        // the source, also when the target is larger than the source.
        rowStart = std::min(rowStart, height - 1);
        const int64_t rowEnd = std::max(std::min((j + 1) * height / h, height), rowStart + 1);
        uint8_t* to = GetImageRow(target, j);
        for (int i = 0; i < w; ++i) {
            const int64_t colStart = i * width / w;
            const int64_t colEnd = std::max(i + 1 == w ? width : (i + 1) * width / w, colStart + 1);
            int64_t set = 0;
            for (int64_t y = rowStart; y < rowEnd; ++y)
                set += CountSetBits(GetImageRow(source, int(y)), int(colStart), int(colEnd));
            const int64_t area = (rowEnd - rowStart) * (colEnd - colStart);
            to[i] = uint8_t(255 - set * 255 / area);
        }
        rowStart = rowEnd;
    }
    CarryDpi(source, target);
    MoveImagePlacement(source, target, 0, 0, 0);
    return IMAGE_OK;
}

int HalveBilevelToGrey(ImageRecord* target, const ImageRecord* source)
{
    if (!target || !source || !source->header)
        return IMAGE_NO_MEMORY;
    if (GetImageKind(source) != IMAGE_BILEVEL)
        return IMAGE_BAD_ARGUMENT;
    const int width = GetImageWidth(source);
    const int halfWidth = width / 2;
    const int halfHeight = GetImageHeight(source) / 2;
    const int code = InitImage(target, halfHeight, halfWidth, IMAGE_GREY);
    if (code != IMAGE_OK)
        return code;
    const auto* table = HalvingTable();
    const int wholeBytes = width / 8;
    for (int i = 0; i < halfHeight; ++i) {
        const uint8_t* top = GetImageRow(source, 2 * i);
        const uint8_t* bottom = GetImageRow(source, 2 * i + 1);
        uint8_t* to = GetImageRow(target, i);
        for (int b = 0; b < wholeBytes; ++b)
            std::memcpy(to + 4 * b, table[top[b] << 8 | bottom[b]], 4);
        for (int x = 4 * wholeBytes; x < halfWidth; ++x) {
            const int set = GetBit(top, 2 * x) + GetBit(top, 2 * x + 1) + GetBit(bottom, 2 * x) +
                            GetBit(bottom, 2 * x + 1);
            to[x] = BlockGrey(4 - set);
        }
    }
    CarryDpi(source, target);
    MoveImagePlacement(source, target, 0, 0, 0);
    return IMAGE_OK;
}

ImageRecord* ScaleToBilevel(const ImageRecord* source, int w, int h, int t)
{
    ImagePtr grey(NewImage());
    if (!grey || ScaleBilevelToGrey(grey.get(), source, w, h) != IMAGE_OK)
        return nullptr;
    ImageRecord* bilevel = NewImage();
    if (bilevel && ThresholdToBilevel(bilevel, grey.get(), t) != IMAGE_OK) {
        DeleteImage(bilevel);
        return nullptr;
    }
    return bilevel;
}

int Invert(ImageRecord* record)
{
    if (!record || !record->header)
        return IMAGE_NO_MEMORY;
    const int kind = GetImageKind(record);
    const int height = GetImageHeight(record);
    if (kind == IMAGE_BILEVEL) {
        const int64_t bytes = int64_t(record->stride) * height;
        for (int64_t i = 0; i < bytes; ++i)
            record->pixels[i] = uint8_t(~record->pixels[i]);
        return IMAGE_OK;
    }
    if (kind == IMAGE_GREY) {
        const int width = GetImageWidth(record);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = GetImageRow(record, y);
            for (int x = 0; x < width; ++x)
                row[x] = uint8_t(255 - row[x]);
        }
        return IMAGE_OK;
    }
    ReportMessage("Invert", 1, "Image type not handled");
    return IMAGE_BAD_ARGUMENT;
}

int InvertImage(ImageRecord* record)
{
    Invert(record);
    return IMAGE_OK;
}
