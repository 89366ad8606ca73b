// The start-up picture: its place, its own timer, and closing at start-up.

#include "AppFixture.h"

#include "app/Splash.h"

TEST(Splash, SitsInTheMiddleOfTheWorkAreaWithHalvesRoundedTowardZero)
{
    EXPECT_EQ(SplashGeometry(QRect(0, 0, 1920, 1040)), QRect(733, 246, 454, 548));
    EXPECT_EQ(SplashGeometry(QRect(0, 0, 1025, 769)), QRect(285, 110, 454, 548));
    // A work area smaller than the picture puts it partly off the top left.
    EXPECT_EQ(SplashGeometry(QRect(0, 0, 400, 500)), QRect(-27, -24, 454, 548));
}

TEST_F(AppTest, TheSplashClosesByItselfOnTimer16Only)
{
    CSplash splash;
    splash.OnInitDialog();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_TRUE(splash.IsTimerRunning());
    EXPECT_EQ(splash.TimerInterval(), 3000);
    splash.OnTimer(15);
    EXPECT_TRUE(splash.isVisible()) << "another timer leaves it";
    splash.OnTimer(CSplash::kCloseTimer);
    EXPECT_FALSE(splash.isVisible());
    EXPECT_FALSE(splash.IsTimerRunning());
}

TEST_F(AppTest, StartUpClosesTheSplashOnceTheCommandLineIsHandled)
{
    CMelvora4App& app = MakeApp();
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(score)}));
    ASSERT_NE(app.GetSplash(), nullptr);
    EXPECT_FALSE(app.GetSplash()->isVisible());
    EXPECT_FALSE(app.GetSplash()->IsTimerRunning());
    EXPECT_EQ(app.GetDocuments().size(), 1u);
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
}
