/*
 * Checks the models built into the program against the answers their trainer recorded for held-out
 * glyphs. A glyph goes from a PBM file to a CImage. The character tests measure it into one
 * feature vector and put that same vector to the tree, the range check, the digit scorer and the
 * glyph flag, while the small-glyph test hands the image itself to a CGlyphClassifier. A test
 * whose blobs are not all present is skipped before it touches the models, so a build without them
 * does not fail.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/engine/DigitClassifier.h"
#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/GlyphClassifier.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/GlyphPicture.h"
#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "support/TestPaths.h"

// tests/fixtures/text-models: held-out glyphs of the character models' training
// (scripts/train-text) as plain PBM files, with answers.tsv giving for each the
// trainer's tree code, its answer after the range check, its accepted digit and
// its glyph flag. Only glyphs whose decisions all clear 0.001 were chosen.

namespace {

std::string FixtureDir() { return TestSourceDir() + "/tests/fixtures/text-models"; }

CImage ReadPbm(const std::string& path)
{
    std::ifstream in(path);
    std::string magic;
    int width = 0;
    int height = 0;
    in >> magic >> width >> height;
    // A file that can't be opened leaves magic empty and ends here as well. So does a header with
    // a '#' comment line, since the width then fails to parse and becomes 0. Callers notice the
    // empty image by its width.
    if (magic != "P1" || width < 1 || height < 1)
        return CImage();
    CImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Extraction into a char skips white space, so "0 1 1" and "011" read alike. When the
            // digits run out the char keeps its '0', and the remaining pixels are left clear.
            char bit = '0';
            in >> bit;
            image.SetBit(x, y, bit == '1');
        }
    return image;
}

// Measured as text reading measures a component: trimmed, normalised, 183 features.
CVector Measure(const CImage& glyph)
{
    CNormalizedPictureInterface picture;
    picture.SetGlyph(&glyph, LTRBRect{0, 0, glyph.GetWidth(), glyph.GetHeight()}, 0, 0);
    CGlyphFeatures features(picture);
    CVector vector(kGlyphFeatureCount);
    // Compute is passed these two beside the vector; only the vector goes back to the caller.
    int32_t width = 0;
    int32_t height = 0;
    features.Prepare(0);
    features.Compute(kGlyphFeatureCount, vector, width, height);
    return vector;
}

// One row of answers.tsv, its fields in column order. tree is one or two characters, a code
// starting with '*', or "gs", which stands for kSharpS. answer repeats the tree code, with '*' put
// before it when the range check turns the glyph down.
struct SampleGlyph {
    std::string file;
    std::string tree;
    std::string answer;
    int32_t digit = -1;
    int32_t flag = 0;
};

std::vector<SampleGlyph> ReadAnswers()
{
    std::vector<SampleGlyph> rows;
    std::ifstream in(FixtureDir() + "/answers.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        SampleGlyph row;
        // Fields are split at any white space, not only at tabs, so a column left empty would
        // shift the later ones to the left.
        fields >> row.file >> row.tree >> row.answer >> row.digit >> row.flag;
        rows.push_back(row);
    }
    return rows;
}

bool TextModelsBuiltIn()
{
    // One empty blob counts as no models at all, because the tests below use the four together.
    return !tessel::ModelBlob("svm_tree").empty() && !tessel::ModelBlob("svm_ranges").empty()
           && !tessel::ModelBlob("digit_scorer").empty() && !tessel::ModelBlob("glyph_flag").empty();
}

}  // namespace

TEST(TrainedTextModels, BuiltInBlobsLoadThroughTheirLoaders)
{
    if (!TextModelsBuiltIn())
        GTEST_SKIP() << "character models not built in";
    const COcrModels& models = EmbeddedOcrModels();
    // The count is exact: a retrained tree with another count fails here until the number is
    // changed with it.
    EXPECT_EQ(models.tree.GetCount(), 133u);
    COcrEngine engine;
    ASSERT_NE(engine.GetTree(), nullptr);
    // Ranges were measured: nearly every class (the rare signs may keep the whole
    // scale) accepts only part of the scale of the aspect feature.
    int32_t measured = 0;
    for (int32_t k = 0; k < kRangeClassCount; ++k)
        measured += models.ranges.GetHigh(k, 0) - models.ranges.GetLow(k, 0) < FullScaleOfFeature(0) ? 1 : 0;
    // Up to eight classes may keep the whole scale before this fails.
    EXPECT_GE(measured, kRangeClassCount - 8);
    const CDigitModel& digits = EmbeddedDigitModel();
    // Equal bounds pass, as they still accept one value; only crossed bounds fail.
    for (int32_t digit = 0; digit < kDigitCount; ++digit)
        EXPECT_LE(digits.AspectLow(digit), digits.AspectHigh(digit)) << digit;
    // The engine holds the flag's 183rd input at 0; it carries no weight.
    EXPECT_EQ(EmbeddedGlyphFlagModel().weights[kGlyphFeatureCount - 1], 0.0);
}

TEST(TrainedTextModels, HeldOutGlyphsGetTheTrainersAnswers)
{
    if (!TextModelsBuiltIn())
        GTEST_SKIP() << "character models not built in";
    const std::vector<SampleGlyph> sample = ReadAnswers();
    // Without answers.tsv ReadAnswers returns no rows, and the loop below would pass having
    // compared nothing.
    ASSERT_GE(sample.size(), 50u);
    COcrEngine engine;
    CDigitClassifier digits;
    const CLinearGlyphModel& flag = EmbeddedGlyphFlagModel();
    int characters = 0;
    for (const SampleGlyph& glyph : sample) {
        SCOPED_TRACE(glyph.file);
        const CImage image = ReadPbm(FixtureDir() + "/" + glyph.file);
        ASSERT_GT(image.GetWidth(), 0);
        const CVector features = Measure(image);

        const std::string tree = engine.ClassifyGlyph(features);
        // The fixture spells this sign with two letters, while the engine answers with the single
        // character kSharpS.
        EXPECT_EQ(tree, glyph.tree == "gs" ? std::string(1, kSharpS) : glyph.tree);
        // Starred codes and "gs" have no range check here. A one-character code such as "7" is
        // asked with '\0' before it, a two-character code by its two characters in order. If the
        // features are outside the range, "7" becomes "*7", which must be the recorded answer.
        if (glyph.tree[0] != '*' && glyph.tree != "gs") {
            const bool outside = glyph.tree.size() == 1 ? engine.IsOutOfRange(features, '\0', glyph.tree[0])
                                                        : engine.IsOutOfRange(features, glyph.tree[0], glyph.tree[1]);
            EXPECT_EQ(outside ? "*" + glyph.tree : glyph.tree, glyph.answer);
            ++characters;
        }

        double score = 0.0;
        int32_t runnerUp = -1;
        // The fixture records the digit after the aspect check, so the best digit of Score has to
        // pass through CheckAspect before it is compared.
        const int32_t best = digits.Score(features, score, runnerUp);
        EXPECT_EQ(digits.CheckAspect(best, features), glyph.digit);
        EXPECT_EQ(flag.Decide(features), glyph.flag);
    }
    // Keeps a sample made up mostly of starred codes from leaving the range check nearly untested.
    EXPECT_GE(characters, 40);
}

namespace {

// <name>-answers.tsv: a held-out glyph of a small-glyph model and the trainer's
// answer, "none" when no class scores.
void ExpectTrainersAnswers(const char* name, const CGlyphModel& model)
{
    std::ifstream in(FixtureDir() + "/" + name + "-answers.tsv");
    std::string line;
    int glyphs = 0;
    std::set<char> answers;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string file, answer;
        fields >> file >> answer;
        SCOPED_TRACE(file);
        const CImage image = ReadPbm(FixtureDir() + "/" + file);
        // ASSERT returns from this helper only, so after an unreadable grace_glyph image the
        // jump_glyph call still runs.
        ASSERT_GT(image.GetWidth(), 0);
        // Only the first character of the answer counts, except for the word "none", which becomes
        // the model's own value for no class.
        const char expected = answer == "none" ? model.none : answer[0];
        CGlyphClassifier classifier(model);
        EXPECT_EQ(classifier.Classify(image), expected);
        answers.insert(expected);
        ++glyphs;
    }
    EXPECT_GE(glyphs, 12);
    // The set holds distinct expected answers, and model.none counts as one of the three when a
    // row says "none".
    EXPECT_EQ(answers.size(), 3u) << "every class is in the sample";
}

}  // namespace

TEST(TrainedSmallGlyphModels, HeldOutGlyphsGetTheTrainersAnswers)
{
    if (tessel::ModelBlob("grace_glyph").empty() || tessel::ModelBlob("jump_glyph").empty())
        GTEST_SKIP() << "small-glyph models not built in";
    ExpectTrainersAnswers("grace_glyph", GraceNoteModel());
    ExpectTrainersAnswers("jump_glyph", JumpSignModel());
}
