// The score view's link to the scan view window: the window follows the
// pointer over the score and shows the scanned page around the staff under it.

#include <QApplication>
#include <QMetaObject>
#include <QPainter>

#include <algorithm>

#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/Melvora4View.h"
#include "app/ScanViewLink.h"
#include "app/ZoomWnd.h"
#include "editing/ScoreEditController.h"
#include "images/Gear.h"
#include "layout/ScorePage.h"
#include "score/Part.h"
#include "score/Score.h"
#include "dialogs/layout/ui/EMFFrame.h"

namespace {

constexpr uint32_t kFollowPointer = 0x10000;
// A mask, not one flag: a bit anywhere in the second byte switches synchronising on.
constexpr uint32_t kSynchronise = 0xFF00;
constexpr int kZoomNormal = 285, kShowHide = CZoomWnd::kShowHideCommand;
// Paper of a bilevel page in the window.
constexpr QRgb kPaleYellow = qRgb(255, 255, 192);

} // namespace

bool CMelvora4View::CScanViewClient::EraseScanView(QPainter&, int value)
{
    CZoomWnd* window = m_view.ScanViewWindow();
    return value != 0 && window && window->isVisible() && (window->Flags() & kSynchronise) && window->Image()->Image();
}

void CMelvora4View::CScanViewClient::PostCommand(int id)
{
    // Queued, so the command runs from the event loop after the caller has returned; with the view
    // as context object, Qt drops it if the view dies first.
    QMetaObject::invokeMethod(&m_view, [view = &m_view, id] { view->OnCommand(id); }, Qt::QueuedConnection);
}

void CMelvora4View::CScanViewClient::Draw(QPainter& painter, bool force)
{
    CZoomWnd* window = m_view.ScanViewWindow();
    if (!window || QWidget::mouseGrabber() == m_view.viewport())
        return;
    const int zoom = window->GetMagnification();
    // The focus is held in unscaled page pixels: (400, 300) at zoom 50 becomes (200, 150).
    const QPoint focus = window->FocusPoint() * zoom / 100;
    bool loaded = false;
    if ((window->Flags() & kSynchronise) && m_view.m_controller) {
        int page = 0;
        const std::string path = ImagePath(page);
        loaded = window->SetImage(path, page);
    }
    const ImageRecord* record = window->Image()->Image();
    if (!record)
        return;
    // The scaled copy is reused only under force with record and zoom unchanged. A fresh load
    // counts by itself, since a new page may sit at the old record's address.
    if (!force || loaded || m_record != record || m_zoom != zoom)
        Prepare(record, zoom);
    const QSize target = window->size();
    // Centres the focus but stops at the page's top left edge: in a window 300 wide, x 400 gives
    // 250 and x 100 gives 0.
    const QPoint origin(std::max(0, focus.x() - target.width() / 2), std::max(0, focus.y() - target.height() / 2));
    painter.fillRect(window->rect(), window->palette().color(QPalette::Mid));
    painter.drawImage(-origin, m_scaled);
}

// Looks up the staff slot that ScanViewFollowPointer stored; a slot below 0, no current page or no
// image entry gives an empty path and page 0.
std::string CMelvora4View::CScanViewClient::ImagePath(int& page) const
{
    std::string path;
    int32_t number = 0;
    page = 0;
    const CScorePage* current = m_view.m_controller->GetCurrentPage();
    const CPart* part = current ? current->GetPart() : nullptr;
    if (!part || m_view.m_scanViewStaff < 0 || !part->GetPageImageInfo(m_view.m_scanViewStaff, path, number))
        return {};
    page = number + 1; // the list counts pages from 0
    return path;
}

void CMelvora4View::CScanViewClient::Prepare(const ImageRecord* record, int zoom)
{
    m_record = record;
    m_zoom = zoom;
    QImage image = RecordToQImage(record);
    // Set before the scaling, because smooth scaling blends the two colours and its result no
    // longer has a two-entry table.
    if (image.format() == QImage::Format_Mono)
        image.setColorTable({qRgb(0, 0, 0), kPaleYellow});
    // The floor of 1 keeps a small zoom from asking for an empty image: 50 pixels at zoom 1 would
    // give 0.
    m_scaled = zoom == 100 ? image
                           : image.scaled(std::max(1, image.width() * zoom / 100), std::max(1, image.height() * zoom / 100),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

CZoomWnd* CMelvora4View::ScanViewWindow() const
{
    return m_app && m_app->GetMainFrame() ? m_app->GetMainFrame()->ScanViewWindow() : nullptr;
}

void CMelvora4View::RegisterWithScanView()
{
    CZoomWnd* window = ScanViewWindow();
    if (!window)
        return;
    // Made at the first registration and then kept, since the window is handed the raw pointer.
    if (!m_scanView)
        m_scanView = std::make_unique<CScanViewClient>(*this);
    window->AddClient(m_scanView.get());
}

void CMelvora4View::LeaveScanView()
{
    CZoomWnd* window = ScanViewWindow();
    if (!window || !m_scanView)
        return;
    if (window->RemoveClient(m_scanView.get()) == 0) {
        window->SetImage({}, 0);
        window->Refresh(nullptr, 0, true);
    }
}

void CMelvora4View::ScanViewFollowPointer(int x, int y)
{
    CZoomWnd* window = ScanViewWindow();
    if (!window || !window->isVisible() || !(window->Flags() & kFollowPointer) || !m_controller || !m_scanView)
        return;
    window->AddClient(m_scanView.get());
    int slot = -1;
    const DevicePoint point = m_controller->MapToImagePoint(x, y, slot);
    // Compared before the new slot is stored, so over a staff Refresh gets true only when the
    // pointer has moved to another one.
    const bool changed = slot != m_scanViewStaff;
    m_scanViewStaff = slot;
    if (slot < 0) {
        window->SetImage({}, 0);
        window->Refresh(nullptr, 1, true);
        return;
    }
    const QPoint focus(point.x, point.y);
    window->Refresh(&focus, 1, changed);
}

bool CMelvora4View::OnScanViewCommand(int id)
{
    if (id < kZoomNormal || id > kShowHide)
        return false;
    CZoomWnd* window = ScanViewWindow();
    if (!window)
        return true;
    const auto show = [&] {
        // A split view gives up its image pane to the window.
        if (m_paneCount == 2)
            if (CEMFSplitter* splitter = Splitter())
                splitter->DeleteImagePane();
        // Registering comes before the refresh, so that this view is already a client when the
        // window is asked to redraw.
        RegisterWithScanView();
        window->show();
        window->Refresh(nullptr, 1, true);
    };
    if (id == kShowHide) {
        if (!window->isVisible()) {
            show();
        } else {
            window->hide();
            // A single pane takes the page image back below the score.
            if (m_paneCount <= 1)
                if (CEMFSplitter* splitter = Splitter())
                    splitter->SplitAt(height() / 2);
        }
        return true;
    }
    // A mode command also opens a hidden window, and the mode is set first so that the opening
    // refresh already finds it.
    window->SetMode(CZoomWnd::FindModeByClientCommand(id));
    if (!window->isVisible())
        show();
    return true;
}

std::optional<CMelvora4View::CommandState> CMelvora4View::ScanViewCommandState(int id) const
{
    if (id < kZoomNormal || id > kShowHide)
        return std::nullopt;
    const CZoomWnd* window = ScanViewWindow();
    // Without a window the ids still belong here, so they get a state of their own; the empty
    // optional is kept for ids outside the range.
    if (!window)
        return CommandState{false, -1};
    if (id == kShowHide)
        return CommandState{true, window->isVisible() ? 1 : 0};
    const bool on = window->isVisible() && window->IsMode(CZoomWnd::FindModeByClientCommand(id));
    return CommandState{true, on ? 1 : 0};
}

// Notes whether parameter 0 is nonzero, so that AfterActionCheck can see it fall to zero: 3 to 0
// acts, 3 to 2 or 0 to 0 does not.
void CMelvora4View::TakeLayoutSnapshot()
{
    const CScore* score = m_document->GetScore();
    m_layoutSnapshot = score && score->GetParam(0) != 0;
}

void CMelvora4View::AfterActionCheck(bool clearPanes)
{
    const CScore* score = m_document->GetScore();
    if (!m_layoutSnapshot || !score || score->GetParam(0) != 0)
        return;
    // Disarmed before anything else, so one snapshot acts at most once.
    m_layoutSnapshot = false;
    const CZoomWnd* window = ScanViewWindow();
    // With a saved main view the change is only noted there and the live window is left as it is.
    if (m_savedMainView) {
        m_savedMainView->scanViewShown = true;
        if (clearPanes)
            m_savedMainView->paneCount = 1;
    } else if (window && !window->isVisible()) {
        // The command toggles, so it is sent only while the window is hidden; a visible one would
        // be closed by it.
        OnCommand(kShowHide);
    }
}
