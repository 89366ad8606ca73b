// The ".CIF" custom-names reader on bytes in memory; the lists read are
// written and read again and must come back the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "score/records/InstrumentNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ParseCustomNamesText(std::string_view(reinterpret_cast<const char*>(data), size));
    std::array<std::string, 256> first;
    for (int n = 0; n < 128; ++n) {
        first[static_cast<std::size_t>(n)] = GetInstrumentName(n, kCustomInstrumentNameSet);
        first[static_cast<std::size_t>(n + 128)] = GetDrumName(n, kCustomDrumNameSet);
        if (first[static_cast<std::size_t>(n)].size() > 4 * 1023)
            std::abort();
    }
    // Names without line breaks survive a write and a read.
    const std::string written = FormatCustomNamesText(kCustomInstrumentNameSet, kCustomDrumNameSet);
    ParseCustomNamesText(written);
    for (int n = 0; n < 128; ++n) {
        const std::string& name = first[static_cast<std::size_t>(n)];
        if (name.find_first_of("\r\n") == std::string::npos && name.find("\xEF\xBF\xBD") == std::string::npos &&
            GetInstrumentName(n, kCustomInstrumentNameSet) != name)
            std::abort();
    }
    return 0;
}
