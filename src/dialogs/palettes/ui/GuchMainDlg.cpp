/*
 * Lets the user browse and edit a chord library and pick a chord from it. The selected entry is
 * m_index, with -1 for none, and m_chord is the chord on show. Navigation sets the index and calls
 * ShowEntry(), which loads the chord and then the controls; a label edit goes the other way, from
 * the controls to the chord to a library search. Both end in Refresh(), which brings the remaining
 * widgets into line. SetChord() comes before DoModal(), which initialises the dialog and runs it,
 * and done() saves the library if it was changed.
 */
#include "dialogs/palettes/ui/GuchMainDlg.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/palettes/ui/GuchAdvancedDlg.h"
#include "dialogs/palettes/ui/GuchCtrl.h"
#include "dialogs/palettes/ui/GuchEditSheet.h"
#include "dialogs/palettes/ui/GuchLabelControls.h"
#include "dialogs/palettes/ui/GuchState.h"
#include "editing/EditorDialogs.h"
#include "score/symbols/LastGuitarChord.h"
#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kSettingLongNames = 8196;
constexpr uint32_t kMainSettingScale = 8203;
// Must stay the same bit as the edit sheet's kShortFormFlag, since the flag travels with the chord
// copied between the two dialogs.
constexpr uint32_t kMainShortFormFlag = 0x10;
constexpr uint32_t kAddTitle = 102;
constexpr uint32_t kChangeTitle = 103;
// The position in this list is the display mode, from 0 to 3.
constexpr uint32_t kDisplayTexts[] = {55016, 55002, 55003, 55004};
// Tool tips: Add, Change, Delete, Reorder, File, index, scale.
constexpr uint32_t kTipAdd = 93502;
// The same limits hold for the spin box and for the stored preference.
constexpr int kScaleLow = 10;
constexpr int kScaleHigh = 500;
const char* const kNoEntry =
    "There is no entry for this label in the current Guitar Chord Library. Press [Add] button to create one.";

QString MainTr(uint32_t id) { return QString::fromStdString(LoadResString(id)); }

} // namespace

CGuchMainDlg::CGuchMainDlg(IPropertiesOwner* properties, int startCommand, QWidget* parent)
    : QDialog(parent), m_properties(properties), m_startCommand(startCommand)
{
    setWindowTitle(QStringLiteral("Guitar Chord"));
    m_chord.SetPropertyOwner(properties);
    m_chord.SetData(CGuitarChunkData(), 0);

    labels = new CGuchLabelControls(this);
    display = new QComboBox(this);
    preview = new CGuchCtrl(this);
    preview->SetText(QString::fromUtf8(kNoEntry));
    preview->SetChord(&m_chord);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setPageStep(10);
    indexLabel = new QLabel(QStringLiteral("&Index (0..0000)"), this);
    indexEdit = new QLineEdit(this);
    indexEdit->setMaximumWidth(70);
    indexLabel->setBuddy(indexEdit);
    counter = new QLabel(QStringLiteral("999/999"), this);
    primary = new QCheckBox(QStringLiteral("&Primary"), this);
    addButton = new QPushButton(QStringLiteral("&Add..."), this);
    changeButton = new QPushButton(QStringLiteral("C&hange..."), this);
    deleteButton = new QPushButton(QStringLiteral("&Delete"), this);
    reorderButton = new QPushButton(QStringLiteral("&Reorder"), this);
    fileButton = new QPushButton(QStringLiteral("&File..."), this);
    scale = new QSpinBox(this);
    scale->setRange(kScaleLow, kScaleHigh);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    // Tip ids are consecutive, so the order of this list matters: Add takes 93502, Change 93503
    // and so on up to the scale box with 93508.
    uint32_t tip = kTipAdd;
    for (QWidget* w : std::initializer_list<QWidget*>{addButton, changeButton, deleteButton, reorderButton, fileButton,
                                                      indexEdit, scale})
        w->setToolTip(MainTr(tip++));

    auto* displayLabel = new QLabel(QStringLiteral("&Display"), this);
    displayLabel->setBuddy(display);
    auto* library = new QGridLayout;
    library->addWidget(new QLabel(QStringLiteral("Library"), this), 0, 0);
    library->addWidget(slider, 0, 1, 1, 3);
    library->addWidget(indexLabel, 1, 0);
    library->addWidget(indexEdit, 1, 1);
    library->addWidget(counter, 1, 2);
    library->addWidget(primary, 1, 3);
    auto* commands = new QVBoxLayout;
    for (QPushButton* b : {addButton, changeButton, deleteButton, reorderButton, fileButton})
        commands->addWidget(b);
    commands->addStretch();
    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(new QLabel(QStringLiteral("Scale (in %)"), this));
    scaleRow->addWidget(scale);
    scaleRow->addStretch();

    auto* grid = new QGridLayout(this);
    grid->addWidget(labels, 0, 0, 1, 2);
    grid->addWidget(displayLabel, 1, 0);
    grid->addWidget(display, 1, 1);
    grid->addWidget(preview, 2, 0, 1, 2);
    grid->addLayout(commands, 0, 2, 3, 1);
    grid->addLayout(library, 3, 0, 1, 3);
    grid->addLayout(scaleRow, 4, 0, 1, 3);
    grid->addWidget(buttons, 5, 0, 1, 3);
    grid->setRowStretch(2, 1);

    connect(buttons, &QDialogButtonBox::accepted, this, &CGuchMainDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CGuchMainDlg::reject);
    labels->onLabelChanged = [this] { OnLabelChanged(); };
    // The choice is kept twice, as a preference for later dialogs and as a flag on this chord,
    // where it is stored inverted.
    labels->onLongFormToggled = [this](bool on) {
        if (m_properties)
            m_properties->SetPrefBool(kSettingLongNames, on);
        m_chord.SetEditorFlags(kMainShortFormFlag, on ? 0 : kMainShortFormFlag);
        OnLabelChanged();
        Refresh();
    };
    // Passes the chord's data back unchanged, since the display mode is set through the same call.
    connect(display, &QComboBox::activated, this, [this](int mode) {
        m_chord.SetData(m_chord.GetData(), std::max(mode, 0));
        OnLabelChanged();
        Refresh();
    });
    connect(slider, &QSlider::valueChanged, this, &CGuchMainDlg::OnSliderMoved);
    connect(slider, &QSlider::sliderReleased, this, &CGuchMainDlg::OnSliderReleased);
    // textEdited is raised by typing, not by setText, and clicked on the Primary box likewise
    // ignores setChecked, so Refresh can update both without starting an edit.
    connect(indexEdit, &QLineEdit::textEdited, this, &CGuchMainDlg::OnIndexEdited);
    connect(scale, &QSpinBox::valueChanged, this, &CGuchMainDlg::OnScaleChanged);
    connect(addButton, &QPushButton::clicked, this, &CGuchMainDlg::OnAdd);
    connect(changeButton, &QPushButton::clicked, this, &CGuchMainDlg::OnChange);
    connect(deleteButton, &QPushButton::clicked, this, &CGuchMainDlg::OnDelete);
    connect(reorderButton, &QPushButton::clicked, this, &CGuchMainDlg::OnReorder);
    connect(primary, &QCheckBox::clicked, this, &CGuchMainDlg::OnPrimary);
    connect(fileButton, &QPushButton::clicked, this, &CGuchMainDlg::OnFile);
}

CGuchMainDlg::~CGuchMainDlg() = default;

// InitDialog derives the selected entry from this chord, so it has to be set before DoModal.
void CGuchMainDlg::SetChord(const CGuitarChordChunk& chord)
{
    m_chord.CopyChord(chord);
}

bool CGuchMainDlg::LongForm() const { return m_properties && m_properties->GetPrefBool(kSettingLongNames); }

// Loads the library if it is still empty, finds the entry that matches the chord and fills the
// controls.
void CGuchMainDlg::InitDialog()
{
    m_ignoreIndex = m_ignoreScale = false;
    if (m_library.Count() == 0)
        m_library.LoadDefault();
    const CGuitarChunkData& data = m_chord.GetData();
    // A chord with a root is looked up by its full content; one with a label but no diagram
    // selects nothing. Without a root the first entry is selected, if there is one.
    if (data.root != 0)
        m_index = data.stringsAndFrets != 0 ? m_library.FindExact(data) : -1;
    else
        m_index = m_library.Count() > 0 ? 0 : -1;
    if (IsLastUsedGuitarChordUndefined()) {
        CGuitarChunkData entry;
        if (m_library.GetChordData(1, entry) >= 0) {
            LastUsedGuitarChord().SetData(entry, 0);
            m_chord.SetData(entry, m_chord.GetDisplayModeOverride());
        }
    }
    {
        const QSignalBlocker block(display);
        display->clear();
        for (uint32_t id : kDisplayTexts)
            display->addItem(MainTr(id));
        display->setCurrentIndex(std::clamp(m_chord.GetDisplayModeOverride(), 0, 3));
    }
    {
        // Blocked so that loading the preference does not run OnScaleChanged and write it back.
        const QSignalBlocker block(scale);
        scale->setValue(m_properties ? std::clamp(m_properties->GetPrefInt(kMainSettingScale), kScaleLow, kScaleHigh) : 100);
    }
    RefreshLabelControls();
    Refresh();
    // The zero timer fires once exec() runs its event loop, so the edit sheet opens over a running
    // dialog, which OnChange can then close through done().
    if (m_startCommand == kCommandChange)
        QTimer::singleShot(0, this, [this] {
            OnChange();
        });
}

int CGuchMainDlg::DoModal()
{
    InitDialog();
    return exec();
}

// Fill rewrites the tonality items in the form given by the chord's flag, so the form from the
// preferences has to be applied after it.
void CGuchMainDlg::RefreshLabelControls()
{
    labels->Fill(m_chord, !(m_chord.GetEditorFlags() & kMainShortFormFlag));
    labels->SetLongForm(LongForm());
}

// Shows the current index and chord in the widgets without changing either. The label controls are
// left out, apart from the name preview, so a refresh does not disturb text that is being typed
// there.
void CGuchMainDlg::Refresh()
{
    m_refreshing = true;
    const int count = m_library.Count();
    labels->SetPreview(QString::fromStdString(m_chord.BuildChordNameBySetting()));
    {
        const QSignalBlocker block(slider);
        // Position -1 stands for no entry, so an empty library gets the range -1 to -1.
        slider->setRange(-1, std::max(count - 1, -1));
        slider->setValue(m_index);
    }
    const QString label = indexLabel->text();
    const int bracket = label.indexOf(QLatin1Char('('));
    // Replaces the part from the bracket on: with 120 entries "&Index (0..0000)" becomes "&Index
    // (1..120)". The shown index starts at 1, m_index at 0.
    indexLabel->setText((bracket >= 0 ? label.left(bracket) : label) + QStringLiteral("(1..%1)").arg(count));
    m_ignoreIndex = true;
    indexEdit->setText(m_index >= 0 ? QString::number(m_index + 1) : QString());
    m_ignoreIndex = false;
    int rank = m_index;
    const int variants = m_library.CountVariants(rank);
    // With rank 1 and three variants the counter reads 2/3; without variants it reads 0/0.
    counter->setText(QStringLiteral("%1/%2").arg(variants > 0 ? rank + 1 : 0).arg(variants));
    CGuitarChunkData entry;
    // Bit 0x80 of an entry's baseFret marks it as primary, which is a choice to make only where a
    // label has more than one variant.
    primary->setChecked(m_library.GetChordData(m_index, entry) >= 0 && (entry.baseFret & 0x80));
    primary->setEnabled(variants > 1);
    changeButton->setEnabled(m_index >= 0);
    deleteButton->setEnabled(m_index >= 0);
    reorderButton->setEnabled(count > 1);
    preview->update();
    m_refreshing = false;
}

// When the label has really changed, the first match in the library supplies the diagram; without
// one the old diagram is cleared, as it belonged to another label. The label controls are not
// refilled, because they are the source of the change.
void CGuchMainDlg::OnLabelChanged()
{
    if (labels->ReadInto(m_chord)) {
        m_index = m_library.FindLabel(m_chord.GetData(), 0);
        CGuitarChunkData entry;
        if (m_library.GetChordData(m_index, entry) >= 0)
            m_chord.SetData(entry, m_chord.GetDisplayModeOverride());
        else
            m_chord.ClearDiagram();
    }
    Refresh();
}

// Loads the entry at m_index into the chord, keeping the display mode. With no entry the diagram
// is cleared and the label controls are filled from what the chord still holds.
void CGuchMainDlg::ShowEntry()
{
    CGuitarChunkData entry;
    if (m_library.GetChordData(m_index, entry) >= 0)
        m_chord.SetData(entry, m_chord.GetDisplayModeOverride());
    else
        m_chord.ClearDiagram();
    RefreshLabelControls();
    Refresh();
}

void CGuchMainDlg::OnSliderMoved(int position)
{
    if (m_refreshing)
        return;
    m_index = position;
    ShowEntry();
}

// The slider can be dragged to -1, but does not rest there while the library has entries; setting
// it to 0 runs OnSliderMoved, which shows the first one.
void CGuchMainDlg::OnSliderReleased()
{
    if (slider->value() == -1 && m_library.Count() > 0)
        slider->setValue(0);
}

// Converts the typed number, counted from 1, to an index and clamps it: with 50 entries "70"
// selects index 49 and the field then shows 50. Empty or non-numeric text converts to 0 and
// selects the first entry. An empty library gives -1 and an empty field.
void CGuchMainDlg::OnIndexEdited(const QString& text)
{
    if (m_ignoreIndex)
        return;
    const int typed = text.trimmed().toInt();
    const int count = m_library.Count();
    const int index = count > 0 ? std::clamp(typed - 1, 0, count - 1) : -1;
    m_index = index;
    ShowEntry();
    if (index + 1 != typed) {
        m_ignoreIndex = true;
        indexEdit->setText(index >= 0 ? QString::number(index + 1) : QString());
        m_ignoreIndex = false;
    }
}

void CGuchMainDlg::OnScaleChanged(int value)
{
    if (m_ignoreScale)
        return;
    if (m_properties)
        m_properties->SetPrefInt(kMainSettingScale, std::clamp(value, kScaleLow, kScaleHigh));
    preview->update();
}

// The sheet works on a copy at scale 100, so cancelling it leaves this dialog's chord and its
// scale alone.
void CGuchMainDlg::SheetCopy(CGuitarChordChunk& copy) const
{
    copy.CopyChord(m_chord);
    copy.SetPropertyOwner(m_properties);
    copy.SetScale(100);
}

// Copying brings the sheet's scale along, so the scale is set again afterwards. It is capped at
// 100: a preference of 60 gives 60, one of 250 gives 100.
void CGuchMainDlg::TakeSheetChord(const CGuitarChordChunk& chord)
{
    m_chord.CopyChord(chord);
    m_chord.SetScale(std::clamp(m_properties ? m_properties->GetPrefInt(kMainSettingScale) : 100, 1, 100));
}

void CGuchMainDlg::OnAdd()
{
    CGuitarChordChunk copy;
    SheetCopy(copy);
    // The sheet needs a name and a diagram to start from, so whichever is missing is reset to its
    // starting value first.
    if (copy.GetData().root == 0)
        copy.ResetChordName();
    if (copy.GetData().stringsAndFrets == 0)
        copy.ResetDiagram();
    CGuchEditSheet sheet(MainTr(kAddTitle), copy, &m_library, this);
    // A runner, when set, takes the place of the modal loop and decides how the sheet ends.
    m_sheetRunner ? m_sheetRunner(sheet) : sheet.exec();
    // Chords added in the sheet are kept even when the sheet's last chord was not added.
    m_changed = m_changed || sheet.Added();
    // The sheet's result is ignored here because Done counts as a rejection. What matters is
    // whether its last chord is now in the library; if so, that chord becomes the selected one.
    const int found = m_library.FindExact(sheet.Chord().GetData());
    if (found >= 0) {
        TakeSheetChord(sheet.Chord());
        m_index = found;
        m_changed = true;
    }
    RefreshLabelControls();
    Refresh();
}

// Opens the sheet without a library, so it offers the Frets page alone, and replaces the selected
// entry when the sheet is accepted.
void CGuchMainDlg::OnChange()
{
    if (m_index < 0)
        return;
    CGuitarChordChunk copy;
    SheetCopy(copy);
    CGuchEditSheet sheet(MainTr(kChangeTitle), copy, nullptr, this);
    const int result = m_sheetRunner ? m_sheetRunner(sheet) : sheet.exec();
    if (result == QDialog::Accepted) {
        m_library.SetChordData(m_index, sheet.Chord().GetData());
        TakeSheetChord(sheet.Chord());
        m_changed = true;
    }
    RefreshLabelControls();
    Refresh();
    // When the dialog was started just for this change, it closes with the sheet's result, so
    // cancelling the sheet cancels the dialog as well.
    if (m_startCommand == kCommandChange)
        done(result);
}

// Removes the entry and moves on to the first remaining one with the same label. If there is none,
// the label stays with an empty diagram and no selection. The search must follow the removal, as
// later entries have moved down.
void CGuchMainDlg::OnDelete()
{
    if (m_index < 0)
        return;
    m_library.RemoveAt(m_index);
    m_chord.ClearDiagram();
    m_index = m_library.FindLabel(m_chord.GetData(), 0);
    CGuitarChunkData entry;
    if (m_library.GetChordData(m_index, entry) >= 0)
        m_chord.SetData(entry, m_chord.GetDisplayModeOverride());
    m_changed = true;
    Refresh();
}

void CGuchMainDlg::OnReorder()
{
    m_library.Sort();
    // Sorting moves entries, so the old index may now point at another chord; the selection is
    // found again by content.
    m_index = m_library.FindExact(m_chord.GetData());
    m_changed = true;
    ShowGuchPopup(500, this);
    ShowEntry();
}

void CGuchMainDlg::OnPrimary(bool ticked)
{
    if (m_index < 0)
        return;
    // A new primary entry changes the order, so ticking goes through OnReorder, which also records
    // the change and refreshes the dialog. Unticking leaves the order alone and just clears the
    // mark, so 0x83 becomes 0x03.
    if (ticked) {
        m_library.SetPrimary(m_index);
        OnReorder();
        return;
    }
    CGuitarChunkData entry;
    m_library.GetChordData(m_index, entry);
    entry.baseFret = uint8_t(entry.baseFret & ~0x80);
    m_library.SetChordData(m_index, entry);
    m_changed = true;
    ShowEntry();
}

void CGuchMainDlg::OnFile()
{
    CGuchAdvancedDlg advanced(&m_library, this);
    const int result = m_advancedRunner ? m_advancedRunner(advanced) : advanced.exec();
    // After these results the old index can no longer be relied on, so the first entry is
    // selected. If the library has none, the index is negative and the chord's name is reset.
    // Other results leave the selection as it was.
    if (result == 2 || result == 3 || result == 4 || result == -1) {
        m_changed = true;
        CGuitarChunkData entry;
        m_index = m_library.GetChordData(0, entry);
        if (m_index >= 0)
            m_chord.SetData(entry, m_chord.GetDisplayModeOverride());
        if (m_library.Count() == 0)
            m_chord.ResetChordName();
        RefreshLabelControls();
        Refresh();
    }
}

// QDialog sends both accept() and reject() through here, so edits to the library are saved even
// when the dialog is cancelled; cancelling gives up the choice of chord, not the library changes.
// The chord on show is remembered as the last used one in both cases.
void CGuchMainDlg::done(int result)
{
    // An unusable user library is never written over.
    if (m_changed && !m_library.IsUserFileUnusable()) {
        const std::filesystem::path path = CGuchLibrary::UserLibraryPath();
        std::error_code error;
        // The error code overload keeps a failure to create the folder from throwing while the
        // dialog closes.
        std::filesystem::create_directories(path.parent_path(), error);
        m_library.WriteFile(path);
    }
    LastUsedGuitarChord().CopyChord(m_chord);
    QDialog::done(result);
}

// ---------------------------------------------------------------- entries

void RegisterGuchEditor()
{
    // The editor works on the dialog's own chord, so the caller's chord is written only after OK.
    // The library index is returned in either case.
    SetGuitarChordEditor([](CGuitarChordChunk& chord, IPropertiesOwner* properties, int startCommand) {
        CGuchMainDlg dialog(properties, startCommand, QApplication::activeWindow());
        dialog.SetChord(chord);
        const bool accepted = dialog.DoModal() == QDialog::Accepted;
        if (accepted)
            chord.CopyChord(dialog.Chord());
        return GuitarChordEditResult{accepted, dialog.CurrentIndex()};
    });
}

void RunGuitarChordLibrary(IPropertiesOwner* properties, QWidget* parent)
{
    // The result is not used: this entry point serves to maintain the library, which done() saves
    // by itself.
    CGuchMainDlg dialog(properties, -1, parent);
    dialog.DoModal();
}
