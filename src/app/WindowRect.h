#pragma once
// Window rectangles kept in the profile under an entry id whose string
// names section, entry and default ("Settings\nWindowRect\n0"): four
// signed 16-bit little-endian integers, left, top, right, bottom.

#include <cstdint>
#include <optional>
#include <vector>

#include <QRect>

class QWidget;

std::vector<uint8_t> EncodeStoredRect(const QRect& rect);
std::optional<QRect> DecodeStoredRect(const std::vector<uint8_t>& bytes);
std::optional<QRect> GetProfileRectById(uint32_t id);
bool WriteProfileRectById(uint32_t id, const QRect& rect);
// Moves the window to the stored rectangle clipped to the work area; a
// rectangle entirely off the work area keeps the window where it is. True
// when the window was moved.
bool RestoreWindowRect(uint32_t id, QWidget& window, const QRect& workArea);
// The client rectangle that brings a window manager's frame around `client`
// inside the work area (at most its size), margins kept; none when the frame
// is inside already or there is no frame.
std::optional<QRect> ClientRectFittingFrame(const QRect& frame, const QRect& client, const QRect& workArea);
// Writes the window's rectangle unless it is maximised or minimised.
bool SaveWindowRect(uint32_t id, const QWidget& window);
