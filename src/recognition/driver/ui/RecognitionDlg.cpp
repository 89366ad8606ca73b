/*
 * Lets the user gather image files, order them, group them into parts and set the recognition
 * options, then hands over a flat page list in which a group item stands before the pages of its
 * part. Rows of the list widget and entries of m_items run in parallel, so each change is made to
 * both, with the widget's signals blocked where they differ for a moment. Files come in by button,
 * by drop or as a pending path, and all go through AddFileToList. Options are read from the
 * settings when the dialog is built and written back when it closes, by either button.
 */
#include "recognition/driver/ui/RecognitionDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "dialogs/instruments/ui/PartNameDlg.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/pdf/PdfToTiff.h"
#include "images/ui/PreviewWnd.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionJob.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kPreviewTabId = 63030;
constexpr uint32_t kOptionsTabId = 63031;
constexpr uint32_t kPartPrefixId = 24620;
constexpr uint32_t kCompressedBmpId = 63057;
constexpr uint32_t kUnsupportedId = 93302;
constexpr uint32_t kOpenConvertedId = 93303;
constexpr uint32_t kImageEditorCaptionId = 93304;
constexpr uint32_t kDoNotShowId = 93305;
constexpr uint32_t kReminderId = 93306;
constexpr uint32_t kSaveFailedId = 93307;

constexpr uint32_t kFolderSetting = 269;
constexpr uint32_t kOpenConvertedSetting = 544;
constexpr uint32_t kAskConvertedSetting = 545;

// One row makes one check box and ties it to its setting: the constructor builds the boxes from
// this table and ExchangeOptions walks it again to load and save them.
const struct {
    int id;
    const char* text;
    uint32_t setting;
} kChecks[] = {
    {1041, "&Text", 515},
    {1051, "Recognize lyrics outside of systems", 516},
    {2145, "Suppress Chord Symbols", 535},
    {2144, "Suppress Lyrics", 534},
    {1043, "Tu&plets", 517},
    {2127, "Limit to Triplets", 533},
    {1048, "&Pedals", 522},
    {1049, "&Bowings", 523},
    {1046, "&Hymnal Fonts", 520},
    {1055, "Ossias", 529},
    {1158, "Recognize tablature, percussion and/or split systems (coda fragments)", 531},
    {2192, "Convert 4-line staff to percussion", 547},
};

std::string FileNameOf(const std::string& path)
{
    // Both separators count, so a path written with either kind is cut; a path with neither is
    // answered whole.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string UpToLastDot(const std::string& text)
{
    // Also drops the page suffix of a list row, which stands after the extension: "sonata.tif p
    // 2" gives "sonata". Text without a dot stays whole.
    const size_t dot = text.find_last_of('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

} // namespace

// ---------------------------------------------------------------- Qt host

std::vector<std::string> CQtRecognitionDialogHost::ChooseImageFiles(const std::string& folder)
{
    std::vector<std::string> chosen;
    for (const QString& f : QFileDialog::getOpenFileNames(m_parent, QString(), QString::fromStdString(folder),
                                                          "Image Files (*.tif *.tiff *.pdf *.bmp);;All files (*)"))
        chosen.push_back(f.toStdString());
    return chosen;
}

std::string CQtRecognitionDialogHost::ChooseSavePath(bool* group4)
{
    // Names the filter selected at first; Qt writes the user's choice back into it. It has to
    // match one of the filter texts below to be preselected.
    QString filter = "Tiff CCITT G4 (*.tif)";
    const QString path = QFileDialog::getSaveFileName(m_parent, QString(), QString(),
                                                      "Tiff Uncompressed (*.tif);;Tiff CCITT G4 (*.tif)", &filter);
    // The format is told from the filter's text, so "G4" must stay in the one filter and out of
    // the other. A cancelled dialog is known by the empty path, not by this flag.
    if (group4)
        *group4 = filter.contains("G4");
    return path.toStdString();
}

int CQtRecognitionDialogHost::AskWithCheckBox(const std::string& text, const std::string& caption,
                                              const std::string& checkText, bool* checked)
{
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, m_parent);
    // The message box takes ownership of the check box, which therefore lives until box goes out
    // of scope and can still be read after exec.
    auto* check = new QCheckBox(QString::fromStdString(checkText));
    box.setCheckBox(check);
    const int answer = box.exec();
    if (checked)
        *checked = check->isChecked();
    // Whatever is not a Yes counts as No, so callers have two answers to deal with.
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

// The name goes in as the suggestion and comes back as the answer; on a cancel it is left as it
// was.
bool CQtRecognitionDialogHost::AskPartName(std::string& name)
{
    CPartNameDlg dialog(m_parent);
    dialog.SetName(name);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = dialog.GetName();
    return true;
}

// ---------------------------------------------------------------- dialog

CRecognitionDlg::CRecognitionDlg(IRecognitionDialogHost& host, IPropertiesOwner& settings, CRecogList& pages,
                                 QWidget* parent)
    : QDialog(parent), m_host(host), m_settings(settings), m_pages(pages)
{
    setWindowTitle("Begin Recognition");
    // Without this Qt sends the dialog no drag or drop events.
    setAcceptDrops(true);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_tabs = new QTabWidget(this);
    m_preview = new CPreviewWnd;
    auto* options = new QWidget;
    auto* grid = new QGridLayout(options);
    int row = 0;
    for (const auto& c : kChecks) {
        auto* box = new QCheckBox(c.text, options);
        grid->addWidget(box, row++, 0, 1, 2);
        m_checks.emplace_back(c.id, box);
    }
    // The order of the entries matters: for 1138, 1139 and 2123 the index is what the settings
    // hold, so an entry put in between would change the meaning of stored values. 1140 is stored
    // as its number instead.
    const struct {
        int id;
        const char* label;
        QStringList items;
    } combos[] = {
        {1138,
         "Join Offset Voices",
         {"Exactly aligned", "Within 1/8 of a notehead", "Within 1/4 of a notehead", "Within 1/2 of a notehead",
          "Within 3/4 of a notehead"}},
        {1139, "Part Linking", {"Add new parts to top", "Add new parts to bottom"}},
        {1140, "Fretboard Strings", {"10 ", "8", "6", "5", "4"}},
        {2123, "", {"English Dictionary", "German Dictionary", "---------", "No Dictionary"}},
    };
    for (const auto& c : combos) {
        auto* label = new QLabel(c.label, options);
        auto* combo = new QComboBox(options);
        combo->addItems(c.items);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row++, 1);
        m_combos.emplace_back(c.id, combo);
        // Kept so that ExchangeOptions can grey the label together with its choice.
        if (c.id == 1140)
            m_stringsLabel = label;
    }
    m_tabs->addTab(m_preview, QString::fromStdString(LoadResString(kPreviewTabId)));
    m_tabs->addTab(options, QString::fromStdString(LoadResString(kOptionsTabId)));
    // Opens on the options. The preview is tab 0, the index ShowPreview tests for, so the two tabs
    // must keep their order.
    m_tabs->setCurrentIndex(1);
    left->addWidget(m_tabs);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    right->addWidget(m_list);
    // Ids 1 and 2 accept and reject; the others lead to the list actions. The last two buttons are
    // made but hidden below, and nothing is connected to them.
    const struct {
        int id;
        const char* text;
    } buttons[] = {{1024, "&Add Files to List..."},
                   {1025, "&Remove Files from List"},
                   {1026, "Move &Up"},
                   {1027, "Move &Down"},
                   {1028, "&Save As..."},
                   {1029, "&Group to Score-Part..."},
                   {1, "&Begin Recognition"},
                   {2, "Cancel"},
                   {2181, "Select Instrument Names"},
                   {2190, "Auto Recognition"}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        right->addWidget(button);
        m_buttons.emplace_back(b.id, button);
    }
    Button(2181)->hide();
    Button(2190)->hide();
    Button(1)->setDefault(true);
    layout->addLayout(right);

    // The connections come after all controls exist, because their handlers look up buttons,
    // boxes, the list and the tabs without checking for null.
    connect(Button(1024), &QPushButton::clicked, this, [this] { OnAddFiles(); });
    connect(Button(1025), &QPushButton::clicked, this, [this] { OnRemoveFiles(); });
    connect(Button(1026), &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(Button(1027), &QPushButton::clicked, this, [this] { OnMoveDown(); });
    connect(Button(1028), &QPushButton::clicked, this, [this] { OnSaveAs(); });
    connect(Button(1029), &QPushButton::clicked, this, [this] { OnGroup(); });
    connect(Button(1), &QPushButton::clicked, this, [this] { accept(); });
    connect(Button(2), &QPushButton::clicked, this, [this] { reject(); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { ShowPreview(); });
    // These three boxes switch other controls on and off: text its lyrics, chord and dictionary
    // choices, tuplets the triplet limit, and 1158 the percussion conversion.
    for (int id : {1041, 1043, 1158})
        connect(CheckBox(id), &QCheckBox::toggled, this, [this] { UpdateButtons(); });

    // Loaded before the last UpdateButtons, which reads the check boxes to decide what is enabled.
    ExchangeOptions(false);
    // A path the host holds ready is added as if the user had chosen it, though it is not entered
    // in the recent files here.
    const std::string pending = m_host.TakePendingImagePath();
    if (!pending.empty())
        AddFileToList(pending);
    UpdateButtons();
}

CRecognitionDlg::~CRecognitionDlg() = default;

// A linear search by control id, null for an unknown one. The calls in this file use the answer
// unchecked, so an id they name has to stay in the table that builds the buttons; CheckBox and
// Combo work alike.
QPushButton* CRecognitionDlg::Button(int id) const
{
    for (const auto& [key, button] : m_buttons)
        if (key == id)
            return button;
    return nullptr;
}

QCheckBox* CRecognitionDlg::CheckBox(int id) const
{
    for (const auto& [key, box] : m_checks)
        if (key == id)
            return box;
    return nullptr;
}

QComboBox* CRecognitionDlg::Combo(int id) const
{
    for (const auto& [key, combo] : m_combos)
        if (key == id)
            return combo;
    return nullptr;
}

const CRecogItem* CRecognitionDlg::ItemAt(int row) const
{
    // Rows outside the list give null, so a caller can pass a row without testing it first.
    return row >= 0 && row < int(m_items.size()) ? m_items[size_t(row)].get() : nullptr;
}

// Moves the options one way or the other: save true writes the controls to the settings, false
// fills the controls from them. Loading can fire the toggled signals of the connected boxes and so
// run UpdateButtons in between.
void CRecognitionDlg::ExchangeOptions(bool save)
{
    for (const auto& c : kChecks) {
        if (save)
            m_settings.SetSettingBool(c.setting, CheckBox(c.id)->isChecked());
        else
            CheckBox(c.id)->setChecked(m_settings.GetSettingBool(c.setting));
    }
    const struct {
        int id;
        uint32_t setting;
    } indexed[] = {{1138, 525}, {1139, 524}, {2123, 526}};
    for (const auto& c : indexed) {
        if (save)
            m_settings.SetSettingInt(c.setting, Combo(c.id)->currentIndex());
        else
            Combo(c.id)->setCurrentIndex(std::clamp(m_settings.GetSettingInt(c.setting), 0, Combo(c.id)->count() - 1));
    }
    QComboBox* strings = Combo(1140);
    // Read from the settings on saving too: the stored count, not the control, decides whether the
    // choice is in use.
    const int32_t count = m_settings.GetSettingInt(513);
    if (count < 1) {
        // Without a string count the choice is off and nothing is written back.
        strings->setEnabled(false);
        m_stringsLabel->setEnabled(false);
        return;
    }
    if (save) {
        // Trimmed because the entry "10 " carries a trailing space.
        m_settings.SetSettingInt(513, strings->currentText().trimmed().toInt());
    } else {
        // Compared by its beginning for the same trailing space: 10 finds "10 ", 6 finds the third
        // entry. A count that no entry begins with leaves the selection alone.
        const QString number = QString::number(count);
        for (int i = 0; i < strings->count(); ++i)
            if (strings->itemText(i).startsWith(number)) {
                strings->setCurrentIndex(i);
                break;
            }
    }
}

// Adds the row and its item together, which keeps row r of the widget and m_items[r] the same
// entry.
void CRecognitionDlg::AppendEntry(std::unique_ptr<CRecogItem> item, const QString& text)
{
    m_list->addItem(text);
    m_items.push_back(std::move(item));
}

// Adds one row for each page of the file and answers how many; 0 means nothing was added, whether
// the file could not be read or went to the image editor. Callers use the count to decide on the
// recent files.
int CRecognitionDlg::AddFileToList(const std::string& given)
{
    std::string path = given;
    if (IsPdfPath(path)) {
        // From here on path is the converted TIFF, and that is the file the list items refer to;
        // given still names the PDF.
        path = ConvertPdfToTiff(given);
        if (path.empty())
            return 0;
        // Two settings work together: 544 opens a converted file without a question, and 545
        // allows the question when 544 is off. With both off the pages go straight to the list.
        bool open = m_settings.GetSettingBool(kOpenConvertedSetting);
        if (!open && m_settings.GetSettingBool(kAskConvertedSetting)) {
            bool checked = false;
            const int answer =
                m_host.AskWithCheckBox(LoadResString(kOpenConvertedId), LoadResString(kImageEditorCaptionId),
                                       LoadResString(kDoNotShowId), &checked);
            // A ticked box turns this answer into the standing one and stops the question. After a
            // No, a reminder is shown as well.
            if (checked) {
                m_settings.SetSettingBool(kOpenConvertedSetting, answer == IDYES);
                m_settings.SetSettingBool(kAskConvertedSetting, false);
                if (answer != IDYES)
                    ShowMessageText(LoadResString(kReminderId), MB_OK | MB_ICONINFORMATION,
                                    LoadResString(kImageEditorCaptionId));
            }
            open = answer == IDYES;
        }
        // The file is now the image editor's business, so the dialog closes as cancelled and adds
        // no page.
        if (open) {
            m_host.OpenInImageEditor(path);
            reject();
            return 0;
        }
    }
    int count = 0;
    const int code = CountImagePages(path, &count);
    if (code != 0 || count < 1) {
        // Compressed bitmaps have a message of their own; other failures, and a file that counts
        // no pages, share the general one.
        ShowMessageText(LoadResString(code == IMAGE_COMPRESSED_BMP ? kCompressedBmpId : kUnsupportedId),
                        MB_OK | MB_ICONWARNING, path);
        return 0;
    }
    const std::string name = FileNameOf(path);
    // Pages count from 1, the number CRecogItem is given and the preview uses.
    for (int i = 1; i <= count; ++i) {
        char suffix[32] = "";
        // Files of several pages get a number padded to two places, " p  3" or " p 12"; a single
        // page shows its bare file name.
        if (count > 1)
            std::snprintf(suffix, sizeof suffix, " p %2d", i);
        AppendEntry(std::make_unique<CRecogItem>(path, i), QString::fromStdString(name + suffix));
    }
    UpdateButtons();
    return count;
}

// Walks the rows from the top, so the answer is in ascending order. The callers rely on that:
// front is the topmost selected row, back the lowest, and a reversed walk can delete safely.
std::vector<int> CRecognitionDlg::SelectedRows() const
{
    std::vector<int> rows;
    for (int r = 0; r < m_list->count(); ++r)
        if (m_list->item(r)->isSelected())
            rows.push_back(r);
    return rows;
}

// Sets the enabled state of buttons and dependent options from the list, the selection and the
// check boxes. It looks up m_items by widget row, so it must not run while the two differ in
// length or an item has been moved out.
void CRecognitionDlg::UpdateButtons()
{
    const std::vector<int> selected = SelectedRows();
    const int count = m_list->count();
    int groups = 0;
    for (const auto& item : m_items)
        groups += item->IsGroup() ? 1 : 0;
    // Starts false for an empty selection, so grouping needs at least one row, and groups cannot
    // be put into groups.
    bool pagesOnly = !selected.empty();
    for (int r : selected)
        pagesOnly &= !m_items[size_t(r)]->IsGroup();
    Button(1025)->setEnabled(!selected.empty());
    // Moving up needs room above the topmost selected row, moving down room below the lowest; the
    // selection need not be in one piece.
    Button(1026)->setEnabled(!selected.empty() && selected.front() > 0);
    Button(1027)->setEnabled(!selected.empty() && selected.back() < count - 1);
    Button(1028)->setEnabled(count > 0);
    Button(1029)->setEnabled(pagesOnly);
    // All groups or all pages, and something to recognise.
    Button(1)->setEnabled(count > 0 && (groups == 0 || groups == count));
    const bool text = CheckBox(1041)->isChecked();
    for (int id : {2145, 1051, 2144})
        CheckBox(id)->setEnabled(text);
    Combo(2123)->setEnabled(text);
    CheckBox(2192)->setEnabled(CheckBox(1158)->isChecked());
    CheckBox(2127)->setEnabled(CheckBox(1043)->isChecked());
}

void CRecognitionDlg::OnAddFiles(bool)
{
    const std::vector<std::string> files = m_host.ChooseImageFiles(m_settings.GetSettingString(kFolderSetting));
    for (const std::string& file : files)
        if (AddFileToList(file) > 0)
            m_host.AddToRecentFiles(file);
    // The folder of the last chosen file is where the next choice starts, even if that file could
    // not be added. A cancelled choice leaves the setting alone.
    if (!files.empty())
        m_settings.SetSettingString(kFolderSetting, std::filesystem::path(files.back()).parent_path().string());
    UpdateButtons();
}

void CRecognitionDlg::OnDropFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        AddFileToList(path);
    UpdateButtons();
}

namespace {

// Picks out the URLs that are files on this machine; links to other places are passed over. An
// empty answer makes the drag handlers refuse the drag.
std::vector<std::string> LocalFiles(const QMimeData* mime)
{
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

} // namespace

void CRecognitionDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // Enter, move and drop apply the same test, so one local file among the dragged items is
    // enough and the cursor agrees with what a drop will do.
    if (LocalFiles(event->mimeData()).empty())
        return event->ignore();
    event->acceptProposedAction();
}

void CRecognitionDlg::dragMoveEvent(QDragMoveEvent* event)
{
    if (LocalFiles(event->mimeData()).empty())
        return event->ignore();
    event->acceptProposedAction();
}

void CRecognitionDlg::dropEvent(QDropEvent* event)
{
    const std::vector<std::string> paths = LocalFiles(event->mimeData());
    if (paths.empty())
        return event->ignore();
    event->acceptProposedAction();
    OnDropFiles(paths);
}

void CRecognitionDlg::OnRemoveFiles()
{
    const std::vector<int> selected = SelectedRows();
    if (selected.empty())
        return;
    // Taking a row out can change the selection, and the handler would then look up m_items while
    // it is out of step with the widget.
    const QSignalBlocker quiet(m_list);
    // From the bottom up, so that each deletion leaves the row numbers still to come valid.
    for (auto r = selected.rbegin(); r != selected.rend(); ++r) {
        delete m_list->takeItem(*r);
        // takeItem hands the widget item over to the caller, hence the delete; the erase frees the
        // page item itself.
        m_items.erase(m_items.begin() + *r);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(std::min(selected.front(), m_list->count() - 1));
    // Called by hand because the selection signals were blocked.
    ShowPreview();
    UpdateButtons();
}

// Exchanges text, selection mark and item of two rows while the widget's own items stay in place,
// so the selection travels with the pages. Both rows must exist.
void CRecognitionDlg::SwapRows(int a, int b)
{
    QListWidgetItem* x = m_list->item(a);
    QListWidgetItem* y = m_list->item(b);
    const QSignalBlocker quiet(m_list);
    const QString text = x->text();
    const bool selected = x->isSelected();
    x->setText(y->text());
    y->setText(text);
    x->setSelected(y->isSelected());
    y->setSelected(selected);
    std::swap(m_items[size_t(a)], m_items[size_t(b)]);
}

void CRecognitionDlg::OnMoveUp()
{
    const std::vector<int> selected = SelectedRows();
    if (selected.empty() || selected.front() == 0)
        return;
    // From the top down, so a block moves as one: with rows 2 and 3 selected, 2 swaps with 1, then
    // 3 with 2, and the old row 1 ends at 3.
    for (int r : selected)
        SwapRows(r, r - 1);
    UpdateButtons();
}

void CRecognitionDlg::OnMoveDown()
{
    const std::vector<int> selected = SelectedRows();
    if (selected.empty() || selected.back() >= m_list->count() - 1)
        return;
    // The mirror of OnMoveUp: the lowest row goes first, so that each selected row swaps with an
    // unselected one.
    for (auto r = selected.rbegin(); r != selected.rend(); ++r)
        SwapRows(*r, *r + 1);
    UpdateButtons();
}

// Replaces the selected pages by one group item that owns them in list order. Nothing is changed
// until the name has been confirmed.
void CRecognitionDlg::OnGroup()
{
    const std::vector<int> selected = SelectedRows();
    if (selected.empty())
        return;
    for (int r : selected)
        if (m_items[size_t(r)]->IsGroup())
            return;
    std::string name = UpToLastDot(m_list->item(selected.front())->text().toStdString());
    if (!m_host.AskPartName(name))
        return;
    // Stays in force to the end of the function: between here and the insertion m_items holds
    // emptied pointers, which UpdateButtons would follow.
    const QSignalBlocker quiet(m_list);
    std::unique_ptr<CRecogItem> group = CRecogItem::MakeGroup(name);
    for (int r : selected)
        group->Group()->Add(std::move(m_items[size_t(r)]));
    for (auto r = selected.rbegin(); r != selected.rend(); ++r) {
        delete m_list->takeItem(*r);
        m_items.erase(m_items.begin() + *r);
    }
    // The removed rows all lay at or below this one, so the position is still valid: grouping rows
    // 1 and 3 puts the group at row 1.
    const int at = selected.front();
    m_list->insertItem(at, QString::fromStdString(LoadResString(kPartPrefixId) + name));
    m_items.insert(m_items.begin() + at, std::move(group));
    m_list->clearSelection();
    m_list->item(at)->setSelected(true);
    ShowPreview();
    UpdateButtons();
}

// Writes all listed pages, those inside groups included, to one TIFF and then lists that file in
// their place. The groups are dissolved by this.
void CRecognitionDlg::OnSaveAs()
{
    if (m_items.empty())
        return;
    bool group4 = true;
    std::string path = m_host.ChooseSavePath(&group4);
    if (path.empty())
        return;
    // Whatever extension was typed is replaced: "scan.png" becomes "scan.TIF".
    path = std::filesystem::path(path).replace_extension(".TIF").string();
    // Borrowed pointers: the items stay owned by m_items and by the groups, so the list must not
    // be cleared before the save is done.
    std::vector<CRecogItem*> pages;
    for (const auto& item : m_items) {
        if (!item->IsGroup()) {
            pages.push_back(item.get());
            continue;
        }
        for (size_t i = 0; i < item->Group()->Count(); ++i)
            pages.push_back(item->Group()->At(i));
    }
    // The records belong to their pages too, and stay in use until SaveImages returns.
    std::vector<const ImageRecord*> records;
    bool loaded = true;
    for (CRecogItem* page : pages) {
        // Group 4 holds bilevel pages only.
        loaded &= page->LoadImages(group4);
        const ImageRecord* record = group4 ? page->Bilevel() : page->Loaded();
        loaded &= record != nullptr;
        records.push_back(record);
    }
    // The save goes through a temporary file: a failure leaves the target and the list as they were.
    if (!loaded
        || SaveImages(path.c_str(), records.data(), int(records.size()), group4 ? FORMAT_TIFF_G4 : FORMAT_TIFF_NONE)
               != 0) {
        // The pages remain listed after a failure, so the images loaded for the save are let go
        // here.
        for (CRecogItem* page : pages)
            page->ClearImages();
        ShowMessageText(FormatResString(kSaveFailedId, {path}), MB_OK | MB_ICONWARNING);
        return;
    }
    {
        // The blocker ends with this block, so the rows added next signal as usual.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        m_items.clear();
    }
    if (AddFileToList(path) > 0)
        m_host.AddToRecentFiles(path);
    UpdateButtons();
}

void CRecognitionDlg::OnSelectionChanged()
{
    ShowPreview();
    UpdateButtons();
}

void CRecognitionDlg::ShowPreview()
{
    // A preview needs exactly one selected page and the preview tab in front; in all other cases,
    // a group included, the view is cleared.
    const std::vector<int> selected = SelectedRows();
    const bool previewTab = m_tabs->currentIndex() == 0;
    const CRecogItem* item = selected.size() == 1 ? ItemAt(selected.front()) : nullptr;
    if (previewTab && item && !item->IsGroup())
        m_preview->SetImage(item->FileName(), item->PageNumber());
    else
        m_preview->Clear();
}

// Moves the entries into the caller's page list, as a group item followed by its pages. An empty
// list, or pages mixed with groups, returns early and leaves the dialog open.
void CRecognitionDlg::accept()
{
    if (m_items.empty())
        return;
    int groups = 0;
    for (const auto& item : m_items)
        groups += item->IsGroup() ? 1 : 0;
    if (groups != 0 && groups != int(m_items.size()))
        return;
    if (groups == 0) {
        // Loose pages become one part, named after the first row's text without extension or page
        // suffix.
        m_pages.Add(CRecogItem::MakeGroup(UpToLastDot(m_list->item(0)->text().toStdString())));
        for (auto& item : m_items)
            m_pages.Add(std::move(item));
    } else {
        for (auto& group : m_items) {
            CRecogList* members = group->Group();
            std::vector<std::unique_ptr<CRecogItem>> moved;
            // Emptied from the front, which keeps the page order. The members are taken out first
            // so that the group goes into the list as a bare heading, with its pages behind it as
            // entries of their own.
            while (members->Count() > 0)
                moved.push_back(members->Remove(0));
            m_pages.Add(std::move(group));
            for (auto& page : moved)
                m_pages.Add(std::move(page));
        }
    }
    {
        // The items have been moved from and are null, so they are cleared before a signal can
        // reach them.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        m_items.clear();
    }
    ExchangeOptions(true);
    QDialog::accept();
}

// Drops the listed entries and leaves the caller's page list untouched. The options are stored
// here as well, so a cancel keeps changes made to them.
void CRecognitionDlg::reject()
{
    {
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        m_items.clear();
    }
    ExchangeOptions(true);
    QDialog::reject();
}

std::unique_ptr<CRecogList> RunRecognitionDialog(IRecognitionDialogHost& host, IPropertiesOwner& settings,
                                                 QWidget* parent)
{
    auto pages = std::make_unique<CRecogList>();
    CRecognitionDlg dialog(host, settings, *pages, parent);
    // A null answer means the user cancelled; the largest page is measured just for an accepted
    // list.
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    MeasureLargestPageSize(*pages);
    return pages;
}
