#pragma once
// The scrolling MIDI view base and the common base of the time-based MIDI
// views: one part on a time axis (ticks) over rows (row units), with the
// ruler of bar numbers on top, the row headers at the left, the measure grid,
// marked spans, the play cursor, zoom, scrolling, hover, rubber band,
// boundary drags, shuttle and the shared commands.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QTimer>

#include "midiviews/MidiRects.h"
#include "platform/LogFont.h"
#include "midiviews/MidiView.h"

class CMidiMeasure;
class CMidiNote;
class CMidiSystem;
class CMidiTrackEvent;
class CEditTransaction;
class CMidiFrame;
class CMidiQuantizer;

// The scrolling base of the MIDI views: the document's MIDI data, a fixed
// strip on top (scrolled horizontally only) and a fixed column at the left
// (scrolled vertically only) around a scrolled data area.
class CMidiScrView : public QAbstractScrollArea, public CDocView, public CMidiView {
public:
    CMidiScrView(CDocument* document, CScoreDocModel* model, QWidget* parent = nullptr);
    ~CMidiScrView() override;

    CDocument* GetDocument() const override { return m_document; }
    CMidi* GetMidi() const override;
    void UpdateView(CDocView* sender, int code, void* hint) override { OnUpdate(sender, code, hint); }
    // The document went away: the view keeps no pointer to it.
    void DetachDocument();
    void OnDocumentGone() override { DetachDocument(); }

    // Scroll position in document pixels.
    QPoint GetScrollPosition() const;
    QPoint GetScrollLimit() const;
    void ScrollHorizontal(int position);
    void ScrollVertical(int position);
    void ScrollToPosition(QPoint position);
    // Document size in pixels and line steps; keeps the position.
    void SetScrollSizes(int width, int height, int lineX, int lineY);
    int GetDocWidth() const { return m_docWidth; }
    int GetDocHeight() const { return m_docHeight; }
    int GetRulerHeight() const { return m_rulerHeight; }
    int GetHeaderWidth() const { return m_headerWidth; }
    virtual void ZoomIn() {}
    virtual void ZoomOut() {}

protected:
    CScoreDocModel* GetDocModel() const override { return m_model; }
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // The scroll position changed; user: by the scroll bar or the wheel.
    virtual void OnScrolled(bool /*horizontal*/, bool /*user*/) {}
    void UpdateScrollBars();

    int m_rulerHeight = 20;
    int m_headerWidth = 50;

private:
    CDocument* m_document;
    CScoreDocModel* m_model;
    int m_docWidth = 0;
    int m_docHeight = 0;
    int m_lineX = 1;
    int m_lineY = 1;
    bool m_settingBars = false;
};

class CMidiViewBase : public CMidiScrView, public CMidiPerPartView {
public:
    static constexpr double kMinTimeScale = 0.01, kMaxTimeScale = 400.0;
    static constexpr double kMinRowScale = 0.1, kMaxRowScale = 100.0;
    static constexpr int kLargestFontSize = 20;

    CMidiViewBase(CDocument* document, CScoreDocModel* model, QWidget* parent = nullptr);
    ~CMidiViewBase() override;

    // ---- what the derived views define
    virtual int GetFirstRow() const { return 0; }
    virtual int GetRowCount() const { return 0; }
    virtual int GetRowTextUnits() const { return 0; }
    virtual int GetRowHeight(int /*row*/) const { return 0; }
    virtual int StretchRows(int row, int height);
    virtual CMidiMeasure* GetRowMeasure(CMidiSystem* /*system*/, int /*row*/) const { return nullptr; }
    virtual std::string GetToolTipText(CMidiRect* /*item*/) const { return {}; }
    virtual void AddItemRects(CMidiMeasureRect& /*rect*/, CMidiMeasure* /*measure*/, int /*row*/) {}
    virtual void BuildMeasureRects();
    virtual void DrawMeasureNumber(QPainter& painter, CMidiSystem* system, int left, int right, int number);
    virtual void DrawRowHeader(QPainter& /*painter*/, int /*top*/, int /*bottom*/, int /*row*/) {}
    virtual void DrawRuler(QPainter& painter);
    virtual void DrawRowHeaders(QPainter& painter);
    virtual void DrawGrid(QPainter& painter);
    virtual void DrawSelection(QPainter& painter);
    // Calls visit with every measure rectangle in view and its row's pixel span.
    void ForEachVisibleRect(const std::function<void(CMidiMeasureRect&, int, int)>& visit);
    virtual void DrawContent(QPainter& painter);
    virtual void DrawItems(QPainter& painter);
    virtual void UpdateTitle();
    virtual void SetTimeScale(double scale);
    virtual bool SetRowScale(double scale);
    virtual void ZoomAt(double timeScale, double rowScale, int x, int y);
    virtual void SetScales(double timeScale, double rowScale);
    virtual void SetRulerHeight(int height);
    virtual void SetHeaderWidth(int width);
    virtual void MarkInRect(const QRect& clientRect);
    virtual bool IsDragging() const { return m_boundaryDrag || m_rectDrag || m_shuttleDrag; }
    virtual void RecalcLayout();
    void ZoomIn() override;
    void ZoomOut() override;

    // ---- per-part view
    CMidiPart* GetPart() const override { return m_part; }
    void SetPart(CMidiPart* part) override;
    void SetEditMode(int flag) override;

    // ---- the document's updates and the first update
    void OnUpdate(CDocView* sender, int hint, void* hintObject) override;
    virtual void OnInitialUpdate();

    // ---- coordinates (client pixels <-> ticks and row units)
    QPoint TimeToClient(int time, int units) const;
    // (time, row units) of a client point.
    QPoint ClientToTime(int x, int y) const;
    QRect DocToClientRect(const CMidiBox& box) const;
    CMidiBox ClientToDocRect(const QRect& rect) const;
    double GetTimeScale() const { return m_timeScale; }
    double GetRowScale() const { return m_rowScale; }
    int GetContentEndTime() const { return m_contentEndTime; }
    int GetRowAt(int y) const;
    CMidiSystem* GetSystemAt(int docX) const;
    // The measure rectangles of a row, in time order (empty for other rows).
    const std::vector<std::unique_ptr<CMidiMeasureRect>>& GetRowRects(int row) const;
    int GetRowListCount() const { return static_cast<int>(m_rows.size()); }
    // First rectangle of the list whose right pixel reaches x (binary search).
    static std::size_t FirstRectReaching(const std::vector<std::unique_ptr<CMidiMeasureRect>>& list, int x,
                                         double timeScale);

    // ---- events and their item rectangles in this view
    void AddRect(CMidiTrackEvent* event, CMidiRect* item);
    void RemoveRect(CMidiTrackEvent* event, CMidiRect* item);
    CMidiRect* FindRect(const CMidiTrackEvent* event) const;

    // ---- play cursor
    void DrawPlayCursor(QPainter& painter, int time) const;
    void MovePlayCursor(int time, bool forward, int mode);
    void ScrollToPlayTime(int time, bool forward, int mode, int margin);
    int GetPlayCursorTime() const { return m_playCursorTime; }

    // ---- mouse (the derived views call these from their own handling)
    static int GetAutoScrollStepX(int x, int headerWidth, int clientRight, int sx, int limit);
    QPoint GetAutoScrollStep(int x, int y) const;
    void SetPlayStartAt(int time);
    void DrawDragRects(const QRect& oldRect, const QRect& newRect, const QRect& clip, QPoint step);
    void DrawDragFeedback(const CMidiBox& oldRect, const CMidiBox& newRect, QPoint step);
    // Takes the inverted frame of a finished drag away.
    void ClearDragFeedback();
    // Hover at a client point: highlight, edge code, boundaries, cursor (answers it).
    Qt::CursorShape UpdateHover(int x, int y);
    CMidiRect* GetHoveredItem() const { return m_hovered; }
    int GetEdgeCode() const { return m_edgeCode; }
    int GetRowBoundary() const { return m_rowBoundary; }
    int GetColumnBoundary() const { return m_columnBoundary; }
    void SetToolTipText(const std::string& text, bool force);
    const std::string& GetToolTipTextShown() const { return m_toolTipText; }
    // A drag's note edit in the document's open step, a linked note's measures
    // regenerated; EndNoteEdit ends the step and, for a linked note, lays out
    // what the step made stale in the score.
    bool ApplyNoteEdit(CMidiTrackEvent* event, int labelId, int value);
    void EndNoteEdit(bool linked);
    // A key or velocity set live during a drag, in the document's transaction, with the
    // note's measure regenerated at once; true when it changed.
    bool SetNoteLive(CMidiNote* note, int key, int velocity);
    void ZoomToRect(const QRect& clientRect);
    // One step of the auto-scroll timer at a client point.
    void AutoScrollTick(QPoint clientPoint);

    // Dialogs behind double clicks and 22418.
    virtual void EditEventFromView(CMidiTrackEvent* event);
    virtual void EditSystemSettings(CMidiSystem* system);
    virtual void ChangeFileSettingsFromView();

    // ---- commands of the base (and the shared ones)
    virtual bool OnCommand(int id);
    virtual std::optional<MidiCommandState> UpdateCommand(int id) const;

    // ---- painting
    // The picture of the whole client area (cached), with the play cursor on top.
    QImage Render();
    // Draws the measure-repeat sign centred at (x, y) with a glyph size.
    virtual void DrawRepeatSign(QPainter& painter, int x, int y, int size) const;
    QColor GetBackgroundColour() const { return m_background; }
    void SetBackgroundColour(const QColor& colour) { m_background = colour; }
    const QFont& GetRulerFont() const { return m_rulerFont; }
    const QFont& GetRowFont() const { return m_rowFont; }
    // The cell heights the fonts were made for, in pixels.
    int GetRulerFontHeight() const { return m_rulerFontDescription.lfHeight; }
    int GetRowFontHeight() const { return m_rowFontDescription.lfHeight; }
    // Counts cache redraws (benchmarks and tests).
    int GetContentDrawCount() const { return m_contentDraws; }

    // The frame that keeps a sibling pane in step, or null.
    void SetFrame(CMidiFrame* frame) { m_frame = frame; }
    CMidiFrame* GetFrame() const { return m_frame; }

    // Process-wide tools: shuttle mode and the zoom tool (palette mode bit 0x800).
    static bool IsShuttleMode();
    static void SetShuttleMode(bool on);
    static bool IsZoomTool();

protected:
    // The per-track views' track change: `shown` becomes `track` and the view
    // takes its part; false when that track was shown already.
    bool SwitchTrack(CMidiTrack*& shown, CMidiTrack* track);
    // After a track change: the title and the frame's other pane follow.
    void FollowTrackChange();
    // The track a removal hint leaves a per-track view: `shown` when the hint
    // names another track, else the track after it (null when none is left).
    CMidiTrack* TrackAfterRemovalHint(CMidiTrack* shown, void* hintObject) const;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void OnScrolled(bool horizontal, bool user) override;
    // The base's mouse move at a client point.
    virtual void MouseMoveAt(QPoint point);
    // Left-button release, also called by tests with a client point.
    void LeftButtonUp(QPoint point);
    void RightButtonUp(QPoint point);
    void LeftButtonDown(QPoint point);
    void DoubleClickAt(QPoint point);
    void UpdateFonts(int dpiY);
    void InvalidateContent();
    // Forgets the hovered items and empties the rows.
    void ClearRows();
    // A derived view's own hover result (the program-change markers of the piano roll).
    void SetHoverState(CMidiRect* item, int edgeCode);
    CMidiRect* GetPreviousHoveredItem() const { return m_previousHovered; }
    void SetRowBoundary(int index) { m_rowBoundary = index; }
    void SetColumnBoundary(int index) { m_columnBoundary = index; }
    void SetRowScaleMinimum(double minimum) { m_minRowScale = minimum; }
    // Brings the sibling pane to this view's scale and position.
    void SyncSibling();

    // Layout: the rows of measure rectangles.
    std::vector<std::vector<std::unique_ptr<CMidiMeasureRect>>> m_rows;
    CMidiPart* m_part = nullptr;

private:
    void ZoomByFactor(QPoint point, double factor);
    bool RowInRange(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }
    // The vertical pixel span of a row list (from its first rectangle).
    bool RowSpan(int row, int& y0, int& y1) const;
    void DrawOverlays(QPainter& painter, const QRect& area);
    // Redraws the cached picture when content, scroll or scales changed.
    void EnsureCache();

    double m_timeScale = 0.175;
    double m_rowScale = 0.25;
    double m_minRowScale = kMinRowScale;
    int m_contentEndTime = 0;
    std::string m_toolTipText;
    CMidiRect* m_hovered = nullptr;
    CMidiRect* m_previousHovered = nullptr;
    int m_edgeCode = 0;
    int m_rowBoundary = -1;
    int m_columnBoundary = -1;
    bool m_boundaryDrag = false;
    bool m_firstStep = false;
    bool m_rectDrag = false;
    bool m_shuttleDrag = false;
    QPoint m_dragStart;
    QPoint m_dragCurrent;
    QColor m_background{224, 224, 208};
    bool m_headerChanged = true, m_rulerChanged = true, m_timeScaleChanged = true, m_rowScaleChanged = true;
    // The font descriptions (cell heights, as the fonts are asked for) and the fonts made from them.
    LOGFONT m_rowFontDescription;
    LOGFONT m_rulerFontDescription;
    QFont m_rowFont;
    QFont m_rulerFont;
    int m_playCursorTime = -1;
    std::unordered_map<const CMidiTrackEvent*, CMidiRect*> m_eventRects;
    QImage m_cache;
    bool m_cacheValid = false;
    int m_contentDraws = 0;
    QTimer m_autoScroll;
    CMidiFrame* m_frame = nullptr;
    // XOR feedback of a drag, drawn over the cached picture (client pixels).
    QRect m_feedbackRect;
    int m_feedbackLineY = -1;
    int m_feedbackLineX = -1;
};

// The regeneration of the linked score measures after a MIDI edit: collect the
// measures of a note's tie chain (or of an event's measure) and regenerate them
// in a transaction. The conversion library's by default; tests may replace it.
struct CScoreRegeneration {
    std::function<void(CMidiTrackEvent* event, std::vector<CMidiMeasure*>& measures)> collect;
    std::function<void(CEditTransaction* transaction, const std::vector<CMidiMeasure*>& measures)> regenerate;
};
void SetScoreRegeneration(CScoreRegeneration regeneration);
