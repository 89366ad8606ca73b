/*
 * Lets the user pick or type an expression and see its definition from a glossary. OnInitDialog
 * loads the glossary, settles the language and fills the combo box, so it has to run before the
 * dialog is shown; DoModal does both in that order. Editing the text looks its definition up
 * again, while choosing a language refills the list and leaves the text alone. The language
 * outlives the dialog in g_language, but the text reaches m_text only in accept.
 */
#include "dialogs/instruments/ui/ExpressionDlg.h"

#include <algorithm>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/layout/ui/DialogFields.h"

namespace {

int g_language = CExpressionEntry::kItalian;

} // namespace

CExpressionDlg::CExpressionDlg(QWidget* parent)
    : QDialog(parent), m_combo(new QComboBox(this)), m_definition(new QLabel(this))
{
    setObjectName(QStringLiteral("349"));
    setWindowTitle(QStringLiteral("Expression"));
    m_combo->setObjectName(QStringLiteral("2036"));
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setMinimumWidth(220);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(15);
    font.setItalic(true);
    m_combo->setFont(font);
    m_definition->setObjectName(QStringLiteral("2092"));
    m_definition->setWordWrap(true);
    m_definition->setMinimumHeight(40);

    auto* languages = new QButtonGroup(this);
    auto* radios = new QHBoxLayout;
    const char* names[4] = {"Italian", "German", "French", "English"};
    for (int n = 0; n < 4; ++n) {
        m_radios[n] = new QRadioButton(QString::fromLatin1(names[n]), this);
        m_radios[n]->setObjectName(QString::number(1179 + n));
        languages->addButton(m_radios[n], n);
        radios->addWidget(m_radios[n]);
    }
    auto* definitionBox = new QGroupBox(QStringLiteral("Definition"), this);
    (new QVBoxLayout(definitionBox))->addWidget(m_definition);
    QDialogButtonBox* buttons = OkCancel(this);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_combo);
    column->addLayout(radios);
    column->addWidget(definitionBox);
    column->addWidget(buttons);

    connect(languages, &QButtonGroup::idClicked, this, [this](int language) { ChooseLanguage(language); });
    connect(m_combo, &QComboBox::editTextChanged, this, [this] { ShowDefinition(); });
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        m_combo->setEditText(m_combo->itemText(index));
        ShowDefinition();
    });
}

int CExpressionDlg::Language()
{
    return g_language;
}

// The value later indexes m_radios, so it is held within 0 to 3: 7 becomes 3 and -1 becomes 0.
void CExpressionDlg::SetLanguage(int language)
{
    g_language = std::clamp(language, 0, 3);
}

void CExpressionDlg::OnInitDialog()
{
    m_list.Load(m_file.empty() ? CExpressionList::ProgramFile() : m_file);
    // A preset text found in the glossary brings its own language, and an unknown one falls back
    // to Italian. With no text, the language of the previous opening stays.
    if (!m_text.empty()) {
        const CExpressionEntry* entry = m_list.Find(m_text);
        g_language = entry ? entry->language : CExpressionEntry::kItalian;
    }
    m_radios[static_cast<std::size_t>(g_language)]->setChecked(true);
    FillList();
    m_combo->setEditText(QString::fromStdString(m_text));
    // Called directly because setEditText emits no change signal when the text is already the
    // same, for instance empty before and after.
    ShowDefinition();
}

int CExpressionDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CExpressionDlg::FillList()
{
    const QString text = m_combo->currentText();
    // Without the blocker, clearing and refilling would emit editTextChanged and run a lookup for
    // texts nobody chose.
    const QSignalBlocker quiet(m_combo);
    m_combo->clear();
    QStringList items;
    for (const CExpressionEntry& entry : m_list.Entries())
        if (entry.language == g_language)
            items << QString::fromStdString(entry.expression);
    items.sort(Qt::CaseInsensitive);
    m_combo->addItems(items);
    // Adding items to an emptied combo box selects the first one, so the saved text is put back
    // over it.
    m_combo->setEditText(text);
}

void CExpressionDlg::ChooseLanguage(int language)
{
    SetLanguage(language);
    FillList();
    ShowDefinition();
}

void CExpressionDlg::ShowDefinition()
{
    const CExpressionEntry* entry = m_list.Find(m_combo->currentText().toStdString());
    m_definition->setText(entry ? QString::fromStdString(entry->definition) : QString());
}

QString CExpressionDlg::Definition() const
{
    return m_definition->text();
}

void CExpressionDlg::accept()
{
    m_text = m_combo->currentText().toStdString();
    for (int n = 0; n < 4; ++n)
        if (m_radios[n]->isChecked())
            g_language = n;
    QDialog::accept();
}
