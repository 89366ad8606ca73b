// Start clefs: region, left trim, the decision between the searches and the
// percussion clef.

#include "recognition/run/ClefSearch.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/run/PageRecognizer.h"

// Grows a peak from start: leftwards over columns strictly above B, rightwards also across shallow
// dips. first and last are inclusive. A start outside the profile or not above B gives -1 and
// leaves peak untouched.
int FindProfilePeak(const int16_t* profile, int count, int B, int start, ProfilePeak& peak) {
    if (start < 0 || start >= count || profile[start] <= B) return -1;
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
        // With B = 12 a value of 10 ends the peak at once; 11 and 12 are tolerated, but a count
        // above 3 ends it too. A column above B cuts that count to a quarter.
        if (v <= 5 * B / 6) break;
        if (v <= B) ++tolerated;
        else tolerated /= 4;
        if (tolerated > B / 4) break;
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

// Passing one peak's last column continues behind it: the column that stopped that peak is not
// above B, so the next one cannot grow back over it.
int FindNextProfilePeak(const int16_t* profile, int count, int B, int afterColumn, ProfilePeak& peak) {
    for (int i = std::max(afterColumn + 1, 0); i < count; ++i)
        if (FindProfilePeak(profile, count, B, i, peak) >= 0) return peak.max;
    return -1;
}

StartClefChoice DecideStartClef(const StartClefScores& s) {
    if (s.treble <= 0.64 && s.bass <= 0.66 && s.c <= 0.55) return StartClefChoice::Percussion;
    if (s.treble > 0.64 && s.treble >= s.bass && s.treble >= s.c) return StartClefChoice::Treble;
    if (s.bass > 0.66 && s.bass >= s.c) return StartClefChoice::Bass;
    if (s.c > 0.55) return StartClefChoice::C;
    // Reached when the top score misses its own limit: treble 0.65 loses to bass 0.66, which is
    // not above 0.66.
    return StartClefChoice::None;
}

// On a stave from 100 to 140, gaps differing by less than 10 give 4. A clef from 95 to 125 has
// gaps of -5 and 15, so it sits high and gives 5.
int CClefKind(int clefTop, int clefBottom, int staveTop, int staveBottom) {
    const int gt = clefTop - staveTop;
    const int gb = staveBottom - clefBottom;
    if (std::abs(gt - gb) < (staveBottom - staveTop + 2) / 4) return 4;
    return gt < gb ? 5 : 3;
}

// Pairs neighbouring upright bars and gives half a point for each that runs from about line two to
// line four, so the result is 0, 0.5 or 1. profile is indexed from region.left; out is written
// just when the score improves.
double CPageRecognizer::FindPercussionClef(const ShortRect& region, const int16_t* profile, ShortRect& out) const {
    const int width = region.right - region.left;
    const int top = region.top;
    const double a = (region.bottom - region.top) / 4;
    if (a <= 0 || width <= 0) return 0;
    int barLast = -1;  // last column of the current bar
    double best = 0;
    for (int i = 0; i < width; ++i) {
        const int v = profile[i];
        if (!(v > 1.8 * a && v < 2.2 * a)) continue;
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
                if (column < 0 || column >= bitmap.Width() || start < 0 || start >= bitmap.Height()) continue;
                if (bitmap.FindColumnRun(column, start, end) != 0) continue;
                const double second = top + a, fourth = top + 3 * a;
                // With a = 10 and top = 100 the run may start on rows 106 to 111 and end on rows
                // 129 to 134.
                if (start - second > -a / 2 && start - second < 0.2 * a && (end - 1) - fourth > -0.2 * a &&
                    (end - 1) - fourth < a / 2)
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

int16_t CPageRecognizer::LocateStartClef(const CStaveRecord& stave, int index, ShortRect& out) const {
    (void)index;
    const CStaveCut& cut = stave.First();
    const int lines = std::clamp(cut.lineCount, 1, kMaxCutLines);
    const int X = stave.startX;
    const int ytop = cut.lineY[0], ybot = cut.lineY[lines - 1];
    const int H = ybot - ytop;
    if (H <= 0) return 0;
    ShortRect region;
    int left = std::max(0, X - (H + 2) / 4);
    const int right = std::min(X + 9 * H / 8, int(bitmap.Width()) - 1);
    if (right <= left) return 0;
    SignProfile p = SignColumnProfile(5, left, ytop, right, ybot);
    // Drop a brace or barline standing apart from the clef.
    int F = -1, G = -1;
    // F is the first strongly inked column, G the start of a nearly blank stretch. With H = 40,
    // two blank columns in a row before column 14 discard F; later it takes four.
    for (int i = 0; i <= right - left - 2; ++i) {
        const int v = p[i];
        if (v > (H + 4) / 8 && F < 0) F = i;
        if (v >= 2) G = -1;
        else if (G < 0) G = i;
        else if (i - G >= (H + 8) / 16 || i < (H + 2) / 3) F = -1;
    }
    if (F > 0) {
        left += F;
        p = SignColumnProfile(5, left, ytop, right, ybot);
    }
    region = ShortRect{int16_t(left), int16_t(ytop), int16_t(right), int16_t(ybot)};
    // The treble, bass and C searches with their shape scorers are not in
    // the program yet: they report nothing, so only the percussion test decides.
    StartClefScores scores;
    int kind = 0;
    ShortRect found{};
    switch (DecideStartClef(scores)) {
    case StartClefChoice::Percussion: {
        // The test reads the profile the C search leaves: the middle half of the band.
        const SignProfile middle = SignColumnProfile(5, left, ytop + (H + 2) / 4, right, ybot - (H + 2) / 4);
        if (FindPercussionClef(region, middle.values, found) > 0) kind = kClefPercussion;
        break;
    }
    default:
        break;
    }
    if (!kind) return 0;
    if (found.left <= X) found.left = int16_t(X);
    out = found;
    return int16_t(kind);
}
