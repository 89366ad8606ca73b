#pragma once
// The rules of the Text Styles dialogs without their widgets: the working
// copy of a score's style table with its inherited and new styles, the name
// check of a new style and the library chooser's choices.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "score/records/TextStyles.h"

// Style names sorted as the list shows them, each with its index.
using TextStyleListItems = std::vector<std::pair<std::string, int>>;
// By name without regard to case, then by index.
TextStyleListItems SortedStyleItems(const CETextStyleMgr& styles);
// Equal over the whole of Unicode without regard to case.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

class CTextStylesWork {
public:
    explicit CTextStylesWork(const CETextStyleMgr& caller);

    const CETextStyleMgr& Working() const { return m_working; }
    TextStyleListItems Items() const { return SortedStyleItems(m_working); }

    int Current() const { return m_current; }
    // Out of the table: the first style.
    void SetCurrent(int index);
    const tagETextStyle& CurrentStyle() const { return m_working.GetAt(m_current); }
    // Delete and Save Style act on styles after the standard ones.
    bool CanDelete() const { return m_current >= CETextStyleMgr::kStandardStyleCount; }
    bool CanSave() const { return CanDelete(); }

    bool IsLocked() const { return m_locked; }
    void SetLocked(bool locked) { m_locked = locked; }
    bool IsChanged() const { return m_changed; }

    // A name a new style may take: not empty, and no working name equals it
    // without regard to case.
    bool IsNewName(const std::string& name) const;
    // The current style with the font, colour and name (cut to its field)
    // appended; unless locked it becomes current. Answers its index.
    int AddStyle(const LOGFONT& font, uint32_t colour, const std::string& name);
    void ModifyCurrent(const LOGFONT& font, uint32_t colour);
    // False for a standard style. The list item at the deleted one's place
    // (or the last) becomes current.
    bool DeleteCurrent();
    // Appends every style the working copy does not hold; the current style stays.
    int AppendStyles(const CETextStyleMgr& styles);

    // The caller's indexes of the deleted inherited styles, in deletion order.
    const std::vector<int>& DeletedCallerIndexes() const { return m_deleted; }
    // OK: inherited styles go to their indexes in the caller's table, new
    // ones after its end; deleted inherited styles keep their slots.
    void ApplyTo(CETextStyleMgr& caller) const;
    // Where a working style lands in the table ApplyTo gives.
    int ResultIndex(int working) const;

private:
    int LastInherited() const { return static_cast<int>(m_callerIndex.size()) - 1; }

    CETextStyleMgr m_working;
    // For each inherited working style, its index in the caller's table.
    std::vector<int> m_callerIndex;
    std::vector<int> m_deleted;
    int m_callerSize = 0;
    int m_current = 0;
    bool m_locked = false;
    bool m_changed = false;
};

// The library chooser's rules over the library's table.
class CTextStyleLibraryChoice {
public:
    explicit CTextStyleLibraryChoice(CETextStyleMgr& library);

    TextStyleListItems Items() const { return SortedStyleItems(m_library); }
    // Every library style of a selected name moves to the removed table.
    void Remove(const std::vector<std::string>& selectedNames);
    // OK: every library style of a selected name, in library order.
    void Choose(const std::vector<std::string>& selectedNames);
    // Cancel: the removed styles go back to the library's end.
    void Cancel();

    const CETextStyleMgr& Chosen() const { return m_chosen; }
    const CETextStyleMgr& Removed() const { return m_removed; }

private:
    CETextStyleMgr& m_library;
    CETextStyleMgr m_chosen;
    CETextStyleMgr m_removed;
};
