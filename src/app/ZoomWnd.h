#pragma once
// The scan view window: one floating tool window that shows the page image
// of the score around the score view's mouse position at 100, 50 or 25
// percent. Its clients (score views, most recent first) paint it.

#include <QRect>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

class CGear;
class QPainter;

// A score view using the scan view window.
class IZoomWndClient {
public:
    virtual ~IZoomWndClient() = default;
    // Erases the background; false leaves it to the window.
    virtual bool EraseScanView(QPainter& painter, int value) { (void)painter, (void)value; return false; }
    virtual void PaintScanView(QPainter& painter, int value) = 0;
    // Command 288 (Show/Hide Scan View window) posted to the view.
    virtual void PostCommand(int id) = 0;
};

// The rectangle moved (never resized) to lie inside the work area: right,
// bottom, left and top edges tested in that order.
QRect MoveRectInside(QRect rect, const QRect& workArea);

class CZoomWnd final : public QWidget {
public:
    static constexpr int kMaxClients = 8;
    static constexpr uint32_t kDefaultFlags = 65796;
    static constexpr uint32_t kSkipRefresh = 0x8000;
    static constexpr int kShowHideCommand = 288;

    explicit CZoomWnd(QWidget* owner = nullptr);
    ~CZoomWnd() override;

    // Places the window from the profile (default: 256 pixels wide at the
    // right of the work area, 140 to 396 below its top) and reads its mode.
    void CreateScanViewWindow(const QRect& workArea);

    int AddClient(IZoomWndClient* client);
    int RemoveClient(IZoomWndClient* client);
    int BringClientToFront(IZoomWndClient* client);
    IZoomWndClient* Client(int index) const { return index >= 0 && index < kMaxClients ? m_clients[size_t(index)] : nullptr; }

    bool SetImage(const std::string& path, int page);
    CGear* Image() const { return m_image.get(); }
    bool Refresh(const QPoint* point, int value, bool erase);
    QPoint FocusPoint() const { return m_focus; }

    void SetMode(int index);
    bool IsMode(int index) const;
    static int FindModeByClientCommand(int command);
    int GetMagnification() const;
    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int LeadingClients() const;
    void SaveState() const;

    std::array<IZoomWndClient*, kMaxClients> m_clients{};
    uint32_t m_flags = 65794;
    std::string m_path;
    int m_page = 0;
    std::unique_ptr<CGear> m_image;
    QPoint m_focus;
    int m_value = 0;
    bool m_erase = false;
    bool m_created = false;
};
