#include "score/PageImages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <utility>

#include <QImage>

#include "platform/ImageLimits.h"
#include "score/LayoutServices.h"
#include "score/PageImageReader.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr double kScoreUnitsPerInch = 9144.0;
// Scans coarser than this are fitted to the paper instead of shown at their size.
constexpr double kFitBelowResolution = 200.0;
constexpr int kBilevelThreshold = 128;
constexpr const char* kImageExtensions[] = {".tif", ".tiff", ".pdf", ".bmp"};

// Stored paths are Windows paths; the separator is read as '/'.
std::string SlashPath(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string WithoutDrive(std::string path)
{
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        path.erase(0, 2);
    return path;
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Up to and including the last separator; empty when there is none.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithSeparator(const std::string& folder)
{
    std::string out = SlashPath(folder);
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

// A name up to its first '.'.
std::string_view StemOf(std::string_view name)
{
    return name.substr(0, name.find('.'));
}

bool HasImageExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension(name.substr(dot));
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(std::begin(kImageExtensions), std::end(kImageExtensions), extension) !=
           std::end(kImageExtensions);
}

// A descriptor closed with its scope.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd = -1) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    CFileDescriptor(CFileDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Opens a regular file read-only. A path from a score file may name a FIFO
// or a device: those are refused before any open that could block.
CFileDescriptor OpenRegularFile(const std::string& path)
{
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return CFileDescriptor();
    CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return CFileDescriptor();
    return file;
}

// The name through which the image library reads an open file: its
// descriptor's entry, so that the file checked is the file read even if the
// path is replaced in between; the path itself where /proc is missing.
std::string LibraryPathOf(const CFileDescriptor& file, const std::string& path)
{
    const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(file.Get());
    struct stat linked, opened;
    if (::stat(viaDescriptor.c_str(), &linked) == 0 && ::fstat(file.Get(), &opened) == 0 &&
        linked.st_dev == opened.st_dev && linked.st_ino == opened.st_ino)
        return viaDescriptor;
    return path;
}

// A one-bit bitmap, all white, whose set bits are black.
QImage NewInkBitmap(int width, int height)
{
    QImage bitmap(width, height, QImage::Format_Mono);
    if (bitmap.isNull())
        return bitmap;
    bitmap.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bitmap.fill(0);
    return bitmap;
}

void SetInk(QImage& bitmap, int x, int y)
{
    bitmap.scanLine(y)[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
}

// The pixel size of a display bitmap: truncated, at least 1; false when it
// is no number or larger than the image library makes pages.
bool DisplaySize(double width, double height, int& outWidth, int& outHeight)
{
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0 ||
        width >= kMaxImageSide + 1 || height >= kMaxImageSide + 1)
        return false;
    outWidth = std::max(1, static_cast<int>(width));
    outHeight = std::max(1, static_cast<int>(height));
    return int64_t{outWidth} * outHeight <= kMaxImageBytes;
}

// Stretches one ink bitmap into another as a monochrome blit does by
// default: a target pixel is black when any source pixel it covers is, so
// thin lines survive a reduction.
void StretchInk(const QImage& source, QImage& target)
{
    const int64_t sourceWidth = source.width();
    const int64_t sourceHeight = source.height();
    const int targetWidth = target.width();
    const int targetHeight = target.height();
    std::vector<uchar> rows(static_cast<std::size_t>(source.bytesPerLine()));
    for (int y = 0; y < targetHeight; ++y) {
        const int64_t fromRow = y * sourceHeight / targetHeight;
        const int64_t toRow = std::max(fromRow + 1, (y + 1) * sourceHeight / targetHeight);
        std::fill(rows.begin(), rows.end(), uchar{0});
        for (int64_t row = fromRow; row < toRow; ++row) {
            const uchar* line = source.constScanLine(static_cast<int>(row));
            for (std::size_t i = 0; i < rows.size(); ++i)
                rows[i] |= line[i];
        }
        for (int x = 0; x < targetWidth; ++x) {
            const int64_t fromColumn = x * sourceWidth / targetWidth;
            const int64_t toColumn = std::max(fromColumn + 1, (x + 1) * sourceWidth / targetWidth);
            for (int64_t column = fromColumn; column < toColumn; ++column) {
                if (rows[static_cast<std::size_t>(column >> 3)] & (0x80 >> (column & 7))) {
                    SetInk(target, x, y);
                    break;
                }
            }
        }
    }
}

// An ink bitmap of a grey drawing, dark pixels black.
QImage InkOfGrey(const QImage& grey)
{
    QImage bitmap = NewInkBitmap(grey.width(), grey.height());
    if (bitmap.isNull())
        return bitmap;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (line[x] < kBilevelThreshold)
                SetInk(bitmap, x, y);
    }
    return bitmap;
}

PageImageReader& Reader()
{
    static PageImageReader reader;
    return reader;
}

} // namespace

PageImageReader SetPageImageReader(PageImageReader reader)
{
    return std::exchange(Reader(), std::move(reader));
}

void AddPageImageEntry(std::vector<CImgItem>& list, std::string_view text, int page, int count,
                       int partIndex, int slot)
{
    list.push_back(CImgItem{partIndex, slot, std::string(text), page, count});
}

// ---- CPageImage

CPageImage::CPageImage(std::string path, int32_t page) : m_path(std::move(path)), m_page(page) {}

CPageImage::~CPageImage() = default;

bool CPageImage::Load(const std::string& folder, const std::string& scoreFilePath)
{
    m_loaded = false;
    m_pageCount = -1;
    if (m_path.empty())
        return false;
    try {
        std::string openedPath = SlashPath(m_path);
        CFileDescriptor file = OpenRegularFile(openedPath);
        if (!file.IsOpen()) {
            if (folder.empty())
                return false;
            // The score moved with its images: the same name beside it, then
            // an image named after the score file.
            openedPath = WithSeparator(folder) + FileNameOf(WithoutDrive(openedPath));
            file = OpenRegularFile(openedPath);
            if (!file.IsOpen()) {
                openedPath = FindImageBeside(folder, scoreFilePath);
                file = OpenRegularFile(openedPath);
            }
            if (!file.IsOpen())
                return false;
            m_path = openedPath;
        }
        // The file stays open while the library reads it through its descriptor.
        m_loaded = LoadPage(LibraryPathOf(file, openedPath));
        return m_loaded;
    } catch (const std::exception&) {
        m_loaded = false;
        return false;
    }
}

bool CPageImage::LoadPage(const std::string& libraryPath)
{
    const PageImageReader& reader = Reader();
    QImage bitmap;
    double resolution = 0;
    if (!reader || !reader(libraryPath, m_page, bitmap, m_pageCount, resolution))
        return false;
    m_resolution = resolution;
    // A file without a resolution (BMPs often store 0) is taken as a usual scan.
    if (!(m_resolution > 0))
        m_resolution = kDefaultResolution;
    m_width = bitmap.width();
    m_height = bitmap.height();
    m_bitmap = std::make_unique<QImage>(std::move(bitmap));
    return true;
}

std::unique_ptr<QImage> CPageImage::CreateDisplayBitmap(double zoom, int paperWidth, int paperHeight) const
{
    int width = 0, height = 0;
    if (m_loaded && m_bitmap) {
        double scale = kScoreUnitsPerInch / m_resolution;
        if (m_resolution < kFitBelowResolution)
            scale *= std::min(paperWidth / kScoreUnitsPerInch / (m_width / m_resolution),
                              paperHeight / kScoreUnitsPerInch / (m_height / m_resolution));
        if (!DisplaySize(m_width * zoom * scale / 100, m_height * zoom * scale / 100, width, height))
            return nullptr;
        QImage bitmap = NewInkBitmap(width, height);
        if (bitmap.isNull())
            return nullptr;
        StretchInk(*m_bitmap, bitmap);
        return std::make_unique<QImage>(std::move(bitmap));
    }

    if (!DisplaySize(paperWidth * zoom / 100, paperHeight * zoom / 100, width, height))
        return nullptr;
    QImage canvas(width, height, QImage::Format_Grayscale8);
    if (canvas.isNull())
        return nullptr;
    canvas.fill(255);
    LayoutServices().DrawMissingPageImage(canvas, *this);
    QImage bitmap = InkOfGrey(canvas);
    return bitmap.isNull() ? nullptr : std::make_unique<QImage>(std::move(bitmap));
}

std::string CPageImage::FindImageBeside(const std::string& folder, const std::string& scoreFilePath)
{
    if (folder.empty())
        return {};
    const std::string directory = WithSeparator(folder);
    const std::string scoreName = FileNameOf(SlashPath(scoreFilePath));
    const std::string_view wanted = StemOf(scoreName);
    // Listing order differs between file systems; sorted names make the
    // first match the same everywhere.
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kindError;
        if (it->is_regular_file(kindError))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (StemOf(name) == wanted && HasImageExtension(name))
            return directory + name;
    return {};
}

// ---- CPageImageList

CPageImageList::CPageImageList() = default;

CPageImageList::~CPageImageList() = default;

bool CPageImageList::SetEntry(int slot, const std::string& path, int32_t page, const std::string& folder,
                              const std::string& scoreFilePath)
{
    if (slot < 0)
        return false;
    if (static_cast<std::size_t>(slot) >= m_slots.size())
        m_slots.resize(static_cast<std::size_t>(slot) + 1);
    m_slots[static_cast<std::size_t>(slot)].reset();
    if (path.empty())
        return true;
    auto& entry = m_slots[static_cast<std::size_t>(slot)];
    entry = std::make_unique<CPageImage>(path, page);
    return entry->Load(folder, scoreFilePath);
}

const CPageImage* CPageImageList::Entry(int slot) const
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_slots.size())
        return nullptr;
    return m_slots[static_cast<std::size_t>(slot)].get();
}

std::unique_ptr<QImage> CPageImageList::GetDisplayBitmap(int slot, double zoom, int paperWidth,
                                                         int paperHeight) const
{
    const CPageImage* image = Entry(slot);
    return image ? image->CreateDisplayBitmap(zoom, paperWidth, paperHeight) : nullptr;
}

bool CPageImageList::GetImageInfo(int slot, std::string& path, int32_t& page) const
{
    const CPageImage* image = Entry(slot);
    if (!image)
        return false;
    path = image->Path();
    page = image->Page();
    return true;
}

bool CPageImageList::AllLoaded() const
{
    return std::all_of(m_slots.begin(), m_slots.end(),
                       [](const auto& image) { return !image || image->IsLoaded(); });
}

void CPageImageList::FillEntries(std::vector<CImgItem>& list, int partIndex) const
{
    for (int slot = 0; slot < Count(); ++slot) {
        if (const CPageImage* image = Entry(slot))
            AddPageImageEntry(list, image->Path(), image->Page() + 1, image->PageCount(), partIndex, slot);
        else
            AddPageImageEntry(list, "", 0, 0, partIndex, slot);
    }
}

void CPageImageList::AppendMoved(CPageImageList& other)
{
    for (auto& image : other.m_slots)
        m_slots.push_back(std::move(image));
}

void CPageImageList::MakeDisplayCache(CPageBitmapCache& cache) const
{
    cache.clear();
    cache.resize(m_slots.size());
}

void CPageImageList::Read(CEnfReadStream& stream)
{
    const std::string& scoreFilePath = stream.Path();
    // An in-memory copy has no file, hence no folder to look for moved images in.
    const std::string folder = FolderOf(SlashPath(scoreFilePath));
    const int count = stream.ReadU16();
    for (int slot = 0; slot < count; ++slot) {
        const std::string path = stream.ReadString();
        const int32_t page = stream.ReadU16();
        if (!path.empty())
            SetEntry(slot, path, page, folder, scoreFilePath);
    }
}

void CPageImageList::Write(CEnfWriteStream& stream) const
{
    if (m_slots.size() > 0xFFFF)
        throw CEnfWriteError("more than 65535 page images in one part");
    stream.WriteU16(static_cast<uint32_t>(m_slots.size()));
    for (const auto& image : m_slots) {
        stream.WriteString(image ? std::string_view(image->Path()) : std::string_view());
        stream.WriteU16(image ? static_cast<uint32_t>(image->Page()) & 0xFFFF : 0);
    }
}
