/*
 * Groups the dark pixels of an image rectangle into connected objects, sweeping the columns from
 * left to right. Run clears old results, CollectRuns fills m_columnRuns, and JoinRuns reads that
 * table to build m_objects, so the three steps must keep this order. TakeObjects moves the list
 * out, so a second call without a new Run gives an empty list.
 */
#include "recognition/engine/VerScanner.h"

#include <CImg.h>

#include <algorithm>
#include <iterator>

namespace tessel {

namespace {

// Light grey strokes count as ink for the scanner, unlike for the nets.
constexpr unsigned char kInkLimit = 170;

bool ByFirstRow(const ColumnRun& a, const ColumnRun& b)
{
    return a.first < b.first;
}

} // namespace

void VerObject::AddRun(int32_t column, const ColumnRun& run)
{
    std::vector<ColumnRun>& runs = m_columns[column];
    // Keeps the column sorted by first row, which Absorb needs for its merge and Bounds for its
    // front and back lookups.
    runs.insert(std::upper_bound(runs.begin(), runs.end(), run, ByFirstRow), run);
}

bool VerObject::TouchesRun(int32_t column, const ColumnRun& run) const
{
    const auto it = m_columns.find(column);
    if (it == m_columns.end())
        return false;
    // The slack of one row lets corners connect: own rows 3 to 5 touch a run 6 to 8, since 5 >= 5,
    // but not a run 7 to 8, since 5 < 6.
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const ColumnRun& own) { return own.last >= run.first - 1 && run.last >= own.first - 1; });
}

void VerObject::Absorb(const VerObject& other)
{
    for (const auto& [column, runs] : other.m_columns) {
        std::vector<ColumnRun>& own = m_columns[column];
        std::vector<ColumnRun> merged;
        merged.reserve(own.size() + runs.size());
        // Both lists are already sorted, so one linear merge keeps the order.
        std::merge(own.begin(), own.end(), runs.begin(), runs.end(), std::back_inserter(merged), ByFirstRow);
        own = std::move(merged);
    }
}

XYWHRect VerObject::Bounds() const
{
    if (m_columns.empty())
        return {};
    int32_t top = m_columns.begin()->second.front().first;
    int32_t bottom = m_columns.begin()->second.back().last;
    for (const auto& [column, runs] : m_columns) {
        top = std::min(top, runs.front().first);
        // Runs of one scanned column never overlap, so the last one also reaches lowest.
        bottom = std::max(bottom, runs.back().last);
    }
    const int32_t left = m_columns.begin()->first;
    const int32_t right = m_columns.rbegin()->first;
    // Both ends are inclusive, hence the added 1: columns 4 to 6 are 3 wide.
    return {left, top, right - left + 1, bottom - top + 1};
}

VerScanner::VerScanner(ImagePtr image, int32_t x, int32_t y, int32_t width, int32_t height)
    : RecogTask(std::move(image), 0), m_x(x), m_y(y), m_width(width), m_height(height)
{
    // The image parameter has been moved from by now, so the size comes from TaskImage().
    if (x == 0 && y == 0 && width == 0 && height == 0 && TaskImage()) {
        m_width = TaskImage()->width();
        m_height = TaskImage()->height();
    }
}

VerScanner::~VerScanner() = default;

bool VerScanner::Run()
{
    Reset();
    CollectRuns();
    JoinRuns();
    return true;
}

VerObjectList VerScanner::TakeObjects()
{
    return std::exchange(m_objects, {});
}

void VerScanner::Reset()
{
    m_columnRuns.clear();
    m_objects = {};
}

void VerScanner::CollectRuns()
{
    const Image* image = TaskImage().get();
    if (!image || image->is_empty())
        return;
    // Pixels outside the image are paper, so the scan keeps to the image.
    const int32_t right = static_cast<int32_t>(std::min<int64_t>(int64_t(m_x) + m_width, image->width()));
    const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(int64_t(m_y) + m_height, image->height()));
    const int32_t left = std::max(m_x, 0);
    const int32_t top = std::max(m_y, 0);
    if (right <= left || bottom <= top)
        return;
    // Sized by right, not by the rectangle's width, so that the index is the image column; columns
    // before left stay empty.
    m_columnRuns.resize(right);
    for (int32_t c = left; c < right; ++c) {
        std::vector<ColumnRun>& runs = m_columnRuns[c];
        bool inRun = false;
        for (int32_t r = top; r < bottom; ++r) {
            const bool ink = (*image)(c, r) <= kInkLimit;
            if (ink && !inRun)
                runs.push_back({r, r});
            if (ink)
                runs.back().last = r;
            inRun = ink;
        }
    }
}

void VerScanner::JoinRuns()
{
    struct Active {
        VerObjectPtr object;
        bool touched = false;
    };
    std::vector<Active> active;
    VerObjectList opened;

    const int32_t columns = static_cast<int32_t>(m_columnRuns.size());
    for (int32_t i = 0; i < columns; ++i) {
        opened.clear();
        for (const ColumnRun& run : m_columnRuns[i]) {
            constexpr std::size_t kNone = std::size_t(-1);
            std::size_t receiver = kNone;
            for (std::size_t a = 0; a < active.size();) {
                if (!active[a].object->TouchesRun(i - 1, run)) {
                    ++a;
                } else if (receiver == kNone) {
                    receiver = a;
                    active[a].object->AddRun(i, run);
                    active[a].touched = true;
                    ++a;
                } else {
                    // A run that bridges two objects makes them one.
                    active[receiver].object->Absorb(*active[a].object);
                    // The next entry slides into index a, so a stays put; receiver lies before a
                    // and remains valid.
                    active.erase(active.begin() + std::ptrdiff_t(a));
                }
            }
            if (receiver == kNone) {
                auto object = boost::shared_ptr<VerObject>(new VerObject());
                object->AddRun(i, run);
                // Held back until the column is done, because an untouched entry in active would
                // be retired at once below.
                opened.push_back(std::move(object));
            }
        }
        // An object without a run in this column can grow no further. Going backwards keeps erase
        // from shifting entries still to be checked.
        for (std::size_t a = active.size(); a-- > 0;)
            if (!active[a].touched) {
                m_objects.push_back(active[a].object);
                active.erase(active.begin() + std::ptrdiff_t(a));
            }
        for (Active& entry : active)
            entry.touched = false;
        for (VerObjectPtr& object : opened)
            active.push_back({std::move(object), false});
    }
    // Objects that reach the last column are still active and are finished here.
    for (std::size_t a = active.size(); a-- > 0;)
        m_objects.push_back(active[a].object);
}

} // namespace tessel
