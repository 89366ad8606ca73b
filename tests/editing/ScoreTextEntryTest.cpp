// Typing into the score: texts through the in-score editor and their commit,
// lyric syllables from note to note and verse to verse, pasted text, fret
// digits of a waiting tablature note, and the selection moved by a step.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "editing/TextEditor.h"
#include "layout/LayoutScore.h"
#include "layout/LineStaff.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "platform/TextClipboard.h"
#include "platform/VirtualKeys.h"
#include "score/ChunkItems.h"
#include "score/EnfWriter.h"
#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"
#include "support/TestSupport.h"
#include "EditorViews.h"

namespace score_text_entry_test {

namespace {

// Drives a CScoreEditController over a small laid-out score and checks what typing, clicking and
// pasting leave behind. A test opens an editor on a point, a text or a note's column, sends it
// keys and characters, and then closes it or lets it move on. What was written is read back from
// the chunks, the undo history and the scripted view, clipboard and messages. Steps are counted
// from a baseline that Relaid() sets, so content prepared before that call does not count. Where
// an edit must leave no trace, or an undo must restore everything, two serialised copies of the
// score are compared byte for byte.
std::vector<uint8_t> Bytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// The id looked up among the scripted messages after the byte bound has cut a paste short.
constexpr uint32_t kTooLong = 96200;

using Views = EditorViews;

// One staff of three bars on one page, the editor's view and clipboard scripted.
struct TextEntryFixture : ::testing::Test {
    // The palettes are one shared instance, so they are reset here and again in the destructor;
    // otherwise a tool picked by one test would still be active in the next. Relaid() comes last
    // and takes the first baseline.
    TextEntryFixture() : s(1, 3, 8000)
    {
        s.SetPrintable(30000, 100000);
        s.Layout();
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(),
                                                            s.doc.GetIdCounter());
        // One object plays both view roles, so the caret timer and the tablature wait timer end up
        // in the same map, told apart by their ids.
        controller->SetPointerView(&views);
        controller->SetTextEditorView(&views);
        controller->SyncPosition();
        Draw();
        CPaletteSet::Get().Reset();
        Relaid();
    }
    ~TextEntryFixture() override
    {
        controller.reset();
        CPaletteSet::Get().Reset();
    }

    void Draw()
    {
        // The recorded picture is dropped with the context. PointIn() goes through here before it
        // asks the controller for the current staff row.
        CRecordingDeviceContext dc;
        controller->Draw(&dc, nullptr);
    }
    // Call this after changing the score directly. The baseline is taken last, so whatever the
    // preparation put into the history is left out of Steps().
    void Relaid()
    {
        s.Layout();
        controller->SyncPosition();
        Draw();
        base = s.doc.GetHistory().Size();
    }
    // The difference is unsigned, so it would wrap to a huge number if the history were ever
    // shorter than the baseline.
    std::size_t Steps() { return s.doc.GetHistory().Size() - base; }
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        // The first row is taken as the newest step. With nothing to undo the label is empty, so a
        // comparison fails plainly and no missing row is read.
        s.doc.GetHistory().FillActionList(rows, kUndoListCommand);
        return rows.empty() ? std::string() : rows.front();
    }
    // `count` quarter notes in each of the bars, written outside the history.
    std::vector<CVerticalEventChunk*> AddNotes(int count, std::initializer_list<int> bars = {0})
    {
        std::vector<CVerticalEventChunk*> columns;
        for (int bar : bars) {
            // The null history keeps the new columns out of the undo list. The notes then go in
            // through the controller, and the closing Relaid() moves the baseline past anything
            // that recorded.
            CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
            for (int n = 0; n < count; ++n) {
                // Columns stand 7000 apart: four notes fall on 1000, 8000, 15000 and 22000. The
                // result lists them left to right within a bar, bar after bar in the order given.
                CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(bar, 0), 1000 + n * 7000);
                EXPECT_NE(column, nullptr);
                // A failed insert is reported but not stored, so the loop below never hands a null
                // column to the controller.
                if (column)
                    columns.push_back(column);
            }
        }
        for (CVerticalEventChunk* column : columns)
            EXPECT_TRUE(controller->InsertNote(column, 4, 0x8004, 0, false, false));
        Relaid();
        return columns;
    }
    // The verse counts from 0 here, while OpenLyric() and ExpectEditorOn() count from 1. The
    // record is put on the column without a transaction, so it makes no undo step.
    void SetLyric(CVerticalEventChunk* column, int verse, const std::string& text, uint8_t separator)
    {
        CLyricRecord record;
        record.Set(text, separator, verse);
        column->SetLyric(record, verse);
    }
    void Type(const std::string& text)
    {
        // Each byte is sent as one character, which suits ASCII text only. Going through unsigned
        // char keeps a byte above 0x7F from being sign-extended into a huge code point.
        for (char c : text)
            controller->HandleChar(static_cast<char32_t>(static_cast<unsigned char>(c)));
    }
    // Sends the key press alone, without the character that may follow it, and returns whether the
    // controller took the key.
    bool Key(int key, bool shift = false) { return controller->HandleKeyDown(key, shift); }
    // The editor is open on the column for the verse (1-based).
    void ExpectEditorOn(CVerticalEventChunk* column, int verse)
    {
        // A failed assertion leaves this helper only, not the calling test, but it does keep the
        // lines below from going on without an editor.
        ASSERT_NE(controller->GetTextEditor(), nullptr);
        // The kind counts up from kFirstVerse: verse 1 is kFirstVerse itself and verse 10 is
        // kFirstVerse + 9. The column holds the same verse counted from 0, and -1 when none of its
        // verses is being edited.
        EXPECT_EQ(controller->GetTextEditorKind(), CScoreEditController::kFirstVerse + verse - 1);
        EXPECT_EQ(column->GetVerseUnderEdit(), verse - 1);
    }
    // The chunk's item, the page's items made as a redraw makes them.
    CChunkRect* Item(CChunk* chunk)
    {
        // The page's items are rebuilt only if this chunk has none. The result can still be null,
        // so a caller that depends on it checks.
        if (!chunk->GetFirstDisplayItem())
            controller->GetCurrentPage()->ResetLines();
        return chunk->GetFirstDisplayItem();
    }
    // Works with another editor still open too; the tests use that to jump straight from one verse
    // to another.
    bool OpenLyric(CVerticalEventChunk* column, int verse = 1)
    {
        return controller->OpenLyricEditor(Item(column), CScoreEditController::kFirstVerse + verse - 1);
    }
    SelectionPoint PointIn(int bar)
    {
        Draw();
        CLineStaff* row = controller->GetCurrentStaffRow();
        // Walks the row pixel by pixel until an x falls in the wanted bar, which finds the bar's
        // left edge. The point is then set 200 further right, clear of that edge.
        for (int x = row->GetXStart(); x < row->GetXEnd(); ++x) {
            int32_t offset = 0;
            if (row->FindMeasureAt(x, false, offset) == s.Measure(bar, 0)) {
                CScorePainter& painter = controller->GetPainter();
                // The row is selected first, so that the painter works out the y of the position
                // for this staff.
                painter.SelectStaffGeometry(row);
                return controller->MakePoint(x + 200, painter.YOfPosition(0x88010));
            }
        }
        ADD_FAILURE() << "no point in the bar";
        return {};
    }
    std::vector<CTextChunk*> Texts(int bar)
    {
        // The pointers are borrowed from the measure and keep its order. Tests call this again
        // after an edit, because a text may have gone by then.
        std::vector<CTextChunk*> texts;
        for (CMeasureChunk* chunk : s.Measure(bar, 0)->GetChunks())
            if (auto* text = dynamic_cast<CTextChunk*>(chunk))
                texts.push_back(text);
        return texts;
    }

    // The score and the view are declared before the controller, which holds pointers to them, so
    // they are still alive when it is destroyed.
    CLayoutScore s;
    Views views;
    CScriptedTextClipboard clipboard;
    CScriptedMessages messages;
    std::unique_ptr<CScoreEditController> controller;
    std::size_t base = 0;
};

using Lines = std::vector<std::string>;

} // namespace

// ------------------------------------------------------------ texts

TEST_F(TextEntryFixture, ANewTextCommitsAsOneInsertStepOnlyWhenItHasText)
{
    // This copy is compared twice: after an editor was closed without text, and after the one
    // insertion has been undone.
    const std::vector<uint8_t> before = Bytes(s.Score());
    const SelectionPoint point = PointIn(1);
    controller->OpenTextEditor(point);
    ASSERT_NE(controller->GetTextEditor(), nullptr);
    EXPECT_EQ(controller->GetTextEditorKind(), CScoreEditController::kNewText);
    EXPECT_EQ(views.timers[CTextEditor::kCaretTimer], 500);
    // Empty lines create nothing.
    Key(vkey::kReturn);
    EXPECT_TRUE(Key(vkey::kEscape));
    EXPECT_EQ(controller->GetTextEditor(), nullptr);
    EXPECT_EQ(views.timers.count(CTextEditor::kCaretTimer), 0u);
    EXPECT_EQ(Steps(), 0u);
    EXPECT_EQ(Bytes(s.Score()), before);

    controller->OpenTextEditor(point);
    Type("ab");
    Key(vkey::kReturn);
    Type("c");
    // Escape does not discard here. The key that closed the empty editor above without a trace
    // stores the text once it has characters.
    EXPECT_TRUE(Key(vkey::kEscape));
    EXPECT_EQ(Steps(), 1u);
    EXPECT_EQ(LastLabel(), "Insert text");
    const std::vector<CTextChunk*> texts = Texts(1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->GetContent().GetLines(), (Lines{"ab", "c"}));
    // Only the top byte of the position word is checked; the lower 24 bits are left open.
    EXPECT_EQ(texts[0]->GetPositionWord() & 0xFF000000, 0x08000000);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST_F(TextEntryFixture, AnExistingTextChangesOrGoesAndLosesItsEditingMark)
{
    const SelectionPoint at = PointIn(0);
    // The text goes in at the x of a point found in the first bar, so the new chunk belongs to
    // that bar. Relaid() then leaves this insertion out of the step count.
    controller->InsertText(at.scoreX, 0x08808000, CTextLines({"old"}, 0));
    Relaid();
    ASSERT_EQ(Texts(0).size(), 1u);
    CTextChunk* text = Texts(0).front();
    // The point and the item are fetched anew at each opening, so nothing found before an edit is
    // used after it.
    const auto openOnText = [&] {
        const SelectionPoint point = PointIn(0);
        ASSERT_NE(Item(text), nullptr);
        controller->OpenTextEditorOnText(point, Item(text));
        ASSERT_EQ(controller->GetTextEditorKind(), CScoreEditController::kExistingText);
        EXPECT_TRUE(text->IsEditing());
    };
    // Unchanged: nothing recorded.
    openOnText();
    controller->CloseTextEditor(true);
    EXPECT_FALSE(text->IsEditing());
    EXPECT_EQ(Steps(), 0u);

    openOnText();
    // Column 99 is clamped to the end of "old", which is column 3, so the typed "er" makes
    // "older".
    controller->GetTextEditor()->SetCaret(99, 0);
    Type("er");
    controller->CloseTextEditor(true);
    EXPECT_FALSE(text->IsEditing());
    EXPECT_EQ(text->GetContent().GetLines(), (Lines{"older"}));
    EXPECT_EQ(LastLabel(), "Change text");
    EXPECT_EQ(Steps(), 1u);

    // Emptied, it is deleted; undo brings it back.
    const std::vector<uint8_t> before = Bytes(s.Score());
    openOnText();
    // Home followed by Shift+End selects the whole of the only line, so a single Delete empties
    // the text.
    Key(vkey::kHome);
    Key(vkey::kEnd, true);
    Key(vkey::kDelete);
    controller->CloseTextEditor(true);
    EXPECT_TRUE(Texts(0).empty());
    EXPECT_EQ(LastLabel(), "Delete text");
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(Bytes(s.Score()), before);
}

TEST_F(TextEntryFixture, AClickOutsideCommitsAClickInsidePlacesTheCaret)
{
    controller->OpenTextEditor(PointIn(1));
    Type("hello");
    CTextEditor* editor = controller->GetTextEditor();
    const DeviceRect box = editor->GetBox();
    // One pixel inside the corner lies on the first character, so the caret goes from column 5,
    // where typing left it, to 0. The same editor pointer afterwards shows that the click did not
    // close and reopen it.
    EXPECT_TRUE(controller->OnLButtonDown(box.left + 1, box.top + 1, 0));
    controller->OnLButtonUp(box.left + 1, box.top + 1);
    ASSERT_EQ(controller->GetTextEditor(), editor);
    EXPECT_EQ(editor->GetCaretColumn(), 0);
    // A drag with the left button selects.
    controller->OnMouseMove(box.right - 6, box.top + 1, 2);
    EXPECT_TRUE(editor->HasSelection());
    EXPECT_EQ(Steps(), 0u);
    // The selection left by the drag plays no part in the commit: the whole of "hello" is stored.
    // Up to this click nothing had reached the history.
    controller->OnLButtonDown(box.right + 400, box.bottom + 400, 0);
    EXPECT_EQ(controller->GetTextEditor(), nullptr);
    EXPECT_EQ(Steps(), 1u);
    ASSERT_EQ(Texts(1).size(), 1u);
    EXPECT_EQ(Texts(1)[0]->GetContent().GetLines(), (Lines{"hello"}));
}

TEST_F(TextEntryFixture, TheTextToolAndTheLyricToolOpenTheEditorOnAClick)
{
    const std::vector<CVerticalEventChunk*> notes = AddNotes(2);
    // The mode and the tool in the shared palettes decide what the next click does. The notes are
    // in the first bar and the click goes into the third, so it lands on free space.
    CPaletteSet::Get().SetModeBits(edit_mode::kGroup, edit_mode::kInsert);
    CPaletteSet::Get().SelectTool(16529);
    const SelectionPoint point = PointIn(2);
    controller->OnLButtonDown(point.pixelX, point.pixelY, 0);
    controller->OnLButtonUp(point.pixelX, point.pixelY);
    ASSERT_NE(controller->GetTextEditor(), nullptr);
    EXPECT_EQ(controller->GetTextEditorKind(), CScoreEditController::kNewText);
    Key(vkey::kEscape);
    EXPECT_EQ(controller->GetTextEditor(), nullptr);

    // The lyric tool on a note's column opens verse 1.
    CPaletteSet::Get().SelectTool(16530);
    // The hot item picks the column, not the point, which is why a point at 0, 0 is good enough
    // below.
    controller->SetHotItem(Item(notes[1]));
    controller->InsertAtPoint(controller->MakePoint(0, 0), false);
    ExpectEditorOn(notes[1], 1);
}

TEST_F(TextEntryFixture, CopyCutAndPasteGoThroughTheTextClipboard)
{
    controller->OpenTextEditor(PointIn(1));
    Type("one two");
    // The caret stands at the end after typing, so Shift+Home selects the whole line backwards.
    // The copied text still reads forwards.
    Key(vkey::kHome, true);
    EXPECT_TRUE(controller->Copy());
    EXPECT_EQ(clipboard.text, "one two");
    ASSERT_NE(controller->GetTextEditor(), nullptr) << "copy leaves the editor open";
    // Home without Shift drops the selection. Shift+Left then has nowhere to go, so the range
    // stays empty and Cut() has nothing to take.
    Key(vkey::kHome);
    Key(vkey::kLeft, true);
    EXPECT_FALSE(controller->Cut()) << "nothing selected after Shift+Left at the start";
    // Three steps left from the end cover "two". Cutting it keeps the space, so the caret stands
    // at column 4 of "one ", where the paste below goes in.
    Key(vkey::kEnd);
    Key(vkey::kLeft, true);
    Key(vkey::kLeft, true);
    Key(vkey::kLeft, true);
    EXPECT_TRUE(controller->Cut());
    EXPECT_EQ(clipboard.text, "two");
    EXPECT_EQ(controller->GetTextEditor()->GetLines(), (Lines{"one "}));

    // A carriage return and line feed start one new line; other controls go.
    clipboard.text = "x\r\ny\x01z\x1b";
    EXPECT_TRUE(controller->PasteText());
    EXPECT_EQ(controller->GetTextEditor()->GetLines(), (Lines{"one x", "yz"}));
    EXPECT_FALSE(messages.Shown(kTooLong));
    EXPECT_EQ(Steps(), 0u);
}

TEST_F(TextEntryFixture, APasteBeyondTheRecordKeepsWhatFitsAndTheScoreStillSaves)
{
    controller->OpenTextEditor(PointIn(1));
    clipboard.text = std::string(70000, 'x') + "\r\n" + std::string(10, 'y');
    EXPECT_TRUE(controller->PasteText());
    // What is kept is the beginning of the paste. The x characters alone fill the record, so
    // neither the line break nor the ten y characters follow, and one line remains.
    EXPECT_TRUE(messages.Shown(kTooLong));
    const Lines lines = controller->GetTextEditor()->GetLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(lines[0].size(), 60000u);
    // A typed key is refused with the message too.
    const std::size_t shown = messages.Messages().size();
    // A refused key shows the message once more and leaves the lines as they were.
    Type("z");
    EXPECT_EQ(messages.Messages().size(), shown + 1);
    EXPECT_EQ(controller->GetTextEditor()->GetLines(), lines);
    Key(vkey::kEscape);

    // Escape has committed the shortened text, so the score is now saved with a text record filled
    // up to its bound. The bytes are then loaded into a second document, because a record that can
    // be written must also be readable.
    CEnfWriteStream stream;
    ASSERT_NO_THROW(WriteEnf(s.Score(), stream));
    CScoreDocModel doc;
    doc.SetScore(std::make_unique<CScore>(0, &doc));
    CEnfReadStream reader(stream, &doc);
    ASSERT_TRUE(doc.GetScore()->LoadEnf(&doc, reader));
}

TEST_F(TextEntryFixture, TheRightClickInsideChoosesAStyleOutsideItCommits)
{
    std::vector<std::pair<int, bool>> calls;
    // Takes the place of the style dialog: it notes what it was asked and answers with style 3.
    // The call returns the function that was set before, which is put back at the end.
    const TextStylesEditor previous = SetTextStylesEditor([&](CScore&, CEditTransaction*, int preselected, bool locked) {
        calls.emplace_back(preselected, locked);
        return 3;
    });
    controller->OpenTextEditor(PointIn(1));
    Type("styled");
    DeviceRect box = controller->GetTextEditor()->GetBox();
    // A right click inside keeps the editor open and gives it the style that was returned. It
    // reaches the stored text only with the commit below.
    controller->OnRButtonDown(box.left + 1, box.top + 1, 0);
    ASSERT_NE(controller->GetTextEditor(), nullptr);
    EXPECT_EQ(controller->GetTextEditor()->GetStyle(), 3);
    controller->OnRButtonDown(box.right + 500, box.bottom + 500, 0);
    EXPECT_EQ(controller->GetTextEditor(), nullptr);
    ASSERT_EQ(Texts(1).size(), 1u);
    EXPECT_EQ(Texts(1)[0]->GetContent().GetStyle(), 3);

    // A lyric: the lyric style preselected and locked.
    const std::vector<CVerticalEventChunk*> notes = AddNotes(1);
    ASSERT_TRUE(OpenLyric(notes[0]));
    box = controller->GetTextEditor()->GetBox();
    controller->OnRButtonDown(box.left + 1, box.top + 1, 0);
    // There is one call for each click inside. The right click outside the free text committed it
    // without asking for a style.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(0, false));
    EXPECT_EQ(calls[1], std::make_pair(1, true));
    SetTextStylesEditor(previous);
}

// ------------------------------------------------------------ lyrics

TEST_F(TextEntryFixture, SeparatorsStoreSyllablesOnSuccessiveNotesInOneStepEach)
{
    const std::vector<CVerticalEventChunk*> notes = AddNotes(4);
    ASSERT_TRUE(OpenLyric(notes[0]));
    ExpectEditorOn(notes[0], 1);
    // A separator ends the syllable: it is stored on its note together with the separator, and the
    // editor opens on the next note. Three separators therefore make three steps and leave the
    // editor on the fourth note.
    for (const char* piece : {"Hal", "-", "le", "-", "lu", " "})
        Type(piece);
    const std::pair<std::string, uint8_t> expected[] = {{"Hal", '-'}, {"le", '-'}, {"lu", ' '}};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(notes[n]->GetLyric(0).text, expected[n].first);
        EXPECT_EQ(notes[n]->GetLyric(0).separator, expected[n].second);
        // A note that the editor has left must not keep its editing mark.
        EXPECT_EQ(notes[n]->GetVerseUnderEdit(), -1);
    }
    ExpectEditorOn(notes[3], 1);
    EXPECT_EQ(Steps(), 3u);
    EXPECT_EQ(LastLabel(), "Set lyric");
    // Escape on a syllable not typed in writes nothing.
    Key(vkey::kEscape);
    EXPECT_EQ(Steps(), 3u);
    EXPECT_TRUE(notes[3]->GetLyric(0).empty);
}

TEST_F(TextEntryFixture, UnderscoresExtendOverTheNextNote)
{
    const std::vector<CVerticalEventChunk*> notes = AddNotes(4);
    // On an empty syllable the underscore is the syllable.
    ASSERT_TRUE(OpenLyric(notes[0]));
    Type("_");
    EXPECT_EQ(notes[0]->GetLyric(0).text, "_");
    EXPECT_EQ(notes[0]->GetLyric(0).separator, '_');
    ExpectEditorOn(notes[1], 1);
    // After a syllable: stored, "_" on the next note, on to the one after.
    Type("Ah_");
    EXPECT_EQ(notes[1]->GetLyric(0).text, "Ah");
    EXPECT_EQ(notes[1]->GetLyric(0).separator, '_');
    EXPECT_EQ(notes[2]->GetLyric(0).text, "_");
    EXPECT_EQ(notes[2]->GetLyric(0).separator, '_');
    ExpectEditorOn(notes[3], 1);
    // Three notes were written in two steps: the lone underscore is one, and "Ah" with its
    // extension is the other.
    EXPECT_EQ(Steps(), 2u);
    // A tab moves on and leaves a syllable not typed in as it was.
    SetLyric(notes[3], 0, "keep", '-');
    Key(vkey::kEscape);
    ASSERT_TRUE(OpenLyric(notes[2]));
    // The tab is sent as a character, not as a key. The editor on the next note then starts with
    // the syllable stored there.
    controller->HandleChar('\t');
    EXPECT_EQ(notes[2]->GetLyric(0).text, "_");
    ExpectEditorOn(notes[3], 1);
    EXPECT_EQ(controller->GetTextEditor()->GetLines(), (Lines{"keep"}));
}

TEST_F(TextEntryFixture, BackspaceAtASyllablesStartReturnsAndUnjoins)
{
    const std::vector<CVerticalEventChunk*> notes = AddNotes(3);
    SetLyric(notes[0], 0, "Hal", '-');
    Relaid();
    ASSERT_TRUE(OpenLyric(notes[1]));
    Type("l");
    // Typing left the caret at column 1. Left brings it back to 0, the only place where Backspace
    // goes to the note before.
    Key(vkey::kLeft);
    EXPECT_TRUE(Key(vkey::kBack));
    ExpectEditorOn(notes[0], 1);
    EXPECT_EQ(controller->GetTextEditor()->GetCaretColumn(), 3);
    // The hyphen that joined the two syllables becomes a space. This and the storing of the typed
    // "l" make up a single undo step.
    EXPECT_EQ(notes[0]->GetLyric(0).separator, ' ');
    EXPECT_EQ(notes[1]->GetLyric(0).text, "l");
    EXPECT_EQ(Steps(), 1u);
    EXPECT_EQ(LastLabel(), "Set lyric");
    // Not at the start, Backspace edits the syllable.
    Key(vkey::kBack);
    EXPECT_EQ(controller->GetTextEditor()->GetLines(), (Lines{"Ha"}));
    ExpectEditorOn(notes[0], 1);
}

TEST_F(TextEntryFixture, ArrowsAtTheEdgesMoveBetweenNotesAndVerses)
{
    const std::vector<CVerticalEventChunk*> notes = AddNotes(3);
    SetLyric(notes[0], 0, "a", ' ');
    SetLyric(notes[1], 0, "b", ' ');
    Relaid();
    ASSERT_TRUE(OpenLyric(notes[1]));
    // Left inside the syllable moves the caret; at its start, to the note before.
    controller->GetTextEditor()->SetCaret(1, 0);
    Key(vkey::kLeft);
    ExpectEditorOn(notes[1], 1);
    // At column 0 the "x" gives "xb" with the caret at 1. The first Left returns to 0, and the
    // second leaves the note and stores the syllable, the only step in this test.
    Type("x");
    Key(vkey::kLeft);
    Key(vkey::kLeft);
    ExpectEditorOn(notes[0], 1);
    EXPECT_EQ(controller->GetTextEditor()->GetCaretColumn(), 1) << "at the end of the syllable";
    EXPECT_EQ(notes[1]->GetLyric(0).text, "xb");
    EXPECT_EQ(Steps(), 1u);
    // Right at the end: to the next note.
    Key(vkey::kRight);
    ExpectEditorOn(notes[1], 1);
    EXPECT_EQ(controller->GetTextEditor()->GetCaretColumn(), 0);
    // Up at verse 1 is taken and does nothing; Down opens verse 2 on the same note.
    EXPECT_TRUE(Key(vkey::kUp));
    ExpectEditorOn(notes[1], 1);
    EXPECT_TRUE(Key(vkey::kDown));
    ExpectEditorOn(notes[1], 2);
    EXPECT_TRUE(Key(vkey::kUp));
    ExpectEditorOn(notes[1], 1);
    // Down at verse 10 is taken and does nothing.
    ASSERT_TRUE(OpenLyric(notes[1], 10));
    EXPECT_TRUE(Key(vkey::kDown));
    ExpectEditorOn(notes[1], 10);
    // Moving through syllables without typing adds nothing to the one step from before.
    EXPECT_EQ(Steps(), 1u);
}

TEST_F(TextEntryFixture, EnterOpensTheNextVerseOnTheRowsFirstNoteShiftAddsALine)
{
    const std::vector<CVerticalEventChunk*> notes = AddNotes(2);
    SetLyric(notes[0], 0, "a", ' ');
    SetLyric(notes[1], 0, "b", ' ');
    SetLyric(notes[0], 1, "x", ' ');
    SetLyric(notes[1], 1, "y", ' ');
    Relaid();
    ASSERT_TRUE(OpenLyric(notes[1]));
    // Shift puts an empty verse in below the one being edited. The old second verse moves down on
    // both notes, "x" and "y" going from index 1 to 2, all in one step, and the editor goes back
    // to the row's first note.
    EXPECT_TRUE(Key(vkey::kReturn, true));
    ExpectEditorOn(notes[0], 2);
    EXPECT_TRUE(notes[0]->GetLyric(1).empty);
    EXPECT_EQ(notes[0]->GetLyric(2).text, "x");
    EXPECT_EQ(notes[1]->GetLyric(2).text, "y");
    EXPECT_EQ(Steps(), 1u);
    Type("new");
    // Without Shift no line is added.
    EXPECT_TRUE(Key(vkey::kReturn));
    EXPECT_EQ(notes[0]->GetLyric(1).text, "new");
    ExpectEditorOn(notes[0], 3);
    EXPECT_EQ(notes[0]->GetLyric(2).text, "x");

    // Enter in verse 10 stores the syllable and opens no eleventh verse.
    ASSERT_TRUE(OpenLyric(notes[1], 10));
    Type("ten");
    // Shift asks for a further line, but the count stays at ten or fewer on both notes and the
    // editor closes.
    EXPECT_TRUE(Key(vkey::kReturn, true));
    EXPECT_EQ(controller->GetTextEditor(), nullptr);
    EXPECT_EQ(notes[1]->GetLyric(9).text, "ten");
    EXPECT_LE(notes[0]->GetLyricCount(), 10);
    EXPECT_LE(notes[1]->GetLyricCount(), 10);
}

TEST_F(TextEntryFixture, TheLyricRecordBoundRefusesWhatItCannotStore)
{
    const std::vector<CVerticalEventChunk*> notes = AddNotes(1);
    ASSERT_TRUE(OpenLyric(notes[0]));
    clipboard.text = std::string(70000, 'l');
    EXPECT_TRUE(controller->PasteText());
    EXPECT_TRUE(messages.Shown(kTooLong));
    // Pasted text counts as a change just as typed text does, so Escape stores the part that
    // fitted. The score must still save with it.
    Key(vkey::kEscape);
    EXPECT_GT(notes[0]->GetLyric(0).text.size(), 60000u);
    CEnfWriteStream stream;
    EXPECT_NO_THROW(WriteEnf(s.Score(), stream));
}

// ------------------------------------------------------------ frets and steps

TEST_F(TextEntryFixture, DigitsAfterATablatureNoteTypeItsFret)
{
    {
        // The inner block ends this transaction before the score is laid out again.
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        const int tunings[] = {64, 59, 55, 50, 45, 40};
        ASSERT_TRUE(s.Measure(0, 0)->GetStaff()->ConvertToTablatureUndoable(&direct, 6, tunings, true, nullptr));
    }
    Relaid();
    IPropertiesOwner preferences;
    preferences.BeginPrefSet(false);
    // Preference 70 sets how long a note waits for digits: 4 gives the timer period of 4000
    // checked below, and 0 gives no timer.
    preferences.DefineInt(70, false, 4);
    controller->SetPreferences(&preferences);
    CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
    CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(0, 0), 8000);
    Relaid();
    ASSERT_TRUE(controller->InsertTabNote(column, 4, 0x8002, 0, false));
    Relaid();
    CTabulatureNoteChunk* note = controller->GetWaitingTabNote();
    ASSERT_NE(note, nullptr);
    // The mark is 1 while no digit has been typed after the insertion, and 2 once digits have come
    // in.
    EXPECT_EQ(controller->GetTabWaitMark(), 1);
    EXPECT_EQ(views.timers[CScoreEditController::kTimerTabWait], 4000);
    // A digit arrives twice, first as a key press and then as a character, and the waiting note
    // must take both.
    const auto digit = [&](char c) {
        EXPECT_TRUE(Key(vkey::kDigit0 + (c - '0')));
        EXPECT_TRUE(controller->HandleChar(static_cast<char32_t>(c)));
    };
    // The digits add up as decimal places: 1, then 1 * 10 + 2 = 12. Backspace drops the last place
    // and gives 1 again, and Delete sets the fret to 0.
    digit('1');
    digit('2');
    EXPECT_EQ(note->GetFret(), 12);
    EXPECT_EQ(controller->GetTabWaitMark(), 2);
    EXPECT_EQ(LastLabel(), "Change note");
    EXPECT_TRUE(Key(vkey::kBack));
    EXPECT_EQ(note->GetFret(), 1);
    EXPECT_TRUE(Key(vkey::kDelete));
    EXPECT_EQ(note->GetFret(), 0);
    digit('7');
    EXPECT_EQ(note->GetFret(), 7);
    // Other keys are not taken; Enter, Escape and Space end the wait.
    EXPECT_FALSE(Key(vkey::kLeft));
    for (int key : {vkey::kReturn, vkey::kEscape, vkey::kSpace}) {
        controller->StartTabNoteWait(note, false);
        // After a key the note still shows waiting, though its next digit extends the fret.
        EXPECT_TRUE(note->IsWaitingForDigits());
        EXPECT_FALSE(note->IsFreshEntry());
        // The key ends the wait but is reported as not taken, so it stays free for other use. A
        // digit that comes afterwards is no longer taken either, and the fret keeps its 7.
        EXPECT_FALSE(Key(key));
        EXPECT_FALSE(note->IsWaitingForDigits());
        EXPECT_EQ(controller->GetWaitingTabNote(), nullptr) << key;
        EXPECT_EQ(views.timers.count(CScoreEditController::kTimerTabWait), 0u);
        EXPECT_FALSE(controller->HandleChar('5'));
    }
    EXPECT_EQ(note->GetFret(), 7);
    // Timer 7 ends the wait; with preference 0 it never starts.
    controller->StartTabNoteWait(note, true);
    EXPECT_TRUE(note->IsFreshEntry());
    // The timer is fired by hand, so the test does not wait for real time to pass.
    controller->OnTimer(CScoreEditController::kTimerTabWait);
    EXPECT_EQ(controller->GetWaitingTabNote(), nullptr);
    EXPECT_FALSE(note->IsFreshEntry());
    preferences.SetPrefInt(70, 0);
    // Without a timer the note still waits, only with no time limit, so the digit below is taken.
    controller->StartTabNoteWait(note, true);
    EXPECT_EQ(views.timers.count(CScoreEditController::kTimerTabWait), 0u);
    EXPECT_NE(controller->GetWaitingTabNote(), nullptr);
    // A fresh entry's first digit replaces the fret.
    digit('3');
    EXPECT_EQ(note->GetFret(), 3);
    controller->StopTabNoteWait();
    // The preferences are a local object and end before the fixture's controller does, so the
    // pointer is taken back first.
    controller->SetPreferences(nullptr);
}

TEST_F(TextEntryFixture, CtrlUpMovesTheSelectedNotesOneStepInOneUndoStep)
{
    const std::vector<CVerticalEventChunk*> notes = AddNotes(2);
    auto* stem = dynamic_cast<CStemChunk*>(notes[0]->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    ASSERT_NE(stem->GetFirstNote(), nullptr);
    CNoteChunk* head = stem->GetFirstNote();
    CNoteChunk* other = dynamic_cast<CStemChunk*>(notes[1]->GetVoiceChunk(0))->GetFirstNote();
    const int32_t pitch = head->GetPitchWord();
    const int32_t otherPitch = other->GetPitchWord();
    // The stem and its head are both selected. The note in the second column is not, and shows
    // that the move leaves unselected notes alone.
    stem->Select();
    head->Select();
    const std::vector<uint8_t> before = Bytes(s.Score());
    // A step of 1 raises the pitch word by exactly 1, and a single undo brings back the whole
    // score.
    controller->MoveSelectionStep(1, 0);
    EXPECT_EQ(Steps(), 1u);
    EXPECT_EQ(LastLabel(), "Edit object's shape and position");
    EXPECT_EQ(head->GetPitchWord(), pitch + 1);
    EXPECT_EQ(other->GetPitchWord(), otherPitch);
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(head->GetPitchWord(), pitch);
    EXPECT_EQ(Bytes(s.Score()), before);
}

}  // namespace score_text_entry_test
