/*
 * Lays out, draws and edits one track of a MIDI part as a piano roll, with key 127 in the top row.
 * SetTrack refills the voice combo, rebuilds the layout and fits the zoom to the track's keys.
 * BuildMeasureRects fills two parallel lists in time order, notes in m_rows and program changes in
 * m_strip, and the drawing methods walk them from the left edge of the view to the right. Commands
 * arrive in OnCommand, and edits made here run inside the model's edit transaction. For a program
 * change, one function may open that transaction and its caller closes it.
 */
#include "midiviews/MidiPianoRoll.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiClipboard.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "midi/convert/MidiQuantizer.h"
#include "midi/convert/ScoreRegeneration.h"
#include "midiviews/MidiEventDialogs.h"
#include "midiviews/MidiFrame.h"
#include "midiviews/MidiOverView.h"
#include "midiviews/MidiParamControls.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackEngine.h"
#include "score/Score.h"
#include "score/Staff.h"

namespace {

constexpr int kLabelInsertEvent = 44181;
constexpr int kLabelDeleteEvent = 44182;
constexpr int kCentreUnits = 32640; // 127.5 rows of 256 units

int Px(double value)
{
    return ScaledPixel(value);
}

QColor RollColor(uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QColor RollInstrumentColour(const CMidiTrackEvent* event)
{
    const auto* channelEvent = dynamic_cast<const CMidiEvent*>(event);
    // Events that are no CMidiEvent, or have no instrument, come out black.
    const CMidiInstrument* instrument = channelEvent ? channelEvent->GetInstrument() : nullptr;
    return RollColor(instrument ? instrument->GetColour() : 0);
}

bool TrackHasMarked(const CMidiTrack* track)
{
    if (!track)
        return false;
    // A mark on the track itself is enough; otherwise the bars are searched up to the first one
    // with a marked event.
    if (track->IsMarked())
        return true;
    for (int m = 0; m < track->GetMeasureCount(); ++m)
        if (track->GetMeasure(m)->HasMarked())
            return true;
    return false;
}

// The track's program change at exactly the time (edit times), or with `before` the last
// one at or before it.
CMidiProgramChange* FindProgramChange(const CMidiTrack* track, int32_t time, bool before)
{
    // Bars and their events are both walked backwards, so the first match is the latest one. With
    // `before` and time 1000, an event at 120 in a bar starting at 960 lies at 1080 and is passed
    // over, and the search goes on to earlier events and bars.
    for (const CMidiMeasure* m = track->GetMeasureAtTime(time, false); m; m = m->GetPreviousMeasure()) {
        const int32_t start = m->GetSystem() ? m->GetSystem()->GetStartTime() : 0;
        for (int i = m->GetEventCount() - 1; i >= 0; --i) {
            auto* event = dynamic_cast<CMidiProgramChange*>(m->GetEvent(i));
            const int32_t at = event ? start + event->GetEnteredTime() : -1;
            if (event && (before ? at <= time : at == time))
                return event;
        }
        // An exact match can only be in the bar that holds the time, so earlier bars are not
        // searched.
        if (!before)
            break;
    }
    return nullptr;
}

MidiEventEditor& EventEditor()
{
    // A local static is built on first use, so SetMidiEventEditor works however early it is
    // called.
    static MidiEventEditor editor;
    return editor;
}

} // namespace

extern CScoreRegeneration& MidiScoreRegeneration();

void SetMidiEventEditor(MidiEventEditor editor)
{
    // While the stored editor is empty, EditProgramChangeAt opens CMidiEventDialog instead.
    EventEditor() = std::move(editor);
}

// ======================================================================
// Construction, part and track

CMidiPianoRoll::CMidiPianoRoll(CDocument* document, CScoreDocModel* model, QWidget* parent)
    : CMidiViewBase(document, model, parent)
{
    SetRowScaleMinimum(0.02);
    SetScales(0.25, 0.1);
    // The base version is called because this class's own also places the combo, which is created
    // just below.
    CMidiViewBase::SetHeaderWidth(100);
    m_combo = new CColorCombo(viewport());
    m_combo->SetOwnFont(true);
    m_combo->setObjectName(QString::number(ID_MIDI_VOICE_COMBO));
    QObject::connect(m_combo, &QComboBox::activated, viewport(), [this](int) { OnVoiceSelChange(); });
    // Sets the height it already has, for the side effect: the override lays the new combo over
    // the corner above the row headers.
    SetRulerHeight(GetRulerHeight());
    FillVoiceCombo();
    // Once started, an interval of 0 fires whenever the event loop is idle.
    m_dragScroll.setInterval(0);
    QObject::connect(&m_dragScroll, &QTimer::timeout, viewport(), [this] {
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        // While the pointer is where the view would scroll, a mouse move is replayed at its
        // position, so a drag goes on although the mouse rests.
        if (GetAutoScrollStep(p.x(), p.y()) != QPoint())
            MouseMoveAt(p);
    });
}

CMidiPianoRoll::~CMidiPianoRoll()
{
    // Either slot may still name this view and would be left with a dangling pointer. A slot that
    // names another view is not touched.
    if (CScoreDocModel* model = GetDocModel())
        for (int which = 0; which < 2; ++which)
            if (model->GetRecordTarget(which) == static_cast<CMidiPerTrackView*>(this))
                model->SetRecordTarget(which, nullptr);
}

void CMidiPianoRoll::SetPart(CMidiPart* part)
{
    // The old track is let go before the base class changes the part, so no pointer into the
    // former part is left while it does so.
    m_track = nullptr;
    CMidiViewBase::SetPart(part);
    CMidiTrack* track = GetDefaultViewTrack(GetMidi(), part);
    SetTrack(track);
    // Without a track the combo is emptied and the layout cleared here, since there is nothing for
    // SetTrack to show.
    if (!track) {
        FillVoiceCombo();
        Rebuild();
    }
}

void CMidiPianoRoll::SetTrack(CMidiTrack* track)
{
    // When the switch reports no change, zoom and scroll position stay as the user left them.
    if (!SwitchTrack(m_track, track))
        return;
    FillVoiceCombo();
    FollowTrackChange();
    Rebuild();
    // Comes last, because it zooms and scrolls over the rebuilt layout.
    FitToTrack();
}

void CMidiPianoRoll::Rebuild()
{
    // Goes straight to the base class, because this class's OnUpdate returns at once without a
    // track and the view would keep its old content.
    CMidiViewBase::OnUpdate(nullptr, kMidiHintFull, nullptr);
    // With no part, BuildMeasureRects clears both lists and stops.
    if (!GetPart())
        BuildMeasureRects();
}

void CMidiPianoRoll::FitToTrack()
{
    if (!m_track)
        return;
    m_track->RecomputeNoteRange();
    int lowest = m_track->GetLowestKey(), highest = m_track->GetHighestKey();
    // A track without notes has no key range, so keys 48 to 72 are shown.
    if (lowest < 0 || highest < 0) {
        lowest = 48;
        highest = 72;
    }
    // One row more than the keys, which leaves half a row free above and below. Keys 48 to 72 are
    // 25 keys and give 26 rows.
    const int rows = std::min(highest - lowest + 2, kKeyCount);
    const QRect client = viewport()->rect();
    const int ruler = GetRulerHeight(), header = GetHeaderWidth();
    // Pixels under the ruler divided by the units of all rows: 520 pixels for 26 rows give 520 /
    // 6656 = 0.078125, or 20 pixels a row. The 1 is added because QRect's bottom is the last pixel
    // inside.
    const double rowScale = (client.bottom() + 1 - (client.top() + ruler)) / (rows * 256.0);
    ZoomAt(GetTimeScale(), rowScale, (client.left() + header + client.right() + 1) / 2,
           (client.top() + ruler + client.bottom() + 1) / 2);
    // Scrolls to half a row above the highest key: for key 72 that is 54.5 rows, 1090 pixels at 20
    // pixels a row. The scale is read back from the view, as a minimum applies to it.
    ScrollVertical(static_cast<int>((127 - highest - 0.5) * 256 * GetRowScale()));
    InvalidateContent();
}


int CMidiPianoRoll::PitchAtY(int y) const
{
    // Rows count down from key 127, so row 67 is key 60. Nothing here limits the result to 0 to
    // 127.
    return 127 - ClientToTime(0, y).y() / kRowUnits;
}

bool CMidiPianoRoll::IsBlackKey(int key)
{
    // The second modulo brings negative keys into 0 to 11 as well: -1 gives 11. Key 61 gives 1 and
    // is black.
    switch (((key % 12) + 12) % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

CMidiMeasure* CMidiPianoRoll::GetRowMeasure(CMidiSystem* system, int /*row*/) const
{
    // The roll has one list of bars for its one track, so the row is ignored. A null result is
    // allowed; the bar is then laid out empty.
    return system && m_track ? system->GetMeasureOfTrack(m_track) : nullptr;
}

std::string CMidiPianoRoll::GetToolTipText(CMidiRect* item) const
{
    const CMidiTrackEvent* event = item ? item->GetEvent() : nullptr;
    return event ? event->GetDisplayName() : std::string();
}

// ======================================================================
// Layout

void CMidiPianoRoll::BuildMeasureRects()
{
    // Both lists are emptied before the test, so a view that lost its part or track shows nothing.
    ClearRows();
    m_strip.clear();
    if (!GetPart() || !m_track)
        return;
    m_rows.resize(1);
    auto& list = m_rows.front();
    int32_t t = 0;
    for (int s = 0; s < GetPart()->GetSystemCount(); ++s) {
        CMidiSystem* system = GetPart()->GetSystem(s);
        // A bar gets a rectangle for each pass, and at least one. With length 1920 and 2 passes
        // from time 0, they span 0 to 1920 and 1920 to 3840.
        const int passes = std::max(1, system->GetPasses());
        const int32_t length = system->GetLength();
        CMidiMeasure* measure = GetRowMeasure(system, 0);
        for (int pass = 0; pass < passes; ++pass) {
            // The note rectangle spans the whole key range, the strip is one row high. Both lists
            // grow together, so an index means the same pass in each.
            auto notes = std::make_unique<CMidiMeasureRect>(measure, this, t, 0, t + length, kKeyCount * kRowUnits);
            auto strip = std::make_unique<CMidiMeasureRect>(measure, this, t, 0, t + length, kRowUnits);
            notes->frameFlag = strip->frameFlag = 1;
            if (measure)
                BuildBarRects(*notes, *strip, measure);
            list.push_back(std::move(notes));
            m_strip.push_back(std::move(strip));
            // Time moves on even when the track has no measure here, which keeps later bars in
            // place.
            t += length;
        }
    }
}

void CMidiPianoRoll::BuildBarRects(CMidiMeasureRect& notes, CMidiMeasureRect& strip, CMidiMeasure* measure)
{
    // Clearing first lets an existing pair of rectangles be filled again without doubling its
    // items.
    notes.Clear();
    strip.Clear();
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    if (!bar)
        return;
    // Shifts event times into the pass being filled. If a bar starts at 1920 with length 480 and
    // its second pass is laid at 2400, the offset is 480: an event at 500 lands at 20, while one
    // at 100 becomes -380 and is left to the first pass.
    const int32_t offset = notes.left - bar->GetStartTime();
    const int32_t barLength = bar->GetLength();
    const bool edit = IsEditMode();
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        CMidiTrackEvent* event = measure->GetEvent(i);
        // Time, duration and velocity all follow the mode: entered values in edit mode, played
        // values otherwise.
        const int32_t time = (edit ? event->GetEnteredTime() : event->GetTime()) - offset;
        if (event->GetStatus() == kMidiProgramChange) {
            if (time < 0)
                continue;
            // Ends the bar at the first event beyond this pass, which relies on events being kept
            // in time order.
            if (time >= barLength)
                break;
            // A marker has no length, so its left and right times are equal.
            auto item = std::make_unique<CMidiPChRect>(event, time, 0, time, kRowUnits);
            item->fillColour = item->frameColour = RollInstrumentColour(event);
            strip.AddItem(std::move(item));
            continue;
        }
        auto* note = dynamic_cast<CMidiNote*>(event);
        // Both the class and the status are tested, and notes the view hides are left out.
        if (!note || note->GetStatus() != kMidiNote || !IsEventShown(*note))
            continue;
        if (time < 0)
            continue;
        if (time >= barLength)
            break;
        const int32_t duration = edit ? note->GetEnteredDuration() : note->GetDuration();
        if (duration <= 0)
            continue; // a note of no length is stepped over, the rest of the bar still shows
        const int velocity = edit ? note->GetEnteredVelocity() : note->GetVelocity();
        // The bar's height shows velocity. At 256 units a row, 127 fills the row with a half
        // height of 128, and 64 gives 129 / 2 = 64. The minimum keeps soft notes visible.
        const int half = std::max(velocity * kRowUnits / 127, 2 * kMinHalfHeight) / 2;
        // The middle of the key's row: key 127 gives 128, key 60 gives 32640 - 15360 = 17280, the
        // middle of row 67.
        const int centre = kCentreUnits - kRowUnits * note->GetKey();
        auto item = std::make_unique<CMidiRect>(event, time, centre - half, time + duration, centre + half);
        item->fillColour = item->frameColour = RollInstrumentColour(event);
        // The list owns the item after the move; the returned pointer serves to set the tie link
        // below.
        CMidiRect* added = notes.AddItem(std::move(item));
        // The inner edges of a tie chain are no handles: link to the nearest earlier piece shown.
        for (CMidiNote* previous = note->GetTiePrevious(); previous; previous = previous->GetTiePrevious())
            if (CMidiRect* piece = FindRect(previous)) {
                added->SetPrevious(piece);
                break;
            }
    }
}

double CMidiPianoRoll::GetStripScale() const
{
    // Makes one strip row 0.55 of the ruler high: 22 pixels for a ruler of 40. Row zoom has no
    // part in it.
    return 0.55 * GetRulerHeight() / kRowUnits;
}

QRect CMidiPianoRoll::GetProgramChangeRect(const CMidiRect* item) const
{
    const auto* marker = dynamic_cast<const CMidiPChRect*>(item);
    if (!marker)
        return QRect();
    // The offsets must equal those in DrawContent, or the rectangle would not lie on the drawn
    // marker.
    return marker->GetBounds(GetTimeScale(), GetStripScale())
        .translated(GetHeaderWidth() - GetScrollPosition().x(), Px(GetRulerHeight() * 0.5));
}

// ======================================================================
// Drawing

void CMidiPianoRoll::DrawRowHeaders(QPainter& painter)
{
    const double rs = GetRowScale();
    const int top = GetScrollPosition().y();
    const int bottom = top + viewport()->height() - GetRulerHeight();
    // Starts one row early to cover rounding. At 20 pixels a row and a scroll position of 1000,
    // row 50 is the first in view and drawing starts at 49.
    const int first = std::max(0, static_cast<int>(top / (kRowUnits * rs)) - 1);
    for (int r = first; r < GetRowCount(); ++r) {
        // Both edges are rounded from row numbers, so neighbouring rows share an edge and leave no
        // gap.
        const int y0 = Px(r * kRowUnits * rs), y1 = Px((r + 1) * kRowUnits * rs);
        if (y0 > bottom)
            break;
        DrawRowHeader(painter, y0, y1, r);
    }
}

void CMidiPianoRoll::DrawRowHeader(QPainter& painter, int top, int bottom, int row)
{
    const int key = 127 - row;
    const int w = GetHeaderWidth();
    painter.save();
    painter.setPen(QPen(Qt::black, 2));
    if (IsBlackKey(key)) {
        // The line runs on past the black key, which covers three quarters of the width, and so
        // separates the white keys on either side.
        const int middle = (top + bottom) / 2;
        painter.drawLine(0, middle, w - 1, middle);
        painter.fillRect(QRect(0, top, w * 3 / 4, bottom - top), Qt::black);
    } else {
        // A white key draws an edge only towards a white neighbour, since a black one brings its
        // own middle line. Key 60 gets a bottom line because 59 is white, but no top line because
        // 61 is black. Keys 0 and 127 draw their outer edge too.
        if (key == 0 || !IsBlackKey(key - 1))
            painter.drawLine(0, bottom, w - 1, bottom);
        if (key == 127 || !IsBlackKey(key + 1))
            painter.drawLine(0, top, w - 1, top);
    }
    painter.restore();
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(w - 1, top, w - 1, bottom);
    // Only the C of each octave is named; a name too wide for the header is shortened with dots.
    if (key % 12 == 0) {
        const QRect box = QRect(0, top, w, bottom - top).adjusted(3, 3, -3 - 5, -3 - 2);
        const QString name = painter.fontMetrics().elidedText(QString::fromStdString(MidiNoteName(key)),
                                                              Qt::ElideRight, std::max(0, box.width()));
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, name);
    }
}

void CMidiPianoRoll::DrawSelection(QPainter& painter)
{
    if (m_rows.empty())
        return;
    const QPoint s = GetScrollPosition();
    const double ts = GetTimeScale();
    const int visLeft = s.x(), visRight = s.x() + viewport()->width() - GetHeaderWidth();
    const int y0 = s.y(), y1 = s.y() + viewport()->height() - GetRulerHeight();
    const auto& list = m_rows.front();
    for (std::size_t i = FirstRectReaching(list, visLeft, ts); i < list.size(); ++i) {
        const CMidiMeasureRect& rect = *list[i];
        // Bars lie in time order, so the first one past the right edge ends the loop.
        if (Px(rect.left * ts) > visRight)
            break;
        const CMidiMeasure* measure = rect.GetMeasure();
        // Bars in which the track has no measure can carry no mark.
        if (!measure || !measure->IsMarked())
            continue;
        // Marks count from the bar's start, and a negative one means the bar's own edge. With the
        // bar at 1920, a mark from 240 to 480 covers 2160 to 2400.
        const int from = measure->GetMarkedFrom() < 0 ? rect.left : rect.left + measure->GetMarkedFrom();
        const int to = measure->GetMarkedTo() < 0 ? rect.right : rect.left + measure->GetMarkedTo();
        const int x0 = Px(from * ts), x1 = Px(to * ts);
        // A span that rounds to no width is not drawn. The height is that of the visible area, so
        // the band crosses all rows in view.
        if (x1 > x0)
            painter.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), QColor(180, 180, 180));
    }
}

void CMidiPianoRoll::DrawItems(QPainter& painter)
{
    if (m_rows.empty())
        return;
    const double ts = GetTimeScale(), rs = GetRowScale();
    const int visLeft = GetScrollPosition().x(), visRight = visLeft + viewport()->width() - GetHeaderWidth();
    const auto& list = m_rows.front();
    for (std::size_t i = FirstRectReaching(list, visLeft, ts); i < list.size(); ++i) {
        if (Px(list[i]->left * ts) > visRight)
            break;
        list[i]->Draw(painter, ts, rs);
    }
}

void CMidiPianoRoll::DrawContent(QPainter& painter)
{
    // The base content goes first, so the markers lie on top of the ruler.
    CMidiViewBase::DrawContent(painter);
    const int header = GetHeaderWidth(), ruler = GetRulerHeight();
    painter.save();
    // The clip starts at the header, so markers scrolled to the left do not run over the keys or
    // the combo.
    painter.setClipRect(QRect(QPoint(header, 0), QPoint(header + GetDocWidth() + 1, ruler + GetDocHeight() + 1)));
    // Only the horizontal scroll position enters, so the markers stay at the ruler when the rows
    // scroll. GetProgramChangeRect uses the same offsets.
    painter.translate(header - GetScrollPosition().x(), Px(ruler * 0.5));
    DrawProgramChanges(painter);
    painter.restore();
}

void CMidiPianoRoll::DrawProgramChanges(QPainter& painter)
{
    const double ts = GetTimeScale(), scale = GetStripScale();
    const int visLeft = GetScrollPosition().x(), visRight = visLeft + viewport()->width() - GetHeaderWidth();
    for (std::size_t i = FirstRectReaching(m_strip, visLeft, ts); i < m_strip.size(); ++i) {
        if (Px(m_strip[i]->left * ts) > visRight)
            break;
        m_strip[i]->Draw(painter, ts, scale);
    }
}

void CMidiPianoRoll::SetRulerHeight(int height)
{
    CMidiViewBase::SetRulerHeight(height);
    // The height is read back from the base class and not taken from the argument, so the combo
    // matches what is in force.
    if (m_combo)
        m_combo->setGeometry(0, 0, GetHeaderWidth(), std::max(1, GetRulerHeight()));
}

void CMidiPianoRoll::SetHeaderWidth(int width)
{
    CMidiViewBase::SetHeaderWidth(width);
    // The combo is as wide as the header and has to follow it.
    if (m_combo)
        m_combo->setGeometry(0, 0, GetHeaderWidth(), std::max(1, GetRulerHeight()));
}

// ======================================================================
// Voice and channel combo

void CMidiPianoRoll::FillVoiceCombo()
{
    if (!m_combo)
        return;
    // Clearing and refilling change the current row; the blocker keeps those signals from
    // listeners.
    const QSignalBlocker block(m_combo);
    m_combo->Clear();
    if (!m_track)
        return;
    m_combo->setUpdatesEnabled(false);
    const CMidi* midi = GetMidi();
    // A track tied to a staff offers 4 voices, any other the 16 channels.
    const bool voices = m_track->GetStaff() != nullptr;
    const int count = voices ? 4 : 16;
    for (int i = 0; i < count; ++i) {
        // The voice colours are consecutive settings, voice 1 at the base id. Without MIDI data
        // they are black.
        const uint32_t colour = voices ? (midi ? midi->GetSettingDword(kSettingVoiceColour + static_cast<uint32_t>(i)) : 0)
                                       : GetMidiChannelColor(i);
        m_combo->AddColor(colour, std::to_string(i + 1));
    }
    // The last choice is kept, counted from 0 and folded into the new range: channel index 9
    // becomes voice index 1 on a staff's track.
    m_voiceOrChannel = ((m_voiceOrChannel % count) + count) % count;
    m_combo->setCurrentIndex(m_voiceOrChannel);
    m_combo->setUpdatesEnabled(true);
}

void CMidiPianoRoll::OnVoiceSelChange()
{
    if (!m_combo)
        return;
    int index = m_combo->currentIndex();
    // Puts a lost selection back to the first row without sending signals.
    if (index < 0) {
        const QSignalBlocker block(m_combo);
        m_combo->setCurrentIndex(0);
        index = 0;
    }
    m_voiceOrChannel = index;
    // Telling the recorder the record channel comes with recording into the view.
}

// ======================================================================
// Updates

void CMidiPianoRoll::OnUpdate(CDocView* sender, int hint, void* hintObject)
{
    // A view without a track ignores all hints; Rebuild avoids this test by calling the base
    // class.
    if (!m_track)
        return;
    switch (hint) {
    case kMidiHintTrackRemoving: {
        CMidiTrack* next = TrackAfterRemovalHint(m_track, hintObject);
        // The removal does not concern the track shown here.
        if (next == m_track)
            return;
        if (!next) {
            // With no track left, the track pointer and both lists are dropped before the frame is
            // closed. Nothing touches the view after the close.
            m_track = nullptr;
            ClearRows();
            m_strip.clear();
            FillVoiceCombo();
            MidiViewShell().CloseViewFrame(this);
            return;
        }
        SetTrack(next);
        CMidiViewBase::OnUpdate(sender, hint, hintObject);
        return;
    }
    // Another track came or went; the notes shown are the same, so only the title is renewed.
    case kMidiHintTrackRemoved:
    case kMidiHintTrackInserted:
        UpdateTitle();
        return;
    default:
        CMidiViewBase::OnUpdate(sender, hint, hintObject);
    }
}

void CMidiPianoRoll::OnInitialUpdate()
{
    CMidiViewBase::OnInitialUpdate();
    // Gives the upper pane eight tenths: 400 of 500 pixels. A view that has no height yet is not
    // split.
    const int height = viewport()->height() * 8 / 10;
    if (height >= 1)
        if (CMidiFrame* frame = GetFrame())
            frame->GetSplitter().SplitRow(height);
}

void CMidiPianoRoll::UpdateAll(int code)
{
    // The other views are told through the model with this view as sender; this view is then
    // updated directly, which also works without a model.
    if (CScoreDocModel* model = GetDocModel())
        model->UpdateMidiViews(static_cast<CDocView*>(this), code, nullptr);
    OnUpdate(nullptr, code, nullptr);
}

// ======================================================================
// Commands

bool CMidiPianoRoll::CanEdit() const
{
    const CMidi* midi = GetMidi();
    // Editing needs edit mode and stops while playback runs in timer data mode.
    return IsEditMode() && !(midi && midi->IsPlayingInTimerDataMode());
}

bool CMidiPianoRoll::HasMarkedEvent() const
{
    return TrackHasMarked(m_track);
}

bool CMidiPianoRoll::IsTrackEditable() const
{
    return m_track && m_track->IsEditable();
}

void CMidiPianoRoll::Snap(int command)
{
    CMidi* midi = GetMidi();
    if (!midi)
        return;
    // The snap setting is kept even when nothing can be edited. Marked events are moved to it only
    // if editing is allowed and a transaction is at hand.
    midi->SetSnap(command);
    if (!CanEdit() || !m_track || !HasMarkedEvent())
        return;
    CScoreDocModel* model = GetDocModel();
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    if (!transaction)
        return;
    SnapMarkedEvents(m_track, transaction, true);
    UpdateAll(kMidiHintFull);
}

CMidiProgramChange* InsertProgramChangeAtTime(CScoreDocModel* document, CMidiTrack* track, int voiceOrChannel,
                                              int32_t time, bool& opened)
{
    // Tells the caller whether a transaction was begun. If so the caller must end or cancel it,
    // even when the result is null.
    opened = false;
    if (!document || !track)
        return nullptr;
    // A program change already at this time is returned as it is, with no transaction opened.
    if (CMidiProgramChange* existing = FindProgramChange(track, time, false))
        return existing;
    CEditTransaction* transaction = document->GetEditTransaction();
    CMidiPart* part = track->GetPart();
    CMidi* midi = document->GetMidi();
    if (!transaction || !part || !midi)
        return nullptr;
    // The checks above come first, so their failures leave nothing open. From here on a null
    // result goes with `opened` set.
    transaction->Begin(kLabelInsertEvent);
    opened = true;
    if (!CMidiSystem::PrepareBarsForSpanAsEdit(transaction, part, time, 0))
        return nullptr;
    // The bar is looked up only after the bars for this time have been prepared.
    CMidiMeasure* measure = track->GetMeasureAtTime(time, false);
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    if (!bar)
        return nullptr;
    CMidiInstrument* instrument = nullptr;
    if (CStaff* staff = track->GetStaff()) {
        // The voice is folded into 0 to 3, so 5 counts as 1.
        instrument = staff->GetVoiceRecord(((voiceOrChannel % 4) + 4) % 4, document);
    } else {
        const IMidiPortAllocator* allocator = GetMidiPortAllocator();
        // A negative device number, or no allocator at all, falls back to port 0.
        const int port = allocator ? std::max(allocator->GetFirstOutputDevice(), 0) : 0;
        instrument = InsertMidiInstrumentEdit(transaction, midi, 0, port, std::clamp(voiceOrChannel, 0, 15), false,
                                              true);
    }
    int program = 0;
    // Takes over the instrument and program already in force at this time, so the new event
    // changes nothing until it is edited. Without an earlier one the program is 0.
    if (CMidiProgramChange* previous = FindProgramChange(track, time, true)) {
        instrument = previous->GetInstrument() ? previous->GetInstrument() : instrument;
        program = previous->GetProgram();
    }
    // The event's time counts from its bar: 2000 in a bar starting at 1920 is stored as 80.
    return InsertMidiProgramChangeEdit(transaction, measure, instrument, time - bar->GetStartTime(), false, program);
}

void CMidiPianoRoll::OnProgramChange()
{
    CMidi* midi = GetMidi();
    CScoreDocModel* model = GetDocModel();
    if (!m_track || !CanEdit() || !midi || !model)
        return;
    // The change goes in at the play start, with a negative start taken as 0. The views are
    // refreshed after a cancelled dialog too, as that also returns true.
    if (EditProgramChangeAt(model, m_track, m_voiceOrChannel, std::max(0, midi->GetPlayStartTime()), this, m_editMode))
        UpdateAll(kMidiHintFull);
}

bool EditProgramChangeAt(CScoreDocModel* model, CMidiTrack* track, int voiceOrChannel, int32_t time, QWidget* parent,
                         int timeMode)
{
    bool opened = false;
    CMidiProgramChange* event = InsertProgramChangeAtTime(model, track, voiceOrChannel, time, opened);
    CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
    if (!event) {
        // The insertion failed halfway; cancelling takes back the bars or instrument it may have
        // added.
        if (opened && transaction)
            transaction->Cancel();
        return false;
    }
    const MidiEventEditor& editor = EventEditor();
    int result = kMidiEventEditOk;
    if (editor) {
        // The transaction is handed over only for an event inserted just now; an existing event
        // gets null.
        result = editor(event, parent, opened ? transaction : nullptr, 1);
    } else {
        // The event dialog, with Delete for a program change that does not follow its instrument.
        CMidiEventDialog dialog(event, parent, !event->FollowsInstrument());
        dialog.SetTimeMode(timeMode);
        const int answer = dialog.Run();
        result = answer == 1                                  ? kMidiEventEditOk
                 : answer == CMidiEventDialog::kDeleteResult ? kMidiEventEditDelete
                                                              : kMidiEventEditCancel;
    }
    // Closes what InsertProgramChangeAtTime opened. Cancel removes the fresh event, so `event`
    // must not be used after it; the delete below runs only for the delete result.
    if (opened && transaction) {
        if (result == kMidiEventEditCancel)
            transaction->Cancel();
        else
            transaction->End();
    }
    // Deletion has a transaction of its own, begun after the insertion's has ended, and serves new
    // and existing events alike.
    if (result == kMidiEventEditDelete && transaction) {
        transaction->Begin(kLabelDeleteEvent);
        event->DeleteAsEdit(transaction);
        transaction->End();
    }
    // True means there was an event to edit, not that the user changed it.
    return true;
}

void CMidiPianoRoll::ToggleRecordTarget(bool drumKit)
{
    CScoreDocModel* model = GetDocModel();
    if (!model)
        return;
    CMidiPerTrackView* self = this;
    if (drumKit) {
        // Drum kit recording means slot 0 together with mode 1; choosing it again frees the slot
        // and resets the mode. It can be switched on only with a track.
        if (model->GetRecordTarget(0) == self && model->GetRecordMode() == 1) {
            model->SetRecordTarget(0, nullptr);
            model->SetRecordMode(0);
        } else if (m_track) {
            model->SetRecordTarget(0, self);
            model->SetRecordMode(1);
        }
        return;
    }
    const bool target = model->GetRecordTarget(0) == self || model->GetRecordTarget(1) == self;
    // A view recording in drum kit mode is kept as target and changes to mode 0; a view already
    // recording in mode 0 is switched off. Slot 1 is emptied in both cases.
    if (!target || model->GetRecordMode() == 1)
        model->SetRecordTarget(0, self);
    else
        model->SetRecordTarget(0, nullptr);
    model->SetRecordMode(0);
    model->SetRecordTarget(1, nullptr);
}

bool CMidiPianoRoll::OnCommand(int id)
{
    CMidi* midi = GetMidi();
    const bool edit = CanEdit();
    switch (id) {
    case ID_MIDI_NEXT_PAGE:
    case ID_MIDI_PREVIOUS_PAGE:
        // Without a further track the view stays put, but the command still counts as handled. The
        // same holds for the commands below whose conditions fail.
        if (m_track && midi)
            if (CMidiTrack* other = id == ID_MIDI_NEXT_PAGE ? midi->GetNextTrack(m_track)
                                                            : midi->GetPreviousTrack(m_track)) {
                SetTrack(other);
                OnUpdate(nullptr, kMidiHintFull, nullptr);
            }
        return true;
    case ID_MIDI_COPY:
        CopyTrack();
        return true;
    case ID_MIDI_CUT:
        if (edit)
            CMidiPerTrackView::Cut();
        return true;
    case ID_MIDI_DELETE:
        if (edit)
            CMidiPerTrackView::Delete();
        return true;
    case ID_MIDI_PASTE:
        if (edit && midi)
            CMidiPerTrackView::Paste(std::max(0, midi->GetPlayStartTime()));
        return true;
    case ID_MIDI_PASTE_SPECIAL:
        if (edit && midi)
            CMidiPerTrackView::PasteSpecial(std::max(0, midi->GetPlayStartTime()), this);
        return true;
    case ID_MIDI_SELECT_ALL:
        if (midi && m_track) {
            // Marks elsewhere are cleared first, so that the selection is just this track.
            midi->UnmarkAll(true);
            m_track->MarkAll(true);
            if (GetDocument())
                GetDocument()->UpdateAllViews(nullptr, kMidiHintEvents);
            InvalidateContent();
        }
        return true;
    case ID_MIDI_VELOCITY_DURATION:
        if (edit)
            CMidiPerTrackView::VelocityDuration(this);
        return true;
    case ID_MIDI_DELETE_TRACK: {
        CScoreDocModel* model = GetDocModel();
        CEditTransaction* transaction = model ? model->GetEditTransaction() : nullptr;
        // Held in a local, because OnUpdate replaces m_track when a removal hint reaches this
        // view.
        CMidiTrack* track = m_track;
        if (track && track->GetPart() && track->GetPart()->CanDeleteTrack(track) && transaction) {
            transaction->Begin(0);
            track->DeleteTrackAsEdit(transaction);
            transaction->End();
            if (GetDocument())
                GetDocument()->UpdateAllViews(nullptr, kMidiHintFull);
            // The close is the last use of the view in this branch.
            MidiViewShell().CloseViewFrame(this);
        }
        return true;
    }
    case ID_MIDI_PROGRAM_CHANGE:
        OnProgramChange();
        return true;
    case ID_MIDI_VIRTUAL_DRUM_KIT:
    case ID_MIDI_RECORD:
        ToggleRecordTarget(id == ID_MIDI_VIRTUAL_DRUM_KIT);
        return true;
    default:
        break;
    }
    // Snap commands form a range of ids and are therefore tested outside the switch.
    if (id >= ID_MIDI_SNAP_FIRST && id <= ID_MIDI_SNAP_LAST) {
        Snap(id);
        return true;
    }
    return CMidiViewBase::OnCommand(id);
}

std::optional<MidiCommandState> CMidiPianoRoll::UpdateCommand(int id) const
{
    CMidi* midi = GetMidi();
    const bool edit = CanEdit();
    const CScoreDocModel* model = GetDocModel();
    const CMidiPerTrackView* self = this;
    MidiCommandState state;
    switch (id) {
    case ID_MIDI_NEXT_PAGE:
        state.enabled = m_track && midi && midi->GetNextTrack(m_track);
        return state;
    case ID_MIDI_PREVIOUS_PAGE:
        state.enabled = m_track && midi && midi->GetPreviousTrack(m_track);
        return state;
    case ID_MIDI_COPY:
        // Copying changes nothing, so unlike cut and delete it does not depend on edit mode.
        state.enabled = HasMarkedEvent();
        return state;
    case ID_MIDI_CUT:
    case ID_MIDI_DELETE:
    case ID_MIDI_VELOCITY_DURATION:
        state.enabled = edit && HasMarkedEvent();
        return state;
    case ID_MIDI_PASTE:
    case ID_MIDI_PASTE_SPECIAL:
        state.enabled = edit && !MidiClipboard().IsEmpty();
        return state;
    case ID_MIDI_SELECT_ALL:
    case ID_MIDI_PROGRAM_CHANGE:
        return state;
    case ID_MIDI_DELETE_TRACK:
        state.enabled = m_track && m_track->GetPart() && m_track->GetPart()->CanDeleteTrack(m_track);
        return state;
    case ID_MIDI_VIRTUAL_DRUM_KIT:
        // Needs MIDI data without a score of its own, and the playback library loaded.
        state.enabled = model && MidiViewShell().HasOwnMidi(model) && !MidiViewShell().HasOwnScore(model) &&
                        IsPlaybackLibraryLoaded();
        // The same test by which ToggleRecordTarget decides to switch drum kit recording off, so a
        // tick means the next choice turns it off.
        state.checked = model && m_track && model->GetRecordTarget(0) == self && model->GetRecordMode() == 1 ? 1 : 0;
        return state;
    case ID_MIDI_RECORD:
        state.enabled = model && MidiViewShell().HasOwnMidi(model) && IsRecordingAvailable();
        // Ticked for either slot, but only in mode 0; mode 1 belongs to the drum kit command.
        state.checked = model && m_track && model->GetRecordMode() == 0 &&
                                (model->GetRecordTarget(0) == self || model->GetRecordTarget(1) == self)
                            ? 1
                            : 0;
        return state;
    default:
        return CMidiViewBase::UpdateCommand(id);
    }
}

CMidiInstrument* GetTrackViewInstrument(CMidiPerTrackView* view, CScoreDocModel* document)
{
    CMidiTrack* track = view ? view->GetTrack() : nullptr;
    CMidi* midi = document ? document->GetMidi() : nullptr;
    CMidiInstrumentList* list = midi ? midi->GetInstrumentList() : nullptr;
    // Gives null when the view, its track, the document or its instrument list is missing, so
    // callers must test the result.
    if (!track || !list)
        return nullptr;
    return list->GetInstrumentForVoice(document->GetEditTransaction(), track, view->GetTrackItem(), 0, false);
}
