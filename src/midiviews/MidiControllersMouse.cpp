// Drawing into the controllers view's lane with the mouse: velocities along
// a line, tempo changes and controller values, one undo step per drag.

#include <algorithm>

#include <QMouseEvent>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiControllersView.h"
#include "midiviews/MidiFrame.h"
#include "midiviews/MidiPianoRoll.h"
#include "score/Staff.h"

namespace {
// Lane y grows downwards from 0, the highest value, to 127, the lowest, so a pointer above or
// below the lane yields the nearest end value.
int ClampLane(int y)
{
    return std::clamp(y, 0, 127);
}
} // namespace

// Returns null when the view has no document model, so callers test the result before they edit.
CEditTransaction* CMidiControllersView::Transaction() const
{
    CScoreDocModel* model = GetDocModel();
    return model ? model->GetEditTransaction() : nullptr;
}

// ---- Qt events

void CMidiControllersView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        // The hover step has to come before LaneLeftDown, which reads the row and column boundary
        // it leaves behind to tell a resize from a drawing stroke.
        viewport()->setCursor(LaneHover(p.x(), p.y()));
        LaneLeftDown(p);
    }
    event->accept();
}

void CMidiControllersView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (!IsDragging())
        viewport()->setCursor(LaneHover(p.x(), p.y()));
    MouseMoveAt(p);
    event->accept();
}

void CMidiControllersView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        LaneLeftUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        RightButtonUp(event->position().toPoint());
    event->accept();
}

// ---- steps of the mouse

Qt::CursorShape CMidiControllersView::LaneHover(int x, int y)
{
    // UpdateHover sets the boundary indices, where a negative one means none. After the two tests
    // below, just row boundary 0 and column boundaries from 1 up remain, and the cursor falls back
    // to the arrow when neither is left.
    Qt::CursorShape cursor = UpdateHover(x, y);
    // The lane's height and the header's width follow the layout and the other pane.
    if (GetRowBoundary() > 0)
        SetRowBoundary(-1);
    if (GetColumnBoundary() == 0)
        SetColumnBoundary(-1);
    if (GetRowBoundary() < 0 && GetColumnBoundary() < 0)
        cursor = Qt::ArrowCursor;
    return cursor;
}

// Starts a stroke, or hands the press to the base handling when it is on a boundary, outside the
// lane or meant for another mode. A stroke opens one transaction that stays open until LaneLeftUp,
// so all its edits undo together. A velocity press changes nothing yet, because a line needs a
// second point, while tempo and controller presses place their first event at once.
void CMidiControllersView::LaneLeftDown(QPoint p)
{
    const bool boundary = GetRowBoundary() >= 0 || GetColumnBoundary() >= 0;
    const bool inLane = p.x() > GetHeaderWidth() && p.y() > GetRulerHeight();
    if (boundary || !IsEditMode() || !inLane || IsZoomTool() || IsShuttleMode()) {
        LeftButtonDown(p);
        return;
    }
    CEditTransaction* transaction = Transaction();
    // A press in the lane of a track that can't be edited is dropped here, and m_drawing stays
    // false.
    if (!m_track || !m_track->IsEditable() || !transaction)
        return;
    const QPoint q = ClientToTime(p.x(), p.y());
    if (m_kind == kVelocityKind) {
        transaction->Begin(kLabelVelocity);
    } else if (m_kind == kTempoKind) {
        transaction->Begin(kLabelTempo);
        // The pressed height is kept in lane units because a later drag to the left holds the
        // tempo at this level.
        m_pressTempo = q.y();
        SetTempoPoint(q);
    } else {
        transaction->Begin(kLabelController);
        SetControllerPoint(q);
    }
    m_drawing = true;
    m_lastPoint = p;
    // The grab keeps moves and the release coming when the pointer leaves the viewport; LaneLeftUp
    // gives it back.
    viewport()->grabMouse();
}

void CMidiControllersView::MouseMoveAt(QPoint p)
{
    CMidiViewBase::MouseMoveAt(p);
    if (!m_drawing)
        return;
    // m_lastPoint is stored in client pixels, so both ends of the segment are converted here with
    // the same scroll position and scale.
    const QPoint last = ClientToTime(m_lastPoint.x(), m_lastPoint.y());
    const QPoint current = ClientToTime(p.x(), p.y());
    if (m_kind == kVelocityKind)
        DrawVelocityLine(last, current);
    else if (m_kind == kTempoKind)
        DragTempo(last, current);
    else
        DragController(last, current);
    m_lastPoint = p;
}

void CMidiControllersView::LaneLeftUp(QPoint p)
{
    if (!m_drawing) {
        LeftButtonUp(p);
        return;
    }
    m_drawing = false;
    viewport()->releaseMouse();
    // Ending until the level is 0 closes nested levels too, so none outlives the drag.
    if (CEditTransaction* transaction = Transaction())
        while (transaction->GetLevel() > 0)
            transaction->End();
    // Velocity strokes redraw just this view while they run, so the other views learn of the new
    // velocities here, after the transaction has closed.
    UpdateAll(kMidiHintFull);
}

// ---- bar passes

int CMidiControllersView::PassAt(int time) const
{
    // The binary search needs the rects ordered by their right edge. A pass covers its left edge
    // but not its right: with passes 0 to 100 and 100 to 200, time 100 gives index 1. A time
    // before the first pass, after the last or in a gap gives -1.
    const auto& list = GetRowRects(0);
    const auto it = std::partition_point(list.begin(), list.end(), [time](const auto& rect) { return rect->right <= time; });
    if (it == list.end() || time < (*it)->left)
        return -1;
    return static_cast<int>(it - list.begin());
}

CMidiSystem* CMidiControllersView::PassSystem(int pass) const
{
    const auto& list = GetRowRects(0);
    if (pass < 0 || pass >= static_cast<int>(list.size()))
        return nullptr;
    const CMidiMeasure* measure = list[static_cast<std::size_t>(pass)]->GetMeasure();
    return measure ? measure->GetSystem() : nullptr;
}

bool CMidiControllersView::IsFirstPass(int pass) const
{
    const CMidiSystem* bar = PassSystem(pass);
    // A repeated bar has several rects but one start time, so the rect that begins there is its
    // first pass.
    return bar && GetRowRects(0)[static_cast<std::size_t>(pass)]->left == bar->GetStartTime();
}

// ---- set points

void CMidiControllersView::SetTempoPoint(QPoint point)
{
    const int y = ClampLane(point.y());
    const int pass = PassAt(point.x());
    CMidiSystem* bar = PassSystem(pass);
    CEditTransaction* transaction = Transaction();
    // A bar with more than one pass takes no new point, and neither does a time outside the
    // passes, for which PassSystem returned null.
    if (!bar || bar->GetPasses() > 1 || !transaction)
        return;
    const uint32_t microseconds = static_cast<uint32_t>(ConvertTempoMicrosecondsBpm(LaneYToTempo(y)));
    const int32_t t = point.x() - GetRowRects(0)[static_cast<std::size_t>(pass)]->left;
    // Tempo changes live in the bar's base measure, not in the measure of the shown track.
    CMidiMeasure* measure = bar->GetBaseMeasure();
    if (!measure)
        return;
    // A tempo already at this time is changed in place, so drawing over it adds no second event
    // there.
    if (CMidiTempo* tempo = FindTempoAt(measure, t, bar->GetLength()))
        tempo->SetTempoAsEdit(transaction, microseconds);
    else
        InsertMidiTempoEdit(transaction, measure, t, microseconds);
    UpdateAll(kMidiHintFull);
}

void CMidiControllersView::SetControllerIn(CMidiMeasure* measure, CMidiInstrument* instrument, int32_t time,
                                           int controller, int32_t value)
{
    CEditTransaction* transaction = Transaction();
    const CMidiSystem* bar = measure->GetSystem();
    // Without a system the time itself serves as the limit, which still lets the search reach an
    // event at exactly that time.
    if (CMidiControlEvent* event = FindControlEventAt(measure, controller, time, bar ? bar->GetLength() : time))
        event->SetControllerAndValueAsEdit(transaction, controller, value);
    else
        InsertMidiControlEventEdit(transaction, measure, instrument, time, controller, value);
}

void CMidiControllersView::SetControllerPoint(QPoint point)
{
    const int y = ClampLane(point.y());
    const int pass = PassAt(point.x());
    CMidiSystem* bar = PassSystem(pass);
    if (!bar || bar->GetPasses() > 1 || !Transaction() || !m_track)
        return;
    const CMidiMeasureRect& rect = *GetRowRects(0)[static_cast<std::size_t>(pass)];
    CMidiMeasure* measure = rect.GetMeasure();
    // Controller kinds are stored as the controller number plus one.
    const int controller = m_kind - 1;
    // MIDI controllers 0 to 31 have 14-bit values, so the lane's 7 bits go into the upper half. At
    // y 27 the value is 100 for controller 64, but 100 * 128 = 12800 for controller 7.
    const int32_t value = (127 - y) * (controller < 32 ? 128 : 1);
    // The position is taken as a share of the rect's width and scaled to the bar's length; the
    // minimum of 1 prevents a division by zero.
    const int width = std::max(1, rect.right - rect.left);
    const auto t = static_cast<int32_t>(static_cast<double>(point.x() - rect.left) / width * bar->GetLength());
    CMidiInstrument* instrument = m_track->GetFirstInstrument();
    CStaff* staff = m_track->GetStaff();
    if (staff) {
        CMidiFrame* frame = GetFrame();
        auto* roll = frame ? dynamic_cast<CMidiPianoRoll*>(frame->GetOtherPane(this)) : nullptr;
        // On a staff track the instrument comes from the piano roll in the other pane. The cast
        // gives null when that pane is something else.
        instrument = roll ? GetTrackViewInstrument(roll, GetDocModel()) : nullptr;
    }
    if (staff && !instrument) {
        for (int voice = 0; voice < 4; ++voice)
            SetControllerIn(measure, staff->GetVoiceRecord(voice, GetDocModel()), t, controller, value);
    } else {
        SetControllerIn(measure, instrument, t, controller, value);
    }
    if (CMidi* midi = GetMidi())
        midi->RefreshChannelAllocation();
    UpdateAll(kMidiHintFull);
}

// ---- drags

void CMidiControllersView::DrawVelocityLine(QPoint last, QPoint current)
{
    // Equal x would divide by zero in the interpolation below.
    if (last.x() == current.x())
        return;
    QPoint p = last.x() < current.x() ? last : current;
    QPoint q = last.x() < current.x() ? current : last;
    p.setY(ClampLane(p.y()));
    q.setY(ClampLane(q.y()));
    const int pass = PassAt(q.x());
    CEditTransaction* transaction = Transaction();
    if (pass < 0 || !transaction)
        return;
    CMidiMeasureRect& rect = *GetRowRects(0)[static_cast<std::size_t>(pass)];
    bool changed = false;
    for (const auto& item : rect.GetItems()) {
        // AddVelocityRects puts an item's left edge one unit before the note, so adding 1 gives
        // back the note's own time.
        const int t = rect.left + item->left + 1;
        auto* note = dynamic_cast<CMidiNote*>(item->GetEvent());
        if (!note || t < p.x() || t > q.x())
            continue;
        // The height is interpolated along the segment, in 64 bits so the product can't overflow.
        // From (100, 40) to (200, 90), a note at 150 gets y = 40 + 50 * 50 / 100 = 65 and velocity
        // 62.
        const int y = p.y() + static_cast<int>(static_cast<int64_t>(q.y() - p.y()) * (t - p.x()) / (q.x() - p.x()));
        note->SetVelocityAsEdit(transaction, std::clamp(127 - y, 0, 127));
        // The item moves along with the note, so a repaint shows the new bar without rebuilding
        // the rects.
        item->top = y;
        changed = true;
    }
    if (changed)
        InvalidateContent();
}

void CMidiControllersView::DragTempo(QPoint last, QPoint current)
{
    if (last.x() == current.x())
        return;
    // Going left, the changes passed over are erased and the pressed level is set again at the new
    // left end, which stretches it back in time. Going right, erasing is enough, because the point
    // placed by the press then holds further.
    if (last.x() > current.x()) {
        last.setY(m_pressTempo);
        current.setY(m_pressTempo);
        EraseRange(current, last, true);
        SetTempoPoint(current);
        // SetTempoPoint returns without an update in a repeated bar, so the erased changes need
        // this one.
        UpdateAll(kMidiHintFull);
    } else if (EraseRange(last, current, true)) {
        UpdateAll(kMidiHintFull);
    }
}

void CMidiControllersView::DragController(QPoint last, QPoint current)
{
    if (last.x() == current.x())
        return;
    const QPoint a = last.x() < current.x() ? last : current;
    const QPoint b = last.x() < current.x() ? current : last;
    // Erasing comes first because the range includes its right end; the other way round the value
    // just placed at b would be deleted.
    EraseRange(a, b, false);
    SetControllerPoint(b);
}

// Deletes the tempo changes, or the changes of the current controller, after a and up to and
// including b. Bars between the two end passes are cleared entirely. Returns true when at least
// one deletion succeeded.
bool CMidiControllersView::EraseRange(QPoint a, QPoint b, bool tempo)
{
    const auto& list = GetRowRects(0);
    CEditTransaction* transaction = Transaction();
    if (list.empty() || !transaction)
        return false;
    const int firstLength = list.front()->right - list.front()->left;
    // A point outside the passes stands before the first one or after the last one.
    auto locate = [&](QPoint point, int& pass, int32_t& time) {
        pass = PassAt(point.x());
        if (pass >= 0) {
            const CMidiMeasureRect& rect = *list[static_cast<std::size_t>(pass)];
            const CMidiSystem* bar = PassSystem(pass);
            const int width = std::max(1, rect.right - rect.left);
            time = static_cast<int32_t>(static_cast<double>(point.x() - rect.left) / width *
                                        (bar ? bar->GetLength() : width));
            return;
        }
        const bool before = point.x() < list.front()->left;
        pass = before ? 0 : static_cast<int>(list.size()) - 1;
        // With -1 as the left limit, a change at time 0 of the first bar isn't spared. Past the
        // end, the limit is at least the bar's length, so it takes in changes up to the bar's end.
        time = before ? -1 : firstLength;
        if (!before)
            if (const CMidiSystem* bar = PassSystem(pass))
                time = std::max(time, bar->GetLength());
    };
    int first, last;
    int32_t ta, tb;
    locate(a, first, ta);
    locate(b, last, tb);
    const int controller = m_kind - 1;
    bool erased = false;
    // Events are collected first and deleted afterwards, so the walk by index doesn't depend on a
    // list that deletions may change.
    std::vector<CMidiTrackEvent*> doomed;
    for (int pass = first; pass <= last; ++pass) {
        CMidiSystem* bar = PassSystem(pass);
        if (!bar || !IsFirstPass(pass))
            continue; // later passes of a repeated bar show nothing
        CMidiMeasure* measure = tempo ? bar->GetBaseMeasure() : list[static_cast<std::size_t>(pass)]->GetMeasure();
        if (!measure)
            continue;
        doomed.clear();
        for (int i = 0; i < measure->GetEventCount(); ++i) {
            CMidiTrackEvent* event = measure->GetEvent(i);
            const auto* change = dynamic_cast<const CMidiControlEvent*>(event);
            if (tempo ? dynamic_cast<CMidiTempo*>(event) == nullptr
                      : (!change || change->GetStatus() != kMidiController || change->GetController() != controller))
                continue;
            const int32_t t = event->GetTime();
            // The change at the left end stays: it is the one the stroke placed.
            if (pass == first && t <= ta)
                continue;
            // Stopping here relies on the measure keeping its events in time order.
            if (pass == last && t > tb)
                break;
            doomed.push_back(event);
        }
        for (CMidiTrackEvent* event : doomed)
            erased = event->DeleteAsEdit(transaction) || erased;
    }
    return erased;
}
