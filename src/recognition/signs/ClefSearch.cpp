// Start clefs: region, left trim, the decision between the searches and the
// percussion clef.

#include "recognition/signs/ClefSearch.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "recognition/page/ClefRuns.h"
#include "recognition/page/PageRecognizer.h"

int FindProfilePeak(const int16_t* profile, int count, int B, int start, ProfilePeak& peak)
{
    if (start < 0 || start >= count || profile[start] <= B)
        return -1;
    peak = {};
    peak.max = profile[start];
    peak.maxColumn = start;
    int first = start;
    while (first > 0 && profile[first - 1] > B) {
        --first;
        if (profile[first] > peak.max) {
            peak.max = profile[first];
            peak.maxColumn = first;
        }
    }
    int last = start;
    int tolerated = 0;
    for (int i = start + 1; i < count; ++i) {
        const int v = profile[i];
        if (v <= 5 * B / 6)
            break;
        if (v <= B)
            ++tolerated;
        else
            tolerated /= 4;
        if (tolerated > B / 4)
            break;
        last = i;
        if (v > peak.max) {
            peak.max = v;
            peak.maxColumn = i;
        }
    }
    peak.first = first;
    peak.last = last;
    return peak.max;
}

int FindNextProfilePeak(const int16_t* profile, int count, int B, int afterColumn, ProfilePeak& peak)
{
    for (int i = std::max(afterColumn + 1, 0); i < count; ++i)
        if (FindProfilePeak(profile, count, B, i, peak) >= 0)
            return peak.max;
    return -1;
}

StartClefChoice DecideStartClef(const StartClefScores& s)
{
    // A treble clef runs well past both outer lines, its head a space and a
    // half over the stave. Ink the treble search fits that stays within a
    // space of the stave is a C clef's, worn or hand-drawn, when the C
    // search fits it fairly too.
    if (s.trebleReach >= 0 && s.trebleReach < 1 && s.treble > 0.6 && s.c >= 0.35
        && !(s.bass > 0.66 && s.bass >= s.c))
        return StartClefChoice::C;
    if (s.treble <= 0.64 && s.bass <= 0.66 && s.c <= 0.55)
        return StartClefChoice::Percussion;
    // A weak treble score against a fair C score: the C clef of a worn or
    // hand-drawn copy, whose two bars and arcs the treble search also fits.
    if (s.treble > 0.64 && s.treble < 0.75 && s.c >= 0.45 && s.treble >= s.bass)
        return StartClefChoice::C;
    if (s.treble > 0.64 && s.treble >= s.bass && s.treble >= s.c)
        return StartClefChoice::Treble;
    if (s.bass > 0.66 && s.bass >= s.c)
        return StartClefChoice::Bass;
    if (s.c > 0.55)
        return StartClefChoice::C;
    return StartClefChoice::None;
}

int CClefKind(int clefTop, int clefBottom, int staveTop, int staveBottom)
{
    const int gt = clefTop - staveTop;
    const int gb = staveBottom - clefBottom;
    if (std::abs(gt - gb) < (staveBottom - staveTop + 2) / 4)
        return 4;
    return gt < gb ? 5 : 3;
}

double CPageRecognizer::FindPercussionClef(const ShortRect& region, const int16_t* profile, ShortRect& out) const
{
    const int width = region.right - region.left;
    const int top = region.top;
    const double a = (region.bottom - region.top) / 4;
    if (a <= 0 || width <= 0)
        return 0;
    int barLast = -1; // last column of the current bar
    double best = 0;
    for (int i = 0; i < width; ++i) {
        const int v = profile[i];
        if (!(v > 1.8 * a && v < 2.2 * a))
            continue;
        if (barLast >= 0 && i - barLast <= 0.4 * a) {
            barLast = i;
            continue;
        }
        if (barLast >= 0 && i - barLast < a) {
            // A second bar: test both against lines two and four.
            double score = 0;
            const int x = region.left;
            for (int column : {x + i, x + barLast}) {
                int start = int(top + a), end = 0;
                if (column < 0 || column >= bitmap.Width() || start < 0 || start >= bitmap.Height())
                    continue;
                if (bitmap.FindColumnRun(column, start, end) != 0)
                    continue;
                const double second = top + a, fourth = top + 3 * a;
                if (start - second > -a / 2 && start - second < 0.2 * a && (end - 1) - fourth > -0.2 * a
                    && (end - 1) - fourth < a / 2)
                    score += 0.5;
            }
            if (score > best) {
                best = score;
                out = ShortRect{int16_t(x + barLast), int16_t(top + a), int16_t(x + i), int16_t(top + 3 * a)};
            }
        }
        barLast = i;
    }
    return best;
}

int CPageRecognizer::ClefRegion::TopAt(int x) const
{
    const int w = rect.right - rect.left;
    if (w <= 0 || std::abs(leftTop - rightTop) <= (leftBottom - leftTop) / 8)
        return rect.top;
    return leftTop + (rightTop - leftTop) * (std::clamp(x, int(rect.left), int(rect.right)) - rect.left) / w;
}

int CPageRecognizer::ClefRegion::BottomAt(int x) const
{
    const int w = rect.right - rect.left;
    if (w <= 0 || std::abs(leftTop - rightTop) <= (leftBottom - leftTop) / 8)
        return rect.bottom;
    return leftBottom + (rightBottom - leftBottom) * (std::clamp(x, int(rect.left), int(rect.right)) - rect.left) / w;
}

namespace {

// How far, in spaces of space pixels, the ink of columns [x0, x1) runs on
// from row line outward (step 1 down, -1 up): rows with ink, gaps of a
// sixth of a space at most (two rows at least) between them.
double InkReachPastLine(const CPageBitmap& bitmap, int x0, int x1, int line, int step, int space)
{
    if (space <= 0 || x1 <= x0)
        return 0;
    const int allowed = std::max(2, space / 6);
    int last = line, gap = 0;
    for (int y = line; y >= 0 && y < bitmap.Height() && std::abs(y - line) <= 4 * space && gap <= allowed; y += step) {
        bool ink = false;
        CPageBitmap::ForEachInkRun(bitmap.RowRecord(y), x0, x1, [&](int, int) { ink = true; });
        if (ink)
            last = y, gap = 0;
        else
            ++gap;
    }
    return double(std::abs(last - line)) / space;
}

constexpr double kChangeScore = 0.86;
// Two measures of the bass clef scorer, and the least each takes where a
// clef must show its shape plainly: its lower contour leaning left going
// down, and the paper under its head's curl widening.
constexpr int kBassClefTailTrend = 7;
constexpr double kBassClefTailLeaning = 0.25;
constexpr int kBassClefGapTrend = 10;
constexpr double kBassClefGapOpening = 0.4;
constexpr int kRememberedTreble = 40;
constexpr size_t kMaxClefChanges = 768;

// The best candidate of a change-mode search, emitted when a candidate that
// does not overlap it comes along and at the end.
struct ChangeKeeper {
    std::vector<CPageRecognizer::ClefFound>* found = nullptr;
    bool held = false;
    ShortRect rect{};
    double score = 0;
    int value = 0;
    bool overflow = false;
    void Emit()
    {
        if (!held || !found)
            return;
        if (found->size() < kMaxClefChanges)
            found->push_back({rect, value});
        else
            overflow = true;
        held = false;
    }
    void Offer(const ShortRect& r, double s, int v)
    {
        if (s <= kChangeScore)
            return;
        if (held && r.left < rect.right && rect.left < r.right) {
            if (s >= score)
                rect = r, score = s, value = v;
            return;
        }
        Emit();
        held = true, rect = r, score = s, value = v;
    }
};

bool OverlapsInX(const ShortRect& a, const ShortRect& b)
{
    return a.left < b.right && b.left < a.right;
}

} // namespace

void CPageRecognizer::FindTrebleClef(int mode, const CStaveRecord& stave, const ClefRegion& region,
                                     const SignProfile& band, std::vector<ClefFound>* found, ShortRect& out,
                                     double& score, const SignProfile* lower) const
{
    score = -1;
    const ShortRect& r = region.rect;
    const int H = r.bottom - r.top, width = r.right - r.left;
    if (H <= 0 || width <= 0)
        return;
    int B = (5 * H + 8) / 16 + (H < 30 ? 1 : 0);
    const int c = band.min;
    if (c > 2) {
        B = std::max(B, c + (H + 4) / 7);
        B = std::min(B, (5 * c + 1) / 2 - 1);
        const int o = (H - c) / 6;
        B = std::min(B, c + o + o / 2);
    }
    ChangeKeeper keeper{found};
    std::vector<ShortRect> remembered;
    for (int pass = 0; pass < 2; ++pass) {
        int top = r.top, b = B;
        if (pass == 1) {
            top = r.top + (5 * H + 4) / 8;
            b = std::max((B - 1) / 2 - 2, (H + 5) / 10 + 1);
        }
        const SignProfile p = pass == 0 ? band : lower ? *lower : SignColumnProfile(4, r.left, top, r.right, r.bottom);
        if (pass == 1 && p.min >= b)
            b = p.min + 1;
        std::vector<ProfilePeak> peaks;
        ProfilePeak peak;
        int after = -1;
        while (FindNextProfilePeak(p.values, p.count, b, after, peak) >= 0) {
            after = peak.last;
            peaks.push_back(peak);
            const size_t k = peaks.size() - 1;
            for (size_t back = 0; back < 3 && back <= k; ++back) {
                const ProfilePeak& first = peaks[k - back];
                // Joined with an earlier peak: at most H wide, gaps at most H / 2.
                if (back > 0 && (peak.last - first.first > H || peak.first - first.last > H / 2))
                    break;
                const int w = peak.last - first.first;
                if (w < H / 4 || w > H)
                    continue;
                const int x0 = r.left + first.first, x1 = r.left + peak.last + 1;
                ShortRect cand{int16_t(x0), int16_t(region.TopAt(x0)), int16_t(x1), int16_t(region.BottomAt(x0))};
                if (pass == 1 && mode == 0
                    && std::any_of(remembered.begin(), remembered.end(),
                                   [&](const ShortRect& m) { return OverlapsInX(m, cand); }))
                    continue;
                const double s = ScoreTrebleClef(cand, mode, stave);
                if (mode) {
                    if (s > score)
                        score = s, out = cand;
                } else {
                    if (pass == 0 && s > kChangeScore && remembered.size() < kRememberedTreble)
                        remembered.push_back(cand);
                    keeper.Offer(cand, s, kFoundClefTreble | kClefChangeBit);
                }
            }
        }
    }
    keeper.Emit();
}

void CPageRecognizer::FindCClef(int mode, const CStaveRecord& stave, const ClefRegion& region,
                                std::vector<ClefFound>* found, ShortRect& out, double& score, int& kind,
                                const SignProfile* middle) const
{
    score = -1;
    kind = 0;
    const ShortRect& r = region.rect;
    const int H = r.bottom - r.top;
    if (H <= 0 || r.right <= r.left)
        return;
    const int B = (5 * H + 8) / 16;
    const SignProfile p =
        middle ? *middle : SignColumnProfile(4, r.left, r.top + (H + 2) / 4, r.right, r.bottom - (H + 2) / 4);
    ChangeKeeper keeper{found};
    std::vector<ProfilePeak> peaks;
    ProfilePeak peak;
    int after = -1;
    while (FindNextProfilePeak(p.values, p.count, B, after, peak) >= 0) {
        after = peak.last;
        peaks.push_back(peak);
        const size_t k = peaks.size() - 1;
        // The thick stroke, the thin one and the two curls: up to four peaks.
        for (size_t back = 0; back < 4 && back <= k; ++back) {
            const ProfilePeak& first = peaks[k - back];
            if (back > 0 && (peak.last - first.first > H || peak.first - peaks[k - back].last > H / 2))
                break;
            const int w = peak.last - first.first;
            if (w < H / 4 || w > H)
                continue;
            const int x0 = r.left + first.first, x1 = r.left + peak.last + 1;
            ShortRect cand{int16_t(x0), int16_t(region.TopAt(x0)), int16_t(x1), int16_t(region.BottomAt(x0))};
            const int staveTop = cand.top, staveBottom = cand.bottom;
            const double s = ScoreCClef(cand, stave);
            const int k2 = CClefKind(cand.top, cand.bottom, staveTop, staveBottom);
            if (mode) {
                if (s > score)
                    score = s, out = cand, kind = k2;
            } else {
                keeper.Offer(cand, s, k2 | kClefChangeBit);
            }
        }
    }
    keeper.Emit();
}

void CPageRecognizer::FindBassClef(int mode, const CStaveRecord& stave, const ClefRegion& region,
                                   std::vector<ClefFound>* found, ShortRect& out, double& score,
                                   const SignProfile* band) const
{
    score = -1;
    const ShortRect& r = region.rect;
    const int H = r.bottom - r.top;
    const int width = std::min(r.right - r.left, 4096);
    if (H <= 0 || width < 3)
        return;
    const SignProfile sp =
        band && width == r.right - r.left ? *band : SignColumnProfile(4, r.left, r.top, r.left + width, r.bottom);
    std::vector<int> p(sp.values, sp.values + sp.count);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 1; i + 1 < width; ++i)
            p[size_t(i)] = int16_t((p[size_t(i - 1)] + 2 * p[size_t(i)] + p[size_t(i + 1)] + 2) / 4);
    int i = 0;
    if (mode)
        while (i < std::min(width, H / 3) && p[size_t(i)] <= (H + 2) / 4)
            ++i;
    ChangeKeeper keeper{found};
    // With plain, a candidate whose tail does not lean left going down or
    // whose curl opens no widening gap scores nothing.
    auto score1 = [&](int first, int last, bool plain = false) {
        const int x0 = r.left + first, x1 = r.left + last + 1;
        ShortRect cand{int16_t(x0), int16_t(region.TopAt(x0)), int16_t(x1), int16_t(region.BottomAt(x0))};
        double measures[11] = {};
        double s = ScoreBassClef(cand, mode, stave, measures);
        if (plain
            && (measures[kBassClefTailTrend] < kBassClefTailLeaning
                || measures[kBassClefGapTrend] < kBassClefGapOpening))
            s = 0;
        if (mode) {
            if (s > score)
                score = s, out = cand;
        } else {
            keeper.Offer(cand, s, kFoundClefBass | kClefChangeBit);
        }
    };
    // Paper between two humps: columns no darker than the bare stave. The thin
    // arc joining a bass clef's ball to its right side is ink, not a gap.
    const int paper = *std::min_element(p.begin(), p.end()) + (H + 16) / 32;
    auto gap = [&](int from, int to) {
        int n = 0;
        for (int x = std::max(from, 0); x < std::min(to, width); ++x)
            n += p[size_t(x)] <= paper;
        return n;
    };
    std::vector<std::pair<int, int>> windows;
    // A hump ended by the next one's rise: that one starts rising, its start
    // no paper to move past (the bass clef's dots after its right side).
    bool rising = false;
    while (i < width - 1) {
        int start = i;
        bool rose = rising, fell = false;
        rising = false;
        int flat = 0, end = width - 1;
        int j = start + 1;
        for (; j < width; ++j) {
            const int k = j - start;
            const int ref = p[size_t(k >= 3 ? j - 3 : std::max(j - 2, start))];
            const int v = p[size_t(j)];
            const bool shortHump = j - start < H / 8 - 1;
            if (v >= ref + 3) {
                if (fell && !shortHump) {
                    end = j - 1;
                    rising = true;
                    break;
                }
                rose = true;
                flat = 0;
            } else if (v <= ref - 3) {
                fell = true;
                flat = 0;
            } else if (!rose && !fell && p[size_t(start)] <= (H + 2) / 4) {
                // Flat paper before the hump moves its start; flat ink stays in it.
                start = j;
            } else if (fell && ++flat > 2 && !shortHump) {
                end = j;
                break;
            }
        }
        if (j >= width)
            end = width - 1;
        if (end > start) {
            // A hump starting close to the previous one's start extends its window.
            if (!windows.empty() && start - windows.back().first <= H / 8 + 1) {
                windows.back().second = end;
                score1(windows.back().first, end);
            } else {
                score1(start, end);
                windows.emplace_back(start, end);
            }
            const size_t n = windows.size();
            // A worn change's body may break in two humps with no paper
            // between them (its ball and its right side): scored joined,
            // where it shows a bass clef's tail and curl plainly.
            if (!mode && n >= 2 && gap(windows[n - 2].second + 1, windows[n - 1].first) <= (H + 8) / 16)
                score1(windows[n - 2].first, windows[n - 1].second, true);
            if (n >= 3 && gap(windows[n - 3].second + 1, windows[n - 2].first) <= (H + 8) / 16
                && gap(windows[n - 2].second + 1, windows[n - 1].first) <= (H + 8) / 16)
                score1(windows[n - 3].first, windows[n - 1].second);
        }
        i = std::max(end, i + 1);
    }
    keeper.Emit();
}

int16_t CPageRecognizer::LocateStartClef(const CStaveRecord& stave, int index, ShortRect& out) const
{
    (void)index;
    const CStaveCut& cut = stave.First();
    const int lines = std::clamp(cut.lineCount, 1, kMaxCutLines);
    const int X = stave.startX;
    const int ytop = cut.lineY[0], ybot = cut.lineY[lines - 1];
    const int H = ybot - ytop;
    if (H <= 0)
        return 0;
    int left = std::max(0, X - (H + 2) / 4);
    const int right = std::min(X + 9 * H / 8, int(bitmap.Width()) - 1);
    if (right <= left)
        return 0;
    // The whole band, its middle half and its lower part from (5H + 4) / 8 down, read once.
    SignProfile profiles[3];
    {
        static constexpr int kSlots[3] = {5, 6, 7};
        const int tops[3] = {ytop, ytop + (H + 2) / 4, ytop + (5 * H + 4) / 8};
        const int bottoms[3] = {ybot, ybot - (H + 2) / 4, ybot};
        SignColumnProfiles(left, right, 3, kSlots, tops, bottoms, profiles);
    }
    const SignProfile& p = profiles[0];
    const int left0 = left;
    // Drop a brace or barline standing apart from the clef.
    int F = -1, G = -1;
    for (int i = 0; i <= right - left - 2; ++i) {
        const int v = p[i];
        if (v > (H + 4) / 8 && F < 0)
            F = i;
        if (v >= 2)
            G = -1;
        else if (G < 0)
            G = i;
        else if (i - G >= (H + 8) / 16 || i < (H + 2) / 3)
            F = -1;
    }
    if (F > 0)
        left += F;
    ClefRegion region;
    region.rect = ShortRect{int16_t(left), int16_t(ytop), int16_t(right), int16_t(ybot)};
    region.leftTop = region.rightTop = ytop;
    region.leftBottom = region.rightBottom = ybot;
    StartClefScores scores;
    ShortRect treble{}, bass{}, c{};
    const SignProfile band = SignProfilePart(p, left - left0, right - left);
    const SignProfile middle = SignProfilePart(profiles[1], left - left0, right - left);
    const SignProfile lower = SignProfilePart(profiles[2], left - left0, right - left);
    FindBassClef(1, stave, region, nullptr, bass, scores.bass, &band);
    FindTrebleClef(1, stave, region, band, nullptr, treble, scores.treble, &lower);
    FindCClef(1, stave, region, nullptr, c, scores.c, scores.cKind, &middle);
    if (scores.treble > 0 && treble.right > treble.left) {
        const int space = std::max(1, (H + 2) / 4);
        scores.trebleReach = std::max(InkReachPastLine(bitmap, treble.left, treble.right, ybot, 1, space),
                                      InkReachPastLine(bitmap, treble.left, treble.right, ytop, -1, space));
    }
    int kind = 0;
    ShortRect found{};
    switch (DecideStartClef(scores)) {
    case StartClefChoice::Percussion: {
        // The test reads the profile the C search leaves: the middle half of the band.
        if (FindPercussionClef(region.rect, middle.values, found) > 0)
            kind = kFoundClefPercussion;
        break;
    }
    case StartClefChoice::Treble: kind = kFoundClefTreble, found = treble; break;
    case StartClefChoice::Bass: kind = kFoundClefBass, found = bass; break;
    case StartClefChoice::C: kind = scores.cKind, found = c; break;
    case StartClefChoice::None: break;
    }
    if (!kind)
        return 0;
    if (found.left <= X)
        found.left = int16_t(X);
    // A small 8 over or under a treble or bass clef makes it the octave clef;
    // the clef's box takes the 8 in.
    ShortRect mark{};
    if (kind == kFoundClefTreble || kind == kFoundClefBass)
        kind = OctaveClefKind(kind, FindClefOctaveMark(bitmap, found.left, found.right, ytop, ybot, mark));
    if (PlainClefKind(kind) != kind) {
        found.top = std::min(found.top, mark.top);
        found.bottom = std::max(found.bottom, mark.bottom);
    }
    out = found;
    return int16_t(kind);
}

int CPageRecognizer::LocateClefChangesAfterBarline(int xl, int xr, const CStaveRecord& stave,
                                                   std::vector<ClefFound>& found) const
{
    xl = std::max(xl, 0);
    xr = std::min(xr, int(bitmap.Width()));
    if (xr <= xl)
        return 0;
    const CStaveCut a = clefruns::CutAt(stave, xl), b = clefruns::CutAt(stave, xr);
    if (a.lineCount != 5)
        return 0;
    const int la = std::clamp(a.lineCount, 1, kMaxCutLines), lb = std::clamp(b.lineCount, 1, kMaxCutLines);
    const int topA = std::max(0, a.lineY[0]), botA = std::min<int>(bitmap.Height(), a.lineY[la - 1]);
    const int topB = std::max(0, b.lineY[0]), botB = std::min<int>(bitmap.Height(), b.lineY[lb - 1]);
    const int Hm = (thicknessUnit + (botA - topA) + (botB - topB) + 1) / 2;
    if (Hm <= 0)
        return 0;
    const int top = (topA + topB) / 2, bottom = (botA + botB) / 2;
    if (bottom <= top)
        return 0;
    int right = std::min(xr + 3 * Hm / 8, int(bitmap.Width()) - 1);
    const int left = std::max(xl, right - Hm);
    if (right <= left)
        return 0;
    // The whole band, its middle half and its lower part from (5H + 4) / 8
    // down (H = bottom - top), read once from xl to the furthest right edge.
    SignProfile profiles[3];
    {
        const int H = bottom - top;
        static constexpr int kSlots[3] = {5, 6, 7};
        const int tops[3] = {top, top + (H + 2) / 4, top + (5 * H + 4) / 8};
        const int bottoms[3] = {bottom, bottom - (H + 2) / 4, bottom};
        SignColumnProfiles(xl, right, 3, kSlots, tops, bottoms, profiles);
    }
    // The right edge comes in to the last column above the floor.
    {
        const SignProfile p = SignProfilePart(profiles[0], left - xl, right - left);
        int last = -1;
        for (int i = p.count - 1; i >= 0; --i)
            if (p[i] > (Hm + 10) / 20) {
                last = i;
                break;
            }
        if (last < 0)
            return 0;
        right = left + last + 1;
    }
    ClefRegion region;
    region.rect = ShortRect{int16_t(xl), int16_t(top), int16_t(right), int16_t(bottom)};
    region.leftTop = topA, region.leftBottom = botA, region.rightTop = topB, region.rightBottom = botB;
    ShortRect unused{};
    double score = 0;
    int kind = 0;
    const SignProfile band = SignProfilePart(profiles[0], 0, right - xl);
    const SignProfile middle = SignProfilePart(profiles[1], 0, right - xl);
    const SignProfile lower = SignProfilePart(profiles[2], 0, right - xl);
    const size_t before = found.size();
    FindBassClef(0, stave, region, &found, unused, score, &band);
    FindTrebleClef(0, stave, region, band, &found, unused, score, &lower);
    FindCClef(0, stave, region, &found, unused, score, kind, &middle);
    // Changes to a treble or bass clef with a small 8 over or under it are octave clefs.
    for (size_t i = before; i < found.size(); ++i) {
        ClefFound& clef = found[i];
        const int plain = clef.value & ~kClefChangeBit;
        if (plain != kFoundClefTreble && plain != kFoundClefBass)
            continue;
        ShortRect mark{};
        const CStaveCut at = clefruns::CutAt(stave, (clef.rect.left + clef.rect.right) / 2);
        const int lines = std::clamp(at.lineCount, 1, kMaxCutLines);
        const int side =
            FindClefOctaveMark(bitmap, clef.rect.left, clef.rect.right, at.lineY[0], at.lineY[lines - 1], mark);
        if (!side)
            continue;
        clef.value = OctaveClefKind(plain, side) | kClefChangeBit;
        clef.rect.top = std::min(clef.rect.top, mark.top);
        clef.rect.bottom = std::max(clef.rect.bottom, mark.bottom);
    }
    return 0;
}

namespace {

// The ink of a window of the page as a grid, row i of the grid being row
// line - side * i of the page: rows run outward from a stave's outer line.
struct InkGrid {
    int w = 0, h = 0;
    std::vector<uint8_t> ink;
    bool At(int x, int y) const { return ink[size_t(y * w + x)] != 0; }
    int RowInk(int y) const
    {
        int n = 0;
        for (int x = 0; x < w; ++x)
            n += At(x, y);
        return n;
    }
    // Whether some ink of row y touches ink of row y + 1 (diagonals too).
    bool RowsTouch(int y) const
    {
        for (int x = 0; x < w; ++x)
            if (At(x, y) && ((x > 0 && At(x - 1, y + 1)) || At(x, y + 1) || (x + 1 < w && At(x + 1, y + 1))))
                return true;
        return false;
    }
};

// The paper of box [x0, x1) x [y0, y1) of the grid that ink encloses: the
// rows of the centres of its pieces of at least least pixels that no path of
// paper joins to the box's border, top to bottom; the ink beyond the box
// counts as paper. Smaller pieces are specks of a scan's noise.
std::vector<int> EnclosedPaper(const InkGrid& grid, int x0, int x1, int y0, int y1, int least)
{
    const int w = x1 - x0 + 2, h = y1 - y0 + 2;
    // 0 paper, 1 ink, 2 paper reached; a frame of paper around the box.
    std::vector<uint8_t> cells(size_t(w * h), 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            cells[size_t((y - y0 + 1) * w + (x - x0 + 1))] = grid.At(x, y);
    std::vector<int> stack;
    std::vector<int> holes;
    const auto fill = [&](int from, int& rows, int& count) {
        cells[size_t(from)] = 2;
        stack.assign(1, from);
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            rows += c / w, ++count;
            const int x = c % w;
            for (const int n : {x > 0 ? c - 1 : -1, x + 1 < w ? c + 1 : -1, c - w, c + w})
                if (n >= 0 && n < w * h && cells[size_t(n)] == 0) {
                    cells[size_t(n)] = 2;
                    stack.push_back(n);
                }
        }
    };
    int rows = 0, count = 0;
    fill(0, rows, count);
    for (int c = 0; c < w * h; ++c)
        if (cells[size_t(c)] == 0) {
            rows = 0, count = 0;
            fill(c, rows, count);
            if (count >= least)
                holes.push_back(rows / count - 1 + y0);
        }
    return holes;
}

// Each piece (eight-connected) of the cells of a w x h grid holding from:
// its cells become to and visit gets their indices.
template <class Visit>
void ForEachPiece(std::vector<uint8_t>& cells, int w, int h, uint8_t from, uint8_t to, Visit&& visit)
{
    std::vector<int> piece, stack;
    for (int c = 0; c < w * h; ++c) {
        if (cells[size_t(c)] != from)
            continue;
        piece.clear();
        stack.assign(1, c);
        cells[size_t(c)] = to;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            piece.push_back(at);
            const int x = at % w, y = at / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || nx >= w || ny < 0 || ny >= h || cells[size_t(ny * w + nx)] != from)
                        continue;
                    cells[size_t(ny * w + nx)] = to;
                    stack.push_back(ny * w + nx);
                }
        }
        visit(piece);
    }
}

// The ink of rows [y0, y1) of the grid, rows from y0, without its pieces of
// at most speck pixels (eight-connected): a worn copy's noise.
std::vector<uint8_t> WithoutSpecks(const InkGrid& grid, int y0, int y1, int speck)
{
    const int w = grid.w, h = y1 - y0;
    std::vector<uint8_t> kept(size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            kept[size_t(y * w + x)] = grid.At(x, y0 + y);
    // 0 paper, 1 ink not yet seen, 2 ink kept.
    ForEachPiece(kept, w, h, 1, 2, [&](const std::vector<int>& piece) {
        if (int(piece.size()) <= speck)
            for (const int at : piece)
                kept[size_t(at)] = 0;
    });
    return kept;
}

// The grid with box [x0, x1) x [y0, y1) closed by a square of side 2r + 1
// (gaps of up to 2r pixels bridged) and nothing outside it; the ink beyond
// the box counts as paper.
InkGrid Bridged(const InkGrid& grid, int x0, int x1, int y0, int y1, int r)
{
    const int bw = x1 - x0 + 2 * r, bh = y1 - y0 + 2 * r;
    std::vector<uint8_t> a(size_t(bw * bh), 0), b(size_t(bw * bh), 0);
    for (int y = r; y < bh - r; ++y)
        for (int x = r; x < bw - r; ++x)
            a[size_t(y * bw + x)] = grid.At(x0 - r + x, y0 - r + y);
    // One pass along rows (step 1) or columns (step bw): each cell becomes the
    // most (grow) or the least (shrink) of its neighbours within r; cells
    // beyond the margin count as paper.
    const auto pass = [&](const std::vector<uint8_t>& from, std::vector<uint8_t>& to, bool along, bool grow) {
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                uint8_t v = grow ? 0 : 1;
                for (int d = -r; d <= r; ++d) {
                    const int nx = along ? x + d : x, ny = along ? y : y + d;
                    const uint8_t n = nx < 0 || nx >= bw || ny < 0 || ny >= bh ? 0 : from[size_t(ny * bw + nx)];
                    v = grow ? std::max(v, n) : std::min(v, n);
                }
                to[size_t(y * bw + x)] = v;
            }
    };
    pass(a, b, true, true);
    pass(b, a, false, true);
    pass(a, b, true, false);
    pass(b, a, false, false);
    InkGrid out;
    out.w = grid.w, out.h = grid.h;
    out.ink.assign(grid.ink.size(), 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            out.ink[size_t(y * out.w + x)] = a[size_t((y - y0 + r) * bw + x - x0 + r)];
    return out;
}

// An 8 in rows [y0, y1) of the grid over all its columns: one blob clear of
// the grid's sides (specks of noise aside), taller than wide, with one hole
// in its half towards the stave and one in its outer half.
// Over the clef (where bar numbers stand too) both holes must show. Under
// it one hole is enough when a hairline has broken the other bowl open; and
// with worn (the rows stand apart from the clef) an 8 worn into pieces
// without holes is enough: pieces close together filling a third to three
// quarters of their box.
bool IsPrintedOctaveEight(const InkGrid& grid, int y0, int y1, int s, bool under, bool worn, int& c0, int& c1)
{
    const int h = y1 - y0;
    if (h < (7 * s + 5) / 10 || h > 2 * s)
        return false;
    c0 = -1, c1 = -1;
    const int apart = worn ? std::max(1, s / 5) : 0;
    const std::vector<uint8_t> kept = WithoutSpecks(grid, y0, y1, std::max(1, s * s / 100));
    for (int x = 0; x < grid.w; ++x) {
        bool inked = false;
        for (int y = y0; y < y1 && !inked; ++y)
            inked = kept[size_t((y - y0) * grid.w + x)] != 0;
        if (!inked)
            continue;
        if (c0 < 0)
            c0 = x;
        else if (x > c1 + apart)
            return false; // a second blob beside the first
        c1 = x + 1;
    }
    if (c0 <= 0 || c1 >= grid.w)
        return false;
    const int w = c1 - c0;
    if (w < (s + 2) / 4 || w > (6 * s + 2) / 5 || 20 * h < 23 * w)
        return false;
    const int least = std::max(2, s * s / 16);
    const auto twoBowls = [&](const std::vector<int>& holes) {
        return holes.size() == 2 && holes[0] < y0 + h / 2 && holes[1] >= y0 + h / 2;
    };
    const std::vector<int> holes = EnclosedPaper(grid, c0, c1, y0, y1, least);
    if (twoBowls(holes))
        return true;
    // The hairlines of a worn 8 break: its bowls close again once gaps of a
    // sixth of a space are bridged.
    InkGrid bridged;
    std::vector<int> bridgedHoles;
    if (holes.size() < 2) {
        bridged = Bridged(grid, c0, c1, y0, y1, std::max(1, s / 12));
        bridgedHoles = EnclosedPaper(bridged, c0, c1, y0, y1, least);
        if (twoBowls(bridgedHoles))
            return true;
    }
    if (!under)
        return false;
    if (worn && holes.empty()) {
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = c0; x < c1; ++x)
                ink += grid.At(x, y);
        if (3 * ink >= w * h && 4 * ink <= 3 * w * h)
            return true;
    }
    // A hairline of one bowl broken open: one hole, the middle column
    // crossing ink three times, both bowls with two sides; as printed or,
    // with no hole as printed, once bridged.
    const bool asPrinted = holes.size() == 1;
    if (!asPrinted && bridgedHoles.size() != 1)
        return false;
    const InkGrid& ink = asPrinted ? grid : bridged;
    const auto columnRuns = [&](int x) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += ink.At(x, y) && (y == y0 || !ink.At(x, y - 1));
        return n;
    };
    const auto rowRuns = [&](int y) {
        int n = 0;
        for (int x = c0; x < c1; ++x)
            n += ink.At(x, y) && (x == c0 || !ink.At(x - 1, y));
        return n;
    };
    // The most of count over at - 1 to at + 1 within [lo, hi).
    const auto most = [](auto&& count, int at, int lo, int hi) {
        int best = 0;
        for (int k = std::max(at - 1, lo); k <= std::min(at + 1, hi - 1); ++k)
            best = std::max(best, count(k));
        return best;
    };
    // With the hole in the bowl towards the stave, the outer bowl's far
    // hairline may be gone too: the middle column then crosses ink twice.
    const std::vector<int>& hole = asPrinted ? holes : bridgedHoles;
    const int crossings = hole[0] < y0 + h / 2 ? 2 : 3;
    return most(columnRuns, (c0 + c1) / 2, c0, c1) >= crossings && most(rowRuns, y0 + h / 4, y0, y1) >= 2
           && most(rowRuns, y0 + (3 * h) / 4, y0, y1) >= 2;
}

// An 8 under the clef worn down to its thick middle stroke, which falls
// from the upper left to the lower right, with perhaps bits of its bowls:
// the ink of rows [y0, y1), as many as an 8's, one blob clear of the
// grid's sides (specks of a few pixels aside); its largest piece over two
// thirds of the rows, no wider than tall, filling a fifth of its box, its
// lower half's ink lying right of its upper half's by a fifth of its width.
bool IsWornEightStroke(const InkGrid& grid, int y0, int y1, int s, int& c0, int& c1)
{
    const int gw = grid.w, rows = y1 - y0;
    if (rows < (7 * s + 5) / 10 || rows > 2 * s)
        return false;
    std::vector<uint8_t> solid = WithoutSpecks(grid, y0, y1, std::max(2, s * s / 50));
    const int apart = std::max(1, s / 5);
    c0 = -1, c1 = -1;
    for (int x = 0; x < gw; ++x) {
        bool inked = false;
        for (int y = 0; y < rows && !inked; ++y)
            inked = solid[size_t(y * gw + x)] != 0;
        if (!inked)
            continue;
        if (c0 < 0)
            c0 = x;
        else if (x > c1 + apart)
            return false;
        c1 = x + 1;
    }
    if (c0 <= 0 || c1 >= gw)
        return false;
    // The largest piece.
    std::vector<int> best;
    ForEachPiece(solid, gw, rows, 2, 3, [&](const std::vector<int>& piece) {
        if (piece.size() > best.size())
            best = piece;
    });
    int x0 = gw, x1 = 0, top = rows, bottom = 0;
    for (const int at : best) {
        x0 = std::min(x0, at % gw), x1 = std::max(x1, at % gw + 1);
        top = std::min(top, at / gw), bottom = std::max(bottom, at / gw + 1);
    }
    const int w = x1 - x0, h = bottom - top;
    if (w < (s + 2) / 4 || w > h || 3 * h < 2 * rows || 5 * int(best.size()) < w * h)
        return false;
    int upper = 0, lower = 0;
    int64_t upperX = 0, lowerX = 0;
    for (const int at : best) {
        if (2 * (at / gw - top) < h)
            ++upper, upperX += at % gw - x0;
        else
            ++lower, lowerX += at % gw - x0;
    }
    return upper > 0 && lower > 0 && 5 * (lowerX * upper - upperX * lower) >= int64_t(w) * upper * lower;
}

bool IsOctaveEight(const InkGrid& grid, int y0, int y1, int s, bool under, bool worn, int& c0, int& c1)
{
    return IsPrintedOctaveEight(grid, y0, y1, s, under, worn, c0, c1)
           || (under && worn && IsWornEightStroke(grid, y0, y1, s, c0, c1));
}

} // namespace

int FindClefOctaveMark(const CPageBitmap& bitmap, int left, int right, int top, int bottom, ShortRect& mark)
{
    const int s = (bottom - top) / 4;
    if (s < 4 || right - left < s)
        return 0;
    const int x0 = std::max(0, left - s / 4), x1 = std::min(bitmap.Width(), right + s / 4);
    const int centre = (left + right) / 2;
    for (const int side : {-1, 1}) {
        // Four spaces outward from the stave's outer line, five under it.
        const int line = side < 0 ? bottom : top;
        InkGrid grid;
        grid.w = x1 - x0;
        grid.h = side < 0 ? 5 * s : 4 * s;
        grid.ink.assign(size_t(grid.w * grid.h), 0);
        for (int i = 0; i < grid.h; ++i) {
            const int y = line - side * i;
            if (y < 0 || y >= bitmap.Height())
                continue;
            CPageBitmap::ForEachInkRun(bitmap.RowRecord(y), x0, x1, [&](int a, int b) {
                for (int x = a; x < b; ++x)
                    grid.ink[size_t(i * grid.w + x - x0)] = 1;
            });
        }
        // A column inked all the way (a system's barline beside the clef)
        // is no part of an 8.
        for (int x = 0; x < grid.w; ++x) {
            int y = 0;
            while (y < grid.h && grid.ink[size_t(y * grid.w + x)])
                ++y;
            if (y == grid.h)
                for (y = 0; y < grid.h; ++y)
                    grid.ink[size_t(y * grid.w + x)] = 0;
        }
        // The first bands of inked rows: the line with the clef's ink past
        // it, where a touching 8 ends the band, then an 8 standing apart.
        int i = 0, previousEnd = 0;
        for (int band = 0; band < 2 && i < grid.h; ++band) {
            while (i < grid.h && grid.RowInk(i) == 0)
                ++i;
            // The 8 stands close to the clef; a number further out over it is
            // the bar's. Under it a hand-drawn font sets the 8 up to a space
            // and a quarter below the clef's tail.
            const int gap = side < 0 ? (5 * s + 2) / 4 : (3 * s + 2) / 4;
            if (i >= grid.h || (band > 0 && i - previousEnd > gap))
                break;
            const int start = i;
            while (i < grid.h && grid.RowInk(i) > 0)
                ++i;
            if (i >= grid.h)
                break;
            previousEnd = i;
            // The 8 takes the band's outer rows, from a row no fewer than two
            // fifths of a space in: the smallest slice that is an 8 (a
            // hand-drawn font's 8 stands up to two spaces tall).
            // Rows apart from the clef: a band of their own, or, where a worn
            // 8 shares rows with the clef's tail, rows from one no ink of the
            // row before touches.
            for (int k = i - (2 * s + 2) / 5; k >= std::max(start, i - 2 * s); --k) {
                int c0 = 0, c1 = 0;
                const bool apart = band > 0 ? k == start : k > start && !grid.RowsTouch(k - 1);
                if (!IsOctaveEight(grid, k, i, s, side < 0, side < 0 && apart, c0, c1))
                    continue;
                if (std::abs(x0 + (c0 + c1) / 2 - centre) > (right - left) / 4 + s / 4)
                    break;
                const int y0 = line - side * k, y1 = line - side * (i - 1);
                mark = ShortRect{int16_t(x0 + c0), int16_t(std::min(y0, y1)), int16_t(x0 + c1),
                                 int16_t(std::max(y0, y1) + 1)};
                return side;
            }
        }
    }
    return 0;
}

int OctaveClefKind(int kind, int side)
{
    if (side == 0)
        return kind;
    if (kind == kFoundClefTreble)
        return side > 0 ? kFoundClefTrebleUp : kFoundClefTrebleDown;
    if (kind == kFoundClefBass)
        return side > 0 ? kFoundClefBassUp : kFoundClefBassDown;
    return kind;
}

int PlainClefKind(int kind)
{
    if (kind == kFoundClefTrebleUp || kind == kFoundClefTrebleDown)
        return kFoundClefTreble;
    if (kind == kFoundClefBassUp || kind == kFoundClefBassDown)
        return kFoundClefBass;
    return kind;
}

void ShareOctaveClefs(std::vector<int>& kinds, const std::vector<int>& systemSizes)
{
    // Per system size, stave place and plain kind: the octave kind read there,
    // or -1 where two kinds were read.
    std::map<std::tuple<int, int, int>, int> read;
    const auto eachStave = [&](auto&& visit) {
        size_t at = 0;
        for (const int size : systemSizes)
            for (int place = 0; place < size; ++place, ++at)
                visit(std::tuple{size, place, PlainClefKind(kinds[at])}, kinds[at]);
    };
    size_t total = 0;
    for (const int size : systemSizes) {
        if (size <= 0)
            return;
        total += size_t(size);
    }
    if (total > kinds.size())
        return;
    eachStave([&](const std::tuple<int, int, int>& key, int kind) {
        if (std::get<2>(key) == kind)
            return;
        const auto [it, added] = read.emplace(key, kind);
        if (!added && it->second != kind)
            it->second = -1;
    });
    eachStave([&](const std::tuple<int, int, int>& key, int& kind) {
        if (kind != kFoundClefTreble && kind != kFoundClefBass)
            return;
        const auto it = read.find(key);
        if (it != read.end() && it->second > 0)
            kind = it->second;
    });
}
