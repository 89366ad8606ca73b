#pragma once
// A chord symbol's quality, extension and addition texts as a MusicXML
// harmony kind with its degrees.

#include <string>
#include <vector>

struct ChordDegree {
    int value = 0;
    int alter = 0;
    // "+" and "-" rather than sharp and flat signs.
    bool plusMinus = false;
    const char* type = "add";
};

struct ChordKind {
    const char* kind = "major";
    // Set when the texts fit no kind with degrees: the text to show after the root.
    std::string text;
    bool parenthesesDegrees = false;
    std::vector<ChordDegree> degrees;
};

// `quality` in its long form ("", "min", "maj", "dim", "aug").
ChordKind DescribeChordKind(const std::string& quality, const std::string& extension, const std::string& addition);
