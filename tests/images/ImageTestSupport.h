#pragma once
// Fixture makers for the image library tests: records with patterns, TIFF
// files written straight through libtiff, BMP bytes, and the libtiff tools.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "images/ImageRecord.h"
#include "support/TestSupport.h"

// A record of a kind and size; fails the test when it cannot be made.
ImagePtr MakeImage(int kind, int width, int height);
// A deterministic pattern over every pixel byte (bits for bilevel).
void FillPattern(ImageRecord* record, unsigned seed = 1);
// Same kind, size and pixels (bits or bytes within the width).
bool SamePixels(const ImageRecord* a, const ImageRecord* b);
bool PixelSet(const ImageRecord* record, int x, int y);
uint8_t GreyAt(const ImageRecord* record, int x, int y);

// One page of a TIFF fixture; rows are the scanlines top first (for separate
// planes, all rows of sample 0, then sample 1, ...).
struct TiffPageSpec {
    int width = 8;
    int height = 8;
    int bitsPerSample = 1;
    int samplesPerPixel = 1;
    int photometric = 0;
    int planar = 1;
    int orientation = 1;
    int compression = 1;
    std::optional<float> xResolution, yResolution;
    std::optional<int> resolutionUnit;
    std::vector<uint8_t> rows;
};
void WriteTiff(const std::string& path, const std::vector<TiffPageSpec>& pages);

// A BMP file: headers, colour table (blue, green, red, 0 per entry) and bits.
std::vector<uint8_t> MakeBmp(int bitCount, int width, int height, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& bits, uint32_t compression = 0);
