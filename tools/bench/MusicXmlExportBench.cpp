// MusicXML export: generated piano scores of 500, 2,000 and 12,000 measures (two
// staves, two voices a staff, chords, beams, slurs, ties, a tuplet, lyrics,
// dynamics, clef changes), imported once and written as text; the time
// should grow linearly with the measures (12,000 against 2,000 about 6 x).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "GeneratedMusicXml.h"
#include "export/musicxml/MusicXmlWriter.h"
#include "import/musicxml/MusicXmlImporter.h"
#include "score/Score.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"

namespace {

struct Imported {
    CScoreDocModel document;
    bool ok = false;
};

Imported& Score(int measures)
{
    // Kept to the end of the program, past the static objects the score's destruction would need.
    static auto* scores = new std::map<int, std::unique_ptr<Imported>>;
    std::unique_ptr<Imported>& made = (*scores)[measures];
    if (!made) {
        made = std::make_unique<Imported>();
        const std::string text = GeneratedScore(measures);
        made->document.SetScore(std::make_unique<CScore>(0, &made->document));
        CEditTransaction transaction(&made->document, nullptr, made->document.GetIdCounter());
        transaction.SetScoreOverride(made->document.GetScore());
        CMusicXmlImporter importer(made->document.GetScore(), nullptr);
        importer.SetFinalLayout(false);
        made->ok = importer.ReadBytes(&transaction, text.data(), text.size());
        made->document.GetScore()->RecomputeAllMeasures();
    }
    return *made;
}

void BM_MusicXmlExportGenerated(benchmark::State& state)
{
    Imported& imported = Score(static_cast<int>(state.range(0)));
    if (!imported.ok) {
        state.SkipWithError("the generated score did not import");
        return;
    }
    std::size_t bytes = 0;
    int notes = 0;
    for (auto _ : state) {
        CMusicXmlWriter writer(*imported.document.GetScore());
        std::string text;
        writer.WriteText(text);
        bytes = text.size();
        notes = writer.GetCounts().notes;
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["notes"] = notes;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

} // namespace

BENCHMARK(BM_MusicXmlExportGenerated)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(3);
