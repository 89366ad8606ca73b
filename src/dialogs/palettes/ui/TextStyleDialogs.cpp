/*
 * Lets the user edit a score's text styles and writes the outcome back as undoable changes.
 * EditTextStyles copies the score's styles, runs CTextStylesDlg on the copy and edits the score
 * only after OK. Inside the dialog the buttons change a CTextStylesWork, after which the list,
 * buttons and sample box are refreshed from it; accept() applies that work to the copy. Asking for
 * a name and choosing from the user library go through two replaceable hooks, with the small
 * dialogs defined here as fallback.
 */
#include "dialogs/palettes/ui/TextStyleDialogs.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <QApplication>
#include <QColor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/palettes/TextStyleEditing.h"
#include "score/edit/EditTransaction.h"
#include "score/records/TextStyles.h"
#include "editing/EditorDialogs.h"
#include "platform/CodePage.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/ui/FontChoice.h"
#include "score/Score.h"
#include "score/symbols/HeadEdits.h"

namespace {

constexpr uint32_t kCannotDeleteStandard = 34000, kTextsToDefault = 34001;
constexpr uint32_t kStyleExistsCaption = 63061, kOverwriteStyle = 63062, kStyleAdded = 63063;
constexpr uint32_t kSampleText = 45000;
constexpr int32_t kChangeTextStylesLabel = 44128;
constexpr uint32_t kStyleOk = 94538, kStyleCancel = 94539;
constexpr uint32_t kCaption208 = 96100, kCurrentStyle = 96101, kAddStyle = 96102, kModifyStyle = 96103,
                   kDeleteStyle = 96104, kExample = 96105, kSaveStyle = 96106, kLoadStyles = 96107,
                   kCaption209 = 96108, kNamePrompt = 96109, kCaption341 = 96110, kLibraryHint = 96111,
                   kRemove = 96112, kLibraryDamaged = 96113, kLibraryNotSaved = 96114;
// Data role holding each row's style index. Selection goes through this stored number, never
// through the row number: picking row 1 whose item holds 4 makes style 4 current.
constexpr int kItemIndex = Qt::UserRole;

QString StyleText(uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

QPushButton* StyleButton(QWidget* parent, uint32_t textId, int controlId)
{
    auto* button = new QPushButton(StyleText(textId), parent);
    button->setObjectName(QString::number(controlId));
    // Push buttons in a QDialog are auto-default, so Enter could press Add or Delete while one has
    // the focus; switching that off leaves Enter to the OK button.
    button->setAutoDefault(false);
    return button;
}

QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(dialog);
    // The object names 1 and 2 are the Windows values of IDOK and IDCANCEL.
    buttons->addButton(StyleText(kStyleOk), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(StyleText(kStyleCancel), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    // The pointers name the QDialog functions, but the calls are virtual, so a dialog's own
    // accept() or reject() override is what runs.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Holds the hook in a function-local static, built on first use, so it can be set during start-up
// whatever the initialisation order of the source files. It starts empty, which makes AskStyleName
// show its own dialog.
StyleNamePrompt& NamePrompt()
{
    static StyleNamePrompt prompt;
    return prompt;
}

TextStyleLibraryChooser& LibraryChooser()
{
    static TextStyleLibraryChooser chooser;
    return chooser;
}

// Returns false on cancel, and the fallback dialog then leaves the name as it was. That dialog
// opens blank; only a hook gets to see the name passed in.
bool AskStyleName(QWidget* parent, std::string& name)
{
    if (NamePrompt())
        return NamePrompt()(parent, name);
    CTextStylesNewDlg dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = dialog.Name();
    return true;
}

bool ChooseFromLibrary(QWidget* parent, CETextStyleMgr& library, CETextStyleMgr& chosen)
{
    if (LibraryChooser())
        return LibraryChooser()(parent, library, chosen);
    CTextStylesLibDialog dialog(library, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Chosen() returns a reference obtained through the dialog's own m_choice, so the styles are
    // copied out before the dialog is destroyed.
    chosen = dialog.Chosen();
    return true;
}

// A user library that exists but is not one is named and left alone.
bool LibraryUsable(const CETextStyleLib& library)
{
    if (!library.IsUserFileUnusable())
        return true;
    ShowMessage(kLibraryDamaged, MB_OK | MB_ICONWARNING, {library.UserFile().string()});
    return false;
}

} // namespace

// Hands back the previous hook so the caller can restore it later; passing an empty one brings
// back the built-in dialog.
StyleNamePrompt SetStyleNamePrompt(StyleNamePrompt prompt)
{
    return std::exchange(NamePrompt(), std::move(prompt));
}

TextStyleLibraryChooser SetTextStyleLibraryChooser(TextStyleLibraryChooser chooser)
{
    return std::exchange(LibraryChooser(), std::move(chooser));
}

// ---------------------------------------------------------------- the sample box

CTextCtrl::CTextCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("1076"));
    setMinimumSize(200, 48);
}

void CTextCtrl::SetCurrent(int index)
{
    m_current = index;
    update();
}

// A sample text wins over the style name. Without one, an index outside the table gives an empty
// string: with two styles, index 1 gives the second name and index 2 gives nothing.
std::string CTextCtrl::ShownText() const
{
    if (!m_sample.empty())
        return m_sample;
    return m_styles && m_current >= 0 && m_current < m_styles->GetSize() ? m_styles->GetAt(m_current).name : "";
}

void CTextCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // SetCurrent stores the index unchecked, so the range is tested here before GetAt; a bad index
    // leaves just the white box.
    if (!m_styles || m_current < 0 || m_current >= m_styles->GetSize())
        return;
    const tagETextStyle& style = m_styles->GetAt(m_current);
    painter.setFont(LogFontToQFont(style.font));
    // The colour is packed with red in the lowest byte, then green, then blue: 0x00FF8000 gives
    // red 0, green 128, blue 255.
    painter.setPen(QColor(int(style.colour & 0xFF), int((style.colour >> 8) & 0xFF), int((style.colour >> 16) & 0xFF)));
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromStdString(ShownText()));
}

// ---------------------------------------------------------------- dialog 208

CTextStylesDlg::CTextStylesDlg(CETextStyleMgr& table, std::string sampleText, QWidget* parent)
    : QDialog(parent), m_table(table), m_work(std::make_unique<CTextStylesWork>(table)),
      m_list(new QListWidget(this)), m_add(StyleButton(this, kAddStyle, 1024)),
      m_modify(StyleButton(this, kModifyStyle, 1025)), m_delete(StyleButton(this, kDeleteStyle, 1026)),
      m_save(StyleButton(this, kSaveStyle, 2012)), m_load(StyleButton(this, kLoadStyles, 2016)), m_sample(new CTextCtrl(this))
{
    setWindowTitle(StyleText(kCaption208));
    m_list->setObjectName(QStringLiteral("1120"));
    m_sample->SetSampleText(std::move(sampleText));
    // The sample box gets a pointer to the table inside m_work, so it shows working changes before
    // they are applied to the caller's table.
    m_sample->SetStyles(&m_work->Working());

    auto* grid = new QGridLayout(this);
    auto* current = new QLabel(StyleText(kCurrentStyle), this);
    current->setBuddy(m_list);
    grid->addWidget(current, 0, 0);
    grid->addWidget(m_list, 1, 0, 5, 1);
    auto* side = new QVBoxLayout;
    for (QPushButton* button : {m_add, m_modify, m_delete})
        side->addWidget(button);
    side->addSpacing(12);
    for (QPushButton* button : {m_save, m_load})
        side->addWidget(button);
    side->addStretch();
    grid->addLayout(side, 1, 1, 5, 1);
    grid->addWidget(new QLabel(StyleText(kExample), this), 6, 0, 1, 2);
    grid->addWidget(m_sample, 7, 0, 1, 2);
    grid->addWidget(OkCancel(this), 8, 0, 1, 2);

    connect(m_list, &QListWidget::currentRowChanged, this, [this] { OnSelectionChanged(); });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_modify, &QPushButton::clicked, this, [this] { OnModify(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_save, &QPushButton::clicked, this, [this] { OnSaveStyle(); });
    connect(m_load, &QPushButton::clicked, this, [this] { OnLoadStyles(); });
}

// Defined in the source file because destroying the unique_ptr member needs the complete type it
// points to.
CTextStylesDlg::~CTextStylesDlg() = default;

// The lock and the current style must reach m_work before FillList, which selects the row matching
// Current() and sets the buttons by what m_work allows. A lock disables the list and Add here and
// Delete in ShowCurrent; Modify stays available for the current style.
void CTextStylesDlg::InitDialog()
{
    m_work->SetLocked(m_locked);
    m_work->SetCurrent(m_preselected);
    FillList();
    m_list->setEnabled(!m_locked);
    m_add->setEnabled(!m_locked);
}

// Call this instead of exec(), which would skip InitDialog and show an empty list. SetPreselected
// and SetLocked have to come first, as their values are read there.
int CTextStylesDlg::DoModal()
{
    InitDialog();
    return exec();
}

void CTextStylesDlg::FillList()
{
    // Clearing and refilling can emit currentRowChanged. The flag makes OnSelectionChanged ignore
    // that, so a passing row cannot replace the current style the loop compares against;
    // ShowCurrent is then called once by hand.
    m_filling = true;
    m_list->clear();
    for (const auto& [name, index] : m_work->Items()) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), m_list);
        item->setData(kItemIndex, index);
        if (index == m_work->Current())
            m_list->setCurrentItem(item);
    }
    m_filling = false;
    ShowCurrent();
}

void CTextStylesDlg::OnSelectionChanged()
{
    if (m_filling)
        return;
    // With no current row, m_work keeps its current style.
    if (QListWidgetItem* item = m_list->currentItem())
        m_work->SetCurrent(item->data(kItemIndex).toInt());
    ShowCurrent();
}

void CTextStylesDlg::ShowCurrent()
{
    m_delete->setEnabled(!m_locked && m_work->CanDelete());
    m_save->setEnabled(m_work->CanSave());
    // Set again on each call because adding, deleting or loading may have changed the working
    // table; SetCurrent also requests a repaint even when the index is the same.
    m_sample->SetStyles(&m_work->Working());
    m_sample->SetCurrent(m_work->Current());
}

void CTextStylesDlg::OnAdd()
{
    if (m_locked)
        return;
    LOGFONT font = m_work->CurrentStyle().font;
    uint32_t colour = m_work->CurrentStyle().colour;
    if (!ChooseFontWithColour(this, font, colour))
        return;
    std::string name;
    // Asks again until the name is accepted as new or the user cancels. Nothing has been added by
    // then, so cancelling leaves the styles unchanged.
    do {
        if (!AskStyleName(this, name))
            return;
    } while (!m_work->IsNewName(name));
    m_work->AddStyle(font, colour, name);
    FillList();
}

void CTextStylesDlg::OnModify()
{
    LOGFONT font = m_work->CurrentStyle().font;
    uint32_t colour = m_work->CurrentStyle().colour;
    if (!ChooseFontWithColour(this, font, colour))
        return;
    m_work->ModifyCurrent(font, colour);
    // Only font and colour change, not the name, so the list can stay and a repaint of the sample
    // is enough.
    m_sample->update();
}

void CTextStylesDlg::OnDelete()
{
    if (m_locked)
        return;
    const std::string name = m_work->CurrentStyle().name;
    if (!m_work->CanDelete()) {
        ShowMessage(kCannotDeleteStandard, MB_OK | MB_ICONWARNING, {name});
        return;
    }
    // A notice with just an OK button, not a question: the deletion follows in any case. The
    // score's own texts are reset later, in EditTextStyles, so cancelling the whole dialog still
    // drops the deletion.
    ShowMessage(kTextsToDefault, MB_OK | MB_ICONWARNING, {name});
    m_work->DeleteCurrent();
    FillList();
}

void CTextStylesDlg::OnSaveStyle()
{
    if (!m_work->CanSave())
        return;
    const tagETextStyle style = m_work->CurrentStyle();
    CETextStyleLib library;
    if (!LibraryUsable(library))
        return;
    const int found = library.FindByName(style);
    if (found < 0) {
        library.AddStyle(style);
    } else {
        if (ShowMessageCaptioned(kOverwriteStyle, kStyleExistsCaption, MB_YESNO | MB_ICONQUESTION, {style.name})
            != IDYES)
            return;
        // Replaces the whole record in place, so the style keeps its position in the library.
        library.GetAt(found) = style;
    }
    // Written before success is told, so a failed write is told instead.
    std::error_code error;
    // The error_code overload reports failure without throwing. The code is not examined, since
    // Close() decides whether the save succeeded; a directory that already exists is no error.
    std::filesystem::create_directories(library.UserFile().parent_path(), error);
    if (!library.Close()) {
        ShowMessage(kLibraryNotSaved, MB_OK | MB_ICONERROR, {library.UserFile().string()});
        return;
    }
    ShowMessage(kStyleAdded, MB_OK | MB_ICONINFORMATION, {style.name});
}

void CTextStylesDlg::OnLoadStyles()
{
    CETextStyleLib library;
    if (!LibraryUsable(library))
        return;
    CETextStyleMgr chosen;
    // Emptied first, so that nothing a new manager may start with is appended along with the
    // chosen styles.
    chosen.SetSize(0);
    // A cancelled choice skips AppendStyles altogether, and the list is rebuilt only if at least
    // one style was added.
    if (ChooseFromLibrary(this, library, chosen) && m_work->AppendStyles(chosen) > 0)
        FillList();
}

int CTextStylesDlg::ResultIndex() const
{
    return m_work->ResultIndex(m_work->Current());
}

// The work is applied before QDialog::accept() ends exec(), so the caller finds its table updated
// when DoModal returns. Cancel does not come through here.
void CTextStylesDlg::accept()
{
    m_work->ApplyTo(m_table);
    QDialog::accept();
}

// ---------------------------------------------------------------- dialog 209

CTextStylesNewDlg::CTextStylesNewDlg(QWidget* parent) : QDialog(parent), m_edit(new QLineEdit(this))
{
    setWindowTitle(StyleText(kCaption209));
    m_edit->setObjectName(QStringLiteral("1152"));
    auto* column = new QVBoxLayout(this);
    auto* prompt = new QLabel(StyleText(kNamePrompt), this);
    prompt->setBuddy(m_edit);
    column->addWidget(prompt);
    column->addWidget(m_edit);
    column->addWidget(OkCancel(this));
}

// Fitted to the capacity of a style name, so OnAdd tests the name for being new in the form it
// will be stored, not as typed.
std::string CTextStylesNewDlg::Name() const
{
    return FitToCapacity(m_edit->text().toStdString(), tagETextStyle::kNameCapacity);
}

// ---------------------------------------------------------------- dialog 341

CTextStylesLibDialog::CTextStylesLibDialog(CETextStyleMgr& library, QWidget* parent)
    : QDialog(parent), m_choice(std::make_unique<CTextStyleLibraryChoice>(library)), m_list(new QListWidget(this))
{
    setWindowTitle(StyleText(kCaption341));
    m_list->setObjectName(QStringLiteral("2034"));
    // Several rows can be selected, and both Remove and OK act on all of them.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* hint = new QLabel(StyleText(kLibraryHint), this);
    hint->setObjectName(QStringLiteral("2035"));
    hint->setWordWrap(true);
    QPushButton* remove = StyleButton(this, kRemove, 2012);
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    auto* grid = new QGridLayout(this);
    grid->addWidget(hint, 0, 0, 1, 2);
    grid->addWidget(m_list, 1, 0);
    auto* side = new QVBoxLayout;
    side->addWidget(remove);
    side->addStretch();
    grid->addLayout(side, 1, 1);
    grid->addWidget(OkCancel(this), 2, 0, 1, 2);
    FillList();
}

CTextStylesLibDialog::~CTextStylesLibDialog() = default;

const CETextStyleMgr& CTextStylesLibDialog::Chosen() const
{
    return m_choice->Chosen();
}

void CTextStylesLibDialog::FillList()
{
    m_list->clear();
    // Each item is added to the list it is given and belongs to it; clear() has deleted the former
    // ones. The index is dropped because this dialog passes styles on by name.
    for (const auto& [name, index] : m_choice->Items())
        new QListWidgetItem(QString::fromStdString(name), m_list);
}

std::vector<std::string> CTextStylesLibDialog::SelectedNames() const
{
    std::vector<std::string> names;
    for (const QListWidgetItem* item : m_list->selectedItems())
        names.push_back(item->text().toStdString());
    return names;
}

// The refill drops the selection, so pressing OK straight afterwards chooses nothing until rows
// are selected again.
void CTextStylesLibDialog::OnRemove()
{
    m_choice->Remove(SelectedNames());
    FillList();
}

// The choice is recorded before the dialog closes, because Chosen() is read once exec() has
// returned.
void CTextStylesLibDialog::accept()
{
    m_choice->Choose(SelectedNames());
    QDialog::accept();
}

// Qt also routes Esc and the window's close button through reject(), so Cancel() runs for those as
// well.
void CTextStylesLibDialog::reject()
{
    m_choice->Cancel();
    QDialog::reject();
}

// ---------------------------------------------------------------- the command

int EditTextStyles(CScore& score, CEditTransaction* transaction, int preselected, bool locked, QWidget* parent)
{
    CETextStyleMgr result = score.GetTextStyles();
    CTextStylesDlg dialog(result, LoadResString(kSampleText), parent);
    dialog.SetPreselected(preselected);
    dialog.SetLocked(locked);
    if (dialog.DoModal() != QDialog::Accepted)
        return -1;
    const int current = dialog.ResultIndex();
    // Opened only after OK, so a cancelled dialog adds no step; it stays in scope until the return
    // and so spans all the edits below.
    const CEditStep step(transaction, kChangeTextStylesLabel);
    // Must run while the score still holds its old table, which these indexes refer to. If old
    // style 5 was deleted, number 5 could mean a different style once the new table is in.
    for (int style : dialog.Work().DeletedCallerIndexes())
        score.ResetTextsOfStyle(transaction, style);
    score.SetTextStylesUndoable(transaction, result);
    // Comes last because the index counts in the new table.
    score.SetTextStyleOfSelectedUndoable(transaction, current);
    return current;
}

void RegisterTextStylesEditor()
{
    // The hook passes no parent widget, so the window active at the time of the call is used; if
    // there is none, the dialog opens without a parent.
    SetTextStylesEditor([](CScore& score, CEditTransaction* transaction, int preselected, bool locked) {
        return EditTextStyles(score, transaction, preselected, locked, QApplication::activeWindow());
    });
}
