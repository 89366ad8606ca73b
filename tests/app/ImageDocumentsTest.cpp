/*
 * Drives the application's image documents from end to end: image files are written to a temporary
 * folder, opened through the application, and then paged, edited, saved, recognised or closed by
 * command ids. Results are read from the document, its view, the status bar and the files on disk.
 * Opening an image yields no score document, so the tests reach it through the application's image
 * document collection. Questions and modal dialogs hold up the call that raises them, so each
 * answer or timer has to be set before the command that needs it.
 */
#include "AppFixture.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "app/CommandTable.h"
#include "app/ControlBars.h"
#include "app/ImageDocuments.h"
#include "dialogs/palettes/ui/ToolBox.h"
#include "images/ImageDoc.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/ui/ImageDialogs.h"
#include "recognition/driver/ui/RecognitionDlg.h"
#include "support/ModalScript.h"

namespace {

// Writes a multi-page bilevel TIFF. One side grows by a pixel with each page, 200, 201, 202, so
// the pages differ. A failed ASSERT leaves just this helper and the calling test goes on, so
// callers notice a missing file when they open it.
void WritePages(const std::string& path, int count)
{
    std::vector<ImagePtr> pages;
    // pages owns the images and raw borrows them for the C-style call. The borrowed pointers stay
    // valid when pages grows, because the smart pointers move and the images don't.
    std::vector<const ImageRecord*> raw;
    for (int i = 0; i < count; ++i) {
        pages.emplace_back(NewBilevelImage(300, 200 + i));
        SetBilevelRect(pages.back().get(), 0, 0, 200 + i, 300, 0);
        raw.push_back(pages.back().get());
    }
    ASSERT_EQ(SaveImages(path.c_str(), raw.data(), count, FORMAT_TIFF_G4), IMAGE_OK);
}

using ImageDocumentsTest = AppTest;

TEST_F(ImageDocumentsTest, OpensPagesAndRoutesTheirCommands)
{
    CMelvora4App& app = Start();
    const std::string path = folder.File("three.tif");
    WritePages(path, 3);
    EXPECT_EQ(app.OpenDocumentFile(path), nullptr) << "not a score";
    CImageDocuments& images = *app.GetImageDocuments();
    ASSERT_EQ(images.Documents().size(), 1u);
    CImageDoc* document = images.ActiveDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(images.ActiveView()->ZoomPercent(), 33);
    EXPECT_EQ(app.GetMainFrame()->StatusBar().PaneText(2), " Page 1 / 3");
    EXPECT_EQ(app.GetMainFrame()->StatusBar().PaneText(10), "33%");

    // The page index counts from 0 while the status bar counts from 1, so index 1 reads as page 2.
    app.OnCommand(ID_NEXT_PAGE);
    EXPECT_EQ(document->GetCurrentIndex(), 1);
    EXPECT_EQ(app.GetMainFrame()->StatusBar().PaneText(2), " Page 2 / 3");
    // This goes on to the last page, index 2, which the next command removes. Two pages are left
    // and the view is back at index 0.
    app.OnCommand(ID_NEXT_PAGE);
    app.OnCommand(365);
    EXPECT_EQ(document->GetPageCount(), 2);
    EXPECT_EQ(document->GetCurrentIndex(), 0);
    app.OnCommand(40279);
    EXPECT_EQ(images.ActiveView()->ZoomPercent(), 100);

    // Save As: the chosen name takes the entry's extension.
    images.SetSaveDialog([&](std::string& name, const std::string&, int& filter) {
        name = folder.File("saved.tiff");
        filter = 3;
        return true;
    });
    app.OnCommand(ID_FILE_SAVE_AS);
    EXPECT_EQ(document->GetPathName(), folder.File("saved.TIF"));
    int count = 0;
    // The file on disk is counted, not the document, to show that the removal reached the saved
    // file.
    ASSERT_EQ(GetImageFilePageCount(folder.File("saved.TIF").c_str(), &count), 0);
    EXPECT_EQ(count, 2);

    // Opening the same file again activates it.
    EXPECT_EQ(images.Open(folder.File("saved.TIF")), document);
    // The document was just saved, so closing it needs no answer prepared.
    app.OnCommand(ID_FILE_CLOSE);
    EXPECT_TRUE(images.Documents().empty());
}

TEST_F(ImageDocumentsTest, ClosingTheFrameClosesTheDocumentAfterAsking)
{
    CMelvora4App& app = Start();
    const std::string path = folder.File("one.tif");
    WritePages(path, 1);
    app.OpenDocumentFile(path);
    CImageDocuments& images = *app.GetImageDocuments();
    ASSERT_EQ(images.Documents().size(), 1u);
    // The flag alone makes the close ask; the page itself is not changed.
    images.ActiveDocument()->SetModifiedFlag(true);
    QWidget* frame = images.ActiveView()->parentWidget();
    // The view sits somewhere inside its MDI window, so the parents are climbed until that window
    // is found. Without one the loop ends with null and the ASSERT stops the test.
    while (frame && !qobject_cast<QMdiSubWindow*>(frame))
        frame = frame->parentWidget();
    ASSERT_NE(frame, nullptr);
    // The answer is given in advance because the question comes up while close() is running. After
    // Cancel the same frame must still be usable, since it is closed a second time below.
    messages.Answer(IDCANCEL);
    frame->close();
    ProcessEvents();
    EXPECT_EQ(images.Documents().size(), 1u) << "Cancel keeps it";
    messages.Answer(IDNO);
    frame->close();
    ProcessEvents();
    EXPECT_TRUE(images.Documents().empty());
    EXPECT_EQ(app.CountOpenDocuments(0x20), 0);
}

TEST_F(ImageDocumentsTest, UnreadableImageShowsItsMessage)
{
    CMelvora4App& app = Start();
    const std::string path = folder.File("broken.bmp");
    // The file has the two letters that begin a bitmap but ends long before a full header, so it
    // is recognised by its type and then fails to load.
    WriteBytes(path, {'B', 'M', 1, 2, 3});
    app.OpenDocumentFile(path);
    EXPECT_TRUE(messages.Shown(63052));
    EXPECT_TRUE(app.GetImageDocuments()->Documents().empty());
}

TEST_F(ImageDocumentsTest, RecognizeAsksToSaveAndCancelStops)
{
    CMelvora4App& app = Start();
    const std::string path = folder.File("page.tif");
    WritePages(path, 2);
    app.OpenDocumentFile(path);
    CImageDocuments& images = *app.GetImageDocuments();
    std::vector<std::string> recognised;
    bool listShown = false;
    // The dialog is rejected at once. It blocks RecognizeImageDocument until then, so the handler
    // must be set first.
    WhenModalShows<CRecognitionDlg>([&](CRecognitionDlg& dialog) {
        listShown = true;
        dialog.reject();
    });
    images.RecognizeImageDocument(images.ActiveDocument());
    EXPECT_TRUE(listShown) << "the application's Recognize opens the page list";
    // An empty function switches recognition off. The call must then return without calling
    // anything.
    images.SetRecognizer({});
    images.RecognizeImageDocument(images.ActiveDocument());
    EXPECT_TRUE(recognised.empty()) << "off without the application's Recognize";
    // The recogniser reads the pending file name while it is being called, because the name is
    // cleared again when the request ends. A later read would give an empty string.
    images.SetRecognizer([&] { recognised.push_back(images.PendingRecognitionFile()); });
    images.ActiveDocument()->SetModifiedFlag(true);
    messages.Answer(IDCANCEL);
    images.RecognizeImageDocument(images.ActiveDocument());
    EXPECT_TRUE(recognised.empty()) << "Cancel stops";
    // No answers the question without saving, so recognition goes on. The vector compared below
    // must hold the path exactly once, which also proves that the cancelled request added nothing.
    messages.Answer(IDNO);
    app.OnCommand(ID_RECOGNIZE);
    EXPECT_EQ(recognised, std::vector<std::string>{path}) << "No recognises the file as it is on disk";
    EXPECT_TRUE(images.PendingRecognitionFile().empty()) << "emptied afterwards";
}

} // namespace

namespace {

void WriteTwoPagePdf(const std::string& path)
{
    QPdfWriter writer(QString::fromStdString(path));
    // The page is one inch square, and ExactMatch keeps Qt from replacing it with a nearby
    // standard size. At 72 dots per inch it is 72 units wide, so a line from 5 to 60 fits. Both
    // settings come before the painter starts on the writer.
    writer.setPageSize(QPageSize(QSizeF(1, 1), QPageSize::Inch, QString(), QPageSize::ExactMatch));
    writer.setResolution(72);
    // The painter is declared after the writer and so is destroyed first. That ends the painting
    // while the writer still exists, and the PDF is complete when the function returns.
    QPainter painter(&writer);
    painter.drawLine(5, 20, 60, 20);
    writer.newPage();
    painter.drawLine(5, 40, 60, 40);
}

TEST_F(ImageDocumentsTest, PdfOpensAsItsTiffAndAnEarlierTiffCanBeKept)
{
    CMelvora4App& app = Start();
    const std::string pdf = folder.File("scan.PDF");
    WriteTwoPagePdf(pdf);
    EXPECT_EQ(app.OpenDocumentFile(pdf), nullptr);
    CImageDocuments& images = *app.GetImageDocuments();
    ASSERT_EQ(images.Documents().size(), 1u) << "only the TIFF's document appears";
    // The TIFF is written beside the PDF under the same base name, whatever the case of the PDF's
    // extension. This is the file that the second opening finds.
    EXPECT_EQ(images.ActiveDocument()->GetPathName(), folder.File("scan.tif"));
    EXPECT_EQ(images.ActiveDocument()->GetPageCount(), 2);
    EXPECT_EQ(GetImageXDpi(images.ActiveDocument()->GetPage(0)), 350);
    app.OnCommand(ID_FILE_CLOSE);
    ASSERT_TRUE(images.Documents().empty());

    // The TIFF is there now: the question offers to keep it.
    const auto before = std::filesystem::last_write_time(folder.File("scan.tif"));
    QString shown;
    // A zero timer fires when the next event loop runs, which is the dialog's own, started inside
    // OpenDocumentFile. Set after that call, it would come too late to close the dialog.
    QTimer::singleShot(0, [&shown] {
        auto* dialog = dynamic_cast<CPdfToTiffFileExistDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->windowTitle();
        dialog->SetChoice(1);
        dialog->accept();
    });
    app.OpenDocumentFile(pdf);
    EXPECT_EQ(shown, "PDF to Tiff conversion");
    EXPECT_EQ(images.Documents().size(), 1u);
    // An unchanged write time shows that the earlier TIFF was opened as it stood and not converted
    // again.
    EXPECT_EQ(std::filesystem::last_write_time(folder.File("scan.tif")), before);
    app.OnCommand(ID_FILE_CLOSE);
    // Cancel opens nothing.
    QTimer::singleShot(0, [] {
        if (auto* dialog = QApplication::activeModalWidget())
            static_cast<QDialog*>(dialog)->reject();
    });
    app.OpenDocumentFile(pdf);
    EXPECT_TRUE(images.Documents().empty());
    EXPECT_FALSE(messages.Shown(63044));
}

TEST_F(ImageDocumentsTest, ScoreViewShowsTheInformationOfItsPageImage)
{
    const std::string image = folder.File("page1.tif");
    ImagePtr grey(NewImage());
    // A grey image has one byte for each pixel, which is the 8 expected in the dialog's bits
    // field.
    ASSERT_EQ(InitImage(grey.get(), 30, 40, IMAGE_GREY), IMAGE_OK);
    SetImageXDpi(grey.get(), 300);
    SetImageYDpi(grey.get(), 300);
    ASSERT_EQ(SaveImage(image.c_str(), grey.get(), FORMAT_TIFF_PACKBITS), IMAGE_OK);
    const std::string path = ScoreWithPageImage(image, folder.File("with-image.enf"));
    CMelvora4App& app = Start();
    app.SetRequestFlags(0x400);
    ASSERT_NE(app.OpenDocumentFile(path), nullptr);
    const auto state = app.GetMainFrame()->ActiveView()->UpdateCommand(32815);
    // The state may be empty when a view doesn't know the command, so it is tested before it is
    // dereferenced.
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->enabled);
    QString title, bits, page, folderText;
    // The texts are copied out while the dialog is open, because it can't be read once the command
    // has returned. The timer is set before the command for the same reason.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CImageInfoDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->Text(1088);
        bits = dialog->Text(1093);
        page = dialog->Text(1089);
        folderText = dialog->Text(1091);
        dialog->reject();
    });
    app.GetMainFrame()->ActiveView()->OnCommand(32815);
    EXPECT_EQ(title, "page1");
    EXPECT_EQ(bits, "8");
    EXPECT_EQ(page, "1");
    EXPECT_EQ(folderText.toStdString(), folder.Path().string());

    // A score without page images has nothing to show.
    app.CloseAllDocuments();
    // The stream is a temporary that closes at the end of this statement, so the score is fully on
    // disk before it is opened.
    std::ofstream(folder.File("plain.enf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(TwoPageScore().data()), std::streamsize(TwoPageScore().size()));
    ASSERT_NE(app.OpenDocumentFile(folder.File("plain.enf")), nullptr);
    EXPECT_FALSE(app.GetMainFrame()->ActiveView()->UpdateCommand(32815)->enabled);
}

// A page as a scanner gives it: five staves falling slightly to the
// right, note heads, specks of dirt.
void WriteScannedPage(const std::string& path)
{
    // 1275 by 1650 pixels at the 150 dpi set below is a page of 8.5 by 11 inches.
    QImage page(1275, 1650, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::black);
    // The staves start at 200, 460, 720, 980 and 1240. Their lines are 16 pixels apart and fall by
    // 12 pixels over a length of 1075.
    for (int staff = 0; staff < 5; ++staff) {
        const int top = 200 + staff * 260;
        for (int line = 0; line < 5; ++line)
            painter.drawLine(100, top + line * 16, 1175, top + line * 16 + 12);
        for (int note = 0; note < 12; ++note) {
            const int x = 180 + note * 80;
            // The heads move in steps of 8, half the line distance, and follow the slope of the
            // staff. For note 3, x is 420, 111 % 9 = 3 gives 24, and 320 * 12 / 1075 gives 3, so y
            // is top + 27.
            const int y = top + (note * 37 % 9) * 8 + (x - 100) * 12 / 1075;
            painter.drawEllipse(QPoint(x, y), 9, 7);
            painter.drawLine(x + 8, y, x + 8, y - 50);
        }
    }
    // Multiplying and taking the remainder scatters the specks without random numbers, so each run
    // draws the same page. Speck 1 lands at 269, 779.
    for (int speck = 0; speck < 300; ++speck)
        painter.drawRect((speck * 7919) % 1275, (speck * 104729) % 1650, speck % 3, speck % 2);
    // The painter must let go of the image before it is read for the conversion below.
    painter.end();
    ImagePtr record(PageRecordFromImage(page, true));
    ASSERT_NE(record, nullptr);
    SetImageXDpi(record.get(), 150);
    SetImageYDpi(record.get(), 150);
    ASSERT_EQ(SaveImage(path.c_str(), record.get(), FORMAT_TIFF_G4), IMAGE_OK);
}

// button is the one that caused the event and held the ones down after it. A move therefore has no
// button but a held one, and a release has a button and none held.
void SendMouse(QWidget* port, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(port->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(port, &event);
}

void DragOn(QWidget* port, QPoint from, QPoint to)
{
    SendMouse(port, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The moves divide the way into quarters, and the last one reaches the end point before the
    // release. From 80, 90 to 260, 160 the second move is at 170, 125.
    for (int step = 1; step <= 4; ++step)
        SendMouse(port, QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton);
    SendMouse(port, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// The editing tools on a scanned page; the two pictures go to specimens/ for a look.
TEST_F(ImageDocumentsTest, EditingToolsOnAScannedPage)
{
    CMelvora4App& app = Start();
    const std::string path = folder.File("scan.tif");
    WriteScannedPage(path);
    CImageDocuments& images = *app.GetImageDocuments();
    ASSERT_NE(images.Open(path), nullptr);
    CImageDoc* document = images.ActiveDocument();
    CImageView* view = images.ActiveView();
    ASSERT_NE(view, nullptr);
    CMainFrame& frame = *app.GetMainFrame();
    // The frame is sized and shown, and its events are run, before any mouse event goes out, so
    // that the viewport has its final size and the coordinates below hold.
    frame.resize(1200, 850);
    frame.show();
    ProcessEvents(50);
    app.OnCommand(371);
    app.OnCommand(40278);
    ASSERT_EQ(view->ZoomPercent(), 50);

    CMVToolBox* bar = frame.ControlBars().Bar(bar_id::kImage);
    ASSERT_NE(bar, nullptr);
    // Refreshes the commands before reading the button, so the answer reflects the current
    // document. A missing button fails the test and counts as off.
    const auto buttonOn = [&](int id) {
        frame.UpdateCommands();
        const CMVToolBoxCtrl* button = bar->FindButton(id);
        EXPECT_NE(button, nullptr) << id;
        return button && button->isEnabled();
    };
    const auto menuOn = [&](int id) { return IsMenuCommandEnabled(frame, id); };
    EXPECT_FALSE(buttonOn(32805));
    EXPECT_FALSE(menuOn(57634));
    EXPECT_TRUE(buttonOn(33194));
    EXPECT_TRUE(buttonOn(371));
    EXPECT_TRUE(menuOn(57642));

    QWidget* port = view->viewport();
    // The negated scroll position is where the top left corner of the scrolled content lies in the
    // viewport. Adding it keeps the drag points on the same part of the page however the view is
    // scrolled.
    const QPoint origin = -view->ScrollPosition();
    DragOn(port, origin + QPoint(80, 90), origin + QPoint(260, 160));
    // Read directly and not through buttonOn, which would refresh the bar itself and hide a
    // missing update. That is why this check comes before the next one.
    EXPECT_TRUE(bar->FindButton(32805)->isEnabled()) << "the bar follows the mouse's selection at once";
    EXPECT_TRUE(buttonOn(32805)) << "Crop with a selection";
    EXPECT_TRUE(menuOn(32805));
    EXPECT_TRUE(menuOn(57634));
    EXPECT_TRUE(menuOn(57635));

    app.OnCommand(32797);
    ASSERT_EQ(document->GetSelectionMode(), CImageDoc::kSrcAnd);
    // The drag starts at 170, 120, inside the selection from 80, 90 to 260, 160. It therefore
    // moves the selected part, which becomes a floating image, instead of starting a new
    // selection.
    DragOn(port, origin + QPoint(170, 120), origin + QPoint(200, 255));
    ASSERT_NE(document->GetFloat(), nullptr);
    ProcessEvents(50);
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    SaveSpecimen(&frame, nullptr, {}, specimens / "image-tools-transparent.png");

    app.OnCommand(374);
    bool shown = false;
    // The command 33194 doesn't return until its menu is closed, so the menu is driven from a
    // timer that fires while it is open. Without the Return key at the end the test would hang
    // there.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        shown = true;
        EXPECT_EQ(menu->actions().size(), 11);
        // Three Down presses go to the third entry, which stands for the width of 3 checked below.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        ProcessEvents(50);
        // The menu is a window of its own, so a picture of the frame wouldn't contain it. Its
        // screen position is converted to the frame's coordinates to place it correctly.
        SaveSpecimen(&frame, menu, frame.mapFromGlobal(menu->pos()), specimens / "image-tools-width-menu.png");
        QTest::keyClick(menu, Qt::Key_Return);
    });
    app.OnCommand(33194);
    EXPECT_TRUE(shown);
    EXPECT_EQ(document->GetBrushWidth(), 3);
    EXPECT_EQ(document->GetTool(), CImageDoc::kToolSelection);
    EXPECT_FALSE(frame.ControlBars().LineWidthButton()->GetCheck()) << "released after the menu";
    EXPECT_EQ(document->GetFloat(), nullptr) << "the Deskew tool placed the floating image";
    EXPECT_TRUE(document->IsModified());
}

} // namespace
