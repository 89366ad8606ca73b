#pragma once
// The small multi-line editor over the score view for a new text, an
// existing text or a lyric syllable: its own copy of the lines, a caret and
// a selection, drawn through the text drawer at the view's zoom. It never
// changes the score; the controller commits the lines when editing ends.
// Columns count characters of the UTF-8 lines, not bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/DeviceContext.h"
#include "score/symbols/TextLines.h"

class CETextStyleMgr;
class CTextDataDrawer;
class ITextClipboard;

// What the editor asks of its view: a device context to measure with, and
// the caret timer.
class ITextEditorView {
public:
    // Null when the view cannot measure now (the editor then measures nothing).
    virtual IDeviceContext* AcquireDC() = 0;
    virtual void ReleaseDC(IDeviceContext* dc) = 0;
    virtual void StartTimer(int id, int periodMs) = 0;
    virtual void StopTimer(int id) = 0;

protected:
    ~ITextEditorView() = default;
};

class CTextEditor {
public:
    static constexpr int kCaretTimer = 3;
    static constexpr int kCaretPeriod = 500;
    static constexpr COLORREF kSelectionColour = 0xAAAAAA;

    // The box from (x, y) to (x + 100, y + 100); the caret timer starts.
    CTextEditor(int x, int y, double zoom, ITextEditorView* view, const CETextStyleMgr* styles);
    virtual ~CTextEditor();
    CTextEditor(const CTextEditor&) = delete;
    CTextEditor& operator=(const CTextEditor&) = delete;

    // ---- the text
    // The lines and their style; the caret is clamped into them.
    void SetText(const CTextLines& text);
    const CTextLines& GetText() const { return m_text; }
    const std::vector<std::string>& GetLines() const { return m_text.m_lines; }
    int32_t GetStyle() const { return m_text.m_style; }
    void SetStyle(int32_t style) { m_text.m_style = style; }
    // 1 centred about the anchor (lyrics), 0 left-aligned at it.
    void SetAlignment(int value) { m_alignment = value; }
    int GetAlignment() const { return m_alignment; }
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    uint8_t GetSeparator() const { return m_separator; }
    void SetSeparator(uint8_t separator) { m_separator = separator; }
    // A single-line editor (a lyric) takes no line breaks.
    void SetSingleLine(bool single) { m_singleLine = single; }

    // ---- the record bound: the stored form of the text costs `fixed` bytes
    // plus `perLine` and the line's bytes for each line (single-line editors
    // count line 0 only); characters are taken only while that stays within
    // `limit`. A negative limit bounds nothing.
    void SetByteLimit(int64_t limit, int fixed, int perLine);
    int64_t StoredBytes() const;
    // Whether the last character, line break or paste was refused or cut
    // short by the bound; cleared by the next one.
    bool HitByteLimit() const { return m_hitLimit; }

    // ---- caret and selection
    int GetCaretColumn() const { return m_caretColumn; }
    int GetCaretLine() const { return m_caretLine; }
    void SetCaret(int column, int line);
    bool HasSelection() const { return m_anchorColumn != m_endColumn || m_anchorLine != m_endLine; }
    // The normalised selection: start before end.
    void GetSelection(int& startColumn, int& startLine, int& endColumn, int& endLine) const;
    void SetSelection(int anchorColumn, int anchorLine, int endColumn, int endLine);
    void ClearSelection();
    bool IsAtStart() const { return m_caretLine == 0 && m_caretColumn == 0; }
    bool IsAtEnd() const;

    // ---- editing
    // The key table (key codes of VirtualKeys.h); any key answers true.
    bool KeyDown(int key, bool shift);
    // Refuses 0-31 and 127 unless allowed; replaces the selection.
    bool InsertCharacter(char32_t character, bool allowControl = false);
    // Text pasted at the caret: a line feed starts a new line (a single-line
    // editor drops it), other control characters are dropped; as much as
    // the bound allows. Answers whether anything was inserted.
    bool InsertText(const std::string& utf8);
    // The selection erased at once, the caret at its start.
    void DeleteSelection();
    std::string GetSelectedText() const;
    // Copy puts the selection on the clipboard; Cut then deletes it. False
    // without a selection or a clipboard that took it.
    bool Copy(ITextClipboard* clipboard);
    bool Cut(ITextClipboard* clipboard);

    // ---- mouse, in view coordinates
    // False outside the box; inside, the caret goes to the point.
    bool HitTest(int x, int y, bool startSelection);
    // With the left button down, the selection follows the point.
    void MouseMove(int x, int y, bool leftDown);

    // ---- drawing
    // Fits the box (unless fixed), draws the selection, the text and, when
    // asked, the caret.
    void Draw(IDeviceContext* dc, bool withCaret);
    // Only the caret, with the exclusive-or pen: drawn twice it is gone.
    void DrawCaret(IDeviceContext* dc);
    // Timer 3: the caret's visible state flips; answers the new state.
    bool ToggleCaret() { return m_caretShown = !m_caretShown; }
    bool IsCaretShown() const { return m_caretShown; }
    // Fits the box to the text with the view's device context.
    void Refresh();
    DeviceRect GetBox() const { return m_box; }
    DevicePoint GetAnchor() const { return {m_anchorX, m_anchorY}; }
    void SetBoxFixed(bool fixed) { m_boxFixed = fixed; }
    double GetZoom() const { return m_zoom; }

protected:
    // ---- the virtual operations
    virtual void ColumnForward() { ++m_caretColumn; }
    virtual void ColumnBack() { --m_caretColumn; }
    virtual void ClampCaret();
    virtual int ColumnAfterLineChange(int column, int oldLine, int newLine) const;
    virtual void Backspace(bool force);
    virtual std::unique_ptr<CTextDataDrawer> CreateDrawer(IDeviceContext* dc) const;

private:
    int LineColumns(int line) const;
    void FitBox(CTextDataDrawer& drawer);
    // A drawer for the context, the box fitted unless fixed.
    std::unique_ptr<CTextDataDrawer> FittedDrawer(IDeviceContext* dc);
    // Inserts bytes of whole characters at the caret; the caret follows.
    void InsertAtCaret(const std::string& utf8, int columns);
    // Removes characters [from, to) of a line.
    void EraseColumns(int line, int from, int to);
    // Whether `extra` more stored bytes stay within the bound.
    bool Fits(int64_t extra) const;
    int64_t SelectionBytes() const;
    void RestartCaretTimer();

    bool m_modified = false;
    int m_anchorX = 0, m_anchorY = 0;
    DeviceRect m_box;
    CTextLines m_text;
    const CETextStyleMgr* m_styles;
    int m_caretColumn = 0, m_caretLine = 0;
    int m_anchorColumn = 0, m_endColumn = 0, m_anchorLine = 0, m_endLine = 0;
    double m_zoom;
    ITextEditorView* m_view;
    bool m_boxFixed = false;
    uint8_t m_separator = ' ';
    int m_alignment = 0;
    bool m_singleLine = false;
    bool m_caretShown = true;
    bool m_hitLimit = false;
    int64_t m_byteLimit = -1;
    int m_fixedBytes = 0;
    int m_lineBytes = 0;
};
