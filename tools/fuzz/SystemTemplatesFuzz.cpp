// The system-template reader over arbitrary text, and the staff tables
// filled from every template it kept, on both papers.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "score/SystemTemplates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    SystemTemplateSet set;
    set.Read(in);
    SystemStaffTable table;
    for (int index = -1; index <= set.Count(); ++index)
        for (int paper : {0, 1})
            FillSystemTemplateStaves(table, set, index, paper);
    set.FindByKey("IDR_ST_SYSTEM_PIANO");
    return 0;
}
