#pragma once
// The engine's 8-bit images (0 ink, 255 paper for grey) and the scaling of a
// glyph to a net's input size. Include <CImg.h> to reach the pixels.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

#include "recognition/engine/Geometry.h"

struct ImageRecord;

namespace cimg_library {
template <typename T>
struct CImg;
}

namespace tessel {

using Image = cimg_library::CImg<unsigned char>;
using ImagePtr = boost::shared_ptr<Image>;

// Colour kinds of MakeEngineImage.
inline constexpr int kImageNoChannels = 0;
inline constexpr int kImageGrey = 2;
inline constexpr int kImageColour = 3;

// A new image of the size with the channel count of the kind (1 grey, 3 colour,
// none for any other kind).
ImagePtr MakeEngineImage(int32_t width, int32_t height, int kind);
// Grey: the value's low byte; colour: 0xRRGGBB over the three planes; others unchanged.
void FillImage(Image& image, uint32_t value);
void FillImageRect(Image& image, const XYWHRect& rect, uint32_t value);
XYWHRect ImageFullRect(const Image& image);
// More pixels below 128 than at or above it (a negative page).
bool IsMostlyDark(const Image& image);
void InvertEngineImage(Image& image);

// The grey glyph scaled with its proportions kept, centred on a white W x H image.
Image FitToNetInput(const Image& glyph, int32_t width, int32_t height);
// The glyph scaled to W x H, or into W x H with its proportions kept.
// Throws std::runtime_error for a glyph that is not single-channel grey.
Image ScaleGlyph(const Image& glyph, int32_t width, int32_t height, bool keepProportions);

// The same as FitToNetInput, writing into canvas and reusing scratch, so that a
// caller classifying many glyphs allocates only when sizes change.
void FitToNetInputInto(const Image& glyph, int32_t width, int32_t height, Image& canvas, Image& scratch);

} // namespace tessel

// An engine image of an 8-bit page image (grey or palette): one byte per
// pixel, rows copied top row first. Null for a record of another kind.
std::unique_ptr<tessel::Image> ImageToCImg(const ImageRecord* record);
