/*
 * Builds the image editor's Qt dialogs in code and hooks some of them into image loading and PDF
 * conversion. The information and threshold dialogs take their data from members that the caller
 * sets after construction and copy it into the widgets on the first show; the rotate dialog reads
 * its members in the constructor. Results go back into members, or into the settings, only when a
 * dialog is left in a way that counts as an answer. InstallImageDialogs registers the threshold
 * question and the conversion windows, and RemoveImageDialogs takes them out again. Both hooks
 * work through function-local statics that keep the parent widget and the progress window between
 * calls.
 */
#include "images/ui/ImageDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

#include "images/ImageConvert.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/ThresholdQuestion.h"
#include "images/pdf/PdfToTiff.h"
#include "images/ui/PreviewWnd.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"

namespace {

// The setting that keeps the information dialog's unit between openings: 0 pixel, 1 inch, 2
// millimetre, the same numbers as the radio button ids.
constexpr uint32_t kPropInfoUnit = 193;
// String table ids of the unit captions, looked up whenever the values are computed.
constexpr uint32_t kPixels = 24712;
constexpr uint32_t kDpi = 24713;
constexpr uint32_t kInches = 24714;
constexpr uint32_t kMillimetres = 24715;
constexpr uint32_t kDpmm = 24716;
constexpr uint32_t kEnterANumber = 93805;

// QString::fromStdString reads the bytes as UTF-8, so paths and captions passed here have to be
// UTF-8.
QString Qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The format must take exactly one double. Text beyond 63 characters is cut, not overrun.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The object name is the control number that CImageInfoDlg::Text uses for the same label, so a
// value can also be found with findChild. The "0" stays visible until real values arrive.
QLabel* ValueLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(QStringLiteral("0"), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// Converts pixel sizes and resolutions into display text. A width of 2480 at 300 dpi gives "2480"
// and "300" for unit 0, "8.3" and "300" for unit 1, and "210" and "12" for unit 2. The resolution
// captions change only for millimetres.
ImageInfoValues ComputeImageInfoValues(int width, int height, int xDpi, int yDpi, int unit)
{
    ImageInfoValues values;
    // A resolution of 0 (a BMP may store it) shows 0 wherever it would divide.
    auto perInch = [](int pixels, int dpi) { return dpi > 0 ? Format("%.1f", double(pixels) / dpi) : "0"; };
    // Adding 0.5 before the floor rounds to the nearest whole millimetre: 2480 * 25.4 / 300 is
    // 209.97 and becomes 210.
    auto millimetres = [](int pixels, int dpi) {
        return dpi > 0 ? std::to_string(int64_t(std::floor(pixels * 25.4 / dpi + 0.5))) : "0";
    };
    // This needs no guard for 0, because the resolution is the dividend here: 0 / 25.4 + 0.5
    // floors to 0.
    auto dotsPerMm = [](int dpi) { return std::to_string(int64_t(std::floor(dpi / 25.4 + 0.5))); };
    switch (unit) {
    case 1:
        values = {perInch(width, xDpi), perInch(height, yDpi), std::to_string(xDpi), std::to_string(yDpi),
                  LoadResString(kInches), LoadResString(kDpi)};
        break;
    case 2:
        values = {millimetres(width, xDpi), millimetres(height, yDpi), dotsPerMm(xDpi), dotsPerMm(yDpi),
                  LoadResString(kMillimetres), LoadResString(kDpmm)};
        break;
    // Unit 0 and any number outside 1 and 2 show plain pixels.
    default:
        values = {std::to_string(width), std::to_string(height), std::to_string(xDpi), std::to_string(yDpi),
                  LoadResString(kPixels), LoadResString(kDpi)};
        break;
    }
    return values;
}

// "/scans/a.b.tif" gives the folder "/scans", the title "a.b" and the type "TIF". In "/page.tif"
// the only slash is the first character, so the folder stays empty and the title keeps the slash:
// "/page".
ImageFileInfo SplitImageFilePath(const std::string& path)
{
    ImageFileInfo info;
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash >= 1) {
        info.folder = path.substr(0, slash);
        info.title = path.substr(slash + 1);
    } else {
        info.title = path;
    }
    // Searching the title and not the whole path keeps a dot in a folder name from being taken for
    // the start of the type. A leading dot does not count, so ".tif" is all title and has no type.
    const std::size_t dot = info.title.find_last_of('.');
    if (dot != std::string::npos && dot >= 1) {
        info.type = info.title.substr(dot + 1);
        // The parameter is unsigned char because toupper is undefined for negative values, which
        // plain char can give for bytes above 127.
        std::transform(info.type.begin(), info.type.end(), info.type.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        // The title is shortened only after the type was copied out of it.
        info.title.resize(dot);
    }
    return info;
}

// Only lays out the widgets. The image, file and unit are filled in by OnInitDialog, so SetImage,
// SetFileInfo and bitCount have to be set before the first show. The settings pointer is borrowed
// and may be null.
CImageInfoDlg::CImageInfoDlg(IPropertiesOwner* settings, QWidget* parent) : QDialog(parent), m_settings(settings)
{
    setWindowTitle(QStringLiteral("Image Info"));
    m_preview = new CPreviewWnd(this);
    m_preview->setFixedSize(150, 200);
    m_title = ValueLabel(this, "1088");
    m_pageText = ValueLabel(this, "1089");
    m_type = ValueLabel(this, "1090");
    m_folder = ValueLabel(this, "1091");
    m_bits = ValueLabel(this, "1093");
    m_width = ValueLabel(this, "1094");
    m_widthUnit = new QLabel(QStringLiteral("pixels"), this);
    m_height = ValueLabel(this, "1096");
    m_heightUnit = new QLabel(QStringLiteral("pixels"), this);
    m_xRes = ValueLabel(this, "1098");
    m_xResUnit = new QLabel(QStringLiteral("dpi"), this);
    m_yRes = ValueLabel(this, "1100");
    m_yResUnit = new QLabel(QStringLiteral("dpi"), this);

    auto* grid = new QGridLayout;
    const std::pair<const char*, QLabel*> file[] = {
        {"Title:", m_title}, {"Page:", m_pageText}, {"Type:", m_type}, {"Folder:", m_folder}, {"Bits Per Pixel:", m_bits}};
    int row = 0;
    for (const auto& [caption, value] : file) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
        // The row advances only here, so the caption and its value share one row. The value spans
        // two columns because the size rows below need a third column for their unit.
        grid->addWidget(value, row++, 1, 1, 2);
    }
    const std::tuple<const char*, QLabel*, QLabel*> sizes[] = {{"Width:", m_width, m_widthUnit},
                                                               {"Height:", m_height, m_heightUnit},
                                                               {"Horizontal Resolution:", m_xRes, m_xResUnit},
                                                               {"Vertical Resolution:", m_yRes, m_yResUnit}};
    for (const auto& [caption, value, unit] : sizes) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
        grid->addWidget(value, row, 1);
        grid->addWidget(unit, row++, 2);
    }
    auto* unitBox = new QGroupBox(QStringLiteral("Unit"), this);
    auto* unitLayout = new QHBoxLayout(unitBox);
    m_units = new QButtonGroup(this);
    const char* unitNames[] = {"Pixel", "Inch", "Milimeter"};
    // The button ids 0 to 2 are the unit numbers that ComputeImageInfoValues takes and the
    // settings store, so the order of the names matters.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(QString::fromLatin1(unitNames[i]), unitBox);
        m_units->addButton(button, i);
        unitLayout->addWidget(button);
    }
    // idClicked comes from user clicks and not from setChecked, which is why SetUnit calls
    // ShowValues itself.
    connect(m_units, &QButtonGroup::idClicked, this, [this] { ShowValues(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* top = new QHBoxLayout;
    top->addWidget(m_preview);
    top->addLayout(grid);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(unitBox);
    layout->addWidget(buttons);
}

// The page is shown as passed, so callers give it counted from 1. Labels that are already filled
// do not change until OnInitDialog runs again.
void CImageInfoDlg::SetFileInfo(const std::string& path, int page)
{
    m_file = SplitImageFilePath(path);
    m_page = page;
}

// checkedId is -1 while no button is checked, as after construction; that counts as pixels.
int CImageInfoDlg::Unit() const
{
    return std::max(0, m_units->checkedId());
}

// Out-of-range units go to the nearest end here, so 7 selects millimetres.
void CImageInfoDlg::SetUnit(int unit)
{
    if (QAbstractButton* button = m_units->button(std::clamp(unit, 0, 2)))
        button->setChecked(true);
    ShowValues();
}

// Maps control numbers to the labels' current text. The unit captions 1095, 1097, 1099 and 1101
// have no object name and are reached by number only here. An unknown number such as 1092 gives an
// empty string.
QString CImageInfoDlg::Text(int control) const
{
    switch (control) {
    case 1088: return m_title->text();
    case 1089: return m_pageText->text();
    case 1090: return m_type->text();
    case 1091: return m_folder->text();
    case 1093: return m_bits->text();
    case 1094: return m_width->text();
    case 1095: return m_widthUnit->text();
    case 1096: return m_height->text();
    case 1097: return m_heightUnit->text();
    case 1098: return m_xRes->text();
    case 1099: return m_xResUnit->text();
    case 1100: return m_yRes->text();
    case 1101: return m_yResUnit->text();
    default: return {};
    }
}

// Runs on the first show, or earlier when called directly, in which case the first show does not
// repeat it.
void CImageInfoDlg::OnInitDialog()
{
    m_initialised = true;
    m_title->setText(Qs(m_file.title));
    m_pageText->setText(QString::number(m_page));
    m_type->setText(Qs(m_file.type));
    m_folder->setText(Qs(m_file.folder));
    if (m_image)
        m_preview->SetRecord(m_image);
    const int unit = m_settings ? m_settings->GetSettingInt(kPropInfoUnit) : 0;
    // A stored unit outside 0 to 2 falls back to pixels instead of going through SetUnit's clamp,
    // which would turn 9 into millimetres. SetUnit also fills the size labels.
    SetUnit(unit >= 0 && unit <= 2 ? unit : 0);
}

void CImageInfoDlg::showEvent(QShowEvent* event)
{
    // A dialog can be shown more than once; the flag keeps a later show from resetting the unit
    // the user picked.
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

// Without an image or its header the labels keep what they showed before. It runs again after each
// change of unit and always starts from the record, so no rounding builds up.
void CImageInfoDlg::ShowValues()
{
    if (!m_image || !GetImageHeader(m_image))
        return;
    // A positive bitCount wins over the record, because ShowImageInfoForFile shows a 1-bit copy of
    // a deeper page and still has to report the file's own depth.
    m_bits->setText(QString::number(bitCount > 0 ? bitCount : GetImageBitCount(m_image)));
    const ImageInfoValues values = ComputeImageInfoValues(GetImageWidth(m_image), GetImageHeight(m_image),
                                                          GetImageXDpi(m_image), GetImageYDpi(m_image), Unit());
    m_width->setText(Qs(values.width));
    m_height->setText(Qs(values.height));
    m_xRes->setText(Qs(values.xResolution));
    m_yRes->setText(Qs(values.yResolution));
    m_widthUnit->setText(Qs(values.sizeUnit));
    m_heightUnit->setText(Qs(values.sizeUnit));
    m_xResUnit->setText(Qs(values.resolutionUnit));
    m_yResUnit->setText(Qs(values.resolutionUnit));
}

// The unit is stored only on OK; leaving by Esc or the close box keeps the earlier setting.
void CImageInfoDlg::accept()
{
    if (m_settings)
        m_settings->SetSettingInt(kPropInfoUnit, Unit());
    QDialog::accept();
}

// Loads the file, copies out the one page, reduces it to black and white when it is deeper than 1
// bit, and runs the dialog on that copy. A failure at any step returns without opening a window.
void ShowImageInfoForFile(IPropertiesOwner* settings, const std::string& path, int pageIndex, QWidget* parent)
{
    if (path.empty() || pageIndex < 0)
        return;
    // Opened only to see that the file can be read, before the loader is called.
    if (FILE* file = std::fopen(path.c_str(), "rb"))
        std::fclose(file);
    else
        return;
    int code = 0;
    // Declared outside the block so that the copied page outlives the shell, which is released
    // where the block ends.
    ImagePtr page;
    {
        ShellPtr shell(LoadImageShell(path.c_str(), &code));
        const ImageRecord* stored = shell && pageIndex < shell->count ? GetShellImage(shell.get(), pageIndex) : nullptr;
        if (stored)
            page.reset(CopySubImage(stored, 0, 0, GetImageWidth(stored), GetImageHeight(stored)));
    }
    if (!page)
        return;
    // Taken before the conversion below, after which the page itself has only 1 bit.
    const int bits = GetImageBitCount(page.get());
    if (bits > 1) {
        // A negative result means that no level was found; the middle value 128 then stands in.
        const int level = ComputeAutoThreshold(page.get());
        ImagePtr bilevel(NewImage());
        if (!bilevel || ThresholdToBilevel(bilevel.get(), page.get(), level < 0 ? 128 : level) != IMAGE_OK)
            return;
        // The bilevel copy keeps the page's resolution.
        page = std::move(bilevel);
    }
    // The dialog borrows the page pointer. As it is declared after the page it is also destroyed
    // before it.
    CImageInfoDlg dialog(settings, parent);
    dialog.bitCount = bits;
    dialog.SetImage(page.get());
    dialog.SetFileInfo(path, pageIndex + 1);
    dialog.exec();
}

// The edit field and the mode buttons take the member defaults, 45 degrees and expand, here.
// Changing angle or mode afterwards does not reach the widgets; AngleEdit and ModeButton do.
CRotateDlg::CRotateDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Rotate"));
    m_angle = new QLineEdit(QString::number(angle), this);
    m_clip = new QRadioButton(QStringLiteral("&Clip image"), this);
    m_expand = new QRadioButton(QStringLiteral("E&xpand image"), this);
    (mode == 0 ? m_clip : m_expand)->setChecked(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Angle in degrees"), m_angle);
    auto* modeBox = new QGroupBox(QStringLiteral("Mode"), this);
    auto* modeLayout = new QVBoxLayout(modeBox);
    modeLayout->addWidget(m_clip);
    modeLayout->addWidget(m_expand);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(modeBox);
    layout->addWidget(buttons);
}

// Checks the text before closing. Bad input shows a message, selects the text for retyping and
// leaves the dialog open with angle and mode unchanged.
void CRotateDlg::accept()
{
    bool ok = false;
    const QString text = m_angle->text().trimmed();
    // The C locale with its decimal point comes first. Only text it rejects is read by the user's
    // locale, which may have another decimal sign.
    double value = QLocale::c().toDouble(text, &ok);
    if (!ok)
        value = QLocale().toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) {
        ShowMessage(kEnterANumber, MB_OK | MB_ICONWARNING);
        m_angle->setFocus();
        m_angle->selectAll();
        return;
    }
    angle = value;
    mode = m_clip->isChecked() ? 0 : 1;
    QDialog::accept();
}

// Integer division truncates: 128 shows 50%, 254 shows 99%, and only 255 reaches 100%.
QString ThresholdPercentText(int level)
{
    return QStringLiteral("%1%").arg(level * 100 / 255);
}

// Builds the widgets with placeholder values. The level, the flags and the window position are
// read in OnInitDialog, so callers can set them after construction.
CThresholdDlg::CThresholdDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Thresholding"));
    m_explanation = new QLabel(
        QStringLiteral("This image was scanned and saved as a gray image and need to be converted to black and white."),
        this);
    m_explanation->setWordWrap(true);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 255);
    m_percent = new QLabel(QStringLiteral("100%"), this);
    m_applyAll = new QCheckBox(QStringLiteral("Apply to all pages"), this);
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { m_percent->setText(ThresholdPercentText(value)); });
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(new QLabel(QStringLiteral("Darkest"), this));
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(new QLabel(QStringLiteral("Lightest"), this));
    sliderRow->addWidget(m_percent);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The action role keeps this button from emitting accepted or rejected, so it needs its own
    // connection to end the dialog with a third result.
    QPushButton* preview = buttons->addButton(QStringLiteral("Preview"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(preview, &QPushButton::clicked, this, &CThresholdDlg::OnPreview);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_explanation);
    layout->addWidget(new QLabel(QStringLiteral("Please select threshold level:"), this));
    layout->addLayout(sliderRow);
    layout->addWidget(m_applyAll);
    layout->addWidget(buttons);
}

void CThresholdDlg::OnInitDialog()
{
    m_initialised = true;
    if (windowRect.right() != windowRect.left())
        setGeometry(windowRect);
    m_explanation->setVisible(showExplanation);
    m_applyAll->setVisible(showCheckBox);
    m_slider->setValue(std::clamp(level, 0, 255));
    m_applyAll->setChecked(applyAll);
    // Set directly because the slider emits valueChanged only on a change: a level of 0 equals its
    // starting value, and the label would keep its placeholder.
    m_percent->setText(ThresholdPercentText(m_slider->value()));
}

void CThresholdDlg::showEvent(QShowEvent* event)
{
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

QString CThresholdDlg::PercentText() const
{
    return m_percent->text();
}

// isHidden tells whether the label itself was hidden. isVisible would also be false whenever the
// dialog is not on screen.
bool CThresholdDlg::ExplanationShown() const
{
    return !m_explanation->isHidden();
}

// Called on OK and Preview only, so after Cancel the members still hold what the caller put in.
void CThresholdDlg::ReadBack()
{
    level = m_slider->value();
    applyAll = m_applyAll->isChecked();
}

// Closes the dialog with kPreview, which differs from Accepted and Rejected, so the caller can
// tell a preview request apart. The level and the window's place are saved first, ready to be
// given to the dialog that follows.
void CThresholdDlg::OnPreview()
{
    ReadBack();
    windowRect = geometry();
    done(kPreview);
}

void CThresholdDlg::accept()
{
    ReadBack();
    QDialog::accept();
}

// Converting again is preselected. The path sits in a read-only field so that a long one can be
// scrolled and copied.
CPdfToTiffFileExistDlg::CPdfToTiffFileExistDlg(const std::string& tiffPath, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("PDF to Tiff conversion"));
    auto* path = new QLineEdit(Qs(tiffPath), this);
    path->setReadOnly(true);
    m_again = new QRadioButton(QStringLiteral("Delete this file and convert PDF again."), this);
    m_use = new QRadioButton(QStringLiteral("Don't convert PDF, just use this file."), this);
    m_again->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("File already exists:"), this));
    layout->addWidget(path);
    layout->addWidget(new QLabel(QStringLiteral("It seems to be previously converted version of this pdf."), this));
    layout->addWidget(m_again);
    layout->addWidget(m_use);
    layout->addWidget(buttons);
}

// The numbers equal kConvertAgain and kUseExisting. Cancel shows only in the result of exec, so
// that has to be checked first.
int CPdfToTiffFileExistDlg::Choice() const
{
    return m_use->isChecked() ? 1 : 0;
}

// Any value other than 1 selects converting again. The buttons share a parent, so checking one
// clears the other.
void CPdfToTiffFileExistDlg::SetChoice(int choice)
{
    (choice == 1 ? m_use : m_again)->setChecked(true);
}

// Has no buttons and returns no answer; whoever creates it shows it and destroys it when the work
// is over.
CPDFtoTIFFDlg::CPDFtoTIFFDlg(const std::string& pdfPath, const std::string& tiffPath, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("PDF to Tiff conversion"));
    auto* pdf = new QLineEdit(Qs(pdfPath), this);
    auto* tiff = new QLineEdit(Qs(tiffPath), this);
    pdf->setReadOnly(true);
    tiff->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Melvora is converting to TIFF the PDF file:"), this));
    layout->addWidget(pdf);
    layout->addWidget(new QLabel(QStringLiteral("Converted file will be saved as "), this));
    layout->addWidget(tiff);
    layout->addWidget(new QLabel(QStringLiteral("Please wait..."), this));
}

namespace {

// Serves the PDF conversion with the two windows above. The QPointer turns null when the main
// widget is destroyed, so later dialogs simply open without a parent. The progress window is owned
// here but also has a Qt parent, so it must be released before that parent is destroyed, or both
// would delete it.
class PdfConversionWindows final : public IPdfConversionUi {
public:
    QPointer<QWidget> parent;
    std::unique_ptr<CPDFtoTIFFDlg> progress;

    int AskExistingTiff(const std::string& tiffPath) override
    {
        CPdfToTiffFileExistDlg dialog(tiffPath, parent);
        // Cancel, Esc and the close box all end as kCancel, whichever radio button is checked.
        if (dialog.exec() != QDialog::Accepted)
            return kCancel;
        return dialog.Choice() == 1 ? kUseExisting : kConvertAgain;
    }
    void ShowProgress(const std::string& pdfPath, const std::string& tiffPath) override
    {
        // An earlier progress window that is still open is replaced and destroyed.
        progress = std::make_unique<CPDFtoTIFFDlg>(pdfPath, tiffPath, parent);
        progress->show();
        // Painted before the conversion holds the thread.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void HideProgress() override { progress.reset(); }
};

// Created on first use and kept until the program ends, so the address given to SetPdfConversionUi
// stays valid.
PdfConversionWindows& ConversionWindows()
{
    static PdfConversionWindows windows;
    return windows;
}

// AskThresholdWithDialog receives only a level, so the widget its dialog belongs to is kept here.
// It is returned by reference for InstallImageDialogs to assign.
QPointer<QWidget>& DialogParent()
{
    static QPointer<QWidget> parent;
    return parent;
}

} // namespace

// Any result other than Accepted returns presetLevel unchanged, so the caller always gets a usable
// level.
int AskThresholdWithDialog(int presetLevel)
{
    CThresholdDlg dialog(DialogParent());
    dialog.showCheckBox = false;
    dialog.level = presetLevel;
    return dialog.exec() == QDialog::Accepted ? dialog.level : presetLevel;
}

// The parents are set before the hooks, so a question asked right after registration already finds
// its parent. A second call just replaces the parent.
void InstallImageDialogs(QWidget* parent)
{
    DialogParent() = parent;
    ConversionWindows().parent = parent;
    SetThresholdQuestion(AskThresholdWithDialog);
    SetPdfConversionUi(&ConversionWindows());
}

// The hooks go first so that no new window can be requested. The conversion object is static and
// stays, so its progress window has to be deleted explicitly, while its parent may still exist.
void RemoveImageDialogs()
{
    SetThresholdQuestion(nullptr);
    SetPdfConversionUi(nullptr);
    ConversionWindows().progress.reset();
}
