#include "recognition/signs/MultiRestFinder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/RecognitionFactories.h"

namespace {
constexpr int kMaxCountDigits = 3;
constexpr double kSumTolerance = 1e-9;
// Rows a stroke's blurred foot may reach below the fourth line.
constexpr int kFootSlack = 2;
} // namespace

CMultiRestFinder::CMultiRestFinder(const CPageBitmap& bitmap, const CStaveRecord& stave, CRegionTextReader* reader)
    : bitmap(bitmap), stave(stave), reader(reader)
{
    cut.lineCount = 5;
    cut.extra = 0;
    const int lines = std::max(1, stave.First().lineCount);
    t = std::max(1, stave.columnBackground / lines);
}

bool CMultiRestFinder::RunThrough(int x, int y, int& start, int& end) const
{
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height())
        return false;
    start = y;
    end = 0;
    return bitmap.FindColumnRun(x, start, end) == 0;
}

bool CMultiRestFinder::SpeckledRun(int x, int y, int& start, int& end) const
{
    if (!RunThrough(x, y, start, end))
        return false;
    for (int a, b; RunThrough(x, start - 2, a, b) && b == start - 1;)
        start = a;
    for (int a, b; RunThrough(x, end + 1, a, b) && a == end + 1;)
        end = b;
    return true;
}

bool CMultiRestFinder::MiddleRun(int x, int& start, int& end) const
{
    const int M = cut.lineY[2];
    if (RunThrough(x, M, start, end))
        return true;
    int a, b;
    return RunThrough(x, M - 1, start, b) && RunThrough(x, M + 1, a, end);
}

bool CMultiRestFinder::OnlyLine(int start, int end) const
{
    return end - start <= t + 2;
}

bool CMultiRestFinder::FullStroke(int start, int end, int tt, int slack) const
{
    const int L1 = cut.lineY[1], L3 = cut.lineY[3];
    const int last = end - 1;
    return start >= L1 - tt && start <= L1 + tt && last >= L3 - tt && last <= L3 + tt + slack;
}

bool CMultiRestFinder::Accepts(double a, double b, double c)
{
    return a >= 0.33 && b >= 0.4 && c >= 0.5 && 0.4 * b + 0.3 * a + 0.3 * c >= 0.47 - kSumTolerance;
}

bool CMultiRestFinder::Test(const ShortRect& r)
{
    box = r;
    count = 0; // every box counts from 0
    church = false;
    if (stave.First().lineCount != 5)
        return false;
    cut = CStaveCut{};
    cut.x = (r.left + r.right) / 2;
    if (InterpolateStaveCut(cut, stave) == 0)
        return false;
    cut.lineCount = 5;
    // The lines' rows at both ends of the box: a turned page moves them along it.
    for (int e = 0; e < 2; ++e) {
        ends[e] = CStaveCut{};
        ends[e].x = e ? r.right : r.left;
        InterpolateStaveCut(ends[e], stave);
        ends[e].x = e ? r.right : r.left;
    }
    // A blurred stroke's ends reach past their lines as far as an eighth of a spacing.
    reach = std::max(t, (cut.lineY[4] - cut.lineY[0]) / 32);
    for (column = r.left; column <= r.right;) {
        const int before = column;
        left = column;
        const double a = FindStartStroke();
        if (a >= 0.33) {
            const double b = BarPurity();
            if (b >= 0.4) {
                const double c = EndStrokeScore();
                if (Accepts(a, b, c)) {
                    ReadCount();
                    return true;
                }
            }
        }
        if (column <= before)
            column = before + 1;
    }
    return TestChurchRests();
}

bool CMultiRestFinder::TestChurchRests()
{
    const int s = (cut.lineY[4] - cut.lineY[0]) / 4;
    if (s < 4)
        return false;
    // Two spaces as the lines stand: a whole rest moved up hangs from the ledger line.
    for (const int dy : {0, cut.lineY[0] - cut.lineY[2], cut.lineY[4] - cut.lineY[2]}) {
        const int bars = ChurchBlocks(dy);
        if (!bars)
            continue;
        church = true;
        // At least one block is a breve or longa, so a count of 0 (no digit) never matches.
        const std::vector<CRegionTextItem> items = ReadCountItems();
        if (DigitsOf(items) == bars || BrokenCount(items, s)) {
            count = bars;
            return true;
        }
        church = false;
    }
    return false;
}

int CMultiRestFinder::LineRow(int x, int line) const
{
    const CStaveCut &a = ends[0], &b = ends[1];
    if (b.x <= a.x)
        return a.lineY[line];
    const double f = double(x - a.x) / double(b.x - a.x);
    return int(std::lround(a.lineY[line] + (b.lineY[line] - a.lineY[line]) * f));
}

int CMultiRestFinder::ChurchBlocks(int dy)
{
    const int s = (cut.lineY[4] - cut.lineY[0]) / 4;
    const auto near = [this](int y, int line) { return y >= line - t && y <= line + t; };
    // A column's block: 4 from the second line to the fourth, 2 to the
    // middle line, 1 a whole rest hanging from the second line; 0 none.
    const auto columnKind = [&](int x) {
        const int L1 = LineRow(x, 1) + dy, M = LineRow(x, 2) + dy, L3 = LineRow(x, 3) + dy;
        int a, b;
        if (SpeckledRun(x, L1 + (3 * s) / 4, a, b) && near(a, L1)) {
            if (near(b - 1, L3))
                return 4;
            if (near(b - 1, M))
                return 2;
            return 0;
        }
        if (SpeckledRun(x, L1 + s / 4, a, b) && near(a, L1) && b - 1 >= L1 + s / 3 && b - 1 < M - t)
            return 1;
        return 0;
    };
    const int ragged = std::max(1, s / 8);
    std::vector<int> kinds(size_t(std::max(0, box.right - box.left + 1)));
    for (size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = columnKind(box.left + int(i));
    const auto kindAt = [&](int x) { return kinds[size_t(x - box.left)]; };
    // A scan's nick (a white gap of a few rows) leaves a column inside a block
    // unclassed: up to the worn edge's width of columns holding ink within the
    // blocks' rows between classed columns stay in the block.
    std::vector<bool> nicked(kinds.size());
    const auto nick = [&](int x) {
        const int L1 = LineRow(x, 1) + dy;
        int a, b;
        return RunThrough(x, L1 + s / 4, a, b) && a >= L1 - t && b - 1 <= LineRow(x, 3) + dy + t;
    };
    for (int x = box.left + 1; x < box.right; ++x) {
        if (kindAt(x) || !kindAt(x - 1))
            continue;
        int end = x;
        while (end < box.right && !kindAt(end) && end - x < ragged && nick(end))
            ++end;
        if (!kindAt(end))
            continue;
        for (int c = x; c < end; ++c)
            nicked[size_t(c - box.left)] = true;
        x = end;
    }
    int bars = 0, first = -1, last = -1;
    bool block = false;
    for (int x = box.left; x <= box.right;) {
        if (!kindAt(x)) {
            ++x;
            continue;
        }
        // The block is the kind of most of its columns; a worn edge may hold
        // a column or two that end short of it or past it.
        int end = x + 1;
        while (end <= box.right && (kindAt(end) || nicked[size_t(end - box.left)]))
            ++end;
        int counts[5] = {};
        for (int c = x; c < end; ++c)
            ++counts[kindAt(c)];
        int kind = 1;
        for (const int k : {2, 4})
            if (counts[k] > counts[kind])
                kind = k;
        int lo = x, hi = end - 1;
        while (kindAt(lo) != kind)
            ++lo;
        while (kindAt(hi) != kind)
            --hi;
        if (lo - x > ragged || end - 1 - hi > ragged)
            return 0;
        const int w = hi + 1 - lo;
        // A breve or longa is about half a spacing wide, a whole rest about one.
        const bool fits = kind == 1 ? w >= s / 2 && w <= 2 * s : w >= s / 4 && w <= s;
        // Rests are rectangles: clear columns on both sides, where a note head's rounded edge is not.
        // A worn copy leaves the edges ragged: a column or two of ink within the block's rows.
        const auto clearBeside = [&](int from, int step) {
            for (int i = 0, c = from; i <= ragged; ++i, c += step) {
                const int L1 = LineRow(c, 1) + dy, M = LineRow(c, 2) + dy;
                const int row = kind == 1 ? L1 + s / 4 : L1 + (3 * s) / 4;
                const int low = kind == 4 ? LineRow(c, 3) + dy : kind == 2 ? M : M - t;
                int a, b;
                if (!RunThrough(c, row, a, b))
                    return true;
                if (a < L1 - t || b - 1 > low + t)
                    return false;
            }
            return false;
        };
        if (!fits || !clearBeside(x - 1, -1) || !clearBeside(end, 1))
            return 0;
        bars += kind;
        block |= kind > 1;
        first = first < 0 ? x : first;
        last = end;
        x = end;
    }
    if (!block)
        return 0;
    left = first;
    column = last;
    blockTop = std::min(LineRow(first, 1), LineRow(last - 1, 1)) + dy - t;
    return bars;
}

double CMultiRestFinder::FindStartStroke()
{
    const int from = left;
    int s = -1;
    for (int x = left; x <= box.right; ++x) {
        int a, b;
        if (MiddleRun(x, a, b) && FullStroke(a, b, reach, kFootSlack)) {
            s = x;
            break;
        }
    }
    if (s < 0) {
        column = box.right + 1;
        return 0;
    }
    left = s;
    column = s + 1;
    for (int a, b; left - 1 >= from && MiddleRun(left - 1, a, b) && !OnlyLine(a, b);)
        --left;
    for (int a, b; column <= box.right && MiddleRun(column, a, b) && FullStroke(a, b, reach, kFootSlack);)
        ++column;
    return double(column - s) / double(column - left);
}

double CMultiRestFinder::BarPurity()
{
    if (column >= box.right)
        return 0;
    const int M = cut.lineY[2], L1 = cut.lineY[1], L3 = cut.lineY[3];
    const int lines = std::max(1, stave.First().lineCount);
    const int thick = 3 * stave.columnBackground / lines;
    int good = 0, bad = 0;
    for (; column < box.right; ++column) {
        int a, b;
        if (!MiddleRun(column, a, b))
            break;
        if (OnlyLine(a, b))
            return 0;
        if (good > 0 && (a <= L1 + t || b - 1 >= L3 - t))
            break;
        if (a >= (M + L1) / 2 && b - 1 <= (M + L3) / 2 && b - a >= thick)
            ++good;
        else
            ++bad;
    }
    return good ? double(good) / double(good + bad) : 0;
}

double CMultiRestFinder::EndStrokeScore()
{
    const int L1 = cut.lineY[1], L3 = cut.lineY[3];
    int score = 0, n = 0;
    for (; column <= box.right; ++column) {
        int a, b;
        if (!MiddleRun(column, a, b) || OnlyLine(a, b))
            break;
        ++n;
        const bool top = a >= L1 - reach && a <= L1 + reach,
                   bottom = b - 1 >= L3 - reach && b - 1 <= L3 + reach + kFootSlack;
        score += top && bottom ? 2 : (top || bottom ? 1 : 0);
    }
    return score && n ? (score / 2.0) / n : 0;
}

XYWHRect CMultiRestFinder::CountRegion() const
{
    const int w = column - left;
    int x0 = left + w / 4, x1 = column - w / 4;
    if (church) {
        // Church rests are narrow: the count may stand wider than they are.
        const int c = (left + column) / 2, half = (3 * (cut.lineY[4] - cut.lineY[0])) / 8;
        x0 = std::min(x0, c - half);
        x1 = std::max(x1, c + half);
    }
    // Church rests moved up stand over the top line: the number stands over them.
    int top = box.top, bottom = cut.lineY[0];
    if (church)
        bottom = std::min({LineRow(left, 0), LineRow(column - 1, 0), blockTop});
    if (x1 <= x0 || bottom <= 0)
        return {};
    auto ink = [&](int y) {
        if (y < 0 || y >= bitmap.Height())
            return 0;
        ShortRect row;
        SetShortRect(row, std::max(x0, 0), y, std::min(x1, bitmap.Width()), y + 1);
        int mn, mx, mean;
        int32_t sum = 0;
        if (row.right <= row.left)
            return 0;
        std::vector<int16_t> buffer(size_t(row.right - row.left));
        bitmap.ColumnProfile(row, mn, mx, mean, buffer.data(), &sum);
        return int(sum);
    };
    const int width = x1 - x0;
    while (top > 0 && ink(top - 1) * 10 >= width)
        --top;
    while (bottom > top && ink(bottom - 1) * 10 >= 9 * width)
        --bottom;
    // The number is the ink nearest the stave at least half a spacing tall (not a
    // slanted line's piece or a speck): a text or mark above a white gap is left out.
    const int spacing = (cut.lineY[4] - cut.lineY[0]) / 4;
    const int gap = std::max(2, spacing / 4);
    for (int y = bottom - 1; y >= top;) {
        while (y >= top && ink(y) == 0)
            --y;
        const int lowest = y;
        int highest = y;
        for (; y >= top && highest - y <= gap; --y)
            if (ink(y) != 0)
                highest = y;
        if (y < top)
            break;
        if (lowest - highest + 1 >= spacing / 2) {
            top = highest - std::min(5, gap);
            return {x0, top, width, std::max(0, bottom - top)};
        }
    }
    top = std::max(0, top - 5);
    return {x0, top, width, std::max(0, bottom - top)};
}

int CMultiRestFinder::DigitOf(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    switch (c) {
    case 'B': return 9;
    case 'I':
    case 'l':
    case 't': return 1;
    case 'O': return 0;
    case 'g': return 3;
    default: return -1;
    }
}

int CMultiRestFinder::CountOf(const char* text)
{
    int value = 0, digits = 0;
    for (const char* p = text; p && *p && digits < kMaxCountDigits; ++p) {
        if (*p == ' ')
            continue;
        const int d = DigitOf(*p);
        if (d < 0)
            continue;
        value = value * 10 + d;
        ++digits;
    }
    return value == 0 ? 2 : value;
}

int CMultiRestFinder::CountOf(const std::vector<CRegionTextItem>& items)
{
    std::string digits;
    for (const CRegionTextItem& item : items) {
        const char first = item.text.empty() ? ' ' : item.text[0];
        const char other = item.alternative.empty() ? ' ' : item.alternative[0];
        // An item whose reading is no digit may have one as its other reading.
        digits.push_back(DigitOf(first) >= 0 ? first : other);
    }
    return CountOf(digits.c_str());
}

std::vector<CRegionTextItem> CMultiRestFinder::ReadCountItems() const
{
    const XYWHRect region = CountRegion();
    if (!reader || region.width <= 0 || region.height <= 0)
        return {};
    return reader->ReadItems(region);
}

void CMultiRestFinder::ReadCount()
{
    count = CountOf(ReadCountItems());
}

int CMultiRestFinder::DigitsOf(const std::vector<CRegionTextItem>& items)
{
    for (const CRegionTextItem& item : items)
        for (const std::string* text : {&item.text, &item.alternative})
            if (!text->empty() && DigitOf((*text)[0]) >= 0)
                return CountOf(items);
    return 0;
}

bool CMultiRestFinder::BrokenCount(const std::vector<CRegionTextItem>& items, int spacing)
{
    int tallest = 0;
    for (const CRegionTextItem& item : items)
        tallest = std::max(tallest, item.rect.bottom - item.rect.top);
    if (tallest < spacing)
        return false;
    // The digits of one number are of one height: a piece under half the
    // tallest (and no speck) is part of a digit whose thin stroke was lost.
    for (const CRegionTextItem& item : items) {
        const int height = item.rect.bottom - item.rect.top;
        if (height >= std::max(1, spacing / 4) && 2 * height < tallest)
            return true;
    }
    return false;
}
