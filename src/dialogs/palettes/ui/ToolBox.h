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
#include <QSize>
#include <QToolBar>
#include <QWidget>

class CMVToolBox;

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
    int GetCmdId() const override { return m_command; }
    void SetCheck(bool checked) override;
    bool GetCheck() const override { return m_checked; }
    void SetBitmaps(int normal, int hover, int disabled, int pressed);
    const std::array<int, 4>& BitmapIds() const { return m_bitmapIds; }
    Look GetLook() const { return m_look; }
    // The bitmap id the button shows now.
    int ShownBitmap() const;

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
    CMVToolBoxCtrl* FindButton(int command) const;
    void PressCommand(int command);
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
    void SendCommand(int command) const;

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
};

// The mini playback console: Rewind, Stop, Play/Pause and Record.
class CMVMiniConsole final : public CMVToolBox {
public:
    static constexpr int kRewind = 1171, kStop = 1172, kPlayPause = 1173, kRecord = 1174;
    CMVMiniConsole(QWidget* frame, int id, const QString& title);
    void EnableConsole(bool on);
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
};
