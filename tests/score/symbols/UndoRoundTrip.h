#pragma once
// Checks that an edit run as one action keeps the grid whole, that undo
// gives back the records byte for byte and that redo gives the edited ones.

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "SymbolFixture.h"

inline void ExpectUndoRoundTrip(CSymbolFixture& grid, const std::function<void(CEditTransaction*)>& edit)
{
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act(edit);
    ASSERT_TRUE(grid.GridHolds());
    const std::vector<uint8_t> after = grid.Bytes();
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_TRUE(grid.GridHolds());
    EXPECT_EQ(grid.Bytes(), before);
    ASSERT_EQ(grid.History().Redo(), 1);
    EXPECT_TRUE(grid.GridHolds());
    EXPECT_EQ(grid.Bytes(), after);
}

// The edit changes no record.
inline void ExpectNoRecordChange(CSymbolFixture& grid, const std::function<void(CEditTransaction*)>& edit)
{
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act(edit);
    EXPECT_TRUE(grid.GridHolds());
    EXPECT_EQ(grid.Bytes(), before);
}
