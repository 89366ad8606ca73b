#pragma once
// The playback console's skinned controls: bitmap buttons and check boxes,
// a combo whose list drops down in a pop-up of its own, a bitmap scroll bar
// with auto-repeat, a coloured number box, and the cache of their pictures.
// Notifications go to the owner through callbacks carrying the codes the
// console's handlers expect.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QWidget>

class QLineEdit;
class QTimer;

// Every picture is drawn once and shared; cursors likewise.
class CMCBitmapCache {
public:
    static CMCBitmapCache& Get();
    // Null when the id has no picture (nothing is cached then).
    const QImage* GetBitmap(int id, QSize* size = nullptr);
    QCursor GetCursor(int id);
    // The face with the mask's white pixels transparent, made once per face and mask.
    const QImage& GetMasked(const QImage& face, const QImage& mask);
    // Empties the cache (program exit).
    void Clear();

private:
    std::map<int, QImage> m_bitmaps;
    // By the images' cache keys.
    std::map<std::pair<qint64, qint64>, QImage> m_masked;
};

// A face drawn over the background: with a mask only where the mask is black, else copied; stretched to `rect`.
void DrawMaskedFace(QPainter& painter, const QImage* face, const QImage* mask, const QRect& rect);

class CMCButton : public QWidget {
public:
    explicit CMCButton(QWidget* parent, int id = 0);

    int GetId() const { return m_id; }
    // The first two are always loaded, the others when not 0; true when every requested one was found.
    bool SetFaces(int normal0, int pressed0, int normal1 = 0, int pressed1 = 0, int normal2 = 0, int pressed2 = 0);
    bool SetDisabledFaces(int mode0, int mode1 = 0, int mode2 = 0);
    bool SetHoverFaces(int mode0, int mode1 = 0, int mode2 = 0);
    bool SetMask(int id);
    // A value above 2 or equal to the current one changes nothing; else repaints.
    void SetMode(int mode);
    int GetMode() const { return m_mode; }
    // The largest width and height of the loaded faces.
    QSize GetFaceSize() const;
    bool IsHovering() const { return m_hover; }
    // The face the button shows now (null: nothing is drawn).
    virtual const QImage* CurrentFace() const;

    std::function<void()> onClicked;
    std::function<void()> onDoubleClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    virtual void OnPress() {}

    enum { kNormal = 0, kPressed = 3, kDisabled = 6, kHover = 9, kMask = 12 };
    const QImage* m_faces[13] = {};

private:
    bool Load(int slot, int id);

    int m_id;
    int m_mode = 0;
    bool m_hover = false;
    bool m_down = false;
};

// Toggles itself on the press, before its click notification; a double click toggles twice.
class CMCCheckBox : public CMCButton {
public:
    explicit CMCCheckBox(QWidget* parent, int id = 0);
    bool IsOn() const { return m_on; }
    // Repaints only on a change.
    void SetOn(bool on);
    const QImage* CurrentFace() const override;

protected:
    void OnPress() override;

private:
    bool m_on = false;
};

// Auto-repeat of a held press: a 50 ms tick, the first repeat after 7 ticks,
// then 3, then every tick, counting only while the cursor is inside.
class CMCRepetition {
public:
    virtual ~CMCRepetition();
    void Start();
    void Stop();
    // One timer tick (tests call it as their manual clock).
    void Tick();
    void TrackInside(bool inside) { m_inside = inside; }
    bool IsRepeating() const { return m_active; }

protected:
    explicit CMCRepetition(QWidget* owner);
    virtual void Repeat() = 0;

private:
    QWidget* m_owner;
    QTimer* m_timer = nullptr;
    int m_ticks = 0;
    int m_repeats = 0;
    int m_sinceRepeat = 0;
    int m_delay = 7;
    bool m_inside = false;
    bool m_active = false;
};

class CMCScrollBar : public QWidget, public CMCRepetition {
public:
    enum Code { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4, kThumbTrack = 5, kTop = 6,
                kBottom = 7, kEndScroll = 8 };
    // The value a request asks for: lines and pages of the given steps from the current
    // value, the ends, the thumb's position; limited to the range. None for other codes.
    static std::optional<int> ScrollTarget(int code, int current, int position, int minimum, int maximum, int line,
                                           int page);

    CMCScrollBar(QWidget* parent, bool vertical, int id = 0);
    int GetId() const { return m_id; }
    bool IsVertical() const { return m_vertical; }
    // Ids of 0 are skipped; the thumb's home is its picture's size at the track's origin.
    void SetSkin(int background, int thumb, int trackLeft, int trackTop, int trackRight, int trackBottom,
                 int backgroundMask = 0, int thumbMask = 0, int disabledBackground = 0, int disabledThumb = 0);
    void SetBackgroundColor(const QColor& colour) { m_backgroundColour = colour; }
    void SetBackgroundBrush(const QBrush& brush) { m_backgroundBrush = brush; m_hasBrush = true; update(); }
    void SetRange(int minimum, int maximum);
    int GetMinimum() const { return m_min; }
    int GetMaximum() const { return m_max; }
    void SetPos(int position, bool redraw = true);
    int GetPos() const { return m_pos; }
    // The tracked position while dragging.
    int GetTrackPos() const { return m_tracked; }
    bool IsDragging() const { return m_dragging; }
    QRect GetThumbRect() const { return m_thumb; }
    QRect GetTrackRect() const { return m_track; }

    // (code, position): line up 0, line down 1, thumb position 4, thumb track 5.
    std::function<void(int, int)> onScroll;

protected:
    void Repeat() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int Along(const QPoint& point) const { return m_vertical ? point.y() : point.x(); }
    int TrackStart() const { return m_vertical ? m_track.top() : m_track.left(); }
    int TravelEnd() const;
    int ThumbLength() const { return m_vertical ? m_home.height() : m_home.width(); }
    int ThumbFromPos(int position) const;
    int PosFromThumb(int thumb) const;
    void PlaceThumb(int start);
    void Notify(int code, int position);

    int m_id;
    bool m_vertical;
    QRect m_track;
    QSize m_home;
    int m_cross = 0;
    QRect m_thumb;
    int m_min = 0, m_max = 100, m_pos = 0;
    int m_tracked = 0;
    int m_grab = 0;
    bool m_dragging = false;
    bool m_beforeThumb = false;
    QPoint m_mouse;
    QColor m_backgroundColour = QColor(212, 208, 200);
    QBrush m_backgroundBrush;
    bool m_hasBrush = false;
    const QImage* m_background = nullptr;
    const QImage* m_thumbFace = nullptr;
    const QImage* m_backgroundMask = nullptr;
    const QImage* m_thumbMask = nullptr;
    const QImage* m_disabledBackground = nullptr;
    const QImage* m_disabledThumb = nullptr;
};

// A console that the drop-downs of its combos must not make follow another frame.
class IConsoleFollowFlag {
public:
    virtual ~IConsoleFollowFlag() = default;
    virtual void SetFollowActiveFrame(bool follow) = 0;
};

class CMCComboBox;

class CMCListBox : public QListWidget {
public:
    explicit CMCListBox(QWidget* parent);
    std::function<void(int)> onItemClick;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class CMCPopUnrollWnd : public QWidget {
public:
    static constexpr int kRows = 9;
    static constexpr int kScrollBarWidth = 11;

    explicit CMCPopUnrollWnd(CMCComboBox* owner);
    CMCListBox* List() const { return m_list; }
    CMCScrollBar* ScrollBar() const { return m_bar; }
    // Places the pop-up for the owner's rectangle in screen coordinates.
    void Place(const QRect& ownerScreen);
    void UpdateScrollBar();
    int GetItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);
    // The hot item is the list's selection; Esc and a right press cancel.
    void Cancel();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnItemClick(int index);
    void OnBarScroll(int code, int position);
    void SetTop(int top);

    CMCComboBox* m_owner;
    CMCListBox* m_list;
    CMCScrollBar* m_bar;
    int m_itemHeight = 14;
    int m_remembered = -1;
    bool m_cancelled = false;
};

// A static text that notifies clicks.
class CMCStatic : public QLabel {
public:
    explicit CMCStatic(QWidget* parent);
    std::function<void()> onClicked;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class CMCComboBox : public QWidget {
public:
    enum Style { kSimple = 1, kDropDown = 2, kDropDownList = 3, kSort = 0x100 };
    enum Notify { kSelChange = 1, kKillFocus = 4, kEditChange = 5, kSelEndOk = 9, kSelEndCancel = 10 };

    CMCComboBox(int style, QWidget* parent, int id = 0);
    ~CMCComboBox() override;
    int GetId() const { return m_id; }
    int GetStyle() const { return m_style; }
    // Places the combo: the text child and, for edit styles, a square button at the right.
    void Reposition(const QRect& rect);
    // Index -1: the combo's height (top kept); else the list's item height.
    void SetItemHeight(int index, int height);
    void SetTextBackground(const QBrush& brush);
    void SetDropWidth(int width) { m_dropWidth = width; }
    int GetDropWidth() const { return m_dropWidth > 0 ? m_dropWidth : width(); }
    void SetComboFont(const QFont& font);

    int GetCount() const;
    int GetCurSel() const;
    int AddString(const QString& text);
    void SetItemData(int index, int data);
    int GetItemData(int index) const;
    QString GetItemText(int index) const;
    void ResetContent();
    int FindStringExact(int start, const QString& text) const;
    // The first item from `start` on that begins with the text (case ignored), or -1.
    int FindPrefix(int start, const QString& text) const;
    // The list's selection; on success the item's text becomes the combo's text.
    int SelectItem(int index);
    // The list's selection only.
    void SetListSelection(int index);
    QString GetText() const { return m_text; }
    void SetText(const QString& text);
    QLineEdit* Edit() const { return m_edit; }
    CMCStatic* Static() const { return m_static; }
    CMCButton* Button() const { return m_button; }
    CMCPopUnrollWnd* PopUp() const { return m_popup.get(); }
    void ShowDropDown();

    // The owner hears (code): 1 selection change, 4 kill focus, 5 edit change, 9 end OK, 10 end cancel.
    std::function<void(int)> onNotify;

    // From the pop-up.
    void NotifySelChange(int index);
    void EndSelection(int index);
    void CancelSelection();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Send(int code);
    void Layout();

    int m_id;
    int m_style;
    QString m_text;
    QLineEdit* m_edit = nullptr;
    CMCStatic* m_static = nullptr;
    CMCButton* m_button = nullptr;
    std::unique_ptr<CMCPopUnrollWnd> m_popup;
    std::vector<int> m_data;
    int m_dropWidth = 0;
    int m_buttonWidth = 14;
};

// A coloured box showing a number + 1 ("%2d"), white text on dark colours, black on light ones.
class CChanBox : public QWidget {
public:
    CChanBox(int number, const QColor& colour, QWidget* parent, int id = 0);
    void SetColor(const QColor& colour);
    void SetNumber(int number);
    int GetNumber() const { return m_number; }
    QColor GetColor() const { return m_colour; }
    QColor GetTextColor() const { return m_textColour; }
    QString GetText() const;
    std::function<void()> onClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_id;
    int m_number = -1;
    QColor m_colour;
    QColor m_textColour;
};

// The text colour of a box colour: white when 2 × green + red + blue < 385.
QColor ChanBoxTextColor(const QColor& colour);
