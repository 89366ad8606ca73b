#pragma once
// A painter with registered geometry and a recording device, for the
// layout tests. Staff objects are addresses of the fixture's own markers.
// The painter reads the five standard text styles.

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "score/records/TextStyles.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePainter.h"

// The fine position of the own staff's bottom line.
constexpr int32_t kFineBottomLine = 0x8800000;

// Duration code of an eighth.
constexpr int kEighth = 5;

class PainterTest : public ::testing::Test {
protected:
    PainterTest() : painter(&styles) {}

    // One page at the origin (one page at a time), one five-line staff of
    // space 200 whose top line lies at layout y 1000.
    void OneStaff(double scale = 100.0)
    {
        painter.SetScale(scale);
        painter.Reset(kArrangeOneAtATime);
        painter.RegisterPageGeometry(&page, 75600, 106920, 0, 0, 0, 0, 0, 0, false);
        painter.RegisterStaffGeometry(Staff(0, 1000, 200, 1000));
        painter.GetAverageStaffSpace();
    }

    StaffRegistration Staff(int index, int spaceAbove, int space, int spaceBelow)
    {
        StaffRegistration staff;
        staff.staffNumber = index;
        staff.staffObject = &staffMarkers[index];
        staff.spaceAbove = spaceAbove;
        staff.space = space;
        staff.spaceBelow = spaceBelow;
        return staff;
    }

    void Begin(int staffIndex = 0)
    {
        painter.BeginDrawing(&dc, false, false);
        painter.SelectStaffGeometry(&staffMarkers[staffIndex]);
    }

    // What the call draws, recorded from a cleared device.
    std::vector<RecordedPrimitive> Drawn(const std::function<void()>& draw)
    {
        dc.Clear();
        draw();
        return dc.Primitives();
    }

    CETextStyleMgr styles; // the five standard styles
    CScorePainter painter;
    CRecordingDeviceContext dc;
    int page = 0;
    std::array<int, 8> staffMarkers{};
};
