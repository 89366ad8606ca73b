#pragma once
// Octave lines in the zones above and below every stave: small blobs of ink
// grouped into rows of dashes, an "8" read just left of the first dash, and
// the hook at the row's end telling the side.
// Reads: the page bitmap, the stave localisers, the text of a region.
// Emits: octave lines to the page score builder.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"

class CPageBitmap;
class ILocPage;
class CPageScoreBuilder;
class CRegionTextReader;
class CStaveLocalizer;
class IProgressJob;

// A 1-bit image of a zone.
struct CInkMask {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bits;
    CInkMask(int w, int h);
    void SetRun(int from, int to, int row);
    bool At(int x, int y) const { return bits[size_t(y) * size_t(stride) + size_t(x / 8)] & (1 << (x % 8)); }
    void Clear(int x, int y) { bits[size_t(y) * size_t(stride) + size_t(x / 8)] &= uint8_t(~(1 << (x % 8))); }
    void AddInk(const CPageBitmap& bitmap, const LTRBRect& zone);
};

// The boxes of the pieces of ink in a zone of the page, pixels touching by
// edge or corner joined (right and bottom exclusive), in scan order of their
// first pixel.
std::vector<LTRBRect> InkPieces(const CPageBitmap& bitmap, const LTRBRect& zone);

struct CZoneItem {
    std::vector<LTRBRect> dashes;
    LTRBRect rect;
    int stave = 0; // -1: to be removed
    int side = 0;  // 1 above the stave, -1 below, 0 undecided
};

class CZoneScan {
public:
    CZoneScan(const CPageBitmap* bitmap, ILocPage& owner) : bitmap(bitmap), owner(owner) {}

    // Every stave's zones; the reader reads the text left of a row of dashes (none: no line is found).
    void Run(CRegionTextReader* reader, IProgressJob* progress = nullptr);
    bool HitsZone(const LTRBRect& rect) const;
    int EmitItems(CPageScoreBuilder& builder, int cursor) const;
    void Reset();

    // The zones of stave d (right and bottom exclusive), clipped to the page; empty when none.
    LTRBRect ZoneAbove(int d) const;
    LTRBRect ZoneBelow(int d) const;
    void ScanZone(const LTRBRect& zone, int d);
    void FindBlobs(const LTRBRect& zone, int spacing);
    void GroupDashes(int spacing);
    void ReadOctaveMarks(int d);
    // Every dash a ledger line: heads or further ledger lines right above or below each one.
    bool IsLedgerRow(const std::vector<LTRBRect>& dashes, int spacing) const;
    void DecideHookSide(CZoneItem& item, int spacing) const;
    void FilterItems();

    std::vector<LTRBRect> blobs;
    std::vector<std::vector<LTRBRect>> groups;
    std::vector<CZoneItem> lines;

private:
    int TopAt(int d, int x) const;
    int BottomAt(int d, int x) const;
    const CStaveLocalizer* Stave(int d) const;

    const CPageBitmap* bitmap;
    ILocPage& owner;
    CRegionTextReader* reader = nullptr;
};
