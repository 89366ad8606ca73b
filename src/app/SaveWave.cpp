// "Save as .WAV" and "MIDI Panic": the score rendered offline into a WAV file, and silence on every port.

#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "score/edit/ScoreDocModel.h"
#include "playback/MidiPlayback.h"
#include "playback/PlaybackEngine.h"
#include "playback/render/DocumentRender.h"
#include "playback/synth/WaveOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "score/EnfWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSaveFailed = 24680;
constexpr uint32_t kWaveTitle = 96852, kWaveFilter = 96853;
// Rendered after the last note so that it dies away.
constexpr int64_t kTailMs = 1000;

// A private copy of the score to play, so that rendering changes nothing of the document.
bool CopyForRendering(const CMelvora4Doc& document, CScoreDocModel& copy)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const std::string path = folder.filePath(QStringLiteral("render.enf")).toStdString();
    std::string error;
    return SaveEnf(*document.GetScore(), path) && OpenPlayableFile(path, copy, error);
}

// A free name beside `path` for the file written before it takes the name.
std::string TemporaryBeside(const std::string& path)
{
    QTemporaryFile file(QString::fromStdString(path) + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName().toStdString();
}

} // namespace

bool CMelvora4App::CanSaveAsWave(const CMelvora4Doc* document)
{
    return document && document->GetScore() && document->GetMidi();
}

void CMelvora4App::OnMidiPanic()
{
    if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false); playback && playback->IsPlaying())
        playback->StopPlaying();
    MidiPanic();
}

bool CMelvora4App::SaveAsWave(CMelvora4Doc* document)
{
    if (!CanSaveAsWave(document))
        return false;
    std::string suggested = document->GetPathName();
    suggested = suggested.empty() ? document->GetTitle() + ".wav" : fs::path(suggested).replace_extension(".wav").string();
    const std::string path =
        AskSaveFileName(suggested, LoadResString(kWaveFilter) + " (*.wav)", LoadResString(kWaveTitle));
    if (path.empty())
        return false;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool written = false;
    const std::string temporary = TemporaryBeside(path);
    CScoreDocModel copy;
    if (!temporary.empty() && CopyForRendering(*document, copy)) {
        // The offline render takes the playback engine's place while it runs.
        OnMidiPanic();
        StopPlaybackEngine();
        auto failed = std::make_shared<std::atomic<bool>>(false);
        EnfPlayOptions options;
        options.tailMs = kTailMs;
        const EnfPlayResult result = PlayDocument(copy, std::make_unique<CWavFileSink>(temporary, failed), options);
        StartPlayback();
        RefreshAllPlaybackRouting();
        std::error_code error;
        written = result.ok && !failed->load() && (fs::rename(temporary, path, error), !error);
    }
    if (!written && !temporary.empty()) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    QApplication::restoreOverrideCursor();
    if (!written)
        ShowMessage(kSaveFailed, MB_OK | MB_ICONWARNING);
    return written;
}
