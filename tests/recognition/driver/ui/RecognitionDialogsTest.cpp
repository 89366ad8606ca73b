// The dialogs before and after a run, offscreen with scripted answers: the
// page list, its buttons and options, Save As, PDF pages, the part name,
// the preview and the system report.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/pdf/PdfToTiff.h"
#include "images/ui/PreviewWnd.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/page/SyntheticPage.h"
#include "recognition/driver/ui/RecognitionDlg.h"
#include "recognition/driver/ui/SummaryAfterRecogDlg.h"
#include "settings/PropertiesOwner.h"
#include "settings/SettingsSchemas.h"
#include "support/TestSupport.h"
#include "support/WidgetsEnvironment.h"
#include "support/TestPaths.h"

namespace {

// Drives the page list dialog, the system report and the page preview without a user, checking
// list rows, button states, stored settings and drawn pixels. Most dialog tests build a fresh
// settings owner, a scripted host and an empty page list, then call the dialog's handlers
// directly. The host supplies the answers and records the questions. The page list receives
// entries only through an accepted dialog, so it is read after accept. This registration runs
// during static initialization, before the first test starts, and gtest takes ownership of the
// environment object, so nothing here deletes it.
[[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);

// Fixed answers for the lookups that the settings schema may make while it is being defined, so
// that the definition does not depend on the machine running the tests.
class CSchemaServices : public IApplicationSchemaServices {
public:
    std::string GetPersonalFolderPath() const override { return "/tmp/"; }
    std::string FindDefaultVstInstrument() const override { return {}; }
    uint32_t GetNoteKeyCode(int) const override { return 0; }
    int DefaultVelocityOfDynamic(int) const override { return 64; }
};

// Member order matters: the profile is constructed before the owner and destroyed after it, so it
// is in place for the owner's whole life. The services object is a temporary that lasts only until
// DefineApplicationSchema returns.
struct Settings {
    CTempProfile profile;
    IPropertiesOwner owner;
    Settings() { DefineApplicationSchema(owner, CSchemaServices()); }
};

// Plays the user for the dialog. Each method reads its answer from a public field at the moment of
// the call, so a test can change an answer between two steps on the same dialog. What the dialog
// passes in is stored for later checks.
class CScriptedHost : public IRecognitionDialogHost {
public:
    std::vector<std::string> ChooseImageFiles(const std::string&) override { return files; }
    std::string ChooseSavePath(bool* group4) override {
        // The out pointer is optional, so it is tested before the write.
        if (group4) *group4 = saveGroup4;
        return savePath;
    }
    int AskWithCheckBox(const std::string& text, const std::string&, const std::string&, bool* checked) override {
        // The question is recorded before the answer is given, so the size of asked tells how
        // often the dialog asked.
        asked.push_back(text);
        if (checked) *checked = tick;
        return answer;
    }
    void OpenInImageEditor(const std::string& path) override { opened.push_back(path); }
    bool AskPartName(std::string& name) override {
        proposed = name;
        // With no scripted name the dialog's own proposal stays in place, as if the user had
        // simply confirmed it.
        if (!partName.empty()) name = partName;
        return true;
    }
    void AddToRecentFiles(const std::string& path) override { recent.push_back(path); }

    std::vector<std::string> files, recent, opened, asked;
    std::string savePath, partName, proposed;
    bool saveGroup4 = true;
    bool tick = false;
    int answer = IDNO;
};

std::string Fixture(const char* name) { return TestSourceDir() + "/tests/fixtures/pages/" + name; }

// Builds a three-page TIFF by saving one fixture page three times. The same record pointer fills
// all three slots, and the shell it was taken from stays in scope until the save is done. A failed
// save marks the test as failed but still returns the path.
std::string WriteThreePages(const CTempFolder& folder) {
    int code = 0;
    ShellPtr shell(LoadImageShell(Fixture("bars-2x4.tif").c_str(), &code));
    const ImageRecord* page = GetShellImage(shell.get(), 0);
    const ImageRecord* pages[] = {page, page, page};
    const std::string path = folder.File("song.tif");
    EXPECT_EQ(SaveImages(path.c_str(), pages, 3, FORMAT_TIFF_G4), 0);
    return path;
}

std::vector<std::string> Texts(const QListWidget* list) {
    std::vector<std::string> texts;
    for (int r = 0; r < list->count(); ++r) texts.push_back(list->item(r)->text().toStdString());
    return texts;
}

TEST(RecognitionDialog, FilesAddOneEntryPerPage) {
    CTempFolder folder;
    Settings settings;
    CScriptedHost host;
    CRecogList pages;
    CRecognitionDlg dialog(host, settings.owner, pages);
    EXPECT_EQ(dialog.AddFileToList(WriteThreePages(folder)), 3);
    EXPECT_EQ(dialog.AddFileToList(Fixture("piano.tif")), 1);
    EXPECT_EQ(Texts(dialog.List()), (std::vector<std::string>{"song.tif p  1", "song.tif p  2", "song.tif p  3", "piano.tif"}));
    // Rows count from 0 and page numbers from 1, so row 2 is page 3.
    EXPECT_EQ(dialog.ItemAt(2)->PageNumber(), 3);
}

TEST(RecognitionDialog, DroppedFilesJoinTheListAndOtherDataIsRefused) {
    CTempFolder folder;
    Settings settings;
    CScriptedHost host;
    CRecogList pages;
    CRecognitionDlg dialog(host, settings.owner, pages);
    // Sends one drag event straight to the dialog and tells whether it was accepted. sendEvent
    // delivers synchronously, so the event and its mime data need to live only for the call.
    const auto drag = [&](QMimeData& mime, QEvent::Type type) {
        std::unique_ptr<QDropEvent> event;
        if (type == QEvent::DragEnter)
            event = std::make_unique<QDragEnterEvent>(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        else
            event = std::make_unique<QDropEvent>(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that a true result can come only from the handling of the event.
        event->setAccepted(false);
        QCoreApplication::sendEvent(&dialog, event.get());
        return event->isAccepted();
    };
    EXPECT_TRUE(dialog.acceptDrops());
    QMimeData text;
    text.setText("song.tif");
    EXPECT_FALSE(drag(text, QEvent::DragEnter));
    EXPECT_FALSE(drag(text, QEvent::Drop));
    QMimeData remote;
    // A URL alone is not enough: this one has no local path, so the drop is refused and the list
    // stays empty.
    remote.setUrls({QUrl("https://example.org/song.tif")});
    EXPECT_FALSE(drag(remote, QEvent::Drop));
    EXPECT_EQ(dialog.List()->count(), 0);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(WriteThreePages(folder))),
                   QUrl::fromLocalFile(QString::fromStdString(Fixture("piano.tif")))});
    // The enter event only has to be accepted. The list checked after the drop holds each page
    // once, so entering adds no rows of its own.
    EXPECT_TRUE(drag(files, QEvent::DragEnter));
    EXPECT_TRUE(drag(files, QEvent::Drop));
    EXPECT_EQ(Texts(dialog.List()), (std::vector<std::string>{"song.tif p  1", "song.tif p  2", "song.tif p  3", "piano.tif"}));
}

TEST(RecognitionDialog, AnUnsupportedFileIsRefusedWithItsPathAsCaption) {
    CTempFolder folder;
    const std::string path = folder.File("notes.txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // dialog opens the file.
    std::ofstream(path) << "not an image";
    Settings settings;
    CScriptedHost host;
    CRecogList pages;
    CRecognitionDlg dialog(host, settings.owner, pages);
    CScriptedMessages messages;
    EXPECT_EQ(dialog.AddFileToList(path), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text,
              "It appears you are trying to recognize an image in unsupported format.\n"
              "Please convert the image to grayscale TIFF and try again.");
    EXPECT_EQ(messages.Messages()[0].caption, path);
    EXPECT_EQ(dialog.List()->count(), 0);
}

TEST(RecognitionDialog, BeginRecognitionNeedsAllGroupsOrAllPages) {
    CTempFolder folder;
    Settings settings;
    CScriptedHost host;
    host.partName = "Violin";
    CRecogList pages;
    CRecognitionDlg dialog(host, settings.owner, pages);
    QPushButton* begin = dialog.Button(1);
    EXPECT_FALSE(begin->isEnabled());  // empty list
    EXPECT_FALSE(dialog.Button(1028)->isEnabled());
    dialog.AddFileToList(WriteThreePages(folder));
    EXPECT_TRUE(begin->isEnabled());
    // Group the first two pages: a group beside a loose page.
    dialog.List()->item(0)->setSelected(true);
    dialog.List()->item(1)->setSelected(true);
    EXPECT_TRUE(dialog.Button(1029)->isEnabled());
    dialog.OnGroup();
    EXPECT_EQ(host.proposed, "song");  // the entry up to its last "."
    // The two grouped pages fold into one row, which moves the loose page from row 2 to row 1. The
    // removal below relies on that index.
    EXPECT_EQ(Texts(dialog.List()), (std::vector<std::string>{"PART: Violin", "song.tif p  3"}));
    EXPECT_TRUE(dialog.List()->item(0)->isSelected());
    EXPECT_FALSE(dialog.Button(1029)->isEnabled());  // a group is selected
    EXPECT_FALSE(begin->isEnabled());
    dialog.accept();  // refused while mixed
    // The refused accept leaves the output list untouched.
    EXPECT_EQ(pages.Count(), 0u);
    // Remove the loose page: groups only.
    dialog.List()->clearSelection();
    dialog.List()->item(1)->setSelected(true);
    dialog.OnRemoveFiles();
    EXPECT_TRUE(begin->isEnabled());
    dialog.accept();
    // Three entries from one visible row: the group heading, then its two pages in their order.
    ASSERT_EQ(pages.Count(), 3u);
    EXPECT_TRUE(pages.At(0)->IsGroup());
    EXPECT_EQ(pages.At(0)->FileName(), "Violin");
    EXPECT_EQ(pages.At(1)->PageNumber(), 1);
    EXPECT_EQ(pages.At(2)->PageNumber(), 2);
}

TEST(RecognitionDialog, OkWritesTheOptionsAndStartsTheListWithAGroup) {
    CTempFolder folder;
    Settings settings;
    // These start values differ from the ones expected after accept, so the checks cannot pass
    // unless the dialog writes the settings.
    settings.owner.SetSettingBool(529, false);
    settings.owner.SetSettingInt(524, 0);
    settings.owner.SetSettingInt(513, 6);
    CScriptedHost host;
    CRecogList pages;
    CRecognitionDlg dialog(host, settings.owner, pages);
    EXPECT_EQ(dialog.Combo(1140)->currentText(), "6");
    dialog.AddFileToList(WriteThreePages(folder));
    dialog.CheckBox(1055)->setChecked(true);
    dialog.Combo(1139)->setCurrentIndex(1);
    // The combo's position is not the stored number: index 0 is saved as 10, while the stored 6
    // was shown as the text "6".
    dialog.Combo(1140)->setCurrentIndex(0);
    // Unticking this box also disables the two controls that depend on it, at once and not only on
    // accept.
    dialog.CheckBox(1041)->setChecked(false);
    EXPECT_FALSE(dialog.CheckBox(2145)->isEnabled());
    EXPECT_FALSE(dialog.Combo(2123)->isEnabled());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(settings.owner.GetSettingBool(529));
    EXPECT_EQ(settings.owner.GetSettingInt(524), 1);
    EXPECT_EQ(settings.owner.GetSettingInt(513), 10);
    EXPECT_FALSE(settings.owner.GetSettingBool(515));
    // Three loose pages become four entries, because accept puts a group in front when the list
    // has none.
    ASSERT_EQ(pages.Count(), 4u);
    EXPECT_TRUE(pages.At(0)->IsGroup());
    EXPECT_EQ(pages.At(0)->FileName(), "song");  // the first entry up to its last "."
}

TEST(RecognitionDialog, NoStringCountDisablesTheChoiceAndKeepsTheSetting) {
    Settings settings;
    // A stored 0 matches no choice. The combo is disabled for it, and closing the dialog must not
    // replace the 0 with whatever the combo shows.
    settings.owner.SetSettingInt(513, 0);
    CScriptedHost host;
    CRecogList pages;
    CRecognitionDlg dialog(host, settings.owner, pages);
    EXPECT_FALSE(dialog.Combo(1140)->isEnabled());
    dialog.reject();
    EXPECT_EQ(settings.owner.GetSettingInt(513), 0);
}

TEST(RecognitionDialog, AFailedSaveAsKeepsTheList) {
    CTempFolder folder;
    Settings settings;
    CScriptedHost host;
    host.savePath = folder.File("missing/dir/all.tif");
    CRecogList pages;
    CRecognitionDlg dialog(host, settings.owner, pages);
    dialog.AddFileToList(WriteThreePages(folder));
    CScriptedMessages messages;
    dialog.OnSaveAs();
    EXPECT_EQ(dialog.List()->count(), 3);
    EXPECT_EQ(messages.Messages().size(), 1u);
    // A good path: the pages go into one file that replaces the list.
    host.savePath = folder.File("all.tiff");
    dialog.OnSaveAs();
    // The extension is normalised: "all.tiff" is saved and listed as "all.TIF", and the recent
    // files get that same name. Exact equality there also shows that the failed attempt was not
    // recorded.
    EXPECT_EQ(Texts(dialog.List()), (std::vector<std::string>{"all.TIF p  1", "all.TIF p  2", "all.TIF p  3"}));
    EXPECT_EQ(host.recent, std::vector<std::string>{folder.File("all.TIF")});
    // A failed save must not create the missing folders on the way.
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
}

TEST(RecognitionDialog, APdfBecomesATiffAtAFreeName) {
    CTempFolder folder;
    const std::string pdf = folder.File("score.pdf");
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setPageSize(QPageSize(QPageSize::Letter));
        QPainter painter(&writer);
        painter.drawLine(100, 100, 4000, 100);
        writer.newPage();
        painter.drawLine(100, 300, 4000, 300);
    }
    // Occupies the name the conversion would take first, which forces the numbered name
    // "score-1.tif".
    std::ofstream(folder.File("score.tif")) << "an older file";
    EXPECT_EQ(FreeTiffPathFor(pdf), folder.File("score-1.tif"));
    Settings settings;
    settings.owner.SetSettingBool(544, false);
    // With 545 on, the dialog asks about the converted pages. Answering IDNO adds them to the
    // list.
    settings.owner.SetSettingBool(545, true);
    CScriptedHost host;
    host.answer = IDNO;
    CRecogList pages;
    CRecognitionDlg dialog(host, settings.owner, pages);
    CScriptedMessages messages;
    EXPECT_EQ(dialog.AddFileToList(pdf), 2);
    EXPECT_EQ(Texts(dialog.List()), (std::vector<std::string>{"score-1.tif p  1", "score-1.tif p  2"}));
    EXPECT_EQ(host.asked.size(), 1u);
    EXPECT_TRUE(messages.Messages().empty());  // no reminder without the tick
    // The older file is untouched.
    std::ifstream older(folder.File("score.tif"));
    std::string text;
    std::getline(older, text);
    EXPECT_EQ(text, "an older file");
    // A damaged PDF adds nothing and says so.
    std::ofstream(folder.File("bad.pdf")) << "%PDF-1.4 broken";
    EXPECT_EQ(dialog.AddFileToList(folder.File("bad.pdf")), 0);
    // The list of messages was empty just before, so this one belongs to the damaged file alone.
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "PDF to Tiff conversion failed.");
}

TEST(RecognitionDialog, ATickedAnswerToTheConvertedPagesQuestionIsKept) {
    CTempFolder folder;
    const std::string pdf = folder.File("one.pdf");
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        QPainter painter(&writer);
        painter.drawLine(100, 100, 4000, 100);
    }
    for (int answer : {IDNO, IDYES}) {
        // Settings are rebuilt for each answer because a ticked answer switches 545 off, and the
        // second pass would otherwise start with the question disabled.
        Settings settings;
        settings.owner.SetSettingBool(544, false);
        settings.owner.SetSettingBool(545, true);
        CScriptedHost host;
        host.answer = answer;
        host.tick = true;
        CRecogList pages;
        CRecognitionDlg dialog(host, settings.owner, pages);
        CScriptedMessages messages;
        const int added = dialog.AddFileToList(pdf);
        // 544 keeps the answer itself and 545 whether to ask again. IDYES sends the file to the
        // image editor and adds no pages, while IDNO adds the page and shows one reminder.
        EXPECT_EQ(settings.owner.GetSettingBool(544), answer == IDYES);
        EXPECT_FALSE(settings.owner.GetSettingBool(545));
        if (answer == IDYES) {
            EXPECT_EQ(added, 0);
            EXPECT_EQ(host.opened.size(), 1u);
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        } else {
            EXPECT_EQ(added, 1);
            ASSERT_EQ(messages.Messages().size(), 1u);
            EXPECT_EQ(messages.Messages()[0].caption, "Open in Image Editor");
        }
    }
}

TEST(SystemReport, TheReportUsesTheSingleOrCountedLines) {
    // The values are systems, pages, then parts, count and page for the largest and for the
    // smallest. The page is printed only when the count is 1: here the largest has count 1 and
    // names page 2, while the smallest has count 4 and its page 1 is left out.
    RecogSummary one{5, 2, 3, 1, 2, 1, 4, 1};
    CSummaryAfterRecogDlg a(one);
    EXPECT_EQ(a.ReportEdit()->toPlainText().toStdString(),
              "Number of Systems Found = 5  system(s) found on 2 pages\n"
              "Largest System Found = 3 part(s) found in 1 system on Page 2\n"
              "Smallest System Found = 1 part(s) found in 4 systems\n");
    RecogSummary many{6, 2, 3, 2, 1, 2, 1, 2};
    CSummaryAfterRecogDlg b(many);
    EXPECT_EQ(b.ReportEdit()->toPlainText().toStdString(),
              "Number of Systems Found = 6  system(s) found on 2 pages\n"
              "Largest System Found = 3 part(s) found in 2 systems\n"
              "Smallest System Found = 2 part(s) found in 1 system on Page 2\n");
    EXPECT_TRUE(b.AdviceEdit()->toPlainText().startsWith("Light leaking"));
    for (int answer : {1, 3, 4}) {
        CSummaryAfterRecogDlg d(one);
        // The button is found by its object name, and its number becomes the dialog's result. A
        // renamed button would give a null pointer here.
        d.findChild<QPushButton*>(QString("button%1").arg(answer))->click();
        EXPECT_EQ(d.result(), answer);
    }
    CSummaryAfterRecogDlg c(one);
    c.CheckBox()->setChecked(true);
    c.reject();
    // Closing without a button gives 2, not the usual QDialog::Rejected value of 0, and the tick
    // is still reported.
    EXPECT_EQ(c.result(), 2);
    EXPECT_TRUE(c.DoNotShowAgain());
}

TEST(PreviewWindow, ReductionFitsThePageAndInkTurnsDark) {
    // The factor is the smallest whole number that fits both sides: 2480 / 13 is about 191 columns
    // and 3508 / 13 about 270 rows. Small or empty pages stay at 1, so they are not enlarged.
    EXPECT_EQ(PreviewReduction(2480, 3508, 200, 300), 13);  // 12 leaves 206 columns
    EXPECT_EQ(PreviewReduction(100, 100, 200, 300), 1);
    EXPECT_EQ(PreviewReduction(600, 300, 200, 300), 3);
    EXPECT_EQ(PreviewReduction(0, 0, 0, 0), 1);
    SyntheticPage page(64, 64);
    page.Fill(0, 0, 32, 64);  // left half ink
    // Bytes per row, found by dividing the whole buffer by its 64 rows.
    const int stride = int(page.Bits().size() / 64);
    const QImage preview = BuildBilevelPreview(page.Bits().data(), stride, 64, 64, 8);
    ASSERT_EQ(preview.size(), QSize(8, 8));
    // At a reduction of 8, preview column 1 covers source columns 8 to 15, all ink, and column 6
    // covers 48 to 55, all blank. Ink comes out as 0 and paper as 255.
    EXPECT_EQ(qGray(preview.pixel(1, 4)), 0);
    EXPECT_EQ(qGray(preview.pixel(6, 4)), 255);
    SyntheticPage blank(16, 16);
    const QImage white = BuildBilevelPreview(blank.Bits().data(), int(blank.Bits().size() / 16), 16, 16, 2);
    EXPECT_EQ(qGray(white.pixel(3, 3)), 255);
    CPreviewWnd window;
    window.resize(200, 300);
    EXPECT_EQ(window.SetImage(Fixture("piano.tif"), 1), 1);
    EXPECT_FALSE(window.Preview().isNull());
    // The file has one page, so page 2 fails, and the earlier preview is dropped instead of
    // staying on show.
    EXPECT_EQ(window.SetImage(Fixture("piano.tif"), 2), 0);
    EXPECT_TRUE(window.Preview().isNull());
}

}  // namespace
