#pragma once
// "System Report": the systems found by a recognition run, with the way on
// to the score, the image editor or the super system.

#include <QDialog>

#include "recognition/driver/RecognitionResults.h"

class QCheckBox;
class QPlainTextEdit;

class CSummaryAfterRecogDlg : public QDialog {
public:
    enum Answer { kOpenScore = 1, kCancel = 2, kOpenImageEditor = 3, kOpenSuperSystem = 4 };
    explicit CSummaryAfterRecogDlg(const RecogSummary& summary, QWidget* parent = nullptr);
    // Checked: "Do not show System Reports anymore".
    bool DoNotShowAgain() const;
    QPlainTextEdit* ReportEdit() const { return m_report; }
    QPlainTextEdit* AdviceEdit() const { return m_advice; }
    QCheckBox* CheckBox() const { return m_check; }
    // Ends the dialog with one of the answers (the buttons call it).
    void End(int answer) { done(answer); }
    void reject() override { done(kCancel); }

private:
    RecogSummary m_summary;
    QCheckBox* m_check;
    QPlainTextEdit* m_report;
    QPlainTextEdit* m_advice;
};
