// Dynamics, pedal marks and jump signs read from rendered pages through the
// sign driver, the pedal net scripted, and jump signs on the bars of the score.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "RunFixtures.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/engine/Nets.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/page/PageRecognizer.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"

namespace {

// The pedal net, scripted: a wide square box is the press sign, the others the star.
class PedalNet : public tessel::Tessel {
protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
        tessel::SymbolData d;
        if (dynamic_cast<tessel::PedalsNet*>(&net)) d.classCode = rect.width > 60 ? 158 : 159;
        return d;
    }
};

// Runs the page through the driver with the scripted pedal net; watch is
// called after every stage (false ends the page's stages).
void RunMarksPage(const char* name, const std::function<bool(const SignStep&, SignStageContext&)>& watch) {
    RunDocument document;
    PageList pages;
    pages.Group("marks").Page(PageFixture(name));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    run.Hooks().afterStep = watch;
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.engine = [] { return std::make_unique<PedalNet>(); };
        return worker.Recognizer().RecognizePage(info, row);
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
}

// The marks each manager holds after the symbol search of the page.
std::vector<int> MarksFound(const char* name) {
    std::vector<int> counts(15, 0);
    RunMarksPage(name, [&](const SignStep& step, SignStageContext& context) {
        if (step.name == "symbol-search")
            for (int i = 0; i < 15; ++i) counts[size_t(i)] = (*context.localizer.marks)[i].GetCount();
        return true;
    });
    return counts;
}

TEST(RenderedMarks, DynamicsAndPedalsFound) {
    const std::vector<int> counts = MarksFound("dynamics.tif");
    // Found once each: pp, p, mp, fp, mf, f and ff; the two release signs.
    // Nothing is found twice or where the page has none (pppp, ppp, fff,
    // ffff, sf, sfz). The f's candidate starts on the bottom line, joined to it
    // by a note's stem 4 pixels wide on lines 20.75 apart (whole spacing 20):
    // it starts again below the stem, which is looked past, not climbed.
    // Missed: the press signs of this font.
    const std::vector<int> want = {0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 2};
    EXPECT_EQ(counts, want);
}

TEST(RenderedMarks, SforzatoAndSforzandoAreNoOtherMark) {
    // Stems point away from the marks here: the p and the f are found. No sf
    // or sfz is taken for another mark. This font's sf is refused by its s
    // test (the s's spine reaches as far right as its top arc), its sfz by
    // the invariant distance.
    const std::vector<int> counts = MarksFound("sforzato.tif");
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

// Jump signs of tests/fixtures/pages/jumps (a segno over the barline of the
// first line, a coda over that of the second, none on the third) with the
// built-in jump-sign model.
TEST(RenderedMarks, JumpSignsOverTheirBarlinesOnly) {
    struct FoundJump {
        int stave;
        char letter;
        LTRBRect rect;
    };
    std::vector<FoundJump> found;
    RunMarksPage("jumps.tif", [&](const SignStep& step, SignStageContext& context) {
        if (step.name != "stave-measures") return true;
        const CLocMgrJumps& jumps = context.localizer.jumps;
        for (int i = 0; i < jumps.GetCount(); ++i) {
            const auto& item = static_cast<const CLocMgr::ValueData&>(jumps.GetItem(i));
            found.push_back({item.stave, char(item.value & 0xFF), item.rect});
        }
        return false;
    });
    // The barlines at x 1289 (first line, top line y 144) and 1356 (second
    // line, top line y 1486); the segno is 32 x 48 pixels.
    bool segno = false, coda = false;
    for (const FoundJump& j : found) {
        ASSERT_NE(j.stave, 2);
        const int bar = j.stave == 0 ? 1289 : 1356, top = j.stave == 0 ? 144 : 1486;
        EXPECT_EQ(j.letter, j.stave == 0 ? 'S' : 'C');
        EXPECT_LE(j.rect.left, bar + 5);
        EXPECT_GE(j.rect.right, bar);
        EXPECT_LE(j.rect.bottom, top + 1);
        segno |= j.letter == 'S';
        coda |= j.letter == 'C';
    }
    EXPECT_TRUE(segno);
    EXPECT_TRUE(coda);
}

// The same page read whole: the segno is on the barline that starts the
// second bar and the coda sign on that of the fourth, where the play order
// looks for them; no other barline carries a jump (a bar shares its
// barlines with its neighbours).
TEST(RenderedMarks, JumpSignsOnTheBarsTheyStart) {
    RunDocument document;
    RecognisePageFixture(document, "jumps", "jumps.tif", WithoutText());
    ASSERT_GE(document.score->GetPartCount(), 1);
    const CSystemManager& systems = document.score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(systems.GetSystemCount(), 7);
    for (int s = 0; s < systems.GetSystemCount(); ++s) {
        const CSystem* system = systems.GetSystem(s);
        SCOPED_TRACE(s);
        EXPECT_EQ(system->GetStartBarline()->HasJump(6), s == 1);
        EXPECT_EQ(system->GetStartBarline()->HasJump(8), s == 3);
        EXPECT_EQ(system->GetStartBarline()->GetJumpCount(), s == 1 || s == 3 ? 1 : 0);
    }
    EXPECT_EQ(systems.GetSystem(6)->GetEndBarline()->GetJumpCount(), 0);
}

}  // namespace
