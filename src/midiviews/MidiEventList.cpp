/*
 * Shows the events of one track as a table and edits them, with buttons, check boxes for the kinds
 * listed, column headings and a list box that holds the rows. Commands arrive in OnCommand,
 * UpdateCommand tells which are enabled, and changes go out through the model's view updates,
 * which reach OnUpdate and refill the list. m_track and m_editMode steer this, and both have to be
 * passed on to the list box when they change. When its track is about to be removed, the view
 * moves to a neighbouring track or closes.
 */
#include "midiviews/MidiEventList.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiClipboard.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midi/convert/MidiQuantizer.h"
#include "midi/convert/ScoreRegeneration.h"
#include "midiviews/MidiEventDialogs.h"
#include "midiviews/MidiEventListBox.h"
#include "midiviews/MidiOverView.h"
#include "platform/TextClipboard.h"
#include "playback/PlayHints.h"
#include "score/Score.h"

namespace {

const QColor kBackground(255, 235, 245);

int ListDx(int units)
{
    return DialogUnitsX(units);
}
int ListDy(int units)
{
    return DialogUnitsY(units);
}
QRect DialogRect(int x, int y, int width, int height)
{
    return QRect(ListDx(x), ListDy(y), ListDx(width), ListDy(height));
}

// A column's heading frame in dialog units. The columns join without gaps, as in 64 + 40 = 104,
// and the frames' geometry later becomes the list box's column rectangles.
struct CMarker {
    int id;
    int x;
    int width;
};
constexpr CMarker kMarkers[10] = {{20907, 0, 64},   {20908, 64, 40},  {20909, 104, 40}, {20910, 144, 40},
                                  {20911, 184, 40}, {20912, 224, 28}, {20927, 252, 28}, {20929, 280, 28},
                                  {20931, 308, 28}, {20933, 336, 28}};
struct CCaption {
    int id;
    int x;
    const char* text;
};
constexpr CCaption kCaptions[6] = {{20913, 4, "Type"},     {20914, 68, "Voice"},  {20915, 108, "Time"},
                                   {20916, 149, "Duration"}, {20917, 188, "Pitch"}, {20918, 226, "Other..."}};
struct CKindBox {
    int id;
    int x;
    int width;
    const char* text;
    uint16_t bits;
};
constexpr CKindBox kKindBoxes[5] = {{ID_EVENTLIST_NOTES_ON, 2, 46, "Notes On", kKindNoteOn},
                                    {ID_EVENTLIST_NOTES_OFF, 54, 46, "Notes Off", kKindNoteOff},
                                    {ID_EVENTLIST_CONTROL, 106, 38, "Control", kKindControls},
                                    {ID_EVENTLIST_META, 158, 45, "Meta", kKindMeta},
                                    {ID_EVENTLIST_SYSEX, 210, 39, "Sys.Ex.", kKindSysEx}};

QPushButton* MakeButton(QWidget* parent, int id, const char* text, QRect rect)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    // The command id travels as the object name: GetButton searches by it, and the constructor
    // turns it back into a number for the click handler.
    button->setObjectName(QString::number(id));
    button->setGeometry(rect);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

CMidiEventList::CMidiEventList(CDocument* document, CScoreDocModel* model, QWidget* parent)
    : QWidget(parent), m_document(document), m_model(model)
{
    setObjectName(QString::number(kTemplateId));
    setAutoFillBackground(false);
    setMinimumSize(ListDx(376) / 2, ListDy(268) / 2);
    resize(ListDx(376), ListDy(268));
    m_previous = MakeButton(this, ID_EVENTLIST_PREVIOUS_TRACK, "<", DialogRect(4, 1, 14, 14));
    m_next = MakeButton(this, ID_EVENTLIST_NEXT_TRACK, ">", DialogRect(18, 1, 13, 14));
    m_new = MakeButton(this, ID_EVENTLIST_NEW, "&New", DialogRect(41, 1, 36, 14));
    m_delete = MakeButton(this, ID_EVENTLIST_DELETE_BUTTON, "&Delete", DialogRect(81, 1, 36, 14));
    m_apply = MakeButton(this, ID_EVENTLIST_APPLY, "&Apply", DialogRect(123, 1, 36, 14));
    m_cancel = MakeButton(this, ID_EVENTLIST_CANCEL, "&Cancel", DialogRect(161, 1, 36, 14));
    m_apply->hide();
    m_cancel->hide();
    // Apply and Cancel are hidden and not connected. The other buttons ask UpdateCommand at the
    // click, because they are not greyed here and the command may not be allowed just then, such
    // as the next track when the last one is shown.
    for (QPushButton* button : {m_previous, m_next, m_new, m_delete}) {
        const int id = button->objectName().toInt();
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (UpdateCommand(id).value_or(MidiCommandState{}).enabled)
                OnCommand(id);
        });
    }
    m_followBox = new QCheckBox("Scroll when playing", this);
    m_followBox->setObjectName(QString::number(ID_EVENTLIST_FOLLOW));
    QRect follow = DialogRect(273, 2, 83, 13);
    follow.setWidth(std::max(follow.width(), m_followBox->sizeHint().width()));
    m_followBox->setGeometry(follow);
    m_followBox->setFocusPolicy(Qt::NoFocus);
    connect(m_followBox, &QCheckBox::toggled, this, [this](bool on) { m_follow = on; });
    // The boxes keep the template's places unless their texts need more room.
    int right = 0;
    for (std::size_t i = 0; i < m_kinds.size(); ++i) {
        const CKindBox& kind = kKindBoxes[i];
        auto* box = new QCheckBox(kind.text, this);
        box->setObjectName(QString::number(kind.id));
        QRect place = DialogRect(kind.x, 19, kind.width, 10);
        // Keeps at least 4 units after the box before. At one pixel per unit the first box starts
        // at 4, as right begins at 0, and with a width of 46 it ends at 49, so the second keeps
        // its 54. If the first text needed 60 pixels, it would end at 63 and push the second box
        // to 67.
        place.moveLeft(std::max(place.left(), right + ListDx(4)));
        place.setWidth(std::max(place.width(), box->sizeHint().width()));
        box->setGeometry(place);
        right = place.right();
        box->setFocusPolicy(Qt::NoFocus);
        // setChecked does not emit clicked, so the calls in SyncCheckBoxes and OnKindToggled do
        // not lead back into the handler.
        connect(box, &QCheckBox::clicked, this, [this, id = kind.id](bool checked) { OnKindToggled(id, checked); });
        m_kinds[i] = box;
    }
    for (std::size_t i = 0; i < m_markers.size(); ++i) {
        auto* marker = new QFrame(this);
        marker->setObjectName(QString::number(kMarkers[i].id));
        marker->setFrameShape(QFrame::Box);
        marker->setGeometry(DialogRect(kMarkers[i].x, 31, kMarkers[i].width, 16));
        // The last four columns show no heading, but their frames are still needed: a hidden
        // widget keeps its geometry, which TakeColumnRects reads.
        if (i >= 6) {
            marker->hide();
            marker->setEnabled(false);
        }
        m_markers[i] = marker;
    }
    for (std::size_t i = 0; i < m_captions.size(); ++i) {
        auto* caption = new QLabel(kCaptions[i].text, this);
        caption->setObjectName(QString::number(kCaptions[i].id));
        caption->move(ListDx(kCaptions[i].x), ListDy(34));
        caption->adjustSize();
        caption->setAttribute(Qt::WA_TranslucentBackground);
        m_captions[i] = caption;
    }
    m_list = new CMidiEventListBox(this);
    m_list->SetOwner(this);
    m_list->setGeometry(DialogRect(0, 47, 364, 217));
    if (m_document)
        m_document->AddView(this);
}

CMidiEventList::~CMidiEventList()
{
    if (m_document)
        m_document->RemoveView(this);
}

void CMidiEventList::DetachDocument()
{
    if (m_document)
        m_document->RemoveView(this);
    // Clearing the pointer keeps the destructor from removing the view a second time. The list is
    // then refilled without a track, so it shows no rows of the document that is going away.
    m_document = nullptr;
    m_model = nullptr;
    m_track = nullptr;
    m_list->DropEdit();
    m_list->SetTrack(nullptr);
    m_list->Refill();
}

CMidi* CMidiEventList::GetMidi() const
{
    return m_model ? m_model->GetMidi() : nullptr;
}

QPushButton* CMidiEventList::GetButton(int id) const
{
    for (QPushButton* button : {m_previous, m_next, m_new, m_delete, m_apply, m_cancel})
        if (button->objectName().toInt() == id)
            return button;
    return nullptr;
}

QCheckBox* CMidiEventList::GetCheckBox(int id) const
{
    if (id == ID_EVENTLIST_FOLLOW)
        return m_followBox;
    for (QCheckBox* box : m_kinds)
        if (box->objectName().toInt() == id)
            return box;
    return nullptr;
}

// ======================================================================
// Initial update, layout, track

void CMidiEventList::OnInitialUpdate()
{
    if (CMidi* midi = GetMidi()) {
        Snap(midi->GetSnapCommand());
        if (!midi->GetScore())
            m_editMode = 1;
    }
    m_list->SetTimeMode(m_editMode);
    m_list->SetTrack(m_track);
    // Set before Layout, which returns early until then. The column rectangles are taken before
    // the first Refill, so the list knows its columns when it gets its rows.
    m_initialised = true;
    Layout();
    m_list->InitGdi();
    TakeColumnRects();
    SyncCheckBoxes();
    m_list->Refill();
}

void CMidiEventList::TakeColumnRects()
{
    for (int i = 0; i < CMidiEventListBox::kColumns; ++i) {
        const QFrame* marker = m_markers[static_cast<std::size_t>(i)];
        // The markers are placed in this widget but the list's columns are in viewport
        // coordinates, so the position is converted. As the markers lie above the list, the tops
        // come out negative: about 31 - 47 = -16 units.
        const QPoint topLeft = m_list->viewport()->mapFrom(this, marker->geometry().topLeft());
        m_list->SetColumnRect(i, QRect(topLeft, marker->geometry().size()));
    }
    // Layout stretches marker 5 to the window's right edge, across the hidden columns. Its
    // rectangle is cut back to where column 6 starts, at 252 units, so that column 5 does not
    // cover the columns after it.
    QRect fifth = m_list->GetColumnRect(5);
    fifth.setRight(m_list->GetColumnRect(6).left());
    m_list->SetColumnRect(5, fifth);
}

void CMidiEventList::Layout()
{
    if (!m_initialised)
        return;
    QRect list = m_list->geometry();
    // QRect counts its right and bottom edges as inside, so a width of 600 gives a right edge of
    // 599. The top left corner stays, and the list and the sixth heading grow with the window.
    list.setRight(width() - 1);
    list.setBottom(height() - 1);
    m_list->setGeometry(list);
    QRect sixth = m_markers[5]->geometry();
    sixth.setRight(width() - 1);
    m_markers[5]->setGeometry(sixth);
}

void CMidiEventList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CMidiEventList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
}

void CMidiEventList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        if (CMidi* midi = GetMidi())
            midi->UnmarkAll(true);
    QWidget::mousePressEvent(event);
}

void CMidiEventList::SyncCheckBoxes()
{
    const uint16_t filter = m_list->GetKindFilter();
    // A box counts as checked if at least one of its bits is set, even when the filter holds just
    // a part of them.
    for (std::size_t i = 0; i < m_kinds.size(); ++i)
        m_kinds[i]->setChecked((filter & kKindBoxes[i].bits) != 0);
    m_followBox->setChecked(m_follow);
}

void CMidiEventList::OnKindToggled(int id, bool checked)
{
    for (const CKindBox& kind : kKindBoxes) {
        if (kind.id != id)
            continue;
        uint16_t filter = m_list->GetKindFilter();
        filter = checked ? (filter | kind.bits) : (filter & ~kind.bits);
        m_list->SetKindFilter(filter);
        if (QCheckBox* box = GetCheckBox(id); box && box->isChecked() != checked)
            box->setChecked(checked);
        m_list->Refill();
    }
}

void CMidiEventList::SetTrack(CMidiTrack* track)
{
    m_track = track;
    // The edit ends while the list still has its old track, since an open editor belongs to one of
    // that track's rows.
    m_list->EndEdit();
    m_list->SetTrack(track);
    UpdateTitle();
    OnUpdate(nullptr, kMidiHintFull, nullptr);
}

void CMidiEventList::UpdateTitle()
{
    MidiViewShell().SetViewTitleSuffix(this, m_track ? m_track->GetLabel(false) : std::string());
}

void CMidiEventList::UpdateAllViews(int hint)
{
    // Names no sender, unlike OnListSelectionChanged and OnListScrolled, which pass this view.
    // Without a model the view at least updates itself.
    if (m_model)
        m_model->UpdateMidiViews(nullptr, hint, nullptr);
    else
        OnUpdate(nullptr, hint, nullptr);
}

// ======================================================================
// Updates

void CMidiEventList::OnUpdate(CDocView* /*sender*/, int hint, void* hintObject)
{
    // The void pointer must have been made from a CHint pointer, as this cast does not adjust it.
    // The dynamic_casts below then give null for a missing hint or one of another type.
    CHint* object = static_cast<CHint*>(hintObject);
    switch (hint) {
    case kMidiHintFull:
        m_list->SetTimeMode(m_editMode);
        m_list->Refill();
        break;
    case kMidiHintPlayTime: {
        auto* time = dynamic_cast<CPlayTimeHint*>(object);
        if (!m_follow || !m_track || !time || !m_track->GetPart())
            break;
        const int32_t t = time->GetPartTime(m_track->GetPart()->GetIndex());
        // A time of -1 goes back to the top row; other values, -2 among them, reach ScrollToTime
        // unchanged.
        if (t == -1)
            m_list->SetTopIndex(0);
        else
            m_list->ScrollToTime(t == -2 ? -2 : t);
        break;
    }
    case kMidiHintTrackRemoving: {
        auto* removal = dynamic_cast<CMidiTrackRemoveHint*>(object);
        if (!removal || !m_track || removal->track != m_track)
            break;
        CMidi* midi = GetMidi();
        // The hint comes while the track can still be asked for its neighbours: the next track is
        // preferred, and the previous one serves when the last track goes.
        CMidiTrack* next = midi ? midi->GetNextTrack(m_track) : nullptr;
        if (!next && midi)
            next = midi->GetPreviousTrack(m_track);
        if (!next) {
            m_list->DropEdit();
            m_track = nullptr;
            m_list->SetTrack(nullptr);
            m_list->Refill();
            // Closing the frame may destroy this view, so the method returns at once and uses none
            // of its members afterwards.
            MidiViewShell().CloseViewFrame(this);
            return;
        }
        // Must come before SetTrack, whose EndEdit would otherwise meet an open edit on the track
        // being removed.
        m_list->DropEdit();
        SetTrack(next);
        break;
    }
    case kMidiHintTrackRemoved:
    case kMidiHintTrackInserted:
        UpdateTitle();
        break;
    case kMidiHintEvents:
        m_list->RestoreSelection();
        m_list->SetTimeMode(m_editMode);
        m_list->Refill();
        break;
    case kMidiHintSynchronize: {
        auto* sync = dynamic_cast<CSynchronizeHint*>(object);
        if (sync && sync->time >= 0 && m_track && m_track->GetPart() &&
            sync->partIndex == m_track->GetPart()->GetIndex())
            m_list->ScrollToTime(sync->time);
        break;
    }
    default:
        break;
    }
}

void CMidiEventList::OnListSelectionChanged()
{
    if (m_model)
        m_model->UpdateMidiViews(static_cast<CDocView*>(this), kMidiHintEvents, nullptr);
}

void CMidiEventList::OnListScrolled(int32_t time)
{
    if (!m_track || !m_track->GetPart() || !MidiViewShell().GetSettingBool(kSettingSynchronizeViews) || !m_model)
        return;
    // The hint lives on the stack, so receivers may use it during the call but must not keep its
    // address.
    CSynchronizeHint hint(m_track->GetPart()->GetIndex(), time);
    m_model->UpdateMidiViews(static_cast<CDocView*>(this), kMidiHintSynchronize, &hint);
}

// ======================================================================
// Copying rows as text

std::string CMidiEventList::GetRowsText() const
{
    const std::vector<int> rows = m_list->GetSelectedRows();
    if (rows.empty())
        return {};
    std::string text;
    for (std::size_t i = 0; i < m_captions.size(); ++i) {
        if (i)
            text += '\t';
        text += m_captions[i]->text().toStdString();
    }
    text += "\r\n";
    for (int row : rows) {
        const CMidiTrackEvent* event = m_list->GetRowEvent(row);
        const int count = event ? event->GetParamCount() : 0;
        // Rows have the same number of cells whatever their event: one with 3 parameters fills
        // cells 0 to 2 and leaves the rest blank between tabs. The heading line has just the six
        // captions, so the columns after them stand without a heading.
        for (int i = 0; i < CMidiEventListBox::kColumns; ++i) {
            if (i)
                text += '\t';
            if (i < count)
                text += event->GetParamText(i, kMidiEnteredLayer);
        }
        text += "\r\n";
    }
    return text;
}

bool CMidiEventList::CopyAsText()
{
    // The track copy comes first and stands on its own. If it fails, the text clipboard is left
    // alone; if no row is selected, the answer is false although the track copy has succeeded.
    if (!CopyTrack())
        return false;
    const std::string text = GetRowsText();
    if (text.empty())
        return false;
    ITextClipboard* clipboard = GetTextClipboard();
    return clipboard && clipboard->SetText(text);
}

// ======================================================================
// Commands

bool CMidiEventList::HasSelection() const
{
    return m_list->GetSelectedCount() > 0;
}

bool CMidiEventList::CanEditTrack() const
{
    return IsEditMode() && m_track && m_track->IsEditable() && !m_track->IsAutomaticDrumTrack() && m_model;
}

void CMidiEventList::DeleteMarked()
{
    if (IsEditMode()) {
        // An open edit is finished first, then the selected rows become the marks that Delete
        // works on. Outside edit mode the marks are taken as they stand.
        m_list->EndEdit();
        m_list->MarkSelection();
    }
    // SetRedraw answers the former state, which is put back afterwards, so this pair can run
    // inside another one without switching drawing on too early.
    const int previous = m_list->SetRedraw(0);
    Delete();
    m_list->SetRedraw(previous);
}

void CMidiEventList::Snap(int id)
{
    CMidi* midi = GetMidi();
    // The grid is set even if there is nothing to snap. The rest changes events and so needs a
    // track, edit mode and a model.
    if (midi)
        midi->SetSnap(id);
    if (!m_track || !IsEditMode() || !m_model)
        return;
    bool marked = m_track->IsMarked();
    // Stops at the first mark found; a mark on the track itself counts as well. With nothing
    // marked, choosing a grid leaves the events alone.
    for (int m = 0; !marked && m < m_track->GetMeasureCount(); ++m)
        marked = m_track->GetMeasure(m)->HasMarked();
    CEditTransaction* transaction = m_model->GetEditTransaction();
    if (!marked || !transaction)
        return;
    m_list->EndEdit();
    m_list->MarkSelection();
    const int previous = m_list->SetRedraw(0);
    SnapMarkedEvents(m_track, transaction, false);
    UpdateAllViews(kMidiHintFull);
    m_list->SetRedraw(previous);
}

QLineEdit* CMidiEventList::FocusedEditor() const
{
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // A line edit outside this view does not count, so its copy, cut and paste are not taken over
    // here.
    return edit && isAncestorOf(edit) ? edit : nullptr;
}

bool CMidiEventList::OnCommand(int id)
{
    // Copy, cut and paste go to an in-place editor that has the focus.
    if (QLineEdit* edit = FocusedEditor(); edit && (id == ID_MIDI_COPY || id == ID_MIDI_CUT || id == ID_MIDI_PASTE)) {
        if (id == ID_MIDI_COPY)
            edit->copy();
        else if (id == ID_MIDI_CUT)
            edit->cut();
        else
            edit->paste();
        return true;
    }
    CMidi* midi = GetMidi();
    switch (id) {
    case ID_EVENTLIST_PREVIOUS_TRACK:
    case ID_EVENTLIST_NEXT_TRACK: {
        CMidiTrack* other = !midi || !m_track ? nullptr
                            : id == ID_EVENTLIST_NEXT_TRACK ? midi->GetNextTrack(m_track)
                                                            : midi->GetPreviousTrack(m_track);
        if (other)
            SetTrack(other);
        return true;
    }
    case ID_EVENTLIST_NEW:
        m_list->NewEvent();
        return true;
    case ID_EVENTLIST_DELETE_BUTTON:
        DeleteMarked();
        return true;
    case ID_MIDI_SELECT_ALL:
        m_list->SelectAll();
        if (m_model)
            m_model->UpdateMidiViews(static_cast<CDocView*>(this), kMidiHintEvents, nullptr);
        return true;
    case ID_MIDI_COPY:
        m_list->PrepareCommand();
        CopyAsText();
        return true;
    case ID_MIDI_CUT:
        if (CanEditTrack()) {
            m_list->PrepareCommand();
            const int previous = m_list->SetRedraw(0);
            Cut();
            m_list->SetRedraw(previous);
        }
        return true;
    case ID_MIDI_DELETE:
        if (CanEditTrack())
            DeleteMarked();
        return true;
    case ID_MIDI_PASTE:
    case ID_MIDI_PASTE_SPECIAL:
        if (CanEditTrack()) {
            m_list->PrepareCommand();
            const CMidiTrackEvent* current = m_list->GetCurrentEvent();
            // Pastes at the entered time of the current row. A time before the start, say -30,
            // becomes 0, and 0 also serves when there is no current row.
            const int32_t at = current ? std::max(0, current->GetEnteredAbsoluteTime()) : 0;
            const int previous = m_list->SetRedraw(0);
            if (id == ID_MIDI_PASTE)
                Paste(at);
            else
                PasteSpecial(at, this);
            m_list->SetRedraw(previous);
        }
        return true;
    case ID_MIDI_VELOCITY_DURATION:
        if (CanEditTrack()) {
            m_list->PrepareCommand();
            const int previous = m_list->SetRedraw(0);
            VelocityDuration(this);
            m_list->SetRedraw(previous);
        }
        return true;
    case ID_MIDI_DELETE_TRACK: {
        CEditTransaction* transaction = m_model ? m_model->GetEditTransaction() : nullptr;
        CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
        if (!transaction || !part || !part->CanDeleteTrack(m_track))
            return true;
        m_list->DropEdit();
        // The removal may bring the track-removing hint, on which OnUpdate moves m_track to a
        // neighbour, so the track is held in a local. Closing comes last because the view may be
        // gone after it.
        CMidiTrack* track = m_track;
        track->DeleteTrackAsEdit(transaction);
        UpdateAllViews(kMidiHintFull);
        MidiViewShell().CloseViewFrame(this);
        return true;
    }
    case ID_MIDI_FILE_SETTINGS:
        if (m_track && m_track->GetPart()) {
            m_list->PrepareCommand();
            ChangeFileSettings(m_track->GetPart(), m_track);
        }
        return true;
    case ID_EVENTLIST_UNDO_LIST:
    case ID_EVENTLIST_REDO_LIST:
        m_list->DropEdit();
        MidiViewShell().ShowUndoRedoList(id == ID_EVENTLIST_UNDO_LIST ? ID_MIDI_UNDO : ID_MIDI_REDO, m_document);
        return true;
    case ID_MIDI_UNDO:
    case ID_MIDI_REDO:
        // Undo and redo can take away the event being edited, so the in-place editor goes first.
        m_list->DropEdit();
        RunUndoRedo(id, m_document);
        return true;
    default:
        break;
    }
    if (id >= ID_MIDI_SNAP_FIRST && id <= ID_MIDI_SNAP_LAST) {
        Snap(id);
        return true;
    }
    if (id == ID_MIDI_SHOW_ACTUAL_PLAYBACK) {
        // An open edit is closed in the mode it was typed in, before the mode flips. The OnUpdate
        // call then hands the new mode to the list and refills this view alone.
        m_list->EndEdit();
        SetEditMode(m_editMode ? 0 : 1);
        OnUpdate(nullptr, kMidiHintFull, nullptr);
        return true;
    }
    return OnMidiViewCommand(id);
}

std::optional<MidiCommandState> CMidiEventList::UpdateCommand(int id) const
{
    MidiCommandState state;
    // The same test as in OnCommand, so state and action agree on who gets the command. Copy and
    // cut need selected text in the editor; paste is enabled without a look at the clipboard.
    if (QLineEdit* edit = FocusedEditor(); edit && (id == ID_MIDI_COPY || id == ID_MIDI_CUT || id == ID_MIDI_PASTE)) {
        state.enabled = id == ID_MIDI_PASTE || edit->hasSelectedText();
        return state;
    }
    CMidi* midi = GetMidi();
    switch (id) {
    case ID_EVENTLIST_PREVIOUS_TRACK:
        state.enabled = midi && m_track && midi->GetPreviousTrack(m_track);
        return state;
    case ID_EVENTLIST_NEXT_TRACK:
        state.enabled = midi && m_track && midi->GetNextTrack(m_track);
        return state;
    case ID_EVENTLIST_NEW:
    case ID_EVENTLIST_DELETE_BUTTON:
    case ID_MIDI_SELECT_ALL:
    case ID_MIDI_FILE_SETTINGS:
        return state;
    case ID_MIDI_COPY:
        // Copying changes nothing in the track, so a selection is enough; cut, delete and paste
        // also need CanEditTrack.
        state.enabled = HasSelection();
        return state;
    case ID_MIDI_CUT:
    case ID_MIDI_DELETE:
    case ID_MIDI_VELOCITY_DURATION:
        state.enabled = CanEditTrack() && HasSelection();
        return state;
    case ID_MIDI_PASTE:
    case ID_MIDI_PASTE_SPECIAL:
        state.enabled = CanEditTrack() && !MidiClipboard().IsEmpty();
        return state;
    case ID_MIDI_DELETE_TRACK:
        state.enabled = m_track && m_track->GetPart() && m_track->GetPart()->CanDeleteTrack(m_track);
        return state;
    case ID_EVENTLIST_UNDO_LIST:
    case ID_EVENTLIST_REDO_LIST:
        return state;
    default:
        break;
    }
    if (id >= ID_MIDI_SNAP_FIRST && id <= ID_MIDI_SNAP_LAST) {
        std::optional<MidiCommandState> snap = UpdateMidiViewCommand(id, false);
        // The grid commands are greyed outside edit mode, where Snap would set the grid but leave
        // the events as they are.
        if (snap && !IsEditMode())
            snap->enabled = false;
        return snap;
    }
    return UpdateMidiViewCommand(id, false);
}
