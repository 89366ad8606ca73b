/*
 * Asks how, where, when and how often to paste. Run copies the stored settings to the controls
 * through InitDialog and shows the dialog through RunMidiDialog; accept reads the controls back,
 * so the members hold the result after OK. Times go through the part for parsing and formatting,
 * and through the optional snap function when stepped or confirmed. The time and repetition
 * members already change while the user edits, so after Cancel they may differ from their values
 * at the start.
 */
#include "midiviews/dialogs/MidiPasteDialog.h"

#include <algorithm>
#include <string>

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QValidator>

#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midiviews/dialogs/CountValidator.h"

namespace {

// When set, it takes the place of exec for dialogs started through RunMidiDialog; when empty, they
// run modally as usual.
MidiDialogRunner g_runner;

// A time of the part; a text that does not parse is refused.
class CTimeValidator : public QValidator {
public:
    CTimeValidator(const CMidiPart* part, QObject* parent) : QValidator(parent), m_part(part) {}
    State validate(QString& text, int&) const override
    {
        // QLineEdit drops an edit that validates as Invalid, and there is no intermediate state,
        // so the text has to parse after each keystroke. Without a part, typing is refused.
        return m_part && m_part->ParseTime(text.toStdString()) >= 0 ? Acceptable : Invalid;
    }

private:
    // Not owned; the part has to outlive the validator.
    const CMidiPart* m_part;
};

QToolButton* Arrow(QWidget* parent, Qt::ArrowType type)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(type);
    // Holding the button down repeats clicked, so the value keeps stepping.
    button->setAutoRepeat(true);
    return button;
}

} // namespace

void SetMidiDialogRunner(MidiDialogRunner runner)
{
    g_runner = std::move(runner);
}

int RunMidiDialog(QDialog& dialog)
{
    return g_runner ? g_runner(dialog) : dialog.exec();
}

CMidiPasteDialog::CMidiPasteDialog(CMidiPart* part, QWidget* parent) : QDialog(parent), m_part(part)
{
    setWindowTitle("PASTE SPECIAL");
    auto* layout = new QGridLayout(this);

    auto* how = new QGroupBox(this);
    auto* howLayout = new QGridLayout(how);
    m_modes = new QButtonGroup(this);
    const char* modes[] = {"Create New Track and Paste", "Add to existing events", "Replace existing events",
                           "Move to make room"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(modes[i], how);
        // The button ids 0 to 3 are the values of m_mode; accept gets them back through checkedId.
        m_modes->addButton(button, i);
        howLayout->addWidget(button, i, 0);
    }
    layout->addWidget(how, 0, 0, 1, 2);

    auto* where = new QGroupBox(this);
    auto* whereLayout = new QGridLayout(where);
    m_choices = new QButtonGroup(this);
    auto* start = new QRadioButton("Start fromtrack:", where);
    auto* all = new QRadioButton("All to track:", where);
    m_choices->addButton(start, 0);
    m_choices->addButton(all, 1);
    m_trackList = new QListWidget(where);
    whereLayout->addWidget(start, 0, 0);
    whereLayout->addWidget(all, 1, 0);
    whereLayout->addWidget(m_trackList, 2, 0);
    layout->addWidget(where, 0, 2, 1, 2);

    m_repetitionsEdit = new QLineEdit(this);
    m_repetitionsEdit->setValidator(new CCountValidator(false, this));
    auto* repUp = Arrow(this, Qt::UpArrow);
    auto* repDown = Arrow(this, Qt::DownArrow);
    connect(repUp, &QToolButton::clicked, this, [this] { StepRepetitions(1); });
    connect(repDown, &QToolButton::clicked, this, [this] { StepRepetitions(-1); });
    layout->addWidget(new QLabel("Repetitions:", this), 1, 0);
    layout->addWidget(m_repetitionsEdit, 1, 1);
    layout->addWidget(repUp, 1, 2);
    layout->addWidget(repDown, 1, 3);

    m_timeEdit = new QLineEdit(this);
    m_timeEdit->setValidator(new CTimeValidator(part, this));
    // textEdited is emitted for the user's typing but not for setText, so ShowTime does not come
    // back here. The typed time is stored as it is and snapped only when editing is finished.
    connect(m_timeEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int32_t time = m_part ? m_part->ParseTime(text.toStdString()) : -1;
        if (time >= 0)
            m_currentTime = time;
    });
    connect(m_timeEdit, &QLineEdit::editingFinished, this, [this] { TimeFieldLeft(); });
    auto* timeUp = Arrow(this, Qt::UpArrow);
    auto* timeDown = Arrow(this, Qt::DownArrow);
    connect(timeUp, &QToolButton::clicked, this, [this] { StepTime(1); });
    connect(timeDown, &QToolButton::clicked, this, [this] { StepTime(-1); });
    layout->addWidget(new QLabel("Start from time:", this), 2, 0);
    layout->addWidget(m_timeEdit, 2, 1);
    layout->addWidget(timeUp, 2, 2);
    layout->addWidget(timeDown, 2, 3);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 3, 0, 1, 4);
}

// A step of zero or less makes StepTime move by a quarter note instead.
void CMidiPasteDialog::SetSnap(std::function<int(int, int)> snap, int step)
{
    m_snap = std::move(snap);
    m_step = step;
}

QRadioButton* CMidiPasteDialog::ModeButton(int mode) const
{
    return static_cast<QRadioButton*>(m_modes->button(mode));
}

QRadioButton* CMidiPasteDialog::TrackChoiceButton(int choice) const
{
    return static_cast<QRadioButton*>(m_choices->button(choice));
}

void CMidiPasteDialog::InitDialog()
{
    m_currentTime = m_defaultTime;
    ShowTime();
    m_repetitionsEdit->setText(QString::number(m_repetitions));
    // Clamping guarantees an existing button id, so a stored mode of 7 selects button 3.
    if (QAbstractButton* mode = m_modes->button(std::clamp(m_mode, 0, 3)))
        mode->setChecked(true);
    if (QAbstractButton* choice = m_choices->button(std::clamp(m_trackChoice, 0, 1)))
        choice->setChecked(true);
    m_trackList->clear();
    // Null tracks are skipped, so a row number need not be a track number. Each row therefore
    // carries its track pointer, which accept casts back.
    for (int t = 0; m_part && t < m_part->GetTrackCount(); ++t) {
        CMidiTrack* track = m_part->GetTrack(t);
        if (!track)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(track->GetLabel(true)), m_trackList);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(track)));
        if (track == m_chosenTrack)
            m_trackList->setCurrentItem(item);
    }
    m_trackList->setEnabled(m_trackChoiceEnabled);
    TrackChoiceButton(0)->setEnabled(m_trackChoiceEnabled);
}

int CMidiPasteDialog::Run()
{
    InitDialog();
    return RunMidiDialog(*this);
}

// The default time is passed along as the second argument of the snap function; without a function
// the time stays unchanged.
int CMidiPasteDialog::Snapped(int time) const
{
    return m_snap ? m_snap(time, m_defaultTime) : time;
}

void CMidiPasteDialog::ShowTime()
{
    m_timeEdit->setText(m_part ? QString::fromStdString(m_part->FormatTime(m_currentTime))
                               : QString::number(m_currentTime));
}

void CMidiPasteDialog::StepRepetitions(int delta)
{
    // An empty or unreadable text converts to 0 and counts as 1.
    const unsigned value = std::max(m_repetitionsEdit->text().toUInt(), 1U);
    unsigned next = value; // a typed value above the spin's top stays
    if (delta > 0 && value < kMaxRepetitionStep)
        next = value + 1;
    else if (delta < 0 && value > 1)
        next = std::min(value - 1, kMaxRepetitionStep);
    m_repetitions = next;
    m_repetitionsEdit->setText(QString::number(next));
}

void CMidiPasteDialog::StepTime(int delta)
{
    int step = m_step;
    if (step <= 0) {
        const CMidi* midi = m_part ? m_part->GetDocument() : nullptr;
        step = midi ? midi->GetTicksPerQuarter() : 120;
    }
    // Stepping down stops at 0 before snapping: time 100 with a step of 120 gives 0, not -20.
    const int time = std::max(0, m_currentTime + (delta > 0 ? step : -step));
    m_currentTime = Snapped(time);
    ShowTime();
}

// A text that does not parse leaves the last good time in place, and ShowTime puts it back in the
// field.
void CMidiPasteDialog::TimeFieldLeft()
{
    const int32_t time = m_part ? m_part->ParseTime(m_timeEdit->text().toStdString()) : -1;
    if (time >= 0)
        m_currentTime = Snapped(time);
    ShowTime();
}

void CMidiPasteDialog::accept()
{
    QListWidgetItem* item = m_trackList->currentItem();
    m_chosenTrack = item ? static_cast<CMidiTrack*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
    const unsigned repetitions = m_repetitionsEdit->text().toUInt();
    // A count of 0 or an empty field keeps the previous number of repetitions.
    if (repetitions >= 1)
        m_repetitions = repetitions;
    // Called directly so that the time is read and snapped even if the field still has the focus.
    TimeFieldLeft();
    // checkedId is -1 when no button is checked, which becomes 0 here.
    m_mode = std::max(0, m_modes->checkedId());
    m_trackChoice = std::max(0, m_choices->checkedId());
    QDialog::accept();
}
