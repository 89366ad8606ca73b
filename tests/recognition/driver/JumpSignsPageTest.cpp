// Jump signs read from a rendered page through the sign driver with the
// built-in jump-sign model (tests/fixtures/pages/jumps: a segno over the
// barline of the first line, a coda over that of the second, none on the
// third).
#include <gtest/gtest.h>

#include <vector>

#include "RunFixtures.h"
#include "recognition/driver/SignDriver.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/run/PageRecognizer.h"

namespace {

struct FoundJump {
    int stave;
    char letter;
    LTRBRect rect;
};

std::vector<FoundJump> JumpsFound(const char* name) {
    std::vector<FoundJump> found;
    RunDocument document;
    PageList pages;
    pages.Group("jumps").Page(PageFixture(name));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    run.Hooks().afterStage = [&](int stage, SignStageContext& context) {
        if (stage != 11) return true;
        const CLocMgrJumps& jumps = context.localizer.jumps;
        for (int i = 0; i < jumps.GetCount(); ++i) {
            const auto& item = static_cast<const CLocMgr::ValueData&>(jumps.GetItem(i));
            found.push_back({item.stave, char(item.value & 0xFF), item.rect});
        }
        return false;
    };
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    return found;
}

TEST(RenderedJumps, SignsOverTheirBarlinesOnly) {
    // The barlines at x 1289 (first line, top line y 144) and 1356 (second
    // line, top line y 1486). The built-in model, trained on drawn signs,
    // reads this font's coda; its segno (32 x 48 pixels) it calls other ink.
    const std::vector<FoundJump> found = JumpsFound("jumps.tif");
    bool coda = false;
    for (const FoundJump& j : found) {
        ASSERT_NE(j.stave, 2);
        const int bar = j.stave == 0 ? 1289 : 1356, top = j.stave == 0 ? 144 : 1486;
        EXPECT_EQ(j.letter, j.stave == 0 ? 'S' : 'C');
        EXPECT_LE(j.rect.left, bar + 5);
        EXPECT_GE(j.rect.right, bar);
        EXPECT_LE(j.rect.bottom, top + 1);
        coda |= j.letter == 'C';
    }
    EXPECT_TRUE(coda);
}

}  // namespace
