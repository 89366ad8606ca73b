#pragma once
// Read-only models of the character tree: one linear SVM per node and the
// per-class feature ranges. Shared by every recognition thread once parsed.
//
// Tree blob: "MSVT", int32 version 1, int32 node count, int32 0, then per node an
// 8-byte NUL-padded node name ("66", "_A", "sd", ...) and its SvmNodeModel record:
// int32 l, int32 labels[2], int32 counts[2], int32 0, double supportVectors[l][183],
// double coefficients[l], double rho.
// Range blob: "MSVR", int32 version 1, int32 ranges[132][183] (rows 2k and 2k + 1
// the lowest and highest value of each feature for class k).

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SvmNodeModel {
    int32_t l = 0;
    // The first label wins a positive decision value.
    std::array<int32_t, 2> labels{};
    // Support vectors of the first label come first.
    std::array<int32_t, 2> counts{};
    std::vector<double> supportVectors; // l rows of 183
    std::vector<double> coefficients;   // l
    double rho = 0.0;
};

class CSvmModelSet {
public:
    static CSvmModelSet Parse(std::span<const uint8_t> bytes);

    // Checks that the model is whole (counts, sizes) before taking it.
    void Add(const std::string& nodeName, SvmNodeModel model);
    const SvmNodeModel* Find(std::string_view nodeName) const;
    size_t GetCount() const { return m_models.size(); }

private:
    std::map<std::string, SvmNodeModel, std::less<>> m_models;
};

inline constexpr int32_t kRangeClassCount = 66;

// Largest value feature i can take.
int32_t FullScaleOfFeature(int32_t feature);

// Class number of a tree code given as (first, second) character, the first NUL for
// a one-character code; 0 for a code outside the table.
int32_t RangeClassOfCode(char first, char second);

class CSvmRangeTable {
public:
    // Every class accepts the whole scale of every feature.
    CSvmRangeTable();
    static CSvmRangeTable Parse(std::span<const uint8_t> bytes);

    // Returns false (and changes nothing) unless low <= high and high - low fits the scale.
    bool SetRange(int32_t classNumber, int32_t feature, int32_t low, int32_t high);
    int32_t GetLow(int32_t classNumber, int32_t feature) const;
    int32_t GetHigh(int32_t classNumber, int32_t feature) const;

private:
    std::vector<int32_t> m_rows;
};
