// Score documents: opening, refusing, reopening, saving, closing, undo and redo.

#include "AppFixture.h"

#include "EnfRender.h"
#include "PagesDrawn.h"
#include "dialogs/instruments/ui/AssociateDlg.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "support/ModalScript.h"
#include "support/TestPaths.h"

#include <QCheckBox>
#include <QTreeWidget>
#include "score/edit/EditTransaction.h"
#include "score/EnfWriter.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/VerticalEvent.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"

TEST_F(AppTest, OpeningAScoreShowsItsPagesAndRemembersThePathAndFolder)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTitle(), "sonatina.enf");
    EXPECT_FALSE(document->IsModified());
    // Setting 265 keeps the whole path and setting 266 the folder alone, with its closing slash.
    EXPECT_EQ(app.GetSettingString(265), document->GetPathName());
    EXPECT_EQ(app.GetSettingString(266), folder.Path().string() + "/");
    ASSERT_EQ(document->GetScore()->GetAllPages().size(), 2u);
    EXPECT_FALSE(messages.Shown(77)) << "a score without page images has nothing to associate";
    CMelvora4View* view = app.GetMainFrame()->ActiveView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetScoreDocument(), document);
    EXPECT_NE(app.GetMainFrame()->windowTitle().indexOf("sonatina.enf"), -1);
}

TEST_F(AppTest, OpeningMeasuresLyricsWithTheDocumentsOffscreenDevice)
{
    // One syllable for each of the four bars asked for below. Without lyrics there would be no
    // width to measure.
    const char* const syllables[] = {"la", "lo", "li", "lu"};
    const std::filesystem::path sung = folder.File("sung.enf");
    WriteBytes(sung, MakeSonatinaFile(4, syllables));
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(sung);
    ASSERT_NE(document, nullptr);
    CMeasure* measure = document->GetScore()->GetPart(0)->GetSystemManager().GetSystem(0)->GetMeasure(0);
    // Starting from null gives the first column of the bar.
    const CVerticalEventChunk* column = measure->FindNextVerticalEvent(nullptr);
    ASSERT_NE(column, nullptr);
    // The test asks for no layout itself, so the width has to be there from opening alone.
    EXPECT_GT(column->GetLyricWidth(0), 0);
}

// The reader lays the score out twice with the view's device; the document
// adds no passes of its own, and more passes would change nothing.
TEST_F(AppTest, OpeningLaysTheScoreOutTwiceAndMorePassesChangeNothing)
{
    CMelvora4App& app = StartQuiet();
    const std::string source = TestSourceDir();
    for (const std::string& path :
         {score, source + "/tests/fixtures/layout/sonatina.enf", source + "/specimens/three-parts.enf",
          source + "/specimens/three-parts-system.enf", source + "/specimens/sonatina-two-pages.enf"}) {
        CMelvora4Doc* document = app.OpenDocumentFile(path);
        ASSERT_NE(document, nullptr) << path;
        CScore& opened = *document->GetScore();
        // This has to be read before the RefreshParts calls below, which run layout passes of
        // their own.
        EXPECT_EQ(opened.GetLayoutCount(), 2) << path;
        CEnfWriteStream saved;
        WriteEnf(opened, saved);
        // The saved bytes and the drawn pages are both taken before the extra passes. Comparing
        // both catches a change that shows only on the page as well as one that shows only in the
        // file.
        const std::string drawn = PagesDrawn(opened);
        opened.RefreshParts(nullptr);
        opened.RefreshParts(nullptr);
        CEnfWriteStream again;
        WriteEnf(opened, again);
        EXPECT_EQ(again.Bytes(), saved.Bytes()) << path;
        EXPECT_EQ(PagesDrawn(opened), drawn) << path;
        app.CloseDocument(document);
    }
}

TEST_F(AppTest, ARefusedFileShowsTheReadersMessageAndLeavesNoDocumentAndTheFileAsItWas)
{
    const std::string cut = folder.File("cut.enf");
    // A copy, because TwoPageScore returns a shared static that the other tests use whole.
    std::vector<uint8_t> bytes = TwoPageScore();
    bytes.resize(bytes.size() / 2);
    WriteBytes(cut, bytes);
    CMelvora4App& app = StartQuiet();
    EXPECT_EQ(app.OpenDocumentFile(cut), nullptr);
    EXPECT_TRUE(messages.Shown(162));
    EXPECT_TRUE(app.GetDocuments().empty());
    EXPECT_EQ(app.GetMainFrame()->ActiveView(), nullptr);
    // `bytes` still holds what was written, so this shows that the refusal did not touch the file
    // on disk.
    EXPECT_EQ(ReadFileBytes(cut), bytes);
}

TEST_F(AppTest, OtherExtensionsAndFoldersCannotBeOpened)
{
    CMelvora4App& app = StartQuiet();
    const std::string text = folder.File("notes.txt");
    // The content is a valid score, so only the extension can be the reason for the refusal.
    WriteBytes(text, TwoPageScore());
    for (const std::string& path : {text, folder.Path().string(), folder.File("missing.enf")}) {
        // The count is taken afresh for each path, so that each refusal must add exactly one
        // message. A message left from the path before would otherwise pass for this one.
        const std::size_t shown = messages.Messages().size();
        EXPECT_EQ(app.OpenDocumentFile(path), nullptr) << path;
        ASSERT_EQ(messages.Messages().size(), shown + 1) << path;
        EXPECT_EQ(messages.Messages().back().id, 91316u);
    }
    EXPECT_TRUE(app.GetDocuments().empty());
}

TEST_F(AppTest, MusicXmlFilesOpenByEitherExtensionOfTheFormat)
{
    // One part with a single whole note: with divisions of 1 a quarter lasts 1, so the duration of
    // 4 fills four quarters. The part name is the value checked after loading.
    const std::string xml = "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\">"
                            "<part-name>Flute</part-name></score-part></part-list><part id=\"P1\"><measure>"
                            "<attributes><divisions>1</divisions></attributes><note><pitch><step>C</step>"
                            "<octave>5</octave></pitch><duration>4</duration><type>whole</type></note>"
                            "</measure></part></score-partwise>";
    CMelvora4App& app = StartQuiet();
    // The third name has capitals in its extension, so the match must not depend on case.
    for (const char* name : {"flute.xml", "flute.musicxml", "Flute.MusicXML"}) {
        const std::string path = folder.File(name);
        WriteBytes(path, std::vector<uint8_t>(xml.begin(), xml.end()));
        CMelvora4Doc* document = app.OpenDocumentFile(path);
        ASSERT_NE(document, nullptr) << name;
        // The name of the part in the file becomes the name of the staff.
        EXPECT_EQ(document->GetScore()->GetPart(0)->GetSystemManager().GetStaff(0)->GetName(), "Flute") << name;
        app.CloseDocument(document);
    }
}

TEST_F(AppTest, ReopeningAModifiedFileAsksAndNoKeepsTheOpenDocument)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    // Without an unsaved change there would be nothing to lose and no question to answer.
    ChangeTempo(*document, 77);
    ASSERT_TRUE(document->IsModified());
    messages.Answer(IDNO);
    // Another spelling of the same file.
    EXPECT_EQ(app.OpenDocumentFile(folder.Path().string() + "/./sonatina.enf"), document);
    EXPECT_TRUE(messages.Shown(26));
    EXPECT_EQ(app.GetDocuments().size(), 1u);
    // The edit exists only in memory, so a tempo of 77 shows that the file was not read again.
    EXPECT_EQ(Tempo(*document), 77);

    messages.Answer(IDYES);
    // Yes throws the edit away and loads the file again. From here on only `reloaded` is used, as
    // the earlier pointer belongs to the document that was replaced.
    CMelvora4Doc* reloaded = app.OpenDocumentFile(score);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    // The file was never saved with 77, so its own tempo is back. This relies on the generated
    // score having some other tempo.
    EXPECT_NE(Tempo(*reloaded), 77);
    EXPECT_FALSE(reloaded->IsModified());
}

TEST_F(AppTest, OpenTakesEveryChosenFileInOrderAndNothingOnCancel)
{
    CMelvora4App& app = StartQuiet();
    const std::string second = folder.File("second.enf");
    WriteBytes(second, TwoPageScore());
    std::string startFolder;
    // An empty list stands for Cancel. The callbacks hold `startFolder` by reference, so it is
    // declared outside them and outlives each dialog.
    app.SetOpenDialog([&](const std::string& at) {
        startFolder = at;
        return std::vector<std::string>{};
    });
    app.OnCommand(57601);
    EXPECT_TRUE(app.GetDocuments().empty());
    // A cancelled dialog leaves setting 177 at 0; the opening of files below changes it to 6.
    EXPECT_EQ(app.GetSettingInt(177), 0);
    app.SetOpenDialog([&](const std::string&) { return std::vector<std::string>{second, score}; });
    app.OnCommand(57601);
    ASSERT_EQ(app.GetDocuments().size(), 2u);
    // The documents stand in the order in which the dialog listed the files, not in the order in
    // which the files were made.
    EXPECT_EQ(app.GetDocuments()[0]->GetTitle(), "second.enf");
    EXPECT_EQ(app.GetDocuments()[1]->GetTitle(), "sonatina.enf");
    EXPECT_EQ(app.GetSettingInt(177), 6);
    // A third run, cancelled again, only to catch the folder that the dialog is offered after
    // files have been opened. The value from the first run is overwritten here.
    app.SetOpenDialog([&](const std::string& at) {
        startFolder = at;
        return std::vector<std::string>{};
    });
    app.OnCommand(57601);
    EXPECT_EQ(startFolder, folder.Path().string() + "/");
}

TEST_F(AppTest, SaveWritesTheScoreAndClearsTheModifiedFlag)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ChangeTempo(*document, 77);
    ASSERT_TRUE(document->IsModified());
    app.OnCommand(57603);
    EXPECT_FALSE(document->IsModified());
    // No answer is scripted, since the save has cleared the flag and closing has nothing to ask.
    // The close is needed so that the next open reads the file and does not return the open
    // document.
    app.CloseAllDocuments();
    CMelvora4Doc* again = app.OpenDocumentFile(score);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Tempo(*again), 77);
}

TEST_F(AppTest, AFailedSaveSaysSoAndKeepsTheOldFileAndTheFlag)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ChangeTempo(*document, 77);
    // The edit is in memory only, so these are the bytes from before it, and they must still be
    // there after the failed save.
    const std::vector<uint8_t> before = ReadFileBytes(score);
    // The target is a folder: the replacement cannot be renamed over it.
    const std::string blocked = folder.File("blocked.enf");
    // A folder under the very name of the target lets the new content be written but makes the
    // last step, the rename, fail.
    std::filesystem::create_directory(blocked);
    app.SetSaveDialog([&](const std::string&) { return blocked; });
    app.OnCommand(57604);
    EXPECT_TRUE(messages.Shown(91317));
    // A failed save must leave the document as it was: still modified, and still under its old
    // path, so that a later Save goes to the original file and not to the blocked name.
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(document->GetPathName(), std::filesystem::canonical(score).string());
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(ReadFileBytes(score), before);
    // The file written for the replacement must be cleared away after the failed rename, so no
    // name in the folder may contain ".tmp".
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(AppTest, SaveAsWithoutTheExtensionAddsIt)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    // The dialog is offered the document's present path. The name it returns has no extension, and
    // the document adds ".enf" before it writes and takes the new title.
    app.SetSaveDialog([&](const std::string& suggested) {
        EXPECT_EQ(suggested, document->GetPathName());
        return folder.File("copy");
    });
    app.OnCommand(57604);
    EXPECT_EQ(document->GetTitle(), "copy.enf");
    EXPECT_TRUE(std::filesystem::exists(folder.File("copy.enf")));
}

TEST_F(AppTest, ClosingAModifiedDocumentAsksYesNoCancel)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ChangeTempo(*document, 77);
    messages.Answer(IDCANCEL);
    // Cancel stops the close, so the document lives on and the same pointer can be used for the
    // next try.
    EXPECT_FALSE(app.CloseDocument(document));
    EXPECT_EQ(app.GetDocuments().size(), 1u);
    messages.Answer(IDNO);
    EXPECT_TRUE(app.CloseDocument(document));
    EXPECT_TRUE(app.GetDocuments().empty());
    EXPECT_EQ(app.GetMainFrame()->ActiveView(), nullptr);

    // A close that went through destroys the document, so the pointer has to be fetched again
    // before any further use.
    document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    EXPECT_NE(Tempo(*document), 77) << "No saved nothing";
    ChangeTempo(*document, 88);
    // Yes saves before it closes. The 88 read back from the file below is the proof, as 77 was
    // dropped by No.
    messages.Answer(IDYES);
    EXPECT_TRUE(app.CloseDocument(document));
    document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(Tempo(*document), 88);
}

TEST_F(AppTest, UndoAndRedoActOnTheHistoryAndFollowItsState)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    const int original = Tempo(*document);
    ChangeTempo(*document, 77);
    app.GetMainFrame()->UpdateCommands();
    app.OnCommand(57643);
    EXPECT_EQ(Tempo(*document), original);
    // The history held one step, the tempo change, so a single undo empties it.
    EXPECT_FALSE(document->GetHistory().CanUndo());
    app.OnCommand(57643); // nothing left: no change
    EXPECT_EQ(Tempo(*document), original);
    app.OnCommand(57644);
    EXPECT_EQ(Tempo(*document), 77);
    // Redo brings the change back, so the document differs from its file again.
    EXPECT_TRUE(document->IsModified());
}

// Writes specimens/sonatina-two-pages.enf in the working folder for a look
// at the program (scripts/run on it); the file opens with two pages.
TEST_F(AppTest, TheTwoPageSpecimenOpens)
{
    // The working folder and not the test's temporary one, since these files are meant to stay
    // after the run. Each run writes over those of the last.
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    const std::string file = (specimens / "sonatina-two-pages.enf").string();
    WriteBytes(file, TwoPageScore());
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(file);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetScore()->GetAllPages().size(), 2u);
    std::cout << "specimen: " << file << "\n";

    // The same score with its first page rendered at 150 dots per inch as its scanned image.
    const EnfRenderResult rendered = RenderEnfFile(file, specimens.string(), 150);
    // Stops here when nothing was rendered, because files.front() below needs at least one file.
    ASSERT_TRUE(rendered.ok && !rendered.files.empty()) << rendered.message;
    QImage scan(QString::fromStdString(rendered.files.front()));
    ASSERT_FALSE(scan.isNull());
    scan = scan.convertToFormat(QImage::Format_Grayscale8);
    // Qt counts dots per metre: 150 dots per inch / 0.0254 metres = 5905.5, rounded to 5906. The
    // value must match the resolution given to RenderEnfFile, or the scan would claim another
    // paper size.
    scan.setDotsPerMeterX(5906);
    scan.setDotsPerMeterY(5906);
    const std::string image = (specimens / "sonatina-page1-scan.bmp").string();
    ASSERT_TRUE(scan.save(QString::fromStdString(image), "BMP"));
    // The image is named without a folder: the score finds it beside itself in any checkout.
    const std::string withScan =
        ScoreWithPageImage("sonatina-page1-scan.bmp", (specimens / "sonatina-with-scan.enf").string());
    std::cout << "specimen: " << withScan << "\n";
}


TEST_F(AppTest, InvalidImageAssociationsWarnUnlessTheLoadIsQuietAndTheFrameOpensSplit)
{
    // page1.tif is never made, so the score names an image that is not there. That is what makes
    // the association invalid.
    const std::string path = ScoreWithPageImage(folder.File("page1.tif"), folder.File("with-image.enf"));
    CMelvora4App& app = StartQuiet();
    // With this flag set the load is quiet: the score opens as usual but message 77 stays away.
    app.SetRequestFlags(0x400);
    ASSERT_NE(app.OpenDocumentFile(path), nullptr);
    EXPECT_FALSE(messages.Shown(77));
    // The document has to be closed first, or the second call would find it open and not load it
    // again. The flags stay set until changed, so they are put back to 0 as well.
    app.CloseAllDocuments();
    app.SetRequestFlags(0);
    CMelvora4Doc* document = app.OpenDocumentFile(path);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(messages.Shown(77));
    CEMFFrame* frame = app.GetMainFrame()->FrameOf(document);
    ASSERT_NE(frame, nullptr);
    // The frame splits because the page names an image, even though the file is missing: one pane
    // for the score and one for the image.
    EXPECT_EQ(frame->GetSplitter().PaneCount(), 2);
    EXPECT_NE(frame->GetSplitter().ImagePane(), nullptr);
}

TEST_F(AppTest, TheLastOpenedScoreReopensFromTheTaskWindowsCommand)
{
    CMelvora4App& app = StartQuiet();
    app.OnCommand(63529); // nothing opened yet: nothing to reopen
    EXPECT_TRUE(app.GetDocuments().empty());
    ASSERT_NE(app.OpenDocumentFile(score), nullptr);
    // The command has only the remembered path to go by, and it must outlast the close in the next
    // line.
    EXPECT_EQ(app.GetSettingString(265), score);
    EXPECT_TRUE(app.CloseDocument(app.GetDocuments().front().get()));
    app.OnCommand(63529);
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    EXPECT_EQ(app.GetDocuments().front()->GetTitle(), "sonatina.enf");
}

TEST_F(AppTest, AssociatingAnImageGivesThePageItsImageAndSplitsTheFrame)
{
    CMelvora4App& app = StartQuiet();
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    CEMFFrame* frame = app.GetMainFrame()->FrameOf(document);
    ASSERT_NE(frame, nullptr);
    // A score without images starts with one pane, so the two panes at the end come from the
    // association.
    ASSERT_EQ(frame->GetSplitter().PaneCount(), 1);
    const std::string image = folder.File("scan.bmp");
    QImage scan(200, 280, QImage::Format_Mono);
    scan.fill(1);
    ASSERT_TRUE(scan.save(QString::fromStdString(image), "BMP"));

    // Counted inside the dialog and compared after it, since the dialog is gone once the command
    // returns.
    int rows = 0;
    // Set up before the command, because OnCommand blocks in the modal dialog until accept is
    // called.
    WhenModalShows<CAssociateDlg>([&](CAssociateDlg& dialog) {
        rows = dialog.PageList()->topLevelItemCount();
        // Takes the place of the file picker, which would otherwise wait for a person. The image
        // must be loaded before OnAssociate has anything to give to the page.
        dialog.chooseFiles = [&] { return std::vector<std::string>{image}; };
        dialog.OnLoadImage();
        dialog.OnAssociate();
        // Unticking the box before accept is what turns setting 96 off, as checked at the end.
        dialog.PreviewBox()->setChecked(false);
        dialog.accept();
    });
    app.OnCommand(32814);
    EXPECT_EQ(rows, document->GetScore()->GetPart(0)->GetPageCount()) << "a row per page of the score";
    std::string path;
    int32_t page = 0;
    // Page 0 is the first page. `path` and `page` are filled by the call, so they mean something
    // only when it returns true, hence the ASSERT.
    ASSERT_TRUE(document->GetScore()->GetPart(0)->GetPageImageInfo(0, path, page));
    EXPECT_EQ(path, image);
    EXPECT_EQ(frame->GetSplitter().PaneCount(), 2);
    EXPECT_FALSE(app.GetSettingBool(96));
    EXPECT_TRUE(document->IsModified());
}
