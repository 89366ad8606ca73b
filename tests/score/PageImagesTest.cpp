// Page images of a part: the list's body in a part record, loading pages
// through the image library (moved files, Windows paths, files that are no
// images), the display bitmap and the frame of a missing page.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>

#include <QGuiApplication>
#include <QImage>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/PageBitmap.h"
#include "score/PageImageReader.h"
#include "score/PageImages.h"
#include "score/stream/EnfStream.h"
#include "support/TestSupport.h"
#include "support/QtGuiEnvironment.h"

namespace {

// Registering is done for its side effect during static initialization, and GoogleTest owns and
// deletes the object. Environments are set up in order of registration, so Qt is ready before the
// page reader below is installed.
[[maybe_unused]] auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

// Pages read through the image library, as in the program.
class CPageReaderEnvironment : public ::testing::Environment {
public:
    // The reader is shared by the whole program, so it is installed once before the first test and
    // replaced by an empty one after the last.
    void SetUp() override { SetPageImageReader(&ReadPageBitmap); }
    void TearDown() override { SetPageImageReader({}); }
};
[[maybe_unused]] auto* const kPageReader = ::testing::AddGlobalTestEnvironment(new CPageReaderEnvironment);

// Letter paper, 8.5 by 11 inches, in units of 9144 to the inch: 8.5 * 9144 = 77724 and 11 * 9144 =
// 100584.
constexpr int kLetterWidth = 77724;
constexpr int kLetterHeight = 100584;

// Takes width before height, while the library call wants height first. As the function returns a
// value, it can only use EXPECT, so a failed allocation is recorded and null is still returned.
ImagePtr BilevelPage(int width, int height)
{
    ImagePtr page(NewBilevelImage(height, width));
    EXPECT_TRUE(page);
    return page;
}

ImagePtr GreyPage(int width, int height, uint8_t level)
{
    ImagePtr page(NewImage());
    EXPECT_EQ(InitImage(page.get(), height, width, IMAGE_GREY), IMAGE_OK);
    for (int y = 0; y < height; ++y)
        std::fill_n(GetImageRow(page.get(), y), width, level);
    return page;
}

// The order of the pointers is the order of the pages in the file. They are only borrowed, so the
// callers keep their images alive until the call returns.
void SaveTiff(const std::string& path, const std::vector<const ImageRecord*>& pages)
{
    ASSERT_EQ(SaveImages(path.c_str(), pages.data(), static_cast<int>(pages.size()), FORMAT_TIFF_NONE), IMAGE_OK);
}

// A one-page TIFF at 300 dots per inch.
void SaveBlankTiff(const std::string& path, int width = 16, int height = 16)
{
    ImagePtr page = BilevelPage(width, height);
    SetImageXDpi(page.get(), 300);
    SaveTiff(path, {page.get()});
}

// A BMP whose header holds the pels per metre as given.
void SaveBmpAt(const std::string& path, ImageRecord* page, int32_t pelsPerMetre)
{
    // Sets the header value directly instead of going through dots per inch, which lets a test
    // store 0 or an exact figure such as 23622, about 600 dpi.
    SetImageXPelsPerMeter(page, pelsPerMetre);
    ASSERT_EQ(SaveImage(path.c_str(), page, FORMAT_BMP), IMAGE_OK);
}

bool IsInk(const QImage& bitmap, int x, int y)
{
    // Reads the colour through QImage's colour table, so the answer does not depend on which bit
    // value stands for black.
    return qGray(bitmap.pixel(x, y)) < 128;
}

std::vector<uint8_t> Written(const CPageImageList& list)
{
    CEnfWriteStream out;
    list.Write(out);
    return out.Bytes();
}

// A sorted set makes two listings comparable whatever order the directory is read in. Subfolders
// appear by name only; their contents are not listed.
std::set<std::string> FolderListing(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// ---- the body in a part record

TEST(PageImageListBody, StoresEverySlotAsPathAndPage)
{
    // Neither file has to exist: an entry that could not be loaded is still stored and written
    // with its path and page. Slot 1 is never set and must come out as an empty record, so the
    // later slot keeps its index.
    CPageImageList list;
    list.SetEntry(0, "a.tif", 2, "", "");
    list.SetEntry(2, "b.bmp", 0, "", "");
    const std::vector<uint8_t> expected = {
        0, 3,                                  // slots
        3, 0, 5, 'a', '.', 't', 'i', 'f', 0, 2, // a.tif, page 2
        3, 0, 0, 0, 0,                         // empty slot
        3, 0, 5, 'b', '.', 'b', 'm', 'p', 0, 0, // b.bmp, page 0
    };
    EXPECT_EQ(Written(list), expected);
}

TEST(PageImageListBody, RoundTripsByteIdentical)
{
    CTempFolder folder;
    const std::string scan = folder.File("scan.tif");
    ImagePtr first = BilevelPage(16, 16), second = BilevelPage(24, 8);
    SaveTiff(scan, {first.get(), second.get()});

    CPageImageList list;
    EXPECT_TRUE(list.SetEntry(0, scan, 1, "", ""));
    // A file that is not there, with a page other than 0, shows that both survive the round trip
    // without an image to back them.
    list.SetEntry(1, folder.File("gone.tif"), 4, "", "");
    EXPECT_TRUE(list.SetEntry(3, scan, 0, "", ""));
    const std::vector<uint8_t> bytes = Written(list);

    CEnfWriteStream written;
    list.Write(written);
    CEnfReadStream in(written, nullptr);
    CPageImageList read;
    read.Read(in);
    // Nothing may be left over, since a part record goes on after this body and the next reader
    // starts where this one stops.
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(Written(read), bytes);

    ASSERT_EQ(read.Count(), 4);
    EXPECT_TRUE(read.Entry(0)->IsLoaded());
    // Width 24 belongs to the second image, which confirms that page numbers count from zero.
    EXPECT_EQ(read.Entry(0)->Width(), 24);
    EXPECT_FALSE(read.Entry(1)->IsLoaded());
    EXPECT_EQ(read.Entry(1)->Page(), 4);
    EXPECT_EQ(read.Entry(2), nullptr);
    EXPECT_TRUE(read.Entry(3)->IsLoaded());
}

TEST(PageImageListBody, TrailingEmptySlotsAreNotRead)
{
    CPageImageList list;
    list.SetEntry(0, "a.tif", 0, "", "");
    // Setting an empty path in slot 3 grows the list to four slots, of which only the first has a
    // record. Reading drops the empty tail, whereas an empty slot between two records is kept.
    list.SetEntry(3, "", 0, "", "");
    ASSERT_EQ(list.Count(), 4);
    CEnfReadStream in(Written(list), kNewestEnfVersion);
    CPageImageList read;
    read.Read(in);
    EXPECT_EQ(read.Count(), 1);
}

TEST(PageImageListBody, ReadsStringsWithoutEncodingBeforeVersion583)
{
    // Older streams store a string as its length and code-page 1252 bytes.
    std::vector<uint8_t> body = {0, 2, 0, 4, 'x', '.', 't', 'f', 0, 7, 0, 5, 0xC4, '.', 'b', 'm', 'p', 0, 1};
    // 582 is the last version without the encoding byte, so the reader must take the length
    // straight away.
    CEnfReadStream in(body, 582);
    CPageImageList list;
    list.Read(in);
    EXPECT_TRUE(in.AtEnd());
    std::string path;
    int32_t page = 0;
    ASSERT_TRUE(list.GetImageInfo(1, path, page));
    // Byte 0xC4 is the letter A with diaeresis in code page 1252; in memory it is UTF-8, the two
    // bytes C3 84.
    EXPECT_EQ(path, "\xC3\x84.bmp");
    EXPECT_EQ(page, 1);
}

TEST(PageImageListBody, TruncatedBodyIsCorrupt)
{
    CPageImageList list;
    list.SetEntry(0, "a.tif", 1, "", "");
    list.SetEntry(1, "bb.tif", 2, "", "");
    const std::vector<uint8_t> bytes = Written(list);
    // Tries every proper prefix of the body, from no bytes at all to one byte short. A cut right
    // after the first record must throw as well, because the slot count has promised two.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CEnfReadStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), kNewestEnfVersion);
        CPageImageList read;
        EXPECT_THROW(read.Read(in), CCorruptFileError) << "cut at " << cut;
    }
}

// ---- the list

TEST(PageImageList, SlotsGrowAndAnswerForTheirRecords)
{
    CTempFolder folder;
    const std::string scan = folder.File("scan.tif");
    SaveBlankTiff(scan);

    CPageImageList list;
    // Empty slots do not count as missing: an empty list and one with gaps are both fully loaded.
    // Only a path whose image failed to load turns this false.
    EXPECT_TRUE(list.AllLoaded());
    EXPECT_TRUE(list.SetEntry(2, scan, 0, "", ""));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.AllLoaded());
    EXPECT_FALSE(list.SetEntry(0, folder.File("gone.tif"), 0, "", ""));
    EXPECT_FALSE(list.AllLoaded());
    // An empty path clears the slot and counts as success, which removes the failed entry from the
    // tally.
    EXPECT_TRUE(list.SetEntry(0, "", 0, "", ""));
    EXPECT_TRUE(list.AllLoaded());
    EXPECT_FALSE(list.SetEntry(-1, scan, 0, "", ""));

    std::string path = "unchanged";
    int32_t page = -5;
    // Covers below the range, a cleared slot, a slot never set and one past the end. The outputs
    // must keep their earlier values in all four.
    for (int slot : {-1, 0, 1, 3})
        EXPECT_FALSE(list.GetImageInfo(slot, path, page)) << slot;
    EXPECT_EQ(path, "unchanged");
    ASSERT_TRUE(list.GetImageInfo(2, path, page));
    EXPECT_EQ(path, scan);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(list.GetDisplayBitmap(0, 1.0, kLetterWidth, kLetterHeight), nullptr);
    EXPECT_EQ(list.GetDisplayBitmap(7, 1.0, kLetterWidth, kLetterHeight), nullptr);

    std::vector<CImgItem> entries;
    // Page numbers in these entries count from one, so stored page 0 becomes 1, and 0 is left to
    // mark an empty slot. The 4 passed in comes back as the part index.
    list.FillEntries(entries, 4);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].path, "");
    EXPECT_EQ(entries[1].pageNumber, 0);
    EXPECT_EQ(entries[1].pageCount, 0);
    EXPECT_EQ(entries[2].path, scan);
    EXPECT_EQ(entries[2].pageNumber, 1);
    EXPECT_EQ(entries[2].pageCount, 1);
    EXPECT_EQ(entries[2].partIndex, 4);
    EXPECT_EQ(entries[2].pageIndex, 2);

    // Starts larger than the list and with a bitmap in slot 0, to show that the cache is cut to
    // the list's three slots and old bitmaps are dropped.
    CPageBitmapCache cache(9);
    cache[0] = std::make_unique<QImage>(1, 1, QImage::Format_Mono);
    list.MakeDisplayCache(cache);
    ASSERT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache[0], nullptr);
}

TEST(PageImageList, AppendMovedTakesRecordsAndEmptySlots)
{
    CPageImageList target, source;
    target.SetEntry(0, "t.tif", 0, "", "");
    source.SetEntry(1, "s.tif", 3, "", "");
    // Remembered before the move so that the test can tell the same object from an equal copy.
    const CPageImage* moved = source.Entry(1);
    // The source's empty slot 0 is carried over too, so its record from slot 1 lands at 1 + 1 = 2.
    // The source keeps its two slots, now both empty.
    target.AppendMoved(source);
    ASSERT_EQ(target.Count(), 3);
    EXPECT_EQ(target.Entry(1), nullptr);
    EXPECT_EQ(target.Entry(2), moved);
    EXPECT_EQ(source.Count(), 2);
    EXPECT_EQ(source.Entry(1), nullptr);
}

// ---- loading

TEST(PageImageLoad, TakesTheRequestedPageOfAMultiPageFile)
{
    CTempFolder folder;
    const std::string scan = folder.File("two.tif");
    // The pages differ in size so that the dimensions alone show which one was loaded.
    ImagePtr first = BilevelPage(16, 16), second = BilevelPage(40, 20);
    SetBilevelRect(second.get(), 3, 5, 1, 1, 1);
    SetImageXDpi(second.get(), 400);
    SaveTiff(scan, {first.get(), second.get()});

    CPageImage image(scan, 1);
    ASSERT_TRUE(image.Load("", ""));
    EXPECT_EQ(image.PageCount(), 2);
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 20);
    // The library stores 400 dpi as 400 x 39 pels per metre.
    EXPECT_DOUBLE_EQ(image.Resolution(), 400 * 39 * 0.0254);
    ASSERT_NE(image.Bitmap(), nullptr);
    EXPECT_TRUE(IsInk(*image.Bitmap(), 3, 5));
    EXPECT_FALSE(IsInk(*image.Bitmap(), 4, 5));

    // Page 2 is one past the end of a two-page file. Loading fails, but the page count found on
    // the way is kept and the path is unchanged.
    CPageImage beyond(scan, 2);
    EXPECT_FALSE(beyond.Load("", ""));
    EXPECT_EQ(beyond.PageCount(), 2);
    EXPECT_EQ(beyond.Path(), scan);
}

TEST(PageImageLoad, GreyPageIsThresholdedAt128)
{
    CTempFolder folder;
    const std::string scan = folder.File("grey.tif");
    ImagePtr page = GreyPage(4, 1, 255);
    // 127 and 128 stand on either side of the threshold: values below 128 become ink, 128 and
    // above stay paper.
    GetImageRow(page.get(), 0)[1] = 127;
    GetImageRow(page.get(), 0)[2] = 128;
    SaveTiff(scan, {page.get()});

    CPageImage image(scan, 0);
    ASSERT_TRUE(image.Load("", ""));
    ASSERT_NE(image.Bitmap(), nullptr);
    EXPECT_EQ(image.Bitmap()->format(), QImage::Format_Mono);
    EXPECT_FALSE(IsInk(*image.Bitmap(), 0, 0));
    EXPECT_TRUE(IsInk(*image.Bitmap(), 1, 0));
    EXPECT_FALSE(IsInk(*image.Bitmap(), 2, 0));
}

TEST(PageImageLoad, ResolutionZeroFallsBackTo300Dpi)
{
    CTempFolder folder;
    const std::string scan = folder.File("nores.bmp");
    ImagePtr page = BilevelPage(300, 300);
    SaveBmpAt(scan, page.get(), 0);

    CPageImage image(scan, 0);
    ASSERT_TRUE(image.Load("", ""));
    EXPECT_DOUBLE_EQ(image.Resolution(), 300.0);
    // One inch of page: 9144 units at zoom 1.
    auto bitmap = image.CreateDisplayBitmap(1.0, kLetterWidth, kLetterHeight);
    ASSERT_NE(bitmap, nullptr);
    // 300 pixels at 300 dpi are one inch, or 9144 units. At zoom 1 a display pixel covers 100
    // units, so 91.44 is cut to 91.
    EXPECT_EQ(bitmap->width(), 91);
}

// Paths that name no regular file are "not found", at once.
TEST(PageImageLoad, FifoDeviceAndFolderAreNotFoundWithoutBlocking)
{
    CTempFolder folder;
    const std::string fifo = folder.File("p1.tif");
    // Opening a FIFO for reading waits until a writer comes, and /dev/zero never ends, so a loader
    // that simply opened these paths could hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder.File("dir.tif"));

    for (const std::string& path : {fifo, std::string("/dev/zero"), folder.File("dir.tif")}) {
        // Runs on its own thread so that the test can give up waiting and report the path that
        // blocked.
        auto load = std::async(std::launch::async, [&path] {
            CPageImageList list;
            const bool loaded = list.SetEntry(0, path, 0, "", "");
            return !loaded && !list.Entry(0)->IsLoaded() && list.Entry(0)->Path() == path;
        });
        if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Free a reader stuck in the FIFO's open before failing.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            // The open succeeds only if a reader is waiting on the FIFO; otherwise the
            // non-blocking call fails at once and there is nothing to close. Closing gives the
            // stuck reader its end of file.
            if (writer >= 0)
                ::close(writer);
            ADD_FAILURE() << path << " blocked";
        }
        // Waits for the thread to finish. It holds the path by reference, so no load may run on
        // into the next round.
        EXPECT_TRUE(load.get()) << path;
    }
}

TEST(PageImageLoad, NamesLikeImagesThatAreNotImagesFail)
{
    CTempFolder folder;
    const std::string fake = folder.File("fake.tif");
    // The first bytes are a valid TIFF signature, but the offset after them points far beyond the
    // eight bytes of the file.
    WriteFileBytes(fake, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    CPageImage image(fake, 0);
    EXPECT_FALSE(image.Load("", ""));
    // Stays at -1 because the file could not be read as an image at all, unlike a page past the
    // end, where the count is known.
    EXPECT_EQ(image.PageCount(), -1);
    EXPECT_EQ(image.Bitmap(), nullptr);
}

// Stored paths are Windows paths; a moved score finds its images beside it.
TEST(PageImageLoad, WindowsPathsAndMovedImages)
{
    CTempFolder folder;
    std::filesystem::create_directory(folder.File("sub"));
    SaveBlankTiff(folder.File("sub/a.tif"));
    SaveBlankTiff(folder.File("page.tif"));
    SaveBlankTiff(folder.File("Op 1.TIFF"));
    const std::string here = folder.Path().string() + "/";
    // The score's name is cut at its first dot, so "Op 1.part.enf" looks for an image called "Op
    // 1".
    const std::string score = here + "Op 1.part.enf";
    std::string backslashed = folder.File("sub/a.tif");
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');

    struct Case {
        const char* name;
        std::string stored;
        std::string folder;
        bool loaded;
        std::string pathAfter;
    };
    const Case cases[] = {
        {"backslashes read as slashes", backslashed, "", true, backslashed},
        {"same name beside the score", "C:\\Scans\\page.tif", here, true, here + "page.tif"},
        {"drive-relative name", "D:page.tif", here, true, here + "page.tif"},
        {"named after the score", "C:\\Scans\\gone.tif", here, true, here + "Op 1.TIFF"},
        {"no folder, no search", "C:\\Scans\\page.tif", "", false, "C:\\Scans\\page.tif"},
    };
    const std::set<std::string> before = FolderListing(folder.Path());
    const std::vector<uint8_t> bytesBefore = ReadFileBytes(folder.File("page.tif"));
    // An image of the stored name in the score's folder is preferred to one named after the score:
    // page.tif wins although Op 1.TIFF is there too. A successful search replaces the stored path,
    // while a file found at its stored place, or a failed load, leaves it untouched.
    for (const Case& c : cases) {
        CPageImage image(c.stored, 0);
        EXPECT_EQ(image.Load(c.folder, score), c.loaded) << c.name;
        EXPECT_EQ(image.Path(), c.pathAfter) << c.name;
    }
    // Loading only reads.
    EXPECT_EQ(FolderListing(folder.Path()), before);
    EXPECT_EQ(ReadFileBytes(folder.File("page.tif")), bytesBefore);
}

TEST(PageImageLoad, ReadingAListFindsImagesBesideTheScoreFile)
{
    CTempFolder folder;
    SaveBlankTiff(folder.File("page.tif"));
    CPageImageList list;
    list.SetEntry(0, "C:\\Old\\page.tif", 0, "", "");
    list.SetEntry(1, "C:\\Old\\lost.tif", 0, "", "");
    CEnfWriteStream body;
    // The list is wrapped in a file header here because the reader opens a real file, whose
    // location tells it where to look for moved images.
    body.WriteU32(kEnfMagic);
    body.WriteU16(kNewestEnfVersion);
    list.Write(body);
    const std::string score = folder.File("song.enf");
    WriteFileBytes(score, body.Bytes());

    CEnfReadStream in(score, nullptr);
    ASSERT_TRUE(in.LoadFile());
    // The header must be read first: it moves past the magic number and version, so that the
    // list's body comes next.
    in.ReadFileHeader();
    CPageImageList read;
    read.Read(in);
    ASSERT_EQ(read.Count(), 2);
    EXPECT_TRUE(read.Entry(0)->IsLoaded());
    EXPECT_EQ(read.Entry(0)->Path(), folder.File("page.tif"));
    EXPECT_FALSE(read.Entry(1)->IsLoaded());
    // No image in the folder is called lost.tif or named after "song", so the stored path is kept
    // for writing back.
    EXPECT_EQ(read.Entry(1)->Path(), "C:\\Old\\lost.tif");
}

TEST(PageImageSearch, FindsTheFirstImageNamedAfterTheScore)
{
    CTempFolder folder;
    // One byte of content is enough, since the search goes by name and does not open the files as
    // images.
    for (const char* name : {"song.txt", "Song.tif", "songbook.tif", "song.TIFF", "song.x.bmp", "other.tif"})
        WriteFileBytes(folder.File(name), {0});
    const std::string here = folder.Path().string() + "/";
    // Letter case matters in the name but not in the extension: "song" passes over Song.tif and
    // accepts song.TIFF. The text file and songbook.tif do not match.
    EXPECT_EQ(CPageImage::FindImageBeside(here, here + "song.enf"), here + "song.TIFF");
    // Only the file name of the score counts, not its folder, and it is cut at the first dot:
    // Song.v2.enf looks for "Song".
    EXPECT_EQ(CPageImage::FindImageBeside(here, "/elsewhere/Song.v2.enf"), here + "Song.tif");
    EXPECT_EQ(CPageImage::FindImageBeside(here, here + "missing.enf"), "");
    EXPECT_EQ(CPageImage::FindImageBeside("", here + "song.enf"), "");
    // A folder that does not exist gives an empty answer, like one without a match, instead of an
    // exception.
    EXPECT_EQ(CPageImage::FindImageBeside(here + "nofolder/", here + "song.enf"), "");
}

TEST(PageImageSearch, SkipsFoldersAndFifos)
{
    CTempFolder folder;
    std::filesystem::create_directory(folder.File("tune.bmp"));
    ASSERT_EQ(::mkfifo(folder.File("tune.pdf").c_str(), 0600), 0);
    const std::string here = folder.Path().string() + "/";
    EXPECT_EQ(CPageImage::FindImageBeside(here, here + "tune.enf"), "");
    // The folder and the FIFO are still there when the real file is added, so the search must go
    // past them and not stop at the first matching name.
    WriteFileBytes(folder.File("tune.tif"), {0});
    EXPECT_EQ(CPageImage::FindImageBeside(here, here + "tune.enf"), here + "tune.tif");
}

// ---- display bitmaps

TEST(PageImageDisplay, SizeFollowsResolutionOrFitsCoarseScans)
{
    CTempFolder folder;
    struct Case {
        const char* name;
        int width, height;
        int32_t pelsPerMetre;
        double zoom;
        int displayWidth, displayHeight;
    };
    // 600 dpi: s = 15.24, 510 x 660 pixels at zoom 10 give 777.24 x 1005.84.
    // 15 dpi on Letter: fitted by the height ratio, s = 609.6.
    const Case cases[] = {
        {"600 dpi at its size", 510, 660, 23622, 10.0, 777, 1005},
        {"15 dpi fitted to Letter", 120, 165, 591, 1.0, 731, 1005},
    };
    // In the second case the width ratio is 77724 / 120 = 647.7 and the height ratio 100584 / 165
    // = 609.6. The smaller one keeps the whole scan on the paper: 120 * 609.6 / 100 = 731.52, cut
    // to 731, and the height fills the page with 1005.
    for (const Case& c : cases) {
        const std::string scan = folder.File(std::string(c.name) + ".bmp");
        ImagePtr page = BilevelPage(c.width, c.height);
        SaveBmpAt(scan, page.get(), c.pelsPerMetre);
        CPageImage image(scan, 0);
        ASSERT_TRUE(image.Load("", "")) << c.name;
        auto bitmap = image.CreateDisplayBitmap(c.zoom, kLetterWidth, kLetterHeight);
        ASSERT_NE(bitmap, nullptr) << c.name;
        EXPECT_EQ(bitmap->width(), c.displayWidth) << c.name;
        EXPECT_EQ(bitmap->height(), c.displayHeight) << c.name;
        EXPECT_EQ(bitmap->format(), QImage::Format_Mono) << c.name;
    }
}

TEST(PageImageDisplay, ReductionKeepsThinLines)
{
    CTempFolder folder;
    const std::string scan = folder.File("lines.tif");
    ImagePtr page = BilevelPage(400, 400);
    SetBilevelRect(page.get(), 0, 201, 400, 1, 1); // a one-pixel staff line
    SetBilevelRect(page.get(), 97, 0, 1, 400, 1);  // a one-pixel stem
    SetImageXDpi(page.get(), 300);
    SaveTiff(scan, {page.get()});
    CPageImage image(scan, 0);
    ASSERT_TRUE(image.Load("", ""));

    // 300 x 39 pels per metre read as 297.18 dpi: about a quarter of the size.
    auto bitmap = image.CreateDisplayBitmap(0.8, kLetterWidth, kLetterHeight);
    ASSERT_NE(bitmap, nullptr);
    // The result is about 98 pixels wide, so some four source pixels fall on each display pixel.
    // Taking just one of the four could lose a line that is one pixel thick.
    ASSERT_LT(bitmap->width(), 110);
    // Exactly one full row and one full column of ink remain.
    auto fullRows = 0, fullColumns = 0;
    // Each row counts only if ink runs through its full width. A total of one shows that the staff
    // line was neither lost nor spread over two rows.
    for (int y = 0; y < bitmap->height(); ++y) {
        bool full = true;
        for (int x = 0; x < bitmap->width() && full; ++x)
            full = IsInk(*bitmap, x, y);
        fullRows += full;
    }
    for (int x = 0; x < bitmap->width(); ++x) {
        bool full = true;
        for (int y = 0; y < bitmap->height() && full; ++y)
            full = IsInk(*bitmap, x, y);
        fullColumns += full;
    }
    EXPECT_EQ(fullRows, 1);
    EXPECT_EQ(fullColumns, 1);
    // A point away from both lines must stay paper, so a reduction that blackened everything would
    // fail.
    EXPECT_FALSE(IsInk(*bitmap, 5, 5));
}

TEST(PageImageDisplay, MissingPageOfAReadListGivesAFramedBitmapOfThePaper)
{
    CPageImageList list;
    list.SetEntry(0, "/nowhere/scan.tif", 0, "", "");
    // The list goes through a write and a read so that the missing page comes about as it does
    // when a score is opened.
    CEnfReadStream in(Written(list), kNewestEnfVersion);
    CPageImageList read;
    ASSERT_NO_THROW(read.Read(in));
    ASSERT_EQ(read.Count(), 1);

    auto bitmap = read.GetDisplayBitmap(0, 1.0, kLetterWidth, kLetterHeight);
    ASSERT_NE(bitmap, nullptr);
    // Without an image the size comes from the paper alone: 77724 / 100 and 100584 / 100, with the
    // fractions cut.
    EXPECT_EQ(bitmap->width(), 777);
    EXPECT_EQ(bitmap->height(), 1005);
    EXPECT_TRUE(IsInk(*bitmap, 0, 500));
    EXPECT_TRUE(IsInk(*bitmap, 776, 500));
    EXPECT_FALSE(IsInk(*bitmap, 400, 900));
    int textInk = 0;
    // Starts at 3 to keep the frame's own pixels out of the count, so the ink found here is the
    // text near the top left corner. Only a minimum is asked for, because the exact number depends
    // on the font.
    for (int y = 3; y < 100; ++y)
        for (int x = 3; x < 300; ++x)
            textInk += IsInk(*bitmap, x, y);
    EXPECT_GT(textInk, 50);
}

TEST(PageImageDisplay, SizesBeyondTheLibraryLimitGiveNoBitmap)
{
    CPageImage image("gone.tif", 0);
    // The load fails, which leaves a missing page whose bitmap would follow the paper size and the
    // zoom.
    image.Load("", "");
    EXPECT_EQ(image.CreateDisplayBitmap(1e9, kLetterWidth, kLetterHeight), nullptr);
    // NaN compares false with every limit, so a test written only as "larger than the maximum"
    // would let it through.
    EXPECT_EQ(image.CreateDisplayBitmap(std::nan(""), kLetterWidth, kLetterHeight), nullptr);
    EXPECT_EQ(image.CreateDisplayBitmap(-1.0, kLetterWidth, kLetterHeight), nullptr);
}

} // namespace
