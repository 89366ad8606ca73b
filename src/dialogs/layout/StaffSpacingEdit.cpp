/*
 * Converts staff distances between score units and display units and writes them to the current
 * line inside an open transaction. Load begins the transaction and fills the rows, BeginRowEdit
 * copies one row into the three edit values, and Preview takes the transaction back, begins it
 * again and writes all the values. Copy runs a preview, commits it and calls Load, so a
 * transaction is open again afterwards. Commit and Cancel close the transaction without beginning
 * another, so a Load or Preview has to come before further changes.
 */
#include "dialogs/layout/StaffSpacingEdit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "score/edit/EditTransaction.h"
#include "editing/ScoreEditController.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"

namespace staff_spacing {

namespace {

constexpr double kUnitsPerMillimetre = 360.0;
constexpr double kUnitsPerInch = 9144.0;

// NaN is caught first because std::clamp would pass it through, and casting it to int32_t in
// ToScore is undefined behaviour.
double Saturate(double value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
}

} // namespace

double ToDisplay(int64_t scoreUnits, int unitSetting)
{
    const double units = static_cast<double>(scoreUnits);
    // In tenths of an inch, 914 units give 9140 / 9144 = 0.9996, which the one-decimal text shows
    // as 1.0.
    return unitSetting != 0 ? units / kUnitsPerMillimetre : units * 10.0 / kUnitsPerInch;
}

int32_t ToScore(double display, int unitSetting)
{
    const double units = unitSetting != 0 ? display * kUnitsPerMillimetre : display * kUnitsPerInch / 10.0;
    // Saturation must come before the cast. The fraction is dropped: 1.0 tenth of an inch is 914.4
    // units and becomes 914, which rounds back to 1.0 on display.
    return static_cast<int32_t>(std::trunc(Saturate(units)));
}

double RoundHalfUp(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // For values from zero up, a half goes up: 1.25 at one decimal is 12.5 + 0.5 = 13, so 1.3.
    return std::trunc(value * scale + 0.5) / scale;
}

std::string RowText(const RowValues& row, int unitSetting)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%i.\t", row.number);
    std::string text = buffer;
    // The names are joined as strings, so their length is not bound by the fixed buffer, which
    // takes numbers alone.
    text += row.name + "\t" + row.abbreviation;
    std::snprintf(buffer, sizeof buffer, "\t%.1lf\t%.1lf\t%.2lf", ToDisplay(row.top, unitSetting),
                  ToDisplay(row.bottom, unitSetting), ToDisplay(row.line, unitSetting));
    return text + buffer;
}

CSpacingEdit::CSpacingEdit(CScoreEditController* controller, int unitSetting)
    : m_controller(controller), m_units(unitSetting)
{
}

CPageLine* CSpacingEdit::Line() const
{
    return m_controller ? m_controller->GetCurrentLine() : nullptr;
}

CEditTransaction* CSpacingEdit::Transaction() const
{
    return m_controller ? m_controller->GetTransaction() : nullptr;
}

void CSpacingEdit::Refresh()
{
    if (m_controller)
        m_controller->RefreshCurrentPart();
}

std::vector<std::string> CSpacingEdit::RowTexts() const
{
    std::vector<std::string> texts;
    texts.reserve(m_rows.size());
    for (const RowValues& row : m_rows)
        texts.push_back(RowText(row, m_units));
    return texts;
}

void CSpacingEdit::ReadRows()
{
    m_rows.clear();
    const CPageLine* line = Line();
    if (!line)
        return;
    for (int n = 0; n < line->GetLineStaffCount(); ++n) {
        const CLineStaff* record = line->GetLineStaff(n);
        RowValues row;
        row.number = record->GetStaffIndex() + 1;
        // A record without a staff still gets a row, with empty names. Row n therefore stays
        // record n, which Preview relies on when it compares m_editedRow with the record number.
        if (const CStaff* staff = record->GetStaff()) {
            row.name = staff->GetName();
            row.abbreviation = staff->GetAbbreviation();
        }
        row.top = record->GetSpaceAbove();
        row.bottom = record->GetSpaceBelow();
        row.line = record->GetStaffSpace();
        m_rows.push_back(std::move(row));
    }
}

void CSpacingEdit::Load()
{
    if (CEditTransaction* transaction = Transaction())
        transaction->Begin(kLabel);
    if (const CPageLine* line = Line()) {
        m_systemSpacing = RoundHalfUp(ToDisplay(line->GetVerticalMargin(), m_units), 1);
        m_topOffset = RoundHalfUp(ToDisplay(line->GetTopExtra(), m_units), 0);
    }
    ReadRows();
    // The line may have fewer staves than before, so an edited row past the end is forgotten.
    if (m_editedRow >= static_cast<int>(m_rows.size()))
        m_editedRow = -1;
}

bool CSpacingEdit::BeginRowEdit(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return false;
    m_editedRow = row;
    const RowValues& values = m_rows[static_cast<std::size_t>(row)];
    m_top = RoundHalfUp(ToDisplay(values.top, m_units), 1);
    m_bottom = RoundHalfUp(ToDisplay(values.bottom, m_units), 1);
    m_line = RoundHalfUp(ToDisplay(values.line, m_units), 2);
    return true;
}

void CSpacingEdit::Preview(bool toEnd)
{
    CPageLine* line = Line();
    CEditTransaction* transaction = Transaction();
    if (!line || !transaction)
        return;
    // The distances are read before Cancel, which would take back earlier previews. If row 0 was
    // previewed at 500 and row 1 is edited now, the 500 is collected here and written again below.
    std::vector<std::array<int32_t, 3>> distances;
    for (int n = 0; n < line->GetLineStaffCount(); ++n) {
        const CLineStaff* record = line->GetLineStaff(n);
        // With m_editedRow at -1 no record matches, and every staff is written with the distances
        // it already has.
        if (n == m_editedRow)
            distances.push_back({ToScore(m_top, m_units), ToScore(m_bottom, m_units), ToScore(m_line, m_units)});
        else
            distances.push_back({record->GetSpaceAbove(), record->GetSpaceBelow(), record->GetStaffSpace()});
    }
    // The previous preview goes first; the line keeps its records until laid out again.
    transaction->Cancel();
    transaction->Begin(kLabel);
    for (std::size_t n = 0; n < distances.size(); ++n)
        line->SetStaffSpacingUndoable(transaction, static_cast<int>(n), distances[n][0], distances[n][1],
                                      distances[n][2], toEnd);
    line->SetVerticalMarginUndoable(transaction, ToScore(m_systemSpacing, m_units), toEnd);
    line->SetTopExtraUndoable(transaction, ToScore(m_topOffset, m_units));
    Refresh();
    ReadRows();
}

void CSpacingEdit::Copy(CopyScope scope)
{
    CEditTransaction* transaction = Transaction();
    if (!transaction || !Line())
        return;
    if (scope == CopyScope::NextSystems) {
        Preview(true);
    } else {
        Preview(false);
        CPart* part = m_controller->GetCurrentPart();
        // The line is fetched again because Preview has refreshed the part since the check above.
        const CPageLine* line = Line();
        if (part && line) {
            // These writes join the transaction that Preview left open, so they and the preview
            // are undone together.
            part->GetSystemManager().SetSystemSpacingUndoable(transaction, ToScore(m_systemSpacing, m_units));
            // Each staff of the line takes the distances the line now holds everywhere.
            for (int n = 0; n < line->GetLineStaffCount(); ++n) {
                const CLineStaff* record = line->GetLineStaff(n);
                if (CStaff* staff = record->GetStaff())
                    staff->SetSpacingUndoable(transaction, record->GetSpaceAbove(), record->GetSpaceBelow(),
                                              record->GetStaffSpace());
            }
        }
    }
    // Cleared before Load, so that the next preview does not write the old edit values into a row.
    m_editedRow = -1;
    Commit();
    Refresh();
    Load();
}

void CSpacingEdit::Commit()
{
    // The level check keeps End paired with a Begin when no transaction is open.
    if (CEditTransaction* transaction = Transaction(); transaction && transaction->GetLevel() > 0)
        transaction->End();
}

void CSpacingEdit::Cancel()
{
    if (CEditTransaction* transaction = Transaction())
        transaction->Cancel();
    Refresh();
    // The rows are read after the refresh, so they show the restored distances; the edit values
    // keep what was typed.
    ReadRows();
}

} // namespace staff_spacing
