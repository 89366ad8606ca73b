// The selection dialog: the time range and the track rows kept consistent,
// the voice rows, and what OK and "All" mark.

#include <algorithm>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "score/edit/EditTransaction.h"
#include "midi/MidiInstrument.h"
#include "midiviews/MidiParamControls.h"
#include "midiviews/MidiSelectionDialog.h"
#include "playback/MidiPortManager.h"
#include "support/ModalScript.h"
#include "MidiViewTestSupport.h"

namespace {

// A view of the document that counts the updates it gets.
class CCountingView : public CDocView {
public:
    // Registers with the document on construction and deregisters in the destructor, so the
    // document has to outlive the view. Tests declare it after the fixture, which destroys it
    // first.
    explicit CCountingView(CDocument* document) : m_document(document) { document->AddView(this); }
    ~CCountingView() override { m_document->RemoveView(this); }
    CDocument* GetDocument() const override { return m_document; }
    // Keeps every code in order of arrival, so one comparison checks both how many updates came
    // and of which kind.
    void OnUpdate(CDocView*, int code, void*) override { codes.push_back(code); }
    std::vector<int> codes;

private:
    CDocument* m_document;
};

struct SelectFixture {
    explicit SelectFixture(int bars = 6, bool withScore = false) : doc(bars, 3, withScore) {}
    CMidiTrack* Track(int i) { return doc.part->GetTrack(i); }
    void Click(QCheckBox* box)
    {
        box->click();
    }
    // Selects the rows first, then takes the others away: the list never passes through an empty selection.
    void SelectRows(QListWidget* list, std::initializer_list<int> rows)
    {
        // An empty selection makes the dialog react: the voice list turns "All" back on and hides,
        // the track list collapses the time range. With row 0 selected, {3} goes from {0} to {0,
        // 3} to {3}. The rows must exist, as item() returns null for a row outside the list.
        for (int row : rows)
            list->item(row)->setSelected(true);
        for (int i = 0; i < list->count(); ++i)
            if (std::find(rows.begin(), rows.end(), i) == rows.end())
                list->item(i)->setSelected(false);
    }
    bool AnyMarked(CMidiTrack* track)
    {
        // Looks at the events alone; the track's own mark is separate and does not count here.
        for (int m = 0; m < track->GetMeasureCount(); ++m)
            for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e)
                if (track->GetMeasure(m)->GetEvent(e)->IsMarked())
                    return true;
        return false;
    }

    CTestMidiDoc doc;
};

} // namespace

TEST(MidiSelectionDialog, OpensWithTheTracksTheirMarksAndAllVoicesChecked)
{
    SelectFixture f;
    // Marked before the dialog is built, because the initial row selection is expected to come
    // from this mark.
    f.Track(1)->Mark();
    CMidiSelectionDialog dialog(f.doc.GetMidi());
    ASSERT_EQ(dialog.TracksList()->count(), f.doc.part->GetTrackCount());
    EXPECT_EQ(dialog.TracksList()->item(1)->text().toStdString(), f.Track(1)->GetLabel(false));
    EXPECT_FALSE(dialog.TracksList()->item(0)->isSelected());
    EXPECT_TRUE(dialog.TracksList()->item(1)->isSelected());
    EXPECT_EQ(dialog.GetMinimum(), 0);
    EXPECT_EQ(dialog.GetMaximum(), f.doc.part->GetEndTime());
    // -1 means that no time is set and goes with an empty field; 0 would be a real time, the start
    // of the document.
    EXPECT_EQ(dialog.GetFrom(), -1);
    EXPECT_TRUE(dialog.FromEdit()->text().isEmpty());
    EXPECT_TRUE(dialog.AllVoicesBox()->isChecked());
    // isHidden() reports an explicit hide, so it works although the dialog itself is never shown
    // here; isVisible() would be false in either state.
    EXPECT_TRUE(dialog.VoicesList()->isHidden());
    ASSERT_EQ(dialog.VoicesList()->count(), 16) << "a document without a score: MIDI channels";
    // Rows count from 0 and their labels from 1, so row 3 reads 4, with two spaces in front.
    EXPECT_EQ(dialog.VoicesList()->item(3)->text(), QString("  4"));
    EXPECT_EQ(dialog.VoicesList()->GetEntry(9)->colour, GetMidiChannelColor(9));
    // Unchecking "All" voices shows the list with its first row selected.
    f.Click(dialog.AllVoicesBox());
    EXPECT_FALSE(dialog.VoicesList()->isHidden());
    EXPECT_EQ(dialog.VoicesList()->selectedItems().size(), 1);
    EXPECT_TRUE(dialog.VoicesList()->item(0)->isSelected());
    // Leaving no row selected checks it again.
    dialog.VoicesList()->clearSelection();
    EXPECT_TRUE(dialog.AllVoicesBox()->isChecked());
    EXPECT_TRUE(dialog.VoicesList()->isHidden());
}

TEST(MidiSelectionDialog, FullOnADocumentThatEndsAt0GivesAnEmptyRangeAndDeselectsTheTracks)
{
    SelectFixture f(0);
    f.Track(1)->Mark();
    CMidiSelectionDialog dialog(f.doc.GetMidi());
    ASSERT_EQ(dialog.GetMaximum(), 0);
    // Makes sure a row is selected beforehand, so that the empty selection below is the result of
    // the click.
    ASSERT_TRUE(dialog.TracksList()->item(1)->isSelected());
    f.Click(dialog.FullBox());
    EXPECT_EQ(dialog.GetFrom(), 0);
    EXPECT_EQ(dialog.GetTo(), 0);
    EXPECT_TRUE(dialog.TracksList()->selectedItems().isEmpty());
    EXPECT_TRUE(dialog.FullBox()->isChecked()) << "from and to are the minimum and the maximum";
}

TEST(MidiSelectionDialog, FullAndTheTrackRowsKeepEachOtherConsistent)
{
    SelectFixture f;
    CMidiSelectionDialog dialog(f.doc.GetMidi());
    const int end = dialog.GetMaximum();
    // With an end of 0, Full would deselect the rows instead of selecting them, and the checks
    // below would not apply.
    ASSERT_GT(end, 0);
    // Full selects the whole range, and with it every track row.
    f.Click(dialog.FullBox());
    EXPECT_EQ(dialog.GetFrom(), 0);
    EXPECT_EQ(dialog.GetTo(), end);
    EXPECT_EQ(dialog.TracksList()->selectedItems().size(), dialog.TracksList()->count());
    EXPECT_EQ(dialog.ToEdit()->text().toStdString(), f.doc.GetMidi()->FormatTime(end));
    // Deselecting every row collapses the range to its start.
    f.Click(dialog.AllTracksBox()); // checked by the rows? then off
    // A click toggles the box, so the first one may have turned it on or off depending on its
    // state. Clicking again only if it is on leaves it off either way.
    if (dialog.AllTracksBox()->isChecked())
        f.Click(dialog.AllTracksBox());
    EXPECT_TRUE(dialog.TracksList()->selectedItems().isEmpty());
    EXPECT_EQ(dialog.GetTo(), dialog.GetFrom());
    EXPECT_FALSE(dialog.FullBox()->isChecked());
    // Selecting a row brings back the whole range.
    f.SelectRows(dialog.TracksList(), {2});
    EXPECT_EQ(dialog.GetFrom(), 0);
    EXPECT_EQ(dialog.GetTo(), end);
    // One selected row is not enough for this box; it follows the rows and comes on only once all
    // are selected.
    EXPECT_FALSE(dialog.AllTracksBox()->isChecked());
    dialog.TracksList()->selectAll();
    EXPECT_TRUE(dialog.AllTracksBox()->isChecked());
}

TEST(MidiSelectionDialog, AFromBeyondTheEndIsClampedAndTheToFollows)
{
    SelectFixture f;
    CMidiSelectionDialog dialog(f.doc.GetMidi());
    const int end = dialog.GetMaximum();
    CMidi* midi = f.doc.GetMidi();
    // setText() does not emit textEdited, so the tests call the handlers themselves, in the order
    // a user causes them: edited, then left. The flag is true for the from field and false for the
    // to field.
    dialog.ToEdit()->setText(QString::fromStdString(midi->FormatTime(end / 2)));
    dialog.OnTimeEdited(false);
    dialog.OnTimeLeft(false);
    ASSERT_EQ(dialog.GetTo(), end / 2);
    // Three times the end is cut back to the end. The to still stands at half of it, below the new
    // from, and is pulled up to the end as well.
    dialog.FromEdit()->setText(QString::fromStdString(midi->FormatTime(end * 3)));
    dialog.OnTimeEdited(true);
    dialog.OnTimeLeft(true);
    EXPECT_EQ(dialog.GetFrom(), end);
    EXPECT_EQ(dialog.GetTo(), end);
    EXPECT_EQ(dialog.FromEdit()->text().toStdString(), midi->FormatTime(end));
    EXPECT_EQ(dialog.ToEdit()->text().toStdString(), midi->FormatTime(end));
    // A text that is no time is taken back while typing.
    dialog.FromEdit()->setText("x");
    dialog.OnTimeEdited(true);
    EXPECT_EQ(dialog.FromEdit()->text().toStdString(), midi->FormatTime(end));
    // The scroll bars step by the snap grid and stay within the range.
    dialog.OnTimeScroll(true, 1);
    EXPECT_EQ(dialog.GetFrom(), end);
    dialog.OnTimeScroll(false, -1);
    // Without a parent view the step is one quarter. The to goes from the end to one quarter
    // before it, and the from, still at the end, moves down with it.
    EXPECT_EQ(dialog.GetTo(), end - midi->GetTicksPerQuarter());
    EXPECT_EQ(dialog.GetFrom(), dialog.GetTo()) << "the from follows a to below it";
}

TEST(MidiSelectionDialog, OkWithoutTimesMarksNothingButClearsTheSelection)
{
    SelectFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 120);
    note->Mark();
    // Attached only after the note is added and marked, so that the setup cannot add codes to the
    // list.
    CCountingView counter(&f.doc);
    // A track row marked before the dialog opens starts selected; the times stay empty.
    f.Track(1)->Mark();
    CMidiSelectionDialog fresh(f.doc.GetMidi());
    ASSERT_TRUE(fresh.TracksList()->item(1)->isSelected());
    ASSERT_EQ(fresh.GetFrom(), -1);
    fresh.accept();
    EXPECT_FALSE(note->IsMarked());
    EXPECT_FALSE(f.Track(1)->IsMarked());
    EXPECT_FALSE(f.AnyMarked(f.Track(1)));
    // One update covers the whole OK, although both a note and a track lost their marks.
    EXPECT_EQ(counter.codes, (std::vector<int>{kMidiHintEvents}));
}

TEST(MidiSelectionDialog, OnlyTheVoiceRowsSelectedAreMarked)
{
    SelectFixture f(6, true); // the score gives the document its edit transaction and four voice rows
    CMidi* midi = f.doc.GetMidi();
    CEditTransaction* t = f.doc.GetEditTransaction();
    t->Begin(0);
    CMidiInstrument* channel1 = InsertMidiInstrumentEdit(t, midi, 0, 0, 0, false, true);
    CMidiInstrument* channel4 = InsertMidiInstrumentEdit(t, midi, 0, 0, 3, false, true);
    t->End();
    CMidiNote* on1 = f.doc.AddNote(1, 0, 120, 60);
    CMidiNote* on4 = f.doc.AddNote(1, 240, 120, 62);
    // The notes get different instruments, so that the voice row can tell them apart.
    on1->SetInstrument(channel1);
    on4->SetInstrument(channel4);
    CMidiSelectionDialog dialog(midi);
    ASSERT_EQ(dialog.VoicesList()->count(), 4);
    EXPECT_EQ(dialog.VoicesList()->GetEntry(2)->colour, midi->GetSettingDword(1556));
    f.SelectRows(dialog.TracksList(), {1}); // the whole range with it
    // Typed after the track row is selected, since that selection sets the to to the maximum. Half
    // the range also keeps Full off, which is asserted before OK.
    dialog.ToEdit()->setText(QString::fromStdString(midi->FormatTime(dialog.GetMaximum() / 2)));
    dialog.OnTimeEdited(false);
    dialog.OnTimeLeft(false);
    ASSERT_EQ(dialog.TracksList()->selectedItems().size(), 1);
    f.Click(dialog.AllVoicesBox());
    f.SelectRows(dialog.VoicesList(), {3});
    ASSERT_FALSE(dialog.AllVoicesBox()->isChecked());
    ASSERT_FALSE(dialog.FullBox()->isChecked());
    dialog.accept();
    EXPECT_FALSE(on1->IsMarked());
    EXPECT_TRUE(on4->IsMarked());
}

TEST(MidiSelectionDialog, TheAllButtonMarksEveryEventOfEveryTrack)
{
    SelectFixture f;
    CMidiNote* a = f.doc.AddNote(1, 0, 120, 60);
    CMidiNote* b = f.doc.AddNote(2, 960, 120, 62);
    CMidiSelectionDialog dialog(f.doc.GetMidi());
    f.Click(dialog.AllVoicesBox());
    // Restricts the voices on purpose: the button has to mark both notes despite this row, and
    // with no times entered.
    f.SelectRows(dialog.VoicesList(), {5});
    dialog.AllButton()->click();
    EXPECT_TRUE(a->IsMarked());
    EXPECT_TRUE(b->IsMarked());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(MidiSelectionDialog, TheViewsSelectCommandRunsTheDialogModally)
{
    CRecordingShell shell;
    SelectFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 120, 60);
    CMidiTrackRowsView view(&f.doc, &f.doc);
    bool shown = false;
    // Has to be set up before the command, which blocks until the dialog closes. The click on
    // "All" both marks the events and closes the dialog, letting OnCommand return.
    WhenModalShows<CMidiSelectionDialog>([&shown](CMidiSelectionDialog& dialog) {
        shown = true;
        dialog.AllButton()->click();
    });
    EXPECT_TRUE(view.UpdateCommand(ID_MIDI_SELECT)->enabled);
    EXPECT_TRUE(view.OnCommand(ID_MIDI_SELECT));
    // Proves that the callback ran.
    EXPECT_TRUE(shown);
    EXPECT_TRUE(note->IsMarked());
}

TEST(MidiSelectionDialog, TimesSnapToTheParentViewsGridAndTheBarsStepByIt)
{
    CRecordingShell shell;
    SelectFixture f;
    CMidi* midi = f.doc.GetMidi();
    CMidiTrackRowsView view(&f.doc, &f.doc);
    midi->SetSnap(22406); // quarter notes
    // Read after SetSnap, so that it holds the grid just chosen.
    const int quarter = view.GetSnapTicks();
    ASSERT_GT(quarter, 1);
    CMidiSelectionDialog dialog(midi, &view);
    // A quarter of a step past the first grid line: with a step of 480 this is 600, which snaps
    // back to 480.
    dialog.FromEdit()->setText(QString::fromStdString(midi->FormatTime(quarter + quarter / 4)));
    dialog.OnTimeEdited(true);
    EXPECT_EQ(dialog.GetFrom(), quarter + quarter / 4) << "taken as typed";
    dialog.OnTimeLeft(true);
    EXPECT_EQ(dialog.GetFrom(), quarter) << "snapped on leaving the field";
    EXPECT_EQ(dialog.GetTo(), quarter) << "the to follows a from above it";
    dialog.OnTimeScroll(false, 1);
    EXPECT_EQ(dialog.GetTo(), 2 * quarter);
    // The first step takes the from from one quarter to 0, the second would go below and is held
    // at 0.
    dialog.OnTimeScroll(true, -1);
    dialog.OnTimeScroll(true, -1);
    EXPECT_EQ(dialog.GetFrom(), 0) << "not below 0";
    EXPECT_EQ(dialog.FromEdit()->text().toStdString(), midi->FormatTime(0));
}
