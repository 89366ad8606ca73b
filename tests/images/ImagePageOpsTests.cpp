/*
 * Exercises whole-page operations of an image document: turning, deskewing, conversion to bilevel,
 * cropping, lifting, inverting, page information and rebuilding. A test fills the host's answer
 * queues, sends a command id or calls the document directly, then looks at the page, the undo
 * image, the tool and what the host recorded. Document and host point at each other, so the host's
 * document must be set before a threshold dialog can be answered. Turns are judged by measuring
 * where the ink lies, which allows a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>

#include "ImageTestSupport.h"
#include "images/Gear.h"
#include "images/ImageDoc.h"
#include "images/ImageRecord.h"
#include "support/TestSupport.h"

namespace {

// One reply to the threshold dialog. An answer written as {IDOK, 100} leaves applyAll true.
struct LevelAnswer {
    int result;
    int level;
    bool applyAll = true;
};

// Plays the user for the dialogs. Answers leave their queue from the front, and an empty queue
// refuses: AskRotation returns false and AskConversionLevel returns 2, which is IDCANCEL in Win32.
class ScriptedDialogs final : public IImageDocHost {
public:
    // Each entry is the return value, then the angle and the mode. In the tests below mode 0 keeps
    // the page size and mode 1 lets it grow.
    std::deque<std::pair<bool, std::pair<double, int>>> rotations;
    std::deque<LevelAnswer> levels;
    std::vector<int> offeredLevels;
    std::vector<bool> offeredApplyAll;
    // What the current page was while each threshold dialog showed.
    std::vector<int> pageBitsWhileAsked;
    // Not owned. A test that hands this host to a second document and converts there must repoint
    // it, because the bit counts are read through it.
    CImageDoc* doc = nullptr;
    struct Info {
        int previewBits = 0, bitCount = 0, page = 0;
        std::string path;
    };
    std::vector<Info> infos;

    bool AskRotation(double* angle, int* mode) override
    {
        if (rotations.empty())
            return false;
        auto [ok, answer] = rotations.front();
        rotations.pop_front();
        *angle = answer.first;
        *mode = answer.second;
        // Angle and mode have been written even when ok is false, so an entry such as {false, {30,
        // 1}} shows whether the caller heeds the return value.
        return ok;
    }
    int AskConversionLevel(int* level, bool showApplyAll, bool* applyAll) override
    {
        // Record the level on entry, before the answer overwrites it, to see what the document
        // proposed.
        offeredLevels.push_back(*level);
        offeredApplyAll.push_back(showApplyAll);
        pageBitsWhileAsked.push_back(GetImageBitCount(doc->GetCurrentPage()));
        if (levels.empty())
            return 2;
        const LevelAnswer answer = levels.front();
        levels.pop_front();
        *level = answer.level;
        *applyAll = answer.applyAll;
        return answer.result;
    }
    void ShowImageInfo(const ImageRecord* preview, int bitCount, const std::string& path, int page) override
    {
        infos.push_back({GetImageBitCount(preview), bitCount, page, path});
    }
};

bool Ink(const ImageRecord* page, int x, int y)
{
    return GetImageBitCount(page) == 1 ? PixelSet(page, x, y) : GreyAt(page, x, y) < 128;
}

// Puts one ink pixel on a bilevel or 8-bit page. Bits run from the high end of each byte: x = 10
// is byte 1, mask 0x80 >> 2 = 0x20. There is no range check, so x and y must lie on the page.
void Paint(ImageRecord* page, int x, int y)
{
    uint8_t* row = GetImageRow(page, y);
    if (GetImageBitCount(page) == 1)
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    else
        row[x] = 0;
}

// A white page of a kind.
ImagePtr WhitePage(int kind, int width, int height)
{
    ImagePtr page = MakeImage(kind, width, height);
    for (int y = 0; y < height; ++y)
        std::memset(GetImageRow(page.get(), y), kind == IMAGE_BILEVEL ? 0 : 255, size_t(GetImageStride(page.get())));
    // Different resolutions across and down let a quarter turn prove that it swaps them.
    SetImageXDpi(page.get(), 300);
    SetImageYDpi(page.get(), 200);
    return page;
}

// A page holding one 9 x 9 ink block 60 pixels right of its centre.
ImagePtr MarkerPage(int kind)
{
    // The block's centre is (160, 80) against a page centre of (99.5, 79.5), so it starts at about
    // -0.5 degrees, within the 1 degree the turn test allows.
    ImagePtr page = WhitePage(kind, 200, 160);
    for (int y = 76; y < 85; ++y)
        for (int x = 156; x < 165; ++x)
            Paint(page.get(), x, y);
    return page;
}

// The direction (degrees, counter-clockwise on screen) of the ink's centre
// seen from the page's centre.
double InkDirection(const ImageRecord* page)
{
    // Takes the mean position of the ink pixels. A page without ink gives NAN, which fails the
    // callers' checks because ordered comparisons with NAN are false.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < GetImageHeight(page); ++y)
        for (int x = 0; x < GetImageWidth(page); ++x)
            if (Ink(page, x, y)) {
                sx += x, sy += y, ++n;
            }
    if (n == 0)
        return NAN;
    // Pixel positions run from 0 to width - 1, so a width of 200 has its middle at 99.5.
    const double dx = sx / n - (GetImageWidth(page) - 1) / 2.0;
    const double dy = sy / n - (GetImageHeight(page) - 1) / 2.0;
    return std::atan2(-dy, dx) * 180 / std::numbers::pi;
}

// The slope (degrees, rising to the right positive) of the ink's left and right halves.
double InkSlope(const ImageRecord* page)
{
    // Compares the mean ink position left and right of the middle column. Both halves need ink, or
    // the division is 0 / 0 and the slope becomes NAN.
    const int w = GetImageWidth(page);
    double centre[2][3] = {};
    for (int y = 0; y < GetImageHeight(page); ++y)
        for (int x = 0; x < w; ++x)
            if (Ink(page, x, y)) {
                double* half = centre[x < w / 2 ? 0 : 1];
                half[0] += x, half[1] += y, half[2] += 1;
            }
    const double x0 = centre[0][0] / centre[0][2], y0 = centre[0][1] / centre[0][2];
    const double x1 = centre[1][0] / centre[1][2], y1 = centre[1][1] / centre[1][2];
    // Row numbers grow downwards, so y0 - y1 is positive when the right half lies higher.
    return std::atan2(y0 - y1, x1 - x0) * 180 / std::numbers::pi;
}

// Smallest angle between two directions, from 0 to 180. fmod leaves d between -360 and 360, so one
// correction is enough: -179 against 179 gives -358, then 2.
double AngleDifference(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180)
        d -= 360;
    if (d < -180)
        d += 360;
    return std::fabs(d);
}

class PageOpsTest : public ::testing::Test {
protected:
    CScriptedMessages messages;
    ScriptedDialogs host;
    // Declared after host, so the host is built first and outlives the document that points to it.
    CImageDoc doc{nullptr, &host};

    void SetUp() override { host.doc = &doc; }
    // The document takes over the record itself. A failed ASSERT here leaves Add, not the calling
    // test.
    void Add(ImagePtr page) { ASSERT_EQ(doc.AddPage(page.release()), 1); }
    ImageRecord* Page() const { return doc.GetCurrentPage(); }
};

// The marker starts at direction 0, so after the turn its direction is the angle itself. An angle
// of 390 must end where 30 does.
TEST_F(PageOpsTest, EveryPageTurnsCounterClockwiseInBothModes)
{
    for (int kind : {IMAGE_BILEVEL, IMAGE_GREY})
        for (int expand : {0, 1})
            for (double angle : {30.0, -30.0, 90.0, -90.0, 150.0, 390.0}) {
                CImageDoc page;
                ASSERT_EQ(page.AddPage(MarkerPage(kind).release()), 1);
                ASSERT_NEAR(InkDirection(page.GetCurrentPage()), 0, 1);
                EXPECT_EQ(page.RotatePage(angle, expand, true), 1);
                EXPECT_LT(AngleDifference(InkDirection(page.GetCurrentPage()), angle), 2.5)
                    << "kind " << kind << " expand " << expand << " angle " << angle;
                // fmod gives 90 or -90 for the quarter turns, which are left out of the size
                // check; 150 stays 150 and 390 becomes 30, so those must keep 200 x 160.
                if (!expand && std::fabs(std::fmod(angle, 180.0)) != 90) {
                    EXPECT_EQ(GetImageWidth(page.GetCurrentPage()), 200);
                    EXPECT_EQ(GetImageHeight(page.GetCurrentPage()), 160);
                }
                EXPECT_NE(page.GetUndoImage(), nullptr);
                EXPECT_TRUE(page.IsModified());
            }
}

TEST_F(PageOpsTest, QuarterTurnsSwapSizesAndResolutionsForBothKinds)
{
    for (int kind : {IMAGE_BILEVEL, IMAGE_GREY})
        for (int id : {142, 143}) {
            CImageDoc page(nullptr, &host);
            ASSERT_EQ(page.AddPage(MarkerPage(kind).release()), 1);
            page.SetTool(CImageDoc::kToolZoom);
            ASSERT_TRUE(page.OnCommand(id));
            const ImageRecord* turned = page.GetCurrentPage();
            EXPECT_EQ(GetImageWidth(turned), 160);
            EXPECT_EQ(GetImageHeight(turned), 200);
            EXPECT_EQ(GetImageXDpi(turned), 200);
            EXPECT_EQ(GetImageYDpi(turned), 300);
            EXPECT_LT(AngleDifference(InkDirection(turned), id == 142 ? 90 : -90), 2) << kind;
            EXPECT_EQ(page.GetTool(), CImageDoc::kToolBrush) << "tool fallback";
        }
}

TEST_F(PageOpsTest, AnyAngleIsTruncatedToWholeDegrees)
{
    Add(MarkerPage(IMAGE_GREY));
    // 0.5 and -0.9 are both cut to 0, the third answer is a cancel, and the fourth has a mode that
    // is neither 0 nor 1.
    host.rotations = {{true, {0.5, 1}}, {true, {-0.9, 0}}, {false, {30, 1}}, {true, {30, 2}}};
    for (int i = 0; i < 4; ++i) {
        doc.OnCommand(141);
        EXPECT_EQ(GetImageWidth(Page()), 200) << i;
        EXPECT_EQ(doc.GetUndoImage(), nullptr) << "nothing turned, no undo image " << i;
        EXPECT_FALSE(doc.IsModified());
    }
    // 1.9 turns by one degree, as a turn by exactly 1 does.
    CImageDoc one, two;
    ASSERT_EQ(one.AddPage(MarkerPage(IMAGE_GREY).release()), 1);
    ASSERT_EQ(two.AddPage(MarkerPage(IMAGE_GREY).release()), 1);
    // Reference pages. Their widths must differ, or a match with the first would not rule out that
    // 1.9 was rounded up to 2.
    one.RotatePage(1, 1, false);
    two.RotatePage(2, 1, false);
    ASSERT_NE(GetImageWidth(one.GetCurrentPage()), GetImageWidth(two.GetCurrentPage()));
    host.rotations = {{true, {1.9, 1}}};
    doc.OnCommand(141);
    EXPECT_TRUE(SamePixels(Page(), one.GetCurrentPage()));
    EXPECT_NE(doc.GetUndoImage(), nullptr);
}

TEST_F(PageOpsTest, ClippedGreyTurnKeepsItsSizeAndUndoRestoresIt)
{
    Add(MarkerPage(IMAGE_GREY));
    ImagePtr before(NewImage());
    CopyImage(before.get(), Page());
    host.rotations = {{true, {30, 0}}};
    doc.OnCommand(141);
    EXPECT_EQ(GetImageWidth(Page()), 200);
    EXPECT_EQ(GetImageHeight(Page()), 160);
    // Without this check a turn that did nothing would pass the undo comparison below.
    EXPECT_FALSE(SamePixels(Page(), before.get()));
    ASSERT_TRUE(doc.OnCommand(57643));
    EXPECT_TRUE(SamePixels(Page(), before.get()));
    // One undo uses up what there was to undo, so the command must then be switched off.
    bool enabled = true;
    doc.UpdateCommand(57643, &enabled, nullptr);
    EXPECT_FALSE(enabled);
}

TEST_F(PageOpsTest, DeskewLineLevelsBothKinds)
{
    const double theta = 8;
    for (int kind : {IMAGE_BILEVEL, IMAGE_GREY}) {
        CImageDoc page;
        ImagePtr tilted = WhitePage(kind, 300, 200);
        // A line falling to the right by theta, three pixels thick.
        for (int x = 30; x < 270; ++x) {
            // tan 8 degrees is about 0.1405, so y runs from 83 at x = 30 to 117 at x = 269 and the
            // line stays inside the page.
            const int y = 100 + int(std::lround((x - 150) * std::tan(theta * std::numbers::pi / 180)));
            for (int t = -1; t <= 1; ++t)
                Paint(tilted.get(), x, y + t);
        }
        ASSERT_EQ(page.AddPage(tilted.release()), 1);
        ASSERT_NEAR(InkSlope(page.GetCurrentPage()), -theta, 0.5);
        // Vertical and horizontal lines turn nothing.
        EXPECT_EQ(page.DeskewByLine(10, 10, 10, 50), 0);
        EXPECT_EQ(page.DeskewByLine(10, 10, 50, 10), 0);
        EXPECT_EQ(page.GetUndoImage(), nullptr);
        EXPECT_NEAR(InkSlope(page.GetCurrentPage()), -theta, 0.5);
        // Only the ratio of the line's ends counts.
        const int dy = int(std::lround(1000 * std::tan(theta * std::numbers::pi / 180)));
        // dy is 141, about 8.03 degrees. The line's end lies far outside the 300 x 200 page, which
        // must not matter.
        EXPECT_EQ(page.DeskewByLine(0, 0, 1000, dy), 1);
        EXPECT_NEAR(InkSlope(page.GetCurrentPage()), 0, 0.6) << "kind " << kind;
        EXPECT_EQ(GetImageWidth(page.GetCurrentPage()), 300);
        EXPECT_NE(page.GetUndoImage(), nullptr);
    }
}

TEST_F(PageOpsTest, ConversionPreviewsThenCancelLeavesTheGreyPage)
{
    ImagePtr grey = WhitePage(IMAGE_GREY, 16, 8);
    FillPattern(grey.get(), 3);
    Add(std::move(grey));
    ImagePtr before(NewImage());
    CopyImage(before.get(), Page());
    // A preview answer makes the document show the result and open the dialog again, so three
    // answers give three dialogs.
    host.levels = {{kThresholdPreview, 100}, {kThresholdPreview, 150}, {IDCANCEL, 150}};
    ASSERT_TRUE(doc.OnCommand(34107));
    ASSERT_EQ(host.offeredLevels.size(), 3u);
    EXPECT_EQ(host.offeredLevels[1], 100) << "the dialog reopens at the previewed level";
    EXPECT_EQ(host.offeredLevels[2], 150);
    EXPECT_EQ(host.pageBitsWhileAsked, (std::vector<int>{8, 1, 1})) << "the preview shows in the page's place";
    EXPECT_EQ(host.offeredApplyAll, (std::vector<bool>{false, false, false})) << "one page: no check box";
    // Cancel must bring the grey page back with its own pixels, not a page made from the last
    // preview.
    EXPECT_TRUE(SamePixels(Page(), before.get()));
    EXPECT_EQ(doc.GetUndoImage(), nullptr);
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(PageOpsTest, ConversionThresholdsBelowTheLevel)
{
    ImagePtr grey = WhitePage(IMAGE_GREY, 8, 1);
    // 99, 100 and 101 surround the level of 100: 99 becomes ink while 100 stays paper, so the
    // comparison is strictly below.
    const uint8_t values[8] = {0, 99, 100, 101, 255, 99, 100, 101};
    std::memcpy(GetImageRow(grey.get(), 0), values, 8);
    Add(std::move(grey));
    doc.SetTool(CImageDoc::kToolDeskew);
    host.levels = {{IDOK, 100}};
    doc.OnCommand(34107);
    ASSERT_EQ(GetImageBitCount(Page()), 1);
    const bool expected[8] = {true, true, false, false, false, true, false, false};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(PixelSet(Page(), x, 0), expected[x]) << x;
    EXPECT_EQ(GetImageXDpi(Page()), 300);
    EXPECT_EQ(GetImageBitCount(doc.GetUndoImage()), 8);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetTool(), CImageDoc::kToolSelection);
    bool enabled = true;
    doc.UpdateCommand(34107, &enabled, nullptr);
    EXPECT_FALSE(enabled) << "a bilevel page has nothing to convert";
}

TEST_F(PageOpsTest, ApplyToAllConvertsTheGreyPagesAndKeepsTheCurrentIndex)
{
    Add(WhitePage(IMAGE_GREY, 16, 8));
    ImagePtr bilevel = WhitePage(IMAGE_BILEVEL, 16, 8);
    FillPattern(bilevel.get(), 5);
    const ImageRecord* second = bilevel.get();
    ImagePtr secondCopy(NewImage());
    // The pointer shows that the bilevel page stays the same record, the copy that its pixels do
    // not change either.
    CopyImage(secondCopy.get(), second);
    Add(std::move(bilevel));
    Add(WhitePage(IMAGE_GREY, 16, 8));
    // Start on the last page, so that a conversion which walks through the pages and ends
    // elsewhere would show.
    ASSERT_EQ(doc.SetCurrentPage(2), 1);
    host.levels = {{IDOK, 128, true}};
    doc.OnCommand(34107);
    EXPECT_EQ(host.offeredApplyAll, std::vector<bool>{true});
    EXPECT_EQ(doc.GetCurrentIndex(), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetImageBitCount(doc.GetPage(i)), 1) << i;
    EXPECT_EQ(doc.GetPage(1), second);
    EXPECT_TRUE(SamePixels(doc.GetPage(1), secondCopy.get()));
    // Without the tick only the current page converts.
    CImageDoc other(nullptr, &host);
    // The host reads the page depth through doc, so it must follow the new document.
    host.doc = &other;
    ASSERT_EQ(other.AddPage(WhitePage(IMAGE_GREY, 16, 8).release()), 1);
    ASSERT_EQ(other.AddPage(WhitePage(IMAGE_GREY, 16, 8).release()), 1);
    host.levels = {{IDOK, 128, false}};
    other.OnCommand(34107);
    EXPECT_EQ(GetImageBitCount(other.GetPage(0)), 1);
    EXPECT_EQ(GetImageBitCount(other.GetPage(1)), 8);
}

// The corners are left, top, right and bottom, with right and bottom excluded, so 0, 0, 16, 8 is
// the whole page.
TEST_F(PageOpsTest, CropReachingTheEdgesKeepsTheLastColumnAndRow)
{
    ImagePtr page = WhitePage(IMAGE_BILEVEL, 16, 8);
    FillPattern(page.get(), 7);
    ImagePtr original(NewImage());
    CopyImage(original.get(), page.get());
    Add(std::move(page));
    // Select All then Crop keeps the page whole.
    EXPECT_EQ(doc.CropPage(0, 0, 16, 8, true), 1);
    EXPECT_TRUE(SamePixels(Page(), original.get()));
    // The far corner is limited to 16 x 8, which leaves 16 - 4 = 12 columns and 8 - 2 = 6 rows.
    EXPECT_EQ(doc.CropPage(4, 2, 40, 30, true), 1);
    ASSERT_EQ(GetImageWidth(Page()), 12);
    ASSERT_EQ(GetImageHeight(Page()), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(PixelSet(Page(), x, y), PixelSet(original.get(), x + 4, y + 2)) << x << "," << y;
    // Left equals right, so the rectangle is empty and refused.
    EXPECT_EQ(doc.CropPage(3, 1, 3, 5, true), 0);
    EXPECT_EQ(doc.CropPage(-5, -5, 2, 2, false), 1) << "the start is limited to the page";
    EXPECT_EQ(GetImageWidth(Page()), 2);
}

TEST_F(PageOpsTest, LiftTakesTheRectangleUpToTheEdges)
{
    Add(WhitePage(IMAGE_GREY, 16, 8));
    // Corners work as in the crop: 16 - 8 = 8 columns and 8 - 4 = 4 rows.
    EXPECT_EQ(doc.LiftSelection(8, 4, 16, 8), 1);
    ASSERT_NE(doc.GetFloat(), nullptr);
    EXPECT_EQ(GetImageWidth(doc.GetFloat()), 8);
    EXPECT_EQ(GetImageHeight(doc.GetFloat()), 4);
    EXPECT_EQ(GetImageWidth(Page()), 16) << "the page itself is unchanged";
    bool enabled = true;
    for (int id : {32771, 141, 142, 143}) {
        doc.UpdateCommand(id, &enabled, nullptr);
        EXPECT_FALSE(enabled) << id << " is off while a floating image exists";
    }
}

TEST_F(PageOpsTest, InvertSavesUndoAndFallsBack)
{
    ImagePtr page = WhitePage(IMAGE_BILEVEL, 16, 8);
    FillPattern(page.get(), 9);
    ImagePtr original(NewImage());
    CopyImage(original.get(), page.get());
    Add(std::move(page));
    // Set so that the fall back to the selection tool is visible.
    doc.SetTool(CImageDoc::kToolDeskew);
    ASSERT_TRUE(doc.OnCommand(32771));
    for (int x = 0; x < 16; ++x)
        EXPECT_NE(PixelSet(Page(), x, 3), PixelSet(original.get(), x, 3));
    EXPECT_EQ(doc.GetTool(), CImageDoc::kToolSelection);
    doc.OnCommand(57643);
    EXPECT_TRUE(SamePixels(Page(), original.get()));
    // 57644 takes the undo back, so the page differs from the original again.
    doc.OnCommand(57644);
    EXPECT_FALSE(SamePixels(Page(), original.get()));
}

TEST_F(PageOpsTest, ImageInformationShowsABilevelPreviewOfAGreyPage)
{
    Add(WhitePage(IMAGE_BILEVEL, 16, 8));
    Add(WhitePage(IMAGE_GREY, 16, 8));
    doc.SetPathName("/scans/page1.tif");
    doc.SetCurrentPage(1);
    ASSERT_TRUE(doc.OnCommand(32815));
    doc.SetCurrentPage(0);
    doc.OnCommand(32815);
    ASSERT_EQ(host.infos.size(), 2u);
    EXPECT_EQ(host.infos[0].previewBits, 1);
    EXPECT_EQ(host.infos[0].bitCount, 8);
    // Page numbers are reported from 1, so index 1 becomes 2.
    EXPECT_EQ(host.infos[0].page, 2);
    EXPECT_EQ(host.infos[0].path, "/scans/page1.tif");
    EXPECT_EQ(host.infos[1].bitCount, 1);
    EXPECT_EQ(host.infos[1].page, 1);
}

// The pages arrive with paper as set bits or as grey 0, the reverse of what WhitePage makes, and
// the rebuild must turn both round without changing their depth.
TEST_F(PageOpsTest, RebuildKeepsEachPagesKind)
{
    // Scanned pages: a bilevel page in the picture convention (paper set) after a grey one.
    ImagePtr bilevel = MakeImage(IMAGE_BILEVEL, 16, 8);
    for (int y = 0; y < 8; ++y)
        std::memset(GetImageRow(bilevel.get(), y), 0xFF, size_t(GetImageStride(bilevel.get())));
    // 0x7F clears the top bit, which is pixel 0; after the rebuild that pixel is set and its
    // neighbour is clear.
    GetImageRow(bilevel.get(), 3)[0] = 0x7F;  // one ink pixel
    ImagePtr grey = MakeImage(IMAGE_GREY, 16, 8);  // paper 0
    Add(std::move(bilevel));
    Add(std::move(grey));
    ASSERT_EQ(doc.RebuildPageDibs(), 1);
    EXPECT_EQ(GetImageBitCount(doc.GetPage(0)), 1);
    EXPECT_TRUE(PixelSet(doc.GetPage(0), 0, 3));
    EXPECT_FALSE(PixelSet(doc.GetPage(0), 1, 3));
    EXPECT_EQ(GetImageBitCount(doc.GetPage(1)), 8);
    EXPECT_EQ(GreyAt(doc.GetPage(1), 5, 5), 255);
}

} // namespace
