// The overview and the clipboard on the MIDI form of a score: edits reach the
// score in the same undo step, and refusals change neither form.

#include <gtest/gtest.h>

#include "score/edit/EditTransaction.h"
#include "midi/MidiClipboard.h"
#include "midi/SyncedScore.h"
#include "midiviews/MidiOverView.h"
#include "MidiViewTestSupport.h"

using namespace sync_test;


namespace {

class CLinkedProbe : public CMidiOverView {
public:
    using CMidiOverView::CMidiOverView;
    void Down(QPoint p)
    {
        OverviewHover(p.x(), p.y());
        OverviewButtonDown(p);
    }
    void Move(QPoint p) { MouseMoveAt(p); }
    void Up(QPoint p) { OverviewButtonUp(p); }
};

struct LinkedFixture {
    LinkedFixture() : s(2, 3)
    {
        s.AddNote(&s.Direct(), 0, 0, 2000, kQuarter, 0);
        s.AddNote(&s.Direct(), 1, 1, 2000, kHalf, 2);
        s.Midi().FlushRegenerationQueues();
        view = std::make_unique<CLinkedProbe>(nullptr, &s.doc);
        view->resize(900, 600);
        view->OnInitialUpdate();
        view->SetEditMode(1);
        view->OnUpdate(nullptr, kMidiHintFull, nullptr);
    }
    CMidiPart* Part() { return s.Midi().GetPart(0); }
    CMidiNote* FirstNote(CMidiMeasure* measure)
    {
        for (CMidiNote* note : s.Notes(measure))
            if (note->GetStatus() == kMidiNote)
                return note;
        return nullptr;
    }

    CRecordingShell shell;
    CSyncedScore s;
    std::unique_ptr<CLinkedProbe> view;
};

} // namespace

TEST(MidiOverViewLinked, MovingANoteChangesTheScoreInTheSameStep)
{
    LinkedFixture f;
    const std::vector<uint8_t> before = f.s.Bytes();
    const std::string midiBefore = Dump(f.s.Midi());
    CMidiNote* note = f.FirstNote(f.s.MidiMeasure(0, 0));
    ASSERT_NE(note, nullptr);
    const int key = note->GetKey();
    CMidiRect* item = f.view->FindRect(note);
    ASSERT_NE(item, nullptr);
    const int row = f.Part()->GetTrackIndex(note->GetTrack());
    const QRect r = f.view->DocToClientRect(item->GetDocRect());
    const QPoint grab(r.center().x(), f.view->KeyToY(key, row));
    f.view->Down(grab);
    ASSERT_EQ(f.view->GetEditKind(), 44154);
    const QPoint to(grab.x(), f.view->KeyToY(key + 2, row));
    f.view->Move(to);
    f.view->Up(to);
    EXPECT_EQ(f.s.History().UndoCount(), 1);
    EXPECT_NE(f.s.Bytes(), before);
    CMidiNote* moved = f.FirstNote(f.s.MidiMeasure(0, 0));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetKey(), key + 2);
    f.s.ExpectSameAsFresh("moved");
    ASSERT_EQ(f.s.History().Undo(), 1);
    EXPECT_EQ(f.s.Bytes(), before);
    f.s.ExpectSameAsFresh("undone");
    EXPECT_EQ(Dump(f.s.Midi()), midiBefore);
}

TEST(MidiOverViewLinked, APasteReachesTheScoreAndAnUndoTakesItBack)
{
    LinkedFixture f;
    f.s.Midi().UnmarkAll(true);
    CMidiNote* note = f.FirstNote(f.s.MidiMeasure(0, 0));
    ASSERT_NE(note, nullptr);
    note->Mark();
    ASSERT_TRUE(f.view->CopyPart());
    const std::vector<uint8_t> before = f.s.Bytes();
    const int32_t barStart = f.Part()->GetSystem(2)->GetStartTime();
    ASSERT_TRUE(f.view->Paste(barStart));
    EXPECT_EQ(f.s.History().UndoCount(), 1);
    EXPECT_NE(f.s.Bytes(), before);
    f.s.ExpectSameAsFresh("pasted");
    // The pasted note stands in the score, so the fresh MIDI form has it too.
    CMidiNote* pasted = f.FirstNote(f.s.MidiMeasure(2, 0));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetKey(), note->GetKey());
    EXPECT_EQ(pasted->GetMeasure()->GetSystem()->GetStartTime(), barStart);
    ASSERT_EQ(f.s.History().Undo(), 1);
    EXPECT_EQ(f.s.Bytes(), before);
    f.s.ExpectSameAsFresh("undone");
}

TEST(MidiOverViewLinked, ARefusedPasteOrCutChangesNeitherForm)
{
    LinkedFixture f;
    const std::vector<uint8_t> before = f.s.Bytes();
    const std::string midiBefore = Dump(f.s.Midi());
    CMidiClipboard empty;
    EXPECT_FALSE(empty.PasteIntoPart(f.Part(), 1, 0, 1, CMidiClipboard::kReplace, false, false));
    f.s.Midi().UnmarkAll(true);
    EXPECT_FALSE(f.view->Cut());
    EXPECT_FALSE(f.view->Delete());
    EXPECT_EQ(f.s.Bytes(), before);
    EXPECT_EQ(Dump(f.s.Midi()), midiBefore);
    EXPECT_EQ(f.s.History().UndoCount(), 0);
}
