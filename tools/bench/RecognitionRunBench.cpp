// The whole recognition of a rendered 300-dpi A4 page (tests/fixtures/pages/
// staves-12: 12 staves with notes) on one worker: image in, merged and
// finished score out, with its split (page analysis and barline fitting up
// to the sign driver, the sign driver's stages, merge and finishing). And
// the run's own overhead per page: 20 prepared pages through a run whose
// page step does nothing. One core.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <ctime>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "score/edit/ScoreDocModel.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionJob.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "score/Score.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Page() { return std::string(MELVORA_SOURCE_DIR) + "/tests/fixtures/pages/staves-12.tif"; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One run of one page on one worker; the hook watches the stages. Answers
// the page's time and adds the whole run's to whole.
double RunPage(const std::string& path, const std::function<void(std::string_view, Clock::time_point)>& stageEnd,
               double& whole) {
    CRecogList list;
    list.Add(CRecogItem::MakeGroup("bench"));
    list.Add(std::make_unique<CRecogItem>(path, 1));
    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
    CRecognitionRun run(*document.GetScore(), &list, nullptr, RecognitionOptions{});
    Clock::time_point pageStart;
    double page = 0;
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        pageStart = Clock::now();
        stageEnd("", pageStart);
        const int result = worker.Recognizer().RecognizePage(info, row);
        page = Ms(Clock::now() - pageStart);
        return result;
    });
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext&) {
        stageEnd(step.name, Clock::now());
        return true;
    };
    CHeadlessRecognitionProgress job(1);
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(run.RunRecognition(job));
    whole += Ms(Clock::now() - start);
    return page;
}

void BM_RecognisePage(benchmark::State& state) {
    double analysis = 0, signs = 0, whole = 0, pages = 0;
    for (auto _ : state) {
        Clock::time_point pageStart, signsStart;
        pages += RunPage(Page(), [&](std::string_view step, Clock::time_point now) {
            if (step.empty()) pageStart = now;
            if (step == "text") {
                signsStart = now;
                analysis += Ms(signsStart - pageStart);
            }
            if (step == "emit") signs += Ms(now - signsStart);
        }, whole);
    }
    const double n = double(state.iterations());
    state.counters["analysis_ms"] = analysis / n;
    state.counters["signs_ms"] = signs / n;
    state.counters["page_ms"] = pages / n;
    state.counters["merge_finish_ms"] = (whole - pages) / n;
}
BENCHMARK(BM_RecognisePage)->Unit(benchmark::kMillisecond);

// The notes of a rendered page of 12 staves and 384 eighth notes
// (tests/fixtures/pages/notes-12): the sign steps "stave-measures" to
// "stem-refinement" (measure scans, stems, heads, flags, conflicts), "emit" (the emission
// of every located symbol, the notes among them) and the whole page, in
// the worker thread's CPU time (a loaded machine does not count against it).
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void BM_NotesOfAPage(benchmark::State& state) {
    const std::string page = std::string(MELVORA_SOURCE_DIR) + "/tests/fixtures/pages/notes-12.tif";
    double stems = 0, emission = 0, pages = 0, whole = 0;
    for (auto _ : state) {
        double mark = 0, start = 0;
        RunPage(page, [&](std::string_view step, Clock::time_point) {
            const double now = ThreadCpuMs();
            if (step.empty()) start = now;
            if (step == "symbol-search" || step == "between-staves") mark = now;
            if (step == "stem-refinement") stems += now - mark;
            if (step == "emit") {
                emission += now - mark;
                pages += now - start;
            }
        }, whole);
    }
    const double n = double(state.iterations());
    state.counters["stave_measures_to_stem_refinement_cpu_ms"] = stems / n;
    state.counters["emit_cpu_ms"] = emission / n;
    state.counters["page_to_emit_cpu_ms"] = pages / n;
}
BENCHMARK(BM_NotesOfAPage)->Unit(benchmark::kMillisecond);

void BM_RunOverheadPerPage(benchmark::State& state) {
    constexpr int kPages = 20;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CRecogList list;
        list.Add(CRecogItem::MakeGroup("bench"));
        for (int p = 0; p < kPages; ++p) list.Add(std::make_unique<CRecogItem>(Page(), 1));
        MeasureLargestPageSize(list);  // from the headers; the run loads each page as it takes it
        CScoreDocModel document;
        document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
        CRecognitionRun run(*document.GetScore(), &list, nullptr, RecognitionOptions{});
        run.SetPageFunction([](CRecogThread&, RecogPageInfo&, IProgressJob*) { return 1; });
        CHeadlessRecognitionProgress job(1);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(run.RunRecognition(job));
        total += Ms(Clock::now() - start);
    }
    state.counters["per_page_ms"] = total / (double(state.iterations()) * kPages);
}
BENCHMARK(BM_RunOverheadPerPage)->Unit(benchmark::kMillisecond);

// Every page of one long G4 file (the rendered page repeated) measured and
// loaded as a run takes them: the time a page should not grow with the file.
void BM_PagesOfALongFile(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string path = "/tmp/melvora-bench-long-" + std::to_string(count) + ".tif";
    {
        int code = 0;
        ShellPtr shell(LoadImageShell(Page().c_str(), &code));
        if (!shell || shell->count < 1) {
            state.SkipWithError("the page fixture cannot be read");
            return;
        }
        std::vector<const ImageRecord*> pages(size_t(count), GetShellImage(shell.get(), 0));
        if (SaveImages(path.c_str(), pages.data(), count, FORMAT_TIFF_G4) != 0) {
            state.SkipWithError("the long file cannot be written");
            return;
        }
    }
    double total = 0;
    for (auto _ : state) {
        CRecogList list;
        list.Add(CRecogItem::MakeGroup("bench"));
        for (int p = 1; p <= count; ++p) list.Add(std::make_unique<CRecogItem>(path, p));
        const Clock::time_point start = Clock::now();
        MeasureLargestPageSize(list);
        for (size_t i = 1; i < list.Count(); ++i) {
            benchmark::DoNotOptimize(list.At(i)->LoadImages(true, true));
            list.At(i)->ClearImages();
        }
        total += Ms(Clock::now() - start);
    }
    std::remove(path.c_str());
    state.counters["per_page_ms"] = total / (double(state.iterations()) * count);
}
BENCHMARK(BM_PagesOfALongFile)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

// The beams of a rendered page of 12 staves and 240 beamed eighths and
// sixteenths (tests/fixtures/pages/notes-beams-12): the beam building pass
// at the end of "stems-and-heads", the masking of the stems and beams on the page's
// work image after "stem-refinement", the whole-note search with the filing of its
// notes ("remaining-symbols"), and the whole page, in the worker's CPU time.
#include "recognition/signs/SignDriver.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"
#include "recognition/page/PageRecognizer.h"

namespace {

void BM_BeamsOfAPage(benchmark::State& state) {
    const std::string path = std::string(MELVORA_SOURCE_DIR) + "/tests/fixtures/pages/notes-beams-12.tif";
    double beams = 0, masks = 0, wholes = 0, pages = 0, count = 0;
    std::array<double, 5> steps{};
    for (auto _ : state) {
        CRecogList list;
        list.Add(CRecogItem::MakeGroup("bench"));
        list.Add(std::make_unique<CRecogItem>(path, 1));
        CScoreDocModel document;
        document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
        CRecognitionRun run(*document.GetScore(), &list, nullptr, RecognitionOptions{});
        run.Hooks().Replace("stems-and-heads", [&](SignStageContext& context) {
            CPageLocalizer& localizer = context.localizer;
            localizer.SortStaveStems();
            localizer.DropStemsBeforeX(context.firstMeasureStart.data(), int(context.firstMeasureStart.size()));
            localizer.keySigns.MarkAccidentals();
            localizer.ExamineStems();
            localizer.FindNoteHeads();
            localizer.MeasureStemHeads();
            const double start = ThreadCpuMs();
            CLocMgrBeam& b = localizer.beams;
            b.beams.clear();
            for (int s = 0; s < localizer.GetStaveCount(); ++s) {
                CStaveLocalizer& stave = *localizer.GetStaveAt(s);
                for (int m = 0; m < stave.StemCount(); ++m)
                    if (stave.GetStem(m).recognizedBeams[0].valid || stave.GetStem(m).recognizedBeams[1].valid)
                        b.CollectStemSegments(stave.GetStem(m), stave.params, s, m);
            }
            double mark = ThreadCpuMs();
            const auto step = [&](int k) {
                const double now = ThreadCpuMs();
                steps[size_t(k)] += now - mark;
                mark = now;
            };
            step(0);
            b.AttachStems();
            step(1);
            b.ExtendToDistantHeads();
            step(2);
            b.MergeBeams();
            b.TrimBeamsToStems();
            b.PruneBeams();
            b.NormaliseBeamThickness();
            b.RecountSegmentLines();
            step(3);
            b.AttachBeamsToStems();
            step(4);
            beams += ThreadCpuMs() - start;
            count += localizer.beams.GetBeamCount();
            return 1;
        });
        run.Hooks().Replace("remaining-symbols", [&](SignStageContext& context) {
            const double start = ThreadCpuMs();
            const int result = FileStemlessNotes(context);
            wholes += ThreadCpuMs() - start;
            return result;
        });
        run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& context) {
            if (step.name != "stem-refinement") return true;
            const CPageBitmap& bitmap = context.page.bitmap;
            CWorkImage image(bitmap.Width(), bitmap.Height());
            context.localizer.mask.Attach(&image, context.page.Staves(), 3);
            context.localizer.mask.SetNoLineClipping(true);  // as the masking pass sets it
            const double start = ThreadCpuMs();
            context.localizer.MaskStems(0);
            context.localizer.beams.MarkBeamsInMask(context.localizer.mask);
            masks += ThreadCpuMs() - start;
            context.localizer.mask.Release();
            return true;
        };
        run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
            const double start = ThreadCpuMs();
            const int result = worker.Recognizer().RecognizePage(info, row);
            pages += ThreadCpuMs() - start;
            return result;
        });
        CHeadlessRecognitionProgress job(1);
        benchmark::DoNotOptimize(run.RunRecognition(job));
    }
    const double n = double(state.iterations());
    state.counters["beam_pass_cpu_ms"] = beams / n;
    state.counters["stem_beam_masks_cpu_ms"] = masks / n;
    state.counters["whole_notes_cpu_ms"] = wholes / n;
    state.counters["beams_masks_wholes_cpu_ms"] = (beams + masks + wholes) / n;
    state.counters["page_cpu_ms"] = pages / n;
    state.counters["beams"] = count / n;
    state.counters["collect"] = steps[0] / n;
    state.counters["attach_stems"] = steps[1] / n;
    state.counters["distant_heads"] = steps[2] / n;
    state.counters["merge_to_recount"] = steps[3] / n;
    state.counters["attach_to_stems"] = steps[4] / n;
}
BENCHMARK(BM_BeamsOfAPage)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Dense fixture pages (a trio, a quartet on thin lines, 12 staves of beamed
// notes) one after another on one worker: the worker thread's CPU time a page,
// where the number and mark searches read the same boxes again and the stave
// searches encode the same bits again.
void BM_DensePages(benchmark::State& state) {
    const std::string dir = std::string(MELVORA_SOURCE_DIR) + "/tests/fixtures/pages/";
    const std::array<std::string, 3> pages{dir + "trio.tif", dir + "quartet-thin-lines.tif", dir + "notes-beams-12.tif"};
    double cpu = 0, whole = 0;
    for (auto _ : state) {
        for (const std::string& page : pages) {
            double start = 0;
            RunPage(page, [&](std::string_view step, Clock::time_point) {
                if (step.empty()) start = ThreadCpuMs();
                if (step == "emit") cpu += ThreadCpuMs() - start;
            }, whole);
        }
    }
    state.counters["page_to_emit_cpu_ms"] = cpu / (double(state.iterations()) * double(pages.size()));
}
BENCHMARK(BM_DensePages)->Unit(benchmark::kMillisecond);

}  // namespace
