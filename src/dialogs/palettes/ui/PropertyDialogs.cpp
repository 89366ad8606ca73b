/*
 * Builds the modal property dialogs for score symbols and staves, each editing a values object it
 * holds by reference. InstallPropertyDialogs registers one callback per kind; the callback runs
 * the dialog and returns its code through Result. The simpler dialogs write their values in accept
 * alone. The two-slider, note and staff dialogs also write while they are open, so after a cancel
 * their values object may already differ from what was passed in. Widgets carry their numeric
 * control id as object name, and the small helpers at the top create them that way.
 */
#include "dialogs/palettes/ui/PropertyDialogs.h"

#include "dialogs/instruments/ui/CustTabDlg.h"
#include "dialogs/instruments/ui/DrumSetDlg.h"

#include <algorithm>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>

#include "editing/EditorDialogs.h"
#include "platform/StringTable.h"

namespace {

// String ids of the two captions. The buttons themselves are named 1 and 2.
constexpr uint32_t kOk = 94538, kCancel = 94539;

// The string table may spell a line break as a backslash followed by n; those two characters
// become one real newline here.
QString PropertyText(uint32_t id)
{
    return QString::fromStdString(LoadResString(id)).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
}

// Returns the pointer it was given, with its own type, so a widget can be created, named and
// stored in one expression. The name lets findChild locate it by id.
template <typename T>
T* Named(T* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

QCheckBox* Check(QWidget* parent, int id, const QString& text, bool checked)
{
    auto* box = Named(new QCheckBox(text, parent), id);
    box->setChecked(checked);
    return box;
}

// An index outside the list is pulled to the nearest entry: with two items, 5 becomes 1 and -1
// becomes 0. The dialog then stores the corrected index on OK. The list needs at least one item,
// or the upper bound would fall below the lower.
QComboBox* Combo(QWidget* parent, int id, const QStringList& items, int index)
{
    auto* combo = Named(new QComboBox(parent), id);
    combo->addItems(items);
    combo->setCurrentIndex(std::clamp(index, 0, static_cast<int>(items.size()) - 1));
    return combo;
}

// The range must be set before the value. A new QSlider runs from 0 to 99, so a value of 120 set
// first would be cut to 99.
QSlider* Slider(QWidget* parent, int id, int minimum, int maximum, int value)
{
    auto* slider = Named(new QSlider(Qt::Horizontal, parent), id);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    return slider;
}

QPushButton* PropertyButton(QWidget* parent, int id, const QString& text)
{
    return Named(new QPushButton(text, parent), id);
}

// OK and Cancel at the bottom of the grid.
void AddButtons(QDialog* dialog, QGridLayout* grid)
{
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(PropertyText(kOk), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(PropertyText(kCancel), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // rowCount() is the first row below those in use, and the box spans all columns. Call this
    // after everything else is in the grid, or later widgets could land on the same row.
    grid->addWidget(buttons, grid->rowCount(), 0, 1, grid->columnCount() > 0 ? grid->columnCount() : 1);
}

// The dialog's result as the editor takes it: Rejected is IDCANCEL (2).
int Result(int code)
{
    // Rejected, which is 0, becomes 2; Accepted stays 1. Other codes pass unchanged, such as the
    // 2014 the staff dialog closes with.
    return code == QDialog::Rejected ? 2 : code;
}

// Surrounding blanks are ignored, so " 12 " gives 12. Empty text, letters or a number too large
// for an int give the fallback, which callers set to the current value so that bad input changes
// nothing.
int IntOf(const QLineEdit* edit, int fallback)
{
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// ---------------------------------------------------------------- the two-slider dialog

CDynaChunkPropDlg::CDynaChunkPropDlg(CDynaChunkProp& values, QWidget* parent)
    : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("270"));
    setWindowTitle(PropertyText(static_cast<uint32_t>(values.captionId)));
    auto* grid = new QGridLayout(this);
    // The optional controls are all created and then hidden where their bit is clear. Show and
    // accept can therefore use them without null tests, and a hidden control hands back the value
    // it was given.
    const uint32_t shown = values.shown;
    m_start = Slider(this, 1156, values.minimum, values.maximum, values.start);
    m_end = Slider(this, 1157, values.minimum, values.maximum, values.end);
    for (QSlider* slider : {m_start, m_end})
        slider->setPageStep(values.pageStep);
    m_startEdit = Named(new QLineEdit(this), 1162);
    m_endEdit = Named(new QLineEdit(this), 1163);
    for (QLineEdit* edit : {m_startEdit, m_endEdit})
        edit->setMaximumWidth(60);
    // A label id of 0 leaves the label empty, whereas a missing caption for the None box falls
    // back to a fixed word.
    auto* startLabel = Named(new QLabel(values.startLabelId ? PropertyText(static_cast<uint32_t>(values.startLabelId)) : QString(), this), 1159);
    auto* endLabel = Named(new QLabel(values.endLabelId ? PropertyText(static_cast<uint32_t>(values.endLabelId)) : QString(), this), 1160);
    grid->addWidget(startLabel, 0, 0);
    grid->addWidget(m_start, 0, 1);
    grid->addWidget(m_startEdit, 0, 2);
    grid->addWidget(endLabel, 1, 0);
    grid->addWidget(m_end, 1, 1);
    grid->addWidget(m_endEdit, 1, 2);
    for (QWidget* w : {static_cast<QWidget*>(startLabel), static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_startEdit)})
        w->setVisible(shown & CDynaChunkProp::kStartSlider);
    for (QWidget* w : {static_cast<QWidget*>(endLabel), static_cast<QWidget*>(m_end), static_cast<QWidget*>(m_endEdit)})
        w->setVisible(shown & CDynaChunkProp::kEndSlider);
    m_none = Check(this, 1197, values.noneCaptionId ? PropertyText(static_cast<uint32_t>(values.noneCaptionId)) : QStringLiteral("None"),
                   values.none);
    m_none->setVisible(shown & CDynaChunkProp::kNoneCheck);
    grid->addWidget(m_none, 2, 1);
    auto* nameLabel = Named(new QLabel(QStringLiteral("Uncommon name:\n (leave empty for default)"), this), 2075);
    m_name = Named(new QLineEdit(QString::fromStdString(values.name), this), 1185);
    nameLabel->setVisible(shown & CDynaChunkProp::kNameEdit);
    m_name->setVisible(shown & CDynaChunkProp::kNameEdit);
    grid->addWidget(nameLabel, 3, 0);
    grid->addWidget(m_name, 3, 1, 1, 2);
    m_all = Check(this, 1158, PropertyText(static_cast<uint32_t>(values.applyAllId)), values.applyAll);
    m_all->setVisible(shown & CDynaChunkProp::kApplyAllCheck);
    m_future = Check(this, 1178, QStringLiteral("Apply these settings in for all future files?"), values.futureFiles);
    m_future->setVisible(shown & CDynaChunkProp::kFutureCheck);
    grid->addWidget(m_all, 4, 0, 1, 3);
    grid->addWidget(m_future, 5, 0, 1, 3);
    auto* back = PropertyButton(this, 1164, QStringLiteral("Back to default"));
    auto* reset = PropertyButton(this, 1165, QStringLiteral("Reset Defaults"));
    reset->setVisible(shown & CDynaChunkProp::kResetButton);
    auto* row = new QHBoxLayout;
    row->addWidget(back);
    row->addWidget(reset);
    grid->addLayout(row, 6, 0, 1, 3);
    AddButtons(this, grid);

    // A slider move goes to the model first, and Show then redraws all controls from it. If the
    // model shifts the other end as well, that becomes visible in the same step.
    connect(m_start, &QSlider::valueChanged, this, [this](int v) {
        if (v == m_values.start)
            return;
        m_values.MoveStart(v);
        Show();
    });
    connect(m_end, &QSlider::valueChanged, this, [this](int v) {
        if (v == m_values.end)
            return;
        m_values.MoveEnd(v);
        Show();
    });
    // editingFinished comes on Enter or when the field loses focus, not on each key, so half-typed
    // numbers do not reach the model. Text that is no number passes the old value, and Show puts
    // that back in the field.
    connect(m_startEdit, &QLineEdit::editingFinished, this, [this] {
        m_values.MoveStart(IntOf(m_startEdit, m_values.start));
        Show();
    });
    connect(m_endEdit, &QLineEdit::editingFinished, this, [this] {
        m_values.MoveEnd(IntOf(m_endEdit, m_values.end));
        Show();
    });
    // The model decides what else the None box affects; Show then updates the end slider's enabled
    // state along with the values.
    connect(m_none, &QCheckBox::toggled, this, [this](bool on) {
        m_values.ClickNone(on);
        Show();
    });
    connect(back, &QPushButton::clicked, this, [this] {
        m_values.BackToDefault();
        Show();
    });
    // Acts when pressed and does not wait for OK. Show is not called, so the controls keep what
    // they display.
    connect(reset, &QPushButton::clicked, this, [this] { m_values.ResetDefaults(); });
    // The two edit fields were created empty, so this first call fills them and sets the enabled
    // state of the end controls.
    Show();
}

// Copies the model into the controls. The sliders and the check box would report these changes as
// if the user had made them and call the model again, so their signals are blocked. The edit
// fields need no blocker, since setText does not emit editingFinished.
void CDynaChunkPropDlg::Show()
{
    const QSignalBlocker a(m_start), b(m_end), c(m_none);
    m_start->setValue(m_values.start);
    m_end->setValue(m_values.end);
    m_startEdit->setText(QString::number(m_values.start));
    m_endEdit->setText(QString::number(m_values.end));
    m_none->setChecked(m_values.none);
    m_end->setEnabled(m_values.IsEndEnabled());
    m_endEdit->setEnabled(m_values.IsEndEnabled());
}

void CDynaChunkPropDlg::accept()
{
    // The edit fields are read once more so that a number typed just before OK counts. Both go
    // through the model's move functions, so the limits kept there apply here too.
    m_values.MoveStart(IntOf(m_startEdit, m_values.start));
    m_values.MoveEnd(IntOf(m_endEdit, m_values.end));
    m_values.applyAll = m_all->isChecked();
    m_values.futureFiles = m_future->isChecked();
    // Stored after the two moves, so the state of the check box wins over whatever they did to
    // this field.
    m_values.none = m_none->isChecked();
    m_values.name = m_name->text().toStdString();
    // Runs on the completed set of fields, so it has to follow all the assignments above.
    m_values.Accept();
    QDialog::accept();
}

// ---------------------------------------------------------------- arpeggio

CArpeggioPropDlg::CArpeggioPropDlg(CArpeggioPropValues& values, QWidget* parent) : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("340"));
    setWindowTitle(QStringLiteral("Arpeggio properties"));
    auto* grid = new QGridLayout(this);
    // Five positions, 0 to 4. The slider spans the three label columns, with the labels at the
    // left, centre and right, so they belong to positions 0, 2 and 4; 1 and 3 are steps in
    // between.
    m_slider = Slider(this, 1156, 0, 4, values.position);
    m_slider->setTickPosition(QSlider::TicksBelow);
    grid->addWidget(m_slider, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Don't play arpeggio"), this), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Half duration arpeggio"), this), 1, 1, Qt::AlignHCenter);
    grid->addWidget(new QLabel(QStringLiteral("Full duration arpeggio"), this), 1, 2, Qt::AlignRight);
    m_all = Check(this, 1158, QStringLiteral("Apply these settings to all arpeggios"), values.applyAll);
    m_future = Check(this, 1178, QStringLiteral("Apply these settings in for all future files?"), values.futureFiles);
    grid->addWidget(m_all, 2, 0, 1, 3);
    grid->addWidget(m_future, 3, 0, 1, 3);
    auto* back = PropertyButton(this, 1164, QStringLiteral("Back to default"));
    auto* reset = PropertyButton(this, 1165, QStringLiteral("Reset Defaults"));
    grid->addWidget(back, 4, 0);
    grid->addWidget(reset, 4, 1);
    AddButtons(this, grid);
    connect(back, &QPushButton::clicked, this, [this] {
        // The stored default is not a slider position, so PositionOf converts it first. Just the
        // slider moves; the value is taken over on OK.
        if (m_values.readDefault)
            m_slider->setValue(CArpeggioPropValues::PositionOf(m_values.readDefault()));
    });
    // Takes effect at once, also when the dialog is then cancelled.
    connect(reset, &QPushButton::clicked, this, [this] {
        // Writes the stored default alone; the slider stays where it is.
        if (m_values.writeDefault)
            m_values.writeDefault(32);
    });
}

void CArpeggioPropDlg::accept()
{
    // The dialog writes to the values nowhere else, so a cancel leaves them as they were.
    m_values.position = m_slider->value();
    m_values.applyAll = m_all->isChecked();
    m_values.futureFiles = m_future->isChecked();
    QDialog::accept();
}

// ---------------------------------------------------------------- barline

CBarlinePropertiesDlg::CBarlinePropertiesDlg(CBarlinePropValues& values, QWidget* parent)
    : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("342"));
    setWindowTitle(QStringLiteral("Barline Properties"));
    auto* grid = new QGridLayout(this);
    auto* playbackLabel = new QLabel(QStringLiteral("Playback:\n(number of beats in measure)"), this);
    m_playback = Combo(this, 2036, {QStringLiteral("Current Time Signature"), QStringLiteral("As written")},
                       values.playback);
    // The label is greyed with its combo box. A disabled combo box keeps its index, so accept
    // stores the same choice again.
    playbackLabel->setEnabled(values.playbackEnabled);
    m_playback->setEnabled(values.playbackEnabled);
    m_layout = Combo(this, 2037,
                     {QStringLiteral("Default"), QStringLiteral("Break page at this barline"),
                      QStringLiteral("Never break system at this barline")},
                     values.pageLayout);
    m_hidden = Check(this, 1158, QStringLiteral("Make invisible"), values.hidden);
    auto* repeatLabel = new QLabel(QStringLiteral("Repeat Section:"), this);
    // The index is the number of passes less two: "2 (Default)" is index 0, "5" is index 3 and "8"
    // is index 6.
    m_repeat = Combo(this, 2047,
                     {QStringLiteral("2 (Default)"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                      QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")},
                     values.repeatIndex);
    repeatLabel->setEnabled(values.repeatEnabled);
    m_repeat->setEnabled(values.repeatEnabled);
    m_split = Check(this, 1182, QStringLiteral("Split Systems"), values.split);
    m_split->setEnabled(values.splitEnabled);
    grid->addWidget(playbackLabel, 0, 0);
    grid->addWidget(m_playback, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Page layout:"), this), 1, 0);
    grid->addWidget(m_layout, 1, 1);
    grid->addWidget(m_hidden, 2, 0, 1, 2);
    grid->addWidget(repeatLabel, 3, 0);
    grid->addWidget(m_repeat, 3, 1);
    grid->addWidget(m_split, 4, 0, 1, 2);
    AddButtons(this, grid);
}

void CBarlinePropertiesDlg::accept()
{
    m_values.playback = m_playback->currentIndex();
    m_values.pageLayout = m_layout->currentIndex();
    m_values.hidden = m_hidden->isChecked();
    m_values.repeatIndex = m_repeat->currentIndex();
    // A disabled box counts as not ticked, so OK clears split even if it came in set. Playback and
    // repeat differ here: their index is stored whether they are enabled or not.
    m_values.split = m_split->isEnabled() && m_split->isChecked();
    QDialog::accept();
}

// ---------------------------------------------------------------- key and time signatures

CKeySignaturePropertiesDlg::CKeySignaturePropertiesDlg(CKeySignaturePropValues& values, QWidget* parent)
    : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("337"));
    setWindowTitle(QStringLiteral("Key Signature properties"));
    auto* grid = new QGridLayout(this);
    QStringList items;
    // Fifteen entries run from seven flats to seven sharps with "-" in the middle: index 0 is
    // "7b", 6 is "1b", 7 is "-", 8 is "1#" and 14 is "7#". The index less 7 is thus the number of
    // sharps, negative for flats.
    for (int i = 0; i < 15; ++i)
        items << (i < 7 ? QStringLiteral("%1b").arg(7 - i) : i == 7 ? QStringLiteral("-") : QStringLiteral("%1#").arg(i - 7));
    m_key = Combo(this, 2036, items, values.index);
    m_hide = Check(this, 1158, QStringLiteral("Don't show key change at the end of staff."), values.hideChange);
    grid->addWidget(new QLabel(QStringLiteral("Signature type:"), this), 0, 0);
    grid->addWidget(m_key, 0, 1);
    grid->addWidget(m_hide, 1, 0, 1, 2);
    AddButtons(this, grid);
}

void CKeySignaturePropertiesDlg::accept()
{
    // Stored as the list index from 0 to 14, not as a signed count of accidentals.
    m_values.index = m_key->currentIndex();
    m_values.hideChange = m_hide->isChecked();
    QDialog::accept();
}

CTimeSignaturePropertiesDlg::CTimeSignaturePropertiesDlg(CTimeSignaturePropValues& values, QWidget* parent)
    : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("339"));
    setWindowTitle(QStringLiteral("Time Signature properties"));
    auto* grid = new QGridLayout(this);
    m_time = Named(new QComboBox(this), 2036);
    // The list holds suggestions and other signatures can be typed. NoInsert keeps typed text from
    // being added to the list when Enter is pressed.
    m_time->setEditable(true);
    m_time->setInsertPolicy(QComboBox::NoInsert);
    m_time->addItems({QStringLiteral("C"), QStringLiteral("C|"), QStringLiteral("2/2"), QStringLiteral("4/4"),
                      QStringLiteral("8/8"), QStringLiteral("2/4"), QStringLiteral("4/8"), QStringLiteral("6/4"),
                      QStringLiteral("3/4"), QStringLiteral("12/8"), QStringLiteral("9/8"), QStringLiteral("6/8"),
                      QStringLiteral("3/8")});
    // Must follow addItems: filling an empty combo box selects its first entry, which would put
    // "C" in the edit field over the current text.
    m_time->setEditText(QString::fromStdString(values.text));
    m_hide = Check(this, 1158, QStringLiteral("Don't show signature change at the end of system."), values.hideChange);
    grid->addWidget(new QLabel(QStringLiteral("Signature type:"), this), 0, 0);
    grid->addWidget(m_time, 0, 1);
    grid->addWidget(m_hide, 1, 0, 1, 2);
    AddButtons(this, grid);
}

void CTimeSignaturePropertiesDlg::accept()
{
    // The text goes out as it stands in the field, whether it was picked or typed. No parsing is
    // done here, so the receiver has to interpret it.
    m_values.text = m_time->currentText().toStdString();
    m_values.hideChange = m_hide->isChecked();
    QDialog::accept();
}

// ---------------------------------------------------------------- trill

CTrillPropDlg::CTrillPropDlg(CTrillPropValues& values, QWidget* parent) : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("277"));
    setWindowTitle(QStringLiteral("Trill Properties"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(Named(new QLabel(QStringLiteral("Permutation Level"), this), 1186), 0, 0);
    // A value outside 1 to 32 is moved to the nearest end, so 0 opens at 1 and OK then stores 1.
    m_slider = Slider(this, 1156, 1, 32, std::clamp(values.value, 1, 32));
    m_edit = Named(new QLineEdit(this), 1185);
    // The field just mirrors the slider, which is where accept takes the value from.
    m_edit->setReadOnly(true);
    m_edit->setMaximumWidth(50);
    grid->addWidget(m_slider, 0, 1);
    grid->addWidget(m_edit, 0, 2);
    static const char* const kNotes[] = {"Whole note:", "Half note:", "Quarter note:", "Eighth note:", "16th note:"};
    // One row per note value. The count labels get ids 2101 to 2105 and stay empty until Show
    // fills them.
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(kNotes[i]), this), 1 + i, 0);
        m_counts[i] = Named(new QLabel(this), 2101 + i);
        grid->addWidget(m_counts[i], 1 + i, 1);
    }
    m_all = Check(this, 1182, QStringLiteral("Apply this settings to all trills"), values.applyAll);
    m_future = Check(this, 1178, QStringLiteral("Apply these settings in for all future files?"), values.futureFiles);
    grid->addWidget(m_all, 6, 0, 1, 3);
    grid->addWidget(m_future, 7, 0, 1, 3);
    auto* back = PropertyButton(this, 1164, QStringLiteral("Back to default"));
    auto* reset = PropertyButton(this, 1165, QStringLiteral("Reset Defaults"));
    grid->addWidget(back, 8, 0);
    grid->addWidget(reset, 8, 1);
    AddButtons(this, grid);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { Show(v); });
    connect(back, &QPushButton::clicked, this, [this] {
        // Just the low six bits of the stored default are the level: 72 gives 8. The slider's
        // range then limits the result, so 40 ends up as 32 and 0 as 1.
        if (m_values.readDefault)
            m_slider->setValue(m_values.readDefault() & 0x3F);
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        // Takes effect at once, also when the dialog is then cancelled, and does not move the
        // slider.
        if (m_values.writeDefault)
            m_values.writeDefault(8);
    });
    // The slider got its value before its signal was connected, so the first display has to be
    // requested here.
    Show(m_slider->value());
}

void CTrillPropDlg::Show(int value)
{
    m_edit->setText(QString::number(value));
    // The five counts are in the order of the row labels, from whole note to 16th, so the same
    // index serves both.
    const std::array<int, 5> counts = CTrillPropValues::SubNotes(value);
    for (int i = 0; i < 5; ++i)
        m_counts[i]->setText(QString::number(counts[static_cast<std::size_t>(i)]));
}

void CTrillPropDlg::accept()
{
    m_values.value = m_slider->value();
    m_values.applyAll = m_all->isChecked();
    m_values.futureFiles = m_future->isChecked();
    QDialog::accept();
}

// ---------------------------------------------------------------- tuplet

CTupletPropertiesDlg::CTupletPropertiesDlg(CTupletPropValues& values, QWidget* parent)
    : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("353"));
    setWindowTitle(QStringLiteral("Tuplet Properties:"));
    auto* grid = new QGridLayout(this);
    m_actual = Named(new QSpinBox(this), 1185);
    m_normal = Named(new QSpinBox(this), 1162);
    // The range is widened before the values are set. A new QSpinBox ends at 99, so a value of 100
    // would otherwise be cut.
    for (QSpinBox* spin : {m_actual, m_normal})
        spin->setRange(1, 100);
    m_actual->setValue(std::clamp(values.actual, 1, 100));
    m_normal->setValue(std::clamp(values.normal, 1, 100));
    grid->addWidget(m_actual, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral(":"), this), 0, 1);
    grid->addWidget(m_normal, 0, 2);
    auto* hide = new QGroupBox(QStringLiteral("Hide"), this);
    auto* hideColumn = new QVBoxLayout(hide);
    // Both boxes stand under the Hide heading, so a tick means that part is not shown. Despite its
    // name, numberOnly holds the tick for the number; hidden holds the one for the symbol.
    m_number = Check(hide, 1158, QStringLiteral("Value Number"), values.numberOnly);
    m_symbol = Check(hide, 1182, QStringLiteral("Symbol"), values.hidden);
    hideColumn->addWidget(m_number);
    hideColumn->addWidget(m_symbol);
    grid->addWidget(hide, 1, 0, 1, 3);
    // The two scopes are separate choices with index 0 meaning just this symbol in both. Index 1
    // differs: all symbols in the first list, all subsequent ones in the second.
    m_ratioScope = Combo(this, 2036, {QStringLiteral("Only this symbol"), QStringLiteral("All symbols")}, values.ratioScope);
    m_hiddenScope =
        Combo(this, 2037, {QStringLiteral("Only this symbol"), QStringLiteral("All subsequent symbols")}, values.hiddenScope);
    grid->addWidget(new QLabel(QStringLiteral("Apply to:"), this), 2, 0);
    grid->addWidget(m_ratioScope, 2, 1, 1, 2);
    grid->addWidget(m_hiddenScope, 3, 1, 1, 2);
    AddButtons(this, grid);
}

void CTupletPropertiesDlg::accept()
{
    m_values.actual = m_actual->value();
    m_values.normal = m_normal->value();
    m_values.numberOnly = m_number->isChecked();
    m_values.hidden = m_symbol->isChecked();
    m_values.ratioScope = m_ratioScope->currentIndex();
    m_values.hiddenScope = m_hiddenScope->currentIndex();
    // Works on the fields just copied, so it must come after them and before the dialog closes.
    m_values.Accept();
    QDialog::accept();
}

// ---------------------------------------------------------------- the note dialog

CStemPropDlg::CStemPropDlg(CStemProp& values, QWidget* parent) : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("298"));
    setWindowTitle(QStringLiteral("Properties"));
    auto* grid = new QGridLayout(this);
    // The stored duration is the list index, from 0 for "Double" to 8 for "1/128", so the order of
    // the entries must not change. The dots index equals the number of dots.
    m_duration = Combo(this, 2038,
                       {QStringLiteral("Double"), QStringLiteral("Whole"), QStringLiteral("1/2"), QStringLiteral("1/4"),
                        QStringLiteral("1/8"), QStringLiteral("1/16"), QStringLiteral("1/32"), QStringLiteral("1/64"),
                        QStringLiteral("1/128")},
                       values.duration);
    m_dots = Combo(this, 2039,
                   {QStringLiteral("None"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                    QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")},
                   values.dots);
    grid->addWidget(new QLabel(QStringLiteral("Duration:"), this), 0, 0);
    grid->addWidget(m_duration, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Dots:"), this), 1, 0);
    grid->addWidget(m_dots, 1, 1);
    auto* halfLabel = new QLabel(QStringLiteral("Default half-beam direction:"), this);
    m_halfBeam = Combo(this, 2037, {QStringLiteral("Left beam"), QStringLiteral("Right Beam")}, values.halfBeam);
    // A half-beam choice that does not apply is hidden; one that applies but cannot be changed is
    // shown greyed. Accept stores the index in both cases.
    halfLabel->setVisible(values.halfBeamShown);
    m_halfBeam->setVisible(values.halfBeamShown);
    m_halfBeam->setEnabled(values.halfBeamEnabled);
    grid->addWidget(halfLabel, 2, 0);
    grid->addWidget(m_halfBeam, 2, 1);
    auto* headLabel = Named(new QLabel(QStringLiteral("Note head type:"), this), 2091);
    m_head = Combo(this, 2036,
                   {QStringLiteral("Default"), QStringLiteral("Full triangle"), QStringLiteral("Empty Triangle"),
                    QStringLiteral("FullDiamond"), QStringLiteral("EmptyDiamond"), QStringLiteral("X")},
                   values.head);
    m_similar = Check(this, 1158, QStringLiteral("Apply to all similar note values"), values.headAllSimilar);
    m_selected = Check(this, 1182, QStringLiteral("Apply to selected notes"), values.headSelected);
    m_selected->setEnabled(values.noteSelected);
    // Without a note head the whole group disappears, and accept then also treats its two check
    // boxes as not ticked.
    for (QWidget* w : {static_cast<QWidget*>(headLabel), static_cast<QWidget*>(m_head),
                       static_cast<QWidget*>(m_similar), static_cast<QWidget*>(m_selected)})
        w->setVisible(values.hasHead);
    grid->addWidget(headLabel, 3, 0);
    grid->addWidget(m_head, 3, 1);
    grid->addWidget(m_similar, 4, 0, 1, 2);
    grid->addWidget(m_selected, 5, 0, 1, 2);
    const QStringList accidentals{QStringLiteral("None"), QStringLiteral("Sharp"), QStringLiteral("Flat"),
                                  QStringLiteral("Natural")};
    auto* ornament = Named(new QGroupBox(values.ornament == CStemProp::kTurn ? QStringLiteral("Turn accidentals:")
                                                                           : QStringLiteral("Mordent accidental:"),
                                         this),
                           2095);
    auto* ornamentGrid = new QGridLayout(ornament);
    auto* upLabel = new QLabel(QStringLiteral("Up:"), ornament);
    auto* downLabel = new QLabel(QStringLiteral("Down:"), ornament);
    m_up = Combo(ornament, 2040, accidentals, values.ornamentUp);
    m_down = Combo(ornament, 2041, accidentals, values.ornamentDown);
    ornamentGrid->addWidget(upLabel, 0, 0);
    ornamentGrid->addWidget(m_up, 0, 1);
    ornamentGrid->addWidget(downLabel, 1, 0);
    ornamentGrid->addWidget(m_down, 1, 1);
    // A mordent shows the Up list, an inverted mordent the Down list and a turn both. With no
    // ornament both are off and the whole group is hidden, though the lists still exist for accept
    // to read.
    const bool up = values.ornament == CStemProp::kMordent || values.ornament == CStemProp::kTurn;
    const bool down = values.ornament == CStemProp::kInvertedMordent || values.ornament == CStemProp::kTurn;
    upLabel->setVisible(up);
    m_up->setVisible(up);
    downLabel->setVisible(down);
    m_down->setVisible(down);
    ornament->setVisible(values.ornament != CStemProp::kNoOrnament);
    grid->addWidget(ornament, 6, 0, 1, 2);

    // One page serves all the tabs. LoadTab fills it from a tab's state, and StoreTab copies it
    // back before another tab takes the page over. m_shown is the index of the tab whose state the
    // page holds, or -1 while the page is being filled.
    auto* page = new QWidget(this);
    auto* pageGrid = new QGridLayout(page);
    m_tabs = Named(new QTabBar(this), 2007);
    // Tabs are added in the order of values.tabs, and the position in the bar is used as index
    // into that vector from here on. currentChanged is not connected yet, so adding the first tab
    // starts no load.
    for (const CStemProp::TabState& tab : values.tabs)
        m_tabs->addTab(PropertyText(static_cast<uint32_t>(CStemProp::Rule(tab.kind).nameId)));
    m_description = Named(new QLabel(page), 2017);
    m_slider = Named(new QSlider(Qt::Horizontal, page), 1156);
    m_edit = Named(new QLineEdit(page), 1185);
    m_edit->setMaximumWidth(50);
    m_percent = Named(new QLabel(QStringLiteral("%"), page), 2018);
    m_dontUse = Named(new QCheckBox(page), 2013);
    m_all = Named(new QCheckBox(page), 2014);
    m_future = Check(page, 2015, QStringLiteral("Apply these settings for all future files."), false);
    auto* back = PropertyButton(page, 2012, QStringLiteral("Back to default"));
    auto* reset = PropertyButton(page, 2016, QStringLiteral("Reset defaults"));
    pageGrid->addWidget(m_description, 0, 0, 1, 3);
    pageGrid->addWidget(m_slider, 1, 0);
    pageGrid->addWidget(m_edit, 1, 1);
    pageGrid->addWidget(m_percent, 1, 2);
    pageGrid->addWidget(m_dontUse, 2, 0, 1, 3);
    pageGrid->addWidget(m_all, 3, 0, 1, 3);
    pageGrid->addWidget(m_future, 4, 0, 1, 3);
    pageGrid->addWidget(back, 5, 0);
    pageGrid->addWidget(reset, 5, 1, 1, 2);
    grid->addWidget(m_tabs, 0, 2);
    grid->addWidget(page, 1, 2, 6, 1);
    AddButtons(this, grid);

    // The bar has already switched when this signal arrives, but m_shown still names the previous
    // tab. The page must therefore be stored first, or LoadTab would overwrite the user's changes.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        StoreTab();
        LoadTab(index);
    });
    // Slider positions are not percentages; the tab's kind decides the conversion. While LoadTab
    // fills the page m_shown is -1, so its changes to the slider are ignored here.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        if (m_shown >= 0)
            m_edit->setText(QString::number(
                CStemProp::PercentOfSlider(m_values.tabs[static_cast<std::size_t>(m_shown)].kind, position)));
    });
    // Ticking the box greys the slider row, and clearing it enables the row again if the tab's
    // item is present. When LoadTab triggers this with m_shown at -1 the row goes grey, and
    // LoadTab sets the right state afterwards.
    connect(m_dontUse, &QCheckBox::toggled, this, [this](bool on) {
        const bool enabled = !on && m_shown >= 0 && m_values.tabs[static_cast<std::size_t>(m_shown)].present;
        m_slider->setEnabled(enabled);
        m_edit->setEnabled(enabled);
        m_percent->setEnabled(enabled);
    });
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_shown < 0 || !m_values.readSetting)
            return;
        CStemProp::TabState& tab = m_values.tabs[static_cast<std::size_t>(m_shown)];
        // The page is stored first so that ticks not covered by the default survive the reload.
        // FromByte then puts the stored default into the tab, and LoadTab shows the result.
        StoreTab();
        CStemProp::FromByte(tab, m_values.readSetting(CStemProp::Rule(tab.kind).setting));
        LoadTab(m_shown);
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        if (m_shown < 0 || !m_values.writeSetting)
            return;
        const CStemProp::TabRule& rule = CStemProp::Rule(m_values.tabs[static_cast<std::size_t>(m_shown)].kind);
        // Writes the factory value straight to the stored setting, without waiting for OK. The
        // page and the tab's state are not changed.
        m_values.writeSetting(rule.setting, rule.factory);
    });
    const int first = values.FirstShownTab();
    {
        // With signals open, the handler could store the still unfilled page into a tab. It would
        // also stay silent if this tab were already current, so the signal is blocked and LoadTab
        // is called directly.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(first);
    }
    LoadTab(first);
}

void CStemPropDlg::StoreTab()
{
    // With no tab on the page there is nothing to save, so the widgets' contents are left alone.
    if (m_shown < 0 || m_shown >= static_cast<int>(m_values.tabs.size()))
        return;
    CStemProp::TabState& tab = m_values.tabs[static_cast<std::size_t>(m_shown)];
    tab.percent = CStemProp::PercentOfSlider(tab.kind, m_slider->value());
    tab.dontUse = m_dontUse->isChecked();
    tab.applyAll = m_all->isChecked();
    tab.futureFiles = m_future->isChecked();
}

void CStemPropDlg::LoadTab(int index)
{
    if (index < 0 || index >= static_cast<int>(m_values.tabs.size()))
        return;
    // Marks the page as belonging to no tab while it is filled, so the slider and check box
    // handlers do not act on the tab shown before.
    m_shown = -1;
    const CStemProp::TabState& tab = m_values.tabs[static_cast<std::size_t>(index)];
    const CStemProp::TabRule& rule = CStemProp::Rule(tab.kind);
    m_description->setText(QString::fromLatin1(rule.description));
    m_dontUse->setText(QString::fromLatin1(rule.dontUse));
    m_all->setText(QString::fromLatin1(rule.applyAll));
    // The limits depend on the tab's kind and must be set before the value, or the previous tab's
    // range could cut it.
    m_slider->setRange(rule.low, rule.high);
    m_slider->setValue(CStemProp::SliderOf(tab));
    // Set by hand, because the slider's handler does nothing while m_shown is -1.
    m_edit->setText(QString::number(tab.percent));
    m_dontUse->setChecked(tab.dontUse);
    m_all->setChecked(tab.applyAll);
    m_future->setChecked(tab.futureFiles);
    // A tab whose item is absent can still be opened, but its controls are greyed. For a present
    // item the slider row also depends on the "don't use" tick.
    for (QWidget* w : {static_cast<QWidget*>(m_dontUse), static_cast<QWidget*>(m_all),
                       static_cast<QWidget*>(m_future)})
        w->setEnabled(tab.present);
    const bool enabled = tab.present && !tab.dontUse;
    m_slider->setEnabled(enabled);
    m_edit->setEnabled(enabled);
    m_percent->setEnabled(enabled);
    // Set last, so the handlers and StoreTab see this index only once the page holds the complete
    // state of the tab.
    m_shown = index;
}

void CStemPropDlg::accept()
{
    // Changes on the visible tab exist just in the widgets until now. They have to be stored
    // before the loop below decides which tabs to write as defaults.
    StoreTab();
    m_values.duration = m_duration->currentIndex();
    m_values.dots = m_dots->currentIndex();
    m_values.halfBeam = m_halfBeam->currentIndex();
    m_values.head = m_head->currentIndex();
    // Both options require a note head, and the second also a box that is enabled, so a tick
    // passed in for a note outside the selection is not handed on.
    m_values.headAllSimilar = m_values.hasHead && m_similar->isChecked();
    m_values.headSelected = m_values.hasHead && m_selected->isEnabled() && m_selected->isChecked();
    m_values.ornamentUp = m_up->currentIndex();
    m_values.ornamentDown = m_down->currentIndex();
    // Tabs ticked for future files write their value to the stored setting, including tabs visited
    // earlier and no longer shown. Without a write callback the ticks stay in the values and no
    // setting changes.
    if (m_values.writeSetting)
        for (const CStemProp::TabState& tab : m_values.tabs)
            if (tab.futureFiles)
                m_values.writeSetting(CStemProp::Rule(tab.kind).setting, CStemProp::ValueByte(tab));
    QDialog::accept();
}

// ---------------------------------------------------------------- the staff dialog

CStaffPropDlg::CStaffPropDlg(CStaffProp& values, QWidget* parent) : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("314"));
    setWindowTitle(QStringLiteral("Staff properties"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Part name:"), this), 0, 0);
    grid->addWidget(Named(new QLabel(QString::fromStdString(values.name), this), 2054), 0, 1, 1, 2);
    m_visibility = Check(this, 1158, QStringLiteral("Visibility"), values.visibility);
    // Radio buttons with the same parent exclude each other, so setting one clears the other. That
    // is why a single connection on m_hide is enough further down.
    m_hide = Named(new QRadioButton(QStringLiteral("Hide Staff"), this), 1179);
    m_show = Named(new QRadioButton(QStringLiteral("Show Staff"), this), 1180);
    (values.show ? m_show : m_hide)->setChecked(true);
    grid->addWidget(m_visibility, 1, 0);
    grid->addWidget(m_hide, 1, 1);
    grid->addWidget(m_show, 1, 2);
    m_applyType = Check(this, 2009, QStringLiteral("Apply staff type"), values.applyType);
    // The list index is the staff type handed to ChooseType, so the order of the entries is part
    // of its meaning.
    m_type = Combo(this, 2047,
                   {QStringLiteral("5-line melody (default)"), QStringLiteral("6-string Guitar TAB"),
                    QStringLiteral("5-string Bass Guitar TAB"), QStringLiteral("4-string Bass Guitar TAB"),
                    QStringLiteral("Custom TAB"), QStringLiteral("1-line percussion"), QStringLiteral("2-line percussion"),
                    QStringLiteral("3-line percussion"), QStringLiteral("4-line percussion"),
                    QStringLiteral("5-line percussion")},
                   values.type);
    grid->addWidget(m_applyType, 2, 0);
    grid->addWidget(m_type, 2, 1, 1, 2);
    m_percussion = PropertyButton(this, 2012, QStringLiteral("Percussion Map..."));
    m_customTab = PropertyButton(this, 2013, QStringLiteral("Custom TAB Setup..."));
    grid->addWidget(m_percussion, 3, 1);
    grid->addWidget(m_customTab, 3, 2);
    m_fingerings = Check(this, 2179, QStringLiteral("Convert fingerings"), values.convertFingerings);
    grid->addWidget(m_fingerings, 4, 0, 1, 3);
    m_spacing = Check(this, 1182, QStringLiteral("Apply current line spacing"), false);
    m_spacing->setEnabled(false);
    grid->addWidget(m_spacing, 5, 0, 1, 3);
    m_setMeasures = Check(this, 2008, QStringLiteral("Set number of measures"), values.setMeasures);
    m_measures = Named(new QSpinBox(this), 1185);
    m_measures->setRange(1, 20);
    // A count outside 1 to 20 opens at the nearest limit, and OK stores that number.
    m_measures->setValue(std::clamp(values.measures, 1, 20));
    grid->addWidget(m_setMeasures, 6, 0);
    grid->addWidget(m_measures, 6, 1);
    m_scope = Combo(this, 2053,
                    {QStringLiteral("All parts in all systems"), QStringLiteral("Entire part"), QStringLiteral("System+"),
                     QStringLiteral("Current staffline or system")},
                    values.scope);
    grid->addWidget(new QLabel(QStringLiteral("Apply to:"), this), 7, 0);
    grid->addWidget(m_scope, 7, 1, 1, 2);
    auto* spacing = PropertyButton(this, 2014, QStringLiteral("Open Line/Staff Spacing"));
    grid->addWidget(spacing, 8, 0, 1, 3);
    AddButtons(this, grid);

    // The handlers are connected once the controls have their first values, so filling them does
    // not reach the model. From then on a change goes into the model at once, and Enable rereads
    // scope, show and the enabled flags, so the effect on other controls is seen immediately.
    connect(m_visibility, &QCheckBox::toggled, this, [this](bool on) {
        m_values.SetVisibility(on);
        Enable();
    });
    // Choosing either button toggles m_hide, so this one handler keeps show right for both.
    connect(m_hide, &QRadioButton::toggled, this, [this](bool on) { m_values.show = !on; });
    connect(m_applyType, &QCheckBox::toggled, this, [this](bool on) {
        m_values.SetApplyType(on);
        Enable();
    });
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_values.ChooseType(index);
        Enable();
    });
    connect(m_setMeasures, &QCheckBox::toggled, this, [this](bool on) {
        m_values.setMeasures = on;
        Enable();
    });
    connect(m_scope, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_values.SetScope(index);
        Enable();
    });
    // Closes with its own code, which Result passes on, so the caller can tell this from OK (1)
    // and Cancel (2). accept does not run, so the question about hiding is not asked.
    connect(spacing, &QPushButton::clicked, this, [this] { done(2014); });
    connect(m_percussion, &QPushButton::clicked, this, [this] { OnPercussionMap(); });
    connect(m_customTab, &QPushButton::clicked, this, [this] { OnCustomTab(); });
    Enable();
}

void CStaffPropDlg::OnPercussionMap()
{
    // The map dialog works on its own copy, which replaces the staff's maps on OK alone. The
    // edited flag is set by that OK even if no entry was changed.
    CDrumSetDlg dialog(this);
    dialog.m_result = m_values.drumMaps;
    dialog.m_lines = m_values.PercussionMapLines();
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    m_values.drumMaps = dialog.m_result;
    m_values.drumMapsEdited = true;
}

void CStaffPropDlg::OnCustomTab()
{
    CCustTabDlg dialog(this);
    // The string count is limited to what the tuning can hold; a negative count becomes 0.
    dialog.m_tuning.count = std::clamp(m_values.strings, 0, TabTuning::kMaxStrings);
    // The whole array is copied, here and on the way back, whatever the string count. The two
    // arrays must therefore have the same length, or one of the copies would run past an end.
    std::copy(m_values.tuning.begin(), m_values.tuning.end(), dialog.m_tuning.key.begin());
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    m_values.strings = dialog.m_tuning.count;
    std::copy(dialog.m_tuning.key.begin(), dialog.m_tuning.key.end(), m_values.tuning.begin());
}

void CStaffPropDlg::Enable()
{
    // Setting the scope would call SetScope and Enable again, and toggling m_hide would write show
    // back. Blocking these three widgets makes this a one-way copy from model to controls; the
    // calls on the others just change their enabled state.
    const QSignalBlocker a(m_scope), b(m_hide), c(m_show);
    m_scope->setCurrentIndex(m_values.scope);
    m_hide->setEnabled(m_values.HideEnabled());
    m_show->setEnabled(m_values.ShowEnabled());
    (m_values.show ? m_show : m_hide)->setChecked(true);
    m_type->setEnabled(m_values.applyType);
    m_measures->setEnabled(m_values.setMeasures);
    m_percussion->setEnabled(m_values.PercussionMapEnabled());
    m_customTab->setEnabled(m_values.CustomTabEnabled());
    m_fingerings->setEnabled(m_values.ConvertFingeringsEnabled());
}

void CStaffPropDlg::accept()
{
    // The fields are stored before the question about hiding. After a No the dialog stays open
    // with the model already updated, and the next OK stores them anew.
    m_values.visibility = m_visibility->isChecked();
    m_values.show = m_show->isChecked();
    m_values.applyType = m_applyType->isChecked();
    m_values.type = m_type->currentIndex();
    m_values.convertFingerings = m_fingerings->isChecked();
    m_values.setMeasures = m_setMeasures->isChecked();
    m_values.measures = m_measures->value();
    m_values.scope = m_scope->currentIndex();
    // Hiding asks first; No keeps the dialog open.
    if (m_values.visibility && !m_values.show && m_values.confirmHide && !m_values.confirmHide())
        return;
    QDialog::accept();
}

// ---------------------------------------------------------------- registration

void InstallPropertyDialogs(QWidget* parent)
{
    // The callbacks outlive this call and may outlive the parent window. The guarded pointer then
    // reads as null, and a dialog opens without a parent.
    QPointer<QWidget> owner = parent;
    CPropertyDialogs dialogs;
    // The dialog lives on the stack and exec blocks until it closes, so the reference to the
    // caller's values stays valid for as long as the dialog uses it. The callbacks below work the
    // same way.
    dialogs.twoSlider = [owner](CDynaChunkProp& v) { return Result(CDynaChunkPropDlg(v, owner.data()).exec()); };
    dialogs.arpeggio = [owner](CArpeggioPropValues& v) { return Result(CArpeggioPropDlg(v, owner.data()).exec()); };
    dialogs.barline = [owner](CBarlinePropValues& v) { return Result(CBarlinePropertiesDlg(v, owner.data()).exec()); };
    dialogs.keySignature = [owner](CKeySignaturePropValues& v) {
        return Result(CKeySignaturePropertiesDlg(v, owner.data()).exec());
    };
    dialogs.timeSignature = [owner](CTimeSignaturePropValues& v) {
        return Result(CTimeSignaturePropertiesDlg(v, owner.data()).exec());
    };
    dialogs.trill = [owner](CTrillPropValues& v) { return Result(CTrillPropDlg(v, owner.data()).exec()); };
    dialogs.tuplet = [owner](CTupletPropValues& v) { return Result(CTupletPropertiesDlg(v, owner.data()).exec()); };
    dialogs.note = [owner](CStemProp& v) { return Result(CStemPropDlg(v, owner.data()).exec()); };
    dialogs.staff = [owner](CStaffProp& v) { return Result(CStaffPropDlg(v, owner.data()).exec()); };
    dialogs.percussionMap = [owner](CDrumMapSet& maps, int lines) {
        // Opens the map dialog without the staff dialog around it. It edits a copy, and the
        // caller's maps are replaced just when the result is 1, so a cancel leaves them as they
        // were.
        CDrumSetDlg dialog(owner.data());
        dialog.m_result = maps;
        dialog.m_lines = lines;
        const int result = Result(dialog.DoModal());
        if (result == 1)
            maps = dialog.m_result;
        return result;
    };
    // Handed over once all the callbacks are set; the local object is moved from and not used
    // again.
    SetPropertyDialogs(std::move(dialogs));
}
