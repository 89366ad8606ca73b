// The score view's "Save as MusicXML" (32925): the document's score written as
// MusicXML to a file the user names, beside it first and then renamed into
// place; afterwards opened in the program the desktop gives MusicXML files,
// when there is one other than this program.

#include "app/Melvora4View.h"

#include <QGuiApplication>
#include <QProcess>

#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/ProgressJob.h"
#include "export/musicxml/MusicXmlWriter.h"
#include "images/ImageDoc.h"
#include "platform/MessageService.h"
#include "platform/PathUtilities.h"
#include "platform/StringTable.h"
#include "platform/ui/ShellUtilities.h"
#include "score/Score.h"

namespace {

constexpr uint32_t kMusicXmlFolderSetting = 266;
constexpr uint32_t kMusicXmlNotSaved = 98041, kMusicXmlSavedStatus = 98042, kMusicXmlWriting = 98043;
constexpr const char* kMusicXmlType = "application/vnd.recordare.musicxml+xml";

// The desktop's program for MusicXML files, as its desktop-entry name; empty when none.
std::string AssociatedProgram()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), kMusicXmlType});
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed().toStdString();
}

// Opens the saved file in its program; false when there is none to hand it to.
bool OpenInAssociatedProgram(const std::string& path)
{
    // Without a display (tests, scripts) no other program is started.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    const std::string program = AssociatedProgram();
    if (program.empty() || program.rfind("melvora", 0) == 0)
        return false;
    return OpenWithDesktop(path);
}

} // namespace

bool CMelvora4View::SaveAsMusicXml(const std::string& path)
{
    const CScore* score = m_document ? m_document->GetScore() : nullptr;
    if (!score)
        return false;
    std::string error;
    CProgressJob job([&](CProgressJob& progress) {
        progress.SetText(FormatResString(kMusicXmlWriting, {path}));
        try {
            CMusicXmlWriter writer(*score, &progress);
            if (writer.WriteFile(path))
                return 1;
            error = writer.GetError();
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        return 0;
    });
    m_document->SetBusy(true);
    const bool written = job.Run() == 1;
    m_document->SetBusy(false);
    if (!written) {
        // A cancelled export says nothing more; any earlier file stays as it was.
        if (!job.IsCancelled())
            ShowMessage(kMusicXmlNotSaved, MB_OK | MB_ICONWARNING, {path, error});
        return false;
    }
    if (!OpenInAssociatedProgram(path))
        if (CMainFrame* frame = m_app ? m_app->GetMainFrame() : nullptr)
            frame->StatusBar().showMessage(QString::fromStdString(FormatResString(kMusicXmlSavedStatus, {path})));
    return true;
}

void CMelvora4View::AskAndSaveAsMusicXml()
{
    if (!m_app)
        return;
    std::string name = m_document->GetPathName();
    name = name.empty() ? m_document->GetTitle() + ".musicxml"
                        : ReplaceFileExtension(GetFileNameOfPath(name), ".musicxml");
    const std::string folder = m_app->GetSettingString(kMusicXmlFolderSetting);
    const std::string suggested = folder.empty() ? name : folder + "/" + name;
    std::string path = m_app->AskSaveFileName(suggested, "MusicXML (*.musicxml *.xml)");
    if (path.empty())
        return;
    const std::string extension = FileExtension(path);
    if (extension != "musicxml" && extension != "xml")
        path += ".musicxml";
    SaveAsMusicXml(path);
}
