#include "AppFixture.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/CommandTable.h"
#include "app/ImageDocuments.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"

namespace {

void WritePages(const std::string& path, int count)
{
    std::vector<ImagePtr> pages;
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

    app.OnCommand(ID_NEXT_PAGE);
    EXPECT_EQ(document->GetCurrentIndex(), 1);
    EXPECT_EQ(app.GetMainFrame()->StatusBar().PaneText(2), " Page 2 / 3");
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
    ASSERT_EQ(GetImageFilePageCount(folder.File("saved.TIF").c_str(), &count), 0);
    EXPECT_EQ(count, 2);

    // Opening the same file again activates it.
    EXPECT_EQ(images.Open(folder.File("saved.TIF")), document);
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
    images.ActiveDocument()->SetModifiedFlag(true);
    QWidget* frame = images.ActiveView()->parentWidget();
    while (frame && !qobject_cast<QMdiSubWindow*>(frame))
        frame = frame->parentWidget();
    ASSERT_NE(frame, nullptr);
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
    images.RecognizeImageDocument(images.ActiveDocument());
    EXPECT_TRUE(recognised.empty()) << "off without the application's Recognize";
    images.SetRecognizer([&] { recognised.push_back(images.PendingRecognitionFile()); });
    images.ActiveDocument()->SetModifiedFlag(true);
    messages.Answer(IDCANCEL);
    images.RecognizeImageDocument(images.ActiveDocument());
    EXPECT_TRUE(recognised.empty()) << "Cancel stops";
    messages.Answer(IDNO);
    app.OnCommand(ID_RECOGNIZE);
    EXPECT_EQ(recognised, std::vector<std::string>{path}) << "No recognises the file as it is on disk";
    EXPECT_TRUE(images.PendingRecognitionFile().empty()) << "emptied afterwards";
}

} // namespace
