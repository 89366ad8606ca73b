// Recognize: the page list dialog, the run into a new score document, its
// name, and the system report the view shows once.

#include "AppFixture.h"

#include <QCheckBox>

#include "app/ImageDocuments.h"
#include "app/ProgressJob.h"
#include "EnfRender.h"
#include "dialogs/palettes/PaletteSet.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "recognition/driver/ui/RecognitionDlg.h"
#include "recognition/driver/ui/SummaryAfterRecogDlg.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "support/ModalScript.h"
#include "support/TestPaths.h"

namespace {

std::string Page(const char* name) { return TestSourceDir() + "/tests/fixtures/pages/" + name; }

// One staff of one bar as it plays: the key in force, then each note's
// onset, sounding pitch and duration code, a rest's with pitch -1.
std::string Bar(const CMeasure& measure)
{
    const CKeySignatureChunk* key = measure.GetKeySignature();
    std::string text = "key " + std::to_string(key ? key->GetMidiKey() : 0) + ":";
    for (CVerticalEventChunk* column : measure.GetVerticalEvents())
        for (int slot = 0; slot < CDurationChunk::kVoiceSlots; ++slot) {
            const CDurationChunk* chunk = column->GetVoiceChunk(slot);
            if (!chunk)
                continue;
            const std::string value = "/" + std::to_string(chunk->GetParam(CDurationChunk::kParamDurationCode));
            const auto* stem = dynamic_cast<const CStemChunk*>(chunk);
            if (!stem)
                text += " " + std::to_string(column->GetTime()) + ":-1" + value;
            else
                for (const auto& head : stem->GetHeads())
                    text += " " + std::to_string(column->GetTime()) + ":" + std::to_string(head->GetMidiPitch(false)) + value;
        }
    return text;
}

// Every staff of every bar, bar by bar.
std::vector<std::string> Bars(const CScore& score)
{
    std::vector<std::string> bars;
    const CSystemManager& grid = score.GetPart(0)->GetSystemManager();
    for (int index = 0; index < grid.GetSystemCount(); ++index)
        for (int slot = 0; slot < grid.GetSystem(index)->GetMeasureCount(); ++slot)
            bars.push_back("bar " + std::to_string(index + 1) + " staff " + std::to_string(slot) + " "
                           + Bar(*grid.GetSystem(index)->GetMeasure(slot)));
    return bars;
}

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

namespace {

// A score file read into a model of its own.
std::unique_ptr<CScoreDocModel> ReadScore(const std::string& path)
{
    auto model = std::make_unique<CScoreDocModel>();
    model->SetScore(std::make_unique<CScore>(0, model.get()));
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CEnfReadStream stream(bytes, 0, model.get());
    EXPECT_TRUE(model->GetScore()->LoadEnf(model.get(), stream)) << path;
    return model;
}

// Recognize on one page file, as the menu command runs it: what the page
// holds against the score it was drawn from, its lines of bars on one page
// and its bar numbers.
void ExpectRecognisedAsDrawn(CMelvora4App& app, const std::string& page, const CScore& drawn,
                             const std::vector<int>& lines)
{
    SCOPED_TRACE(page);
    OnNextModal<CRecognitionDlg>([&](CRecognitionDlg& dialog) {
        ASSERT_EQ(dialog.AddFileToList(page), 1);
        dialog.accept();
    });
    app.OnCommand(32863); // Recognize
    CMelvora4Doc* document = app.GetMainFrame()->ActiveDocument();
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->GetScore(), nullptr);
    const CScore& score = *document->GetScore();
    EXPECT_EQ(Bars(score), Bars(drawn));

    const CPart& part = *score.GetPart(0);
    ASSERT_EQ(part.GetPageCount(), 1);
    const CScorePage& first = *part.GetPage(0);
    std::vector<int> found;
    for (int line = 0; line < first.GetLineCount(); ++line)
        found.push_back(first.GetLine(line)->GetSystemCount());
    EXPECT_EQ(found, lines);
    const CSystemManager& grid = part.GetSystemManager();
    for (int index = 0; index < grid.GetSystemCount(); ++index)
        EXPECT_EQ(grid.GetSystem(index)->GetBarNumber(), index + 1);
    document->SetModifiedFlag(false);
    app.CloseDocument(document);
}

} // namespace

// The sample page the program opens first, drawn from the sonatina, and the
// sonatina saved as PDF: every note and key read, three lines of two bars.
TEST_F(RecognitionEntryTest, SamplePageReadsAsItWasDrawn)
{
    const std::string sonatina = TestSourceDir() + "/tests/fixtures/layout/sonatina.enf";
    const auto drawn = ReadScore(sonatina);
    CMelvora4App& app = Start();
    app.SetSettingString(266, folder.Path().string());
    app.SetSettingBool(545, false); // no offer to open the converted PDF page first
    const std::string pdf = folder.File("sonatina.pdf");
    CMelvora4Doc* source = app.OpenDocumentFile(sonatina);
    ASSERT_NE(source, nullptr);
    ProcessEvents();
    ASSERT_TRUE(app.GetMainFrame()->ActiveView()->SaveAsPdf(pdf));
    app.CloseDocument(source);

    for (const std::string& page : {TestDataDir() + "/Chorale.tif", pdf})
        ExpectRecognisedAsDrawn(app, page, *drawn->GetScore(), {2, 2, 2});
}

// Bar 4 of the sonatina in C major: the naturals after its barline cancel the
// key there, not at the start of the line.
TEST_F(RecognitionEntryTest, NaturalsAloneCancelTheKeyInTheirOwnBar)
{
    const std::string changed = folder.File("naturals.enf");
    {
        const auto model = ReadScore(TestSourceDir() + "/tests/fixtures/layout/sonatina.enf");
        CSystem* bar = model->GetScore()->GetPart(0)->GetSystemManager().GetSystem(3);
        for (int slot = 0; slot < bar->GetMeasureCount(); ++slot)
            bar->GetMeasure(slot)->SetKeySignatureUndoable(nullptr, 0, kFlatKind, false);
        ASSERT_TRUE(SaveEnf(*model->GetScore(), changed));
    }
    const EnfRenderResult drawnPage = RenderEnfFile(changed, folder.File("drawn"), 300);
    ASSERT_TRUE(drawnPage.ok && !drawnPage.files.empty()) << drawnPage.message;
    QImage bits = QImage(QString::fromStdString(drawnPage.files.front())).convertToFormat(QImage::Format_Mono);
    bits.setDotsPerMeterX(11811);
    bits.setDotsPerMeterY(11811);
    const std::string page = folder.File("naturals.bmp");
    ASSERT_TRUE(bits.save(QString::fromStdString(page), "BMP"));

    const auto drawn = ReadScore(changed);
    CMelvora4App& app = Start();
    app.SetSettingString(266, folder.Path().string());
    ExpectRecognisedAsDrawn(app, page, *drawn->GetScore(), {2, 2, 2});
}
