// Joining the pieces of one character and building punctuation from its parts.

#include <algorithm>
#include <array>
#include <initializer_list>

#include "recognition/engine/LearnedNet.h"
#include "recognition/engine/TextSymbolHelpers.h"
#include "recognition/engine/TextSymbolRecognizer.h"

namespace tessel {

namespace {

constexpr int32_t C(char c)
{
    return CharacterCode(c);
}

bool IsOneOf(int32_t code, std::initializer_list<int32_t> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Below this a piece is taken for a fragment the net does not know.
constexpr double kUnknownPiece = 0.01;

// Gates the search for an i or j in FindVerticalJoin. A piece below 0.01 passes whatever its
// class, because a class the net hardly believes in rules nothing out.
bool IsStroke(const ComplexSymbolPtr& s)
{
    return ProbabilityOf(s) < kUnknownPiece
           || IsOneOf(ClassOf(s),
                      {C('1'), C('l'), C('I'), C('|'), C(']'), C(')'), C('J'), C('`'), C(','), C('t'), C('\\')});
}

// l lies above or below s, less than s's height away.
bool IsVerticalNeighbour(const ComplexSymbolData& s, const ComplexSymbolData& l)
{
    // The gap is measured against the height of s alone, so swapping the arguments can change the
    // answer. With s at y 20 and height 10, an l ending at row 15 leaves a gap of 5 and counts;
    // with height 4 it would not. Columns are not looked at here; the caller limits them.
    const int32_t sBottom = BottomEdge(s.Rect());
    const int32_t lBottom = BottomEdge(l.Rect());
    return (lBottom < s.y && s.y - lBottom < s.height) || (l.y > sBottom && l.y - sBottom < s.height);
}

bool OverlapVertically(const ComplexSymbolData& a, const ComplexSymbolData& d)
{
    // Both comparisons are strict, so boxes that merely share an edge row still overlap.
    return !(BottomEdge(a.Rect()) < d.y || BottomEdge(d.Rect()) < a.y);
}

// A piece matches a class list, or any piece the net hardly knows when lowAllowed.
struct PieceMatch {
    std::array<int32_t, 3> classes;
    // When set, a piece below kUnknownPiece matches before its class is looked at.
    bool lowAllowed = false;

    bool Matches(const ComplexSymbolPtr& s) const
    {
        if (lowAllowed && ProbabilityOf(s) < kUnknownPiece)
            return true;
        return std::find(classes.begin(), classes.end(), ClassOf(s)) != classes.end();
    }
};

// Two pieces whose union the net reads as a known character above a certainty.
struct PairRule {
    int32_t unionClass;
    double above;
    PieceMatch left;
    PieceMatch right;
};

// Fills the unused slots of a class list. Matches compares every slot, so this value must differ
// from any class a piece can have.
constexpr int32_t kNoClass = -1;

// Each row gives the union's class, the certainty it must exceed, then the left and right piece.
// An O at 0.9 made of ( and ) passes its bound of 0.87, while one at exactly 0.87 does not. Only
// the n row accepts pieces the net hardly knows, so two faint strokes can still become an n.
const PairRule kPairRules[] = {
    {C('"'), 0.91, {{C(','), kNoClass, kNoClass}}, {{C(','), kNoClass, kNoClass}}},
    {C('O'), 0.87, {{C('('), C('L'), kNoClass}}, {{C(')'), kNoClass, kNoClass}}},
    {C('d'), 0.79, {{C('('), kNoClass, kNoClass}}, {{C('}'), kNoClass, kNoClass}}},
    {C('e'), 0.25, {{C('C'), C('('), kNoClass}}, {{C('>'), C('A'), kNoClass}}},
    {C('h'), 0.63, {{C('}'), C('l'), C('I')}}, {{C('l'), C('t'), kNoClass}}},
    {C('m'), 0.92, {{C('n'), kNoClass, kNoClass}}, {{C('1'), C('l'), kNoClass}}},
    {C('n'), 0.68, {{C('l'), C('I'), C('r')}, true}, {{C('l'), C('1'), kNoClass}, true}},
    {C('t'), 0.48, {{C('|'), kNoClass, kNoClass}}, {{C('.'), kNoClass, kNoClass}}},
    {C('u'), 0.21, {{C('l'), C('I'), kNoClass}}, {{C('l'), kNoClass, kNoClass}}},
    {C('w'), 0.93, {{C('/'), C('M'), kNoClass}}, {{C('r'), kNoClass, kNoClass}}},
    {C('D'), 0.91, {{C('l'), C('I'), C('1')}}, {{C(')'), kNoClass, kNoClass}}},
    {C('y'), 0.59, {{C('\\'), kNoClass, kNoClass}}, {{C(','), kNoClass, kNoClass}}},
};

// Whether the union u of the left piece a and the right piece d is one character.
bool UnionIsOneCharacter(const ComplexSymbolPtr& u, const ComplexSymbolPtr& a, const ComplexSymbolPtr& d)
{
    const int32_t cu = ClassOf(u);
    const double pu = ProbabilityOf(u);
    const double pa = ProbabilityOf(a);
    const double pd = ProbabilityOf(d);
    // The general tests leave out m and w, which therefore need a full stop as one piece or a row
    // of kPairRules to be joined here.
    if (IsAlphanumeric(cu) && cu != C('m') && cu != C('w')) {
        // The union keeps the class of one piece and is at least as certain, so the other piece
        // adds nothing but ink. A piece at 0.99 or more is taken for a character of its own and
        // blocks this.
        if (cu == ClassOf(a) && pa <= pu && pd < 0.99)
            return true;
        if (cu == ClassOf(d) && pu >= pd && pa < 0.99)
            return true;
        // Here the union may have a class that neither piece has, so both pieces must be weak.
        // Pieces at 0.5 and 0.6 with a union at 0.6 are joined.
        if (pa <= pu && pu >= pd && pa < 0.67 && pd < 0.67)
            return true;
    }
    // A full stop goes into its neighbour however certain it is, but only if the union keeps the
    // neighbour's class and is strictly more certain than before.
    if (ClassOf(d) == C('.') && cu == ClassOf(a) && pa < pu)
        return true;
    if (ClassOf(a) == C('.') && cu == ClassOf(d) && pd < pu)
        return true;
    return std::any_of(std::begin(kPairRules), std::end(kPairRules), [&](const PairRule& rule) {
        return cu == rule.unionClass && pu > rule.above && rule.left.Matches(a) && rule.right.Matches(d);
    });
}

// Certainties of the punctuation rules.
constexpr double kPunctuationCandidate = 0.4;
constexpr double kPunctuationBase = 0.9;
// The symbol a rule starts from needs 0.9 and its mark only 0.75, so a dot at 0.95 can take one at
// 0.8, but two dots at 0.8 stay apart.
constexpr double kPunctuationMark = 0.75;

} // namespace

// Works on the symbols from first on and leaves earlier results alone. Joining comes before
// punctuation, so that the marks are sought among whole characters and not among fragments.
void TextSymbolRecognizer::JoinAndRefine(std::size_t first)
{
    if (first >= m_results.size())
        return;
    // The searches below stop at the first piece too far to the right, which is only correct while
    // the pieces are in ascending x.
    std::stable_sort(
        m_results.begin() + std::ptrdiff_t(first), m_results.end(),
        [](const ComplexSymbolPtr& a, const ComplexSymbolPtr& b) { return a->x != b->x ? a->x < b->x : a->y < b->y; });

    for (std::size_t i = first; i < m_results.size();) {
        const std::optional<Join> join = FindJoin(first, i);
        // The three-piece case of FindJoin can name the same index twice when its inner search
        // looked back to this piece. Erasing then would remove the symbol just stored.
        if (!join || join->start == join->end) {
            ++i;
            continue;
        }
        // The symbol is stored before the erase, because erasing an index below start shifts the
        // positions after it.
        m_results[join->start] = join->symbol;
        m_results.erase(m_results.begin() + std::ptrdiff_t(join->end));
        // A join at i with a later piece keeps i, so the joined symbol is tried again and can
        // collect a third piece. Every round either removes a symbol or advances i, so the loop
        // ends.
        if (join->start != i)
            ++i;
    }

    for (std::size_t k = first; k < m_results.size(); ++k) {
        if (!(ProbabilityOf(m_results[k]) > kPunctuationCandidate))
            continue;
        // The chain stops at the first rule that succeeds, so a symbol is changed by one rule at
        // most. The colon comes before the semicolon, and a full stop with both kinds of mark
        // below it becomes a colon. The rules may lower k, which keeps the loop from skipping a
        // symbol.
        MakeDoubleQuote(first, k) || MakeColon(first, k) || MakeSemicolon(first, k) || MarkDiaeresis(first, k)
            || MakeExclamation(first, k);
    }
}

// Tries a vertical join first, then a horizontal one, and checks whether the horizontal partner
// would rather join a piece of its own. The list is only read here; JoinAndRefine carries out the
// join.
std::optional<TextSymbolRecognizer::Join> TextSymbolRecognizer::FindJoin(std::size_t first, std::size_t b)
{
    const ComplexSymbolPtr& piece = m_results[b];
    if (piece->height > 5) {
        if (const std::optional<Partner> vertical = FindVerticalJoin(first, b))
            return Join{vertical->symbol, b, vertical->partner};
    }
    const std::optional<Partner> h = FindHorizontalJoin(b);
    if (!h)
        return std::nullopt;
    const std::size_t p = h->partner;
    // The recursion starts at the partner, which lies to the right of b, so it ends at the end of
    // the list at the latest. A result that does not start at p concerns other pieces and does not
    // compete.
    const std::optional<Join> r = p > b ? FindJoin(first, p) : std::nullopt;
    if (!r || r->start != p)
        return Join{h->symbol, b, p};

    // Three pieces b, p and e2 compete.
    const std::size_t e2 = r->end;
    // A nearly unknown b next to a clear e2 is a fragment of p, so e2 is left as it is.
    if (ProbabilityOf(m_results[b]) < 0.1 && ProbabilityOf(m_results[e2]) > 0.5 && ProbabilityOf(h->symbol) > 0.5)
        return Join{h->symbol, b, p};
    const ComplexSymbolPtr t =
        Classify(UnionXYWH(UnionXYWH(m_results[b]->Rect(), m_results[p]->Rect()), m_results[e2]->Rect()));
    const bool mFromNAndU =
        ClassOf(t) == C('m') && ProbabilityOf(t) > 0.96 && ClassOf(h->symbol) == C('n') && ClassOf(r->symbol) == C('u');
    // The union t takes b's place and only e2 leaves the list. The middle piece p stays for now;
    // it lies inside t, so the next round at b can absorb it through the containment test of
    // FindHorizontalJoin.
    if (ClassOf(t) == ClassOf(h->symbol) || mFromNAndU)
        return Join{t, b, e2};
    // Compares the total certainty of the two ways to split three pieces. With b 0.8, e2 0.3, b+p
    // 0.6 and p+e2 0.9, the sums are 0.9 against 1.7, so p and e2 are joined and b stays.
    if (ProbabilityOf(h->symbol) + ProbabilityOf(m_results[e2])
        < ProbabilityOf(m_results[b]) + ProbabilityOf(r->symbol))
        return Join{r->symbol, p, e2};
    return Join{h->symbol, b, p};
}

std::optional<TextSymbolRecognizer::Partner> TextSymbolRecognizer::FindVerticalJoin(std::size_t first, std::size_t b)
{
    const ComplexSymbolPtr s = m_results[b];
    const int32_t right = RightEdge(s->Rect());
    // Unions of s with its vertical neighbours from index start on, left to right.
    const auto search = [&](std::size_t start, double above,
                            std::initializer_list<int32_t> classes) -> std::optional<Partner> {
        // The first union that passes is returned, not the most certain one. Pieces starting right
        // of s end the scan, which relies on the sort by x.
        for (std::size_t j = start; j < m_results.size() && m_results[j]->x <= right; ++j) {
            if (j == b || !IsVerticalNeighbour(*s, *m_results[j]))
                continue;
            ComplexSymbolPtr u = Classify(UnionXYWH(s->Rect(), m_results[j]->Rect()));
            if (ProbabilityOf(u) > above && IsOneOf(ClassOf(u), classes))
                return Partner{std::move(u), j};
        }
        return std::nullopt;
    };

    if (IsStroke(s)) {
        // An i or j: its dot may have been sorted before the stem.
        std::size_t start = b;
        // Steps back over pieces starting at most 9 columns left of the stem. For a stem at x 50,
        // a dot at x 41 is still reached.
        while (start > first && m_results[start - 1]->x >= s->x - 9)
            --start;
        if (start == b)
            start = b + 1;
        if (std::optional<Partner> dotted = search(start, 0.21, {C('i'), C('j')}))
            return dotted;
    }
    // An unknown piece or an m may be one part of a g whose other part lies above or below it.
    // Only later pieces are tried.
    if (ProbabilityOf(s) < kUnknownPiece || ClassOf(s) == C('m'))
        return search(b + 1, 0.46, {C('g')});
    return std::nullopt;
}

std::optional<TextSymbolRecognizer::Partner> TextSymbolRecognizer::FindHorizontalJoin(std::size_t b)
{
    const ComplexSymbolPtr a = m_results[b];
    const XYWHRect aRect = a->Rect();
    for (std::size_t j = b + 1; j < m_results.size(); ++j) {
        const ComplexSymbolPtr& d = m_results[j];
        const XYWHRect dRect = d->Rect();
        // Later pieces start no further left, so the first gap above 5 ends the search. With a's
        // right edge at 40, a piece at x 45 is still tried and one at 46 is not.
        if (d->x - RightEdge(aRect) > 5)
            return std::nullopt;
        if (!OverlapVertically(*a, *d))
            continue;
        // When one box holds the other, their union is just the outer box, so nothing is
        // classified again: either the outer symbol survives as it is or both stay.
        if (XYWHContains(aRect, dRect)) {
            if ((d->width < 5 && d->height < 5) || ProbabilityOf(d) < ProbabilityOf(a)
                || IsOneOf(ClassOf(d), {C('.'), C('>')}))
                return Partner{a, j}; // d is absorbed
            continue;
        }
        if (XYWHContains(dRect, aRect)) {
            if ((a->width <= 4 && a->height <= 4) || ProbabilityOf(a) < ProbabilityOf(d) || ClassOf(a) == C('.'))
                return Partner{d, j}; // d takes a's place
            continue;
        }
        const XYWHRect unionRect = UnionXYWH(aRect, dRect);
        // Unions of at most 5 in either direction are not given to the net.
        if (unionRect.width <= 5 || unionRect.height <= 5)
            continue;
        ComplexSymbolPtr u = Classify(unionRect);
        if (UnionIsOneCharacter(u, a, d))
            return Partner{std::move(u), j};
    }
    return std::nullopt;
}

template <typename Accept>
std::optional<std::size_t> TextSymbolRecognizer::FindMark(std::size_t first, std::size_t k, double minProbability,
                                                          bool inclusive, Accept accept) const
{
    // Scans the symbols on both sides of k and returns the first hit in list order. The test j !=
    // k keeps a symbol from becoming its own mark.
    for (std::size_t j = first; j < m_results.size(); ++j) {
        const ComplexSymbolPtr& m = m_results[j];
        const double p = ProbabilityOf(m);
        if (j != k && (inclusive ? p >= minProbability : p > minProbability) && accept(*m))
            return j;
    }
    return std::nullopt;
}

void TextSymbolRecognizer::RemoveAt(std::size_t index, std::size_t& k)
{
    m_results.erase(m_results.begin() + std::ptrdiff_t(index));
    // Keeps k on the same symbol after the shift. The index must not be k itself, which FindMark
    // ensures.
    if (index < k)
        --k;
}

void TextSymbolRecognizer::TakeMark(std::size_t& k, std::size_t mark, int32_t newClass)
{
    ComplexSymbolData& r = *m_results[k];
    // The mark's box has to be read before RemoveAt takes it from the list. Only the class of the
    // first alternative changes, so the new punctuation keeps the certainty of the symbol it
    // started from.
    r.SetRect(UnionXYWH(r.Rect(), m_results[mark]->Rect()));
    r.Alternative(0).classCode = newClass;
    RemoveAt(mark, k);
}

bool TextSymbolRecognizer::MakeDoubleQuote(std::size_t first, std::size_t& k)
{
    const ComplexSymbolData& r = *m_results[k];
    const std::initializer_list<int32_t> quotes = {C(','), C('\''), C('`')};
    if (!(r.ProbabilityAt(0) >= kPunctuationBase && IsOneOf(r.ClassAt(0), quotes)))
        return false;
    // The second mark must start to the right of r, within about one width, at nearly the same
    // height. For r at x 10, y 20, width 4 and height 6, it starts at x 17 at most and at row 17
    // or lower down.
    const auto mark = FindMark(first, k, kPunctuationMark, true, [&](const ComplexSymbolData& m) {
        return IsOneOf(m.ClassAt(0), quotes) && m.x >= RightEdge(r.Rect()) && m.x <= r.x + 2 * r.width - 1
               && m.y >= r.y - r.height / 2 && BottomEdge(m.Rect()) <= r.y + r.height / 2 + r.height - 1;
    });
    if (!mark)
        return false;
    TakeMark(k, *mark, C('"'));
    return true;
}

namespace {

// The horizontal window of a mark under or over a full stop.
bool InDotWindow(const ComplexSymbolData& r, const ComplexSymbolData& m)
{
    // Allows half a width on both sides. For a dot at x 30 of width 4, the mark lies between
    // columns 28 and 35.
    return m.x >= r.x - r.width / 2 && RightEdge(m.Rect()) <= r.x + r.width / 2 + r.width - 1;
}

bool BelowDot(const ComplexSymbolData& r, const ComplexSymbolData& m)
{
    // For a dot at y 50 of height 4, the mark may start no lower than row 61.
    return m.y > BottomEdge(r.Rect()) && m.y <= r.y + 3 * r.height - 1;
}

} // namespace

bool TextSymbolRecognizer::MakeColon(std::size_t first, std::size_t& k)
{
    const ComplexSymbolData& r = *m_results[k];
    if (!(r.ProbabilityAt(0) >= kPunctuationBase && r.ClassAt(0) == C('.')))
        return false;
    const auto isDot = [&](const ComplexSymbolData& m) { return m.ClassAt(0) == C('.') && InDotWindow(r, m); };
    auto mark = FindMark(first, k, kPunctuationMark, true,
                         [&](const ComplexSymbolData& m) { return isDot(m) && BelowDot(r, m); });
    // The upper dot may be too faint to start the rule itself, so a clear lower dot also looks
    // upwards. At y 50 and height 4, the other dot must end in rows 42 to 49.
    if (!mark)
        mark = FindMark(first, k, kPunctuationMark, true, [&](const ComplexSymbolData& m) {
            const int32_t bottom = BottomEdge(m.Rect());
            return isDot(m) && bottom < r.y && bottom >= r.y - 2 * r.height;
        });
    if (!mark)
        return false;
    TakeMark(k, *mark, C(':'));
    return true;
}

bool TextSymbolRecognizer::MakeSemicolon(std::size_t first, std::size_t& k)
{
    const ComplexSymbolData& r = *m_results[k];
    if (!(r.ProbabilityAt(0) >= kPunctuationBase && r.ClassAt(0) == C('.')))
        return false;
    // Only looks downwards, so the rule has to start from the full stop and never from the comma.
    const auto mark = FindMark(first, k, kPunctuationMark, true, [&](const ComplexSymbolData& m) {
        return IsOneOf(m.ClassAt(0), {C(','), C('\''), C('`')}) && InDotWindow(r, m) && BelowDot(r, m);
    });
    if (!mark)
        return false;
    TakeMark(k, *mark, C(';'));
    return true;
}

bool TextSymbolRecognizer::MakeExclamation(std::size_t first, std::size_t& k)
{
    const ComplexSymbolData& r = *m_results[k];
    if (!(r.ProbabilityAt(0) >= kPunctuationBase && IsOneOf(r.ClassAt(0), {C('|'), C('1'), C('l'), C('I')})))
        return false;
    const int32_t bottom = BottomEdge(r.Rect());
    // The dot must lie under the stroke, at most one column out on the left, and start within half
    // the stroke's height. With bottom 40 and height 21, row 50 is the last one allowed.
    const auto mark = FindMark(first, k, kPunctuationMark, true, [&](const ComplexSymbolData& m) {
        return m.ClassAt(0) == C('.') && m.x >= r.x - 1 && RightEdge(m.Rect()) <= r.x + r.width && m.y > bottom
               && m.y <= static_cast<int32_t>(bottom + r.height * 0.5);
    });
    if (!mark)
        return false;
    TakeMark(k, *mark, C('!'));
    return true;
}

bool TextSymbolRecognizer::MarkDiaeresis(std::size_t first, std::size_t& k)
{
    const ComplexSymbolData& r = *m_results[k];
    if (!(r.ProbabilityAt(0) >= kPunctuationBase
          && IsOneOf(r.ClassAt(0), {C('a'), C('o'), C('u'), C('A'), C('O'), C('U')})))
        return false;
    // Both dots must lie within the vowel's columns and end between its top row and half its
    // height above. For a vowel at y 20 of height 15, that means rows 13 to 20.
    const auto isDotAbove = [&](const ComplexSymbolData& m) {
        const int32_t bottom = BottomEdge(m.Rect());
        return IsOneOf(m.ClassAt(0), {C('.'), C(','), C('\''), C('`')}) && m.x >= r.x
               && RightEdge(m.Rect()) <= RightEdge(r.Rect()) && r.y - r.height / 2 <= bottom && bottom <= r.y;
    };
    const auto firstDot = FindMark(first, k, kPunctuationMark, false, isDotAbove);
    if (!firstDot)
        return false;
    // Starting after the first dot guarantees a different symbol and makes secondDot the larger
    // index, on which the order of removal below depends.
    const auto secondDot = FindMark(firstDot.value() + 1, k, kPunctuationMark, false, isDotAbove);
    if (!secondDot)
        return false;

    ComplexSymbolData& vowel = *m_results[k];
    const int32_t top = std::min(m_results[*firstDot]->y, m_results[*secondDot]->y);
    if (top < vowel.y) {
        // The height grows before y moves, because the difference needs the old y. A vowel at y 20
        // of height 15 with a dot at 14 gets height 21 and y 14, so its bottom stays in place.
        vowel.height += vowel.y - top;
        vowel.y = top;
    }
    vowel.Alternative(0).flags |= kDiaeresisFlag;
    RemoveAt(*secondDot, k); // the later one first, so the earlier index holds
    RemoveAt(*firstDot, k);
    return true;
}

} // namespace tessel
