// MusicXML import: the largest file of the test suite and generated piano
// scores of 500, 2,000 and 12,000 measures (two staves, two voices a staff,
// chords, beams, slurs, ties, a tuplet, lyrics and a clef change inside a
// measure), timed as the parse alone, the import without the final layout,
// and the whole import. The whole import should grow about linearly with
// the measures.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "import/musicxml/MusicXmlImporter.h"
#include "import/musicxml/XmlTree.h"
#include "score/Score.h"
#include "GeneratedMusicXml.h"

namespace {

std::string LargestSuiteFile()
{
    // The suite lives beside the checkout (a worktree sits one folder deeper).
    for (const char* shared : {"/../shared", "/../../shared"}) {
        const std::filesystem::path path =
            std::filesystem::path(std::string(MELVORA_SOURCE_DIR) + shared) / "fixtures/musicxml/xmlFiles/41c-StaffGroups.xml";
        if (std::filesystem::exists(path)) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }
    }
    return {};
}

void Import(benchmark::State& state, const std::string& text, bool layout)
{
    if (text.empty()) {
        state.SkipWithError("no input");
        return;
    }
    int notes = 0;
    for (auto _ : state) {
        CScoreDocModel document;
        auto score = std::make_unique<CScore>(0, &document);
        CEditTransaction transaction(&document, nullptr, document.GetIdCounter());
        transaction.SetScoreOverride(score.get());
        CMusicXmlImporter importer(score.get(), nullptr);
        importer.SetFinalLayout(layout);
        if (!importer.ReadBytes(&transaction, text.data(), text.size()))
            state.SkipWithError(importer.GetError().c_str());
        notes = importer.GetCounts().notes;
    }
    state.counters["notes"] = notes;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void Parse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        CMVXmlTree tree;
        benchmark::DoNotOptimize(tree.ParseBytes(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

const std::string& Generated(int measures)
{
    static std::map<int, std::string> texts;
    std::string& text = texts[measures];
    if (text.empty())
        text = GeneratedScore(measures);
    return text;
}

const std::string& Largest()
{
    static const std::string text = LargestSuiteFile();
    return text;
}

void BM_MusicXmlParseGenerated(benchmark::State& state) { Parse(state, Generated(static_cast<int>(state.range(0)))); }
void BM_MusicXmlBuildGenerated(benchmark::State& state)
{
    Import(state, Generated(static_cast<int>(state.range(0))), false);
}
void BM_MusicXmlImportGenerated(benchmark::State& state)
{
    Import(state, Generated(static_cast<int>(state.range(0))), true);
}
void BM_MusicXmlImportLargestSuiteFile(benchmark::State& state) { Import(state, Largest(), true); }

} // namespace

BENCHMARK(BM_MusicXmlParseGenerated)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicXmlBuildGenerated)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MusicXmlImportGenerated)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MusicXmlImportLargestSuiteFile)->Unit(benchmark::kMillisecond);
