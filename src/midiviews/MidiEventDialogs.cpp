/*
 * Two modal dialogs for single MIDI events, and the EditMidiEvent service that runs the first and
 * acts on its answer. The event dialog asks the event for its parameters, builds an editor for
 * those that offer one and applies the editors in an edit transaction on OK; Delete just closes
 * with its own code, and EditMidiEvent does the removal. The new-event dialog fills a type list
 * through a filter mask and refills the subtypes whenever the type changes. Both prepare
 * themselves once, before they are shown, so their options must be set earlier.
 */
#include "midiviews/MidiEventDialogs.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiParam.h"
#include "midiviews/MidiEventListBox.h"
#include "midiviews/MidiView.h"
#include "platform/StringTable.h"

namespace {

constexpr int kLabelChangeEvent = 44149;
constexpr int kLabelDeleteEvent = 44182;
constexpr int kStringUndefinedController = 20583;
constexpr int kStringUndefinedMeta = 20521;

int Dx(int units)
{
    return DialogUnitsX(units);
}
int Dy(int units)
{
    return DialogUnitsY(units);
}

// One parameter's place in the dialog, in dialog units: a label above the frame whose area its
// editor takes. Entry n of kSlots belongs to parameter n + 1, since parameter 0 has no slot and
// goes to the window title.
struct CSlot {
    int labelId;
    int frameId;
    int x;
    int labelY;
    int frameY;
    int width;
};
// Slots of parameters 1 to 9.
constexpr CSlot kSlots[9] = {{20883, 20960, 7, 6, 18, 50},     {20962, 20961, 71, 6, 18, 50},
                             {20881, 20963, 7, 37, 49, 50},    {20886, 20964, 71, 37, 49, 50},
                             {20965, 20966, 7, 68, 80, 192},   {20967, 20968, 7, 99, 111, 192},
                             {20969, 20970, 7, 131, 143, 192}, {20971, 20972, 7, 161, 173, 192},
                             {20973, 20974, 7, 193, 205, 192}};
constexpr int kFrameHeight = 12;
constexpr int kOneRowSlot = 3; // frame 20964

// An entry is offered when its mask shares a bit with the dialog's type filter. 0xF0 and 0xF7
// carry the same mask 0x0010, so that bit brings in both, while either bit of 0x0003 is enough for
// 0x90.
struct CTypeEntry {
    uint16_t mask;
    int status;
};
constexpr CTypeEntry kTypes[] = {{0x0003, 0x90}, {0x0004, 0xB0}, {0x0010, 0xF0}, {0x0010, 0xF7},
                                 {0x0020, 0xC0}, {0x0040, 0xA0}, {0x0080, 0xD0}, {0x0100, 0xE0},
                                 {0x0008, 0xFF}};

} // namespace

// Multiplies before dividing, so the fraction is cut off once at the end: 50 units at an average
// width of 7 pixels give 350 / 4 = 87. The floor of 4 keeps a unit at least one pixel wide with a
// tiny font.
int DialogUnitsX(int units)
{
    const QFontMetrics metrics(QApplication::font());
    return units * std::max(4, metrics.averageCharWidth()) / 4;
}

int DialogUnitsY(int units)
{
    const QFontMetrics metrics(QApplication::font());
    return units * std::max(8, metrics.height()) / 8;
}

// ======================================================================
// CMidiEventDialog

CMidiEventDialog::CMidiEventDialog(CMidiTrackEvent* event, QWidget* parent, bool showDelete)
    : QDialog(parent), m_event(event), m_showDelete(showDelete)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle("Event");
    // The label and frame pairs are made hidden. InitDialog later shows the labels in use, while
    // the frames stay hidden and just lend their geometry to the editors. The push order matters,
    // as both vectors are indexed by parameter number minus one.
    for (const CSlot& slot : kSlots) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(slot.labelId));
        label->setGeometry(Dx(slot.x), Dy(slot.labelY), Dx(slot.width), Dy(10));
        label->hide();
        m_labels.push_back(label);
        auto* frame = new QWidget(this);
        frame->setObjectName(QString::number(slot.frameId));
        frame->setGeometry(Dx(slot.x), Dy(slot.frameY), Dx(slot.width), Dy(kFrameHeight));
        frame->hide();
        m_frames.push_back(frame);
    }
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(Dx(149), Dy(7), Dx(50), Dy(14));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    cancel->setGeometry(Dx(149), Dy(24), Dx(50), Dy(14));
    m_deleteButton = new QPushButton("Delete", this);
    m_deleteButton->setObjectName(QString::number(kDeleteResult));
    m_deleteButton->setGeometry(Dx(149), Dy(41), Dx(50), Dy(14));
    connect(ok, &QPushButton::clicked, this, &CMidiEventDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &CMidiEventDialog::reject);
    connect(m_deleteButton, &QPushButton::clicked, this, &CMidiEventDialog::Delete);
    resize(Dx(206), Dy(223));
}

CMidiEventDialog::~CMidiEventDialog()
{
    // The editors are children of the dialog and would go with it, but they were built on raw
    // parameter pointers, and m_params dies before the QDialog base deletes its children. Deleting
    // them here keeps the order right.
    DestroyEditors();
}

QWidget* CMidiEventDialog::GetEditor(int index) const
{
    return index >= 0 && index < static_cast<int>(m_editors.size()) ? m_editors[static_cast<std::size_t>(index)]
                                                                      : nullptr;
}

QLabel* CMidiEventDialog::GetLabel(int index) const
{
    return index >= 1 && index <= 9 ? m_labels[static_cast<std::size_t>(index - 1)] : nullptr;
}

void CMidiEventDialog::InitDialog()
{
    // Run calls this, and a caller may have done so before. A second pass would overwrite the
    // editor pointers and leave the old widgets behind as children.
    if (m_initialised)
        return;
    m_initialised = true;
    m_editors.assign(CMidiEventListBox::kColumns, nullptr);
    m_params.clear();
    m_params.resize(CMidiEventListBox::kColumns);
    const int layer = m_timeMode != 0 ? kMidiEnteredLayer : 0;
    if (m_event)
        setWindowTitle(QString::fromStdString(m_event->GetParamText(0, layer)));
    const int margin = m_frames[kOneRowSlot]->height();
    int lowest = m_frames[kOneRowSlot]->geometry().bottom() + 1;
    // Parameters past the list box's column count are left out. The loop indexes nine frames with
    // i - 1, so kColumns must not exceed 10.
    const int count = m_event ? std::min(m_event->GetParamCount(), CMidiEventListBox::kColumns) : 0;
    for (int i = 1; i < count; ++i) {
        const QRect frame = m_frames[static_cast<std::size_t>(i - 1)]->geometry();
        // Done before the parameter is made, so a slot without an editor still takes up its
        // height. If parameter 5 is the last, its frame ends at 80 + 12 = 92 units, and the margin
        // of 12 makes the client height about 104.
        lowest = std::max(lowest, frame.bottom() + 1);
        std::unique_ptr<CMidiParam> param = m_event->CreateParam(i);
        if (!param)
            continue;
        param->SetLayer(layer);
        param->Reload();
        QWidget* editor = CreateMidiParamEditor(param.get(), this, frame, i + 3, this);
        m_params[static_cast<std::size_t>(i)] = std::move(param);
        m_editors[static_cast<std::size_t>(i)] = editor;
        if (editor) {
            QLabel* label = m_labels[static_cast<std::size_t>(i - 1)];
            label->setText(QString::fromStdString(m_event->GetParamName(i)));
            label->show();
            editor->show();
        }
    }
    m_clientHeight = lowest + margin;
    resize(width(), m_clientHeight);
    m_deleteButton->setVisible(m_showDelete);
}

int CMidiEventDialog::Run()
{
    InitDialog();
    const int result = exec();
    if (result == QDialog::Accepted)
        return 1;
    return result == kDeleteResult ? kDeleteResult : kCancelResult;
}

void CMidiEventDialog::DestroyEditors()
{
    for (QWidget*& editor : m_editors) {
        delete editor;
        editor = nullptr;
    }
    for (auto& param : m_params)
        param.reset();
}

void CMidiEventDialog::accept()
{
    CMidi* midi = m_event ? m_event->GetMidi() : nullptr;
    CEditTransaction* transaction = midi ? midi->GetEditTransaction() : nullptr;
    if (!transaction)
        return;
    // ApplyEdits reads the editors, so they are destroyed after it, and the views are told once
    // the step is closed and no editor is left. Without a transaction the method has returned
    // above and the dialog stays open.
    transaction->Begin(kLabelChangeEvent);
    const bool changed = CMidiEventListBox::ApplyEdits(m_event, m_params, m_editors);
    DestroyEditors();
    transaction->End();
    if (changed)
        if (CScoreDocModel* model = midi->GetDocument())
            model->UpdateMidiViews(nullptr, kMidiHintFull, nullptr);
    m_editors.clear();
    m_params.clear();
    QDialog::accept();
}

void CMidiEventDialog::reject()
{
    DestroyEditors();
    m_editors.clear();
    m_params.clear();
    QDialog::reject();
}

void CMidiEventDialog::Delete()
{
    // Nothing is removed from the track here. The parameters made from the event are released
    // before Run returns, so none of them outlives the event when the caller removes it.
    DestroyEditors();
    m_editors.clear();
    m_params.clear();
    done(kDeleteResult);
}

// ======================================================================
// CNewEventDialog

CNewEventDialog::CNewEventDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle("Create New Event");
    auto* typeLabel = new QLabel("Event &Type:", this);
    typeLabel->setGeometry(Dx(7), Dy(7), Dx(90), Dy(9));
    m_types = new QListWidget(this);
    m_types->setObjectName("20906");
    m_types->setGeometry(Dx(7), Dy(18), Dx(90), Dy(110));
    typeLabel->setBuddy(m_types);
    m_subtypeLabel = new QLabel("Event &Subtype:", this);
    m_subtypeLabel->setObjectName("20927");
    m_subtypeLabel->setGeometry(Dx(104), Dy(7), Dx(110), Dy(9));
    m_subtypes = new QListWidget(this);
    m_subtypes->setObjectName("20926");
    m_subtypes->setGeometry(Dx(104), Dy(18), Dx(110), Dy(110));
    m_subtypeLabel->setBuddy(m_subtypes);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(Dx(222), Dy(18), Dx(50), Dy(14));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    cancel->setGeometry(Dx(222), Dy(35), Dx(50), Dy(14));
    connect(ok, &QPushButton::clicked, this, &CNewEventDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &CNewEventDialog::reject);
    connect(m_types, &QListWidget::currentRowChanged, this, [this] { OnTypeChanged(); });
    connect(m_types, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    resize(Dx(280), Dy(136));
}

void CNewEventDialog::InitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    // Signals stay off while the rows are added, as a change of the current row would run
    // OnTypeChanged on a half-filled list. The explicit call at the end fills the subtypes once.
    m_types->blockSignals(true);
    m_types->clear();
    int selected = 0;
    for (const CTypeEntry& entry : kTypes) {
        if (!(m_filter & entry.mask))
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(GetMidiStatusName(entry.status)), m_types);
        item->setData(Qt::UserRole, entry.status);
        // A type set beforehand is preselected by its place in the filtered list, not in kTypes.
        // With filter 0x0014 the rows are 0xB0, 0xF0 and 0xF7, so type 0xF0 selects row 1; a type
        // that the filter hides falls back to row 0.
        if (entry.status == m_type)
            selected = m_types->count() - 1;
    }
    if (m_types->count() > 0)
        m_types->setCurrentRow(selected);
    m_types->blockSignals(false);
    OnTypeChanged();
}

int CNewEventDialog::exec()
{
    InitDialog();
    return QDialog::exec();
}

void CNewEventDialog::OnTypeChanged()
{
    const QListWidgetItem* current = m_types->currentItem();
    const int status = current ? current->data(Qt::UserRole).toInt() : 0;
    m_subtypes->clear();
    const bool sublist = status == kMidiController || status == kMidiMeta;
    m_subtypes->setEnabled(sublist);
    m_subtypeLabel->setEnabled(sublist);
    if (!sublist)
        return;
    const std::string undefined = LoadResString(status == kMidiController ? kStringUndefinedController
                                                                          : kStringUndefinedMeta);
    for (int value = 0; value < 128; ++value) {
        std::string name;
        if (status == kMidiController) {
            name = GetControllerName(value);
        } else {
            if (value == kMetaEndOfTrack)
                continue;
            // With both flags set, the choice shrinks to tempo and time signature.
            if (m_scoreLinked && m_metaTrack && value != kMetaTempo && value != kMetaTimeSignature)
                continue;
            name = GetMetaTypeName(value);
        }
        if (name == undefined || name.empty())
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(name), m_subtypes);
        // Skipped values make row numbers and values drift apart, so accept reads the value from
        // here instead of from the row.
        item->setData(Qt::UserRole, value);
    }
    if (m_subtypes->count() > 0)
        m_subtypes->setCurrentRow(0);
}

void CNewEventDialog::accept()
{
    const QListWidgetItem* current = m_types->currentItem();
    m_type = current ? current->data(Qt::UserRole).toInt() : 0;
    m_subtype = 0;
    if (m_type == kMidiController || m_type == kMidiMeta)
        if (const QListWidgetItem* sub = m_subtypes->currentItem())
            m_subtype = sub->data(Qt::UserRole).toInt();
    QDialog::accept();
}

// ======================================================================
// The openers' service

int EditMidiEvent(CMidi* midi, CMidiTrackEvent* event, QWidget* parent, CEditTransaction* transaction, bool option,
                  int timeMode)
{
    if (!event)
        return 0;
    const auto* change = dynamic_cast<const CMidiProgramChange*>(event);
    CMidiEventDialog dialog(event, parent, option && change && !change->FollowsInstrument());
    dialog.SetTimeMode(timeMode);
    const int result = dialog.Run();
    CScoreDocModel* model = midi ? midi->GetDocument() : nullptr;
    // The dialog has already written the edits in its accept; what is left is to end the caller's
    // transaction. The views are refreshed even if no parameter changed.
    if (result == 1) {
        if (transaction)
            transaction->End();
        if (model)
            model->UpdateMidiViews(nullptr, kMidiHintFull, nullptr);
    } else if (result == CMidiEventDialog::kCancelResult) {
        if (transaction)
            transaction->Cancel();
    } else if (result == CMidiEventDialog::kDeleteResult) {
        // An event made in the given transaction goes with its cancelling; deleting it
        // afterwards would touch a destroyed event.
        if (transaction) {
            transaction->Cancel();
        } else if (CEditTransaction* deletion = midi ? midi->GetEditTransaction() : nullptr) {
            // Without a given transaction the removal becomes an undo step of its own. After a
            // result of 2016 the caller must treat the event as gone.
            deletion->Begin(kLabelDeleteEvent);
            event->DeleteAsEdit(deletion);
            deletion->End();
        }
        if (model)
            model->UpdateMidiViews(nullptr, kMidiHintFull, nullptr);
    }
    return result;
}
