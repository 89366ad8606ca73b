/*
 * Builds small classifier models whose decisions can be worked out by hand. SteeredModels walks
 * the node tree and gives each node a model that ignores its input, so that a glyph ends at a
 * chosen leaf; LeafDecidingOn then gives that leaf a model reading one feature. Throughout, a
 * node's decision value is d = coefficient * feature - rho, and a positive d picks the first
 * label, which is the node's left id. TreeBlob writes such models out as bytes.
 */
#include "SvmTestModels.h"

#include <cstring>

#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/SvmTree.h"

COcrModels SteeredOcrModels(const std::string& leaf, bool rejecting)
{
    COcrModels models;
    models.tree = SteeredModels(leaf, rejecting);
    return models;
}

CSvmModelSet LeafDecidingOn(const std::string& leaf, int32_t feature, double threshold)
{
    CSvmModelSet models = SteeredModels(leaf, false);
    for (const SvmNodeShape& node : SvmTreeShape()) {
        if (node.name != leaf)
            continue;
        // d = sign * (value - threshold + 0.5); a positive d picks the left side.
        const double sign = std::strcmp(node.left, "*") != 0 ? 1.0 : -1.0;
        // With the class on the left and a threshold of 3, a value of 3 gives d = 0.5 and a value
        // of 2 gives d = -0.5. The switch sits at 2.5, so whole-number features stay clear of d =
        // 0.
        models.Add(leaf, SingleFeatureModel(node.leftId, node.rightId, feature, sign, sign * (threshold - 0.5)));
    }
    return models;
}

SvmNodeModel ConstantModel(int32_t firstLabel, int32_t secondLabel, double rho)
{
    SvmNodeModel model;
    model.labels = {firstLabel, secondLabel};
    model.rho = rho;
    return model;
}

SvmNodeModel SingleFeatureModel(int32_t firstLabel, int32_t secondLabel, int32_t feature, double coefficient,
                                double rho)
{
    SvmNodeModel model = ConstantModel(firstLabel, secondLabel, rho);
    model.l = 1;
    model.counts = {1, 0};
    // A unit vector, so its dot product with a glyph's features is just the chosen feature. The
    // index is not checked and must lie between 0 and kGlyphFeatureCount - 1.
    model.supportVectors.assign(kGlyphFeatureCount, 0.0);
    model.supportVectors[static_cast<size_t>(feature)] = 1.0;
    model.coefficients = {coefficient};
    return model;
}

CSvmModelSet SteeredModels(const std::string& leaf, bool rejecting)
{
    // Holds pointers that are used after the loop below has ended, so SvmTreeShape must hand out
    // storage that outlives it.
    std::map<std::string, const SvmNodeShape*> parentOf;
    for (const SvmNodeShape& node : SvmTreeShape()) {
        if (!node.leaf) {
            parentOf[node.left] = &node;
            parentOf[node.right] = &node;
        }
    }
    // Side each node on the path must choose: true for left.
    std::map<std::string, bool> goLeft;
    // Climbs from the leaf until it reaches the root, which is nobody's child. A name that is not
    // in the tree yields no path, and every node then goes right.
    for (std::string child = leaf; parentOf.count(child) != 0;) {
        const SvmNodeShape* parent = parentOf[child];
        goLeft[parent->name] = child == parent->left;
        child = parent->name;
    }
    CSvmModelSet models;
    for (const SvmNodeShape& node : SvmTreeShape()) {
        bool left = false;
        if (node.name == leaf) {
            const bool classOnLeft = std::strcmp(node.left, "*") != 0;
            // Left is chosen when the class is there and is wanted, or when "*" is there and the
            // glyph is to be rejected.
            left = classOnLeft != rejecting;
        } else if (goLeft.count(node.name) != 0) {
            left = goLeft[node.name];
        }
        // d = -rho: negative rho picks the first label (the left id).
        models.Add(node.name, ConstantModel(node.leftId, node.rightId, left ? -1.0 : 1.0));
    }
    return models;
}

std::vector<uint8_t> TreeBlob(const std::vector<std::pair<std::string, SvmNodeModel>>& nodes)
{
    std::vector<uint8_t> out = {'M', 'S', 'V', 'T'};
    AppendBytes(out, int32_t{1});
    AppendBytes(out, static_cast<int32_t>(nodes.size()));
    AppendBytes(out, int32_t{0});
    for (const auto& [name, model] : nodes) {
        char padded[8] = {};
        // Shorter names are filled up with zeros and longer ones cut; a name of exactly eight
        // bytes has no terminator.
        std::memcpy(padded, name.data(), std::min<size_t>(name.size(), sizeof padded));
        out.insert(out.end(), padded, padded + sizeof padded);
        AppendBytes(out, model.l);
        AppendBytes(out, model.labels[0]);
        AppendBytes(out, model.labels[1]);
        AppendBytes(out, model.counts[0]);
        AppendBytes(out, model.counts[1]);
        AppendBytes(out, int32_t{0});
        // How many doubles go out depends on the vectors' sizes and not on l, so the caller keeps
        // the two in step.
        for (double v : model.supportVectors)
            AppendBytes(out, v);
        for (double v : model.coefficients)
            AppendBytes(out, v);
        AppendBytes(out, model.rho);
    }
    return out;
}

CVector Features(std::initializer_list<std::pair<int32_t, double>> values)
{
    CVector features(kGlyphFeatureCount);
    for (const auto& [index, value] : values)
        features.SetAt(index, value);
    return features;
}
