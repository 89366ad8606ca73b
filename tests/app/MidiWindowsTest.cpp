/*
 * Opens MIDI files and scores through the application, drives their views with simulated mouse
 * input and commands, and checks the frames, messages, settings and undo steps that result. A tiny
 * MIDI file built in memory serves the tests of opening, of a failed read and of the conversion
 * offer, while the two specimen tests work on a copied score fixture and save screenshots under
 * the working folder. The tests reach views through the application's MIDI windows object and cast
 * them to the expected class, so a wrong kind of view fails at the null check. Edits are judged by
 * how far the undo count moves from a value taken just before them.
 */
#include <filesystem>

#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include "AppFixture.h"
#include "support/TestPaths.h"
#include "app/MidiWindows.h"
#include "midi/Midi.h"
#include "midi/convert/Midi2ScoreOptions.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiFrame.h"
#include "midiviews/MidiOverView.h"
#include "midiviews/MidiControllersView.h"
#include "midiviews/MidiPianoRoll.h"

namespace {

// Format 1, 120 ticks a quarter: a tempo track and one note of a bar.
std::vector<uint8_t> SmallMidiFile()
{
    const std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    const std::vector<uint8_t> notes = {0x00, 0x90, 0x3C, 0x50, 0x83, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 120};
    // The tempo track goes first and the two tracks written here must match the track count of 2
    // in the header. The sizes come to 14 for the header, 8 + 11 for the first track and 8 + 13
    // for the second, 54 bytes in all.
    for (const auto* track : {&tempo, &notes}) {
        // Just the lowest of the four length bytes is filled in, so a track added here must stay
        // below 256 bytes or its stated length would wrap.
        out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(track->size())});
        out.insert(out.end(), track->begin(), track->end());
    }
    return out;
}

} // namespace

TEST_F(AppTest, AMidiFileOpensAsADocumentInAMidiWindow)
{
    CMelvora4App& app = Start();
    const std::string path = folder.File("tune.mid");
    WriteBytes(path, SmallMidiFile());
    CMelvora4Doc* document = app.OpenDocumentFile(path);
    ASSERT_NE(document, nullptr);
    // A document read from MIDI has no score, so everything below goes through its MIDI form.
    EXPECT_EQ(document->GetScore(), nullptr);
    ASSERT_NE(document->GetMidi(), nullptr);
    EXPECT_EQ(document->GetMidi()->GetPartCount(), 1);
    CMidiWindows* windows = app.GetMidiWindows();
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(windows->CountFrames(document), 1);
    EXPECT_EQ(app.GetMainFrame()->ActiveDocument(), document);
    auto* view = dynamic_cast<CMidiOverView*>(windows->ActiveMidiView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetPart(), document->GetMidi()->GetPart(0));
    // Row 1 is the second track, the one holding the note, so it must have something to draw.
    EXPECT_FALSE(view->GetRowRects(1).empty());
    const QString title = app.GetMainFrame()->MdiArea().activeSubWindow()->windowTitle();
    EXPECT_TRUE(title.contains("Score Part")) << title.toStdString();
    // "&Overview" with one part opens its window at once; the snap radio reads "Eighth".
    app.OnCommand(33133);
    EXPECT_EQ(windows->CountFrames(document), 2);
    EXPECT_EQ(windows->UpdateCommand(22404, document)->checked, 1);
    EXPECT_TRUE(app.CloseDocument(document));
    EXPECT_EQ(windows->CountFrames(document), 0);
}

TEST_F(AppTest, ADamagedMidiFileShowsTheReadersPositionAndOpensNothing)
{
    CMelvora4App& app = Start();
    const std::string path = folder.File("broken.mid");
    std::vector<uint8_t> bytes = SmallMidiFile();
    // Twenty bytes keep the 14-byte header, the four letters of the track tag and two of the four
    // length bytes, so the reader runs out inside the track's own header.
    bytes.resize(20); // the first track cut short
    WriteBytes(path, bytes);
    EXPECT_EQ(app.OpenDocumentFile(path), nullptr);
    ASSERT_FALSE(messages.Messages().empty());
    const auto& shown = messages.Messages().back();
    EXPECT_NE(shown.text.find(" at position"), std::string::npos) << shown.text;
    EXPECT_EQ(shown.caption, "MIDI file");
    EXPECT_TRUE(app.GetDocuments().empty());
    // The failed open must leave neither a document nor an empty window behind.
    EXPECT_EQ(app.GetMainFrame()->MdiArea().subWindowList().size(), 0);
}

TEST_F(AppTest, TheOverviewsRowHeaderOpensAPianoRollOnItsTrack)
{
    CMelvora4App& app = Start();
    const std::string path = folder.File("roll.mid");
    WriteBytes(path, SmallMidiFile());
    CMelvora4Doc* document = app.OpenDocumentFile(path);
    ASSERT_NE(document, nullptr);
    CMidiWindows* windows = app.GetMidiWindows();
    auto* overview = dynamic_cast<CMidiOverView*>(windows->ActiveMidiView());
    ASSERT_NE(overview, nullptr);
    CMidiPart* part = document->GetMidi()->GetPart(0);
    // The last track is taken because the note is written last; a row with no rectangles would
    // give no height to aim at.
    const int row = part->GetTrackCount() - 1;
    const auto& rects = overview->GetRowRects(row);
    ASSERT_FALSE(rects.empty());
    // Takes the middle of the row's first rectangle in view coordinates and converts it to a pixel
    // height, so the click hits the row whatever the scale or scroll position.
    const int y = overview->TimeToClient(0, (rects.front()->top + rects.front()->bottom) / 2).y();
    // The x of 10 lies in the header at the left edge, not among the row's events.
    QTest::mouseDClick(overview->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, y));
    EXPECT_EQ(windows->CountFrames(document), 2);
    auto* roll = dynamic_cast<CMidiPianoRoll*>(windows->ActiveMidiView());
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->GetTrack(), part->GetTrack(row));
    const QString title = app.GetMainFrame()->MdiArea().activeSubWindow()->windowTitle();
    EXPECT_TRUE(title.endsWith(QString::fromStdString(part->GetTrack(row)->GetLabel(false)))) << title.toStdString();
    // Its frame splits with the controllers view of the same part and track below it.
    auto* frame = dynamic_cast<CMidiFrame*>(roll->GetFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetSplitter().GetRowCount(), 2);
    auto* lane = dynamic_cast<CMidiControllersView*>(frame->GetSplitter().GetPane(1));
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->GetTrack(), roll->GetTrack());
    // Both panes must use the same time scale, or a note and its controller values would not line
    // up vertically.
    EXPECT_DOUBLE_EQ(lane->GetTimeScale(), roll->GetTimeScale());
    EXPECT_TRUE(windows->UpdateCommand(ID_MIDI_SELECT, document)->enabled);
    // The piano roll's commands reach it through the MIDI windows.
    EXPECT_TRUE(windows->UpdateCommand(22464, document)->enabled);
    EXPECT_TRUE(app.CloseDocument(document));
}

// Writes specimens/piano-roll-before.png and piano-roll-after.png for a look: a piano
// roll over a score with chords (the staff's program change in the ruler's strip),
// then a note dragged down two keys, one drawn with the right button and a key sounded.
TEST_F(AppTest, ThePianoRollSpecimenShowsEditsOverAScore)
{
    CMelvora4App& app = StartQuiet();
    // A copy: closing the edited document may save it.
    const std::string copy = folder.File("chords.enf");
    std::filesystem::copy_file(TestSourceDir() + "/tests/fixtures/layout/sonatina.enf", copy);
    CMelvora4Doc* document = app.OpenDocumentFile(copy);
    ASSERT_NE(document, nullptr);
    CMidiPart* part = document->GetMidi()->GetPart(0);
    ASSERT_NE(part, nullptr);
    // Track 1 is fetched next, so at least two tracks must exist.
    ASSERT_GE(part->GetTrackCount(), 2);
    CMidiTrack* track = part->GetTrack(1);
    CMidiWindows* windows = app.GetMidiWindows();
    auto* roll = dynamic_cast<CMidiPianoRoll*>(windows->OpenMidiView(document, CMidiWindows::kPianoRoll, part, track));
    ASSERT_NE(roll, nullptr);
    app.GetMainFrame()->resize(1300, 850);
    app.GetMainFrame()->show();
    // The events run between showing the frame and fitting the track, so that the fit works with
    // the laid-out size of the viewport.
    ProcessEvents(200);
    roll->FitToTrack();
    ProcessEvents(100);
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    EXPECT_TRUE(app.GetMainFrame()->grab().save(QString::fromStdString((specimens / "piano-roll-before.png").string())));

    // The first note in view.
    CMidiNote* note = nullptr;
    // Both loops stop at the first note that also has a rectangle in the roll. Events of another
    // class fail the cast, and notes without a rectangle are passed over because the mouse could
    // not grab them.
    for (int m = 0; m < track->GetMeasureCount() && !note; ++m)
        for (int e = 0; e < track->GetMeasure(m)->GetEventCount() && !note; ++e)
            if (auto* candidate = dynamic_cast<CMidiNote*>(track->GetMeasure(m)->GetEvent(e));
                candidate && candidate->GetStatus() == kMidiNote && roll->FindRect(candidate))
                note = candidate;
    ASSERT_NE(note, nullptr);
    const int key = note->GetKey();
    // The baseline for the edits: the drag must bring it to steps + 1 and the drawn note to steps
    // + 2, one undo step for each gesture.
    const int steps = document->GetHistory().UndoCount();
    QWidget* port = roll->viewport();
    // The pointer goes along: the drags' auto-scroll timer reads where it really is.
    const auto moveTo = [port](QPoint p) {
        QCursor::setPos(port->mapToGlobal(p));
        QTest::mouseMove(port, p);
    };
    const QPoint grab = roll->DocToClientRect(roll->FindRect(note)->GetDocRect()).center();
    // One key is 256 units high in the view's coordinates, so the difference between two converted
    // heights is the row height in pixels. The lower limit of 1 keeps the search loop below
    // advancing when the scale rounds a row to nothing.
    const int row = std::max(1, roll->TimeToClient(0, 256).y() - roll->TimeToClient(0, 0).y());
    moveTo(grab);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, grab);
    // The drag goes down in two moves of one row each and is released two rows below the grab
    // point, which lowers the note by two keys.
    moveTo(grab + QPoint(0, row));
    moveTo(grab + QPoint(0, 2 * row));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, 2 * row));
    EXPECT_EQ(document->GetHistory().UndoCount(), steps + 1);
    ProcessEvents(50);

    // A new note drawn right to left where the last bar has room, in view.
    const CMidiSystem* last = part->GetLastSystem();
    // Starts half a row below the ruler so that the probes stay clear of its strip.
    const int top = roll->GetRulerHeight() + row / 2;
    QPoint from, to;
    // Tries one row height after another until both ends of the planned stroke are free. A null
    // point means nothing has been found yet.
    for (int y = top; y < port->height() - row / 2 && from.isNull(); y += row) {
        // The stroke runs from seven eighths of the last bar back to a quarter of it: in a bar of
        // 1920 ticks, from 1680 to 480 after its start.
        const QPoint a = roll->TimeToClient(last->GetStartTime() + last->GetLength() * 7 / 8, 0);
        const QPoint b = roll->TimeToClient(last->GetStartTime() + last->GetLength() / 4, 0);
        moveTo(QPoint(a.x(), y));
        moveTo(QPoint(b.x(), y));
        // The hovered item follows the pointer, so it is read after the move to the left end and
        // again after the move back to the right end.
        if (!roll->GetHoveredItem()) {
            moveTo(QPoint(a.x(), y));
            if (!roll->GetHoveredItem()) {
                from = QPoint(a.x(), y);
                to = QPoint(b.x(), y);
            }
        }
    }
    ASSERT_FALSE(from.isNull());
    moveTo(from);
    QTest::mousePress(port, Qt::RightButton, Qt::NoModifier, from);
    moveTo(to);
    QTest::mouseRelease(port, Qt::RightButton, Qt::NoModifier, to);
    EXPECT_EQ(document->GetHistory().UndoCount(), steps + 2);

    // A key of the lane pressed.
    const QPoint lane(10, roll->TimeToClient(0, 32640 - 256 * key).y());
    // The centre of a key's row is at 32640 - 256 * key, with high keys on top: key 127 gives 128,
    // and key 60 gives 17280.
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, lane);
    // Checked before the release, while the key is still held down.
    EXPECT_EQ(roll->GetAuditionedKey(), key);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, lane);
    ProcessEvents(100);
    EXPECT_TRUE(app.GetMainFrame()->grab().save(QString::fromStdString((specimens / "piano-roll-after.png").string())));
    EXPECT_TRUE(app.CloseDocument(document));
}

// Writes specimens/controllers-velocity.png, -tempo.png and -controller7.png for a look: the
// controllers view below a piano roll over a score, a stroke drawn with the mouse in each lane.
TEST_F(AppTest, TheControllersViewSpecimenShowsStrokesOverAScore)
{
    CMelvora4App& app = StartQuiet();
    const std::string copy = folder.File("lanes.enf");
    std::filesystem::copy_file(TestSourceDir() + "/tests/fixtures/layout/sonatina.enf", copy);
    CMelvora4Doc* document = app.OpenDocumentFile(copy);
    ASSERT_NE(document, nullptr);
    CMidiPart* part = document->GetMidi()->GetPart(0);
    ASSERT_NE(part, nullptr);
    ASSERT_GE(part->GetTrackCount(), 2);
    CMidiWindows* windows = app.GetMidiWindows();
    auto* roll = dynamic_cast<CMidiPianoRoll*>(
        windows->OpenMidiView(document, CMidiWindows::kPianoRoll, part, part->GetTrack(1)));
    ASSERT_NE(roll, nullptr);
    app.GetMainFrame()->resize(1300, 850);
    app.GetMainFrame()->show();
    ProcessEvents(200);
    auto* frame = dynamic_cast<CMidiFrame*>(roll->GetFrame());
    ASSERT_NE(frame, nullptr);
    auto* lane = dynamic_cast<CMidiControllersView*>(frame->GetSplitter().GetPane(1));
    ASSERT_NE(lane, nullptr);
    // Done before any stroke, because the points are converted to pixels when they are used and a
    // later resize would shift them.
    frame->GetSplitter().setSizes({450, 300});
    ProcessEvents(100);
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    QWidget* port = lane->viewport();
    const CMidiSystem* bar = part->GetSystem(1);
    // Times are counted in lengths of the second bar from its start, so values above 1 reach into
    // later bars. With a bar of 1920 ticks, 1.5 means 2880 ticks after the start.
    const auto at = [&](double bars, int laneY) {
        return lane->TimeToClient(bar->GetStartTime() + static_cast<int>(bars * bar->GetLength()), laneY);
    };
    // Presses at the first point, moves through the list and releases at the last, so one call is
    // one gesture. A single point makes a plain click, and an empty list is not allowed since the
    // first point is read at once.
    const auto stroke = [&](std::initializer_list<QPoint> points) {
        QTest::mouseMove(port, *points.begin());
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, *points.begin());
        for (const QPoint& p : points)
            QTest::mouseMove(port, p);
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, *(points.end() - 1));
        ProcessEvents(50);
    };
    const int steps = document->GetHistory().UndoCount();
    stroke({at(0.02, 110), at(0.98, 20)});
    EXPECT_EQ(document->GetHistory().UndoCount(), steps + 1);
    EXPECT_TRUE(frame->grab().save(QString::fromStdString((specimens / "controllers-velocity.png").string())));
    lane->SetKind(CMidiControllersView::kTempoKind);
    stroke({at(1.5, 30)});
    stroke({at(3.25, 90), at(4.5, 80)});
    // One velocity stroke and two tempo strokes make three steps; the single click counts as a
    // full edit.
    EXPECT_EQ(document->GetHistory().UndoCount(), steps + 3);
    ProcessEvents(50);
    EXPECT_TRUE(frame->grab().save(QString::fromStdString((specimens / "controllers-tempo.png").string())));
    // The kind for a controller is its number plus one, so 8 shows controller 7.
    lane->SetKind(7 + 1);
    stroke({at(0.1, 100), at(0.5, 80), at(1.0, 60), at(1.5, 40), at(2.0, 30)});
    EXPECT_EQ(document->GetHistory().UndoCount(), steps + 4);
    ProcessEvents(50);
    EXPECT_TRUE(frame->grab().save(QString::fromStdString((specimens / "controllers-controller7.png").string())));
    EXPECT_TRUE(app.CloseDocument(document));
}

TEST_F(AppTest, TheTaskWindowsOpenCommandsPresetTheFilterAndMidiOffersTheConversion)
{
    CMelvora4App& app = StartQuiet();
    const std::string path = folder.File("offer.mid");
    WriteBytes(path, SmallMidiFile());
    std::vector<int32_t> filters;
    bool chooseMidi = false;
    // Stands in for the file dialog: it notes the filter setting as it is at that moment and
    // returns an empty list for a cancelled open.
    app.SetOpenDialog([&](const std::string&) {
        filters.push_back(app.GetSettingInt(177));
        return chooseMidi ? std::vector<std::string>{path} : std::vector<std::string>{};
    });
    std::vector<int> dispatched;
    app.SetCommandObserver([&](int id) { dispatched.push_back(id); });
    // Cancelled opens keep their preset for the next Open.
    app.OnCommand(32914);
    app.OnCommand(63528);
    EXPECT_EQ(app.GetSettingInt(177), 3);
    EXPECT_EQ(app.GetRequestFlags() & 0x80000u, 0u);
    // "MIDI to Score": the overview clears the request and posts the conversion.
    chooseMidi = true;
    int asked = 0;
    // Counts the call and then answers false through the comma operator, so the conversion is
    // offered but makes no second document.
    app.SetMidiConversionDialog([&](CMidi*, CMidi2ScoreOptions&) { return ++asked, false; });
    app.OnCommand(63530);
    // The three commands preset the filters 6, 3 and 2 in the order they were sent.
    EXPECT_EQ(filters, (std::vector<int32_t>{6, 3, 2}));
    // A completed open puts the setting back to 6, unlike the cancelled one above, which left it
    // at 3.
    EXPECT_EQ(app.GetSettingInt(177), 6);
    EXPECT_EQ(app.GetRequestFlags() & 0x80000u, 0u);
    // The conversion is posted rather than called, so its command and dialog are looked for after
    // the event queue has run.
    ProcessEvents();
    EXPECT_NE(std::find(dispatched.begin(), dispatched.end(), 32890), dispatched.end());
    EXPECT_EQ(asked, 1);
    // An ordinary open of a MIDI file offers nothing.
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    EXPECT_TRUE(app.CloseDocument(app.GetDocuments().front().get()));
    // The dialog still returns the MIDI file here, so this is a completed open, and the count
    // staying at 1 shows that the offer belongs to the other command.
    app.OnCommand(32914);
    ProcessEvents();
    EXPECT_EQ(asked, 1);
}
