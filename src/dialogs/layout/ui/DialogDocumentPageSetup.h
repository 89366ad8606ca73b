#pragma once
// "Document Page Setup": the layout kind, paper, orientation and named page
// layouts of a page setup, with the user's page-layout list.

#include <array>
#include <functional>

#include <QDialog>

#include "dialogs/layout/PageLayoutList.h"
#include "score/PageFormat.h"

class IPropertiesOwner;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

class CDialogDocumentPageSetup final : public QDialog {
public:
    static constexpr int kApply = 20900;
    static constexpr int kFormatScoreCommand = 32947;

    // `settings`: the application's (display units, default paper, setting 1536).
    explicit CDialogDocumentPageSetup(IPropertiesOwner* settings, QWidget* parent = nullptr);

    void SetPageSetup(const CPageTemplates& setup) { m_setup = setup; }
    const CPageTemplates& GetPageSetup() const { return m_setup; }
    void SetPartCount(int count) { m_partCount = count; }
    bool AllParts() const { return m_allParts; }
    // Where Format Score sends its command (the main window).
    void SetCommandSink(std::function<void(int)> sink) { m_sendCommand = std::move(sink); }
    const PageLayoutList& Layouts() const { return m_list; }

    void OnInitDialog();
    // IDOK, IDCANCEL (2) or kApply.
    int DoModal();

    void OnAdd();
    void OnEdit();
    void OnRemove();
    void OnApply();
    void OnFormatScore();

protected:
    void accept() override;
    void reject() override;

private:
    int SelectedMode() const;
    int SelectedPaper() const;
    int SelectedOrientation() const;
    void FillPaperAndOrientation();
    void ShowPageLists();
    void FillLayoutLists();
    void UpdateEditRemove();
    void SelectSlotLabels();
    void TakePageSetup();
    void WritePaperSetting();
    // Paper and orientation of a layout just added or edited, and the lists again.
    void ShowChosenLayout(const CPageFormat& layout);
    void OnKindChanged();
    void OnPaperChanged();
    void SelectData(QComboBox* list, int data);
    int RunLayoutDialog(CPageFormat& layout);

    IPropertiesOwner* m_settings;
    CPageTemplates m_setup;
    PageLayoutList m_list;
    int m_partCount = 1;
    bool m_allParts = false;
    bool m_filling = false;
    std::function<void(int)> m_sendCommand;

    QComboBox* m_kind;
    QComboBox* m_paper;
    QComboBox* m_orientation;
    // Page lists and labels by slot 0 to 3.
    std::array<QComboBox*, 4> m_pageLists{};
    std::array<QLabel*, 4> m_pageLabels{};
    QGroupBox* m_available;
    QListWidget* m_layouts;
    QPushButton* m_add;
    QPushButton* m_edit;
    QPushButton* m_remove;
    QCheckBox* m_allPartsCheck;
};
