// Feeds arbitrary bytes as a PDF through the conversion into a temporary
// folder and reads the TIFF back: every input ends in a readable TIFF or the
// conversion's refusal, with nothing left behind after a refusal.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/pdf/PdfToTiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("melvora-pdf-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const std::string pdf = (folder / "in.pdf").string();
    std::string tiff = (folder / "in.tif").string();
    std::error_code error;
    std::filesystem::remove(tiff, error);
    std::FILE* file = std::fopen(pdf.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    if (ConvertPdfToTiff(pdf, tiff)) {
        int code = 0;
        ImageShell* shell = LoadImageShellBilevel(tiff.c_str(), 0, &code);
        if (!shell)
            std::abort();  // a conversion reported whole must read back
        FreeShell(shell);
    } else if (std::filesystem::exists(tiff)) {
        std::abort();  // a refusal writes nothing
    }
    return 0;
}
