// Rendered pages of the last symbols through the whole run
// (tests/fixtures/pages/remaining: arpeggios across a grand staff, trill
// signs, percent repeats; tablature: fret diagrams over a six-string and a
// four-string tablature staff), with scripted nets and fret reader.

#include <gtest/gtest.h>

#include <string>

#include "RunFixtures.h"
#include "recognition/driver/SignDriver.h"
#include "recognition/engine/Tessel.h"
#include "recognition/localisers/ArpeggioLines.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/localisers/TabulatureReader.h"
#include "recognition/run/PageRecognizer.h"
#include "recognition/run/RecognitionFactories.h"

namespace {

// The trill net answers 201 and the simile-mark net 193 everywhere.
class SignsEngine : public tessel::Tessel {
protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
        tessel::SymbolData d;
        d.x = rect.x, d.y = rect.y, d.width = rect.width, d.height = rect.height;
        if (dynamic_cast<tessel::TrillNet*>(&net)) d.classCode = 201;
        if (dynamic_cast<tessel::SimileMarkNet*>(&net)) d.classCode = 193;
        d.score = d.classCode ? 1.0f : 0.0f;
        return d;
    }
};

// Every fret number reads 3.
struct ThreeReader : CRegionTextReader {
    std::string ReadRegion(const XYWHRect&) override { return "3"; }
};

struct Seen {
    int staves = 0;
    int arpeggioLines = 0;
    int acrossStaves = 0;
    int trills = 0;
    int repeats = 0;
    int tabGroups = 0;
    int tabZones = 0;
    int chords = 0;
};

Seen Read(const char* fixture, bool tablature) {
    Seen seen;
    RunDocument document;
    PageList pages;
    pages.Group("remaining").Page(PageFixture(fixture));
    RecognitionOptions options;
    options.layoutStaveFinder = tablature;
    CRecognitionRun run(*document.score, &pages.list, nullptr, options);
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.textReader = [] { return std::make_unique<ThreeReader>(); };
        worker.Recognizer().factories.engine = [] { return std::make_unique<SignsEngine>(); };
        return worker.Recognizer().RecognizePage(info, row);
    });
    run.Hooks().afterStage = [&](int stage, SignStageContext& context) {
        if (stage != 17) return true;
        CPageLocalizer& loc = context.localizer;
        seen.staves = loc.GetStaveCount();
        seen.arpeggioLines = loc.arpeggios->Count();
        for (int i = 0; i < loc.arpeggios->Count(); ++i)
            seen.acrossStaves += loc.arpeggios->LastStave(i) > loc.arpeggios->FirstStave(i);
        seen.trills = loc.trills.GetCount();
        seen.repeats = loc.measureRepeats.GetCount();
        seen.tabGroups = int(loc.tabulature->groups.size());
        seen.tabZones = int(loc.tabulature->zones.size());
        seen.chords = loc.guitarChords.GetCount();
        return true;
    };
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    return seen;
}

TEST(RemainingSymbolsPage, ArpeggiosTrillsAndRepeatsOfAGrandStaff) {
    const Seen seen = Read("remaining.tif", false);
    ASSERT_EQ(seen.staves, 4);
    // The four percent signs, the net answering 193 wherever it is asked.
    EXPECT_GE(seen.repeats, 4);
    // Both arpeggios reach from the treble into the bass stave (the second
    // before a whole-note chord), and the three "tr" signs are found.
    EXPECT_EQ(seen.arpeggioLines, 2);
    EXPECT_EQ(seen.acrossStaves, 2);
    EXPECT_EQ(seen.trills, 3);
}

TEST(RemainingSymbolsPage, FretNumbersAndDiagramsOfTablatureStaves) {
    const Seen seen = Read("tablature.tif", true);
    ASSERT_EQ(seen.staves, 4);
    // Fret numbers on both staves of each kind, grouped into chord columns.
    EXPECT_GE(seen.tabZones, 10);
    EXPECT_GE(seen.tabGroups, 4);
    EXPECT_LT(seen.tabGroups, seen.tabZones);
    EXPECT_GE(seen.chords, 1);
    const Seen off = Read("tablature.tif", false);
    EXPECT_EQ(off.tabZones, 0);
    EXPECT_EQ(off.tabGroups, 0);
}

}  // namespace

#include <cstdio>
#include "recognition/localisers/MultiSymbolFinder.h"
#include "recognition/run/PageBitmap.h"
#include "recognition/localisers/StaveLocalizer.h"
#include "recognition/localisers/LocStem.h"
namespace {
void DumpRegion(const CPageBitmap& b, int x0, int y0, int x1, int y1, const char* path) {
    FILE* f = std::fopen(path, "w");
    std::fprintf(f, "P1\n%d %d\n", x1 - x0, y1 - y0);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1;) {
            int start = x, end = 0;
            const int colour = b.FindRowRun(start, end, y);
            end = std::min(end, x1);
            if (end <= x) { for (; x < x1; ++x) std::fprintf(f, "0 "); break; }
            for (; x < end; ++x) std::fprintf(f, colour == 0 ? "1 " : "0 ");
        }
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}
TEST(RemainingSymbolsPage, DISABLED_Debug) {
    RunDocument document;
    PageList pages;
    pages.Group("remaining").Page(PageFixture("remaining.tif"));
    RecognitionOptions options;
    CRecognitionRun run(*document.score, &pages.list, nullptr, options);
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.textReader = [] { return std::make_unique<ThreeReader>(); };
        worker.Recognizer().factories.engine = [] { return std::make_unique<SignsEngine>(); };
        return worker.Recognizer().RecognizePage(info, row);
    });
    run.Hooks().afterStage = [&](int stage, SignStageContext& context) {
        CPageLocalizer& loc = context.localizer;
        if (stage == 15) {
            DumpRegion(*loc.Bitmap(), 200, 60, 1000, 600, "/tmp/rem/s15.pbm");
            for (int grow : {0, 3, 5, 8, 10, 12})
                std::printf("wavy %d: %d\n", grow, int(context.page.IsWavyLineBox(int16_t(286 - grow), 186, int16_t(291 + grow), 513)));
            std::printf("wavy exact: %d\n", int(context.page.IsWavyLineBox(282, 185, 299, 506)));
            auto near = [](const LTRBRect& r) { return r.right >= 270 && r.left <= 300 && r.top < 560 && r.bottom > 100; };
            for (int n = 0; n < loc.GetStaveCount(); ++n) {
                CStaveLocalizer& st = *loc.GetStaveAt(n);
                for (int i = 0; i < st.StemCount(); ++i) {
                    const CLocStem& stem = st.GetStem(i);
                    if (near(stem.stemRect))
                        std::printf("stem %d: %d %d %d %d\n", n, stem.stemRect.left, stem.stemRect.top, stem.stemRect.right, stem.stemRect.bottom);
                    for (int h = 0; h < stem.headCount; ++h) {
                        const auto& hd = stem.heads[size_t(h)];
                        if (near(hd.rect)) std::printf("head %d: %d %d %d %d\n", n, hd.rect.left, hd.rect.top, hd.rect.right, hd.rect.bottom);
                        if (hd.accidentalKind != -1 && near(hd.accidentalRect))
                            std::printf("acc %d: %d %d %d %d\n", n, hd.accidentalRect.left, hd.accidentalRect.top, hd.accidentalRect.right, hd.accidentalRect.bottom);
                    }
                }
            }
            for (const CLocMgr* m : std::initializer_list<const CLocMgr*>{&loc.trash, &loc.guitar, &loc.texts, &loc.clefs, &loc.keySigns, &loc.timeSigns, &loc.barlines, &loc.rests, &loc.trills})
                for (int i = 0; i < m->GetCount(); ++i)
                    if (near(m->GetItem(i).rect)) std::printf("mgr %p item %d %d %d %d\n", (const void*)m, m->GetItem(i).rect.left, m->GetItem(i).rect.top, m->GetItem(i).rect.right, m->GetItem(i).rect.bottom);
        }
        if (stage == 17) {
            std::printf("arpeggios %d trills %d\n", loc.arpeggios->Count(), loc.trills.GetCount());
            for (int i = 0; i < loc.arpeggios->Count(); ++i)
                std::printf("line %d %d %d %d staves %d %d\n", loc.arpeggios->Line(i)[0], loc.arpeggios->Line(i)[1],
                            loc.arpeggios->Line(i)[2], loc.arpeggios->Line(i)[3], loc.arpeggios->FirstStave(i),
                            loc.arpeggios->LastStave(i));
            for (const XYWHRect& r : context.candidates)
                if (r.y < 700) std::printf("left %d %d %d %d\n", r.x, r.y, r.width, r.height);
            for (int i = 0; i < loc.rests.GetCount(); ++i) {
                const LTRBRect& r = loc.rests.GetItem(i).rect;
                std::printf("rest %d %d %d %d\n", r.left, r.top, r.right, r.bottom);
            }
        }
        if (stage != 16) return true;
        DumpRegion(*loc.Bitmap(), 200, 60, 1000, 600, "/tmp/rem/s16.pbm");
        CMultiSymbolFinder finder(*loc.Bitmap(), *loc.StaveTableRef(), loc);
        finder.mode = ~uint32_t(CMultiSymbolFinder::kNotRead32 | CMultiSymbolFinder::kMarks);
        finder.Segment();
        for (const auto& c : finder.Candidates())
            if (c.top < 700 && c.right > 200 && c.left < 1000)
                std::printf("cand %d %d %d %d\n", c.left, c.top, c.right, c.bottom);
        return true;
    };
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
}
}  // namespace
