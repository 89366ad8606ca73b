/*
 * Drives the three-class glyph scorer with small hand-made models whose results can be worked out
 * on paper. A model is plain data: labels, the answer for no match, and tables of scales, offsets,
 * biases and weights that Parse fills from a byte blob. The classifier is built from such a model
 * and turns an image into a label, or a feature vector into a winner and a runner-up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SvmTestModels.h"
#include "recognition/engine/GlyphClassifier.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/SvmModelData.h"

namespace {

// Class j scores weight[j] x feature 1 - bias[j].
CGlyphModel FeatureOneModel(std::array<double, 3> weight, std::array<double, 3> bias = {})
{
    CGlyphModel model;
    model.labels = GraceNoteModel().labels;
    model.none = GraceNoteModel().none;
    model.scale[1] = 1.0;
    for (int j = 0; j < 3; ++j) {
        // Weights are stored feature by feature, so entry kGlyphClassCount + j belongs to feature
        // 1 and class j.
        model.weights[size_t(kGlyphClassCount + j)] = weight[size_t(j)];
        model.bias[size_t(j)] = bias[size_t(j)];
    }
    return model;
}

}  // namespace

TEST(GlyphClassifier, ModelsWithoutNumbersAnswerNone)
{
    CImage glyph(20, 20);
    for (int y = 4; y < 16; ++y)
        for (int x = 6; x < 14; ++x) glyph.SetBit(x, y, true);
    CGlyphModel grace;
    grace.labels = GraceNoteModel().labels;
    grace.none = GraceNoteModel().none;
    EXPECT_EQ(CGlyphClassifier(grace).Classify(glyph), ' ');
    CGlyphModel jump;
    jump.labels = JumpSignModel().labels;
    jump.none = JumpSignModel().none;
    // none is also this model's third label, so a caller sees '0' both for a rejected glyph and
    // for a win of class 2.
    EXPECT_EQ(CGlyphClassifier(jump).Classify(glyph), '0');
    CImage empty;
    EXPECT_EQ(CGlyphClassifier(jump).Classify(empty), '0');
}

TEST(GlyphClassifier, BuiltInModelsKeepTheirLabels)
{
    EXPECT_EQ(GraceNoteModel().labels, (std::array<char, 3>{'0', '1', '2'}));
    EXPECT_EQ(GraceNoteModel().none, ' ');
    EXPECT_EQ(JumpSignModel().labels, (std::array<char, 3>{'C', 'S', '0'}));
    EXPECT_EQ(JumpSignModel().none, '0');
}

TEST(GlyphClassifier, ScoresWinnerTiesAndRunnerUp)
{
    struct Case {
        std::array<double, 3> weight;
        std::array<double, 3> bias;
        int32_t best;
        int32_t runnerUp;
    };
    const Case cases[] = {
        {{-1, 0, -2}, {0, 0, 0}, -1, -1},  // all at or below 0
        {{1, 1, 1}, {2, 2, 2}, -1, -1},    // 2 - 2 = 0 is not above 0
        {{0, 3, 3}, {0, 0, 0}, 1, 2},      // a tie keeps class 1
        {{1, 3, 2}, {0, 0, 0}, 1, 2},
        {{5, 3, 0}, {0, 0, 0}, 0, 1},
    };
    CVector raw = Features({{1, 2.0}});
    for (const Case& c : cases) {
        CGlyphClassifier classifier(FeatureOneModel(c.weight, c.bias));
        double score = -1;
        // Starts at a value no case expects, so a call that leaves runnerUp alone fails, also
        // where -1 is due.
        int32_t runnerUp = 7;
        EXPECT_EQ(classifier.ScoreClasses(raw, score, runnerUp), c.best);
        EXPECT_EQ(runnerUp, c.runnerUp);
        if (c.best >= 0) {
            EXPECT_DOUBLE_EQ(score, 2.0 * c.weight[size_t(c.best)]);
        }
    }
}

TEST(GlyphClassifier, BlobLayoutIsChecked)
{
    std::vector<uint8_t> blob{'M', 'G', 'L', 'C'};
    AppendBytes(blob, int32_t(1));
    // Each double holds its own position, so a field's value tells where Parse read it: scale and
    // offset take kGlyphFeatureCount doubles each, bias takes 3, and the weights start at 2 x
    // kGlyphFeatureCount + 3.
    for (int i = 0; i < 2 * kGlyphFeatureCount + 3 + 3 * kGlyphFeatureCount; ++i) AppendBytes(blob, double(i));
    CGlyphModel model;
    model.Parse(blob);
    EXPECT_EQ(model.scale[1], 1.0);
    EXPECT_EQ(model.offset[0], double(kGlyphFeatureCount));
    EXPECT_EQ(model.bias[2], double(2 * kGlyphFeatureCount + 2));
    EXPECT_EQ(model.weights[0], double(2 * kGlyphFeatureCount + 3));

    std::vector<uint8_t> shortBlob(blob.begin(), blob.end() - 1);
    EXPECT_THROW(model.Parse(shortBlob), CModelDataError);
    std::vector<uint8_t> longBlob = blob;
    longBlob.push_back(0);
    EXPECT_THROW(model.Parse(longBlob), CModelDataError);
    std::vector<uint8_t> wrongVersion = blob;
    // The version follows the four leading letters, so byte 4 is its first byte.
    wrongVersion[4] = 2;
    EXPECT_THROW(model.Parse(wrongVersion), CModelDataError);
}
