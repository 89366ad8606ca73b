// The XML element tree and the MusicXML importer on bytes in memory, into a
// document with its instrument list; the final layout pass runs too.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "import/musicxml/MusicXmlImporter.h"
#include "score/Score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CScoreDocModel document;
    auto score = std::make_unique<CScore>(0, &document);
    CEditTransaction transaction(&document, nullptr, document.GetIdCounter());
    transaction.SetScoreOverride(score.get());
    CMusicXmlImporter importer(score.get(), nullptr);
    importer.ReadBytes(&transaction, reinterpret_cast<const char*>(data), size);
    return 0;
}
