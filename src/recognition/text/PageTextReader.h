#pragma once
// The localisers' reader of text regions on a page: every reading makes a
// text recogniser on the page's engine (without a builder) that reads the
// region of the page image, as the localisers' number and text readers ask.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recognition/page/RecognitionFactories.h"

class CImage;
struct COcrModels;
struct ImageRecord;
namespace tessel {
class Tessel;
}

class CPageTextReader final : public CRegionTextReader {
public:
    // page: the page's ink as set bits. The engine may be null (no net
    // reading); models: the character models (null: the built-in ones).
    CPageTextReader(tessel::Tessel* engine, std::shared_ptr<const CImage> page, const COcrModels* models = nullptr);
    // A reader whose page comes from source at its first reading.
    static std::unique_ptr<CPageTextReader> WithPageSource(tessel::Tessel* engine,
                                                           std::function<std::shared_ptr<const CImage>()> source);
    // The characters' texts in reading order.
    std::string ReadRegion(const XYWHRect& region) override;
    std::vector<CRegionTextItem> ReadItems(const XYWHRect& region) override;
    // The digits of the region as one reading (-1 when none starts it).
    int ReadNumber(const XYWHRect& region) override;

private:
    std::unique_ptr<class CTextRecognizer> MakeRecognizer() const;
    const CImage* Page();

    tessel::Tessel* m_engine;
    const COcrModels* m_models;
    std::shared_ptr<const CImage> m_page;
    std::function<std::shared_ptr<const CImage>()> m_source;
    // Every region read so far (clipped to the page) with its items: the page does not change.
    std::map<std::array<int32_t, 4>, std::vector<CRegionTextItem>> m_readings;
};

// Readers over one 1-bit page record, all sharing one image of the page made
// at the first reading; the record and the engine must outlive them.
std::function<std::unique_ptr<CRegionTextReader>()> PageTextReaderFactory(tessel::Tessel* engine,
                                                                          const ImageRecord* bilevel);
