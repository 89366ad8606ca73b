/*
 * Keeps window rectangles in the profile and fits windows into the work area. Saving goes from the
 * window's geometry through the 8-byte form to the profile entry named by the id, and restoring
 * takes the same path back before clipping. Stored right and bottom edges lie one past the last
 * pixel, so encoding and decoding must change together.
 */
#include "app/WindowRect.h"

#include <algorithm>
#include <sstream>
#include <string>

#include <QWidget>

#include "platform/Profile.h"
#include "platform/StringTable.h"

namespace {

// Section and entry of a profile entry id.
bool EntryOf(uint32_t id, std::string& section, std::string& entry)
{
    // Reads just the first two lines of the string; the default after them is not used here. A
    // missing or empty section or entry makes the id unusable.
    std::istringstream fields(LoadResString(id));
    return std::getline(fields, section) && std::getline(fields, entry) && !section.empty() && !entry.empty();
}

// Low byte first: 300 is stored as 2C 01 and -2 as FE FF. Values outside -32768 to 32767 lose
// their upper bits.
void Put16(std::vector<uint8_t>& bytes, int value)
{
    const auto word = static_cast<uint16_t>(static_cast<int16_t>(value));
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
}

int Get16(const std::vector<uint8_t>& bytes, std::size_t at)
{
    // Going through int16_t restores the sign, so FE FF reads as -2. The caller ensures that at +
    // 1 is within the bytes.
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

} // namespace

std::vector<uint8_t> EncodeStoredRect(const QRect& rect)
{
    std::vector<uint8_t> bytes;
    Put16(bytes, rect.left());
    Put16(bytes, rect.top());
    // QRect's right() is one less than this sum. Left 10 and width 100 store 110, which decodes to
    // 110 - 10 = 100.
    Put16(bytes, rect.left() + rect.width());
    Put16(bytes, rect.top() + rect.height());
    return bytes;
}

std::optional<QRect> DecodeStoredRect(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() != 8)
        return std::nullopt;
    const int left = Get16(bytes, 0), top = Get16(bytes, 2), right = Get16(bytes, 4), bottom = Get16(bytes, 6);
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

std::optional<QRect> GetProfileRectById(uint32_t id)
{
    std::string section, entry;
    if (!EntryOf(id, section, entry))
        return std::nullopt;
    const auto bytes = CProfile::App().GetProfileBinary(section, entry);
    return bytes ? DecodeStoredRect(*bytes) : std::nullopt;
}

bool WriteProfileRectById(uint32_t id, const QRect& rect)
{
    std::string section, entry;
    return EntryOf(id, section, entry) && CProfile::App().WriteProfileBinary(section, entry, EncodeStoredRect(rect));
}

bool RestoreWindowRect(uint32_t id, QWidget& window, const QRect& workArea)
{
    const std::optional<QRect> stored = GetProfileRectById(id);
    if (!stored)
        return false;
    // Clipping shrinks the window instead of moving it: left 1800 and width 400 on a
    // 1920-pixel-wide area leave 120 pixels.
    const QRect clipped = stored->intersected(workArea);
    if (clipped.isEmpty())
        return false;
    window.setGeometry(clipped);
    return true;
}

std::optional<QRect> ClientRectFittingFrame(const QRect& frame, const QRect& client, const QRect& workArea)
{
    if (frame == client || workArea.isEmpty() || workArea.contains(frame))
        return std::nullopt;
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    // The size is limited first, so that the upper bounds below can't fall under the lower ones,
    // which std::clamp requires. A 400-wide frame at 1700 in an area from 0 to 1919 then moves to
    // 1920 - 400 = 1520.
    QRect fitted(frame.topLeft(), QSize(std::min(frame.width(), workArea.width()), std::min(frame.height(), workArea.height())));
    fitted.moveLeft(std::clamp(fitted.left(), workArea.left(), workArea.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), workArea.top(), workArea.bottom() + 1 - fitted.height()));
    return fitted.marginsRemoved(margins);
}

bool SaveWindowRect(uint32_t id, const QWidget& window)
{
    if (window.isMaximized() || window.isMinimized())
        return false;
    // The geometry excludes the frame, matching the setGeometry call on restoring.
    return WriteProfileRectById(id, window.geometry());
}
