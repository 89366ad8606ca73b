#pragma once
// What the new-document dialog fills and the score builds a new part from:
// the page setup, the score's titles and kind, the staff layout, and one
// entry per staff.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/PageFormat.h"

// Four page formats and the template values (mode and two further values,
// then a fourth) of a page setup.
struct CPageSetup {
    std::array<CPageFormat, 4> formats{};
    std::array<int32_t, 4> values{};
};

// One staff of a new part.
struct CNewScoreStaff {
    uint8_t templateNumber = 0;
    uint16_t bracketing = 7;
};

struct CNewScoreSettings {
    static constexpr int kTableSize = 64;
    // The kind whose staves take clef-table entry 1 and no key signatures.
    static constexpr int32_t kUnpitchedKind = 17;

    int32_t templateIndex = 0;
    std::string title;
    std::string composer;
    int32_t kind = 0;
    bool insertClefs = false;
    // Staff size and the two spacings in tenths of a point.
    int32_t staffSize = 0;
    std::string partName;
    bool titleFlag = false;
    bool composerFlag = false;
    int32_t lineCount = 1;
    int32_t measuresPerLine = 1;
    int32_t firstSpacing = 0;
    int32_t secondSpacing = 0;
    std::array<int32_t, kTableSize> clefCodes{};
    std::array<int32_t, kTableSize> keyValues{};
    std::vector<CNewScoreStaff> staves;
    // Default tempo: beat unit, dots, beats per minute.
    int32_t tempoUnit = 4;
    int32_t tempoDots = 0;
    int32_t tempoBeats = 120;
    int32_t orientation = 0;
    CPageSetup pageSetup;
    CPageTemplates pageTemplates;
};
