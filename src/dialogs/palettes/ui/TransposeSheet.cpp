/*
 * Paints a small staff with a clef and key signature, and runs the two-page dialog that collects
 * the choices for a transposition. The Type page holds the kind of change, with one scroll bar
 * that stands for a clef or a key depending on that kind; the Limits page holds measures, part and
 * voice. When the type changes, the Type page calls back into the sheet, which stores the old
 * scroll value and part in its memory object and loads those of the new type into both pages.
 * Result gathers both pages into one structure, and accept closes the dialog only after the Limits
 * page validates.
 */
#include "dialogs/palettes/ui/TransposeSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "layout/MusicFontDrawer.h"
#include "layout/MusicGlyphShapes.h"
#include "layout/QtDeviceContext.h"
#include "platform/MessageService.h"

namespace {

constexpr uint32_t kEnterIntegerBetween = 94521;
constexpr int kThumbFontHeight = 62;

// Per clef kind 0 to 9.
constexpr int kClefYOffset[10] = {-8, -8, -28, -8, -18, -28, -8, -8, -28, -28};
constexpr int kKeyXOffset[10] = {32, 32, 38, 36, 36, 36, 32, 32, 38, 38};
// Indexed by clef kind minus 6, as offsets from the clef's own origin: kind 8 takes the third
// entries, x 2 and y -14.
constexpr int kOttavaX[4] = {2, 22, 2, 18};
constexpr int kOttavaY[4] = {-30, 28, -14, 23};

// Steps above the bottom line of the sharps and flats of each clef family.
struct KeySteps {
    int sharps[7];
    int flats[7];
};
// In each table the accidentals stand in drawing order from left to right. Step 0 is the bottom
// line and 8 the top line, odd steps are spaces, so 9 sits just above the staff and -1 just below
// it.
constexpr KeySteps kTrebleSteps{{8, 5, 9, 6, 3, 7, 4}, {4, 7, 3, 6, 2, 5, 1}};
constexpr KeySteps kBassSteps{{6, 3, 7, 4, 1, 5, 2}, {2, 5, 1, 4, 0, 3, -1}};
constexpr KeySteps kMezzoSteps{{5, 2, 6, 3, 7, 4, 8}, {8, 4, 7, 3, 6, 2, 5}};
constexpr KeySteps kAltoSteps{{7, 4, 8, 5, 9, 6, 3}, {3, 6, 2, 5, 1, 4, 0}};
constexpr KeySteps kTenorSteps{{2, 6, 3, 7, 4, 8, 5}, {5, 8, 4, 7, 3, 6, 2}};

// Kinds 0, 1, 6 and 7 share the treble table through the default, as does an unknown kind.
const KeySteps& StepsOfClef(int kind)
{
    switch (kind) {
    case 2: case 8: case 9: return kBassSteps;
    case 3: return kMezzoSteps;
    case 4: return kAltoSteps;
    case 5: return kTenorSteps;
    default: return kTrebleSteps;
    }
}

// Picks the music font character. Kinds 3, 4 and 5 share one glyph and differ only in the vertical
// offset from kClefYOffset and in their key steps.
char ClefCode(int kind)
{
    switch (kind) {
    case 2: case 8: case 9: return 'p';
    case 3: case 4: case 5: return 'q';
    default: return 'o';
    }
}

// The drawer with the thumbnail's own music font size.
class CThumbDrawer final : public CMusicFontDrawer {
public:
    explicit CThumbDrawer(IDeviceContext& dc)
    {
        // The context has to be set before drawing, since DrawCode returns without output when
        // m_dc is null. The font created below is owned by the drawer and must live as long as
        // glyphs are drawn with it.
        SetFontContext(&dc, 10, 10, 1.0);
        FontSpec spec;
        spec.face = kMusicFontFace;
        spec.height = kThumbFontHeight;
        spec.music = true;
        m_font = dc.CreateFont(spec);
    }

    void DrawCode(int x, int y, char code, COLORREF colour)
    {
        const int glyph = FontCodeGlyph(code);
        // A character without a glyph in the music font is skipped.
        if (!m_dc || glyph < 0)
            return;
        m_dc->SelectFont(m_font.get());
        m_dc->SetTextColour(colour);
        m_dc->SetTextAlign(kAlignBaselineLeft);
        m_dc->DrawGlyphs({x, y}, {glyph});
    }

private:
    std::unique_ptr<CDeviceFont> m_font;
};

// COLORREF keeps red in the lowest byte, the reverse of the usual RGB notation: red 255, green
// 128, blue 0 becomes 0x0080FF.
COLORREF ColourOf(const QColor& colour)
{
    return static_cast<COLORREF>(colour.red()) | (static_cast<COLORREF>(colour.green()) << 8)
           | (static_cast<COLORREF>(colour.blue()) << 16);
}

// A label whose mnemonic moves the focus to its control.
QLabel* Buddy(const QString& text, QWidget* control, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(control);
    return label;
}

QString KeyText(int key, bool major)
{
    return QString::fromStdString(major ? MajorKeyName(key) + " Major" : MinorKeyName(key) + " Minor");
}

} // namespace

// ------------------------------------------------------------ thumbnail

void PaintThumbKey(IDeviceContext& dc, const DeviceRect& rect, int mode, int clef, int key,
                   const ThumbKeyColours& colours)
{
    // A pitch change picks neither clef nor key, so the thumbnail is left as a blank patch in the
    // button colour.
    if (mode == kTransposePitch) {
        dc.SetBrush(colours.buttonFace);
        dc.FillRect(rect);
        return;
    }
    dc.SetBrush(colours.window);
    dc.FillRect(rect);
    const int topLine = (rect.top + rect.bottom) / 2 - 20;
    dc.SetPen({colours.windowText, 0, PenStyle::Solid});
    for (int line = 0; line < 5; ++line)
        dc.Polyline({{rect.left + 2, topLine + 10 * line}, {rect.right - 2, topLine + 10 * line}});

    // A clef outside 0 to 9 is drawn as kind 1, which also keeps the table lookups below in
    // bounds.
    const int kind = clef >= 0 && clef <= 9 ? clef : 1;
    CThumbDrawer drawer(dc);
    // The item being changed stands out, and the one that only gives context is grey.
    const COLORREF clefColour = mode == kTransposeClef ? colours.windowText : colours.grey;
    const int clefX = rect.left + 2;
    const int clefY = topLine + kClefYOffset[kind];
    drawer.DrawCode(clefX, clefY, ClefCode(kind), clefColour);
    // Kinds 6 to 9 carry an extra mark above or below the clef; the test also keeps the index into
    // the four-entry tables valid.
    if (kind >= 6)
        drawer.DrawCode(clefX + kOttavaX[kind - 6], clefY + kOttavaY[kind - 6], '.', clefColour);

    // The sign chooses sharps or flats and the size is their number, so -3 draws three flats. The
    // step tables hold seven entries, so the folded key must lie within -7 to 7.
    const int folded = FoldKey(key);
    const COLORREF keyColour = mode == kTransposeKey ? 0 : colours.grey;
    const KeySteps& steps = StepsOfClef(kind);
    int x = rect.left + kKeyXOffset[kind];
    for (int n = 0; n < std::abs(folded); ++n) {
        const int step = folded > 0 ? steps.sharps[n] : steps.flats[n];
        // One step is half a line distance, 5 units, counted down from the top line: step 8 lands
        // on topLine and step 4 on the middle line, 20 lower.
        drawer.DrawCode(x, topLine + 5 * (8 - step), folded > 0 ? 'r' : 't', keyColour);
        x += folded > 0 ? 12 : 10;
    }
}

CThumbKey::CThumbKey(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(110, 70);
}

void CThumbKey::SetState(int mode, int clef, int key)
{
    m_mode = mode;
    m_clef = clef;
    m_key = key;
    update();
}

void CThumbKey::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Context and colours are built anew for each paint, so a change of the widget's palette shows
    // at the next repaint. The grey keeps the default of ThumbKeyColours.
    CQtDeviceContext dc(painter, CMusicGlyphShapes::Installed());
    ThumbKeyColours colours;
    colours.window = ColourOf(palette().color(QPalette::Base));
    colours.windowText = ColourOf(palette().color(QPalette::Text));
    colours.buttonFace = ColourOf(palette().color(QPalette::Button));
    PaintThumbKey(dc, {0, 0, width(), height()}, m_mode, m_clef, m_key, colours);
}

// ------------------------------------------------------------ Type page

CTransposeTypePage::CTransposeTypePage(const TransposeSheetInput& input, QWidget* parent)
    : QWidget(parent), m_measureKey(FoldKey(input.key)), m_measureClef(input.clef), m_type(input.settings.type)
{
    auto* layout = new QGridLayout(this);
    auto* change = new QGroupBox(QStringLiteral("Change  "), this);
    auto* changeLayout = new QVBoxLayout(change);
    m_types = new QButtonGroup(this);
    const char* typeLabels[3] = {"&Clef", "&Key", "Change &Pitch"};
    for (int n = 0; n < 3; ++n) {
        typeRadios[n] = new QRadioButton(QString::fromUtf8(typeLabels[n]), change);
        // The button id is used directly as the transpose type, so the order of the labels must
        // match the values of kTransposeClef, kTransposeKey and kTransposePitch.
        m_types->addButton(typeRadios[n], n);
        changeLayout->addWidget(typeRadios[n]);
    }
    layout->addWidget(change, 0, 0, 3, 1);

    majorName = new QLabel(QStringLiteral("C Major"), this);
    minorName = new QLabel(QStringLiteral("A Minor"), this);
    scroll = new QScrollBar(Qt::Vertical, this);
    thumb = new CThumbKey(this);
    layout->addWidget(majorName, 0, 1);
    layout->addWidget(minorName, 1, 1);
    layout->addWidget(thumb, 2, 1);
    layout->addWidget(scroll, 0, 2, 3, 1);

    moveNotes = new QCheckBox(QStringLiteral("&Move notes"), this);
    closest = new QRadioButton(QStringLiteral("&Closest"), this);
    up = new QRadioButton(QStringLiteral("&Up"), this);
    down = new QRadioButton(QStringLiteral("&Down"), this);
    // A group of their own keeps the three directions exclusive. Fill reports them with the same
    // numbers, 0 closest, 1 up and 2 down.
    auto* directions = new QButtonGroup(this);
    directions->addButton(closest, 0);
    directions->addButton(up, 1);
    directions->addButton(down, 2);
    layout->addWidget(moveNotes, 3, 0);
    layout->addWidget(closest, 4, 0);
    layout->addWidget(up, 5, 0);
    layout->addWidget(down, 6, 0);

    halfSteps = new QSpinBox(this);
    halfSteps->setRange(-12, 12);
    enharmonic = new QCheckBox(QStringLiteral("&Enharmonically"), this);
    octaves = new QSpinBox(this);
    octaves->setRange(-2, 2);
    layout->addWidget(Buddy(QStringLiteral("No. of 1/2 &Steps\n(from -12 to 12)"), halfSteps, this), 3, 1);
    layout->addWidget(halfSteps, 3, 2);
    layout->addWidget(enharmonic, 4, 1);
    layout->addWidget(Buddy(QStringLiteral("No. of &Octaves\n(from -2 to 2)"), octaves, this), 5, 1);
    layout->addWidget(octaves, 5, 2);

    adjustStems = new QCheckBox(QStringLiteral("&Adjust Stems"), this);
    moveRests = new QCheckBox(QStringLiteral("Move &rests"), this);
    transposeSymbols = new QCheckBox(QStringLiteral("&Transpose Symbols"), this);
    askChord = new QCheckBox(QStringLiteral("Ask for &New Chord Symbol"), this);
    strategy = new QComboBox(this);
    strategy->addItems({QStringLiteral("Keep Line-Space"), QStringLiteral("Link Accidentals to Key")});
    layout->addWidget(adjustStems, 7, 0);
    layout->addWidget(moveRests, 8, 0);
    layout->addWidget(transposeSymbols, 7, 1);
    layout->addWidget(askChord, 8, 1);
    layout->addWidget(Buddy(QStringLiteral("&Strategy"), strategy, this), 9, 0);
    layout->addWidget(strategy, 9, 1);

    // The options.
    const TransposeSettings& s = input.settings;
    // No movement is shown by the cleared check box, not by the radios; closest is then selected
    // as the direction to use if the box is ticked later.
    moveNotes->setChecked(s.direction != kMoveNone);
    (s.direction == kMoveUp ? up : s.direction == kMoveDown ? down : closest)->setChecked(true);
    halfSteps->setValue(std::clamp(s.halfSteps, -12, 12));
    octaves->setValue(std::clamp(s.octaves, -2, 2));
    enharmonic->setChecked(s.Has(TransposeSettings::kEnharmonic));
    adjustStems->setChecked(s.Has(TransposeSettings::kAdjustStems));
    moveRests->setChecked(s.Has(TransposeSettings::kMoveRests));
    transposeSymbols->setChecked(s.Has(TransposeSettings::kTransposeSymbols));
    askChord->setChecked(s.Has(TransposeSettings::kAskChord));
    strategy->setCurrentIndex(s.strategy >= 1 ? 1 : 0);
    // The type is an index here, so the incoming settings must hold 0 to 2. The signals are
    // connected further down, so filling the controls triggers no handler and the display is
    // refreshed by explicit calls.
    typeRadios[m_type]->setChecked(true);
    const TransposeScrollRange range = ScrollRangeOf(m_type);
    scroll->setRange(range.minimum, range.maximum);
    scroll->setValue(ScrollPositionOf(m_type, m_type == kTransposeClef ? m_measureClef : m_measureKey));
    ShowScrollValue();
    UpdateEnables();

    // idClicked comes from clicks and not from setChecked, so setting the radio above does not run
    // this.
    connect(m_types, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == m_type)
            return;
        const int left = m_type;
        // Must be read before m_type changes, because ScrollValue interprets the scroll position
        // by the current type.
        const int leftValue = ScrollValue();
        m_type = id;
        if (onTypeChanged)
            onTypeChanged(left, leftValue, id);
        UpdateEnables();
    });
    connect(scroll, &QScrollBar::valueChanged, this, [this](int) { ShowScrollValue(); });
    // Page moves jump to the middle or an end instead of a page step.
    connect(scroll, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // A pitch change uses the key scale.
        const int mode = m_type == kTransposePitch ? kTransposeKey : m_type;
        if (action == QAbstractSlider::SliderPageStepAdd)
            scroll->setSliderPosition(ScrollPageDown(ScrollRangeOf(mode), scroll->value()));
        else if (action == QAbstractSlider::SliderPageStepSub)
            scroll->setSliderPosition(ScrollPageUp(ScrollRangeOf(mode), scroll->value()));
    });
    connect(moveNotes, &QCheckBox::toggled, this, [this](bool) { UpdateEnables(); });
    connect(transposeSymbols, &QCheckBox::toggled, this, [this](bool) { UpdateEnables(); });
}

int CTransposeTypePage::Type() const
{
    return m_type;
}

// Clicks the radio rather than checking it, so a change made by code takes the same path as the
// user's, including onTypeChanged. Types out of range are ignored.
void CTransposeTypePage::SetType(int type)
{
    if (type < kTransposeClef || type > kTransposePitch)
        return;
    typeRadios[type]->click();
}

// The clef or key that the scroll position stands for; in pitch mode it is read as a key.
int CTransposeTypePage::ScrollValue() const
{
    return ValueOfScrollPosition(m_type == kTransposePitch ? kTransposeKey : m_type, scroll->value());
}

// Loads a clef or key on the scale of the current type, so m_type must already be the new type
// when this is called.
void CTransposeTypePage::SetScrollValue(int value)
{
    const int mode = m_type == kTransposePitch ? kTransposeKey : m_type;
    const TransposeScrollRange range = ScrollRangeOf(mode);
    // Setting a new range can shift the old position and emit valueChanged before the wanted value
    // is in. With signals blocked that middle state is not shown, and ShowScrollValue is called
    // once at the end.
    const QSignalBlocker block(scroll);
    scroll->setRange(range.minimum, range.maximum);
    scroll->setValue(ScrollPositionOf(mode, value));
    ShowScrollValue();
}

// Moves the scroll bar by a QAbstractSlider action, with the same middle-or-end page jumps as the
// mouse. Other actions leave the position as it is.
void CTransposeTypePage::ScrollBy(int action)
{
    const int mode = m_type == kTransposePitch ? kTransposeKey : m_type;
    const TransposeScrollRange range = ScrollRangeOf(mode);
    int position = scroll->value();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: position = ScrollLine(range, position, 1); break;
    case QAbstractSlider::SliderSingleStepSub: position = ScrollLine(range, position, -1); break;
    case QAbstractSlider::SliderPageStepAdd: position = ScrollPageDown(range, position); break;
    case QAbstractSlider::SliderPageStepSub: position = ScrollPageUp(range, position); break;
    default: break;
    }
    // A changed value emits valueChanged, which refreshes the names and the thumbnail.
    scroll->setValue(position);
}

void CTransposeTypePage::ShowScrollValue()
{
    // The scroll bar supplies one of the two values and the measure the other: while a clef is
    // chosen the key names show the measure's key, otherwise the clef stays the measure's.
    const int clef = m_type == kTransposeClef ? ScrollValue() : m_measureClef;
    const int key = m_type == kTransposeClef ? m_measureKey : ScrollValue();
    majorName->setText(KeyText(key, true));
    minorName->setText(KeyText(key, false));
    thumb->SetState(m_type, clef, key);
}

// Recomputes which controls apply. It runs after a type change and when either of the two boxes it
// depends on, moveNotes and transposeSymbols, is toggled.
void CTransposeTypePage::UpdateEnables()
{
    const TransposeTypeEnables enables = EnablesForType(m_type, moveNotes->isChecked());
    majorName->setEnabled(enables.keyNames);
    minorName->setEnabled(enables.keyNames);
    scroll->setEnabled(enables.keyNames);
    octaves->setEnabled(enables.octaves);
    moveNotes->setEnabled(enables.moveNotes);
    closest->setEnabled(enables.directions);
    up->setEnabled(enables.directions);
    down->setEnabled(enables.directions);
    halfSteps->setEnabled(enables.halfSteps);
    enharmonic->setEnabled(enables.halfSteps);
    askChord->setEnabled(transposeSymbols->isChecked());
    // The thumbnail depends on the type too, so it is refreshed here even when no onTypeChanged
    // callback has done so.
    ShowScrollValue();
}

// Copies the controls into the settings whether or not they are enabled, so a value set for
// another type is kept. Clamp runs last, over the complete set.
void CTransposeTypePage::Fill(TransposeSettings& settings) const
{
    settings.type = m_type;
    // The -1 stands for no direction selected; DirectionOfControls combines the number with the
    // check box.
    const int radio = closest->isChecked() ? 0 : up->isChecked() ? 1 : down->isChecked() ? 2 : -1;
    settings.direction = DirectionOfControls(moveNotes->isChecked(), radio);
    settings.halfSteps = halfSteps->value();
    settings.octaves = octaves->value();
    settings.Set(TransposeSettings::kEnharmonic, enharmonic->isChecked());
    settings.Set(TransposeSettings::kAdjustStems, adjustStems->isChecked());
    settings.Set(TransposeSettings::kMoveRests, moveRests->isChecked());
    settings.Set(TransposeSettings::kTransposeSymbols, transposeSymbols->isChecked());
    settings.Set(TransposeSettings::kAskChord, askChord->isChecked());
    settings.strategy = strategy->currentIndex() >= 1 ? kLinkAccidentalsToKey : kKeepLineSpace;
    settings.Clamp();
}

// ------------------------------------------------------------ Limits page

CTransposeRangePage::CTransposeRangePage(const TransposeSheetInput& input, QWidget* parent)
    : QWidget(parent), m_first(input.firstMeasure), m_last(std::max(input.firstMeasure, input.lastMeasure)),
      m_hasSelection(input.hasSelection)
{
    auto* layout = new QGridLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Range"), this);
    auto* groupLayout = new QGridLayout(group);
    auto* ranges = new QButtonGroup(this);
    const char* labels[3] = {"&Entire Score", "&Selected Area", "&Measure"};
    for (int n = 0; n < 3; ++n) {
        rangeRadios[n] = new QRadioButton(QString::fromUtf8(labels[n]), group);
        // The ids 0, 1 and 2 are also the values returned by Range, and the checks for the
        // selected area and for measures rely on this order.
        ranges->addButton(rangeRadios[n], n);
        groupLayout->addWidget(rangeRadios[n], n, 0);
    }
    from = new QSpinBox(group);
    through = new QSpinBox(group);
    // m_last was raised to at least m_first, so the bounds are never reversed: first 5 with last 3
    // allows just measure 5.
    for (QSpinBox* box : {from, through})
        box->setRange(m_first, m_last);
    groupLayout->addWidget(Buddy(QStringLiteral("&from"), from, group), 3, 0);
    groupLayout->addWidget(from, 3, 1);
    groupLayout->addWidget(Buddy(QStringLiteral("&through"), through, group), 4, 0);
    groupLayout->addWidget(through, 4, 1);
    layout->addWidget(group, 0, 0, 1, 2);

    staff = new QComboBox(this);
    // This entry takes index 0, so each part's index is one above its staff number; Result
    // subtracts the one again.
    staff->addItem(QStringLiteral("All Parts"));
    for (const std::string& name : input.staffNames)
        staff->addItem(QString::fromStdString(name));
    voice = new QComboBox(this);
    voice->addItems({QStringLiteral("All Voices"), QStringLiteral("Voice 1"), QStringLiteral("Voice 2"),
                     QStringLiteral("Voice 3"), QStringLiteral("Voice 4")});
    layout->addWidget(Buddy(QStringLiteral("&Part"), staff, this), 1, 0);
    layout->addWidget(staff, 1, 1);
    layout->addWidget(Buddy(QStringLiteral("Part &Voice"), voice, this), 2, 0);
    layout->addWidget(voice, 2, 1);

    if (input.hasSelection) {
        rangeRadios[1]->setChecked(true);
        // The spin boxes limit these to the first and last measure, so a selection reaching
        // further is cut to the bounds.
        from->setValue(input.selectionFirst);
        through->setValue(input.selectionLast);
    } else {
        rangeRadios[0]->setChecked(true);
        from->setValue(m_first);
        through->setValue(m_last);
    }
    // The type is chosen on the other page, so these handlers reuse the one last passed to
    // UpdateEnables.
    connect(ranges, &QButtonGroup::idClicked, this, [this](int) { UpdateEnables(m_type); });
    connect(staff, &QComboBox::currentIndexChanged, this, [this](int) { UpdateEnables(m_type); });
}

int CTransposeRangePage::Range() const
{
    for (int n = 0; n < 3; ++n)
        if (rangeRadios[n]->isChecked())
            return n;
    // Without a checked radio the entire score is taken.
    return 0;
}

// Stores the type for later calls, then derives the enabled controls from the range, the
// selection, the part and the type.
void CTransposeRangePage::UpdateEnables(int type)
{
    m_type = type;
    const TransposeRangeEnables enables = EnablesForRange(Range(), m_hasSelection, staff->currentIndex(), type);
    from->setEnabled(enables.measureNumbers);
    through->setEnabled(enables.measureNumbers);
    rangeRadios[1]->setEnabled(enables.selectedArea);
    staff->setEnabled(enables.staffChoice);
    voice->setEnabled(enables.voiceChoice);
    // A disabled voice list goes back to All Voices, so a voice picked earlier does not return
    // when the list is enabled again.
    if (!enables.voiceChoice)
        voice->setCurrentIndex(0);
}

// Checks the measure numbers only when the range is given by measures; the other two ranges pass
// at once. On failure it shows the accepted bounds and puts the focus on the field to correct.
bool CTransposeRangePage::Validate()
{
    if (Range() != 2)
        return true;
    if (from->value() < m_first || from->value() > m_last) {
        ShowMessage(kEnterIntegerBetween, MB_OK | MB_ICONWARNING, {std::to_string(m_first), std::to_string(m_last)});
        from->setFocus();
        return false;
    }
    if (!MeasureRangeAccepted(from->value(), through->value(), m_first, m_last)) {
        // The lower bound shown is the chosen first measure: with from at 5 and a last measure of
        // 20, the message asks for 5 to 20.
        ShowMessage(kEnterIntegerBetween, MB_OK | MB_ICONWARNING,
                    {std::to_string(from->value()), std::to_string(m_last)});
        through->setFocus();
        return false;
    }
    return true;
}

// ------------------------------------------------------------ the sheet

CTransposeSheet::CTransposeSheet(const TransposeSheetInput& input, QWidget* parent)
    : QDialog(parent), m_input(input), m_memory(input.currentStaff + 1, input.clef, FoldKey(input.key))
{
    // The memory was started with currentStaff + 1 because the part list has All Parts at index 0,
    // so staff 0 is entry 1.
    setWindowTitle(QStringLiteral("Transpose"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_type = new CTransposeTypePage(input, m_tabs);
    m_range = new CTransposeRangePage(input, m_tabs);
    m_tabs->addTab(m_type, QStringLiteral("Type"));
    m_tabs->addTab(m_range, QStringLiteral("Limits"));
    layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTransposeSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTransposeSheet::reject);

    const int type = m_type->Type();
    // The remembered index is limited to the entries present, as the list may be shorter than the
    // memory expects.
    m_range->staff->setCurrentIndex(std::clamp(m_memory.StaffChoiceFor(type), 0, m_range->staff->count() - 1));
    // Changing the part above runs the page's own update with the type it held before, so this
    // call must follow to apply the right one.
    m_range->UpdateEnables(type);
    // Runs after the Type page has switched its type but before it updates its enabled controls.
    // The old type's value and part are stored first, then the chosen type's are read back, so
    // going from clef to key and back can restore the clef.
    m_type->onTypeChanged = [this](int left, int leftValue, int chosen) {
        m_memory.Leave(left, leftValue, m_range->staff->currentIndex());
        // The clef over the measure's key, or the key over the measure's clef.
        m_type->SetScrollValue(m_memory.ValueFor(chosen));
        m_range->staff->setCurrentIndex(
            std::clamp(m_memory.StaffChoiceFor(chosen), 0, m_range->staff->count() - 1));
        m_range->UpdateEnables(chosen);
    };
}

// A failed check keeps the dialog open and brings the Limits page to the front, where the wrong
// number is.
void CTransposeSheet::accept()
{
    if (!m_range->Validate()) {
        m_tabs->setCurrentWidget(m_range);
        return;
    }
    QDialog::accept();
}

TransposeSheetResult CTransposeSheet::Result() const
{
    TransposeSheetResult result;
    // Starts from the incoming settings, so what Fill does not set keeps its value.
    result.settings = m_input.settings;
    m_type->Fill(result.settings);
    const int type = m_type->Type();
    // Only the value belonging to the type is taken from the scroll bar; the other stays the
    // measure's. A pitch change therefore returns both clef and key unchanged.
    result.newClef = type == kTransposeClef ? m_type->ScrollValue() : m_input.clef;
    result.newKey = type == kTransposeKey ? m_type->ScrollValue() : FoldKey(m_input.key);
    result.range = m_range->Range();
    // The measure numbers are passed on for each kind of range, so they describe the limits only
    // when range is 2.
    result.from = m_range->from->value();
    result.through = m_range->through->value();
    // Minus one means all parts, and entry 3 of the list becomes staff 2.
    result.staff = m_range->staff->currentIndex() - 1;
    // Voices are counted from 0 in the same way, with -1 for all voices, which a disabled list
    // also gives.
    result.voice = m_range->voice->isEnabled() ? m_range->voice->currentIndex() - 1 : -1;
    return result;
}
