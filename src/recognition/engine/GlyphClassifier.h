#pragma once
// The linear three-class glyph classifier of the localisers, with its two
// built-in models: grace notes beside a stem ("0" none, "1", "2"; " " when
// no class scores) and jump signs ("C" coda, "S" segno, "0" none).
//
// Model blob (resources/models/grace_glyph.bin, jump_glyph.bin): "MGLC",
// int32 version 1, double scale[183], offset[183], bias[3], then
// weights[183][3] feature by feature (classes 0, 1, 2). No blob: every
// number 0, so no class scores and the model answers its "none".

#include <array>
#include <cstdint>
#include <span>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/GlyphPicture.h"

inline constexpr int32_t kGlyphClassCount = 3;

struct CGlyphModel {
    std::array<double, kGlyphFeatureCount> scale{};
    std::array<double, kGlyphFeatureCount> offset{};
    std::array<double, kGlyphClassCount> bias{};
    std::array<double, kGlyphFeatureCount * kGlyphClassCount> weights{};
    std::array<char, kGlyphClassCount> labels{};
    char none = ' ';

    // The numbers of a blob; throws CModelDataError when its layout is wrong.
    void Parse(std::span<const uint8_t> bytes);
};

// The built-in models; throw CModelDataError when a blob is damaged.
const CGlyphModel& GraceNoteModel();
const CGlyphModel& JumpSignModel();

class CGlyphClassifier : public CNormalizedPictureInterfaceOld {
public:
    explicit CGlyphClassifier(const CGlyphModel& model);

    // The winning class's label, or the model's none.
    char Classify(const CImage& image);
    // The winner among classes scoring above 0 (the earlier on a tie), or -1.
    int32_t ScoreClasses(const CVector& raw, double& score, int32_t& runnerUp);

private:
    CGlyphFeatures m_features{*this};
    CGlyphModel m_model;
    CVector m_raw{kGlyphFeatureCount};
    CVector m_normalised{kGlyphFeatureCount};
    double m_lastScore = 0.0;
    int32_t m_runnerUp = -1;
};

// The jump-sign model on a glyph: 'C', 'S' or '0'.
char ClassifySmallGlyph(const CImage& image);
