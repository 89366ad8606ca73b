/*
 * Holds a pixel rectangle with its page-image slot and streams both; slot -1 ends the record
 * there, and a read then leaves the edges as they were.
 */
#include "score/PageRect.h"

#include "score/stream/EnfStream.h"

CPageRect& CPageRect::Set(int32_t page, const PixelRect& rect)
{
    pageIndex = page;
    left = rect.left;
    top = rect.top;
    right = rect.right;
    bottom = rect.bottom;
    return *this;
}

void CPageRect::Read(CEnfReadStream& stream)
{
    pageIndex = stream.ReadI16();
    if (pageIndex == kNoPage)
        return;
    left = stream.ReadI32();
    right = stream.ReadI32();
    top = stream.ReadI32();
    bottom = stream.ReadI32();
}

void CPageRect::Write(CEnfWriteStream& stream) const
{
    // Slot -1 goes out as 0xFFFF, which the signed 16-bit read turns back into -1.
    stream.WriteU16(static_cast<uint32_t>(pageIndex) & 0xFFFF);
    if (pageIndex == kNoPage)
        return;
    stream.WriteI32(left);
    stream.WriteI32(right);
    stream.WriteI32(top);
    stream.WriteI32(bottom);
}
