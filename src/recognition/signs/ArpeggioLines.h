#pragma once
// The wavy vertical lines of one page that the symbol finder took for
// arpeggio pieces: pieces of one line are joined, and at the end of the page
// each line becomes an arpeggio on the chord right of it on every stave it
// reaches, linked from stave to stave.

#include <array>
#include <cstddef>
#include <cstdint>

#include "recognition/engine/Geometry.h"

class CArpeggioChunk;
class CPageBitmap;
class ILocPage;
class CPageScoreBuilder;

class CArpeggioLineSet {
public:
    static constexpr int kMaxLines = 100;

    explicit CArpeggioLineSet(const ILocPage* container) : container(container) {}

    // Forgets the lines and both means, so that a page's lines never depend
    // on the pages read before it.
    void Reset();
    // Adds or extends a line (edges inclusive); 0 when the set is full and the piece extends none.
    int AddLine(int left, int top, int right, int bottom, int stave);
    // Arpeggio chunks on the chords beside the lines; 0 when the builder has
    // no system or a cursor cannot be placed (the set then stays as it was).
    int Emit(CPageScoreBuilder& builder, int cursor);

    int Count() const { return count; }
    const std::array<int16_t, 4>& Line(int i) const { return lines[size_t(i)]; }
    int FirstStave(int i) const { return firstStave[size_t(i)]; }
    int LastStave(int i) const { return lastStave[size_t(i)]; }
    double WidthMean() const { return widthMean; }

private:
    void UpdateStaveRange(int k, int stave);

    int16_t count = 0;
    double widthMean = 0;
    double heightTolerance = 0;
    std::array<std::array<int16_t, 4>, kMaxLines> lines{};
    std::array<uint8_t, kMaxLines> used{};
    std::array<CArpeggioChunk*, kMaxLines> chunks{};
    std::array<int16_t, kMaxLines> firstStave{};
    std::array<int16_t, kMaxLines> lastStave{};
    const ILocPage* container;
};

// True when the rectangle (edges inclusive) holds a piece of a wavy vertical
// line: at least twice as high as wide, ink in every row of its middle, a
// dark core at least three times as high as wide and no wider than sizeLimit,
// and left and right contours that both bend, by amounts within a factor of
// two of each other, its ink not running on far across the box's sides
// in more than a tenth of its rows. capacity bounds the rows looked at.
bool IsArpeggioPiece(const CPageBitmap& bitmap, const LTRBRect& rect, int capacity, int sizeLimit);
