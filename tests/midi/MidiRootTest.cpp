/*
 * Exercises the root of a MIDI document: its defaults, snap grids, part and track navigation,
 * initial tempo, undoable division changes, playback control, selection and marks, and the id
 * paths that edit operations resolve. Two sets of fakes supply the surroundings: a document
 * subclass that logs part hints, and a playback engine that registers itself globally while it
 * lives and hands out sequences whose flags tests can read. The tests build small trees of parts,
 * tracks, measures and events by hand, so that indices, ids and times can be predicted. Tests that
 * need a score, a history or views reach the CMidi through a document; the others use a bare one.
 */
#include <gtest/gtest.h>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "score/Part.h"
#include "score/Score.h"

namespace {

// One hint copied into plain values, so that a test can look at it after the call that sent it has
// returned. Only a removal fills partId; an insertion leaves it 0.
struct SentHint {
    int code;
    CMidiPart* part;
    int32_t partId;
};

// A document that records the hints sent to its MIDI views.
class CHintRecordingDoc : public CScoreDocModel {
public:
    void UpdateMidiViews(void*, int code, CHint* hint) override
    {
        // Parts are announced with codes 7 to 9; their base tracks' hints are not looked at here.
        if (code < 7 || code > 9)
            return;
        SentHint sent{code, nullptr, 0};
        // A null hint, or one of another type, fails both casts and is still recorded with its
        // code and a null part, so the hint count covers every announcement in the range.
        if (auto* removal = dynamic_cast<CMidiPartRemoveHint*>(hint)) {
            sent.part = removal->part;
            sent.partId = removal->partId;
        } else if (auto* insertion = dynamic_cast<CMidiPartInsertHint*>(hint)) {
            sent.part = insertion->part;
        }
        hints.push_back(sent);
    }
    std::vector<SentHint> hints;
};

// Playback state held in plain fields that a test can set or read. Reset stops, rewinds and counts
// the call but leaves the record flag as it was.
class CFakeSequence : public CMidiPlaybackSequence {
public:
    bool IsPlaying() const override { return playing; }
    bool GetRecordFlag() const override { return record; }
    void SetRecordFlag(bool value) override { record = value; }
    int GetStartMode() const override { return 0; }
    bool IsRewound() const override { return rewound; }
    void Reset() override
    {
        playing = false;
        rewound = true;
        ++resets;
    }
    void EnsureIterator() override {}
    void EnsureBuffers() override {}
    bool playing = false;
    bool record = false;
    bool rewound = true;
    int resets = 0;
};

// The playing state lives both here and in the last sequence, so Start and StopPlaying must change
// the two together. StopPlaying does not rewind; only the sequence's Reset does.
class CFakeEngine : public IMidiPlaybackEngine {
public:
    // Registration is global and ends with this object, so an engine should be declared before the
    // CMidi that uses it: locals are destroyed in reverse order.
    CFakeEngine() { SetMidiPlaybackEngine(this); }
    ~CFakeEngine() override { SetMidiPlaybackEngine(nullptr); }
    std::unique_ptr<CMidiPlaybackSequence> CreateSequence(CMidi&) override
    {
        auto sequence = std::make_unique<CFakeSequence>();
        // A borrowed pointer taken before ownership passes to the caller. It is valid only as long
        // as the caller keeps the sequence.
        last = sequence.get();
        return sequence;
    }
    CMidiPlaybackSequence* GetCurrentSequence() const override { return current; }
    void SetCurrentSequence(CMidiPlaybackSequence* sequence) override { current = sequence; }
    bool IsPlaying() const override { return playing; }
    // The record flag alone is not enough: a flag left set after StopPlaying does not count as
    // recording.
    bool IsRecording() const override { return playing && last && last->record; }
    void StopPlaying() override
    {
        playing = false;
        if (last)
            last->playing = false;
        ++stops;
    }
    void Start() override
    {
        playing = true;
        if (last) {
            last->playing = true;
            last->rewound = false;
        }
    }
    void StartPreview(int) override { Start(); }
    void StopNoteAuditionFor(const CMidi&) override {}
    bool UsesSoftwareSynthesiser() const override { return true; }

    CMidiPlaybackSequence* current = nullptr;
    CFakeSequence* last = nullptr;
    bool playing = false;
    int stops = 0;
};

} // namespace

TEST(MidiRoot, NewDocumentDefaults)
{
    CMidi midi;
    EXPECT_EQ(midi.GetTicksPerQuarter(), 120);
    // Grid and command start out independent: passing 22404 to SetSnap at this division gives 60,
    // yet a new document reports 1.
    EXPECT_EQ(midi.GetSnapGrid(), 1);
    EXPECT_EQ(midi.GetSnapCommand(), 22404);
    for (int port = 0; port < CMidi::kPortCount; ++port) {
        EXPECT_EQ(midi.GetLeftPortVolume(port), 0xFFFFu);
        EXPECT_EQ(midi.GetRightPortVolume(port), 0xFFFFu);
    }
    // Since the loop above expects full volume for each port below kPortCount, 32 can only be past
    // the last port, and such a port reads as 0.
    EXPECT_EQ(midi.GetRightPortVolume(32), 0u);
    EXPECT_TRUE(midi.PlaysWholePiece());
    EXPECT_FALSE(midi.LoopsPlayRange());
    EXPECT_EQ(midi.GetPlayStartTime(), -1);
    EXPECT_EQ(midi.GetPartCount(), 0);
    EXPECT_EQ(midi.NewObjectId(), 0);
    EXPECT_EQ(midi.GetEditTransaction(), nullptr);
    // A transposition above the limit is clamped, not refused: 30 becomes 24.
    midi.SetTransposition(30);
    EXPECT_EQ(midi.GetTransposition(), 24);
}

TEST(MidiRoot, SnapGridsAndNoteValues)
{
    CMidi midi;
    struct Case {
        int command;
        int32_t grid;
    };
    // Expected grids at 120 ticks a quarter. The command numbers do not follow the grid sizes:
    // 22406 gives 120, while 22404 gives 60 and 22405 a third of a quarter, 120 / 3 = 40. A
    // command outside the known ones falls back to 3 ticks.
    const Case at120[] = {{22401, 1},  {22402, 480}, {22403, 240}, {22406, 120}, {22404, 60},
                          {22405, 40}, {22407, 30},  {22408, 20},  {22409, 15},  {22410, 10},
                          {99999, 3}};
    for (const auto& c : at120)
        EXPECT_EQ(midi.SetSnap(c.command), c.grid) << c.command;
    EXPECT_EQ(midi.TicksOfNoteValue(1), 960);
    EXPECT_EQ(midi.TicksOfNoteValue(9), 3);

    midi.SetTicksPerQuarter(480);
    // The grid follows the division in force when SetSnap is called: 480 / 3 = 160. The one-tick
    // grid of 22401 does not scale.
    EXPECT_EQ(midi.SetSnap(22405), 160);
    EXPECT_EQ(midi.SetSnap(22401), 1);
    // 240 ticks at 120 a quarter are two quarters, and two times 500000 microseconds are 1000
    // milliseconds.
    EXPECT_EQ(MidiTicksToMilliseconds(120, 240, 500000), 1000);
}

TEST(MidiRoot, PartsAreRenumberedAndAnnouncedToTheViews)
{
    CHintRecordingDoc doc;
    CMidi& midi = *doc.GetMidi();
    CMidiPart* a = midi.AddPart(0);
    CMidiPart* b = midi.AddPart(1);
    // Adding a and b was announced too; the log is emptied so that the count below covers only the
    // third part.
    doc.hints.clear();
    CMidiPart* c = midi.AddPart(0);
    EXPECT_EQ(c->GetIndex(), 0);
    EXPECT_EQ(a->GetIndex(), 1);
    EXPECT_EQ(b->GetIndex(), 2);
    ASSERT_EQ(doc.hints.size(), 1u);
    EXPECT_EQ(doc.hints[0].code, 9);
    EXPECT_EQ(doc.hints[0].part, c);

    doc.hints.clear();
    // Taken before the removal, so that the check on the hint need not go through a afterwards.
    const int32_t id = a->GetId();
    midi.RemovePart(a, true);
    // One removal sends two hints, 7 and then 8; the later one must still identify the part by id.
    ASSERT_EQ(doc.hints.size(), 2u);
    EXPECT_EQ(doc.hints[0].code, 7);
    EXPECT_EQ(doc.hints[1].code, 8);
    EXPECT_EQ(doc.hints[1].partId, id);
    EXPECT_EQ(b->GetIndex(), 1);
    EXPECT_EQ(midi.GetNextPart(c), b);
    EXPECT_EQ(midi.GetNextPart(b), nullptr);
    // Null stands for the position outside the list: the next part after it is the first and the
    // previous one is the last. Stepping past either end gives null again.
    EXPECT_EQ(midi.GetNextPart(nullptr), c);
    EXPECT_EQ(midi.GetPreviousPart(nullptr), b);
    EXPECT_EQ(midi.GetPreviousPart(c), nullptr);
    EXPECT_EQ(midi.FindPartById(b->GetId()), b);

    // A part that is not in the document is ignored.
    CMidiPart stranger(999, &midi);
    EXPECT_EQ(midi.RemovePart(&stranger, false), nullptr);
    EXPECT_EQ(midi.GetNextPart(&stranger), nullptr);
}

TEST(MidiRoot, TrackNavigationCrossesParts)
{
    CMidi midi;
    CMidiPart* first = midi.AddPart(0);
    // A part made by hand starts without tracks.
    midi.InsertPart(1, std::make_unique<CMidiPart>(7, &midi));
    CMidiPart* second = midi.GetPart(1);
    CMidiTrack* t0 = first->GetBaseTrack();
    ASSERT_NE(t0, nullptr);
    CMidiTrack* t1 = first->AppendTrack(std::make_unique<CMidiTrack>(2, first));
    EXPECT_EQ(midi.GetFirstTrack(), t0);
    EXPECT_EQ(midi.GetNextTrack(nullptr), t0);
    EXPECT_EQ(midi.GetNextTrack(t0), t1);
    EXPECT_EQ(midi.GetNextTrack(t1), nullptr); // the next part has no tracks
    CMidiTrack* t2 = second->AppendTrack(std::make_unique<CMidiTrack>(3, second));
    EXPECT_EQ(midi.GetNextTrack(t1), t2);
    EXPECT_EQ(midi.GetPreviousTrack(t2), t1);
    EXPECT_EQ(midi.GetPreviousTrack(nullptr), t2);
    // The global index counts on through the parts: two tracks in the first part take 0 and 1, so
    // the second part's first track is 2.
    EXPECT_EQ(t2->GetGlobalIndex(), 2);
    CMidiTrack loose(4, nullptr);
    EXPECT_EQ(midi.GetNextTrack(&loose), nullptr);
}

TEST(MidiRoot, LinkedScoreGetsItsInitialTempo)
{
    CScoreDocModel doc;
    auto score = std::make_unique<CScore>(doc.NewObjectId(), &doc);
    score->SetTempo(3, 1, 60); // dotted half = 60: 180 quarters a minute
    score->InsertPart(0, std::make_unique<CPart>(doc.NewObjectId()));
    CScore* linked = score.get();
    doc.SetScore(std::move(score));
    CMidi& midi = *doc.GetMidi();
    EXPECT_EQ(midi.GetScore(), linked);
    EXPECT_EQ(linked->GetMidiPartner(), &midi);
    ASSERT_NE(midi.GetInitialTempo(), nullptr);
    // Integer division: 60000000 / 180 gives 333333.
    EXPECT_EQ(midi.GetInitialTempo()->GetMicrosecondsPerQuarter(), 60000000u / 180);
    // No track has a measure: the tempo sits at time 0 in no measure.
    EXPECT_EQ(midi.GetInitialTempo()->GetTime(), 0);
    EXPECT_EQ(midi.GetInitialTempo()->GetMeasure(), nullptr);
    EXPECT_EQ(midi.GetEditTransaction(), doc.GetEditTransaction());
    // A standalone document hands out 0 first, but one linked to a score has to stay clear of ids
    // already in use there.
    EXPECT_TRUE(midi.NewObjectId() > 2);
}

TEST(MidiRoot, InitialTempoMovesIntoTheFirstMeasure)
{
    CScoreDocModel doc;
    doc.SetScore(std::make_unique<CScore>(doc.NewObjectId(), &doc));
    CMidi& midi = *doc.GetMidi();
    EXPECT_EQ(CMidi().GetInitialTempo(), nullptr);
    CMidiPart* part = midi.AddPart(0);
    CMidiTrack* track = part->GetBaseTrack();
    CMidiMeasure* measure = track->AppendMeasure(std::make_unique<CMidiMeasure>(midi.NewObjectId()));
    // Appending a measure is followed by this explicit call, after which the tempo is expected
    // inside the new measure rather than in none.
    midi.UpdateInitialTempo();
    CMidiTempo* tempo = midi.GetInitialTempo();
    ASSERT_NE(tempo, nullptr);
    // 600000 microseconds a quarter are 100 quarters a minute, expected here for a score whose
    // tempo was never set.
    EXPECT_EQ(tempo->GetMicrosecondsPerQuarter(), 600000u);
    EXPECT_EQ(tempo->GetMeasure(), measure);
    EXPECT_EQ(measure->FindEventById(tempo->GetId()), tempo);
    // Clearing deletes it with its measure; a new one takes its place.
    midi.Clear();
    ASSERT_NE(midi.GetInitialTempo(), nullptr);
    EXPECT_EQ(midi.GetInitialTempo()->GetMeasure(), nullptr);
}

TEST(MidiRoot, DivisionChangeIsUndoable)
{
    CScoreDocModel doc;
    doc.SetScore(std::make_unique<CScore>(doc.NewObjectId(), &doc));
    CMidi& midi = *doc.GetMidi();
    CEditTransaction& transaction = *doc.GetEditTransaction();
    // The change must fall between Begin and End to become one step that Undo and Redo can replay.
    transaction.Begin(44201);
    midi.ChangeTicksPerQuarter(&transaction, 480);
    transaction.End();
    EXPECT_EQ(midi.GetTicksPerQuarter(), 480);
    doc.GetHistory().Undo();
    EXPECT_EQ(midi.GetTicksPerQuarter(), 120);
    doc.GetHistory().Redo();
    EXPECT_EQ(midi.GetTicksPerQuarter(), 480);

    // Without a transaction the change is applied directly.
    midi.ChangeTicksPerQuarter(nullptr, 96);
    EXPECT_EQ(midi.GetTicksPerQuarter(), 96);
}

TEST(MidiRoot, StructuralChangesStopPlaybackButNotRecording)
{
    CFakeEngine engine;
    CMidi midi;
    midi.Play();
    ASSERT_TRUE(midi.IsPlaying());
    midi.AddPart(0);
    EXPECT_FALSE(midi.IsPlaying());
    EXPECT_EQ(engine.last->resets, 1);

    midi.Record();
    EXPECT_TRUE(midi.IsRecording());
    // Unlike the first AddPart, this one comes during a recording, which must run on.
    midi.AddPart(0);
    EXPECT_TRUE(midi.IsRecording());

    midi.Stop();
    EXPECT_FALSE(midi.IsPlaying());
    EXPECT_FALSE(midi.IsPaused());
}

TEST(MidiRoot, SelectAllWithoutSelfSelectsOnlyEvents)
{
    CMidi midi;
    CMidiPart* part = midi.AddPart(0);
    CMidiTrack* track = part->AppendTrack(std::make_unique<CMidiTrack>(1, part));
    CMidiMeasure* measure = track->AppendMeasure(std::make_unique<CMidiMeasure>(2));
    auto event = std::make_unique<CMidiTrackEvent>(3);
    CMidiTrackEvent* leaf = event.get();
    measure->AddEvent(std::move(event));

    // False limits the call to the events; the containers above them, from the document down to
    // the measure, stay unselected.
    midi.SelectAll(false);
    EXPECT_TRUE(leaf->IsSelected());
    EXPECT_FALSE(midi.IsSelected());
    EXPECT_FALSE(part->IsSelected());
    EXPECT_FALSE(measure->IsSelected());

    midi.MarkAll(true);
    EXPECT_TRUE(measure->IsMarked());
    // The stored mark is a second flag: it takes over the current mark and survives the UnmarkAll
    // below.
    midi.StoreMarkAll(true);
    EXPECT_TRUE(leaf->GetStoredMark());
    midi.UnmarkAll(true);
    EXPECT_FALSE(leaf->IsMarked());
    EXPECT_TRUE(leaf->GetStoredMark());
    midi.DeselectAll(true);
    EXPECT_FALSE(leaf->IsSelected());
}

TEST(MidiOperations, PathsResolveLevelByLevel)
{
    CMidi midi;
    CMidiPart* part = midi.AddPart(0);
    part->SetId(10);
    // The system has to exist before the measure is appended, because AppendMeasure ties the
    // measure to it.
    CMidiSystem* bar = part->InsertSystem(11, 0, false);
    CMidiTrack* track = part->AppendTrack(std::make_unique<CMidiTrack>(12, part));
    CMidiMeasure* measure = track->AppendMeasure(std::make_unique<CMidiMeasure>(13), bar);
    ASSERT_EQ(bar->GetMeasureOfTrack(track), measure);
    measure->AddEvent(std::make_unique<CMidiTrackEvent>(14));

    CMidiAtomOperation::IdPath ids{};
    CMidiAtomOperation::PathFromMeasure(measure, ids);
    // The path runs part, system, track, measure, event. A measure has no event of its own to
    // name, so the last slot stays 0.
    EXPECT_EQ(ids, (CMidiAtomOperation::IdPath{10, 11, 12, 13, 0}));
    ids[CMidiAtomOperation::kEvent] = 14;
    CMidiAtomOperation::ObjectPath objects{};
    EXPECT_TRUE(CMidiAtomOperation::ResolvePath(&midi, ids, objects, 4));
    EXPECT_EQ(objects[CMidiAtomOperation::kEvent], measure->FindEventById(14));

    ids[CMidiAtomOperation::kEvent] = 99;
    EXPECT_FALSE(CMidiAtomOperation::ResolvePath(&midi, ids, objects, 4));
    // The last argument is the deepest level to resolve. Level 3 stops at the measure, so the
    // unknown event id 99 no longer matters, while level 4 fails on it.
    EXPECT_TRUE(CMidiAtomOperation::ResolvePath(&midi, ids, objects, 3));
    EXPECT_FALSE(CMidiAtomOperation::ResolvePath(nullptr, ids, objects, 3));
    midi.RemovePart(part, true);
    EXPECT_FALSE(CMidiAtomOperation::ResolvePath(&midi, ids, objects, 3));
}
