#pragma once
// The main window: menus from the command table, the documents' frames in
// an MDI area, and the status bar with the part, page, position, page
// format and zoom panes.

#include <functional>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

class QMdiArea;
class CControlBars;
class CPaletteCommands;
class QMdiSubWindow;
class CEMFFrame;
class CMelvora4App;
class CMelvora4Doc;
class CMelvora4View;

// A child frame's title: the document's title (at most 515 characters), ":n"
// for the frame's window number n above 0 while the text stays under 516
// characters, then the suffix.
std::string ComposeFrameTitle(const std::string& title, int windowNumber, const std::string& suffix);

class CMVStatusBar final : public QStatusBar {
public:
    explicit CMVStatusBar(QWidget* parent);
    // Panes 1 part, 2 page, 3 position, 4 page format, 5 view mode, 10 zoom.
    void SetPaneText(int pane, const std::string& text);
    std::string PaneText(int pane) const;
    QLabel* Pane(int pane) const;
    // Called with the pane a left click hits; a disabled pane never counts.
    void SetClickHandler(std::function<void(int pane, QPoint at)> handler) { m_onClick = std::move(handler); }
    // Pane 1 to 4 (and 10 always) follow the active score view.
    void EnablePanes(bool enabled);
    // By the kind of the active view (0 none): zoom, position and page panes
    // for any view, the page-format pane for score and image views, the part
    // pane for score and MIDI views; the icon panes for score views.
    void EnablePanesForView(int kind);

    // The icon panes 5 to 9: add a page, then the four page layouts.
    static constexpr int kFirstIconPane = 5, kIconPaneCount = 5;
    enum IconState { kIconNormal, kIconHovered, kIconCurrent, kIconUnavailable };
    // The command an icon pane's click sends.
    static int IconCommand(int pane);
    // A pane becomes unavailable when its flag is false.
    void SetIconPanesAvailable(const std::array<bool, kIconPaneCount>& available);
    // 0 horizontal, 1 vertical, 2 facing pages, 3 long view; others mark no pane current.
    void SetPageLayout(int layout);
    IconState GetIconState(int pane) const;
    // The picture a pane shows in a state (30 x 20).
    static QPixmap IconPicture(int pane, IconState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateIcons();
    std::map<int, QLabel*> m_panes;
    std::function<void(int, QPoint)> m_onClick;
    std::array<IconState, kIconPaneCount> m_iconStates{kIconUnavailable, kIconUnavailable, kIconUnavailable,
                                                        kIconUnavailable, kIconUnavailable};
    std::array<bool, kIconPaneCount> m_unavailable{true, true, true, true, true};
    int m_layout = 5;
};

class CMainFrame final : public QMainWindow {
public:
    explicit CMainFrame(CMelvora4App* app);
    ~CMainFrame() override;

    CMVStatusBar& StatusBar() { return *m_statusBar; }
    void SetPaneText(int pane, const std::string& text) { m_statusBar->SetPaneText(pane, text); }
    QMdiArea& MdiArea() { return *m_mdi; }
    // Shows a new document window: a tab filling the area (tabbed view, until
    // the user tiles the windows), else the first one maximised.
    void ShowSubWindow(QMdiSubWindow* sub);
    // Whether windows are free sub-windows that may be placed side by side.
    bool ArrangesWindows() const;
    CControlBars& ControlBars() { return *m_bars; }
    // The scan view window, hidden until a score view shows it.
    class CZoomWnd* ScanViewWindow() const { return m_scanView.get(); }
    CPaletteCommands& Palettes() { return *m_palettes; }
    // Bar and layout commands of the frame: true when handled.
    bool OnFrameCommand(int id);

    // A frame with one score view for the document.
    CEMFFrame* CreateFrame(CMelvora4Doc* document);
    CEMFFrame* FrameOf(const CMelvora4Doc* document) const;
    void ActivateFrame(const CMelvora4Doc* document);
    void CloseFrame(const CMelvora4Doc* document);
    // A further window with a score view on the document, active; closing it
    // closes only it, closing the document closes it too.
    CMelvora4View* OpenNewView(CMelvora4Doc* document);
    // The active score view (the score pane of the active frame), or null.
    CMelvora4View* ActiveView() const;
    CMelvora4Doc* ActiveDocument() const;
    // Frame titles follow the documents' titles and modified flags.
    void UpdateTitles();
    // Text after the title of the document's frame (the caller composes it).
    void SetTitleSuffix(const CMelvora4Doc* document, const std::string& suffix);
    // Opens the local files of a drop.
    void OpenDroppedFiles(const class QMimeData& data);
    // Enables and checks the commands for the active document.
    void UpdateCommands();
    // The drop-down of the Undo (57643) or Redo (57644) button for the view's
    // document; other commands do nothing. The dialog's result, 0 when not shown.
    int ShowUndoRedoList(int command, CMelvora4View* view);
    // The same for a document (a MIDI view's).
    int ShowDocumentUndoRedoList(int command, CMelvora4Doc* document);
    static constexpr int kScoreStructureCommand = 32820;
    // "Score Structure..." (32820): the structure of the open scores edited,
    // then one new document per document of the accepted grid.
    void OnScoreStructure();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void OnPaneClick(int pane, QPoint at);
    void RebuildRecentFiles();
    // The playback console follows the active window's document.
    void RetargetConsole(QMdiSubWindow* sub);

    CMelvora4App* m_app;
    // Until a window manager has framed the window once: its frame is then fitted into the work area.
    // Before the child widgets: making them sends the frame events that read it.
    bool m_fitFrame = true;
    QMdiArea* m_mdi;
    CMVStatusBar* m_statusBar;
    std::unique_ptr<CControlBars> m_bars;
    std::unique_ptr<class CZoomWnd> m_scanView;
    std::unique_ptr<CPaletteCommands> m_palettes;
    class QMenu* m_palettesMenu = nullptr;
    std::map<int, class QAction*> m_actions;
    class QMenu* m_zoomMenu = nullptr;
    class QMenu* m_fileMenu = nullptr;
    std::vector<class QAction*> m_recentActions;
    std::map<const CMelvora4Doc*, QMdiSubWindow*> m_frames;
    // The further windows of OpenNewView.
    std::vector<std::pair<const CMelvora4Doc*, QMdiSubWindow*>> m_newViewFrames;
    std::map<const CMelvora4Doc*, std::string> m_titleSuffixes;
    const CMelvora4Doc* m_lastActiveDocument = nullptr;
};
