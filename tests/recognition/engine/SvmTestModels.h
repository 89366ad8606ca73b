#pragma once
// Tiny hand-made models for the character classifier tests.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/SvmModels.h"

// A model without support vectors whose decision value is always -rho.
SvmNodeModel ConstantModel(int32_t firstLabel, int32_t secondLabel, double rho);

// A model with one support vector: d = coefficient * features[feature] - rho.
SvmNodeModel SingleFeatureModel(int32_t firstLabel, int32_t secondLabel, int32_t feature, double coefficient,
                                double rho);

// Models for all 133 nodes: every node sends a glyph to its right side, except the
// nodes on the path to leaf, which lead to it; the leaf itself picks its class side
// (or its "*" side when rejecting).
CSvmModelSet SteeredModels(const std::string& leaf, bool rejecting);

// OCR models on SteeredModels, with ranges that accept everything.
struct COcrModels;
COcrModels SteeredOcrModels(const std::string& leaf, bool rejecting);

// The steered tree, except that leaf accepts its class exactly when the feature is at
// least threshold, and rejects it below.
CSvmModelSet LeafDecidingOn(const std::string& leaf, int32_t feature, double threshold);

// Bytes of a tree blob holding the given nodes.
std::vector<uint8_t> TreeBlob(const std::vector<std::pair<std::string, SvmNodeModel>>& nodes);

// Appends the raw bytes of a value.
template <typename T>
void AppendBytes(std::vector<uint8_t>& out, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// A feature vector of 183 zeros with the given (index, value) pairs set.
CVector Features(std::initializer_list<std::pair<int32_t, double>> values);
