#pragma once
// Class and probability of a text symbol (its first alternative). Internal.

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "recognition/engine/SymbolCodes.h"
#include "recognition/engine/SymbolData.h"

namespace tessel {

inline int32_t ClassOf(const boost::shared_ptr<ComplexSymbolData>& s)
{
    return s->ClassAt(0);
}

inline double ProbabilityOf(const boost::shared_ptr<ComplexSymbolData>& s)
{
    return s->ProbabilityAt(0);
}

} // namespace tessel
