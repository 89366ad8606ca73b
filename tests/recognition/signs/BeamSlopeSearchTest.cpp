// The beam slope search at the ends of a drawn stem above a stave (lines at
// 250 to 330, spacing 20; the stem 300-302 from row 60 down to 140).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../StaveRecords.h"
#include "DrawnPage.h"
#include "recognition/signs/BeamSlopeSearch.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/page/PageRecognizer.h"

namespace {

struct StemPage {
    CPageRecognizer rec;
    DrawnPage drawn{600, 400, 250};
    std::unique_ptr<CPageLocalizer> loc;
    CLocStem stem;
    explicit StemPage(const std::function<void(DrawnPage&)>& draw, int lineSample = 60) {
        drawn.DrawLines();
        drawn.Fill(300, 60, 303, 140);
        draw(drawn);
        loc = LocalizeDrawnPage(rec, drawn, 250, lineSample);
        stem.owner = loc.get();
        stem.stemRect = {300, 60, 303, 140};
    }
    const CStaveParams& Params() const { return loc->GetStaveAt(0)->params; }
    void Run(CStemBeamLine& top, CStemBeamLine& bottom) const {
        CBeamSlopeSearch(stem, *loc, Params()).Run(top, bottom);
    }
};

// A beam 10 rows thick from x 300 to x1 whose top row starts at y and falls by slope per column.
std::function<void(DrawnPage&)> Beam(int x1, int y, double slope) {
    return [=](DrawnPage& d) {
        for (int x = 300; x <= x1; ++x) {
            const int top = y + int(std::lround(slope * (x - 300)));
            d.Fill(x, top, x + 1, top + 10);
        }
    };
}

TEST(BeamSlopeSearch, AFlatBeamAtTheTopEndFitsTangentZero) {
    const StemPage page(Beam(400, 60, 0.0));
    CStemBeamLine top, bottom;
    page.Run(top, bottom);
    ASSERT_TRUE(top.valid);
    EXPECT_FALSE(bottom.valid);
    EXPECT_NEAR(top.x0, 300, 1);
    EXPECT_NEAR(top.x1, 400, 2);
    EXPECT_EQ(top.y0, 60);
    EXPECT_NEAR(top.y1, 60, 1);  // the thickest line that passes drifts out by a row
    EXPECT_EQ(top.lineCount, 1);
    // The first stroke and its fit.
    const CBeamSlopeSearch search(page.stem, *page.loc, page.Params());
    const ScoredSegment r = search.InitialScan(6, 0);
    EXPECT_EQ(r.seg.x0, 300);
    EXPECT_EQ(r.seg.x1, 319);
    EXPECT_EQ(r.seg.y0, 60);
    const ScoredSegment f = search.FitSlope(r, 0);
    EXPECT_EQ(f.score, 1000);
    EXPECT_EQ(f.seg.y0, 60);
    EXPECT_EQ(f.seg.y1, 60);
}

TEST(BeamSlopeSearch, ASlantedBeamKeepsItsSlope) {
    const StemPage page(Beam(400, 60, -0.2));
    CStemBeamLine top, bottom;
    page.Run(top, bottom);
    ASSERT_TRUE(top.valid);
    EXPECT_NEAR(top.slope, -0.2, 0.03);
    EXPECT_NEAR(top.x1, 400, 3);
}

TEST(BeamSlopeSearch, StrokesThatAreNoBeamLine) {
    CStemBeamLine top, bottom;
    // Shorter than two spacings.
    StemPage(Beam(330, 60, 0.0)).Run(top, bottom);
    EXPECT_FALSE(top.valid);
    // Dark outside as well: part of a solid area.
    StemPage([](DrawnPage& d) { d.Fill(300, 30, 401, 70); }).Run(top, bottom);
    EXPECT_FALSE(top.valid);
    // Without a stave-line ink reference every first stroke is refused.
    StemPage(Beam(400, 60, 0.0), 0).Run(top, bottom);
    EXPECT_FALSE(top.valid);
}

TEST(BeamSlopeSearch, OfBeamsAtBothEndsTheWiderStays) {
    const StemPage page([](DrawnPage& d) {
        Beam(400, 60, 0.0)(d);
        d.Fill(240, 130, 303, 140);  // 63 wide, left of the stem's bottom end
    });
    CStemBeamLine top, bottom;
    page.Run(top, bottom);
    EXPECT_TRUE(top.valid);
    EXPECT_FALSE(bottom.valid);
}

// The scans and fits of an end share their ink counts: every thickness
// fits as it does alone, and a scan's score is the ink the page holds.
TEST(BeamSlopeSearch, TheThicknessesOfAnEndShareTheirCountsFaithfully) {
    const StemPage page([](DrawnPage& d) {
        Beam(400, 60, -0.2)(d);
        for (int x = 230; x <= 303; ++x) {  // a beam falling to the left of the bottom end
            const int top = 130 + int(std::lround(0.15 * (x - 303)));
            d.Fill(x, top, x + 1, top + 9);
        }
    });
    for (int end = 0; end < 2; ++end) {
        const CBeamSlopeSearch shared(page.stem, *page.loc, page.Params());
        int fits = 0;
        for (int t = 4; t <= 12; ++t) {
            const ScoredSegment r = shared.InitialScan(t, end);
            if (r.None()) continue;
            ++fits;
            EXPECT_EQ(r.score, shared.Ink(r.seg)) << end << " " << t;
            const CBeamSlopeSearch alone(page.stem, *page.loc, page.Params());
            const ScoredSegment a = shared.FitSlope(r, end), b = alone.FitSlope(alone.InitialScan(t, end), end);
            EXPECT_EQ(a.score, b.score) << end << " " << t;
            EXPECT_EQ(a.seg.y0, b.seg.y0) << end << " " << t;
            EXPECT_EQ(a.seg.y1, b.seg.y1) << end << " " << t;
        }
        EXPECT_GE(fits, 3) << end;
    }
}

// The fit of a first stroke, every candidate counted on its own: rows from
// the stem end in steps of 2, each with the 40 slopes, the first of the
// most ink taken.
ScoredSegment FitCountedOneByOne(const CBeamSlopeSearch& search, const LTRBRect& stemRect, int S,
                                 const ScoredSegment& r, int end) {
    const CLineSegment& s = r.seg;
    const int t = s.thickness, c = (2 * S + 3) / 6, f = 2 * (s.x1 - s.x0 + 1);
    const int from = end == 0 ? stemRect.top : stemRect.bottom - t - c;
    const int to = end == 0 ? stemRect.top + c : stemRect.bottom - t;
    const XYWHRect b = s.GetBounds();
    const bool left = b.x + (b.width - 1) / 2 < (stemRect.left + stemRect.right) / 2;
    ScoredSegment best = r;
    best.score = -1;
    (left ? best.seg.x0 : best.seg.x1) = left ? s.x1 - f + 1 : s.x0 + f - 1;
    for (int y = from; y <= to; y += 2)
        for (int k = 0; k < 40; ++k) {
            const int rise = int(float(k % 2 == 0 ? -1 : 1) * float(f) * kBeamSlopeTangents[k / 2] + 0.5f);
            CLineSegment cand;
            if (left)
                cand.Set(s.x1 - f + 1, y - rise, s.x1, y, t);
            else
                cand.Set(s.x0, y, s.x0 + f - 1, y + rise, t);
            const int ink = search.Ink(cand);
            if (ink > best.score) {
                best = ScoredSegment{};
                best.seg = cand;
                best.score = ink;
            }
        }
    if (left) {
        best.seg.y0 = CBeamSlopeSearch::YAt(best.seg, s.x0);
        best.seg.x0 = s.x0;
    } else {
        best.seg.y1 = CBeamSlopeSearch::YAt(best.seg, s.x1);
        best.seg.x1 = s.x1;
    }
    return search.InPage(best.seg) ? best : r;
}

// The fit sums the ink of each slope over all rows at once, keeps the sums
// among the thicknesses and skips what cannot win: it answers as the
// candidates counted one by one, on full bands, slanted ones, and specks
// that make equal counts.
TEST(BeamSlopeSearch, AFitAnswersAsItsCandidatesCountedOneByOne) {
    const std::vector<std::function<void(DrawnPage&)>> pages = {
        Beam(400, 60, 0.0),
        Beam(400, 63, -0.2),
        [](DrawnPage& d) {
            Beam(380, 61, 0.1)(d);
            for (int x = 230; x <= 303; ++x) {
                const int top = 131 + int(std::lround(0.3 * (x - 303)));
                d.Fill(x, top, x + 1, top + 7);
            }
            for (int k = 0; k < 1500; ++k) d.Set(240 + (k * 37) % 180, 20 + (k * 53) % 140);  // specks
        },
    };
    for (size_t p = 0; p < pages.size(); ++p) {
        const StemPage page(pages[p]);
        const LTRBRect& stemRect = page.stem.stemRect;
        const int S = page.Params().stave->spacing;
        const CBeamSlopeSearch search(page.stem, *page.loc, page.Params());
        for (int end = 0; end < 2; ++end)
            for (int t = 4; t <= 13; ++t) {
                // The scan's stroke, and strokes on either side of the stem.
                std::vector<ScoredSegment> strokes;
                if (const ScoredSegment r = search.InitialScan(t, end); !r.None()) strokes.push_back(r);
                for (const int x0 : {stemRect.left - S + 1, stemRect.right - 1}) {
                    ScoredSegment r;
                    r.seg.Set(x0, end == 0 ? stemRect.top : stemRect.bottom - t, x0 + S - 1,
                              end == 0 ? stemRect.top : stemRect.bottom - t, t);
                    r.score = 900;
                    strokes.push_back(r);
                }
                for (const ScoredSegment& r : strokes) {
                    const ScoredSegment a = search.FitSlope(r, end);
                    const ScoredSegment b = FitCountedOneByOne(search, stemRect, S, r, end);
                    const std::string where = std::to_string(p) + " " + std::to_string(end) + " " +
                                              std::to_string(t) + " " + std::to_string(r.seg.x0);
                    EXPECT_EQ(std::tie(a.score, a.outer), std::tie(b.score, b.outer)) << where;
                    EXPECT_EQ(std::tie(a.seg.x0, a.seg.y0, a.seg.x1, a.seg.y1, a.seg.thickness),
                              std::tie(b.seg.x0, b.seg.y0, b.seg.x1, b.seg.y1, b.seg.thickness))
                        << where;
                }
            }
    }
}

// The ends' refinement keeps each column's count on the line once: it
// answers as the 3-column lines counted one by one along the page, on
// flat, slanted and steep lines (whose middle column leaves the line's row).
TEST(BeamSlopeSearch, TheEndsAreTrimmedAsTheirStepsCountedOneByOne) {
    const StemPage page([](DrawnPage& d) {
        Beam(420, 60, -0.3)(d);
        for (int k = 0; k < 2500; ++k) d.Set(300 + (k * 37) % 160, 10 + (k * 53) % 120);  // specks
    });
    const CBeamSlopeSearch search(page.stem, *page.loc, page.Params());
    std::vector<int16_t> buffer;
    const auto black = [&](const CLineSegment& s, int x) {
        const int32_t band[5] = {x, CBeamSlopeSearch::YAt(s, x), x + 2, CBeamSlopeSearch::YAt(s, x + 2), s.thickness};
        return page.loc->Bitmap()->CountInkAlongLine(band, buffer);
    };
    const auto trimmed = [&](const CLineSegment& s, int average, int direction) {
        const XYWHRect b = s.GetBounds();
        int x = b.x + (b.width - 1) / 2 - 1;
        for (; !(direction > 0 ? x >= s.x1 - 2 : x <= s.x0); x += direction)
            if (int64_t(black(s, x)) * 1000 / average < 800) break;
        ++x;
        CLineSegment out;
        if (direction > 0)
            out.Set(s.x0, s.y0, x, CBeamSlopeSearch::YAt(s, x), s.thickness);
        else
            out.Set(x, CBeamSlopeSearch::YAt(s, x), s.x1, s.y1, s.thickness);
        return out;
    };
    const auto same = [](const CLineSegment& a, const CLineSegment& b) {
        return std::tie(a.x0, a.y0, a.x1, a.y1, a.thickness) == std::tie(b.x0, b.y0, b.x1, b.y1, b.thickness);
    };
    const std::vector<std::array<int, 4>> lines = {
        {300, 64, 420, 64}, {300, 64, 420, 34}, {300, 40, 420, 52}, {300, 125, 360, 15}, {310, 20, 370, 125},
        {300, 100, 330, 10}};
    for (const auto& [x0, y0, x1, y1] : lines)
        for (const int t : {6, 10}) {
            ScoredSegment line;
            line.seg.Set(x0, y0, x1, y1, t);
            for (const int direction : {1, -1})
                for (const int average : {20, 45, 70}) {
                    const std::string where = std::to_string(y1) + " " + std::to_string(t) + " " +
                                              std::to_string(direction) + " " + std::to_string(average);
                    EXPECT_TRUE(same(search.TrimEnd(line, average, direction).seg,
                                     trimmed(line.seg, average, direction)))
                        << where;
                }
            // The refinement: the average step of the probe, then the trim.
            ScoredSegment probe, cur;
            const int px0 = x0 + 5, px1 = x0 + 20;
            probe.seg.Set(px0, CBeamSlopeSearch::YAt(line.seg, px0), px1, CBeamSlopeSearch::YAt(line.seg, px1), t);
            cur.seg = line.seg;
            int64_t sum = 0;
            for (int x = px0; x <= px1 - 2; ++x) sum += black(probe.seg, x);
            const int average = int(sum / (px1 - px0 - 1));
            const CLineSegment want = average == 0 ? cur.seg : trimmed(line.seg, average, 1);
            EXPECT_TRUE(same(search.RefineEnd(probe, cur, line).seg, want)) << y1 << " " << t;
        }
}

TEST(BeamSlopeSearch, YAtRoundsHalvesAwayFromZero) {
    CLineSegment s;
    s.Set(0, 0, 10, 5, 3);
    EXPECT_EQ(CBeamSlopeSearch::YAt(s, 1), 1);   // 0.5
    EXPECT_EQ(CBeamSlopeSearch::YAt(s, -1), -1);  // -0.5
    EXPECT_EQ(CBeamSlopeSearch::YAt(s, 4), 2);
    EXPECT_EQ(CBeamSlopeSearch::YAt(s, 20), 10);
    s.Set(0, 7, 10, 7, 3);
    EXPECT_EQ(CBeamSlopeSearch::YAt(s, 5), 7);
}

TEST(BeamSlopeSearch, PickingAmongTheThicknesses) {
    const auto entry = [](int x1, int t, int ink, int outer) {
        ScoredSegment s;
        s.seg.Set(0, 0, x1, 0, t);
        s.score = ink;
        s.outer = outer;
        return s;
    };
    struct Case {
        std::vector<ScoredSegment> list;
        int picked;
    };
    const std::vector<Case> cases = {
        {{entry(100, 6, 900, 0), entry(100, 8, 990, 500)}, 0},   // a dark outside is passed over
        {{entry(100, 6, 900, 500), entry(100, 8, 850, 0)}, 1},   // and replaced
        {{entry(100, 6, 850, 0), entry(100, 8, 951, 0)}, 1},     // more ink by over 100
        {{entry(100, 6, 951, 0), entry(140, 8, 850, 0)}, 0},     // less ink by over 100
        {{entry(100, 6, 900, 0), entry(121, 6, 900, 0)}, 1},     // longer by over a spacing
        {{entry(100, 6, 900, 0), entry(120, 6, 900, 0)}, 0},     // by a spacing
        {{entry(100, 6, 900, 0), entry(100, 8, 900, 0)}, 1},     // else the thicker
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const ScoredSegment best = CBeamSlopeSearch::PickBest(cases[k].list, 20);
        const ScoredSegment& want = cases[k].list[size_t(cases[k].picked)];
        EXPECT_EQ(best.seg.x1, want.seg.x1) << k;
        EXPECT_EQ(best.seg.thickness, want.seg.thickness) << k;
        EXPECT_EQ(best.score, want.score) << k;
    }
    EXPECT_TRUE(CBeamSlopeSearch::PickBest({}, 20).None());
}

TEST(BeamSlopeSearch, TheTracedLineOrTheSearchedOne) {
    const StemPage page([](DrawnPage& d) { d.Fill(300, 50, 401, 70); });
    CStemBeamLine a, b, none;
    a.valid = b.valid = 1;
    a.x0 = 300, a.x1 = 360, a.y0 = a.y1 = 60, a.thickness = 10;
    b.x0 = 302, b.x1 = 362, b.y0 = b.y1 = 60, b.thickness = 10;
    const CStaveParams& params = page.Params();
    EXPECT_EQ(page.stem.PreferBeamLine(none, b, 0, params).x1, 362);
    EXPECT_EQ(page.stem.PreferBeamLine(a, none, 0, params).x1, 360);
    EXPECT_EQ(page.stem.PreferBeamLine(a, b, 0, params).x1, 360);  // ends within the stem's width
    b.x1 = 380;  // longer by a spacing
    EXPECT_EQ(page.stem.PreferBeamLine(a, b, 0, params).x1, 380);
    b.x1 = 370;  // a lies under a dark band: its inner line
    EXPECT_EQ(page.stem.PreferBeamLine(a, b, 0, params).x1, 370);
    a.y0 = a.y1 = 52;  // the band above a is white
    EXPECT_EQ(page.stem.PreferBeamLine(a, b, 0, params).x1, 360);
}

}  // namespace

namespace {

// A beam edge traced right from the stem's top: a step of 8 rows (within half
// a spacing) is followed, one of 12 ends the trace at the step.
TEST(BeamLines, ATraceEndsWhereTheEdgeJumpsMoreThanHalfASpacing) {
    for (const int jump : {8, 12}) {
        SCOPED_TRACE(jump);
        const StemPage page([jump](DrawnPage& d) {
            d.Fill(303, 60, 361, 70);
            d.Fill(361, 60 + jump, 461, 70 + jump);
        });
        CStaveParams params = page.Params();
        CStemBeamLine line;
        line.owner = page.loc.get();
        const int found = line.SearchFrom(303, 60, 460, 120, params);
        if (jump == 8) {
            ASSERT_EQ(found, 1);
            EXPECT_GE(std::max(line.x0, line.x1), 450);
        } else if (found) {
            EXPECT_LE(std::max(line.x0, line.x1), 362);
        }
    }
}

// The memo keeps every trace made on one generation of the page's runs,
// however many, each under all of its measures, the last made of a key
// answering; a new generation starts empty.
TEST(BeamLines, TheMemoAnswersEveryTraceMadeOnAGeneration) {
    CBeamTraceMemo memo;
    const auto key = [](int i, int spacing) {
        CBeamTraceMemo::Key k;
        k.x = i % 97;
        k.y = i / 97;
        k.dx = i % 2 ? 1 : -1;
        k.spacing = spacing;
        return k;
    };
    const auto trace = [](int result) {
        CBeamTraceMemo::Trace t;
        t.result = result;
        t.line.x1 = result;
        return t;
    };
    EXPECT_EQ(memo.Find(key(0, 20), 0), nullptr);
    for (int i = 0; i < 3000; ++i) memo.Add(key(i, 20), 7, trace(i));
    memo.Add(key(5, 20), 7, trace(-5));  // made again
    for (int i = 0; i < 3000; ++i) {
        const CBeamTraceMemo::Trace* t = memo.Find(key(i, 20), 7);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->result, i == 5 ? -5 : i) << i;
        EXPECT_EQ(t->line.x1, t->result) << i;
        EXPECT_EQ(memo.Find(key(i, 21), 7), nullptr) << i;
    }
    EXPECT_EQ(memo.Find(key(1, 20), 8), nullptr);
    memo.Add(key(1, 20), 8, trace(100));
    EXPECT_EQ(memo.Find(key(2, 20), 8), nullptr);
    EXPECT_EQ(memo.Find(key(1, 20), 8)->result, 100);
    memo.Clear();
    EXPECT_EQ(memo.Find(key(1, 20), 8), nullptr);
}

// A trace asked again with the same measures answers from the page's memo:
// the line a fresh trace finds, and the beam thickness taught again as a
// fresh trace teaches it. A changed beam thickness is a trace of its own,
// and a page whose runs were built again is traced anew.
TEST(BeamLines, ATraceAskedAgainAnswersAsAFreshTrace) {
    StemPage page([](DrawnPage& d) { d.Fill(303, 60, 480, 69); });
    CStaveParams params = page.Params();
    const auto trace = [&](CStaveParams& p) {
        CStemBeamLine line;
        line.owner = page.loc.get();
        EXPECT_EQ(line.SearchFrom(303, 60, 470, 120, p), 1);
        return line;
    };
    const CStemBeamLine first = trace(params);
    ASSERT_EQ(first.valid, 1);
    EXPECT_GE(first.x1, 470);
    const int taught = params.beamThickness, weight = params.beamWeight, before = page.Params().beamWeight;
    ASSERT_GT(weight, before);
    // The same measures once more: the memo, against a fresh trace.
    CStaveParams again = page.Params(), fresh = page.Params();
    const CStemBeamLine fromMemo = trace(again);
    page.loc->beamTraces.Clear();
    const CStemBeamLine traced = trace(fresh);
    for (const CStemBeamLine* l : {&fromMemo, &traced}) {
        EXPECT_EQ(l->owner, page.loc.get());
        EXPECT_EQ(std::tie(l->x0, l->y0, l->x1, l->y1, l->thickness, l->lineCount),
                  std::tie(first.x0, first.y0, first.x1, first.y1, first.thickness, first.lineCount));
        EXPECT_EQ(l->slope, first.slope);
    }
    EXPECT_EQ(std::tie(again.beamThickness, again.beamWeight, again.beamWeightedSum),
              std::tie(fresh.beamThickness, fresh.beamWeight, fresh.beamWeightedSum));
    EXPECT_EQ(again.beamThickness, taught);
    // A second trace with the thickness taught reads the runs with it.
    const CStemBeamLine taughtTrace = trace(params);
    EXPECT_EQ(params.beamWeight - weight, weight - before);
    EXPECT_EQ(taughtTrace.thickness, first.thickness);
    // The beam erased and the page's runs built again: no line any more.
    DrawnPage bare(600, 400, 250);
    bare.DrawLines();
    bare.Fill(300, 60, 303, 140);
    ASSERT_EQ(page.rec.bitmap.Encode(page.rec.imageInfo, bare.bits.data()), 1);
    CStaveParams after = page.Params();
    CStemBeamLine gone;
    gone.owner = page.loc.get();
    EXPECT_EQ(gone.SearchFrom(303, 60, 470, 120, after), 0);
    EXPECT_EQ(gone.valid, 0);
    EXPECT_EQ(after.beamWeight, page.Params().beamWeight);
}

}  // namespace
