// The event dialog (slots, height, OK and Cancel, Delete), the new-event
// dialog (type filter and subtypes) and their openers: the piano roll's
// program change and the ruler's system settings.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "score/edit/EditTransaction.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiMetaEvents.h"
#include "midiviews/MidiEventDialogs.h"
#include "midiviews/MidiPianoRoll.h"
#include "midiviews/dialogs/MidiSettingsDialogs.h"
#include "support/ModalScript.h"
#include "MidiViewTestSupport.h"

namespace {

// An event of three parameters (status, channel, time).
class CThreeParameterEvent : public CMidiProgramChange {
public:
    using CMidiProgramChange::CMidiProgramChange;
    // With type, slot 1 and slot 2 as its only parameters, this event needs fewer rows than the
    // dialog's minimum, which the height test relies on.
    int GetParamCount() const override { return 3; }
};

// The constructor opens the edit transaction, so each test starts with an editable document and an
// empty undo history. The shell is declared before the document, so it is built first and
// destroyed last.
struct DialogFixture {
    DialogFixture() : doc(6, 2, false) { doc.OpenEditTransaction(); }
    CMidiTrack* Track(int index) { return doc.part->GetTrack(index); }
    // Takes a time counted from the start of the part and hands the event over to the bar that
    // covers it. The returned pointer is borrowed: the bar owns the event, so it must not be used
    // once the event has been deleted. The time must lie inside an existing bar, because the bar
    // is used without a check.
    template <typename T>
    T* Add(std::unique_ptr<T> event, int trackIndex, int32_t time)
    {
        CMidiMeasure* bar = Track(trackIndex)->GetMeasureAtTime(time, false);
        // Events hold their time relative to their bar. With bars of 480 ticks, time 500 falls in
        // the second bar and is stored as 20.
        event->SetTimeAndData(time - bar->GetSystem()->GetStartTime(), time - bar->GetSystem()->GetStartTime());
        auto* added = static_cast<T*>(bar->AddEvent(std::move(event)));
        bar->SortEvents();
        return added;
    }
    int Steps() { return doc.GetHistory().UndoCount(); }
    // Gives an empty string when nothing can be undone, so a missing step shows up as a wrong
    // label and not as a crash.
    std::string LastLabel()
    {
        std::vector<std::string> rows;
        doc.GetHistory().FillActionList(rows, 57643);
        return rows.empty() ? std::string() : rows.front();
    }

    CRecordingShell shell;
    CTestMidiDoc doc;
};

// QRect::bottom() is the last row of pixels inside the rectangle, so one is added to get the first
// row below it. A frame at y 10 with height 20 has bottom() 29, and this returns 30.
int FrameBottom(CMidiEventDialog& dialog, int frameId)
{
    return Child<QWidget>(dialog, frameId)->geometry().bottom() + 1;
}

} // namespace

// ---- the event dialog

TEST(MidiEventDialog, TheHeightFollowsTheParameterCountButNeverFallsBelowTwoRows)
{
    DialogFixture f;
    auto* control = f.Add(std::make_unique<CMidiProgramChange>(f.doc.NewObjectId()), 1, 0);
    // The expected height below is worked out for six parameters, so the test stops here if the
    // base class ever reports another number.
    ASSERT_EQ(control->GetParamCount(), 6);
    CMidiEventDialog six(control, nullptr, false);
    six.InitDialog();
    // One row's height, measured from a real frame and not written as a constant, so the test
    // holds for other fonts and styles. The second dialog is measured against the same value.
    const int row = Child<QWidget>(six, 20964)->height();
    EXPECT_EQ(six.GetClientHeight(), FrameBottom(six, 20966) + row) << "slot 5 plus one row";
    EXPECT_EQ(six.height(), six.GetClientHeight());
    EXPECT_EQ(six.windowTitle().toStdString(), control->GetParamText(0, 1));
    // The dialog is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the button would appear once the dialog does.
    EXPECT_FALSE(six.GetDeleteButton()->isVisibleTo(&six));
    // Parameter 0 is the window title and has no slot, so the slots of a six-parameter event run
    // from 1 to 5. A label must be visible exactly where there is an editor.
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(six.GetEditor(i) != nullptr, six.GetLabel(i)->isVisibleTo(&six)) << i;
    EXPECT_EQ(six.GetLabel(5)->text().toStdString(), control->GetParamName(5));

    auto* three = f.Add(std::make_unique<CThreeParameterEvent>(f.doc.NewObjectId()), 1, 0);
    // The third argument asks for the Delete button, which the first dialog was built without.
    CMidiEventDialog small(three, nullptr, true);
    small.InitDialog();
    EXPECT_EQ(small.GetClientHeight(), FrameBottom(small, 20964) + row) << "still two rows";
    EXPECT_TRUE(small.GetDeleteButton()->isVisibleTo(&small));
}

TEST(MidiEventDialog, CancelAndAnUnchangedOkLeaveTheModelAndTheHistoryAlone)
{
    DialogFixture f;
    CMidiNote* note = f.doc.AddNote(1, 0, 120);
    // Drops the update codes recorded while the note was set up, so that the later checks see only
    // what the dialogs send.
    f.doc.midiCodes.clear();
    {
        // Each dialog lives in its own block and is gone before the next one opens on the same
        // note, so no typed text carries over.
        CMidiEventDialog dialog(note, nullptr, false);
        dialog.InitDialog();
        auto* velocity = dynamic_cast<QLineEdit*>(dialog.GetEditor(5));
        ASSERT_NE(velocity, nullptr);
        velocity->setText("12");
        dialog.reject();
    }
    EXPECT_EQ(note->GetEnteredVelocity(), 80);
    {
        CMidiEventDialog dialog(note, nullptr, false);
        dialog.InitDialog();
        // Accepting with untouched editors still closes with Accepted. Only the step and the
        // update are left out, which the checks after this block confirm.
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(f.Steps(), 0);
    EXPECT_TRUE(f.doc.midiCodes.empty()) << "nothing changed, no update";
    {
        CMidiEventDialog dialog(note, nullptr, false);
        dialog.InitDialog();
        dynamic_cast<QLineEdit*>(dialog.GetEditor(5))->setText("12");
        dialog.accept();
    }
    EXPECT_NE(note->GetEnteredVelocity(), 80);
    EXPECT_EQ(f.Steps(), 1);
    EXPECT_EQ(f.LastLabel(), "Change midi event");
    // Comparing the whole vector proves that exactly one update went out, not just that one of
    // them had code 0.
    EXPECT_EQ(f.doc.midiCodes, std::vector<int>{0});
}

TEST(MidiEventDialog, TheOpenerDeletesTheEventAsOneStepOnDelete)
{
    DialogFixture f;
    auto* change = f.Add(std::make_unique<CMidiProgramChange>(f.doc.NewObjectId()), 1, 240);
    // The id is kept because the pointer can't be relied on once the event has been deleted. The
    // last check looks the event up by this id.
    const int32_t id = change->GetId();
    // The script has to be registered before the opener is called, since the opener returns only
    // after the modal dialog has closed.
    WhenModalShows<CMidiEventDialog>([](CMidiEventDialog& dialog) {
        ASSERT_TRUE(dialog.GetDeleteButton()->isVisible()) << "a program change that does not follow";
        dialog.GetDeleteButton()->click();
    });
    // The button merely ends the dialog with kDeleteResult. The checks that follow show that by
    // the time the opener returns, the event is gone and the deletion is recorded as a single
    // step.
    EXPECT_EQ(EditMidiEvent(f.doc.GetMidi(), change, nullptr, nullptr, true), CMidiEventDialog::kDeleteResult);
    EXPECT_EQ(f.Steps(), 1);
    EXPECT_EQ(f.LastLabel(), "Delete midi event");
    EXPECT_EQ(f.Track(1)->GetMeasure(0)->FindEventById(id), nullptr);
}

// ---- the new-event dialog

namespace {
// Keeps the order of the rows, so comparing the result with a vector checks the order of the
// entries as well as their texts.
std::vector<std::string> Items(QListWidget* list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(list->item(i)->text().toStdString());
    return items;
}
} // namespace

TEST(NewEventDialog, TheTypeFilterChoosesTheEntriesAndTheFlagsTheMetaSubtypes)
{
    {
        CNewEventDialog dialog;
        // Filter, flags and preset are set before InitDialog(), which fills the lists from them.
        // Here the preset 0x90 is not among the types that filter 0x0008 lets through, so the
        // dialog falls back to the one entry left.
        dialog.SetTypeFilter(0x0008);
        dialog.SetType(0x90);
        dialog.InitDialog();
        EXPECT_EQ(Items(dialog.GetTypeList()), std::vector<std::string>{"Meta Event"}) << "a preset it excludes";
        const std::vector<std::string> subtypes = Items(dialog.GetSubtypeList());
        EXPECT_EQ(std::count(subtypes.begin(), subtypes.end(), "# End of Track"), 0);
        EXPECT_EQ(std::count(subtypes.begin(), subtypes.end(), "# Tempo"), 1);
        EXPECT_GT(subtypes.size(), 10u);
        EXPECT_TRUE(dialog.GetSubtypeList()->isEnabled());
    }
    {
        CNewEventDialog dialog;
        dialog.SetTypeFilter(0x0008);
        dialog.SetScoreLinked(true);
        dialog.SetMetaTrack(true);
        dialog.InitDialog();
        EXPECT_EQ(Items(dialog.GetSubtypeList()), (std::vector<std::string>{"# Tempo", "# Time Signature"}));
        // Row 1 of the two remaining subtypes is the time signature. Its result is 88, or 0x58,
        // the standard meta type number, and not the row index.
        dialog.GetSubtypeList()->setCurrentRow(1);
        dialog.accept();
        EXPECT_EQ(dialog.GetType(), 0xFF);
        EXPECT_EQ(dialog.GetSubtype(), 88);
    }
    {
        CNewEventDialog dialog;
        dialog.SetType(0x90);
        dialog.InitDialog();
        EXPECT_EQ(dialog.GetTypeList()->currentItem()->text().toStdString(), "Note On");
        // No filter is set in this block, so the full set of types is listed.
        const std::vector<std::string> all = Items(dialog.GetTypeList());
        EXPECT_EQ(all.size(), 9u);
        std::vector<int> sysex;
        // Two rows carry the same text and differ only in the status held as item data, so they
        // are collected by text first and told apart by that data afterwards.
        for (int i = 0; i < dialog.GetTypeList()->count(); ++i)
            if (dialog.GetTypeList()->item(i)->text() == "System Exclusive")
                sysex.push_back(i);
        ASSERT_EQ(sysex.size(), 2u);
        std::vector<int> statuses;
        for (int row : sysex) {
            dialog.GetTypeList()->setCurrentRow(row);
            EXPECT_FALSE(dialog.GetSubtypeList()->isEnabled());
            EXPECT_FALSE(dialog.GetSubtypeLabel()->isEnabled());
            EXPECT_EQ(dialog.GetSubtypeList()->count(), 0);
            statuses.push_back(dialog.GetTypeList()->item(row)->data(Qt::UserRole).toInt());
        }
        EXPECT_EQ(statuses, (std::vector<int>{0xF0, 0xF7}));
        // The loop left the second of the two rows current, so accepting returns 0xF7. With an
        // empty subtype list the subtype comes back as 0.
        dialog.accept();
        EXPECT_EQ(dialog.GetType(), 0xF7);
        EXPECT_EQ(dialog.GetSubtype(), 0);
    }
}

TEST(NewEventDialog, ControllerSubtypesSkipTheUndefinedNumbers)
{
    CNewEventDialog dialog;
    dialog.SetType(0xB0);
    dialog.InitDialog();
    const std::vector<std::string> names = Items(dialog.GetSubtypeList());
    EXPECT_EQ(std::count(names.begin(), names.end(), "@ Undefined"), 0);
    // Controller numbers run from 0 to 127, so fewer than 128 names means that some were skipped.
    // Row and number therefore drift apart, and the number has to be read from the item data.
    EXPECT_LT(names.size(), 128u);
    EXPECT_EQ(dialog.GetSubtypeList()->currentRow(), 0);
    EXPECT_EQ(dialog.GetSubtypeList()->item(0)->data(Qt::UserRole).toInt(), 0);
}

// ---- the piano roll's program change

TEST(MidiEventDialog, ProgramChangeOfThePianoRollOpensTheDialogOnANewOrTheExistingEvent)
{
    DialogFixture f;
    CMidiPianoRoll roll(&f.doc, &f.doc);
    roll.resize(800, 500);
    roll.OnInitialUpdate();
    roll.SetTrack(f.Track(1));
    // The new event goes in at the play start time. With bars of 480 ticks, 960 is the start of
    // the third bar, index 2.
    f.doc.GetMidi()->SetPlayStartTime(960);
    CMidiMeasure* bar = f.Track(1)->GetMeasure(2);

    WhenModalShows<CMidiEventDialog>([](CMidiEventDialog& dialog) { dialog.reject(); });
    roll.OnCommand(ID_MIDI_PROGRAM_CHANGE);
    EXPECT_EQ(f.Steps(), 0) << "Cancel removes it";
    EXPECT_EQ(bar->GetEventCount(), 0);

    WhenModalShows<CMidiEventDialog>([](CMidiEventDialog& dialog) { dialog.accept(); });
    roll.OnCommand(ID_MIDI_PROGRAM_CHANGE);
    EXPECT_EQ(f.Steps(), 1);
    ASSERT_EQ(bar->GetEventCount(), 1);
    CMidiTrackEvent* made = bar->GetEvent(0);

    // At a time that holds one: that event, in no transaction of its own.
    CMidiTrackEvent* opened = nullptr;
    int level = -1;
    WhenModalShows<CMidiEventDialog>([&](CMidiEventDialog& dialog) {
        // Read while the dialog is open: level 0 means that opening an existing event has not
        // begun a nested transaction.
        level = f.doc.GetEditTransaction()->GetLevel();
        opened = dialog.GetEditor(1) ? made : nullptr;
        dialog.reject();
    });
    roll.OnCommand(ID_MIDI_PROGRAM_CHANGE);
    EXPECT_EQ(opened, made);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(f.Steps(), 1);
    EXPECT_EQ(bar->GetEventCount(), 1);
}

// ---- system settings from the ruler

TEST(MidiSystemDialog, ADoubleClickInTheRulerOpensTheBarAndItsOkIsOneStep)
{
    DialogFixture f;
    CMidiPianoRoll roll(&f.doc, &f.doc);
    roll.resize(800, 500);
    roll.OnInitialUpdate();
    roll.SetTrack(f.Track(1));
    roll.ScrollToPosition(QPoint(0, 0));
    CMidiSystem* second = f.doc.part->GetSystem(1);
    // Ten ticks past the bar line puts the click clearly inside the second bar and not on its
    // edge, where rounding to pixels could choose the first one.
    const int x = roll.TimeToClient(second->GetStartTime() + 10, 0).x();
    std::string numerator;
    WhenModalShows<CMidiSystemDialog>([&](CMidiSystemDialog& dialog) {
        // The value is read before it is changed, which shows that the dialog opened on the bar's
        // current meter.
        numerator = dialog.GetNumeratorList()->currentText().toStdString();
        dialog.GetNumeratorList()->setCurrentIndex(2);
        dialog.GetKeyList()->setCurrentIndex(9);
        dialog.accept();
    });
    QTest::mouseDClick(roll.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, roll.GetRulerHeight() / 2));
    EXPECT_EQ(numerator, "4");
    EXPECT_EQ(second->GetNumerator(), 3);
    EXPECT_EQ(f.doc.part->GetSystem(0)->GetNumerator(), 4);
    EXPECT_EQ(f.Steps(), 1);
    // Meter and key both changed, yet there is one step, and it carries the label of the key
    // change.
    EXPECT_EQ(f.LastLabel(), "Change key signature");
    const CMidiMetaKeySignature* key = second->GetFirstKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetKey(), 2);
}
