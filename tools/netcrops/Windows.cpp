/*
 * Places labelled training windows for the symbol nets on a page whose glyphs and staves are
 * known, and labels windows found elsewhere. ReadTruth comes first, since the rest assumes staves
 * with at least two lines. WindowsOf matches each glyph to its nearest stave, classes it for the
 * net, frames it to suit that net and adds random spots as counter-examples. LabelOf goes the
 * other way, from a window to the class of the glyph beneath it. Stave lines belong to the
 * unturned page, glyph boxes to the turned image, so the skew comes in between.
 */
#include "Windows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "recognition/engine/SymbolCodes.h"

namespace netcrops {

namespace {

constexpr int32_t kNone = 171;
// The musical-symbols net has no "none": other ink trains as 96, a code no
// recogniser acts on.
constexpr int32_t kOtherInk = 96;

int Spacing(const TruthStave& stave)
{
    return stave.Spacing();
}

// The count is what makes details[0] and the rest legal to read, so callers ask for as many as
// they index.
bool Is(const TruthGlyph& g, const char* kind, std::size_t details)
{
    return g.kind == kind && g.details.size() >= details;
}

// The time-signature number classes: 2 to 9 and 12.
int32_t NumberClass(int n)
{
    if (n >= 2 && n <= 9)
        return 171 + n;
    return n == 12 ? 183 : 0;
}

// The class glyph is for net, 0 when it is none of the net's classes.
int32_t ClassFor(const std::string& net, const TruthGlyph& g)
{
    // -1 for anything but a head, so each test below fails for other glyphs. 0 goes to the
    // whole-note nets; in the notehead nets 1 gives class 169 and 2 or more 170.
    const auto headLog = [&] { return Is(g, "head", 2) ? g.details[0] : -1; };
    // An even staff position lies on a line. A glyph that is no head also gives false, which is
    // why the spaces nets test headLog as well.
    const bool onLine = Is(g, "head", 2) && g.details[1] % 2 == 0;
    if (net == "noteheadsNet" || net == "solidNoteheadsNet")
        return headLog() == 1 ? 169 : headLog() >= 2 ? 170 : 0;
    if (net == "stemNotesLinesNet")
        return headLog() >= 1 && onLine ? 169 : 0;
    if (net == "stemNotesSpacesNet")
        return headLog() >= 1 && !onLine ? 169 : 0;
    if (net == "wholeNotesNet")
        return headLog() == 0 ? 97 : 0;
    if (net == "wholeNotesOnLinesNet")
        return headLog() == 0 && onLine ? 97 : 0;
    if (net == "wholeNotesOnSpacesNet")
        return headLog() == 0 && !onLine ? 97 : 0;
    if (net == "stemMiddlesNet")
        return g.kind == "stem" ? 191 : 0;
    if (net == "flagNet")
        return Is(g, "flag", 1) && g.details[0] >= 1 && g.details[0] <= 5 ? 201 + g.details[0] : 0;
    if (net == "dotNet") // augmentation and staccato dots
        return (Is(g, "dots", 1) && g.details[0] == 1) || (Is(g, "script", 1) && g.details[0] == 1) ? 15 : 0;
    if (net == "TrillNet")
        return Is(g, "script", 1) && g.details[0] == 2 ? 201 : 0;
    if (net == "pedalsNet")
        return Is(g, "pedal", 1) ? (g.details[0] == 1 ? 158 : 159) : 0;
    if (net == "shortTieNet")
        return Is(g, "tie", 1) && g.details[0] != 0 ? (g.details[0] > 0 ? 208 : 207) : 0;
    if (net == "SimileMarkNet")
        return g.kind == "simile" ? 193 : 0;
    // Fingering 1 to 5 and tuplet numbers 1 to 6; a tuplet's 6 is a class of its own.
    if (net == "SingleDigitsNet")
        return (Is(g, "finger", 1) && g.details[0] >= 1 && g.details[0] <= 5)
                       || (Is(g, "tuplet", 1) && g.details[0] >= 1 && g.details[0] <= 6)
                   ? 17 + g.details[0]
                   : 0;
    if (net == "restsNet" && Is(g, "rest", 1)) {
        static const int32_t byLog[] = {194, 194, 114, 115, 116, 117};
        return g.details[0] >= 0 && g.details[0] <= 5 ? byLog[g.details[0]] : 0;
    }
    if (net == "musicalSymbolsNet") {
        if (Is(g, "rest", 1)) {
            static const int32_t byLog[] = {112, 112, 114, 115, 116, 117};
            return g.details[0] >= 0 && g.details[0] <= 5 ? byLog[g.details[0]] : 0;
        }
        // Whole semitones only: 2 is a sharp, -2 a flat, and odd quarter tones such as 1 or 3 fall
        // to 0.
        if (Is(g, "accidental", 1)) // alteration in quarter tones
            switch (g.details[0]) {
            case 2: return 120;
            case -2: return 121;
            case 0: return 122;
            case -4: return 123;
            case 4: return 124;
            default: return 0;
            }
        // A signature of one accidental is that accidental, so it can be classed whole; a larger
        // one is handled piece by piece in LabelOf.
        if ((Is(g, "key", 1) || Is(g, "keycancel", 1)) && std::abs(g.details[0]) == 1)
            return g.kind == "keycancel" ? 122 : g.details[0] > 0 ? 120 : 121;
        if (Is(g, "pedal", 1))
            return g.details[0] == 1 ? 158 : 159;
        if (Is(g, "time", 3)) {
            if (g.details[2] == 1)
                return g.details[0] == 4 ? 125 : 126;
            return TimeSignatureCode(g.details[0], g.details[1]);
        }
        return 0;
    }
    // Stricter than the symbols net above, which looks at the upper number alone: here only 4/4
    // and 2/2 count.
    if (net == "semicircleTimeSignNet" && Is(g, "time", 3) && g.details[2] == 1)
        return g.details[0] == 4 && g.details[1] == 4 ? 125 : g.details[0] == 2 && g.details[1] == 2 ? 126 : 0;
    // timeSignNumbersNet ends here too, since one sign holds two numbers; WindowsOf and LabelOf
    // split it themselves.
    return 0;
}

// floor, not truncation, keeps centres left of or above the origin consistent: -0.5 goes to -1.
// For centre (10.7, 20.2) and side 9 the square starts at (6, 16).
XYWHRect Centred(double cx, double cy, int side)
{
    return {int(std::floor(cx)) - side / 2, int(std::floor(cy)) - side / 2, side, side};
}

// The stem a flag hangs from: the stem box the flag's left edge touches.
const TruthGlyph* StemOfFlag(const TruthPage& page, const Box& flag)
{
    // A stem has to share rows with the flag, and the left edges may lie at most three stem widths
    // apart: 6 pixels for a stem 2 wide. The nearest wins, the first one on a tie; null means that
    // none is near enough.
    const TruthGlyph* best = nullptr;
    int bestGap = std::numeric_limits<int>::max();
    for (const TruthGlyph& g : page.glyphs) {
        if (g.kind != "stem" || g.box.y1 < flag.y0 || g.box.y0 > flag.y1)
            continue;
        const int gap = std::abs(g.box.x0 - flag.x0);
        if (gap < bestGap && gap <= 3 * std::max(1, g.box.Width())) {
            bestGap = gap;
            best = &g;
        }
    }
    return best;
}

// A point of the unturned page (where the stave lines were written) in the image,
// which the page's skew turned about its centre.
std::pair<double, double> ImagePoint(const TruthPage& page, double x, double y)
{
    if (page.skew == 0 || page.width <= 0)
        return {x, y};
    // With y pointing down, a positive skew moves points right of the centre downwards: 100 pixels
    // to the right at 1 degree lands 1.75 rows lower.
    const double a = page.skew * M_PI / 180.0, cx = page.width / 2.0, cy = page.height / 2.0;
    const double dx = x - cx, dy = y - cy;
    return {cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a)};
}

// The image row of a stave line (its unturned y) at image column x.
int LineYAt(const TruthPage& page, int lineY, double x)
{
    if (page.skew == 0 || page.width <= 0)
        return lineY;
    const double a = page.skew * M_PI / 180.0, cx = page.width / 2.0, cy = page.height / 2.0;
    // Solves ImagePoint's x equation for the place u along the unturned line that lands in column
    // x, then takes its row. Turning (x, lineY) directly would give the row of another column.
    const double u = (x - cx + (lineY - cy) * std::sin(a)) / std::cos(a);
    return int(std::lround(cy + u * std::sin(a) + (lineY - cy) * std::cos(a)));
}

// The stave's middle line in the image at column x.
int MiddleLineY(const TruthPage& page, const TruthStave& stave, double x)
{
    return stave.lineY.empty() ? 0 : LineYAt(page, stave.lineY[stave.lineY.size() / 2], x);
}

} // namespace

// False stands for an unreadable file and also for a page without usable staves. WindowsOf relies
// on this, as it picks staves by an index up to size() - 1.
bool ReadTruth(const std::string& path, TruthPage& page)
{
    if (!pagetruth::ReadPageTruth(path, page))
        return false;
    // Windows are cut only around staves with lines to measure.
    std::erase_if(page.staves, [](const TruthStave& stave) { return stave.lineY.size() < 2; });
    return !page.staves.empty();
}

// The nearest stave by height alone; x matters only for undoing the skew. On a tie the first stave
// stays, and null comes back for a page without staves.
const TruthStave* StaveOf(const TruthPage& page, double x, double y)
{
    if (page.skew != 0 && page.width > 0) {
        // Back into the unturned page the stave lines were written for.
        const double a = -page.skew * M_PI / 180.0, cx = page.width / 2.0, cy = page.height / 2.0;
        const double dx = x - cx, dy = y - cy;
        x = cx + dx * std::cos(a) - dy * std::sin(a);
        y = cy + dx * std::sin(a) + dy * std::cos(a);
    }
    const TruthStave* best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    for (const TruthStave& st : page.staves) {
        const double top = st.lineY.front(), bottom = st.lineY.back();
        const double d = y < top ? top - y : y > bottom ? y - bottom : 0.0;
        if (d < bestDistance) {
            bestDistance = d;
            best = &st;
        }
    }
    return best;
}

const std::vector<std::string>& CutNets()
{
    static const std::vector<std::string> nets{
        "noteheadsNet",       "solidNoteheadsNet",     "stemMiddlesNet",       "flagNet",
        "restsNet",           "dotNet",                "wholeNotesNet",        "wholeNotesOnLinesNet",
        "wholeNotesOnSpacesNet", "stemNotesLinesNet",  "stemNotesSpacesNet",   "timeSignNumbersNet",
        "semicircleTimeSignNet", "TrillNet",         "pedalsNet",            "shortTieNet",
        "SimileMarkNet",      "SingleDigitsNet"};
    return nets;
}

// Many sizes follow the stave's spacing S or extent H, so that a symbol fills a like share of the
// window at any scan size. Box ends are exclusive, hence the - 1 in the centres. A net without a
// rule here gets an empty rectangle, which WindowsOf skips.
XYWHRect WindowAround(const std::string& net, const Box& b, const TruthStave& stave, const TruthPage& page)
{
    const int S = Spacing(stave), H = stave.Height();
    const double cx = (b.x0 + b.x1 - 1) / 2.0, cy = (b.y0 + b.y1 - 1) / 2.0;
    if (net == "noteheadsNet")
        return Centred(cx, cy, 2 * (3 * S / 2));
    if (net == "solidNoteheadsNet")
        return {(b.x0 + b.x1) / 2 - (3 * S + 1) / 2, (b.y0 + b.y1) / 2 - (3 * S + 1) / 2, 3 * S + 1, 3 * S + 1};
    if (net == "stemMiddlesNet")
        return Centred(cx, cy, 3 * S);
    if (net == "dotNet")
        return Centred(cx, cy, H);
    if (net == "restsNet")
        return Centred(cx, cy, H + 1);
    if (net == "wholeNotesNet" || net == "wholeNotesOnLinesNet" || net == "wholeNotesOnSpacesNet" ||
        net == "stemNotesLinesNet" || net == "stemNotesSpacesNet") {
        const int a = 3 * S / 2;
        return {int(std::floor(cx)) - a, int(std::floor(cy)) - a, 2 * a, 2 * a};
    }
    if (net == "flagNet") {
        // Centred on the stem across and on the flag down; with no stem found, the flag's left
        // edge stands in.
        const TruthGlyph* stem = StemOfFlag(page, b);
        const int sx = stem ? (stem->box.x0 + stem->box.x1) / 2 : b.x0;
        return {sx - H / 2, (b.y0 + b.y1) / 2 - H / 2, H, H};
    }
    if (net == "musicalSymbolsNet")
        return {b.x0, b.y0, b.Width(), b.Height()};
    if (net == "TrillNet") {
        const int side = std::max(b.Width(), b.Height());
        return {(b.x0 + b.x1) / 2 - side, (2 * b.y0 + b.Height() - 1) / 2 - side, 2 * side, 2 * side};
    }
    if (net == "SingleDigitsNet") {
        // Half as much again as the longer side: 10 gives m = 30, side 62 / 4 = 15 and an offset
        // of 62 / 8 = 7.
        const int m = 3 * std::max(b.Width(), b.Height()), side = (2 * m + 2) / 4;
        const int x = (2 * b.x0 + b.Width() - 1) / 2, y = (2 * b.y0 + b.Height() - 1) / 2;
        return {x - (2 * m + 2) / 8, y - (2 * m + 2) / 8, side, side};
    }
    if (net == "pedalsNet") {
        // A margin of an eighth on each side: 16 becomes 20, starting 8 + 2 = 10 left of the
        // centre.
        const int side = std::max(b.Width(), b.Height());
        const int x = (b.x0 + b.x1) / 2, y = (b.y0 + b.y1) / 2;
        return {x - side / 2 - side / 8, y - side / 2 - side / 8, side + side / 4, side + side / 4};
    }
    if (net == "shortTieNet" || net == "SimileMarkNet")
        return {(b.x0 + b.x1) / 2 - H / 2, (b.y0 + b.y1) / 2 - H / 2, H, H};
    if (net == "semicircleTimeSignNet") {
        // The band starts on the top line as it lies at the sign's own column, and a narrow sign
        // is widened evenly to a square: with H = 40, a box 20 wide moves 10 left and becomes 41
        // wide.
        const int top = LineYAt(page, stave.lineY.front(), (b.x0 + b.x1) / 2.0), band = H + 1;
        XYWHRect out{b.x0, top, b.Width(), band};
        if (band > out.width) {
            out.x -= (band - out.width) / 2;
            out.width = band;
        }
        return out;
    }
    return {};
}

// The same seed, page and arguments give the same windows in one build, since all draws come from
// one generator in a fixed order; an extra draw anywhere changes those after it.
std::vector<LabelledWindow> WindowsOf(const std::string& net, const TruthPage& page, unsigned seed, bool jitter,
                                      int movedCopies)
{
    std::vector<LabelledWindow> out;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<std::pair<double, double>> positives;
    const auto shifted = [&](Box b, int S) {
        if (!jitter)
            return b;
        // At most a tenth of a spacing each way: 2 pixels for S = 20.
        const int dx = int(std::lround(unit(random) * S / 10.0)), dy = int(std::lround(unit(random) * S / 10.0));
        return Box{b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
    };
    for (const TruthGlyph& g : page.glyphs) {
        const TruthStave* stave = StaveOf(page, (g.box.x0 + g.box.x1) / 2.0, (g.box.y0 + g.box.y1) / 2.0);
        if (!stave || Spacing(*stave) < 3)
            continue;
        if (net == "timeSignNumbersNet") {
            if (!Is(g, "time", 3) || g.details[2] != 0)
                continue;
            const Box b = shifted(g.box, Spacing(*stave));
            // The upper and lower numbers meet at the stave's middle line; the clamp leaves each
            // half at least one row when the sign sits off it.
            const int mid = std::clamp(MiddleLineY(page, *stave, (b.x0 + b.x1) / 2.0), b.y0 + 1, b.y1 - 1);
            const int32_t upper = NumberClass(g.details[0]), lower = NumberClass(g.details[1]);
            if (upper)
                out.push_back({{b.x0, b.y0, b.Width(), mid - b.y0}, upper});
            if (lower)
                out.push_back({{b.x0, mid, b.Width(), b.y1 - mid}, lower});
            // Off-centre halves and the whole box are nothing.
            out.push_back({{b.x0, b.y0, b.Width(), b.Height()}, kNone});
            positives.emplace_back((b.x0 + b.x1) / 2.0, (b.y0 + b.y1) / 2.0);
            continue;
        }
        const int32_t label = ClassFor(net, g);
        // A glyph of no class is kept as a counter-example, and only labelled ones are shifted.
        const Box b = label ? shifted(g.box, Spacing(*stave)) : g.box;
        const XYWHRect w = WindowAround(net, b, *stave, page);
        if (w.width <= 0 || w.height <= 0)
            continue;
        if (label)
            positives.emplace_back((g.box.x0 + g.box.x1) / 2.0, (g.box.y0 + g.box.y1) / 2.0);
        const bool otherInk = net == "musicalSymbolsNet";
        if (otherInk && !label && (g.kind == "key" || g.kind == "keycancel" || g.kind == "time"))
            continue; // a key's or a time signature's pieces are no whole glyph of it
        out.push_back({w, label ? label : otherInk ? kOtherInk : kNone});
        if (label && jitter && net == "flagNet") {
            // The finder's flag rectangle sits off the flag's vertical centre by
            // up to a tenth of the stave extent: the same flag moved that far.
            const int H = stave->Height(), S = Spacing(*stave);
            for (int copy = 0; copy < movedCopies; ++copy) {
                // Moves of up to H / 8 rows and S / 5 columns: 10 and 4 for H = 80 and S = 20. The
                // copies keep the label.
                const int dy = int(std::lround(unit(random) * H / 8.0)), dx = int(std::lround(unit(random) * S / 5.0));
                out.push_back({{w.x + dx, w.y + dy, w.width, w.height}, label});
            }
        }
        if (label && net == "noteheadsNet") {
            // The same head a staff step above and below, where no other head is.
            const int step = Spacing(*stave) / 2;
            for (const int dy : {-step, step}) {
                const double hx = (b.x0 + b.x1) / 2.0, hy = (b.y0 + b.y1) / 2.0 + dy;
                // Another head counts as there when its centre is within a step across and half a
                // step down: 10 columns and 5 rows for S = 20. Whole notes do not count, having no
                // class in this net.
                const bool onHead = std::any_of(page.glyphs.begin(), page.glyphs.end(), [&](const TruthGlyph& o) {
                    return ClassFor(net, o) && std::abs((o.box.x0 + o.box.x1) / 2.0 - hx) < step &&
                           std::abs((o.box.y0 + o.box.y1) / 2.0 - hy) < step / 2.0;
                });
                if (!onHead)
                    out.push_back({{w.x, w.y + dy, w.width, w.height}, kNone});
            }
        }
    }
    // Random spots on and near the staves, away from the positives.
    const std::size_t spots = std::max<std::size_t>(20, positives.size());
    std::uniform_int_distribution<std::size_t> pick(0, page.staves.size() - 1);
    // i counts kept spots, tries all draws: with 20 spots the search gives up after 400, so a
    // crowded page may end with fewer.
    for (std::size_t i = 0, tries = 0; i < spots && tries < 20 * spots; ++tries) {
        const TruthStave& st = page.staves[pick(random)];
        const int S = Spacing(st);
        if (S < 3 || st.right <= st.left)
            continue;
        const double ux = st.left + (unit(random) + 1) / 2 * (st.right - st.left);
        const double uy = st.lineY.front() - 2 * S + (unit(random) + 1) / 2 * (st.Height() + 4 * S);
        const auto [x, y] = ImagePoint(page, ux, uy); // the positives are in the image
        bool near = false;
        for (const auto& [px, py] : positives)
            near |= std::abs(px - x) < S * 0.75 && std::abs(py - y) < S * 0.75;
        if (near)
            continue;
        const int w = std::max(2, S), h = net == "stemMiddlesNet" ? 3 * S : std::max(2, S);
        const Box b{int(x) - w / 2, int(y) - h / 2, int(x) - w / 2 + w, int(y) - h / 2 + h};
        // timeSignNumbersNet needs its own square, as WindowAround returns nothing for it.
        XYWHRect r = net == "timeSignNumbersNet" ? XYWHRect{b.x0, int(y) - S, 2 * S, 2 * S}
                                                : WindowAround(net, b, st, page);
        if (r.width <= 0)
            continue;
        out.push_back({r, net == "musicalSymbolsNet" ? kOtherInk : kNone});
        ++i;
    }
    return out;
}

// The inverse of a turn about the centre. The turned image may be larger round the same centre, so
// half the difference goes first, 20 pixels for 1040 against 1000. Only the window's centre is
// turned back; its size stays and it remains upright.
XYWHRect UnturnedWindow(const XYWHRect& r, double turn, int turnedWidth, int turnedHeight, const TruthPage& page)
{
    if (turn == 0 || page.width <= 0 || turnedWidth <= 0)
        return r;
    const double a = turn * M_PI / 180, cx = page.width / 2.0, cy = page.height / 2.0;
    const double x = r.x + (r.width - 1) / 2.0 - (turnedWidth - page.width) / 2.0 - cx;
    const double y = r.y + (r.height - 1) / 2.0 - (turnedHeight - page.height) / 2.0 - cy;
    const double ux = cx + x * std::cos(a) + y * std::sin(a), uy = cy - x * std::sin(a) + y * std::cos(a);
    return {int(std::lround(ux - (r.width - 1) / 2.0)), int(std::lround(uy - (r.height - 1) / 2.0)), r.width, r.height};
}

// Judges the window by its centre, except for musicalSymbolsNet, where the rectangles themselves
// are compared. Of several glyphs that accept the centre the nearest wins.
int32_t LabelOf(const std::string& net, const XYWHRect& window, const TruthPage& page)
{
    const double cx = window.x + (window.width - 1) / 2.0, cy = window.y + (window.height - 1) / 2.0;
    const TruthStave* stave = StaveOf(page, cx, cy);
    const int S = stave ? std::max(2, Spacing(*stave)) : 10;
    if (net == "musicalSymbolsNet") {
        // The glyph the candidate rectangle mostly covers, else other ink.
        for (const TruthGlyph& g : page.glyphs) {
            const int32_t label = ClassFor(net, g);
            const int ix = std::min(window.x + window.width, g.box.x1) - std::max(window.x, g.box.x0);
            const int iy = std::min(window.y + window.height, g.box.y1) - std::max(window.y, g.box.y0);
            if (label == 0 || ix <= 0 || iy <= 0)
                continue;
            const double common = double(ix) * iy;
            // Common area over joint area has to reach one half. Two 10 by 10 boxes 3 columns
            // apart share 70 of 130 and pass; 4 apart, 60 of 140 do not. The first glyph to pass
            // is taken.
            const double all = double(window.width) * window.height + double(g.box.Width()) * g.box.Height() - common;
            if (common >= 0.5 * all)
                return label;
        }
        // An accidental of a key signature or of its cancelling naturals: a
        // rectangle inside the signature no wider than a share and a half of it.
        // The key recognisers try boxes a few pixels to either side of each
        // accidental, so a third of a spacing may stick out.
        const int m = std::max(2, S / 3);
        for (const TruthGlyph& g : page.glyphs) {
            if (!(Is(g, "key", 1) || Is(g, "keycancel", 1)) || g.details[0] == 0)
                continue;
            const Box& k = g.box;
            // Three accidentals in a key 30 wide allow a window up to 15, since 15 * 2 * 3 = 90 =
            // 3 * 30; its height must be a quarter of the key's or more.
            const int count = std::abs(g.details[0]);
            if (window.x >= k.x0 - m && window.x + window.width <= k.x1 + m && window.y >= k.y0 - m &&
                window.y + window.height <= k.y1 + m && window.width * 2 * count <= 3 * k.Width() &&
                window.height * 4 >= k.Height())
                return g.kind == "keycancel" ? 122 : g.details[0] > 0 ? 120 : 121;
        }
        return kOtherInk;
    }
    int32_t best = kNone;
    double bestDistance = std::numeric_limits<double>::max();
    for (const TruthGlyph& g : page.glyphs) {
        int32_t label = 0;
        Box b = g.box;
        if (net == "timeSignNumbersNet") {
            if (!Is(g, "time", 3) || g.details[2] != 0)
                continue;
            // Split at the middle line of the metre's own stave.
            const double gx = (g.box.x0 + g.box.x1) / 2.0;
            const TruthStave* own = StaveOf(page, gx, (g.box.y0 + g.box.y1) / 2.0);
            if (!own)
                continue;
            const int mid = MiddleLineY(page, *own, gx);
            // The side of the middle line the window's centre lies on decides which number is
            // meant, and b shrinks to that half so the tests below measure from it.
            label = NumberClass(cy < mid ? g.details[0] : g.details[1]);
            if (cy < mid)
                b.y1 = mid;
            else
                b.y0 = mid;
            // Not 0, so the half stays in the running: the caller gets -1 rather than kNone and
            // can tell an unclassed number from empty ground.
            if (!label)
                label = -1; // a number the net has no class for
        } else if (net == "dotNet" && Is(g, "dots", 1)) {
            label = 15; // either dot of a double dot
        } else {
            label = ClassFor(net, g);
        }
        if (!label)
            continue;
        double mx = S / 4.0, my = S / 4.0;
        // With S = 20 and a head 20 rows high, my is 5 - 10 = -5, which leaves the middle 10 rows;
        // a centre one step of 10 away misses.
        if (net == "noteheadsNet") {
            // Its caller asks of one staff step: a window a step off the head is none.
            my = S / 4.0 - (b.y1 - b.y0) / 2.0;
        } else if (net == "flagNet") {
            mx = S / 2.0;
            // The flag window is centred on the stem, so the accepted range reaches left to it.
            if (const TruthGlyph* stem = StemOfFlag(page, g.box))
                b.x0 = std::min(b.x0, stem->box.x0);
        } else if (net == "stemMiddlesNet") {
            // Half a spacing is cut from either end below; a stem no longer than a spacing is left
            // with no row to match.
            mx = std::max(2.0, S / 4.0);
            my = -S / 2.0; // the middle part only
        }
        if (cx < b.x0 - mx || cx > b.x1 - 1 + mx || cy < b.y0 - my || cy > b.y1 - 1 + my)
            continue;
        const double d = std::hypot(cx - (b.x0 + b.x1 - 1) / 2.0, cy - (b.y0 + b.y1 - 1) / 2.0);
        if (d < bestDistance) {
            bestDistance = d;
            best = label;
        }
    }
    return best;
}

} // namespace netcrops
