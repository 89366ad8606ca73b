#pragma once
// A recognised text item: what the character classifiers hand to text recognition.

#include <cstdint>
#include <string>

#include "recognition/engine/Geometry.h"

struct CTextItem {
    LTRBRect rect;
    std::string text = "*";
    std::string alternative;
    int32_t status = -1;
    int32_t glyphFlag = 0;
};
