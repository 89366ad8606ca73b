#pragma once
// The controllers view: one value lane of a track against time. A picker in
// the top-left corner chooses note velocities (bars at the note starts), the
// tempo or a controller 1-127 (step lines); dragging with the left button
// draws velocities, tempo changes or controller values as one undo step.

#include <vector>

#include "midiviews/MidiViewBase.h"

class CGrCtControllerCmb;
class CMidiControlEvent;
class CMidiInstrument;
class CMidiTempo;

// One drawn element of the lane, linked to its event; the view draws the lane itself.
class CMidiControllerRect : public CMidiRect {
public:
    using CMidiRect::CMidiRect;
    void Draw(QPainter&, double, double, int) const override {}
};

class CMidiControllersView : public CMidiViewBase, public CMidiPerTrackView {
public:
    static constexpr int kLaneUnits = 128;
    enum Kind : int { kVelocityKind = 0, kTempoKind = 1 };
    static constexpr int kLabelVelocity = 44143;
    static constexpr int kLabelTempo = 63503;
    static constexpr int kLabelController = 44147;

    CMidiControllersView(CDocument* document, CScoreDocModel* model, QWidget* parent = nullptr);
    ~CMidiControllersView() override;

    // ---- per-part and per-track view
    void SetPart(CMidiPart* part) override;
    CMidiTrack* GetTrack() const override { return m_track; }
    void SetTrack(CMidiTrack* track) override;

    // ---- kind: 0 velocity, 1 tempo, n >= 2 controller n - 1
    int GetKind() const { return m_kind; }
    // Selects the picker's entry and shows that lane.
    void SetKind(int kind);
    void OnControllerSelChange();
    CGrCtControllerCmb* GetPicker() const { return m_picker; }

    // Lane y (0 top, 127 bottom) of a tempo and back.
    static int TempoToLaneY(int bpm);
    static int LaneYToTempo(int y);
    // The labelled values of a value scale over [lo, hi) drawn from top to bottom pixel rows.
    struct ScaleTick {
        int value;
        int y;
    };
    static std::vector<ScaleTick> ValueScaleTicks(int lo, int hi, int top, int bottom);
    // The tempo or controller value in effect at the end of a bar (by its number).
    int GetBarValue(int bar) const;

    // ---- layout
    int GetRowCount() const override { return 1; }
    int GetRowTextUnits() const override { return kLaneUnits; }
    int GetRowHeight(int /*row*/) const override { return kLaneUnits; }
    CMidiMeasure* GetRowMeasure(CMidiSystem* system, int row) const override;
    std::string GetToolTipText(CMidiRect*) const override { return {}; }
    void AddItemRects(CMidiMeasureRect& rect, CMidiMeasure* measure, int row) override;
    void BuildMeasureRects() override;
    void RecalcLayout() override;

    // ---- drawing
    void DrawRowHeader(QPainter& painter, int top, int bottom, int row) override;
    void DrawSelection(QPainter&) override {}
    void DrawContent(QPainter& painter) override;
    void SetRulerHeight(int height) override;
    void SetHeaderWidth(int width) override;

    // ---- updates and commands
    void OnUpdate(CDocView* sender, int hint, void* hintObject) override;
    bool OnCommand(int id) override;
    std::optional<MidiCommandState> UpdateCommand(int id) const override;
    bool IsDragging() const override { return m_drawing || CMidiViewBase::IsDragging(); }
    bool IsDrawing() const { return m_drawing; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void MouseMoveAt(QPoint point) override;
    // The steps of the mouse at client points (tests call them).
    Qt::CursorShape LaneHover(int x, int y);
    void LaneLeftDown(QPoint point);
    void LaneLeftUp(QPoint point);

private:
    void ResetBarValues();
    void AddVelocityRects(CMidiMeasureRect& rect, CMidiMeasure* measure);
    void AddStepRects(CMidiMeasureRect& rect, CMidiMeasure* measure, bool tempo);
    void DrawVelocityBars(QPainter& painter, const CMidiMeasureRect& rect);
    void DrawSteps(QPainter& painter, const CMidiMeasureRect& rect);
    void ResizePicker();
    void UpdateAll(int code);
    CEditTransaction* Transaction() const;

    // ---- drawing with the mouse (document points: ticks, lane y)
    // The bar pass of the lane at a time, -1 for none.
    int PassAt(int time) const;
    CMidiSystem* PassSystem(int pass) const;
    bool IsFirstPass(int pass) const;
    void SetTempoPoint(QPoint point);
    void SetControllerPoint(QPoint point);
    void SetControllerIn(CMidiMeasure* measure, CMidiInstrument* instrument, int32_t time, int controller,
                         int32_t value);
    void DrawVelocityLine(QPoint last, QPoint current);
    void DragTempo(QPoint last, QPoint current);
    void DragController(QPoint last, QPoint current);
    bool EraseRange(QPoint a, QPoint b, bool tempo);

    CMidiTrack* m_track = nullptr;
    CGrCtControllerCmb* m_picker = nullptr;
    bool m_drawing = false;
    QPoint m_lastPoint;
    std::vector<int> m_barValues;
    int m_kind = kVelocityKind;
    int m_pressTempo = 0;
};

// The tempo event of the measure at exactly a time within the bar; the search stops past the bar's length.
CMidiTempo* FindTempoAt(CMidiMeasure* measure, int32_t time, int32_t barLength);
CMidiControlEvent* FindControlEventAt(CMidiMeasure* measure, int controller, int32_t time, int32_t barLength);
