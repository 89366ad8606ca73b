// The Properties dialog over the Program and Document Preferences: pages,
// exchange, Apply, Cancel, "Restore default", unit conversion, auto save.

#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

#include "platform/Profile.h"
#include "settings/PropertiesOwner.h"
#include "settings/PropertyItems.h"
#include "settings/PropertySet.h"
#include "settings/SettingsSchemas.h"
#include "settings/ui/PropertiesDialog.h"
#include "support/TestSupport.h"
#include "support/WidgetsEnvironment.h"

// Operates the Properties dialog through its controls and handlers and checks what reaches the
// items and the profile. Open loads the edit copies of a preference set and builds a dialog over
// it, with hooks that record commands and applies in the fixture. A test then finds widgets by
// item id, changes them and calls Apply or OnClicked. A change passes from the control to the
// item's edit copy and, on Apply, to its value; for the program's preferences it also goes to the
// profile. This global registers the widget environment during static initialisation, so that it
// is set up before the first test runs.
[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

namespace {

// Answers the colour request with a fixed colour, so that no chooser waits for a user, and counts
// the requests.
class CPicker final : public CDialogPropertiesManager {
public:
    using CDialogPropertiesManager::CDialogPropertiesManager;
    uint32_t colour = 0x00123456;
    int colourRequests = 0;

protected:
    bool ChooseColour(uint32_t& chosen) override
    {
        ++colourRequests;
        chosen = colour;
        // True reports an accepted choice, so the dialog takes the colour over.
        return true;
    }
};

class PropertiesDialogTest : public ::testing::Test {
protected:
    PropertiesDialogTest()
    {
        // The preferences alone are defined here, and they need no services.
        DefineApplicationPreferences(app);
        DefineDocumentSchema(doc);
    }

    std::unique_ptr<CPicker> Open(IPropertiesOwner& owner, int option = 0, uint32_t page = 0)
    {
        // Refreshes the edit copies from the values before the controls are built, so a value that
        // a test has just set shows up in the dialog.
        owner.GetPrefSet()->ExchangeAll(false);
        CPropertiesDialogHooks hooks;
        // The hooks capture the fixture, so a dialog must not outlive its test; the local
        // unique_ptr sees to that.
        hooks.sendCommand = [this](uint32_t command) { commands.push_back(command); };
        hooks.applied = [this] { ++applied; };
        hooks.instrumentNames = [] { return std::vector<std::string>{"Piano RH", "Piano LH"}; };
        return std::make_unique<CPicker>(*owner.GetPrefSet(), option, page, hooks);
    }

    template <class Widget>
    static Widget* Get(CDialogPropertiesManager& dialog, uint32_t id)
    {
        // The cast gives null both for an id without a window and for a widget of another class.
        auto* widget = qobject_cast<Widget*>(dialog.Window(id));
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_NE(widget, nullptr) << "control " << id;
        return widget;
    }

    static int PageOf(CDialogPropertiesManager& dialog, const char* title)
    {
        const auto found = dialog.PageList()->findItems(QString::fromLatin1(title), Qt::MatchExactly);
        // Returns -1 when no page has exactly this title.
        return found.isEmpty() ? -1 : dialog.PageList()->row(found.front());
    }

    // Declared before the owners, so it is destroyed after them.
    CTempProfile profile;
    CScriptedMessages messages;
    IPropertiesOwner app;
    IPropertiesOwner doc;
    std::vector<uint32_t> commands;
    int applied = 0;
};

} // namespace

TEST_F(PropertiesDialogTest, PagesComeInDefinitionOrderAndShowOneAtATime)
{
    auto dialog = Open(app);
    QStringList titles;
    for (int row = 0; row < dialog->PageList()->count(); ++row)
        titles << dialog->PageList()->item(row)->text();
    EXPECT_EQ(titles, (QStringList{"User Interface", "Page Type & Printing", "Units & zoom",
                                   "Tabulature", "Color settings", "Midi", "Karaoke settings",
                                   "Notifications", "Scanning", "ENF-PDF", "Auto save", "Systems",
                                   "Score symbols", "Page numbers"}));
    EXPECT_EQ(dialog->windowTitle(), "Program Preferences");
    EXPECT_EQ(dialog->CurrentPage(), 0);
    // A child widget counts as visible only while its window is shown, so the visibility checks
    // need this call.
    dialog->show();
    EXPECT_TRUE(dialog->Window(64)->isVisible());
    EXPECT_FALSE(dialog->Window(1552)->isVisible());
    dialog->PageList()->setCurrentRow(PageOf(*dialog, "Color settings"));
    EXPECT_EQ(dialog->PageTitle(), "Color settings");
    EXPECT_FALSE(dialog->Window(64)->isVisible());
    EXPECT_TRUE(dialog->Window(1552)->isVisible());

    auto documentDialog = Open(doc);
    QStringList documentTitles;
    for (int row = 0; row < documentDialog->PageList()->count(); ++row)
        documentTitles << documentDialog->PageList()->item(row)->text();
    // "Systems", "Score symbols" and "Page numbers" appear in both dialogs: they are the pages the
    // two schemas share.
    EXPECT_EQ(documentTitles, (QStringList{"Text symbols", "Systems", "Score symbols",
                                           "Page numbers", "Chord symbols", "Playback"}));
}

TEST_F(PropertiesDialogTest, OpeningPageIsFoundByItsTitle)
{
    // The page is given by the string id of its title, not by its row.
    auto dialog = Open(app, 0, 93800);
    EXPECT_EQ(dialog->PageTitle(), "Auto save");
    auto unknown = Open(app, 0, 54016);
    // An id that matches no page title falls back to the first page.
    EXPECT_EQ(unknown->CurrentPage(), 0);
}

TEST_F(PropertiesDialogTest, ControlsCarryTheirItemsIdsAndEditCopies)
{
    app.SetPrefBool(66, true);
    app.SetPrefInt(8240, 4);
    auto dialog = Open(app);
    EXPECT_TRUE(Get<QCheckBox>(*dialog, 66)->isChecked());
    EXPECT_EQ(Get<QCheckBox>(*dialog, 64)->text(), "Recycle");
    EXPECT_EQ(Get<QCheckBox>(*dialog, 68)->text(), "Activate Quarn Palettes");
    EXPECT_EQ(Get<QComboBox>(*dialog, 8240)->currentText(), "Part numbers");
    EXPECT_EQ(Get<QLineEdit>(*dialog, 49)->text(), "4.3");
    EXPECT_EQ(Get<QRadioButton>(*dialog, 1449)->text(), "Scroll lyrics");
    EXPECT_EQ(Get<QRadioButton>(*dialog, 1450)->text(), "Scroll ball");
    EXPECT_TRUE(Get<QRadioButton>(*dialog, 1449)->isChecked());
    EXPECT_EQ(Get<QComboBox>(*dialog, 1872)->count(), 2);
    // A colour's swatch is a display control at id + 0x4000.
    EXPECT_NE(dialog->Window(1552 + 0x4000), nullptr);
    // The same offset gives the length field its bar: 49 + 16384 = 16433.
    auto* bar = Get<QLabel>(*dialog, 49 + 0x4000);
    EXPECT_EQ(bar->width(), 440);
    EXPECT_EQ(bar->height(), 3);
    // Channel labels come from string 51006.
    const auto labels = dialog->findChildren<QLabel*>();
    // These labels are searched by text, as the test has no id to look them up by.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* label) { return label->text() == "Channel 16"; }));
    const auto groups = dialog->findChildren<QGroupBox*>();
    EXPECT_TRUE(std::any_of(groups.begin(), groups.end(),
                            [](QGroupBox* box) { return box->title() == "Score colors"; }));
}

TEST_F(PropertiesDialogTest, ApplyWritesValuesAndProfileAndCancelKeepsThem)
{
    auto dialog = Open(app);
    Get<QCheckBox>(*dialog, 66)->setChecked(true);
    Get<QComboBox>(*dialog, 8244)->setCurrentIndex(0);
    Get<QLineEdit>(*dialog, 49)->setText("4.35");
    // The edited box has not touched the value yet; that waits for Apply.
    EXPECT_FALSE(app.GetPrefBool(66));
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(app.GetPrefBool(66));
    EXPECT_EQ(app.GetPrefInt(8244), 0);
    // The key is 49 in hexadecimal and the value is in hundredths, so 4.35 is stored as 435.
    EXPECT_EQ(CProfile::App().GetProfileInt(kSettingsSection, "31", 0), 435);

    // Cancel after Apply keeps what Apply gave.
    Get<QCheckBox>(*dialog, 66)->setChecked(false);
    // Button 2 is Cancel, 1 is OK and 4 is "Restore default".
    dialog->OnClicked(2);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(app.GetPrefBool(66));
    EXPECT_EQ(app.GetPrefInt(8244), 0);
}

TEST_F(PropertiesDialogTest, TextThatDoesNotParseAppliesNothingAndKeepsTheDialogOpen)
{
    auto dialog = Open(app);
    dialog->show();
    Get<QCheckBox>(*dialog, 66)->setChecked(true);
    Get<QLineEdit>(*dialog, 49)->setText("4,3x");
    dialog->OnClicked(1);
    EXPECT_TRUE(dialog->isVisible());
    // The dialog turns to the page of the field that was refused, although it was opened on
    // another one.
    EXPECT_EQ(dialog->PageTitle(), "Units & zoom");
    EXPECT_TRUE(messages.Shown(93805));
    // The valid check box was not applied either: one bad field holds back the whole set, so no
    // half of the edits gets through.
    EXPECT_FALSE(app.GetPrefBool(66));
    EXPECT_DOUBLE_EQ(app.GetPrefDouble(49), 4.3);
    EXPECT_EQ(applied, 0);

    // The first field is repaired so that the empty interval is now the one to be refused.
    Get<QLineEdit>(*dialog, 49)->setText("5");
    Get<QLineEdit>(*dialog, 118)->setText("");
    EXPECT_FALSE(dialog->Apply());
    EXPECT_TRUE(messages.Shown(93804));
    EXPECT_EQ(dialog->PageTitle(), "Auto save");
    // Blanks around a number are accepted, so this reads as 30.
    Get<QLineEdit>(*dialog, 118)->setText(" 30 ");
    dialog->OnClicked(1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(app.GetPrefInt(118), 30);
    EXPECT_DOUBLE_EQ(app.GetPrefDouble(49), 5.0);
}

TEST_F(PropertiesDialogTest, RestoreDefaultChangesOnlyTheControls)
{
    // Differs from the default of 2, so that a restore is visible in the control.
    app.SetPrefInt(8243, 0);
    auto dialog = Open(app);
    EXPECT_EQ(Get<QComboBox>(*dialog, 8243)->currentIndex(), 0);
    dialog->OnClicked(4);
    EXPECT_EQ(Get<QComboBox>(*dialog, 8243)->currentIndex(), 2);
    // The value stays at 0 until an Apply.
    EXPECT_EQ(app.GetPrefInt(8243), 0);
}

TEST_F(PropertiesDialogTest, DocumentRestoreDefaultTakesTheProgramPreferencesOnSharedPages)
{
    // A program preference is written to the profile at once, and from there the document's dialog
    // picks it up on restore.
    app.SetPrefInt(8240, 4);
    app.SetPrefInt(8243, 1);
    // The document holds other values than both profile and defaults.
    static_cast<CPropertyItem_int*>(doc.GetPrefSet()->Find(8240))->SetValue(1);
    static_cast<CPropertyItem_int*>(doc.GetPrefSet()->Find(8320))->SetValue(0);
    static_cast<CPropertyItem_string*>(doc.GetPrefSet()->Find(8293))->SetValue("Times New Roman");
    auto dialog = Open(doc, 1);
    EXPECT_EQ(Get<QComboBox>(*dialog, 8240)->currentIndex(), 1);
    dialog->OnClicked(4);
    EXPECT_EQ(Get<QComboBox>(*dialog, 8240)->currentIndex(), 4);
    EXPECT_EQ(Get<QComboBox>(*dialog, 8243)->currentIndex(), 1);
    // The profile has no entry for this id, so the document schema's own default of 1 returns.
    EXPECT_EQ(Get<QComboBox>(*dialog, 8320)->currentIndex(), 1);
    // Reads the edit copy and not the list, because the list can select a face only if it is
    // installed.
    EXPECT_EQ(static_cast<CPropertyItem_string*>(doc.GetPrefSet()->Find(8293))->GetEdit(), "Arial");
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(doc.GetPrefInt(8240), 4);
    // The document's values never reach the profile.
    EXPECT_EQ(CProfile::App().GetProfileInt(kSettingsSection, "2060", -7), -7);
}

TEST_F(PropertiesDialogTest, PageUnitsConvertTheCalibrationLength)
{
    auto dialog = Open(app);
    auto* units = Get<QComboBox>(*dialog, 48);
    auto* length = Get<QLineEdit>(*dialog, 49);
    units->setCurrentIndex(1);
    // Switching to index 1 multiplies by 2.54 and keeps two decimals: 4.3 * 2.54 = 10.922, shown
    // as 10.92.
    EXPECT_EQ(length->text(), "10.92");
    units->setCurrentIndex(0);
    // The way back starts from the rounded text: 10.92 / 2.54 = 4.2992, which rounds to 4.30. The
    // length therefore does not drift here, though the text gains a zero over the "4.3" first
    // shown.
    EXPECT_EQ(length->text(), "4.30");
    // Text that is not a number is left alone.
    length->setText("abc");
    units->setCurrentIndex(1);
    EXPECT_EQ(length->text(), "abc");
}

TEST_F(PropertiesDialogTest, SliderLabelAndUpDownFollowTheirControls)
{
    auto dialog = Open(doc);
    auto* slider = Get<QSlider>(*dialog, 8326);
    // The label that shows a slider's value has the slider's id plus one.
    EXPECT_EQ(Get<QLabel>(*dialog, 8327)->text(), "15%");
    slider->setValue(16);
    EXPECT_EQ(Get<QLabel>(*dialog, 8327)->text(), "16%");
    slider->setValue(14);
    EXPECT_EQ(Get<QLabel>(*dialog, 8327)->text(), "14%");

    // Size edits move with their up-down control, kept in 10..300.
    auto* size = Get<QLineEdit>(*dialog, 8260);
    // An up-down control likewise follows its edit field by one id, and starts from the value in
    // that field.
    auto* upDown = Get<QScrollBar>(*dialog, 8261);
    EXPECT_EQ(upDown->value(), 100);
    upDown->setValue(101);
    EXPECT_EQ(size->text(), "101");
    // The handler is called directly with 301, and below with 9, one step past each end. This
    // tests its own limits, apart from any the scroll bar applies.
    dialog->OnUpDown(8260, 301);
    EXPECT_EQ(size->text(), "300");
    dialog->OnUpDown(8260, 9);
    EXPECT_EQ(size->text(), "10");
}

TEST_F(PropertiesDialogTest, AutoSaveIntervalIsEnabledOnlyWhileAutoSaveIsOn)
{
    auto dialog = Open(app, 0, 93800);
    // One item serves both buttons: the button id is the item id plus the value, so 112 stands for
    // 0 and 113 for 1.
    auto* off = Get<QRadioButton>(*dialog, 112);
    auto* on = Get<QRadioButton>(*dialog, 113);
    EXPECT_EQ(off->text(), "Off");
    EXPECT_TRUE(on->isChecked());
    EXPECT_TRUE(dialog->Window(118)->isEnabled());
    EXPECT_TRUE(dialog->Window(119)->isEnabled());
    // click() acts like a user's press and emits the clicked signal, which setChecked() would not.
    off->click();
    EXPECT_FALSE(dialog->Window(118)->isEnabled());
    EXPECT_FALSE(dialog->Window(119)->isEnabled());
    on->click();
    EXPECT_TRUE(dialog->Window(118)->isEnabled());
    off->click();
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(app.GetPrefInt(112), 0);

    app.SetPrefInt(112, 0);
    auto reopened = Open(app, 0, 93800);
    // No button was clicked in this dialog, so the disabled state must come from the stored value
    // at opening.
    EXPECT_FALSE(reopened->Window(118)->isEnabled());
}

TEST_F(PropertiesDialogTest, ButtonsChooseColoursAndSendCommands)
{
    auto dialog = Open(app);
    dialog->OnClicked(1555);
    EXPECT_EQ(dialog->colourRequests, 1);
    // The chosen colour sits in the edit copy, while the value below still holds the default
    // 0x0000CC, which is 204.
    EXPECT_EQ(static_cast<CPropertyItem_dword*>(app.GetPrefSet()->Find(1555))->GetEdit(), 0x00123456u);
    EXPECT_EQ(app.GetPrefDword(1555), 0x0000CCu);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(app.GetPrefDword(1555), 0x00123456u);

    dialog->OnClicked(217);
    // The command goes out at the click, without waiting for Apply.
    EXPECT_EQ(commands, std::vector<uint32_t>{32868});
    // The PDF printer chooser and the driver installers start nothing.
    for (const uint32_t id : {8337u, 8339u, 8340u, 8341u})
        EXPECT_FALSE(dialog->Window(id)->isEnabled()) << id;
    // Calling the handler goes around the disabled button, so this shows that the handler itself
    // sends nothing for 8340. The count stays at the one command from 217.
    dialog->OnClicked(8340);
    EXPECT_EQ(commands.size(), 1u);
    // A click on an id without an item does nothing.
    dialog->OnClicked(9999);

    auto documentDialog = Open(doc);
    documentDialog->OnClicked(8292);
    EXPECT_EQ(commands.back(), 33212u);
}

TEST_F(PropertiesDialogTest, FontListsSelectTheEditedFaceOrNothing)
{
    auto dialog = Open(doc);
    auto* faces = Get<QComboBox>(*dialog, 8256);
    // Which fonts are installed depends on the machine, so the selection is checked only where the
    // face exists.
    if (faces->findText("Times New Roman") >= 0) {
        EXPECT_EQ(faces->currentText(), "Times New Roman");
    }
    static_cast<CPropertyItem_string*>(doc.GetPrefSet()->Find(8256))->SetValue("No Such Face 123");
    auto other = Open(doc);
    // An unknown face leaves the list without a selection instead of falling back to the first
    // entry.
    EXPECT_EQ(Get<QComboBox>(*other, 8256)->currentIndex(), -1);
    ASSERT_TRUE(other->Apply());
    // A list without a selection keeps the edit copy.
    EXPECT_EQ(doc.GetPrefString(8256), "No Such Face 123");
}

// Writes the Program Preferences on "Color settings" and the Document
// Preferences on "Text symbols" into "specimens" in the working folder for a look.
TEST_F(PropertiesDialogTest, SpecimenPages)
{
    // The pictures go below the directory the test is started from; a folder left by an earlier
    // run is reused and its files are overwritten.
    const std::filesystem::path folder = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(folder);
    auto program = Open(app);
    program->ShowPage(PageOf(*program, "Color settings"));
    program->show();
    // The test passes once the picture is saved; its content is not compared with anything.
    EXPECT_TRUE(program->grab().save(QString::fromStdString((folder / "preferences-color-settings.png").string())));
    // "Text symbols" is the first page of the document's dialog, so no page has to be chosen.
    auto document = Open(doc);
    document->show();
    EXPECT_TRUE(document->grab().save(QString::fromStdString((folder / "preferences-text-symbols.png").string())));
}
