/*
 * Checks how the play range dialog converts between the bar numbers a user types, counted from 1,
 * and the stored bar indices, counted from 0, which entries it refuses, and what Play and Cancel
 * do to playback. CFakeEngine registers itself as the playback engine and makes sequences that
 * refer back to it. RangeDoc supplies a document with a known bar count. Where a test uses both,
 * the engine is declared first, so that it is destroyed after the document.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "midiviews/dialogs/MidiPlayRangeDialog.h"
#include "support/TestSupport.h"

namespace {

// The widgets environment is the one the devices dialog's tests install.

class CFakeEngine;

// A sequence that only says whether the engine plays it and counts its resets.
class CFakeSequence : public CMidiPlaybackSequence {
public:
    explicit CFakeSequence(CFakeEngine& engine) : m_engine(engine) {}
    bool IsPlaying() const override;
    bool GetRecordFlag() const override { return false; }
    void SetRecordFlag(bool) override {}
    int GetStartMode() const override { return 0; }
    // False until the first Reset and true from then on; starting playback does not clear it.
    bool IsRewound() const override { return resets > 0; }
    void Reset() override { ++resets; }
    void EnsureIterator() override {}
    void EnsureBuffers() override {}
    int resets = 0;

private:
    CFakeEngine& m_engine;
};

class CFakeEngine : public IMidiPlaybackEngine {
public:
    CFakeEngine() { SetMidiPlaybackEngine(this); }
    // Leaves no engine registered, whatever was there before.
    ~CFakeEngine() override { SetMidiPlaybackEngine(nullptr); }
    std::unique_ptr<CMidiPlaybackSequence> CreateSequence(CMidi&) override
    {
        return std::make_unique<CFakeSequence>(*this);
    }
    CMidiPlaybackSequence* GetCurrentSequence() const override { return current; }
    void SetCurrentSequence(CMidiPlaybackSequence* sequence) override { current = sequence; }
    bool IsPlaying() const override { return playing; }
    bool IsRecording() const override { return false; }
    void StopPlaying() override { playing = false; }
    void Start() override
    {
        playing = true;
        // Counts starts, so a test can tell a restart from playback that was left alone.
        ++starts;
    }
    void StartPreview(int) override {}
    void StopNoteAuditionFor(const CMidi&) override {}
    bool UsesSoftwareSynthesiser() const override { return false; }
    CMidiPlaybackSequence* current = nullptr;
    bool playing = false;
    int starts = 0;
};

// The engine must be playing and have this very sequence as its current one.
bool CFakeSequence::IsPlaying() const
{
    return m_engine.playing && m_engine.current == this;
}

// A MIDI document of `bars` bars with a note in the last one, so that it counts them all.
struct RangeDoc {
    explicit RangeDoc(int bars) : transaction(&doc, nullptr, doc.GetIdCounter())
    {
        CMidiTrack* track = doc.CreateMidiDocument();
        CMidiPart* part = doc.GetMidi()->GetPart(0);
        // Tops up whatever the new document already has; it does not shorten a longer one.
        while (part->GetSystemCount() < bars)
            part->AppendSystem(true);
        InsertMidiNoteEdit(&transaction, part->GetLastSystem()->GetMeasureOfTrack(track),
                           doc.GetMidi()->NewInstrument(), 0, 480, 60, 100);
    }
    CMidi& Midi() { return *doc.GetMidi(); }
    // Declared before the transaction, which takes its address and ID counter on construction and
    // is destroyed before it.
    CScoreDocModel doc;
    CEditTransaction transaction;
};

} // namespace

TEST(PlayRangeDialog, OpensOnTheStoredRangeLimitedToTheBarCount)
{
    RangeDoc doc(6);
    ASSERT_EQ(doc.Midi().GetBarCount(), 6);
    struct Case {
        const char* what;
        int first;
        int last;
        bool whole;
        int from;
        int to;
    };
    // The whole-piece flag overrides the stored 2 and 3 and shows 1 to 6. Indices 1 and 3 show as
    // bars 2 and 4. Indices 7 and 9 would show as 8 and 10, and both are limited to 6.
    const Case cases[] = {{"whole piece", 2, 3, true, 1, 6},
                          {"a range", 1, 3, false, 2, 4},
                          {"beyond a shortened document", 7, 9, false, 6, 6}};
    for (const Case& c : cases) {
        doc.Midi().SetPlayRange(c.first, c.last, c.whole, true);
        CMidiPlayRangeDialog dialog(&doc.Midi());
        EXPECT_EQ(CMidiPlayRangeDialog::Get(), &dialog);
        EXPECT_EQ(dialog.FromEdit()->text().toInt(), c.from) << c.what;
        EXPECT_EQ(dialog.ToEdit()->text().toInt(), c.to) << c.what;
        EXPECT_EQ(dialog.GetMaximum(), 6) << c.what;
        EXPECT_TRUE(dialog.LoopBox()->isChecked()) << c.what;
    }
    // The dialog of the last case has left its scope, and its destruction clears the shared
    // pointer.
    EXPECT_EQ(CMidiPlayRangeDialog::Get(), nullptr);
}

TEST(PlayRangeDialog, WrongFieldsShowTheRangeMessageAndChangeNothing)
{
    CFakeEngine engine;
    RangeDoc doc(6);
    doc.Midi().SetPlayRange(1, 2, false, false);
    CMidiPlayRangeDialog dialog(&doc.Midi());
    struct Case {
        const char* from;
        const char* to;
        const char* range; // the message's numbers
    };
    // The From field must lie between 1 and 6, and the To field between From and 6. So 4 to 3
    // fails on To and names 4 and 6, while 0, 7 and the non-number x fail on From and name 1 and
    // 6.
    const Case cases[] = {{"4", "3", "4 and 6"}, {"1", "7", "1 and 6"}, {"0", "3", "1 and 6"},
                          {"7", "7", "1 and 6"}, {"x", "3", "1 and 6"}};
    for (const Case& c : cases) {
        // New for each case, so exactly one message belongs to one press of Play.
        CScriptedMessages messages;
        dialog.FromEdit()->setText(c.from);
        dialog.ToEdit()->setText(c.to);
        dialog.OnPlay();
        ASSERT_EQ(messages.Messages().size(), 1u) << c.from << "-" << c.to;
        EXPECT_EQ(messages.Messages()[0].id, kStringIntegerRange);
        EXPECT_NE(messages.Messages()[0].text.find(c.range), std::string::npos) << messages.Messages()[0].text;
        // Still the indices set before the dialog opened: a refused entry stores neither field and
        // starts nothing.
        EXPECT_EQ(doc.Midi().GetPlayRangeFirstBar(), 1);
        EXPECT_EQ(doc.Midi().GetPlayRangeLastBar(), 2);
        EXPECT_FALSE(doc.Midi().PlaysWholePiece());
        EXPECT_EQ(engine.starts, 0);
    }
    // The edges themselves are accepted: 1 to 6 is the whole piece.
    CScriptedMessages messages;
    dialog.FromEdit()->setText("1");
    dialog.ToEdit()->setText("6");
    // Apply stores the range and reports success. Unlike Play, it is used here without starting
    // playback.
    EXPECT_TRUE(dialog.Apply());
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_TRUE(doc.Midi().PlaysWholePiece());
}

TEST(PlayRangeDialog, PlayWhilePlayingAppliesAndRewindsWithoutRestarting)
{
    CFakeEngine engine;
    RangeDoc doc(6);
    CMidiPlayRangeDialog dialog(&doc.Midi());
    dialog.FromEdit()->setText("2");
    dialog.ToEdit()->setText("3");
    dialog.OnPlay(); // idle: applies and starts
    EXPECT_EQ(engine.starts, 1);
    EXPECT_TRUE(doc.Midi().IsPlaying());
    // Typed bar 2 is stored as index 1.
    EXPECT_EQ(doc.Midi().GetPlayRangeFirstBar(), 1);
    dialog.ToEdit()->setText("5");
    dialog.LoopBox()->setChecked(true);
    dialog.OnPlay(); // playing: applies and rewinds, which stops
    // The count stays at 1, so the second press did not start playback again.
    EXPECT_EQ(engine.starts, 1);
    EXPECT_FALSE(doc.Midi().IsPlaying());
    EXPECT_EQ(doc.Midi().GetPlayRangeLastBar(), 4);
    EXPECT_TRUE(doc.Midi().LoopsPlayRange());
    EXPECT_TRUE(doc.Midi().PeekPlaybackSequence()->IsRewound());
}

TEST(PlayRangeDialog, CancelSetsTheWholePieceWithoutLoop)
{
    CFakeEngine engine;
    RangeDoc doc(6);
    doc.Midi().SetPlayRange(2, 3, false, true);
    auto* dialog = CMidiPlayRangeDialog::ShowFor(&doc.Midi());
    // The dialog is shared and already open, so the second call returns the same object.
    ASSERT_EQ(CMidiPlayRangeDialog::ShowFor(&doc.Midi()), dialog) << "a second command only rebinds";
    // Cancel does not restore the earlier looped range of indices 2 to 3; it stores all six bars,
    // 0 to 5, without a loop.
    dialog->OnCancel();
    EXPECT_TRUE(doc.Midi().PlaysWholePiece());
    EXPECT_FALSE(doc.Midi().LoopsPlayRange());
    EXPECT_EQ(doc.Midi().GetPlayRangeFirstBar(), 0);
    EXPECT_EQ(doc.Midi().GetPlayRangeLastBar(), 5);
    EXPECT_EQ(CMidiPlayRangeDialog::Get(), nullptr);
    // The shared pointer is already cleared; deletions left to the event loop run here, while the
    // document still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
