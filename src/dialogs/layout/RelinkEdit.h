#pragma once
// The part re-link dialog's work on the score, without its widgets: which
// staves of the part the current line's staves stand for, moving them onto
// the ticked staves, and merging the line with its neighbour.

#include <cstdint>
#include <string>
#include <vector>

class CScoreEditController;

namespace relink {

// "A&pply To": the current system only, or it and the following ones while they fit.
constexpr int kScopeSystem = 128;
constexpr int kScopeFollowing = 8;

class CRelinkEdit {
public:
    static constexpr int32_t kRelinkLabel = 44102, kMergeLabel = 44101;
    static constexpr uint32_t kCheckMore = 78, kUncheckSome = 79;

    explicit CRelinkEdit(CScoreEditController* controller);

    // Reads the current line: one flag per non-ossia staff of the part, set
    // for the staves the line shows. Clears the pending flag.
    void Load();
    // Name and abbreviation of each non-ossia staff, "%s\t%s".
    const std::vector<std::string>& RowTexts() const { return m_rows; }
    int StaffCount() const { return static_cast<int>(m_flags.size()); }
    int RequiredCount() const { return m_required; }
    int TickedCount() const { return m_ticked; }
    bool IsLinked(int row) const;
    // The user ticks or unticks a row; the change is pending.
    void SetLinked(int row, bool linked);
    bool IsPending() const { return m_pending; }

    // The line's staves move onto the ticked staves in one "Relink parts"
    // step; a wrong number of ticks shows message 78 or 79 and changes
    // nothing. False when nothing was applied.
    bool Apply(int scope);
    // Merges the current line with the previous or next one in one "Merge
    // systems" step; a refused or failed merge leaves the score as it was.
    bool Merge(bool next);

private:
    CScoreEditController* m_controller;
    std::vector<std::string> m_rows;
    std::vector<bool> m_flags;
    int m_required = 0;
    int m_ticked = 0;
    bool m_pending = false;
};

} // namespace relink
