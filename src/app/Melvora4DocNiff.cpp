// Opening a NIFF file: the file becomes a new score of one imported part.

#include <QApplication>

#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "platform/PathUtilities.h"
#include "score/Score.h"

namespace {

constexpr uint32_t kNiffLastScoreFolder = 266;

} // namespace

bool IsNiffPath(const std::string& path)
{
    return path.find('.') != std::string::npos && FileExtension(path) == "nif";
}

bool CMelvora4Doc::OpenNiffDocument(const std::string& path, bool ready)
{
    // The importer reports its own errors; the score is the document's only once it is built.
    auto score = std::make_unique<CScore>(0, this);
    const bool waiting = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool imported = score->ImportNiff(this, path);
    if (waiting)
        QApplication::restoreOverrideCursor();
    if (!imported) {
        m_ready = ready;
        return false;
    }
    SetScore(std::move(score));
    GetScore()->RecomputeAllMeasures();
    RefreshLayout();
    if (m_app)
        m_app->SetSettingString(kNiffLastScoreFolder, GetFolderOfPath(path, true));
    SetPathName(path);
    SetModifiedFlag(false);
    m_ready = ready;
    return true;
}
