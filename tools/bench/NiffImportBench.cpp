// NIFF import: generated piano scores of 500, 2,000 and 12,000 measures (two
// staves, four measures a system and ten systems a page; beamed eighths with
// a slur and a lyric, a tied quarter, and quarter-note chords under a slur),
// timed as the whole import through a file. It should grow about linearly
// with the measures.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "../../tests/import/niff/NiffWriter.h"
#include "score/edit/ScoreDocModel.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"

namespace {

constexpr int kMeasuresPerSystem = 4;
// With four measures a system a page holds 40, so 500 measures take 13 pages, the last one half
// full, and 12,000 take 300.
constexpr int kSystemsPerPage = 10;
constexpr int kMeasureWidth = 480;

// Builds one staff of one system as a flat run of chunks, where order carries the meaning: an
// event sets the position, then come its stem, its notes and what hangs on them. The index m
// counts through the whole piece, i only within this system.
std::vector<Bytes> StaffChunks(NiffWriter& w, int firstMeasure, int count, bool upper)
{
    std::vector<Bytes> c;
    for (int i = 0; i < count; ++i) {
        const int m = firstMeasure + i;
        // The offset is a step from the previous measure, not from the start of the system: 0,
        // 480, 480, 480.
        c.push_back(w.MeasureStart(i == 0 ? 0 : kMeasureWidth, 60));
        // Clef and key are repeated at the head of each system, the time signature is written only
        // in the very first measure.
        if (i == 0) {
            c.push_back(w.Clef(upper ? 1 : 2, 0, 0));
            c.push_back(w.Key(-2));
            if (m == 0)
                c.push_back(w.Time(4, 4));
        }
        // Slur numbers 1 to 4 are used again in each system and staff; the chunks at the first and
        // last note of a slur must carry the same one.
        const int slur = i + 1;
        auto stem = [&](int voice) { return w.Stem({Tag16(47, {voice}), Tag8(22, {0, 1}), Tag16(17, {40})}); };
        if (upper) {
            // Four beamed eighths under a slur, each with a syllable, then a tied quarter and a quarter.
            for (int k = 0; k < 4; ++k) {
                // Eighths stand at 60, 110, 160 and 210 and the quarters at 260 and 360, so every
                // chord of the lower staff, at 60, 160, 260 and 360, lines up with an upper note.
                c.push_back(w.Event(60 + 50 * k));
                c.push_back(stem(0));
                // The byte pairs run (0,1), (1,0), (0,1), (1,0): a beam starts at the first and
                // third eighth and ends at the second and fourth, which makes two groups of two.
                c.push_back(w.C("beam", {uint8_t(k % 2), uint8_t(1 - k % 2)}));
                c.push_back(w.Note(4, (m + k) % 7));
                if (k == 0)
                    c.push_back(w.C("slur", {}, {Tag16(18, {slur}), NTag(28, {})}));
                if (k == 3)
                    c.push_back(w.C("slur", {}, {Tag16(18, {slur})}));
                c.push_back(w.Lyric("la", 1));
            }
            c.push_back(w.Event(260));
            c.push_back(stem(0));
            c.push_back(w.Note(4, 4));
            // The tie follows the first quarter, and both quarters sit on step 4 because a tie
            // joins notes of the same pitch.
            c.push_back(w.C("tie ", {}, {NTag(28, {})}));
            c.push_back(w.Event(360));
            c.push_back(stem(0));
            c.push_back(w.Note(4, 4));
        } else {
            // Quarter-note chords of three under a slur.
            for (int k = 0; k < 4; ++k) {
                c.push_back(w.Event(60 + 100 * k));
                c.push_back(stem(1));
                for (int n = 0; n < 3; ++n)
                    c.push_back(w.Note(4, (m + k + 2 * n) % 7 - 4));
                if (k == 0)
                    c.push_back(w.C("slur", {}, {Tag16(18, {slur}), NTag(28, {})}));
                if (k == 3)
                    c.push_back(w.C("slur", {}, {Tag16(18, {slur})}));
            }
        }
        c.push_back(w.Event(kMeasureWidth));
        c.push_back(w.Barline(1));
    }
    return c;
}

Bytes GeneratedScore(int measures)
{
    NiffWriter w;
    std::vector<Bytes> pages;
    // Has no increment of its own: the inner loop moves first on by the measures it used, and both
    // loops stop when none are left.
    for (int first = 0; first < measures;) {
        std::vector<Bytes> systems;
        for (int s = 0; s < kSystemsPerPage && first < measures; ++s) {
            // The last system may be shorter: 10 measures split into 4, 4 and 2.
            const int count = std::min(kMeasuresPerSystem, measures - first);
            // The tenth system starts at 3000 and its lower staff at 3120, still inside the page
            // height of 3300.
            const int y = 300 + 300 * s;
            const int width = kMeasureWidth * count;
            systems.push_back(w.System(
                {w.Staff(w.StaffHeader(300, y, width, 60, {Tag16(32, {0})}), StaffChunks(w, first, count, true)),
                 w.Staff(w.StaffHeader(300, y + 120, width, 60, {Tag16(32, {1})}),
                         StaffChunks(w, first, count, false))}));
            first += count;
        }
        pages.push_back(w.Page(2550, 3300, systems));
    }
    return w.Build(pages);
}

// The file of a size, written once per run.
const std::string& GeneratedFile(int measures)
{
    static std::map<int, std::string> paths;
    // An empty path marks a size not yet written. The returned reference stays valid when other
    // sizes are added, since a std::map does not move its elements.
    std::string& path = paths[measures];
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() /
                ("melvora-niff-bench-" + std::to_string(measures) + ".nif"))
                   .string();
        const Bytes bytes = GeneratedScore(measures);
        // Binary mode keeps newline translation from altering the bytes; the stream closes at the
        // end of this block, so the file is complete before the path is returned.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return path;
}

void BM_NiffImportGenerated(benchmark::State& state)
{
    const std::string& path = GeneratedFile(static_cast<int>(state.range(0)));
    int bars = 0;
    for (auto _ : state) {
        CScoreDocModel document;
        document.SetScore(std::make_unique<CScore>(0, &document));
        CScore* score = document.GetScore();
        if (!score->ImportNiff(&document, path))
            state.SkipWithError("the import failed");
        // Counts the bars of the last part, or 0 without parts, so that the report shows how much
        // of the score arrived.
        bars = score->GetPartCount() ? score->GetPart(score->GetPartCount() - 1)->GetSystemManager().GetSystemCount() : 0;
    }
    state.counters["bars"] = bars;
    std::error_code ignored;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path, ignored)));
}

} // namespace

// Each size is imported once; linear growth would make 12,000 measures take about 6 times as long
// as 2,000.
BENCHMARK(BM_NiffImportGenerated)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(1);
