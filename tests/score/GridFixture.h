#pragma once
// A document with one part whose grid has a given number of staves and
// systems, every cell holding a measure, for tests that need a small grid.
//
//     CGridFixture grid(2, 3);            // 2 staves x 3 systems
//     CSystem* bar = grid.System(1);
//     CMeasure* cell = grid.Measure(1, 0); // system 1, staff 0
//     EXPECT_TRUE(grid.GridHolds());

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "score/GridCheck.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"

class CGridFixture {
public:
    static constexpr int32_t kWidth = 10668;

    CGridFixture(int staves, int systems)
    {
        doc.SetScore(std::make_unique<CScore>(doc.NewObjectId(), &doc));
        part = doc.GetScore()->InsertPart(0, std::make_unique<CPart>(doc.NewObjectId()));
        CSystemManager& grid = Manager();
        for (int i = 0; i < staves; ++i)
            grid.InsertStaff(0, CStaff::kNormalStaff, i);
        for (int k = 0; k < systems; ++k)
            grid.InsertSystemAt(k, kWidth);
    }

    CSystemManager& Manager() { return part->GetSystemManager(); }
    CStaff* Staff(int index) { return Manager().GetStaff(index); }
    CSystem* System(int index) { return Manager().GetSystem(index); }
    CMeasure* Measure(int system, int staff)
    {
        CSystem* bar = System(system);
        return bar ? bar->GetMeasure(staff) : nullptr;
    }
    CEditTransaction& Transaction() { return *doc.GetEditTransaction(); }
    CUndoHistory& History() { return doc.GetHistory(); }

    // The records of the part's staves and systems (with measures, chunks,
    // barlines and time signatures), for byte-for-byte comparisons.
    std::vector<uint8_t> Bytes()
    {
        CEnfWriteStream stream;
        Manager().WriteStaffIds(stream);
        Manager().WriteSystemIds(stream);
        Manager().WriteStaves(stream, false);
        Manager().WriteSystems(stream, false);
        return stream.Bytes();
    }

    // For EXPECT_TRUE: the grid invariants, with the broken one named on failure.
    ::testing::AssertionResult GridHolds()
    {
        std::string problem;
        if (CheckGridInvariants(Manager(), &problem))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << problem;
    }

    CScoreDocModel doc;
    CPart* part = nullptr;
};
