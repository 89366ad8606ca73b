#pragma once
// "Score Structure" (dialog 132): the grid of documents, score parts, parts
// and voices drawn by its control and edited with the mouse, a context menu
// and buttons; "Apply to &New" accepts it once it passes the checks.
// "Item Properties" (dialog 133) renames a box and tells where it came from.

#include <functional>
#include <string>

#include <QDialog>
#include <QWidget>

#include "dialogs/layout/ScrStrucGrid.h"

class IPropertiesOwner;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QTextEdit;

// Draws the working grid; the dialog handles its mouse.
class CScrStrucCtrl final : public QWidget {
public:
    static constexpr int kRowHeight = 19, kLinkGap = 40;

    explicit CScrStrucCtrl(QWidget* parent = nullptr);

    void SetGrid(CScrStrucGrid* grid) { m_grid = grid; }
    CScrStrucGrid* Grid() const { return m_grid; }
    int ColumnWidth() const { return m_columnWidth; }
    void SetColumnWidth(int width) { m_columnWidth = width; }
    // The visible part in grid pixels: its top is the scroll position.
    int ViewTop() const { return m_viewTop; }
    void SetViewTop(int top) { m_viewTop = top; }
    int ViewHeight() const { return height(); }
    // The box of an item in control coordinates.
    QRect ItemRect(int column, const CScrStrucItem& item) const;
    // Column and row under a control point; false in the link gaps or outside the shown columns.
    bool HitTest(QPoint point, int& column, int& row) const;
    void DrawGrid(class QPainter& painter) const;

    std::function<void(QMouseEvent*)> onMouse;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CScrStrucGrid* m_grid = nullptr;
    int m_columnWidth = 100;
    int m_viewTop = 0;
};

class CScrStrucInfoDlg final : public QDialog {
public:
    static constexpr int kNameEdit = 1152, kOriginEdit = 1153;

    CScrStrucInfoDlg(bool nameEnabled, const std::string& name, const std::string& origin, QWidget* parent = nullptr);
    std::string Name() const;
    QLineEdit* NameEdit() const { return m_name; }

private:
    QLineEdit* m_name;
    QTextEdit* m_origin;
};

class CScrStrucDlg final : public QDialog {
public:
    static constexpr int kDialogId = 132;
    static constexpr int kAdd = 1024, kRemove = 1025, kDuplicate = 1026, kReset = 1027, kArrange = 1028,
                         kMerge = 1029, kJoin = 1030, kShowVoices = 1040, kControl = 1119, kScrollBar = 1168;
    static constexpr int kInsertDocument = 256, kInsertScorePart = 257, kInsertPart = 258, kProperties = 260;
    // "Warn while trying to move voice from one part to another".
    static constexpr uint32_t kWarnVoiceMovePreference = 81;

    // The settings hold the warning preference (none: always warn).
    explicit CScrStrucDlg(IPropertiesOwner* settings = nullptr, QWidget* parent = nullptr);
    ~CScrStrucDlg() override;

    // Filled by the model before the dialog runs; holds the accepted grid after OK.
    CScrStrucGrid& BaseGrid() { return m_base; }
    CScrStrucGrid& WorkingGrid() { return m_working; }
    CScrStrucCtrl* Control() const { return m_control; }
    QMenu* InsertMenu() const { return m_insertMenu; }
    QMenu* ItemMenu() const { return m_itemMenu; }

    void OnInitDialog();
    void UpdateButtons();
    void UpdateScrollBar();
    bool ScrollToRow(int row);
    void ResetFromBase();
    void CommitToBase();
    void AddItemAt(int column, int row);
    void OnCommand(int id);

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnMouse(QMouseEvent* event);
    void OnLButtonDown(QPoint point, Qt::KeyboardModifiers keys);
    void OnMouseMove(QPoint point);
    void OnLButtonUp(QPoint point, Qt::KeyboardModifiers keys);
    void OnRButtonDown(QPoint point);
    void OnProperties();
    void PlaceHeaders();
    void ClearDrag();
    void Redraw();

    struct Drag {
        CScrStrucPos item;
        CScrStrucPos cell;
        int selectedAtPress = 0;
        unsigned flags = 0; // 1: was selected; 2: moved or re-linked
        bool Active() const { return item.IsValid(); }
    };

    IPropertiesOwner* m_settings;
    CScrStrucGrid m_base;
    CScrStrucGrid m_working;
    CScrStrucCtrl* m_control;
    QScrollBar* m_scroll;
    QWidget* m_headerStrip;
    QWidget* m_headers[4];
    QCheckBox* m_showVoices;
    QPushButton* m_buttons[7];
    QMenu* m_itemMenu;
    QMenu* m_insertMenu;
    Drag m_drag;
    bool m_refusedMove = false;
    bool m_initialised = false;
};
