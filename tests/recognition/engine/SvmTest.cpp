/*
 * Exercises the tree of two-class SVM nodes that reads a glyph, from the model bytes up to the
 * engine that answers with text. Hand-made model sets steer the decisions towards a chosen leaf,
 * so the expected answer is known without training data. A tree is built from a model set,
 * Classify walks it, and the engine adds its own handling of the sharp s, of a destroyed tree and
 * of out-of-range features. The parser tests assemble blobs in memory and damage copies of them.
 * Only the last test depends on the built-in models.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SvmTestModels.h"
#include "recognition/engine/SvmModelData.h"
#include "recognition/engine/SvmModels.h"
#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/SvmTree.h"

namespace {

// Adds names to the caller's set without clearing it, so the set must start empty. Comparing its
// size with the returned count then reveals duplicate names.
int CountNodes(const CSVM* node, std::set<std::string>& names)
{
    if (node == nullptr)
        return 0;
    names.insert(node->GetName());
    return 1 + CountNodes(node->GetLeftChild(), names) + CountNodes(node->GetRightChild(), names);
}

// Searches a node before its children and the left subtree before the right. A null child ends the
// descent and doubles as the "not found" result.
const CSVM* FindNode(const CSVM* node, const std::string& name)
{
    if (node == nullptr || node->GetName() == name)
        return node;
    const CSVM* left = FindNode(node->GetLeftChild(), name);
    return left != nullptr ? left : FindNode(node->GetRightChild(), name);
}

}  // namespace

TEST(SvmTree, RootBuildsTheWholeTree)
{
    const CSvmModelSet models = SteeredModels("z", false);
    const CSVM66 root(models);
    std::set<std::string> names;
    // 66 inner nodes and 67 leaves make 133. The same number of distinct names means that no node
    // was built twice.
    EXPECT_EQ(CountNodes(&root, names), 133);
    EXPECT_EQ(names.size(), 133u);
    EXPECT_EQ(names.count("40"), 0u);

    const CSVM* node03 = FindNode(&root, "03");
    ASSERT_NE(node03, nullptr);
    EXPECT_EQ(node03->GetLeftLabel(), "01");
    EXPECT_EQ(node03->GetRightLabel(), "l");
    EXPECT_EQ(node03->GetLeftChild()->GetName(), "01");

    // A leaf has no children: its two labels are the rejection "*" and its own name, and the ids
    // are the class labels its model must carry.
    const CSVM* leafO = FindNode(&root, "o");
    ASSERT_NE(leafO, nullptr);
    EXPECT_EQ(leafO->GetLeftLabel(), "*");
    EXPECT_EQ(leafO->GetRightLabel(), "o");
    EXPECT_EQ(leafO->GetLeftId(), 91);
    EXPECT_EQ(leafO->GetRightId(), 25);
    EXPECT_EQ(leafO->GetLeftChild(), nullptr);
}

// Checks the static table alone, without models: the 66 inner nodes give 132 child links, one for
// each of the 133 nodes except the root.
TEST(SvmTree, ShapeIsATreeOfSixtySixInnerNodesAndSixtySevenLeaves)
{
    std::map<std::string, int> parents;
    int inner = 0;
    int leaves = 0;
    for (const SvmNodeShape& node : SvmTreeShape()) {
        if (node.leaf) {
            ++leaves;
            // Comparing the two results for inequality demands that exactly one side is "*"; both
            // or neither fails.
            EXPECT_NE(std::strcmp(node.left, "*") == 0, std::strcmp(node.right, "*") == 0) << node.name;
            EXPECT_TRUE(std::strcmp(node.left, node.name) == 0 || std::strcmp(node.right, node.name) == 0);
        } else {
            ++inner;
            ++parents[node.left];
            ++parents[node.right];
        }
    }
    EXPECT_EQ(inner, 66);
    EXPECT_EQ(leaves, 67);
    // Indexing the map creates a zero for a name that no inner node mentions, so an orphan shows
    // up as 0 against the expected 1.
    for (const SvmNodeShape& node : SvmTreeShape())
        EXPECT_EQ(parents[node.name], std::string(node.name) == "66" ? 0 : 1) << node.name;
}

TEST(SvmTree, MissingOrMismatchedModelsFailTheConstruction)
{
    CSvmModelSet models = SteeredModels("z", false);
    models.Add("52", ConstantModel(4, 6, 0.0));  // ids 4 and 5 expected
    EXPECT_THROW(CSVM66 root(models), CModelDataError);

    // Each model here gets its right id first, the reverse of the shape's order. The set is
    // complete except for "sq", so the first construction can fail only for that gap.
    CSvmModelSet partial;
    for (const SvmNodeShape& node : SvmTreeShape())
        if (std::string(node.name) != "sq")
            partial.Add(node.name, ConstantModel(node.rightId, node.leftId, 0.0));
    EXPECT_THROW(CSVM66 root(partial), CModelDataError);
    partial.Add("sq", ConstantModel(123, 40, 0.0));
    EXPECT_NO_THROW(CSVM66 root(partial)) << "labels may come in either order";
}

TEST(SvmTree, NodeDecision)
{
    CSvmModelSet models;
    // Two support vectors, one per class: d = 2 f3 + 0.5 f7 - 4.
    SvmNodeModel model = ConstantModel(57, 75, 4.0);
    model.l = 2;
    model.counts = {1, 1};
    // One row of kGlyphFeatureCount values per support vector, back to back: index 3 is feature 3
    // of the first vector, and kGlyphFeatureCount + 7 is feature 7 of the second.
    model.supportVectors.assign(2 * kGlyphFeatureCount, 0.0);
    model.supportVectors[3] = 1.0;
    model.supportVectors[kGlyphFeatureCount + 7] = 1.0;
    model.coefficients = {2.0, 0.5};
    models.Add("_H", model);
    CSVM leaf("_H", models);

    // 2 * 1 + 0.5 * 4 - 4 = 0, exactly on the border. Moving f3 to 1.5 gives d = 1 and the first
    // label, moving it to 0.5 gives d = -1 and the second.
    const CVector atZero = Features({{3, 1.0}, {7, 4.0}});
    EXPECT_DOUBLE_EQ(leaf.Decide(atZero.GetData()), 0.0);
    EXPECT_EQ(leaf.Predict(atZero.GetData()), 75) << "d = 0 picks the second label";
    EXPECT_EQ(leaf.PredictVector(Features({{3, 1.5}, {7, 4.0}})), 57);
    EXPECT_EQ(leaf.PredictVector(Features({{3, 0.5}, {7, 4.0}})), 75);
    // The kernel is the plain dot product: support vector 1 has a single 1 at feature 7, where the
    // input holds 4.
    EXPECT_DOUBLE_EQ(leaf.Kernel(atZero.GetData(), 1), 4.0);

    // Holds features 0 to 4 only, so f7 is absent: d = 2 * 3 + 0 - 4 = 2, which is positive and
    // picks 57.
    CVector shortVector(5);
    shortVector.SetAt(3, 3.0);
    EXPECT_EQ(leaf.PredictVector(shortVector), 57) << "missing features read as 0";
}

TEST(SvmTree, LeafAnswersWithAndWithoutRejection)
{
    // Leaf z: "*" on the left (133), "z" on the right (50); f0 > 1 picks the left id.
    CSvmModelSet models = SteeredModels("z", false);
    // Takes the place of the steered model already stored under "z". With f0 = 5, d = 5 - 1 = 4
    // picks "*"; with f0 = 1, d = 0 falls to the second label, "z".
    models.Add("z", SingleFeatureModel(133, 50, 0, 1.0, 1.0));
    CSVM66 root(models);
    const CVector rejected = Features({{0, 5.0}});
    const CVector accepted = Features({{0, 1.0}});
    // A rejected glyph still names the leaf it reached, behind a "*". With rejection switched off
    // the same leaf gives its bare name.
    EXPECT_EQ(root.Classify(rejected, true), "*z");
    EXPECT_EQ(root.Classify(rejected, false), "z");
    EXPECT_EQ(root.Classify(accepted, true), "z");
    EXPECT_EQ(root.Classify(accepted, false), "z");

    const COcrModels rejecting = SteeredOcrModels("z", true);
    COcrEngine engine(rejecting);
    EXPECT_TRUE(engine.GetRejection());
    EXPECT_EQ(engine.ClassifyGlyph(Features({})), "*z");
}

// The same empty feature list goes in for each leaf, so the models alone decide which leaf is
// reached and whether it rejects.
TEST(SvmTree, EveryLeafIsReachable)
{
    for (const SvmNodeShape& node : SvmTreeShape()) {
        if (!node.leaf)
            continue;
        const CSvmModelSet toClass = SteeredModels(node.name, false);
        EXPECT_EQ(CSVM66(toClass).Classify(Features({}), true), node.name);
        const CSvmModelSet toReject = SteeredModels(node.name, true);
        EXPECT_EQ(CSVM66(toReject).Classify(Features({}), true), std::string("*") + node.name);
    }
}

// The leaf name "gs" becomes the single character kSharpS only when the glyph is accepted. A
// rejection keeps the two-letter name, and a plain "g" is left alone.
TEST(OcrEngine, SharpS)
{
    const COcrModels accepting = SteeredOcrModels("gs", false);
    COcrEngine engine(accepting);
    EXPECT_EQ(engine.ClassifyGlyph(Features({})), std::string(1, kSharpS));
    const COcrModels rejecting = SteeredOcrModels("gs", true);
    COcrEngine rejectingEngine(rejecting);
    EXPECT_EQ(rejectingEngine.ClassifyGlyph(Features({})), "*gs");
    const COcrModels letterG = SteeredOcrModels("g", false);
    EXPECT_EQ(COcrEngine(letterG).ClassifyGlyph(Features({})), "g");
}

// Without a tree the engine answers a bare "*", with no leaf name after it. ConstructTree takes no
// argument, so it works from what the engine kept since its construction.
TEST(OcrEngine, TreeCanBeDestroyedAndRebuilt)
{
    const COcrModels models = SteeredOcrModels("k", false);
    COcrEngine engine(models);
    engine.DestroyTree();
    EXPECT_EQ(engine.GetTree(), nullptr);
    EXPECT_EQ(engine.ClassifyGlyph(Features({})), "*");
    engine.ConstructTree();
    EXPECT_EQ(engine.ClassifyGlyph(Features({})), "k");
}

TEST(OcrEngine, RangeClassNumbers)
{
    struct Case {
        char first;
        char second;
        int32_t classNumber;
    };
    // The digits 1 to 9 take 0 to 8, the small letters 9 to 34, then come the "_" and "s" codes.
    // Codes without a class, such as '0' or "_C", also yield 0, so a result of 0 does not by
    // itself mean the digit 1.
    for (const Case c : {Case{'\0', '1', 0}, Case{'\0', '9', 8}, Case{'\0', 'a', 9}, Case{'\0', 'z', 34},
                         Case{'_', 'A', 35}, Case{'_', 'B', 36}, Case{'_', 'Y', 51}, Case{'s', 'a', 52},
                         Case{'s', 'd', 53}, Case{'s', 't', 65}, Case{'\0', '0', 0}, Case{'_', 'C', 0},
                         Case{'s', 'c', 0}, Case{'x', 'y', 0}, Case{'_', '\0', 0}}) {
        EXPECT_EQ(RangeClassOfCode(c.first, c.second), c.classNumber) << c.first << c.second;
    }
}

TEST(OcrEngine, RangeCheck)
{
    COcrModels models = SteeredOcrModels("a", false);
    const int32_t classA = RangeClassOfCode('\0', 'a');
    // Feature 117 spans 0..1048 of its scale 2048: the class leaves a room of 1000.
    ASSERT_TRUE(models.ranges.SetRange(classA, 117, 0, 1048));
    // Feature 5 has a scale of 64 and this range is 10 wide, which leaves a room of 54.
    ASSERT_TRUE(models.ranges.SetRange(classA, 5, 10, 20));
    ASSERT_TRUE(models.ranges.SetRange(classA, 6, 0, 64));  // no room left
    ASSERT_FALSE(models.ranges.SetRange(classA, 7, 20, 10));
    ASSERT_FALSE(models.ranges.SetRange(classA, 0, 0, 100)) << "wider than the scale";
    COcrEngine engine(models);

    struct Case {
        const char* name;
        CVector features;
        char first;
        char second;
        bool out;
    };
    // Excursions are divided by the feature's room and summed, with the limit between 0.18 and
    // 0.183. For feature 5, the value 9 gives 1 / 54 = 0.019 and passes, while 0 gives 10 / 54 =
    // 0.185 and fails. In the combined case 100 / 1000 + 5 / 54 = 0.193 fails, though each part
    // alone would pass.
    const Case cases[] = {
        {"inside every range", Features({{117, 1048}, {5, 10}}), '\0', 'a', false},
        {"excursion of 0.183 of the room", Features({{117, 1048 + 183}, {5, 10}}), '\0', 'a', true},
        {"excursion of 0.18 of the room", Features({{117, 1048 + 180}, {5, 10}}), '\0', 'a', false},
        {"slightly below the lowest value", Features({{117, 500}, {5, 9}}), '\0', 'a', false},
        {"far below the lowest value", Features({{117, 500}, {5, 0}}), '\0', 'a', true},
        {"two small excursions add up", Features({{117, 1048 + 100}, {5, 5}}), '\0', 'a', true},
        {"no room", Features({{117, 0}, {5, 10}, {6, 65}}), '\0', 'a', true},
        {"another class's ranges", Features({{117, 1048 + 183}, {5, 10}}), '_', 'A', false},
        {"letter g skips the check", Features({{117, 2000}, {6, 99}}), '\0', 'g', false},
        {"sharp s skips the check", Features({{117, 2000}, {6, 99}}), 'g', 's', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine.IsOutOfRange(c.features, c.first, c.second), c.out) << c.name;
}

TEST(OcrEngine, SecondClassTableIsCopiedAtConstruction)
{
    COcrModels models = SteeredOcrModels("a", false);
    // Each entry holds its own index, so a copy that is shifted or reordered shows in the
    // comparison.
    for (size_t i = 0; i < models.secondClassTable.size(); ++i)
        models.secondClassTable[i] = double(i);
    COcrEngine engine(models);
    EXPECT_EQ(engine.GetSecondClassTable(), models.secondClassTable);
    // The destination's size sets how much is copied: five slots receive the first five entries,
    // and the vector does not grow.
    std::vector<double> small(5, -1.0);
    engine.CopySecondClassTable(small);
    EXPECT_EQ(small, (std::vector<double>{0, 1, 2, 3, 4}));

    // A fresh item already counts as an unread glyph, "*" with status -1, and the engine takes it
    // into its list like any other.
    CTextItem item;
    EXPECT_EQ(item.text, "*");
    EXPECT_EQ(item.status, -1);
    engine.AppendTextItem(item);
    EXPECT_EQ(engine.GetTextItems().size(), 1u);
}

TEST(SvmModels, ParsesATreeBlob)
{
    const std::vector<uint8_t> blob =
        TreeBlob({{"_H", SingleFeatureModel(57, 75, 3, 2.0, 1.5)}, {"66", ConstantModel(33, 32, 0.25)}});
    const CSvmModelSet models = CSvmModelSet::Parse(blob);
    EXPECT_EQ(models.GetCount(), 2u);
    const SvmNodeModel* h = models.Find("_H");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->l, 1);
    EXPECT_EQ(h->labels[1], 75);
    EXPECT_EQ(h->supportVectors[3], 1.0);
    EXPECT_EQ(h->coefficients[0], 2.0);
    EXPECT_EQ(h->rho, 1.5);
    EXPECT_EQ(models.Find("66")->rho, 0.25);
    // Lookup needs the whole name: "6" does not match the stored "66", and a miss gives null.
    EXPECT_EQ(models.Find("6"), nullptr);
}

TEST(SvmModels, DamagedTreeBlobsAreRefused)
{
    const std::vector<uint8_t> good = TreeBlob({{"_H", SingleFeatureModel(57, 75, 3, 2.0, 1.5)}});
    constexpr size_t kFirstRecord = 16 + 8;  // header, then the name
    // Overwrites four bytes in a fresh copy, so each case differs from the valid blob in one field
    // only.
    const auto withInt = [&good](size_t offset, int32_t value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // The valid blob holds one node with one support vector, so a node count of 2 or a class count
    // of 2 contradicts the rest. One byte too few or too many is refused as well. The huge count,
    // multiplied by the feature count, no longer fits 32 bits.
    const Case cases[] = {
        {"empty", {}},
        {"wrong magic", withInt(0, 0x4d4d4d4d)},
        {"wrong version", withInt(4, 2)},
        {"more nodes than stored", withInt(8, 2)},
        {"negative node count", withInt(8, -1)},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"trailing bytes", trailing},
        {"negative support-vector count", withInt(kFirstRecord, -1)},
        {"huge support-vector count", withInt(kFirstRecord, 0x7fffffff)},
        {"counts do not add up", withInt(kFirstRecord + 12, 2)},
        {"negative class count", withInt(kFirstRecord + 16, -1)},
        {"the same node twice",
         TreeBlob({{"_H", ConstantModel(57, 75, 0)}, {"_H", ConstantModel(57, 75, 0)}})},
    };
    for (const Case& c : cases)
        EXPECT_THROW(CSvmModelSet::Parse(c.bytes), CModelDataError) << c.name;
}

TEST(SvmModels, RangeBlobs)
{
    std::vector<uint8_t> blob = {'M', 'S', 'V', 'R'};
    AppendBytes(blob, int32_t{1});
    // Two rows per class, the lowest values and then the highest. Here each range runs from 1 to
    // one below the feature's full scale.
    for (int32_t row = 0; row < 2 * kRangeClassCount; ++row)
        for (int32_t i = 0; i < kGlyphFeatureCount; ++i)
            AppendBytes(blob, row % 2 == 0 ? int32_t{1} : FullScaleOfFeature(i) - 1);
    const CSvmRangeTable table = CSvmRangeTable::Parse(blob);
    EXPECT_EQ(table.GetLow(65, 182), 1);
    EXPECT_EQ(table.GetHigh(0, 117), 2047);

    // The values start after 8 bytes, 4 bytes each. Value 0 is the lowest of class 0, feature 0,
    // where 99 exceeds the highest, 98. Value 183 opens the next row, the highest of that feature,
    // where 200 - 1 = 199 exceeds the scale of 99.
    const auto damaged = [&blob](size_t value, int32_t content) {
        std::vector<uint8_t> bytes = blob;
        std::memcpy(bytes.data() + 8 + 4 * value, &content, sizeof content);
        return bytes;
    };
    EXPECT_THROW(CSvmRangeTable::Parse(damaged(0, 99)), CModelDataError) << "lowest above highest";
    EXPECT_THROW(CSvmRangeTable::Parse(damaged(183, 200)), CModelDataError) << "wider than the scale";
    EXPECT_THROW(CSvmRangeTable::Parse(std::span(blob).first(blob.size() - 4)), CModelDataError);
}

TEST(SvmModels, FullScale)
{
    // The features sit on both sides of the changes of scale, such as 68 and 69, 116 and 117, or
    // 118 and 119.
    const std::pair<int32_t, int32_t> cases[] = {{0, 99}, {1, 64}, {2, 64}, {3, 91}, {4, 91}, {5, 64},
                                                 {7, 91}, {68, 91}, {69, 100}, {116, 100}, {117, 2048},
                                                 {118, 2048}, {119, 64}, {182, 64}};
    for (const auto& [feature, scale] : cases)
        EXPECT_EQ(FullScaleOfFeature(feature), scale) << feature;
}

TEST(SvmModels, BuiltInModelsBuildTheTreeWhenTrained)
{
    const COcrModels& models = EmbeddedOcrModels();
    // Checked ahead of the branch below, so the table must have its full size even when no tree is
    // stored.
    EXPECT_EQ(models.secondClassTable.size(), 53u * 183u);
    COcrEngine engine;
    if (tessel::ModelBlob("svm_tree").empty()) {
        // Not trained yet: no tree, and every glyph is rejected.
        EXPECT_EQ(engine.GetTree(), nullptr);
        EXPECT_EQ(engine.ClassifyGlyph(Features({})), "*");
        return;
    }
    std::set<std::string> names;
    EXPECT_EQ(CountNodes(engine.GetTree(), names), 133);
    // The text depends on the trained data, so the test asks only for some answer.
    EXPECT_FALSE(engine.ClassifyGlyph(Features({})).empty());
}
