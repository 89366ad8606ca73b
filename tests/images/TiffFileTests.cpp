/*
 * Checks how pages survive a trip through TIFF files in both directions. The save tests build
 * patterned pages, write them, then load them back and also read tags straight from libtiff, so an
 * error shared by writer and reader still shows. The read tests describe raw pages in a
 * TiffPageSpec, have WriteTiff produce the file, and compare pixels, resolution and codes with
 * values worked out by hand. Refusals are checked through return codes, captured stderr and what
 * is left on disk. The last two tests exchange files with tiffcp and the imagecheck program.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "ImageTestSupport.h"
#include "images/ImageConvert.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/ThresholdQuestion.h"
#include "images/TiffFile.h"
#include "support/TestSupport.h"
#include "support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

// Gives both axes the same dpi, and lets the seed vary the pattern so that pages used together in
// one test need not share it.
ImagePtr Page(int kind, int width, int height, int dpi = 200, unsigned seed = 1)
{
    ImagePtr page = MakeImage(kind, width, height);
    FillPattern(page.get(), seed);
    SetImageXDpi(page.get(), dpi);
    SetImageYDpi(page.get(), dpi);
    return page;
}

// The caller may leave out the code; a local then takes it, so LoadImageShell gets a valid pointer
// either way. A failed load comes back as a null pointer, which callers must test before use.
ShellPtr Load(const std::string& path, int* code = nullptr)
{
    int ignored = 0;
    return ShellPtr(LoadImageShell(path.c_str(), code ? code : &ignored));
}

// Reads one tag of the first page straight through libtiff.
struct TiffTags {
    // TIFFOpen returns null on failure, so a test must check tif before calling Get; the
    // destructor copes with null by itself.
    explicit TiffTags(const std::string& path) : tif(TIFFOpen(path.c_str(), "r")) {}
    ~TiffTags()
    {
        if (tif)
            TIFFClose(tif);
    }
    // TIFFGetField is variadic and cannot check its argument, so T has to be exactly the type
    // libtiff stores for the tag: uint16_t for compression, float for resolution, char* for text.
    // Text still belongs to libtiff and dies with the handle. The result is false when the tag is
    // not set in the file, since this call supplies no defaults.
    template <typename T>
    bool Get(uint32_t tag, T* value) const
    {
        return TIFFGetField(tif, tag, value) == 1;
    }
    TIFF* tif;
};

TEST(TiffSave, Group4PageHasTheSystemTagsAndReadsBack)
{
    CTempFolder folder;
    const std::string path = folder.File("page.tif");
    // A width of 203 is 25 whole bytes and 3 bits, so the comparison at the end also covers rows
    // that stop in the middle of a byte.
    ImagePtr page = Page(IMAGE_BILEVEL, 203, 61, 300);
    ASSERT_EQ(SaveImage(path.c_str(), page.get(), FORMAT_TIFF_G4_SAVE_DIALOG), IMAGE_OK);

    {
        // The inner block closes this handle before tiffinfo and the loader open the same file.
        TiffTags tags(path);
        ASSERT_NE(tags.tif, nullptr);
        // The start values differ from the expected ones, so a tag that was not read cannot pass.
        // Photometric starts at 9 because PHOTOMETRIC_MINISWHITE is 0.
        uint16_t compression = 0, bits = 0, photometric = 9, unit = 0;
        float xResolution = 0;
        char* software = nullptr;
        char* dateTime = nullptr;
        EXPECT_TRUE(tags.Get(TIFFTAG_COMPRESSION, &compression));
        EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
        EXPECT_TRUE(tags.Get(TIFFTAG_BITSPERSAMPLE, &bits));
        EXPECT_EQ(bits, 1);
        EXPECT_TRUE(tags.Get(TIFFTAG_PHOTOMETRIC, &photometric));
        EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(TIFFNumberOfStrips(tags.tif), 1u);
        EXPECT_TRUE(tags.Get(TIFFTAG_XRESOLUTION, &xResolution));
        EXPECT_EQ(xResolution, 300);
        // The saver leaves the unit out. The reader still returns 300 dpi below, as it takes a
        // resolution without a unit tag as dots per inch.
        EXPECT_FALSE(tags.Get(TIFFTAG_RESOLUTIONUNIT, &unit));
        // The two text tags use ASSERT because a null pointer must not reach the string comparison
        // or the regex.
        ASSERT_TRUE(tags.Get(TIFFTAG_SOFTWARE, &software));
        EXPECT_STREQ(software, "DORVA");
        ASSERT_TRUE(tags.Get(TIFFTAG_DATETIME, &dateTime));
        EXPECT_TRUE(std::regex_match(dateTime, std::regex(R"(\d{4}:(0[1-9]|1[0-2]):\d\d \d\d:\d\d:\d\d)")))
            << dateTime;
    }

    // Without tiffinfo this block is passed over and the rest of the test still runs.
    if (HaveTool("tiffinfo")) {
        const std::string info = RunCommand("tiffinfo -s '" + path + "' 2>&1");
        EXPECT_NE(info.find("Compression Scheme: CCITT Group 4"), std::string::npos) << info;
        EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
        EXPECT_NE(info.find("Photometric Interpretation: min-is-white"), std::string::npos) << info;
        // The page is 61 rows high, so 61 rows a strip is the same fact as the single strip.
        EXPECT_NE(info.find("Rows/Strip: 61"), std::string::npos) << info;
        EXPECT_NE(info.find("1 Strips:"), std::string::npos) << info;
        EXPECT_TRUE(std::regex_search(info, std::regex(R"(DateTime: \d{4}:(0[1-9]|1[0-2]):)"))) << info;
        // The line must end right after the numbers. tiffinfo prints a unit there when the file
        // has one, so this fails if a unit tag is ever written.
        EXPECT_TRUE(std::regex_search(info, std::regex(R"(Resolution: 300, 300\s*\n)"))) << info;
        EXPECT_NE(info.find("Software: DORVA"), std::string::npos) << info;
    }

    int code = 0;
    ShellPtr shell = Load(path, &code);
    ASSERT_NE(shell, nullptr);
    // The code a load reports is the file's compression value, here 4 for Group 4.
    EXPECT_EQ(code, 4);
    ASSERT_EQ(shell->count, 1);
    EXPECT_TRUE(SamePixels(GetShellImage(shell.get(), 0), page.get()));
    EXPECT_EQ(GetImageXDpi(GetShellImage(shell.get(), 0)), 300);
    EXPECT_EQ(GetImageYDpi(GetShellImage(shell.get(), 0)), 300);
}

TEST(TiffSave, EveryCodeRoundTripsItsPages)
{
    CTempFolder folder;
    ImagePtr bilevel = Page(IMAGE_BILEVEL, 45, 17, 300, 3);
    ImagePtr grey = Page(IMAGE_GREY, 31, 9, 150, 4);
    // The code is what the save is given and compression is what the load must report. The grey
    // page is left out for Group 4, which refuses it.
    struct Case {
        int code, compression;
        bool withGrey;
    };
    // Several save codes end in the same compression: 1 and 40 both read back as 1, 5 and 524328
    // both as 5. The three large codes are 40 plus a power of two: 65576 is 65536 + 40, 262184 is
    // 262144 + 40 and 524328 is 524288 + 40.
    const Case cases[] = {{1, 1, true},          {40, 1, true},      {4, 4, false},
                          {262184, 4, false},    {5, 5, true},       {524328, 5, true},
                          {32773, 32773, true},  {65576, 32773, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string path = folder.File("pages" + std::to_string(c.code) + ".tif");
        // The array holds both pages in each case; the count passed to SaveImages decides whether
        // the grey one is written.
        const ImageRecord* pages[] = {bilevel.get(), grey.get()};
        ASSERT_EQ(SaveImages(path.c_str(), pages, c.withGrey ? 2 : 1, c.code), IMAGE_OK);
        int loadedCode = 0;
        ShellPtr shell = Load(path, &loadedCode);
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(loadedCode, c.compression);
        ASSERT_EQ(shell->count, c.withGrey ? 2 : 1);
        EXPECT_TRUE(SamePixels(GetShellImage(shell.get(), 0), bilevel.get()));
        if (c.withGrey) {
            const ImageRecord* back = GetShellImage(shell.get(), 1);
            EXPECT_TRUE(SamePixels(back, grey.get()));
            // The bilevel page has 300 dpi and this one 150, so a resolution carried over from the
            // first page would be caught.
            EXPECT_EQ(GetImageXDpi(back), 150);
            TiffTags tags(path);
            // Directories count from 0 and TIFFOpen starts on the first, so 1 selects the grey
            // page.
            ASSERT_EQ(TIFFSetDirectory(tags.tif, 1), 1);
            uint16_t bits = 0, photometric = 0;
            tags.Get(TIFFTAG_BITSPERSAMPLE, &bits);
            tags.Get(TIFFTAG_PHOTOMETRIC, &photometric);
            EXPECT_EQ(bits, 8);
            EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
        }
    }
}

TEST(TiffSave, RefusedSavesLeaveNoFileAndKeepTheOldOne)
{
    CTempFolder folder;
    const std::string path = folder.File("kept.tif");
    // Three bytes that are no TIFF stand in for an earlier file; a refused save that touched it
    // would change them.
    WriteFileBytes(path, {'o', 'l', 'd'});
    ImagePtr bilevel = Page(IMAGE_BILEVEL, 16, 16);
    ImagePtr grey = Page(IMAGE_GREY, 16, 16);
    ImagePtr colour = Page(IMAGE_RGB24, 16, 16);
    ShellPtr shell(NewShell());
    // The colour page sits between two acceptable ones, so the refusal has to hold even though the
    // first page could be written. The shell is filled from copies because the grey page is saved
    // on its own further down.
    for (const ImageRecord* page : {bilevel.get(), colour.get(), grey.get()}) {
        ImagePtr copy(NewImage());
        CopyImage(copy.get(), page);
        PutInShell(shell.get(), copy.get());
    }
    const std::string fresh = folder.File("fresh.tif");
    // An unknown code on a new path must not leave even an empty file. This call comes before the
    // capture starts, so anything it prints is not part of the text compared below.
    EXPECT_EQ(SaveShell(fresh.c_str(), shell.get(), 7), IMAGE_BAD_ARGUMENT);
    EXPECT_FALSE(fs::exists(fresh));

    testing::internal::CaptureStderr();
    // A colour page in the middle fails the whole save.
    EXPECT_EQ(SaveShell(path.c_str(), shell.get(), FORMAT_TIFF_NONE), IMAGE_BAD_ARGUMENT);
    // Group 4 takes bilevel pages only, whatever code names it.
    EXPECT_EQ(SaveImage(path.c_str(), grey.get(), FORMAT_TIFF_G4), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(SaveImage(path.c_str(), grey.get(), 123), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(SaveShell(path.c_str(), shell.get(), FORMAT_BMP), IMAGE_BAD_ARGUMENT);  // three pages
    // Four saves were refused but exactly two lines are expected, so an added, missing or reworded
    // message fails here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "**** CompressTIFF: Ne gere pas ce type d'image.\n"
              "**** CompressTIFF: Ne gere pas ce type d'image.\n");
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // A grey page saved with a dialog code that once meant Group 4 for
    // everything other than 40 now takes its own compression.
    EXPECT_EQ(SaveImage(path.c_str(), grey.get(), FORMAT_TIFF_PACKBITS_SAVE_DIALOG), IMAGE_OK);
    ShellPtr back = Load(path);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(SamePixels(GetShellImage(back.get(), 0), grey.get()));
    // A folder that does not exist gives a creation error of its own, distinct from the
    // bad-argument code of the refusals above.
    EXPECT_EQ(SaveImage(folder.File("missing/dir.tif").c_str(), grey.get(), 1), IMAGE_TIFF_CREATE);
    // Nothing but the saved files is left in the folder.
    int entries = 0;
    // A leftover temporary counts as 100, so the total tells what went wrong: 1 is kept.tif alone,
    // 2 would be another ordinary file, 101 would be kept.tif and a .tmp.
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        entries += entry.path().extension() == ".tmp" ? 100 : 1;
    EXPECT_EQ(entries, 1);
}

TEST(TiffSave, NextImageOfAFileBeingWrittenIsRefused)
{
    CTempFolder folder;
    TiffFile* file = OpenTiffWrite(folder.File("w.tif").c_str());
    ASSERT_NE(file, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(NextTIFFImage(file), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "**** NextTIFFImage: fichier TIFF pas en lecture.\n");
    ImagePtr page = Page(IMAGE_BILEVEL, 8, 8);
    // The refused call must leave the writer usable: a page can still be added, and closing still
    // gives a file that loads.
    EXPECT_EQ(WriteTiffPage(file, page.get(), 1), IMAGE_OK);
    EXPECT_EQ(CloseTiff(file), IMAGE_OK);
    EXPECT_NE(Load(folder.File("w.tif")), nullptr);
}

TiffPageSpec BilevelSpec(int width, int height)
{
    TiffPageSpec spec;
    spec.width = width;
    spec.height = height;
    // Rows are padded to whole bytes: a width of 8 takes 1 byte, 16 takes 2, and 400 x 4 needs 50
    // * 4 = 200 bytes. A test then sets single bits in the zeroed rows.
    spec.rows.assign(size_t((width + 7) / 8 * height), 0);
    return spec;
}

// A page of whole-byte samples, one value a sample, rows top first.
TiffPageSpec SampleSpec(int width, int height, int bits, int samples, int photometric, std::vector<uint8_t> rows)
{
    // The length of rows is not checked here, so the caller must supply the right number of bytes:
    // 3 x 2 grey pixels take 6, 2 x 1 RGB pixels also take 6. For separate planes the order is
    // plane by plane instead.
    TiffPageSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitsPerSample = bits;
    spec.samplesPerPixel = samples;
    spec.photometric = photometric;
    spec.rows = std::move(rows);
    return spec;
}

TEST(TiffRead, ResolutionTagsBecomeDotsPerInch)
{
    struct Case {
        const char* name;
        std::optional<float> x, y;
        std::optional<int> unit;
        int width, xDpi, yDpi;
    };
    // 118.11 dots per centimetre times 2.54 is 299.9994, and the expected 299 shows that the
    // fraction is dropped, not rounded. Missing, zero and out-of-range values fall back to 200.
    // With RESUNIT_NONE the 400-pixel-wide page gives 200 x 100 with or without resolution tags.
    const Case cases[] = {
        {"centimetres", 118.11f, 118.11f, RESUNIT_CENTIMETER, 16, 299, 299},
        {"inches", 300.f, 600.f, RESUNIT_INCH, 16, 300, 600},
        {"no tags", std::nullopt, std::nullopt, std::nullopt, 16, 200, 200},
        {"no unit tag", 150.f, 150.f, std::nullopt, 16, 150, 150},
        {"no absolute unit", 100.f, 50.f, RESUNIT_NONE, 400, 200, 100},
        {"no absolute unit, no resolution", std::nullopt, std::nullopt, RESUNIT_NONE, 400, 200, 100},
        {"zero", 0.f, 0.f, RESUNIT_INCH, 16, 200, 200},
        {"absurd", 1e30f, 0.25f, RESUNIT_INCH, 16, 200, 200},
    };
    CTempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffPageSpec spec = BilevelSpec(c.width, 4);
        spec.xResolution = c.x;
        spec.yResolution = c.y;
        spec.resolutionUnit = c.unit;
        // The same path is rewritten for each case, so a load must not depend on the file of the
        // case before.
        const std::string path = folder.File("res.tif");
        WriteTiff(path, {spec});
        ShellPtr shell = Load(path);
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(GetImageXDpi(GetShellImage(shell.get(), 0)), c.xDpi);
        EXPECT_EQ(GetImageYDpi(GetShellImage(shell.get(), 0)), c.yDpi);
    }
}

TEST(TiffRead, OrientationAndPhotometricGiveUprightInkAsSetBits)
{
    CTempFolder folder;
    const std::string path = folder.File("o.tif");
    // 8 x 4, ink in the top-left pixel as the file stores it (first row).
    auto spec = BilevelSpec(8, 4);
    // With 8 pixels a row is one byte, and its highest bit is the leftmost pixel.
    spec.rows[0] = 0x80;
    struct Case {
        int orientation, photometric;
        int inkRow;
        bool inkIsSet;
    };
    // Orientation 4 stores the bottom row first, so row 0 of the file lands in row 3 of 4.
    // Photometric 1 makes a set bit white, so the marked pixel comes back clear and its neighbours
    // set. Orientation 3 is expected to keep the stored row and column.
    for (const Case& c : {Case{1, 0, 0, true}, Case{4, 0, 3, true}, Case{1, 1, 0, false}, Case{3, 0, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.orientation << "/" << c.photometric);
        spec.orientation = c.orientation;
        spec.photometric = c.photometric;
        WriteTiff(path, {spec});
        ShellPtr shell = Load(path);
        ASSERT_NE(shell, nullptr);
        const ImageRecord* page = GetShellImage(shell.get(), 0);
        EXPECT_EQ(PixelSet(page, 0, c.inkRow), c.inkIsSet);
        // The neighbour must have the opposite value, which rules out a page that is simply all
        // set or all clear.
        EXPECT_EQ(PixelSet(page, 1, c.inkRow), !c.inkIsSet);
    }
}

TEST(TiffRead, GreyAndColourLayouts)
{
    CTempFolder folder;
    const std::string path = folder.File("g.tif");
    TiffPageSpec grey = SampleSpec(3, 2, 8, 1, PHOTOMETRIC_MINISBLACK, {0, 100, 255, 10, 20, 30});
    for (int photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
        grey.photometric = photometric;
        WriteTiff(path, {grey});
        ShellPtr shell = Load(path);
        ASSERT_NE(shell, nullptr);
        const ImageRecord* page = GetShellImage(shell.get(), 0);
        EXPECT_EQ(GetImageKind(page), IMAGE_GREY);
        // WhiteIsZero files are inverted on read: 0 is always black.
        const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
        // Inversion is 255 minus the sample: 100 becomes 155, and 30 in the second row becomes
        // 225.
        EXPECT_EQ(GreyAt(page, 1, 0), inverted ? 155 : 100);
        EXPECT_EQ(GreyAt(page, 2, 1), inverted ? 225 : 30);
    }

    TiffPageSpec rgb = SampleSpec(2, 1, 8, 3, PHOTOMETRIC_RGB, {1, 2, 3, 4, 5, 6});
    WriteTiff(path, {rgb});
    ShellPtr contiguous = Load(path);
    ASSERT_NE(contiguous, nullptr);
    // Both files describe the pixels (1, 2, 3) and (4, 5, 6), so the two loads must agree byte for
    // byte.
    rgb.planar = PLANARCONFIG_SEPARATE;
    rgb.rows = {1, 4, 2, 5, 3, 6};  // plane by plane
    WriteTiff(path, {rgb});
    ShellPtr separate = Load(path);
    ASSERT_NE(separate, nullptr);
    const ImageRecord* page = GetShellImage(separate.get(), 0);
    EXPECT_EQ(GetImageKind(page), IMAGE_RGB24);
    // Byte 3 is the first sample of the second pixel. A value of 4 shows that rows keep red first;
    // with blue first it would be 6.
    EXPECT_EQ(GetImageRow(page, 0)[3], 4);
    EXPECT_TRUE(SamePixels(page, GetShellImage(contiguous.get(), 0)));
}

TEST(TiffRead, ABadPageFailsTheWholeFile)
{
    CTempFolder folder;
    const std::string path = folder.File("three.tif");
    // Four samples of 4 bits fill 2 bytes a row, so two rows take the 4 bytes given.
    const TiffPageSpec fourBit = SampleSpec(4, 2, 4, 1, PHOTOMETRIC_MINISBLACK, std::vector<uint8_t>(4, 0x5a));
    // The unreadable page has a good one on each side, so neither a good start nor a good end may
    // hide it.
    WriteTiff(path, {BilevelSpec(8, 2), fourBit, BilevelSpec(8, 2)});
    int code = 0;
    EXPECT_EQ(LoadImageShell(path.c_str(), &code), nullptr);
    EXPECT_EQ(LoadTiffBilevel(path.c_str(), 0), nullptr);
    int count = 0;
    // Counting fails too, and with the same code as for a file that does not exist, so a caller
    // cannot tell the two apart by it.
    EXPECT_EQ(GetImageFilePageCount(path.c_str(), &count), IMAGE_NO_MEMORY);

    WriteTiff(path, {BilevelSpec(8, 2), BilevelSpec(16, 2), BilevelSpec(8, 2)});
    EXPECT_EQ(GetImageFilePageCount(path.c_str(), &count), IMAGE_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(GetImageFilePageCount(folder.File("none.tif").c_str(), &count), IMAGE_NO_MEMORY);
}

TEST(TiffRead, OnePageIsReadAloneWithItsSizeAndResolution)
{
    CTempFolder folder;
    const std::string path = folder.File("pages.tif");
    TiffPageSpec wide = BilevelSpec(16, 3);
    // Rows are 2 bytes wide here, so index 2 is the first byte of row 1, and 0x81 sets its pixels
    // 0 and 7. The check on the last page further down looks for the first of them.
    wide.rows[2] = 0x81;
    wide.xResolution = 300.f;
    wide.yResolution = 150.f;
    wide.resolutionUnit = RESUNIT_INCH;
    const TiffPageSpec grey = SampleSpec(3, 2, 8, 1, PHOTOMETRIC_MINISBLACK, {0, 100, 255, 10, 20, 30});
    WriteTiff(path, {BilevelSpec(8, 2), wide, grey});
    // The whole-file load is the reference; single pages and their sizes must agree with it.
    ShellPtr shell = Load(path);
    ASSERT_NE(shell, nullptr);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        int code = 0;
        ImagePtr page(LoadImagePage(path.c_str(), index, &code));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(code, COMPRESSION_NONE);
        const ImageRecord* expected = GetShellImage(shell.get(), index);
        EXPECT_TRUE(SamePixels(page.get(), expected));
        EXPECT_EQ(GetImageXDpi(page.get()), GetImageXDpi(expected));
        int width = 0, height = 0;
        int32_t xPels = 0, yPels = 0;
        // The size query returns pixels and pels per metre, the units of the image header, so no
        // dpi conversion blurs the comparison.
        ASSERT_EQ(GetImagePageSize(path.c_str(), index, &width, &height, &xPels, &yPels), IMAGE_OK);
        EXPECT_EQ(width, GetImageWidth(expected));
        EXPECT_EQ(height, GetImageHeight(expected));
        EXPECT_EQ(xPels, expected->header->biXPelsPerMeter);
        EXPECT_EQ(yPels, expected->header->biYPelsPerMeter);
    }
    int width = 0, height = 0;
    int32_t xPels = 0, yPels = 0;
    // Indexes start at 0, so 3 is one past the last page. The null code pointer also shows that a
    // caller may decline the code.
    for (int index : {3, -1}) {
        EXPECT_EQ(ImagePtr(LoadImagePage(path.c_str(), index, nullptr)), nullptr) << index;
        EXPECT_NE(GetImagePageSize(path.c_str(), index, &width, &height, &xPels, &yPels), IMAGE_OK) << index;
    }

    // A page that cannot be read fails alone.
    const TiffPageSpec fourBit = SampleSpec(4, 2, 4, 1, PHOTOMETRIC_MINISBLACK, std::vector<uint8_t>(4, 0x5a));
    WriteTiff(path, {BilevelSpec(8, 2), fourBit, wide});
    // The same mix of pages makes a whole-file load fail, whereas here the pages before and after
    // the bad one stay readable.
    EXPECT_NE(ImagePtr(LoadImagePage(path.c_str(), 0, nullptr)), nullptr);
    EXPECT_EQ(ImagePtr(LoadImagePage(path.c_str(), 1, nullptr)), nullptr);
    ImagePtr last(LoadImagePage(path.c_str(), 2, nullptr));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(PixelSet(last.get(), 0, 1));

    // A BMP is one page.
    const std::string bmp = folder.File("one.bmp");
    // Ten 1-bit pixels take 2 bytes, padded to 4 a row. 0x1f starts with three 0 bits, which point
    // to the black palette entry, so pixel 0 must come back as set ink although its stored bit is
    // 0.
    WriteFileBytes(bmp, MakeBmp(1, 10, 2, {0x000000, 0xffffff}, {0x1f, 0xff, 0, 0, 0x1f, 0xff, 0, 0}));
    ImagePtr only(LoadImagePage(bmp.c_str(), 0, nullptr));
    ASSERT_NE(only, nullptr);
    EXPECT_TRUE(PixelSet(only.get(), 0, 0));
    ASSERT_EQ(GetImagePageSize(bmp.c_str(), 0, &width, &height, &xPels, &yPels), IMAGE_OK);
    EXPECT_EQ(width, 10);
    EXPECT_EQ(yPels, only->header->biYPelsPerMeter);
    EXPECT_EQ(ImagePtr(LoadImagePage(bmp.c_str(), 1, nullptr)), nullptr);
}

// Holds the level last offered to AnswerSeventy; -1 means that it has not been called.
int g_presetSeen = -1;
// Answers 70 whatever is offered, a level between the samples 60 and 80 used below, so the answer
// decides on which side each of them falls.
int AnswerSeventy(int preset)
{
    g_presetSeen = preset;
    return 70;
}

TEST(TiffRead, BilevelLoadsThresholdGreyAndColourPages)
{
    CTempFolder folder;
    const std::string path = folder.File("grey.tif");
    const TiffPageSpec grey = SampleSpec(4, 1, 8, 1, PHOTOMETRIC_MINISBLACK, {10, 60, 80, 250});
    // The colour page repeats the grey samples as equal red, green and blue, so the same pixels
    // must come out dark and light.
    const TiffPageSpec rgb =
        SampleSpec(4, 1, 8, 3, PHOTOMETRIC_RGB, {10, 10, 10, 60, 60, 60, 80, 80, 80, 250, 250, 250});
    WriteTiff(path, {grey, rgb});

    ShellPtr automatic(LoadTiffBilevel(path.c_str(), 0));
    ASSERT_NE(automatic, nullptr);
    ASSERT_EQ(automatic->count, 2);
    // The automatic level is not fixed here, so only the extremes 10 and 250 are checked.
    for (int i = 0; i < 2; ++i) {
        const ImageRecord* page = GetShellImage(automatic.get(), i);
        EXPECT_EQ(GetImageKind(page), IMAGE_BILEVEL);
        EXPECT_TRUE(PixelSet(page, 0, 0));
        EXPECT_FALSE(PixelSet(page, 3, 0));
    }

    // With ask set, the installed question chooses the level.
    ThresholdQuestion previous = SetThresholdQuestion(AnswerSeventy);
    ShellPtr asked(LoadTiffBilevel(path.c_str(), 1));
    // The previous question goes back before the first assertion that could leave the test, so it
    // cannot leak into other tests.
    SetThresholdQuestion(previous);
    ASSERT_NE(asked, nullptr);
    // Rebuilds the grey page from the same four samples, to show that the level offered to the
    // question is the automatic one.
    ImagePtr greyPage = MakeImage(IMAGE_GREY, 4, 1);
    std::memcpy(GetImageRow(greyPage.get(), 0), grey.rows.data(), 4);
    EXPECT_EQ(g_presetSeen, ComputeAutoThreshold(greyPage.get()));
    // At level 70 the sample 60 becomes ink and 80 stays white.
    EXPECT_TRUE(PixelSet(GetShellImage(asked.get(), 0), 1, 0));
    EXPECT_FALSE(PixelSet(GetShellImage(asked.get(), 0), 2, 0));
}

TEST(TiffRead, FilesMadeByTiffcpLoad)
{
    if (!HaveTool("tiffcp"))
        GTEST_SKIP() << "tiffcp is not installed";
    CTempFolder folder;
    // 301 pixels end 5 bits into a byte, and 97 rows in strips of 16 make 7 strips, the last with
    // a single row.
    ImagePtr page = Page(IMAGE_BILEVEL, 301, 97, 300, 9);
    const std::string source = folder.File("source.tif");
    ASSERT_EQ(SaveImage(source.c_str(), page.get(), FORMAT_TIFF_NONE), IMAGE_OK);
    struct Case {
        const char* option;
        int code;
    };
    for (const Case& c : {Case{"none", 1}, Case{"packbits", 32773}, Case{"lzw", 5}, Case{"g4", 4}}) {
        SCOPED_TRACE(c.option);
        const std::string copy = folder.File(std::string("copy-") + c.option + ".tif");
        int status = 0;
        // -r 16: several strips, as other programs write them.
        RunCommand("tiffcp -r 16 -c " + std::string(c.option) + " '" + source + "' '" + copy + "' 2>&1", &status);
        // Stops here if tiffcp failed, so that its error is not mistaken for one of the loader.
        ASSERT_EQ(status, 0);
        int code = 0;
        ShellPtr shell = Load(copy, &code);
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(SamePixels(GetShellImage(shell.get(), 0), page.get()));
        EXPECT_EQ(GetImageXDpi(GetShellImage(shell.get(), 0)), 300);
    }
}

TEST(ImageCheckTool, PrintsPagesOrTheRefusal)
{
    CTempFolder folder;
    const std::string path = folder.File("two.tif");
    ImagePtr bilevel = Page(IMAGE_BILEVEL, 40, 20, 300);
    ImagePtr grey = Page(IMAGE_GREY, 10, 5, 150);
    const ImageRecord* pages[] = {bilevel.get(), grey.get()};
    ASSERT_EQ(SaveImages(path.c_str(), pages, 2, FORMAT_TIFF_LZW), IMAGE_OK);
    // Starts at -1 so that the check for 0 cannot pass unless RunCommand has stored the exit
    // status.
    int status = -1;
    std::string output = RunCommand((TestBuildDir() + "/tools/imagecheck/imagecheck") + " '" + path + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(output.find("format code 5"), std::string::npos) << output;
    // The tool numbers pages from 1, while the loader's indexes start at 0.
    EXPECT_NE(output.find("page 1: kind 0, 40 x 20 pixels, 300 x 300 dpi"), std::string::npos) << output;
    EXPECT_NE(output.find("page 2: kind 1, 10 x 5 pixels, 150 x 150 dpi"), std::string::npos) << output;

    const std::string junk = folder.File("junk.tif");
    // A little-endian TIFF header that puts the first directory at offset 8, where a single byte
    // is left although its entry count needs two.
    WriteFileBytes(junk, {'I', 'I', 42, 0, 8, 0, 0, 0, 1});
    output = RunCommand((TestBuildDir() + "/tools/imagecheck/imagecheck") + " '" + junk + "' 2>/dev/null", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("refused"), std::string::npos) << output;
}

}  // namespace
