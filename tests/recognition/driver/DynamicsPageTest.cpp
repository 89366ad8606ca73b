// Dynamics and pedal marks read from a rendered page through the sign driver,
// the pedal net scripted.
#include <gtest/gtest.h>

#include <vector>

#include "RunFixtures.h"
#include "recognition/engine/Nets.h"
#include "recognition/engine/Tessel.h"
#include "recognition/localisers/MarkChecker.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/run/PageRecognizer.h"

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

// The marks each manager holds after the symbol search of the page.
std::vector<int> MarksFound(const char* name) {
    std::vector<int> counts(15, 0);
    RunDocument document;
    PageList pages;
    pages.Group("marks").Page(PageFixture(name));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    run.Hooks().afterStage = [&](int stage, SignStageContext& context) {
        if (stage == 10)
            for (int i = 0; i < 15; ++i) counts[size_t(i)] = (*context.localizer.marks)[i].GetCount();
        return true;
    };
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.engine = [] { return std::make_unique<PedalNet>(); };
        return worker.Recognizer().RecognizePage(info, row);
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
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

}  // namespace
