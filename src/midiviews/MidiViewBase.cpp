/*
 * Draws a scrollable, zoomable view of one MIDI part and keeps it in step with the document. Bars
 * and items are stored in unscaled units, ticks across and row units down; the two scales, the
 * scroll position and the header and ruler margins turn these into pixels. A full update rebuilds
 * the rectangles from the part, while scrolling and zooming leave them alone and only mark a
 * cached picture as stale. The next paint redraws that picture and lays the play cursor and
 * feedback shapes over it. Scrolls made by code are flagged, so the scroll handler does not pass
 * them on as the user's.
 */
#include "midiviews/MidiViewBase.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "layout/MusicFontDrawer.h"
#include "layout/MusicGlyphShapes.h"
#include "layout/QtDeviceContext.h"
#include "platform/ui/FontChoice.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "midiviews/MidiFrame.h"
#include "midi/convert/ScoreRegeneration.h"
#include "playback/PlayHints.h"
#include "score/Score.h"

namespace {
// One flag for all MIDI views, not one per view.
bool g_shuttleMode = false;

// A note edit regenerates the measures of its tie chain; another event its own measure.
CScoreRegeneration DefaultRegeneration()
{
    // A note whose status is not 0x90 is treated like any other event. A null event, or one
    // without a measure, queues nothing.
    return {[](CMidiTrackEvent* event, std::vector<CMidiMeasure*>& measures) {
                auto* note = dynamic_cast<CMidiNote*>(event);
                if (note && note->GetStatus() == 0x90)
                    QueueTieChainMeasures(note, measures);
                else if (event && event->GetMeasure())
                    measures.push_back(event->GetMeasure());
            },
            [](CEditTransaction* transaction, const std::vector<CMidiMeasure*>& measures) {
                RegenerateMeasures(measures, transaction);
            }};
}

// Shared by all views and handed out by reference, so a change made through MidiScoreRegeneration
// takes effect everywhere.
CScoreRegeneration g_regeneration = DefaultRegeneration();
constexpr uint32_t kZoomBit = 0x800;

int Px(double value)
{
    return ScaledPixel(value);
}
} // namespace

void SetScoreRegeneration(CScoreRegeneration regeneration)
{
    g_regeneration = std::move(regeneration);
}

CScoreRegeneration& MidiScoreRegeneration()
{
    return g_regeneration;
}

// ======================================================================
// CMidiScrView

CMidiScrView::CMidiScrView(CDocument* document, CScoreDocModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), m_document(document), m_model(model)
{
    // Bars that are always visible keep the viewport size independent of the scroll ranges;
    // otherwise setting a range could show or hide a bar and change the page size it was computed
    // from.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to cover the whole exposed area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_document)
        m_document->AddView(this);
}

CMidiScrView::~CMidiScrView()
{
    if (m_document)
        m_document->RemoveView(this);
}

// Clearing both pointers keeps the destructor from unregistering a second time and makes GetMidi
// answer null from here on.
void CMidiScrView::DetachDocument()
{
    if (m_document)
        m_document->RemoveView(this);
    m_document = nullptr;
    m_model = nullptr;
}

CMidi* CMidiScrView::GetMidi() const
{
    return m_model ? m_model->GetMidi() : nullptr;
}

QPoint CMidiScrView::GetScrollPosition() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QPoint CMidiScrView::GetScrollLimit() const
{
    return {horizontalScrollBar()->maximum(), verticalScrollBar()->maximum()};
}

void CMidiScrView::ScrollHorizontal(int position)
{
    // setValue calls scrollContentsBy before it returns, and that reads the flag. Without it, a
    // position set by code would be sent on to other views like a scroll by the user.
    m_settingBars = true;
    horizontalScrollBar()->setValue(position);
    m_settingBars = false;
}

void CMidiScrView::ScrollVertical(int position)
{
    m_settingBars = true;
    verticalScrollBar()->setValue(position);
    m_settingBars = false;
}

void CMidiScrView::ScrollToPosition(QPoint position)
{
    ScrollHorizontal(position.x());
    ScrollVertical(position.y());
}

void CMidiScrView::SetScrollSizes(int width, int height, int lineX, int lineY)
{
    m_docWidth = std::max(0, width);
    m_docHeight = std::max(0, height);
    m_lineX = std::max(1, lineX);
    m_lineY = std::max(1, lineY);
    UpdateScrollBars();
}

void CMidiScrView::UpdateScrollBars()
{
    // The header and the ruler do not scroll, so they are taken off the page. A document 1000 wide
    // in a viewport of 400 with a header of 100 has a page of 300 and a range of 0 to 700.
    const int pageX = std::max(1, viewport()->width() - m_headerWidth);
    const int pageY = std::max(1, viewport()->height() - m_rulerHeight);
    // A smaller range can pull the current value back and so cause a scroll, which must not count
    // as the user's.
    m_settingBars = true;
    horizontalScrollBar()->setRange(0, std::max(0, m_docWidth - pageX));
    horizontalScrollBar()->setPageStep(pageX);
    horizontalScrollBar()->setSingleStep(m_lineX);
    verticalScrollBar()->setRange(0, std::max(0, m_docHeight - pageY));
    verticalScrollBar()->setPageStep(pageY);
    verticalScrollBar()->setSingleStep(m_lineY);
    m_settingBars = false;
}

void CMidiScrView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void CMidiScrView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->angleDelta().y() > 0)
            ZoomIn();
        else if (event->angleDelta().y() < 0)
            ZoomOut();
        // With Control held the event is used up even if it has no vertical movement, so it does
        // not scroll either.
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void CMidiScrView::scrollContentsBy(int dx, int dy)
{
    // Everything is repainted instead of shifting the pixels, because the header and the ruler
    // each stay fixed in one direction.
    viewport()->update();
    if (dx)
        OnScrolled(true, !m_settingBars);
    if (dy)
        OnScrolled(false, !m_settingBars);
}

// ======================================================================
// CMidiViewBase: scales, layout, coordinates

CMidiViewBase::CMidiViewBase(CDocument* document, CScoreDocModel* model, QWidget* parent)
    : CMidiScrView(document, model, parent)
{
    // The descriptions start from the application font; UpdateFonts later changes their height
    // only.
    m_rowFontDescription = m_rulerFontDescription = QFontToLogFont(QApplication::font());
    m_rowFont = QApplication::font();
    m_rulerFont = QApplication::font();
    // With interval 0 a started timer fires whenever the event loop has nothing else to do. The
    // pointer is read anew at each tick, since a resting mouse sends no move events.
    m_autoScroll.setInterval(0);
    QObject::connect(&m_autoScroll, &QTimer::timeout, viewport(),
                     [this] { AutoScrollTick(viewport()->mapFromGlobal(QCursor::pos())); });
    setMouseTracking(true);
}

CMidiViewBase::~CMidiViewBase()
{
    // The rectangles hold a pointer to this view, so they are dropped while its members still
    // exist.
    ClearRows();
}

bool CMidiViewBase::IsShuttleMode()
{
    return g_shuttleMode;
}

void CMidiViewBase::SetShuttleMode(bool on)
{
    g_shuttleMode = on;
}

bool CMidiViewBase::IsZoomTool()
{
    return (CPaletteSet::Get().GetMode() & kZoomBit) != 0;
}

void CMidiViewBase::SetHoverState(CMidiRect* item, int edgeCode)
{
    m_hovered = item;
    m_edgeCode = edgeCode;
}

void CMidiViewBase::ClearRows()
{
    // The hover pointers may refer to items that go away with the rows, so they are cleared first.
    m_hovered = nullptr;
    m_previousHovered = nullptr;
    m_rows.clear();
}

int CMidiViewBase::StretchRows(int row, int height)
{
    const int h = GetRowHeight(row);
    // Counts the rows from the first shown one down to this one. A row above the first, or one
    // without height, cannot be stretched and gives 0.
    const int k = row - GetFirstRow() + 1;
    if (h <= 0 || k <= 0)
        return 0;
    // Spreads the change over the counted rows, so that with equal heights the lower edge of the
    // row ends where it was asked to. With rows of 128, the second row and a wanted height of 192,
    // this is (64 / 2 + 128) / 128 = 1.25 times the old scale; two rows then take 320 instead of
    // 256.
    m_rowScale = ((static_cast<double>(height) - h) / k + h) * m_rowScale / h;
    return 1;
}

void CMidiViewBase::SetTimeScale(double scale)
{
    scale = std::clamp(scale, kMinTimeScale, kMaxTimeScale);
    if (scale != m_timeScale)
        m_timeScaleChanged = true;
    m_timeScale = scale;
    // The width in pixels depends on the scale, so the scroll range has to follow before the frame
    // copies position and zoom.
    RecalcLayout();
    InvalidateContent();
    if (m_frame)
        m_frame->SyncScrollAndZoom(this);
}

// Does not touch the scroll ranges; SetScales and ZoomAt call RecalcLayout afterwards. The answer
// stays true from the first change until the cached picture is next drawn.
bool CMidiViewBase::SetRowScale(double scale)
{
    scale = std::clamp(scale, m_minRowScale, kMaxRowScale);
    if (scale != m_rowScale)
        m_rowScaleChanged = true;
    m_rowScale = scale;
    InvalidateContent();
    return m_rowScaleChanged;
}

void CMidiViewBase::SetScales(double timeScale, double rowScale)
{
    SetTimeScale(timeScale);
    SetRowScale(rowScale);
    RecalcLayout();
    InvalidateContent();
}

void CMidiViewBase::SetRulerHeight(int height)
{
    m_rulerHeight = std::max(5, height);
    // Tells UpdateFonts to fit the ruler font to the new height at the next drawing.
    m_rulerChanged = true;
    InvalidateContent();
}

void CMidiViewBase::SetHeaderWidth(int width)
{
    m_headerWidth = std::max(5, width);
    m_headerChanged = true;
    RecalcLayout();
    InvalidateContent();
    if (m_frame)
        m_frame->SyncScrollAndZoom(this);
}

void CMidiViewBase::ZoomAt(double timeScale, double rowScale, int x, int y)
{
    const QPoint scroll = GetScrollPosition();
    // The point under x and y has to be taken while the old scales still hold. It ends up in the
    // middle of the content area: with scale 1, scroll 0, header 100 and x 400 it is tick 300; at
    // scale 2 in a viewport of 500 the new scroll is 600 - 200 = 400, which shows the tick at 300,
    // halfway between 100 and 500.
    const double anchorTime = (scroll.x() + x - m_headerWidth) / m_timeScale;
    const double anchorUnits = (scroll.y() + y - m_rulerHeight) / m_rowScale;
    SetTimeScale(timeScale);
    SetRowScale(rowScale);
    // The scroll ranges must match both new scales first, or the positions set below could be cut
    // off at the old limits.
    RecalcLayout();
    const QRect client = viewport()->rect();
    ScrollHorizontal(Px(m_timeScale * anchorTime) - (client.width() - m_headerWidth) / 2);
    ScrollVertical(Px(m_rowScale * anchorUnits) - (client.height() - m_rulerHeight) / 2);
    InvalidateContent();
    if (m_frame)
        m_frame->SyncScrollAndZoom(this);
}

void CMidiViewBase::ZoomIn()
{
    const QRect client = viewport()->rect();
    ZoomAt(m_timeScale * 2, m_rowScale * 2, client.center().x(), client.center().y());
}

void CMidiViewBase::ZoomOut()
{
    const QRect client = viewport()->rect();
    ZoomAt(m_timeScale / 2, m_rowScale / 2, client.center().x(), client.center().y());
}

void CMidiViewBase::ZoomToRect(const QRect& clientRect)
{
    // In floating point: a side without extent in document units takes the largest scale.
    const CMidiBox d = ClientToDocRect(clientRect);
    const QRect client = viewport()->rect();
    const double ticks = static_cast<double>(d.right) - d.left;
    const double units = static_cast<double>(d.bottom) - d.top;
    // The visible content width divided by the ticks to show, so 400 pixels for 200 ticks give
    // scale 2. SetTimeScale still limits the result.
    const double timeScale = ticks > 0 ? (client.width() - m_headerWidth) / ticks : kMaxTimeScale;
    const double rowScale = units > 0 ? (client.height() - m_rulerHeight) / units : kMaxRowScale;
    const QPoint c = clientRect.center();
    ZoomAt(timeScale, rowScale, c.x(), c.y());
}

void CMidiViewBase::RecalcLayout()
{
    CMidi* midi = GetMidi();
    // Without a part the length of the whole document counts, and without a document 0.
    m_contentEndTime = m_part ? m_part->GetEndTime() : (midi ? midi->GetEndTime() : 0);
    double units = 0;
    for (int r = GetFirstRow(); r < GetRowCount(); ++r)
        units += GetRowHeight(r);
    // One vertical step is half the first row: a height of 128 at scale 0.5 gives 32 pixels.
    const int lineY = Px(std::ceil(GetRowHeight(GetFirstRow()) * m_rowScale * 0.5));
    SetScrollSizes(Px(m_contentEndTime * m_timeScale), Px(units * m_rowScale), Px(std::ceil(m_timeScale)), lineY);
}

void CMidiViewBase::BuildMeasureRects()
{
    // Comes before the test for a part, so a view without one keeps no old rectangles.
    ClearRows();
    if (!m_part)
        return;
    const int rowCount = std::max(0, GetRowCount());
    // The list is indexed by row number, so rows above the first shown one exist but stay empty.
    m_rows.resize(static_cast<std::size_t>(rowCount));
    const int first = std::max(0, GetFirstRow());
    double t = 0;
    for (int s = 0; s < m_part->GetSystemCount(); ++s) {
        CMidiSystem* system = m_part->GetSystem(s);
        // A repeated system is laid out once for each pass, so the horizontal axis follows the
        // time as played. A pass count below 1 still gives one bar.
        const int passes = std::max(1, system->GetPasses());
        for (int pass = 0; pass < passes; ++pass) {
            // The running time is rounded only when a rectangle is made; the end of one bar and
            // the start of the next come from the same value and leave no gap.
            const double t0 = t;
            t += system->GetLength();
            double y = 0;
            for (int r = first; r < rowCount; ++r) {
                const double y0 = y;
                y += GetRowHeight(r);
                CMidiMeasure* measure = GetRowMeasure(system, r);
                auto rect = std::make_unique<CMidiMeasureRect>(measure, this, Px(t0), Px(y0), Px(t), Px(y));
                CMidiMeasureRect& added = *rect;
                // A rectangle is added even without a measure, so the same index means the same
                // bar in each row. The reference taken above stays valid, because the list moves
                // only the pointer and not the rectangle.
                m_rows[static_cast<std::size_t>(r)].push_back(std::move(rect));
                if (measure)
                    AddItemRects(added, measure, r);
            }
        }
    }
}

const std::vector<std::unique_ptr<CMidiMeasureRect>>& CMidiViewBase::GetRowRects(int row) const
{
    // An empty list that outlives the call, so a row out of range can also be answered by
    // reference.
    static const std::vector<std::unique_ptr<CMidiMeasureRect>> kNone;
    return RowInRange(row) ? m_rows[static_cast<std::size_t>(row)] : kNone;
}

std::size_t CMidiViewBase::FirstRectReaching(const std::vector<std::unique_ptr<CMidiMeasureRect>>& list, int x,
                                             double timeScale)
{
    // A binary search, which needs the right edges in ascending order as BuildMeasureRects adds
    // them. A bar that ends exactly at x counts as reaching it.
    const auto it = std::partition_point(list.begin(), list.end(), [x, timeScale](const auto& rect) {
        return ScaledPixel(rect->right * timeScale) < x;
    });
    return static_cast<std::size_t>(it - list.begin());
}

QPoint CMidiViewBase::TimeToClient(int time, int units) const
{
    const QPoint s = GetScrollPosition();
    return {Px(time * m_timeScale) + m_headerWidth - s.x(), Px(units * m_rowScale) + m_rulerHeight - s.y()};
}

QPoint CMidiViewBase::ClientToTime(int x, int y) const
{
    const QPoint s = GetScrollPosition();
    // The inverse of TimeToClient, up to rounding. With scroll 50, header 100 and scale 0.5, x 200
    // gives (50 + 200 - 100) / 0.5 = 300, and tick 300 leads back to 150 + 100 - 50 = 200.
    return {Px((s.x() + x - m_headerWidth) / m_timeScale), Px((s.y() + y - m_rulerHeight) / m_rowScale)};
}

QRect CMidiViewBase::DocToClientRect(const CMidiBox& box) const
{
    const QPoint a = TimeToClient(box.left, box.top);
    const QPoint b = TimeToClient(box.right, box.bottom);
    // The right and bottom of a box lie just outside it, while QRect counts its last pixel as
    // inside. ClientToDocRect adds the 1 back.
    return QRect(a, QPoint(b.x() - 1, b.y() - 1));
}

CMidiBox CMidiViewBase::ClientToDocRect(const QRect& rect) const
{
    const QPoint a = ClientToTime(rect.left(), rect.top());
    const QPoint b = ClientToTime(rect.right() + 1, rect.bottom() + 1);
    return {a.x(), a.y(), b.x(), b.y()};
}

int CMidiViewBase::GetRowAt(int y) const
{
    const int units = ClientToTime(0, y).y();
    for (int r = GetFirstRow(); r < GetRowCount() && r < static_cast<int>(m_rows.size()); ++r) {
        const auto& list = m_rows[static_cast<std::size_t>(r)];
        // Both edges belong to the row, so on a shared edge the upper row wins because it is
        // tested first.
        if (r >= 0 && !list.empty() && list.front()->top <= units && units <= list.front()->bottom)
            return r;
    }
    return -1;
}

CMidiSystem* CMidiViewBase::GetSystemAt(int docX) const
{
    const auto& list = GetRowRects(GetFirstRow());
    // Searching from docX + 1 passes over a bar that ends at docX. With bars 0 to 100 and 100 to
    // 200, position 100 belongs to the second.
    const std::size_t i = FirstRectReaching(list, docX + 1, m_timeScale);
    if (i >= list.size())
        return nullptr;
    const CMidiMeasureRect& rect = *list[i];
    if (Px(rect.left * m_timeScale) <= docX && docX < Px(rect.right * m_timeScale) && rect.GetMeasure())
        return rect.GetMeasure()->GetSystem();
    return nullptr;
}

bool CMidiViewBase::RowSpan(int row, int& y0, int& y1) const
{
    if (!RowInRange(row) || m_rows[static_cast<std::size_t>(row)].empty())
        return false;
    // The bars of a row all share the same top and bottom, so the first one is enough.
    const CMidiMeasureRect& first = *m_rows[static_cast<std::size_t>(row)].front();
    y0 = Px(first.top * m_rowScale);
    y1 = Px(first.bottom * m_rowScale);
    return true;
}

void CMidiViewBase::AddRect(CMidiTrackEvent* event, CMidiRect* item)
{
    // An existing entry is left alone, so an event that appears in several passes stays tied to
    // the rectangle added first.
    m_eventRects.emplace(event, item);
}

void CMidiViewBase::RemoveRect(CMidiTrackEvent* event, CMidiRect* item)
{
    const auto it = m_eventRects.find(event);
    // Only the registered rectangle may remove the entry; another one for the same event leaves it
    // in place.
    if (it != m_eventRects.end() && it->second == item)
        m_eventRects.erase(it);
}

CMidiRect* CMidiViewBase::FindRect(const CMidiTrackEvent* event) const
{
    const auto it = m_eventRects.find(event);
    return it == m_eventRects.end() ? nullptr : it->second;
}

// ======================================================================
// Part, edit mode, updates

void CMidiViewBase::SetPart(CMidiPart* part)
{
    // The rectangles still belong to the old part until a full update rebuilds them.
    m_part = part;
    UpdateTitle();
    if (m_frame)
        m_frame->SyncPartAndTrack(this);
}

void CMidiViewBase::SetEditMode(int flag)
{
    // An unchanged mode stops here, so the frame is not asked to sync again for nothing.
    if (flag == m_editMode)
        return;
    m_editMode = flag;
    if (m_frame)
        m_frame->SyncEditMode(this);
}

void CMidiViewBase::UpdateTitle()
{
    // A per-track view is named after its track, any other after its part.
    const auto* perTrack = dynamic_cast<const CMidiPerTrackView*>(this);
    const CMidiTrack* track = perTrack ? perTrack->GetTrack() : nullptr;
    MidiViewShell().SetViewTitleSuffix(this, perTrack ? (track ? track->GetLabel(false) : std::string())
                                                      : (m_part ? m_part->GetLabel(false) : std::string()));
}

bool CMidiViewBase::SwitchTrack(CMidiTrack*& shown, CMidiTrack* track)
{
    if (track == shown)
        return false;
    // Stays null while SetPart updates the title and the frame, so neither sees the old track
    // together with the new part. Naming the base class keeps an override of SetPart from running.
    // The caller's pointer is changed through the reference.
    shown = nullptr;
    if (track)
        CMidiViewBase::SetPart(track->GetPart());
    shown = track;
    return true;
}

CMidiTrack* CMidiViewBase::TrackAfterRemovalHint(CMidiTrack* shown, void* hintObject) const
{
    // The object must be null or really a CHint, as the inner cast does not check it. The outer
    // cast gives null for any other kind of hint, and the shown track then stays.
    auto* removal = dynamic_cast<CMidiTrackRemoveHint*>(static_cast<CHint*>(hintObject));
    if (!removal || removal->track != shown)
        return shown;
    return GetTrackAfterRemoval(GetMidi(), shown);
}

void CMidiViewBase::FollowTrackChange()
{
    UpdateTitle();
    if (m_frame)
        m_frame->SyncPartAndTrack(this);
}

void CMidiViewBase::OnInitialUpdate()
{
    if (CMidi* midi = GetMidi()) {
        midi->SetSnap(midi->GetSnapCommand());
        if (!m_part)
            SetPart(midi->GetNextPart(nullptr));
        // Without a score the view starts in edit mode. The member is set directly, so the frame
        // is not told.
        if (!midi->GetScore())
            m_editMode = 1;
    }
    OnUpdate(nullptr, kMidiHintFull, nullptr);
}

void CMidiViewBase::OnUpdate(CDocView* /*sender*/, int hint, void* hintObject)
{
    if (!m_part)
        return;
    CHint* object = static_cast<CHint*>(hintObject);
    switch (hint) {
    case kMidiHintFull: {
        RecalcLayout();
        // The event is remembered instead of its rectangle, because the rebuild destroys all
        // rectangles and clears the hover pointer.
        CMidiTrackEvent* event = m_hovered ? m_hovered->GetEvent() : nullptr;
        BuildMeasureRects();
        if (event) {
            // The result is null if the event has no rectangle any more; the hover then simply
            // ends.
            m_hovered = FindRect(event);
            if (m_hovered)
                m_hovered->SetHighlight(true);
        }
        InvalidateContent();
        break;
    }
    case kMidiHintPlayHighlight: {
        auto* highlight = dynamic_cast<CPlayHighlight*>(object);
        CMidiTrackEvent* event = highlight ? highlight->event : nullptr;
        // The hint may concern an event of another part, or one that has no track.
        if (!event || !event->GetTrack() || event->GetTrack()->GetPart() != m_part)
            break;
        // In edit mode the highlight goes to the first note of a tie chain, whichever piece is
        // being played.
        if (m_editMode)
            if (auto* note = dynamic_cast<CMidiNote*>(event))
                event = note->GetFirstTiedNote();
        if (CMidiRect* item = FindRect(event)) {
            item->SetHighlight(highlight->sounding);
            InvalidateContent();
        }
        break;
    }
    case kMidiHintPlayTime: {
        auto* time = dynamic_cast<CPlayTimeHint*>(object);
        if (!time || !time->running)
            break;
        // The hint carries a time for each part, so the view asks for its own.
        const int t = time->GetPartTime(m_part->GetIndex());
        MovePlayCursor(t, time->forward, time->startMode ? 2 : 1);
        if (t < 0)
            InvalidateContent();
        break;
    }
    case kMidiHintTrackRemoving:
    case kMidiHintTrackRemoved:
    case kMidiHintEvents:
    case kMidiHintRefresh:
        InvalidateContent();
        break;
    case kMidiHintPartRemoving: {
        auto* removal = dynamic_cast<CMidiPartRemoveHint*>(object);
        if (!removal || removal->part != m_part)
            break;
        CMidi* midi = GetMidi();
        CMidiPart* next = midi ? midi->GetNextPart(m_part) : nullptr;
        // The part after the removed one takes its place, or the one before it when the last part
        // goes.
        if (!next && midi)
            next = midi->GetPreviousPart(m_part);
        if (!next) {
            ClearRows();
            m_eventRects.clear();
            // Cleared before the frame closes, so an update that arrives meanwhile returns at
            // once. Nothing of the view is used after the close call.
            m_part = nullptr;
            MidiViewShell().CloseViewFrame(this);
            return;
        }
        SetPart(next);
        // Rebuilds the rectangles from the new part now, so none of them refer to the part that is
        // being removed.
        OnUpdate(nullptr, kMidiHintFull, nullptr);
        break;
    }
    case kMidiHintPartRemoved:
    case kMidiHintPartInserted:
        UpdateTitle();
        break;
    case kMidiHintSynchronize: {
        auto* sync = dynamic_cast<CSynchronizeHint*>(object);
        if (!sync || sync->time < 0 || sync->partIndex != m_part->GetIndex())
            break;
        // This scroll is flagged as set by code, so OnScrolled does not answer with another
        // synchronise hint and the views cannot keep driving each other.
        ScrollHorizontal(Px(sync->time * m_timeScale));
        InvalidateContent();
        if (m_frame)
            m_frame->SyncScrollAndZoom(this);
        break;
    }
    case kMidiHintPlayState: {
        const CMidi* midi = GetMidi();
        // Only a full stop removes the cursor; while paused it stays where it is.
        if (midi && !midi->IsPaused() && !midi->IsPlaying() && !midi->IsRecording())
            MovePlayCursor(-1, true, 0);
        break;
    }
    default:
        break;
    }
}

// ======================================================================
// Painting

void CMidiViewBase::InvalidateContent()
{
    // Nothing is drawn here. Several calls before the next paint therefore cost a single redraw.
    m_cacheValid = false;
    viewport()->update();
}

void CMidiViewBase::UpdateFonts(int dpiY)
{
    auto limited = [dpiY](int h) {
        // Converts pixels to points to compare with the limit: 96 pixels at 96 dpi are 72 points.
        // A resolution of 0 or less skips the limit, and the height is at least 1.
        if (dpiY > 0 && std::lround(h * 72.0 / dpiY) > kLargestFontSize)
            h = static_cast<int>(std::lround(kLargestFontSize * dpiY / 72.0));
        return std::max(1, h);
    };
    if (m_rowScaleChanged) {
        const int h = limited(Px(GetRowTextUnits() * m_rowScale) - 2);
        // The font is built again only when its height really changes, since most zoom steps are
        // followed by many redraws.
        if (h != m_rowFontDescription.lfHeight) {
            m_rowFontDescription.lfHeight = h;
            m_rowFont = LogFontToQFont(m_rowFontDescription);
        }
    }
    if (m_rulerChanged) {
        const int h = limited((2 * m_rulerHeight) / 3);
        if (h != m_rulerFontDescription.lfHeight) {
            m_rulerFontDescription.lfHeight = h;
            m_rulerFont = LogFontToQFont(m_rulerFontDescription);
        }
    }
}

void CMidiViewBase::EnsureCache()
{
    // QPainter cannot work on an empty image, so a viewport without extent still gets one pixel.
    const QSize size = viewport()->size().expandedTo(QSize(1, 1));
    if (m_cacheValid && m_cache.size() == size)
        return;
    m_cache = QImage(size, QImage::Format_RGB32);
    // Has to run before the drawing that uses the fonts, and before the change flags it reads are
    // reset below.
    UpdateFonts(logicalDpiY());
    QPainter painter(&m_cache);
    DrawContent(painter);
    m_cacheValid = true;
    ++m_contentDraws;
    m_headerChanged = m_rulerChanged = m_timeScaleChanged = m_rowScaleChanged = false;
}

QImage CMidiViewBase::Render()
{
    EnsureCache();
    // The copy shares its pixels with the cache until it is painted on, so the overlays do not end
    // up in the cache.
    QImage picture = m_cache;
    QPainter painter(&picture);
    DrawOverlays(painter, picture.rect());
    return picture;
}

void CMidiViewBase::paintEvent(QPaintEvent* event)
{
    EnsureCache();
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.drawImage(area, m_cache, area);
    DrawOverlays(painter, area);
}

void CMidiViewBase::DrawOverlays(QPainter& painter, const QRect&)
{
    // The overlays are drawn at each paint and are not part of the cache, so a moving cursor needs
    // no new content.
    if (m_playCursorTime != -1)
        DrawPlayCursor(painter, m_playCursorTime);
    if (!m_feedbackRect.isNull() || m_feedbackLineX >= 0 || m_feedbackLineY >= 0) {
        painter.save();
        // Exclusive-or keeps the shapes visible on light and dark ground: 128 turns white, 255,
        // into 127 and black, 0, into 128.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(QColor(128, 128, 128), 1));
        painter.setBrush(Qt::NoBrush);
        if (!m_feedbackRect.isNull())
            painter.drawRect(m_feedbackRect);
        if (m_feedbackLineY >= 0)
            painter.drawLine(0, m_feedbackLineY, viewport()->width(), m_feedbackLineY);
        if (m_feedbackLineX >= 0)
            painter.drawLine(m_feedbackLineX, 0, m_feedbackLineX, viewport()->height());
        painter.restore();
    }
}

void CMidiViewBase::DrawContent(QPainter& painter)
{
    const QRect c = viewport()->rect();
    // R and B are the right and bottom edges of the unscrolled document in pixels, with header and
    // ruler included.
    const int R = GetDocWidth() + m_headerWidth;
    const int B = GetDocHeight() + m_rulerHeight;
    const int W = c.width(), H = c.height();
    const int Bv = std::min(H, B);
    const int Rw = std::max(W, R);
    const QPoint s = GetScrollPosition();

    painter.fillRect(c, Qt::white);
    // The background colour stops at the end of the last row, and the space below stays white.
    if (Bv > m_rulerHeight && W > m_headerWidth)
        painter.fillRect(QRect(m_headerWidth, m_rulerHeight, W - m_headerWidth, Bv - m_rulerHeight), m_background);
    painter.fillRect(QRect(0, 0, m_headerWidth, H), Qt::white);
    painter.fillRect(QRect(0, 0, W, m_rulerHeight), Qt::white);

    const QPen framePen(Qt::black, 2);
    painter.setPen(framePen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(0, 0, Rw + 1, m_rulerHeight));
    painter.drawRect(QRect(0, 0, m_headerWidth, B + 1));

    painter.save();
    painter.setClipRect(QRect(m_headerWidth, 0, W - m_headerWidth, m_rulerHeight));
    // The ruler moves only sideways and the row headers below only up and down; the clip areas
    // keep scrolled text out of the neighbouring regions.
    painter.translate(m_headerWidth - s.x(), 0);
    painter.setFont(m_rulerFont);
    DrawRuler(painter);
    painter.restore();

    painter.save();
    painter.setClipRect(QRect(0, m_rulerHeight, m_headerWidth, H - m_rulerHeight));
    painter.translate(0, m_rulerHeight - s.y());
    painter.setFont(m_rowFont);
    DrawRowHeaders(painter);
    painter.restore();

    painter.setPen(framePen);
    // Drawn after the ruler and the headers, so the corner frame lies on top of both.
    painter.drawRect(QRect(0, 0, m_headerWidth, m_rulerHeight));

    painter.save();
    painter.setClipRect(QRect(QPoint(m_headerWidth, m_rulerHeight), QPoint(Rw, B)));
    painter.translate(m_headerWidth - s.x(), m_rulerHeight - s.y());
    // The selection is a filled area, so it goes first and leaves the grid and the items visible
    // on it.
    DrawSelection(painter);
    DrawGrid(painter);
    DrawItems(painter);
    painter.restore();
}

void CMidiViewBase::DrawRuler(QPainter& painter)
{
    const int first = GetFirstRow();
    if (!RowInRange(first))
        return;
    const auto& list = m_rows[static_cast<std::size_t>(first)];
    const int L = GetScrollPosition().x();
    const int Rv = L + viewport()->width() - m_headerWidth;
    painter.setPen(QPen(Qt::black, 2));
    std::size_t i = FirstRectReaching(list, L, m_timeScale);
    // Bars are numbered from 1 by their place in the row, so each pass of a repeated system gets
    // its own number.
    int n = static_cast<int>(i) + 1;
    bool stopped = false;
    for (; i < list.size(); ++i, ++n) {
        const CMidiMeasureRect& rect = *list[i];
        const int x0 = Px(rect.left * m_timeScale), x1 = Px(rect.right * m_timeScale);
        if (x0 > Rv) {
            stopped = true;
            break;
        }
        if (x1 >= L)
            DrawMeasureNumber(painter, rect.GetMeasure() ? rect.GetMeasure()->GetSystem() : nullptr, x0, x1, n);
    }
    // If the loop stopped early, the bars already reach past the right edge. Otherwise the
    // numbering goes on into the empty space, using the width of the last bar.
    if (stopped || list.empty())
        return;
    const CMidiMeasureRect& last = *list.back();
    int x1 = Px(last.right * m_timeScale);
    const int w = x1 - Px(last.left * m_timeScale);
    // A width of 0 would divide by zero below and the last loop would not advance.
    if (w <= 0 || x1 >= Rv)
        return;
    n = static_cast<int>(list.size()) + 1;
    if (x1 < L) { // skip the cells left of the visible area
        // With L 1000, the end at 400 and bars 100 wide, six cells are skipped, so drawing resumes
        // at 1000 with the number raised by 6.
        const int skip = (L - x1) / w;
        x1 += skip * w;
        n += skip;
    }
    for (; x1 < Rv; x1 += w, ++n)
        DrawMeasureNumber(painter, nullptr, x1, x1 + w, n);
}

void CMidiViewBase::DrawMeasureNumber(QPainter& painter, CMidiSystem*, int left, int right, int number)
{
    painter.drawLine(right, 0, right, m_rulerHeight - 1);
    const QRect cell = QRect(QPoint(left, 0), QPoint(right - 1, m_rulerHeight - 1)).adjusted(1, 1, -1, -1);
    if (cell.width() > 1)
        painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, QString::number(number));
}

void CMidiViewBase::DrawRowHeaders(QPainter& painter)
{
    if (m_rows.empty())
        return;
    const int top = GetScrollPosition().y();
    const int bottom = top + viewport()->height() - m_rulerHeight;
    for (int r = GetFirstRow(); r < GetRowCount(); ++r) {
        int y0, y1;
        if (!RowSpan(r, y0, y1))
            continue;
        // Rows come from top to bottom, so nothing after this one can be visible.
        if (y0 > bottom)
            break;
        if (y1 >= top)
            DrawRowHeader(painter, y0, y1, r);
    }
}

void CMidiViewBase::DrawGrid(QPainter& painter)
{
    const int first = GetFirstRow();
    if (!RowInRange(first))
        return;
    const QPoint s = GetScrollPosition();
    const int visLeft = s.x(), visRight = s.x() + viewport()->width() - m_headerWidth;
    const int visTop = s.y(), visBottom = s.y() + viewport()->height() - m_rulerHeight;
    // The row lines run on to the right edge of the window even where the document ends earlier.
    const int lineEnd = std::max(GetDocWidth(), visRight);
    const int docHeight = GetDocHeight();
    const QPen framePen(Qt::black, 2), beatPen(QColor(128, 128, 224), 1), barPen(QColor(160, 0, 0), 1);

    painter.setPen(framePen);
    double y = 0;
    for (int r = first; r < GetRowCount(); ++r) {
        y += GetRowHeight(r) * m_rowScale;
        if (y > visBottom + 1)
            break;
        if (y >= visTop)
            painter.drawLine(-1, Px(y), lineEnd, Px(y));
    }

    auto drawBar = [&](int x0, int x1, double beat) {
        painter.setPen(beatPen);
        if (beat > 0)
            for (int k = 1;; ++k) {
                // Each line is computed from the start of the bar, so rounding does not add up.
                // The last beat line may fall on the bar line, which is drawn afterwards and
                // covers it.
                const int X = Px(k * beat * m_timeScale + x0);
                painter.drawLine(X, 0, X, docHeight);
                if (X >= x1)
                    break;
            }
        painter.setPen(barPen);
        painter.drawLine(x1, 0, x1, docHeight);
    };
    const auto& list = m_rows[static_cast<std::size_t>(first)];
    bool stopped = false;
    for (std::size_t i = FirstRectReaching(list, visLeft, m_timeScale); i < list.size(); ++i) {
        const CMidiMeasureRect& rect = *list[i];
        const int x0 = Px(rect.left * m_timeScale), x1 = Px(rect.right * m_timeScale);
        if (x0 > visRight) {
            stopped = true;
            break;
        }
        const CMidiSystem* system = rect.GetMeasure() ? rect.GetMeasure()->GetSystem() : nullptr;
        // A bar without a measure passes 0 and gets its bar line but no beat lines.
        drawBar(x0, x1, system ? system->GetTicksPerBeat() : 0);
    }
    if (!stopped && !list.empty()) {
        const CMidiMeasureRect& last = *list.back();
        const CMidiSystem* system = last.GetMeasure() ? last.GetMeasure()->GetSystem() : nullptr;
        const double beat = system ? system->GetTicksPerBeat() : 0;
        int x0 = Px(last.right * m_timeScale);
        const int w = x0 - Px(last.left * m_timeScale);
        if (w > 0 && x0 < visRight) {
            // Jumps over whole bars to the left of the window; the division rounds down, so the
            // bar that crosses the edge is still drawn.
            if (x0 < visLeft)
                x0 += ((visLeft - x0) / w) * w;
            for (; x0 < visRight; x0 += w)
                drawBar(x0, x0 + w, beat);
        }
    }
    if (const CMidi* midi = GetMidi(); midi && midi->GetPlayStartTime() >= 0) {
        painter.setPen(QPen(QColor(255, 0, 0), 1));
        const int x = Px(midi->GetPlayStartTime() * m_timeScale);
        painter.drawLine(x, 0, x, docHeight);
    }
}

// Walks the rows and bars in view for both the selection and the items. The callback gets the
// scaled top and bottom of the row, while the rectangle itself is still in document units.
void CMidiViewBase::ForEachVisibleRect(const std::function<void(CMidiMeasureRect&, int, int)>& visit)
{
    const QPoint s = GetScrollPosition();
    const int visLeft = s.x(), visRight = s.x() + viewport()->width() - m_headerWidth;
    const int visTop = s.y(), visBottom = s.y() + viewport()->height() - m_rulerHeight;
    for (int r = GetFirstRow(); r < GetRowCount(); ++r) {
        int y0, y1;
        if (!RowSpan(r, y0, y1))
            continue;
        if (y0 > visBottom)
            break;
        if (y1 < visTop)
            continue;
        const auto& list = m_rows[static_cast<std::size_t>(r)];
        // The binary search finds the first bar in view and the loop ends at the first one beyond
        // it, so a long part costs no more than what is seen.
        for (std::size_t i = FirstRectReaching(list, visLeft, m_timeScale); i < list.size(); ++i) {
            if (Px(list[i]->left * m_timeScale) > visRight)
                break;
            visit(*list[i], y0, y1);
        }
    }
}

void CMidiViewBase::DrawSelection(QPainter& painter)
{
    ForEachVisibleRect([this, &painter](const CMidiMeasureRect& rect, int y0, int y1) {
        const CMidiMeasure* measure = rect.GetMeasure();
        if (!measure || !measure->IsMarked())
            return;
        // Marked times count from the start of the bar, and a negative one means the bar's own
        // edge. In a bar from 1920 to 3840, the marks 480 and -1 give 2400 to 3840.
        const int from = measure->GetMarkedFrom() < 0 ? rect.left : rect.left + measure->GetMarkedFrom();
        const int to = measure->GetMarkedTo() < 0 ? rect.right : rect.left + measure->GetMarkedTo();
        const int x0 = Px(from * m_timeScale), x1 = Px(to * m_timeScale);
        if (x1 > x0)
            painter.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), QColor(180, 180, 180));
    });
}

void CMidiViewBase::DrawItems(QPainter& painter)
{
    ForEachVisibleRect(
        [this, &painter](CMidiMeasureRect& rect, int, int) { rect.Draw(painter, m_timeScale, m_rowScale); });
}

void CMidiViewBase::DrawRepeatSign(QPainter& painter, int x, int y, int size) const
{
    // The music font's measure-repeat sign, the glyph size for both dimensions at zoom 100.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    {
        // The inner block ends the device context before the painter state is restored.
        CQtDeviceContext dc(painter, CMusicGlyphShapes::Installed());
        dc.SetTextColour(0);
        CMusicFontDrawer drawer;
        drawer.SetFontContext(&dc, size, size, 1.0);
        drawer.DrawMeasureRepeatSign(x, y);
    }
    painter.restore();
}

// ======================================================================
// Play cursor

void CMidiViewBase::DrawPlayCursor(QPainter& painter, int time) const
{
    const int x = TimeToClient(time, 0).x();
    if (x <= m_headerWidth || x > m_headerWidth + GetDocWidth())
        return;
    const int visible = viewport()->height() - m_rulerHeight;
    painter.save();
    painter.setPen(QPen(QColor(0, 160, 128), 1));
    painter.drawLine(x, 0, x, m_rulerHeight + std::min(GetDocHeight(), visible));
    painter.restore();
}

void CMidiViewBase::MovePlayCursor(int time, bool forward, int mode)
{
    if (time >= 0 && mode != 0) {
        // The view scrolls only when the cursor would lie outside the content area, and not at all
        // with mode 0.
        const int x = TimeToClient(time, 0).x();
        if (x >= viewport()->width() || x < m_headerWidth)
            ScrollToPlayTime(time, forward, mode, viewport()->width() / 10);
    }
    // Only the old and the new column are repainted. This comes after the scroll, as the columns
    // depend on its position, and the painting itself happens later, when the new time is already
    // stored.
    if (m_playCursorTime != -1)
        viewport()->update(QRect(TimeToClient(m_playCursorTime, 0).x(), 0, 1, viewport()->height()));
    if (time >= 0)
        viewport()->update(QRect(TimeToClient(time, 0).x(), 0, 1, viewport()->height()));
    m_playCursorTime = time;
}

void CMidiViewBase::ScrollToPlayTime(int time, bool forward, int mode, int margin)
{
    const double X = time * m_timeScale;
    const int W = viewport()->width();
    // Mode 1 turns the page: forward puts the time at the left edge of the content, backward at
    // the right edge. Mode 2 keeps the margin ahead of the cursor: with width 1000, header 100,
    // margin 100 and the time at 5000, forward scrolls to 4200 and shows it at 900.
    if (mode == 1)
        ScrollHorizontal(forward ? Px(X) : Px(X - W + m_headerWidth));
    else if (mode == 2)
        ScrollHorizontal(forward ? Px(X - W + m_headerWidth + margin) : Px(X - margin));
    else
        return;
    InvalidateContent();
    if (m_frame)
        m_frame->SyncScrollAndZoom(this);
}

void CMidiViewBase::SyncSibling()
{
    if (m_frame)
        m_frame->SyncScrollAndZoom(this);
}

void CMidiViewBase::resizeEvent(QResizeEvent* event)
{
    CMidiScrView::resizeEvent(event);
    // The size decides how much is drawn, so the cached picture is out of date.
    InvalidateContent();
}

void CMidiViewBase::focusInEvent(QFocusEvent* event)
{
    MidiViewShell().ActivateViewToolbars(30);
    CMidiScrView::focusInEvent(event);
}

void CMidiViewBase::OnScrolled(bool horizontal, bool user)
{
    InvalidateContent();
    // Positions set by code are not passed to the sibling from here; the methods that set them
    // call the frame themselves where needed.
    if (horizontal && user)
        SyncSibling();
    if (!horizontal || !user || !m_part || !MidiViewShell().GetSettingBool(kSettingSynchronizeViews))
        return;
    // The time at the left edge of the content, just right of the header, is what the other views
    // scroll to.
    const int time = ClientToTime(m_headerWidth, 0).x();
    if (time < 0 || !GetDocument())
        return;
    // The hint lives only until the call returns, so a view that receives it must not keep the
    // pointer. Views showing a part with another index ignore it.
    CSynchronizeHint hint(m_part->GetIndex(), time);
    GetDocument()->UpdateAllViews(this, kMidiHintSynchronize, &hint);
}
