/*
 * Shows three fixed paragraphs of advice above a check box and the OK and Cancel buttons. The
 * box's state is copied to a flag, so the caller can read the answer after the dialog has closed,
 * whichever button closed it.
 */
#include "dialogs/instruments/ui/SelectPresetsDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CSelectPresetsDlg::CSelectPresetsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("374"));
    setWindowTitle(QStringLiteral("Selecting Instrument Presets"));
    auto* layout = new QVBoxLayout(this);
    for (const char* text :
         {"Select instrument presets by clicking in the lower left corner of the instrument plug-in's editor "
          "window, one preset for each channel the score plays.",
          "IMPORTANT: the plug-in will sound only those instrument/channels that are shown in Melvora's Playback "
          "Console channel list.",
          "To revert to General MIDI Instrument playback, select another output in \"Midi Devices...\" of the MIDI "
          "menu."}) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        // The paragraphs are longer than the minimum width, so they must wrap.
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_check = new QCheckBox(QStringLiteral("Don't show this window again"), this);
    m_check->setObjectName(QStringLiteral("1182"));
    // The clicked signal comes from the user's clicks and not from setChecked, so ticking the box
    // from code leaves the flag unchanged. Cancel does not undo a click.
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) { m_dontShow = checked; });
    layout->addWidget(m_check);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}
