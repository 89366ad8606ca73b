#pragma once
// The text drawer: a block of text lines in the font of one text style of
// the score, and the measuring the in-score text editor needs (line widths,
// the block's height, the character under a point, caret and selection).
// A caller makes one on the stack for one block.
//
// Texts are UTF-8: columns count characters. Widths of characters below 256
// come from a table filled once per drawer; others are measured when first met.

#include <array>
#include <map>
#include <memory>
#include <string>

#include "layout/DeviceContext.h"

class CDeviceFont;
class CETextStyleMgr;
class CScorePainter;
struct CTextLines;
struct tagETextStyle;

class CTextDataDrawer {
public:
    // A style index outside the table measures and draws with style 0; with
    // no styles the drawer draws nothing and measures 0. `scale` is the
    // painter's scale (device units per 100 layout units).
    CTextDataDrawer(IDeviceContext* dc, const CTextLines* lines, const CETextStyleMgr* styles, double scale,
                    bool centred);
    virtual ~CTextDataDrawer();
    CTextDataDrawer(const CTextDataDrawer&) = delete;
    CTextDataDrawer& operator=(const CTextDataDrawer&) = delete;

    // Pens, brushes and raster modes of the caret and the selection go
    // through the painter's stacks when one is given.
    void SetPainter(CScorePainter* painter) { m_painter = painter; }

    virtual int GetCharsWidth(int line, int count);
    void Draw(int x, int y);
    virtual void DrawLine(int line, int x, int y);
    // line = y / line height (0 when the height is below 1); column -1 at
    // x <= 0, else the character reaching x, or the line's length past it.
    virtual void HitTest(int x, int y, int& column, int& line);

    int GetLineWidth(int line);
    int GetMaxLineWidth();
    int GetLineExtent(int line);
    int GetMaxLineExtent();
    int GetTextHeight() const;
    // The line height h (the negated scaled style height).
    int LineHeight() const { return m_lineHeight; }
    int LineCount() const;
    bool HasStyle() const { return m_style != nullptr; }
    const tagETextStyle* Style() const { return m_style; }
    const FontSpec& Font() const { return m_fontSpec; }

    void DrawCaret(int x, int y, int column, int line);
    void DrawSelection(int x, int y, int fromColumn, int fromLine, int toColumn, int toLine);

private:
    void Select();
    void Deselect();
    int CharacterWidth(char32_t character);
    const std::string* Line(int line) const;
    // y' of the caret and the selection for a line.
    int CaretBase(int y, int line) const;
    void SetMarkState(int rop, COLORREF pen, COLORREF brush, bool push);
    void RestoreMarkState(bool pushed);

    IDeviceContext* m_dc;
    const CTextLines* m_lines;
    const tagETextStyle* m_style = nullptr;
    CScorePainter* m_painter = nullptr;
    bool m_centred;
    FontSpec m_fontSpec;
    int m_lineHeight = 0;
    std::unique_ptr<CDeviceFont> m_font;
    int m_selectDepth = 0;
    std::array<int, 256> m_widths{};
    bool m_widthsValid = false;
    std::map<char32_t, int> m_wideWidths;
};
