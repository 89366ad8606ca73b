// omreval page.tif... : recognises each page (one page a run) and compares
// what was found with the page's truth file beside it (page.truth: per
// stave its ends and line ys, then its barlines' xs). Prints the share of
// staves whose every line lies within 1 pixel and of barlines found within
// two line thicknesses, for the clean page and for the page with speckle
// noise added (1 pixel in 200 flipped, a fixed seed). Notes, clefs, keys and
// time signatures score once their localisers are in the program.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "PageTruth.h"
#include "editing/ScoreDocModel.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/run/StaveTable.h"
#include "score/Score.h"

namespace {

using pagetruth::TruthStave;

std::vector<TruthStave> ReadTruth(const std::string& path) {
    pagetruth::TruthPage page;
    pagetruth::ReadPageTruth(path, page);
    return page.staves;
}

struct Score {
    int staves = 0, stavesRight = 0, bars = 0, barsRight = 0;
};

Score Evaluate(const std::string& image, const std::vector<TruthStave>& truth) {
    Score score;
    CRecogList list;
    list.Add(CRecogItem::MakeGroup("eval"));
    list.Add(std::make_unique<CRecogItem>(image, 1));
    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
    CRecognitionRun run(*document.GetScore(), &list, nullptr, RecognitionOptions{});
    run.Hooks().afterStage = [&](int stage, SignStageContext& c) {
        if (stage != 1) return true;
        const CStaveTable& table = c.page.Staves();
        const int tolerance = 2 * std::max<int>(1, c.page.thicknessUnit);
        for (const TruthStave& t : truth) {
            ++score.staves;
            score.bars += int(t.bars.size());
            for (int k = 0; k < table.count; ++k) {
                const CStaveCut& cut = table.records[size_t(k)].First();
                if (cut.lineCount != int(t.lineY.size()) || std::abs(cut.lineY[0] - t.lineY[0]) > 3) continue;
                bool right = true;
                for (size_t l = 0; l < t.lineY.size(); ++l) right &= std::abs(cut.lineY[l] - t.lineY[l]) <= 1;
                score.stavesRight += right ? 1 : 0;
                const BarlineTable& bars = c.page.Barlines(k);
                for (const auto& [x0, x1] : t.bars)
                    for (int j = 1; j < bars.Count(); ++j)
                        if (bars[j].x0 <= x1 + tolerance && bars[j].x1 >= x0 - tolerance) {
                            ++score.barsRight;
                            break;
                        }
                break;
            }
        }
        return false;
    };
    CHeadlessRecognitionProgress job(1);
    run.RunRecognition(job);
    return score;
}

std::string Noisy(const std::string& image, const std::string& out) {
    int code = 0;
    ShellPtr shell(LoadImageShellBilevel(image.c_str(), 0, &code));
    ImageRecord* page = shell ? GetShellImage(shell.get(), 0) : nullptr;
    if (!page) return {};
    std::mt19937 random(12345);
    const int w = GetImageWidth(page), h = GetImageHeight(page);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = GetImageRow(page, y);
        for (int x = 0; x < w; ++x)
            if (random() % 200 == 0) row[x / 8] ^= uint8_t(0x80 >> (x % 8));
    }
    return SaveImage(out.c_str(), page, FORMAT_TIFF_G4) == 0 ? out : std::string();
}

void Print(const char* kind, const Score& s) {
    std::printf("%s: staves %d/%d (%.1f %%), barlines %d/%d (%.1f %%), notes n/a, clefs n/a, keys n/a, time signatures n/a\n",
                kind, s.stavesRight, s.staves, s.staves ? 100.0 * s.stavesRight / s.staves : 0.0, s.barsRight, s.bars,
                s.bars ? 100.0 * s.barsRight / s.bars : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: omreval page.tif...\n");
        return 2;
    }
    Score clean, noisy;
    for (int i = 1; i < argc; ++i) {
        const std::string image = argv[i];
        const std::string truthPath = image.substr(0, image.find_last_of('.')) + ".truth";
        const std::vector<TruthStave> truth = ReadTruth(truthPath);
        if (truth.empty()) {
            std::fprintf(stderr, "omreval: %s: no truth file\n", truthPath.c_str());
            continue;
        }
        const Score a = Evaluate(image, truth);
        const std::string degraded = Noisy(image, "/tmp/omreval-noisy-" + std::to_string(i) + ".tif");
        const Score b = degraded.empty() ? Score{} : Evaluate(degraded, truth);
        if (!degraded.empty()) std::remove(degraded.c_str());
        std::printf("%s\n", image.c_str());
        Print("  clean", a);
        Print("  noisy", b);
        clean.staves += a.staves, clean.stavesRight += a.stavesRight, clean.bars += a.bars, clean.barsRight += a.barsRight;
        noisy.staves += b.staves, noisy.stavesRight += b.stavesRight, noisy.bars += b.bars, noisy.barsRight += b.barsRight;
    }
    Print("all clean", clean);
    Print("all noisy", noisy);
    return 0;
}
