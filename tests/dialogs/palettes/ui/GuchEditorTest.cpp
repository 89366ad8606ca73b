// The guitar-chord editor: the Guitar Chord dialog, its edit sheet with the
// Label and Frets pages, the advanced library dialog, and a symbol's diagram
// looked up again through the editor.

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "score/records/ChordLibrary.h"
#include "dialogs/palettes/ui/GuchAdvancedDlg.h"
#include "dialogs/palettes/ui/GuchCtrl.h"
#include "dialogs/palettes/ui/GuchEditSheet.h"
#include "dialogs/palettes/ui/GuchLabelControls.h"
#include "dialogs/palettes/ui/GuchMainDlg.h"
#include "dialogs/palettes/ui/GuchState.h"
#include "editing/EditorDialogs.h"
#include "score/edit/ScoreDocModel.h"
#include "score/symbols/LastGuitarChord.h"
#include "score/symbols/SymbolFixture.h"
#include "support/TestSupport.h"
#include "support/WidgetsEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Drives the guitar-chord dialogs through their widgets and mouse events, then compares chord
// data, library indices and files on disk with expected values. GuchEditor points the user data
// folder at a temporary one, resets the shared last chord and frets tool, and keeps a reference
// library that expected entries are read from. GuchFrets adds an edit sheet without a library and
// turns string and row numbers into pixels. GuchRelookup replaces the chord editor with a scripted
// one and runs a symbol's lookup inside a transaction. Both derived fixtures run the base SetUp
// first, so their own steps start from the reset state.
[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

// Preference keys passed to the document: this one is read and set as a bool, kScale is read as an
// int.
constexpr uint32_t kLongNames = 8196;
constexpr uint32_t kScale = 8203;

// Every test starts from the shipped library alone, in a user data folder of its
// own, and a last chord never used.
class GuchEditor : public ::testing::Test {
protected:
    // The redirect has to come before anything that resolves the user library path. The assertion
    // checks that the path now lies two levels below the temporary folder, so a test that writes a
    // library cannot reach the real one. The last chord and the frets tool are shared by the whole
    // process and would otherwise carry over from the test before.
    void SetUp() override
    {
        previousData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(userData.Path().string()));
        ASSERT_EQ(CGuchLibrary::UserLibraryPath().parent_path().parent_path(), userData.Path());
        LastUsedGuitarChord().SetData(CGuitarChunkData(), 0);
        LastUsedGuitarChord().SetChord(0, 0, nullptr, nullptr, "undefined");
        SetGuchFretsTool(kGuchToolString);
        // The count of 570 is the base for many expected values below: the last index is 569, a
        // delete leaves 569 entries and an append lands at index 570.
        ASSERT_EQ(shipped.LoadFromResource(CGuchLibrary::kDefaultResource), 570);
    }
    // If the variable was not set before, an empty value is written back, which the XDG base
    // directory rules treat like an unset one.
    void TearDown() override { qputenv("XDG_DATA_HOME", previousData); }

    // Reads from the fixture's own library, which no test changes, so the expected entry stays the
    // same after a dialog has deleted from or sorted its library.
    CGuitarChunkData Entry(int index) const
    {
        CGuitarChunkData entry;
        shipped.GetChordData(index, entry);
        return entry;
    }

    // A dialog opened on a symbol holding library entry `index`.
    std::unique_ptr<CGuchMainDlg> OpenOn(int index)
    {
        // The order matters: the chord is set first, then the last chord is marked as defined, and
        // InitDialog comes last because it works from both.
        auto dialog = std::make_unique<CGuchMainDlg>(&doc);
        CGuitarChordChunk chord;
        chord.SetData(Entry(index), 0);
        dialog->SetChord(chord);
        // With the last chord still undefined, InitDialog would put library entry 1 in place of
        // the chord just set, as the fresh start test shows.
        LastUsedGuitarChord().SetChord(0, 0, nullptr, nullptr, "");  // an edit: the last chord is defined
        dialog->InitDialog();
        return dialog;
    }

    CTempFolder userData;
    QByteArray previousData;
    CScoreDocModel doc;
    CGuchLibrary shipped;
};

// -------------------------------------------------------------- main dialog

TEST_F(GuchEditor, ALabelTheLibraryLacksClearsTheDiagramAndAddStartsFromTheDefaultOne)
{
    // Entry 0 is the first of two variants labelled C, hence the counter 1/2.
    auto dialog = OpenOn(0);
    EXPECT_EQ(dialog->CurrentIndex(), 0);
    EXPECT_EQ(dialog->counter->text(), QStringLiteral("1/2"));
    dialog->labels->extension->setEditText(QStringLiteral("13"));
    dialog->labels->augmentation->setEditText(QStringLiteral("(b9)"));
    // An index of -1 means no current entry. The diagram is emptied with it, and Change and Delete
    // are switched off because they would have nothing to act on.
    EXPECT_EQ(dialog->CurrentIndex(), -1);
    EXPECT_EQ(dialog->Chord().GetData().stringsAndFrets, 0);
    EXPECT_EQ(dialog->counter->text(), QStringLiteral("0/0"));
    EXPECT_FALSE(dialog->changeButton->isEnabled());
    EXPECT_FALSE(dialog->deleteButton->isEnabled());
    EXPECT_TRUE(dialog->preview->Text().startsWith(QStringLiteral("There is no entry for this label")));
    EXPECT_EQ(dialog->labels->preview->text(), QStringLiteral("C13(b9)"));

    CGuitarChunkData started;
    // The runner takes the place of showing the sheet, so OnAdd does not wait for a user. It
    // records the chord the sheet was given and answers as if the sheet had been cancelled.
    dialog->SetSheetRunner([&](CGuchEditSheet& sheet) {
        started = sheet.Chord().GetData();
        EXPECT_EQ(sheet.Tabs()->count(), 2);
        return int(QDialog::Rejected);
    });
    dialog->OnAdd();
    // The high digit counts the strings and the low digit the fret lines: 0x65 is six strings and
    // five lines, which gives four rows to click in. The strings start without marks, but the
    // label typed before is carried over.
    EXPECT_EQ(started.stringsAndFrets, 0x65);
    EXPECT_EQ(started.BaseFret(), 1);
    EXPECT_EQ(started.strings, (std::array<uint16_t, 16>{}));
    EXPECT_EQ(std::string(started.extension.data()), "13");
    EXPECT_FALSE(dialog->LibraryChanged());
}

TEST_F(GuchEditor, OnAFreshStartTheInsertCommandProposesLibraryEntry1)
{
    // SetUp leaves this state behind; OpenOn would end it, so the dialog is built by hand here.
    ASSERT_TRUE(IsLastUsedGuitarChordUndefined());
    CGuchMainDlg dialog(&doc);
    dialog.SetChord(LastUsedGuitarChord());
    dialog.InitDialog();
    // InitDialog writes entry 1 to the dialog and to the shared last chord as well, so the
    // undefined state is over before the dialog is accepted.
    EXPECT_EQ(dialog.Chord().GetData(), Entry(1));
    EXPECT_EQ(LastUsedGuitarChord().GetData(), Entry(1));
    EXPECT_FALSE(IsLastUsedGuitarChordUndefined());
    EXPECT_EQ(dialog.CurrentIndex(), 0) << "the index found before stays";
}

TEST_F(GuchEditor, MarkingAVariantPrimaryResortsAndTheIndexFollowsIt)
{
    auto dialog = OpenOn(1);  // C, second variant
    EXPECT_EQ(dialog->counter->text(), QStringLiteral("2/2"));
    EXPECT_TRUE(dialog->primary->isEnabled());
    EXPECT_FALSE(dialog->primary->isChecked());
    // Marking the variant sorts it to the front of its label, from index 1 to index 0. The dialog
    // has to follow the entry rather than the number, or it would show the other variant.
    dialog->OnPrimary(true);
    EXPECT_EQ(dialog->CurrentIndex(), 0);
    EXPECT_EQ(dialog->counter->text(), QStringLiteral("1/2"));
    EXPECT_TRUE(dialog->primary->isChecked());
    CGuitarChunkData first, second;
    dialog->Library().GetChordData(0, first);
    dialog->Library().GetChordData(1, second);
    // Only the diagrams are compared, because the primary mark in bit 0x80 of baseFret now sets
    // this entry apart from the reference copy.
    EXPECT_EQ(CompareChordDiagrams(first, Entry(1)), 0);
    EXPECT_TRUE(first.baseFret & 0x80);
    EXPECT_FALSE(second.baseFret & 0x80);
    EXPECT_TRUE(dialog->LibraryChanged());
}

TEST_F(GuchEditor, DeleteMakesTheFirstRemainingEntryOfTheLabelCurrent)
{
    auto dialog = OpenOn(2);  // Cmin, first variant
    // Entry 3 is the other Cmin variant. It moves down to index 2 when entry 2 goes, so the index
    // stays the same while the chord changes. The second delete leaves no Cmin at all, and the
    // index becomes -1.
    dialog->OnDelete();
    EXPECT_EQ(dialog->Library().Count(), 569);
    EXPECT_EQ(dialog->CurrentIndex(), 2);
    EXPECT_EQ(dialog->Chord().GetData(), Entry(3));
    dialog->OnDelete();
    EXPECT_EQ(dialog->CurrentIndex(), -1);
    EXPECT_EQ(dialog->Chord().GetData().stringsAndFrets, 0);
    EXPECT_EQ(dialog->counter->text(), QStringLiteral("0/0"));
}

TEST_F(GuchEditor, CancelAfterLibraryChangesStillWritesTheLibraryAndKeepsTheChord)
{
    auto dialog = OpenOn(4);
    dialog->OnDelete();
    // Taken after the delete, so this is the chord that became current in place of the deleted
    // one. Cancelling brings back neither the deleted entry nor the earlier chord.
    const CGuitarChunkData shown = dialog->Chord().GetData();
    dialog->reject();
    // A second library object reads the file, so the count of 569 comes from what was written and
    // not from the dialog's memory.
    CGuchLibrary written;
    EXPECT_EQ(written.ReadFile(CGuchLibrary::UserLibraryPath()), 569);
    EXPECT_EQ(LastUsedGuitarChord().GetData(), shown);

    // Without changes nothing is written.
    fs::remove(CGuchLibrary::UserLibraryPath());
    // The file was removed just before, so its absence after accept shows that an unchanged
    // library is not saved. The chord still becomes the last one used.
    auto unchanged = OpenOn(6);
    unchanged->accept();
    EXPECT_FALSE(fs::exists(CGuchLibrary::UserLibraryPath()));
    EXPECT_EQ(LastUsedGuitarChord().GetData(), Entry(6));
}

TEST_F(GuchEditor, AnUnreadableUserLibraryIsNeverWrittenOver)
{
    fs::create_directories(CGuchLibrary::UserLibraryPath().parent_path());
    const std::vector<uint8_t> damaged{'g', 'l', 'i', 'b', 3, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3};
    WriteFileBytes(CGuchLibrary::UserLibraryPath().string(), damaged);
    // Must exist before the dialog is opened, because message 93500 appears while the library is
    // being loaded.
    CScriptedMessages messages;
    auto dialog = OpenOn(0);
    EXPECT_TRUE(messages.Shown(93500));
    // The dialog falls back to the 570 entries of the shipped library when the user's file cannot
    // be read.
    EXPECT_EQ(dialog->Library().Count(), 570);
    // A delete followed by closing normally writes the library, as the cancel test shows. Here the
    // bytes on disk must stay as they were, so that the user's own file is not replaced by the
    // fallback.
    dialog->OnDelete();
    dialog->accept();
    EXPECT_EQ(ReadFileBytes(CGuchLibrary::UserLibraryPath().string()), damaged);
}

TEST_F(GuchEditor, TheIndexEditClampsAndWritesBackAndTheSliderFollows)
{
    auto dialog = OpenOn(0);
    EXPECT_EQ(dialog->indexLabel->text(), QStringLiteral("&Index (1..570)"));
    struct Case {
        const char* typed;
        int index;
        const char* shown;
    };
    // The field counts from 1 and the index from 0. Numbers above 570 become 570, so 571 gives
    // index 569, and 0 becomes 1, which gives index 0. The corrected number is written back into
    // the field.
    for (const Case& c : {Case{"999", 569, "570"}, Case{"570", 569, "570"}, Case{"571", 569, "570"},
                          Case{"0", 0, "1"}, Case{"1", 0, "1"}, Case{"5", 4, "5"}}) {
        // Without this the digits would be added to the number left by the case before.
        dialog->indexEdit->clear();
        // Sends one key at a time, so the field passes through 9 and 99 on its way to 999.
        QTest::keyClicks(dialog->indexEdit, QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog->CurrentIndex(), c.index) << c.typed;
        EXPECT_EQ(dialog->indexEdit->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(dialog->slider->value(), c.index) << c.typed;
        EXPECT_EQ(dialog->Chord().GetData(), Entry(c.index)) << c.typed;
    }
    // The other direction: moving the slider to index 7 makes the field show 8.
    dialog->slider->setValue(7);
    EXPECT_EQ(dialog->CurrentIndex(), 7);
    EXPECT_EQ(dialog->indexEdit->text(), QStringLiteral("8"));
}

TEST_F(GuchEditor, TheScaleEditSetsTheDocumentsScaleWithin10To500)
{
    auto dialog = OpenOn(0);
    for (auto [typed, value] : {std::pair{"9", 10}, std::pair{"10", 10}, std::pair{"11", 11},
                                std::pair{"499", 499}, std::pair{"500", 500}, std::pair{"501", 500}}) {
        // The value reaches the document at once, without accepting the dialog. Out of range
        // values are pulled to the nearest bound, 9 to 10 and 501 to 500.
        dialog->scale->setValue(std::atoi(typed));
        EXPECT_EQ(doc.GetPrefInt(kScale), value) << typed;
    }
}

TEST_F(GuchEditor, LongTonalityFormSetsTheDocumentInTheDialogAndTheSymbolOnTheLabelPage)
{
    auto dialog = OpenOn(2);  // Cmin
    ASSERT_TRUE(doc.GetPrefBool(kLongNames));
    EXPECT_EQ(dialog->labels->preview->text(), QStringLiteral("Cmin"));
    // In the main dialog the box writes the document's preference. The preview and the texts in
    // the tonality list are then rebuilt in the short form.
    dialog->labels->longForm->setChecked(false);
    EXPECT_FALSE(doc.GetPrefBool(kLongNames));
    EXPECT_EQ(dialog->labels->preview->text(), QStringLiteral("Cm"));
    EXPECT_EQ(dialog->labels->tonality->itemText(2), QStringLiteral("m"));

    // Set back to long names so that the sheet starts from them, and a change to the document by
    // the sheet would show up below.
    doc.SetPrefBool(kLongNames, true);
    CGuitarChordChunk chord;
    chord.SetPropertyOwner(&doc);
    chord.SetData(Entry(2), 0);
    CGuchEditSheet sheet(QStringLiteral("Add"), chord, &dialog->Library());
    sheet.LabelPage()->Controls()->longForm->setChecked(false);
    // On the sheet the same box sets bit 0x10 in the symbol's own flags. The symbol then shows Cm
    // while the document keeps its long names.
    EXPECT_TRUE(sheet.Chord().GetEditorFlags() & 0x10);
    EXPECT_TRUE(doc.GetPrefBool(kLongNames));
    EXPECT_EQ(sheet.LabelPage()->Controls()->preview->text(), QStringLiteral("Cm"));
    sheet.LabelPage()->Controls()->longForm->setChecked(true);
    EXPECT_FALSE(sheet.Chord().GetEditorFlags() & 0x10);
}

TEST_F(GuchEditor, AdvancedManagementExportsImportsResetsAndClearsWithTheirCodes)
{
    CTempFolder folder;
    CGuchLibrary library;
    library.Append(Entry(10));
    library.Append(Entry(11));
    QString chosen;
    // The chooser is shared by all such dialogs and captures chosen by reference. Each block can
    // therefore set its own answer, and the previous chooser has to be put back before chosen goes
    // out of scope.
    const auto previous = CGuchAdvancedDlg::SetFileChooser([&](QWidget*, bool) { return chosen; });
    {
        CGuchAdvancedDlg dialog(&library);
        // Given without an extension; the export adds .GCL, which the import below has to name in
        // full.
        chosen = QString::fromStdString(folder.File("mine"));
        dialog.exportButton->click();
        // The result tells the caller what was done: 1 export, 2 import, 3 reset, 4 clear and 0
        // for nothing.
        EXPECT_EQ(dialog.result(), 1);
        EXPECT_TRUE(fs::exists(folder.File("mine.GCL")));
    }
    {
        CGuchLibrary other;
        CGuchAdvancedDlg dialog(&other);
        chosen = QString::fromStdString(folder.File("mine.GCL"));
        dialog.importButton->click();
        EXPECT_EQ(dialog.result(), 2);
        EXPECT_EQ(other.Records(), library.Records());
        CGuchAdvancedDlg cancelled(&other);
        // An empty path stands for a file chooser that was cancelled. The import then does
        // nothing, so closing the dialog gives 0 and not 2.
        chosen.clear();
        cancelled.importButton->click();
        cancelled.reject();
        EXPECT_EQ(cancelled.result(), 0);
    }
    {
        // The library holds two entries at this point, so 570 shows that the reset replaced them
        // and did not add to them.
        CGuchAdvancedDlg dialog(&library);
        dialog.resetButton->click();
        EXPECT_EQ(dialog.result(), 3);
        EXPECT_EQ(library.Count(), 570);
    }
    {
        CGuchAdvancedDlg dialog(&library);
        dialog.clearButton->click();
        EXPECT_EQ(dialog.result(), 4);
        EXPECT_EQ(library.Count(), 0);
    }
    CGuchAdvancedDlg::SetFileChooser(previous);

    // The main dialog after Clear: no entry, root C, the library changed.
    auto main = OpenOn(20);
    // Clears the library and hands back the result code, which is what OnFile gets in place of a
    // real run of the dialog.
    main->SetAdvancedRunner([](CGuchAdvancedDlg& dialog) {
        dialog.OnClear();
        return dialog.result();
    });
    main->OnFile();
    EXPECT_EQ(main->CurrentIndex(), -1);
    EXPECT_EQ(main->Chord().GetData().root, 1);
    EXPECT_TRUE(main->LibraryChanged());
}

// -------------------------------------------------------------- the sheet

TEST_F(GuchEditor, TheSheetAddsOnlyChordsTheLibraryLacksAndAsksForAKnownLabel)
{
    CGuchLibrary library;
    library.LoadFromResource(CGuchLibrary::kDefaultResource);
    CGuitarChordChunk chord;
    chord.SetPropertyOwner(&doc);
    chord.SetData(Entry(0), 0);
    CGuchEditSheet sheet(QStringLiteral("Add Guitar Chords"), chord, &library);
    EXPECT_EQ(sheet.addButton->text(), QStringLiteral("Add"));
    EXPECT_EQ(sheet.doneButton->text(), QStringLiteral("Done"));
    // The chord equals library entry 0, so there is nothing to add yet. Clearing the marks gives a
    // diagram the library lacks, while the label C stays known.
    EXPECT_FALSE(sheet.addButton->isEnabled());
    sheet.FretsPage()->toolButtons[3]->click();  // clear all
    EXPECT_TRUE(sheet.addButton->isEnabled());

    CScriptedMessages messages;
    // With the answer No the library stays at 570 entries. The same click with Yes adds the chord,
    // and Add is switched off again because the library now holds it.
    messages.Answer(IDNO);
    sheet.addButton->click();
    ASSERT_TRUE(messages.Shown(104));
    EXPECT_NE(messages.Messages()[0].text.find("'C'"), std::string::npos);
    EXPECT_EQ(library.Count(), 570);
    messages.Answer(IDYES);
    sheet.addButton->click();
    EXPECT_EQ(library.Count(), 571);
    EXPECT_FALSE(sheet.addButton->isEnabled());
    EXPECT_TRUE(sheet.Added());
    // A new label is added without asking.
    sheet.LabelPage()->Controls()->extension->setEditText(QStringLiteral("11"));
    EXPECT_TRUE(sheet.addButton->isEnabled());
    sheet.addButton->click();
    // The two messages are the earlier No and Yes questions, so adding C11 asked nothing.
    EXPECT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(library.Count(), 572);
    sheet.doneButton->click();
    // Done ends with Rejected even though two chords were added. Added() is what reports the
    // additions.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

// Works on a sheet opened without a library, which has the frets page alone. Tests aim at strings
// 0 to 5 and rows 0 to 4, where row 0 lies above the top line.
class GuchFrets : public GuchEditor {
protected:
    void SetUp() override
    {
        GuchEditor::SetUp();
        chord.SetPropertyOwner(&doc);
        chord.ResetDiagram();
        sheet = std::make_unique<CGuchEditSheet>(QStringLiteral("Change Guitar Chord"), chord, nullptr);
        sheet->resize(420, 480);
        frets = sheet->FretsPage();
        frets->Preview()->resize(240, 240);
        // The string and line positions are read from the preview after it has been sized and
        // rendered. At() indexes them without a check, so the two assertions below stop a test
        // before it runs with the wrong number of lines.
        frets->Preview()->Render();
        ASSERT_EQ(frets->Preview()->StringXs().size(), 6u);
        ASSERT_EQ(frets->Preview()->RowYs().size(), 5u);
    }
    // The middle of a string's column in a row.
    QPoint At(int string, int row) const
    {
        // Row 2, for example, gives the middle between ys[1] and ys[2]. Row 0 has no line above it
        // and takes a point 4 pixels over the top line.
        const auto& xs = frets->Preview()->StringXs();
        const auto& ys = frets->Preview()->RowYs();
        const int y = row == 0 ? ys[0] - 4 : (ys[size_t(row) - 1] + ys[size_t(row)]) / 2;
        return {xs[size_t(string)], y};
    }
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at)
    {
        // A release reports no button as still held, while a press and a move report the given
        // one. The event is sent directly, so its effect can be checked as soon as this returns.
        QMouseEvent event(type, at, frets->Preview()->mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QApplication::sendEvent(frets->Preview(), &event);
    }
    // Hides the library lookup of the same name in GuchEditor: here the number is a string and the
    // result is the value stored for it.
    uint16_t Entry(int string) const { return sheet->Chord().GetData().strings[size_t(string)]; }

    CGuitarChordChunk chord;
    std::unique_ptr<CGuchEditSheet> sheet;
    // Belongs to the sheet and must not be used after it is gone.
    CGuchFretsDlg* frets = nullptr;
};

TEST_F(GuchFrets, ABarreDraggedFromString1To4OnRow2)
{
    ASSERT_EQ(sheet->Tabs()->count(), 1);
    frets->toolButtons[2]->click();
    EXPECT_EQ(GetGuchFretsTool(), kGuchToolBarre);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, At(1, 2));
    Mouse(QEvent::MouseMove, Qt::LeftButton, At(0, 2));  // left of the start: ignored
    Mouse(QEvent::MouseMove, Qt::LeftButton, At(4, 2));
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, At(4, 2));
    // A barre is stored on its first string: flag 0x80, the row from bit 8 and the last string
    // from bit 12. Row 2 up to string 4 gives 0x4280.
    EXPECT_EQ(Entry(1), 0x80 | 2 << 8 | 4 << 12);

    // A click without a drag leaves no barre.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, At(3, 1));
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, At(3, 1));
    // The mask keeps the barre flag, row and last string, and leaves out the low bits that hold
    // markers and mute marks.
    EXPECT_EQ(Entry(3) & 0xFF80, 0);
    // A drag back over the start string drops the last string.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, At(2, 3));
    Mouse(QEvent::MouseMove, Qt::LeftButton, At(5, 3));
    Mouse(QEvent::MouseMove, Qt::LeftButton, At(2, 3));
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, At(2, 3));
    EXPECT_EQ(Entry(2) & 0xFF80, 0);
    EXPECT_EQ(Entry(1), 0x80 | 2 << 8 | 4 << 12);
}

TEST_F(GuchFrets, MarkersMuteMarksAndTheRightButton)
{
    // SetUp chose the marker tool. A marker is 0x10 plus the row, so row 1 gives 0x11; a mute mark
    // is 0x20 alone.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, At(5, 1));
    EXPECT_EQ(Entry(5), 0x10 | 1);
    frets->toolButtons[1]->click();
    EXPECT_EQ(GetGuchFretsTool(), kGuchToolMute);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, At(0, 0));
    EXPECT_EQ(Entry(0), 0x20);
    EXPECT_EQ(GetGuchFretsTool(), kGuchToolMute);
    // A mute click below the open-string row is a marker, and the tool becomes the marker.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, At(3, 3));
    EXPECT_EQ(Entry(3), 0x10 | 3);
    EXPECT_EQ(GetGuchFretsTool(), kGuchToolString);
    EXPECT_TRUE(frets->toolButtons[0]->isChecked());
    // The right button clears the string whatever row it hits: the marker sits in row 3 and the
    // click is in row 2.
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, At(3, 2));
    EXPECT_EQ(Entry(3), 0);
    // A point off the diagram's right side still hits the last string, below it the last row.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(235, 235));
    EXPECT_EQ(Entry(5), 0x10 | 4);
}

TEST_F(GuchFrets, CopyAndPasteThroughTheDiagramClipboard)
{
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, At(2, 2));
    frets->positionCombo->setCurrentIndex(4);
    // Qt sends activated when a user picks an item, not when the index is set from code, so the
    // test has to emit it. Item 4 stands for base fret 5.
    emit frets->positionCombo->activated(4);
    EXPECT_EQ(sheet->Chord().GetData().BaseFret(), 5);
    const CGuitarChunkData copied = sheet->Chord().GetData();
    // Copying fills the clipboard and enables Paste. The diagram is then cleared and resized, so
    // the paste has to bring back the marks, the size and the base fret together.
    frets->toolButtons[4]->click();
    EXPECT_TRUE(frets->toolButtons[5]->isEnabled());
    frets->toolButtons[3]->click();
    frets->sizeCombo->setCurrentIndex(5);
    emit frets->sizeCombo->activated(5);
    EXPECT_EQ(sheet->Chord().GetData().stringsAndFrets, 0x46);
    EXPECT_EQ(sheet->Chord().GetData().strings[2], 0);
    frets->toolButtons[5]->click();
    EXPECT_EQ(sheet->Chord().GetData(), copied);
    // The two lists follow the pasted chord: item 1 is size 0x65 and item 4 is fret 5.
    EXPECT_EQ(frets->sizeCombo->currentIndex(), 1);
    EXPECT_EQ(frets->positionCombo->currentIndex(), 4);
}

TEST(GuchFretsCombos, SizeAndPositionItemsByTheirCodes)
{
    // The list position does not follow from the code, so both directions are checked against this
    // table. 0x68 and 0x44 are not in it and give -1.
    const uint8_t sizes[] = {0x64, 0x65, 0x66, 0x67, 0x45, 0x46, 0x47, 0x55,
                             0x56, 0x57, 0x75, 0x76, 0x77, 0x85, 0x86, 0x87};
    for (int item = 0; item < 16; ++item) {
        EXPECT_EQ(CGuchFretsDlg::SizeCode(item), sizes[item]);
        EXPECT_EQ(CGuchFretsDlg::SizeItem(sizes[item]), item);
    }
    EXPECT_EQ(CGuchFretsDlg::SizeCode(-1), 0x64) << "no selection takes the first code";
    EXPECT_EQ(CGuchFretsDlg::SizeItem(0x68), -1);
    EXPECT_EQ(CGuchFretsDlg::SizeItem(0x44), -1);
    // Position 11 is left out, so item 10 stands for fret 12.
    const int positions[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    for (int item = 0; item < 11; ++item) {
        EXPECT_EQ(CGuchFretsDlg::PositionCode(item), positions[item]);
        EXPECT_EQ(CGuchFretsDlg::PositionItem(positions[item]), item);
    }
    EXPECT_EQ(CGuchFretsDlg::PositionCode(-1), 1);
    for (int fret : {0, 11, 13})
        EXPECT_EQ(CGuchFretsDlg::PositionItem(fret), -1) << fret;
}

// -------------------------------------------------------------- a symbol's diagram again

class GuchRelookup : public GuchEditor {
protected:
    void SetUp() override
    {
        GuchEditor::SetUp();
        // The editor is replaced for the whole process and the lambda holds this fixture, so
        // TearDown must put the previous one back before the fixture goes away. The qualified
        // Entry call reads the reference library.
        previous = SetGuitarChordEditor([this](CGuitarChordChunk& edited, IPropertiesOwner*, int) {
            ++runs;
            if (!choose)
                return GuitarChordEditResult{false, -1};
            edited.SetData(GuchEditor::Entry(*choose), 0);
            return GuitarChordEditResult{true, *choose};
        });
        measure = grid.Measure(0, 0);
        symbol = InsertGuitarChord(*measure, grid.doc.NewObjectId(), 4000);
    }
    void TearDown() override
    {
        SetGuitarChordEditor(previous);
        GuchEditor::TearDown();
    }
    int Run(int how)
    {
        // Starts at -2, a value no test expects, so a lookup that never ran cannot pass for a
        // result of -1.
        int index = -2;
        // The lookup records its changes in the transaction that Act supplies, which is what lets
        // a test undo them.
        grid.Act([&](CEditTransaction* t) { index = symbol->EditGuitarChordUndoable(t, how); });
        return index;
    }

    GuitarChordEditor previous;
    int runs = 0;
    // The library entry the scripted editor picks; without a value it behaves as if cancelled.
    std::optional<int> choose;
    CSymbolFixture grid{1, 1};
    CMeasure* measure = nullptr;
    CGuitarChordChunk* symbol = nullptr;
};

TEST_F(GuchRelookup, AChordInTheLibraryRunsTheEditorOnlyWhenAskedTo)
{
    symbol->SetData(Entry(7), 0);
    // Modes 0 and 1 find the chord without the editor, and mode 2 runs it once. Even then the
    // choice of entry 3 is dropped, because a chord that was found keeps its index 7 and its data.
    for (auto [how, dialogs] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}}) {
        runs = 0;
        choose = 3;
        EXPECT_EQ(Run(how), 7) << how;
        EXPECT_EQ(runs, dialogs) << how;
        EXPECT_EQ(symbol->GetData(), Entry(7)) << "a chord found keeps its data";
    }
    EXPECT_FALSE(fs::exists(CGuchLibrary::UserLibraryPath()));
}

TEST_F(GuchRelookup, AMissingChordIsAddedAndKeptWithoutTheEditorUnlessAsked)
{
    CGuitarChunkData own = Entry(7);
    // Changes two strings so that the library no longer holds this diagram. With mode 1 it is
    // appended after the 570 entries, at index 570, and the library is written to the user's
    // folder.
    own.strings[0] = 0x20;
    own.strings[1] = 0x13;
    symbol->SetData(own, 0);
    EXPECT_EQ(Run(1), 570);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(symbol->GetData(), own);
    CGuchLibrary written;
    ASSERT_EQ(written.ReadFile(CGuchLibrary::UserLibraryPath()), 571);
    EXPECT_EQ(written.FindExact(own), 570);
}

TEST_F(GuchRelookup, AChordThatCannotBeAddedTakesTheEntryChosenInTheEditorInOneUndoStep)
{
    CGuitarChunkData nameless = Entry(7);
    // Without a root the chord cannot be added to the library. Mode 0 then gives up with -1, while
    // mode 1 falls back on the editor.
    nameless.root = 0;
    symbol->SetData(nameless, 2);
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
    choose = 12;
    EXPECT_EQ(Run(0), -1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(Run(1), 12);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(symbol->GetData(), Entry(12));
    // The scripted editor passes 0 as the display mode, yet the symbol keeps its 2: the chord data
    // is taken over and the symbol's own setting stays.
    EXPECT_EQ(symbol->GetDisplayModeOverride(), 2);
    grid.History().Undo();
    // Compares the whole stored measure, so one undo has to restore everything the lookup changed
    // and not the chord alone.
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
    // Cancelled: nothing changes.
    choose.reset();
    EXPECT_EQ(Run(2), -1);
    EXPECT_EQ(symbol->GetData(), nameless);
}

} // namespace
