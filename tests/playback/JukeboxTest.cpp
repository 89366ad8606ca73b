// The jukebox player through the engine on its manual clock: files one after
// another with or without a pause, skipped files, stop, pause and the
// messages to its listeners.

#include <gtest/gtest.h>

#include <map>

#include <QCoreApplication>

#include "JukeboxDocs.h"
#include "playback/DocumentTransport.h"
#include "playback/Jukebox.h"
#include "playback/PlaybackMessages.h"

using namespace play_test;

// The one-bar documents strike their single note at tick 0, and at 500 ms a quarter it ends half a
// second later. The list moves on from the end of that note, not from the end of the two-second
// bar.
TEST(Jukebox, WithoutAPauseTheNextFileFollowsTheEndOfTheCurrentOne)
{
    JukeboxFixture f({"a", "b"}, 0);
    f.Start();
    ASSERT_NE(f.jukebox->GetCurrentDocument(), nullptr);
    EXPECT_TRUE(IsJukeboxPlaying());
    // The next file is opened while the current one plays.
    EXPECT_NE(f.jukebox->GetNextDocument(), nullptr);
    // Start() delivers several rounds of messages without moving the clock, so b is already open
    // before a's note has run at all.
    EXPECT_EQ(f.log, (std::vector<std::string>{"open a", "open b"}));
    // The order matters as much as the content: the last Loaded comes after the position message,
    // once the first file is under way.
    EXPECT_EQ(f.listener.messages,
              (std::vector<unsigned>{kJukeboxMsgLoading, kJukeboxMsgLoaded, kJukeboxMsgPosition, kJukeboxMsgLoaded}));
    RunFor(f.engine, 2500'000);
    const auto notes = NoteOns(f.engine);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].second, 60);
    EXPECT_EQ(notes[1].second, 62);
    // b starts right after the end of a (its note ends at 500 ms).
    EXPECT_GE(notes[1].first, 500);
    // The 200 ms of slack leaves room for the stop and start messages, which are only delivered
    // between clock steps.
    EXPECT_LT(notes[1].first, 700);
    RunFor(f.engine, 3000'000);
    EXPECT_EQ(f.jukebox->GetCurrentDocument(), nullptr);
    EXPECT_FALSE(IsJukeboxPlaying());
    // Each document logs its own destruction, so this also shows that both were opened once and
    // released in list order.
    EXPECT_EQ(f.log, (std::vector<std::string>{"open a", "open b", "close a", "close b"}));
}

// The pause is given in seconds and the timer in milliseconds, so 2 becomes 2000. Between the
// files there is no current document, and IsWaiting() is what tells this state from a finished
// list.
TEST(Jukebox, APauseSetsTimer23AndTheNextFileStartsWhenItFires)
{
    JukeboxFixture f({"a", "b"}, 2);
    f.Start();
    RunFor(f.engine, 2500'000);
    EXPECT_EQ(f.Keys(), (std::vector<int>{60}));
    EXPECT_TRUE(f.jukebox->IsPauseTimerActive());
    EXPECT_EQ(f.jukebox->GetPauseTimerInterval(), 2000);
    EXPECT_TRUE(f.jukebox->IsWaiting());
    EXPECT_EQ(f.jukebox->GetCurrentDocument(), nullptr);
    // The test fires the timer by calling its handler, so the result does not depend on real time
    // passing.
    f.jukebox->OnPauseTimer();
    f.Deliver();
    EXPECT_FALSE(f.jukebox->IsWaiting());
    EXPECT_EQ(f.jukebox->GetCurrentIndex(), 1);
    RunFor(f.engine, 500'000);
    EXPECT_EQ(f.Keys(), (std::vector<int>{60, 62}));
}

// A failed opening costs its entry but keeps the numbering: "missing" is index 0, so a plays as
// index 1. The failing last entry must end the list, and the count of one shows it is not tried
// again.
TEST(Jukebox, FilesThatCannotBeOpenedAreSkipped)
{
    JukeboxFixture f({"missing", "a", "broken", "b", "gone"}, 0);
    f.Start();
    EXPECT_EQ(f.jukebox->GetCurrentIndex(), 1);
    RunFor(f.engine, 6000'000);
    EXPECT_EQ(f.Keys(), (std::vector<int>{60, 62}));
    EXPECT_EQ(f.jukebox->GetCurrentDocument(), nullptr);
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "fail gone"), 1);
}

// b was opened ahead while a played, so stopping in the pause has to release a document that never
// sounded. The log shows it closed, and the keys stay at 60 alone.
TEST(Jukebox, StopDuringThePauseKillsTheTimerAndLeavesNothingOpen)
{
    JukeboxFixture f({"a", "b"}, 2);
    f.Start();
    RunFor(f.engine, 2500'000);
    ASSERT_TRUE(f.jukebox->IsPauseTimerActive());
    f.jukebox->Stop(&f.listener);
    f.Deliver();
    EXPECT_FALSE(f.jukebox->IsPauseTimerActive());
    EXPECT_EQ(f.jukebox->GetCurrentDocument(), nullptr);
    EXPECT_EQ(f.jukebox->GetNextDocument(), nullptr);
    EXPECT_EQ(f.log, (std::vector<std::string>{"open a", "open b", "close a", "close b"}));
    // Three seconds are longer than the pause, so a start of b left over from before the stop has
    // time to show.
    RunFor(f.engine, 3000'000);
    EXPECT_EQ(f.Keys(), (std::vector<int>{60}));
}

TEST(Jukebox, ASecondStartWhileADocumentPlaysDoesNothing)
{
    JukeboxFixture f({"a", "b"}, 0);
    f.Start();
    IJukeboxDocument* playing = f.jukebox->GetCurrentDocument();
    const std::size_t messages = f.listener.messages.size();
    // The second start brings no listener of its own. The same document pointer, an unchanged
    // message count and a log of just the two openings show that nothing was restarted.
    f.jukebox->Play(nullptr);
    f.Deliver();
    EXPECT_EQ(f.jukebox->GetCurrentDocument(), playing);
    EXPECT_EQ(f.listener.messages.size(), messages);
    EXPECT_EQ(f.log.size(), 2u);
}

// Pausing stops the document's playback, and that stop must not be taken for the end of the file.
// The pause falls at 300 ms, inside a's 500 ms note, and the clock then runs well past where the
// note would have ended.
TEST(Jukebox, PauseHoldsTheListAndTheDocumentAndAPausedStopDoesNotAdvance)
{
    JukeboxFixture f({"a", "b"}, 0);
    f.Start();
    RunFor(f.engine, 300'000);
    IJukeboxDocument* playing = f.jukebox->GetCurrentDocument();
    EXPECT_TRUE(f.jukebox->TogglePause()); // it was not paused
    f.Deliver();
    EXPECT_TRUE(f.jukebox->IsWaiting());
    EXPECT_FALSE(playing->GetMidi()->IsPlaying());
    RunFor(f.engine, 3000'000);
    EXPECT_EQ(f.jukebox->GetCurrentDocument(), playing);
    EXPECT_EQ(f.jukebox->GetCurrentIndex(), 0);
    EXPECT_EQ(f.Keys(), (std::vector<int>{60}));
    EXPECT_FALSE(f.jukebox->TogglePause()); // it was paused
    f.Deliver();
    EXPECT_TRUE(playing->GetMidi()->IsPlaying());
    RunFor(f.engine, 4000'000);
    // The resume does not strike key 60 again; the rest of a runs out and b follows.
    EXPECT_EQ(f.Keys(), (std::vector<int>{60, 62}));
}

TEST(Jukebox, AFailedStartAdvancesTheListOnce)
{
    JukeboxFixture f({"a", "b", "c"}, 0);
    f.Start();
    // a never really started: its playback goes without the jukebox hearing of it.
    CMidiPlayback& playback = f.engine.Playback();
    // With the jukebox unregistered, stopping a does not reach it, so it still holds a as its
    // current document at index 0.
    playback.RemoveListener(f.jukebox);
    f.jukebox->GetCurrentDocument()->Stop();
    f.Deliver();
    playback.AddListener(f.jukebox);
    // Clearing the capture drops a's key 60, so the keys at the end are those of the restart
    // alone.
    f.engine.Output(0).Clear();
    // The playback window reports a start that failed, then the stop of that start.
    QCoreApplication::postEvent(f.jukebox, new CPlaybackMessageEvent(kPlaybackMsgStarted, 0, 0));
    // Both messages describe the same failed start. If each moved the list on, the index would be
    // 2 and b would be closed again, which the checks below exclude.
    QCoreApplication::postEvent(f.jukebox, new CPlaybackMessageEvent(kPlaybackMsgStopped, 0, 0));
    f.Deliver();
    EXPECT_EQ(f.jukebox->GetCurrentIndex(), 1);
    ASSERT_NE(f.jukebox->GetCurrentDocument(), nullptr);
    EXPECT_TRUE(f.jukebox->GetCurrentDocument()->GetMidi()->IsPlaying());
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "close b"), 0);
    RunFor(f.engine, 300'000);
    EXPECT_EQ(f.Keys(), (std::vector<int>{62}));
}

TEST(Jukebox, WhileItPlaysTheTransportCommandsAreOff)
{
    JukeboxFixture f({"a"}, 0);
    // Declared after the fixture, this document is destroyed before the engine it refers to.
    CPlayDoc other(1);
    EXPECT_TRUE(IsTransportCommandEnabled(other.GetMidi()));
    f.Start();
    // The commands are off for a document that is not in the list too, since the jukebox holds the
    // transport for the whole application.
    EXPECT_FALSE(IsTransportCommandEnabled(other.GetMidi()));
    // Play on another document starts nothing.
    OnPlayPauseCommand(other.GetMidi());
    EXPECT_FALSE(other.GetMidi()->IsPlaying());
    RunFor(f.engine, 3000'000);
    EXPECT_TRUE(IsTransportCommandEnabled(other.GetMidi()));
}

TEST(Jukebox, ItemTitlesAreTheTextAfterTheLastSlash)
{
    // The list is never started, so these paths are not opened. Both kinds of slash separate, a
    // path ending in one has an empty title, and so has index 9, beyond the four entries.
    JukeboxFixture f({"/music/tunes/a.enf", "C:\\songs\\b.mid", "plain", "dir/"}, 0);
    EXPECT_EQ(f.jukebox->GetItemTitle(0), "a.enf");
    EXPECT_EQ(f.jukebox->GetItemTitle(1), "b.mid");
    EXPECT_EQ(f.jukebox->GetItemTitle(2), "plain");
    EXPECT_EQ(f.jukebox->GetItemTitle(3), "");
    EXPECT_EQ(f.jukebox->GetItemTitle(9), "");
}

TEST(Jukebox, ResumingDuringThePauseBetweenFilesPlaysTheNextOneAtOnce)
{
    JukeboxFixture f({"a", "b"}, 5);
    f.Start();
    // a's note ends at 500 ms, so one second lies inside the five-second pause that follows it.
    RunFor(f.engine, 1000'000);
    ASSERT_TRUE(f.jukebox->IsPauseTimerActive());
    ASSERT_EQ(f.jukebox->GetCurrentDocument(), nullptr);
    // The pause between files reads as paused; pressing Pause resumes the list.
    EXPECT_FALSE(f.jukebox->TogglePause());
    f.Deliver();
    EXPECT_FALSE(f.jukebox->IsPauseTimerActive());
    ASSERT_NE(f.jukebox->GetCurrentDocument(), nullptr);
    EXPECT_EQ(f.jukebox->GetCurrentIndex(), 1);
    RunFor(f.engine, 300'000);
    EXPECT_EQ(f.Keys(), (std::vector<int>{60, 62}));
}
