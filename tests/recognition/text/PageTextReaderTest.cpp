// The localisers' reader of text regions over a page image, and the readers a
// run hands out: the installed one before the page's own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognition/engine/GlyphImage.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/text/PageTextReader.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/SvmTestModels.h"
#include "recognition/engine/SvmOcrEngine.h"

namespace {

std::shared_ptr<const CImage> PageWithBlocks(const std::vector<LTRBRect>& blocks)
{
    auto page = std::make_shared<CImage>(400, 300);
    page->Fill(0);
    for (const LTRBRect& b : blocks)
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                page->SetBit(x, y, true);
    return page;
}

struct Fixed : CRegionTextReader {
    std::string text;
    explicit Fixed(std::string t) : text(std::move(t)) {}
    std::string ReadRegion(const XYWHRect&) override { return text; }
};

}  // namespace

TEST(PageTextReader, ItemsStandWhereTheirGlyphsStandOnThePage)
{
    // Models that read every glyph as "a".
    const COcrModels models = SteeredOcrModels("a", false);
    CPageTextReader reader(nullptr, PageWithBlocks({{210, 110, 222, 130}, {240, 112, 250, 130}}), &models);
    const std::vector<CRegionTextItem> items = reader.ReadItems({200, 100, 80, 40});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].rect, (LTRBRect{210, 110, 222, 130}));
    EXPECT_EQ(items[1].rect, (LTRBRect{240, 112, 250, 130}));
    EXPECT_EQ(items[0].text, "a");
    EXPECT_EQ(reader.ReadRegion({200, 100, 80, 40}), "aa");

    // Regions off the page, or empty, read nothing.
    for (const XYWHRect& r : {XYWHRect{500, 100, 40, 40}, XYWHRect{-60, -60, 40, 40}, XYWHRect{200, 100, 0, 40}}) {
        EXPECT_TRUE(reader.ReadItems(r).empty());
        EXPECT_EQ(reader.ReadNumber(r), -1);
    }
    CPageTextReader none(nullptr, nullptr);
    EXPECT_TRUE(none.ReadItems({200, 100, 80, 40}).empty());
}

TEST(PageTextReader, TheRunsInstalledReaderComesBeforeThePagesOwn)
{
    RecognitionFactories factories;
    EXPECT_EQ(factories.MakeTextReader(), nullptr);
    factories.pageTextReader = PageTextReaderFactory(nullptr, nullptr);
    std::unique_ptr<CRegionTextReader> own = factories.MakeTextReader();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(dynamic_cast<CPageTextReader*>(own.get()), nullptr);
    EXPECT_TRUE(own->ReadItems({0, 0, 10, 10}).empty());  // no page image: nothing read
    factories.textReader = [] { return std::make_unique<Fixed>("12"); };
    std::unique_ptr<CRegionTextReader> installed = factories.MakeTextReader();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->ReadNumber({0, 0, 10, 10}), 12);
    // A reader without positions gives its characters one by one.
    Fixed spaced("8 va");
    const std::vector<CRegionTextItem> items = spaced.ReadItems({0, 0, 10, 10});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "8");
    EXPECT_EQ(items[2].text, "a");
    EXPECT_EQ(items[0].rect, LTRBRect{});
}

