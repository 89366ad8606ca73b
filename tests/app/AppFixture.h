#pragma once
// The application under test: a QApplication on the offscreen platform, a
// profile, autosave folder and files of its own, scripted messages and
// dialogs, and a two-page score file made through the model.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <iostream>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>

#include "app/CommandTable.h"
#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/Melvora4View.h"
#include "score/edit/EditTransaction.h"
#include "score/EnfWriter.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"
#include "layout/SonatinaScore.h"
#include "platform/MidiCapturePort.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "playback/MidiPlayback.h"
#include "support/TestSupport.h"

class CQtWidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance())
            return;
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "melvora_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

inline void ProcessEvents(int milliseconds = 0)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (clock.elapsed() < milliseconds);
}

// The menu entry of a command, or null.
inline QAction* FindMenuCommand(CMainFrame& frame, int id)
{
    for (QAction* action : frame.findChildren<QAction*>())
        if (action->text() == QString::fromStdString(LoadResString(FindCommand(id)->textId)))
            return action;
    return nullptr;
}

// Whether the menu entry of a command is enabled after the idle update.
inline bool IsMenuCommandEnabled(CMainFrame& frame, int id)
{
    frame.UpdateCommands();
    if (QAction* action = FindMenuCommand(frame, id))
        return action->isEnabled();
    ADD_FAILURE() << id;
    return false;
}

// The screen when there is one to grab, else the main window with the
// window over it drawn at `at` (main window coordinates).
inline void SaveSpecimen(QWidget* mainWindow, QWidget* over, QPoint at, const std::filesystem::path& file)
{
    QImage picture;
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && QGuiApplication::platformName() == "xcb")
        picture = screen->grabWindow(0).toImage();
    if (picture.isNull()) {
        picture = mainWindow->grab().toImage();
        if (over) {
            QPainter painter(&picture);
            painter.drawImage(at, over->grab().toImage());
        }
    }
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    std::cout << "specimen: " << file.string() << "\n";
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline int Tempo(CMelvora4Doc& document)
{
    int unit = 0, dots = 0, tempo = 0;
    document.GetScore()->GetDefaultTempo(unit, dots, tempo);
    return tempo;
}

// One recorded action: the score's default tempo.
inline void ChangeTempo(CMelvora4Doc& document, int tempo)
{
    CEditTransaction* t = document.GetEditTransaction();
    t->Begin(0);
    int unit = 0, dots = 0, old = 0;
    document.GetScore()->GetDefaultTempo(unit, dots, old);
    document.GetScore()->SetDefaultTempoUndoable(t, unit, dots, tempo);
    t->End();
}

// The score as its file bytes.
inline std::vector<uint8_t> ScoreBytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// Sixteen bars: eight lines, two pages.
inline const std::vector<uint8_t>& TwoPageScore()
{
    static const std::vector<uint8_t> bytes = MakeSonatinaFile(16);
    return bytes;
}

// The two-page score with its first page showing page 1 of `image` (which may be missing).
inline std::string ScoreWithPageImage(const std::string& image, const std::string& path)
{
    CScoreDocModel model;
    model.SetScore(std::make_unique<CScore>(0, &model));
    CEnfReadStream stream(TwoPageScore(), 0, &model);
    EXPECT_TRUE(model.GetScore()->LoadEnf(&model, stream));
    model.GetScore()->SetPageImage(0, 0, image, 1);
    EXPECT_TRUE(SaveEnf(*model.GetScore(), path));
    return path;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(AutosaveFolder());
        // The modal task window shows only in the tests that ask for it.
        WriteProfileSetting(67, 0);
        // Nor does the playback console open by itself after a document opens,
        // nor the offer of the quick reference guide.
        WriteProfileSetting(83, 0);
        WriteProfileSetting(82, 0);
        score = folder.File("sonatina.enf");
        WriteBytes(score, TwoPageScore());
        // The playback engine runs on a manual clock with ports of the test's
        // own, never the machine's (no sound hardware, no JACK client).
        SetTimerLibraryFactory([this] {
            outputs.clear();
            auto clock = std::make_unique<CManualTimerClock>();
            const ITimerClock& time = *clock;
            auto library = std::make_unique<CTimerLibrary>(std::move(clock), nullptr, false);
            for (const char* name : {"Synth A", "Synth B"}) {
                auto port = std::make_unique<CCaptureMidiOut>(name, time);
                outputs.push_back(port.get());
                library->AddOutputPort(std::move(port));
            }
            auto keys = std::make_unique<CScriptedMidiIn>("Keys");
            input = keys.get();
            library->AddInputPort(std::move(keys));
            return library;
        });
    }
    void TearDown() override
    {
        apps.clear();
        ProcessEvents();
        SetTimerLibraryFactory(nullptr);
    }

    std::filesystem::path AutosaveFolder() const { return folder.Path() / "Autosave"; }

    // An application with the test's folders, watching its commands.
    CMelvora4App& MakeApp(const std::string& socket = {})
    {
        auto app = std::make_unique<CMelvora4App>();
        app->SetAutosaveFolder(AutosaveFolder());
        app->SetInstanceSocket(socket);
        app->SetCommandObserver([this](int id) { commands.push_back(id); });
        apps.push_back(std::move(app));
        return *apps.back();
    }
    CMelvora4App& Start(const QStringList& arguments = {})
    {
        CMelvora4App& app = MakeApp();
        EXPECT_TRUE(app.InitInstance(arguments));
        ProcessEvents();
        return app;
    }
    // The program started without a switch, its task window off (as SetUp leaves setting 67).
    CMelvora4App& StartQuiet() { return Start(); }
    // The program started with setting 67 on: the task window shows.
    CMelvora4App& StartWithTaskWindow(const QStringList& arguments = {})
    {
        WriteProfileSetting(67, 1);
        return Start(arguments);
    }
    // The program started and the score file opened: its score view.
    CMelvora4View& OpenScoreView()
    {
        app = &StartQuiet();
        app->GetMainFrame()->resize(900, 700);
        document = app->OpenDocumentFile(score);
        EXPECT_NE(document, nullptr);
        ProcessEvents();
        CMelvora4View* view = app->GetMainFrame()->ActiveView();
        EXPECT_NE(view, nullptr);
        return *view;
    }
    bool Posted(int id) const { return std::find(commands.begin(), commands.end(), id) != commands.end(); }
    void WriteProfileSetting(uint32_t id, int64_t value)
    {
        char key[16];
        std::snprintf(key, sizeof key, "%x", id);
        CProfile::App().WriteProfileInt("Settings", key, value);
    }

    CTempProfile profile;
    CTempFolder folder;
    CScriptedMessages messages;
    std::string score;
    std::vector<int> commands;
    // The ports of the last library made (valid while it is loaded).
    std::vector<CCaptureMidiOut*> outputs;
    CScriptedMidiIn* input = nullptr;
    std::vector<std::unique_ptr<CMelvora4App>> apps;
    // Set by OpenScoreView.
    CMelvora4App* app = nullptr;
    CMelvora4Doc* document = nullptr;
};
