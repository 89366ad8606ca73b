/*
 * Ink profiles of a page rectangle by column or by row, for callers whose coordinates may run off
 * the page. Both Take functions clip the rectangle, ask the bitmap whether it can be profiled,
 * size the values from its width or height, and only then have the bitmap fill them. A profile may
 * be taken into again, which replaces the last one.
 */
#pragma once
// A profile of a page rectangle in a scratch sized from the rectangle, so
// that no rectangle can overrun the buffer it is profiled into.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "recognition/page/PageBitmap.h"

struct PageProfile {
    ShortRect rect;
    int min = 0;
    int max = 0;
    int mean = 0;
    int32_t sum = 0;
    bool valid = false;
    std::vector<int16_t> values;

    int Size() const { return int(values.size()); }
    // The index counts from the clipped rectangle's edge, not the one asked for: a left of -3
    // becomes 0, so At(0) is page column 0.
    int At(int i) const { return i >= 0 && i < Size() ? values[size_t(i)] : 0; }
    int LastAtLeast(int threshold) const
    {
        // An invalid profile answers the column just left of its rectangle, 39 for a left of 40.
        return valid ? ProfileLastAtLeast(threshold, rect, values.data()) : rect.left - 1;
    }
    int LastBelow(int threshold) const
    {
        return valid ? ProfileLastBelow(threshold, rect, values.data()) : rect.left - 1;
    }
};

// Clips to the page; an empty rectangle gives an invalid, all-zero profile.
inline ShortRect ClippedShortRect(const CPageBitmap& bitmap, int left, int top, int right, int bottom)
{
    ShortRect r;
    SetShortRect(r, std::clamp(left, 0, bitmap.Width()), std::clamp(top, 0, bitmap.Height()),
                 std::clamp(right, 0, bitmap.Width()), std::clamp(bottom, 0, bitmap.Height()));
    return r;
}

inline void TakeColumnProfile(const CPageBitmap& bitmap, int left, int top, int right, int bottom, PageProfile& p)
{
    p.rect = ClippedShortRect(bitmap, left, top, right, bottom);
    p.valid = bitmap.IsValidProfileRect(p.rect);
    // Reversed edges would give a negative length, which as a size_t would be huge.
    p.values.assign(size_t(std::max(0, p.rect.right - p.rect.left)), 0);
    p.sum = 0;
    if (p.valid)
        bitmap.ColumnProfile(p.rect, p.min, p.max, p.mean, p.values.data(), &p.sum);
    else
        p.min = p.max = p.mean = 0;
}

inline void TakeRowProfile(const CPageBitmap& bitmap, int left, int top, int right, int bottom, PageProfile& p)
{
    p.rect = ClippedShortRect(bitmap, left, top, right, bottom);
    p.valid = bitmap.IsValidProfileRect(p.rect);
    p.values.assign(size_t(std::max(0, p.rect.bottom - p.rect.top)), 0);
    p.sum = 0;
    if (p.valid) {
        // RowProfile hands back no sum, unlike ColumnProfile, so it is added up here.
        bitmap.RowProfile(p.rect, p.min, p.max, p.mean, p.values.data());
        for (int16_t v : p.values)
            p.sum += v;
    } else {
        p.min = p.max = p.mean = 0;
    }
}
