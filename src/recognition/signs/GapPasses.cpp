// The page localiser's passes around the between-staves analysis: the
// analysis itself on the unmasked page and the fingering passes after it.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "recognition/signs/DigitCandidates.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

LTRBRect ToPassRect(const XYWHRect& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

} // namespace

void CPageLocalizer::AnalyzeStaveGaps()
{
    if (!gapAnalyzer)
        return;
    gapAnalyzer->settings.digits = digitCandidates.get();
    // The run tables of the page before masking; they stay for the later passes.
    if (SwapWorkImage()) {
        mask.RebuildImageRuns();
        gapAnalyzer->AnalysePage(GetStaveCount());
        SwapWorkImage();
        return;
    }
    gapAnalyzer->AnalysePage(GetStaveCount());
}

void CPageLocalizer::CollectFingerings()
{
    if (!digitCandidates || !gapAnalyzer)
        return;
    for (const CDigitCandidates::Entry& c : digitCandidates->items) {
        const LTRBRect rect = ToPassRect(c.rect);
        const CTuplet* t = gapAnalyzer->FindTuplet(rect);
        if (t && t->source != CTuplet::kBeam)
            continue;
        // An ending's number is no fingering.
        if (gapAnalyzer->IsEndingNumber(rect))
            continue;
        int stave = 0;
        if (!NearestStave(rect, &stave))
            continue;
        fingerings.AddItem(stave, rect, c.digit);
    }
}

void CPageLocalizer::SeparateFingeringsFromTuplets()
{
    if (!gapAnalyzer)
        return;
    // Per fingering, the stave and stem of its nearest note head (-1 when the
    // page has none, or when that head stands more than two head widths to
    // its side: a fingering stands over, under or beside its head).
    const int count = fingerings.GetCount();
    std::vector<std::pair<int, int>> nearest(size_t(count), {-1, -1});
    for (int f = 0; f < count; ++f) {
        const LTRBRect& r = fingerings.GetItem(f).rect;
        const int fx = (r.left + r.right) / 2, fy = (r.top + r.bottom) / 2;
        int64_t best = std::numeric_limits<int64_t>::max();
        int sideGap = 0, headWidth = 0;
        for (int s = 0; s < GetStaveCount(); ++s) {
            CStaveLocalizer* st = GetStaveAt(s);
            for (int m = 0; st && m < st->StemCount(); ++m) {
                const CLocStem& stem = st->GetStem(m);
                for (int h = 0; h < std::min(int(stem.headCount), kMaxHeads); ++h) {
                    const LTRBRect& hr = stem.heads[size_t(h)].rect;
                    const int64_t dx = (hr.left + hr.right) / 2 - fx, dy = (hr.top + hr.bottom) / 2 - fy;
                    if (dx * dx + dy * dy < best) {
                        best = dx * dx + dy * dy;
                        nearest[size_t(f)] = {s, m};
                        sideGap = std::max({0, int(hr.left) - r.right, r.left - int(hr.right)});
                        headWidth = hr.right - hr.left;
                    }
                }
            }
        }
        if (sideGap > 2 * headWidth)
            nearest[size_t(f)] = {-1, -1};
    }
    // Per fingering, the bracket and beam of the beam tuplet whose number it
    // is (empty and -1 when none); copied, as removing a tuplet below frees it.
    std::vector<LTRBRect> bracketOf(static_cast<size_t>(count));
    std::vector<int> beamOf(static_cast<size_t>(count), -1);
    for (int f = 0; f < count; ++f) {
        const CTuplet* t = gapAnalyzer->FindTuplet(fingerings.GetItem(f).rect);
        if (t && t->source == CTuplet::kBeam) {
            bracketOf[size_t(f)] = t->bracket;
            beamOf[size_t(f)] = t->beam;
        }
    }
    for (int b = 0; b < beams.GetBeamCount(); ++b) {
        const CLocBeamPage& beam = beams.GetBeam(b);
        int beamLeft = std::numeric_limits<int>::max(), beamRight = std::numeric_limits<int>::min();
        for (int k = 0; k < beam.StemCount(); ++k) {
            beamLeft = std::min(beamLeft, int(beam.GetStemEntry(k).stemRect.left));
            beamRight = std::max(beamRight, int(beam.GetStemEntry(k).stemRect.right));
        }
        std::vector<int> on;
        // A digit whose nearest head lies on another stave than its own (a
        // tuplet number between two staves) is no fingering of that head,
        // nor is the number of a tuplet standing wholly beside this beam (the
        // next group's, centred over its rest), nor the number another beam
        // read (a tuplet of the stave below, its number under this beam's heads).
        for (int f = 0; f < count; ++f) {
            const LTRBRect& bracket = bracketOf[size_t(f)];
            if (bracket.right > bracket.left && (bracket.right <= beamLeft || bracket.left >= beamRight))
                continue;
            if (beamOf[size_t(f)] >= 0 && beamOf[size_t(f)] != b)
                continue;
            if (nearest[size_t(f)].first >= 0 && nearest[size_t(f)].first == fingerings.GetItem(f).stave
                && beam.HasStem(nearest[size_t(f)].first, nearest[size_t(f)].second))
                on.push_back(f);
        }
        if (on.size() >= 2)
            for (int f : on)
                gapAnalyzer->RemoveBeamTuplet(fingerings.GetItem(f).rect);
    }
    for (int f = fingerings.GetCount() - 1; f >= 0; --f)
        if (gapAnalyzer->FindTuplet(fingerings.GetItem(f).rect))
            fingerings.RemoveItem(f);
    fingerings.Prepare();
}
