#pragma once
// The parameters of one stave: its geometry, the learned means of note-head
// widths and beam thickness, and the lent transfer buffers.

#include <array>
#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"

struct CStaveRecord;
struct CPageImageInfo;

inline constexpr int kTransferBufferCount = 11;

// The driver's work buffers of 16-bit values, one table per worker.
struct CTransferBuffers {
    std::array<std::vector<int16_t>, kTransferBufferCount> buffers;
};

struct StavePoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct CStaveCut;

class CStaveParams {
public:
    void Clear();
    // Throws CLocExc_BadStaveParamsCut for fewer than two samples, after
    // setting the widths and the beam thickness.
    void Init(const CStaveRecord* staveRecord, const CPageImageInfo* imageInfo, int filled, int hollow, int sample);

    int AddFilledWidth(int width);
    int AddHollowWidth(int width);
    int AddBeamThickness(int thickness, int lines);
    void SetBeamThickness(int thickness);

    std::vector<int16_t>& GetTransferBuffer(int n) const;
    LTRBRect& ClampRectToImage(LTRBRect& rect) const;
    int LineThicknessPerMille() const;
    bool HasThinLines() const { return LineThicknessPerMille() < 110; }
    bool HasThickLines() const { return LineThicknessPerMille() > 230; }
    StavePoint GetStaveStart() const;
    // The thinnest beam line looked for: a quarter spacing, three tenths of
    // the line thickness total, half the learned beam thickness, the greatest.
    int MinBeamThickness() const;
    // The stave record's cut at x; false without a record or lines.
    bool CutAt(int x, CStaveCut& cut) const;

    int32_t valid = 0;
    const CStaveRecord* stave = nullptr;
    const CPageImageInfo* image = nullptr;
    int32_t staveHeight = 0;
    int32_t filledWidth = 0, filledCount = 0, filledSum = 0;
    int32_t hollowWidth = 0, hollowCount = 0, hollowSum = 0;
    int32_t beamThickness = 0, beamWeight = 0, beamWeightedSum = 0;
    int32_t lineSample = 0;
    // On a stave whose stems a light threshold left in dots: the white gap
    // (rows) the joined-column scan bridges in a stem; 0 elsewhere.
    int32_t dottedStemGap = 0;
    CTransferBuffers* transferBuffers = nullptr;
    double slope = 0.0;
};
