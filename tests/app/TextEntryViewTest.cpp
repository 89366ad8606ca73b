// Typing into the score view: a text through the in-score editor with a
// selection, lyric syllables under the notes, and the open editor committed
// before a save and when the document closes. With MELVORA_SHOTS set, the
// view is saved there.

#include "AppFixture.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "editing/TextEditor.h"
#include "layout/LineStaff.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/SystemManager.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace text_entry_view_test {

namespace {

void Shot(CMelvora4View& view, const char* name)
{
    // An unset variable reads as an empty array, so an ordinary run writes no pictures.
    const QByteArray folder = qgetenv("MELVORA_SHOTS");
    if (!folder.isEmpty())
        view.RenderVisible().save(QString::fromUtf8(folder) + "/" + name + ".png");
}

void Press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    // sendEvent delivers at once and does not take the event over, so it can live on the stack and
    // its effect is there on return. No release follows.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&widget, &event);
}

void TypeText(QWidget& widget, const QString& text)
{
    // Qt's key codes for letters are the capitals, so 'l' goes out as key 'L' while the text keeps
    // the small letter. A hyphen has no upper case and keeps its own code.
    for (const QChar c : text)
        Press(widget, c == ' ' ? Qt::Key_Space : c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

void Click(QWidget* widget, QPoint at)
{
    // The position is in the widget's own coordinates and is mapped to the screen for the global
    // one. In the release no button is held any more, hence NoButton.
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

std::vector<CTextChunk*> TextsOf(CScore& score)
{
    // The texts come in order of part, system and measure. The pointers belong to the score and
    // are good only as long as it keeps those chunks.
    std::vector<CTextChunk*> texts;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        CSystemManager& grid = score.GetPart(p)->GetSystemManager();
        for (int s = 0; s < grid.GetSystemCount(); ++s)
            for (int m = 0; m < grid.GetSystem(s)->GetMeasureCount(); ++m)
                for (CMeasureChunk* chunk : grid.GetSystem(s)->GetMeasure(m)->GetChunks())
                    if (auto* text = dynamic_cast<CTextChunk*>(chunk))
                        texts.push_back(text);
    }
    return texts;
}

// Open gives the frame a fixed size and lets the view paint and settle, so that the rows have
// their places before AboveFirstRow turns one into a click position.
class TextEntryViewTest : public AppTest {
protected:
    CMelvora4View& Open()
    {
        CMelvora4View& view = OpenScoreView();
        app->GetMainFrame()->resize(1100, 800);
        view.setFocus();
        view.repaint();
        ProcessEvents();
        return view;
    }
    // A page point above the current row's first bar.
    QPoint AboveFirstRow(CMelvora4View& view)
    {
        CScoreEditController* controller = view.GetController();
        CLineStaff* row = controller->GetCurrentStaffRow();
        CScorePainter& painter = controller->GetPainter();
        // The painter is set to this row first, so that the height asked for below is measured on
        // it.
        painter.SelectStaffGeometry(row);
        // Score units become pixels by the zoom in percent, then the scroll offset is taken off. A
        // row starting at 400 with zoom 50 gives (400 + 600) * 50 / 100 = 500, and with a scroll
        // of 120 the click lands at 380.
        const int x = static_cast<int>((row->GetXStart() + 600) * view.GetZoom() / 100);
        const int y = painter.YOfPosition(0x88014);
        return QPoint(x - view.Scroll().X(), y - view.Scroll().Y());
    }
};

} // namespace

TEST_F(TextEntryViewTest, ATwoLineTextTypedInTheViewIsSavedWithTheScore)
{
    CMelvora4View& view = Open();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SetModeBits(edit_mode::kGroup, edit_mode::kInsert);
    palettes.SelectTool(16529);
    // The score may already hold texts, so the saved file is checked for exactly one more than
    // this.
    const std::size_t textsBefore = TextsOf(*document->GetScore()).size();
    // The mouse goes to the viewport, the keys to the view itself. The click with the text tool in
    // insert mode is what opens the editor.
    Click(view.viewport(), AboveFirstRow(view));
    ASSERT_NE(controller->GetTextEditor(), nullptr);
    TypeText(view, "Allegro");
    Press(view, Qt::Key_Return, Qt::NoModifier, "\r");
    TypeText(view, "con brio");
    // The caret stands after "con brio", so four steps to the left with Shift select its last four
    // letters, "brio". The lines themselves stay unchanged.
    Press(view, Qt::Key_Left, Qt::ShiftModifier);
    Press(view, Qt::Key_Left, Qt::ShiftModifier);
    Press(view, Qt::Key_Left, Qt::ShiftModifier);
    Press(view, Qt::Key_Left, Qt::ShiftModifier);
    CTextEditor* editor = controller->GetTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetLines(), (std::vector<std::string>{"Allegro", "con brio"}));
    EXPECT_EQ(editor->GetSelectedText(), "brio");
    view.repaint();
    ProcessEvents();
    Shot(view, "text-editor-two-lines");

    // Saving commits the open editor first.
    const std::string path = folder.File("saved.enf");
    ASSERT_TRUE(document->OnSaveDocument(path));
    EXPECT_EQ(controller->GetTextEditor(), nullptr);
    CScoreDocModel model;
    // The file is read back into a separate model, which is given an empty score first because
    // LoadEnf fills an existing one.
    model.SetScore(std::make_unique<CScore>(0, &model));
    CEnfReadStream stream(path, &model);
    ASSERT_TRUE(stream.LoadFile());
    ASSERT_TRUE(model.GetScore()->LoadEnf(&model, stream));
    const std::vector<CTextChunk*> texts = TextsOf(*model.GetScore());
    ASSERT_EQ(texts.size(), textsBefore + 1);
    bool found = false;
    for (CTextChunk* text : texts)
        found = found || text->GetContent().GetLines() == std::vector<std::string>{"Allegro", "con brio"};
    EXPECT_TRUE(found);
    // The palette set is shared by the whole program; without this the text tool would stay chosen
    // for the next test.
    palettes.Reset();
}

TEST_F(TextEntryViewTest, LyricSyllablesTypedUnderTheNotesAndTheEditorCommittedOnClose)
{
    CMelvora4View& view = Open();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    CLineStaff* row = controller->GetCurrentStaffRow();
    ASSERT_NE(row, nullptr);
    CVerticalEventChunk* first = row->FirstVerticalEvent();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetFirstDisplayItem(), nullptr);
    ASSERT_TRUE(controller->OpenLyricEditor(first->GetFirstDisplayItem(), CScoreEditController::kFirstVerse));
    // Each hyphen stores the syllable before it with '-' as separator and moves the editor to the
    // next note. "Al" and "le" are therefore stored, while "lu" is still only in the editor.
    TypeText(view, "Al-le-lu");
    // The syllables go to the notes, past the rest between them.
    const auto nextNote = [](CVerticalEventChunk* event) {
        // It steps at least once, then goes on while the first voice holds a rest. At the end of
        // the row it returns null, which the callers check.
        do
            event = event->GetNext(false, true);
        while (event && event->GetVoiceChunk(0) && event->GetVoiceChunk(0)->GetTag() == CRestChunk::kTag);
        return event;
    };
    CVerticalEventChunk* second = nextNote(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetLyric(0).text, "Al");
    EXPECT_EQ(first->GetLyric(0).separator, '-');
    EXPECT_EQ(second->GetLyric(0).text, "le");
    ASSERT_NE(controller->GetTextEditor(), nullptr);
    EXPECT_EQ(controller->GetTextEditor()->GetLines(), (std::vector<std::string>{"lu"}));
    view.repaint();
    ProcessEvents();
    Shot(view, "lyrics-three-syllables");

    // Closing asks about the changes only after the syllable was stored; Cancel keeps the document.
    CScriptedMessages messages;
    // This local script hides the fixture's own messages, so the answer and the check for the
    // question below both refer to it.
    messages.Answer(IDCANCEL);
    // The note is looked up before the close. Cancel keeps the document, so the pointer is still
    // good when its syllable is read afterwards.
    CVerticalEventChunk* third = nextNote(second);
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(app->CloseDocument(document));
    EXPECT_TRUE(messages.Shown(91318)) << "Save changes?";
    EXPECT_EQ(controller->GetTextEditor(), nullptr);
    EXPECT_EQ(third->GetLyric(0).text, "lu");
}

}  // namespace text_entry_view_test
