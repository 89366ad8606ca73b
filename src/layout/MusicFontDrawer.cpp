// The music-font drawer: the twenty fonts and the single-glyph routines.

#include "layout/MusicFontDrawer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "layout/MusicGlyphs.h"
#include "settings/PropertiesOwner.h"


namespace {

// Draws single music symbols and short texts on a device context, caching one font per kind and
// placing symbols by fractions of the staff space. SetFontContext has to supply the device and
// sizes first; SelectFontKind then builds a font on first use from its table row and the document
// settings, and reuses it until the fonts are dropped. Simple routines turn a code into a glyph or
// word and hand it to PutGlyph or PutText. Routines that tile or join glyphs measure them on the
// device, so they select the font before measuring. Without a device nothing is drawn.
constexpr const char* kTimesNewRoman = "Times New Roman";
constexpr const char* kArial = "Arial";
// A size or face setting a font kind does not read.
constexpr uint32_t kNone = 0;
// Keeps the text alignment the caller set.
constexpr unsigned kKeepAlign = ~0u;
// Sizes come from document settings a file may carry; no cell grows past this.
constexpr int64_t kLargestFontHeight = 1 << 20;

// Which length a font height scales with: the staff space, the average space, or the chord scale,
// which follows the drawing scale alone and ignores the staff size.
enum class Base { Space, Average, Chord };

// One font recipe. The kind number is the index into the table, so rows have to stay in the order
// of the kind constants.
struct FontKindRow {
    const char* face;    // fixed face, or null for the face setting
    uint32_t faceId;
    // With kNone here, or with no document set, the size counts as 100 per cent.
    uint32_t sizeId;     // size in per cent
    bool bold;           // fixed style when the style ids are kNone
    bool italic;
    // A style id other than kNone overrides the fixed style completely: without a document the
    // style is then off, even if the row's fixed flag is true.
    uint32_t boldId;
    uint32_t italicId;
    uint32_t underlineId;
    Base base;
    // Multiplied before the division by divisor, so the fraction is lost only once at this step: a
    // base of 10 with 576 / 75 gives 76.
    int multiplier;
    int divisor;
    bool music;
};

// Heights are size% x (base x multiplier / divisor) / 100, left to right.
constexpr FontKindRow kFontKinds[kFontKindCount] = {
    {kMusicFontFace, kNone, kNone, false, false, kNone, kNone, kNone, Base::Space, 480, 75, true},
    {kMusicFontFace, kNone, 8278, false, false, kNone, kNone, kNone, Base::Space, 576, 75, true},
    {kTimesNewRoman, kNone, kNone, true, true, kNone, kNone, kNone, Base::Space, 160, 75, false},
    {kTimesNewRoman, kNone, kNone, true, true, kNone, kNone, kNone, Base::Space, 240, 75, false},
    {nullptr, 8293, 8297, false, false, 8294, 8295, 8296, Base::Average, 120, 75, false},
    {kArial, kNone, kNone, true, false, kNone, kNone, kNone, Base::Space, 168, 75, false},
    {nullptr, 8280, 8284, false, false, 8281, 8282, 8283, Base::Average, 216, 75, false},
    {nullptr, 8256, 8260, false, false, 8257, 8258, 8259, Base::Space, 308, 75, false},
    {nullptr, 8262, 8266, false, false, 8263, 8264, 8265, Base::Space, 160, 75, false},
    {nullptr, 8268, 8272, false, false, 8269, 8270, 8271, Base::Average, 200, 75, false},
    {nullptr, 8274, 8278, false, false, 8275, 8276, 8277, Base::Space, 208, 75, false},
    {nullptr, 8286, 8290, false, false, 8287, 8288, 8289, Base::Average, 192, 75, false},
    {kArial, kNone, kNone, false, false, kNone, kNone, kNone, Base::Space, 160, 75, false},
    {kArial, kNone, kNone, true, false, kNone, kNone, kNone, Base::Space, 100, 75, false},
    {kArial, kNone, kNone, false, false, kNone, kNone, kNone, Base::Space, 100, 75, false},
    {nullptr, 8213, 8214, true, true, kNone, kNone, kNone, Base::Space, 240, 75, false},
    {nullptr, 8197, 8201, false, false, 8200, 8198, kNone, Base::Chord, 200, 75, false},
    {kMusicFontFace, kNone, 8201, false, false, 8200, 8198, kNone, Base::Chord, 408, 75, true},
    {nullptr, 8197, 8201, false, false, 8200, 8198, kNone, Base::Chord, 300, 150, false},
    {kMusicFontFace, kNone, 8201, false, false, 8200, 8198, kNone, Base::Chord, 306, 75, true},
};

// What a kind stands in for when no document is set.
int KindWithoutDocument(int kind)
{
    // Kinds that return the same value share one cached font and one recorded height, because
    // SelectFontKind maps the kind before it looks in the cache.
    switch (kind) {
    case kFontTempo:
    case kFontDynamics:
    case kFontJump:
    case kFontExpression:
    case kFontOctave:
    case kFontChordName:
    case kFontSmallChordName:
        return kFontFallbackText;
    case kFontMultiRestCount:
    case kFontTuplet:
        return kFontMeasureNumber;
    default:
        return kind;
    }
}

// The measure-number row's defaults, for kind 4 without a document.
constexpr const char* kMeasureNumberFace = kArial;

// Accidental codes and their glyphs, normal and small.
struct AccidentalRow {
    // Lookup key. In the table each courtesy form has the code of its plain form plus 4, such as 8
    // and 12 or 128 and 132.
    int code;
    int glyph;
    // Small courtesy glyphs are reached by adding one fixed offset to the small plain glyph, so
    // both sets must keep the same order in the font.
    int smallGlyph;
};
constexpr AccidentalRow kAccidentals[] = {
    {8, kGlyphNatural, kGlyphSmallNatural},
    {12, kGlyphCourtesyNatural, kGlyphSmallNatural + kGlyphSmallCourtesyOffset},
    {32, kGlyphFlat, kGlyphSmallFlat},
    {36, kGlyphCourtesyFlat, kGlyphSmallFlat + kGlyphSmallCourtesyOffset},
    {48, kGlyphDoubleFlat, kGlyphSmallDoubleFlat},
    {52, kGlyphCourtesyDoubleFlat, kGlyphSmallDoubleFlat + kGlyphSmallCourtesyOffset},
    {128, kGlyphSharp, kGlyphSmallSharp},
    {132, kGlyphCourtesySharp, kGlyphSmallSharp + kGlyphSmallCourtesyOffset},
    {192, kGlyphDoubleSharp, kGlyphSmallDoubleSharp},
    {196, kGlyphCourtesyDoubleSharp, kGlyphSmallDoubleSharp + kGlyphSmallCourtesyOffset},
};

// Linear search by exact code. The pointer refers to the constant table and stays valid; null
// means an unknown code, for which the accidental draw routines draw nothing.
const AccidentalRow* FindAccidental(int code)
{
    for (const AccidentalRow& row : kAccidentals)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Turns a number into digit glyphs in reading order: 12 becomes the glyphs for one and two. This
// relies on the ten digit glyphs being consecutive from kGlyphDigitZero.
std::vector<int> DigitGlyphs(int value)
{
    std::vector<int> glyphs;
    // Characters that are not digits are skipped, so a minus sign leaves no glyph: -3 gives the
    // same result as 3.
    for (char c : std::to_string(value))
        if (c >= '0' && c <= '9')
            glyphs.push_back(kGlyphDigitZero + (c - '0'));
    return glyphs;
}

const char* DynamicWord(int kind)
{
    static constexpr const char* kWords[] = {"ppp", "pp", "p",   "mp",   "mf",   "f", "ff",
                                             "fff", "sf", "sfz", "pppp", "ffff", "fp"};
    // The bounds must match the word list: thirteen words for kinds 3 to 15, so kind 8 reads index
    // 5, "f". Other kinds give null and the caller draws nothing.
    if (kind < 3 || kind > 15)
        return nullptr;
    return kWords[kind - 3];
}

const char* TempoWord(int kind)
{
    static constexpr const char* kWords[] = {"Lento",      "Largo",  "Adagio",      "Andante", "Allegro",
                                             "Allegretto", "Presto", "Prestissimo", "a tempo"};
    // Nine words for kinds 1 to 9, so kind 5 reads index 4, "Allegro". Adding a word means
    // widening this range too.
    if (kind < 1 || kind > 9)
        return nullptr;
    return kWords[kind - 1];
}

const char* TempoChangeWord(int kind)
{
    // Only these three kinds have a word; null for the rest makes DrawTempoChangeWord draw
    // nothing.
    switch (kind) {
    case 3: return "accel.";
    case 4: return "decel.";
    case 9: return "rit.";
    default: return nullptr;
    }
}

// Codes 3 and 9 are the ones with separate glyphs for above and below; the others ignore the side.
// Codes outside 0 to 9 give 0.
int ArticulationGlyph(int articulation, bool above)
{
    switch (articulation) {
    case 0: return 52;
    case 1: return 53;
    case 2: return 56;
    case 3: return above ? 54 : 55;
    case 4: return 58;
    case 5: return 57;
    case 6: return kGlyphArticulation6;
    case 7: return kGlyphArticulation7;
    case 8: return kGlyphArticulation8;
    case 9: return above ? kGlyphFermataAbove : kGlyphFermataBelow;
    default: return 0;
    }
}

} // namespace

CMusicFontDrawer::CMusicFontDrawer() = default;
CMusicFontDrawer::~CMusicFontDrawer() = default;

void CMusicFontDrawer::DropFonts()
{
    // The device may be gone already: it is not asked to deselect.
    for (int kind = 0; kind < kFontKindCount; ++kind) {
        m_fonts[kind].reset();
        // Cleared together with the font so that the next SelectFontKind builds it again. The
        // recorded height is left as it was until then.
        m_created[kind] = false;
    }
}

// Drops the fonts and the device pointer, after which the draw routines return without drawing
// until SetFontContext supplies a device again.
void CMusicFontDrawer::ForgetDevice()
{
    DropFonts();
    m_dc = nullptr;
}

void CMusicFontDrawer::SetFontContext(IDeviceContext* dc, int staffSpace, int averageSpace, double scale)
{
    // Fonts depend on the device and on all three sizes, so a change in one of them discards the
    // whole cache. Calling with the same values keeps the fonts and is cheap.
    if (dc != m_dc || staffSpace != m_space || averageSpace != m_averageSpace || scale != m_scale) {
        DropFonts();
        m_dc = dc;
        m_space = staffSpace;
        m_averageSpace = averageSpace;
        m_scale = scale;
        // Truncated to a whole number: a scale of 1.5 gives 10, a scale of 1.0 gives 6.
        m_chordScale = static_cast<int>(scale * 20.0 / 3.0);
    }
    // Done on each call, even when the fonts were kept, so background and alignment start from a
    // known state whatever was drawn before.
    if (m_dc) {
        m_dc->SetTransparentBackground();
        m_dc->SetTextAlign(kAlignBaselineLeft);
    }
}

// Gives the height recorded when SelectFontKind built this kind's font. Callers select the kind
// first, since the value is not computed here. A kind out of range gives 0.
int CMusicFontDrawer::FontHeight(int kind) const
{
    return kind >= 0 && kind < kFontKindCount ? m_heights[kind] : 0;
}

// Builds the font description from the kind's table row, with document settings taking the place
// of fixed values where the row names an id. The kind is used as an index without a check, so the
// caller must have tested its range.
FontSpec CMusicFontDrawer::FontSpecOfKind(int kind) const
{
    const FontKindRow& row = kFontKinds[kind];
    const IPropertiesOwner* doc = m_document;
    FontSpec spec;
    spec.music = row.music;
    if (row.face)
        spec.face = row.face;
    else
        spec.face = doc ? doc->GetPrefString(row.faceId) : kMeasureNumberFace;

    bool bold = row.bold;
    bool italic = row.italic;
    // With an id present the fixed flag no longer counts: no document means not bold.
    if (row.boldId != kNone)
        bold = doc && doc->GetPrefBool(row.boldId);
    if (row.italicId != kNone)
        italic = doc && doc->GetPrefBool(row.italicId);
    spec.underline = row.underlineId != kNone && doc && doc->GetPrefBool(row.underlineId);
    spec.weight = bold ? kFontWeightBold : kFontWeightNormal;
    spec.italic = italic;

    // Per cent, so a row without a size setting keeps its nominal height.
    int64_t size = 100;
    if (row.sizeId != kNone && doc)
        size = doc->GetPrefInt(row.sizeId);
    // Held in 64 bits so that the products below are computed without overflowing an int when the
    // settings are large.
    int64_t base = m_space;
    if (row.base == Base::Average)
        base = m_averageSpace;
    else if (row.base == Base::Chord)
        base = m_chordScale;
    // Both divisions truncate, the inner one first. With a space of 10, 576 / 75 and a size of
    // 150, the inner part is 5760 / 75 = 76 and the height is 150 x 76 / 100 = 114.
    int64_t height = size * (base * row.multiplier / row.divisor) / 100;
    // Octave text is reduced to three quarters, rounded to nearest: 53 becomes (3975 + 50) / 100 =
    // 40.
    if (kind == kFontOctave)
        height = (height * 75 + 50) / 100;
    // A negative size setting is taken by its absolute value, and the limit is applied before
    // narrowing so the cast to int cannot lose bits.
    spec.height = static_cast<int>(std::min<int64_t>(height < 0 ? -height : height, kLargestFontHeight));
    return spec;
}

// Makes the kind's font current on the device, creating it on first use. Nothing happens without a
// device or for a kind out of range, so the previously selected font then stays in effect.
void CMusicFontDrawer::SelectFontKind(int kind)
{
    if (!m_dc || kind < 0 || kind >= kFontKindCount)
        return;
    // Has to come before the cache lookup, so that the font is stored and found under the
    // substitute kind.
    if (!m_document)
        kind = KindWithoutDocument(kind);
    if (!m_created[kind]) {
        FontSpec spec = FontSpecOfKind(kind);
        m_heights[kind] = spec.height;
        m_fonts[kind] = m_dc->CreateFont(spec);
        // Set whatever CreateFont returned, so creation is tried once per kind until the fonts are
        // dropped.
        m_created[kind] = true;
    }
    m_dc->SelectFont(m_fonts[kind].get());
}

// Common path for one glyph: font, then alignment, then drawing. The alignment set here stays on
// the device afterwards and is what a later kKeepAlign call will use.
void CMusicFontDrawer::PutGlyph(int x, int y, int glyph, unsigned align, int fontKind)
{
    if (!m_dc)
        return;
    SelectFontKind(fontKind);
    if (align != kKeepAlign)
        m_dc->SetTextAlign(align);
    m_dc->DrawGlyphs({x, y}, {glyph});
}

// Text counterpart of PutGlyph, with the same order of steps and the same lasting effect on the
// alignment.
void CMusicFontDrawer::PutText(int x, int y, const std::string& text, unsigned align, int fontKind)
{
    if (!m_dc)
        return;
    SelectFontKind(fontKind);
    if (align != kKeepAlign)
        m_dc->SetTextAlign(align);
    m_dc->DrawText({x, y}, text);
}

// Looks up the normal-size glyph without drawing; -1 marks an unknown code, so the result must be
// tested before use.
int CMusicFontDrawer::AccidentalGlyph(int code)
{
    const AccidentalRow* row = FindAccidental(code);
    return row ? row->glyph : -1;
}

int CMusicFontDrawer::SmallAccidentalGlyph(int code)
{
    const AccidentalRow* row = FindAccidental(code);
    return row ? row->smallGlyph : -1;
}

void CMusicFontDrawer::DrawNoteHead(int x, int y, int shape, bool rightOfStem, bool hollow, int lineWidth)
{
    int glyph = hollow ? kGlyphHollowHead : kGlyphFilledHead;
    // Shapes 1 to 5 replace the ordinary head, and hollow then has no influence. Other values keep
    // the filled or hollow head.
    if (shape >= 1 && shape <= 5)
        glyph = kGlyphHeadShapeBase + shape;
    const int s = m_space;
    // A head right of the stem is right-aligned at x plus the line width, otherwise it starts at
    // x. The baseline lies just over half a space below y: 5 for a space of 8, 6 for a space of 9.
    PutGlyph(rightOfStem ? x + lineWidth : x, y + (s + 1) / 2 + 1, glyph,
             rightOfStem ? kAlignBaselineRight : kAlignBaselineLeft);
}

void CMusicFontDrawer::DrawGraceNoteHead(int x, int y, bool rightOfStem, int lineWidth)
{
    PutGlyph(rightOfStem ? x + lineWidth : x, y + m_space / 4, kGlyphGraceHead,
             rightOfStem ? kAlignBaselineRight : kAlignBaselineLeft);
}

// Picks the glyph by counting from the breve head: code 1 is the breve itself and code 2 the glyph
// after it. The code is not checked, so the caller must pass one that has a glyph.
void CMusicFontDrawer::DrawLongNoteHead(int x, int y, int durationCode, bool rightOfStem)
{
    const int s = m_space;
    int headY = y + (s + 1) / 2 + 1;
    // Code 1 sits about a quarter space lower than the others: with a space of 8 its baseline is y
    // + 5 + 2 = y + 7.
    if (durationCode == 1)
        headY += (s + 2) / 4;
    PutGlyph(rightOfStem ? x + s / 4 : x - s / 4, headY, kGlyphBreveHead - 1 + durationCode,
             rightOfStem ? kAlignBaselineRight : kAlignBaselineLeft);
}

// The count is added to a base glyph, so each number of strokes is a single glyph rather than
// repeated drawing. With a space of 8, strokes below end at y + 20; strokes above start at y - 24
// for one stroke and at y - 16 for three.
void CMusicFontDrawer::DrawTremoloStrokes(int x, int y, int count, bool below)
{
    const int s = m_space;
    if (below)
        PutGlyph(x, y + s / 2 + 2 * s, kGlyphTremoloBase + count, kAlignBottomCentre);
    else
        PutGlyph(x, y - (s / 2) * (5 - count) - s, kGlyphTremoloBase + count, kAlignTopCentre);
}

// Glyphs for 1, 2 and more beams follow one another in the font, in one series for first flags and
// one for second. Both hang on y plus three spaces, but the second series is placed by its bottom
// edge and the first by its baseline.
void CMusicFontDrawer::DrawFlag(int x, int y, int beams, bool second)
{
    if (second)
        PutGlyph(x, y + 3 * m_space, kGlyphFlagSecond - 1 + beams, kAlignBottomLeft);
    else
        PutGlyph(x, y + 3 * m_space, kGlyphFlagFirst - 1 + beams, kAlignBaselineLeft);
}

void CMusicFontDrawer::DrawGraceFlag(int x, int y, int beams, bool second)
{
    // The three-beam glyph is the starting value, so a count other than 1 or 2 ends up with it.
    int glyph = second ? kGlyphGraceFlag3Second : kGlyphGraceFlag3First;
    if (beams == 1)
        glyph = second ? kGlyphGraceFlagSecond : kGlyphGraceFlagFirst;
    else if (beams == 2)
        glyph = second ? kGlyphGraceFlag2Second : kGlyphGraceFlag2First;
    PutGlyph(x, y, glyph, kAlignBaselineLeft);
}

void CMusicFontDrawer::DrawClefGlyph(int kind, bool small, int x, int y)
{
    // Applies to kinds 1, 2 and 4; kinds 10 and 11 look the same whether small or not.
    const int smallOffset = small ? kGlyphSmallClefOffset : 0;
    const int s = m_space;
    switch (kind) {
    case 1: PutGlyph(x, y, kGlyphClefKind1 + smallOffset, kAlignBaselineLeft); break;
    case 2: PutGlyph(x, y, kGlyphClefKind2 + smallOffset, kAlignBaselineLeft); break;
    case 4: PutGlyph(x, y, kGlyphClefKind4 + smallOffset, kAlignBaselineLeft); break;
    case 10: PutGlyph(x + s, y, kGlyphClefKind10, kAlignBaselineLeft); break;
    // Written as three text letters one and a half spaces apart: with a space of 8 the baselines
    // are y, y + 12 and y + 24.
    case 11:
        PutText(x + s, y, "T", kAlignBaselineCentre, kFontFallbackText);
        PutText(x + s, y + 2 * s - s / 2, "A", kAlignBaselineCentre, kFontFallbackText);
        PutText(x + s, y + 3 * s, "B", kAlignBaselineCentre, kFontFallbackText);
        break;
    default: break;
    }
}

void CMusicFontDrawer::DrawDot(int x, int y)
{
    PutGlyph(x, y + m_space / 3, kGlyphDot, kAlignBaselineCentre);
}

// Right-aligned, the accidental ends at x; otherwise it is centred on x. Unknown codes draw
// nothing.
void CMusicFontDrawer::DrawAccidental(int x, int y, int code, bool rightAligned)
{
    if (const AccidentalRow* row = FindAccidental(code))
        PutGlyph(x, y, row->glyph, rightAligned ? kAlignBaselineRight : kAlignBaselineCentre);
}

// Left-aligned, so x is where the sign begins, unlike in DrawAccidental.
void CMusicFontDrawer::DrawKeyAccidental(int x, int y, int code)
{
    if (const AccidentalRow* row = FindAccidental(code))
        PutGlyph(x, y, row->glyph, kAlignBaselineLeft);
}

void CMusicFontDrawer::DrawSmallAccidental(int x, int y, int code, bool rightAligned)
{
    if (const AccidentalRow* row = FindAccidental(code))
        PutGlyph(x, y, row->smallGlyph, rightAligned ? kAlignBaselineRight : kAlignBaselineCentre);
}

void CMusicFontDrawer::DrawRestGlyph(int x, int y, int durationCode)
{
    const int s = m_space;
    int dy = 0;
    // Shifts the baseline per duration, positive being downwards. With a space of 8, code 2 moves
    // up 8, code 5 down 8, codes 4, 6, 7 and 8 down 12, code 9 down 16; the rest stay on y.
    switch (durationCode) {
    case 2: dy = -s; break;
    case 4:
    case 6:
    case 7:
    case 8: dy = s + s / 2; break;
    case 5: dy = s; break;
    case 9: dy = 2 * s; break;
    default: break;
    }
    // The code is added to the base glyph unchecked, so only codes with a rest glyph may be
    // passed.
    PutGlyph(x, y + dy, kGlyphRestBase + durationCode, kAlignBaselineLeft);
}

// Like the other word routines with kKeepAlign, this uses whatever alignment the device holds.
// Glyph drawing changes that, so a caller who needs a certain alignment has to set it right
// before. The baseline is half a space below y.
void CMusicFontDrawer::DrawDynamicWord(int x, int y, int kind)
{
    if (const char* word = DynamicWord(kind))
        PutText(x, y + m_space / 2, word, kKeepAlign, kFontDynamics);
}

void CMusicFontDrawer::DrawDynamicText(int x, int y, const std::string& text)
{
    PutText(x, y + m_space / 2, text, kKeepAlign, kFontDynamics);
}

void CMusicFontDrawer::DrawCrescendoWord(int x, int y, bool growing)
{
    PutText(x, y + m_space / 2, growing ? "crescendo" : "decrescendo", kKeepAlign, kFontDynamics);
}

void CMusicFontDrawer::DrawTempoChangeWord(int x, int y, int kind)
{
    if (const char* word = TempoChangeWord(kind))
        PutText(x, y + m_space / 2, word, kKeepAlign, kFontTempo);
}

void CMusicFontDrawer::DrawTempoWord(int x, int y, int kind)
{
    if (const char* word = TempoWord(kind))
        PutText(x, y + m_space / 2, word, kKeepAlign, kFontTempo);
}

void CMusicFontDrawer::DrawTempoText(int x, int y, const std::string& text)
{
    PutText(x, y + m_space / 2, text, kKeepAlign, kFontTempo);
}

void CMusicFontDrawer::DrawExpressionText(int x, int y, const std::string& text)
{
    PutText(x, y + m_space / 2, text, kKeepAlign, kFontExpression);
}

void CMusicFontDrawer::DrawOctaveWord(int x, int y, bool above)
{
    PutText(x, y + m_space / 2, above ? "8va" : "8vb", kKeepAlign, kFontOctave);
}

void CMusicFontDrawer::DrawBreathMark(int x, int y)
{
    PutGlyph(x, y, kGlyphBreathMark, kAlignBaselineLeft);
}

void CMusicFontDrawer::DrawPedalGlyph(int x, int y, int kind)
{
    // Kinds come from files: only the two pedal glyphs are drawn.
    if (kind < 0 || kind > 1)
        return;
    // The kind is subtracted, so kind 1 is the glyph just before the base glyph.
    PutGlyph(x, y + m_space, kGlyphPedalBase - kind, kAlignBaselineLeft);
}

void CMusicFontDrawer::DrawRehearsalGlyph(int x, int y, int number, bool letters)
{
    // Numbers come from files: only the ten marks are drawn.
    if (number < 0 || number > 9)
        return;
    // Letters and numbers are two runs of ten glyphs, and the number indexes into the chosen run
    // from 0.
    const int base = letters ? kGlyphRehearsalLetterBase : kGlyphRehearsalNumberBase;
    PutGlyph(x, y + m_space, base + number, kAlignBaselineLeft);
}

void CMusicFontDrawer::DrawArticulationGlyph(int x, int y, int articulation, bool above)
{
    PutGlyph(x, y, ArticulationGlyph(articulation, above), kAlignBaselineCentre);
}

void CMusicFontDrawer::DrawTrillSign(int x, int y, int accidental)
{
    int glyph = kGlyphTrill;
    // The codes are those of the plain natural, flat and sharp in the accidental table; other
    // values, courtesy forms included, give the trill without an accidental.
    if (accidental == 8)
        glyph = kGlyphTrillNatural;
    else if (accidental == 32)
        glyph = kGlyphTrillFlat;
    else if (accidental == 128)
        glyph = kGlyphTrillSharp;
    PutGlyph(x, y + m_space / 2, glyph, kAlignBaselineLeft);
}

// Fills a length with whole wave glyphs drawn as one run, so the result can be up to about half a
// glyph longer or shorter than asked.
void CMusicFontDrawer::DrawTrillWave(int x, int y, int length)
{
    if (!m_dc)
        return;
    // The width is that of the selected font, so this must come before measuring.
    SelectFontKind(kFontMusic);
    const int w = m_dc->MeasureGlyph(kGlyphTrillWave).advance;
    // A glyph without width (a font lacking it) cannot tile the length.
    if (w <= 0)
        return;
    // Rounds to the nearest number of glyphs: with a width of 12, a length of 50 gives 56 / 12 =
    // 4, and a length of 5 gives 0 and draws nothing.
    const int count = (length + w / 2) / w;
    if (count <= 0)
        return;
    m_dc->SetTextAlign(kAlignBaselineLeft);
    m_dc->DrawGlyphs({x, y}, std::vector<int>(count, kGlyphTrillWave));
}

void CMusicFontDrawer::DrawTimeSignatureGlyphs(int x, int y, int numerator, int denominator)
{
    if (!m_dc)
        return;
    // A zero denominator means a sign instead of digits: numerator 2 selects alla breve, other
    // values common time. The alla breve glyph is placed one space lower.
    if (denominator == 0) {
        if (numerator == 2)
            PutGlyph(x, y + m_space, kGlyphAllaBreve, kAlignBaselineCentre);
        else
            PutGlyph(x, y, kGlyphCommonTime, kAlignBaselineCentre);
        return;
    }
    SelectFontKind(kFontMusic);
    m_dc->SetTextAlign(kAlignBaselineCentre);
    m_dc->DrawGlyphs({x, y}, DigitGlyphs(numerator));
    // Two spaces under the numerator. Both rows are centred on x, so 12 over 8 lines up.
    m_dc->DrawGlyphs({x, y + 2 * m_space}, DigitGlyphs(denominator));
}

void CMusicFontDrawer::DrawTextTopCentre(int x, int y, int fontKind, const std::string& text)
{
    PutText(x, y, text, kAlignTopCentre, fontKind);
}

void CMusicFontDrawer::DrawTextCentre(int x, int y, int fontKind, const std::string& text)
{
    PutText(x, y, text, kAlignBaselineCentre, fontKind);
}

void CMusicFontDrawer::DrawTextLeft(int x, int y, int fontKind, const std::string& text)
{
    PutText(x, y, text, kAlignBaselineLeft, fontKind);
}

void CMusicFontDrawer::DrawTextRight(int x, int y, int fontKind, const std::string& text)
{
    PutText(x, y, text, kAlignBaselineRight, fontKind);
}

void CMusicFontDrawer::DrawCodaSign(int x, int y)
{
    PutGlyph(x, y, kGlyphCoda, kAlignBaselineCentre, kFontSegnoCoda);
}

void CMusicFontDrawer::DrawSegnoSign(int x, int y)
{
    PutGlyph(x, y, kGlyphSegno, kAlignBaselineCentre, kFontSegnoCoda);
}

void CMusicFontDrawer::DrawToCoda(int x, int y)
{
    if (!m_dc)
        return;
    // The words end at x and the glyph run begins at x, so the two fonts meet there without
    // measuring the text.
    PutText(x, y, "To Coda", kAlignBaselineRight, kFontJump);
    SelectFontKind(kFontSegnoCoda);
    m_dc->SetTextAlign(kAlignBaselineLeft);
    // The leading space glyph keeps the coda sign clear of the words.
    m_dc->DrawGlyphs({x, y}, {kGlyphRunSpace, kGlyphCoda});
}

void CMusicFontDrawer::DrawMeasureCentreGlyph(int x, int y)
{
    PutGlyph(x, y, kGlyphMeasureCentre, kAlignBaselineCentre);
}

void CMusicFontDrawer::DrawMultiRestGlyph(int x, int y)
{
    // The two divisions truncate separately: a space of 11 gives 2 + 5 = 7, where three quarters
    // taken at once would give 8.
    PutGlyph(x, y + m_space / 4 + m_space / 2, kGlyphMultiRest, kAlignBaselineCentre);
}

void CMusicFontDrawer::DrawMeasureRepeatSign(int x, int y)
{
    PutGlyph(x, y, kGlyphMeasureRepeat, kAlignBaselineCentre);
}

void CMusicFontDrawer::DrawBracketHook(bool top, int x, int y)
{
    PutGlyph(x, y, top ? kGlyphBracketHookTop : kGlyphBracketHookBottom, kAlignBaselineLeft);
}

// Stacks wave glyphs upwards from the bottom until the span is covered, then optionally adds an
// arrowhead at the lower end.
void CMusicFontDrawer::DrawArpeggioGlyphs(int x, int top, int bottom, bool arrow)
{
    if (!m_dc)
        return;
    SelectFontKind(kFontMusic);
    const GlyphMetrics metrics = m_dc->MeasureGlyph(kGlyphArpeggioWave);
    const int w = metrics.blackBoxWidth;
    const int h = metrics.blackBoxHeight;
    // A glyph without height cannot tile the span.
    if (h <= 0)
        return;
    // Half of what the tiles exceed the span by, so the surplus is shared between both ends. For a
    // span of 50 and a height of 12, the remainder is 2 and g is 5: five tiles make 60, 5 over at
    // each end.
    const int g = (h - (bottom - top) % h) / 2;
    m_dc->SetTextAlign(kAlignBaselineRight);
    // The counter is 64-bit so that stepping below a top near the int minimum cannot wrap and keep
    // the loop running.
    for (int64_t y = bottom; y >= static_cast<int64_t>(top) - g; y -= h)
        m_dc->DrawGlyphs({x, static_cast<int>(y) + g}, {kGlyphArpeggioWave});
    if (arrow) {
        // The triangle points down, its flat side a sixteenth of a glyph above the end of the wave
        // so that the two overlap.
        const int base = bottom + g - h / 16;
        m_dc->Polygon({{x, base}, {x - w, base}, {x - w / 2, bottom + g + h / 2}});
    }
}

namespace {

// The head and flag of a metronome mark's note code; -1 for none.
struct MetronomeNote {
    int head;
    int flag;
};

// Codes 5 to 9 are a quarter head with a flag, and the flag glyphs are consecutive: code 5 takes
// the first flag, code 7 the one two further on.
MetronomeNote MetronomeNoteOf(int noteCode)
{
    if (noteCode == 2)
        return {kGlyphWholeHead, -1};
    if (noteCode == 3)
        return {kGlyphMetronomeHalf, -1};
    if (noteCode >= 5 && noteCode <= 9)
        return {kGlyphMetronomeQuarter, kGlyphFlagFirst + noteCode - 5};
    // Code 4 and unknown codes: a quarter note.
    return {kGlyphMetronomeQuarter, -1};
}

} // namespace

// Lays out head, flag, dots and the "= number" text from left to right, moving x along as each
// part is placed. The music font must stay selected until the last glyph is measured, so the text,
// which changes the font, comes last.
void CMusicFontDrawer::DrawMetronomeMark(int x, int y, int noteCode, int dots, int beatsPerMinute)
{
    if (!m_dc)
        return;
    SelectFontKind(kFontMusic);
    m_dc->SetTextAlign(kAlignBaselineLeft);
    const MetronomeNote note = MetronomeNoteOf(noteCode);
    // Each character's ink stands with its lower left corner on (x, y).
    const auto place = [this](int glyph, int atX, int atY) {
        const GlyphMetrics m = m_dc->MeasureGlyph(glyph);
        // Converts from ink position to baseline: with the ink top 20 above the baseline and a
        // height of 24, the baseline goes to atY - 4, and the ink ends exactly at atY.
        m_dc->DrawGlyphs({atX - m.originX, atY + m.originY - m.blackBoxHeight}, {glyph});
        return m;
    };
    const int headX = x;
    const GlyphMetrics head = place(note.head, x, y);
    x += head.advance;
    if (note.flag >= 0) {
        // The flag hangs from the stem at the head's right, its top at the stem's top.
        const GlyphMetrics flag = m_dc->MeasureGlyph(note.flag);
        // At least one unit, so the flag still overlaps the stem when the staff is tiny.
        const int stem = std::max(1, m_space / 8);
        const int flagX = headX + head.blackBoxWidth - stem;
        const int top = y - head.blackBoxHeight;
        m_dc->DrawGlyphs({flagX - flag.originX, top + flag.originY}, {note.flag});
        // Moves on past the flag if it reaches further than the head, so the dots do not run into
        // it.
        x = std::max(x, flagX + flag.advance);
    }
    const GlyphMetrics dot = m_dc->MeasureGlyph(kGlyphDot);
    // The limit of eight bounds the drawing for large counts; zero or negative counts draw none.
    // Each dot takes one and a half advances, so two dots of advance 6 use 18.
    for (int i = 0; i < dots && i < 8; ++i) {
        x += dot.advance / 2;
        m_dc->DrawGlyphs({x - dot.originX, y - m_space / 2 + dot.originY - dot.blackBoxHeight}, {kGlyphDot});
        x += dot.advance;
    }
    PutText(x + head.blackBoxWidth / 2, y, " = " + std::to_string(beatsPerMinute) + "  ", kAlignBaselineLeft,
            kFontMetronomeText);
}

// Draws either the halo or the number, never both: a caller wanting both calls twice, first with a
// positive halo and then with 0.
void CMusicFontDrawer::DrawFretNumber(int x, int y, int fret, int halo)
{
    if (!m_dc)
        return;
    if (halo > 0) {
        // Selected ahead of PutText because FontHeight on the next line is only filled in once the
        // font exists. The same holds for the number font further down.
        SelectFontKind(kFontTabHalo);
        // Text is aligned by its top, so going up half the font height centres it on y.
        const int top = y - FontHeight(kFontTabHalo) / 2;
        // The halo only needs the width of the number, so zeros stand in for the digits: 7 uses
        // "0", 12 uses "00". Negative values use "00" as well.
        const std::string shape = fret >= 0 && fret < 10 ? "0" : "00";
        for (int dx : {-halo, -halo / 2, halo / 2, halo})
            PutText(x + dx, top, shape, kAlignTopCentre, kFontTabHalo);
        return;
    }
    SelectFontKind(kFontTabNumber);
    PutText(x, y - FontHeight(kFontTabNumber) / 2, std::to_string(fret), kAlignTopCentre, kFontTabNumber);
}

// Same two-pass scheme as DrawFretNumber, but for any text: the halo uses the text itself, and x
// is the left edge instead of the centre.
void CMusicFontDrawer::DrawHaloText(int x, int y, const std::string& text, int halo)
{
    if (!m_dc)
        return;
    if (halo > 0) {
        SelectFontKind(kFontTabHalo);
        const int top = y - FontHeight(kFontTabHalo) / 2;
        // Twelve copies in three rows of four: a halo of 4 gives dy of -1, 0, 1 and dx of -4, -2,
        // 2, 4.
        for (int dy : {-halo / 3, 0, halo / 3})
            for (int dx : {-halo, -halo / 2, halo / 2, halo})
                PutText(x + dx, top + dy, text, kAlignTopLeft, kFontTabHalo);
        return;
    }
    SelectFontKind(kFontTabNumber);
    PutText(x, y - FontHeight(kFontTabNumber) / 2, text, kAlignTopLeft, kFontTabNumber);
}

// Splits the name into text runs and accidental glyphs, measures each in its own font, then draws
// them side by side, centred on x as a whole.
void CMusicFontDrawer::DrawChordName(int x, int y, const std::string& text, bool small)
{
    if (!m_dc)
        return;
    const int textFont = small ? kFontSmallChordName : kFontChordName;
    const int accidentalFont = small ? kFontSmallChordAccidental : kFontChordAccidental;
    struct Piece {
        std::string text; // empty for a glyph
        int glyph = -1;
        int width = 0;
        int offset = 0;
    };
    std::vector<Piece> pieces;
    // Accidental widths and cell height are read while this font is current; the text font is
    // selected afterwards, because the runs are measured during the split.
    SelectFontKind(accidentalFont);
    const int cell = FontHeight(accidentalFont);
    const int flatWidth = m_dc->MeasureGlyph(kGlyphFlat).advance;
    const int sharpWidth = m_dc->MeasureGlyph(kGlyphSharp).advance;
    SelectFontKind(textFont);
    std::string run;
    // Closes the text collected so far, if there is some, and measures it in the text font.
    // Adjacent accidentals therefore produce no empty pieces between them.
    const auto endRun = [&] {
        if (!run.empty())
            pieces.push_back({run, -1, m_dc->MeasureText(run).width, 0});
        run.clear();
    };
    // Lowercase "b" is always a flat; ASCII bytes never lie inside a UTF-8 character.
    for (char c : text) {
        if (c == 'b' || c == '#') {
            endRun();
            if (c == 'b')
                pieces.push_back({{}, kGlyphFlat, flatWidth, -(cell / 10)});
            else
                pieces.push_back({{}, kGlyphSharp, sharpWidth, -(cell / 6)});
        } else {
            run += c;
        }
    }
    // Adds the text after the last accidental; without it "Bbmaj7" would lose its ending.
    endRun();
    int64_t total = 0;
    for (const Piece& piece : pieces)
        total += piece.width;
    // Widths of 12 for "B" and 8 for the flat total 20, so with x at 100 the text starts at 90 and
    // the flat at 102.
    int64_t at = x - total / 2;
    for (const Piece& piece : pieces) {
        // The position is summed in 64 bits and limited here, so a very long name cannot wrap
        // round to the other side.
        const int px = static_cast<int>(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
        if (piece.glyph >= 0)
            PutGlyph(px, y + piece.offset, piece.glyph, kAlignBaselineLeft, accidentalFont);
        else
            PutText(px, y + piece.offset, piece.text, kAlignBaselineLeft, textFont);
        at += piece.width;
    }
}

// Maps a character code to a glyph; -1 means the character has none.
int CMusicFontDrawer::FontCodeGlyph(char code)
{
    switch (code) {
    case 'o': return kGlyphCodeClefG;
    case 'p': return kGlyphCodeClefF;
    case 'q': return kGlyphCodeClefC;
    case 'r': return kGlyphSharp;
    case 't': return kGlyphFlat;
    // Relies on the consecutive digit glyphs, as DigitGlyphs does: this is the glyph of the digit
    // eight.
    case '.': return kGlyphDigitZero + 8;
    case '\x8B': return kGlyphMeasureRepeat;
    default: return -1;
    }
}
