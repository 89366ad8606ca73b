/*
 * Gives each worker its engine and text reader, an installed factory going before the fallback,
 * and derives single characters and numbers from a reader's plain text.
 */
#include "recognition/page/RecognitionFactories.h"

#include <climits>

#include "recognition/engine/Tessel.h"

std::unique_ptr<tessel::Tessel> RecognitionFactories::MakeEngine() const
{
    if (engine)
        return engine();
    auto made = std::make_unique<tessel::Tessel>();
    made->LoadAllNets();
    return made;
}

std::unique_ptr<CRegionTextReader> RecognitionFactories::MakeTextReader() const
{
    if (textReader)
        return textReader();
    return pageTextReader ? pageTextReader() : nullptr;
}

std::vector<CRegionTextItem> CRegionTextReader::ReadItems(const XYWHRect& region)
{
    std::vector<CRegionTextItem> items;
    for (char c : ReadRegion(region))
        if (c != ' ')
            items.push_back({std::string(1, c), {}, {}});
    return items;
}

int NumberFromText(const std::string& text)
{
    int value = 0;
    size_t i = 0;
    // Past 214748363 one more digit could overflow a 32-bit int, so the value sticks at INT_MAX.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (INT_MAX - 9) / 10 ? INT_MAX : value * 10 + (text[i] - '0');
    // "x7" gives -1, while "0x" gives 0.
    if (value == 0 && (text.empty() || text[0] != '0'))
        return -1;
    return value;
}
