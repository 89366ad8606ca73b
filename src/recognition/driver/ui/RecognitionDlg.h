#pragma once
// "Begin Recognition": the list of page images and groups of pages (parts),
// and the recognition options. On Begin Recognition the entries move into
// the document's page list, which always starts with a group.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class CPreviewWnd;
class CRecogItem;
class CRecogList;
class IPropertiesOwner;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

// The dialog's calls into the application; the shell fills it, tests script it.
class IRecognitionDialogHost {
public:
    virtual ~IRecognitionDialogHost() = default;
    // A page image to add at once (recognition started from an open image); taken once.
    virtual std::string TakePendingImagePath() { return {}; }
    virtual void AddToRecentFiles(const std::string& path) {}
    // Files chosen in the open-file dialog, starting in the folder; with the
    // folder browser wanted (Shift and Ctrl held), a folder is asked first.
    virtual std::vector<std::string> ChooseImageFiles(const std::string& folder) = 0;
    // The save path and whether Group 4 was chosen; empty when cancelled.
    virtual std::string ChooseSavePath(bool* group4) = 0;
    // A Yes/No question with a check box; answers IDYES or IDNO.
    virtual int AskWithCheckBox(const std::string& text, const std::string& caption, const std::string& checkText,
                                bool* checked) = 0;
    // Opens a file in the image editor.
    virtual void OpenInImageEditor(const std::string& path) {}
    // The part name dialog; false when cancelled.
    virtual bool AskPartName(std::string& name) = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

// The host of the program: Qt's file dialogs, the part-name dialog, message boxes.
class CQtRecognitionDialogHost : public IRecognitionDialogHost {
public:
    explicit CQtRecognitionDialogHost(QWidget* parent) : m_parent(parent) {}
    std::vector<std::string> ChooseImageFiles(const std::string& folder) override;
    std::string ChooseSavePath(bool* group4) override;
    int AskWithCheckBox(const std::string& text, const std::string& caption, const std::string& checkText,
                        bool* checked) override;
    bool AskPartName(std::string& name) override;

private:
    QWidget* m_parent;
};

class CRecognitionDlg : public QDialog {
public:
    CRecognitionDlg(IRecognitionDialogHost& host, IPropertiesOwner& settings, CRecogList& pages,
                    QWidget* parent = nullptr);
    ~CRecognitionDlg() override;

    // Adds every page of the file; answers the page count (0: nothing added).
    int AddFileToList(const std::string& path);
    // save: the controls into the settings; else the settings into the controls.
    void ExchangeOptions(bool save);
    void UpdateButtons();

    void OnAddFiles(bool folderBrowser = false);
    void OnRemoveFiles();
    void OnMoveUp();
    void OnMoveDown();
    void OnSaveAs();
    void OnGroup();
    void OnSelectionChanged();
    void OnDropFiles(const std::vector<std::string>& paths);
    void accept() override;
    void reject() override;

protected:
    // Local files dragged onto the dialog are taken as dropped files.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    QListWidget* List() const { return m_list; }
    QPushButton* Button(int id) const;
    QCheckBox* CheckBox(int id) const;
    QComboBox* Combo(int id) const;
    CPreviewWnd* Preview() const { return m_preview; }
    QTabWidget* Tabs() const { return m_tabs; }
    const CRecogItem* ItemAt(int row) const;

private:
    void AppendEntry(std::unique_ptr<CRecogItem> item, const QString& text);
    std::vector<int> SelectedRows() const;
    void SwapRows(int a, int b);
    void ShowPreview();

    IRecognitionDialogHost& m_host;
    IPropertiesOwner& m_settings;
    CRecogList& m_pages;
    QTabWidget* m_tabs = nullptr;
    QListWidget* m_list = nullptr;
    CPreviewWnd* m_preview = nullptr;
    std::vector<std::unique_ptr<CRecogItem>> m_items; // one per list row
    std::vector<std::pair<int, QPushButton*>> m_buttons;
    std::vector<std::pair<int, QCheckBox*>> m_checks;
    std::vector<std::pair<int, QComboBox*>> m_combos;
    QLabel* m_stringsLabel = nullptr;
};

// The dialog over a new page list; on Begin Recognition every page's images
// are loaded and the list's largest page size is set. Null when cancelled.
std::unique_ptr<CRecogList> RunRecognitionDialog(IRecognitionDialogHost& host, IPropertiesOwner& settings,
                                                 QWidget* parent = nullptr);
