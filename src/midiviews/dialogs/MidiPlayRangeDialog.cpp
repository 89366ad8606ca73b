/*
 * Lets the user pick the bars to play in a modeless window. SetMidi loads the document's stored
 * range into the members and the text fields; the buttons then edit only this dialog's state, and
 * Apply checks the texts before it hands the range to the document and rewinds. Bars count from 1
 * here and from 0 in CMidi, so both directions shift by one. Finish ends the dialog, giving up the
 * single-instance pointer and deferring the deletion.
 */
#include "midiviews/dialogs/MidiPlayRangeDialog.h"

#include <algorithm>
#include <string>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "midi/Midi.h"
#include "platform/MessageService.h"
#include "playback/DocumentTransport.h"

namespace {

CMidiPlayRangeDialog* g_dialog = nullptr;

} // namespace

CMidiPlayRangeDialog::CMidiPlayRangeDialog(CMidi* midi, QWidget* parent) : QDialog(parent)
{
    g_dialog = this;
    setWindowTitle("Set Playback Range");
    setModal(false);
    // Finish deletes the object through deleteLater, so Qt must not delete it on close as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QGridLayout(this);
    auto* frame = new QGroupBox(this);
    auto* inner = new QGridLayout(frame);
    m_fromEdit = new QLineEdit(frame);
    m_toEdit = new QLineEdit(frame);
    const auto spin = [this, frame](QLineEdit* edit, QGridLayout* grid, int column) {
        auto* up = new QToolButton(frame);
        up->setArrowType(Qt::UpArrow);
        auto* down = new QToolButton(frame);
        down->setArrowType(Qt::DownArrow);
        connect(up, &QToolButton::clicked, this, [this, edit] { Step(edit, 1); });
        connect(down, &QToolButton::clicked, this, [this, edit] { Step(edit, -1); });
        grid->addWidget(up, 0, column);
        grid->addWidget(down, 1, column);
    };
    auto* first = new QPushButton("|<", frame);
    auto* last = new QPushButton(">|", frame);
    inner->addWidget(new QLabel("&From", frame), 0, 0);
    inner->addWidget(m_fromEdit, 0, 1);
    spin(m_fromEdit, inner, 2);
    inner->addWidget(first, 0, 3);
    inner->addWidget(new QLabel("&to", frame), 0, 4);
    inner->addWidget(m_toEdit, 0, 5);
    spin(m_toEdit, inner, 6);
    inner->addWidget(last, 0, 7);
    inner->addWidget(new QLabel("measure", frame), 0, 8);
    m_loopBox = new QCheckBox("&Loop", this);
    m_play = new QPushButton("Play", this);
    m_play->setDefault(true);
    auto* close = new QPushButton("Close", this);
    auto* cancel = new QPushButton("Cancel", this);
    layout->addWidget(frame, 0, 0, 1, 3);
    layout->addWidget(m_loopBox, 1, 0);
    layout->addWidget(m_play, 2, 0);
    layout->addWidget(close, 2, 1);
    layout->addWidget(cancel, 2, 2);
    connect(m_play, &QPushButton::clicked, this, [this] { OnPlay(); });
    connect(close, &QPushButton::clicked, this, [this] { OnClose(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(first, &QPushButton::clicked, this, [this] { OnFirst(); });
    connect(last, &QPushButton::clicked, this, [this] { OnLast(); });
    m_fromEdit->installEventFilter(this);
    m_toEdit->installEventFilter(this);
    SetMidi(midi);
}

CMidiPlayRangeDialog::~CMidiPlayRangeDialog()
{
    // Deletion is deferred, so a newer dialog may already be registered by now; its pointer must
    // stay.
    if (g_dialog == this)
        g_dialog = nullptr;
}

CMidiPlayRangeDialog* CMidiPlayRangeDialog::Get()
{
    return g_dialog;
}

CMidiPlayRangeDialog* CMidiPlayRangeDialog::ShowFor(CMidi* midi)
{
    // The pointer is read again after SetMidi because a null document finishes the dialog and
    // clears it; the caller then gets null.
    if (g_dialog) {
        g_dialog->SetMidi(midi);
        return g_dialog;
    }
    auto* dialog = new CMidiPlayRangeDialog(midi, nullptr);
    dialog->show();
    return dialog;
}

void CMidiPlayRangeDialog::SetMidi(CMidi* midi)
{
    if (!midi) {
        Finish();
        return;
    }
    m_midi = midi;
    m_minimum = 1;
    m_maximum = static_cast<int>(midi->GetBarCount());
    const bool whole = midi->PlaysWholePiece();
    // Stored bars 3 to 7 show as 4 to 8; in a piece of 6 bars the minimum cuts that to 4 to 6.
    m_from = std::min(whole ? 1 : midi->GetPlayRangeFirstBar() + 1, m_maximum);
    m_to = std::min(whole ? m_maximum : midi->GetPlayRangeLastBar() + 1, m_maximum);
    m_loop = midi->LoopsPlayRange();
    FillControls();
}

void CMidiPlayRangeDialog::FillControls()
{
    m_fromEdit->setText(QString::number(m_from));
    m_toEdit->setText(QString::number(m_to));
    m_loopBox->setChecked(m_loop);
}

void CMidiPlayRangeDialog::Step(QLineEdit* edit, int delta)
{
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    // Text that is no integer restarts at the minimum. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow, when the piece has 0 bars.
    edit->setText(QString::number(std::clamp(ok ? value + delta : m_minimum, m_minimum, std::max(m_maximum, m_minimum))));
}

bool CMidiPlayRangeDialog::ReadField(QLineEdit* edit, int low, int high, int& value)
{
    bool ok = false;
    const int read = edit->text().trimmed().toInt(&ok);
    if (ok && read >= low && read <= high) {
        value = read;
        return true;
    }
    ShowMessage(kStringIntegerRange, MB_OK | MB_ICONWARNING, {std::to_string(low), std::to_string(high)});
    edit->setFocus();
    edit->selectAll();
    return false;
}

bool CMidiPlayRangeDialog::Apply()
{
    int from = 0;
    int to = 0;
    // The second field's lower limit is the value of the first. With 10 bars, entering 5 and 3
    // gives the message for 5 to 10.
    if (!ReadField(m_fromEdit, m_minimum, m_maximum, from) || !ReadField(m_toEdit, from, m_maximum, to))
        return false;
    m_from = from;
    m_to = to;
    m_loop = m_loopBox->isChecked();
    if (!m_midi)
        return false;
    // The third argument is true only for the full range: 1 to 10 of 10 bars goes out as 0, 9,
    // true.
    m_midi->SetPlayRange(m_from - 1, m_to - 1, m_from == m_minimum && m_to == m_maximum, m_loop);
    OnPlayRewindCommand(m_midi);
    return true;
}

void CMidiPlayRangeDialog::OnPlay()
{
    // Taken before Apply rewinds, so that a piece already playing at the click does not get the
    // play/pause command.
    const bool wasPlaying = m_midi && m_midi->IsPlaying();
    if (Apply() && !wasPlaying)
        OnPlayPauseCommand(m_midi);
}

void CMidiPlayRangeDialog::OnClose()
{
    if (Apply())
        Finish();
}

// Also reached through reject, so Escape resets to the whole piece without looping, whatever the
// fields hold.
void CMidiPlayRangeDialog::OnCancel()
{
    if (m_midi) {
        m_midi->SetPlayRange(m_minimum - 1, m_maximum - 1, true, false);
        OnPlayRewindCommand(m_midi);
    }
    Finish();
}

void CMidiPlayRangeDialog::OnFirst()
{
    m_from = m_minimum;
    m_fromEdit->setText(QString::number(m_from));
}

void CMidiPlayRangeDialog::OnLast()
{
    m_to = m_maximum;
    m_toEdit->setText(QString::number(m_to));
}

// Called from handlers of the dialog's own buttons, so the object must outlive the call. Clearing
// the pointer now lets ShowFor create a new dialog before the deferred deletion happens.
void CMidiPlayRangeDialog::Finish()
{
    hide();
    if (g_dialog == this)
        g_dialog = nullptr;
    deleteLater();
}

// The base class version is not called because it would go through reject, and OnCancel would
// reset the range.
void CMidiPlayRangeDialog::closeEvent(QCloseEvent* event)
{
    // The title bar's close: no applying, no resetting.
    event->accept();
    Finish();
}

bool CMidiPlayRangeDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Space in a field starts playback instead of being typed; returning true keeps the key from
    // the field.
    if ((watched == m_fromEdit || watched == m_toEdit) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        m_play->setFocus();
        OnPlay();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
