// The page steps: their table and the driver that walks them
// (CPageRecognizer::RecognizePage), and the ossia pass.

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "platform/StringTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/page/StaveFinder.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/signs/SystemBarlineFit.h"
#include "score/PageFormat.h"

namespace {

constexpr uint32_t kPageErrorCaptionId = 24642;
constexpr uint32_t kPageStoppedId = 93300;
constexpr uint32_t kPageOutOfMemoryId = 93301;

} // namespace

void CPageRecognizer::RecognizeOssias(RecogPageInfo&, IProgressJob*)
{
    CPageScoreBuilder* builder = owner ? owner->builder : nullptr;
    if (!builder || !localizer)
        return;
    CStaveTable& table = Staves();
    bool found = false;
    for (int k = 0; k < std::min<int>(table.count, kMaxStaves); ++k) {
        if (table.records[size_t(k)].skipMark)
            continue;
        // The measure boxes above the stave, as the step "stave-measures" walks them; the
        // stave moves down one with each ossia inserted above it.
        const CStaveRecord& st = table.records[size_t(k)];
        const int first = Barlines(k).Count() > 1 && Barlines(k)[1].x0 > st.startX + st.spacing ? 1 : 2;
        int lastOssia = -1;
        CMeasureBands bands;
        for (int b = first; b <= Barlines(k).Count(); ++b) {
            if (!ComputeMeasureBands(b, k, Barlines(k), bands))
                continue;
            ShortRect box = bands.above;
            if (box.left <= lastOssia)
                box.left = int16_t(lastOssia + 1);
            int right = 0;
            if (!localizer->FindOssiaInMeasure(*this, table.records[size_t(k)].spacing, box, k, true, right))
                continue;
            // The barlines fitted for the staves from here on follow them down.
            for (int i = 0; i < localizer->barlines.GetCount(); ++i)
                if (localizer->barlines.GetItem(i).stave >= k)
                    ++localizer->barlines.GetItem(i).stave;
            ++k;
            lastOssia = right;
            found = true;
        }
    }
    if (found)
        builder->AddOssias(table);
}

namespace {

// What the page steps share while one page is read.
struct PageStepContext {
    CPageRecognizer& page;
    RecogPageInfo& info;
    IProgressJob* row;
    CPageScoreBuilder& builder;
    const SignDriverHooks& hooks;
    CPageFormat format{};
    std::vector<uint8_t> bits{};
    int built = 0;
    // The builder has started: from here the page is finished on every way out.
    bool started = false;
    // Some stave holds a barline.
    bool found = false;
    int result = 0;
};

// A page step answers false when the page ends there with context.result.
struct PageStep {
    std::string_view name;
    std::string_view description;
    bool (*run)(PageStepContext&);
};

bool TakePageValues(PageStepContext& c)
{
    CPageRecognizer& page = c.page;
    page.SetPageValues(*c.info.imageHeader);
    c.format.SetSizeFromPixels(page.imageInfo.width, page.imageInfo.height, page.resolution);
    c.builder.SetReport(&page.report);
    return true;
}

bool FindPageStaves(PageStepContext& c)
{
    CPageRecognizer& page = c.page;
    c.bits = PageRowsFromImage(*c.info.bilevel, page.imageInfo);
    c.built =
        page.FindStavesOnThickenedLines(c.bits, page.BuildPageRuns(c.bits.data(), c.bits.size()), !c.info.retryAllowed);
    return true;
}

bool CheckSkew(PageStepContext& c)
{
    CPageRecognizer& page = c.page;
    // A turned page is straightened before its broken lines mend: the staves
    // found on the mended page may hide the turn.
    const bool level = !c.info.retryAllowed || page.SkewFromStrips(c.bits) == 0;
    if (!level
        || (page.MendBrokenLines(c.bits, c.built, !c.info.retryAllowed) && c.info.retryAllowed
            && page.SkewFromStrips(c.bits) != 0)) {
        c.info.skew = page.Staves().skew;
        return false;
    }
    if (!c.built) {
        if (c.hooks.afterAnalysis)
            c.hooks.afterAnalysis(page, c.info);
        return false;
    }
    return true;
}

bool StartBuilder(PageStepContext& c)
{
    CPageRecognizer& page = c.page;
    c.builder.Start(c.info.fileName, std::max(0, c.info.pageIndex - 1), c.format, page.resolution,
                    page.imageInfo.height);
    c.started = true;
    return true;
}

bool FindBarlines(PageStepContext& c)
{
    CPageRecognizer& page = c.page;
    const auto holdsBar = [&page] {
        if (page.GetBarlines() != 1)
            return false;
        for (int k = 0; k < std::clamp(int(page.Staves().count), 0, kMaxStaves); ++k)
            if (page.Barlines(k).Count() > 1)
                return true;
        return false;
    };
    page.RunStavesOnInDots();
    auto unsearched = std::make_unique<CStaveTable>(page.Staves());
    bool found = holdsBar();
    // Staves of the wider searches that leave no stave a bar give way to
    // those found before them.
    if (!found && page.DropStavesAcrossWideGaps()) {
        *unsearched = page.Staves();
        found = holdsBar();
    }
    // A stave traced a line off holds no barline: the barlines' ends tell its lines.
    if (page.MoveStavesOntoBarlines(*unsearched))
        found = holdsBar();
    // Staves traced off their worn lines, placed after a stave of their system.
    // A stave placed may be the model of the next round.
    for (int round = 0; round < 3 && page.MoveStavesOntoModelStrokes() > 0; ++round)
        found = holdsBar();
    // On a page turned back, staves whose lines print as single dots.
    if (!page.StaveFinder().WritesLineGroups() && !c.info.retryAllowed && page.AddStavesOnDotRows() > 0)
        found = holdsBar();
    // Staves lost in dots, found after those placed on their barlines.
    if (page.AddStavesAfterModels() > 0)
        found = holdsBar();
    // Where no stave holds a bar yet, the staves found may be beams and rows
    // of heads joined into lines beside faint lines left in dots.
    if (!found && page.FindStavesOnJoinedDots(c.bits))
        found = holdsBar();
    // A line of text traced as a stave of its own.
    if (page.DropStavesLinedLikeText() > 0)
        found = holdsBar();
    page.PlaceCutsOnLineInk();
    page.KeepInnerLinesEven();
    c.found = found;
    return true;
}

bool HandOverStaves(PageStepContext& c)
{
    CPageRecognizer& page = c.page;
    c.builder.TakeStaveTable(page.Staves());
    const bool watched = !c.hooks.afterAnalysis || c.hooks.afterAnalysis(page, c.info);
    if (!page.localizer)
        page.localizer = std::make_shared<CPageLocalizer>(page);
    // Every page starts with an empty container.
    page.localizer->ResetAll();
    if (!watched) {
        c.result = page.Staves().count > 0 ? 1 : 0;
        return false;
    }
    return c.found;
}

bool FitSystems(PageStepContext& c)
{
    CPageRecognizer& page = c.page;
    // The fitting hands the barlines to the barline manager.
    c.result = FitSystemBarlines(page.Staves(), page.BarlineTables().data(), c.builder, page.localizer->barlines,
                                 {page.thicknessUnit, page.spacingUnit}, &page.report);
    return c.result != 0;
}

bool FindOssias(PageStepContext& c)
{
    if (c.page.options.ossias)
        c.page.RecognizeOssias(c.info, c.row);
    return true;
}

bool RecognizePageSigns(PageStepContext& c)
{
    c.result = c.page.RecognizeSigns(c.info, c.row);
    return c.result != 0;
}

// The page's run tables and stave table are made by "staves"; the builder
// is finished and the page's blocks released by the driver on every way out
// once "builder" has run.
constexpr PageStep kPageSteps[] = {
    {"page-values", "resolution, units and page format from the image header", TakePageValues},
    {"staves", "run tables and the stave finder, on thickened lines where the plain ones fail", FindPageStaves},
    {"skew", "a turned page sent back to be straightened; broken lines mended", CheckSkew},
    {"builder", "the page score builder started", StartBuilder},
    {"barlines", "barlines found, the staves mended where the barlines show them", FindBarlines},
    {"stave-table", "the stave table to the builder; an empty localiser container", HandOverStaves},
    {"systems", "each system's barlines fitted and handed to the barline manager", FitSystems},
    {"ossias", "ossia staves above the staves (option 529)", FindOssias},
    {"signs", "the sign steps", RecognizePageSigns},
};

} // namespace

int CPageRecognizer::RecognizePage(RecogPageInfo& info, IProgressJob* row)
{
    CPageScoreBuilder* builder = owner ? owner->builder : nullptr;
    if (!builder || !info.bilevel || !info.imageHeader)
        return 0;
    owner->imageHeader = info.imageHeader;
    owner->greyImage = info.grey;
    bitmap.Release();
    // The page's blocks go with it on every way out.
    struct PageBlocks {
        CPageBitmap& bitmap;
        ~PageBlocks() { bitmap.Release(); }
    } blocks{bitmap};

    PageStepContext context{*this, info, row, *builder, owner->GetRun().Hooks()};
    const std::span<const PageStep> steps = kPageSteps;
    size_t next = 0;
    for (; next < steps.size() && !context.started; ++next)
        if (!steps[next].run(context))
            return context.result;
    try {
        for (; next < steps.size(); ++next)
            if (!steps[next].run(context))
                break;
    } catch (const std::bad_alloc&) {
        report.Add(LoadResString(kPageOutOfMemoryId), LoadResString(kPageErrorCaptionId));
        context.result = 0;
    } catch (...) {
        report.Add(LoadResString(kPageStoppedId), LoadResString(kPageErrorCaptionId));
        context.result = 0;
    }
    if (localizer)
        localizer->ResetAll();
    builder->Finish();
    builder->SetReport(nullptr);
    return context.result;
}
