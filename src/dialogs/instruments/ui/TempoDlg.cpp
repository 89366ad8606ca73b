/*
 * Edits a tempo as text, slider, spin arrows and base note, and draws the result as a metronome
 * mark. The edit field is the hub: the slider and the base note write their result there, and its
 * textChanged signal runs OnTempoText, which clamps the number and brings the other controls into
 * line. OnInitDialog has to run before the dialog is used, because until then the text and slider
 * handlers and OK return without doing anything. The public values are the input before DoModal
 * and the result after OK.
 */
#include "dialogs/instruments/ui/TempoDlg.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include "dialogs/layout/ui/DialogFields.h"
#include "layout/MusicFontDrawer.h"
#include "layout/MusicGlyphShapes.h"
#include "layout/QtDeviceContext.h"

namespace {

constexpr int kQuarterLength = 16384;

int Clamp(int tempo)
{
    return std::clamp(tempo, CTempoDlg::kMinTempo, CTempoDlg::kMaxTempo);
}

} // namespace

// ---------------------------------------------------------------- control

CTempoCtrl::CTempoCtrl(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("1088"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setMinimumSize(120, 50);
}

// Only stores the values; the caller must call update() to have the mark redrawn.
void CTempoCtrl::SetValues(int value, int dots, int tempo)
{
    m_value = value;
    m_dots = dots;
    m_tempo = tempo;
}

void CTempoCtrl::Draw(IDeviceContext& dc, int height) const
{
    CMusicFontDrawer drawer;
    drawer.SetFontContext(&dc, 12, 12, 1.0);
    drawer.DrawMetronomeMark(10, height - 20, m_value, m_dots, m_tempo);
}

void CTempoCtrl::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    // At least 1 x 1, since a QImage of zero size is null and cannot be painted on.
    QImage picture(inner.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    picture.fill(palette().color(QPalette::Base));
    {
        // The inner block ends this painter before the finished picture is drawn on the widget.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        CQtDeviceContext dc(painter, CMusicGlyphShapes::Installed());
        Draw(dc, inner.height());
    }
    QPainter(this).drawImage(inner.topLeft(), picture);
}

// ---------------------------------------------------------------- dialog

CTempoDlg::CTempoDlg(QWidget* parent)
    : QDialog(parent), m_slider(new QSlider(Qt::Horizontal, this)), m_edit(new QLineEdit(this)),
      m_spin(new CSpinArrows(1168, this)), m_baseNote(new QComboBox(this)), m_control(new CTempoCtrl(this)),
      m_visible(new QCheckBox(QStringLiteral("&Metronome Mark Visibility"), this))
{
    setObjectName(QStringLiteral("171"));
    setWindowTitle(QStringLiteral("Tempo"));
    m_slider->setObjectName(QStringLiteral("1169"));
    m_edit->setObjectName(QStringLiteral("1152"));
    m_baseNote->setObjectName(QStringLiteral("1136"));
    m_visible->setObjectName(QStringLiteral("1040"));
    m_visible->hide();
    m_spin->SetBuddy(m_edit);
    // The order matters: OnInitDialog attaches a code to each item by its position.
    m_baseNote->addItems({QStringLiteral("eighth"), QStringLiteral("quarter"), QStringLiteral("dotted quarter"),
                          QStringLiteral("half")});

    auto* grid = new QGridLayout(this);
    auto* marks = new QHBoxLayout;
    for (const char* mark : {"30", "50", "100", "150", "200"}) {
        marks->addWidget(new QLabel(QString::fromLatin1(mark), this));
        marks->addStretch();
    }
    grid->addWidget(m_slider, 0, 0, 1, 4);
    grid->addLayout(marks, 1, 0, 1, 4);
    auto* tempoLabel = new QLabel(QStringLiteral("&Tempo value"), this);
    tempoLabel->setBuddy(m_edit);
    grid->addWidget(tempoLabel, 2, 0);
    grid->addWidget(m_edit, 2, 1);
    grid->addWidget(m_spin, 2, 2);
    auto* noteLabel = new QLabel(QStringLiteral("&Base note"), this);
    noteLabel->setBuddy(m_baseNote);
    grid->addWidget(noteLabel, 3, 0);
    grid->addWidget(m_baseNote, 3, 1, 1, 2);
    grid->addWidget(m_control, 2, 3, 2, 1);
    grid->addWidget(m_visible, 4, 0, 1, 4);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 5, 0, 1, 4);

    connect(m_edit, &QLineEdit::textChanged, this, [this] { OnTempoText(); });
    connect(m_slider, &QSlider::valueChanged, this, [this] { OnSlider(); });
    connect(m_baseNote, &QComboBox::activated, this, [this](int index) { OnBaseNote(index); });
}

// Each step in the code halves or doubles the length. Any nonzero `dots` counts as one dot: value
// 4 with a dot gives 16384 + 8192 = 24576. The shift is capped at 14, where 16384 has come down to
// 1, so the result is never zero and OnBaseNote can divide by it.
int CTempoDlg::BeatLength(int value, int dots)
{
    // Half 32768, quarter 16384, eighth 8192; a dot adds half again.
    const int shift = value - 4;
    const int length = shift >= 0 ? kQuarterLength >> std::min(shift, 14) : kQuarterLength << std::min(-shift, 4);
    return dots ? length + length / 2 : length;
}

bool CTempoDlg::Ready() const
{
    return m_initialised;
}

void CTempoDlg::OnInitDialog()
{
    if (m_baseNote->count() == 4) {
        // Each code is dots * 256 + value, so 260 is 1 * 256 + 4, the dotted quarter. OnBaseNote
        // and accept split it again with / 256 and % 16.
        const int data[] = {5, 4, 260, 3};
        for (int i = 0; i < 4; ++i)
            m_baseNote->setItemData(i, data[i]);
    }
    m_spin->SetRange(kMinTempo, kMaxTempo);
    // The slider counts in tens, 3 to 20 for 30 to 200. On the first opening this moves it from 0
    // to 3 and signals a change; m_initialised is still false, so OnSlider ignores it. Set any
    // earlier, the flag would let that signal replace the caller's tempo with 30.
    m_slider->setRange(3, 20);
    m_initialised = true;
    const int index = m_baseNote->findData(m_dots * 256 + m_value);
    // A value and dots pair that is not in the list shows as quarter. Setting the index from code
    // does not emit activated, so OnBaseNote does not run and the tempo is not converted.
    m_baseNote->setCurrentIndex(index >= 0 ? index : 1);
    if (m_edit->text().toInt() != m_tempo || m_edit->text().isEmpty())
        m_edit->setText(QString::number(m_tempo));
    m_control->SetValues(m_value, m_dots, m_tempo);
    m_control->update();
}

int CTempoDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CTempoDlg::OnTempoText()
{
    if (!Ready())
        return;
    // Text that is not a number reads as 0 and so becomes 30. While 120 is being typed, "1" and
    // "12" also give 30 for the moment.
    m_tempo = Clamp(m_edit->text().trimmed().toInt());
    m_spin->SetPos(m_tempo);
    // Rounds to the nearest ten: 94 gives 9 and 96 gives 10.
    const int position = (m_tempo + 5) / 10;
    if (m_slider->value() != position) {
        // Without the blocker, moving the slider would run OnSlider, which would write the rounded
        // value back: a typed 96 would turn into 100.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(position);
    }
    m_control->SetValues(m_value, m_dots, m_tempo);
    m_control->update();
}

void CTempoDlg::OnSlider()
{
    if (!Ready())
        return;
    m_edit->setText(QString::number(m_slider->value() * 10));
}

void CTempoDlg::OnBaseNote(int index)
{
    const int data = m_baseNote->itemData(index).toInt();
    // Has to be taken before m_value and m_dots change below.
    const int oldLength = BeatLength(m_value, m_dots);
    m_value = data % 16;
    m_dots = data / 256;
    const int newLength = BeatLength(m_value, m_dots);
    // Keeps the music at the same speed under the new base note: 120 quarters become 120 * 16384 /
    // 24576 = 80 dotted quarters. Going to eighths gives 240, which is then clamped to 200.
    const int tempo = static_cast<int>(std::lround(double(m_tempo) * oldLength / newLength));
    m_edit->setText(QString::number(Clamp(tempo)));
    // Still needed after the text is set: going from quarter to eighth at 200 leaves the text at
    // "200", so textChanged does not fire and only this call shows the new note.
    m_control->SetValues(m_value, m_dots, m_tempo);
    m_control->update();
}

void CTempoDlg::accept()
{
    if (!Ready())
        return;
    // The note and the tempo are read afresh from the controls, so the result is what they show
    // when OK is pressed.
    const int data = m_baseNote->currentData().toInt();
    m_value = data % 16;
    m_dots = data / 256;
    m_tempo = Clamp(m_edit->text().trimmed().toInt());
    done(1);
}
