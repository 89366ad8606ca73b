// Laid-out pages drawn into the recording device: where heads, stems,
// accidentals, ledger lines and the rows of a page land against each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "EnfRender.h"
#include "GlyphInk.h"
#include "layout/MusicGlyphShapes.h"
#include "layout/MusicGlyphs.h"
#include "layout/PageLine.h"
#include "layout/LineStaff.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/NoteStemFixture.h"

namespace {

constexpr int32_t kDown = -1792;

// The ink of one drawn glyph run of one glyph, in device pixels.
struct Ink {
    int glyph = 0;
    double left = 0;
    double right = 0;
    int y = 0;
    double Centre() const { return (left + right) / 2; }
};

struct Bar {
    DeviceRect rect;
    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
};

class EngravedPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        shapes = CMusicGlyphShapes::Installed();
        if (!shapes)
            GTEST_SKIP() << "the music font (package lilypond-fonts) is not installed";
    }

    // One page of the part drawn at 100 dpi into the recording device.
    void Draw(CNoteStemFixture& f, int page = 0)
    {
        CScore& score = *f.doc.GetScore();
        score.RefreshParts(nullptr);
        ASSERT_GT(f.part->GetPageCount(), page);
        CScorePainter painter(&score.GetTextStyles());
        painter.SetDocumentModel(score.GetDocument());
        DrawPage(*f.part->GetPage(page), 100, dc, painter);
    }

    // The ink of every drawn glyph of the music font; the run's placement
    // follows the device's own (the advance box aligned at the point).
    std::vector<Ink> Glyphs() const
    {
        std::vector<Ink> inks;
        for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Glyphs)) {
            if (!p.font.music || p.glyphs.size() != 1)
                continue;
            const MusicGlyphShape* shape = shapes->Shape(p.glyphs.front());
            if (!shape || shape->path.isEmpty())
                continue;
            const GlyphInkSpan ink = GlyphInkOf(p, *shape);
            inks.push_back({p.glyphs.front(), ink.left, ink.right, p.At().y});
        }
        return inks;
    }

    std::vector<Ink> GlyphsOf(std::initializer_list<int> glyphs) const
    {
        std::vector<Ink> found;
        for (const Ink& ink : Glyphs())
            if (std::find(glyphs.begin(), glyphs.end(), ink.glyph) != glyphs.end())
                found.push_back(ink);
        std::sort(found.begin(), found.end(), [](const Ink& a, const Ink& b) { return a.left < b.left; });
        return found;
    }

    // Filled rectangles, and one-pixel lines (thin rules at small sizes) as
    // rectangles one pixel high or wide.
    std::vector<Bar> Bars(const std::function<bool(const Bar&)>& keep) const
    {
        std::vector<Bar> bars;
        for (const RecordedPrimitive& p : dc.Primitives()) {
            Bar bar{p.rect};
            if (p.kind == RecordedPrimitive::Polyline && p.points.size() == 2) {
                const DevicePoint a = p.points[0];
                const DevicePoint b = p.points[1];
                bar.rect = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + (a.x == b.x ? 1 : 0),
                            std::max(a.y, b.y) + (a.y == b.y ? 1 : 0)};
            } else if (p.kind != RecordedPrimitive::FillRect) {
                continue;
            }
            if (keep(bar))
                bars.push_back(bar);
        }
        return bars;
    }

    // The staff space in pixels, from the first staff's lines.
    int StaffSpace() const
    {
        std::vector<int> tops;
        for (const Bar& bar : Bars([](const Bar& b) { return b.Width() > 200 && b.Height() <= 3; }))
            tops.push_back(bar.rect.top);
        std::sort(tops.begin(), tops.end());
        return tops.size() >= 2 ? tops[1] - tops[0] : 0;
    }

    std::shared_ptr<const CMusicGlyphShapes> shapes;
    CRecordingDeviceContext dc;
};

// One staff, one bar per line; a treble clef and, in bar 0: an up-stem G
// sharp, a down-stem B flat, an up-stem A natural below the staff and a
// down-stem A above it.
// One page format for every page, every bar the width, a treble clef at the start.
void PrepareBars(CNoteStemFixture& f, int32_t width)
{
    CPageTemplates& templates = f.part->GetPageTemplates();
    templates.SetFormat(0, CPageFormat{});
    templates.SetMode(1);
    for (int bar = 0; bar < f.part->GetSystemManager().GetSystemCount(); ++bar)
        f.System(bar)->SetWidth(width);
    f.Act([&](CEditTransaction* t) {
        InsertClefUndoable(t, f.Measure(0, 0), 0, t->NewObjectId())->ChangeKindUndoable(t, kClefTreble);
    });
}

void FillNotes(CNoteStemFixture& f)
{
    PrepareBars(f, 30000);
    CMeasure* bar = f.Measure(0, 0);
    f.AddStem(f.AddColumn(bar, 6000), 0, 4, {{Own(0x8002), kAccidentalSharp}});
    f.AddStem(f.AddColumn(bar, 12000), 0, 4, {{Own(0x8004), kAccidentalFlat}})->SetHeight(kDown);
    f.AddStem(f.AddColumn(bar, 18000), 0, 4, {{Own(0x7FFB), kAccidentalNatural}});
    f.AddStem(f.AddColumn(bar, 24000), 0, 4, {{Own(0x800A), 0}})->SetHeight(kDown);
    bar->RecomputeDurations(false);
}

TEST_F(EngravedPage, AccidentalsAreDrawnOnceAndClearOfTheirHeads)
{
    CNoteStemFixture f(1, 1);
    FillNotes(f);
    Draw(f);
    const std::vector<Ink> accidentals = GlyphsOf({kGlyphSharp, kGlyphFlat, kGlyphNatural});
    const std::vector<Ink> heads = GlyphsOf({kGlyphFilledHead});
    ASSERT_EQ(heads.size(), 4u);
    ASSERT_EQ(accidentals.size(), 3u);
    const int expected[] = {kGlyphSharp, kGlyphFlat, kGlyphNatural};
    for (std::size_t i = 0; i < accidentals.size(); ++i) {
        EXPECT_EQ(accidentals[i].glyph, expected[i]);
        // The head's glyph is placed by its baseline, half a space below its step.
        EXPECT_NEAR(accidentals[i].y, heads[i].y, heads[i].right - heads[i].left) << i;
        // Clear of its own head, and nearer to it than to the head before.
        EXPECT_LT(accidentals[i].right, heads[i].left) << i;
        if (i > 0) {
            EXPECT_GT(accidentals[i].left, heads[i - 1].right) << i;
        }
    }
}

TEST_F(EngravedPage, StemsStandAtTheHeadsEdgeOnTheirSide)
{
    CNoteStemFixture f(1, 1);
    FillNotes(f);
    Draw(f);
    const int s = StaffSpace();
    ASSERT_GT(s, 4);
    const std::vector<Ink> heads = GlyphsOf({kGlyphFilledHead});
    ASSERT_EQ(heads.size(), 4u);
    // Thin and tall, among the heads (the barlines stand outside them).
    std::vector<Bar> stems = Bars([&](const Bar& b) {
        return b.Width() <= 3 && b.Height() >= 2 * s && b.rect.left > heads.front().left - s
               && b.rect.right < heads.back().right + s;
    });
    std::sort(stems.begin(), stems.end(), [](const Bar& a, const Bar& b) { return a.rect.left < b.rect.left; });
    ASSERT_EQ(stems.size(), 4u);
    const bool down[] = {false, true, false, true};
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const Bar& stem = stems[i];
        if (down[i]) {
            EXPECT_NEAR(stem.rect.left, heads[i].left, 1.0) << i;
            EXPECT_GE(stem.rect.top, heads[i].y - s) << i; // it hangs from the head
        } else {
            EXPECT_NEAR(stem.rect.right, heads[i].right, 1.0) << i;
            EXPECT_LE(stem.rect.bottom, heads[i].y + s) << i;
        }
    }
}

TEST_F(EngravedPage, LedgerLinesAreCentredOnTheirHeads)
{
    CNoteStemFixture f(1, 1);
    FillNotes(f);
    Draw(f);
    const int s = StaffSpace();
    ASSERT_GT(s, 4);
    const std::vector<Ink> heads = GlyphsOf({kGlyphFilledHead});
    const std::vector<Bar> ledgers =
        Bars([&](const Bar& b) { return b.Height() <= 3 && b.Width() > s && b.Width() < 4 * s; });
    // A below the staff has two, A above it one.
    ASSERT_EQ(ledgers.size(), 3u);
    ASSERT_EQ(heads.size(), 4u);
    for (const Bar& ledger : ledgers) {
        const Ink& head = ledger.rect.left < heads[3].left - s ? heads[2] : heads[3];
        const double centre = (ledger.rect.left + ledger.rect.right) / 2.0;
        EXPECT_NEAR(centre, head.Centre(), 1.0);
        // A little wider than the head on both sides.
        EXPECT_LT(ledger.rect.left, head.left);
        EXPECT_GT(ledger.rect.right, head.right);
    }
}

// A head written on the staff below its column's gets its ledger lines
// there, drawn by the column's stand-in on that staff.
TEST_F(EngravedPage, AHeadOnTheStaffBelowGetsItsLedgerLinesThere)
{
    CNoteStemFixture f(2, 1);
    PrepareBars(f, 30000);
    CVerticalEventChunk* column = f.AddColumn(f.Measure(0, 0), 12000);
    f.AddStem(column, 0, 4, {{kStaffBelowCode | 0x7FFA, 0}});
    f.Measure(0, 0)->RecomputeDurations(false);
    // The stand-in the head makes when it first asks for that staff's clef.
    ASSERT_NE(column->GetOrCreateVisitingVe(kStaffBelowCode), nullptr);
    Draw(f);
    const int s = StaffSpace();
    ASSERT_GT(s, 4);
    const std::vector<Ink> heads = GlyphsOf({kGlyphFilledHead});
    ASSERT_EQ(heads.size(), 1u);
    int lowestStaffLine = 0;
    for (const Bar& line : Bars([](const Bar& b) { return b.Width() > 200 && b.Height() <= 3; }))
        lowestStaffLine = std::max(lowestStaffLine, line.rect.top);
    const std::vector<Bar> ledgers =
        Bars([&](const Bar& b) { return b.Height() <= 3 && b.Width() > s && b.Width() < 4 * s; });
    // Three steps of two below the lower staff's bottom line, the last through the head.
    ASSERT_EQ(ledgers.size(), 3u);
    for (const Bar& ledger : ledgers) {
        EXPECT_NEAR((ledger.rect.left + ledger.rect.right) / 2.0, heads[0].Centre(), 1.0);
        EXPECT_GT(ledger.rect.top, lowestStaffLine);
        EXPECT_LE(ledger.rect.top, heads[0].y);
    }
}

TEST_F(EngravedPage, RowsOfAPageLeaveRoomForNotesFarOutsideTheStaff)
{
    // Tight spacing, a note five ledger lines below the staff in bar 0 and
    // five above it in bar 1; each bar fills a line of its own.
    CNoteStemFixture f(1, 2);
    PrepareBars(f, 200000);
    for (int bar = 0; bar < 2; ++bar) {
        f.System(bar)->SetParam(0, 100);
        CMeasure* measure = f.Measure(bar, 0);
        measure->SetParam(CMeasure::kSpaceAbove, 400);
        measure->SetParam(CMeasure::kSpaceBelow, 400);
        measure->SetParam(CMeasure::kLineSpacing, 200);
    }
    f.AddStem(f.AddColumn(f.Measure(0, 0), 8000), 0, 4, {{Own(0x7FF5), 0}});
    f.AddStem(f.AddColumn(f.Measure(1, 0), 8000), 0, 4, {{Own(0x8013), 0}})->SetHeight(kDown);
    f.Measure(0, 0)->RecomputeDurations(false);
    f.Measure(1, 0)->RecomputeDurations(false);
    f.doc.GetScore()->RefreshParts(nullptr);
    ASSERT_EQ(f.part->GetPageCount(), 1);
    CScorePage& page = *f.part->GetPage(0);
    ASSERT_EQ(page.GetLineCount(), 2);

    // Layout units from the page top, a head reaching half a step beyond its step.
    const auto reach = [&](int line, int32_t step, bool below) {
        CPageLine& row = *page.GetLine(line);
        CLineStaff& staff = *row.FirstLineStaff();
        const int64_t top = row.GetStaffTop(&staff);
        const int64_t y = top + (int64_t{staff.GetTopStep()} - step) * staff.GetStaffSpace() / 2;
        return y + (below ? 1 : -1) * staff.GetStaffSpace() / 4;
    };
    const int64_t firstBottom = reach(0, 0x7FF5, true);
    const int64_t secondTop = reach(1, 0x8013, false);
    EXPECT_LT(firstBottom, secondTop);
    // Each row's contents lie inside its own height.
    EXPECT_LE(firstBottom, int64_t{page.GetLineTop(page.GetLine(0))} + page.GetLine(0)->GetHeight());
    EXPECT_GE(secondTop, page.GetLineTop(page.GetLine(1)));
}

TEST_F(EngravedPage, RowsKeepTheirSpacingWhenTheNotesFitInIt)
{
    CNoteStemFixture f(1, 1);
    PrepareBars(f, 30000);
    f.Measure(0, 0)->SetParam(CMeasure::kSpaceAbove, 900);
    f.Measure(0, 0)->SetParam(CMeasure::kSpaceBelow, 700);
    f.Measure(0, 0)->SetParam(CMeasure::kLineSpacing, 200);
    f.AddStem(f.AddColumn(f.Measure(0, 0), 8000), 0, 4, {{Own(0x7FFE), 0}});
    f.Measure(0, 0)->RecomputeDurations(false);
    f.doc.GetScore()->RefreshParts(nullptr);
    CLineStaff& staff = *f.part->GetPage(0)->GetLine(0)->FirstLineStaff();
    EXPECT_EQ(staff.GetSpaceAbove(), 900);
    EXPECT_EQ(staff.GetSpaceBelow(), 700);
}


TEST_F(EngravedPage, AClefChangeAtTheStartOfABarInsideALineIsDrawnSmall)
{
    CNoteStemFixture f(1, 2);
    PrepareBars(f, 20000);
    CClefChunk* change = nullptr;
    f.Act([&](CEditTransaction* t) {
        change = InsertClefUndoable(t, f.Measure(1, 0), 0, t->NewObjectId());
        change->ChangeKindUndoable(t, kClefBass);
    });
    ASSERT_NE(change, nullptr);
    ASSERT_EQ(change->GetXPosition(), 0);
    f.AddStem(f.AddColumn(f.Measure(1, 0), 8000), 0, 4, {{Own(0x8002), 0}});
    f.Measure(1, 0)->RecomputeDurations(false);
    Draw(f);
    ASSERT_EQ(f.part->GetPage(0)->GetLineCount(), 1);
    const std::vector<Ink> small = GlyphsOf({kGlyphClefKind2 + kGlyphSmallClefOffset});
    const std::vector<Ink> heads = GlyphsOf({kGlyphFilledHead});
    ASSERT_EQ(small.size(), 1u);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_LT(small[0].right, heads[0].left);
    EXPECT_EQ(GlyphsOf({kGlyphClefKind1}).size(), 1u);
}


TEST_F(EngravedPage, AnnouncedSignaturesStandClearOfTheBarlineBeforeThem)
{
    // Bar 1 starts a new line in 3/4 with three flats: bar 0's line announces both.
    CNoteStemFixture f(1, 2);
    PrepareBars(f, 200000);
    f.Act([&](CEditTransaction* t) {
        f.System(1)->SetTimeSignatureUndoable(t, 3, 4);
        InsertKeySignatureUndoable(t, t->NewObjectId(), f.Measure(1, 0))->ChangeUndoable(t, 3, kFlatKind, true);
    });
    Draw(f);
    CScorePage& page = *f.part->GetPage(0);
    ASSERT_EQ(page.GetLineCount(), 2);
    const int s = StaffSpace();
    ASSERT_GT(s, 4);

    // The first line's signs lie above the second line's.
    const int firstLineBottom = [&] {
        std::vector<int> tops;
        for (const Bar& bar : Bars([](const Bar& b) { return b.Width() > 200 && b.Height() <= 3; }))
            tops.push_back(bar.rect.top);
        std::sort(tops.begin(), tops.end());
        return tops.at(4) + s;
    }();
    const auto onFirstLine = [&](const std::vector<Ink>& inks) {
        std::vector<Ink> kept;
        for (const Ink& ink : inks)
            if (ink.y < firstLineBottom + 2 * s)
                kept.push_back(ink);
        return kept;
    };
    const std::vector<Ink> flats = onFirstLine(GlyphsOf({kGlyphFlat}));
    const std::vector<Ink> threes = onFirstLine(GlyphsOf({kGlyphDigitZero + 3}));
    ASSERT_EQ(flats.size(), 3u);
    ASSERT_EQ(threes.size(), 1u);
    // The barline closing the first line: the rightmost tall rule above its bottom line.
    std::vector<Bar> rules = Bars([&](const Bar& b) {
        return b.Width() <= 4 && b.Height() >= 3 * s && b.rect.bottom <= firstLineBottom;
    });
    ASSERT_FALSE(rules.empty());
    const Bar barline = *std::max_element(rules.begin(), rules.end(),
                                          [](const Bar& a, const Bar& b) { return a.rect.left < b.rect.left; });
    // Key first, then time, all right of the barline and clear of it.
    EXPECT_GT(flats.front().left, barline.rect.right + s / 4);
    EXPECT_LT(flats.back().right, threes.front().left);
    EXPECT_GT(threes.front().left, barline.rect.right + s / 4);
}


TEST_F(EngravedPage, TempoMarksAndWordsAreDrawn)
{
    CNoteStemFixture f(1, 1);
    PrepareBars(f, 30000);
    f.Act([&](CEditTransaction* t) {
        InsertTempoMarkUndoable(t, f.Measure(0, 0), 4000, t->NewObjectId())->SetTempo(4, 0, 96, true);
    });
    auto word = std::make_unique<CTempoSymbolChunk>(f.doc.NewObjectId(), 4);
    word->SetXPosition(12000);
    f.Measure(0, 0)->InsertChunk(std::move(word));
    f.AddStem(f.AddColumn(f.Measure(0, 0), 8000), 0, 4, {{Own(0x8002), 0}});
    f.Measure(0, 0)->RecomputeDurations(false);
    Draw(f);
    std::vector<std::string> texts;
    for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Text))
        texts.push_back(p.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), " = 96  "), texts.end());
    EXPECT_EQ(GlyphsOf({kGlyphMetronomeQuarter}).size(), 1u);
    // The word, beside the mark's number and the bar number.
    EXPECT_EQ(texts.size(), 3u);
}

} // namespace
