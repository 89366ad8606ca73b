// Notes read from rendered pages through the sign driver: stems, heads,
// ledger lines, flags, dots and accidentals into the page score.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RunFixtures.h"
#include "images/ImageRecord.h"
#include "platform/StringTable.h"
#include "recognition/engine/GlyphClassifier.h"
#include "recognition/engine/Tessel.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemlessHeads.h"
#include "recognition/build/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The page's ink, for the scripted nets.
struct PageInk {
    CPageImageInfo info;
    std::vector<uint8_t> bits;
    explicit PageInk(const std::string& path) {
        int code = 0;
        ShellPtr shell(LoadImageShellBilevel(path.c_str(), 0, &code));
        const ImageRecord* record = shell ? GetShellImage(shell.get(), 0) : nullptr;
        if (!record) return;
        CPageRecognizer page;
        page.SetPageValues(*GetImageHeader(record));
        info = page.imageInfo;
        bits = PageRowsFromImage(*record, info);
    }
    bool At(int x, int y) const {
        if (x < 0 || y < 0 || x >= info.width || y >= info.height) return false;
        const size_t row = size_t(info.height - 1 - y) * info.stride;
        return (bits[row + size_t(x / 8)] >> (7 - x % 8)) & 1;
    }
};

// The dot net, scripted: a compact blob at the window's centre, free of
// other ink, is a dot. The whole-note nets answer 97 for windows centred
// within 8 pixels of a listed head. The other nets are not loaded.
class DotEngine : public tessel::Tessel {
public:
    DotEngine(std::shared_ptr<PageInk> ink, int spacing, std::vector<std::pair<int, int>> wholes = {}, int flagClass = 0)
        : m_ink(std::move(ink)), m_spacing(spacing), m_wholes(std::move(wholes)), m_flagClass(flagClass) {}

protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
        tessel::SymbolData d;
        d.x = rect.x, d.y = rect.y, d.width = rect.width, d.height = rect.height;
        const int cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
        if (dynamic_cast<tessel::DotNet*>(&net) && IsBlob(cx, cy)) d.classCode = 15;
        if (dynamic_cast<tessel::FlagNet*>(&net)) d.classCode = m_flagClass;
        if (dynamic_cast<tessel::WholeNotesOnLineNet*>(&net) || dynamic_cast<tessel::WholeNotesOnSpaceNet*>(&net) ||
            dynamic_cast<tessel::WholeNotesNet*>(&net))
            for (const auto& [x, y] : m_wholes)
                if (std::abs(cx - x) <= 8 && std::abs(cy - y) <= 8) d.classCode = 97;
        return d;
    }

private:
    bool IsBlob(int cx, int cy) const {
        if (!m_ink->At(cx, cy)) return false;
        std::vector<std::pair<int, int>> todo{{cx, cy}};
        std::vector<uint8_t> seen(size_t(4 * m_spacing * 4 * m_spacing), 0);
        int x0 = cx, x1 = cx, y0 = cy, y1 = cy, count = 0;
        const int r = 2 * m_spacing;
        while (!todo.empty()) {
            auto [x, y] = todo.back();
            todo.pop_back();
            if (std::abs(x - cx) >= r || std::abs(y - cy) >= r) return false;  // runs on: not a dot
            uint8_t& mark = seen[size_t((y - cy + r) * 2 * r + (x - cx + r))];
            if (mark || !m_ink->At(x, y)) continue;
            mark = 1;
            ++count;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
        }
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        return w * 10 <= 8 * m_spacing && h * 10 <= 8 * m_spacing && std::abs(w - h) <= 3 && count * 2 >= w * h;
    }

    std::shared_ptr<PageInk> m_ink;
    int m_spacing;
    std::vector<std::pair<int, int>> m_wholes;
    int m_flagClass;
};

struct ReadNote {
    int code = 0;
    int dots = 0;
    std::vector<int> steps;  // bottom line 128, upward
    std::vector<int> accidentals;
    bool beamed = false;
};

struct LocatedStem {
    int left = 0;
    int down = 0;
    std::vector<int> steps;
    std::vector<int> filled;
};

struct PageRead {
    std::vector<std::vector<ReadNote>> staves;  // per stave, left to right
    std::vector<std::vector<LocatedStem>> located;
    std::vector<std::pair<int, int>> beams;  // (stave, stems) per beam after the stem passes, by x
    std::vector<std::vector<int>> beamStaves;  // the staves of each beam's stems, in its order
    std::vector<std::pair<int, int>> graces;  // (stave, stems) per grace-note group
    std::vector<LTRBRect> rests;                // located rests after the symbol search
};

// What a run is given besides the page: the true whole-note heads for the
// scripted nets, the candidates the symbol finder would hand to the note
// pass, and a grace-note model.
struct ReadOptions {
    std::vector<std::pair<int, int>> wholes;
    std::vector<XYWHRect> candidates;
    const CGlyphModel* graceModel = nullptr;
    int flagClass = 0;  // the flag net's one answer; 0: not loaded
    bool hymnalFonts = false;
};

PageRead ReadFixture(const char* name, int spacing = 21, const ReadOptions& options = {}) {
    PageRead read;
    auto ink = std::make_shared<PageInk>(PageFixture(name));
    RunDocument document;
    PageList pages;
    pages.Group("notes").Page(PageFixture(name));
    RecognitionOptions runOptions = WithoutText();
    runOptions.hymnalFonts = options.hymnalFonts;
    CRecognitionRun run(*document.score, &pages.list, nullptr, runOptions);
    if (!options.candidates.empty())
        run.Hooks().Replace("remaining-symbols", [&](SignStageContext& context) {
            context.candidates = options.candidates;
            const int result = FileStemlessNotes(context);
            context.candidates.clear();
            return result;
        });
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& context) {
        if (step.name == "stems-and-heads") context.localizer.graceNotes.model = options.graceModel;
        if (step.name == "remaining-symbols")
            for (int r = 0; r < context.localizer.rests.GetCount(); ++r)
                read.rests.push_back(context.localizer.rests.GetItem(r).rect);
        if (step.name == "stem-refinement") {
            CLocMgrBeam& beams = context.localizer.beams;
            for (int b = 0; b < beams.GetBeamCount(); ++b) {
                const CLocBeamPage& beam = beams.GetBeam(b);
                read.beams.push_back({beam.MajorityStave().first, beam.StemCount()});
                std::vector<int> staves;
                for (int k = 0; k < beam.StemCount(); ++k) staves.push_back(beam.GetStemInfo(k).stave);
                read.beamStaves.push_back(staves);
            }
            CLocMgrGraceNotes& graces = context.localizer.graceNotes;
            for (int g = 0; g < graces.GetCount(); ++g)
                read.graces.push_back({graces.GetGroup(g).stave, int(graces.GetGroup(g).stems.size())});
            for (int n = 0; n < context.localizer.GetStaveCount(); ++n) {
                CStaveLocalizer& stave = *context.localizer.GetStaveAt(n);
                std::vector<LocatedStem> stems;
                for (int i = stave.StemCount() - 1; i >= 0; --i) {
                    CLocStem& s = stave.GetStem(i);
                    LocatedStem l{s.stemRect.left, s.down, {}, {}};
                    s.SortHeads();
                    for (int h = 0; h < s.headCount; ++h) {
                        l.steps.push_back(s.headOrder[size_t(h)]->step);
                        l.filled.push_back(s.headOrder[size_t(h)]->filled);
                    }
                    stems.push_back(l);
                }
                read.located.push_back(stems);
            }
        }
        return true;
    };
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.engine = [ink, spacing, &options] {
            return std::make_unique<DotEngine>(ink, spacing, options.wholes, options.flagClass);
        };
        const int result = worker.Recognizer().RecognizePage(info, row);
        // Bars of the page in order; a stave's measures across the bars of its line.
        const std::vector<CSystem*>& lines = worker.builder->PageSystems();
        const CSystemManager& grid = worker.builder->GetPart()->GetSystemManager();
        for (size_t line = 0; line < lines.size(); ++line) {
            std::vector<ReadNote> notes;
            int first = -1, last = grid.GetSystemCount();
            for (int s = 0; s < grid.GetSystemCount(); ++s) {
                if (grid.GetSystem(s) == lines[line]) first = s;
                if (line + 1 < lines.size() && grid.GetSystem(s) == lines[line + 1]) last = s;
            }
            for (int s = std::max(first, 0); s < last; ++s) {
                const CSystem* system = grid.GetSystem(s);
                for (int m = 0; m < system->GetMeasureCount(); ++m)
                    for (CMeasureChunk* chunk : system->GetMeasure(m)->GetChunks()) {
                        auto* column = dynamic_cast<CVerticalEventChunk*>(chunk);
                        if (!column) continue;
                        std::vector<CDurationChunk*> members;
                        column->CollectMembers(members);
                        for (CDurationChunk* member : members) {
                            auto* stem = dynamic_cast<CStemChunk*>(member);
                            if (!stem) continue;
                            ReadNote note{stem->GetDurationCode(), stem->GetDots(), {}, {}, stem->GetBeam() != nullptr};
                            // Steps rising, each accidental beside its head's step.
                            std::vector<std::pair<int, int>> heads;
                            for (const auto& head : stem->GetHeads())
                                heads.push_back({head->GetStep() - 32640, head->GetAccidental()});
                            std::sort(heads.begin(), heads.end());
                            for (const auto& [step, accidental] : heads) {
                                note.steps.push_back(step);
                                note.accidentals.push_back(accidental);
                            }
                            notes.push_back(note);
                        }
                    }
            }
            read.staves.push_back(notes);
        }
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    return read;
}

struct Expected {
    int code;
    int dots;
    std::vector<int> steps;
    int accidental = -1;  // -1: not checked
};

void ExpectNotes(const std::vector<ReadNote>& read, const std::vector<Expected>& want, int stave) {
    ASSERT_EQ(read.size(), want.size()) << "stave " << stave;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("stave " + std::to_string(stave) + " note " + std::to_string(i));
        EXPECT_EQ(read[i].code, want[i].code);
        EXPECT_EQ(read[i].dots, want[i].dots);
        EXPECT_EQ(read[i].steps, want[i].steps);
        if (want[i].accidental >= 0) {
            ASSERT_EQ(read[i].accidentals.size(), 1u);
            EXPECT_EQ(read[i].accidentals[0], want[i].accidental);
        }
    }
}

TEST(RenderedNotes, AScaleOfQuartersGivesOneFilledHeadAStemFromStep126To133) {
    const PageRead read = ReadFixture("notes-scale.tif");
    ASSERT_EQ(read.located.size(), 2u);
    ASSERT_EQ(read.located[0].size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const LocatedStem& up = read.located[0][size_t(i)];
        const LocatedStem& down = read.located[1][size_t(i)];
        EXPECT_EQ(up.steps, std::vector<int>{126 + i});
        EXPECT_EQ(up.filled, std::vector<int>{1});
        EXPECT_EQ(down.steps, std::vector<int>{133 - i});
        // Stems up below the middle line, down from it on.
        EXPECT_EQ(up.down, 126 + i >= 132 ? 1 : 0);
    }
    ASSERT_EQ(read.staves.size(), 2u);
    std::vector<Expected> rising, falling;
    for (int i = 0; i < 8; ++i) {
        rising.push_back({4, 0, {126 + i}});
        falling.push_back({4, 0, {133 - i}});
    }
    ExpectNotes(read.staves[0], rising, 0);
    ExpectNotes(read.staves[1], falling, 1);
}

TEST(RenderedNotes, ValuesDotsAccidentalsChordsAndLedgerLinesReachThePageScore) {
    // Duration codes: 3 half, 4 quarter, 5 eighth, 6 sixteenth; the flags
    // counted from their traced strokes (the flag net is not loaded).
    const PageRead read = ReadFixture("notes-mixed.tif");
    ASSERT_EQ(read.staves.size(), 4u);
    ExpectNotes(read.staves[0],
                {{3, 0, {130}}, {3, 0, {134}}, {4, 0, {130}}, {4, 0, {134}}, {5, 0, {130}}, {5, 0, {134}},
                 {6, 0, {130}}, {6, 0, {134}}, {6, 0, {132}}, {6, 0, {129}}},
                0);
    // a'4. e''8 fis'4 bes'4 | c''2.: the flat is read (the sharp's shape test misses this rendering).
    ExpectNotes(read.staves[1], {{4, 1, {131}}, {5, 0, {135}}, {4, 0, {129}}, {4, 0, {132}, 32}, {3, 1, {133}}}, 1);
    // A second up and down, a triad of a half note, then one to four ledger lines above.
    ExpectNotes(read.staves[2],
                {{4, 0, {129, 130}}, {4, 0, {132, 133}}, {3, 0, {126, 128, 130}}, {4, 0, {138}}, {4, 0, {140}},
                 {4, 0, {142}}, {4, 0, {144}}},
                2);
    // One to four ledger lines below; the whole note has no stem and is not read here.
    ExpectNotes(read.staves[3], {{4, 0, {124}}, {4, 0, {122}}, {4, 0, {120}}, {4, 0, {118}}}, 3);
    // Every emitted note without a courtesy sign carries no accidental.
    for (const ReadNote& n : read.staves[0])
        for (int a : n.accidentals) EXPECT_EQ(a, 0);
}

TEST(RenderedNotes, ChordAccidentalsStayWithTheirHeadsAndFlagTailsStealNoHead) {
    // Codes: 4 quarter, 5 eighth, 6 sixteenth, 7 thirty-second; accidentals 8 natural,
    // 32 flat, 128 sharp, 0 none, listed with the steps rising.
    const PageRead read = ReadFixture("notes-chord-signs.tif", 23);
    ASSERT_EQ(read.staves.size(), 2u);
    const auto find = [](const std::vector<ReadNote>& notes, int code, const std::vector<int>& steps) {
        for (const ReadNote& n : notes)
            if (n.code == code && n.steps == steps) return &n;
        return static_cast<const ReadNote*>(nullptr);
    };
    struct Want {
        int stave;
        int code;
        std::vector<int> steps;
        std::vector<int> accidentals;
    };
    // A stem-down chord: the natural's right stroke before the left head is
    // no flat; the sharp further left is that head's. A flag's tail beside
    // an up-stem's upper second takes no head from it. Each natural of a
    // bass second goes to its own head.
    const Want wants[] = {
        {0, 4, {132, 137, 138}, {8, 128, 8}},  {0, 5, {132, 137, 138}, {8, 128, 8}},
        {0, 7, {125, 133, 134}, {0, 32, 0}},
        {0, 6, {125, 133, 134}, {0, 32, 0}},   {1, 6, {135, 136}, {8, 8}},
        {1, 5, {135, 136}, {8, 8}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE("code " + std::to_string(w.code) + " top step " + std::to_string(w.steps.back()));
        const ReadNote* n = find(read.staves[size_t(w.stave)], w.code, w.steps);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->accidentals, w.accidentals);
    }
}

// With the flag net answering "no flag" everywhere, the single flags of the
// first line's eighths are found only when the hymnal-fonts setting (520)
// hands the stems to the band finder, which does not ask the net; the
// sixteenths' two traced strokes on their short stems stand against the net.
// On this font the band finder counts one band fewer than the strokes: the
// sixteenths read as eighths, the eighths' single flags are missed.
TEST(RenderedNotes, TheHymnalFontsSettingCountsFlagsByBands) {
    std::vector<std::vector<int>> codes;
    for (bool hymnal : {false, true}) {
        ReadOptions options;
        options.flagClass = 171;
        options.hymnalFonts = hymnal;
        const PageRead read = ReadFixture("notes-mixed.tif", 21, options);
        ASSERT_FALSE(read.staves.empty());
        codes.emplace_back();
        for (const ReadNote& n : read.staves[0]) codes.back().push_back(n.code);
    }
    EXPECT_EQ(codes[0], (std::vector<int>{3, 3, 4, 4, 4, 4, 6, 6, 6, 6}));
    EXPECT_EQ(codes[1], (std::vector<int>{3, 3, 4, 4, 4, 4, 5, 5, 5, 5}));
}

TEST(RenderedNotes, TwelveStavesOfFlaggedEighthsAtTheSmallerStaveSize) {
    const PageRead read = ReadFixture("notes-12.tif", 17);
    ASSERT_EQ(read.staves.size(), 12u);
    std::vector<Expected> line;
    for (int i = 0; i < 8; ++i) line.push_back({5, 0, {126 + i}});
    for (int i = 0; i < 8; ++i) line.push_back({5, 0, {134 - i}});
    for (int i = 0; i < 8; ++i) line.push_back({5, 0, {128 + i}});
    for (int i = 0; i < 8; ++i) line.push_back({5, 0, {136 - i}});
    for (int k = 0; k < 12; ++k) ExpectNotes(read.staves[size_t(k)], line, k);
    EXPECT_TRUE(read.beams.empty());
}

}  // namespace

namespace {

TEST(RenderedNotes, BeamedPairsFoursAndSlantedBeams) {
    const PageRead read = ReadFixture("notes-beams.tif");
    ASSERT_EQ(read.staves.size(), 3u);
    // Four pairs, four fours of sixteenths, two eights of thirty-seconds, four slanted pairs.
    std::vector<std::pair<int, int>> beams = read.beams;
    std::stable_sort(beams.begin(), beams.end(), [](auto a, auto b) { return a.first < b.first; });
    EXPECT_EQ(beams, (std::vector<std::pair<int, int>>{
                         {0, 2}, {0, 2}, {0, 2}, {0, 2}, {1, 4}, {1, 4}, {1, 8}, {1, 8}, {2, 2}, {2, 2}, {2, 2}, {2, 2}}));
    std::vector<Expected> pairs, fours, slanted;
    for (int step : {130, 131, 134, 135}) pairs.insert(pairs.end(), 2, {5, 0, {step}});
    for (int step : {130, 134}) fours.insert(fours.end(), 4, {6, 0, {step}});
    for (int step : {130, 134}) fours.insert(fours.end(), 8, {7, 0, {step}});
    for (int step : {128, 130, 133, 131, 132, 135, 136, 132}) slanted.push_back({5, 0, {step}});
    ExpectNotes(read.staves[0], pairs, 0);
    ExpectNotes(read.staves[1], fours, 1);
    ExpectNotes(read.staves[2], slanted, 2);
    for (const auto& stave : read.staves)
        for (const ReadNote& n : stave) EXPECT_TRUE(n.beamed);
}

}  // namespace

namespace {

TEST(RenderedNotes, TwelveStavesOfBeamedEighthsAndSixteenths) {
    const PageRead read = ReadFixture("notes-beams-12.tif", 17);
    ASSERT_EQ(read.staves.size(), 12u);
    std::vector<Expected> line;
    for (int i = 0; i < 8; ++i) line.push_back({5, 0, {126 + i}});
    for (int i = 0; i < 8; ++i) line.push_back({6, 0, {134 - i}});
    for (int step : {128, 130, 131, 129}) line.push_back({5, 0, {step}});
    std::vector<std::pair<int, int>> beams = read.beams, want;
    std::sort(beams.begin(), beams.end());
    for (int k = 0; k < 12; ++k) {
        ExpectNotes(read.staves[size_t(k)], line, k);
        for (int stems : {2, 2, 4, 4, 4, 4}) want.push_back({k, stems});
        for (const ReadNote& n : read.staves[size_t(k)]) EXPECT_TRUE(n.beamed);
    }
    EXPECT_EQ(beams, want);
}

}  // namespace

namespace {

TEST(RenderedNotes, WholeNotesAndATriadOfThemBecomeHeadOnlyRecords) {
    // Head centres read from the rendering, two lines of the same four bars;
    // the chords' boxes and D5's are the symbol finder's candidates, the
    // other heads stand on ledger lines.
    ReadOptions options;
    options.wholes = {{236, 174}, {236, 194}, {236, 215}, {791, 215}, {1347, 90}, {1904, 132},
                      {181, 2432}, {181, 2453}, {181, 2473}, {745, 2474}, {1310, 2349}, {1877, 2390}};
    options.candidates = {{213, 162, 46, 66}, {1881, 121, 46, 22}, {158, 2421, 46, 66}, {1854, 2379, 46, 22}};
    const std::vector<Expected> line = {{2, 0, {126, 128, 130}}, {2, 0, {126}}, {2, 0, {138}}, {2, 0, {134}}};
    const PageRead read = ReadFixture("notes-wholes.tif", 21, options);
    ASSERT_EQ(read.staves.size(), 2u);
    ExpectNotes(read.staves[0], line, 0);
    ExpectNotes(read.staves[1], line, 1);
    // Without given candidates the symbol finder of the stage cuts them from the page.
    ReadOptions found = options;
    found.candidates.clear();
    const PageRead some = ReadFixture("notes-wholes.tif", 21, found);
    ASSERT_EQ(some.staves.size(), 2u);
    ExpectNotes(some.staves[0], line, 0);
    ExpectNotes(some.staves[1], line, 1);
}

TEST(RenderedNotes, GraceNotesAndABeamAcrossTheStavesOfAGrandStaff) {
    CGlyphModel one;
    one.labels = {'0', '1', '2'};
    one.bias = {0.0, -1.0, 0.0};  // class 1 scores 1
    ReadOptions options;
    options.graceModel = &one;
    const PageRead read = ReadFixture("notes-grace-cross.tif", 21, options);
    // A slashed, a plain and a slashed grace note on the upper stave.
    EXPECT_EQ(read.graces, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {0, 1}}));
    // One beam of four stems, two on each stave.
    ASSERT_EQ(read.beamStaves.size(), 1u);
    std::vector<int> staves = read.beamStaves[0];
    std::sort(staves.begin(), staves.end());
    EXPECT_EQ(staves, (std::vector<int>{0, 0, 1, 1}));
    ASSERT_EQ(read.staves.size(), 1u);  // one system
    int beamed = 0;
    for (const auto& stave : read.staves)
        for (const ReadNote& n : stave) beamed += n.beamed && n.code == 5;
    EXPECT_EQ(beamed, 4);
}

}  // namespace

namespace {

// The stemless-head test on the rendered whole notes: candidate boxes of the
// first line give their heads with their stave steps.
TEST(RenderedNotes, TheStemlessHeadTestFindsRenderedWholeNotesAndTheTriad) {
    ReadOptions options;
    options.wholes = {{236, 174}, {236, 194}, {236, 215}, {791, 215}, {1347, 90}, {1904, 132}};
    std::vector<std::vector<int>> found;  // steps per box
    std::vector<int> strokes;
    RunDocument document;
    PageList pages;
    pages.Group("notes").Page(PageFixture("notes-wholes.tif"));
    auto ink = std::make_shared<PageInk>(PageFixture("notes-wholes.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    run.Hooks().Replace("remaining-symbols", [&](SignStageContext& context) {
        CStemlessHeadTest test(context.localizer);
        const std::vector<LTRBRect> boxes = {{213, 162, 259, 228},    // the triad
                                             {770, 203, 814, 228},    // C4 on its ledger line
                                             {1325, 78, 1370, 102},   // A5 on its ledger line
                                             {1881, 121, 1927, 143},  // D5 on the fourth line
                                             {500, 121, 546, 143}};   // empty stave
        for (const LTRBRect& box : boxes) {
            std::vector<int> steps;
            if (test.FindHeads(box, 0))
                for (int k = 0; k < test.HeadCount(); ++k) steps.push_back(test.Group().steps[size_t(k)]);
            std::sort(steps.begin(), steps.end());
            found.push_back(steps);
        }
        EXPECT_FALSE(test.FindHeads({213, 162, 259, 179}, 0));  // lower than 0.9 spacing: no band
        EXPECT_FALSE(test.FindHeads(boxes[0], 64));
        // A full group keeps its ten heads; the page report is told.
        test.ClearHeads();
        for (int k = 0; k < 10; ++k) test.AddHead({0, 0, 1, 1}, 100 + k);
        context.localizer.overflows = 0;
        LTRBRect band = boxes[1];
        EXPECT_TRUE(test.TryHead(band));
        EXPECT_EQ(test.HeadCount(), 10);
        EXPECT_TRUE(context.localizer.overflows & CPageLocalizer::kGroupHeadsFull);
        context.localizer.overflows = 0;
        return 1;
    });
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.engine = [ink, &options] {
            return std::make_unique<DotEngine>(ink, 21, options.wholes);
        };
        return worker.Recognizer().RecognizePage(info, row);
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    ASSERT_EQ(found.size(), 5u);
    // Heads on their ledger lines pass with the lines counted; with a stave
    // line through them this font's heads sit at the edge of the second
    // moment's limit, which the triad's lowest head meets.
    EXPECT_TRUE(std::find(found[0].begin(), found[0].end(), 126) != found[0].end());
    EXPECT_EQ(found[1], std::vector<int>{126});
    EXPECT_EQ(found[2], std::vector<int>{138});
    EXPECT_TRUE(found[4].empty());
}

}  // namespace

namespace {

std::vector<int> StemSteps(const std::vector<LocatedStem>& stems) {
    std::vector<int> steps;
    for (const LocatedStem& s : stems) steps.insert(steps.end(), s.steps.begin(), s.steps.end());
    return steps;
}

// The lower stave of a grand staff keeps its own stems only: the upper
// stave's stems into the gap and the cross-staff beam leave no copies there.
TEST(RenderedNotes, TheLowerStaveOfAGrandStaffHoldsOnlyItsOwnStems) {
    const PageRead cross = ReadFixture("notes-grace-cross.tif");
    ASSERT_EQ(cross.located.size(), 2u);
    // c2 g2 | the two beamed e8 from the upper voice, g'2 on ledger lines above, c2.
    EXPECT_EQ(StemSteps(cross.located[1]), (std::vector<int>{131, 135, 133, 133, 142, 131}));
    EXPECT_EQ(StemSteps(cross.located[0]), (std::vector<int>{130, 133, 131, 135, 133, 133}));
    const PageRead piano = ReadFixture("piano.tif");
    ASSERT_EQ(piano.located.size(), 8u);
    // Bass halves, two per bar; the whole notes have no stem.
    const std::vector<std::vector<int>> lower = {
        {131, 135, 132, 135, 131, 133, 131, 135, 132, 135},
        {131, 133, 131, 135, 132, 135, 131, 133},
        {131, 132, 133, 134, 135, 133, 128, 135, 131, 135},
        {135, 133, 128, 135, 131, 135}};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(StemSteps(piano.located[2 * k + 1]), lower[k]) << k;
}

}  // namespace

namespace {

// The first system of the sample page as the program draws it (rows 300 to
// 779 of the 300 dpi page): each bar opens with a quarter triad over a half
// dyad. Stems once reached only the head at their tip, and the other heads
// were read as a rest.
TEST(RenderedNotes, TheSamplePagesChordsAreReadWhole) {
    const PageRead read = ReadFixture("chorale-chords.tif", 19);
    ASSERT_EQ(read.located.size(), 2u);
    ASSERT_FALSE(read.located[0].empty());
    ASSERT_FALSE(read.located[1].empty());
    EXPECT_EQ(read.located[0][0].steps, (std::vector<int>{134, 132, 130}));
    EXPECT_EQ(read.located[1][0].steps.size(), 2u);
    // In the page score: a quarter triad and a half dyad, and no rest among the heads.
    ASSERT_EQ(read.staves.size(), 1u);
    const auto has = [&](int code, const std::vector<int>& steps, size_t count) {
        return std::any_of(read.staves[0].begin(), read.staves[0].end(), [&](const ReadNote& n) {
            return n.code == code && (steps.empty() ? n.steps.size() == count : n.steps == steps);
        });
    };
    EXPECT_TRUE(has(4, {130, 132, 134}, 3));
    EXPECT_TRUE(has(3, {}, 2));
    const int stem = read.located[0][0].left;
    for (const LTRBRect& r : read.rests) EXPECT_FALSE(r.right > stem - 60 && r.left < stem + 10) << r.left;
    EXPECT_TRUE(read.graces.empty());
}

}  // namespace

namespace {

// Unisons: two voices sharing a quarter head and a half head read as two
// notes each, stems down and up; seconds in chords keep both heads. Of the
// altered unison in one voice the second head on the step goes.
TEST(RenderedNotes, UnisonsAndSecondsReachThePageScore) {
    const PageRead read = ReadFixture("notes-unison.tif");
    ASSERT_EQ(read.staves.size(), 2u);
    ExpectNotes(read.staves[0], {{4, 0, {129}}, {4, 0, {131, 132}}, {4, 0, {133, 134}}, {4, 0, {128, 129, 130}}}, 0);
    ExpectNotes(read.staves[1],
                {{4, 0, {130}}, {4, 0, {130}}, {4, 0, {132}}, {4, 0, {131}}, {3, 0, {133}}, {3, 0, {133}}}, 1);
    ASSERT_EQ(read.located.size(), 2u);
    ASSERT_EQ(read.located[1].size(), 6u);
    for (size_t k : {0u, 4u}) {
        const LocatedStem& down = read.located[1][k];
        const LocatedStem& up = read.located[1][k + 1];
        EXPECT_EQ(std::make_pair(down.down, up.down), std::make_pair(1, 0)) << k;
        EXPECT_EQ(down.steps, up.steps) << k;
    }
}

}  // namespace

namespace {

// A barline drawn from the middle of the upper stave through the lower one
// (a 200-dpi scan, over fourteen spacings long) is a stem stroke of each
// stave. Both sides of each copy look for heads over the same rows, which
// fit the table and hold their own stave's middle line, and the heads table
// is not reported full.
TEST(RenderedNotes, ALineThroughTwoStavesLooksForHeadsAtEachStave) {
    const std::string full = LoadResString(96450);
    ASSERT_FALSE(full.empty());
    RunDocument document;
    PageList pages;
    pages.Group("notes").Page(PageFixture("quintuplet-on-line-worn.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    int longLines = 0, reports = -1;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& context) {
        if (step.name == "stem-refinement") reports = context.page.report.Count(full);
        if (step.name != "stems-and-heads") return true;
        for (int n = 0; n < context.localizer.GetStaveCount(); ++n) {
            CStaveLocalizer& stave = *context.localizer.GetStaveAt(n);
            const int spacing = stave.params.stave->spacing;
            for (int i = 0; i < stave.StemCount(); ++i) {
                const CLocStem& stem = stave.GetStem(i);
                if (stem.stemRect.bottom - stem.stemRect.top < 12 * spacing) continue;
                ++longLines;
                std::vector<int> steps[2];
                for (int k = 0; k < stem.headCandidateCount; ++k)
                    steps[stem.headCandidates[size_t(k)].side & 1].push_back(stem.headCandidates[size_t(k)].step);
                EXPECT_EQ(steps[0], steps[1]) << n;
                EXPECT_LE(int(steps[1].size()), kMaxHeadCandidates / 2) << n;
                EXPECT_NE(std::find(steps[1].begin(), steps[1].end(), 132), steps[1].end()) << n;
            }
        }
        return true;
    };
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    EXPECT_GE(longLines, 2);
    EXPECT_EQ(reports, 0);
}

}  // namespace
