/*
 * Shows the options for turning MIDI into a score and keeps them in m_model, with the widgets as a
 * view of it. A change to a quantization control goes to the model at once, and Refresh() then
 * writes the model's state back to the widgets, since one setting can decide which others are
 * enabled. The voicing and density controls have no handlers and are read in accept().
 * m_refreshing stops the widget signals that Refresh() itself causes from coming back as user
 * input.
 */
#include "midiviews/dialogs/Midi2ScoreDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "midi/Midi.h"
#include "platform/StringTable.h"

namespace {

// The string table's text wins; the fallback appears when the table yields an empty string.
QString Text(uint32_t id, const char* fallback)
{
    const std::string& text = LoadResString(id);
    return QString::fromStdString(text.empty() ? std::string(fallback) : text);
}

} // namespace

// midi may be null: the model then starts as if the data were split by channel, and the grid
// getters use the default resolution.
CMidi2ScoreDialog::CMidi2ScoreDialog(CMidi* midi, QWidget* parent)
    : QDialog(parent), m_midi(midi), m_model(midi ? midi->IsSplitByChannel() : true)
{
    setWindowTitle("MIDI To ENF");
    auto* quantization = new QGroupBox("Quantization", this);
    auto* grid = new QGridLayout(quantization);
    m_none = new QCheckBox("&None", quantization);
    m_noteOnLabel = new QLabel("NoteOn", quantization);
    // Left without text, because Refresh() names it after the quantize mode.
    m_noteEndLabel = new QLabel(quantization);
    m_noteOn = new QComboBox(quantization);
    m_noteEnd = new QComboBox(quantization);
    // Both boxes get the same entries in the same order, so a box index is directly the grid index
    // kept in the options.
    for (int i = 0; i < kGridEntryCount; ++i) {
        m_noteOn->addItem(GridEntryText(i));
        m_noteEnd->addItem(GridEntryText(i));
    }
    m_modeOff = new QRadioButton("NoteOn / Note&Off", quantization);
    m_modeDuration = new QRadioButton("NoteOn / Note&Duration", quantization);
    m_shorten = new QRadioButton("S&horten", quantization);
    m_lengthen = new QRadioButton("&Lengthen", quantization);
    m_justify = new QRadioButton("&Justify", quantization);
    m_tuplets = new QCheckBox("Interpret &Tuplets", quantization);
    m_tuplets->setEnabled(false);
    // The five radio buttons share one parent and would exclude each other without these two
    // groups. The ids are the values handed to SetQuantizeMode.
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_modeOff, 0);
    modes->addButton(m_modeDuration, 1);
    // These ids go to SetRounding and must agree with the order in GetRoundingRadio.
    auto* roundings = new QButtonGroup(this);
    roundings->addButton(m_shorten, 0);
    roundings->addButton(m_lengthen, 1);
    roundings->addButton(m_justify, 2);
    grid->addWidget(m_none, 0, 0, 1, 2);
    grid->addWidget(m_noteOnLabel, 1, 0);
    grid->addWidget(m_noteOn, 1, 1);
    grid->addWidget(m_noteEndLabel, 2, 0);
    grid->addWidget(m_noteEnd, 2, 1);
    grid->addWidget(m_modeOff, 3, 0, 1, 2);
    grid->addWidget(m_modeDuration, 4, 0, 1, 2);
    auto* roundingRow = new QHBoxLayout;
    roundingRow->addWidget(m_shorten);
    roundingRow->addWidget(m_lengthen);
    roundingRow->addWidget(m_justify);
    grid->addLayout(roundingRow, 5, 0, 1, 2);
    grid->addWidget(m_tuplets, 6, 0, 1, 2);

    auto* voicing = new QGroupBox("Staff Voicing", this);
    auto* voicingLayout = new QGridLayout(voicing);
    m_byChannel = new QCheckBox("By MIDI &Channel", voicing);
    m_smoothVoices = new QCheckBox("Smooth &Voices", voicing);
    m_voices = new QComboBox(voicing);
    // The options keep the index and not the number: choosing "3" stores 2.
    for (const char* entry : {"1", "2", "3", "4"})
        m_voices->addItem(entry);
    voicingLayout->addWidget(m_byChannel, 0, 0, 1, 2);
    voicingLayout->addWidget(m_smoothVoices, 1, 0, 1, 2);
    voicingLayout->addWidget(new QLabel("Maximum voices", voicing), 2, 0);
    voicingLayout->addWidget(m_voices, 2, 1);

    auto* density = new QGroupBox("Density", this);
    auto* densityLayout = new QGridLayout(density);
    m_divideByBeats = new QCheckBox("Divide by &Beats", density);
    m_measuresPerSystem = new QComboBox(density);
    // "Auto" takes index 0, so here the index equals the number shown: "4" is stored as 4.
    for (const char* entry : {"Auto", "1", "2", "3", "4", "5", "6"})
        m_measuresPerSystem->addItem(entry);
    m_systemsPerPage = new QComboBox(density);
    m_systemsPerPage->addItem("Auto");
    auto* measuresLabel = new QLabel("Measures per S&ystem", density);
    measuresLabel->setBuddy(m_measuresPerSystem);
    auto* systemsLabel = new QLabel("Systems per &Page", density);
    systemsLabel->setBuddy(m_systemsPerPage);
    densityLayout->addWidget(m_divideByBeats, 0, 0, 1, 2);
    densityLayout->addWidget(measuresLabel, 1, 0);
    densityLayout->addWidget(m_measuresPerSystem, 1, 1);
    densityLayout->addWidget(systemsLabel, 2, 0);
    densityLayout->addWidget(m_systemsPerPage, 2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMidi2ScoreDialog::accept);
    // Cancel skips accept(), so voicing and density stay unread. Quantization changes are in
    // m_model by then, so its options count as chosen only after OK.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* columns = new QHBoxLayout;
    auto* right = new QVBoxLayout;
    right->addWidget(voicing);
    right->addWidget(density);
    columns->addWidget(quantization);
    columns->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);

    // The first fill comes before the connections, so it calls no handler.
    Refresh();
    connect(m_none, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing)
            return;
        m_model.SetNone(on);
        // Turning None off also passes the stored mode through SetQuantizeMode again, instead of
        // just clearing the flag.
        if (!on)
            m_model.SetQuantizeMode(m_model.GetOptions().quantizeMode);
        Refresh();
    });
    connect(m_noteOn, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_refreshing)
            return;
        // The model may answer a new index with further changes, so the whole view is refreshed
        // and not just this box.
        m_model.NoteOnChanged(index);
        Refresh();
    });
    connect(m_noteEnd, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_refreshing)
            return;
        m_model.NoteEndChanged(index);
        Refresh();
    });
    // idClicked comes from clicks and not from setChecked, so the two radio groups need no
    // m_refreshing test.
    connect(modes, &QButtonGroup::idClicked, this, [this](int id) {
        m_model.SetQuantizeMode(id);
        Refresh();
    });
    connect(roundings, &QButtonGroup::idClicked, this, [this](int id) {
        m_model.SetRounding(id);
        Refresh();
    });
}

CMidi2ScoreDialog::~CMidi2ScoreDialog() = default;

QRadioButton* CMidi2ScoreDialog::GetRoundingRadio(int rounding) const
{
    // Any value other than 0 or 1 gives the Justify button.
    return rounding == 0 ? m_shorten : rounding == 1 ? m_lengthen : m_justify;
}

// The grid is worked out from the MIDI data's own ticks per quarter, so the same choice can give
// different tick counts for different files.
int32_t CMidi2ScoreDialog::GetNoteOnGrid() const
{
    return m_model.GetNoteOnGrid(m_midi ? m_midi->GetTicksPerQuarter() : CMidi::kDefaultTicksPerQuarter);
}

// Uses the same resolution and fallback as GetNoteOnGrid, so both grids are in the same ticks.
int32_t CMidi2ScoreDialog::GetDurationGrid() const
{
    return m_model.GetDurationGrid(m_midi ? m_midi->GetTicksPerQuarter() : CMidi::kDefaultTicksPerQuarter);
}

void CMidi2ScoreDialog::Refresh()
{
    // setChecked and setCurrentIndex emit the signals connected in the constructor, and those
    // handlers would change the model and call Refresh() again. A return added before the flag is
    // cleared would leave the check box and both grid boxes dead.
    m_refreshing = true;
    const CMidi2ScoreOptions& o = m_model.GetOptions();
    m_none->setChecked(o.none);
    m_noteOn->setCurrentIndex(o.noteOnGrid);
    m_noteEnd->setCurrentIndex(o.noteEndGrid);
    const bool quantize = m_model.AreQuantizeControlsEnabled();
    for (QWidget* w : std::initializer_list<QWidget*>{m_noteOn, m_noteEnd, m_noteOnLabel, m_noteEndLabel, m_modeOff,
                                                      m_modeDuration})
        w->setEnabled(quantize);
    const bool rounding = m_model.AreRoundingRadiosEnabled();
    for (QRadioButton* r : {m_shorten, m_lengthen, m_justify})
        r->setEnabled(rounding);
    // Checking one button unchecks the rest of its group, so setting the chosen one is enough.
    // Disabled buttons still show the stored choice.
    GetModeRadio(o.quantizeMode)->setChecked(true);
    GetRoundingRadio(o.rounding)->setChecked(true);
    m_noteEndLabel->setText(m_model.GetNoteEndLabelId() == 24617 ? Text(24617, "NoteOff") : Text(24618, "NoteDuration"));
    m_tuplets->setChecked(o.interpretTuplets);
    m_tuplets->setEnabled(false);
    m_byChannel->setChecked(o.byChannel);
    m_byChannel->setEnabled(m_model.IsByChannelEnabled());
    m_smoothVoices->setChecked(o.smoothVoices);
    m_divideByBeats->setChecked(o.divideByBeats);
    m_voices->setCurrentIndex(o.maximumVoices);
    m_measuresPerSystem->setCurrentIndex(o.measuresPerSystem);
    m_systemsPerPage->setCurrentIndex(o.systemsPerPage);
    m_refreshing = false;
}

// Copies the controls that have no handlers into the model before the dialog closes, so the
// options are complete once exec() returns.
void CMidi2ScoreDialog::accept()
{
    CMidi2ScoreOptions& o = m_model.Options();
    o.byChannel = m_byChannel->isChecked();
    o.smoothVoices = m_smoothVoices->isChecked();
    o.divideByBeats = m_divideByBeats->isChecked();
    // A combo box with no current entry reports -1; it is stored as 0, the first entry.
    o.maximumVoices = std::max(m_voices->currentIndex(), 0);
    o.measuresPerSystem = std::max(m_measuresPerSystem->currentIndex(), 0);
    o.systemsPerPage = std::max(m_systemsPerPage->currentIndex(), 0);
    QDialog::accept();
}
