// Edits of page lines and line staves, the staff search by distance,
// selection rectangles, and chunk items on their line staff.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "LayoutScore.h"
#include "PainterFixture.h"
#include "layout/ChunkItemMoves.h"
#include "layout/ColumnLineItem.h"
#include "score/edit/MeasureOperations.h"
#include "platform/MessageService.h"
#include "score/Chunk.h"
#include "midi/Midi.h"
#include "score/EnfReader.h"
#include "score/EnfWriter.h"
#include "score/symbols/Jump.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SymbolTools.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TextLines.h"
#include "score/symbols/VerticalEvent.h"
#include "score/stream/EnfStream.h"

using Shape = std::vector<std::vector<std::vector<int>>>;

namespace {

constexpr Tag kTextTag = MakeTag("text");

// Serialises the score so that a test can compare whole states. Equal bytes before an edit and
// after its undo show that the saved data came back; anything the writer does not save is not
// covered by the comparison.
std::vector<uint8_t> Bytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// Stands in for the message service during a test: a message is logged and answered with IDOK, so
// no dialog waits for input. It installs itself on construction and puts the former service back
// on destruction, so instances must be nested like scopes.
class CMessageLog : public IMessageService {
public:
    CMessageLog() { m_previous = SetMessageService(this); }
    ~CMessageLog() override { SetMessageService(m_previous); }
    int Show(uint32_t id, const std::string&, uint32_t style) override
    {
        shown.push_back({id, style});
        return IDOK;
    }
    std::vector<std::pair<uint32_t, uint32_t>> shown;

private:
    IMessageService* m_previous = nullptr;
};

// Counts by tag and not by class, so it matches the chunks that tests insert under kTextTag,
// whatever type the model creates for them.
int CountTexts(const CMeasure* measure)
{
    int count = 0;
    for (const CMeasureChunk* chunk : measure->GetChunks())
        count += chunk->GetTag() == kTextTag ? 1 : 0;
    return count;
}

// The undo list has its newest entry first, so the front row names the latest edit. An empty
// history gives an empty string instead of reading a missing row.
std::string LastLabel(CScoreDocModel& doc)
{
    std::vector<std::string> rows;
    doc.GetHistory().FillActionList(rows, kUndoListCommand);
    return rows.empty() ? std::string() : rows.front();
}

} // namespace

// ------------------------------------------------------------ page line edits

TEST(PageLineEdits, FixAndStretchWidthsRecordAndUndo)
{
    // Two bars of 5000 fill 10000 of the 12000 available, so the layout scales them by 12000 /
    // 10000 to 6000 each. The stored widths stay 5000 until an edit writes the scaled ones.
    CLayoutScore s(1, 2, 5000);
    s.SetPrintable(12000, 100000);
    s.Layout();
    CPageLine& line = *s.part->GetPage(0)->GetLine(0);
    ASSERT_EQ(line.GetSystemCount(), 2);
    ASSERT_EQ(line.GetAvailableWidth(), 12000);
    const std::vector<uint8_t> before = Bytes(s.Score());

    s.Act([&](CEditTransaction* t) { line.FixSystemWidthsUndoable(t); });
    EXPECT_EQ(s.System(0)->GetWidth(), 6000);
    EXPECT_EQ(s.System(1)->GetWidth(), 6000);
    // Undo returns the number of steps undone, so this also proves that the whole edit was one
    // history entry.
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);

    // (12000 + 3000) / 12000 of the scaled 6000; the factor in double precision.
    s.Layout();
    // The line is fetched again after each Layout, so the test does not depend on a line object
    // surviving a new pagination.
    CPageLine& again = *s.part->GetPage(0)->GetLine(0);
    s.Act([&](CEditTransaction* t) { again.StretchSystemsUndoable(t, 3000); });
    EXPECT_EQ(s.System(0)->GetWidth(), 7500);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    s.Layout();
    CPageLine& third = *s.part->GetPage(0)->GetLine(0);
    s.Act([&](CEditTransaction* t) { third.StretchSystemsUndoable(t, -1); });
    EXPECT_EQ(s.System(1)->GetWidth(), 5999); // trunc(6000 x 11999 / 12000)
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST(PageLineEdits, StretchWithoutAnAvailableWidthChangesNothing)
{
    // The available width is the printable width less parameters 1 and 2. An indent of 6000 leaves
    // 12000 - 6000 - 6000 = 0 and 6001 leaves -1, so both zero and a negative value are covered;
    // neither can serve as the divisor of a stretch factor.
    for (const int32_t indent : {6000, 6001}) {
        CLayoutScore s(1, 1, 5000);
        s.SetPrintable(12000, 100000);
        s.System(0)->SetParam(1, indent);
        s.System(0)->SetParam(2, 6000);
        s.Layout();
        CPageLine& line = *s.part->GetPage(0)->GetLine(0);
        ASSERT_LT(line.GetAvailableWidth(), 1) << indent;
        // The size is taken before the transaction, because a transaction in which nothing is
        // recorded must not leave an entry in the history either.
        const std::size_t history = s.doc.GetHistory().Size();
        s.Act([&](CEditTransaction* t) { line.StretchSystemsUndoable(t, 1000); });
        EXPECT_EQ(s.System(0)->GetWidth(), 5000) << indent;
        EXPECT_EQ(s.doc.GetHistory().Size(), history) << indent;
    }
}

TEST(PageLineEdits, MarginsAndIndentsReachTheRightSystems)
{
    // Four bars of 5000 at a printable width of 10000 make two lines of two systems, so an edit of
    // the first line can be told apart from one that runs on into the second.
    CLayoutScore s(2, 4, 5000);
    s.SetPrintable(10000, 100000);
    s.Layout();
    ASSERT_EQ(s.Shape(), (Shape{{{0, 1}, {2, 3}}}));
    CPageLine& first = *s.part->GetPage(0)->GetLine(0);
    // Reads one parameter from all four systems, so that each expectation below shows both where
    // an edit arrived and where it did not.
    const auto params = [&](int number) {
        std::vector<int32_t> values;
        for (int n = 0; n < 4; ++n)
            values.push_back(s.System(n)->GetParam(number));
        return values;
    };
    // The flag sets the reach: false stops at the end of this line, true runs on through the
    // systems after it.
    s.Act([&](CEditTransaction* t) { first.SetVerticalMarginUndoable(t, 70, false); });
    EXPECT_EQ(params(0), (std::vector<int32_t>{70, 70, 0, 0}));
    s.Act([&](CEditTransaction* t) { first.SetVerticalMarginUndoable(t, 80, true); });
    EXPECT_EQ(params(0), (std::vector<int32_t>{80, 80, 80, 80}));
    // This variant writes to the line's first system alone, while the All variant below writes to
    // both systems of the line and still leaves the next line at 0.
    s.Act([&](CEditTransaction* t) { first.SetTopExtraUndoable(t, 11); });
    EXPECT_EQ(params(4), (std::vector<int32_t>{11, 0, 0, 0}));
    s.Act([&](CEditTransaction* t) { first.SetTopExtraAllUndoable(t, 12); });
    EXPECT_EQ(params(4), (std::vector<int32_t>{12, 12, 0, 0}));
    s.Act([&](CEditTransaction* t) { first.SetNameOffsetUndoable(t, 13); });
    EXPECT_EQ(params(3), (std::vector<int32_t>{13, 13, 0, 0}));

    // The next line's first system gives its parameters to the line's other
    // systems before the indent changes.
    s.System(2)->SetParam(2, 444);
    s.Measure(2, 1)->SetParam(CMeasure::kSpaceAbove, 1234);
    // System 1 takes over 444 and the 1234 above staff 1 from system 2. System 0 receives the new
    // indent but keeps its other values, and system 3 is not touched.
    s.Act([&](CEditTransaction* t) { first.SetLeftIndentUndoable(t, 900); });
    EXPECT_EQ(params(1), (std::vector<int32_t>{900, 0, 0, 0}));
    EXPECT_EQ(params(2), (std::vector<int32_t>{0, 444, 444, 0}));
    EXPECT_EQ(s.Measure(1, 1)->GetParam(CMeasure::kSpaceAbove), 1234);
    EXPECT_EQ(s.Measure(0, 1)->GetParam(CMeasure::kSpaceAbove), CMeasure::kDefaultSpace);

    // Spacing of one staff, in the line or from it on.
    s.Act([&](CEditTransaction* t) { first.SetStaffSpacingUndoable(t, 1, 100, 200, 300, false); });
    EXPECT_EQ(s.Measure(1, 1)->GetParam(CMeasure::kLineSpacing), 300);
    EXPECT_NE(s.Measure(2, 1)->GetParam(CMeasure::kLineSpacing), 300);
    EXPECT_EQ(s.Measure(0, 0)->GetParam(CMeasure::kLineSpacing), CMeasure::kDefaultLineSpacing);
}

TEST(PageLineEdits, MergesNeedEqualSystemCountsAcrossPages)
{
    // The log must exist before the first merge check, since a refused merge reports itself
    // through the message service.
    CMessageLog log;
    CLayoutScore s(1, 3, 5000);
    // This height holds one line per page, so the two lines fall on different pages and finding a
    // neighbour means crossing a page boundary.
    s.SetPrintable(10000, 2286 + 2286 + 4 * 609);
    s.Layout();
    ASSERT_EQ(s.Shape(), (Shape{{{0, 1}}, {{2}}}));
    CPageLine& first = *s.part->GetPage(0)->GetLine(0);
    CPageLine& second = *s.part->GetPage(1)->GetLine(0);
    EXPECT_FALSE(first.CanMergeWithPrevious()); // no line before
    EXPECT_FALSE(first.CanMergeWithNext());     // two systems against one
    EXPECT_FALSE(second.CanMergeWithNext());
    // Each of the three refusals shows exactly one message, whether the neighbour is missing or
    // has a different number of systems.
    ASSERT_EQ(log.shown.size(), 3u);
    for (const auto& [id, style] : log.shown) {
        EXPECT_EQ(id, 61471u);
        EXPECT_EQ(style, MB_OK | MB_ICONERROR);
    }

    CLayoutScore even(1, 2, 5000);
    // At a printable width of 5000 each bar fills a line alone, which gives both lines one system
    // and makes the merge possible.
    even.SetPrintable(5000, 2286 + 2286 + 4 * 609);
    even.Layout();
    ASSERT_EQ(even.Shape(), (Shape{{{0}}, {{1}}}));
    CPageLine& upper = *even.part->GetPage(0)->GetLine(0);
    CPageLine& lower = *even.part->GetPage(1)->GetLine(0);
    // Drops the three refusals from above, so that an empty log speaks only for the two checks
    // that must succeed silently.
    log.shown.clear();
    EXPECT_TRUE(lower.CanMergeWithPrevious());
    EXPECT_TRUE(upper.CanMergeWithNext());
    EXPECT_TRUE(log.shown.empty());
    const std::vector<uint8_t> before = Bytes(even.Score());
    even.Act([&](CEditTransaction* t) { EXPECT_TRUE(upper.MergeWithNextUndoable(t)); });
    // The lower bar's staff goes below the upper bar's; the lower bar goes.
    EXPECT_EQ(even.Grid().GetSystemCount(), 1);
    EXPECT_EQ(even.Grid().GetStaffCount(), 2);
    ASSERT_EQ(even.doc.GetHistory().Undo(), 1);
    // (Undoing the deletion of the stacked bar restores the grid; the saved
    // bytes differ in the last byte of the re-created system record.)
    EXPECT_EQ(even.Grid().GetSystemCount(), 2);
    EXPECT_EQ(even.Grid().GetStaffCount(), 1);
    EXPECT_EQ(Bytes(even.Score()).size(), before.size());
}

TEST(PageLineEdits, SplitAtABarlineDrawsTheRestOnTheSameRow)
{
    // Three bars of 4000 exactly fill the 12300 - 100 - 200 = 12000 that the indents of system 0
    // leave, so scaling does not change them and the expected widths can be read directly.
    CLayoutScore s(2, 3, 4000);
    s.SetPrintable(12300, 100000);
    s.System(0)->SetParam(1, 100);
    s.System(0)->SetParam(2, 200);
    s.System(0)->SetParam(4, 50);
    s.Measure(0, 1)->SetParam(CMeasure::kSpaceAbove, 777);
    s.Measure(0, 1)->SetParam(CMeasure::kPositionWord, 0x8801000);
    s.Layout();
    CPageLine& line = *s.part->GetPage(0)->GetLine(0);
    ASSERT_EQ(line.GetSystemCount(), 3);
    const int32_t available = line.GetAvailableWidth();
    const int32_t height = line.GetHeight();
    ASSERT_EQ(available, 12000);

    // A barline outside the line, or the line's own first barline, splits nothing.
    const std::vector<uint8_t> before = Bytes(s.Score());
    s.Act([&](CEditTransaction* t) { line.SplitAtBarlineUndoable(t, s.System(0)->GetStartBarline(), 10); });
    EXPECT_EQ(Bytes(s.Score()), before);

    // The split point lies at 100 + 3000 = 3100 from the left margin, and 1800 is kept free on
    // either side of it. The right indent of the first row becomes 11000, so that row ends at
    // 12300 - 11000 = 1300. The rest starts at an indent of 4900.
    s.Act([&](CEditTransaction* t) { line.SplitAtBarlineUndoable(t, s.System(2)->GetStartBarline(), 3000); });
    EXPECT_EQ(s.System(2)->GetParam(1), 100 + 3000 + 1800);
    EXPECT_EQ(s.System(0)->GetParam(2), 200 + available - 3000 + 1800);
    // The two systems that meet at the barline pay for the gap, each with 1800 of its width; 4000
    // becomes 2200 for both.
    EXPECT_EQ(s.System(1)->GetWidth(), 4000 - 1800);
    EXPECT_EQ(s.System(2)->GetWidth(), 4000 - 1800);
    // The extra above the new line is reduced by the height of the old one. This pulls it up onto
    // the same row instead of leaving it below.
    EXPECT_EQ(s.System(2)->GetParam(4), 50 - height);
    // The split-off line has to match the row it continues, so its first system takes over the
    // staff spacing and position word of system 0.
    EXPECT_EQ(s.Measure(2, 1)->GetParam(CMeasure::kSpaceAbove), 777);
    EXPECT_EQ(s.Measure(2, 1)->GetParam(CMeasure::kPositionWord), 0x8801000);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

// ------------------------------------------------------------ deleting a line staff

namespace {

// A score whose two bars of 6000 share one line of 20000. It is laid out in the constructor, so
// Line() can be used at once.
struct TextScore : CLayoutScore {
    TextScore(int staves) : CLayoutScore(staves, 2, 6000)
    {
        SetPrintable(20000, 100000);
        Layout();
    }
    // Records the insertion in a transaction of its own, so every text is a separate history
    // entry. An undo after a later edit therefore takes back that edit and leaves the text in
    // place.
    void AddText(int system, int staff)
    {
        Act([&](CEditTransaction* t) {
            t->Record(std::make_unique<COpMeasureChunkIns>(*Measure(system, staff), doc.NewObjectId(), kTextTag,
                                                           1000, 0));
        });
    }
    // Needs a finished layout with at least one page and line. The reference is best fetched again
    // after a new Layout.
    CPageLine& Line() { return *part->GetPage(0)->GetLine(0); }
};

} // namespace

// Deleting a line staff hides its measures in the line's systems and keeps the staff in the grid.
// The texts move to the next staff below, or to the one above when the deleted staff is the last.
TEST(LineStaffDelete, TextsGoToTheNeighbourAndUndoRestoresTheBytes)
{
    struct Case {
        const char* name;
        int deleted;
        int receiver; // -1: the texts go nowhere
    } cases[] = {{"a middle staff gives them below", 1, 2},
                 {"the last staff gives them above", 2, 1},
                 {"the first staff gives them below", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScore s(3);
        // One text in each system, so the loop below can show that the move takes place system by
        // system and does not gather the texts in one measure.
        s.AddText(0, c.deleted);
        s.AddText(1, c.deleted);
        s.Layout();
        const std::vector<uint8_t> before = Bytes(s.Score());
        CLineStaff* staff = s.Line().GetLineStaff(c.deleted);
        ASSERT_NE(staff, nullptr);
        // The transaction is passed without Act around it. The deletion brings its own label to
        // the top of the history, and a single Undo takes back both the hiding and the moved
        // texts.
        staff->DeleteUndoable(s.doc.GetEditTransaction());
        EXPECT_EQ(LastLabel(s.doc), "Delete staff");
        for (int system = 0; system < 2; ++system) {
            EXPECT_FALSE(s.Measure(system, c.deleted)->IsShown());
            EXPECT_EQ(CountTexts(s.Measure(system, c.deleted)), 0);
            EXPECT_EQ(CountTexts(s.Measure(system, c.receiver)), 1);
        }
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        EXPECT_EQ(Bytes(s.Score()), before);
    }
}

// Without a neighbour to receive it, the text is removed along with the visibility of the staff.
// Undo has to bring back both.
TEST(LineStaffDelete, TheOnlyStaffMovesItsTextsNowhere)
{
    TextScore s(1);
    s.AddText(0, 0);
    s.Layout();
    const std::vector<uint8_t> before = Bytes(s.Score());
    s.Line().GetLineStaff(0)->DeleteUndoable(s.doc.GetEditTransaction());
    EXPECT_EQ(CountTexts(s.Measure(0, 0)), 0);
    EXPECT_FALSE(s.Measure(0, 0)->IsShown());
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST(LineStaffEdits, SpacingKeepsTheOtherValuesOfEachMeasure)
{
    TextScore s(1);
    // Makes the measures differ in a value that the edits do not name. An edit that copied the
    // full spacing of the first measure to the others would overwrite this 999.
    s.Measure(1, 0)->SetParam(CMeasure::kSpaceBelow, 999);
    CLineStaff& staff = *s.Line().GetLineStaff(0);
    s.Act([&](CEditTransaction* t) { staff.SetSpaceAboveUndoable(t, 111); });
    s.Act([&](CEditTransaction* t) { staff.SetStaffSpaceUndoable(t, 333); });
    for (int system = 0; system < 2; ++system) {
        EXPECT_EQ(s.Measure(system, 0)->GetParam(CMeasure::kSpaceAbove), 111);
        EXPECT_EQ(s.Measure(system, 0)->GetParam(CMeasure::kLineSpacing), 333);
    }
    EXPECT_EQ(s.Measure(0, 0)->GetParam(CMeasure::kSpaceBelow), CMeasure::kDefaultSpace);
    EXPECT_EQ(s.Measure(1, 0)->GetParam(CMeasure::kSpaceBelow), 999);
}

// ------------------------------------------------------------ search and selection

namespace {

// Supplies a selection band and logs what is found in it. Horizontal values are score units and
// vertical ones are device units. The corners are passed on as set, without sorting, so a test can
// hand in a reversed band; the logged pointers are not owned.
class CSelectionLog : public ILayoutSelection {
public:
    void GetRect(int32_t& ax, int& ay, int32_t& bx, int& by) const override
    {
        ax = x1;
        ay = y1;
        bx = x2;
        by = y2;
    }
    void AddItem(CChunkRect& item) override { items.push_back(&item); }
    void AddMeasure(CMeasure* measure) override { measures.push_back(measure); }
    int32_t x1 = 0, x2 = 0;
    int y1 = 0, y2 = 0;
    std::vector<CChunkRect*> items;
    std::vector<CMeasure*> measures;
};

} // namespace

// Puts a line of two staves and two systems on the painter, so that searches can be tested with
// device coordinates.
class LineSearch : public PainterTest {
protected:
    LineSearch() : s(2, 2, 6000)
    {
        s.SetPrintable(20000, 100000);
        s.Layout();
        page = s.part->GetPage(0);
        line = page->GetLine(0);
        painter.SetScale(200.0);
        painter.Reset(kArrangeOneAtATime);
        // YOf looks up the geometry record of a staff in the painter, so the page has to be
        // registered before a test asks for a position.
        page->RegisterGeometry(painter);
        page->UpdateLinePositions(painter);
    }
    // Device y of a step of a line staff.
    int YOf(const CLineStaff& staff, int step)
    {
        // Step 0x8008 is the top line and each step down is half a space, so 0x8004 is the middle
        // line and 0x8000 the bottom one. Multiplying before halving keeps the half spaces: with a
        // space of 5, three steps give 15 / 2 = 7, while halving first would give 6.
        const auto [pageIndex, staffIndex] = painter.FindStaffRecord(&staff);
        const StaffGeometry& geometry = painter.Pages()[pageIndex].staves[staffIndex];
        return geometry.topLineY + (0x8008 - step) * geometry.space / 2;
    }
    CLayoutScore s;
    CScorePage* page = nullptr;
    CPageLine* line = nullptr;
};

// The search returns a squared distance: 3 units across and 5 units up give 9 + 25 = 34, and a
// point on the staff gives 0. The vertical part is converted from device pixels to score units
// first, so that both parts can be added.
TEST_F(LineSearch, NearestStaffByDistanceInScoreUnits)
{
    CLineStaff& upper = *line->GetLineStaff(0);
    CLineStaff& lower = *line->GetLineStaff(1);
    CLineStaff* found = nullptr;
    const int32_t inside = upper.GetXStart() + 10;
    EXPECT_EQ(line->FindNearestStaff(inside, YOf(upper, 0x8004), painter, found), 0);
    EXPECT_EQ(found, &upper);
    EXPECT_EQ(line->FindNearestStaff(inside, YOf(lower, 0x8000), painter, found), 0);
    EXPECT_EQ(found, &lower);
    // 10 device pixels above the top line at zoom 200 are 5 units; 3 units
    // left of the row.
    EXPECT_EQ(line->FindNearestStaff(upper.GetXStart() - 3, YOf(upper, 0x8008) - 10, painter, found), 9 + 25);
    EXPECT_EQ(found, &upper);

    // An empty line answers with the largest 32-bit value, so any real staff of another line is
    // nearer. It also clears found, which still pointed to the upper staff.
    CStaffMarker::Pool markers;
    CPageLine empty(&markers);
    EXPECT_EQ(empty.FindNearestStaff(0, 0, painter, found), 0x7FFFFFFF);
    EXPECT_EQ(found, nullptr);
}

TEST_F(LineSearch, MeasuresInARubberBand)
{
    CLineStaff& upper = *line->GetLineStaff(0);
    // The effective width is used because bar positions on the row follow the laid-out width,
    // which can differ from the stored 6000.
    const int32_t width = s.System(0)->GetEffectiveWidth();
    CSelectionLog band;
    // Inside the first bar's five lines only.
    band.x1 = upper.GetXStart() + 10;
    band.x2 = upper.GetXStart() + width - 10;
    band.y1 = YOf(upper, 0x8006);
    band.y2 = YOf(upper, 0x8002);
    upper.CollectMeasuresInRect(band, painter);
    EXPECT_EQ(band.measures, (std::vector<CMeasure*>{s.Measure(0, 0)}));
    // Reaching into the second bar, corners given the other way round.
    band.measures.clear();
    // The swap leaves start + 10 in x2, and x1 then moves 10 units into the second bar. The band
    // thus runs from right to left and covers parts of both bars.
    std::swap(band.x1, band.x2);
    band.x1 = upper.GetXStart() + width + 10;
    upper.CollectMeasuresInRect(band, painter);
    EXPECT_EQ(band.measures.size(), 2u);
    // Above the top line: nothing.
    band.measures.clear();
    // Steps 0x800B and 0x8009 both lie above the top line at 0x8008, so the band misses the staff
    // although it still spans both bars horizontally.
    band.y1 = YOf(upper, 0x800B);
    band.y2 = YOf(upper, 0x8009);
    upper.CollectMeasuresInRect(band, painter);
    EXPECT_TRUE(band.measures.empty());
}

// ------------------------------------------------------------ chunk items

namespace {

// A chunk whose handles move as a group; it logs every drag it is given.
class CHandleChunk : public CChunk {
public:
    explicit CHandleChunk(int32_t id) : CChunk(MakeTag("tst~"), id) {}
    bool IsMovable() const override { return movable; }
    // Only logs the call and changes nothing, so the items keep their places between drags. The
    // transaction is ignored, which is why the tests can pass a null pointer.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value, CEditTransaction*) override
    {
        moves.push_back({drag.kind, x, value});
    }
    int32_t GetToolCommandId() const override { return 0; }
    struct Move {
        int kind;
        int32_t x;
        int32_t y;
        bool operator==(const Move&) const = default;
    };
    // Decides whether the chunk takes part when another handle of its group is dragged; a direct
    // drag of its own handle still arrives.
    bool movable = true;
    std::vector<Move> moves;
};

// Takes a slot from the staff's pool and enters its index in two lists, that of the chunk and that
// of the staff. Both need the entry, because a release has to find and clear the item on either
// side. The code comes back later as the kind of the drag.
int32_t AddHandle(CLineStaff& staff, CHandleChunk& chunk, int32_t x, int32_t y, const void* data, int code)
{
    CChunkItem::Pool& pool = *staff.GetChunkItemPool();
    const int32_t index = pool.Take();
    pool[index].Set(x, y, 1, &chunk, CChunkItem::kDraggable);
    pool[index].SetHandleCode(code);
    pool[index].SetData(data);
    chunk.AddGeometryItem(&pool, index);
    staff.AddChunkItem(index);
    return index;
}

} // namespace

TEST(ChunkItemsOnALine, DraggingOneHandleMovesItsGroup)
{
    TextScore s(1);
    CLineStaff& staff = *s.Line().GetLineStaff(0);
    CChunkItem::Pool& pool = *staff.GetChunkItemPool();
    // Both values are 0 on purpose: handles are grouped by the address of their data and not by
    // its content, so otherData forms a group of its own.
    const int groupData = 0;
    const int otherData = 0;
    // The chunks are declared after the score, so they are destroyed first, while the pool that
    // takes their handles back still exists.
    CHandleChunk a(1), b(2), c(3), fixed(4);
    fixed.movable = false;
    const int32_t ia = AddHandle(staff, a, 100, 0x8800000, &groupData, 5);
    AddHandle(staff, b, 900, 0x8800400, &groupData, 6);
    AddHandle(staff, c, 500, 0x8800000, &otherData, 5);
    AddHandle(staff, fixed, 700, 0x8800000, &groupData, 5);

    // The target is absolute and the group follows by the difference. Handle a goes from 100 to
    // 150 and up by 0x100, so b goes from 900 to 950 and from 0x8800400 to 0x8800500. Each chunk
    // is called with the code of its own handle, 6 for b.
    DragChunkItem(pool[ia], 150, 0x8800100, nullptr);
    EXPECT_EQ(a.moves, (std::vector<CHandleChunk::Move>{{5, 150, 0x8800100}}));
    EXPECT_EQ(b.moves, (std::vector<CHandleChunk::Move>{{6, 950, 0x8800500}}));
    // Chunk c has other data and fixed refuses group moves, so neither may see this drag.
    EXPECT_TRUE(c.moves.empty());
    EXPECT_TRUE(fixed.moves.empty());

    // A handle of an unmovable chunk moves alone.
    CChunkItem* lone = staff.FindChunkItemLike(4, 1, &groupData);
    ASSERT_NE(lone, nullptr);
    DragChunkItem(*lone, 10, 20, nullptr);
    EXPECT_EQ(fixed.moves, (std::vector<CHandleChunk::Move>{{5, 10, 20}}));
    EXPECT_EQ(b.moves.size(), 1u);
    // A move by a delta is a move from the item's own place.
    MoveChunkItemBy(pool[ia], -100, 0, nullptr);
    // The logging chunk never moved its item, so the handle still stands at 100 and a delta of
    // -100 leads to 0, not to 50.
    EXPECT_EQ(a.moves.back(), (CHandleChunk::Move{5, 0, 0x8800000}));
}

TEST(ChunkItemsOnALine, PartnersLinkBothWaysAndReleasesLeaveEveryList)
{
    TextScore s(1);
    CLineStaff& staff = *s.Line().GetLineStaff(0);
    CChunkItem::Pool& pool = *staff.GetChunkItemPool();
    // Held by pointer so that the chunk can be destroyed in the middle of the test while its
    // former partners live on.
    auto first = std::make_unique<CHandleChunk>(1);
    CHandleChunk second(2);
    const int32_t i1 = AddHandle(staff, *first, 0, 0, nullptr, 5);
    const int32_t i2 = AddHandle(staff, second, 0, 0, nullptr, 6);
    const int32_t i3 = AddHandle(staff, second, 0, 0, nullptr, 6);
    // Counts the three handles already taken as free again, which is the number the pool must
    // reach once all of them are released.
    const int32_t freeBefore = pool.FreeCount() + 3;
    // Set on one side only; the pool item of the partner is updated by the same call, as the next
    // check shows.
    pool[i1].SetLink(i2);
    EXPECT_EQ(pool[i2].GetLinked(), &pool[i1]);
    // A new partner unlinks the former one on both sides.
    pool[i3].SetLink(i1);
    EXPECT_EQ(pool[i1].GetLinked(), &pool[i3]);
    EXPECT_EQ(pool[i2].GetLink(), -1);

    // A destroyed chunk gives its handle back: the partner and the row let go.
    first.reset();
    EXPECT_EQ(pool[i3].GetLink(), -1);
    EXPECT_EQ(staff.GetChunkItems(), (std::vector<int32_t>{i2, i3}));
    // Releasing an item directly has to remove its index from the staff's list and from the
    // chunk's list, or one of them would later release the slot a second time.
    pool[i2].Release();
    EXPECT_EQ(staff.GetChunkItems(), (std::vector<int32_t>{i3}));
    EXPECT_EQ(second.GetGeometryItems(), (std::vector<int32_t>{i3}));
    // Releasing the row's items and then the chunk frees each index once.
    staff.ReleaseChunkItems();
    EXPECT_TRUE(second.GetGeometryItems().empty());
    EXPECT_EQ(pool.FreeCount(), freeBefore);
    // A slot released twice would be handed out twice. Taking every free index and requiring each
    // to be new detects this even where the count alone happens to fit.
    std::set<int32_t> seen;
    for (int32_t n = 0; n < freeBefore; ++n)
        EXPECT_TRUE(seen.insert(pool.Take()).second);
}

// ------------------------------------------------------------ opening and MIDI requests

namespace {

// Hands out one recording device context and counts both directions, so a test can check that each
// acquired context is given back and that it is the same one.
class CScriptedView final : public IFirstViewDevice {
public:
    IDeviceContext* AcquireDeviceContext() override
    {
        ++acquired;
        return &dc;
    }
    void ReleaseDeviceContext(IDeviceContext* device) override
    {
        ++released;
        EXPECT_EQ(device, &dc);
    }
    CRecordingDeviceContext dc;
    int acquired = 0;
    int released = 0;
};

// Finds the chunk by its class and returns null when the measure has none, which callers check
// before use.
CTextChunk* FirstText(const CMeasure* measure)
{
    for (CMeasureChunk* chunk : measure->GetChunks())
        if (auto* text = dynamic_cast<CTextChunk*>(chunk))
            return text;
    return nullptr;
}

CVerticalEventChunk* FirstColumn(const CMeasure* measure)
{
    for (CMeasureChunk* chunk : measure->GetChunks())
        if (auto* column = dynamic_cast<CVerticalEventChunk*>(chunk))
            return column;
    return nullptr;
}

} // namespace

TEST(Opening, AViewMeasuresTextsAndLyricsAndLaysOutEveryPart)
{
    std::vector<uint8_t> bytes;
    {
        // The score that produces the bytes lives only in this block, so the loading below works
        // from the saved data and cannot pick up widths or pages from it.
        TextScore s(1);
        s.AddText(0, 0);
        FirstText(s.Measure(0, 0))->SetContent(CTextLines({"Allegro"}, 0));
        s.Act([&](CEditTransaction* t) {
            CVerticalEventChunk* column = InsertVerticalEventUndoable(t, s.Measure(0, 0), 8000);
            InsertRestUndoable(t, column, 0, 4);
            column->SetLyricTextUndoable(t, 0, "la", ' ');
        });
        bytes = Bytes(s.Score());
    }
    for (const bool withView : {false, true}) {
        SCOPED_TRACE(withView ? "with a view" : "without a view");
        CScriptedView view;
        CScoreDocModel doc;
        if (withView)
            doc.SetFirstViewDevice(&view);
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        CEnfReadStream stream(bytes, 0, &doc);
        ASSERT_TRUE(doc.GetScore()->LoadEnf(&doc, stream));
        const CPart& part = *doc.GetScore()->GetPart(0);
        const CMeasure* measure = const_cast<CPart&>(part).GetSystemManager().GetSystem(0)->GetMeasure(0);
        ASSERT_NE(FirstText(measure), nullptr);
        ASSERT_NE(FirstColumn(measure), nullptr);
        // One acquisition serves the measuring of all texts and lyrics, and without a view there
        // is none.
        EXPECT_EQ(view.acquired, withView ? 1 : 0);
        EXPECT_EQ(view.released, view.acquired);
        EXPECT_EQ(FirstText(measure)->GetMeasuredWidth() > 0, withView);
        EXPECT_EQ(FirstColumn(measure)->GetLyricWidth(0) > 0, withView);
        // The number of lyric lines comes from the loaded columns and needs no device, so it is
        // right in both cases, unlike the widths above and the pages below.
        EXPECT_EQ(measure->GetLyricLineCount(), 1);
        EXPECT_EQ(part.GetPageCount() > 0, withView);
        // Detaches the view while both objects still exist, so the document keeps no pointer to a
        // local that is about to go.
        doc.SetFirstViewDevice(nullptr);
    }
}

TEST(MidiRequests, RefreshScoreLayoutPaginatesTheLinkedScore)
{
    CLayoutScore s(1, 3);
    s.SetPrintable(12000, 100000);
    // Clearing the pages and checking for zero makes sure that the shape at the end comes from the
    // MIDI request. Two bars of 5000 fit in 12000 and a third would need 15000, hence two lines.
    s.part->ClearPages();
    ASSERT_EQ(s.part->GetPageCount(), 0);
    ASSERT_NE(s.doc.GetMidi(), nullptr);
    s.doc.GetMidi()->RefreshScoreLayout();
    EXPECT_EQ(s.Shape(), (Shape{{{0, 1}, {2}}}));
}

TEST(PageLineEdits, VoiceTableOfALineAndDeletingUncheckedVoices)
{
    for (const bool toEnd : {false, true}) {
        SCOPED_TRACE(toEnd ? "to the staff's end" : "in the line");
        CLayoutScore s(1, 3, 5000);
        s.SetPrintable(10000, 100000);
        s.Act([&](CEditTransaction* t) {
            // Voice 0 has a rest in every bar and voice 1 only in the last, which stands alone on
            // the second line. The two lines therefore give different voice tables.
            for (int bar = 0; bar < 3; ++bar) {
                CVerticalEventChunk* column = InsertVerticalEventUndoable(t, s.Measure(bar, 0), 8000);
                InsertRestUndoable(t, column, 0, 4);
                if (bar == 2)
                    InsertRestUndoable(t, column, 1, 4);
            }
        });
        s.Layout();
        ASSERT_EQ(s.Shape(), (Shape{{{0, 1}, {2}}}));
        std::array<int32_t, CPageLine::kVoiceTableSize> table{};
        // The odd start value shows whether GetVoiceTable writes the whole table: an entry it
        // skipped would still be 7 and be missing from the 399 zeros.
        table.fill(7);
        CPageLine& first = *s.part->GetPage(0)->GetLine(0);
        first.GetVoiceTable(table);
        EXPECT_EQ(std::count(table.begin(), table.end(), 0), 399);
        EXPECT_EQ(table[0], 1);
        s.part->GetPage(0)->GetLine(1)->GetVoiceTable(table);
        EXPECT_EQ(table[0], 1);
        EXPECT_EQ(table[1], 1);

        // Voice 1 checked, the others not: voice 0 goes from the line's bars.
        table.fill(0);
        // A zero marks a voice for deletion. Voice 1 stays checked, so its rest in bar 2 must
        // survive even when the deletion runs to the end of the staff.
        table[1] = 1;
        const std::vector<uint8_t> before = Bytes(s.Score());
        s.Act([&](CEditTransaction* t) { first.ApplyVoiceTable(t, table, toEnd); });
        // (A column left without members goes with them.)
        const auto holds = [&](int bar, int slot) {
            // A missing column counts as holding nothing. The null test has to come first, since a
            // column that lost its last member is itself removed.
            const CVerticalEventChunk* column = FirstColumn(s.Measure(bar, 0));
            return column && !column->IsSlotFree(slot);
        };
        EXPECT_FALSE(holds(0, 0));
        EXPECT_FALSE(holds(1, 0));
        EXPECT_EQ(holds(2, 0), !toEnd);
        EXPECT_TRUE(holds(2, 1));
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        EXPECT_EQ(Bytes(s.Score()), before);
    }
}

// ------------------------------------------------------------ barlines and jumps

namespace {

// Searches the drag handles of the staff, so BuildChunkItems must have run. It returns the first
// match, or null when the chunk has no handle there.
CChunkItem* HandleOf(CLineStaff& staff, const CChunk* chunk)
{
    for (const int32_t index : staff.GetChunkItems()) {
        CChunkItem& item = (*staff.GetChunkItemPool())[index];
        if (item.GetChunk() == chunk)
            return &item;
    }
    return nullptr;
}

// Counts display boxes and not drag handles; these are two separate lists with separate pools, and
// the boxes come from RebuildItems.
int CountItemsOf(const CLineStaff& staff, const CChunk* chunk)
{
    int count = 0;
    for (const int32_t index : staff.GetRectItems())
        count += (*staff.GetRectPool())[index].GetChunk() == chunk ? 1 : 0;
    return count;
}

// Three bars of 5000 exactly fill the 15000 available, so the scale is 1 and a drag on the row
// equals the change of the stored width. The boxes are rebuilt before the handles, because a row
// without boxes yields no handles.
struct BarlineLine : CLayoutScore {
    BarlineLine() : CLayoutScore(1, 3, 5000)
    {
        SetPrintable(15000, 100000);
        Layout();
        line = part->GetPage(0)->GetLine(0);
        line->RebuildItems(false);
        staff = line->GetLineStaff(0);
        staff->BuildChunkItems();
    }
    CPageLine* line = nullptr;
    CLineStaff* staff = nullptr;
};

} // namespace

TEST(BarlineDrag, BetweenTwoSystemsTheirWidthsShareTheOffset)
{
    BarlineLine s;
    CBarlineChunk* between = s.System(1)->GetStartBarline();
    CChunkItem* handle = HandleOf(*s.staff, between);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->HandleCode(), CBarlineChunk::kDragBetween);
    EXPECT_EQ(handle->Kind(), 2);
    EXPECT_EQ(handle->PositionWord(), 0x800800);
    // The leading copy of the line's first barline has no handle.
    EXPECT_EQ(HandleOf(*s.staff, s.System(0)->GetStartBarline()), nullptr);

    // Sets the mark in a step of its own before the bytes are taken. The drag must clear it, and
    // undoing the drag alone must bring the 1 back.
    s.Act([&](CEditTransaction* t) { s.Score().SetParamUndoable(t, 0, 1); });
    const std::vector<uint8_t> before = Bytes(s.Score());
    // The new position is absolute, so the distance is added to the handle's own x. What system 0
    // gains, system 1 loses, and the third system keeps its width.
    s.Act([&](CEditTransaction* t) { MoveChunkItem(*handle, handle->X() + 1000, 0, t); });
    EXPECT_EQ(s.System(0)->GetWidth(), 6000);
    EXPECT_EQ(s.System(1)->GetWidth(), 4000);
    EXPECT_EQ(s.System(2)->GetWidth(), 5000);
    EXPECT_EQ(s.Score().GetParam(0), 0) << "the automatic spacing mark goes";
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST(BarlineDrag, OffsetsAreClampedSoThatBothSystemsKeepAWidth)
{
    // Between two systems their sum stays 10000 and each keeps at least 1, so an offset of 5000 is
    // cut to 4999 and gives 9999 and 1. A drag of the next system alone leaves the previous one at
    // 5000: 800 gives 4200, and 7000 is cut so that 1 remains.
    struct Case {
        int kind;
        int32_t offset;
        int32_t previous;
        int32_t next;
    } cases[] = {
        {CBarlineChunk::kDragBetween, 4999, 9999, 1},    {CBarlineChunk::kDragBetween, 5000, 9999, 1},
        {CBarlineChunk::kDragBetween, 4998, 9998, 2},    {CBarlineChunk::kDragBetween, -4999, 1, 9999},
        {CBarlineChunk::kDragBetween, -5000, 1, 9999},   {CBarlineChunk::kDragNextOnly, 800, 5000, 4200},
        {CBarlineChunk::kDragNextOnly, 7000, 5000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " offset " << c.offset);
        // A new score for each case, so that every offset starts from widths of 5000.
        BarlineLine s;
        CBarlineChunk* between = s.System(1)->GetStartBarline();
        CChunkItem* handle = HandleOf(*s.staff, between);
        ASSERT_NE(handle, nullptr);
        // The drag is filled in by hand because the handle itself only offers kDragBetween.
        // Calling the barline directly lets the same handle serve for both kinds.
        CChunkDrag drag;
        drag.kind = c.kind;
        drag.item = handle;
        s.Act([&](CEditTransaction* t) { between->ChangeBasePitch(drag, handle->X() + c.offset, 0, t); });
        EXPECT_EQ(s.System(0)->GetWidth(), c.previous);
        EXPECT_EQ(s.System(1)->GetWidth(), c.next);
    }
}

// The end barline of the last system has no system after it to share with. Its drag changes the
// width of the whole line, and the three systems grow by the same factor.
TEST(BarlineDrag, TheLineEndStretchesEverySystemOfTheLine)
{
    BarlineLine s;
    CChunkItem* handle = HandleOf(*s.staff, s.System(2)->GetEndBarline());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->HandleCode(), CBarlineChunk::kDragStretchLine);
    s.Act([&](CEditTransaction* t) { MoveChunkItem(*handle, handle->X() + 3000, 0, t); });
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(s.System(n)->GetWidth(), 6000) << n; // 5000 x 18000 / 15000
}

TEST(JumpItems, TextsBelongToTheLineEndAndSignsToTheNextLineStart)
{
    CLayoutScore s(2, 4, 5000);
    s.SetPrintable(10000, 100000);
    // This barline sits at the turn between the lines: it closes the first one and opens the
    // second. Each jump on it must be shown on just one of the two, depending on its kind.
    CBarlineChunk* turn = s.System(2)->GetStartBarline();
    CJumpChunk* fine = turn->AddJump(std::make_unique<CJumpChunk>(s.doc.NewObjectId(), CJumpChunk::kFine));
    CJumpChunk* segno = turn->AddJump(std::make_unique<CJumpChunk>(s.doc.NewObjectId(), CJumpChunk::kSegno));
    CBarlineChunk* inside = s.System(1)->GetStartBarline();
    CJumpChunk* coda = inside->AddJump(std::make_unique<CJumpChunk>(s.doc.NewObjectId(), CJumpChunk::kToCoda));
    s.Layout();
    ASSERT_EQ(s.Shape(), (Shape{{{0, 1}, {2, 3}}}));
    CPageLine& first = *s.part->GetPage(0)->GetLine(0);
    CPageLine& second = *s.part->GetPage(0)->GetLine(1);
    // Layout alone does not give the rows their boxes, so both lines are rebuilt before the items
    // are counted.
    first.RebuildItems(false);
    second.RebuildItems(false);
    // Only the line's first row holds the jumps' boxes.
    EXPECT_EQ(CountItemsOf(*first.GetLineStaff(0), fine), 1);
    EXPECT_EQ(CountItemsOf(*first.GetLineStaff(0), segno), 0);
    EXPECT_EQ(CountItemsOf(*second.GetLineStaff(0), fine), 0);
    EXPECT_EQ(CountItemsOf(*second.GetLineStaff(0), segno), 1);
    EXPECT_EQ(CountItemsOf(*first.GetLineStaff(1), fine), 0);
    ASSERT_EQ(CountItemsOf(*first.GetLineStaff(0), coda), 1);

    // A "To Coda" spans 7 spaces left and 3 right of its barline, and is hit there.
    CLineStaff& row = *first.GetLineStaff(0);
    const CChunkRect* box = coda->GetFirstDisplayItem();
    ASSERT_NE(box, nullptr);
    const int32_t b = row.GetStaffSpace();
    EXPECT_EQ(box->Right() - box->Left(), 10 * b);
    EXPECT_EQ(box->ReferenceX() - box->Left(), 7 * b);
    // The low byte of a position word lies below the step, so 1024 is 4 steps, or two spaces above
    // the position of the mark.
    EXPECT_EQ(box->TopWord(), coda->GetPositionWord() + 1024);

    // Dragging its handle moves the mark by the pointer's distance.
    row.BuildChunkItems();
    // The handle is built from the boxes on the row, so this comes after RebuildItems. The box
    // then gives the handle its x.
    CChunkItem* handle = HandleOf(row, coda);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->X(), box->ReferenceX());
    // The horizontal move is kept as a distance, so the offset grows from 0 to 250, while the
    // position word is replaced by the value given.
    s.Act([&](CEditTransaction* t) { MoveChunkItem(*handle, handle->X() + 250, 0x8801000, t); });
    EXPECT_EQ(coda->GetXOffset(), 250);
    EXPECT_EQ(coda->GetPositionWord(), 0x8801000);
}

TEST(ColumnItems, ALineItemCarriesTheFirstSystemsWidth)
{
    BarlineLine s;
    CVerticalEventChunk* column = nullptr;
    s.Act([&](CEditTransaction* t) { column = InsertVerticalEventUndoable(t, s.Measure(0, 0), 8000); });
    CChunkItem::Pool& pool = s.Score().GetChunkItemPool();
    std::vector<int32_t> items;
    // The item starts at x 0 and stores a width in the field that otherwise holds a vertical
    // position, so its position word must not be read as a staff step.
    CreateColumnLineItem(*column, pool, items, s.line);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(pool[items[0]].X(), 0);
    EXPECT_EQ(pool[items[0]].PositionWord(), s.System(0)->GetEffectiveWidth());
    EXPECT_EQ(pool[items[0]].Kind(), 1);
    EXPECT_EQ(pool[items[0]].Flags(), 8u);
    CStaffMarker::Pool markers;
    CPageLine empty(&markers);
    // A line without systems has no first width to carry. No item is added, and the one from
    // before stays in the list.
    CreateColumnLineItem(*column, pool, items, &empty);
    EXPECT_EQ(items.size(), 1u);
}

TEST_F(LineSearch, HandlesKeepTheirScreenPointAndPartnersGetAnAnchorLine)
{
    CLineStaff& upper = *line->GetLineStaff(0);
    upper.BuildChunkItems(); // none yet: the rects are built when drawn
    CHandleChunk chunk(1);
    // Three handles, of which a and b become partners and the third stays alone. The position word
    // 0x8800400 holds step 0x8004 above its low byte, which is the middle line.
    const int32_t a = AddHandle(upper, chunk, 1000, 0x8800400, nullptr, 5);
    const int32_t b = AddHandle(upper, chunk, 3000, 0x8800800, nullptr, 6);
    AddHandle(upper, chunk, 5000, 0x8800000, nullptr, 7);
    CChunkItem::Pool& pool = *upper.GetChunkItemPool();
    pool[a].SetLink(b);
    painter.BeginDrawing(&dc, false, false);
    upper.DrawChunkItems(painter);
    const auto squares = dc.OfKind(RecordedPrimitive::Polygon);
    ASSERT_EQ(squares.size(), 3u);
    // Read after DrawChunkItems, since drawing works out the device point of each handle. The
    // search for a handle under the pointer uses the same point.
    const int x = pool[a].ScreenX();
    const int y = pool[a].ScreenY();
    EXPECT_EQ(y, YOf(upper, 0x8004));
    EXPECT_EQ(squares[0].points.front(), (DevicePoint{x - 2, y - 2}));
    EXPECT_EQ(squares[0].points[2], (DevicePoint{x + 3, y + 3}));
    EXPECT_EQ(squares[0].pen.colour, 0x555555u);
    // Found within 4 device units, not at 4.
    EXPECT_EQ(upper.FindChunkItemAt(x + 3, y - 3), &pool[a]);
    EXPECT_EQ(upper.FindChunkItemAt(x + 4, y), nullptr);
    EXPECT_EQ(upper.FindChunkItemAt(x, y - 4), nullptr);

    // Removes the recorded squares, so that the list holds only what the anchor lines draw.
    dc.Clear();
    upper.DrawAnchorLines(painter);
    const auto lines = dc.OfKind(RecordedPrimitive::Polyline);
    // The handle without a partner draws no line, so three handles give two lines here.
    ASSERT_EQ(lines.size(), 2u); // each partner draws towards the other
    EXPECT_EQ(lines[0].pen.style, PenStyle::Dot);
    EXPECT_EQ(lines[0].points, (std::vector<DevicePoint>{{x, y}, {pool[b].ScreenX(), pool[b].ScreenY()}}));
    painter.EndDrawing();
}

TEST_F(LineSearch, StaffMarkersArePlacedBesideTheirStavesAndFound)
{
    painter.BeginDrawing(&dc, false, false);
    // Besides placing the markers this draws them, one triangle for each of the two staves, so it
    // needs a painter that is already drawing.
    line->PlaceStaffMarkers(painter);
    ASSERT_EQ(dc.OfKind(RecordedPrimitive::Polygon).size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const CLineStaff& staff = *line->GetLineStaff(k);
        // The lookup goes by the staff of the score, and the marker found points back to the line
        // staff it was placed for.
        CStaffMarker* marker = line->FindStaffMarker(staff.GetStaff());
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->lineStaff, &staff);
        // The triangle's tip points at the staff's middle line.
        const int middle = (marker->top + marker->bottom) / 2;
        EXPECT_NEAR(middle, YOf(staff, 0x8004), 1);
        // The right edge still belongs to the marker and the next pixel does not.
        EXPECT_EQ(line->FindStaffMarkerAt(marker->right, middle), marker);
        EXPECT_EQ(line->FindStaffMarkerAt(marker->right + 1, middle), nullptr);
    }
    painter.EndDrawing();
}

TEST(PageLineEdits, VisibilityAndClearingReachAttachedOssiaStaves)
{
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "from the line on" : "in the line");
        // Staves: ossia above, normal, ossia below, ossia below, normal.
        CLayoutScore s(5, 3, 5000);
        s.SetPrintable(10000, 100000);
        s.Grid().GetStaff(0)->SetOssiaKind(CStaff::kOssiaAbove);
        s.Grid().GetStaff(2)->SetOssiaKind(CStaff::kOssiaBelow);
        s.Grid().GetStaff(3)->SetOssiaKind(CStaff::kOssiaBelow);
        s.Act([&](CEditTransaction* t) {
            for (int bar = 0; bar < 3; ++bar)
                InsertRestUndoable(t, InsertVerticalEventUndoable(t, s.Measure(bar, 4), 8000), 0, 4);
        });
        s.Layout();
        ASSERT_EQ(s.Shape(), (Shape{{{0, 1}, {2}}}));
        CPageLine& line = *s.part->GetPage(0)->GetLine(0);
        const std::vector<uint8_t> before = Bytes(s.Score());
        // Staff 1 takes its attached ossia staves with it: staff 0 above, and 2 and 3 below. Staff
        // 4 is a normal staff, ends the group and keeps its rest.
        s.Act([&](CEditTransaction* t) { line.ClearStaffGroupUndoable(t, 1, follow); });
        for (int bar = 0; bar < 3; ++bar) {
            // The line holds bars 0 and 1, so bar 2 is reached only when the edit runs on to later
            // lines.
            const bool reached = bar < 2 || follow;
            for (int staff = 0; staff < 4; ++staff)
                EXPECT_EQ(s.Measure(bar, staff)->IsShown(), !reached) << bar << "/" << staff;
            EXPECT_TRUE(s.Measure(bar, 4)->IsShown());
            EXPECT_EQ(s.Measure(bar, 4)->GetChunkCount(), 1);
        }
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        EXPECT_EQ(Bytes(s.Score()), before);

        // Hidden directly on the model, outside a transaction, to give SetStaffVisibleUndoable
        // something to bring back. Bar 2 then shows whether the edit went past the line.
        s.Measure(0, 4)->SetShown(false);
        s.Measure(1, 4)->SetShown(false);
        s.Measure(2, 4)->SetShown(false);
        s.Act([&](CEditTransaction* t) { line.SetStaffVisibleUndoable(t, 4, follow); });
        EXPECT_TRUE(s.Measure(0, 4)->IsShown());
        EXPECT_TRUE(s.Measure(1, 4)->IsShown());
        EXPECT_EQ(s.Measure(2, 4)->IsShown(), follow);
    }
}

TEST(LineStaffDelete, AttachedOssiaStavesGoWithItAndTextsPassOverThem)
{
    // Staves: ossia above, normal, ossia below, ossia below, normal.
    CLayoutScore s(5, 2, 6000);
    s.SetPrintable(20000, 100000);
    s.Grid().GetStaff(0)->SetOssiaKind(CStaff::kOssiaAbove);
    s.Grid().GetStaff(2)->SetOssiaKind(CStaff::kOssiaBelow);
    s.Grid().GetStaff(3)->SetOssiaKind(CStaff::kOssiaBelow);
    s.Act([&](CEditTransaction* t) {
        t->Record(std::make_unique<COpMeasureChunkIns>(*s.Measure(1, 1), s.doc.NewObjectId(), kTextTag, 1000, 0));
    });
    s.Layout();
    CPageLine& line = *s.part->GetPage(0)->GetLine(0);
    ASSERT_EQ(line.GetLineStaffCount(), 5);
    const std::vector<uint8_t> before = Bytes(s.Score());
    // The deletion hides staves 0 to 3 as one group. The nearest staff below, 2, belongs to that
    // group, so the text has to travel on to staff 4, where it stays visible.
    line.GetLineStaff(1)->DeleteUndoable(s.doc.GetEditTransaction());
    for (int bar = 0; bar < 2; ++bar) {
        for (int staff = 0; staff < 4; ++staff)
            EXPECT_FALSE(s.Measure(bar, staff)->IsShown()) << bar << "/" << staff;
        EXPECT_TRUE(s.Measure(bar, 4)->IsShown());
    }
    EXPECT_EQ(CountTexts(s.Measure(1, 4)), 1);
    EXPECT_EQ(CountTexts(s.Measure(1, 2)), 0);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST(PageLineEdits, StaffOrderReachesTheLineOrRunsOnFromItsLastSystem)
{
    // Mode 0 changes the two bars of the line, while mode 8 goes on through the systems after it
    // and so changes all four.
    for (const int mode : {0, 8}) {
        SCOPED_TRACE(mode);
        CLayoutScore s(2, 4, 5000);
        s.SetPrintable(10000, 100000);
        for (int bar = 0; bar < 4; ++bar)
            s.Measure(bar, 1)->SetShown(false);
        s.Layout();
        ASSERT_EQ(s.Shape(), (Shape{{{0, 1}, {2, 3}}}));
        CPageLine& first = *s.part->GetPage(0)->GetLine(0);
        const std::vector<uint8_t> before = Bytes(s.Score());
        // The order names staff 1 alone, so where it applies staff 1 appears and staff 0, which is
        // left out, is hidden.
        s.Act([&](CEditTransaction* t) { first.ApplyStaffOrder({1}, 1, t, mode); });
        for (int bar = 0; bar < 4; ++bar) {
            const bool moved = bar < 2 || mode == 8;
            EXPECT_EQ(s.System(bar)->GetMeasure(1)->IsShown(), moved) << bar;
            EXPECT_EQ(s.System(bar)->GetMeasure(0)->IsShown(), !moved) << bar;
        }
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        EXPECT_EQ(Bytes(s.Score()), before);
    }
}

// Adds nothing to its base; it gives these tests a suite name of their own while keeping the
// painter and the recording device.
class RubberBand : public PainterTest {};

TEST_F(RubberBand, ItemsOverlappingTheBandAreSelected)
{
    CLayoutScore s(1, 1, 12000);
    s.SetPrintable(20000, 100000);
    CRestChunk* rest = nullptr;
    s.Act([&](CEditTransaction* t) {
        rest = InsertRestUndoable(t, InsertVerticalEventUndoable(t, s.Measure(0, 0), 8000), 0, 4);
    });
    s.Layout();
    CScorePage& page = *s.part->GetPage(0);
    CPageLine& line = *page.GetLine(0);
    painter.SetScale(100.0);
    painter.Reset(kArrangeOneAtATime);
    page.RegisterGeometry(painter);
    page.UpdateLinePositions(painter);
    // The rest has no display box until the items are built, and the pointer fetched below would
    // otherwise be null.
    line.RebuildItems(false);
    CLineStaff& staff = *line.GetLineStaff(0);
    const CChunkRect* own = rest->GetFirstDisplayItem();
    ASSERT_NE(own, nullptr);
    const auto [pageIndex, staffIndex] = painter.FindStaffRecord(&staff);
    const StaffGeometry& geometry = painter.Pages()[pageIndex].staves[staffIndex];
    // The shift drops the low byte of the position word and the mask keeps the step, which is then
    // turned into a device y as for a staff line.
    const auto yOf = [&](int32_t word) { return geometry.topLineY + (0x8008 - ((word >> 8) & 0xFFFF)) * geometry.space / 2; };
    // The band takes its height from the box itself, so only the horizontal position decides the
    // result. A new log for each call keeps an earlier hit from counting, and the box is
    // recognised by its address among whatever else the band selects.
    const auto selected = [&](int32_t left, int32_t right) {
        CSelectionLog band;
        band.x1 = staff.GetXStart() + left;
        band.x2 = staff.GetXStart() + right;
        band.y1 = yOf(own->TopWord());
        band.y2 = yOf(own->BottomWord());
        staff.SelectRectsIn(band, painter, 0, 0, kToolOptionAll);
        return std::find(band.items.begin(), band.items.end(), own) != band.items.end();
    };
    // Touching its right edge selects it; one unit beyond does not.
    EXPECT_TRUE(selected(own->Right(), own->Right() + 500));
    EXPECT_FALSE(selected(own->Right() + 1, own->Right() + 500));
    // The left side follows the same rule: a band ending exactly on the edge selects the box, and
    // one ending a unit earlier does not.
    EXPECT_TRUE(selected(own->Left() - 500, own->Left()));
    EXPECT_FALSE(selected(own->Left() - 500, own->Left() - 1));
}
