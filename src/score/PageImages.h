#pragma once
// The scanned page images a part was recognised from: one slot per page,
// each naming an image file and a page in it. A slot's page is drawn behind
// the part's page of the same index, and recognition rectangles point into it.
//
// Paths come from score files and are data: they are only ever opened
// read-only, as regular files, through the image library. Bitmaps are
// QImage objects, so a list may be read on a worker thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CEnfReadStream;
class CEnfWriteStream;
class QImage;

// One row of the dialog that associates image files with pages.
struct CImgItem {
    int partIndex = 0;
    int pageIndex = 0;  // the slot, from 0
    std::string path;   // empty when the page has no image
    int pageNumber = 0; // page within the file, from 1; 0 without a file
    int pageCount = 0;  // pages the file holds
};

void AddPageImageEntry(std::vector<CImgItem>& list, std::string_view text, int page, int count,
                       int partIndex, int slot);

// The display bitmaps a view keeps for one part, one entry per slot.
using CPageBitmapCache = std::vector<std::unique_ptr<QImage>>;

class CPageImage {
public:
    static constexpr double kDefaultResolution = 300.0;

    CPageImage(std::string path, int32_t page);
    ~CPageImage();
    CPageImage(const CPageImage&) = delete;
    CPageImage& operator=(const CPageImage&) = delete;

    // Loads the page, looking for a moved file in `folder` (the score file's
    // folder, ending in a separator) when the path does not open; answers
    // whether the page is now loaded.
    bool Load(const std::string& folder, const std::string& scoreFilePath);

    // The page at a view zoom (percent) for a page of the given paper size
    // (score units); the "Image not found." frame when it is not loaded.
    // Null when no bitmap of that size can be made.
    std::unique_ptr<QImage> CreateDisplayBitmap(double zoom, int paperWidth, int paperHeight) const;

    // The image file in `folder` named after the score file (up to its first
    // '.') with the extension .tif, .tiff, .pdf or .bmp in any case; empty
    // when there is none.
    static std::string FindImageBeside(const std::string& folder, const std::string& scoreFilePath);

    const std::string& Path() const { return m_path; }
    int32_t Page() const { return m_page; }
    int32_t PageCount() const { return m_pageCount; }
    double Resolution() const { return m_resolution; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool IsLoaded() const { return m_loaded; }
    // The page, one bit per pixel with a set bit black; null until loaded.
    const QImage* Bitmap() const { return m_bitmap.get(); }

private:
    bool LoadPage(const std::string& libraryPath);

    std::string m_path;
    int32_t m_page = 0;
    int32_t m_pageCount = -1;
    double m_resolution = kDefaultResolution;
    std::unique_ptr<QImage> m_bitmap;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_loaded = false;
};

class CPageImageList {
public:
    CPageImageList();
    ~CPageImageList();
    CPageImageList(const CPageImageList&) = delete;
    CPageImageList& operator=(const CPageImageList&) = delete;

    // Empties the slot (growing the list to reach it) and, for a non-empty
    // path, puts a new record there and loads it; the record stays even when
    // the load fails. Answers the load's result, true for an empty path.
    bool SetEntry(int slot, const std::string& path, int32_t page, const std::string& folder,
                  const std::string& scoreFilePath);

    // Null for a slot out of range or empty; the caller owns the bitmap.
    std::unique_ptr<QImage> GetDisplayBitmap(int slot, double zoom, int paperWidth, int paperHeight) const;
    bool GetImageInfo(int slot, std::string& path, int32_t& page) const;
    bool AllLoaded() const;
    void FillEntries(std::vector<CImgItem>& list, int partIndex) const;
    // Appends the other list's slots, records and empty slots alike; the
    // other list keeps its slots, all empty.
    void AppendMoved(CPageImageList& other);
    void MakeDisplayCache(CPageBitmapCache& cache) const;

    // The list's body in a part record.
    void Read(CEnfReadStream& stream);
    void Write(CEnfWriteStream& stream) const;

    int Count() const { return static_cast<int>(m_slots.size()); }
    // Null for a slot out of range or empty.
    const CPageImage* Entry(int slot) const;

private:
    std::vector<std::unique_ptr<CPageImage>> m_slots;
};
