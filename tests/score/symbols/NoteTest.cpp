/*
 * Checks how a head's sounding pitch follows from step, clef, key and signs, how its record is
 * read and written, and how it links to a stem. The grid-based pitch tests place their heads
 * first, then refresh the measure's context and only then read pitches, since a sign affects the
 * heads after it. The record tests build a body by hand, read it and compare the fields or the
 * bytes written back. The last tests move a head between stems and drive it through numbered
 * parameters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NoteStemFixture.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"

namespace {

// ---------------------------------------------------------------- pitch

TEST(NotePitch, TrebleBottomLineAndMiddleC)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* e4 = grid.AddSingleNote(measure, 1000, Own(0x8000));
    CNoteChunk* c4 = grid.AddSingleNote(measure, 2000, Own(0x7FFE));
    measure->UpdateClefAndKeyContext();
    EXPECT_EQ(e4->GetMidiPitch(false), 64);
    EXPECT_EQ(c4->GetMidiPitch(false), 60);
    // Index 35 is 5 * 7 + 0, a C, and maps to 5 * 12 = 60; E lies two steps on, at 37.
    EXPECT_EQ(c4->ComputeDiatonicIndex(), 35);
    EXPECT_EQ(e4->ComputeDiatonicIndex(), 37);
}

struct PitchCase {
    const char* name;
    int clef;
    int keyCount;
    int keyKind;
    // Heads in successive columns: pitch word step and accidental byte.
    std::vector<std::pair<int32_t, int>> heads;
    // The sound expected of the head at the same index, so both lists need the same length.
    std::vector<int> pitches;
};

class NotePitchTable : public ::testing::TestWithParam<PitchCase> {};

TEST_P(NotePitchTable, SoundsThroughClefKeyAndAccidentals)
{
    const PitchCase& c = GetParam();
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    grid.Act([&](CEditTransaction* t) {
        InsertClefUndoable(t, measure, 0, t->NewObjectId())->ChangeKindUndoable(t, c.clef);
        if (c.keyCount > 0)
            InsertKeySignatureUndoable(t, t->NewObjectId(), measure)
                ->ChangeUndoable(t, c.keyCount, c.keyKind, true);
    });
    std::vector<CNoteChunk*> heads;
    int32_t x = 1000;
    // Each head gets a column 1000 further on, so the table's order is the left-to-right order in
    // which signs carry.
    for (const auto& [step, accidental] : c.heads) {
        heads.push_back(grid.AddSingleNote(measure, x, Own(step), accidental));
        x += 1000;
    }
    measure->UpdateClefAndKeyContext();
    for (std::size_t i = 0; i < heads.size(); ++i)
        EXPECT_EQ(heads[i]->GetMidiPitch(false), c.pitches[i]) << c.name << " head " << i;
}

// In TrebleThreeFlats, step 0x8004 is B, 71 without the key and 70 with it. In DoubleSigns, 48
// lowers that B by two to 69, and 192 raises C from 60 to 62, which the next head on the step
// keeps. In NaturalInSharpKey, the natural holds the second F at 65 while the F an octave up stays
// at 78.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotePitchTable,
    ::testing::Values(
        PitchCase{"TrebleNoKey", kClefTreble, 0, 0, {{0x8000, 0}, {0x7FFE, 0}, {0x8008, 0}}, {64, 60, 77}},
        PitchCase{"TrebleTwoSharps", kClefTreble, 2, kSharpKind,
                  {{0x8008, 0}, {0x8005, 0}, {0x8000, 0}, {0x8001, 0}}, {78, 73, 64, 66}},
        PitchCase{"TrebleThreeFlats", kClefTreble, 3, kFlatKind,
                  {{0x8004, 0}, {0x8000, 0}, {0x8003, 0}, {0x8007, 0}}, {70, 63, 68, 75}},
        PitchCase{"BassNoKey", kClefBass, 0, 0, {{0x8000, 0}, {0x8004, 0}, {0x8008, 0}}, {43, 50, 57}},
        PitchCase{"BassOneFlat", kClefBass, 1, kFlatKind, {{0x8002, 0}, {0x8009, 0}}, {46, 58}},
        PitchCase{"BassTwoSharps", kClefBass, 2, kSharpKind, {{0x8001, 0}, {0x8006, 0}}, {45, 54}},
        // A sharp holds for the rest of the measure in its octave only; a
        // natural cancels it; a courtesy sign changes nothing.
        PitchCase{"AccidentalsCarry", kClefTreble, 0, 0,
                  {{0x8001, 128}, {0x8001, 0}, {0x8008, 0}, {0x8001, 8}, {0x8001, 132}, {0x8001, 0}},
                  {66, 66, 77, 65, 65, 65}},
        PitchCase{"DoubleSigns", kClefTreble, 0, 0, {{0x8004, 48}, {0x7FFE, 192}, {0x7FFE, 0}}, {69, 62, 62}},
        PitchCase{"NaturalInSharpKey", kClefTreble, 2, kSharpKind,
                  {{0x8001, 8}, {0x8001, 0}, {0x8008, 0}, {0x8001, 132}}, {65, 65, 78, 65}},
        PitchCase{"CourtesySharpInSharpKey", kClefTreble, 2, kSharpKind, {{0x8001, 132}}, {66}}),
    [](const ::testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

TEST(NotePitch, WithoutClefTheStepSoundsAndNegativeIndexGivesZero)
{
    // A head on its stem without a column has no clef: the raw step.
    CStemChunk stem(1, 4, 0);
    auto head = std::make_unique<CNoteChunk>(2, Own(0x3C), 0);
    ASSERT_TRUE(head->SetStem(&stem));
    // The stem holds the head from here on; without the release, the unique_ptr would destroy a
    // head the stem still lists.
    CNoteChunk* note = head.release();
    EXPECT_EQ(note->GetMidiPitch(false), 0x3C);

    // Far below the clef's range the index is negative: pitch 0, and the
    // accidental pass leaves the state alone.
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* low = grid.AddSingleNote(measure, 1000, Own(0x10), 128);
    // The top bit makes this pitch word negative as an int32_t, an extreme for the index
    // arithmetic, which must still end at pitch 0.
    CNoteChunk* lowest = grid.AddSingleNote(measure, 2000, static_cast<int32_t>(0x80000000u | kOwnStaffCode), 48);
    measure->UpdateClefAndKeyContext();
    EXPECT_LT(low->ComputeDiatonicIndex(), 0);
    EXPECT_EQ(low->GetMidiPitch(false), 0);
    EXPECT_EQ(lowest->GetMidiPitch(false), 0);
    low->RefreshAlterationCache();
    // The head carries sign 128, which would count as +1, yet its cache stays 0 because of the
    // negative index.
    EXPECT_EQ(low->GetAlterationCache(), 0);
}

TEST(NotePitch, CourtesySharpWithoutKeySoundsNatural)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* f = grid.AddSingleNote(measure, 1000, Own(0x8001), 132);
    measure->UpdateClefAndKeyContext();
    EXPECT_EQ(f->GetMidiPitch(false), 65);
    // 132 is a sharp that changes no pitch by itself; 128 is one that does, and raises F from 65
    // to 66 once the context is refreshed.
    f->SetParam(CNoteChunk::kParamAccidental, 128);
    measure->UpdateClefAndKeyContext();
    EXPECT_EQ(f->GetMidiPitch(false), 66);
}

TEST(NotePitch, AccidentalTableHelpers)
{
    EXPECT_EQ(AccidentalAlteration(32), -1);
    EXPECT_EQ(AccidentalAlteration(48), -2);
    EXPECT_EQ(AccidentalAlteration(129), 1);
    EXPECT_EQ(AccidentalAlteration(192), 2);
    EXPECT_EQ(AccidentalAlteration(8), 0);
    EXPECT_FALSE(IsEffectiveAccidental(132));
    EXPECT_TRUE(IsEffectiveAccidental(8));
    EXPECT_EQ(GetAccidentalExtent(52).width, 8);
    EXPECT_EQ(GetAccidentalExtent(192).above, 1);
    EXPECT_EQ(GetAccidentalExtent(7).width, 0);
    EXPECT_EQ(DiatonicToMidiPitch(35, 0, 0), 60);
    // The second argument is the alteration and the third an octave shift: 60 + 1 - 12 = 49.
    EXPECT_EQ(DiatonicToMidiPitch(35, 1, -1), 49);
    EXPECT_EQ(DiatonicToMidiPitch(-1, 0, 0), 0);
}

// ---------------------------------------------------------------- record

std::vector<uint8_t> NoteBody(int32_t stemId, int32_t word, bool withPitchByte, uint16_t linkCount)
{
    std::vector<uint8_t> bytes;
    Put32(bytes, static_cast<uint32_t>(stemId));
    Put32(bytes, static_cast<uint32_t>(word));
    bytes.push_back(128);  // accidental
    bytes.push_back(37);   // diatonic cache
    bytes.push_back(0xFF); // alteration cache -1
    // Without this byte each later field moves forward by one place, which the reader has to
    // settle by the version.
    if (withPitchByte)
        bytes.push_back(65);
    Put16(bytes, linkCount);
    for (uint16_t i = 0; i < linkCount; ++i)
        Put32(bytes, 100 + i);
    bytes.push_back(90); // velocity
    bytes.push_back(3);  // head kind
    Put16(bytes, 0xFFFF);
    return bytes;
}

TEST(NoteRecord, PitchByteOnlyFromVersion579)
{
    CNoteChunk old(1, 0, 0);
    ReadBody(old, NoteBody(7, Own(0x8001), false, 4), 578);
    EXPECT_EQ(old.GetPitchWord(), Own(0x8001));
    EXPECT_EQ(old.GetAccidental(), 128);
    EXPECT_EQ(old.GetDiatonicCache(), 37);
    EXPECT_EQ(old.GetAlterationCache(), -1);
    EXPECT_EQ(old.GetMidiPitchCache(), 0);
    EXPECT_EQ(old.GetVelocity(), 90);
    EXPECT_EQ(old.GetHeadKind(), 3);
    EXPECT_TRUE(old.IsPendingId(CNoteChunk::kStemList, 7));
    // Link ids run from 100, so 103 is the fourth and last one kept.
    EXPECT_TRUE(old.IsPendingId(CNoteChunk::kLinkList, 103));

    CNoteChunk newer(2, 0, 0);
    ReadBody(newer, NoteBody(7, Own(0x8001), true, 4), 579);
    EXPECT_EQ(newer.GetMidiPitchCache(), 65);
    EXPECT_EQ(newer.GetVelocity(), 90);

    // The 578 body read as 579 runs one byte short: the stream refuses it.
    CNoteChunk shortRecord(3, 0, 0);
    // The newer reader takes the high byte of the link count, 0, for the pitch. The next two
    // bytes, 4 and 0, then read as a count of 1024, so it runs past the end.
    EXPECT_THROW(ReadBody(shortRecord, NoteBody(7, Own(0x8001), false, 4), 579), CCorruptFileError);
}

TEST(NoteRecord, LinkCountReadAsStoredAndWrittenAsFour)
{
    // More ids than four are read past; fewer leave the rest unset.
    CNoteChunk many(1, 0, 0);
    ReadBody(many, NoteBody(7, Own(0x8002), true, 6));
    // A right velocity shows that the fifth and sixth ids were consumed and not mistaken for the
    // fields after them.
    EXPECT_EQ(many.GetVelocity(), 90);
    EXPECT_FALSE(many.IsPendingId(CNoteChunk::kLinkList, 104));
    CNoteChunk none(2, 0, 0);
    ReadBody(none, NoteBody(7, Own(0x8002), true, 0));
    EXPECT_EQ(none.GetHeadKind(), 3);

    // Written: the caches as stored (kept even when out of range), link count 4.
    CNoteChunk note(3, Own(0x8002), 0);
    ReadBody(note, NoteBody(7, Own(0x8002), true, 0));
    const std::vector<uint8_t> body = BodyOf(note);
    // Stem id, pitch word, four single bytes, link count, four link ids, velocity with head kind,
    // and two closing bytes: 34 in all.
    ASSERT_EQ(body.size(), 4u + 4 + 4 + 2 + 16 + 2 + 2);
    EXPECT_EQ(body[9], 37);
    EXPECT_EQ(body[10], 0xFF);
    EXPECT_EQ(body[12], 0);
    EXPECT_EQ(body[13], 4);
}

TEST(NoteRecord, FreshFlagRecomputesCaches)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CNoteChunk* note = grid.AddSingleNote(measure, 1000, Own(0x8001), 128);
    measure->UpdateClefAndKeyContext();
    const std::vector<uint8_t> plain = BodyOf(*note);
    EXPECT_EQ(plain[10], 0);  // the alteration cache as it was
    EXPECT_EQ(plain[11], 66); // the pitch cache is always refreshed
    // Flag 2 recomputes the other caches too: step 0x8001 lies one above the bottom line's 37,
    // hence 38, and sign 128 gives +1.
    const std::vector<uint8_t> fresh = BodyOf(*note, 2);
    EXPECT_EQ(fresh[9], 38);
    EXPECT_EQ(fresh[10], 1);
}

// ---------------------------------------------------------------- stem links

TEST(NoteStemLink, SetStemRefusesTwiceAndMovesBetweenStems)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CStemChunk* first = grid.AddStem(column, 0, 4);
    CStemChunk* second = grid.AddStem(column, 1, 4);
    CNoteChunk* head = grid.AddHead(first, Own(0x8002));
    EXPECT_FALSE(head->SetStem(first));
    EXPECT_FALSE(first->AddNote(head));
    EXPECT_EQ(first->GetHeadCount(), 1);
    EXPECT_FALSE(second->AddNote(head)) << "a head on another stem must leave it first";

    // SetStem takes the head off its old stem as part of the move, which AddNote refuses to do, so
    // the head is not listed by both stems.
    EXPECT_TRUE(head->SetStem(second));
    EXPECT_EQ(first->GetHeadCount(), 0);
    EXPECT_EQ(second->GetFirstNote(), head);
    EXPECT_EQ(head->GetStem(), second);
    // After the move, voice, hidden state and highlight are those of the new stem, which sits in
    // slot 1.
    EXPECT_EQ(head->GetVoice(), 1);
    second->SetHidden(true);
    EXPECT_TRUE(head->IsHidden());
    second->Highlight();
    EXPECT_TRUE(head->IsHighlighted());

    // Deleting itself also takes the head off the stem's list; the pointer is not used afterwards.
    head->DeleteSelf();
    EXPECT_EQ(second->GetHeadCount(), 0);
}

TEST(NoteParams, NumberedParametersAndTieChain)
{
    CNoteStemFixture grid;
    CNoteChunk* note = grid.AddSingleNote(grid.Measure(0, 0), 1000, Own(0x8002));
    note->SetParam(CNoteChunk::kParamPitch, Own(0x8004));
    EXPECT_EQ(note->GetParam(CNoteChunk::kParamPitchWithTies), Own(0x8004));
    // A new pitch must reach the stem too, whose only head decides its top pitch.
    EXPECT_EQ(note->GetStem()->GetTopPitch(), Own(0x8004));
    note->SetParam(CNoteChunk::kParamVelocity, 100);
    note->SetParam(CNoteChunk::kParamHeadKind, 2);
    note->SetParam(CNoteChunk::kParamAccidental, 32);
    EXPECT_EQ(note->GetVelocity(), 100);
    EXPECT_EQ(note->GetHeadKind(), 2);
    EXPECT_EQ(note->GetAccidental(), 32);
    // Number 9 names no parameter: reading it gives 0, and setting it leaves the velocity as it
    // was.
    EXPECT_EQ(note->GetParam(9), 0);
    note->SetParam(9, 5);
    EXPECT_EQ(note->GetParam(CNoteChunk::kParamVelocity), 100);
}

} // namespace
