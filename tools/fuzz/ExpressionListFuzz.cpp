// The "expressions.dat" reader over arbitrary bytes: every entry is found
// again by its expression, and no kept line is longer than the limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dialogs/instruments/ExpressionList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CExpressionList list;
    list.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const CExpressionEntry& entry : list.Entries()) {
        if (entry.language < 0 || entry.language > 3)
            std::abort();
        if (entry.expression.size() + entry.definition.size() > CExpressionList::kMaxLine)
            std::abort();
        if (!list.Find(entry.expression))
            std::abort();
    }
    return 0;
}
