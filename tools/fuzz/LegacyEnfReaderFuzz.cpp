// Feeds arbitrary bytes to the ENF reader as the body of a file below
// version 512 (the first two bytes pick the version): every load must end
// in a complete score or a refusal, and a loaded score must lay out, save
// and read back as a current file.

#include <cstdint>
#include <memory>
#include <vector>

#include "score/edit/ScoreDocModel.h"
#include "score/EnfWriter.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // One document for every run: building its settings schema dominates a run.
    static CScoreDocModel* const doc = new CScoreDocModel;
    std::vector<uint8_t> bytes{'E', 'N', 'F', ' '};
    const uint16_t version = static_cast<uint16_t>((data[0] << 8 | data[1]) % 512);
    bytes.push_back(static_cast<uint8_t>(version >> 8));
    bytes.push_back(static_cast<uint8_t>(version));
    bytes.insert(bytes.end(), data + 2, data + size);
    auto score = std::make_unique<CScore>(0, doc);
    CEnfReadStream stream(std::move(bytes), 0, doc);
    if (!score->LoadEnf(doc, stream))
        return 0;
    score->RefreshParts(nullptr);
    CEnfWriteStream written;
    try {
        WriteEnf(*score, written);
    } catch (const CEnfWriteError&) {
        return 0;
    }
    auto again = std::make_unique<CScore>(0, doc);
    CEnfReadStream reread(written, doc);
    if (!again->LoadEnf(doc, reread))
        __builtin_trap();
    return 0;
}
