/*
 * Lets the user set velocity and duration as percentages, and scales marked notes by factors. Each
 * percentage lives in three places, a member, a line edit and a scroll bar, and Synchronise writes
 * all three together; bar moves, steps and finished edits end there. The scaling functions are
 * static and use none of the dialog's state. They descend from part to track to measure to note,
 * and the first false result stops the whole descent.
 */
#include "midiviews/dialogs/MidiVelocityDurationDialog.h"

#include <algorithm>
#include <cmath>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QValidator>

#include "score/edit/EditTransaction.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/dialogs/CountValidator.h"
#include "midiviews/dialogs/MidiPasteDialog.h"

namespace {

constexpr int kRangeTop = 200;

} // namespace

CMidiVelocityDurationDialog::CMidiVelocityDurationDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Velocity and Duration");
    auto* layout = new QGridLayout(this);
    // Field 0 is velocity and field 1 is duration, the numbering that Edit, Bar and Value also
    // use.
    for (int field = 0; field < 2; ++field) {
        auto* edit = new QLineEdit(this);
        edit->setValidator(new CCountValidator(true, this));
        auto* bar = new QScrollBar(Qt::Horizontal, this);
        bar->setRange(0, kRangeTop);
        bar->setSingleStep(1);
        bar->setPageStep(10);
        (field == 0 ? m_velocityEdit : m_durationEdit) = edit;
        (field == 0 ? m_velocityBar : m_durationBar) = bar;
        // Each field takes two grid rows, one for its controls and one for the scale captions:
        // rows 0 and 1, then 2 and 3. The buttons therefore go in row 4.
        const int row = field * 2;
        layout->addWidget(new QLabel(field == 0 ? "&Velocity" : "&Duration", this), row, 0);
        layout->addWidget(edit, row, 1);
        layout->addWidget(new QLabel("%", this), row, 2);
        layout->addWidget(bar, row, 3);
        auto* scale = new QGridLayout;
        scale->addWidget(new QLabel("1", this), 0, 0, Qt::AlignLeft);
        scale->addWidget(new QLabel("100", this), 0, 1, Qt::AlignCenter);
        scale->addWidget(new QLabel("200", this), 0, 2, Qt::AlignRight);
        layout->addLayout(scale, row + 1, 3);
        // The signal also fires when Synchronise itself moves the bar; the flag keeps that from
        // starting a nested call. The field number is captured by value because the loop variable
        // is gone when the signal arrives.
        connect(bar, &QScrollBar::valueChanged, this, [this, field](int value) {
            if (!m_synchronising)
                Synchronise(field, value);
        });
        connect(edit, &QLineEdit::editingFinished, this, [this, field] { FieldLeft(field); });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 4, 0, 1, 4);
}

void CMidiVelocityDurationDialog::InitDialog()
{
    for (int field = 0; field < 2; ++field) {
        // A value above 200 may have widened the bar during an earlier run, so the normal range is
        // put back first.
        Bar(field)->setRange(0, kRangeTop);
        Synchronise(field, static_cast<int>(Value(field)));
    }
}

int CMidiVelocityDurationDialog::Run()
{
    InitDialog();
    return RunMidiDialog(*this);
}

void CMidiVelocityDurationDialog::Synchronise(int field, int value)
{
    // The bar's range starts at 0 but a percentage is at least 1, so a bar dragged to 0 is set
    // back to 1.
    value = std::max(value, 1);
    QScrollBar* bar = Bar(field);
    m_synchronising = true;
    // The maximum must grow before setValue, which would otherwise clip the value. A typed 350
    // widens the bar to 350, and it stays that wide until InitDialog runs.
    if (value > bar->maximum())
        bar->setMaximum(value);
    bar->setValue(value);
    m_synchronising = false;
    Value(field) = static_cast<unsigned>(value);
    Edit(field)->setText(QString::number(value));
}

void CMidiVelocityDurationDialog::Step(int field, int delta)
{
    QScrollBar* bar = Bar(field);
    // The step is clamped to the bar's current range: 195 plus 10 gives 200, while 5 minus 10
    // gives 0, which Synchronise raises to 1.
    Synchronise(field, std::clamp(static_cast<int>(Value(field)) + delta, bar->minimum(), bar->maximum()));
}

bool CMidiVelocityDurationDialog::FieldLeft(int field)
{
    const QString text = Edit(field)->text();
    // The empty test must come first, since front() needs at least one character. A rejected text
    // is replaced by the last accepted value.
    if (text.isEmpty() || !text.front().isDigit()) {
        Edit(field)->setText(QString::number(Value(field)));
        return false;
    }
    bool ok = false;
    const unsigned value = text.toUInt(&ok);
    // toUInt wants the whole text to be a number, so "12a" is refused like "0", although both
    // start with a digit.
    if (!ok || value == 0) {
        Edit(field)->setText(QString::number(Value(field)));
        return false;
    }
    // The cap keeps the cast to int in range and limits how far the bar can widen.
    Synchronise(field, static_cast<int>(std::min<unsigned>(value, 1000000)));
    return true;
}

void CMidiVelocityDurationDialog::accept()
{
    // Takes over whatever is still in the edits before the dialog closes. A refused text falls
    // back to the previous value and doesn't keep the dialog open.
    FieldLeft(0);
    FieldLeft(1);
    QDialog::accept();
}

// ---- scaling

bool CMidiVelocityDurationDialog::ScalePart(CEditTransaction* transaction, CMidiPart* part, double velocity,
                                            double duration)
{
    // The factors are multipliers, not percentages: 1.0 means unchanged, and with both at 1.0
    // there is nothing to edit.
    if (velocity == 1.0 && duration == 1.0)
        return true;
    for (int t = 0; part && t < part->GetTrackCount(); ++t)
        if (CMidiTrack* track = part->GetTrack(t))
            if (!ScaleTrack(transaction, track, velocity, duration))
                return false;
    return true;
}

bool CMidiVelocityDurationDialog::ScaleTrack(CEditTransaction* transaction, CMidiTrack* track, double velocity,
                                             double duration)
{
    // A track that can't be edited is skipped and counts as success, so the remaining tracks of
    // the part are still scaled.
    if ((velocity == 1.0 && duration == 1.0) || !track || !track->IsEditable())
        return true;
    for (int m = 0; m < track->GetMeasureCount(); ++m)
        if (!ScaleMeasure(transaction, track->GetMeasure(m), velocity, duration))
            return false;
    return true;
}

bool CMidiVelocityDurationDialog::ScaleMeasure(CEditTransaction* transaction, CMidiMeasure* measure,
                                               double velocity, double duration)
{
    if ((velocity == 1.0 && duration == 1.0) || !measure)
        return true;
    // The notes are gathered before the first one is changed, so the walk by index is over by the
    // time edits touch the measure.
    std::vector<CMidiNote*> notes;
    for (int e = 0; e < measure->GetEventCount(); ++e) {
        // Only the head of a tie chain is taken, and its mark decides for the chain. This way a
        // chain is scaled once, not once for each tied note.
        auto* note = dynamic_cast<CMidiNote*>(measure->GetEvent(e));
        if (note && note->GetStatus() == kMidiNote && !note->GetTiePrevious() && note->IsMarked())
            notes.push_back(note);
    }
    for (CMidiNote* note : notes)
        if (!ScaleNote(transaction, note, velocity, duration))
            return false;
    return true;
}

bool CMidiVelocityDurationDialog::ScaleNote(CEditTransaction* transaction, CMidiNote* note, double velocity,
                                            double duration)
{
    if (!note)
        return false;
    if (velocity != 1.0) {
        // Rounds halves up, then limits to the MIDI range: 90 at 0.75 gives 67.5 and becomes 68,
        // while 100 at 1.5 gives 150 and becomes 127.
        const double scaled = std::floor(velocity * note->GetVelocity() + 0.5);
        note->SetVelocityAsEdit(transaction, static_cast<int>(std::clamp(scaled, 0.0, 127.0)));
    }
    if (duration != 1.0) {
        // Scales the length of the whole tie chain. The result is at least 1, so a note never
        // shrinks to nothing: 480 at 0.001 rounds to 0 and becomes 1. Clamping happens in double
        // because casting an out-of-range double to an integer is undefined.
        const double scaled = std::floor(duration * note->GetTiedDuration(0) + 0.5);
        note->SetTiedDurationAsEdit(transaction, static_cast<int32_t>(std::clamp(scaled, 1.0, 2147483647.0)));
    }
    return true;
}
