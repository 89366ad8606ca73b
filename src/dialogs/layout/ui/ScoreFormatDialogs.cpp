/*
 * Three modal dialogs for score formatting, headers and empty pages, built on one pattern. The
 * caller fills the members and calls DoModal, which copies them into the widgets through
 * OnInitDialog and runs the dialog; accept copies the widgets back and ends with 1, while reject
 * ends with 2. Where numbers are typed, they are parsed into locals first, so a bad field leaves
 * the members unchanged and the dialog open. Widgets carry numeric ids as object names, and the
 * format dialog finds some of them again by those names.
 */
#include "dialogs/layout/ui/ScoreFormatDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/layout/ui/DialogFields.h"
#include "platform/ui/FontChoice.h"

namespace {

// Results returned by DoModal. Cancel is 2 and not QDialog::Rejected, which is 0, so callers must
// not test for zero, and QDialog does not emit rejected() for it.
constexpr int kFormatIdOk = 1, kFormatIdCancel = 2;

// Up to ten significant digits without trailing zeros: 12.0 becomes "12" and 0.5 becomes "0.5".
QString Number(double value)
{
    return QString::number(value, 'g', 10);
}

// An integer without a range (the range binds the spin only).
bool ReadInt(QLineEdit* edit, int& value)
{
    return ReadIntegerField(edit, value);
}

} // namespace

// ---------------------------------------------------------------- Format Score

CFormatScoreDlg::CFormatScoreDlg(QWidget* parent)
    : QDialog(parent),
      m_measuresCheck(Named(new QCheckBox(QStringLiteral("Set num of measures per system to"), this), 1158)),
      m_punctuationCheck(Named(new QCheckBox(QStringLiteral("Apply punctuation"), this), 1182)),
      m_indentsCheck(Named(new QCheckBox(QStringLiteral("Setup indents"), this), 2008)),
      m_spacingCheck(Named(new QCheckBox(QStringLiteral("Setup spacing"), this), 2009)),
      m_scaleCheck(Named(new QCheckBox(QStringLiteral("Scale entire score"), this), 2010)),
      m_measures(Named(new QLineEdit(this), 1185)), m_measuresSpin(new CSpinArrows(1168, this)),
      m_indent(Named(new QLineEdit(this), 1162)), m_over(Named(new QLineEdit(this), 1163)),
      m_below(Named(new QLineEdit(this), 1164)), m_between(Named(new QLineEdit(this), 1165)),
      m_scaleEdit(Named(new QLineEdit(this), 1186)), m_scaleSpin(new CSpinArrows(1169, this)),
      m_findOptimal(Named(new QPushButton(QStringLiteral("Find Optimal"), this), 2012))
{
    setObjectName(QStringLiteral("346"));
    setWindowTitle(QStringLiteral("Format Score"));
    m_measuresSpin->SetBuddy(m_measures);
    m_scaleSpin->SetBuddy(m_scaleEdit);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_measuresCheck, 0, 0, 1, 2);
    grid->addWidget(m_measures, 0, 2);
    grid->addWidget(m_measuresSpin, 0, 3);
    grid->addWidget(m_punctuationCheck, 1, 0, 1, 4);
    grid->addWidget(m_indentsCheck, 2, 0, 1, 4);
    struct Row {
        int label, unit;
        const char* text;
        QLineEdit* edit;
    };
    // Each row holds the label id, the unit label id, the caption and the field. The ids must
    // match those used in ShowFields and UpdateEnabling.
    const Row rows[] = {{2078, 2079, "Indent of first system:", m_indent},
                        {2083, 2080, "Over staff:", m_over},
                        {2084, 2081, "Below staff:", m_below},
                        {2085, 2082, "Between systems:", m_between}};
    int at = 3;
    for (const Row& row : rows) {
        // The spacing check box heads the three spacing rows and takes a grid row of its own.
        // Counting from 3, the indent is on row 3, this box on 4, the spacing fields on 5 to 7,
        // the scale box on 8, its field on 9 and the buttons on 10.
        if (row.label == 2083)
            grid->addWidget(m_spacingCheck, at++, 0, 1, 4);
        grid->addWidget(Named(new QLabel(QString::fromUtf8(row.text), this), row.label), at, 1);
        grid->addWidget(row.edit, at, 2);
        grid->addWidget(Named(new QLabel(this), row.unit), at++, 3);
    }
    grid->addWidget(m_scaleCheck, at++, 0, 1, 4);
    grid->addWidget(m_scaleEdit, at, 1);
    grid->addWidget(m_scaleSpin, at, 2);
    grid->addWidget(Named(new QLabel(QStringLiteral("%"), this), 2128), at, 3);
    grid->addWidget(m_findOptimal, at++, 4);
    auto* pageSetup = Named(new QPushButton(QStringLiteral("Open Page Setup"), this), 2191);
    QDialogButtonBox* buttons = OkCancel(this);
    // ActionRole keeps the button box from accepting or rejecting on this button; OnOpenPageSetup
    // closes the dialog itself.
    buttons->addButton(pageSetup, QDialogButtonBox::ActionRole);
    grid->addWidget(buttons, at, 0, 1, 5);
    // Each click also stores the fields in the members, so these can change before OK. Only the
    // result of DoModal tells the caller whether to use them. ShowFields does not trigger this, as
    // setChecked emits no clicked signal.
    for (QCheckBox* check : {m_measuresCheck, m_punctuationCheck, m_indentsCheck, m_spacingCheck, m_scaleCheck})
        connect(check, &QCheckBox::clicked, this, [this] {
            if (ReadFields())
                UpdateEnabling();
        });
    connect(m_findOptimal, &QPushButton::clicked, this, [this] { OnFindOptimal(); });
    connect(pageSetup, &QPushButton::clicked, this, [this] { OnOpenPageSetup(); });
}

// The arrow ranges are set before ShowFields gives the arrows their positions.
void CFormatScoreDlg::OnInitDialog()
{
    m_measuresSpin->SetRange(1, 10);
    m_scaleSpin->SetRange(10, 300);
    ShowFields();
}

int CFormatScoreDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

// Overwrites every field from the members, so text typed since the last ReadFields is lost. Call
// ReadFields first when the user's input must survive, as OnFindOptimal does.
void CFormatScoreDlg::ShowFields()
{
    m_measuresCheck->setChecked(m_setMeasures != 0);
    m_punctuationCheck->setChecked(m_applyPunctuation != 0);
    m_indentsCheck->setChecked(m_setIndents != 0);
    m_spacingCheck->setChecked(m_setSpacing != 0);
    m_scaleCheck->setChecked(m_scaleScore != 0);
    m_measures->setText(QString::number(m_measuresPerSystem));
    m_measuresSpin->SetPos(m_measuresPerSystem);
    m_indent->setText(Number(m_firstIndent));
    m_over->setText(Number(m_spaceOver));
    m_below->setText(Number(m_spaceBelow));
    m_between->setText(Number(m_spaceBetween));
    m_scaleEdit->setText(QString::number(m_scale));
    m_scaleSpin->SetPos(m_scale);
    // The result of findChild is used unchecked, so these four labels must keep their ids.
    for (int id : {2079, 2080, 2081, 2082})
        findChild<QLabel*>(QString::number(id))->setText(QString::fromStdString(m_unitName));
    UpdateEnabling();
}

// All or nothing: the six values are parsed into locals, and the members are written only when all
// have succeeded. If the scale, read last, fails, the measures already parsed are not stored
// either. Fields that are disabled must parse too.
bool CFormatScoreDlg::ReadFields()
{
    int measures = 0, scale = 0;
    double indent = 0, over = 0, below = 0, between = 0;
    if (!ReadInt(m_measures, measures) || !ReadNumberField(m_indent, indent) || !ReadNumberField(m_over, over) ||
        !ReadNumberField(m_below, below) || !ReadNumberField(m_between, between) || !ReadInt(m_scaleEdit, scale))
        return false;
    m_setMeasures = m_measuresCheck->isChecked();
    m_applyPunctuation = m_punctuationCheck->isChecked();
    m_setIndents = m_indentsCheck->isChecked();
    m_setSpacing = m_spacingCheck->isChecked();
    m_scaleScore = m_scaleCheck->isChecked();
    m_measuresPerSystem = measures;
    m_firstIndent = indent;
    m_spaceOver = over;
    m_spaceBelow = below;
    m_spaceBetween = between;
    m_scale = scale;
    return true;
}

// Each check box governs its own group of fields, arrows, labels and units; the punctuation box
// has none. An id without a widget is skipped silently, so a changed id simply stops following its
// box.
void CFormatScoreDlg::UpdateEnabling()
{
    const auto enable = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            if (auto* widget = findChild<QWidget*>(QString::number(id)))
                widget->setEnabled(on);
    };
    enable({1185, 1168}, m_measuresCheck->isChecked());
    enable({1163, 1164, 1165, 2083, 2084, 2085, 2080, 2081, 2082}, m_spacingCheck->isChecked());
    enable({1162, 2078, 2079}, m_indentsCheck->isChecked());
    enable({1186, 2012, 2128, 1169}, m_scaleCheck->isChecked());
}

// Saves the typed values first, because ShowFields rewrites all of them along with the new scale.
// The optimal scale is taken from a member and not computed here.
void CFormatScoreDlg::OnFindOptimal()
{
    if (!ReadFields())
        return;
    m_scale = m_optimalScale;
    ShowFields();
}

// Posts the page setup command, if a handler is set, and then closes with the cancel result, so
// the caller sees no difference from Cancel. The fields are not read here.
void CFormatScoreDlg::OnOpenPageSetup()
{
    if (m_postCommand)
        m_postCommand(kPageSetupCommand);
    done(kFormatIdCancel);
}

void CFormatScoreDlg::accept()
{
    if (ReadFields())
        done(kFormatIdOk);
}

// Escape and the window's close button also arrive here through QDialog, so they return 2 as well.
void CFormatScoreDlg::reject()
{
    done(kFormatIdCancel);
}

// ---------------------------------------------------------------- Header

CFirstPageDlg::CFirstPageDlg(QWidget* parent)
    : QDialog(parent), m_titleEdit(Named(new QLineEdit(this), 1152)), m_composerEdit(Named(new QLineEdit(this), 1153)),
      m_partNameEdit(Named(new QLineEdit(this), 1154)),
      m_titleCheck(Named(new QCheckBox(QStringLiteral("&Title"), this), 1040)),
      m_composerCheck(Named(new QCheckBox(QStringLiteral("&Composer"), this), 1041)),
      m_partNameCheck(Named(new QCheckBox(QStringLiteral("&Part name"), this), 1042))
{
    setObjectName(QStringLiteral("170"));
    setWindowTitle(QStringLiteral("Header"));
    // The hidden box still carries the part name's shown flag from OnInitDialog to accept, and
    // typing in the part name field, which stays visible, ticks it.
    m_partNameCheck->hide();
    auto* grid = new QGridLayout(this);
    auto* titleFont = Named(new QPushButton(QStringLiteral("Set Font..."), this), 2012);
    auto* composerFont = Named(new QPushButton(QStringLiteral("Set Font..."), this), 2016);
    grid->addWidget(m_titleCheck, 0, 0);
    grid->addWidget(m_titleEdit, 0, 1);
    grid->addWidget(titleFont, 0, 2);
    grid->addWidget(m_composerCheck, 1, 0);
    grid->addWidget(m_composerEdit, 1, 1);
    grid->addWidget(composerFont, 1, 2);
    grid->addWidget(m_partNameCheck, 2, 0);
    grid->addWidget(m_partNameEdit, 2, 1);
    grid->addWidget(OkCancel(this), 3, 0, 1, 3);
    // Typing ticks the box; text set by the program does not.
    connect(m_titleEdit, &QLineEdit::textEdited, this, [this] { m_titleCheck->setChecked(true); });
    connect(m_composerEdit, &QLineEdit::textEdited, this, [this] { m_composerCheck->setChecked(true); });
    connect(m_partNameEdit, &QLineEdit::textEdited, this, [this] { m_partNameCheck->setChecked(true); });
    connect(titleFont, &QPushButton::clicked, this, [this] { OnTitleFont(); });
    connect(composerFont, &QPushButton::clicked, this, [this] { OnComposerFont(); });
}

void CFirstPageDlg::OnInitDialog()
{
    m_titleEdit->setText(QString::fromStdString(m_title));
    m_composerEdit->setText(QString::fromStdString(m_composer));
    m_partNameEdit->setText(QString::fromStdString(m_partName));
    m_titleCheck->setChecked(m_titleShown != 0);
    m_composerCheck->setChecked(m_composerShown != 0);
    m_partNameCheck->setChecked(m_partNameShown != 0);
}

int CFirstPageDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

// The chooser is given the font and colour members directly. Neither accept nor reject touches
// them, so they are not part of what OK copies back.
void CFirstPageDlg::OnTitleFont()
{
    ChooseFontWithColour(this, m_titleFont, m_titleColour);
}

void CFirstPageDlg::OnComposerFont()
{
    ChooseFontWithColour(this, m_composerFont, m_composerColour);
}

// Nothing is parsed here, so OK always closes this dialog. Texts are stored as UTF-8, matching
// fromStdString in OnInitDialog.
void CFirstPageDlg::accept()
{
    m_title = m_titleEdit->text().toStdString();
    m_composer = m_composerEdit->text().toStdString();
    m_partName = m_partNameEdit->text().toStdString();
    m_titleShown = m_titleCheck->isChecked();
    m_composerShown = m_composerCheck->isChecked();
    m_partNameShown = m_partNameCheck->isChecked();
    done(kFormatIdOk);
}

void CFirstPageDlg::reject()
{
    done(kFormatIdCancel);
}

// ---------------------------------------------------------------- Add empty pages

CAddEmptyPagesDlg::CAddEmptyPagesDlg(QWidget* parent)
    : QDialog(parent), m_systemsEdit(Named(new QLineEdit(this), 1185)), m_measuresEdit(Named(new QLineEdit(this), 1162)),
      m_systemsSpin(new CSpinArrows(1168, this)), m_measuresSpin(new CSpinArrows(1170, this))
{
    setObjectName(QStringLiteral("345"));
    setWindowTitle(QStringLiteral("Add empty pages"));
    m_systemsSpin->SetBuddy(m_systemsEdit);
    m_measuresSpin->SetBuddy(m_measuresEdit);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Number of systems"), this), 0, 0);
    grid->addWidget(m_systemsEdit, 0, 1);
    grid->addWidget(m_systemsSpin, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Number of measures per system"), this), 1, 0);
    grid->addWidget(m_measuresEdit, 1, 1);
    grid->addWidget(m_measuresSpin, 1, 2);
    grid->addWidget(OkCancel(this), 2, 0, 1, 3);
}

// The field text and the arrow position are set from the same member, so both start at the same
// value.
void CAddEmptyPagesDlg::OnInitDialog()
{
    m_systemsSpin->SetRange(1, 100);
    m_measuresSpin->SetRange(1, 10);
    m_systemsEdit->setText(QString::number(m_systems));
    m_measuresEdit->setText(QString::number(m_measuresPerSystem));
    m_systemsSpin->SetPos(m_systems);
    m_measuresSpin->SetPos(m_measuresPerSystem);
}

int CAddEmptyPagesDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

// Both numbers must parse before either is stored. The limits of 100 systems and 10 measures are
// set on the arrows only, so a typed 250 is not limited here and the caller has to expect such
// values.
void CAddEmptyPagesDlg::accept()
{
    int systems = 0, measures = 0;
    if (!ReadInt(m_systemsEdit, systems) || !ReadInt(m_measuresEdit, measures))
        return;
    m_systems = systems;
    m_measuresPerSystem = measures;
    done(kFormatIdOk);
}

void CAddEmptyPagesDlg::reject()
{
    done(kFormatIdCancel);
}
