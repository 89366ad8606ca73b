#pragma once
// What a run makes for each worker: the recognition engine and the reader
// of text regions. Tests install scripted ones here.

#include <functional>
#include <memory>
#include <string>

#include "recognition/engine/Geometry.h"

namespace tessel {
class Tessel;
}

// Reads the text of one region of the page.
class CRegionTextReader {
public:
    virtual ~CRegionTextReader() = default;
    virtual std::string ReadRegion(const XYWHRect& region) = 0;
};

struct RecognitionFactories {
    std::function<std::unique_ptr<tessel::Tessel>()> engine;
    std::function<std::unique_ptr<CRegionTextReader>()> textReader;

    // The installed engine, or the built-in one with its nets loaded.
    std::unique_ptr<tessel::Tessel> MakeEngine() const;
    // The installed reader, or null while none is built in.
    std::unique_ptr<CRegionTextReader> MakeTextReader() const;
};
