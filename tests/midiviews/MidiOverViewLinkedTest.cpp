// The overview and the clipboard on the MIDI form of a score: edits reach the
// score in the same undo step, and refusals change neither form.

#include <gtest/gtest.h>

#include "score/edit/EditTransaction.h"
#include "score/edit/Operation.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "midi/MidiClipboard.h"
#include "midi/SyncedScore.h"
#include "midiviews/MidiOverView.h"
#include "MidiViewTestSupport.h"

using namespace sync_test;


namespace {

// Edits a score through the MIDI overview and checks that the score and its MIDI form change
// together. The probe passes mouse events to the view's own handlers, and the fixture joins a
// small score, its MIDI form and an overview in edit mode. Each test takes the score's bytes
// beforehand, makes an edit or a refused one, and compares the bytes, the undo count and often a
// freshly made MIDI form. The queued regeneration has to be flushed before the view is built, and
// notes are looked up again after an edit.
class CLinkedProbe : public CMidiOverView {
public:
    using CMidiOverView::CMidiOverView;
    void Down(QPoint p)
    {
        // The pointer hovers over the place before the button goes down, as with a real mouse, so
        // the view knows what lies under it when the press arrives.
        OverviewHover(p.x(), p.y());
        OverviewButtonDown(p);
    }
    void Move(QPoint p) { MouseMoveAt(p); }
    void Up(QPoint p) { OverviewButtonUp(p); }
};

// The view refers to the document inside the score, so it is declared last and destroyed first.
struct LinkedFixture {
    LinkedFixture() : s(2, 3)
    {
        // The first two bars get a note each, on different staves. The third stays empty, and the
        // paste test uses it as its target.
        s.AddNote(&s.Direct(), 0, 0, 2000, kQuarter, 0);
        s.AddNote(&s.Direct(), 1, 1, 2000, kHalf, 2);
        s.Midi().FlushRegenerationQueues();
        view = std::make_unique<CLinkedProbe>(nullptr, &s.doc);
        view->resize(900, 600);
        view->OnInitialUpdate();
        view->SetEditMode(1);
        // A full update after switching the edit mode, so that the items the tests look for are
        // built for that mode.
        view->OnUpdate(nullptr, kMidiHintFull, nullptr);
    }
    CMidiPart* Part() { return s.Midi().GetPart(0); }
    // Skips entries whose status is not that of a note, and returns null for a measure without
    // one.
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
    // The horizontal centre is taken to grab the body of the note and not one of its ends. The
    // height comes from the key, so the move can be given in keys.
    const QPoint grab(r.center().x(), f.view->KeyToY(key, row));
    f.view->Down(grab);
    ASSERT_EQ(f.view->GetEditKind(), 44154);
    // The same x and another key: the pitch changes by 2 and the time stays.
    const QPoint to(grab.x(), f.view->KeyToY(key + 2, row));
    f.view->Move(to);
    f.view->Up(to);
    EXPECT_EQ(f.s.History().UndoCount(), 1);
    EXPECT_NE(f.s.Bytes(), before);
    // The note is fetched anew, since the edit may have regenerated the measure and the old
    // pointer could be stale.
    CMidiNote* moved = f.FirstNote(f.s.MidiMeasure(0, 0));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetKey(), key + 2);
    f.s.ExpectSameAsFresh("moved");
    ASSERT_EQ(f.s.History().Undo(), 1);
    EXPECT_EQ(f.s.Bytes(), before);
    f.s.ExpectSameAsFresh("undone");
    // Undoing must restore the MIDI form as well as the score, hence the second comparison with
    // the state before.
    EXPECT_EQ(Dump(f.s.Midi()), midiBefore);
}

namespace {

// The score's pages: every line with its bars, their scaled widths and head areas.
std::string LinkedPages(CScore& score)
{
    std::ostringstream out;
    for (CScorePage* page : score.GetAllPages()) {
        out << "page " << page->GetPageNumberInScore() << '\n';
        for (int l = 0; l < page->GetLineCount(); ++l) {
            out << " line " << page->GetLine(l)->GetHeight() << ':';
            for (const PlacementEntry& entry : page->GetLine(l)->GetEntries())
                out << ' ' << entry.system->GetSystemIndex() << '/' << entry.system->GetEffectiveWidth() << '/'
                    << entry.musicStart;
            out << '\n';
        }
    }
    return out.str();
}

// Returns the line objects themselves. Comparing two such lists shows whether lines were kept or
// replaced, which the printed pages cannot tell.
std::vector<const CPageLine*> LinkedLines(CScore& score)
{
    std::vector<const CPageLine*> lines;
    for (CScorePage* page : score.GetAllPages())
        for (int l = 0; l < page->GetLineCount(); ++l)
            lines.push_back(page->GetLine(l));
    return lines;
}

} // namespace

// A note moved in the overview, and the move undone from the MIDI side: the
// score lays out the lines of what the step marked stale, neither part
// layouts nor new lines, and places them as a whole layout does.
TEST(MidiOverViewLinked, AMovedNoteAndItsUndoLayOutTheScoreLinesOfTheStepAlone)
{
    LinkedFixture f;
    CScore& score = *f.s.doc.GetScore();
    // Two bars to a line.
    CPageFormat format;
    format.leftMargin = format.rightMargin = format.topMargin = format.bottomMargin = 1000;
    // Less the two side margins of 1000, this leaves two bar widths and 100 to spare, so the third
    // bar goes to a second line.
    format.paperWidth = 2 * CGridFixture::kWidth + 2100;
    format.paperHeight = 100000;
    f.s.part->GetPageTemplates().SetFormat(0, format);
    f.s.part->GetPageTemplates().SetMode(1);
    score.RefreshParts();
    const std::vector<const CPageLine*> lines = LinkedLines(score);
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<uint8_t> before = f.s.Bytes();
    // The count is taken after the whole layout above, so a difference later can come from the
    // edit, undo or redo alone.
    const int layouts = score.GetLayoutCount();

    CMidiNote* note = f.FirstNote(f.s.MidiMeasure(0, 0));
    ASSERT_NE(note, nullptr);
    const int row = f.Part()->GetTrackIndex(note->GetTrack());
    const QRect r = f.view->DocToClientRect(f.view->FindRect(note)->GetDocRect());
    const QPoint grab(r.center().x(), f.view->KeyToY(note->GetKey(), row));
    const QPoint to(grab.x(), f.view->KeyToY(note->GetKey() + 2, row));
    f.view->Down(grab);
    f.view->Move(to);
    f.view->Up(to);
    ASSERT_EQ(f.s.History().UndoCount(), 1);
    ASSERT_NE(f.s.Bytes(), before);

    f.view->RunUndoRedo(ID_MIDI_UNDO, nullptr);
    EXPECT_EQ(f.s.Bytes(), before);
    ASSERT_NE(f.s.History().GetLastStep(), nullptr);
    // A mark that is not structural lets the score lay out the affected lines again without
    // breaking the bars into new ones.
    EXPECT_FALSE(f.s.History().GetLastStep()->GetStaleMark().IsStructural());
    f.view->RunUndoRedo(ID_MIDI_REDO, nullptr);
    EXPECT_NE(f.s.Bytes(), before);
    EXPECT_EQ(score.GetLayoutCount(), layouts);
    EXPECT_EQ(LinkedLines(score), lines);
    // The pages are written down before RefreshParts lays out everything anew. In the other order
    // the test would compare the full layout with itself.
    const std::string pages = LinkedPages(score);
    score.RefreshParts();
    EXPECT_EQ(pages, LinkedPages(score));
}

TEST(MidiOverViewLinked, APasteReachesTheScoreAndAnUndoTakesItBack)
{
    LinkedFixture f;
    // The marks are cleared first so that the copy holds just the one note marked below.
    f.s.Midi().UnmarkAll(true);
    CMidiNote* note = f.FirstNote(f.s.MidiMeasure(0, 0));
    ASSERT_NE(note, nullptr);
    const int key = note->GetKey();
    note->Mark();
    ASSERT_TRUE(f.view->CopyPart());
    const std::vector<uint8_t> before = f.s.Bytes();
    // The start of the third bar, which has no notes, so a note found there later must come from
    // the paste.
    const int32_t barStart = f.Part()->GetSystem(2)->GetStartTime();
    ASSERT_TRUE(f.view->Paste(barStart));
    EXPECT_EQ(f.s.History().UndoCount(), 1);
    EXPECT_NE(f.s.Bytes(), before);
    f.s.ExpectSameAsFresh("pasted");
    // The pasted note stands in the score, so the fresh MIDI form has it too.
    CMidiNote* pasted = f.FirstNote(f.s.MidiMeasure(2, 0));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetKey(), key);
    // The note stood in the first bar and now belongs to a measure two bars later, so it was
    // placed by the paste time and not by its old one.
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
    // An empty clipboard must refuse before it touches the part, even in replace mode, which could
    // otherwise clear the target.
    CMidiClipboard empty;
    EXPECT_FALSE(empty.PasteIntoPart(f.Part(), 1, 0, 1, CMidiClipboard::kReplace, false, false));
    // With nothing marked, cut and delete have nothing to work on and must report failure.
    f.s.Midi().UnmarkAll(true);
    EXPECT_FALSE(f.view->Cut());
    EXPECT_FALSE(f.view->Delete());
    EXPECT_EQ(f.s.Bytes(), before);
    EXPECT_EQ(Dump(f.s.Midi()), midiBefore);
    // A refusal leaves no undo step behind, or the next undo would appear to do nothing.
    EXPECT_EQ(f.s.History().UndoCount(), 0);
}
