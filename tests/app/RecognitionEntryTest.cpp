// Recognize: the page list dialog, the run into a new score document, its
// name, and the system report the view shows once.

#include "AppFixture.h"

#include <QCheckBox>

#include "app/ImageDocuments.h"
#include "app/ProgressJob.h"
#include "dialogs/palettes/PaletteSet.h"
#include "recognition/run/ui/RecognitionDlg.h"
#include "recognition/run/ui/SummaryAfterRecogDlg.h"
#include "score/Part.h"
#include "score/SystemManager.h"
#include "support/ModalScript.h"
#include "support/TestPaths.h"

namespace {

std::string Page(const char* name) { return TestSourceDir() + "/tests/fixtures/pages/" + name; }

class RecognitionEntryTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        CProgressJob::SetSynchronous(true);
    }
    void TearDown() override
    {
        CProgressJob::SetSynchronous(false);
        AppTest::TearDown();
    }
};

} // namespace

TEST_F(RecognitionEntryTest, CancelledDialogLeavesNoDocumentAndClearsTheRequests)
{
    CMelvora4App& app = Start();
    app.SetRequestFlags(0x20 | 0x8000 | 0x40000);
    const int recognitions = app.GetSettingInt(144);
    OnNextModal<CRecognitionDlg>([](CRecognitionDlg& dialog) { dialog.reject(); });
    app.OnCommand(32863); // Recognize
    EXPECT_EQ(app.GetMainFrame()->ActiveDocument(), nullptr);
    EXPECT_EQ(app.GetRequestFlags(), 0x40000u) << "mask 0xA033 cleared, the rest kept";
    EXPECT_EQ(app.GetSettingInt(144), recognitions);
}

TEST_F(RecognitionEntryTest, RecognisedScoreIsNamedProposedOnFirstSaveAndReportedOnce)
{
    CMelvora4App& app = Start();
    app.SetSettingString(266, folder.Path().string());
    app.SetPrefBool(8249, true);
    CPaletteSet::Get().SetModeBits(0x800000 | 0x400000, 0x800000 | 0x400000);
    const int recognitions = app.GetSettingInt(144);
    OnNextModal<CRecognitionDlg>([](CRecognitionDlg& dialog) {
        ASSERT_EQ(dialog.AddFileToList(Page("bars-2x4.tif")), 1);
        dialog.accept();
    });
    app.OnCommand(32863); // Recognize

    CMelvora4Doc* document = app.GetMainFrame()->ActiveDocument();
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->GetScore(), nullptr);
    EXPECT_GT(document->GetScore()->GetPart(0)->GetSystemManager().GetStaffCount(), 0);
    EXPECT_TRUE(document->IsRecognized());
    EXPECT_EQ(app.GetSettingInt(144), recognitions + 1);
    EXPECT_EQ(CPaletteSet::Get().GetMode() & 0xC00000u, 0u) << "auto-beam and auto-space off";
    EXPECT_EQ(app.GetRequestFlags() & 0x1u, 0u);
    EXPECT_EQ(document->GetTitle(), "bars-2x4.enf");
    EXPECT_TRUE(document->GetPathName().empty()) << "a file of that name may exist";

    // The first Save asks, with the name proposed.
    std::string suggested;
    app.SetSaveDialog([&](const std::string& name) {
        suggested = name;
        return std::string();
    });
    EXPECT_FALSE(app.SaveDocument(document, false));
    EXPECT_EQ(suggested, folder.File("bars-2x4.enf"));

    // The system report shows once; its check box turns it off for later scores.
    CMelvora4View* view = app.GetMainFrame()->ActiveView();
    ASSERT_NE(view, nullptr);
    int shown = 0;
    OnNextModal<CSummaryAfterRecogDlg>([&](CSummaryAfterRecogDlg& dialog) {
        ++shown;
        dialog.CheckBox()->setChecked(true);
        dialog.End(CSummaryAfterRecogDlg::kOpenScore);
    });
    view->RunStepsAfterRecognition();
    view->RunStepsAfterRecognition();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(document->IsPostRecognitionDone());
    EXPECT_FALSE(app.GetPrefBool(8249));
}
