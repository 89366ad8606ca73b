/*
 * Shows the events of one track as rows, with a selection, a caret and in-place editors for a
 * single row. Refill lists the events that pass the kind filter, bar by bar, and takes the
 * selection from the events' marks; MarkSelection writes it back, so the marks carry the selection
 * across a refill. A click or key goes through ClickRow to OnSelectionChanged, which may open
 * editors with BeginEdit. EndEdit sends their values through ApplyEdits and then has the views
 * updated. Rows are plain event pointers, so code that may cause an update must look its row up
 * again afterwards.
 */
#include "midiviews/MidiEventListBox.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/StepLayout.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiParam.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "midiviews/MidiEventDialogs.h"
#include "midiviews/MidiEventList.h"
#include "midiviews/MidiParamControls.h"
#include "midiviews/MidiViewBase.h"
#include "score/Score.h"
#include "score/Staff.h"

// Supplies two hooks, `collect` and `regenerate`, which tie a changed note back to the score.
// Either may be unset, so each is tested before it is called.
extern CScoreRegeneration& MidiScoreRegeneration();

namespace {

// These two ids name the undoable steps, as the argument of CEditTransaction::Begin.
constexpr int kLabelMoveNote = 44154;
constexpr int kLabelInsertEvent = 44181;
// Start values of an inserted note; a new key pressure event uses the same key.
constexpr int kNewNoteKey = 60;
constexpr int kNewNoteVelocity = 85;

// The note-off that pairs with an event. A note is tested first because a row stands for a whole
// tie chain, so the marker wanted is the chain's and not that of a single piece. Events without a
// duration give null.
CMidiDurationEndEvent* EndMarkerOf(CMidiTrackEvent* event)
{
    auto* note = dynamic_cast<CMidiNote*>(event);
    if (note)
        return note->GetChainEndMarker();
    auto* duration = dynamic_cast<CMidiDurationEvent*>(event);
    return duration ? duration->GetEndMarker() : nullptr;
}

// The row event a note-off belongs to: the first note of its owner's tie chain.
CMidiTrackEvent* OwnerRowEvent(CMidiDurationEndEvent* marker)
{
    CMidiDurationEvent* owner = marker ? marker->GetOwner() : nullptr;
    // Later pieces of a tie have no row of their own, so FindRow could not find them; the first
    // piece is the one listed.
    if (auto* note = dynamic_cast<CMidiNote*>(owner))
        return note->GetFirstTiedNote();
    return owner;
}

// True for the second and later notes of a tie chain. Refill leaves them out, which makes a chain
// appear as one row.
bool ContinuesTie(const CMidiTrackEvent* event)
{
    const auto* note = dynamic_cast<const CMidiNote*>(event);
    return note && note->GetTiePrevious();
}

} // namespace

// ======================================================================
// Parameter editors

QWidget* CreateMidiParamEditor(CMidiParam* param, QWidget* parent, const QRect& rect, int controlId, QObject* owner)
{
    // The channel test comes before the description's kind, so a channel parameter gets the colour
    // combo whatever kind it describes. A list description on a parameter without numeric bounds
    // gives no editor, and callers must accept null.
    if (!param)
        return nullptr;
    const SMidiParamEditor description = param->CreateEditor();
    QWidget* editor = nullptr;
    if (auto* channel = dynamic_cast<CMidiChannelParam*>(param)) {
        auto* combo = new CMidiColorParamCombo(channel, parent);
        combo->SetOwner(owner);
        editor = combo;
    } else if (description.kind == SMidiParamEditor::Kind::List) {
        auto* bound = dynamic_cast<CMidiNumericBoundParam*>(param);
        if (!bound)
            return nullptr;
        auto* combo = new CMidiParamCombo(bound, parent);
        combo->SetOwner(owner);
        editor = combo;
    } else if (description.kind == SMidiParamEditor::Kind::Text) {
        auto* edit = new CMidiParamEdit(param, parent);
        edit->SetOwner(owner);
        editor = edit;
    } else {
        return nullptr;
    }
    // The control id is kept as the decimal object name; BeginEdit passes kEditorIdBase plus the
    // column.
    editor->setObjectName(QString::number(controlId));
    editor->setGeometry(rect);
    return editor;
}

// Moves what the widget shows into the parameter, choosing by widget class: a line edit gives its
// text, a combo its row index, which is -1 without a choice. The event itself changes only when
// the parameter is applied.
bool ReadMidiParamEditor(QWidget* editor, CMidiParam* param)
{
    if (!editor || !param)
        return false;
    SMidiParamEditorResult result;
    if (auto* edit = dynamic_cast<QLineEdit*>(editor)) {
        result.kind = SMidiParamEditor::Kind::Text;
        result.text = edit->text().toStdString();
    } else if (auto* combo = dynamic_cast<QComboBox*>(editor)) {
        result.kind = SMidiParamEditor::Kind::List;
        result.row = combo->currentIndex();
    } else {
        return false;
    }
    return param->ReadEditor(result);
}

// ======================================================================
// Construction

CMidiEventListBox::CMidiEventListBox(QWidget* parent)
    : QAbstractScrollArea(parent), m_columns(kColumns), m_cells(kColumns), m_editors(kColumns, nullptr),
      m_params(kColumns)
{
    setObjectName(QString::number(kControlId));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the viewport before painting, so DrawRows has to fill the whole area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Provisional columns until SetColumnRect is called: column 3, for example, covers x 120 to
    // 159.
    for (int i = 0; i < kColumns; ++i)
        m_columns[static_cast<std::size_t>(i)] = QRect(i * 40, 0, 40, 16);
    // Qt emits actionTriggered for actions on the scroll bar but not for setValue, and does so
    // before the value changes. This lets scrollContentsBy tell the user's scrolling from
    // SetTopIndex.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_userScroll = true; });
}

CMidiEventListBox::~CMidiEventListBox()
{
    // Values still being typed are not applied here, since EndEdit is not called.
    DestroyEditors();
}

// Maps an event to the one filter bit that decides whether Refill lists it. The status is compared
// without a channel: 0x90 is a note-on, while 0x91 would count as kKindOther, as does a null
// event.
uint16_t CMidiEventListBox::KindBit(const CMidiTrackEvent* event)
{
    switch (event ? event->GetStatus() & 0xFF : 0) {
    case 0x90: return kKindNoteOn;
    case 0x80: return kKindNoteOff;
    case 0xB0: return kKindControl;
    case 0xFF: return kKindMeta;
    case 0xF0:
    case 0xF7: return kKindSysEx;
    case 0xC0: return kKindProgram;
    case 0xA0: return kKindKeyPressure;
    case 0xD0: return kKindChannelPressure;
    case 0xE0: return kKindPitchBend;
    default: return kKindOther;
    }
}

// Has to run before any row can appear: until m_gdiReady is set, DrawRows paints background only.
// The row height follows from the font, so a height of 14 with no leading gives rows of 16 pixels.
void CMidiEventListBox::InitGdi()
{
    m_font = QFont("Arial");
    m_font.setPixelSize(12);
    m_font.setWeight(QFont::Light);
    viewport()->setFont(m_font);
    const QFontMetrics metrics(m_font);
    m_itemHeight = metrics.height() + metrics.leading() + 2;
    m_leftMargin = m_rightMargin = std::max(1, metrics.averageCharWidth());
    m_gdiReady = true;
    UpdateScrollRange();
    viewport()->update();
}

void CMidiEventListBox::SetColumnRect(int column, const QRect& rect)
{
    // Only the rectangle is stored. The scroll range depends on the widest column and follows at
    // the next UpdateScrollRange.
    if (column >= 0 && column < kColumns)
        m_columns[static_cast<std::size_t>(column)] = rect;
}

// The parameter layer that goes with the time mode. GetRowTime makes the same choice for times, so
// texts, editors and row times agree.
int CMidiEventListBox::Layer() const
{
    return m_timeMode != 0 ? kMidiEnteredLayer : 0;
}

// Null as soon as one link from track to part to MIDI document to model is missing, so callers
// test the result.
CScoreDocModel* CMidiEventListBox::GetModel() const
{
    CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
    CMidi* midi = part ? part->GetDocument() : nullptr;
    return midi ? midi->GetDocument() : nullptr;
}

// Time mode 0 is read-only, and so is an automatic drum track, even when the track itself is
// editable.
bool CMidiEventListBox::CanEdit() const
{
    return m_timeMode != 0 && m_track && m_track->IsEditable() && !m_track->IsAutomaticDrumTrack() && GetModel();
}

void CMidiEventListBox::UpdateAll()
{
    if (CScoreDocModel* model = GetModel())
        model->UpdateMidiViews(nullptr, kMidiHintFull, nullptr);
}

// ======================================================================
// Rows

void CMidiEventListBox::Refill()
{
    // Taken before the rows change, because the new scroll range can clamp the scroll bar's value.
    const int top = GetTopIndex();
    const int previous = SetRedraw(0);
    m_rows.clear();
    m_groups.clear();
    bool editedListed = false;
    const bool edit = m_timeMode != 0;
    if (m_track) {
        for (CMidiMeasure* measure = m_track->GetFirstMeasure(); measure; measure = measure->GetNextMeasure()) {
            const int first = GetRowCount();
            for (int i = 0; i < measure->GetEventCount(); ++i) {
                CMidiTrackEvent* event = measure->GetEvent(i);
                if (!event || !event->IsReal(edit) || ContinuesTie(event) || !(KindBit(event) & m_filter))
                    continue;
                m_rows.push_back(event);
                editedListed = editedListed || event == m_edited;
            }
            // A bar without listed rows gets no group. Bars with 3, 0 and 2 rows give two groups,
            // with first rows 0 and 3, so no group is empty when FindRow and FindRowAtTime search
            // them.
            if (GetRowCount() > first) {
                const CMidiSystem* bar = measure->GetSystem();
                m_groups.push_back({bar ? bar->GetStartTime() : 0, first});
            }
        }
    }
    // The flags must match the rows in number before RestoreSelection writes them by index.
    m_selected.assign(m_rows.size(), 0);
    // An empty list leaves the caret at -1, which IsValidRow rejects everywhere it is used.
    if (m_caret >= GetRowCount())
        m_caret = GetRowCount() - 1;
    if (m_anchor >= GetRowCount())
        m_anchor = -1;
    // An edited event that is no longer listed may be gone altogether, so its edit is dropped
    // without applying values to it.
    if (m_edited) {
        if (!editedListed) {
            DropEdit();
        } else {
            // Open parameters still on another layer mean that the time mode has changed since
            // BeginEdit; the editors are then closed and opened again on the current layer.
            bool stale = false;
            for (const auto& param : m_params)
                stale = stale || (param && param->GetLayer() != Layer());
            if (stale) {
                // The id is kept because EndEdit can replace the event or rebuild the rows, after
                // which the pointer is no use. If the id is not found, BeginEdit ignores row -1.
                const int32_t id = m_edited->GetId();
                EndEdit();
                BeginEdit(FindRowById(id));
            }
        }
    }
    RestoreSelection();
    UpdateScrollRange();
    if (IsValidRow(top))
        SetTopIndex(top);
    SetRedraw(previous);
}

CMidiTrackEvent* CMidiEventListBox::GetRowEvent(int row) const
{
    return IsValidRow(row) ? m_rows[static_cast<std::size_t>(row)] : nullptr;
}

bool CMidiEventListBox::IsRowSelected(int row) const
{
    return IsValidRow(row) && m_selected[static_cast<std::size_t>(row)] != 0;
}

int CMidiEventListBox::GetSelectedCount() const
{
    // Counting ones is enough because the flags are written as 0 or 1 throughout.
    return static_cast<int>(std::count(m_selected.begin(), m_selected.end(), 1));
}

std::vector<int> CMidiEventListBox::GetSelectedRows() const
{
    std::vector<int> rows;
    for (std::size_t i = 0; i < m_selected.size(); ++i)
        if (m_selected[i])
            rows.push_back(static_cast<int>(i));
    return rows;
}

// Moves the caret alone: the selection, the anchor and open editors stay as they are, and an
// invalid row is ignored.
void CMidiEventListBox::SetCaretIndex(int row)
{
    if (IsValidRow(row))
        m_caret = row;
}

int CMidiEventListBox::GetTopIndex() const
{
    // The vertical scroll bar counts rows, not pixels, so its value is the index of the first
    // visible row.
    return verticalScrollBar()->value();
}

void CMidiEventListBox::SetTopIndex(int row)
{
    // The inner maximum keeps the bounds of the clamp in order when the list is empty; the result
    // is then 0.
    verticalScrollBar()->setValue(std::clamp(row, 0, std::max(0, GetRowCount() - 1)));
}

// Counts whole rows: 100 pixels at a height of 16 give 6. At least 1 is returned, so that the page
// keys move even in a tiny viewport.
int CMidiEventListBox::GetVisibleRowCount() const
{
    return std::max(1, viewport()->height() / std::max(1, m_itemHeight));
}

// Searches outwards from the start row, which affects the speed but not whether the event is
// found. With 8 rows and start 5 the order is 5, 4, 6, 3, 7, 2, 1, 0.
int CMidiEventListBox::FindEventIndex(const CMidiTrackEvent* event, int start) const
{
    const int count = GetRowCount();
    if (!event || count == 0)
        return -1;
    start = std::clamp(start, 0, count - 1);
    for (int forward = start, back = start - 1; forward < count || back >= 0; ++forward, --back) {
        if (forward < count && m_rows[static_cast<std::size_t>(forward)] == event)
            return forward;
        if (back >= 0 && m_rows[static_cast<std::size_t>(back)] == event)
            return back;
    }
    return -1;
}

int CMidiEventListBox::FindRow(const CMidiTrackEvent* event) const
{
    const CMidiMeasure* measure = event ? event->GetMeasure() : nullptr;
    const CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    if (!bar || m_groups.empty())
        return FindEventIndex(event, 0);
    // The rows come grouped by bar in bar order: start in the event's bar.
    const int32_t start = bar->GetStartTime();
    const auto it = std::lower_bound(m_groups.begin(), m_groups.end(), start,
                                     [](const BarGroup& group, int32_t time) { return group.start < time; });
    // If the event's own bar has no group, the search starts at the next listed bar, or at the
    // last row when there is none.
    const int from = it == m_groups.end() ? GetRowCount() - 1 : it->firstRow;
    return FindEventIndex(event, from);
}

// Finds an event whose object may have been replaced while its id stayed the same, where a search
// by pointer would fail.
int CMidiEventListBox::FindRowById(int32_t id) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->GetId() == id)
            return static_cast<int>(i);
    return -1;
}

// Entered or played time, depending on the time mode; -1 for an invalid row.
int32_t CMidiEventListBox::GetRowTime(int row) const
{
    const CMidiTrackEvent* event = GetRowEvent(row);
    if (!event)
        return -1;
    return m_timeMode != 0 ? event->GetEnteredAbsoluteTime() : event->GetAbsoluteTime();
}

// The first row at or after a time. With bars listed at 0, 1920 and 3840, time 2000 is looked for
// in the bar at 1920 first and then from the row at 3840 onwards. The result is -1 when none of
// these rows is late enough.
int CMidiEventListBox::FindRowAtTime(int32_t time) const
{
    if (m_groups.empty())
        return -1;
    // The last bar that starts at or before the time; earlier bars end before it.
    auto it = std::upper_bound(m_groups.begin(), m_groups.end(), time,
                               [](int32_t t, const BarGroup& group) { return t < group.start; });
    // A time before the first listed bar uses group 0, since there is no earlier group to step
    // back to.
    std::size_t group = it == m_groups.begin() ? 0 : static_cast<std::size_t>(it - m_groups.begin()) - 1;
    const int from = m_groups[group].firstRow;
    const int to = group + 1 < m_groups.size() ? m_groups[group + 1].firstRow : GetRowCount();
    for (int row = from; row < to; ++row)
        if (GetRowTime(row) >= time)
            return row;
    // Later bars start after the time: their first row qualifies (scan in case of odd times).
    for (int row = to; row < GetRowCount(); ++row)
        if (GetRowTime(row) >= time)
            return row;
    return -1;
}

void CMidiEventListBox::ScrollToTime(int32_t time)
{
    if (m_rows.empty())
        return;
    // Times below -1 go straight to the last row, as does a time later than the rows searched.
    const int row = time >= -1 ? FindRowAtTime(time) : -1;
    SetTopIndex(row >= 0 ? row : GetRowCount() - 1);
}

// While a row is being edited its event takes precedence over the one at the caret.
CMidiTrackEvent* CMidiEventListBox::GetCurrentEvent() const
{
    if (m_edited)
        return m_edited;
    return GetRowEvent(m_caret);
}

// ======================================================================
// Selection and marks

void CMidiEventListBox::RestoreSelection()
{
    const int previous = SetRedraw(0);
    // A row shows the mark of its own event; for a tie that is the first note, which MarkSelection
    // marks along with the others.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_selected[i] = m_rows[i]->IsMarked() ? 1 : 0;
    SetRedraw(previous);
}

// Makes the document's marks equal to the selected rows, by first clearing the marks there. With
// no row selected it returns early and existing marks stay.
void CMidiEventListBox::MarkSelection()
{
    if (GetSelectedCount() == 0)
        return;
    CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
    if (CMidi* midi = part ? part->GetDocument() : nullptr)
        midi->UnmarkAll(true);
    for (int row : GetSelectedRows()) {
        CMidiTrackEvent* event = GetRowEvent(row);
        // One row stands for the whole tie chain, so every piece is marked; otherwise a command on
        // marked events would act on part of the sounding note.
        if (auto* note = dynamic_cast<CMidiNote*>(event)) {
            for (CMidiNote* piece = note->GetFirstTiedNote(); piece; piece = piece->GetTieNext())
                piece->Mark();
        } else if (event) {
            event->Mark();
        }
    }
}

// Call this before a command that works on marked events. The edit ends first, so that typed
// values are in the event and a refill caused by them is over before the selection is read.
void CMidiEventListBox::PrepareCommand()
{
    if (!CanEdit())
        return;
    EndEdit();
    MarkSelection();
}

void CMidiEventListBox::SelectAll()
{
    if (!m_track || !GetModel())
        return;
    // Closing the edit can refill the rows and reset their flags from the marks, so the flags are
    // filled only afterwards. Rows hidden by the filter are not selected.
    EndEdit();
    std::fill(m_selected.begin(), m_selected.end(), 1);
    MarkSelection();
    viewport()->update();
}

void CMidiEventListBox::SetRowSelected(int row, bool selected)
{
    if (IsValidRow(row))
        m_selected[static_cast<std::size_t>(row)] = selected ? 1 : 0;
}

// Shift selects from the anchor and leaves the anchor in place: with anchor 3, row 6 gives 3 to 6,
// and row 1 after that gives 1 to 3. Ctrl with Shift adds the range to the selection, and Ctrl
// alone toggles one row. Either plain or Ctrl clicks set a new anchor.
void CMidiEventListBox::ClickRow(int row, Qt::KeyboardModifiers modifiers)
{
    if (!IsValidRow(row))
        return;
    if (modifiers & Qt::ShiftModifier) {
        const int anchor = IsValidRow(m_anchor) ? m_anchor : row;
        if (!(modifiers & Qt::ControlModifier))
            std::fill(m_selected.begin(), m_selected.end(), 0);
        for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r)
            SetRowSelected(r, true);
        m_anchor = anchor;
    } else if (modifiers & Qt::ControlModifier) {
        SetRowSelected(row, !IsRowSelected(row));
        m_anchor = row;
    } else {
        std::fill(m_selected.begin(), m_selected.end(), 0);
        SetRowSelected(row, true);
        m_anchor = row;
    }
    m_caret = row;
    OnSelectionChanged();
}

void CMidiEventListBox::OnSelectionChanged()
{
    // Counted before partners are added. A click on one note still counts as 1 here, although its
    // note-off joins the selection below, and so it can open the editors.
    const int selectedBefore = GetSelectedCount();
    const bool caretSelected = IsRowSelected(m_caret);
    CMidiTrackEvent* caretEvent = GetRowEvent(m_caret);
    // A note and its note-off are selected together only when both kinds are listed; otherwise the
    // partner has no row.
    if (selectedBefore > 0 && (m_filter & kKindNoteOn) && (m_filter & kKindNoteOff)) {
        const int previous = SetRedraw(0);
        for (int row : GetSelectedRows()) {
            CMidiTrackEvent* event = GetRowEvent(row);
            CMidiTrackEvent* partner = nullptr;
            if (auto* marker = dynamic_cast<CMidiDurationEndEvent*>(event))
                partner = OwnerRowEvent(marker);
            else if (dynamic_cast<CMidiDurationEvent*>(event))
                partner = EndMarkerOf(event);
            const int partnerRow = partner ? FindRow(partner) : -1;
            if (partnerRow < 0)
                continue;
            // A pair that includes the caret row takes the caret row's state. Ctrl-clicking one
            // half of a selected pair thus deselects both, where the plain rule would select the
            // clicked half again.
            if (event == caretEvent || partner == caretEvent) {
                SetRowSelected(row, caretSelected);
                SetRowSelected(partnerRow, caretSelected);
            } else {
                SetRowSelected(partnerRow, true);
            }
        }
        // Rows deselected at the caret drop their partner too.
        if (!caretSelected && caretEvent) {
            CMidiTrackEvent* partner = nullptr;
            if (auto* marker = dynamic_cast<CMidiDurationEndEvent*>(caretEvent))
                partner = OwnerRowEvent(marker);
            else if (dynamic_cast<CMidiDurationEvent*>(caretEvent))
                partner = EndMarkerOf(caretEvent);
            SetRowSelected(partner ? FindRow(partner) : -1, false);
        }
        m_caret = IsValidRow(m_anchor) ? m_anchor : m_caret;
        SetRedraw(previous);
    }
    // The marks must be up to date before EndEdit below, since a refill caused by it reads the
    // selection back from them.
    MarkSelection();
    if (m_edited) {
        // The open editors stay only if their event is at the caret and is the single selected
        // row; in any other case the values are applied and the editors closed.
        const int only = GetSelectedCount() == 1 && IsRowSelected(m_caret) && GetRowEvent(m_caret) == m_edited;
        if (!only) {
            EndEdit();
            // EndEdit may have rebuilt the rows, so the caret can now point to another event or to
            // none.
            caretEvent = GetRowEvent(m_caret);
            if (!caretEvent) {
                viewport()->update();
                if (m_owner)
                    m_owner->OnListSelectionChanged();
                return;
            }
        }
    }
    // A selection of several rows opens no editors, and neither does a caret row that was just
    // deselected.
    if (!m_edited && IsRowSelected(m_caret) && selectedBefore == 1)
        BeginEdit(m_caret);
    viewport()->update();
    if (m_owner)
        m_owner->OnListSelectionChanged();
}

void CMidiEventListBox::DoubleClickRow(int row)
{
    if (!CanEdit())
        return;
    // Typed values go into the event before the dialog reads it. The row is checked after this
    // because applying them can change the rows.
    EndEdit();
    if (IsValidRow(row))
        m_caret = row;
    CMidiTrackEvent* event = GetRowEvent(m_caret);
    if (!event)
        return;
    CMidiPart* part = m_track->GetPart();
    EditMidiEvent(part ? part->GetDocument() : nullptr, event, this, nullptr, false, m_timeMode);
    // The dialog may have moved or removed the event: the views' update refilled the rows.
    if (IsValidRow(m_caret))
        BeginEdit(m_caret);
}

// ======================================================================
// In-place editing

void CMidiEventListBox::BeginEdit(int row)
{
    // Does not close an earlier edit itself: the editor and parameter slots are simply
    // overwritten, so callers end an open edit first.
    if (!IsValidRow(row) || !CanEdit())
        return;
    // While this is set, DrawRows paints background only, so that no half-prepared row appears.
    m_busy = true;
    m_edited = GetRowEvent(row);
    if (!m_edited) {
        m_busy = false;
        return;
    }
    // Cells of the row: the columns at the row's place (the last drawn reaches the right edge).
    const int top = (row - GetTopIndex()) * m_itemHeight;
    const int count = std::min(m_edited->GetParamCount(), kColumns);
    const int mouseX = viewport()->mapFromGlobal(QCursor::pos()).x();
    QWidget* focus = nullptr;
    for (int i = 0; i < count; ++i) {
        QRect cell = m_columns[static_cast<std::size_t>(i)];
        cell.setTop(top);
        cell.setHeight(m_itemHeight);
        if (i == count - 1 || i == kColumns - 1)
            cell.setRight(viewport()->width() - 1);
        m_cells[static_cast<std::size_t>(i)] = cell;
        std::unique_ptr<CMidiParam> param = m_edited->CreateParam(i);
        if (!param)
            continue;
        // The layer is set before the reload, so that the reload works on the layer of the current
        // time mode.
        param->SetLayer(Layer());
        param->Reload();
        QWidget* editor = CreateMidiParamEditor(param.get(), viewport(), cell, kEditorIdBase + i, this);
        // The parameter is kept even if no editor could be made for it; DestroyEditors frees it in
        // that case.
        m_params[static_cast<std::size_t>(i)] = std::move(param);
        m_editors[static_cast<std::size_t>(i)] = editor;
        if (!editor)
            continue;
        editor->show();
        // The first editor gets the focus unless the mouse is over another one's column. With the
        // provisional columns, a mouse at x 130 picks column 3. Only the horizontal position
        // counts.
        if (!focus || (mouseX >= cell.left() && mouseX <= cell.right()))
            focus = (mouseX >= cell.left() && mouseX <= cell.right()) || !focus ? editor : focus;
    }
    // The cells above ignore horizontal scrolling. This shifts them and hides editors whose row is
    // out of view.
    PlaceEditors();
    if (focus)
        focus->setFocus();
    m_busy = false;
}

void CMidiEventListBox::DestroyEditors()
{
    // An editor may be inside its own key handling: it goes later, and its parameter with it.
    for (std::size_t i = 0; i < m_editors.size(); ++i) {
        QWidget*& editor = m_editors[i];
        if (editor) {
            editor->hide();
            // Ownership passes to the widget's destroyed signal, because the editor was built on
            // this parameter and may still use it until it is really deleted.
            if (CMidiParam* param = m_params[i].release())
                connect(editor, &QObject::destroyed, [param] { delete param; });
            editor->deleteLater();
        }
        editor = nullptr;
    }
    // What is left here belongs to columns without an editor.
    for (auto& param : m_params)
        param.reset();
}

// Closes the editors and keeps their values, except in time mode 0, where they are discarded.
// Without a model the edit stays open.
void CMidiEventListBox::EndEdit()
{
    if (!m_edited || !GetModel())
        return;
    m_busy = true;
    bool changed = false;
    if (m_timeMode != 0)
        changed = ApplyEdits(m_edited, m_params, m_editors);
    DestroyEditors();
    // Cleared before UpdateAll, so that a refill during the update finds no edit to drop or
    // reopen.
    m_edited = nullptr;
    m_busy = false;
    if (changed)
        UpdateAll();
}

// Closes the editors without applying their values, for an event that may no longer exist.
void CMidiEventListBox::DropEdit()
{
    DestroyEditors();
    m_edited = nullptr;
}

// Applies each column's value and tells whether anything changed. Plain MIDI edits go into the
// model's transaction. A note on a staff track of a scored document is changed through a local
// transaction, and the regeneration of its bars becomes the undoable step. The caller updates the
// views.
bool CMidiEventListBox::ApplyEdits(CMidiTrackEvent* event, const std::vector<std::unique_ptr<CMidiParam>>& params,
                                   const std::vector<QWidget*>& editors)
{
    CMidi* midi = event ? event->GetMidi() : nullptr;
    CScoreDocModel* model = midi ? midi->GetDocument() : nullptr;
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    if (!transaction)
        return false;
    CEditTransaction local(model, nullptr, model->GetIdCounter());
    CMidiTrackEvent* note = event;
    // Editing a note-off counts as editing the note that owns it. An owner that is not a note
    // becomes null below and takes the plain MIDI path.
    if (auto* marker = dynamic_cast<CMidiDurationEndEvent*>(event))
        note = marker->GetOwner();
    note = dynamic_cast<CMidiNote*>(note);
    // Only a note with a score partner goes through the score; the others are undone as MIDI edits.
    const bool linked = midi->GetScore() && note && note->GetTrack() && note->GetTrack()->GetStaff();
    const CScoreRegeneration& regeneration = MidiScoreRegeneration();
    std::vector<CMidiMeasure*> measures;
    if (linked) {
        local.Begin(0);
        // The bars are collected before the edit and again after it into the same list, so that a
        // note moved from one bar to another can have both regenerated.
        if (regeneration.collect)
            regeneration.collect(note, measures);
    }
    CEditTransaction* target = linked ? &local : transaction;
    bool changed = false;
    const int count = std::min(event->GetParamCount(), kColumns);
    for (int i = 0; i < count && i < static_cast<int>(params.size()); ++i) {
        CMidiParam* param = params[static_cast<std::size_t>(i)].get();
        if (!param)
            continue;
        QWidget* editor = i < static_cast<int>(editors.size()) ? editors[static_cast<std::size_t>(i)] : nullptr;
        // If the widget cannot be read, the parameter is still applied with the value it has.
        if (editor)
            ReadMidiParamEditor(editor, param);
        // Apply stands before `|| changed` on purpose: the other way round, the first change would
        // short-circuit the calls for the remaining columns.
        changed = param->Apply(target) || changed;
    }
    if (linked)
        local.End();
    if (changed) {
        if (linked) {
            if (regeneration.collect)
                regeneration.collect(note, measures);
            transaction->Begin(kLabelMoveNote);
            // Regeneration may replace the note and the event, so neither is used after this
            // point.
            if (!measures.empty() && regeneration.regenerate)
                regeneration.regenerate(transaction, measures);
            transaction->End();
            if (CScore* score = midi->GetScore())
                RefreshScoreAfterStep(*score, transaction, nullptr);
        }
        midi->RefreshChannelAllocation();
    }
    return changed;
}

void CMidiEventListBox::OnParamApplied(CMidiParam* param)
{
    if (!m_edited || !param)
        return;
    // The pointer is compared with the open parameters before it is used, so that a message about
    // a parameter whose editor has since closed is ignored.
    const auto it = std::find_if(m_params.begin(), m_params.end(), [param](const auto& p) { return p.get() == param; });
    if (it == m_params.end())
        return;
    const int number = param->GetNumber();
    if (number == 2 || number == 3) {
        // The event moves in the list: close the editors and reopen them under the caret,
        // which follows the event to its new row. A score's regeneration may have replaced
        // the event, so it is found again by id.
        const int32_t id = m_edited->GetId();
        EndEdit();
        const int row = FindRowById(id);
        if (IsValidRow(row)) {
            // The moved event becomes the only selected row. If it is no longer listed, this is
            // skipped and the row at the old caret is edited instead.
            std::fill(m_selected.begin(), m_selected.end(), 0);
            SetRowSelected(row, true);
            m_caret = m_anchor = row;
        }
        if (IsValidRow(m_caret))
            BeginEdit(m_caret);
        return;
    }
    CScoreDocModel* model = GetModel();
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    if (transaction && param->Apply(transaction))
        UpdateAll();
}

bool CMidiEventListBox::event(QEvent* e)
{
    // The parameter editors report an applied value with this custom event type; the rest goes to
    // the base class.
    if (e->type() == static_cast<QEvent::Type>(CMidiParamAppliedEvent::kType)) {
        OnParamApplied(static_cast<CMidiParamAppliedEvent*>(e)->param);
        return true;
    }
    return QAbstractScrollArea::event(e);
}

// ======================================================================
// New events

void CMidiEventListBox::NewEvent()
{
    if (!CanEdit() || !m_track->GetPart())
        return;
    CMidiPart* part = m_track->GetPart();
    CMidi* midi = part->GetDocument();
    CScoreDocModel* model = GetModel();
    CEditTransaction* transaction = model->GetEditTransaction();
    if (!midi || !transaction)
        return;
    CScore* score = midi->GetScore();
    CNewEventDialog dialog(m_owner ? static_cast<QWidget*>(m_owner) : this);
    dialog.SetType(kMidiNote);
    uint16_t filter = m_filter;
    if (score)
        filter &= 0x1ED;
    dialog.SetScoreLinked(score != nullptr);
    // On such a first track the dialog offers meta events only, further limited by what the list's
    // own filter shows.
    if (part->GetTrackIndex(m_track) == 0 && (score || KeepsSeparateTrack0(midi, part))) {
        filter &= kKindMeta;
        dialog.SetMetaTrack(true);
    }
    dialog.SetTypeFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.GetType() == 0)
        return;
    const int kind = dialog.GetType();
    const int subtype = dialog.GetSubtype();
    // Applying the open edit uses the same model transaction, so it has to finish before Begin.
    // The caret's event is read after it because the rows may have changed.
    EndEdit();
    transaction->Begin(kLabelInsertEvent);
    CMidiTrackEvent* caret = GetRowEvent(m_caret);
    // The new event goes in at the caret row's time, or at 0 when there is no caret row.
    int32_t time = caret ? GetRowTime(m_caret) : 0;
    time = std::max<int32_t>(time, 0);
    auto* caretChannel = dynamic_cast<CMidiEvent*>(caret);
    CMidiInstrument* instrument = caretChannel ? caretChannel->GetInstrument() : nullptr;
    const IMidiPortAllocator* allocator = GetMidiPortAllocator();
    // Port 0 is used both without an allocator and when the device number is negative.
    const int port = allocator ? std::max(allocator->GetFirstOutputDevice(), 0) : 0;
    // Off a staff, a program change gets an instrument of its own instead of sharing the caret's;
    // it keeps only that one's channel, or 0 if there is none.
    if (kind == kMidiProgramChange && !m_track->GetStaff()) {
        const int channel = instrument ? instrument->GetChannel() : 0;
        instrument = InsertMidiInstrumentEdit(transaction, midi, 0, port, channel, false, true);
    } else if (!instrument && kind != kMidiMeta && kind != kMidiSysEx && kind != kMidiSysCommon) {
        // Tried in turn for a channel event when the caret has no instrument: the track's
        // instrument at that time, the staff's voice record, the document's instrument on channel
        // 0, and at last a newly inserted one. Meta and system events need none.
        instrument = m_track->GetInstrumentAt(time);
        if (!instrument && m_track->GetStaff())
            instrument = m_track->GetStaff()->GetVoiceRecord(0, model);
        if (!instrument && midi->GetInstrumentList())
            instrument = midi->GetInstrumentList()->FindByChannel(0);
        if (!instrument) {
            instrument = InsertMidiInstrumentEdit(transaction, midi, 0, port, 0, false, true);
            if (instrument)
                instrument->SetTransposition(0);
        }
    }
    CMidiMeasure* measure = m_track->GetMeasureAtTime(time, false);
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    CMidiTrackEvent* inserted = nullptr;
    // Without a bar at this time nothing is inserted, but the transaction below is still ended.
    if (bar) {
        // The insert functions take a time within the bar: 2000 in a bar that starts at 1920
        // becomes 80.
        const int32_t at = time - bar->GetStartTime();
        switch (kind) {
        // A note-off cannot stand alone, so choosing one inserts a whole note.
        case kMidiNoteOff:
        case kMidiNote: {
            // A linked track's note goes in outside the undo history, as in the piano roll: the score
            // follows by regeneration, whose undo and redo bring the bar's notes back (a recorded
            // insertion would come back beside them on redo).
            CEditTransaction local(model, nullptr, model->GetIdCounter());
            inserted = InsertMidiNoteEdit(score && m_track->GetStaff() ? &local : transaction, measure, instrument, at,
                                          measure->GetTicksPerBeat(), kNewNoteKey, kNewNoteVelocity);
            break;
        }
        case kMidiKeyPressure:
            inserted = InsertMidiKeyPressureEdit(transaction, measure, instrument, at, 0, kNewNoteKey);
            break;
        case kMidiController:
            inserted = InsertMidiControlEventEdit(transaction, measure, instrument, at, subtype, 0);
            break;
        case kMidiProgramChange:
            inserted = InsertMidiProgramChangeEdit(transaction, measure, instrument, at, false, 0);
            if (inserted && !score)
                m_track->ReassignInstruments(transaction);
            break;
        case kMidiChannelPressure:
            inserted = InsertMidiChannelPressureEdit(transaction, measure, instrument, at, 0);
            break;
        case kMidiPitchBend:
            inserted = InsertMidiPitchBendEdit(transaction, measure, instrument, at, 0);
            break;
        case kMidiSysEx:
            // Without data bytes; its data is then typed in place.
            inserted = InsertMidiSysExEdit(transaction, measure, at, {});
            break;
        case kMidiMeta:
            switch (subtype) {
            case 0:
            case 0x20:
            case 0x21: inserted = InsertMidiMetaNumberEdit(transaction, subtype, measure, at, 0); break;
            case 1:
            case 2:
            case 3:
            case 6:
            case 7:
            case 8:
            case 9: inserted = InsertMidiMetaTextEdit(transaction, subtype, measure, at, std::string()); break;
            case 4: inserted = InsertMidiInstrumentNameEdit(transaction, measure, at, instrument); break;
            case 5: inserted = InsertMidiLyricEdit(transaction, measure, at, std::string()); break;
            // The end-of-track event is not inserted by hand.
            case 0x2F: break;
            case 0x51: {
                // A new tempo event starts from the document's initial tempo, or from the default
                // if there is none.
                const CMidiTempo* initial = midi->GetInitialTempo();
                const uint32_t tempo = initial ? initial->GetMicrosecondsPerQuarter() : CMidiTempo::kDefaultTempo;
                inserted = InsertMidiTempoEdit(transaction, measure, at, tempo);
                break;
            }
            case 0x54: inserted = InsertMidiMetaSmpteEdit(transaction, measure, at, 0, 0); break;
            case 0x58:
                // A bar holds at most one time signature, so none is added beside an existing one.
                // The new event goes to the start of the bar and repeats the values already in
                // force there.
                if (!bar->GetTimeSignatureEvent())
                    inserted = InsertMidiTimeSignatureEdit(transaction, measure, 0, bar->GetNumerator(),
                                                           bar->GetDenominator(), bar->GetClocks(),
                                                           bar->GetThirtySeconds());
                break;
            case 0x59: inserted = InsertMidiKeySignatureEdit(transaction, measure, at, 0, false); break;
            default: inserted = InsertMidiMetaDataEdit(transaction, subtype, measure, at, {}); break;
            }
            break;
        default: break;
        }
    }
    const bool regenerated = inserted && score && m_track->GetStaff();
    if (regenerated) {
        // The regeneration replaces the bar's events: the new one is found again afterwards.
        const int32_t insertedTime = inserted->GetAbsoluteTime();
        const int insertedStatus = inserted->GetStatus();
        const int insertedSubtype = inserted->GetSubType();
        const CScoreRegeneration& regeneration = MidiScoreRegeneration();
        std::vector<CMidiMeasure*> measures;
        if (dynamic_cast<CMidiNote*>(inserted)) {
            if (regeneration.collect)
                regeneration.collect(inserted, measures);
        } else {
            // Events other than notes affect just the bar they were put in.
            measures.push_back(measure);
        }
        if (regeneration.regenerate)
            regeneration.regenerate(transaction, measures);
        // Time, status and subtype identify the event, since the old pointer may be dead. If none
        // is found, nothing gets marked or edited below.
        inserted = m_track->FindEventAt(insertedTime, insertedStatus, insertedSubtype);
    }
    midi->RefreshChannelAllocation();
    transaction->End();
    if (regenerated)
        RefreshScoreAfterStep(*score, transaction, nullptr);
    if (inserted) {
        // Marked before the update, so that the refill shows the new event as selected.
        midi->UnmarkAll(true);
        inserted->Mark();
    }
    UpdateAll();
    // The new event's row becomes the edited one.
    const int row = inserted ? FindRow(inserted) : -1;
    if (IsValidRow(row)) {
        std::fill(m_selected.begin(), m_selected.end(), 0);
        SetRowSelected(row, true);
        m_caret = m_anchor = row;
        // The refill may have left or reopened an edit, and BeginEdit needs the editor slots free.
        EndEdit();
        BeginEdit(row);
    }
}

// ======================================================================
// Scrolling and painting

int CMidiEventListBox::SetRedraw(int redraw)
{
    // Returning the old state lets calls nest: RestoreSelection inside Refill gets 0 back and
    // restores 0, so painting resumes only when Refill itself finishes.
    const int previous = m_redraw;
    m_redraw = redraw;
    viewport()->setUpdatesEnabled(redraw != 0);
    if (redraw)
        viewport()->update();
    return previous;
}

void CMidiEventListBox::UpdateScrollRange()
{
    const int visible = GetVisibleRowCount();
    // The last row can come to the top (a scroll to a time past the end shows it there).
    verticalScrollBar()->setRange(0, std::max(0, GetRowCount() - 1));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    int width = 0;
    // QRect::right() is the last pixel inside the column, hence the added 1: a column at 120 that
    // is 40 wide gives 160.
    for (const QRect& column : m_columns)
        width = std::max(width, column.right() + 1);
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
}

void CMidiEventListBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    PlaceEditors();
}

// Row positions are computed from the scroll values at each paint, so a scroll repaints the
// viewport and moves the editors instead of shifting pixels.
void CMidiEventListBox::scrollContentsBy(int, int dy)
{
    viewport()->update();
    PlaceEditors();
    // Only the user's scrolling synchronises the other views, not a scroll to a time.
    const bool user = m_userScroll;
    // Used up by one scroll, so that a later programmatic scroll does not count as the user's.
    m_userScroll = false;
    if (dy != 0 && user && m_owner && IsValidRow(GetTopIndex()))
        m_owner->OnListScrolled(GetRowTime(GetTopIndex()));
}

void CMidiEventListBox::wheelEvent(QWheelEvent* event)
{
    m_userScroll = true;
    QAbstractScrollArea::wheelEvent(event);
    // Cleared here too, because a wheel turn at the end of the range scrolls nothing and
    // scrollContentsBy would not reset the flag.
    m_userScroll = false;
}

// With row 10 on top and a height of 16, y 40 is row 12. Below the last row the result is -1.
int CMidiEventListBox::RowAt(int y) const
{
    const int row = GetTopIndex() + y / std::max(1, m_itemHeight);
    return IsValidRow(row) ? row : -1;
}

void CMidiEventListBox::PlaceEditors()
{
    if (!m_edited)
        return;
    const int row = FindRow(m_edited);
    const int top = (row - GetTopIndex()) * m_itemHeight;
    // An event without a row gives -1, which lies above any top index, so its editors are hidden.
    const bool visible = row >= GetTopIndex() && top < viewport()->height();
    // Column rectangles are stored unscrolled, and painting applies the same shift, so editors and
    // cells stay aligned.
    const int dx = -horizontalScrollBar()->value();
    const int count = std::min(m_edited->GetParamCount(), kColumns);
    for (int i = 0; i < count; ++i) {
        QWidget* editor = m_editors[static_cast<std::size_t>(i)];
        QRect cell = m_columns[static_cast<std::size_t>(i)].translated(dx, 0);
        cell.setTop(top);
        cell.setHeight(m_itemHeight);
        // The last cell reaches the viewport's right edge however far the view is scrolled.
        if (i == count - 1 || i == kColumns - 1)
            cell.setRight(viewport()->width() - 1);
        m_cells[static_cast<std::size_t>(i)] = cell;
        if (editor) {
            editor->setGeometry(cell);
            editor->setVisible(visible);
        }
    }
}

void CMidiEventListBox::DrawRow(QPainter& painter, int row, const QRect& rowRect)
{
    CMidiTrackEvent* event = GetRowEvent(row);
    if (!event)
        return;
    const bool selected = IsRowSelected(row);
    const bool focused = selected && row == m_caret;
    const QColor& brush = selected ? m_selectedBrush : m_rowBrush;
    const int count = std::min(event->GetParamCount(), kColumns);
    const bool lyric = event->GetStatus() == kMidiMeta && event->GetSubType() == 5;
    const int dx = -horizontalScrollBar()->value();
    for (int i = 0; i < count; ++i) {
        QRect cell = m_columns[static_cast<std::size_t>(i)].translated(dx, 0);
        cell.setTop(rowRect.top());
        cell.setBottom(rowRect.bottom());
        const bool last = i == kColumns - 1 || i == count - 1;
        if (last)
            cell.setRight(rowRect.right());
        const bool editorHere = event == m_edited && m_editors[static_cast<std::size_t>(i)];
        // A cell covered by an editor is not drawn in the focused row; it keeps the background
        // from DrawRows and its border lines.
        if (!(focused && editorHere)) {
            painter.fillRect(cell, brush);
            const QString text = QString::fromStdString(event->GetParamText(i, Layer()));
            const QRect textRect = cell.adjusted(m_leftMargin, 0, -m_rightMargin, 0);
            const int width = painter.fontMetrics().horizontalAdvance(text);
            // Inner columns are right-aligned if the text fits. Longer text is left-aligned so
            // that its beginning shows, and so are the first and last cells and a lyric's columns
            // from 5 on.
            const bool right = i != 0 && !last && width < textRect.width() && !(lyric && i >= 5);
            painter.setPen(Qt::black);
            painter.drawText(textRect, Qt::TextSingleLine | Qt::AlignVCenter | Qt::TextDontClip |
                                           (right ? Qt::AlignRight : Qt::AlignLeft),
                             text);
        }
        if (i > 0) {
            painter.setPen(m_separator);
            painter.drawLine(cell.left(), cell.top(), cell.left(), cell.bottom());
        }
        painter.setPen(m_rowLine);
        painter.drawLine(cell.left(), cell.top(), cell.right(), cell.top());
        painter.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    }
}

void CMidiEventListBox::DrawRows(QPainter& painter, const QRect& area)
{
    // This fill also covers the space below the last row, which nothing else paints.
    painter.fillRect(area, m_rowBrush);
    if (!m_gdiReady || m_busy)
        return;
    painter.setFont(m_font);
    const int top = GetTopIndex();
    // The extra row covers one cut off at the bottom: 100 pixels at a height of 16 hold 6 whole
    // rows and part of another.
    const int visible = area.height() / std::max(1, m_itemHeight) + 1;
    for (int row = top; row < GetRowCount() && row <= top + visible; ++row) {
        const QRect rowRect(0, (row - top) * m_itemHeight, area.width(), m_itemHeight);
        DrawRow(painter, row, rowRect);
    }
}

void CMidiEventListBox::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    DrawRows(painter, viewport()->rect());
}

// Paints the rows as on screen, without the editor widgets. The size is at least 1 by 1 because
// QPainter cannot draw on an empty image.
QImage CMidiEventListBox::RenderRows()
{
    QImage image(viewport()->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter painter(&image);
    DrawRows(painter, image.rect());
    return image;
}

// ======================================================================
// Mouse and keys

void CMidiEventListBox::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    // A click below the last row takes the focus but leaves the selection alone.
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0)
        ClickRow(row, event->modifiers());
}

void CMidiEventListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0)
        DoubleClickRow(row);
}

void CMidiEventListBox::keyPressEvent(QKeyEvent* event)
{
    int row = m_caret;
    switch (event->key()) {
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_PageUp: row -= GetVisibleRowCount(); break;
    case Qt::Key_PageDown: row += GetVisibleRowCount(); break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = GetRowCount() - 1; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (m_rows.empty())
        return;
    // Stepping past either end stays on the first or last row, and a caret of -1 leads to a valid
    // row.
    row = std::clamp(row, 0, GetRowCount() - 1);
    // The view scrolls just far enough, and before ClickRow, so that editors opened there are
    // placed in view. With 6 visible rows from row 0, going to row 8 makes row 3 the top.
    if (row < GetTopIndex())
        SetTopIndex(row);
    else if (row >= GetTopIndex() + GetVisibleRowCount())
        SetTopIndex(row - GetVisibleRowCount() + 1);
    // Only Shift is passed on; with Ctrl, ClickRow would toggle the row reached instead of
    // selecting it.
    ClickRow(row, event->modifiers() & Qt::ShiftModifier);
}
