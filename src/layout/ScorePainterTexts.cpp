// The painter's texts: text blocks, lyrics and their extender lines, the
// title, the composer and part names, and chord symbols.

#include <algorithm>
#include <cmath>

#include "score/records/TextStyles.h"
#include "layout/GuitarChordDrawer.h"
#include "layout/ScorePainter.h"
#include "layout/TextDataDrawer.h"
#include "platform/Saturate.h"
#include "score/symbols/TextLines.h"

namespace {

// Style numbers given to CTextLines. The drawing routines below check HasStyle() and draw nothing
// when the style is not found.
constexpr int kStyleLyric = 1;
constexpr int kStyleTitle = 2;
constexpr int kStyleComposer = 3;
constexpr int kStylePartName = 4;
// Patterns repeat at most this often on one line.
constexpr int64_t kMostPatternCopies = 4096;

} // namespace

// Returns -1 for an unknown object, a value the title and composer routines reject as a page
// index.
int CScorePainter::PageOfObject(const void* pageObject) const
{
    auto it = m_pageObjects.find(pageObject);
    return it == m_pageObjects.end() ? -1 : it->second;
}

// The page is written only when the object is found, so on a null result for an unknown object the
// caller's variable keeps its old value. Passing null for page is allowed.
const StaffGeometry* CScorePainter::StaffOfObject(const void* staffObject, int* page) const
{
    auto it = m_staffObjects.find(staffObject);
    if (it == m_staffObjects.end())
        return nullptr;
    if (page)
        *page = it->second.first;
    return StaffAt(it->second.first, it->second.second);
}

void CScorePainter::DrawTextBlock(int x, int32_t position, const CTextLines& lines)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    CTextDataDrawer drawer(m_deviceContext, &lines, m_textStyles, m_scale100, false);
    drawer.Draw(DeviceX(x), YOfFinePosition(position));
}

// The line height comes from an empty text in the lyric style, so syllables of one verse share a
// line whatever their letters. The caller must have checked the device context and the staff.
int CScorePainter::GetLyricLineY(int32_t position, int verse, int offset)
{
    const CTextLines empty({std::string()}, kStyleLyric);
    CTextDataDrawer drawer(m_deviceContext, &empty, m_textStyles, m_scale100, true);
    const double h = drawer.GetTextHeight();
    // Each verse moves down a full line height and each unit of offset moves up an eighth. With h
    // = 16, verse 2 and offset 4 the line lies 32 - 8 = 24 units below the position.
    const double y = YOfFinePositionExact(position) - offset * h / 8.0 + verse * h;
    // Converting a double outside the range of int is undefined, so the value is clamped before
    // the cast.
    return static_cast<int>(std::clamp(std::trunc(y), -2147483648.0, 2147483647.0));
}

void CScorePainter::DrawLyricText(int x, int y, const CTextLines& lines, bool centred)
{
    CTextDataDrawer drawer(m_deviceContext, &lines, m_textStyles, m_scale100, centred);
    if (!drawer.HasStyle())
        return;
    // The pushed colour must be popped once after drawing. The return for a missing style comes
    // before the push, which keeps the two balanced.
    PushTextColour(m_monochrome ? 0 : drawer.Style()->colour);
    drawer.Draw(x, y);
    PopTextColours(1);
}

void CScorePainter::DrawLyric(int x, int32_t position, int verse, int offset, const std::string& text)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    DrawLyricText(DeviceX(x), GetLyricLineY(position, verse, offset), CTextLines({text}, kStyleLyric), true);
}

// Fills the gap between two syllables by repeating the pattern as one string, on the same line
// height as the syllables.
void CScorePainter::DrawLyricLine(int x, int endX, int32_t position, int verse, int offset,
                                  const std::string& pattern, bool snap)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    int64_t l = DeviceX(x);
    int64_t m = DeviceX(endX);
    const CTextLines one({pattern}, kStyleLyric);
    CTextDataDrawer measure(m_deviceContext, &one, m_textStyles, m_scale100, true);
    const int64_t t = measure.GetLineWidth(0);
    // A pattern without width cannot be repeated over the gap.
    if (t < 1)
        return;
    if (snap) {
        // Puts the copies on multiples of the pattern width: with t = 10, l = 23 becomes 30 and m
        // = 58 becomes 50. A start already on a multiple moves on by a whole width. The double
        // modulo keeps the remainder from going negative for negative coordinates.
        l += t - ((l % t) + t) % t;
        m -= ((m % t) + t) % t;
    }
    const int64_t n = (m - l) / t;
    // Snapping can push the start past the end. The division rounds toward zero, so n alone would
    // be 0 for a small negative gap and one copy would still be drawn.
    if (m < l || n < 0)
        return;
    std::string repeated;
    // The loop includes n because the copies start at both ends: from 30 to 50 with t = 10 there
    // are three, at 30, 40 and 50.
    for (int64_t i = 0; i <= std::min(n, kMostPatternCopies); ++i)
        repeated += pattern;
    // Here l is the left edge of the string, so it is drawn without centring.
    DrawLyricText(ClampToInt32(l), GetLyricLineY(position, verse, offset), CTextLines({repeated}, kStyleLyric),
                  false);
}

void CScorePainter::DrawTitle(int offset, const std::string& text)
{
    if (!m_deviceContext || m_page < 0 || m_page >= static_cast<int>(m_pages.size()))
        return;
    const PageGeometry& page = m_pages[m_page];
    const CTextLines lines({text}, kStyleTitle);
    CTextDataDrawer drawer(m_deviceContext, &lines, m_textStyles, m_scale100, false);
    if (!drawer.HasStyle())
        return;
    // The sum is taken in 64 bits because two large page edges could overflow an int; the average
    // fits again.
    const int centre = DeviceLength(static_cast<int>((int64_t{page.left} + page.right) / 2));
    const int x = centre - drawer.GetMaxLineExtent() / 2;
    // Subtracting the text height makes the offset locate the bottom of the title, so a taller
    // font grows upward.
    const int y = DeviceLength(ClampToInt32(int64_t{page.top} + page.topInset + offset)) - drawer.GetTextHeight();
    PushTextColour(drawer.Style()->colour);
    drawer.Draw(x, y);
    PopTextColours(1);
}

void CScorePainter::DrawComposer(int offset, const std::string& text)
{
    if (!m_deviceContext || m_page < 0 || m_page >= static_cast<int>(m_pages.size()))
        return;
    const PageGeometry& page = m_pages[m_page];
    const CTextLines lines({text}, kStyleComposer);
    CTextDataDrawer drawer(m_deviceContext, &lines, m_textStyles, m_scale100, false);
    if (!drawer.HasStyle())
        return;
    const int right = DeviceLength(ClampToInt32(int64_t{page.right} - page.rightInset));
    const int y = DeviceLength(ClampToInt32(int64_t{page.top} + page.topInset + offset)) - drawer.GetTextHeight();
    PushTextColour(drawer.Style()->colour);
    // The text is moved left by its widest extent, which makes it end at the page's right inset.
    drawer.Draw(right - drawer.GetMaxLineExtent(), y);
    PopTextColours(1);
}

void CScorePainter::DrawPartName(const void* staffObject, const std::string& text, int x, bool small)
{
    // The staff stays selected after the call, so callers that need the former selection must
    // choose it again.
    SelectStaffGeometry(staffObject);
    const StaffGeometry* staff = CurrentStaffGeometry();
    if (!m_deviceContext || !staff)
        return;
    const PageGeometry& page = m_pages[m_page];
    const CTextLines lines({text}, kStylePartName);
    CTextDataDrawer drawer(m_deviceContext, &lines, m_textStyles, small ? m_scale100 * 0.75 : m_scale100, false);
    if (!drawer.HasStyle())
        return;
    const int left = DeviceLength(ClampToInt32(int64_t{x} + page.left));
    // Two steps make one space: a span of 8 steps with a space of 10 gives a height of 40.
    const int64_t height = int64_t{staff->topStep - staff->bottomStep} / 2 * staff->space;
    // Centres the name on the staff: the top line plus half the height, less half the text height.
    const int y = ClampToInt32((2 * int64_t{staff->topLineY} + height) / 2 - drawer.GetTextHeight() / 2);
    PushTextColour(drawer.Style()->colour);
    drawer.Draw(left, y);
    PopTextColours(1);
}

void CScorePainter::DrawGuitarChord(CGuitarChordChunkDrawer& drawer, int x, int32_t position, int sizePercent,
                                    uint32_t flags, int kind)
{
    if (!BeginSymbol())
        return;
    const COLORREF colour = GetStateColour(-1, 0);
    // The unit mode is set before drawing, on the drawer the caller owns, and only once
    // BeginSymbol has succeeded.
    drawer.SetUnitMode(CGuitarChordChunkDrawer::kUnitsScore);
    drawer.Draw(m_deviceContext, this, DeviceX(x), YOfFinePosition(position), sizePercent, m_scale100, nullptr,
                nullptr, colour, colour, flags, kind);
}
