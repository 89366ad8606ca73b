/*
 * Checks the chunks that hold MIDI events in a measure: their stored bodies, their undoable edits
 * and their pasting. The body tests build bytes by hand, read them into a chunk and expect the
 * same bytes back, or fill a record and look at what is written. The edit tests insert a chunk,
 * change or delete it inside a transaction, and let one undo restore the earlier state. The paste
 * tests clone a chunk by an offset and follow it into the next system or see it refused.
 */
#include <gtest/gtest.h>

#include "SymbolFixture.h"
#include "score/symbols/MidiChunks.h"

namespace {

// The common head of every MIDI chunk body: measure, x, value A, time, channel.
std::vector<uint8_t> Head(int32_t valueA, int32_t time, uint8_t channel)
{
    std::vector<uint8_t> body;
    Put32(body, 0);
    Put32(body, 0x400);
    Put32(body, static_cast<uint32_t>(valueA));
    Put32(body, static_cast<uint32_t>(time));
    body.push_back(channel);
    return body;
}

TEST(MidiChunkRecord, ControllerWithChannelFFHasNoChannel)
{
    // A channel byte of 0xFF reads as -1, and the last check shows that -1 is written back as
    // 0xFF. The controller number comes before its value.
    std::vector<uint8_t> body = Head(0, 21504, 0xFF);
    Put32(body, 64);
    Put32(body, 127);
    CControlEvChunk chunk(1);
    ReadBody(chunk, body);
    EXPECT_EQ(chunk.GetRecord().channel, -1);
    EXPECT_EQ(chunk.GetControllerNumber(), 64);
    EXPECT_EQ(chunk.GetEventValue(0), 127);
    EXPECT_EQ(chunk.GetEventTime(), 21504);
    EXPECT_EQ(BodyOf(chunk), body);
}

TEST(MidiChunkRecord, KeyPressureEndsWithPressureThenKey)
{
    CKeyPressureChunk chunk(1);
    // The record keeps the key in valueB and the pressure in valueC, but the body stores them the
    // other way round, pressure first. Different numbers, 60 and 100, make a swap visible.
    CMidiChunkRecord record = chunk.GetRecord();
    record.channel = 2;
    record.valueB = 60;  // key
    record.valueC = 100; // pressure
    chunk.SetRecord(record);
    const std::vector<uint8_t> body = BodyOf(chunk);
    ASSERT_EQ(body.size(), 17u + 8u);
    std::vector<uint8_t> tail(body.end() - 8, body.end());
    std::vector<uint8_t> expected;
    Put32(expected, 100);
    Put32(expected, 60);
    EXPECT_EQ(tail, expected);
}

// One class of MIDI chunk: the name for the test's title, the tag that picks the class, and the
// bytes that follow the common head.
struct BodyCase {
    const char* name;
    Tag tag;
    std::vector<uint8_t> values;
};

class MidiChunkBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(MidiChunkBodies, RoundTripByteForByte)
{
    std::vector<uint8_t> body = Head(5, 1000, 3);
    body.insert(body.end(), GetParam().values.begin(), GetParam().values.end());
    std::unique_ptr<CMidiChunk> chunk = CreateMidiChunk(GetParam().tag, 1, 0);
    ASSERT_NE(chunk, nullptr);
    ReadBody(*chunk, body);
    // The third field of the head, 5 here, answers to both getters whatever the class.
    EXPECT_EQ(chunk->GetSubKind(), 5);
    EXPECT_EQ(chunk->GetRawValue(), 5u);
    EXPECT_EQ(BodyOf(*chunk), body);
    // Cut short, the body is the stream's error.
    body.pop_back();
    std::unique_ptr<CMidiChunk> again = CreateMidiChunk(GetParam().tag, 2, 0);
    EXPECT_THROW(ReadBody(*again, body), CCorruptFileError);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, MidiChunkBodies,
    ::testing::Values(BodyCase{"chpr", MakeTag("chpr"), {0, 0, 0, 90}},
                      BodyCase{"kepr", MakeTag("kepr"), {0, 0, 0, 90, 0, 0, 0, 61}},
                      BodyCase{"ctrl", MakeTag("ctrl"), {0, 0, 0, 7, 0, 0, 0, 100}},
                      BodyCase{"bend", MakeTag("bend"), {0, 0, 0x20, 0}},
                      BodyCase{"pchg", MakeTag("pchg"), {42}},
                      BodyCase{"meta", MakeTag("meta"), {0, 3, 'a', 'b', 'c'}},
                      BodyCase{"sysx", MakeTag("sysx"), {0, 2, 0xF0, 0xF7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MidiChunkRecord, UnknownTagMakesNoChunk)
{
    // A valid tag of another kind of chunk gives null, not an exception, so callers must check the
    // result.
    EXPECT_EQ(CreateMidiChunk(MakeTag("note"), 1, 0), nullptr);
}

TEST(MidiChunkEdits, SameProgramRecordsNothing)
{
    CSymbolFixture grid;
    CMidiChunkRecord record;
    record.tag = CProgramChangeChunk::kTag;
    record.channel = 1;
    record.valueB = 12;
    // Inserted with a null transaction, so the history is still empty when the edits begin and its
    // size counts those edits alone.
    CMidiChunk* chunk = InsertMidiChunkUndoable(nullptr, grid.Measure(0, 0), grid.doc.NewObjectId(), record);
    ASSERT_NE(chunk, nullptr);
    // 12 + 256 = 268 comes down to 12 in a single byte, the program already set, so no undo step
    // is made. The change to 13 below makes one.
    grid.Act([&](CEditTransaction* t) { chunk->SetProgramUndoable(t, 12 + 256); });
    EXPECT_EQ(grid.History().Size(), 0u);
    grid.Act([&](CEditTransaction* t) { chunk->SetProgramUndoable(t, 13); });
    EXPECT_EQ(grid.History().Size(), 1u);
    EXPECT_EQ(chunk->GetRecord().valueB, 13);
    grid.History().Undo();
    EXPECT_EQ(chunk->GetRecord().valueB, 12);
}

TEST(MidiChunkEdits, DeletingAMetaTextAndUndoingRestoresItsBytes)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CMetaEvChunk* meta = nullptr;
    grid.Act([&](CEditTransaction* t) {
        // The text comes in as UTF-8, where the last letter takes two bytes, and is stored in a
        // single-byte encoding as 0xE9, so five bytes become four. GetText turns it back into
        // UTF-8.
        meta = InsertMetaTextUndoable(t, measure, t->NewObjectId(), 1, 0, "Caf\xC3\xA9");
    });
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->GetRecord().data, (std::vector<uint8_t>{'C', 'a', 'f', 0xE9}));
    EXPECT_EQ(meta->GetText(), "Caf\xC3\xA9");
    // The id is kept because the chunk is gone after the deletion; the restored one is found by
    // id, not through the old pointer.
    const int32_t id = meta->GetId();
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);

    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(meta->DeleteUndoable(t, 0)); });
    EXPECT_EQ(measure->FindChunkById(id), nullptr);
    grid.History().Undo();
    auto* back = dynamic_cast<CMetaEvChunk*>(measure->FindChunkById(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetText(), "Caf\xC3\xA9");
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}

TEST(MidiChunkEdits, ChannelChangeThroughTheVoice)
{
    CSymbolFixture grid;
    CMidiChunkRecord record;
    record.tag = CChanPressureChunk::kTag;
    record.channel = 0;
    CMidiChunk* chunk = InsertMidiChunkUndoable(nullptr, grid.Measure(0, 0), grid.doc.NewObjectId(), record);
    // A MIDI chunk has no voice apart from its channel, so changing the voice sets the channel,
    // and undo puts back the old one.
    grid.Act([&](CEditTransaction* t) { chunk->ChangeVoice(t, 5); });
    EXPECT_EQ(chunk->GetRecord().channel, 5);
    grid.History().Undo();
    EXPECT_EQ(chunk->GetRecord().channel, 0);
}

TEST(MidiChunkPaste, PitchBendCarriesIntoTheNextSystem)
{
    CSymbolFixture grid(1, 2);
    CMidiChunkRecord record;
    record.tag = CPitchBendChunk::kTag;
    record.channel = 0;
    record.valueB = 0x2100;
    CMidiChunk* bend = InsertMidiChunkUndoable(nullptr, grid.Measure(0, 0), grid.doc.NewObjectId(), record);
    // 0x7000 + 0x2000 = 0x9000 passes the measure's end at 0x8000 by 0x1000. That is an eighth of
    // a measure, so the copy lands in the next system at an eighth of the bar length, with x left
    // at 0.
    bend->SetXPosition(0x7000);

    CMidiChunk* copy = nullptr;
    grid.Act([&](CEditTransaction* t) { copy = bend->CloneIntoMeasureUndoable(grid.Measure(0, 0), t, 0x2000); });
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMeasure(), grid.Measure(1, 0));
    EXPECT_EQ(copy->GetRecord().time, grid.Measure(1, 0)->GetBarLength() / 8);
    EXPECT_EQ(copy->GetXPosition(), 0);
    EXPECT_EQ(copy->GetRecord().valueB, 0x2100);

    // No system after the last: no copy.
    grid.Act([&](CEditTransaction* t) {
        // The same offset passes the end again, this time from the last system, so there is
        // nowhere to go and the call returns null.
        EXPECT_EQ(bend->CloneIntoMeasureUndoable(grid.Measure(1, 0), t, 0x2000), nullptr);
    });
}

TEST(MidiChunkPaste, TrackNamesAreNotCopied)
{
    CSymbolFixture grid;
    CMetaEvChunk* name = InsertMetaTextUndoable(nullptr, grid.Measure(0, 0), grid.doc.NewObjectId(),
                                                CMetaEvChunk::kTrackNameType, 0, "Flute");
    ASSERT_NE(name, nullptr);
    grid.Act([&](CEditTransaction* t) {
        // An offset of 0 in the same measure would fit, so it is the track name type that makes
        // the clone fail.
        EXPECT_EQ(name->CloneIntoMeasureUndoable(grid.Measure(0, 0), t, 0), nullptr);
    });
}

} // namespace
