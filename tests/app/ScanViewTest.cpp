// The scan view window beside a score: its commands, closing it, and the page
// image following the pointer.

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QTest>

#include "AppFixture.h"
#include "app/MainFrame.h"
#include "app/Melvora4View.h"
#include "app/ZoomWnd.h"
#include "images/Gear.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

CMelvora4View* ScorePane(CMainFrame& frame, CMelvora4Doc* document)
{
    CEMFFrame* emf = frame.FrameOf(document);
    return emf ? dynamic_cast<CMelvora4View*>(emf->GetSplitter().ScorePane()) : nullptr;
}

int Checked(CMelvora4View& view, int id)
{
    return view.UpdateCommand(id)->checked;
}

} // namespace

TEST_F(AppTest, TheScanViewCommandsShowTheWindowInPlaceOfTheImagePaneAndClosingItPostsShowHide)
{
    const std::string image = folder.File("page1.bmp");
    QImage scan(400, 500, QImage::Format_Mono);
    scan.fill(1);
    ASSERT_TRUE(scan.save(QString::fromStdString(image), "BMP"));
    const std::string path = ScoreWithPageImage(image, folder.File("with-image.enf"));
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(path);
    ASSERT_NE(document, nullptr);
    CMainFrame& frame = *app.GetMainFrame();
    frame.show();
    ProcessEvents(100);
    CEMFSplitter& splitter = frame.FrameOf(document)->GetSplitter();
    ASSERT_EQ(splitter.PaneCount(), 2);
    CMelvora4View* view = ScorePane(frame, document);
    ASSERT_NE(view, nullptr);
    CZoomWnd* window = frame.ScanViewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Checked(*view, 288), 0);
    EXPECT_EQ(Checked(*view, 285), 0) << "no zoom is marked while the window is hidden";

    // 50 % shows the window; the image pane gives way to it.
    EXPECT_TRUE(view->OnCommand(286));
    ProcessEvents(50);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->GetMagnification(), 50);
    EXPECT_EQ(splitter.PaneCount(), 1);
    view = ScorePane(frame, document);
    EXPECT_EQ(Checked(*view, 288), 1);
    EXPECT_EQ(Checked(*view, 286), 1);
    EXPECT_EQ(Checked(*view, 285), 0);
    EXPECT_EQ(window->Client(0) != nullptr, true);

    // Closing the window asks the view, which hides it and splits again.
    window->close();
    ProcessEvents(50);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(splitter.PaneCount(), 2);

    // Show it again and let the pointer run over the score: with the bars
    // recognised from page 1, the window loads that page around the pointer.
    view = ScorePane(frame, document);
    CPart* part = document->GetScore()->GetPart(0);
    CSystemManager& manager = part->GetSystemManager();
    for (int s = 0; s < manager.GetSystemCount(); ++s)
        for (int m = 0; m < manager.GetSystem(s)->GetMeasureCount(); ++m) {
            CPageRect rect;
            rect.left = 0;
            rect.right = 400;
            rect.top = 100;
            rect.bottom = 160;
            rect.pageIndex = 0;
            manager.GetSystem(s)->GetMeasure(m)->SetRecogRect(rect);
        }
    ASSERT_EQ(splitter.PaneCount(), 2);
    const QPointer<CMelvora4View> givenUp = dynamic_cast<CMelvora4View*>(splitter.ImagePane()->Widget());
    ASSERT_FALSE(givenUp.isNull());
    EXPECT_TRUE(view->OnCommand(288));
    ProcessEvents(50);
    ASSERT_TRUE(window->isVisible());
    view = ScorePane(frame, document);
    QWidget* canvas = view->viewport();
    for (int y = 5; y < canvas->height() && view->GetScanViewStaff() < 0; y += 4)
        QTest::mouseMove(canvas, QPoint(canvas->width() / 3, y));
    EXPECT_EQ(view->GetScanViewStaff(), 0);
    ProcessEvents(50);
    ASSERT_NE(window->Image()->Image(), nullptr) << "page 1 of the image was loaded";
    const QImage shown = window->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(255, 255, 192))
        << "the paper of a bilevel page is pale yellow";

    // Hidden, then the last view gone: the window forgets the image.
    view->OnCommand(288);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(app.CloseDocument(document));
    // The pane given up still waits for its deletion: it no longer holds the document.
    if (givenUp) {
        EXPECT_EQ(givenUp->GetScoreDocument(), nullptr);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(givenUp.isNull());
    EXPECT_EQ(window->Client(0), nullptr);
    EXPECT_EQ(window->Image()->Image(), nullptr);
}

TEST_F(AppTest, AnActionThatUndoesTheRecognisedLayoutOpensTheScanViewWindowOnce)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    CMainFrame& frame = *app.GetMainFrame();
    frame.show();
    ProcessEvents(100);
    CMelvora4View* view = ScorePane(frame, document);
    ASSERT_NE(view, nullptr);
    CZoomWnd* window = frame.ScanViewWindow();
    CScore* model = document->GetScore();
    const QPoint at(view->viewport()->width() - 5, view->viewport()->height() - 5);

    // A click that leaves the layout as it was opens nothing.
    model->SetParam(0, 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(window->isVisible());

    // The flag cleared between press and release (an edit that moved page elements).
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    model->SetParam(0, 0);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    ProcessEvents(50);
    EXPECT_TRUE(window->isVisible());

    // Hidden again, later actions on the edited layout leave it hidden.
    view->OnCommand(288);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(window->isVisible());
}
