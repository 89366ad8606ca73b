// The voice of a MIDI note twinned with a score head: the head moves to the
// stem of that voice in its column, as one undo step.
#include <gtest/gtest.h>

#include <memory>

#include "midi/MidiNote.h"
#include "score/symbols/NoteStemFixture.h"
#include "score/symbols/VerticalEvent.h"

TEST(MidiNoteVoice, AHeadOfAChordMovesToANewStemOfTheVoice)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    // Two heads share this stem, so a voice change for one of them cannot simply change the stem's
    // voice.
    CStemChunk* stem = grid.AddStem(column, 0, 4, {{Own(4), 0}, {Own(6), 0}});
    ASSERT_NE(stem, nullptr);
    CNoteChunk* head = stem->GetLastNote();
    CMidiNote note(grid.doc.NewObjectId(), 67, 80, 0, 10);
    note.SetScorePartner(head);
    // The whole document is kept as bytes, so undo is checked for everything and not only for the
    // head's stem.
    const std::vector<uint8_t> before = grid.Bytes();

    grid.Transaction().Begin(44095);
    EXPECT_TRUE(note.SetVoiceAsEdit(&grid.Transaction(), 1));
    grid.Transaction().End();
    ASSERT_NE(head->GetStem(), nullptr);
    EXPECT_NE(head->GetStem(), stem);
    // The new stem stands in the same column, so the head changes its voice but not its time.
    EXPECT_EQ(head->GetStem()->GetVerticalEvent(), column);
    EXPECT_EQ(stem->GetFirstNote(), stem->GetLastNote()); // the other head stays
    EXPECT_EQ(grid.History().UndoCount(), 1);
    grid.History().Undo();
    EXPECT_EQ(head->GetStem(), stem);
    EXPECT_EQ(grid.Bytes(), before);
    // The same voice changes nothing.
    EXPECT_FALSE(note.SetVoiceAsEdit(&grid.Transaction(), head->GetVoice()));
    // The link to the head is cut before the note and the score go out of scope.
    note.SetScorePartner(nullptr);
}

TEST(MidiNoteVoice, ALoneHeadTakesItsStemAlong)
{
    CNoteStemFixture grid;
    CNoteChunk* head = grid.AddSingleNote(grid.Measure(0, 0), 1000, Own(4));
    ASSERT_NE(head, nullptr);
    CStemChunk* stem = head->GetStem();
    CMidiNote note(grid.doc.NewObjectId(), 64, 80, 0, 10);
    note.SetScorePartner(head);
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Transaction().Begin(44095);
    EXPECT_TRUE(note.SetVoiceAsEdit(&grid.Transaction(), 2));
    grid.Transaction().End();
    // No other head needs this stem, so it is kept and its own voice is changed instead of making
    // a second stem.
    EXPECT_EQ(head->GetStem(), stem);
    EXPECT_EQ(stem->GetPermanentVoice(), 2);
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
    note.SetScorePartner(nullptr);
}
