#pragma once
// The table of the event list: one row per MIDI event of a track, filtered by
// kind, drawn as up to ten cells (status, channel or voice, time, duration,
// pitch, further parameters). The selection keeps the model's marks in step;
// a single selected row gets editors over its cells whose values are applied
// to the event as undo steps; new events are inserted here too.

#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QImage>

class CMidiEventList;
class CMidiParam;
class CMidiTrack;
class CMidiTrackEvent;
class CScoreDocModel;

// Kind filter bits, by the event's status.
enum MidiEventKindBit : uint16_t {
    kKindNoteOn = 0x001,
    kKindNoteOff = 0x002,
    kKindControl = 0x004,
    kKindMeta = 0x008,
    kKindSysEx = 0x010,
    kKindProgram = 0x020,
    kKindKeyPressure = 0x040,
    kKindChannelPressure = 0x080,
    kKindPitchBend = 0x100,
    kKindOther = 0x200,
    kKindControls = 0x1E4,
};

// The editor widget a parameter asks for, over a rectangle of the parent; null for none.
QWidget* CreateMidiParamEditor(CMidiParam* param, QWidget* parent, const QRect& rect, int controlId, QObject* owner);
// Reads an editor made by CreateMidiParamEditor into its parameter.
bool ReadMidiParamEditor(QWidget* editor, CMidiParam* param);

class CMidiEventListBox : public QAbstractScrollArea {
public:
    static constexpr uint16_t kDefaultFilter = 0x7FFD;
    static constexpr int kColumns = 10;
    static constexpr int kControlId = 20891;
    static constexpr int kEditorIdBase = 20800;

    explicit CMidiEventListBox(QWidget* parent = nullptr);
    ~CMidiEventListBox() override;

    // The view that owns the list (selection, scrolling and dialogs go through it); may be null.
    void SetOwner(CMidiEventList* owner) { m_owner = owner; }
    CMidiTrack* GetTrack() const { return m_track; }
    void SetTrack(CMidiTrack* track) { m_track = track; }
    int GetTimeMode() const { return m_timeMode; }
    void SetTimeMode(int mode) { m_timeMode = mode; }
    uint16_t GetKindFilter() const { return m_filter; }
    void SetKindFilter(uint16_t filter) { m_filter = filter; }
    static uint16_t KindBit(const CMidiTrackEvent* event);

    void InitGdi();
    int GetItemHeight() const { return m_itemHeight; }
    void SetColumnRect(int column, const QRect& rect);
    const QRect& GetColumnRect(int column) const { return m_columns[static_cast<std::size_t>(column)]; }
    const QRect& GetCellRect(int column) const { return m_cells[static_cast<std::size_t>(column)]; }

    // ---- rows
    void Refill();
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    CMidiTrackEvent* GetRowEvent(int row) const;
    bool IsValidRow(int row) const { return row >= 0 && row < GetRowCount(); }
    bool IsRowSelected(int row) const;
    int GetSelectedCount() const;
    std::vector<int> GetSelectedRows() const;
    int GetCaretIndex() const { return m_caret; }
    void SetCaretIndex(int row);
    int GetTopIndex() const;
    void SetTopIndex(int row);
    int GetVisibleRowCount() const;
    // Searches outward from the start, one row forward then one back; -1 when not listed.
    int FindEventIndex(const CMidiTrackEvent* event, int start) const;
    // The row of an event, starting the search from its bar's first row.
    int FindRow(const CMidiTrackEvent* event) const;
    // The row of the event with the id (after an edit that may have replaced the event).
    int FindRowById(int32_t id) const;
    // The first row whose time in the list's mode is at least the time; -1 for none.
    int FindRowAtTime(int32_t time) const;
    int32_t GetRowTime(int row) const;
    void ScrollToTime(int32_t time);
    CMidiTrackEvent* GetCurrentEvent() const;

    // ---- selection and marks
    void RestoreSelection();
    void MarkSelection();
    void PrepareCommand();
    void SelectAll();
    // A click on a row (with the shift and control modifiers), as the mouse does it.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Sets one row's selection quietly (no notification).
    void SetRowSelected(int row, bool selected);
    // The selection changed: pairing, marks, editors; then the owner hears it.
    void OnSelectionChanged();
    void DoubleClickRow(int row);

    // ---- in-place editing
    void BeginEdit(int row);
    void EndEdit();
    // Ends the edit without applying.
    void DropEdit();
    CMidiTrackEvent* GetEditedEvent() const { return m_edited; }
    QWidget* GetEditor(int column) const { return m_editors[static_cast<std::size_t>(column)]; }
    CMidiParam* GetParam(int column) const { return m_params[static_cast<std::size_t>(column)].get(); }
    // Reads every editor into its parameter and applies them; true when anything changed.
    static bool ApplyEdits(CMidiTrackEvent* event, const std::vector<std::unique_ptr<CMidiParam>>& params,
                           const std::vector<QWidget*>& editors);
    // One parameter's editor took its value (Enter, a list choice).
    void OnParamApplied(CMidiParam* param);

    // ---- new events (command 20901)
    void NewEvent();

    int SetRedraw(int redraw);
    // The rows on screen as they are painted (tests and benchmarks).
    QImage RenderRows();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct BarGroup {
        int32_t start;
        int firstRow;
    };
    void DrawRows(QPainter& painter, const QRect& area);
    void DrawRow(QPainter& painter, int row, const QRect& rowRect);
    void UpdateScrollRange();
    void PlaceEditors();
    void DestroyEditors();
    int RowAt(int y) const;
    int Layer() const;
    CScoreDocModel* GetModel() const;
    bool CanEdit() const;
    void UpdateAll();

    CMidiEventList* m_owner = nullptr;
    CMidiTrack* m_track = nullptr;
    QFont m_font;
    QColor m_separator{16, 32, 16};
    QColor m_rowLine{32, 16, 16};
    QColor m_rowBrush{220, 255, 255};
    QColor m_selectedBrush{120, 155, 155};
    int m_timeMode = 1;
    int m_itemHeight = 16;
    int m_leftMargin = 4;
    int m_rightMargin = 4;
    bool m_gdiReady = false;
    int m_redraw = 1;
    std::vector<QRect> m_columns;
    std::vector<QRect> m_cells;
    std::vector<QWidget*> m_editors;
    std::vector<std::unique_ptr<CMidiParam>> m_params;
    CMidiTrackEvent* m_edited = nullptr;
    bool m_busy = false;
    uint16_t m_filter = kDefaultFilter;

    std::vector<CMidiTrackEvent*> m_rows;
    std::vector<char> m_selected;
    std::vector<BarGroup> m_groups;
    int m_caret = -1;
    int m_anchor = -1;
    bool m_userScroll = false;
};
