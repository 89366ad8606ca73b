#pragma once
// The program's own tool bar: an ordered list of owner-drawn controls
// (bitmap buttons and separators) laid out on a grid or in a flowing column,
// docked in the main window like any tool bar. Buttons send their command
// ids to the main window; the command-update pass enables and checks them.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QToolBar>
#include <QWidget>

class CMVToolBox;
class CMVFloatFrame;
class CMVTempoToolBoxSlider;
class QTimer;

// One control of a tool box.
class CMVToolBoxCtrl : public QWidget {
public:
    CMVToolBoxCtrl(QWidget* parent, int width, int height);
    virtual int GetCmdId() const { return 0; }
    virtual void SetCheck(bool) {}
    virtual bool GetCheck() const { return false; }
    virtual void OrientForGrid() {}
    virtual void OrientForFlow() {}
    virtual void PressCommand(int) {}
    virtual void CloseFlyout() {}
    virtual CMVToolBox* GetFlyout() const { return nullptr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

protected:
    int m_width;
    int m_height;
};

class CMVToolBoxBtn final : public CMVToolBoxCtrl {
public:
    enum Look { Normal = 0, Hover = 1, Pressed = 3 };
    CMVToolBoxBtn(CMVToolBox* box, QWidget* parent, QSize size, int command, int normal, int hover, int disabled,
                  int pressed);
    ~CMVToolBoxBtn() override;
    int GetCmdId() const override { return m_command; }
    void SetCheck(bool checked) override;
    bool GetCheck() const override { return m_checked; }
    void SetBitmaps(int normal, int hover, int disabled, int pressed);
    const std::array<int, 4>& BitmapIds() const { return m_bitmapIds; }
    Look GetLook() const { return m_look; }
    // The bitmap id the button shows now.
    int ShownBitmap() const;
    CMVToolBox* GetBox() const { return m_box; }

    // ---- fly-outs
    // A hidden tool box of this button's cell size hanging from it, floating under `frame`.
    CMVToolBox* CreateFlyout(QWidget* frame, int id, const QString& title);
    CMVToolBox* GetFlyout() const override;
    // Pops the fly-out up at the button's top-right corner (after acting as a left button up).
    void ShowFlyout();
    void CloseFlyout() override;
    void PressCommand(int command) override;
    // Takes another button's bitmaps, command and check.
    void CopyFrom(const CMVToolBoxBtn& other);
    // Back to a command and bitmaps of its own (the check is cleared).
    void SetButton(int command, const std::array<int, 4>& bitmaps);
    // Left button up over an enabled button: adopt in a fly-out, post the command.
    void OnLeftButtonUp();
    bool IsTimerRunning() const;
    // The fly-out opens after this many milliseconds of holding (timer 12).
    static constexpr int kFlyoutDelay = 500;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void LoadBitmaps();

    CMVToolBox* m_box;
    int m_command;
    std::array<int, 4> m_bitmapIds{};
    std::array<QPixmap, 4> m_bitmaps;
    Look m_look = Normal;
    bool m_checked = false;
    bool m_down = false;
    QPointer<CMVToolBox> m_flyout;
    QPixmap m_marker;
    QTimer* m_timer = nullptr;
    bool m_popped = false; // the fly-out popped up while the button is held
};

class CMVToolBoxSeparator final : public CMVToolBoxCtrl {
public:
    CMVToolBoxSeparator(QWidget* parent, int width, int height) : CMVToolBoxCtrl(parent, width, height) {}
    void OrientForGrid() override;
    void OrientForFlow() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The command-update object of one control.
class CMVToolCmdUI {
public:
    explicit CMVToolCmdUI(CMVToolBoxCtrl* control) : m_control(control) {}
    // Change the control only when its state differs.
    void Enable(bool on);
    void SetCheck(int check);

private:
    CMVToolBoxCtrl* m_control;
};

class CMVToolBox : public QToolBar {
public:
    // The state a command-update handler gives a control; nullopt: no handler.
    struct CmdState {
        bool enabled = true;
        int checked = -1; // -1 leaves the check mark alone
    };
    using UpdateHandler = std::function<std::optional<CmdState>(int command)>;
    using CommandSink = std::function<void(int command)>;
    using BitmapLoader = std::function<QPixmap(int id)>;

    CMVToolBox(QWidget* frame, int id, const QString& title);
    ~CMVToolBox() override;

    int GetId() const { return m_id; }
    void SetCellSize(int width, int height);
    void SetColumnCount(int columns) { m_columns = columns; }
    CMVToolBoxBtn* AddButton(int command, int normal, int hover, int disabled, int pressed);
    CMVToolBoxBtn* AddButtonSized(QSize size, int command, int normal, int hover, int disabled, int pressed);
    void AddSeparator();
    // Searches each control's fly-out before the control itself.
    CMVToolBoxCtrl* FindButton(int command) const;
    // Every button of this box and its fly-outs.
    void ForEachButton(const std::function<void(CMVToolBoxBtn&)>& visit) const;
    void PressCommand(int command);

    // ---- floating
    // Puts the box in a small floating frame of its own under `frame` (hidden).
    void MakeFloating(QWidget* frame);
    CMVFloatFrame* FloatFrame() const { return m_float; }
    // Floats the frame with its top-left corner at the screen point and shows it.
    void FloatAt(QPoint corner);
    // Closes a floating box (delayed), hides a docked one.
    void HideBar();
    // Shown, or about to be shown.
    bool IsBarShown() const;
    void CloseFlyouts();
    // A fly-out: the button it hangs from, and where it last popped up.
    CMVToolBoxBtn* GetOwner() const { return m_owner; }
    void SetOwner(CMVToolBoxBtn* owner) { m_owner = owner; }
    void SetPopupRect(QRect rect) { m_popupRect = rect; }
    // The owner shows the chosen button; with `close` the fly-out hides unless it was moved.
    void AdoptFlyoutChoice(CMVToolBoxBtn* chosen, bool close);
    const std::vector<CMVToolBoxCtrl*>& Controls() const { return m_controls; }

    // Lays the controls out; the answer is also the box's size.
    virtual QSize LayoutGrid();
    virtual QSize LayoutFlow();
    QSize GetSize() const { return m_size; }
    // Grid when horizontal, flow when vertical.
    void Relayout();

    // The update pass: each control asks the handler for its command.
    void UpdateCommands(const UpdateHandler& handler);
    void SetCommandSink(CommandSink sink) { m_sink = std::move(sink); }
    // Posts a command to the main window.
    void SendCommand(int command) const;
    // Sends a command at once (sliders moving); without a sink of its own, as posted.
    void SetImmediateSink(CommandSink sink) { m_immediateSink = std::move(sink); }
    void SendCommandNow(int command) const;
    CommandSink GetCommandSink() const { return m_sink; }

    // Where every tool box takes its bitmaps from (the program's resources).
    static void SetBitmapLoader(BitmapLoader loader);
    static QPixmap LoadBitmap(int id);

protected:
    QWidget* Area() const { return m_area; }
    void AddControl(CMVToolBoxCtrl* control);

private:
    int m_id;
    QWidget* m_area;
    std::vector<CMVToolBoxCtrl*> m_controls;
    QSize m_size{40, 40};
    int m_cellWidth = 40;
    int m_cellHeight = 40;
    int m_columns = 0x7FFFFFFF;
    CommandSink m_sink;
    CommandSink m_immediateSink;
    CMVToolBoxBtn* m_owner = nullptr;
    CMVFloatFrame* m_float = nullptr;
    QRect m_popupRect;
};

// The small frame a palette or fly-out floats in: a caption strip to drag
// it by and to close it, over the box. It never takes the keyboard focus.
class CMVFloatFrame final : public QWidget {
public:
    static constexpr int kCaptionHeight = 13;
    CMVFloatFrame(QWidget* owner, CMVToolBox* box);
    CMVToolBox* Box() const { return m_box; }
    // Delayed show or hide; Intended answers the state it will leave.
    void ShowDelayed(bool show);
    bool Intended() const { return m_intended; }
    void FitToBox();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect CloseBox() const;
    CMVToolBox* m_box;
    bool m_intended = false;
    bool m_dragging = false;
    QPoint m_grab;
};

// The mini playback console: Rewind, Stop, Play/Pause and Record.
class CMVMiniConsole final : public CMVToolBox {
public:
    static constexpr int kRewind = 1171, kStop = 1172, kPlayPause = 1173, kRecord = 1174, kTempo = 1175;
    static constexpr int kPlayStateHint = 13;
    CMVMiniConsole(QWidget* frame, int id, const QString& title);
    // The buttons and the slider follow the flag.
    void EnableConsole(bool on);
    CMVTempoToolBoxSlider* TempoSlider() const { return m_slider; }
    // What the console shows of a document's MIDI twin.
    struct PlayState {
        bool playing = false, paused = false, recording = false, armed = false;
    };
    void UpdatePlayState(const PlayState& state);
    // Hint 13 with the state of a score document's MIDI twin (none: no twin).
    void OnDocumentHint(int hint, const std::optional<PlayState>& twin);
    bool IsConsoleEnabled() const { return m_enabled; }
    // The score mode: on for score and MIDI views.
    QSize LayoutGrid() override { return Layout(); }
    QSize LayoutFlow() override { return Layout(); }
    // The update of one button: without an active score document disabled;
    // Record when recording is available; the others by the console flag.
    CmdState UpdateButton(int command, bool scoreDocument, bool canRecord) const;

private:
    QSize Layout();
    bool m_enabled = false;
    CMVTempoToolBoxSlider* m_slider = nullptr;
};
