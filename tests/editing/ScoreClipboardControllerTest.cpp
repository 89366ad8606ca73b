// The editing controller's selection and clipboard: bands, Select All, Copy,
// Cut, Delete and the paste clicks, against a recording clipboard.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreClipboard.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "editing/SelectionRect.h"
#include "layout/LayoutScore.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePainter.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "support/TestSupport.h"

namespace {

// Drives the editing controller's selection and clipboard commands over a small laid-out score and
// checks what reaches the clipboard, which measures stay flagged and how many undo steps appear.
// The clipboard class performs no copying or pasting of music: it records the calls and the
// transaction level at which they arrive. The fixture fills and lays out the score, creates the
// controller, hands it the clipboard and draws once, in that order, before a test begins. Paste
// tests run through the shared palette mode, where ArmPaste sets a paste mode and PasteClick acts
// on it, so the fixture resets the palettes before and after each test.
class CRecordingClipboard final : public IScoreClipboard {
public:
    // One record serves both paste calls, and the fields of the other kind keep neutral values: a
    // barline paste has a null measure and position 0, a column paste has bar -1.
    struct Paste {
        bool atBarline = false;
        int bar = -1;
        CMeasure* measure = nullptr;
        int32_t position = 0;
        bool replace = false;
        // The transaction level at the moment of the call tells whether the controller had already
        // opened a step (1) or left that to the paster (0).
        int level = 0;
    };
    bool HasFragment() const override { return fragment; }
    bool CopySelectionOf(CPart& part) override
    {
        copied.push_back(&part);
        // A refused copy leaves an earlier fragment in place: with fragment true and copyFills
        // false the flag stays true although the return value is false.
        fragment = fragment || copyFills;
        return copyFills;
    }
    void PasteAtBarline(CSystemManager&, int bar, CEditTransaction* t, bool replace) override
    {
        // The transaction is dereferenced here, so the controller has to pass a real one even when
        // it has no step open.
        pastes.push_back({true, bar, nullptr, 0, replace, t->GetLevel()});
    }
    void PasteAtVerticalEvent(CMeasure* measure, int32_t position, CEditTransaction* t, bool replace) override
    {
        pastes.push_back({false, -1, measure, position, replace, t->GetLevel()});
    }

    bool fragment = false;
    // Set to false to make the copy fail while a valid selection exists.
    bool copyFills = true;
    std::vector<CPart*> copied;
    std::vector<Paste> pastes;
};

// Two staves of four bars, a quarter note at x 4000 and 20000 of every measure, laid out on one page.
struct ClipboardFixture : ::testing::Test {
    // The order counts: the notes must exist before the layout, and the layout before the
    // controller looks up its current line and draws.
    ClipboardFixture() : s(2, 4, 5000)
    {
        Fill(s.part);
        s.SetPrintable(30000, 100000);
        s.Layout();
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(),
                                                            s.doc.GetIdCounter());
        controller->SetClipboard(&clipboard);
        controller->SyncPosition();
        // Drawing builds the display items the bands and hover test.
        CRecordingDeviceContext dc;
        controller->Draw(&dc, nullptr);
        CPaletteSet::Get().Reset();
        // Taken last, so nothing done during the set-up counts as a step of the test.
        base = s.doc.GetHistory().Size();
    }
    // The palette set is shared by the whole process, so a paste mode armed in one test would
    // otherwise still be on in the next.
    ~ClipboardFixture() override { CPaletteSet::Get().Reset(); }

    // Without history: the tests count the steps they make.
    void Fill(CPart* part)
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        CSystemManager& grid = part->GetSystemManager();
        for (int bar = 0; bar < grid.GetSystemCount(); ++bar)
            for (int staff = 0; staff < grid.GetStaffCount(); ++staff)
                for (int32_t x : {4000, 20000}) {
                    // The chunk is inserted into the measure of this bar and staff, giving two
                    // columns in each measure that Fill visits.
                    CVerticalEventChunk* column =
                        InsertVerticalEventUndoable(&direct, grid.GetSystem(bar)->GetMeasure(staff), x);
                    InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, 0, 4), kOwnStaffCode | 0x8002);
                }
    }

    // Without a part the count is taken from the fixture's first part. After Fill a measure counts
    // 2, so 0 means emptied and 2 means untouched.
    int Columns(int bar, int staff, CPart* part = nullptr)
    {
        CPart* p = part ? part : s.part;
        return p->GetSystemManager().GetSystem(bar)->GetMeasure(staff)->CountVerticalEvents();
    }
    // The difference is unsigned, so it only makes sense while the history holds at least base
    // entries.
    std::size_t Steps() { return s.doc.GetHistory().Size() - base; }
    std::string LastStep()
    {
        // The newest step is the first row of the undo list; an empty history gives an empty
        // string, not a failure.
        std::vector<std::string> rows;
        s.doc.GetHistory().FillActionList(rows, kUndoListCommand);
        return rows.empty() ? std::string() : rows.front();
    }
    // A second part of one staff and two bars, filled and laid out.
    CPart* AddSecondPart()
    {
        CPart* second = s.AddPart(1, 2, 5000);
        Fill(second);
        s.Layout();
        // Moving base hides what adding the part recorded, but it also forgets steps the test made
        // before this call.
        base = s.doc.GetHistory().Size();
        return second;
    }
    SelectionPoint Point(int32_t x, int32_t y) { return SelectionPoint{x, y, x, y}; }

    CLayoutScore s;
    CRecordingClipboard clipboard;
    // Declared after the score and the clipboard because it keeps pointers to both: members are
    // destroyed in reverse order, so the controller goes first.
    std::unique_ptr<CScoreEditController> controller;
    std::size_t base = 0;
};

} // namespace

TEST_F(ClipboardFixture, SelectAllSelectsEverySystemWithThePageRectangle)
{
    controller->SelectAll();
    CScoreSelection* selection = controller->GetSelection();
    ASSERT_NE(selection, nullptr);
    // Four bars of two staves make 8 measures.
    EXPECT_EQ(selection->Measures().size(), 8u);
    for (int bar = 0; bar < 4; ++bar)
        for (int staff = 0; staff < 2; ++staff)
            EXPECT_TRUE(s.Measure(bar, staff)->IsMeasureSelected());
    // The selection's corners are compared with the page rectangle in device units, from the top
    // left as anchor to the bottom right as current point.
    const DeviceRect page = controller->GetPainter().PageRectDeviceWithGap(0);
    EXPECT_EQ(selection->AnchorX(), page.left);
    EXPECT_EQ(selection->AnchorY(), page.top);
    EXPECT_EQ(selection->CurrentX(), page.right);
    EXPECT_EQ(selection->CurrentY(), page.bottom);
}

TEST_F(ClipboardFixture, SelectRangeTakesWholeSystems)
{
    controller->SelectRange(1, 2, -1);
    ASSERT_NE(controller->GetSelection(), nullptr);
    // Bars 1 and 2 with both staves give 2 x 2 = 4 measures, so the -1 does not narrow the range
    // to one staff.
    EXPECT_EQ(controller->GetSelection()->Measures().size(), 4u);
    EXPECT_FALSE(s.Measure(0, 0)->IsMeasureSelected());
    EXPECT_TRUE(s.Measure(1, 1)->IsMeasureSelected());
    EXPECT_TRUE(s.Measure(2, 0)->IsMeasureSelected());
    EXPECT_FALSE(s.Measure(3, 1)->IsMeasureSelected());
    // A new range replaces the old one's flags.
    controller->SelectRange(3, 3, -1);
    EXPECT_FALSE(s.Measure(1, 1)->IsMeasureSelected());
    EXPECT_TRUE(s.Measure(3, 1)->IsMeasureSelected());
}

TEST_F(ClipboardFixture, CopyOfOnePartFillsTheClipboardAndDropsTheSelection)
{
    controller->SelectRange(1, 1, -1);
    EXPECT_TRUE(controller->Copy());
    // The part is recorded once although two of its measures are selected: the clipboard is asked
    // per part, not per measure.
    EXPECT_EQ(clipboard.copied, std::vector<CPart*>{s.part});
    EXPECT_EQ(controller->GetSelection(), nullptr);
    EXPECT_FALSE(s.Measure(1, 0)->IsMeasureSelected());
    // Copying only reads the score, so it must not leave anything to undo.
    EXPECT_EQ(Steps(), 0u);
}

TEST_F(ClipboardFixture, CopyWithoutSelectionOrOverTwoPartsCopiesNothing)
{
    // With no selection the controller refuses before it asks the clipboard, which is why the
    // copied list stays empty.
    EXPECT_FALSE(controller->Copy());
    EXPECT_TRUE(clipboard.copied.empty());

    CPart* second = AddSecondPart();
    controller->SelectRange(0, 0, -1);
    // The flag is set straight on the measure because the committed range lies in the first part.
    // The refusal therefore has to come from looking at the flags in both parts.
    second->GetSystemManager().GetSystem(0)->GetMeasure(0)->SelectMeasure();
    clipboard.fragment = true; // the previous copy
    EXPECT_FALSE(controller->Copy());
    EXPECT_TRUE(clipboard.copied.empty());
    // A refused copy must not take away what an earlier copy left to paste.
    EXPECT_TRUE(clipboard.HasFragment());
    EXPECT_FALSE(second->GetSystemManager().GetSystem(0)->GetMeasure(0)->IsMeasureSelected())
        << "the other part's flags are cleared too";
}

TEST_F(ClipboardFixture, CutIsOneDeleteStepOfWhatItCopied)
{
    controller->SelectRange(1, 1, -1);
    EXPECT_TRUE(controller->Cut());
    EXPECT_EQ(clipboard.copied, std::vector<CPart*>{s.part});
    // Copying and deleting together leave one step, so a single undo brings the music back.
    ASSERT_EQ(Steps(), 1u);
    EXPECT_EQ(LastStep(), "Delete selection");
    EXPECT_EQ(Columns(1, 0), 0);
    EXPECT_EQ(Columns(1, 1), 0);
    // The neighbouring bars keep their two columns, which shows the deletion stops at the edges of
    // the range.
    EXPECT_EQ(Columns(0, 0), 2);
    EXPECT_EQ(Columns(2, 1), 2);
    EXPECT_EQ(controller->GetSelection(), nullptr) << "no band to rebuild from";
    // Level 0 means the step was closed again; an open one would swallow the edits that follow.
    EXPECT_EQ(controller->GetTransaction()->GetLevel(), 0);
    s.doc.GetHistory().Undo();
    EXPECT_EQ(Columns(1, 0), 2);
    EXPECT_EQ(Columns(1, 1), 2);
}

// Cut used to delete the selection even when its copy failed, losing the music.
TEST_F(ClipboardFixture, CutDeletesNothingWhenTheCopyDidNotFillTheClipboard)
{
    // Collects the messages shown by the refused cuts, which are counted at the end of the test.
    CScriptedMessages messages;
    // Nothing selected, a clipboard that refuses, and a selection over two parts.
    s.Measure(2, 0)->SelectMeasure(); // a stray flag without a committed selection
    EXPECT_FALSE(controller->Cut());
    EXPECT_EQ(Columns(2, 0), 2);

    controller->SelectRange(1, 1, -1);
    // The selection is valid this time, so the only reason left for refusing is the clipboard's
    // false return.
    clipboard.copyFills = false;
    EXPECT_FALSE(controller->Cut());
    EXPECT_EQ(Columns(1, 0), 2);
    // Restored so that the next refusal is caused by the two parts and not by the clipboard.
    clipboard.copyFills = true;

    CPart* second = AddSecondPart();
    controller->SelectRange(0, 0, -1);
    second->GetSystemManager().GetSystem(0)->GetMeasure(0)->SelectMeasure();
    EXPECT_FALSE(controller->Cut());
    EXPECT_EQ(Columns(0, 0), 2);
    EXPECT_EQ(Columns(0, 0, second), 2);

    // Counts from AddSecondPart on, because that call moved base; the column counts above cover
    // the two earlier refusals.
    EXPECT_EQ(Steps(), 0u);
    // One message for each of the three refused cuts, with the same id whatever the reason was.
    ASSERT_EQ(messages.Messages().size(), 3u);
    for (const auto& message : messages.Messages())
        EXPECT_EQ(message.id, 94400u);
}

TEST_F(ClipboardFixture, DeleteIsOneStepAndDropsTheSelection)
{
    controller->SelectRange(0, 0, -1);
    EXPECT_TRUE(controller->DeleteSelection());
    EXPECT_EQ(LastStep(), "Delete selection");
    EXPECT_EQ(controller->GetSelection(), nullptr);
    EXPECT_EQ(Columns(0, 0), 0);
    EXPECT_EQ(Columns(1, 0), 2);
    EXPECT_FALSE(s.Measure(0, 0)->IsMeasureSelected());
    EXPECT_EQ(controller->GetTransaction()->GetLevel(), 0);
    // Refused in print preview.
    controller->SelectRange(1, 1, -1);
    // A fresh range is selected first, so the refusals that follow are due to the preview and not
    // to a missing selection.
    controller->SetPrintPreview(true);
    EXPECT_FALSE(controller->DeleteSelection());
    EXPECT_FALSE(controller->Cut());
    EXPECT_EQ(Columns(1, 0), 2);
}

TEST_F(ClipboardFixture, CloneCopiesTheListsAndCorners)
{
    // Nothing is committed yet, so there is nothing to clone and the result is null.
    EXPECT_EQ(controller->CloneSelection(), nullptr);
    controller->SelectAll();
    std::unique_ptr<CScoreSelection> clone = controller->CloneSelection();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Measures(), controller->GetSelection()->Measures());
    EXPECT_EQ(clone->Chunks(), controller->GetSelection()->Chunks());
    EXPECT_EQ(clone->CurrentY(), controller->GetSelection()->CurrentY());
}

TEST_F(ClipboardFixture, PasteCommandsSwitchTheModeOnlyWithAFragment)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    const uint32_t before = palettes.GetMode();
    EXPECT_FALSE(controller->ArmPaste(false));
    EXPECT_EQ(palettes.GetMode(), before);
    clipboard.fragment = true;
    EXPECT_TRUE(controller->ArmPaste(false));
    // Only the group bits are compared, because the mode word carries other palette settings that
    // arming a paste need not touch.
    EXPECT_EQ(palettes.GetMode() & edit_mode::kGroup, edit_mode::kPaste);
    EXPECT_TRUE(controller->ArmPaste(true));
    EXPECT_EQ(palettes.GetMode() & edit_mode::kGroup, edit_mode::kPasteReplace);
    controller->SetPrintPreview(true);
    EXPECT_FALSE(controller->ArmPaste(false));
    // The refusal in preview leaves the mode armed earlier as it was.
    EXPECT_EQ(palettes.GetMode() & edit_mode::kGroup, edit_mode::kPasteReplace);
}

TEST_F(ClipboardFixture, AClickedBarlinePastesBeforeTheBarThatFollowsIt)
{
    clipboard.fragment = true;
    controller->ArmPaste(false);
    // The barline between bars 1 and 2, and the part's final barline.
    EXPECT_TRUE(controller->PasteClick(s.System(2)->GetStartBarline(), 0));
    // The end barline of system 3 has no bar after it, so the expected index is 3 + 1 = 4, one
    // past the last bar: the fragment is appended.
    EXPECT_TRUE(controller->PasteClick(s.System(3)->GetEndBarline(), 0));
    ASSERT_EQ(clipboard.pastes.size(), 2u);
    EXPECT_TRUE(clipboard.pastes[0].atBarline);
    EXPECT_EQ(clipboard.pastes[0].bar, 2);
    EXPECT_EQ(clipboard.pastes[1].bar, 4);
    EXPECT_FALSE(clipboard.pastes[0].replace);
    EXPECT_EQ(clipboard.pastes[0].level, 0) << "the paster opens its own step";
    controller->ArmPaste(true);
    EXPECT_TRUE(controller->PasteClick(s.System(1)->GetStartBarline(), 0));
    EXPECT_TRUE(clipboard.pastes.back().replace);
}

TEST_F(ClipboardFixture, AClickedColumnPastesAtItsPositionInsideOnePasteStep)
{
    clipboard.fragment = true;
    controller->ArmPaste(false);
    CVerticalEventChunk* column = s.Measure(2, 1)->FindVerticalEventAtX(20000, false, false);
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(controller->PasteClick(column, 0));
    ASSERT_EQ(clipboard.pastes.size(), 1u);
    EXPECT_FALSE(clipboard.pastes[0].atBarline);
    EXPECT_EQ(clipboard.pastes[0].measure, s.Measure(2, 1));
    EXPECT_EQ(clipboard.pastes[0].position, column->GetXPosition());
    // Unlike a barline paste, a column paste is called with the step already open, so the level is
    // 1 here and back at 0 once the click returns.
    EXPECT_EQ(clipboard.pastes[0].level, 1);
    EXPECT_EQ(controller->GetTransaction()->GetLevel(), 0);
}

TEST_F(ClipboardFixture, AClickElsewherePastesAtThePointersMeasurePosition)
{
    clipboard.fragment = true;
    controller->ArmPaste(false);
    CLineStaff* row = controller->GetCurrentStaffRow();
    ASSERT_NE(row, nullptr);
    CMeasure* first = row->GetMeasure(0);
    // A quarter of the way into the content, on a scale where the full width is 32768, should come
    // out as 32768 / 4 = 8192. Integer division may lose a unit or two, hence the tolerance below.
    const int32_t offset = first->GetContentLeft() + first->GetContentWidth() / 4;
    // The first measure begins at the row's start, so the pointer's x is that start plus the
    // offset inside the measure.
    EXPECT_TRUE(controller->PasteClick(nullptr, row->GetXStart() + offset));
    ASSERT_EQ(clipboard.pastes.size(), 1u);
    EXPECT_EQ(clipboard.pastes[0].measure, first);
    EXPECT_EQ(clipboard.pastes[0].position, CScoreEditController::MeasurePositionOf(*first, offset));
    EXPECT_NEAR(clipboard.pastes[0].position, 8192, 2);
    // Left of the row: no measure, no paste.
    EXPECT_FALSE(controller->PasteClick(nullptr, row->GetXStart() - 10));
    EXPECT_EQ(clipboard.pastes.size(), 1u);
}

TEST_F(ClipboardFixture, NothingIsPastedInPreviewDuringPlaybackOrWithoutAFragment)
{
    CBarlineChunk* barline = s.System(1)->GetStartBarline();
    clipboard.fragment = true;
    controller->ArmPaste(false);
    // Each refusal is tested with the other conditions met: here there is a fragment, a paste mode
    // and a valid barline, and only playback stands in the way.
    controller->SetPlaybackRunning(true);
    EXPECT_FALSE(controller->PasteClick(barline, 0));
    controller->SetPlaybackRunning(false);
    controller->SetPrintPreview(true);
    // These two calls do not come through PasteClick, so the preview check has to hold for them as
    // well.
    EXPECT_FALSE(controller->PasteAtChunk(barline, false));
    EXPECT_FALSE(controller->PasteAtPoint(0, false));
    controller->SetPrintPreview(false);
    clipboard.fragment = false;
    EXPECT_FALSE(controller->PasteAtChunk(barline, false));
    EXPECT_TRUE(clipboard.pastes.empty());
    // Outside the paste modes a click is not a paste.
    clipboard.fragment = true;
    // The reset leaves the paste modes while the fragment and the barline remain usable, so the
    // mode alone decides.
    CPaletteSet::Get().Reset();
    EXPECT_FALSE(controller->PasteClick(barline, 0));
    EXPECT_TRUE(clipboard.pastes.empty());
}

TEST(ScoreEditControllerPosition, MeasurePositionOfAnOffset)
{
    CLayoutScore s(1, 1, 5000);
    s.SetPrintable(30000, 100000);
    s.Layout();
    CMeasure* measure = s.Measure(0, 0);
    const int32_t left = measure->GetContentLeft();
    const int32_t width = measure->GetContentWidth();
    ASSERT_GT(width, 0);
    // The content's left edge is position 0 and its right edge 32768; left of the content the
    // position turns negative and is not cut off at 0.
    EXPECT_EQ(CScoreEditController::MeasurePositionOf(*measure, left), 0);
    EXPECT_LT(CScoreEditController::MeasurePositionOf(*measure, left - 1), 0);
    EXPECT_EQ(CScoreEditController::MeasurePositionOf(*measure, left + width), 32768);
    // Half the width gives 16384; an odd width cannot be halved exactly, which the tolerance of 1
    // allows for.
    EXPECT_NEAR(CScoreEditController::MeasurePositionOf(*measure, left + width / 2), 16384, 1);
    // Without a width (no system) the position is 0, never a division by zero.
    CMeasure loose(1);
    EXPECT_EQ(CScoreEditController::MeasurePositionOf(loose, 500), 0);
}

TEST_F(ClipboardFixture, BandsCommitWithTheirOriginAndRedrawOnlyTheDifference)
{
    int on = 0, off = 0;
    // The sink is called when an item's highlight changes, so the two counters show how much a
    // move of the band really redraws.
    controller->SetHighlightSink([&](CChunkRect*, CMeasure*, bool highlighted) { (highlighted ? on : off)++; });
    const DeviceRect page = controller->GetPainter().PageRectDeviceWithGap(0);
    CPaletteSet::Get().SetModeBits(edit_mode::kGroup, edit_mode::kSelect);

    // Over empty paper at the page's foot: nothing committed.
    controller->BeginBand(Point(page.left + 10, page.bottom - 20), 2, false);
    controller->MoveBand(Point(page.left + 30, page.bottom - 5));
    controller->EndBand();
    EXPECT_EQ(controller->GetSelection(), nullptr);
    EXPECT_EQ(controller->GetDragState(), 0);

    // A left band over the whole page: its items, origin 1.
    controller->BeginBand(Point(page.left, page.top), 2, false);
    EXPECT_EQ(controller->GetDragState(), 2);
    controller->MoveBand(Point(page.left + (page.right - page.left) / 3, page.bottom));
    // Remembered so that the second move can be judged by its own highlights alone.
    const int firstOn = on;
    ASSERT_NE(controller->GetPendingSelection(), nullptr);
    const std::size_t firstItems = controller->GetPendingSelection()->Items().size();
    EXPECT_EQ(static_cast<std::size_t>(firstOn), firstItems);
    controller->MoveBand(Point(page.right, page.bottom));
    const std::size_t allItems = controller->GetPendingSelection()->Items().size();
    ASSERT_GT(allItems, firstItems);
    EXPECT_EQ(static_cast<std::size_t>(on - firstOn), allItems - firstItems) << "only the new items";
    // A band that only grows never lets go of an item, so nothing may be switched off.
    EXPECT_EQ(off, 0);
    // Ending the band turns the pending selection into the committed one and removes the rubber
    // band.
    controller->EndBand();
    ASSERT_NE(controller->GetSelection(), nullptr);
    EXPECT_EQ(controller->GetSelection()->GetOrigin(), 1);
    EXPECT_FALSE(controller->GetSelection()->Chunks().empty());
    EXPECT_EQ(controller->GetRubberBand(), nullptr);

    // A right band: whole measures, origin 2.
    controller->BeginBand(Point(page.left, page.top), 3, false);
    controller->MoveBand(Point(page.right, page.bottom));
    controller->EndBand();
    ASSERT_NE(controller->GetSelection(), nullptr);
    EXPECT_EQ(controller->GetSelection()->GetOrigin(), 2);
    EXPECT_EQ(controller->GetSelection()->Measures().size(), 8u);
    EXPECT_TRUE(s.Measure(3, 1)->IsMeasureSelected());
}

TEST_F(ClipboardFixture, ClearingDropsBothSelectionsAndTheBand)
{
    const DeviceRect page = controller->GetPainter().PageRectDeviceWithGap(0);
    controller->SelectRange(0, 0, -1);
    controller->BeginBand(Point(page.left, page.top), 3, false);
    controller->MoveBand(Point(page.right, page.bottom));
    // With false only the band being dragged goes away, and the committed selection survives.
    controller->ClearSelection(false);
    EXPECT_EQ(controller->GetRubberBand(), nullptr);
    EXPECT_EQ(controller->GetDragState(), 0);
    EXPECT_NE(controller->GetSelection(), nullptr) << "kept without drop";
    controller->BeginBand(Point(page.left, page.top), 2, false);
    controller->MoveBand(Point(page.right, page.bottom));
    controller->ClearSelection(true);
    EXPECT_EQ(controller->GetSelection(), nullptr);
    EXPECT_EQ(controller->GetPendingSelection(), nullptr);
    // The flag came from the committed range, so dropping the selection must clear the measures
    // too and not just free the object.
    EXPECT_FALSE(s.Measure(0, 0)->IsMeasureSelected());
}
