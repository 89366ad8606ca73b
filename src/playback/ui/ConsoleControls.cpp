/*
 * Implements the console's owner-drawn controls: picture buttons and check boxes, a skinned scroll
 * bar, a combo box with its own popup list, and a coloured number box. Pictures come by id from
 * one shared cache, and the widgets keep plain pointers into it, so the cache must outlive their
 * painting. Input flows from Qt events into small state changes and then out through callbacks
 * such as onClicked, onScroll and onNotify. The scroll bar reports line steps but leaves moving to
 * its listener, which answers with SetPos. The combo box keeps its items in the popup's list, and
 * the popup reports choices back to it.
 */
#include "playback/ui/ConsoleControls.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include "playback/ui/ConsoleBitmaps.h"

// ------------------------------------------------------------------ cache

CMCBitmapCache& CMCBitmapCache::Get()
{
    static CMCBitmapCache cache;
    return cache;
}

// Draws a picture on its first request and returns the stored one afterwards. A null result means
// that the id has no picture; nothing is stored then, so the next request tries again. The pointer
// belongs to the cache, and size is left untouched on failure.
const QImage* CMCBitmapCache::GetBitmap(int id, QSize* size)
{
    auto found = m_bitmaps.find(id);
    if (found == m_bitmaps.end()) {
        QImage image = DrawConsoleBitmap(id);
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            return nullptr;
        found = m_bitmaps.emplace(id, std::move(image)).first;
    }
    if (size)
        *size = found->second.size();
    return &found->second;
}

QCursor CMCBitmapCache::GetCursor(int)
{
    // Cursor 219, the pointing hand, is the one the console asks for.
    return QCursor(Qt::PointingHandCursor);
}

// Returns the face with transparent pixels where the mask is white, built once for a pair of
// images. The key is made of the two cacheKey values, which change when an image is modified, so a
// changed picture gets an entry of its own.
const QImage& CMCBitmapCache::GetMasked(const QImage& face, const QImage& mask)
{
    // try_emplace puts an empty image in place first; it is filled in below, before the reference
    // is returned.
    auto [found, added] = m_masked.try_emplace({face.cacheKey(), mask.cacheKey()});
    if (!added)
        return found->second;
    // The mask's black pixels let the face through; white ones keep the background.
    QImage shown = face.convertToFormat(QImage::Format_ARGB32);
    // Both images are brought to 32 bits per pixel because the loop reads whole scan lines as
    // QRgb. The mask is also scaled to the face's size, so one column index serves both.
    const QImage bits = mask.convertToFormat(QImage::Format_RGB32).scaled(shown.size());
    for (int y = 0; y < shown.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
        const auto* keep = reinterpret_cast<const QRgb*>(bits.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if (qGray(keep[x]) >= 128)
                line[x] = qRgba(0, 0, 0, 0);
    }
    found->second = std::move(shown);
    return found->second;
}

// This ends the pointers given out by GetBitmap, which buttons and scroll bars hold on to. They
// must load their pictures again before they next paint.
void CMCBitmapCache::Clear()
{
    m_bitmaps.clear();
    m_masked.clear();
}

// Stretches the face to the rectangle, whatever the picture's own size. A missing face draws
// nothing, and a missing mask draws the face as a full rectangle.
void DrawMaskedFace(QPainter& painter, const QImage* face, const QImage* mask, const QRect& rect)
{
    if (!face || rect.isEmpty())
        return;
    if (!mask) {
        painter.drawImage(rect, *face);
        return;
    }
    painter.drawImage(rect, CMCBitmapCache::Get().GetMasked(*face, *mask));
}

// ------------------------------------------------------------------ buttons

CMCButton::CMCButton(QWidget* parent, int id) : QWidget(parent), m_id(id)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

// The slot is overwritten even when the id has no picture, so a failed load removes the face that
// was there.
bool CMCButton::Load(int slot, int id)
{
    m_faces[slot] = CMCBitmapCache::Get().GetBitmap(id);
    return m_faces[slot] != nullptr;
}

// Fills the normal and pressed slots for the three modes. Mode 0 is loaded unconditionally, while
// an id of 0 for modes 1 and 2 leaves their slots as they are. The answer is false if a requested
// picture was missing, though the others are still loaded.
bool CMCButton::SetFaces(int normal0, int pressed0, int normal1, int pressed1, int normal2, int pressed2)
{
    bool found = Load(kNormal, normal0);
    found &= Load(kPressed, pressed0);
    const int rest[4][2] = {{kNormal + 1, normal1}, {kPressed + 1, pressed1}, {kNormal + 2, normal2}, {kPressed + 2, pressed2}};
    // The &= operator does not short-circuit, so one missing picture does not keep the later ones
    // from loading.
    for (const auto& [slot, id] : rest)
        if (id)
            found &= Load(slot, id);
    update();
    return found;
}

bool CMCButton::SetDisabledFaces(int mode0, int mode1, int mode2)
{
    bool found = true;
    const int ids[3] = {mode0, mode1, mode2};
    for (int m = 0; m < 3; ++m)
        if (ids[m])
            found &= Load(kDisabled + m, ids[m]);
    return found;
}

bool CMCButton::SetHoverFaces(int mode0, int mode1, int mode2)
{
    bool found = true;
    const int ids[3] = {mode0, mode1, mode2};
    for (int m = 0; m < 3; ++m) {
        // Unlike the other setters, this one empties the slot first, so an id of 0 takes the hover
        // face away and CurrentFace falls back to the normal one.
        m_faces[kHover + m] = nullptr;
        if (ids[m])
            found &= Load(kHover + m, ids[m]);
    }
    return found;
}

bool CMCButton::SetMask(int id)
{
    return Load(kMask, id);
}

void CMCButton::SetMode(int mode)
{
    // The mode is added to a slot's base index, so a value outside 0 to 2 would reach into another
    // group of faces. Such values are ignored.
    if (mode < 0 || mode > 2 || mode == m_mode)
        return;
    m_mode = mode;
    update();
}

QSize CMCButton::GetFaceSize() const
{
    QSize size(0, 0);
    // Width and height grow separately over the loaded slots, the mask included: faces of 14 x 14
    // and 100 x 12 give 100 x 14. With nothing loaded the size is 0 x 0.
    for (const QImage* face : m_faces)
        if (face)
            size = size.expandedTo(face->size());
    return size;
}

// Being disabled comes before hovering. A mode without a disabled face borrows that of mode 0, and
// one without a hover face keeps its normal face. The result may be null, in which case paintEvent
// draws nothing.
const QImage* CMCButton::CurrentFace() const
{
    if (!isEnabled())
        return m_faces[kDisabled + m_mode] ? m_faces[kDisabled + m_mode] : m_faces[kDisabled];
    if (m_hover && m_faces[kHover + m_mode])
        return m_faces[kHover + m_mode];
    return m_faces[kNormal + m_mode];
}

void CMCButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawMaskedFace(painter, CurrentFace(), m_faces[kMask], rect());
}

void CMCButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void CMCButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void CMCButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_down = true;
    OnPress();
}

void CMCButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_down)
        return;
    // The press is over before the callback runs, so a handler that starts its own event loop does
    // not find the button still held. Releasing outside the button ends the press without a click.
    m_down = false;
    if (rect().contains(event->position().toPoint()) && onClicked)
        onClicked();
}

// Qt sends this event in place of the second press. A double click therefore gives onClicked, then
// onDoubleClicked, then onClicked again on the last release.
void CMCButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second press.
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton && onDoubleClicked)
        onDoubleClicked();
}

void CMCButton::keyReleaseEvent(QKeyEvent* event)
{
    // Space acts as a press and a click in one, on release. The releases that auto-repeat produces
    // are passed to the base class, so holding the key gives one click.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && isEnabled()) {
        OnPress();
        if (onClicked)
            onClicked();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

CMCCheckBox::CMCCheckBox(QWidget* parent, int id) : CMCButton(parent, id) {}

// Setting the state from code does not call onClicked, so a handler may use it without starting a
// loop.
void CMCCheckBox::SetOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    update();
}

// The pressed slots hold the ticked pictures, so the pressed arguments of SetFaces are the ones
// for the on state. The hover and disabled slots play no part here.
const QImage* CMCCheckBox::CurrentFace() const
{
    const int mode = GetMode();
    return m_on ? m_faces[kPressed + mode] : m_faces[kNormal + mode];
}

// The state flips at the press, so onClicked already finds the new value when it runs on release.
// The repaint is immediate and does not wait for the event loop.
void CMCCheckBox::OnPress()
{
    m_on = !m_on;
    repaint();
}

// ------------------------------------------------------------------ repetition

CMCRepetition::CMCRepetition(QWidget* owner) : m_owner(owner) {}

CMCRepetition::~CMCRepetition() = default;

// Begins a run of repeats from the slowest pace. The timer is created on the first start and
// reused later; it is a child of the owner, which deletes it. Without an owner there is no timer
// and nothing repeats.
void CMCRepetition::Start()
{
    m_ticks = m_repeats = m_sinceRepeat = 0;
    m_delay = 7;
    m_inside = true;
    m_active = true;
    if (!m_timer && m_owner) {
        m_timer = new QTimer(m_owner);
        m_timer->setInterval(50);
        QObject::connect(m_timer, &QTimer::timeout, m_owner, [this] { Tick(); });
    }
    if (m_timer)
        m_timer->start();
}

void CMCRepetition::Stop()
{
    if (!m_active)
        return;
    if (m_timer)
        m_timer->stop();
    m_active = false;
}

// Counts 50 ms ticks and calls Repeat when the delay is used up. Ticks that come while m_inside is
// false are not counted, so the run pauses and later goes on from the same point.
void CMCRepetition::Tick()
{
    if (!m_active || !m_inside)
        return;
    ++m_ticks;
    if (++m_sinceRepeat < m_delay)
        return;
    m_sinceRepeat = 0;
    ++m_repeats;
    // About half of the delay is removed after a repeat: 7 ticks become 3, then 1, and it stays at
    // 1. The first repeat thus comes after 350 ms, the second 150 ms later and the rest at 50 ms.
    m_delay = std::max(1, m_delay - (m_delay + 1) / 2);
    Repeat();
}

// ------------------------------------------------------------------ scroll bar

std::optional<int> CMCScrollBar::ScrollTarget(int code, int current, int position, int minimum, int maximum,
                                              int line, int page)
{
    int next;
    switch (code) {
    case kLineUp: next = current - line; break;
    case kLineDown: next = current + line; break;
    case kPageUp: next = current - page; break;
    case kPageDown: next = current + page; break;
    case kTop: next = minimum; break;
    case kBottom: next = maximum; break;
    case kThumbTrack:
    case kThumbPosition: next = position; break;
    default: return std::nullopt;
    }
    return std::clamp(next, minimum, maximum);
}

CMCScrollBar::CMCScrollBar(QWidget* parent, bool vertical, int id)
    : QWidget(parent), CMCRepetition(this), m_id(id), m_vertical(vertical)
{
    // Qt no longer clears the background with this attribute, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Sets the pictures and the track in which the thumb travels. An id of 0 keeps the picture already
// loaded, so a later call may change part of the skin.
void CMCScrollBar::SetSkin(int background, int thumb, int trackLeft, int trackTop, int trackRight, int trackBottom,
                           int backgroundMask, int thumbMask, int disabledBackground, int disabledThumb)
{
    CMCBitmapCache& cache = CMCBitmapCache::Get();
    const auto load = [&cache](int id, const QImage*& target) {
        if (id)
            target = cache.GetBitmap(id);
    };
    load(background, m_background);
    load(thumb, m_thumbFace);
    load(backgroundMask, m_backgroundMask);
    load(thumbMask, m_thumbMask);
    load(disabledBackground, m_disabledBackground);
    load(disabledThumb, m_disabledThumb);
    // The right and bottom arguments lie one past the track, while QRect built from two points
    // includes both, hence the -1: a bottom of 100 gives rows 0 to 99.
    m_track = QRect(QPoint(trackLeft, trackTop), QPoint(trackRight - 1, trackBottom - 1));
    // Without a thumb picture the thumb is a square with the track's height as its side, at least
    // 1 pixel.
    m_home = m_thumbFace ? m_thumbFace->size() : QSize(std::max(1, trackBottom - trackTop), std::max(1, trackBottom - trackTop));
    m_cross = m_vertical ? m_home.width() : m_home.height();
    PlaceThumb(ThumbFromPos(m_pos));
}

// A maximum below the minimum is raised to it, which leaves a range of one value. The position is
// pulled into the new range without a notification. Set the range before the position, as SetPos
// clamps to the range in force.
void CMCScrollBar::SetRange(int minimum, int maximum)
{
    m_min = minimum;
    m_max = std::max(minimum, maximum);
    m_pos = std::clamp(m_pos, m_min, m_max);
    PlaceThumb(ThumbFromPos(m_pos));
    update();
}

void CMCScrollBar::SetPos(int position, bool redraw)
{
    // The value is stored even during a drag, but the thumb is not moved then; otherwise a
    // listener answering kThumbTrack would pull it away from the pointer.
    m_pos = std::clamp(position, m_min, m_max);
    if (m_dragging)
        return; // the thumb stays under the mouse
    PlaceThumb(ThumbFromPos(m_pos));
    if (redraw)
        repaint();
}

// The furthest place for the thumb's leading edge: a 100-pixel track and a 13-pixel thumb give 87.
// The +1 is there because QRect's bottom and right are the last pixels inside.
int CMCScrollBar::TravelEnd() const
{
    return (m_vertical ? m_track.bottom() + 1 : m_track.right() + 1) - ThumbLength();
}

// Maps a position to the thumb's leading edge, rounded to the nearest pixel. With travel from 0 to
// 87 and a range of 0 to 10, position 5 gives 43.5 and so pixel 44. A range of one value puts the
// thumb in the middle, and a track shorter than the thumb keeps it at the start.
int CMCScrollBar::ThumbFromPos(int position) const
{
    const int s = TrackStart();
    const int e = std::max(s, TravelEnd());
    int thumb;
    if (m_min < m_max)
        thumb = static_cast<int>(s + double(e - s) * (position - m_min) / (m_max - m_min) + 0.5);
    else
        thumb = s + (e - s) / 2;
    return std::clamp(thumb, s, e);
}

// The inverse of ThumbFromPos: pixel 44 in the same example gives 5.06, rounded to 5. Without
// travel or range the pixel says nothing, so the answer is 0 brought into the range.
int CMCScrollBar::PosFromThumb(int thumb) const
{
    const int s = TrackStart();
    const int e = TravelEnd();
    if (m_min >= m_max || e <= s)
        return std::clamp(0, m_min, m_max);
    const int position = static_cast<int>(m_min + double(thumb - s) * (m_max - m_min) / (e - s) + 0.5);
    return std::clamp(position, m_min, m_max);
}

// Moves the rectangle but does not repaint; that is left to the callers.
void CMCScrollBar::PlaceThumb(int start)
{
    if (m_vertical)
        m_thumb = QRect(m_track.left(), start, m_cross, m_home.height());
    else
        m_thumb = QRect(start, m_track.top(), m_home.width(), m_cross);
}

void CMCScrollBar::Notify(int code, int position)
{
    if (onScroll)
        onScroll(code, position);
}

// Goes on stepping as long as the pointer is beyond the thumb on the side where the press began.
// Once the thumb has reached the pointer the steps cease, so it does not swing back and forth.
void CMCScrollBar::Repeat()
{
    const int at = Along(m_mouse);
    const int leading = m_vertical ? m_thumb.top() : m_thumb.left();
    const int far = m_vertical ? m_thumb.bottom() + 1 : m_thumb.right() + 1;
    if (m_beforeThumb && at < leading)
        Notify(kLineUp, 0);
    else if (!m_beforeThumb && at >= far)
        Notify(kLineDown, 0);
}

// A press on the thumb starts a drag, and one beside it sends a line step at once and starts the
// repeats. The bar does not change its own position for a line step: the listener must call
// SetPos, or the thumb stays where it is.
void CMCScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_mouse = event->position().toPoint();
    if (m_thumb.contains(m_mouse)) {
        // The distance from the thumb's edge to the pointer is kept, so the thumb does not jump
        // when the drag begins.
        m_grab = Along(m_mouse) - (m_vertical ? m_thumb.top() : m_thumb.left());
        // A value below the range cannot equal a real position, so the first move of the drag is
        // reported.
        m_tracked = m_min - 1;
        m_dragging = true;
        return;
    }
    Start();
    m_beforeThumb = Along(m_mouse) < (m_vertical ? m_thumb.top() : m_thumb.left());
    Notify(m_beforeThumb ? kLineUp : kLineDown, 0);
}

void CMCScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_mouse = event->position().toPoint();
    TrackInside(rect().contains(m_mouse));
    if (!m_dragging)
        return;
    // The inner max keeps the upper limit from falling below the lower one when the track is
    // shorter than the thumb, which std::clamp does not allow.
    const int start = std::clamp(Along(m_mouse) - m_grab, TrackStart(), std::max(TrackStart(), TravelEnd()));
    if (start != (m_vertical ? m_thumb.top() : m_thumb.left())) {
        PlaceThumb(start);
        update();
    }
    const int position = PosFromThumb(start);
    // The thumb follows the pointer pixel by pixel, but listeners hear of it when the position
    // changes, not for every pixel.
    if (position != m_tracked) {
        m_tracked = position;
        m_pos = position;
        Notify(kThumbTrack, position);
    }
}

void CMCScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Stop();
    if (!m_dragging)
        return;
    // The drag ends before the notification, so that a SetPos from the listener can place the
    // thumb again.
    m_dragging = false;
    m_mouse = event->position().toPoint();
    const int start = std::clamp(Along(m_mouse) - m_grab, TrackStart(), std::max(TrackStart(), TravelEnd()));
    PlaceThumb(start);
    update();
    const int position = PosFromThumb(start);
    m_pos = position;
    Notify(kThumbPosition, position);
}

void CMCScrollBar::resizeEvent(QResizeEvent* event)
{
    const QSize old = event->oldSize();
    // The track keeps its margins by growing or shrinking with the widget: from 100 to 120 pixels
    // its end moves by 20. The first resize event may carry no valid old size, and then the track
    // stays as it was set.
    if (old.isValid()) {
        if (m_vertical)
            m_track.setBottom(m_track.bottom() + height() - old.height());
        else
            m_track.setRight(m_track.right() + width() - old.width());
    }
    m_cross = m_vertical ? width() : height();
    PlaceThumb(ThumbFromPos(m_pos));
    QWidget::resizeEvent(event);
}

void CMCScrollBar::changeEvent(QEvent* event)
{
    // When the bar is disabled or its window gains or loses activation, the mouse release may not
    // arrive here, so the repeats are stopped now.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ActivationChange)
        Stop();
    QWidget::changeEvent(event);
}

void CMCScrollBar::paintEvent(QPaintEvent*)
{
    // Qt's widgets paint into a back buffer already: no flicker.
    QPainter painter(this);
    // The plain fill comes first because it shows through where the masks make the pictures
    // transparent.
    if (m_hasBrush)
        painter.fillRect(rect(), m_backgroundBrush);
    else
        painter.fillRect(rect(), m_backgroundColour);
    const bool disabled = !isEnabled();
    const QImage* background = disabled && m_disabledBackground ? m_disabledBackground : m_background;
    const QImage* thumb = disabled && m_disabledThumb ? m_disabledThumb : m_thumbFace;
    DrawMaskedFace(painter, background, m_backgroundMask, rect());
    DrawMaskedFace(painter, thumb, m_thumbMask, m_thumb);
}

// ------------------------------------------------------------------ combo

CMCListBox::CMCListBox(QWidget* parent) : QListWidget(parent)
{
    // Without tracking, Qt reports moves only while a button is held, and the selection could not
    // follow the pointer.
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by item makes the hidden scroll bar's value a row number, which the popup's SetTop
    // and UpdateScrollBar rely on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void CMCListBox::mouseMoveEvent(QMouseEvent* event)
{
    // Hot tracking: the item under the cursor is the selection.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.row() != currentRow())
        setCurrentRow(index.row());
}

void CMCListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // An ignored press goes on to the parent, so a right click can reach the popup and cancel
        // it.
        event->ignore();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        setCurrentRow(index.row());
}

// The choice is made on release, so the button may be pressed on one row and released on another.
// A release outside the rows leaves the popup open.
void CMCListBox::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && onItemClick)
        onItemClick(index.row());
}

CMCPopUnrollWnd::CMCPopUnrollWnd(CMCComboBox* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), m_owner(owner), m_list(new CMCListBox(this)),
      m_bar(new CMCScrollBar(this, true))
{
    setAutoFillBackground(true);
    if (owner->GetStyle() & CMCComboBox::kSort)
        m_list->setSortingEnabled(true);
    m_list->onItemClick = [this](int index) { OnItemClick(index); };
    // Keys arrive at the list and mouse events at its viewport, so the filter has to watch both to
    // catch Escape and the right button.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_bar->resize(kScrollBarWidth, 100);
    m_bar->SetSkin(20817, 20819, 0, 0, kScrollBarWidth, 100);
    m_bar->onScroll = [this](int code, int position) { OnBarScroll(code, position); };
    m_bar->hide();
}

void CMCPopUnrollWnd::SetItemHeight(int height)
{
    m_itemHeight = std::max(1, height);
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setSizeHint(QSize(-1, m_itemHeight));
}

// Sizes the popup and lays it over the owner so that the selected row covers the owner's text. Up
// to kRows rows are visible; with more, the scroll bar is added to the right of the list.
void CMCPopUnrollWnd::Place(const QRect& ownerScreen)
{
    const int count = m_list->count();
    const bool needed = count > kRows;
    const int rows = needed ? kRows : count;
    const int width = m_owner->GetDropWidth();
    const int listHeight = std::max(rows, 1) * m_itemHeight;
    int height = listHeight + 2;
    QRect area(0, 0, 1 << 15, 1 << 15);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    int top = ownerScreen.center().y() - height / 2;
    const int selection = m_list->currentRow();
    // With a long list the selection becomes the fifth visible row, unless the start or end of the
    // list is nearer.
    const int first = needed ? std::clamp(selection - 4, 0, count - kRows) : 0;
    SetTop(first);
    if (selection >= 0) {
        // The selected item's middle on the owner's middle.
        const int itemMiddle = 1 + (selection - first) * m_itemHeight + m_itemHeight / 2;
        // With first at 0, selection 2 and rows of 16 pixels, the row's middle is at 1 + 32 + 8 =
        // 41, so an owner centred on y 300 gives a top of 259.
        top = ownerScreen.center().y() - itemMiddle;
    }
    if (top < area.top())
        top = area.top();
    else if (top + height > area.bottom() + 1)
        top = area.bottom() + 1 - height;
    // The bar widens the popup instead of taking room from the list. The list ends at width - 1,
    // exactly where the bar begins, and a 1-pixel border stays free around both.
    const int full = width + (needed ? kScrollBarWidth : 0);
    setGeometry(ownerScreen.left(), top, full, height);
    m_list->setGeometry(1, 1, width - 2, listHeight);
    m_bar->setGeometry(full - 1 - kScrollBarWidth, 1, kScrollBarWidth, listHeight);
    m_bar->SetSkin(20817, 20819, 0, 0, kScrollBarWidth, listHeight);
    m_bar->setVisible(needed);
    UpdateScrollBar();
}

// The bar counts the possible top rows, so its maximum is the number of rows that do not fit. The
// range is set first because SetPos clamps to it.
void CMCPopUnrollWnd::UpdateScrollBar()
{
    const int count = m_list->count();
    if (count > kRows) {
        m_bar->SetRange(0, count - kRows);
        m_bar->SetPos(m_list->verticalScrollBar()->value(), true);
    }
}

void CMCPopUnrollWnd::SetTop(int top)
{
    m_list->verticalScrollBar()->setValue(top);
}

void CMCPopUnrollWnd::OnBarScroll(int code, int position)
{
    const int maximum = std::max(0, m_list->count() - kRows);
    const int top = m_list->verticalScrollBar()->value();
    // A page is one row less than is visible, so one row stays in view as a point of reference.
    const std::optional<int> target = CMCScrollBar::ScrollTarget(code, top, position, 0, maximum, 1, kRows - 1);
    if (!target)
        return;
    const int next = *target;
    if (next == top)
        return;
    SetTop(next);
    // During a drag the bar has already placed its own thumb.
    if (code != CMCScrollBar::kThumbTrack)
        m_bar->SetPos(next, true);
}

void CMCPopUnrollWnd::showEvent(QShowEvent* event)
{
    m_remembered = m_list->currentRow();
    m_cancelled = false;
    QWidget::showEvent(event);
}

// Runs however the popup is closed. A real choice must therefore be stored in m_remembered before
// hiding, as OnItemClick does, or the old selection would return.
void CMCPopUnrollWnd::hideEvent(QHideEvent* event)
{
    // Hot tracking moved the selection: the remembered one comes back.
    m_list->setCurrentRow(m_remembered);
    QWidget::hideEvent(event);
}

void CMCPopUnrollWnd::Cancel()
{
    // Hiding comes first because it restores the old selection; a listener told of the cancel then
    // reads that row and not the last one under the pointer.
    hide();
    m_owner->CancelSelection();
}

void CMCPopUnrollWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CMCPopUnrollWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        Cancel();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool CMCPopUnrollWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Cancel();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        Cancel();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Completes a choice in a fixed order: the new text and kSelChange while the popup is still open,
// then hiding, then kSelEndOk.
void CMCPopUnrollWnd::OnItemClick(int index)
{
    m_remembered = index;
    m_owner->NotifySelChange(index);
    IConsoleFollowFlag* console = nullptr;
    // Walks up the parents to the nearest one with the follow flag. Hiding a popup can change the
    // active window, so following is turned off around hide() and turned on again afterwards.
    // Without such a parent this step is skipped.
    for (QWidget* w = m_owner->parentWidget(); w && !console; w = w->parentWidget())
        console = dynamic_cast<IConsoleFollowFlag*>(w);
    if (console)
        console->SetFollowActiveFrame(false);
    hide();
    if (console)
        console->SetFollowActiveFrame(true);
    m_owner->EndSelection(index);
}

CMCStatic::CMCStatic(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void CMCStatic::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onClicked)
        onClicked();
}

CMCComboBox::CMCComboBox(int style, QWidget* parent, int id) : QWidget(parent), m_id(id), m_style(style)
{
    // The low two bits choose the kind. A drop-down list gets a label that opens the popup itself;
    // the other kinds get an edit field and a separate button.
    const int kind = style & 3;
    const QCursor hand = CMCBitmapCache::Get().GetCursor(219);
    if (kind == kDropDownList) {
        m_static = new CMCStatic(this);
        m_static->setCursor(hand);
        m_static->onClicked = [this] { ShowDropDown(); };
    } else {
        m_edit = new QLineEdit(this);
        m_edit->setFrame(false);
        // textEdited reports typing but not setText, so SetText does not cause a kEditChange.
        QObject::connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            m_text = text;
            Send(kEditChange);
        });
        QObject::connect(m_edit, &QLineEdit::editingFinished, this, [this] {
            // editingFinished also comes with the Return key, when the field still has the focus;
            // that case is not a loss of focus.
            if (!m_edit->hasFocus())
                Send(kKillFocus);
        });
        m_button = new CMCButton(this);
        m_button->SetFaces(148, 150);
        m_button->SetMask(149);
        m_button->setCursor(hand);
        // The button takes no focus, so clicking it does not pull the focus out of the edit field.
        m_button->setFocusPolicy(Qt::NoFocus);
        m_button->onClicked = [this] { ShowDropDown(); };
    }
    // The popup's constructor reads the style from this object, so m_style has to be set before
    // this point.
    m_popup = std::make_unique<CMCPopUnrollWnd>(this);
}

// The popup is both a Qt child and held by a unique_ptr. Members are destroyed before the QWidget
// base, so the popup removes itself from the child list and is not deleted twice.
CMCComboBox::~CMCComboBox() = default;

void CMCComboBox::Reposition(const QRect& rect)
{
    setGeometry(rect);
    // A call that leaves the size unchanged brings no resize event, so the parts are laid out here
    // directly.
    Layout();
}

void CMCComboBox::Layout()
{
    // The button is square, with 1 pixel between it and the text: a box of 100 x 20 has 79 pixels
    // of text and the button at x 80.
    m_buttonWidth = height();
    const int textWidth = m_button ? std::max(0, width() - m_buttonWidth - 1) : width();
    if (m_edit)
        m_edit->setGeometry(0, 0, textWidth, height());
    if (m_static)
        m_static->setGeometry(0, 0, textWidth, height());
    if (m_button)
        m_button->setGeometry(width() - m_buttonWidth, 0, m_buttonWidth, height());
}

void CMCComboBox::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
}

void CMCComboBox::resizeEvent(QResizeEvent* event)
{
    Layout();
    QWidget::resizeEvent(event);
}

// Index -1 means the closed box itself, whose height changes. For other indexes the height goes to
// the whole list, as its rows share one height.
void CMCComboBox::SetItemHeight(int index, int height)
{
    if (index == -1) {
        Reposition(QRect(x(), y(), width(), height));
        return;
    }
    m_popup->SetItemHeight(height);
}

void CMCComboBox::SetTextBackground(const QBrush& brush)
{
    QWidget* text = m_static ? static_cast<QWidget*>(m_static) : m_edit;
    if (!text)
        return;
    QPalette palette = text->palette();
    // A label takes its background from Window and an edit field from Base, so both roles are set.
    palette.setBrush(QPalette::Window, brush);
    palette.setBrush(QPalette::Base, brush);
    text->setPalette(palette);
    text->setAutoFillBackground(true);
}

void CMCComboBox::SetComboFont(const QFont& font)
{
    setFont(font);
    // The popup is a window of its own and does not inherit its parent's font, so the list is
    // given it directly.
    m_popup->List()->setFont(font);
}

int CMCComboBox::GetCount() const
{
    return m_popup->List()->count();
}

// While the popup is open this follows the row under the pointer, since hot tracking moves the
// list's selection. Without a selection it is -1.
int CMCComboBox::GetCurSel() const
{
    return m_popup->List()->currentRow();
}

int CMCComboBox::AddString(const QString& text)
{
    auto* item = new QListWidgetItem(text);
    item->setSizeHint(QSize(-1, m_popup->GetItemHeight()));
    item->setData(Qt::UserRole, 0);
    CMCListBox* list = m_popup->List();
    list->addItem(item);
    // The row is asked for after the insertion, because a sorted list may have placed the item
    // elsewhere than at the end.
    return list->row(item);
}

void CMCComboBox::SetItemData(int index, int data)
{
    if (QListWidgetItem* item = m_popup->List()->item(index))
        item->setData(Qt::UserRole, data);
}

int CMCComboBox::GetItemData(int index) const
{
    const QListWidgetItem* item = m_popup->List()->item(index);
    // A missing row gives -1, which cannot be told from a stored -1.
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

QString CMCComboBox::GetItemText(int index) const
{
    const QListWidgetItem* item = m_popup->List()->item(index);
    return item ? item->text() : QString();
}

void CMCComboBox::ResetContent()
{
    m_popup->List()->clear();
}

// Searches in a circle from the row after start, ignoring case, and looks at start itself last:
// with 5 items and start 3 the order is 4, 0, 1, 2, 3. A start of -1 begins at row 0. With an
// empty list the loop does not run, so the remainder by count is not computed.
int CMCComboBox::FindStringExact(int start, const QString& text) const
{
    const int count = GetCount();
    for (int k = 0; k < count; ++k) {
        const int i = (std::max(start, -1) + 1 + k) % count;
        if (GetItemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int CMCComboBox::FindPrefix(int start, const QString& text) const
{
    const int count = GetCount();
    for (int k = 0; k < count; ++k) {
        const int i = (std::max(start, -1) + 1 + k) % count;
        if (GetItemText(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

// Selects a row and shows its text without notifying the listener. Index -1 clears the selection
// but leaves the text; an index out of range changes nothing and also returns -1.
int CMCComboBox::SelectItem(int index)
{
    CMCListBox* list = m_popup->List();
    if (index < -1 || index >= list->count())
        return -1;
    list->setCurrentRow(index);
    if (index >= 0)
        SetText(list->item(index)->text());
    return index;
}

void CMCComboBox::SetListSelection(int index)
{
    m_popup->List()->setCurrentRow(index);
}

void CMCComboBox::SetText(const QString& text)
{
    m_text = text;
    // Setting the same text again would move the cursor, which would disturb someone who is
    // typing.
    if (m_edit && m_edit->text() != text)
        m_edit->setText(text);
    if (m_static)
        m_static->setText(text);
}

void CMCComboBox::ShowDropDown()
{
    const QRect screen(mapToGlobal(QPoint(0, 0)), size());
    m_popup->Place(screen);
    m_popup->show();
    // The list's scroll range may not be up to date until it has been laid out on screen, so the
    // placing is repeated to make the top row and the bar's position take hold.
    m_popup->Place(screen);
    m_popup->setFocus();
}

void CMCComboBox::NotifySelChange(int index)
{
    // The text is updated before the message goes out, so a listener already reads the new choice.
    if (index >= 0 && index < GetCount())
        SetText(GetItemText(index));
    Send(kSelChange);
}

void CMCComboBox::EndSelection(int)
{
    Send(kSelEndOk);
}

void CMCComboBox::CancelSelection()
{
    Send(kSelEndCancel);
}

void CMCComboBox::Send(int code)
{
    if (onNotify)
        onNotify(code);
}

// ------------------------------------------------------------------ number box

QColor ChanBoxTextColor(const QColor& colour)
{
    // Weighs green double, for a sum between 0 and 1020, and puts white text on dark colours. Pure
    // red gives 255 and white text, pure green gives 510 and black; for greys the change lies
    // between 96 (384) and 97 (388).
    return 2 * colour.green() + colour.red() + colour.blue() < 385 ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

CChanBox::CChanBox(int number, const QColor& colour, QWidget* parent, int id) : QWidget(parent), m_id(id)
{
    SetColor(colour);
    SetNumber(number);
}

void CChanBox::SetColor(const QColor& colour)
{
    m_colour = colour.toRgb();
    m_textColour = ChanBoxTextColor(m_colour);
    update();
}

void CChanBox::SetNumber(int number)
{
    m_number = number;
    update();
}

QString CChanBox::GetText() const
{
    // Numbers count from 0 and are displayed from 1, so 0 becomes 1 with a leading space and 9
    // becomes 10. A negative number means an empty box.
    return m_number < 0 ? QString() : QString::asprintf("%2d", m_number + 1);
}

void CChanBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colour);
    QFont font(QStringLiteral("Arial"));
    // The text takes two thirds of the height but at least 6 pixels: 18 gives 12, while 8 would
    // give 5 and is raised to 6.
    font.setPixelSize(std::max(6, height() * 2 / 3));
    font.setWeight(QFont::Light);
    painter.setFont(font);
    painter.setPen(m_textColour);
    painter.drawText(rect(), Qt::AlignCenter, GetText().trimmed());
}

void CChanBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onClicked)
        onClicked();
}
