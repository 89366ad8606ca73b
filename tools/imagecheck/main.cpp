// imagecheck: loads a TIFF or BMP file through the image library and prints
// each page's kind, size and resolution, or the library's code (and exit
// status 1) when the file is refused.

#include <cstdio>

#include "images/BmpFile.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/TiffFile.h"

namespace {

void PrintPage(int index, const ImageRecord* page)
{
    std::printf("page %d: kind %d, %d x %d pixels, %d x %d dpi\n", index, GetImageKind(page),
                GetImageWidth(page), GetImageHeight(page), GetImageXDpi(page), GetImageYDpi(page));
}

// Returns the exit status 1, so a caller can report and leave in one statement.
int Refuse(const char* path, const char* what, int code)
{
    std::printf("%s: refused, %s (code %d)\n", path, what, code);
    return 1;
}

// Stops at the first page that cannot be read, with the pages before it already printed; only a
// file read to its last page returns 0.
int CheckTiff(const char* path)
{
    TiffFile* file = OpenTiffRead(path);
    if (!file)
        return Refuse(path, "neither BMP nor TIFF", IMAGE_NO_MEMORY);
    int compression = 0;
    GetTiffCompression(file, &compression);
    std::printf("%s: TIFF, format code %d\n", path, compression);
    int status = 0;
    for (int index = 1;; ++index) {
        ImagePtr page(NewImage());
        const int code = page ? ReadTiffPage(file, page.get()) : IMAGE_NO_MEMORY;
        if (code != IMAGE_OK) {
            std::printf("page %d: refused (code %d)\n", index, code);
            status = 1;
            break;
        }
        PrintPage(index, page.get());
        // 1 means another page follows, 0 ends the file, and a negative number is an error code
        // for the page after this one, hence index + 1 below.
        const int next = NextTIFFImage(file);
        if (next < 0) {
            std::printf("page %d: refused (code %d)\n", index + 1, next);
            status = 1;
        }
        if (next != 1)
            break;
    }
    CloseTiff(file);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: imagecheck FILE\n");
        return 2;
    }
    const char* path = argv[1];
    int code = 0;
    // BMP is tried first; a null shell is no verdict yet, as the code tells a compressed BMP,
    // refused here, from a file that may still be a TIFF.
    if (ShellPtr shell{LoadBmp(path, &code)}) {
        std::printf("%s: BMP, format code %d\n", path, code);
        PrintPage(1, GetShellImage(shell.get(), 0));
        return 0;
    }
    if (code == FORMAT_BMP_COMPRESSED)
        return Refuse(path, "compressed BMP", IMAGE_COMPRESSED_BMP);
    return CheckTiff(path);
}
