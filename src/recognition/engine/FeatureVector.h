#pragma once
// The glyph feature vector: 183 integer-valued measurements of a glyph's 64 x 64
// normalised picture, read by position by every glyph model. Reads a picture set up
// by its owner; emits a CVector.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CPictureInterface;
class CNormalizedPictureInterface;
class CNormalizedPictureInterfaceOld;

inline constexpr int32_t kGlyphFeatureCount = 183;

class CVector {
public:
    CVector() = default;
    explicit CVector(int32_t count) { Init(count, nullptr); }

    // count elements copied from source, or zeros without one.
    void Init(int32_t count, const double* source);
    double GetAt(int32_t index) const;
    void SetAt(int32_t index, double value);
    int32_t GetSize() const { return static_cast<int32_t>(m_elements.size()); }
    const double* GetData() const { return m_elements.data(); }
    CVector& Assign(const CVector& other);

private:
    std::vector<double> m_elements;
};

// Mean ink per line over groups of lines.
class CInkProfile {
public:
    void ComputeRows(const CPictureInterface& picture, int32_t groupSize);
    void ComputeColumns(const CPictureInterface& picture, int32_t groupSize);
    void Clear();
    int32_t GetGroupCount() const { return m_groupCount; }
    int32_t GetValue(int32_t group) const { return m_values[static_cast<std::size_t>(group)]; }

private:
    void Fit(const CPictureInterface& picture, int32_t groupSize, int32_t lineCount);
    template <bool Rows>
    void Compute(const CPictureInterface& picture, int32_t groupSize);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_groupCount = 0;
    int32_t m_groupSize = 0;
    std::vector<int32_t> m_values;
};

// Number of ink runs per row or per column.
class CRunCounts {
public:
    void CountRowRuns(const CPictureInterface& picture);
    void CountColumnRuns(const CPictureInterface& picture);
    void Clear();
    int32_t GetCount(int32_t line) const { return m_counts[static_cast<std::size_t>(line)]; }
    int32_t GetRowTotal() const { return m_rowTotal; }
    int32_t GetColumnTotal() const { return m_columnTotal; }

private:
    void Fit(const CPictureInterface& picture, int32_t lineCount);
    void CountRuns(const CPictureInterface& picture, bool rows);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_lineCount = 0;
    std::vector<int32_t> m_counts;
    int32_t m_rowTotal = 0;
    int32_t m_columnTotal = 0;
};

// Measures the picture it is given; Prepare, then Compute, for every glyph.
class CGlyphFeatures {
public:
    explicit CGlyphFeatures(CNormalizedPictureInterface& picture);
    explicit CGlyphFeatures(CNormalizedPictureInterfaceOld& picture);

    void Prepare(int32_t unused);
    // Writes features 0 .. min(count, 183) - 1 (never past the target's size) and
    // returns the raw window's width and height spans.
    void Compute(int32_t count, CVector& target, int32_t& rawWidth, int32_t& rawHeight);

    enum Direction { kVertical, kHorizontal, kDiagonal, kAntiDiagonal, kDirectionCount };

private:
    static constexpr int32_t kSide = 64;
    static constexpr int32_t kMarginGroups = 8;

    void SetReading(bool normalized);
    void MeasureStrokes();
    void WalkLine(int32_t x, int32_t y, Direction direction);
    void MeasureMargins();
    bool Ink(int32_t x, int32_t y) const { return m_ink[static_cast<std::size_t>(y * kSide + x)] != 0; }

    CPictureInterface* m_picture;
    CNormalizedPictureInterface* m_textPicture = nullptr;
    CNormalizedPictureInterfaceOld* m_localiserPicture = nullptr;

    CInkProfile m_rowProfile;
    CInkProfile m_columnProfile;
    std::array<int32_t, kMarginGroups> m_topMargins{};
    std::array<int32_t, kMarginGroups> m_bottomMargins{};
    std::array<int32_t, kMarginGroups> m_leftMargins{};
    std::array<int32_t, kMarginGroups> m_rightMargins{};
    CRunCounts m_rowRuns;
    CRunCounts m_columnRuns;
    std::array<double, 16> m_zoneDensity{};

    // Stroke direction map, pixel (x, y) at y * 64 + x.
    std::array<uint8_t, kSide * kSide> m_ink{};
    std::array<std::array<uint8_t, kDirectionCount>, kSide * kSide> m_runLength{};
    std::array<int8_t, kSide * kSide> m_dominant{};
    std::array<int32_t, kDirectionCount> m_longestRun{};

    int32_t m_groupSize = 4;
    int32_t m_featureCount = kGlyphFeatureCount;
};
