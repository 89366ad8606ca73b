#pragma once
// Reads a chord-symbol text ("F#m7b5/E") into the parts of a guitar-chord
// record: root and bass bytes (letter 1-7 of "CDEFGAB", 0x40 sharp, 0x80
// flat, 0 none), quality, extension and alteration.

#include <cstdint>
#include <string>

class CChordNameParser {
public:
    explicit CChordNameParser(const std::string& text);

    uint8_t root = 0;
    uint8_t bass = 0;
    std::string quality;
    std::string extension;
    std::string alteration;

private:
    void Parse();
    uint8_t ParseNote();
    void ParseQuality();
    void ParseExtension();
    void ParseAlteration();

    std::string m_text;
};
