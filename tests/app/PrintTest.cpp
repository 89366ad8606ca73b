// Score printing: Save as PDF, Print through the printer seam, Print Preview
// with its page-template markers, and Return to Main View.

#include <algorithm>
#include <filesystem>

#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include "AppFixture.h"
#include "EnfRender.h"
#include "app/ControlBars.h"
#include "app/ScorePrinting.h"
#include "app/ViewRuler.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "platform/ui/PagePrinting.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "support/PdfSupport.h"

namespace {

// These ids go through different stores: voice colouring is an application setting, print colours
// and the first voice colour are application preferences, and the reformatting one is set on the
// document.
constexpr uint32_t kPrintColours = 1539, kVoiceColouring = 160, kMinimizeReformatting = 8251, kFirstVoiceColour = 1554;

// Hands the print commands a printer that writes a PDF file.
class CPdfPrinterService final : public IPrinterService {
public:
    std::unique_ptr<QPrinter> ChoosePrinter(QWidget*, const PrintRequest& request, int& first, int& last) override
    {
        // Requests pile up over the test, so a later print is found at the next index.
        requests.push_back(request);
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(path));
        printer->setPageSize(QPageSize(sheet));
        printer->setPageOrientation(orientation);
        // Full-page mode puts the origin at the corner of the paper instead of the printable area,
        // so positions can be compared with a render of the whole page.
        printer->setFullPage(true);
        // Zero stands for no limit. For a two-page score, 0 and 0 give pages 1 to 2, while 2 and 2
        // give page 2 alone.
        first = from > 0 ? from : 1;
        last = to > 0 ? to : request.pageCount;
        return printer;
    }

    std::string path;
    QPageSize::PageSizeId sheet = QPageSize::Letter;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int from = 0, to = 0;
    std::vector<PrintRequest> requests;
};

bool Coloured(QRgb pixel)
{
    // Greys have equal channels and so a spread of 0, which keeps smoothed black edges out. The
    // red 0xCC used below has a spread of 204, and the limit of 48 leaves room for slight tints.
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::max({r, g, b}) - std::min({r, g, b}) > 48;
}

int CountPixels(const QImage& image, const std::function<bool(QRgb)>& test)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb requires an image with 32 bits per pixel. Another format would be
        // misread.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += test(row[x]);
    }
    return count;
}

bool Inked(QRgb pixel)
{
    return qGray(pixel) < 128;
}

// Share of the dark ink of `a` with no trace of ink in `b` within `reach`
// pixels: the drawing at 600 dpi and at 100 dpi round positions and thin
// lines differently.
double UnmatchedInk(const QImage& a, const QImage& b, int reach = 1)
{
    // Images of different sizes, or none at all, count as wholly different, so they fail a check
    // for a small share.
    if (a.size() != b.size() || a.isNull())
        return 1;
    int ink = 0, unmatched = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // The two limits differ on purpose of the measure: ink in `a` must be dark, below 96,
            // while a faint trace in `b`, below 224, is enough to match it. Smoothed edges
            // therefore do not count as missing ink.
            if (qGray(a.pixel(x, y)) >= 96)
                continue;
            ++ink;
            bool near = false;
            // The search stops at the first trace. With a reach of 1 it looks at up to 9 pixels.
            for (int dy = -reach; dy <= reach && !near; ++dy)
                for (int dx = -reach; dx <= reach && !near; ++dx) {
                    const QPoint p(x + dx, y + dy);
                    // The bounds test comes first, since neighbours of an edge pixel can lie
                    // outside the image.
                    near = b.rect().contains(p) && qGray(b.pixel(p)) < 224;
                }
            unmatched += !near;
        }
    // An image without dark ink gives 1 and not 0, so a blank page cannot pass as a match.
    return ink ? double(unmatched) / ink : 1;
}

// The larger unmatched share of the two directions.
double DifferentShare(const QImage& a, const QImage& b)
{
    // One direction is not enough: if `b` holds everything in `a` and a stray mark besides, the
    // first share is 0 and the second shows the mark.
    return std::max(UnmatchedInk(a, b), UnmatchedInk(b, a));
}

// Columns (x) of the first and last inked pixel.
std::pair<int, int> InkedColumns(const QImage& image)
{
    // The start values are past the right edge and before the left one, so the first inked pixel
    // replaces both. A blank image returns its width and -1, which a caller can tell by the
    // negative right column.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Inked(image.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

class PrintTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base comes first because the fixture's folder is used below. The palette set is
        // shared by the whole process, so it is reset here and again at the end to keep a mode
        // from one test out of the next.
        AppTest::SetUp();
        CPaletteSet::Get().Reset();
        previous = SetPrinterService(&printer);
        printer.path = folder.File("printed.pdf");
    }
    void TearDown() override
    {
        // The former service goes back before the fixture is destroyed, as the installed one is a
        // member of it and would leave a dangling pointer.
        SetPrinterService(previous);
        CPaletteSet::Get().Reset();
        AppTest::TearDown();
    }
    CMelvora4View& Open() { return OpenScoreView(); }
    CPart& Part() { return *document->GetScore()->GetPart(0); }
    // Page `index` of the part as the offscreen render draws it at the PDF's
    // drawing resolution, brought down to `dpi` (positions round alike).
    QImage Offscreen(int index, int dpi)
    {
        CScorePainter painter(&document->GetScore()->GetTextStyles());
        painter.SetDocumentModel(document->GetScore()->GetDocument());
        // Drawing at the PDF's resolution and scaling down afterwards makes rounding happen at the
        // same stage as in the file. Drawing directly at `dpi` would shift thin lines.
        const QImage fine = RenderPage(*Part().GetPage(index), kPdfDrawingDpi, app->GetGlyphShapes(), painter);
        const CScorePage& page = *Part().GetPage(index);
        // Paper size in page units becomes pixels: Letter, 8.5 by 11 inches, gives 850 by 1100 at
        // 100 dpi.
        const QSize size(qRound(double(page.GetPaperWidth()) * dpi / kPageUnitsPerInch),
                         qRound(double(page.GetPaperHeight()) * dpi / kPageUnitsPerInch));
        return fine.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The part's pages of one paper through the page templates (mode 1).
    void SetPaper(int kind, int orientation)
    {
        // The changes are made on a copy and reach the part through the apply call. The refresh
        // and the view update follow so that page count and views match the new paper before a
        // test reads them.
        CPageTemplates templates = Part().GetPageTemplates();
        for (int slot = 0; slot < CPageTemplates::kTemplateCount; ++slot) {
            CPageFormat format = templates.FormatAt(slot);
            format.SetPaper(kind, orientation);
            templates.SetFormat(slot, format);
        }
        templates.SetPaper(kind, orientation);
        templates.SetMode(1);
        Part().ApplyPageTemplatesUndoable(nullptr, templates, false, nullptr);
        document->GetScore()->RefreshParts();
        document->UpdateAllViews(nullptr, 0);
    }
    // Centred pages (mode 5): each page its own format, fitted to the document's Letter paper.
    void SetCentredPages()
    {
        CPageTemplates templates = Part().GetPageTemplates();
        CPageFormat format = templates.FormatAt(0);
        format.SetPaper(kPaperLetter, kPortrait);
        // Two equal formats, one for each page of the two-page score.
        templates.PageFormats().assign(2, format);
        templates.SetPaper(kPaperLetter, kPortrait);
        templates.SetMode(5);
        Part().ApplyPageTemplatesUndoable(nullptr, templates, false, nullptr);
        document->GetScore()->RefreshParts();
        document->UpdateAllViews(nullptr, 0);
    }
    std::string Pdf(const std::string& name) { return folder.File(name); }

    CPdfPrinterService printer;
    IPrinterService* previous = nullptr;
};

TEST_F(PrintTest, SaveAsPdfGivesOnePageOfItsPaperSizePerPageDrawnAsTheOffscreenRender)
{
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils is not installed";
    CMelvora4View& view = Open();
    ASSERT_EQ(Part().GetPageCount(), 2);
    const std::string letter = Pdf("letter.pdf");
    ASSERT_TRUE(view.SaveAsPdf(letter));
    const auto sizes = PdfPageSizes(letter);
    ASSERT_EQ(sizes.size(), 2u);
    // PDF sizes are in points of 1/72 inch: 8.5 × 72 is 612 and 11 × 72 is 792.
    for (const auto& [w, h] : sizes) {
        EXPECT_NEAR(w, 612, 0.5);
        EXPECT_NEAR(h, 792, 0.5);
    }
    for (int page = 0; page < 2; ++page) {
        // Pages in the PDF count from 1, the part's pages from 0.
        const QImage printed = RenderPdfPage(letter, page + 1, 100, folder.Path().string());
        const QImage offscreen = Offscreen(page, 100);
        ASSERT_EQ(printed.size(), offscreen.size()) << page;
        // The ink count guards the comparison: two nearly empty pages would say little about the
        // drawing.
        EXPECT_GT(CountPixels(printed, Inked), 2000) << page;
        EXPECT_LT(DifferentShare(printed, offscreen), 0.02) << page;
    }
    EXPECT_TRUE(messages.Messages().empty());

    SetPaper(kPaperA4, kLandscape);
    const std::string landscape = Pdf("landscape.pdf");
    ASSERT_TRUE(view.SaveAsPdf(landscape));
    const auto a4 = PdfPageSizes(landscape);
    // The count is read again after the change of paper, because the music may break into a
    // different number of pages.
    ASSERT_EQ(static_cast<int>(a4.size()), Part().GetPageCount());
    for (const auto& [w, h] : a4) {
        // A4 is 210 by 297 mm. Lying on its side it is 297 / 25.4 × 72, about 842 points wide, and
        // about 595 high.
        EXPECT_NEAR(w, 842, 1);
        EXPECT_NEAR(h, 595, 1);
    }
    // Only the finished file is left.
    int files = 0;
    // The letter and landscape files make 2. Other extensions are ignored, as the folder is also
    // handed to the page renderer above.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files += entry.path().extension() == ".pdf";
    EXPECT_EQ(files, 2);
}

TEST_F(PrintTest, PrintColorsDecidesWhetherVoiceColoursReachThePaper)
{
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils is not installed";
    CMelvora4View& view = Open();
    app->SetSettingDword(kVoiceColouring, 1);
    // The sonatina is in voice 1: its colour made red.
    app->SetPrefDword(kFirstVoiceColour, 0x0000CC);
    ASSERT_EQ(app->GetPrefDword(kFirstVoiceColour), 0x0000CCu);
    // Black comes first and must have no coloured pixel at all; the second pass proves that the
    // same score does print in colour once the preference is on.
    for (const bool colours : {false, true}) {
        app->SetPrefBool(kPrintColours, colours);
        const std::string pdf = Pdf(colours ? "colours.pdf" : "black.pdf");
        ASSERT_TRUE(view.SaveAsPdf(pdf));
        const QImage page = RenderPdfPage(pdf, 1, 100, folder.Path().string());
        ASSERT_FALSE(page.isNull());
        const int coloured = CountPixels(page, Coloured);
        if (colours) {
            EXPECT_GT(coloured, 100);
        }
        else
            EXPECT_EQ(coloured, 0);
    }
}

TEST_F(PrintTest, SaveAsPdfThatCannotBeWrittenSaysSoAndLeavesNoFile)
{
    CMelvora4View& view = Open();
    // A plain file where the folder should be.
    WriteBytes(folder.File("blocker"), {1, 2, 3});
    // Two ways to fail: the parent folder does not exist, or the parent is a plain file.
    for (const std::string& path : {folder.File("missing/out.pdf"), folder.File("blocker/out.pdf")}) {
        // The count is taken anew for each path, so the check demands exactly one message per
        // failed save.
        const std::size_t shown = messages.Messages().size();
        EXPECT_FALSE(view.SaveAsPdf(path)) << path;
        ASSERT_EQ(messages.Messages().size(), shown + 1) << path;
        EXPECT_EQ(messages.Messages().back().id, 24680u) << path;
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
    // The failed save must leave the file that stood in its way untouched.
    EXPECT_EQ(ReadFileBytes(folder.File("blocker")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(PrintTest, SaveAsPdfCommandAsksForTheFileInTheScoreFolder)
{
    CMelvora4View& view = Open();
    // The suggested path is built from this folder and the score's name, so it is set before the
    // command runs.
    app->SetSettingString(266, folder.Path().string());
    std::string suggested;
    app->SetSaveDialog([&](const std::string& name) {
        suggested = name;
        // The answer has no extension; the command has to add it, and the file is then looked for
        // as "chosen.pdf".
        return folder.File("chosen");
    });
    EXPECT_TRUE(view.UpdateCommand(34106)->enabled);
    app->OnCommand(34106);
    EXPECT_EQ(suggested, folder.File("sonatina.pdf"));
    EXPECT_TRUE(std::filesystem::exists(folder.File("chosen.pdf")));
    // Cancelled: nothing written.
    app->SetSaveDialog([](const std::string&) { return std::string(); });
    app->OnCommand(34106);
    EXPECT_FALSE(std::filesystem::exists(folder.File("sonatina.pdf")));
}

TEST_F(PrintTest, PrintGoesThroughTheSeamWithItsRangeAndFitsEachPage)
{
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils is not installed";
    CMelvora4View& view = Open();
    // The range 2 to 2: page 2 alone, the same as its offscreen render.
    printer.from = printer.to = 2;
    app->OnCommand(57607);
    ASSERT_EQ(printer.requests.size(), 1u);
    EXPECT_TRUE(printer.requests[0].dialog);
    EXPECT_EQ(printer.requests[0].pageCount, 2);
    ASSERT_EQ(PdfPageSizes(printer.path).size(), 1u);
    // The file holds a single page, so page 1 of the PDF is the score's second page and is
    // compared with index 1.
    const QImage second = RenderPdfPage(printer.path, 1, 100, folder.Path().string());
    EXPECT_LT(DifferentShare(second, Offscreen(1, 100)), 0.02);
    // The page must also differ clearly from the first one. This shows that the measure can tell
    // the two pages apart.
    EXPECT_GT(DifferentShare(second, Offscreen(0, 100)), 0.1);

    // 57608: every page, no dialog.
    printer.from = printer.to = 0;
    // The earlier output is removed, so the page count below can only come from the new print.
    std::filesystem::remove(printer.path);
    app->OnCommand(57608);
    ASSERT_EQ(printer.requests.size(), 2u);
    EXPECT_FALSE(printer.requests[1].dialog);
    EXPECT_EQ(PdfPageSizes(printer.path).size(), 2u);

    // A Letter page on an A4 landscape sheet: fitted to its height and centred.
    printer.sheet = QPageSize::A4;
    printer.orientation = QPageLayout::Landscape;
    printer.from = printer.to = 1;
    ASSERT_TRUE(view.UpdateCommand(57607)->enabled);
    app->OnCommand(57607);
    const auto sheet = PdfPageSizes(printer.path);
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_NEAR(sheet[0].first, 842, 1);
    const QImage fitted = RenderPdfPage(printer.path, 1, 50, folder.Path().string());
    // The height is the tighter side. At 50 dpi the sheet is about 585 by 413 pixels, so the page
    // becomes 413 × 612 / 792, about 319 wide, and centring leaves about 133 on the left.
    const double pageWidth = fitted.height() * 612.0 / 792.0;
    const double left = (fitted.width() - pageWidth) / 2;
    const auto [inkLeft, inkRight] = InkedColumns(fitted);
    ASSERT_GE(inkRight, 0) << "the page is printed";
    // One pixel of slack on either side covers rounding.
    EXPECT_GE(inkLeft, left - 1);
    EXPECT_LE(inkRight, left + pageWidth + 1);
    // The page's own margins show on both sides of its ink.
    EXPECT_GT(inkLeft, left + 10);
    EXPECT_LT(inkRight, left + pageWidth - 10);
}

TEST_F(PrintTest, NeitherTheSelectionNorEditingMarksArePrinted)
{
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils is not installed";
    CMelvora4View& view = Open();
    // Colour printing is on and voice colouring off, so the notes stay black and a coloured pixel
    // on paper would have to come from the selection or the editing marks.
    app->SetPrefBool(kPrintColours, true);
    app->SetSettingDword(kVoiceColouring, 0);
    const std::string plain = Pdf("plain.pdf");
    // The reference is saved before anything is selected or shown.
    ASSERT_TRUE(view.SaveAsPdf(plain));
    app->OnCommand(57642); // Select All
    view.OnCommand(33159); // hidden symbols shown
    ProcessEvents();
    printer.from = printer.to = 1;
    app->OnCommand(57607);
    const QImage selected = RenderPdfPage(printer.path, 1, 100, folder.Path().string());
    EXPECT_EQ(CountPixels(selected, Coloured), 0);
    // Both images come from PDFs rendered at the same resolution, so the limit can be far tighter
    // than the 0.02 used against the offscreen render.
    EXPECT_LT(DifferentShare(selected, RenderPdfPage(plain, 1, 100, folder.Path().string())), 0.001);
    // The command is a toggle; a second call hides the symbols again.
    view.OnCommand(33159);
}

TEST_F(PrintTest, PrintPreviewKeepsTheMainViewAndReturnRestoresIt)
{
    CMelvora4View& view = Open();
    CControlBars& bars = app->GetMainFrame()->ControlBars();
    ASSERT_EQ(bars.CurrentLayout(), 1);
    // Zoom and scroll are moved away from their opening values, so that a restored view can be
    // told from a freshly reset one.
    view.ZoomTo(150, 4000, 30000, 0);
    const double zoom = view.GetZoom();
    const int x = view.Scroll().X(), y = view.Scroll().Y();
    ASSERT_GT(y, 0);
    view.OnCommand(32834); // insert mode
    // The mode word is kept after entering insert mode, since the preview must save it and the
    // return must bring it back.
    const uint32_t mode = CPaletteSet::Get().GetMode();

    app->OnCommand(34109);
    ASSERT_TRUE(view.IsPrintPreview());
    // The pointer is kept for a check below that a repeated preview command makes no new save. A
    // second save would replace the main view's state with the preview's own.
    const CMelvora4View::SavedMainView* saved = view.GetSavedMainView();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->zoom, zoom);
    EXPECT_EQ(saved->scrollX, x);
    EXPECT_EQ(saved->scrollY, y);
    EXPECT_EQ(saved->modeWord, mode);
    EXPECT_EQ(saved->paneCount, 1);
    EXPECT_FALSE(saved->scanViewShown);
    EXPECT_EQ(bars.CurrentLayout(), 4);
    EXPECT_TRUE(view.GetController()->IsPrintPreview());
    // Activating the score view again keeps the preview's layout; a second 34109 changes nothing.
    bars.OnViewKindActivated(view_kind::kScore, false);
    app->OnCommand(34109);
    EXPECT_EQ(bars.CurrentLayout(), 4);
    EXPECT_EQ(view.GetSavedMainView(), saved);
    // Hand and zoom work in the preview.
    EXPECT_TRUE(view.UpdateCommand(33207)->enabled);
    app->OnCommand(33207);
    // The hand mode and the zoom out also make the preview differ from the saved state, so the
    // checks after the return prove a real restore.
    EXPECT_TRUE(CPaletteSet::Get().GetMode() & edit_mode::kHand);
    view.ZoomOut();
    EXPECT_LT(view.GetZoom(), zoom);
    // No markers without centred pages.
    EXPECT_TRUE(view.HorizontalRuler().Markers().empty());
    EXPECT_TRUE(view.VerticalRuler().Markers().empty());

    app->OnCommand(33199);
    EXPECT_FALSE(view.IsPrintPreview());
    EXPECT_FALSE(view.GetController()->IsPrintPreview());
    EXPECT_EQ(bars.CurrentLayout(), 1);
    EXPECT_EQ(view.GetZoom(), zoom);
    EXPECT_EQ(view.Scroll().X(), x);
    EXPECT_EQ(view.Scroll().Y(), y);
    EXPECT_EQ(CPaletteSet::Get().GetMode(), mode);
    EXPECT_FALSE(view.HorizontalRuler().Markers().empty()) << "the main view's markers are back";
}

TEST_F(PrintTest, PreviewPagesShowAsPrinted)
{
    CMelvora4View& view = Open();
    app->SetSettingDword(kVoiceColouring, 1);
    app->SetPrefDword(kFirstVoiceColour, 0x0000CC);
    app->SetPrefBool(kPrintColours, false);
    view.OnCommand(40279);
    // The editing picture is the control: it must show the voice colour that the preview has to
    // drop, with the same settings in force for both.
    const QImage editing = view.RenderVisible();
    app->OnCommand(34109);
    ProcessEvents();
    const QImage preview = view.RenderVisible();
    // For a look: the main window in print preview, its bar on top.
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    app->GetMainFrame()->grab().save(QString::fromStdString((specimens / "print-preview.png").string()));
    // The canvas grey and the page shadow are not ink colours; the music is black.
    const auto music = [](QRgb pixel) { return Coloured(pixel) && qGray(pixel) < 160; };
    EXPECT_GT(CountPixels(editing, music), 0) << "voice colours show while editing";
    EXPECT_EQ(CountPixels(preview, music), 0);
    app->OnCommand(33199);
}

TEST_F(PrintTest, CentredPagesGetTheFourTemplateMarkersInPreviewOnly)
{
    CMelvora4View& view = Open();
    SetCentredPages();
    document->SetPrefBool(kMinimizeReformatting, true);
    // The ids are sorted, so the comparisons do not depend on the order in which a ruler lists its
    // markers.
    const auto ids = [](const CViewRuler& ruler) {
        std::vector<int> found;
        for (const auto& marker : ruler.Markers())
            found.push_back(marker.id);
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<int> mainIds = ids(view.HorizontalRuler());
    EXPECT_EQ(std::count(mainIds.begin(), mainIds.end(), 3072), 0);

    app->OnCommand(34109);
    EXPECT_EQ(ids(view.HorizontalRuler()), (std::vector<int>{3072, 3328}));
    EXPECT_EQ(ids(view.VerticalRuler()), (std::vector<int>{2048, 2304}));

    // The format is copied before the marker moves. The page's shown margin and the template's
    // margin are kept apart because the page is fitted to the paper and the two need not be equal.
    const CPageFormat shown = Part().GetPage(0)->GetFormat();
    const int32_t templateLeft = Part().GetPageTemplates().PageFormats()[0].leftMargin;
    // The score bytes and the history size are taken after the centred pages are set, so they
    // describe the state that one undo has to bring back.
    const std::vector<uint8_t> before = ScoreBytes(*document->GetScore());
    const std::size_t steps = document->GetHistory().Size();
    const int32_t dropped = shown.leftMargin + 1800;
    view.ApplyRulerMarker(3072, dropped);
    // The template's margin must grow, but by how much depends on the fitting. The exact value is
    // demanded of the shown page instead.
    EXPECT_GT(Part().GetPageTemplates().PageFormats()[0].leftMargin, templateLeft);
    EXPECT_EQ(Part().GetPage(0)->GetFormat().leftMargin, dropped) << "the shown margin lands at the marker";
    // One drag makes one undo step, named in the first row of the undo list.
    EXPECT_EQ(document->GetHistory().Size(), steps + 1);
    std::vector<std::string> rows;
    document->GetHistory().FillActionList(rows, 57643);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Change position");
    // The markers follow the new margin.
    bool found = false;
    for (const auto& marker : view.HorizontalRuler().Markers())
        found |= marker.id == 3072 && marker.position == dropped;
    EXPECT_TRUE(found);
    // The undo is judged by the score's bytes as a whole, so a leftover change outside the margin
    // would show as well.
    ASSERT_TRUE(document->UndoRedo(57643));
    EXPECT_EQ(ScoreBytes(*document->GetScore()), before);

    // The main view's markers never include them, and other markers do nothing in preview.
    EXPECT_FALSE(view.GetController()->MoveRulerMarker(256, shown.leftMargin + 500));
    app->OnCommand(33199);
    const std::vector<int> back = ids(view.HorizontalRuler());
    EXPECT_EQ(std::count(back.begin(), back.end(), 3072), 0);
    // The refusal works both ways: 256 is turned down in the preview, and the template marker 3072
    // is turned down once the main view is back.
    EXPECT_FALSE(view.GetController()->MoveRulerMarker(3072, dropped));
}

} // namespace
