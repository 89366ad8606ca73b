/*
 * Edits a text style table on a private copy and writes it back only when asked. CTextStylesWork
 * keeps the styles copied from its caller at the front of the copy and new ones behind them, and a
 * shrinking index map remembers which caller slot each inherited style came from. ApplyTo and
 * ResultIndex both rest on that map and on the caller's size at construction.
 * CTextStyleLibraryChoice works the other way round: it changes the library itself and holds the
 * removed styles so that Cancel can put them back.
 */
#include "dialogs/palettes/TextStyleEditing.h"

#include <algorithm>

#include <QString>

#include "platform/CodePage.h"
#include "score/records/TextStyles.h"

namespace {

// Case folding on decoded text rather than on bytes, so letters outside ASCII also compare without
// regard to case.
QString Folded(const std::string& text)
{
    return QString::fromStdString(text).toCaseFolded();
}

bool IsSelected(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TextStyleListItems SortedStyleItems(const CETextStyleMgr& styles)
{
    // Sorting pairs puts the index second, so names that differ only in case keep their table
    // order: "lyric" at 1 comes before "Lyric" at 6.
    std::vector<std::pair<QString, int>> keys;
    keys.reserve(static_cast<std::size_t>(styles.GetSize()));
    for (int i = 0; i < styles.GetSize(); ++i)
        keys.emplace_back(Folded(styles.GetAt(i).name), i);
    std::sort(keys.begin(), keys.end());
    TextStyleListItems items;
    items.reserve(keys.size());
    for (const auto& [key, index] : keys)
        items.emplace_back(styles.GetAt(index).name, index);
    return items;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return Folded(a) == Folded(b);
}

// ---------------------------------------------------------------- dialog 208

CTextStylesWork::CTextStylesWork(const CETextStyleMgr& caller)
    : m_working(caller), m_callerIndex(static_cast<std::size_t>(caller.GetSize())), m_callerSize(caller.GetSize())
{
    // Starts as the identity map; DeleteCurrent erases entries, and its length marks where the new
    // styles begin.
    for (int i = 0; i < m_callerSize; ++i)
        m_callerIndex[static_cast<std::size_t>(i)] = i;
}

void CTextStylesWork::SetCurrent(int index)
{
    m_current = index >= 0 && index < m_working.GetSize() ? index : 0;
}

bool CTextStylesWork::IsNewName(const std::string& name) const
{
    // The cut form is compared because AddStyle stores that form; two long names differing only
    // past the cut would otherwise end up equal.
    const std::string cut = FitToCapacity(name, tagETextStyle::kNameCapacity);
    if (cut.empty())
        return false;
    for (int i = 0; i < m_working.GetSize(); ++i)
        if (SameNameIgnoringCase(m_working.GetAt(i).name, cut))
            return false;
    return true;
}

int CTextStylesWork::AddStyle(const LOGFONT& font, uint32_t colour, const std::string& name)
{
    // Copying the current style carries over its extra value, the one field not overwritten below.
    tagETextStyle style = CurrentStyle();
    style.font = font;
    style.colour = colour;
    style.name = FitToCapacity(name, tagETextStyle::kNameCapacity);
    const int index = m_working.AddStyle(style);
    if (!m_locked)
        m_current = index;
    return index;
}

void CTextStylesWork::ModifyCurrent(const LOGFONT& font, uint32_t colour)
{
    tagETextStyle& style = m_working.GetAt(m_current);
    style.font = font;
    style.colour = colour;
    m_changed = true;
}

bool CTextStylesWork::DeleteCurrent()
{
    if (!CanDelete())
        return false;
    m_changed = true;
    // The place in the sorted list must be taken before the removal, while the current style can
    // still be found in it.
    const TextStyleListItems before = Items();
    const auto at = std::find_if(before.begin(), before.end(),
                                 [this](const auto& item) { return item.second == m_current; });
    const auto position = static_cast<std::size_t>(at - before.begin());
    // The map must lose the same entry as the working table to stay aligned. With 8 caller styles,
    // deleting working index 6 records 6 and leaves 7 at that place, so deleting index 6 again
    // records 7.
    if (m_current <= LastInherited()) {
        m_deleted.push_back(m_callerIndex[static_cast<std::size_t>(m_current)]);
        m_callerIndex.erase(m_callerIndex.begin() + m_current);
    }
    m_working.RemoveAt(m_current);
    const TextStyleListItems after = Items();
    // If the deleted item was the last of 8, position 7 is cut to 6, the new last item.
    m_current = after.empty() ? 0 : after[std::min(position, after.size() - 1)].second;
    return true;
}

int CTextStylesWork::AppendStyles(const CETextStyleMgr& styles)
{
    int added = 0;
    // FindStyle also sees the styles appended in this loop, so equal styles in the input are added
    // once.
    for (int i = 0; i < styles.GetSize(); ++i)
        if (m_working.FindStyle(styles.GetAt(i)) < 0) {
            m_working.AddStyle(styles.GetAt(i));
            ++added;
        }
    return added;
}

void CTextStylesWork::ApplyTo(CETextStyleMgr& caller) const
{
    // The caller's table must still have the size it had at construction: a shorter one can make
    // GetAt throw, and any other size makes ResultIndex disagree with the appended places.
    for (int w = 0; w <= LastInherited(); ++w)
        caller.GetAt(m_callerIndex[static_cast<std::size_t>(w)]) = m_working.GetAt(w);
    for (int w = LastInherited() + 1; w < m_working.GetSize(); ++w)
        caller.AddStyle(m_working.GetAt(w));
}

int CTextStylesWork::ResultIndex(int working) const
{
    if (working < 0 || working >= m_working.GetSize())
        return -1;
    if (working <= LastInherited())
        return m_callerIndex[static_cast<std::size_t>(working)];
    // With 8 caller styles and one inherited style deleted, working indexes 0 to 6 are inherited,
    // and the first new one, 7, lands at 8 + 7 - 6 - 1 = 8.
    return m_callerSize + working - LastInherited() - 1;
}

// ---------------------------------------------------------------- dialog 341

CTextStyleLibraryChoice::CTextStyleLibraryChoice(CETextStyleMgr& library) : m_library(library)
{
    // A new table already holds the standard styles; they are dropped here, or Cancel would add
    // them to the library.
    m_chosen.SetSize(0);
    m_removed.SetSize(0);
}

void CTextStyleLibraryChoice::Remove(const std::vector<std::string>& selectedNames)
{
    for (int i = 0; i < m_library.GetSize();) {
        if (IsSelected(selectedNames, m_library.GetAt(i).name)) {
            m_removed.AddStyle(m_library.GetAt(i));
            // The next style slides into index i, so i advances only when nothing was removed.
            m_library.RemoveAt(i);
        } else {
            ++i;
        }
    }
}

void CTextStyleLibraryChoice::Choose(const std::vector<std::string>& selectedNames)
{
    // Each call starts afresh, so a repeated choice replaces the former one.
    m_chosen.SetSize(0);
    for (int i = 0; i < m_library.GetSize(); ++i)
        if (IsSelected(selectedNames, m_library.GetAt(i).name))
            m_chosen.AddStyle(m_library.GetAt(i));
}

void CTextStyleLibraryChoice::Cancel()
{
    for (int i = 0; i < m_removed.GetSize(); ++i)
        m_library.AddStyle(m_removed.GetAt(i));
    // Emptied so that a second Cancel adds nothing twice.
    m_removed.SetSize(0);
}
