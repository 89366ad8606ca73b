#pragma once
// "Associate Image Files": page images (TIFF, BMP, or PDF converted to TIFF)
// given to the pages of the score, one page of a file per page row.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "score/PageImages.h"

class CPreviewWnd;
class QCheckBox;
class QListWidget;
class QPushButton;
class QTreeWidget;

class CAssociateDlg final : public QDialog {
public:
    explicit CAssociateDlg(QWidget* parent = nullptr);
    ~CAssociateDlg() override;

    // In: one row per page of every part; out after OK: the rows as associated.
    std::vector<CImgItem> m_pages;
    int m_partCount = 1;
    // "&Preview" (setting 96), in and out.
    bool m_preview = true;
    // The file chooser of "&Load Image ->" (tests replace it): the chosen paths, none when cancelled.
    std::function<std::vector<std::string>()> chooseFiles;

    int DoModal();
    void OnInitDialog();
    void OnLoadImage();
    // Adds one entry per page of the file; a PDF is converted to a TIFF beside it first.
    void AddImageFile(const std::string& path);
    void OnAssociate();
    void OnDisassociate();
    void UpdatePreview();
    void accept() override;

    QTreeWidget* PageList() const { return m_pageList; }
    QListWidget* ImageList() const { return m_imageList; }
    CPreviewWnd* Preview() const { return m_previewWnd; }
    QCheckBox* PreviewBox() const { return m_previewBox; }

    // The text of a page row's second column, and of an image entry.
    static std::string ImageText(const CImgItem& item);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetRowImageText(int row);

    QTreeWidget* m_pageList;
    QListWidget* m_imageList;
    CPreviewWnd* m_previewWnd;
    QCheckBox* m_previewBox;
    QPushButton* m_associate;
};
