#pragma once
// What a run makes for each worker: the recognition engine and the reader
// of text regions. Tests install scripted ones here.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recognition/engine/Geometry.h"

namespace tessel {
class Tessel;
}

// One character read in a region: its text, the classifier's other reading
// and its page rectangle (empty when the reader gives no positions).
struct CRegionTextItem {
    std::string text;
    std::string alternative;
    LTRBRect rect{};
};

// The number at the start of a read text; -1 when it reads 0 but does not begin with "0".
int NumberFromText(const std::string& text);

// Reads the text of one region of the page.
class CRegionTextReader {
public:
    virtual ~CRegionTextReader() = default;
    virtual std::string ReadRegion(const XYWHRect& region) = 0;
    // The characters read, in reading order; by default each character of
    // ReadRegion without a position.
    virtual std::vector<CRegionTextItem> ReadItems(const XYWHRect& region);
    // The decimal number written in the region, or -1.
    virtual int ReadNumber(const XYWHRect& region) { return NumberFromText(ReadRegion(region)); }
};

struct RecognitionFactories {
    std::function<std::unique_ptr<tessel::Tessel>()> engine;
    std::function<std::unique_ptr<CRegionTextReader>()> textReader;
    // The page's own reader, set by the sign driver while it reads a page;
    // used when no reader is installed.
    std::function<std::unique_ptr<CRegionTextReader>()> pageTextReader;

    // The installed engine, or the built-in one with its nets loaded.
    std::unique_ptr<tessel::Tessel> MakeEngine() const;
    // The installed reader, else the page's own, else null.
    std::unique_ptr<CRegionTextReader> MakeTextReader() const;
};
