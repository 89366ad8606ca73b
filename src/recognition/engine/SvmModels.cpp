/*
 * Turns two binary blobs into lookup structures: a map from node name to linear model, and a table
 * of lowest and highest feature values per class. Both Parse functions read through CModelReader
 * in stored order, check what they read and throw CModelDataError on a mismatch. RangeClassOfCode
 * maps a tree code to the class number that the range lookups take, and FullScaleOfFeature limits
 * how wide a range may be.
 */
#include "recognition/engine/SvmModels.h"

#include <string>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/SvmModelData.h"

namespace {

constexpr int32_t kTreeVersion = 1;
constexpr int32_t kRangeVersion = 1;
constexpr size_t kNodeNameWidth = 8;
constexpr size_t kRangeRowCount = 2 * kRangeClassCount;

// Capitals and punctuation second letters in class order.
constexpr std::string_view kCapitalClasses = "ABDEFGHIJKLMNQRTY";
constexpr std::string_view kPunctuationClasses = "adefhijlmnqrst";
// The bases follow the class order: digits 0 to 8, letters 9 to 34, 17 capitals 35 to 51, 14
// punctuation codes 52 to 65. Changing the length or order of a list shifts classes away from
// their rows in the range blob.
constexpr int32_t kFirstLetterClass = 9;
constexpr int32_t kFirstCapitalClass = 35;
constexpr int32_t kFirstPunctuationClass = 52;

// Class 2, feature 5 has its low in row 4, at 4 * 183 + 5 = 737, and its high one row later, at
// 920.
size_t RangeIndex(int32_t row, int32_t feature)
{
    return static_cast<size_t>(row) * kGlyphFeatureCount + static_cast<size_t>(feature);
}

bool ValidClassAndFeature(int32_t classNumber, int32_t feature)
{
    return classNumber >= 0 && classNumber < kRangeClassCount && feature >= 0 && feature < kGlyphFeatureCount;
}

// Limits only the width of a range, not where it lies. The subtraction runs in 64 bits because
// bounds read from a blob may be too far apart for int32.
bool RangeFits(int32_t feature, int32_t low, int32_t high)
{
    return low <= high && int64_t{high} - low <= FullScaleOfFeature(feature);
}

// Diagonal run lengths reach 91 in the scale that the ranges were measured on.
bool IsDiagonalRunFeature(int32_t feature)
{
    // Picks the last two of each group of four, counted from feature 1: 3, 4, 7, 8 and so on up to
    // 67 and 68.
    return (feature - 1) % 4 >= 2;
}

} // namespace

// ---- CSvmModelSet -------------------------------------------------------------------

CSvmModelSet CSvmModelSet::Parse(std::span<const uint8_t> bytes)
{
    CModelReader reader(bytes, "SVM tree models");
    reader.ExpectHeader("MSVT", kTreeVersion);
    const int32_t nodeCount = reader.ReadInt32();
    // The value is not used; reading it moves the position on to the first node.
    reader.ReadInt32();
    if (nodeCount < 0)
        reader.Fail("bad node count");
    CSvmModelSet set;
    for (int32_t n = 0; n < nodeCount; ++n) {
        const std::string name = reader.ReadName(kNodeNameWidth);
        // Add would replace an earlier node of the same name, so a duplicate has to be caught
        // before it.
        if (set.Find(name) != nullptr)
            reader.Fail("node " + name + " appears twice");
        SvmNodeModel model;
        model.l = reader.ReadInt32();
        model.labels[0] = reader.ReadInt32();
        model.labels[1] = reader.ReadInt32();
        model.counts[0] = reader.ReadInt32();
        model.counts[1] = reader.ReadInt32();
        reader.ReadInt32();
        if (model.l < 0)
            reader.Fail("node " + name + " has a negative support-vector count");
        const uint64_t vectorValues = uint64_t(model.l) * kGlyphFeatureCount;
        // Checks the room for vectors, coefficients and rho together before any resize, so a
        // damaged count raises an error instead of a huge allocation. For l = 2 that is 366 + 2 +
        // 1 = 369 doubles.
        reader.Require(vectorValues + uint64_t(model.l) + 1, sizeof(double));
        model.supportVectors.resize(vectorValues);
        reader.ReadDoubles(model.supportVectors.data(), model.supportVectors.size());
        model.coefficients.resize(static_cast<size_t>(model.l));
        reader.ReadDoubles(model.coefficients.data(), model.coefficients.size());
        model.rho = reader.ReadDouble();
        set.Add(name, std::move(model)); // checks the per-class counts
    }
    reader.ExpectEnd();
    return set;
}

// Throws before touching the map, so a rejected model leaves the set as it was. A whole model
// under a known name replaces the old one.
void CSvmModelSet::Add(const std::string& nodeName, SvmNodeModel model)
{
    const size_t l = static_cast<size_t>(model.l);
    if (model.l < 0 || model.counts[0] < 0 || model.counts[1] < 0
        || int64_t{model.counts[0]} + model.counts[1] != model.l
        || model.supportVectors.size() != l * kGlyphFeatureCount || model.coefficients.size() != l)
        throw CModelDataError("SVM tree models: node " + nodeName + " is not whole");
    m_models.insert_or_assign(nodeName, std::move(model));
}

// The map's transparent comparator allows the lookup without building a string. The pointer refers
// into the set, so it must not outlive it; null means no such node.
const SvmNodeModel* CSvmModelSet::Find(std::string_view nodeName) const
{
    const auto found = m_models.find(nodeName);
    return found != m_models.end() ? &found->second : nullptr;
}

// ---- Ranges -------------------------------------------------------------------------

int32_t FullScaleOfFeature(int32_t feature)
{
    if (feature == 0)
        return 99;
    if (feature <= 68)
        return IsDiagonalRunFeature(feature) ? 91 : 64;
    if (feature <= 116)
        return 100;
    if (feature <= 118)
        return 2048;
    return 64;
}

// The position in the letter list gives the class: "_D" is 35 + 2 = 37 and "sd" is 52 + 1 = 53.
// Codes outside the table share class 0 with '1', so the result alone cannot tell them apart.
int32_t RangeClassOfCode(char first, char second)
{
    if (first == '\0') {
        if (second >= '1' && second <= '9')
            return second - '1';
        if (second >= 'a' && second <= 'z')
            return kFirstLetterClass + (second - 'a');
        return 0;
    }
    const auto indexIn = [second](std::string_view letters, int32_t base) {
        const size_t at = letters.find(second);
        return second != '\0' && at != std::string_view::npos ? base + static_cast<int32_t>(at) : 0;
    };
    if (first == '_')
        return indexIn(kCapitalClasses, kFirstCapitalClass);
    if (first == 's')
        return indexIn(kPunctuationClasses, kFirstPunctuationClass);
    return 0;
}

CSvmRangeTable::CSvmRangeTable() : m_rows(kRangeRowCount * kGlyphFeatureCount, 0)
{
    // The fill has already set the lows to 0, so only the odd rows, the highs, are written.
    for (int32_t k = 0; k < kRangeClassCount; ++k)
        for (int32_t i = 0; i < kGlyphFeatureCount; ++i)
            m_rows[RangeIndex(2 * k + 1, i)] = FullScaleOfFeature(i);
}

CSvmRangeTable CSvmRangeTable::Parse(std::span<const uint8_t> bytes)
{
    CModelReader reader(bytes, "SVM class ranges");
    reader.ExpectHeader("MSVR", kRangeVersion);
    CSvmRangeTable table;
    reader.ReadInt32s(table.m_rows.data(), table.m_rows.size());
    reader.ExpectEnd();
    // The rows were filled directly, without SetRange, so the same width rule is applied here
    // before the table is handed out.
    for (int32_t k = 0; k < kRangeClassCount; ++k)
        for (int32_t i = 0; i < kGlyphFeatureCount; ++i)
            if (!RangeFits(i, table.GetLow(k, i), table.GetHigh(k, i)))
                throw CModelDataError("SVM class ranges: class " + std::to_string(k) + " feature " + std::to_string(i)
                                      + " has a range that does not fit its scale");
    return table;
}

bool CSvmRangeTable::SetRange(int32_t classNumber, int32_t feature, int32_t low, int32_t high)
{
    if (!ValidClassAndFeature(classNumber, feature) || !RangeFits(feature, low, high))
        return false;
    m_rows[RangeIndex(2 * classNumber, feature)] = low;
    m_rows[RangeIndex(2 * classNumber + 1, feature)] = high;
    return true;
}

int32_t CSvmRangeTable::GetLow(int32_t classNumber, int32_t feature) const
{
    return ValidClassAndFeature(classNumber, feature) ? m_rows[RangeIndex(2 * classNumber, feature)] : 0;
}

int32_t CSvmRangeTable::GetHigh(int32_t classNumber, int32_t feature) const
{
    return ValidClassAndFeature(classNumber, feature) ? m_rows[RangeIndex(2 * classNumber + 1, feature)] : 0;
}
