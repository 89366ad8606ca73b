// The NIFF import on bytes in memory: the reader, then the part built into
// a document's score and laid out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "import/niff/NiffImport.h"
#include "score/Score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(0, &document));
    CScore* score = document.GetScore();
    int result = 0;
    {
        CEditTransaction transaction(&document, nullptr, document.GetIdCounter());
        CNiffImport importer(*score);
        result = importer.ImportBytes(&transaction, std::vector<uint8_t>(data, data + size), "fuzz.nif");
    }
    if (result)
        score->RefreshParts(nullptr);
    return 0;
}
