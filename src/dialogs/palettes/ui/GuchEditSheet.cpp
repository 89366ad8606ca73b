/*
 * Runs a tabbed dialog whose pages edit one chord held by the dialog itself, either to append
 * chords to a library or to change a single diagram. A page reads and writes that chord through
 * Chord() and then calls Changed(), which repaints its preview and lets the sheet re-check its Add
 * button. Pages fill their controls when built and again in Activate() when their tab is shown,
 * because the other page works on the same chord. The fret tool and the diagram clipboard are kept
 * outside the pages, behind free functions.
 */
#include "dialogs/palettes/ui/GuchEditSheet.h"

#include <algorithm>
#include <array>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "score/records/ChordLibrary.h"
#include "dialogs/palettes/ui/GuchCtrl.h"
#include "dialogs/palettes/ui/GuchLabelControls.h"
#include "dialogs/palettes/ui/GuchState.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace {

// A set flag means the short tonality form, so the code below passes the negated flag wherever a
// long-form argument is wanted.
constexpr uint32_t kShortFormFlag = 0x10;
constexpr uint32_t kLabelExists = 104;
constexpr uint32_t kAddText = 24726;
constexpr uint32_t kDoneText = 24727;

struct SizeEntry {
    const char* text;
    uint8_t code;
};
// The array index is the combo's item number for both SizeCode and SizeItem, so reordering rows
// reorders the items with them.
constexpr std::array<SizeEntry, 16> kSizes{{{"6 × 3", 0x64}, {"6 × 4", 0x65}, {"6 × 5", 0x66}, {"6 × 6", 0x67},
                                           {"4 × 4", 0x45}, {"4 × 5", 0x46}, {"4 × 6", 0x47}, {"5 × 4", 0x55},
                                           {"5 × 5", 0x56}, {"5 × 6", 0x57}, {"7 × 4", 0x75}, {"7 × 5", 0x76},
                                           {"7 × 6", 0x77}, {"8 × 4", 0x85}, {"8 × 5", 0x86}, {"8 × 6", 0x87}}};
// The item number is the index here, not the fret less one: item 9 is fret 10, item 10 is fret 12,
// and fret 11 has no item.
constexpr std::array<int, 11> kPositions{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};

// The tool buttons: picture and tool-tip ids.
constexpr std::array<int, 6> kToolButtons{1024, 1025, 1026, 1027, 1028, 1029};
// Paired with kToolButtons by index.
constexpr std::array<uint32_t, 6> kToolTips{80, 81, 82, 83, 84, 85};

// Copies size, position and string marks but leaves the label of the target alone, so a diagram
// can move between chords of different names. It starts from the target's own data and passes its
// display mode back in, which keeps both from being reset.
void SetDiagramPart(CGuitarChordChunk& chord, const CGuitarChunkData& from)
{
    CGuitarChunkData data = chord.GetData();
    data.stringsAndFrets = from.stringsAndFrets;
    data.baseFret = from.baseFret;
    data.strings = from.strings;
    chord.SetData(data, chord.GetDisplayModeOverride());
}

QString Tr(uint32_t id) { return QString::fromStdString(LoadResString(id)); }

} // namespace

// ---------------------------------------------------------------- pages

CGuchTabDlg::CGuchTabDlg(CGuchEditSheet* sheet, QWidget* parent)
    : QWidget(parent), m_sheet(sheet), m_preview(new CGuchCtrl(this))
{
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->SetChord(&sheet->Chord());
}

CGuitarChordChunk& CGuchTabDlg::Chord() { return m_sheet->Chord(); }

void CGuchTabDlg::Activate() { m_preview->update(); }

// Must follow an edit of the chord; without it Add would keep the state that fitted the previous
// content.
void CGuchTabDlg::Changed()
{
    m_preview->update();
    m_sheet->OnChordChanged();
}

CGuchLabelDlg::CGuchLabelDlg(CGuchEditSheet* sheet, QWidget* parent)
    : CGuchTabDlg(sheet, parent), m_controls(new CGuchLabelControls(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_controls);
    layout->addWidget(m_preview, 1);
    // ReadInto comes first because both the name preview and the sheet's library check work from
    // the chord, not from the controls.
    m_controls->onLabelChanged = [this] {
        m_controls->ReadInto(Chord());
        Refresh();
        Changed();
    };
    // The controls have already rewritten the tonality text in the new form, without reporting a
    // label change, so the label is read back here.
    m_controls->onLongFormToggled = [this](bool on) {
        Chord().SetEditorFlags(kShortFormFlag, on ? 0 : kShortFormFlag);
        m_controls->ReadInto(Chord());
        Refresh();
        Changed();
    };
    // Fill suppresses the callbacks set above, so this first fill does not reach Changed() while
    // the sheet is still being built and has no Add button yet.
    m_controls->Fill(Chord(), !(Chord().GetEditorFlags() & kShortFormFlag));
    Refresh();
}

void CGuchLabelDlg::Refresh()
{
    m_controls->SetPreview(QString::fromStdString(Chord().BuildChordName(!(Chord().GetEditorFlags() & kShortFormFlag))));
}

void CGuchLabelDlg::Activate()
{
    m_controls->Fill(Chord(), !(Chord().GetEditorFlags() & kShortFormFlag));
    Refresh();
    CGuchTabDlg::Activate();
}

CGuchFretsDlg::CGuchFretsDlg(CGuchEditSheet* sheet, QWidget* parent) : CGuchTabDlg(sheet, parent)
{
    auto* legend = new QLabel(this);
    legend->setPixmap(GuchPicture(132));
    sizeCombo = new QComboBox(this);
    for (const SizeEntry& item : kSizes)
        sizeCombo->addItem(QString::fromUtf8(item.text));
    positionCombo = new QComboBox(this);
    for (int fret : kPositions)
        positionCombo->addItem(fret == 1 ? QStringLiteral("Open") : QStringLiteral("%1 Fr").arg(fret));

    // A button group is exclusive by default, so checking one tool unchecks the others.
    m_tools = new QButtonGroup(this);
    auto* tools = new QHBoxLayout;
    for (std::size_t i = 0; i < kToolButtons.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setIcon(QIcon(GuchPicture(kToolButtons[i])));
        button->setToolTip(Tr(kToolTips[i]));
        button->setObjectName(QStringLiteral("tool%1").arg(kToolButtons[i]));
        toolButtons[i] = button;
        tools->addWidget(button);
        // The first three buttons are tools that stay pressed, and their group ids are the picture
        // numbers that SetTool receives. The last three are one-shot commands, connected
        // separately below.
        if (i < 3) {
            button->setCheckable(true);
            m_tools->addButton(button, kToolButtons[i]);
        }
    }
    tools->addStretch();

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Strings × Frets:"), this), 0, 0);
    grid->addWidget(sizeCombo, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Position Selector:"), this), 1, 0);
    grid->addWidget(positionCombo, 1, 1);
    grid->addWidget(legend, 0, 2, 2, 1);
    grid->addLayout(tools, 2, 0, 1, 3);
    grid->addWidget(m_preview, 3, 0, 1, 3);
    grid->setRowStretch(3, 1);

    connect(m_tools, &QButtonGroup::idClicked, this, &CGuchFretsDlg::SetTool);
    connect(toolButtons[3], &QToolButton::clicked, this, &CGuchFretsDlg::OnClearAll);
    connect(toolButtons[4], &QToolButton::clicked, this, &CGuchFretsDlg::OnCopy);
    connect(toolButtons[5], &QToolButton::clicked, this, &CGuchFretsDlg::OnPaste);
    // The activated signal comes from a user's choice alone, so ShowCombos can set the index
    // without writing the chord again.
    connect(sizeCombo, &QComboBox::activated, this, [this](int item) {
        CGuitarChunkData data = Chord().GetData();
        data.stringsAndFrets = SizeCode(item);
        Chord().SetData(data, Chord().GetDisplayModeOverride());
        Changed();
    });
    connect(positionCombo, &QComboBox::activated, this, [this](int item) {
        CGuitarChunkData data = Chord().GetData();
        // Bit 0x80 of baseFret is a separate mark and must survive a change of position: 0x83 with
        // item 4, which is fret 5, becomes 0x85.
        data.baseFret = uint8_t((data.baseFret & 0x80) | PositionCode(item));
        Chord().SetData(data, Chord().GetDisplayModeOverride());
        Changed();
    });
    m_preview->onMousePress = [this](QMouseEvent* event) { OnMousePress(event); };
    m_preview->onMouseMove = [this](QMouseEvent* event) { OnMouseMove(event); };
    m_preview->onMouseRelease = [this](QMouseEvent* event) { OnMouseRelease(event); };
    ShowCombos();
    // Takes up the tool that was last chosen, which is remembered beyond the life of this page.
    SetTool(GetGuchFretsTool());
}

// An item outside the table, such as the -1 of an empty selection, falls back to the first size.
uint8_t CGuchFretsDlg::SizeCode(int item)
{
    return kSizes[std::size_t(item >= 0 && item < int(kSizes.size()) ? item : 0)].code;
}

int CGuchFretsDlg::SizeItem(uint8_t code)
{
    for (std::size_t i = 0; i < kSizes.size(); ++i)
        if (kSizes[i].code == code)
            return int(i);
    return -1;
}

int CGuchFretsDlg::PositionCode(int item)
{
    return kPositions[std::size_t(item >= 0 && item < int(kPositions.size()) ? item : 0)];
}

// The -1 for a fret without an item is also Qt's index for no selection, so ShowCombos can pass it
// straight on.
int CGuchFretsDlg::PositionItem(int fret)
{
    const auto found = std::find(kPositions.begin(), kPositions.end(), fret);
    return found == kPositions.end() ? -1 : int(found - kPositions.begin());
}

void CGuchFretsDlg::ShowCombos()
{
    sizeCombo->setCurrentIndex(SizeItem(Chord().GetData().stringsAndFrets));
    positionCombo->setCurrentIndex(PositionItem(Chord().GetData().BaseFret()));
}

void CGuchFretsDlg::Activate()
{
    ShowCombos();
    SetTool(GetGuchFretsTool());
    CGuchTabDlg::Activate();
}

// Button and cursor follow the stored tool, not the argument. The null check covers a stored tool
// that has no button in the group. Checking a button in code does not emit idClicked, so this does
// not call itself again.
void CGuchFretsDlg::SetTool(int tool)
{
    SetGuchFretsTool(tool);
    if (QAbstractButton* button = m_tools->button(GetGuchFretsTool()))
        button->setChecked(true);
    m_preview->setCursor(GuchCursor(GetGuchFretsTool()));
}

// Zeroes the string marks while size, position and label stay.
void CGuchFretsDlg::OnClearAll()
{
    CGuitarChunkData data = Chord().GetData();
    data.strings.fill(0);
    Chord().SetData(data, Chord().GetDisplayModeOverride());
    Changed();
}

void CGuchFretsDlg::OnCopy()
{
    SetDiagramPart(GuchClipboard(), Chord().GetData());
    toolButtons[5]->setEnabled(true);
}

// A size byte of 0 in the clipboard means that no diagram has been copied, and the chord is then
// left alone. Otherwise the combos are refreshed too, as a paste can bring another size and
// position.
void CGuchFretsDlg::OnPaste()
{
    if (GuchClipboard().GetData().stringsAndFrets == 0)
        return;
    SetDiagramPart(Chord(), GuchClipboard().GetData());
    ShowCombos();
    Changed();
}

// Turns a click into an edit of one string. The right button clears the string whatever the tool
// is; the left one applies the tool, and for a barre it also starts a drag that OnMouseMove and
// OnMouseRelease carry on. Row 0 is the open-string row.
void CGuchFretsDlg::OnMousePress(QMouseEvent* event)
{
    const auto hit = m_preview->HitTest(event->position().toPoint());
    if (!hit)
        return;
    const auto [string, row] = *hit;
    if (event->button() == Qt::RightButton) {
        m_preview->setCursor(Qt::ArrowCursor);
        Chord().ClearString(string);
        Changed();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A mute mark belongs to the open-string row.
    if (GetGuchFretsTool() == kGuchToolMute && row > 0)
        SetTool(kGuchToolString);
    if (GetGuchFretsTool() == kGuchToolBarre) {
        // A value of 0 or more marks a drag in progress and names the string it began on.
        m_barreString = string;
        Chord().SetStringFinger(string, row);
        m_preview->setCursor(GuchCursor(kGuchCursorBarreDrag));
    } else {
        Chord().SetStringFret(string, row, GetGuchFretsTool() == kGuchToolMute ? 0x2 : 0x1);
    }
    Changed();
}

// Stretches the barre from the starting string to the one under the pointer. A pointer off the
// diagram, or on a lower-numbered string than the start, leaves the barre as it was.
void CGuchFretsDlg::OnMouseMove(QMouseEvent* event)
{
    if (m_barreString < 0)
        return;
    const auto hit = m_preview->HitTest(event->position().toPoint());
    if (!hit || hit->first < m_barreString)
        return;
    // Mouse moves come in quick succession, so the preview is repainted only when the starting
    // string's value has changed. The sheet is not told until the button is released.
    const uint16_t before = Chord().GetData().strings[std::size_t(m_barreString)];
    Chord().SetBarre(m_barreString, hit->first);
    if (Chord().GetData().strings[std::size_t(m_barreString)] != before)
        m_preview->update();
}

void CGuchFretsDlg::OnMouseRelease(QMouseEvent* event)
{
    if (m_barreString < 0 || event->button() != Qt::LeftButton)
        return;
    // Ends the drag before the chord is tidied up, so later moves no longer touch the barre.
    m_barreString = -1;
    m_preview->setCursor(GuchCursor(kGuchToolBarre));
    // A click without a drag leaves no barre.
    Chord().ClearFretFlags();
    Changed();
}

// ---------------------------------------------------------------- sheet

CGuchEditSheet::CGuchEditSheet(const QString& title, const CGuitarChordChunk& chord, CGuchLibrary* library,
                               QWidget* parent)
    : QDialog(parent), m_library(library)
{
    setWindowTitle(title);
    setSizeGripEnabled(true);
    // The copy must be in place before the pages are created, because their constructors read it
    // and hand its address to the preview.
    m_chord.CopyChord(chord);
    m_chord.SetPropertyOwner(chord.GetDocProperties());
    m_tabs = new QTabWidget(this);
    // Without a library there is no Label page, and m_labelPage stays null.
    if (m_library) {
        m_labelPage = new CGuchLabelDlg(this, m_tabs);
        m_tabs->addTab(m_labelPage, QStringLiteral("Label"));
    }
    m_fretsPage = new CGuchFretsDlg(this, m_tabs);
    m_tabs->addTab(m_fretsPage, QStringLiteral("Frets"));
    // Connected after the tabs are added, so adding the first one does not activate a page that
    // has just filled itself.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (auto* page = dynamic_cast<CGuchTabDlg*>(m_tabs->widget(index)))
            page->Activate();
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    addButton = buttons->button(QDialogButtonBox::Ok);
    doneButton = buttons->button(QDialogButtonBox::Cancel);
    if (m_library) {
        addButton->setText(Tr(kAddText));
        doneButton->setText(Tr(kDoneText));
        addButton->setAutoDefault(false);
    }
    // With a library the sheet stays open after Add, so several chords can be added in a row;
    // without one the same button accepts.
    connect(addButton, &QPushButton::clicked, this, [this] {
        if (m_library)
            OnAdd();
        else
            accept();
    });
    // Done also ends in reject(), so with a library the dialog's result does not tell whether
    // chords were added; Added() does.
    connect(doneButton, &QPushButton::clicked, this, &CGuchEditSheet::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(buttons);
    setMinimumSize(sizeHint());
    // Gives Add its first state, as no edit has been reported yet.
    OnChordChanged();
}

void CGuchEditSheet::OnChordChanged()
{
    if (m_library)
        addButton->setEnabled(m_library->FindExact(m_chord.GetData()) < 0);
}

// Refuses a chord with an empty name, and asks first when the library already has an entry with
// this label, since several diagrams may share one. The entry goes straight into the caller's
// library, so a later Done does not take it back.
void CGuchEditSheet::OnAdd()
{
    const std::string label = m_chord.BuildChordNameBySetting();
    if (label.empty())
        return;
    if (m_library->FindLabel(m_chord.GetData()) >= 0 &&
        ShowMessage(kLabelExists, MB_YESNO | MB_ICONQUESTION, {label}) != IDYES)
        return;
    m_library->Append(m_chord.GetData());
    m_added = true;
    // The library has grown, so Add is checked again and goes off for the chord just added.
    OnChordChanged();
    ShowGuchPopup(500, this);
}
