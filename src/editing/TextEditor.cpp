/*
 * Edits a small block of UTF-8 lines with a caret, a selection and a cap on the stored size. Keys,
 * typed characters, pasted text and mouse hits share one caret, and the selection runs from an
 * anchor to an end that is normally set from that caret. Columns count characters, so a column is
 * turned into a byte offset just before a line's string is touched. Insertions are weighed against
 * the cap first, with the selection they replace counted as freed. Drawing builds a drawer for the
 * given device context and refits the box unless it is fixed.
 */
#include "editing/TextEditor.h"

#include <algorithm>
#include <climits>

#include "score/records/TextStyles.h"
#include "layout/TextDataDrawer.h"
#include "layout/Utf8Text.h"
#include "platform/TextClipboard.h"
#include "platform/VirtualKeys.h"

namespace {

// The bytes of the character at i, as the text drawer counts characters: a
// byte that starts no valid character is one character of its own.
std::size_t CharLength(const std::string& text, std::size_t i)
{
    // The top bits of the lead byte give the length: 0xC3 shifted right by 5 is 0x6, so two bytes.
    // A continuation byte such as 0xA9 matches no pattern and yields 0.
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80                ? 1
                               : (lead >> 5) == 0x6       ? 2
                               : (lead >> 4) == 0xE       ? 3
                               : (lead >> 3) == 0x1E      ? 4
                                                          : 0;
    // A sequence cut off by the end of the string counts as one byte too, which keeps the reads
    // below inside the text. The result is at least 1, so the callers' loops move on.
    if (length == 0 || i + length > text.size())
        return 1;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 1;
    return length;
}

int ColumnCount(const std::string& text)
{
    int columns = 0;
    for (std::size_t i = 0; i < text.size(); i += CharLength(text, i))
        ++columns;
    return columns;
}

// The byte offset of a column, clamped to the line's end.
std::size_t ByteOfColumn(const std::string& text, int column)
{
    // For "aéb", column 2 is byte 3, because the é takes two bytes. A negative column gives 0.
    std::size_t i = 0;
    for (int c = 0; c < column && i < text.size(); ++c)
        i += CharLength(text, i);
    return i;
}

bool IsControl(char32_t character)
{
    return character < 32 || character == 127;
}

// Characters that have no UTF-8 form of their own.
bool IsEncodable(char32_t character)
{
    return character <= 0x10FFFF && !(character >= 0xD800 && character <= 0xDFFF);
}

} // namespace

// With a null view the editor runs without a timer and HitTest() and Refresh() measure nothing.
// Otherwise the view has to outlive the editor, since the destructor still calls it.
CTextEditor::CTextEditor(int x, int y, double zoom, ITextEditorView* view, const CETextStyleMgr* styles)
    : m_anchorX(x), m_anchorY(y), m_box{x, y, x + 100, y + 100}, m_styles(styles), m_zoom(zoom), m_view(view)
{
    if (m_view)
        m_view->StartTimer(kCaretTimer, kCaretPeriod);
}

CTextEditor::~CTextEditor()
{
    if (m_view)
        m_view->StopTimer(kCaretTimer);
}

// ------------------------------------------------------------ text and bound

void CTextEditor::SetText(const CTextLines& text)
{
    m_text = text;
    // An empty text still gets one line, because ClampCaret() needs an upper line bound of at
    // least 0 and the editing methods index the caret's line.
    if (m_text.m_lines.empty())
        m_text.m_lines.emplace_back();
    // Only the caret is pulled in; a selection from the old text stays as it is and is clamped
    // when GetSelection() reads it.
    ClampCaret();
}

void CTextEditor::SetByteLimit(int64_t limit, int fixed, int perLine)
{
    // Text already in the editor is not cut to the new limit; the limit matters only when
    // something is inserted.
    m_byteLimit = limit;
    m_fixedBytes = fixed;
    m_lineBytes = perLine;
}

int64_t CTextEditor::StoredBytes() const
{
    int64_t bytes = m_fixedBytes;
    const std::size_t counted = m_singleLine ? 1 : m_text.m_lines.size();
    for (std::size_t n = 0; n < counted && n < m_text.m_lines.size(); ++n)
        bytes += m_lineBytes + static_cast<int64_t>(m_text.m_lines[n].size());
    return bytes;
}

bool CTextEditor::Fits(int64_t extra) const
{
    // The extra is negative when a replaced selection is larger than what comes in, so a full text
    // can still be overwritten.
    return m_byteLimit < 0 || StoredBytes() + extra <= m_byteLimit;
}

int64_t CTextEditor::SelectionBytes() const
{
    if (!HasSelection())
        return 0;
    int sc = 0, sl = 0, ec = 0, el = 0;
    GetSelection(sc, sl, ec, el);
    const auto& lines = m_text.m_lines;
    if (sl == el) {
        const std::string& text = lines[static_cast<std::size_t>(sl)];
        return static_cast<int64_t>(ByteOfColumn(text, ec) - ByteOfColumn(text, sc));
    }
    const std::string& first = lines[static_cast<std::size_t>(sl)];
    int64_t bytes = static_cast<int64_t>(first.size() - ByteOfColumn(first, sc));
    for (int line = sl + 1; line < el; ++line)
        bytes += static_cast<int64_t>(lines[static_cast<std::size_t>(line)].size());
    bytes += static_cast<int64_t>(ByteOfColumn(lines[static_cast<std::size_t>(el)], ec));
    // Each line break inside the selection frees one line's overhead as well. From column 1 of
    // "abc" over "de" to column 2 of "fgh", with 2 bytes per line, this gives 2 + 2 + 2 + 2 * 2 =
    // 10.
    return bytes + int64_t{el - sl} * m_lineBytes;
}

// ------------------------------------------------------------ caret and selection

int CTextEditor::LineColumns(int line) const
{
    if (line < 0 || line >= m_text.GetLineCount())
        return 0;
    return ColumnCount(m_text.m_lines[static_cast<std::size_t>(line)]);
}

void CTextEditor::ClampCaret()
{
    // The line goes first, because the column's upper bound is the length of the line finally
    // chosen.
    m_caretLine = std::clamp(m_caretLine, 0, m_text.GetLineCount() - 1);
    m_caretColumn = std::clamp(m_caretColumn, 0, LineColumns(m_caretLine));
}

// The base editor keeps the column; a derived class can map it from the old line to the new one.
// KeyDown() clamps the result afterwards.
int CTextEditor::ColumnAfterLineChange(int column, int, int) const
{
    return column;
}

void CTextEditor::SetCaret(int column, int line)
{
    m_caretColumn = column;
    m_caretLine = line;
    ClampCaret();
}

bool CTextEditor::IsAtEnd() const
{
    return m_caretLine == m_text.GetLineCount() - 1 && m_caretColumn >= LineColumns(m_caretLine);
}

void CTextEditor::GetSelection(int& startColumn, int& startLine, int& endColumn, int& endLine) const
{
    // After a drag or shifted move to the left or upwards the end lies before the anchor. Only the
    // answer is swapped; the members keep their direction, so the selection can still grow from
    // its anchor.
    const bool forward =
        m_endLine > m_anchorLine || (m_endLine == m_anchorLine && m_endColumn >= m_anchorColumn);
    startColumn = forward ? m_anchorColumn : m_endColumn;
    startLine = forward ? m_anchorLine : m_endLine;
    endColumn = forward ? m_endColumn : m_anchorColumn;
    endLine = forward ? m_endLine : m_anchorLine;
    // Positions outside the text never reach it.
    const int last = m_text.GetLineCount() - 1;
    startLine = std::clamp(startLine, 0, last);
    endLine = std::clamp(endLine, 0, last);
    startColumn = std::clamp(startColumn, 0, LineColumns(startLine));
    endColumn = std::clamp(endColumn, 0, LineColumns(endLine));
}

void CTextEditor::SetSelection(int anchorColumn, int anchorLine, int endColumn, int endLine)
{
    // Stored unchecked and without moving the caret; a later shifted key puts the end back at the
    // caret.
    m_anchorColumn = anchorColumn;
    m_anchorLine = anchorLine;
    m_endColumn = endColumn;
    m_endLine = endLine;
}

void CTextEditor::ClearSelection()
{
    // Anchor and end at the same place mean no selection. Both are put at the caret, so the caret
    // must be in its final place before this is called.
    m_anchorColumn = m_endColumn = m_caretColumn;
    m_anchorLine = m_endLine = m_caretLine;
}

// ------------------------------------------------------------ editing

void CTextEditor::EraseColumns(int line, int from, int to)
{
    std::string& text = m_text.m_lines[static_cast<std::size_t>(line)];
    const std::size_t begin = ByteOfColumn(text, from);
    const std::size_t end = ByteOfColumn(text, to);
    if (end > begin)
        text.erase(begin, end - begin);
}

void CTextEditor::InsertAtCaret(const std::string& utf8, int columns)
{
    // The line index below needs a clamped caret. The column count comes from the caller, because
    // InsertCharacter() passes 0 and moves the caret through ColumnForward() instead.
    ClampCaret();
    std::string& text = m_text.m_lines[static_cast<std::size_t>(m_caretLine)];
    text.insert(ByteOfColumn(text, m_caretColumn), utf8);
    m_caretColumn += columns;
}

void CTextEditor::DeleteSelection()
{
    if (!HasSelection()) {
        ClearSelection();
        return;
    }
    m_modified = true;
    int sc = 0, sl = 0, ec = 0, el = 0;
    GetSelection(sc, sl, ec, el);
    auto& lines = m_text.m_lines;
    if (sl == el) {
        EraseColumns(sl, sc, ec);
    } else {
        std::string& first = lines[static_cast<std::size_t>(sl)];
        const std::string& last = lines[static_cast<std::size_t>(el)];
        // The head of the first line and the tail of the last are joined before the erase, because
        // both references point into that vector. With columns 1 to 2 selected across "abc", "de"
        // and "fgh", "a" and "h" give "ah" and two lines go.
        first = first.substr(0, ByteOfColumn(first, sc)) + last.substr(ByteOfColumn(last, ec));
        lines.erase(lines.begin() + sl + 1, lines.begin() + el + 1);
    }
    m_caretColumn = sc;
    m_caretLine = sl;
    ClampCaret();
    ClearSelection();
}

void CTextEditor::Backspace(bool force)
{
    // With force set the selection is ignored and the character or line break before the caret
    // goes.
    if (force || !HasSelection()) {
        if (m_caretColumn <= 0 && m_caretLine > 0) {
            m_modified = true;
            --m_caretLine;
            // Read before the join, this length is the column where the two lines meet; afterwards
            // it would be the length of the merged line.
            m_caretColumn = LineColumns(m_caretLine);
            m_text.JoinLines(m_caretLine);
        } else if (m_caretColumn > 0) {
            m_modified = true;
            EraseColumns(m_caretLine, m_caretColumn - 1, m_caretColumn);
            --m_caretColumn;
        }
    } else {
        DeleteSelection();
    }
    ClampCaret();
}

bool CTextEditor::KeyDown(int key, bool shift)
{
    ClampCaret();
    // A shifted key without a selection anchors one at the caret before the caret moves; an
    // existing anchor is kept.
    if (shift && !HasSelection())
        ClearSelection();
    const int last = m_text.GetLineCount() - 1;
    bool handled = true;
    switch (key) {
    case vkey::kBack:
        Backspace(false);
        break;
    case vkey::kReturn:
        m_hitLimit = false;
        if (m_singleLine)
            break;
        // The break costs one line's overhead, less what the selection frees. The check comes
        // before DeleteSelection() so that a refused break leaves the text as it was.
        if (!Fits(m_lineBytes - SelectionBytes())) {
            m_hitLimit = true;
            break;
        }
        m_modified = true;
        DeleteSelection();
        m_text.SplitLine(static_cast<int>(ByteOfColumn(m_text.m_lines[static_cast<std::size_t>(m_caretLine)],
                                                       m_caretColumn)),
                         m_caretLine);
        m_caretColumn = 0;
        ++m_caretLine;
        break;
    case vkey::kPageUp: {
        const int old = m_caretLine;
        m_caretLine = 0;
        m_caretColumn = ColumnAfterLineChange(m_caretColumn, old, m_caretLine);
        ClampCaret();
        break;
    }
    case vkey::kPageDown: {
        const int old = m_caretLine;
        // The clamp turns this into the last line and also cuts the column to that line before
        // ColumnAfterLineChange() sees it.
        m_caretLine = INT_MAX;
        ClampCaret();
        m_caretColumn = ColumnAfterLineChange(m_caretColumn, old, m_caretLine);
        ClampCaret();
        break;
    }
    case vkey::kEnd:
        m_caretColumn = INT_MAX;
        ClampCaret();
        break;
    case vkey::kHome:
        m_caretColumn = 0;
        break;
    case vkey::kLeft:
        if (m_caretColumn == 0 && m_caretLine > 0) {
            --m_caretLine;
            m_caretColumn = LineColumns(m_caretLine);
        } else {
            ColumnBack();
            ClampCaret();
        }
        break;
    case vkey::kUp:
    case vkey::kDown: {
        const int old = m_caretLine;
        m_caretLine += key == vkey::kUp ? -1 : 1;
        ClampCaret();
        m_caretColumn = ColumnAfterLineChange(m_caretColumn, old, m_caretLine);
        ClampCaret();
        break;
    }
    case vkey::kRight:
        if (m_caretColumn >= LineColumns(m_caretLine) && m_caretLine < last) {
            ++m_caretLine;
            m_caretColumn = 0;
        } else {
            ColumnForward();
            ClampCaret();
        }
        break;
    case vkey::kDelete:
        if (HasSelection()) {
            DeleteSelection();
        } else if (m_caretColumn < LineColumns(m_caretLine)) {
            m_modified = true;
            EraseColumns(m_caretLine, m_caretColumn, m_caretColumn + 1);
        } else if (m_caretLine < last) {
            m_modified = true;
            m_text.JoinLines(m_caretLine);
        }
        ClampCaret();
        break;
    default:
        handled = false;
        break;
    }
    // With shift held the end follows the caret, for keys outside the table too. Without it a key
    // of the table drops the selection and another key leaves it alone.
    if (shift) {
        m_endColumn = m_caretColumn;
        m_endLine = m_caretLine;
    } else if (handled) {
        ClearSelection();
    }
    // The key may have changed the text's size, so the next draw fits the box again.
    m_boxFixed = false;
    RestartCaretTimer();
    return true;
}

bool CTextEditor::InsertCharacter(char32_t character, bool allowControl)
{
    m_hitLimit = false;
    // A line feed is a control character too, so it gets past this test only with allowControl
    // set.
    if ((IsControl(character) && !allowControl) || !IsEncodable(character))
        return false;
    if (character == '\n' && m_singleLine)
        return false;
    // KeyDown() answers true for any key, so the limit flag tells whether the break was refused.
    if (character == '\n')
        return KeyDown(vkey::kReturn, false) && !m_hitLimit;
    const std::string bytes = EncodeUtf8Character(character);
    if (!Fits(static_cast<int64_t>(bytes.size()) - SelectionBytes())) {
        m_hitLimit = true;
        return false;
    }
    m_modified = true;
    DeleteSelection();
    // Zero columns here and then ColumnForward(), so that a derived class can decide how the caret
    // moves after a typed character.
    InsertAtCaret(bytes, 0);
    ColumnForward();
    ClampCaret();
    ClearSelection();
    return true;
}

bool CTextEditor::InsertText(const std::string& utf8)
{
    m_hitLimit = false;
    const std::vector<char32_t> characters = DecodeUtf8Characters(utf8);
    const auto kept = [this](char32_t c) { return (c == '\n' && !m_singleLine) || (!IsControl(c) && IsEncodable(c)); };
    // Tested before anything changes, so a paste with nothing usable leaves the selection in
    // place.
    if (std::none_of(characters.begin(), characters.end(), kept))
        return false;
    // The room counts the selection as already gone, so it is worked out before DeleteSelection().
    // With a limit of 20, 13 bytes stored and 3 of them selected, 10 bytes are left.
    int64_t room = m_byteLimit < 0 ? INT64_MAX : m_byteLimit - (StoredBytes() - SelectionBytes());
    DeleteSelection();
    bool inserted = false;
    std::string run;
    int runColumns = 0;
    // Characters are gathered into a run and inserted together. The run has to be written before
    // each line break, because the split is made at the caret that InsertAtCaret() has moved.
    const auto flush = [&] {
        if (runColumns > 0) {
            InsertAtCaret(run, runColumns);
            inserted = true;
        }
        run.clear();
        runColumns = 0;
    };
    for (const char32_t c : characters) {
        if (!kept(c))
            continue;
        if (c == '\n') {
            if (room < m_lineBytes) {
                m_hitLimit = true;
                break;
            }
            room -= m_lineBytes;
            flush();
            std::string& text = m_text.m_lines[static_cast<std::size_t>(m_caretLine)];
            m_text.SplitLine(static_cast<int>(ByteOfColumn(text, m_caretColumn)), m_caretLine);
            ++m_caretLine;
            m_caretColumn = 0;
            inserted = true;
            continue;
        }
        const std::string bytes = EncodeUtf8Character(c);
        // The paste stops at the first character that does not fit whole; what came before it
        // stays.
        if (room < static_cast<int64_t>(bytes.size())) {
            m_hitLimit = true;
            break;
        }
        room -= static_cast<int64_t>(bytes.size());
        run += bytes;
        ++runColumns;
    }
    flush();
    if (inserted)
        m_modified = true;
    ClampCaret();
    ClearSelection();
    return inserted;
}

std::string CTextEditor::GetSelectedText() const
{
    if (!HasSelection())
        return {};
    int sc = 0, sl = 0, ec = 0, el = 0;
    GetSelection(sc, sl, ec, el);
    const auto& lines = m_text.m_lines;
    const auto part = [&](int line, int from, int to) {
        const std::string& text = lines[static_cast<std::size_t>(line)];
        const std::size_t begin = ByteOfColumn(text, from);
        return text.substr(begin, ByteOfColumn(text, to) - begin);
    };
    if (sl == el)
        return part(sl, sc, ec);
    std::string out = part(sl, sc, INT_MAX);
    for (int line = sl + 1; line < el; ++line)
        out += "\r\n" + lines[static_cast<std::size_t>(line)];
    out += "\r\n" + part(el, 0, ec);
    return out;
}

bool CTextEditor::Copy(ITextClipboard* clipboard)
{
    if (!HasSelection() || !clipboard)
        return false;
    return clipboard->SetText(GetSelectedText());
}

bool CTextEditor::Cut(ITextClipboard* clipboard)
{
    // Nothing is deleted unless the clipboard took the text.
    if (!Copy(clipboard))
        return false;
    DeleteSelection();
    return true;
}

// ------------------------------------------------------------ mouse

bool CTextEditor::HitTest(int x, int y, bool startSelection)
{
    if (x < m_box.left || x >= m_box.right || y < m_box.top || y >= m_box.bottom)
        return false;
    IDeviceContext* dc = m_view ? m_view->AcquireDC() : nullptr;
    if (dc) {
        const std::unique_ptr<CTextDataDrawer> drawer = CreateDrawer(dc);
        int column = 0, line = 0;
        drawer->HitTest(x - m_box.left, y - m_box.top, column, line);
        m_caretColumn = column;
        m_caretLine = line;
        ClampCaret();
        m_view->ReleaseDC(dc);
    }
    // Without a device context the caret stays put, yet the selection's end is still set to it and
    // the hit answers true.
    m_endColumn = m_caretColumn;
    m_endLine = m_caretLine;
    if (startSelection) {
        m_anchorColumn = m_caretColumn;
        m_anchorLine = m_caretLine;
    }
    return true;
}

void CTextEditor::MouseMove(int x, int y, bool leftDown)
{
    if (leftDown)
        HitTest(x, y, false);
}

// ------------------------------------------------------------ drawing

std::unique_ptr<CTextDataDrawer> CTextEditor::CreateDrawer(IDeviceContext* dc) const
{
    return std::make_unique<CTextDataDrawer>(dc, &m_text, m_styles, m_zoom, false);
}

void CTextEditor::FitBox(CTextDataDrawer& drawer)
{
    const int width = drawer.GetMaxLineWidth();
    // Centred text is placed anew from the anchor at each fit: anchor 200 and width 60 give left
    // 170 and right 235. Other text keeps its left edge.
    if (m_alignment == 1)
        m_box.left = m_anchorX - width / 2;
    m_box.right = m_box.left + width + 5;
    m_box.bottom = m_box.top + drawer.GetTextHeight();
}

void CTextEditor::Refresh()
{
    IDeviceContext* dc = m_view ? m_view->AcquireDC() : nullptr;
    if (!dc)
        return;
    const std::unique_ptr<CTextDataDrawer> drawer = CreateDrawer(dc);
    FitBox(*drawer);
    m_view->ReleaseDC(dc);
}

std::unique_ptr<CTextDataDrawer> CTextEditor::FittedDrawer(IDeviceContext* dc)
{
    ClampCaret();
    std::unique_ptr<CTextDataDrawer> drawer = CreateDrawer(dc);
    if (!m_boxFixed)
        FitBox(*drawer);
    return drawer;
}

void CTextEditor::Draw(IDeviceContext* dc, bool withCaret)
{
    if (!dc)
        return;
    const std::unique_ptr<CTextDataDrawer> drawer = FittedDrawer(dc);
    if (HasSelection()) {
        int sc = 0, sl = 0, ec = 0, el = 0;
        GetSelection(sc, sl, ec, el);
        // The selection is painted first so that the text lies on top of it; brush and pen are
        // then set to white and the default pen.
        dc->SetBrush(kSelectionColour);
        dc->SetPen(PenSpec{kSelectionColour, 0, PenStyle::Solid});
        drawer->DrawSelection(m_box.left, m_box.top, sc, sl, ec, el);
        dc->SetBrush(0xFFFFFF);
        dc->SetPen(PenSpec{});
    }
    if (drawer->HasStyle())
        dc->SetTextColour(drawer->Style()->colour);
    drawer->Draw(m_box.left, m_box.top);
    if (withCaret)
        drawer->DrawCaret(m_box.left, m_box.top, m_caretColumn, m_caretLine);
}

void CTextEditor::DrawCaret(IDeviceContext* dc)
{
    if (!dc)
        return;
    FittedDrawer(dc)->DrawCaret(m_box.left, m_box.top, m_caretColumn, m_caretLine);
}

void CTextEditor::RestartCaretTimer()
{
    // The caret shows at once and the timer starts again, so it stays visible while keys follow
    // each other quickly.
    m_caretShown = true;
    if (m_view)
        m_view->StartTimer(kCaretTimer, kCaretPeriod);
}
