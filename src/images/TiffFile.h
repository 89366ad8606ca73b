#pragma once
// TIFF pages through libtiff: reading directories into image records and
// writing records as one-strip bilevel or grey pages.

#include <string>

struct ImageRecord;
struct ImageShell;
struct tiff;

// An open TIFF file: the libtiff handle and the mode (0 read, 1 write).
struct TiffFile;

TiffFile* OpenTiffRead(const char* path);
// Writes go to a temporary beside the path; CloseTiff renames it into place
// when keep is set and every write succeeded, else removes it.
TiffFile* OpenTiffWrite(const char* path);
// 0, or IMAGE_TIFF_CREATE when a written file could not be completed.
int CloseTiff(TiffFile* file, bool keep = true);

int ReadTiffPage(TiffFile* file, ImageRecord* record);
// The current page's size and resolution as ReadTiffPage would give them,
// without reading its pixels.
int ReadTiffPageSize(TiffFile* file, int* width, int* height, int* xDpi, int* yDpi);
// IMAGE_OK and the index-th page current (the pages before it not read).
int SetTiffPage(TiffFile* file, int index);
// 1 and the next page current, 0 at the last page; -4 for a file being
// written or a next page that cannot be read.
int NextTIFFImage(TiffFile* file);
int GetTiffCompression(TiffFile* file, int* code);
ImageShell* LoadTiffShell(TiffFile* file);
ImageShell* LoadTiffShellBilevel(TiffFile* file, int ask);

// Tags and rows of one page into the current directory; compression is the
// TIFF Compression tag value.
int CompressTIFF(const ImageRecord* record, tiff* handle, int compression);
// Writes the record as the next page of a file open for writing.
int WriteTiffPage(TiffFile* file, const ImageRecord* record, int compression);
// The ImageDescription text of the pages written after it (none when empty).
void SetTiffDescription(TiffFile* file, const std::string& text);
// The first page's ImageDescription text; empty when the file has none or
// cannot be read as a TIFF.
std::string ReadTiffDescription(const char* path);
// IMAGE_BAD_ARGUMENT (with the library's message) when a page of this kind
// cannot be written with this compression.
int CheckTiffPage(const ImageRecord* record, int compression);

void SetTiffSoftware(const char* name);
// The current local time as TIFF's DateTime text.
const char* TiffDateTime();
