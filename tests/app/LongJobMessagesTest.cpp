// Long jobs (loading, importing, recognising) that meet a damaged file: the
// message shows on top of the progress box, the user's OK closes it, the job
// ends and nothing changes. Run through the real event loop with the
// program's own message boxes.

#include "AppFixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/ProgressJob.h"
#include "platform/ui/QtMessageService.h"
#include "platform/ui/UiRequests.h"
#include "recognition/driver/ui/RecognitionDlg.h"
#include "support/ModalScript.h"
#include "support/TestPaths.h"

namespace {

// A user at the screen. A message box is read for a while, then answered
// with OK, but only while it is the window that takes input (the topmost
// modal one): a box under another modal window cannot be answered. When
// nothing is answerable for too long the job is stuck; the user gives up,
// the test fails, and the box is closed from outside to end the test.
class CPatientUser {
public:
    CPatientUser()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(50);
    }

    std::vector<std::string> answered;
    bool stuck = false;

private:
    void Look()
    {
        QMessageBox* box = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QMessageBox*>(top); shown && shown->isVisible())
                box = shown;
        if (!box) {
            m_seen = nullptr;
            return;
        }
        if (box != m_seen) {
            m_seen = box;
            m_since = m_clock.elapsed();
        }
        const qint64 up = m_clock.elapsed() - m_since;
        // Long enough for the progress box's timer to have fired.
        if (up < 1500)
            return;
        if (QApplication::activeModalWidget() == box) {
            answered.push_back(box->text().toStdString());
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->done(QMessageBox::Ok);
            m_seen = nullptr;
        } else if (up > 6000) {
            stuck = true;
            box->done(QMessageBox::Ok);
            m_seen = nullptr;
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QWidget* m_seen = nullptr;
    qint64 m_since = 0;
};

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LongJobMessagesTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_previous = SetMessageService(&m_boxes);
    }
    void TearDown() override
    {
        SetMessageService(m_previous);
        AppTest::TearDown();
    }

    // `bytes` cut to `keep` bytes, written under `name`.
    std::string Damaged(const std::string& name, const std::vector<uint8_t>& bytes, std::size_t keep)
    {
        const std::string path = folder.File(name);
        WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(keep, bytes.size())));
        return path;
    }

    CQtMessageService m_boxes{"Melvora"};
    IMessageService* m_previous = nullptr;
};

} // namespace

TEST_F(LongJobMessagesTest, MessageOfAWorkerShowsOnTopOfTheProgressBoxAndOkEndsTheJob)
{
    QWidget window;
    window.show();
    ui_requests::SetMainWindow(&window);
    CPatientUser user;
    CProgressJob job([](CProgressJob&) {
        ShowMessage(162, MB_OK | MB_ICONWARNING);
        return 5;
    });
    EXPECT_EQ(job.Run(), 5);
    ui_requests::SetMainWindow(nullptr);
    EXPECT_FALSE(user.stuck) << "the message sat under the progress box";
    EXPECT_EQ(user.answered, std::vector<std::string>{"File corrupted"});
}

// Each damaged file is opened through File > Open; the document list and the
// file stay as they were.
TEST_F(LongJobMessagesTest, DamagedFilesOpenToAnAnswerableMessage)
{
    const std::string fixtures = TestSourceDir() + "/tests/fixtures/";
    const auto xml = ReadBytes(fixtures + "musicxml/two-voices.musicxml");
    const auto midi = ReadBytes(fixtures + "midi/piano.mid");
    const struct {
        std::string path;
    } cases[] = {
        {Damaged("cut.enf", TwoPageScore(), 7000)},
        {Damaged("cut.xml", xml, xml.size() / 2)},
        {Damaged("cut.mid", midi, 40)},
    };
    CMelvora4App& app = StartQuiet();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto before = ReadBytes(c.path);
        CPatientUser user;
        app.SetOpenDialog([&](const std::string&) { return std::vector<std::string>{c.path}; });
        app.OnCommand(ID_FILE_OPEN);
        ProcessEvents(200);
        EXPECT_FALSE(user.stuck) << "the message sat under the progress box";
        EXPECT_EQ(user.answered.size(), 1u);
        EXPECT_EQ(app.GetMainFrame()->ActiveDocument(), nullptr);
        EXPECT_EQ(ReadBytes(c.path), before);
    }
}

// Started with a damaged score on the command line, the program shows its
// window once the message is answered.
TEST_F(LongJobMessagesTest, StartWithADamagedScoreShowsTheMainWindow)
{
    const std::string bad = Damaged("bad.enf", TwoPageScore(), 7000);
    CPatientUser user;
    CMelvora4App& app = Start({QString::fromStdString(bad)});
    EXPECT_FALSE(user.stuck);
    EXPECT_EQ(user.answered, std::vector<std::string>{"File corrupted"});
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
    EXPECT_EQ(app.GetMainFrame()->ActiveDocument(), nullptr);
}

// Damaged pages go through Recognize: a page cut short and a page coded in an
// unknown way are refused as they are listed; a page cut after it was listed
// reaches the recognition job, which meets it on its worker. Each time the
// message is answered, no score appears and the page file stays as it was.
TEST_F(LongJobMessagesTest, DamagedPagesThroughRecognitionEndAtAnAnswerableMessage)
{
    const auto page = ReadBytes(TestSourceDir() + "/tests/fixtures/pages/bars-2x4.tif");
    // The value of the compression entry of the page's directory: 4 (fax group 4).
    constexpr std::size_t kCompression = 66;
    ASSERT_EQ(page.at(kCompression), 4);
    auto unknown = page;
    unknown[kCompression] = 99;
    const std::vector<uint8_t> cut(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(page.size() / 2));
    const struct {
        std::string path;
        std::vector<uint8_t> later; // written once the page is listed
        int listed;
    } cases[] = {
        {Damaged("cut.tif", page, page.size() / 2), {}, 0},
        {Damaged("unknown.tif", unknown, unknown.size()), {}, 0},
        {Damaged("cut-later.tif", page, page.size()), cut, 1},
    };
    CMelvora4App& app = StartQuiet();
    app.SetSettingString(266, folder.Path().string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CPatientUser user;
        int listed = -1;
        OnNextModal<CRecognitionDlg>([&](CRecognitionDlg& dialog) {
            listed = dialog.AddFileToList(c.path);
            if (!c.later.empty())
                WriteBytes(c.path, c.later);
            // Nothing listed: the user closes the dialog.
            listed > 0 ? dialog.accept() : dialog.reject();
        });
        const auto before = c.later.empty() ? ReadBytes(c.path) : c.later;
        app.OnCommand(32863); // Recognize
        ProcessEvents(300);
        EXPECT_EQ(listed, c.listed);
        EXPECT_FALSE(user.stuck) << "the message sat under the progress box";
        EXPECT_EQ(user.answered.size(), 1u);
        EXPECT_EQ(app.GetMainFrame()->ActiveDocument(), nullptr);
        EXPECT_EQ(ReadBytes(c.path), before);
    }
}
