/*
 * Tests the playback window, note audition and the computer keyboard as an instrument, all through
 * the real engine on its manual clock. A scripted sequence takes the place of a document and logs
 * what the window asks of it, while a listener collects the messages the window posts. Those
 * arrive only when the Qt events are delivered, so tests call Deliver() before comparing them.
 * Sequences and listeners are locals declared after the engine, so the tests detach them before
 * they go out of scope.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "PlaybackFixture.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "playback/KeyboardNoteMap.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/NoteAudition.h"
#include "playback/PlaybackMessages.h"

namespace {

// A scripted sequence: a feeder, a recorder and buffers of the library.
class CScriptedSequence : public CMidiPlaybackSequence {
public:
    // The buffers come from the library, so the sequence has to be built after the engine and is
    // of no use once that library is gone.
    explicit CScriptedSequence(CTimerLibrary& library)
        : output(library.AllocCircularBuffer(kTimerBufferRecords)), input(library.AllocCircularBuffer(kTimerBufferRecords))
    {
    }
    // Constant on purpose: the window's own IsPlaying() becomes true after a start all the same,
    // so the tests see the window's state and not the sequence's.
    bool IsPlaying() const override { return false; }
    bool GetRecordFlag() const override { return false; }
    void SetRecordFlag(bool) override {}
    int GetStartMode() const override { return mode; }
    bool IsRewound() const override { return true; }
    void Reset() override { log.push_back("reset"); }
    void EnsureIterator() override {}
    void EnsureBuffers() override {}
    bool HasFeeder() const override { return true; }
    bool HasRecorder() const override { return true; }
    int32_t GetPosition() const override { return position; }
    CTimerBuffer* GetOutputBuffer() const override { return output; }
    CTimerBuffer* GetInputBuffer() const override { return input; }
    void OnStopped() override { log.push_back("stopped"); }
    void PrepareStart() override { log.push_back("prepare"); }
    void OnOutputRequest() override { log.push_back("request"); }
    void OnPeriod(int32_t time) override { log.push_back("period " + std::to_string(time)); }

    CTimerBuffer* output;
    CTimerBuffer* input;
    int mode = 0;
    int32_t position = 0;
    std::vector<std::string> log;
};

// Keeps the first parameter beside the message number, because a start message with 1 succeeded
// and one with 0 failed. A message number of zero means some other event, which goes on to
// QObject.
class CListener : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (const unsigned message = CPlaybackMessageEvent::MessageOf(event)) {
            messages.emplace_back(message, static_cast<const CPlaybackMessageEvent*>(event)->WParam());
            return true;
        }
        return QObject::event(event);
    }
    std::vector<std::pair<unsigned, intptr_t>> messages;
};

TEST(PlaybackWindow, AStartAtPositionZeroPassesZero)
{
    CPlaybackFixture engine;
    CScriptedSequence sequence(engine.Library());
    TimerEventRecord record;
    record.time = 0;
    // Read from the low byte up, this is status 0x90, key 0x3C (60) and velocity 0x64 (100).
    record.word = 0x01643C90;
    engine.Library().PutEvent(sequence.output, record);
    engine.Playback().SetSequence(&sequence);
    engine.Playback().StartPlaying();
    EXPECT_TRUE(engine.Playback().IsPlaying());
    engine.Library().RunUntil(0);
    // The word at tick 0 is due at once: the timer started at 0, not -1.
    EXPECT_EQ(engine.Library().GetCurrentTick(), 0);
    // A start passes the position less one, so 241 starts the timer at tick 240. At position 0
    // that would give -1, which is why zero is passed as it is.
    sequence.position = 241;
    engine.Playback().StopPlaying();
    engine.Playback().StartPlaying();
    EXPECT_EQ(engine.Library().GetCurrentTick(), 240);
    engine.Playback().SetSequence(nullptr);
}

TEST(PlaybackWindow, ListenersHearStartsOfModeZeroAndEveryStop)
{
    CPlaybackFixture engine;
    CScriptedSequence sequence(engine.Library());
    CListener listener;
    engine.Playback().AddListener(&listener);
    engine.Playback().SetSequence(&sequence);
    sequence.mode = 1;
    engine.Playback().StartPlaying();
    engine.Playback().StopPlaying();
    sequence.mode = 0;
    engine.Playback().StartPlaying();
    engine.Playback().StopPlaying();
    CPlaybackFixture::Deliver();
    // The start in mode 1 is missing from the list, but its stop is there. The start in mode 0
    // follows with 1 for success, then its stop.
    EXPECT_EQ(listener.messages, (std::vector<std::pair<unsigned, intptr_t>>{
                                     {0x401, 0}, {0x400, 1}, {0x401, 0}}));
    engine.Playback().RemoveListener(&listener);
    engine.Playback().SetSequence(nullptr);
}

TEST(PlaybackWindow, TheRecordingStartSendsItsSettingsInOrder)
{
    CPlaybackFixture engine({"Synth"}, {"Keys"}, "", "Keys\n");
    CScriptedSequence sequence(engine.Library());
    engine.Playback().SetSequence(&sequence);
    // Connecting the engine has already sent words, so they are dropped to make index 0 the first
    // word of the recording.
    engine.ClearWords();
    engine.Playback().StartRecording(0);
    std::vector<uint32_t> order;
    for (const uint32_t word : engine.Words())
        if (word >> 24 >= 0x80)
            order.push_back(word >> 24);
    EXPECT_EQ(order, (std::vector<uint32_t>{0x91, 0x92, 0x8A, 0x8B, 0x8E, 0x8C, 0x8F, 0x8D, 0x90, 0x91, 0x92, 0x97,
                                            0x83, 0x84, 0x85}));
    EXPECT_EQ(engine.Words()[0], 0x91000600u);
    EXPECT_EQ(engine.Words()[2], 0x8A000100u); // metronome port: setting 1438
    EXPECT_EQ(engine.Words()[8], 0x90000200u); // lead-in: setting 1441
    EXPECT_EQ(engine.Words()[9], 0x91000100u);
    EXPECT_EQ(engine.Words()[11], 0x977FF000u);
    EXPECT_TRUE(engine.Playback().IsRecording());
    engine.Playback().StopPlaying();
    engine.Playback().SetSequence(nullptr);
}

// No input is named, so the recording is refused before anything runs, and the sequence is reset
// to leave it as it was before the attempt.
TEST(PlaybackWindow, ARecordingFromDevicesNeedsAnInput)
{
    CPlaybackFixture engine({"Synth"});
    CScriptedSequence sequence(engine.Library());
    engine.Playback().SetSequence(&sequence);
    engine.Playback().StartRecording(0);
    EXPECT_FALSE(engine.Playback().IsRecording());
    EXPECT_FALSE(engine.Playback().IsPlaying());
    EXPECT_EQ(sequence.log.back(), "reset");
    engine.Playback().SetSequence(nullptr);
}

TEST(PlaybackWindow, LibraryMessagesReachTheSequence)
{
    CPlaybackFixture engine;
    CScriptedSequence sequence(engine.Library());
    engine.Playback().SetSequence(&sequence);
    engine.Playback().StartPlaying();
    // Thirty milliseconds cover several timer periods. The library only posts its messages, so the
    // sequence hears of them in the delivery after this.
    engine.Library().RunUntil(30'000);
    CPlaybackFixture::Deliver();
    EXPECT_NE(std::find(sequence.log.begin(), sequence.log.end(), "request"), sequence.log.end());
    EXPECT_NE(std::find(sequence.log.begin(), sequence.log.end(), "period 0"), sequence.log.end());
    // The scripted OnPeriod() clears nothing, so later periods are not reported while the first
    // one counts as unhandled.
    EXPECT_EQ(std::count(sequence.log.begin(), sequence.log.end(), "period 0"), 1) << "until its flag is cleared";
    engine.Playback().SetSequence(nullptr);
}

TEST(PlaybackWindow, AnOutputRequestWithoutSequenceWhileIdleDoesNothing)
{
    CPlaybackFixture engine;
    CListener listener;
    engine.Playback().AddListener(&listener);
    // These events are handed over directly and not posted, so they can live on the stack; Qt
    // would delete a posted one.
    CPlaybackMessageEvent request(0x508, 0, 0);
    EXPECT_TRUE(engine.Playback().PreTranslateMessage(&request));
    CPlaybackFixture::Deliver();
    EXPECT_TRUE(listener.messages.empty());
    EXPECT_FALSE(engine.Playback().IsPlaying());
    CPlaybackMessageEvent swallowed(0x50B, 0, 0);
    EXPECT_TRUE(engine.Playback().PreTranslateMessage(&swallowed));
    // The return value says whether the window consumed the event. Its own library messages 0x508
    // and 0x50B are taken even when there is nothing to do, while 0x400, a message meant for
    // listeners, is passed on.
    CPlaybackMessageEvent other(0x400, 0, 0);
    EXPECT_FALSE(engine.Playback().PreTranslateMessage(&other));
    engine.Playback().RemoveListener(&listener);
}

TEST(PlaybackWindow, WithoutTheLibraryStartsFailQuietly)
{
    CPlaybackFixture engine({"Synth"}, {"Keys"}, "", "Keys\n");
    CScriptedSequence sequence(engine.Library());
    engine.Playback().SetSequence(&sequence);
    CScriptedMessages messages;
    // From here the buffers held by the sequence and engine.Library() must not be used, as the
    // library that owns them has been given up.
    SetTimerLibrary(nullptr);
    CListener listener;
    engine.Playback().AddListener(&listener);
    engine.Playback().StartPlaying();
    EXPECT_FALSE(engine.Playback().IsPlaying());
    engine.Playback().StartRecording(1);
    EXPECT_FALSE(engine.Playback().IsRecording());
    EXPECT_EQ(engine.Playback().GoToTime(100), 0);
    EXPECT_FALSE(engine.Playback().StopEchoChecked());
    // One reset for each of the two refused starts.
    EXPECT_EQ(std::count(sequence.log.begin(), sequence.log.end(), "reset"), 2);
    EXPECT_TRUE(messages.Messages().empty());
    CPlaybackFixture::Deliver();
    // The failed playing start is reported with 0 and followed by its stop. The failed recording
    // adds only a stop, so a listener must not count on a start before each stop.
    EXPECT_EQ(listener.messages, (std::vector<std::pair<unsigned, intptr_t>>{{0x400, 0}, {0x401, 0}, {0x401, 0}}));
    engine.Playback().RemoveListener(&listener);
    engine.Playback().SetSequence(nullptr);
}

// ------------------------------------------------------------------ audition

struct AuditionDocument {
    AuditionDocument()
    {
        list.SetMidi(&midi);
        midi.SetOwnInstrumentList(&list);
    }
    // Takes the list away from the document before the members are destroyed. midi goes first, as
    // it is declared last, and by then it no longer refers to the list.
    ~AuditionDocument() { midi.SetOwnInstrumentList(nullptr); }
    CMidiInstrumentList list;
    CMidi midi;
};

TEST(NoteAudition, HeldSoundsUntilStoppedAndUnheldOnlyStops)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    EXPECT_EQ(AuditionNote(60, 0, nullptr, true), 1);
    EXPECT_TRUE(IsNoteAuditionSounding());
    EXPECT_FALSE(engine.Playback().IsAuditionTimerActive()) << "a held audition sets no timer";
    // A length of zero without holding starts nothing, so key 62 never sounds; the 1 says that key
    // 60 was stopped.
    EXPECT_EQ(AuditionNote(62, 0, nullptr, false), 1) << "the answer of the stop";
    EXPECT_FALSE(IsNoteAuditionSounding());
    EXPECT_EQ(StopNoteAudition(), 0);

    EXPECT_EQ(AuditionNote(64, 240, nullptr, false), 1);
    EXPECT_TRUE(engine.Playback().IsAuditionTimerActive());
    EXPECT_EQ(GetAuditionKey(), 64);
    EXPECT_EQ(StopNoteAudition(), 1);
    EXPECT_FALSE(engine.Playback().IsAuditionTimerActive());

    // The score's notes audition through the engine seam.
    IMidiPlaybackEngine& seam = engine.Playback();
    seam.AuditionNote(67, 240, nullptr, false);
    EXPECT_EQ(GetAuditionKey(), 67);
    EXPECT_TRUE(engine.Playback().IsAuditionTimerActive());
    EXPECT_EQ(StopNoteAudition(), 1);
}

TEST(NoteAudition, ADocumentsInstrumentsAreAllocatedAndOnlyTheNewOnesReleased)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    AuditionDocument doc;
    CMidiInstrument* playing = doc.list.CreateInstrument();
    CMidiInstrument* other = doc.list.CreateInstrument();
    CMidiInstrument* auditioned = doc.list.CreateInstrument();
    for (CMidiInstrument* instrument : {playing, other})
        instrument->AddUse(true);
    playing->SetChannel(0);
    other->SetChannel(1);
    auditioned->SetChannel(2);
    for (CMidiInstrument* instrument : {playing, other, auditioned})
        instrument->SetPort(1);
    // Playback holds the first instrument.
    engine.Ports().AssignChannel(1, 0, playing);
    AuditionNote(60, 120, auditioned, false);
    // The audition allocates the document's instruments but leaves alone one that already has its
    // channel, so this count stays at 1 and does not rise to 2. Stopping then releases just the
    // two that the audition added.
    EXPECT_EQ(engine.Ports().GetUseCount(playing), 1);
    EXPECT_EQ(engine.Ports().GetUseCount(other), 1);
    EXPECT_EQ(engine.Ports().GetUseCount(auditioned), 1);
    StopNoteAudition();
    EXPECT_EQ(engine.Ports().GetUseCount(playing), 1) << "playback's channel stays held";
    EXPECT_FALSE(engine.Ports().IsAllocated(other));
    EXPECT_FALSE(engine.Ports().IsAllocated(auditioned));
    // The use that the audition gave the instrument is taken back as well, so trying a sound
    // leaves no trace in the document.
    EXPECT_EQ(auditioned->GetEventUseCount(), 0);
}

TEST(NoteAudition, AnInstrumentWithoutDocumentIsAcquiredAndReleasedAlone)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CMidiInstrument loose;
    loose.SetPort(1);
    loose.SetChannel(3);
    engine.Ports().AssignChannel(1, 3, &loose);
    AuditionNote(60, 0, &loose, true);
    // One hold is from AssignChannel above and one from the audition. This differs from the
    // document case, where an instrument already allocated gets no second hold.
    EXPECT_EQ(engine.Ports().GetUseCount(&loose), 2);
    StopNoteAudition();
    EXPECT_EQ(engine.Ports().GetUseCount(&loose), 1);
    EXPECT_NE(engine.Ports().GetSlot(1, 3)->program, 255);
    // Gives back the test's own hold while the instrument still exists, since the engine outlives
    // it.
    engine.Ports().ReleaseInstrument(&loose);
}

TEST(NoteAudition, TheNoteSoundsOnItsInstrumentsChannel)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CMidiInstrument loose;
    AuditionNote(61, 0, &loose, true);
    StopNoteAudition();
    std::vector<uint32_t> notes;
    for (const uint32_t message : engine.Sent(0))
        if ((message & 0xE0) == 0x80)
            notes.push_back(message);
    // 0x553D90 is a note-on for key 0x3D (61) with velocity 0x55 (85) on the first channel; the
    // same word ending in 0x80 is its note-off.
    EXPECT_EQ(notes, (std::vector<uint32_t>{0x553D90, 0x553D80}));
}

// ------------------------------------------------------------------ keyboard notes

TEST(KeyboardNotes, DefaultKeysGoIntoTheSettings)
{
    CPlaybackFixture engine;
    CKeyboardNoteMap map;
    map.LoadDefaults();
    map.SaveToSettings();
    // A note's key code is stored under 1301 plus the note number, so note 36 is setting 1337.
    // Zero, as for note 37, means that no key plays the note.
    EXPECT_EQ(engine.Settings().GetSettingDword(1301 + 36), static_cast<uint32_t>('X'));
    EXPECT_EQ(engine.Settings().GetSettingDword(1301 + 37), 0u);
    EXPECT_EQ(engine.Settings().GetSettingDword(1301 + 46), 0xBCu);
    CKeyboardNoteMap reloaded;
    // The new map knows its keys without a load call of the test's.
    EXPECT_EQ(reloaded.NoteOfKey('Z'), 35);
    // Notes 34 and 81 lie around the ends of the default range: 34 is just below the lowest key Z
    // on 35 and has none.
    EXPECT_EQ(DefaultKeyForNote(34), 0u);
    EXPECT_EQ(DefaultKeyForNote(81), static_cast<uint32_t>('K'));
}

TEST(KeyboardNotes, ShiftIsPartOfTheKeyCode)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CKeyboardNoteMap map;
    // An entry holds the key code in its low 16 bits and the note above them, here 0x0023005A for
    // Z on note 35.
    map.LoadFromListBox({'Z' | 35u << 16});
    map.Activate(0);
    // With Shift held the code is a different one that the map does not contain, so nothing is
    // sent.
    map.OnKeyDown('Z', 1, 0, true, false);
    EXPECT_TRUE(engine.Sent(0).empty());
    map.OnKeyDown('Z', 1, 0, false, false);
    // Status 0x99 is a note-on on channel 10, with key 0x23 (35) and velocity 0x55 (85).
    EXPECT_EQ(engine.Sent(0), (std::vector<uint32_t>{0x552399}));
}

// In mode 1 a key goes to the library as a message word with top byte 0x9E, so the test looks at
// the words and not at the output. The return value tells the caller whether the key is used up:
// unmapped keys are, but the space bar is left for other handlers.
TEST(KeyboardNotes, RecordModeSendsKeyboardNotesAndLeavesTheSpaceBar)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CKeyboardNoteMap map;
    map.LoadFromListBox({'X' | 36u << 16});
    map.Activate(1);
    engine.ClearWords();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_TRUE(map.PreTranslateKey(&press));
    ASSERT_EQ(engine.Words().size(), 1u);
    EXPECT_EQ(engine.Words()[0] >> 24, 0x9Eu);
    EXPECT_EQ(engine.Words()[0] & 0xFF, 0x99u);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_FALSE(map.PreTranslateKey(&space));
    QKeyEvent unmapped(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_TRUE(map.PreTranslateKey(&unmapped)) << "consumed, though it plays nothing";
    EXPECT_EQ(engine.Words().size(), 1u);
    // The same key press is now refused, because in mode 0 notes come in through OnKeyDown() and
    // OnKeyUp() alone.
    map.Activate(0);
    EXPECT_FALSE(map.PreTranslateKey(&press)) << "play mode takes only what the dialog passes";
}

TEST(KeyboardNotes, AHeldKeySendsOneNoteOnAndOneNoteOff)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CKeyboardNoteMap map;
    map.LoadFromListBox({'C' | 38u << 16});
    map.Activate(0);
    map.OnKeyDown('C', 1, 0, false, false);
    // 0x4000 is the Windows flag for a key that was already down, so these two calls are
    // auto-repeat and must not strike the note again.
    map.OnKeyDown('C', 1, 0x4000, false, false);
    map.OnKeyDown('C', 1, 0x4000, false, false);
    map.OnKeyUp('C', false, false);
    // Key 0x26 (38) is struck and released once; 0x99 and 0x89 are note-on and note-off on the
    // same channel.
    EXPECT_EQ(engine.Sent(0), (std::vector<uint32_t>{0x552699, 0x552689}));
    map.Deactivate();
    // After Deactivate() a fresh key press is ignored, so the output still holds the two words
    // from before.
    map.OnKeyDown('C', 1, 0, false, false);
    EXPECT_EQ(engine.Sent(0).size(), 2u);
}

TEST(KeyboardNotes, QtKeysMapToWindowsKeyCodes)
{
    // The keypad flag matters for digits: 5 on the keypad is 0x65, but 0x35 in the top row.
    // Letters use their capital's character code, while the comma has the separate code 0xBC.
    const std::tuple<int, bool, int> cases[] = {
        {Qt::Key_A, false, 0x41}, {Qt::Key_Comma, false, 0xBC}, {Qt::Key_5, true, 0x65},
        {Qt::Key_5, false, 0x35}, {Qt::Key_F1, false, 0x70},    {Qt::Key_Space, false, 0x20},
    };
    for (const auto& [key, keypad, code] : cases)
        EXPECT_EQ(VirtualKeyOfQtKey(key, keypad), code) << key;
    // The Shift flag is combined with the key code in one value, and the name spells it out as a
    // prefix.
    EXPECT_EQ(KeyCodeName('Z' | kKeyCodeShift), "Shift+Z");
}

} // namespace
