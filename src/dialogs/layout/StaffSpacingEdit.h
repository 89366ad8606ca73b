#pragma once
// The staff spacing dialog's work on the score, without its widgets: the
// current line's distances in display units, the live preview inside one
// open "Change spacing" transaction, "Copy" to the following or to all
// systems, and the steps that keep what was previewed.

#include <cstdint>
#include <string>
#include <vector>

class CEditTransaction;
class CPageLine;
class CScoreEditController;

namespace staff_spacing {

// Display units: millimetres when the unit setting (48) is non-zero, else
// tenths of an inch. Scaled in 64 bits and saturated to 32 bits.
double ToDisplay(int64_t scoreUnits, int unitSetting);
int32_t ToScore(double display, int unitSetting);
// value x 10^decimals + 0.5, truncated toward zero, divided again.
double RoundHalfUp(double value, int decimals);

struct RowValues {
    int number = 0;   // the staff's index in the part + 1
    std::string name;
    std::string abbreviation;
    int32_t top = 0;  // score units
    int32_t bottom = 0;
    int32_t line = 0;
};
// "%i.\t%s\t%s\t%.1lf\t%.1lf\t%.2lf" with the distances in display units.
std::string RowText(const RowValues& row, int unitSetting);

enum class CopyScope { NextSystems = 0, AllSystems = 1 };

class CSpacingEdit {
public:
    static constexpr int32_t kLabel = 44114;

    CSpacingEdit(CScoreEditController* controller, int unitSetting);

    // Values in display units as the dialog holds them.
    double m_top = 10.0;
    double m_bottom = 10.0;
    double m_line = 10.0;
    double m_systemSpacing = 0;
    double m_topOffset = 0;

    // The line's staff records, ossia staves too, in the line's order.
    const std::vector<RowValues>& Rows() const { return m_rows; }
    std::vector<std::string> RowTexts() const;
    int EditedRow() const { return m_editedRow; }

    // Begins "Change spacing" and loads the current line.
    void Load();
    // Reads the line's rows again (after a preview).
    void ReadRows();
    // The row's distances into the three values, rounded as the editors show
    // them; false when there is no such row.
    bool BeginRowEdit(int row);
    void ForgetEditedRow() { m_editedRow = -1; }
    // Takes back the last preview and applies the dialog's values; with
    // `toEnd` every system from the line on takes them.
    void Preview(bool toEnd = false);
    // "Copy": the values to the following or to all systems of the part, kept
    // as one undo step; the line is loaded again.
    void Copy(CopyScope scope);
    // Keeps what was previewed as one step (OK and every step).
    void Commit();
    // Takes back what was previewed since the last commit.
    void Cancel();

private:
    CPageLine* Line() const;
    CEditTransaction* Transaction() const;
    void Refresh();

    CScoreEditController* m_controller;
    int m_units;
    int m_editedRow = -1;
    std::vector<RowValues> m_rows;
};

} // namespace staff_spacing
