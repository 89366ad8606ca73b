#pragma once
// The score click fixtures: one staff laid out on a page with its controller,
// and a bar of quarter notes for the clicks on symbols.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "layout/LayoutScore.h"
#include "layout/LineRefresh.h"
#include "layout/PageLine.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePainter.h"
#include "score/ChunkItems.h"
#include "score/EnfWriter.h"
#include "score/stream/EnfStream.h"
#include "platform/StringTable.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/LastGuitarChord.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Tuplet.h"
#include "settings/PropertiesOwner.h"
#include "support/TestSupport.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/TimeSignature.h"
#include "score/Score.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

using namespace edit_mode;

namespace {


std::vector<uint8_t> Bytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

constexpr int kQuarter = 16403, kEighth = 16404, kHalf = 16402;
constexpr int32_t kMiddle = 0x88004;

// One staff of two empty bars laid out on one page, insert mode, no tool.
struct ClickFixture : ::testing::Test {
    explicit ClickFixture(int staves = 1, int bars = 2) : s(staves, bars, 8000)
    {
        s.SetPrintable(30000, 100000);
        s.Layout();
        controller = std::make_unique<CScoreEditController>(&s.Score(), s.doc.GetEditTransaction(),
                                                            s.doc.GetIdCounter());
        controller->SyncPosition();
        Draw();
        CPaletteSet::Get().Reset();
        saved = Bytes(s.Score());
        base = s.doc.GetHistory().Size();
    }
    // Steps made since the fixture was built.
    std::size_t Steps() { return s.doc.GetHistory().Size() - base; }
    // After a fixture wrote into the score directly: laid out, drawn, and the new start.
    void Relaid()
    {
        s.Layout();
        controller->SyncPosition();
        Draw();
        saved = Bytes(s.Score());
        base = s.doc.GetHistory().Size();
    }
    ~ClickFixture() override { CPaletteSet::Get().Reset(); }

    void Draw()
    {
        CRecordingDeviceContext dc;
        controller->Draw(&dc, nullptr);
    }
    CLineStaff* Row() { return controller->GetCurrentStaffRow(); }
    // Page y of a staff step of the current row (0x8000 the bottom line).
    int YOfStep(int32_t step)
    {
        CScorePainter& painter = controller->GetPainter();
        painter.SelectStaffGeometry(Row());
        const int near = painter.YOfPosition(0x80000 | step);
        const std::pair<int, int> record = painter.FindStaffRecord(Row());
        for (int d = 0; d < 400; ++d)
            for (int y : {near - d, near + d})
                if ((painter.StepAtY(y, record.first, record.second) & 0xFFFF) == step)
                    return y;
        ADD_FAILURE() << "no y for the step";
        return near;
    }
    // The first page x of the bar whose position reaches `position`.
    // A page x inside the bar, whatever its content width.
    int XIn(int bar)
    {
        for (int x = Row()->GetXStart(); x < Row()->GetXEnd(); ++x) {
            int32_t offset = 0;
            if (Row()->FindMeasureAt(x, false, offset) == s.Measure(bar, 0))
                return x + 100;
        }
        ADD_FAILURE() << "no x in the bar";
        return 0;
    }
    int XAt(int bar, int32_t position)
    {
        CMeasure* target = s.Measure(bar, 0);
        for (int x = Row()->GetXStart(); x < Row()->GetXEnd(); ++x) {
            int32_t offset = 0;
            CMeasure* measure = Row()->FindMeasureAt(x, false, offset);
            if (measure == target && CScoreEditController::MeasurePositionOf(*measure, offset) >= position)
                return x;
        }
        ADD_FAILURE() << "no x for the position";
        return 0;
    }
    // The x a note click takes to put the head's column at the position.
    int NoteX(int bar, int32_t position) { return XAt(bar, position) + Row()->GetStaffSpace() * 9 / 8; }

    void LeftClick(int x, int y)
    {
        controller->OnLButtonDown(x, y, 0);
        controller->OnLButtonUp(x, y);
        Draw();
    }
    // The row's item of the chunk becomes the hot item.
    CChunkRect* Hover(CChunk* chunk, uint32_t wantFlags = 0)
    {
        Draw();
        for (const std::vector<int32_t>* list : {&Row()->GetRectItems(), &Row()->GetBarlineItems()})
            for (int32_t index : *list) {
                CChunkRect& item = (*Row()->GetRectPool())[index];
                if (item.GetChunk() == chunk && (item.Flags() & wantFlags) == wantFlags) {
                    controller->SetHotItem(&item);
                    return &item;
                }
            }
        return nullptr;
    }
    void RightClick(int x, int y)
    {
        controller->OnRButtonDown(x, y, 0);
        controller->OnRButtonUp(x, y);
        Draw();
    }

    // Quarter notes at 4000, 12000 and 20000 of bar 0 and at 8000 of bar 1,
    // written outside the history; their stems.
    std::vector<CStemChunk*> WriteNotes()
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        std::vector<CStemChunk*> written;
        const std::pair<int, int32_t> places[] = {{0, 4000}, {0, 12000}, {0, 20000}, {1, 8000}};
        for (const auto& [bar, x] : places) {
            CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(bar, 0), x);
            written.push_back(GetOrInsertVoiceStem(&direct, column, 0, 4));
            InsertNoteUndoable(&direct, written.back(), 0x88002);
        }
        return written;
    }

    std::vector<CVerticalEventChunk*> Columns(int bar)
    {
        return s.Measure(bar, 0)->GetVerticalEvents();
    }
    CStemChunk* OnlyStem(int bar)
    {
        std::vector<CVerticalEventChunk*> columns = Columns(bar);
        if (columns.size() != 1)
            return nullptr;
        CDurationChunk* chunk = columns[0]->GetVoiceChunk(0);
        return chunk && chunk->GetTag() == CStemChunk::kTag ? static_cast<CStemChunk*>(chunk) : nullptr;
    }
    std::vector<std::string> UndoLabels()
    {
        std::vector<std::string> rows;
        s.doc.GetHistory().FillActionList(rows, kUndoListCommand);
        return rows;
    }
    // The last step is the one named and undoes to the bytes before it.
    void ExpectOneStepBackTo(const std::vector<uint8_t>& before, const std::string& label)
    {
        const std::vector<std::string> labels = UndoLabels();
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front(), label);
        EXPECT_EQ(s.doc.GetEditTransaction()->GetLevel(), 0);
        EXPECT_NE(Bytes(s.Score()), before);
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        EXPECT_EQ(Bytes(s.Score()), before);
        s.doc.GetHistory().TruncateRedo();
        s.Layout();
        controller->SyncPosition();
        Draw();
    }

    CLayoutScore s;
    std::unique_ptr<CScoreEditController> controller;
    std::vector<uint8_t> saved;
    std::size_t base = 0;
};



// Quarter notes at 4000, 12000 and 20000 of bar 0 and at 8000 of bar 1.
struct SpanFixture : ClickFixture {
    SpanFixture()
    {
        stems = WriteNotes();
        Relaid();
    }
    CScoreSelection Of(std::initializer_list<int> indices)
    {
        CScoreSelection selection;
        for (int index : indices)
            selection.AddChunk(stems[static_cast<std::size_t>(index)]);
        return selection;
    }
    std::vector<CLongChunkData*> Spans(Tag tag) { return s.Measure(0, 0)->GetStaff()->GetLongChunkDataOfTag(tag); }
    std::vector<CStemChunk*> stems;
};

// Nine bars, three to a line: a click on the first line lays out only that line.
struct LineFixture : ClickFixture {
    LineFixture() : ClickFixture(1, 9) {}

    // What a drawing of every page shows, primitive by primitive.
    std::vector<std::string> Picture()
    {
        CRecordingDeviceContext dc;
        controller->Draw(&dc, nullptr);
        std::vector<std::string> rows;
        for (const RecordedPrimitive& p : dc.Primitives()) {
            std::string row = std::to_string(p.kind) + " " + std::to_string(p.rect.left) + "," +
                              std::to_string(p.rect.top) + "," + std::to_string(p.rect.right) + "," +
                              std::to_string(p.rect.bottom) + " " + p.text;
            for (const DevicePoint& point : p.points)
                row += " " + std::to_string(point.x) + ":" + std::to_string(point.y);
            for (int glyph : p.glyphs)
                row += " g" + std::to_string(glyph);
            rows.push_back(row);
        }
        return rows;
    }
    // The same picture after the whole part was laid out again.
    std::vector<std::string> PictureAfterWholeLayout()
    {
        s.Layout();
        controller->SyncPosition();
        return Picture();
    }
    std::vector<CPageLine*> Lines() { return s.Lines(); }
};

} // namespace
