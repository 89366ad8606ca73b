/*
 * Lets the user pick tracks, voices and a time range, and turns the choice into event marks when
 * the dialog is accepted; until then only the dialog's own state changes. The track selection and
 * the range m_from to m_to are kept in step: an empty range goes with no selected track, a range
 * with some length goes with at least one. Handlers change the times first and then call ShowTime,
 * which writes the field and lets UpdateState bring the Full box and the track list into line.
 * Signals are blocked wherever code changes a list, as its handlers would otherwise run in the
 * middle of an update.
 */
#include "midiviews/MidiSelectionDialog.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiParamControls.h"
#include "midiviews/MidiView.h"
#include "platform/Document.h"
#include "playback/MidiPortManager.h"

namespace {

constexpr uint32_t kSettingVoiceColourBase = 1553;

// Selects all of a field's text when it gets the focus.
class CSelectOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            if (auto* edit = qobject_cast<QLineEdit*>(watched))
                QMetaObject::invokeMethod(edit, &QLineEdit::selectAll, Qt::QueuedConnection);
        // The event is passed on, so the field still handles its focus as usual.
        return QObject::eventFilter(watched, event);
    }
};

QString VoiceRowText(int number)
{
    // Numbers are padded to two places so that the rows line up: 1 gives two blanks and the digit,
    // 16 gives one blank and both digits. The callers pass 1 to 16, well within the buffer.
    char text[8];
    std::snprintf(text, sizeof text, " %2u", static_cast<unsigned>(number));
    return QString::fromLatin1(text);
}

} // namespace

CMidiSelectionDialog::CMidiSelectionDialog(CMidi* midi, QWidget* parent) : QDialog(parent), m_midi(midi)
{
    setWindowTitle("Select");
    auto* layout = new QGridLayout(this);

    auto* tracksGroup = new QGroupBox("T&racks", this);
    auto* tracksLayout = new QVBoxLayout(tracksGroup);
    m_tracks = new QListWidget(tracksGroup);
    m_tracks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_allTracks = new QCheckBox("A&ll", tracksGroup);
    tracksLayout->addWidget(m_tracks);
    tracksLayout->addWidget(m_allTracks);

    auto* voicesGroup = new QGroupBox("&Voices", this);
    auto* voicesLayout = new QVBoxLayout(voicesGroup);
    m_voices = new CColorListBox(voicesGroup);
    m_voices->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_allVoices = new QCheckBox("A&ll", voicesGroup);
    voicesLayout->addWidget(m_voices);
    voicesLayout->addWidget(m_allVoices);

    auto* timeGroup = new QGroupBox("T&ime", this);
    auto* timeLayout = new QGridLayout(timeGroup);
    m_fromEdit = new QLineEdit(timeGroup);
    m_toEdit = new QLineEdit(timeGroup);
    m_fromBar = new QScrollBar(Qt::Vertical, timeGroup);
    m_toBar = new QScrollBar(Qt::Vertical, timeGroup);
    // These bars serve as pairs of arrows: with the range -1 to 1 and the value 0 there is room
    // for one step in either direction.
    for (QScrollBar* bar : {m_fromBar, m_toBar}) {
        bar->setRange(-1, 1);
        bar->setValue(0);
        bar->setFixedHeight(m_fromEdit->sizeHint().height());
    }
    m_full = new QCheckBox("F&ull", timeGroup);
    auto* fromLabel = new QLabel("&From:", timeGroup);
    auto* toLabel = new QLabel("&To:", timeGroup);
    fromLabel->setBuddy(m_fromEdit);
    toLabel->setBuddy(m_toEdit);
    timeLayout->addWidget(fromLabel, 0, 0);
    timeLayout->addWidget(m_fromEdit, 0, 1);
    timeLayout->addWidget(m_fromBar, 0, 2);
    timeLayout->addWidget(toLabel, 1, 0);
    timeLayout->addWidget(m_toEdit, 1, 1);
    timeLayout->addWidget(m_toBar, 1, 2);
    timeLayout->addWidget(m_full, 2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_allButton = buttons->addButton("&All", QDialogButtonBox::ActionRole);
    layout->addWidget(tracksGroup, 0, 0, 2, 1);
    layout->addWidget(voicesGroup, 0, 1, 2, 1);
    layout->addWidget(timeGroup, 0, 2);
    layout->addWidget(buttons, 1, 2);

    connect(buttons, &QDialogButtonBox::accepted, this, &CMidiSelectionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMidiSelectionDialog::reject);
    // A check box emits clicked only for the user's action, not for setChecked, so the handlers
    // can set each other's boxes without calling one another.
    connect(m_allButton, &QPushButton::clicked, this, [this] { OnAll(); });
    connect(m_full, &QCheckBox::clicked, this, [this] { OnFull(); });
    connect(m_allTracks, &QCheckBox::clicked, this, [this] { OnAllTracks(); });
    connect(m_allVoices, &QCheckBox::clicked, this, [this] { OnAllVoices(); });
    connect(m_tracks, &QListWidget::itemSelectionChanged, this, [this] { OnTracksChanged(); });
    connect(m_voices, &QListWidget::itemSelectionChanged, this, [this] { OnVoicesChanged(); });
    // Likewise textEdited reports typing but not setText. Typing is only checked as it comes;
    // snapping and limits wait for editingFinished, when the field is left or Return is pressed.
    connect(m_fromEdit, &QLineEdit::textEdited, this, [this] { OnTimeEdited(true); });
    connect(m_toEdit, &QLineEdit::textEdited, this, [this] { OnTimeEdited(false); });
    connect(m_fromEdit, &QLineEdit::editingFinished, this, [this] { OnTimeLeft(true); });
    connect(m_toEdit, &QLineEdit::editingFinished, this, [this] { OnTimeLeft(false); });
    for (QScrollBar* bar : {m_fromBar, m_toBar})
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
            // The upper arrow, a step towards the bar's minimum, means a later time. Paging or
            // dragging gives 0, which only snaps and clamps the present time again.
            const int direction = action == QAbstractSlider::SliderSingleStepSub   ? 1
                                  : action == QAbstractSlider::SliderSingleStepAdd ? -1
                                                                                   : 0;
            // The signal arrives before the slider position becomes the bar's value, so putting
            // the position back here keeps the value at 0 and the next click can step again.
            bar->setSliderPosition(0); // the bar only counts its arrows
            OnTimeScroll(bar == m_fromBar, direction);
        });
    auto* focus = new CSelectOnFocus(this);
    m_fromEdit->installEventFilter(focus);
    m_toEdit->installEventFilter(focus);
    InitDialog();
}

void CMidiSelectionDialog::InitDialog()
{
    if (!m_midi)
        return;
    // The limits run from 0 to the latest end of any part; without parts both are 0.
    m_minimum = 0;
    m_maximum = 0;
    for (int p = 0; p < m_midi->GetPartCount(); ++p)
        if (const CMidiPart* part = m_midi->GetPart(p))
            m_maximum = std::max(m_maximum, part->GetEndTime());
    // Without the blocker each preselected row would run OnTracksChanged, which rewrites the times
    // and the Full box before the list is complete.
    const QSignalBlocker blockTracks(m_tracks);
    for (int p = 0; p < m_midi->GetPartCount(); ++p) {
        const CMidiPart* part = m_midi->GetPart(p);
        for (int t = 0; part && t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            if (!track)
                continue;
            auto* item = new QListWidgetItem(QString::fromStdString(track->GetLabel(false)), m_tracks);
            // The row carries the bare track pointer that accept reads back, so the tracks must
            // stay alive while the dialog is open.
            item->setData(Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(track)));
            // Must follow the insertion into the list, since an item outside a list cannot be
            // selected. Tracks that are already marked start out selected.
            item->setSelected(track->IsMarked());
        }
    }
    const bool voices = m_midi->GetScore() != nullptr;
    // With a score there are four voices, coloured from the settings base + 1 to base + 4, that is
    // 1554 to 1557. Without one the rows are the sixteen MIDI channels.
    for (int i = 0; i < (voices ? 4 : 16); ++i)
        m_voices->AddColor(voices ? m_midi->GetSettingDword(kSettingVoiceColourBase + 1 + static_cast<uint32_t>(i))
                                  : GetMidiChannelColor(i),
                           VoiceRowText(i + 1).toStdString());
    m_allVoices->setChecked(true);
    // Called by hand because setChecked does not emit clicked; it hides the voice list to match
    // the box.
    OnAllVoices();
}

// ---- state

bool CMidiSelectionDialog::AnyTrackSelected() const
{
    for (int i = 0; i < m_tracks->count(); ++i)
        if (m_tracks->item(i)->isSelected())
            return true;
    return false;
}

bool CMidiSelectionDialog::AllTracksSelected() const
{
    for (int i = 0; i < m_tracks->count(); ++i)
        if (!m_tracks->item(i)->isSelected())
            return false;
    // Also true for an empty list, which is why OnTracksChanged checks the count as well.
    return true;
}

void CMidiSelectionDialog::SelectAllTracks(bool on)
{
    // Blocked so that OnTracksChanged does not run for these changes. It would call ShowTime, and
    // that leads back here through UpdateState.
    const QSignalBlocker block(m_tracks);
    for (int i = 0; i < m_tracks->count(); ++i)
        m_tracks->item(i)->setSelected(on);
}

// Lets the times decide over the tracks: a range with some length and no track selects all of
// them, an empty or reversed range clears the selection. Anything else leaves the user's own
// choice of tracks alone.
void CMidiSelectionDialog::UpdateState()
{
    m_full->setChecked(m_from == m_minimum && m_to == m_maximum);
    const bool any = AnyTrackSelected();
    if (m_from < m_to && !any)
        SelectAllTracks(true);
    else if (m_from >= m_to && any)
        SelectAllTracks(false);
}

void CMidiSelectionDialog::ShowTime(bool from)
{
    QLineEdit* edit = from ? m_fromEdit : m_toEdit;
    const int time = from ? m_from : m_to;
    // A negative time stands for none and shows as an empty field.
    const QString text = time >= 0 && m_midi ? QString::fromStdString(m_midi->FormatTime(time)) : QString();
    const QSignalBlocker block(edit);
    edit->setText(text); // also empties the field's undo buffer
    (from ? m_fromText : m_toText) = text;
    UpdateState();
}

int CMidiSelectionDialog::SnapStep() const
{
    // The step is the parent view's snap grid, or a quarter note if the parent is no CMidiView. It
    // is at least 1, so an arrow click still moves the time when the grid is 0.
    if (const auto* view = dynamic_cast<const CMidiView*>(parentWidget()))
        return std::max(1, view->GetSnapTicks());
    return m_midi ? std::max(1, m_midi->GetTicksPerQuarter()) : 1;
}

int CMidiSelectionDialog::Snap(int time, int alternative) const
{
    if (const auto* view = dynamic_cast<const CMidiView*>(parentWidget()))
        return view->SnapTime(time, alternative);
    return time;
}

int CMidiSelectionDialog::Clamp(int time) const
{
    // A negative limit counts as not set and is skipped. With limits 0 and 7680, a time of 8000
    // becomes 7680.
    if (m_minimum >= 0)
        time = std::max(time, m_minimum);
    if (m_maximum >= 0)
        time = std::min(time, m_maximum);
    return time;
}

// ---- handlers

void CMidiSelectionDialog::OnFull()
{
    m_from = m_minimum;
    // Unchecking collapses the range to its start, and UpdateState then clears the track selection
    // too.
    m_to = m_full->isChecked() ? m_maximum : m_minimum;
    ShowTime(true);
    ShowTime(false);
}

void CMidiSelectionDialog::OnAllTracks()
{
    SelectAllTracks(m_allTracks->isChecked());
    // SelectAllTracks blocks the list's signal, so the times have to be adjusted by a direct call.
    OnTracksChanged();
}

void CMidiSelectionDialog::OnTracksChanged()
{
    const bool any = AnyTrackSelected();
    // The times must be put right before ShowTime runs. Otherwise UpdateState would see a selected
    // track with an empty range and undo the user's click. The first selected track therefore
    // brings the full range, and dropping the last one collapses it: 480 to 960 becomes 480 to
    // 480.
    if (any && m_from >= m_to) {
        m_from = m_minimum;
        m_to = m_maximum;
    } else if (!any && m_from < m_to) {
        m_to = m_from;
    }
    ShowTime(true);
    ShowTime(false);
    m_allTracks->setChecked(m_tracks->count() > 0 && AllTracksSelected());
}

void CMidiSelectionDialog::OnAllVoices()
{
    // Without the blocker, clearSelection would run OnVoicesChanged, which checks the box again,
    // and it could never be unchecked.
    const QSignalBlocker block(m_voices);
    m_voices->clearSelection();
    if (m_allVoices->isChecked()) {
        m_voices->hide();
    } else {
        // One voice is selected at once, since an empty selection counts as all voices.
        if (m_voices->count() > 0)
            m_voices->item(0)->setSelected(true);
        m_voices->show();
    }
}

void CMidiSelectionDialog::OnVoicesChanged()
{
    // Deselecting the last voice falls back to all voices and hides the list.
    if (!m_voices->selectedItems().isEmpty())
        return;
    m_allVoices->setChecked(true);
    OnAllVoices();
}

void CMidiSelectionDialog::OnTimeEdited(bool from)
{
    QLineEdit* edit = from ? m_fromEdit : m_toEdit;
    QString& accepted = from ? m_fromText : m_toText;
    const QString text = edit->text();
    // A blank field is accepted and leaves the stored time as it was; a negative result for any
    // other text rejects the key.
    const int time = m_midi && !text.trimmed().isEmpty() ? m_midi->ParseTime(text.toStdString()) : -1;
    if (time < 0 && !text.trimmed().isEmpty()) {
        QApplication::beep();
        const QSignalBlocker block(edit);
        // The cursor goes back by as many characters as the rejected edit added. If "12" became
        // "1x2" with the cursor at 2, the text is one longer, so the cursor returns to 1. Both
        // ends are bounded because an edit may also have shortened the text.
        const int cursor = std::max(0, edit->cursorPosition() - static_cast<int>(text.size() - accepted.size()));
        edit->setText(accepted);
        edit->setCursorPosition(std::min(cursor, static_cast<int>(accepted.size())));
        return;
    }
    accepted = text;
    if (time >= 0)
        (from ? m_from : m_to) = time;
}

void CMidiSelectionDialog::OnTimeLeft(bool from)
{
    QLineEdit* edit = from ? m_fromEdit : m_toEdit;
    const QString text = edit->text();
    if (!m_midi || text.trimmed().isEmpty())
        return;
    int time = m_midi->ParseTime(text.toStdString());
    if (time < 0)
        return;
    // Clamped after snapping, so a grid point beyond the end cannot push the time past the limits.
    time = Clamp(Snap(time, std::numeric_limits<int>::min())); // no alternative point
    (from ? m_from : m_to) = time;
    ShowTime(from);
    // If the times have crossed, the other one follows: a start moved to 960 with the end at 480
    // sets both to 960. That range is empty, so the tracks are deselected.
    if (m_to < m_from) {
        (from ? m_to : m_from) = time;
        ShowTime(!from);
    }
}

void CMidiSelectionDialog::OnTimeScroll(bool from, int direction)
{
    const int old = from ? m_from : m_to;
    int value = old;
    if (direction > 0)
        value = std::max(old, 0) + SnapStep();
    else if (direction < 0)
        value = std::max(0, old - SnapStep());
    value = Clamp(Snap(value, old));
    (from ? m_from : m_to) = value;
    // Both times are settled before either is shown, so that UpdateState compares the final pair.
    if (m_to < m_from) {
        (from ? m_to : m_from) = value;
        ShowTime(from);
        ShowTime(!from);
    } else {
        ShowTime(from);
    }
}

void CMidiSelectionDialog::OnAll()
{
    // Only the two boxes need setting, because accept goes by them and not by the list rows or the
    // time fields.
    m_full->setChecked(true);
    m_allTracks->setChecked(true);
    accept();
}

void CMidiSelectionDialog::accept()
{
    if (!m_midi) {
        QDialog::accept();
        return;
    }
    const bool allTracks = m_allTracks->isChecked();
    const bool full = m_full->isChecked();
    // The new choice replaces earlier marks, so these are removed before any track is marked.
    m_midi->UnmarkAll(true);
    m_midi->StoreMarkAll(true);
    if (full) {
        m_from = m_minimum;
        m_to = m_maximum;
    }
    // Bit i stands for row i of the voice list, and all bits set means no limit by voice. Rows 1
    // and 3 give 1 + 4 = 5. The bound of 32 keeps the shift within the width of the mask.
    uint32_t mask = 0xFFFFFFFFu;
    if (!m_allVoices->isChecked() && !m_voices->selectedItems().isEmpty()) {
        mask = 0;
        for (int i = 0; i < m_voices->count() && i < 32; ++i)
            if (m_voices->item(i)->isSelected())
                mask |= 1u << i;
    }
    // Without a time given nothing is marked: the model would read -1 as an open end.
    const bool range = m_from >= 0 && m_to >= 0;
    for (int i = 0; i < m_tracks->count(); ++i) {
        QListWidgetItem* item = m_tracks->item(i);
        // The All box overrides the rows, so unselected tracks are taken as well when it is
        // checked.
        if (!allTracks && !item->isSelected())
            continue;
        auto* track = reinterpret_cast<CMidiTrack*>(item->data(Qt::UserRole).value<quintptr>());
        if (!track)
            continue;
        if (full)
            track->MarkAll(true);
        else if (range)
            track->MarkRange(m_from, m_to, mask);
    }
    CScoreDocModel* model = m_midi->GetDocument();
    // The views are told once, after all tracks are marked. A model that is a CDocument informs
    // all its views, any other model only the MIDI views, and without a model nobody is told.
    if (auto* document = dynamic_cast<CDocument*>(model))
        document->UpdateAllViews(nullptr, kMidiHintEvents);
    else if (model)
        model->UpdateMidiViews(nullptr, kMidiHintEvents, nullptr);
    QDialog::accept();
}
