#pragma once
// The column list box of the layout dialogs: tab-stop columns, per-row and
// per-column colours and enabled states, texts shortened to their cells, a
// marker column, and scroll and press notifications to the parent so that
// controls standing beside the visible rows can follow them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QListWidget>

#include "dialogs/layout/ScrollListRules.h"

class QWidget;

// The horizontal pixels of `units` dialog units of the window's font (a
// quarter of its average character width each).
int DialogUnitsToPixels(const QWidget* window, int units);

class CScrollListBox final : public QListWidget {
public:
    // System colour indexes the background can take.
    static constexpr int kWindowColour = 5, kButtonFaceColour = 15;

    explicit CScrollListBox(QWidget* parent, int id = 1120);
    ~CScrollListBox() override;

    // ---- rows (each with a record: a colour and an enabled word)
    int AddString(const std::string& text);
    int InsertString(int row, const std::string& text);
    int DeleteString(int row);
    void ResetContent();
    int GetCount() const { return count(); }
    std::string GetText(int row) const;
    int GetCurSel() const;
    void SetCurSel(int row);
    int GetTopIndex() const;
    bool HasRecord(int row) const;

    // ---- columns and looks
    // Stops in dialog units of the parent window; n stops make n + 1 columns.
    bool SetTabStops(const std::vector<int>& dialogUnits);
    const std::vector<int>& TabStopPixels() const { return m_stops; }
    void SetStyleFlags(uint32_t flags);
    uint32_t GetStyleFlags() const { return m_style; }
    void SetBackgroundColorIndex(int index);
    // -1 for a negative gap; else the old gap.
    int SetColumnGap(int pixels);
    int GetColumnGap() const { return m_gap; }
    void SetMarkerColumn(int column) { m_markerColumn = column; viewport()->update(); }
    int GetMarkerColumn() const { return m_markerColumn; }
    // -1 when the column exceeds the stop count.
    int SetColumnEnabled(int column, int enabled);
    int SetColumnColor(int column, uint32_t colour);
    // -1 when the row has no record, else the row.
    int SetItemEnabled(int row, int enabled);
    int SetItemColor(int row, uint32_t colour);
    int IsItemEnabled(int row) const;
    scroll_list::CellRecord RowRecord(int row) const;
    scroll_list::CellRecord ColumnRecord(int column) const;
    // The row's text replaced; its colour and the selection kept, its
    // enabled word back at 1. -1 when the row does not exist.
    int ReplaceItemText(int row, const std::string& text);

    // The colours rows are drawn with (from the palette).
    scroll_list::SystemColours Colours() const;
    QColor Background() const;
    // The row's rectangle in the list's viewport.
    QRect RowRect(int row) const;

    // What the list posts to its parent: a vertical-scroll code (and
    // position), and a left press at a point of the parent.
    void SetScrollSink(std::function<void(int code, int position)> sink) { m_scrollSink = std::move(sink); }
    void SetPressSink(std::function<void(QPoint point)> sink) { m_pressSink = std::move(sink); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    class CDelegate;
    void PostScroll(int code, int position);
    void AttachRecord(int row);

    std::vector<int> m_stops;
    std::vector<scroll_list::CellRecord> m_columns{scroll_list::CellRecord{}};
    uint32_t m_style = 0;
    int m_background = kWindowColour;
    int m_gap = 0;
    int m_markerColumn = -1;
    std::function<void(int, int)> m_scrollSink;
    std::function<void(QPoint)> m_pressSink;
};
