#pragma once
// The scan dialog with its preview and crop frame, the small dialogs around
// scanning, the scanner selection and the device-options window.

#include <QDialog>
#include <QRect>

#include <functional>
#include <string>
#include <vector>

#include "images/Gear.h"
#include "images/ImageRecord.h"

class CPreviewWnd;
class CScannerConnection;
class IPropertiesOwner;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollBar;

// Resolution after a page step of the scroll bar (down to the next lower multiple of 25, up to the next higher).
int ResolutionPageStep(int resolution, bool up);
// The resolution a preview's staff spacing (at 100 dpi) suggests; -1 for none.
int PreviewSuggestedResolution(int spacing);
// The resolution proposed after a final scan at r with staff spacing s; 0 for none.
int FinalScanProposal(int resolution, int spacing);
// Asks whether to scan at the proposed resolution (string 306 under the
// caption's string); true for "Reset".
bool AskResolutionAdvice(int proposedDpi, uint32_t captionId);

class CScanDlg : public QDialog {
public:
    static constexpr int kMaxPages = 32;

    explicit CScanDlg(IPropertiesOwner* settings, QWidget* parent = nullptr);
    ~CScanDlg() override;

    // The scanned pages (picture convention); the dialog keeps none afterwards.
    std::vector<ImagePtr> TakePages();
    int PageCount() const { return int(m_pages.size()); }
    // The scanner selection that "Select Scanner" and "Select driver" start.
    std::function<void()> selectScanner;

    void OnInitDialog();
    void OnPreview();
    void ShowPreview();
    void OnFinalScan();
    void OnResetToDefault();
    void OnAutoResolution();
    void OnDeskew();
    void OnCropping();
    void OnInvert();
    ScanFrame FrameFromCrop() const;
    void QueueScanSettings(bool preview);
    int HitTestCrop(QPoint point) const;
    void DrawCrop();
    void CheckBlankPreview();
    void LoadSettings();
    void SaveSettings();
    void ClosePreview();
    void DeletePages();
    // Scroll bar actions (QAbstractSlider::SliderAction) on 1169 or 1170.
    void Scroll(int control, int action, int position = 0);
    // Mouse on the preview window, in its own coordinates.
    void MouseDown(QPoint point);
    void MouseMove(QPoint point, bool buttonDown);
    void MouseUp(QPoint point);

    QString Text(int control) const;
    int Resolution() const { return m_resolution; }
    int Brightness() const { return m_brightness; }
    int SuggestedResolution() const { return m_suggested; }
    QRect CropFrame() const { return m_crop; }
    CPreviewWnd* Preview() const { return m_preview; }
    bool HasPreview() const { return m_previewPresent; }
    double PreviewSkew() const { return m_skew; }
    Qt::CursorShape CursorShape() const { return m_cursor; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void EnableButtons(bool enable);
    void SetStatus(const std::string& text);
    void UpdateTexts();
    void PlaceCropOnMusic();
    bool IsGreyScan() const;
    void EndRun(int result);
    // The proposal after a final scan; true when the user takes it (the page is scanned again).
    bool AdviseResolution(ImageRecord* measured, int resolution);
    QPoint ToPreview(QPoint point) const;

    IPropertiesOwner* m_settings;
    int m_resolution = 300, m_storedResolution = 300, m_brightness = -25, m_suggested = -1;
    bool m_deskew = true, m_autoResolution = false, m_continuous = true, m_runStarted = false;
    int m_stillToScan = 1, m_total = 0, m_adviceCount = 0;
    std::vector<ImagePtr> m_pages;
    ImageRecord* m_rawPreview = nullptr;
    ImageRecord* m_deskewedPreview = nullptr;
    ImageRecord* m_shownPreview = nullptr;
    bool m_previewPresent = false, m_firstShow = true, m_dragging = false;
    double m_skew = 0;
    QRect m_crop;
    int m_grabbed = 0;
    QPoint m_anchor;
    Qt::CursorShape m_cursor = Qt::ArrowCursor;
    struct Paper {
        std::string name;
        double width, height;
    };
    std::vector<Paper> m_papers;

    CPreviewWnd* m_preview;
    QScrollBar* m_resolutionBar;
    QScrollBar* m_brightnessBar;
    QLabel* m_resolutionText;
    QLabel* m_brightnessText;
    QLabel* m_status;
    QCheckBox* m_autoBox;
    QCheckBox* m_cropBox;
    QCheckBox* m_previewBox;
    QCheckBox* m_deskewBox;
    QCheckBox* m_invertBox;
    std::vector<QPushButton*> m_buttons;
};

// "Place next page into scanner.": 1 Next Page, 1024 Finish, 2 Cancel.
class CScanNextPage : public QDialog {
public:
    CScanNextPage(int pagesScanned, QWidget* parent = nullptr);
};

// "No image detected": 1 Select driver, 4 Scan in B/W, 2 Cancel.
class CScanBlankPageDlg : public QDialog {
public:
    explicit CScanBlankPageDlg(QWidget* parent = nullptr);
};

// After the scan dialog: 1 save and recognise, 1024 image editor, 2 Cancel.
class CPostScanDlg : public QDialog {
public:
    explicit CPostScanDlg(QWidget* parent = nullptr);
};

// After a page through the device-options window: 1, 1024, 1025 Scan Next Page, 2.
class CPostScanUIDlg : public QDialog {
public:
    CPostScanUIDlg(bool canScanNext, QWidget* parent = nullptr);
};

// The advice before the source selection: 1 Select Scanner, 2 Cancel.
class CSelectScannerDlg : public QDialog {
public:
    explicit CSelectScannerDlg(QWidget* parent = nullptr);
    bool NeverShowAgain() const;

private:
    QCheckBox* m_never;
};

// The list of devices found; OK stores the chosen one.
class CScanSourceDlg : public QDialog {
public:
    explicit CScanSourceDlg(QWidget* parent = nullptr);
    QListWidget* List() const { return m_list; }
    void accept() override;

private:
    QListWidget* m_list;
};

// The device's settable options by their own titles, with Scan and Cancel.
class CScanOptionsDlg : public QDialog {
public:
    CScanOptionsDlg(CScannerConnection& connection, QWidget* parent = nullptr);
    // Sets an option's control from text, as the user would.
    bool SetValue(const std::string& name, const QString& value);
    void accept() override;

private:
    struct Row {
        std::string name;
        QWidget* control;
        int type;
        QString initial;
    };
    QString ValueOf(const Row& row) const;
    CScannerConnection& m_connection;
    std::vector<Row> m_rows;
};

// The source selection (advice while setting 214 is on, then the list); 0.
int SelectScanSource(QWidget* parent);
int SelectScannerSource(IPropertiesOwner* settings, QWidget* parent);
// Installs the transfer's wait window and the device-options window for Acquire.
void InstallScannerWindows(QWidget* parent);
