#pragma once
// The work image of a page and the mask that erases located symbols from it
// (1 = background, 0 = ink; rows bottom-up, the high bit leftmost), paints
// the stave lines back and has the page bitmap re-encoded from it.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/page/PageBitmap.h"

struct CStaveTable;

struct CWorkImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0; // PageStride(width)
    std::vector<uint8_t> bits;

    CWorkImage() = default;
    // A blank (all background) image.
    CWorkImage(int w, int h);
    uint8_t* Row(int y) { return bits.data() + size_t(height - y - 1) * size_t(stride); }
    const uint8_t* Row(int y) const { return bits.data() + size_t(height - y - 1) * size_t(stride); }
    bool IsInk(int x, int y) const { return !(Row(y)[x >> 3] & (0x80 >> (x & 7))); }
    void SetInk(int x, int y) { Row(y)[x >> 3] &= uint8_t(~(0x80 >> (x & 7))); }
};

// The page's ink painted into image (of the page's size), each run reaching
// widenLeft pixels further left.
void PaintPageInk(const CPageBitmap& page, CWorkImage& image, int widenLeft = 0);

class CWorkImageMask {
public:
    explicit CWorkImageMask(CPageBitmap* bitmap) : bitmap(bitmap) {}

    void Release();
    // Bands of every stave line, each stretch between samples halved k times.
    void Attach(CWorkImage* image, const CStaveTable& staves, int k);
    void SetNoLineClipping(bool flag) { noClipping = flag; }

    void EraseRect(const LTRBRect& rect);
    void RestoreRect(const LTRBRect& rect, const CWorkImage& saved);
    void EraseBand(int a, int ta, int ba, int b, int tb, int bb);
    void RedrawStaveLines();

    std::unique_ptr<CWorkImage> CopyWorkImage() const;
    CWorkImage* ReplaceWorkImage(CWorkImage* next);
    int RebuildImageRuns();
    // The bitmap's run tables of the image in place, moved out before another
    // image is encoded and moved back instead of encoding that one again.
    std::optional<CPageBitmap> TakeImageRuns();
    void PutImageRunsBack(std::optional<CPageBitmap>& runs);

    void EraseSpan(int y, int x0, int x1);
    void PaintSpan(int y, int x0, int x1);
    void RestoreSpan(int y, int x0, int x1, const CWorkImage& saved);
    void ClipSpanAtLines(int y, int& x0, int& x1) const;
    void EraseRowSpan(int y, int x0, int x1);

    bool Attached() const { return attached; }
    const std::vector<LTRBRect>& LineRects() const { return lineRects; }
    int EraseStep() const { return step; }

private:
    // Clips the span to the image; false when nothing is left.
    bool ClipSpan(int y, int& x0, int& x1) const;
    template <class Op>
    void ForSpanBytes(int y, int x0, int x1, Op op);

    bool attached = false;
    CPageBitmap* bitmap;
    CWorkImage* image = nullptr;
    std::vector<LTRBRect> lineRects;
    int32_t step = 1;
    bool noClipping = false;
};
