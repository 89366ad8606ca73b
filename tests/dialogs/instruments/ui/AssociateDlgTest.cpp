// "Associate Image Files": loading image files, giving their pages to the score's pages, clearing.

#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "dialogs/instruments/ui/AssociateDlg.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/ui/PreviewWnd.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"

namespace {

// A bilevel image file of `pages` pages (TIFF, or BMP for one page).
void WriteImageFile(const std::string& path, int pages, int code)
{
    // The records stay owned by this function and are deleted once the file is written.
    std::vector<ImageRecord*> records;
    for (int n = 0; n < pages; ++n)
        records.push_back(NewBilevelImage(40, 30));
    ASSERT_EQ(SaveImages(path.c_str(), records.data(), pages, code), 0) << path;
    for (ImageRecord* record : records)
        DeleteImage(record);
}

void WritePdf(const std::string& path, int pages)
{
    QPdfWriter writer(QString::fromStdString(path));
    // 2 by 1.5 inches at 72 dots per inch make a page of 144 by 108 dots. ExactMatch keeps Qt from
    // swapping in a standard size that comes close. Size and resolution are set before the painter
    // begins the first page.
    writer.setPageSize(QPageSize(QSizeF(2, 1.5), QPageSize::Inch, QString(), QPageSize::ExactMatch));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The painter begins on page one by itself; a newPage call there would leave an empty page
        // in front.
        if (page > 0)
            writer.newPage();
        painter.drawLine(10, 20, 130, 20);
    }
}

QStringList Entries(const QListWidget& list)
{
    QStringList texts;
    for (int n = 0; n < list.count(); ++n)
        texts << list.item(n)->text();
    return texts;
}

// Runs part by part: Pages(2, 2) gives (0,0), (0,1), (1,0), (1,1), so index 3 is the second page
// of the second part. The empty path means no image is associated yet.
std::vector<CImgItem> Pages(int parts, int pagesEach)
{
    std::vector<CImgItem> pages;
    for (int part = 0; part < parts; ++part)
        for (int page = 0; page < pagesEach; ++page)
            pages.push_back(CImgItem{part, page, "", 0, 0});
    return pages;
}

class AssociateDlgTest : public ::testing::Test {
protected:
    CTempFolder folder;
    std::string File(const char* name) { return (folder.Path() / name).string(); }
};

} // namespace

TEST_F(AssociateDlgTest, LoadedFilesListEveryPageAndAPdfIsConvertedBesideIt)
{
    WriteImageFile(File("a.tif"), 3, FORMAT_TIFF_NONE);
    WriteImageFile(File("b.bmp"), 1, FORMAT_BMP);
    WritePdf(File("score.pdf"), 2);
    std::filesystem::create_directories(File("junk"));

    CAssociateDlg dialog;
    dialog.m_pages = Pages(1, 2);
    dialog.OnInitDialog();
    // Takes the place of the file dialog. The names are out of order on purpose, since the list
    // has to come out sorted. The missing file and the folder add no entries and must not stop the
    // others from loading.
    dialog.chooseFiles = [&] {
        return std::vector<std::string>{File("b.bmp"), File("a.tif"), File("score.pdf"), File("missing.tif"),
                                        File("junk")};
    };
    dialog.OnLoadImage();
    // A file with one page is listed without a page number. The PDF's pages appear under the TIFF
    // made from it.
    EXPECT_EQ(Entries(*dialog.ImageList()), (QStringList{"a.tif, p. 1", "a.tif, p. 2", "a.tif, p. 3", "b.bmp",
                                                          "score.tif, p. 1", "score.tif, p. 2"}));
    EXPECT_TRUE(std::filesystem::exists(File("score.tif")));
    // The first entry of the load is selected and previewed.
    EXPECT_EQ(dialog.ImageList()->currentRow(), 0);
    EXPECT_FALSE(dialog.Preview()->Preview().isNull());
    // Clearing the box empties the preview at once, without a new selection.
    dialog.PreviewBox()->setChecked(false);
    EXPECT_TRUE(dialog.Preview()->Preview().isNull());
}

TEST_F(AssociateDlgTest, AssociateMovesTheEntryToTheRowAndDisassociateClearsEveryRowOnOk)
{
    WriteImageFile(File("a.tif"), 3, FORMAT_TIFF_NONE);
    CAssociateDlg dialog;
    dialog.m_pages = Pages(2, 2);
    dialog.m_partCount = 2;
    // This row starts out with an image, so that clearing can be checked on a row the test did not
    // fill itself. The list shows the file name without its folder.
    dialog.m_pages[3] = CImgItem{1, 1, "/old/x.bmp", 1, 1};
    dialog.OnInitDialog();
    QTreeWidget& rows = *dialog.PageList();
    ASSERT_EQ(rows.topLevelItemCount(), 4);
    EXPECT_EQ(rows.topLevelItem(2)->text(0), "part 2, page 1");
    EXPECT_EQ(rows.topLevelItem(3)->text(1), "x.bmp");
    EXPECT_EQ(rows.currentItem(), rows.topLevelItem(0));

    dialog.chooseFiles = [&] { return std::vector<std::string>{File("a.tif")}; };
    dialog.OnLoadImage();
    dialog.ImageList()->setCurrentRow(1);
    // Moves the selected entry to the current row. "p. 2" leaves the image list, "p. 3" slips into
    // index 1 and is selected, and the current row goes from 0 to 1, so repeated presses would
    // fill the rows in order.
    QTest::mouseClick(Child<QPushButton>(dialog, 1025), Qt::LeftButton);
    EXPECT_EQ(rows.topLevelItem(0)->text(1), "a.tif, p. 2");
    EXPECT_EQ(Entries(*dialog.ImageList()), (QStringList{"a.tif, p. 1", "a.tif, p. 3"}));
    EXPECT_EQ(dialog.ImageList()->currentItem()->text(), "a.tif, p. 3") << "the entry now at the same place";
    EXPECT_EQ(rows.currentItem(), rows.topLevelItem(1)) << "the next row";
    EXPECT_EQ(dialog.m_pages[0].path, File("a.tif"));
    // Page numbers in the result count from 1, unlike the list index 1 that was selected above.
    EXPECT_EQ(dialog.m_pages[0].pageNumber, 2);
    EXPECT_EQ(dialog.m_pages[0].pageCount, 3);

    // Clears all four rows, not just the current one, including row 3, which had its image from
    // the start.
    QTest::mouseClick(Child<QPushButton>(dialog, 1026), Qt::LeftButton);
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(rows.topLevelItem(row)->text(1).isEmpty()) << row;
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    for (const CImgItem& page : dialog.m_pages)
        EXPECT_TRUE(page.path.empty());
    // Rows that had an image keep their count, so OK clears their association.
    EXPECT_EQ(dialog.m_pages[0].pageCount, 3);
    EXPECT_EQ(dialog.m_pages[3].pageCount, 1);
}

TEST_F(AssociateDlgTest, OnePartNamesRowsByPageAndOkStoresThePreviewChoice)
{
    CAssociateDlg dialog;
    dialog.m_pages = Pages(1, 2);
    // Has to be set before OnInitDialog, which carries it into the box. After accept it holds the
    // state of the box.
    dialog.m_preview = true;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.PageList()->topLevelItem(1)->text(0), "page 2");
    EXPECT_TRUE(dialog.PreviewBox()->isChecked());
    dialog.PreviewBox()->setChecked(false);
    dialog.accept();
    EXPECT_FALSE(dialog.m_preview);
}
