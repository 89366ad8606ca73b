#pragma once
// The part of the OCR engine that the character classifiers serve: the SVM tree
// with its rejection switch, the class range check, the engine's text items and
// its second class table. Reads feature vectors; emits class codes and text items.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recognition/engine/GlyphTextItem.h"
#include "recognition/engine/SvmModels.h"
#include "recognition/engine/SvmTree.h"

class CVector;

inline constexpr int32_t kClassTableRows = 53;
// Code page 1252 character that the tree's "gs" code stands for.
inline constexpr char kSharpS = '\xDF';

// The models the engine reads, parsed once and shared by every engine.
// Class-table blob: "MCT2", int32 version 1, double table[53][183].
struct COcrModels {
    CSvmModelSet tree;
    CSvmRangeTable ranges;
    std::vector<double> secondClassTable = std::vector<double>(size_t{kClassTableRows} * 183, 0.0);

    static std::vector<double> ParseClassTable(std::span<const uint8_t> bytes);
};

// The models built into the program; throws CModelDataError when they are damaged.
const COcrModels& EmbeddedOcrModels();

class COcrEngine {
public:
    COcrEngine() : COcrEngine(EmbeddedOcrModels()) {}
    // models must outlive the engine.
    explicit COcrEngine(const COcrModels& models);
    explicit COcrEngine(COcrModels&& models) = delete;

    void ConstructTree();
    void DestroyTree();
    const CSVM66* GetTree() const { return m_tree ? &*m_tree : nullptr; }
    bool GetRejection() const { return m_reject; }

    // Tree result with "gs" turned into the sharp s; "*" without a tree.
    std::string ClassifyGlyph(const CVector& features);
    // Whether the features leave the ranges of the class of the code given as
    // (NUL, c) for a one-character code or as its two characters.
    bool IsOutOfRange(const CVector& features, char first, char second) const;

    void AppendTextItem(const CTextItem& item) { m_textItems.push_back(item); }
    const std::vector<CTextItem>& GetTextItems() const { return m_textItems; }

    // Copies as much of the second 53 x 183 class table as destination holds.
    void CopySecondClassTable(std::span<double> destination) const;
    const std::vector<double>& GetSecondClassTable() const { return m_secondClassTable; }

private:
    const COcrModels& m_models;
    std::optional<CSVM66> m_tree;
    bool m_reject = true;
    std::vector<CTextItem> m_textItems;
    std::vector<double> m_secondClassTable;
};
