#pragma once
// The Text Styles dialog (208) with its sample box, the style-name prompt
// (209) and the library chooser (341), and the Text Styles command over a
// score.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QWidget>

class CEditTransaction;
class CETextStyleMgr;
class CScore;
class CTextStyleLibraryChoice;
class CTextStylesWork;
class QLineEdit;
class QListWidget;
class QPushButton;

// The sample box: the sample text (the style's name when empty) in the
// current style's font and colour on white.
class CTextCtrl final : public QWidget {
public:
    explicit CTextCtrl(QWidget* parent = nullptr);
    void SetStyles(const CETextStyleMgr* styles) { m_styles = styles; }
    void SetCurrent(int index);
    void SetSampleText(std::string text) { m_sample = std::move(text); }
    // What the box paints: the text, and whether a style is there to paint it.
    std::string ShownText() const;
    QSize sizeHint() const override { return {260, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const CETextStyleMgr* m_styles = nullptr;
    int m_current = 0;
    std::string m_sample;
};

// Dialog 208 on a style table, which only OK writes.
class CTextStylesDlg final : public QDialog {
public:
    CTextStylesDlg(CETextStyleMgr& table, std::string sampleText, QWidget* parent = nullptr);
    ~CTextStylesDlg() override;

    // Set before the dialog opens.
    void SetPreselected(int index) { m_preselected = index; }
    void SetLocked(bool locked) { m_locked = locked; }

    // Fills the controls (DoModal does it first).
    void InitDialog();
    int DoModal();

    const CTextStylesWork& Work() const { return *m_work; }
    // After OK: the current style's index in the written table.
    int ResultIndex() const;
    CTextCtrl* Sample() const { return m_sample; }
    QListWidget* List() const { return m_list; }

    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnSaveStyle();
    void OnLoadStyles();
    void accept() override;

private:
    void FillList();
    void OnSelectionChanged();
    void ShowCurrent();

    CETextStyleMgr& m_table;
    std::unique_ptr<CTextStylesWork> m_work;
    int m_preselected = 0;
    bool m_locked = false;
    bool m_filling = false;
    QListWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_modify;
    QPushButton* m_delete;
    QPushButton* m_save;
    QPushButton* m_load;
    CTextCtrl* m_sample;
};

// Dialog 209: the name of a new style, cut to the style's name field.
class CTextStylesNewDlg final : public QDialog {
public:
    explicit CTextStylesNewDlg(QWidget* parent = nullptr);
    std::string Name() const;
    QLineEdit* Edit() const { return m_edit; }

private:
    QLineEdit* m_edit;
};

// Dialog 341 over the library's table.
class CTextStylesLibDialog final : public QDialog {
public:
    explicit CTextStylesLibDialog(CETextStyleMgr& library, QWidget* parent = nullptr);
    ~CTextStylesLibDialog() override;

    const CETextStyleMgr& Chosen() const;
    QListWidget* List() const { return m_list; }
    void OnRemove();
    void accept() override;
    void reject() override;

private:
    std::vector<std::string> SelectedNames() const;
    void FillList();

    std::unique_ptr<CTextStyleLibraryChoice> m_choice;
    QListWidget* m_list;
};

// Tests replace the prompt and the chooser; each answers the one set before
// (empty: the dialogs). The prompt answers false on Cancel.
using StyleNamePrompt = std::function<bool(QWidget* parent, std::string& name)>;
StyleNamePrompt SetStyleNamePrompt(StyleNamePrompt prompt);
// Fills `chosen` on OK; false on Cancel.
using TextStyleLibraryChooser = std::function<bool(QWidget* parent, CETextStyleMgr& library, CETextStyleMgr& chosen)>;
TextStyleLibraryChooser SetTextStyleLibraryChooser(TextStyleLibraryChooser chooser);

// The Text Styles command: dialog 208 on a copy of the score's styles, and on
// OK one step 44128 of the transaction. The current style's index, or -1 on Cancel.
int EditTextStyles(CScore& score, CEditTransaction* transaction, int preselected, bool locked,
                   QWidget* parent = nullptr);

// Fills the editor's dialog seam with EditTextStyles.
void RegisterTextStylesEditor();
