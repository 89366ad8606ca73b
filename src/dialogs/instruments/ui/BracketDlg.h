#pragma once
// "Bracketing Options": brackets, grand-staff braces and barline groups of
// the staves of a part, edited on their words and checked before OK.

#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>
#include <QListWidget>

#include "score/StaffGroups.h"

class QCheckBox;
class QPainter;
class QPushButton;

struct CBracketEntry {
    std::string name;
    uint32_t word = 0;
};

// The group kinds of a staff's word: barline, bracket and brace (grand staff).
using CBracketBits = CStaffGroupBits;
inline constexpr const CBracketBits& kBarlineBits = kBarlineGroup;
inline constexpr const CBracketBits& kBracketBits = kBracketGroup;
inline constexpr const CBracketBits& kBraceBits = kGrandStaffGroup;

class CBracketDlg final : public QDialog {
public:
    void accept() override;
    static constexpr int kRowHeight = 24;
    // The words in `entries` are edited in place.
    CBracketDlg(std::vector<CBracketEntry>& entries, QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();
    // Sets (or clears) a group on the selected rows, then repairs as ticked.
    void ApplyToSelection(const CBracketBits& bits, bool set);
    // Repairs (or finds) inconsistent groups: the first row with a problem, or -1.
    int CorrectGroups(bool repair);
    void NormalizeBarlineGroups();
    void ApplyBarlineBreakRule();
    void UpdateEnabling();
    // Draws one group's shape from its bits in the inner rectangle of a row.
    static void DrawGroupShape(QPainter& painter, uint32_t word, const CBracketBits& bits, const QRect& inner,
                               const QRect& row, const QColor& fill);
    QListWidget* List() const { return m_list; }

private:
    std::vector<int> SelectedRows() const;
    void OnBreakRule(QCheckBox* ticked);
    void Repaint();
    uint32_t& Word(int row) { return m_entries[static_cast<std::size_t>(row)].word; }

    std::vector<CBracketEntry>& m_entries;
    QListWidget* m_list;
    QPushButton* m_buttons[7] = {};
    QCheckBox* m_breakByBrackets;
    QCheckBox* m_breakByStaff;
    QCheckBox* m_correction;
};
