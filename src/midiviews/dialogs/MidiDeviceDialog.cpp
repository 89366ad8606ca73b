/*
 * Lets the user pick MIDI input and output devices and turns the picks into bit masks. The
 * constructor starts with the enumerated devices and the port manager's masks, and
 * RunMidiDeviceDialog then replaces both with the caller's choice. A row number in a list is also
 * the index into the device vector of that side, so code that replaces a vector has to refill the
 * lists. The output selection is corrected while the user clicks, but the masks are computed from
 * the selection only in accept.
 */
#include "midiviews/dialogs/MidiDeviceDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "platform/Profile.h"

namespace {

// Items listed of each kind.
constexpr int kListedDevices = 32;

// Expects an empty list, because the second loop takes row i to be device i. The device id goes
// into the item data, and the mask is tested by that id, not by the row.
template <typename Devices>
void FillList(QListWidget* list, const Devices& devices, uint32_t mask)
{
    // Devices past the limit get no row and so cannot be selected: 40 devices give 32 rows.
    const int count = std::min<int>(static_cast<int>(devices.size()), kListedDevices);
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(QString::fromLocal8Bit(devices[static_cast<size_t>(i)].caps.name), list);
        item->setData(Qt::UserRole, devices[static_cast<size_t>(i)].id);
    }
    for (int i = 0; i < count; ++i)
        if (IsMidiDeviceInMask(devices[static_cast<size_t>(i)].id, mask))
            list->item(i)->setSelected(true);
}

// The mask and profile text of the selected items, in list order.
template <typename Devices>
uint32_t CollectSelection(const QListWidget* list, const Devices& devices, std::string& text)
{
    // The loop stops at the shorter of list and vector, as the list may hold fewer rows than there
    // are devices. Names are appended to text, which the caller passes in empty; selecting A and B
    // gives "A", newline, "B", newline.
    uint32_t mask = 0;
    for (int i = 0; i < list->count() && static_cast<size_t>(i) < devices.size(); ++i) {
        if (!list->item(i)->isSelected())
            continue;
        mask |= MidiDeviceMaskBit(list->item(i)->data(Qt::UserRole).toInt());
        text += devices[static_cast<size_t>(i)].caps.name;
        text += '\n';
    }
    return mask;
}

} // namespace

CMidiDeviceDialog::CMidiDeviceDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("20602");
    setWindowTitle("Midi devices");
    auto* layout = new QGridLayout(this);
    auto* inputLabel = new QLabel("&Input:", this);
    inputLabel->setObjectName("20979");
    m_inputList = new QListWidget(this);
    m_inputList->setObjectName("20977");
    m_inputList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    inputLabel->setBuddy(m_inputList);
    auto* outputLabel = new QLabel("&Output:", this);
    outputLabel->setObjectName("20980");
    m_outputList = new QListWidget(this);
    m_outputList->setObjectName("20978");
    m_outputList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outputLabel->setBuddy(m_outputList);
    auto* refresh = new QPushButton("Refresh Midi Devices", this);
    refresh->setObjectName("20981");
    m_modWheel = new QCheckBox("Use Mod Wheel Controller for Velocity", this);
    m_modWheel->setObjectName("2124");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(inputLabel, 0, 0);
    layout->addWidget(m_inputList, 1, 0);
    layout->addWidget(outputLabel, 0, 1);
    layout->addWidget(m_outputList, 1, 1);
    layout->addWidget(refresh, 2, 0);
    layout->addWidget(m_modWheel, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
    // Each selection change in the output list runs the rule for row 0, including changes made by
    // code unless signals are blocked or m_adjusting is set.
    connect(m_outputList, &QListWidget::itemSelectionChanged, this, [this] { OnSelChangeOutputs(); });
    connect(refresh, &QPushButton::clicked, this, [this] { OnRefreshDevices(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CMidiDeviceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMidiDeviceDialog::reject);
    LoadDevices();
    FillDeviceLists();
}

CMidiDeviceDialog::~CMidiDeviceDialog() = default;

// Takes the masks from the port manager again, so selections not yet confirmed with OK are
// forgotten once the lists are refilled.
void CMidiDeviceDialog::LoadDevices()
{
    m_inputs = EnumerateMidiInDevices();
    m_outputs = EnumerateMidiOutDevices();
    const CMidiPortManager* ports = CMidiPortManager::Get();
    m_outputMask = ports->GetOutputMask();
    m_inputMask = ports->GetInputMask();
}

void CMidiDeviceDialog::SetChoice(const MidiDeviceChoice& choice)
{
    m_outputs = choice.outputs;
    m_inputs = choice.inputs;
    m_outputMask = choice.outputMask;
    m_inputMask = choice.inputMask;
    m_modWheel->setChecked(choice.modWheelVelocity);
    FillDeviceLists();
}

// Reads the stored masks, not the rows, so a changed selection shows up here only after accept has
// run.
MidiDeviceChoice CMidiDeviceDialog::GetChoice() const
{
    MidiDeviceChoice choice;
    choice.outputs = m_outputs;
    choice.inputs = m_inputs;
    choice.outputMask = m_outputMask;
    choice.inputMask = m_inputMask;
    choice.modWheelVelocity = m_modWheel->isChecked();
    return choice;
}

void CMidiDeviceDialog::FillDeviceLists()
{
    // Clearing and filling would otherwise trigger OnSelChangeOutputs on a half-filled list, which
    // would select row 0 or deselect other rows.
    const QSignalBlocker blockOutputs(m_outputList);
    m_inputList->clear();
    m_outputList->clear();
    FillList(m_inputList, m_inputs, m_inputMask);
    FillList(m_outputList, m_outputs, m_outputMask);
}

void CMidiDeviceDialog::OnSelChangeOutputs()
{
    if (m_adjusting || m_outputList->count() == 0)
        return;
    // setSelected emits the same signal again before it returns; the flag keeps those nested calls
    // from acting. With rows 0 and 2 selected, row 2 is deselected and row 0 stays.
    m_adjusting = true;
    const QList<QListWidgetItem*> selected = m_outputList->selectedItems();
    if (selected.isEmpty()) {
        m_outputList->item(0)->setSelected(true);
    } else if (selected.size() > 1 && m_outputList->item(0)->isSelected()) {
        // The MIDI Mapper is either the only selected output or not selected.
        for (int i = 1; i < m_outputList->count(); ++i)
            m_outputList->item(i)->setSelected(false);
    }
    m_adjusting = false;
}

void CMidiDeviceDialog::OnRefreshDevices()
{
    LoadDevices();
    FillDeviceLists();
}

void CMidiDeviceDialog::accept()
{
    std::string inputText;
    std::string outputText;
    m_inputMask = CollectSelection(m_inputList, m_inputs, inputText);
    // The lists are filled with signals blocked, so it is possible to reach OK with no output
    // selected. Row 0 is then chosen, and this has to happen before the output mask is collected.
    if (m_outputList->selectedItems().isEmpty() && m_outputList->count() > 0) {
        m_adjusting = true;
        m_outputList->item(0)->setSelected(true);
        m_adjusting = false;
    }
    m_outputMask = CollectSelection(m_outputList, m_outputs, outputText);
    CProfile::App().WriteProfileString("Midi Devs", "InpDevNames", inputText);
    CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", outputText);
    QDialog::accept();
}

// The caller's choice is overwritten only on OK; after Cancel it is unchanged. The profile has by
// then been written by accept itself.
bool RunMidiDeviceDialog(MidiDeviceChoice& choice)
{
    CMidiDeviceDialog dialog;
    dialog.SetChoice(choice);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choice = dialog.GetChoice();
    return true;
}
