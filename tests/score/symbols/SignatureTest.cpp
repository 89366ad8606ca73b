/*
 * Tests key and time signatures on three levels: bare signature objects whose keys, metres and
 * record bytes are set by hand, signatures standing in a small grid of systems, and edits grouped
 * by Act so that one Undo takes back a whole group. Bare keys are chained by hand where a test
 * needs it, since width and cancelling naturals depend on the previous key. The grid tests follow
 * which signature a bar or system points to as signatures are inserted, changed, deleted and
 * restored. Several undo tests compare the written bytes with an image taken beforehand.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "SymbolFixture.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/TimeSignature.h"

namespace {

// Builds the position word found in the glyph lists: bit 0x80000 over a step number biased by
// 0x8000, so Step(6) is 0x88006. The bias keeps the upper bit intact for small negative steps too.
// In the treble clef step 0 is the bottom line, which puts the F sharp of the top line at 8.
int32_t Step(int value)
{
    return 0x80000 | (0x8000 + value);
}

// ---------------------------------------------------------------- key signatures

TEST(KeySignatureDrawing, ThreeSharpsAfterFiveSharps)
{
    CKeySignatureChunk previous(1);
    previous.SetKey(5, kSharpKind, false);
    CKeySignatureChunk key(2);
    key.SetKey(3, kSharpKind, false);
    key.SetPrevious(&previous);

    // Within one kind only the surplus signs are cancelled: 5 - 3 = 2.
    EXPECT_EQ(key.CountCancelNaturals(), 2);
    const KeySignatureGlyphs glyphs = key.ComputeGlyphs(kClefTreble, false);
    // The 4th and 5th sharp positions of the treble clef, then three sharps.
    EXPECT_EQ(glyphs.naturals, (std::vector<int32_t>{Step(6), Step(3)}));
    EXPECT_EQ(glyphs.accidentals, (std::vector<int32_t>{Step(8), Step(5), Step(9)}));
    // At a system start nothing is cancelled.
    EXPECT_TRUE(key.ComputeGlyphs(kClefTreble, true).naturals.empty());
}

TEST(KeySignatureDrawing, ThreeSharpsAfterTwoFlats)
{
    CKeySignatureChunk previous(1);
    previous.SetKey(2, kFlatKind, false);
    CKeySignatureChunk key(2);
    key.SetKey(3, kSharpKind, false);
    key.SetPrevious(&previous);
    // A change of kind cancels the whole old key, so both flats get a natural (B and E, steps 2
    // and 5 in the bass clef) even though the new key has more signs than the old one.
    const KeySignatureGlyphs glyphs = key.ComputeGlyphs(kClefBass, false);
    EXPECT_EQ(glyphs.naturals, (std::vector<int32_t>{Step(2), Step(5)}));
    EXPECT_EQ(glyphs.accidentals, (std::vector<int32_t>{Step(6), Step(3), Step(7)}));
    EXPECT_TRUE(key.ComputeGlyphs(kClefTablature, false).accidentals.empty());
}

TEST(KeySignatureLayout, Widths)
{
    CKeySignatureChunk previous(1);
    previous.SetKey(2, kFlatKind, false);
    CKeySignatureChunk same(2);
    same.SetKey(2, kFlatKind, false);
    same.SetPrevious(&previous);
    // With true, a key equal to its previous one takes no room. The other widths fit half a
    // spacing plus one spacing per sign: 50 + 2 * 100 = 250 here, and 50 + (2 naturals + 1 sharp)
    // * 100 = 350 below.
    EXPECT_EQ(same.ComputeWidth(100, true), 0);
    EXPECT_EQ(same.ComputeWidth(100, false), 250);

    CKeySignatureChunk sharps(3);
    sharps.SetKey(1, kSharpKind, false);
    sharps.SetPrevious(&previous);
    EXPECT_EQ(sharps.ComputeWidth(100, true), 350);

    // Without a previous key there is nothing to compare with, so even an empty key keeps its 50.
    CKeySignatureChunk none(4);
    EXPECT_EQ(none.ComputeWidth(100, true), 50);
    EXPECT_EQ(none.GetMidiKey(), 0);
}

TEST(KeySignatureContext, SeedsTheAccidentalState)
{
    CKeySignatureChunk key(1);
    key.SetKey(2, kSharpKind, false);
    AccidentalState state{};
    key.InitAccidentalState(state);
    // The second index counts note letters from C, so 3 is F and 6 is B. A sign in the key applies
    // to its letter in each octave.
    for (const auto& octave : state) {
        EXPECT_EQ(octave[3], 1); // F sharp
        EXPECT_EQ(octave[0], 1); // C sharp
        EXPECT_EQ(octave[4], 0);
    }
    CKeySignatureChunk flats(2);
    flats.SetKey(1, kFlatKind, false);
    AccidentalState flatState{};
    flats.InitAccidentalState(flatState);
    EXPECT_EQ(flatState[4][6], -1);
    EXPECT_EQ(flats.GetMidiKey(), -1);
}

std::vector<uint8_t> KeyBody(uint8_t kind, uint8_t count, uint8_t show, uint8_t hidden)
{
    return {kind, count, show, hidden};
}

TEST(KeySignatureRecord, RoundTripAndCraftedCount)
{
    CKeySignatureChunk key(1);
    ReadBody(key, KeyBody(32, 4, 1, 0));
    EXPECT_EQ(key.GetCount(), 4);
    EXPECT_EQ(key.GetKind(), kFlatKind);
    EXPECT_TRUE(key.GetShowChange());
    // Tool ids run from 16482 for no signs: a sharp key adds its count, a flat key adds 7 more, so
    // 4 flats give 16482 + 7 + 4 = 16493.
    EXPECT_EQ(key.GetToolCommandId(), 16493);
    EXPECT_EQ(BodyOf(key), KeyBody(32, 4, 1, 0));

    // A count of 9 is kept as stored and used as 7.
    CKeySignatureChunk crafted(2);
    // The raw count survives in the record, while drawing and the accidental state use the clamped
    // one. The tool id falls back to 16482, and the flag bytes 7 and 3 are written back as 1.
    ReadBody(crafted, KeyBody(128, 9, 7, 3));
    EXPECT_EQ(crafted.GetCount(), 9);
    EXPECT_EQ(crafted.GetClampedCount(), 7);
    EXPECT_EQ(crafted.GetToolCommandId(), 16482);
    EXPECT_EQ(crafted.ComputeGlyphs(kClefTreble, true).accidentals.size(), 7u);
    AccidentalState state{};
    crafted.InitAccidentalState(state);
    EXPECT_EQ(state[10][6], 1);
    EXPECT_EQ(BodyOf(crafted), KeyBody(128, 9, 1, 1));

    CKeySignatureChunk after(3);
    after.SetKey(0, 0, false);
    after.SetPrevious(&crafted);
    // Cancelling also goes by the clamped count of the previous key; using the stored 9 would ask
    // for more positions than the seven letters have.
    EXPECT_EQ(after.CountCancelNaturals(), 7);
    EXPECT_EQ(after.ComputeGlyphs(kClefTreble, false).naturals.size(), 7u);
}

TEST(KeySignatureTools, ByCountAndKind)
{
    CKeySignatureChunk key(1);
    EXPECT_EQ(key.GetToolCommandId(), 16482);
    key.SetKey(1, kSharpKind, false);
    EXPECT_EQ(key.GetToolCommandId(), 16483);
    key.SetKey(7, kSharpKind, false);
    EXPECT_EQ(key.GetToolCommandId(), 16489);
    key.SetKey(7, kFlatKind, false);
    EXPECT_EQ(key.GetToolCommandId(), 16496);
    // With flag 0x10 a key accepts the tool of a different key, but not 16497, the id just past
    // the seven flats. With 0x100000 the tool id 5 does not matter.
    EXPECT_TRUE(key.AcceptsTool(nullptr, 0x10, 16490, 0));
    EXPECT_FALSE(key.AcceptsTool(nullptr, 0x10, 16497, 0));
    EXPECT_TRUE(key.AcceptsTool(nullptr, 0x100000, 5, 0));
}

TEST(KeySignatureMeasures, LastMeasureWithDropDestroysIt)
{
    CSymbolFixture grid(1, 2);
    CMeasure* first = grid.Measure(0, 0);
    CMeasure* second = grid.Measure(1, 0);
    CKeySignatureChunk* key = InsertKeySignatureAtMeasure(*first, grid.doc.NewObjectId());
    ASSERT_NE(key, nullptr);
    // The insertion has already given the second bar this key, so this adds a bar that is listed.
    // It must not be listed twice, or the single removal below would leave an entry behind.
    key->AddMeasure(second);
    EXPECT_EQ(key->GetFirstMeasure(), first);
    EXPECT_EQ(second->GetKeySignature(), key);

    RemovalList removed;
    key->RemoveMeasure(second, true, &removed);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(second->GetKeySignature(), nullptr);
    // Only the removal of the last bar puts the key on the removal list; the earlier removal left
    // the list empty.
    key->RemoveMeasure(first, true, &removed);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(first->GetKeySignature(), nullptr);
}

// A measure that owns its key signature keeps it, directly or through an edit;
// the key's run of measures stays whole and nothing is left without an owner.
TEST(KeySignatureMeasures, InsertingAtAnOwningMeasureKeepsItsKey)
{
    CSymbolFixture grid(1, 2);
    CMeasure* first = grid.Measure(0, 0);
    CMeasure* second = grid.Measure(1, 0);
    CKeySignatureChunk* key = InsertKeySignatureAtMeasure(*first, grid.doc.NewObjectId());
    ASSERT_NE(key, nullptr);
    SetKeySignatureValues(*key, 2, kSharpKind, false);
    ASSERT_EQ(second->GetKeySignature(), key);

    EXPECT_EQ(InsertKeySignatureAtMeasure(*first, grid.doc.NewObjectId()), key);
    grid.Act([&](CEditTransaction* t) { EXPECT_EQ(InsertKeySignatureUndoable(t, t->NewObjectId(), first), key); });
    EXPECT_EQ(first->GetKeySignature(), key);
    EXPECT_EQ(second->GetKeySignature(), key);
    EXPECT_EQ(key->GetMeasures(), (std::vector<CMeasure*>{first, second}));
    EXPECT_EQ(key->GetPrevious(), nullptr);
    EXPECT_EQ(key->GetNext(), nullptr);
    EXPECT_EQ(key->GetCount(), 2);
}

// A damaged file can chain one key after several others, or in a cycle.
TEST(KeySignatureChain, LinksStayPairedSoADestroyedKeyLeavesNoneBehind)
{
    std::vector<std::unique_ptr<CKeySignatureChunk>> keys;
    for (int id = 1; id <= 3; ++id)
        keys.push_back(std::make_unique<CKeySignatureChunk>(id));
    CKeySignatureChunk* a = keys[0].get();
    CKeySignatureChunk* b = keys[1].get();
    CKeySignatureChunk* c = keys[2].get();
    // Captures the vector by reference, so a key that is reset later is seen as null and skipped.
    const auto expectPaired = [&keys](const char* step) {
        for (const auto& key : keys) {
            if (!key)
                continue;
            if (key->GetNext()) {
                EXPECT_EQ(key->GetNext()->GetPrevious(), key.get()) << step;
            }
            if (key->GetPrevious()) {
                EXPECT_EQ(key->GetPrevious()->GetNext(), key.get()) << step;
            }
        }
    };
    CKeySignatureChunk::Link(a, b);
    // b can have one predecessor, so linking c in front of it has to clear a's forward link as
    // well.
    CKeySignatureChunk::Link(c, b);
    EXPECT_EQ(a->GetNext(), nullptr);
    EXPECT_EQ(b->GetPrevious(), c);
    expectPaired("two before one");
    CKeySignatureChunk::Link(b, c);
    expectPaired("cycle");
    CKeySignatureChunk::Link(b, nullptr);
    EXPECT_EQ(c->GetPrevious(), nullptr);
    expectPaired("end");
    // The chain is now a, c, b. Destroying c clears both neighbours' links and does not join a to
    // b.
    CKeySignatureChunk::Link(a, c);
    expectPaired("again");
    keys[2].reset();
    EXPECT_EQ(a->GetNext(), nullptr);
    EXPECT_EQ(b->GetPrevious(), nullptr);
    expectPaired("destroyed");
}

TEST(KeySignatureEdits, InsertChangeDeleteAndUndo)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    const std::vector<uint8_t> empty = CSymbolFixture::Image(*measure);
    CKeySignatureChunk* key = nullptr;
    // The insertion and both changes share one action, so the second Undo below removes them
    // together. A failed ASSERT in the lambda leaves only the lambda, hence the check of the
    // measure after it.
    grid.Act([&](CEditTransaction* t) {
        key = InsertKeySignatureUndoable(t, t->NewObjectId(), measure);
        ASSERT_NE(key, nullptr);
        key->ChangeUndoable(t, 3, kFlatKind, true);
        key->SetHiddenUndoable(t, true);
    });
    ASSERT_EQ(measure->GetKeySignature(), key);
    const std::vector<uint8_t> withKey = CSymbolFixture::Image(*measure);
    EXPECT_NE(withKey, empty);

    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(key->DeleteUndoable(t, 0)); });
    EXPECT_EQ(measure->GetKeySignature(), nullptr);
    grid.History().Undo();
    // The key is fetched from the measure again, because the pointer from before the deletion need
    // not be the restored object.
    ASSERT_NE(measure->GetKeySignature(), nullptr);
    EXPECT_EQ(measure->GetKeySignature()->GetCount(), 3);
    EXPECT_EQ(CSymbolFixture::Image(*measure), withKey);
    grid.History().Undo();
    EXPECT_EQ(measure->GetKeySignature(), nullptr);
    EXPECT_EQ(CSymbolFixture::Image(*measure), empty);
}

// ---------------------------------------------------------------- time signatures

struct MetreCase {
    const char* name;
    int32_t numerator;
    int32_t denominator;
    int32_t bar;
    int32_t beat;
    int32_t fractionDenominator;
    int32_t tool;
};

class Metre : public ::testing::TestWithParam<MetreCase> {};

TEST_P(Metre, LengthsFractionAndTool)
{
    const MetreCase& c = GetParam();
    CTimeSignatureChunk signature(1);
    signature.SetTime(c.numerator, c.denominator, true);
    EXPECT_EQ(signature.GetTimeSignatureLength(), c.bar);
    EXPECT_EQ(signature.GetBeatLength(), c.beat);
    EXPECT_EQ(signature.GetTimeSignatureFraction().second, c.fractionDenominator);
    EXPECT_EQ(signature.GetToolCommandId(), c.tool);
}

// A whole note is 172032 units, so 6/8 is 6 * 21504 = 129024 = 0x1f800. With denominator 0 the bar
// stays one whole note and the numerator divides it into beats: 4 gives 43008, 2 gives 86016, and
// 0 leaves a single beat. 100000 whole notes exceed 32 bits, so the length stops at 0x7fffffff.
INSTANTIATE_TEST_SUITE_P(
    Metres, Metre,
    ::testing::Values(MetreCase{"sixEight", 6, 8, 0x1f800, 21504, 8, 16481},
                      MetreCase{"common", 4, 0, 172032, 43008, 4, 16474},
                      MetreCase{"cut", 2, 0, 172032, 86016, 2, 16475},
                      MetreCase{"fiveFour", 5, 4, 215040, 43008, 4, 16497},
                      MetreCase{"threeFour", 3, 4, 0x1f800, 43008, 4, 16478},
                      MetreCase{"zeroOverZero", 0, 0, 172032, 172032, 0, 16497},
                      MetreCase{"hugeNumerator", 100000, 1, 0x7fffffff, 172032, 1, 16497}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten bytes: two 32-bit numbers, then the show-change byte (0) and the hidden byte. The 5 checks
// that a nonzero value other than 1 also reads as hidden.
std::vector<uint8_t> TimeBody(int32_t numerator, int32_t denominator)
{
    std::vector<uint8_t> body;
    Put32(body, static_cast<uint32_t>(numerator));
    Put32(body, static_cast<uint32_t>(denominator));
    body.push_back(0);
    body.push_back(5);
    return body;
}

TEST(TimeSignatureRecord, NumeratorIsClampedOnRead)
{
    struct Case {
        int32_t stored;
        int32_t read;
    };
    // 12483 is the largest numerator whose bar of whole notes fits a signed 32-bit length: 12483 *
    // 172032 = 2147475456, while 12484 would pass 2147483647. The lower limit of 1 keeps a stored
    // 0 from becoming a divisor.
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{7, 7}, Case{12483, 12483}, Case{12484, 12483},
                         Case{0x7fffffff, 12483}}) {
        CTimeSignatureChunk signature(1);
        ReadBody(signature, TimeBody(c.stored, 0));
        EXPECT_EQ(signature.GetNumerator(), c.read) << c.stored;
        EXPECT_TRUE(signature.IsHidden());
        EXPECT_FALSE(signature.GetShowChange());
        EXPECT_GT(signature.GetBeatLength(), 0);
    }
    CTimeSignatureChunk big(2);
    ReadBody(big, TimeBody(20000, 1));
    EXPECT_EQ(big.GetTimeSignatureLength(), 12483 * 172032);

    CTimeSignatureChunk plain(3);
    std::vector<uint8_t> body = TimeBody(3, 8);
    body[9] = 0;
    ReadBody(plain, body);
    EXPECT_EQ(BodyOf(plain), body);
}

TEST(TimeSignatureSystems, InsertTakesOverTheRunAndDeleteHandsItBack)
{
    CSymbolFixture grid(1, 5);
    CTimeSignatureChunk* first = InsertTimeSignatureAtSystem(*grid.System(0), grid.doc.NewObjectId());
    ASSERT_EQ(first->GetSystems().size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(grid.System(i)->GetTimeSignature(), first);

    CTimeSignatureChunk* second = nullptr;
    grid.Act([&](CEditTransaction* t) {
        // The new signature takes over from its own system to the end of the old run, so systems 2
        // to 4 change hands and the first keeps 0 and 1.
        second = InsertTimeSignatureUndoable(t, grid.System(2), t->NewObjectId());
        second->ChangeUndoable(t, 3, 4, true);
    });
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(grid.System(1)->GetTimeSignature(), first);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(grid.System(i)->GetTimeSignature(), second);
    EXPECT_EQ(first->GetSystems().size(), 2u);
    EXPECT_TRUE(second->IsFirstListedObject(grid.System(2)));
    EXPECT_EQ(grid.Measure(3, 0)->GetBarLength(), 0x1f800);

    grid.Act([&](CEditTransaction* t) { second->DeleteUndoable(t, 0); });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(grid.System(i)->GetTimeSignature(), first);

    grid.History().Undo();
    // The undone deletion is checked through the systems, not through the earlier pointer to the
    // second signature.
    ASSERT_NE(grid.System(2)->GetTimeSignature(), first);
    EXPECT_EQ(grid.System(4)->GetTimeSignature()->GetNumerator(), 3);
    grid.History().Undo();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(grid.System(i)->GetTimeSignature(), first);
    EXPECT_TRUE(grid.GridHolds());
}

TEST(TimeSignatureSystems, DeletingTheFirstLeavesNoSignature)
{
    CSymbolFixture grid(1, 3);
    CTimeSignatureChunk* signature = InsertTimeSignatureAtSystem(*grid.System(0), grid.doc.NewObjectId());
    ASSERT_NE(signature, nullptr);
    // No earlier signature exists to take the systems back, so they end up with none.
    DeleteTimeSignatureAtSystem(*grid.System(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(grid.System(i)->GetTimeSignature(), nullptr);
}

TEST(TimeSignatureSystems, SetterUndoRestoresTheSystemRecord)
{
    CSymbolFixture grid(1, 2);
    CTimeSignatureChunk* signature = InsertTimeSignatureAtSystem(*grid.System(0), grid.doc.NewObjectId());
    // The signature's values are part of what its system writes, so the system's bytes show both
    // the change and its undo.
    auto image = [&] {
        CEnfWriteStream stream;
        grid.System(0)->Write(stream, false);
        return stream.Bytes();
    };
    const std::vector<uint8_t> before = image();
    grid.Act([&](CEditTransaction* t) {
        signature->ChangeUndoable(t, 6, 8, false);
        signature->SetHiddenUndoable(t, true);
    });
    EXPECT_NE(image(), before);
    grid.History().Undo();
    EXPECT_EQ(image(), before);
}

} // namespace
