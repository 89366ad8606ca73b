/*
 * Runs the scan dialog and the small dialogs around it, from preview to the list of finished
 * pages. CScanDlg queues its settings, calls Acquire, and keeps a raw and a deskewed preview
 * record from which skew, crop and suggested resolution are taken for the final scan. OnFinalScan
 * adds each page to m_pages; EndRun closes the dialog with the pages kept for TakePages, while
 * reject drops them. The small dialogs report the user's choice as their exec result, a button id
 * the caller tests. InstallScannerWindows registers the options window and the waiting window as
 * callbacks for the scanning code.
 */
#include "images/ui/ScanDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "images/ImageConvert.h"
#include "images/Scanner.h"
#include "images/StaffSpacing.h"
#include "images/ui/PreviewWnd.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kPropFlags = 208, kPropResolution = 209, kPropBrightness = 210, kPropAdvice = 214,
                   kPropDepth = 216;
// Bits of the kPropFlags value. SaveSettings rewrites the ones that have a control and leaves the
// others, kFlagContinuous among them, as stored.
constexpr uint32_t kFlagDeskew = 0x2, kFlagPreview = 0x4, kFlagCropping = 0x10, kFlagInvert = 0x20,
                   kFlagAutoResolution = 0x80, kFlagContinuous = 0x100;
constexpr int kMinResolution = 150, kMaxResolution = 600, kPreviewResolution = 100;
constexpr int kIdFinalScan = 1024, kIdPreview = 1025, kIdReset = 1026, kIdCancel = 2, kIdSelect = 2122;
constexpr uint32_t kStrInitializing = 24624, kStrPageOfPages = 24631, kStrScanning = 24632, kStrNotReady = 24633,
                   kStrPrescanning = 24635, kStrDeskewing = 24685, kStrA4 = 24700, kStrLetter = 24701,
                   kStrLegal = 24702, kStrResetLabel = 24748, kStrIgnoreLabel = 24600, kStrAdvice = 306,
                   kStrScanningCaption = 333;
constexpr uint32_t kStrSelectAdvice = 97400, kStrOptionsTitle = 97401, kStrScanButton = 97402,
                   kStrWaiting = 97403, kStrSourcesTitle = 97404, kStrNoScanner = 97405;
// Grab distance in preview pixels on each side of a crop edge; HitTestCrop uses less for a small
// crop.
constexpr int kGrabMargin = 8;

QString Res(uint32_t id) { return QString::fromStdString(LoadResString(id)); }

// The id becomes the object name, which is how a button is found again later, as CPostScanUIDlg
// does with "1025". Auto-default is off so that Enter does not press whichever button has the
// focus.
QPushButton* AddButton(QDialog* dialog, QLayout* layout, const QString& text, int id)
{
    auto* button = new QPushButton(text, dialog);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

// A dialog whose buttons end it with their ids.
void AddEndingButtons(QDialog* dialog, QLayout* layout, std::initializer_list<std::pair<QString, int>> buttons)
{
    for (const auto& [text, id] : buttons) {
        QPushButton* button = AddButton(dialog, layout, text, id);
        // The init-capture id = id is needed because C++17 does not let a lambda capture a
        // structured binding directly.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, id = id] { dialog->done(id); });
    }
}

// Takes the pointer by reference so that the owner's variable is null afterwards and no member
// keeps pointing at a deleted record.
void ReleaseRecord(ImageRecord*& record)
{
    DeleteImage(record);
    record = nullptr;
}

} // namespace

// Steps to the next multiple of 25 in the given direction, so an odd value snaps to the grid: 160
// goes up to 175 and down to 150, while 175 goes up to 200 and down to 150. The result is not
// limited here; Scroll clamps it.
int ResolutionPageStep(int r, bool up)
{
    return up ? r / 25 * 25 + 25 : (r + 24) / 25 * 25 - 25;
}

// Works from a staff spacing measured on the 100 dpi preview towards the 23-pixel spacing
// FinalScanProposal also aims at, rounded down to tens. A spacing of 8 gives 2300 / 8 = 287, so
// 280 dpi; a spacing of 2 gives 1150, clamped to 600. Without a spacing the result is -1, which
// OnAutoResolution treats as no suggestion.
int PreviewSuggestedResolution(int spacing)
{
    if (spacing < 1)
        return -1;
    return std::clamp(10 * (2300 / spacing / 10), kMinResolution, kMaxResolution);
}

bool AskResolutionAdvice(int proposedDpi, uint32_t captionId)
{
    CheckedMessage advice;
    advice.textId = kStrAdvice;
    advice.caption = LoadResString(captionId);
    char text[512];
    // The table text serves as the format string, so it must hold exactly one integer placeholder,
    // for the resolution. Anything beyond 511 characters is cut.
    std::snprintf(text, sizeof text, LoadResString(kStrAdvice).c_str(), proposedDpi);
    advice.text = text;
    advice.style = MB_OKCANCEL | MB_ICONQUESTION;
    advice.showCheck = false;
    advice.customLabels = true;
    advice.labels = {LoadResString(kStrResetLabel), LoadResString(kStrIgnoreLabel), ""};
    int check = 0;
    return ShowCheckedMessage(advice, check) == IDOK;
}

// Returns the resolution that would bring a spacing of s pixels, measured at r dpi, to 23 pixels;
// 0 means no change is worth proposing. A spacing from 19 to 27 is accepted as it is. At 300 dpi
// with s = 12, 300 * 23 / 12 = 575, so t = 57 and the proposal is 570. The limits are 150 and 600,
// as for the scroll bar.
int FinalScanProposal(int r, int s)
{
    if (s <= 0 || std::abs(s - 23) <= 4)
        return 0;
    const int t = r * 23 / s / 10;
    if (t > 59)
        return 600;
    return t <= 14 ? 150 : 10 * t;
}

// ---- CScanDlg ----

CScanDlg::CScanDlg(IPropertiesOwner* settings, QWidget* parent) : QDialog(parent), m_settings(settings)
{
    setWindowTitle("Scan");
    auto* grid = new QGridLayout(this);
    m_preview = new CPreviewWnd(this);
    m_preview->setObjectName("1088");
    m_preview->setFixedSize(340, 440);
    // The preview window's mouse events reach this dialog through eventFilter. Tracking makes
    // moves arrive with no button held too, which the cursor shape over the crop edges depends on.
    m_preview->installEventFilter(this);
    m_preview->setMouseTracking(true);
    grid->addWidget(m_preview, 0, 0, 12, 1);

    auto* buttons = new QVBoxLayout;
    grid->addLayout(buttons, 0, 1);
    QPushButton* preview = AddButton(this, buttons, "&Preview", kIdPreview);
    QPushButton* final = AddButton(this, buttons, "Final &Scan", kIdFinalScan);
    QPushButton* reset = AddButton(this, buttons, "Reset to &Default", kIdReset);
    QPushButton* cancel = AddButton(this, buttons, "Cancel", kIdCancel);
    QPushButton* select = AddButton(this, buttons, "Select Scanner", kIdSelect);
    m_buttons = {preview, final, reset, cancel, select};
    connect(preview, &QPushButton::clicked, this, [this] { OnPreview(); });
    connect(final, &QPushButton::clicked, this, [this] { OnFinalScan(); });
    connect(reset, &QPushButton::clicked, this, [this] { OnResetToDefault(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(select, &QPushButton::clicked, this, [this] {
        if (selectScanner)
            selectScanner();
    });

    // Builds one scroll bar and hands its label back through text. Ids 1169 (resolution) and 1170
    // (brightness) are the control numbers Scroll switches on, and 1089 and 1097 the label numbers
    // Text answers to.
    auto bar = [this](int id, int low, int high, QLabel*& text) {
        auto* scroll = new QScrollBar(Qt::Horizontal, this);
        scroll->setObjectName(QString::number(id));
        scroll->setRange(low, high);
        scroll->setPageStep(id == 1169 ? 25 : 10);
        text = new QLabel(this);
        text->setObjectName(QString::number(id == 1169 ? 1089 : 1097));
        // actionTriggered comes before Qt changes the bar's value, with sliderPosition already
        // moved, so Scroll can replace Qt's step with its own.
        connect(scroll, &QScrollBar::actionTriggered, this, [this, id, scroll](int action) {
            Scroll(id, action, scroll->sliderPosition());
        });
        return scroll;
    };
    auto* settingsBox = new QGridLayout;
    grid->addLayout(settingsBox, 1, 1);
    m_resolutionBar = bar(1169, kMinResolution, kMaxResolution, m_resolutionText);
    m_brightnessBar = bar(1170, -100, 100, m_brightnessText);
    m_autoBox = new QCheckBox("&Resolution", this);
    m_autoBox->setObjectName("1045");
    settingsBox->addWidget(m_autoBox, 0, 0);
    settingsBox->addWidget(m_resolutionText, 0, 1);
    settingsBox->addWidget(m_resolutionBar, 1, 0, 1, 2);
    settingsBox->addWidget(new QLabel("Brightness", this), 2, 0);
    settingsBox->addWidget(m_brightnessText, 2, 1);
    settingsBox->addWidget(m_brightnessBar, 3, 0, 1, 2);
    auto box = [this, settingsBox](QCheckBox*& target, const char* text, int id, int row) {
        target = new QCheckBox(text, this);
        target->setObjectName(QString::number(id));
        settingsBox->addWidget(target, row, 0, 1, 2);
    };
    box(m_cropBox, "&Cropping", 1042, 4);
    box(m_previewBox, "&Preview", 1041, 5);
    box(m_deskewBox, "&Deskew", 1040, 6);
    box(m_invertBox, "&Invert", 1043, 7);
    // The boxes use clicked, not toggled: clicked is not emitted by setChecked, so code may set a
    // box without running its handler. Code that needs the effect must call the handler itself, as
    // OnResetToDefault does.
    connect(m_autoBox, &QCheckBox::clicked, this, [this](bool on) {
        m_autoResolution = on;
        OnAutoResolution();
    });
    connect(m_cropBox, &QCheckBox::clicked, this, [this] { OnCropping(); });
    connect(m_deskewBox, &QCheckBox::clicked, this, [this] { OnDeskew(); });
    connect(m_invertBox, &QCheckBox::clicked, this, [this] { OnInvert(); });
    m_status = new QLabel(this);
    m_status->setObjectName("1094");
    m_status->setMinimumWidth(260);
    grid->addWidget(m_status, 12, 0, 1, 2);
    grid->setRowStretch(2, 1);
    // Must come last, since it fills and enables the controls created above.
    OnInitDialog();
}

// The preview window is a child widget and still exists here, since Qt deletes children later in
// the QWidget destructor, so ClosePreview may use it.
CScanDlg::~CScanDlg()
{
    ClosePreview();
}

// Without a settings owner the members keep their initial values. Stored numbers are clamped, so a
// value out of range cannot reach the scroll bars or the scanner. The deskew and auto boxes are
// set later, in OnInitDialog, from the members read here.
void CScanDlg::LoadSettings()
{
    if (!m_settings)
        return;
    m_resolution = m_storedResolution = std::clamp(m_settings->GetSettingInt(kPropResolution), kMinResolution,
                                                   kMaxResolution);
    m_brightness = std::clamp(m_settings->GetSettingInt(kPropBrightness), -100, 100);
    const uint32_t flags = m_settings->GetSettingDword(kPropFlags);
    m_deskew = flags & kFlagDeskew;
    m_autoResolution = flags & kFlagAutoResolution;
    m_continuous = flags & kFlagContinuous;
    m_previewBox->setChecked(flags & kFlagPreview);
    m_cropBox->setChecked(flags & kFlagCropping);
    m_invertBox->setChecked(flags & kFlagInvert);
}

// Stores m_storedResolution rather than m_resolution, so a value suggested by the automatic mode
// does not replace the user's own. Flag bits outside the mask are read back and kept. EndRun calls
// this and reject does not, so cancelling leaves the settings as they were.
void CScanDlg::SaveSettings()
{
    if (!m_settings)
        return;
    m_settings->SetSettingInt(kPropResolution, m_storedResolution);
    m_settings->SetSettingInt(kPropBrightness, m_brightness);
    uint32_t flags = m_settings->GetSettingDword(kPropFlags) &
                     ~(kFlagDeskew | kFlagPreview | kFlagCropping | kFlagInvert | kFlagAutoResolution);
    flags |= (m_deskewBox->isChecked() ? kFlagDeskew : 0) | (m_previewBox->isChecked() ? kFlagPreview : 0) |
             (m_cropBox->isChecked() ? kFlagCropping : 0) | (m_invertBox->isChecked() ? kFlagInvert : 0) |
             (m_autoResolution ? kFlagAutoResolution : 0);
    m_settings->SetSettingDword(kPropFlags, flags);
}

void CScanDlg::OnInitDialog()
{
    LoadSettings();
    m_previewPresent = false;
    m_skew = 0;
    // Paper sizes in inches; A4 is converted from 210 x 297 mm. PlaceCropOnMusic requires the
    // first entry to have a positive size.
    m_papers = {{LoadResString(kStrLetter), 8.5, 11}, {LoadResString(kStrA4), 210 / 25.4, 297 / 25.4},
                {LoadResString(kStrLegal), 8.5, 14}};
    UpdateTexts();
    m_deskewBox->setChecked(m_deskew);
    // Cropping needs a preview to draw on; ShowPreview enables the box.
    m_cropBox->setEnabled(false);
    m_autoBox->setChecked(m_autoResolution);
    OnAutoResolution();
}

// Starts the preview on the first show only. The zero timer defers it until control is back in the
// event loop, so the acquisition does not run inside the show event.
void CScanDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        if (m_previewBox->isChecked())
            QTimer::singleShot(0, this, [this] { OnPreview(); });
    }
}

// Brings labels and bars in line with the members, which hold the real values. Brightness shows
// its sign, as in "+10 %" or "-25 %", and plain "0" at zero. The bars' signals are blocked so that
// setting them here notifies nobody.
void CScanDlg::UpdateTexts()
{
    m_resolutionText->setText(QString::asprintf("%u dpi", unsigned(m_resolution)));
    m_brightnessText->setText(m_brightness == 0 ? QString("0") : QString::asprintf("%+d %%", m_brightness));
    const QSignalBlocker blockR(m_resolutionBar), blockB(m_brightnessBar);
    m_resolutionBar->setValue(m_resolution);
    m_brightnessBar->setValue(m_brightness);
}

QString CScanDlg::Text(int control) const
{
    switch (control) {
    case 1089: return m_resolutionText->text();
    case 1097: return m_brightnessText->text();
    case 1094: return m_status->text();
    default: return {};
    }
}

// Works out the new value itself instead of taking Qt's, because resolution pages move along the
// 25 dpi grid: from 160 a page up gives 175. Other actions, such as the end of a scroll, change
// nothing. m_storedResolution is left alone; OnFinalScan copies the value over after an
// acquisition with auto off.
void CScanDlg::Scroll(int control, int action, int position)
{
    int value = control == 1169 ? m_resolution : m_brightness;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderToMaximum: value += control == 1169 ? 1 : 1; break;
    case QAbstractSlider::SliderSingleStepSub: value -= 1; break;
    case QAbstractSlider::SliderPageStepAdd: value = control == 1169 ? ResolutionPageStep(value, true) : value + 10; break;
    case QAbstractSlider::SliderPageStepSub:
        value = control == 1169 ? ResolutionPageStep(value, false) : value - 10;
        break;
    case QAbstractSlider::SliderMove: value = position; break;
    default: return;
    }
    if (control == 1169)
        m_resolution = std::clamp(value, kMinResolution, kMaxResolution);
    else
        m_brightness = std::clamp(value, -100, 100);
    UpdateTexts();
    QScrollBar* bar = control == 1169 ? m_resolutionBar : m_brightnessBar;
    // Qt takes the slider position as the bar's value once this handler returns, so the position
    // has to match the clamped setting.
    bar->setSliderPosition(control == 1169 ? m_resolution : m_brightness);
}

// Automatic mode takes effect only once a preview has given a suggestion; until then, and with
// auto off, the stored resolution applies. The bar is locked while auto is on, even without a
// suggestion.
void CScanDlg::OnAutoResolution()
{
    m_resolution = m_autoResolution && m_suggested >= 1 ? m_suggested : m_storedResolution;
    m_resolutionBar->setEnabled(!m_autoResolution);
    m_resolutionText->setEnabled(!m_autoResolution);
    UpdateTexts();
}

// With no settings owner a scan counts as grey, matching the depth of 8 that QueueScanSettings
// then requests.
bool CScanDlg::IsGreyScan() const
{
    return !m_settings || m_settings->GetSettingInt(kPropDepth) == 8;
}

void CScanDlg::SetStatus(const std::string& text)
{
    m_status->setText(QString::fromStdString(text));
}

void CScanDlg::EnableButtons(bool enable)
{
    for (QPushButton* button : m_buttons)
        button->setEnabled(enable);
}

// Must run before each Acquire, which takes no resolution or frame of its own. The preview ignores
// the crop and the chosen resolution and covers the full frame at 100 dpi; the final scan uses
// both. Brightness is passed as ten times the percentage, so -25 becomes -250.
void CScanDlg::QueueScanSettings(bool preview)
{
    AddScanCap(3, 0);
    AddScanCap(4, m_brightness * 10);
    const int resolution = preview ? kPreviewResolution : m_resolution;
    AddScanCap(5, resolution);
    AddScanCap(6, resolution);
    AddScanCap(7, m_settings ? m_settings->GetSettingInt(kPropDepth) : 8);
    if (preview || m_crop.isNull()) {
        SetScanFrame(0, 0, 32767, 32767);
    } else {
        const ScanFrame frame = FrameFromCrop();
        SetScanFrame(frame.left, frame.top, frame.right, frame.bottom);
    }
}

// Turns the crop from preview pixels into inches. A preview pixel stands for d scanned pixels at
// 100 dpi, so a preview 200 wide with d = 4 is 8 inches, and x = 50 maps to 4 + (50 - 100) * 8 /
// 200 = 2 inches. With an odd width the rounded centre puts x = 0 slightly below zero, hence the
// limits. No preview or no crop gives the full frame.
ScanFrame CScanDlg::FrameFromCrop() const
{
    const int pw = m_preview->Preview().width(), ph = m_preview->Preview().height();
    const int d = std::max(1, m_preview->Reduction());
    if (pw <= 0 || ph <= 0 || m_crop.isNull())
        return ScanFrame{0, 0, 32767, 32767};
    const double wi = double(pw) * d / kPreviewResolution, hi = double(ph) * d / kPreviewResolution;
    auto x = [&](int v) { return wi / 2 + (v - (pw + 1) / 2) * wi / pw; };
    auto y = [&](int v) { return hi / 2 + (v - (ph + 1) / 2) * hi / ph; };
    return ScanFrame{std::max(0.0, x(m_crop.left())), std::max(0.0, y(m_crop.top())),
                     std::min(wi, x(m_crop.left() + m_crop.width())), std::min(hi, y(m_crop.top() + m_crop.height()))};
}

// The three record pointers may name the same record: ShowPreview shares the raw one when its copy
// fails. Aliases are cleared first so that no record is deleted twice. Skew and crop go as well,
// so a caller that still needs them must save them beforehand.
void CScanDlg::ClosePreview()
{
    m_preview->Clear();
    if (m_deskewedPreview == m_rawPreview)
        m_deskewedPreview = nullptr;
    if (m_shownPreview == m_rawPreview)
        m_shownPreview = nullptr;
    ReleaseRecord(m_rawPreview);
    ReleaseRecord(m_deskewedPreview);
    ReleaseRecord(m_shownPreview);
    m_previewPresent = false;
    m_skew = 0;
    m_crop = QRect();
    std::fill(std::begin(m_preview->scanFrame), std::end(m_preview->scanFrame), 0);
}

void CScanDlg::DeletePages()
{
    m_pages.clear();
    m_runStarted = false;
}

// Passes ownership of the pages to the caller. A moved-from vector has no specified content, so it
// is cleared to be surely empty.
std::vector<ImagePtr> CScanDlg::TakePages()
{
    std::vector<ImagePtr> pages = std::move(m_pages);
    m_pages.clear();
    return pages;
}

// Replaces any earlier preview with a new low-resolution scan. The buttons are off during Acquire
// because its waiting window runs an event loop; each way out turns them on again. A failure
// leaves m_pages alone, so a run in progress can go on.
void CScanDlg::OnPreview()
{
    ClosePreview();
    SetStatus(LoadResString(kStrInitializing));
    QueueScanSettings(true);
    SetStatus(LoadResString(kStrPrescanning));
    EnableButtons(false);
    const bool grey = IsGreyScan();
    if (Acquire(this, false, &m_shownPreview, grey) != 0) {
        // The pages of the run stay; the user may finish with them.
        if (!ScanWasCancelled())
            ShowMessage(kStrNotReady, MB_OK | MB_ICONINFORMATION);
        EnableButtons(true);
        SetStatus({});
        return;
    }
    // The buttons are enabled before the question because CheckBlankPreview may start OnPreview
    // again or close the dialog.
    if (PictureIsBlank(&m_shownPreview)) {
        ReleaseRecord(m_shownPreview);
        EnableButtons(true);
        SetStatus({});
        CheckBlankPreview();
        return;
    }
    // A grey preview is reduced to one bit at the computed threshold, or at 128 when that is
    // negative, and then inverted. If either step fails, the record is dropped without a message
    // and no preview is shown.
    if (grey && GetImageBitCount(m_shownPreview) > 1) {
        const int threshold = ComputeAutoThreshold(m_shownPreview);
        if (ImageToBilevel(m_shownPreview, threshold < 0 ? 128 : threshold) != IMAGE_OK ||
            PictureInvert(&m_shownPreview) != 0) {
            ReleaseRecord(m_shownPreview);
            EnableButtons(true);
            SetStatus({});
            return;
        }
    }
    EnableButtons(true);
    SetStatus({});
    ShowPreview();
}

// Handles an empty preview by the button pressed. A new driver does not start a scan; the user
// presses Preview again. Black and white is written to the settings at once, so it also holds for
// the final scan, and the preview is repeated. Any other answer, closing the window included,
// cancels the whole dialog with its pages.
void CScanDlg::CheckBlankPreview()
{
    CScanBlankPageDlg blank(this);
    const int answer = blank.exec();
    if (answer == 1) {
        if (selectScanner)
            selectScanner();
    } else if (answer == 4) {
        if (m_settings)
            m_settings->SetSettingInt(kPropDepth, 1);
        OnPreview();
    } else {
        reject();
    }
}

// Takes over m_shownPreview as the raw record and derives the rest from it: skew, suggested
// resolution, deskewed copy and crop.
void CScanDlg::ShowPreview()
{
    m_rawPreview = m_shownPreview;
    m_shownPreview = nullptr;
    m_previewPresent = true;
    ImagePtr copy(NewImage());
    if (copy && CopyImage(copy.get(), m_rawPreview) == IMAGE_OK)
        m_deskewedPreview = copy.release();
    else
        m_deskewedPreview = m_rawPreview;
    int spacing = 0;
    ImageRecord* measured = m_deskewedPreview;
    m_skew = EstimateStaffSpacingAndSkew(&measured, true, &spacing, m_resolution);
    // With no measurable staff spacing there is nothing to suggest, so automatic mode is switched
    // off and its box disabled until a later preview succeeds.
    if (spacing >= 1) {
        m_suggested = PreviewSuggestedResolution(spacing);
        m_autoBox->setEnabled(true);
    } else {
        m_autoBox->setEnabled(false);
        m_autoResolution = false;
        m_autoBox->setChecked(false);
    }
    OnAutoResolution();
    if (m_skew != 0 && m_deskewedPreview != m_rawPreview)
        PictureRotate(&m_deskewedPreview, m_skew, 0);
    m_preview->SetImageRecord(m_deskewBox->isChecked() ? &m_deskewedPreview : &m_rawPreview, true);
    m_preview->inverted = m_invertBox->isChecked();
    m_crop = QRect();
    DrawCrop();
    m_cropBox->setEnabled(true);
    // Comes after SetImageRecord because the music is searched for in the picture the window now
    // holds.
    if (m_cropBox->isChecked())
        PlaceCropOnMusic();
}

// Sets the crop to the music found in the shown picture. If none is found the crop stays null,
// which means no frame drawn and a full-frame scan.
void CScanDlg::PlaceCropOnMusic()
{
    m_crop = QRect();
    if (!m_papers.empty() && m_papers.front().width > 0 && m_papers.front().height > 0) {
        QRect music;
        if (m_preview->FindContentRect(&music))
            m_crop = music;
    }
    DrawCrop();
}

void CScanDlg::DrawCrop()
{
    if (m_crop.isNull())
        std::fill(std::begin(m_preview->scanFrame), std::end(m_preview->scanFrame), 0);
    else {
        // Right and bottom are left plus width and top plus height, since QRect::right() is one
        // less. FrameFromCrop and HitTestCrop count the same way.
        m_preview->scanFrame[0] = m_crop.left();
        m_preview->scanFrame[1] = m_crop.top();
        m_preview->scanFrame[2] = m_crop.left() + m_crop.width();
        m_preview->scanFrame[3] = m_crop.top() + m_crop.height();
    }
    m_preview->update();
}

// setChecked does not emit clicked, so the deskew and crop handlers are called by hand. Auto,
// preview and invert stay as they are; with auto on and a suggestion present, OnAutoResolution
// puts the suggestion in place of 350.
void CScanDlg::OnResetToDefault()
{
    m_storedResolution = m_resolution = 350;
    m_brightness = -25;
    m_deskewBox->setChecked(true);
    OnDeskew();
    m_cropBox->setChecked(true);
    if (m_previewPresent)
        OnCropping();
    m_continuous = true;
    OnAutoResolution();
    UpdateTexts();
}

void CScanDlg::OnDeskew()
{
    if (!m_previewPresent)
        return;
    m_preview->SetImageRecord(m_deskewBox->isChecked() ? &m_deskewedPreview : &m_rawPreview, true);
    DrawCrop();
}

// Discards a frame drawn by hand in either case; switching on then places a new one around the
// music.
void CScanDlg::OnCropping()
{
    m_crop = QRect();
    DrawCrop();
    if (m_cropBox->isChecked())
        PlaceCropOnMusic();
}

// Changes only how the preview is drawn. The page itself is inverted in OnFinalScan, according to
// the box.
void CScanDlg::OnInvert()
{
    m_preview->inverted = !m_preview->inverted;
    m_preview->update();
}

// Closes the dialog but keeps m_pages for TakePages. Clearing m_runStarted makes the next
// OnFinalScan begin with an empty list.
void CScanDlg::EndRun(int result)
{
    ClosePreview();
    SaveSettings();
    m_runStarted = false;
    done(result);
}

// Scans one page, repeating it when the user accepts another resolution or retries after a
// failure, then finishes the page and asks for the next. Each further page is a new call, with
// m_runStarted keeping the pages so far.
void CScanDlg::OnFinalScan()
{
    if (m_stillToScan < 1 || m_stillToScan > kMaxPages)
        return;
    ImageRecord* page = nullptr;
    while (true) {
        SetStatus(LoadResString(kStrInitializing));
        QueueScanSettings(false);
        EnableButtons(false);
        if (!m_runStarted) {
            m_runStarted = true;
            m_pages.clear();
        }
        const int scanned = PageCount();
        // With 2 pages scanned and 3 to go the total is 5 and the status counts page 3 of 5. The
        // total is capped at kMaxPages, and the remaining count is reduced to match. In continuous
        // mode that count is not decremented, so the total grows with the run.
        m_total = std::min(kMaxPages, scanned + m_stillToScan);
        m_stillToScan = m_total - scanned;
        char status[128];
        if (m_total < 2)
            std::snprintf(status, sizeof status, "%s", LoadResString(kStrScanning).c_str());
        else
            std::snprintf(status, sizeof status, LoadResString(kStrPageOfPages).c_str(), unsigned(scanned + 1),
                          unsigned(m_total));
        SetStatus(status);
        // Kept apart because AdviseResolution may change m_resolution, and the spacing has to be
        // judged at the resolution this page was scanned at.
        const int r = m_resolution;
        const bool grey = IsGreyScan();
        bool ok = Acquire(this, false, &page, grey) == 0;
        ImagePtr measured;
        if (ok) {
            // Spacing is measured on a bilevel copy so that the page keeps its grey levels. If
            // copying or converting fails, measured stays null and the page is accepted without
            // advice.
            ImageRecord* copy = NewImage();
            if (copy && CopyImage(copy, page) == IMAGE_OK &&
                (!grey || GetImageBitCount(copy) == 1 || ConvertToBilevel(&copy, ComputeAutoThreshold(copy)) == 0))
                measured.reset(copy);
            else
                DeleteImage(copy);
            if (!m_autoResolution)
                m_storedResolution = m_resolution;
            if (GetImageBitCount(page) > 1 && PictureInvert(&page) != 0)
                ok = false;
        }
        if (ok && measured && AdviseResolution(measured.get(), r)) {
            ReleaseRecord(page);
            continue; // the same page slot again at the proposed resolution
        }
        m_cropBox->setEnabled(m_previewPresent);
        SetStatus({});
        if (ok)
            break;
        ReleaseRecord(page);
        // No message after the user's own cancel. Retry goes back to the top, where the settings
        // are queued again.
        if (!ScanWasCancelled() && ShowMessage(kStrNotReady, MB_RETRYCANCEL | MB_ICONINFORMATION) == IDRETRY)
            continue;
        EnableButtons(true);
        // Pages scanned earlier in the run are kept and handed on.
        if (!m_pages.empty())
            EndRun(1);
        else
            reject();
        return;
    }
    // Saved first because ClosePreview resets both. It also drops the crop, so the next page of
    // the run is scanned in full unless a new preview sets one.
    const double skew = m_skew;
    const bool hadPreview = m_previewPresent;
    ClosePreview();
    if (m_deskewBox->isChecked()) {
        SetStatus(LoadResString(kStrDeskewing));
        // The angle comes from the preview; a page scanned without one is not rotated.
        if (hadPreview && skew != 0)
            PictureRotate(&page, skew, 0);
        SetStatus({});
    }
    if (m_invertBox->isChecked())
        PictureInvert(&page);
    SetImageXDpi(page, m_resolution);
    SetImageYDpi(page, m_resolution);
    // The list owns the record from here on, so page must not be released afterwards.
    m_pages.emplace_back(page);
    if (!m_continuous)
        --m_stillToScan;
    // Next Page either repeats the preview or just enables the buttons, and the user starts the
    // scan. Finish ends the run with its pages. Any other answer deletes the pages but leaves the
    // dialog open for a new run.
    if ((m_stillToScan > 0 || m_continuous) && PageCount() < kMaxPages) {
        CScanNextPage next(PageCount(), this);
        const int answer = next.exec();
        if (answer == 1) {
            if (m_previewBox->isChecked())
                OnPreview();
            else
                EnableButtons(true);
        } else if (answer == 1024) {
            EndRun(1);
        } else {
            DeletePages();
            EnableButtons(true);
        }
        return;
    }
    EndRun(1);
}

// True means the page should be scanned again at the new m_resolution. At 150 dpi with a spacing
// of 30 the proposal is held at 150, a difference under 11, so nothing is asked.
bool CScanDlg::AdviseResolution(ImageRecord* measured, int r)
{
    int spacing = 0;
    EstimateStaffSpacingAndSkew(&measured, true, &spacing, r);
    const int v = FinalScanProposal(r, spacing);
    if (v <= 0)
        return false;
    // Stops endless rescanning: after two accepted proposals m_adviceCount is 2, so the third page
    // is taken as it is and the count starts afresh.
    if (std::abs(v - r) < 11 || m_adviceCount > 1) {
        m_adviceCount = 0;
        return false;
    }
    if (!AskResolutionAdvice(v, kStrScanningCaption))
        return false;
    ++m_adviceCount;
    m_resolution = v;
    if (!m_autoResolution)
        m_storedResolution = v;
    UpdateTexts();
    return true;
}

// ---- the mouse on the preview ----

QPoint CScanDlg::ToPreview(QPoint point) const
{
    // Converts window coordinates to preview pixels and limits them to the picture, so a drag that
    // leaves it stops at the border. The inner max keeps the upper limit at 0 for an empty
    // preview, since std::clamp must not get a limit below 0 here.
    const QPoint origin = m_preview->PreviewOrigin();
    const QSize size = m_preview->Preview().size();
    return QPoint(std::clamp(point.x() - origin.x(), 0, std::max(0, size.width() - 1)),
                  std::clamp(point.y() - origin.y(), 0, std::max(0, size.height() - 1)));
}

// Returns the edges under p as bits: 1 left, 2 top, 4 right, 8 bottom; two bits make a corner and
// 0 means none. The margin is 8 pixels from a shorter side of 32 upwards and a quarter of that
// side below, so a side of 20 gives 5 and opposite edges stay apart. On a very thin crop left wins
// over right and top over bottom.
int CScanDlg::HitTestCrop(QPoint p) const
{
    if (m_crop.isNull())
        return 0;
    const int shorter = std::min(m_crop.width(), m_crop.height()) / 4 * 4;
    const int margin = shorter > 28 ? kGrabMargin : std::min(m_crop.width(), m_crop.height()) / 4;
    const int left = m_crop.left(), top = m_crop.top();
    const int right = left + m_crop.width(), bottom = top + m_crop.height();
    const bool withinY = p.y() >= top - margin && p.y() <= bottom + margin;
    const bool withinX = p.x() >= left - margin && p.x() <= right + margin;
    int hit = 0;
    if (withinY && std::abs(p.x() - left) <= margin)
        hit |= 1;
    if (withinX && std::abs(p.y() - top) <= margin)
        hit |= 2;
    if (withinY && std::abs(p.x() - right) <= margin && !(hit & 1))
        hit |= 4;
    if (withinX && std::abs(p.y() - bottom) <= margin && !(hit & 2))
        hit |= 8;
    return hit;
}

void CScanDlg::MouseDown(QPoint point)
{
    if (!m_previewPresent)
        return;
    const QPoint p = ToPreview(point);
    m_grabbed = HitTestCrop(p);
    // A press away from the edges drops the old crop and starts one of zero size at p, dragged by
    // its right and bottom edges.
    if (!m_grabbed) {
        m_anchor = p;
        m_crop = QRect(p, QSize(0, 0));
        m_grabbed = 4 | 8;
    }
    m_dragging = true;
}

void CScanDlg::MouseMove(QPoint point, bool buttonDown)
{
    if (!m_previewPresent)
        return;
    const QPoint p = ToPreview(point);
    if (m_dragging && buttonDown) {
        int l = m_crop.left(), t = m_crop.top(), r = l + m_crop.width(), b = t + m_crop.height();
        if (m_grabbed & 1)
            l = p.x();
        if (m_grabbed & 2)
            t = p.y();
        if (m_grabbed & 4)
            r = p.x();
        if (m_grabbed & 8)
            b = p.y();
        // Kept in order: an edge dragged past its opposite becomes that edge.
        if (l > r) {
            // When an edge crosses its opposite the two swap roles: XOR with 5 turns left (1) into
            // right (4) and back, and 10 does so for top and bottom. With l = 50 and r = 80,
            // dragging the right edge to 30 gives l = 30, r = 50, and the left edge is now held.
            std::swap(l, r);
            m_grabbed ^= (m_grabbed & 5) ? 5 : 0;
        }
        if (t > b) {
            std::swap(t, b);
            m_grabbed ^= (m_grabbed & 10) ? 10 : 0;
        }
        m_crop = QRect(l, t, r - l, b - t);
        DrawCrop();
        return;
    }
    // Without a drag only the cursor changes: 3 and 12 are the top-left and bottom-right corners,
    // 6 and 9 the other two. Inside the crop the cross appears, since a press there starts a new
    // one.
    switch (HitTestCrop(p)) {
    case 1:
    case 4: m_cursor = Qt::SizeHorCursor; break;
    case 2:
    case 8: m_cursor = Qt::SizeVerCursor; break;
    case 3:
    case 12: m_cursor = Qt::SizeFDiagCursor; break;
    case 6:
    case 9: m_cursor = Qt::SizeBDiagCursor; break;
    default: m_cursor = Qt::CrossCursor; break;
    }
    m_preview->setCursor(m_cursor);
}

// Applies the last position, then discards a crop with no width or height, so a plain click away
// from the edges removes the frame.
void CScanDlg::MouseUp(QPoint point)
{
    if (!m_dragging)
        return;
    MouseMove(point, true);
    m_crop = m_crop.normalized();
    if (m_crop.width() == 0 || m_crop.height() == 0)
        m_crop = QRect();
    m_dragging = false;
    DrawCrop();
}

// Move events report no button(), so the held button is read from buttons(). The events are only
// observed and still go on to the preview window.
bool CScanDlg::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_preview) {
        auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (mouse && mouse->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonPress)
            MouseDown(mouse->position().toPoint());
        else if (mouse && event->type() == QEvent::MouseMove)
            MouseMove(mouse->position().toPoint(), mouse->buttons() & Qt::LeftButton);
        else if (mouse && mouse->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonRelease)
            MouseUp(mouse->position().toPoint());
    }
    return QDialog::eventFilter(object, event);
}

// Escape and closing the window also end here, so the records and pages are released on each of
// these ways out.
void CScanDlg::reject()
{
    ClosePreview();
    DeletePages();
    QDialog::reject();
}

// ---- the small dialogs ----

CScanNextPage::CScanNextPage(int pagesScanned, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Scan");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Place next page into scanner.", this));
    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel("Number of pages scanned:", this));
    auto* number = new QLabel(QString::number(pagesScanned), this);
    number->setObjectName("1088");
    count->addWidget(number);
    layout->addLayout(count);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    // OnFinalScan tests these results: 1 goes on, 1024 finishes, and 2 cancels, as does the 0 that
    // Escape gives.
    AddEndingButtons(this, buttons, {{"Next Page", 1}, {"Finish", 1024}, {"Cancel", 2}});
}

// CheckBlankPreview acts on the results 1 and 4 and takes anything else as cancel.
CScanBlankPageDlg::CScanBlankPageDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("No image detected");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel("Melvora did not detect an image. Check that your music is placed properly in your "
                            "scanner. If so, choose one of the following options:",
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(new QLabel("- Select another driver for the scanner (try WIA first),\n- Scan pages in Black & "
                                 "White. NOTE: Try alternate driver before making this choice.",
                                 this));
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    AddEndingButtons(this, buttons, {{"Select driver", 1}, {"Scan in B/W", 4}, {"Cancel", 2}});
}

CPostScanDlg::CPostScanDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Scan");
    auto* layout = new QVBoxLayout(this);
    AddEndingButtons(this, layout,
                     {{"Save As and Begin Recognition", 1}, {"Open Pages in Image Editor", 1024}, {"Cancel", 2}});
}

CPostScanUIDlg::CPostScanUIDlg(bool canScanNext, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Scan");
    auto* layout = new QVBoxLayout(this);
    AddEndingButtons(this, layout,
                     {{"Save As and Begin &Recognition", 1},
                      {"&Open Pages in Image Editor", 1024},
                      {"Scan &Next Page", 1025},
                      {"Cancel", 2}});
    // AddButton used the id as the object name, so the button can be found without keeping a
    // pointer.
    if (auto* next = findChild<QPushButton*>("1025"))
        next->setEnabled(canScanNext);
}

CSelectScannerDlg::CSelectScannerDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Select Scanner");
    auto* layout = new QVBoxLayout(this);
    auto* advice = new QLabel(Res(kStrSelectAdvice), this);
    advice->setWordWrap(true);
    layout->addWidget(advice);
    m_never = new QCheckBox("Never show this again", this);
    m_never->setObjectName("1041");
    layout->addWidget(m_never);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    AddEndingButtons(this, buttons, {{"Select Scanner", 1}, {"Cancel", 2}});
}

bool CSelectScannerDlg::NeverShowAgain() const { return m_never->isChecked(); }

// Each entry shows vendor, model and name, but carries the bare device name as user data, which is
// what accept stores.
CScanSourceDlg::CScanSourceDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(Res(kStrSourcesTitle));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("1000");
    m_list->setMinimumWidth(380);
    layout->addWidget(m_list);
    const std::string chosen = ChosenScanner();
    for (const ScannerDevice& device : ListScanners()) {
        auto* item = new QListWidgetItem(
            QString::fromStdString(device.vendor + " " + device.model + " (" + device.name + ")"), m_list);
        item->setData(Qt::UserRole, QString::fromStdString(device.name));
        // The item is already in the list here, so a count of 1 means the first device; it is
        // preselected when no scanner was chosen before.
        if (device.name == chosen || (chosen.empty() && m_list->count() == 1))
            m_list->setCurrentItem(item);
    }
    if (m_list->count() == 0)
        layout->addWidget(new QLabel(Res(kStrNoScanner), this));
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    QPushButton* ok = AddButton(this, buttons, "OK", 1);
    QPushButton* cancel = AddButton(this, buttons, "Cancel", 2);
    ok->setEnabled(m_list->count() > 0);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void CScanSourceDlg::accept()
{
    if (QListWidgetItem* item = m_list->currentItem())
        SetChosenScanner(item->data(Qt::UserRole).toString().toStdString());
    QDialog::accept();
}

// Returns 0 whether or not a device was picked; the choice itself is passed on by accept through
// SetChosenScanner.
int SelectScanSource(QWidget* parent)
{
    CScanSourceDlg dialog(parent);
    dialog.exec();
    return 0;
}

// The advice appears only while its setting is on, and cancelling it ends the call with nothing
// changed. The depth goes back to 8 before the list opens, even if the list is then cancelled,
// which undoes a black and white choice made after a blank preview.
int SelectScannerSource(IPropertiesOwner* settings, QWidget* parent)
{
    if (settings && settings->GetSettingBool(kPropAdvice)) {
        CSelectScannerDlg advice(parent);
        if (advice.exec() != 1)
            return 0;
        settings->SetSettingBool(kPropAdvice, !advice.NeverShowAgain());
    }
    if (settings)
        settings->SetSettingInt(kPropDepth, 8);
    return SelectScanSource(parent);
}

// ---- the device-options window ----

CScanOptionsDlg::CScanOptionsDlg(CScannerConnection& connection, QWidget* parent)
    : QDialog(parent), m_connection(connection)
{
    setWindowTitle(Res(kStrOptionsTitle));
    auto* outer = new QVBoxLayout(this);
    auto* area = new QScrollArea(this);
    auto* inner = new QWidget(area);
    auto* form = new QFormLayout(inner);
    // The control follows from the option: type 0 is a yes/no box, a list of items a combo box,
    // types 1 and 2 a number box with 0 or 2 decimals, and the rest a text field. Items are tested
    // before the number types, so a number with fixed choices gets a combo box.
    for (const ScannerOption& option : connection.Options()) {
        QWidget* control = nullptr;
        const QString value = QString::fromStdString(option.value);
        if (option.type == 4)
            continue; // buttons act at once; none is offered
        if (option.type == 0) {
            auto* box = new QCheckBox(inner);
            box->setChecked(option.value == "yes");
            control = box;
        } else if (!option.items.empty()) {
            auto* combo = new QComboBox(inner);
            for (const std::string& item : option.items)
                combo->addItem(QString::fromStdString(item));
            combo->setCurrentText(value);
            control = combo;
        } else if (option.type == 1 || option.type == 2) {
            auto* spin = new QDoubleSpinBox(inner);
            spin->setDecimals(option.type == 2 ? 2 : 0);
            spin->setRange(option.hasRange ? option.minimum : -1e6, option.hasRange ? option.maximum : 1e6);
            if (option.step > 0)
                spin->setSingleStep(option.step);
            spin->setValue(value.toDouble());
            control = spin;
        } else {
            control = new QLineEdit(value, inner);
        }
        control->setObjectName(QString::fromStdString(option.name));
        control->setToolTip(QString::fromStdString(option.description));
        form->addRow(QString::fromStdString(option.title), control);
        Row row{option.name, control, option.type, {}};
        // Read back from the control, not from option.value, because the control may reformat or
        // limit it: "300.00" reads back as "300". Comparing with the device's text would make
        // accept send options nobody touched.
        row.initial = ValueOf(row);
        m_rows.push_back(row);
    }
    area->setWidget(inner);
    area->setWidgetResizable(true);
    area->setMinimumSize(420, 360);
    outer->addWidget(area);
    auto* buttons = new QHBoxLayout;
    outer->addLayout(buttons);
    QPushButton* scan = AddButton(this, buttons, Res(kStrScanButton), 1);
    QPushButton* cancel = AddButton(this, buttons, "Cancel", 2);
    scan->setDefault(true);
    connect(scan, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Gives the control's state in the form accept sends to the device. Numbers use up to ten
// significant digits without trailing zeros, so 12.50 becomes "12.5".
QString CScanOptionsDlg::ValueOf(const Row& row) const
{
    if (auto* box = qobject_cast<QCheckBox*>(row.control))
        return box->isChecked() ? "yes" : "no";
    if (auto* combo = qobject_cast<QComboBox*>(row.control))
        return combo->currentText();
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(row.control))
        return QString::number(spin->value(), 'g', 10);
    if (auto* edit = qobject_cast<QLineEdit*>(row.control))
        return edit->text();
    return {};
}

// True means the named row exists, not that the value was taken: a number box limits it to its
// range, and a combo box ignores a text it does not list.
bool CScanOptionsDlg::SetValue(const std::string& name, const QString& value)
{
    for (Row& row : m_rows) {
        if (row.name != name)
            continue;
        if (auto* box = qobject_cast<QCheckBox*>(row.control))
            box->setChecked(value == "yes");
        else if (auto* combo = qobject_cast<QComboBox*>(row.control))
            combo->setCurrentText(value);
        else if (auto* spin = qobject_cast<QDoubleSpinBox*>(row.control))
            spin->setValue(value.toDouble());
        else if (auto* edit = qobject_cast<QLineEdit*>(row.control))
            edit->setText(value);
        return true;
    }
    return false;
}

void CScanOptionsDlg::accept()
{
    // Only what the user changed is set, in the device's order; the choices are kept for later scans.
    for (const Row& row : m_rows) {
        const QString value = ValueOf(row);
        if (value == row.initial)
            continue;
        m_connection.SetOption(row.name, value.toStdString());
        ScannerOptionPresets()[row.name] = value.toStdString();
    }
    QDialog::accept();
}

// ---- Acquire's windows ----

void InstallScannerWindows(QWidget* parent)
{
    // The callbacks stay registered after this call and may outlive the parent. QPointer turns
    // null when the widget is deleted, and the dialogs then open without a parent.
    QPointer<QWidget> owner(parent);
    SetScanOptionsWindow([owner](CScannerConnection& connection) {
        CScanOptionsDlg dialog(connection, owner);
        return dialog.exec() == QDialog::Accepted;
    });
    SetScanWaiter([owner](const std::function<bool()>& done, const std::function<void()>& cancel) {
        QDialog wait(owner);
        wait.setWindowTitle(Res(kStrOptionsTitle));
        auto* layout = new QVBoxLayout(&wait);
        layout->addWidget(new QLabel(Res(kStrWaiting), &wait));
        auto* stop = new QPushButton("Cancel", &wait);
        stop->setObjectName("2");
        layout->addWidget(stop);
        QObject::connect(stop, &QPushButton::clicked, &wait, [&] {
            // Only asks for the stop. The window stays until done() reports the end, and the
            // button is disabled so the request is not repeated from it.
            cancel();
            stop->setEnabled(false);
        });
        // Escape or the close box also cancels, but closes the window at once, so the waiter can
        // then return before done() is true.
        QObject::connect(&wait, &QDialog::rejected, &wait, [&] { cancel(); });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (done())
                wait.accept();
        });
        poll.start(20);
        // Work that has already finished opens no window. Otherwise exec runs until the 20 ms poll
        // sees done(), or the user closes the window.
        if (!done())
            wait.exec();
    });
}
