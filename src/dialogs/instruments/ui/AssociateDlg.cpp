/*
 * Pairs the pages of a document with pages of image files. Row n of the page list stands for
 * m_pages[n], and the handlers change m_pages at once, before OK is pressed. Loading fills the
 * image list with one entry a page; associating moves the current entry's data into the current
 * page and steps both lists on. The preview follows the image list and its check box. m_pages,
 * m_partCount and m_preview must be set before DoModal, because OnInitDialog builds the rows from
 * them.
 */
#include "dialogs/instruments/ui/AssociateDlg.h"

#include <filesystem>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

#include "images/ImageFile.h"
#include "images/pdf/PdfToTiff.h"
#include "images/ui/PreviewWnd.h"
#include "platform/StringTable.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEnfColumn = 66, kImageColumn = 68, kAddFilesTitle = 25;
constexpr uint32_t kPartPage = 24731, kPage = 24732, kImageFiles = 96901;
// An image entry's file, page and page count.
constexpr int kPathRole = Qt::UserRole, kPageRole = Qt::UserRole + 1, kCountRole = Qt::UserRole + 2;

QString Tr(uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// Part and page index keep their defaults, as an image entry belongs to no document page until it
// is associated.
CImgItem EntryItem(const QListWidgetItem& entry)
{
    CImgItem item;
    item.path = entry.data(kPathRole).toString().toStdString();
    item.pageNumber = entry.data(kPageRole).toInt();
    item.pageCount = entry.data(kCountRole).toInt();
    return item;
}

} // namespace

CAssociateDlg::CAssociateDlg(QWidget* parent)
    : QDialog(parent), m_pageList(new QTreeWidget(this)), m_imageList(new QListWidget(this)),
      m_previewWnd(new CPreviewWnd(this)), m_previewBox(new QCheckBox(QStringLiteral("&Preview"), this)),
      m_associate(new QPushButton(QStringLiteral("&Associate"), this))
{
    setObjectName(QStringLiteral("207"));
    setWindowTitle(QStringLiteral("Associate Image Files"));
    m_pageList->setObjectName(QStringLiteral("1121"));
    m_pageList->setRootIsDecorated(false);
    m_pageList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pageList->setHeaderLabels({Tr(kEnfColumn), Tr(kImageColumn)});
    m_imageList->setObjectName(QStringLiteral("1120"));
    // Entries are ordered by their text, so a row number says nothing about the file or page; each
    // entry carries those in its data roles.
    m_imageList->setSortingEnabled(true);
    m_imageList->setMinimumWidth(150);
    m_imageList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_previewWnd->setObjectName(QStringLiteral("1119"));
    m_previewWnd->setMinimumSize(160, 200);
    m_previewBox->setObjectName(QStringLiteral("1040"));
    m_associate->setObjectName(QStringLiteral("1025"));
    auto* load = new QPushButton(QStringLiteral("&Load Image ->"), this);
    load->setObjectName(QStringLiteral("1024"));
    auto* disassociate = new QPushButton(QStringLiteral("Disassociate image to ENF"), this);
    disassociate->setObjectName(QStringLiteral("1026"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Select ENF page to associate:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Select image page to associate:"), this), 0, 2);
    grid->addWidget(m_pageList, 1, 0, 1, 2);
    grid->addWidget(load, 1, 2, Qt::AlignTop);
    grid->addWidget(m_imageList, 1, 3);
    grid->addWidget(m_previewWnd, 1, 4);
    // Room above the button for the arrow to the page list.
    grid->setRowMinimumHeight(2, 28);
    grid->addWidget(m_associate, 3, 0);
    grid->addWidget(disassociate, 3, 1);
    grid->addWidget(m_previewBox, 3, 4);
    grid->addWidget(buttons, 4, 0, 1, 5);

    connect(load, &QPushButton::clicked, this, &CAssociateDlg::OnLoadImage);
    connect(m_associate, &QPushButton::clicked, this, &CAssociateDlg::OnAssociate);
    connect(disassociate, &QPushButton::clicked, this, &CAssociateDlg::OnDisassociate);
    // The signal also comes when the current entry is taken away, so the preview does not stay on
    // a removed image.
    connect(m_imageList, &QListWidget::currentRowChanged, this, [this] { UpdatePreview(); });
    connect(m_previewBox, &QCheckBox::toggled, this, [this] { UpdatePreview(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CAssociateDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAssociateDlg::reject);
}

CAssociateDlg::~CAssociateDlg() = default;

int CAssociateDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CAssociateDlg::OnInitDialog()
{
    m_previewBox->setChecked(m_preview);
    m_pageList->clear();
    for (const CImgItem& page : m_pages) {
        // The part number appears only when the count is not 1. Indexes start at 0 and are shown
        // from 1: partIndex 1 with pageIndex 0 reads as part 2, page 1.
        const QString name = m_partCount == 1 ? Tr(kPage).arg(page.pageIndex + 1)
                                              : Tr(kPartPage).arg(page.partIndex + 1).arg(page.pageIndex + 1);
        new QTreeWidgetItem(m_pageList, {name, QString()});
    }
    // A second pass, because SetRowImageText writes into a row that must already exist.
    for (int row = 0; row < static_cast<int>(m_pages.size()); ++row)
        SetRowImageText(row);
    m_pageList->header()->resizeSection(0, 80);
    // With the first page current, Associate can work as soon as an image is loaded.
    if (m_pageList->topLevelItemCount() > 0)
        m_pageList->setCurrentItem(m_pageList->topLevelItem(0));
}

std::string CAssociateDlg::ImageText(const CImgItem& item)
{
    const std::string name = fs::path(item.path).filename().string();
    // A single-page file shows as "scan.tif", page 2 of a longer one as "scan.tif, p. 2".
    return item.pageCount == 1 ? name : name + ", p. " + std::to_string(item.pageNumber);
}

void CAssociateDlg::SetRowImageText(int row)
{
    const CImgItem& page = m_pages[static_cast<size_t>(row)];
    // Disassociating empties the path but leaves pageCount, so the count alone cannot tell whether
    // an image is set.
    const bool shown = page.pageCount >= 1 && !page.path.empty();
    m_pageList->topLevelItem(row)->setText(1, shown ? QString::fromStdString(ImageText(page)) : QString());
}

void CAssociateDlg::OnLoadImage()
{
    std::vector<std::string> paths;
    // A set chooseFiles takes the place of the file dialog. Cancelling that dialog gives an empty
    // list, and nothing is added.
    if (chooseFiles) {
        paths = chooseFiles();
    } else {
        for (const QString& path : QFileDialog::getOpenFileNames(
                 this, Tr(kAddFilesTitle), QString(),
                 Tr(kImageFiles) + QStringLiteral(" (*.tif *.tiff *.pdf *.bmp);;All files (*)")))
            paths.push_back(path.toStdString());
    }
    const int before = m_imageList->count();
    for (const std::string& path : paths)
        AddImageFile(path);
    // A load that added nothing leaves the selection where it was.
    if (before < m_imageList->count())
        m_imageList->setCurrentRow(before);
    UpdatePreview();
}

void CAssociateDlg::AddImageFile(const std::string& chosen)
{
    std::string path = chosen;
    if (IsPdfPath(path)) {
        // The pages of "scan.pdf" are converted to "scan.tif" in the same folder. The entries name
        // the TIFF, so it must stay there for the preview and the association.
        path = fs::path(path).replace_extension(".tif").string();
        if (!ConvertPdfToTiff(chosen, path))
            return;
    }
    int count = 0;
    // A result other than 0 counts as failure; the file is passed over without a message and the
    // loop in OnLoadImage goes on with the next.
    if (GetImageFilePageCount(path.c_str(), &count) != 0 || count < 1)
        return;
    // Image pages count from 1, unlike the pageIndex of a document page.
    for (int page = 1; page <= count; ++page) {
        const CImgItem item{0, 0, path, page, count};
        auto* entry = new QListWidgetItem(QString::fromStdString(ImageText(item)));
        // The data are set before the entry joins the list, so a handler started by the insertion
        // finds them complete.
        entry->setData(kPathRole, QString::fromStdString(path));
        entry->setData(kPageRole, page);
        entry->setData(kCountRole, count);
        m_imageList->addItem(entry);
    }
}

void CAssociateDlg::OnAssociate()
{
    QListWidgetItem* entry = m_imageList->currentItem();
    // With no current page the index is -1, which the test below turns away.
    const int row = m_pageList->indexOfTopLevelItem(m_pageList->currentItem());
    if (!entry || row < 0 || row >= static_cast<int>(m_pages.size()))
        return;
    // Copied out first, since the entry is deleted further down.
    const CImgItem image = EntryItem(*entry);
    CImgItem& page = m_pages[static_cast<size_t>(row)];
    // Only the three image fields change; the page keeps its own part and page index.
    page.path = image.path;
    page.pageNumber = image.pageNumber;
    page.pageCount = image.pageCount;
    SetRowImageText(row);
    const int at = m_imageList->row(entry);
    // takeItem gives up ownership without freeing, so the entry is deleted here and must not be
    // used after this. Its image page can then be associated again only by loading the file once
    // more.
    delete m_imageList->takeItem(at);
    // The next entry moves up into the same row. If row 4 of five was taken, four remain and
    // min(4, 3) selects the last.
    if (m_imageList->count() > 0)
        m_imageList->setCurrentRow(std::min(at, m_imageList->count() - 1));
    // Stepping to the next page lets repeated clicks pair consecutive pages; on the last page the
    // selection stays.
    if (row + 1 < m_pageList->topLevelItemCount())
        m_pageList->setCurrentItem(m_pageList->topLevelItem(row + 1));
    UpdatePreview();
}

void CAssociateDlg::OnDisassociate()
{
    // Clears every page, not just the selected one; entries taken out by Associate do not return
    // to the image list.
    for (int row = 0; row < static_cast<int>(m_pages.size()); ++row) {
        m_pages[static_cast<size_t>(row)].path.clear();
        m_pages[static_cast<size_t>(row)].pageNumber = 0;
        SetRowImageText(row);
    }
}

void CAssociateDlg::UpdatePreview()
{
    const QListWidgetItem* entry = m_imageList->currentItem();
    // An image is shown only with a current entry, a page count other than 0 and the box checked;
    // otherwise the preview is emptied.
    if (entry && entry->data(kCountRole).toInt() != 0 && m_previewBox->isChecked())
        m_previewWnd->SetImage(entry->data(kPathRole).toString().toStdString(), entry->data(kPageRole).toInt());
    else
        m_previewWnd->Clear();
}

void CAssociateDlg::accept()
{
    // Stored on OK alone, so after Cancel the next OnInitDialog restores the earlier setting.
    m_preview = m_previewBox->isChecked();
    m_imageList->clear();
    QDialog::accept();
}

void CAssociateDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // An arrow from the right of "&Associate" up towards the page list.
    const QRect button = m_associate->geometry();
    const int middleY = button.center().y();
    const int middleX = button.center().x();
    // The tip lies 20 pixels above the button, within the 28 that the grid keeps free in row 2.
    const int top = button.top() - 20;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Child widgets are painted over the dialog, so the button covers the middle of these lines
    // and only the ends beyond its edges show.
    painter.drawLine(button.right() + 6, middleY, middleX, middleY);
    painter.drawLine(middleX, middleY, middleX, top);
    // Ten lines, each one pixel lower and wider on both sides, fill the arrow head: from the tip
    // at n = 0 to 9 pixels either side at n = 9.
    for (int n = 0; n < 10; ++n)
        painter.drawLine(middleX - n, top + n, middleX + n, top + n);
}
