// The in-score text editor: its key table, selection with Shift, characters,
// the clipboard, the box it fits to the text, the caret and the byte bound.

#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "score/records/TextStyles.h"
#include "editing/TextEditor.h"
#include "layout/QtDeviceContext.h"
#include "layout/RecordingDeviceContext.h"
#include "platform/TextClipboard.h"
#include "platform/VirtualKeys.h"
#include "support/QtGuiEnvironment.h"
#include "support/TestSupport.h"

// Exercises CTextEditor on its own, with no controller or score behind it. A fake view lends it a
// recording drawing context and keeps its timers; each test makes an editor with given lines and
// caret, sends it keys, characters, pasted text or mouse positions, and reads back the lines,
// caret, selection or box. Columns count characters, not bytes, and are passed before the line.
// One test draws through a QPainter into an image, which is what the Qt environment registered
// here is for; the pointer is kept only so that the registration runs before the tests start.
[[maybe_unused]] static auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

namespace {

using Lines = std::vector<std::string>;

// Measures with the recording context: a character is half the font height wide.
struct FakeView final : ITextEditorView {
    // The same context is lent out each time and stays the view's own, so there is nothing to
    // release.
    IDeviceContext* AcquireDC() override { return &dc; }
    void ReleaseDC(IDeviceContext*) override {}
    // Restarting a running timer leaves the map unchanged, so the starts are counted as well.
    void StartTimer(int id, int period) override
    {
        timers[id] = period;
        ++starts;
    }
    void StopTimer(int id) override { timers.erase(id); }

    CRecordingDeviceContext dc;
    std::map<int, int> timers;
    int starts = 0;
};

struct EditorFixture : ::testing::Test {
    // The text goes in before the caret, so that the caret has lines to stand in. Neither call
    // marks the text as modified. The editor keeps working with the fixture's view and styles and
    // must not outlive them.
    std::unique_ptr<CTextEditor> Make(const Lines& lines, int column = 0, int line = 0)
    {
        auto editor = std::make_unique<CTextEditor>(200, 100, 100.0, &view, &styles);
        editor->SetText(CTextLines(lines, 0));
        editor->SetCaret(column, line);
        return editor;
    }
    // The box is 5 wider than its text, so for a single character taking off 5 leaves the
    // character's width.
    int CharWidth()
    {
        CTextEditor probe(0, 0, 100.0, &view, &styles);
        probe.SetText(CTextLines({"x"}, 0));
        probe.Refresh();
        return probe.GetBox().right - probe.GetBox().left - 5;
    }

    CETextStyleMgr styles;
    FakeView view;
};

} // namespace

TEST_F(EditorFixture, KeyTable)
{
    // Each row gives the lines and caret before the key, the key, and the lines and caret expected
    // after it.
    struct Case {
        const char* name;
        Lines lines;
        int column, line;
        int key;
        Lines after;
        int afterColumn, afterLine;
    };
    // The lines are 3, 2 and 4 characters long, so moving between them shows the clamping: up from
    // column 4 of "fghi" lands on column 2, the end of "de". Page down from column 3 keeps it, as
    // "fghi" is long enough.
    const Lines three = {"abc", "de", "fghi"};
    const Case cases[] = {
        {"backspace at the very start", three, 0, 0, vkey::kBack, three, 0, 0},
        {"backspace in a line", three, 2, 0, vkey::kBack, {"ac", "de", "fghi"}, 1, 0},
        {"backspace joins at column 0", three, 0, 2, vkey::kBack, {"abc", "defghi"}, 2, 1},
        {"enter splits", three, 1, 0, vkey::kReturn, {"a", "bc", "de", "fghi"}, 0, 1},
        {"page up keeps the column", three, 2, 2, vkey::kPageUp, three, 2, 0},
        {"page down clamps the column", three, 3, 0, vkey::kPageDown, three, 3, 2},
        {"end", three, 0, 0, vkey::kEnd, three, 3, 0},
        {"home", three, 2, 2, vkey::kHome, three, 0, 2},
        {"left at column 0 goes up", three, 0, 1, vkey::kLeft, three, 3, 0},
        {"left at the very start", three, 0, 0, vkey::kLeft, three, 0, 0},
        {"up clamps the column", three, 4, 2, vkey::kUp, three, 2, 1},
        {"up on line 0", three, 1, 0, vkey::kUp, three, 1, 0},
        {"right at a line's end goes down", three, 3, 0, vkey::kRight, three, 0, 1},
        {"right at the very end", three, 4, 2, vkey::kRight, three, 4, 2},
        {"down clamps the column", three, 3, 0, vkey::kDown, three, 2, 1},
        {"down on the last line", three, 1, 2, vkey::kDown, three, 1, 2},
        {"delete a character", three, 0, 1, vkey::kDelete, {"abc", "e", "fghi"}, 0, 1},
        {"delete at a line's end joins", three, 2, 1, vkey::kDelete, {"abc", "defghi"}, 2, 1},
        {"delete at the very end", three, 4, 2, vkey::kDelete, three, 4, 2},
        {"another key does nothing", three, 1, 1, 112, three, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = Make(c.lines, c.column, c.line);
        // Every key in the table is reported as taken, even one that has no effect.
        EXPECT_TRUE(editor->KeyDown(c.key, false));
        EXPECT_EQ(editor->GetLines(), c.after);
        EXPECT_EQ(editor->GetCaretColumn(), c.afterColumn);
        EXPECT_EQ(editor->GetCaretLine(), c.afterLine);
        EXPECT_FALSE(editor->HasSelection());
        // Moving the caret, or deleting where nothing is left to delete, must not mark the text as
        // modified.
        EXPECT_EQ(editor->IsModified(), c.after != c.lines || c.key == vkey::kReturn);
    }
}

TEST_F(EditorFixture, ShiftSelectsAndDeleteRemovesTheSelection)
{
    // Shift+End then Delete removes the rest of the line.
    auto editor = Make({"hello world", "next"}, 5, 0);
    editor->KeyDown(vkey::kEnd, true);
    EXPECT_EQ(editor->GetSelectedText(), " world");
    editor->KeyDown(vkey::kDelete, false);
    EXPECT_EQ(editor->GetLines(), (Lines{"hello", "next"}));
    EXPECT_FALSE(editor->HasSelection());

    // Shift+Down from the middle of line 0 selects to the same column of line 1, clamped.
    editor = Make({"abcdef", "xy", "z"}, 4, 0);
    editor->KeyDown(vkey::kDown, true);
    int sc = 0, sl = 0, ec = 0, el = 0;
    editor->GetSelection(sc, sl, ec, el);
    EXPECT_EQ(std::vector<int>({sc, sl, ec, el}), std::vector<int>({4, 0, 2, 1}));
    EXPECT_EQ(editor->GetSelectedText(), "ef\r\nxy");
    // A key without Shift drops the selection.
    editor->KeyDown(vkey::kLeft, false);
    EXPECT_FALSE(editor->HasSelection());

    // Shift+Left twice selects backwards; the normalised range still reads forwards.
    editor = Make({"abcdef"}, 4, 0);
    // The caret goes from 4 to 2, so the range covers "cd". Removing it leaves the caret at 2,
    // between "ab" and "ef".
    editor->KeyDown(vkey::kLeft, true);
    editor->KeyDown(vkey::kLeft, true);
    EXPECT_EQ(editor->GetSelectedText(), "cd");
    // Backspace with a selection removes it.
    editor->KeyDown(vkey::kBack, false);
    EXPECT_EQ(editor->GetLines(), (Lines{"abef"}));
    EXPECT_EQ(editor->GetCaretColumn(), 2);
}

TEST_F(EditorFixture, DeletingASelectionOverLinesEndsAtOnce)
{
    // A selection backwards over three lines, the caret at its start.
    auto editor = Make({"one", "two", "three"}, 3, 2);
    // The selection runs from column 3 of "three" back to column 1 of "one". What lies outside it,
    // "o" and "ee", joins into one line, and the line between goes entirely.
    editor->SetSelection(3, 2, 1, 0);
    editor->DeleteSelection();
    EXPECT_EQ(editor->GetLines(), (Lines{"oee"}));
    EXPECT_EQ(editor->GetCaretColumn(), 1);
    EXPECT_EQ(editor->GetCaretLine(), 0);
    EXPECT_FALSE(editor->HasSelection());
    EXPECT_TRUE(editor->IsModified());
    // A range reaching past the text is clamped, not followed.
    editor = Make({"ab", "cd"});
    editor->SetSelection(1, 0, 99, 7);
    editor->DeleteSelection();
    EXPECT_EQ(editor->GetLines(), (Lines{"a"}));
}

TEST_F(EditorFixture, CharactersReplaceTheSelectionAndControlsAreRefused)
{
    auto editor = Make({"abcd"}, 1, 0);
    editor->SetSelection(1, 0, 3, 0);
    EXPECT_TRUE(editor->InsertCharacter('X'));
    EXPECT_EQ(editor->GetLines(), (Lines{"aXd"}));
    EXPECT_EQ(editor->GetCaretColumn(), 2);
    EXPECT_FALSE(editor->HasSelection());

    editor = Make({"ab"}, 1, 0);
    // A control character that arrives along with an editing key must not end up in the text, nor
    // mark it as modified.
    for (char32_t c : {U'\0', U'\t', U'\r', U'\x1f', U'\x7f'})
        EXPECT_FALSE(editor->InsertCharacter(c)) << static_cast<int>(c);
    EXPECT_FALSE(editor->IsModified());
    EXPECT_EQ(editor->GetLines(), (Lines{"ab"}));
    // Allowed, a tab goes in; a line feed breaks the line.
    EXPECT_TRUE(editor->InsertCharacter('\t', true));
    EXPECT_TRUE(editor->InsertCharacter('\n', true));
    EXPECT_EQ(editor->GetLines(), (Lines{"a\t", "b"}));
    // Code points without a UTF-8 form are refused.
    EXPECT_FALSE(editor->InsertCharacter(0xD800));
    EXPECT_FALSE(editor->InsertCharacter(0x110000));
}

TEST_F(EditorFixture, ColumnsCountCharactersOfUtf8)
{
    // Six bytes make three characters here, so End gives column 3.
    auto editor = Make({"\xC3\xA4\xE2\x82\xAC" "x"}); // ä € x
    editor->KeyDown(vkey::kEnd, false);
    EXPECT_EQ(editor->GetCaretColumn(), 3);
    editor->KeyDown(vkey::kLeft, false);
    // Backspace takes out the whole three-byte character, not just its last byte.
    editor->KeyDown(vkey::kBack, false);
    EXPECT_EQ(editor->GetLines(), (Lines{"\xC3\xA4x"}));
    EXPECT_EQ(editor->GetCaretColumn(), 1);
    // This code point needs four bytes in UTF-8 but moves the caret by one column only.
    EXPECT_TRUE(editor->InsertCharacter(0x1F600));
    EXPECT_EQ(editor->GetLines(), (Lines{"\xC3\xA4\xF0\x9F\x98\x80x"}));
    editor->KeyDown(vkey::kHome, false);
    editor->KeyDown(vkey::kEnd, true);
    EXPECT_EQ(editor->GetSelectedText(), "\xC3\xA4\xF0\x9F\x98\x80x");
    // A stray byte of a damaged file is one character.
    editor = Make({"a\xFF" "b"}, 2, 0);
    editor->KeyDown(vkey::kBack, false);
    EXPECT_EQ(editor->GetLines(), (Lines{"ab"}));
}

TEST_F(EditorFixture, SelectionOverThreeLinesCopiesWithLineBreaksAndCutRemovesIt)
{
    CScriptedTextClipboard clipboard;
    auto editor = Make({"first", "middle", "last"});
    EXPECT_FALSE(editor->Copy(&clipboard));
    EXPECT_TRUE(clipboard.text.empty());
    // From column 2 of the first line to column 3 of the last: "rst", all of "middle", and "las".
    // Cutting this joins the remaining "fi" and "t".
    editor->SetSelection(2, 0, 3, 2);
    EXPECT_TRUE(editor->Copy(&clipboard));
    EXPECT_EQ(clipboard.text, "rst\r\nmiddle\r\nlas");
    EXPECT_EQ(editor->GetLines(), (Lines{"first", "middle", "last"}));
    // Without a clipboard the copy fails even though there is a selection.
    EXPECT_FALSE(editor->Copy(nullptr));
    EXPECT_TRUE(editor->Cut(&clipboard));
    EXPECT_EQ(editor->GetLines(), (Lines{"fit"}));
}

TEST_F(EditorFixture, PastedTextBreaksAtLineFeedsAndDropsOtherControls)
{
    auto editor = Make({"<>"}, 1, 0);
    // The paste lands between the brackets. The line feed starts a new line, the carriage return,
    // the tab and the other controls are dropped, and ">" moves along behind the pasted text, with
    // the caret before it at column 4.
    EXPECT_TRUE(editor->InsertText("ab\r\ncd\x01" "e\x7f\tf"));
    EXPECT_EQ(editor->GetLines(), (Lines{"<ab", "cdef>"}));
    EXPECT_EQ(editor->GetCaretColumn(), 4);
    EXPECT_EQ(editor->GetCaretLine(), 1);
    EXPECT_TRUE(editor->IsModified());
    // Only controls: nothing happens.
    editor = Make({"x"});
    EXPECT_FALSE(editor->InsertText("\r\x02"));
    EXPECT_FALSE(editor->IsModified());
    // A single-line editor takes no line breaks.
    editor = Make({""});
    editor->SetSingleLine(true);
    // The line feed is dropped here like other controls, so both parts run together. Return is
    // still reported as taken but changes nothing.
    editor->InsertText("a\r\nb");
    EXPECT_EQ(editor->GetLines(), (Lines{"ab"}));
    EXPECT_TRUE(editor->KeyDown(vkey::kReturn, false));
    EXPECT_EQ(editor->GetLines(), (Lines{"ab"}));
    // A paste replaces the selection.
    editor = Make({"abcd"});
    editor->SetSelection(1, 0, 3, 0);
    editor->InsertText("XY");
    EXPECT_EQ(editor->GetLines(), (Lines{"aXYd"}));
}

TEST_F(EditorFixture, TheByteBoundRefusesCharactersAndShortensPastes)
{
    // Fixed 4 bytes and 3 per line: one line of 3 bytes stores in 10.
    auto editor = Make({"abc"}, 3, 0);
    // The arguments are the bound, the fixed bytes and the bytes per line. "abc" takes 4 + 3 + 3 =
    // 10 of 12 and "d" makes it 11. The two-byte character would need 13 and is refused, while "e"
    // still fits at exactly 12.
    editor->SetByteLimit(12, 4, 3);
    EXPECT_EQ(editor->StoredBytes(), 10);
    EXPECT_TRUE(editor->InsertCharacter('d'));
    EXPECT_FALSE(editor->HitByteLimit());
    // Two bytes of UTF-8 do not fit the last one.
    EXPECT_FALSE(editor->InsertCharacter(0xE4));
    EXPECT_TRUE(editor->HitByteLimit());
    EXPECT_TRUE(editor->InsertCharacter('e'));
    EXPECT_FALSE(editor->InsertCharacter('f'));
    EXPECT_TRUE(editor->HitByteLimit());
    // A line break costs its line's bytes.
    editor->KeyDown(vkey::kReturn, false);
    EXPECT_EQ(editor->GetLines(), (Lines{"abcde"}));
    EXPECT_TRUE(editor->HitByteLimit());
    // Replacing a selection frees its bytes first.
    editor->SetSelection(0, 0, 2, 0);
    EXPECT_TRUE(editor->InsertCharacter('Z'));
    EXPECT_EQ(editor->GetLines(), (Lines{"Zcde"}));

    // A paste inserts what fits.
    editor = Make({""});
    // The bound leaves room for exactly five characters after the fixed and line bytes, so the
    // paste stops after "12345".
    editor->SetByteLimit(4 + 3 + 5, 4, 3);
    EXPECT_TRUE(editor->InsertText("123456789"));
    EXPECT_EQ(editor->GetLines(), (Lines{"12345"}));
    EXPECT_TRUE(editor->HitByteLimit());
    EXPECT_LE(editor->StoredBytes(), 12);
    // The bound holds wherever the caret stands. Nothing of the paste fits, so the call returns
    // false.
    editor->KeyDown(vkey::kHome, false);
    EXPECT_FALSE(editor->InsertText("x"));
    EXPECT_TRUE(editor->HitByteLimit());
}

TEST_F(EditorFixture, ACentredTextGrowsBothWaysALeftAlignedOneToTheRight)
{
    const int w = CharWidth();
    ASSERT_GT(w, 0);
    for (int alignment : {0, 1}) {
        SCOPED_TRACE(alignment);
        auto editor = Make({""});
        editor->SetAlignment(alignment);
        std::vector<DeviceRect> boxes;
        for (char c : std::string("abcd")) {
            editor->InsertCharacter(static_cast<char32_t>(c));
            // The box is read only after a refresh, which fits it to the character just typed.
            editor->Refresh();
            boxes.push_back(editor->GetBox());
        }
        for (std::size_t n = 1; n < boxes.size(); ++n) {
            EXPECT_EQ(boxes[n].top, 100);
            // Box n holds n + 1 characters, as the first was taken after one character had been
            // typed.
            EXPECT_EQ(boxes[n].right - boxes[n].left, static_cast<int>(n + 1) * w + 5);
            if (alignment == 1) {
                // Adding 1 lets the left edge stay where it was, since halving the width in whole
                // numbers may round the step away.
                EXPECT_LT(boxes[n].left, boxes[n - 1].left + 1);
                EXPECT_GT(boxes[n].right, boxes[n - 1].right);
                // Only the text's width is halved around x = 200; the 5 extra pixels stay on the
                // right.
                EXPECT_EQ(boxes[n].left, 200 - static_cast<int>(n + 1) * w / 2);
            } else {
                EXPECT_EQ(boxes[n].left, 200);
            }
        }
    }
}

TEST_F(EditorFixture, HitTestsPlaceTheCaretAndDragSelects)
{
    const int w = CharWidth();
    auto editor = Make({"abcdef", "gh"});
    editor->Refresh();
    const DeviceRect box = editor->GetBox();
    EXPECT_FALSE(editor->HitTest(box.left - 1, box.top + 1, true));
    // The bottom edge itself is already outside the box.
    EXPECT_FALSE(editor->HitTest(box.left + 1, box.bottom, true));
    // Inside the third character of line 0.
    ASSERT_TRUE(editor->HitTest(box.left + 2 * w + 1, box.top + 1, true));
    EXPECT_EQ(editor->GetCaretColumn(), 2);
    EXPECT_EQ(editor->GetCaretLine(), 0);
    EXPECT_FALSE(editor->HasSelection());
    const int lineHeight = (box.bottom - box.top) / 2;
    editor->MouseMove(box.left + 5 * w - 1, box.top + lineHeight + 1, true);
    EXPECT_EQ(editor->GetSelectedText(), "cdef\r\ngh");
    // Without the button the move changes nothing.
    editor->MouseMove(box.left + 1, box.top + 1, false);
    EXPECT_EQ(editor->GetSelectedText(), "cdef\r\ngh");
}

TEST_F(EditorFixture, TheCaretTimerRunsWhileTheEditorLivesAndKeysRestartIt)
{
    {
        auto editor = Make({"a"});
        EXPECT_EQ(view.timers[CTextEditor::kCaretTimer], 500);
        const int starts = view.starts;
        // The caret starts out shown, so the first toggle hides it. The key then shows it again
        // and restarts the timer, which keeps it visible while someone types.
        EXPECT_FALSE(editor->ToggleCaret());
        editor->KeyDown(vkey::kRight, false);
        EXPECT_EQ(view.starts, starts + 1);
        EXPECT_TRUE(editor->IsCaretShown());
    }
    // The block has destroyed the editor, and that must stop its timer.
    EXPECT_EQ(view.timers.count(CTextEditor::kCaretTimer), 0u);
}

TEST_F(EditorFixture, TheCaretDrawnTwiceLeavesTheImageAsItWas)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Antialiasing is on because the caret has to restore the exact pixels even then.
    painter.setRenderHint(QPainter::Antialiasing, true);
    CQtDeviceContext dc(painter, nullptr);
    // At a zoom where the text fits the image.
    auto editor = std::make_unique<CTextEditor>(20, 20, 8.0, &view, &styles);
    editor->SetText(CTextLines({"Caret", "two"}, 0));
    editor->SetCaret(2, 1);
    editor->SetSelection(1, 0, 2, 1);
    editor->Draw(&dc, false);
    // A deep copy is needed, as the painter goes on drawing into the image itself.
    const QImage drawn = image.copy();
    // Drawing the caret a second time must undo the first, which is how it can blink without the
    // text being redrawn.
    editor->DrawCaret(&dc);
    EXPECT_NE(image, drawn);
    editor->DrawCaret(&dc);
    EXPECT_EQ(image, drawn);
    // The selection is drawn in grey.
    bool grey = false;
    for (int y = 0; y < image.height() && !grey; ++y)
        for (int x = 0; x < image.width() && !grey; ++x)
            grey = image.pixel(x, y) == qRgb(0xAA, 0xAA, 0xAA);
    EXPECT_TRUE(grey);
    painter.end();
}

TEST(VirtualKeys, QtKeysMapToTheEditingCodes)
{
    // Return and the keypad's Enter share one code. The last row holds keys without an editing
    // code, which map to 0. For the digits the two ends of the range are checked, 48 and 57.
    const std::pair<int, int> table[] = {
        {Qt::Key_Backspace, 8}, {Qt::Key_Return, 13}, {Qt::Key_Enter, 13}, {Qt::Key_Escape, 27},
        {Qt::Key_Space, 32},    {Qt::Key_PageUp, 33}, {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},
        {Qt::Key_Home, 36},     {Qt::Key_Left, 37},   {Qt::Key_Up, 38},       {Qt::Key_Right, 39},
        {Qt::Key_Down, 40},     {Qt::Key_Delete, 46}, {Qt::Key_0, 48},        {Qt::Key_9, 57},
        {Qt::Key_A, 0},         {Qt::Key_F1, 0},      {Qt::Key_Tab, 0},
    };
    for (const auto& [qt, code] : table)
        EXPECT_EQ(VirtualKeyOfQtKey(qt), code) << qt;
}
