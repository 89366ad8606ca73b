#pragma once
// The step-time recording keypad: a small tool window showing a strip
// picture whose rectangles are push buttons (note values, delete, beats and
// bars), pressed with the mouse or the numeric keypad's keys. Its commands
// (310-327) go to the recorder of the engine's current sequence.

#include <QDialog>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <vector>

#include "playback/MidiRecorder.h"

class QCheckBox;
class QEvent;

// A static picture whose rectangles are buttons; buttons 0-12 are a group whose
// last pressed one stays drawn pressed (latched).
class CBtnBmpStatic : public QWidget {
public:
    struct CBtnData {
        QRect rect;
        int command = 0;
        int key = 0;
        bool ctrl = false;
    };

    explicit CBtnBmpStatic(QWidget* parent = nullptr);

    void SetBitmap(const QPixmap& bitmap);
    void AddButton(int left, int top, int right, int bottom, int command, int key, bool ctrl);
    int HitTest(const QPoint& point) const;
    int FindButtonByKey(int key, bool ctrl) const;
    // A key press or release of a button's key.
    void PressKey(int key, bool ctrl, bool down);

    int GetLatched() const { return m_latched; }
    // The button drawn pressed now (keyboard first, then mouse), -1 for none.
    int GetShownDown() const;
    const std::vector<CBtnData>& Buttons() const { return m_buttons; }
    // A mouse click on a button sends its command here.
    std::function<void(int command)> onCommand;

    QSize sizeHint() const override { return m_bitmap.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Latch(int index);

    std::vector<CBtnData> m_buttons;
    QPixmap m_bitmap;
    int m_mousePressed = -1;
    int m_keyPressed = -1;
    int m_hovered = -1;
    int m_latched = 10;
    bool m_shownDown = false;
};

// A modeless tool window with a button strip, Close and a check box.
class CCheckedWindow : public QDialog {
public:
    explicit CCheckedWindow(QWidget* parent = nullptr);
    // Caption and check text by string id, the strip picture; shown when asked.
    void CreateWithBitmap(uint32_t captionId, uint32_t checkTextId, const QPixmap& bitmap, bool show);
    bool GetCheck() const { return m_check; }
    CBtnBmpStatic* Strip() const { return m_strip; }
    QCheckBox* CheckBox() const { return m_checkBox; }

protected:
    // Close takes the check state and hides; the window stays.
    void reject() override;

    CBtnBmpStatic* m_strip = nullptr;
    QCheckBox* m_checkBox = nullptr;
    bool m_check = false;
};

class CStepRecWnd final : public CCheckedWindow, public IStepKeypad {
public:
    explicit CStepRecWnd(CMidiRecorder& recorder);

    void ShowKeypad() override;
    void CloseKeypad() override;
    // Hands the command to the recorder of the engine's current sequence when this is its keypad.
    void SendStepCommand(int command);
    // Key and command routing of the keypad (see StepRecPreTranslate).
    bool RouteEvent(QEvent* event);

    // The strip picture: the labels of the buttons on their rectangles (300 x 236).
    static QPixmap MakeBitmap();

protected:
    bool event(QEvent* event) override;

private:
    CMidiRecorder& m_recorder;
};

// The command of a virtual key (with Ctrl held), 0 for none.
int MapStepKey(int virtualKey, bool ctrl);
// The application's filter: key messages of the step keys while the current
// recorder has a keypad press its buttons and send their commands. True when taken.
bool StepRecPreTranslate(QEvent* event);
