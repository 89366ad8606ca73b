#pragma once
// "Instrument Templates": the score's instrument table as a list of name,
// abbreviation, instrument and transposition, edited cell by cell in place,
// with each template's colour on a bar beside the list.

#include <functional>
#include <string>

#include <QDialog>
#include <QFrame>

#include "score/records/InstrumentTable.h"

class CScrollListBox;
class CInstrumentTemplatesDialog;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The colour bar: one bar per visible row in the row's colour.
class CVoiceColorsStatic final : public QFrame {
public:
    CVoiceColorsStatic(CInstrumentTemplatesDialog* dialog, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CInstrumentTemplatesDialog* m_dialog;
};

class CInstrumentTemplatesDialog final : public QDialog {
public:
    enum Column { kNameColumn, kAbbreviationColumn, kInstrumentColumn, kTransposeColumn };
    static constexpr int kList = 1120, kBar = 1088, kAdd = 1025, kDefault = 1026, kResetDefault = 1027,
                         kSettings = 1035, kApplyToFuture = 1168, kNameSet = 1138, kDrumSet = 1143,
                         kDrumSetLabel = 1089, kEdit = 1153, kProgramCombo = 1137, kKeyCombo = 1144,
                         kTransposeCombo = 1142;

    explicit CInstrumentTemplatesDialog(QWidget* parent = nullptr);
    ~CInstrumentTemplatesDialog() override;

    // The working table: filled before the dialog runs, read after OK.
    CInstrumentTable m_table;
    int m_initialRow = 0;
    bool m_addAtStart = false;
    // After OK: whether a row was selected, and its template's name.
    bool m_hadSelection = false;
    std::string m_selectedName;

    // What "&Instrument Settings" runs; the button is disabled without it.
    void SetInstrumentSettingsRunner(std::function<void()> run) { m_runSettings = std::move(run); }

    void OnInitDialog();
    int DoModal();

    // Events, public for the list, the bar and tests.
    void OnAdd();
    void OnDefault();
    void OnResetDefault();
    void OnInstrumentSettings();
    void OnNameSetChanged();
    void OnDrumSetChanged();
    // A click at a point of the dialog (clicks on the list are forwarded here).
    void OnClick(QPoint point);
    void OnBarDoubleClick(QPoint point);
    // Starts editing a cell of the selected row.
    void BeginCellEdit(int column);
    bool IsEditing() const { return m_editColumn >= 0; }
    int EditColumn() const { return m_editColumn; }
    int EditRow() const { return m_editRow; }

    CScrollListBox* List() const { return m_list; }
    CVoiceColorsStatic* Bar() const { return m_bar; }
    uint32_t RowColor(int row) const;
    // The bar's row at a y of the bar, or -1.
    int BarRowAt(int y) const;
    // The x where a column's text starts, relative to the list.
    int ColumnLeft(int column) const;

    void accept() override;
    void reject() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    class CRowDelegate;
    void FillList(bool afterDefault);
    void FillProgramCombo();
    void FillKeyCombo();
    void CommitEdit();
    void EndEdit();
    void UpdateAddButton();

    CScrollListBox* m_list = nullptr;
    CVoiceColorsStatic* m_bar = nullptr;
    QLabel* m_headings[4] = {};
    QPushButton* m_add = nullptr;
    QPushButton* m_settings = nullptr;
    QCheckBox* m_applyToFuture = nullptr;
    QComboBox* m_nameSet = nullptr;
    QComboBox* m_drumSet = nullptr;
    QLineEdit* m_edit = nullptr;
    QComboBox* m_programCombo = nullptr;
    QComboBox* m_keyCombo = nullptr;
    QComboBox* m_transposeCombo = nullptr;
    int m_editColumn = -1;
    int m_editRow = -1;
    int m_editTop = 0;
    std::function<void()> m_runSettings;
};
