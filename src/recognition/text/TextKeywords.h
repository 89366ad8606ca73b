#pragma once
// Printed words that are score symbols: dynamics, hairpin and tempo-change
// words, tempo words, jumps, trills and octave lines.

#include <cstdint>
#include <optional>
#include <string>

struct CTextKeyword {
    const char* key;
    uint32_t kind; // score tag: "dyns", "cre-", "acc-", "temp", "repe", "tri-", "al8-"
    int32_t subtype;
    bool caseSensitive;
    const char* display; // the text of crescendo and accelerando symbols
};

// The first entry the text matches, as written (wildcards and double blanks
// dropped) or else without its punctuation.
std::optional<CTextKeyword> LookUpTextKeyword(const std::string& text);

// A word that is no keyword and no number and holds a figure or a sign no word of prose
// holds ("J6)'", "-g^19"): a mark in the dynamics font read as letters.
bool IsGarbledMarkText(const std::string& text);

// Removes the blanks at both ends.
void TrimBlanks(std::string& text);
