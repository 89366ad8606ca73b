// The controller's first edits: systems and staves of the current line and
// the ruler markers, each one undoable step.

#include <gtest/gtest.h>

#include <map>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/RulerMarkers.h"
#include "editing/ScoreEditController.h"
#include "layout/LayoutScore.h"
#include "score/EnfWriter.h"
#include "score/stream/EnfStream.h"
#include "settings/PropertiesOwner.h"

namespace score_edit_structure_test {

namespace {

// Writes the whole score through WriteEnf into a memory stream, so two states can be compared byte
// by byte. State the writer does not store goes unnoticed by such a comparison.
std::vector<uint8_t> Bytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// Keeps the last position given for each marker id. Both add methods fill the same map and drop
// the flags and colours, so a test cannot tell which of the two was called.
struct CMarkers final : IRulerMarkers {
    std::map<int, int> positions;
    // Tests pass the same object to BuildRulers again and expect markers that are no longer due to
    // be gone, so this has to empty the map.
    void ClearMarkers() override { positions.clear(); }
    void AddMarker(int position, int id, bool, bool, uint32_t, uint32_t, uint32_t) override
    {
        positions[id] = position;
    }
    void AddDefaultMarker(int position, int id, bool, bool) override { positions[id] = position; }
};

class StructureTest : public ::testing::Test {
protected:
    explicit StructureTest(int staves = 2, int bars = 6) : s(staves, bars, 5000)
    {
        // The palette set is shared by the whole process, so a mode left behind by another test
        // would change which markers BuildRulers gives.
        CPaletteSet::Get().Reset();
        // Printable size and staff spacing are set before Layout, because the lines the controller
        // works on are built from them. Each staff gets 600 above, 400 below and a line gap of
        // 200, the numbers the marker tests calculate with.
        s.SetPrintable(20000, 100000);
        for (int staff = 0; staff < staves; ++staff)
            s.SetSpacing(staff, 600, 400, 200);
        s.Layout();
        // These tests run with no id counter; the last argument stays null.
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(), nullptr);
        controller->SyncPosition();
    }

    // The edit is one step: undone it restores the bytes, redone it gives
    // the bytes after it, and no transaction stays open.
    void ExpectOneStep(const std::function<bool()>& edit)
    {
        // The four byte comparisons run in this order: the edit changes something, undo returns to
        // the old bytes, redo gives the new ones again. The ASSERT lines leave only this helper,
        // so after a failure the calling test still goes on, without the new layout at the end.
        const std::vector<uint8_t> before = Bytes(s.Score());
        ASSERT_TRUE(edit());
        EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
        const std::vector<uint8_t> after = Bytes(s.Score());
        // Without this an edit that returns true and changes nothing would pass the undo and redo
        // checks.
        EXPECT_NE(after, before);
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        EXPECT_EQ(Bytes(s.Score()), before);
        ASSERT_EQ(s.doc.GetHistory().Redo(), 1);
        EXPECT_EQ(Bytes(s.Score()), after);
        EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
        // Undo and redo changed the score below the layout, so it is laid out again and the
        // controller finds its line anew. Callers should fetch line pointers again after this
        // helper.
        s.Layout();
        controller->SyncPosition();
    }

    // Declared before the controller so that it is destroyed after it; the controller works on
    // this score and its transaction.
    CLayoutScore s;
    std::unique_ptr<CScoreEditController> controller;
};

// The smallest score, one staff in one bar, where a removal would leave nothing behind.
class OneStaffTest : public StructureTest {
protected:
    OneStaffTest() : StructureTest(1, 1) {}
};

// Three bars are few enough for the current line to be the last of the last page, which the test
// using it asserts first.
class OneLineTest : public StructureTest {
protected:
    OneLineTest() : StructureTest(2, 3) {}
};

} // namespace

TEST_F(OneLineTest, InsertSystemBelowTheLastLineTakesTheLineWidthAndTheLastParameters)
{
    ASSERT_TRUE(controller->GetCurrentLine()->IsLastOnPage());
    ASSERT_TRUE(controller->IsLastPage());
    // Parameter 3 of the last system gets a value of its own, so that finding 77 in the new system
    // shows it was copied from there.
    CSystem* last = s.System(s.Grid().GetSystemCount() - 1);
    last->SetParam(3, 77);
    const int count = s.Grid().GetSystemCount();
    ExpectOneStep([&] { return controller->InsertSystemBelow(); });
    ASSERT_EQ(s.Grid().GetSystemCount(), count + 1);
    // The old count is the index of the appended system. Its width is the printable width 20000
    // and not the 5000 the score was built with.
    CSystem* added = s.System(count);
    EXPECT_EQ(added->GetWidth(), 20000);
    EXPECT_EQ(added->GetParam(3), 77);
}

TEST_F(StructureTest, InsertSystemAboveAndRemoveSystemAreOneStepEach)
{
    const int count = s.Grid().GetSystemCount();
    ExpectOneStep([&] { return controller->InsertSystemAbove(); });
    EXPECT_EQ(s.Grid().GetSystemCount(), count + 1);
    // Read after the insertion has been laid out again, because RemoveSystem takes out every
    // system of the current line and not just one.
    const int lineSystems = controller->GetCurrentLine()->GetSystemCount();
    const int before = s.Grid().GetSystemCount();
    ExpectOneStep([&] { return controller->RemoveSystem(); });
    EXPECT_EQ(s.Grid().GetSystemCount(), before - lineSystems);
}

TEST_F(StructureTest, RemoveStaffIsOneStepWhileAnotherStaffRemains)
{
    // With two staves one may go; the score with a single staff below gets the opposite answer.
    EXPECT_TRUE(controller->CanRemoveStaff());
    EXPECT_FALSE(controller->IsOssiaRow());
    ExpectOneStep([&] { return controller->RemoveStaff(); });
}

TEST_F(OneStaffTest, OneSystemPartKeepsAnEmptySystemAndItsOnlyStaff)
{
    EXPECT_FALSE(controller->CanRemoveStaff());
    EXPECT_FALSE(controller->RemoveStaff());
    // Returns true although the count stays at 1: the part is never left without a system.
    ASSERT_TRUE(controller->RemoveSystem());
    EXPECT_EQ(s.Grid().GetSystemCount(), 1);
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

TEST_F(StructureTest, NoMarkersInHandOrZoomMode)
{
    CMarkers vertical, horizontal;
    controller->BuildRulers(vertical, horizontal);
    EXPECT_EQ(horizontal.positions.count(256), 1u);
    EXPECT_EQ(horizontal.positions.count(512), 1u);
    // The low part of these ids is the row: 1280 and 1281 are the tops of rows 0 and 1, 1536 and
    // 1537 their staff spacing. 1793 belongs to row 1, the last of the two, so 1792 must be
    // missing.
    for (int id : {1024, 1280, 1281, 1536, 1537, 1793})
        EXPECT_EQ(vertical.positions.count(id), 1u) << id;
    EXPECT_EQ(vertical.positions.count(1792), 0u) << "the last row only";
    for (uint32_t mode : {edit_mode::kHand, edit_mode::kZoom}) {
        CPaletteSet::Get().SetModeBits(edit_mode::kGroup, mode);
        // The maps still hold the markers of the first call, so being empty afterwards shows that
        // BuildRulers clears them in these modes too.
        controller->BuildRulers(vertical, horizontal);
        EXPECT_TRUE(vertical.positions.empty());
        EXPECT_TRUE(horizontal.positions.empty());
    }
    CPaletteSet::Get().Reset();
}

TEST_F(StructureTest, RowTopMarkerSplitsTheChangeBetweenTheTwoRows)
{
    CMarkers vertical, horizontal;
    controller->BuildRulers(vertical, horizontal);
    // The two spaces add up to 600 + 400 = 1000. Moving the marker by 200 makes 1200, and each row
    // gets half of it, 600.
    const int top = vertical.positions.at(1281);
    // Above row 1: 600, below row 0: 400; moved down by 200 they share 1200.
    ExpectOneStep([&] { return controller->MoveRulerMarker(1281, top + 200); });
    CPageLine* line = controller->GetCurrentLine();
    EXPECT_EQ(line->GetLineStaff(0)->GetSpaceBelow(), 600);
    EXPECT_EQ(line->GetLineStaff(1)->GetSpaceAbove(), 600);
    EXPECT_EQ(s.Measure(0, 0)->GetSpaceBelow(), 600);
    // The first row has none above: its space above takes the whole change.
    controller->BuildRulers(vertical, horizontal);
    // The markers were built again because the first edit moved them. 100 up from a space of 600
    // leaves 500.
    ExpectOneStep([&] { return controller->MoveRulerMarker(1280, vertical.positions.at(1280) - 100); });
    EXPECT_EQ(controller->GetCurrentLine()->GetLineStaff(0)->GetSpaceAbove(), 500);
}

TEST_F(StructureTest, StaffSpacingMarkerScalesTheLineGapsAndKeepsAtLeastTwo)
{
    CMarkers vertical, horizontal;
    controller->BuildRulers(vertical, horizontal);
    CPageLine* line = controller->GetCurrentLine();
    // The marker stands on the bottom line: five lines have four gaps, so it is 4 * 200 = 800
    // below the staff top. Dragged to 1000 below, it gives a gap of 250.
    const int top = line->GetStaffTop(line->GetLineStaff(0));
    EXPECT_EQ(vertical.positions.at(1536), top + 4 * 200);
    ExpectOneStep([&] { return controller->MoveRulerMarker(1536, top + 4 * 250); });
    EXPECT_EQ(s.Measure(0, 0)->GetLineSpacing(), 250);
    // Four line gaps: a spacing of 1 (or below) is stored as 2; 2 and 3 as they are.
    for (const auto& [moved, stored] : std::vector<std::pair<int, int>>{{-20, 2}, {4, 2}, {8, 2}, {12, 3}}) {
        controller->SyncPosition();
        line = controller->GetCurrentLine();
        // The new gap is the distance from the staff top divided by four: -20 gives -5, 4 gives 1,
        // 12 gives 3. The call returns true even when the stored value stays at 2, so
        // ExpectOneStep, which demands changed bytes, would not fit here.
        ASSERT_TRUE(controller->MoveRulerMarker(1536, line->GetStaffTop(line->GetLineStaff(0)) + moved));
        EXPECT_EQ(s.Measure(0, 0)->GetLineSpacing(), stored) << moved;
    }
}

TEST_F(StructureTest, OneLineStaffKeepsItsSpacing)
{
    // Row 1 becomes a one-line staff in every system. It has no gap between lines, so its marker
    // 1537 has nothing to scale.
    for (int system = 0; system < s.Grid().GetSystemCount(); ++system)
        s.Measure(system, 1)->SetLineCount(1);
    s.Layout();
    controller->SyncPosition();
    const std::vector<uint8_t> before = Bytes(s.Score());
    const int steps = s.doc.GetHistory().UndoCount();
    // The target is far away, so the refusal cannot come from the marker not having moved.
    EXPECT_FALSE(controller->MoveRulerMarker(1537, 999999));
    EXPECT_EQ(Bytes(s.Score()), before);
    // A refused move must not leave even an empty step in the history.
    EXPECT_EQ(s.doc.GetHistory().UndoCount(), steps);
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

TEST_F(StructureTest, MarginMarkersSetTheIndentsWithOrWithoutTheWidthSnapshot)
{
    IPropertiesOwner settings;
    settings.BeginPrefSet(false);
    settings.DefineBool(8251, false, true);
    // The controller reads this object later on, as the change of 8251 below shows, so it is
    // detached before the test ends and the object goes away.
    controller->SetDocumentSettings(&settings);
    CMarkers vertical, horizontal;
    controller->BuildRulers(vertical, horizontal);
    // The left margin is at 1000 and the right one at 1000 + 20000 = 21000. The indents count
    // inwards from there: 1500 gives 500 on the left and 20000 gives 1000 on the right.
    EXPECT_EQ(horizontal.positions.at(256), 1000);
    EXPECT_EQ(horizontal.positions.at(512), 21000);
    ExpectOneStep([&] { return controller->MoveRulerMarker(256, 1500); });
    EXPECT_EQ(controller->GetCurrentLine()->GetLeftIndent(), 500);
    settings.SetPrefBool(8251, false);
    // Set outside the edit, so the step itself has to clear it; it reads 0 below, after the redo.
    s.Score().SetParam(0, 1);
    ExpectOneStep([&] { return controller->MoveRulerMarker(512, 20000); });
    EXPECT_EQ(controller->GetCurrentLine()->GetRightIndent(), 1000);
    EXPECT_EQ(s.Score().GetParam(0), 0);
    controller->SetDocumentSettings(nullptr);
}

// The name marker stands where the line's staff names start, only on lines
// that draw names, abbreviations or numbers; moving it sets the name offset.
TEST_F(StructureTest, NameOffsetMarkerFollowsThePartNameSetting)
{
    s.doc.BeginPrefSet(false);
    s.doc.DefineInt(8240, false, 5);
    ASSERT_GT(s.Grid().GetSystemCount(), 0);
    struct Case {
        int32_t mode;
        bool firstLine;
        bool shown;
    };
    // Modes 0, 2 and 4 show the marker on a later line, 1 and 3 only on the part's first line, and
    // 5 hides it even there.
    for (const Case c : {Case{5, true, false}, Case{0, false, true}, Case{2, false, true}, Case{4, false, true},
                         Case{1, true, true}, Case{1, false, false}, Case{3, true, true}, Case{3, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.firstLine);
        s.doc.SetPrefInt(8240, c.mode);
        // The second line of the page stands for a line that is not the part's first.
        CScorePage* page = s.part->GetPage(0);
        ASSERT_GE(page->GetLineCount(), 2);
        CPageLine* line = page->GetLine(c.firstLine ? 0 : 1);
        ASSERT_EQ(line->IsFirstLineOfPart(), c.firstLine);
        controller->SetHotItem(nullptr);
        controller->SyncPosition();
        // The target may lie on either side of the current line. If it is behind, the first loop
        // runs to the last line and the second one walks back to it.
        while (controller->GetCurrentLine() != line && controller->CanGoToNextLine())
            controller->NextLine();
        while (controller->GetCurrentLine() != line && controller->CanGoToPreviousLine())
            controller->PreviousLine();
        ASSERT_EQ(controller->GetCurrentLine(), line);
        CMarkers vertical, horizontal;
        controller->BuildRulers(vertical, horizontal);
        EXPECT_EQ(horizontal.positions.count(768) != 0, c.shown);
    }
    // The last case left the controller on the second line, where mode 0 shows the marker.
    s.doc.SetPrefInt(8240, 0);
    CMarkers vertical, horizontal;
    controller->BuildRulers(vertical, horizontal);
    const int32_t at = horizontal.positions.at(768);
    ExpectOneStep([&] { return controller->MoveRulerMarker(768, at + 300); });
    // The offset counts from the left margin at 1000, so the marker's position less 1000 is what
    // gets stored.
    EXPECT_EQ(controller->GetCurrentLine()->GetNameOffset(), at + 300 - 1000);
}

TEST_F(StructureTest, LineTopMarkerMovesEverySystemOfTheLineAndClearsTheLayoutFlag)
{
    CMarkers vertical, horizontal;
    controller->BuildRulers(vertical, horizontal);
    const int top = vertical.positions.at(1024);
    s.Score().SetParam(0, 1);
    ExpectOneStep([&] { return controller->MoveRulerMarker(1024, top + 250); });
    CPageLine* line = controller->GetCurrentLine();
    // The line has no single place for the extra space: each of its systems carries the same value
    // in parameter 4.
    for (int n = 0; n < line->GetSystemCount(); ++n)
        EXPECT_EQ(line->GetSystem(n)->GetParam(4), line->GetTopExtra()) << n;
    EXPECT_EQ(line->GetTopExtra(), top + 250 - line->GetTop());
    EXPECT_EQ(s.Score().GetParam(0), 0);
    // An id that names nothing on the line changes nothing.
    EXPECT_FALSE(controller->MoveRulerMarker(1280 + 7, 0));
    EXPECT_FALSE(controller->MoveRulerMarker(2048, 0));
    EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
}

}  // namespace score_edit_structure_test
