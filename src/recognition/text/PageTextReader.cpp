/*
 * Reads text and numbers from rectangles of one page image, making a fresh CTextRecognizer for
 * each reading that is not already known. ReadItems and ReadNumber both fetch the image through
 * Page(), clip the region to it and give up early when nothing is left; ReadRegion joins the texts
 * ReadItems returns. Item readings are remembered by rectangle, number readings are not. The
 * factory at the end hands out readers that share one image, built on first demand.
 */
#include "recognition/text/PageTextReader.h"

#include <algorithm>
#include <mutex>

#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/text/TextRecognizer.h"

namespace {

// The region clipped to the page; empty when nothing of it is on the page.
LTRBRect OnPage(const XYWHRect& region, const CImage& page)
{
    // The right edge comes from the unclipped x: x = -5 with width 20 gives 0 to 15, not 0 to 20.
    return {std::max(region.x, 0), std::max(region.y, 0), std::min(region.x + region.width, page.GetWidth()),
            std::min(region.y + region.height, page.GetHeight())};
}

bool IsEmpty(const LTRBRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

CPageTextReader::CPageTextReader(tessel::Tessel* engine, std::shared_ptr<const CImage> page, const COcrModels* models)
    : m_engine(engine), m_models(models), m_page(std::move(page))
{}

std::unique_ptr<CPageTextReader> CPageTextReader::WithPageSource(tessel::Tessel* engine,
                                                                 std::function<std::shared_ptr<const CImage>()> source)
{
    auto reader = std::make_unique<CPageTextReader>(engine, nullptr);
    reader->m_source = std::move(source);
    return reader;
}

const CImage* CPageTextReader::Page()
{
    // The source is dropped after one call, even when it gave no image; from then on the readings
    // are empty or -1 and it is not asked again.
    if (!m_page && m_source) {
        m_page = m_source();
        m_source = nullptr;
    }
    return m_page.get();
}

std::unique_ptr<CTextRecognizer> CPageTextReader::MakeRecognizer() const
{
    return std::make_unique<CTextRecognizer>(m_engine, nullptr,
                                             m_models ? std::make_unique<COcrEngine>(*m_models) : nullptr);
}

std::vector<CRegionTextItem> CPageTextReader::ReadItems(const XYWHRect& region)
{
    std::vector<CRegionTextItem> items;
    const CImage* page = Page();
    if (!page)
        return items;
    const LTRBRect rect = OnPage(region, *page);
    if (IsEmpty(rect))
        return items;
    // The number and mark searches ask for the same boxes again and again.
    const std::array<int32_t, 4> key{rect.left, rect.top, rect.right, rect.bottom};
    // The key is the clipped rectangle, so regions that differ only off the page share one entry.
    // Empty readings are remembered too.
    if (const auto known = m_readings.find(key); known != m_readings.end())
        return known->second;
    const std::unique_ptr<CTextRecognizer> reader = MakeRecognizer();
    reader->RecognizeRegion(*page, rect);
    for (const CTextItem& item : reader->GetTextItemList())
        items.push_back({item.text, item.alternative, item.rect});
    m_readings.emplace(key, items);
    return items;
}

std::string CPageTextReader::ReadRegion(const XYWHRect& region)
{
    std::string text;
    for (const CRegionTextItem& item : ReadItems(region))
        text += item.text;
    return text;
}

int CPageTextReader::ReadNumber(const XYWHRect& region)
{
    const CImage* page = Page();
    if (!page)
        return -1;
    const LTRBRect rect = OnPage(region, *page);
    if (IsEmpty(rect))
        return -1;
    return MakeRecognizer()->ReadNumberInRect(*page, rect);
}

std::function<std::unique_ptr<CRegionTextReader>()> PageTextReaderFactory(tessel::Tessel* engine,
                                                                          const ImageRecord* bilevel)
{
    struct Shared {
        std::once_flag made;
        std::shared_ptr<const CImage> page;
    };
    auto shared = std::make_shared<Shared>();
    return [engine, bilevel, shared]() -> std::unique_ptr<CRegionTextReader> {
        return CPageTextReader::WithPageSource(engine, [bilevel, shared] {
            // Readers on different threads may ask first at the same moment: one builds the image
            // and the others wait for it. Without a record the image stays null.
            std::call_once(shared->made, [&] {
                if (bilevel)
                    shared->page = std::make_shared<const CImage>(bilevel);
            });
            return shared->page;
        });
    };
}
