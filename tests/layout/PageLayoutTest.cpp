// Pagination, page lines and line staves of a part made through the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "LayoutScore.h"
#include "PainterFixture.h"
#include "score/LayoutServices.h"

using Shape = std::vector<std::vector<std::vector<int>>>;

namespace {

// One staff of the defaults: 2286 above and below, five lines 609 apart.
constexpr int32_t kLineHeight = 2286 + 2286 + 4 * 609;

} // namespace

TEST(Pagination, ThreeBarsOf5000In12000AndTheJoiningMark)
{
    CLayoutScore s(1, 3);
    s.SetPrintable(12000, 100000);
    s.Layout();
    EXPECT_EQ(s.Shape(), (Shape{{{0, 1}, {2}}}));

    // Mark 2 on the barline between the second and third bar binds them.
    s.System(2)->GetStartBarline()->SetParam(CBarlineChunk::kParamLineBreak, 2);
    s.Layout();
    EXPECT_EQ(s.Shape(), (Shape{{{0}, {1, 2}}}));
    // The bound pair overflows its line and is scaled to it.
    EXPECT_EQ(s.System(1)->GetEffectiveWidth() + s.System(2)->GetEffectiveWidth(), 12000);
}

TEST(Pagination, MarkOneClosesTheLineAndTheNextLineStartsAPage)
{
    CLayoutScore s(1, 3);
    s.SetPrintable(20000, 100000);
    s.System(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamLineBreak, 1);
    s.Layout();
    EXPECT_EQ(s.Shape(), (Shape{{{0}}, {{1, 2}}}));
}

TEST(Pagination, SingleStripIgnoresMarksAndFitsItsHeight)
{
    CLayoutScore s(1, 4);
    s.SetPrintable(6000, 100000);
    s.System(2)->GetStartBarline()->SetParam(CBarlineChunk::kParamLineBreak, 1);
    s.Score().SetViewMode(CScore::kOneLineViewMode);
    s.Layout();
    EXPECT_EQ(s.Shape(), (Shape{{{0, 1, 2, 3}}}));
    const CScorePage& page = *s.part->GetPage(0);
    EXPECT_EQ(page.GetPaperWidth(), 4 * 5000 + 2000);
    EXPECT_EQ(page.GetPaperHeight(), 2000 + kLineHeight);
    // Natural widths: nothing is scaled.
    EXPECT_EQ(s.System(3)->GetEffectiveWidth(), 5000);
}

TEST(Pagination, ExactFitAndOneUnitMore)
{
    struct Case {
        int32_t height;
        Shape shape;
    };
    for (const Case& c : {Case{2 * kLineHeight, {{{0}, {1}}, {{2}}}},
                          Case{2 * kLineHeight - 1, {{{0}}, {{1}}, {{2}}}},
                          Case{2 * kLineHeight + 1, {{{0}, {1}}, {{2}}}}}) {
        CLayoutScore s(1, 3);
        s.SetPrintable(6000, c.height);
        s.Layout();
        EXPECT_EQ(s.Shape(), c.shape) << c.height;
    }
}

TEST(Pagination, TitleBandsCountOnTheFirstPageOnly)
{
    CLayoutScore s(1, 5);
    s.part->SetParam(0, 1); // show the title
    s.SetPrintable(6000, 2 * kLineHeight + 10);
    s.Layout();
    // The band leaves room for one line on the first page; later pages take two.
    EXPECT_EQ(s.Shape(), (Shape{{{0}}, {{1}, {2}}, {{3}, {4}}}));
    EXPECT_EQ(s.part->GetPage(0)->GetTitleBand(), CScorePage::kTitleBand);
    EXPECT_EQ(s.part->GetPage(1)->GetTitleBand(), 0);
}

TEST(Pagination, TheModelSeesTheFirstBarOfEveryLineOnEveryPage)
{
    CLayoutScore s(1, 5);
    s.SetPrintable(6000, 2 * kLineHeight + 10);
    s.Layout();
    ASSERT_EQ(s.Shape(), (Shape{{{0}, {1}}, {{2}, {3}}, {{4}}}));
    std::vector<const CSystem*> expected;
    for (int n = 0; n < 5; ++n)
        expected.push_back(s.System(n));
    EXPECT_EQ(LayoutServices().LineStarts(*s.part), expected);
    // With two bars a line, the second and fourth bar start none.
    s.SetPrintable(10000, 2 * kLineHeight + 10);
    s.Layout();
    ASSERT_EQ(s.Shape(), (Shape{{{0, 1}, {2, 3}}, {{4}}}));
    EXPECT_EQ(LayoutServices().LineStarts(*s.part),
              (std::vector<const CSystem*>{s.System(0), s.System(2), s.System(4)}));
}

TEST(Pagination, ATooWideSystemFormsALineOfItsOwn)
{
    CLayoutScore s(1, 3);
    s.System(1)->SetWidth(30000);
    s.SetPrintable(12000, 100000);
    s.Layout();
    EXPECT_EQ(s.Shape(), (Shape{{{0}, {1}, {2}}}));
    EXPECT_EQ(s.System(1)->GetEffectiveWidth(), 12000);
}

TEST(Pagination, PagesAreNumberedInScoreOrder)
{
    CLayoutScore s(1, 3);
    s.AddPart(1, 2, 5000);
    s.SetPrintable(6000, kLineHeight);
    s.Layout();
    const auto& pages = s.Score().GetAllPages();
    ASSERT_EQ(pages.size(), 5U);
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i]->GetPageNumberInScore(), static_cast<int>(i));
    EXPECT_EQ(pages[3]->GetPart(), s.Score().GetPart(1));
    EXPECT_EQ(pages[3]->GetPageNumberInPart(), 0);
    // Removing a part drops its pages from the list.
    s.Score().RemovePart(0);
    EXPECT_EQ(s.Score().GetAllPages().size(), 2U);
}

// A part paginated on its own (margin and width commands do) leaves the
// score's page list holding its new pages, not the ones it replaced.
TEST(Pagination, APartPaginatedAloneRenewsTheScoresPageList)
{
    CLayoutScore s(1, 3);
    s.AddPart(1, 2, 5000);
    s.SetPrintable(6000, kLineHeight);
    s.Layout();
    s.SetPrintable(12000, kLineHeight);
    s.part->Paginate();
    std::vector<CScorePage*> expected;
    for (int p = 0; p < s.Score().GetPartCount(); ++p)
        for (const auto& page : s.Score().GetPart(p)->GetPages())
            expected.push_back(page.get());
    EXPECT_EQ(s.Score().GetAllPages(), expected);
    ASSERT_EQ(expected.size(), 4U) << "the first part's three bars now fit two pages";
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i]->GetPageNumberInScore(), static_cast<int>(i));
}

// ------------------------------------------------------------ lines

TEST(PageLines, EveryStaffHiddenStillShowsTheFirstStaff)
{
    CLayoutScore s(3, 2);
    s.SetPrintable(20000, 100000);
    for (int system = 0; system < 2; ++system)
        for (int staff = 0; staff < 3; ++staff)
            s.Measure(system, staff)->SetShown(false);
    s.Measure(1, 2)->SetShown(true);
    s.Layout();
    const CPageLine& line = *s.part->GetPage(0)->GetLine(0);
    // Staff 3 shows in one system, so across the whole line; no other staff shows.
    ASSERT_EQ(line.GetLineStaffCount(), 1);
    EXPECT_EQ(line.GetLineStaff(0)->GetStaffIndex(), 2);
    EXPECT_TRUE(s.Measure(0, 2)->IsLaidOut());
    EXPECT_FALSE(s.Measure(0, 0)->IsLaidOut());

    s.Measure(1, 2)->SetShown(false);
    s.Layout();
    const CPageLine& hidden = *s.part->GetPage(0)->GetLine(0);
    ASSERT_EQ(hidden.GetLineStaffCount(), 1);
    EXPECT_EQ(hidden.GetLineStaff(0)->GetStaffIndex(), 0);
}

TEST(PageLines, GroupsCloseAtTheirVisibleStaves)
{
    CLayoutScore s(4, 1);
    s.SetPrintable(20000, 100000);
    // A bracket over staves 1-3 and a brace over staves 3-4.
    s.Grid().GetStaff(0)->SetBracketing(kGroupBracket | kGroupBracketStart);
    s.Grid().GetStaff(1)->SetBracketing(kGroupBracket);
    s.Grid().GetStaff(2)->SetBracketing(kGroupBracket | kGroupBracketEnd | kGroupBrace | kGroupBraceStart);
    s.Grid().GetStaff(3)->SetBracketing(kGroupBrace | kGroupBraceEnd);
    s.Measure(0, 0)->SetShown(false);
    s.Measure(0, 2)->SetShown(false);
    s.Layout();
    const CPageLine& line = *s.part->GetPage(0)->GetLine(0);
    ASSERT_EQ(line.GetLineStaffCount(), 2);
    const uint32_t second = line.GetLineStaff(0)->GetGroupFlags();
    const uint32_t fourth = line.GetLineStaff(1)->GetGroupFlags();
    // The bracket starts and ends at staff 2, the brace starts at staff 4.
    EXPECT_EQ(second & (kGroupBracketStart | kGroupBracketEnd), kGroupBracketStart | kGroupBracketEnd);
    EXPECT_EQ(fourth & (kGroupBraceStart | kGroupBraceEnd), kGroupBraceStart | kGroupBraceEnd);
    EXPECT_EQ(second & (kGroupBarlineStart | kGroupBarline), kGroupBarlineStart | kGroupBarline);
}

TEST(PageLines, SqueezeTooLargeChangesNothingAndHeightIsCached)
{
    CLayoutScore s(2, 1);
    s.SetPrintable(20000, 100000);
    s.Layout();
    CPageLine& line = *s.part->GetPage(0)->GetLine(0);
    const int32_t height = line.GetHeight();
    EXPECT_EQ(height, 2 * kLineHeight);
    line.Squeeze(4 * 2286 + 1);
    EXPECT_EQ(line.GetHeight(), height);
    line.Squeeze(4 * 2286);
    EXPECT_EQ(line.GetHeight(), 2 * 2436);
}

TEST(PageLines, AFirstLineTallerThanThePageIsSqueezed)
{
    CLayoutScore s(2, 1);
    s.SetPrintable(20000, 2 * kLineHeight - 2286);
    s.Layout();
    CPageLine& line = *s.part->GetPage(0)->GetLine(0);
    EXPECT_EQ(s.part->GetPageCount(), 1);
    EXPECT_LE(line.GetHeight(), 2 * kLineHeight - 2286);
    EXPECT_GE(line.GetHeight(), 2 * kLineHeight - 2286 - 4);
}

TEST(PageLines, HeadAndEndAreas)
{
    CLayoutScore s(1, 4, 6000);
    s.SetPrintable(12000, 100000);
    s.Act([&](CEditTransaction* t) {
        s.System(1)->GetStartBarline()->ChangeParamUndoable(t, CBarlineChunk::kParamKind, CBarlineChunk::kLeftRepeat);
        s.System(2)->SetTimeSignatureUndoable(t, 3, 4);
    });
    s.Layout();
    ASSERT_EQ(s.Shape(), (Shape{{{0, 1}, {2, 3}}}));
    const int32_t a = 609;
    const auto& first = s.part->GetPage(0)->GetLine(0)->GetEntries();
    // A later system: no clef, but room for the start-repeat sign.
    EXPECT_EQ(first[1].clefEnd, a / 2 + a / 2 + a);
    EXPECT_EQ(first[1].musicStart, first[1].timeEnd);
    // The time change announced at the line's end reserves 2a, half a space
    // clear of the barline.
    EXPECT_EQ(first[1].courtesyTime, 2 * a);
    EXPECT_EQ(first[1].endWidth, 2 * a + a / 2);
    EXPECT_EQ(first[0].endWidth, 0);
    EXPECT_EQ(s.System(1)->GetRightReserve(), 2 * a + a / 2);
    const auto& second = s.part->GetPage(0)->GetLine(1)->GetEntries();
    // The part's last line keeps no end area; the time change is in its head.
    EXPECT_EQ(second[1].endWidth, 0);
    EXPECT_EQ(second[0].timeEnd, second[0].keyEnd + 2 * a);
}

TEST(PageLines, StretchOfAnEmptyLineDividesByNothing)
{
    CStaffMarker::Pool markers;
    CPageLine line(&markers);
    line.SetWidth(1000); // no systems: natural width sum 0
    EXPECT_EQ(line.GetAvailableWidth(), 1000);
    EXPECT_EQ(line.GetHeight(), 0);
}

// ------------------------------------------------------------ registration and hit tests

class PageDrawing : public PainterTest {};

TEST_F(PageDrawing, RegistrationAdvancesByTheLineHeightAndStavesAreFound)
{
    CLayoutScore s(2, 2);
    s.SetPrintable(20000, 100000);
    s.Grid().GetSystem(0)->SetParam(0, 300); // vertical margin
    s.Grid().GetSystem(0)->SetParam(4, 500); // top extra
    s.Layout();
    CScorePage& page = *s.part->GetPage(0);
    CPageLine& line = *page.GetLine(0);
    painter.SetScale(100.0);
    painter.Reset(kArrangeOneAtATime);
    painter.RegisterPageGeometry(&page, 1, 1, 0, 0, 0, 0, 0, 0, false);
    const int before = painter.GetOriginY();
    line.RegisterGeometry(painter);
    EXPECT_EQ(painter.GetOriginY() - before, line.GetHeight());
    EXPECT_EQ(line.GetHeight(), 2 * kLineHeight + 500 + 600);

    page.UpdateLinePositions(painter);
    CLineStaff& lower = *line.GetLineStaff(1);
    const auto [pageIndex, staffIndex] = painter.FindStaffRecord(&lower);
    ASSERT_GE(staffIndex, 0);
    const StaffGeometry& geometry = painter.Pages()[pageIndex].staves[staffIndex];
    // y of a step: the top line is step 0x8008, each step half a space.
    const auto yOf = [&](int step) { return geometry.topLineY + (0x8008 - step) * geometry.space / 2; };
    const int32_t x = lower.GetXStart() + 100;
    EXPECT_EQ(line.FindStaffAt(x, yOf(0x8000), painter), &lower);
    EXPECT_EQ(line.FindStaffAt(x, yOf(0x8008), painter), &lower);
    EXPECT_EQ(line.FindStaffAt(x, yOf(0x7FFF), painter), nullptr);
    EXPECT_NE(line.FindStaffAt(x, yOf(0x8009), painter), &lower);
}

TEST(PageSettings, ApplicationSwitchesComeThroughTheDocument)
{
    CLayoutScore s(1, 1);
    const CScoreDocModel* doc = s.Score().GetDocument();
    ASSERT_EQ(doc, &s.doc);
    struct Case {
        uint32_t id;
        int32_t byDefault;
    };
    // Show margins, print note values on tablature, print colours.
    const Case cases[] = {{66, 0}, {72, 1}, {1539, 0}};
    IPropertiesOwner application;
    application.BeginPrefSet(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CScoreDocModel::ModelSettingOf(nullptr, c.id), c.byDefault);
        EXPECT_EQ(CScoreDocModel::ModelSettingOf(doc, c.id), c.byDefault) << "no settings";
        application.DefineBool(c.id, false, c.byDefault != 0);
    }
    s.doc.SetApplicationSettings(&application);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CScoreDocModel::ModelSettingOf(doc, c.id), c.byDefault);
        application.SetPrefBool(c.id, c.byDefault == 0);
        EXPECT_EQ(CScoreDocModel::ModelSettingOf(doc, c.id), c.byDefault == 0 ? 1 : 0) << "switched";
    }
    s.doc.SetApplicationSettings(nullptr);
}
