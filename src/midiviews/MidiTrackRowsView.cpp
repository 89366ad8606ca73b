/*
 * Shows a part as one row per track, placing notes and program changes by their time within each
 * bar. The base class builds one rectangle per bar and row and calls in here for row heights, the
 * measure behind a row and the items to put into the bar. Row numbers serve directly as track
 * numbers of the part and as measure numbers of a system.
 */
#include "midiviews/MidiTrackRowsView.h"

#include <algorithm>

#include <QPainter>

#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"

int CMidiTrackRowsView::GetRowCount() const
{
    return m_part ? m_part->GetTrackCount() : 0;
}

int CMidiTrackRowsView::GetRowHeight(int row) const
{
    // Rows beyond the stored list and rows with a stored height of 0 or less get the default
    // height.
    if (row >= 0 && row < static_cast<int>(m_heights.size()) && m_heights[static_cast<std::size_t>(row)] > 0)
        return m_heights[static_cast<std::size_t>(row)];
    return kRowHeight;
}

void CMidiTrackRowsView::SetRowHeight(int row, int height)
{
    if (row < 0)
        return;
    // Growing the list fills the rows in between with 0, so they keep the default height.
    if (static_cast<int>(m_heights.size()) <= row)
        m_heights.resize(static_cast<std::size_t>(row) + 1, 0);
    m_heights[static_cast<std::size_t>(row)] = height;
}

CMidiMeasure* CMidiTrackRowsView::GetRowMeasure(CMidiSystem* system, int row) const
{
    if (!system || row < 0)
        return nullptr;
    return system->GetMeasure(row);
}

std::string CMidiTrackRowsView::GetToolTipText(CMidiRect* item) const
{
    const CMidiTrackEvent* event = item ? item->GetEvent() : nullptr;
    return event ? event->GetDisplayName() : std::string();
}

void CMidiTrackRowsView::AddItemRects(CMidiMeasureRect& rect, CMidiMeasure* measure, int row)
{
    const int height = GetRowHeight(row);
    const int barLength = rect.right - rect.left;
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        CMidiTrackEvent* event = measure->GetEvent(i);
        const int time = IsEditMode() ? event->GetEnteredTime() : event->GetTime();
        if (auto* note = dynamic_cast<CMidiNote*>(event)) {
            const int length = IsEditMode() ? note->GetEnteredDuration() : note->GetDuration();
            // Item times count from the start of the bar. A note without length still gets one
            // tick, and a note that runs past the bar line is cut there.
            const int end = std::min(barLength, time + std::max(1, length));
            // Maps keys 0 to 127 from the bottom of the row to its top. At height 128, key 60
            // gives 127 - 60 * 126 / 127 = 68, so the bar spans 64 to 72.
            const int top = height - 1 - note->GetKey() * (height - 2) / 127;
            auto* item = rect.AddItem(std::make_unique<CMidiRect>(event, time, std::max(0, top - 4), end, top + 4));
            // The link is made only if the previous piece already has a rectangle; bars are built
            // in time order, so an earlier piece comes first.
            if (CMidiNote* previous = note->GetTiePrevious())
                if (CMidiRect* piece = FindRect(previous))
                    item->SetPrevious(piece);
        } else if (dynamic_cast<CMidiProgramChange*>(event)) {
            rect.AddItem(std::make_unique<CMidiPChRect>(event, time, 0, time + 1, height / 4));
        }
    }
}

void CMidiTrackRowsView::DrawRowHeader(QPainter& painter, int top, int bottom, int row)
{
    const CMidiTrack* track = m_part ? m_part->GetTrack(row) : nullptr;
    if (!track)
        return;
    painter.setPen(Qt::black);
    painter.drawText(QRect(2, top, GetHeaderWidth() - 4, bottom - top), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(track->GetLabel(true)));
}
