// The guitar-chord drawer.

#include "layout/GuitarChordDrawer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "layout/ScorePainter.h"
#include "platform/Saturate.h"
#include "score/records/GuitarChunkData.h"

namespace {

// Points per centimetre: the score's units of a diagram.
constexpr double kScoreUnit = 28.346456692913385;
// In percent of the string spacing: a spacing of 10 gives Trunc(21.28) = 21.
constexpr double kLabelHeight = 212.8;
// In percent of the string spacing, for a name font whose lfHeight is 13 or -13; other heights
// scale in proportion.
constexpr int kNameHeight = 266;
// A barre at row 0 takes its arc height from its span only when the span is longer than this.
constexpr int kWideBarre = 96;

// Sizes come from settings a file may carry: no length grows past this.
constexpr double kLongest = 1 << 20;

// NaN is the one value unequal to itself and would pass through the clamp into the cast, so it
// becomes 0. Clamping first keeps the cast in int range; the fraction is cut toward zero, 2.9 to 2
// and -2.9 to -2.
int Trunc(double value)
{
    if (!(value == value))
        return 0;
    return static_cast<int>(std::clamp(value, -kLongest, kLongest));
}

// Rounding up keeps a thin but positive length visible: 0.2 becomes 1.
int Ceil(double value)
{
    return Trunc(std::ceil(value));
}

} // namespace

// The whole-number sizes of one drawing. Measure fills all but x0 and y0, which Draw sets: x0 is
// the first string, y0 the top fret line.
struct CGuitarChordChunkDrawer::Frame {
    int strings = 6;
    int rows = 5;
    int ds = 0;      // string spacing
    int df = 0;      // fret spacing
    int nut = 0;
    int line = 0;
    int markPen = 1;
    int radius = 0;
    int markHeight = 0;
    // Small downward shift of the dots and open-string circles against the grid.
    int e1 = 0;
    int x0 = 0;
    int y0 = 0;
};

CChordFontSelection::CChordFontSelection(IDeviceContext* dc, int height, const LOGFONT& nameFont,
                                         unsigned alignment, COLORREF textColour)
    : m_dc(dc)
{
    if (!m_dc)
        return;
    FontSpec spec;
    spec.face = nameFont.lfFaceName.empty() ? "Times New Roman" : nameFont.lfFaceName;
    // The sign is dropped, so 20 and -20 ask for the same height.
    spec.height = std::clamp(std::abs(height), 0, 1 << 20);
    // Only two weights are asked for: 600 becomes normal, 700 and above bold.
    spec.weight = nameFont.lfWeight >= kFontWeightBold ? kFontWeightBold : kFontWeightNormal;
    spec.italic = nameFont.lfItalic != 0;
    m_font = m_dc->CreateFont(spec);
    // Without a font the context's state stays untouched, and IsSelected tells the caller to leave
    // its text out.
    if (!m_font)
        return;
    m_dc->SelectFont(m_font.get());
    m_dc->SetTransparentBackground();
    m_dc->SetTextColour(textColour);
    m_dc->SetTextAlign(alignment);
}

// m_font is destroyed after this body, so the context lets go of the font while it still exists.
CChordFontSelection::~CChordFontSelection()
{
    // Fonts of the painter are selected again on their next use.
    if (m_dc && m_font)
        m_dc->SelectFont(nullptr);
}

CGuitarChordChunkDrawer::CGuitarChordChunkDrawer(CGuitarChunkData* data, std::string name, const LOGFONT& nameFont,
                                                 COLORREF ownColour)
    : m_data(data), m_name(std::move(name)), m_nameFont(nameFont), m_ownColour(ownColour)
{
}

CGuitarChordChunkDrawer::~CGuitarChordChunkDrawer() = default;

// Can write the default counts into the chord's record before reading them. A second call finds
// them set, so the same size and scale give the same Frame; DrawCentred and DrawFromLeft rely on
// that when Draw measures again.
CGuitarChordChunkDrawer::Frame CGuitarChordChunkDrawer::Measure(int size, double scale)
{
    Frame f;
    if (m_data) {
        // A record without rows or strings is given the defaults.
        if ((m_data->stringsAndFrets & 0x0F) == 0)
            m_data->stringsAndFrets |= 0x05;
        // The low four bits are nonzero by now, so a value below 0x10 means that the high four are
        // zero: 0x04 becomes 0x64, and an empty 0x00 ends as 0x65.
        if (m_data->stringsAndFrets < 0x10)
            m_data->stringsAndFrets |= 0x60;
        f.strings = m_data->StringCount();
        f.rows = m_data->RowCount();
    }
    // A mode other than the two known ones gives unit 0, which makes every length 0 except
    // markPen.
    const double unit = m_unitMode == kUnitsScore ? scale * kScoreUnit : m_unitMode == kUnitsDevice ? scale : 0.0;
    // With size 100 and unit 100, percent(p) is p itself: ds is 18, df 20, nut 3, and the line's
    // 0.5 is rounded up to 1.
    const auto percent = [&](double p) { return p * size / 100.0 * unit / 100.0; };
    f.ds = Trunc(percent(18));
    f.df = Trunc(percent(20));
    f.nut = Ceil(percent(3));
    f.line = Ceil(percent(0.5));
    f.markPen = std::max(1, Ceil(percent(0.5)));
    f.radius = Ceil(percent(5));
    f.markHeight = Ceil(percent(12));
    f.e1 = Ceil(percent(1));
    return f;
}

// Pushes on the painter are counted so that Restore pops just as many. Without a painter the value
// is set straight on the context and not put back. UseBrush and UseTextColour work the same way.
void CGuitarChordChunkDrawer::UsePen(COLORREF colour, int width)
{
    if (m_painter) {
        m_painter->PushPen(colour, width, PenStyle::Solid);
        ++m_pushedPens;
    } else {
        m_dc->SetPen(PenSpec{colour, width, PenStyle::Solid});
    }
}

void CGuitarChordChunkDrawer::UseBrush(COLORREF colour)
{
    if (m_painter) {
        m_painter->PushBrush(colour);
        ++m_pushedBrushes;
    } else {
        m_dc->SetBrush(colour);
    }
}

void CGuitarChordChunkDrawer::UseTextColour(COLORREF colour)
{
    if (m_painter) {
        m_painter->PushTextColour(colour);
        ++m_pushedTextColours;
    } else {
        m_dc->SetTextColour(colour);
    }
}

void CGuitarChordChunkDrawer::Restore()
{
    if (!m_painter)
        return;
    m_painter->PopPens(m_pushedPens);
    m_painter->PopBrushes(m_pushedBrushes);
    m_painter->PopTextColours(m_pushedTextColours);
    m_pushedPens = m_pushedBrushes = m_pushedTextColours = 0;
}

// Sets the per-call members that the helpers read, then draws grid, marks, barres, label and name
// in that order, so later parts lie over earlier ones.
bool CGuitarChordChunkDrawer::Draw(IDeviceContext* dc, CScorePainter* painter, int x, int y, int size,
                                   double scale, std::vector<int>* stringXs, std::vector<int>* fretYs,
                                   COLORREF gridColour, COLORREF dotColour, uint32_t flags, int kind)
{
    if (!dc)
        return false;
    m_dc = dc;
    // The painter's stacks serve only when it draws on this device.
    m_painter = painter && painter->GetDC() == dc ? painter : nullptr;
    m_gridColour = gridColour;
    m_dotColour = dotColour;
    m_textColour = gridColour;
    if (flags & kOwnColour)
        m_textColour = m_ownColour;
    // Tested last, so black wins when both flags are set.
    if (flags & kBlack)
        m_textColour = 0;

    Frame f = Measure(size, scale);
    f.x0 = ClampToInt32(int64_t{x} - Trunc((f.strings - 1) * 0.5 * f.ds));
    f.y0 = ClampToInt32(int64_t{y} - int64_t{f.rows - 1} * f.df);

    bool drawn = false;
    if (kind == kDrawAll || kind == kDrawDiagram) {
        DrawGrid(f, stringXs, fretYs);
        DrawMarks(f);
        DrawBarres(f);
        // The label's result counts only for the diagram alone; with kDrawAll the name decides the
        // answer.
        const bool label = DrawFretLabel(f);
        if (kind == kDrawDiagram)
            drawn = label;
    }
    if (kind == kDrawAll || kind == kDrawNameBelow)
        drawn = DrawName(f, kind);
    // Must come before m_painter is cleared, because Restore pops nothing without it.
    Restore();
    m_dc = nullptr;
    m_painter = nullptr;
    return drawn;
}

bool CGuitarChordChunkDrawer::DrawCentred(IDeviceContext* dc, CScorePainter* painter, int x, int y, int size,
                                          double scale, COLORREF gridColour, COLORREF dotColour, uint32_t flags)
{
    const Frame f = Measure(size, scale);
    // Draw wants the bottom line, so half the grid's height is added: five rows at df 20 give y +
    // 40.
    const int bottom = ClampToInt32(int64_t{y} + int64_t{f.rows - 1} * f.df / 2);
    return Draw(dc, painter, x, bottom, size, scale, nullptr, nullptr, gridColour, dotColour, flags, kDrawAll);
}

bool CGuitarChordChunkDrawer::DrawFromLeft(IDeviceContext* dc, CScorePainter* painter, int x, int y, int size,
                                           double scale, COLORREF gridColour, COLORREF dotColour, uint32_t flags)
{
    const Frame f = Measure(size, scale);
    const int bottom = ClampToInt32(int64_t{y} + int64_t{f.rows - 1} * f.df / 2);
    // Adds the same half width that Draw takes off again, which brings the first string back to x.
    const int centre = ClampToInt32(int64_t{x} + Trunc((f.strings - 1) * 0.5 * f.ds));
    return Draw(dc, painter, centre, bottom, size, scale, nullptr, nullptr, gridColour, dotColour, flags,
                kDrawAll);
}

void CGuitarChordChunkDrawer::DrawGrid(const Frame& f, std::vector<int>* stringXs, std::vector<int>* fretYs)
{
    UsePen(m_gridColour, 0);
    UseBrush(m_gridColour);
    // Includes the last string's thickness, so the horizontal bars reach its outer edge.
    const int right = f.x0 + (f.strings - 1) * f.ds + f.line;
    const int bottom = f.y0 + (f.rows - 1) * f.df;
    // A bar thinner than 2 is a line; otherwise a rectangle above (or right of) its coordinate.
    const auto across = [&](int y, int thickness) {
        if (thickness < 2)
            m_dc->Polyline({{f.x0, y}, {right, y}});
        else
            m_dc->FillRect({f.x0, y - thickness, right, y});
        // Values are appended and the vector is not cleared first; the nut's y comes first, then
        // the lines downward.
        if (fretYs)
            fretYs->push_back(y);
    };
    across(f.y0, f.nut);
    for (int k = 1; k < f.rows; ++k)
        across(f.y0 + k * f.df, f.line);
    for (int j = 0; j < f.strings; ++j) {
        const int x = f.x0 + j * f.ds;
        if (f.line < 2)
            m_dc->Polyline({{x, f.y0}, {x, bottom}});
        else
            m_dc->FillRect({x, f.y0, x + f.line, bottom});
        if (stringXs)
            stringXs->push_back(x);
    }
}

void CGuitarChordChunkDrawer::DrawMarks(const Frame& f)
{
    if (!m_data)
        return;
    const int pen = f.markPen;
    const int r = f.radius;
    for (int i = 0; i < f.strings && i < CGuitarChunkData::kMaxStrings; ++i) {
        const uint16_t entry = m_data->strings[i];
        const int fret = entry & CGuitarChunkData::kFretMask;
        // Strings neither played nor muted get no mark. With five rows frets 0 to 4 fit; a higher
        // fret is left out, even on a muted string.
        if (!(entry & (CGuitarChunkData::kPlayed | CGuitarChunkData::kMuted)) || fret >= f.rows)
            continue;
        const int cx = f.x0 + i * f.ds + pen / 2;
        // Tested before the fret, so a muted string gets a cross whatever its fret is.
        if (entry & CGuitarChunkData::kMuted) {
            const int cy = f.y0 - f.markHeight;
            // Polyline leaves out its last point, so a pen of 1 goes one further: with cx 50 and r
            // 5 the line runs to 56 and its last drawn point is 55.
            const int reach = pen == 1 ? 1 : 0;
            UsePen(m_dotColour, pen);
            m_dc->Polyline({{cx - r, cy - r}, {cx + r + reach, cy + r + reach}});
            m_dc->Polyline({{cx - r, cy + r}, {cx + r + reach, cy - r - reach}});
        } else if (fret > 0) {
            // The middle of the space above the fret's line: fret 2 at df 20, with pen 1 and e1 1,
            // gives y0 + 1 + Trunc(29.5) = y0 + 30.
            const int cy = f.y0 + f.e1 + Trunc((fret - 0.5) * f.df - pen * 0.5);
            UsePen(m_dotColour, 1);
            UseBrush(m_dotColour);
            m_dc->Ellipse({cx - r, cy - r, cx + r, cy + r});
        } else {
            // Fret 0 is an open string: a circle above the nut, filled white so that it looks
            // hollow.
            const int cy = f.y0 - f.markHeight + f.e1;
            UsePen(m_dotColour, pen);
            UseBrush(kWhite);
            m_dc->Ellipse({cx - r, cy - r, cx + r, cy + r});
        }
    }
}

void CGuitarChordChunkDrawer::DrawBarres(const Frame& f)
{
    if (!m_data)
        return;
    UsePen(m_dotColour, 0);
    UseBrush(m_dotColour);
    for (int i = 0; i < f.strings && i < CGuitarChunkData::kMaxStrings; ++i) {
        const uint16_t entry = m_data->strings[i];
        const int row = (entry >> CGuitarChunkData::kBarreRowShift) & 0x0F;
        int last = (entry >> CGuitarChunkData::kBarreLastShift) & 0x0F;
        // The barre runs from string i to string last, both included, so last must lie beyond i.
        if (!(entry & CGuitarChunkData::kBarreStart) || row >= f.rows || i >= last)
            continue;
        // The record can name a string the diagram lacks: with six strings, 9 becomes 5.
        last = std::min(last, f.strings - 1);
        int h = f.df / 2;
        // The ends lie half a fret spacing above the row's line, in the middle of the space: row 1
        // at df 20 gives y0 + 10.
        const int base = row * f.df + f.y0 - h;
        const int span = f.ds * (last - i);
        // A long barre gets a higher arc. A span of 90 at df 20 raises h from 10 to 22, but at row
        // 0 it stays 10, as 90 is not above kWideBarre.
        if (row != 0 || span > kWideBarre)
            h = std::max(h, span / 4);
        const int left = f.x0 + i * f.ds;
        const int right = f.x0 + last * f.ds;
        // Arcs one above the other, their control points moving inward and up, make the arc thick.
        const int arcs = h < 4 ? 3 : 5;
        // The end points are the same in each pass, so the arc is thick in the middle and thin at
        // its ends.
        for (int k = 0; k < arcs; ++k) {
            const std::array<DevicePoint, 4> points{DevicePoint{left, base},
                                                    DevicePoint{left + span / 3 + k, base - h - k},
                                                    DevicePoint{left + 2 * span / 3 - k, base - h - k},
                                                    DevicePoint{right, base}};
            DrawThickBezier(*m_dc, points, 1, false);
        }
    }
}

bool CGuitarChordChunkDrawer::DrawFretLabel(const Frame& f)
{
    const int baseFret = m_data ? m_data->BaseFret() : 0;
    // Base frets 0 and 1 get no label, nor does a chord without data.
    if (baseFret < 2)
        return false;
    UseTextColour(m_textColour);
    const CChordFontSelection font(m_dc, Trunc(f.ds * kLabelHeight / 100.0), m_nameFont, kAlignBaselineLeft,
                                   m_textColour);
    if (!font.IsSelected())
        return false;
    const std::string text = std::to_string(baseFret) + "fr.";
    // Measured with the label's font selected. Half the first digit's height above the baseline
    // moves the text down, so the digit is centred on the top line.
    const GlyphMetrics first = m_dc->MeasureGlyph(text.front());
    // Half a string spacing right of the last string: with six strings at ds 18, x0 + 99 against
    // x0 + 90.
    const int x = Trunc(f.x0 + (f.strings - 0.5) * f.ds);
    m_dc->DrawText({x, f.y0 + first.originY / 2}, text);
    return true;
}

bool CGuitarChordChunkDrawer::DrawName(const Frame& f, int kind)
{
    if (m_name.empty())
        return false;
    const int x = Trunc(f.x0 + (f.strings * 0.5 - 0.5) * f.ds + 1);
    // Below, the name's baseline is four fret spacings under the top line, which with five rows is
    // the bottom line. Otherwise it is one and a half spacings above the top line.
    const int y = kind == kDrawNameBelow ? f.y0 + 4 * f.df : Trunc(f.y0 - 1.5 * f.df);
    if (m_painter) {
        UseTextColour(m_textColour);
        m_painter->DrawChordName(x, y, m_name, kind == kDrawAll);
        return true;
    }
    // An lfHeight of -13 at ds 18 gives Trunc(47.88) = 47, so the name grows with the diagram.
    const int height = Trunc(std::abs(m_nameFont.lfHeight / 13.0) * kNameHeight * f.ds / 100.0);
    const CChordFontSelection font(m_dc, height, m_nameFont, kAlignBaselineCentre, m_textColour);
    if (!font.IsSelected())
        return false;
    m_dc->DrawText({x, y}, m_name);
    return true;
}
