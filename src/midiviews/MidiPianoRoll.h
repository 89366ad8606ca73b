#pragma once
// The piano roll: one track of a part as key rows (256 row units each, key
// 127 at the top) against time, a keyboard lane that sounds its keys, notes
// whose height grows with their velocity, a strip of program changes in the
// lower half of the ruler, and the mouse edits of notes and markers.

#include <functional>

#include <QTimer>

#include "midiviews/MidiViewBase.h"

class CColorCombo;
class CEditTransaction;
class CMidiInstrument;
class CMidiNote;
class CMidiProgramChange;

// Commands of the piano roll (besides the overview's shared ones).
enum MidiPianoRollCommand : int {
    ID_MIDI_PROGRAM_CHANGE = 22464,
    ID_MIDI_RECORD = 22442,
    ID_MIDI_VIRTUAL_DRUM_KIT = 32883,
    ID_MIDI_VOICE_COMBO = 20887,
};

class CMidiPianoRoll : public CMidiViewBase, public CMidiPerTrackView {
public:
    static constexpr int kRowUnits = 256;
    static constexpr int kKeyCount = 128;
    static constexpr int kMinHalfHeight = 3;
    static constexpr int kNewNoteVelocity = 85;

    CMidiPianoRoll(CDocument* document, CScoreDocModel* model, QWidget* parent = nullptr);
    ~CMidiPianoRoll() override;

    // ---- per-part and per-track view
    void SetPart(CMidiPart* part) override;
    CMidiTrack* GetTrack() const override { return m_track; }
    void SetTrack(CMidiTrack* track) override;
    int GetTrackItem() const override { return m_voiceOrChannel; }

    // ---- layout
    int GetRowCount() const override { return m_track ? kKeyCount : 0; }
    int GetRowTextUnits() const override { return kRowUnits; }
    int GetRowHeight(int /*row*/) const override { return kRowUnits; }
    CMidiMeasure* GetRowMeasure(CMidiSystem* system, int row) const override;
    std::string GetToolTipText(CMidiRect* item) const override;
    void BuildMeasureRects() override;
    // Fills one bar pass: the note rectangles and the program-change markers.
    void BuildBarRects(CMidiMeasureRect& notes, CMidiMeasureRect& strip, CMidiMeasure* measure);
    const std::vector<std::unique_ptr<CMidiMeasureRect>>& GetStripRects() const { return m_strip; }
    // Row scale 0.55 x ruler height / 256 of the markers.
    double GetStripScale() const;
    // A marker's window rectangle; empty for none.
    QRect GetProgramChangeRect(const CMidiRect* item) const;
    void FitToTrack();
    // The key at a window y (may lie outside 0-127).
    int PitchAtY(int y) const;
    static bool IsBlackKey(int key);

    // ---- drawing
    void DrawRowHeaders(QPainter& painter) override;
    void DrawRowHeader(QPainter& painter, int top, int bottom, int row) override;
    void DrawSelection(QPainter& painter) override;
    void DrawContent(QPainter& painter) override;
    void DrawItems(QPainter& painter) override;
    void DrawProgramChanges(QPainter& painter);
    void SetRulerHeight(int height) override;
    void SetHeaderWidth(int width) override;

    // ---- updates and commands
    void OnUpdate(CDocView* sender, int hint, void* hintObject) override;
    void OnInitialUpdate() override;
    bool OnCommand(int id) override;
    std::optional<MidiCommandState> UpdateCommand(int id) const override;
    void MarkInRect(const QRect& clientRect) override;
    bool IsDragging() const override;

    // ---- voice and channel combo
    CColorCombo* GetVoiceCombo() const { return m_combo; }
    void FillVoiceCombo();
    void OnVoiceSelChange();

    // ---- mouse state (tests)
    int GetEditKind() const { return m_editKind; }
    int GetAuditionedKey() const { return m_auditionedKey; }
    bool IsAuditioning() const { return m_auditioning; }
    int GetCurrentDragTime() const { return m_currentTime; }
    int GetNewNoteKey() const { return m_newNoteKey; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void MouseMoveAt(QPoint point) override;
    // The steps of the mouse at client points (tests call them).
    Qt::CursorShape RollHover(int x, int y);
    void RollLeftDown(QPoint point);
    void RollLeftUp(QPoint point);
    void RollRightDown(QPoint point);
    void RollRightUp(QPoint point);
    void AuditionKeyAt(int x, int y);

private:
    // Edit mode and no timer playback.
    bool CanEdit() const;
    bool HasMarkedEvent() const;
    bool IsTrackEditable() const;
    void Rebuild();
    void UpdateAll(int code);
    void Snap(int command);
    void OnProgramChange();
    void ToggleRecordTarget(bool drumKit);
    void HoverStrip(int x, int y);
    void StartDrag();
    void EndDrag();
    void InsertDrawnNote();
    int EventTime(const CMidiTrackEvent* event) const;
    CMidiBox EditedBox() const;

    bool m_dragging = false;
    CMidiNote* m_editedNote = nullptr;
    CMidiTrackEvent* m_editedEvent = nullptr;
    int m_editKind = 0;
    int m_newNoteKey = 0;
    int m_referenceTime = 0;
    int m_currentTime = 0;
    int m_otherEnd = 0;
    int m_grabX = 0;
    int m_grabY = 0;
    CMidiTrack* m_track = nullptr;
    bool m_auditioning = false;
    int m_auditionedKey = -1;
    int m_voiceOrChannel = 0;
    CColorCombo* m_combo = nullptr;
    std::vector<std::unique_ptr<CMidiMeasureRect>> m_strip;
    // Drag points and the first step of a drag (no old frame to take away).
    QPoint m_dragStart;
    QPoint m_dragCurrent;
    bool m_firstDragStep = false;
    int m_dragEdge = 0;
    QTimer m_dragScroll;
};

// The event dialog on an event a view inserted: its result (OK, Cancel or Delete).
enum MidiEventEditResult : int { kMidiEventEditCancel = 0, kMidiEventEditOk = 1, kMidiEventEditDelete = 2 };
using MidiEventEditor =
    std::function<int(CMidiTrackEvent* event, QWidget* parent, CEditTransaction* transaction, int flags)>;
// The event list's dialog puts itself here; without one an inserted event is kept.
void SetMidiEventEditor(MidiEventEditor editor);

// The program change at the time on the track, else one inserted in a transaction
// left open for the caller (`opened` tells), with the previous program change's
// instrument and program (0 without one); null when no bar can hold the time.
CMidiProgramChange* InsertProgramChangeAtTime(CScoreDocModel* document, CMidiTrack* track, int voiceOrChannel,
                                              int32_t time, bool& opened);
// "Program Change": the program change at the time (inserted when none is there)
// in the event dialog; OK keeps it in one step, Cancel leaves no step. False when
// no bar can hold the time.
bool EditProgramChangeAt(CScoreDocModel* document, CMidiTrack* track, int voiceOrChannel, int32_t time,
                         QWidget* parent, int timeMode);
// The instrument new events of a per-track view use (found or made in the transaction).
CMidiInstrument* GetTrackViewInstrument(CMidiPerTrackView* view, CScoreDocModel* document);
