#pragma once
// Results computed in 64 bits and stored in 32: the nearest 32-bit value.

#include <algorithm>
#include <cstdint>
#include <limits>

constexpr int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
