#pragma once
// Class and probability of a text symbol (its first alternative). Internal.

#include <cstdint>

#include "recognition/engine/SymbolCodes.h"
#include "recognition/engine/TextSymbolRecognizer.h"

namespace tessel {

inline int32_t ClassOf(const ComplexSymbolPtr& s)
{
    return s->ClassAt(0);
}

inline double ProbabilityOf(const ComplexSymbolPtr& s)
{
    return s->ProbabilityAt(0);
}

} // namespace tessel
