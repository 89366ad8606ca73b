#include "ScoreRuns.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "PageInputs.h"
#include "ScoreCompare.h"
#include "editing/ScoreDocModel.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionJob.h"
#include "recognition/driver/RecognitionProgress.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace omreval {

namespace {

// The notes and rests of one measure, grace notes left out, and the signs in effect at its start.
StaffBar BarOf(const CMeasure& measure) {
    StaffBar bar;
    if (const CClefChunk* clef = measure.GetClefAt(0)) bar.clef = clef->GetKind();
    if (const CKeySignatureChunk* key = measure.GetKeySignature()) bar.key = key->GetMidiKey();
    if (const CTimeSignatureChunk* time = measure.GetTimeSignature()) {
        bar.numerator = time->GetNumerator();
        bar.denominator = time->GetDenominator();
    }
    std::set<int> voices;
    std::vector<CDurationChunk*> members;
    for (CVerticalEventChunk* column : measure.GetVerticalEvents()) {
        if (column->IsGrace()) continue;
        members.clear();
        column->CollectMembers(members);
        for (const CDurationChunk* member : members) {
            if (member->IsGrace()) continue;
            voices.insert(member->GetVoice());
            BarEvent e;
            e.onset = member->GetTime();
            e.durationCode = member->GetDurationCode();
            e.dots = member->GetDots();
            e.tuplet = !member->GetTuplets().empty();
            if (dynamic_cast<const CRestChunk*>(member)) {
                bar.events.push_back(e);
                continue;
            }
            const auto* stem = dynamic_cast<const CStemChunk*>(member);
            if (!stem) continue;
            e.chord = stem->GetHeads().size() > 1;
            for (const auto& head : stem->GetHeads()) {
                e.pitch = head->GetMidiPitch(true);
                bar.events.push_back(e);
            }
        }
    }
    if (voices.size() > 1)
        for (BarEvent& e : bar.events) e.twoVoices = true;
    return bar;
}

// Every bar of the score's first part, its measures top to bottom.
std::vector<ScoreBar> BarsOf(const CScore& score) {
    std::vector<ScoreBar> bars;
    if (score.GetPartCount() < 1) return bars;
    const CSystemManager& systems = score.GetPart(0)->GetSystemManager();
    for (int s = 0; s < systems.GetSystemCount(); ++s) {
        const CSystem* system = systems.GetSystem(s);
        ScoreBar bar;
        for (int m = 0; m < system->GetMeasureCount(); ++m) {
            const CMeasure* measure = system->GetMeasure(m);
            bar.push_back(measure ? BarOf(*measure) : StaffBar{});
        }
        bars.push_back(std::move(bar));
    }
    return bars;
}

bool ReadTruth(const std::string& path, std::vector<ScoreBar>& bars, std::string& error) {
    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(0, &document));
    if (!document.GetScore()->ImportMusicXml(&document, path, nullptr, &error)) return false;
    bars = BarsOf(*document.GetScore());
    return true;
}

bool Recognise(const std::vector<std::string>& pages, const ScoreRunOptions& options, std::vector<ScoreBar>& bars) {
    CRecogList list;
    CPageInputs inputs("omreval");
    if (inputs.AddPages(list, pages) == 0) return false;
    MeasureLargestPageSize(list);
    CScoreDocModel document;
    CHeadlessRecognitionProgress job(options.workers);
    RecognitionOptions recognition;
    recognition.tripletsOnly = !options.anyTuplets;
    RecogSummary summary;
    if (!RecognizeIntoNewScore(job, document, &list, nullptr, recognition, &summary)) return false;
    bars = BarsOf(*document.GetScore());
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
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string group, truthPath, page;
        if (!(fields >> group >> truthPath)) continue;
        if (!options.only.empty() && group.find(options.only) == std::string::npos) continue;
        std::vector<std::string> images;
        while (fields >> page) images.push_back(resolve(page));
        if (images.empty()) continue;
        std::vector<ScoreBar> truth, found;
        std::string error;
        if (!ReadTruth(resolve(truthPath), truth, error)) {
            std::fprintf(stderr, "omreval: %s: %s\n", truthPath.c_str(), error.c_str());
            continue;
        }
        std::printf("%s %s (%zu pages)\n", group.c_str(), truthPath.c_str(), images.size());
        std::fflush(stdout);
        const auto start = std::chrono::steady_clock::now();
        if (!Recognise(images, options, found)) std::printf("  no page was recognised\n");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const ScoreTally tally =
            CompareScores(truth, found, options.errors ? PrintError : nullptr, nullptr);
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
    std::printf("recognition: %.2f s a page (this build, %d workers)\n", seconds / pages, options.workers);
    return 0;
}

}  // namespace omreval
