// "File Settings", "System Settings" and "Track Properties": the fields and
// their checks, and what the openers make of the results.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "score/edit/EditTransaction.h"
#include "midi/MidiMetaEvents.h"
#include "midi/SyncedScore.h"
#include "midiviews/MidiEventList.h"
#include "midiviews/dialogs/MidiSettingsDialogs.h"
#include "score/records/InstrumentTable.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"
#include "MidiViewTestSupport.h"

namespace {

// Opens a transaction on a document of six bars, so edits become history steps that Steps and
// LastLabel can read back.
struct SettingsFixture {
    explicit SettingsFixture(bool withScore = false, int tracks = 2) : doc(6, tracks, withScore)
    {
        doc.OpenEditTransaction();
    }
    CMidiTrack* Track(int index) { return doc.part->GetTrack(index); }
    CMidiSystem* Bar(int index) { return doc.part->GetSystem(index); }
    int Steps() { return doc.GetHistory().UndoCount(); }
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        doc.GetHistory().FillActionList(rows, 57643);
        // An empty history gives an empty string, so a comparison of the label fails instead of
        // reading a missing row.
        return rows.empty() ? std::string() : rows.front();
    }
    // A list view to open the file settings from.
    std::unique_ptr<CMidiEventList> ListView(int track)
    {
        auto view = std::make_unique<CMidiEventList>(&doc, &doc);
        view->OnInitialUpdate();
        view->SetTrack(Track(track));
        return view;
    }

    // Both recorders stand before the document, so they are built first and destroyed last, and
    // are still there while the document is torn down.
    CRecordingShell shell;
    CScriptedMessages messages;
    CTestMidiDoc doc;
};

// Types a text into a line edit as the user does (each edit checked).
void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    // With everything selected the first accepted key replaces the old text, and the checks then
    // see each intermediate text, not only the final one.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

TEST(MidiSettingsDialogs, ABarIn3Over8OpensWith3And8AndOkKeepsThem)
{
    SettingsFixture f;
    f.Bar(0)->SetMetre(3, 8, 36, 8);
    CMidiFileDialog file(f.doc.part);
    file.InitDialog();
    EXPECT_EQ(file.GetNumeratorList()->currentText(), "3");
    EXPECT_EQ(file.GetDenominatorList()->currentText(), "8");
    // Nothing is touched before the OK, so the values read afterwards must come from what
    // InitDialog put into the lists.
    file.accept();
    EXPECT_EQ(file.result(), QDialog::Accepted);
    EXPECT_EQ(file.GetNumerator(), 3);
    EXPECT_EQ(file.GetDenominator(), 8);

    CMidiSystemDialog system(f.Bar(0));
    system.InitDialog();
    system.accept();
    EXPECT_EQ(system.GetNumerator(), 3);
    EXPECT_EQ(system.GetDenominator(), 8);
}

TEST(MidiSettingsDialogs, AMetreTheListsCannotShowIsLeftAsItIs)
{
    SettingsFixture f;
    f.Bar(0)->SetMetre(40, 4, 24, 8);
    auto view = f.ListView(1);
    // The script is set up before the command, because the command runs the modal dialog and
    // returns only after it is closed.
    WhenModalShows<CMidiFileDialog>([](CMidiFileDialog& dialog) {
        EXPECT_EQ(dialog.GetNumeratorList()->currentIndex(), -1);
        // Changing the key gives the opener something to store, so the label below proves that a
        // step was made while the metre stayed 40/4.
        dialog.GetKeyList()->setCurrentIndex(8);
        dialog.accept();
    });
    view->OnCommand(ID_MIDI_FILE_SETTINGS);
    EXPECT_EQ(f.Bar(0)->GetNumerator(), 40);
    EXPECT_EQ(f.Bar(0)->GetDenominator(), 4);
    EXPECT_EQ(f.LastLabel(), "Chagne file settings");
}

TEST(MidiSettingsDialogs, WithoutATempoEventTheTempoShowsZeroAndAnUntouchedOkKeepsTheTempo)
{
    SettingsFixture f;
    // A plain file without a tempo event: no initial tempo either.
    CMidiTempo* initial = f.doc.GetMidi()->GetInitialTempo();
    // Only a tempo outside any measure is deleted. One inside a measure would stay, and the
    // assertion below would end the test.
    if (initial && !initial->GetMeasure())
        delete initial; // it tells the document
    ASSERT_EQ(f.doc.GetMidi()->GetInitialTempo(), nullptr);
    CMidiFileDialog dialog(f.doc.part);
    dialog.InitDialog();
    EXPECT_EQ(dialog.GetTempoEdit()->text(), "0");
    Type(dialog.GetTempoEdit(), "0");
    EXPECT_EQ(dialog.GetTempoEdit()->text(), "0") << "only zeros are refused (the old text stays)";
    // Emptying the field by setText leaves no earlier text to fall back on, and two typed zeros
    // must still end as a single "0".
    dialog.GetTempoEdit()->setText("");
    Type(dialog.GetTempoEdit(), "00");
    EXPECT_EQ(dialog.GetTempoEdit()->text(), "0");
    Type(dialog.GetTempoEdit(), "12a");
    EXPECT_EQ(dialog.GetTempoEdit()->text(), "12");
    Type(dialog.GetTempoEdit(), "350");
    dialog.TempoLeft();
    // A QScrollBar holds its value within its range, so it can show 350 only because its maximum
    // reaches 350 as well.
    EXPECT_EQ(dialog.GetTempoBar()->minimum(), 20);
    EXPECT_EQ(dialog.GetTempoBar()->maximum(), 350);
    EXPECT_EQ(dialog.GetTempoBar()->value(), 350);
    EXPECT_EQ(dialog.GetTempo(), 350);

    // The opener: a tempo of 0 (the field untouched) leaves the document without a tempo event.
    auto view = f.ListView(1);
    WhenModalShows<CMidiFileDialog>([](CMidiFileDialog& shown) { shown.accept(); });
    view->OnCommand(ID_MIDI_FILE_SETTINGS);
    EXPECT_EQ(f.doc.GetMidi()->FindTempoEvent(1), nullptr);
    // The pointer is fetched anew, since the outer one of the same name may refer to the tempo
    // deleted above. Having no initial tempo is also accepted.
    if (const CMidiTempo* initial = f.doc.GetMidi()->GetInitialTempo()) {
        EXPECT_GT(initial->GetMicrosecondsPerQuarter(), 0u) << "no tempo of 0 was set";
    }
    WhenModalShows<CMidiFileDialog>([](CMidiFileDialog& shown) {
        shown.GetTempoEdit()->setText("90");
        shown.accept();
    });
    view->OnCommand(ID_MIDI_FILE_SETTINGS);
    const CMidiTempo* tempo = f.doc.GetMidi()->FindTempoEvent(1);
    ASSERT_NE(tempo, nullptr);
    // 90 beats a minute are 60,000,000 / 90 = 666,666.7 microseconds a quarter, not a whole
    // number, so the check compares beats after converting back.
    EXPECT_EQ(ConvertTempoMicrosecondsBpm(tempo->GetMicrosecondsPerQuarter()), 90);
}

TEST(MidiSettingsDialogs, ATimeBaseOutsideOneTo32767IsRefusedAndTheDialogStaysOpen)
{
    SettingsFixture f;
    // The texts cover an empty field, zero, letters, one above the limit, a number too large for
    // 32 bits, a negative number and a fraction.
    for (const char* text : {"", "0", "abc", "32768", "99999999999", "-5", "12.5"}) {
        CMidiFileDialog dialog(f.doc.part);
        dialog.InitDialog();
        dialog.GetTimeBaseList()->setEditText(text);
        // Messages pile up over the loop, so the count is taken just before the OK to show that
        // this text raised exactly one.
        const std::size_t shown = f.messages.Messages().size();
        dialog.accept();
        // Rejected is also the result a QDialog starts with, so it shows here that accept did not
        // go through.
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << text;
        ASSERT_EQ(f.messages.Messages().size(), shown + 1) << text;
        EXPECT_EQ(f.messages.Messages().back().id, 96750u);
    }
    CMidiFileDialog dialog(f.doc.part);
    dialog.InitDialog();
    EXPECT_EQ(dialog.GetTimeBaseList()->currentText().toStdString(), std::to_string(f.doc.GetMidi()->GetTicksPerQuarter()));
    // 32767 is the upper limit itself and must pass, next to 32768 refused above.
    dialog.GetTimeBaseList()->setEditText("32767");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetTimeBase(), 32767);
}

TEST(MidiSettingsDialogs, TranspositionsBeyond64AreRefusedAnd64IsKept)
{
    SettingsFixture f;
    CMidiTrackDialog dialog;
    dialog.SetTrack(f.Track(1));
    dialog.InitDialog();
    struct Case {
        const char* typed;
        const char* kept;
    };
    // The check runs at each key: in "65" the 6 is taken and the 5 refused, which leaves "6". The
    // pair for -64 has to stay last, because the step below starts from it.
    for (const Case& c : {Case{"65", "6"}, Case{"-65", "-6"}, Case{"64", "64"}, Case{"-64", "-64"}}) {
        Type(dialog.GetTransposeEdit(), c.typed);
        EXPECT_EQ(dialog.GetTransposeEdit()->text().toStdString(), c.kept) << c.typed;
    }
    dialog.StepTransposition(-1);
    EXPECT_EQ(dialog.GetTransposeEdit()->text(), "-64") << "-65 refused";
}

TEST(MidiSettingsDialogs, TrackButtonsFollowTheDocumentAndThePart)
{
    {
        SettingsFixture f;
        f.doc.GetMidi()->SetSplitByChannel(false); // read from a file of one track
        CMidiTrackDialog dialog;
        dialog.SetTrack(f.Track(1));
        dialog.InitDialog();
        EXPECT_FALSE(dialog.GetButton(20484)->isEnabled()) << "New Track on format 0";
        EXPECT_TRUE(dialog.GetButton(20488)->isEnabled());
        EXPECT_TRUE(dialog.GetButton(20487)->isEnabled());
    }
    {
        // A new fixture is used because the flag cleared above belongs to the document. Here it is
        // left as the fixture made it.
        SettingsFixture f;
        CMidiTrackDialog dialog;
        dialog.SetTrack(f.Track(1));
        dialog.InitDialog();
        EXPECT_TRUE(dialog.GetButton(20484)->isEnabled());
    }
}

TEST(MidiSettingsDialogs, DeleteTrackClosesTheDialogWithTheTrackGoneInOneStep)
{
    SettingsFixture f(false, 3);
    // The count is read from the part, not assumed to equal the fixture's argument, so the last
    // index and the check after deletion fit whatever the document holds.
    const int tracks = f.doc.part->GetTrackCount();
    CMidiTrack* doomed = f.Track(tracks - 1);
    CMidiTrackDialog dialog;
    dialog.SetTrack(doomed);
    dialog.InitDialog();
    ASSERT_TRUE(dialog.GetButton(20485)->isEnabled());
    dialog.GetButton(20485)->click();
    // The click alone ends the dialog; the test never calls accept. The deleted track's pointer is
    // not used after this.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(f.doc.part->GetTrackCount(), tracks - 1);
    EXPECT_EQ(f.Steps(), 1);
}

TEST(MidiSettingsDialogs, DuplicateCopiesTheEventsIntoANewTrackInOneStepAndOkRenames)
{
    SettingsFixture f;
    const int tracks = f.doc.part->GetTrackCount();
    CMidiTrack* source = f.Track(1);
    // With bars of 480 ticks the notes cover 0 to 120 and 500 to 600. Neither crosses a bar line,
    // so no note is split and the copy must hold exactly two.
    f.doc.AddNote(1, 0, 120, 64);
    f.doc.AddNote(1, 500, 100, 67);
    CMidiTrackDialog dialog;
    dialog.SetTrack(source);
    dialog.InitDialog();
    dialog.GetButton(20488)->click();
    ASSERT_EQ(f.doc.part->GetTrackCount(), tracks + 1);
    // The old count is the index of the appended track.
    CMidiTrack* copy = f.Track(tracks);
    int notes = 0;
    for (int m = 0; m < copy->GetMeasureCount(); ++m)
        for (int i = 0; i < copy->GetMeasure(m)->GetEventCount(); ++i)
            if (auto* note = dynamic_cast<CMidiNote*>(copy->GetMeasure(m)->GetEvent(i))) {
                ++notes;
                EXPECT_TRUE(note->GetEnteredAbsoluteTime() == 0 || note->GetEnteredAbsoluteTime() == 500);
            }
    EXPECT_EQ(notes, 2);
    EXPECT_EQ(f.Steps(), 1);
    EXPECT_EQ(f.LastLabel(), "Add midi track");

    // A renamed track in another run: one step "Change staff name".
    CMidiTrackDialog rename;
    rename.SetTrack(source);
    rename.InitDialog();
    rename.GetNameEdit()->setText("Lead");
    rename.accept();
    EXPECT_EQ(source->GetDisplayName(), "Lead");
    // The duplication made the first step and the rename the second, so the OK added only one.
    EXPECT_EQ(f.Steps(), 2);
}

TEST(MidiSettingsDialogs, DuplicateIsOffForATrackOfAScorePart)
{
    CRecordingShell shell;
    sync_test::CSyncedScore s(2, 2);
    CMidiPart* part = s.Midi().GetPart(0);
    // The check on the button means something only if the part really belongs to a score part,
    // hence the assertion.
    ASSERT_NE(part->GetScorePart(), nullptr);
    CMidiTrackDialog dialog;
    dialog.SetTrack(part->GetTrack(part->GetTrackCount() - 1));
    dialog.InitDialog();
    EXPECT_FALSE(dialog.GetButton(20488)->isEnabled());
}

TEST(MidiSettingsDialogs, TheIdentificationSystemIsTheScoresAndOkStoresItInOneUndoableStep)
{
    SettingsFixture f(true);
    CScore* score = f.doc.GetMidi()->GetScore();
    ASSERT_NE(score, nullptr);
    CInstrumentTable table = score->GetInstrumentTable();
    table.SetNameSets(1, table.GetDrumNameSet());
    // The table is a local copy, so a change reaches the score only when it is set back.
    score->SetInstrumentTable(table);
    auto view = f.ListView(1);
    WhenModalShows<CMidiFileDialog>([](CMidiFileDialog& shown) {
        EXPECT_EQ(shown.GetInstrumentSystemList()->currentIndex(), 1);
        shown.GetInstrumentSystemList()->setCurrentIndex(2);
        shown.accept();
    });
    // Counted just before the command, so the comparison covers the opener's step alone.
    const int steps = f.Steps();
    view->OnCommand(ID_MIDI_FILE_SETTINGS);
    EXPECT_EQ(score->GetInstrumentTable().GetInstrumentNameSet(), 2);
    EXPECT_EQ(f.Steps(), steps + 1);
    f.doc.GetHistory().Undo();
    EXPECT_EQ(score->GetInstrumentTable().GetInstrumentNameSet(), 1);

    // A value from a file that the list cannot show survives an untouched OK.
    table.SetNameSets(9, table.GetDrumNameSet());
    score->SetInstrumentTable(table);
    WhenModalShows<CMidiFileDialog>([](CMidiFileDialog& shown) {
        // Index -1 means that no entry is selected. The opener must keep the stored 9 and not turn
        // the missing selection into a value.
        EXPECT_EQ(shown.GetInstrumentSystemList()->currentIndex(), -1);
        shown.accept();
    });
    view->OnCommand(ID_MIDI_FILE_SETTINGS);
    EXPECT_EQ(score->GetInstrumentTable().GetInstrumentNameSet(), 9);
}
