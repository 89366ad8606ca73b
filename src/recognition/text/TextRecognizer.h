#pragma once
// The page's text recogniser: made per page by the sign driver with the
// engine and the page score builder. In this form it reads nothing, so its
// lists stay empty and its emit hands nothing to the builder.

#include <vector>

#include "recognition/engine/Geometry.h"

namespace tessel {
class Tessel;
}
class CPageScoreBuilder;

class CTextRecognizer {
public:
    CTextRecognizer(tessel::Tessel* engine, CPageScoreBuilder* builder) : m_engine(engine), m_builder(builder) {}

    // Reads the page's text regions (option 515 on).
    void RecognizePage() { m_recognized = true; }
    // Hands the recognised texts to the builder; answers the count handed on.
    int Emit() { return 0; }

    bool HasRecognized() const { return m_recognized; }
    // Regions held as text, which the localisers leave alone.
    const std::vector<XYWHRect>& TextRegions() const { return m_regions; }
    const std::vector<XYWHRect>& LyricRegions() const { return m_lyrics; }

private:
    tessel::Tessel* m_engine;
    CPageScoreBuilder* m_builder;
    bool m_recognized = false;
    std::vector<XYWHRect> m_regions;
    std::vector<XYWHRect> m_lyrics;
};
