// omr -o out.enf|out.musicxml [--workers N] [--layout] [--until STEP --overlay out.png] image...
// Recognises the pages of TIFF, BMP and PDF files, in order, into one score
// saved as ENF (or MusicXML, by the output's name), and prints the run's
// summary. With --until, every page stops after that step of the sign driver
// (its name: "omr --until list" lists them); with --overlay, the last such
// page is drawn with everything located so far.

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PageInputs.h"
#include "PageOverlay.h"
#include "score/edit/ScoreDocModel.h"
#include "images/ImageFile.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionJob.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/signs/PageLocalizer.h"
#include "export/musicxml/MusicXmlWriter.h"
#include "score/EnfWriter.h"
#include "score/Score.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: omr -o out.enf|out.musicxml [--workers N] [--layout] [--until STEP] [--overlay out.png] image...\n");
    return 2;
}

// An unknown step name: the steps there are, in their order.
int ListSteps(const char* name) {
    if (std::strcmp(name, "list")) std::fprintf(stderr, "omr: no step %s; the steps are:\n", name);
    for (const SignStep& step : SignSteps())
        std::fprintf(stderr, "  %-20.*s %.*s\n", int(step.name.size()), step.name.data(), int(step.description.size()),
                     step.description.data());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* overlay = nullptr;
    int workers = int(std::max(1u, std::thread::hardware_concurrency()));
    const SignStep* until = nullptr;
    RecognitionOptions options;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
            output = argv[++i];
        } else if (!std::strcmp(argv[i], "--workers") && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
            if (workers < 1 || workers > 256) return Usage();
        } else if (!std::strcmp(argv[i], "--until") && i + 1 < argc) {
            until = FindSignStep(argv[++i]);
            if (!until) return ListSteps(argv[i]);
        } else if (!std::strcmp(argv[i], "--overlay") && i + 1 < argc) {
            overlay = argv[++i];
        } else if (!std::strcmp(argv[i], "--layout")) {
            options.layoutStaveFinder = true;
        } else if (argv[i][0] == '-') {
            return Usage();
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    if (!output || inputs.empty()) return Usage();
    if (overlay && !until) until = &SignSteps().back();

    CPrintedMessages printed("omr");
    SetMessageService(&printed);
    CRecogList list;
    CPageInputs pages("omr");
    pages.AddPages(list, inputs);
    MeasureLargestPageSize(list);

    CScoreDocModel document;
    CHeadlessRecognitionProgress job(workers);
    std::mutex overlayLock;
    QImage drawn;
    int qtArgc = 1;
    char name[] = "omr";
    char* qtArgv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(qtArgc, qtArgv);

    // The run is made by the job function; its stages are watched through a
    // run made here when a stage limit is asked for.
    bool result = false;
    RecogSummary summary;
    if (until) {
        document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
        job.SetFinishedPages(0, int(std::max<size_t>(1, list.Count() - 1)));
        CRecognitionRun run(*document.GetScore(), &list, nullptr, options);
        run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
            if (&step != until) return true;
            if (overlay && c.info.bilevel) {
                const std::vector<uint8_t> bits = PageRowsFromImage(*c.info.bilevel, c.page.imageInfo);
                QImage image = DrawPageOverlay(bits, c.page);
                DrawLocatedItems(image, c.localizer);
                std::lock_guard lock(overlayLock);
                drawn = image;
            }
            return false;
        };
        result = run.RunRecognition(job);
        if (result) run.GetSummary(summary);
    } else {
        result = RecognizeIntoNewScore(job, document, &list, nullptr, options, &summary);
    }
    if (overlay && !drawn.isNull() && !SaveOverlay(drawn, overlay)) {
        std::fprintf(stderr, "omr: %s: cannot be written\n", overlay);
        return 1;
    }
    if (!result) {
        std::fprintf(stderr, "omr: no page was recognised\n");
        return 1;
    }
    const std::string path = output;
    const bool musicXml = path.ends_with(".musicxml") || path.ends_with(".xml");
    if (musicXml ? !CMusicXmlWriter(*document.GetScore()).WriteFile(path) : !SaveEnf(*document.GetScore(), output)) {
        std::fprintf(stderr, "omr: %s: cannot be written\n", output);
        return 1;
    }
    std::printf("%s", FormatSummaryReport(summary).c_str());
    return 0;
}
