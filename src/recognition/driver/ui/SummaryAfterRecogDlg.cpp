/*
 * Lays out the report window: the summary formatted as read-only text, a read-only advice text
 * from the string table, a check box and a row of four buttons. Each button ends the dialog
 * through done() with its own answer, so the choice arrives as the dialog's result, while the
 * check box is asked separately.
 */
#include "recognition/driver/ui/SummaryAfterRecogDlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/StringTable.h"

namespace {
constexpr uint32_t kAdviceId = 61489;
}

CSummaryAfterRecogDlg::CSummaryAfterRecogDlg(const RecogSummary& summary, QWidget* parent)
    : QDialog(parent), m_summary(summary)
{
    setWindowTitle("System Report ");
    auto* layout = new QVBoxLayout(this);
    m_report = new QPlainTextEdit(QString::fromStdString(FormatSummaryReport(m_summary)), this);
    m_report->setReadOnly(true);
    m_advice = new QPlainTextEdit(QString::fromStdString(LoadResString(kAdviceId)), this);
    m_advice->setReadOnly(true);
    layout->addWidget(m_report);
    layout->addWidget(m_advice);
    m_check = new QCheckBox("Do not show System Reports anymore", this);
    layout->addWidget(m_check);
    auto* row = new QHBoxLayout;
    const struct {
        const char* text;
        int answer;
    } buttons[] = {{"Open Melvora file", kOpenScore},
                   {"Open &Image Editor", kOpenImageEditor},
                   {"Open Super &System", kOpenSuperSystem},
                   {"Cancel", kCancel}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString("button%1").arg(b.answer));
        if (b.answer == kOpenScore)
            button->setDefault(true);
        // Captured by value because the click comes after the loop, when the button table no
        // longer exists.
        const int answer = b.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
        row->addWidget(button);
    }
    layout->addLayout(row);
}

// Independent of the answer: a ticked box counts after Cancel too.
bool CSummaryAfterRecogDlg::DoNotShowAgain() const
{
    return m_check->isChecked();
}
