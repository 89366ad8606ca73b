#pragma once
// The jukebox's windows: "Jukebox", the modal dialog that edits the play
// list and the pause between files, and the small floating window that shows
// the file now playing and the next one, with Pause and Stop.

#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPoint>
#include <QPushButton>

class QLabel;
class QLineEdit;
class QListWidget;
class QSlider;

// The main frame's command that opens the play-list dialog.
constexpr int ID_JUKEBOX = 22445;
// How the floating window's Stop posts "Jukebox..." to the main frame.
void SetJukeboxCommandPoster(std::function<void(int)> poster);

class CJukeboxDialog : public QDialog {
public:
    explicit CJukeboxDialog(QWidget* parent = nullptr);
    ~CJukeboxDialog() override;

    // Tests choose in place of the file dialog (the chosen paths, none for Cancel).
    using FileChooser = std::function<std::vector<std::string>(QWidget* parent)>;
    static void SetFileChooser(FileChooser chooser);

    void OnAdd();
    void OnMoveUp();
    void OnMoveDown();
    void OnRemove();
    // Refills the rows from the play list and selects the row (none for -1).
    void RefreshList(int select);

    int GetPause() const { return m_pause; }
    QListWidget* List() const { return m_list; }
    QSlider* PauseSlider() const { return m_slider; }
    QPushButton* PlayButton() const { return m_play; }

    void accept() override;
    void reject() override;

protected:
    bool event(QEvent* event) override;

private:
    void LeavePlayback();

    QListWidget* m_list;
    QSlider* m_slider;
    QPushButton* m_play;
    int m_pause = 2;
};

// A button that hands the space bar to its window, so that it pauses or resumes
// whichever button has the focus.
class CJukeboxButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

class CJukeboxFloating : public QDialog {
public:
    // The single window; made and shown on `parent` when asked to create.
    static CJukeboxFloating* GetFloatingJukebox(bool create, QWidget* parent);

    explicit CJukeboxFloating(QWidget* parent = nullptr);
    ~CJukeboxFloating() override;

    // Titles of the entry now playing and of the next one ("----" when none).
    void UpdateTexts();
    void OnPause();
    // Stop: the jukebox stops, "Jukebox..." goes to the parent and the window goes.
    void reject() override;

    const std::string& GetNowPlaying() const { return m_nowPlaying; }
    const std::string& GetNextUp() const { return m_nextUp; }
    QLineEdit* NowPlayingEdit() const { return m_nowEdit; }
    QLineEdit* NextUpEdit() const { return m_nextEdit; }
    QLabel* LoadingText() const { return m_loading; }
    CJukeboxButton* PauseButton() const { return m_pauseButton; }
    CJukeboxButton* StopButton() const { return m_stopButton; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string m_nowPlaying = "----";
    std::string m_nextUp = "----";
    QLineEdit* m_nowEdit;
    QLineEdit* m_nextEdit;
    QLabel* m_loading;
    CJukeboxButton* m_pauseButton;
    CJukeboxButton* m_stopButton;
    QPoint m_dragFrom;
    bool m_dragging = false;
};
