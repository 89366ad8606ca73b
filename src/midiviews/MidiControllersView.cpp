/*
 * Shows one track's note velocities as bars, or the tempo or one controller as a stepped line,
 * beside a value scale in the row header. The picker chooses the kind, and a change of kind
 * rebuilds the item rects that drawing and the mouse edits work on. For stepped kinds, building
 * the rects also records each bar's closing value in m_barValues. The next bar starts from that
 * value, so bars have to be built in ascending order, and drawing uses it for the end of the line.
 * Heights are lane units with the highest value at 0, scaled to fill the space below the ruler.
 */
#include "midiviews/MidiControllersView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiFrame.h"
#include "midiviews/MidiOverView.h"
#include "midiviews/MidiParamControls.h"
#include "platform/ui/FontChoice.h"

namespace {

// Stands in for a bar's tempo until a change is met; 120 is also the MIDI default.
constexpr int kInitialTempo = 120;
constexpr int kInitialController = 85;
// Together with the span this makes the tempo lane run from 20 to 300 beats per minute.
constexpr int kLowestTempo = 20;
constexpr int kTempoSpan = 280;
constexpr int kScaleFontHeight = 18;
constexpr int kLabelWidth = 25; // from header width - 30 to header width - 5
const QColor kVelocityColour(0, 170, 0);
const QColor kStepColour(255, 128, 0);

int Px(double value)
{
    return ScaledPixel(value);
}

} // namespace

// Looks for a tempo at exactly this time, so that an edit can change it instead of adding another.
// The walk ends at the first tempo past barLength and so needs events in time order; one at
// barLength itself is still found. Returns null for a null measure.
CMidiTempo* FindTempoAt(CMidiMeasure* measure, int32_t time, int32_t barLength)
{
    if (!measure)
        return nullptr;
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        auto* tempo = dynamic_cast<CMidiTempo*>(measure->GetEvent(i));
        if (!tempo)
            continue;
        if (tempo->GetTime() > barLength)
            break;
        if (tempo->GetTime() == time)
            return tempo;
    }
    return nullptr;
}

// Works like FindTempoAt for one controller. Control events of another status are skipped before
// the time test, but a change of a different controller past the bar's end does stop the walk.
CMidiControlEvent* FindControlEventAt(CMidiMeasure* measure, int controller, int32_t time, int32_t barLength)
{
    if (!measure)
        return nullptr;
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        auto* event = dynamic_cast<CMidiControlEvent*>(measure->GetEvent(i));
        if (!event || event->GetStatus() != kMidiController)
            continue;
        if (event->GetTime() > barLength)
            break;
        if (event->GetController() == controller && event->GetTime() == time)
            return event;
    }
    return nullptr;
}

// ======================================================================
// Construction, part and track

CMidiControllersView::CMidiControllersView(CDocument* document, CScoreDocModel* model, QWidget* parent)
    : CMidiViewBase(document, model, parent)
{
    SetRowScaleMinimum(0.01);
    SetScales(0.25, 1.0);
    SetBackgroundColour(Qt::white);
    m_picker = new CGrCtControllerCmb;
    // The base version is called directly because this class's override would resize the picker,
    // which exists by now but hasn't been created as a widget yet.
    CMidiViewBase::SetHeaderWidth(100);
    if (!m_picker->Create(this, GetHeaderWidth(), GetRulerHeight())) {
        // If creation fails the view goes on without a picker, and the methods that use it test
        // for null.
        delete m_picker;
        m_picker = nullptr;
        return;
    }
    m_picker->setCurrentIndex(m_kind);
    // Qt emits activated for a user's choice, not for setCurrentIndex, which is why SetKind calls
    // the handler itself. The viewport as context ends the connection when it is destroyed.
    QObject::connect(m_picker, &QComboBox::activated, viewport(), [this](int) { OnControllerSelChange(); });
}

CMidiControllersView::~CMidiControllersView() = default;

void CMidiControllersView::SetPart(CMidiPart* part)
{
    // Cleared before the base takes the new part, so nothing called from there meets a track of
    // the old one.
    m_track = nullptr;
    CMidiViewBase::SetPart(part);
    CMidiTrack* track = GetDefaultViewTrack(GetMidi(), part);
    SetTrack(track);
    // Without a track the rects still have to be rebuilt, which also empties m_barValues.
    if (!track)
        BuildMeasureRects();
}

void CMidiControllersView::SetTrack(CMidiTrack* track)
{
    if (!SwitchTrack(m_track, track))
        return;
    FollowTrackChange();
    // The base version is named because this class's OnUpdate returns at once when there is no
    // track.
    CMidiViewBase::OnUpdate(nullptr, kMidiHintFull, nullptr);
}

CMidiMeasure* CMidiControllersView::GetRowMeasure(CMidiSystem* system, int /*row*/) const
{
    return system && m_track ? system->GetMeasureOfTrack(m_track) : nullptr;
}

// ======================================================================
// Kind

void CMidiControllersView::SetKind(int kind)
{
    if (m_picker) {
        m_picker->setCurrentIndex(kind);
        OnControllerSelChange();
    } else {
        m_kind = std::clamp(kind, 0, 128);
        ResetBarValues();
    }
}

void CMidiControllersView::OnControllerSelChange()
{
    if (!m_picker)
        return;
    // currentIndex is -1 when nothing is selected, which becomes kind 0.
    m_kind = std::max(0, m_picker->currentIndex());
    ResetBarValues();
    viewport()->update();
}

// Maps 300 to y 0 and 20 to y 127; tempos beyond these fall outside the lane and are clamped when
// drawn. For 120 the result is -12700 / 280 + 127 = -45 + 127 = 82.
int CMidiControllersView::TempoToLaneY(int bpm)
{
    return (kLowestTempo - bpm) * 127 / kTempoSpan + 127;
}

// Goes the opposite way, also with truncating division, so a round trip can lose a beat: y 82
// gives 45 * 280 / 127 + 20 = 119.
int CMidiControllersView::LaneYToTempo(int y)
{
    return (127 - y) * kTempoSpan / 127 + kLowestTempo;
}

int CMidiControllersView::GetBarValue(int bar) const
{
    // Accepts any index, and DrawSteps relies on that when it passes -1 for a rect without a bar.
    if (bar < 0 || bar >= static_cast<int>(m_barValues.size()))
        return m_kind == kTempoKind ? kInitialTempo : kInitialController;
    return m_barValues[static_cast<std::size_t>(bar)];
}

// ======================================================================
// Layout

void CMidiControllersView::RecalcLayout()
{
    if (!GetMidi())
        return;
    // The row scale is pixels per lane unit and must be set before the scroll sizes below, which
    // are computed from it.
    SetRowScale((viewport()->height() - GetRulerHeight()) / static_cast<double>(kLaneUnits));
    CMidiViewBase::RecalcLayout();
    const double ts = GetTimeScale();
    SetScrollSizes(Px(GetContentEndTime() * ts), Px(GetRowScale() * kLaneUnits), Px(std::ceil(ts)), 1);
}

void CMidiControllersView::ResetBarValues()
{
    // Rects and bar values are renewed together, since building the steps reads and writes the
    // table.
    BuildMeasureRects();
    InvalidateContent();
}

void CMidiControllersView::BuildMeasureRects()
{
    CMidiPart* part = GetPart();
    // The table needs its size and defaults before the base builds the rects, because AddStepRects
    // stores into it and skips bars beyond its end.
    if (part && m_track)
        m_barValues.assign(static_cast<std::size_t>(part->GetSystemCount()),
                           m_kind == kTempoKind ? kInitialTempo : kInitialController);
    else
        m_barValues.clear();
    CMidiViewBase::BuildMeasureRects();
}

void CMidiControllersView::AddItemRects(CMidiMeasureRect& rect, CMidiMeasure* measure, int /*row*/)
{
    if (m_kind == kVelocityKind)
        AddVelocityRects(rect, measure);
    else
        AddStepRects(rect, measure, m_kind == kTempoKind);
}

void CMidiControllersView::AddVelocityRects(CMidiMeasureRect& rect, CMidiMeasure* measure)
{
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    if (!bar)
        return;
    // Zero on a bar's first pass. For a bar starting at 1000 with a second pass at 1400 the offset
    // is 400, so an event at 100 becomes -300 and is skipped there.
    const int32_t offset = rect.left - bar->GetStartTime();
    const int32_t length = bar->GetLength();
    const bool edit = IsEditMode();
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        auto* note = dynamic_cast<CMidiNote*>(measure->GetEvent(i));
        // A note tied to a previous one gets no bar of its own.
        if (!note || note->GetStatus() != kMidiNote || !IsEventShown(*note) || note->GetTiePrevious())
            continue;
        const int32_t t = (edit ? note->GetEnteredTime() : note->GetTime()) - offset;
        if (t < 0)
            continue;
        // Ending the walk here relies on notes being in time order.
        if (t >= length)
            break;
        if ((edit ? note->GetEnteredDuration() : note->GetDuration()) < 1)
            continue; // a note of no length is stepped over, the rest of the bar still shows
        const int velocity = edit ? note->GetEnteredVelocity() : note->GetVelocity();
        // The item is two units wide with the note's time in the middle; DrawVelocityLine counts
        // on that when it adds 1 to the left edge.
        rect.AddItem(std::make_unique<CMidiControllerRect>(note, t - 1, 127 - velocity, t + 1, kLaneUnits));
    }
}

// Each item spans the stretch before a change, at the level that held until then. If the previous
// bar ended at 100 and changes to 40 and 90 come at 120 and 360, the items are 0 to 120 at y 27
// and 120 to 360 at y 87. The stretch after the last change has no item; DrawSteps draws it from
// the stored 90.
void CMidiControllersView::AddStepRects(CMidiMeasureRect& rect, CMidiMeasure* measure, bool tempo)
{
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    if (!bar)
        return;
    const int b = bar->GetBarNumber();
    const bool stored = b >= 0 && b < static_cast<int>(m_barValues.size());
    const int32_t offset = rect.left - bar->GetStartTime();
    const int32_t length = bar->GetLength();
    const int controller = m_kind - 1;
    CMidiMeasure* source = tempo ? bar->GetBaseMeasure() : measure;
    bool any = false;
    int value = 0;
    int32_t previousTime = 0;
    for (int i = 0; source && i < source->GetEventCount(); ++i) {
        CMidiTrackEvent* event = source->GetEvent(i);
        int changed = 0;
        if (tempo) {
            auto* change = dynamic_cast<CMidiTempo*>(event);
            if (!change)
                continue;
            changed = change->GetBeatsPerMinute();
        } else {
            auto* change = dynamic_cast<CMidiControlEvent*>(event);
            if (!change || change->GetStatus() != kMidiController || change->GetController() != controller)
                continue;
            changed = change->GetCoarseValue();
        }
        if (!IsEventShown(*event))
            continue;
        const int32_t t = event->GetTime() - offset;
        if (t < 0)
            continue;
        // A change exactly at the bar's end is still taken, unlike a velocity at that time.
        if (t > length)
            break;
        int before = value;
        if (!any)
            before = b > 0 ? GetBarValue(b - 1) : (tempo ? kInitialTempo : changed);
        const int y = tempo ? TempoToLaneY(before) : 127 - before;
        rect.AddItem(std::make_unique<CMidiControllerRect>(event, previousTime, y, t, y));
        previousTime = t;
        value = changed;
        any = true;
        // Later changes overwrite earlier ones, which leaves the bar's closing value.
        if (stored)
            m_barValues[static_cast<std::size_t>(b)] = changed;
    }
    // A bar without changes carries the previous bar's value; later passes of a repeated bar keep it.
    if (!any && stored && b > 0 && offset == 0)
        m_barValues[static_cast<std::size_t>(b)] = m_barValues[static_cast<std::size_t>(b - 1)];
}

// ======================================================================
// Drawing

std::vector<CMidiControllersView::ScaleTick> CMidiControllersView::ValueScaleTicks(int lo, int hi, int top, int bottom)
{
    std::vector<ScaleTick> ticks;
    const int pixels = bottom - top;
    // An empty range or height gives no ticks and would otherwise divide by zero below.
    if (pixels <= 0 || hi <= lo)
        return ticks;
    // The smallest step that keeps ticks about 15 pixels apart. For 0 to 128 over 200 pixels it is
    // 9.6, rounded up to 10, so the table's step 10 is taken.
    const int needed = static_cast<int>(std::ceil(static_cast<double>(hi - lo) / pixels * 15));
    static constexpr int kSteps[] = {1, 2, 5, 10, 20, 50, 100};
    int step = kSteps[std::size(kSteps) - 1]; // spacings beyond the table take its largest step
    for (int candidate : kSteps)
        if (candidate >= needed) {
            step = candidate;
            break;
        }
    // Rounds lo up to a multiple of the step: 20 with step 50 gives 50, and -7 with step 5 gives
    // -5. Negative values need their own form because integer division truncates towards zero.
    const int first = lo >= 0 ? (lo + step - 1) / step * step : -((-lo) / step * step);
    for (int v = first; v < hi; v += step)
        ticks.push_back({v, bottom - static_cast<int>(static_cast<double>(v - lo) / (hi - lo) * pixels)});
    return ticks;
}

void CMidiControllersView::DrawRowHeader(QPainter& painter, int top, int bottom, int /*row*/)
{
    const int w = GetHeaderWidth();
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(0, bottom, w - 1, bottom);
    // The row font's description with a cell 18 pixels high.
    LOGFONT description = QFontToLogFont(GetRowFont());
    description.lfHeight = kScaleFontHeight;
    QFont font = LogFontToQFont(description);
    // Three digits fit the label box (the face may be wider than the one the box was made for).
    const int widest = QFontMetrics(font).horizontalAdvance(QStringLiteral("300"));
    // Shrinks the font in proportion: if "300" is 30 pixels wide at size 18, the size becomes 18 *
    // 25 / 30 = 15.
    if (widest > kLabelWidth && font.pixelSize() > 1)
        font.setPixelSize(std::max(1, font.pixelSize() * kLabelWidth / widest));
    painter.setFont(font);
    painter.setBackgroundMode(Qt::TransparentMode);
    const bool tempo = m_kind == kTempoKind;
    for (const ScaleTick& tick : ValueScaleTicks(tempo ? kLowestTempo : 0, tempo ? kLowestTempo + kTempoSpan : 128,
                                                 top, bottom)) {
        painter.drawLine(0, tick.y, w - 30, tick.y);
        // A QRect made from two points includes both corners, hence the -1 on the right and
        // bottom.
        const QRect box(QPoint(w - 30, tick.y - 10), QPoint(w - 5 - 1, tick.y + 10 - 1));
        const QString text = painter.fontMetrics().elidedText(QString::number(tick.value), Qt::ElideRight,
                                                              std::max(0, box.width()));
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    painter.restore();
}

void CMidiControllersView::DrawContent(QPainter& painter)
{
    CMidiViewBase::DrawContent(painter);
    if (m_rows.empty())
        return;
    const QPoint s = GetScrollPosition();
    const int header = GetHeaderWidth(), ruler = GetRulerHeight();
    painter.save();
    // The clip is set before the translation; after it, the rectangle would move with the scroll
    // position and let content run into the header and ruler.
    painter.setClipRect(QRect(QPoint(header, ruler), QPoint(header + GetDocWidth() + 1, ruler + GetDocHeight() + 1)));
    painter.translate(header - s.x(), ruler - s.y());
    ForEachVisibleRect([this, &painter](CMidiMeasureRect& rect, int, int) {
        if (m_kind == kVelocityKind)
            DrawVelocityBars(painter, rect);
        else
            DrawSteps(painter, rect);
    });
    painter.restore();
}

void CMidiControllersView::DrawVelocityBars(QPainter& painter, const CMidiMeasureRect& rect)
{
    const double ts = GetTimeScale(), rs = GetRowScale();
    const int passLeft = Px(rect.left * ts);
    // A flat cap ends the bar at its value, where a square one would reach beyond it by half the
    // pen's width.
    painter.setPen(QPen(kVelocityColour, 3, Qt::SolidLine, Qt::FlatCap));
    for (const auto& item : rect.GetItems()) {
        const int x = passLeft + Px(item->left * ts);
        painter.drawLine(x, Px(item->top * rs), x, Px(item->bottom * rs));
    }
}

void CMidiControllersView::DrawSteps(QPainter& painter, const CMidiMeasureRect& rect)
{
    const double ts = GetTimeScale(), rs = GetRowScale();
    const int passLeft = Px(rect.left * ts), passRight = Px(rect.right * ts);
    const CMidiSystem* bar = rect.GetMeasure() ? rect.GetMeasure()->GetSystem() : nullptr;
    // This is the level after the last change, or the level of the whole bar when it has no items.
    const int value = GetBarValue(bar ? bar->GetBarNumber() : -1);
    const int endY = Px(std::clamp(m_kind == kTempoKind ? TempoToLaneY(value) : 127 - value, 0, 127) * rs);
    auto laneY = [rs](int units) { return Px(std::clamp(units, 0, 127) * rs); };
    painter.setPen(QPen(kStepColour, 3, Qt::SolidLine, Qt::SquareCap));
    const auto& items = rect.GetItems();
    if (items.empty()) {
        painter.drawLine(passLeft, endY, passRight, endY);
        return;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CMidiRect& item = *items[i];
        const int y = laneY(item.top);
        const int x1 = passLeft + Px(item.right * ts);
        painter.drawLine(passLeft + Px(item.left * ts), y, x1, y);
        // The vertical step leads to the next item's level, or to the closing level after the last
        // item, from where the line runs on to the pass's right edge.
        const int nextY = i + 1 < items.size() ? laneY(items[i + 1]->top) : endY;
        painter.drawLine(x1, y, x1, nextY);
        if (i + 1 == items.size())
            painter.drawLine(x1, endY, passRight, endY);
    }
}

void CMidiControllersView::ResizePicker()
{
    if (m_picker)
        m_picker->Resize(GetHeaderWidth(), GetRulerHeight());
}

void CMidiControllersView::SetRulerHeight(int height)
{
    const int before = GetRulerHeight();
    CMidiViewBase::SetRulerHeight(height);
    // Compared after the base call, so a height that leaves the ruler unchanged causes no new
    // layout.
    if (GetRulerHeight() != before) {
        ResizePicker();
        RecalcLayout(); // the lane fills the rest of the height
    }
}

void CMidiControllersView::SetHeaderWidth(int width)
{
    const int before = GetHeaderWidth();
    CMidiViewBase::SetHeaderWidth(width);
    if (GetHeaderWidth() != before)
        ResizePicker();
}

void CMidiControllersView::resizeEvent(QResizeEvent* event)
{
    CMidiViewBase::resizeEvent(event);
    // The row scale depends on the viewport's height, so it is computed again on each resize.
    RecalcLayout();
}

// ======================================================================
// Updates and commands

void CMidiControllersView::OnUpdate(CDocView* sender, int hint, void* hintObject)
{
    if (!m_track)
        return;
    switch (hint) {
    case kMidiHintPlayHighlight:
    case kMidiHintPlayTime:
        // Playback hints go straight to the base, without rebuilding the rects.
        CMidiViewBase::OnUpdate(sender, hint, hintObject);
        return;
    case kMidiHintTrackRemoving: {
        CMidiTrack* next = TrackAfterRemovalHint(m_track, hintObject);
        // Getting the same track back means there is nothing to switch, so the view stays as it
        // is.
        if (next == m_track)
            return;
        if (!next) {
            // With no track left, the pointer is cleared before the frame closes, so an update
            // arriving meanwhile returns at the top.
            m_track = nullptr;
            ClearRows();
            m_barValues.clear();
            MidiViewShell().CloseViewFrame(this);
            return;
        }
        SetTrack(next);
        break;
    }
    case kMidiHintTrackRemoved:
    case kMidiHintTrackInserted:
        UpdateTitle();
        return;
    default:
        break;
    }
    ResizePicker();
    if (hint != kMidiHintFull)
        ResetBarValues(); // a full update rebuilds below
    CMidiViewBase::OnUpdate(sender, hint, hintObject);
}

void CMidiControllersView::UpdateAll(int code)
{
    if (CDocument* document = GetDocument()) {
        document->UpdateAllViews(nullptr, code);
        return;
    }
    // Without a document the model passes the hint to the MIDI views, and this view then updates
    // itself directly.
    if (CScoreDocModel* model = GetDocModel())
        model->UpdateMidiViews(static_cast<CDocView*>(this), code, nullptr);
    OnUpdate(nullptr, code, nullptr);
}

bool CMidiControllersView::OnCommand(int id)
{
    CMidi* midi = GetMidi();
    if (id == ID_MIDI_NEXT_PAGE || id == ID_MIDI_PREVIOUS_PAGE) {
        if (m_track && midi)
            if (CMidiTrack* other =
                    id == ID_MIDI_NEXT_PAGE ? midi->GetNextTrack(m_track) : midi->GetPreviousTrack(m_track)) {
                SetTrack(other);
                OnUpdate(nullptr, kMidiHintFull, nullptr);
            }
        // The command counts as handled even when there is no further track in that direction.
        return true;
    }
    return CMidiViewBase::OnCommand(id);
}

std::optional<MidiCommandState> CMidiControllersView::UpdateCommand(int id) const
{
    const CMidi* midi = GetMidi();
    if (id == ID_MIDI_NEXT_PAGE || id == ID_MIDI_PREVIOUS_PAGE) {
        MidiCommandState state;
        // Uses the same test as OnCommand, so the command is enabled just when there is a track to
        // move to.
        state.enabled = m_track && midi &&
                        (id == ID_MIDI_NEXT_PAGE ? midi->GetNextTrack(m_track) : midi->GetPreviousTrack(m_track));
        return state;
    }
    return CMidiViewBase::UpdateCommand(id);
}
