#pragma once
// Shared by the System Manager's model and dialog tests: a score's ENF bytes
// and the warning settings the dialog reads.

#include <cstdint>
#include <vector>

#include "score/EnfWriter.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"
#include "settings/PropertiesOwner.h"

inline std::vector<uint8_t> ScoreBytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// Settings 769 (pending changes), 770 (data-loss warning) and 539 (the hint).
class CSystemManagerSettings final : public IPropertiesOwner {
public:
    explicit CSystemManagerSettings(bool hint = true)
    {
        BeginPrefSet(false);
        DefineInt(769, false, 0);
        DefineBool(770, false, true);
        DefineBool(539, false, hint);
    }
};
