/*
 * Imports a MusicXML file into a fresh score under a progress job and hands that score to the
 * document only once the import has succeeded.
 */
#include "app/MusicXmlOpen.h"

#include <memory>

#include "app/Melvora4Doc.h"
#include "app/ProgressJob.h"
#include "platform/MessageService.h"
#include "score/Score.h"

namespace {

constexpr uint32_t kNotImportedMessage = 93100;

} // namespace

bool OpenMusicXmlDocument(CMelvora4Doc& document, const std::string& path)
{
    auto score = std::make_unique<CScore>(0, &document);
    std::string error;
    CProgressJob job([&](CProgressJob& progress) {
        // The job may run on a worker thread, where an escaping exception would end the program,
        // so it becomes the error text and a zero result.
        try {
            return score->ImportMusicXml(&document, path, &progress, &error) ? 1 : 0;
        } catch (const std::exception& failure) {
            error = failure.what();
            return 0;
        }
    });
    if (job.Run() == 0) {
        ShowMessage(kNotImportedMessage, MB_OK | MB_ICONWARNING, {path, error});
        return false;
    }
    document.SetScore(std::move(score));
    return true;
}

bool IsMusicXmlPath(const std::string& path)
{
    const std::string extension = FileExtension(path);
    return extension == "xml" || extension == "musicxml";
}
