#pragma once
// File-level loads and saves of page images: BMP first, then TIFF, chosen
// on save by a numeric format code.

#include <cstdint>

struct ImageRecord;
struct ImageShell;

// Format codes passed to the saves and answered by the loads; a TIFF load
// answers the Compression tag of its first page, whatever it is.
enum ImageFormatCode : int {
    FORMAT_TIFF_NONE = 1,
    FORMAT_TIFF_NONE_SAVE_DIALOG = 40,
    FORMAT_TIFF_G4 = 4,
    FORMAT_TIFF_G4_SAVE_DIALOG = 0x40028,
    FORMAT_TIFF_LZW = 5,
    FORMAT_TIFF_LZW_SAVE_DIALOG = 0x80028,
    FORMAT_TIFF_PACKBITS = 32773,
    FORMAT_TIFF_PACKBITS_SAVE_DIALOG = 0x10028,
    FORMAT_BMP = 1024,
    FORMAT_BMP_COMPRESSED = 1025,
};

// GetImageFilePageCount's answer for a compressed BMP.
inline constexpr int IMAGE_COMPRESSED_BMP = -2040;

// Every page as stored; null when neither reader takes the file. code
// receives the format code (also 1025 when a compressed BMP was refused).
ImageShell* LoadImageShell(const char* path, int* code);
// One page as stored (BMP: page 0; TIFF: the index-th page, the pages before
// it not read); null when the file or the page cannot be read.
ImageRecord* LoadImagePage(const char* path, int index, int* code);
// One page's size and resolution as the record LoadImagePage gives holds them,
// without reading a TIFF page's pixels; IMAGE_OK or an error.
int GetImagePageSize(const char* path, int index, int* width, int* height, int32_t* xPelsPerMeter,
                     int32_t* yPelsPerMeter);
// Every page made bilevel; with ask set, grey TIFF pages ask their
// threshold (AskThreshold).
ImageShell* LoadImageShellBilevel(const char* path, int ask, int* code);
// TIFF only, every page bilevel.
ImageShell* LoadTiffBilevel(const char* path, int ask);
// 0 and the number of pages, -1 when the file cannot be read, -2040 for a
// compressed BMP.
int GetImageFilePageCount(const char* path, int* count);

// Saves write a temporary beside the path and rename it into place; a
// refused page fails the whole save and leaves no file behind. Answers 0,
// IMAGE_BAD_ARGUMENT for an unknown code or a page the format cannot hold
// (Group 4 needs bilevel pages, TIFF bilevel or grey, BMP exactly one page),
// IMAGE_TIFF_CREATE or IMAGE_BMP_WRITE when the file cannot be written.
int SaveImage(const char* path, const ImageRecord* record, int code);
int SaveShell(const char* path, const ImageShell* shell, int code);
int SaveImages(const char* path, const ImageRecord* const* records, int count, int code);
