#pragma once
// The fret numbers of tablature staves (six or four lines): the ink that
// crosses each line between two barlines is cut into blobs, each read as a
// number, a 1 joined with the digit beside it, and the numbers standing
// above each other grouped into chord columns; each column becomes one
// tablature stem with a note per number.
// Reads: the page bitmap, the stave table, the barline tables, the text
// reader. Emits: tablature stems and notes through the page score builder.

#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"

class CPageBitmap;
class ILocPage;
class CPageScoreBuilder;
class CRegionTextReader;
class IProgressJob;
struct BarlineTable;

struct TabNumberZone {
    LTRBRect rect; // right and bottom exclusive
    int32_t stave = 0;
    int32_t line = 0; // from the top line
    int32_t number = -1;
};

struct TabNumberGroup {
    LTRBRect rect;
    int32_t stave = 0;
    std::vector<TabNumberZone> zones;
};

class CTabulatureReader {
public:
    static constexpr int kDurationCode = 9;

    CTabulatureReader(const CPageBitmap* bitmap, const ILocPage* page) : bitmap(bitmap), page(page) {}

    // barlines: one table per stave of the page's stave table.
    void Run(const BarlineTable* barlines, CRegionTextReader* reader, IProgressJob* progress = nullptr);
    // One stem per group; returns the stems made.
    int EmitTabulature(CPageScoreBuilder& builder, int cursor) const;
    void Clear();

    // The steps, public for the tests.
    void FindZones(const BarlineTable* barlines, IProgressJob* progress);
    void FindNumbersOnLine(const LTRBRect& box, int y, int line);
    void FitZoneRows(LTRBRect& box) const;
    void ReadNumbers(CRegionTextReader* reader);
    void JoinTwoDigitNumbers();
    void GroupColumns();

    std::vector<TabNumberZone> zones;
    std::vector<TabNumberGroup> groups;

private:
    const CPageBitmap* bitmap;
    const ILocPage* page;
    int staveCount = 0;
    int currentStave = 0;
    mutable std::vector<int16_t> profile, profile2;
};
