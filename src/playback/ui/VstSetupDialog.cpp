/*
 * Edits an ordered chain of VST plug-ins and loads it into the software synthesiser. The dialog
 * works on its own copy, m_list, which is read from the settings at the start, changed by the
 * buttons and handed to ApplyPluginList on Apply or OK. The list box just mirrors it, so a handler
 * changes m_list first and then calls FillListBox and UpdateButtons. The constructor also
 * registers the dialog as the open setup view, through which its buttons can be refreshed from
 * outside.
 */
#include "playback/ui/VstSetupDialog.h"

#include <utility>

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "playback/PlaybackSettings.h"
#include "settings/PropertiesOwner.h"

namespace {

// These ids become the widgets' object names and, for push buttons, also the keys of m_buttons. OK
// and Cancel follow the same scheme with the plain numbers 1 and 2.
constexpr int kListBox = 2101, kAdd = 2012, kChange = 2016, kMoveUp = 2017, kMoveDown = 2018, kRemove = 3,
              kApply = 20900, kEditor = 2019, kParameters = 2024, kModWheel = 2124, kDefaults = 2182;
constexpr uint32_t kShowEditorText = 50043, kHideEditorText = 50044, kShowParametersText = 50045,
                   kHideParametersText = 50046;
constexpr uint32_t kPluginNotStarted = 90101;
constexpr uint32_t kPluginNotUsable = 97352;
constexpr uint32_t kOutputNotStarted = 97353;

std::string SystemChooser(QWidget* parent, const std::string& folder)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("VST plugins (*.so)"), QStringLiteral("All Files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("so"));
    dialog.setDirectory(QString::fromStdString(folder));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

CNativePlaybackSetupDialog::FileChooser& Chooser()
{
    static CNativePlaybackSetupDialog::FileChooser chooser = SystemChooser;
    return chooser;
}

QString Text(uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

} // namespace

// Returns the chooser that was in force, so a caller can put it back later. An empty function
// would throw when ChoosePlugin calls it, so SystemChooser takes its place.
CNativePlaybackSetupDialog::FileChooser CNativePlaybackSetupDialog::SetFileChooser(FileChooser chooser)
{
    return std::exchange(Chooser(), chooser ? std::move(chooser) : FileChooser(SystemChooser));
}

CNativePlaybackSetupDialog::CNativePlaybackSetupDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("20719");
    setWindowTitle("VST Playback Setup");
    m_listBox = new QListWidget(this);
    m_listBox->setObjectName(QString::number(kListBox));
    m_listBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_listBox->setMinimumWidth(480);
    // Enters each button in m_buttons. UpdateButtons looks them up with operator[], which would
    // insert a null pointer for an id not made here, so the buttons have to exist before it runs.
    auto button = [this](int id, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        // Push buttons in a QDialog are auto-default unless told otherwise; turning that off keeps
        // Enter on OK instead of the button that has the focus.
        b->setAutoDefault(false);
        m_buttons[id] = b;
        return b;
    };
    auto* side = new QVBoxLayout;
    side->addWidget(button(kAdd, "Add"));
    side->addWidget(button(kChange, "Change"));
    side->addWidget(button(kMoveUp, "Move Up"));
    side->addWidget(button(kMoveDown, "Move Down"));
    side->addWidget(button(kRemove, "Remove"));
    side->addSpacing(12);
    side->addWidget(button(kApply, "Apply"));
    side->addStretch();
    side->addWidget(button(kDefaults, "Default Plugins"));
    auto* top = new QHBoxLayout;
    top->addWidget(m_listBox, 1);
    top->addLayout(side);
    auto* windows = new QHBoxLayout;
    windows->addWidget(button(kEditor, Text(kShowEditorText)));
    windows->addWidget(button(kParameters, Text(kShowParametersText)));
    windows->addStretch();
    m_useModWheel = new QCheckBox("Use Mod Wheel Controller for Velocity", this);
    m_useModWheel->setObjectName(QString::number(kModWheel));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    QPushButton* ok = button(1, "OK");
    ok->setDefault(true);
    bottom->addWidget(ok);
    bottom->addWidget(button(2, "Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(windows);
    layout->addWidget(m_useModWheel);
    layout->addLayout(bottom);

    connect(m_listBox, &QListWidget::currentRowChanged, this, [this] { OnSelChange(); });
    connect(m_buttons[kAdd], &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_buttons[kChange], &QPushButton::clicked, this, [this] { OnChange(); });
    connect(m_buttons[kMoveUp], &QPushButton::clicked, this, [this] { OnMove(true); });
    connect(m_buttons[kMoveDown], &QPushButton::clicked, this, [this] { OnMove(false); });
    connect(m_buttons[kRemove], &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_buttons[kApply], &QPushButton::clicked, this, [this] { OnApply(); });
    connect(m_buttons[kEditor], &QPushButton::clicked, this, [this] { OnToggleWindow(true); });
    connect(m_buttons[kParameters], &QPushButton::clicked, this, [this] { OnToggleWindow(false); });
    connect(m_buttons[kDefaults], &QPushButton::clicked, this, [this] { OnDefaultPlugins(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_buttons[2], &QPushButton::clicked, this, &QDialog::reject);

    IPropertiesOwner* settings = GetPlaybackSettings();
    m_list.Load(settings ? settings->GetSettingString(CNativeSoundsPlayer::kSettingPlugins) : std::string());
    FillListBox();
    UpdateButtons();
    // Registered last, because UpdateButtons can be called through the view from now on and needs
    // m_list and the buttons to be ready.
    SetOpenSetupView(this);
}

CNativePlaybackSetupDialog::~CNativePlaybackSetupDialog()
{
    // Another dialog may have registered itself since, and its entry must stay.
    if (OpenSetupView() == this)
        SetOpenSetupView(nullptr);
}

QPushButton* CNativePlaybackSetupDialog::Button(int id) const
{
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

void CNativePlaybackSetupDialog::SetUseModWheel(bool use)
{
    m_useModWheel->setChecked(use);
}

bool CNativePlaybackSetupDialog::UseModWheel() const
{
    return m_useModWheel->isChecked();
}

void CNativePlaybackSetupDialog::FillListBox()
{
    // clear() and setCurrentRow() would emit currentRowChanged, and OnSelChange would write the
    // passing row, -1 after clear(), into m_list and lose the selection restored below. As the
    // signal is blocked, callers refresh the buttons themselves.
    const QSignalBlocker block(m_listBox);
    m_listBox->clear();
    for (const std::string& entry : m_list.Entries())
        m_listBox->addItem(QString::fromStdString(entry));
    m_listBox->setCurrentRow(m_list.Selected());
}

void CNativePlaybackSetupDialog::UpdateButtons()
{
    // The states depend on m_list and on the synthesiser running at this moment, so this has to
    // run again after each edit, apply or window toggle.
    const CVstSetupList::Buttons b = m_list.GetButtons(CNativeSoundsPlayer::Instance());
    m_buttons[kChange]->setEnabled(b.change);
    m_buttons[kRemove]->setEnabled(b.remove);
    m_buttons[kApply]->setEnabled(b.apply);
    m_buttons[kMoveUp]->setEnabled(b.moveUp);
    m_buttons[kMoveDown]->setEnabled(b.moveDown);
    m_buttons[kEditor]->setEnabled(b.editor);
    m_buttons[kParameters]->setEnabled(b.parameters);
    m_buttons[kEditor]->setText(Text(b.editorVisible ? kHideEditorText : kShowEditorText));
    m_buttons[kParameters]->setText(Text(b.parametersVisible ? kHideParametersText : kShowParametersText));
}

void CNativePlaybackSetupDialog::OnSelChange()
{
    m_list.Select(m_listBox->currentRow());
    UpdateButtons();
}

// An empty result covers both a cancelled chooser and a refused path. In the second case the
// message has already been shown, so OnAdd and OnChange just stop.
std::string CNativePlaybackSetupDialog::ChoosePlugin()
{
    const std::vector<std::string> folders = VstPluginFolders();
    const std::string path = Chooser()(this, folders.empty() ? std::string() : folders.front());
    if (path.empty())
        return {};
    if (!IsUsablePluginPath(path)) {
        ShowMessage(kPluginNotUsable, MB_OK | MB_ICONWARNING, {path, PluginFoldersText()});
        return {};
    }
    return path;
}

void CNativePlaybackSetupDialog::OnAdd()
{
    const std::string path = ChoosePlugin();
    if (path.empty())
        return;
    m_list.Add(path);
    FillListBox();
    UpdateButtons();
}

void CNativePlaybackSetupDialog::OnChange()
{
    if (m_list.Selected() < 0)
        return;
    const std::string path = ChoosePlugin();
    if (path.empty())
        return;
    m_list.Change(path);
    FillListBox();
    UpdateButtons();
}

void CNativePlaybackSetupDialog::OnMove(bool up)
{
    if (up)
        m_list.MoveUp();
    else
        m_list.MoveDown();
    FillListBox();
    UpdateButtons();
}

void CNativePlaybackSetupDialog::OnRemove()
{
    m_list.Remove();
    FillListBox();
    UpdateButtons();
}

bool CNativePlaybackSetupDialog::OnApply()
{
    std::string failed;
    const bool ok = ApplyPluginList(m_list, CNativeSoundsPlayer::Instance(), failed);
    // The list box loses its empty entries, as the setting does.
    CVstSetupList saved;
    saved.Load(m_list.SettingText());
    // The reloaded list can be shorter, so the old row is kept only if it still exists: with row 3
    // selected and 3 entries left, 3 < 3 fails and the selection becomes -1.
    saved.Select(m_list.Selected() < static_cast<int>(saved.Entries().size()) ? m_list.Selected() : -1);
    // After a failure the list still counts as changed, so OK will try to apply it again.
    saved.SetChanged(!ok);
    m_list = saved;
    FillListBox();
    if (!ok) {
        if (failed.empty())
            ShowMessage(kOutputNotStarted, MB_OK | MB_ICONWARNING);
        else
            ShowMessage(kPluginNotStarted, MB_OK | MB_ICONWARNING, {failed, PluginFoldersText()});
    }
    UpdateButtons();
    return ok;
}

// The selected row doubles as the plug-in's index in the running synthesiser. With no synthesiser
// or no selection nothing is toggled, but the buttons are still brought up to date.
void CNativePlaybackSetupDialog::OnToggleWindow(bool editor)
{
    CNativeSoundsPlayer* running = CNativeSoundsPlayer::Instance();
    const int s = m_list.Selected();
    if (running && s >= 0) {
        const bool visible = editor ? running->IsEditorVisible(s) : running->AreParametersVisible(s);
        if (editor)
            visible ? running->HideEditor(s) : running->ShowEditor(s);
        else
            visible ? running->HideParameters(s) : running->ShowParameters(s);
    }
    UpdateButtons();
}

void CNativePlaybackSetupDialog::OnDefaultPlugins()
{
    // The defaults go into m_list alone; loading them is left to OnApply.
    m_list.SetDefaults(GetDefaultPlugins());
    FillListBox();
    UpdateButtons();
}

void CNativePlaybackSetupDialog::accept()
{
    // OnApply's result is not used, so the dialog closes after a failed start too, once the
    // message has been shown. With an unchanged list, OK leaves the running plug-ins as they are.
    if (m_list.IsChanged())
        OnApply();
    QDialog::accept();
}
