/*
 * Tests the zoom window with small clients that record what it asks of them. Clients join a list
 * of at most eight, newest at index 0, and the one in front paints the window. Closing with a
 * client present is passed on as a posted command instead of hiding the window.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>

#include "app/ZoomWnd.h"

namespace {

class Client final : public IZoomWndClient {
public:
    std::vector<int> posted;
    int paints = 0;
    void PaintScanView(QPainter&, int) override { ++paints; }
    void PostCommand(int id) override { posted.push_back(id); }
};

TEST(ZoomWnd, StoredRectangleComesBackInsideTheWorkArea)
{
    const QRect area(0, 0, 1400, 900);
    struct Case {
        QRect stored;
        QPoint topLeft;
    };
    // In a 1400 x 900 area a 256 x 256 rectangle can start at 1400 - 256 = 1144 and 900 - 256 =
    // 644 at most. So (1144, 644) stays put and (1145, 645) moves back by one pixel.
    const Case cases[] = {
        {QRect(1300, 100, 256, 256), QPoint(1144, 100)},
        {QRect(-50, 800, 256, 256), QPoint(0, 644)},
        {QRect(-50, -20, 256, 256), QPoint(0, 0)},
        {QRect(100, 100, 256, 256), QPoint(100, 100)},
        {QRect(1144, 644, 256, 256), QPoint(1144, 644)},
        {QRect(1145, 645, 256, 256), QPoint(1144, 644)},
    };
    for (const Case& c : cases) {
        const QRect moved = MoveRectInside(c.stored, area);
        EXPECT_EQ(moved.topLeft(), c.topLeft) << c.stored.x() << "," << c.stored.y();
        EXPECT_EQ(moved.size(), c.stored.size());
    }
}

TEST(ZoomWnd, EightClientsNewestFirst)
{
    CZoomWnd window;
    Client clients[9];
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(window.AddClient(&clients[i]), i + 1);
    EXPECT_EQ(window.AddClient(&clients[8]), 8);
    EXPECT_EQ(window.Client(0), &clients[8]);
    EXPECT_EQ(window.Client(7), &clients[1]) << "the oldest dropped out";
    EXPECT_EQ(window.AddClient(&clients[8]), 8);
    EXPECT_EQ(window.Client(1), &clients[7]);
    // The return value is the old index. The client swaps places with the one in front: 8 7 6 5
    // becomes 5 7 6 8, so clients[8] lands at index 3.
    EXPECT_EQ(window.BringClientToFront(&clients[5]), 3);
    EXPECT_EQ(window.Client(0), &clients[5]);
    EXPECT_EQ(window.Client(3), &clients[8]);
    // This client dropped out of the full list earlier; 8 means it was not found, and the order
    // stays as it was.
    EXPECT_EQ(window.BringClientToFront(&clients[0]), 8);
    EXPECT_EQ(window.RemoveClient(&clients[5]), 7);
    EXPECT_EQ(window.Client(0), &clients[7]);
    EXPECT_EQ(window.Client(7), nullptr);
}

TEST(ZoomWnd, ClosingWithAClientAsksTheView)
{
    CZoomWnd window;
    Client client;
    window.show();
    window.AddClient(&client);
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(client.posted, std::vector<int>{288});
    window.RemoveClient(&client);
    window.close();
    EXPECT_FALSE(window.isVisible());
}

TEST(ZoomWnd, ModesAndRefresh)
{
    CZoomWnd window;
    EXPECT_EQ(CZoomWnd::FindModeByClientCommand(285), 0);
    EXPECT_EQ(CZoomWnd::FindModeByClientCommand(287), 2);
    // Commands 285 to 287 stand for modes 0 to 2. The neighbours 284 and 288 are no modes; 288 is
    // what closing posts.
    EXPECT_EQ(CZoomWnd::FindModeByClientCommand(288), -1);
    EXPECT_EQ(CZoomWnd::FindModeByClientCommand(284), -1);
    const int magnification[] = {100, 50, 25};
    for (int i = 0; i < 3; ++i) {
        window.SetMode(i);
        EXPECT_TRUE(window.IsMode(i));
        EXPECT_EQ(window.GetMagnification(), magnification[i]);
    }
    Client client;
    window.AddClient(&client);
    EXPECT_FALSE(window.Refresh(nullptr, 0, false)) << "hidden";
    window.show();
    window.SetFlags(window.Flags() | CZoomWnd::kSkipRefresh);
    EXPECT_FALSE(window.Refresh(nullptr, 0, false));
    const QPoint at(40, 50);
    EXPECT_TRUE(window.Refresh(&at, 3, true));
    EXPECT_EQ(window.FocusPoint(), at);
    // Grabbing renders the window at once, so the paint count can be checked without waiting for
    // the event loop.
    window.grab();
    EXPECT_GT(client.paints, 0) << "the first client paints the window";
    EXPECT_FALSE(window.SetImage("", 1));
    EXPECT_FALSE(window.SetImage("/no/such/page.tif", 1));
}

} // namespace
