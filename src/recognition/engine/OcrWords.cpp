// Words of the page glyph list: the case rules settle each glyph's character, the
// line's gap statistics split words, and digit and letter confusions are repaired.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "recognition/engine/OcrText.h"
#include "recognition/engine/SvmOcrEngine.h"

using ocr::HasAny;
using ocr::IsRejected;

namespace {

constexpr const char* kCommaLookalikes = "l9y5";
constexpr const char* kRejectedCommaLookalikes = "l19y5";
constexpr const char* kTallLetters = "QWERTYUIOPASDFGHJKLZXCVBNMqtypdfghklb";
constexpr const char* kDescenderLetters = "qypjgf)(";
constexpr const char* kCapitalShapes = "cosuvxzw";
constexpr const char* kDigitsButOne = "234567890";
constexpr const char* kDigits = "0123456789";
constexpr const char* kLowerButL = "qwertyuiopkjhgfdsazxcvbnm";
constexpr const char* kWordCharacters =
    "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM1234567890&%\xE4\xC4\xFC\xDC\xF6\xD6\xDF"
    "%&?!/=();:-_";

double CentreX(const CTextItem& item)
{
    return (item.rect.left + item.rect.right) / 2.0;
}

// Code page 1252 upper case of letters, umlauts included.
char ToUpper(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
        return static_cast<char>(u - 32);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7)
        return static_cast<char>(u - 32);
    return c;
}

bool IsUpperCaseWord(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7);
    });
}

void ReplaceAll(std::string& text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
}

// Falls below the baseline by more than 0.3 of its height: the tail of a comma.
bool HangsBelowBaseline(const CTextLineStats& line, const CTextItem& glyph)
{
    return glyph.rect.bottom - line.BaselineAt(CentreX(glyph)) > 0.3 * glyph.Height();
}

// Centre nearer the reference bottom than the middle of the reference box.
bool SitsLow(const CTextLineStats& line, const CTextItem& glyph)
{
    const double centre = (glyph.rect.top + glyph.rect.bottom) / 2.0;
    const double middle = (line.box.top + line.box.bottom) / 2.0;
    return std::abs(centre - line.box.bottom) < std::abs(centre - middle);
}

void UnderscoreAndPeriod(const CTextLineStats& line, CTextItem& glyph)
{
    const int32_t height = glyph.Height();
    const int32_t bottom = glyph.rect.bottom;
    if (glyph.text == "-") {
        bool low = false;
        if (line.HasTwoBaselinePoints())
            low = bottom > line.BaselineAt(CentreX(glyph)) - height;
        else if (line.yA != 0)
            low = bottom > line.yA - 3 * height;
        else
            low = SitsLow(line, glyph) && std::abs(bottom - line.box.bottom) < height;
        if (low)
            glyph.text = "_";
    } else if (glyph.text == ".") {
        bool period = true;
        if (line.xA != 0) // one point follows the two-point rule with yA as its baseline
            period = bottom > line.BaselineAt(CentreX(glyph)) - height;
        else if (SitsLow(line, glyph))
            period = std::abs(bottom - line.box.bottom) < height;
        if (!period)
            glyph.text = "*";
    }
}

void AddToWord(CTextItem& word, const CTextItem& glyph)
{
    word.gaps.push_back({uint32_t(word.text.size()), word.rect.right, glyph.rect.left});
    word.rect.left = std::min(word.rect.left, glyph.rect.left);
    word.rect.right = glyph.rect.right;
    word.rect.top = std::min(word.rect.top, glyph.rect.top);
    word.rect.bottom = std::max(word.rect.bottom, glyph.rect.bottom);
    word.text += glyph.text;
    word.alternative += glyph.alternative;
    word.status = std::max(word.status, glyph.status);
    word.confidence += glyph.confidence;
}

} // namespace

void COcrEngine::ApplyCaseRules(const CTextLineStats& line, CTextItem& glyph)
{
    // A raised glyph was read as it stands: the line's heights do not apply to it.
    if (glyph.raised && !IsRejected(glyph))
        return;
    UnderscoreAndPeriod(line, glyph);
    const int32_t height = glyph.Height();
    const int32_t width = glyph.Width();
    if (IsRejected(glyph)) {
        if (width <= 0.55 * line.meanWidth)
            glyph.text = "~";
        else if (width >= 1.5 * line.meanWidth)
            glyph.text = "*";
        else if (line.Descends(glyph))
            glyph.text = "$";
        else if (line.HasCapitalHeight(height))
            glyph.text = "^";
        else
            glyph.text = "@";
        return;
    }
    if ((HasAny(glyph.text, kCommaLookalikes) || HasAny(glyph.alternative, kCommaLookalikes))
        && height <= 0.8 * line.meanHeight && HangsBelowBaseline(line, glyph)) {
        glyph.text = ",";
        return;
    }
    if (height < 0.4 * line.meanHeight && !HasAny(glyph.text, "._-',")) {
        glyph.text = "*";
        return;
    }
    // A letter too short or too low for its shape may have lost ink to a neighbour.
    const auto readWithNeighbourInk = [&] {
        if (0.99 * SourceInk(glyph.rect) > glyph.inkCount) {
            CTextItem reading = glyph;
            if (ReadAgain(glyph.rect, reading) > 0.0)
                glyph.text = reading.text;
        }
    };
    if (HasAny(glyph.text, kTallLetters)) {
        const double capital =
            line.capitalCount < 2 ? line.heights.bigMean : double(line.capitalSum) / line.capitalCount;
        if (std::ceil(2.0 * capital / 3.0) >= height)
            readWithNeighbourInk();
    }
    if (!HasAny(glyph.text, kDescenderLetters) && line.Descends(glyph))
        readWithNeighbourInk();
    if (glyph.text == "p" && line.countedGlyphs >= 2 && !line.Descends(glyph))
        glyph.text = "P";
    if (HasAny(glyph.text, kCapitalShapes) && line.HasCapitalHeight(height))
        std::transform(glyph.text.begin(), glyph.text.end(), glyph.text.begin(), ToUpper);
}

void COcrEngine::BuildWords()
{
    if (m_textItems.empty())
        return;
    static const CTextLineStats kNoLine;
    const auto lineOf = [&](const CTextItem& item) -> const CTextLineStats& {
        const CTextLineStats* line = FindLine(item.lineId);
        return line != nullptr ? *line : kNoLine;
    };
    ApplyCaseRules(lineOf(m_textItems.front()), m_textItems.front());
    CTextItem word = m_textItems.front();
    bool endsRaised = false; // the word's last glyph is a raised suffix
    // Per line: how many more of its gaps are wider than the middle of its two gap sizes than narrower.
    struct GapBalance {
        int32_t wider = 0;
        const CTextItem* previous = nullptr;
    };
    std::unordered_map<int32_t, GapBalance> gapBalance;
    for (const CTextItem& item : m_textItems) {
        GapBalance& line = gapBalance[item.lineId];
        if (line.previous != nullptr && item.rect.left > line.previous->rect.right) {
            const CTextLineStats& stats = lineOf(item);
            const double middle = (stats.gaps.smallMean + stats.gaps.bigMean) / 2.0;
            line.wider += item.rect.left - line.previous->rect.right > middle ? 1 : -1;
        }
        line.previous = &item;
    }
    std::string lastText = word.text; // the word's last glyph
    int32_t lastWidth = word.Width();
    int32_t figureCell = 0; // the widest of the figures that end the word
    for (size_t i = 1; i < m_textItems.size(); ++i) {
        CTextItem& glyph = m_textItems[i];
        const std::string previousText = std::exchange(lastText, glyph.text);
        const int32_t previousWidth = std::exchange(lastWidth, glyph.Width());
        const int32_t previousCell = std::exchange(figureCell, 0);
        const CTextLineStats& line = lineOf(glyph);
        const int32_t height = glyph.Height();
        if (IsRejected(glyph)) {
            if (HasAny(glyph.alternative, kRejectedCommaLookalikes) && glyph.rect.right > word.rect.right
                && height <= 0.8 * line.meanHeight && HangsBelowBaseline(line, glyph)) {
                word.rect.right = glyph.rect.right;
                word.rect.top = std::min(word.rect.top, glyph.rect.top);
                word.text += ',';
            } else if (height < 0.45 * word.Height()) {
                lastText = previousText;
                lastWidth = previousWidth;
                figureCell = previousCell;
                continue;
            }
        }
        if (glyph.lineId != word.lineId) {
            EmitWord(word);
            ApplyCaseRules(line, glyph);
            word = glyph;
            endsRaised = false;
            continue;
        }
        ApplyCaseRules(line, glyph);
        // A raised glyph stood close to the glyph before it: it ends that word. A stroke on the
        // line after it (a tenuto's, a hyphen) is no part of it.
        if (glyph.raised && !IsRejected(glyph)) {
            AddToWord(word, glyph);
            endsRaised = true;
            continue;
        }
        if (std::exchange(endsRaised, false) && HasAny(glyph.text, "_-~")) {
            EmitWord(word);
            word = glyph;
            continue;
        }
        double gap = std::max(0, glyph.rect.left - word.rect.right);
        if (glyph.text == ".")
            gap = gap > glyph.Width() / 2.0 ? gap - glyph.Width() / 2.0 : 1.0;
        if (!word.text.empty() && word.text.back() == 'f')
            gap += line.meanWidth / 5.0;
        // Figures share one width: a narrow one ("1") stands centred in it, farther from its
        // neighbours than its ink shows. A zero may read as an "o".
        const auto figure = [&](const std::string& t) {
            return t.size() == 1
                   && ((t[0] >= '0' && t[0] <= '9') || ((t[0] == 'O' || t[0] == 'o') && HasAny(word.text, kDigits)));
        };
        const bool isFigure = figure(glyph.text);
        if (isFigure && figure(previousText)) {
            const int32_t cell = std::max({previousCell, previousWidth, glyph.Width()});
            gap = std::max(0.0, gap - (cell - previousWidth) / 2.0 - (cell - glyph.Width()) / 2.0);
        }
        const double letterGap = line.gaps.smallMean;
        const double wordGap = line.gaps.bigMean;
        const double tolerance = wordGap > 10 ? 0.1 * wordGap : 0.25 * wordGap;
        bool newWord = false;
        bool decided = false;
        if (std::abs(gap - letterGap) >= tolerance) {
            if ((word.text.empty() || IsUpperCaseWord(word.text)) && gap < 0.25 * glyph.Width()) {
                decided = true;
            } else if (gap > 2.5 * letterGap) {
                newWord = true;
                decided = true;
            }
        }
        if (!decided)
            newWord = gap > wordGap;
        // A line holds more letter gaps than word spaces; when its wider gaps outnumber the
        // narrower ones (a one-word title in italics) they are letter gaps too, and only a gap
        // of a good part of the letters' height, more than a sixth, parts words there.
        if (newWord && letterGap > 0 && 6 * gap < line.meanHeight && gapBalance[glyph.lineId].wider > 0)
            newWord = false;
        if (isFigure)
            figureCell =
                std::max(newWord || !figure(previousText) ? 0 : std::max(previousCell, previousWidth), glyph.Width());
        if (newWord) {
            EmitWord(word);
            word = glyph;
        } else if (glyph.rect.right > word.rect.right) {
            // A rejected glyph that carries the word on joins it as its wildcard letter.
            AddToWord(word, glyph);
        }
    }
    EmitWord(word);
}

void COcrEngine::EmitWord(CTextItem& word)
{
    if (IsRejected(word))
        return;
    std::string& text = word.text;
    const auto digitWord = [&] { return text.size() > 1 && HasAny(text, kDigitsButOne); };
    if (digitWord())
        ReplaceAll(text, 'O', '0');
    if (digitWord())
        ReplaceAll(text, 'l', '1');
    if (digitWord())
        ReplaceAll(text, 'I', '1');
    if (text.size() > 1 && text.find('l') != std::string::npos && !HasAny(text, kLowerButL)
        && text.find("ll") == std::string::npos)
        ReplaceAll(text, 'l', 'I');
    if (!HasAny(text, kWordCharacters))
        return;
    m_words.push_back(word);
}

void COcrEngine::CollectLines()
{
    std::stable_sort(m_words.begin(), m_words.end(), [](const CTextItem& a, const CTextItem& b) {
        return a.lineOrder != b.lineOrder ? a.lineOrder < b.lineOrder : a.rect.left < b.rect.left;
    });
    int32_t lineId = 0;
    for (const CTextItem& word : m_words) {
        if (m_textLines.empty() || word.lineId != lineId) {
            m_textLines.emplace_back(word.rect);
            lineId = word.lineId;
        }
        m_textLines.back().AddWord(word);
    }
}
