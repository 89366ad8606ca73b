/*
 * Checks how rests store, load and edit the duration state they share with other duration symbols.
 * The first half feeds hand-built record bodies through ReadBody and BodyOf, so the byte layout
 * and the range rules applied on loading are pinned down here. The second half builds a small
 * score with CSymbolFixture, changes it inside Act, and compares the state after Undo and Redo.
 * Where a whole measure matters, its serialized image is compared instead of single getters, so a
 * field that an undo forgets still shows up as a difference.
 */
#include <gtest/gtest.h>

#include "SymbolFixture.h"
#include "score/edit/SymbolOperations.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Rest.h"

namespace {

// One row of the length table: a duration code, a dot count and the expected ticks. The name
// becomes the test's suffix, so it may hold only letters, digits and underscores and must be
// unique within the suite.
struct LengthCase {
    const char* name;
    int code;
    int dots;
    int32_t ticks;
};

class NotatedLength : public ::testing::TestWithParam<LengthCase> {};

// Checks the free function and a rest built from the same values together, so the two cannot drift
// apart. The constructor takes codes such as 0 and 40 as they come; they give a length of 0 here,
// whereas loading from a record brings them into range.
TEST_P(NotatedLength, FollowsCodeAndDots)
{
    const LengthCase& c = GetParam();
    EXPECT_EQ(ComputeNotatedLength(c.code, c.dots), c.ticks);
    CRestChunk rest(1, c.code, c.dots);
    EXPECT_EQ(rest.GetSoundingLength(true), c.ticks);
}

// Each step up in code halves the length: the breve's 344064 shifted right by 3 gives the
// quarter's 43008, and by 8 gives 1344. Dots add half, then a quarter and so on of the base, so
// code 3 with two dots is 86016 + 43008 + 21504 = 150528.
INSTANTIATE_TEST_SUITE_P(
    Durations, NotatedLength,
    ::testing::Values(LengthCase{"breve", 1, 0, 344064}, LengthCase{"whole", 2, 0, 172032},
                      LengthCase{"quarter", 4, 0, 43008},
                      LengthCase{"quarterSixDots", 4, 6, 85344},
                      LengthCase{"halfTwoDots", 3, 2, 150528},
                      LengthCase{"hundredTwentyEighth", 9, 0, 1344},
                      LengthCase{"codeZero", 0, 0, 0}, LengthCase{"code40", 40, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored body of a rest in slot `slot` with the given values.
std::vector<uint8_t> CraftedRestBody(uint8_t slot, uint8_t permanent, uint16_t code, uint8_t dots,
                                     int16_t page)
{
    // Field order is the format under test. The offsets are: column id 0-3, slot 4, permanent
    // voice 5, code 6-7, dots 8, voice code 9, fermata 10, percentage 11, hidden 12, page 13-14.
    // Other tests index into the body by these numbers, so a change here must be carried over to
    // them.
    std::vector<uint8_t> body;
    Put32(body, 77); // column id
    body.push_back(slot);
    body.push_back(permanent);
    Put16(body, code);
    body.push_back(dots);
    body.push_back(3);   // voice code
    body.push_back(0xFF); // fermata -1
    body.push_back(60);  // fermata percentage
    body.push_back(2);   // hidden, any non-zero
    Put16(body, static_cast<uint16_t>(page));
    // The four edges are present only when there is a page, which makes the body 35 bytes long
    // with a page and 19 without. They are stored as left, right, top, bottom.
    if (page != -1)
        for (uint32_t edge : {10u, 20u, 30u, 40u})
            Put32(body, edge);
    Put32(body, 0x88006); // rest position word
    return body;
}

TEST(DurationChunkRecord, ReadsAndWritesTheBodyByteForByte)
{
    const std::vector<uint8_t> body = CraftedRestBody(1, 0xFF, 5, 2, 3);
    // Built with code 4 and no dots, which differ from the body's 5 and 2, so the checks below can
    // pass only if the values really come from the bytes.
    CRestChunk rest(9, 4, 0);
    ReadBody(rest, body);
    EXPECT_EQ(rest.GetVoiceSlot(), 1);
    EXPECT_EQ(rest.GetPermanentVoice(), -1);
    EXPECT_EQ(rest.GetDurationCode(), 5);
    EXPECT_EQ(rest.GetDots(), 2);
    EXPECT_EQ(rest.GetVoiceCode(), 3);
    EXPECT_EQ(rest.GetFermata(), -1);
    EXPECT_EQ(rest.GetFermataPercent(), 60);
    EXPECT_TRUE(rest.IsHidden());
    EXPECT_EQ(rest.GetImageLeft(), 10);
    EXPECT_EQ(rest.GetImageRight(), 20);
    EXPECT_EQ(rest.GetImageTop(), 30);
    EXPECT_EQ(rest.GetImageBottom(), 40);
    EXPECT_EQ(rest.GetPositionWord(), 0x88006);

    // Not linked: the column id is written as 0, the hidden byte as 1.
    std::vector<uint8_t> expected = body;
    // All four id bytes become 0, which keeps the expectation independent of byte order. Every
    // other byte must come back unchanged, including the 0xFF bytes that read as -1.
    expected[0] = expected[1] = expected[2] = expected[3] = 0;
    expected[12] = 1;
    EXPECT_EQ(BodyOf(rest), expected);
}

// A page index of -1 is stored as FFFF, and the position word follows it directly. The reader has
// to skip the edges in the same case, or it would take the position word for the left edge.
TEST(DurationChunkRecord, NoPageWritesFFFFAndNoEdges)
{
    CRestChunk rest(9, 4, 0);
    const std::vector<uint8_t> body = BodyOf(rest);
    ASSERT_EQ(body.size(), 13u + 2u + 4u);
    EXPECT_EQ(body[13], 0xFF);
    EXPECT_EQ(body[14], 0xFF);

    CPageRect kept;
    // Gives the target a page and edges beforehand. Reading a body without a page resets only the
    // page index to -1; the old edges 1 to 4 stay as they were.
    kept.Set(0, PixelRect{1, 2, 3, 4});
    CRestChunk reread(9, 4, 0);
    reread.SetPageRect(kept);
    ReadBody(reread, body);
    EXPECT_EQ(reread.GetPageRect().pageIndex, -1);
    EXPECT_EQ(reread.GetImageLeft(), 1);
    EXPECT_EQ(reread.GetImageBottom(), 4);
}

// Raw bytes to load, followed by the values the rest must report afterwards.
struct CraftedCase {
    const char* name;
    uint8_t slot;
    uint8_t permanent;
    uint16_t code;
    uint8_t dots;
    int wantSlot;
    int wantPermanent;
    int wantCode;
    int wantDots;
};

class CraftedDurationBody : public ::testing::TestWithParam<CraftedCase> {};

// Out-of-range bytes do not make the load fail; they are brought into range. The last check states
// why this matters: code 0 has a length of 0, so an unclamped code would leave a rest that takes
// no time.
TEST_P(CraftedDurationBody, LoadsWithinRange)
{
    const CraftedCase& c = GetParam();
    CRestChunk rest(9, 4, 0);
    ReadBody(rest, CraftedRestBody(c.slot, c.permanent, c.code, c.dots, -1));
    EXPECT_EQ(rest.GetVoiceSlot(), c.wantSlot);
    EXPECT_EQ(rest.GetPermanentVoice(), c.wantPermanent);
    EXPECT_EQ(rest.GetDurationCode(), c.wantCode);
    EXPECT_EQ(rest.GetDots(), c.wantDots);
    EXPECT_GT(rest.GetSoundingLength(false), 0);
}

// Codes are limited to 1-9 and dots to 0-6, while a voice byte that names no slot becomes -1
// instead of the nearest slot. 0xFFFF must end at 9 and 200 dots at 6, which shows both are taken
// as unsigned: as -1 and -56 they would end at the lower limits. Slot 3 is still valid and is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Crafted, CraftedDurationBody,
    ::testing::Values(CraftedCase{"codeZero", 0, 0, 0, 0, 0, 0, 1, 0},
                      CraftedCase{"code40", 0, 0, 40, 0, 0, 0, 9, 0},
                      CraftedCase{"code65535", 0, 0, 0xFFFF, 0, 0, 0, 9, 0},
                      CraftedCase{"dots200", 3, 3, 4, 200, 3, 3, 4, 6},
                      CraftedCase{"voiceBytes9", 9, 9, 4, 0, -1, -1, 4, 0},
                      CraftedCase{"voiceBytesMinus2", 0xFE, 0x80, 4, 0, -1, -1, 4, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DurationChunkRecord, TruncatedBodyIsTheStreamsError)
{
    std::vector<uint8_t> body = CraftedRestBody(0, 0, 4, 0, 2);
    // The full body has 35 bytes, so 26 remain. That cuts off the position word, the fourth edge
    // and the last byte of the third, so the data ends in the middle of a value.
    body.resize(body.size() - 9);
    CRestChunk rest(9, 4, 0);
    EXPECT_THROW(ReadBody(rest, body), CCorruptFileError);
}

TEST(DurationChunkParams, NumberedParametersReadAndSet)
{
    CRestChunk rest(1, 4, 0);
    rest.SetParam(CDurationChunk::kParamDots, 2);
    // Only the low byte of a voice code is kept, so 0x1203 reads back as 3.
    rest.SetParam(CDurationChunk::kParamVoiceCode, 0x1203);
    rest.SetParam(CDurationChunk::kParamDurationCode, 6);
    rest.SetParam(CDurationChunk::kParamFermata, 1);
    rest.SetParam(CDurationChunk::kParamFermataPercent, 80);
    // A number that is no parameter is ignored when set and reads as 0, rather than failing or
    // touching another field.
    rest.SetParam(9, 5);
    EXPECT_EQ(rest.GetParam(CDurationChunk::kParamDots), 2);
    EXPECT_EQ(rest.GetParam(CDurationChunk::kParamVoiceCode), 3);
    EXPECT_EQ(rest.GetParam(CDurationChunk::kParamDurationCode), 6);
    EXPECT_EQ(rest.GetParam(CDurationChunk::kParamFermata), 1);
    EXPECT_EQ(rest.GetParam(CDurationChunk::kParamFermataPercent), 80);
    EXPECT_EQ(rest.GetParam(CDurationChunk::kParamPartialBeamSide), 0);
    EXPECT_EQ(rest.GetParam(9), 0);
}

TEST(DurationChunkVoice, FirstSlotGivesTheVoiceCode)
{
    CRestChunk rest(1, 4, 0);
    EXPECT_EQ(rest.GetVoiceSlot(), -1);
    EXPECT_EQ(rest.GetPermanentVoice(), -1);
    // The voice code is derived from the slot as slot + 1, so slot 2 gives 3, but only while no
    // slot has been assigned yet. The later move to slot 0 leaves the code at 3.
    rest.SetVoiceSlot(2);
    EXPECT_EQ(rest.GetVoiceCode(), 3);
    rest.SetVoiceSlot(0);
    EXPECT_EQ(rest.GetVoiceCode(), 3);
}

TEST(DurationChunkEdits, ChangeDotsClampsWithAndWithoutRecording)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CRestChunk* rest = grid.AddRest(column, 0, 4);
    ASSERT_NE(rest, nullptr);

    // A null transaction applies the change directly and records nothing. The last argument
    // selects a relative change: 0 - 1 is held at 0, while the absolute 9 below is held at 6.
    rest->ChangeDotsUndoable(nullptr, -1, true);
    EXPECT_EQ(rest->GetDots(), 0);
    rest->ChangeDotsUndoable(nullptr, 9, false);
    EXPECT_EQ(rest->GetDots(), 6);

    // From 6 dots, -2 gives 4. Undo returns to 6 and not to 0, because the two earlier changes
    // never entered the history.
    grid.Act([&](CEditTransaction* t) { rest->ChangeDotsUndoable(t, -2, true); });
    EXPECT_EQ(rest->GetDots(), 4);
    grid.History().Undo();
    EXPECT_EQ(rest->GetDots(), 6);
}

// Each undoable setter records its operation; undo gives back the measure's
// records byte for byte.
struct SetterCase {
    // Names an edit and holds the call that performs it. The call gets the open transaction, so
    // one test body can serve all the setters.
    const char* name;
    std::function<void(CRestChunk&, CEditTransaction*)> edit;
};

class DurationSetterUndo : public ::testing::TestWithParam<SetterCase> {};

TEST_P(DurationSetterUndo, RecordsAndUndoRestoresTheRecords)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 4096);
    CRestChunk* rest = grid.AddRest(column, 0, 4, 1);
    // A second rest in slot 2 gives the voiceSwap case a partner; slot 3 stays free for
    // voiceToFreeSlot.
    grid.AddRest(column, 2, 5);
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);

    grid.Act([&](CEditTransaction* t) { GetParam().edit(*rest, t); });
    // However many operations a setter records, the user sees one undo step. The image must also
    // differ after the edit, otherwise the undo comparison would pass for a setter that does
    // nothing.
    ASSERT_EQ(grid.History().Size(), 1u);
    EXPECT_NE(CSymbolFixture::Image(*measure), before);
    grid.History().Undo();
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
    grid.History().Redo();
    EXPECT_NE(CSymbolFixture::Image(*measure), before);
}

// Each edit has to pick a value that differs from the fixture's rest, or the check for a changed
// image fails. A new undoable setter can be covered by adding a row here.
INSTANTIATE_TEST_SUITE_P(
    Setters, DurationSetterUndo,
    ::testing::Values(
        SetterCase{"durationCode",
                   [](CRestChunk& r, CEditTransaction* t) { r.ChangeDurationCodeUndoable(t, 3); }},
        SetterCase{"fermata", [](CRestChunk& r, CEditTransaction* t) { r.ChangeFermataUndoable(t, -1); }},
        SetterCase{"dots", [](CRestChunk& r, CEditTransaction* t) { r.ChangeDotsUndoable(t, 3, false); }},
        SetterCase{"voiceCode", [](CRestChunk& r, CEditTransaction* t) { r.ChangeVoiceCodeUndoable(t, 12); }},
        SetterCase{"fermataPercent",
                   [](CRestChunk& r, CEditTransaction* t) { r.ChangeParamUndoable(t, 4, 90); }},
        SetterCase{"permanentVoice",
                   [](CRestChunk& r, CEditTransaction* t) { r.ChangePermanentVoiceUndoable(t, 0); }},
        SetterCase{"hidden", [](CRestChunk& r, CEditTransaction* t) { r.SetHiddenUndoable(t, true); }},
        SetterCase{"position", [](CRestChunk& r, CEditTransaction* t) { r.ChangePitchUndoable(t, 0x88001); }},
        SetterCase{"moveBySteps", [](CRestChunk& r, CEditTransaction* t) { r.MovePitchUndoable(t, -3, 1); }},
        SetterCase{"voiceSwap", [](CRestChunk& r, CEditTransaction* t) { r.ChangeVoice(t, 2); }},
        SetterCase{"voiceToFreeSlot", [](CRestChunk& r, CEditTransaction* t) { r.ChangeVoice(t, 3); }},
        SetterCase{"deleteRest",
                   [](CRestChunk& r, CEditTransaction* t) { EXPECT_TRUE(r.DeleteUndoable(t, 0)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DurationChunkEdits, VoiceChangeSwapsAndPinsTheSlot)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 0);
    CRestChunk* first = grid.AddRest(column, 0, 4);
    CRestChunk* second = grid.AddRest(column, 2, 4);
    // Pins the second rest to the slot it holds, so that the swap has a pin to release and undo
    // has one to restore.
    second->SetPermanentVoice(2);

    // Slot 2 is occupied, so the two rests trade places. The column's slot table and each rest's
    // own slot number must agree afterwards, and the moved rest becomes pinned to its new slot.
    grid.Act([&](CEditTransaction* t) { first->ChangeVoice(t, 2); });
    EXPECT_EQ(column->GetVoiceChunk(2), first);
    EXPECT_EQ(column->GetVoiceChunk(0), second);
    EXPECT_EQ(first->GetVoiceSlot(), 2);
    EXPECT_EQ(second->GetVoiceSlot(), 0);
    EXPECT_EQ(first->GetPermanentVoice(), 2);
    // Pinned to a slot it no longer holds: released.
    EXPECT_EQ(second->GetPermanentVoice(), -1);

    grid.History().Undo();
    EXPECT_EQ(column->GetVoiceChunk(0), first);
    EXPECT_EQ(column->GetVoiceChunk(2), second);
    EXPECT_EQ(second->GetPermanentVoice(), 2);
    EXPECT_EQ(first->GetPermanentVoice(), -1);
}

TEST(DurationChunkEdits, MovingToAnotherColumnAndBack)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* from = grid.AddColumn(measure, 1000);
    CVerticalEventChunk* to = grid.AddColumn(measure, 9000);
    CRestChunk* rest = grid.AddRest(from, 1, 4);
    grid.AddRest(to, 0, 4);
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);

    // Slot 1 is free in the target column, so the rest keeps its slot number there. The source
    // column is left without members but still exists, ready for undo to put the rest back.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(rest->ChangeVerticalEventUndoable(t, to)); });
    EXPECT_EQ(rest->GetVerticalEvent(), to);
    EXPECT_EQ(rest->GetVoiceSlot(), 1);
    EXPECT_FALSE(from->HasMembers());

    grid.History().Undo();
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
    grid.History().Redo();
    EXPECT_EQ(rest->GetVerticalEvent(), to);
}

TEST(StemInsertion, TakenSlotIsReplacedByTheColumnsChoice)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 0);
    grid.AddRest(column, 0, 4);
    CRestChunk* inserted = nullptr;
    // Asks for slot 0, which is already taken. The existing rest is not displaced; the column
    // supplies slot 1 instead.
    grid.Act([&](CEditTransaction* t) { inserted = InsertRestUndoable(t, column, 0, 5); });
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->GetVoiceSlot(), 1);
    const int32_t id = inserted->GetId();

    grid.History().Undo();
    EXPECT_EQ(column->FindMemberById(id), nullptr);
    grid.History().Redo();
    // Looked up by id because undo took the rest out of the column, so the earlier pointer must
    // not be relied on. Redo has to reproduce the same id, slot and code, since later operations
    // can refer to them.
    CDurationChunk* again = column->FindMemberById(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetVoiceSlot(), 1);
    EXPECT_EQ(again->GetDurationCode(), 5);
}

TEST(StemInsertion, UnknownTagFailsAndIsNotKept)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 0);
    CEditTransaction& t = grid.Transaction();
    t.Begin(44013);
    // Record reports the failure of the operation and drops it. The transaction then ends with
    // nothing in it and adds no entry to the history, so the user gets no empty undo step.
    EXPECT_FALSE(t.Record(std::make_unique<COpStemIns>(*column, 0, MakeTag("note"), 4, t.NewObjectId())));
    t.End();
    EXPECT_EQ(grid.History().Size(), 0u);
    EXPECT_FALSE(column->HasMembers());
}

TEST(RestPositionMerge, ConsecutiveDragsMergeIntoOne)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 0);
    CRestChunk* rest = grid.AddRest(column, 0, 4);
    CMultiOperation action(44134);
    // Each operation is executed before it is added, as in a real drag, so the next one starts
    // from the word the previous one set.
    for (int32_t word : {0x88005, 0x88006, 0x88007}) {
        auto op = std::make_unique<COpRestBasePitch>(*rest, word);
        ASSERT_TRUE(op->Execute());
        action.Add(std::move(op));
    }
    ASSERT_EQ(action.GetCount(), 1u);
    // The merged operation keeps the first old value and the last new one, so a single undo goes
    // back to where the drag began, skipping 0x88005 and 0x88006.
    auto& merged = static_cast<COpRestBasePitch&>(*action.GetChild(0));
    EXPECT_EQ(merged.GetOldValue(), CRestChunk::kDefaultPositionWord);
    EXPECT_EQ(merged.GetNewValue(), 0x88007);
    // Another parameter of the same chunk does not merge.
    action.Add(std::make_unique<COpStemParamChg>(*rest, CDurationChunk::kParamDots, 1));
    // Merging needs the same kind of change as well as the same chunk, so the dots operation stays
    // a second child.
    EXPECT_EQ(action.GetCount(), 2u);
}

} // namespace
