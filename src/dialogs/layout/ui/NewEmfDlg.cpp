/*
 * Collects the settings for a new score, or for a new part of an existing one, and keeps them in a
 * CNewScoreData. Opening fills that data first and then the controls; a change of system type, or
 * OK, reads the controls back. A change of type then shows the data again, because other values
 * may apply. Page setup and tempo run through replaceable functions and write straight to the data
 * when confirmed. The guard m_showing keeps the filling of the type list from being taken for a
 * user's choice.
 */
#include "dialogs/layout/ui/NewEmfDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "dialogs/layout/ui/DialogDocumentPageSetup.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "score/Score.h"

namespace {

constexpr uint32_t kPartCaption = 43, kPartTypesLabel = 42;
constexpr int kEmfIdOk = 1, kEmfIdCancel = 2;

CNewEmfDlg::TempoRunner& DefaultTempoRunner()
{
    // Built on the first call, so a runner can be registered however early in start-up that
    // happens.
    static CNewEmfDlg::TempoRunner runner;
    return runner;
}

} // namespace

CNewEmfDlg::TempoRunner CNewEmfDlg::SetDefaultTempoRunner(TempoRunner runner)
{
    // The previous runner is handed back, so a caller can restore it. Dialogs that already exist
    // keep the copy they took in their constructor.
    return std::exchange(DefaultTempoRunner(), std::move(runner));
}

CNewEmfDlg::CNewEmfDlg(IPropertiesOwner* settings, QWidget* parent)
    : QDialog(parent), m_settings(settings),
      m_data(std::make_unique<CNewScoreData>(settings, NewScoreDataFolder())), m_tempoRunner(DefaultTempoRunner()),
      m_title(new QLineEdit(this)), m_composer(new QLineEdit(this)), m_partName(new QLineEdit(this)),
      m_types(new QListWidget(this)), m_typesLabel(new QLabel(QStringLiteral("System Type"), this)),
      m_autoClefs(new QCheckBox(QStringLiteral("Insert Clef Signs &Automatically"), this)),
      m_titleShown(new QCheckBox(QStringLiteral("&Title"), this)),
      m_composerShown(new QCheckBox(QStringLiteral("&Composer"), this)),
      m_pageSetup(new QPushButton(QStringLiteral("&Page Setup..."), this)),
      m_tempo(new QPushButton(QStringLiteral("Te&mpo..."), this))
{
    setObjectName(QStringLiteral("153"));
    setWindowTitle(QStringLiteral("New Melvora Document"));
    // The default runner keeps the settings pointer, which therefore has to stay valid as long as
    // the dialog can open page setup. It writes to `setup` only on OK.
    m_pageSetupRunner = [settings](QWidget* parent, CPageTemplates& setup) {
        CDialogDocumentPageSetup dialog(settings, parent);
        dialog.SetPageSetup(setup);
        dialog.SetPartCount(1);
        const int result = dialog.DoModal();
        if (result == kEmfIdOk)
            setup = dialog.GetPageSetup();
        return result;
    };
    const std::pair<QWidget*, int> named[] = {
        {m_title, 1162},      {m_composer, 1163},      {m_partName, 1164}, {m_types, 1136},
        {m_typesLabel, 1088}, {m_autoClefs, 1040},     {m_titleShown, 1050}, {m_composerShown, 1051},
        {m_pageSetup, 1024},  {m_tempo, 1025},
    };
    for (const auto& [widget, id] : named)
        widget->setObjectName(QString::number(id));

    auto* grid = new QGridLayout(this);
    // The field spans two columns, which leaves column 3 for a check box beside the title and the
    // composer.
    const auto row = [this, grid](int at, const char* caption, QWidget* field) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        label->setBuddy(field);
        grid->addWidget(label, at, 0);
        grid->addWidget(field, at, 1, 1, 2);
    };
    row(0, "Title:", m_title);
    grid->addWidget(m_titleShown, 0, 3);
    row(1, "Composer:", m_composer);
    grid->addWidget(m_composerShown, 1, 3);
    row(2, "Part name:", m_partName);
    grid->addWidget(m_typesLabel, 3, 0);
    // Rows 4 to 10 stand beside the six number rows (4 to 9) and the clef check box (10).
    grid->addWidget(m_types, 4, 0, 7, 1);

    // The member pointer ties an edit to its value in CNewScoreFields, so one loop can show all
    // the numbers and another can read them.
    struct NumberControls {
        const char* caption;
        int edit, spin;
        int32_t CNewScoreFields::*field;
        FieldRange range;
    };
    const NumberControls numbers[] = {
        {"Staves per system:", 1152, 1168, &CNewScoreFields::staves, CNewScoreData::kStavesRange},
        {"Number of systems:", 1153, 1169, &CNewScoreFields::systems, CNewScoreData::kSystemsRange},
        {"Measures per system:", 1157, 1173, &CNewScoreFields::measures, CNewScoreData::kMeasuresRange},
        {"Staff spacing:", 1154, 1170, &CNewScoreFields::staffSpacing, CNewScoreData::kStaffSpacingRange},
        {"System spacing:", 1155, 1171, &CNewScoreFields::systemSpacing, CNewScoreData::kSystemSpacingRange},
        {"Line spacing:", 1156, 1172, &CNewScoreFields::lineSpacing, CNewScoreData::kLineSpacingRange},
    };
    // The loop runs over m_numbers, so the table above needs an entry for each of its six places.
    for (std::size_t n = 0; n < m_numbers.size(); ++n) {
        const NumberControls& controls = numbers[n];
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(controls.edit));
        edit->setMaximumWidth(60);
        auto* spin = new CSpinArrows(controls.spin, this);
        // No step handler is set, so the arrows move their own position and write it to this edit.
        spin->SetBuddy(edit);
        spin->SetRange(controls.range.low, controls.range.high);
        auto* label = new QLabel(QString::fromUtf8(controls.caption), this);
        label->setBuddy(edit);
        const int at = 4 + static_cast<int>(n);
        grid->addWidget(label, at, 1);
        grid->addWidget(edit, at, 2);
        grid->addWidget(spin, at, 3);
        m_numbers[n] = {edit, spin, controls.field, controls.range};
    }
    grid->addWidget(m_autoClefs, 10, 1, 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    buttons->addButton(m_pageSetup, QDialogButtonBox::ActionRole);
    buttons->addButton(m_tempo, QDialogButtonBox::ActionRole);
    grid->addWidget(buttons, 11, 0, 1, 4);
    // accept and reject are virtual, so these connections reach the overrides below, with their
    // field check and result codes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pageSetup, &QPushButton::clicked, this, [this] { OnPageSetup(); });
    connect(m_tempo, &QPushButton::clicked, this, [this] { OnTempo(); });
    connect(m_types, &QListWidget::currentRowChanged, this, [this] {
        if (!m_showing)
            OnSystemTypeChange();
    });
}

CNewEmfDlg::~CNewEmfDlg() = default;

void CNewEmfDlg::OnInitDialog(bool newScoreMode, const CScore* score)
{
    m_data->Open(newScoreMode);
    // Clearing, filling and selecting can all emit currentRowChanged. Without the guard,
    // OnSystemTypeChange would read edits that ShowFields has not filled yet and store them in the
    // data.
    m_showing = true;
    m_types->clear();
    for (const CNewScoreData::Entry& entry : m_data->Entries())
        m_types->addItem(QString::fromStdString(entry.name));
    m_types->setCurrentRow(m_data->SelectedPosition());
    m_showing = false;
    // The score's texts have to be in the data before ShowFields copies the data to the controls.
    if (!newScoreMode)
        ApplyPartModeTexts(score);
    ShowFields();
}

int CNewEmfDlg::DoModal()
{
    OnInitDialog(true);
    return exec();
}

int CNewEmfDlg::DoModalForPart(const CScore* score)
{
    OnInitDialog(false, score);
    return exec();
}

void CNewEmfDlg::ApplyPartModeTexts(const CScore* score)
{
    // The texts go into the data, not just the edits, so a later ShowFields shows them again.
    // Without a score, the data's own title and composer stay.
    if (score) {
        m_data->Fields().title = score->GetTitle();
        m_data->Fields().composer = score->GetComposer();
    }
    m_title->setEnabled(false);
    m_composer->setEnabled(false);
    m_tempo->setEnabled(false);
    setWindowTitle(ResText(kPartCaption));
    m_typesLabel->setText(ResText(kPartTypesLabel));
}

void CNewEmfDlg::ShowFields()
{
    const CNewScoreFields& fields = m_data->Fields();
    m_title->setText(QString::fromStdString(fields.title));
    m_composer->setText(QString::fromStdString(fields.composer));
    m_partName->setText(QString::fromStdString(fields.partName));
    m_autoClefs->setChecked(fields.autoClefs != 0);
    m_titleShown->setChecked(fields.titleShown != 0);
    m_composerShown->setChecked(fields.composerShown != 0);
    for (const NumberField& number : m_numbers) {
        number.edit->setText(QString::number(fields.*number.field));
        // The arrows are set along with the edit, so the next click starts from the shown number:
        // a value of 2 shows "2" and one step up gives 3, if the range allows it.
        number.spin->SetPos(fields.*number.field);
    }
    UpdateEnabling();
}

void CNewEmfDlg::UpdateEnabling()
{
    // The data decides whether the chosen type leaves the numbers and the clef option open to the
    // user.
    const bool custom = m_data->CustomFieldsEnabled();
    for (const NumberField& number : m_numbers) {
        number.edit->setEnabled(custom);
        number.spin->setEnabled(custom);
    }
    m_autoClefs->setEnabled(custom);
}

bool CNewEmfDlg::ReadFields()
{
    CNewScoreFields& fields = m_data->Fields();
    // The numbers first: a refused one leaves every field as it was.
    std::array<int, 6> values{};
    // Values are gathered in the order of m_numbers and stored only after the last one passes. If
    // the fourth is refused, the three read before it are dropped as well.
    for (std::size_t n = 0; n < m_numbers.size(); ++n) {
        const NumberField& number = m_numbers[n];
        if (!ReadIntegerField(number.edit, number.range.low, number.range.high, values[n]))
            return false;
    }
    for (std::size_t n = 0; n < m_numbers.size(); ++n)
        fields.*m_numbers[n].field = values[n];
    fields.title = m_title->text().toStdString();
    fields.composer = m_composer->text().toStdString();
    fields.partName = m_partName->text().toStdString();
    fields.autoClefs = m_autoClefs->isChecked() ? 1 : 0;
    fields.titleShown = m_titleShown->isChecked() ? 1 : 0;
    fields.composerShown = m_composerShown->isChecked() ? 1 : 0;
    return true;
}

void CNewEmfDlg::OnSystemTypeChange()
{
    // What was typed goes into the data first, because ShowFields below overwrites every control
    // from there.
    if (!ReadFields())
        return;
    m_data->ChangeSystemType(m_types->currentRow());
    ShowFields();
}

void CNewEmfDlg::OnPageSetup()
{
    // The runner works on a copy, so any result other than OK leaves the stored setup alone.
    CPageTemplates copy = m_data->PageSetup();
    if (m_pageSetupRunner && m_pageSetupRunner(this, copy) == kEmfIdOk)
        m_data->PageSetup() = copy;
}

void CNewEmfDlg::OnTempo()
{
    if (!m_tempoRunner)
        return;
    // These are the values the tempo dialog starts from on each run; a cancelled run stores
    // nothing.
    int value = 4, dots = 0, tempo = 120;
    if (!m_tempoRunner(this, value, dots, tempo))
        return;
    CNewScoreFields& fields = m_data->Fields();
    fields.tempoValue = value;
    fields.tempoDots = dots;
    fields.tempo = tempo;
}

void CNewEmfDlg::accept()
{
    // A refused number keeps the dialog open, with its message shown and the focus on that edit.
    if (!ReadFields())
        return;
    m_data->Accept();
    // In part mode the list row is not itself the stored type, so it is translated to a template
    // index, after Accept has run.
    if (!m_data->NewScoreMode())
        m_data->Fields().systemType = m_data->TemplateIndexOf(m_types->currentRow());
    done(kEmfIdOk);
}

void CNewEmfDlg::reject()
{
    // Ends with 2, where QDialog's own reject would give 0. Escape and closing the window come
    // through here too, so callers see one cancel code.
    done(kEmfIdCancel);
}
