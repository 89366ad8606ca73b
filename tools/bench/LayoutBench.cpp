// Page layout of large scores: pagination (pages, lines, line staves), item
// building of every line and drawing every page on the recording back end.
// The argument is the bar count; scores come from the shared generator.

#include <benchmark/benchmark.h>

#include <map>

#include "LargeScore.h"
#include "layout/PageLine.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"

namespace {

using namespace large_score;

// Keeps one score per bar count in a function-local map. The first request generates it, and later
// ones get the same object, so generation stays outside the timed loops and any layout a benchmark
// leaves behind carries over to the next one with that count.
CLargeScore& Shared(int bars)
{
    static std::map<int, std::unique_ptr<CLargeScore>> scores;
    std::unique_ptr<CLargeScore>& slot = scores[bars];
    if (!slot)
        slot = Generate(bars);
    return *slot;
}

CPart& PartOf(CLargeScore& large)
{
    return *large.doc.GetScore()->GetPart(0);
}

void BM_Paginate(benchmark::State& state)
{
    CLargeScore& large = Shared(static_cast<int>(state.range(0)));
    for (auto _ : state)
        large.doc.GetScore()->RefreshParts(nullptr);
    // Read after the loop, so it reports the page count of the last pagination.
    state.counters["pages"] = PartOf(large).GetPageCount();
}

void BM_BuildItems(benchmark::State& state)
{
    CLargeScore& large = Shared(static_cast<int>(state.range(0)));
    // The loop below walks the pages, so pagination runs first, untimed; without it this benchmark
    // would depend on an earlier one having laid out the shared score.
    large.doc.GetScore()->RefreshParts(nullptr);
    for (auto _ : state)
        for (const auto& page : PartOf(large).GetPages())
            page->ResetLines();
}

void BM_DrawPages(benchmark::State& state)
{
    CLargeScore& large = Shared(static_cast<int>(state.range(0)));
    CScore& score = *large.doc.GetScore();
    score.RefreshParts(nullptr);
    CScorePainter painter(&score.GetTextStyles());
    painter.SetDocumentModel(score.GetDocument());
    CRecordingDeviceContext dc;
    // One painter and one recording context serve every page. Scale, reset and geometry
    // registration are therefore repeated per page before drawing begins, and the context is
    // cleared afterwards so recordings do not carry over into the next page.
    for (auto _ : state)
        for (const auto& page : PartOf(large).GetPages()) {
            painter.SetScale(10.0);
            painter.Reset(kArrangeOneAtATime);
            page->RegisterGeometry(painter);
            painter.BeginDrawing(&dc, false, true);
            page->Draw(painter, nullptr);
            painter.EndDrawing();
            dc.Clear();
        }
}

} // namespace

BENCHMARK(BM_Paginate)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildItems)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPages)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
