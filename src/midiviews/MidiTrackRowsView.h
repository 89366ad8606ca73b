#pragma once
// A plain time-based MIDI view: one row per track of the part, each note a
// bar across its time, pieces of tied notes chained over bar lines, program
// changes as triangles. It stands in for the track overview until that
// view exists.

#include "midiviews/MidiViewBase.h"

class CMidiTrackRowsView : public CMidiViewBase {
public:
    static constexpr int kRowHeight = 128;

    using CMidiViewBase::CMidiViewBase;
    int GetRowCount() const override;
    // Half a row, as the track overview sizes its header font.
    int GetRowTextUnits() const override { return kRowHeight / 2; }
    int GetRowHeight(int row) const override;
    CMidiMeasure* GetRowMeasure(CMidiSystem* system, int row) const override;
    std::string GetToolTipText(CMidiRect* item) const override;
    void AddItemRects(CMidiMeasureRect& rect, CMidiMeasure* measure, int row) override;
    void DrawRowHeader(QPainter& painter, int top, int bottom, int row) override;
    // Row heights may differ per row (tests); 0 keeps the default.
    void SetRowHeight(int row, int height);

private:
    std::vector<int> m_heights;
};
