/*
 * Scores what was recognised on one page against the page's known truth. True positions are
 * carried into the image's frame by a rotation and shift, then staves, barlines, note heads and
 * signs are each matched by position, and every kind adds to a tally of right out of truth.
 * ComparePage runs the staves first, because the verdict on the whole page reads their tally. Page
 * scores are summed as counts, and only the text output turns them into percentages.
 */
#include "PageCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace omreval {

namespace {

using pagetruth::TruthGlyph;
using pagetruth::TruthPage;
using pagetruth::TruthStave;

// A turn about the truth page's centre by degrees (image y down), then the
// shift of a turned image grown to hold the whole page.
struct Turn {
    // The defaults describe no turn at all, and the shift stays zero unless the found page was
    // itself turned.
    double cx = 0, cy = 0, cosine = 1, sine = 0, dx = 0, dy = 0;
    Turn(const TruthPage& page, double degrees, const FoundPage& found)
        : cx(page.width / 2.0), cy(page.height / 2.0), cosine(std::cos(degrees * M_PI / 180)),
          sine(std::sin(degrees * M_PI / 180)) {
        // A page that is merely skewed keeps its own frame, so only a turned image gets a shift.
        // It is half the growth on each axis: a page 2000 wide in an image 2200 wide gives dx 100.
        if (found.turn != 0 && found.width > 0 && page.width > 0) {
            dx = (found.width - page.width) / 2.0;
            dy = (found.height - page.height) / 2.0;
        }
    }
    void Apply(double x, double y, double& outX, double& outY) const {
        outX = cx + dx + (x - cx) * cosine - (y - cy) * sine;
        outY = cy + dy + (x - cx) * sine + (y - cy) * cosine;
    }
    // The exact inverse of Apply: the shift has to come off before the rotation is reversed, since
    // Apply adds it last.
    void Undo(double x, double y, double& outX, double& outY) const {
        x -= dx, y -= dy;
        outX = cx + (x - cx) * cosine + (y - cy) * sine;
        outY = cy - (x - cx) * sine + (y - cy) * cosine;
    }
    // y in the image of the turned horizontal line y0 at image x.
    double LineYAt(double y0, double x) const {
        // Solves the x half of Apply for the distance u along the line that lands on image column
        // x, then puts u into the y half. It divides by the cosine, so the turn must stay away
        // from 90 degrees. Without a turn the result is y0 + dy.
        const double u = (x - dx - cx + (y0 - cy) * sine) / cosine;
        return cy + dy + u * sine + (y0 - cy) * cosine;
    }
};

double Percent(const Tally& t) { return t.truth ? 100.0 * t.right / t.truth : 0.0; }

void CompareStaves(const TruthPage& truth, const FoundPage& found, const Turn& turn, PageScore& score) {
    const double slant = std::fabs(turn.sine);
    for (const TruthStave& t : truth.staves) {
        // Staves and barlines enter the truth counts before any matching, so a missed stave costs
        // its point and those of all its barlines.
        ++score.staves.truth;
        score.bars.truth += int(t.bars.size());
        if (t.lineY.empty()) continue;
        // Within a pixel and a half, two on a page turned and turned back, or
        // within the true line's ink where the lines are thicker (high resolutions).
        const double reach = std::max(turn.sine != 0 ? 2.0 : 1.5, found.thickness / 2.0);
        // The top line alone, with an equal number of lines, picks the candidate, within at least
        // 3 pixels. This is looser than the test on each line below, so a slightly misplaced stave
        // earns no stave point but still has its barlines compared.
        const FoundStave* match = nullptr;
        for (const FoundStave& f : found.staves)
            if (f.lineY.size() == t.lineY.size() &&
                std::abs(f.lineY[0] - turn.LineYAt(t.lineY[0], f.x)) <= std::max(3.0, reach)) {
                match = &f;
                break;
            }
        if (!match) continue;
        bool right = true;
        for (size_t l = 0; l < t.lineY.size(); ++l)
            right &= std::abs(match->lineY[l] - turn.LineYAt(t.lineY[l], match->x)) <= reach;
        score.staves.right += right ? 1 : 0;
        const double middle = (t.lineY.front() + t.lineY.back()) / 2.0;
        // On a slanted stave a barline's ends lie sideways of its middle by half the stave height
        // times the sine, hence the slant term. With thickness 3 and no slant the tolerance is 7,
        // so a true barline from 100 to 104 accepts any found one that touches 93 to 111.
        const double tolerance = 2 * std::max(1, found.thickness) + slant * t.Height() / 2 + 1;
        for (const auto& [x0, x1] : t.bars) {
            double x = 0, y = 0;
            turn.Apply((x0 + x1) / 2.0, middle, x, y);
            const double half = (x1 - x0) / 2.0 + tolerance;
            for (const auto& [f0, f1] : match->bars)
                if (f0 <= x + half && f1 >= x - half) {
                    ++score.bars.right;
                    break;
                }
        }
    }
}

int TypicalSpacing(const TruthPage& truth) {
    std::vector<int> spacings;
    for (const TruthStave& t : truth.staves)
        if (t.Spacing() > 0) spacings.push_back(t.Spacing());
    // Without a usable stave, 20 pixels stands in, so heads still get a search distance.
    if (spacings.empty()) return 20;
    // The median, which one odd stave cannot shift far. An even count takes the upper middle: 18,
    // 20, 22, 30 gives 22.
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    return spacings[spacings.size() / 2];
}

double CentreX(const pagetruth::Box& b) { return (b.x0 + b.x1) / 2.0; }
double CentreY(const pagetruth::Box& b) { return (b.y0 + b.y1) / 2.0; }

// Heads: details 2 to 4 are the pitch, the dots and the note's duration log.
// Each true head with a pitch takes the nearest free found head within a
// line spacing either way, nearest pairs first.
void CompareHeads(const TruthPage& truth, const FoundPage& found, const Turn& glyphTurn, PageScore& score) {
    std::vector<const TruthGlyph*> heads;
    for (const TruthGlyph& g : truth.glyphs)
        if (g.kind == "head" && g.details.size() >= 5 && g.details[2] >= 0 && g.details[3] >= 0 && g.details[4] >= 0)
            heads.push_back(&g);
    // With no such head the page leaves all head counts alone, extra heads included.
    if (heads.empty()) return;
    const double reach = TypicalSpacing(truth);
    // Sorts indices rather than heads, so the binary search below can run by x while pairs still
    // refer to positions in found.heads.
    std::vector<size_t> byX(found.heads.size());
    for (size_t i = 0; i < byX.size(); ++i) byX[i] = i;
    std::sort(byX.begin(), byX.end(),
              [&](size_t a, size_t b) { return CentreX(found.heads[a].box) < CentreX(found.heads[b].box); });
    struct Pair {
        double distance;
        size_t truth, found;
    };
    std::vector<Pair> pairs;
    for (size_t t = 0; t < heads.size(); ++t) {
        double x = 0, y = 0;
        glyphTurn.Apply(CentreX(heads[t]->box), CentreY(heads[t]->box), x, y);
        auto it = std::lower_bound(byX.begin(), byX.end(), x - reach,
                                   [&](size_t i, double v) { return CentreX(found.heads[i].box) < v; });
        for (; it != byX.end() && CentreX(found.heads[*it].box) <= x + reach; ++it) {
            const double dx = CentreX(found.heads[*it].box) - x, dy = CentreY(found.heads[*it].box) - y;
            // The limit is a square, one reach each way. The squared distance is enough, as it is
            // only used for ordering.
            if (std::fabs(dy) <= reach) pairs.push_back({dx * dx + dy * dy, t, *it});
        }
    }
    // Equal distances go to the earlier true head.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.truth < b.truth);
    });
    std::vector<bool> truthTaken(heads.size()), foundTaken(found.heads.size());
    score.notes.truth += int(heads.size());
    // Each head is used once. If A lies 5 from F1 and 8 from F2, while B lies 3 from F1, B takes
    // F1 first, the pair A-F1 is passed over, and A gets F2.
    for (const Pair& p : pairs) {
        if (truthTaken[p.truth] || foundTaken[p.found]) continue;
        truthTaken[p.truth] = foundTaken[p.found] = true;
        const TruthGlyph& t = *heads[p.truth];
        const FoundHead& f = found.heads[p.found];
        const bool pitch = f.pitch == t.details[2];
        // A right duration needs the dots as well as the log.
        const bool duration = f.durationLog == t.details[4] && f.dots == t.details[3];
        ++score.headsFound;
        score.pitchRight += pitch ? 1 : 0;
        score.durationRight += duration ? 1 : 0;
        score.notes.right += pitch && duration ? 1 : 0;
        if (found.noteError && !(pitch && duration)) {
            char line[200];
            std::snprintf(line, sizeof line, "head at %d,%d-%d,%d: pitch %d dur %d dots %d, found pitch %d dur %d dots %d",
                          t.box.x0, t.box.y0, t.box.x1, t.box.y1, t.details[2], t.details[4], t.details[3], f.pitch,
                          f.durationLog, f.dots);
            found.noteError(line);
        }
    }
    if (found.noteError)
        for (size_t t = 0; t < heads.size(); ++t) {
            if (truthTaken[t]) continue;
            const TruthGlyph& g = *heads[t];
            char line[200];
            std::snprintf(line, sizeof line, "head at %d,%d-%d,%d: pitch %d dur %d dots %d, missed", g.box.x0,
                          g.box.y0, g.box.x1, g.box.y1, g.details[2], g.details[4], g.details[3]);
            found.noteError(line);
        }
    score.extraHeads += int(std::count(foundTaken.begin(), foundTaken.end(), false));
}

// The stave a glyph's centre (in the unturned page) belongs to: the nearest by its lines.
const TruthStave* StaveOf(const TruthPage& truth, double y) {
    const TruthStave* best = nullptr;
    double distance = 0;
    for (const TruthStave& t : truth.staves) {
        if (t.lineY.empty()) continue;
        // Zero between the outer lines, otherwise the distance to the nearer outer line. On a tie
        // the earlier stave stays.
        const double d = y < t.lineY.front() ? t.lineY.front() - y : y > t.lineY.back() ? y - t.lineY.back() : 0;
        if (!best || d < distance) best = &t, distance = d;
    }
    return best;
}

// Clefs, keys and time signatures: the context in effect at the sign's right
// edge (as turned into the image). Signs after a stave's last barline (the courtesy signs at a line's
// end) are left out.
void CompareSigns(const TruthPage& truth, const FoundPage& found, const Turn& turn, const Turn& glyphTurn,
                  PageScore& score) {
    // Without a context look-up the signs are not counted at all, rather than counted as wrong.
    if (!found.contextAt) return;
    for (const TruthGlyph& g : truth.glyphs) {
        Tally* tally = nullptr;
        if (g.kind == "clef" && !g.details.empty() && g.details[0] > 0) tally = &score.clefs;
        else if (g.kind == "key" && !g.details.empty()) tally = &score.keys;
        else if (g.kind == "time" && g.details.size() >= 3) tally = &score.times;
        if (!tally) continue;
        double x = 0, y = 0, ux = 0, uy = 0;
        // Glyph boxes already carry the page's skew, while stave lines are level. Going into the
        // image with one turn and back with the other removes that skew, so the centre can be
        // compared with lines and barlines.
        glyphTurn.Apply(CentreX(g.box), CentreY(g.box), x, y);
        turn.Undo(x, y, ux, uy);
        const TruthStave* stave = StaveOf(truth, uy);
        if (stave && !stave->bars.empty() && ux > stave->bars.back().first) continue;
        ++tally->truth;
        // The right edge is used because the sign must already be in effect there. From the
        // centre, a width of 11 adds 5.
        const FoundContext c = found.contextAt(int(x + (g.box.Width() - 1) / 2.0), int(y));
        if (!c.found) continue;
        bool right = false;
        // The chosen tally tells which kind of sign this is. A time whose third detail is 1 needs
        // a found denominator of 0 and ignores its own second detail.
        if (tally == &score.clefs) right = c.clef == g.details[0];
        else if (tally == &score.keys) right = c.key == g.details[0];
        else if (g.details[2] == 1) right = c.denominator == 0 && c.numerator == g.details[0];
        else right = c.numerator == g.details[0] && c.denominator == g.details[1];
        tally->right += right ? 1 : 0;
    }
}

}  // namespace

void PageScore::Add(const PageScore& s) {
    pages.Add(s.pages), staves.Add(s.staves), bars.Add(s.bars), notes.Add(s.notes);
    clefs.Add(s.clefs), keys.Add(s.keys), times.Add(s.times);
    headsFound += s.headsFound, pitchRight += s.pitchRight, durationRight += s.durationRight;
    extraHeads += s.extraHeads;
}

PageScore ComparePage(const TruthPage& truth, const FoundPage& found) {
    PageScore score;
    // Stave lines need the skew plus the run's turn, glyph boxes the run's turn only. Swapping the
    // two would misplace every match on a skewed page.
    const Turn turn(truth, truth.skew + found.turn, found), glyphTurn(truth, found.turn, found);
    CompareStaves(truth, found, turn, score);
    score.pages.truth = 1;
    // A page is whole only when every true stave is right and the systems agree; a truth that
    // lists no systems skips that second test.
    score.pages.right = score.staves.right == score.staves.truth &&
                        (truth.systems.empty() || truth.systems == found.systems) ? 1 : 0;
    CompareHeads(truth, found, glyphTurn, score);
    CompareSigns(truth, found, turn, glyphTurn, score);
    return score;
}

std::string Describe(const PageScore& s) {
    std::string text = Rate("pages whole", s.pages) + ", " + Rate("staves", s.staves) + ", " + Rate("barlines", s.bars) + ", " +
                       Rate("notes (pitch and duration)", s.notes);
    // Left out when there were no true notes, where these counts would say nothing.
    if (s.notes.truth) {
        char heads[128];
        std::snprintf(heads, sizeof heads, " [heads found %d, pitch right %d, duration right %d, extra heads %d]",
                      s.headsFound, s.pitchRight, s.durationRight, s.extraHeads);
        text += heads;
    }
    return text + ", " + Rate("clefs", s.clefs) + ", " + Rate("keys", s.keys) + ", " +
           Rate("time signatures", s.times);
}

std::string Rate(const char* name, const Tally& t) {
    char text[128];
    // Nothing to find prints n/a, to keep it apart from a real 0 %. Seven staves of eight print as
    // "staves 7/8 (87.5 %)".
    if (t.truth == 0)
        std::snprintf(text, sizeof text, "%s n/a", name);
    else
        std::snprintf(text, sizeof text, "%s %d/%d (%.1f %%)", name, t.right, t.truth, Percent(t));
    return text;
}

}  // namespace omreval
