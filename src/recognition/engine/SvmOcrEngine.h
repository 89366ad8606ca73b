#pragma once
// The optical character reader of text recognition, one per page text recogniser:
// the SVM tree with its rejection switch and range check, the reading of glyph
// components into text items (dots and dashes, re-reading with neighbouring ink,
// splitting, digits), and the assembly of the page glyph list into lines and words.
// Reads 1-bit component images and the source image; emits text items and lines.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "recognition/engine/DigitClassifier.h"
#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/GlyphPicture.h"
#include "recognition/engine/GlyphTextItem.h"
#include "recognition/engine/SvmModels.h"
#include "recognition/engine/SvmTree.h"
#include "recognition/engine/TextLines.h"

class CImage;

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
    // The models must outlive the engine.
    explicit COcrEngine(const COcrModels& models, const CDigitModel& digits = EmbeddedDigitModel(),
                        const CLinearGlyphModel& characterTest = EmbeddedGlyphFlagModel());
    explicit COcrEngine(COcrModels&& models) = delete;
    COcrEngine(const COcrEngine&) = delete;
    COcrEngine& operator=(const COcrEngine&) = delete;

    void ConstructTree();
    void DestroyTree();
    const CSVM66* GetTree() const { return m_tree ? &*m_tree : nullptr; }
    bool GetRejection() const { return m_reject; }

    // Tree result with "gs" turned into the sharp s; "*" without a tree.
    std::string ClassifyGlyph(const CVector& features);
    // Whether the features leave the ranges of the class of the code given as
    // (NUL, c) for a one-character code or as its two characters.
    bool IsOutOfRange(const CVector& features, char first, char second) const;

    // The page glyph list: every item read from the current region, by left edge
    // (AppendTextItem appends as it stands), in page coordinates.
    void AppendTextItem(const CTextItem& item) { m_textItems.push_back(item); }
    const std::vector<CTextItem>& GetTextItems() const { return m_textItems; }
    // The same list for the net check, which confirms, inserts and removes items.
    std::vector<CTextItem>& TextItems() { return m_textItems; }

    // The image glyphs are re-read from, and its origin on the page.
    void SetPageImage(const CImage* source, int32_t originX, int32_t originY);
    // Reads one component (the image of the rectangle, which is in source
    // coordinates) into item and the page glyph list; the caller sets the item's ink
    // count and umlaut flag first. -1 for an item not to be read, else the score.
    double RecognizeGlyph(const CImage& component, int32_t left, int32_t top, int32_t right, int32_t bottom,
                          CTextItem& item, bool split);
    // The same, reading digits only.
    double RecognizeDigits(const CImage& component, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           CTextItem& item, bool split);
    // Lines, words and text lines from the page glyph list.
    void AssembleLines();
    // Forgets the glyphs, lines and words of the last region.
    void ClearPage();

    const std::vector<CTextLineStats>& GetLineStats() const { return m_lines; }
    const std::vector<CTextItem>& GetWords() const { return m_words; }
    std::vector<CTextLine>& GetTextLines() { return m_textLines; }
    const std::vector<CTextLine>& GetTextLines() const { return m_textLines; }
    // The line's height estimate, 0 for an unknown id.
    int32_t GetLineHeight(int32_t lineId) const;
    // The top of the line's first glyph (the reference top without one); -1 for an unknown id.
    int32_t GetLineY(int32_t lineId) const;

    // The steps of AssembleLines, for tests.
    void BuildLines();
    // Touching raised glyphs of a line that make a small open triangle become one glyph.
    void ReadRaisedTriangles();
    void RejectSymbolLines();
    void MergeNeighbours();
    // Neighbouring pieces of a worn letter become one glyph where they read as one.
    void ReadBrokenLetters();
    void BuildWords();
    void CollectLines();

    // Copies as much of the second 53 x 183 class table as destination holds.
    void CopySecondClassTable(std::span<double> destination) const;
    const std::vector<double>& GetSecondClassTable() const { return m_secondClassTable; }

private:
    // The trimmed window of the rectangle in the normalised picture; false (and the
    // item unread) for a rectangle too flat or too wide to read.
    bool TakeWindow(const CImage& image, LTRBRect& rect, CTextItem& item, int32_t windowX, int32_t& windowY);
    double ReadRectangle(const CImage& image, LTRBRect rect, CTextItem& item, bool split, bool keep, int32_t& counter,
                         int32_t windowX, int32_t windowY);
    double ReadDigitRectangle(const CImage& image, LTRBRect rect, CTextItem& item, int32_t& counter, int32_t windowX,
                              int32_t windowY);
    // Dots, dashes and specks lower than 12 rows; true when the reading ends there.
    bool ReadSmallGlyph(const CImage& image, const LTRBRect& rect, CTextItem& item, bool keep, int32_t& counter,
                        int32_t windowX, int32_t windowY, double& score);
    bool IsDot(const CImage& image, const LTRBRect& rect, int32_t windowX, int32_t windowY) const;
    bool IsDash(const CImage& image, const LTRBRect& rect, int32_t windowX, int32_t windowY) const;
    void Classify(const LTRBRect& rect);
    double SplitGlyph(const CImage& image, const LTRBRect& rect, CTextItem& item, int32_t& counter, int32_t windowX,
                      int32_t windowY);
    void AddGlyphs(CTextItem& item, int32_t counter, double score);
    void Keep(const CTextItem& item, bool keep);

    // Re-reads a page rectangle from the source image; the score, 0 without a source.
    double ReadAgain(const LTRBRect& pageRect, CTextItem& result);
    int32_t SourceInk(const LTRBRect& pageRect) const;
    // The median width of the ink runs across the rectangle's middle rows; 0 without a source.
    int32_t StrokeWidth(const LTRBRect& pageRect) const;
    bool ReadBrokenLettersOnce();
    void NewLine(CTextItem& glyph);
    void AddToLine(CTextLineStats& line, CTextItem& glyph);
    static bool Fits(const CTextLineStats& line, const CTextItem& glyph);
    static bool Hangs(const CTextLineStats& line, const CTextItem& glyph);
    static bool IsRaisedAfter(const CTextLineStats& line, const CTextItem& glyph);
    bool IsOpenTriangle(const LTRBRect& pageRect) const;
    double MergeGlyphs(CTextItem& first, const CTextItem& second);
    const CTextLineStats* FindLine(int32_t lineId) const;
    void ApplyCaseRules(const CTextLineStats& line, CTextItem& glyph);
    void EmitWord(CTextItem& word);

    const COcrModels& m_models;
    std::optional<CSVM66> m_tree;
    bool m_reject = true;
    std::vector<CTextItem> m_textItems;
    std::vector<double> m_secondClassTable;

    CDigitClassifier m_digits;
    const CLinearGlyphModel& m_characterTest;
    CNormalizedPictureInterface m_picture;
    CGlyphFeatures m_glyphFeatures{m_picture};
    CVector m_features{kGlyphFeatureCount};
    CTextItem m_result;
    const CImage* m_source = nullptr;
    int32_t m_originX = 0;
    int32_t m_originY = 0;
    std::vector<CTextItem> m_componentItems;
    std::vector<CTextLineStats> m_lines;
    std::unordered_map<int32_t, size_t> m_lineIndex; // line id to its place in m_lines
    std::vector<CTextItem> m_words;
    std::vector<CTextLine> m_textLines;
};
