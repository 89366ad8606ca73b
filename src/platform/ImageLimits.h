#pragma once
// Largest page the image library makes: no side above this many pixels and no
// pixel block above kMaxImageBytes, whatever a file claims.

#include <cstdint>

inline constexpr int32_t kMaxImageSide = 60000;
inline constexpr int64_t kMaxImageBytes = int64_t(256) << 20;
