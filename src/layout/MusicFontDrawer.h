#pragma once
// The music-font drawer: a cache of the twenty fonts the score symbols use
// and the routines that place single music glyphs at device points. The
// score painter builds on it; a MIDI view and a dialog use it alone.
//
// Reads: the font settings of the document's preferences (text-symbol
// faces, styles and sizes). Emits: glyphs and texts on a device context.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "layout/DeviceContext.h"

class IPropertiesOwner;

// The font kinds; the table of their faces and sizes is in the source.
enum EFontKind : int {
    kFontMusic = 0,
    kFontSegnoCoda = 1,
    kFontFallbackText = 2,
    kFontMetronomeText = 3,
    kFontMeasureNumber = 4,
    kFontVoltaNumber = 5,
    kFontTempo = 6,
    kFontMultiRestCount = 7,
    kFontTuplet = 8,
    kFontDynamics = 9,
    kFontJump = 10,
    kFontExpression = 11,
    kFontPageNumber = 12,
    kFontTabHalo = 13,
    kFontTabNumber = 14,
    kFontOctave = 15,
    kFontChordName = 16,
    kFontChordAccidental = 17,
    kFontSmallChordName = 18,
    kFontSmallChordAccidental = 19,
    kFontKindCount = 20,
};

// The face of the music font; the device context resolves it.
inline constexpr const char* kMusicFontFace = "Vellmo11";

class CMusicFontDrawer {
public:
    CMusicFontDrawer();
    virtual ~CMusicFontDrawer();
    CMusicFontDrawer(const CMusicFontDrawer&) = delete;
    CMusicFontDrawer& operator=(const CMusicFontDrawer&) = delete;

    // Drops the fonts when any value differs from the last call; then, with
    // a device context, sets a transparent background and baseline-left text.
    void SetFontContext(IDeviceContext* dc, int staffSpace, int averageSpace, double scale);
    // Creates the kind's font on first use and selects it.
    void SelectFontKind(int kind);
    // The settings owner of the text fonts; null for the fallbacks.
    void SetDocument(const IPropertiesOwner* document) { m_document = document; }
    const IPropertiesOwner* GetDocument() const { return m_document; }

    IDeviceContext* GetFontContextDevice() const { return m_dc; }
    int FontContextSpace() const { return m_space; }
    // The cell height with which the kind was last created.
    int FontHeight(int kind) const;

    // ---- glyph routines (device coordinates; S = the font context's space)
    void DrawNoteHead(int x, int y, int shape, bool rightOfStem, bool hollow, int lineWidth);
    void DrawGraceNoteHead(int x, int y, bool rightOfStem, int lineWidth);
    void DrawLongNoteHead(int x, int y, int durationCode, bool rightOfStem);
    void DrawTremoloStrokes(int x, int y, int count, bool below);
    void DrawFlag(int x, int y, int beams, bool second);
    void DrawGraceFlag(int x, int y, int beams, bool second);
    void DrawClefGlyph(int kind, bool small, int x, int y);
    void DrawDot(int x, int y);
    void DrawAccidental(int x, int y, int code, bool rightAligned);
    // A key signature's accidental, starting at x.
    void DrawKeyAccidental(int x, int y, int code);
    void DrawSmallAccidental(int x, int y, int code, bool rightAligned);
    void DrawRestGlyph(int x, int y, int durationCode);
    void DrawDynamicWord(int x, int y, int kind);
    void DrawDynamicText(int x, int y, const std::string& text);
    void DrawCrescendoWord(int x, int y, bool growing);
    void DrawTempoChangeWord(int x, int y, int kind);
    void DrawTempoWord(int x, int y, int kind);
    void DrawTempoText(int x, int y, const std::string& text);
    void DrawExpressionText(int x, int y, const std::string& text);
    void DrawOctaveWord(int x, int y, bool above);
    void DrawBreathMark(int x, int y);
    void DrawPedalGlyph(int x, int y, int kind);
    void DrawRehearsalGlyph(int x, int y, int number, bool letters);
    void DrawArticulationGlyph(int x, int y, int articulation, bool above);
    void DrawTrillSign(int x, int y, int accidental);
    void DrawTrillWave(int x, int y, int length);
    void DrawTimeSignatureGlyphs(int x, int y, int numerator, int denominator);
    void DrawTextTopCentre(int x, int y, int fontKind, const std::string& text);
    void DrawTextCentre(int x, int y, int fontKind, const std::string& text);
    void DrawTextLeft(int x, int y, int fontKind, const std::string& text);
    void DrawTextRight(int x, int y, int fontKind, const std::string& text);
    void DrawCodaSign(int x, int y);
    void DrawSegnoSign(int x, int y);
    void DrawToCoda(int x, int y);
    void DrawMeasureCentreGlyph(int x, int y);
    void DrawMultiRestGlyph(int x, int y);
    // The measure-repeat sign (character 0x8B) centred at (x, y).
    void DrawMeasureRepeatSign(int x, int y);
    void DrawBracketHook(bool top, int x, int y);
    void DrawArpeggioGlyphs(int x, int top, int bottom, bool arrow);
    // A note of the code (2 whole to 9) with dots, then " = %d  ".
    void DrawMetronomeMark(int x, int y, int noteCode, int dots, int beatsPerMinute);
    // A fret number, or with halo > 0 its knock-out halo.
    void DrawFretNumber(int x, int y, int fret, int halo);
    // A text, or with halo > 0 its knock-out halo.
    void DrawHaloText(int x, int y, const std::string& text, int halo);
    // A chord name centred on x: text pieces in the chord-name font, each
    // "b" and "#" a music-font flat or sharp.
    void DrawChordName(int x, int y, const std::string& text, bool small);

    // The glyph index of an accidental code, -1 for a code without one.
    static int AccidentalGlyph(int code);
    static int SmallAccidentalGlyph(int code);
    // The glyph index of a character code of the music font ("o" treble,
    // "p" bass and "q" C clef, "r" sharp, "t" flat, "." the octave figure, 0x8B the
    // measure-repeat sign); -1 for others.
    static int FontCodeGlyph(char code);

protected:
    // One glyph (or a run) in the font kind with the alignment.
    void PutGlyph(int x, int y, int glyph, unsigned align, int fontKind = kFontMusic);
    void PutText(int x, int y, const std::string& text, unsigned align, int fontKind);
    // Drops the cached fonts so that they are made again for the next device.
    void DropFonts();
    // Unbinds the device with its fonts; nothing draws until the next font context.
    void ForgetDevice();

    IDeviceContext* m_dc = nullptr;
    int m_space = -1;
    int m_averageSpace = 0;
    int m_chordScale = -1;
    double m_scale = -1.0;

private:
    FontSpec FontSpecOfKind(int kind) const;

    std::array<std::unique_ptr<CDeviceFont>, kFontKindCount> m_fonts;
    std::array<bool, kFontKindCount> m_created{};
    std::array<int, kFontKindCount> m_heights{};
    const IPropertiesOwner* m_document = nullptr;
};
