// Text lines of the page glyph list: each glyph joins the line it fits or opens a
// new one, lines without letters are rejected, and neighbouring pieces of one
// character are read again as one glyph.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/OcrText.h"
#include "recognition/engine/SvmOcrEngine.h"

using ocr::HasAny;
using ocr::IsRejected;

namespace {

constexpr int32_t kNoDistance = 1000;
constexpr int32_t kMaxGap = 20;
constexpr int32_t kMinClusterHeight = 8;
constexpr int32_t kFirstLineOrder = 101;
constexpr const char* kNotLetters = "* .,-_'";
constexpr const char* kMarks = "()?!/=:;#$&";
constexpr const char* kDescenders = "qypjgJQ";
constexpr const char* kCapitals = "ABEFGHKMNRTY";
constexpr const char* kXLetters = "aemn";
// Letters that stand within the x-height band alone, neither rising nor descending; the
// short "t" and an "i" that lost its dot stand there too.
constexpr const char* kXBandLetters = "acemnorsuvwxz";
constexpr const char* kInBandLetters = "acemnorsuvwxzit";
constexpr const char* kStrokeMarks = "-_.,'`\"";
constexpr size_t kMostLetterPieces = 3;
constexpr const char* kThinLetters = "iIl* .,-_'";
constexpr const char* kLettersAndDigits =
    "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM1234567890&%\xE4\xC4\xFC\xDC\xF6\xD6\xDF";

bool IsBar(const CTextItem& item)
{
    return item.text == "l" || item.text == "I";
}

int32_t VerticalOverlap(const LTRBRect& a, const LTRBRect& b)
{
    return std::max(0, std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
}

} // namespace

void COcrEngine::ClearPage()
{
    m_textItems.clear();
    m_componentItems.clear();
    m_lines.clear();
    m_lineIndex.clear();
    m_words.clear();
    m_textLines.clear();
}

void COcrEngine::AssembleLines()
{
    m_lines.clear();
    m_lineIndex.clear();
    m_words.clear();
    m_textLines.clear();
    BuildLines();
    ReadRaisedTriangles();
    RejectSymbolLines();
    MergeNeighbours();
    ReadBrokenLetters();
    BuildWords();
    CollectLines();
}

const CTextLineStats* COcrEngine::FindLine(int32_t lineId) const
{
    const auto it = m_lineIndex.find(lineId);
    return it != m_lineIndex.end() ? &m_lines[it->second] : nullptr;
}

int32_t COcrEngine::GetLineHeight(int32_t lineId) const
{
    const CTextLineStats* line = FindLine(lineId);
    return line != nullptr ? line->GetHeightEstimate() : 0;
}

int32_t COcrEngine::GetLineY(int32_t lineId) const
{
    const CTextLineStats* line = FindLine(lineId);
    if (line == nullptr)
        return -1;
    return line->firstTop != -1 ? line->firstTop : line->box.top;
}

void COcrEngine::NewLine(CTextItem& glyph)
{
    CTextLineStats line;
    line.id = static_cast<int32_t>(m_lines.size()) + 1;
    line.lastGlyph = glyph;
    line.firstStatus = glyph.status;
    line.box = glyph.rect;
    line.yA = glyph.rect.bottom;
    if (!IsRejected(glyph) && !HasAny(glyph.text, kNotLetters)) {
        line.meanHeight = glyph.Height();
        line.meanWidth = glyph.Width();
        line.countedGlyphs = 1;
        line.firstLeft = glyph.rect.left;
        line.firstTop = glyph.rect.top;
        if (!HasAny(glyph.text, kDescenders))
            line.xA = (glyph.rect.left + glyph.rect.right) / 2;
        if (!HasAny(glyph.text, kDescenders) && !HasAny(glyph.text, kMarks))
            line.tallest = glyph.Height();
    }
    if (HasAny(glyph.text, kCapitals)) {
        line.capitalSum = glyph.Height();
        line.capitalCount = 1;
    } else if (HasAny(glyph.text, kXLetters)) {
        line.xHeightSum = glyph.Height();
        line.xHeightCount = 1;
    }
    glyph.lineId = line.id;
    m_lines.push_back(line);
}

void COcrEngine::AddToLine(CTextLineStats& line, CTextItem& glyph)
{
    const int32_t height = glyph.Height();
    const int32_t width = glyph.Width();
    if (line.firstStatus < 0)
        line.firstStatus = glyph.status;

    // Apostrophe and comma by their place in the line.
    const double centre = (glyph.rect.top + glyph.rect.bottom) / 2.0;
    const double toMiddle = std::abs(centre - (line.box.top + line.box.bottom) / 2.0);
    const char* mark = nullptr;
    if (std::abs(centre - line.box.top) < toMiddle)
        mark = "'";
    else if (std::abs(centre - line.box.bottom) < toMiddle)
        mark = ",";
    if (mark != nullptr && width > 0 && double(height) / width >= 1.5 && height <= 0.8 * line.meanHeight) {
        glyph.text = mark;
        glyph.status = 1;
    }

    glyph.lineId = line.id;
    if (IsRejected(glyph)) {
        if (glyph.rect.top < line.box.top && glyph.rect.bottom > line.box.top)
            line.box.right = glyph.rect.right;
        return;
    }
    line.lastGlyph = glyph;
    if (!HasAny(glyph.text, kNotLetters) && !HasAny(glyph.text, kMarks)) {
        if (height >= kMinClusterHeight)
            line.heights.Add(height, false);
        if (!HasAny(glyph.text, kDescenders)) {
            line.tallest = std::max(line.tallest, height);
            const int32_t x = (glyph.rect.left + glyph.rect.right) / 2;
            if (line.xA == line.xB) {
                line.xA = x;
                line.yA = glyph.rect.bottom;
            } else {
                line.xB = x;
                line.yB = glyph.rect.bottom;
            }
        }
    }
    const int32_t gap = glyph.rect.left - line.box.right;
    if (gap > 0)
        line.gaps.Add(std::min(gap, kMaxGap), true);
    line.box.right = std::max(line.box.right, glyph.rect.right);
    if (HasAny(glyph.text, kCapitals)) {
        line.capitalSum += height;
        ++line.capitalCount;
    } else if (HasAny(glyph.text, kXLetters)) {
        line.xHeightSum += height;
        ++line.xHeightCount;
    }
    if (!HasAny(glyph.text, kThinLetters) && height > 4) {
        const int32_t n = line.countedGlyphs;
        line.meanHeight = (height + n * line.meanHeight) / (n + 1);
        line.meanWidth = (n * line.meanWidth + width) / (n + 1);
        line.box.top = glyph.rect.top;
        line.box.bottom = glyph.rect.bottom;
        line.countedGlyphs = n + 1;
    }
    if (line.firstLeft == -1 && !HasAny(glyph.text, " .,-_")) {
        line.firstLeft = glyph.rect.left;
        line.firstTop = glyph.rect.top;
    }
}

bool COcrEngine::Fits(const CTextLineStats& line, const CTextItem& glyph)
{
    const CTextItem& last = line.lastGlyph;
    if (line.box.right > glyph.rect.right + 2 && !HasAny(glyph.text, ",.") && IsRejected(last))
        return false;
    const int32_t height = glyph.Height();
    if (height == 0)
        return false;
    const int32_t boxHeight = line.box.bottom - line.box.top;
    int32_t d = static_cast<int32_t>(0.35 * std::min(height, boxHeight));
    const double heightRatio = double(line.meanHeight) / height;
    if ((heightRatio < 0.5 || heightRatio > 2.0) && glyph.rect.left > line.box.right + 40 && !HasAny(glyph.text, "-_,.")
        && !HasAny(last.text, "-_,."))
        return false;
    if (HasAny(glyph.text, "-_,.\"") || HasAny(last.text, "-_,.\""))
        d -= 3;
    return line.box.bottom >= glyph.rect.top + d && glyph.rect.bottom - d >= line.box.top;
}

bool COcrEngine::Hangs(const CTextLineStats& line, const CTextItem& glyph)
{
    const int32_t boxHeight = line.box.bottom - line.box.top;
    if (glyph.rect.right <= line.box.right)
        return false;
    if (glyph.rect.bottom < line.box.top || glyph.rect.top >= line.box.top)
        return false;
    if (glyph.Height() >= 0.75 * boxHeight)
        return false;
    return glyph.Height() < 20 || glyph.rect.left - line.box.right < 2 * glyph.Width();
}

// A chord name's suffix ("7", "m7", the major seventh's triangle) is set raised and smaller
// right after the root: its bottom stands more than two fifths of the letters' height above
// their baseline and below their top, its top not far above them, and it follows the line's
// last letter (or sharp) closely.
bool COcrEngine::IsRaisedAfter(const CTextLineStats& line, const CTextItem& glyph)
{
    const CTextItem& last = line.lastGlyph;
    const int32_t tall = line.tallest;
    if (tall <= 0 || IsRejected(last) || (!HasAny(last.text, kLettersAndDigits) && last.text != "#"))
        return false;
    if (2 * last.Height() < tall || line.box.right - last.rect.right > tall
        || (!IsRejected(glyph) && HasAny(glyph.text, ".,-_")))
        return false;
    const int32_t gap = glyph.rect.left - line.box.right;
    const int32_t height = glyph.Height();
    const int32_t base = last.rect.bottom;
    // A piece touching the glyph before may be small (a sign the glyph finder cut in two).
    return gap >= -2 && 2 * gap <= tall && (4 * height >= tall || gap <= 1) && 5 * height <= 4 * tall
           && glyph.rect.bottom <= base - 0.4 * tall && glyph.rect.bottom > base - tall
           && glyph.rect.top >= base - 1.6 * tall;
}

void COcrEngine::BuildLines()
{
    for (CTextItem& glyph : m_textItems) {
        glyph.lineId = 0;
        glyph.raised = 0;
        CTextLineStats* raisedAfter = nullptr;
        for (CTextLineStats& line : m_lines)
            if (IsRaisedAfter(line, glyph) && (raisedAfter == nullptr || line.box.right > raisedAfter->box.right))
                raisedAfter = &line;
        if (raisedAfter != nullptr) {
            // An apostrophe (about a third of the letters' height) joins as any glyph does; a
            // piece touching a raised glyph is part of its sign.
            const int32_t height = glyph.Height();
            const bool piece = raisedAfter->box.right > raisedAfter->lastGlyph.rect.right
                               && glyph.rect.left <= raisedAfter->box.right + 1;
            if (!piece
                && (HasAny(glyph.text, "'\"`")
                    || (2 * height >= 3 * glyph.Width() && 9 * height <= 4 * raisedAfter->tallest))) {
                AddToLine(*raisedAfter, glyph);
                continue;
            }
            // The rest joins as read and leaves the line's statistics alone.
            glyph.lineId = raisedAfter->id;
            glyph.raised = 1;
            raisedAfter->box.right = std::max(raisedAfter->box.right, glyph.rect.right);
            continue;
        }
        CTextLineStats* fitting = nullptr;
        CTextLineStats* hanging = nullptr;
        int32_t fitDistance = kNoDistance;
        int32_t hangDistance = kNoDistance;
        for (CTextLineStats& line : m_lines) {
            const int32_t distance = glyph.rect.left - line.box.right;
            if (Fits(line, glyph)) {
                if (line.firstStatus == -1 && !IsRejected(glyph) && 3 * glyph.Height() < line.lastGlyph.Height())
                    continue;
                if (distance >= fitDistance)
                    continue;
                if (fitting != nullptr) {
                    const bool chosenEndsRejected = IsRejected(fitting->lastGlyph);
                    if (chosenEndsRejected && IsRejected(line.lastGlyph))
                        continue;
                    if (chosenEndsRejected && line.lastGlyph.text == "l"
                        && 2 * glyph.Height() < line.box.bottom - line.box.top)
                        continue;
                    if (2 * VerticalOverlap(glyph.rect, line.box) < VerticalOverlap(glyph.rect, fitting->box))
                        continue;
                }
                fitting = &line;
                fitDistance = distance;
            } else if (Hangs(line, glyph) && distance < hangDistance) {
                hanging = &line;
                hangDistance = distance;
            }
        }
        if (fitting != nullptr)
            AddToLine(*fitting, glyph);
        else if (hanging != nullptr)
            AddToLine(*hanging, glyph);
        else if (!IsRejected(glyph))
            NewLine(glyph);
    }

    std::stable_sort(m_lines.begin(), m_lines.end(),
                     [](const CTextLineStats& a, const CTextLineStats& b) { return a.yA < b.yA; });
    // Glyphs regrouped line by line, each line's in left-edge order.
    m_lineIndex.clear();
    for (size_t i = 0; i < m_lines.size(); ++i)
        m_lineIndex[m_lines[i].id] = i;
    std::vector<std::vector<CTextItem>> byLine(m_lines.size());
    for (CTextItem& glyph : m_textItems) {
        const auto it = m_lineIndex.find(glyph.lineId);
        if (it == m_lineIndex.end())
            continue;
        glyph.lineOrder = kFirstLineOrder + static_cast<int32_t>(it->second);
        byLine[it->second].push_back(std::move(glyph));
    }
    m_textItems.clear();
    for (auto& glyphs : byLine)
        for (CTextItem& glyph : glyphs)
            m_textItems.push_back(std::move(glyph));
}

bool COcrEngine::IsOpenTriangle(const LTRBRect& pageRect) const
{
    if (m_source == nullptr)
        return false;
    const int32_t left = pageRect.left - m_originX, top = pageRect.top - m_originY;
    const int32_t width = pageRect.right - pageRect.left, height = pageRect.bottom - pageRect.top;
    if (width < 6 || height < 6 || width > 2 * height || height > 2 * width)
        return false;
    struct Row {
        int32_t first = -1, last = -1, runs = 0;
    };
    std::vector<Row> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        Row& row = rows[size_t(y)];
        int previous = 0;
        for (int32_t x = 0; x < width; ++x) {
            const int ink = m_source->GetBit(left + x, top + y);
            if (ink && !previous)
                ++row.runs;
            if (ink) {
                row.last = x;
                if (row.first < 0)
                    row.first = x;
            }
            previous = ink;
        }
    }
    const auto span = [&](int32_t y) {
        const Row& row = rows[size_t(y)];
        return row.runs ? row.last - row.first + 1 : 0;
    };
    // The apex: the top rows narrow and near the middle.
    const int32_t apex = span(0);
    if (apex == 0 || 5 * apex > 2 * width || std::abs(rows[0].first + rows[0].last + 1 - width) > width / 3)
        return false;
    // The base: a row of the bottom fifth inked nearly across as one run.
    bool base = false;
    for (int32_t y = height - std::max(1, height / 5); y < height; ++y)
        base = base || (rows[size_t(y)].runs == 1 && 4 * span(y) >= 3 * width);
    if (!base)
        return false;
    // The sides: open inside through the middle rows, and wider downwards.
    const int32_t from = height * 3 / 10, to = height * 7 / 10;
    int32_t open = 0, spanUpper = 0, spanLower = 0;
    for (int32_t y = from; y < to; ++y) {
        open += rows[size_t(y)].runs == 2 ? 1 : 0;
        (2 * y < from + to ? spanUpper : spanLower) += span(y);
    }
    return 10 * open >= 7 * (to - from) && spanLower > spanUpper && to - from >= 2;
}

void COcrEngine::ReadRaisedTriangles()
{
    std::vector<CTextItem>& glyphs = m_textItems;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (!glyphs[i].raised)
            continue;
        // The raised glyphs that touch one another: the pieces of one sign.
        LTRBRect united = glyphs[i].rect;
        size_t end = i + 1;
        while (end < glyphs.size() && glyphs[end].raised && glyphs[end].lineId == glyphs[i].lineId
               && glyphs[end].rect.left <= united.right + 1) {
            united = {std::min(united.left, glyphs[end].rect.left), std::min(united.top, glyphs[end].rect.top),
                      std::max(united.right, glyphs[end].rect.right), std::max(united.bottom, glyphs[end].rect.bottom)};
            ++end;
        }
        // The glyph before may reach over the sign's first columns (a flat's bowl).
        LTRBRect own = united;
        if (i > 0 && glyphs[i - 1].lineId == glyphs[i].lineId && glyphs[i - 1].rect.right < united.right)
            own.left = std::max(own.left, glyphs[i - 1].rect.right);
        if (!IsOpenTriangle(own))
            continue;
        // The triangle alone is the major seventh; before a raised figure it is "maj" ("maj9").
        const bool figure = end < glyphs.size() && glyphs[end].raised && glyphs[end].lineId == glyphs[i].lineId
                            && HasAny(glyphs[end].text, "0123456789");
        glyphs[i].rect = united;
        glyphs[i].text = figure ? "maj" : "maj7";
        glyphs[i].alternative.clear();
        glyphs[i].status = 1;
        glyphs[i].inkCount = SourceInk(united);
        glyphs.erase(glyphs.begin() + std::ptrdiff_t(i + 1), glyphs.begin() + std::ptrdiff_t(end));
    }
}

void COcrEngine::RejectSymbolLines()
{
    for (size_t start = 0; start < m_textItems.size();) {
        size_t end = start;
        bool letters = false;
        while (end < m_textItems.size() && m_textItems[end].lineId == m_textItems[start].lineId) {
            letters = letters || HasAny(m_textItems[end].text, kLettersAndDigits);
            ++end;
        }
        if (!letters)
            for (size_t i = start; i < end; ++i)
                m_textItems[i].status = -1;
        start = end;
    }
}

int32_t COcrEngine::SourceInk(const LTRBRect& pageRect) const
{
    if (m_source == nullptr)
        return 0;
    return m_source->CountInk(pageRect.left - m_originX, pageRect.top - m_originY, pageRect.right - m_originX,
                              pageRect.bottom - m_originY);
}

double COcrEngine::ReadAgain(const LTRBRect& pageRect, CTextItem& result)
{
    if (m_source == nullptr)
        return 0.0;
    const LTRBRect rect{pageRect.left - m_originX, pageRect.top - m_originY, pageRect.right - m_originX,
                        pageRect.bottom - m_originY};
    int32_t counter = 0;
    return ReadRectangle(*m_source, rect, result, false, false, counter, rect.left, rect.top);
}

double COcrEngine::MergeGlyphs(CTextItem& first, const CTextItem& second)
{
    if (first.status == 2 && second.status == 2)
        return 0.0;
    const LTRBRect united{std::min(first.rect.left, second.rect.left), std::min(first.rect.top, second.rect.top),
                          std::max(first.rect.right, second.rect.right),
                          std::max(first.rect.bottom, second.rect.bottom)};
    CTextItem reading = first;
    const double score = ReadAgain(united, reading);
    if (score > 0.0) {
        first.rect = united;
        first.status = 1;
        first.alternative.clear();
        first.text = reading.text;
    }
    return score;
}

void COcrEngine::MergeNeighbours()
{
    std::vector<CTextItem>& glyphs = m_textItems;
    size_t i = 0;
    while (i + 1 < glyphs.size()) {
        CTextItem& r = glyphs[i];
        CTextItem& a = glyphs[i + 1];
        if (a.lineId != r.lineId) {
            ++i;
            continue;
        }
        const CTextLineStats* line = FindLine(r.lineId);
        const int32_t overlap = r.rect.right - a.rect.left;
        const int32_t gap = a.rect.left - r.rect.right;
        bool removeA = false;
        bool removeR = false;
        if (r.status == 3 && a.rect.left < r.rect.right && 2 * overlap >= a.Width()) {
            removeA = true;
        } else if (a.status == 3 && a.rect.left < r.rect.right && 2 * overlap >= r.Width()) {
            removeR = true;
        } else if (IsRejected(r) && a.rect.left < r.rect.right + 5 && (IsRejected(a) || a.Width() < 2 * r.Width())) {
            removeA = MergeGlyphs(r, a) > 0.0;
        } else if (IsBar(r) && (IsBar(a) || a.text == "*")) {
            if (a.Height() < 0.7 * r.Height() && gap <= r.Width()) {
                removeA = MergeGlyphs(r, a) > 0.0;
            } else if (IsBar(a) && line != nullptr && !line->HasCapitalHeight(r.Height())
                       && !line->HasCapitalHeight(a.Height()) && gap <= r.Width()) {
                removeA = MergeGlyphs(r, a) > 0.0;
            }
        }
        // After a removal the walk goes on after the pair: the survivor is not compared again.
        if (removeA || removeR)
            glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(removeA ? i + 1 : i));
        ++i;
    }
}

int32_t COcrEngine::StrokeWidth(const LTRBRect& pageRect) const
{
    if (m_source == nullptr)
        return 0;
    const int32_t left = pageRect.left - m_originX, top = pageRect.top - m_originY;
    const int32_t width = pageRect.right - pageRect.left, height = pageRect.bottom - pageRect.top;
    // The ink runs across the middle third of the rows.
    std::vector<int32_t> runs;
    for (int32_t y = height / 3; y < height - height / 3; ++y) {
        int32_t run = 0;
        for (int32_t x = 0; x <= width; ++x) {
            if (x < width && m_source->GetBit(left + x, top + y)) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
    }
    if (runs.empty())
        return 0;
    std::nth_element(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

// A worn letter falls apart into pieces the reader takes for glyphs that cannot stand in
// the x-height band alone ("n)" or "l*)" for "m", "d" and a speck for "a"): the thin
// joins of its arches break, and the pieces stand a counter apart. Neighbouring pieces
// within one letter's width, all in that band and parted by less than two strokes, are
// read again as one glyph, and kept so when they read one letter of the band.
void COcrEngine::ReadBrokenLetters()
{
    // A letter read from some of its pieces ("n" of an "m"'s first legs) is tried again with the rest.
    for (int32_t pass = 0; pass < 3 && ReadBrokenLettersOnce(); ++pass) {}
}

bool COcrEngine::ReadBrokenLettersOnce()
{
    std::vector<CTextItem>& glyphs = m_textItems;
    std::vector<CTextItem> kept;
    kept.reserve(glyphs.size());
    const auto isPiece = [](const CTextItem& g) { return !g.raised && g.status != 3; };
    for (size_t i = 0; i < glyphs.size();) {
        const CTextLineStats* line = FindLine(glyphs[i].lineId);
        size_t taken = 1;
        for (size_t count = kMostLetterPieces; count >= 2 && line != nullptr && line->tallest > 0; --count) {
            const size_t end = i + count;
            if (end > glyphs.size())
                continue;
            LTRBRect united = glyphs[i].rect;
            bool pieces = true;
            for (size_t j = i; j < end && pieces; ++j) {
                const CTextItem& g = glyphs[j];
                pieces = g.lineId == glyphs[i].lineId && isPiece(g);
                united = {std::min(united.left, g.rect.left), std::min(united.top, g.rect.top),
                          std::max(united.right, g.rect.right), std::max(united.bottom, g.rect.bottom)};
            }
            const int32_t height = united.bottom - united.top;
            // A small mark is a period or hyphen, or within the letter a piece of its arch; a piece
            // reading anything but a letter of the band alone is misread.
            const auto mark = [&](const CTextItem& g) {
                return HasAny(g.text, kStrokeMarks) && 2 * g.Height() < height;
            };
            bool misread = false;
            for (size_t j = i; j < end && pieces; ++j)
                misread =
                    misread
                    || (!mark(glyphs[j]) && (glyphs[j].text.size() != 1 || !HasAny(glyphs[j].text, kInBandLetters)));
            // A mark at either end stands beside the letter, not in it.
            pieces = pieces && !mark(glyphs[i]) && !mark(glyphs[end - 1]);
            // The x-height band of the line, and one letter's width (an "m" is about 1.5 x-heights).
            if (!pieces || !misread || 20 * height > 17 * line->tallest || 20 * height < 9 * line->tallest
                || 5 * (united.right - united.left) > 8 * height)
                continue;
            const int32_t stroke = StrokeWidth(united);
            int32_t right = glyphs[i].rect.right;
            for (size_t j = i + 1; j < end && pieces; ++j) {
                pieces = glyphs[j].rect.left - right < 2 * stroke;
                right = std::max(right, glyphs[j].rect.right);
            }
            if (!pieces)
                continue;
            CTextItem reading = glyphs[i];
            if (ReadAgain(united, reading) <= 0.0 || reading.status < 1 || reading.text.size() != 1
                || !HasAny(reading.text, kXBandLetters))
                continue;
            CTextItem& letter = glyphs[i];
            letter.rect = united;
            letter.text = reading.text;
            letter.alternative.clear();
            letter.status = 1;
            letter.inkCount = SourceInk(united);
            taken = count;
            break;
        }
        kept.push_back(std::move(glyphs[i]));
        i += taken;
    }
    const bool merged = kept.size() < glyphs.size();
    glyphs = std::move(kept);
    return merged;
}
