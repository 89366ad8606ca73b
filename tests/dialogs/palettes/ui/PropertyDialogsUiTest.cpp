// The property dialogs on widgets: what each shows for its values, how the
// controls follow each other, what OK reads back; specimens of a few.

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>

#include "dialogs/instruments/ui/CustTabDlg.h"
#include "dialogs/instruments/ui/DrumSetDlg.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "dialogs/palettes/ui/PropertyDialogs.h"
#include "support/ModalScript.h"

namespace {

// The program's QApplication comes from the environment GuchEditorTest.cpp registers.

SettingReader Defaults()
{
    // Stands in for the stored settings. An id outside the table reads as 0, so a test that
    // depends on another setting has to add it here.
    return [](uint32_t id) -> int32_t {
        static const std::map<uint32_t, int32_t> kValues = {{1025, 40}, {1026, 110}, {1027, 25}, {1056, 120}};
        auto it = kValues.find(id);
        return it == kValues.end() ? 0 : it->second;
    };
}

// Saves a picture of the widget under "specimens" in the working folder. Only the saving is
// checked, the image is compared with nothing, and the widget stays shown afterwards.
void Specimen(QWidget& widget, const char* name)
{
    const std::filesystem::path folder = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(folder);
    widget.show();
    // Lets the pending show and layout events run first, so that the size taken next and the
    // picture come from a widget that is laid out.
    QCoreApplication::processEvents();
    widget.adjustSize();
    EXPECT_TRUE(widget.grab().save(QString::fromStdString((folder / name).string())));
}

} // namespace

TEST(PropertyDialogsUi, TwoSliderDialogForAHairpinAndATempoWord)
{
    CDynaChunkProp hairpin = CDynaChunkProp::For(CDynaChunkProp::Symbol::kHairpinCrescendo, Defaults());
    hairpin.start = 40;
    hairpin.end = 80;
    {
        // The block ends the dialog before hairpin is read, so what the test checks afterwards
        // must have arrived in the caller's values.
        CDynaChunkPropDlg dialog(hairpin);
        EXPECT_EQ(dialog.windowTitle(), "Hairpin Properties");
        EXPECT_EQ(Child<QLabel>(dialog, 1159)->text(), "Start:");
        EXPECT_EQ(Child<QLabel>(dialog, 1160)->text(), "Ending:");
        EXPECT_EQ(Child<QCheckBox>(dialog, 1158)->text(), "Apply this velocity range to all Hairpins?");
        EXPECT_FALSE(Child<QCheckBox>(dialog, 1158)->isChecked());
        // isHidden tells whether the control itself was hidden. isVisible would be no use here,
        // since it is false for every child of a dialog that has not been shown yet.
        EXPECT_TRUE(Child<QLineEdit>(dialog, 1185)->isHidden()) << "no name edit";
        EXPECT_TRUE(Child<QCheckBox>(dialog, 1197)->isHidden());
        EXPECT_EQ(Child<QSlider>(dialog, 1156)->minimum(), 10);
        EXPECT_EQ(Child<QSlider>(dialog, 1156)->maximum(), 127);
        // The start dragged above the end drags the end along.
        Child<QSlider>(dialog, 1156)->setValue(100);
        // The end stood at 80, so a start of 100 must lift it to 100, and the number in the edit
        // has to follow although only a slider was moved.
        EXPECT_EQ(Child<QSlider>(dialog, 1157)->value(), 100);
        EXPECT_EQ(Child<QLineEdit>(dialog, 1163)->text(), "100");
        Specimen(dialog, "hairpin-properties.png");
        // This press must come back as resetPressed and nothing more: both ends still read 100
        // after OK, not the values the dialog began with.
        Child<QPushButton>(dialog, 1165)->click();
        Child<QCheckBox>(dialog, 1178)->setChecked(true);
        dialog.accept();
    }
    EXPECT_EQ(hairpin.start, 100);
    EXPECT_EQ(hairpin.end, 100);
    EXPECT_TRUE(hairpin.resetPressed);
    EXPECT_TRUE(hairpin.futureFiles);

    CDynaChunkProp word = CDynaChunkProp::For(CDynaChunkProp::Symbol::kTempoWord, Defaults(), 4, 96);
    // With none set the dialog opens with box 1197 ticked and the value slider disabled; unticking
    // the box further down enables it again.
    word.none = true;
    word.end = 96;
    word.name = "Andante";
    CDynaChunkPropDlg dialog(word);
    EXPECT_EQ(dialog.windowTitle(), "Tempo Marking Properties");
    EXPECT_EQ(Child<QCheckBox>(dialog, 1197)->text(), "Back to default");
    EXPECT_FALSE(Child<QSlider>(dialog, 1157)->isEnabled()) << "None ticked";
    EXPECT_TRUE(Child<QCheckBox>(dialog, 1158)->isChecked());
    // A tempo word uses only the end value, so the slider that held the hairpin's start is hidden.
    EXPECT_TRUE(Child<QSlider>(dialog, 1156)->isHidden());
    Specimen(dialog, "tempo-word-properties.png");
    Child<QCheckBox>(dialog, 1197)->setChecked(false);
    EXPECT_TRUE(Child<QSlider>(dialog, 1157)->isEnabled());
    // The word came in with 96. The button replaces the shown number with 120, the value that
    // Defaults gives for 1056, without waiting for OK.
    Child<QPushButton>(dialog, 1164)->click();
    EXPECT_EQ(Child<QLineEdit>(dialog, 1163)->text(), "120");
}

TEST(PropertyDialogsUi, SmallDialogsShowAndReadTheirValues)
{
    CTrillPropValues trill;
    trill.value = 5;
    {
        CTrillPropDlg dialog(trill);
        // The labels have consecutive ids from 2101, which the loop relies on: i = 2 reads label
        // 2103 and expects "6".
        const char* counts[] = {"20", "10", "6", "4", "2"};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Child<QLabel>(dialog, 2101 + i)->text(), counts[i]);
        Specimen(dialog, "trill-properties.png");
        // Setting the slider from code also emits its change signal, so the edit must show 9 with
        // no user input, and OK must carry the 9 back.
        Child<QSlider>(dialog, 1156)->setValue(9);
        EXPECT_EQ(Child<QLineEdit>(dialog, 1185)->text(), "9");
        dialog.accept();
    }
    EXPECT_EQ(trill.value, 9);

    // Starts at a value the dialog is not expected to write, so the 32 checked later can only have
    // come through the callback.
    int written = -1;
    CArpeggioPropValues arpeggio;
    arpeggio.position = 2;
    arpeggio.writeDefault = [&](int32_t value) { written = value; };
    {
        CArpeggioPropDlg dialog(arpeggio);
        Specimen(dialog, "arpeggio-properties.png");
        Child<QPushButton>(dialog, 1165)->click();
        dialog.reject();
    }
    EXPECT_EQ(written, 32) << "Reset Defaults writes at once, also on Cancel";

    CBarlinePropValues barline;
    // Playback and split are switched off while repeat stays on, so a dialog that treated the
    // three parts alike would fail the checks below.
    barline.playbackEnabled = false;
    barline.splitEnabled = false;
    barline.repeatEnabled = true;
    barline.repeatIndex = 3;
    {
        CBarlinePropertiesDlg dialog(barline);
        EXPECT_FALSE(Child<QComboBox>(dialog, 2036)->isEnabled());
        EXPECT_FALSE(Child<QCheckBox>(dialog, 1182)->isEnabled());
        // The index is a place in the list and not the number itself: entry 3, counted from 0,
        // reads "5".
        EXPECT_EQ(Child<QComboBox>(dialog, 2047)->currentText(), "5");
        Specimen(dialog, "barline-properties.png");
    }

    CKeySignaturePropValues key;
    key.index = 4;
    {
        CKeySignaturePropertiesDlg dialog(key);
        // The index is a place in the list here too, not a count of flats: index 4 shows "3b".
        EXPECT_EQ(Child<QComboBox>(dialog, 2036)->currentText(), "3b");
        Specimen(dialog, "key-properties.png");
        Child<QComboBox>(dialog, 2036)->setCurrentIndex(9);
        dialog.accept();
    }
    EXPECT_EQ(key.index, 9);

    CTimeSignaturePropValues time;
    time.text = "6/8";
    {
        CTimeSignaturePropertiesDlg dialog(time);
        Specimen(dialog, "time-properties.png");
        // The combo is editable and its text comes back exactly as typed, blanks included, so
        // whoever uses the value must expect them.
        Child<QComboBox>(dialog, 2036)->setEditText(" 7/8 ");
        dialog.accept();
    }
    EXPECT_EQ(time.text, " 7/8 ");

    CTupletPropValues tuplet;
    {
        CTupletPropertiesDlg dialog(tuplet);
        Specimen(dialog, "tuplet-properties.png");
        // The list position is what comes back as ratioScope, so reordering the entries would
        // change the meaning of the value.
        Child<QComboBox>(dialog, 2036)->setCurrentIndex(1);
        Child<QCheckBox>(dialog, 1158)->setChecked(true);
        dialog.accept();
    }
    EXPECT_EQ(tuplet.ratioScope, 1);
    EXPECT_TRUE(tuplet.numberOnly);
}

TEST(PropertyDialogsUi, NoteDialogTabs)
{
    std::map<uint32_t, int32_t> settings;
    CStemProp note;
    note.hasHead = true;
    note.hasStem = true;
    note.halfBeamShown = true;
    note.ornament = CStemProp::kTurn;
    // Each list has one entry per tab, in tab order. The first true flag is at index 1, which is
    // why the dialog must open on tab 1 and not on tab 0.
    note.SetTabs(true, {50, 30, 50, 25}, {false, true, true, false});
    note.writeSetting = [&](uint32_t id, int32_t value) { settings[id] = value; };
    // Asking count first makes an unwritten id read as 0 without adding it to the map, which a
    // bare settings[id] would do.
    note.readSetting = [&](uint32_t id) { return settings.count(id) ? settings[id] : 0; };
    {
        CStemPropDlg dialog(note);
        auto* tabs = Child<QTabBar>(dialog, 2007);
        ASSERT_EQ(tabs->count(), 4);
        EXPECT_EQ(tabs->tabText(1), "Tenuto");
        EXPECT_EQ(tabs->currentIndex(), 1) << "the first tab the note carries";
        EXPECT_EQ(Child<QLabel>(dialog, 2017)->text(), "Lengthen note duration of associated note.");
        Specimen(dialog, "note-properties.png");
        Child<QSlider>(dialog, 1156)->setValue(130);
        Child<QCheckBox>(dialog, 2013)->setChecked(true);
        Child<QCheckBox>(dialog, 2015)->setChecked(true);
        // Ticking the two boxes above must lock the slider on this tab; its position was set to
        // 130 before that.
        EXPECT_FALSE(Child<QSlider>(dialog, 1156)->isEnabled());
        // The Fermata tab: the slider's left end shows 90.
        tabs->setCurrentIndex(3);
        EXPECT_EQ(Child<QLabel>(dialog, 2017)->text(), "Reduce tempo for the duration of associated note.");
        Child<QSlider>(dialog, 1156)->setValue(25);
        EXPECT_EQ(Child<QLineEdit>(dialog, 1185)->text(), "90");
        Specimen(dialog, "note-properties-fermata.png");
        // The reset comes after the slider move, yet the note's Fermata percent is still 90 after
        // OK: the button writes the setting and leaves the edited value alone.
        Child<QPushButton>(dialog, 2016)->click();
        // Reading a missing id from the map would give 0, so 50 proves the write, and it is
        // checked before accept.
        EXPECT_EQ(settings[1066], 50) << "Reset defaults writes at once";
        dialog.accept();
    }
    EXPECT_EQ(settings[1064], 158);
    EXPECT_EQ(note.FindTab(CStemProp::kFermata)->percent, 90);

    // The opposite case: a rest gets a single tab, and the controls for head, half-beam and
    // ornament are hidden because those members keep their defaults.
    CStemProp rest;
    rest.SetTabs(false, {0, 0, 50, 0}, {false, false, false, false});
    CStemPropDlg dialog(rest);
    EXPECT_EQ(Child<QTabBar>(dialog, 2007)->count(), 1);
    EXPECT_TRUE(Child<QComboBox>(dialog, 2036)->isHidden()) << "no head";
    EXPECT_TRUE(Child<QComboBox>(dialog, 2037)->isHidden()) << "no half-beam";
    // The object name is the control's id in decimal. A search for QWidget also matches derived
    // classes, so the kind of control does not matter here.
    EXPECT_TRUE(dialog.findChild<QWidget*>(QStringLiteral("2095"))->isHidden()) << "no ornament";
}

TEST(PropertyDialogsUi, StaffDialogRulesAndTheHidingQuestion)
{
    CStaffProp staff;
    staff.name = "Guitar";
    staff.applyType = true;
    staff.type = CStaffProp::kGuitarTab;
    int asked = 0;
    bool answer = false;
    // Counts the questions and returns whatever answer holds at that moment, so the test can
    // switch from No to Yes between two accepts.
    staff.confirmHide = [&] {
        ++asked;
        return answer;
    };
    CStaffPropDlg dialog(staff);
    EXPECT_EQ(Child<QLabel>(dialog, 2054)->text(), "Guitar");
    EXPECT_EQ(Child<QComboBox>(dialog, 2047)->currentText(), "6-string Guitar TAB");
    Specimen(dialog, "staff-properties.png");
    Child<QCheckBox>(dialog, 1158)->setChecked(true);
    // Entry 0 rules out hiding: radio 1179, which hides the staff, is disabled and 1180 takes the
    // check. Entry 3 makes 1179 available again.
    Child<QComboBox>(dialog, 2053)->setCurrentIndex(0);
    EXPECT_FALSE(Child<QRadioButton>(dialog, 1179)->isEnabled());
    EXPECT_TRUE(Child<QRadioButton>(dialog, 1180)->isChecked());
    Child<QComboBox>(dialog, 2053)->setCurrentIndex(3);
    EXPECT_TRUE(Child<QRadioButton>(dialog, 1179)->isEnabled());
    // A percussion type enables the percussion map, not the custom tablature.
    Child<QComboBox>(dialog, 2047)->setCurrentIndex(9);
    EXPECT_TRUE(Child<QPushButton>(dialog, 2012)->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog, 2013)->isEnabled());
    // This is read while the dialog is still open, so the choice has to reach the caller's values
    // at once and survive the change of type.
    EXPECT_EQ(staff.scope, 3) << "a scope the user chose stays";
    // Hiding asks; No keeps the dialog open.
    Child<QRadioButton>(dialog, 1179)->setChecked(true);
    // The dialog must be shown first, because the test tells a refused accept from a completed one
    // by isVisible, which is false for a dialog never shown.
    dialog.show();
    dialog.accept();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(dialog.isVisible());
    answer = true;
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(staff.show);
    EXPECT_EQ(staff.type, 9);

    // "Open Line/Staff Spacing" ends the dialog with 2014.
    CStaffProp other;
    CStaffPropDlg spacing(other);
    // exec blocks until the dialog ends, so the script that presses the button has to be in place
    // before the call.
    OnNextModal<CStaffPropDlg>([](CStaffPropDlg& shown) { Child<QPushButton>(shown, 2014)->click(); });
    EXPECT_EQ(spacing.exec(), 2014);
}

TEST(StaffPropDlg, ThePercussionMapAndCustomTabButtonsOpenTheirDialogs)
{
    CStaffProp staff;
    staff.applyType = true;
    staff.type = 6; // 2-line percussion
    CStaffPropDlg dialog(staff);
    ASSERT_TRUE(Child<QPushButton>(dialog, 2012)->isEnabled());
    int shownLines = 0;
    OnNextModal<CDrumSetDlg>([&shownLines](CDrumSetDlg& map) {
        shownLines = map.Static()->Lines();
        // Leaving the map with Cancel must not count as an edit, so drumMapsEdited stays false
        // until the second visit ends with OK.
        map.reject();
    });
    Child<QPushButton>(dialog, 2012)->click();
    EXPECT_EQ(shownLines, 2);
    EXPECT_FALSE(staff.drumMapsEdited);
    OnNextModal<CDrumSetDlg>([](CDrumSetDlg& map) {
        // The click lands at y = 380 - 12 * 15 = 200. Judging by the check below, that is the row
        // of entry 12, with rows 15 pixels apart counted upwards from 380, and a right click
        // leaves 0 there.
        QTest::mouseClick(map.Static(), Qt::RightButton, {}, QPoint(230, 380 - 12 * 15));
        map.accept();
    });
    Child<QPushButton>(dialog, 2012)->click();
    EXPECT_TRUE(staff.drumMapsEdited);
    EXPECT_EQ(staff.drumMaps.GetMap(2)[12], 0);

    // Changing the type swaps the two buttons: the tablature button becomes available and the
    // percussion map button is disabled.
    Child<QComboBox>(dialog, 2047)->setCurrentIndex(CStaffProp::kCustomTab);
    ASSERT_TRUE(Child<QPushButton>(dialog, 2013)->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog, 2012)->isEnabled());
    OnNextModal<CCustTabDlg>([](CCustTabDlg& tab) {
        EXPECT_EQ(tab.m_tuning.count, 6);
        EXPECT_EQ(tab.m_tuning.key[0], 76);
        tab.Spin()->Step(-1);
        // Keys run downwards in the combo, so key k is at index 127 - k, and 74 is entry 53.
        // StringCombo counts strings from 1 while tuning counts from 0, so string 1 comes back as
        // tuning[0].
        tab.StringCombo(1)->setCurrentIndex(127 - 74);
        tab.accept();
    });
    Child<QPushButton>(dialog, 2013)->click();
    // One step down from the six strings the dialog opened with leaves five.
    EXPECT_EQ(staff.strings, 5);
    EXPECT_EQ(staff.tuning[0], 74);
}
