// The MIDI clipboard: copies of marked events, cuts and pastes as edits.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiClipboard.h"
#include "midi/MidiGrid.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"

namespace {

// A document of one part: the base track and `tracks` more over `bars` 4/4 bars (480 ticks).
class CClipDoc : public CScoreDocModel {
public:
    // The tracks are appended before the systems because nothing here adds measures by hand: the
    // AppendSystem calls have to give each track its bars. With the defaults the part has tracks 0
    // to 2 and ends at 8 * 480 = 3840.
    explicit CClipDoc(int tracks = 2, int bars = 8)
    {
        OpenEditTransaction();
        part = GetMidi()->AddPart(0);
        for (int t = 0; t < tracks; ++t)
            part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
        for (int b = 0; b < bars; ++b)
            part->AppendSystem(true);
    }
    // Puts a placeholder note of 10 ticks into the bar that holds the time, then lets PlaceNote
    // set the real time and length, which ties further pieces on where a bar line is crossed.
    // Returns the head of the chain. The bar is used unchecked, so the time must lie inside the
    // part.
    CMidiNote* AddNote(int trackIndex, int32_t time, int32_t length, int key = 60, int velocity = 80)
    {
        CMidiTrack* track = part->GetTrack(trackIndex);
        CMidiMeasure* bar = track->GetMeasureAtTime(time, false);
        auto* note = static_cast<CMidiNote*>(
            bar->AddEvent(std::make_unique<CMidiNote>(NewObjectId(), key, velocity, 0, 10)));
        track->PlaceNote(note, time, length);
        // Mark compares entered times, so each piece needs its own. A note of 240 at 360 has
        // pieces at 360 and 480, and a mark at 480 alone must find the second one.
        for (CMidiNote* piece = note; piece; piece = piece->GetTieNext())
            piece->SetEnteredTime(piece->GetTime());
        return note;
    }
    // Marks the events of the tracks between two times (inclusive) and stores the marks.
    void Mark(int32_t from, int32_t to, std::vector<int> tracks)
    {
        // Clearing first makes each call replace the earlier marks. A range that holds no event
        // therefore leaves the document with nothing marked, which the refusal test relies on.
        GetMidi()->UnmarkAll(true);
        for (int t : tracks) {
            CMidiTrack* track = part->GetTrack(t);
            for (int m = 0; m < track->GetMeasureCount(); ++m) {
                CMidiMeasure* measure = track->GetMeasure(m);
                for (int e = 0; e < measure->GetEventCount(); ++e) {
                    CMidiTrackEvent* event = measure->GetEvent(e);
                    // Events of every kind are compared, not just notes, so a range from 0 on
                    // track 0 also takes the time signature there.
                    const int32_t time = event->GetEnteredAbsoluteTime();
                    if (time >= from && time <= to)
                        event->Mark();
                }
            }
        }
        GetMidi()->StoreMarkAll(true);
    }
    // The notes of a track as key@start+length (whole chains), in time order.
    std::string Notes(int trackIndex)
    {
        std::ostringstream out;
        CMidiTrack* track = part->GetTrack(trackIndex);
        // A null track ends the loop at once and gives an empty string, the same result as a track
        // without notes.
        for (int m = 0; track && m < track->GetMeasureCount(); ++m) {
            CMidiMeasure* measure = track->GetMeasure(m);
            for (int e = 0; e < measure->GetEventCount(); ++e) {
                auto* note = dynamic_cast<CMidiNote*>(measure->GetEvent(e));
                // End markers have another status and later pieces have a previous tie; skipping
                // both lists a chain once, at its head, with the length of the whole chain.
                if (!note || note->GetStatus() != kMidiNote || note->GetTiePrevious())
                    continue;
                out << note->GetKey() << "@" << note->GetAbsoluteTime() << "+" << note->GetTiedDuration(0) << " ";
            }
        }
        return out.str();
    }
    // Counts each tied piece on its own, where Notes counts a chain once, so the two together show
    // whether a note was split at a bar line. The track must exist.
    int Pieces(int trackIndex)
    {
        int count = 0;
        CMidiTrack* track = part->GetTrack(trackIndex);
        for (int m = 0; m < track->GetMeasureCount(); ++m)
            for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e)
                if (track->GetMeasure(m)->GetEvent(e)->GetStatus() == kMidiNote)
                    ++count;
        return count;
    }
    // The first row of the history's list is taken as the latest step; an empty list gives an
    // empty string.
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        GetHistory().FillActionList(rows, 57643);
        return rows.empty() ? std::string() : rows.front();
    }

    CMidiPart* part;
};

// Four quarters with rising keys, so that a wrong order shows in the result: from 0 they are 60 at
// 0, 61 at 120, 62 at 240 and 63 at 360.
void FillBar(CClipDoc& doc, int track, int32_t barStart)
{
    for (int q = 0; q < 4; ++q)
        doc.AddNote(track, barStart + q * 120, 120, 60 + q);
}

} // namespace

TEST(MidiClipboard, ABarOfQuartersCopiesWithItsLengthAndPastesRepeated)
{
    CClipDoc doc;
    FillBar(doc, 1, 0);
    // Both ends of the range count, so it stops at 479: 480 would already be the start of the next
    // bar.
    doc.Mark(0, 479, {1});
    CMidiClipboard clipboard;
    EXPECT_TRUE(clipboard.IsEmpty());
    ASSERT_TRUE(clipboard.CopyPart(doc.part));
    EXPECT_FALSE(clipboard.IsEmpty());
    EXPECT_EQ(clipboard.GetStartTime(), 0);
    EXPECT_EQ(clipboard.GetLength(), 480);
    EXPECT_EQ(clipboard.GetFirstTrackIndex(), 1);

    // The 3 is the number of copies. Each starts one copied length after the one before: 960, 960
    // + 480 = 1440 and 1920.
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 3, 960, clipboard.GetFirstTrackIndex(), 0, false, false));
    EXPECT_EQ(doc.Notes(1), "60@0+120 61@120+120 62@240+120 63@360+120 "
                            "60@960+120 61@1080+120 62@1200+120 63@1320+120 "
                            "60@1440+120 61@1560+120 62@1680+120 63@1800+120 "
                            "60@1920+120 61@2040+120 62@2160+120 63@2280+120 ");
    EXPECT_EQ(doc.LastLabel(), "Paste");
    // The merge reports the measures of the span: bars 2 to 4 of tracks 1 and 0.
    ASSERT_EQ(clipboard.GetTouchedMeasures().size(), 6U);
    // 960 / 480 gives bar index 2, and the target track is reported ahead of the base track.
    EXPECT_EQ(clipboard.GetTouchedMeasures().front(), doc.part->GetSystem(2)->GetMeasure(1));

    // All three copies make up one undo step.
    ASSERT_EQ(doc.GetHistory().Undo(), 1);
    EXPECT_EQ(doc.Notes(1), "60@0+120 61@120+120 62@240+120 63@360+120 ");
}

TEST(MidiClipboard, ATiedNoteCopiesAsOneAndTheTargetSplitsItAgain)
{
    CClipDoc doc;
    doc.AddNote(1, 360, 240, 67); // over the bar line at 480
    ASSERT_EQ(doc.Pieces(1), 2);
    doc.Mark(480, 480, {1}); // only the second piece is marked: the chain counts
    CMidiClipboard clipboard;
    ASSERT_TRUE(clipboard.CopyPart(doc.part));
    EXPECT_EQ(clipboard.GetStartTime(), 360);
    EXPECT_EQ(clipboard.GetLength(), 240);

    // The pasted note runs from 1320 to 1560 over the bar line at 1440, so it is split into 120
    // and 120. The pieces follow the target's bars, not those of the source.
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 1, 1320, 2, 0, false, false));
    EXPECT_EQ(doc.Notes(2), "67@1320+240 ");
    EXPECT_EQ(doc.Pieces(2), 2);
}

TEST(MidiClipboard, ReplaceCutsALongNoteAroundTheRange)
{
    CClipDoc doc;
    doc.AddNote(1, 0, 120, 72);
    doc.Mark(0, 0, {1});
    CMidiClipboard clipboard;
    ASSERT_TRUE(clipboard.CopyPart(doc.part));
    doc.AddNote(2, 960, 480, 50);   // over the whole range
    doc.AddNote(2, 1080, 60, 52);   // inside: goes
    doc.AddNote(2, 1200, 120, 53);  // from inside to after: moved to the range's end
    doc.AddNote(2, 800, 200, 54);   // from before to inside: shortened
    // Two copies of 120 ticks replace 240 ticks, whatever the notes already on the track.
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 2, 1000, 2, CMidiClipboard::kReplace, false, false));
    // Range 1000 to 1240.
    EXPECT_EQ(doc.Notes(2), "54@800+200 50@960+40 72@1000+120 72@1120+120 53@1240+80 50@1240+200 ");
    EXPECT_EQ(doc.GetHistory().Undo(), 1);
    EXPECT_EQ(doc.Notes(2), "54@800+200 50@960+480 52@1080+60 53@1200+120 ");
}

TEST(MidiClipboard, MakeRoomMovesEverythingFromThePositionOn)
{
    CClipDoc doc(2, 4);
    doc.AddNote(1, 0, 120, 72);
    doc.Mark(0, 0, {1});
    CMidiClipboard clipboard;
    ASSERT_TRUE(clipboard.CopyPart(doc.part));
    doc.AddNote(2, 400, 200, 40);  // over the position: split
    doc.AddNote(2, 1700, 60, 41);  // far after: moved too
    // One copy of 120 ticks shifts the music by 120, on track 2 as well, although the copy holds
    // only track 1.
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 1, 480, 1, CMidiClipboard::kMakeRoom, false, false));
    EXPECT_EQ(doc.Notes(1), "72@0+120 72@480+120 ");
    // Note 40 ran from 400 to 600: 80 ticks stay before 480 and the other 120 start again at 480 +
    // 120 = 600. Note 41 moves from 1700 to 1820 with its length unchanged.
    EXPECT_EQ(doc.Notes(2), "40@400+80 40@600+120 41@1820+60 ");
}

TEST(MidiClipboard, NewTracksFollowTheLastTrack)
{
    CClipDoc doc(3);
    doc.AddNote(1, 0, 120, 60);
    doc.AddNote(3, 0, 120, 64);
    doc.Mark(0, 0, {1, 2, 3});
    CMidiClipboard clipboard;
    ASSERT_TRUE(clipboard.CopyPart(doc.part));
    ASSERT_EQ(doc.part->GetTrackCount(), 4);
    // The last flag asks for new tracks. The three copied tracks become 4, 5 and 6, behind the
    // last one, although the call names track 1. The empty middle track keeps its place, so track
    // 5 has no notes.
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 1, 480, 1, 0, false, true));
    ASSERT_EQ(doc.part->GetTrackCount(), 7);
    EXPECT_EQ(doc.Notes(4), "60@480+120 ");
    EXPECT_EQ(doc.Notes(5), "");
    EXPECT_EQ(doc.Notes(6), "64@480+120 ");
    // One track for all.
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 1, 960, 2, 0, true, false));
    EXPECT_EQ(doc.Notes(2), "60@960+120 64@960+120 ");
    // Without new tracks, tracks beyond the last are dropped.
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 1, 1440, 6, 0, false, false));
    EXPECT_EQ(doc.Notes(6), "64@480+120 60@1440+120 ");
    EXPECT_EQ(doc.part->GetTrackCount(), 7);
}

TEST(MidiClipboard, TimeSignaturesStayAndProgramChangesCome)
{
    CClipDoc doc;
    doc.part->GetSystem(1)->EnsureTimeSignatureEvent();
    CMidiTrackEvent* metre = doc.part->GetSystem(0)->GetTimeSignatureEvent();
    ASSERT_NE(metre, nullptr);
    CEditTransaction* t = doc.GetEditTransaction();
    t->Begin(1);
    auto* change = InsertEventAsEdit<CMidiProgramChange>(t, doc.part->GetSystem(0)->GetMeasure(1), 0,
                                                         kMidiProgramChange, 0);
    t->End();
    ASSERT_NE(change, nullptr);
    doc.AddNote(1, 0, 120, 60);
    // Time 0 on tracks 0 and 1 takes in the time signature, the program change and the note, so
    // the paste has one of each to decide on.
    doc.Mark(0, 0, {0, 1});
    CMidiClipboard clipboard;
    ASSERT_TRUE(clipboard.CopyPart(doc.part));
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 1, 960, 1, 0, false, false));
    CMidiMeasure* base = doc.part->GetSystem(2)->GetMeasure(0);
    CMidiMeasure* target = doc.part->GetSystem(2)->GetMeasure(1);
    int metres = 0, changes = 0;
    for (int e = 0; e < base->GetEventCount(); ++e)
        metres += base->GetEvent(e)->GetSubType() == kMetaTimeSignature && base->GetEvent(e)->GetStatus() == kMidiMeta;
    for (int e = 0; e < target->GetEventCount(); ++e)
        changes += target->GetEvent(e)->GetStatus() == kMidiProgramChange;
    // The target bar had no time signature of its own, so a count of zero shows that the marked
    // one was not pasted, while the program change came along with the note.
    EXPECT_EQ(metres, 0);
    EXPECT_EQ(changes, 1);
}

TEST(MidiClipboard, RefusalsKeepTheCopyAndLeaveNoStep)
{
    CClipDoc doc;
    doc.AddNote(1, 0, 120, 60);
    CMidiClipboard clipboard;
    // Nothing copied yet: nothing to paste, no step.
    EXPECT_FALSE(clipboard.PasteIntoPart(doc.part, 1, 0, 1, 0, false, false));
    EXPECT_EQ(doc.GetHistory().UndoCount(), 0);
    doc.Mark(0, 0, {1});
    ASSERT_TRUE(clipboard.CopyPart(doc.part));
    // Nothing marked: copy, cut and delete fail and the copy stays.
    doc.Mark(5000, 5000, {1});
    // The range at 5000 lies behind the part's end at 3840, so nothing is marked. A failed copy
    // must return before it clears what the clipboard holds.
    EXPECT_FALSE(clipboard.CopyPart(doc.part));
    EXPECT_FALSE(clipboard.CopyTrack(doc.part->GetTrack(1)));
    EXPECT_FALSE(clipboard.CutPart(doc.part));
    EXPECT_FALSE(clipboard.DeleteTrack(doc.part->GetTrack(1)));
    EXPECT_EQ(clipboard.GetLength(), 120);
    // A count of 0 copies is refused too, even though the clipboard is filled.
    EXPECT_FALSE(clipboard.PasteIntoPart(doc.part, 0, 0, 1, 0, false, false));
    EXPECT_EQ(doc.GetHistory().UndoCount(), 0);
    EXPECT_EQ(doc.Notes(1), "60@0+120 ");
}

TEST(MidiClipboard, CutTakesTheMarkedNotesAndUndoBringsThemBack)
{
    CClipDoc doc;
    doc.AddNote(1, 0, 120, 60);
    doc.AddNote(1, 120, 120, 62);
    doc.AddNote(2, 0, 600, 64);
    // On track 1 only the note at 120 is in range. On track 2 the range meets only the second
    // piece, at 480, of a note that starts at 0, yet the cut takes the whole chain.
    doc.Mark(120, 480, {1, 2});
    CMidiClipboard clipboard;
    ASSERT_TRUE(clipboard.CutPart(doc.part));
    EXPECT_EQ(doc.LastLabel(), "Cut");
    EXPECT_EQ(doc.Notes(1), "60@0+120 ");
    EXPECT_EQ(doc.Notes(2), "");
    EXPECT_EQ(clipboard.GetStartTime(), 0); // the tied chain counts from its first note
    EXPECT_FALSE(clipboard.GetTouchedMeasures().empty());
    ASSERT_EQ(doc.GetHistory().Undo(), 1);
    EXPECT_EQ(doc.Notes(1), "60@0+120 62@120+120 ");
    EXPECT_EQ(doc.Notes(2), "64@0+600 ");

    // A track delete copies nothing.
    doc.Mark(0, 0, {1});
    ASSERT_TRUE(clipboard.DeleteTrack(doc.part->GetTrack(1)));
    EXPECT_EQ(doc.Notes(1), "62@120+120 ");
    // Still the 600 ticks of the cut before: deleting leaves the clipboard's content as it was.
    EXPECT_EQ(clipboard.GetLength(), 600);
}

TEST(MidiClipboard, ATrackCopyPastesIntoAnotherDocument)
{
    CClipDoc source;
    source.AddNote(2, 240, 120, 70, 99);
    source.Mark(0, 479, {2});
    CMidiClipboard clipboard;
    ASSERT_TRUE(clipboard.CopyTrack(source.part->GetTrack(2)));
    EXPECT_EQ(clipboard.GetFirstTrackIndex(), 2);
    CClipDoc target(1, 2);
    // Pasted times count from the copy's start, so the note from 240 lands at 0. The merging flag
    // sends it to track 1, since this document has no track 2.
    ASSERT_TRUE(clipboard.PasteIntoPart(target.part, 1, 0, 1, 0, true, false));
    EXPECT_EQ(target.Notes(1), "70@0+120 ");
    // Past the end the part grows.
    ASSERT_TRUE(clipboard.PasteIntoPart(target.part, 2, 900, 1, 0, true, false));
    EXPECT_EQ(target.Notes(1), "70@0+120 70@900+120 70@1020+120 ");
    EXPECT_GE(target.part->GetEndTime(), 1140);
}

TEST(MidiClipboard, ACopiedTempoOutlivesItsDocument)
{
    // Declared outside the block so that it outlives the source document, which goes at the
    // closing brace.
    CMidiClipboard clipboard;
    {
        CClipDoc source;
        source.part->GetSystem(0)->GetMeasure(0)->AddEvent(
            std::make_unique<CMidiTempo>(source.NewObjectId(), source.GetMidi()));
        source.Mark(0, 0, {0});
        ASSERT_TRUE(clipboard.CopyPart(source.part));
    }
    // The next copy lets the tempo's copy go after its document.
    CClipDoc other;
    other.AddNote(1, 0, 120, 64);
    other.Mark(0, 0, {1});
    // Replacing the copy destroys the old tempo event, which was made from a MIDI object that no
    // longer exists. The test is that this runs through; no value is compared.
    ASSERT_TRUE(clipboard.CopyPart(other.part));
}

namespace {

// Status and subtype are both compared, because a subtype says which meta event it is only when
// the status is meta.
int CountMeta(CMidiMeasure* measure, int subType)
{
    int count = 0;
    for (int e = 0; e < measure->GetEventCount(); ++e)
        count += measure->GetEvent(e)->GetStatus() == kMidiMeta && measure->GetEvent(e)->GetSubType() == subType;
    return count;
}

} // namespace

TEST(MidiClipboard, ReplaceAndMakeRoomKeepTheBaseTracksTempoAndMetre)
{
    CClipDoc doc;
    doc.AddNote(1, 0, 120, 72);
    doc.Mark(0, 0, {1});
    CMidiClipboard clipboard;
    ASSERT_TRUE(clipboard.CopyPart(doc.part));
    CEditTransaction* t = doc.GetEditTransaction();
    t->Begin(1);
    ASSERT_NE(InsertMidiTempoEdit(t, doc.part->GetSystem(2)->GetMeasure(0), 0, 400000), nullptr);
    t->End();
    CMidiMeasure* base = doc.part->GetSystem(2)->GetMeasure(0);
    base->AddEvent(std::make_unique<CMidiTimeSignature>(doc.NewObjectId()));
    ASSERT_EQ(CountMeta(base, kMetaTempo), 1);
    ASSERT_EQ(CountMeta(base, kMetaTimeSignature), 1);

    // The replaced range runs from 960 to 1080 and the base track's tempo and time signature sit
    // right at 960. Both must survive, although the notes of the range are replaced.
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 1, 960, 1, CMidiClipboard::kReplace, false, false));
    EXPECT_EQ(doc.Notes(1), "72@0+120 72@960+120 ");
    EXPECT_EQ(CountMeta(base, kMetaTempo), 1);
    EXPECT_EQ(CountMeta(base, kMetaTimeSignature), 1);

    // Making room moves the tempo with the music; the metre stays at the start of its bar.
    ASSERT_TRUE(clipboard.PasteIntoPart(doc.part, 1, 960, 1, CMidiClipboard::kMakeRoom, false, false));
    // Shifted by 120 the tempo stands at 1080, still inside the bar from 960 to 1440, so this
    // bar's count stays at one.
    EXPECT_EQ(CountMeta(base, kMetaTempo), 1);
    EXPECT_NE(doc.part->GetSystem(2)->GetTimeSignatureEvent(), nullptr);
    EXPECT_EQ(CountMeta(base, kMetaTimeSignature), 1);
}

TEST(MidiClipboard, ACutLeavesMarkedTimeSignatures)
{
    CClipDoc doc;
    doc.AddNote(1, 0, 120, 60);
    CMidiMeasure* base = doc.part->GetSystem(0)->GetMeasure(0);
    ASSERT_EQ(CountMeta(base, kMetaTimeSignature), 1);
    doc.Mark(0, 0, {0, 1});
    CMidiClipboard clipboard;
    // The cut has a marked note to take and so succeeds, but the time signature marked along with
    // it stays: without it the first bar would lose its metre.
    ASSERT_TRUE(clipboard.CutPart(doc.part));
    EXPECT_EQ(doc.Notes(1), "");
    EXPECT_EQ(CountMeta(base, kMetaTimeSignature), 1);
}
