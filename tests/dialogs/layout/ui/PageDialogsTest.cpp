// The page layout dialog with its preview, and the page setup dialog.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "LayoutDialogFixture.h"
#include "dialogs/layout/ui/DialogDocumentPageSetup.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "dialogs/layout/ui/PageTemplateSettings.h"
#include "support/WidgetsEnvironment.h"

// Exercises the page layout dialog, its preview and the page setup dialog through child widgets
// looked up by id, checking the page formats and saved layouts that result. Registering the
// environment during static initialisation puts it in place before the tests run, and GoogleTest
// takes ownership of it. Lengths are stored at 9144 units per inch, or 360 per millimetre, while
// fields show tenths of the chosen unit. Both suites use the shared fixture, so each test gets
// fresh settings and its own data folder. Within one test, the saved layout list carries state
// from one dialog to the next.
[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

namespace {

// The known page behind most expected numbers: 8.5 by 11 in is 77724 by 100584 units, and each
// margin of 0.75 in is 6858.
CPageFormat Letter()
{
    CPageFormat format;
    format.SetStandard(5); // Letter portrait, centred
    return format;
}

QStringList Items(QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

} // namespace

using PageTemplateSettingsTest = LayoutDialogTest;

TEST_F(PageTemplateSettingsTest, InchFieldsShowTenthsAndTypedValuesAreStored)
{
    CPageTemplateSettings dialog(&settings);
    dialog.SetFormat(Letter());
    dialog.OnInitDialog();
    auto* top = Child<QLineEdit>(dialog, 1156);
    // The stored 0.75 in is rounded for display to 0.8, and the spin holds the same value as 8
    // tenths.
    EXPECT_EQ(top->text(), "0.8");
    EXPECT_EQ(Child<CSpinArrows>(dialog, 1172)->Pos(), 8);
    EXPECT_EQ(Child<QLabel>(dialog, 1088)->text(), "inches");
    top->clear();
    // Typed key by key, so the change handler also sees partial text such as "0." and must not
    // rewrite the field meanwhile.
    QTest::keyClicks(top, "0.75");
    // The typed 0.75 is stored in full as 6858, not as the rounded 0.8 shown at first.
    EXPECT_EQ(dialog.GetFormat().topMargin, 6858);
    // Text that is no number counts as 0.
    top->setText("abc");
    EXPECT_EQ(dialog.GetFormat().topMargin, 0);
    // Typed values past the spin's range are kept; only the spin stops.
    top->setText("20");
    EXPECT_EQ(dialog.GetFormat().topMargin, 182880);
}

TEST_F(PageTemplateSettingsTest, CentimetresUseTheirUnitAndRanges)
{
    // Preference 48 selects the unit and has to be set before the dialog fills its fields.
    settings.SetPrefInt(48, 1);
    CPageTemplateSettings dialog(&settings);
    dialog.SetFormat(Letter());
    dialog.OnInitDialog();
    EXPECT_EQ(Child<QLabel>(dialog, 1094)->text(), "cm");
    // 77724 / 9144 is 8.5 in, or 21.59 cm, shown as 21.6.
    EXPECT_EQ(Child<QLineEdit>(dialog, 1152)->text(), "21.6");
    EXPECT_EQ(Child<CSpinArrows>(dialog, 1168)->High(), 400);
    EXPECT_EQ(Child<CSpinArrows>(dialog, 1168)->Low(), 100);
    // The end of the range depends on the unit: this same spin stops at 160 when the dialog works
    // in inches.
    EXPECT_EQ(Child<CSpinArrows>(dialog, 1172)->High(), 400);
}

TEST_F(PageTemplateSettingsTest, SpinsStopAtTheirRangeEnds)
{
    CPageTemplateSettings dialog(&settings);
    CPageFormat format = Letter();
    format.topMargin = 9144 * 16; // 16.0 in: the top of the range
    format.bottomMargin = 0;
    dialog.SetFormat(format);
    dialog.OnInitDialog();
    auto* topSpin = Child<CSpinArrows>(dialog, 1172);
    // A step past the end moves neither the spin nor the stored margin.
    topSpin->Step(1);
    EXPECT_EQ(topSpin->Pos(), 160);
    EXPECT_EQ(dialog.GetFormat().topMargin, 9144 * 16);
    topSpin->Step(-1);
    EXPECT_EQ(topSpin->Pos(), 159);
    EXPECT_EQ(Child<QLineEdit>(dialog, 1156)->text(), "15.9");
    // The product is 145389.6; the fraction is cut off, not rounded, so 145389 is stored.
    EXPECT_EQ(dialog.GetFormat().topMargin, static_cast<int32_t>(15.9 * 9144));
    auto* bottomSpin = Child<CSpinArrows>(dialog, 1173);
    bottomSpin->Step(-1);
    EXPECT_EQ(bottomSpin->Pos(), 0);
    EXPECT_EQ(dialog.GetFormat().bottomMargin, 0);
    bottomSpin->Step(1);
    // One tenth of an inch is 914.4 units, stored as 914.
    EXPECT_EQ(dialog.GetFormat().bottomMargin, 914);
}

TEST_F(PageTemplateSettingsTest, PaperAndOrientationSetTheSize)
{
    CPageTemplateSettings dialog(&settings);
    dialog.SetFormat(Letter());
    dialog.OnInitDialog();
    auto* paper = Child<QComboBox>(dialog, 1137);
    auto* orientation = Child<QComboBox>(dialog, 1138);
    auto* width = Child<QLineEdit>(dialog, 1152);
    EXPECT_FALSE(width->isEnabled());
    // Landscape swaps width and height, and going back to portrait restores them exactly.
    orientation->setCurrentIndex(1);
    EXPECT_EQ(dialog.GetFormat().paperWidth, 100584);
    EXPECT_EQ(dialog.GetFormat().paperHeight, 77724);
    orientation->setCurrentIndex(0);
    EXPECT_EQ(dialog.GetFormat().paperWidth, 77724);
    EXPECT_EQ(dialog.GetFormat().paperHeight, 100584);
    // A4 at 360 units per millimetre: 210 mm is 75600 and 297 mm is 106920. It has index 1 here,
    // but index 0 in the page setup dialog.
    paper->setCurrentIndex(1);
    EXPECT_EQ(dialog.GetFormat().paperWidth, 75600);
    EXPECT_EQ(dialog.GetFormat().paperHeight, 106920);
    // Custom keeps the A4 size as its starting point and unlocks the size fields.
    paper->setCurrentIndex(3);
    EXPECT_EQ(dialog.GetFormat().paperWidth, 75600);
    EXPECT_EQ(dialog.GetFormat().paperKind, kPaperCustom);
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(Child<CSpinArrows>(dialog, 1169)->isEnabled());
}

TEST_F(PageTemplateSettingsTest, NameIsStoredAsTypedAndShownTrimmed)
{
    CPageTemplateSettings dialog(&settings);
    dialog.SetFormat(Letter());
    dialog.OnInitDialog();
    Child<QLineEdit>(dialog, 1185)->setText("  Wide ");
    Child<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The spaces stay in the stored name; trimming happens when a dialog shows it, as the second
    // dialog proves.
    EXPECT_EQ(dialog.GetFormat().name, "  Wide ");
    CPageTemplateSettings again(&settings);
    again.SetFormat(dialog.GetFormat());
    again.OnInitDialog();
    EXPECT_EQ(Child<QLineEdit>(again, 1185)->text(), "Wide");
}

TEST_F(PageTemplateSettingsTest, MarginLinesAreHitAndDraggedPastThePage)
{
    CPageTemplateSettings dialog(&settings);
    dialog.SetFormat(Letter());
    dialog.OnInitDialog();
    // Tolerance: width / 8 = 9715 units.
    EXPECT_EQ(dialog.HitTestMargins({6858, 50000}), CPageTemplateSettings::kLeft);
    // The hit range includes its lower end and excludes its upper one: 6858 - 9715 hits, 6858 +
    // 9715 does not.
    EXPECT_EQ(dialog.HitTestMargins({6858 - 9715, 50000}), CPageTemplateSettings::kLeft);
    EXPECT_EQ(dialog.HitTestMargins({6858 - 9716, 50000}), 0);
    EXPECT_EQ(dialog.HitTestMargins({6858 + 9715, 50000}), 0);
    // Near a corner two lines are in reach and their flags are combined, so one drag can move
    // both.
    EXPECT_EQ(dialog.HitTestMargins({6858, 6858}), CPageTemplateSettings::kLeft | CPageTemplateSettings::kTop);
    // Right and bottom lines are measured from the far edges: 77724 - 6858 is 70866.
    EXPECT_EQ(dialog.HitTestMargins({77724 - 6858, 100584 - 6858}),
              CPageTemplateSettings::kRight | CPageTemplateSettings::kBottom);
    // The left line's range ends at 16573 and the right line's starts at 61151, so 38000 is near
    // neither.
    EXPECT_EQ(dialog.HitTestMargins({38000, 50000}), 0);

    CPagePreviewWnd* preview = dialog.Preview();
    preview->resize(200, 250);
    const CPagePreviewWnd::Placement placement = preview->PageRect(preview->rect());
    // The page may fill 95% of the window. Height is the tighter limit: 237.5 pixels for 100584
    // units makes the page 183 pixels wide, within the 190 allowed across.
    EXPECT_NEAR(placement.scale, 0.95 * 250.0 / 100584, 1e-9);
    EXPECT_EQ(placement.page.width(), int(77724 * placement.scale));
    // Turns page units into preview pixels, cutting off fractions; 6858 units become 16 pixels.
    const auto toClient = [&](int x, int y) {
        return QPoint(placement.page.left() + int(x * placement.scale), placement.page.top() + int(y * placement.scale));
    };
    // sendEvent delivers at once, so the effects can be checked right after. A move names no
    // button of its own; held ones go in `buttons`.
    const auto send = [preview](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), preview->mapToGlobal(QPointF(at)), button, buttons, {});
        QApplication::sendEvent(preview, &event);
    };
    const QPoint onLeft = toClient(6858, 50000);
    // Hovering without a button already sets the drag flags and the cursor, before the press.
    send(QEvent::MouseMove, onLeft, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dialog.DragFlags(), CPageTemplateSettings::kLeft);
    EXPECT_EQ(preview->cursor().shape(), Qt::SizeHorCursor);
    send(QEvent::MouseButtonPress, onLeft, Qt::LeftButton, Qt::LeftButton);
    // Three pixels left of the page edge is roughly -1270 units, so the margin turns negative
    // instead of stopping at 0.
    const QPoint pastEdge(placement.page.left() - 3, onLeft.y());
    send(QEvent::MouseMove, pastEdge, Qt::NoButton, Qt::LeftButton);
    EXPECT_LT(dialog.GetFormat().leftMargin, 0);
    EXPECT_EQ(Child<QLineEdit>(dialog, 1154)->text().left(1), "-");
    send(QEvent::MouseButtonRelease, pastEdge, Qt::LeftButton, Qt::NoButton);
    // Outside the preview the line stays where it was left.
    const int32_t left = dialog.GetFormat().leftMargin;
    send(QEvent::MouseMove, QPoint(-5, onLeft.y()), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dialog.GetFormat().leftMargin, left);
    // The drag held the left line alone, so the top margin keeps its value.
    EXPECT_EQ(dialog.GetFormat().topMargin, 6858);
}

TEST_F(PageTemplateSettingsTest, PreviewDrawsPageShadowAndMarginLines)
{
    CPagePreviewWnd preview(nullptr);
    preview.resize(100, 130);
    preview.SetPage(10000, 10000, QRect(QPoint(1000, 2000), QPoint(3000, 4000)), true);
    // Render returns the picture directly, so the widget need not be shown.
    const QImage picture = preview.Render();
    const CPagePreviewWnd::Placement placement = preview.PageRect(preview.rect());
    const QRect page = placement.page;
    // A little off the centre, clear of the margin lines, where plain paper is expected.
    EXPECT_EQ(picture.pixelColor(page.center().x() + 10, page.center().y() + 5), QColor(Qt::white));
    const int left = page.left() + int(placement.scale * 1000);
    EXPECT_NE(picture.pixelColor(left, page.center().y()), QColor(Qt::white));
    // Three pixels beyond the bottom right corner lies the shadow, which must differ from the
    // window background.
    EXPECT_NE(picture.pixelColor(page.right() + 3, page.bottom() + 3), preview.palette().color(QPalette::Window));
}

// ---------------------------------------------------------------- page setup

using PageSetupTest = LayoutDialogTest;

TEST_F(PageSetupTest, KindsWithAndWithoutRecognisedPages)
{
    {
        CDialogDocumentPageSetup dialog(&settings);
        dialog.OnInitDialog();
        auto* kinds = Child<QComboBox>(dialog, 2038);
        EXPECT_EQ(Items(kinds), QStringList({"Loose Leaf", "Loose Leaf with Header Page", "Facing",
                                             "Facing with Header Page"}));
        EXPECT_EQ(kinds->currentIndex(), 0);
        EXPECT_TRUE(Child<QCheckBox>(dialog, 1158)->isHidden());
        EXPECT_EQ(dialog.windowTitle(), "Document Page Setup");
    }
    CPageTemplates setup;
    // One recognised page is enough to reveal check box 1158 and add three entries to the kind
    // list.
    setup.AddRecognizedPage(CPageFormat{});
    setup.SetMode(3);
    CDialogDocumentPageSetup dialog(&settings);
    dialog.SetPageSetup(setup);
    dialog.SetPartCount(2);
    dialog.OnInitDialog();
    EXPECT_FALSE(Child<QCheckBox>(dialog, 1158)->isHidden());
    auto* kinds = Child<QComboBox>(dialog, 2038);
    ASSERT_EQ(kinds->count(), 7);
    // The kind is found by mode, not by position: index 2, where Facing sits in the short list, is
    // the separator here.
    EXPECT_EQ(kinds->currentText(), "Facing");
    EXPECT_EQ(kinds->itemText(2), "----- Custom Layouts -----");
    // The separator is no kind of its own; choosing it moves the selection to From Recognition,
    // which has no paper list and a disabled layout list.
    kinds->setCurrentIndex(2);
    EXPECT_EQ(kinds->currentText(), "From Recognition");
    EXPECT_EQ(Child<QComboBox>(dialog, 2036)->count(), 0);
    EXPECT_FALSE(Child<QComboBox>(dialog, 2036)->isEnabled());
    EXPECT_FALSE(Child<QListWidget>(dialog, 2056)->isEnabled());
    kinds->setCurrentIndex(1); // centre on page: three papers, no layout list
    EXPECT_EQ(Child<QComboBox>(dialog, 2036)->count(), 3);
    EXPECT_EQ(Child<QListWidget>(dialog, 2056)->count(), 0);
}

TEST_F(PageSetupTest, PageListsFollowTheKind)
{
    CDialogDocumentPageSetup dialog(&settings);
    dialog.OnInitDialog();
    auto* kinds = Child<QComboBox>(dialog, 2038);
    const int lists[] = {2049, 2069, 2070, 2073}; // slots 0 to 3
    // Rows are kinds, columns are slots. Slot 0 serves loose leaves, slot 1 the header page, and
    // slots 2 and 3 the left and right pages.
    const bool shown[4][4] = {{true, false, false, false},
                              {true, true, false, false},
                              {false, false, true, true},
                              {false, true, true, true}};
    for (int kind = 0; kind < 4; ++kind) {
        kinds->setCurrentIndex(kind);
        // isHidden is tested because the dialog is not shown: isVisible would be false for every
        // list, whatever the kind.
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(!Child<QComboBox>(dialog, lists[slot])->isHidden(), shown[kind][slot]) << kind << slot;
    }
}

TEST_F(PageSetupTest, DefaultsCannotBeEditedAndPaperChangeResetsThePageLists)
{
    CDialogDocumentPageSetup dialog(&settings);
    dialog.OnInitDialog();
    auto* paper = Child<QComboBox>(dialog, 2036);
    auto* layouts = Child<QListWidget>(dialog, 2056);
    EXPECT_EQ(paper->currentText(), "Letter (8.5 x 11 in.)");
    EXPECT_EQ(Child<QGroupBox>(dialog, 2065)->title(), "Available Letter (8.5 x 11 in.) Layouts");
    ASSERT_EQ(layouts->count(), 4);
    // Each built-in layout is selected in turn, since the buttons' state follows the current row.
    for (int row = 0; row < 4; ++row) {
        layouts->setCurrentRow(row);
        EXPECT_FALSE(Child<QPushButton>(dialog, 2061)->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(dialog, 2062)->isEnabled());
    }
    EXPECT_EQ(Child<QComboBox>(dialog, 2049)->currentText(), "Default Centered (Letter, Portrait)");
    // A new paper refills the lists of hidden slots too, so a later change of kind does not bring
    // back Letter layouts.
    paper->setCurrentIndex(0);
    EXPECT_EQ(settings.GetSettingInt(1536), 0);
    EXPECT_EQ(Child<QComboBox>(dialog, 2069)->currentText(), "Default Header Page (A4, Portrait)");
    EXPECT_EQ(Child<QComboBox>(dialog, 2049)->currentText(), "Default Centered (A4, Portrait)");
    EXPECT_EQ(Child<QComboBox>(dialog, 2070)->currentText(), "Default Left (A4, Portrait)");
    EXPECT_EQ(Child<QComboBox>(dialog, 2073)->currentText(), "Default Right (A4, Portrait)");
    // 2 differs from setting 1536's default of 0, so this step proves that the choice is stored.
    paper->setCurrentIndex(2);
    EXPECT_EQ(settings.GetSettingInt(1536), 2);
}

TEST_F(PageSetupTest, AddEditAndRemoveCustomLayouts)
{
    CDialogDocumentPageSetup dialog(&settings);
    dialog.OnInitDialog();
    auto* paper = Child<QComboBox>(dialog, 2036);
    auto* layouts = Child<QListWidget>(dialog, 2056);
    paper->setCurrentIndex(3); // Custom: no layouts yet
    EXPECT_EQ(layouts->count(), 0);
    // A custom layout the size of Letter.
    for (int copy = 0; copy < 2; ++copy) {
        // Armed anew for each OnAdd, as it serves one modal dialog. Both passes enter the same
        // values and so produce two equal layouts.
        OnNextModal<CPageTemplateSettings>([](CPageTemplateSettings& layout) {
            EXPECT_EQ(layout.findChild<QLineEdit*>("1185")->text(), "New Layout");
            layout.findChild<QLineEdit*>("1152")->setText("8.5");
            layout.findChild<QLineEdit*>("1153")->setText("11");
            layout.findChild<QLineEdit*>("1185")->setText("Mine");
            layout.findChild<QPushButton*>("1")->click();
        });
        dialog.OnAdd();
    }
    ASSERT_EQ(layouts->count(), 2);
    EXPECT_EQ(layouts->item(0)->text(), "Mine (8.5 x 11.0 in., Portrait)");
    // The 24 built-in layouts plus the two copies.
    EXPECT_EQ(dialog.Layouts().Count(), 26);
    layouts->setCurrentRow(0);
    EXPECT_TRUE(Child<QPushButton>(dialog, 2061)->isEnabled()); // custom paper: any layout
    OnNextModal<CPageTemplateSettings>([](CPageTemplateSettings& layout) {
        layout.findChild<QLineEdit*>("1185")->setText("Other");
        layout.findChild<QPushButton*>("1")->click();
    });
    dialog.OnEdit();
    // Editing changes the selected copy alone; the other one is still called "Mine".
    EXPECT_EQ(layouts->item(0)->text(), "Other (8.5 x 11.0 in., Portrait)");
    // The copy still equal to "Mine" goes with Remove; the question names it.
    layouts->setCurrentRow(1);
    // The answer is set beforehand because OnRemove asks its question before it returns.
    messages.Answer(IDOK);
    dialog.OnRemove();
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ(messages.Messages().back().text, "Do you want to remove the Mine (8.5 x 11.0 in., Portrait) template?");
    EXPECT_EQ(messages.Messages().back().caption, "Document Page Setup");
    // The renamed layout no longer equals the removed one, so it stays.
    EXPECT_EQ(layouts->count(), 1);

    // The first dialog was not closed with OK or Apply, so a new dialog, reading the saved list,
    // finds no custom layout.
    settings.SetPrefInt(48, 1);
    CDialogDocumentPageSetup metric(&settings);
    metric.OnInitDialog();
    Child<QComboBox>(metric, 2036)->setCurrentIndex(3);
    EXPECT_EQ(Child<QListWidget>(metric, 2056)->count(), 0); // nothing was saved
}

TEST_F(PageSetupTest, RemovingTakesEveryIdenticalCopy)
{
    PageLayoutList list;
    list.ResetToDefaults();
    CPageFormat mine;
    mine.paperKind = kPaperCustom;
    mine.orientation = kPortrait;
    mine.paperWidth = 77724;
    mine.paperHeight = 100584;
    mine.name = "Mine";
    list.Append(mine);
    list.Append(mine);
    // Saved to the test's data folder so that the dialog loads both copies on opening.
    ASSERT_TRUE(list.Save());
    settings.SetPrefInt(48, 1);
    CDialogDocumentPageSetup dialog(&settings);
    dialog.OnInitDialog();
    Child<QComboBox>(dialog, 2036)->setCurrentIndex(3);
    auto* layouts = Child<QListWidget>(dialog, 2056);
    ASSERT_EQ(layouts->count(), 2);
    // Millimetres are cut to whole numbers: 77724 / 360 is 215.9, shown as 215, and 100584 / 360
    // is 279.4, shown as 279.
    EXPECT_EQ(layouts->item(0)->text(), "Mine (215 x 279 mm, Portrait)");
    layouts->setCurrentRow(0);
    messages.Answer(IDCANCEL);
    dialog.OnRemove();
    // Declining the question leaves both copies in place.
    EXPECT_EQ(layouts->count(), 2);
    layouts->setCurrentRow(0);
    messages.Answer(IDOK);
    dialog.OnRemove();
    // One row was selected, but removal goes by equal content, so the duplicate goes with it.
    EXPECT_EQ(layouts->count(), 0);
}

TEST_F(PageSetupTest, OkApplyFormatScoreAndCancel)
{
    CPageTemplates setup;
    setup.SetMode(1);
    // OK takes the slots, kind, paper and orientation, and saves the list.
    {
        CDialogDocumentPageSetup dialog(&settings);
        dialog.SetPageSetup(setup);
        dialog.OnInitDialog();
        Child<QComboBox>(dialog, 2038)->setCurrentIndex(3); // facing with header page
        Child<QComboBox>(dialog, 2055)->setCurrentIndex(1); // landscape
        Child<QComboBox>(dialog, 2036)->setCurrentIndex(0); // A4
        Child<QPushButton>(dialog, 1)->click();
        EXPECT_EQ(dialog.result(), 1);
        const CPageTemplates& taken = dialog.GetPageSetup();
        // Kind index 3 is mode 4.
        EXPECT_EQ(taken.GetMode(), 4);
        EXPECT_EQ(taken.GetPaperKind(), kPaperA4);
        EXPECT_EQ(taken.GetOrientation(), kLandscape);
        EXPECT_EQ(taken.FormatAt(1).name, "Default Header Page");
        // In landscape the long side of A4, 297 mm or 106920 units, is the width.
        EXPECT_EQ(taken.FormatAt(1).paperWidth, 106920);
        EXPECT_EQ(taken.FormatAt(2).name, "Default Left");
        EXPECT_EQ(taken.FormatAt(3).name, "Default Right");
        EXPECT_EQ(taken.FormatAt(0), setup.FormatAt(0)); // its list is hidden
        EXPECT_TRUE(std::filesystem::exists(GetPageLayoutListPath(false)));
    }
    // Deleted so that the next check proves Apply wrote the file, and not the OK before it.
    std::filesystem::remove(GetPageLayoutListPath(false));
    {
        CDialogDocumentPageSetup dialog(&settings);
        dialog.SetPageSetup(setup);
        dialog.OnInitDialog();
        Child<QComboBox>(dialog, 2038)->setCurrentIndex(2);
        Child<QPushButton>(dialog, 3)->click();
        // Apply closes the dialog with its own code, yet takes the setup and saves the list just
        // as OK does.
        EXPECT_EQ(dialog.result(), CDialogDocumentPageSetup::kApply);
        EXPECT_EQ(dialog.GetPageSetup().GetMode(), 3);
        EXPECT_TRUE(std::filesystem::exists(GetPageLayoutListPath(false)));
    }
    std::filesystem::remove(GetPageLayoutListPath(false));
    // Both buttons end with 2, keep the setup as it was and save nothing; 2187 also sends command
    // 32947 to the sink.
    for (int button : {2187, 2}) {
        // Declared before the dialog because the sink holds a reference to it, so it must outlive
        // the dialog.
        std::vector<int> sent;
        CDialogDocumentPageSetup dialog(&settings);
        dialog.SetPageSetup(setup);
        dialog.SetCommandSink([&sent](int command) { sent.push_back(command); });
        dialog.OnInitDialog();
        Child<QComboBox>(dialog, 2038)->setCurrentIndex(2);
        Child<QPushButton>(dialog, button)->click();
        EXPECT_EQ(dialog.result(), 2);
        EXPECT_EQ(dialog.GetPageSetup(), setup);
        EXPECT_EQ(sent, button == 2187 ? std::vector<int>{32947} : std::vector<int>{});
        EXPECT_FALSE(std::filesystem::exists(GetPageLayoutListPath(false)));
    }
}
