/*
 * Sorts leftover page rectangles into lists, has the survivors classified and hands the confident
 * results to the staves. Collect must run before Dispatch: it fills the lists stage by stage, from
 * candidates through insidePage, plain and refined to toClassify and confident, and Dispatch takes
 * its input from confident. The lists in between hold raw pointers into candidates and refined, so
 * those two vectors must stay unchanged once pointed into; the next Collect empties them all. Text
 * overlaps, bad sizes and low scores are kept in lists of their own.
 */
#include "recognition/signs/PageSymbolSet.h"

#include <algorithm>
#include <cmath>

#include <CImg.h>

#include "recognition/engine/Tessel.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/RestShapeRecognizer.h"
#include "recognition/signs/RunTracer.h"
#include "recognition/signs/StaveLineRuns.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

// Stands for a candidate without ink. Its negative size fails the size test, so it ends in badSize
// and is not classified.
const XYWHRect kNoInk{-1, -1, -1, -1};
constexpr int kPassLimit = 32;

LTRBRect Edges(const tessel::SymbolData& d)
{
    return Edges(d.Rect());
}

bool CutOf(const CStaveLocalizer& stave, int x, CStaveCut& cut)
{
    if (!stave.CutAt(x, cut))
        return false;
    // Callers read lineY[0] and lineY[lineCount - 1] unchecked; the clamp keeps both within the
    // first kMaxCutLines entries, even for a cut that reports no lines.
    cut.lineCount = std::clamp(int(cut.lineCount), 1, kMaxCutLines);
    return true;
}

int SpacingOrZero(const CStaveLocalizer* stave)
{
    return stave && stave->params.stave ? stave->params.stave->spacing : 0;
}

// The edge rectangle lies within the stave at its middle column, m rows of margin allowed.
bool WithinStave(const CStaveLocalizer& stave, const LTRBRect& r, int m)
{
    CStaveCut cut;
    if (!CutOf(stave, (r.left + r.right) / 2, cut))
        return false;
    return r.top >= cut.lineY[0] - m && r.bottom <= cut.lineY[cut.lineCount - 1] + m;
}

} // namespace

void CPageSymbolSet::Clear()
{
    candidates.clear();
    insidePage.clear();
    plain.clear();
    candidatesOverText.clear();
    refined.clear();
    overText.clear();
    badSize.clear();
    toClassify.clear();
    lowScore.clear();
    confident.clear();
    notTaken.clear();
    taken.clear();
}

bool CPageSymbolSet::OverlapsTextBox(const XYWHRect& rect) const
{
    if (!textBoxes || !localiser || rect.width <= 0 || rect.height <= 0)
        return false;
    for (const LTRBRect& box : *textBoxes) {
        if (!MostlyOverlaps(rect, LTRBToXYWH(box)))
            continue;
        // A symbol lying mostly within a stave's lines is no text.
        const CStaveLocalizer* stave = localiser->NearestExistingStave(Edges(rect));
        CStaveCut cut;
        if (stave && CutOf(*stave, rect.x + rect.width / 2, cut)) {
            // Both ends are exclusive, hence the + 1 on the last line. With lines from 100 to 140,
            // a box at y 95 of height 20 has 115 - 100 = 15 rows inside; 150 >= 120, so this text
            // box does not count.
            const int inside =
                std::min(rect.y + rect.height, cut.lineY[cut.lineCount - 1] + 1) - std::max(rect.y, cut.lineY[0]);
            if (inside * 10 >= 6 * rect.height)
                continue;
        }
        return true;
    }
    return false;
}

// With a spacing of 20 a symbol must be 11 to 109 wide and 11 to 199 high. Without a stave the
// spacing is 0, and as no width is both above 0 and below 0, each rectangle is implausible.
bool CPageSymbolSet::IsImplausibleSize(const XYWHRect& r) const
{
    const int s = localiser ? SpacingOrZero(localiser->NearestStave(Edges(r))) : 0;
    const int h = int(s * 0.5);
    return !(r.height > h && r.width > h && r.width < int(s * 5.5) && r.height < 10 * s);
}

void CPageSymbolSet::Collect(const std::vector<XYWHRect>& rects)
{
    Clear();
    // insidePage, plain and candidatesOverText point into this copy, so the caller's vector need
    // not outlive the call.
    candidates = rects;
    if (!localiser)
        return;
    const int W = localiser->GetPageWidth(), H = localiser->GetPageHeight();
    // A rectangle may end exactly at the page's edge, and an empty one passes too. One that sticks
    // out stays in candidates alone.
    for (const XYWHRect& c : candidates)
        if (c.x >= 0 && c.y >= 0 && c.width >= 0 && c.height >= 0 && c.x + c.width <= W && c.y + c.height <= H)
            insidePage.push_back(&c);
    for (const XYWHRect* c : insidePage)
        (OverlapsTextBox(*c) ? candidatesOverText : plain).push_back(c);
    // Must finish before the loop below takes addresses, because inserting into refined moves its
    // elements. The text test is repeated there since tracing can change a rectangle.
    RefineCandidates();
    for (const XYWHRect& r : refined) {
        if (OverlapsTextBox(r))
            overText.push_back(&r);
        else if (IsImplausibleSize(r))
            badSize.push_back(&r);
        else
            toClassify.push_back(&r);
    }
    if (!engine)
        return;
    for (const XYWHRect* r : toClassify) {
        boost::shared_ptr<tessel::SymbolData> result = engine->ClassifyMusicalSymbol(*r);
        // A rectangle without a result goes into neither list, while a score of exactly kConfident
        // counts as confident.
        if (!result)
            continue;
        (result->score >= kConfident ? confident : lowScore).push_back(result);
    }
}

namespace {

// The pixels of the stave-line runs, taken out of the mask and put back as they were.
struct LinePixels {
    const std::vector<std::vector<CStaveLineRuns::Runs>>& staves;
    uint8_t* data;
    int W, H;
    // Holds one value per visit, not per pixel. Where two runs overlap, the second visit saves
    // 255; undoing the visits backwards writes the first, original value last.
    std::vector<uint8_t> saved;
    bool taken = false;
    // Calls f on each pixel of each run, clipped to the page, in order or in reverse.
    template <typename F>
    void Each(bool reverse, F f) const
    {
        auto run = [&](const XYWHRect& r) {
            const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.width, W);
            const int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.height, H);
            if (!reverse) {
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        f(data[size_t(y) * size_t(W) + size_t(x)]);
            } else {
                for (int y = y1 - 1; y >= y0; --y)
                    for (int x = x1 - 1; x >= x0; --x)
                        f(data[size_t(y) * size_t(W) + size_t(x)]);
            }
        };
        if (!reverse) {
            for (const auto& stave : staves)
                for (const auto& line : stave)
                    for (const XYWHRect& r : line)
                        run(r);
        } else {
            // Staves, lines, runs, rows and columns must all go backwards, so that each visit
            // meets its own value when saved is read from the end.
            for (auto stave = staves.rbegin(); stave != staves.rend(); ++stave)
                for (auto line = stave->rbegin(); line != stave->rend(); ++line)
                    for (auto r = line->rbegin(); r != line->rend(); ++r)
                        run(*r);
        }
    }
    // Being a destructor, this puts the lines back also when the tracing leaves by an exception.
    ~LinePixels()
    {
        if (!taken)
            return;
        size_t i = saved.size();
        Each(true, [&](uint8_t& p) { p = saved[--i]; });
    }
};

} // namespace

void CPageSymbolSet::RefineCandidates()
{
    refined.reserve(plain.size());
    // Without runs or mask the candidates pass unchanged, in their own order and with repeats
    // kept.
    if (!lineRuns || !mask) {
        for (const XYWHRect* c : plain)
            refined.push_back(*c);
        return;
    }
    // The mask without its stave lines: the line runs are taken out in place
    // and put back as they were, in reverse order, when the tracing ends.
    tessel::Image& work = *mask;
    const int W = int(work.width()), H = int(work.height());
    LinePixels lines{lineRuns->Staves(), work.data(), W, H, {}};
    size_t pixels = 0;
    // Counting first lets saved get its full size before a pixel is changed. If that allocation
    // throws, taken is still false and the destructor leaves the mask alone.
    lines.Each(false, [&](uint8_t&) { ++pixels; });
    lines.saved.resize(pixels);
    size_t next = 0;
    lines.Each(false, [&](uint8_t& p) {
        lines.saved[next++] = p;
        p = 255;
    });
    lines.taken = true;
    auto before = [](const XYWHRect& a, const XYWHRect& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    for (const XYWHRect* c : plain) {
        const XYWHRect traced = TraceCandidate(*c, work);
        // refined stays sorted by x, then y, so an equal rectangle is looked for at the insertion
        // place. Two fragments that trace to the same symbol thus give one entry, and so do
        // repeated kNoInk results.
        auto at = std::lower_bound(refined.begin(), refined.end(), traced, before);
        if (at != refined.end() && *at == traced)
            continue;
        refined.insert(at, traced);
    }
}

// Returns true when a run shares columns with the rectangle, even if its pixels were ink already.
// The caller therefore also compares rectangles to end its loop.
bool CPageSymbolSet::RestoreLineRuns(const XYWHRect& traced, tessel::Image& work) const
{
    // One more row above and below also finds the runs that merely touch the traced ink, which is
    // where a removed line cut the symbol.
    const XYWHRect grown{traced.x, traced.y - 1, traced.width, traced.height + 2};
    std::vector<CStaveLineRuns::Range> ranges;
    lineRuns->FindRuns(grown, ranges);
    const int W = int(work.width()), H = int(work.height());
    bool any = false;
    for (const CStaveLineRuns::Range& range : ranges) {
        const CStaveLineRuns::Runs& runs = lineRuns->Staves()[size_t(range.stave)][size_t(range.line)];
        for (int i = range.first; i < range.end; ++i) {
            const XYWHRect& run = runs[size_t(i)];
            // Only the columns under the symbol come back: for a run over columns 0 to 99 and a
            // trace at x 40 of width 12, columns 40 to 51. The rest of the line stays out, so the
            // trace cannot run along it.
            const int left = std::max({run.x, traced.x, 0});
            const int right = std::min({run.x + run.width, traced.x + traced.width, W});
            for (int y = std::max(run.y, 0); y < std::min(run.y + run.height, H); ++y)
                for (int x = left; x < right; ++x)
                    work(x, y) = 0;
            any = any || right > left;
        }
    }
    return any;
}

XYWHRect CPageSymbolSet::TraceCandidate(const XYWHRect& rect, tessel::Image& work) const
{
    const PixelPoint seed = FirstSeedTopDown(work, rect);
    if (seed.x < 0)
        return kNoInk;
    // Without a stave there is no window: the candidate stays as it is.
    const CStaveLocalizer* stave = localiser->NearestExistingStave(Edges(rect));
    if (!stave || stave->params.staveHeight <= 0)
        return rect;
    const int H = stave->params.staveHeight;
    const int W = int(work.width()), pageHeight = int(work.height());
    // The window is one stave height wide and two high around the seed. For height 80 and seed
    // (30, 100) on a large page, left is clamped from -10 to 0, right is 79, and the rows are 20
    // to 179. Counting right from the clamped left keeps the full width at the page's left edge.
    const int left = std::max(0, seed.x - H / 2);
    const int right = std::min(left + H - 1, W - 1);
    const int top = std::max(0, seed.y - H);
    const int bottom = std::min(seed.y + H - 1, pageHeight - 1);
    const XYWHRect window{left, top, right - left + 1, bottom - top + 1};
    CRunTracer tracer(work);
    XYWHRect last = tracer.Trace(seed.x, seed.y, &window);
    bool changed = true;
    // Line pieces put back can join ink on the line's far side, which enlarges the trace and
    // brings further pieces under it. The loop ends when no run is met, the rectangle stays the
    // same or the pass limit is reached.
    for (int pass = 0; pass < kPassLimit && changed; ++pass) {
        if (!RestoreLineRuns(last, work))
            break;
        const XYWHRect again = tracer.Trace(seed.x, seed.y, &window);
        changed = !(again == last);
        last = again;
    }
    return last;
}

// The class only proposes a rest; size and place against the nearest stave decide. A refusal
// leaves the rest manager untouched.
bool CPageSymbolSet::TakeRest(const tessel::SymbolData& d)
{
    int index = -1;
    const LTRBRect r = Edges(d);
    CStaveLocalizer* stave = localiser->NearestStave(r, &index);
    if (!stave || index < 0)
        return false;
    const int s = SpacingOrZero(stave);
    int key = 0;
    switch (d.classCode) {
    case 112:
    case 113: {
        CStaveCut cut;
        // The band between the second and third line is meaningful here only on a stave of five
        // lines.
        if (!CutOf(*stave, d.x + (d.width - 1) / 2, cut) || cut.lineCount != 5)
            return false;
        const int a = cut.lineY[1], b = cut.lineY[2];
        if (b < a)
            return false;
        // At least 70 % of the height must lie in the band. With lines at 100 and 120, a bar of
        // height 10 at y 98 has 8 rows inside and passes; at y 96 it has 6 and fails.
        const int inBand = std::min(d.y + d.height, b + 1) - std::max(d.y, a);
        if (!(d.height <= s && d.width <= 2 * s && d.height < d.width && inBand >= 0.7 * d.height))
            return false;
        CRestShapeRecognizer shapes(localiser, localiser->Bitmap(), localiser->StaveTableRef(), engine);
        if (shapes.SelectStave(r, index) && shapes.FloatsInSpace({d.x, d.y, d.width, d.height}))
            return false;
        // The nearer line sets the key, not the class code. With lines at 100 and 120 and height
        // 10, a bar at y 110 has gaps of 10 above and 1 below and gets 3; at y 101 the gaps are 1
        // and 10 and it gets 2.
        key = d.y - a >= b - (d.y + d.height - 1) ? 3 : 2;
        break;
    }
    case 114:
        if (!(d.height > 1.5 * s && d.width > s / 2.0 && WithinStave(*stave, r, s / 2)))
            return false;
        key = 4;
        break;
    case 115:
        if (!(d.height > 1.5 * s && WithinStave(*stave, r, s / 2)))
            return false;
        key = 5;
        break;
    case 116:
        if (!(d.height > 2 * s && WithinStave(*stave, r, s / 2)))
            return false;
        key = 6;
        break;
    default: // 117 to 119
        if (!(WithinStave(*stave, r, 0) && d.height > 2 * s))
            return false;
        // Gives the keys 7 to 9. These classes get no margin beyond the outer lines, unlike the
        // half space allowed above.
        key = d.classCode - 110;
        break;
    }
    localiser->rests.AddSymbol(index, r, key, 0);
    return true;
}

bool CPageSymbolSet::TakePedal(const tessel::SymbolData& d)
{
    int index = -1;
    const LTRBRect r = Edges(d);
    const CStaveLocalizer* stave = localiser->NearestStave(r, &index);
    if (!stave || index < 0 || !localiser->marks)
        return false;
    const int H = stave->params.staveHeight, s = SpacingOrZero(stave);
    CStaveCut cut;
    if (!CutOf(*stave, d.x + (d.width - 1) / 2, cut))
        return false;
    // A pedal sign must start below the stave's last line, be narrower than the stave is high, and
    // be taller than one space but lower than the stave.
    if (!(cut.lineY[cut.lineCount - 1] < d.y && d.width < H && d.height > s && d.height < H))
        return false;
    (*localiser->marks)[d.classCode == 158 ? CMarkManagers::kPed : CMarkManagers::kStar].AddItem(index, r);
    return true;
}

bool CPageSymbolSet::TakeNoteMark(const tessel::SymbolData& d, int code, int anchorY)
{
    CStaveLocalizer* stave = localiser->NearestStave(Edges(d));
    if (!stave || d.width <= SpacingOrZero(stave) / 2)
        return false;
    // The search starts from the sign's right edge, as an accidental stands left of its head.
    CLocNoteHead* head = stave->FindNoteNear(d.x + d.width - 1, anchorY);
    // -1 marks a free slot. A head that already has an accidental keeps it, so the first sign to
    // reach a head wins.
    if (!head || head->accidentalKind != -1)
        return false;
    head->accidentalKind = code;
    head->accidentalRect = Edges(d);
    head->accidentalScore = 0;
    return true;
}

// Only the two result lists are reset here, not what an earlier call gave to the staves. The
// pointers in them refer to results owned by confident and last until the next Collect.
void CPageSymbolSet::Dispatch()
{
    taken.clear();
    notTaken.clear();
    if (!localiser)
        return;
    struct NoteMark {
        const tessel::SymbolData* result;
        int code;
        int anchorY;
    };
    std::vector<NoteMark> noteMarks;
    for (const auto& shared : confident) {
        const tessel::SymbolData& d = *shared;
        bool ok = false;
        switch (d.classCode) {
        case 112:
        case 113:
        case 114:
        case 115:
        case 116:
        case 117:
        case 118:
        case 119: ok = TakeRest(d); break;
        // The continue skips the sorting after the switch; these signs get their place in taken or
        // notTaken in the second loop, after all rests and pedals.
        case 120: noteMarks.push_back({&d, 128, d.y + (d.height - 1) / 2}); continue;
        // A flat's bowl sits low in its box, so the anchor does too: at height 30 it is row 19
        // from the top, where the centred signs use row 14.
        case 121: noteMarks.push_back({&d, 32, d.y + 2 * d.height / 3 - 1}); continue;
        case 122: noteMarks.push_back({&d, 8, d.y + (d.height - 1) / 2}); continue;
        case 123: noteMarks.push_back({&d, 48, d.y + 2 * d.height / 3 - 1}); continue;
        case 124: noteMarks.push_back({&d, 192, d.y + (d.height - 1) / 2}); continue;
        case 158:
        case 159: ok = TakePedal(d); break;
        // A class not listed keeps ok false and goes to notTaken.
        default: break;
        }
        (ok ? taken : notTaken).push_back(&d);
    }
    for (const NoteMark& m : noteMarks)
        (TakeNoteMark(*m.result, m.code, m.anchorY) ? taken : notTaken).push_back(m.result);
}
