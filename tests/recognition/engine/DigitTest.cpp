/*
 * Checks the digit classifier, the linear glyph flag model and the parsing of their stored blobs,
 * with models filled by hand so that scores can be worked out on paper. A test sets the few table
 * entries it needs and relies on the others being zero. A feature is scaled, shifted and weighted
 * per digit and the bias subtracted; the best digit must then pass its aspect limits. Recognize
 * runs that path from a prepared extractor to a text item.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "SvmTestModels.h"
#include "recognition/engine/DigitClassifier.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/GlyphPicture.h"
#include "recognition/engine/GlyphTextItem.h"
#include "recognition/engine/SvmModelData.h"

namespace {

using Scores = std::array<double, kDigitCount>;

// Scores the digits by feature 1 alone: score d = scores[d] x feature 1 / perUnit.
CDigitModel ScoringModel(const Scores& scores, double perUnit = 1.0)
{
    CDigitModel model;
    model.scale[1] = 1.0;
    for (int32_t d = 0; d < kDigitCount; ++d) {
        // Weights lie input by input with one entry per digit, so those of feature 1 start at
        // kDigitCount.
        model.weights[static_cast<size_t>(kDigitCount + d)] = scores[static_cast<size_t>(d)] / perUnit;
        // Each digit has two rows of limits, low then high, and a row's first entry belongs to
        // feature 0. The low stays 0, so aspects from 0 to 99 pass.
        model.aspect[static_cast<size_t>((2 * d + 1) * kGlyphFeatureCount)] = 99;
    }
    return model;
}

}  // namespace

TEST(DigitClassifier, ScoresPickBestAndRunnerUp)
{
    struct Case {
        const char* name;
        Scores scores;
        int32_t best;
        int32_t runnerUp;
        double bestScore;
    };
    // A digit needs a score above 0, and a later one must be strictly higher to displace an
    // earlier one. In the fourth case digit 5 with 4 beats digit 0 with 1, which becomes the
    // runner-up.
    const Case cases[] = {
        {"no score above 0", {0, -1, 0, -3, 0, 0, 0, -2, 0, 0}, -1, -1, 0},
        {"tie for the best: lower digit wins", {0, 0, 0, 5, 0, 0, 0, 5, 0, 0}, 3, 7, 5},
        {"tie below the best: earlier stays", {0, 0, 9, 0, 3, 0, 3, 0, 0, 0}, 2, 4, 9},
        {"later best pushes the earlier down", {1, 0, 0, 0, 0, 4, 0, 0, 0, 0}, 5, 0, 4},
        {"single positive", {0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 9, -1, 2},
    };
    const CVector features = Features({{1, 1.0}});
    for (const Case& c : cases) {
        const CDigitModel model = ScoringModel(c.scores);
        CDigitClassifier classifier(model);
        // No case expects these start values, so an output left unwritten fails even when no digit
        // scores.
        double bestScore = -1.0;
        int32_t runnerUp = 99;
        EXPECT_EQ(classifier.Score(features, bestScore, runnerUp), c.best) << c.name;
        EXPECT_EQ(runnerUp, c.runnerUp) << c.name;
        EXPECT_EQ(bestScore, c.bestScore) << c.name;
    }
}

TEST(DigitClassifier, ScalesShiftsAndBias)
{
    CDigitModel model;
    model.scale[2] = 2.0;
    model.shift[2] = -1.0;
    model.weights[2 * kDigitCount + 4] = 3.0;
    model.bias[4] = 1.0;
    model.bias[6] = -0.5;  // a negative bias scores positively
    CDigitClassifier classifier(model);
    double bestScore = 0.0;
    int32_t runnerUp = -1;
    EXPECT_EQ(classifier.Score(Features({{2, 3.0}}), bestScore, runnerUp), 4);
    EXPECT_EQ(bestScore, 14.0);  // -1 + (2 x 3 - 1) x 3
    // Digit 6 has no weights and scores 0 - (-0.5) = 0.5; the digits left at 0 do not qualify.
    EXPECT_EQ(runnerUp, 6);
}

TEST(DigitClassifier, DigitCharsAndAspect)
{
    EXPECT_EQ(CDigitClassifier::DigitChar(0), '0');
    EXPECT_EQ(CDigitClassifier::DigitChar(9), '9');
    EXPECT_EQ(CDigitClassifier::DigitChar(-1), '_');
    EXPECT_EQ(CDigitClassifier::DigitChar(10), '_');

    CDigitModel model;
    model.aspect[static_cast<size_t>(3 * 2 * kGlyphFeatureCount)] = 10;
    model.aspect[static_cast<size_t>((3 * 2 + 1) * kGlyphFeatureCount)] = 20;
    const CDigitClassifier classifier(model);
    // Both limits are inclusive: 10 and 20 pass, 9 and 21 turn the digit into -1.
    const std::pair<double, int32_t> cases[] = {{10, 3}, {20, 3}, {15, 3}, {9, -1}, {21, -1}};
    for (const auto& [aspect, accepted] : cases)
        EXPECT_EQ(classifier.CheckAspect(3, Features({{0, aspect}})), accepted) << aspect;
    // A digit outside 0 to 9 has no rows in the limit table and gives -1 even for an aspect of 15.
    EXPECT_EQ(classifier.CheckAspect(-1, Features({{0, 15}})), -1);
    EXPECT_EQ(classifier.CheckAspect(10, Features({{0, 15}})), -1);
}

TEST(DigitClassifier, RecognizeRecordsATextItem)
{
    // A vertical bar: feature 1 = 64, feature 0 = 10.
    CImage image(65, 65);
    for (int32_t y = 0; y < 64; ++y)
        image.SetBit(10, y, true);
    CNormalizedPictureInterfaceOld picture;
    picture.SetImage(&image, 0);
    CGlyphFeatures extractor(picture);
    extractor.Prepare(0);

    const LTRBRect glyph{100, 200, 120, 230};

    struct Case {
        const char* name;
        Scores scores;
        int32_t aspectLowOf7;
        int32_t accepted;
        int32_t best;
        const char* text;
        const char* alternative;
    };
    // A rejected or missing digit gives "*". After an aspect rejection the alternative is the
    // refused digit: 7 has a low limit of 11 and the bar's aspect is 10, so "7" appears there and
    // not the runner-up "2".
    const Case cases[] = {
        {"nothing scores", {}, 0, -1, -1, "*", "_"},
        {"best and runner-up", {0, 0, 1, 0, 0, 0, 0, 3, 0, 0}, 0, 7, 7, "7", "2"},
        {"no runner-up", {0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 0, 5, 5, "5", "_"},
        {"aspect out of range", {0, 0, 1, 0, 0, 0, 0, 3, 0, 0}, 11, -1, 7, "*", "7"},
    };
    for (const Case& c : cases) {
        // Dividing by 64 cancels the bar's feature 1, so the scores equal the table's numbers.
        CDigitModel model = ScoringModel(c.scores, 64.0);
        model.aspect[static_cast<size_t>(7 * 2 * kGlyphFeatureCount)] = c.aspectLowOf7;
        CDigitClassifier classifier(model);
        int32_t best = 99;
        CTextItem item;
        EXPECT_EQ(classifier.Recognize(extractor, glyph, &item, &best), c.accepted) << c.name;
        EXPECT_EQ(best, c.best) << c.name;
        EXPECT_EQ(item.text, c.text) << c.name;
        EXPECT_EQ(item.alternative, c.alternative) << c.name;
        EXPECT_EQ(item.rect, glyph);
        EXPECT_EQ(item.status, 1);
    }

    const CDigitModel model = ScoringModel({0, 0, 1, 0, 0, 0, 0, 3, 0, 0}, 64.0);
    EXPECT_EQ(CDigitClassifier(model).Recognize(extractor, glyph, nullptr, nullptr), 7);
}

TEST(GlyphFlag, LeavesOutFeature146)
{
    CLinearGlyphModel model;
    model.scale.fill(1.0);
    model.weights.fill(-1.0);
    // If feature 146 were counted, the weight of -1 would make the sum -5 and the answer 0.
    EXPECT_EQ(model.Decide(Features({{146, 5.0}})), 1) << "d = 0 gives 1";
    EXPECT_EQ(model.Decide(Features({{145, 5.0}})), 0);

    // Feature 147 is the model's input 146.
    CLinearGlyphModel shifted;
    shifted.scale.fill(1.0);
    shifted.weights[146] = 1.0;
    shifted.bias = 2.0;
    // 2 - 2 = 0 gives 1 and 1 - 2 = -1 gives 0. Feature 146 must not reach input 146, or 5 - 2 = 3
    // would give 1 in the last check.
    EXPECT_EQ(shifted.Decide(Features({{147, 2.0}})), 1);
    EXPECT_EQ(shifted.Decide(Features({{147, 1.0}})), 0);
    EXPECT_EQ(shifted.Decide(Features({{146, 5.0}})), 0);
}

TEST(GlyphFlag, EvaluateRequests)
{
    CLinearGlyphModel model;
    model.scale[0] = 1.5;
    model.shift[0] = 1.0;
    model.weights[0] = 2.0;
    model.weights[182] = 4.0;
    model.bias = 1.0;
    std::array<double, kGlyphFeatureCount> inputs{};
    inputs[0] = 2.0;
    const auto evaluate = [&](int32_t request) {
        // Marks an output that was not written, as requests 4 and -1 must leave it.
        double result = -9.0;
        model.Evaluate(inputs, std::span(&result, 1), request);
        return result;
    };
    EXPECT_EQ(evaluate(0), 1.0);
    EXPECT_EQ(evaluate(1), 7.0);  // (1.5 x 2 + 1) x 2 - 1
    EXPECT_EQ(evaluate(3), 0.0);
    EXPECT_EQ(evaluate(4), -9.0);
    EXPECT_EQ(evaluate(-1), -9.0);
    std::vector<double> weights(kGlyphFeatureCount, 0.0);
    // Request 2 copies out the weights instead of a score, as many as the output has room for.
    model.Evaluate(inputs, weights, 2);
    EXPECT_EQ(weights[0], 2.0);
    EXPECT_EQ(weights[182], 4.0);
    std::vector<double> few(2, 0.0);
    model.Evaluate(inputs, few, 2);
    EXPECT_EQ(few[0], 2.0);
}

TEST(DigitModels, BlobsParseAndDamagedOnesAreRefused)
{
    std::vector<uint8_t> digit = {'M', 'D', 'G', 'S'};
    AppendBytes(digit, int32_t{1});
    // Each number is its own position, so a parsed value tells where it was read: scales from 0,
    // shifts from 69, weights from 138 and biases from 828, which makes bias[9] 837.
    for (int32_t i = 0; i < 2 * kDigitInputCount + kDigitInputCount * kDigitCount + kDigitCount; ++i)
        AppendBytes(digit, double(i));
    for (int32_t i = 0; i < kDigitCount * 2 * kGlyphFeatureCount; ++i)
        AppendBytes(digit, int32_t{i % 100});
    const CDigitModel model = CDigitModel::Parse(digit);
    EXPECT_EQ(model.scale[1], 1.0);
    EXPECT_EQ(model.shift[0], 69.0);
    EXPECT_EQ(model.Weight(0, 1), 139.0);
    EXPECT_EQ(model.bias[9], 2 * 69 + 690 + 9.0);
    EXPECT_EQ(model.AspectHigh(0), 183 % 100);
    // The length must match exactly: one byte too few or too many throws.
    EXPECT_THROW(CDigitModel::Parse(std::span(digit).first(digit.size() - 1)), CModelDataError);
    digit.push_back(0);
    EXPECT_THROW(CDigitModel::Parse(digit), CModelDataError);

    std::vector<uint8_t> flag = {'M', 'G', 'F', 'L'};
    AppendBytes(flag, int32_t{1});
    for (int32_t i = 0; i < 3 * kGlyphFeatureCount + 1; ++i)
        AppendBytes(flag, double(i));
    const CLinearGlyphModel parsed = CLinearGlyphModel::Parse(flag);
    EXPECT_EQ(parsed.bias, 366.0) << "the bias is stored just before the weights";
    EXPECT_EQ(parsed.weights[0], 367.0);
    EXPECT_THROW(CLinearGlyphModel::Parse(digit), CModelDataError) << "another model's blob";

    EXPECT_NO_THROW(EmbeddedDigitModel());
    EXPECT_NO_THROW(EmbeddedGlyphFlagModel());
}
