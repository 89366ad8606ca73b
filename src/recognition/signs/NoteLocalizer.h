#pragma once
// Note heads without a stem (whole notes and their chords): the head groups
// of the stemless-head test, merged per stave position into head-only stem
// records, cleaned, given accidentals, marks and dots, and filed into the
// stave stem tables.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "recognition/engine/Geometry.h"

class CLocStem;
class ILocPage;

inline constexpr int kMaxGroupHeads = 10;

// Up to ten head rectangles with their stave steps.
struct CStemlessHeadGroup {
    int16_t count = 0;
    std::array<LTRBRect, kMaxGroupHeads> rects{};
    std::array<int32_t, kMaxGroupHeads> steps{};

    // Ignored once ten heads are held.
    void Add(const LTRBRect& rect, int step);
};

class CNoteLocalizer {
public:
    explicit CNoteLocalizer(ILocPage& page);
    ~CNoteLocalizer();
    CNoteLocalizer(const CNoteLocalizer&) = delete;
    CNoteLocalizer& operator=(const CNoteLocalizer&) = delete;

    // False when the group is empty, the page has no staves or the stave index is not one of them.
    bool AddStemlessHeads(int stave, const CStemlessHeadGroup& group);
    // Files the records; false (nothing done) on a page without staves.
    bool Run();
    // Of two heads one step apart at one x, the one on the line goes.
    static void RemoveDoubledHeads(CLocStem& record);

    int RecordCount(int stave) const;
    const CLocStem& Record(int stave, int k) const;

private:
    void InsertIntoStave(int s, const CLocStem& record);

    struct StaveList {
        std::vector<std::unique_ptr<CLocStem>> records;
        std::multimap<int, int> byCentre; // extent centre x -> record index
    };
    ILocPage& page;
    int staveCount = 0;
    std::vector<StaveList> lists;
};
