#pragma once
// The record of one recognised glyph and, once words are built, of one word.
// Texts are code page 1252 inside the reader.

#include <cstdint>
#include <string>
#include <vector>

#include "recognition/engine/Geometry.h"

// The gap between two glyphs of a word: the word's text length before the right glyph, and the
// right edge of the glyph before it and the left edge of the glyph after it.
struct CGlyphGap {
    uint32_t at = 0;
    int32_t left = 0;
    int32_t right = 0;
};

struct CTextItem {
    LTRBRect rect; // right and bottom exclusive
    std::string text = "*";
    std::string alternative;
    // 1 accepted; -1 rejected by the tree, -2 by the range check; 2 a later glyph of
    // its component; 3 accepted when read with neighbouring ink.
    int32_t status = -1;
    int32_t lineId = 0;
    int32_t lineOrder = 0;
    // The character test per glyph; a word's sum.
    int32_t confidence = 0;
    int32_t inkCount = 0;
    // -1 unknown, 0 not to be read, above 0 two dots above the component.
    int32_t umlaut = -1;
    uint8_t used = 0;
    // Set raised and smaller right after its line's last glyph (a chord name's suffix).
    uint8_t raised = 0;
    // Of a word: the gaps between its glyphs, left to right.
    std::vector<CGlyphGap> gaps;

    int32_t Width() const { return rect.right - rect.left; }
    int32_t Height() const { return rect.bottom - rect.top; }
};
