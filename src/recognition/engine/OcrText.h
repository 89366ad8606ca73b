#pragma once
// Small text tests shared by the reading, line and word steps of the OCR engine.

#include <string>

#include "recognition/engine/GlyphTextItem.h"

namespace ocr {

inline bool HasAny(const std::string& text, const char* characters)
{
    return text.find_first_of(characters) != std::string::npos;
}

inline bool IsRejected(const CTextItem& item)
{
    return item.status < 0;
}

} // namespace ocr
