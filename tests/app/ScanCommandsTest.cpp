/*
 * Drives the scan commands against SANE's software devices, with scripts answering the dialogs in
 * place of a user. Each test sets up its devices first, then stores the scanner settings and
 * starts the program. Where a scan is run, the dialog script is registered before ID_ACQUIRE is
 * sent, because the dialogs open and close within that command. The scanned pages are then checked
 * in the image document.
 */
#include "AppFixture.h"

#include <QPushButton>

#include "app/ImageDocuments.h"
#include "images/ImageDoc.h"
#include "images/ImageRecord.h"
#include "images/Scanner.h"
#include "images/ui/ScanDialogs.h"
#include "support/ModalScript.h"
#include "support/SaneDevices.h"

namespace {

class ScanCommandsTest : public AppTest {
protected:
    // Both settings go into the profile before the program starts, so that it comes up with them.
    void StartWithScanner(uint32_t flags)
    {
        WriteProfileSetting(215, 0); // no source selection before the first scan
        WriteProfileSetting(208, flags);
        app = &StartQuiet();
    }
    // Gives null for no document and for several, so one null check in a test covers both. The
    // list keeps ownership of the document.
    CImageDoc* OnlyImageDocument() const
    {
        const auto& documents = app->GetImageDocuments()->Documents();
        return documents.size() == 1 ? documents[0].get() : nullptr;
    }
    void WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 500 && !done(); ++i)
            ProcessEvents(10);
    }
};

TEST_F(ScanCommandsTest, WithoutADeviceAcquireIsOnAndEndsNotReady)
{
    CSaneDevices none(std::vector<std::string>{}, false);
    StartWithScanner(0x10);
    EXPECT_TRUE(IsMenuCommandEnabled(*app->GetMainFrame(), 32867));
    EXPECT_TRUE(IsMenuCommandEnabled(*app->GetMainFrame(), 32868));
    bool shown = false;
    // A script whose dialog never opens simply does not run, so the flag is needed to show that it
    // did.
    WhenModalShows<CScanDlg>([&](CScanDlg& dialog) {
        shown = true;
        dialog.OnFinalScan();
    });
    messages.Answer(IDCANCEL);
    app->OnCommand(ID_ACQUIRE);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages.Shown(24633));
    EXPECT_TRUE(app->GetImageDocuments()->Documents().empty());
}

TEST_F(ScanCommandsTest, AScanOpensInTheImageEditor)
{
    CSaneDevices devices({"test", "pnm"}, false);
    devices.UsePnmPage(600, RenderStaves(600, 780, 23));
    StartWithScanner(0x10);
    WhenModalShows<CScanDlg>([&](CScanDlg& dialog) {
        // The script for the next dialog is registered before OnFinalScan, which brings that
        // dialog up. Result 1024 ends the scan with the page taken.
        WhenModalShows<CPostScanDlg>([](CPostScanDlg& post) { post.done(1024); });
        dialog.OnFinalScan();
    });
    app->OnCommand(ID_ACQUIRE);
    CImageDoc* document = OnlyImageDocument();
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->GetPageCount(), 1);
    const ImageRecord* page = document->GetPage(0);
    ASSERT_NE(page, nullptr);
    // A grey scan stays grey, as scanned: white paper, black staff lines.
    EXPECT_EQ(GetImageKind(page), IMAGE_GREY);
    EXPECT_GT(GetImageRow(page, 0)[0], 200);
    // 780 / 8 is row 97, and column 300 is the middle of the page's 600, a point where a drawn
    // staff line runs. Row 0 above is blank margin.
    EXPECT_LT(GetImageRow(page, 780 / 8)[300], 60);
    EXPECT_FALSE(messages.Shown(24633));
}

TEST_F(ScanCommandsTest, TheScannersInterfaceLoopKeepsPagesWhenTheFeederEmpties)
{
    CSaneDevices devices({"test", "pnm"}, false);
    devices.UseTestDevice("Solid white");
    // Bit 0x8 selects the scanner's own interface, so CScanOptionsDlg comes up here in place of
    // CScanDlg.
    StartWithScanner(0x10 | 0x8);
    app->GetMainFrame()->UpdateCommands();
    int windows = 0;
    // Kept in a named std::function because the script registers itself again for the next window.
    // Windows 1 and 2 each scan a page and go on with 1025; window 3 finds the feeder empty and
    // ends with 1024.
    std::function<void(CScanOptionsDlg&)> scan = [&](CScanOptionsDlg& window) {
        ++windows;
        // Makes the test device report an empty feeder when it is read, so the third scan brings
        // no page.
        if (windows == 3)
            window.SetValue("read-return-value", "SANE_STATUS_NO_DOCS");
        if (windows < 3)
            WhenModalShows<CPostScanUIDlg>([&](CPostScanUIDlg& post) {
                WhenModalShows<CScanOptionsDlg>(scan);
                post.done(1025);
            });
        else
            WhenModalShows<CPostScanUIDlg>([](CPostScanUIDlg& post) {
                // With no paper left, going on must not be offered; finishing still is.
                EXPECT_FALSE(post.findChild<QPushButton*>("1025")->isEnabled());
                post.done(1024);
            });
        window.accept();
    };
    WhenModalShows<CScanOptionsDlg>(scan);
    app->OnCommand(ID_ACQUIRE);
    EXPECT_EQ(windows, 3);
    CImageDoc* document = OnlyImageDocument();
    ASSERT_NE(document, nullptr);
    // The two pages scanned before the feeder emptied are kept, and the empty feeder is not
    // reported as an error.
    EXPECT_EQ(document->GetPageCount(), 2);
    EXPECT_FALSE(messages.Shown(24633));
}

TEST_F(ScanCommandsTest, TheInterfaceSwitchesSetTheFlag)
{
    CSaneDevices devices({"test"}, false);
    // 406 is 0x196, in which bit 0x8 is clear. Switching the interface on must give 414 and
    // switching it off 406 again, with the other bits untouched.
    StartWithScanner(406);
    CMainFrame& frame = *app->GetMainFrame();
    app->OnCommand(32950);
    EXPECT_EQ(app->GetSettingDword(208), 406u | 0x8);
    frame.UpdateCommands();
    app->OnCommand(32949);
    EXPECT_EQ(app->GetSettingDword(208), 406u);
    EXPECT_NE(app->GetRequestFlags() & 0x1000, 0u);
}

} // namespace
