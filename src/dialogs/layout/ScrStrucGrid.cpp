/*
 * Holds a tree as flat columns: an item names its parent by the id of an item one column to the
 * left, and its row gives its vertical place. Indexes are short-lived, since sorting and removal
 * change them, while ids come from a counter per column and stay with the item. Merging and
 * joining append copies, set their parent, remove the originals and then call Arrange and
 * RecountRows to rebuild the rows and the row count. Layout borrows the kMark flag bit inside a
 * pass and clears it before the pass ends.
 */
#include "dialogs/layout/ScrStrucGrid.h"

#include <algorithm>
#include <unordered_map>

std::string CScrStrucItem::Name() const
{
    std::string name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before each line but the first: "Flute" and "Oboe" give "Flute /
        // Oboe".
        if (i > 0)
            name += " / ";
        name += lines[i];
    }
    return name;
}

int CScrStrucItem::FirstSource() const
{
    // Entries of -1 are fillers without a source, so {-1, -1, 4} answers 4 and a list of fillers
    // alone answers -1.
    for (const int16_t source : sources)
        if (source != -1)
            return source;
    return -1;
}

namespace {

// Rows an item takes in the layout: one per line, at least one.
int Height(const CScrStrucItem& item)
{
    // An item without lines still takes a row, otherwise the next item would be laid out on top of
    // it.
    return std::max(1, item.LineCount());
}

} // namespace

void CScrStrucGrid::Assign(const CScrStrucGrid& other)
{
    if (&other == this)
        return;
    for (int c = 0; c < kColumnCount; ++c) {
        m_columns[c] = other.m_columns[c];
        // The counters travel with the items; without them the next new item could get an id that
        // a copied one already has.
        m_counters[c] = other.m_counters[c];
    }
}

void CScrStrucGrid::AssignAll(const CScrStrucGrid& other)
{
    // Assign alone leaves the shown columns and the row count of this grid as they were, which is
    // why they follow here.
    Assign(other);
    m_shownColumns = other.m_shownColumns;
    m_rowCount = other.m_rowCount;
}

CScrStrucItem* CScrStrucGrid::Item(CScrStrucPos pos)
{
    // The returned pointer goes into the column's vector, so it must not be used after an
    // insertion, removal or sort in that column.
    if (!IsColumn(pos.column) || pos.index < 0 || pos.index >= Count(pos.column))
        return nullptr;
    return &m_columns[pos.column][static_cast<std::size_t>(pos.index)];
}

const CScrStrucItem* CScrStrucGrid::Item(CScrStrucPos pos) const
{
    // The cast only shares the look-up; the other overload changes nothing.
    return const_cast<CScrStrucGrid*>(this)->Item(pos);
}

int CScrStrucGrid::Append(int column, CScrStrucItem item)
{
    if (!IsColumn(column))
        return -1;
    // An id set by the caller is overwritten. Ids are unique within a column but repeat across
    // columns, so they mean something only together with the column.
    item.id = m_counters[column]++;
    m_columns[column].push_back(std::move(item));
    return Count(column) - 1;
}

void CScrStrucGrid::RecountRows()
{
    int largest = -1;
    // Hidden columns do not count, and an item counts with its first row only: one of three lines
    // at row 4 gives 5 rows. No items give 0.
    for (int c = 0; c < m_shownColumns; ++c)
        for (const CScrStrucItem& item : m_columns[c])
            largest = std::max(largest, static_cast<int>(item.row));
    m_rowCount = largest + 1;
}

// ------------------------------------------------------------ ordering and layout

int CScrStrucGrid::SortColumnByRow(int column)
{
    if (!IsColumn(column))
        return 0;
    // Stable, so items on the same row keep their order. Positions held from before the sort may
    // now name other items, while parent links go by id and survive.
    std::stable_sort(m_columns[column].begin(), m_columns[column].end(),
                     [](const CScrStrucItem& a, const CScrStrucItem& b) { return a.row < b.row; });
    return Count(column);
}

int CScrStrucGrid::SortAllColumns()
{
    int total = 0;
    for (int c = 0; c < kColumnCount; ++c)
        total += SortColumnByRow(c);
    return total;
}

void CScrStrucGrid::LayoutChildren(int column)
{
    // The next column is laid out too, so the last column cannot be passed.
    if (column < 0 || column > 2)
        return;
    // Both sorts come before the indexes are collected, since a later sort would make them point
    // at other children.
    SortColumnByRow(column);
    SortColumnByRow(column + 1);
    std::vector<CScrStrucItem>& children = m_columns[column + 1];
    std::unordered_map<int32_t, std::vector<std::size_t>> byParent;
    // Indexes are added in row order, so siblings keep their present order when they are placed.
    for (std::size_t i = 0; i < children.size(); ++i)
        byParent[children[i].parent].push_back(i);
    int next = 0;
    for (const CScrStrucItem& parent : m_columns[column]) {
        const auto found = byParent.find(parent.id);
        if (found == byParent.end())
            continue;
        for (const std::size_t i : found->second) {
            CScrStrucItem& child = children[i];
            // Marked children already have their place; a second parent with the same id must not
            // move them again.
            if (child.flags & CScrStrucItem::kMark)
                continue;
            child.row = next;
            // Rows advance by height: two children of 1 and 2 lines under the first parent and one
            // under the second get rows 0, 1 and 3.
            next += Height(child);
            child.flags |= CScrStrucItem::kMark;
        }
    }
    // Children whose parent was not found go below the placed ones; the same pass takes the marks
    // off again.
    for (CScrStrucItem& child : children) {
        if (child.flags & CScrStrucItem::kMark) {
            child.flags &= ~CScrStrucItem::kMark;
            continue;
        }
        child.row = next;
        next += Height(child);
    }
}

void CScrStrucGrid::Arrange()
{
    // Left to right, because each call orders the children by the rows its parent column has just
    // received.
    LayoutChildren(0);
    LayoutChildren(1);
    LayoutChildren(2);
    // Then right to left, because a parent's row is taken from the final rows of its children.
    for (int n = m_shownColumns - 2; n >= 0; --n) {
        SortColumnByRow(n);
        std::unordered_map<int32_t, std::pair<int, int64_t>> sums; // parent id -> count, sum of rows
        for (const CScrStrucItem& child : m_columns[n + 1]) {
            auto& entry = sums[child.parent];
            ++entry.first;
            entry.second += child.row;
        }
        int lowest = 0;
        for (CScrStrucItem& item : m_columns[n]) {
            const auto found = sums.find(item.id);
            if (found == sums.end() || found->second.first == 0)
                continue;
            // The average is cut to a whole row: children on rows 2, 3 and 5 put the parent on 10
            // / 3 = 3.
            item.row = static_cast<int32_t>(found->second.second / found->second.first);
            item.flags |= CScrStrucItem::kMark;
            lowest = std::max(lowest, static_cast<int>(item.row));
        }
        for (CScrStrucItem& item : m_columns[n]) {
            if (item.flags & CScrStrucItem::kMark) {
                item.flags &= ~CScrStrucItem::kMark;
                continue;
            }
            // Items without children follow one by one below the lowest row an averaged item
            // received.
            item.row = ++lowest;
        }
    }
}

// ------------------------------------------------------------ look-ups

int CScrStrucGrid::FindById(int column, int32_t id) const
{
    if (!IsColumn(column))
        return -1;
    // Searched from the end, so among equal ids the last item wins.
    for (int i = Count(column) - 1; i >= 0; --i)
        if (m_columns[column][static_cast<std::size_t>(i)].id == id)
            return i;
    return -1;
}

int CScrStrucGrid::ItemAtRow(int column, int row, bool span) const
{
    if (!IsColumn(column))
        return -1;
    for (int i = 0; i < Count(column); ++i) {
        const CScrStrucItem& item = m_columns[column][static_cast<std::size_t>(i)];
        // With span an item answers for each of its lines: three lines at row 4 match rows 4 to 6.
        // Without it only row 4 matches.
        if (item.row == row || (span && row >= item.row && row <= item.row + Height(item) - 1))
            return i;
    }
    return -1;
}

CScrStrucPos CScrStrucGrid::RowOf(CScrStrucPos pos) const
{
    const CScrStrucItem* item = Item(pos);
    if (!item)
        return {};
    // The second member carries a row here, not an index, so the result must not be handed to
    // Item.
    return {pos.column, item->row};
}

int CScrStrucGrid::FindParent(CScrStrucPos pos) const
{
    const CScrStrucItem* item = Item(pos);
    if (!item || pos.column < 1)
        return -1;
    return FindById(pos.column - 1, item->parent);
}

std::vector<int> CScrStrucGrid::ChildrenOf(CScrStrucPos pos) const
{
    std::vector<int> children;
    const CScrStrucItem* item = Item(pos);
    if (!item || pos.column >= kColumnCount - 1)
        return children;
    const std::vector<CScrStrucItem>& next = m_columns[pos.column + 1];
    for (std::size_t i = 0; i < next.size(); ++i)
        if (next[i].parent == item->id)
            children.push_back(static_cast<int>(i));
    return children;
}

// ------------------------------------------------------------ selection

void CScrStrucGrid::DeselectAll(int keep)
{
    for (int c = 0; c < kColumnCount; ++c)
        if (c != keep)
            for (CScrStrucItem& item : m_columns[c])
                item.SetSelected(false);
}

bool CScrStrucGrid::SelectRange(CScrStrucPos from, CScrStrucPos to)
{
    // Both ends must exist in the same shown column. Earlier selections are kept, so a caller
    // wanting only this range deselects first.
    if (from.column != to.column || !IsShown(from.column) || !Item(from) || !Item(to))
        return false;
    // A range of one selects that item alone, even if another shares its row.
    if (from.index == to.index) {
        Item(from)->SetSelected(true);
        return true;
    }
    const int a = Item(from)->row, b = Item(to)->row;
    // The range goes by row, not by index, so the ends may come in either order and the column
    // need not be sorted.
    const int low = std::min(a, b), high = std::max(a, b);
    for (CScrStrucItem& item : m_columns[from.column])
        if (item.row >= low && item.row <= high)
            item.SetSelected(true);
    return true;
}

CScrStrucPos CScrStrucGrid::FirstSelected() const
{
    for (int c = 0; c < m_shownColumns; ++c)
        for (int i = 0; i < Count(c); ++i)
            if (m_columns[c][static_cast<std::size_t>(i)].IsSelected())
                return {c, i};
    return {};
}

CScrStrucPos CScrStrucGrid::NextSelected(CScrStrucPos from) const
{
    if (!IsColumn(from.column) || from.index < 0)
        return {};
    // The start itself is included; to go on past an item, pass its index plus one or deselect it
    // first.
    for (int i = from.index; i < Count(from.column); ++i)
        if (m_columns[from.column][static_cast<std::size_t>(i)].IsSelected())
            return {from.column, i};
    return {};
}

int CScrStrucGrid::CountSelected() const
{
    for (int c = 0; c < m_shownColumns; ++c) {
        const int count = static_cast<int>(std::count_if(m_columns[c].begin(), m_columns[c].end(),
                                                         [](const CScrStrucItem& item) { return item.IsSelected(); }));
        // Only the first shown column with a selection is counted, the same column FirstSelected
        // answers with.
        if (count > 0)
            return count;
    }
    return 0;
}

bool CScrStrucGrid::AnySelectedIn(int column) const
{
    if (!IsColumn(column))
        return false;
    return std::any_of(m_columns[column].begin(), m_columns[column].end(),
                       [](const CScrStrucItem& item) { return item.IsSelected(); });
}

// ------------------------------------------------------------ editing

bool CScrStrucGrid::MakeRoom(int column, int row)
{
    if (row < 0 || row > kMaxRow)
        return false;
    std::vector<CScrStrucItem>& items = m_columns[column];
    std::vector<char> covered;
    for (const CScrStrucItem& item : items) {
        if (item.row < 0)
            continue;
        const std::size_t end = static_cast<std::size_t>(item.row) + static_cast<std::size_t>(Height(item));
        if (covered.size() < end)
            covered.resize(end, 0);
        std::fill(covered.begin() + item.row, covered.begin() + static_cast<std::ptrdiff_t>(end), 1);
    }
    // Finds the end of the unbroken run of covered rows from the wanted one; items below the first
    // gap need not move.
    int free = row;
    while (free < static_cast<int>(covered.size()) && covered[static_cast<std::size_t>(free)])
        ++free;
    if (free == row)
        return true;
    // With single-line items on rows 2, 3 and 6 and row 2 wanted, the run ends at 4: the first two
    // go to rows 3 and 4, the third stays.
    for (CScrStrucItem& item : items)
        if (item.row <= free - 1 && item.row + Height(item) - 1 >= row)
            ++item.row;
    return true;
}

int CScrStrucGrid::InsertItem(int column, int row)
{
    if (!IsColumn(column))
        return -1;
    CScrStrucItem item;
    // The id is used up even if no room can be made, which leaves a gap but never a repeated id.
    item.id = m_counters[column]++;
    item.sources = {-1};
    item.lines = {""};
    item.row = row;
    if (!MakeRoom(column, row))
        return -1;
    // Added at the end whatever its row, so the indexes of existing items stay valid. Callers that
    // copy children rely on this.
    m_columns[column].push_back(std::move(item));
    return Count(column) - 1;
}

int CScrStrucGrid::RemoveItem(CScrStrucPos pos)
{
    const CScrStrucItem* item = Item(pos);
    if (!item)
        return 0;
    int removed = 0;
    if (pos.column < kColumnCount - 1) {
        // Kept by value for comparing the children. Going from the back means an erased child
        // shifts only entries already looked at.
        const int32_t id = item->id;
        for (int i = Count(pos.column + 1) - 1; i >= 0; --i)
            if (i < Count(pos.column + 1) && m_columns[pos.column + 1][static_cast<std::size_t>(i)].parent == id)
                removed += RemoveItem({pos.column + 1, i});
    }
    // The recursion erases only in columns further right, so this index still fits. Later items of
    // the column move down by one.
    m_columns[pos.column].erase(m_columns[pos.column].begin() + pos.index);
    return removed + 1;
}

int CScrStrucGrid::DuplicateRecursive(CScrStrucPos source, int column, int row)
{
    // Counted before anything is added: copies of children land at the end of that column and must
    // not be copied in turn.
    const int before = Count(source.column + 1);
    const int copy = InsertItem(column, row);
    if (copy < 0 || !Item(source))
        return -1;
    {
        // Copied after the insertion, which may have moved the column's storage. The selection and
        // the parent are not carried over; the caller sets the parent.
        const CScrStrucItem original = *Item(source);
        CScrStrucItem& made = m_columns[column][static_cast<std::size_t>(copy)];
        made.sources = original.sources;
        made.lines = original.lines;
        made.colour = original.colour;
        if (source.column >= kColumnCount - 1)
            return copy;
        const int32_t sourceId = original.id;
        const int32_t copyId = made.id;
        for (int i = 0; i < before; ++i) {
            const CScrStrucItem& child = m_columns[source.column + 1][static_cast<std::size_t>(i)];
            if (child.parent != sourceId)
                continue;
            // The copy is asked for one row below its original. Only the child's index and row are
            // passed on, because the call may move the storage the reference points into.
            const int childCopy = DuplicateRecursive({source.column + 1, i}, source.column + 1, child.row + 1);
            if (childCopy >= 0)
                m_columns[source.column + 1][static_cast<std::size_t>(childCopy)].parent = copyId;
        }
    }
    return copy;
}

int CScrStrucGrid::DuplicateItem(CScrStrucPos source, int column, int row)
{
    if (!Item(source) || !IsColumn(column))
        return -1;
    return DuplicateRecursive(source, column, row);
}

int CScrStrucGrid::DuplicateWithFillers(CScrStrucPos source, int column, int row, int count)
{
    const int copy = DuplicateItem(source, column, row);
    if (copy < 0)
        return -1;
    CScrStrucItem& made = m_columns[column][static_cast<std::size_t>(copy)];
    // Fillers go in front, so the copy's own entries stand last: one source padded to three
    // becomes {-1, -1, s}.
    while (made.SourceCount() < count) {
        made.sources.insert(made.sources.begin(), int16_t{-1});
        made.lines.insert(made.lines.begin(), kFillerLine);
    }
    return copy;
}

int CScrStrucGrid::AppendFillers(CScrStrucPos pos, int count)
{
    CScrStrucItem* item = Item(pos);
    if (!item)
        return -1;
    // Here the fillers go behind, so existing entries keep their places. An item that already has
    // enough is left alone.
    while (item->SourceCount() < count) {
        item->sources.push_back(-1);
        item->lines.push_back(kFillerLine);
    }
    return pos.index;
}

void CScrStrucGrid::FillChildren(CScrStrucPos pos, int count)
{
    // Padding adds no items, so the child indexes stay valid during the walk, which ends at the
    // last column because ChildrenOf is empty there.
    for (const int child : ChildrenOf(pos)) {
        AppendFillers({pos.column + 1, child}, count);
        FillChildren({pos.column + 1, child}, count);
    }
}

int CScrStrucGrid::NameOccurrence(const std::string& name)
{
    for (auto& entry : m_nameTable)
        if (entry.first == name)
            return entry.second++;
    m_nameTable.emplace_back(name, 1);
    return 0;
}

int CScrStrucGrid::FindChildByName(const CScrStrucItem& parent, int column, const std::string& name,
                                   int occurrence) const
{
    for (int i = 0; i < Count(column); ++i) {
        const CScrStrucItem& item = m_columns[column][static_cast<std::size_t>(i)];
        if (item.parent != parent.id || item.lines.empty() || item.lines.front() != name)
            continue;
        // Counts down over equal names, so occurrence 1 passes the first match and answers the
        // second.
        if (occurrence-- == 0)
            return i;
    }
    return -1;
}

int CScrStrucGrid::FindChildByColour(const CScrStrucItem& parent, int column, uint32_t colour) const
{
    for (int i = 0; i < Count(column); ++i) {
        const CScrStrucItem& item = m_columns[column][static_cast<std::size_t>(i)];
        if (item.parent == parent.id && item.colour == colour)
            return i;
    }
    return -1;
}

int CScrStrucGrid::JoinItem(CScrStrucPos source, int column, int row, CScrStrucPos parent, int total, int mode)
{
    if (!Item(source) || !Item(parent) || !IsColumn(column))
        return -1;
    // Both are copied because the duplication and the recursion below may move the storage they
    // live in.
    const CScrStrucItem joined = *Item(source);
    const CScrStrucItem target = *Item(parent);
    int match = -1;
    if (mode == kByName) {
        const std::string name = joined.lines.empty() ? std::string() : joined.lines.front();
        // Repeated names pair up in order: the second "Violin" joined looks for the second
        // "Violin" under the target.
        match = FindChildByName(target, column, name, NameOccurrence(name));
    } else {
        match = FindChildByColour(target, column, joined.colour);
    }
    if (match < 0) {
        // Without a partner the item comes over as a copy, with fillers in front for the sources
        // it has no entry for.
        const int copy = DuplicateWithFillers(source, column, row, total);
        if (copy >= 0)
            m_columns[column][static_cast<std::size_t>(copy)].parent = target.id;
        RecountRows();
        return copy;
    }
    CScrStrucItem& into = m_columns[column][static_cast<std::size_t>(match)];
    // Sources and lines are appended in the same order so that entry n of one belongs to entry n
    // of the other.
    into.sources.insert(into.sources.end(), joined.sources.begin(), joined.sources.end());
    into.lines.insert(into.lines.end(), joined.lines.begin(), joined.lines.end());
    if (column < kColumnCount - 1) {
        // The count is fixed first, since children without a partner are appended to this very
        // column during the loop. The originals stay; the caller removes them with their parent.
        const int count = Count(column + 1);
        for (int i = 0; i < count; ++i) {
            const CScrStrucItem& child = m_columns[column + 1][static_cast<std::size_t>(i)];
            if (child.parent == joined.id)
                JoinItem({column + 1, i}, column + 1, child.row, {column, match}, total, kByColour);
        }
    }
    return match;
}

void CScrStrucGrid::MergeSelected()
{
    const CScrStrucPos first = FirstSelected();
    if (!first.IsValid() || first.column >= kColumnCount - 1)
        return;
    // Deselected because NextSelected starts with the given item and would otherwise return the
    // target as its own partner.
    Item(first)->SetSelected(false);
    const int32_t targetId = Item(first)->id;
    const int next = first.column + 1;
    const int count = Count(next);
    for (CScrStrucPos other = NextSelected(first); other.IsValid();) {
        const int32_t otherId = Item(other)->id;
        bool copied = false;
        // Each child is copied under the target as it is, without pairing. The fixed count keeps
        // copies made in this loop out of it.
        for (int i = 0; i < count && i < Count(next); ++i) {
            const CScrStrucItem& child = m_columns[next][static_cast<std::size_t>(i)];
            if (child.parent != otherId)
                continue;
            const int copy = DuplicateItem({next, i}, next, child.row);
            if (copy >= 0) {
                m_columns[next][static_cast<std::size_t>(copy)].parent = targetId;
                copied = true;
            }
            RecountRows();
        }
        if (copied) {
            // Takes the original children along. The next item slides into the freed index, so the
            // search goes on from the same position.
            RemoveItem(other);
            RecountRows();
            other = NextSelected(other);
        } else {
            Item(other)->SetSelected(false);
            other = NextSelected({other.column, other.index + 1});
        }
    }
    Arrange();
    RecountRows();
}

void CScrStrucGrid::JoinSelected()
{
    const CScrStrucPos first = FirstSelected();
    if (!first.IsValid() || first.column >= kColumnCount - 1)
        return;
    Item(first)->SetSelected(false);
    // Running number of sources, used to work out how long the joined lists should be: 2 here and
    // 1 in the next item give a total of 3.
    int sources = Item(first)->SourceCount();
    const int next = first.column + 1;
    for (CScrStrucPos other = NextSelected(first); other.IsValid();) {
        const int total = sources + Item(other)->SourceCount();
        // Names are counted afresh for each joined item, so its first "Flute" again meets the
        // target's first one.
        m_nameTable.clear();
        const int32_t otherId = Item(other)->id;
        bool joined = false;
        const int count = Count(next);
        for (int i = 0; i < count; ++i) {
            const CScrStrucItem& child = m_columns[next][static_cast<std::size_t>(i)];
            if (child.parent != otherId)
                continue;
            const int received = JoinItem({next, i}, next, child.row, first, total, kByName);
            if (received >= 0)
                m_columns[next][static_cast<std::size_t>(received)].parent = Item(first)->id;
            RecountRows();
            joined = true;
        }
        if (joined) {
            // Copied before RemoveItem, which erases the item and its remaining children. The
            // target has the lower index, so its position holds.
            const CScrStrucItem taken = *Item(other);
            CScrStrucItem& target = *Item(first);
            target.sources.insert(target.sources.end(), taken.sources.begin(), taken.sources.end());
            target.lines.insert(target.lines.end(), taken.lines.begin(), taken.lines.end());
            RemoveItem(other);
            RecountRows();
        } else {
            Item(other)->SetSelected(false);
        }
        sources = total;
        // Children that received nothing are now shorter than the total; fillers at the end bring
        // them and their descendants up to it.
        FillChildren(first, sources);
        other = joined ? NextSelected(other) : NextSelected({other.column, other.index + 1});
    }
    Arrange();
    RecountRows();
}

void CScrStrucGrid::MoveOne(int column, int row, int direction)
{
    const int moving = ItemAtRow(column, row, false);
    if (moving < 0 || !m_columns[column][static_cast<std::size_t>(moving)].IsSelected())
        return;
    const int target = row + direction;
    int other = -1;
    for (int i = 0; i < Count(column); ++i)
        if (i != moving && m_columns[column][static_cast<std::size_t>(i)].row == target) {
            other = i;
            break;
        }
    // The two items trade rows: one moving from 4 to 5 sends the item on 5 to 4. An empty target
    // is simply taken.
    m_columns[column][static_cast<std::size_t>(moving)].row = target;
    if (other >= 0)
        m_columns[column][static_cast<std::size_t>(other)].row = row;
}

bool CScrStrucGrid::MoveSelectedRows(int column, int offset)
{
    if (!IsShown(column) || offset == 0 || offset <= -16384 || offset >= 16384)
        return false;
    const std::vector<CScrStrucItem>& items = m_columns[column];
    if (offset > 0) {
        int largest = -1;
        for (const CScrStrucItem& item : items)
            if (item.IsSelected())
                largest = std::max(largest, static_cast<int>(item.row));
        if (largest < 0)
            return false;
        // From the bottom up, so a moved item is not met again. With 1 and 2 selected above an
        // unselected 3, the block ends on 2 and 3 and the other item on 1.
        for (int row = largest; row >= 0; --row)
            MoveOne(column, row, +1);
        return true;
    }
    int smallest = m_rowCount;
    for (const CScrStrucItem& item : items)
        if (item.IsSelected())
            smallest = std::min(smallest, static_cast<int>(item.row));
    // Keeps the selection from passing row 0; one that already touches it gets offset 0 and is
    // refused.
    if (smallest < -offset)
        offset = -smallest;
    if (offset == 0)
        return false;
    int last = m_rowCount - 1;
    for (const CScrStrucItem& item : items)
        last = std::max(last, static_cast<int>(item.row));
    // From the top down for the same reason: each moved item lands on a row the loop has already
    // left.
    for (int row = smallest; row <= last; ++row)
        MoveOne(column, row, -1);
    return true;
}

// ------------------------------------------------------------ checks

CScrStrucCheck CScrStrucGrid::CheckLinks()
{
    // The selection is used to show the finding, so after a hit only the offending item is
    // selected.
    DeselectAll();
    // Items without a parent are reported before any child counts, with code 1.
    for (int c = 1; c < kColumnCount; ++c)
        for (int i = 0; i < Count(c); ++i)
            if (m_columns[c][static_cast<std::size_t>(i)].parent == -1) {
                m_columns[c][static_cast<std::size_t>(i)].SetSelected(true);
                return {1, {c, i}};
            }
    for (int c = 0; c < kColumnCount - 1; ++c) {
        std::unordered_map<int32_t, int> children;
        for (const CScrStrucItem& child : m_columns[c + 1])
            ++children[child.parent];
        for (int i = 0; i < Count(c); ++i) {
            CScrStrucItem& item = m_columns[c][static_cast<std::size_t>(i)];
            const auto found = children.find(item.id);
            const int k = found == children.end() ? 0 : found->second;
            int code = 0;
            // Childless items are an error in the first two columns only; in the third, no
            // children is accepted and only the upper limit applies.
            if (k == 0 && c <= 1)
                code = 2;
            else if (c == 0 && k > kMaxScoreParts)
                code = 3;
            else if (c == 1 && k > kMaxParts)
                code = 4;
            else if (c == 2 && k > kMaxVoices)
                code = 5;
            if (code != 0) {
                item.SetSelected(true);
                return {code, {c, i}};
            }
        }
    }
    return {};
}

CScrStrucCheck CScrStrucGrid::CheckVoiceOrigins(const CScrStrucGrid& base)
{
    // Part id -> the base staff of its first sourced voice.
    std::unordered_map<int32_t, int32_t> staffOfPart;
    std::unordered_map<int32_t, bool> mixed;
    const std::vector<CScrStrucItem>& baseVoices = base.m_columns[kVoices];
    for (const CScrStrucItem& voice : m_columns[kVoices]) {
        const int source = voice.FirstSource();
        // A source is an index into the base grid's voice column, not an id, so that column must
        // still have the order the sources were taken from.
        if (source < 0 || source >= static_cast<int>(baseVoices.size()))
            continue;
        const int32_t staff = baseVoices[static_cast<std::size_t>(source)].parent;
        // The first sourced voice fixes the staff for its part. If voices of one part lead to base
        // parents 10 and 11, the part counts as mixed.
        const auto [entry, inserted] = staffOfPart.emplace(voice.parent, staff);
        if (!inserted && entry->second != staff)
            mixed[voice.parent] = true;
    }
    // Parts are walked in column order, so the first mixed one is reported whatever the order of
    // the voices.
    for (int i = 0; i < Count(kParts); ++i) {
        CScrStrucItem& part = m_columns[kParts][static_cast<std::size_t>(i)];
        if (mixed.count(part.id)) {
            part.SetSelected(true);
            return {6, {kParts, i}};
        }
    }
    return {};
}
