// Each editing command ends with one layout of what it made stale: the lines
// of the bars it changed, or the part once when it changed the structure.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/palettes/PropertyDialogs.h"
#include "editing/HistoryLayout.h"
#include "editing/ScoreClipboard.h"
#include "editing/TextEditor.h"
#include "score/edit/Operation.h"
#include "ClickFixtures.h"
#include "EditorViews.h"

namespace {

// A fragment of one quarter note, pasted where the click asks.
class CNoteClipboard final : public IScoreClipboard {
public:
    bool HasFragment() const override { return true; }
    bool CopySelectionOf(CPart&) override { return false; }
    void PasteAtBarline(CSystemManager&, int, CEditTransaction*, bool) override {}
    void PasteAtVerticalEvent(CMeasure* measure, int32_t position, CEditTransaction* t, bool) override
    {
        CStemChunk* stem = GetOrInsertVoiceStem(t, InsertVerticalEventUndoable(t, measure, position), 0, 4);
        InsertNoteUndoable(t, stem, 0x88006);
    }
};

// Nine bars, three to a line; the notes of WriteNotes, all on the first line.
struct CommandLayoutFixture : LineFixture {
    CommandLayoutFixture()
    {
        stems = WriteNotes();
        controller->SetClipboard(&clipboard);
        controller->SetPointerView(&views);
        controller->SetTextEditorView(&views);
        CPropertyDialogs dialogs;
        dialogs.note = [](CStemProp& p) {
            p.head = 2;
            return 1;
        };
        previous = SetPropertyDialogs(std::move(dialogs));
        Relaid();
    }
    ~CommandLayoutFixture() override
    {
        SetPropertyDialogs(std::move(previous));
        controller.reset();
    }
    // A point inside the bar, above the staff.
    SelectionPoint PointIn(int bar)
    {
        CScorePainter& painter = controller->GetPainter();
        painter.SelectStaffGeometry(Row());
        return controller->MakePoint(XIn(bar), painter.YOfPosition(0x88010));
    }

    CNoteClipboard clipboard;
    EditorViews views;
    CPropertyDialogs previous;
    std::vector<CStemChunk*> stems;
};

} // namespace

// Per command: the part layouts it ran (none when its lines did), the lines
// that it laid out again (their items wait for the next drawing), and that
// what it leaves draws and saves as every measure recomputed and the whole
// part laid out would.
TEST_F(CommandLayoutFixture, EachCommandLaysOutOnceWhatItMadeStale)
{
    struct Case {
        const char* name;
        std::function<void()> command;
        int partLayouts;
        std::vector<bool> linesLaidOut;
    };
    const Case cases[] = {
        {"a paste at a point of the first line",
         [&] { EXPECT_TRUE(controller->PasteAtPoint(XIn(2), false)); },
         0,
         {true, false, false}},
        {"a tuplet over three notes",
         [&] {
             CScoreSelection selection;
             for (int n = 0; n < 3; ++n)
                 selection.AddChunk(stems[static_cast<std::size_t>(n)]);
             EXPECT_TRUE(controller->InsertTuplet(selection, 16499, 3, 2, false));
         },
         0,
         {true, false, false}},
        {"a new text",
         [&] {
             controller->OpenTextEditor(PointIn(1));
             ASSERT_NE(controller->GetTextEditor(), nullptr);
             for (char32_t c : U"ab")
                 controller->HandleChar(c);
             controller->CloseTextEditor(true);
         },
         0,
         {true, false, false}},
        {"a note hidden",
         [&] {
             CPaletteSet::Get().SetModeBits(kInsert | kHiddenSymbols, kInsert | kHiddenSymbols);
             ASSERT_NE(Hover(stems[3]), nullptr);
             controller->ToggleHidden(PointIn(1));
             EXPECT_TRUE(stems[3]->IsHidden());
         },
         0,
         {true, false, false}},
        {"the note dialog's head applied",
         [&] {
             EXPECT_TRUE(controller->EditStemOrRest(stems[0]->GetFirstNote()));
             EXPECT_EQ(stems[0]->GetFirstNote()->GetHeadKind(), 2);
         },
         0,
         {true, false, false}},
        {"every bar respaced, of which the first line's have notes",
         [&] {
             controller->SelectAll();
             EXPECT_TRUE(controller->ApplyAutoSpacing());
         },
         0,
         {true, false, false}},
        {"the first line's top marker moved",
         [&] {
             controller->SyncPosition();
             const int32_t top = controller->GetCurrentLine()->GetContentTop();
             EXPECT_TRUE(controller->MoveRulerMarker(1024, top + 400));
         },
         1,
         {}},
    };
    CUndoHistory& history = s.doc.GetHistory();
    for (const Case& c : cases) {
        CPaletteSet::Get().Reset();
        Relaid();
        const std::vector<uint8_t> before = Bytes(s.Score());
        const std::vector<CPageLine*> lines = Lines();
        ASSERT_EQ(lines.size(), 3u) << c.name;
        const int passes = s.Score().GetLayoutCount();
        const std::size_t steps = history.Size();
        c.command();
        EXPECT_EQ(history.Size(), steps + 1) << c.name;
        EXPECT_EQ(s.Score().GetLayoutCount() - passes, c.partLayouts) << c.name;
        if (c.partLayouts == 0) {
            EXPECT_EQ(Lines(), lines) << c.name;
            for (std::size_t n = 0; n < lines.size(); ++n)
                EXPECT_EQ(!lines[n]->GetLineStaff(0)->AreRectsBuilt(), c.linesLaidOut[n]) << c.name << ", line " << n;
        }
        controller->ClearSelection(true);
        // The command, its undo and its redo each leave what a whole layout would.
        std::vector<uint8_t> edited;
        for (const std::string step : {"command", "undo", "redo"}) {
            const std::string what = c.name + (", " + step);
            if (step != "command") {
                Draw();
                ASSERT_EQ(step == "undo" ? history.Undo() : history.Redo(), 1) << what;
                if (!RefreshAfterHistoryStep(s.Score(), history.GetLastStep()))
                    s.Layout();
                controller->SyncPosition();
            }
            const std::vector<uint8_t> bytes = Bytes(s.Score());
            const std::vector<std::string> picture = Picture();
            s.Score().RecomputeAllMeasures();
            EXPECT_EQ(picture, PictureAfterWholeLayout()) << what;
            EXPECT_EQ(bytes, Bytes(s.Score())) << what;
            if (step == "command")
                edited = bytes;
            else
                EXPECT_EQ(bytes, step == "undo" ? before : edited) << what;
        }
    }
}

// A tuplet's new ratio marks the system its ends are in, done and undone,
// so that its line alone is laid out again.
TEST_F(SpanFixture, ATupletsNewRatioMarksTheSystemOfItsEnds)
{
    ASSERT_TRUE(controller->InsertTuplet(Of({0, 1, 2}), 16499, 3, 2, false));
    ASSERT_EQ(Spans(CTupletChunkData::kTag).size(), 1u);
    auto* tuplet = dynamic_cast<CTupletChunkData*>(Spans(CTupletChunkData::kTag).front());
    ASSERT_NE(tuplet, nullptr);
    CEditTransaction* t = s.doc.GetEditTransaction();
    t->Begin(44130);
    tuplet->SetRatioUndoable(t, 5, 4, "5");
    t->End();
    CMultiOperation* action = t->TakeLastPushed();
    ASSERT_NE(action, nullptr);
    const std::vector<int32_t> ends{s.System(0)->GetId()};
    EXPECT_FALSE(action->GetStaleMark().IsStructural());
    EXPECT_EQ(action->GetStaleMark().GetSystemIds(), ends);
    // Each operation's own inverse, as a step rebuilt from it would mark.
    CStaleMark undone;
    for (std::size_t n = 0; n < action->GetCount(); ++n)
        action->GetChild(n)->CreateInverse()->MarkStale(undone);
    EXPECT_FALSE(undone.IsStructural());
    EXPECT_EQ(undone.GetSystemIds(), ends);
}
