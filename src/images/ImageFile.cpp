/*
 * Loads and saves page images as BMP or TIFF. Each general load tries the BMP reader first and
 * turns to TIFF only when that yields nothing, while the public saves all end in SavePages, which
 * picks the writer from the format code. Loaded shells and records belong to the caller; saves
 * only borrow the records they are given.
 */
#include "images/ImageFile.h"

#include "images/BmpFile.h"
#include "images/ImageRecord.h"
#include "images/TiffFile.h"

namespace {

constexpr const char* kSoftwareName = "DORVA";
constexpr int kBmpCompression = -1;  // marks a BMP save in CompressionForCode
// Cannot be mistaken for a real result, as no save code maps to 0.
constexpr int kUnknownCode = 0;

// The TIFF Compression tag value of a save code, kBmpCompression for a BMP,
// kUnknownCode for a code no save knows.
int CompressionForCode(int code)
{
    switch (code) {
    case FORMAT_TIFF_NONE:
    case FORMAT_TIFF_NONE_SAVE_DIALOG: return 1;
    case FORMAT_TIFF_G4:
    case FORMAT_TIFF_G4_SAVE_DIALOG: return 4;
    case FORMAT_TIFF_LZW:
    case FORMAT_TIFF_LZW_SAVE_DIALOG: return 5;
    case FORMAT_TIFF_PACKBITS:
    case FORMAT_TIFF_PACKBITS_SAVE_DIALOG: return 32773;
    case FORMAT_BMP: return kBmpCompression;
    default: return kUnknownCode;
    }
}

// Every page is checked before a file is created, so a refused page leaves
// nothing behind.
int SavePages(const char* path, const ImageRecord* const* pages, int count, int code)
{
    SetTiffSoftware(kSoftwareName);
    const int compression = CompressionForCode(code);
    if (!path || !pages || count < 1 || compression == kUnknownCode)
        return IMAGE_BAD_ARGUMENT;
    if (compression == kBmpCompression) {
        if (count != 1 || !pages[0])
            return IMAGE_BAD_ARGUMENT;
        // The shell merely wraps the caller's record for SaveBmp, and its image array takes
        // non-const pointers, hence the cast. The record stays the caller's.
        ImageRecord* page = const_cast<ImageRecord*>(pages[0]);
        const ImageShell single{1, 1, &page};
        return SaveBmp(path, &single);
    }
    for (int i = 0; i < count; ++i) {
        const int checked = CheckTiffPage(pages[i], compression);
        if (checked != IMAGE_OK)
            return checked;
    }
    TiffFile* file = OpenTiffWrite(path);
    if (!file)
        return IMAGE_TIFF_CREATE;
    for (int i = 0; i < count; ++i) {
        const int written = WriteTiffPage(file, pages[i], compression);
        if (written != IMAGE_OK) {
            // The second argument tells CloseTiff whether all pages were written; the page's own
            // error is what the caller gets.
            CloseTiff(file, false);
            return written;
        }
    }
    // The result of closing is the result of the save, so a failure in this last step is reported
    // too.
    return CloseTiff(file, true);
}

ImageShell* LoadTiffPages(const char* path, bool bilevel, int ask, int* code)
{
    TiffFile* file = OpenTiffRead(path);
    if (!file)
        return nullptr;
    // Read before the pages, so code is set even when loading them fails. When the file does not
    // open as TIFF, code keeps what the BMP reader left there, and that is how
    // FORMAT_BMP_COMPRESSED reaches the caller.
    if (code)
        GetTiffCompression(file, code);
    ImageShell* shell = bilevel ? LoadTiffShellBilevel(file, ask) : LoadTiffShell(file);
    CloseTiff(file);
    return shell;
}

// The TIFF file open at its index-th page, or null.
TiffFile* OpenTiffAt(const char* path, int index, int* code)
{
    TiffFile* file = index >= 0 ? OpenTiffRead(path) : nullptr;
    if (!file)
        return nullptr;
    // Asked before moving to another page, so the code is that of the first page whatever the
    // index.
    if (code)
        GetTiffCompression(file, code);
    // Index 0 needs no move, since a newly opened file already stands at its first page.
    if (index > 0 && SetTiffPage(file, index) != IMAGE_OK) {
        CloseTiff(file);
        return nullptr;
    }
    return file;
}

}  // namespace

ImageRecord* LoadImagePage(const char* path, int index, int* code)
{
    if (index < 0)
        return nullptr;
    if (ShellPtr shell{LoadBmp(path, code)}) {
        const ImageRecord* page = index < shell->count ? GetShellImage(shell.get(), index) : nullptr;
        // The shell frees its images on return, so the page has to be copied. An index beyond the
        // BMP's pages gives null here without trying the TIFF reader.
        ImagePtr copy(page ? NewImage() : nullptr);
        return copy && CopyImage(copy.get(), page) == IMAGE_OK ? copy.release() : nullptr;
    }
    TiffFile* file = OpenTiffAt(path, index, code);
    if (!file)
        return nullptr;
    ImagePtr page(NewImage());
    const bool read = page && ReadTiffPage(file, page.get()) == IMAGE_OK;
    // Closed before the result is looked at, so a failed allocation or read does not leave the
    // file open.
    CloseTiff(file);
    return read ? page.release() : nullptr;
}

int GetImagePageSize(const char* path, int index, int* width, int* height, int32_t* xPelsPerMeter,
                     int32_t* yPelsPerMeter)
{
    if (!width || !height || !xPelsPerMeter || !yPelsPerMeter || index < 0)
        return IMAGE_BAD_ARGUMENT;
    int code = 0;
    if (ShellPtr shell{LoadBmp(path, &code)}) {
        const ImageRecord* page = index < shell->count ? GetShellImage(shell.get(), index) : nullptr;
        if (!page)
            return IMAGE_BAD_ARGUMENT;
        *width = GetImageWidth(page);
        *height = GetImageHeight(page);
        // As the copy LoadImagePage answers holds them.
        *xPelsPerMeter = PelsPerMeterOfDpi(GetImageXDpi(page));
        *yPelsPerMeter = PelsPerMeterOfDpi(GetImageYDpi(page));
        return IMAGE_OK;
    }
    TiffFile* file = OpenTiffAt(path, index, nullptr);
    if (!file)
        return IMAGE_BAD_ARGUMENT;
    // These start at 0 because both resolutions are converted and stored even when the read fails;
    // callers must check the answer before using them.
    int xDpi = 0, yDpi = 0;
    const int read = ReadTiffPageSize(file, width, height, &xDpi, &yDpi);
    CloseTiff(file);
    *xPelsPerMeter = PelsPerMeterOfDpi(xDpi);
    *yPelsPerMeter = PelsPerMeterOfDpi(yDpi);
    return read;
}

ImageShell* LoadImageShell(const char* path, int* code)
{
    if (ImageShell* shell = LoadBmp(path, code))
        return shell;
    return LoadTiffPages(path, false, 0, code);
}

ImageShell* LoadImageShellBilevel(const char* path, int ask, int* code)
{
    if (ImageShell* shell = LoadBmpBilevel(path, code))
        return shell;
    return LoadTiffPages(path, true, ask, code);
}

ImageShell* LoadTiffBilevel(const char* path, int ask)
{
    return LoadTiffPages(path, true, ask, nullptr);
}

int GetImageFilePageCount(const char* path, int* count)
{
    int code = 0;
    // Counting loads every page. Passing 0 for ask keeps grey TIFF pages from raising the
    // threshold question.
    ImageShell* shell = LoadImageShellBilevel(path, 0, &code);
    if (!shell)
        return code == FORMAT_BMP_COMPRESSED ? IMAGE_COMPRESSED_BMP : IMAGE_NO_MEMORY;
    if (count)
        *count = shell->count;
    FreeShell(shell);
    return IMAGE_OK;
}

int SaveImage(const char* path, const ImageRecord* record, int code)
{
    // The address of the single pointer serves as an array of one page.
    return SavePages(path, &record, 1, code);
}

int SaveShell(const char* path, const ImageShell* shell, int code)
{
    // Tested here because the shell's fields are read before SavePages can check anything.
    if (!shell)
        return IMAGE_BAD_ARGUMENT;
    return SavePages(path, shell->images, shell->count, code);
}

int SaveImages(const char* path, const ImageRecord* const* records, int count, int code)
{
    return SavePages(path, records, count, code);
}
