// Glissandi, long tremolos and long pedals: members, records, deletion with
// undo, paste, visitors; and one file holding every spanning kind.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "NoteStemFixture.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/SpanOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"

namespace member_spans_test {

namespace {

// Checks the spans that hang on other objects: a glissando between two notes, a tremolo between
// two stems, a pedal made of steps. The tests build a small grid of systems and staves, create a
// span, and look at it from both sides, the span's own members and the links its notes, stems or
// steps hold. Deletion and undo are judged by comparing the saved bytes before and after. A span
// or step can be destroyed by the call under test, so ids and neighbouring objects are taken first
// and the span is looked up again afterwards. The last test puts nine kinds on one staff and
// saves, reads and saves again.
constexpr int32_t kGrandStaffTop = 0x100 | 0x200;
constexpr int32_t kGrandStaffBottom = 0x100 | 0x400;

// A paste map that knows the copies of objects and maps every measure to itself
// or to the one given.
class CopyMap : public ISpanMeasureMap {
public:
    // Source measures without an entry give null, so a test must list the measures its span needs.
    // The second argument plays no part in the lookup.
    CMeasure* MapMeasure(const CMeasure& source, int32_t) const override
    {
        const auto it = measures.find(&source);
        return it == measures.end() ? nullptr : it->second;
    }
    // Keyed by the id of the source object, not its address; an id without an entry gives null.
    CScoreObject* MapObject(int32_t sourceId) const override
    {
        const auto it = objects.find(sourceId);
        return it == objects.end() ? nullptr : it->second;
    }
    std::map<const CMeasure*, CMeasure*> measures;
    std::map<int32_t, CScoreObject*> objects;
};

// The static_cast relies on the tag check before it: the tag alone decides that an entry is a
// Data. The result keeps the staff's order and holds borrowed pointers, which go stale once the
// staff drops an entry, so callers ask again after a deletion, undo or redo.
template <class Data>
std::vector<Data*> DataOf(const CStaff& staff)
{
    std::vector<Data*> found;
    for (const auto& data : staff.GetLongChunkData())
        if (data->GetTag() == Data::kTag)
            found.push_back(static_cast<Data*>(data.get()));
    return found;
}

// Adds a shortcut for glissandi to the note fixture. The defaults give one staff in three systems,
// enough for a span to cross a system break.
class MemberFixture : public CNoteStemFixture {
public:
    explicit MemberFixture(int staves = 1, int systems = 3) : CNoteStemFixture(staves, systems) {}

    // Builds a glissando directly, with no transaction, so nothing lands in the undo history. The
    // staff is chosen apart from the notes, which lets a test put the glissando on a staff its
    // notes are not on.
    CGlissChunkData* AddGlissando(CNoteChunk* from, CNoteChunk* to, int staff = 0)
    {
        auto* made = static_cast<CGlissChunkData*>(
            CreateLongChunkData(*Staff(staff), CGlissChunkData::kTag, doc.NewObjectId(), 0));
        // The start note goes in first and the end note second. The measure pieces are rebuilt
        // last because they run between the two notes.
        made->SetNote(from);
        made->SetNote(to);
        made->RebuildMeasureChunks();
        return made;
    }
};

// ---------------------------------------------------------------- glissando

TEST(Glissando, OverTwoSystemsItHasTwoPiecesAndStartsOnTheStem)
{
    MemberFixture grid;
    CNoteChunk* from = grid.AddSingleNote(grid.Measure(0, 0), 20000, Own(0x8002));
    CNoteChunk* to = grid.AddSingleNote(grid.Measure(1, 0), 4000, Own(0x8006));
    CGlissChunkData* glissando = grid.AddGlissando(from, to);
    // One piece per system: the first runs from the stem in system 0 to that system's right edge,
    // the second ends at the stem in system 1.
    ASSERT_EQ(glissando->GetPieceCount(), 2);
    EXPECT_EQ(from->GetGlissandoOut(), glissando);
    EXPECT_EQ(to->GetGlissandoIn(), glissando);
    const CLongChunk* first = glissando->GetStartChunk();
    EXPECT_EQ(first->GetStartX(), from->GetStem()->GetDrawX(-1));
    EXPECT_EQ(first->GetEndX(), grid.Measure(0, 0)->GetScaledSystemWidth());
    EXPECT_EQ(glissando->GetEndChunk()->GetEndX(), to->GetStem()->GetDrawX(-1));
    // Heads on the usual side: the line starts 0.3 and ends 1.3 spaces off the stems.
    ASSERT_TRUE(from->IsOnNormalSide());
    EXPECT_DOUBLE_EQ(glissando->GetStartFactor(), 0.3);
    EXPECT_DOUBLE_EQ(glissando->GetEndFactor(), 1.3);
}

TEST(Glissando, NotesOnTwoStavesDeleteItOnVerification)
{
    MemberFixture grid(2, 2);
    CNoteChunk* from = grid.AddSingleNote(grid.Measure(0, 0), 20000, Own(0x8002));
    CNoteChunk* to = grid.AddSingleNote(grid.Measure(1, 0), 4000, Own(0x8006));
    CNoteChunk* other = grid.AddSingleNote(grid.Measure(1, 1), 4000, Own(0x8006));
    // Both notes stand on staff 0 while the glissando is put on staff 1, so verification has
    // something to correct.
    CGlissChunkData* same = grid.AddGlissando(from, to, 1);
    same->VerifyStaff(nullptr);
    EXPECT_EQ(same->GetStaff(), grid.Staff(0)) << "moved to the staff of its notes";
    // The note in the middle ends the first glissando and starts this one. The two ends of a note
    // are separate links, so both can be held at once.
    CGlissChunkData* across = grid.AddGlissando(to, other);
    // The id is read before verification, since that call removes the glissando from its staff and
    // the pointer must not be used afterwards. Both notes must then be free of it.
    const int32_t id = across->GetId();
    across->VerifyStaff(nullptr);
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(to->GetGlissandoOut(), nullptr);
    EXPECT_EQ(other->GetGlissandoIn(), nullptr);
}

TEST(Glissando, AnUnknownEndNoteLeavesItIncompleteAndDropped)
{
    MemberFixture grid;
    CNoteChunk* from = grid.AddSingleNote(grid.Measure(0, 0), 20000, Own(0x8002));
    CNoteChunk* to = grid.AddSingleNote(grid.Measure(1, 0), 4000, Own(0x8006));
    CGlissChunkData* live = grid.AddGlissando(from, to);
    std::vector<uint8_t> body = DataBody(*live);
    ASSERT_EQ(body.size(), 21u);
    // The body ends with the id of the end note, so changing its last byte spoils that id and
    // leaves the start id intact.
    body[20] = 0x7F; // an end id no note has

    // Stands outside the staff under an id of its own, so it meets the notes only through the Link
    // calls below.
    auto loaded = std::make_unique<CGlissChunkData>(999);
    ReadDataBody(*loaded, body);
    CNoteChunk* free = grid.AddSingleNote(grid.Measure(2, 0), 4000, Own(0x8006));
    loaded->Link(to);   // not named
    loaded->Link(free); // not named
    // An outgoing end already taken is not taken over, even when the id matches. The loaded
    // glissando is therefore left with neither note, and the live one keeps its link.
    loaded->Link(from); // named, but its outgoing end is held by the live glissando
    EXPECT_EQ(loaded->GetStartNote(), nullptr);
    EXPECT_EQ(loaded->GetEndNote(), nullptr);
    EXPECT_FALSE(loaded->IsComplete());
    RemovalList removed;
    // The unique_ptr gives up ownership before the call, so the object that the call discards is
    // not deleted a second time when the test ends.
    CGlissChunkData* raw = loaded.release();
    EXPECT_TRUE(raw->DiscardIfIncomplete(removed));
    EXPECT_EQ(from->GetGlissandoOut(), live);
}

TEST(Glissando, InsertedFromAHeadAndUndone)
{
    MemberFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* from = grid.AddSingleNote(measure, 8000, Own(0x8002));
    CNoteChunk* to = grid.AddSingleNote(measure, 16000, Own(0x8006));
    // Taken when both notes are already there, so the undo below has to remove the glissando and
    // nothing else.
    const std::vector<uint8_t> before = grid.Bytes();
    // Only the start note is given; the end is found by the call, here the next note in the
    // measure, from 8000 to 16000.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(from->InsertGlissandoUndoable(t)); }, 44079);
    ASSERT_EQ(DataOf<CGlissChunkData>(*grid.Staff(0)).size(), 1u);
    CGlissChunkData* glissando = DataOf<CGlissChunkData>(*grid.Staff(0))[0];
    EXPECT_EQ(glissando->GetStartNote(), from);
    EXPECT_EQ(glissando->GetEndNote(), to);
    EXPECT_EQ(glissando->GetPieceCount(), 1);
    grid.History().Undo();
    EXPECT_TRUE(DataOf<CGlissChunkData>(*grid.Staff(0)).empty());
    EXPECT_EQ(from->GetGlissandoOut(), nullptr);
    EXPECT_EQ(to->GetGlissandoIn(), nullptr);
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
    grid.History().Redo();
    // The glissando is fetched anew after the redo, because the pointer from before the undo need
    // not name the same object.
    ASSERT_EQ(DataOf<CGlissChunkData>(*grid.Staff(0)).size(), 1u);
    EXPECT_EQ(from->GetGlissandoOut(), DataOf<CGlissChunkData>(*grid.Staff(0))[0]);
}

TEST(Glissando, PastedBetweenTheCopiesOfItsNotes)
{
    MemberFixture grid(2, 1);
    CNoteChunk* from = grid.AddSingleNote(grid.Measure(0, 0), 8000, Own(0x8002));
    CNoteChunk* to = grid.AddSingleNote(grid.Measure(0, 0), 16000, Own(0x8006));
    CNoteChunk* fromCopy = grid.AddSingleNote(grid.Measure(0, 1), 8000, Own(0x8002));
    CNoteChunk* toCopy = grid.AddSingleNote(grid.Measure(0, 1), 16000, Own(0x8006));
    CGlissChunkData* glissando = grid.AddGlissando(from, to);
    CopyMap map;
    // Only notes are mapped, no measures: a glissando takes its place from its two end notes, so
    // their copies are enough to paste it.
    map.objects = {{from->GetId(), fromCopy}, {to->GetId(), toCopy}};
    glissando->CopyToStaff(*grid.Staff(1), nullptr, map, 0);
    ASSERT_EQ(DataOf<CGlissChunkData>(*grid.Staff(1)).size(), 1u);
    const CGlissChunkData* copy = DataOf<CGlissChunkData>(*grid.Staff(1))[0];
    EXPECT_EQ(copy->GetStartNote(), fromCopy);
    EXPECT_EQ(copy->GetEndNote(), toCopy);
}

// ---------------------------------------------------------------- long tremolo

TEST(LongTremolo, CreatedWithoutRecordingHoldsBothStems)
{
    MemberFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* first = grid.AddSingleNote(measure, 8000, Own(0x8002))->GetStem();
    CStemChunk* second = grid.AddSingleNote(measure, 16000, Own(0x8004))->GetStem();
    // A null transaction makes the tremolo without an undo record. The order of the stems counts:
    // the first one given is the one that reports IsTremoloFirst, while the link between the two
    // runs both ways.
    CLongTremoloChunkData* tremolo = CLongTremoloChunkData::CreateLongTremoloUndoable(nullptr, *first, *second);
    ASSERT_NE(tremolo, nullptr);
    EXPECT_EQ(tremolo->GetFirstStem(), first);
    EXPECT_EQ(tremolo->GetSecondStem(), second);
    EXPECT_EQ(tremolo->GetStrokeCount(), 1);
    EXPECT_TRUE(first->IsTremoloFirst());
    EXPECT_FALSE(second->IsTremoloFirst());
    EXPECT_EQ(first->GetLinkedChunk(), second);
    EXPECT_EQ(second->GetLinkedChunk(), first);
    EXPECT_EQ(CLongTremoloChunkData::CreateLongTremoloUndoable(nullptr, *first, *second), nullptr)
        << "a stem belongs to one tremolo";
    // A hidden stem hides the tremolo.
    EXPECT_FALSE(tremolo->IsHidden());
    // Hiding the second stem alone is enough, with the first still visible.
    second->SetHidden(true);
    EXPECT_TRUE(tremolo->IsHidden());
}

TEST(LongTremolo, StrokeCountReadsBackAndDeletionIsUndone)
{
    MemberFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* first = grid.AddSingleNote(measure, 8000, Own(0x8002))->GetStem();
    CStemChunk* second = grid.AddSingleNote(measure, 16000, Own(0x8004))->GetStem();
    CLongTremoloChunkData* tremolo = nullptr;
    // Creation and the change to 4 strokes share one transaction. The count differs from the 1 a
    // new tremolo has, so reading back a default would show up.
    grid.Act([&](CEditTransaction* t) {
        tremolo = CLongTremoloChunkData::CreateLongTremoloUndoable(t, *first, *second);
        tremolo->ChangePropertyUndoable(t, CLongTremoloChunkData::kStrokeProperty, 4);
    });
    ASSERT_NE(tremolo, nullptr);
    std::vector<uint8_t> body = DataBody(*tremolo);
    ASSERT_EQ(body.size(), 22u);
    // Never linked to any stem, so it holds the stems only as pending ids; index 0 is the first
    // stem.
    CLongTremoloChunkData loaded(99);
    ReadDataBody(loaded, body);
    EXPECT_EQ(loaded.GetStrokeCount(), 4);
    EXPECT_EQ(loaded.GetPendingMemberId(0), first->GetId());

    const int32_t id = tremolo->GetId();
    // Makes the tremolo's drawn pieces, since the deletion below goes through the start piece. It
    // has to come before the bytes are taken, so that both images are of the same state.
    grid.Staff(0)->UpdateLongChunkData();
    ASSERT_NE(tremolo->GetStartChunk(), nullptr);
    const std::vector<uint8_t> before = grid.Bytes();
    // Deleting a piece deletes the tremolo behind it and frees its stems. The old pointer is not
    // used after this; the restored tremolo is found by its id.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(tremolo->GetStartChunk()->DeleteUndoable(t, 0)); }, 44193);
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_FALSE(first->IsInTremolo());
    grid.History().Undo();
    auto* back = dynamic_cast<CLongTremoloChunkData*>(grid.Staff(0)->FindLongChunkData(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetStrokeCount(), 4);
    EXPECT_EQ(back->GetFirstStem(), first);
    EXPECT_EQ(back->GetSecondStem(), second);
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
}

// ---------------------------------------------------------------- long pedal

class LongPedals : public ::testing::Test {
protected:
    // Joins staves 0 and 1 into a grand staff, one marked as its top and one as its bottom. Staff
    // 2 stays outside it and serves as a target for pasting.
    void SetUp() override
    {
        grid.Staff(0)->SetBracketing(7 | kGrandStaffTop);
        grid.Staff(1)->SetBracketing(7 | kGrandStaffBottom);
    }

    // Makes a pedal on staff 0 with two steps, at 4000 in the first system and at 20000 in the
    // second. It returns null if creation fails, so the pieces are rebuilt only for a pedal that
    // exists.
    CLongPedalChunkData* Pedal(int kind = 8)
    {
        CLongPedalChunkData* pedal = CLongPedalChunkData::CreateLongPedalUndoable(
            nullptr, kind, *grid.Measure(0, 0), 4000, *grid.Measure(1, 0), 20000);
        if (pedal)
            pedal->RebuildMeasureChunks();
        return pedal;
    }

    CSymbolFixture grid{3, 2};
};

// Collects the values a step sends, in order, and checks on the way that each event goes to
// controller 64, the sustain pedal in MIDI.
std::vector<int> Values(const IControlChange& change)
{
    std::vector<int> values;
    for (int i = 0; i < change.GetEventCount(); ++i) {
        values.push_back(change.GetEventValue(i));
        EXPECT_EQ(change.GetControllerNumber(), 64);
    }
    return values;
}

TEST_F(LongPedals, StepsSendTheirControllerValues)
{
    CLongPedalChunkData* pedal = Pedal();
    ASSERT_NE(pedal, nullptr);
    ASSERT_EQ(pedal->GetSteps().size(), 2u);
    CLongPedalStepChunk* first = pedal->GetSteps()[0];
    CLongPedalStepChunk* last = pedal->GetSteps()[1];
    // Events come in groups, one group per voice for four voices. The first step sends 0 and 127
    // for each, so event 3 belongs to voice 3 / 2 = 1. The last step sends a single 0 for each, so
    // event 3 belongs to voice 3.
    EXPECT_EQ(Values(*first), (std::vector<int>{0, 127, 0, 127, 0, 127, 0, 127}));
    EXPECT_EQ(first->GetEventVoice(3), 1);
    EXPECT_EQ(Values(*last), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(last->GetEventVoice(3), 3);
    // Goes in at 2000 in the second system, ahead of the last step at 20000 in the same measure,
    // so it must land at index 1.
    CLongPedalStepChunk* middle = CLongPedalChunkData::InsertStepUndoable(nullptr, *grid.Measure(1, 0), 2000, *pedal);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(pedal->GetSteps()[1], middle) << "kept in order";
    // A step in the middle sends three values per voice, 0, 0 and 127, which makes 12 events;
    // event 5 belongs to voice 5 / 3 = 1.
    EXPECT_EQ(Values(*middle), (std::vector<int>{0, 0, 127, 0, 0, 127, 0, 0, 127, 0, 0, 127}));
    EXPECT_EQ(middle->GetEventVoice(5), 1);
    // A step without a pedal sends nothing.
    CLongPedalStepChunk loose(1);
    EXPECT_EQ(loose.GetEventCount(), 0);
}

TEST_F(LongPedals, AStepsVisitorInTheBracedStaffFollowsIt)
{
    CLongPedalChunkData* pedal = Pedal();
    CLongPedalStepChunk* step = pedal->GetSteps()[0];
    ASSERT_EQ(step->GetVisitors().size(), 1u);
    CLongPedalStepVisitingChunk* visitor = step->GetVisitors()[0];
    // The step is on staff 0 and its visitor stands in the same system on staff 1, sending as many
    // events as the step itself.
    EXPECT_EQ(visitor->GetMeasure(), grid.Measure(0, 1));
    EXPECT_EQ(visitor->GetEventCount(), 8);
    step->MoveUndoable(nullptr, 9000);
    ASSERT_EQ(step->GetVisitors().size(), 1u);
    // The visitor is fetched again after the move instead of using the old pointer, since a move
    // may replace it. There must still be exactly one.
    EXPECT_EQ(step->GetVisitors()[0]->GetXPosition(), 9000);
    // Visitors are never stored.
    const std::vector<uint8_t> image = CSymbolFixture::Image(*grid.Measure(0, 1));
    EXPECT_EQ(std::search(image.begin(), image.end(), std::begin("lpv~"), std::begin("lpv~") + 4), image.end());
    // Without the grand-staff bits staff 0 has no partner, and relinking the pedals takes the
    // visitor away.
    grid.Staff(0)->SetBracketing(7);
    grid.Staff(0)->RelinkPedals();
    EXPECT_TRUE(step->GetVisitors().empty());
}

TEST_F(LongPedals, StepsReadInAnyOrderAreSorted)
{
    CLongPedalChunkData* pedal = Pedal();
    CLongPedalStepChunk* middle = CLongPedalChunkData::InsertStepUndoable(nullptr, *grid.Measure(0, 0), 12000, *pedal);
    ASSERT_NE(middle, nullptr);
    std::vector<uint8_t> body = DataBody(*pedal);
    // The final 12 bytes are the ids of the three steps, four bytes each, so the ids begin at byte
    // 25.
    ASSERT_EQ(body.size(), 13u + 2 + 4 + 4 + 2 + 12);
    // The ids last to first.
    std::vector<uint8_t> reversed(body.begin(), body.begin() + 25);
    // Copies the ids from the back: bytes 33 to 36 for i = 2, then 29 to 32, then 25 to 28.
    for (int i = 2; i >= 0; --i)
        reversed.insert(reversed.end(), body.begin() + 25 + 4 * i, body.begin() + 29 + 4 * i);
    // A copy of the list, because RemoveStep changes the pedal's own list while the loop below
    // runs over this one.
    const std::vector<CLongPedalStepChunk*> steps = pedal->GetSteps();
    CLongPedalChunkData loaded(99, 0);
    ReadDataBody(loaded, reversed);
    // The steps leave the live pedal first, so that they are free to join another one.
    for (CLongPedalStepChunk* step : steps)
        pedal->RemoveStep(step);
    // The steps arrive last to first as well, each naming data id 99, the id of the loaded pedal.
    // Neither the order of the ids nor the order of linking may show in the result.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        (*it)->SetPendingDataId(99);
        loaded.Link(*it);
    }
    EXPECT_EQ(loaded.GetSteps(), steps);
    EXPECT_EQ(loaded.GetKind(), 8);
    // The steps still live in their measures, while the loaded pedal is a local that ends here, so
    // they are detached before it goes.
    for (CLongPedalStepChunk* step : steps)
        loaded.RemoveStep(step);
}

TEST_F(LongPedals, APastedBracketKeepsKindPositionAndHeight)
{
    CLongPedalChunkData* pedal = Pedal(7);
    pedal->ChangePositionUndoable(nullptr, 0x087FE000);
    pedal->ChangeMainValueUndoable(nullptr, 3000);
    CopyMap map;
    // Both systems need an entry, since the two steps stand in different measures; each maps from
    // staff 0 to staff 2 of the same system.
    map.measures = {{grid.Measure(0, 0), grid.Measure(0, 2)}, {grid.Measure(1, 0), grid.Measure(1, 2)}};
    pedal->CopyToStaff(*grid.Staff(2), nullptr, map, 0);
    const std::vector<CLongPedalChunkData*> copies = DataOf<CLongPedalChunkData>(*grid.Staff(2));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->GetKind(), 7);
    EXPECT_EQ(copies[0]->GetPositionWord(), 0x087FE000);
    EXPECT_EQ(copies[0]->GetHeight(), 3000);
    ASSERT_EQ(copies[0]->GetSteps().size(), 2u);
    // The second step follows its own measure into the second system and keeps its x of 20000.
    EXPECT_EQ(copies[0]->GetSteps()[1]->GetMeasure(), grid.Measure(1, 2));
    EXPECT_EQ(copies[0]->GetSteps()[1]->GetXPosition(), 20000);
}

TEST_F(LongPedals, DeletingAStepOfTwoDeletesThePedalAndUndoBringsItBack)
{
    CLongPedalChunkData* pedal = Pedal();
    const int32_t id = pedal->GetId();
    const std::vector<uint8_t> before = grid.Bytes();
    CEditTransaction& t = grid.Transaction();
    // A pedal needs two steps, so removing one of only two takes the whole pedal, including the
    // other step in the first measure. The pedal pointer is not used after this.
    EXPECT_TRUE(pedal->GetSteps()[1]->DeleteUndoable(&t, 0));
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(grid.Measure(0, 0)->FindFirstChunk(CLongPedalStepChunk::kTag), nullptr);
    grid.History().Undo();
    auto* back = dynamic_cast<CLongPedalChunkData*>(grid.Staff(0)->FindLongChunkData(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetSteps().size(), 2u);
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
}

TEST_F(LongPedals, AStepDestroyedWithItsMeasureLeavesThePedal)
{
    // Found by the fuzzer: the step left its pedal only from the marker's
    // destructor, when it was no longer a step.
    CLongPedalChunkData* pedal = Pedal();
    CLongPedalStepChunk* step = pedal->GetSteps()[1];
    ASSERT_EQ(step->GetVisitors().size(), 1u);
    // The visitor's measure is noted first, since the visitor disappears with its step.
    CMeasure* visited = step->GetVisitors()[0]->GetMeasure();
    // Unlike an undoable deletion, removing the chunk directly keeps the pedal, with one step and
    // incomplete.
    grid.Measure(1, 0)->RemoveChunk(step);
    ASSERT_EQ(pedal->GetSteps().size(), 1u);
    EXPECT_FALSE(pedal->IsComplete());
    EXPECT_EQ(visited->FindFirstChunk(CLongPedalStepVisitingChunk::kTag), nullptr);
}

TEST(MeasureDrawX, HalfAPositionIsHalfTheContentWidth)
{
    CSymbolFixture grid(1, 1);
    const CMeasure* measure = grid.Measure(0, 0);
    // Positions count in 32768ths of the content width, so 16384 is one half. Position 0 is the
    // left edge of the content, not of the measure.
    EXPECT_EQ(measure->PositionToDrawX(16384), measure->GetContentLeft() + measure->GetContentWidth() / 2);
    EXPECT_EQ(measure->PositionToDrawX(0), measure->GetContentLeft());
}

// ---------------------------------------------------------------- every kind in one file

TEST(SpanningFile, EveryKindSavesReadsAndSavesIdentically)
{
    CEnfTestScore source;
    CSystemManager& grid = source.Score().GetPart(0)->GetSystemManager();
    grid.GetStaff(0)->SetBracketing(7 | kGrandStaffTop);
    grid.GetStaff(1)->SetBracketing(7 | kGrandStaffBottom);
    CEditTransaction* t = source.doc.GetEditTransaction();
    t->Begin(44164);
    // Puts a single head on a stem of voice 0 in a column of its own, in the first staff of the
    // given system. It records into the transaction opened above.
    const auto note = [&](int system, int32_t x, int32_t step) {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(t, grid.GetSystem(system)->GetMeasure(0), x);
        return InsertNoteUndoable(t, GetOrInsertVoiceStem(t, column, 0, 4), kOwnStaffCode | step);
    };
    CNoteChunk* a = note(0, 8000, 0x8002);
    CNoteChunk* b = note(0, 16000, 0x8004);
    CNoteChunk* c = note(1, 8000, 0x8006);
    CNoteChunk* d = note(1, 16000, 0x8003);
    CMeasure* first = grid.GetSystem(0)->GetMeasure(0);
    CMeasure* second = grid.GetSystem(1)->GetMeasure(0);
    CMeasure* third = grid.GetSystem(2)->GetMeasure(0);
    ASSERT_NE(CAccelerandoChunkData::CreateAccelerandoUndoable(t, *first, 2000, *second, 20000, 4), nullptr);
    CCrescendoChunkData* cresc = CCrescendoChunkData::CreateCrescendoUndoable(t, *first, 2000, *third, 3000, 2);
    ASSERT_NE(cresc, nullptr);
    cresc->SetTextUndoable(t, "dim.");
    ASSERT_NE(CHairpinChunkData::CreateHairpinUndoable(t, *first, 7000, *second, 17000, 1), nullptr);
    ASSERT_NE(CAll8ChunkData::CreateOctaveLineUndoable(t, *second, 1000, *third, 5000, 6), nullptr);
    // The trill spans just 2 units, from 7999 to 8001, around the note at 8000.
    ASSERT_NE(CTrillChunkData::CreateTrillUndoable(t, *first, 7999, *first, 8001), nullptr);
    ASSERT_NE(COssiaChunkData::CreateOssiaUndoable(t, *third, 0, *third, 0x7FFF), nullptr);
    ASSERT_NE(CLongPedalChunkData::CreateLongPedalUndoable(t, 8, *first, 1000, *third, 9000), nullptr);
    // Runs from the note at 8000 to the one at 16000, as the check on the second note's incoming
    // glissando confirms below.
    ASSERT_TRUE(a->InsertGlissandoUndoable(t));
    ASSERT_NE(CLongTremoloChunkData::CreateLongTremoloUndoable(t, *c->GetStem(), *d->GetStem()), nullptr);
    EXPECT_EQ(a->GetGlissandoOut()->GetTag(), CGlissChunkData::kTag);
    EXPECT_NE(b->GetGlissandoIn(), nullptr);
    t->End();
    grid.GetStaff(0)->UpdateLongChunkData();

    // The comparison is between the second save and the third, not with the first: what has been
    // read once must be written the same way from then on.
    CLoadedDocument once(SaveToBytes(source.Score()));
    ASSERT_TRUE(once.loaded);
    const std::vector<uint8_t> saved = SaveToBytes(once.Score());
    CLoadedDocument twice(saved);
    ASSERT_TRUE(twice.loaded);
    EXPECT_TRUE(SameBytes(SaveToBytes(twice.Score()), saved));

    const CStaff& staff = *twice.Score().GetPart(0)->GetSystemManager().GetStaff(0);
    // One entry for each of the nine kinds created above, and no extra or lost one.
    EXPECT_EQ(staff.GetLongChunkData().size(), 9u);
    ASSERT_EQ(DataOf<CCrescendoChunkData>(staff).size(), 1u);
    EXPECT_EQ(DataOf<CCrescendoChunkData>(staff)[0]->GetText(), "dim.");
    // From the first system to the third, so one piece in each of three systems.
    EXPECT_EQ(DataOf<CCrescendoChunkData>(staff)[0]->GetPieceCount(), 3);
    ASSERT_EQ(DataOf<CGlissChunkData>(staff).size(), 1u);
    EXPECT_TRUE(DataOf<CGlissChunkData>(staff)[0]->IsComplete());
    ASSERT_EQ(DataOf<CLongTremoloChunkData>(staff).size(), 1u);
    EXPECT_TRUE(DataOf<CLongTremoloChunkData>(staff)[0]->IsComplete());
    ASSERT_EQ(DataOf<CLongPedalChunkData>(staff).size(), 1u);
    const CLongPedalChunkData* pedal = DataOf<CLongPedalChunkData>(staff)[0];
    ASSERT_EQ(pedal->GetSteps().size(), 2u);
    // Visitors are not part of the stored data, so this one was made anew while reading, from the
    // bracketing of the two staves.
    EXPECT_EQ(pedal->GetSteps()[0]->GetVisitors().size(), 1u) << "the braced staff gets a visitor";
    ASSERT_EQ(DataOf<CAll8ChunkData>(staff).size(), 1u);
    EXPECT_EQ(DataOf<CAll8ChunkData>(staff)[0]->GetKind(), 6);
}

} // namespace

}  // namespace member_spans_test
