#pragma once
// The software synthesiser's plug-in windows: the window that hosts a
// plug-in's own editor, and the "Effect parameters" dialog with one slider
// row per visible parameter.

#include <QDialog>
#include <QWidget>

#include "playback/synth/VstHost.h"
#include "playback/ui/WindowSizing.h"

class QLabel;
class QLineEdit;
class QScrollBar;
class QSlider;
class QPushButton;
class CNativeEffectParamsDialog;

// Where the effect-parameter dialog puts its controls in a client area of
// `client`; `missing` is the width and height the area lacks for the pair of
// buttons to fit and for the panel to keep its least height.
struct EffectParamsLayout {
    QRect pluginLabel, vendorLabel, panel, scrollBar, ok, cancel;
    QSize missing;
};
EffectParamsLayout CalcEffectParamsLayout(QSize client);
// The geometry the dialog takes when a drag of `edge` proposes `proposed`:
// a side that leaves too little room is moved out at the dragged edge.
QRect FitEffectParamsRect(const QRect& proposed, SizingEdge edge);

// Makes the synthesiser's windows from these classes.
void InstallVstWindows();

class CVstEditorWnd final : public QDialog, public IVstPluginWindow {
public:
    // A hidden window with a client area of width x height, the editor opened in it; null on failure.
    static std::unique_ptr<CVstEditorWnd> CreateFor(CVstEditorLink& link, int width, int height,
                                                     CVstWndListener* listener);
    void SetClientSize(int width, int height) override;
    void ShowWindow(std::optional<int> top) override;
    void HideWindow() override { hide(); }
    bool IsWindowVisible() const override { return isVisible(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override { close(); }

private:
    CVstEditorWnd();
    CVstWndListener* m_listener = nullptr;
};

// One parameter: name, minimum, slider (0 to 100), maximum, value and unit.
class CNativeEffectParamControls final : public QWidget {
public:
    static constexpr int kRowHeight = 24;
    CNativeEffectParamControls(CVstEffect* effect, int id, QWidget* parent);
    // Shows the parameter's name, value and limits.
    void SetParam(int index);
    int Param() const { return m_param; }
    // The slider and the value box follow the plug-in.
    void UpdateValue();
    QSlider* Slider() const { return m_slider; }
    QLabel* Label(int child) const;
    QLineEdit* ValueBox() const { return m_value; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CalcLayout();
    void OnSliderAction(int action);

    CVstEffect* m_effect;
    int m_param = 0;
    QLabel* m_name;
    QLabel* m_min;
    QSlider* m_slider;
    QLabel* m_max;
    QLineEdit* m_value;
    QLabel* m_unit;
};

class CNativeEffectParamsPanel final : public QWidget {
public:
    CNativeEffectParamsPanel(CVstPlugin* plugin, CNativeEffectParamsDialog* dialog, QWidget* parent);
    void Layout();
    void SetFirstParam(int first);
    int FirstParam() const { return m_first; }
    void UpdateParam(int index);
    const std::vector<CNativeEffectParamControls*>& Rows() const { return m_rows; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CVstPlugin* m_plugin;
    CNativeEffectParamsDialog* m_dialog;
    int m_first = 0;
    std::vector<CNativeEffectParamControls*> m_rows;
};

class CNativeEffectParamsDialog final : public QDialog, public IVstPluginWindow {
public:
    // The scroll bar as the window system keeps it: a range, a page and a position.
    struct ScrollInfo {
        int min = 0, max = 0, page = 0, pos = 0;
        bool operator==(const ScrollInfo&) const = default;
    };

    CNativeEffectParamsDialog(CVstPlugin* plugin, CVstWndListener* listener);
    void ShowWindow(std::optional<int>) override { show(); raise(); }
    void HideWindow() override { hide(); }
    bool IsWindowVisible() const override { return isVisible(); }
    void UpdateParam(int index) override { m_panel->UpdateParam(index); }

    void SetScrollInfo(const ScrollInfo& info);
    ScrollInfo GetScrollInfo() const { return m_scroll; }
    CNativeEffectParamsPanel* Panel() const { return m_panel; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnScrollAction(int action);

    CVstWndListener* m_listener;
    QLabel* m_pluginLabel;
    QLabel* m_vendorLabel;
    CNativeEffectParamsPanel* m_panel;
    QScrollBar* m_scrollBar;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    ScrollInfo m_scroll;
    // The geometry after the last sizing, to tell which edge a new one drags.
    QRect m_sized;
};
