// System widths kept in proportion when the page formats of a part change.

#include <gtest/gtest.h>

#include "LayoutScore.h"
#include "layout/SystemWidthSnapshot.h"

namespace {

// Checks that system widths follow the printable width of their lines. A snapshot captures the
// widths of a part, grouped by line width, and applying it multiplies them by the new line width
// over the recorded one. The tests reach this directly through Capture and Apply, and through
// ApplyPageTemplatesUndoable, where the reformat argument decides whether widths change at all.
// Widths reads the result back in system order.
std::vector<int32_t> Widths(CLayoutScore& s)
{
    std::vector<int32_t> widths;
    for (int n = 0; n < s.Grid().GetSystemCount(); ++n)
        widths.push_back(s.System(n)->GetWidth());
    return widths;
}

CPageTemplates TemplatesOfWidth(CLayoutScore& s, int32_t printable)
{
    // Works on a copy, so the part keeps its own format until the templates are applied. Adding
    // both margins to the paper width makes the printable width come out as exactly the value
    // asked for.
    CPageTemplates templates = s.part->GetPageTemplates();
    CPageFormat format = templates.FormatAt(0);
    format.paperWidth = printable + format.leftMargin + format.rightMargin;
    templates.SetFormat(0, format);
    return templates;
}

} // namespace

TEST(SystemWidthSnapshot, APartWithoutPagesRecordsNothing)
{
    CLayoutScore s(1, 3);
    s.part->ClearPages();
    ASSERT_EQ(s.part->GetPageCount(), 0);
    CSystemWidthSnapshot snapshot(nullptr, *s.part);
    snapshot.Capture(false);
    EXPECT_TRUE(snapshot.GetRecords().empty());
    const auto before = Widths(s);
    s.Act([&](CEditTransaction* t) { snapshot.Apply(t); });
    EXPECT_EQ(Widths(s), before);
}

TEST(SystemWidthSnapshot, WidthsScaleWithTheirLinesAvailableWidth)
{
    CLayoutScore s(1, 3, 30000);
    s.System(2)->SetWidth(20000);
    s.SetPrintable(80000, 60000);
    CSystemWidthSnapshot snapshot(nullptr, *s.part);
    snapshot.Capture(true);
    // All three systems sit on lines of the same width, so they share one record.
    ASSERT_EQ(snapshot.GetRecords().size(), 1u);
    const auto& record = snapshot.GetRecords().front();
    ASSERT_EQ(record.lineWidth, 80000);
    EXPECT_EQ(record.systemWidths, (std::vector<int32_t>{30000, 30000, 20000}));

    // Unchanged formats: ratio 1.
    s.Act([&](CEditTransaction* t) { snapshot.Apply(t); });
    EXPECT_EQ(Widths(s), (std::vector<int32_t>{30000, 30000, 20000}));

    const auto bytesBefore = s.Grid().GetSystem(0)->GetWidth();
    const CPageTemplates wider = TemplatesOfWidth(s, 100000);
    s.Act([&](CEditTransaction* t) { s.part->ApplyPageTemplatesUndoable(t, wider, true, nullptr); });
    // The ratio is 100000 / 80000 = 1.25: 30000 becomes 37500 and 20000 becomes 25000.
    EXPECT_EQ(Widths(s), (std::vector<int32_t>{37500, 37500, 25000}));
    EXPECT_EQ(s.part->GetPageTemplates().FormatAt(0).paperWidth, wider.FormatAt(0).paperWidth);
    // A single undo has to bring back both the widths and the templates.
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Widths(s), (std::vector<int32_t>{30000, 30000, 20000}));
    EXPECT_NE(s.part->GetPageTemplates().FormatAt(0).paperWidth, wider.FormatAt(0).paperWidth);
    EXPECT_EQ(bytesBefore, 30000);

    // Without reformat only the templates change.
    s.Act([&](CEditTransaction* t) { s.part->ApplyPageTemplatesUndoable(t, wider, false, nullptr); });
    EXPECT_EQ(Widths(s), (std::vector<int32_t>{30000, 30000, 20000}));
}
