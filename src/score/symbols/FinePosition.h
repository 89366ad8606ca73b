#pragma once
// Positions in 1/256 of a staff step, made from pitch words. Words come from
// files, so these sums wrap for words no score holds instead of overflowing.

#include <cstdint>

constexpr int32_t WrappingSum(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t WrappingDifference(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The word (plus an offset already in 1/256 step) as a fine position.
constexpr int32_t FinePosition(int32_t word, int32_t offset = 0)
{
    return WrappingSum(static_cast<int32_t>(static_cast<uint32_t>(word) << 8), offset);
}
