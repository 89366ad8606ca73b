/*
 * Edits a string count and one MIDI key per string, held in m_tuning, and shows the name of the
 * stored template that matches. A count change is taken over at once; a key change waits for a
 * short timer. ReadControls moves the controls into m_tuning, and ShowRows moves m_tuning back and
 * hides the unused strings. OnInitDialog must run before the dialog is shown, as it fills the key
 * lists and lets the change handlers work.
 */
#include "dialogs/instruments/ui/CustTabDlg.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "dialogs/layout/ui/DialogFields.h"
#include "midi/MidiNote.h"

namespace {

constexpr int kTopKey = 127;
constexpr int kStringTimerMs = 200;

std::vector<std::string> Names(const TabTemplates& templates)
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : templates)
        names.push_back(name);
    return names;
}

} // namespace

// Also fills m_templates, in which OnLoadTemplate looks up the chosen name once the dialog has
// closed.
std::vector<std::string> CCustTabLoadTemplateDlg::TemplateNames()
{
    LoadTabTemplates(m_templates);
    return Names(m_templates);
}

std::vector<std::string> CCustTabSaveTemplateDlg::TemplateNames()
{
    TabTemplates templates;
    LoadTabTemplates(templates);
    return Names(templates);
}

CCustTabDlg::CCustTabDlg(QWidget* parent)
    : QDialog(parent), m_count(Named(new QLineEdit(this), 2172)), m_spin(new CSpinArrows(2173, this)),
      m_templateName(Named(new QLabel(this), 1172)), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("366"));
    setWindowTitle(QStringLiteral("Custom tabulature"));
    m_count->setReadOnly(true);
    m_spin->SetBuddy(m_count);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kStringTimerMs);
    m_templateName->setAlignment(Qt::AlignCenter);

    auto* grid = new QGridLayout(this);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of Strings"), this));
    countRow->addWidget(m_count);
    countRow->addWidget(m_spin);
    grid->addLayout(countRow, 0, 0, 1, 4);
    for (int s = 1; s <= TabTuning::kMaxStrings; ++s) {
        auto* label = Named(new QLabel(QString::number(s), this), 12200 + s);
        auto* combo = Named(new QComboBox(this), 12100 + s);
        m_labels[static_cast<std::size_t>(s - 1)] = label;
        m_strings[static_cast<std::size_t>(s - 1)] = combo;
        // Ten strings go into each pair of columns: string 10 is at row 10, column 0, and string
        // 11 at row 1, column 2.
        const int column = (s - 1) / 10 * 2;
        const int row = 1 + (s - 1) % 10;
        grid->addWidget(label, row, column, Qt::AlignRight);
        grid->addWidget(combo, row, column + 1);
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            // Each change restarts the single-shot timer, so several quick changes lead to one
            // template search, 200 ms after the last.
            if (m_initialised)
                m_timer->start();
        });
    }
    auto* group = new QGroupBox(QStringLiteral("Template"), this);
    auto* templates = new QVBoxLayout(group);
    templates->addWidget(m_templateName);
    auto* load = Named(new QPushButton(QStringLiteral("Load template"), group), 2178);
    auto* save = Named(new QPushButton(QStringLiteral("Save as template"), group), 2174);
    templates->addWidget(load);
    templates->addWidget(save);
    grid->addWidget(group, 11, 0, 1, 4);
    grid->addWidget(OkCancel(this), 12, 0, 1, 4);

    connect(m_count, &QLineEdit::textChanged, this, [this] {
        if (!m_initialised)
            return;
        // Read first: ShowRows writes m_tuning back into the controls, and a key change still
        // waiting for the timer would be lost.
        ReadControls();
        ShowRows();
        MatchName();
    });
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    connect(load, &QPushButton::clicked, this, [this] { OnLoadTemplate(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSaveTemplate(); });
}

// Takes over what the controls hold. A count that is no number, or a list without a choice, leaves
// the old value in place.
void CCustTabDlg::ReadControls()
{
    bool ok = false;
    const int count = m_count->text().trimmed().toInt(&ok);
    if (ok)
        m_tuning.count = std::clamp(count, 0, TabTuning::kMaxStrings);
    for (int s = 0; s < TabTuning::kMaxStrings; ++s) {
        const int index = m_strings[static_cast<std::size_t>(s)]->currentIndex();
        if (index >= 0)
            m_tuning.key[static_cast<std::size_t>(s)] = kTopKey - index;
    }
}

void CCustTabDlg::SetControls()
{
    m_tuning.count = std::clamp(m_tuning.count, 0, TabTuning::kMaxStrings);
    {
        // Without the blocker, setting the text would call the count handler, which comes back
        // here through ShowRows.
        const QSignalBlocker block(m_count);
        m_count->setText(QString::number(m_tuning.count));
    }
    m_spin->SetPos(m_tuning.count);
    for (int s = 0; s < TabTuning::kMaxStrings; ++s) {
        QComboBox* combo = m_strings[static_cast<std::size_t>(s)];
        // Blocked so that filling in a key does not start the timer as a user's change would.
        const QSignalBlocker block(combo);
        // A key outside 0 to 127 is shown as the nearest valid one.
        combo->setCurrentIndex(kTopKey - std::clamp(m_tuning.key[static_cast<std::size_t>(s)], 0, kTopKey));
    }
}

// Rows past the count are hidden but keep their keys, so raising the count again brings the old
// tuning back.
void CCustTabDlg::ShowRows()
{
    for (int s = 0; s < TabTuning::kMaxStrings; ++s) {
        const bool shown = s < m_tuning.count;
        m_strings[static_cast<std::size_t>(s)]->setVisible(shown);
        m_labels[static_cast<std::size_t>(s)]->setVisible(shown);
    }
    SetControls();
}

void CCustTabDlg::MatchName()
{
    m_templateName->setText(QString::fromStdString(FindTabTemplateName(m_templates, m_tuning)));
}

QString CCustTabDlg::TemplateName() const
{
    return m_templateName->text();
}

void CCustTabDlg::OnInitDialog()
{
    // The order matters: the handlers are off while the controls are filled, and the lists need
    // their 128 entries before ShowRows can select a key in them.
    m_initialised = false;
    for (QComboBox* combo : m_strings) {
        const QSignalBlocker block(combo);
        combo->clear();
        for (int key = kTopKey; key >= 0; --key)
            combo->addItem(QString::fromStdString(MidiNoteName(key)));
    }
    m_spin->SetRange(0, TabTuning::kMaxStrings);
    LoadTabTemplates(m_templates);
    ShowRows();
    MatchName();
    m_initialised = true;
}

int CCustTabDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

bool CCustTabDlg::TimerPending() const
{
    return m_timer->isActive();
}

void CCustTabDlg::OnTimer()
{
    m_timer->stop();
    if (!m_initialised)
        return;
    ReadControls();
    MatchName();
}

void CCustTabDlg::OnLoadTemplate()
{
    CCustTabLoadTemplateDlg loader(this);
    // Cancel, an empty name or a name that isn't among the loaded templates leaves the tuning
    // unchanged.
    if (loader.DoModal() != QDialog::Accepted || loader.m_name.empty())
        return;
    const auto found = loader.m_templates.find(loader.m_name);
    if (found == loader.m_templates.end())
        return;
    const TabTemplate& chosen = found->second;
    m_tuning.count = std::clamp(chosen.count, 0, TabTuning::kMaxStrings);
    // Stops at the shortest of count, string limit and stored keys. A template with count 6 but
    // four keys sets strings 1 to 4, and strings 5 and 6 keep the keys they had.
    for (int i = 0; i < chosen.count && i < TabTuning::kMaxStrings && i < static_cast<int>(chosen.tunings.size()); ++i)
        m_tuning.key[static_cast<std::size_t>(i)] = chosen.tunings[static_cast<std::size_t>(i)];
    ShowRows();
    MatchName();
}

void CCustTabDlg::OnSaveTemplate()
{
    // Picks up a key change whose timer has not yet run out, so the saved template matches what is
    // on screen.
    ReadControls();
    CCustTabSaveTemplateDlg saver(this);
    if (saver.DoModal() == QDialog::Accepted && !saver.m_name.empty()) {
        TabTemplates fresh;
        // Loaded after the save dialog has closed, so the new entry is added to the templates as
        // stored now. An entry under the same name is replaced.
        LoadTabTemplates(fresh);
        TabTemplate entry{StoredTemplateName(saver.m_name), m_tuning.count,
                          std::vector<int>(m_tuning.key.begin(), m_tuning.key.begin() + m_tuning.count), false};
        fresh[saver.m_name] = std::move(entry);
        SaveTabTemplates(fresh);
    }
    LoadTabTemplates(m_templates);
}

void CCustTabDlg::accept()
{
    // Reads the controls before stopping the timer, so a key changed less than 200 ms before OK
    // still counts.
    ReadControls();
    m_initialised = false;
    m_timer->stop();
    QDialog::accept();
}

void CCustTabDlg::reject()
{
    // Turns the change handlers off, so that nothing can restart the timer while the dialog
    // closes.
    m_initialised = false;
    m_timer->stop();
    QDialog::reject();
}
