// Placed marks, tempo marks and the shared tool rule: kinds in range from
// constructors and files, stored bodies, widths, deletes that undo to the
// byte, pastes and the tempo arithmetic.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "score/edit/MeasureOperations.h"
#include "score/edit/PlacedOperations.h"
#include "score/EnfTestScore.h"
#include "score/Score.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/RecordingPasteMap.h"
#include "score/symbols/SymbolFixture.h"
#include "settings/PropertiesOwner.h"

namespace {

// Reads a body into a fresh chunk as a file of the version would.
template <class T>
void ReadBody(T& chunk, const std::vector<uint8_t>& body, uint16_t version = 586)
{
    // The version tells the chunk which fields to expect in the body. Passing an older one, as the
    // metronome test does with 521, makes it read that layout.
    CEnfReadStream stream(body, version);
    chunk.Read(stream);
}

// Gives each test a fresh grid of two staves and two systems, with the first measure at hand.
class PlacedMarks : public ::testing::Test {
protected:
    CSymbolFixture grid{2, 2};
    // Members are initialised in the order they are declared, so this must stay below the grid it
    // is taken from.
    CMeasure* measure = grid.Measure(0, 0);
};

} // namespace

TEST_F(PlacedMarks, DynamicsKindsAreClampedFromConstructorAndFile)
{
    CDynaSymbolChunk mark(1, 20);
    // Kinds run from 0 to 15, so 20 comes down to 15, and -3 below goes up to 0.
    EXPECT_EQ(mark.GetKind(), 15);
    EXPECT_EQ(mark.GetVolume(), 80); // setting 1046's default
    EXPECT_EQ(mark.GetWidth(), 2);
    EXPECT_EQ(CDynaSymbolChunk(2, -3).GetKind(), 0);

    // A stored kind outside the table is brought into it on reading.
    std::vector<uint8_t> body = BodyOf(mark);
    // Skips three four-byte fields and the one-byte hidden flag, which puts the kind at offset 13.
    // It is two bytes long with the high byte first, so 0x01 0x2C reads as 300.
    const std::size_t kindAt = 4 + 4 + 4 + 1;
    body[kindAt] = 0x01;
    body[kindAt + 1] = 0x2C; // 300
    CDynaSymbolChunk read(3, 0);
    ReadBody(read, body);
    EXPECT_EQ(read.GetKind(), 15);
    // The stored kind is signed. Read as unsigned, 0xFFFF would be 65535 and end at 15 instead of
    // 0.
    body[kindAt] = 0xFF;
    body[kindAt + 1] = 0xFF; // -1
    ReadBody(read, body);
    EXPECT_EQ(read.GetKind(), 0);

    // Tempo words keep to 1-9 the same way.
    CTempoSymbolChunk word(4, 3);
    std::vector<uint8_t> wordBody = BodyOf(word);
    // The tempo word's kind sits at the same offset. Zero is raised to 1, and 0x63, which is 99,
    // is lowered to 9.
    wordBody[kindAt] = 0x00;
    wordBody[kindAt + 1] = 0x00;
    CTempoSymbolChunk readWord(5, 3);
    ReadBody(readWord, wordBody);
    EXPECT_EQ(readWord.GetKind(), 1);
    wordBody[kindAt + 1] = 0x63;
    ReadBody(readWord, wordBody);
    EXPECT_EQ(readWord.GetKind(), 9);
    EXPECT_EQ(readWord.GetWidth(), 6);
}

TEST_F(PlacedMarks, InsertedDynamicsTakeTheirVolumeFromTheApplicationSettings)
{
    // The document's settings owner answers; tests install their own.
    struct CVelocities : IPropertiesOwner {
        CVelocities()
        {
            BeginSettingSet(false);
            // The setting number is 1031 plus the kind in both places shown here: 1039 for kind 8,
            // and 1046 for kind 15 in the test above.
            DefineInt(1039, false, 101); // kind 8, "f"
        }
    } settings;
    grid.doc.SetApplicationSettings(&settings);
    CDynaSymbolChunk* mark = InsertDynamicsUndoable(nullptr, measure, 8, 1000);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->GetVolume(), 101);
    // A setting the owner lacks keeps its default.
    EXPECT_EQ(InsertDynamicsUndoable(nullptr, measure, 9, 1500)->GetVolume(), 105);
    // The document holds a plain pointer to a local object that ends with this test, while the
    // grid lives on in the fixture. Without an owner, kind 8 goes back to its default of 95.
    grid.doc.SetApplicationSettings(nullptr);
    EXPECT_EQ(InsertDynamicsUndoable(nullptr, measure, 8, 2000)->GetVolume(), 95);
}

TEST_F(PlacedMarks, CustomTextReplacesTheGlyphAndItsWidth)
{
    CDynaSymbolChunk mark(1, 7); // "mf", width 3
    EXPECT_EQ(mark.GetWidth(), 3);
    mark.SetText("dolce");
    // The width of custom text is its number of characters, five for "dolce". Clearing the text
    // brings back the glyph's own width of 3.
    EXPECT_EQ(mark.GetWidth(), 5);
    EXPECT_EQ(mark.GetUncommonName(), "dolce");
    mark.SetText("");
    EXPECT_EQ(mark.GetWidth(), 3);
    // Kinds without a width of their own keep the last one.
    CDynaSymbolChunk sf(2, 11);
    EXPECT_EQ(sf.GetWidth(), 2);
}

TEST_F(PlacedMarks, DeletingADynamicsMarkUndoesToTheByte)
{
    CDynaSymbolChunk* mark = InsertDynamicsUndoable(nullptr, measure, 5, 4000);
    // Every value that a plain insert wouldn't set is changed before the image is taken, so undo
    // has to restore each of them and not just the chunk.
    mark->SetPositionWord(0x08800A00);
    mark->SetHidden(true);
    mark->SetVolume(70);
    mark->SetText("pp sub.");
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);

    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(mark->DeleteUndoable(t, 0)); });
    EXPECT_EQ(measure->FindFirstChunk(CDynaSymbolChunk::kTag), nullptr);
    grid.History().Undo();
    // Looked up afresh, because the deleted mark's pointer can't be relied on once undo has
    // brought the chunk back.
    auto* back = static_cast<CDynaSymbolChunk*>(measure->FindFirstChunk(CDynaSymbolChunk::kTag));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetVolume(), 70);
    EXPECT_EQ(back->GetText(), "pp sub.");
    EXPECT_TRUE(SameBytes(CSymbolFixture::Image(*measure), before));
}

TEST_F(PlacedMarks, ExpressionAndTempoWordDeletesUndoToTheByte)
{
    CExpressionChunk* expression = InsertExpressionUndoable(nullptr, measure, 3000);
    expression->SetText("espressivo");
    auto* word = static_cast<CTempoSymbolChunk*>(
        InsertSimpleChunkUndoable(nullptr, measure, CTempoSymbolChunk::kTag, 3, 6000));
    word->SetTempoValue(88);
    word->SetText("Adagio molto");
    word->SetHidden(true);
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
    // Both deletes share one transaction, so the single Undo below has to bring both chunks back.
    grid.Act([&](CEditTransaction* t) {
        expression->DeleteUndoable(t, 0);
        word->DeleteUndoable(t, 0);
    });
    EXPECT_EQ(measure->GetChunkCount(), 0);
    grid.History().Undo();
    EXPECT_TRUE(SameBytes(CSymbolFixture::Image(*measure), before));
}

TEST_F(PlacedMarks, RehearsalBodyHoldsTheHiddenFlagTwiceAndItsNumberInRange)
{
    CRehearsalChunk mark(1, 12);
    EXPECT_EQ(mark.GetKind(), 9);
    mark.SetHidden(true);
    const std::vector<uint8_t> body = BodyOf(mark);
    // Measure id, x, position word, hidden, kind (2), hidden again.
    ASSERT_EQ(body.size(), 4u + 4 + 4 + 1 + 2 + 1);
    EXPECT_EQ(body[12], 1);
    EXPECT_EQ(body.back(), 1);
    std::vector<uint8_t> changed = body;
    changed.back() = 0; // the last byte wins
    // Changes the low byte of the kind. The high byte is 0, so the stored value is 42, which
    // reading brings down to 9.
    changed[14] = 42;
    CRehearsalChunk read(2, 0);
    ReadBody(read, changed);
    EXPECT_FALSE(read.IsHidden());
    EXPECT_EQ(read.GetKind(), 9);
    EXPECT_EQ(read.GetToolCommandId(), 16545);
}

TEST_F(PlacedMarks, APasteKeepsXPastTheMeasureEndAndCopiesVolumeAndText)
{
    CDynaSymbolChunk* source = InsertDynamicsUndoable(nullptr, measure, 9, 30000);
    source->SetVolume(111);
    source->SetText("ff!");
    source->SetPositionWord(0x08800800);
    CMeasure* target = grid.Measure(1, 1);
    CRecordingPasteMap map;
    CSimpleMeasureChunk* copy = nullptr;
    // The last argument is added to the source's x: 30000 + 5000 = 35000. The sum is kept as it is
    // and not pulled back into the measure.
    grid.Act([&](CEditTransaction* t) { copy = source->CloneIntoMeasureUndoable(target, t, &map, 5000); });
    ASSERT_NE(copy, nullptr);
    auto* pasted = static_cast<CDynaSymbolChunk*>(copy);
    EXPECT_EQ(pasted->GetMeasure(), target);
    EXPECT_EQ(pasted->GetXPosition(), 35000);
    EXPECT_EQ(pasted->GetKind(), 9);
    EXPECT_EQ(pasted->GetVolume(), 111);
    EXPECT_EQ(pasted->GetText(), "ff!");
    EXPECT_EQ(pasted->GetPositionWord(), 0x08800800);
    // The map is keyed by the id of the source, so that other pasted objects can find the copy
    // that replaces it.
    EXPECT_EQ(map.copies.at(source->GetId()), pasted);
    grid.History().Undo();
    EXPECT_EQ(target->FindFirstChunk(CDynaSymbolChunk::kTag), nullptr);
}

TEST_F(PlacedMarks, SimpleInsertRefusesOtherTagsAndReCreatesEmptyTextsAndMarks)
{
    COpSimpleMeasureChunkIns note(*measure, MakeTag("note"), 0, grid.doc.NewObjectId(), 100);
    // An operation made by hand needs its document before it is executed, a step that the tests
    // going through a transaction don't show.
    note.Bind(&grid.doc);
    // Refusal has to come as a false result with nothing added, which the chunk count below
    // confirms for both tags.
    EXPECT_FALSE(note.Execute());
    COpSimpleMeasureChunkIns vert(*measure, MakeTag("vert"), 0, grid.doc.NewObjectId(), 100);
    vert.Bind(&grid.doc);
    EXPECT_FALSE(vert.Execute());
    EXPECT_EQ(measure->GetChunkCount(), 0);

    for (const char* tag : {"temk", "text"}) {
        const int32_t id = grid.doc.NewObjectId();
        // This operation takes the id before the tag, the other way round from the simple insert
        // above. The new chunk must carry exactly that id, as it is searched for by it.
        COpMeasureChunkIns insert(*measure, id, MakeTag(tag), 1234, 0);
        insert.Bind(&grid.doc);
        ASSERT_TRUE(insert.Execute()) << tag;
        CChunk* chunk = measure->FindChunkById(id);
        ASSERT_NE(chunk, nullptr) << tag;
        EXPECT_EQ(chunk->GetTag(), MakeTag(tag));
    }
}

// ---------------------------------------------------------------- tempo

TEST(TempoMarks, BeatLengthsTempoAndTheirLimits)
{
    // Code 4 is the quarter, 16384 units, and code 0 counts as a quarter too. Each step down in
    // code doubles the length and each step up halves it, so code 9 is 16384 / 32 = 512. One dot
    // adds half: 16384 + 8192 = 24576.
    EXPECT_EQ(TempoBeatLength(4, 0), 16384);
    EXPECT_EQ(TempoBeatLength(0, 0), 16384);
    EXPECT_EQ(TempoBeatLength(3, 0), 32768);
    EXPECT_EQ(TempoBeatLength(2, 0), 65536);
    EXPECT_EQ(TempoBeatLength(1, 0), 131072);
    EXPECT_EQ(TempoBeatLength(4, 1), 24576);
    EXPECT_EQ(TempoBeatLength(9, 0), 512);
    // Stored bytes beyond the table: code 10 counts as 9, dots 7 as 6.
    EXPECT_EQ(TempoBeatLength(10, 0), 512);
    EXPECT_EQ(TempoBeatLength(255, 200), TempoBeatLength(9, 6));
    EXPECT_EQ(TempoBeatLength(4, 7), TempoBeatLength(4, 6));
    EXPECT_GT(TempoBeatLength(255, 0), 0);

    const struct {
        int unit, dots, beats, quarter;
    } cases[] = {{4, 1, 80, 120}, {3, 0, 60, 120}, {6, 0, 240, 60}, {4, 0, 120, 120}};
    for (const auto& c : cases) {
        CTempoMarkChunk mark(1);
        mark.SetTempo(c.unit, c.dots, c.beats, true);
        // The tempo in quarters is beats x beat length / 16384. For unit 6, which is 4096 long,
        // 240 beats give 240 x 4096 / 16384 = 60.
        EXPECT_EQ(mark.GetTempo(), c.quarter) << c.unit << "/" << c.dots;
    }
    // A breve with six dots at 65535 beats does not wrap.
    CTempoMarkChunk big(2);
    // Even without the dots the product is 131072 x 65535, about 8.6 billion, so it has to be
    // worked out in more than 32 bits.
    big.SetTempo(1, 6, 65535, true);
    EXPECT_GT(big.GetTempo(), 65535);
    // A sixteenth code from a file (200) divides by a non-zero length.
    CTempoMarkChunk odd(3);
    // Code 200 is treated as code 9, with length 512. Converting 90 quarters into beats divides by
    // that length, so a zero there would end the program.
    odd.SetTempo(200, 0, 120, true);
    EXPECT_TRUE(odd.SetTempoUndoable(nullptr, 90));
}

TEST_F(PlacedMarks, DottedQuarterAt80ReportsAndStores)
{
    CTempoMarkChunk* mark = InsertTempoMarkUndoable(nullptr, measure, 100, grid.doc.NewObjectId());
    ASSERT_NE(mark, nullptr);
    mark->SetTempo(4, 1, 80, true);
    EXPECT_EQ(mark->GetTempo(), 120);
    // The argument is in quarters and is converted to the mark's own beat: 90 x 16384 / 24576 =
    // 60. Unit and dots stay as they are.
    grid.Act([&](CEditTransaction* t) { mark->SetTempoUndoable(t, 90); });
    EXPECT_EQ(mark->GetBeatsPerMinute(), 60);
    EXPECT_EQ(mark->GetBeatUnit(), 4);
    EXPECT_EQ(mark->GetDots(), 1);
    grid.History().Undo();
    EXPECT_EQ(mark->GetBeatsPerMinute(), 80);
}

TEST_F(PlacedMarks, ATempoFollowsTheDocumentDefault)
{
    auto* word = static_cast<CTempoSymbolChunk*>(
        InsertSimpleChunkUndoable(nullptr, measure, CTempoSymbolChunk::kTag, 42, 100));
    // The requested kind 42 is brought down to the highest one, which is the a tempo word.
    EXPECT_EQ(word->GetKind(), CTempoSymbolChunk::kATempo);
    // A stored value of 0 means the word has no tempo of its own, so GetTempo asks the score each
    // time. That is why the later changes to the score show without touching the word.
    EXPECT_EQ(word->GetTempoValue(), 0);
    grid.doc.GetScore()->SetTempo(4, 0, 100);
    EXPECT_EQ(word->GetTempo(), 100);
    // 50 halves are 100 quarters, so the answer stays the same. The dotted quarter at 60 below
    // gives 60 x 1.5 = 90.
    grid.doc.GetScore()->SetTempo(3, 0, 50);
    EXPECT_EQ(word->GetTempo(), 100);
    grid.doc.GetScore()->SetTempo(4, 1, 60);
    EXPECT_EQ(word->GetTempo(), 90);
    // A value of its own takes precedence over the score's tempo.
    word->SetTempoValue(72);
    EXPECT_EQ(word->GetTempo(), 72);
    EXPECT_EQ(CTempoSymbolChunk(1, 0).GetKind(), 1);
    EXPECT_EQ(CTempoSymbolChunk(1, 0).GetWidth(), 5);
    EXPECT_EQ(CTempoSymbolChunk::DefaultTempo(measure, 8), 240);
}

TEST_F(PlacedMarks, AVersion521MetronomeMarkHasNoBoxByteAndIsBoxed)
{
    // The pool outlives the chunks that hold its items.
    CChunkRect::Pool pool;
    CTempoMarkChunk mark(1);
    mark.SetTempo(3, 0, 66, false);
    std::vector<uint8_t> body = BodyOf(mark);
    // Files before 582 have no hidden byte in the base part, before 522 no box flag.
    body.pop_back();
    // Offset 12 follows the three four-byte fields and holds the hidden flag. The box flag removed
    // just before was the last byte.
    body.erase(body.begin() + 12);
    CTempoMarkChunk old(2);
    ReadBody(old, body, 521);
    // With no flag in the body the mark counts as boxed, although the one it was made from is not.
    // The beats read as 66 show that the remaining fields still line up.
    EXPECT_TRUE(old.IsBoxed());
    EXPECT_EQ(old.GetBeatsPerMinute(), 66);
    CTempoMarkChunk current(3);
    ReadBody(current, BodyOf(mark), 522);
    EXPECT_FALSE(current.IsBoxed());
    // An unboxed mark makes no bounds item.
    std::vector<int32_t> items;
    current.CreateRectItem(pool, 100, 40, items);
    EXPECT_TRUE(items.empty());
    old.CreateRectItem(pool, 100, 40, items);
    ASSERT_EQ(items.size(), 1u);
    // With x 100 and 40 as the size passed in, the left edge lies half of it before x, 100 - 20,
    // and the right edge eight times it after, 100 + 320.
    EXPECT_EQ(pool[items[0]].Left(), 80);
    EXPECT_EQ(pool[items[0]].Right(), 420);
}

TEST(PlacedMarkItems, PositionWordsAndStepsAreClampedInBoundsItems)
{
    CChunkRect::Pool pool;
    CDynaSymbolChunk mark(1, 5);
    mark.SetPositionWord(0x7FFFFF00);
    std::vector<int32_t> items;
    mark.CreateRectItem(pool, 0x7FFFFFF0, 1000, items);
    ASSERT_EQ(items.size(), 1u);
    // Adding to a word or an x this close to the limit would overflow, so both stop at the largest
    // 32-bit value. The bottom only subtracts 0x100 from the position word and needs no limit.
    EXPECT_EQ(pool[items[0]].TopWord(), 0x7FFFFFFF);
    EXPECT_EQ(pool[items[0]].Right(), 0x7FFFFFFF);
    EXPECT_EQ(pool[items[0]].BottomWord(), 0x7FFFFE00);
}

// ---------------------------------------------------------------- tool rule

TEST(PlacedMarkTools, OneTableOverTheSharedRule)
{
    // Per class: a tool of its own, a foreign tool, and which of rules 3-6 hold.
    struct Row {
        const char* name;
        CChunk* chunk;
        int32_t own;
        // Expected answers for the flags 0x10 with the class's own tool, 0x100 and 0x100000 with a
        // foreign tool, and 0x10010 with no tool, in that order.
        bool place, layer, any, erase;
    };
    CDynaSymbolChunk dynamics(1, 5);
    CExpressionChunk expression(2);
    CBreathChunk breath(3);
    CRehearsalChunk rehearsal(4, 2);
    CTempoMarkChunk mark(5);
    CTempoSymbolChunk word(6, 1);
    CPedalChunk pedal(7, 1);
    const Row rows[] = {
        {"dyns", &dynamics, 16558, true, true, true, true},
        {"expr", &expression, 16563, true, true, true, true},
        {"brth", &breath, 16551, false, true, false, true},
        {"fing", &rehearsal, 16540, false, true, false, true},
        {"temk", &mark, 16528, false, true, true, true},
        {"temp", &word, 16562, false, true, true, true},
        {"pedl", &pedal, 16533, false, true, false, true},
    };
    // Must differ from each tool in the own column, or the refusals below would fail.
    constexpr int32_t kForeign = 16400;
    for (const Row& row : rows) {
        CChunk& chunk = *row.chunk;
        SCOPED_TRACE(row.name);
        // A last argument of 1 accepts a foreign tool even with no flags set, while the same call
        // with 0 is refused.
        EXPECT_TRUE(chunk.AcceptsTool(nullptr, 0, kForeign, 1));
        EXPECT_FALSE(chunk.AcceptsTool(nullptr, 0, kForeign, 0));
        // Under 0x40, tool 0 stands for no particular tool and is accepted like the class's own. A
        // foreign one is refused.
        EXPECT_TRUE(chunk.AcceptsTool(nullptr, 0x40, 0, 0));
        EXPECT_TRUE(chunk.AcceptsTool(nullptr, 0x40, row.own, 0));
        EXPECT_FALSE(chunk.AcceptsTool(nullptr, 0x40, kForeign, 0));
        EXPECT_EQ(chunk.AcceptsTool(nullptr, 0x10, row.own, 0), row.place);
        EXPECT_FALSE(chunk.AcceptsTool(nullptr, 0x10, kForeign, 0));
        EXPECT_EQ(chunk.AcceptsTool(nullptr, 0x100, kForeign, 0), row.layer);
        EXPECT_EQ(chunk.AcceptsTool(nullptr, 0x100000, kForeign, 0), row.any);
        // The flags include the 0x10 bit, under which some of these classes refuse even their own
        // tool. With the higher bit added, tool 0 is accepted by all seven.
        EXPECT_EQ(chunk.AcceptsTool(nullptr, 0x10010, 0, 0), row.erase);
        EXPECT_FALSE(chunk.AcceptsTool(nullptr, 0x10010, kForeign, 0));
    }
    // Tools ids by kind.
    EXPECT_EQ(CDynaSymbolChunk(9, 13).GetToolCommandId(), 16554);
    // The ids don't follow the kinds by a fixed offset: 13 gives 16554 and 11 gives 16513.
    EXPECT_EQ(CDynaSymbolChunk(9, 11).GetToolCommandId(), 16513);
    EXPECT_EQ(CPedalChunk(9, 0).GetToolCommandId(), 16533);
    EXPECT_EQ(CPedalChunk(9, 1).GetToolCommandId(), 16532);
    EXPECT_EQ(CTempoSymbolChunk(9, 9).GetToolCommandId(), 16562);
}
