/*
 * Erases rectangles and slanted bands from a one-bit page image while sparing the stave lines,
 * unless clipping is switched off. Attach turns the sampled lines into small boxes; row erasing
 * clips each piece of a span against them, and RedrawStaveLines paints the same boxes solid. Span
 * edits go through one byte-mask walker that clips to the image. The mask only borrows the image,
 * and edits reach the page bitmap's run tables through RebuildImageRuns, so edit first and rebuild
 * afterwards.
 */
#include "recognition/signs/WorkImageMask.h"

#include <algorithm>

#include "recognition/page/StaveTable.h"

CWorkImage::CWorkImage(int w, int h) : width(w), height(h), stride(PageStride(w))
{
    bits.assign(size_t(stride) * size_t(std::max(h, 0)), 0xFF);
}

void PaintPageInk(const CPageBitmap& page, CWorkImage& image, int widenLeft)
{
    const int width = std::min(page.Width(), image.width), height = std::min(page.Height(), image.height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width;) {
            int start = x, end = 0;
            const int colour = page.FindRowRun(start, end, y);
            end = std::min(end, width);
            if (end <= x)
                break;
            if (colour == 0)
                for (int k = std::max(x - widenLeft, 0); k < end; ++k)
                    image.SetInk(k, y);
            x = end;
        }
}

void CWorkImageMask::Release()
{
    lineRects.clear();
    attached = false;
}

// With k halvings each stretch between two samples becomes 2^k pieces, so a sloping line is
// covered by low boxes instead of one tall one: k = 2 on samples 64 pixels apart gives four boxes
// 16 wide. The bottom row of a box is inclusive, unlike that of the rectangles given to EraseRect.
void CWorkImageMask::Attach(CWorkImage* pageImage, const CStaveTable& staves, int k)
{
    Release();
    image = pageImage;
    step = 65535;
    noClipping = false;
    const int g = 1 << std::clamp(k, 0, 8);
    const int count = std::clamp(staves.count, 0, kMaxStaves);
    for (int s = 0; s < count; ++s) {
        const CStaveRecord& st = staves.records[size_t(s)];
        const int u = st.columnBackground;
        const int samples = std::clamp(int(st.sampleCount), 0, kMaxSamples);
        for (int line = 0; line < kMaxCutLines; ++line) {
            for (int i = 0; i + 1 < samples; ++i) {
                const CStaveCut& p = st.samples[size_t(i)];
                const CStaveCut& q = st.samples[size_t(i + 1)];
                // The stave's own lines, not five by default.
                if (line >= p.lineCount || line >= q.lineCount)
                    continue;
                std::vector<PixelPoint> points{{p.x, p.lineY[line]}, {q.x, q.lineY[line]}};
                for (int level = 1; level < g; level *= 2) {
                    std::vector<PixelPoint> finer;
                    finer.reserve(points.size() * 2);
                    for (size_t j = 0; j + 1 < points.size(); ++j) {
                        finer.push_back(points[j]);
                        finer.push_back({(points[j].x + points[j + 1].x) >> 1, (points[j].y + points[j + 1].y) >> 1});
                    }
                    finer.push_back(points.back());
                    points.swap(finer);
                }
                for (size_t j = 0; j + 1 < points.size(); ++j) {
                    const PixelPoint& l = points[j];
                    const PixelPoint& r = points[j + 1];
                    lineRects.push_back({l.x, std::min(l.y, r.y) - u / 10, r.x, std::max(l.y, r.y) + u / 10});
                    step = std::min(step, r.x - l.x);
                }
            }
        }
    }
    // Erasing goes in pieces shorter than the narrowest box, for example 16 - 2 = 14, because
    // ClipSpanAtLines looks only at the ends of a span and would miss a box lying wholly inside
    // it. The floor of 1 keeps the loop in EraseRowSpan moving.
    step = std::max(step - 2, 1);
    attached = true;
}

bool CWorkImageMask::ClipSpan(int y, int& x0, int& x1) const
{
    if (!image || y < 0 || y >= image->height)
        return false;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image->width);
    return x0 < x1;
}

template <class Op>
void CWorkImageMask::ForSpanBytes(int y, int x0, int x1, Op op)
{
    if (!ClipSpan(y, x0, x1))
        return;
    uint8_t* row = image->Row(y);
    const int lastByte = (x1 - 1) >> 3;
    for (int b = x0 >> 3; b <= lastByte; ++b) {
        // The high bit is the leftmost pixel: for x0 = 3 and x1 = 10 the first byte gets 0x1F
        // (pixels 3 to 7) and the last 0xC0 (8 and 9). A span inside one byte takes both cuts.
        uint8_t mask = 0xFF;
        if (b == x0 >> 3)
            mask &= uint8_t(0xFF >> (x0 & 7));
        if (b == lastByte)
            mask &= uint8_t(0xFF << (7 - ((x1 - 1) & 7)));
        op(row, b, mask);
    }
}

void CWorkImageMask::EraseSpan(int y, int x0, int x1)
{
    ForSpanBytes(y, x0, x1, [](uint8_t* row, int b, uint8_t mask) { row[b] |= mask; });
}

void CWorkImageMask::PaintSpan(int y, int x0, int x1)
{
    ForSpanBytes(y, x0, x1, [](uint8_t* row, int b, uint8_t mask) { row[b] &= uint8_t(~mask); });
}

void CWorkImageMask::RestoreSpan(int y, int x0, int x1, const CWorkImage& saved)
{
    // Without an image the -1 makes the heights differ, so the test returns before image->stride
    // is read.
    if (saved.height != (image ? image->height : -1) || saved.stride != image->stride)
        return;
    const uint8_t* from = saved.Row(std::clamp(y, 0, std::max(saved.height - 1, 0)));
    ForSpanBytes(y, x0, x1,
                 [from](uint8_t* row, int b, uint8_t mask) { row[b] = uint8_t((row[b] & ~mask) | (from[b] & mask)); });
}

// Moves an end that lies inside a line box to that box's edge. A span wholly inside comes back
// reversed: 10..24 in a box 8..24 becomes 24..8, which the caller must treat as nothing to erase.
void CWorkImageMask::ClipSpanAtLines(int y, int& x0, int& x1) const
{
    for (const LTRBRect& r : lineRects) {
        if (y < r.top || y > r.bottom)
            continue;
        if (r.left <= x0 && x0 < r.right)
            x0 = r.right;
        if (r.left < x1 && x1 <= r.right)
            x1 = r.left;
    }
}

void CWorkImageMask::EraseRowSpan(int y, int x0, int x1)
{
    if (!image || y < 0 || y >= image->height || x1 < 0 || std::max(x0, 0) >= image->width)
        return;
    const int end = std::min(x1, image->width);
    for (int c = std::max(x0, 0); c < end; c += step) {
        int from = c, to = std::min(c + step, end);
        if (!noClipping)
            ClipSpanAtLines(y, from, to);
        if (to >= from)
            EraseSpan(y, from, to);
    }
}

void CWorkImageMask::EraseRect(const LTRBRect& r)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    for (int y = r.top; y < r.bottom; ++y)
        EraseRowSpan(y, r.left, r.right);
}

void CWorkImageMask::RestoreRect(const LTRBRect& r, const CWorkImage& saved)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    for (int y = r.top; y < r.bottom; ++y)
        RestoreSpan(y, r.left, r.right, saved);
}

void CWorkImageMask::RedrawStaveLines()
{
    for (const LTRBRect& r : lineRects)
        for (int y = r.top; y <= r.bottom; ++y)
            PaintSpan(y, r.left, r.right);
}

// The band runs from column a, rows ta to ba, to column b, rows tb to bb; e and f start as the
// offsets where the top and bottom edges cross row i, -1 for no crossing. With a = 0, b = 10, tops
// 0 and 5, bottoms 10 and 15, row 2 has e = 4 and is erased from 0 to 4, row 7 is erased in full,
// and row 12 has f = 4 and is erased from 4 to 10.
void CWorkImageMask::EraseBand(int a, int ta, int ba, int b, int tb, int bb)
{
    const int d = b - a;
    const int top = std::min(ta, tb);
    for (int i = top; i < std::max(ba, bb); ++i) {
        const int c = i - top;
        int e = -1, f = -1;
        if (i >= std::min(ta, tb) && i <= std::max(ta, tb)) {
            if (tb < ta)
                e = d - c * d / (ta - tb);
            else if (ta < tb)
                e = c * d / (tb - ta);
        }
        if (i >= std::min(ba, bb) && i <= std::max(ba, bb)) {
            const int c2 = i - std::min(ba, bb);
            if (bb < ba)
                f = d - c2 * d / (ba - bb);
            else if (ba < bb)
                f = c2 * d / (bb - ba);
        }
        if (e >= 0 && f >= 0 && f < e)
            std::swap(e, f);
        if (ba <= i && i <= bb && f >= 0 && e < 0) {
            e = f;
            f = -1;
        }
        if (ta <= i && i <= tb && f < 0 && e >= 0) {
            f = e;
            e = 0;
        }
        if (e < 0)
            e = 0;
        const int from = a + e > b ? a : a + e;
        const int to = f < 0 ? b : std::min(b, a + f);
        EraseRowSpan(i, from, to);
    }
}

std::unique_ptr<CWorkImage> CWorkImageMask::CopyWorkImage() const
{
    return image ? std::make_unique<CWorkImage>(*image) : nullptr;
}

// Swaps a borrowed pointer; the line boxes and the step stay those of the last Attach, so they fit
// the new image only if it shows the same page at the same size.
CWorkImage* CWorkImageMask::ReplaceWorkImage(CWorkImage* next)
{
    CWorkImage* previous = image;
    image = next;
    return previous;
}

std::optional<CPageBitmap> CWorkImageMask::TakeImageRuns()
{
    if (!bitmap)
        return std::nullopt;
    return std::optional<CPageBitmap>(std::move(*bitmap));
}

// The caller's runs are emptied even when there is no bitmap to take them.
void CWorkImageMask::PutImageRunsBack(std::optional<CPageBitmap>& runs)
{
    if (bitmap && runs)
        *bitmap = std::move(*runs);
    runs.reset();
}

int CWorkImageMask::RebuildImageRuns()
{
    if (!image || !bitmap)
        return 0;
    CPageImageInfo info;
    info.width = uint16_t(image->width);
    info.height = uint16_t(image->height);
    info.stride = uint16_t(image->stride);
    info.size = image->stride * image->height;
    info.zeroIsInk = 1;
    return bitmap->Encode(info, image->bits.data());
}
