/*
 * Runs a manifest of scores through recognition and prints how closely each result matches its
 * MusicXML source. Each manifest line goes through the same path: the truth file is imported, the
 * page images are recognised into a fresh score, both are reduced to bars and words, and the
 * comparisons fill one tally. That tally is printed and then added to its group's total. Truth and
 * recognised scores pass through the same bar extraction, so the comparison sees both in one form.
 */
#include "ScoreRuns.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "PageInputs.h"
#include "ScoreBars.h"
#include "ScoreCompare.h"
#include "score/edit/ScoreDocModel.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionJob.h"
#include "recognition/driver/RecognitionProgress.h"
#include "score/Score.h"

namespace omreval {

namespace {

// Reads the file twice: the importer builds the score the bars come from, then the raw bytes
// supply the octave clef marks and the words. MarkOctaveClefs works on bars already built, so it
// has to follow BarsOf.
bool ReadTruth(const std::string& path, std::vector<ScoreBar>& bars, ScoreWords& words, std::string& error) {
    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(0, &document));
    if (!document.GetScore()->ImportMusicXml(&document, path, nullptr, &error)) return false;
    bars = BarsOf(*document.GetScore());
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    MarkOctaveClefs(bytes, bars);
    return TruthWordsOfBytes(bytes, words, error);
}

// On false, bars and words are left as the caller passed them; they are filled only after
// recognition succeeds.
bool Recognise(const std::vector<std::string>& pages, const ScoreRunOptions& options, std::vector<ScoreBar>& bars,
               ScoreWords& words) {
    CRecogList list;
    CPageInputs inputs("omreval");
    if (inputs.AddPages(list, pages) == 0) return false;
    MeasureLargestPageSize(list);
    CScoreDocModel document;
    CHeadlessRecognitionProgress job(options.workers);
    RecognitionOptions recognition;
    recognition.tripletsOnly = !options.anyTuplets;
    recognition.layoutStaveFinder = options.layoutFinder;
    RecogSummary summary;
    if (!RecognizeIntoNewScore(job, document, &list, nullptr, recognition, &summary)) return false;
    bars = BarsOf(*document.GetScore());
    words = WordsOf(*document.GetScore());
    return true;
}

void PrintError(void*, const std::string& line) { std::printf("    %s\n", line.c_str()); }

}  // namespace

int RunScoreManifest(const std::string& manifest, const ScoreRunOptions& options) {
    std::ifstream in(manifest);
    if (!in) {
        std::fprintf(stderr, "omreval: %s: cannot be read\n", manifest.c_str());
        return 2;
    }
    CPrintedMessages printed("omreval");
    SetMessageService(&printed);
    int qtArgc = 1;
    char name[] = "omreval";
    char* qtArgv[] = {name, nullptr};
    // Has to be set before the application object is built, since Qt picks its platform plugin
    // there; offscreen lets the run work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(qtArgc, qtArgv);

    const std::filesystem::path folder = std::filesystem::path(manifest).parent_path();
    auto resolve = [&](const std::string& p) { return std::filesystem::path(p).is_absolute() ? p : (folder / p).string(); };
    std::map<std::string, ScoreTally> groups;
    std::map<std::string, int> groupPages;
    int scores = 0, pages = 0;
    double seconds = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find gives npos and the whole line stays. A '#' inside a path cuts the
        // line there too.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string group, truthPath, page;
        if (!(fields >> group >> truthPath)) continue;
        if (!options.only.empty() && group.find(options.only) == std::string::npos) continue;
        std::vector<std::string> images;
        while (fields >> page) images.push_back(resolve(page));
        if (images.empty()) continue;
        std::vector<ScoreBar> truth, found;
        ScoreWords truthWords, foundWords;
        std::string error;
        if (!ReadTruth(resolve(truthPath), truth, truthWords, error)) {
            std::fprintf(stderr, "omreval: %s: %s\n", truthPath.c_str(), error.c_str());
            continue;
        }
        std::printf("%s %s (%zu pages)\n", group.c_str(), truthPath.c_str(), images.size());
        std::fflush(stdout);
        const auto start = std::chrono::steady_clock::now();
        // A failed run leaves found empty and is still compared, so the score's notes count as
        // missed rather than dropping out of the totals. Its time and pages count as well.
        if (!Recognise(images, options, found, foundWords)) std::printf("  no page was recognised\n");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ScoreTally tally = CompareScores(truth, found, options.errors ? PrintError : nullptr, nullptr);
        // Adds to the tally CompareScores returned, so it must run before the tally is printed and
        // added to the group.
        CompareWords(truthWords, foundWords, tally, options.errors ? PrintError : nullptr, nullptr);
        std::printf("  %s\n", DescribeScore(tally).c_str());
        groups[group].Add(tally);
        groupPages[group] += int(images.size());
        ++scores, pages += int(images.size());
    }
    if (scores == 0) {
        std::fprintf(stderr, "omreval: %s: no score to evaluate\n", manifest.c_str());
        return 2;
    }
    for (const auto& [group, tally] : groups) {
        std::printf("%s (%d scores, %d pages): %s\n", group.c_str(), tally.scores.truth, groupPages[group],
                    DescribeScore(tally).c_str());
        std::printf("  notes by kind: %s\n", DescribeKinds(tally).c_str());
    }
    // Averaged over pages, not scores: 3 and 5 pages read in 40 s give 5.00. The check for zero
    // scores above keeps pages from being zero.
    std::printf("recognition: %.2f s a page (this build, %d workers)\n", seconds / pages, options.workers);
    return 0;
}

}  // namespace omreval
