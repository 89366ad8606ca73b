/*
 * Turns the scanned objects inside a rectangle into classified symbols and appends those that
 * belong to a text line to the caller's list. Run classifies the objects, lets clear letters and
 * digits set up the lines, adds uncertain symbols that lie close to one, and purges each line. The
 * symbols then go into the shared result list, where joining and the final size filter work in
 * place. Everything from the list's old size on belongs to this run, and earlier entries stay
 * untouched.
 */
#include "recognition/engine/TextSymbolRecognizer.h"

#include <algorithm>

#include "recognition/engine/LearnedNet.h"
#include "recognition/engine/SymbolCodes.h"
#include "recognition/engine/TextSymbolHelpers.h"

namespace tessel {

namespace {

// Only a clear letter or digit opens or extends a line in the first pass.
constexpr double kLineCertainty = 0.95;
// Symbols below this in both directions are noise unless they are punctuation.
constexpr int32_t kSmallSymbol = 5;

bool IsSmallPunctuation(int32_t code)
{
    return code == CharacterCode('.') || code == CharacterCode(',') || code == CharacterCode('\'')
           || code == CharacterCode('`');
}

} // namespace

// Estimates all four guide lines from one symbol by assuming equal bands for ascender, x-height
// and descender. A symbol with only an ascender in rows 10 to 30 gives 10, 20, 30 and 40, and so
// does one with neither in rows 20 to 30.
void TextLine::Start(const ComplexSymbolPtr& symbol)
{
    const int32_t t = symbol->y;
    const int32_t b = symbol->y + symbol->height;
    const int32_t m = (t + b) / 2;
    const bool ascender = HasAscender(ClassOf(symbol));
    const bool descender = HasDescender(ClassOf(symbol));
    if (ascender && descender) {
        const int32_t third = t + (b - t) / 3;
        ascenderLine = t;
        meanLine = third;
        baseline = 2 * third - t;
        descenderLine = b;
    } else if (ascender) {
        ascenderLine = t;
        meanLine = m;
        baseline = b;
        descenderLine = 2 * b - m;
    } else if (descender) {
        ascenderLine = 2 * t - m;
        meanLine = t;
        baseline = m;
        descenderLine = b;
    } else {
        ascenderLine = 2 * t - b;
        meanLine = t;
        baseline = b;
        descenderLine = 2 * b - t;
    }
    left = symbol->x;
    right = symbol->x + symbol->width;
    widest = symbol->width;
    symbols = {symbol};
}

// Only rows are tested, so a symbol at any distance in x can join. A symbol that does not fit
// leaves the line unchanged.
bool TextLine::TryAdd(const ComplexSymbolPtr& symbol)
{
    const int32_t t = symbol->y;
    const int32_t b = symbol->y + symbol->height;
    const bool ascender = HasAscender(ClassOf(symbol));
    const bool descender = HasDescender(ClassOf(symbol));
    const bool topFits = ascender ? t < meanLine : (ascenderLine < t && t < baseline);
    const bool bottomFits = descender ? baseline < b : (meanLine < b && b < descenderLine);
    if (!topFits || !bottomFits)
        return false;

    InsertByX(symbol);
    // The mean line and baseline follow the symbols by averaging, while the outer lines only ever
    // move outwards. With a mean line of 20 and a baseline of 30, an a in rows 22 to 31 moves the
    // mean line to 21 and leaves the baseline at 30.
    if (!ascender)
        meanLine = (t + meanLine) / 2;
    else
        ascenderLine = std::min(ascenderLine, t);
    if (!descender)
        baseline = (b + baseline) / 2;
    else
        descenderLine = std::max(descenderLine, b);
    left = std::min(left, symbol->x);
    right = std::max(right, symbol->x + symbol->width);
    widest = std::max(widest, symbol->width);
    return true;
}

void TextLine::InsertByX(const ComplexSymbolPtr& symbol)
{
    // The binary search needs the symbols sorted by x, so every insertion has to go through here.
    const auto at = std::upper_bound(symbols.begin(), symbols.end(), symbol,
                                     [](const ComplexSymbolPtr& a, const ComplexSymbolPtr& b) { return a->x < b->x; });
    symbols.insert(at, symbol);
}

void TextLine::Purge()
{
    const auto overlaps = [](const ComplexSymbolData& symbol, const ComplexSymbolData& neighbour) {
        return neighbour.x > symbol.x ? neighbour.x - symbol.x < symbol.width
                                      : symbol.x - neighbour.x < neighbour.width;
    };
    for (std::size_t i = 0; i < symbols.size();) {
        const ComplexSymbolData& symbol = *symbols[i];
        bool inside = false;
        // Letters and digits are kept even inside another box; other symbols there are taken for
        // specks or parts of the neighbour. Both scans walk outwards from i and stop at the first
        // symbol that does not overlap in x.
        if (!IsAlphanumeric(symbol.ClassAt(0))) {
            for (std::size_t j = i + 1; !inside && j < symbols.size() && overlaps(symbol, *symbols[j]); ++j)
                inside = XYWHContains(symbols[j]->Rect(), symbol.Rect());
            // The decrement sits in the condition, so the body sees i - 1 down to 0 and the
            // unsigned index never wraps inside the loop.
            for (std::size_t j = i; !inside && j-- > 0 && overlaps(symbol, *symbols[j]);)
                inside = XYWHContains(symbols[j]->Rect(), symbol.Rect());
        }
        if (inside)
            symbols.erase(symbols.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

// The net, the object list and the result list are held by reference and must outlive the task.
TextSymbolRecognizer::TextSymbolRecognizer(ImagePtr image, const XYWHRect& rect, LearnedNet& net,
                                           const VerObjectList& objects, SymbolList& results, int32_t alternatives,
                                           int32_t parameter)
    : RecogTask(std::move(image), parameter),
      m_rect(rect),
      m_net(net),
      m_objects(objects),
      m_results(results),
      m_alternatives(std::max(alternatives, 1)) // the rules read the first alternative
{}

bool TextSymbolRecognizer::Run()
{
    // Has to be taken before anything is appended, as it marks where this run's symbols begin.
    const std::size_t first = m_results.size();
    std::vector<TextLine> lines = GroupIntoLines(BuildCandidates());
    const SymbolList collected = CollectLines(lines);
    m_results.insert(m_results.end(), collected.begin(), collected.end());
    JoinAndRefine(first);
    // Runs after the joining, because small fragments may still be needed to complete a character.
    DropSmallSymbols(first);
    return true;
}

ComplexSymbolPtr TextSymbolRecognizer::Classify(const XYWHRect& rect) const
{
    ComplexSymbolPtr symbol(new ComplexSymbolData(rect, m_alternatives));
    m_net.ClassifyAll(*TaskImage(), *symbol);
    return symbol;
}

SymbolList TextSymbolRecognizer::BuildCandidates() const
{
    SymbolList candidates;
    for (const VerObjectPtr& object : m_objects) {
        // The comparison is strict on all four sides, so an object that only touches the border
        // row or column is left out as well.
        const XYWHRect bounds = object->Bounds();
        // Objects cut by the rectangle's border are incomplete.
        const bool strictlyInside = m_rect.x < bounds.x && m_rect.y < bounds.y && RightEdge(bounds) < RightEdge(m_rect)
                                    && BottomEdge(bounds) < BottomEdge(m_rect);
        if (strictlyInside)
            candidates.push_back(Classify(bounds));
    }
    return candidates;
}

// Works in two passes, so that the lines exist before doubtful symbols are placed. Without one
// clear letter or digit there are no lines, and the result is empty.
std::vector<TextLine> TextSymbolRecognizer::GroupIntoLines(const SymbolList& candidates) const
{
    std::vector<TextLine> lines;
    SymbolList setAside;
    for (const ComplexSymbolPtr& candidate : candidates) {
        if (!(ProbabilityOf(candidate) > kLineCertainty && IsAlphanumeric(ClassOf(candidate)))) {
            setAside.push_back(candidate);
            continue;
        }
        // The first line that accepts the candidate takes it, so the outcome depends on the order
        // of the objects.
        const bool taken =
            std::any_of(lines.begin(), lines.end(), [&](TextLine& line) { return line.TryAdd(candidate); });
        if (!taken) {
            lines.emplace_back();
            lines.back().Start(candidate);
        }
    }
    for (const ComplexSymbolPtr& c : setAside) {
        for (TextLine& line : lines) {
            const int32_t w = line.widest;
            // The box must overlap the rows between the outer guide lines and lie within one
            // widest symbol of the line's ends. With right 100 and widest 12, it must start before
            // column 112.
            if (c->x - w < line.right && line.left < c->x + c->width + w && c->y < line.descenderLine
                && line.ascenderLine < c->y + c->height) {
                line.InsertByX(c);
                // The extent grows, so a further uncertain symbol can follow this one. The guide
                // lines and widest stay as the clear symbols set them.
                line.left = std::min(line.left, c->x);
                line.right = std::max(line.right, c->x + c->width);
                // Stops at the first line, otherwise a symbol could appear twice in the results.
                // Symbols near no line are dropped.
                break;
            }
        }
    }
    return lines;
}

SymbolList TextSymbolRecognizer::CollectLines(std::vector<TextLine>& lines) const
{
    SymbolList collected;
    for (TextLine& line : lines) {
        line.Purge();
        // The lines follow one another in the order they were opened; the order by x over all of
        // them comes from the sort in JoinAndRefine.
        collected.insert(collected.end(), line.symbols.begin(), line.symbols.end());
    }
    return collected;
}

void TextSymbolRecognizer::DropSmallSymbols(std::size_t first)
{
    const auto keep = m_results.begin() + std::ptrdiff_t(first);
    m_results.erase(std::remove_if(keep, m_results.end(),
                                   [](const ComplexSymbolPtr& s) {
                                       // Both sides must be below 5, so a thin stroke 2 wide and
                                       // 12 high stays.
                                       return s->width < kSmallSymbol && s->height < kSmallSymbol
                                              && !IsSmallPunctuation(ClassOf(s));
                                   }),
                    m_results.end());
}

} // namespace tessel
