// The sign steps: their table, the work of the steps the driver does itself,
// and the driver that walks them (CPageRecognizer::RecognizeSigns).

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <CImg.h>

#include "platform/StringTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/engine/EngineImage.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/Tessel.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/DigitCandidates.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/MultiSymbolFinder.h"
#include "recognition/signs/NoteLocalizer.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/RunTracer.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/signs/SystemBarlineFit.h"
#include "recognition/signs/WholeNotes.h"
#include "recognition/text/PageTextReader.h"
#include "recognition/text/TextKeywords.h"
#include "recognition/text/TextRecognizer.h"
#include "score/PageFormat.h"
#include "score/ProgressJob.h"

namespace {

constexpr uint32_t kSignsErrorCaptionId = 24642;
constexpr uint32_t kChordsMemoryId = 24656;
constexpr uint32_t kSignsMemoryId = 24657;
constexpr uint32_t kTableFullId = 96450;
constexpr uint32_t kWarningCaptionId = 96451;

constexpr int kSignSectionValues = 3900;
constexpr int kProgressSteps = 15;

// The objects made before the steps and the blocks of "work-blocks", released on
// every way out of the stages, an exception included.
struct SignStageGuard {
    SignStageContext& context;
    std::unique_ptr<tessel::Tessel>& engine;
    std::unique_ptr<CTextRecognizer>& text;
    bool subRange = false;
    ~SignStageGuard()
    {
        context.localizer.ResetAll();
        context.workImage.reset();
        context.signs = {};
        for (auto& buffer : context.buffers)
            buffer = {};
        if (subRange && context.row)
            context.row->EndSubRange();
        context.page.textRecognizer = nullptr;
        context.page.factories.pageTextReader = nullptr;
        context.text = nullptr;
        text.reset();
        context.engine = nullptr;
        context.page.engine = nullptr;
        engine.reset();
    }
};

bool Cancelled(const SignStageContext& context)
{
    return context.job && context.job->IsCancelled();
}

void Step(const SignStageContext& context)
{
    if (context.row)
        context.row->Step();
}

int AllocateBlocks(SignStageContext& context)
{
    CPageRecognizer& page = context.page;
    // m: the largest slot count among the barline tables of the systems'
    // first staves, by their page index (the builder's stave ids are staff
    // indices of the part).
    int m = 1;
    const CStaveTable& table = page.Staves();
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    for (int k = 0; k < count; ++k)
        if (k == 0 || !(table.records[size_t(k - 1)].systemLinks & LINK_NEXT))
            m = std::max(m, page.Barlines(k).Count());
    context.barlineColumns = m;
    try {
        context.signs.assign(size_t(m + 3) * kSignSectionValues, 0);
    } catch (const std::bad_alloc&) {
        page.report.Add(LoadResString(kSignsMemoryId), LoadResString(kSignsErrorCaptionId));
        return 0;
    }
    const size_t side = size_t(std::max(page.imageInfo.width, page.imageInfo.height));
    try {
        for (int b = 0; b < kTransferBuffers - 1; ++b) {
            size_t size = 2008;
            if (b == 4 || b == 5)
                size = 8 * side;
            if (b == 8)
                size = 204800;
            if (b == 9)
                size = 206848;
            context.buffers[size_t(b)].assign(size, 0);
        }
    } catch (const std::bad_alloc&) {
        page.report.Add(LoadResString(kChordsMemoryId), LoadResString(kSignsErrorCaptionId));
        return 0;
    }
    return 1;
}

int StaveGeometry(SignStageContext& context)
{
    CPageRecognizer& page = context.page;
    const CStaveTable& table = page.Staves();
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    context.staveWidths.assign(size_t(count), {0, 0});
    context.firstMeasureStart.assign(size_t(count), 100000);
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        const CStaveCut& cut = st.First();
        const int lines = std::clamp(cut.lineCount, 1, kMaxCutLines);
        context.staveWidths[size_t(k)] = StaveParamWidths(lines, cut.lineY[lines - 1] - cut.lineY[0], st.spacing);
        ScanStaveMeasures(context, k);
    }
    return 1;
}

} // namespace

void ScanStaveMeasures(SignStageContext& context, int k)
{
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
        if (item.stave == k && item.rect.left < st.startX + 4 * st.spacing)
            signsEnd = std::max(signsEnd, item.rect.right);
    }
    for (int i = 0; i < localizer.keySigns.GetCount() && signsEnd >= 0; ++i) {
        const auto& item = localizer.keySigns.GetItem(i);
        if (item.stave == k && item.rect.left <= signsEnd + 2 * st.spacing)
            signsEnd = std::max(signsEnd, item.rect.right);
    }
    // And so does a time signature next to them.
    for (int i = 0; i < localizer.timeSigns.GetCount() && signsEnd >= 0; ++i) {
        for (const auto& c : localizer.timeSigns.Entry(i).components)
            if (c.rect.left <= signsEnd + 2 * st.spacing && c.rect.top <= st.First().lineY[0] + st.spacing
                && c.rect.bottom >= st.First().lineY[0])
                signsEnd = std::max(signsEnd, c.rect.right);
    }
    const int u = std::max(1, page.resolution / 64);
    FindChordDiagramsAbove(context, k);
    CPageRecognizer::CMeasureBands bands, firstBands;
    int32_t start = 100000;
    for (int b = first; b <= barlines.Count(); ++b) {
        // A measure without room (a barline read inside the one before) is
        // passed over; the measures after it are still scanned.
        if (!page.ComputeMeasureBands(b, k, barlines, bands))
            continue;
        if (b == first)
            firstBands = bands;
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
        for (ShortRect& r : rects)
            r.left = int16_t(st.startX + 5), r.right = int16_t(start);
        localizer.ScanMeasure(k, rects);
    }
    if (size_t(k) < context.firstMeasureStart.size())
        context.firstMeasureStart[size_t(k)] = start;
    FindMultiRests(context, k, first);
    FindJumpSigns(context, k, first);
    const std::array<uint8_t, 2> widths =
        size_t(k) < context.staveWidths.size() ? context.staveWidths[size_t(k)] : std::array<uint8_t, 2>{0, 0};
    try {
        localizer.SetStaveParams(k, widths[0], widths[1], localizer.SampleStaveLines(k));
    } catch (const CLocExc&) {
        return;
    }
    localizer.LocateStaveStems(k);
}

int LocateStemsAndHeads(SignStageContext& context)
{
    CPageLocalizer& localizer = context.localizer;
    localizer.SortStaveStems();
    localizer.ShareStemsAcrossStaves();
    localizer.keySigns.RunRecognisers(context.engine);
    LocateTimeSignaturesByNets(context);
    MarkLineEndKeys(context);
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
void ReportFullTables(SignStageContext& context)
{
    if (!context.localizer.overflows)
        return;
    context.page.report.Add(LoadResString(kTableFullId), LoadResString(kWarningCaptionId));
    context.localizer.overflows = 0;
}
} // namespace

int RefineAndResolveStems(SignStageContext& context)
{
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

int MaskLocatedSymbols(SignStageContext& context)
{
    const CPageBitmap& bitmap = context.page.bitmap;
    const int width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0)
        return 1;
    auto image = std::make_shared<CWorkImage>(width, height);
    PaintPageInk(bitmap, *image);
    context.workImage = image;
    context.localizer.MaskLocatedSymbols(*image);
    return 1;
}

namespace {

// The whole-note search over the stage's candidates and the ledger lines;
// its hits and whatever the notes localiser already holds are filed.
int SearchWholeNotes(SignStageContext& context, CNoteLocalizer& notes)
{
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

} // namespace

// The step "remaining-symbols", as far as the notes go: whole notes in the areas the symbol
// finder leaves and on the ledger lines, filed as head-only records.
int FileStemlessNotes(SignStageContext& context)
{
    CNoteLocalizer notes(context.localizer);
    return SearchWholeNotes(context, notes);
}

int FindRemainingSymbols(SignStageContext& context)
{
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
    // The symbol net's block rests are placed last.
    localizer.rests.Prepare();
    localizer.DropBlockRestsThatAreDots();
    return result;
}

std::array<uint8_t, 2> StaveParamWidths(int lineCount, int height, int spacing)
{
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

namespace {

// The page's text, read with option 515 (the recogniser exists on every page).
int ReadPageText(SignStageContext& context)
{
    if (context.info.textOption && context.text && context.info.bilevel)
        context.text->RecognizePage(CImage(context.info.bilevel), context.page.Staves(), context.row);
    return 1;
}

// The located symbols, the page's text and the guitar chords to the page score builder.
int EmitLocated(SignStageContext& context)
{
    std::vector<GapTextBox> words = PageTextBoxes(context);
    context.localizer.RemoveStemsInText(words);
    // A located mark read as figures and signs is the mark, not a word over it.
    std::erase_if(words, [](const GapTextBox& w) { return IsGarbledMarkText(w.text); });
    context.localizer.RemoveSymbolsInText(words);
    context.localizer.EmitAll(context.builder, 0);
    if (context.text)
        context.text->ConvertPageText(&context.localizer);
    context.localizer.EmitGuitarChords(context.builder, 0);
    return 1;
}

// The engine, the run tracer and the text recogniser are made by the driver
// before the first step, since they live as long as the page's steps.
constexpr SignStep kSignSteps[] = {
    {"text", "the page's text read (option 515)", ReadPageText, 1, false, false},
    {"work-blocks", "the signs work block and the ten transfer buffers", AllocateBlocks, 1, false, false},
    {"start-signs", "clefs, keys and time signatures at the stave starts", LocateStartSigns, 1, false, true},
    {"measure-starts", "each system's first measure after its widest start signs", AlignMeasureStarts, 0, false, false},
    {"clef-changes", "clef and key changes after the barlines", LocateClefChanges, 1, false, true},
    {"time-changes", "time-signature changes in each barline column", LocateTimeSignatureChanges, 1, false, true},
    // The stave geometry (stave boxes, start areas, stave cuts) is taken
    // where it is used, by "stave-measures" and the localisers.
    {"symbol-search", "the symbol search outside the staves with the mark checker", SearchSymbols, 2, true, true},
    {"stave-measures", "each stave's measures scanned, its parameters set and its stems located", StaveGeometry, 0,
     false, false},
    {"stems-and-heads", "stems sorted, shared, examined; note heads found; beams built", LocateStemsAndHeads, 1, false,
     true},
    // Two progress steps: the tablature, percussion and split-system pass of
    // option 531 is done by "remaining-symbols" (its tablature reading).
    {"stem-refinement", "stems refined, conflicts resolved, grace notes found", RefineAndResolveStems, 2, false, true},
    {"octave-zones", "octave lines in the zones above and below the staves", ScanZones, 1, false, true},
    {"mask-located", "the located symbols masked in the page's work image", MaskLocatedSymbols, 1, false, true},
    {"remaining-symbols", "rests, stemless heads, whole notes and the last symbols", FindRemainingSymbols, 1, false,
     true},
    {"between-staves", "slurs, ties, hairpins, tuplets, endings and fingerings", AnalyseBetweenStaves, 1, false, true},
    {"emit", "the located symbols and the text to the page score builder", EmitLocated, 1, false, false},
};

} // namespace

std::span<const SignStep> SignSteps()
{
    return kSignSteps;
}

const SignStep* FindSignStep(std::string_view name)
{
    for (const SignStep& step : kSignSteps)
        if (step.name == name)
            return &step;
    return nullptr;
}

void SignDriverHooks::Replace(std::string_view name, SignStage stage)
{
    const SignStep* step = FindSignStep(name);
    if (!step)
        throw std::invalid_argument("no sign step " + std::string(name));
    for (auto& [replaced, with] : m_replaced)
        if (replaced == step) {
            with = std::move(stage);
            return;
        }
    m_replaced.emplace_back(step, std::move(stage));
}

const SignStage* SignDriverHooks::Replacement(const SignStep& step) const
{
    for (const auto& [replaced, with] : m_replaced)
        if (replaced == &step && with)
            return &with;
    return nullptr;
}

int16_t CPageRecognizer::RecognizeSigns(RecogPageInfo& info, IProgressJob* row)
{
    if (!owner || !owner->builder || !localizer)
        return 0;
    CRecognitionRun& run = owner->GetRun();
    const SignDriverHooks& hooks = run.Hooks();
    SignStageContext context{*this, *localizer, *owner->builder, info, row, run.Job()};

    // The engine with the page's grey image.
    std::unique_ptr<tessel::Tessel> engine = factories.MakeEngine();
    if (engine && info.grey) {
        if (std::unique_ptr<tessel::Image> grey = ImageToCImg(info.grey)) {
            if (tessel::IsMostlyDark(*grey))
                tessel::InvertEngineImage(*grey);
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
        ~TracerRelease()
        {
            localizer.runTracer = nullptr;
            localizer.traceImage = nullptr;
        }
    } releaseTracer{*localizer};
    std::unique_ptr<CTextRecognizer> text;
    // Nothing to do without staves.
    if (Staves().count <= 0)
        return 0;
    SignStageGuard guard{context, engine, text};

    if (row) {
        row->BeginSubRange(kProgressSteps);
        guard.subRange = true;
    }
    // The text recogniser exists on every page; it reads only with option 515.
    text = std::make_unique<CTextRecognizer>(engine.get(), owner->builder);
    text->SetOptions(
        {!options.suppressChordSymbols, !options.suppressLyrics, options.lyricsOutsideSystems, options.chordNamesOnly});
    textRecognizer = text.get();
    context.text = text.get();
    // The localisers read numbers and words with the page's own reader unless the run installed one.
    factories.pageTextReader = PageTextReaderFactory(engine.get(), info.bilevel);
    for (const SignStep& step : kSignSteps) {
        if (step.checkBefore && Cancelled(context))
            return 0;
        const SignStage* replaced = hooks.Replacement(step);
        if (!(replaced ? (*replaced)(context) : step.run(context)))
            return 0;
        for (int i = 0; i < step.progressSteps; ++i)
            Step(context);
        if (step.checkAfter && Cancelled(context))
            return 0;
        if (hooks.afterStep && !hooks.afterStep(step, context))
            return 1;
    }
    return 1;
}
