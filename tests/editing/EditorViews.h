#pragma once
// The pointer and text editor views a controller under test draws and times
// with: the timers it starts are kept, its device context records.

#include <map>

#include "editing/ScoreEditController.h"
#include "editing/TextEditor.h"
#include "layout/RecordingDeviceContext.h"

struct EditorViews final : CScoreEditController::IPointerView, ITextEditorView {
    DeviceRect ClientRect() const override { return {0, 0, 100000, 100000}; }
    void StartTimer(int id, int period) override { timers[id] = period; }
    void StopTimer(int id) override { timers.erase(id); }
    int ScrollBy(bool, int) override { return 0; }
    void ZoomToBand(const CSelectionRect&) override {}
    void ZoomAround(int32_t, int32_t, double) override {}
    void UpdateAllViews() override { ++updates; }
    IDeviceContext* AcquireDC() override { return &dc; }
    void ReleaseDC(IDeviceContext*) override {}

    CRecordingDeviceContext dc;
    std::map<int, int> timers;
    int updates = 0;
};
