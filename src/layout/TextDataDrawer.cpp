// The text drawer.

#include "layout/TextDataDrawer.h"

#include <algorithm>
#include <cmath>

#include "score/records/TextStyles.h"
#include "layout/ScorePainter.h"
#include "layout/Utf8Text.h"
#include "platform/Saturate.h"
#include "score/symbols/TextLines.h"

namespace {

// 127 layout units are one point; three quarters turn the style's size into the cell.
constexpr double kUnitsPerPoint = 127.0;
constexpr double kCellFactor = 0.75;
constexpr COLORREF kCaretColour = 0xFFFFFF;
constexpr int kLargestHeight = 1 << 20;

// Turns a computed size into an int without undefined conversions. Fractions are cut towards zero,
// and the lower bound is -2147483647 rather than the smallest int, so the constructor can take
// std::abs of the result without overflow.
int ClampToSymmetricInt(double value)
{
    // NaN is the one value unequal to itself. std::clamp would hand it through, and casting it to
    // int is undefined.
    if (!(value == value))
        return 0;
    return static_cast<int>(std::clamp(value, -2147483647.0, 2147483647.0));
}

} // namespace

// Copies the style's font into m_fontSpec and derives the line height from it. The early return
// leaves m_style null, which the measuring and drawing methods test before they work. The device,
// the lines and the style table stay the caller's and must outlive the drawer, since it keeps
// pointers into them.
CTextDataDrawer::CTextDataDrawer(IDeviceContext* dc, const CTextLines* lines, const CETextStyleMgr* styles,
                                 double scale, bool centred)
    : m_dc(dc), m_lines(lines), m_centred(centred)
{
    if (!styles || styles->GetSize() == 0 || !lines)
        return;
    // A stored index outside the table draws with the first style; the index itself stays.
    const int index = lines->m_style >= 0 && lines->m_style < styles->GetSize() ? lines->m_style : 0;
    m_style = &styles->GetAt(index);
    const LOGFONT& font = m_style->font;
    // A style height of -12 at scale 100 gives -12 * 127 * 100 * 0.75 / 100 = -1143, so the line
    // height becomes 1143.
    const int height = ClampToSymmetricInt(font.lfHeight * kUnitsPerPoint * scale * kCellFactor / 100.0);
    // Styles store negative heights; a positive one read from a file gives the same height.
    m_lineHeight = std::min(std::abs(height), kLargestHeight);
    m_fontSpec.face = font.lfFaceName;
    m_fontSpec.height = m_lineHeight;
    // Styles keep character heights: the line height is the em, not the cell.
    m_fontSpec.characterHeight = true;
    m_fontSpec.width = 0;
    // Two weights reach the font: a weight just under kFontWeightBold is drawn as normal, not as
    // something in between.
    m_fontSpec.weight = font.lfWeight >= kFontWeightBold ? kFontWeightBold : kFontWeightNormal;
    m_fontSpec.italic = font.lfItalic != 0;
    m_fontSpec.underline = font.lfUnderline != 0;
    // Without a device there is no font, but the specification and the line height are already set
    // and can still be asked for.
    if (m_dc)
        m_font = m_dc->CreateFont(m_fontSpec);
}

CTextDataDrawer::~CTextDataDrawer() = default;

// Calls nest: the outermost Select puts the font on the device and the matching Deselect takes it
// off. Draw can thus hold the font over its loop while DrawLine selects again at no cost. Each
// Select needs its Deselect, or the font stays on the device.
void CTextDataDrawer::Select()
{
    if (m_dc && m_selectDepth++ == 0)
        m_dc->SelectFont(m_font.get());
}

void CTextDataDrawer::Deselect()
{
    // The painter's fonts are selected again by their next use.
    if (m_dc && m_selectDepth > 0 && --m_selectDepth == 0)
        m_dc->SelectFont(nullptr);
}

int CTextDataDrawer::LineCount() const
{
    return m_lines ? static_cast<int>(m_lines->m_lines.size()) : 0;
}

// The pointer leads into the caller's CTextLines and holds until its lines change. A line outside
// the block gives null, which the measuring methods turn into a width of 0.
const std::string* CTextDataDrawer::Line(int line) const
{
    if (!m_lines || line < 0 || line >= LineCount())
        return nullptr;
    return &m_lines->m_lines[line];
}

int CTextDataDrawer::CharacterWidth(char32_t character)
{
    if (!m_dc || !m_style)
        return 0;
    if (character < 256) {
        // The whole table is filled at the first character below 256. It needs no refresh, because
        // the font is fixed in the constructor.
        if (!m_widthsValid) {
            Select();
            for (char32_t code = 0; code < 256; ++code)
                m_widths[code] = m_dc->MeasureText(EncodeUtf8Character(code)).width;
            Deselect();
            m_widthsValid = true;
        }
        return m_widths[character];
    }
    if (auto it = m_wideWidths.find(character); it != m_wideWidths.end())
        return it->second;
    Select();
    const int width = m_dc->MeasureText(EncodeUtf8Character(character)).width;
    Deselect();
    m_wideWidths[character] = width;
    return width;
}

// Adds the widths of single characters, as HitTest does, so the caret, the selection and the hit
// column agree with each other. A count past the end of the line measures the whole line.
int CTextDataDrawer::GetCharsWidth(int line, int count)
{
    const std::string* text = Line(line);
    if (!text || count <= 0)
        return 0;
    int64_t sum = 0;
    const std::vector<char32_t> characters = DecodeUtf8Characters(*text);
    const size_t n = std::min<size_t>(static_cast<size_t>(count), characters.size());
    for (size_t i = 0; i < n; ++i)
        sum += CharacterWidth(characters[i]);
    return ClampToInt32(sum);
}

int CTextDataDrawer::GetLineWidth(int line)
{
    const std::string* text = Line(line);
    return text ? GetCharsWidth(line, Utf8CharacterCount(*text)) : 0;
}

int CTextDataDrawer::GetMaxLineWidth()
{
    int widest = 0;
    for (int line = 0; line < LineCount(); ++line)
        widest = std::max(widest, GetLineWidth(line));
    return widest;
}

// Measures the line as one string, so the result may differ from GetLineWidth's sum of single
// characters, for instance where the device kerns.
int CTextDataDrawer::GetLineExtent(int line)
{
    const std::string* text = Line(line);
    if (!text || !m_dc || !m_style)
        return 0;
    Select();
    const int width = m_dc->MeasureText(*text).width;
    Deselect();
    return width;
}

int CTextDataDrawer::GetMaxLineExtent()
{
    int widest = 0;
    for (int line = 0; line < LineCount(); ++line)
        widest = std::max(widest, GetLineExtent(line));
    return widest;
}

int CTextDataDrawer::GetTextHeight() const
{
    // Multiplied in 64 bits: 2048 lines of the largest height, 1 << 20, already exceed an int.
    return m_style ? ClampToInt32(int64_t{LineCount()} * m_lineHeight) : 0;
}

void CTextDataDrawer::Draw(int x, int y)
{
    if (!m_dc || !m_style)
        return;
    Select();
    m_dc->SetTextAlign(m_centred ? kAlignBottomCentre : kAlignBottomLeft);
    m_dc->SetTransparentBackground();
    for (int line = 0; line < LineCount(); ++line)
        DrawLine(line, x, ClampToInt32(int64_t{y} + int64_t{m_lineHeight} * (line + 1)));
    Deselect();
}

// Sets neither alignment nor background mode. Draw does that before its loop; a direct caller gets
// what the device holds.
void CTextDataDrawer::DrawLine(int line, int x, int y)
{
    const std::string* text = Line(line);
    if (!text || !m_dc || !m_style)
        return;
    Select();
    m_dc->DrawText({x, y}, *text);
    Deselect();
}

// The point is relative to the block's top left corner. The line is not limited to the block:
// below the last line it is LineCount() or more, and the column is then -1.
void CTextDataDrawer::HitTest(int x, int y, int& column, int& line)
{
    // A style scaled below one unit has no line height to divide by.
    line = m_lineHeight >= 1 ? y / m_lineHeight : 0;
    column = -1;
    const std::string* text = Line(line);
    if (!text || x <= 0)
        return;
    const std::vector<char32_t> characters = DecodeUtf8Characters(*text);
    int64_t sum = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        sum += CharacterWidth(characters[i]);
        // With three characters 10 wide, x = 10 gives column 0, x = 15 gives column 1, and x = 40
        // falls through to column 3, the line's length.
        if (sum >= x) {
            column = static_cast<int>(i);
            return;
        }
    }
    column = static_cast<int>(characters.size());
}

int CTextDataDrawer::CaretBase(int y, int line) const
{
    const int64_t h = m_lineHeight;
    return ClampToInt32(int64_t{y} + h * (int64_t{line} + 1) + h / 10);
}

// RestoreMarkState must follow with the same flag, so that what was pushed is popped and what was
// set directly is reset. With push set, m_painter must not be null.
void CTextDataDrawer::SetMarkState(int rop, COLORREF pen, COLORREF brush, bool push)
{
    if (push) {
        m_painter->PushROP2(rop);
        m_painter->PushPen(pen, 0, PenStyle::Solid);
        m_painter->PushBrush(brush);
        return;
    }
    m_dc->SetRop2(rop);
    m_dc->SetPen(PenSpec{pen, 0, PenStyle::Solid});
    m_dc->SetBrush(brush);
}

void CTextDataDrawer::RestoreMarkState(bool pushed)
{
    if (pushed) {
        m_painter->PopBrushes(1);
        m_painter->PopPens(1);
        m_painter->PopROP2(1);
        return;
    }
    // Without a painter the device goes back to its defaults.
    m_dc->SetBrush(0xFFFFFF);
    m_dc->SetPen(PenSpec{});
    m_dc->SetRop2(kRop2CopyPen);
}

// Drawn by XOR with white, which inverts the pixels below, so a second call with the same
// arguments removes the caret again.
void CTextDataDrawer::DrawCaret(int x, int y, int column, int line)
{
    if (!m_dc || !m_style)
        return;
    // The painter's stacks serve only if it draws on this very device; otherwise the state would
    // be pushed on another one.
    const bool pushed = m_painter && m_painter->GetDC() == m_dc;
    SetMarkState(kRop2XorPen, kCaretColour, kCaretColour, pushed);
    const int h = m_lineHeight;
    const int left = ClampToInt32(int64_t{x} + GetCharsWidth(line, column) - 1);
    const int bottom = CaretBase(y, line);
    const int top = ClampToInt32(int64_t{bottom} - h - h / 5);
    m_dc->Polyline({{left, bottom}, {left, top}});
    m_dc->Polyline({{left + 1, bottom}, {left + 1, top}});
    RestoreMarkState(pushed);
}

void CTextDataDrawer::DrawSelection(int x, int y, int fromColumn, int fromLine, int toColumn, int toLine)
{
    if (!m_dc || !m_style || toLine < fromLine)
        return;
    // Covers the same height as the caret, 1.2 line heights, and starts at the caret's left edge,
    // so that both line up.
    const auto band = [&](int line, int start, int end) {
        const int bottom = CaretBase(y, line);
        const int top = ClampToSymmetricInt(bottom - 1.2 * m_lineHeight);
        const int left = ClampToInt32(int64_t{x} - 1 + GetCharsWidth(line, start));
        const int right = ClampToInt32(int64_t{x} - 1 + GetCharsWidth(line, end));
        m_dc->FillRect({left, top, right, bottom});
    };
    if (fromLine == toLine) {
        band(fromLine, fromColumn, toColumn);
        return;
    }
    const auto length = [&](int line) {
        const std::string* text = Line(line);
        return text ? Utf8CharacterCount(*text) : 0;
    };
    band(fromLine, fromColumn, length(fromLine));
    // The bound by LineCount() keeps a toLine far past the block from running the loop on. The
    // band for such a line has zero width, as GetCharsWidth gives 0 there.
    for (int line = fromLine + 1; line < toLine && line < LineCount(); ++line)
        band(line, 0, length(line));
    band(toLine, 0, toColumn);
}
