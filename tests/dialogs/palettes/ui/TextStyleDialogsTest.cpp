// The Text Styles dialogs: the command over a score as one undo step, the
// style list and its buttons, new style names, the personal library and the
// sample box.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "dialogs/palettes/TextStyleEditing.h"
#include "score/records/TextStyles.h"
#include "dialogs/palettes/ui/TextStyleDialogs.h"
#include "editing/EditorDialogs.h"
#include "platform/StringTable.h"
#include "platform/ui/FontChoice.h"
#include "score/symbols/SymbolFixture.h"
#include "score/symbols/TextChunk.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"

namespace text_style_dialogs_test {

namespace {

namespace fs = std::filesystem;

// The program's QApplication comes from the environment GuchEditorTest.cpp registers.

constexpr uint32_t kChangeTextStyles = 44128;

// Copies style 0 of a fresh manager and changes only name and height, so the other fields keep
// valid values. A negative lfHeight gives the character height, as usual for LOGFONT.
tagETextStyle Named(const std::string& name, int32_t height)
{
    tagETextStyle style = CETextStyleMgr().GetAt(0);
    style.name = name;
    style.font.lfHeight = height;
    return style;
}

// Selects the list item of a name.
void Select(QListWidget& list, const std::string& name)
{
    // The whole text has to match, including the leading blank that names such as " Title" carry.
    const auto found = list.findItems(QString::fromStdString(name), Qt::MatchExactly);
    // ASSERT needs a void function and leaves only this helper, so the calling test goes on after
    // a failure here.
    ASSERT_EQ(found.size(), 1) << name;
    list.setCurrentItem(found.front());
}

void Click(QWidget& dialog, int id)
{
    QPushButton* button = Child<QPushButton>(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    // click does nothing on a disabled button. Tests that want to reach the handler in spite of
    // that call OnAdd or OnDelete directly.
    button->click();
}

// A score with styles 5 "Tempo" and 6 "Expression", texts of styles 5, 6
// and 1 (the second one selected), a scripted font choice, name prompt and
// message service, and a user data folder of its own.
class TextStyleDialogs : public ::testing::Test {
protected:
    // Prepares the surroundings in order: the data folder before any library is opened, and the
    // styles before the texts that refer to them by number.
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            previousData = old;
        // Sends the personal library into the temporary folder, so the tests neither read nor
        // change the one of the user who runs them.
        setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
        CETextStyleMgr& styles = grid.doc.GetScore()->GetTextStyles();
        // A fresh manager holds five styles, 0 to 4, so the two added here land in slots 5 and 6,
        // the numbers used throughout the tests.
        styles.AddStyle(Named("Tempo", -20));
        styles.AddStyle(Named("Expression", -14));
        grid.Act([&](CEditTransaction* t) {
            int x = 200;
            for (int style : {5, 6, 1}) {
                // x starts at 200 and grows before each use, so the three texts stand at 500, 800
                // and 1100.
                CTextChunk* text = InsertTextUndoable(t, grid.Measure(0, 0), x += 300);
                text->ChangeTextUndoable(t, CTextLines({"text"}, style));
                texts.push_back(text);
            }
        });
        texts[1]->Select();
        // Plays the font dialog: with fontAnswer false it acts as Cancel, otherwise it returns
        // height -40 and red, since the low byte of a COLORREF is red. The replaced chooser is
        // kept for TearDown.
        previousChooser = SetFontChooser([this](QWidget*, LOGFONT& font, uint32_t& colour) {
            ++fontChoices;
            if (!fontAnswer)
                return false;
            font.lfHeight = -40;
            colour = 0x000000FF;
            return true;
        });
        // Hands out the queued names one per call, and an empty queue acts as Cancel. prompts
        // counts the cancelled calls too.
        previousPrompt = SetStyleNamePrompt([this](QWidget*, std::string& name) {
            ++prompts;
            if (names.empty())
                return false;
            name = names.front();
            names.pop_front();
            return true;
        });
    }
    void TearDown() override
    {
        // The installed handlers capture this fixture, so they have to be taken out before it is
        // destroyed.
        SetFontChooser(previousChooser);
        SetStyleNamePrompt(previousPrompt);
        // An empty previousData means SetUp found no variable, so it is removed again instead of
        // being set to an empty string.
        if (!previousData.empty())
            setenv("XDG_DATA_HOME", previousData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    CScore& Score() { return *grid.doc.GetScore(); }
    // The argument is a position in texts, not a style number: Style(1) is the style of the
    // selected text, 6 at the start.
    int Style(int text) const { return texts[static_cast<std::size_t>(text)]->GetContent().GetStyle(); }
    std::vector<std::string> UndoRows()
    {
        std::vector<std::string> rows;
        grid.History().FillActionList(rows, 57643);
        return rows;
    }
    // Dialog 208 opened on a copy of the score's styles.
    std::unique_ptr<CTextStylesDlg> Open(CETextStyleMgr& table, int preselected = 0, bool locked = false)
    {
        // The caller provides the table and declares it before the dialog, so it outlives the
        // dialog that was built on it.
        table = Score().GetTextStyles();
        auto dialog = std::make_unique<CTextStylesDlg>(table, "Let's make music!");
        dialog->SetPreselected(preselected);
        dialog->SetLocked(locked);
        // Called by hand because these dialogs are not run with exec. It comes last so that the
        // preselected style and the lock are already set.
        dialog->InitDialog();
        return dialog;
    }

    CTempFolder home;
    std::string previousData;
    CSymbolFixture grid{1, 1};
    // Plain pointers to the texts inserted into the score, in the order of styles 5, 6 and 1.
    std::vector<CTextChunk*> texts;
    CScriptedMessages messages;
    FontChooser previousChooser;
    StyleNamePrompt previousPrompt;
    bool fontAnswer = true;
    int fontChoices = 0;
    std::deque<std::string> names;
    int prompts = 0;
};

} // namespace

TEST_F(TextStyleDialogs, OkChangesTheScoreInOneStepThatUndoTakesBack)
{
    // This must be a copy: the score's own table is changed by the command, and the copy is what
    // Undo is measured against.
    const CETextStyleMgr before = Score().GetTextStyles();
    const std::size_t steps = grid.History().Size();
    // The script only runs once EditTextStyles opens the dialog, so the names queued after it are
    // still in time.
    OnNextModal<CTextStylesDlg>([](CTextStylesDlg& dialog) {
        QListWidget& list = *dialog.List();
        Select(list, "Tempo");
        Click(dialog, 1026); // delete the inherited "Tempo"
        Select(list, "Expression");
        Click(dialog, 1025); // modify it
        Click(dialog, 1024); // add "Swing" from it
        Click(dialog, 1024); // added and deleted again
        Click(dialog, 1026);
        // The deletion left some other item current, so Swing is selected again; the style current
        // at OK is the one returned and given to the selected text.
        Select(list, "Swing");
        Click(dialog, 1);
    });
    names = {"Swing", "Passing"};
    const int current = EditTextStyles(Score(), &grid.Transaction(), 0, false);

    const CETextStyleMgr& after = Score().GetTextStyles();
    // Seven styles at the start, and deleting "Tempo" does not shorten the table because its slot
    // stays. Swing makes eight, and "Passing", added and deleted in the same session, leaves
    // nothing behind.
    ASSERT_EQ(after.GetSize(), 8);
    EXPECT_EQ(after.GetAt(5), before.GetAt(5)) << "a deleted style keeps its slot";
    EXPECT_EQ(after.GetAt(6).font.lfHeight, -40);
    EXPECT_EQ(after.GetAt(6).colour, 0x000000FFu);
    EXPECT_EQ(after.GetAt(7).name, "Swing");
    EXPECT_EQ(current, 7);
    EXPECT_EQ(Style(0), 0) << "texts of the deleted style fall back to Default";
    EXPECT_EQ(Style(1), 7) << "the selected text takes the current style";
    EXPECT_EQ(Style(2), 1);
    EXPECT_TRUE(messages.Shown(34001));
    // The style changes and the new styles of the texts must share one undo step, otherwise the
    // single Undo below would bring back only part of them.
    EXPECT_EQ(grid.History().Size(), steps + 1);
    EXPECT_EQ(UndoRows().front(), LoadResString(kChangeTextStyles));

    grid.History().Undo();
    EXPECT_EQ(Score().GetTextStyles(), before);
    EXPECT_EQ(Style(0), 5);
    EXPECT_EQ(Style(1), 6);
}

TEST_F(TextStyleDialogs, CancelChangesNothing)
{
    const CETextStyleMgr before = Score().GetTextStyles();
    const std::size_t steps = grid.History().Size();
    names = {"Swing"};
    OnNextModal<CTextStylesDlg>([](CTextStylesDlg& dialog) {
        Select(*dialog.List(), "Tempo");
        Click(dialog, 1026);
        Click(dialog, 1024);
        // Deleting and adding worked on the dialog's own copy, so leaving with Cancel drops both.
        // The command then returns -1 in place of a style number.
        Click(dialog, 2);
    });
    EXPECT_EQ(EditTextStyles(Score(), &grid.Transaction(), 0, false), -1);
    EXPECT_EQ(Score().GetTextStyles(), before);
    EXPECT_EQ(Style(0), 5);
    EXPECT_EQ(grid.History().Size(), steps);
}

TEST_F(TextStyleDialogs, TheEditorSeamRunsTheCommand)
{
    // Installs an empty editor and keeps the former one. Without an editor the call must return -1
    // and open nothing.
    const TextStylesEditor previous = SetTextStylesEditor({});
    EXPECT_EQ(RunTextStylesEditor(Score(), &grid.Transaction(), 0, false), -1);
    RegisterTextStylesEditor();
    EXPECT_TRUE(HasTextStylesEditor());
    OnNextModal<CTextStylesDlg>([](CTextStylesDlg& dialog) {
        // The style number given to RunTextStylesEditor has to arrive as the current style of the
        // dialog.
        EXPECT_EQ(dialog.Work().Current(), 6);
        Click(dialog, 1);
    });
    EXPECT_EQ(RunTextStylesEditor(Score(), &grid.Transaction(), 6, false), 6);
    EXPECT_EQ(Style(1), 6);
    // The editor is shared by the whole program, so it is put back for the tests that run after
    // this one.
    SetTextStylesEditor(previous);
}

TEST_F(TextStyleDialogs, ListButtonsAndStandardStyles)
{
    CETextStyleMgr table;
    auto dialog = Open(table, 6);
    QListWidget& list = *dialog->List();
    ASSERT_EQ(list.count(), 7);
    // The list is sorted by name, and names with a leading blank come first. Rows therefore differ
    // from style numbers, and each item keeps its number in UserRole: row 0, " Composer", carries
    // 3.
    const std::vector<std::string> order = {" Composer", " Part names", " Title", "Default", "Expression", "Lyric",
                                            "Tempo"};
    const std::vector<int> data = {3, 4, 2, 0, 6, 1, 5};
    for (int row = 0; row < list.count(); ++row) {
        EXPECT_EQ(list.item(row)->text().toStdString(), order[static_cast<std::size_t>(row)]);
        EXPECT_EQ(list.item(row)->data(Qt::UserRole).toInt(), data[static_cast<std::size_t>(row)]);
    }
    EXPECT_EQ(list.currentItem()->text(), "Expression");
    EXPECT_TRUE(Child<QPushButton>(*dialog, 1026)->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(*dialog, 2012)->isEnabled());

    Select(list, "Lyric");
    EXPECT_EQ(dialog->Work().Current(), 1);
    EXPECT_FALSE(Child<QPushButton>(*dialog, 1026)->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*dialog, 2012)->isEnabled());
    EXPECT_EQ(dialog->Sample()->ShownText(), "Let's make music!");

    // Deleting a standard style is refused with its name.
    dialog->OnDelete();
    // Delete is disabled for "Lyric", so the handler was called directly to show that it refuses
    // on its own.
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 34000u);
    EXPECT_EQ(messages.Messages()[0].text, "You cannot delete standard 'Lyric' style!");
    EXPECT_EQ(list.count(), 7);

    // Deleting another warns first, then the next item becomes current.
    Select(list, "Expression");
    Click(*dialog, 1026);
    EXPECT_EQ(messages.Messages().back().id, 34001u);
    EXPECT_EQ(list.count(), 6);
    // "Expression" stood in row 4 with "Lyric" after it, so "Lyric" moves up and becomes current.
    EXPECT_EQ(list.currentItem()->text(), "Lyric");
    for (int row = 0; row < list.count(); ++row)
        EXPECT_LT(list.item(row)->data(Qt::UserRole).toInt(), 6);
    dialog->reject();
    // The dialog edits a copy, so after reject the caller's table still equals the score's, in
    // spite of the deletion.
    EXPECT_EQ(table, Score().GetTextStyles());
}

TEST_F(TextStyleDialogs, LockedDialogOnlyModifiesAndGivesTheStyleToSelectedTexts)
{
    OnNextModal<CTextStylesDlg>([](CTextStylesDlg& dialog) {
        EXPECT_FALSE(dialog.List()->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(dialog, 1024)->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(dialog, 1026)->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(dialog, 2012)->isEnabled());
        // Both buttons are disabled, so the handlers are called directly. They must return without
        // effect: no name prompt, no message and still seven styles.
        dialog.OnAdd();
        dialog.OnDelete();
        Click(dialog, 1025);
        Click(dialog, 1);
    });
    // The preselected style cannot be changed in a locked dialog, so 5 comes back, and the
    // selected text moves from style 6 to 5.
    EXPECT_EQ(EditTextStyles(Score(), &grid.Transaction(), 5, true), 5);
    EXPECT_EQ(fontChoices, 1);
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(Score().GetTextStyles().GetSize(), 7);
    EXPECT_EQ(Score().GetTextStyles().GetAt(5).font.lfHeight, -40);
    EXPECT_EQ(Style(1), 5);
}

TEST_F(TextStyleDialogs, TheNamePromptComesBackUntilTheNameIsNew)
{
    CETextStyleMgr table;
    auto dialog = Open(table, 1);
    // Three names are turned down: the empty one, and two that differ from "Lyric" and " Title"
    // only in case. The fourth is new although it begins like an existing one, which makes four
    // prompts.
    names = {"", "lyric", " TITLE", "Lyrics"};
    dialog->OnAdd();
    EXPECT_EQ(prompts, 4);
    EXPECT_EQ(dialog->Work().CurrentStyle().name, "Lyrics");
    EXPECT_EQ(dialog->List()->currentItem()->text(), "Lyrics");
    EXPECT_EQ(dialog->Work().CurrentStyle().font.lfHeight, -40);

    // Cancel in the prompt, or in the font choice, abandons the style.
    names = {"lyric"};
    dialog->OnAdd();
    fontAnswer = false;
    dialog->OnAdd();
    // Seven styles plus "Lyrics" make eight; neither abandoned attempt may leave an entry.
    EXPECT_EQ(dialog->Work().Working().GetSize(), 8);

    // The prompt's own name is cut to its field.
    CTextStylesNewDlg prompt;
    prompt.Edit()->setText(QString(70, QChar('w')));
    // 70 characters go in and 63 come out, so a longer name is shortened and not refused.
    EXPECT_EQ(prompt.Name(), std::string(63, 'w'));
}

TEST_F(TextStyleDialogs, SavingToTheLibraryAppendsOrAsksBeforeReplacing)
{
    CETextStyleMgr table;
    auto dialog = Open(table, 5);
    const fs::path file = CETextStyleLib::UserLibraryPath();
    // The library lies one folder below the data folder, which also confirms that the test works
    // in its temporary home.
    ASSERT_EQ(file.parent_path().parent_path(), home.Path());

    dialog->OnSaveStyle();
    EXPECT_EQ(messages.Messages().back().id, 63063u);
    // A newly built library object reads the file again, so this checks what was stored and not
    // what the dialog remembers.
    EXPECT_EQ(CETextStyleLib().GetSize(), 1);

    // The same name again: No keeps the library, Yes replaces.
    Click(*dialog, 1025);
    messages.Answer(IDNO);
    dialog->OnSaveStyle();
    // Copied, because the next save adds another message behind this one.
    const auto asked = messages.Messages().back();
    EXPECT_EQ(asked.id, 63062u);
    EXPECT_EQ(asked.caption, "Text style exists");
    EXPECT_NE(asked.text.find("Tempo"), std::string::npos);
    EXPECT_EQ(CETextStyleLib().GetAt(0).font.lfHeight, -20);

    messages.Answer(IDYES);
    dialog->OnSaveStyle();
    EXPECT_EQ(messages.Messages().back().id, 63063u);
    {
        // The block ends this library object before the file is overwritten below.
        CETextStyleLib library;
        ASSERT_EQ(library.GetSize(), 1);
        EXPECT_EQ(library.GetAt(0).font.lfHeight, -40);
    }

    // A user file that is no library is named and kept.
    WriteFileBytes(file.string(), {'n', 'o', 'p', 'e'});
    dialog->OnSaveStyle();
    EXPECT_EQ(messages.Messages().back().id, 96113u);
    EXPECT_EQ(ReadFileBytes(file.string()), (std::vector<uint8_t>{'n', 'o', 'p', 'e'}));
}

TEST_F(TextStyleDialogs, AFailedSaveIsToldInsteadOfSuccess)
{
    // The user data folder's place is taken by a file: the library cannot be written.
    const fs::path file = CETextStyleLib::UserLibraryPath();
    // A fresh home has no library folder yet, so a file can take its name. Nothing can be created
    // beneath a file, which makes the save fail.
    WriteFileBytes(file.parent_path().string(), {'x'});
    CETextStyleMgr table;
    auto dialog = Open(table, 5);
    dialog->OnSaveStyle();
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ(messages.Messages().back().id, 96114u);
    EXPECT_FALSE(messages.Shown(63063));
}

TEST_F(TextStyleDialogs, LoadingAppendsChosenStylesTheScoreLacks)
{
    {
        CETextStyleLib library;
        // The temporary home starts out empty, so the folder must exist before the library can be
        // stored in it.
        fs::create_directories(library.UserFile().parent_path());
        // The library gets one style the score already has, "Expression", and two it lacks.
        library.AddStyle(Score().GetTextStyles().GetAt(6));
        library.AddStyle(Named("Coda", -30));
        library.AddStyle(Named("Fine", -30));
    }
    const TextStyleLibraryChooser previous =
        SetTextStyleLibraryChooser([](QWidget*, CETextStyleMgr& library, CETextStyleMgr& chosen) {
            chosen = library;
            // Leaves out "Fine", so the choice is "Expression" and "Coda".
            chosen.RemoveAt(2);
            return true;
        });
    CETextStyleMgr table;
    auto dialog = Open(table, 5);
    dialog->OnLoadStyles();
    SetTextStyleLibraryChooser(previous);
    // Only "Coda" is appended, 7 + 1 = 8, because the score already has "Expression". The current
    // style stays at 5.
    EXPECT_EQ(dialog->Work().Working().GetSize(), 8);
    EXPECT_EQ(dialog->Work().Working().GetAt(7).name, "Coda");
    EXPECT_EQ(dialog->Work().Current(), 5);
    EXPECT_EQ(dialog->List()->count(), 8);
}

TEST_F(TextStyleDialogs, LibraryChooserRemovesAndCancelPutsBackAtTheEnd)
{
    CETextStyleMgr library;
    // A fresh manager starts with the standard styles; dropping them leaves a library of just the
    // three names below.
    library.SetSize(0);
    for (const char* name : {"Tempo", "Coda", "Fine"})
        library.AddStyle(Named(name, -20));
    {
        CTextStylesLibDialog dialog(library);
        QListWidget& list = *dialog.List();
        ASSERT_EQ(list.count(), 3);
        // The list is sorted, so "Coda" is in row 0 although it is entry 1 of the library.
        EXPECT_EQ(list.item(0)->text(), "Coda");
        list.item(0)->setSelected(true);
        Click(dialog, 2012);
        EXPECT_EQ(list.count(), 2);
        // Removing acts on the caller's library at once, which is why reject has to put the style
        // back.
        EXPECT_EQ(library.GetSize(), 2);
        dialog.reject();
    }
    ASSERT_EQ(library.GetSize(), 3);
    // The style returns at the end and not in its old place: "Tempo", "Coda", "Fine" has become
    // "Tempo", "Fine", "Coda".
    EXPECT_EQ(library.GetAt(2).name, "Coda");

    CTextStylesLibDialog dialog(library);
    QListWidget& list = *dialog.List();
    for (int row = 0; row < list.count(); ++row)
        list.item(row)->setSelected(list.item(row)->text() != "Fine");
    dialog.accept();
    ASSERT_EQ(dialog.Chosen().GetSize(), 2);
    // The chosen styles come in library order, not in list order, where "Coda" would be first.
    EXPECT_EQ(dialog.Chosen().GetAt(0).name, "Tempo");
    EXPECT_EQ(dialog.Chosen().GetAt(1).name, "Coda");
}

TEST_F(TextStyleDialogs, SampleBoxPaintsTheSampleOrTheNameInTheStylesColour)
{
    CETextStyleMgr styles;
    tagETextStyle red = Named("Red", -30);
    red.colour = 0x000000FF;
    styles.AddStyle(red);
    CTextCtrl box;
    box.resize(240, 60);
    box.SetStyles(&styles);
    box.SetCurrent(5);
    // Counts the red pixels of a fresh picture on each call, so one lambda can follow the box
    // through its changes.
    const auto redPixels = [&box] {
        const QImage image = box.grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison adds 1 or 0. The wide limits also accept pixels of smoothed
                // letter edges that are not pure red.
                count += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            }
        return count;
    };
    EXPECT_EQ(box.ShownText(), "Red");
    // Exact counts depend on the installed fonts, so the test only compares: the longer sample
    // sentence must give more red than the name "Red".
    const int nameOnly = redPixels();
    EXPECT_GT(nameOnly, 0);
    box.SetSampleText(LoadResString(45000));
    EXPECT_EQ(box.ShownText(), "Let's make music!");
    EXPECT_GT(redPixels(), nameOnly);
    box.SetCurrent(0); // black
    // Style 0 is black, so any red left over would mean that the box still paints with the former
    // style.
    EXPECT_EQ(redPixels(), 0);
    const QImage image = box.grab().toImage();
    // The bottom right corner is clear of the text and shows the background.
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
}

// Writes the three dialogs and the font choice into "specimens" in the
// working folder for a look.
TEST_F(TextStyleDialogs, SpecimenDialogs)
{
    const fs::path folder = fs::current_path() / "specimens";
    fs::create_directories(folder);
    // Shows the widget and handles its events before the picture is taken, then hides it, so only
    // one of them is on screen at a time.
    const auto save = [&folder](QWidget& widget, const char* name) {
        widget.show();
        QApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(QString::fromStdString((folder / name).string())));
        widget.hide();
    };
    CETextStyleMgr table;
    auto dialog = Open(table, 6);
    save(*dialog, "text-styles-208.png");
    CTextStylesNewDlg prompt;
    prompt.Edit()->setText("Rehearsal");
    save(prompt, "text-styles-209.png");
    CETextStyleMgr library;
    library.SetSize(0);
    for (const char* name : {"Tempo", "Coda", "Rehearsal"})
        library.AddStyle(Named(name, -20));
    CTextStylesLibDialog chooser(library);
    // The list is sorted, so row 1 is "Rehearsal", and the picture shows the chooser with a
    // selection.
    chooser.List()->item(1)->setSelected(true);
    save(chooser, "text-styles-341.png");
    // Opens Qt's font dialog on the font of "Tempo", converted from its LOGFONT, for a picture
    // only; no choice is read back.
    QFontDialog fonts(LogFontToQFont(Score().GetTextStyles().GetAt(5).font));
    save(fonts, "text-styles-font.png");
}

}  // namespace text_style_dialogs_test
