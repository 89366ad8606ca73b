/*
 * Scores a glyph image against three classes with a linear model and answers the label of the best
 * one. Classify hands the image to its picture base class, lets the feature object read that
 * picture, and passes the raw vector to ScoreClasses. Each model is loaded on first use and
 * shared, while a classifier works on its own copy of the numbers.
 */
#include "recognition/engine/GlyphClassifier.h"

#include <algorithm>

#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/SvmModelData.h"

namespace {

constexpr int32_t kGlyphModelVersion = 1;

CGlyphModel LoadModel(const char* fileName, std::array<char, kGlyphClassCount> labels, char none)
{
    CGlyphModel model;
    model.labels = labels;
    model.none = none;
    const auto blob = tessel::ModelBlob(fileName);
    if (!blob.empty())
        model.Parse(blob);
    return model;
}

} // namespace

void CGlyphModel::Parse(std::span<const uint8_t> bytes)
{
    // The reads follow each other in blob order, so reordering them would put numbers into the
    // wrong arrays.
    CModelReader reader(bytes, "glyph model");
    reader.ExpectHeader("MGLC", kGlyphModelVersion);
    reader.ReadDoubles(scale.data(), scale.size());
    reader.ReadDoubles(offset.data(), offset.size());
    reader.ReadDoubles(bias.data(), bias.size());
    reader.ReadDoubles(weights.data(), weights.size());
    reader.ExpectEnd();
}

const CGlyphModel& GraceNoteModel()
{
    // The static is initialised once; if loading throws, it stays uninitialised and the next call
    // tries again.
    static const CGlyphModel model = LoadModel("grace_glyph", {'0', '1', '2'}, ' ');
    return model;
}

const CGlyphModel& JumpSignModel()
{
    static const CGlyphModel model = LoadModel("jump_glyph", {'C', 'S', '0'}, '0');
    return model;
}

CGlyphClassifier::CGlyphClassifier(const CGlyphModel& model) : m_model(model) {}

char CGlyphClassifier::Classify(const CImage& image)
{
    SetImage(&image, 0);
    m_features.Prepare(0);
    int32_t width = 0, height = 0;
    m_features.Compute(kGlyphFeatureCount, m_raw, width, height);
    double score = 0.0;
    const int32_t winner = ScoreClasses(m_raw, score, m_runnerUp);
    return winner < 0 ? m_model.none : m_model.labels[size_t(winner)];
}

int32_t CGlyphClassifier::ScoreClasses(const CVector& raw, double& score, int32_t& runnerUp)
{
    const int32_t n = std::min<int32_t>(kGlyphFeatureCount, raw.GetSize());
    // A feature missing from a short vector counts as 0 before scaling, so it still contributes
    // its offset.
    for (int32_t k = 0; k < kGlyphFeatureCount; ++k)
        m_normalised.SetAt(k, (k < n ? raw.GetAt(k) : 0.0) * m_model.scale[size_t(k)] + m_model.offset[size_t(k)]);
    int32_t best = -1;
    double bestScore = 0.0, runnerUpScore = 0.0;
    runnerUp = -1;
    for (int32_t j = 0; j < kGlyphClassCount; ++j) {
        double s = 0.0;
        for (int32_t k = 0; k < kGlyphFeatureCount; ++k)
            s += m_normalised.GetAt(k) * m_model.weights[size_t(k * kGlyphClassCount + j)];
        s -= m_model.bias[size_t(j)];
        // Scores 0.5, 0.8, 0.6 make class 1 the winner; class 0 is runner-up at first, then class
        // 2 replaces it.
        if (s > 0.0 && s > bestScore) {
            runnerUp = best;
            runnerUpScore = bestScore;
            best = j;
            bestScore = s;
        } else if (s > 0.0 && s > runnerUpScore) {
            runnerUp = j;
            runnerUpScore = s;
        }
    }
    score = bestScore;
    m_lastScore = bestScore;
    return best;
}

char ClassifySmallGlyph(const CImage& image)
{
    CGlyphClassifier classifier(JumpSignModel());
    return classifier.Classify(image);
}
