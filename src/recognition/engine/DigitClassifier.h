#pragma once
// Two linear glyph models on the glyph feature vector: the ten-digit scorer with
// its aspect check, and the two-class glyph flag. Reads feature vectors; the digit
// scorer emits a text item into the engine.
//
// Digit blob: "MDGS", int32 version 1, double scale[69], shift[69], weights[69][10],
// bias[10], then int32 aspect[10][2][183] (lowest and highest value of each feature
// per digit; only feature 0 is read).
// Flag blob: "MGFL", int32 version 1, double scale[183], shift[183], bias, weights[183].

#include <array>
#include <cstdint>
#include <span>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/Geometry.h"

struct CTextItem;

inline constexpr int32_t kDigitInputCount = 69;
inline constexpr int32_t kDigitCount = 10;

struct CDigitModel {
    std::array<double, kDigitInputCount> scale{};
    std::array<double, kDigitInputCount> shift{};
    std::array<double, kDigitInputCount * kDigitCount> weights{}; // row j: the ten digits' weights
    std::array<double, kDigitCount> bias{};
    std::array<int32_t, kDigitCount * 2 * kGlyphFeatureCount> aspect{};

    static CDigitModel Parse(std::span<const uint8_t> bytes);
    double Weight(int32_t input, int32_t digit) const
    {
        return weights[static_cast<size_t>(input * kDigitCount + digit)];
    }
    int32_t AspectLow(int32_t digit) const { return aspect[static_cast<size_t>(digit * 2 * kGlyphFeatureCount)]; }
    int32_t AspectHigh(int32_t digit) const
    {
        return aspect[static_cast<size_t>((digit * 2 + 1) * kGlyphFeatureCount)];
    }
};

// The built-in models; throw CModelDataError when damaged.
const CDigitModel& EmbeddedDigitModel();

class CDigitClassifier {
public:
    // model must outlive the classifier.
    explicit CDigitClassifier(const CDigitModel& model = EmbeddedDigitModel());
    explicit CDigitClassifier(CDigitModel&& model) = delete;

    // Best digit with a positive score, or -1; ties keep the lower digit.
    int32_t Score(const CVector& features, double& bestScore, int32_t& runnerUp);
    static char DigitChar(int32_t index);
    // index when feature 0 lies within that digit's aspect range, else -1.
    int32_t CheckAspect(int32_t index, const CVector& features) const;
    // Measures the prepared glyph, fills the text item when given and answers
    // the accepted digit or -1.
    int32_t Recognize(CGlyphFeatures& extractor, const LTRBRect& glyph, CTextItem* item, int32_t* best);

private:
    const CDigitModel& m_model;
    CVector m_scaledInputs{kDigitInputCount};
    CVector m_features{kGlyphFeatureCount};
};

class CLinearGlyphModel {
public:
    static CLinearGlyphModel Parse(std::span<const uint8_t> bytes);

    // Request 0: 1.0 when the decision value is at least 0, else 0.0; 1: the decision
    // value; 2: the 183 weights; 3: 0.0; others write nothing. Nothing is written
    // past the result area.
    void Evaluate(std::span<const double, kGlyphFeatureCount> inputs, std::span<double> result, int32_t request) const;
    // The flag over features 0 .. 145 and 147 .. 182.
    int32_t Decide(const CVector& features) const;

    std::array<double, kGlyphFeatureCount> scale{};
    std::array<double, kGlyphFeatureCount> shift{};
    double bias = 0.0;
    std::array<double, kGlyphFeatureCount> weights{};
};

const CLinearGlyphModel& EmbeddedGlyphFlagModel();
