/*
 * Drives CImageDoc through opening, saving, page changes, undo and tool commands, with a scripted
 * host in place of the dialogs and the PDF converter. Each test queues the host's answers first,
 * calls the document, then looks at the document's state, the messages shown and what the host
 * recorded. Pages mostly differ in width, so a width tells which page is current. The last test
 * runs without a host and checks that tool settings pass from one document to the next through a
 * shared settings object.
 */
#include <gtest/gtest.h>

#include <deque>

#include "ImageTestSupport.h"
#include "images/ImageDoc.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "settings/PropertiesOwner.h"
#include "support/TestSupport.h"

namespace image_doc_tests {

namespace {

// Answers the save dialog from a script of (file name, filter index) pairs.
class ScriptedHost final : public IImageDocHost {
public:
    struct Choice {
        std::string name;
        // Counts from 1. In these tests 2 is PackBits, 3 is Group 4 and 4 is BMP.
        int filterIndex;
    };
    // Used up from the front, one per dialog; an empty queue acts as Cancel.
    std::deque<Choice> choices;
    std::vector<int> offeredIndexes;
    std::vector<std::string> offeredNames;
    std::vector<std::string> opened;
    int waits = 0;

    bool RunSaveDialog(std::string& name, const std::string&, int& filterIndex) override
    {
        // The name and index come in as the document's proposal and go out as the user's answer,
        // so the proposal must be recorded before it is overwritten.
        offeredIndexes.push_back(filterIndex);
        offeredNames.push_back(name);
        if (choices.empty())
            return false;
        name = choices.front().name;
        filterIndex = choices.front().filterIndex;
        choices.pop_front();
        return true;
    }
    std::vector<std::pair<std::string, std::string>> conversions;
    // The answer for each conversion; no TIFF is written either way.
    bool convertAnswer = true;
    bool ConvertPdf(const std::string& pdf, std::string& tiff) override
    {
        conversions.emplace_back(pdf, tiff);
        return convertAnswer;
    }
    void OpenDocumentFile(const std::string& path) override { opened.push_back(path); }
    void BeginWait() override { ++waits; }
};

ImagePtr Page(int kind, int width = 16, int height = 8, unsigned seed = 1)
{
    ImagePtr page = MakeImage(kind, width, height);
    FillPattern(page.get(), seed);
    return page;
}

void WritePages(const std::string& path, int count, int kind = IMAGE_BILEVEL)
{
    std::vector<ImagePtr> pages;
    std::vector<const ImageRecord*> raw;
    for (int i = 0; i < count; ++i) {
        pages.push_back(Page(kind, 16 + i, 8));
        raw.push_back(pages.back().get());
    }
    // Group 4 can hold bilevel pages only, so other kinds are written as PackBits.
    ASSERT_EQ(SaveImages(path.c_str(), raw.data(), count, kind == IMAGE_BILEVEL ? FORMAT_TIFF_G4 : FORMAT_TIFF_PACKBITS),
              IMAGE_OK);
}

// Gives each test a fresh document. The host is declared before the document that points to it, so
// it is built first and destroyed last.
class ImageDocTest : public ::testing::Test {
protected:
    CScriptedMessages messages;
    CTempFolder folder;
    ScriptedHost host;
    CImageDoc doc{nullptr, &host};

    void AddPages(int count, int kind = IMAGE_BILEVEL)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(doc.AddPage(Page(kind, 16 + i).release()), 1);
        // Starts the test on the first page, whichever page the additions left current.
        doc.SetCurrentPage(0);
    }
    int CurrentWidth() const { return GetImageWidth(doc.GetCurrentPage()); }
};

TEST_F(ImageDocTest, OpensTiffPagesAndNamesItsFormat)
{
    const std::string path = folder.File("three.tif");
    WritePages(path, 3);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetPageCount(), 3);
    EXPECT_EQ(doc.GetCurrentIndex(), 0);
    EXPECT_EQ(doc.GetFormatCode(), FORMAT_TIFF_G4);
    EXPECT_EQ(doc.GetPathName(), path);
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(ImageDocTest, RefusesWhatItCannotRead)
{
    // The byte-order mark and the 42 are those of a real TIFF, but the header stops at 6 of its 8
    // bytes, so the signature alone must not be enough to accept the file.
    WriteFileBytes(folder.File("junk.tif"), {'I', 'I', 42, 0, 9, 9});
    EXPECT_FALSE(doc.OnOpenDocument(folder.File("junk.tif")));
    EXPECT_TRUE(messages.Shown(63052));
    // A compressed (RLE8) bitmap.
    WriteFileBytes(folder.File("rle.bmp"), MakeBmp(8, 4, 2, std::vector<uint32_t>(256, 0), {0, 0, 0, 1}, 1));
    EXPECT_FALSE(doc.OnOpenDocument(folder.File("rle.bmp")));
    EXPECT_TRUE(messages.Shown(63057));
    EXPECT_EQ(doc.GetPageCount(), 0);
}

TEST_F(ImageDocTest, PdfOpensItsTiffAsAnotherDocument)
{
    // The extension is matched whatever its case. The result is false even though the conversion
    // works, because the TIFF opens as a document of its own and this one stays empty.
    EXPECT_FALSE(doc.OnOpenDocument(folder.File("scan.PDF")));
    ASSERT_EQ(host.conversions.size(), 1u);
    EXPECT_EQ(host.conversions[0].second, folder.File("scan.tif"));
    EXPECT_EQ(host.opened, std::vector<std::string>{folder.File("scan.tif")});
    // A failed or cancelled conversion opens nothing, and this document never appears.
    host.convertAnswer = false;
    EXPECT_FALSE(doc.OnOpenDocument(folder.File("other.pdf")));
    EXPECT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(doc.GetPageCount(), 0);
}

TEST_F(ImageDocTest, FortyPagesKeepThirtyTwoSaySoAndNeverReplaceTheFile)
{
    const std::string path = folder.File("forty.TIF");
    WritePages(path, 40);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetPageCount(), 32);
    EXPECT_EQ(doc.GetDroppedPageCount(), 8);
    ASSERT_TRUE(messages.Shown(93900));
    // The text must name the file's full page count, not the 32 that were kept.
    EXPECT_NE(messages.Messages().back().text.find("40"), std::string::npos);

    // Save goes to the dialog; choosing the same file again is refused.
    host.choices = {{path, 3}, {folder.File("kept.tif"), 3}};
    ASSERT_TRUE(doc.DoSave(path, true));
    EXPECT_TRUE(messages.Shown(93901));
    int count = 0;
    ASSERT_EQ(GetImageFilePageCount(path.c_str(), &count), 0);
    EXPECT_EQ(count, 40) << "the longer file is untouched";
    // The typed name ended in .tif, but saving puts the format's own .TIF on it; the two are
    // different files where case matters.
    ASSERT_EQ(GetImageFilePageCount(folder.File("kept.TIF").c_str(), &count), 0);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(doc.GetPathName(), folder.File("kept.TIF"));
}

TEST_F(ImageDocTest, SaveFormatChecksAndDialogRepeats)
{
    AddPages(1, IMAGE_BILEVEL);
    ASSERT_EQ(doc.AddPage(Page(IMAGE_GREY).release()), 1);
    // G4 with a grey page, then BMP with two pages, then PackBits.
    host.choices = {{folder.File("a.tif"), 3}, {folder.File("b.bmp"), 4}, {folder.File("c.tiff"), 2}};
    ASSERT_TRUE(doc.DoSave("", true));
    // Each refused choice shows its message and brings the dialog back: 63058 for the grey page in
    // Group 4, then 63059 for two pages in a BMP. The third choice is saved without a message.
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[0].id, 63058u);
    EXPECT_EQ(messages.Messages()[1].id, 63059u);
    EXPECT_EQ(host.offeredIndexes.front(), 2) << "a grey page proposes PackBits";
    EXPECT_EQ(doc.GetPathName(), folder.File("c.TIF"));
    EXPECT_EQ(doc.GetFormatCode(), FORMAT_TIFF_PACKBITS);
    EXPECT_FALSE(doc.IsModified());

    host.choices.clear();
    EXPECT_FALSE(doc.DoSave("", true)) << "Cancel ends the save";
}

TEST_F(ImageDocTest, SavedNamesTakeTheFormatsExtension)
{
    struct Case {
        std::string typed;
        int filter;
        std::string saved;
    };
    // The folder name itself contains a dot, so a search for the extension must not go back past
    // the last slash.
    const std::string base = folder.File("my.scans/");
    const Case cases[] = {
        {base + "page.png", 3, base + "page.TIF"},
        {base + "page", 1, base + "page.TIF"},
        {base + "page.tif.old", 4, base + "page.tif.BMP"},
        {base + "page.bmp", 2, base + "page.TIF"},
    };
    std::filesystem::create_directories(base);
    // A single bilevel page suits all the filters used in the table, BMP included, so no choice is
    // refused.
    AddPages(1);
    for (const Case& c : cases) {
        host.choices = {{c.typed, c.filter}};
        ASSERT_TRUE(doc.DoSave("", true)) << c.typed;
        EXPECT_EQ(doc.GetPathName(), c.saved);
        EXPECT_TRUE(std::filesystem::exists(c.saved));
    }
    EXPECT_EQ(ReplaceFileExtension("/a.b/c", ".TIF"), "/a.b/c.TIF");
}

TEST_F(ImageDocTest, LzwFileAlwaysAsks)
{
    AddPages(1);
    doc.SetFormatCode(FORMAT_TIFF_LZW);
    doc.SetPathName(folder.File("lzw.tif"));
    host.choices = {{folder.File("lzw.tif"), 3}};
    // The document has a path and that same path is passed in, yet the dialog still runs. It is
    // offered the bare name, without folder or extension.
    ASSERT_TRUE(doc.DoSave(doc.GetPathName(), true));
    ASSERT_EQ(host.offeredIndexes.size(), 1u);
    EXPECT_EQ(host.offeredIndexes[0], 3) << "bilevel pages propose Group 4";
    EXPECT_EQ(host.offeredNames[0], "lzw");
}

TEST_F(ImageDocTest, DeletePage)
{
    AddPages(3);
    doc.SetCurrentPage(2);
    doc.SetTool(CImageDoc::kToolDeskew);
    ASSERT_TRUE(doc.OnCommand(365));
    EXPECT_EQ(doc.GetPageCount(), 2);
    EXPECT_EQ(doc.GetCurrentIndex(), 0) << "deleting the last page makes page 0 current";
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetTool(), CImageDoc::kToolSelection);

    // A second document covers deleting from the front: with widths 16, 17 and 18, index 0 stays
    // current and the page of width 17 moves into it.
    CImageDoc other(nullptr, &host);
    for (int i = 0; i < 3; ++i)
        other.AddPage(Page(IMAGE_BILEVEL, 16 + i).release());
    other.SetCurrentPage(0);
    ASSERT_TRUE(other.DeletePage());
    EXPECT_EQ(other.GetCurrentIndex(), 0);
    EXPECT_EQ(GetImageWidth(other.GetCurrentPage()), 17) << "the former second page";
    ASSERT_TRUE(other.DeletePage());
    // Starts as true so that the check proves UpdateCommand wrote false. With one page left both
    // the command and a direct DeletePage are refused, so the document never becomes empty this
    // way.
    bool enabled = true;
    other.UpdateCommand(365, &enabled, nullptr);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(other.DeletePage());
    EXPECT_EQ(other.GetPageCount(), 1);
}

TEST_F(ImageDocTest, UndoRedoAndPageChanges)
{
    AddPages(2);
    // The page must be saved before it is changed, since Undo brings back what was saved here.
    ASSERT_EQ(doc.SaveUndo(), 1);
    SetBilevelRect(doc.GetCurrentPage(), 0, 0, 4, 4, 1);
    // A separate copy is needed because Undo changes the document's own page.
    ImagePtr edited(NewImage());
    CopyImage(edited.get(), doc.GetCurrentPage());
    ASSERT_TRUE(doc.Undo());
    EXPECT_FALSE(SamePixels(doc.GetCurrentPage(), edited.get()));
    bool enabled = true;
    doc.UpdateCommand(57643, &enabled, nullptr);
    EXPECT_FALSE(enabled) << "a second Undo is disabled";
    ASSERT_TRUE(doc.Redo());
    EXPECT_TRUE(SamePixels(doc.GetCurrentPage(), edited.get()));
    // The edit went straight into the page's bits, and neither SaveUndo, Undo nor Redo marks the
    // document as modified.
    EXPECT_FALSE(doc.IsModified());

    // Leaves an undo step pending, so the checks after NextPage show that changing the page
    // discards it.
    doc.SaveUndo();
    ASSERT_TRUE(doc.NextPage());
    EXPECT_EQ(host.waits, 1);
    for (int id : {57643, 57644, 32808}) {
        doc.UpdateCommand(id, &enabled, nullptr);
        EXPECT_FALSE(enabled) << id;
    }
    doc.UpdateCommand(32807, &enabled, nullptr);
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(doc.NextPage());
}

TEST_F(ImageDocTest, PagesAndToolState)
{
    EXPECT_EQ(doc.AddPage(nullptr), 0);
    for (int i = 0; i < CImageDoc::kMaxPages; ++i)
        ASSERT_EQ(doc.AddPage(Page(IMAGE_BILEVEL).release()), 1);
    ImagePtr extra = Page(IMAGE_BILEVEL);
    // A refused page stays with the caller, so it is passed with get() and not release();
    // otherwise it would leak.
    EXPECT_EQ(doc.AddPage(extra.get()), 0);
    // With 32 pages the valid indexes are 0 to 31, and a refused index returns 0.
    EXPECT_EQ(doc.SetCurrentPage(32), 0);
    EXPECT_EQ(doc.SetCurrentPage(-1), 0);
    EXPECT_EQ(doc.SetCurrentPage(31), 1);

    doc.SetTool(CImageDoc::kToolZoom);
    doc.OnCommand(32802);
    EXPECT_EQ(doc.GetTool(), CImageDoc::kToolBrush) << "the white pen leaves Zoom for Brush";
    EXPECT_EQ(doc.GetPenColour(), 0xFFFFFFu);
    doc.OnCommand(33173);
    EXPECT_EQ(doc.GetPenColour(), 0u);
    doc.OnCommand(960);
    EXPECT_EQ(doc.GetBrushWidth(), 50);
    doc.OnCommand(950);
    EXPECT_EQ(doc.GetBrushWidth(), 1);
}

TEST_F(ImageDocTest, GreyPageMakesSelectionOpaque)
{
    const std::string path = folder.File("grey.tif");
    WritePages(path, 1, IMAGE_GREY);
    // Selects the other mode, kSrcAnd, first, so that kSrcCopy after the open can only come from
    // the grey page.
    doc.OnCommand(32797);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetSelectionMode(), CImageDoc::kSrcCopy);
    bool enabled = true;
    doc.UpdateCommand(32797, &enabled, nullptr);
    EXPECT_FALSE(enabled);
}

} // namespace

namespace {

TEST(ImageDocToolState, EveryWidthItemAndTheSettingsRoundTrip)
{
    CTempProfile profile;
    IPropertiesOwner settings;
    settings.BeginSettingSet(false);
    // As the checks at the end show, 194 holds the tool, 195 the brush width, 196 the selection
    // mode and 197 the pen colour. They are defined before a document uses them.
    settings.DefineInt(194, false, 1);
    settings.DefineInt(195, false, 1);
    settings.DefineDword(196, false, CImageDoc::kSrcCopy);
    settings.DefineDword(197, false, 0);
    {
        // The block destroys this document before the settings are read, so values written as late
        // as its destructor are still seen.
        CImageDoc doc(&settings);
        EXPECT_EQ(doc.GetTool(), CImageDoc::kToolSelection);
        const int widths[11] = {1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50};
        for (int id = 950; id <= 960; ++id) {
            // Deskew is set again on each pass because a width command leaves it for Selection,
            // and the fallback is checked for every item.
            doc.SetTool(CImageDoc::kToolDeskew);
            ASSERT_TRUE(doc.OnCommand(id));
            EXPECT_EQ(doc.GetBrushWidth(), widths[id - 950]) << id;
            EXPECT_EQ(doc.GetTool(), CImageDoc::kToolSelection) << "tool fallback " << id;
        }
        // The values differ from the defaults defined above: 957 is entry 7 of the table, a width
        // of 15. The command 372 comes last and leaves Line as the tool.
        doc.OnCommand(957);
        doc.OnCommand(32797);
        doc.OnCommand(32802);
        doc.OnCommand(372);
    }
    EXPECT_EQ(settings.GetSettingInt(194), CImageDoc::kToolLine);
    EXPECT_EQ(settings.GetSettingInt(195), 15);
    EXPECT_EQ(settings.GetSettingDword(196), CImageDoc::kSrcAnd);
    EXPECT_EQ(settings.GetSettingDword(197), 0xFFFFFFu);
    // A new document on the same settings must start with what the first one left.
    CImageDoc next(&settings);
    EXPECT_EQ(next.GetTool(), CImageDoc::kToolLine);
    EXPECT_EQ(next.GetBrushWidth(), 15);
    EXPECT_EQ(next.GetSelectionMode(), CImageDoc::kSrcAnd);
    EXPECT_EQ(next.GetPenColour(), 0xFFFFFFu);
}

} // namespace

}  // namespace image_doc_tests
