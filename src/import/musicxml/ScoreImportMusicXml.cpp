// CScore::ImportMusicXml, declared with the score and built with the importer.
#include "import/musicxml/MusicXmlImporter.h"
#include "platform/StringTable.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"

bool CScore::ImportMusicXml(CScoreDocModel* document, const std::string& path, IProgressJob* progress,
                            std::string* error)
{
    if (progress)
        progress->SetText(FormatResString(262, {path}));
    // No undo history: the import cannot be undone; ids come from the document's counter.
    CEditTransaction transaction(document, nullptr, document ? document->GetIdCounter() : nullptr);
    transaction.SetScoreOverride(this);
    CMusicXmlImporter importer(this, progress);
    const bool imported = importer.Read(&transaction, path);
    if (!imported && error)
        *error = importer.GetError();
    return imported;
}
