#pragma once
// The score view: the laid-out pages of a score document, scrolled and
// zoomed, with rulers along the top and left; the image pane of a split
// frame shows the page-image side instead.

#include <memory>
#include <optional>
#include <string>

#include <QAbstractScrollArea>
#include <QTimer>

#include "app/ScrollZoom.h"
#include "app/ViewRuler.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "layout/DeviceContext.h"
#include "platform/Document.h"

class CPlayHighlight;
class CMelvora4App;
class CMelvora4Doc;
class CSelectionRect;
class CMusicGlyphShapes;
class CScoreEditController;
class CEMFSplitter;
class QPrinter;
struct ScoreOutput;

// Whether a command is one of the score view's (disabled without a score view).
bool IsScoreViewCommand(int id);
// The score-wide commands of ScoreViewScoreWide.cpp.
bool IsScoreWideCommand(int id);
// The system clipboard's text for the in-score text editor: Qt's clipboard.
void InstallQtTextClipboard();

class CMelvora4View final : public QAbstractScrollArea, public CDocView, public IPaneView {
public:
    CMelvora4View(CMelvora4Doc* document, CMelvora4App* app, QWidget* parent = nullptr);
    ~CMelvora4View() override;

    CDocument* GetDocument() const override;
    CMelvora4Doc* GetScoreDocument() const { return m_document; }
    void OnUpdate(CDocView* sender, int hint, void* hintObject) override;
    void OnDocumentGone() override;
    void SetPaneInfo(int count, int index) override;
    QWidget* Widget() override { return this; }
    bool IsImagePane() const { return m_paneCount == 2 && m_paneIndex == 0; }
    int PaneCount() const { return m_paneCount; }
    int PaneIndex() const { return m_paneIndex; }

    // ---- zoom and scrolling (canvas pixel = score unit x zoom / 100)
    double GetZoom() const { return m_zoom; }
    void SetZoom(double zoom);
    double GetZoomPercent() const;
    void ZoomTo(double zoom, int x, int y, int mode);
    void ZoomIn();
    void ZoomOut();
    void ZoomAtPoint(int x, int y, double factor);
    // Fits a dragged rectangle into the visible area (mode 1: its anchor's
    // height at the top); a click-sized one zooms in by the square root of 2.
    void ZoomToRect(const CSelectionRect& rect, int mode);
    // Zoom commands 40270-40285.
    void OnZoom(int id);
    void ScrollToPoint(int x, int y, int mode);
    const CScrollState& Scroll() const { return m_scroll; }
    void ScrollVertical(int code);

    // The system report and what it leads to, once per recognised document (RecognitionEntry.cpp).
    void RunStepsAfterRecognition();

    // ---- pages
    void NextPage();
    void PreviousPage();
    CScoreEditController* GetController() const { return m_controller.get(); }
    DevicePoint GetPageOrigin() const;
    void GetPageSize(int32_t& width, int32_t& height) const;
    CViewRuler& HorizontalRuler() { return m_horizontalRuler; }
    CViewRuler& VerticalRuler() { return m_verticalRuler; }
    CViewRuler::Placement RulerPlacement(bool vertical) const;
    // A marker drag ended: the controller applies the new position, all views update.
    void ApplyRulerMarker(int id, int position);
    // Pixels of one ruler unit at the current zoom and units setting.
    double GetRulerUnit() const;

    // ---- commands of menus, tool bars and keys (ScoreViewCommands.cpp)
    struct CommandState {
        bool enabled = true;
        int checked = -1; // -1: no mark
    };
    // True when the view handled the command.
    bool OnCommand(int id);
    // The Text Styles command over the controller's score and transaction.
    void EditScoreTextStyles();
    // The state of a view command; nullopt for commands the view does not handle.
    std::optional<CommandState> UpdateCommand(int id);
    // The context menu's system and staff commands (ScoreViewStructure.cpp).
    bool OnStructureCommand(int id);
    // "Staff Spacing..." (35025) and "Part Linking..." (32939) over the controller.
    void RunLayoutDialog(int id);
    // "System Manager..." (32819) and "Insert..." (32917, in insert mode), and
    // the new document the dialog may ask for.
    void RunSystemManager(bool insert);
    std::optional<CommandState> StructureCommandState(int id);
    // Parts, ossias, pages, layout jobs, the selection and score-wide
    // commands (ScoreViewScoreWide.cpp).
    bool OnScoreWideCommand(int id);
    std::optional<CommandState> ScoreWideCommandState(int id);
    // Transpose (ScoreViewTranspose.cpp).
    bool OnTransposeCommand(int id);
    std::optional<CommandState> TransposeCommandState(int id);
    // The score pane of this view's split (itself when it is the score pane).
    CMelvora4View* ScorePaneView();
    // Recomputes the tool cursor (the controller's busy state as override).
    void RefreshToolCursor(bool handGrip = false);
    // The scan view window (ScanViewLink.cpp): commands 285-288 and following the pointer.
    bool OnScanViewCommand(int id);
    std::optional<CommandState> ScanViewCommandState(int id) const;
    void ScanViewFollowPointer(int x, int y);
    class CZoomWnd* ScanViewWindow() const;
    int GetScanViewStaff() const { return m_scanViewStaff; }
    // The pointer shape the view shows over the score.
    Qt::CursorShape ToolCursorShape() const;
    // The pointer over the score: a tool's own picture, else the shape above.
    QCursor ToolViewCursor() const;

    // The "Score Properties" context menu (its commands are the view's).
    std::unique_ptr<class CTitleMenu> BuildContextMenu();
    // Whether a right press opens the context menu in the current mode.
    static bool RightPressOpensMenu();

    // ---- printing, PDF and print preview (ScoreViewPrint.cpp)
    bool OnPrintCommand(int id);
    std::optional<CommandState> PrintCommandState(int id);
    // The pages first..last (1-based) of the part in view onto the printer.
    bool PrintPages(QPrinter& printer, int first, int last);
    // Every page of the part in view as one PDF page of its own paper size.
    bool SaveAsPdf(const std::string& path);
    // The score as MusicXML at `path`; a failure shows why and leaves any file there as it was.
    bool SaveAsMusicXml(const std::string& path);
    // What print preview keeps of the main view, for Return to Main View.
    struct SavedMainView {
        int paneCount = 1;
        int splitMode = 0;
        int splitPosition = 0;
        int viewMode = 0;
        double zoom = 0;
        uint32_t modeWord = 0;
        int scrollX = 0;
        int scrollY = 0;
        bool scanViewShown = false;
    };
    const SavedMainView* GetSavedMainView() const { return m_savedMainView.get(); }
    bool IsPrintPreview() const { return m_savedMainView != nullptr; }

    // Paints the visible part (rulers included) into an image of the widget's size.
    QImage RenderVisible();
    // The text of the status-bar position pane for a score point.
    std::string PositionText(int32_t x, int32_t y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    // Tab stays in the view while a text editor is open (a lyric's separator).
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The controller and the scan view let go of this view.
    void LetGoOfDocument();
    class CRulerBand;
    class CPointerAdapter;
    class CScanViewClient;
    void RegisterWithScanView();
    void LeaveScanView();
    // The score's recognised-layout flag when an action begins; once an action
    // clears it, the scan view window opens (the recognised page beside the new layout).
    void TakeLayoutSnapshot();
    void AfterActionCheck(bool clearPanes);
    // ---- the editor's mouse and clipboard commands (ScoreViewPointer.cpp)
    bool OnClipboardCommand(int id);
    std::optional<CommandState> UpdateClipboardCommand(int id);
    // True when the controller took the event.
    bool PointerPress(QMouseEvent* event);
    bool PointerRelease(QMouseEvent* event);
    bool PointerMove(QMouseEvent* event);
    void PointerLeave();
    // The band frame and the ghost note over the drawn pages.
    void PaintPointerMarks(QPainter& painter);
    void WireController();
    // The controller's progress jobs and scrolling through this view.
    void WireScoreWideJobs();
    void PaintRuler(QPainter& painter, bool vertical, int length);
    void PaintCanvas(QPainter& painter, const QRect& area);
    void SyncBars();
    void UpdateStatusPanes();
    // Playback's hint 1: the sounding note scrolled to, its tied chain marked.
    void ShowPlayHighlight(const CPlayHighlight* highlight);
    void VisibleCentre(bool lessBands, int& x, int& y) const;
    void EnsureController();
    void UpdateViews();
    void ToggleWithRestore(uint32_t bit);
    void SetExclusiveMode(uint32_t bit, bool updateViews);
    void ToggleHiddenSymbols();
    void LetterToolCommand(int tool);
    void SetDisplaySetting(int id);
    void SetScoreViewMode(int mode);
    void SetVoiceColouring(int id);
    void ShowVoiceMenu();
    void ChooseGraphicalController(int id);
    // Shift down: the temporary nudge mode while Shift is held.
    void ArmTemporaryNudge();
    void OnShiftUp();
    bool HandleLetterKey(QKeyEvent* event);
    // Keys and characters the controller takes first: the text editor, fret
    // digits, Ctrl+Up and Ctrl+Down. True when taken.
    bool HandleEditingKey(QKeyEvent* event);
    // While text or fret digits are typed, plain keys are not shortcuts.
    bool TypingInScore() const;
    CEMFSplitter* Splitter() const;
    // "&Associate Image Files..." (32814): the dialog over the score's pages, then the images set.
    void OnAssociateImages();
    // After opening, with "Keep Playback Console open": the console on this document.
    void KeepConsoleOpen();
    ScoreOutput PartOutput() const;
    void EnterPrintPreview();
    void ReturnToMainView();
    void AskAndSaveAsPdf();
    void AskAndSaveAsMusicXml();
    void UpdateModeButtons();

    CMelvora4Doc* m_document;
    CMelvora4App* m_app;
    std::unique_ptr<CScoreEditController> m_controller;
    std::shared_ptr<const CMusicGlyphShapes> m_shapes;
    CScrollState m_scroll;
    double m_zoom = 0;
    int m_paneCount = 0;
    int m_paneIndex = 0;
    bool m_syncingBars = false;
    CViewRuler m_horizontalRuler{false};
    CViewRuler m_verticalRuler{true};
    CRulerBand* m_topBand = nullptr;
    CRulerBand* m_leftBand = nullptr;
    QTimer m_busyTimer;
    // Once the document is ready: the steps after recognition (1000 ms).
    QTimer m_startTimer;
    QPoint m_lastMouse;
    QPoint m_dragFrom;
    QPoint m_contextPosition;
    bool m_handDragging = false;
    std::unique_ptr<CPointerAdapter> m_pointer;
    std::unique_ptr<CScanViewClient> m_scanView;
    int m_scanViewStaff = -1;
    bool m_layoutSnapshot = false;
    std::unique_ptr<SavedMainView> m_savedMainView;
};
