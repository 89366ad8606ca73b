// omreval [--no-noise] [--staves] [--errors] [--finder classic|layout] [--model net.bin...] page.tif...
//         [--degraded page.tif...]
// Recognises each page (one page a run, the built-in models loaded) and
// compares the result with the page's truth beside it (page.truth, else the
// training pages' page.glyphs): staves whose every line lies within a pixel
// and a half (two on a page the run turned), or within half the page's line
// thickness where that is more, barlines found within two line
// thicknesses, note heads of the page score with the right pitch and
// duration (dots included), and the clef, key and time signature in effect
// at every one the truth shows (not the courtesy signs after a line's last
// barline). Pages before --degraded are clean: each is also scored with
// speckle noise added (1 pixel in 200 flipped, a fixed seed) unless
// --no-noise; pages after it are degraded already (their truth gives the
// skew they were turned by; scanpages makes such copies, turned by up to 3
// degrees, with thin or thick staff lines, in grey or at other resolutions).
// Prints the rates per page and for all pages of each kind, first the share
// of pages read whole: every stave found, in the truth's systems where it
// gives them. --staves stops each page after page analysis (staves, systems
// and barlines only). --errors lists every true note head missed or read wrong.
// --finder layout finds the staves with the layout finder in place of the classic one.
// --model dir/<net>.bin reads that net's blob in place of the built-in one
// (before the pages it is to serve).
//
// omreval --scores MANIFEST [--workers N] [--only TEXT] [--any-tuplets] [--errors] [--model net.bin...]
// Score-truth mode, for pages of any engraver: each manifest line
// "GROUP TRUTH.musicxml PAGE..." names a score (read by the program's
// MusicXML import) and its pages, recognised in one run into one score as
// tools/omr does. The two scores are compared bar by bar and staff by staff:
// notes right (pitch and value at the right onset), pitch alone (the pitch
// somewhere in the same staff's bar), rests (value and onset), the clef, key
// and time signature in effect in each bar, and the bar count. The bars are
// aligned first, by dynamic programming over the two bar sequences that
// maximises what paired bars share (pitches, and notes with onset and value,
// staff by staff): a missed bar line leaves one true bar unpaired, an extra
// one one found bar, and every later bar still meets its partner. Prints
// each score's figures, then each group's with its notes by kind. Words are
// scored too, as bags of blank-separated words: the title or credits and the
// words directions over the whole score, lyric syllables and chord names by
// staff and paired bar; right, and extra where read and not in the score.
// --errors lists each paired bar's true notes and rests missed or read wrong
// and the ones read there that the score does not hold, and the words so.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "PageCompare.h"
#include "ScoreRuns.h"
#include "PageTruth.h"
#include "score/edit/ScoreDocModel.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/engine/ModelBlobs.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

using omreval::FoundContext;
using omreval::FoundHead;
using omreval::FoundPage;
using omreval::FoundStave;
using omreval::PageScore;

// The note heads of the recognised score with their page rectangles.
void CollectHeads(const CScore& score, std::vector<FoundHead>& heads) {
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CSystemManager& systems = score.GetPart(p)->GetSystemManager();
        for (int s = 0; s < systems.GetSystemCount(); ++s) {
            const CSystem* system = systems.GetSystem(s);
            for (int m = 0; m < system->GetMeasureCount(); ++m) {
                const CMeasure* measure = system->GetMeasure(m);
                if (!measure) continue;
                for (CMeasureChunk* chunk : measure->GetChunks()) {
                    auto* column = dynamic_cast<CVerticalEventChunk*>(chunk);
                    if (!column) continue;
                    std::vector<CDurationChunk*> members;
                    column->CollectMembers(members);
                    for (CDurationChunk* member : members) {
                        auto* stem = dynamic_cast<CStemChunk*>(member);
                        if (!stem) continue;
                        for (const auto& head : stem->GetHeads()) {
                            const CPageRect& r = head->GetPageRect();
                            if (!r.HasPage()) continue;
                            FoundHead f;
                            f.box = {r.left, r.top, r.right, r.bottom};
                            f.pitch = head->GetMidiPitch(true);
                            f.durationLog = stem->GetDurationCode() - 2;
                            f.dots = stem->GetDots();
                            heads.push_back(f);
                        }
                    }
                }
            }
        }
    }
}

// The clef, key and metre the page score holds at page point (x, y) of the nearest stave.
FoundContext ContextAt(CPageScoreBuilder& builder, int x, int y) {
    FoundContext c;
    BuilderPlace place;
    if (!builder.SeekNearestStave(0, y) || !builder.LocateMeasure(0, x, place)) return c;
    c.found = true;
    const CClefChunk* clef = place.measure->GetClefAt(std::max(0, builder.PositionInMeasure(place)));
    c.clef = clef ? clef->GetKind() : kClefTreble;
    if (const CKeySignatureChunk* key = place.measure->GetKeySignature()) c.key = key->GetMidiKey();
    if (const CTimeSignatureChunk* time = place.measure->GetTimeSignature()) {
        c.numerator = time->GetNumerator();
        c.denominator = time->GetDenominator();
    }
    return c;
}

bool listErrors = false;
bool stavesOnly = false;
bool layoutFinder = false;

PageScore Evaluate(const std::string& image, const pagetruth::TruthPage& truth) {
    FoundPage found;
    std::map<std::pair<int, int>, FoundContext> contexts;
    CRecogList list;
    list.Add(CRecogItem::MakeGroup("eval"));
    list.Add(std::make_unique<CRecogItem>(image, 1));
    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
    RecognitionOptions options;
    options.layoutStaveFinder = layoutFinder;
    CRecognitionRun run(*document.GetScore(), &list, nullptr, options);
    run.Hooks().afterAnalysis = [&](CPageRecognizer& page, RecogPageInfo&) {
        const CStaveTable& table = page.Staves();
        found.thickness = std::max<int>(1, page.thicknessUnit);
        found.width = page.imageInfo.width;
        found.height = page.imageInfo.height;
        found.staves.clear();
        found.systems.clear();
        for (int k = 0; k < table.count; ++k) {
            const CStaveRecord& record = table.records[size_t(k)];
            const CStaveCut& cut = record.First();
            FoundStave st;
            st.x = cut.x;
            st.lineY.assign(cut.lineY, cut.lineY + cut.lineCount);
            const BarlineTable& bars = page.Barlines(k);
            for (int j = 1; j < bars.Count(); ++j) st.bars.emplace_back(bars[j].x0, bars[j].x1);
            found.staves.push_back(st);
            if (k == 0 || !(record.systemLinks & LINK_PREVIOUS))
                found.systems.push_back(1);
            else
                ++found.systems.back();
        }
        return !stavesOnly;
    };
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        if (step.name == "emit") {
            // The page score is complete and its bars still mapped to the page:
            // the contexts at the truth's signs are read now, the heads from the
            // document once the page is merged.
            found.contextAt = [&](int x, int y) { return contexts[{x, y}] = ContextAt(c.builder, x, y); };
            omreval::ComparePage(truth, found);
        }
        return true;
    };
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        const int result = worker.Recognizer().RecognizePage(info, row);
        // A skewed page is turned and read again: the truth turns with it.
        if (!result && info.skew != 0 && info.retryAllowed)
            found.turn = RetryAngle(info.skew);
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    run.RunRecognition(job);
    CollectHeads(*document.GetScore(), found.heads);
    found.contextAt = [&](int x, int y) {
        const auto it = contexts.find({x, y});
        return it == contexts.end() ? FoundContext{} : it->second;
    };
    if (listErrors) found.noteError = [](const std::string& line) { std::printf("    %s\n", line.c_str()); };
    return omreval::ComparePage(truth, found);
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

bool ReadTruth(const std::string& image, pagetruth::TruthPage& truth) {
    const std::string stem = image.substr(0, image.find_last_of('.'));
    return (pagetruth::ReadPageTruth(stem + ".truth", truth) || pagetruth::ReadPageTruth(stem + ".glyphs", truth)) &&
           !truth.staves.empty();
}

}  // namespace

int main(int argc, char** argv) {
    bool noise = true, degraded = false;
    int pages = 0;
    PageScore clean, noisy, worn;
    int cleanPages = 0, noisyPages = 0, wornPages = 0;
    double seconds = 0;
    std::string manifest;
    omreval::ScoreRunOptions scoreOptions;
    std::vector<std::pair<std::string, bool>> listed;  // page, degraded
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--scores") && i + 1 < argc) {
            manifest = argv[++i];
            continue;
        }
        if (!std::strcmp(argv[i], "--workers") && i + 1 < argc) {
            scoreOptions.workers = std::atoi(argv[++i]);
            if (scoreOptions.workers < 1 || scoreOptions.workers > 256) {
                std::fprintf(stderr, "omreval: --workers takes 1 to 256\n");
                return 2;
            }
            continue;
        }
        if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            scoreOptions.only = argv[++i];
            continue;
        }
        if (!std::strcmp(argv[i], "--any-tuplets")) {
            scoreOptions.anyTuplets = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--no-noise")) {
            noise = false;
            continue;
        }
        if (!std::strcmp(argv[i], "--staves")) {
            stavesOnly = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--errors")) {
            listErrors = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--finder") && i + 1 < argc) {
            const std::string finder = argv[++i];
            if (finder != "classic" && finder != "layout") {
                std::fprintf(stderr, "omreval: --finder takes classic or layout\n");
                return 2;
            }
            layoutFinder = finder == "layout";
            continue;
        }
        if (!std::strcmp(argv[i], "--degraded")) {
            degraded = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--model") && i + 1 < argc) {
            // Blobs stay alive until the end: the nets read them in place.
            static std::list<std::vector<unsigned char>> blobs;
            const std::filesystem::path path = argv[++i];
            std::ifstream in(path, std::ios::binary);
            blobs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "omreval: %s: cannot read it\n", path.c_str());
                return 2;
            }
            tessel::SetModelBlobForTesting(path.stem().string(), blobs.back());
            continue;
        }
        listed.push_back({argv[i], degraded});
    }
    if (!manifest.empty()) {
        scoreOptions.errors = listErrors;
        scoreOptions.layoutFinder = layoutFinder;
        return omreval::RunScoreManifest(manifest, scoreOptions);
    }
    // The options hold for every page, wherever they stand; only --degraded is placed.
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string& image = listed[i].first;
        degraded = listed[i].second;
        pagetruth::TruthPage truth;
        if (!ReadTruth(image, truth)) {
            std::fprintf(stderr, "omreval: %s: no truth file beside it\n", image.c_str());
            continue;
        }
        ++pages;
        std::printf("%s\n", image.c_str());
        const auto start = std::chrono::steady_clock::now();
        const PageScore a = Evaluate(image, truth);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("  %s: %s\n", degraded ? "degraded" : "clean", omreval::Describe(a).c_str());
        (degraded ? worn : clean).Add(a);
        ++(degraded ? wornPages : cleanPages);
        if (degraded || !noise) continue;
        const std::string copy = Noisy(image, "/tmp/omreval-noisy-" + std::to_string(i) + ".tif");
        if (copy.empty()) continue;
        const PageScore b = Evaluate(copy, truth);
        std::remove(copy.c_str());
        std::printf("  noisy: %s\n", omreval::Describe(b).c_str());
        noisy.Add(b);
        ++noisyPages;
    }
    if (pages == 0) {
        std::fprintf(stderr, "usage: omreval [--no-noise] [--staves] [--errors] [--finder classic|layout] [--model net.bin...] page.tif...\n"
                             "               [--degraded page.tif...]\n"
                             "       omreval --scores MANIFEST [--workers N] [--only TEXT] [--any-tuplets] [--errors] [--model net.bin...]\n"
                             "With --scores, each manifest line \"GROUP TRUTH.musicxml PAGE...\" is one score: its pages are\n"
                             "read in one run and compared with the MusicXML file, staff by staff and bar by bar. The\n"
                             "staves are paired in order by the pitches they share over the score; the bars are aligned\n"
                             "by dynamic programming, pairing true and found bars in order so that the pitches (and the\n"
                             "notes with onset and value) they share add up to the most: a missed or extra bar line\n"
                             "costs the bars it joins or splits, not every later bar. Counted per paired bar: notes\n"
                             "(pitch and value at the onset), pitch alone, rests, clef, key and time signature in\n"
                             "effect; then the bar count. Words: title or credits and words directions by score,\n"
                             "lyric syllables and chord names by staff and paired bar. --only runs the groups whose name holds TEXT. --any-tuplets\n"
                             "recognises with \"Limit to Triplets\" off.\n");
        return 2;
    }
    if (cleanPages) std::printf("all clean (%d pages): %s\n", cleanPages, omreval::Describe(clean).c_str());
    if (noisyPages) std::printf("all noisy (%d pages): %s\n", noisyPages, omreval::Describe(noisy).c_str());
    if (wornPages) std::printf("all degraded (%d pages): %s\n", wornPages, omreval::Describe(worn).c_str());
    std::printf("recognition of the listed pages: %.2f s a page (this build, the run's workers)\n",
                seconds / pages);
    return 0;
}
