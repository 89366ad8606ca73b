// The event list in its MDI window: opened by kind, its commands through the
// MIDI windows, and a specimen beside a piano roll over a score.

#include <filesystem>

#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include "AppFixture.h"
#include "support/ModalScript.h"
#include "support/TestPaths.h"
#include "app/MidiWindows.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiEventDialogs.h"
#include "midiviews/MidiEventList.h"
#include "midiviews/MidiEventListBox.h"
#include "midiviews/MidiOverView.h"
#include "midiviews/MidiPianoRoll.h"

// Writes specimens/event-list.png (an event list of a score track beside its piano roll,
// one row edited in place) and specimens/event-dialog.png (the event dialog on a controller).
TEST_F(AppTest, TheEventListSpecimenShowsAScoreTrackBesideItsPianoRoll)
{
    CMelvora4App& app = StartQuiet();
    const std::string copy = folder.File("event-list.enf");
    std::filesystem::copy_file(TestSourceDir() + "/tests/fixtures/layout/sonatina.enf", copy);
    CMelvora4Doc* document = app.OpenDocumentFile(copy);
    ASSERT_NE(document, nullptr);
    CMidiPart* part = document->GetMidi()->GetPart(0);
    ASSERT_NE(part, nullptr);
    ASSERT_GE(part->GetTrackCount(), 2);
    CMidiTrack* track = part->GetTrack(1);
    CMidiWindows* windows = app.GetMidiWindows();
    auto* roll = dynamic_cast<CMidiPianoRoll*>(windows->OpenMidiView(document, CMidiWindows::kPianoRoll, part, track));
    ASSERT_NE(roll, nullptr);
    auto* list = dynamic_cast<CMidiEventList*>(windows->OpenMidiView(document, CMidiWindows::kEventList, part, track));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetTrack(), track);
    EXPECT_EQ(windows->ActiveMidiView(), list);
    app.GetMainFrame()->resize(1300, 850);
    app.GetMainFrame()->show();
    app.GetMainFrame()->MdiArea().tileSubWindows();
    ProcessEvents(200);
    roll->FitToTrack();

    // The event list's commands reach it through the MIDI windows.
    EXPECT_FALSE(windows->UpdateCommand(57634, document)->enabled) << "Copy without a selected row";
    CMidiEventListBox& rows = *list->GetList();
    ASSERT_GT(rows.GetRowCount(), 3);

    // A controller inserted with New at the third row, edited in place.
    rows.ClickRow(2);
    WhenModalShows<CNewEventDialog>([](CNewEventDialog& dialog) {
        for (int i = 0; i < dialog.GetTypeList()->count(); ++i)
            if (dialog.GetTypeList()->item(i)->data(Qt::UserRole).toInt() == kMidiController)
                dialog.GetTypeList()->setCurrentRow(i);
        for (int i = 0; i < dialog.GetSubtypeList()->count(); ++i)
            if (dialog.GetSubtypeList()->item(i)->data(Qt::UserRole).toInt() == 7)
                dialog.GetSubtypeList()->setCurrentRow(i);
        dialog.accept();
    });
    EXPECT_TRUE(windows->OnCommand(ID_EVENTLIST_NEW, document));
    CMidiTrackEvent* control = rows.GetEditedEvent();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetStatus(), kMidiController);
    ProcessEvents(100);
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    EXPECT_TRUE(app.GetMainFrame()->grab().save(QString::fromStdString((specimens / "event-list.png").string())));
    EXPECT_TRUE(windows->UpdateCommand(57634, document)->enabled);

    // The event dialog on the controller (a double click on its row).
    bool shown = false;
    WhenModalShows<CMidiEventDialog>([&](CMidiEventDialog& dialog) {
        shown = true;
        ProcessEvents(50);
        dialog.grab().save(QString::fromStdString((specimens / "event-dialog.png").string()));
        dialog.reject();
    });
    rows.DoubleClickRow(rows.FindRow(control));
    EXPECT_TRUE(shown);
    EXPECT_EQ(rows.GetEditedEvent(), control) << "the row is edited again after the dialog";
    EXPECT_TRUE(app.CloseDocument(document));
}
