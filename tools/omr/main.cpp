// omr -o out.enf [--workers N] [--layout] [--until STAGE --overlay out.png] image...
// Recognises the pages of TIFF and BMP files, in order, into one score
// saved as ENF, and prints the run's summary. With --until, every page
// stops after that stage of the sign driver; with --overlay, the last such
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

#include "PageOverlay.h"
#include "editing/ScoreDocModel.h"
#include "images/ImageFile.h"
#include "platform/MessageService.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionJob.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/localisers/PageLocalizer.h"
#include "score/EnfWriter.h"
#include "score/Score.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: omr -o out.enf [--workers N] [--layout] [--until STAGE] [--overlay out.png] image...\n");
    return 2;
}

// Messages of the run go to the terminal; questions answer OK.
class CPrintedMessages final : public IMessageService {
public:
    int Show(uint32_t, const std::string& text, uint32_t style) override { return ShowCaptioned(0, text, {}, style); }
    int ShowCaptioned(uint32_t, const std::string& text, const std::string& caption, uint32_t style) override {
        std::fprintf(stderr, "omr: %s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
        return IDOK;
    }
};

std::string BaseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* overlay = nullptr;
    int workers = int(std::max(1u, std::thread::hardware_concurrency()));
    int until = 0;
    RecognitionOptions options;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
            output = argv[++i];
        } else if (!std::strcmp(argv[i], "--workers") && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
            if (workers < 1 || workers > 256) return Usage();
        } else if (!std::strcmp(argv[i], "--until") && i + 1 < argc) {
            until = std::atoi(argv[++i]);
            if (until < 1 || until > kSignStages) return Usage();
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
    if (overlay && !until) until = kSignStages - 1;

    CPrintedMessages printed;
    SetMessageService(&printed);
    CRecogList list;
    list.Add(CRecogItem::MakeGroup(BaseName(inputs.front())));
    for (const std::string& path : inputs) {
        int count = 0;
        if (CountImagePages(path, &count) != 0 || count < 1) {
            std::fprintf(stderr, "omr: %s: not a readable TIFF or BMP file\n", path.c_str());
            continue;
        }
        for (int page = 1; page <= count; ++page) list.Add(std::make_unique<CRecogItem>(path, page));
    }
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
        run.Hooks().afterStage = [&](int stage, SignStageContext& c) {
            if (stage < until) return true;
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
    if (!SaveEnf(*document.GetScore(), output)) {
        std::fprintf(stderr, "omr: %s: cannot be written\n", output);
        return 1;
    }
    std::printf("%s", FormatSummaryReport(summary).c_str());
    return 0;
}
