// The "pages.mvp" reader over arbitrary bytes: whatever it keeps writes
// out and reads back as the same list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dialogs/layout/PageLayoutList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PageLayoutList list;
    list.ReadBytes(std::vector<uint8_t>(data, data + size));
    for (const CPageFormat& layout : list.Layouts())
        (void)layout.GetDescription(nullptr);
    PageLayoutList again;
    again.ReadBytes(list.WriteBytes());
    if (!(again.Layouts() == list.Layouts()))
        std::abort();
    return 0;
}
