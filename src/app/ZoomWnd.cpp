/*
 * Manages the floating scan window: its placement, zoom mode, page image and the views that paint
 * it. CreateScanViewWindow loads the saved position and flags, and the destructor writes them back
 * only after that has happened. The client array is kept without gaps, and its front entry paints
 * the window and receives close requests. Refresh stores the value to show and repaints at once,
 * which leads through paintEvent to that client.
 */
#include "app/ZoomWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <strings.h>

#include "app/WindowRect.h"
#include "images/Gear.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kCaption = 111;
constexpr uint32_t kFlagsEntry = 296;
constexpr uint32_t kRectEntry = 297;
// Indexed by mode, like the commands below; the chosen bit fills the low byte of m_flags and
// selects 100, 50 or 25 percent.
constexpr uint32_t kModeBits[3] = {1, 2, 4};
constexpr int kClientCommands[3] = {285, 286, 287};
constexpr int kDefaultWidth = 256;
constexpr int kDefaultTop = 140;
constexpr int kDefaultBottom = 396;

// Section, entry and default of a profile entry string "Section\nEntry\nDefault".
struct ProfileEntry {
    std::string section, entry, fallback;
};
ProfileEntry EntryOf(uint32_t id)
{
    const std::string& text = LoadResString(id);
    ProfileEntry e;
    const std::size_t a = text.find('\n');
    // Without a first line break there can't be a second, so b takes over npos. Fields that are
    // absent stay empty.
    const std::size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
    e.section = text.substr(0, a);
    if (a != std::string::npos)
        e.entry = text.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    if (b != std::string::npos)
        e.fallback = text.substr(b + 1);
    return e;
}

} // namespace

QRect MoveRectInside(QRect rect, const QRect& workArea)
{
    if (rect.right() > workArea.right())
        rect.moveRight(workArea.right());
    if (rect.bottom() > workArea.bottom())
        rect.moveBottom(workArea.bottom());
    // Left and top are tested last, so a rectangle larger than the area ends up at its left and
    // top edges. One 1200 wide at 100 in an area from 0 to 999 goes to -200, then to 0.
    if (rect.left() < workArea.left())
        rect.moveLeft(workArea.left());
    if (rect.top() < workArea.top())
        rect.moveTop(workArea.top());
    return rect;
}

CZoomWnd::CZoomWnd(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_image(std::make_unique<CGear>())
{
    setWindowTitle(QString::fromStdString(LoadResString(kCaption)));
}

CZoomWnd::~CZoomWnd()
{
    // A window that was never placed would overwrite the stored rectangle and flags with its
    // initial ones.
    if (m_created)
        SaveState();
}

void CZoomWnd::SaveState() const
{
    WriteProfileRectById(kRectEntry, geometry());
    const ProfileEntry flags = EntryOf(kFlagsEntry);
    if (!flags.section.empty())
        CProfile::App().WriteProfileInt(flags.section, flags.entry, m_flags);
}

void CZoomWnd::CreateScanViewWindow(const QRect& workArea)
{
    if (m_created)
        return;
    m_created = true;
    // QRect's right() is the last pixel, hence the 1: an area 1920 wide from 0 puts the window at
    // 1664. Its height is 396 - 140 = 256.
    QRect rect(QPoint(workArea.right() + 1 - kDefaultWidth, workArea.top() + kDefaultTop),
               QSize(kDefaultWidth, kDefaultBottom - kDefaultTop));
    if (const auto stored = GetProfileRectById(kRectEntry); stored && stored->isValid() && !stored->isEmpty())
        rect = MoveRectInside(*stored, workArea);
    setGeometry(rect);
    const ProfileEntry flags = EntryOf(kFlagsEntry);
    // The default flags have 4 in their low byte, so without a stored value the window shows 25
    // percent.
    m_flags = flags.section.empty() ? kDefaultFlags
                                    : uint32_t(CProfile::App().GetProfileInt(flags.section, flags.entry,
                                                                              int(kDefaultFlags)));
}

int CZoomWnd::LeadingClients() const
{
    // As the array has no gaps, this is the number of clients.
    int n = 0;
    while (n < kMaxClients && m_clients[size_t(n)])
        ++n;
    return n;
}

int CZoomWnd::AddClient(IZoomWndClient* client)
{
    if (!client || m_clients[0] == client)
        return LeadingClients();
    auto it = std::find(m_clients.begin(), m_clients.end(), client);
    // A new client takes over the last slot, so with all eight in use the least recent one drops
    // out. The shift then frees slot 0: adding C to A, B, C gives C, A, B, and adding D gives D,
    // A, B, C.
    if (it == m_clients.end())
        it = m_clients.end() - 1;
    std::move_backward(m_clients.begin(), it, it + 1);
    m_clients[0] = client;
    return LeadingClients();
}

int CZoomWnd::RemoveClient(IZoomWndClient* client)
{
    const auto it = std::find(m_clients.begin(), m_clients.end(), client);
    // A null client would match an empty slot, so it is ruled out here. Clients aren't owned, and
    // one must be removed before it is destroyed, because painting and closing call through these
    // pointers.
    if (client && it != m_clients.end()) {
        std::move(it + 1, m_clients.end(), it);
        m_clients.back() = nullptr;
    }
    return LeadingClients();
}

int CZoomWnd::BringClientToFront(IZoomWndClient* client)
{
    const auto it = std::find(m_clients.begin(), m_clients.end(), client);
    if (!client || it == m_clients.end())
        return kMaxClients;
    const int index = int(it - m_clients.begin());
    // Swaps instead of shifting: bringing C forward in A, B, C gives C, B, A. The result is the
    // client's former index, or kMaxClients if it isn't listed.
    std::swap(m_clients[0], *it);
    return index;
}

bool CZoomWnd::SetImage(const std::string& path, int page)
{
    if (path.empty()) {
        m_path.clear();
        m_image->Clear();
        return false;
    }
    // False also means that the page is already loaded, so it doesn't signal failure by itself.
    // Paths are compared without regard to case.
    if (m_image->Image() && page == m_page && strcasecmp(path.c_str(), m_path.c_str()) == 0)
        return false;
    m_path = path;
    m_page = page;
    m_image->Clear();
    std::error_code error;
    // The error_code form reports a file system error as false instead of throwing.
    return std::filesystem::exists(path, error) && m_image->LoadFromFile(path.c_str(), page, 0) == 0;
}

bool CZoomWnd::Refresh(const QPoint* point, int value, bool erase)
{
    // The flag suppresses one call and is used up by it, even when the window is hidden.
    if (m_flags & kSkipRefresh) {
        m_flags &= ~kSkipRefresh;
        return false;
    }
    if (!isVisible())
        return false;
    // Hands the keyboard focus back to the parent if this window holds it.
    if (hasFocus() && parentWidget())
        parentWidget()->setFocus();
    if (point)
        m_focus = *point;
    m_value = value;
    m_erase = erase;
    repaint();
    return true;
}

void CZoomWnd::SetMode(int index)
{
    if (index < 0 || index > 2)
        return;
    // Replaces just the low byte, so other flags survive: 0x10104 with index 0 becomes 0x10101.
    m_flags = (m_flags & ~0xFFu) | kModeBits[index];
    if (isVisible())
        Refresh(nullptr, m_value, true);
}

bool CZoomWnd::IsMode(int index) const
{
    return index >= 0 && index <= 2 && (m_flags & 0xFF) == kModeBits[index];
}

int CZoomWnd::FindModeByClientCommand(int command)
{
    for (int i = 0; i < 3; ++i)
        if (kClientCommands[i] == command)
            return i;
    return -1;
}

int CZoomWnd::GetMagnification() const
{
    switch (m_flags & 0xFF) {
    case 2: return 50;
    case 4: return 25;
    // Covers mode bit 1 and also any low byte that matches no mode, which stored flags may
    // contain.
    default: return 100;
    }
}

void CZoomWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    IZoomWndClient* client = m_clients[0];
    // The window fills the background itself if there is no client or the client declines to
    // erase.
    if (!client || !client->EraseScanView(painter, m_value))
        painter.fillRect(rect(), palette().color(QPalette::Mid));
    if (client)
        client->PaintScanView(painter, m_value);
}

void CZoomWnd::closeEvent(QCloseEvent* event)
{
    if (IZoomWndClient* client = m_clients[0]) {
        // The window stays open and the front client is sent the show/hide command instead,
        // leaving the hiding to it. Without a client the window closes normally.
        event->ignore();
        client->PostCommand(kShowHideCommand);
        return;
    }
    QWidget::closeEvent(event);
}
