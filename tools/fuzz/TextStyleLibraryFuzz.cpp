// The text-style library file's reader on bytes in memory; the styles read
// are written back, read again, looked up and merged as the dialogs do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dialogs/palettes/TextStyleEditing.h"
#include "score/records/TextStyles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CETextStyleLib library({}, {});
    library.LoadBytes(data, size);
    const std::vector<uint8_t> written = library.ToBytes();
    CETextStyleLib again({}, {});
    if (!again.LoadBytes(written.data(), written.size()) || again.GetSize() != library.GetSize())
        std::abort();
    // A record read and written again reads as the same style.
    for (int i = 0; i < again.GetSize(); ++i)
        if (TextStyleFromRecord(TextStyleToRecord(again.GetAt(i)).data()) != again.GetAt(i))
            std::abort();
    CTextStylesWork work{CETextStyleMgr()};
    for (int i = 0; i < library.GetSize() && i < 64; ++i) {
        library.FindByName(library.GetAt(i));
        work.IsNewName(library.GetAt(i).name);
    }
    work.AppendStyles(library);
    SortedStyleItems(work.Working());
    CTextStyleLibraryChoice choice(library);
    if (library.GetSize() > 0)
        choice.Remove({library.GetAt(0).name});
    choice.Cancel();
    return 0;
}
