// Writing music with the mouse in the program's score view: palette tools
// chosen, clicks and bands on the page, then every step undone. Writes
// specimens/editing/click-written.png and click-undone.png for a look.

#include "AppFixture.h"
#include "PagesDrawn.h"

#include <cmath>

#include <QMdiSubWindow>
#include <QMouseEvent>

#include "app/CommandTable.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "layout/ScorePainter.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Note.h"
#include "score/symbols/NoteStemFixture.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Two empty bars of 4/4 under a treble clef, on a page of its own.
std::vector<uint8_t> EmptyMelody()
{
    CNoteStemFixture f(1, 2);
    f.doc.GetScore()->SetTitle("Clicks");
    CPageTemplates& templates = f.part->GetPageTemplates();
    templates.SetFormat(0, CPageFormat{});
    templates.SetMode(1);
    for (int bar = 0; bar < 2; ++bar) {
        f.System(bar)->SetWidth(28000);
        f.System(bar)->SetParam(0, 1200);
        f.System(bar)->SetParam(3, 0);
    }
    f.Act([&](CEditTransaction* t) {
        InsertClefUndoable(t, f.Measure(0, 0), 0, t->NewObjectId())->ChangeKindUndoable(t, kClefTreble);
        f.System(0)->SetTimeSignatureUndoable(t, 4, 4);
    });
    CEnfWriteStream stream;
    WriteEnf(*f.doc.GetScore(), stream);
    return stream.Bytes();
}

class ClickWriting : public AppTest {
protected:
    CScoreEditController& Controller() { return *view->GetController(); }
    CLineStaff* Row()
    {
        Controller().EnsureSynced();
        return Controller().GetCurrentStaffRow();
    }
    // Viewport point of a bar's position (1/32768) and a staff step; a note's
    // head centres a little right of the pointer.
    QPoint At(int bar, int32_t position, int32_t step, bool note = false, int nudge = 0)
    {
        CLineStaff* row = Row();
        CMeasure* target = document->GetScore()->GetPart(0)->GetSystemManager().GetSystem(bar)->GetMeasure(0);
        int32_t x = row->GetXStart();
        for (; x < row->GetXEnd(); x += 10) {
            int32_t offset = 0;
            CMeasure* measure = row->FindMeasureAt(x, false, offset);
            if (measure == target && CScoreEditController::MeasurePositionOf(*measure, offset) >= position)
                break;
        }
        if (note)
            x += row->GetStaffSpace() * 9 / 8;
        x += row->GetStaffSpace() * nudge / 8;
        return Viewport(x, step);
    }
    // Viewport point over the n-th note (or rest) of the line, counted from 0,
    // that the current tool takes, where a person would point at it.
    QPoint OnNote(int nth, int32_t step, bool rest = false)
    {
        CLineStaff* row = Row();
        const uint32_t mode = CPaletteSet::Get().GetMode();
        const int32_t tool = CPaletteSet::Get().GetCurrentTool();
        const CChunk* last = nullptr;
        int32_t first = 0;
        for (int32_t x = row->GetXStart(); x < row->GetXEnd(); x += 10) {
            CChunkRect* hit = row->FindRectAt(x - row->GetXStart(), 0x80000 | step, mode, tool, 0);
            CChunk* chunk = hit ? hit->GetChunk() : nullptr;
            const bool stem = chunk
                && (rest ? dynamic_cast<CRestChunk*>(chunk) != nullptr
                         : dynamic_cast<CStemChunk*>(chunk) || dynamic_cast<CNoteChunk*>(chunk));
            if (last && chunk != last) {
                if (nth-- == 0)
                    return Viewport((first + x) / 2, step);
                last = nullptr;
            }
            if (stem && !last) {
                last = chunk;
                first = x;
            }
        }
        ADD_FAILURE() << "no note " << nth << " at step " << step;
        return {};
    }
    QPoint Viewport(int32_t x, int32_t step)
    {
        CLineStaff* row = Row();
        CScorePainter& painter = Controller().GetPainter();
        painter.SelectStaffGeometry(row);
        const std::pair<int, int> record = painter.FindStaffRecord(row);
        int y = painter.YOfPosition(0x80000 | step);
        for (int d = 0; d < 200; ++d)
            if ((painter.StepAtY(y + d, record.first, record.second) & 0xFFFF) == step) {
                y += d;
                break;
            } else if ((painter.StepAtY(y - d, record.first, record.second) & 0xFFFF) == step) {
                y -= d;
                break;
            }
        const int px = static_cast<int>(std::lround(x * Controller().GetZoom() / 100.0));
        return {px - view->Scroll().X(), y - view->Scroll().Y()};
    }
    void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
        ProcessEvents();
    }
    void Click(QPoint at)
    {
        Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        Send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    void Band(QPoint from, QPoint to)
    {
        Send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        Send(QEvent::MouseMove, to, Qt::LeftButton, Qt::NoButton);
        Send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    void Tool(int tool)
    {
        CPaletteSet::Get().UncheckTools(true);
        CPaletteSet::Get().SelectTool(tool);
    }
    std::size_t Steps() { return document->GetHistory().Size(); }
    void Shot(const char* name)
    {
        view->viewport()->update();
        ProcessEvents(100);
        const std::filesystem::path folder = std::filesystem::current_path() / "specimens" / "editing";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(app->GetMainFrame()->grab().save(QString::fromStdString((folder / name).string())));
    }

    // The two empty bars opened in the program, the view fitted to the page width.
    void OpenEmptyMelody()
    {
        const std::string file = folder.File("clicks.enf");
        WriteBytes(file, EmptyMelody());
        app = &StartQuiet();
        app->GetMainFrame()->resize(1300, 850);
        document = app->OpenDocumentFile(file);
        ASSERT_NE(document, nullptr);
        ProcessEvents();
        view = app->GetMainFrame()->ActiveView();
        ASSERT_NE(view, nullptr);
        app->OnCommand(ID_ZOOM_FIT_WIDTH);
        ProcessEvents();
        ASSERT_NE(Row(), nullptr);
    }

    CMelvora4View* view = nullptr;
    CMelvora4Doc* document = nullptr;
    CMelvora4App* app = nullptr;
};

} // namespace

TEST_F(ClickWriting, TwoBarsWrittenByClicksAndEveryStepUndone)
{
    OpenEmptyMelody();
    ASSERT_FALSE(HasFatalFailure());
    CEnfWriteStream original;
    WriteEnf(*document->GetScore(), original);

    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SetModeBits(edit_mode::kGroup | edit_mode::kAutoBeaming | edit_mode::kAutoSpacing,
                         edit_mode::kInsert | edit_mode::kAutoBeaming | edit_mode::kAutoSpacing);
    // Bar 1: a chord, a dotted quarter, an eighth, a rest.
    Tool(16403);
    QAction* undo = FindMenuCommand(*app->GetMainFrame(), ID_EDIT_UNDO);
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->isEnabled());
    Click(At(0, 3000, 0x8002, true));
    // The click's edit reaches Undo and the title without a command.
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_TRUE(app->GetMainFrame()->findChild<QMdiSubWindow*>()->windowTitle().endsWith('*'));
    // The same value on the stem adds a head.
    Click(OnNote(0, 0x8004));
    EXPECT_EQ(Steps(), 2u);
    Tool(16403);
    palettes.SelectTool(16432);
    Click(At(0, 11000, 0x8003, true));
    Tool(16404);
    Click(At(0, 21000, 0x8004, true));
    Tool(16425);
    Click(At(0, 26000, 0x8004));
    // Bar 2: a triplet of eighths, two tied quarters and one more.
    Tool(16404);
    for (int k = 0; k < 3; ++k)
        Click(At(1, 2000 + 3500 * k, 0x8005 + k, true));
    Tool(16403);
    Click(At(1, 15000, 0x8006, true));
    Click(At(1, 22000, 0x8006, true));
    Click(At(1, 29000, 0x8004, true));
    const std::size_t notes = Steps();
    EXPECT_GE(notes, 9u);
    Tool(16499);
    Band(At(1, 1000, 0x800C), At(1, 12500, 0x7FFA));
    Tool(16414);
    Click(OnNote(0, 0x8006));
    EXPECT_EQ(Steps(), notes + 2);
    // A slur over bar 1, a crescendo under bar 2, "mf", a key change, a final barline.
    Tool(16436);
    Band(At(0, 1500, 0x800C), At(0, 23000, 0x7FFA));
    Tool(16504);
    Band(At(1, 14000, 0x7FF8), At(1, 30000, 0x800C));
    Tool(16512);
    Click(At(0, 2000, 0x7FFA));
    Tool(16483);
    Click(At(1, 500, 0x8004));
    Tool(16458);
    Click(At(1, 32760, 0x8004));
    const std::size_t written = Steps();
    EXPECT_GE(written, notes + 5);
    Shot("click-written.png");

    // Delete by group with the rest tool over the rest (the shot shows what it removed).
    palettes.SetModeBits(edit_mode::kGroup, edit_mode::kDelete);
    Tool(16425);
    Click(OnNote(0, 0x8004, true));
    EXPECT_EQ(Steps(), written + 1);
    Shot("click-deleted.png");

    palettes.SetModeBits(edit_mode::kGroup, edit_mode::kInsert);
    palettes.UncheckTools(true);
    for (int guard = 0; guard < 200 && document->GetHistory().CanUndo(); ++guard) {
        app->OnCommand(ID_EDIT_UNDO);
        ProcessEvents();
    }
    CEnfWriteStream undone;
    WriteEnf(*document->GetScore(), undone);
    EXPECT_EQ(undone.Bytes(), original.Bytes());
    Shot("click-undone.png");
    palettes.Reset();
}

// A note's click lays out its line alone, and so do its undo and redo; what
// they leave is what laying out the whole part gives. An edit that reaches
// past its line (a key change) lays the part out again on undo.
TEST_F(ClickWriting, UndoAndRedoOfANoteLayOutItsLineAsTheWholePartWould)
{
    OpenEmptyMelody();
    ASSERT_FALSE(HasFatalFailure());
    CScore& score = *document->GetScore();
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SetModeBits(edit_mode::kGroup | edit_mode::kAutoBeaming | edit_mode::kAutoSpacing,
                         edit_mode::kInsert | edit_mode::kAutoBeaming | edit_mode::kAutoSpacing);
    Tool(16403);
    Click(At(0, 3000, 0x8002, true));
    Click(At(1, 11000, 0x8004, true));
    ASSERT_EQ(Steps(), 2u);
    // As it stands after each step, and after the whole part laid out again.
    const auto asWholePart = [&](const char* step) {
        CEnfWriteStream saved;
        WriteEnf(score, saved);
        const std::string drawn = PagesDrawn(score);
        score.RefreshParts(nullptr);
        score.RefreshParts(nullptr);
        CEnfWriteStream whole;
        WriteEnf(score, whole);
        EXPECT_EQ(saved.Bytes(), whole.Bytes()) << step;
        EXPECT_EQ(drawn, PagesDrawn(score)) << step;
    };
    for (const int command : {ID_EDIT_UNDO, ID_EDIT_UNDO, ID_EDIT_REDO, ID_EDIT_REDO}) {
        const int passes = score.GetLayoutCount();
        app->OnCommand(command);
        ProcessEvents();
        EXPECT_EQ(score.GetLayoutCount(), passes) << command;
        asWholePart(command == ID_EDIT_UNDO ? "undo" : "redo");
    }
    Tool(16483);
    Click(At(1, 500, 0x8004));
    ASSERT_EQ(Steps(), 3u);
    const int passes = score.GetLayoutCount();
    app->OnCommand(ID_EDIT_UNDO);
    ProcessEvents();
    EXPECT_EQ(score.GetLayoutCount(), passes + 2);
    asWholePart("key undone");
    palettes.Reset();
}
