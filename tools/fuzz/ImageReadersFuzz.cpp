// Feeds arbitrary bytes to the TIFF and BMP readers through a file, as the
// library reads only files: every load must end in a shell or a refusal.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/melvora-image-fuzz-" + std::to_string(::getpid());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    int code = 0;
    FreeShell(LoadImageShell(path.c_str(), &code));
    FreeShell(LoadImageShellBilevel(path.c_str(), 0, &code));
    return 0;
}
