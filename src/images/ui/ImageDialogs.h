#pragma once
// The image editor's dialogs: image information, rotation, threshold, and
// the two windows of the PDF conversion (existing file, progress).

#include <QDialog>
#include <QRect>

#include <string>

class CPreviewWnd;
class IPropertiesOwner;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
struct ImageRecord;

// The values the information dialog shows for a unit (0 pixel, 1 inch, 2 millimetre).
struct ImageInfoValues {
    std::string width, height, xResolution, yResolution;
    std::string sizeUnit, resolutionUnit;
};
ImageInfoValues ComputeImageInfoValues(int width, int height, int xDpi, int yDpi, int unit);

// Title, type and folder of a path: the folder up to the last "/" (when it
// is not the first character), the type the title's text after its last "."
// in upper case (when that "." is not the first character).
struct ImageFileInfo {
    std::string title, type, folder;
};
ImageFileInfo SplitImageFilePath(const std::string& path);

class CImageInfoDlg : public QDialog {
public:
    explicit CImageInfoDlg(IPropertiesOwner* settings, QWidget* parent = nullptr);

    void SetImage(const ImageRecord* image) { m_image = image; }
    void SetFileInfo(const std::string& path, int page);
    // The bits per pixel to show; 0 takes the image's.
    int bitCount = 0;

    void OnInitDialog();
    int Unit() const;
    void SetUnit(int unit);
    QString Text(int control) const;
    CPreviewWnd* Preview() const { return m_preview; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowValues();

    IPropertiesOwner* m_settings;
    const ImageRecord* m_image = nullptr;
    ImageFileInfo m_file;
    int m_page = 0;
    bool m_initialised = false;
    CPreviewWnd* m_preview;
    QLabel* m_title;
    QLabel* m_pageText;
    QLabel* m_type;
    QLabel* m_folder;
    QLabel* m_bits;
    QLabel* m_width;
    QLabel* m_widthUnit;
    QLabel* m_height;
    QLabel* m_heightUnit;
    QLabel* m_xRes;
    QLabel* m_xResUnit;
    QLabel* m_yRes;
    QLabel* m_yResUnit;
    QButtonGroup* m_units;
};

// The information dialog for a page (0-based) of an image file; nothing for
// an empty path or a file or page that cannot be read.
void ShowImageInfoForFile(IPropertiesOwner* settings, const std::string& path, int pageIndex,
                          QWidget* parent = nullptr);

class CRotateDlg : public QDialog {
public:
    explicit CRotateDlg(QWidget* parent = nullptr);
    double angle = 45.0;
    int mode = 1;  // 0 clip, 1 expand
    QLineEdit* AngleEdit() const { return m_angle; }
    QRadioButton* ModeButton(int index) const { return index == 0 ? m_clip : m_expand; }

    void accept() override;

private:
    QLineEdit* m_angle;
    QRadioButton* m_clip;
    QRadioButton* m_expand;
};

class CThresholdDlg : public QDialog {
public:
    explicit CThresholdDlg(QWidget* parent = nullptr);
    static constexpr int kPreview = 2012;

    int level = 128;
    bool showExplanation = true;
    bool showCheckBox = true;
    QRect windowRect;
    bool applyAll = true;

    void OnInitDialog();
    QSlider* Slider() const { return m_slider; }
    QCheckBox* ApplyAllBox() const { return m_applyAll; }
    QString PercentText() const;
    bool ExplanationShown() const;
    void OnPreview();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReadBack();

    bool m_initialised = false;
    QSlider* m_slider;
    QLabel* m_explanation;
    QCheckBox* m_applyAll;
    QLabel* m_percent;
};

// The percentage text of a level: level x 100 / 255, truncated.
QString ThresholdPercentText(int level);

// "PDF to Tiff conversion": the TIFF exists; 0 convert again, 1 use it.
class CPdfToTiffFileExistDlg : public QDialog {
public:
    CPdfToTiffFileExistDlg(const std::string& tiffPath, QWidget* parent = nullptr);
    int Choice() const;
    void SetChoice(int choice);

private:
    QRadioButton* m_again;
    QRadioButton* m_use;
};

// The progress window shown while a PDF converts.
class CPDFtoTIFFDlg : public QDialog {
public:
    CPDFtoTIFFDlg(const std::string& pdfPath, const std::string& tiffPath, QWidget* parent = nullptr);
};

// Installs the threshold question of the threshold-on-load and the PDF
// conversion's windows; settings hold the information dialog's unit.
void InstallImageDialogs(QWidget* parent);
void RemoveImageDialogs();
// The threshold-on-load's question: the dialog without its check box.
int AskThresholdWithDialog(int presetLevel);
