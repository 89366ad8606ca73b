/*
 * Moves a small set of numbered cursors over the page's table of systems and staves. A cursor is a
 * pair of indices, outer for the system and inner for the stave within it, where -1 means not
 * placed. Callers step with NextSystem and then NextStave, or jump to a linear stave number, which
 * counts staves across the systems in table order. The getters check both indices against the
 * table at each read, so an unplaced cursor reads as null, -1 or 0.
 */
#include "recognition/build/PageScoreBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

void CPageScoreBuilder::ResetCursor(int n)
{
    if (!Valid(n))
        return;
    cursors.outer[size_t(n)] = cursors.inner[size_t(n)] = -1;
}

void CPageScoreBuilder::ResetCursorStave(int n)
{
    if (!Valid(n))
        return;
    cursors.inner[size_t(n)] = -1;
}

void CPageScoreBuilder::CopyCursor(int from, int to)
{
    if (!Valid(from) || !Valid(to))
        return;
    cursors.outer[size_t(to)] = cursors.outer[size_t(from)];
    cursors.inner[size_t(to)] = cursors.inner[size_t(from)];
}

bool CPageScoreBuilder::NextSystem(int n, int index)
{
    if (!Valid(n))
        return false;
    // An unplaced cursor holds -1, so kNextItem takes it to system 0. Running off the end puts it
    // back to -1, and the next step starts over.
    const int next = index == kNextItem ? cursors.outer[size_t(n)] + 1 : index;
    cursors.inner[size_t(n)] = -1;
    if (next < 0 || next >= GetSystemCount()) {
        cursors.outer[size_t(n)] = -1;
        return false;
    }
    cursors.outer[size_t(n)] = next;
    return true;
}

bool CPageScoreBuilder::NextStave(int n, int index)
{
    const BuilderSystemItem* system = GetCursorSystem(n);
    if (!system)
        return false;
    // Here -1 steps back one stave. A refused step leaves the cursor where it was, unlike
    // NextSystem.
    int next = index;
    if (index == kNextItem)
        next = cursors.inner[size_t(n)] + 1;
    else if (index == -1)
        next = cursors.inner[size_t(n)] - 1;
    if (next < 0 || next >= int(system->staves.size()))
        return false;
    cursors.inner[size_t(n)] = next;
    return true;
}

const BuilderSystemItem* CPageScoreBuilder::GetCursorSystem(int n) const
{
    if (!Valid(n))
        return nullptr;
    const int s = cursors.outer[size_t(n)];
    return s >= 0 && s < GetSystemCount() ? &items[size_t(s)] : nullptr;
}

const BuilderStaveItem* CPageScoreBuilder::GetCursorItem(int n) const
{
    const BuilderSystemItem* system = GetCursorSystem(n);
    if (!system)
        return nullptr;
    const int i = cursors.inner[size_t(n)];
    return i >= 0 && i < int(system->staves.size()) ? &system->staves[size_t(i)] : nullptr;
}

int CPageScoreBuilder::GetCursorStaveId(int n) const
{
    const BuilderStaveItem* item = GetCursorItem(n);
    return item ? item->staveId : -1;
}

int CPageScoreBuilder::GetStaveCount(int n) const
{
    const BuilderSystemItem* system = GetCursorSystem(n);
    return system ? int(system->staves.size()) : 0;
}

void CPageScoreBuilder::IndexItems()
{
    // Systems of 2, 3 and 1 staves give 0, 2, 5.
    firstLinear.clear();
    firstLinear.reserve(items.size());
    int32_t linear = 0;
    for (const BuilderSystemItem& s : items) {
        firstLinear.push_back(linear);
        linear += int32_t(s.staves.size());
    }
}

bool CPageScoreBuilder::SeekCursor(int n, int linear)
{
    if (!Valid(n) || linear < 0)
        return false;
    // This notices only a changed number of systems; after staves change within a system,
    // IndexItems must be called explicitly.
    if (firstLinear.size() != items.size())
        IndexItems();
    // The last system whose first linear index is at most linear.
    auto it = std::upper_bound(firstLinear.begin(), firstLinear.end(), linear);
    if (it == firstLinear.begin())
        return false;
    // With firsts 0, 2, 5 and linear 4, the search stops at the 5, so s is 1 and inner is 2.
    const size_t s = size_t(it - firstLinear.begin() - 1);
    const int inner = linear - firstLinear[s];
    if (inner >= int(items[s].staves.size()))
        return false;
    cursors.outer[size_t(n)] = int32_t(s);
    cursors.inner[size_t(n)] = inner;
    return true;
}

bool CPageScoreBuilder::SeekNearestStave(int n, int y)
{
    int best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    int linear = 0;
    for (const BuilderSystemItem& s : items)
        for (const BuilderStaveItem& st : s.staves) {
            const int d = std::abs((st.top + st.bottom) / 2 - y);
            // The strict comparison keeps the earlier stave when two middles are equally far from
            // y.
            if (d < bestDistance) {
                bestDistance = d;
                best = linear;
            }
            ++linear;
        }
    return best >= 0 && SeekCursor(n, best);
}

void CPageScoreBuilder::SaveCursors()
{
    // The whole block is pushed, so one save covers every cursor and saves can nest.
    cursorStack.push_back(cursors);
}

void CPageScoreBuilder::RestoreCursors()
{
    // Every restore follows a save of the same caller; an unmatched one keeps the cursors.
    if (cursorStack.empty())
        return;
    cursors = cursorStack.back();
    cursorStack.pop_back();
}

std::vector<std::pair<int, int>> CPageScoreBuilder::SystemRuns() const
{
    // Counted from the items themselves, so the result doesn't depend on firstLinear being
    // current.
    std::vector<std::pair<int, int>> runs;
    int linear = 0;
    for (const BuilderSystemItem& s : items) {
        runs.emplace_back(linear, int(s.staves.size()));
        linear += int(s.staves.size());
    }
    return runs;
}
