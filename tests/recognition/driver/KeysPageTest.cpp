// Keys read from rendered pages into the score, bar by bar: a key cancelled
// by a natural after a line's last barline (keys-lines.tif), and flats of a
// page scanned at 200 dpi, whose thick stems crowd their bowls (flats-scanned.tif).
#include <gtest/gtest.h>

#include <vector>

#include "RunFixtures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/KeySignature.h"

namespace {

// Per bar the first staff's key in effect: + sharps, - flats, 0 none.
std::vector<int> ReadKeys(const char* name) {
    RunDocument document;
    RecognisePageFixture(document, "keys", name, WithoutText());
    std::vector<int> keys;
    if (document.score->GetPartCount() < 1) return keys;
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    for (int s = 0; s < grid.GetSystemCount(); ++s) {
        const CMeasure* measure = grid.GetSystem(s)->GetMeasure(0);
        const CKeySignatureChunk* key = measure ? measure->GetKeySignature() : nullptr;
        keys.push_back(!key ? 0 : key->GetKind() == 32 ? -key->GetCount() : key->GetCount());
    }
    return keys;
}

}  // namespace

TEST(KeysPage, ANaturalAfterTheLastBarlineCancelsTheKeyFromTheNextLine) {
    // One flat in the first line, whose third bar opens with a note's own
    // natural; the natural after its last barline leaves the next line in C.
    // The last line's flat is cancelled after its first barline.
    const std::vector<int> expected = {-1, -1, -1, -1, 0, 0, 0, 0, -1, 0, 0, 0};
    EXPECT_EQ(ReadKeys("keys-lines.tif"), expected);
}

TEST(KeysPage, FlatsWithThickStemsOfAScannedPageAreRead) {
    // Treble then bass lines of two bars: one, two and three flats each.
    const std::vector<int> expected = {-1, -1, -2, -2, -3, -3, -1, -1, -2, -2, -3, -3};
    EXPECT_EQ(ReadKeys("flats-scanned.tif"), expected);
}
