// The stem passes: strokes of the measure scans become a stave's stems,
// which are examined, refined into stems with heads, cleaned of conflicts
// and validated; the survivors are emitted into the page score.

#include <algorithm>
#include <vector>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/NoteHeadTest.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemGeometry.h"
#include "recognition/signs/StrokeScanner.h"
#include "score/symbols/Barline.h"

namespace {

constexpr int kMaxTableStems = kMaxStems - 1; // the last record is left to the sorted insertions
constexpr int kProfileBuffer = 8;
constexpr int kWidthBuffer = 9;

XYWHRect AsXYWH(const LTRBRect& r)
{
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The rectangles of every note head of a page and of their accidentals, by left edge.
class PageHeadRects {
public:
    explicit PageHeadRects(CPageLocalizer& page)
    {
        for (int n = 0; n < page.GetStaveCount(); ++n) {
            CStaveLocalizer& stave = *page.GetStaveAt(n);
            for (int i = 0; i < stave.StemCount(); ++i) {
                const CLocStem& stem = stave.GetStem(i);
                for (int k = 0; k < std::min<int>(stem.headCount, kMaxHeads); ++k) {
                    const CLocNoteHead& head = stem.heads[size_t(k)];
                    Add(head.rect);
                    if (head.accidentalKind != -1)
                        Add(head.accidentalRect);
                }
            }
        }
        std::sort(rects.begin(), rects.end(), [](const LTRBRect& a, const LTRBRect& b) { return a.left < b.left; });
    }
    bool Hits(const LTRBRect& r) const
    {
        auto it = std::lower_bound(rects.begin(), rects.end(), r.left - widest,
                                   [](const LTRBRect& a, int x) { return a.left < x; });
        LTRBRect in;
        for (; it != rects.end() && it->left < r.right; ++it)
            if (IntersectRect(in, *it, r))
                return true;
        return false;
    }

private:
    void Add(const LTRBRect& r)
    {
        if (IsEmptyRect(r))
            return;
        rects.push_back(r);
        widest = std::max(widest, r.right - r.left);
    }
    std::vector<LTRBRect> rects;
    int widest = 0;
};

bool IsWavyStroke(const CPageRecognizer& page, const ShortRect& s, int grow)
{
    const int width = page.bitmap.Width(), height = page.bitmap.Height();
    const int left = std::max(0, s.left - grow), right = std::min(width - 1, s.right + grow);
    const int top = std::max<int>(0, s.top), bottom = std::min<int>(height - 1, s.bottom);
    return grow > 0 && right > left && bottom > top
           && page.IsWavyLineBox(int16_t(left), int16_t(top), int16_t(right), int16_t(bottom));
}

// A line traced twice where the stems of two voices meet on it: the long
// trace runs through the heads and took only those on one side of it, while
// a short trace covers the part on the other side and took the other voice's
// head there. The long trace keeps the part beyond its heads (heads right of
// the line: the lower voice's down stem; left: the upper voice's up stem).
bool TakeOwnPartOfLine(CLocStem& stem, const CLocStem& other, int q)
{
    if (stem.headCount == 0 || other.headCount == 0)
        return false;
    const LTRBRect& line = stem.stemRect;
    const LTRBRect& heads = stem.headsBox;
    if (heads.top - line.top < q || line.bottom - heads.bottom < q)
        return false;
    if (other.stemRect.right < line.left || other.stemRect.left > line.right)
        return false;
    const int side = stem.heads[0].side;
    for (int k = 1; k < stem.headCount; ++k)
        if (stem.heads[size_t(k)].side != side)
            return false;
    bool opposite = false;
    for (int k = 0; k < other.headCount; ++k)
        opposite = opposite || other.heads[size_t(k)].side != side;
    if (!opposite)
        return false;
    const int half = (heads.bottom - heads.top) / (2 * stem.headCount);
    if (side == 0) {
        // The other trace runs from the top of the line down to the heads.
        if (other.stemRect.top > heads.top || other.stemRect.bottom < heads.top
            || other.stemRect.bottom > line.bottom - q)
            return false;
        stem.stemRect.top = heads.top + half;
        stem.ClearBeamEnd(0);
        stem.recognizedBeams[0].Clear();
        stem.down = 1;
    } else {
        if (other.stemRect.bottom < heads.bottom || other.stemRect.top > heads.bottom
            || other.stemRect.top < line.top + q)
            return false;
        stem.stemRect.bottom = heads.bottom - half;
        stem.ClearBeamEnd(1);
        stem.recognizedBeams[1].Clear();
        stem.down = 0;
    }
    stem.UpdateExtent(true);
    return true;
}

// A stem left with its own part of a line that two voices' stems share: a
// search over the whole line met the other part's beam or looked at the
// other end, so the flags of its free end are searched again.
void SearchOwnFlags(CLocStem& stem, const CStaveParams& params)
{
    stem.SearchFlags(params);
    stem.UpdateExtent(false);
}

} // namespace

// ---- The stave's passes.

void CStaveLocalizer::LocateStems(CTransferBuffers* buffers, const CStrokeScanner& first, const CStrokeScanner& second)
{
    if (!params.valid)
        throw CLocExc_BadStaveParams();
    params.transferBuffers = buffers;
    for (int i = 0; i < second.StrokeCount(); ++i) {
        const ShortRect& s = second.Stroke(i);
        const int w = s.right - s.left, h = s.bottom - s.top;
        if (w > 0 && h > 0 && candidateCount < kMaxStemCandidates)
            AddStemCandidate({s.left, s.top, w, h});
    }
    const CPageRecognizer* page = owner ? owner->Recognizer() : nullptr;
    for (int i = 0; i < first.StrokeCount(); ++i) {
        const ShortRect& s = first.Stroke(i);
        if (s.right <= s.left || s.bottom <= s.top)
            continue;
        // The straight core of an arpeggio's zig-zag is no stem: the wavy
        // line test on the stroke widened by half a spacing tells them apart.
        if (page && params.stave && IsWavyStroke(*page, s, params.stave->spacing / 2))
            continue;
        if (stemCount >= kMaxTableStems)
            throw CLocExc_NoEmptyStem();
        CLocStem& stem = GetStem(stemCount);
        stem.Init();
        stem.SetOwner(owner);
        stem.stemRect = stem.extent = {s.left, s.top, s.right, s.bottom};
        ++stemCount;
    }
    // Candidates no stem covers (overlap x 1000 / the smaller area above 499).
    int kept = 0;
    for (int c = 0; c < candidateCount; ++c) {
        const XYWHRect& r = candidates[size_t(c)];
        bool covered = false;
        for (int i = 0; i < stemCount && !covered; ++i) {
            const XYWHRect s = AsXYWH(stems[size_t(i)].stemRect);
            const int64_t smaller = std::min(int64_t(r.width) * r.height, int64_t(s.width) * s.height);
            covered = smaller > 0 && int64_t(RectOverlapArea(r, s)) * 1000 / smaller > 499;
        }
        if (!covered)
            candidates[size_t(kept++)] = r;
    }
    candidateCount = kept;
    tessel::Tessel* engine = owner && owner->Recognizer() ? owner->Recognizer()->engine : nullptr;
    const int d = 3 * (params.stave ? params.stave->spacing : 0);
    for (int c = 0; c < candidateCount && engine && d > 0; ++c) {
        const XYWHRect& r = candidates[size_t(c)];
        const XYWHRect window{(2 * r.x + r.width - 1) / 2 - d / 2, (2 * r.y + r.height - 1) / 2 - d / 2, d, d};
        if (engine->ClassifyStemMiddle(window).classCode == 191 && stemCount < kMaxStems)
            AddStemSorted({r.x, r.y, r.x + r.width, r.y + r.height});
    }
    SortStems();
    ExamineStems(0);
}

void CStaveLocalizer::SortStems()
{
    const auto before = [](const CLocStem& a, const CLocStem& b) { return a.stemRect.left > b.stemRect.left; };
    // The scans leave them in order: records move only when they are not.
    if (std::is_sorted(stems.begin(), stems.begin() + stemCount, before))
        return;
    std::stable_sort(stems.begin(), stems.begin() + stemCount, before);
    stemIndex.clear();
}

int CStaveLocalizer::RemoveStems(const std::vector<uint8_t>& drop)
{
    if (owner)
        owner->Beams().RemoveStemIndices(staveId, drop);
    // Each kept record moves once.
    int kept = 0;
    for (int i = 0; i < stemCount; ++i) {
        if (size_t(i) < drop.size() && drop[size_t(i)])
            continue;
        if (kept != i)
            stems[size_t(kept)] = stems[size_t(i)];
        ++kept;
    }
    const int removed = stemCount - kept;
    for (int i = kept; i < stemCount; ++i) {
        stems[size_t(i)].Init();
        stems[size_t(i)].SetOwner(owner);
    }
    stemCount = kept;
    if (removed)
        stemIndex.clear();
    return removed;
}

void CStaveLocalizer::ComputeMedianStemWidth()
{
    if (stemCount == 0)
        return;
    std::vector<int> widths;
    widths.reserve(size_t(stemCount));
    for (int i = 0; i < stemCount; ++i)
        widths.push_back(stems[size_t(i)].stemRect.right - stems[size_t(i)].stemRect.left);
    std::nth_element(widths.begin(), widths.begin() + stemCount / 2, widths.end());
    medianStemWidth = widths[size_t(stemCount / 2)];
}

void CStaveLocalizer::ExamineStems(int pass)
{
    for (int i = 0; i < stemCount; ++i) {
        try {
            stems[size_t(i)].Examine(params, pass != 0);
        } catch (const CLocExc&) {}
    }
}

void CStaveLocalizer::RefineStems()
{
    for (int i = 0; i < stemCount; ++i)
        stems[size_t(i)].CollectHeadCandidates(params);
    for (int i = 0; i < stemCount; ++i) {
        try {
            stems[size_t(i)].Refine(params);
        } catch (const CLocExc&) {}
    }
    FindDotsPastOtherVoiceHeads();
}

void CStaveLocalizer::FindDotsPastOtherVoiceHeads()
{
    const int w = params.filledWidth, S = params.stave ? params.stave->spacing : 0;
    if (w <= 0 || S <= 0)
        return;
    SortStems();
    // Stems run right to left: those right of stem i are i - 1 down to 0.
    for (int i = 0; i < stemCount; ++i) {
        CLocStem& stem = stems[size_t(i)];
        if (stem.headCount == 0 || stem.down != 0)
            continue;
        bool dotted = false;
        for (int k = 0; k < std::min(stem.headCount, kMaxHeads); ++k)
            dotted = dotted || stem.heads[size_t(k)].dots > 0;
        if (dotted)
            continue;
        const LTRBRect& box = stem.headsBox;
        int from = INT32_MIN;
        for (int j = i - 1; j >= 0; --j) {
            const CLocStem& other = stems[size_t(j)];
            if (other.stemRect.left > box.right + 2 * w)
                break;
            if (other.down != 1)
                continue;
            for (int k = 0; k < std::min(other.headCount, kMaxHeads); ++k) {
                const LTRBRect& head = other.heads[size_t(k)].rect;
                if (3 * (box.right - head.left) <= w && 2 * (head.left - box.right) <= w && head.top <= box.bottom + S
                    && head.bottom >= box.top - S)
                    from = std::max(from, int(head.right));
            }
        }
        if (from == INT32_MIN)
            continue;
        try {
            stem.FindHeadDots(params, from);
        } catch (const CLocExc&) {
            continue;
        }
        stem.TallyDots();
        // Dots the other voice's heads hold are theirs.
        for (int j = i - 1; j >= 0; --j) {
            const CLocStem& other = stems[size_t(j)];
            if (other.stemRect.left > box.right + 2 * w)
                break;
            for (int k = 0; k < std::min(other.headCount, kMaxHeads); ++k)
                if (other.heads[size_t(k)].dots > 0)
                    stem.TrimDotsByRect(other.heads[size_t(k)].dotsRect);
        }
    }
}

bool CStaveLocalizer::IsHeadColumn(int x, int y) const
{
    const CPageBitmap* bitmap = owner ? owner->Bitmap() : nullptr;
    if (!bitmap || !params.stave)
        return false;
    int start = y, end = 0;
    if (bitmap->FindColumnRun(x, start, end) != 0)
        return false;
    const int length = end - start + 1;
    const int sp = params.stave->spacing;
    return length >= int(sp * 0.5) && length <= 10 * sp;
}

void CStaveLocalizer::FindHeadCandidates()
{
    noteHeadCandidates.clear();
    const CStaveRecord* st = params.stave;
    if (!owner || !st || !owner->Bitmap())
        return;
    const int samples = std::clamp(int(st->sampleCount), 0, kMaxSamples);
    const int b = 2 * st->First().lineCount - 2;
    const int h = st->spacing / 2;
    // A window merges into the one before it at the same rows when they
    // overlap by more than 70 % of the smaller.
    const auto add = [this](const XYWHRect& r) {
        if (!noteHeadCandidates.empty()) {
            XYWHRect& last = noteHeadCandidates.back();
            const int64_t smaller = std::min(int64_t(last.width) * last.height, int64_t(r.width) * r.height);
            if (last.y == r.y && BottomEdge(last) == BottomEdge(r) && smaller > 0
                && float(RectOverlapArea(last, r)) / float(smaller) > 0.7f) {
                UnionXYWHInPlace(last, r);
                return;
            }
        }
        noteHeadCandidates.push_back(r);
    };
    for (int step = -b; step <= 2 * b - 1; ++step) {
        for (int k = 0; k + 1 < samples; ++k) {
            const CStaveCut& A = st->samples[size_t(k)];
            const CStaveCut& B = st->samples[size_t(k + 1)];
            int width = 0, height = 0;
            HeadSizeAtCut(params, A, width, height);
            const int w = (width + 1) / 2;
            const int ya = A.StepY(step), yb = B.StepY(step);
            for (int x = A.x; x <= B.x - 2; ++x) {
                const int y = ya + ((x - A.x + 1) * (yb - ya)) / (B.x - A.x + 1);
                if (!IsHeadColumn(x, y))
                    continue;
                HeadWindowQuery query;
                query.sideMark = 1;
                query.window = {x - w, y - h + 1, x + w, y + h - 1};
                CLocNoteHead head;
                head.owner = owner;
                head.side = 1;
                if (TestHeadWindowByTemplate(*owner, head, query, params) == 1)
                    add(LTRBToXYWH(query.window));
            }
        }
    }
    GroupHeadCandidates();
}

namespace {

void SortByXThenY(std::vector<XYWHRect>& rects)
{
    std::sort(rects.begin(), rects.end(),
              [](const XYWHRect& a, const XYWHRect& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
}

// Keeps the candidates not marked gone, in order.
void EraseMarked(std::vector<XYWHRect>& c, const std::vector<uint8_t>& gone)
{
    size_t kept = 0;
    for (size_t k = 0; k < c.size(); ++k)
        if (!gone[k])
            c[kept++] = c[k];
    c.resize(kept);
}

} // namespace

void CStaveLocalizer::GroupHeadCandidates()
{
    std::vector<XYWHRect>& c = noteHeadCandidates;
    SortByXThenY(c);
    std::vector<uint8_t> gone(c.size(), 0);
    std::vector<XYWHRect> probed;
    for (size_t k = 0; k < c.size(); ++k) {
        if (gone[k])
            continue;
        XYWHRect box = c[k];
        int members = 1;
        // Each candidate taken in grows the box; the search starts again after k.
        for (bool grown = true; grown;) {
            grown = false;
            for (size_t j = k + 1; j < c.size() && c[j].x <= RightEdge(box); ++j) {
                if (gone[j] || !IntersectsXYWH(box, c[j]))
                    continue;
                UnionXYWHInPlace(box, c[j]);
                gone[j] = 1;
                ++members;
                grown = true;
                break;
            }
        }
        if (members < 2)
            continue;
        gone[k] = 1;
        ProbeHeads(box, probed);
    }
    EraseMarked(c, gone);
    c.insert(c.end(), probed.begin(), probed.end());
    SortByXThenY(c);
}

void CStaveLocalizer::ProbeHeads(const XYWHRect& region, std::vector<XYWHRect>& out)
{
    const auto probe = [&](int left) {
        CLocStem stem(owner);
        stem.stemRect = stem.extent = {left, region.y, left + 2, region.y + region.height - 1};
        stem.RefineTrial(params);
        for (int k = 0; k < std::clamp<int>(stem.headCount, 0, kMaxHeads); ++k)
            out.push_back(AsXYWH(stem.heads[size_t(k)].rect));
    };
    probe(region.x);
    const int sp = params.stave ? params.stave->spacing : 0;
    if (1750 * sp >= 1000 * region.width)
        return;
    probe(region.x + region.width - 3);
}

void CStaveLocalizer::DropHeadCandidatesOnBeams()
{
    std::vector<XYWHRect>& c = noteHeadCandidates;
    if (c.empty() || !params.stave)
        return;
    const int sp = params.stave->spacing;
    // The candidates run by x: each beam visits those within its columns.
    SortByXThenY(c);
    int widest = 0;
    for (const XYWHRect& r : c)
        widest = std::max(widest, r.width);
    std::vector<uint8_t> gone(c.size(), 0);
    for (int i = 0; i < stemCount; ++i) {
        for (const CStemBeamLine& beam : stems[size_t(i)].recognizedBeams) {
            if (!beam.valid || beam.x1 - beam.x0 + 1 < 2 * sp)
                continue;
            CLineSegment upper, lower;
            upper.Set(beam.x0, beam.y0, beam.x1, beam.y1, 1);
            lower.Set(beam.x0, beam.y0 + beam.thickness, beam.x1, beam.y1 + beam.thickness, 1);
            const int from = std::min(beam.x0, beam.x1) - widest, to = std::max(beam.x0, beam.x1);
            auto it = std::lower_bound(c.begin(), c.end(), from, [](const XYWHRect& r, int x) { return r.x < x; });
            for (; it != c.end() && it->x <= to; ++it) {
                const size_t k = size_t(it - c.begin());
                if (!gone[k]
                    && (RectIntersectsSegment(*it, upper) || RectIntersectsSegment(*it, lower)
                        || beam.CoversRect(XYWHToLTRB(*it), params)))
                    gone[k] = 1;
            }
        }
    }
    EraseMarked(c, gone);
}

// ---- The page's passes.

namespace {

void EnsureTransferBuffers(CTransferBuffers& t, int side)
{
    if (!t.buffers[0].empty())
        return;
    for (int b = 0; b < kTransferBufferCount - 1; ++b) {
        size_t size = 1004;
        if (b == 4 || b == 5)
            size = size_t(4) * size_t(std::max(side, 1));
        if (b == kProfileBuffer)
            size = std::max<size_t>(102400, size_t(side) + 8);
        if (b == kWidthBuffer)
            size = std::max<size_t>(103424, size_t(side) + 8);
        t.buffers[size_t(b)].assign(size, 0);
    }
}

} // namespace

void CPageLocalizer::ScanMeasure(int n, const ShortRect* bands)
{
    if (!staveTable || n < 0 || n >= std::min<int>(staveTable->count, kMaxStaves) || !bitmap)
        return;
    EnsureTransferBuffers(transfer, std::max(GetPageWidth(), GetPageHeight()));
    const CStaveRecord& stave = staveTable->records[size_t(n)];
    const CStaveRecord* above = n > 0 ? &staveTable->records[size_t(n - 1)] : nullptr;
    const CStaveRecord* below = n + 1 < staveTable->count ? &staveTable->records[size_t(n + 1)] : nullptr;
    auto& profile = transfer.buffers[kProfileBuffer];
    auto& widths = transfer.buffers[kWidthBuffer];
    const int size = int(std::min(profile.size(), widths.size()));
    CStrokeScanner* scanners[2] = {&scanner, &scannerB};
    const int bound = CStrokeScanner::DefaultMaxWidth(stave.columnBackground) + 2;
    for (int k = 0; k < 2; ++k) {
        CStrokeScanner& s = *scanners[k];
        s.BeginStave(n + 1);
        s.guitarSymbols = &guitar;
        s.clefs = &clefs;
        const int before = s.StrokeCount();
        s.ScanMeasure(above, &stave, below, profile.data(), widths.data(), size, bands, k == 0 ? -1 : bound);
        if (s.StrokeCount() >= kMaxStrokes && before <= s.StrokeCount())
            overflows |= kStrokesFull;
    }
    staveBands.push_back({bands[0], bands[1], bands[2]});
}

namespace {

// The median stroke holds under 1.6 pixels of ink a row of its length.
bool StrokesMeasureOnePixel(const CPageBitmap& page, const CStrokeScanner& s)
{
    std::vector<int> inkPerTenRows;
    for (int i = 0; i < s.StrokeCount(); ++i) {
        const ShortRect& r = s.Stroke(i);
        if (r.bottom <= r.top)
            continue;
        int ink = 0;
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, page.Width()); ++x)
            if (const uint16_t* record = page.ColumnRecord(x))
                ink += CPageBitmap::CountInkInRecord(r.top, r.bottom, record);
        inkPerTenRows.push_back(10 * ink / (r.bottom - r.top));
    }
    if (inkPerTenRows.empty())
        return false;
    std::nth_element(inkPerTenRows.begin(), inkPerTenRows.begin() + inkPerTenRows.size() / 2, inkPerTenRows.end());
    return inkPerTenRows[inkPerTenRows.size() / 2] < 16;
}

} // namespace

void CPageLocalizer::ScanJoinedColumns(int n)
{
    const CStaveRecord& stave = staveTable->records[size_t(n)];
    // Under this spacing a pixel is over a tenth of it: or-ing the neighbour
    // in would join heads, stems and accidentals a pixel apart.
    constexpr int kLeastJoinedSpacing = 12;
    if (stave.spacing < kLeastJoinedSpacing || staveBands.empty() || !StrokesMeasureOnePixel(*bitmap, scanner))
        return;
    if (!joinedPage)
        joinedPage = std::make_unique<CJoinedColumnsPage>();
    if (!joinedPage->IsOf(*bitmap) && !joinedPage->Build(*bitmap))
        return;
    const CStaveRecord* above = n > 0 ? &staveTable->records[size_t(n - 1)] : nullptr;
    const CStaveRecord* below = n + 1 < staveTable->count ? &staveTable->records[size_t(n + 1)] : nullptr;
    auto& profile = transfer.buffers[kProfileBuffer];
    auto& widths = transfer.buffers[kWidthBuffer];
    const int size = int(std::min(profile.size(), widths.size()));
    CStrokeScanner& s = joinedScanner;
    s.SetBitmap(&joinedPage->Bitmap());
    s.Reset();
    s.guitarSymbols = &guitar;
    s.clefs = &clefs;
    for (const auto& bands : staveBands)
        s.ScanMeasure(above, &stave, below, profile.data(), widths.data(), size, bands.data(), -1);
    GetOrCreateStave(n)->params.dottedStemGap = std::max<int>(s.gapTolerance, 1);
    std::vector<ShortRect> found;
    for (int i = 0; i < s.StrokeCount(); ++i)
        found.push_back(CJoinedColumnsPage::PageColumns(*bitmap, s.Stroke(i)));
    s.Reset();
    scanner.TakeInStrokes(std::move(found));
}

int CPageLocalizer::SampleStaveLines(int n)
{
    if (!staveTable || !bitmap || n < 0 || n >= std::min<int>(staveTable->count, kMaxStaves))
        return 0;
    const CStaveRecord& stave = staveTable->records[size_t(n)];
    const int sp = stave.spacing;
    if (sp <= 0)
        return 0;
    const int f = (2 * sp + 3) / 6;
    const int lines = std::clamp(int(stave.First().lineCount), 0, kMaxCutLines);
    std::vector<int> counts;
    std::vector<int16_t> scratch;
    for (int x = stave.startX; x < stave.endX - sp; x += sp) {
        CStaveCut cut;
        cut.x = x + sp / 2;
        InterpolateStaveCut(cut, stave);
        for (int k = 0; k < lines && k < cut.lineCount; ++k) {
            const int top = cut.lineY[k] - (f - 1) / 2;
            if (x < 0 || x + sp > GetPageWidth() || top < 0 || top + f > GetPageHeight())
                continue;
            counts.push_back(bitmap->CountBlack({x, top, sp, f}, scratch));
        }
    }
    if (counts.empty())
        return 0;
    std::nth_element(counts.begin(), counts.begin() + counts.size() / 2, counts.end());
    return counts[counts.size() / 2];
}

void CPageLocalizer::SetStaveParams(int n, int filledWidth, int hollowWidth, int lineSample)
{
    if (!staveTable || n < 0 || n >= std::min<int>(staveTable->count, kMaxStaves))
        return;
    CStaveLocalizer* stave = GetOrCreateStave(n);
    stave->params.Init(&staveTable->records[size_t(n)], image, filledWidth, hollowWidth, lineSample);
}

void CPageLocalizer::LocateStaveStems(int n)
{
    EnsureTransferBuffers(transfer, std::max(GetPageWidth(), GetPageHeight()));
    CStaveLocalizer* stave = GetOrCreateStave(n);
    if (n >= 0 && n < std::min<int>(staveTable ? staveTable->count : 0, kMaxStaves) && bitmap)
        ScanJoinedColumns(n);
    staveBands.clear();
    try {
        stave->LocateStems(&transfer, scanner, scannerB);
    } catch (const CLocExc_NoEmptyStem&) {
        overflows |= kStemsFull;
    } catch (const CLocExc&) {}
    stave->ComputeMedianStemWidth();
    scanner.Reset();
    scannerB.Reset();
}

void CPageLocalizer::SortStaveStems()
{
    for (int n = 0; n < GetStaveCount(); ++n)
        staves[size_t(n)]->SortStems();
}

void CPageLocalizer::DropStemsBeforeX(const int32_t* xs, int count)
{
    for (int n = 0; n < std::min(count, GetStaveCount()); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        std::vector<uint8_t> drop(size_t(stave.StemCount()), 0);
        for (int i = 0; i < stave.StemCount(); ++i)
            drop[size_t(i)] = stave.GetStem(i).stemRect.left < xs[n];
        stave.RemoveStems(drop);
    }
}

namespace {

struct RowRun {
    int start = 0, end = 0; // end exclusive; start == end where no ink meets the columns
    int Width() const { return end - start; }
};

// The widest ink run of row y meeting columns [left, right].
RowRun RunThrough(const CPageBitmap& bitmap, int left, int right, int y)
{
    RowRun widest;
    for (int x = std::max(left, 0); x <= std::min(right, bitmap.Width() - 1);) {
        int start = x, end = 0;
        if (bitmap.FindRowRun(start, end, y) == 0 && end - start > widest.Width())
            widest = {start, end};
        if (end <= x)
            break;
        x = end;
    }
    return widest;
}

// Rows as wide as a filled head through a stem's columns: a spacing, less a
// twentieth, to two.
struct HeadWidth {
    int least, most;
    explicit HeadWidth(int spacing) : least((19 * spacing + 10) / 20), most(2 * spacing) {}
    bool Holds(int w) const { return w >= least && w <= most; }
};

// A beamed stem worn to dots short of its head stops in a white gap at its
// free end. Across dots of its own (runs no wider than its columns and one)
// and white stretches of at most 0.45 spacing (stave lines crossing it count
// for neither) lies a filled head: rows a spacing to two wide for a third of a
// spacing. Answers the head's far edge, or end where anything else comes first.
int ReachAcrossWornDots(const CPageBitmap& bitmap, int left, int right, int end, int dir, int spacing)
{
    const int longestGap = (9 * spacing + 10) / 20;
    const HeadWidth head(spacing);
    // A head at the end already.
    if (head.Holds(RunThrough(bitmap, left - 1, right, end).Width()))
        return end;
    int gap = 0, dots = 0;
    for (int k = 1, y = end + dir; k <= 3 * spacing / 2 && y >= 0 && y < bitmap.Height(); ++k, y += dir) {
        const RowRun run = RunThrough(bitmap, left - 1, right, y);
        if (run.Width() == 0) {
            if (++gap > longestGap)
                return end;
            continue;
        }
        if (run.Width() > head.most)
            continue; // a stave line crossing hides the stem
        gap = 0;
        if (run.Width() <= right - left + 2) {
            ++dots;
            continue;
        }
        if (!head.Holds(run.Width()))
            continue; // the head's rounded edge
        if (dots < 2)
            return end;
        int rows = 0, far = y;
        for (int z = y; z >= 0 && z < bitmap.Height() && std::abs(z - y) < spacing; z += dir) {
            const int w = RunThrough(bitmap, left - 1, right, z).Width();
            if (w == 0)
                break;
            if (head.Holds(w))
                ++rows;
            far = z;
        }
        if (3 * rows >= spacing)
            return far;
        // A ledger line crossed: a line's thickness of head-wide rows with
        // the stem's dots or white beyond.
        const RowRun beyond = RunThrough(bitmap, left - 1, right, far + dir);
        if (4 * (std::abs(far - y) + 1) > spacing || beyond.Width() > right - left + 2)
            return end;
        k += std::abs(far - y);
        y = far;
    }
    return end;
}

// Rows of a head's width through the columns within a spacing of end on the
// stroke's side and half a spacing beyond it: a third of a spacing of them
// is a head there.
bool HeadAtEnd(const CPageBitmap& bitmap, int left, int right, int end, int dir, int spacing)
{
    const HeadWidth head(spacing);
    int rows = 0;
    for (int y = std::max(0, std::min(end - dir * spacing, end + dir * spacing / 2));
         y <= std::min(bitmap.Height() - 1, std::max(end - dir * spacing, end + dir * spacing / 2)); ++y) {
        rows += head.Holds(RunThrough(bitmap, left - 1, right, y).Width());
    }
    return 3 * rows >= spacing;
}

// The head rows between rows from and to lie on the side a stem's end
// takes: right of a stem down (dir -1, the head above), left of a stem up;
// a head-wide row reaching a quarter spacing past the other side is a
// ledger line or no head of this stem.
bool HeadOnStemSide(const CPageBitmap& bitmap, int left, int right, int from, int to, int dir, int spacing)
{
    const HeadWidth head(spacing);
    int fits = 0, misses = 0;
    for (int y = std::min(from, to); y <= std::max(from, to); ++y) {
        const RowRun run = RunThrough(bitmap, left - 1, right, y);
        if (!head.Holds(run.Width()))
            continue;
        const bool fit = dir < 0 ? run.start >= left - spacing / 4 : run.end <= right + spacing / 4;
        (fit ? fits : misses)++;
    }
    return fits > misses;
}

// Another stem of the stave (sorted by left edge, the greatest first) meets
// the widest head-wide row between rows from and to: the head there carries
// a stem of its own.
bool HeadHasOtherStem(CStaveLocalizer& stave, int index, const CPageBitmap& bitmap, int from, int to, int spacing)
{
    const LTRBRect& r = stave.GetStem(index).stemRect;
    RowRun head;
    for (int y = from; y < to; ++y) {
        const RowRun run = RunThrough(bitmap, r.left - 1, r.right, y);
        if (run.Width() <= 2 * spacing && run.Width() > head.Width())
            head = run;
    }
    const auto meets = [&](int j) {
        const LTRBRect& o = stave.GetStem(j).stemRect;
        return o.left < head.end && o.right > head.start && o.top < to && o.bottom > from;
    };
    for (int j = index - 1; j >= 0 && stave.GetStem(j).stemRect.left < head.end; --j)
        if (meets(j))
            return true;
    for (int j = index + 1; j < stave.StemCount() && stave.GetStem(j).stemRect.left >= head.start - 2 * spacing; ++j)
        if (meets(j))
            return true;
    return false;
}

// Stems whose free end stops short of a head in dots: beamed stems on one
// end only, and plain stems with no head at either end.
void ReachWornHeads(CStaveLocalizer& stave, const CPageBitmap& bitmap)
{
    const int spacing = stave.params.stave ? stave.params.stave->spacing : 0;
    if (spacing <= 0)
        return;
    for (int i = 0; i < stave.StemCount(); ++i) {
        CLocStem& stem = stave.GetStem(i);
        const bool top = stem.recognizedBeams[0].valid, bottom = stem.recognizedBeams[1].valid;
        LTRBRect& r = stem.stemRect;
        if (top == bottom) {
            // A plain stem: the end across whose dots a head lies on the
            // stem's side, where the other end holds none and no other stem
            // meets the head. Its solid part is a spacing long or more, as
            // wide as the stave's stems and one, and with the head it spans
            // a stem's length (2.5 spacings).
            if (top || r.bottom - r.top < spacing || r.right - r.left > stave.medianStemWidth + 1
                || HeadAtEnd(bitmap, r.left, r.right, r.top, -1, spacing)
                || HeadAtEnd(bitmap, r.left, r.right, r.bottom - 1, 1, spacing))
                continue;
            const int up = ReachAcrossWornDots(bitmap, r.left, r.right, r.top, -1, spacing);
            const int down = ReachAcrossWornDots(bitmap, r.left, r.right, r.bottom - 1, 1, spacing) + 1;
            if ((up != r.top) == (down != r.bottom) || 2 * (down - up) < 5 * spacing)
                continue;
            if (up != r.top ? !HeadOnStemSide(bitmap, r.left, r.right, up, r.top, -1, spacing)
                            : !HeadOnStemSide(bitmap, r.left, r.right, r.bottom, down - 1, 1, spacing))
                continue;
            if (up != r.top ? HeadHasOtherStem(stave, i, bitmap, up, r.top, spacing)
                            : HeadHasOtherStem(stave, i, bitmap, r.bottom, down, spacing))
                continue;
            r.top = up;
            r.bottom = down;
            continue;
        }
        // The free end is the one away from the beam.
        const int beamY = stem.recognizedBeams[top ? 0 : 1].YAt(r.left);
        if (std::abs(beamY - r.bottom) < std::abs(beamY - r.top))
            r.top = ReachAcrossWornDots(bitmap, r.left, r.right, r.top, -1, spacing);
        else
            r.bottom = ReachAcrossWornDots(bitmap, r.left, r.right, r.bottom - 1, 1, spacing) + 1;
    }
}

} // namespace

void CPageLocalizer::ExamineStems()
{
    try {
        for (int n = 0; n < GetStaveCount(); ++n) {
            staves[size_t(n)]->ExamineStems(1);
            if (bitmap)
                ReachWornHeads(*staves[size_t(n)], *bitmap);
        }
    } catch (const CLocExc&) {}
}

void CPageLocalizer::FindNoteHeads()
{
    try {
        for (int n = 0; n < GetStaveCount(); ++n) {
            staves[size_t(n)]->FindHeadCandidates();
            staves[size_t(n)]->DropHeadCandidatesOnBeams();
        }
    } catch (const CLocExc&) {}
}

void CPageLocalizer::MeasureStemHeads()
{
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        for (int i = 0; i < stave.StemCount(); ++i) {
            CLocStem& stem = stave.GetStem(i);
            stem.CollectHeadCandidates(stave.params);
            stem.MeasureHeadColumns(stave.params);
        }
    }
}

void CPageLocalizer::CheckThinStems()
{
    int wide = 0, thin = 0;
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        for (int i = 0; i < stave.StemCount(); ++i) {
            const LTRBRect& r = stave.GetStem(i).stemRect;
            (r.right - r.left > 2 ? wide : thin) += 1;
        }
    }
    if (wide == 0 || int64_t(thin) * 1000 / wide >= 500)
        thinStems = true;
}

void CPageLocalizer::RefineStems()
{
    try {
        for (int n = 0; n < GetStaveCount(); ++n) {
            CStaveLocalizer& stave = *staves[size_t(n)];
            stave.RefineStems();
            for (int i = 0; i < stave.StemCount(); ++i)
                if (stave.GetStem(i).headsFull)
                    overflows |= kHeadsFull;
        }
    } catch (const CLocExc&) {}
    UnbeamTouchingHeads();
}

void CPageLocalizer::UnbeamTouchingHeads()
{
    // The band crosses a head of the stem where it met it.
    const auto onHead = [](const CLocStem& stem, const CLocBeamPage& b) {
        const int y = b.line.YAt((stem.stemRect.left + stem.stemRect.right) / 2);
        const int top = std::min(y, y + b.line.thickness), bottom = std::max(y, y + b.line.thickness) + 1;
        for (int k = 0; k < stem.headCount; ++k)
            if (stem.heads[size_t(k)].rect.top < bottom && top < stem.heads[size_t(k)].rect.bottom)
                return true;
        return false;
    };
    for (int i = 0; i < beams.GetBeamCount();) {
        const CLocBeamPage& b = beams.beams[size_t(i)];
        bool gone = false;
        if (b.stemCount == 2) {
            const CBeamStemEntry e0 = b.GetStemInfo(0), e1 = b.GetStemInfo(1);
            if (e0.stave == e1.stave && e0.end != e1.end && e0.stave >= 0 && e0.stave < GetStaveCount()) {
                CStaveLocalizer& stave = *staves[size_t(e0.stave)];
                CLocStem& a = stave.GetStem(e0.stem);
                CLocStem& c = stave.GetStem(e1.stem);
                // Two heads side by side span the stems' distance: no more than
                // two and a half head widths.
                const int apart =
                    std::abs((a.stemRect.left + a.stemRect.right) - (c.stemRect.left + c.stemRect.right)) / 2;
                if ((a.headCount == 0 || c.headCount == 0) && 2 * apart <= 5 * stave.params.filledWidth) {
                    const CLocStem keepA = a, keepC = c;
                    for (auto [stem, end] : {std::pair<CLocStem*, int>{&a, e0.end}, {&c, e1.end}}) {
                        stem->beamEnds[size_t(end)] = {};
                        stem->headCandidateCount = 0;
                        try {
                            stem->Refine(stave.params);
                        } catch (const CLocExc&) {}
                    }
                    gone = onHead(a, b) && onHead(c, b);
                    if (!gone)
                        a = keepA, c = keepC;
                }
            }
        }
        if (gone)
            beams.beams.erase(beams.beams.begin() + i);
        else
            ++i;
    }
}

void CPageLocalizer::RemoveHeadlessStems()
{
    const int count = GetStaveCount();
    std::vector<std::vector<uint8_t>> drops(static_cast<size_t>(count));
    bool any = false;
    for (int n = 0; n < count; ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        drops[size_t(n)].assign(size_t(stave.StemCount()), 0);
        for (int i = 0; i < stave.StemCount(); ++i)
            any |= (drops[size_t(n)][size_t(i)] = stave.GetStem(i).headCount == 0);
    }
    if (!any)
        return;
    // A headless stem clear of every head and accidental of the page may be
    // a piece of a barline: the barline manager gets its rectangle.
    const PageHeadRects heads(*this);
    for (int n = 0; n < count; ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        for (int i = 0; i < stave.StemCount(); ++i) {
            const LTRBRect& r = stave.GetStem(i).stemRect;
            if (drops[size_t(n)][size_t(i)] && !heads.Hits(r))
                barlines.AddStemLine(AsXYWH(r));
        }
        stave.RemoveStems(drops[size_t(n)]);
    }
}

void CPageLocalizer::ResolveStemConflicts()
{
    RemoveHeadlessStems();
    ResolveStemsSharedByStaves();
    // Stems with heads at both ends split in two; a line traced twice
    // through two voices' heads is shared out.
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        const int q = 3 * stave.params.staveHeight / 8;
        for (int i = 0; i < stave.StemCount(); ++i) {
            try {
                CLocStem& stem = stave.GetStem(i);
                for (int j = std::max(0, i - 2); j <= std::min(stave.StemCount() - 1, i + 2); ++j)
                    if (j != i && TakeOwnPartOfLine(stem, stave.GetStem(j), q)) {
                        SearchOwnFlags(stem, stave.params);
                        break;
                    }
                if (!stem.HasHeadsAtBothEnds(stave.params) || stave.StemCount() >= kMaxStems)
                    continue;
                CLocStem lower(this);
                stem.SplitAtGap(lower);
                SearchOwnFlags(stem, stave.params);
                SearchOwnFlags(lower, stave.params);
                stave.InsertStem(i + 1, lower, true);
                ++i;
            } catch (const CLocExc&) {}
        }
    }
    KeepMajorityStemMarks();
    RemoveConflictingStems();
    ResolveCrossStaveConflicts();
    beams.RecountMinorityEnds();
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        std::vector<uint8_t> drop(size_t(stave.StemCount()), 0);
        for (int i = 0; i < stave.StemCount(); ++i) {
            try {
                drop[size_t(i)] = stave.GetStem(i).ValidateStem(stave.params) != 0;
            } catch (const CLocExc&) {}
        }
        stave.RemoveStems(drop);
    }
}

void CPageLocalizer::KeepMajorityStemMarks()
{
    int set = 0, clear = 0;
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        for (int i = 0; i < stave.StemCount(); ++i) {
            const CLocStem& stem = stave.GetStem(i);
            if (stem.flagCount > 0)
                ++(stem.flagSearched ? set : clear);
        }
    }
    if (set == 0 || clear == 0)
        return;
    // The minority goes; on a tie the flags without the mark.
    const bool dropSet = set < clear;
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        for (int i = 0; i < stave.StemCount(); ++i) {
            CLocStem& stem = stave.GetStem(i);
            if (stem.flagCount > 0 && (stem.flagSearched != 0) == dropSet) {
                stem.flagCount = 0;
                stem.flagRect = {};
            }
        }
    }
}

void CPageLocalizer::RemoveConflictingStems()
{
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        const int H = stave.params.staveHeight;
        // Losers are marked and passed over, and leave the table together:
        // each kept record moves once.
        std::vector<uint8_t> gone(size_t(stave.StemCount()), 0);
        for (int i = 0; i < stave.StemCount(); ++i) {
            if (gone[size_t(i)])
                continue;
            for (int j = i + 1; j < stave.StemCount(); ++j) {
                if (gone[size_t(j)])
                    continue;
                CLocStem& a = stave.GetStem(i);
                CLocStem& b = stave.GetStem(j);
                if (b.stemRect.right < a.stemRect.left - H)
                    break;
                a.TakeInHeadGroup(b, stave.params);
                b.TakeInHeadGroup(a, stave.params);
                LTRBRect in;
                if (!IntersectRect(in, a.extent, b.extent))
                    continue;
                int side = 0;
                bool conflict = false;
                try {
                    conflict = a.HeadsHitStem(b, side, stave.params) || a.FlagHitsStem(b, side, stave.params)
                               || a.SharesHeadsWith(b, side, stave.params);
                    if (!conflict)
                        a.ResolveSharedNotes(b, stave.params);
                } catch (const CLocExc&) {
                    conflict = false;
                }
                if (!conflict)
                    continue;
                if (side) {
                    gone[size_t(i)] = 1;
                    break;
                }
                gone[size_t(j)] = 1;
            }
        }
        stave.RemoveStems(gone);
    }
}

namespace {

// The right end of a stem's dots, or of its heads when none has dots.
int DotsRight(const CLocStem& stem)
{
    int right = stem.headsBox.right;
    for (int k = 0; k < stem.headCount; ++k)
        if (stem.heads[size_t(k)].dots > 0)
            right = std::max(right, stem.heads[size_t(k)].dotsRect.right);
    return right;
}

void DropDotsOverLaterHeads(CStaveLocalizer& stave)
{
    // The table runs right to left: the stems right of stem i are i - 1 down to 0.
    for (int i = 0; i < stave.StemCount(); ++i) {
        CLocStem& stem = stave.GetStem(i);
        if (stem.dots == 0)
            continue;
        const int dotsRight = DotsRight(stem);
        for (int j = i - 1; j >= 0 && stem.dots > 0; --j) {
            const CLocStem& later = stave.GetStem(j);
            if (later.stemRect.left - stave.params.filledWidth > dotsRight)
                break;
            // Only the heads of a later column: a head wholly right of this
            // stem's heads, on a stem of its own well right of this one. Two
            // voices a second apart meet at one stem line, and the dot of the
            // left head may stand over the other.
            if (later.headCount == 0 || later.headsBox.left <= stem.headsBox.right)
                continue;
            const int headWidth = later.headsBox.right - later.headsBox.left;
            if (later.stemRect.left - stem.stemRect.right < headWidth / 2)
                continue;
            // A staccato stands about a spacing off its head; dots farther
            // up or down belong to another voice.
            for (int k = 0; k < later.headCount; ++k) {
                const LTRBRect& head = later.heads[size_t(k)].rect;
                const int inset = (head.right - head.left) / 4, reach = 3 * (head.bottom - head.top) / 2;
                stem.TrimDotsByRect({head.left + inset, head.top - reach, head.right - inset, head.bottom + reach});
            }
        }
    }
}

// The number of a stem's heads whose dots meet the rectangle.
int DottedHeadsIn(const CLocStem& stem, const LTRBRect& rect)
{
    int count = 0;
    LTRBRect in;
    for (int k = 0; k < stem.headCount; ++k)
        if (stem.heads[size_t(k)].dots > 0 && IntersectRect(in, stem.heads[size_t(k)].dotsRect, rect))
            ++count;
    return count;
}

// Each stem's dots lose what lies in the rectangles (sorted by their left
// edges, none wider than widest). With pairs set, the rectangles are dot
// pairs, and a stem with two dotted heads in one keeps them: a dotted chord.
void DropDotsInRects(CStaveLocalizer& stave, const std::vector<LTRBRect>& rects, int widest, bool pairs = false)
{
    if (rects.empty())
        return;
    for (int i = 0; i < stave.StemCount(); ++i) {
        CLocStem& stem = stave.GetStem(i);
        if (stem.dots == 0)
            continue;
        const int dotsRight = DotsRight(stem);
        auto it = std::lower_bound(rects.begin(), rects.end(), stem.headsBox.right - widest,
                                   [](const LTRBRect& r, int x) { return r.left < x; });
        for (; it != rects.end() && it->left <= dotsRight && stem.dots > 0; ++it)
            if (!pairs || DottedHeadsIn(stem, *it) < 2)
                stem.TrimDotsByRect(*it);
    }
}

// A rest standing wholly between a stem's heads and their dot: the dot is
// the rest's (rests sorted by their left edges).
void DropDotsBeyondRests(CStaveLocalizer& stave, const std::vector<LTRBRect>& rests)
{
    if (rests.empty())
        return;
    for (int i = 0; i < stave.StemCount(); ++i) {
        CLocStem& stem = stave.GetStem(i);
        if (stem.dots == 0)
            continue;
        const int dotsRight = DotsRight(stem);
        auto it = std::lower_bound(rests.begin(), rests.end(), stem.headsBox.right + 1,
                                   [](const LTRBRect& r, int x) { return r.left < x; });
        for (; it != rests.end() && it->left < dotsRight && stem.dots > 0; ++it)
            stem.TrimDotsByRect({it->left, it->top, dotsRight, it->bottom});
    }
}

// Two dots one above the other in the middle spaces of a stave (a cut of an
// odd line count), found within [left, right) over columns clear of the two
// spaces outside them: a repeat's dots, read by their pair where the barline
// beside them was not read as a repeat. Gives their box.
bool FindRepeatDotPair(const CPageBitmap& bitmap, const CStaveCut& cut, int S, int left, int right, LTRBRect& box)
{
    if (cut.lineCount < 3 || cut.lineCount % 2 == 0 || S < 4)
        return false;
    left = std::max(left, 0);
    right = std::min(right, bitmap.Width());
    const int m = (cut.lineCount - 1) / 2;
    const int inset = std::max(1, S / 5);
    // Rows of space k, the stave lines left out; spaces outside the stave
    // lie a spacing beyond its outer lines.
    auto rows = [&](int k) {
        const int top = k < 0 ? cut.lineY[0] - S : cut.lineY[k];
        const int bottom = k + 1 >= cut.lineCount ? cut.lineY[cut.lineCount - 1] + S : cut.lineY[k + 1];
        return std::pair{top + inset, bottom - inset};
    };
    const auto [aTop, aBottom] = rows(m - 1);
    const auto [bTop, bBottom] = rows(m);
    const auto [oTop, oBottom] = rows(m - 2);
    const auto [uTop, uBottom] = rows(m + 1);
    if (oTop < 0 || uBottom > bitmap.Height() || aBottom <= aTop || bBottom <= bTop)
        return false;
    int inkA = 0, inkB = 0, a0 = right, a1 = -1, b0 = right, b1 = -1;
    for (int x = left; x < right; ++x) {
        const uint16_t* record = bitmap.ColumnRecord(x);
        if (!record)
            continue;
        if (CPageBitmap::CountInkInRecord(oTop, oBottom, record) > 0
            || CPageBitmap::CountInkInRecord(uTop, uBottom, record) > 0)
            continue;
        const int a = CPageBitmap::CountInkInRecord(aTop, aBottom, record);
        const int b = CPageBitmap::CountInkInRecord(bTop, bBottom, record);
        if (a > 0)
            inkA += a, a0 = std::min(a0, x), a1 = std::max(a1, x);
        if (b > 0)
            inkB += b, b0 = std::min(b0, x), b1 = std::max(b1, x);
    }
    // Each a dot's size (worn to a third of its area at least), neither wider
    // than a spacing, one above the other.
    const int least = std::max(3, S * S / 16);
    if (inkA < least || inkB < least || a1 - a0 >= S || b1 - b0 >= S)
        return false;
    if (std::max(a0, b0) > std::min(a1, b1))
        return false;
    // A dot stands clear of the lines round its space (a rest or a head's
    // stroke runs on to them).
    auto inkInRow = [&](int y, int x0, int x1) {
        const uint16_t* record = bitmap.RowRecord(y);
        return record ? CPageBitmap::CountInkInRecord(x0, x1 + 1, record) : 0;
    };
    if (inkInRow(aTop, a0, a1) > 1 || inkInRow(aBottom - 1, a0, a1) > 1 || inkInRow(bTop, b0, b1) > 1
        || inkInRow(bBottom - 1, b0, b1) > 1)
        return false;
    box = {std::min(a0, b0), aTop - inset, std::max(a1, b1) + 1, bBottom + inset};
    return true;
}

// A stem of hollow heads, with no flag or beam, whose stroke lies within a
// repeat's dots (zones sorted by their left edges, none wider than widest):
// the dots with the stave line between them read as a stem.
void DropStemsOfRepeatDots(CStaveLocalizer& stave, const std::vector<LTRBRect>& zones, int widest, int S)
{
    if (zones.empty())
        return;
    std::vector<uint8_t> gone(size_t(stave.StemCount()), 0);
    bool any = false;
    for (int i = 0; i < stave.StemCount(); ++i) {
        const CLocStem& stem = stave.GetStem(i);
        if (stem.headCount == 0 || stem.flagCount > 0 || stem.recognizedBeams[0].valid || stem.recognizedBeams[1].valid)
            continue;
        bool hollow = true;
        for (int k = 0; k < stem.headCount; ++k)
            hollow = hollow && !stem.heads[size_t(k)].filled;
        if (!hollow)
            continue;
        const LTRBRect& r = stem.stemRect;
        auto it = std::lower_bound(zones.begin(), zones.end(), r.left - widest - S,
                                   [](const LTRBRect& z, int x) { return z.left < x; });
        for (; it != zones.end() && it->left <= r.right + S; ++it) {
            if (r.left >= it->left - S / 4 && r.right <= it->right + S / 4 && r.top >= it->top - S / 2
                && r.bottom <= it->bottom + S / 2) {
                gone[size_t(i)] = 1;
                any = true;
                break;
            }
        }
    }
    if (any)
        stave.RemoveStems(gone);
}

} // namespace

void CPageLocalizer::DropDotsOfOtherSigns()
{
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        DropDotsOverLaterHeads(stave);
        const int S = stave.params.stave ? stave.params.stave->spacing : 0;
        if (S <= 0)
            continue;
        std::vector<LTRBRect> rects, restRects, pairRects, zones;
        int widest = 0;
        for (int i = 0; i < rests.GetCount(); ++i) {
            const CLocMgr::TLocMgrData& rest = rests.GetItem(i);
            if (rest.stave != n)
                continue;
            rects.push_back(rest.rect);
            restRects.push_back(rest.rect);
            widest = std::max(widest, rest.rect.right - rest.rect.left);
        }
        // Repeat dots lie in the two middle spaces within about a spacing of
        // the barline's lines: left of them closing a repeat, right opening one.
        for (int i = 0; i < barlines.GetCount(); ++i) {
            const auto& barline = static_cast<const CLocMgrBarline::BarlineData&>(barlines.GetItem(i));
            const LTRBRect& line = barline.rect;
            const int kind = barline.type;
            const bool closes = kind == CBarlineChunk::kRightRepeat || kind == CBarlineChunk::kDoubleRepeat;
            const bool opens = kind >= CBarlineChunk::kLeftRepeat && kind != CBarlineChunk::kRightRepeat;
            CStaveCut cut;
            if (!stave.params.CutAt((line.left + line.right) / 2, cut) || cut.lineCount < 3)
                continue;
            // The line's ends may stop a little inside the outer stave lines.
            if (line.top > cut.lineY[0] + S / 2 || line.bottom < cut.lineY[cut.lineCount - 1] - S / 2)
                continue;
            const int reach = 6 * S / 5;
            const int m = (cut.lineCount - 1) / 2, above = cut.lineY[m - 1], below = cut.lineY[m + 1];
            if (closes)
                rects.push_back({line.left - reach, above, line.left, below});
            if (opens)
                rects.push_back({line.right, above, line.right + reach, below});
            if (closes || opens)
                zones.push_back(rects.back());
            if (closes && opens)
                zones.push_back(rects[rects.size() - 2]);
            // A barline not read as a repeat: its dots told by their pair.
            LTRBRect pair;
            if (!closes && bitmap && FindRepeatDotPair(*bitmap, cut, S, line.left - reach, line.left, pair))
                pairRects.push_back(pair);
            if (!opens && bitmap && FindRepeatDotPair(*bitmap, cut, S, line.right, line.right + reach, pair))
                pairRects.push_back(pair);
            widest = std::max(widest, reach);
        }
        const auto byLeft = [](const LTRBRect& a, const LTRBRect& b) { return a.left < b.left; };
        std::sort(rects.begin(), rects.end(), byLeft);
        DropDotsInRects(stave, rects, widest);
        std::sort(pairRects.begin(), pairRects.end(), byLeft);
        DropDotsInRects(stave, pairRects, widest, true);
        zones.insert(zones.end(), pairRects.begin(), pairRects.end());
        std::sort(zones.begin(), zones.end(), byLeft);
        DropStemsOfRepeatDots(stave, zones, widest, S);
        std::sort(restRects.begin(), restRects.end(), byLeft);
        DropDotsBeyondRests(stave, restRects);
    }
}

int CPageLocalizer::EmitStems(CPageScoreBuilder& builder, int cursor)
{
    int count = 0;
    for (int n = 0; n < GetStaveCount(); ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        if (stave.StemCount() == 0 || !builder.SeekCursor(cursor, n))
            continue;
        // Left to right: the builder's columns follow the page.
        for (int i = stave.StemCount() - 1; i >= 0; --i) {
            CLocStem& stem = stave.GetStem(i);
            if (stem.headCount == 0 || stem.emitted)
                continue;
            LTRBRect extent = stem.stemRect;
            if (MatchTimeSignature(extent))
                continue;
            const int end = stem.down ? 1 : 0;
            if (stem.Emit(builder, cursor, stave.params, 0, -1, end, nullptr))
                ++count;
        }
    }
    return count;
}
