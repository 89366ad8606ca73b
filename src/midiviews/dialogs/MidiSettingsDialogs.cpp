/*
 * Builds and runs the dialogs that edit a MIDI document's tempo, metre, key, time base and tracks.
 * The two metre dialogs load their members from a bar in the constructor, fill the controls once
 * in InitDialog, and copy the controls back in ReadFields when OK is pressed; they leave the
 * document alone, and the caller picks the results up through the getters. The track dialog
 * instead writes its changes to the document itself, through an edit transaction. Each accept and
 * exec calls InitDialog first, so a dialog can also be accepted without having been shown.
 */
#include "midiviews/dialogs/MidiSettingsDialogs.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiClipboard.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiPart.h"
#include "midi/StepLayout.h"
#include "platform/MessageService.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/records/InstrumentTable.h"

namespace {

constexpr uint32_t kStringEnterInteger = 93804;
constexpr uint32_t kStringTimeBaseRange = 96750;
constexpr int kLabelChangeStaffName = 44133;
constexpr int kLabelTranspose = 44184;
constexpr int kLabelAddTrack = 44170;
// Largest transposition the field takes in either direction, so -64 and 64 pass and 65 is refused.
constexpr int kTransposeLimit = 64;

// Indexed by the key's accidentals plus 7: three flats are -3 + 7 = 4, the key of C is 7, two
// sharps are 9. TakeBar and GetAccidentals depend on this order.
const char* const kKeyNames[15] = {"7 flats",  "6 flats",  "5 flats",  "4 flats",  "3 flats",
                                   "2 flats",  "1 flat",   "key of C", "1 sharp",  "2 sharps",
                                   "3 sharps", "4 sharps", "5 sharps", "6 sharps", "7 sharps"};
// Suggestions only. The list is editable, and CMidiFileDialog::ReadFields decides which numbers
// are accepted.
const char* const kTimeBases[] = {"48", "72", "96", "120", "144", "168", "192", "216", "240", "360", "384", "480"};

// The id becomes the object name, which is how GetButton finds a button again.
QPushButton* MakeButton(QWidget* parent, int id, const char* text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    return button;
}

// A whole decimal number of the whole text.
bool ParseInteger(const QString& text, int& value)
{
    // On failure toInt leaves 0 in value, so a caller that ignores the result, as
    // StepTransposition does, counts from 0. Outer spaces are tolerated here; TransposeEdited
    // refuses them by itself.
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok && !text.trimmed().isEmpty();
}

// Null when the track is null or belongs to no part, so callers test one pointer instead of three.
CMidi* MidiOf(const CMidiTrack* track)
{
    return track && track->GetPart() ? track->GetPart()->GetDocument() : nullptr;
}

// A linked track renames its staff; a track of its own edits its first track-name
// event, or gets one at the start of its first bar.
void RenameTrack(CMidiTrack* track, CEditTransaction* transaction, const std::string& name)
{
    if (track->GetStaff()) {
        track->SetNameAsEdit(transaction, name);
        return;
    }
    // Bars are searched in order and the first track-name event found ends the search, so later
    // ones keep their text. A track with neither such an event nor a first bar is left unchanged.
    for (int m = 0; m < track->GetMeasureCount(); ++m) {
        const CMidiMeasure* measure = track->GetMeasure(m);
        for (int i = 0; i < measure->GetEventCount(); ++i)
            if (auto* text = dynamic_cast<CMidiTrackNameText*>(measure->GetEvent(i))) {
                text->SetTextAsEdit(transaction, name);
                return;
            }
    }
    if (CMidiMeasure* first = track->GetFirstMeasure())
        InsertMidiMetaTextEdit(transaction, kMetaTrackName, first, 0, name);
}

} // namespace

bool IsFormat1Midi(const CMidi* midi)
{
    // A file of one track leaves its document unsplit until its tracks are split by channel.
    return midi && midi->IsSplitByChannel();
}

// ======================================================================
// CMidiMetreDialog

CMidiMetreDialog::CMidiMetreDialog(QWidget* parent, bool systemDialog) : QDialog(parent), m_systemDialog(systemDialog)
{
}

// Must run before InitDialog, which turns these members into list selections. With no bar the
// metre keeps its 4/4 defaults and the key list will show no selection.
void CMidiMetreDialog::TakeBar(const CMidiSystem* bar)
{
    if (!bar) {
        m_keyIndex = -1;
        return;
    }
    m_numerator = bar->GetNumerator();
    m_denominator = bar->GetDenominator();
    if (const CMidiMetaKeySignature* key = bar->GetFirstKeySignature()) {
        // Shifts -7..7 to the list positions 0..14; GetAccidentals subtracts the 7 again.
        m_keyIndex = key->GetKey() + 7;
        m_mode = key->IsMinor() ? 1 : 0;
    } else {
        // A bar without a key signature of its own is shown as index 7 in major, the entry the
        // system dialog labels "No Key Signature".
        m_keyIndex = 7;
        m_mode = 0;
    }
}

// Installs the dialog's grid layout and fills three rows from top. A derived constructor may add
// rows below, as the file dialog does with rows 3 and 4. The lists for the metre stay empty until
// InitDialog.
void CMidiMetreDialog::BuildControls(int top)
{
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("&Tempo:", this), top, 0);
    m_tempoEdit = new QLineEdit(this);
    m_tempoEdit->setObjectName("20959");
    layout->addWidget(m_tempoEdit, top, 1);
    m_tempoBar = new QScrollBar(Qt::Horizontal, this);
    m_tempoBar->setObjectName("21013");
    m_tempoBar->setSingleStep(1);
    m_tempoBar->setPageStep(10);
    layout->addWidget(m_tempoBar, top, 2, 1, 2);
    layout->addWidget(new QLabel("Time &Signature:", this), top + 1, 0);
    m_numeratorList = new QComboBox(this);
    m_numeratorList->setObjectName("20949");
    layout->addWidget(m_numeratorList, top + 1, 1);
    m_denominatorList = new QComboBox(this);
    m_denominatorList->setObjectName("20950");
    layout->addWidget(m_denominatorList, top + 1, 2);
    layout->addWidget(new QLabel("&Key Signature:", this), top + 2, 0);
    m_keyList = new QComboBox(this);
    m_keyList->setObjectName("20951");
    for (int i = 0; i < 15; ++i)
        m_keyList->addItem(m_systemDialog && i == 7 ? "No Key Signature" : kKeyNames[i]);
    layout->addWidget(m_keyList, top + 2, 1);
    auto* major = new QRadioButton("Major", this);
    major->setObjectName("20952");
    auto* minor = new QRadioButton("Minor", this);
    minor->setObjectName("20953");
    m_modeGroup = new QButtonGroup(this);
    // The button ids 0 and 1 are the values of m_mode, which InitDialog and ReadFields use
    // directly.
    m_modeGroup->addButton(major, 0);
    m_modeGroup->addButton(minor, 1);
    layout->addWidget(major, top + 2, 2);
    layout->addWidget(minor, top + 2, 3);
    auto* ok = MakeButton(this, 1, "OK");
    ok->setDefault(true);
    auto* cancel = MakeButton(this, 2, "Cancel");
    layout->addWidget(ok, 0, 4);
    layout->addWidget(cancel, 1, 4);
    // accept is virtual, so OK reaches the override and its field checks although the base class
    // is named here.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited is sent for typing only, not for setText, so the corrections TempoEdited and
    // Synchronise write do not come back here.
    connect(m_tempoEdit, &QLineEdit::textEdited, this, [this](const QString& text) { TempoEdited(text); });
    connect(m_tempoEdit, &QLineEdit::editingFinished, this, [this] { TempoLeft(); });
    // m_syncing is set while code moves the bar; only a move by the user is passed on to the tempo
    // field.
    connect(m_tempoBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_syncing)
            Synchronise(value);
    });
}

// Runs once: a second fill would reset what the user has chosen, since exec and accept both call
// it.
void CMidiMetreDialog::InitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    m_numeratorList->clear();
    for (int n = 1; n <= 32; ++n)
        m_numeratorList->addItem(QString::number(n));
    m_numeratorList->setCurrentIndex(m_numerator >= 1 && m_numerator <= 32 ? m_numerator - 1 : -1);
    m_denominatorList->clear();
    int denominatorIndex = -1;
    // Offers 1, 2, 4 up to 64, so the position is the exponent: a denominator of 4 selects index
    // 2. A value that is no power of two in that range selects nothing.
    for (int i = 0, value = 1; i < 7; ++i, value *= 2) {
        m_denominatorList->addItem(QString::number(value));
        if (value == m_denominator)
            denominatorIndex = i;
    }
    m_denominatorList->setCurrentIndex(denominatorIndex);
    m_keyList->setCurrentIndex(m_keyIndex >= 0 && m_keyIndex < 15 ? m_keyIndex : -1);
    m_modeGroup->button(m_mode ? 1 : 0)->setChecked(true);
    // Setting the range can already move the bar, and a tempo outside 20 to 300 is clamped by it.
    // Without the guard that clamped value would replace m_tempo; a tempo of 0 would turn into 20
    // just by opening the dialog.
    m_syncing = true;
    m_tempoBar->setRange(kTempoMinimum, kTempoMaximum);
    m_tempoBar->setValue(m_tempo);
    m_syncing = false;
    m_tempoEdit->setText(QString::number(m_tempo));
    // Both texts start equal to the field: m_lastGoodTempo is what a refused keystroke falls back
    // to, m_syncedTempo tells TempoLeft that nothing was changed.
    m_lastGoodTempo = m_syncedTempo = m_tempoEdit->text();
}

int CMidiMetreDialog::exec()
{
    InitDialog();
    return QDialog::exec();
}

// Meaningful only after an accepted OK. Until ReadFields runs, m_numerator holds the metre's own
// number; afterwards it holds the list index, so index 2 gives 3 and an empty selection of -1
// gives 0.
int CMidiMetreDialog::GetNumerator() const
{
    return m_numerator >= 0 && m_numerator < 32 && m_initialised ? m_numerator + 1 : 0;
}

// The same change of meaning applies here: after OK m_denominator is the index, and 3 gives 1 << 3
// = 8.
int CMidiMetreDialog::GetDenominator() const
{
    return m_denominator >= 0 && m_denominator < 7 && m_initialised ? 1 << m_denominator : 0;
}

void CMidiMetreDialog::TempoEdited(const QString& text)
{
    // Empty text counts as digits but not as zeros, so the field can be cleared before a new
    // number is typed. "0" is refused, while "05" passes; typing a letter after "12" puts "12"
    // back.
    const bool digits = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    const bool zeros = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c == '0'; });
    if (!digits || zeros) {
        m_tempoEdit->setText(m_lastGoodTempo);
        QApplication::beep();
        m_tempoEdit->selectAll();
        return;
    }
    m_lastGoodTempo = text;
}

void CMidiMetreDialog::TempoLeft()
{
    const QString text = m_tempoEdit->text();
    // An untouched field keeps its value (a document without a tempo shows 0).
    if (text == m_syncedTempo)
        return;
    // The system dialog restores the last tempo at once. The file dialog leaves the field as it
    // is, and ReadFields then asks for an integer if OK is pressed.
    if (text.isEmpty() || !text.at(0).isDigit()) {
        QApplication::beep();
        m_tempoEdit->selectAll();
        if (m_systemDialog)
            Synchronise(m_tempo);
        return;
    }
    // A number too large for an int converts to 0, which Synchronise raises to 1.
    Synchronise(text.toInt());
}

// Brings m_tempo, the bar and the field to one value, whether the change came from the bar or from
// the field.
void CMidiMetreDialog::Synchronise(int tempo)
{
    m_tempo = std::max(tempo, 1);
    m_syncing = true;
    // The bar's range is widened first, because setValue would otherwise clamp: for a tempo of 400
    // the maximum goes from 300 to 400. The range is not narrowed again while the dialog lives.
    if (m_tempo < m_tempoBar->minimum())
        m_tempoBar->setMinimum(m_tempo);
    if (m_tempo > m_tempoBar->maximum())
        m_tempoBar->setMaximum(m_tempo);
    m_tempoBar->setValue(m_tempo);
    m_syncing = false;
    m_tempoEdit->setText(QString::number(m_tempo));
    m_lastGoodTempo = m_syncedTempo = m_tempoEdit->text();
}

// The tempo is checked before any member is written, so a refused OK changes nothing here. The
// typed number is taken as it stands, which lets an untouched 0 through.
bool CMidiMetreDialog::ReadFields()
{
    int tempo = 0;
    if (!ParseInteger(m_tempoEdit->text(), tempo)) {
        ShowMessage(kStringEnterInteger);
        m_tempoEdit->setFocus();
        return false;
    }
    m_tempo = tempo;
    // From here on the metre members hold list indices instead of metre values, the form
    // GetNumerator and GetDenominator expect. A key list without a selection is read as index 7,
    // no accidentals.
    m_numerator = m_numeratorList->currentIndex();
    m_denominator = m_denominatorList->currentIndex();
    m_keyIndex = m_keyList->currentIndex() >= 0 ? m_keyList->currentIndex() : 7;
    m_mode = m_modeGroup->checkedId() == 1 ? 1 : 0;
    return true;
}

void CMidiMetreDialog::accept()
{
    InitDialog();
    if (ReadFields())
        QDialog::accept();
}

// ======================================================================
// CMidiFileDialog

CMidiFileDialog::CMidiFileDialog(CMidiPart* part, QWidget* parent) : CMidiMetreDialog(parent, false)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle("File Settings");
    CMidi* midi = part ? part->GetDocument() : nullptr;
    TakeBar(part ? part->GetFirstSystem() : nullptr);
    // A document without an initial tempo leaves m_tempo at 0. Otherwise microseconds per quarter
    // become beats per minute: 500000 is 120.
    if (midi && midi->GetInitialTempo())
        m_tempo = ConvertTempoMicrosecondsBpm(midi->GetInitialTempo()->GetMicrosecondsPerQuarter());
    if (const CScore* score = midi ? midi->GetScore() : nullptr)
        m_instrumentSystem = score->GetInstrumentTable().GetInstrumentNameSet();
    BuildControls(0);
    // The cast relies on BuildControls having just installed a QGridLayout, so this order has to
    // stay.
    auto* layout = static_cast<QGridLayout*>(this->layout());
    layout->addWidget(new QLabel("Time &Base:", this), 3, 0);
    m_timeBaseList = new QComboBox(this);
    m_timeBaseList->setObjectName("20948");
    m_timeBaseList->setEditable(true);
    for (const char* base : kTimeBases)
        m_timeBaseList->addItem(base);
    m_timeBaseList->setEditText(QString::number(midi ? midi->GetTicksPerQuarter() : CMidi::kDefaultTicksPerQuarter));
    layout->addWidget(m_timeBaseList, 3, 1);
    layout->addWidget(new QLabel("ticks / quater note", this), 3, 2, 1, 2);
    layout->addWidget(new QLabel("&Instruments identification system:", this), 4, 0, 1, 2);
    m_systemList = new QComboBox(this);
    m_systemList->setObjectName("20981");
    // An entry's position is the stored number of the system, so reordering the list would change
    // what saved values mean.
    for (const char* name : {"General Midi", "MT - 32", "Numeric", ""})
        m_systemList->addItem(name);
    // A stored value the list cannot show selects nothing and stays as it is.
    m_systemList->setCurrentIndex(m_instrumentSystem >= 0 && m_instrumentSystem < m_systemList->count() ? m_instrumentSystem : -1);
    layout->addWidget(m_systemList, 4, 2, 1, 2);
}

bool CMidiFileDialog::ReadFields()
{
    // A time base of 0, of letters or past a MIDI file's division would break every tick conversion.
    int timeBase = 0;
    if (!ParseInteger(m_timeBaseList->currentText(), timeBase) || timeBase < 1 || timeBase > kLargestTimeBase) {
        ShowMessage(kStringTimeBaseRange, MB_OK | MB_ICONWARNING, {"1", "32767"});
        m_timeBaseList->setFocus();
        return false;
    }
    // The members of this class are written only after the base class has accepted its own fields,
    // so a refused OK leaves the earlier time base in place.
    if (!CMidiMetreDialog::ReadFields())
        return false;
    m_timeBase = timeBase;
    if (m_systemList->currentIndex() >= 0)
        m_instrumentSystem = m_systemList->currentIndex();
    return true;
}

// ======================================================================
// CMidiSystemDialog

CMidiSystemDialog::CMidiSystemDialog(CMidiSystem* bar, QWidget* parent) : CMidiMetreDialog(parent, true)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle("System Settings");
    TakeBar(bar);
    CMidiPart* part = bar ? bar->GetPart() : nullptr;
    CMidi* midi = part ? part->GetDocument() : nullptr;
    // The search time lies one tick past the bar's start. A midi pointer can only come from a bar,
    // so bar is not null here. If no event is found, the document's initial tempo is used.
    const CMidiTempo* tempo = midi ? midi->FindTempoEvent(bar->GetStartTime() + 1) : nullptr;
    if (!tempo && midi)
        tempo = midi->GetInitialTempo();
    if (tempo)
        m_tempo = ConvertTempoMicrosecondsBpm(tempo->GetMicrosecondsPerQuarter());
    BuildControls(0);
}

// ======================================================================
// CMidiTrackDialog

CMidiTrackDialog::CMidiTrackDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle("Track Properties");
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("&Name:", this), 0, 0);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName("20928");
    layout->addWidget(m_nameEdit, 0, 1, 1, 2);
    m_transposeLabel = new QLabel("&Transpose:", this);
    m_transposeLabel->setObjectName("20934");
    layout->addWidget(m_transposeLabel, 1, 0);
    m_transposeEdit = new QLineEdit("0", this);
    m_transposeEdit->setObjectName("20935");
    layout->addWidget(m_transposeEdit, 1, 1);
    m_transposeLabel->setBuddy(m_transposeEdit);
    m_transposeBar = new QScrollBar(Qt::Vertical, this);
    m_transposeBar->setObjectName("20942");
    // The bar serves as a pair of step arrows: it rests at 0 between -1 and 1, leaving room to
    // step either way.
    m_transposeBar->setRange(-1, 1);
    m_transposeBar->setValue(0);
    layout->addWidget(m_transposeBar, 1, 2);
    for (auto [id, text] : {std::pair{20940, "&Muted"}, std::pair{20941, "T&empo"}}) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(QString::number(id));
        box->hide();
    }
    auto* ok = MakeButton(this, 1, "OK");
    ok->setDefault(true);
    auto* cancel = MakeButton(this, 2, "Cancel");
    layout->addWidget(ok, 0, 3);
    layout->addWidget(cancel, 1, 3);
    const std::pair<int, const char*> buttons[] = {{20484, "&New Track"},   {20488, "D&uplicate Track"},
                                                   {20485, "&Delete Track"}, {20486, "Piano &Roll"},
                                                   {20487, "Event &List"}};
    int row = 2;
    for (const auto& [id, text] : buttons)
        layout->addWidget(MakeButton(this, id, text), row++, 3);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(GetButton(20484), &QPushButton::clicked, this, [this] { NewTrack(); });
    connect(GetButton(20488), &QPushButton::clicked, this, [this] { DuplicateTrack(); });
    connect(GetButton(20485), &QPushButton::clicked, this, [this] { DeleteTrack(); });
    connect(GetButton(20486), &QPushButton::clicked, this, [this] { OpenView(kPianoRollView); });
    connect(GetButton(20487), &QPushButton::clicked, this, [this] { OpenView(kEventListView); });
    connect(m_transposeEdit, &QLineEdit::textEdited, this, [this](const QString& text) { TransposeEdited(text); });
    // Qt sends actionTriggered before the new position becomes the value, so putting the slider
    // back to 0 keeps both arrows usable. On a vertical bar the upper arrow is the subtracting
    // step, hence its +1.
    connect(m_transposeBar, &QScrollBar::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderSingleStepSub)
            StepTransposition(1);
        else if (action == QAbstractSlider::SliderSingleStepAdd)
            StepTransposition(-1);
        m_transposeBar->setSliderPosition(0);
    });
}

// Null for an id that no button carries. The constructor can use it only after the buttons have
// been made.
QPushButton* CMidiTrackDialog::GetButton(int id) const
{
    return findChild<QPushButton*>(QString::number(id));
}

// Without a track nothing is marked as done, so a later call can still initialise once SetTrack
// has been called. A transaction set by the opener is kept; otherwise the document's own is used.
void CMidiTrackDialog::InitDialog()
{
    if (m_initialised || !m_track)
        return;
    m_initialised = true;
    CMidi* midi = MidiOf(m_track);
    if (!m_transaction && midi)
        m_transaction = midi->GetEditTransaction();
    CMidiPart* part = m_track->GetPart();
    // The base track counts as the meta track only when it comes first in a part with further
    // tracks. It can't be deleted, duplicated, transposed or shown in the piano roll, but its name
    // stays editable.
    const bool meta = m_track->IsBaseTrack() && part && part->GetTrackIndex(m_track) == 0 && part->GetTrackCount() > 1;
    const bool editable = m_track->IsEditable();
    const bool deletable = part && part->CanDeleteTrack(m_track);
    const bool linked = part && part->GetScorePart() != nullptr;
    GetButton(20484)->setEnabled(IsFormat1Midi(midi));
    GetButton(20485)->setEnabled(!meta && editable && deletable);
    GetButton(20486)->setEnabled(!meta);
    GetButton(20487)->setEnabled(true);
    GetButton(20488)->setEnabled(!meta && editable && !linked);
    for (QWidget* control : {static_cast<QWidget*>(m_transposeLabel), static_cast<QWidget*>(m_transposeEdit),
                             static_cast<QWidget*>(m_transposeBar)})
        control->setEnabled(!meta && editable);
    m_name = m_track->GetDisplayName();
    m_nameEdit->setText(QString::fromStdString(m_name));
    m_transposeEdit->setText("0");
    m_lastGoodTransposition = "0";
}

int CMidiTrackDialog::exec()
{
    InitDialog();
    return QDialog::exec();
}

void CMidiTrackDialog::TransposeEdited(const QString& text)
{
    // A sign alone is a number being typed; OK still asks for an integer.
    if (text == "-" || text == "+") {
        // Remembering the lone sign lets "-" grow into "-5"; a refused next character falls back
        // to the sign.
        m_lastGoodTransposition = text;
        return;
    }
    int value = 0;
    // Empty text does not parse either, so deleting the last digit brings the previous text back
    // with a beep.
    if (!ParseInteger(text, value) || text.trimmed() != text || std::abs(value) > kTransposeLimit) {
        m_transposeEdit->setText(m_lastGoodTransposition);
        QApplication::beep();
        return;
    }
    m_lastGoodTransposition = text;
}

// setText does not send textEdited, so the check is called by hand. At 64 a step up writes "65",
// which TransposeEdited replaces with "64" again; a lone sign counts as 0, so a step up gives 1.
void CMidiTrackDialog::StepTransposition(int delta)
{
    int value = 0;
    ParseInteger(m_transposeEdit->text(), value);
    const QString text = QString::number(value + delta);
    m_transposeEdit->setText(text);
    TransposeEdited(text);
}

void CMidiTrackDialog::UpdateViews()
{
    if (CMidi* midi = MidiOf(m_track))
        if (CScoreDocModel* model = midi->GetDocument())
            model->UpdateMidiViews(nullptr, 0, nullptr);
}

void CMidiTrackDialog::accept()
{
    InitDialog();
    int transposition = 0;
    // Checked before the first edit, so a field such as "-" keeps the dialog open with neither the
    // name nor the pitches changed.
    if (!ParseInteger(m_transposeEdit->text(), transposition)) {
        ShowMessage(kStringEnterInteger);
        return;
    }
    if (m_track && m_transaction) {
        const std::string name = m_nameEdit->text().toStdString();
        // Name and transposition are separate edits with their own labels, and each is skipped
        // when there is nothing to change: an unaltered name, or a transposition of 0.
        if (name != m_track->GetDisplayName()) {
            m_transaction->Begin(kLabelChangeStaffName);
            RenameTrack(m_track, m_transaction, name);
            m_transaction->End();
        }
        if (transposition != 0 && m_track->IsEditable()) {
            m_transaction->Begin(kLabelTranspose);
            m_track->TransposeAsEdit(m_transaction, transposition, false);
            m_transaction->End();
            // What the transposition marked stale, else the part in two passes.
            CMidiPart* part = m_track->GetPart();
            CPart* scorePart = part ? part->GetScorePart() : nullptr;
            if (CScore* score = scorePart ? scorePart->GetScore() : nullptr)
                RefreshScoreAfterStep(*score, m_transaction, scorePart, 2);
        }
        UpdateViews();
    }
    QDialog::accept();
}

// The new track goes to the end of the part and takes the typed name. m_track then points to it,
// so the accept below applies a typed transposition to the new track and leaves the old one as it
// was. If nothing was inserted, accept works on the original track.
void CMidiTrackDialog::NewTrack()
{
    InitDialog();
    CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
    if (part && m_transaction && IsFormat1Midi(part->GetDocument())) {
        m_name = m_nameEdit->text().toStdString();
        if (CMidiTrack* made = CMidiTrack::InsertMidiTrackEdit(m_transaction, part, part->GetTrackCount(), m_name))
            m_track = made;
    }
    accept();
}

void CMidiTrackDialog::DuplicateTrack()
{
    InitDialog();
    CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
    // The button's state is tested again because this method is public and can be called without a
    // click; it carries the meta-track and linked-part conditions set in InitDialog.
    if (!part || !m_transaction || !m_track->IsEditable() || !GetButton(20488)->isEnabled())
        return;
    m_transaction->Begin(kLabelAddTrack);
    // The copy gets the name the track had when the dialog was filled, not a newly typed one.
    // Typed changes go to the original, since m_track does not move to the copy.
    CMidiTrack* made = CMidiTrack::InsertMidiTrackEdit(m_transaction, part, part->GetTrackCount(), m_name);
    if (made) {
        // The marks are set for the copying and cleared afterwards, inside the same transaction as
        // the insertion. The events are pasted at the clipboard's own start time, so they keep
        // their place in the new track.
        m_track->SetStoredMarkAll(true, true);
        CMidiClipboard clipboard;
        if (clipboard.CopyTrack(m_track))
            clipboard.PasteIntoPart(part, 1, clipboard.GetStartTime(), part->GetTrackIndex(made),
                                    CMidiClipboard::kMerge, true, false);
        m_track->SetStoredMarkAll(false, true);
    }
    m_transaction->End();
    accept();
}

void CMidiTrackDialog::DeleteTrack()
{
    InitDialog();
    CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
    if (!part || !m_transaction || !m_track->IsEditable() || !part->CanDeleteTrack(m_track))
        return;
    // Fetched before the deletion because the way to the document leads through the track.
    // UpdateViews can't be used below for the same reason: it starts from m_track, which is null
    // by then.
    CMidi* midi = part->GetDocument();
    m_track->DeleteTrackAsEdit(m_transaction);
    m_track = nullptr;
    if (CScoreDocModel* model = midi ? midi->GetDocument() : nullptr)
        model->UpdateMidiViews(nullptr, 0, nullptr);
    // Calls the base class directly, so a typed name or transposition is dropped and can't hold
    // the dialog open. GetTrack returns null afterwards, which tells the opener that the track is
    // gone.
    QDialog::accept();
}

void CMidiTrackDialog::OpenView(int kind)
{
    InitDialog();
    // The opener runs first, while m_track is still the chosen track; accept then applies the
    // fields, and its UpdateViews call comes after the new view has been opened.
    if (m_track && m_opener)
        m_opener(kind, m_track->GetPart(), m_track);
    accept();
}
