/*
 * Builds the track pane of the console, one row of controls per instrument in use on a track, and
 * carries changes both ways between the rows and the MIDI data. A control's callback enters
 * OnControl, which changes the instrument or score and then asks the refresh functions to write
 * the new values into the affected rows through Update. These functions find the rows in one
 * shared list and match them by channel and port, since several rows can show the same channel.
 * While the data plays, changes are also sent to the output at once. The view proxy passes
 * document updates on to the console.
 */
#include "playback/ui/TrackRows.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QColorDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "score/records/InstrumentNames.h"
#include "score/records/InstrumentTable.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiPart.h"
#include "platform/MessageService.h"
#include "playback/MidiPortManager.h"
#include "playback/PlayHints.h"
#include "playback/ui/ConsoleControls.h"
#include "playback/ui/MidiConsole.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr int32_t kLabelChangeStaffName = 44133;
constexpr uint32_t kSettingColourMode = 160;
constexpr uint32_t kVoiceColourMessage = 126;

// The list does not own its rows; the pane does. As a local static it is built on first use,
// whatever the order of static initialisation.
std::vector<CTrPlRow*>& Rows()
{
    static std::vector<CTrPlRow*> rows;
    return rows;
}

// Red is in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. The top byte is ignored.
// OnVoiceBoxClick packs colours in the same order.
QColor FromColorRef(uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// Two distinct instrument objects match when channel and port agree. A null on either side never
// matches, not even another null.
bool SameChannel(const CMidiInstrument* a, const CMidiInstrument* b)
{
    return a && b && a->GetChannel() == b->GetChannel() && a->GetPort() == b->GetPort();
}

bool InUse(const CMidiInstrument* instrument)
{
    return instrument->GetEventUseCount() > 0;
}

} // namespace

// ------------------------------------------------------------------ refresh entries

const std::vector<CTrPlRow*>& CTrPlRow::AllRows()
{
    return Rows();
}

// Writes the columns first to last, both inclusive, of each row on the instrument's channel and
// port; a null instrument means every row.
void UpdateConsoleRows(const CMidiInstrument* instrument, int first, int last)
{
    // Iterates a copy, so rows that join or leave the list during an update cannot invalidate the
    // loop.
    const std::vector<CTrPlRow*> rows = Rows();
    for (CTrPlRow* row : rows)
        if (!instrument || SameChannel(row->GetInstrument(), instrument))
            row->Update(first, last);
}

// As UpdateConsoleRows, but limited to one track, so rows of other tracks on the same channel stay
// as they are.
void UpdateConsoleTrackRows(const CMidiTrack* track, const CMidiInstrument* instrument, int first, int last)
{
    const std::vector<CTrPlRow*> rows = Rows();
    for (CTrPlRow* row : rows)
        if (row->GetTrack() == track && (!instrument || SameChannel(row->GetInstrument(), instrument)))
            row->Update(first, last);
}

// For a scroll code that yields no target the old value comes back, so callers need no case of
// their own for it.
int ScrollValue127(int value, int code, int position)
{
    return CMCScrollBar::ScrollTarget(code, value, position, 0, 127, 1, 10).value_or(value);
}

// ------------------------------------------------------------------ row

CTrPlRow::CTrPlRow()
{
    // A row is listed from construction on, before Create gives it data; Update returns early
    // while the pane or instrument is null. New rows go to the front.
    Rows().insert(Rows().begin(), this);
}

CTrPlRow::~CTrPlRow()
{
    // The controls are children of the pane's content widget. Qt takes a deleted child out of its
    // parent, so they are not deleted twice as long as the row goes first.
    for (QWidget*& control : m_controls) {
        delete control;
        control = nullptr;
    }
    Unlink();
}

// May be called twice, as happens when a retired pane is destroyed later: the second call finds
// nothing to remove.
void CTrPlRow::Unlink()
{
    auto& rows = Rows();
    rows.erase(std::remove(rows.begin(), rows.end(), this), rows.end());
}

CMidi* CTrPlRow::GetMidi() const
{
    return m_pane ? m_pane->GetMidi() : nullptr;
}

bool CTrPlRow::HasScore() const
{
    return GetMidi() && GetMidi()->GetScore();
}

bool CTrPlRow::IsPlaying() const
{
    return GetMidi() && GetMidi()->IsPlaying();
}

// Null both for a column without a control and for one whose control has another class.
// SetBandColor uses this to skip absent columns.
CMCComboBox* CTrPlRow::GetCombo(int column) const
{
    return dynamic_cast<CMCComboBox*>(GetControl(column));
}

CMCCheckBox* CTrPlRow::GetCheckBox(int column) const
{
    return dynamic_cast<CMCCheckBox*>(GetControl(column));
}

CMCScrollBar* CTrPlRow::GetBar(int column) const
{
    return dynamic_cast<CMCScrollBar*>(GetControl(column));
}

// Tries the control classes in turn. A column without a control fails each cast and gives an empty
// string.
QString CTrPlRow::GetText(int column) const
{
    QWidget* control = GetControl(column);
    if (auto* label = dynamic_cast<QLabel*>(control))
        return label->text();
    if (auto* edit = dynamic_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* combo = dynamic_cast<CMCComboBox*>(control))
        return combo->GetText();
    if (auto* box = dynamic_cast<CChanBox*>(control))
        return box->GetText();
    return {};
}

void CTrPlRow::SetBandColor(const QColor& colour)
{
    m_band = colour;
    for (int column : {kVolume, kPan})
        if (CMCScrollBar* bar = GetBar(column))
            bar->SetBackgroundColor(colour);
    for (int column : {kPartName, kChannel, kPort, kInstrument, kTransposition})
        if (CMCComboBox* combo = GetCombo(column))
            combo->SetTextBackground(colour);
}

// Makes the row's controls from the column table and hooks each to OnControl or a handler of its
// own. Which name control exists depends on whether the data has a score: a combo of part names
// with one, a plain edit field without. The slot of the other stays empty.
void CTrPlRow::Create(const QRect& rect, int firstId, CTrPlDlg* pane, CMidiTrack* track, CMidiInstrument* instrument,
                      const std::array<TrPlColumn, kColumns>& columns)
{
    // The members are set before any control is made, because HasScore below goes through the
    // pane.
    m_track = track;
    m_instrument = instrument;
    m_rect = rect;
    m_pane = pane;
    m_firstId = firstId;
    QWidget* parent = pane->Content();
    const int h = rect.height();
    const bool score = HasScore();
    const auto comboRect = [&](const QRect& cell) {
        // Four fifths of the row, centred: a 25-pixel row gives a height of 20, starting 2 pixels
        // down.
        const int height = h * 4 / 5;
        return QRect(cell.left(), rect.top() + (h - height) / 2, cell.width(), height);
    };
    for (const TrPlColumn& column : columns) {
        const QRect cell(rect.left() + column.x, rect.top(), column.width, h);
        const int side = std::min(cell.width(), cell.height());
        QRect square(0, 0, side, side);
        square.moveCenter(QPoint(cell.center().x(), rect.top() + h / 2));
        const QRect moved = cell.translated(0, 2);
        const int id = firstId + column.idOffset;
        QWidget* control = nullptr;
        switch (column.kind) {
        case kTrack: {
            auto* label = new QLabel(parent);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setGeometry(moved.adjusted(0, 0, 0, -4));
            control = label;
            break;
        }
        case kVoice: {
            auto* box = new CChanBox(instrument->GetChannel(), QColor(0, 0, 0), parent, id);
            box->setGeometry(cell.adjusted(0, 4, 0, -4));
            box->setCursor(CMCBitmapCache::Get().GetCursor(219));
            // The callbacks hold the row's address. It stays valid because the pane keeps rows by
            // unique_ptr and a row deletes its own controls.
            box->onClicked = [this] { OnControl(kVoice, 0, 0); };
            control = box;
            break;
        }
        case kNameStatic: {
            auto* label = new QLabel(QString::fromStdString(track->GetDisplayName()), parent);
            label->setGeometry(moved);
            // Never shown: the label keeps the name last written by Update, and the name handlers
            // compare new input with it to see whether anything changed.
            label->hide();
            control = label;
            break;
        }
        case kNameEdit: {
            if (score)
                break;
            auto* edit = new QLineEdit(QString::fromStdString(track->GetDisplayName()), parent);
            edit->setGeometry(comboRect(cell));
            QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] { OnNameEdited(); });
            control = edit;
            break;
        }
        case kPartName: {
            if (!score)
                break;
            auto* combo = new CMCComboBox(CMCComboBox::kDropDown, parent, id);
            combo->Reposition(comboRect(cell));
            combo->SetItemHeight(0, h * 4 / 5);
            combo->onNotify = [this](int code) { OnControl(kPartName, code, 0); };
            control = combo;
            break;
        }
        case kChannel: {
            auto* combo = new CMCComboBox(CMCComboBox::kDropDownList, parent, id);
            combo->Reposition(comboRect(cell));
            combo->SetItemHeight(0, h * 4 / 5);
            // Labels run from 1 to 16, the data from 0 to 15. The list index equals the channel,
            // which SelectItem here and GetCurSel in OnChannelOrPort rely on.
            for (int channel = 0; channel < 16; ++channel)
                combo->SetItemData(combo->AddString(QString::asprintf("%2d", channel + 1)), channel);
            combo->SelectItem(instrument->GetChannel());
            combo->onNotify = [this](int code) { OnControl(kChannel, code, 0); };
            control = combo;
            break;
        }
        case kPort: {
            auto* combo = new CMCComboBox(CMCComboBox::kDropDownList, parent, id);
            combo->Reposition(comboRect(cell));
            combo->SetItemHeight(0, h * 4 / 5);
            CMidiPortManager* ports = CMidiPortManager::Get();
            FillPortCombo(ports, ports ? ports->GetOutputMask() : 0, combo, 1, false);
            combo->onNotify = [this](int code) { OnControl(kPort, code, 0); };
            control = combo;
            break;
        }
        case kLockBox:
        case kMute:
        case kSolo: {
            auto* box = new CMCCheckBox(parent, id);
            box->setGeometry(square);
            box->setFocusPolicy(Qt::NoFocus);
            box->SetFaces(20815, 20814);
            box->SetMask(20813);
            // Copied into a local so that the callback holds the value and not the loop's
            // reference.
            const int kind = column.kind;
            box->onClicked = [this, kind] { OnControl(kind, 0, 0); };
            // Without a score the box exists but is hidden, so GetControl still finds it.
            if (kind == kLockBox)
                box->setVisible(score);
            control = box;
            break;
        }
        case kInstrument: {
            auto* combo = new CMCComboBox(CMCComboBox::kDropDownList, parent, id);
            combo->Reposition(comboRect(cell));
            combo->SetItemHeight(0, h * 4 / 5);
            combo->SetDropWidth(cell.width() + 40);
            combo->onNotify = [this](int code) { OnControl(kInstrument, code, 0); };
            control = combo;
            break;
        }
        case kVolume:
        case kPan: {
            // Seven eighths of the row, rounded: 25 pixels give 21.875, so 22.
            const int height = static_cast<int>(std::lround(h * 7.0 / 8));
            auto* bar = new CMCScrollBar(parent, false, id);
            bar->setGeometry(cell.left(), rect.top() + (h - height) / 2, cell.width(), height);
            bar->SetSkin(761, 763, 3, 0, cell.width() - 3, height, 762, 764);
            bar->SetRange(0, 127);
            const int kind = column.kind;
            bar->onScroll = [this, kind](int code, int position) { OnControl(kind, code, position); };
            control = bar;
            break;
        }
        case kVolumeText:
        case kPanText: {
            auto* label = new QLabel(parent);
            label->setGeometry(moved.adjusted(0, 0, 6, -4));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, pane->GetValueTextColor());
            label->setPalette(palette);
            control = label;
            break;
        }
        case kTransposition: {
            auto* combo = new CMCComboBox(CMCComboBox::kDropDownList, parent, id);
            combo->Reposition(comboRect(cell));
            combo->SetItemHeight(0, h * 4 / 5);
            FillTranspositionCombo(combo);
            combo->onNotify = [this](int code) { OnControl(kTransposition, code, 0); };
            control = combo;
            break;
        }
        default: break;
        }
        // Columns that made no control keep an empty slot; the other methods test for that.
        if (!control)
            continue;
        control->setFont(pane->font());
        // Lets the pane see Escape, Return and Space before the control does.
        pane->WatchKeys(control);
        m_controls[static_cast<std::size_t>(column.kind)] = control;
    }
    // The list must be filled before Update can select the program in it.
    FillInstruments();
    Update(0, 15);
}

// Refills the list with the 128 names that suit the instrument's port, from the drum set when it
// is a drum instrument. The list index is the program number.
void CTrPlRow::FillInstruments()
{
    CMCComboBox* combo = GetCombo(kInstrument);
    if (!combo)
        return;
    // Emptying the combo loses the selection, so it is kept by index and restored under the new
    // names.
    const int selection = combo->GetCurSel();
    combo->ResetContent();
    // These sets apply without a port manager, for an unknown port, or for a device without banks.
    // Otherwise the device's first bank names them.
    int nameSet = 0, drumSet = 6;
    if (CMidiPortManager* ports = CMidiPortManager::Get())
        if (const CMidiOutDevice* device = ports->FindOutputByPort(m_instrument->GetPort());
            device && !device->banks.empty()) {
            nameSet = device->banks.front().nameSet;
            drumSet = device->banks.front().drumKit;
        }
    const bool drum = m_instrument->IsDrum();
    for (int n = 0; n < 128; ++n)
        combo->AddString(QString::fromStdString(GetInstrumentName(n, drum ? drumSet : nameSet)));
    if (selection >= 0)
        combo->SelectItem(selection);
}

// Lists the names of the score's staves first, then the names of the whole instrument table.
void CTrPlRow::FillPartNames()
{
    CMCComboBox* combo = GetCombo(kPartName);
    CScore* score = GetMidi() ? GetMidi()->GetScore() : nullptr;
    if (!combo || !score)
        return;
    combo->ResetContent();
    for (int p = 0; p < score->GetPartCount(); ++p) {
        const CSystemManager& staves = score->GetPart(p)->GetSystemManager();
        for (int s = 0; s < staves.GetStaffCount(); ++s) {
            const CStaff* staff = staves.GetStaff(s);
            // Staves without a name of their own add no entry.
            if (!staff || staff->GetOwnName().empty())
                continue;
            const QString name = QString::fromStdString(staff->GetName());
            // A staff name is left out only if the item found has exactly the same text, so
            // "Flute" and "flute" can both be listed.
            if (combo->FindStringExact(-1, name) < 0 || combo->GetItemText(combo->FindStringExact(-1, name)) != name)
                combo->AddString(name);
        }
    }
    const CInstrumentTable& table = score->GetInstrumentTable();
    for (int n = 0; n < table.GetCount(); ++n)
        combo->AddString(QString::fromStdString(table.Entry(n).name));
}

// Selects the first item that equals the track's name, case included. The text is set last, so a
// name that is not in the list still shows, with no item selected.
void CTrPlRow::SelectPartName()
{
    CMCComboBox* combo = GetCombo(kPartName);
    if (!combo)
        return;
    const QString name = QString::fromStdString(m_track->GetDisplayName());
    int found = -1;
    for (int i = 0; i < combo->GetCount() && found < 0; ++i)
        if (combo->GetItemText(i) == name)
            found = i;
    combo->SetListSelection(found);
    combo->SetText(name);
}

// Reads the values from the track and instrument into the controls. The range is inclusive and cut
// to columns 0 to 15; first > last does nothing.
void CTrPlRow::Update(int first, int last)
{
    if (first > last)
        return;
    CMidi* midi = GetMidi();
    if (!midi || !m_instrument)
        return;
    // The reference is the instrument that the others are compared with for the mute boxes; there
    // may be none.
    const CMidiInstrument* reference = m_instrument->GetList() ? m_instrument->GetList()->GetReference() : nullptr;
    for (int column = std::max(first, 0); column <= std::min(last, 15); ++column) {
        QWidget* control = GetControl(column);
        if (!control)
            continue;
        switch (column) {
        case kTrack: {
            const CMidiPart* part = m_track->GetPart();
            const int index = part ? part->GetTrackIndex(m_track) : 0;
            // With up to two parts the track index alone is shown. With more, the part counted
            // from 1 comes first: part index 2, track index 3 reads "3:3".
            const QString text = midi->GetPartCount() <= 2
                                     ? QString::number(index)
                                     : QString::asprintf("%d:%d", midi->GetPartIndex(part) + 1, index);
            static_cast<QLabel*>(control)->setText(text);
            break;
        }
        case kVoice: {
            auto* box = static_cast<CChanBox*>(control);
            box->SetColor(FromColorRef(m_instrument->GetColour()));
            box->SetNumber(m_instrument->GetDisplayIndex());
            break;
        }
        case kNameStatic:
            static_cast<QLabel*>(control)->setText(QString::fromStdString(m_track->GetDisplayName()));
            break;
        case kNameEdit:
            static_cast<QLineEdit*>(control)->setText(QString::fromStdString(m_track->GetDisplayName()));
            break;
        case kPartName:
            FillPartNames();
            SelectPartName();
            break;
        case kChannel: static_cast<CMCComboBox*>(control)->SelectItem(m_instrument->GetChannel()); break;
        case kPort: {
            auto* combo = static_cast<CMCComboBox*>(control);
            // Matched by item data, because list positions depend on which ports are available. A
            // port that is not listed leaves the selection as it was.
            for (int i = 0; i < combo->GetCount(); ++i)
                if (combo->GetItemData(i) == m_instrument->GetPort())
                    combo->SelectItem(i);
            break;
        }
        case kLockBox: static_cast<CMCCheckBox*>(control)->SetOn(m_instrument->UsesNativeSounds()); break;
        case kInstrument: static_cast<CMCComboBox*>(control)->SelectItem(m_instrument->GetEffectiveProgram()); break;
        case kMute:
            // With a reference, the box is on for each instrument that does not share its channel
            // and port. Without one, the instrument's own flag decides.
            static_cast<CMCCheckBox*>(control)->SetOn(reference ? !SameChannel(m_instrument, reference)
                                                                : m_instrument->GetOwnChannelFlag());
            break;
        case kSolo: static_cast<CMCCheckBox*>(control)->SetOn(m_instrument->UsesListChannelAssignment()); break;
        case kVolume: static_cast<CMCScrollBar*>(control)->SetPos(m_instrument->GetMainVolume(), true); break;
        case kVolumeText: static_cast<QLabel*>(control)->setText(QString::number(m_instrument->GetMainVolume())); break;
        case kPan: static_cast<CMCScrollBar*>(control)->SetPos(m_instrument->GetPan(), true); break;
        // Shown relative to the centre: the stored 0, 64 and 127 read -64, 0 and 63.
        case kPanText: static_cast<QLabel*>(control)->setText(QString::number(m_instrument->GetPan() - 64)); break;
        case kTransposition: {
            auto* combo = static_cast<CMCComboBox*>(control);
            const int value = m_instrument->GetTransposition();
            // The list runs from 24 down to -24, so +12 is at index 12, 0 at 24 and -12 at 36.
            // Values outside that range select nothing.
            combo->SelectItem(value >= -24 && value <= 24 ? 24 - value : -1);
            break;
        }
        default: break;
        }
    }
}

// ------------------------------------------------------------------ reactions

void CTrPlRow::UpdateViews() const
{
    // The row reaches the document's views only through the host's callback; when none is
    // installed, nothing happens.
    if (const MidiConsoleHost& host = GetMidiConsoleHost(); host.updateAllViews && GetMidi())
        host.updateAllViews(GetMidi());
}

// Common entry for the callbacks of a row's controls and for RouteControl. Input is ignored while
// the pane is recording. The code matters to combos and bars, the position to bars alone.
void CTrPlRow::OnControl(int column, int code, int position)
{
    CMidi* midi = GetMidi();
    if (!midi || !m_instrument || (m_pane && m_pane->IsRecording()))
        return;
    switch (column) {
    case kVoice: OnVoiceBoxClick(); break;
    case kNameEdit: OnNameEdited(); break;
    case kPartName: OnPartNameNotify(code); break;
    case kChannel: OnChannelOrPort(false); break;
    case kPort: OnChannelOrPort(true); break;
    case kLockBox: {
        const bool on = GetCheckBox(kLockBox)->IsOn();
        m_instrument->SetUseNativeSounds(on);
        // Unlocking a single row also ends the document-wide lock, since that no longer holds for
        // every row.
        if (CMidiConsole* console = CMidiConsole::GetOpen(); !on && console && console->GetShownMidi())
            console->ClearLock();
        break;
    }
    case kInstrument:
        // A combo also reports other events, such as loss of focus; only a changed selection may
        // set the program.
        if (code != CMCComboBox::kSelChange)
            break;
        SetProgram(GetCombo(kInstrument)->GetCurSel());
        // Other rows on the same channel show the program too, so they are refreshed along with
        // this one.
        UpdateConsoleRows(m_instrument, kChannel, kInstrument);
        UpdateViews();
        break;
    case kMute: OnMute(); break;
    case kSolo: OnSolo(); break;
    case kVolume:
    case kPan: OnLevel(column, code, position); break;
    case kTransposition: {
        if (code != CMCComboBox::kSelChange)
            break;
        CMCComboBox* combo = GetCombo(kTransposition);
        const int selection = combo->GetCurSel();
        if (selection < 0)
            break;
        // The item's data is the number of semitones, so no conversion from the index is needed.
        m_instrument->SetTransposition(combo->GetItemData(selection));
        // Notes still sounding under the old transposition are stopped before the new setup goes
        // out.
        if (IsPlaying()) {
            m_instrument->SendAllNotesOff();
            m_instrument->SendSetup();
        }
        UpdateConsoleRows(m_instrument, kTransposition, kTransposition);
        break;
    }
    default: break;
    }
}

// Lets the user pick a colour for the staff's instrument. This needs a score, a linked staff and a
// colour setting whose low two bits are 2; otherwise a message is shown and nothing changes.
void CTrPlRow::OnVoiceBoxClick()
{
    CMidi* midi = GetMidi();
    int voice = -1;
    CStaff* staff = m_instrument->GetStaffLink(&voice);
    const CScoreDocModel* document = midi->GetDocument();
    const IPropertiesOwner* settings = document ? document->GetApplicationSettings() : nullptr;
    const bool partColours = settings && (settings->GetSettingDword(kSettingColourMode) & 3) == 2;
    if (!midi->GetScore() || !staff || !partColours) {
        ShowMessage(kVoiceColourMessage, MB_OK | MB_ICONERROR);
        return;
    }
    auto* box = static_cast<CChanBox*>(GetControl(kVoice));
    const QColor initial = box->GetColor();
    const QColor chosen = QColorDialog::getColor(initial, m_pane);
    // A cancelled dialog returns an invalid colour and ends here, as does an unchanged choice.
    if (!chosen.isValid() || chosen == initial)
        return;
    // The template number is the index into the score's instrument table; a staff with a number
    // outside the table has no entry to colour.
    const int number = staff->GetTemplateNumber();
    CInstrumentTable& table = midi->GetScore()->GetInstrumentTable();
    if (number < 0 || number >= table.GetCount())
        return;
    // Red goes into the low byte: red 255, green 128, blue 0 is stored as 255 + 128 * 256 = 33023.
    table.Entry(number).colour = static_cast<int32_t>(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
    UpdateViews();
    // The colour belongs to the table entry and not to this row, and other staves may use that
    // entry, so each row's box is redrawn.
    UpdateConsoleRows(nullptr, kVoice, kVoice);
}

// Runs whenever the field reports that editing has finished, changed or not. The comparison with
// the hidden label keeps an unchanged name from opening an edit.
void CTrPlRow::OnNameEdited()
{
    auto* edit = dynamic_cast<QLineEdit*>(GetControl(kNameEdit));
    CMidi* midi = GetMidi();
    CEditTransaction* transaction = midi ? midi->GetEditTransaction() : nullptr;
    if (!edit || !transaction || edit->text() == GetText(kNameStatic))
        return;
    const std::string name = edit->text().toStdString();
    transaction->Begin(kLabelChangeStaffName);
    // When the name cannot be set as part of the edit, it is given to the track directly.
    if (!m_track->SetNameAsEdit(transaction, name))
        m_track->SetOwnName(name);
    transaction->End();
    // Each row is refreshed, as a track with several instruments repeats its name. This also
    // renews the hidden label for the next comparison.
    UpdateConsoleRows(nullptr, kNameStatic, kPartName);
    UpdateViews();
}

// Applies the name when the focus leaves or a choice is confirmed. The two can follow each other;
// the second then finds the text equal to the hidden label and stops.
void CTrPlRow::OnPartNameNotify(int code)
{
    CMCComboBox* combo = GetCombo(kPartName);
    if (!combo)
        return;
    if (code == CMCComboBox::kKillFocus || code == CMCComboBox::kSelEndOk) {
        if (combo->GetText() == GetText(kNameStatic))
            return;
        ApplyPartName(combo->GetText());
        UpdateConsoleRows(nullptr, kNameStatic, kInstrument);
        UpdateViews();
    } else if (code == CMCComboBox::kEditChange) {
        // While the user types, the list selection just follows to the item that FindPrefix gives,
        // or to none. Nothing is applied yet.
        combo->SetListSelection(combo->FindPrefix(-1, combo->GetText()));
    }
}

// Renames the staff and gives it fitting instruments. A name from the instrument table brings that
// entry's template and program, the name of another staff brings that staff's voice instruments,
// and any other name changes the name alone.
void CTrPlRow::ApplyPartName(const QString& typed)
{
    CMidi* midi = GetMidi();
    CEditTransaction* transaction = midi ? midi->GetEditTransaction() : nullptr;
    CScore* score = midi ? midi->GetScore() : nullptr;
    CStaff* staff = m_track->GetStaff();
    if (!transaction || !score || !staff)
        return;
    std::string name = typed.toStdString();
    const CInstrumentTable& table = score->GetInstrumentTable();
    // The first match regardless of case wins, and its spelling replaces the typed one: "flute"
    // becomes "Flute" if the table has it so.
    int entry = -1;
    for (int n = 0; n < table.GetCount() && entry < 0; ++n)
        if (QString::fromStdString(table.Entry(n).name).compare(typed, Qt::CaseInsensitive) == 0)
            entry = n;
    if (entry >= 0)
        name = table.Entry(entry).name;
    // Template, voices and name share one transaction, so they form a single edit.
    transaction->Begin(kLabelChangeStaffName);
    if (entry >= 0) {
        staff->ApplyTemplateUndoable(transaction, entry);
        for (int voice = 0; voice < 4; ++voice) {
            staff->SetVoiceInstrumentUndoable(transaction, voice, table.Entry(entry).program);
            // A voice may have no record yet. Where one exists, its own transposition and program
            // are set back to the follow values, so that earlier choices do not hide those of the
            // template.
            if (CMidiInstrument* instrument = staff->PeekVoiceRecord(voice)) {
                instrument->SetTransposition(CMidiInstrument::kFollowTransposition);
                instrument->SetOverrideProgram(CMidiInstrument::kFollowProgram);
            }
        }
    } else {
        // Another staff of that name lends its voice instruments.
        CStaff* other = nullptr;
        // The search stops at the first staff that fits. The staff itself is left out, since it
        // would only lend to itself, and so are staves without a name of their own.
        for (int p = 0; p < score->GetPartCount() && !other; ++p) {
            const CSystemManager& staves = score->GetPart(p)->GetSystemManager();
            for (int s = 0; s < staves.GetStaffCount() && !other; ++s) {
                CStaff* candidate = staves.GetStaff(s);
                if (candidate && candidate != staff && !candidate->GetOwnName().empty() &&
                    QString::fromStdString(candidate->GetName()).compare(typed, Qt::CaseInsensitive) == 0)
                    other = candidate;
            }
        }
        if (other)
            for (int voice = 0; voice < 4; ++voice) {
                staff->SetVoiceInstrumentUndoable(transaction, voice, other->GetVoiceInstrument(voice));
                CMidiInstrument* mine = staff->PeekVoiceRecord(voice);
                const CMidiInstrument* theirs = other->PeekVoiceRecord(voice);
                // The transposition is copied only where both staves have a record for the voice.
                if (mine && theirs)
                    mine->SetTransposition(theirs->GetStoredTransposition());
            }
    }
    // Done last and in each of the three cases, also when neither the table nor another staff
    // matched.
    m_track->SetNameAsEdit(transaction, name);
    transaction->End();
}

// Moves the instrument to the port or channel chosen in its combo; the flag tells which of the two
// changed and the other keeps its value. An empty or unchanged selection does nothing.
void CTrPlRow::OnChannelOrPort(bool port)
{
    CMidiPortManager* ports = CMidiPortManager::Get();
    int newPort = m_instrument->GetPort();
    int newChannel = m_instrument->GetChannel();
    if (port) {
        CMCComboBox* combo = GetCombo(kPort);
        const int selection = combo->GetCurSel();
        if (selection < 0)
            return;
        newPort = combo->GetItemData(selection) & 0xFF;
        if (newPort == m_instrument->GetPort())
            return;
    } else {
        newChannel = GetCombo(kChannel)->GetCurSel();
        if (newChannel < 0 || newChannel == m_instrument->GetChannel())
            return;
    }
    // Remembered from before the move, because a new channel can turn a melodic instrument into a
    // drum one or back, and the list of names then has to be refilled.
    const bool drum = m_instrument->IsDrum();
    // The port manager carries out the move when there is one; otherwise port and channel are set
    // on the instrument directly.
    if (ports)
        ports->MoveInstrument(m_instrument, newPort, newChannel);
    else {
        m_instrument->SetPort(newPort);
        m_instrument->SetChannel(static_cast<uint8_t>(newChannel));
    }
    UpdateViews();
    // Matched after the move, so the rows are found by the new channel and port.
    UpdateConsoleTrackRows(m_track, m_instrument, kNameStatic, kTransposition);
    if (drum != m_instrument->IsDrum())
        FillInstruments();
    const CMidiInstrument* reference = m_instrument->GetList() ? m_instrument->GetList()->GetReference() : nullptr;
    // The mute boxes compare with the reference's channel. If this instrument now shares it, or is
    // the reference itself, the boxes of all rows may have changed.
    if (SameChannel(m_instrument, reference))
        UpdateConsoleRows(nullptr, kMute, kSolo);
}

// Switches the instrument's own flag. If a reference was set by the solo box, its effect is first
// turned into separate flags, so that the other rows keep what they showed.
void CTrPlRow::OnMute()
{
    CMidi* midi = GetMidi();
    CEditTransaction* transaction = midi->GetEditTransaction();
    if (!transaction)
        return;
    const bool on = GetCheckBox(kMute)->IsOn();
    // Controller 7 is the channel volume in the MIDI standard; the present volume is written as
    // part of the edit.
    m_instrument->SetControllerAsEdit(transaction, 0, 7, m_instrument->GetMainVolume());
    m_instrument->SetOwnChannelAssignment(on);
    CMidiInstrumentList* list = m_instrument->GetList();
    if (list && list->GetReference()) {
        const CMidiInstrument* former = list->GetReference();
        // Channel and port are read before the list's current instrument is cleared, as the loop
        // below still compares with them.
        const int channel = former->GetChannel();
        const int formerPort = former->GetPort();
        list->SetCurrent(nullptr);
        for (int i = 0; i < list->GetCount(); ++i) {
            CMidiInstrument* other = list->GetAt(i);
            // With a reference on channel 3, instruments in use on channels 1 and 5 get the flag
            // and those on channel 3 of the same port lose it.
            if (InUse(other))
                other->SetOwnChannelAssignment(other->GetChannel() != channel || other->GetPort() != formerPort);
        }
        // The loop may have overwritten this row's flag, so the user's choice is set once more.
        m_instrument->SetOwnChannelAssignment(on);
    }
    if (midi->IsPlaying() && list) {
        for (int i = 0; i < list->GetCount(); ++i) {
            CMidiInstrument* other = list->GetAt(i);
            // During playback the flagged instruments are silenced first; then this one gets its
            // setup again if it has just been switched back on.
            if (InUse(other) && other->HasOwnChannelAssignment()) {
                other->SendAllNotesOff();
                other->SendPortFlags();
            }
        }
        if (!m_instrument->HasOwnChannelAssignment())
            m_instrument->SendSetup();
    }
    UpdateConsoleRows(nullptr, kMute, kSolo);
}

// Makes the instrument the list's reference or takes that back. This changes the flags of the
// other instruments too, so the whole list is walked and the mute and solo boxes of every row are
// refreshed.
void CTrPlRow::OnSolo()
{
    const bool on = GetCheckBox(kSolo)->IsOn();
    m_instrument->SetAsListReference(on);
    CMidiInstrumentList* list = m_instrument->GetList();
    if (IsPlaying() && list) {
        for (int i = 0; i < list->GetCount(); ++i) {
            CMidiInstrument* other = list->GetAt(i);
            if (InUse(other) && other->HasOwnChannelAssignment()) {
                other->SendAllNotesOff();
                other->SendPortFlags();
            }
        }
        // When the solo ends, the instruments that may sound again need their setup sent anew.
        if (!on)
            for (int i = 0; i < list->GetCount(); ++i)
                if (CMidiInstrument* other = list->GetAt(i); InUse(other) && !other->HasOwnChannelAssignment())
                    other->SendSetup();
        if (!m_instrument->HasOwnChannelAssignment())
            m_instrument->SendSetup();
    }
    UpdateConsoleRows(nullptr, kMute, kSolo);
}

// Handles the volume and pan bars. During playback a change goes straight to the instrument and is
// heard at once; when stopped it becomes an edit, and only for the codes that finish a change.
void CTrPlRow::OnLevel(int column, int code, int position)
{
    const bool volume = column == kVolume;
    const int current = volume ? m_instrument->GetMainVolume() : m_instrument->GetPan();
    const int value = std::clamp(ScrollValue127(current, code, position), 0, 127);
    GetBar(column)->SetPos(value, true);
    // Each bar's text column directly follows the bar's own, so column + 1 must stay its label
    // when columns are reordered.
    if (auto* label = dynamic_cast<QLabel*>(GetControl(column + 1)))
        label->setText(QString::number(volume ? value : value - 64));
    const auto set = [this, volume](int v) {
        if (volume)
            m_instrument->SetMainVolume(v);
        else
            m_instrument->SetPan(v);
        m_instrument->SendSetup();
    };
    CMidi* midi = GetMidi();
    if (midi->IsPlaying()) {
        set(value);
        UpdateConsoleRows(m_instrument, column, column + 1);
        return;
    }
    // Other codes have moved the bar and its text above but do not reach the instrument, so a drag
    // does not leave an edit for every step.
    if (code != 0 && code != 1 && code != 4 && code != 8)
        return;
    CEditTransaction* transaction = midi->GetEditTransaction();
    if (!transaction)
        return;
    // Controllers 7 and 10 are channel volume and pan in the MIDI standard. The instrument's own
    // value is set next, so that the stored event and the live value agree.
    m_instrument->SetControllerAsEdit(transaction, 0, volume ? 7 : 10, value);
    set(value);
    UpdateConsoleRows(m_instrument, column, column + 1);
    UpdateViews();
}

void CTrPlRow::SetProgram(int program)
{
    // Also stops the -1 of a combo without a selection.
    if (program < 0 || program > 127)
        return;
    CMidi* midi = GetMidi();
    m_instrument->SetProgramAsEdit(midi->GetEditTransaction(), program);
    // When stopped, the instrument reads its program back from the track, up to the end time.
    // During playback the port manager is told instead, and sounding notes stop before the new
    // setup is sent.
    if (!midi->IsPlaying()) {
        m_instrument->ReadProgramOverride(m_track, midi->GetEndTime());
        return;
    }
    if (CMidiPortManager* ports = CMidiPortManager::Get())
        ports->SetChannelProgram(program, m_instrument);
    m_instrument->SendAllNotesOff();
    m_instrument->SendSetup();
}

// ------------------------------------------------------------------ pane

const std::array<TrPlColumn, CTrPlRow::kColumns>& CTrPlDlg::Columns()
{
    // The model row's cells in dialog units, taken at 3/2 pixels a unit.
    static const std::array<TrPlColumn, CTrPlRow::kColumns> columns = [] {
        // Pairs of left edge and width. Less the first cell's offset of 3, times 3/2 in integers,
        // plus a margin of 2: {22, 11} becomes x = 57 / 2 + 2 = 30 and width 16.
        const int units[CTrPlRow::kColumns][2] = {{3, 13},   {22, 11},  {41, 62},  {41, 63},  {41, 60},  {102, 18},
                                                  {120, 20}, {142, 8},  {157, 64}, {223, 8},  {234, 8},  {245, 49},
                                                  {295, 13}, {313, 49}, {363, 11}, {379, 17}};
        std::array<TrPlColumn, CTrPlRow::kColumns> result{};
        for (int i = 0; i < CTrPlRow::kColumns; ++i)
            result[static_cast<std::size_t>(i)] = {i, i, (units[i][0] - 3) * 3 / 2 + 2, units[i][1] * 3 / 2};
        return result;
    }();
    return columns;
}

CTrPlDlg::CTrPlDlg(CMidi* midi, QWidget* parent) : QScrollArea(parent), m_midi(midi)
{
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Two shades of the button colour, one lighter and one darker, alternate between tracks.
    m_bands[0] = AdjustColor(face, 10);
    m_bands[1] = AdjustColor(face, -5);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPixelSize(11);
    setFont(small);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    // The content widget is a plain QWidget; its painting and dragging are done in eventFilter.
    content->installEventFilter(this);
    setWidget(content);
    // The model row's bottom (the last cell's, 20 pixels) and a quarter of it.
    const int bottom = 20;
    // 20 + 5 = 25 pixels, which is also one step of the vertical scroll bar.
    m_rowHeight = bottom + bottom * 1 / 4;
    verticalScrollBar()->setSingleStep(m_rowHeight);
    horizontalScrollBar()->setSingleStep(10);
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Old position minus new, the distance the content moves: scrolling from 0 to 10 reports
        // -10.
        const int dx = m_lastX - value;
        m_lastX = value;
        if (dx && onHorizontalScroll)
            onHorizontalScroll(dx);
    });
    // Comes last, because the rows use the font, band colours and row height set above.
    BuildRows();
}

CTrPlDlg::~CTrPlDlg()
{
    // The rows delete their controls, so they have to go while the content widget, the parent of
    // those controls, still exists.
    m_rows.clear();
}

// Walks parts, tracks and instruments and stacks one row for each instrument the track really
// uses; a track without any gets no row. Without MIDI data the pane stays empty.
void CTrPlDlg::BuildRows()
{
    const auto& columns = Columns();
    // With the present columns the last cell starts at 566 and is 25 wide, so the rows are 595
    // pixels wide.
    const int right = columns.back().x + columns.back().width + 4;
    QRect rect(0, 2, right, m_rowHeight);
    int firstId = kFirstId;
    const CMidiTrack* previous = nullptr;
    int band = 0;
    for (int p = 0; m_midi && p < m_midi->GetPartCount(); ++p) {
        CMidiPart* part = m_midi->GetPart(p);
        for (int t = 0; t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            std::vector<CMidiInstrument*> instruments;
            for (const auto& [instrument, count] : track->GetUseMap())
                if (count > 0)
                    instruments.push_back(instrument);
            // Sorted, so that the order of the rows does not depend on that of the use map.
            std::sort(instruments.begin(), instruments.end(), MidiInstrumentOrderLess);
            for (CMidiInstrument* instrument : instruments) {
                // The colour changes only from one track to the next, so the rows of one track
                // form a single band.
                if (previous && previous != track)
                    band ^= 1;
                previous = track;
                auto row = std::make_unique<CTrPlRow>();
                row->Create(rect, firstId, this, track, instrument, columns);
                row->SetBandColor(m_bands[band]);
                m_rowBands.push_back(m_bands[band]);
                m_rows.push_back(std::move(row));
                rect.translate(0, m_rowHeight);
                // Each row gets its own block of ids, which RouteControl divides back into row and
                // column.
                firstId += kIdsPerRow;
            }
        }
    }
    // The rect already stands below the last row: four rows end at 2 + 4 * 25 = 102, and a margin
    // of 2 makes 104.
    widget()->resize(right, rect.top() + 2);
}

int CTrPlDlg::GetContentHeight() const
{
    return widget()->height() + 2 * frameWidth();
}

QColor CTrPlDlg::GetBandColor(int row) const
{
    // The checked access throws for a row that does not exist.
    return m_rowBands.at(static_cast<std::size_t>(row));
}

void CTrPlDlg::SetRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    // Leaving the recording state enables the transposition combos again; entering it changes no
    // control here.
    if (!recording && m_midi)
        for (const auto& row : m_rows)
            if (QWidget* combo = row->GetControl(CTrPlRow::kTransposition))
                combo->setEnabled(true);
}

// Takes the pane out of use at once but leaves its destruction to the event loop, so a control of
// the pane may still be on the call stack. The rows leave the shared list first, so no refresh
// reaches them in the meantime.
void CTrPlDlg::Retire()
{
    for (const auto& row : m_rows)
        row->Unlink();
    onHorizontalScroll = nullptr;
    hide();
    deleteLater();
}

// Splits an id into row and column: kFirstId + 2 * kIdsPerRow + kVolume is the volume bar of row
// 2. Ids outside the pane's range are refused with false.
bool CTrPlDlg::RouteControl(int id, int code, int position)
{
    if (id < kFirstId || id >= GetEndId())
        return false;
    const int index = (id - kFirstId) / kIdsPerRow;
    GetRow(index)->OnControl((id - kFirstId) % kIdsPerRow, code, position);
    return true;
}

// The children are watched too, because in a composite control an inner widget can have the focus.
// Children added later are not covered.
void CTrPlDlg::WatchKeys(QWidget* control)
{
    control->installEventFilter(this);
    for (QWidget* child : control->findChildren<QWidget*>())
        child->installEventFilter(this);
}

// The pane's shortcuts; true means that the key is used up. Escape closes the console if it shows
// this pane's data, Return is swallowed so that no control acts on it, and Space plays or pauses.
bool CTrPlDlg::HandleKey(QWidget* focus, int key)
{
    if (key == Qt::Key_Escape) {
        if (CMidiConsole* console = CMidiConsole::GetOpen(); console && console->GetShownMidi() == m_midi)
            console->OnCloseButton();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return true;
    if (key != Qt::Key_Space)
        return false;
    // Typing a name keeps its spaces.
    for (const auto& row : m_rows)
        for (int column : {CTrPlRow::kNameEdit, CTrPlRow::kPartName})
            if (QWidget* control = row->GetControl(column); control && focus &&
                                                            (control == focus || control->isAncestorOf(focus)))
                return false;
    ConsolePlayPause(m_midi);
    return true;
}

// Watches the controls for keys, and paints and drags the content widget. Returning true keeps the
// event from its receiver.
bool CTrPlDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (HandleKey(qobject_cast<QWidget*>(watched), key->key()))
            return true;
    }
    // The press of Space has already served as play/pause, so the button must not see a release
    // without its press.
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
        dynamic_cast<CMCButton*>(watched))
        return true;
    if (watched == widget() && event->type() == QEvent::Paint) {
        QPainter painter(widget());
        painter.fillRect(widget()->rect(), m_bands[m_rows.size() % 2 == 0 ? 1 : 0]);
        // Bands by track group, each reaching a third of the way to the next group.
        int top = 0;
        int lastExtent = 0;
        // Each pass takes one track: i is its first row and j its last. The first band starts at 0
        // and so covers the margin above the rows.
        for (std::size_t i = 0; i < m_rows.size();) {
            std::size_t j = i;
            while (j + 1 < m_rows.size() && m_rows[j + 1]->GetTrack() == m_rows[i]->GetTrack())
                ++j;
            // QRect's bottom is the last row of pixels inside, so 1 is added to get the edge.
            const int bottom = m_rows[j]->GetRect().bottom() + 1;
            int end;
            if (j + 1 < m_rows.size())
                end = (bottom + 2 * m_rows[j + 1]->GetRect().top()) / 3;
            else
                end = bottom + lastExtent;
            lastExtent = end - bottom;
            painter.fillRect(QRect(0, top, widget()->width(), end - top), m_rowBands[i]);
            top = end;
            i = j + 1;
        }
        if (!m_rows.empty())
            painter.fillRect(QRect(0, top, widget()->width(), widget()->height() - top),
                             m_rowBands.back() == m_bands[0] ? m_bands[1] : m_bands[0]);
        return true;
    }
    // The pane's background moves the console.
    if (watched == widget() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                                event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Global coordinates, because the widget moves along with the window and local ones would
        // shift under the pointer.
        const QPoint now = mouse->globalPosition().toPoint();
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_moving = true;
            m_dragStart = now;
        } else if (m_moving && window()) {
            // Moves by the distance since the last event, so the starting point is renewed each
            // time. The release still applies its last bit of movement before the drag ends.
            window()->move(window()->pos() + now - m_dragStart);
            m_dragStart = now;
            if (event->type() == QEvent::MouseButtonRelease)
                m_moving = false;
        }
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

// ------------------------------------------------------------------ view proxy

CMidiConsoleViewProxy::~CMidiConsoleViewProxy()
{
    // Takes the proxy off the document's views, so that the document keeps no pointer to a
    // destroyed view.
    Attach(nullptr);
}

// Leaves the old document before joining the new one, so the proxy is a view of one document at
// most. Null only detaches, and so does data whose document is not a CDocument.
void CMidiConsoleViewProxy::Attach(CMidi* midi)
{
    if (m_document)
        m_document->RemoveView(this);
    m_midi = midi;
    m_document = midi ? dynamic_cast<CDocument*>(midi->GetDocument()) : nullptr;
    if (m_document)
        m_document->AddView(this);
}

void CMidiConsoleViewProxy::OnUpdate(CDocView*, int hint, void* hintObject)
{
    // The sequence tells the console of its playback state itself.
    if (hint == kHintPlaybackState)
        return;
    NotifyMidiConsole(m_document, hint, hintObject);
}

CScoreDocModel* CMidiConsoleViewProxy::GetDocModel() const
{
    return m_midi ? m_midi->GetDocument() : nullptr;
}
