#pragma once
// The drop-down of the Undo and Redo buttons: a list that behaves like a
// menu, and the small window that holds it.

#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QListWidget>

class QLabel;

// A multiple-selection list whose hover selects the items from the first
// down to the hovered one. Its owner hears of the hover and of the click.
class CMenuListBox final : public QListWidget {
public:
    explicit CMenuListBox(QWidget* parent);
    // The hovered item, or -1 for none.
    std::function<void(int hovered)> onHover;
    // A left button went up over the list (selection changed).
    std::function<void()> onClick;
    int GetHovered() const { return m_hovered; }
    void ResetHover();
    int RowHeight() const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SelectTo(int y);
    int m_hovered = -1;
};

class CDialogUndoRedo final : public QDialog {
public:
    static constexpr int kMaxRows = 15;
    static constexpr int kWidth = 150;

    // `command` is 57643 (Undo) or 57644 (Redo).
    CDialogUndoRedo(QWidget* parent, int command);
    void SetRows(const std::vector<std::string>& rows);
    // Places the window below `button` (screen coordinates) for the rows set.
    void Place(const QRect& button);
    // Takes back (or redoes) `count` actions; set by the main frame.
    std::function<void(int count)> onChoose;

    int Command() const { return m_command; }
    CMenuListBox* List() const { return m_list; }
    QString StatusText() const;
    // Closes with 2, as on losing activation.
    void reject() override;

protected:
    bool event(QEvent* event) override;

private:
    void OnHover(int hovered);
    void OnClick();

    int m_command;
    CMenuListBox* m_list;
    QLabel* m_status;
};
