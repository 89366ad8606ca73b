#pragma once
// A small convolutional net of the engine: two convolution layers, a hidden and
// an output layer, built from a stream of floats when loaded.
// Reads a 29 x 29 grey glyph; emits engine symbol-type codes with scores.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recognition/engine/EngineImage.h"
#include "recognition/engine/Geometry.h"
#include "recognition/engine/SymbolData.h"

namespace tessel {

struct LayerBuffers;
struct NetLayerSet;

// Sets the engine data path to directory + "/" and seeds the C random generator
// with the time, or with the given seed.
void InitEngine(const std::string& directory);
void InitEngine(const std::string& directory, unsigned seed);
const std::string& EngineDataPath();

// The 29 x 29 input a net reads for rect of image: the rectangle cut out (pixels
// outside the image read as ink) and fitted to the input size when it differs.
// Throws std::runtime_error for an image that is not single-channel grey.
Image NetInput(const Image& image, const XYWHRect& rect, int32_t width = 29, int32_t height = 29);

class LearnedNet {
public:
    LearnedNet(const LearnedNet&) = delete;
    LearnedNet& operator=(const LearnedNet&) = delete;
    virtual ~LearnedNet();

    // Builds the layers from the net's stream. False (and unloaded) when the net has
    // no stream; throws FileReadException when the stream is malformed.
    virtual bool Load();
    // Fills the ranked alternatives of symbol's rectangle, flags unchanged.
    virtual void ClassifyAll(const Image& image, ComplexSymbolData& symbol);
    // Best class of rect with its margin score; the zeroed record for an empty rect.
    virtual void ClassifyBest(const Image& image, const XYWHRect& rect, SymbolData& out);

    virtual int32_t ClassCount() const = 0;
    virtual int32_t ClassId(int32_t output) const = 0;
    virtual std::string Name() const = 0;
    // Number of floats in the stream.
    virtual int32_t WeightCount() const = 0;
    // The stream as little-endian bytes; empty when the net has none.
    virtual std::span<const unsigned char> Weights() const = 0;

    bool IsLoaded() const { return m_loaded; }
    // Forgets the net inputs met so far (see Evaluate); answers stay the same.
    void ForgetInputs();

protected:
    LearnedNet();

    // Reads the layers from the net's stream (not empty); throws FileReadException
    // when it is malformed. Nets whose streams live as long as the program may
    // answer layers read once and shared.
    virtual std::shared_ptr<const NetLayerSet> ReadLayers(std::span<const unsigned char> bytes) const;
    // The layers of bytes, read on first use and kept for the process: every net
    // of the program reading the same stream shares one copy. Streams given for
    // testing are read again once they change.
    std::shared_ptr<const NetLayerSet> SharedLayers(std::span<const unsigned char> bytes) const;
    // The layers of a well-formed stream of this net's shape.
    std::shared_ptr<const NetLayerSet> ParseLayers(std::span<const unsigned char> bytes) const;

private:
    struct Ranked {
        int32_t output;
        float value;
    };
    struct InputMemo;

    // Cuts, scales and runs rect through the layers and ranks the outputs;
    // false when there is nothing to classify. An input met before (the same
    // pixels, wherever they were cut) takes the ranking it had then.
    bool Evaluate(const Image& image, const XYWHRect& rect);

    std::shared_ptr<const NetLayerSet> m_layers;
    bool m_loaded = false;

    // Reused per classification.
    std::unique_ptr<Image> m_cut;
    std::unique_ptr<Image> m_fitted;
    std::unique_ptr<Image> m_scaled;
    std::unique_ptr<LayerBuffers[]> m_buffers; // one per layer
    std::vector<float> m_input;
    std::vector<Ranked> m_ranked;
    std::unique_ptr<InputMemo> m_memo;
};

} // namespace tessel
