#pragma once
// Stems with heads put straight into new columns, and beams over them, for
// the beam tests of the model and of drawing.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"

// A stem of the code with heads at the steps (own staff) put directly into a
// new column at x; height sets its length.
inline CStemChunk* PutStem(CSymbolFixture& grid, CMeasure* measure, int32_t x, int code,
                           std::initializer_list<int> steps, int32_t height = CStemChunk::kDefaultHeight)
{
    CVerticalEventChunk* column = grid.AddColumn(measure, x);
    auto stem = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), code, 0);
    CStemChunk* raw = stem.get();
    for (const int step : steps)
        raw->AddNote(new CNoteChunk(grid.doc.NewObjectId(), kOwnStaffCode | step));
    raw->SetHeight(height);
    std::unique_ptr<CDurationChunk> chunk = std::move(stem);
    EXPECT_TRUE(column->AddMember(chunk, 0));
    return raw;
}

// A new beam of the staff over the stems.
inline CBeamChunkData* Beam(CStaff* staff, std::initializer_list<CStemChunk*> stems)
{
    CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, staff);
    for (CStemChunk* stem : stems)
        beam->AddStem(stem);
    return beam;
}
