// Stage 5 of the sign driver: the clef and the key signature at the start
// of every stave, kept in the managers and in section 0 of the signs block.

#include <algorithm>
#include <array>

#include "recognition/driver/SignDriver.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/run/PageRecognizer.h"
#include "recognition/run/StaveTable.h"

namespace {

constexpr int kCodesPerArray = 100;
// A stave's 36 values are nine rectangles of four: its start first, then up to eight key signs.
// Stave 2 begins at 300 + 72 = 372, its first key sign at 376.
constexpr int kRectTable = 3 * kCodesPerArray;  // rectangles of stave k from kRectTable + 36 k

}  // namespace

int LocateStartSigns(SignStageContext& context) {
    CPageRecognizer& page = context.page;
    CStaveTable& table = page.Staves();
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    // A block too small for the tables of kMaxStaves staves is left unwritten; the localizer still
    // gets the clefs and keys.
    int16_t* section = context.signs.size() >= size_t(kRectTable + 36 * kMaxStaves) ? context.signs.data() : nullptr;
    std::array<ShortRect, kMaxStaves> starts{};
    std::array<int, kMaxStaves> clefs{};
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& stave = table.records[size_t(k)];
        ShortRect rect{};
        const int kind = page.LocateStartClef(stave, k, rect);
        if (kind) {
            context.localizer.clefs.AddItem(k, LTRBRect{rect.left, rect.top, rect.right, rect.bottom}, kind);
        } else {
            // Without a clef, the key search is handed a rectangle of no width at the stave's
            // start, from its first line to its last.
            const CStaveCut& cut = stave.First();
            const int lines = std::clamp(cut.lineCount, 1, kMaxCutLines);
            const int x = std::clamp(stave.startX, 0, 32767);
            rect = ShortRect{int16_t(x), int16_t(cut.lineY[0]), int16_t(x), int16_t(cut.lineY[lines - 1])};
        }
        starts[size_t(k)] = rect;
        clefs[size_t(k)] = kind;
        if (section) section[k] = int16_t(kind);
    }
    for (int k = 0; k < count; ++k) {
        std::array<ShortRect, 8> rects{};
        rects[0] = starts[size_t(k)];
        const uint16_t key = page.LocateKeySignature(1, clefs[size_t(k)], rects.data(), table.records[size_t(k)]);
        int16_t* entry = section ? section + kRectTable + 36 * k : nullptr;
        if (entry) {
            // Taken from starts, since the key search may have written its first sign over
            // rects[0].
            const ShortRect& s = starts[size_t(k)];
            entry[0] = s.left, entry[1] = s.top, entry[2] = s.right, entry[3] = s.bottom;
        }
        if (!key) continue;
        // The low byte counts the signs: 0x203 means three signs, with 1 passed on for bit 0x200.
        const int n = key & 0xFF;
        context.localizer.keySigns.AddLocatedKey(k, (key & 0x200) ? 1 : 0, n, rects.data());
        if (section) section[kCodesPerArray + k] = int16_t(key);
        // Eight signs fill the share exactly, 4 + 8 x 4 = 36; a ninth would run into the next
        // stave's.
        for (int i = 0; entry && i < std::min(n, 8); ++i) {
            int16_t* r = entry + 4 * (i + 1);
            r[0] = rects[size_t(i)].left, r[1] = rects[size_t(i)].top;
            r[2] = rects[size_t(i)].right, r[3] = rects[size_t(i)].bottom;
        }
    }
    return 1;
}
