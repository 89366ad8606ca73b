#pragma once
// The task window: the start screen with eight picture buttons for the
// usual first steps, handing the chosen task to the main window.

#include <array>
#include <functional>
#include <string>

#include <QDialog>
#include <QImage>
#include <QWidget>

class QLabel;
class CTaskDlg;

// One 60 x 60 picture button of the task window.
class CTaskButton final : public QWidget {
public:
    enum State { kNormal = 0, kPressed = 1, kHover = 2 };
    CTaskButton(CTaskDlg* parent, int id, int x, int y, std::array<int, 3> bitmaps);
    int Id() const { return m_id; }
    State GetState() const { return m_state; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CTaskDlg* m_dialog;
    int m_id;
    std::array<QImage, 3> m_bitmaps;
    State m_state = kNormal;
};

class CTaskDlg final : public QDialog {
public:
    static constexpr int kFirstTask = 100;
    static constexpr int kTaskCount = 8;

    explicit CTaskDlg(QWidget* parent = nullptr);
    ~CTaskDlg() override;

    // Receives the task's command (posted to the main window); the most recent file.
    std::function<void(int command)> postCommand;
    std::string m_recentFile;

    void OnInitDialog();
    int DoModal();
    // Hover message from a button, posted: 0 begins, 1 ends.
    void PostHover(int what, int id);
    void OnHover(int what, int id);
    // A task button's command 100 to 107.
    void OnTask(int id);
    QString Description() const;
    int CurrentTask() const { return m_current; }
    CTaskButton* Button(int id) const;
    // The command posted for task button `id`.
    static int TaskCommand(int id);
    // The open task window, or null.
    static CTaskDlg* Open();

protected:
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Each task button centred over its label, 65 pixels above its top.
    void PlaceButtons();
    QString TaskText(int id) const;

    QLabel* m_description;
    std::array<QLabel*, kTaskCount> m_labels{};
    std::array<CTaskButton*, kTaskCount> m_buttons{};
    int m_current = 0;
};

// Closes the open task window with OK; does nothing when none is open.
void CloseTaskDialog();

// Our picture for a task bitmap id (41697 to 41723): 60 x 60, magenta transparent.
QImage TaskBitmap(int id);
