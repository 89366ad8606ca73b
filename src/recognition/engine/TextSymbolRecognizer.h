#pragma once
// Text symbol recogniser: classifies the scanner's objects inside a rectangle with
// the character net, keeps those that fit a text line, joins pieces of one
// character and builds punctuation. Reads the scanner's objects and the engine
// image; appends its symbols, in x order, to the caller's result list.

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/engine/RecogTask.h"
#include "recognition/engine/SymbolData.h"
#include "recognition/engine/VerScanner.h"

namespace tessel {

class LearnedNet;

using ComplexSymbolPtr = boost::shared_ptr<ComplexSymbolData>;
using SymbolList = std::vector<ComplexSymbolPtr>;

// A text line under construction: its extent, four guide lines (rows) and its
// symbols in ascending x.
struct TextLine {
    int32_t left = 0;
    int32_t right = 0; // one past the last column
    int32_t ascenderLine = 0;
    int32_t meanLine = 0;
    int32_t baseline = 0;
    int32_t descenderLine = 0;
    int32_t widest = 0;
    SymbolList symbols;

    // Opens the line with its first symbol.
    void Start(const ComplexSymbolPtr& symbol);
    // Adds the symbol when it fits the guide lines, and adapts them.
    bool TryAdd(const ComplexSymbolPtr& symbol);
    // Inserts after symbols of equal x.
    void InsertByX(const ComplexSymbolPtr& symbol);
    // Removes symbols that are neither letters nor digits and lie inside a neighbour.
    void Purge();
};

class TextSymbolRecognizer : public RecogTask {
public:
    TextSymbolRecognizer(ImagePtr image, const XYWHRect& rect, LearnedNet& net, const VerObjectList& objects,
                         SymbolList& results, int32_t alternatives, int32_t parameter);

    bool Run() override;

    // A joined symbol that goes to index start, the piece at index end leaving.
    struct Join {
        ComplexSymbolPtr symbol;
        std::size_t start = 0;
        std::size_t end = 0;
    };
    // A joined symbol and the index of the partner piece.
    struct Partner {
        ComplexSymbolPtr symbol;
        std::size_t partner = 0;
    };

    // Sorts, joins and refines the symbols from first to the end of the list.
    void JoinAndRefine(std::size_t first);
    std::optional<Join> FindJoin(std::size_t first, std::size_t index);
    std::optional<Partner> FindVerticalJoin(std::size_t first, std::size_t index);
    std::optional<Partner> FindHorizontalJoin(std::size_t index);

    // Punctuation from the symbol at k and a mark among the symbols from first;
    // k is lowered when a symbol before it goes.
    bool MakeDoubleQuote(std::size_t first, std::size_t& k);
    bool MakeColon(std::size_t first, std::size_t& k);
    bool MakeSemicolon(std::size_t first, std::size_t& k);
    bool MarkDiaeresis(std::size_t first, std::size_t& k);
    bool MakeExclamation(std::size_t first, std::size_t& k);

private:
    ComplexSymbolPtr Classify(const XYWHRect& rect) const;
    SymbolList BuildCandidates() const;
    std::vector<TextLine> GroupIntoLines(const SymbolList& candidates) const;
    SymbolList CollectLines(std::vector<TextLine>& lines) const;
    void DropSmallSymbols(std::size_t first);

    template <typename Accept>
    std::optional<std::size_t> FindMark(std::size_t first, std::size_t k, double minProbability, bool inclusive,
                                        Accept accept) const;
    // Gives r (at k) the class and the extent of r and the mark, then removes the mark.
    void TakeMark(std::size_t& k, std::size_t mark, int32_t newClass);
    void RemoveAt(std::size_t index, std::size_t& k);

    XYWHRect m_rect;
    LearnedNet& m_net;
    const VerObjectList& m_objects;
    SymbolList& m_results;
    int32_t m_alternatives;
};

} // namespace tessel
