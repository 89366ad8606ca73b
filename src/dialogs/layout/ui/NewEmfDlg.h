#pragma once
// "New Melvora Document": everything a new, empty score (or a new part of a
// score) is built from.

#include <array>
#include <functional>
#include <memory>

#include <QDialog>

#include "dialogs/layout/NewScoreData.h"

class CScore;
class CSpinArrows;
class IPropertiesOwner;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CNewEmfDlg final : public QDialog {
public:
    // Runs the tempo dialog on the values; false when it was cancelled.
    using TempoRunner = std::function<bool(QWidget* parent, int& value, int& dots, int& tempo)>;
    // Runs the page setup dialog on a copy of the setup; its result code.
    using PageSetupRunner = std::function<int(QWidget* parent, CPageTemplates& setup)>;

    // `settings`: the application's (224 to 230 and the page setup's).
    explicit CNewEmfDlg(IPropertiesOwner* settings, QWidget* parent = nullptr);
    ~CNewEmfDlg() override;

    // The tempo dialog of the program, set once at start-up.
    static TempoRunner SetDefaultTempoRunner(TempoRunner runner);
    void SetTempoRunner(TempoRunner runner) { m_tempoRunner = std::move(runner); }
    void SetPageSetupRunner(PageSetupRunner runner) { m_pageSetupRunner = std::move(runner); }

    // New score: IDOK (1) or IDCANCEL (2).
    int DoModal();
    // New part of `score` (or none): five types, the score's texts shown only.
    int DoModalForPart(const CScore* score);
    // Opening without running (tests and callers that only want the data).
    void OnInitDialog(bool newScoreMode, const CScore* score = nullptr);

    CNewScoreData& Data() { return *m_data; }
    const CNewScoreData& Data() const { return *m_data; }

    void OnSystemTypeChange();
    void OnPageSetup();
    void OnTempo();

protected:
    void accept() override;
    void reject() override;

private:
    struct NumberField {
        QLineEdit* edit;
        CSpinArrows* spin;
        int32_t CNewScoreFields::*field;
        FieldRange range;
    };
    void ShowFields();
    // False when a number failed its range (its message shown).
    bool ReadFields();
    void UpdateEnabling();
    void ApplyPartModeTexts(const CScore* score);

    IPropertiesOwner* m_settings;
    std::unique_ptr<CNewScoreData> m_data;
    TempoRunner m_tempoRunner;
    PageSetupRunner m_pageSetupRunner;
    QLineEdit* m_title;
    QLineEdit* m_composer;
    QLineEdit* m_partName;
    QListWidget* m_types;
    QLabel* m_typesLabel;
    QCheckBox* m_autoClefs;
    QCheckBox* m_titleShown;
    QCheckBox* m_composerShown;
    QPushButton* m_pageSetup;
    QPushButton* m_tempo;
    std::array<NumberField, 6> m_numbers{};
    bool m_showing = false;
};
