/*
 * Holds a list of pages to read, where an item is either one page of an image file or a named
 * group owning a list of its own. A page loads its picture on demand and turns it into a bilevel
 * and a grey image, which it keeps until they are cleared. Lists own their items, handing them
 * over on removal and taking them on insertion.
 */
#include "recognition/driver/RecogPageList.h"

#include "images/ImageConvert.h"
#include "images/ImageFile.h"

CRecogItem::CRecogItem(std::string fileName, int pageNumber) : m_fileName(std::move(fileName)), m_pageNumber(pageNumber)
{}

std::unique_ptr<CRecogItem> CRecogItem::MakeGroup(std::string name)
{
    auto item = std::make_unique<CRecogItem>(std::move(name), 0);
    item->m_group = std::make_unique<CRecogList>();
    return item;
}

CRecogItem::~CRecogItem() = default;

void CRecogItem::ClearImages()
{
    m_load.reset();
    m_bilevel.reset();
    m_grey.reset();
    greyInverted = false;
}

bool CRecogItem::HasImages() const
{
    // A page loaded without conversion has only m_load, so it counts as having no images and the
    // next LoadImages reads the file again.
    return m_bilevel && GetImageBits(m_bilevel.get()) && m_grey && GetImageBits(m_grey.get());
}

bool CRecogItem::LoadImages(bool convert, bool invertGrey)
{
    if (HasImages())
        return true;
    ClearImages();
    if (IsGroup() || m_pageNumber < 1)
        return false;
    int code = 0;
    // This page alone: a long file's other pages are neither read nor held.
    m_load.reset(LoadImagePage(m_fileName.c_str(), m_pageNumber - 1, &code));
    if (!m_load || !GetImageBits(m_load.get())) {
        m_load.reset();
        return false;
    }
    if (!convert)
        return true;
    int depth = GetImageBitCount(m_load.get());
    // Palette indices are not brightness values, so even an 8-bit palette image goes through grey
    // before a threshold is taken.
    if (depth > 8 || GetImageKind(m_load.get()) == IMAGE_PALETTE8) {
        if (ImageToGrey(m_load.get()) != IMAGE_OK)
            return false;
        depth = 8;
    }
    if (depth == 1) {
        m_bilevel = std::move(m_load);
        m_grey.reset(NewImage());
        if (!m_grey || BilevelToGrey(m_grey.get(), m_bilevel.get(), invertGrey) != IMAGE_OK) {
            m_grey.reset();
            return false;
        }
        greyInverted = invertGrey;
    } else if (depth == 8) {
        m_grey = std::move(m_load);
        const int threshold = ComputeAutoThreshold(m_grey.get());
        m_bilevel.reset(NewImage());
        if (threshold < 0 || !m_bilevel || ThresholdToBilevel(m_bilevel.get(), m_grey.get(), threshold) != IMAGE_OK) {
            m_bilevel.reset();
            return false;
        }
    }
    // A depth that is neither 1 nor 8 here, such as 4, has filled neither image and so fails.
    return HasImages();
}

CRecogList::CRecogList() = default;

CRecogList::~CRecogList()
{
    // Items go last to first, an order the vector's own destructor does not promise.
    while (!m_items.empty())
        m_items.pop_back();
}

std::unique_ptr<CRecogItem> CRecogList::Remove(std::size_t index)
{
    if (index >= m_items.size())
        return nullptr;
    std::unique_ptr<CRecogItem> item = std::move(m_items[index]);
    m_items.erase(m_items.begin() + std::ptrdiff_t(index));
    return item;
}

void CRecogList::Insert(std::size_t index, std::unique_ptr<CRecogItem> item)
{
    // An index past the end appends: 9 in a list of 3 becomes 3.
    m_items.insert(m_items.begin() + std::ptrdiff_t(std::min(index, m_items.size())), std::move(item));
}

int CRecogList::PageCount() const
{
    int count = 0;
    // Pages inside a group are not counted, as the walk does not enter its list.
    for (const auto& item : m_items)
        if (!item->IsGroup())
            ++count;
    return count;
}

const CRecogItem* CRecogList::FirstPage() const
{
    for (const auto& item : m_items)
        if (!item->IsGroup())
            return item.get();
    return nullptr;
}

CRecogItem* CRecogList::GetFirst()
{
    // The list holds a single walk position, so a second walk started inside a first one moves
    // both.
    m_next = 0;
    return GetNext();
}

CRecogItem* CRecogList::GetNext()
{
    if (m_next >= m_items.size())
        return nullptr;
    return m_items[m_next++].get();
}

int CountImagePages(const std::string& path, int* count)
{
    return GetImageFilePageCount(path.c_str(), count);
}
