#pragma once
// The score painter: the drawing context of every score symbol, staff,
// page and editing mark. The layout code registers the geometry of the
// pages and their staves; a symbol's Draw selects the geometry of its own
// staff (by the opaque object pointer it was registered with), pushes its
// state colour and calls the routines below, which turn layout x values and
// staff positions into device points.
//
// Units: layout x in 9144ths of an inch, turned into device x as
// (x + origin) x scale / 100; y values arrive as staff position words
// (bits 0-15 the step in half spaces, 0x8000 the bottom line of a five-line
// staff; 0x10000 the staff below, 0x200000 the staff above, 0x80000 the
// own staff) or as fine positions (the word << 8 plus 1/255ths of a step).

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "layout/MusicFontDrawer.h"

class CChunkItem;
class CETextStyleMgr;
class CGuitarChordChunkDrawer;
class CScoreDocModel;
class QImage;
struct CTextLines;

// Symbol state flags.
constexpr uint32_t kStateSelected = 0x01;
constexpr uint32_t kStateHighlighted = 0x02;
constexpr uint32_t kStateHighlightedEvent = 0x04;
constexpr uint32_t kStateFullStrength = 0x08;
constexpr uint32_t kStateHidden = 0x10;

// The drawing state of an object: its selected and hidden marks added to the flags.
constexpr uint32_t WithObjectState(uint32_t flags, bool selected, bool hidden)
{
    return flags | (selected ? kStateSelected : 0u) | (hidden ? kStateHidden : 0u);
}
constexpr uint32_t kStatePageBackground = 0x20;
constexpr uint32_t kStateGivenColour = 0x40;
constexpr uint32_t kStateBlack = 0x80;
constexpr uint32_t kStateSlurColour = 0x100;

constexpr COLORREF kWhite = 0xFFFFFF;

// Staff references of a position word, and of a fine position.
constexpr int32_t kPosOwnStaff = 0x80000;
constexpr int32_t kPosNextStaff = 0x10000;
constexpr int32_t kPosPreviousStaff = 0x200000;
constexpr int32_t kFineOwnStaff = kPosOwnStaff << 8;
constexpr int32_t kFineNextStaff = kPosNextStaff << 8;
constexpr int32_t kFinePreviousStaff = kPosPreviousStaff << 8;
constexpr int32_t kStepBottomLine = 0x8000;
constexpr int32_t kStepMiddleLine = 0x8004;
constexpr int32_t kStepTopLine = 0x8008;

// Slots of the colour table.
enum EColourSlot : int {
    kColourDefault = 0,
    kColourVoice1 = 1, // voices 1 to 4 at 1 to 4
    kColourHidden = 5,
    kColourHiddenVoice1 = 6, // hidden voices 1 to 4 at 6 to 9
    kColourSelected = 10,
    kColourHighlighted = 11,
    kColourHighlightedEvent = 12,
    kColourPageBackground = 13,
    kColourImageBackground = 14,
    kColourError = 15,
    kColourSelectedMeasure = 16,
    kColourMargins = 17,
    kColourSlurs = 18,
    kColourSlotCount = 19,
};

// Page arrangements of Reset.
constexpr int kArrangeSideBySide = 0;
constexpr int kArrangeOneBelowOther = 1;
constexpr int kArrangeTwoPerRow = 2;
constexpr int kArrangeOneBelowOtherAlt = 3;
constexpr int kArrangeOneAtATime = 4;

// An x range, from and to inclusive, in layout units from the staff's origin.
struct StaffXRange {
    int from = 0;
    int to = 0;
};

struct StaffGeometry {
    int topLineY = 0;            // device
    int space = 2;               // device, at least 2
    double exactSpace = 0.0;     // device
    int originX = 0;             // layout
    int spaceAbove = 0;          // device
    int spaceBelow = 0;          // device
    int barlineReach = 1;        // staves the barline started here runs through
    int topStep = kStepTopLine;
    int bottomStep = kStepBottomLine;
    bool hidden = false;         // hidden except over the visible ranges
    std::vector<StaffXRange> visibleRanges;
    int flags = 0;               // kStaff* below
    int staffNumber = 0;
    bool tablature = false;
};

constexpr int kStaffNoSnapAbove = 1;
constexpr int kStaffNoSnapBelow = 2;
constexpr int kStaffJoinAbove = 4;
constexpr int kStaffPassWhenHidden = 8;

struct PageGeometry {
    std::vector<StaffGeometry> staves;
    int left = 0, top = 0, right = 0, bottom = 0; // layout
    int topInset = 0;
    int leftInset = 0;
    int callerValue = 0;
    int rightInset = 0;
};

// What RegisterStaffGeometry stores of one staff.
struct StaffRegistration {
    int staffNumber = 0;
    const void* staffObject = nullptr;
    int xOffset = 0;
    int spaceAbove = 0;
    int space = 0;
    int spaceBelow = 0;
    int barlineReach = 1;
    bool joinAbove = false;
    bool passWhenHidden = false;
    bool noSnapAbove = false;
    bool noSnapBelow = false;
    bool hidden = false;
    std::vector<StaffXRange> visibleRanges;
    int topStep = kStepTopLine;
    int bottomStep = kStepBottomLine;
    bool tablature = false;
};

// Barline kinds.
constexpr int kBarlineNone = 0;
constexpr int kBarlineSingle = 1;
constexpr int kBarlineDouble = 2;
constexpr int kBarlineFinal = 3;
constexpr int kBarlineStartRepeat = 4;
constexpr int kBarlineEndRepeat = 5;
constexpr int kBarlineRepeatBoth = 6;
constexpr int kBarlineDoubleThick = 7; // two thin at a system's end, else a start repeat
constexpr int kBarlineFinalRepeat = 8; // final at a system's end, else a start repeat

class CScorePainter : public CMusicFontDrawer {
public:
    explicit CScorePainter(const CETextStyleMgr* textStyles);
    ~CScorePainter() override;

    // ---- lifecycle
    void Reset(int arrangement);
    // Binds the device for one paint, reads the colour table from the
    // application's settings and drops the fonts made for another device.
    void BeginDrawing(IDeviceContext* dc, bool monochrome, bool output);
    void EndDrawing();
    // The document drawn: its settings give the text fonts, and its
    // application settings the colour table (through
    // CScoreDocModel::ModelSettingOf); without one the defaults hold.
    void SetDocumentModel(const CScoreDocModel* document);
    const CScoreDocModel* GetDocumentModel() const { return m_documentModel; }

    double GetScale() const { return m_scale100; }
    void SetScale(double scale) { m_scale100 = scale; }
    void SetRehearsalLetters(bool letters) { m_rehearsalLetters = letters; }
    void SetVoiceColouring(bool byVoice) { m_voiceColouring = byVoice; }
    bool IsMonochrome() const { return m_monochrome; }
    bool IsOutput() const { return m_output; }
    int LineWidth() const { return m_lineWidth; }
    IDeviceContext* GetDC() const { return m_deviceContext; }
    const CETextStyleMgr* GetTextStyles() const { return m_textStyles; }
    int BottomMost() const { return m_bottomMost; }
    int RightMost() const { return m_rightMost; }
    COLORREF Colour(int slot) const { return m_colours[slot]; }

    // ---- geometry registration
    void RegisterPageGeometry(const void* pageObject, int width, int height, int leftInset,
                              int topInset, int rightInset, int callerValue, int extraTop1,
                              int extraTop2, bool newRow);
    void RegisterStaffGeometry(const StaffRegistration& staff);
    int GetAverageStaffSpace();

    const std::vector<PageGeometry>& Pages() const { return m_pages; }
    int CurrentPage() const { return m_page; }
    int CurrentStaff() const { return m_staff; }
    // The selected staff record; null when none is selected or registered.
    const StaffGeometry* CurrentStaffGeometry() const;

    // ---- selection
    void SelectStaffGeometry(const void* object);
    // Makes the registered page current, the x origin at its left margin.
    void SelectPageGeometry(const void* pageObject);
    // Page and staff index of a registered staff object; (-1, -1) when unknown.
    std::pair<int, int> FindStaffRecord(const void* object) const;
    const void* GetCurrentObject() const { return m_selectedObject; }
    void SetOriginFromStaff();
    int GetOriginX() const { return m_originX; }
    void SetOriginX(int x) { m_originX = x; }
    void PushOrigin() { m_originStack.push_back(m_originX); }
    // Moves the registration's y origin down (layout units).
    void AdvanceOriginY(int dy);
    int GetOriginY() const { return m_originY; }
    // Whether a display item from left to right (layout, with the current x
    // origin) may show in the device clip, with one item width to spare.
    bool IsItemInClip(int left, int right, const DeviceRect* clip) const;
    void PopOrigin();

    // ---- coordinates
    // Device x of a layout x, with the current origin.
    int DeviceX(int x) const;
    // Device length of a layout length (no origin).
    int DeviceLength(int length) const;
    // max(1, trunc(scale x units / 100)), the width of a line of that many layout units.
    int ScaledWidth(int units, int atLeast = 1) const;

    int StepAtY(int y, int page, int staff) const;
    int LineStepAtY(int y, int page, int staff) const;
    int32_t PositionAtY(int y, bool allowNeighbours, int32_t hint) const;
    int32_t LinePositionAtY(int y) const;
    int32_t FinePositionAtY(int y, bool allowNeighbours, int32_t hintFine) const;
    int YOfPosition(int32_t word) const;
    int YOfFinePosition(int32_t fine) const;
    double YOfPositionExact(int32_t word) const;
    double YOfFinePositionExact(int32_t fine) const;
    int StaffSpace() const;

    int PageAtPoint(DevicePoint layoutPoint) const;
    DevicePoint PageOrigin(int page) const;
    DevicePoint PageOriginDevice(int page) const;
    DeviceRect PageRectDevice(int page) const;
    DeviceRect PageRectDeviceWithGap(int page) const;

    // ---- colours and the state stacks
    COLORREF GetStateColour(int voiceIndex, uint32_t stateFlags, COLORREF given = 0) const;
    COLORREF GetFaintDefaultColour() const;
    void PushPen(COLORREF colour, int width, PenStyle style);
    void PushBrush(COLORREF colour);
    void PushTextColour(COLORREF colour);
    void PushROP2(int mode);
    void PushColour(COLORREF colour);
    void PushStateColour(uint32_t stateFlags, int voiceIndex, COLORREF given = 0);
    void PopPens(int n);
    void PopBrushes(int n);
    void PopTextColours(int n);
    void PopROP2(int n);
    void PopColour(int n);
    // Depths of the four stacks; a routine leaves them as it found them.
    std::array<size_t, 4> StackDepths() const;
    const PenSpec& CurrentPen() const { return m_pen; }
    COLORREF CurrentBrush() const { return m_brush; }
    COLORREF CurrentTextColour() const { return m_textColour; }

    // ---- symbols (x in layout units, y as position words unless said)
    void DrawNote(int x, int durationCode, int32_t position, bool rightOfStem, int shape);
    void DrawNoteAccidental(int x, int32_t position, int code);
    void DrawGraceNote(int x, int32_t position, bool rightOfStem);
    void DrawGraceAccidental(int x, int32_t position, int code);
    // `length` is the signed stem length in fine units.
    void DrawStem(int x, int durationCode, int32_t bottomNote, int32_t topNote, int length, bool grace,
                  int tremoloCount, bool beamed);
    // `record`: the stem's articulation bytes (missing bytes count as 0).
    void DrawArticulations(int x, int32_t above, int32_t below, std::span<const uint8_t> record,
                           int8_t fermata);
    void DrawDots(int x, int count, std::span<const int32_t> positions);
    void DrawRest(int x, int durationCode, int32_t position);
    void DrawRestOutside(int x, int durationCode, int dots, bool above);
    void DrawClef(int kind, int x, int32_t position, bool small);
    void DrawKeySignature(int x, int code, std::span<const int32_t> naturalPositions,
                          std::span<const int32_t> positions);
    void DrawTimeSignature(int x, int numerator, int denominator, bool small);
    void DrawMultiRest(int x, int count);
    void DrawMeasureNumber(int number);
    void DrawVoltaStart(int x, uint32_t endingMask, int lineWidth);
    void DrawVoltaEnd(int x, int lineWidth);
    void DrawVoltas(bool noEnd, bool noStart, uint32_t endingMask, bool closed);
    // The marks below take fine positions.
    void DrawDynamic(int x, int32_t fine, int kind);
    void DrawDynamicString(int x, int32_t fine, const std::string& text);
    void DrawTempo(int x, int32_t fine, int kind);
    void DrawTempoString(int x, int32_t fine, const std::string& text);
    void DrawExpression(int x, int32_t fine, const std::string& text);
    void DrawBreath(int x, int32_t fine);
    void DrawPedal(int x, int32_t fine, int kind);
    void DrawRehearsal(int x, int32_t fine, int number);
    void DrawJump(int x, int32_t fine, int kind);
    void DrawArpeggio(int x, const void* topObject, int32_t topFine, const void* bottomObject,
                      int32_t bottomFine, bool arrow);

    // ---- staff lines and barlines
    void DrawStaffLines(int count, int32_t bottomLine, uint32_t skipMask, int width,
                        bool centreGlyph, bool selected, bool error, bool fill);
    void DrawLedgerLines(int x, int lowLeft, int highLeft, int lowRight, int highRight,
                         int headKind, int bottomStep, int topStep);
    void DrawBarline(int kind, bool simpleOnly, bool atSystemEnd);
    // x in device units.
    void DrawBarlineSegment(int x, int width, bool joinAll);
    void DrawRepeatDots(int x);
    // One beam of a line running from (x, position) over length with the
    // rise, clipped to clipLeft..clipRight; positions are fine positions.
    void DrawBeam(int length, int rise, int x, int clipLeft, int clipRight, int32_t position,
                  bool grace, bool half);
    // count beams stacked from position, upward (from half a beam distance
    // above) or downward.
    void DrawBeams(int count, int length, int rise, int x, int clipLeft, int clipRight,
                   int32_t position, bool upward, bool grace);
    // A slur or tie through four points (layout x, fine position), clipped
    // to clipLeft..clipRight and drawn as a tapered curve.
    void DrawArc(const std::array<std::pair<int, int32_t>, 4>& points, int clipLeft, int clipRight);
    // A tuplet's bracket (kinds 0, 1 straight, 2 round, 3 none) from x to
    // endX at fine positions, clipped to clipLeft..clipRight, with its
    // number; grace halves the hooks and the number.
    void DrawTupletBracket(int x, int32_t position, int clipLeft, int clipRight, int endX,
                           int32_t endPosition, const std::string& text, int kind, bool grace,
                           bool swapSide);
    // The line that joins a cross-staff chord to a neighbour of its voice,
    // from (x, position) to (endX, endPosition) in fine positions, in the
    // voice's state colour; its ends are pulled in by half a staff space,
    // and dashed draws it as dashes and gaps of half a space.
    void DrawConnectingLine(int x, int32_t position, int endX, int32_t endPosition, bool dashed,
                            int voiceIndex, uint32_t stateFlags);
    // ---- brackets and braces (device x and y)
    void DrawBracket(int x, int top, int bottom);
    void DrawSystemBracket(const void* firstStaffObject, const void* lastStaffObject);
    void DrawBrace(int x, int top, int bottom);
    void DrawSystemBrace(const void* firstStaffObject, const void* lastStaffObject, bool inset);

    // ---- spanning-mark lines (layout x, fine positions; clipLeft..clipRight
    // is the stretch one measure draws)
    void DrawTremoloBeams(int count, int length, int rise, int x, int clipLeft, int clipRight,
                          int32_t position, bool upward);
    // startOffset in device units.
    void DrawDashedExtension(int x, int clipLeft, int clipRight, int endX, int32_t position,
                             int32_t hookPosition, int startOffset);
    void DrawOctaveLine(bool withWord, int x, int clipLeft, int clipRight, int endX, bool above,
                        int32_t position);
    void DrawTrillLine(bool withSign, int x, int clipLeft, int clipRight, int endX, int32_t position,
                       int accidental);
    void DrawCrescendoWithLine(int x, int32_t position, bool growing, uint32_t stateFlags, bool dashed,
                               int startX, int clipLeft, int clipRight, int endX);
    void DrawDynamicTextWithLine(int x, int32_t position, const std::string& text, uint32_t stateFlags,
                                 bool dashed, int startX, int clipLeft, int clipRight, int endX);
    void DrawTempoChangeWithLine(int x, int32_t position, int kind, uint32_t stateFlags, bool dashed,
                                 int startX, int clipLeft, int clipRight, int endX);
    void DrawTempoTextWithLine(int x, int32_t position, const std::string& text, uint32_t stateFlags,
                               bool dashed, int startX, int clipLeft, int clipRight, int endX);
    void DrawHairpin(int x, int clipLeft, int clipRight, int endX, bool growing, int32_t position,
                     int32_t otherPosition);
    void DrawGlissando(int x, int32_t position, int endX, int32_t endPosition, int clipLeft, int clipRight);
    void DrawPedalBracket(int x, int clipLeft, int clipRight, int endX, int32_t position,
                          int32_t otherPosition);
    // `changes`: layout offsets of the pedal changes from clipLeft.
    void DrawPedalLine(int x, int clipLeft, int clipRight, int endX, int32_t position, int32_t otherPosition,
                       std::span<const int> changes);

    // ---- tablature
    void DrawTabString(int x, int32_t position, const std::string& text);
    void DrawTabFretNumber(int x, int32_t position, int fret);
    void DrawTabNoteFrame(int left, int32_t top, int right, int32_t bottom);
    void DrawTabStem(int x, int durationCode, int dots, bool above);

    // ---- metronome mark and chord (fine positions)
    void DrawTempoMark(int x, int32_t position, int noteCode, int dots, int beatsPerMinute);
    // The chord at the scaled x and the position's y, its diagram `sizePercent` large.
    void DrawGuitarChord(CGuitarChordChunkDrawer& drawer, int x, int32_t position, int sizePercent,
                         uint32_t flags, int kind);

    // ---- texts (fine positions)
    void DrawTextBlock(int x, int32_t position, const CTextLines& lines);
    int GetLyricLineY(int32_t position, int verse, int offset);
    void DrawLyric(int x, int32_t position, int verse, int offset, const std::string& text);
    void DrawLyricLine(int x, int endX, int32_t position, int verse, int offset, const std::string& pattern,
                       bool snap);
    void DrawTitle(int offset, const std::string& text);
    void DrawComposer(int offset, const std::string& text);
    void DrawPartName(const void* staffObject, const std::string& text, int x, bool small);

    // ---- page sheets (a page or staff named by its registered object)
    void DrawPageSheet(const void* pageObject, bool imagePage);
    void DrawPageMargins(const void* pageObject, int top, int bottom, int left, int right);
    // alignment < 0 left, 0 centred, > 0 right.
    void DrawPageNumber(const void* pageObject, bool atTop, int offset, int leftMargin, int rightMargin,
                        int alignment, int number);
    // The image lies on the page scaled; only its part inside the visible
    // device rectangle is drawn, white left out.
    void DrawPageImage(const void* pageObject, const QImage& bitmap, const DeviceRect& visible);
    void DrawSystemHighlight(const void* firstStaffObject, const void* lastStaffObject);
    void DrawStaffBands(const void* firstStaffObject, const void* lastStaffObject);
    DevicePoint GetStaffBandOrigin(const void* staffObject);
    int GetStaffHeight(const void* staffObject);

    // ---- editing marks (device rectangles; cx, cy the frame's thickness)
    void DrawDragRect(const DeviceRect& rect, int cx, int cy, const DeviceRect* oldRect, int oldCx, int oldCy,
                      const DeviceRect* clip, const DeviceRect* oldClip);
    void DrawInsertionLine(int x, int32_t position);
    void DrawHorizontalGuide(int x, int endX, int32_t position);
    void DrawVerticalGuide(int x, int32_t position, int32_t endPosition);
    // x in device units; the rectangle of the triangle, empty without a device.
    DeviceRect DrawSystemMarker(int x, int dy);
    // A small square at the item's point (x from the origin, its position
    // word), which the item keeps as its screen position.
    void DrawHandle(CChunkItem& item);
    // A dotted line from the item's point to its partner's; nothing without one.
    void DrawAnchorLine(const CChunkItem& item);
    // The ranges an ossia staff shows, given once its spans are known.
    void SetStaffVisibleRanges(const void* staffObject, const std::vector<StaffXRange>& ranges);

    bool IsStaffHiddenAt(const StaffGeometry& staff, int x) const;
    void ClipToVisibleRanges(const std::vector<StaffXRange>& ranges);
    // Selects no clip region again.
    void ClearClipRegion();

private:
    // The colour of every slot from the document's settings.
    void ReadColourTable();
    const StaffGeometry* StaffAt(int page, int staff) const;
    // The font context at the current staff's space (or the one given).
    bool BeginSymbol(int space = -1);
    // The referenced staff of a word and the shift past the page's first or last staff.
    const StaffGeometry* ReferencedStaff(int32_t word, int& shift) const;
    void FillDeviceRect(int left, int top, int right, int bottom);
    // The page a registered object names; -1 when none.
    int PageOfObject(const void* pageObject) const;
    // The staff record of a registered staff object and its page; null when none.
    const StaffGeometry* StaffOfObject(const void* staffObject, int* page = nullptr) const;
    // Draws one lyric-style line block; colour as for lyrics.
    void DrawLyricText(int x, int y, const CTextLines& lines, bool centred);
    // The dashed line and hook of a word's line, in the hidden form of the
    // state colour; answers whether the word itself is drawn (the piece
    // starts at the symbol) with the staff's font context set.
    bool DrawLineOfWord(int32_t position, uint32_t stateFlags, bool dashed, int startX, int clipLeft,
                        int clipRight, int endX, int startOffset, bool hookDownAboveMiddle);
    int TextLineOffset(const std::string& text) const;
    // A straight line with a pen of its own, popped afterwards.
    void DrawPenLine(COLORREF colour, int width, DevicePoint from, DevicePoint to);

    double m_scale100 = 100.0;
    int m_bottomMost = 0;
    int m_rightMost = 0;
    IDeviceContext* m_deviceContext = nullptr;
    bool m_monochrome = false;
    bool m_output = false;
    int m_lineWidth = 1;
    int m_averageStaffSpace = 0;
    int m_pageGap = 457;
    bool m_rehearsalLetters = false;
    bool m_voiceColouring = true;

    std::vector<PenSpec> m_penStack;
    std::vector<COLORREF> m_brushStack;
    std::vector<COLORREF> m_textColourStack;
    std::vector<int> m_rop2Stack;
    PenSpec m_pen;
    COLORREF m_brush = 0xFFFFFF;
    COLORREF m_textColour = 0;
    int m_rop2 = kRop2CopyPen;

    std::array<COLORREF, kColourSlotCount> m_colours{};
    int m_page = -1;
    int m_staff = -1;
    const void* m_selectedObject = nullptr;
    std::map<const void*, std::pair<int, int>> m_staffObjects;
    std::map<const void*, int> m_pageObjects;
    std::vector<PageGeometry> m_pages;
    // Whether the pages run in rows, top to bottom and left to right without
    // overlapping (then a page is found by halving), and the lowest page bottom.
    bool m_pagesInRows = true;
    int m_pagesBottom = 0;
    const CETextStyleMgr* m_textStyles;
    const CScoreDocModel* m_documentModel = nullptr;
    std::vector<int> m_originStack;
    int m_originX = 0;
    int m_originY = 0;
    int m_flowX = 0;
    int m_flowY = 0;
    int m_rowHeight = 0;
    int m_rowCount = 0;
    int m_arrangement = 0;
};

// A cubic curve through four device points, tapered from a third of the
// width at its ends to the full width; with fill its outline is filled.
void DrawThickBezier(IDeviceContext& dc, const std::array<DevicePoint, 4>& points, int width,
                     bool fill);
