#pragma once
// The outlines of the music glyphs, read once from the installed music font
// (Emmentaler, of the lilypond-fonts package) and kept in staff spaces:
// one unit is one staff space, y grows downward, and the point (0, 0) is
// where the glyph's pen point lies on the baseline, so that every symbol
// lands where the drawing routines put the music font's baseline.
// Glyphs the font lacks (tremolo strokes, the multi-measure rest bar,
// rehearsal marks, the measure-centre sign) are drawn as outlines of our own.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <QPainterPath>

#include "layout/MusicGlyphs.h"

struct MusicGlyphShape {
    QPainterPath path; // empty for an index that draws nothing
    double advance = 0.0;
};

class CMusicGlyphShapes {
public:
    // The music font file found on this machine, or nothing.
    static std::optional<std::string> FindFontFile();
    // Loads the glyphs of the font file; null when it cannot be read.
    static std::unique_ptr<CMusicGlyphShapes> Load(const std::string& fontFile);
    // The glyphs of the installed font, loaded on first use and shared; null without the font.
    static std::shared_ptr<const CMusicGlyphShapes> Installed();

    // Null for an index outside the table.
    const MusicGlyphShape* Shape(int glyph) const;
    double SpaceAdvance() const { return m_spaceAdvance; }
    // Cell metrics of the music font, in staff spaces, for top and bottom alignment.
    static constexpr double kAscent = 4.0;
    static constexpr double kDescent = 2.4;
    // The font's cell height in staff spaces.
    static constexpr double kCellHeight = 6.4;

private:
    CMusicGlyphShapes() = default;
    std::array<MusicGlyphShape, kGlyphCount> m_shapes;
    double m_spaceAdvance = 0.75;
};
