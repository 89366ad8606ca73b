#pragma once
// Where a score object was found on a page image of its part.

#include <cstdint>

class CEnfReadStream;
class CEnfWriteStream;

struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class CPageRect {
public:
    static constexpr int32_t kNoPage = -1;

    CPageRect() = default;

    CPageRect& Set(int32_t pageIndex, const PixelRect& rect);
    void Read(CEnfReadStream& stream);
    void Write(CEnfWriteStream& stream) const;

    bool HasPage() const { return pageIndex != kNoPage; }

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    // The page-image slot of the part; -1 when the object is on no page.
    int32_t pageIndex = kNoPage;
};
