/*
 * Finds a glyph's class code by walking down a fixed binary tree, with one two-way decision per
 * node. A static table gives each node's children, labels and ids; the constructor looks up its
 * row, builds both subtrees and binds the node to its model's arrays, which it only borrows.
 * Classify gets an id from PredictVector, compares it with the left id and hands the vector to
 * that child until a leaf answers. Decide overwrites a scratch buffer in the node, so two threads
 * must not classify with one tree at once.
 */
#include "recognition/engine/SvmTree.h"

#include <algorithm>
#include <array>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/SvmModelData.h"
#include "recognition/engine/SvmModels.h"

namespace {

constexpr char kRejectCode[] = "*";

// clang-format off
constexpr SvmNodeShape kShape[] = {
    // Inner nodes: name, left child, right child, left id, right id.
    {"01", "1", "_I", 1, 2, false},     {"02", "_H", "n", 5, 4, false},
    {"03", "01", "l", 1, 2, false},     {"04", "17", "h", 8, 9, false},
    {"05", "03", "i", 10, 11, false},   {"06", "02", "u", 12, 13, false},
    {"07", "05", "j", 14, 15, false},   {"08", "07", "t", 16, 17, false},
    {"09", "_B", "_R", 18, 19, false},  {"10", "08", "se", 20, 21, false},
    {"11", "sh", "sn", 22, 23, false},  {"12", "10", "_J", 24, 25, false},
    {"13", "_M", "w", 27, 26, false},   {"14", "12", "ss", 28, 29, false},
    {"15", "_F", "p", 31, 30, false},   {"16", "14", "sr", 32, 33, false},
    {"17", "b", "sf", 34, 35, false},   {"18", "06", "09", 36, 37, false},
    {"19", "15", "r", 38, 39, false},   {"20", "13", "18", 41, 40, false},
    {"21", "19", "_E", 42, 43, false},  {"22", "16", "sj", 44, 45, false},
    {"23", "20", "_D", 46, 47, false},  {"24", "22", "sl", 48, 49, false},
    {"25", "2", "z", 50, 51, false},    {"26", "_Y", "v", 53, 52, false},
    {"27", "23", "6", 55, 54, false},   {"28", "7", "_T", 56, 57, false},
    {"29", "21", "27", 59, 58, false},  {"30", "28", "29", 61, 60, false},
    {"31", "11", "24", 63, 62, false},  {"32", "f", "y", 64, 65, false},
    {"33", "04", "30", 67, 66, false},  {"34", "32", "67", 69, 68, false},
    {"35", "8", "s", 70, 71, false},    {"36", "_G", "_Q", 72, 73, false},
    {"37", "34", "k", 74, 75, false},   {"38", "35", "5", 77, 76, false},
    {"39", "d", "q", 78, 79, false},    {"41", "31", "37", 80, 81, false},
    {"42", "38", "41", 83, 82, false},  {"43", "42", "g", 84, 85, false},
    {"44", "36", "o", 87, 86, false},   {"45", "43", "c", 88, 89, false},
    {"46", "44", "45", 91, 90, false},  {"47", "46", "m", 4, 5, false},
    {"48", "47", "9", 6, 7, false},     {"49", "_K", "x", 9, 8, false},
    {"50", "48", "a", 10, 11, false},   {"51", "50", "e", 1, 2, false},
    {"52", "51", "sa", 4, 5, false},    {"53", "26", "52", 7, 6, false},
    {"54", "53", "_N", 8, 9, false},    {"55", "3", "54", 11, 10, false},
    {"56", "49", "55", 13, 12, false},  {"57", "56", "si", 14, 15, false},
    {"58", "39", "_A", 16, 17, false},  {"59", "57", "58", 18, 19, false},
    {"60", "59", "sq", 20, 21, false},  {"61", "25", "60", 23, 22, false},
    {"62", "61", "_L", 24, 25, false},  {"63", "4", "62", 27, 26, false},
    {"64", "sm", "st", 28, 29, false},  {"65", "63", "sd", 30, 31, false},
    {"66", "64", "65", 33, 32, false},  {"67", "33", "gs", 1, 2, false},
    // Leaves: name, left label, right label, left id, right id.
    {"1", "1", "*", 1, 2, true},        {"2", "2", "*", 3, 86, true},
    {"3", "3", "*", 4, 87, true},       {"4", "4", "*", 5, 88, true},
    {"5", "5", "*", 6, 89, true},       {"6", "6", "*", 7, 90, true},
    {"7", "7", "*", 8, 91, true},       {"8", "8", "*", 9, 92, true},
    {"9", "9", "*", 10, 93, true},
    {"_A", "_A", "*", 51, 69, true},    {"_B", "_B", "*", 52, 70, true},
    {"_D", "_D", "*", 53, 71, true},    {"_E", "_E", "*", 54, 72, true},
    {"_F", "_F", "*", 55, 73, true},    {"_G", "_G", "*", 56, 74, true},
    {"_H", "_H", "*", 57, 75, true},    {"_I", "_I", "*", 58, 76, true},
    {"_J", "_J", "*", 59, 77, true},    {"_K", "_K", "*", 60, 78, true},
    {"_L", "_L", "*", 61, 79, true},    {"_M", "_M", "*", 62, 80, true},
    {"_N", "_N", "*", 63, 81, true},    {"_Q", "_Q", "*", 64, 82, true},
    {"_R", "_R", "*", 65, 83, true},    {"_T", "_T", "*", 66, 84, true},
    {"_Y", "_Y", "*", 68, 133, true},
    {"a", "a", "*", 11, 94, true},      {"b", "b", "*", 12, 95, true},
    {"c", "c", "*", 13, 96, true},      {"d", "d", "*", 14, 97, true},
    {"e", "e", "*", 1, 2, true},        {"f", "f", "*", 16, 99, true},
    {"g", "g", "*", 17, 100, true},     {"gs", "*", "gs", 116, 50, true},
    {"h", "h", "*", 18, 101, true},     {"i", "i", "*", 19, 102, true},
    {"j", "j", "*", 20, 103, true},     {"k", "k", "*", 21, 104, true},
    {"l", "l", "*", 2, 4, true},        {"m", "m", "*", 43, 44, true},
    {"n", "n", "*", 24, 107, true},     {"o", "*", "o", 91, 25, true},
    {"p", "*", "p", 109, 26, true},     {"q", "*", "q", 110, 27, true},
    {"r", "*", "r", 111, 28, true},     {"s", "*", "s", 112, 29, true},
    {"sa", "*", "sa", 113, 30, true},   {"sd", "*", "sd", 8, 7, true},
    {"se", "*", "se", 115, 32, true},   {"sf", "*", "sf", 116, 33, true},
    {"sh", "*", "sh", 117, 34, true},   {"si", "*", "si", 118, 35, true},
    {"sj", "*", "sj", 119, 36, true},   {"sl", "*", "sl", 120, 37, true},
    {"sm", "*", "sm", 121, 38, true},   {"sn", "*", "sn", 122, 39, true},
    {"sq", "*", "sq", 123, 40, true},   {"sr", "*", "sr", 107, 41, true},
    {"ss", "*", "ss", 125, 42, true},   {"st", "*", "st", 126, 43, true},
    {"t", "*", "t", 102, 101, true},    {"u", "*", "u", 111, 45, true},
    {"v", "*", "v", 129, 46, true},     {"w", "*", "w", 130, 47, true},
    {"x", "*", "x", 131, 48, true},     {"y", "*", "y", 115, 49, true},
    {"z", "*", "z", 133, 50, true},
};
// clang-format on

const SvmNodeShape& ShapeOf(std::string_view name)
{
    // Names match by their whole text, so the inner node "01" and its leaf child "1" are different
    // rows. The linear scan runs only while a tree is built, not while classifying.
    const auto found = std::find_if(std::begin(kShape), std::end(kShape),
                                    [name](const SvmNodeShape& node) { return name == node.name; });
    if (found == std::end(kShape))
        throw CModelDataError("SVM tree: no node " + std::string(name));
    return *found;
}

// Looks at the first character alone, so a class code must not begin with "*". An empty label
// counts as a class code.
bool IsRejectCode(const std::string& label)
{
    return !label.empty() && label[0] == kRejectCode[0];
}

} // namespace

std::span<const SvmNodeShape> SvmTreeShape()
{
    return kShape;
}

// Builds depth first: both subtrees are complete before this node looks up its own model. An
// exception at any depth abandons the whole build, and subtrees already held by the unique_ptr
// members are freed.
CSVM::CSVM(std::string_view name, const CSvmModelSet& models) : m_name(name)
{
    const SvmNodeShape& shape = ShapeOf(name);
    if (!shape.leaf) {
        m_left = std::make_unique<CSVM>(shape.left, models);
        m_right = std::make_unique<CSVM>(shape.right, models);
    }
    m_leftLabel = shape.left;
    m_rightLabel = shape.right;
    m_leftId = shape.leftId;
    m_rightId = shape.rightId;

    const SvmNodeModel* model = models.Find(name);
    if (model == nullptr)
        throw CModelDataError("SVM tree models: no model for node " + m_name);
    // Either order of the two ids is accepted, because Predict returns a label value and not a
    // position: node "02" has ids 5 and 4, and a model listing 4 first binds as well. A foreign id
    // must be refused here, since Classify would silently send it to the right.
    const bool sameIds = (model->labels[0] == m_leftId && model->labels[1] == m_rightId)
                         || (model->labels[0] == m_rightId && model->labels[1] == m_leftId);
    if (!sameIds)
        throw CModelDataError("SVM tree models: the model of node " + m_name + " has other labels");
    // These point into the model's own storage, so besides outliving the tree the models must not
    // have these arrays resized or replaced.
    m_coefficients = model->coefficients.data();
    m_supportVectors = model->supportVectors.data();
    m_offset = &model->rho;
    m_counts = model->counts.data();
    m_labels = model->labels.data();
    m_l = model->l;
    // One slot per support vector, allocated once so that Decide can fill it without allocating on
    // each call.
    m_kernel.assign(static_cast<size_t>(m_l), 0.0);
}

// Frees the left subtree before the right; default member destruction would take them the other
// way round.
CSVM::~CSVM()
{
    m_left.reset();
    m_right.reset();
}

// Support vectors lie end to end in one array, so vector 2 starts at 2 * kGlyphFeatureCount. The
// index is widened before the multiplication to keep the product out of int32_t. features must
// hold kGlyphFeatureCount values, and k must lie in 0 .. m_l - 1.
double CSVM::Kernel(const double* features, int32_t k) const
{
    const double* vector = m_supportVectors + static_cast<size_t>(k) * kGlyphFeatureCount;
    double sum = 0.0;
    for (int32_t i = 0; i < kGlyphFeatureCount; ++i)
        sum += features[i] * vector[i];
    return sum;
}

// The kernel values are split at m_counts[0]: with m_counts[0] = 3 and m_l = 5, vectors 0 to 2 go
// into first, 3 and 4 into second. Keep the two partial sums: a single running sum can round
// differently and tip a value close to zero to the other side.
double CSVM::Decide(const double* features)
{
    for (int32_t k = 0; k < m_l; ++k)
        m_kernel[static_cast<size_t>(k)] = Kernel(features, k);
    double first = 0.0;
    double second = 0.0;
    for (int32_t k = 0; k < m_counts[0]; ++k)
        first += m_coefficients[k] * m_kernel[static_cast<size_t>(k)];
    for (int32_t k = m_counts[0]; k < m_l; ++k)
        second += m_coefficients[k] * m_kernel[static_cast<size_t>(k)];
    return first + second - *m_offset;
}

// A value of exactly zero goes to the second label. The id has meaning in this node only; the same
// numbers recur elsewhere, as 1 and 2 do in "01", "03" and "51".
int32_t CSVM::Predict(const double* features)
{
    return Decide(features) > 0.0 ? m_labels[0] : m_labels[1];
}

int32_t CSVM::PredictVector(const CVector& features)
{
    // A shorter vector reads as zeros past its end.
    std::array<double, kGlyphFeatureCount> values{};
    // Elements past kGlyphFeatureCount are ignored, which also keeps the copy inside the array.
    const int32_t count = std::min(features.GetSize(), kGlyphFeatureCount);
    std::copy_n(features.GetData(), count, values.begin());
    return Predict(values.data());
}

std::string CSVM::Classify(const CVector& features, bool reject)
{
    // Anything but the left id means right; the constructor's check of the ids is what makes this
    // sound.
    const bool leftSide = PredictVector(features) == m_leftId;
    CSVM* child = leftSide ? m_left.get() : m_right.get();
    if (child != nullptr)
        return child->Classify(features, reject);

    const std::string& chosen = leftSide ? m_leftLabel : m_rightLabel;
    const std::string& other = leftSide ? m_rightLabel : m_leftLabel;
    // At leaf "o" (left "*", right "o") id 25 answers "o". Id 91 picks "*", which gives "*o" with
    // reject and plain "o" without, so without reject a leaf names its class even when its own
    // model decided against it.
    if (!IsRejectCode(chosen))
        return chosen;
    return reject ? kRejectCode + other : other;
}
