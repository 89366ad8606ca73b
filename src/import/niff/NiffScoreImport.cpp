// The score's NIFF import: one transaction without undo history over the
// document's id counter, the importer, then measuring and layout.

#include "import/niff/NiffImport.h"
#include "layout/TextMeasure.h"
#include "score/Score.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"

bool CScore::ImportNiff(CScoreDocModel* document, const std::string& path)
{
    if (document)
        SetDocument(document);
    int32_t ownCounter = 0;
    int32_t* counter = document ? document->GetIdCounter() : &ownCounter;
    CEditTransaction transaction(document, nullptr, counter);
    transaction.SetScoreOverride(this);
    int result = 0;
    {
        CNiffImport importer(*this);
        result = importer.Import(&transaction, path);
    }
    // Without a view (tests) nothing is measured.
    MeasureTextsWithFirstView(*this);
    if (result) {
        RefreshParts(nullptr);
        RefreshParts(nullptr);
    }
    return result != 0;
}
