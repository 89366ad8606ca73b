// netcrops: the training windows of the nets, cut by the program's own cut and
// FitToNetInput (tessel::NetInput), never re-implemented by the trainer.
//   netcrops cut page.tif page.glyphs outdir [--seed S] [--nets a,b] [--exact] [--moved-copies N]
//     windows around the page's true glyphs, as each net's caller cuts them,
//     and windows around other ink and random spots (none of the classes);
//     --exact cuts the positives unmoved (no seeded jitter), --moved-copies
//     cuts each flag N more times moved around its window;
//   netcrops harvest page.tif page.glyphs outdir [--models dir]
//     recognises the page and keeps every window a recogniser hands to a net,
//     labelled by the page's truth; --models loads the blobs dir/<net>.bin first.
//     It also keeps every glyph the grace-note look-up hands to its glyph model,
//     as outdir/grace_glyph.harvest in the records of tools/smallglyphs (class
//     1 on a true head smaller than the stave's own, else 0: no grace note),
//     and every glyph the jump-sign pass hands to its model as
//     outdir/jump_glyph.harvest (class 0 on a true coda, 1 on a true segno,
//     else 2: neither).
// Records are appended to outdir/<net>.crops (cut) or <net>.harvest: per window
// int32 label, int32 x, y, width, height (little-endian), then 29 x 29 grey
// bytes, row by row. A developer tool of scripts/train, not of the program.

#include <CImg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "GlyphRecord.h"
#include "Windows.h"
#include "score/edit/ScoreDocModel.h"
#include "images/ImageRecord.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/engine/EngineImage.h"
#include "recognition/engine/LearnedNet.h"
#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/GraceNotes.h"
#include "recognition/signs/PageLocalizer.h"
#include "score/Score.h"

namespace {

constexpr int kSide = 29;

struct Writers {
    std::string dir, suffix;
    std::map<std::string, std::ofstream> files;

    void Write(const std::string& net, int32_t label, const XYWHRect& r, const tessel::Image& input)
    {
        auto it = files.find(net);
        if (it == files.end())
            it = files.emplace(net, std::ofstream(dir + "/" + net + suffix, std::ios::binary | std::ios::app)).first;
        const int32_t head[5] = {label, r.x, r.y, r.width, r.height};
        it->second.write(reinterpret_cast<const char*>(head), sizeof head);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const char v = char(input(x, y));
                it->second.write(&v, 1);
            }
    }
};

// The page's engine image as the recognition run makes it.
std::unique_ptr<tessel::Image> EngineImageOf(const std::string& path)
{
    CRecogItem item(path, 1);
    if (!item.LoadImages(true) || !item.Grey())
        return nullptr;
    std::unique_ptr<tessel::Image> grey = ImageToCImg(item.Grey());
    if (grey && tessel::IsMostlyDark(*grey))
        tessel::InvertEngineImage(*grey);
    return grey;
}

std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> out;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

int Cut(const std::string& image, const netcrops::TruthPage& truth, Writers& out, unsigned seed,
        const std::vector<std::string>& nets, bool jitter, int movedCopies)
{
    const std::unique_ptr<tessel::Image> page = EngineImageOf(image);
    if (!page) {
        std::fprintf(stderr, "netcrops: %s: not a readable page\n", image.c_str());
        return 1;
    }
    unsigned n = 0;
    for (const std::string& net : nets)
        for (const netcrops::LabelledWindow& w : netcrops::WindowsOf(net, truth, seed * 131u + n++, jitter, movedCopies))
            out.Write(net, w.label, w.rect, tessel::NetInput(*page, w.rect, kSide, kSide));
    return 0;
}

// Keeps the blobs alive while the nets read them.
std::vector<std::vector<unsigned char>> g_models;

void LoadModels(const std::string& dir)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().extension() != ".bin")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        g_models.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        tessel::SetModelBlobForTesting(entry.path().stem().string(), g_models.back());
    }
}

// Whether a true head smaller than the stave's own (a grace or cue note) lies
// under the window.
bool OnSmallHead(const XYWHRect& r, const netcrops::TruthPage& truth)
{
    for (const netcrops::TruthGlyph& g : truth.glyphs) {
        if (g.kind != "head" || g.box.x1 <= r.x || g.box.x0 >= r.x + r.width || g.box.y1 <= r.y || g.box.y0 >= r.y + r.height)
            continue;
        const netcrops::TruthStave* stave = netcrops::StaveOf(truth, (g.box.x0 + g.box.x1) / 2.0, (g.box.y0 + g.box.y1) / 2.0);
        if (stave && 100 * g.box.Height() < 85 * stave->Spacing())
            return true;
    }
    return false;
}

// The jump-sign model's class of a glyph box: 0 when its middle lies on a true
// coda, 1 on a true segno, else 2.
int JumpClassOf(const XYWHRect& r, const netcrops::TruthPage& truth)
{
    const int x = r.x + r.width / 2, y = r.y + r.height / 2;
    for (const netcrops::TruthGlyph& g : truth.glyphs)
        if ((g.kind == "coda" || g.kind == "segno") && g.box.x0 <= x && x < g.box.x1 && g.box.y0 <= y && y < g.box.y1)
            return g.kind == "coda" ? 0 : 1;
    return 2;
}

int Harvest(const std::string& image, const netcrops::TruthPage& truth, Writers& out)
{
    std::set<std::tuple<std::string, int, int, int, int>> seen;
    int windows = 0;
    // A skewed page the run gives up on is turned and read again: the windows
    // of the turned page are turned back into the frame of the truth's glyphs.
    double turn = 0;
    int turnedWidth = 0, turnedHeight = 0;
    tessel::SetClassifyWatcherForTools([&](std::string_view net, const tessel::Image& page, const XYWHRect& r) {
        const std::string name(net);
        if (r.width <= 0 || r.height <= 0 || !seen.emplace(name, r.x, r.y, r.width, r.height).second)
            return;
        const int32_t label = netcrops::LabelOf(name, netcrops::UnturnedWindow(r, turn, turnedWidth, turnedHeight, truth), truth);
        if (label < 0)
            return;
        out.Write(name, label, r, tessel::NetInput(page, r, kSide, kSide));
        ++windows;
    });
    std::ofstream graceGlyphs;
    SetGraceGlyphWatcherForTools([&](const CImage& glyph, const LTRBRect& box) {
        const XYWHRect r = netcrops::UnturnedWindow(LTRBToXYWH(box), turn, turnedWidth, turnedHeight, truth);
        if (!graceGlyphs.is_open())
            graceGlyphs.open(out.dir + "/grace_glyph.harvest", std::ios::binary | std::ios::app);
        smallglyphs::WriteGlyphRecord(graceGlyphs, OnSmallHead(r, truth) ? 1 : 0, 0, glyph);
        ++windows;
    });
    std::ofstream jumpGlyphs;
    SetJumpGlyphWatcherForTools([&](const CImage& glyph, const LTRBRect& box) {
        const XYWHRect r = netcrops::UnturnedWindow(LTRBToXYWH(box), turn, turnedWidth, turnedHeight, truth);
        if (!jumpGlyphs.is_open())
            jumpGlyphs.open(out.dir + "/jump_glyph.harvest", std::ios::binary | std::ios::app);
        smallglyphs::WriteGlyphRecord(jumpGlyphs, JumpClassOf(r, truth), 0, glyph);
        ++windows;
    });
    CRecogList list;
    list.Add(CRecogItem::MakeGroup("harvest"));
    list.Add(std::make_unique<CRecogItem>(image, 1));
    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
    CRecognitionRun run(*document.GetScore(), &list, nullptr, RecognitionOptions{});
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        if (step.name == "text") {
            turnedWidth = c.page.imageInfo.width;
            turnedHeight = c.page.imageInfo.height;
        }
        return true;
    };
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        const int result = worker.Recognizer().RecognizePage(info, row);
        if (!result && info.skew != 0 && info.retryAllowed)
            turn = RetryAngle(info.skew);
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    run.RunRecognition(job);
    tessel::SetClassifyWatcherForTools({});
    SetGraceGlyphWatcherForTools({});
    SetJumpGlyphWatcherForTools({});
    std::fprintf(stderr, "netcrops: %s: %d windows harvested\n", image.c_str(), windows);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: netcrops cut|harvest page.tif page.glyphs outdir [--seed S] [--nets a,b] [--exact] [--moved-copies N] [--models dir]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return Usage();
    const std::string mode = argv[1];
    unsigned seed = 1;
    std::vector<std::string> nets = netcrops::CutNets();
    std::string models;
    bool jitter = true;
    int movedCopies = 0;
    for (int i = 5; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--nets") && i + 1 < argc)
            nets = Split(argv[++i]);
        else if (!std::strcmp(argv[i], "--models") && i + 1 < argc)
            models = argv[++i];
        else if (!std::strcmp(argv[i], "--exact"))
            jitter = false;
        else if (!std::strcmp(argv[i], "--moved-copies") && i + 1 < argc)
            movedCopies = std::clamp(std::atoi(argv[++i]), 0, 8);
        else
            return Usage();
    }
    netcrops::TruthPage truth;
    if (!netcrops::ReadTruth(argv[3], truth)) {
        std::fprintf(stderr, "netcrops: %s: no glyph list\n", argv[3]);
        return 1;
    }
    Writers out;
    out.dir = argv[4];
    std::filesystem::create_directories(out.dir);
    if (mode == "cut") {
        out.suffix = ".crops";
        return Cut(argv[2], truth, out, seed, nets, jitter, movedCopies);
    }
    if (mode == "harvest") {
        out.suffix = ".harvest";
        if (!models.empty())
            LoadModels(models);
        return Harvest(argv[2], truth, out);
    }
    return Usage();
}
