#pragma once
// The mordent tracer: walks the centre column of a note group up and down,
// traces each blob as a chain of column runs and scores its outlines for a
// zigzag. kind 0 a plain zigzag, 2 one crossed by a stroke, 3 none.

#include <cstdint>
#include <utility>
#include <vector>

#include "recognition/engine/Geometry.h"

class CPageBitmap;
class CStaveParams;

class CMordentTracer {
public:
    CMordentTracer(const CPageBitmap& bitmap, const CStaveParams& stave);

    int FindNearGroup(const LTRBRect& group, const LTRBRect& stem, int direction);
    bool Find(const LTRBRect& box, int direction, bool keepTried = false);
    void GrowToInk(LTRBRect& box, int direction) const;

    // The zigzag score of column outlines (top, bottom exclusive), from 0 to 1.
    double ZigzagScore(const std::vector<std::pair<int16_t, int16_t>>& columns) const;
    // Flattens a stroke crossing the middle of the traced blob; true when one did.
    bool RemoveCrossStroke();

    int32_t kind = 3;
    LTRBRect bounds;
    uint8_t above = 0;
    std::vector<std::pair<int16_t, int16_t>> columns;

private:
    bool SearchColumn(int x, int y, int d);
    bool NextRunInColumn(int x, int& y, int d, int ymin, int ymax) const;
    bool TraceAt(int x, int y);
    bool GrowSide(int step);
    bool IsStaveLineCut(int x, int start, int end) const;

    const CPageBitmap& m_bitmap;
    const CStaveParams& m_stave;
    int m_spacing = 0;
    int m_lineCount = 0;
    int m_thickness = 0;
    std::vector<LTRBRect> m_tried;
};

// True when a's start lies in [b start, b end) or its end in (b start, b end].
bool IntervalsOverlap(int aStart, int aEnd, int bStart, int bEnd);
