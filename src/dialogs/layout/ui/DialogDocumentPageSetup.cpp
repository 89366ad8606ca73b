/*
 * Runs a modal dialog that edits a copy of a page setup together with a list of named page
 * layouts. The chosen kind decides which papers are offered; kind, paper and orientation then
 * filter the layouts put into the layout list and the four page lists. Those lists hold only label
 * text, so a selected entry is mapped back to its layout through its label. The filling flag mutes
 * the kind, paper and orientation handlers while code changes the combo boxes. OK and Apply both
 * take the setup, save the list and close, differing only in the result.
 */
#include "dialogs/layout/ui/DialogDocumentPageSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/layout/ui/DialogFields.h"
#include "dialogs/layout/ui/PageTemplateSettings.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kDefaultPageType = 50, kDefaultOrientation = 51, kPaperPosition = 1536;
constexpr uint32_t kTitle = 46027, kRemoveQuestion = 46026, kNewLayoutName = 46034, kSeparator = 46036;
// SelectedMode gives the same -1 when nothing is selected, so the separator and an empty selection
// both count as no mode.
constexpr int kSeparatorData = -1;
constexpr int kIdCancel = 2;

struct Kind {
    int mode;
    uint32_t text;
};
constexpr Kind kRecognitionKinds[] = {{0, 46000}, {5, 46032}};
constexpr Kind kCustomKinds[] = {{1, 46001}, {2, 46002}, {3, 46003}, {4, 46004}};

// Paper list: A4, Letter, Legal, Custom.
constexpr int kPaperKinds[] = {kPaperA4, kPaperLetter, kPaperLegal, kPaperCustom};
// Runs parallel to kPaperKinds. Custom has to stay last, because mode 5 offers only the first
// three entries.
constexpr uint32_t kPaperTexts[] = {46007, 46008, 46009, 46021};

uint32_t AvailableTitle(int kind)
{
    switch (kind) {
    case kPaperA4:
        return 46022;
    case kPaperLetter:
        return 46023;
    case kPaperLegal:
        return 46024;
    default:
        return 46025;
    }
}

// Slots whose page lists show for a mode, and their order on screen.
bool SlotShown(int mode, int slot)
{
    // Modes 0 and 5 show no page list, and TakePageSetup then leaves the format of each slot as it
    // was.
    switch (mode) {
    case 1:
        return slot == 0;
    case 2:
        return slot == 0 || slot == 1;
    case 3:
        return slot == 2 || slot == 3;
    case 4:
        return slot == 1 || slot == 2 || slot == 3;
    default:
        return false;
    }
}

// Portrait width and height, indexed by a layout's paper kind (0 to 2) and not by the position in
// the paper list. OnAdd swaps the pair for landscape.
constexpr int kStandardSize[3][2] = {{77724, 100584}, {75600, 106920}, {77724, 128016}};

} // namespace

CDialogDocumentPageSetup::CDialogDocumentPageSetup(IPropertiesOwner* settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_kind(new QComboBox(this)), m_paper(new QComboBox(this)),
      m_orientation(new QComboBox(this)), m_available(new QGroupBox(this)), m_layouts(new QListWidget(this)),
      m_add(new QPushButton(QStringLiteral("Add"), this)), m_edit(new QPushButton(QStringLiteral("Edit"), this)),
      m_remove(new QPushButton(QStringLiteral("Remove"), this)),
      m_allPartsCheck(new QCheckBox(QStringLiteral("Set these settings in all score-parts."), this))
{
    setObjectName(QStringLiteral("336"));
    m_kind->setObjectName(QStringLiteral("2038"));
    m_paper->setObjectName(QStringLiteral("2036"));
    m_orientation->setObjectName(QStringLiteral("2055"));
    m_layouts->setObjectName(QStringLiteral("2056"));
    m_add->setObjectName(QStringLiteral("2060"));
    m_edit->setObjectName(QStringLiteral("2061"));
    m_remove->setObjectName(QStringLiteral("2062"));
    m_allPartsCheck->setObjectName(QStringLiteral("1158"));
    m_available->setObjectName(QStringLiteral("2065"));

    auto* top = new QGridLayout(this);
    // The content was created as a child of the dialog; adding it to the box's layout makes the
    // box its parent.
    const auto group = [this](int id, const QString& title, QWidget* content) {
        auto* box = new QGroupBox(title, this);
        box->setObjectName(QString::number(id));
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(content);
        return box;
    };
    top->addWidget(group(2063, ResText(46017), m_kind), 0, 0);
    top->addWidget(group(2064, ResText(46018), m_paper), 1, 0);
    top->addWidget(group(2074, QStringLiteral("Page Orientation"), m_orientation), 2, 0);

    auto* pages = new QGroupBox(ResText(46020), this);
    pages->setObjectName(QStringLiteral("2066"));
    auto* pageGrid = new QGridLayout(pages);
    // Slot, label id, list id, text, row.
    struct PageList {
        int slot, label, list;
        uint32_t text;
    };
    // The array order is the order on screen, while the slot number decides where the widgets are
    // stored, so slot 1 stands above slot 0.
    const PageList lists[] = {{1, 2067, 2069, 46013}, {0, 2068, 2049, 46014}, {2, 2071, 2070, 46015},
                              {3, 2072, 2073, 46016}};
    int row = 0;
    for (const PageList& entry : lists) {
        auto* label = new QLabel(ResText(entry.text), pages);
        label->setObjectName(QString::number(entry.label));
        auto* list = new QComboBox(pages);
        list->setObjectName(QString::number(entry.list));
        label->setBuddy(list);
        pageGrid->addWidget(label, row, 0);
        pageGrid->addWidget(list, row++, 1);
        m_pageLists[static_cast<std::size_t>(entry.slot)] = list;
        m_pageLabels[static_cast<std::size_t>(entry.slot)] = label;
    }
    top->addWidget(pages, 3, 0);

    auto* availableLayout = new QVBoxLayout(m_available);
    availableLayout->addWidget(m_layouts);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(m_add);
    listButtons->addWidget(m_edit);
    listButtons->addWidget(m_remove);
    availableLayout->addLayout(listButtons);
    top->addWidget(m_available, 0, 1, 4, 1);
    top->addWidget(m_allPartsCheck, 4, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](int id, const char* text) {
        auto* pushButton = new QPushButton(QString::fromUtf8(text), this);
        pushButton->setObjectName(QString::number(id));
        buttons->addWidget(pushButton);
        return pushButton;
    };
    QPushButton* format = button(2187, "Format Score");
    QPushButton* apply = button(3, "Apply");
    QPushButton* ok = button(1, "OK");
    QPushButton* cancel = button(2, "Cancel");
    ok->setDefault(true);
    top->addLayout(buttons, 5, 0, 1, 2);

    // Naming the QDialog slots still reaches the overrides here, as they are virtual, so OK takes
    // the setup before it closes.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(format, &QPushButton::clicked, this, [this] { OnFormatScore(); });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_edit, &QPushButton::clicked, this, [this] { OnEdit(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] { OnKindChanged(); });
    connect(m_paper, &QComboBox::currentIndexChanged, this, [this] { OnPaperChanged(); });
    connect(m_orientation, &QComboBox::currentIndexChanged, this, [this] { OnPaperChanged(); });
    // This handler ignores the filling flag. It only enables or disables buttons, so it may run in
    // the middle of a refill.
    connect(m_layouts, &QListWidget::currentRowChanged, this, [this] { UpdateEditRemove(); });
}

int CDialogDocumentPageSetup::SelectedMode() const
{
    return m_kind->currentIndex() < 0 ? -1 : m_kind->currentData().toInt();
}

int CDialogDocumentPageSetup::SelectedPaper() const
{
    return m_paper->currentIndex() < 0 ? -1 : m_paper->currentData().toInt();
}

int CDialogDocumentPageSetup::SelectedOrientation() const
{
    return m_orientation->currentIndex() < 0 ? -1 : m_orientation->currentData().toInt();
}

void CDialogDocumentPageSetup::SelectData(QComboBox* list, int data)
{
    // findData answers -1 for a value the list lacks, which clears the selection instead of
    // leaving the old one.
    list->setCurrentIndex(list->findData(data));
}

// The order matters: the kind decides the papers, the paper and orientation filter the layouts,
// and the layout list must be loaded before it is filtered.
void CDialogDocumentPageSetup::OnInitDialog()
{
    m_filling = true;
    setWindowTitle(ResText(kTitle));
    m_allPartsCheck->setHidden(m_partCount <= 1);
    m_allPartsCheck->setChecked(m_allParts);

    m_kind->clear();
    // Modes 0 and 5 are offered only when the setup has page formats. Without them a setup in one
    // of these modes matches no item, the kind stays blank and TakePageSetup keeps the old mode.
    if (!m_setup.PageFormats().empty()) {
        for (const Kind& kind : kRecognitionKinds)
            m_kind->addItem(ResText(kind.text), kind.mode);
        m_kind->addItem(ResText(kSeparator), kSeparatorData);
    }
    for (const Kind& kind : kCustomKinds)
        m_kind->addItem(ResText(kind.text), kind.mode);
    SelectData(m_kind, m_setup.GetMode());
    FillPaperAndOrientation();
    ShowPageLists();
    m_list.Load();
    FillLayoutLists();
    // Must follow FillLayoutLists, whose preselection would otherwise replace the layouts the
    // setup really uses.
    SelectSlotLabels();
    m_filling = false;
    WritePaperSetting();
    UpdateEditRemove();
}

int CDialogDocumentPageSetup::DoModal()
{
    OnInitDialog();
    return exec();
}

void CDialogDocumentPageSetup::FillPaperAndOrientation()
{
    // The previous state is put back at the end, so a call from OnInitDialog does not lift that
    // function's guard too early.
    const bool filling = m_filling;
    m_filling = true;
    const int mode = SelectedMode();
    m_paper->clear();
    m_orientation->clear();
    if (mode != 0) {
        // Mode 5 leaves out Custom. If the setup has custom paper, the selection below then finds
        // nothing and the paper stays blank.
        const int papers = mode == 5 ? 3 : 4;
        for (int n = 0; n < papers; ++n)
            m_paper->addItem(ResText(kPaperTexts[n]), kPaperKinds[n]);
        m_orientation->addItem(ResText(46005), int{kPortrait});
        m_orientation->addItem(ResText(46006), int{kLandscape});
    }
    // The values come from the setup, not from the combo boxes just cleared, so a change of kind
    // returns to the setup's paper and orientation. The preferences, or Letter and portrait
    // without them, step in only when the setup has none.
    int paper = m_setup.GetPaperKind();
    if (paper == kPaperNone)
        paper = m_settings ? m_settings->GetPrefInt(kDefaultPageType) : kPaperLetter;
    int orientation = m_setup.GetOrientation();
    if (orientation == kOrientationNone)
        orientation = m_settings ? m_settings->GetPrefInt(kDefaultOrientation) : kPortrait;
    SelectData(m_paper, paper);
    SelectData(m_orientation, orientation);
    const bool recognition = mode == 0;
    m_paper->setEnabled(!recognition);
    m_orientation->setEnabled(!recognition);
    m_layouts->setEnabled(!recognition && mode != 5);
    m_filling = filling;
}

void CDialogDocumentPageSetup::ShowPageLists()
{
    const int mode = SelectedMode();
    for (int slot = 0; slot < 4; ++slot) {
        const bool shown = SlotShown(mode, slot);
        m_pageLists[static_cast<std::size_t>(slot)]->setHidden(!shown);
        m_pageLabels[static_cast<std::size_t>(slot)]->setHidden(!shown);
    }
}

// Rebuilds the layout list and the page lists from the same filtered layouts, so a given index
// means the same layout in all of them. Each refill also resets the page lists to the
// preselection, dropping what was chosen there.
void CDialogDocumentPageSetup::FillLayoutLists()
{
    const bool filling = m_filling;
    m_filling = true;
    m_layouts->clear();
    for (QComboBox* list : m_pageLists)
        list->clear();
    const int mode = SelectedMode();
    const int paper = SelectedPaper();
    const int orientation = SelectedOrientation();
    // In mode 0 the paper and orientation lists are empty, and mode 5 uses no named layouts. Both
    // get the general title and empty lists.
    if (mode != 0 && mode != 5 && paper >= 0 && orientation >= 0) {
        m_available->setTitle(ResText(AvailableTitle(paper)));
        for (const CPageFormat& layout : m_list.Layouts()) {
            if (layout.paperKind != paper || layout.orientation != orientation)
                continue;
            const QString label = QString::fromStdString(layout.GetDescription(m_settings));
            m_layouts->addItem(label);
            for (QComboBox* list : m_pageLists)
                list->addItem(label);
        }
    } else {
        m_available->setTitle(ResText(46019));
    }
    // Header, centred, left and right: the first four layouts in that order.
    const int preselect[4] = {1, 0, 2, 3};
    // A slot whose layout is out of reach falls back to the first one: with three matching
    // layouts, slot 3 wants index 3 and gets 0. With no layouts the selection is -1.
    for (int slot = 0; slot < 4; ++slot) {
        QComboBox* list = m_pageLists[static_cast<std::size_t>(slot)];
        const int wanted = preselect[slot];
        list->setCurrentIndex(list->count() > wanted ? wanted : (list->count() ? 0 : -1));
    }
    m_filling = filling;
}

// Selects in each page list the label of the format the setup holds for that slot. A format that
// is not among the listed layouts leaves the list blank, and TakePageSetup then keeps that format
// untouched.
void CDialogDocumentPageSetup::SelectSlotLabels()
{
    for (int slot = 0; slot < 4; ++slot) {
        QComboBox* list = m_pageLists[static_cast<std::size_t>(slot)];
        const QString label = QString::fromStdString(m_setup.FormatAt(slot).GetDescription(m_settings));
        list->setCurrentIndex(list->findText(label, Qt::MatchExactly));
    }
}

void CDialogDocumentPageSetup::UpdateEditRemove()
{
    const int row = m_layouts->currentRow();
    // The first four rows are locked unless the paper is Custom: on Letter, row 3 disables both
    // buttons and row 4 enables them.
    const bool enabled = row >= 0 && (row >= 4 || SelectedPaper() == kPaperCustom);
    m_edit->setEnabled(enabled);
    m_remove->setEnabled(enabled);
    // The limit counts the whole list, not just the layouts shown for the current paper and
    // orientation.
    m_add->setEnabled(m_list.Count() < PageLayoutList::kMaxLayouts);
}

void CDialogDocumentPageSetup::WritePaperSetting()
{
    // Stores the position in the paper list, not the paper kind; it is -1 while no paper is
    // selected.
    if (m_settings)
        m_settings->SetSettingInt(kPaperPosition, m_paper->currentIndex());
}

void CDialogDocumentPageSetup::OnKindChanged()
{
    if (m_filling)
        return;
    // The separator exists only below the two recognition kinds, so index 0 is a real kind. The
    // nested call does the whole refresh, hence the return.
    if (m_kind->currentData().toInt() == kSeparatorData) {
        m_kind->setCurrentIndex(0); // runs this handler again
        return;
    }
    FillPaperAndOrientation();
    ShowPageLists();
    FillLayoutLists();
    UpdateEditRemove();
}

void CDialogDocumentPageSetup::OnPaperChanged()
{
    if (m_filling)
        return;
    WritePaperSetting();
    FillLayoutLists();
    UpdateEditRemove();
}

// Answers 1 when accepted and kIdCancel otherwise. The caller's layout is written only on
// acceptance.
int CDialogDocumentPageSetup::RunLayoutDialog(CPageFormat& layout)
{
    CPageTemplateSettings dialog(m_settings, this);
    dialog.SetFormat(layout);
    if (dialog.DoModal() != QDialog::Accepted)
        return kIdCancel;
    layout = dialog.GetFormat();
    return 1;
}

void CDialogDocumentPageSetup::OnAdd()
{
    if (m_list.Count() >= PageLayoutList::kMaxLayouts)
        return;
    CPageFormat layout;
    // Mode 0 has no paper or orientation selected, so the new layout starts as Letter, portrait.
    layout.paperKind = SelectedPaper() < 0 ? kPaperLetter : SelectedPaper();
    layout.orientation = SelectedOrientation() < 0 ? kPortrait : SelectedOrientation();
    // Only the three standard kinds have a size in the table; any other keeps the size a new
    // CPageFormat starts with. For kind 0 in landscape the width is 100584 and the height 77724.
    if (layout.paperKind >= 0 && layout.paperKind <= 2) {
        const int* size = kStandardSize[layout.paperKind];
        const bool landscape = layout.orientation == kLandscape;
        layout.paperWidth = landscape ? size[1] : size[0];
        layout.paperHeight = landscape ? size[0] : size[1];
    }
    layout.name = LoadResString(kNewLayoutName);
    if (RunLayoutDialog(layout) != 1)
        return;
    m_list.Append(layout);
    ShowChosenLayout(layout);
}

void CDialogDocumentPageSetup::OnEdit()
{
    QListWidgetItem* item = m_layouts->currentItem();
    if (!item)
        return;
    // The row cannot serve as an index, since the list shows only layouts of the current paper and
    // orientation. The label was built with the same settings that are passed here.
    const int index = m_list.FindByLabel(item->text().toStdString(), m_settings);
    if (index < 0)
        return;
    // Work on a copy, so that cancelling the layout dialog leaves the list entry unchanged.
    CPageFormat layout = m_list.At(index);
    if (RunLayoutDialog(layout) != 1)
        return;
    m_list.At(index) = layout;
    ShowChosenLayout(layout);
}

// The layout dialog may have changed the paper or orientation, so the filter follows the layout to
// keep it in view. The guard turns two possible selection changes into a single refill.
void CDialogDocumentPageSetup::ShowChosenLayout(const CPageFormat& layout)
{
    m_filling = true;
    SelectData(m_paper, layout.paperKind);
    SelectData(m_orientation, layout.orientation);
    m_filling = false;
    WritePaperSetting();
    FillLayoutLists();
    UpdateEditRemove();
}

void CDialogDocumentPageSetup::OnRemove()
{
    QListWidgetItem* item = m_layouts->currentItem();
    if (!item)
        return;
    const std::string label = item->text().toStdString();
    const int answer = ShowMessageText(FormatResString(kRemoveQuestion, {label}), MB_OKCANCEL | MB_ICONQUESTION,
                                       LoadResString(kTitle));
    if (answer != IDOK)
        return;
    const int index = m_list.FindByLabel(label, m_settings);
    // The copy is needed because At refers to an entry of the list itself, which would change
    // under the comparison while entries are being removed.
    if (index >= 0)
        m_list.RemoveAllEqual(CPageFormat(m_list.At(index)));
    FillLayoutLists();
    UpdateEditRemove();
}

// Copies the controls into the setup. Whatever has no selection keeps its old value, so a blank
// control never erases anything.
void CDialogDocumentPageSetup::TakePageSetup()
{
    for (int slot = 0; slot < 4; ++slot) {
        QComboBox* list = m_pageLists[static_cast<std::size_t>(slot)];
        // isHidden reports the flag set by ShowPageLists, independent of whether the dialog itself
        // is on screen. Slots the mode does not use keep their formats.
        if (list->isHidden() || list->currentIndex() < 0)
            continue;
        const int index = m_list.FindByLabel(list->currentText().toStdString(), m_settings);
        if (index >= 0)
            m_setup.SetFormat(slot, m_list.At(index));
    }
    if (SelectedMode() >= 0)
        m_setup.SetMode(SelectedMode());
    // In mode 0 both lists are empty, so the setup's own paper and orientation are written back.
    const int paper = SelectedPaper() >= 0 ? SelectedPaper() : m_setup.GetPaperKind();
    const int orientation = SelectedOrientation() >= 0 ? SelectedOrientation() : m_setup.GetOrientation();
    m_setup.SetPaper(paper, orientation);
    m_allParts = m_allPartsCheck->isChecked();
}

void CDialogDocumentPageSetup::accept()
{
    TakePageSetup();
    m_list.Save();
    done(1);
}

// Closes the dialog like OK does; the caller tells the two apart by the result kApply.
void CDialogDocumentPageSetup::OnApply()
{
    TakePageSetup();
    m_list.Save();
    done(kApply);
}

// Ends as a cancel: the setup is not taken and changes to the layout list are not saved. The
// command goes out before the dialog closes.
void CDialogDocumentPageSetup::OnFormatScore()
{
    if (m_sendCommand)
        m_sendCommand(kFormatScoreCommand);
    done(kIdCancel);
}

// QDialog's own reject would end with 0, while callers of DoModal expect 2. Escape and the
// window's close button come through here too.
void CDialogDocumentPageSetup::reject()
{
    done(kIdCancel);
}
