#pragma once
// "System Manager" (dialog 141): the staves of every part, one row each,
// with the current part's names, abbreviations, voice instruments and
// visibility edited in place and applied as one step, staves inserted and
// removed, or the description applied to a new document.

#include <array>
#include <functional>
#include <memory>

#include "dialogs/layout/ui/EMFPrevNextDialog.h"

class CEditTransaction;
class CInstrumentTable;
class CPart;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace system_manager {
class CSystemEdit;
}

class QWheelEvent;

class CEMFSystemDlg final : public CEMFPrevNextDialog {
public:
    static constexpr int kDialogId = 141;
    static constexpr int kResultNewDocument = 6;
    static constexpr int kFirstRowCheck = 1040, kRowChecks = 8, kFirstVoiceCheck = 1048;
    static constexpr int kVisibilityCheck = 1052, kNamesCheck = 1053, kVoicesCheck = 1054;
    static constexpr int kModeCombo = 1136, kScopeCombo = 1138, kNameEditor = 1139, kAbbreviationEditor = 1153,
                         kVoiceEditor = 1140, kFiller = 1088;
    static constexpr int kInsertAbove = 1024, kInsertBelow = 1025, kRemove = 1026, kApplyToNew = 1027,
                         kApply = 1028, kTemplates = 2012, kFormatScore = 2187, kAddPart = 2188;
    static constexpr int kFormatScoreCommand = 32947;
    static constexpr uint32_t kHintSetting = 539, kHintCaption = 52049, kHintText = 52050, kHintCheck = 124;

    // The opener's insert-staff request: read and cleared by the constructor.
    static void SetInsertRequest(bool insert);

    explicit CEMFSystemDlg(QWidget* parent = nullptr);
    ~CEMFSystemDlg() override;

    // Runs the instrument templates dialog on the table; true on OK.
    void SetTemplatesRunner(std::function<bool(CInstrumentTable&)> run) { m_runTemplates = std::move(run); }
    // Posts a command to the main window ("Format Score").
    void SetCommandSink(std::function<void(int)> sink) { m_commandSink = std::move(sink); }
    // The score view's wheel handling, which the dialog's wheel turns go to.
    void SetWheelSink(std::function<void(QWheelEvent*)> sink) { m_wheelSink = std::move(sink); }

    void OnInitDialog() override;
    bool ConfirmPendingChanges() override;
    void OnNavigated() override;
    void ApplyChanges() override;
    void BeginItemEdit(CScrollListBox* list, QWidget* editor, const QRect& cell) override;
    // After the result 6: the description on the new document's first part.
    void ApplyToNewDocument(CEditTransaction* transaction, CPart& part);

    // ---- events, public for the list and for tests
    void OnListPress(const QPoint& point);
    // Opens the editor of a cell of a row (after selecting the row).
    void StartCellEdit(int row, int column);
    // Stores the open editor's text; false when none was open.
    bool CommitEditor();
    void OnRowCheck(int box, bool ticked);
    void OnVoiceCheck(int voice, bool ticked);
    void OnAspectCheck(int id, bool ticked);
    void OnInsert(bool below);
    void OnRemove();
    void OnApplyToNew();
    void OnTemplates();
    void OnFormatScore();
    void OnAddPart();
    void ShowHint();

    bool IsEditorShown() const { return m_editor != nullptr; }
    QWidget* Editor() const { return m_editor; }
    system_manager::CSystemEdit* Model() const { return m_model.get(); }
    CScrollListBox* List() const { return m_list; }
    QCheckBox* RowCheck(int k) const { return m_rowChecks[static_cast<std::size_t>(k)]; }
    QCheckBox* VoiceCheck(int v) const { return m_voiceChecks[static_cast<std::size_t>(v)]; }
    QComboBox* NameEditor() const { return m_nameEditor; }
    QLineEdit* AbbreviationEditor() const { return m_abbreviationEditor; }
    QComboBox* VoiceEditor() const { return m_voiceEditor; }
    QComboBox* ModeCombo() const { return m_mode; }
    QComboBox* ScopeCombo() const { return m_scope; }

    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fill();
    void Rebuild();
    void EndEdit(bool store);
    void PositionRowChecks();
    void UpdateVoiceChecks();
    void SyncAspectChecks();
    void UpdateButtons();
    void UpdateStaffButtons();
    void UpdateColumns();
    void ReplaceRow(int row);
    void ShowRows();
    // Apply, OK and the insert and remove buttons; answers the model's result.
    int RunApply(bool ok);
    QPushButton* Button(int id) const;

    std::unique_ptr<system_manager::CSystemEdit> m_model;
    CScrollListBox* m_list;
    std::array<QCheckBox*, kRowChecks> m_rowChecks{};
    std::array<QCheckBox*, 4> m_voiceChecks{};
    QCheckBox* m_visibility;
    QCheckBox* m_names;
    QCheckBox* m_voices;
    QComboBox* m_mode;
    QComboBox* m_scope;
    QComboBox* m_nameEditor;
    QLineEdit* m_abbreviationEditor;
    QComboBox* m_voiceEditor;
    QLabel* m_filler;
    QWidget* m_editor = nullptr;
    int m_editRow = -1;
    int m_editColumn = -1;
    bool m_superMode = false;
    bool m_filling = false;
    std::function<bool(CInstrumentTable&)> m_runTemplates;
    std::function<void(int)> m_commandSink;
    std::function<void(QWheelEvent*)> m_wheelSink;
};
