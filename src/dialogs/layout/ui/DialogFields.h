#pragma once
// Pieces the layout dialogs share: spin arrows beside an edit, and reading a
// typed number with the standard messages.

#include <functional>

#include <QString>
#include <QWidget>

class QDialog;
class QDialogButtonBox;
class QLineEdit;

// The widget named by its control id.
template <typename T>
T* Named(T* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

// OK (1) and Cancel (2) that accept and reject the dialog.
QDialogButtonBox* OkCancel(QDialog* dialog);

// Two arrow buttons with a position and a range. A step first goes to the
// handler when one is set (which then moves the position itself); without
// one the position moves within the range and a buddy edit shows it.
class CSpinArrows final : public QWidget {
public:
    CSpinArrows(int id, QWidget* parent);

    void SetRange(int low, int high);
    int Low() const { return m_low; }
    int High() const { return m_high; }
    void SetPos(int position) { m_position = position; }
    int Pos() const { return m_position; }
    void SetBuddy(QLineEdit* edit) { m_buddy = edit; }
    void SetStepHandler(std::function<void(int step)> handler) { m_handler = std::move(handler); }
    // One click on the up (+1) or down (-1) arrow.
    void Step(int step);

private:
    int m_low = 0;
    int m_high = 100;
    int m_position = 0;
    QLineEdit* m_buddy = nullptr;
    std::function<void(int)> m_handler;
};

// The edit's integer; a text that is not one, or one outside [low, high],
// shows the standard message, gives the edit the focus and answers false.
bool ReadIntegerField(QLineEdit* edit, int low, int high, int& value);
// The same without a range.
bool ReadIntegerField(QLineEdit* edit, int& value);
// A decimal number; a text that is not one shows the standard message.
bool ReadNumberField(QLineEdit* edit, double& value);

// A string-table text as a QString.
QString ResText(unsigned id);
