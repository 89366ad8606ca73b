// Chunk items of spanning symbols and placed marks moved on their line
// staff, the hold of a symbol's rebuild during moves, and the drawing calls
// a page, its lines and line staves make into the editing controller.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "LayoutScore.h"
#include "PainterFixture.h"
#include "layout/ChunkItemMoves.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "layout/LayoutController.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SymbolTools.h"
#include "score/symbols/VerticalEvent.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/TextChunk.h"
#include "score/EnfWriter.h"
#include "score/stream/EnfStream.h"
#include "settings/PropertiesOwner.h"

namespace span_item_moves_test {

namespace {

// Lays out small scores, changes them through undoable edits or draws them, and compares model
// values, written bytes or recorded primitives. The handle tests share one path: create a chunk
// inside Act, let BuildRow lay out the line and make its handles, find one by chunk and code, pass
// it to MoveChunkItem, then read the markers back. The drawing tests set fields of a scripted
// controller and compare one Draw with another. Layout must come before any lookup of pages, lines
// or rows, and handles must be looked up again once a rebuild has replaced their pieces.
constexpr Tag kTextTag = MakeTag("text");

// One staff of three bars on one line, a spanning symbol in the middle bar.
struct SpanLine : CLayoutScore {
    SpanLine() : CLayoutScore(1, 3, 5000) { SetPrintable(15000, 100000); }

    // Lays out first, because line and row are reached through the page the layout makes, and only
    // then builds the handles. Call it before the first use of Handle and again after a move whose
    // rebuild replaced the pieces.
    CLineStaff& BuildRow()
    {
        Layout();
        line = part->GetPage(0)->GetLine(0);
        line->RebuildItems(false);
        row = line->GetLineStaff(0);
        row->BuildChunkItems();
        return *row;
    }

    // The row's handle of the chunk with the handle code, or null.
    CChunkItem* Handle(const CChunk* chunk, int32_t code)
    {
        // The row lists indices into a pool, not the items themselves. Chunk and code must both
        // match, because the chunk alone does not say which of its handles is meant.
        for (const int32_t index : row->GetChunkItems()) {
            CChunkItem& item = (*row->GetChunkItemPool())[index];
            if (item.GetChunk() == chunk && item.HandleCode() == code)
                return &item;
        }
        return nullptr;
    }

    // The line x of a position in a bar's content.
    int32_t LineX(int system, int32_t position)
    {
        // Positions count in parts of 0x8000 of the content width, so 0x4000 is halfway: with a
        // content width of 4000 it adds 2000. The product is formed in 64 bits because a large
        // width times the position could overflow 32.
        const CMeasure* measure = Measure(system, 0);
        return measure->GetXOffset() + measure->GetContentLeft()
               + static_cast<int32_t>(int64_t{measure->GetContentWidth()} * position / 0x8000);
    }

    CPageLine* line = nullptr;
    CLineStaff* row = nullptr;
};

} // namespace

// ------------------------------------------------------------ handles

TEST(SpanItemMoves, TrillHandlesMoveTheirOwnMarkerInAnyBarOfTheLine)
{
    // Both ends lie in the middle bar, which does not start at the line's left end, so a move that
    // took the line x for an x within the bar would miss the target.
    for (const bool begin : {true, false}) {
        SCOPED_TRACE(begin ? "begin" : "end");
        SpanLine s;
        CTrillChunkData* trill = nullptr;
        s.Act([&](CEditTransaction* t) {
            trill = CTrillChunkData::CreateTrillUndoable(t, *s.Measure(1, 0), 0x1000, *s.Measure(1, 0), 0x6000);
        });
        ASSERT_NE(trill, nullptr);
        s.BuildRow();
        ASSERT_EQ(trill->GetPieceCount(), 1);
        CChunkItem* handle = s.Handle(trill->GetStartChunk(), begin ? CChunkItem::kBeginHandle : CChunkItem::kEndHandle);
        ASSERT_NE(handle, nullptr);
        CLongChunkEnd* moved = begin ? trill->GetBegin() : trill->GetEnd();
        CLongChunkEnd* kept = begin ? trill->GetEnd() : trill->GetBegin();
        const int32_t keptX = kept->GetXPosition();
        const int32_t target = begin ? 0x2000 : 0x5000;
        // The current height is handed back to the move unchanged, so only the horizontal place
        // may differ afterwards.
        const int32_t position = trill->GetPositionWord();
        // The handle carries the marker's offset; the pointer lands where the handle would stand.
        const int32_t x = s.LineX(1, target) + (begin ? 0 : handle->Offset());
        s.Act([&](CEditTransaction* t) { MoveChunkItem(*handle, x, position, t); });
        // The tolerance of 2 leaves room for the whole-number division on the way from a position
        // to a line x.
        EXPECT_LE(std::abs(moved->GetXPosition() - target), 2) << moved->GetXPosition();
        EXPECT_EQ(kept->GetXPosition(), keptX);
        EXPECT_EQ(moved->GetMeasure(), s.Measure(1, 0));
        EXPECT_EQ(trill->GetPositionWord(), position);
    }
}

// Works in the last bar, where the line x and the x within the bar differ most. The begin handle's
// height becomes the position word of the whole wedge, while the upper end handle's height changes
// the opening.
TEST(SpanItemMoves, HairpinHandlesTakeLineX)
{
    SpanLine s;
    CHairpinChunkData* wedge = nullptr;
    s.Act([&](CEditTransaction* t) {
        wedge = CHairpinChunkData::CreateHairpinUndoable(t, *s.Measure(2, 0), 0x1000, *s.Measure(2, 0), 0x6000, 1);
    });
    ASSERT_NE(wedge, nullptr);
    s.BuildRow();
    using H = CHairpinChunkData;
    CChunkItem* begin = s.Handle(wedge->GetStartChunk(), H::kBegin | H::kPosition);
    ASSERT_NE(begin, nullptr);
    s.Act([&](CEditTransaction* t) { MoveChunkItem(*begin, s.LineX(2, 0x3000), 0x08801100, t); });
    EXPECT_LE(std::abs(wedge->GetBegin()->GetXPosition() - 0x3000), 2) << wedge->GetBegin()->GetXPosition();
    EXPECT_EQ(wedge->GetPositionWord(), 0x08801100);

    // The upper end handle of a crescendo: the end marker and the opening.
    s.BuildRow();
    CChunkItem* upper = s.Handle(wedge->GetEndChunk(), H::kEnd | H::kOpening | H::kUpper);
    ASSERT_NE(upper, nullptr);
    // The height passed is the wedge's own position word plus 700, and the opening must come out
    // as just that difference, 700. This handle's height is thus measured from the hairpin, not
    // taken as a place of its own.
    s.Act([&](CEditTransaction* t) {
        MoveChunkItem(*upper, s.LineX(2, 0x5000) + upper->Offset(), wedge->GetPositionWord() + 700, t);
    });
    EXPECT_LE(std::abs(wedge->GetEnd()->GetXPosition() - 0x5000), 2) << wedge->GetEnd()->GetXPosition();
    EXPECT_EQ(wedge->GetEnd()->GetMeasure(), s.Measure(2, 0));
    EXPECT_EQ(wedge->GetMainValue(), 700);
}

TEST(SpanItemMoves, APedalStepHandleTakesLineX)
{
    SpanLine s;
    CLongPedalChunkData* pedal = nullptr;
    s.Act([&](CEditTransaction* t) {
        pedal = CLongPedalChunkData::CreateLongPedalUndoable(t, CLongPedalChunkData::kNotched, *s.Measure(1, 0),
                                                             0x1000, *s.Measure(2, 0), 0x6000);
    });
    ASSERT_NE(pedal, nullptr);
    s.BuildRow();
    // The last step lies in bar 2 although the pedal starts in bar 1, so the target is worked out
    // in bar 2. The step takes the new x, and the height goes to the pedal as a whole.
    CLongPedalStepChunk* last = pedal->GetSteps().back();
    CChunkItem* handle = s.Handle(last, 1 | 2);
    ASSERT_NE(handle, nullptr);
    s.Act([&](CEditTransaction* t) { MoveChunkItem(*handle, s.LineX(2, 0x4000), 0x087FF800, t); });
    EXPECT_LE(std::abs(last->GetXPosition() - 0x4000), 2) << last->GetXPosition();
    EXPECT_EQ(pedal->GetPositionWord(), 0x087FF800);
}

TEST(SpanItemMoves, APlacedTextsHandleDragsItWithKind7)
{
    SpanLine s;
    s.Act([&](CEditTransaction* t) {
        t->Record(std::make_unique<COpMeasureChunkIns>(*s.Measure(1, 0), s.doc.NewObjectId(), kTextTag, 1000, 0));
    });
    s.BuildRow();
    auto* text = dynamic_cast<CMeasureSimplePosChunk*>(s.Measure(1, 0)->FindFirstChunk(kTextTag));
    ASSERT_NE(text, nullptr);
    CChunkItem::Pool& pool = *s.row->GetChunkItemPool();
    std::vector<int32_t> items;
    // The item is made by hand here: CreateDisplayItems puts it into the pool and reports its
    // index. Owner and row entry are then set below, so that the move meets it as part of the row.
    text->CreateDisplayItems(pool, items, {s.LineX(1, 1000), s.LineX(1, 1000), s.Measure(1, 0)});
    ASSERT_EQ(items.size(), 1u);
    CChunkItem& handle = pool[items[0]];
    EXPECT_EQ(handle.HandleCode(), CChunkDrag::kPositionWord);
    handle.SetOwner(s.row);
    s.row->AddChunkItem(items[0]);
    // Written after the insertion and before the move, so undoing one step must bring back exactly
    // this state with the text still in it.
    const std::vector<uint8_t> before = [&] {
        CEnfWriteStream stream;
        WriteEnf(s.Score(), stream);
        return stream.Bytes();
    }();
    s.Act([&](CEditTransaction* t) { MoveChunkItem(handle, s.LineX(1, 0x4000), 0x08801400, t); });
    EXPECT_LE(std::abs(text->GetXPosition() - 0x4000), 2) << text->GetXPosition();
    EXPECT_EQ(text->GetPositionWord(), 0x08801400);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    CEnfWriteStream after;
    WriteEnf(s.Score(), after);
    EXPECT_EQ(after.Bytes(), before);
}

// ------------------------------------------------------------ holding the rebuild

TEST(SpanItemMoves, AMoveRebuildsAfterwardsAndAnOuterHoldWaitsForEnabling)
{
    // The piece counts follow the bars covered: bars 0 and 1 give two pieces, the begin marker
    // moved into bar 1 leaves one, and the end marker moved on into bar 2 gives two again once the
    // rebuild may run.
    SpanLine s;
    CTrillChunkData* trill = nullptr;
    s.Act([&](CEditTransaction* t) {
        trill = CTrillChunkData::CreateTrillUndoable(t, *s.Measure(0, 0), 0x1000, *s.Measure(1, 0), 0x2000);
    });
    s.BuildRow();
    ASSERT_EQ(trill->GetPieceCount(), 2);

    // The begin handle dragged into the next bar: the piece it belongs to
    // goes with the rebuild, which runs once the move is done.
    CChunkItem* begin = s.Handle(trill->GetStartChunk(), CChunkItem::kBeginHandle);
    ASSERT_NE(begin, nullptr);
    s.Act([&](CEditTransaction* t) { MoveChunkItem(*begin, s.LineX(1, 0x1000), trill->GetPositionWord(), t); });
    EXPECT_EQ(trill->GetBegin()->GetMeasure(), s.Measure(1, 0));
    EXPECT_FALSE(trill->IsRebuildingHeld());
    EXPECT_EQ(trill->GetPieceCount(), 1);

    // Held from outside (a drag in progress), the pieces stay until enabled.
    s.BuildRow();
    CChunkItem* end = s.Handle(trill->GetEndChunk(), CChunkItem::kEndHandle);
    ASSERT_NE(end, nullptr);
    // Taken before the move, which must not release a hold it did not take itself. The marker
    // changes its bar at once, but the piece stays, and with it the handle being dragged; a
    // rebuild here would pull the handle away in mid-drag.
    trill->HoldRebuilding();
    s.Act([&](CEditTransaction* t) {
        MoveChunkItem(*end, s.LineX(2, 0x3000) + end->Offset(), trill->GetPositionWord(), t);
    });
    EXPECT_EQ(trill->GetEnd()->GetMeasure(), s.Measure(2, 0));
    EXPECT_EQ(trill->GetPieceCount(), 1);
    EXPECT_EQ(end->GetChunk(), trill->GetEndChunk()) << "the handle still belongs to a live piece";
    // Releasing through the handle runs the rebuild that was put off. The old pieces go with it,
    // so the handle must not be used after this call.
    end->EnableSpanningData();
    EXPECT_FALSE(trill->IsRebuildingHeld());
    EXPECT_EQ(trill->GetPieceCount(), 2);
}

// ------------------------------------------------------------ drawing with a controller

namespace {

// Answers each query from a plain public field, so a test can change one condition at a time. By
// default there is no current page, line or row and each display option is off.
class ScriptedController final : public ILayoutController {
public:
    bool EnsureSynced() override
    {
        // Counted so that a test can see that drawing asked for a sync. The answer is false while
        // no page is set.
        ++syncs;
        return page != nullptr;
    }
    CScorePage* GetCurrentPage() override { return page; }
    CPageLine* GetCurrentLine() override { return line; }
    CLineStaff* GetCurrentStaffRow() override { return row; }
    bool HighlightsCurrentLine() const override { return lineBox; }
    bool ShowsStaffBands() const override { return bands; }
    bool ShowsStaffMarkers() const override { return markers; }
    bool RendersAsPrint() const override { return print; }
    bool InPageLayoutMode() const override { return layoutMode; }
    uint32_t GetEditingState() const override { return state; }
    // The controller's own row is active by identity; activeAll extends this to whichever row is
    // asked about.
    bool IsStaffActive(const CLineStaff& staff) override { return activeAll || &staff == row; }

    CScorePage* page = nullptr;
    CPageLine* line = nullptr;
    CLineStaff* row = nullptr;
    bool lineBox = false, bands = false, markers = false, print = false, layoutMode = false, activeAll = false;
    uint32_t state = 0;
    int syncs = 0;
};

class ControllerDrawing : public PainterTest {
protected:
    // Two bars of 5000 fit into the printable 20000, so the score has a single line. The lower
    // staff, index 1, becomes the controller's row.
    ControllerDrawing() : s(2, 2, 5000)
    {
        s.SetPrintable(20000, 100000);
        s.Layout();
        page = s.part->GetPage(0);
        controller.page = page;
        controller.line = page->GetLine(0);
        controller.row = controller.line->GetLineStaff(1);
    }

    // Each call resets the painter and registers the page again before BeginDrawing, so settings
    // changed between two calls take effect. Clear then drops what was recorded up to there,
    // leaving what page->Draw emits. The list is returned by value and is not touched by the next
    // call.
    std::vector<RecordedPrimitive> Draw()
    {
        painter.SetScale(100.0);
        painter.Reset(kArrangeOneAtATime);
        page->RegisterGeometry(painter);
        painter.BeginDrawing(&dc, false, false);
        dc.Clear();
        page->Draw(painter, nullptr, &controller);
        painter.EndDrawing();
        return dc.Primitives();
    }

    CLayoutScore s;
    CScorePage* page = nullptr;
    ScriptedController controller;
};

} // namespace

TEST_F(ControllerDrawing, TheCurrentLineIsMarkedOnlyOnTheCurrentPageAndAsAsked)
{
    const std::vector<RecordedPrimitive> plain = Draw();
    EXPECT_GE(controller.syncs, 1) << "the controller re-syncs first";
    // Fills that the page makes in any case are in the plain drawing too, so the tests look at the
    // difference between two counts and not at a count alone.
    const auto fills = [](const std::vector<RecordedPrimitive>& drawn) {
        int count = 0;
        for (const RecordedPrimitive& primitive : drawn)
            count += primitive.kind == RecordedPrimitive::FillRect ? 1 : 0;
        return count;
    };
    controller.lineBox = true;
    EXPECT_EQ(fills(Draw()), fills(plain) + 1) << "one box round the line";
    controller.lineBox = false;
    controller.bands = true;
    EXPECT_EQ(fills(Draw()), fills(plain) + 2 * 2) << "two bands for each of two staves";
    // Another page current: no marks here.
    controller.lineBox = true;
    int other = 0;
    // The address of an int stands for a different page; it may be compared but not followed. Line
    // box and bands are both on at this point, so without the check for the current page the count
    // would be 1 + 4 = 5 higher.
    controller.page = reinterpret_cast<CScorePage*>(&other);
    EXPECT_EQ(fills(Draw()), fills(plain));
}

TEST_F(ControllerDrawing, MarginsByPreferenceAndPageLayoutMode)
{
    IPropertiesOwner application;
    application.BeginPrefSet(false);
    application.DefineBool(66, false, false);
    s.doc.SetApplicationSettings(&application);
    // A closed rectangle takes five points, its four corners and the first again. Other outlines
    // of that size may be drawn as well, hence the base count.
    const auto polylines = [&] {
        int count = 0;
        for (const RecordedPrimitive& primitive : Draw())
            count += primitive.kind == RecordedPrimitive::Polyline && primitive.points.size() == 5 ? 1 : 0;
        return count;
    };
    const int base = polylines();
    // Printing suppresses the margins in either mode. Otherwise the preference decides outside
    // page layout mode, and template mode 5 decides within it: {true, false, true, 1} shows none
    // although the preference is on, while {false, false, true, 5} shows them although it is off.
    struct Case {
        bool show, print, layoutMode;
        int templateMode;
        bool margins;
    } cases[] = {
        {false, false, false, 1, false}, {true, false, false, 1, true}, {true, true, false, 1, false},
        {true, false, true, 1, false},   {false, false, true, 5, true}, {false, true, true, 5, false},
        {false, false, false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.show << c.print << c.layoutMode << c.templateMode);
        application.SetPrefBool(66, c.show);
        controller.print = c.print;
        controller.layoutMode = c.layoutMode;
        s.part->GetPageTemplates().SetMode(c.templateMode);
        EXPECT_EQ(polylines(), base + (c.margins ? 1 : 0));
    }
    // The document belongs to the fixture and outlives the local settings object, so it has to let
    // go of it before the test returns.
    s.doc.SetApplicationSettings(nullptr);
}

TEST_F(ControllerDrawing, TheEditedRowDrawsItsHandlesAndAnchorLinesAndTheLineItsMarkers)
{
    CTrillChunkData* trill = nullptr;
    s.Act([&](CEditTransaction* t) {
        trill = CTrillChunkData::CreateTrillUndoable(t, *s.Measure(0, 1), 0x1000, *s.Measure(1, 1), 0x2000);
    });
    // The new trill needs a new layout, and page, line and row are fetched again afterwards
    // because the constructor's pointers come from the earlier one. The handles are built last, on
    // the fresh row.
    s.Layout();
    page = s.part->GetPage(0);
    controller.page = page;
    controller.line = page->GetLine(0);
    controller.row = controller.line->GetLineStaff(1);
    controller.line->RebuildItems(false);
    controller.row->BuildChunkItems();
    CChunkItem::Pool& pool = *controller.row->GetChunkItemPool();
    ASSERT_GE(controller.row->GetChunkItems().size(), 2u);
    // Two handles linked as partners draw the anchor line between them.
    pool[controller.row->GetChunkItems()[0]].SetLink(controller.row->GetChunkItems()[1]);

    // The screen position tells whether a handle was drawn: it is set to zero beforehand, and
    // drawing must store the real place in it.
    const auto screenMoved = [&] {
        const CChunkItem& item = pool[controller.row->GetChunkItems()[0]];
        return item.ScreenX() != 0 || item.ScreenY() != 0;
    };
    for (const int32_t index : controller.row->GetChunkItems())
        pool[index].SetScreenPosition(0, 0);
    const std::vector<RecordedPrimitive> off = Draw();
    EXPECT_FALSE(screenMoved()) << "no handles without editing state bit 15";

    controller.state = ILayoutController::kEditChunkItems;
    const std::vector<RecordedPrimitive> on = Draw();
    EXPECT_TRUE(screenMoved()) << "the handles drawn keep their screen place";
    EXPECT_GT(on.size(), off.size());

    // Handles only on the controller's row: another row of another line draws none.
    for (const int32_t index : controller.row->GetChunkItems())
        pool[index].SetScreenPosition(0, 0);
    // Row and editing state stay set, which shows that the row alone is not enough: its line must
    // be the controller's current line too.
    controller.line = nullptr;
    Draw();
    EXPECT_FALSE(screenMoved());

    // Staff markers on the current line when the controller shows them
    // (registration makes them afresh, unplaced).
    controller.line = page->GetLine(0);
    controller.state = 0;
    // A marker counts as placed once it has a width, that is when right is greater than left.
    // Without the markers option the line still lists its markers, but none has a width.
    const auto placed = [&] {
        int count = 0;
        for (const int32_t index : controller.line->GetStaffMarkers()) {
            const CStaffMarker& marker = s.Score().GetStaffMarkerPool()[index];
            count += marker.right > marker.left ? 1 : 0;
        }
        return count;
    };
    Draw();
    ASSERT_FALSE(controller.line->GetStaffMarkers().empty());
    EXPECT_EQ(placed(), 0);
    controller.markers = true;
    Draw();
    EXPECT_EQ(placed(), static_cast<int>(controller.line->GetStaffMarkers().size()));
    (void)trill;
}

TEST_F(ControllerDrawing, StaffFlagsFollowTheControllersState)
{
    CLineStaff& active = *controller.line->GetLineStaff(1);
    CLineStaff& other = *controller.line->GetLineStaff(0);
    // The flags add up: 8 for an active staff, 4096 for state 0x8000 and 8192 for 0x10000, the
    // last two on both staves. State 0x18000 gives 8 + 4096 + 8192 = 12296 on the active row and
    // 12288 on the other. Printing or page layout mode replaces the whole sum by 128.
    struct Case {
        bool print, layoutMode, activeAll;
        uint32_t state;
        uint32_t activeFlags, otherFlags;
    } cases[] = {
        {false, false, false, 0, 8, 0},
        {false, false, true, 0, 8, 8},
        {false, false, false, 0x8000, 8 | 4096, 4096},
        {false, false, false, 0x10000, 8 | 8192, 8192},
        {false, false, false, 0x18000, 8 | 4096 | 8192, 4096 | 8192},
        {true, false, false, 0x18000, 128, 128},
        {false, true, false, 0x18000, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.print << c.layoutMode << c.activeAll << " " << c.state);
        controller.print = c.print;
        controller.layoutMode = c.layoutMode;
        controller.activeAll = c.activeAll;
        controller.state = c.state;
        EXPECT_EQ(active.GetDrawFlags(&controller), c.activeFlags);
        EXPECT_EQ(other.GetDrawFlags(&controller), c.otherFlags);
    }
    EXPECT_EQ(active.GetDrawFlags(nullptr), 128u) << "without a controller, as for print";
    IPropertiesOwner application;
    application.BeginPrefSet(false);
    application.DefineBool(1539, false, true);
    s.doc.SetApplicationSettings(&application);
    EXPECT_EQ(active.GetDrawFlags(nullptr), 8u) << "print colours";
    s.doc.SetApplicationSettings(nullptr);
}

// ------------------------------------------------------------ page services

TEST(PageServices, StaffDeletionFromASystemOnAndThePagesQueries)
{
    CLayoutScore s(2, 4, 5000);
    s.SetPrintable(10000, 100000);
    s.Layout();
    // Two bars of 5000 fill the printable width of 10000, so the four systems give one page with
    // two lines of two.
    ASSERT_EQ(s.Shape(), (std::vector<std::vector<std::vector<int>>>{{{0, 1}, {2, 3}}}));
    CScorePage& page = *s.part->GetPage(0);
    int32_t width = 0, height = 0;
    page.GetPaperSize(width, height);
    EXPECT_EQ(width, 12000);
    EXPECT_EQ(height, 102000);
    std::string path;
    int32_t extra = 0;
    EXPECT_FALSE(page.GetPageImageName(path, extra)) << "no page image recorded";

    CStaff* lower = s.Grid().GetStaff(1);
    // Deletion from system 2 on hides the lower staff's measures there but keeps the objects,
    // which is why they can still be asked below. Earlier systems and the upper staff must stay as
    // they were.
    s.Act([&](CEditTransaction* t) { page.DeleteStaffUndoable(t, lower, 2); });
    EXPECT_TRUE(s.Measure(0, 1)->IsShown());
    EXPECT_TRUE(s.Measure(1, 1)->IsShown());
    EXPECT_FALSE(s.Measure(2, 1)->IsShown());
    EXPECT_FALSE(s.Measure(3, 1)->IsShown());
    EXPECT_TRUE(s.Measure(2, 0)->IsShown());
}

TEST_F(ControllerDrawing, ThePageImageSheetAndTheNearestStaff)
{
    painter.SetScale(100.0);
    painter.Reset(kArrangeOneAtATime);
    page->RegisterGeometry(painter);
    page->UpdateLinePositions(painter);
    painter.BeginDrawing(&dc, false, false);
    dc.Clear();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    page->DrawSheetWithImage(painter, &image, {0, 0, 100000, 100000});
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Image).size(), 1u);
    dc.Clear();
    // The same call with a null image must be accepted and must draw no picture.
    page->DrawSheetWithImage(painter, nullptr, {0, 0, 100000, 100000});
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::Image).empty());
    painter.EndDrawing();

    CPageLine& line = *page->GetLine(0);
    CLineStaff* expected = nullptr;
    // The line's own search supplies the expected staff, so the test needs no staff positions of
    // its own. The page's search must reach the same staff and also report the line that holds it.
    line.FindNearestStaff(line.GetLineStaff(1)->GetXStart() + 10, 100000, painter, expected);
    CLineStaff* staff = nullptr;
    CPageLine* found = nullptr;
    ASSERT_TRUE(page->FindNearestStaff(line.GetLineStaff(1)->GetXStart() + 10, 100000, painter, staff, found));
    EXPECT_EQ(staff, expected);
    EXPECT_EQ(found, &line);
}

// ------------------------------------------------------------ system deletion

TEST(SystemDeletion, UndoBringsBackTheLockToTheTimeSignature)
{
    // Both values are tried, because a parameter lost on undo would go unnoticed if the value set
    // happened to be the default.
    for (const int32_t lock : {0, 1}) {
        SCOPED_TRACE(lock);
        CLayoutScore s(1, 3, 5000);
        s.Act([&](CEditTransaction* t) { s.System(1)->SetParamUndoable(t, CSystem::kLockParam, lock); });
        const int32_t id = s.System(1)->GetId();
        // Taken after the lock was set in its own transaction, so a single Undo reverses the
        // deletion alone.
        const std::vector<uint8_t> before = [&] {
            CEnfWriteStream stream;
            WriteEnf(s.Score(), stream);
            return stream.Bytes();
        }();
        s.Act([&](CEditTransaction* t) { s.System(1)->DeleteUndoable(t); });
        ASSERT_EQ(s.Grid().GetSystemCount(), 2);
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        ASSERT_EQ(s.Grid().GetSystemCount(), 3);
        // The system is looked up again after the undo and must have its old id, so that whatever
        // refers to it by id still finds it.
        EXPECT_EQ(s.System(1)->GetId(), id);
        EXPECT_EQ(s.System(1)->GetParam(CSystem::kLockParam), lock);
        CEnfWriteStream after;
        WriteEnf(s.Score(), after);
        EXPECT_EQ(after.Bytes(), before);
    }
}

// ------------------------------------------------------------ rect item operations

TEST(ChunkRectOperations, TheyGoThroughTheChunkAndTheLineStaff)
{
    CLayoutScore s(1, 1, 12000);
    s.SetPrintable(30000, 100000);
    CRestChunk* rest = nullptr;
    s.Act([&](CEditTransaction* t) {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(t, s.Measure(0, 0), 8000);
        rest = InsertRestUndoable(t, column, 0, 4);
    });
    s.Layout();
    CPageLine& line = *s.part->GetPage(0)->GetLine(0);
    line.RebuildItems(false);
    CLineStaff& row = *line.GetLineStaff(0);
    ASSERT_FALSE(rest->GetDisplayItems().empty());
    CChunkRect::Pool& pool = s.Score().GetRectPool();
    const int32_t index = rest->GetDisplayItems().front();
    CChunkRect& item = pool[index];
    EXPECT_EQ(LineStaffOf(item), &row);
    EXPECT_EQ(StaffSpaceOf(item), row.GetStaffSpace());
    // The same point is tested again after Release, so the miss there comes from the missing chunk
    // and not from the coordinates.
    EXPECT_TRUE(item.HitTest(0, 0, kToolOptionAll));

    // The sum is formed in 64 bits so that two large words cannot overflow. The comparison is
    // strict: the centre itself gives false, one more gives true.
    const int64_t centre = (int64_t{item.TopWord()} + item.BottomWord()) / 2;
    EXPECT_FALSE(item.IsCentreBelow(static_cast<int32_t>(centre)));
    EXPECT_TRUE(item.IsCentreBelow(static_cast<int32_t>(centre + 1)));

    item.Highlight();
    EXPECT_TRUE(rest->IsHighlighted());
    item.Unhighlight();
    EXPECT_FALSE(rest->IsHighlighted());

    // Release: out of the chunk's and the row's lists; the index stays taken for the caller.
    const int32_t freeBefore = pool.FreeCount();
    // The item is still read and used after this call, which works because its pool slot is not
    // given back; the unchanged free count checks that.
    item.Release();
    const auto listed = [index](const std::vector<int32_t>& list) {
        return std::find(list.begin(), list.end(), index) != list.end();
    };
    EXPECT_FALSE(listed(rest->GetDisplayItems()));
    EXPECT_FALSE(listed(row.GetRectItems()));
    EXPECT_EQ(item.GetChunk(), nullptr);
    EXPECT_EQ(pool.FreeCount(), freeBefore);
    EXPECT_FALSE(item.HitTest(0, 0, kToolOptionAll)) << "no chunk";
    // SetChunk hands it back to the chunk.
    item.SetChunk(rest);
    EXPECT_TRUE(listed(rest->GetDisplayItems()));
}

}  // namespace span_item_moves_test
