// The mouse of the piano roll: hover over notes and program-change markers,
// the keyboard lane's audition, the edit drags of notes and markers, drawing
// new notes with the right button and the rubber band.

#include <algorithm>

#include <QMouseEvent>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/StepLayout.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "midiviews/MidiPianoRoll.h"
#include "playback/NoteAudition.h"
#include "score/Score.h"

namespace {
// Each value does double duty: it is the drag kind kept in m_editKind and the label handed to the
// transaction's Begin. A kind of 0 means no edit, which is why the handlers test m_editKind for
// truth.
constexpr int kLabelVelocity = 44143;
constexpr int kRollLabelStart = 44152;
constexpr int kRollLabelDuration = 44153;
constexpr int kRollLabelMove = 44154;
constexpr int kLabelAddNote = 44186;

// Rows run downward from key 127, so the top is in row units before scaling: key 127 gives 0 and
// key 60 gives 67 * 256 = 17152.
int KeyTop(int key)
{
    return (127 - key) * CMidiPianoRoll::kRowUnits;
}
} // namespace

// Holds the two callbacks InsertDrawnNote uses to bring the score into line; either may be unset
// and is tested before the call.
extern CScoreRegeneration& MidiScoreRegeneration();

// Drags must start from the same time layer that the view shows, so edit mode reads the entered
// time and other modes the plain absolute time.
int CMidiPianoRoll::EventTime(const CMidiTrackEvent* event) const
{
    return IsEditMode() ? event->GetEnteredAbsoluteTime() : event->GetAbsoluteTime();
}

// Looks the rectangle up afresh on each call instead of keeping a pointer, because an update in
// the middle of a drag can leave the event with another rectangle or none. Gives an empty box in
// that case.
CMidiBox CMidiPianoRoll::EditedBox() const
{
    CMidiRect* item = m_editedEvent ? FindRect(m_editedEvent) : nullptr;
    return item ? item->GetDocRect() : CMidiBox();
}

bool CMidiPianoRoll::IsDragging() const
{
    return m_dragging || CMidiViewBase::IsDragging();
}

// ---- hover

void CMidiPianoRoll::HoverStrip(int x, int y)
{
    // The point is moved into strip coordinates: x counts from the header's right edge with the
    // scroll added, y from the middle of the ruler, where the strip begins. The strip doesn't
    // scroll vertically, so no scroll is added to y.
    const double ts = GetTimeScale(), scale = GetStripScale();
    const int sx = x + GetScrollPosition().x() - GetHeaderWidth();
    const int sy = y - ScaledPixel(GetRulerHeight() * 0.5);
    CMidiRect* found = nullptr;
    // A marker reaches half its height either side of its time.
    const int reach = ScaledPixel(kRowUnits * scale);
    // A marker can stick out of its bar, so the search begins with the first bar whose markers
    // could reach the point and stops once a bar starts more than one reach to the right of it.
    for (std::size_t i = FirstRectReaching(m_strip, sx - reach, ts); i < m_strip.size(); ++i) {
        const CMidiMeasureRect& rect = *m_strip[i];
        if (ScaledPixel(rect.left * ts) > sx + reach)
            break;
        for (const auto& item : rect.GetItems())
            if (item->HitTest(sx, sy, ts, scale)) {
                // Markers may overlap. The last one hit wins, and the earlier one loses its
                // highlight so that only one stays lit.
                if (found)
                    found->SetHighlight(false);
                item->SetHighlight(true);
                found = item.get();
            }
    }
    if (!found)
        return;
    const CMidiTrack* track = found->GetEvent() ? found->GetEvent()->GetTrack() : nullptr;
    // Edge code 15 means the whole marker can be moved, and RollLeftDown starts a marker drag for
    // no other code. A marker on a track that can't be edited gets 0 and still hovers.
    SetHoverState(found, track && track->IsEditable() ? 15 : 0);
}

Qt::CursorShape CMidiPianoRoll::RollHover(int x, int y)
{
    // Hover is frozen during a drag. MouseMoveAt relies on the hovered item staying the one that
    // was pressed.
    if (m_dragging || CMidiViewBase::IsDragging())
        return viewport()->cursor().shape();
    // Taken before UpdateHover changes the hovered item, so that the end of this method can tell a
    // newly entered marker from one already under the pointer.
    CMidiRect* before = GetHoveredItem();
    Qt::CursorShape cursor = UpdateHover(x, y);
    if (!viewport()->rect().contains(x, y))
        return cursor;
    if (CMidiRect* previous = GetPreviousHoveredItem(); previous && dynamic_cast<CMidiPChRect*>(previous))
        viewport()->update(GetProgramChangeRect(previous));
    const int w = GetHeaderWidth(), ruler = GetRulerHeight();
    // Only the right quarter of the keyboard lane, beside the ends of the black keys, has its row
    // edges corrected here. The white keys meet there at other places than the rows do.
    if (m_track && x < w && x > w * 3 / 4 && y > ruler) {
        const int boundary = GetRowBoundary();
        if (boundary < 1) {
            // The edge between two white keys at a black key's centre still resizes the rows.
            const int docY = y + GetScrollPosition().y() - ruler;
            const int key = PitchAtY(y);
            for (int k = key - 1; k <= key + 1; ++k) {
                if (k < 0 || k > 127 || !IsBlackKey(k))
                    continue;
                // Both values are pixels from the top of the scrolled content, so they can be
                // compared directly, with one pixel of tolerance either way.
                const int centre = ScaledPixel((KeyTop(k) + kRowUnits / 2) * GetRowScale());
                if (centre - docY >= -1 && centre - docY <= 1) {
                    cursor = Qt::SizeVerCursor;
                    // Boundary n is the lower edge of row n - 1. Black key 61 lies in row 66, so
                    // its centre stands for boundary 67, the lower edge of its own row.
                    SetRowBoundary(127 - k + 1);
                    break;
                }
            }
        } else if (IsBlackKey(128 - boundary) || IsBlackKey(127 - boundary)) {
            cursor = Qt::ArrowCursor;
            SetRowBoundary(-1);
        }
    }
    // The strip is searched only when the base hover found nothing, so a marker never replaces an
    // item found there.
    if (m_track && y < ruler && x > w && !GetHoveredItem() && IsEditMode()) {
        HoverStrip(x, y);
        if (GetEdgeCode() == 15)
            cursor = Qt::SizeAllCursor;
    }
    CMidiRect* hovered = GetHoveredItem();
    // Tooltip and repaint are needed only on entering a marker; moving about inside the same one
    // does nothing more.
    if (hovered && hovered != before && dynamic_cast<CMidiPChRect*>(hovered)) {
        SetToolTipText(GetToolTipText(hovered), false);
        viewport()->update(GetProgramChangeRect(hovered));
        InvalidateContent();
    }
    return cursor;
}

// ---- keyboard lane

void CMidiPianoRoll::AuditionKeyAt(int x, int y)
{
    const int w = GetHeaderWidth();
    // The key may lie outside 0-127 when the pointer is above or below the keyboard, and such
    // points leave the sounding key as it is.
    int key = PitchAtY(y);
    if (x > w || key < 0 || key > 127)
        return;
    if (IsBlackKey(key) && x > w * 3 / 4) {
        // The white key behind it, by the half of the row hit.
        const int docY = ClientToTime(0, y).y();
        // Row units grow downward, so the lower half of a black row belongs to the next lower key.
        // For key 61 the row starts at 16896 and its centre is 17024: 17100 gives key 60, 17000
        // gives key 62.
        key = docY > KeyTop(key) + kRowUnits / 2 ? key - 1 : key + 1;
        key = std::clamp(key, 0, 127);
    }
    // Without this test each small mouse move within one key would strike it again.
    if (key == m_auditionedKey)
        return;
    m_auditionedKey = key;
    AuditionNote(key, 2, m_track ? m_track->GetFirstInstrument() : nullptr, true);
}

// ---- left button

void CMidiPianoRoll::StartDrag()
{
    // The caller sets the edit kind, the edited event and the times first; this only switches the
    // drag on.
    m_dragging = true;
    // Tells MouseMoveAt to pass an empty old frame, since none has been drawn yet.
    m_firstDragStep = true;
    // Keeps moves and the release coming to the viewport when the pointer leaves it.
    viewport()->grabMouse();
    SetToolTipText(std::string(), false);
    m_dragScroll.start();
}

void CMidiPianoRoll::EndDrag()
{
    // Clears the drag state and its feedback but neither applies the edit nor closes a
    // transaction. Callers do that first, while m_editedEvent and m_editKind are still set.
    m_dragging = false;
    m_editedNote = nullptr;
    m_editedEvent = nullptr;
    m_editKind = 0;
    m_dragScroll.stop();
    ClearDragFeedback();
    viewport()->releaseMouse();
}

void CMidiPianoRoll::RollLeftDown(QPoint p)
{
    if (IsZoomTool()) {
        LeftButtonDown(p);
        return;
    }
    // A press on a row or column boundary is a resize and must go on to the base class, so the
    // audition starts only when both are -1.
    if (m_track && p.x() < GetHeaderWidth() && p.y() > GetRulerHeight() && GetRowBoundary() == -1 &&
        GetColumnBoundary() == -1) {
        m_auditioning = true;
        m_auditionedKey = -1;
        AuditionKeyAt(p.x(), p.y());
        return;
    }
    // The hovered item and edge code decide what is dragged, so RollHover must have run for this
    // same point; mousePressEvent sees to that.
    CMidiRect* item = GetHoveredItem();
    CMidiTrackEvent* event = item ? item->GetEvent() : nullptr;
    CScoreDocModel* model = GetDocModel();
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    const bool editable = event && GetEdgeCode() != 0 && IsEditMode() && IsTrackEditable() && !IsShuttleMode() &&
                          !CMidiViewBase::IsDragging();
    auto* note = dynamic_cast<CMidiNote*>(event);
    if (editable && note && note->GetStatus() == kMidiNote) {
        // Edits act on the whole tied chain through its first note, even if a later piece was
        // pressed. The pressed piece's rectangle stands in when the first note has none.
        CMidiNote* first = note->GetFirstTiedNote();
        CMidiRect* firstRect = FindRect(first);
        if (!firstRect)
            firstRect = item;
        switch (GetEdgeCode()) {
        case 1:
            m_editKind = kRollLabelStart;
            break;
        case 2:
        case 8:
            m_editKind = kLabelVelocity;
            break;
        case 4:
            m_editKind = kRollLabelDuration;
            break;
        default: // 15, and 5 for a note narrower than the side handles: a move
            m_editKind = kRollLabelMove;
            break;
        }
        // Kept for the velocity drag, where handles 2 and 8 share one kind but count in opposite
        // directions.
        m_dragEdge = GetEdgeCode();
        m_dragStart = m_dragCurrent = p;
        const CMidiBox box = firstRect->GetDocRect();
        const QPoint corner = TimeToClient(box.left, box.top);
        // The distance from the note's top left corner to the pointer lets a move keep the note
        // under the spot where it was grabbed.
        m_grabX = p.x() - corner.x();
        m_grabY = p.y() - corner.y();
        // Opened at the press, before the key and velocity changes that are made live during the
        // drag.
        if (transaction)
            transaction->Begin(m_editKind);
        m_editedNote = first;
        m_editedEvent = first;
        const int start = EventTime(first);
        // m_currentTime becomes the end that moves and m_otherEnd the one that stays. A note at
        // 960 lasting 480 has 1440 and 960 for a duration drag, 960 and 1440 for a start drag.
        m_referenceTime = m_currentTime = m_otherEnd = start;
        const int duration = first->GetTiedDuration(IsEditMode() ? kMidiEnteredLayer : 0);
        if (m_editKind == kRollLabelDuration)
            m_currentTime += duration;
        else
            m_otherEnd += duration;
        // Snapping is relative to the moving end's original time, so this must follow the branch
        // above.
        m_referenceTime = m_currentTime;
        StartDrag();
        return;
    }
    auto* change = dynamic_cast<CMidiProgramChange*>(event);
    if (editable && change && GetEdgeCode() == 15) {
        CMidi* midi = GetMidi();
        // A marker that follows its instrument can't be dragged while there is a score. It is
        // marked instead, play start moves to it, and the press goes on to the base class.
        if (!change->FollowsInstrument() || !midi || !midi->GetScore()) {
            m_dragStart = m_dragCurrent = p;
            const QRect marker = GetProgramChangeRect(item);
            m_grabX = p.x() - marker.left();
            m_grabY = p.y() - marker.top();
            m_editKind = kRollLabelStart;
            m_dragEdge = 15;
            if (transaction)
                transaction->Begin(m_editKind);
            m_editedEvent = change;
            m_editedNote = nullptr;
            m_referenceTime = m_currentTime = m_otherEnd = EventTime(change);
            StartDrag();
            return;
        }
        change->Mark();
        SetPlayStartAt(change->GetAbsoluteTime());
        if (GetDocument())
            GetDocument()->UpdateAllViews(nullptr, kMidiHintEvents);
    }
    LeftButtonDown(p);
}

void CMidiPianoRoll::MouseMoveAt(QPoint p)
{
    if (!m_track) {
        CMidiViewBase::MouseMoveAt(p);
        return;
    }
    CScoreDocModel* model = GetDocModel();
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    // Note and marker edits. Drawing a new note has no edited event and is handled further down.
    if (m_dragging && m_editedEvent && GetHoveredItem() && m_editKind) {
        const QPoint step = GetAutoScrollStep(p.x(), p.y());
        QPoint corrected = p - step;
        CMidiBox box = EditedBox();
        switch (m_editKind) {
        case kLabelVelocity: {
            // Velocity follows the raw pointer, without the auto-scroll correction.
            corrected = p;
            if (!m_editedNote)
                break;
            const int v = IsEditMode() ? m_editedNote->GetEnteredVelocity() : m_editedNote->GetVelocity();
            // Pixels divided by the row scale give row units, one velocity step each. At a scale
            // of 0.25, 5 pixels upward are 20 steps: 80 becomes 100, or 60 when handle 8 is
            // dragged.
            const int steps = static_cast<int>((m_dragStart.y() - p.y()) / GetRowScale());
            const int raw = m_dragEdge == 8 ? v - steps : v + steps;
            const int value = std::clamp(raw, 0, 127);
            // Each step counts from the last one, so the start point follows the pointer. It stays
            // put while the value is clamped, so the pointer must come back to that point before
            // the velocity leaves its limit.
            if (raw == value)
                m_dragStart = p;
            if (value != v && SetNoteLive(m_editedNote, m_editedNote->GetKey(), value))
                UpdateAll(kMidiHintFull);
            break;
        }
        case kRollLabelStart: {
            int t = std::max(0, SnapTime(ClientToTime(corrected.x(), corrected.y()).x(), m_referenceTime));
            if (m_editedNote) {
                // The start may not reach the end; the last valid time is kept instead, so the
                // note never shrinks to nothing.
                if (t >= m_otherEnd)
                    t = m_currentTime;
                // The note's rectangle still shows its stored times, so both frames are built from
                // it with the moving side replaced by the previous and the new time.
                CMidiBox from = box, to = box;
                from.left = m_currentTime;
                to.left = t;
                DrawDragFeedback(m_firstDragStep ? CMidiBox() : from, to, step);
            } else {
                // A marker: its frame centred on the window x of the time, in the ruler.
                const QRect marker = GetProgramChangeRect(GetHoveredItem());
                const int origin = EventTime(m_editedEvent);
                // Only the difference of two window positions is used, so the marker keeps its own
                // offset around its time.
                const int dx = TimeToClient(t, 0).x() - TimeToClient(origin, 0).x();
                // Keeps the frame out of the header lane at the left.
                const QRect clip(QPoint(GetHeaderWidth(), 0), viewport()->rect().bottomRight());
                DrawDragRects(QRect(), marker.translated(dx, 0), clip, QPoint(step.x(), 0));
            }
            // Nothing is written to the event yet; RollLeftUp applies this time on release.
            m_currentTime = t;
            break;
        }
        case kRollLabelDuration: {
            int t = SnapTime(ClientToTime(corrected.x(), corrected.y()).x(), m_referenceTime);
            // The fixed start is the lower bound here, so a time at or before it leaves the last
            // valid end in place.
            if (t <= m_otherEnd)
                t = m_currentTime;
            CMidiBox from = box, to = box;
            from.right = m_currentTime;
            to.right = t;
            DrawDragFeedback(m_firstDragStep ? CMidiBox() : from, to, step);
            m_currentTime = t;
            break;
        }
        case kRollLabelMove: {
            if (!m_editedNote)
                break;
            const int k = std::clamp(PitchAtY(p.y()), 0, 127);
            // The key is changed on the note at once so that it can be heard and seen, while the
            // new time is only drawn as a frame until release.
            if (k != m_editedNote->GetKey()) {
                SetNoteLive(m_editedNote, k, m_editedNote->GetVelocity());
                AuditionNote(k, m_editedNote->GetEnteredDuration() / 2, m_editedNote->GetInstrument(), false);
                UpdateAll(kMidiHintFull);
                // The update may leave the note without a rectangle or the view without a hovered
                // item. The drag can't go on then, so the transaction is closed before the drag
                // state is cleared.
                if (!GetHoveredItem() || !FindRect(m_editedNote)) {
                    if (transaction)
                        transaction->End();
                    EndDrag();
                    return;
                }
                // The note now lies in another row, so its box is read again. The immediate
                // repaint removes the old frame, and the flag keeps the next drawing from taking
                // it away a second time.
                box = EditedBox();
                repaint();
                m_firstDragStep = true;
            }
            const int length = box.right - box.left;
            // Taking off the grab offset gives the place of the note's left edge, so its start is
            // snapped and not the pointer's time.
            const int t = std::max(
                0, SnapTime(ClientToTime(corrected.x() - m_grabX, corrected.y() - m_grabY).x(), m_referenceTime));
            CMidiBox from = box, to = box;
            from.left = m_currentTime;
            from.right = m_currentTime + length;
            to.left = t;
            to.right = t + length;
            DrawDragFeedback(m_firstDragStep ? CMidiBox() : from, to, step);
            m_currentTime = t;
            break;
        }
        default:
            break;
        }
        m_dragCurrent = corrected;
        m_firstDragStep = false;
        return;
    }
    if (m_dragging && !m_editedEvent && m_editKind == kLabelAddNote) {
        const auto frame = [this](int from, int to, int key) {
            // The drag may run to the left of where it began, so the ends are sorted: from 960 to
            // 480 gives a frame of 480 to 960.
            CMidiBox box{std::min(from, to), KeyTop(key), std::max(from, to), KeyTop(key) + kRowUnits};
            return box;
        };
        // Must be built before m_newNoteKey and m_currentTime are overwritten below, as it
        // describes the frame now on the screen.
        const CMidiBox old = frame(m_referenceTime, m_currentTime, m_newNoteKey);
        const QPoint step = GetAutoScrollStep(p.x(), p.y());
        const QPoint corrected = p - step;
        m_newNoteKey = std::clamp(PitchAtY(corrected.y()), 0, 127);
        const int t = std::max(0, SnapTime(ClientToTime(corrected.x(), corrected.y()).x(), m_referenceTime));
        DrawDragFeedback(m_firstDragStep ? CMidiBox() : old, frame(m_referenceTime, t, m_newNoteKey), step);
        m_currentTime = t;
        m_dragCurrent = corrected;
        m_firstDragStep = false;
        return;
    }
    // Sliding over the keyboard lane with the button held sounds each new key reached.
    if (m_auditioning) {
        AuditionKeyAt(p.x(), p.y());
        return;
    }
    if (!GetHoveredItem())
        SetToolTipText(std::string(), false);
    CMidiViewBase::MouseMoveAt(p);
}

void CMidiPianoRoll::RollLeftUp(QPoint p)
{
    m_dragScroll.stop();
    if (m_dragging && m_editedEvent && m_editKind) {
        if (CMidi* midi = GetMidi())
            midi->UnmarkAll(true);
        CMidiTrackEvent* event = m_editedEvent;
        const bool linked = event->GetTrack() && event->GetTrack()->GetStaff();
        // Writes the last dragged time to the event; the velocity and key were already set during
        // the drag.
        const bool changed = ApplyNoteEdit(event, m_editKind, m_currentTime);
        EndNoteEdit(linked);
        // A press that changed nothing counts as a click: the event is marked and play start moves
        // to it.
        if (!changed) {
            event->Mark();
            SetPlayStartAt(EventTime(event));
        }
        EndDrag();
        UpdateAll(kMidiHintFull);
        return;
    }
    if (m_dragging) {
        // A drag without an edit (a right drag released with the left button) ends here too.
        EndDrag();
        return;
    }
    if (m_auditioning) {
        m_auditioning = false;
        // Forgets the key so that the next press on the same one sounds again.
        m_auditionedKey = -1;
        StopNoteAudition();
        return;
    }
    LeftButtonUp(p);
}

// ---- right button: drawing a note

void CMidiPianoRoll::RollRightDown(QPoint p)
{
    // A new note can start only on an empty spot inside the note area, in edit mode and with no
    // other drag running.
    if (GetHoveredItem() || !IsEditMode() || !IsTrackEditable() || IsZoomTool() || IsShuttleMode() ||
        CMidiViewBase::IsDragging() || m_dragging || p.x() <= GetHeaderWidth() || p.y() <= GetRulerHeight())
        return;
    // Both ends start at the same time, so a right click without movement has no length and
    // InsertDrawnNote drops it.
    m_referenceTime = m_currentTime = std::max(0, SnapTime(ClientToTime(p.x(), p.y()).x(), 0));
    m_newNoteKey = std::clamp(PitchAtY(p.y()), 0, 127);
    m_dragStart = m_dragCurrent = p;
    m_editKind = kLabelAddNote;
    m_grabX = m_grabY = 0;
    m_editedNote = nullptr;
    // The missing event is how MouseMoveAt and RollLeftUp tell a drawing drag from an edit.
    m_editedEvent = nullptr;
    m_otherEnd = 0;
    StartDrag();
}

void CMidiPianoRoll::InsertDrawnNote()
{
    const int start = std::min(m_referenceTime, m_currentTime);
    const int end = std::max(m_referenceTime, m_currentTime);
    CMidi* midi = GetMidi();
    CScoreDocModel* model = GetDocModel();
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    CMidiPart* part = m_track->GetPart();
    if (start == end || !midi || !transaction || !part)
        return;
    midi->UnmarkAll(true);
    const bool linked = m_track->GetStaff() != nullptr;
    // A linked track's note goes in through a transaction of its own; the score follows by regeneration.
    CEditTransaction local(model, nullptr, model->GetIdCounter());
    if (linked)
        local.Begin(0);
    CEditTransaction* noteTransaction = linked ? &local : transaction;
    transaction->Begin(kLabelAddNote);
    // Bars covering the span must exist before the measure is looked up below.
    CMidiSystem::PrepareBarsForSpanAsEdit(transaction, part, start, end - start);
    // A time at a bar's end counts as outside it.
    if (const CMidiSystem* last = part->GetLastSystem(); last && last->GetEndTime() <= end)
        CMidiSystem::InsertSystemAsEdit(transaction, part, part->GetSystemCount());
    CMidiMeasure* measure = m_track->GetMeasureAtTime(start, false);
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    CMidiNote* note = nullptr;
    if (bar) {
        // The instrument in force at the start is used. Without one, a new one is inserted on the
        // first output device, or port 0 when there is no allocator or it reports a negative
        // device.
        CMidiInstrument* instrument = m_track->GetInstrumentAt(start);
        if (!instrument) {
            const IMidiPortAllocator* allocator = GetMidiPortAllocator();
            const int port = allocator ? std::max(allocator->GetFirstOutputDevice(), 0) : 0;
            instrument = InsertMidiInstrumentEdit(transaction, midi, 0, port, 0, false, true);
            if (instrument)
                instrument->SetTransposition(0);
        }
        // The position is relative to the bar: a start of 4080 in a bar beginning at 3840 is
        // passed as 240.
        note = InsertMidiNoteEdit(noteTransaction, measure, instrument, start - bar->GetStartTime(), end - start,
                                  m_newNoteKey, kNewNoteVelocity);
        // A note can come back as a chain of tied pieces, and every piece needs the voice. The
        // remainder keeps it within 0-3 for items of 0 and up, so item 6 gives voice 2.
        for (CMidiNote* piece = note; piece; piece = piece->GetTieNext())
            piece->SetVoice(GetTrackItem() % 4);
    }
    // The note's own transaction is finished before the score is regenerated from it in the outer
    // one.
    if (linked)
        local.End();
    if (linked && note) {
        const CScoreRegeneration& regeneration = MidiScoreRegeneration();
        std::vector<CMidiMeasure*> measures;
        if (regeneration.collect)
            regeneration.collect(note, measures);
        if (regeneration.regenerate)
            regeneration.regenerate(transaction, measures);
    }
    transaction->End();
    // The score is refreshed only after the outer transaction has ended, and only if a linked note
    // was really inserted.
    if (CScore* score = linked && note ? midi->GetScore() : nullptr)
        RefreshScoreAfterStep(*score, transaction, nullptr);
    if (!linked && note)
        note->Mark();
}

void CMidiPianoRoll::RollRightUp(QPoint p)
{
    m_dragScroll.stop();
    if (!IsTrackEditable()) {
        RightButtonUp(p);
        return;
    }
    // Only a drawing drag inserts a note; a right release during any other drag just ends it.
    if (m_dragging && m_editKind == kLabelAddNote && !m_editedNote) {
        InsertDrawnNote();
        EndDrag();
        UpdateAll(kMidiHintFull);
        return;
    }
    if (m_dragging)
        EndDrag();
    else
        RightButtonUp(p);
}

// ---- rubber band

void CMidiPianoRoll::MarkInRect(const QRect& clientRect)
{
    if (!m_track)
        return;
    // Old marks go before the check for rows, so a band over an empty view still clears the
    // selection.
    if (CMidi* midi = GetMidi())
        midi->UnmarkAll(true);
    if (m_rows.empty() || m_rows.front().empty())
        return;
    CMidiViewBase::MarkInRect(clientRect);
}

// ---- Qt events

void CMidiPianoRoll::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // Brings the hovered item, edge code and boundaries up to the press point, even if no move
        // came before it.
        if (!IsDragging())
            viewport()->setCursor(RollHover(p.x(), p.y()));
        RollLeftDown(p);
    } else if (event->button() == Qt::RightButton) {
        RollRightDown(p);
    }
    event->accept();
}

void CMidiPianoRoll::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Hover stays as it was at the press while dragging or sounding keys, and the cursor with it.
    if (!IsDragging() && !m_auditioning)
        viewport()->setCursor(RollHover(p.x(), p.y()));
    MouseMoveAt(p);
    event->accept();
}

void CMidiPianoRoll::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        RollLeftUp(p);
    else if (event->button() == Qt::RightButton)
        RollRightUp(p);
    event->accept();
}
