// Instrument-template text ("instemp.def") on bytes in memory; a table that
// parses is written and parsed again into the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "score/records/InstrumentTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CInstrumentTable table;
    table.SetCount(0);
    if (!table.ParseTemplateText(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    if (table.GetCount() < 0 || table.GetCount() > CInstrumentTable::kMaxEntries)
        std::abort();
    for (int n = 0; n < table.GetCount(); ++n) {
        table.GetInstrumentTableEntryName(n);
        table.GetInstrumentShortName(n);
    }
    const std::string text = table.FormatTemplateText();
    CInstrumentTable again;
    again.SetCount(0);
    if (!again.ParseTemplateText(text))
        std::abort();
    return 0;
}
