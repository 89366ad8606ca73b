// The page recogniser's page steps and the sign driver's twenty stages.

#include <algorithm>
#include <memory>
#include <new>

#include <CImg.h>

#include "platform/StringTable.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/driver/SignDriver.h"
#include "recognition/engine/EngineImage.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/Tessel.h"
#include "recognition/localisers/DigitCandidates.h"
#include "recognition/localisers/LocExceptions.h"
#include "recognition/localisers/MultiSymbolFinder.h"
#include "recognition/localisers/NoteLocalizer.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/localisers/RunTracer.h"
#include "recognition/localisers/SystemBarlineFit.h"
#include "recognition/localisers/WholeNotes.h"
#include "recognition/run/PageScoreBuilder.h"
#include "recognition/run/StaveTable.h"
#include "recognition/text/PageTextReader.h"
#include "recognition/text/TextRecognizer.h"
#include "score/PageFormat.h"
#include "score/ProgressJob.h"

namespace {

constexpr uint32_t kErrorCaptionId = 24642;
constexpr uint32_t kChordsMemoryId = 24656;
constexpr uint32_t kSignsMemoryId = 24657;
constexpr uint32_t kPageStoppedId = 93300;
constexpr uint32_t kPageOutOfMemoryId = 93301;
constexpr uint32_t kTableFullId = 96450;
constexpr uint32_t kWarningCaptionId = 96451;

constexpr int kSignSectionValues = 3900;
constexpr int kPageSteps = 15;

// The objects of stage 1 and the blocks of stage 4, released by stage 20 on
// every way out of the stages, an exception included.
struct SignStageGuard {
    SignStageContext& context;
    std::unique_ptr<tessel::Tessel>& engine;
    std::unique_ptr<CTextRecognizer>& text;
    bool subRange = false;
    ~SignStageGuard() {
        context.localizer.ResetAll();
        context.workImage.reset();
        context.signs = {};
        for (auto& buffer : context.buffers) buffer = {};
        if (subRange && context.row) context.row->EndSubRange();
        context.page.textRecognizer = nullptr;
        context.page.factories.pageTextReader = nullptr;
        context.text = nullptr;
        text.reset();
        context.engine = nullptr;
        context.page.engine = nullptr;
        engine.reset();
    }
};

bool Cancelled(const SignStageContext& context) { return context.job && context.job->IsCancelled(); }

void Step(const SignStageContext& context) {
    if (context.row) context.row->Step();
}

int AllocateBlocks(SignStageContext& context) {
    CPageRecognizer& page = context.page;
    // m: the largest slot count among the barline tables of the systems'
    // first staves, by their page index (the builder's stave ids are staff
    // indices of the part).
    int m = 1;
    const CStaveTable& table = page.Staves();
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    for (int k = 0; k < count; ++k)
        if (k == 0 || !(table.records[size_t(k - 1)].systemLinks & LINK_NEXT)) m = std::max(m, page.Barlines(k).Count());
    context.barlineColumns = m;
    try {
        context.signs.assign(size_t(m + 3) * kSignSectionValues, 0);
    } catch (const std::bad_alloc&) {
        page.report.Add(LoadResString(kSignsMemoryId), LoadResString(kErrorCaptionId));
        return 0;
    }
    const size_t side = size_t(std::max(page.imageInfo.width, page.imageInfo.height));
    try {
        for (int b = 0; b < kTransferBuffers - 1; ++b) {
            size_t size = 2008;
            if (b == 4 || b == 5) size = 8 * side;
            if (b == 8) size = 204800;
            if (b == 9) size = 206848;
            context.buffers[size_t(b)].assign(size, 0);
        }
    } catch (const std::bad_alloc&) {
        page.report.Add(LoadResString(kChordsMemoryId), LoadResString(kErrorCaptionId));
        return 0;
    }
    return 1;
}

int StaveGeometry(SignStageContext& context) {
    CPageRecognizer& page = context.page;
    const CStaveTable& table = page.Staves();
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    context.staveWidths.assign(size_t(count), {0, 0});
    context.firstMeasureStart.assign(size_t(count), 100000);
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        const CStaveCut& cut = st.First();
        const int lines = std::clamp(cut.lineCount, 1, kMaxCutLines);
        context.staveWidths[size_t(k)] =
            StaveParamWidths(lines, cut.lineY[lines - 1] - cut.lineY[0], st.spacing);
        ScanStaveMeasures(context, k);
    }
    return 1;
}

}  // namespace

void ScanStaveMeasures(SignStageContext& context, int k) {
    CPageRecognizer& page = context.page;
    CPageLocalizer& localizer = context.localizer;
    const CStaveRecord& st = page.Staves().records[size_t(k)];
    const BarlineTable& barlines = page.Barlines(k);
    // Measure b lies between barlines b - 1 and b; a first barline at the
    // stave's start closes no measure.
    const int first = barlines.Count() > 1 && barlines[1].x0 > st.startX + st.spacing ? 1 : 2;
    // The start signs (clef, then the key next to it) stay out of the first measure.
    int signsEnd = -1;
    for (int i = 0; i < localizer.clefs.GetCount(); ++i) {
        const auto& item = localizer.clefs.GetItem(i);
        if (item.stave == k && item.rect.left < st.startX + 4 * st.spacing) signsEnd = std::max(signsEnd, item.rect.right);
    }
    for (int i = 0; i < localizer.keySigns.GetCount() && signsEnd >= 0; ++i) {
        const auto& item = localizer.keySigns.GetItem(i);
        if (item.stave == k && item.rect.left <= signsEnd + 2 * st.spacing) signsEnd = std::max(signsEnd, item.rect.right);
    }
    // And so does a time signature next to them.
    for (int i = 0; i < localizer.timeSigns.GetCount() && signsEnd >= 0; ++i) {
        for (const auto& c : localizer.timeSigns.Entry(i).components)
            if (c.rect.left <= signsEnd + 2 * st.spacing && c.rect.top <= st.First().lineY[0] + st.spacing &&
                c.rect.bottom >= st.First().lineY[0])
                signsEnd = std::max(signsEnd, c.rect.right);
    }
    const int u = std::max(1, page.resolution / 64);
    FindChordDiagramsAbove(context, k);
    CPageRecognizer::CMeasureBands bands, firstBands;
    int32_t start = 100000;
    for (int b = first; b <= barlines.Count(); ++b) {
        // A measure without room (a barline read inside the one before) is
        // passed over; the measures after it are still scanned.
        if (!page.ComputeMeasureBands(b, k, barlines, bands)) continue;
        if (b == first) firstBands = bands;
        if (signsEnd >= 0 && bands.stave.left < signsEnd + u && signsEnd + u < bands.stave.right)
            bands.above.left = bands.stave.left = bands.below.left = int16_t(signsEnd + u);
        start = std::min<int32_t>(start, bands.stave.left);
        bands.values[2] = bands.stave.right;
        const ShortRect rects[3] = {bands.above, bands.stave, bands.below};
        localizer.ScanMeasure(k, rects);
    }
    // The stretch before the first measure (start signs): its strokes serve
    // the key recognisers before the stems left of the measures are dropped.
    if (start < 100000 && st.startX + 5 < start) {
        ShortRect rects[3] = {firstBands.above, firstBands.stave, firstBands.below};
        for (ShortRect& r : rects) r.left = int16_t(st.startX + 5), r.right = int16_t(start);
        localizer.ScanMeasure(k, rects);
    }
    if (size_t(k) < context.firstMeasureStart.size()) context.firstMeasureStart[size_t(k)] = start;
    FindMultiRests(context, k, first);
    FindJumpSigns(context, k, first);
    const std::array<uint8_t, 2> widths = size_t(k) < context.staveWidths.size() ? context.staveWidths[size_t(k)]
                                                                                 : std::array<uint8_t, 2>{0, 0};
    try {
        localizer.SetStaveParams(k, widths[0], widths[1], localizer.SampleStaveLines(k));
    } catch (const CLocExc&) {
        return;
    }
    localizer.LocateStaveStems(k);
}

int LocateStemsAndHeads(SignStageContext& context) {
    CPageLocalizer& localizer = context.localizer;
    localizer.SortStaveStems();
    localizer.ShareStemsAcrossStaves();
    localizer.keySigns.RunRecognisers(context.engine);
    MarkLineEndKeys(context);
    LocateTimeSignaturesByNets(context);
    const std::vector<int32_t>& starts = context.firstMeasureStart;
    localizer.DropStemsBeforeX(starts.data(), int(starts.size()));
    localizer.keySigns.MarkAccidentals();
    localizer.ExamineStems();
    localizer.FindNoteHeads();
    localizer.MeasureStemHeads();
    localizer.beams.BuildBeams();
    return 1;
}

namespace {
// Full tables keep what they hold; the page report says so once per stage.
void ReportFullTables(SignStageContext& context) {
    if (!context.localizer.overflows) return;
    context.page.report.Add(LoadResString(kTableFullId), LoadResString(kWarningCaptionId));
    context.localizer.overflows = 0;
}
}  // namespace

int RefineAndResolveStems(SignStageContext& context) {
    CPageLocalizer& localizer = context.localizer;
    localizer.CheckThinStems();
    localizer.RefineStems();
    localizer.ResolveStemConflicts();
    localizer.keySigns.DropKeysOnStems();
    localizer.barlines.Prepare();
    localizer.FindGraceNotes();
    ReportFullTables(context);
    return 1;
}

int MaskLocatedSymbols(SignStageContext& context) {
    const CPageBitmap& bitmap = context.page.bitmap;
    const int width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0) return 1;
    auto image = std::make_shared<CWorkImage>(width, height);
    PaintPageInk(bitmap, *image);
    context.workImage = image;
    context.localizer.MaskLocatedSymbols(*image);
    return 1;
}

namespace {

// The whole-note search over the stage's candidates and the ledger lines;
// its hits and whatever the notes localiser already holds are filed.
int SearchWholeNotes(SignStageContext& context, CNoteLocalizer& notes) {
    CWholeNoteSearch search(context.localizer);
    search.candidates = context.candidates;
    std::vector<WholeNoteHit> hits;
    try {
        search.Run(hits);
    } catch (const CLocExc&) {
        // The hits found so far are still filed.
    }
    HandOverWholeNotes(hits, notes);
    notes.Run();
    return 1;
}

}  // namespace

// Stage 17, as far as the notes go: whole notes in the areas the symbol
// finder leaves and on the ledger lines, filed as head-only records.
int FileStemlessNotes(SignStageContext& context) {
    CNoteLocalizer notes(context.localizer);
    return SearchWholeNotes(context, notes);
}

int FindRemainingSymbols(SignStageContext& context) {
    CPageLocalizer& localizer = context.localizer;
    CNoteLocalizer notes(localizer);
    // The symbol finder over every zone: rests first, stemless heads in its
    // candidates go to the note localiser, the candidates left to the
    // whole-note search.
    if (localizer.Bitmap() && localizer.StaveTableRef()) {
        CMultiSymbolFinder finder(*localizer.Bitmap(), *localizer.StaveTableRef(), localizer);
        finder.mode = ~uint32_t(CMultiSymbolFinder::kNotRead32 | CMultiSymbolFinder::kMarks);
        CStemlessHeadFinder heads(localizer, notes);
        finder.overlapFinder = &heads;
        CShapeRestFinder rests(localizer, context.engine);
        finder.restFinder = &rests;
        finder.rests = &localizer.rests;
        finder.imageOwner = &localizer;
        finder.cancelled = [&context] { return Cancelled(context); };
        RemainingSymbolFinders remaining(context);
        remaining.Attach(finder);
        finder.Run(context.row);
        context.candidates.clear();
        finder.CollectRemaining(context.candidates);
        OfferDigitCandidates(context);
    }
    const int result = SearchWholeNotes(context, notes);
    localizer.CleanUpRemainingSymbols();
    ReportFullTables(context);
    ReadTabulature(context);
    PlaceRemainingSymbols(context);
    return result;
}

std::array<uint8_t, 2> StaveParamWidths(int lineCount, int height, int spacing) {
    int w1 = 0, w2 = 0;
    if (lineCount >= 3) {
        w1 = (height + 2) / 4 + (height + 16) / 32;
        w2 = (height + 2) / 4 + (height + 8) / 16;
    } else {
        w1 = spacing + (spacing + 1) / 2;
        w2 = spacing + (spacing + 2) / 4;
    }
    return {uint8_t(std::clamp(w1, 0, 255)), uint8_t(std::clamp(w2, 0, 255))};
}

int RunBuiltInSignStage(int stage, SignStageContext& context) {
    switch (stage) {
    case 3:
        if (context.info.textOption && context.text && context.info.bilevel)
            context.text->RecognizePage(CImage(context.info.bilevel), context.page.Staves(), context.row);
        return 1;
    case 4:
        return AllocateBlocks(context);
    case 5:
        return LocateStartSigns(context);
    case 6:
        return AlignMeasureStarts(context);
    case 7:
        return LocateClefChanges(context);
    case 8:
        return LocateTimeSignatureChanges(context);
    case 10:
        return SearchSymbols(context);
    case 11:
        return StaveGeometry(context);
    case 12:
        return LocateStemsAndHeads(context);
    case 13:
        return RefineAndResolveStems(context);
    case 15:
        return ScanZones(context);
    case 16:
        return MaskLocatedSymbols(context);
    case 17:
        return FindRemainingSymbols(context);
    case 18:
        return AnalyseBetweenStaves(context);
    case 19: {
        const std::vector<GapTextBox> words = PageTextBoxes(context);
        context.localizer.RemoveStemsInText(words);
        context.localizer.RemoveSymbolsInText(words);
        context.localizer.EmitAll(context.builder, 0);
        if (context.text) context.text->ConvertPageText(&context.localizer);
        context.localizer.EmitGuitarChords(context.builder, 0);
        return 1;
    }
    default:
        // Stages whose localisers come later: empty passes in their place.
        return 1;
    }
}

int16_t CPageRecognizer::RecognizeSigns(RecogPageInfo& info, IProgressJob* row) {
    if (!owner || !owner->builder || !localizer) return 0;
    CRecognitionRun& run = owner->GetRun();
    const SignDriverHooks& hooks = run.Hooks();
    SignStageContext context{*this, *localizer, *owner->builder, info, row, run.Job()};
    auto runStage = [&](int stage) {
        const SignStage& replaced = hooks.stages[size_t(stage - 1)];
        return replaced ? replaced(context) : RunBuiltInSignStage(stage, context);
    };
    auto watch = [&](int stage) { return !hooks.afterStage || hooks.afterStage(stage, context); };

    // Stage 1: the engine with the page's grey image.
    std::unique_ptr<tessel::Tessel> engine = factories.MakeEngine();
    if (engine && info.grey) {
        if (std::unique_ptr<tessel::Image> grey = ImageToCImg(info.grey)) {
            if (tessel::IsMostlyDark(*grey)) tessel::InvertEngineImage(*grey);
            engine->SetImage(tessel::ImagePtr(grey.release()));
        }
    }
    context.engine = engine.get();
    this->engine = engine.get();
    struct EngineRelease {
        CPageRecognizer& page;
        ~EngineRelease() { page.engine = nullptr; }
    } releaseEngine{*this};
    // The run tracer over the page's ink, for the region tests of the localisers.
    const tessel::Image traceImage = TraceImageOf(bitmap);
    CRunTracer tracer(traceImage);
    localizer->traceImage = &traceImage;
    localizer->runTracer = &tracer;
    struct TracerRelease {
        CPageLocalizer& localizer;
        ~TracerRelease() {
            localizer.runTracer = nullptr;
            localizer.traceImage = nullptr;
        }
    } releaseTracer{*localizer};
    std::unique_ptr<CTextRecognizer> text;
    if (!runStage(1)) return 0;
    // Stage 2: nothing to do without staves.
    if (Staves().count <= 0) return 0;
    SignStageGuard guard{context, engine, text};
    if (!watch(1)) return 1;

    if (row) {
        row->BeginSubRange(kPageSteps);
        guard.subRange = true;
    }
    // Stage 3: the text recogniser exists on every page; it reads only with option 515.
    text = std::make_unique<CTextRecognizer>(engine.get(), owner->builder);
    text->SetOptions({!options.suppressChordSymbols, !options.suppressLyrics, options.lyricsOutsideSystems,
                      options.chordNamesOnly});
    textRecognizer = text.get();
    context.text = text.get();
    // The localisers read numbers and words with the page's own reader unless the run installed one.
    factories.pageTextReader = PageTextReaderFactory(engine.get(), info.bilevel);
    if (!runStage(3)) return 0;
    Step(context);
    if (!watch(3)) return 1;
    if (!runStage(4)) return 0;
    Step(context);
    if (!watch(4)) return 1;

    // Stages 5 to 18: each ends with its step and check where the driver has them.
    struct StageEnd {
        int stage;
        int steps;
        bool check;
    };
    static constexpr StageEnd kStages[] = {{5, 1, true},   {6, 0, false}, {7, 1, true},   {8, 1, true},
                                           {9, 0, false},  {10, 2, true}, {11, 0, false}, {12, 1, true},
                                           {13, 1, true},  {14, 1, true}, {15, 1, true},  {16, 1, true},
                                           {17, 1, true},  {18, 1, true}};
    for (const StageEnd& s : kStages) {
        if (s.stage == 10 && Cancelled(context)) return 0;
        if (!runStage(s.stage)) return 0;
        for (int i = 0; i < s.steps; ++i) Step(context);
        if (s.check && Cancelled(context)) return 0;
        if (!watch(s.stage)) return 1;
    }
    // Stage 19: the located symbols to the page score builder.
    if (!runStage(19)) return 0;
    Step(context);
    watch(19);
    return 1;
}

void CPageRecognizer::RecognizeOssias(RecogPageInfo&, IProgressJob*) {
    CPageScoreBuilder* builder = owner ? owner->builder : nullptr;
    if (!builder || !localizer) return;
    CStaveTable& table = Staves();
    bool found = false;
    for (int k = 0; k < std::min<int>(table.count, kMaxStaves); ++k) {
        if (table.records[size_t(k)].skipMark) continue;
        // The measure boxes above the stave, as stage 11 walks them; the
        // stave moves down one with each ossia inserted above it.
        const CStaveRecord& st = table.records[size_t(k)];
        const int first = Barlines(k).Count() > 1 && Barlines(k)[1].x0 > st.startX + st.spacing ? 1 : 2;
        int lastOssia = -1;
        CMeasureBands bands;
        for (int b = first; b <= Barlines(k).Count(); ++b) {
            if (!ComputeMeasureBands(b, k, Barlines(k), bands)) continue;
            ShortRect box = bands.above;
            if (box.left <= lastOssia) box.left = int16_t(lastOssia + 1);
            int right = 0;
            if (!localizer->FindOssiaInMeasure(*this, table.records[size_t(k)].spacing, box, k, true, right)) continue;
            // The barlines fitted for the staves from here on follow them down.
            for (int i = 0; i < localizer->barlines.GetCount(); ++i)
                if (localizer->barlines.GetItem(i).stave >= k) ++localizer->barlines.GetItem(i).stave;
            ++k;
            lastOssia = right;
            found = true;
        }
    }
    if (found) builder->AddOssias(table);
}

int CPageRecognizer::RecognizePage(RecogPageInfo& info, IProgressJob* row) {
    CPageScoreBuilder* builder = owner ? owner->builder : nullptr;
    if (!builder || !info.bilevel || !info.imageHeader) return 0;
    owner->imageHeader = info.imageHeader;
    owner->greyImage = info.grey;
    bitmap.Release();
    // Step 12 on every way out: the page's blocks go with it.
    struct PageBlocks {
        CPageBitmap& bitmap;
        ~PageBlocks() { bitmap.Release(); }
    } blocks{bitmap};

    SetPageValues(*info.imageHeader);
    CPageFormat format;
    format.SetSizeFromPixels(imageInfo.width, imageInfo.height, resolution);
    builder->SetReport(&report);
    std::vector<uint8_t> bits = PageRowsFromImage(*info.bilevel, imageInfo);
    int built = FindStavesOnThickenedLines(bits, BuildPageRuns(bits.data(), bits.size()), !info.retryAllowed);
    // A turned page is straightened before its broken lines mend: the staves
    // found on the mended page may hide the turn.
    const bool level = !info.retryAllowed || SkewFromStrips(bits) == 0;
    if (!level || (MendBrokenLines(bits, built, !info.retryAllowed) && info.retryAllowed && SkewFromStrips(bits) != 0)) {
        info.skew = Staves().skew;
        return 0;
    }
    const SignDriverHooks& hooks = owner->GetRun().Hooks();
    if (!built) {
        if (hooks.afterAnalysis) hooks.afterAnalysis(*this, info);
        return 0;
    }

    builder->Start(info.fileName, std::max(0, info.pageIndex - 1), format, resolution, imageInfo.height);
    int result = 0;
    try {
        const auto holdsBar = [this] {
            if (GetBarlines() != 1) return false;
            for (int k = 0; k < std::clamp(int(Staves().count), 0, kMaxStaves); ++k)
                if (Barlines(k).Count() > 1) return true;
            return false;
        };
        RunStavesOnInDots();
        auto unsearched = std::make_unique<CStaveTable>(Staves());
        bool found = holdsBar();
        // Staves of the wider searches that leave no stave a bar give way to
        // those found before them.
        if (!found && DropStavesAcrossWideGaps()) {
            *unsearched = Staves();
            found = holdsBar();
        }
        // A stave traced a line off holds no barline: the barlines' ends tell its lines.
        if (MoveStavesOntoBarlines(*unsearched)) found = holdsBar();
        // Staves traced off their worn lines, placed after a stave of their system.
        // A stave placed may be the model of the next round.
        for (int round = 0; round < 3 && MoveStavesOntoModelStrokes() > 0; ++round)
            found = holdsBar();
        // On a page turned back, staves whose lines print as single dots.
        if (!options.layoutStaveFinder && !info.retryAllowed && AddStavesOnDotRows() > 0) found = holdsBar();
        // Staves lost in dots, found after those placed on their barlines.
        if (AddStavesAfterModels() > 0) found = holdsBar();
        PlaceCutsOnLineInk();
        KeepInnerLinesEven();
        builder->TakeStaveTable(Staves());
        const bool watched = !hooks.afterAnalysis || hooks.afterAnalysis(*this, info);
        if (!localizer) localizer = std::make_shared<CPageLocalizer>(*this);
        // Every page starts with an empty container.
        localizer->ResetAll();
        if (!watched) {
            result = Staves().count > 0 ? 1 : 0;
        } else if (found) {
            // The fitting hands the barlines to the barline manager.
            result = FitSystemBarlines(Staves(), BarlineTables().data(), *builder, localizer->barlines,
                                       {thicknessUnit, spacingUnit}, &report);
            if (result && options.ossias) RecognizeOssias(info, row);
            if (result) result = RecognizeSigns(info, row);
        }
    } catch (const std::bad_alloc&) {
        report.Add(LoadResString(kPageOutOfMemoryId), LoadResString(kErrorCaptionId));
        result = 0;
    } catch (...) {
        report.Add(LoadResString(kPageStoppedId), LoadResString(kErrorCaptionId));
        result = 0;
    }
    if (localizer) localizer->ResetAll();
    builder->Finish();
    builder->SetReport(nullptr);
    return result;
}
