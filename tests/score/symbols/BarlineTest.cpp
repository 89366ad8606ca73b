// Barlines: their record by version, the kind rules of the volta marks,
// merging, and removing the barline between two bars with its undo.

#include <functional>

#include <gtest/gtest.h>

#include "score/edit/GridOperations.h"
#include "score/GridFixture.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Jump.h"

namespace {

// A record body as stored, without the header; numbers are big-endian with 32 bits, except the
// jump count with 16 and the last fields with one byte each. The repeat count sits before the line
// break, so a reader that wrongly expects it would take the line break for the count and run past
// the end.
std::vector<uint8_t> BarlineBody(bool withRepeatCount)
{
    std::vector<uint8_t> body = {0, 0, 0, 5,    // kind: right repeat
                                 0, 0, 0, 7,    // previous system
                                 0, 0, 0, 8,    // next system
                                 0, 0, 0, 1,    // part
                                 0, 1, 0, 0, 0, 9, // one jump
                                 0, 0, 0, 2,    // volta start
                                 1};            // volta end
    if (withRepeatCount)
        body.push_back(3);
    body.push_back(2); // line break
    body.push_back(1); // hidden
    return body;
}

// The stored form of the whole grid. Comparing these bytes before a change and after its undo also
// catches differences for which a test has no getter call.
std::vector<uint8_t> GridBytes(CSystemManager& manager)
{
    CEnfWriteStream stream;
    manager.WriteSystemIds(stream);
    manager.WriteStaves(stream, false);
    manager.WriteSystems(stream, false);
    return stream.Bytes();
}

} // namespace

TEST(BarlineRecord, RepeatCountArrivesWithVersion518)
{
    struct Case {
        uint16_t version;
        int32_t repeatCount;
    };
    // 517 and 518 are the versions on either side of the change; without a stored count the
    // barline has 2.
    for (const Case& c : {Case{512, 2}, Case{517, 2}, Case{518, 3}, Case{kNewestEnfVersion, 3}}) {
        SCOPED_TRACE(c.version);
        CEnfReadStream stream(BarlineBody(c.version >= 518), c.version);
        CBarlineChunk barline(4);
        barline.Read(stream);
        EXPECT_TRUE(stream.AtEnd());
        EXPECT_EQ(barline.GetRepeatCount(), c.repeatCount);
        EXPECT_EQ(barline.GetKind(), CBarlineChunk::kRightRepeat);
        EXPECT_EQ(barline.GetAltEndingStart(), 2);
        EXPECT_TRUE(barline.GetAltEndingEnd());
        EXPECT_EQ(barline.GetLineBreak(), 2);
        EXPECT_TRUE(barline.IsHidden());
        // Ids read from the stream wait as pending until Link hands over the object: 9 is the
        // jump, 8 the next system.
        EXPECT_TRUE(barline.IsPendingId(2, 9));
        EXPECT_TRUE(barline.IsPendingId(0, 8));
    }
}

TEST(BarlineRecord, WriteThenReadKeepsTheJumps)
{
    CGridFixture grid(1, 1);
    CBarlineChunk* barline = grid.System(0)->GetEndBarline();
    barline->AddJump(std::make_unique<CJumpChunk>(300, CJumpChunk::kCoda))->SetPosition(0x8801000, -40);
    barline->SetParam(CBarlineChunk::kParamRepeatCount, 4);
    CEnfWriteStream written;
    // Writes the jump as a record of its own after the barline's, which is why a second header is
    // skipped below.
    barline->WriteWithHeader(written, 0);

    CEnfReadStream reader(written, nullptr);
    reader.Skip(kRecordHeaderSize);
    auto copy = std::make_unique<CBarlineChunk>(barline->GetId());
    copy->Read(reader);
    reader.Skip(kRecordHeaderSize);
    auto jump = std::make_unique<CJumpChunk>(300, 0);
    jump->Read(reader);
    EXPECT_TRUE(reader.AtEnd());
    // Link takes over ownership, so the pointer is released here. The jump's id 300 is among the
    // pending ids that Read brought in, which is how the barline knows it.
    copy->Link(jump.release());
    ASSERT_EQ(copy->GetJumpCount(), 1);
    EXPECT_EQ(copy->GetJumpAt(0)->GetKind(), CJumpChunk::kCoda);
    EXPECT_EQ(copy->GetJumpAt(0)->GetXOffset(), -40);
    EXPECT_EQ(copy->GetRepeatCount(), 4);
}

TEST(BarlineRecord, AJumpOfferedTwiceIsTakenOnce)
{
    CBarlineChunk barline(4);
    barline.AddPendingJumpId(9);
    // The same id is queued twice on purpose; a jump taken twice would also be deleted twice.
    barline.AddPendingJumpId(9);
    CJumpChunk* jump = new CJumpChunk(9, CJumpChunk::kFine); // owned by the barline once linked
    barline.Link(jump);
    barline.Link(jump);
    EXPECT_EQ(barline.GetJumpCount(), 1);
}

TEST(Barline, VoltaMarksSetTheKind)
{
    struct Case {
        const char* name;
        int32_t kind;
        int32_t start;
        bool end;
        int32_t expected;
    };
    // The expected kind is the one after both calls, start first and then end. A start alone turns
    // a final barline into a single one, an end alone turns single or double into final but leaves
    // a left repeat as it is, and both together give a right repeat.
    const Case cases[] = {
        {"end alone on a single barline", CBarlineChunk::kSingle, 0, true, CBarlineChunk::kFinal},
        {"end alone on a double barline", CBarlineChunk::kDouble, 0, true, CBarlineChunk::kFinal},
        {"end alone on a left repeat", CBarlineChunk::kLeftRepeat, 0, true, CBarlineChunk::kLeftRepeat},
        {"both marks", CBarlineChunk::kDouble, 1, true, CBarlineChunk::kRightRepeat},
        {"a start alone", CBarlineChunk::kFinal, 1, false, CBarlineChunk::kSingle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGridFixture grid(1, 2);
        CBarlineChunk* barline = grid.System(0)->GetEndBarline();
        // Set outside the step, so that undo comes back to this kind and not to the default.
        barline->SetParam(CBarlineChunk::kParamKind, c.kind);
        grid.Transaction().Begin(44117);
        barline->SetAltEndingStartUndoable(&grid.Transaction(), c.start);
        barline->SetAltEndingEndUndoable(&grid.Transaction(), c.end);
        grid.Transaction().End();
        EXPECT_EQ(barline->GetKind(), c.expected);
        grid.History().Undo();
        EXPECT_EQ(barline->GetKind(), c.kind);
        EXPECT_EQ(barline->GetAltEndingStart(), 0);
        EXPECT_FALSE(barline->GetAltEndingEnd());
    }
}

TEST(Barline, MergeKeepsTheLargerCountAndEveryJump)
{
    CBarlineChunk keep(1, nullptr, 1);
    CBarlineChunk other(2, nullptr, 1);
    keep.AddJump(std::make_unique<CJumpChunk>(10, CJumpChunk::kSegno));
    other.AddJump(std::make_unique<CJumpChunk>(11, CJumpChunk::kFine));
    other.AddJump(std::make_unique<CJumpChunk>(12, CJumpChunk::kCoda));
    keep.SetParam(CBarlineChunk::kParamRepeatCount, 2);
    other.SetParam(CBarlineChunk::kParamRepeatCount, 5);
    other.SetAltEndingStart(2);
    keep.SetAltEndingStart(1);
    other.SetAltEndingEnd(true);
    keep.MergeFrom(other);
    EXPECT_EQ(keep.GetRepeatCount(), 5);
    // Start marks 1 and 2 come out as 3, so neither is lost.
    EXPECT_EQ(keep.GetAltEndingStart(), 3);
    EXPECT_TRUE(keep.GetAltEndingEnd());
    ASSERT_EQ(keep.GetJumpCount(), 3);
    // The jumps taken over go after the one already there and get the new owner; the other barline
    // ends up empty, so no jump has two owners.
    EXPECT_EQ(keep.GetJumpAt(1)->GetId(), 11);
    EXPECT_EQ(keep.GetJumpAt(2)->GetBarline(), &keep);
    EXPECT_EQ(other.GetJumpCount(), 0);
}

TEST(Barline, ParametersByIndex)
{
    CBarlineChunk barline(1, nullptr, CBarlineChunk::kDouble);
    barline.SetParam(CBarlineChunk::kParamHidden, 1);
    barline.SetParam(CBarlineChunk::kParamLineBreak, 1);
    // Index 9 names no parameter: the write has no effect and the read gives 0.
    barline.SetParam(9, 5);
    EXPECT_EQ(barline.GetParam(CBarlineChunk::kParamKind), CBarlineChunk::kDouble);
    EXPECT_EQ(barline.GetParam(CBarlineChunk::kParamHidden), 1);
    EXPECT_EQ(barline.GetParam(CBarlineChunk::kParamLineBreak), 1);
    EXPECT_EQ(barline.GetParam(CBarlineChunk::kParamRepeatCount), 2);
    EXPECT_EQ(barline.GetParam(9), 0);
    EXPECT_EQ(barline.GetToolCommandId(), 16457);
    barline.SetParam(CBarlineChunk::kParamKind, 40);
    // Kind 40 has no command of its own and gets 16456.
    EXPECT_EQ(barline.GetToolCommandId(), 16456);
}

TEST(Barline, VoltaEndIsFoundAlongTheBars)
{
    CGridFixture grid(1, 4);
    CBarlineChunk* start = grid.System(0)->GetEndBarline();
    start->SetAltEndingStart(1);
    EXPECT_EQ(start->FindAltEndingEnd(), nullptr);
    grid.System(2)->GetEndBarline()->SetAltEndingEnd(true);
    EXPECT_EQ(start->FindAltEndingEnd(), grid.System(2)->GetEndBarline());
    // The search goes along the bars after the start and stops at the next volta start. With one
    // at the end of the second bar, the end mark on the third is no longer found.
    grid.System(1)->GetEndBarline()->SetAltEndingStart(2);
    EXPECT_EQ(start->FindAltEndingEnd(), nullptr);
}

TEST(Barline, RemovingTheBarlineBetweenTwoBarsJoinsThemAndUndoRestoresAll)
{
    CGridFixture grid(2, 3);
    grid.System(0)->SetWidth(3000);
    grid.System(1)->SetWidth(2000);
    CBarlineChunk* between = grid.System(0)->GetEndBarline();
    const int32_t barlineId = between->GetId();
    between->AddJump(std::make_unique<CJumpChunk>(grid.doc.NewObjectId(), CJumpChunk::kToCoda))
        ->SetPosition(0x8801000, 25);
    between->AddJump(std::make_unique<CJumpChunk>(grid.doc.NewObjectId(), CJumpChunk::kSegno))->SetHidden(true);
    between->SetAltEndingStart(2);
    between->SetAltEndingEnd(true);
    between->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kRightRepeat);
    between->SetParam(CBarlineChunk::kParamRepeatCount, 3);
    // This and the changes above are made without a transaction, so the removal below is the only
    // step that undo takes back.
    grid.System(1)->SetParam(3, -4572);
    const std::vector<uint8_t> before = GridBytes(grid.Manager());

    grid.Transaction().Begin(44117);
    EXPECT_TRUE(between->RemoveJoiningSystemsUndoable(&grid.Transaction(), false));
    grid.Transaction().End();
    ASSERT_EQ(grid.Manager().GetSystemCount(), 2);
    // 3000 + 2000: the joined bar is as wide as both.
    EXPECT_EQ(grid.System(0)->GetWidth(), 5000);
    EXPECT_EQ(grid.Manager().FindBarlineById(barlineId), nullptr);
    EXPECT_TRUE(grid.GridHolds());
    const std::vector<uint8_t> after = GridBytes(grid.Manager());

    grid.History().Undo();
    ASSERT_EQ(grid.Manager().GetSystemCount(), 3);
    EXPECT_TRUE(grid.GridHolds());
    // Fetched by id, since between was taken before the barline was removed.
    CBarlineChunk* restored = grid.Manager().FindBarlineById(barlineId);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetJumpCount(), 2);
    EXPECT_EQ(restored->GetRepeatCount(), 3);
    EXPECT_EQ(restored->GetAltEndingStart(), 2);
    EXPECT_TRUE(restored->GetAltEndingEnd());
    EXPECT_EQ(GridBytes(grid.Manager()), before);

    grid.History().Redo();
    EXPECT_TRUE(grid.GridHolds());
    EXPECT_EQ(GridBytes(grid.Manager()), after);
}

// The outer barlines have a bar on one side only, so there is nothing to join. The refused calls
// leave no undo step either, although the transaction was opened and ended.
TEST(Barline, RemovingTheFirstOrLastBarlineIsRefused)
{
    CGridFixture grid(1, 2);
    grid.Transaction().Begin(44117);
    EXPECT_FALSE(grid.System(0)->GetStartBarline()->RemoveJoiningSystemsUndoable(&grid.Transaction(), false));
    EXPECT_FALSE(grid.System(1)->GetEndBarline()->RemoveJoiningSystemsUndoable(&grid.Transaction(), false));
    grid.Transaction().End();
    EXPECT_EQ(grid.Manager().GetSystemCount(), 2);
    EXPECT_EQ(grid.History().UndoCount(), 0);
}

TEST(Barline, CopyingAttributesGivesTheJumpsNewIds)
{
    CGridFixture grid(1, 3);
    CBarlineChunk* source = grid.System(0)->GetEndBarline();
    CBarlineChunk* target = grid.System(1)->GetEndBarline();
    source->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kDouble);
    CJumpChunk* jump = source->AddJump(std::make_unique<CJumpChunk>(grid.doc.NewObjectId(), CJumpChunk::kFine));
    jump->SetHidden(true);
    grid.Transaction().Begin(44117);
    source->CopyAttributesUndoable(target, &grid.Transaction());
    grid.Transaction().End();
    EXPECT_EQ(target->GetKind(), CBarlineChunk::kDouble);
    ASSERT_EQ(target->GetJumpCount(), 1);
    // The target gets a copy with an id of its own, as ids must stay distinct in the document;
    // kind and hidden flag are carried over.
    EXPECT_NE(target->GetJumpAt(0)->GetId(), jump->GetId());
    EXPECT_EQ(target->GetJumpAt(0)->GetKind(), CJumpChunk::kFine);
    EXPECT_TRUE(target->GetJumpAt(0)->IsHidden());
    grid.History().Undo();
    // One undo removes the copied jump and brings the kind back too.
    EXPECT_EQ(target->GetJumpCount(), 0);
    EXPECT_EQ(target->GetKind(), CBarlineChunk::kSingle);
}
