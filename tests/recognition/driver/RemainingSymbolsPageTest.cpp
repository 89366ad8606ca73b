// Rendered pages of the last symbols through the whole run
// (tests/fixtures/pages/remaining: arpeggios across a grand staff, trill
// signs, percent repeats; tablature: fret diagrams over a six-string and a
// four-string tablature staff; fretdiagrams: three diagrams over a treble
// stave), with scripted nets and fret reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "RunFixtures.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/ArpeggioLines.h"
#include "recognition/signs/LocMgr.h"
#include "score/records/GuitarChunkData.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/TabulatureReader.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/RecognitionFactories.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/symbols/LongChunk.h"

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
    std::vector<LTRBRect> trillRects;
    int trillSpans = 0;  // trill chunks of the page score's staves
    int repeats = 0;
    int tabGroups = 0;
    int tabZones = 0;
    int chords = 0;
    std::vector<std::pair<LTRBRect, CGuitarChunkData>> chordRecords;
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
        const int result = worker.Recognizer().RecognizePage(info, row);
        std::set<const CStaff*> staves;
        for (const CSystem* system : worker.builder->PageSystems())
            for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
                if (const CMeasure* measure = system->GetMeasure(slot)) staves.insert(measure->GetStaff());
        for (const CStaff* staff : staves)
            for (const auto& span : staff->GetLongChunkData()) seen.trillSpans += span->GetTag() == MakeTag("tri-");
        return result;
    });
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& context) {
        if (step.name != "remaining-symbols") return true;
        CPageLocalizer& loc = context.localizer;
        seen.staves = loc.GetStaveCount();
        seen.arpeggioLines = loc.arpeggios->Count();
        for (int i = 0; i < loc.arpeggios->Count(); ++i)
            seen.acrossStaves += loc.arpeggios->LastStave(i) > loc.arpeggios->FirstStave(i);
        seen.trills = loc.trills.GetCount();
        for (int i = 0; i < seen.trills; ++i) seen.trillRects.push_back(loc.trills.GetItem(i).rect);
        seen.repeats = loc.measureRepeats.GetCount();
        seen.tabGroups = int(loc.tabulature->groups.size());
        seen.tabZones = int(loc.tabulature->zones.size());
        seen.chords = loc.guitarChords.GetCount();
        for (int i = 0; i < seen.chords; ++i)
            seen.chordRecords.push_back({loc.guitarChords.GetItem(i).rect,
                                         *dynamic_cast<const CLocMgrGuitarChord::ChordData&>(loc.guitarChords.GetItem(i)).chord});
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
    // The three engraved "tr" signs, each grown from its first letter to both, and nothing else, though
    // the trill net answers 201 wherever it is asked.
    std::vector<LTRBRect> trills = seen.trillRects;
    std::sort(trills.begin(), trills.end(), [](const LTRBRect& a, const LTRBRect& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
    const int signs[][2] = {{555, 81}, {887, 81}, {659, 2220}};  // left, top as the page shows them
    ASSERT_EQ(trills.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(trills[i].left, signs[i][0], 3) << i;
        EXPECT_NEAR(trills[i].top, signs[i][1], 3) << i;
        EXPECT_GE(trills[i].right - trills[i].left, 45) << i;  // both letters
    }
    EXPECT_EQ(seen.trillSpans, 3);
}

TEST(RemainingSymbolsPage, FretNumbersAndDiagramsOfTablatureStaves) {
    const Seen seen = Read("tablature.tif", true);
    ASSERT_EQ(seen.staves, 4);
    // Fret numbers on both staves of each kind, grouped into chord columns.
    EXPECT_GE(seen.tabZones, 10);
    EXPECT_GE(seen.tabGroups, 4);
    EXPECT_LT(seen.tabGroups, seen.tabZones);
    // The F's barre is an arc through its first-fret dots, which the grid
    // reading does not model. The C over the second bar: a cross, dots in
    // spaces 3 and 2, an open ring, a dot in space 1, an open ring; its bottom
    // fret line is left out.
    const auto c = std::find_if(seen.chordRecords.begin(), seen.chordRecords.end(),
                                [](const auto& r) { return r.first.left > 1200 && r.first.left < 1400; });
    ASSERT_NE(c, seen.chordRecords.end());
    EXPECT_EQ(c->second.stringsAndFrets, 0x66);
    using Entries = std::vector<uint16_t>;
    EXPECT_EQ(Entries(c->second.strings.begin(), c->second.strings.begin() + 6),
              (Entries{0, 0x13, 0x12, 0x10, 0x11, 0x10}));
    const Seen off = Read("tablature.tif", false);
    EXPECT_EQ(off.tabZones, 0);
    EXPECT_EQ(off.tabGroups, 0);
}

TEST(RemainingSymbolsPage, FretDiagramsOverATrebleStave) {
    Seen seen = Read("fretdiagrams.tif", false);
    ASSERT_EQ(seen.staves, 1);
    ASSERT_EQ(seen.chords, 3);
    std::sort(seen.chordRecords.begin(), seen.chordRecords.end(),
              [](const auto& a, const auto& b) { return a.first.left < b.first.left; });
    using Entries = std::vector<uint16_t>;
    const Entries expected[] = {
        {0x11 | 0x80 | (5 << 12), 0x13, 0x13, 0x12, 0x11, 0x11},  // F: a barre over all six strings
        {0, 0x13, 0x12, 0x10, 0x11, 0x10},     // C: a cross, two open rings
        {0, 0x10, 0x12, 0x12, 0x11, 0x10},     // A minor
    };
    for (int i = 0; i < 3; ++i) {
        const CGuitarChunkData& chord = seen.chordRecords[size_t(i)].second;
        EXPECT_EQ(chord.StringCount(), 6) << i;
        EXPECT_EQ(Entries(chord.strings.begin(), chord.strings.begin() + 6), expected[i]) << i;
    }
}

}  // namespace

