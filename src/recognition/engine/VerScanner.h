#pragma once
// Vertical run scanner: cuts every column of a rectangle into runs of ink (grey
// level 170 or less) and joins runs of neighbouring columns that touch, also at a
// corner, into objects. Reads the engine image; emits VerObject candidates.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/engine/RecogTask.h"

namespace tessel {

// Rows of ink in one column, both inclusive.
struct ColumnRun {
    int32_t first = 0;
    int32_t last = 0;

    friend bool operator==(const ColumnRun&, const ColumnRun&) = default;
};

// A connected object: its runs by column, each column's runs by first row.
class VerObject {
public:
    using Columns = std::map<int32_t, std::vector<ColumnRun>>;

    void AddRun(int32_t column, const ColumnRun& run);
    // Whether the object has a run in column that overlaps run or touches it diagonally.
    bool TouchesRun(int32_t column, const ColumnRun& run) const;
    // Takes over every run of other.
    void Absorb(const VerObject& other);
    XYWHRect Bounds() const;
    const Columns& ColumnRuns() const { return m_columns; }

private:
    Columns m_columns;
};

using VerObjectPtr = boost::shared_ptr<VerObject>;
using VerObjectList = std::vector<VerObjectPtr>;

class VerScanner : public RecogTask {
public:
    // All four values 0 scan the whole image.
    VerScanner(ImagePtr image, int32_t x, int32_t y, int32_t width, int32_t height);
    ~VerScanner() override;

    bool Run() override;
    // Hands the found objects to the caller, in the order they were finished.
    VerObjectList TakeObjects();

private:
    void Reset();
    void CollectRuns();
    void JoinRuns();

    std::vector<std::vector<ColumnRun>> m_columnRuns;
    VerObjectList m_objects;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

} // namespace tessel
