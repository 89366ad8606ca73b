/*
 * Runs the scanning dialogs against SANE's test and pnm devices, with scripted answers in place of
 * a user. A test chooses a device and page, adjusts the numbered settings, builds a CScanDlg on
 * them and calls its handlers directly. A modal window blocks its caller, so its handler must be
 * queued with OnNextModal before the call that opens it. Results are read from the dialog, the
 * settings and the recorded messages. The chosen scanner and the option presets are reached
 * through free functions and outlive a single dialog, so tests that change them set or clear them
 * explicitly.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <cstdlib>
#include <fstream>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "images/Gear.h"
#include "images/ImageRecord.h"
#include "images/Scanner.h"
#include "images/ui/PreviewWnd.h"
#include "images/ui/ScanDialogs.h"
#include "settings/PropertiesOwner.h"
#include "support/ModalScript.h"
#include "support/SaneDevices.h"

namespace {


// Bits of the dword setting 208, which is combined with | and read back whole.
constexpr uint32_t kContinuous = 0x100, kCropping = 0x10, kDeskew = 0x2;
// A device name that no backend answers: the scan fails before any transfer.
constexpr const char* kMissingDevice = "test:9";

// The test backend ends its reader thread by asynchronous cancellation, which
// hangs now and again under a forced read status: those cases run on request.
bool ForcedStatuses()
{
    // Only the presence of the variable counts; even an empty value turns the cases on.
    return std::getenv("MELVORA_SANE_FORCED_STATUSES") != nullptr;
}

class ScanDialogTest : public ::testing::Test {
protected:
    ScanDialogTest()
    {
        settings.BeginSettingSet(false);
        // 208 holds flag bits, 209 the resolution in dpi, 210 the percentage that label 1097
        // shows, and 214 whether advice comes before the scanner list. 216 starts at 8 and becomes
        // 1 when the user switches to black and white.
        settings.DefineDword(208, false, kCropping);
        settings.DefineInt(209, false, 300);
        settings.DefineInt(210, false, 0);
        settings.DefineBool(214, false, true);
        settings.DefineInt(216, false, 8);
    }
    // A page of staves for the pnm device.
    void FeedStaves(int spacing, int width = 400, int height = 520)
    {
        // The page travels as a width and a flat pixel buffer, so this width must be the one
        // RenderStaves drew with.
        devices.UsePnmPage(width, RenderStaves(width, height, spacing));
    }

    // Members are destroyed in reverse order, so the devices outlast the message script and the
    // settings.
    CSaneDevices devices;
    CScriptedMessages messages;
    IPropertiesOwner settings;
};

TEST(ScanDialogRules, ResolutionStepsAndProposals)
{
    // A page step goes to the next multiple of 25 in its direction instead of adding 25: 333 drops
    // to 325 or rises to 350, while 325, already a multiple, moves a full step.
    EXPECT_EQ(ResolutionPageStep(333, false), 325);
    EXPECT_EQ(ResolutionPageStep(333, true), 350);
    EXPECT_EQ(ResolutionPageStep(325, false), 300);
    EXPECT_EQ(ResolutionPageStep(325, true), 350);
    // The expected values fit a target of 23 pixels between staff lines, with the preview at 100
    // dpi: 100 * 23 / 10 is 230, and a spacing of 3 would need 766 and is held at 600. Without a
    // spacing the answer is -1, whereas FinalScanProposal answers 0.
    EXPECT_EQ(PreviewSuggestedResolution(10), 230);
    EXPECT_EQ(PreviewSuggestedResolution(3), 600);
    EXPECT_EQ(PreviewSuggestedResolution(0), -1);
    struct Case {
        int r, s, proposal;
    };
    // The same target, cut down to tens, fits here: 300 * 23 / 18 is 383, so 380. A spacing of 60
    // gives 115, raised to 150, and 8 gives 862, lowered to 600. Spacings from 19 to 27 are near
    // enough to propose nothing.
    for (const Case& c : {Case{300, 30, 230}, Case{300, 18, 380}, Case{300, 19, 0}, Case{300, 24, 0}, Case{300, 27, 0},
                          Case{300, 60, 150}, Case{300, 8, 600}, Case{300, 0, 0}})
        EXPECT_EQ(FinalScanProposal(c.r, c.s), c.proposal) << c.s;
}

TEST_F(ScanDialogTest, ResetAndScrollingShowTheirTexts)
{
    CScanDlg dialog(&settings);
    EXPECT_EQ(dialog.Text(1089), "300 dpi");
    EXPECT_EQ(dialog.Text(1097), "0");
    dialog.OnResetToDefault();
    EXPECT_EQ(dialog.Text(1089), "350 dpi");
    EXPECT_EQ(dialog.Text(1097), "-25 %");
    dialog.Scroll(1169, QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(dialog.Text(1089), "325 dpi");
    // The line step leaves the value somewhere above the multiple 325, and the page step still
    // ends on 350, not beyond it.
    dialog.Scroll(1169, QAbstractSlider::SliderSingleStepAdd);
    dialog.Scroll(1169, QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(dialog.Text(1089), "350 dpi");
    // Positions outside the range are held at its end: 1000 becomes 600 dpi here, and 300 becomes
    // +100 % below.
    dialog.Scroll(1169, QAbstractSlider::SliderMove, 1000);
    EXPECT_EQ(dialog.Text(1089), "600 dpi");
    dialog.Scroll(1170, QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(dialog.Text(1097), "-15 %");
    dialog.Scroll(1170, QAbstractSlider::SliderMove, 300);
    EXPECT_EQ(dialog.Text(1097), "+100 %");
}

TEST_F(ScanDialogTest, ABlankPreviewOffersBlackAndWhiteThenCancelCloses)
{
    devices.UseTestDevice("Solid black");
    CScanDlg dialog(&settings);
    int blanks = 0;
    OnNextModal<CScanBlankPageDlg>([&](CScanBlankPageDlg& blank) {
        ++blanks;
        // Queued inside the first handler because the second blank-page window opens only after
        // the first is answered. Answer 4 switches setting 216 to 1 and previews again; answer 2
        // gives up and closes the scan dialog as well.
        OnNextModal<CScanBlankPageDlg>([&](CScanBlankPageDlg& again) {
            ++blanks;
            again.done(2);
        });
        blank.done(4);
    });
    dialog.OnPreview();
    EXPECT_EQ(blanks, 2);
    EXPECT_EQ(settings.GetSettingInt(216), 1);
    EXPECT_FALSE(dialog.HasPreview());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(ScanDialogTest, APreviewIsKeptAndItsSpacingSuggestsAResolution)
{
    struct Case {
        int spacing, suggestion;
    };
    for (const Case& c : {Case{10, 230}, Case{3, 600}}) {
        FeedStaves(c.spacing);
        CScanDlg dialog(&settings);
        dialog.OnPreview();
        ASSERT_TRUE(dialog.HasPreview()) << c.spacing;
        EXPECT_EQ(dialog.SuggestedResolution(), c.suggestion) << c.spacing;
        EXPECT_TRUE(Child<QCheckBox>(dialog, 1045)->isEnabled());
        // The first click takes over the suggested resolution, the second brings back the 300 from
        // the settings.
        Child<QCheckBox>(dialog, 1045)->click();
        EXPECT_EQ(dialog.Resolution(), c.suggestion);
        Child<QCheckBox>(dialog, 1045)->click();
        EXPECT_EQ(dialog.Resolution(), 300);
    }
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(ScanDialogTest, CroppingPlacesTheFrameOnTheMusicAndTheMouseKeepsItInOrder)
{
    FeedStaves(12, 600, 800);
    CScanDlg dialog(&settings);
    dialog.OnPreview();
    ASSERT_TRUE(dialog.HasPreview());
    const QRect music = dialog.CropFrame();
    ASSERT_FALSE(music.isNull());
    // One preview pixel stands for d scanned pixels, so staff ends at 60 and 540 of 600 are
    // expected at 60 / d and 540 / d, with one pixel of slack for rounding.
    const int d = dialog.Preview()->Reduction();
    // The staves span the middle eight tenths of the width.
    EXPECT_LE(music.left(), 60 / d + 1);
    EXPECT_GE(music.left() + music.width(), 540 / d - 1);
    EXPECT_LT(music.width(), dialog.Preview()->Preview().width());

    const QPoint origin = dialog.Preview()->PreviewOrigin();
    dialog.MouseDown(origin + QPoint(5, 5)); // outside the frame: a new one
    dialog.MouseMove(origin + QPoint(120, 150), true);
    dialog.MouseUp(origin + QPoint(120, 150));
    dialog.MouseDown(origin + QPoint(120, 80)); // the right edge
    dialog.MouseMove(origin + QPoint(2, 80), true);
    dialog.MouseUp(origin + QPoint(2, 80));
    // Dragging the right edge from 120 to 2 carries it past the left edge at 5, so the two swap
    // and the frame runs from 2 to 5. QRect's second corner is inclusive, hence 4 and 149 for
    // edges at 5 and 150.
    EXPECT_EQ(dialog.CropFrame(), QRect(QPoint(2, 5), QPoint(4, 149)));
    EXPECT_EQ(dialog.Preview()->scanFrame[0], 2);
    EXPECT_EQ(dialog.Preview()->scanFrame[2], 5);
    // With no button held the move leaves the frame alone and only picks the cursor; x = 2 is now
    // the left edge.
    dialog.MouseMove(origin + QPoint(2, 70), false);
    EXPECT_EQ(dialog.CursorShape(), Qt::SizeHorCursor);

    // The frame becomes inches of the bed, which the preview shows at 100 dpi.
    const ScanFrame frame = dialog.FrameFromCrop();
    // The tolerance of 0.02 * d inches equals two preview pixels.
    EXPECT_NEAR(frame.left, 2.0 * d / 100, 0.02 * d);
    EXPECT_NEAR(frame.bottom, 150.0 * d / 100, 0.02 * d);
    Child<QCheckBox>(dialog, 1042)->click();
    EXPECT_TRUE(dialog.CropFrame().isNull());
}

TEST_F(ScanDialogTest, FinalScansProposeResolutionsFromTheStaffSpacing)
{
    struct Case {
        int spacing, resolution, proposal;
    };
    // The first two cases match the rules tested above. The last is already at 150 dpi, the lowest
    // value proposed there, so its wide spacing raises no question.
    for (const Case& c : {Case{30, 300, 230}, Case{18, 300, 380}, Case{20, 300, 0}, Case{24, 300, 0}, Case{28, 150, 0}}) {
        settings.SetSettingInt(209, c.resolution);
        FeedStaves(c.spacing, 1000, 1300);
        // A fresh script for each case hides the fixture's one, so the message count starts at
        // zero every time.
        CScriptedMessages answers;
        answers.Answer(IDCANCEL); // Ignore
        CScanDlg dialog(&settings);
        dialog.OnFinalScan();
        EXPECT_EQ(dialog.result(), 1) << c.spacing;
        EXPECT_EQ(dialog.PageCount(), 1);
        if (c.proposal == 0) {
            EXPECT_TRUE(answers.Messages().empty()) << c.spacing;
            continue;
        }
        ASSERT_EQ(answers.Messages().size(), 1u) << c.spacing;
        EXPECT_NE(answers.Messages()[0].text.find(std::to_string(c.proposal) + " dpi"), std::string::npos);
    }
}

TEST_F(ScanDialogTest, TwoResetsInARowEndTheAdvice)
{
    FeedStaves(30, 1000, 1300);
    // The pnm page keeps its spacing of 30 at every resolution, so each rescan looks too coarse
    // again: 300 leads to 230, and 230 * 23 / 30 is 176, cut to 170. A spacing of 30 would call
    // for yet another change at 170, but after two accepted proposals no third message may come.
    messages.Answer(IDOK);
    messages.Answer(IDOK);
    CScanDlg dialog(&settings);
    dialog.OnFinalScan();
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_NE(messages.Messages()[1].text.find("170 dpi"), std::string::npos);
    EXPECT_EQ(dialog.Resolution(), 170);
    EXPECT_EQ(dialog.PageCount(), 1);
    // release() takes the page out of its owner, so the test has to delete it.
    ImageRecord* page = dialog.TakePages()[0].release();
    EXPECT_EQ(GetImageYDpi(page), 170);
    DeleteImage(page);
}

TEST_F(ScanDialogTest, ContinuousScanningAsksAfterEveryPageAndStopsAt32)
{
    settings.SetSettingDword(208, kContinuous);
    devices.UsePnmPage(64, std::vector<uint8_t>(64 * 64, 200));
    CScanDlg dialog(&settings);
    int prompts = 0;
    std::function<void(CScanNextPage&)> next = [&](CScanNextPage& prompt) {
        ++prompts;
        prompt.done(1);
    };
    // Each OnFinalScan call scans one page. The bound of 40 lies above the limit of 32, so a
    // dialog that never stops fails the checks instead of looping forever.
    for (int page = 0; page < 40 && dialog.result() != 1; ++page) {
        // The 32nd page, index 31, ends the run without asking, so no handler is queued for it.
        if (page < 31)
            OnNextModal<CScanNextPage>(next);
        dialog.OnFinalScan();
        QApplication::processEvents();
    }
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.PageCount(), 32);
    EXPECT_EQ(prompts, 31);
}

TEST_F(ScanDialogTest, TheNextPagePromptFinishesOrDiscards)
{
    settings.SetSettingDword(208, kContinuous);
    devices.UsePnmPage(64, std::vector<uint8_t>(64 * 64, 200));
    CScanDlg cancelled(&settings);
    // The prompt's answers are 1 for another page, 2 to drop the whole run, including pages
    // already scanned, and 1024 to finish and keep them.
    OnNextModal<CScanNextPage>([](CScanNextPage& prompt) { prompt.done(1); });
    cancelled.OnFinalScan();
    OnNextModal<CScanNextPage>([](CScanNextPage& prompt) {
        EXPECT_EQ(Child<QLabel>(prompt, 1088)->text(), "2");
        prompt.done(2);
    });
    cancelled.OnFinalScan();
    EXPECT_EQ(cancelled.PageCount(), 0);
    EXPECT_NE(cancelled.result(), 1);

    CScanDlg finished(&settings);
    OnNextModal<CScanNextPage>([](CScanNextPage& prompt) { prompt.done(1024); });
    finished.OnFinalScan();
    EXPECT_EQ(finished.result(), 1);
    EXPECT_EQ(finished.PageCount(), 1);
}

TEST_F(ScanDialogTest, AFailedLaterPageKeepsThePagesOfTheRun)
{
    settings.SetSettingDword(208, kContinuous);
    settings.SetSettingInt(209, 150);
    // The third page fails: the device is gone, or (on request) a forced read status.
    struct Case {
        const char* status;
        bool notReady;
    };
    std::vector<Case> cases{{nullptr, true}};
    if (ForcedStatuses())
        cases.insert(cases.end(), {{"SANE_STATUS_CANCELLED", false}, {"SANE_STATUS_JAMMED", true}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status ? c.status : "no device");
        // Chosen anew for each case, since the one before may have left the missing device
        // selected.
        devices.UseTestDevice("Solid white");
        CScriptedMessages answers;
        answers.Answer(IDCANCEL); // "Scanner not ready.": Cancel
        CScanDlg dialog(&settings);
        for (int page = 0; page < 2; ++page) {
            OnNextModal<CScanNextPage>([](CScanNextPage& prompt) { prompt.done(1); });
            dialog.OnFinalScan();
        }
        if (c.status)
            ScannerOptionPresets()["read-return-value"] = c.status;
        else
            SetChosenScanner(kMissingDevice);
        dialog.OnFinalScan();
        // The presets are shared beyond this dialog, so a forced status left here would break the
        // next case's good pages.
        ScannerOptionPresets().erase("read-return-value");
        EXPECT_EQ(dialog.result(), 1) << c.status;
        EXPECT_EQ(dialog.PageCount(), 2) << c.status;
        // A cancelled read ends the run without message 24633, while a missing or jammed device
        // shows it; the two earlier pages are kept either way.
        EXPECT_EQ(answers.Shown(24633), c.notReady) << c.status;
        ASSERT_EQ(dialog.TakePages().size(), 2u);
    }
    // A run whose first page fails ends with nothing.
    SetChosenScanner(kMissingDevice);
    CScanDlg first(&settings);
    first.OnFinalScan();
    EXPECT_EQ(first.result(), QDialog::Rejected);
    EXPECT_EQ(first.PageCount(), 0);
}

TEST_F(ScanDialogTest, AFailedPreviewBeforeANextPageKeepsThePages)
{
    settings.SetSettingDword(208, kContinuous);
    settings.SetSettingInt(209, 150);
    devices.UseTestDevice("Solid white");
    CScanDlg dialog(&settings);
    OnNextModal<CScanNextPage>([](CScanNextPage& prompt) { prompt.done(1); });
    dialog.OnFinalScan();
    SetChosenScanner(kMissingDevice);
    // The preview fails between two pages of an open run: the message appears, but the page
    // already scanned stays.
    dialog.OnPreview();
    EXPECT_TRUE(messages.Shown(24633));
    EXPECT_EQ(dialog.PageCount(), 1);
}

TEST_F(ScanDialogTest, SettingsAreSavedAtTheEndOfARun)
{
    settings.SetSettingDword(208, kCropping | 0x400);
    devices.UsePnmPage(64, std::vector<uint8_t>(64 * 64, 200));
    CScanDlg dialog(&settings);
    dialog.OnResetToDefault();
    Child<QCheckBox>(dialog, 1043)->click();
    OnNextModal<CScanNextPage>([](CScanNextPage& prompt) { prompt.done(1024); }); // Reset turned continuous on
    dialog.OnFinalScan();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(settings.GetSettingInt(209), 350);
    EXPECT_EQ(settings.GetSettingInt(210), -25);
    // The bit 0x400, set before the dialog was built, must survive the save alongside the bits
    // changed in the dialog.
    EXPECT_EQ(settings.GetSettingDword(208), kCropping | 0x400 | kDeskew | 0x20);
}

TEST_F(ScanDialogTest, SelectingAScannerStoresTheDevice)
{
    int advice = 0;
    OnNextModal<CSelectScannerDlg>([&](CSelectScannerDlg& dialog) {
        ++advice;
        // Ticking this box turns setting 214 off, so the second call below goes straight to the
        // list.
        dialog.findChild<QCheckBox*>("1041")->setChecked(true);
        OnNextModal<CScanSourceDlg>([](CScanSourceDlg& sources) {
            QListWidgetItem* pnm = nullptr;
            std::string listed;
            for (int i = 0; i < sources.List()->count(); ++i) {
                listed += sources.List()->item(i)->text().toStdString() + "; ";
                if (sources.List()->item(i)->text().endsWith("(pnm:1)"))
                    pnm = sources.List()->item(i);
            }
            // The list is closed even when the device is missing; returning with it open would
            // leave the modal loop waiting.
            if (!pnm) {
                ADD_FAILURE() << "listed: " << listed;
                sources.reject();
                return;
            }
            sources.List()->setCurrentItem(pnm);
            sources.accept();
        });
        dialog.done(1);
    });
    // Starting from 1 shows that choosing a scanner puts the setting back to 8.
    settings.SetSettingInt(216, 1);
    SelectScannerSource(&settings, nullptr);
    EXPECT_EQ(advice, 1);
    EXPECT_EQ(ChosenScanner(), "pnm:1");
    EXPECT_FALSE(settings.GetSettingBool(214));
    EXPECT_EQ(settings.GetSettingInt(216), 8);
    // Without the advice the list comes at once; Cancel keeps the device.
    OnNextModal<CScanSourceDlg>([](CScanSourceDlg& sources) { sources.reject(); });
    SelectScannerSource(&settings, nullptr);
    EXPECT_EQ(ChosenScanner(), "pnm:1");
}

TEST_F(ScanDialogTest, TheDeviceOptionsWindowSetsWhatTheUserChanged)
{
    FeedStaves(20, 200, 260);
    InstallScannerWindows(nullptr);
    const std::string other = devices.Folder().File("other.pgm");
    {
        std::ofstream out(other, std::ios::binary);
        out << "P5\n30 20\n255\n" << std::string(600, '\x80');
    }
    OnNextModal<CScanOptionsDlg>([&](CScanOptionsDlg& window) {
        EXPECT_NE(window.findChild<QLineEdit*>("filename"), nullptr);
        EXPECT_NE(window.findChild<QComboBox*>("resolution"), nullptr);
        EXPECT_TRUE(window.SetValue("filename", QString::fromStdString(other)));
        window.accept();
    });
    ImageRecord* page = nullptr;
    ASSERT_EQ(Acquire(nullptr, true, &page, true), 0);
    EXPECT_EQ(GetImageWidth(page), 30);
    // The accepted value stays in the presets, where later scans find it too.
    EXPECT_EQ(ScannerOptionPresets()["filename"], other);
    DeleteImage(page);
    OnNextModal<CScanOptionsDlg>([](CScanOptionsDlg& window) { window.reject(); });
    // Closing the window with reject gives -1, and ScanWasCancelled tells this apart from a failed
    // scan.
    EXPECT_EQ(Acquire(nullptr, true, &page, true), -1);
    EXPECT_TRUE(ScanWasCancelled());
    // The window and waiter hooks are global; clearing them keeps later tests from opening windows
    // nobody answers.
    SetScanOptionsWindow({});
    SetScanWaiter({});
}

} // namespace
