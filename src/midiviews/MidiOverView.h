#pragma once
// The track overview: one part of a MIDI document, a row per track, each row
// a small piano roll whose key range is fitted to the track's notes. Notes
// are moved and resized by dragging; the row header marks a track, opens a
// piano roll on it or its properties; the part-wide clipboard, scaling and
// snap commands and the stepping between parts live here.

#include <unordered_map>

#include <QTimer>

#include "midiviews/MidiViewBase.h"

class CMidiNote;

// Commands of the overview.
enum MidiOverViewCommand : int {
    ID_MIDI_SHOW_TRACK0 = 32940,
    ID_MIDI_NEXT_PAGE = 32808,
    ID_MIDI_PREVIOUS_PAGE = 32807,
    ID_MIDI_COPY = 57634,
    ID_MIDI_CUT = 57635,
    ID_MIDI_DELETE = 57632,
    ID_MIDI_PASTE = 57637,
    ID_MIDI_PASTE_SPECIAL = 22457,
    ID_MIDI_SELECT_ALL = 57642,
    ID_MIDI_DELETE_TRACK = 22460,
    ID_MIDI_VELOCITY_DURATION = 22465,
};

// What the overview's row header asks of the program: a piano roll on a track, the
// track's properties. The default does nothing until those windows exist.
class IMidiOverViewActions {
public:
    virtual ~IMidiOverViewActions() = default;
    virtual void OpenPianoRoll(CMidiPart* /*part*/, CMidiTrack* /*track*/) {}
    virtual void EditTrackProperties(CMidiTrack* /*track*/, QWidget* /*parent*/) {}
};

class CMidiOverView : public CMidiViewBase {
public:
    static constexpr int kRowUnits = 256;
    static constexpr int kMinHalfHeight = 3;

    struct KeyRange {
        double scale = 0;
        int lowest = 0;
        int highest = 0;
    };

    CMidiOverView(CDocument* document, CScoreDocModel* model, QWidget* parent = nullptr);
    ~CMidiOverView() override;

    void SetPart(CMidiPart* part) override;
    void OnUpdate(CDocView* sender, int hint, void* hintObject) override;
    int GetFirstRow() const override { return m_showTrack0 ? 0 : 1; }
    int GetRowCount() const override;
    int GetRowTextUnits() const override { return kRowUnits / 2; }
    int GetRowHeight(int /*row*/) const override { return kRowUnits; }
    CMidiMeasure* GetRowMeasure(CMidiSystem* system, int row) const override;
    std::string GetToolTipText(CMidiRect* item) const override;
    void AddItemRects(CMidiMeasureRect& rect, CMidiMeasure* measure, int row) override;
    void BuildMeasureRects() override;
    void DrawRowHeader(QPainter& painter, int top, int bottom, int row) override;
    void MarkInRect(const QRect& clientRect) override;
    bool IsDragging() const override;
    bool OnCommand(int id) override;
    std::optional<MidiCommandState> UpdateCommand(int id) const override;

    // The key shown in a row, from a track's key range (-1 without notes).
    static KeyRange ComputeKeyRange(int lowestKey, int highestKey);
    const KeyRange* GetKeyRange(int row) const;
    int KeyAtY(int y, int row) const;
    int KeyToY(int key, int row) const;
    bool IsTrack0Shown() const { return m_showTrack0; }
    // The one marked track among the shown rows, or null.
    CMidiTrack* GetSingleMarkedTrack() const;
    int GetEditKind() const { return m_editKind; }
    int GetCurrentDragTime() const { return m_currentTime; }

    void SetActions(IMidiOverViewActions* actions) { m_actions = actions; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void MouseMoveAt(QPoint point) override;
    // The mouse steps at client points (tests call them).
    void OverviewButtonDown(QPoint point);
    void OverviewButtonUp(QPoint point);
    void OverviewDoubleClick(QPoint point);
    void OverviewRightButtonUp(QPoint point);
    // The hover of the overview: the base's, with the top and bottom edges moving the note.
    Qt::CursorShape OverviewHover(int x, int y);

private:
    void EndDrag();
    // The row header's track at a client point, or null.
    CMidiTrack* HeaderTrackAt(QPoint point) const;
    void Snap(int command);
    int NoteTime(const CMidiNote* note) const;
    CMidiBox ItemDocRect() const;

    std::vector<KeyRange> m_keyRanges;
    std::unordered_map<const CMidiMeasure*, bool> m_filled;
    bool m_dragging = false;
    CMidiNote* m_editedNote = nullptr;
    int m_editKind = 0;
    int m_referenceTime = 0;
    int m_currentTime = 0;
    int m_otherEnd = 0;
    int m_grabX = 0;
    int m_grabY = 0;
    int m_overviewEdge = 0;
    bool m_firstDragStep = false;
    bool m_showTrack0 = true;
    QPoint m_dragPoint;
    QTimer m_dragScroll;
    IMidiOverViewActions* m_actions = nullptr;
};
