/*
 * Reads and writes TIFF pages by moving them between libtiff's current directory and image
 * records. A file opened for reading goes through a descriptor source that remembers any short
 * read, and from then on page reads and page moves are refused. A file opened for writing collects
 * its pages in a temporary, which CloseTiff commits only if no page failed. Loading a shell
 * repeats ReadTiffPage and NextTIFFImage until the last directory; writing repeats WriteTiffPage,
 * which fills a directory and then closes it. The software name and the date text are buffers
 * shared by all files.
 */
#include "images/TiffFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "images/ImageConvert.h"
#include "images/ImageInternal.h"
#include "images/ImageRecord.h"
#include "platform/ReplacementFile.h"
#include "images/ThresholdQuestion.h"

using namespace images_internal;

// The file under a TIFF being read. libtiff passes over a file that ends
// early in places (a cut next-page pointer, cut tag values) and reads on
// with defaults; every short read is noted here so that such a file is
// refused instead of loading in part.
struct TiffSource {
    // Back to -1 once SourceClose has run, which is how OpenTiffRead knows whether it still has to
    // close it.
    int fd = -1;
    bool shortRead = false;
};

// The address of source is given to libtiff as its client handle, so the object must stay in place
// until TIFFClose has run. The output member is set only for writing.
struct TiffFile {
    TIFF* handle = nullptr;
    int mode = 0;  // 0 read, 1 write
    std::unique_ptr<CReplacementFile> output;
    // Set by the first page that could not be written and not cleared again; CloseTiff then
    // discards the file.
    bool failed = false;
    TiffSource source;
    std::string description;
};

namespace {

constexpr int kModeRead = 0;
constexpr int kModeWrite = 1;
constexpr double kCentimetresPerInch = 2.54;
constexpr double kDefaultDpi = 200;
// Resolutions beyond this are taken as absent; dpi x 39 must fit the header.
constexpr double kMaxDpi = 100000;
// All pages of one file together stay below this.
constexpr int64_t kMaxShellBytes = 4 * kMaxImageBytes;

// Room for 256 characters and the terminator; longer names are cut by SetTiffSoftware.
char g_software[257] = " TIFFCOMMENT ";
char g_dateTime[64];

void TiffErrorHandler(const char* module, const char* format, va_list args)
{
    ReportMessageV(module, 1, format, args);
}

void TiffWarningHandler(const char* module, const char* format, va_list args)
{
    ReportMessageV(module, 2, format, args);
}

// libtiff keeps these handlers for the whole process, so they are set again at the start of an
// operation in case other code has replaced them. Repeating it does no harm.
void InstallTiffHandlers()
{
    TIFFSetErrorHandler(TiffErrorHandler);
    TIFFSetWarningHandler(TiffWarningHandler);
}

// libtiff's own buffers stay within the page limit, whatever the file says.
struct OpenOptions {
    // If the allocation fails, options stays null and libtiff opens the file with its defaults,
    // without this cap.
    OpenOptions() : options(TIFFOpenOptionsAlloc())
    {
        if (options)
            TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxImageBytes));
    }
    // The options are needed only during the open call, so they can go while the TIFF handle lives
    // on.
    ~OpenOptions() { TIFFOpenOptionsFree(options); }
    TIFFOpenOptions* options;
};

// Loops because read may deliver less than asked or be interrupted by a signal; only the end of
// the file or a real error stops it early. With 100 bytes asked and 60 left, it answers 60 and
// sets shortRead.
tmsize_t SourceRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* source = static_cast<TiffSource*>(handle);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(source->fd, static_cast<char*>(buffer) + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    if (done < size)
        source->shortRead = true;
    return done;
}

// The source serves files open for reading, so any write is answered as an error.
tmsize_t SourceWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t SourceSeek(thandle_t handle, toff_t offset, int whence)
{
    // toff_t is unsigned and off_t signed; a larger offset would turn negative in the cast. A seek
    // past the end still succeeds, and the read after it notes the shortage.
    if (offset > toff_t(INT64_MAX))
        return toff_t(-1);
    return toff_t(::lseek(static_cast<TiffSource*>(handle)->fd, off_t(offset), whence));
}

int SourceClose(thandle_t handle)
{
    auto* source = static_cast<TiffSource*>(handle);
    const int result = ::close(source->fd);
    source->fd = -1;
    return result;
}

toff_t SourceSize(thandle_t handle)
{
    struct stat info;
    return ::fstat(static_cast<TiffSource*>(handle)->fd, &info) == 0 ? toff_t(info.st_size) : 0;
}

// Zero tells libtiff that no mapping is available, so it falls back on SourceRead.
int SourceMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}

void SourceUnmap(thandle_t, tdata_t, toff_t) {}

// A resolution usable as dots per inch: finite, at least 1 and not absurd;
// anything else counts as absent.
double UsableResolution(double value)
{
    // 0.5, infinity, NaN and 100000 all become 200, while 99999 is kept. A missing tag arrives
    // here as 0 and also becomes 200.
    return std::isfinite(value) && value >= 1 && value < kMaxDpi ? value : kDefaultDpi;
}

// ReadTiffImage has already limited the samples to 1 for one-bit pages and to 1 to 4 for eight-bit
// ones, so the default case means four samples.
int KindForSamples(int bitsPerSample, int samplesPerPixel)
{
    if (bitsPerSample == 1)
        return IMAGE_BILEVEL;
    switch (samplesPerPixel) {
    case 1: return IMAGE_GREY;
    case 2: return IMAGE_TWO_BYTE;
    case 3: return IMAGE_RGB24;
    default: return IMAGE_RGB32;
    }
}

// The scanlines of the current directory into the record's rows.
int LoadTiff(ImageRecord* record, TIFF* tif, int orientation, int planar, int samplesPerPixel)
{
    const int width = GetImageWidth(record);
    const int height = GetImageHeight(record);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (scanline <= 0)
        return IMAGE_BAD_ARGUMENT;
    // At least width bytes, because the separate-plane loop below takes one byte per column from
    // it whatever the scanline size is.
    std::vector<uint8_t> buffer(std::max<size_t>(size_t(scanline), size_t(width)), 0);
    // The shorter of the two row lengths, so the copy neither reads past the buffer nor writes
    // past the record's row.
    const size_t rowBytes = std::min<size_t>(size_t(scanline), size_t(record->stride));
    // Bottom-left files store the lowest row first: with a height of 100, file row 0 goes to
    // record row 99.
    auto rowFor = [&](int i) { return GetImageRow(record, orientation == ORIENTATION_BOTLEFT ? height - 1 - i : i); };
    // With a single sample, separate planes and interleaved samples have the same layout, so both
    // take the short way.
    if (planar != PLANARCONFIG_SEPARATE || samplesPerPixel == 1) {
        for (int i = 0; i < height; ++i) {
            if (TIFFReadScanline(tif, buffer.data(), uint32_t(i), 0) < 0)
                return IMAGE_BAD_ARGUMENT;
            std::memcpy(rowFor(i), buffer.data(), rowBytes);
        }
        return IMAGE_OK;
    }
    // Each plane holds one sample of every pixel and is read from top to bottom before the next
    // one. Its bytes are spread out to interleaved pixels: with three samples, sample 2 of pixel
    // 10 lands in byte 32.
    for (int sample = 0; sample < samplesPerPixel; ++sample) {
        for (int j = 0; j < height; ++j) {
            if (TIFFReadScanline(tif, buffer.data(), uint32_t(j), uint16_t(sample)) < 0)
                return IMAGE_BAD_ARGUMENT;
            uint8_t* row = rowFor(j);
            for (int x = 0; x < width; ++x)
                row[int64_t(x) * samplesPerPixel + sample] = buffer[size_t(x)];
        }
    }
    return IMAGE_OK;
}

// The current directory's size, false past the limits.
bool ReadTiffSize(TIFF* tif, uint32_t& width, uint32_t& length)
{
    // Compared while still unsigned, so a huge value cannot turn negative and slip under the
    // limit; callers may then cast both to int.
    return TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length) && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) &&
           length >= 1 && width >= 1 && length <= uint32_t(kMaxImageSide) && width <= uint32_t(kMaxImageSide);
}

// The current directory's resolution in dots per inch, as a record keeps it.
void ReadTiffResolution(TIFF* tif, uint32_t width, int& xDpi, int& yDpi)
{
    float xTag = 0, yTag = 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xTag);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yTag);
    double xResolution = xTag, yResolution = yTag;
    uint16_t unit = 0;
    // Without a unit tag the values are taken as dots per inch unchanged.
    if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit)) {
        if (unit == RESUNIT_NONE) {
            // No absolute unit: a quarter of the width, the ratio kept.
            const double vertical = double(width / 4);
            // x is scaled before y is replaced, since the ratio needs the old y. A width of 1600
            // with tags 2 and 1 gives 800 by 400. A zero y makes x infinite or NaN, which
            // UsableResolution turns into the default.
            xResolution *= vertical / yResolution;
            yResolution = vertical;
        } else if (unit == RESUNIT_CENTIMETER) {
            xResolution *= kCentimetresPerInch;
            yResolution *= kCentimetresPerInch;
        }
    }
    // The fraction is cut off: 118 dots per centimetre are 299.72 per inch and are kept as 299.
    xDpi = int(UsableResolution(xResolution));
    yDpi = int(UsableResolution(yResolution));
}

// The current directory into a record.
int ReadTiffImage(ImageRecord* record, TIFF* tif)
{
    uint32_t length = 0, width = 0;
    if (!ReadTiffSize(tif, width, length))
        return IMAGE_BAD_ARGUMENT;
    // The photometric value stays at this default when the tag is absent: a one-bit page is then
    // kept as it is and a single-sample grey page is inverted at the end.
    uint16_t photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    uint16_t bitsPerSample = 1;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    if (bitsPerSample != 1 && bitsPerSample != 8)
        return IMAGE_BAD_ARGUMENT;
    uint16_t samplesPerPixel = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    // One-bit pages with several samples are refused, because the record kinds chosen by
    // KindForSamples hold one bit per pixel only as bilevel.
    if (samplesPerPixel < 1 || samplesPerPixel > 4 || (bitsPerSample == 1 && samplesPerPixel > 1))
        return IMAGE_BAD_ARGUMENT;

    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    int xDpi = 0, yDpi = 0;
    ReadTiffResolution(tif, width, xDpi, yDpi);

    // The record needs its size and kind before LoadTiff can ask it for rows and stride.
    const int code = InitImage(record, int(length), int(width), KindForSamples(bitsPerSample, samplesPerPixel));
    if (code != IMAGE_OK)
        return code;
    SetImageXDpi(record, xDpi);
    SetImageYDpi(record, yDpi);

    // Mirrored and rotated pages still load, with a warning, but in the order in which their rows
    // are stored.
    if (orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_BOTLEFT) {
        ReportMessage("LoadTiff", 2, "Orientation non geree: %d", orientation);
        orientation = ORIENTATION_TOPLEFT;
    }
    const int loaded = LoadTiff(record, tif, orientation, planar, samplesPerPixel);
    if (loaded != IMAGE_OK)
        return loaded;
    // In a record a set bit is black and grey 0 is black.
    const bool bilevel = bitsPerSample == 1;
    // A one-bit file with black as 0 has its ink in clear bits, and a grey file with white as 0
    // has white at 0; both are the reverse of the record. Colour pages are left alone.
    if ((bilevel && photometric == PHOTOMETRIC_MINISBLACK) ||
        (!bilevel && samplesPerPixel == 1 && photometric == PHOTOMETRIC_MINISWHITE))
        Invert(record);
    return IMAGE_OK;
}

// Makes a page bilevel as the bilevel loads want it; false for kinds that
// cannot be.
bool PageToBilevel(ImageRecord* page, int ask)
{
    // A page that is already bilevel returns at once, so no threshold is asked for it.
    const int kind = GetImageKind(page);
    if (kind == IMAGE_BILEVEL)
        return true;
    if (kind != IMAGE_GREY && kind != IMAGE_RGB24 && kind != IMAGE_RGB32 && kind != IMAGE_TWO_BYTE)
        return false;
    if (ImageToGrey(page) != IMAGE_OK)
        return false;
    // Computed on the grey page, hence after ImageToGrey; with ask set it is only the preset
    // offered to the user, once for each page converted.
    int threshold = ComputeAutoThreshold(page);
    if (ask)
        threshold = AskThreshold(threshold);
    return ImageToBilevel(page, threshold) == IMAGE_OK;
}

// Gives all pages or none: any failure returns null, and the smart pointers drop what was loaded
// so far. Loading begins at the current page, so after SetTiffPage the earlier pages are left out.
ImageShell* LoadPages(TiffFile* file, bool bilevel, int ask)
{
    if (!file || file->mode != kModeRead)
        return nullptr;
    ShellPtr shell(NewShell());
    if (!shell)
        return nullptr;
    int64_t bytes = 0;
    for (;;) {
        ImagePtr page(NewImage());
        if (!page || ReadTiffPage(file, page.get()) != IMAGE_OK)
            return nullptr;
        if (bilevel && !PageToBilevel(page.get(), ask))
            return nullptr;
        // Added up after the conversion, so a page made bilevel counts with its smaller rows. The
        // limit applies to the sum over the whole shell.
        bytes += int64_t(page->stride) * GetImageHeight(page.get());
        if (bytes > kMaxShellBytes || PutInShell(shell.get(), page.get()) != IMAGE_OK)
            return nullptr;
        const int next = NextTIFFImage(file);
        if (next < 0)
            return nullptr;
        if (next == 0)
            return shell.release();
    }
}

}  // namespace

TiffFile* OpenTiffRead(const char* path)
{
    if (!path)
        return nullptr;
    InstallTiffHandlers();
    auto file = std::make_unique<TiffFile>();
    // TiffSource has no destructor, so each early return from here on has to close the descriptor
    // itself; once libtiff has opened the file, TIFFClose does it through SourceClose.
    file->source.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file->source.fd < 0) {
        ReportMessage("TIFFOpen", 1, "%s: Cannot open", path);
        return nullptr;
    }
    struct stat info;
    // Checks the open descriptor, not the path, so the answer is about the very file that will be
    // read. Directories, pipes and devices are refused.
    if (::fstat(file->source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file->source.fd);
        return nullptr;
    }
    OpenOptions options;
    // Reads go through our own source, never a memory map: a file cut short
    // by another program gives read errors instead of a bus error.
    file->handle = TIFFClientOpenExt(path, "rm", &file->source, SourceRead, SourceWrite, SourceSeek,
                                     SourceClose, SourceSize, SourceMap, SourceUnmap, options.options);
    if (!file->handle) {
        // libtiff closes the source itself only once it is open.
        if (file->source.fd >= 0)
            ::close(file->source.fd);
        return nullptr;
    }
    file->mode = kModeRead;
    // The caller owns the file from here and gives it back through CloseTiff.
    return file.release();
}

TiffFile* OpenTiffWrite(const char* path)
{
    if (!path)
        return nullptr;
    InstallTiffHandlers();
    auto output = std::make_unique<CReplacementFile>(path);
    // The output object keeps the descriptor until ForgetDescriptor. If libtiff cannot open it,
    // returning before that call leaves the closing to output.
    const int fd = output->Create();
    if (fd < 0)
        return nullptr;
    OpenOptions options;
    TIFF* handle = TIFFFdOpenExt(fd, output->TempPath().c_str(), "w", options.options);
    if (!handle)
        return nullptr;
    output->ForgetDescriptor();  // TIFFClose closes it
    // The non-throwing form makes it possible to close the handle when memory runs out; no other
    // object would do it at this point.
    auto* file = new (std::nothrow) TiffFile;
    if (!file) {
        TIFFClose(handle);
        return nullptr;
    }
    file->handle = handle;
    file->mode = kModeWrite;
    file->output = std::move(output);
    return file;
}

int CloseTiff(TiffFile* file, bool keep)
{
    if (!file)
        return IMAGE_NO_MEMORY;
    InstallTiffHandlers();
    int code = IMAGE_OK;
    if (file->mode == kModeWrite) {
        // TIFFClose returns nothing, so the flush before it is the way to learn of a failed write.
        // It is skipped when a page has already failed.
        const bool flushed = !file->failed && TIFFFlush(file->handle) == 1;
        TIFFClose(file->handle);
        // Commit comes last and only after a good flush with keep set, and the handle is closed by
        // then. In all other cases the target path is not replaced.
        if (!flushed || !keep || !file->output->Commit())
            code = IMAGE_TIFF_CREATE;
    } else {
        // SourceClose reaches into file->source, so the handle must be closed before the file is
        // deleted.
        TIFFClose(file->handle);
    }
    delete file;
    // Discarding on purpose is not a failure, so without keep the answer is IMAGE_OK even though
    // code was set above.
    return keep ? code : IMAGE_OK;
}

int ReadTiffPage(TiffFile* file, ImageRecord* record)
{
    if (!file || !record)
        return IMAGE_NO_MEMORY;
    if (file->mode != kModeRead)
        return IMAGE_BAD_ARGUMENT;
    InstallTiffHandlers();
    const int code = ReadTiffImage(record, file->handle);
    // A short read overrules a page that seemed to load. The flag stays set, so later pages of
    // this file are refused as well.
    return file->source.shortRead ? IMAGE_BAD_ARGUMENT : code;
}

int ReadTiffPageSize(TiffFile* file, int* width, int* height, int* xDpi, int* yDpi)
{
    if (!file || file->mode != kModeRead || !width || !height || !xDpi || !yDpi)
        return IMAGE_BAD_ARGUMENT;
    InstallTiffHandlers();
    uint32_t w = 0, h = 0;
    // The four results are written only after this test, so they keep their old values on failure.
    if (file->source.shortRead || !ReadTiffSize(file->handle, w, h))
        return IMAGE_BAD_ARGUMENT;
    ReadTiffResolution(file->handle, w, *xDpi, *yDpi);
    *width = int(w);
    *height = int(h);
    return IMAGE_OK;
}

int SetTiffPage(TiffFile* file, int index)
{
    if (!file || file->mode != kModeRead || index < 0)
        return IMAGE_BAD_ARGUMENT;
    InstallTiffHandlers();
    if (file->source.shortRead)
        return IMAGE_BAD_ARGUMENT;
    // The index counts from 0. Moving there follows the directory chain and may itself meet the
    // cut end, which is why shortRead is tested again afterwards.
    const bool set = TIFFSetDirectory(file->handle, tdir_t(index)) == 1;
    return set && !file->source.shortRead ? IMAGE_OK : IMAGE_BAD_ARGUMENT;
}

int NextTIFFImage(TiffFile* file)
{
    if (!file)
        return IMAGE_NO_MEMORY;
    if (file->mode != kModeRead) {
        ReportMessage("NextTIFFImage", 1, "fichier TIFF pas en lecture");
        return IMAGE_BAD_ARGUMENT;
    }
    InstallTiffHandlers();
    if (file->source.shortRead)
        return IMAGE_BAD_ARGUMENT;
    if (TIFFLastDirectory(file->handle))
        return 0;
    // A next page that the file announces but cannot give is damage, not the end.
    const bool read = TIFFReadDirectory(file->handle) == 1;
    return read && !file->source.shortRead ? 1 : IMAGE_BAD_ARGUMENT;
}

// Works for files being read or written; without the tag libtiff supplies its default, no
// compression.
int GetTiffCompression(TiffFile* file, int* code)
{
    if (!file || !code)
        return IMAGE_NO_MEMORY;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(file->handle, TIFFTAG_COMPRESSION, &compression);
    *code = compression;
    return IMAGE_OK;
}

ImageShell* LoadTiffShell(TiffFile* file)
{
    return LoadPages(file, false, 0);
}

// With ask nonzero, AskThreshold decides the level of each page that is not yet bilevel; with 0
// the computed level is used directly.
ImageShell* LoadTiffShellBilevel(TiffFile* file, int ask)
{
    return LoadPages(file, true, ask);
}

// Needs no open file, so a caller can test a page before creating one. The two fax codings store
// black and white only, hence grey is refused for them.
int CheckTiffPage(const ImageRecord* record, int compression)
{
    if (!record || !record->header)
        return IMAGE_NO_MEMORY;
    const int kind = GetImageKind(record);
    const bool faxOnly = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    if ((kind != IMAGE_BILEVEL && kind != IMAGE_GREY) || (faxOnly && kind != IMAGE_BILEVEL)) {
        ReportMessage("CompressTIFF", 1, "Ne gere pas ce type d'image");
        return IMAGE_BAD_ARGUMENT;
    }
    return IMAGE_OK;
}

// Leaves the directory open: the tags and rows are in place, but the page is complete only after
// TIFFWriteDirectory, which WriteTiffPage calls. The tags come before the first scanline because
// libtiff fixes the layout when the rows begin.
int CompressTIFF(const ImageRecord* record, tiff* handle, int compression)
{
    const int checked = CheckTiffPage(record, compression);
    if (checked != IMAGE_OK)
        return checked;
    if (!handle)
        return IMAGE_NO_MEMORY;
    InstallTiffHandlers();
    TIFF* tif = handle;
    const int width = GetImageWidth(record);
    const int height = GetImageHeight(record);
    const bool bilevel = GetImageKind(record) == IMAGE_BILEVEL;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(compression));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
    // Matches the record's own convention, so the rows go out without inversion and ReadTiffImage
    // does not invert them on the way back.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 uint16_t(bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_DATETIME, TiffDateTime());
    TIFFSetField(tif, TIFFTAG_SOFTWARE, g_software);
    const int xDpi = GetImageXDpi(record);
    const int yDpi = GetImageYDpi(record);
    // Either both resolutions are written or neither. No unit tag goes with them, and
    // ReadTiffResolution takes such values as dots per inch.
    if (xDpi != 0 && yDpi != 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(xDpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(yDpi));
    }
    // libtiff may work in the row it is given, so each row goes through a copy.
    std::vector<uint8_t> row(size_t(record->stride));
    for (int y = 0; y < height; ++y) {
        std::memcpy(row.data(), GetImageRow(record, y), row.size());
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0)
            return IMAGE_TIFF_CREATE;
    }
    return IMAGE_OK;
}

int WriteTiffPage(TiffFile* file, const ImageRecord* record, int compression)
{
    if (!file || file->mode != kModeWrite)
        return IMAGE_BAD_ARGUMENT;
    int code = CompressTIFF(record, file->handle, compression);
    // Has to precede TIFFWriteDirectory, which writes the tags out and starts an empty directory
    // for the next page.
    if (code == IMAGE_OK && !file->description.empty())
        TIFFSetField(file->handle, TIFFTAG_IMAGEDESCRIPTION, file->description.c_str());
    if (code == IMAGE_OK && TIFFWriteDirectory(file->handle) != 1)
        code = IMAGE_TIFF_CREATE;
    // Even a page refused by CheckTiffPage spoils the whole file; later good pages do not undo it.
    if (code != IMAGE_OK)
        file->failed = true;
    return code;
}

void SetTiffDescription(TiffFile* file, const std::string& text)
{
    if (file)
        file->description = text;
}

std::string ReadTiffDescription(const char* path)
{
    std::string text;
    if (TiffFile* file = OpenTiffRead(path)) {
        const char* value = nullptr;
        // The text belongs to libtiff and goes away with the handle, so it is copied before
        // CloseTiff.
        if (TIFFGetField(file->handle, TIFFTAG_IMAGEDESCRIPTION, &value) == 1 && value)
            text = value;
        CloseTiff(file);
    }
    return text;
}

void SetTiffSoftware(const char* name)
{
    // strncpy writes no terminator when the name fills the space, so the next line sets one. A
    // null name gives an empty text.
    std::strncpy(g_software, name ? name : "", sizeof g_software - 1);
    g_software[sizeof g_software - 1] = '\0';
}

// The result points to a shared buffer and holds until the next call. tm_mon counts from 0, so
// March is 2 there and comes out as 03.
const char* TiffDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::snprintf(g_dateTime, sizeof g_dateTime, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return g_dateTime;
}
