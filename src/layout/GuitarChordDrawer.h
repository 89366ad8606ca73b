#pragma once
// The guitar-chord drawer: a chord's name and its fret diagram (strings,
// fret lines with a thicker nut, dots, open-string circles, muted-string
// crosses, barres and the base-fret label). Every size follows from one size
// percentage and one scale, so the diagram follows the zoom. The score
// draws chords through the painter; the chord editor draws its previews
// without one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/DeviceContext.h"
#include "platform/LogFont.h"

class CScorePainter;
struct CGuitarChunkData;

// Selects a font made from the name font at the given height, with a
// transparent background, the text colour and the alignment, for its
// lifetime. Nothing is selected when the font cannot be made.
class CChordFontSelection {
public:
    CChordFontSelection(IDeviceContext* dc, int height, const LOGFONT& nameFont, unsigned alignment,
                        COLORREF textColour);
    ~CChordFontSelection();
    CChordFontSelection(const CChordFontSelection&) = delete;
    CChordFontSelection& operator=(const CChordFontSelection&) = delete;
    bool IsSelected() const { return m_font != nullptr; }

private:
    IDeviceContext* m_dc;
    std::unique_ptr<CDeviceFont> m_font;
};

class CGuitarChordChunkDrawer {
public:
    static constexpr int kUnitsDevice = 0; // lengths in device units
    static constexpr int kUnitsScore = 1;  // lengths in the score's units
    // Kinds of Draw.
    static constexpr int kDrawAll = 0;
    static constexpr int kDrawDiagram = 1;
    static constexpr int kDrawNameBelow = 2;
    // Flags of Draw.
    static constexpr uint32_t kOwnColour = 0x08;
    static constexpr uint32_t kBlack = 0x80;

    // `data` stays the chord's; a byte 22 without rows or strings is set to
    // the defaults when drawn.
    CGuitarChordChunkDrawer(CGuitarChunkData* data, std::string name, const LOGFONT& nameFont, COLORREF ownColour);
    virtual ~CGuitarChordChunkDrawer();

    void SetUnitMode(int mode) { m_unitMode = mode; }
    int UnitMode() const { return m_unitMode; }

    // y is the bottom fret line, x the diagram's centre. stringXs and
    // fretYs, when given, receive the grid's string x and fret-line y values.
    // Answers whether the name (kinds 0 and 2) or the label (kind 1) was drawn.
    bool Draw(IDeviceContext* dc, CScorePainter* painter, int x, int y, int size, double scale,
              std::vector<int>* stringXs, std::vector<int>* fretYs, COLORREF gridColour, COLORREF dotColour,
              uint32_t flags, int kind);
    // Kind 0 with the grid centred on y, and x the diagram's centre or its first string.
    bool DrawCentred(IDeviceContext* dc, CScorePainter* painter, int x, int y, int size, double scale,
                     COLORREF gridColour, COLORREF dotColour, uint32_t flags);
    bool DrawFromLeft(IDeviceContext* dc, CScorePainter* painter, int x, int y, int size, double scale,
                      COLORREF gridColour, COLORREF dotColour, uint32_t flags);

private:
    struct Frame;
    Frame Measure(int size, double scale);
    void DrawGrid(const Frame& f, std::vector<int>* stringXs, std::vector<int>* fretYs);
    void DrawMarks(const Frame& f);
    void DrawBarres(const Frame& f);
    bool DrawFretLabel(const Frame& f);
    bool DrawName(const Frame& f, int kind);
    void UsePen(COLORREF colour, int width);
    void UseBrush(COLORREF colour);
    void UseTextColour(COLORREF colour);
    void Restore();

    CGuitarChunkData* m_data;
    std::string m_name;
    LOGFONT m_nameFont;
    COLORREF m_ownColour;
    int m_unitMode = kUnitsDevice;
    // Per call.
    IDeviceContext* m_dc = nullptr;
    CScorePainter* m_painter = nullptr;
    COLORREF m_gridColour = 0;
    COLORREF m_dotColour = 0;
    COLORREF m_textColour = 0;
    int m_pushedPens = 0;
    int m_pushedBrushes = 0;
    int m_pushedTextColours = 0;
};
