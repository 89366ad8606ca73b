/*
 * Scores glyph feature vectors with two linear models, one picking a digit and one giving a yes/no
 * flag. The built-in models are parsed from their blobs on first use and then shared. For a digit,
 * Recognize() has the extractor fill the feature vector, Score() scales and weighs the inputs, and
 * CheckAspect() may still refuse the winner. For the flag, Decide() packs the features it uses and
 * hands them to Evaluate(). Score() and Recognize() write into member vectors, so one classifier
 * must not run in two threads at once.
 */
#include "recognition/engine/DigitClassifier.h"

#include "recognition/engine/ModelBlobs.h"

#include <algorithm>

#include "recognition/engine/GlyphTextItem.h"
#include "recognition/engine/SvmModelData.h"

namespace {

constexpr int32_t kDigitModelVersion = 1;
constexpr int32_t kFlagModelVersion = 1;
constexpr char kDigitChars[] = "0123456789";
constexpr char kNoDigit = '_';
// Feature the flag leaves out: the right margin of row group 3.
constexpr int32_t kFlagSkippedFeature = 146;
constexpr int32_t kRecognisedStatus = 1;

// Evaluate() tests the range from kFlagDecision to kFlagZero, so the order of these values
// matters.
enum FlagRequest { kFlagDecision, kFlagValue, kFlagWeights, kFlagZero };

// Features past the end of a short vector read as 0.
double FeatureAt(const CVector& features, int32_t index)
{
    return index < features.GetSize() ? features.GetAt(index) : 0.0;
}

} // namespace

// ---- Digit model --------------------------------------------------------------------

CDigitModel CDigitModel::Parse(std::span<const uint8_t> bytes)
{
    CModelReader reader(bytes, "digit model");
    reader.ExpectHeader("MDGS", kDigitModelVersion);
    CDigitModel model;
    reader.ReadDoubles(model.scale.data(), model.scale.size());
    reader.ReadDoubles(model.shift.data(), model.shift.size());
    reader.ReadDoubles(model.weights.data(), model.weights.size());
    reader.ReadDoubles(model.bias.data(), model.bias.size());
    reader.ReadInt32s(model.aspect.data(), model.aspect.size());
    reader.ExpectEnd();
    return model;
}

const CDigitModel& EmbeddedDigitModel()
{
    // Without a trained model every weight is 0 and no digit scores.
    static const CDigitModel model = [] {
        // An empty blob skips Parse(). If Parse() throws, the static stays uninitialised and the
        // next call tries again.
        const auto blob = tessel::ModelBlob("digit_scorer");
        return blob.empty() ? CDigitModel{} : CDigitModel::Parse(blob);
    }();
    return model;
}

// ---- CDigitClassifier ---------------------------------------------------------------

CDigitClassifier::CDigitClassifier(const CDigitModel& model) : m_model(model) {}

int32_t CDigitClassifier::Score(const CVector& features, double& bestScore, int32_t& runnerUp)
{
    for (int32_t j = 0; j < kDigitInputCount; ++j)
        m_scaledInputs.SetAt(
            j, m_model.scale[static_cast<size_t>(j)] * FeatureAt(features, j) + m_model.shift[static_cast<size_t>(j)]);
    int32_t best = -1;
    bestScore = 0.0;
    runnerUp = -1;
    // The runner-up must also beat 0, so a lone positive score leaves runnerUp at -1, which
    // DigitChar() turns into '_'.
    double runnerUpScore = 0.0;
    for (int32_t digit = 0; digit < kDigitCount; ++digit) {
        double score = -m_model.bias[static_cast<size_t>(digit)];
        for (int32_t j = 0; j < kDigitInputCount; ++j)
            score += m_scaledInputs.GetAt(j) * m_model.Weight(j, digit);
        if (score > bestScore) {
            // The old best moves down instead of being dropped. With scores 2, 5 and 3 for digits
            // 0, 1 and 2 and nothing positive after them, 0 leads first, then 1 with runner-up 0,
            // then 2 replaces 0 as runner-up because 3 is above 2.
            runnerUp = best;
            runnerUpScore = bestScore;
            best = digit;
            bestScore = score;
        } else if (score > runnerUpScore) {
            runnerUp = digit;
            runnerUpScore = score;
        }
    }
    return best;
}

char CDigitClassifier::DigitChar(int32_t index)
{
    return index >= 0 && index < kDigitCount ? kDigitChars[index] : kNoDigit;
}

int32_t CDigitClassifier::CheckAspect(int32_t index, const CVector& features) const
{
    // Has to come before the range lookup: Score() answers -1 when no digit wins, and that would
    // index outside the aspect table.
    if (index < 0 || index >= kDigitCount)
        return -1;
    const double aspect = FeatureAt(features, 0);
    return aspect >= m_model.AspectLow(index) && aspect <= m_model.AspectHigh(index) ? index : -1;
}

int32_t CDigitClassifier::Recognize(CGlyphFeatures& extractor, const LTRBRect& glyph, CTextItem* result, int32_t* best)
{
    int32_t rawWidth = 0;
    int32_t rawHeight = 0;
    extractor.Compute(kGlyphFeatureCount, m_features, rawWidth, rawHeight);
    CTextItem item;
    double score = 0.0;
    int32_t runnerUp = -1;
    const int32_t scored = Score(m_features, score, runnerUp);
    // Stored before the aspect check, so the caller may get a digit here while the return value is
    // -1.
    if (best != nullptr)
        *best = scored;
    const int32_t accepted = CheckAspect(scored, m_features);
    // A refused digit survives as the alternative: a 7 outside its range gives "*" with "7", and
    // no winner at all gives "*" with "_". An accepted digit is paired with the runner-up instead.
    if (accepted == -1) {
        item.text = "*";
        item.alternative = std::string(1, DigitChar(scored));
    } else {
        item.text = std::string(1, DigitChar(accepted));
        item.alternative = std::string(1, DigitChar(runnerUp));
    }
    item.rect = glyph;
    item.status = kRecognisedStatus;
    if (result != nullptr)
        *result = item;
    return accepted;
}

// ---- CLinearGlyphModel --------------------------------------------------------------

CLinearGlyphModel CLinearGlyphModel::Parse(std::span<const uint8_t> bytes)
{
    CModelReader reader(bytes, "glyph flag model");
    reader.ExpectHeader("MGFL", kFlagModelVersion);
    CLinearGlyphModel model;
    reader.ReadDoubles(model.scale.data(), model.scale.size());
    reader.ReadDoubles(model.shift.data(), model.shift.size());
    model.bias = reader.ReadDouble();
    reader.ReadDoubles(model.weights.data(), model.weights.size());
    reader.ExpectEnd();
    return model;
}

const CLinearGlyphModel& EmbeddedGlyphFlagModel()
{
    // Without a trained model the decision value is 0.
    static const CLinearGlyphModel model = [] {
        const auto blob = tessel::ModelBlob("glyph_flag");
        return blob.empty() ? CLinearGlyphModel{} : CLinearGlyphModel::Parse(blob);
    }();
    return model;
}

void CLinearGlyphModel::Evaluate(std::span<const double, kGlyphFeatureCount> inputs, std::span<double> result,
                                 int32_t request) const
{
    // Handled apart from the other requests because it needs no inputs and copies as many weights
    // as fit, none for an empty result.
    if (request == kFlagWeights) {
        std::copy_n(weights.begin(), std::min(weights.size(), result.size()), result.begin());
        return;
    }
    if (result.empty() || request < kFlagDecision || request > kFlagZero)
        return;
    double sum = 0.0;
    for (size_t i = 0; i < inputs.size(); ++i)
        sum += (scale[i] * inputs[i] + shift[i]) * weights[i];
    const double decision = sum - bias;
    if (request == kFlagDecision)
        result[0] = decision >= 0.0 ? 1.0 : 0.0;
    else if (request == kFlagValue)
        result[0] = decision;
    else
        result[0] = 0.0;
}

int32_t CLinearGlyphModel::Decide(const CVector& features) const
{
    // 182 features; the model's 183rd input is held at 0.
    std::array<double, kGlyphFeatureCount> inputs{};
    // Packs the features without a gap: 0 to 145 keep their index, 147 lands in input 146 and 182
    // in input 181.
    size_t next = 0;
    for (int32_t i = 0; i < kGlyphFeatureCount; ++i)
        if (i != kFlagSkippedFeature)
            inputs[next++] = FeatureAt(features, i);
    double flag = 0.0;
    Evaluate(inputs, std::span<double>(&flag, 1), kFlagDecision);
    // A decision value of exactly 0 counts as set, so with finite features the all-zero model used
    // for an empty blob answers 1.
    return flag != 0.0 ? 1 : 0;
}
