// Staves found after a stave of the page as their model: a scan left their
// lines in dots, or lost some of them whole, where their barlines and clef
// keep their ink.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "recognition/page/BarlineTests.h"
#include "recognition/page/ClassicFinder.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/ProfileScratch.h"

namespace {

constexpr int kModelLines = 5;

// The model's lines at every column from its start to its end.
struct ModelRows {
    int startX = 0;
    std::vector<CStaveCut> cuts;
    const CStaveCut& At(int x) const { return cuts[size_t(std::clamp(x - startX, 0, int(cuts.size()) - 1))]; }
    // Columns a vertical stroke moves over dy rows on the page turned as the
    // model's lines fall.
    int Lean(int dy) const
    {
        const int64_t run = int64_t(cuts.size()) - 1;
        if (run <= 0)
            return 0;
        const int64_t fall = cuts.back().lineY[0] - cuts.front().lineY[0];
        return int(-int64_t(dy) * fall / run);
    }
};

ModelRows ModelRowsOf(const CStaveRecord& st)
{
    ModelRows rows;
    rows.startX = st.startX;
    for (int x = st.startX; x <= st.endX; ++x) {
        CStaveCut cut;
        cut.x = x;
        InterpolateStaveCut(cut, st);
        rows.cuts.push_back(cut);
    }
    return rows;
}

// Column x inked over nine tenths of rows [top, bottom).
bool ModelInkedDown(const CPageBitmap& bm, int x, int top, int bottom)
{
    if (x < 0 || x >= bm.Width() || top < 0 || bottom > bm.Height() || bottom <= top)
        return false;
    return 10 * CPageBitmap::CountInkInRecord(top, bottom, bm.ColumnRecord(x)) >= 9 * (bottom - top);
}

// The columns (first, last) where a stroke runs over the model's lines from
// a thickness unit inside its top line to one inside its bottom line, dy
// rows down: barlines, a clef's spine.
std::vector<std::pair<int, int>> ModelStrokes(const CPageBitmap& bm, const ModelRows& rows, int tu)
{
    std::vector<std::pair<int, int>> strokes;
    for (int i = 0; i < int(rows.cuts.size()); ++i) {
        const CStaveCut& cut = rows.cuts[size_t(i)];
        const int x = rows.startX + i;
        if (!ModelInkedDown(bm, x, cut.lineY[0] + tu, cut.lineY[kModelLines - 1] - tu + 1))
            continue;
        if (!strokes.empty() && strokes.back().second == x - 1)
            strokes.back().second = x;
        else
            strokes.push_back({x, x});
    }
    return strokes;
}

// Whether the stroke's columns, a column either side, dy rows below the
// model's, hold a stroke over four fifths of the rows between the outer
// lines there (a scan leaves barlines in dots too), clear half a spacing
// beyond the top or the bottom line: a barline joining the staves of a
// system runs on at one end only. Answers the rows inked, 0 where it fails.
int ModelStrokeAt(const CPageBitmap& bm, const ModelRows& rows, std::pair<int, int> stroke, int dy, int s, int tu,
                  PageProfile& p)
{
    const CStaveCut& cut = rows.At((stroke.first + stroke.second) / 2);
    const int top = cut.lineY[0] + dy, bottom = cut.lineY[kModelLines - 1] + dy;
    // On a turned page the strokes lean as the lines fall.
    const int shift = rows.Lean(dy);
    const int left = stroke.first - 2 + shift, right = stroke.second + 3 + shift;
    TakeRowProfile(bm, left, top + tu, right, bottom - tu + 1, p);
    if (!p.valid || p.Size() != bottom - top - 2 * tu + 1)
        return 0;
    int inked = 0;
    for (int i = 0; i < p.Size(); ++i)
        inked += p.At(i) > 0;
    if (5 * inked < 4 * p.Size())
        return 0;
    const auto clear = [&](int y) {
        TakeRowProfile(bm, left, y - 1, right, y + 2, p);
        return p.valid && p.Size() == 3 && p.max == 0;
    };
    return clear(top - s / 2) || clear(bottom + s / 2) ? inked : 0;
}

// Single dots alone on row y at column x: thin ink within a thickness unit
// of it, the rows half a spacing above and below clear.
bool SingleDotAt(const CPageBitmap& bm, int x, int y, int s, int tu)
{
    if (x < 0 || x >= bm.Width() || y - s / 2 - 1 < 0 || y + s / 2 + 2 > bm.Height())
        return false;
    const uint16_t* record = bm.ColumnRecord(x);
    const int r = std::max(1, tu), ink = CPageBitmap::CountInkInRecord(y - r, y + r + 1, record);
    return ink > 0 && ink <= std::max(2, tu + 1)
           && CPageBitmap::CountInkInRecord(y - s / 2 - 1, y - s / 2 + 2, record) == 0
           && CPageBitmap::CountInkInRecord(y + s / 2 - 1, y + s / 2 + 2, record) == 0;
}

// Whether the model's line `line`, dy rows down, is a line in dots there:
// single dots on its row (text, heads and noise ink the rows between too),
// along a tenth of the
// model's length, and along an eighth of half its stretches of four
// spacings (not a speckle here and there): the lines of an ossia over a bar
// or two are no stave's.
bool ModelDottedLine(const CPageBitmap& bm, const ModelRows& rows, int line, int dy, int s, int tu)
{
    const int stretch = 4 * s, length = int(rows.cuts.size());
    int alone = 0, stretches = 0, dotted = 0;
    for (int from = 0; from < length; from += stretch) {
        int here = 0;
        for (int i = from; i < std::min(length, from + stretch); ++i)
            here += SingleDotAt(bm, rows.startX + i, rows.cuts[size_t(i)].lineY[line] + dy, s, tu);
        ++stretches;
        dotted += 2 * here >= s;
        alone += here;
    }
    return 10 * alone >= length && 2 * dotted >= stretches;
}

int ModelDottedLines(const CPageBitmap& bm, const ModelRows& rows, int dy, int s, int tu)
{
    int lines = 0;
    for (int j = 0; j < kModelLines; ++j)
        lines += ModelDottedLine(bm, rows, j, dy, s, tu);
    return lines;
}

// Each stave's system, counted from 0 down the table.

// The dots on the model's lines, dy rows down, where a light scan left them
// in single dots a few spacings apart (too sparse for ModelDottedLine): in
// half the model's stretches of eight spacings, three lines at least hold a
// dot and the lines' rows four times the dots a row that the middles of the
// spaces hold (speckle, text and heads ink every row alike; an ossia's lines
// over a bar or two hold a stretch or two). 0 where they do not.
int ModelSingleDots(const CPageBitmap& bm, const ModelRows& rows, int dy, int s, int tu)
{
    const int length = int(rows.cuts.size()), stretch = 8 * s;
    int stretches = 0, passed = 0, onLines = 0;
    for (int from = 0; from < length; from += stretch, ++stretches) {
        int dotted = 0, lines = 0, spaces = 0;
        for (int j = 0; j < kModelLines; ++j) {
            int dots = 0;
            for (int i = from; i < std::min(length, from + stretch); ++i) {
                const CStaveCut& cut = rows.cuts[size_t(i)];
                dots += SingleDotAt(bm, rows.startX + i, cut.lineY[j] + dy, s, tu);
                if (j + 1 < kModelLines)
                    spaces += SingleDotAt(bm, rows.startX + i, (cut.lineY[j] + cut.lineY[j + 1]) / 2 + dy, s, tu);
            }
            dotted += dots > 0;
            lines += dots;
        }
        passed += dotted >= 3 && lines * (kModelLines - 1) >= 4 * kModelLines * spaces;
        onLines += lines;
    }
    return stretches > 0 && 2 * passed >= stretches ? onLines : 0;
}

std::vector<int> SystemOfEachStave(const CStaveTable& table, int count)
{
    std::vector<int> system(static_cast<size_t>(std::max(0, count)), 0);
    for (int k = 1; k < count; ++k)
        system[size_t(k)] = system[size_t(k - 1)] + !(table.records[size_t(k - 1)].systemLinks & LINK_NEXT);
    return system;
}

bool ModelOfFiveLines(const CStaveRecord& st)
{
    for (int i = 0; i < std::clamp(st.sampleCount, 0, kMaxSamples); ++i)
        if (st.samples[i].lineCount != kModelLines)
            return false;
    return st.sampleCount > 0;
}

// Where the vertical stroke over columns [left, right] that crosses rows
// [from, to] begins and ends: rows inked in one of the columns, gaps of up to
// `gap` rows bridged (a worn barline). {0, -1} where no row there is inked.
std::pair<int, int> StrokeEnds(const CPageBitmap& bm, int left, int right, int from, int to, int reach, int gap,
                               PageProfile& p)
{
    const int top = std::max(0, from - reach), bottom = std::min(bm.Height(), to + reach + 1);
    TakeRowProfile(bm, left, top, right + 1, bottom, p);
    if (!p.valid || p.Size() != bottom - top)
        return {0, -1};
    // The longest stretch over [from, to], gaps bridged.
    int best = 0, first = 0, last = -1;
    for (int i = 0; i < p.Size();) {
        if (p.At(i) == 0) {
            ++i;
            continue;
        }
        int end = i, blank = 0;
        for (int j = i + 1; j < p.Size() && blank <= gap; ++j) {
            if (p.At(j) > 0) {
                end = j;
                blank = 0;
            } else {
                ++blank;
            }
        }
        const int a = top + i, b = top + end;
        const int over = std::min(b, to) - std::max(a, from);
        if (over > best)
            best = over, first = a, last = b;
        i = end + 1;
    }
    return {first, last};
}

// The placement near dy whose five rows hold the model's lines: a stroke's
// ends stand on the outer edges of the lines, half a line's thickness off
// their middle rows. The middle of the run of placements that ink the rows
// at half the most or more.
int CentredOnLines(const CPageBitmap& bm, const ModelRows& rows, int dy, int reach)
{
    std::vector<int64_t> ink;
    for (int d = dy - reach; d <= dy + reach; ++d) {
        int64_t sum = 0;
        for (size_t i = 0; i < rows.cuts.size(); ++i) {
            const int x = rows.startX + int(i);
            if (x < 0 || x >= bm.Width())
                continue;
            const uint16_t* record = bm.ColumnRecord(x);
            for (int j = 0; j < kModelLines; ++j) {
                const int y = rows.cuts[i].lineY[j] + d;
                if (y >= 0 && y < bm.Height())
                    sum += CPageBitmap::CountInkInRecord(y, y + 1, record);
            }
        }
        ink.push_back(sum);
    }
    const int64_t most = *std::max_element(ink.begin(), ink.end());
    if (most == 0)
        return dy;
    const int peak = int(std::max_element(ink.begin(), ink.end()) - ink.begin());
    int first = peak, last = peak;
    while (first > 0 && 2 * ink[size_t(first - 1)] >= most)
        --first;
    while (last + 1 < int(ink.size()) && 2 * ink[size_t(last + 1)] >= most)
        ++last;
    return dy - reach + (first + last) / 2;
}

} // namespace

int CPageRecognizer::MoveStavesOntoModelStrokes()
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    const int tu = std::max(1, int(thicknessUnit));
    const std::vector<int> system = SystemOfEachStave(table, count);
    std::vector<std::pair<int, int>> bands;
    // Each model's rows and strokes, measured once.
    std::vector<ModelRows> models(static_cast<size_t>(count));
    std::vector<std::vector<std::pair<int, int>>> strokes(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        bands.push_back(StaveBand(st));
        if (st.spacing < 5 || !ModelOfFiveLines(st) || st.endX - st.startX <= 16 * spacingUnit)
            continue;
        models[size_t(k)] = ModelRowsOf(st);
        strokes[size_t(k)] = ModelStrokes(bitmap, models[size_t(k)], tu);
    }
    std::vector<std::pair<int, CStaveRecord>> moved;
    bool better = true;
    PageProfile profile;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& suspect = table.records[size_t(k)];
        if (!ModelOfFiveLines(suspect))
            continue;
        // The model: the stave of the suspect's system with most strokes.
        int m = -1;
        for (int n = 0; n < count; ++n)
            if (n != k && system[size_t(n)] == system[size_t(k)] && strokes[size_t(n)].size() >= 2
                && (m < 0 || strokes[size_t(n)].size() > strokes[size_t(m)].size()))
                m = n;
        if (m < 0)
            continue;
        const CStaveRecord& model = table.records[size_t(m)];
        const int s = model.spacing;
        const ModelRows& rows = models[size_t(m)];
        // Each stroke's ends near the suspect's outer lines: a barline starts
        // on its stave's top line and stops on its bottom line, or runs on to
        // the next stave of its system. Each end tells where the model would
        // stand (its rows down from where it is).
        std::vector<int> dys;
        for (const auto& stroke : strokes[size_t(m)]) {
            const int x = (stroke.first + stroke.second) / 2;
            CStaveCut cut;
            cut.x = x;
            InterpolateStaveCut(cut, suspect);
            if (cut.lineCount != kModelLines)
                continue;
            const CStaveCut& at = rows.At(x);
            const int shift = rows.Lean(cut.lineY[0] - at.lineY[0]);
            const int top = cut.lineY[0], bottom = cut.lineY[kModelLines - 1];
            const auto [first, last] = StrokeEnds(bitmap, stroke.first - 1 + shift, stroke.second + 1 + shift, top,
                                                  bottom, 3 * s, tu + 1, profile);
            if (last - first < 3 * s)
                continue;
            const auto alone = [&](int y) {
                return std::none_of(bands.begin(), bands.end(), [&](const auto& b) {
                    return b != bands[size_t(k)] && y >= b.first - s / 2 && y <= b.second + s / 2;
                });
            };
            if (std::abs(first - top) <= 5 * s / 2 && alone(first))
                dys.push_back(first - at.lineY[0]);
            if (std::abs(last - bottom) <= 5 * s / 2 && alone(last))
                dys.push_back(last - at.lineY[kModelLines - 1]);
        }
        if (dys.size() < 2)
            continue;
        // The ends that agree, within a thickness unit and a row: half of
        // those found and two at least.
        std::sort(dys.begin(), dys.end());
        int best = 0, dy = 0;
        for (size_t i = 0, j = 0; i < dys.size(); ++i) {
            while (dys[i] - dys[j] > tu + 1)
                ++j;
            if (int(i - j + 1) > best)
                best = int(i - j + 1), dy = dys[(i + j) / 2];
        }
        if (best < 2 || 2 * best < int(dys.size()))
            continue;
        dy = CentredOnLines(bitmap, rows, dy, tu + 1);
        // Moved only where the traced lines stand a quarter spacing off the
        // place at the stave's middle.
        CStaveCut mid;
        mid.x = (suspect.startX + suspect.endX) / 2;
        InterpolateStaveCut(mid, suspect);
        const CStaveCut& at = rows.At(mid.x);
        const int off = std::max(std::abs(mid.lineY[0] - at.lineY[0] - dy),
                                 std::abs(mid.lineY[kModelLines - 1] - at.lineY[kModelLines - 1] - dy));
        if (4 * off <= s)
            continue;
        const int lines = ModelDottedLines(bitmap, rows, dy, s, tu);
        if (lines < 2)
            continue;
        // Lines in dots where the stave was traced, to tell which place the
        // page's ink holds better.
        const int traced = ModelDottedLines(bitmap, ModelRowsOf(suspect), 0, s, tu);
        CStaveRecord st = model;
        for (int i = 0; i < std::clamp(st.sampleCount, 0, kMaxSamples); ++i)
            for (int j = 0; j < kModelLines; ++j)
                st.samples[i].lineY[j] += dy;
        st.systemLinks = suspect.systemLinks;
        st.endLinks = suspect.endLinks;
        st.barlineLinks = suspect.barlineLinks;
        moved.push_back({k, st});
        better = better && lines > traced;
    }
    if (moved.empty())
        return 0;
    const auto before = std::make_unique<CStaveTable>(table);
    std::vector<int> barlines;
    int had = 0;
    for (int k = 0; k < count; ++k)
        had += barlines.emplace_back(Barlines(k).Count());
    for (const auto& [k, st] : moved)
        table.records[size_t(k)] = st;
    table.SetCurrent(0);
    GetBarlines();
    // Kept where no stave loses a barline, and the page gains some or every
    // stave moved holds more lines in dots than where it was traced.
    int has = 0;
    bool kept = true;
    for (int k = 0; k < count; ++k) {
        has += Barlines(k).Count();
        kept = kept && Barlines(k).Count() >= barlines[size_t(k)];
    }
    if (kept && (has > had || better))
        return int(moved.size());
    table = *before;
    table.SetCurrent(0);
    GetBarlines();
    return 0;
}

namespace {

// Where each of the first `count` staves of `before` stands in `table` after
// staves were inserted (matched by their bands in page order; -1 for one gone
// or left out by `gone`), and in `from` each stave's index before (-1 for one
// added).
std::vector<int> StavesAfterInsert(const CStaveTable& before, const CStaveTable& table, int count,
                                   const std::vector<bool>& gone, std::vector<int>& from)
{
    const int now = std::clamp(table.count, 0, kMaxStaves);
    std::vector<int> at(size_t(count), -1);
    from.assign(size_t(now), -1);
    for (int k = 0, n = 0; k < count; ++k) {
        if (gone[size_t(k)])
            continue;
        const auto band = StaveBand(before.records[size_t(k)]);
        while (n < now && StaveBand(table.records[size_t(n)]) != band)
            ++n;
        at[size_t(k)] = n < now ? n : -1;
        if (n < now)
            from[size_t(n)] = k;
    }
    return at;
}

} // namespace

int CPageRecognizer::AddStavesAfterModels()
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    const int tu = std::max(1, int(thicknessUnit));
    std::vector<std::pair<int, int>> bands;
    for (int k = 0; k < count; ++k)
        bands.push_back(StaveBand(table.records[size_t(k)]));
    std::vector<CStaveRecord> added;
    PageProfile profile;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& model = table.records[size_t(k)];
        const int s = model.spacing;
        if (s < 5 || !ModelOfFiveLines(model) || model.endX - model.startX <= 16 * spacingUnit)
            continue;
        const ModelRows rows = ModelRowsOf(model);
        const std::vector<std::pair<int, int>> strokes = ModelStrokes(bitmap, rows, tu);
        // Two strokes at least, and half the model's, span the lines there.
        const int need = std::max(2, int(strokes.size() + 1) / 2);
        if (int(strokes.size()) < 2)
            continue;
        const auto [top, bottom] = bands[size_t(k)];
        // Up and down from the model, up to the next stave's rows or the
        // page's edge, the placements taken best first: most strokes, then
        // most of their rows inked (where the strokes end on the outer lines),
        // then most lines in dots, most single dots on them.
        struct Placement {
            int dy, strokes, inked, lines, dots;
        };
        std::vector<Placement> found;
        for (const int way : {-1, 1}) {
            for (int dy = way * (bottom - top + 1);; dy += way) {
                const std::pair<int, int> band{top + dy, bottom + dy};
                if (band.first < 0 || band.second >= int(imageInfo.height))
                    break;
                const bool clear = std::none_of(bands.begin(), bands.end(), [&](const auto& b) {
                    return band.first <= b.second && b.first <= band.second;
                });
                if (!clear)
                    break;
                int hits = 0, inked = 0;
                for (const auto& stroke : strokes) {
                    const int rowsInked = ModelStrokeAt(bitmap, rows, stroke, dy, s, tu, profile);
                    hits += rowsInked > 0;
                    inked += rowsInked;
                }
                if (hits < need)
                    continue;
                const int lines = ModelDottedLines(bitmap, rows, dy, s, tu);
                const int dots = lines >= 2 ? 0 : ModelSingleDots(bitmap, rows, dy, s, tu);
                if (lines >= 2 || dots > 0)
                    found.push_back({dy, hits, inked, lines, dots});
            }
        }
        std::stable_sort(found.begin(), found.end(), [](const Placement& a, const Placement& b) {
            if (a.strokes != b.strokes)
                return a.strokes > b.strokes;
            if (a.inked != b.inked)
                return a.inked > b.inked;
            return a.lines != b.lines ? a.lines > b.lines : a.dots > b.dots;
        });
        for (const Placement& p : found) {
            const std::pair<int, int> band{top + p.dy, bottom + p.dy};
            if (std::any_of(bands.begin(), bands.end(),
                            [&](const auto& b) { return band.first <= b.second && b.first <= band.second; }))
                continue;
            CStaveRecord st = model;
            for (int i = 0; i < std::clamp(st.sampleCount, 0, kMaxSamples); ++i)
                for (int j = 0; j < kModelLines; ++j)
                    st.samples[i].lineY[j] += p.dy;
            added.push_back(st);
            bands.push_back(band);
        }
    }
    if (added.empty())
        return 0;
    // The staves found before, their systems and barlines, to compare.
    const auto before = std::make_unique<CStaveTable>(table);
    std::vector<int> barlines;
    for (int k = 0; k < count; ++k)
        barlines.push_back(Barlines(k).Count());
    InsertStaves(added);
    // Where each stave found before stands now.
    const int now = std::clamp(table.count, 0, kMaxStaves);
    std::vector<int> from;
    const std::vector<int> at = StavesAfterInsert(*before, table, count, std::vector<bool>(size_t(count), false), from);
    KeepSystemLinks(*before, from);
    GetBarlines();
    // The staves added are kept only where every stave found before keeps
    // its barlines and its system: barlines a scan left in dots on the staves
    // added may cost a system its barlines, and a joining line left in dots
    // its staves.
    const std::vector<int> system = SystemOfEachStave(table, now);
    bool kept = true;
    for (int k = 0; k < count && kept; ++k) {
        const int n = at[size_t(k)];
        kept = n >= 0 && Barlines(n).Count() >= barlines[size_t(k)];
        if (kept && k + 1 < count && (before->records[size_t(k)].systemLinks & LINK_NEXT))
            kept = at[size_t(k + 1)] >= 0 && system[size_t(n)] == system[size_t(at[size_t(k + 1)])];
    }
    if (kept)
        return int(added.size());
    table = *before;
    table.SetCurrent(0);
    GetBarlines();
    return 0;
}

void CPageRecognizer::KeepSystemLinks(const CStaveTable& before, const std::vector<int>& from)
{
    CStaveTable& table = *m_staves;
    const int now = std::clamp(table.count, 0, kMaxStaves);
    const int tu = std::max(1, int(thicknessUnit));
    const auto join = [&](int n) {
        table.records[size_t(n)].systemLinks |= LINK_NEXT;
        table.records[size_t(n + 1)].systemLinks |= LINK_PREVIOUS;
    };
    const auto start = [&](int n, int x) {
        table.records[size_t(n)].startX = x;
        table.records[size_t(n)].samples[0].x = x;
    };
    // Neighbours linked before stay linked, at the starts found then: the
    // thickened rows held the joining line the plain page leaves in dots.
    for (int n = 0; n + 1 < now; ++n) {
        const int k = from[size_t(n)];
        if (k < 0 || from[size_t(n + 1)] != k + 1 || !(before.records[size_t(k)].systemLinks & LINK_NEXT))
            continue;
        const CStaveRecord& up = before.records[size_t(k)];
        const CStaveRecord& lo = before.records[size_t(k + 1)];
        join(n);
        start(n, up.startX);
        start(n + 1, lo.startX);
    }
    // A stave in no system (one added, one left alone before) joins the
    // system beside it where the system's joining line runs on through the
    // gap and down its lines in dots: ink in half the rows of the line's
    // columns, no white run longer than a spacing. Down the page, then
    // up, so that staves joined join those beyond them.
    PageProfile p;
    const auto dotted = [&](int x, int top, int bottom, int s) {
        TakeRowProfile(bitmap, x - tu, top, x + 2 * tu + 1, bottom, p);
        if (!p.valid || bottom <= top || p.Size() != bottom - top)
            return false;
        int inked = 0, white = 0;
        for (int i = 0; i < p.Size(); ++i) {
            inked += p.At(i) > 0;
            white = p.At(i) > 0 ? 0 : white + 1;
            if (white > s)
                return false;
        }
        return 2 * inked >= p.Size();
    };
    const auto linked = [](const CStaveRecord& st) { return (st.systemLinks & (LINK_NEXT | LINK_PREVIOUS)) != 0; };
    const auto tryJoin = [&](int n) {
        const CStaveRecord& up = table.records[size_t(n)];
        const CStaveRecord& lo = table.records[size_t(n + 1)];
        if (linked(up) == linked(lo))
            return;
        const int x = (linked(up) ? up : lo).startX;
        if (!dotted(x, CutTop(up.First()), CutBottom(lo.First()) + 1, std::max(up.spacing, lo.spacing)))
            return;
        join(n);
        start(linked(up) ? n + 1 : n, x);
    };
    for (int n = 0; n + 1 < now; ++n)
        tryJoin(n);
    for (int n = now - 2; n >= 0; --n)
        tryJoin(n);
}

int CPageRecognizer::AddStavesOnDotRows()
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    const int s = UsualSpacing(table);
    const int tu = std::max(1, int(thicknessUnit));
    const int width = bitmap.Width(), height = bitmap.Height();
    if (count == 0 || s < 6 || height < 8 * s || width < 16 * spacingUnit)
        return 0;
    int model = -1, longest = 0;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        if (model < 0 && ModelOfFiveLines(st))
            model = k;
        longest = std::max(longest, st.endX - st.startX);
    }
    // Only beside staves whose lines a light scan broke.
    if (model < 0 || StaveLineCover() >= kBrokenLineCover)
        return 0;
    // Each row's dots: thin ink (a line's thickness at most within a
    // thickness unit of the row) with the rows half a spacing above and below
    // clear, as DotsOnLine counts a line's.
    const int r = tu, thin = std::max(2, tu + 1);
    std::vector<int> dots(size_t(height), 0);
    for (int x = 0; x < width; ++x) {
        const uint16_t* record = bitmap.ColumnRecord(x);
        CPageBitmap::ForEachInkRun(record, s / 2 + 2, height - s / 2 - 2, [&](int start, int end) {
            if (end - start > thin)
                return;
            for (int y = start; y < end; ++y)
                if (CPageBitmap::CountInkInRecord(y - r, y + r + 1, record) <= thin
                    && CPageBitmap::CountInkInRecord(y - s / 2 - 1, y - s / 2 + 2, record) == 0
                    && CPageBitmap::CountInkInRecord(y + s / 2 - 1, y + s / 2 + 2, record) == 0)
                    ++dots[size_t(y)];
        });
    }
    const auto near = [&](int y) {
        int sum = 0;
        for (int d = -1; d <= 1; ++d)
            if (y + d >= 0 && y + d < height)
                sum += dots[size_t(y + d)];
        return sum;
    };
    // Five rows a spacing apart (a row either way), each holding twice the
    // dots of the rows midway between them and a dot each eight spacings of
    // the page's width; along the stretch where three of them hold dots in
    // each window of four spacings (one window without bridged), long enough
    // to measure and half as long as the longest stave found (a row of chord
    // grids holds short even lines too). Ledger rows over a stave hold dots in stretches only: the
    // rows holding dots on four lines in most windows win.
    struct Rows {
        int held, sum, top, spacing2, start, end;
        int Line(int j) const { return top + (j * spacing2 + 1) / 2; }
    };
    const int window = 4 * s;
    std::vector<Rows> candidates;
    for (int top = s; top + 4 * (s + 1) + s < height; ++top) {
        // Spacings in half pixels: a row's error over four gaps stays under one.
        for (int sp2 = 2 * s - 2; sp2 <= 2 * s + 2; ++sp2) {
            Rows c{0, 0, top, sp2, 0, -1};
            int weakest = INT32_MAX, between = 0;
            for (int j = 0; j < kModelLines; ++j)
                weakest = std::min(weakest, near(c.Line(j))), c.sum += near(c.Line(j));
            for (int j = 0; j < kModelLines - 1; ++j)
                between = std::max(between, near((c.Line(j) + c.Line(j + 1)) / 2));
            if (weakest < 2 * std::max(between, 2) || 8 * s * weakest < width)
                continue;
            int bestStart = 0, bestEnd = -1, bestHeld = 0, start = -1, held = 0, misses = 0;
            for (int x = 0; x + window <= width; x += window) {
                int lines = 0, first = x + window, end = x;
                for (int j = 0; j < kModelLines; ++j) {
                    const LineDots d = DotsOnLine(bitmap, x, x + window, c.Line(j), s, tu);
                    if (d.alone == 0)
                        continue;
                    ++lines;
                    first = std::min(first, d.first);
                    end = std::max(end, d.last + 1);
                }
                if (lines >= 3) {
                    if (start < 0)
                        start = first, held = 0;
                    held += lines >= 4;
                    misses = 0;
                    if (end - start > bestEnd - bestStart)
                        bestStart = start, bestEnd = end, bestHeld = held;
                } else if (start >= 0 && ++misses > 1) {
                    start = -1;
                    misses = 0;
                }
            }
            if (bestEnd - bestStart <= std::max(16 * spacingUnit, longest / 2))
                continue;
            c.held = bestHeld, c.start = bestStart, c.end = bestEnd;
            candidates.push_back(c);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Rows& a, const Rows& b) { return a.held != b.held ? a.held > b.held : a.sum > b.sum; });
    std::vector<std::pair<int, int>> bands, taken;
    for (int k = 0; k < count; ++k)
        bands.push_back(StaveBand(table.records[size_t(k)]));
    std::vector<bool> dropped(size_t(count), false);
    std::vector<CStaveRecord> added;
    for (const Rows& c : candidates) {
        const int spacing = (c.spacing2 + 1) / 2;
        const std::pair<int, int> band{c.top - spacing, c.Line(4) + spacing};
        if (std::any_of(taken.begin(), taken.end(),
                        [&](const auto& b) { return band.first <= b.second && b.first <= band.second; }))
            continue;
        const int bestStart = c.start, bestEnd = c.end;
        taken.push_back(band);
        // Staves found on these rows: a piece under half as long gives way, or
        // a shorter one off the usual spacing; anything else keeps them. A
        // piece's lines, five evenly spaced at the usual spacing, are the rows:
        // the tracer found them in runs, where a ledger row's dots may pass
        // for an outer line.
        bool clear = true;
        std::vector<int> pieces;
        for (int k = 0; k < count && clear; ++k) {
            const auto& b = bands[size_t(k)];
            if (band.first > b.second || b.first > band.second)
                continue;
            const CStaveRecord& st = table.records[size_t(k)];
            const int length = st.endX - st.startX;
            clear = 2 * length < bestEnd - bestStart || (length < bestEnd - bestStart && !OfUsualSpacing(st, s));
            pieces.push_back(k);
        }
        if (!clear)
            continue;
        std::array<int, kModelLines> lines{};
        for (int j = 0; j < kModelLines; ++j)
            lines[size_t(j)] = c.Line(j);
        if (pieces.size() == 1) {
            const CStaveRecord& piece = table.records[size_t(pieces[0])];
            CStaveCut mid;
            mid.x = (piece.startX + piece.endX) / 2;
            InterpolateStaveCut(mid, piece);
            if (mid.lineCount == kModelLines && OfUsualSpacing(piece, s) && EvenlySpacedCut(mid, piece.spacing))
                for (int j = 0; j < kModelLines; ++j)
                    lines[size_t(j)] = mid.lineY[j];
        }
        for (int k : pieces)
            dropped[size_t(k)] = true;
        CStaveRecord st = table.records[size_t(model)];
        st.systemLinks = st.endLinks = st.barlineLinks = st.strokeLinks = st.curveLinks = 0;
        st.splitFlags = 0;
        st.endMarks[0] = st.endMarks[1] = 0;
        st.drop = 0;
        st.spacing = (lines[kModelLines - 1] - lines[0] + 2) / 4;
        st.startX = bestStart;
        st.endX = bestEnd - 1;
        st.sampleCount = std::min(kMaxSamples, 5);
        for (int i = 0; i < st.sampleCount; ++i) {
            CStaveCut& cut = st.samples[i];
            cut.x = bestStart + (bestEnd - 1 - bestStart) * i / (st.sampleCount - 1);
            cut.lineCount = kModelLines;
            for (int j = 0; j < kModelLines; ++j)
                cut.lineY[j] = lines[size_t(j)];
        }
        added.push_back(st);
    }
    if (added.empty())
        return 0;
    const auto before = std::make_unique<CStaveTable>(table);
    std::vector<int> barlines;
    for (int k = 0; k < count; ++k)
        barlines.push_back(Barlines(k).Count());
    int n = 0;
    for (int k = 0; k < count; ++k)
        if (!dropped[size_t(k)])
            table.records[size_t(n++)] = table.records[size_t(k)];
    table.count = n;
    InsertStaves(added);
    std::vector<int> from;
    const std::vector<int> at = StavesAfterInsert(*before, table, count, dropped, from);
    KeepSystemLinks(*before, from);
    GetBarlines();
    bool kept = true;
    for (int k = 0; k < count && kept; ++k)
        kept = dropped[size_t(k)] || (at[size_t(k)] >= 0 && Barlines(at[size_t(k)]).Count() >= barlines[size_t(k)]);
    if (kept)
        return int(added.size());
    table = *before;
    table.SetCurrent(0);
    GetBarlines();
    return 0;
}
