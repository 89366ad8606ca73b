/*
 * Provides two dialogs for MIDI recording: one edits the metronome settings, the other chooses or
 * adds the track to record into. The metronome dialog copies the playback settings into members,
 * keeps members and widgets in step through its handlers, and writes the settings only in accept,
 * so Cancel leaves them alone. The track dialog fills its lists on the first InitDialog call and
 * keeps the chosen tracks in members. Adding a track changes the document at once through an edit
 * transaction, whatever the dialog's result.
 */
#include "midiviews/dialogs/MidiRecordDialogs.h"

#include <algorithm>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QValidator>

#include "dialogs/instruments/ui/KeyComboBox.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midiviews/dialogs/MidiSettingsDialogs.h"
#include "platform/StringTable.h"
#include "playback/MidiPortManager.h"
#include "playback/MidiRecorder.h"
#include "playback/PlaybackSettings.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kStringNewTrack = 44187;
// Handed to FillKeyComboBox for the pitch lists of both beats; the split pitch list passes 0.
constexpr int kRecordDrumNameSet = 7;

// Digits only, never empty.
class CDigitsValidator : public QValidator {
public:
    explicit CDigitsValidator(QObject* parent) : QValidator(parent) {}
    // Invalid, rather than Intermediate, makes the line edit refuse the change, so the last digit
    // cannot simply be deleted. The size of the number is not checked here; FieldLeft clamps it.
    State validate(QString& text, int&) const override
    {
        if (text.isEmpty())
            return Invalid;
        for (QChar c : text)
            if (!c.isDigit())
                return Invalid;
        return Acceptable;
    }
};

// A vertical spin bar: the up arrow calls back with +1, the down arrow with -1.
QScrollBar* MakeSpinBar(QWidget* parent, std::function<void(int)> spin)
{
    auto* bar = new QScrollBar(Qt::Vertical, parent);
    // The bar rests at 1 between 0 and 2, so either arrow has a step to go. Up moves it to 0 and
    // yields 1 - 0 = 1; down moves it to 2 and yields -1.
    bar->setRange(0, 2);
    bar->setValue(1);
    bar->setPageStep(1);
    bar->setFixedHeight(24);
    QObject::connect(bar, &QScrollBar::valueChanged, parent, [bar, spin = std::move(spin)](int value) {
        if (value == 1)
            return;
        // Going back to 1 emits valueChanged again, and that nested call returns at the check
        // above. Without the reset, a second click on the same arrow would find the bar at its end
        // and do nothing.
        bar->setValue(1);
        spin(1 - value);
    });
    return bar;
}

// A MIDI data byte carries seven bits, so a stored 200 becomes 127 and -5 becomes 0.
int ClampData(int value)
{
    return std::clamp(value, 0, 127);
}

} // namespace

// ======================================================================
// CMidiMetronomeDialog

CMidiMetronomeDialog::CMidiMetronomeDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("METRONOME SETTINGS");
    if (IPropertiesOwner* settings = GetPlaybackSettings()) {
        m_metronome = settings->GetSettingBool(kSettingMetronomeOn);
        m_primaryOn = settings->GetSettingBool(kSettingPrimaryBeat);
        m_secondaryOn = settings->GetSettingBool(kSettingSecondaryBeat);
        m_synchro = settings->GetSettingBool(kSettingSynchroStart);
        m_volume[0] = ClampData(settings->GetSettingInt(kSettingPrimaryVolume));
        m_volume[1] = ClampData(settings->GetSettingInt(kSettingSecondaryVolume));
        m_pitch[0] = ClampData(settings->GetSettingInt(kSettingPrimaryPitch));
        m_pitch[1] = ClampData(settings->GetSettingInt(kSettingSecondaryPitch));
        // Held as 0 to 15 but listed as 1 to 16, so the value doubles as the row in the channel
        // list.
        m_channel = std::clamp(settings->GetSettingInt(kSettingMetronomeChannel), 0, 15);
        m_port = settings->GetSettingInt(kSettingMetronomePort);
    }
    m_leadIn = ClampData(CMidiRecorder::GetLeadInMeasures(kRecordFromDevices));

    auto* layout = new QGridLayout(this);
    m_metronomeBox = new QCheckBox("Metronome On", this);
    m_stepBox = new QCheckBox("Step On", this);
    m_stepBox->hide();
    m_synchroBox = new QCheckBox("Synchro On", this);
    m_leadInEdit = new QLineEdit(this);
    layout->addWidget(m_metronomeBox, 0, 0, 1, 2);
    layout->addWidget(m_synchroBox, 0, 2, 1, 2);
    layout->addWidget(new QLabel("Lead-in meas.:", this), 1, 2);
    layout->addWidget(m_leadInEdit, 1, 3);
    layout->addWidget(MakeSpinBar(this, [this](int delta) { SpinLeadIn(delta); }), 1, 4);

    const char* groups[2] = {"Primary Beat", "Secondary Beat"};
    for (int which = 0; which < 2; ++which) {
        auto* group = new QGroupBox(groups[which], this);
        auto* grid = new QGridLayout(group);
        m_beatBox[which] = new QCheckBox("On", group);
        m_volumeEdit[which] = new QLineEdit(group);
        m_pitchList[which] = new QComboBox(group);
        grid->addWidget(m_beatBox[which], 0, 0);
        grid->addWidget(new QLabel("Volume:", group), 1, 0);
        grid->addWidget(m_volumeEdit[which], 1, 1);
        grid->addWidget(MakeSpinBar(group, [this, which](int delta) { SpinVolume(which, delta); }), 1, 2);
        grid->addWidget(new QLabel("Pitch", group), 2, 0);
        grid->addWidget(m_pitchList[which], 2, 1, 1, 2);
        layout->addWidget(group, 2, which * 2, 1, 2);
        // activated comes only from the user's choice, so the rows set by RefillPitchLists do not
        // write back into m_pitch.
        connect(m_pitchList[which], &QComboBox::activated, this, [this, which](int index) {
            if (index >= 0)
                m_pitch[which] = m_pitchList[which]->itemData(index).toInt();
        });
    }
    m_channelList = new QComboBox(this);
    for (int channel = 1; channel <= 16; ++channel)
        m_channelList->addItem(QString::number(channel));
    m_portList = new QComboBox(this);
    layout->addWidget(new QLabel("MIDI Channel", this), 3, 0);
    layout->addWidget(m_channelList, 3, 1);
    layout->addWidget(new QLabel("MIDI Port", this), 3, 2);
    layout->addWidget(m_portList, 3, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons, 4, 0, 1, 5);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    for (QLineEdit* edit : {m_leadInEdit, m_volumeEdit[0], m_volumeEdit[1]}) {
        edit->setValidator(new CDigitsValidator(edit));
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { FieldLeft(edit); });
    }

    // Initial values.
    m_metronomeBox->setChecked(m_metronome);
    m_stepBox->setChecked(m_step);
    m_beatBox[0]->setChecked(m_primaryOn);
    m_beatBox[1]->setChecked(m_secondaryOn);
    m_synchroBox->setChecked(m_synchro);
    m_leadInEdit->setText(QString::number(m_leadIn));
    m_volumeEdit[0]->setText(QString::number(m_volume[0]));
    m_volumeEdit[1]->setText(QString::number(m_volume[1]));
    m_channelList->setCurrentIndex(m_channel);
    // The output ports as letters; the stored port when listed, else the first.
    const CMidiPortManager* ports = CMidiPortManager::Get();
    for (const PortComboItem& item : ListPortComboItems(ports->GetOutputs(), ports->GetOutputMask(), 1, false))
        m_portList->addItem(QString::fromStdString(item.label), item.data);
    if (m_portList->count() > 0) {
        // A stored port that is not listed gives way to the first one, and m_port follows so that
        // member and display agree. With an empty list m_port keeps its value.
        const int found = m_portList->findData(m_port);
        m_portList->setCurrentIndex(found >= 0 ? found : 0);
        m_port = m_portList->currentData().toInt();
    }
    RefillPitchLists();

    // Connected only after the initial values are in, so setting those runs none of these
    // handlers. Metronome and step exclude each other: ticking one unticks the other, whose nested
    // toggled(false) only clears its own member, which ends the chain.
    connect(m_metronomeBox, &QCheckBox::toggled, this, [this](bool on) {
        m_metronome = on;
        if (on && m_stepBox->isChecked()) {
            m_step = false;
            m_stepBox->setChecked(false);
        }
    });
    connect(m_stepBox, &QCheckBox::toggled, this, [this](bool on) {
        m_step = on;
        if (on && m_metronomeBox->isChecked()) {
            m_metronome = false;
            m_metronomeBox->setChecked(false);
        }
    });
    // Synchro start and a lead-in exclude each other. Ticking the box zeroes the lead-in here;
    // SpinLeadIn and FieldLeft untick the box when the lead-in becomes nonzero.
    connect(m_synchroBox, &QCheckBox::toggled, this, [this](bool on) {
        m_synchro = on;
        if (on) {
            m_leadIn = 0;
            m_leadInEdit->setText("0");
        }
    });
    connect(m_channelList, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_channel = std::max(index, 0);
        RefillPitchLists();
    });
    connect(m_portList, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_port = m_portList->itemData(index).toInt();
        RefillPitchLists();
    });
}

// Asks the current port whether the current channel is a drum channel to choose between drum and
// note names, which is why a change of either one calls this. The selection is then put back from
// m_pitch.
void CMidiMetronomeDialog::RefillPitchLists()
{
    const CMidiPortManager* ports = CMidiPortManager::Get();
    const auto& outputs = ports->GetOutputs();
    // Without a listed port the names fall back to notes.
    const bool drums = m_portList->count() > 0 && m_port >= 0 && static_cast<size_t>(m_port) < outputs.size() &&
                       outputs[static_cast<size_t>(m_port)].IsDrumChannel(m_channel);
    for (int which = 0; which < 2; ++which) {
        FillKeyComboBox(m_pitchList[which], drums, kRecordDrumNameSet);
        // The rows run downwards from key 127, so pitch 60 is row 67.
        m_pitchList[which]->setCurrentIndex(127 - m_pitch[which]);
    }
}

void CMidiMetronomeDialog::SpinLeadIn(int delta)
{
    m_leadIn = ClampData(m_leadIn + delta);
    m_leadInEdit->setText(QString::number(m_leadIn));
    // Unticking the box runs its toggled handler with false, which leaves the lead-in as it is.
    // Stepping down to 0 does not tick the box.
    if (m_leadIn != 0 && m_synchroBox->isChecked()) {
        m_synchro = false;
        m_synchroBox->setChecked(false);
    }
}

void CMidiMetronomeDialog::SpinVolume(int which, int delta)
{
    const int index = which ? 1 : 0;
    m_volume[index] = ClampData(m_volume[index] + delta);
    m_volumeEdit[index]->setText(QString::number(m_volume[index]));
}

// Takes over the text of one field. 200 is stored and shown as 127; text that does not convert,
// such as a number too long for long long, yields -1, and the value held before is shown again.
void CMidiMetronomeDialog::FieldLeft(QLineEdit* edit)
{
    bool ok = false;
    const long long typed = edit->text().toLongLong(&ok);
    // Values go out as data bytes of the metronome's messages: 0-127 as with the spin buttons.
    const int value = ok ? static_cast<int>(std::clamp<long long>(typed, 0, 127)) : -1;
    int* member = edit == m_leadInEdit      ? &m_leadIn
                  : edit == m_volumeEdit[0] ? &m_volume[0]
                  : edit == m_volumeEdit[1] ? &m_volume[1]
                                            : nullptr;
    if (!member)
        return;
    if (value >= 0)
        *member = value;
    edit->setText(QString::number(*member));
    if (edit == m_leadInEdit && m_leadIn != 0 && m_synchroBox->isChecked()) {
        m_synchro = false;
        m_synchroBox->setChecked(false);
    }
}

void CMidiMetronomeDialog::accept()
{
    // Catches values typed but not yet taken over. This must come before the synchro box is read:
    // a lead-in of 2 unticks the box here, so the settings get synchro off together with lead-in
    // 2.
    for (QLineEdit* edit : {m_leadInEdit, m_volumeEdit[0], m_volumeEdit[1]})
        FieldLeft(edit);
    m_metronome = m_metronomeBox->isChecked();
    m_primaryOn = m_beatBox[0]->isChecked();
    m_secondaryOn = m_beatBox[1]->isChecked();
    m_synchro = m_synchroBox->isChecked();
    m_channel = std::max(m_channelList->currentIndex(), 0);
    // An empty port list has no current row; m_port is then written back as it was read.
    if (m_portList->currentIndex() >= 0)
        m_port = m_portList->currentData().toInt();
    for (int which = 0; which < 2; ++which)
        if (m_pitchList[which]->currentIndex() >= 0)
            m_pitch[which] = m_pitchList[which]->currentData().toInt();
    if (IPropertiesOwner* settings = GetPlaybackSettings()) {
        settings->SetSettingBool(kSettingMetronomeOn, m_metronome);
        settings->SetSettingBool(kSettingPrimaryBeat, m_primaryOn);
        settings->SetSettingBool(kSettingSecondaryBeat, m_secondaryOn);
        settings->SetSettingBool(kSettingSynchroStart, m_synchro);
        settings->SetSettingInt(kSettingLeadIn, m_leadIn);
        settings->SetSettingInt(kSettingPrimaryVolume, m_volume[0]);
        settings->SetSettingInt(kSettingSecondaryVolume, m_volume[1]);
        settings->SetSettingInt(kSettingPrimaryPitch, m_pitch[0]);
        settings->SetSettingInt(kSettingSecondaryPitch, m_pitch[1]);
        settings->SetSettingInt(kSettingMetronomeChannel, m_channel);
        settings->SetSettingInt(kSettingMetronomePort, m_port);
    }
    QDialog::accept();
}

// ======================================================================
// CMidiNewTrackDialog

CMidiNewTrackDialog::CMidiNewTrackDialog(CScoreDocModel* document, QWidget* parent)
    : QDialog(parent), m_document(document)
{
    setWindowTitle("Choose track to record");
    m_grid = new QGridLayout(this);
    m_trackLabel = new QLabel("T&rack:", this);
    m_leftLabel = new QLabel("&Left-hand track:", this);
    m_rightLabel = new QLabel("&Right-hand track:", this);
    m_splitLabel = new QLabel("&Split pitch:", this);
    m_trackList = new QListWidget(this);
    m_rightList = new QListWidget(this);
    m_splitList = new QComboBox(this);
    m_twoHandsBox = new QCheckBox("&Two hands notation", this);
    m_nameEdit = new QLineEdit(QString::fromStdString(LoadResString(kStringNewTrack)), this);
    auto* add = new QPushButton("Add Track", this);
    m_trackLabel->setBuddy(m_trackList);
    m_leftLabel->setBuddy(m_trackList);
    m_rightLabel->setBuddy(m_rightList);
    m_splitLabel->setBuddy(m_splitList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    // This label and the next share one cell; InitDialog hides one of them.
    m_grid->addWidget(m_trackLabel, 0, 0);
    m_grid->addWidget(m_leftLabel, 0, 0);
    m_grid->addWidget(m_rightLabel, 0, 1);
    m_grid->addWidget(m_trackList, 1, 0);
    m_grid->addWidget(m_rightList, 1, 1);
    m_grid->addWidget(m_twoHandsBox, 2, 0);
    m_grid->addWidget(m_splitLabel, 3, 0);
    m_grid->addWidget(m_splitList, 3, 1);
    auto* newTrack = new QLabel("&New track:", this);
    newTrack->setBuddy(m_nameEdit);
    m_grid->addWidget(newTrack, 4, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(m_nameEdit);
    row->addWidget(add);
    m_grid->addLayout(row, 4, 1);
    m_grid->addWidget(buttons, 5, 0, 1, 2);

    connect(m_trackList, &QListWidget::currentRowChanged, this, [this](int row) { OnTrackSelected(row); });
    connect(m_rightList, &QListWidget::currentRowChanged, this, [this](int row) { OnRightTrackSelected(row); });
    connect(m_splitList, &QComboBox::activated, this, [this](int row) { OnSplitPitchSelected(row); });
    // clicked, unlike toggled, is not emitted by setChecked, so ApplyTwoHands can set the box
    // without flipping the mode again.
    connect(m_twoHandsBox, &QCheckBox::clicked, this, [this] { OnTwoHands(); });
    connect(add, &QPushButton::clicked, this, [this] { OnAddTrack(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int CMidiNewTrackDialog::exec()
{
    InitDialog();
    return QDialog::exec();
}

void CMidiNewTrackDialog::InitDialog()
{
    // Later calls return at once, so running the dialog again keeps its lists and selection.
    if (m_initialised)
        return;
    m_initialised = true;
    if (m_twoHandsCapable) {
        m_trackLabel->hide();
        FillKeyComboBox(m_splitList, false, 0);
        // Keys run downwards in this list too: split pitch 60 selects row 67.
        m_splitList->setCurrentIndex(127 - std::clamp(m_splitPitch, 0, 127));
    } else {
        for (QWidget* widget : std::initializer_list<QWidget*>{m_leftLabel, m_rightLabel, m_splitLabel, m_splitList,
                                                                m_twoHandsBox, m_rightList})
            widget->hide();
        // One list over the room of both.
        m_grid->removeWidget(m_trackList);
        m_grid->addWidget(m_trackList, 1, 0, 1, 2);
    }
    // The lists must be filled first, because ApplyTwoHands may copy the left list's current row
    // to the right one.
    FillLists();
    ApplyTwoHands();
}

// Gives both lists the same tracks in the same order; ApplyTwoHands and OnTrackSelected rely on
// this when they copy a row number across. Tracks already chosen stay chosen. Without a left
// choice the first track is taken, passing over base tracks in format 1, and a missing right
// choice copies the left.
void CMidiNewTrackDialog::FillLists()
{
    CMidi* midi = m_document ? m_document->GetMidi() : nullptr;
    const bool format1 = IsFormat1Midi(midi);
    if (!m_track && midi) {
        m_track = midi->GetFirstTrack();
        if (format1)
            while (m_track && m_track->IsBaseTrack())
                m_track = midi->GetNextTrack(m_track);
    }
    if (!m_rightTrack)
        m_rightTrack = m_track;
    CMidiTrack* track = m_track;
    CMidiTrack* right = m_rightTrack;
    // Without the blockers, clearing a list that has a current row would report row -1, and the
    // selection handlers would set the chosen tracks to null.
    const QSignalBlocker blockLeft(m_trackList);
    const QSignalBlocker blockRight(m_rightList);
    m_trackList->clear();
    m_rightList->clear();
    for (CMidiTrack* each = midi ? midi->GetFirstTrack() : nullptr; each; each = midi->GetNextTrack(each)) {
        // Some tracks are left out, so a row is not a track index; the pointer stored in the item
        // ties the row to its track.
        if (!each->IsEditable() || (format1 && each->IsBaseTrack()))
            continue;
        const QString label = QString::fromStdString(each->GetLabel(false));
        for (QListWidget* list : {m_trackList, m_rightList}) {
            auto* item = new QListWidgetItem(label, list);
            item->setData(Qt::UserRole, QVariant::fromValue<void*>(each));
            if (each == (list == m_trackList ? track : right))
                list->setCurrentItem(item);
        }
    }
    m_splitList->setEnabled(m_twoHands);
    m_rightList->setEnabled(m_twoHands);
}

void CMidiNewTrackDialog::ApplyTwoHands()
{
    m_twoHandsBox->setChecked(m_twoHands);
    m_splitList->setEnabled(m_twoHands);
    m_rightList->setEnabled(m_twoHands);
    // With one hand the right track is the same as the left one. The blocker is there because
    // m_rightTrack has already been set directly.
    if (!m_twoHands) {
        m_rightTrack = m_track;
        const QSignalBlocker block(m_rightList);
        m_rightList->setCurrentRow(m_trackList->currentRow());
    }
}

void CMidiNewTrackDialog::OnTrackSelected(int row)
{
    // Row -1 means no selection and clears the track; in one-hand mode it clears the right track
    // as well.
    QListWidgetItem* item = row >= 0 ? m_trackList->item(row) : nullptr;
    m_track = item ? static_cast<CMidiTrack*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
    if (!m_twoHands) {
        m_rightTrack = m_track;
        const QSignalBlocker block(m_rightList);
        m_rightList->setCurrentRow(row);
    }
}

void CMidiNewTrackDialog::OnRightTrackSelected(int row)
{
    QListWidgetItem* item = row >= 0 ? m_rightList->item(row) : nullptr;
    m_rightTrack = item ? static_cast<CMidiTrack*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

// The pitch comes from the item's data, not from the row number; row -1 gives 0.
void CMidiNewTrackDialog::OnSplitPitchSelected(int row)
{
    m_splitPitch = row >= 0 ? m_splitList->itemData(row).toInt() : 0;
}

void CMidiNewTrackDialog::OnTwoHands()
{
    // The click has already flipped the box, so flipping the member keeps the two in step.
    m_twoHands = !m_twoHands;
    ApplyTwoHands();
}

void CMidiNewTrackDialog::OnAddTrack()
{
    CMidi* midi = m_document ? m_document->GetMidi() : nullptr;
    if (!midi)
        return;
    // Read again from the current rows, so the new track goes after the row shown as selected;
    // without one, m_track becomes null.
    OnTrackSelected(m_trackList->currentRow());
    if (m_twoHands)
        OnRightTrackSelected(m_rightList->currentRow());
    CMidiTrack* after = m_track;
    // With no row selected, the last track of the last part serves instead. If that part has no
    // tracks, the method ends below without inserting.
    if (!after && midi->GetPartCount() > 0) {
        CMidiPart* last = midi->GetPart(midi->GetPartCount() - 1);
        after = last->GetTrackCount() > 0 ? last->GetTrack(last->GetTrackCount() - 1) : nullptr;
    }
    CMidiPart* part = after ? after->GetPart() : nullptr;
    CEditTransaction* transaction = midi->GetEditTransaction();
    if (!part || !transaction)
        return;
    // End runs even when the insertion returns null, so the transaction is not left open.
    transaction->Begin(0);
    // The position counts within the part: after a track at index 1 the new one goes in at 2.
    CMidiTrack* inserted = CMidiTrack::InsertMidiTrackEdit(transaction, part, part->GetTrackIndex(after) + 1,
                                                           m_nameEdit->text().toStdString());
    transaction->End();
    if (!inserted)
        return;
    m_track = inserted;
    // With two hands the new track becomes the left-hand one, and the right hand keeps its choice.
    if (!m_twoHands)
        m_rightTrack = inserted;
    // Runs after the members are set, so the refilled lists come up with the new track selected.
    FillLists();
    part->RefreshScoreLayout();
    m_document->UpdateViewsWithHint(0, nullptr);
}
