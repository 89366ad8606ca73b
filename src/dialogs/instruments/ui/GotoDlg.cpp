/*
 * Runs two modal dialogs that work on public members: the caller fills these, calls DoModal and
 * reads them back after acceptance. The first asks for a number of one of three kinds and keeps a
 * separate range and value for each, so switching kinds loses nothing typed; the last accepted
 * kind is shared through g_kind. The second collects check boxes and radio choices, some of them
 * enabled only while their parent box is checked. In both, OnInitDialog copies members to controls
 * and has to run before the dialog is shown.
 */
#include "dialogs/instruments/ui/GotoDlg.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/layout/ui/DialogFields.h"

namespace {

int g_kind = CGotoDlg::kPart;

} // namespace

// ------------------------------------------------------------ Go To

CGotoDlg::CGotoDlg(QWidget* parent)
    : QDialog(parent), m_range(Named(new QLabel(QStringLiteral("1 ... 1"), this), 1089)),
      m_numberLabel(Named(new QLabel(QStringLiteral("&number:"), this), 1088)),
      m_edit(Named(new QLineEdit(this), 1152)), m_spin(new CSpinArrows(1168, this)),
      m_newViewCheck(Named(new QCheckBox(QStringLiteral("Open &target in new view"), this), 1040))
{
    setObjectName(QStringLiteral("158"));
    setWindowTitle(QStringLiteral("Go To ..."));
    auto* location = new QGroupBox(QStringLiteral("Location"), this);
    auto* radios = new QVBoxLayout(location);
    const char* labels[3] = {"&Score Part", "&Page", "&Measure"};
    auto* group = new QButtonGroup(this);
    for (int kind = 0; kind < 3; ++kind) {
        m_radios[kind] = Named(new QRadioButton(QString::fromLatin1(labels[kind]), location), 1056 + kind);
        radios->addWidget(m_radios[kind]);
        // The button id equals the kind, so idClicked can pass it straight to ChooseKind.
        group->addButton(m_radios[kind], kind);
    }
    m_numberLabel->setBuddy(m_edit);
    m_spin->SetBuddy(m_edit);
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(24);
    grid->addWidget(location, 0, 0, 3, 1);
    grid->addWidget(m_range, 0, 1, 1, 2);
    grid->addWidget(m_numberLabel, 1, 1);
    auto* number = new QHBoxLayout;
    number->addWidget(m_edit);
    number->addWidget(m_spin);
    grid->addLayout(number, 1, 2);
    grid->addWidget(m_newViewCheck, 3, 0, 1, 3);
    grid->addWidget(OkCancel(this), 4, 0, 1, 3);
    connect(group, &QButtonGroup::idClicked, this, [this](int kind) { ChooseKind(kind); });
}

int CGotoDlg::Kind()
{
    return g_kind;
}

// The value indexes the three-element arrays, so it is clamped to 0 to 2; 5 becomes 2.
void CGotoDlg::SetKind(int kind)
{
    g_kind = std::clamp(kind, 0, 2);
}

// Text that is not a number falls back to the stored value of the kind, and the result is clamped
// to its range. With a range of 1 to 12, typing 40 gives 12. The upper bound is raised to the
// lowest value if needed, since std::clamp requires ordered bounds: 1 and 0 give 1.
int CGotoDlg::EditValue(int kind) const
{
    bool ok = false;
    const int typed = m_edit->text().trimmed().toInt(&ok);
    return std::clamp(ok ? typed : m_value[kind], m_lowest[kind], std::max(m_lowest[kind], m_highest[kind]));
}

QString CGotoDlg::RangeText() const
{
    return m_range->text();
}

void CGotoDlg::ShowKind(int kind)
{
    m_shown = kind;
    // setChecked does not emit idClicked, so this cannot lead back into ChooseKind.
    m_radios[kind]->setChecked(true);
    m_range->setText(QStringLiteral("%1 ... %2").arg(m_lowest[kind]).arg(m_highest[kind]));
    m_spin->SetRange(m_lowest[kind], m_highest[kind]);
    m_spin->SetPos(m_value[kind]);
    m_edit->setText(QString::number(m_value[kind]));
}

void CGotoDlg::OnInitDialog()
{
    // The caller's m_newView decides whether the box is offered at all; when false, the box is
    // disabled and accept returns false again.
    m_newViewCheck->setEnabled(m_newView);
    m_newViewCheck->setChecked(m_newView);
    ShowKind(g_kind);
}

int CGotoDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CGotoDlg::ChooseKind(int kind)
{
    if (kind < 0 || kind > 2)
        return;
    // The line drawn by paintEvent moves with the selected button. The repaint is only scheduled
    // here, so it runs once m_shown has its new value.
    update();
    // The clicked button is already checked, but m_shown still names the previous kind. Its number
    // has to be stored before ShowKind overwrites the edit field.
    m_value[m_shown] = EditValue(m_shown);
    ShowKind(kind);
}

void CGotoDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QRadioButton* selected = m_radios[m_shown];
    // The radio button sits inside the group box, so its position is mapped to dialog coordinates
    // before a line is drawn from its right edge to the left edge of the number label.
    const QRect from(selected->mapTo(this, QPoint(0, 0)), selected->size());
    const QRect to(m_numberLabel->mapTo(this, QPoint(0, 0)), m_numberLabel->size());
    QPainter(this).drawLine(QPoint(from.right(), from.center().y()), QPoint(to.left(), to.center().y()));
}

void CGotoDlg::accept()
{
    int kind = m_shown;
    for (int n = 0; n < 3; ++n)
        if (m_radios[n]->isChecked())
            kind = n;
    g_kind = kind;
    m_value[kind] = EditValue(kind);
    m_newView = m_newViewCheck->isEnabled() && m_newViewCheck->isChecked();
    done(1);
}

// ------------------------------------------------------------ Unify Score

CUnifyScoreDlg::CUnifyScoreDlg(QWidget* parent)
    : QDialog(parent), m_keysCheck(Named(new QCheckBox(QStringLiteral("Unify Key Signatures"), this), 1040)),
      m_timesCheck(Named(new QCheckBox(QStringLiteral("Unify Time Signatures"), this), 1041)),
      m_clefsCheck(Named(new QCheckBox(QStringLiteral("Unify Clef Signs"), this), 1042)),
      m_parseCheck(Named(new QCheckBox(QStringLiteral("Parse for changes"), this), 1158)),
      m_spacingCheck(Named(new QCheckBox(QStringLiteral("Unify System, Staff and Line Spacing"), this), 1043)),
      m_noLaunchCheck(
          Named(new QCheckBox(QStringLiteral("Do not launch Unify Score after Recognition"), this), 1182))
{
    setObjectName(QStringLiteral("157"));
    setWindowTitle(QStringLiteral("Unify Score"));
    m_keyRadios[0] = Named(new QRadioButton(QStringLiteral("Based on Topmost Staffline"), this), 1056);
    m_keyRadios[1] = Named(new QRadioButton(QStringLiteral("Based on First Measure"), this), 1057);
    m_spacingRadios[0] = Named(new QRadioButton(QStringLiteral("Based on active System"), this), 1058);
    m_spacingRadios[1] = Named(new QRadioButton(QStringLiteral("Based on 1st System"), this), 1059);
    // Radio buttons with the same parent exclude each other by default. The two groups keep the
    // key choice and the spacing choice independent.
    auto* keyGroup = new QButtonGroup(this);
    keyGroup->addButton(m_keyRadios[0], 0);
    keyGroup->addButton(m_keyRadios[1], 1);
    auto* spacingGroup = new QButtonGroup(this);
    spacingGroup->addButton(m_spacingRadios[0], 0);
    spacingGroup->addButton(m_spacingRadios[1], 1);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_keysCheck, 0, 0, 1, 2);
    grid->addWidget(m_keyRadios[0], 1, 1);
    grid->addWidget(m_keyRadios[1], 2, 1);
    grid->addWidget(m_timesCheck, 3, 0, 1, 2);
    grid->addWidget(m_clefsCheck, 4, 0, 1, 2);
    grid->addWidget(m_parseCheck, 5, 1);
    grid->addWidget(m_spacingCheck, 6, 0, 1, 2);
    grid->addWidget(m_spacingRadios[0], 7, 1);
    grid->addWidget(m_spacingRadios[1], 8, 1);
    auto* note = new QLabel(
        QStringLiteral("Note: Uncheck Unify Key Signatures if this is an orchestral score with transposed instruments."),
        this);
    note->setWordWrap(true);
    grid->addWidget(note, 9, 0, 1, 2);
    grid->addWidget(m_noLaunchCheck, 10, 0, 1, 2);
    grid->addWidget(OkCancel(this), 11, 0, 1, 2);
    // The dependent controls start in column 1, so this width becomes their indent below the check
    // boxes, which span both columns.
    grid->setColumnMinimumWidth(0, 16);

    for (QCheckBox* box : {m_keysCheck, m_clefsCheck, m_spacingCheck})
        connect(box, &QCheckBox::clicked, this, [this] {
            ReadControls();
            UpdateEnabling();
        });
    // The callback runs at the click, without waiting for OK, so Cancel does not take it back.
    // OnInitDialog uses setChecked, which does not emit clicked and so does not trigger it.
    connect(m_noLaunchCheck, &QCheckBox::clicked, this, [this](bool on) {
        m_noLaunch = on;
        if (onNoLaunch)
            onNoLaunch(on);
    });
}

void CUnifyScoreDlg::OnInitDialog()
{
    m_keysCheck->setChecked(m_keys);
    // A basis other than 0 selects the second button, and ReadControls brings it back as 1.
    m_keyRadios[m_keyBasis ? 1 : 0]->setChecked(true);
    m_timesCheck->setChecked(m_times);
    m_clefsCheck->setChecked(m_clefs);
    m_parseCheck->setChecked(m_parseChanges);
    m_spacingCheck->setChecked(m_spacing);
    m_spacingRadios[m_spacingBasis ? 1 : 0]->setChecked(true);
    m_noLaunchCheck->setChecked(m_noLaunch);
    UpdateEnabling();
}

int CUnifyScoreDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CUnifyScoreDlg::ReadControls()
{
    m_keys = m_keysCheck->isChecked();
    m_keyBasis = m_keyRadios[1]->isChecked() ? 1 : 0;
    m_times = m_timesCheck->isChecked();
    m_clefs = m_clefsCheck->isChecked();
    m_parseChanges = m_parseCheck->isChecked();
    m_spacing = m_spacingCheck->isChecked();
    m_spacingBasis = m_spacingRadios[1]->isChecked() ? 1 : 0;
    m_noLaunch = m_noLaunchCheck->isChecked();
}

// Disabling leaves the check marks as they are and ReadControls still reads them, so
// m_parseChanges can be true while m_clefs is false.
void CUnifyScoreDlg::UpdateEnabling()
{
    for (QRadioButton* radio : m_keyRadios)
        radio->setEnabled(m_keysCheck->isChecked());
    m_parseCheck->setEnabled(m_clefsCheck->isChecked());
    for (QRadioButton* radio : m_spacingRadios)
        radio->setEnabled(m_spacingCheck->isChecked());
}

void CUnifyScoreDlg::accept()
{
    ReadControls();
    done(1);
}
