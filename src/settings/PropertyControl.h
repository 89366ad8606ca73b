#pragma once
// The description of one dialog control of a property item, and the label
// texts that page, group and control definitions take.

#include <cstdint>
#include <string>
#include <vector>

enum PropertyControlKind : int {
    kControlStatic = 1,
    kControlButton = 2,
    kControlCheckBox = 3,
    kControlRadio = 4,
    kControlEdit = 6,
    kControlList = 8,
    kControlSlider = 9,
};

// What a control does for the last defined item.
enum PropertyControlRole : int {
    kRoleLabel = 0,
    kRoleEditor = 1,  // its id is the item's (a radio button: + offset)
    kRoleDisplay = 2, // its id is the item's + kDisplayControlOffset
};

enum PropertyCompanion : int {
    kCompanionNone = 0,
    kCompanionValueLabel = 1, // slider
    kCompanionBrowse = 2,     // edit
    kCompanionUpDown = 7,     // edit
};

// Where a drop-down list's entries come from: its texts, or a list the
// dialog fills when it opens.
enum class PropertyListSource : uint8_t { Texts, FontFamilies, Instruments };

constexpr uint32_t kDisplayControlOffset = 0x4000;
constexpr uint32_t kLabelStaticId = 0;
constexpr uint32_t kLabelControlId = 0xFFFF;

struct CPropertyRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct CPropertyControl {
    int kind = 0;
    int companion = kCompanionNone;
    bool sorted = false;
    int offset = 0;
    int low = 0;
    int high = 0;
    std::vector<std::string> texts;
    CPropertyRect rect;
    CPropertyRect companionRect;
    uint32_t controlId = 0;
    int fill = 0;
    uint32_t fillColour = 0;
    int pageIndex = -1;
    PropertyListSource listSource = PropertyListSource::Texts;
};

// A label given by string-table id (0: none) or as a literal text.
struct CPropertyText {
    CPropertyText(uint32_t stringId);
    CPropertyText(const char* literal) : text(literal) {}
    CPropertyText(std::string literal) : text(std::move(literal)) {}
    uint32_t id = 0;
    std::string text;
};
