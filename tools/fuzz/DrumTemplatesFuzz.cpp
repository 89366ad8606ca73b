// The percussion-map and tablature template readers over arbitrary bytes:
// what is read is written and read back unchanged, and no tuning holds more
// than 20 strings or a negative count. A file whose header cannot be read
// gives the one default template.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "dialogs/instruments/TemplateFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        DrumSetTemplates templates;
        std::istringstream in(bytes);
        ReadDrumSetTemplates(templates, in);
        std::istringstream header(bytes);
        int first = 0, maps = 0, positions = 0;
        const bool readable = static_cast<bool>(header >> first >> maps >> positions) && maps == 5 && positions == 25;
        if (!readable && templates.size() != 1)
            std::abort();
        std::istringstream again(DrumSetTemplatesText(templates));
        DrumSetTemplates read;
        ReadDrumSetTemplates(read, again);
        if (read.size() != templates.size())
            std::abort();
        for (const auto& [name, entry] : templates)
            if (!read.count(name) || !(read.at(name).maps == entry.maps))
                std::abort();
    }
    {
        TabTemplates templates;
        std::istringstream in(bytes);
        ReadTabTemplates(templates, in, false);
        for (const auto& [name, entry] : templates)
            if (entry.count < 0 || entry.count > TabTuning::kMaxStrings
                || entry.tunings.size() != static_cast<std::size_t>(entry.count))
                std::abort();
        std::istringstream again(TabTemplatesText(templates));
        TabTemplates read;
        ReadTabTemplates(read, again, false);
        for (const auto& [name, entry] : templates)
            if (!read.count(name) || read.at(name).tunings != entry.tunings)
                std::abort();
    }
    return 0;
}
