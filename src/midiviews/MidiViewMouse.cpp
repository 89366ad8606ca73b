// The mouse handling and the commands of the time-based MIDI view base.

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QMouseEvent>
#include <QToolTip>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "midi/StepLayout.h"
#include "midi/convert/MidiQuantizer.h"
#include "midiviews/MidiViewBase.h"
#include "score/Score.h"

namespace {
constexpr uint32_t kMouseZoomBit = 0x800;
// The mask includes both kMouseZoomBit and kPropertiesBit, so the zoom tool is among the modes
// that the zoom command saves and puts back.
constexpr uint32_t kToolMask = 0x0130BF58;
constexpr uint32_t kPropertiesBit = 0x100000;
// The left button multiplies by this and the right button by its inverse, so one click of each
// restores the scale.
constexpr double kZoomFactor = 1.5;

int MousePx(double value)
{
    return ScaledPixel(value);
}
} // namespace

// The callbacks in this object may be unset; ApplyNoteEdit tests each one before calling it.
extern CScoreRegeneration& MidiScoreRegeneration();

// ---- hover

Qt::CursorShape CMidiViewBase::UpdateHover(int x, int y)
{
    // The drag reads m_rowBoundary and m_columnBoundary until the button is released, so they must
    // not be worked out again meanwhile.
    if (m_boundaryDrag)
        return viewport()->cursor().shape();
    if (IsZoomTool()) {
        if (m_hovered)
            m_hovered->SetHighlight(false);
        m_hovered = nullptr;
        m_edgeCode = 0;
        return Qt::CrossCursor;
    }
    // Viewport positions become content positions: the scroll offset is added and the header or
    // ruler taken off. With x 150, scroll 300 and a header of 60, X is 390.
    const QPoint s = GetScrollPosition();
    const int X = x + s.x() - m_headerWidth;
    const int Y = y + s.y() - m_rulerHeight;
    if (m_hovered)
        m_hovered->SetHighlight(false);
    m_previousHovered = m_hovered;
    m_hovered = nullptr;
    // -1 means that no boundary is under the pointer, 0 stands for the edge of the header or
    // ruler, and n above 0 for the n-th shown row or the n-th measure.
    m_rowBoundary = m_columnBoundary = -1;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    // The column search below indexes m_rows with the first row, so it must not be reached when
    // that row is out of range.
    if (!RowInRange(GetFirstRow())) {
        if (m_previousHovered)
            InvalidateContent();
        m_previousHovered = nullptr;
        return cursor;
    }
    if (x > m_headerWidth && y > m_rulerHeight) {
        // m_rows may be shorter than the row count, so the smaller of the two bounds the index.
        const int rows = std::min(GetRowCount(), static_cast<int>(m_rows.size()));
        for (int r = GetFirstRow(); r < rows && !m_hovered; ++r) {
            int y0, y1;
            if (!RowSpan(r, y0, y1) || Y < y0 || Y >= y1)
                continue;
            const auto& list = m_rows[static_cast<std::size_t>(r)];
            // One measure per row is asked for an item: the first that reaches the pointer,
            // provided it really contains the point.
            const std::size_t i = FirstRectReaching(list, X + 1, m_timeScale);
            if (i < list.size() && list[i]->Contains(X, Y, m_timeScale, m_rowScale))
                m_hovered = list[i]->FindItemAt(X, Y, m_timeScale, m_rowScale);
        }
        if (m_hovered) {
            m_hovered->SetHighlight(true);
            const CMidiTrackEvent* event = m_hovered->GetEvent();
            const CMidiTrack* track = event ? event->GetTrack() : nullptr;
            if (m_editMode && track && track->IsEditable()) {
                int code = m_hovered->HitTestEdges(X, Y, 2, m_timeScale, m_rowScale);
                // Unless all four bits are set, bits 1 and 4 win over bits 2 and 8. A code of 3
                // becomes 1 and 6 becomes 4, while 10 and 15 stay as they are.
                if (code != 15 && (code & 5))
                    code &= ~(2 | 8);
                m_edgeCode = code;
                cursor = CursorForEdgeCode(code);
            } else {
                // An item that cannot be edited is still highlighted and gets its tooltip, but
                // offers no edge to grab.
                m_edgeCode = 0;
            }
        }
    }
    // The ruler edge can be grabbed over four pixels: with a ruler of 30, y from 28 to 31. This
    // test comes after the item search and so replaces the item's cursor.
    if (m_rulerHeight - 3 < y && y < m_rulerHeight + 2) {
        cursor = Qt::SizeVerCursor;
        m_rowBoundary = 0;
    } else if (x < m_headerWidth && y > m_rulerHeight) {
        double bottom = 0;
        for (int r = GetFirstRow(); r < GetRowCount(); ++r) {
            // The heights are summed unrounded and rounded once per boundary, so rounding errors
            // do not add up down the rows.
            bottom += GetRowHeight(r) * m_rowScale;
            const int yb = MousePx(bottom);
            if (Y - 2 < yb && yb < Y + 3) {
                cursor = Qt::SizeVerCursor;
                // The 1 is added because 0 already stands for the ruler edge; LeftButtonUp takes
                // it off again to find the row.
                m_rowBoundary = r - GetFirstRow() + 1;
                break;
            }
            // The bottoms grow from row to row, so no later one can come back to the pointer.
            if (yb >= Y + 3)
                break;
        }
    }
    if (m_headerWidth - 3 < x && x < m_headerWidth + 2) {
        cursor = Qt::SizeHorCursor;
        m_columnBoundary = 0;
    } else if (y < m_rulerHeight && x > m_headerWidth) {
        // The barlines are looked up in the first shown row alone, and LeftButtonUp reads the same
        // list. The search starts one pixel to the left so that an edge just passed by the pointer
        // is still found.
        const auto& list = m_rows[static_cast<std::size_t>(GetFirstRow())];
        const std::size_t i = FirstRectReaching(list, X - 1, m_timeScale);
        if (i < list.size()) {
            const int right = MousePx(list[i]->right * m_timeScale);
            if (X - 2 < right && right < X + 3) {
                cursor = Qt::SizeHorCursor;
                m_columnBoundary = static_cast<int>(i) + 1;
            }
        }
    }
    // Moving about inside one item neither repaints nor sets the tooltip again.
    if (m_hovered != m_previousHovered) {
        if (m_hovered)
            SetToolTipText(GetToolTipText(m_hovered), false);
        InvalidateContent();
    }
    return cursor;
}

void CMidiViewBase::SetToolTipText(const std::string& text, bool force)
{
    // The same text is not shown twice unless forced. It is remembered even while the view is
    // hidden, so showing it later needs force or a different text.
    if (text != m_toolTipText || force) {
        if (text.empty())
            QToolTip::hideText();
        else if (isVisible())
            QToolTip::showText(QCursor::pos(), QString::fromStdString(text), viewport());
    }
    m_toolTipText = text;
}

// ---- scrolling while dragging

int CMidiViewBase::GetAutoScrollStepX(int x, int headerWidth, int clientRight, int sx, int limit)
{
    // The step is half the distance past the edge, cut so that the scroll position stays between 0
    // and the limit. With a header of 60, x 40 and sx 6, the -10 is cut to -6. One pixel past the
    // edge rounds to 0 and does not scroll.
    if (x <= headerWidth)
        return sx > 0 ? std::max((x - headerWidth) / 2, -sx) : 0;
    if (x >= clientRight)
        return sx < limit ? std::min((x - clientRight) / 2, limit - sx) : 0;
    return 0;
}

QPoint CMidiViewBase::GetAutoScrollStep(int x, int y) const
{
    const QPoint s = GetScrollPosition();
    const QPoint limit = GetScrollLimit();
    const int right = viewport()->width(), bottom = viewport()->height();
    // One axis scrolls at a time and the horizontal one goes first. The vertical step uses the
    // same helper, with the ruler height in place of the header width.
    if (x <= m_headerWidth || x >= right)
        return {GetAutoScrollStepX(x, m_headerWidth, right, s.x(), limit.x()), 0};
    return {0, GetAutoScrollStepX(y, m_rulerHeight, bottom, s.y(), limit.y())};
}

void CMidiViewBase::AutoScrollTick(QPoint point)
{
    // Repeating the move at an unchanged point keeps the content scrolling while the pointer rests
    // beyond the edge.
    if (GetAutoScrollStep(point.x(), point.y()) != QPoint())
        MouseMoveAt(point);
}

void CMidiViewBase::DrawDragRects(const QRect& /*oldRect*/, const QRect& newRect, const QRect& clip, QPoint step)
{
    if (step != QPoint()) {
        // newRect was worked out for the old scroll position. After scrolling by step the content
        // sits that much further back, hence the shift by -step below.
        ScrollToPosition(GetScrollPosition() + step);
        InvalidateContent();
    }
    m_feedbackRect = newRect.translated(-step).intersected(clip);
    viewport()->update();
}

void CMidiViewBase::DrawDragFeedback(const CMidiBox& oldRect, const CMidiBox& newRect, QPoint step)
{
    // The conversion to client coordinates has to come before DrawDragRects, which may scroll. An
    // empty old box stands for no earlier feedback.
    const QRect oldClient = oldRect.IsEmpty() ? QRect() : DocToClientRect(oldRect);
    const QRect clip(QPoint(m_headerWidth, m_rulerHeight), QPoint(viewport()->width() - 1, viewport()->height() - 1));
    DrawDragRects(oldClient, DocToClientRect(newRect), clip, step);
}

void CMidiViewBase::ClearDragFeedback()
{
    m_feedbackRect = QRect();
    // -1 marks a guide line as absent.
    m_feedbackLineX = m_feedbackLineY = -1;
    viewport()->update();
}

// ---- play start and marking

void CMidiViewBase::SetPlayStartAt(int time)
{
    CMidi* midi = GetMidi();
    if (!midi)
        return;
    // The time is snapped before it is stored, so the start may lie beside the clicked point.
    midi->SetPlayStartTime(SnapTime(time, 0));
    if (CScoreDocModel* model = GetDocModel())
        model->UpdateMidiViews(static_cast<CDocView*>(this), kMidiHintRefresh, nullptr);
    InvalidateContent();
}

void CMidiViewBase::MarkInRect(const QRect& clientRect)
{
    const QPoint s = GetScrollPosition();
    // The band is moved into the same content coordinates that UpdateHover uses, which allows a
    // comparison with the scaled rows and items.
    const QRect r = clientRect.translated(s.x() - m_headerWidth, s.y() - m_rulerHeight);
    // -1 means that no event has been met yet.
    int earliest = -1;
    for (int row = GetFirstRow(); row < GetRowCount(); ++row) {
        int y0, y1;
        if (!RowSpan(row, y0, y1))
            continue;
        if (y0 > r.bottom())
            break;
        if (y1 < r.top())
            continue;
        const auto& list = m_rows[static_cast<std::size_t>(row)];
        // An item's chain reaches back at most into its first piece's bar; scan from the first
        // bar that reaches the band, then one chain walk covers the pieces to the left.
        for (std::size_t i = FirstRectReaching(list, r.left(), m_timeScale); i < list.size(); ++i) {
            // Once a measure begins to the right of the band, the scan of this row ends.
            if (MousePx(list[i]->left * m_timeScale) > r.right())
                break;
            for (const auto& item : list[i]->GetItems()) {
                if (!item->GetEvent())
                    continue;
                const CMidiBox d = item->GetDocRect();
                // The corners are rounded with MousePx like the measure edges, so item and band
                // are compared in whole pixels.
                const QRect scaled(QPoint(MousePx(d.left * m_timeScale), MousePx(d.top * m_rowScale)),
                                   QPoint(MousePx(d.right * m_timeScale), MousePx(d.bottom * m_rowScale)));
                if (!scaled.intersects(r))
                    continue;
                // Every piece of the item meets the band through the item's whole extent.
                const CMidiRect* head = item.get();
                // The pieces may form a ring, so the walk back also stops when the next step would
                // return to the item. In a ring a, b, c entered at b it passes a and ends at c;
                // the loop below then runs c, a, b and stops.
                while (head->GetPrevious() && head->GetPrevious() != item.get())
                    head = head->GetPrevious();
                for (const CMidiRect* piece = head; piece; piece = piece->GetNext()) {
                    if (CMidiTrackEvent* event = piece->GetEvent()) {
                        event->Mark();
                        // m_editMode decides which of the event's two times counts, as it does in
                        // ApplyNoteEdit.
                        const int t = m_editMode ? event->GetEnteredAbsoluteTime() : event->GetAbsoluteTime();
                        if (earliest == -1 || t < earliest)
                            earliest = t;
                    }
                    if (piece->GetNext() == head)
                        break;
                }
            }
        }
    }
    // A band that met no event puts the play start at its own left edge.
    if (earliest == -1)
        earliest = ClientToDocRect(clientRect).left;
    if (CMidi* midi = GetMidi()) {
        midi->SetPlayStartTime(SnapTime(earliest, 0));
        if (CScoreDocModel* model = GetDocModel())
            model->UpdateMidiViews(static_cast<CDocView*>(this), kMidiHintRefresh, nullptr);
    }
    InvalidateContent();
}

// ---- buttons

void CMidiViewBase::LeftButtonDown(QPoint p)
{
    // Both corners start at the pressed point, so a release without any move still gives a valid
    // band.
    m_dragStart = m_dragCurrent = p;
    const bool inData = p.x() > m_headerWidth && p.y() > m_rulerHeight;
    // UpdateHover has just set these two in mousePressEvent. The branches below go by priority:
    // zoom tool, boundary, shuttle, then the marking band.
    const bool boundary = m_rowBoundary >= 0 || m_columnBoundary >= 0;
    CMidi* midi = GetMidi();
    if (IsZoomTool()) {
        if (inData)
            m_rectDrag = m_firstStep = true;
    } else if (boundary) {
        m_boundaryDrag = m_firstStep = true;
    } else if (IsShuttleMode() && p.x() > m_headerWidth && midi && !MidiViewShell().IsJukeboxPlaying()) {
        // Playback that already runs in this mode is kept; otherwise it is stopped and started
        // afresh. Start mode 1 has to be set before Play, and LeftButtonUp sets it back to 0.
        if (!midi->IsPlayingInTimerDataMode()) {
            midi->Stop();
            if (CMidiPlaybackSequence* sequence = midi->GetPlaybackSequence(false)) {
                sequence->SetStartMode(1);
                midi->Play();
            }
        }
        // A point before the beginning would give a negative time, so the position is held at 0.
        if (CMidiPlaybackSequence* sequence = midi->PeekPlaybackSequence())
            sequence->SeekTo(std::max(0, ClientToTime(p.x(), p.y()).x()));
        m_shuttleDrag = true;
    } else if (inData && m_editMode) {
        m_rectDrag = m_firstStep = true;
    }
    // The grab keeps the moves and the release coming when the pointer leaves the viewport. A
    // press that started no drag needs neither grab nor timer.
    if (IsDragging()) {
        viewport()->grabMouse();
        if (!boundary)
            m_autoScroll.start();
    }
}

void CMidiViewBase::MouseMoveAt(QPoint p)
{
    // The time under the pointer is shown on every move, whether or not something is dragged.
    if (m_part)
        MidiViewShell().SetStatusPaneText(3, m_part->FormatTime(std::max(0, ClientToTime(p.x(), p.y()).x())));
    if (m_boundaryDrag || m_rectDrag) {
        const QPoint step = GetAutoScrollStep(p.x(), p.y());
        if (m_rectDrag) {
            if (step != QPoint()) {
                ScrollToPosition(GetScrollPosition() + step);
                InvalidateContent();
                // Scrolling moves the content by -step in the viewport. Both corners move along so
                // that they stay on the same content: with a step of 10, a start at 100 becomes
                // 90.
                m_dragStart -= step;
                p -= step;
            }
            m_feedbackRect = QRect(m_dragStart, p).normalized();
        } else if (m_rowBoundary >= 0) {
            if (m_rowBoundary > 0)
                p.ry() -= step.y();
            // A boundary drag moves just a guide line; the new size is applied in LeftButtonUp.
            m_feedbackLineY = p.y();
        } else {
            if (m_columnBoundary > 0)
                p.rx() -= step.x();
            m_feedbackLineX = p.x();
        }
        m_firstStep = false;
        m_dragCurrent = p;
        viewport()->update();
    } else if (m_shuttleDrag) {
        const QPoint step = GetAutoScrollStep(p.x(), p.y());
        if (step != QPoint()) {
            ScrollToPosition(GetScrollPosition() + step);
            InvalidateContent();
            p -= step;
        }
        CMidi* midi = GetMidi();
        // If playback has ended during the drag, the view may still scroll but nothing is
        // shuttled.
        if (midi && midi->IsPlayingInTimerDataMode())
            if (CMidiPlaybackSequence* sequence = midi->PeekPlaybackSequence())
                sequence->ShuttleTo(std::max(0, ClientToTime(p.x(), p.y()).x()));
    }
}

void CMidiViewBase::ZoomByFactor(QPoint p, double factor)
{
    const QRect client = viewport()->rect();
    const int xc = (m_headerWidth + client.right()) / 2;
    const int yc = (m_rulerHeight + client.bottom()) / 2;
    double ts = m_timeScale * factor, rs = m_rowScale * factor;
    int x = p.x(), y = p.y();
    // Over the ruler only the time scale changes, and over the header only the row scale. The
    // untouched axis is anchored at the middle of the data area instead of the pointer. In the
    // corner, where both tests hold, the ruler wins.
    if (p.y() < m_rulerHeight) {
        rs = m_rowScale;
        y = yc;
    } else if (p.x() < m_headerWidth) {
        ts = m_timeScale;
        x = xc;
    }
    ZoomAt(ts, rs, x, y);
}

void CMidiViewBase::LeftButtonUp(QPoint p)
{
    m_autoScroll.stop();
    // The old scales are kept because a barline drag below overwrites m_timeScale while working
    // out the new one.
    const double oldTime = m_timeScale, oldRow = m_rowScale;
    const QRect band = QRect(m_dragStart, m_dragCurrent).normalized();
    const bool zoomTool = IsZoomTool();
    // A zoom band must be more than 5 pixels wide and high. A smaller one counts as a click and
    // ends in ZoomByFactor.
    const bool bandBig = band.width() > 5 && band.height() > 5;
    m_feedbackRect = QRect();
    m_feedbackLineX = m_feedbackLineY = -1;
    viewport()->update();
    // A boundary drag needs a valid first row, since the measure list of that row is indexed
    // below.
    if ((m_boundaryDrag && RowInRange(GetFirstRow())) || (m_rectDrag && (!zoomTool || bandBig))) {
        const int dx = p.x() - m_dragStart.x(), dy = p.y() - m_dragStart.y();
        if (m_rectDrag && zoomTool) {
            ZoomToRect(band);
        } else if (m_rectDrag) {
            // A plain click in the data gets here too in edit mode: its band is a single pixel and
            // marks the item it touches.
            if (m_editMode) {
                MarkInRect(band);
                if (GetDocument())
                    GetDocument()->UpdateAllViews(nullptr, kMidiHintEvents);
            }
        } else if (m_rowBoundary == 0) {
            // Boundary 0 is the ruler's own edge, so the distance is added in pixels, without any
            // scale.
            SetRulerHeight(m_rulerHeight + dy);
            m_boundaryDrag = false;
        } else if (m_columnBoundary == 0) {
            SetHeaderWidth(m_headerWidth + dx);
            m_boundaryDrag = false;
        } else {
            if (m_rowBoundary > 0) {
                // This undoes the counting from 1 in UpdateHover: with first row 4 and boundary 1,
                // row 4 is the one stretched.
                const int r = GetFirstRow() + m_rowBoundary - 1;
                // Row heights are stored unscaled, so the distance is divided by the row scale: 30
                // pixels at scale 2 add 15.
                StretchRows(r, GetRowHeight(r) + MousePx(dy / m_rowScale));
            } else if (m_columnBoundary > 0) {
                const auto& list = m_rows[static_cast<std::size_t>(GetFirstRow())];
                const std::size_t k = static_cast<std::size_t>(m_columnBoundary - 1);
                if (k < list.size()) {
                    const CMidiMeasureRect& rect = *list[k];
                    const CMidiSystem* system = rect.GetMeasure() ? rect.GetMeasure()->GetSystem() : nullptr;
                    // The new scale is the dragged pixel position divided by the end time of the
                    // bar. With an end of 4000 at scale 0.1 the barline stands at 400; a drag of
                    // 40 gives 440 / 4000, or 0.11. The test for an end above 0 prevents a
                    // division by zero.
                    const int end = system ? system->GetEndTime() : rect.right;
                    if (end > 0)
                        m_timeScale = (MousePx(rect.right * m_timeScale) + dx) / static_cast<double>(end);
                }
            }
            const double newTime = m_timeScale, newRow = m_rowScale;
            // The old scales go back into the members first, so that SetScales starts from the
            // state still on screen.
            m_timeScale = oldTime;
            m_rowScale = oldRow;
            SetScales(newTime, newRow);
        }
    } else if (zoomTool) {
        ZoomByFactor(p, kZoomFactor);
    } else if (m_shuttleDrag) {
        CMidi* midi = GetMidi();
        if (midi && midi->IsPlayingInTimerDataMode()) {
            CMidiPlaybackSequence* sequence = midi->PeekPlaybackSequence();
            // The position is read before Stop and set again afterwards, so that it stays where
            // the shuttle ended.
            const int position = sequence ? sequence->GetPosition() : 0;
            midi->Stop();
            if (sequence) {
                sequence->SetStartMode(0);
                sequence->SeekTo(position);
            }
        }
        m_shuttleDrag = false;
    } else {
        // A press that started no drag ends here, such as one in the ruler, or in the data with
        // m_editMode off. It moves the play start and clears the marks.
        SetPlayStartAt(ClientToTime(p.x(), p.y()).x());
        if (CMidi* midi = GetMidi())
            midi->UnmarkAll(true);
        if (GetDocument())
            GetDocument()->UpdateAllViews(nullptr, kMidiHintEvents);
    }
    // The flags are cleared whichever branch ran, since IsDragging blocks the hover and double
    // clicks while one is set.
    m_rectDrag = m_boundaryDrag = false;
    viewport()->releaseMouse();
}

void CMidiViewBase::RightButtonUp(QPoint p)
{
    // The right button does nothing outside the zoom tool.
    if (IsZoomTool())
        ZoomByFactor(p, 1 / kZoomFactor);
}

void CMidiViewBase::DoubleClickAt(QPoint p)
{
    if (IsZoomTool() || IsDragging())
        return;
    // The corner between ruler and header opens the file settings.
    if (p.y() < m_rulerHeight && p.x() < m_headerWidth) {
        ChangeFileSettingsFromView();
        return;
    }
    if (p.x() > m_headerWidth && m_editMode && m_hovered && m_hovered->GetEvent()) {
        CMidiTrackEvent* event = m_hovered->GetEvent();
        const CMidiTrack* track = event->GetTrack();
        if (track && track->IsEditable()) {
            const bool programChange = dynamic_cast<CMidiPChRect*>(m_hovered) != nullptr;
            // Program changes answer in the ruler and other events below it. If the place does not
            // fit, control falls through, so a double click in the ruler can still open the
            // settings of the bar.
            if ((programChange && p.y() <= m_rulerHeight) || (!programChange && p.y() > m_rulerHeight)) {
                EditEventFromView(event);
                return;
            }
        }
    }
    if (p.y() < m_rulerHeight && p.x() > m_headerWidth) {
        // Only the horizontal scroll offset matters here, because the bar is looked up by its x
        // position.
        const int docX = p.x() - m_headerWidth + GetScrollPosition().x();
        if (CMidiSystem* system = GetSystemAt(docX))
            EditSystemSettings(system);
    }
}

// ---- Qt events

void CMidiViewBase::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // LeftButtonDown relies on the boundary and hover state, which may be out of date if the
        // content scrolled under a resting pointer. It is therefore worked out again at the
        // pressed point.
        viewport()->setCursor(UpdateHover(event->position().toPoint().x(), event->position().toPoint().y()));
        LeftButtonDown(event->position().toPoint());
    }
    event->accept();
}

void CMidiViewBase::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // During a drag the hovered item and the boundary stay as they were at the press.
    if (!IsDragging())
        viewport()->setCursor(UpdateHover(p.x(), p.y()));
    MouseMoveAt(p);
    event->accept();
}

void CMidiViewBase::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        LeftButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        RightButtonUp(event->position().toPoint());
    event->accept();
}

void CMidiViewBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a double click as this event, so LeftButtonDown does not run
    // for it and no drag begins.
    if (event->button() == Qt::LeftButton)
        DoubleClickAt(event->position().toPoint());
    event->accept();
}

bool CMidiViewBase::viewportEvent(QEvent* event)
{
    // No further move arrives to clear the highlight once the pointer has left. During a drag it
    // is kept.
    if (event->type() == QEvent::Leave && m_hovered && !IsDragging()) {
        m_hovered->SetHighlight(false);
        m_hovered = nullptr;
        InvalidateContent();
    }
    return CMidiScrView::viewportEvent(event);
}

// ---- note edits

bool CMidiViewBase::ApplyNoteEdit(CMidiTrackEvent* event, int labelId, int value)
{
    if (!event)
        return false;
    CMidiNote* note = dynamic_cast<CMidiNote*>(event);
    // 0x90 is the MIDI note-on status. Such a note is replaced by the first of its tied chain, so
    // the edit covers the whole sounding length. For any other event note is null, and the
    // duration cases below have no effect.
    if (note && note->GetStatus() == 0x90) {
        note = note->GetFirstTiedNote();
        event = note;
    } else {
        note = nullptr;
    }
    CMidiTrack* track = event->GetTrack();
    const bool linked = track && track->GetStaff();
    const CScoreRegeneration& regeneration = MidiScoreRegeneration();
    // Lists the measures that the event touches, or just its own measure if no callback is set.
    auto collect = [&](std::vector<CMidiMeasure*>& measures) {
        if (regeneration.collect)
            regeneration.collect(event, measures);
        else if (event->GetMeasure())
            measures.push_back(event->GetMeasure());
    };
    std::vector<CMidiMeasure*> measures;
    if (linked)
        collect(measures);

    CScoreDocModel* model = GetDocModel();
    CEditTransaction* documentTransaction = model ? model->GetEditTransaction() : nullptr;
    std::unique_ptr<CEditTransaction> local;
    CEditTransaction* transaction = documentTransaction;
    // On a linked track the direct changes go to a transaction of their own. The document's
    // transaction is given to the regeneration further down instead, and the local one ends before
    // that starts.
    if (linked && model) {
        local = std::make_unique<CEditTransaction>(model, nullptr, model->GetIdCounter());
        local->Begin(0);
        transaction = local.get();
    }
    // Time and duration must come from the same layer, so both follow m_editMode.
    const int layer = m_editMode ? kMidiEnteredLayer : 0;
    const int time = m_editMode ? event->GetEnteredAbsoluteTime() : event->GetAbsoluteTime();
    // Start and length are read before any change, because the cases below work from the old
    // values.
    const int duration = note ? note->GetTiedDuration(layer) : 0;
    bool changed = false;
    switch (labelId) {
    case 44152: // change note start time: the end stays
        if (value != time) {
            event->MoveAsEdit(transaction, value);
            // With start 960, length 480 and a value of 1080, the new length is 960 + 480 - 1080 =
            // 360, and the end stays at 1440.
            if (note)
                note->SetTiedDurationAsEdit(transaction, time + duration - value);
            changed = true;
        }
        break;
    case 44153: // change note duration: value is the new end
        if (note && value != time + duration) {
            // With start 960 and a value of 1680 the length becomes 720. Events without a duration
            // are left unchanged.
            note->SetTiedDurationAsEdit(transaction, value - time);
            changed = true;
        }
        break;
    case 44154: // move note: the length stays
        if (value != time) {
            event->MoveAsEdit(transaction, value);
            // The length is written again only if the move itself altered it.
            if (note && note->GetTiedDuration(layer) != duration)
                note->SetTiedDurationAsEdit(transaction, duration);
            changed = true;
        }
        break;
    default:
        break;
    }
    if (local)
        local->End();
    // Without a staff there is no notation to rebuild; the event's instrument is resolved instead,
    // even if the edit changed nothing.
    if (!linked)
        event->ResolveInstrument(documentTransaction);
    if (linked) {
        if (changed) {
            std::vector<CMidiMeasure*> again;
            // The measures are collected after the edit, because the event may now lie in another
            // bar.
            collect(again);
            // For an event that is not a note, its own measure is added unless it is already the
            // last in the list.
            if (!note && event->GetMeasure() && (again.empty() || again.back() != event->GetMeasure()))
                again.push_back(event->GetMeasure());
            if (regeneration.regenerate)
                regeneration.regenerate(documentTransaction, again);
        }
    }
    return changed;
}

void CMidiViewBase::EndNoteEdit(bool linked)
{
    CScoreDocModel* model = GetDocModel();
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    if (!transaction)
        return;
    // Closes the step in the document's transaction, the one ApplyNoteEdit and SetNoteLive also
    // use. The score refresh takes the finished step, so it comes after End, and it is done for
    // linked tracks alone.
    transaction->End();
    if (CScore* score = linked ? model->GetScore() : nullptr)
        RefreshScoreAfterStep(*score, transaction, nullptr);
}

bool CMidiViewBase::SetNoteLive(CMidiNote* note, int key, int velocity)
{
    CScoreDocModel* model = GetDocModel();
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    // False also means that the note kept its key and velocity; the measure is then not touched.
    if (!note || !note->SetKeyAndVelocityAsEdit(transaction, key, velocity))
        return false;
    if (CMidiMeasure* measure = note->GetMeasure()) {
        // The groups are updated first and the queued regeneration is flushed at once, so the
        // result does not wait for the end of the edit.
        measure->UpdateNoteGroups(false);
        measure->FlushPartRegenerationQueue(true);
    }
    return true;
}

void CMidiView::PrepareSnapQuantizer(CMidiQuantizer& quantizer, CEditTransaction* transaction) const
{
    const int grid = GetSnapTicks();
    quantizer.roundingMode = 1;
    // The tolerance is a third of the grid but at least 1: a grid of 120 gives 40, and a grid of 2
    // would give 0 and is raised to 1.
    quantizer.tolerance = std::max(1, grid / 3);
    // Because of this the caller has to select the events first, as SnapMarkedEvents does from the
    // marks.
    quantizer.selectedOnly = true;
    quantizer.transaction = transaction;
}

// ---- commands

bool CMidiViewBase::OnCommand(int id)
{
    switch (id) {
    case ID_MIDI_ZOOM_TOOL: {
        CPaletteSet& palettes = CPaletteSet::Get();
        if (palettes.GetMode() & kMouseZoomBit) {
            // Leaving the zoom tool brings back the modes that were saved on entering it. If the
            // saved word itself holds the zoom bit, the tool would stay on, so the properties bit
            // is set in its place.
            palettes.SetModeBits(kToolMask, palettes.GetSavedModeWord() & kToolMask);
            if (palettes.GetMode() & kMouseZoomBit)
                palettes.SetModeBits(kToolMask, kPropertiesBit);
        } else {
            // The modes must be saved before the zoom bit is set, or leaving would restore the
            // zoom tool.
            palettes.SetSavedModeWord(palettes.GetMode() & kToolMask);
            palettes.SetModeBits(kMouseZoomBit, kMouseZoomBit);
        }
        palettes.RefreshCursor();
        // The palette mode is shared, so every view of the document is updated and not just this
        // one.
        if (GetDocument())
            GetDocument()->UpdateAllViews(nullptr, kMidiHintFull);
        return true;
    }
    case ID_MIDI_SHUTTLE:
        SetShuttleMode(!IsShuttleMode());
        if (!IsShuttleMode())
            MovePlayCursor(-1, true, 0);
        return true;
    case ID_MIDI_UNDO:
    case ID_MIDI_REDO:
        RunUndoRedo(id, GetDocument());
        return true;
    case ID_MIDI_FILE_SETTINGS:
        // The command counts as handled even when there is nothing to set.
        if (m_part && m_part->GetSystemCount() > 0)
            ChangeFileSettingsFromView();
        return true;
    default:
        return OnMidiViewCommand(id);
    }
}

std::optional<MidiCommandState> CMidiViewBase::UpdateCommand(int id) const
{
    MidiCommandState state;
    switch (id) {
    case ID_MIDI_ZOOM_TOOL:
        state.radio = true;
        state.checked = IsZoomTool() ? 1 : 0;
        return state;
    case ID_MIDI_SHUTTLE:
        state.checked = IsShuttleMode() ? 1 : 0;
        return state;
    case ID_MIDI_UNDO:
        // This is the same test that RunUndoRedo makes, so the command is enabled exactly when it
        // would step.
        state.enabled = GetDocModel() && GetDocModel()->GetHistory().CanUndo();
        return state;
    case ID_MIDI_REDO:
        state.enabled = GetDocModel() && GetDocModel()->GetHistory().CanRedo();
        return state;
    case ID_MIDI_FILE_SETTINGS:
        return state;
    default:
        // Ids not listed here are answered by the shared view code, just as OnCommand passes them
        // on.
        return UpdateMidiViewCommand(id, true);
    }
}
