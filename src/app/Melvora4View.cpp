/*
 * Shows a score document in a scrolled area with two ruler bands and passes input to an edit
 * controller. Score positions become pixels as score * m_zoom / 100, and m_scroll holds the scroll
 * position in those pixels. OnUpdate is the hub: it creates the controller once a score exists,
 * and on hint 0 recomputes scroll sizes, bars and rulers and repaints. Code that moves m_scroll
 * itself calls SyncBars afterwards, so that Qt's bars agree with it. The view registers with the
 * document on construction, and OnDocumentGone cuts the tie if the document goes first.
 */
#include "app/Melvora4View.h"
#include "app/ScanViewLink.h"
#include "app/ZoomWnd.h"
#include "app/ScoreViewPointer.h"

#include <cmath>
#include <cstdio>

#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/MainFrame.h"
#include "app/TitleMenu.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/ProgressJob.h"
#include "playback/DocumentTransport.h"
#include "playback/PlayHints.h"
#include "playback/ui/MidiConsole.h"
#include "dialogs/instruments/ui/SelectPresetsDlg.h"
#include "dialogs/instruments/ui/TaskDlg.h"
#include "app/CommandTable.h"
#include "playback/synth/VstHost.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "editing/SelectionRect.h"
#include "layout/QtDeviceContext.h"
#include "platform/StringTable.h"
#include "score/ChunkItems.h"
#include "score/Score.h"
#include "score/symbols/Note.h"

namespace {

constexpr int kBand = CViewRuler::kThickness;
constexpr uint32_t kKeepConsoleOpen = 83;
constexpr uint32_t kPresetsHintSetting = 546;
const QColor kCanvasGrey(0xCC, 0xCC, 0xCC);

} // namespace

// One ruler band beside the scrolled area.
class CMelvora4View::CRulerBand final : public QWidget {
public:
    CRulerBand(CMelvora4View* view, bool vertical) : QWidget(view), m_view(view), m_vertical(vertical)
    {
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_view->PaintRuler(painter, m_vertical, m_vertical ? height() : width());
    }
    // Marker drags: the markers are the editing controller's to place and apply.
    void mousePressEvent(QMouseEvent* event) override
    {
        // BeginDrag needs both coordinates to find a marker, while the later moves pass just the
        // one that runs along the band.
        const QPoint at = event->position().toPoint();
        Ruler().BeginDrag(at.x(), at.y(), m_view->RulerPlacement(m_vertical));
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Without a held marker a move is ignored. During a drag the band alone is repainted; the
        // score changes on release, through ApplyRulerMarker.
        if (!Ruler().DraggedId())
            return;
        const QPoint at = event->position().toPoint();
        Ruler().Drag(m_vertical ? at.y() : at.x(), m_view->RulerPlacement(m_vertical));
        update();
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        int id = 0, position = 0;
        if (Ruler().EndDrag(id, position))
            m_view->ApplyRulerMarker(id, position);
    }

private:
    CViewRuler& Ruler() { return m_vertical ? m_view->VerticalRuler() : m_view->HorizontalRuler(); }

    CMelvora4View* m_view;
    bool m_vertical;
};

// Bundles scroll offset, page origin and zoom for one axis. The band asks for it afresh at each
// press and move, so a drag follows the current scroll position.
CViewRuler::Placement CMelvora4View::RulerPlacement(bool vertical) const
{
    const DevicePoint origin = GetPageOrigin();
    return {vertical ? m_scroll.Y() : m_scroll.X(), vertical ? origin.y : origin.x, m_zoom};
}

// The document must not be null, since the constructor and both timers use it untested; the
// application may be null.
CMelvora4View::CMelvora4View(CMelvora4Doc* document, CMelvora4App* app, QWidget* parent)
    : QAbstractScrollArea(parent), m_document(document), m_app(app)
{
    m_shapes = app ? app->GetGlyphShapes() : nullptr;
    m_scroll.SetBands(kBand, kBand);
    // The margins free the strip at the top and left in which resizeEvent places the two bands.
    setViewportMargins(kBand, kBand, 0, 0);
    m_topBand = new CRulerBand(this, false);
    m_leftBand = new CRulerBand(this, true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Once a second the task dialog is closed and the document asked whether it is ready. The
    // first tick that finds it ready stops the timer, so the steps after recognition and the
    // console run once, and not at all in an image pane.
    m_startTimer.setInterval(1000);
    connect(&m_startTimer, &QTimer::timeout, this, [this] {
        CloseTaskDialog();
        if (!m_document->IsReady())
            return;
        m_startTimer.stop();
        if (IsImagePane())
            return;
        RunStepsAfterRecognition();
        KeepConsoleOpen();
    });
    m_startTimer.start();
    // Started by PaintCanvas when it meets a busy document. It looks twice a second and repaints
    // canvas and bands when the work is over, because both are drawn without the score until then.
    m_busyTimer.setInterval(500);
    connect(&m_busyTimer, &QTimer::timeout, this, [this] {
        if (!m_document->IsBusyDocument()) {
            m_busyTimer.stop();
            viewport()->update();
            m_topBand->update();
            m_leftBand->update();
        }
    });
    m_document->AddView(this);
    // Begins at a displayed 100 percent, within the limits of ClampZoom. With a factor of 1.25 the
    // inner zoom is 80, and 80 * 1.25 shows as 100; the tiny minimum keeps a zero factor from
    // dividing.
    SetZoom(100.0 / std::max(GetZoomPercentFactor(app), 1e-9));
    RegisterWithScanView();
}

void CMelvora4View::KeepConsoleOpen()
{
    CMidi* midi = m_document->GetMidi();
    if (!m_app || !m_app->GetPrefBool(kKeepConsoleOpen) || !IsTransportCommandEnabled(midi))
        return;
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    // A new, unsaved score that plays through the plug-in player gets no console.
    if (player && m_document->GetPathName().empty())
        return;
    CMidiConsole* console = CMidiConsole::ShowFor(midi);
    // At the right edge of the work area, level with the top of the main window's client area.
    const QMainWindow* frame = m_app->GetMainFrame();
    if (const QScreen* screen = frame ? frame->screen() : console->screen()) {
        const QRect work = screen->availableGeometry();
        // The width of the window frame's left and right borders together. It is also left free at
        // the screen edge: with a work area of 1920 pixels from 0, a console 300 wide and 316 with
        // its frame, x is 1919 - 16 - 316 + 1 = 1588, and the frame ends at 1904. The 1 is there
        // because QRect::right() is the last pixel inside.
        const int edge = console->frameGeometry().width() - console->width();
        const int top =
            frame && frame->centralWidget() ? frame->centralWidget()->mapToGlobal(QPoint(0, 0)).y() : work.top();
        console->move(work.right() - edge - console->frameGeometry().width() + 1, top);
    }
    if (!player)
        return;
    // The instrument's editor just below the console, and the hint on choosing its presets.
    player->ShowEditor(0, console->frameGeometry().bottom() + 1);
    if (!m_app->GetSettingBool(kPresetsHintSetting))
        return;
    CSelectPresetsDlg hint(m_app->GetMainFrame());
    const bool confirmed = hint.exec() == QDialog::Accepted;
    // Saved whether the hint was confirmed or cancelled. The setting holds the opposite of the
    // dialog's answer: true means show it again.
    m_app->SetSettingBool(kPresetsHintSetting, !hint.DontShowAgain());
    if (confirmed)
        return;
    if (CMidiConsole::IsShowing(midi))
        m_app->PostCommand(ID_PLAYBACK_CONSOLE);
    // The player is fetched again because the modal dialog ran its own event loop, during which
    // the earlier pointer may have gone stale.
    if (CNativeSoundsPlayer* running = CNativeSoundsPlayer::Instance())
        running->HideEditor(0);
}

// After OnDocumentGone the document pointer is null and the controller is gone, so nothing is
// unregistered a second time.
CMelvora4View::~CMelvora4View()
{
    LetGoOfDocument();
    if (m_document)
        m_document->RemoveView(this);
}

void CMelvora4View::LetGoOfDocument()
{
    // Text typed into an open editor is kept; the view no longer answers it.
    if (m_controller) {
        // Both links are cut before the editor closes, so that closing it cannot call back into a
        // view on its way out.
        m_controller->SetPointerView(nullptr);
        m_controller->SetTextEditorView(nullptr);
        m_controller->CloseTextEditor(false);
    }
    LeaveScanView();
}

// For a document that goes before its view. The timers stop first, the controller goes because it
// was built on the document's score and transaction, and the pointer is cleared last, after
// LetGoOfDocument has run.
void CMelvora4View::OnDocumentGone()
{
    // Their handlers ask the document.
    m_startTimer.stop();
    m_busyTimer.stop();
    LetGoOfDocument();
    m_scanView.reset();
    m_controller.reset();
    m_document = nullptr;
}

CDocument* CMelvora4View::GetDocument() const
{
    return m_document;
}

void CMelvora4View::SetPaneInfo(int count, int index)
{
    m_paneCount = count;
    m_paneIndex = index;
    viewport()->update();
}

// The score may arrive after the view, so this is called from OnUpdate and OnZoom and does nothing
// while there is no score or once a controller exists.
void CMelvora4View::EnsureController()
{
    if (m_controller || !m_document->GetScore())
        return;
    m_controller = std::make_unique<CScoreEditController>(m_document->GetScore(), m_document->GetEditTransaction(),
                                                          m_document->GetIdCounter());
    m_controller->SetPreferences(m_app);
    m_controller->SetDocumentSettings(m_document);
    // The zoom was set before there was a controller to receive it, so it is handed over here.
    m_controller->SetZoom(m_zoom);
    WireController();
    // Tools whose dialogs are not in the program yet stay shown but disabled.
    CScoreEditController::ApplyDialogToolStates();
}

// Brings the view up to date according to the hint: the play highlight, 3 to drop cached page
// images, 0 for a full refresh. Other hints do no more than create and sync the controller.
void CMelvora4View::OnUpdate(CDocView*, int hint, void* hintObject)
{
    EnsureController();
    if (!m_controller)
        return;
    // A failed sync alone does not end the update; it ends when there is no current page to show
    // either.
    if (!m_controller->EnsureSynced() && !m_controller->GetCurrentPage())
        return;
    // With this hint the object must be a CHint, as the void pointer is cast to that before the
    // checked cast. A hint of another kind arrives in ShowPlayHighlight as null and is ignored.
    if (hint == kHintPlayHighlight) {
        if (!IsImagePane())
            ShowPlayHighlight(dynamic_cast<const CPlayHighlight*>(static_cast<CHint*>(hintObject)));
        return;
    }
    if (hint == 3) {
        m_controller->FreePageImageCache();
        m_controller->SyncPosition();
        viewport()->update();
        return;
    }
    if (hint != 0)
        return;
    int width = 0, height = 0;
    m_controller->GetExtent(width, height);
    if (!IsImagePane())
        UpdateStatusPanes();
    const QSize client = size();
    // The scroll range exceeds the extent by a quarter of the widget each way, so an 800 pixel
    // wide view adds 200 pixels beyond the right edge.
    m_scroll.SetScrollSizes(client.width(), client.height(), width + client.width() / 4,
                            height + client.height() / 4, static_cast<int32_t>(m_zoom * 36),
                            static_cast<int32_t>(m_zoom * 36));
    SyncBars();
    if (!IsImagePane())
        m_controller->BuildRulers(m_verticalRuler, m_horizontalRuler);
    viewport()->update();
    m_topBand->update();
    m_leftBand->update();
    if (CZoomWnd* window = ScanViewWindow(); window && window->isVisible())
        window->Refresh(nullptr, 1, true);
}

void CMelvora4View::ShowPlayHighlight(const CPlayHighlight* highlight)
{
    CNoteBaseChunk* note = highlight ? highlight->scoreNote : nullptr;
    if (!note)
        return;
    // The view follows notes that begin to sound, not those that end. Scrolling to an item may
    // change the page, and then the status panes need refreshing.
    if (highlight->sounding)
        if (const CChunkRect* item = note->GetFirstDisplayItem()) {
            const DeviceRect visible{m_scroll.X(), m_scroll.Y(), m_scroll.X() + viewport()->width(),
                                     m_scroll.Y() + viewport()->height()};
            const int page = m_controller->GetPageIndex();
            m_controller->ScrollToItem(*item, visible);
            if (m_controller->GetPageIndex() != page)
                UpdateStatusPanes();
        }
    // The whole chain of tied notes sounds as one; a damaged file may tie in a circle.
    constexpr int kLongestChain = 4096;
    // Goes back to the first note of the tie chain, then forward from there to mark the notes one
    // by one. In a circle the walk back stops at the step limit on some note, and the forward walk
    // leaves when its next note would be that one again, so none is drawn twice.
    CNoteBaseChunk* first = note;
    for (int steps = 0; first->GetTiedFromNote() && steps < kLongestChain; ++steps)
        first = first->GetTiedFromNote();
    int steps = 0;
    for (CNoteBaseChunk* tied = first; tied && steps < kLongestChain; tied = tied->GetTiedToNote(), ++steps) {
        if (CChunkRect* item = tied->GetFirstDisplayItem())
            m_controller->DrawItemHighlight(item, highlight->sounding, false);
        if (tied->GetTiedToNote() == first)
            break;
    }
    viewport()->update();
}

void CMelvora4View::ApplyRulerMarker(int id, int position)
{
    if (!m_controller || m_document->IsBusyDocument())
        return;
    // The high byte of the id names the marker's group: 0x0102 & 0xFF00 is 0x0100, that is 256,
    // one of the two groups run as a job.
    const int group = id & 0xFF00;
    if (group == 256 || group == 512) {
        // The margins run as a progress job with the document busy.
        m_document->SetBusy(true);
        // While the document is busy, PaintCanvas and PaintRuler keep away from the controller
        // that the job is changing. The lambda refers to local variables, so the job must be done
        // by the time Run returns.
        CProgressJob job([&](CProgressJob& progress) {
            m_controller->MoveRulerMarker(id, position, &progress);
            return 1;
        });
        job.Run();
        m_document->SetBusy(false);
    } else {
        m_controller->MoveRulerMarker(id, position);
    }
    m_document->UpdateAllViews(nullptr, 0);
}

void CMelvora4View::UpdateStatusPanes()
{
    CMainFrame* frame = m_app ? m_app->GetMainFrame() : nullptr;
    if (!frame || !m_controller)
        return;
    char text[128];
    // The controller counts from 0 and the panes from 1: index 0 of 3 reads "Part 1 / 3".
    std::snprintf(text, sizeof text, " Part %d / %d", m_controller->GetPartIndex() + 1, m_controller->GetPartCount());
    frame->SetPaneText(1, text);
    std::snprintf(text, sizeof text, " Page %d / %d", m_controller->GetPageInPart() + 1,
                  m_controller->GetPageCountOfPart());
    frame->SetPaneText(2, text);
    frame->SetPaneText(4, " " + m_controller->GetPageName());
    // Rounds up, but takes off a hair first so that floating-point noise does not turn 100 into
    // 101; 99.2 shows as 100.
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(std::ceil(GetZoomPercent() - 1e-9)));
    frame->SetPaneText(10, text);
    if (const CScore* score = m_document->GetScore())
        frame->StatusBar().SetPageLayout(score->GetViewMode());
}

// Gives the distance from the page origin, without sign. There are 3600 score units to the
// centimetre and 9144 to the inch (3600 * 2.54), so 18288 reads 2.00 inches or 5.1 cm. Without the
// application inches are used, and any other unit setting gives an empty text.
std::string CMelvora4View::PositionText(int32_t x, int32_t y) const
{
    const DevicePoint origin = m_controller ? m_controller->GetPageOriginScore() : DevicePoint{};
    const double dx = std::abs(double(x) - origin.x);
    const double dy = std::abs(double(y) - origin.y);
    const int32_t units = m_app ? m_app->GetPrefInt(48) : 0;
    char text[96];
    if (units == 1)
        std::snprintf(text, sizeof text, " %.1lf,%.1lf cm", dx / 3600, dy / 3600);
    else if (units == 0)
        std::snprintf(text, sizeof text, " %.2lf,%.2lf inches", dx / 9144, dy / 9144);
    else
        return {};
    return text;
}

void CMelvora4View::SyncBars()
{
    // Setting a bar's value makes Qt call scrollContentsBy. The flag stops that call from feeding
    // half-updated bars back into m_scroll.
    m_syncingBars = true;
    const ScrollAxis& x = m_scroll.Horizontal();
    const ScrollAxis& y = m_scroll.Vertical();
    // The range is set before the value, because a scroll bar clamps a value to the range it has
    // at that moment.
    horizontalScrollBar()->setRange(0, x.maximum);
    // The page is divided down to scroll units, so the unit must not be zero; the minimum of 1
    // covers a page smaller than a unit.
    horizontalScrollBar()->setPageStep(std::max(1, x.page / x.unit));
    horizontalScrollBar()->setSingleStep(std::max(1, x.line));
    horizontalScrollBar()->setValue(x.position);
    horizontalScrollBar()->setEnabled(x.maximum > 0);
    verticalScrollBar()->setRange(0, y.maximum);
    verticalScrollBar()->setPageStep(std::max(1, y.page / y.unit));
    verticalScrollBar()->setSingleStep(std::max(1, y.line));
    verticalScrollBar()->setValue(y.position);
    verticalScrollBar()->setEnabled(y.maximum > 0);
    m_syncingBars = false;
}

void CMelvora4View::scrollContentsBy(int, int)
{
    if (m_syncingBars)
        return;
    // The low byte of the code is the horizontal action and the high byte the vertical one, with
    // 0xFF for the axis that stays put. Hence one call per bar, each with its own value.
    m_scroll.OnScroll(kThumbTrack | (0xFF << 8), horizontalScrollBar()->value());
    m_scroll.OnScroll(0xFF | (kThumbTrack << 8), verticalScrollBar()->value());
    viewport()->update();
    m_topBand->update();
    m_leftBand->update();
}

void CMelvora4View::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QRect area = viewport()->geometry();
    // Both bands start in the corner above and left of the viewport, so positions along a band run
    // kBand pixels ahead of viewport positions.
    m_topBand->setGeometry(area.left() - kBand, area.top() - kBand, area.width() + kBand, kBand);
    m_leftBand->setGeometry(area.left() - kBand, area.top() - kBand, kBand, area.height() + kBand);
    // The extra scroll room and the limits depend on the widget's size, so a resize needs the full
    // refresh.
    OnUpdate(nullptr, 0, nullptr);
}

void CMelvora4View::PaintCanvas(QPainter& painter, const QRect& area)
{
    painter.fillRect(area, kCanvasGrey);
    if (!m_controller)
        return;
    if (m_document->IsBusyDocument()) {
        painter.setPen(Qt::black);
        painter.drawText(area.topLeft() + QPoint(2, 14), QString::fromStdString(LoadResString(63056)));
        // The timer is started from painting, so a view that never showed the busy text does not
        // poll.
        if (!m_busyTimer.isActive())
            m_busyTimer.start();
        return;
    }
    painter.save();
    // From here on drawing uses scrolled document pixels: the painter is shifted by the scroll
    // position, and the clip rectangle names the visible part in the same coordinates.
    painter.translate(-m_scroll.X(), -m_scroll.Y());
    const DeviceRect clip{m_scroll.X(), m_scroll.Y(), m_scroll.X() + area.width(), m_scroll.Y() + area.height()};
    CQtDeviceContext dc(painter, m_shapes);
    if (IsImagePane())
        m_controller->DrawPageImages(&dc, &clip);
    else
        m_controller->Draw(&dc, &clip);
    // Drawn after the score so that the open text editor lies over it; the pointer marks follow
    // and lie over both.
    if (!IsImagePane() && !IsPrintPreview())
        m_controller->DrawTextEditor(&dc);
    // The preview shows the pages as they print: no band, no ghost note.
    if (!IsPrintPreview())
        PaintPointerMarks(painter);
    painter.restore();
}

void CMelvora4View::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, true);
    PaintCanvas(painter, viewport()->rect());
}

void CMelvora4View::PaintRuler(QPainter& painter, bool vertical, int length)
{
    const QColor face = palette().color(QPalette::Button);
    if (!m_controller || m_document->IsBusyDocument()) {
        painter.fillRect(0, 0, vertical ? kBand : length, vertical ? length : kBand, face);
        return;
    }
    const DevicePoint origin = GetPageOrigin();
    // The page size comes in score units and is brought to pixels with m_zoom / 100 before it goes
    // to the ruler, whose scroll and origin values are pixels already.
    int32_t width = 0, height = 0;
    GetPageSize(width, height);
    if (vertical)
        m_verticalRuler.Draw(painter, length, GetRulerUnit(), m_scroll.Y(), origin.y,
                             static_cast<int>(height * m_zoom / 100), m_zoom);
    else
        m_horizontalRuler.Draw(painter, length, GetRulerUnit(), m_scroll.X(), origin.x,
                               static_cast<int>(width * m_zoom / 100), m_zoom);
}

// Renders the whole widget, ruler bands included, and not just the viewport.
QImage CMelvora4View::RenderVisible()
{
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    render(&image);
    return image;
}

double CMelvora4View::GetRulerUnit() const
{
    return RulerUnit(m_app, m_zoom);
}

DevicePoint CMelvora4View::GetPageOrigin() const
{
    return m_controller ? m_controller->GetPageOrigin() : DevicePoint{};
}

void CMelvora4View::GetPageSize(int32_t& width, int32_t& height) const
{
    width = height = 0;
    if (m_controller)
        m_controller->GetPageSizeScore(width, height);
}

// m_zoom is the inner zoom, and the factor turns it into the percentage the user sees. The
// constructor and OnZoom divide by the same factor to go the other way.
double CMelvora4View::GetZoomPercent() const
{
    return GetZoomPercentFactor(m_app) * m_zoom;
}

// Leaves scroll sizes and bars as they were; ZoomTo follows it with OnUpdate to bring them in line
// with the new zoom.
void CMelvora4View::SetZoom(double zoom)
{
    m_zoom = ClampZoom(zoom);
    if (m_controller)
        m_controller->SetZoom(m_zoom);
    viewport()->update();
}

// Returns the centre in score units. With scroll 1000, width 800 and zoom 50, the edges are 2000
// and 3600 and the centre is 2800. The 64-bit pixel keeps the multiplication by 100 from
// overflowing.
void CMelvora4View::VisibleCentre(bool lessBands, int& x, int& y) const
{
    const int w = lessBands ? viewport()->width() : this->width();
    const int h = lessBands ? viewport()->height() : this->height();
    const auto score = [this](int64_t pixel) { return static_cast<int>(pixel * 100 / m_zoom); };
    x = (score(m_scroll.X()) + score(int64_t{m_scroll.X()} + w)) / 2;
    y = (score(m_scroll.Y()) + score(int64_t{m_scroll.Y()} + h)) / 2;
}

void CMelvora4View::ZoomTo(double zoom, int x, int y, int mode)
{
    // Zoom comes first, since SetZoom may clamp it and the pixel positions below must use the
    // value really in force.
    SetZoom(zoom);
    const int64_t px = static_cast<int64_t>(x * m_zoom / 100);
    const int64_t py = static_cast<int64_t>(y * m_zoom / 100);
    int32_t pageWidth = 0, pageHeight = 0;
    GetPageSize(pageWidth, pageHeight);
    const int64_t pageHeightPixels = static_cast<int64_t>(pageHeight * m_zoom / 100);
    // The scroll limits must belong to the new zoom before the target is clamped to them. For x =
    // 2800 at zoom 100 in an 800 pixel viewport the target is 2400, or less if LimitX is smaller.
    OnUpdate(nullptr, 0, nullptr);
    m_document->UpdateAllViews(this, 0);
    const int64_t tx = std::clamp<int64_t>(px - viewport()->width() / 2, 0, m_scroll.LimitX());
    // Mode 1 takes off half the page instead of half the view. With y at the middle of the page,
    // as OnZoom passes it for the page width, this puts the page's top at the top of the view.
    const int64_t ty = std::clamp<int64_t>(py - (mode == 1 ? pageHeightPixels : viewport()->height()) / 2, 0,
                                           m_scroll.LimitY());
    m_scroll.ScrollToPosition(static_cast<int32_t>(tx), static_cast<int32_t>(ty));
    SyncBars();
    viewport()->update();
}

void CMelvora4View::ZoomIn()
{
    int x = 0, y = 0;
    VisibleCentre(false, x, y);
    ZoomTo(m_zoom * kZoomStep, x, y, 0);
}

void CMelvora4View::ZoomOut()
{
    int x = 0, y = 0;
    VisibleCentre(false, x, y);
    ZoomTo(m_zoom / kZoomStep, x, y, 0);
}

// Keeps the given score point where it is on screen. With factor 2, x = 100 and a centre of 300,
// the new centre is 200: the distance to the point halves from 200 to 100 while the scale doubles.
// The factor must not be zero.
void CMelvora4View::ZoomAtPoint(int x, int y, double factor)
{
    int cx = 0, cy = 0;
    VisibleCentre(false, cx, cy);
    const double l = 1 / factor;
    ZoomTo(m_zoom * factor, static_cast<int>((1 - l) * x + l * cx), static_cast<int>((1 - l) * y + l * cy), 0);
}

void CMelvora4View::ZoomToRect(const CSelectionRect& rect, int mode)
{
    const SelectionPoint a = rect.GetAnchor();
    const SelectionPoint b = rect.GetCurrent();
    // Summed in 64 bits, because two large 32-bit coordinates could overflow before they are
    // halved.
    const int midX = static_cast<int>((int64_t{a.scoreX} + b.scoreX) * 0.5);
    const int midY = static_cast<int>((int64_t{a.scoreY} + b.scoreY) * 0.5);
    // A rectangle that is not large is treated as a click: one step of the square root of 2 about
    // its middle, so two such steps double the zoom.
    if (!rect.IsLarge()) {
        ZoomAtPoint(static_cast<int>((int64_t{a.scoreX} + b.scoreX) / 2),
                    static_cast<int>((int64_t{a.scoreY} + b.scoreY) / 2), 1.4142135623730951);
        return;
    }
    const double width = std::abs(static_cast<double>(b.scoreX) - a.scoreX);
    const double height = std::abs(static_cast<double>(b.scoreY) - a.scoreY);
    const double visibleWidth = viewport()->width();
    const double visibleHeight = viewport()->height();
    double zoom = 0;
    // A flat rectangle is fitted by its one real dimension, which avoids a division by zero and is
    // how OnZoom asks for page width or height. Otherwise the smaller ratio wins so that both
    // sides fit: 1600 by 600 score units in an 800 by 600 view give min(0.5, 1), zoom 50.
    if (height == 0)
        zoom = 100 * (visibleWidth / width);
    else if (width == 0)
        zoom = 100 * (visibleHeight / height);
    else
        zoom = 100 * std::min(visibleWidth / width, visibleHeight / height);
    if (mode == 1)
        ZoomTo(zoom, midX, a.scoreY, 1);
    else
        ZoomTo(zoom, midX, midY, mode);
}

void CMelvora4View::OnZoom(int id)
{
    if (int percent = ZoomCommandPercent(id)) {
        const double factor = GetZoomPercentFactor(m_app);
        if (factor <= 0)
            return;
        int x = 0, y = 0;
        VisibleCentre(true, x, y);
        // The command names a displayed percentage, so it is divided back to the inner zoom: 150
        // percent with a factor of 1.25 becomes 120.
        ZoomTo(percent / factor, x, y, 0);
        return;
    }
    if (id != 40284 && id != 40285)
        return;
    EnsureController();
    if (!m_controller)
        return;
    const DevicePoint origin = m_controller->GetPageOriginScore();
    int32_t w = 0, h = 0;
    GetPageSize(w, h);
    if (w <= 0 || h <= 0)
        return;
    // The page's width (or height) as a dragged rectangle, corners carrying their pixels at this zoom.
    const auto point = [this](int32_t x, int32_t y) {
        return SelectionPoint{static_cast<int32_t>(x * m_zoom / 100), static_cast<int32_t>(y * m_zoom / 100), x, y};
    };
    CSelectionRect rect;
    // A line across the middle of the page fits its width, and mode 1 then shows the page from its
    // top. The other command draws a line from top to bottom and so fits the height, centred.
    if (id == 40284) {
        rect.Init(point(origin.x, origin.y + h / 2));
        rect.Update(point(origin.x + w, origin.y + h / 2));
        ZoomToRect(rect, 1);
    } else {
        rect.Init(point(origin.x + w / 2, origin.y));
        rect.Update(point(origin.x + w / 2, origin.y + h));
        ZoomToRect(rect, 0);
    }
}

// Takes scrolled document pixels, not score units. Mode 2 puts the point at the top left corner,
// as the page commands want; other modes centre it. The clamp keeps the target within the scroll
// range.
void CMelvora4View::ScrollToPoint(int x, int y, int mode)
{
    if (mode != 2) {
        x -= viewport()->width() / 2;
        y -= viewport()->height() / 2;
    }
    m_scroll.ScrollToPosition(std::clamp(x, 0, m_scroll.LimitX()), std::clamp(y, 0, m_scroll.LimitY()));
    SyncBars();
    viewport()->update();
}

void CMelvora4View::ScrollVertical(int code)
{
    // The vertical action goes in the high byte and 0xFF keeps the horizontal axis still. Nothing
    // is repainted when the position did not change.
    if (m_scroll.OnScroll(0xFF | (code << 8), 0)) {
        SyncBars();
        viewport()->update();
        m_leftBand->update();
    }
}

void CMelvora4View::wheelEvent(QWheelEvent* event)
{
    // The sign of the turn decides and its size is ignored: one wheel event is one line, or one
    // zoom step with Ctrl.
    const bool up = event->angleDelta().y() > 0;
    if (event->modifiers() & Qt::ControlModifier)
        up ? ZoomIn() : ZoomOut();
    else
        ScrollVertical(up ? kLineUp : kLineDown);
    event->accept();
}

void CMelvora4View::NextPage()
{
    if (!m_controller || m_controller->IsLastPage())
        return;
    // The page is turned before the origin is read, since the origin is that of the controller's
    // current page. The update at the end then refreshes status panes and rulers for it.
    m_controller->NextPage();
    const DevicePoint origin = m_controller->GetPageOrigin();
    ScrollToPoint(origin.x, origin.y, 2);
    OnUpdate(nullptr, 0, nullptr);
}

void CMelvora4View::PreviousPage()
{
    if (!m_controller)
        return;
    m_controller->PreviousPage();
    // Read after the call, so the view lands on whichever page the controller now holds.
    const DevicePoint origin = m_controller->GetPageOrigin();
    ScrollToPoint(origin.x, origin.y, 2);
    OnUpdate(nullptr, 0, nullptr);
}

void CMelvora4View::mousePressEvent(QMouseEvent* event)
{
    // Taken before the page selection and the tools below get a chance to change anything.
    TakeLayoutSnapshot();
    if (m_scanView)
        if (CZoomWnd* window = ScanViewWindow())
            window->BringClientToFront(m_scanView.get());
    // Viewport pixels plus the scroll position give document pixels. The page under the pointer is
    // selected first, so the menu or the tool that follows works on that page.
    if (m_controller && m_controller->SelectPageAtPoint(m_scroll.X() + event->position().toPoint().x(),
                                                        m_scroll.Y() + event->position().toPoint().y()))
        OnUpdate(nullptr, 0, nullptr);
    // A press that opens the menu ends here and does not reach PointerPress, so no tool acts on
    // it.
    if (event->button() == Qt::RightButton && RightPressOpensMenu()) {
        m_contextPosition = event->position().toPoint();
        BuildContextMenu()->exec(viewport()->mapToGlobal(m_contextPosition));
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->position().toPoint();
        // The hand mode is read once at the press; the drag then lasts until the left button is
        // released, even if the palette's mode changes meanwhile.
        m_handDragging = (CPaletteSet::Get().GetMode() & edit_mode::kHand) != 0;
        RefreshToolCursor(m_handDragging);
    }
    if (PointerPress(event))
        return;
    QAbstractScrollArea::mousePressEvent(event);
}

void CMelvora4View::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_handDragging) {
        m_handDragging = false;
        RefreshToolCursor();
    }
    const bool taken = PointerRelease(event);
    // Stands before the early return because it must run for a release whether or not a tool took
    // it.
    AfterActionCheck(true);
    if (taken)
        return;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CMelvora4View::mouseMoveEvent(QMouseEvent* event)
{
    m_lastMouse = event->position().toPoint();
    // The hand drags the page.
    if (m_handDragging && (event->buttons() & Qt::LeftButton)) {
        // Old position minus new, so the page follows the hand: moving the mouse 10 pixels to the
        // right lowers the scroll position by 10. m_dragFrom is then moved up, so each step counts
        // from the last one.
        const QPoint delta = m_dragFrom - m_lastMouse;
        if (!delta.isNull()) {
            m_dragFrom = m_lastMouse;
            m_scroll.ScrollToPosition(std::clamp(m_scroll.X() + delta.x(), 0, m_scroll.LimitX()),
                                      std::clamp(m_scroll.Y() + delta.y(), 0, m_scroll.LimitY()));
            SyncBars();
            viewport()->update();
            m_topBand->update();
            m_leftBand->update();
        }
        RefreshToolCursor(true);
        return;
    }
    if (m_controller && !IsImagePane() && m_app && m_app->GetMainFrame() && m_zoom > 0) {
        // Back from pixels to score units: scroll 500 plus mouse 100 at zoom 50 gives 1200. The
        // test for a positive zoom above protects this division.
        const int32_t x = static_cast<int32_t>((m_scroll.X() + m_lastMouse.x()) * 100 / m_zoom);
        const int32_t y = static_cast<int32_t>((m_scroll.Y() + m_lastMouse.y()) * 100 / m_zoom);
        m_app->GetMainFrame()->SetPaneText(3, PositionText(x, y));
    }
    PointerMove(event);
    QAbstractScrollArea::mouseMoveEvent(event);
}

bool CMelvora4View::viewportEvent(QEvent* event)
{
    // The mouse leaving the canvas is an event of the viewport, which Qt passes through this
    // method. It still goes on to the base class after PointerLeave has seen it.
    if (event->type() == QEvent::Leave)
        PointerLeave();
    return QAbstractScrollArea::viewportEvent(event);
}
