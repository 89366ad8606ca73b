#pragma once
// The pages of a recognition run: one item per page of an image file, and
// group items that gather pages into one part of the score. An item holds
// the page as loaded, as a bilevel and as a grey image.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "images/ImageRecord.h"

class CRecogList;

class CRecogItem {
public:
    // A page (pageNumber 1 for a file's first page) or, with a group list, a group.
    CRecogItem(std::string fileName, int pageNumber);
    static std::unique_ptr<CRecogItem> MakeGroup(std::string name);
    ~CRecogItem();

    const std::string& FileName() const { return m_fileName; }
    int PageNumber() const { return m_pageNumber; }
    bool IsGroup() const { return m_group != nullptr; }
    CRecogList* Group() const { return m_group.get(); }

    // Loads the page and, with convert, makes the bilevel and the grey
    // image; true when both exist (without convert: when the page loaded).
    // With invertGrey a grey image made here is inverted as it is made
    // (greyInverted tells); images already loaded are left as they are.
    bool LoadImages(bool convert, bool invertGrey = false);
    bool HasImages() const;
    void ClearImages();

    ImageRecord* Bilevel() const { return m_bilevel.get(); }
    ImageRecord* Grey() const { return m_grey.get(); }
    ImageRecord* Loaded() const { return m_load.get(); }
    // The grey image is handed to the engine inverted; this says whether it is now.
    bool greyInverted = false;

private:
    std::string m_fileName;
    int m_pageNumber = 0;
    ImagePtr m_load;
    ImagePtr m_bilevel;
    ImagePtr m_grey;
    std::unique_ptr<CRecogList> m_group;
};

class CRecogList {
public:
    CRecogList();
    ~CRecogList();
    CRecogList(const CRecogList&) = delete;
    CRecogList& operator=(const CRecogList&) = delete;

    void Add(std::unique_ptr<CRecogItem> item) { m_items.push_back(std::move(item)); }
    std::unique_ptr<CRecogItem> Remove(std::size_t index);
    void Insert(std::size_t index, std::unique_ptr<CRecogItem> item);
    std::size_t Count() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    CRecogItem* At(std::size_t index) const { return index < m_items.size() ? m_items[index].get() : nullptr; }
    // The page items (groups left out) and the first of them (null: none).
    int PageCount() const;
    const CRecogItem* FirstPage() const;

    void ResetCursor() { m_next = 0; }
    CRecogItem* GetFirst();
    CRecogItem* GetNext();

    // The largest page sizes in inches, set before a run (0 until then).
    double paperWidth = 0;
    double paperHeight = 0;

private:
    std::vector<std::unique_ptr<CRecogItem>> m_items;
    std::size_t m_next = 0;
};

// The page count of an image file: 0 and the count, or the loader's failure
// code (-1 unreadable, IMAGE_COMPRESSED_BMP).
int CountImagePages(const std::string& path, int* count);
