/*
 * Loads the shared models once and gives each engine its own tree and its own copy of the second
 * class table. ClassifyGlyph turns features into a code, and IsOutOfRange tests features against
 * the stored ranges of a code's class. The two are separate calls, so the caller combines their
 * answers. An engine without a tree still works but answers "*".
 */
#include "recognition/engine/SvmOcrEngine.h"

#include <algorithm>
#include <limits>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/SvmModelData.h"

namespace {

constexpr int32_t kClassTableVersion = 1;
// A glyph is out of range when its excursions, each relative to the room its class
// leaves on the feature's scale, average this much or more.
constexpr double kMaxMeanExcursion = 0.001;

} // namespace

std::vector<double> COcrModels::ParseClassTable(std::span<const uint8_t> bytes)
{
    CModelReader reader(bytes, "second class table");
    reader.ExpectHeader("MCT2", kClassTableVersion);
    std::vector<double> table(size_t{kClassTableRows} * kGlyphFeatureCount);
    reader.ReadDoubles(table.data(), table.size());
    reader.ExpectEnd();
    return table;
}

const COcrModels& EmbeddedOcrModels()
{
    // Built on the first call, with other threads waiting until it is done. If parsing throws,
    // nothing is stored and the next call tries again.
    static const COcrModels models = [] {
        // A model not trained yet is absent: no tree, ranges that accept
        // everything, a class table of zeros.
        COcrModels parsed;
        if (const auto tree = tessel::ModelBlob("svm_tree"); !tree.empty())
            parsed.tree = CSvmModelSet::Parse(tree);
        if (const auto ranges = tessel::ModelBlob("svm_ranges"); !ranges.empty())
            parsed.ranges = CSvmRangeTable::Parse(ranges);
        if (const auto table = tessel::ModelBlob("class_table2"); !table.empty())
            parsed.secondClassTable = COcrModels::ParseClassTable(table);
        return parsed;
    }();
    return models;
}

COcrEngine::COcrEngine(const COcrModels& models, const CDigitModel& digits, const CLinearGlyphModel& characterTest)
    : m_models(models),
      m_secondClassTable(size_t{kClassTableRows} * kGlyphFeatureCount, 0.0),
      m_digits(digits),
      m_characterTest(characterTest)
{
    ConstructTree();
    CopySecondClassTable(m_secondClassTable);
}

void COcrEngine::ConstructTree()
{
    m_tree.reset();
    if (m_models.tree.GetCount() > 0)
        m_tree.emplace(m_models.tree);
    // Building the tree also switches rejection back on; DestroyTree leaves the switch alone.
    m_reject = true;
}

void COcrEngine::DestroyTree()
{
    m_tree.reset();
}

std::string COcrEngine::ClassifyGlyph(const CVector& features)
{
    if (!m_tree)
        return "*";
    std::string code = m_tree->Classify(features, m_reject);
    // Only codes of two or more characters are replaced, so a plain "g" stays a letter.
    if (code.size() >= 2 && (code[0] == 'g' || code[0] == 'G'))
        code = std::string(1, kSharpS);
    return code;
}

bool COcrEngine::IsOutOfRange(const CVector& features, char first, char second) const
{
    const char lead = first != '\0' ? first : second;
    // Codes led by 'g' skip the check. RangeClassOfCode has no entry for "gs" and would measure it
    // against class 0.
    if (lead == 'g')
        return false;
    const int32_t classNumber = RangeClassOfCode(first, second);
    const int32_t count = std::min(features.GetSize(), kGlyphFeatureCount);
    double excursions = 0.0;
    for (int32_t i = 0; i < kGlyphFeatureCount; ++i) {
        // Features missing from a short vector count as 0, which can itself fall below a class's
        // low.
        const double value = i < count ? features.GetAt(i) : 0.0;
        const double low = m_models.ranges.GetLow(classNumber, i);
        const double high = m_models.ranges.GetHigh(classNumber, i);
        double excursion = std::max(0.0, value - high) + std::max(0.0, low - value);
        if (excursion > 0.0) {
            const double room = FullScaleOfFeature(i) - (high - low);
            // A range as wide as the full scale leaves no room, so one value outside it makes the
            // mean infinite and the glyph out of range.
            excursion = room > 0.0 ? excursion / room : std::numeric_limits<double>::infinity();
        }
        excursions += excursion;
    }
    // With scale 64 and range 10 to 42 the room is 32. A value of 48 adds 6 / 32 = 0.1875, a mean
    // of about 0.00102, which is out; 47 gives about 0.00085, which passes if no other feature
    // strays.
    return excursions / kGlyphFeatureCount >= kMaxMeanExcursion;
}

void COcrEngine::CopySecondClassTable(std::span<double> destination) const
{
    const auto& table = m_models.secondClassTable;
    // A destination longer than the table keeps its old values past the copied part.
    std::copy_n(table.begin(), std::min(table.size(), destination.size()), destination.begin());
}
