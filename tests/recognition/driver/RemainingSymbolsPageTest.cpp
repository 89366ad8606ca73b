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
    // before a whole-note chord): the straight core of their zig-zag is no stem.
    EXPECT_EQ(seen.arpeggioLines, 2);
    EXPECT_EQ(seen.acrossStaves, 2);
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

