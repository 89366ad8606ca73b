#pragma once
// The image library's record: a device-independent bitmap in one block
// (header, palette, rows bottom-up) with a placement, and the shell that
// holds the pages of a multi-page file. Functions answer 0 or a negative
// code (ImageCode); those that make records answer null instead.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ImageLimits.h"

// Return codes of the image library.
enum ImageCode : int {
    IMAGE_OK = 0,
    IMAGE_NO_MEMORY = -1,     // out of memory, or a missing record
    IMAGE_BMP_WRITE = -2,     // a BMP file cannot be written
    IMAGE_BAD_ARGUMENT = -4,  // bad argument, rectangle, file content or image kind
    IMAGE_TIFF_CREATE = -5,   // a TIFF file cannot be created or written
};

// Image kinds; the kind is derived from the header, never stored.
enum ImageKind : int {
    IMAGE_BILEVEL = 0,   // 1 bit, a set bit is black
    IMAGE_GREY = 1,      // 8 bits, grey ramp palette, 0 black
    IMAGE_RGB24 = 2,     // blue, green, red
    IMAGE_PALETTE8 = 3,  // 8 bits, palette other than the grey ramp
    IMAGE_GREY4 = 4,     // 4 bits, 16 grey levels
    IMAGE_RGB32 = 6,     // blue, green, red, reserved
    IMAGE_TWO_BYTE = 7,  // 16 bits
};

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(RGBQUAD) == 4);

struct ImageRecord {
    BITMAPINFOHEADER* header = nullptr;  // owned block: header, palette, rows
    uint8_t* pixels = nullptr;           // first stored (bottom) row
    int32_t stride = 0;                  // bytes per stored row, a multiple of 4
    uint8_t* topRow = nullptr;
    int32_t tag = 0;
    double originX = 0;  // where the source page's top-left corner lies here
    double originY = 0;
    double angle = 0;    // radians by which this image was turned from the page
};

struct ImageShell {
    int count = 0;
    int capacity = 0;
    ImageRecord** images = nullptr;
};

// Record and block.
ImageRecord* NewImage();
int InitImage(ImageRecord* record, int height, int width, int kind);
ImageRecord* NewBilevelImage(int height, int width);
void FreeImagePixels(ImageRecord* record);
void DeleteImage(ImageRecord* record);
int CopyImage(ImageRecord* target, const ImageRecord* source);
int ExtractRect(ImageRecord* target, const ImageRecord* source, int x, int y, int w, int h);
// Copies count pixels of a bilevel row, from pixel fromBit of from (fromBytes bytes
// long) on, to pixel at of to on; the other pixels of to stay as they are.
void CopyBilevelBits(const uint8_t* from, int64_t fromBytes, int64_t fromBit, uint8_t* to, int64_t at, int64_t count);
ImageRecord* CopySubImage(const ImageRecord* source, int x, int y, int w, int h);
void MoveImagePlacement(const ImageRecord* source, ImageRecord* target, double dx, double dy,
                        double angle);

// Kind and palette.
int GetImageKind(const ImageRecord* record);
bool IsGreyRamp(const ImageRecord* record);
RGBQUAD* GetImagePalette(const ImageRecord* record);
int PaletteEntryCount(const BITMAPINFOHEADER* header);

// Accessors.
BITMAPINFOHEADER* GetImageHeader(const ImageRecord* record);
uint8_t* GetImageBits(const ImageRecord* record);
int GetImageSize(const ImageRecord* record, int* width, int* height);
int GetImageWidth(const ImageRecord* record);
int GetImageHeight(const ImageRecord* record);
int GetImageStride(const ImageRecord* record);
int GetImageBitCount(const ImageRecord* record);
int GetImageBitCountWord(const ImageRecord* record);
uint8_t* GetImageTopRow(const ImageRecord* record);
int GetImageRowStep(const ImageRecord* record);
uint8_t* GetImageRow(const ImageRecord* record, int y);  // y = 0 is the top row; null outside
int GetImageXDpi(const ImageRecord* record);
int GetImageYDpi(const ImageRecord* record);
// The pels-per-metre field a record holds for a resolution.
int32_t PelsPerMeterOfDpi(int dpi);
void SetImageXDpi(ImageRecord* record, int dpi);
void SetImageYDpi(ImageRecord* record, int dpi);
void SetImageXPelsPerMeter(ImageRecord* record, int32_t value);
void SetImageYPelsPerMeter(ImageRecord* record, int32_t value);

// Pixel queries and edits.
int IsUniformImage(const ImageRecord* record);
int SetBilevelRect(ImageRecord* record, int x, int y, int w, int h, int set);
double InkFraction(const ImageRecord* record);

// Records from DIBs in memory. ImageFromDib reads stride x height bytes of
// bits and refuses the DIB when bitsSize is smaller; a palette, when given,
// holds at least two entries. A packed DIB (header, colour table, rows) is
// checked against its size before anything is copied.
ImageRecord* ImageFromDib(const BITMAPINFOHEADER* header, const RGBQUAD* palette,
                          const uint8_t* bits, size_t bitsSize);
int ImageFromHDib(ImageRecord* record, const uint8_t* packedDib, size_t size);
ImageRecord* NewImageFromHDib(const uint8_t* packedDib, size_t size);

// Shell of pages; it owns its records.
ImageShell* NewShell();
int AddImage(ImageShell* shell, int capacity);
int PutInShell(ImageShell* shell, ImageRecord* record);  // takes the record's block
ImageRecord* GetShellImage(const ImageShell* shell, int index);
void FreeShell(ImageShell* shell);

// Diagnostics: one print routine with levels 1 errors, 2 warnings, 3 traces;
// only messages up to the message level (1) are printed, to standard error.
void ReportError(const char* name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void ReportMessage(const char* name, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Owners for callers that keep records and shells in C++ scopes.
struct ImageRecordDeleter {
    void operator()(ImageRecord* record) const { DeleteImage(record); }
};
struct ImageShellDeleter {
    void operator()(ImageShell* shell) const { FreeShell(shell); }
};
using ImagePtr = std::unique_ptr<ImageRecord, ImageRecordDeleter>;
using ShellPtr = std::unique_ptr<ImageShell, ImageShellDeleter>;
