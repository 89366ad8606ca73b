/*
 * Lays out one MIDI part as rows of notes and turns mouse drags and commands into edits of it.
 * BuildMeasureRects refreshes each track's key range, and AddItemRects then places the notes by
 * it; KeyAtY and KeyToY use the same ranges to map between pointer and key. A note drag runs from
 * OverviewHover, which sets the edge code, through OverviewButtonDown and MouseMoveAt to
 * OverviewButtonUp, with its state in m_editedNote, m_editKind and m_currentTime. Full updates
 * rebuild the rectangles, so code that needs one looks it up again by its note. What the overview
 * does not handle itself goes to CMidiViewBase.
 */
#include "midiviews/MidiOverView.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/StepLayout.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "playback/NoteAudition.h"
#include "midi/convert/MidiQuantizer.h"
#include "midi/convert/ScoreRegeneration.h"
#include "midi/MidiClipboard.h"
#include "score/Score.h"

namespace {

// The first three also serve as m_editKind during a drag, where 0 means no edit, and are passed to
// the transaction's Begin.
constexpr int kLabelStart = 44152;
constexpr int kLabelDuration = 44153;
constexpr int kLabelMove = 44154;
constexpr int kLabelSnap = 44198;

// A null part counts as unmarked and null tracks are stepped over, so commands can ask without
// checking first.
bool HasMarked(const CMidiPart* part)
{
    for (int t = 0; part && t < part->GetTrackCount(); ++t) {
        const CMidiTrack* track = part->GetTrack(t);
        for (int m = 0; track && m < track->GetMeasureCount(); ++m)
            if (track->GetMeasure(m)->HasMarked())
                return true;
    }
    return false;
}

QColor NoteInstrumentColour(const CMidiNote* note)
{
    // The colour is packed with red in the lowest byte: 0xFF8040 gives red 0x40, green 0x80 and
    // blue 0xFF. A note without an instrument comes out black.
    const CMidiInstrument* instrument = note->GetInstrument();
    const uint32_t c = instrument ? instrument->GetColour() : 0;
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

CMidiOverView::CMidiOverView(CDocument* document, CScoreDocModel* model, QWidget* parent)
    : CMidiViewBase(document, model, parent)
{
    SetScales(0.25, 0.25);
    SetBackgroundColour(QColor(255, 255, 255));
    m_showTrack0 = false;
    // An interval of 0 fires on each pass of the event loop. While the timer runs during a drag, a
    // pointer held still where autoscroll applies sends no move events, so the drag step is
    // repeated from the global cursor position.
    m_dragScroll.setInterval(0);
    QObject::connect(&m_dragScroll, &QTimer::timeout, viewport(), [this] {
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        if (GetAutoScrollStep(p.x(), p.y()) != QPoint())
            MouseMoveAt(p);
    });
}

CMidiOverView::~CMidiOverView() = default;

// ---- part and rows

void CMidiOverView::SetPart(CMidiPart* part)
{
    CMidiViewBase::SetPart(part);
    CMidi* midi = GetMidi();
    if (part && part->GetTrack(0))
        part->GetTrack(0)->RecomputeNoteRange();
    // Row 0 starts hidden and is switched on here when the part has no separate track 0. The flag
    // is not switched off again for a later part; the update is needed because the first row has
    // changed.
    if (midi && !KeepsSeparateTrack0(midi, part) && !m_showTrack0) {
        m_showTrack0 = true;
        OnUpdate(nullptr, kMidiHintFull, nullptr);
    }
}

void CMidiOverView::OnUpdate(CDocView* sender, int hint, void* hintObject)
{
    // Without a part there is nothing to lay out, so the base does not see the update either.
    if (!m_part)
        return;
    CMidiViewBase::OnUpdate(sender, hint, hintObject);
}

int CMidiOverView::GetRowCount() const
{
    return m_part ? m_part->GetTrackCount() : 0;
}

CMidiMeasure* CMidiOverView::GetRowMeasure(CMidiSystem* system, int row) const
{
    return system && row >= 0 ? system->GetMeasure(row) : nullptr;
}

std::string CMidiOverView::GetToolTipText(CMidiRect* item) const
{
    const CMidiTrackEvent* event = item ? item->GetEvent() : nullptr;
    return event ? event->GetDisplayName() : std::string();
}

// Widens the range to whole octaves plus a margin and fits it into kRowUnits. Keys 60 to 72 give
// 58 to 86, a span of 28 and a scale of 256 / 28, about 9.14. A track without notes passes -1
// twice; the division truncates to 0, so it gets -2 to 14 and a scale of 16. The fallback span of
// 12 is reached only if the lowest key lies at least two octaves above the highest.
CMidiOverView::KeyRange CMidiOverView::ComputeKeyRange(int lowestKey, int highestKey)
{
    KeyRange range;
    range.lowest = 12 * (lowestKey / 12) - 2;
    range.highest = 12 * (highestKey / 12) + 14;
    int span = range.highest - range.lowest;
    if (span < 1)
        span = 12;
    range.scale = static_cast<double>(kRowUnits) / span;
    return range;
}

const CMidiOverView::KeyRange* CMidiOverView::GetKeyRange(int row) const
{
    // The pointer leads into m_keyRanges, so it must not be kept across BuildMeasureRects, which
    // assigns the vector anew.
    return row >= 0 && row < static_cast<int>(m_keyRanges.size()) ? &m_keyRanges[static_cast<std::size_t>(row)]
                                                                    : nullptr;
}

void CMidiOverView::BuildMeasureRects()
{
    m_filled.clear();
    if (m_part) {
        // Note ranges and the size of m_keyRanges must be ready before the base builds:
        // AddItemRects derives each row's scale from the former and turns away rows beyond the
        // latter.
        for (int t = 0; t < m_part->GetTrackCount(); ++t)
            if (CMidiTrack* track = m_part->GetTrack(t))
                track->RecomputeNoteRange();
        m_keyRanges.assign(static_cast<std::size_t>(std::max(0, GetRowCount())), KeyRange());
    }
    CMidiViewBase::BuildMeasureRects();
    // The map holds plain measure pointers and serves a single build, so it is emptied once that
    // build is over.
    m_filled.clear();
}

void CMidiOverView::AddItemRects(CMidiMeasureRect& rect, CMidiMeasure* measure, int row)
{
    if (!measure || row < 0 || row >= static_cast<int>(m_keyRanges.size()))
        return;
    const CMidiTrack* track = measure->GetTrack();
    const KeyRange range = track ? ComputeKeyRange(track->GetLowestKey(), track->GetHighestKey())
                                 : ComputeKeyRange(-1, -1);
    // The range is stored before the test for repeated bars, so the row keeps a valid scale even
    // where no notes are added.
    m_keyRanges[static_cast<std::size_t>(row)] = range;
    // A later pass of a repeated bar stays empty.
    if (!m_filled.emplace(measure, true).second)
        return;
    const int barLength = rect.right - rect.left;
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        CMidiTrackEvent* event = measure->GetEvent(i);
        auto* note = dynamic_cast<CMidiNote*>(event);
        if (!note || note->GetStatus() != kMidiNote || !IsEventShown(*note))
            continue;
        // Edit mode shows the entered times and otherwise the sounding ones; NoteTime makes the
        // same choice for absolute times, and the two must agree for a drag to start where the
        // note is drawn.
        const int time = IsEditMode() ? note->GetEnteredTime() : note->GetTime();
        const int length = IsEditMode() ? note->GetEnteredDuration() : note->GetDuration();
        if (time < 0)
            continue;
        // Ending the loop instead of skipping the note relies on the bar's events being in order
        // of time.
        if (time >= barLength)
            break;
        if (length <= 0)
            continue; // a note of no length is stepped over, the rest of the bar still shows
        // A note reaches one key step above and below its own line, and y grows downwards. Key 60
        // with lowest 58 and scale 9.14 has g = 2, so top is 256 - 27 = 229 and bottom is 256 - 9
        // = 247.
        const int g = note->GetKey() - range.lowest;
        int top = kRowUnits - static_cast<int>((g + 1) * range.scale);
        int bottom = kRowUnits - static_cast<int>((g - 1) * range.scale);
        // Notes lower than 6 units gain 3 on each side, and what would pass a row edge is added on
        // the other side. In a range of -2 to 110 key 0 spans 250 to 254; it grows to 247 to 257
        // and is then shifted to 246 to 256.
        if (bottom - top < 2 * kMinHalfHeight) {
            top -= kMinHalfHeight;
            if (top < 0) {
                bottom -= top;
                top = 0;
            }
            bottom += kMinHalfHeight;
            if (bottom > kRowUnits) {
                top -= bottom - kRowUnits;
                bottom = kRowUnits;
            }
        }
        auto item = std::make_unique<CMidiRect>(event, time, top, time + length, bottom);
        const QColor colour = NoteInstrumentColour(note);
        item->fillColour = colour;
        item->frameColour = colour;
        CMidiRect* added = rect.AddItem(std::move(item));
        // A tied piece is linked only if its predecessor already has a rectangle, so the pieces
        // have to be laid out in order.
        if (CMidiNote* previous = note->GetTiePrevious())
            if (CMidiRect* piece = FindRect(previous))
                added->SetPrevious(piece);
    }
}

void CMidiOverView::DrawRowHeader(QPainter& painter, int top, int bottom, int row)
{
    if (!m_part)
        return;
    painter.setPen(Qt::black);
    // The line under the row is drawn before the track is looked up, so a row with a null track is
    // still closed off.
    painter.drawLine(0, bottom, GetHeaderWidth() - 1, bottom);
    const CMidiTrack* track = m_part->GetTrack(row);
    if (!track)
        return;
    const QRect box = QRect(0, top, GetHeaderWidth(), bottom - top).adjusted(3, 3, -3, -3);
    const QString label = painter.fontMetrics().elidedText(QString::fromStdString(track->GetLabel(true)),
                                                           Qt::ElideRight, std::max(0, box.width()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
}

// ---- keys and rows

int CMidiOverView::KeyAtY(int y, int row) const
{
    // Inverts the vertical mapping of AddItemRects, measured from the bottom of the row's first
    // bar. A point 18 units above it, with scale 9.14 and lowest 58, gives 1 + 58 = 59, as the
    // fraction is cut off. A row without a range or rectangles gives 0, which is also a real key,
    // and the result is not limited to 0 to 127.
    const KeyRange* range = GetKeyRange(row);
    const auto& list = GetRowRects(row);
    if (!range || list.empty() || range->scale <= 0)
        return 0;
    const int d = ClientToTime(GetHeaderWidth(), y).y();
    return static_cast<int>((list.front()->bottom - d) / range->scale) + range->lowest;
}

int CMidiOverView::KeyToY(int key, int row) const
{
    const KeyRange* range = GetKeyRange(row);
    const auto& list = GetRowRects(row);
    if (!range || list.empty())
        return 0;
    // This is the line through the middle of a note's rectangle, not its top edge.
    return TimeToClient(0, list.front()->bottom - static_cast<int>((key - range->lowest) * range->scale)).y();
}

CMidiTrack* CMidiOverView::GetSingleMarkedTrack() const
{
    CMidiTrack* found = nullptr;
    // Starts at the first shown row, so a marked but hidden track 0 neither counts nor gets in the
    // way. None and several marked tracks both give null.
    for (int r = GetFirstRow(); m_part && r < GetRowCount(); ++r) {
        CMidiTrack* track = m_part->GetTrack(r);
        if (!track || !track->IsMarked())
            continue;
        if (found)
            return nullptr;
        found = track;
    }
    return found;
}

CMidiTrack* CMidiOverView::HeaderTrackAt(QPoint p) const
{
    // The ruler's corner and the note area are excluded, so a null result tells the callers to
    // treat the point as ordinary content.
    if (!m_part || p.x() >= GetHeaderWidth() || p.y() <= GetRulerHeight())
        return nullptr;
    const int row = GetRowAt(p.y());
    if (row < GetFirstRow() || row >= GetRowCount())
        return nullptr;
    return m_part->GetTrack(row);
}

// ---- mouse

Qt::CursorShape CMidiOverView::OverviewHover(int x, int y)
{
    // Leaves the handle in m_overviewEdge for OverviewButtonDown: 1 for the left edge, 4 for the
    // right, 15 for a move and 0 for none. It has to run at the pressed point before that method
    // does.
    Qt::CursorShape cursor = UpdateHover(x, y);
    const int code = GetEdgeCode();
    // Only the left edge, the right edge and the inside are handles here; a note too
    // narrow for its side edges (5) moves as well.
    if (code == 1 || code == 4)
        m_overviewEdge = code;
    else
        m_overviewEdge = code ? 15 : 0;
    if (m_overviewEdge == 15 && GetHoveredItem())
        cursor = Qt::SizeAllCursor;
    return cursor;
}

int CMidiOverView::NoteTime(const CMidiNote* note) const
{
    return IsEditMode() ? note->GetEnteredAbsoluteTime() : note->GetAbsoluteTime();
}

CMidiBox CMidiOverView::ItemDocRect() const
{
    // The rectangle is looked up by note each time, because a full update during the drag replaces
    // the rectangles while the note stays. A note that is not shown gives an empty box.
    CMidiRect* item = m_editedNote ? FindRect(m_editedNote) : nullptr;
    return item ? item->GetDocRect() : CMidiBox();
}

void CMidiOverView::OverviewButtonDown(QPoint p)
{
    CMidiRect* item = GetHoveredItem();
    CMidiTrackEvent* event = item ? item->GetEvent() : nullptr;
    auto* note = dynamic_cast<CMidiNote*>(event);
    const CMidiTrack* track = event ? event->GetTrack() : nullptr;
    // A drag needs a real note on an editable track, in edit mode, with no other mouse mode under
    // way. IsDragging is asked of the base explicitly, since the override would include this
    // class's own drag. Other presses are left to the base.
    if (!note || note->GetStatus() != kMidiNote || !m_overviewEdge || !IsEditMode() || IsShuttleMode() ||
        CMidiViewBase::IsDragging() || IsZoomTool() || !track || !track->IsEditable()) {
        LeftButtonDown(p);
        return;
    }
    // Tied pieces are edited as one note through the first of the chain, whichever piece was hit.
    // If that first piece has no rectangle, the grabbed one serves for the pointer offset.
    CMidiNote* first = note->GetFirstTiedNote();
    CMidiRect* firstRect = FindRect(first);
    if (!firstRect)
        firstRect = item;
    m_editKind = m_overviewEdge == 1 ? kLabelStart : m_overviewEdge == 4 ? kLabelDuration : kLabelMove;
    m_dragPoint = p;
    const QRect client = DocToClientRect(firstRect->GetDocRect());
    m_grabX = p.x() - client.left();
    m_grabY = p.y() - client.top();
    // The transaction is opened at the press, before any live key change, so each way out of the
    // drag has to close it; EndDrag does not.
    if (CScoreDocModel* model = GetDocModel())
        if (CEditTransaction* transaction = model->GetEditTransaction())
            transaction->Begin(m_editKind);
    m_editedNote = first;
    m_dragging = true;
    m_firstDragStep = true;
    const int start = NoteTime(first);
    // m_currentTime becomes the time being dragged and m_otherEnd the opposite end. For a note at
    // 480 lasting 240, dragging the end gives 720 and 480; dragging the start or the whole note
    // gives 480 and 720.
    m_referenceTime = m_currentTime = m_otherEnd = start;
    const int layer = IsEditMode() ? kMidiEnteredLayer : 0;
    if (m_editKind == kLabelDuration)
        m_currentTime += first->GetTiedDuration(layer);
    else
        m_otherEnd += first->GetTiedDuration(layer);
    // Snapping is measured from the dragged end's original time, so the reference is set again
    // after the duration has been added.
    m_referenceTime = m_currentTime;
    // The grab brings in the release even outside the viewport; EndDrag gives it back.
    viewport()->grabMouse();
    SetToolTipText(std::string(), false);
    m_dragScroll.start();
}

void CMidiOverView::MouseMoveAt(QPoint p)
{
    // Both mouse moves and the scroll timer arrive here, and without a note drag they go on to the
    // base.
    if (!m_part || !m_dragging || !m_editedNote || !m_editKind) {
        if (m_part && !m_dragging && !GetHoveredItem())
            SetToolTipText(std::string(), false);
        CMidiViewBase::MouseMoveAt(p);
        return;
    }
    CMidiBox box = ItemDocRect();
    const QPoint step = GetAutoScrollStep(p.x(), p.y());
    // The scroll step is taken off the pointer, and the same step is handed to DrawDragFeedback
    // with the boxes.
    const QPoint corrected = p - step;
    const int length = box.right - box.left;
    if (m_editKind == kLabelStart || m_editKind == kLabelDuration) {
        // The start stays before the end, the end after the start.
        const bool start = m_editKind == kLabelStart;
        int t = SnapTime(ClientToTime(corrected.x(), corrected.y()).x(), m_referenceTime);
        // A time that would close or reverse the note is dropped in favour of the last good one.
        // With the end at 720 and the start now at 480, a snapped 720 leaves 480, while -30
        // becomes 0.
        if (start && (std::max(0, t) == m_currentTime || t >= m_otherEnd))
            t = m_currentTime;
        else if (start)
            t = std::max(0, t);
        else if (t <= m_otherEnd)
            t = m_currentTime;
        CMidiBox from = box, to = box;
        (start ? from.left : from.right) = m_currentTime;
        (start ? to.left : to.right) = t;
        // On the first step no earlier outline exists, so an empty box stands for the previous
        // position.
        DrawDragFeedback(m_firstDragStep ? CMidiBox() : from, to, step);
        m_currentTime = t;
    } else {
        CMidiTrack* track = m_editedNote->GetTrack();
        const int row = track ? m_part->GetTrackIndex(track) : -1;
        const int k = std::clamp(KeyAtY(p.y(), row), 0, 127);
        if (k != m_editedNote->GetKey()) {
            const int y = p.y();
            const int distance = std::abs(KeyToY(k, row) - y);
            // The key changes only if the pointer is at least as near to its line as to both
            // neighbouring lines; until then the note keeps its present key.
            if (distance <= std::abs(KeyToY(k + 1, row) - y) && distance <= std::abs(KeyToY(k - 1, row) - y)) {
                CScoreDocModel* model = GetDocModel();
                CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
                // The key is changed in the note at once, so it is heard and shown during the
                // drag, whereas the new time stays in m_currentTime until the button is released.
                SetNoteLive(m_editedNote, k, m_editedNote->GetVelocity());
                AuditionNote(k, m_editedNote->GetEnteredDuration() / 2, m_editedNote->GetInstrument(), false);
                if (model)
                    model->UpdateMidiViews(static_cast<CDocView*>(this), kMidiHintFull, nullptr);
                OnUpdate(nullptr, kMidiHintFull, nullptr);
                // The rebuild may leave the note without a rectangle. Then the drag cannot go on,
                // so the transaction is ended and the drag state dropped.
                if (!FindRect(m_editedNote)) {
                    if (transaction)
                        transaction->End();
                    EndDrag();
                    return;
                }
                // The old box belongs to the layout before the rebuild. The immediate repaint also
                // removes the drawn outline, so the next feedback counts as a first step again.
                box = ItemDocRect();
                repaint();
                m_firstDragStep = true;
            }
        }
        // Taking off the grab offset snaps the note's left edge and not the pointer: grabbed 10
        // pixels in, a pointer at 110 places the note from 100. The time does not go below 0.
        const int t = std::max(0, SnapTime(ClientToTime(corrected.x() - m_grabX, corrected.y() - m_grabY).x(),
                                           m_referenceTime));
        CMidiBox from = box, to = box;
        from.left = m_currentTime;
        from.right = m_currentTime + length;
        to.left = t;
        to.right = t + length;
        DrawDragFeedback(m_firstDragStep ? CMidiBox() : from, to, step);
        m_currentTime = t;
    }
    m_dragPoint = corrected;
    m_firstDragStep = false;
}

void CMidiOverView::EndDrag()
{
    // Clears the note and the edit kind, so a caller that still needs them must copy them first.
    // The transaction is left to the caller.
    m_dragging = false;
    m_editedNote = nullptr;
    m_editKind = 0;
    m_dragScroll.stop();
    ClearDragFeedback();
    viewport()->releaseMouse();
}

void CMidiOverView::OverviewButtonUp(QPoint p)
{
    m_dragScroll.stop();
    if (m_dragging && m_editedNote && m_editKind) {
        CMidi* midi = GetMidi();
        if (midi)
            midi->UnmarkAll(true);
        CMidiNote* note = m_editedNote;
        // Whether the track belongs to a staff is read before the edit is applied and handed to
        // EndNoteEdit afterwards.
        const bool linked = note->GetTrack() && note->GetTrack()->GetStaff();
        const bool changed = ApplyNoteEdit(note, m_editKind, m_currentTime);
        EndNoteEdit(linked);
        // A press and release that changed nothing acts as a click: the note is marked and
        // playback will start from it. The note pointer is used again only in this case.
        if (!changed) {
            note->Mark();
            SetPlayStartAt(NoteTime(note));
        }
        // The drag is closed before the updates, so they do not run with the note still held as
        // being edited.
        EndDrag();
        if (CScoreDocModel* model = GetDocModel())
            model->UpdateMidiViews(static_cast<CDocView*>(this), kMidiHintFull, nullptr);
        OnUpdate(nullptr, kMidiHintFull, nullptr);
        return;
    }
    if (m_dragging) {
        // A drag without an edit ends here too.
        EndDrag();
        return;
    }
    if (!CMidiViewBase::IsDragging() && !IsZoomTool())
        if (CMidiTrack* track = HeaderTrackAt(p))
            if (CMidi* midi = GetMidi()) {
                // A click on a row header replaces all marks with those of its track.
                midi->UnmarkAll(true);
                track->MarkAll(true);
                if (GetDocument())
                    GetDocument()->UpdateAllViews(nullptr, kMidiHintEvents);
                InvalidateContent();
                return;
            }
    LeftButtonUp(p);
}

void CMidiOverView::OverviewDoubleClick(QPoint p)
{
    if (!IsZoomTool() && !IsDragging())
        if (CMidiTrack* track = HeaderTrackAt(p)) {
            // The first click's release has marked the whole track, so those marks are removed
            // before the piano roll is asked for.
            track->UnmarkAll(true);
            if (GetDocument())
                GetDocument()->UpdateAllViews(nullptr, kMidiHintEvents);
            if (m_actions)
                m_actions->OpenPianoRoll(m_part, track);
            return;
        }
    // Unlike a press, a double click has not refreshed the hover yet, so that is done before the
    // base acts on it.
    OverviewHover(p.x(), p.y());
    DoubleClickAt(p);
}

void CMidiOverView::OverviewRightButtonUp(QPoint p)
{
    if (!IsZoomTool() && !IsDragging() && GetDocument())
        if (CMidiTrack* track = HeaderTrackAt(p)) {
            if (m_actions)
                m_actions->EditTrackProperties(track, this);
            return;
        }
    RightButtonUp(p);
}

void CMidiOverView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // The hover is taken at the pressed point, so no earlier mouse move is needed. During a
        // drag it is left alone, since it would overwrite the edge code.
        if (!IsDragging())
            viewport()->setCursor(OverviewHover(p.x(), p.y()));
        OverviewButtonDown(p);
    }
    event->accept();
}

void CMidiOverView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        OverviewButtonUp(p);
    else if (event->button() == Qt::RightButton)
        OverviewRightButtonUp(p);
    event->accept();
}

void CMidiOverView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OverviewDoubleClick(event->position().toPoint());
    event->accept();
}

void CMidiOverView::MarkInRect(const QRect& clientRect)
{
    // The rectangle replaces the existing marks instead of adding to them.
    if (m_part)
        if (CMidi* midi = GetMidi())
            midi->UnmarkAll(true);
    CMidiViewBase::MarkInRect(clientRect);
}

bool CMidiOverView::IsDragging() const
{
    return m_dragging || CMidiViewBase::IsDragging();
}

// ---- commands

void CMidiOverView::Snap(int command)
{
    CMidi* midi = GetMidi();
    if (!midi)
        return;
    // The snap setting is stored even if there is nothing to quantise, and before GetSnapTicks
    // below, which has to return the new grid.
    midi->SetSnap(command);
    if (!m_part || !IsEditMode() || !HasMarked(m_part))
        return;
    CScoreDocModel* model = GetDocModel();
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    if (!transaction)
        return;
    transaction->Begin(kLabelSnap);
    // The quantiser takes the selected events: the marked ones.
    m_part->DeselectAll(true);
    for (int t = 0; t < m_part->GetTrackCount(); ++t) {
        const CMidiTrack* track = m_part->GetTrack(t);
        for (int m = 0; track && m < track->GetMeasureCount(); ++m)
            track->GetMeasure(m)->SelectMarked();
    }
    const int grid = GetSnapTicks();
    CMidiQuantizer quantizer;
    PrepareSnapQuantizer(quantizer, transaction);
    quantizer.QuantizePartOnOff(m_part, grid, grid);
    m_part->DeselectAll(true);
    // The score part is regenerated inside the transaction, so it belongs to the same step as the
    // MIDI change. The score refresh waits until the transaction has ended.
    if (m_part->GetScorePart())
        RegeneratePartFromMidi(m_part, transaction);
    transaction->End();
    if (CScore* score = m_part->GetScorePart() ? midi->GetScore() : nullptr)
        RefreshScoreAfterStep(*score, transaction, m_part->GetScorePart());
    if (model)
        model->UpdateMidiViews(static_cast<CDocView*>(this), kMidiHintFull, nullptr);
    OnUpdate(nullptr, kMidiHintFull, nullptr);
}

bool CMidiOverView::OnCommand(int id)
{
    CMidi* midi = GetMidi();
    // Edits are held back during playback in timer data mode. The handled commands still return
    // true then, so they do not fall through to the base.
    const bool edit = IsEditMode() && !(midi && midi->IsPlayingInTimerDataMode());
    auto refresh = [this] { OnUpdate(nullptr, kMidiHintFull, nullptr); };
    switch (id) {
    case ID_MIDI_SHOW_TRACK0:
        m_showTrack0 = !m_showTrack0;
        refresh();
        return true;
    case ID_MIDI_NEXT_PAGE:
    case ID_MIDI_PREVIOUS_PAGE:
        if (m_part && midi) {
            CMidiPart* other = id == ID_MIDI_NEXT_PAGE ? midi->GetNextPart(m_part) : midi->GetPreviousPart(m_part);
            if (other) {
                SetPart(other);
                // SetPart updates the view by itself only when it switches row 0 on, so the
                // refresh is needed for the other cases.
                refresh();
            }
        }
        return true;
    case ID_MIDI_COPY:
        CopyPart();
        return true;
    case ID_MIDI_CUT:
        if (edit)
            Cut();
        return true;
    case ID_MIDI_DELETE:
        if (edit)
            Delete();
        return true;
    case ID_MIDI_PASTE:
        if (edit && midi)
            Paste(std::max(0, midi->GetPlayStartTime()));
        return true;
    case ID_MIDI_PASTE_SPECIAL:
        if (edit && midi) {
            const int source = MidiClipboard().GetFirstTrackIndex();
            // A clipboard without a first track index gives a negative number; the first shown row
            // then takes its place.
            PasteSpecial(std::max(0, midi->GetPlayStartTime()), source < 0 ? GetFirstRow() : source, this);
        }
        return true;
    case ID_MIDI_SELECT_ALL:
        if (midi && m_part) {
            midi->UnmarkAll(true);
            m_part->MarkAll(true);
            if (CScoreDocModel* model = GetDocModel())
                model->UpdateMidiViews(nullptr, kMidiHintEvents, nullptr);
            InvalidateContent();
        }
        return true;
    case ID_MIDI_DELETE_TRACK: {
        CMidiTrack* track = GetSingleMarkedTrack();
        CScoreDocModel* model = GetDocModel();
        CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
        // m_part needs no test of its own, because GetSingleMarkedTrack returns a track only if
        // there is a part.
        if (track && m_part->CanDeleteTrack(track) && transaction) {
            track->DeleteTrackAsEdit(transaction);
            model->UpdateMidiViews(static_cast<CDocView*>(this), kMidiHintFull, nullptr);
            refresh();
        }
        return true;
    }
    case ID_MIDI_VELOCITY_DURATION:
        if (edit)
            VelocityDuration(this);
        return true;
    default:
        break;
    }
    // Outside editing the snap commands go to the base, so the marked notes are not quantised.
    if (id >= ID_MIDI_SNAP_FIRST && id <= ID_MIDI_SNAP_LAST) {
        if (edit)
            Snap(id);
        else
            CMidiViewBase::OnCommand(id);
        return true;
    }
    return CMidiViewBase::OnCommand(id);
}

std::optional<MidiCommandState> CMidiOverView::UpdateCommand(int id) const
{
    CMidi* midi = GetMidi();
    const bool edit = IsEditMode() && !(midi && midi->IsPlayingInTimerDataMode());
    MidiCommandState state;
    switch (id) {
    case ID_MIDI_SHOW_TRACK0:
        // Where track 0 is not kept separate SetPart forces its row on, so the toggle is offered
        // only where it is.
        state.enabled = KeepsSeparateTrack0(midi, m_part);
        state.checked = m_showTrack0 ? 1 : 0;
        return state;
    case ID_MIDI_NEXT_PAGE:
        state.enabled = m_part && midi && midi->GetNextPart(m_part);
        return state;
    case ID_MIDI_PREVIOUS_PAGE:
        state.enabled = m_part && midi && midi->GetPreviousPart(m_part);
        return state;
    case ID_MIDI_COPY:
        state.enabled = HasMarked(m_part);
        return state;
    case ID_MIDI_CUT:
    case ID_MIDI_DELETE:
    case ID_MIDI_VELOCITY_DURATION:
        state.enabled = edit && HasMarked(m_part);
        return state;
    case ID_MIDI_PASTE:
    case ID_MIDI_PASTE_SPECIAL:
        state.enabled = edit && !MidiClipboard().IsEmpty();
        return state;
    case ID_MIDI_SELECT_ALL:
        return state;
    case ID_MIDI_DELETE_TRACK: {
        CMidiTrack* track = GetSingleMarkedTrack();
        state.enabled = track && m_part->CanDeleteTrack(track);
        return state;
    }
    // The snap commands have no case here, so their state comes from the base even though
    // OnCommand handles them.
    default:
        return CMidiViewBase::UpdateCommand(id);
    }
}
