/*
 * Builds the weight streams, substitute nets and images that the engine tests run on. A NetStream
 * starts as zeros plus four layer headers; a test sets single weights in it, turns it into bytes
 * and hands those to a TestNet, which keeps its own copy and returns it as its weights.
 * ScriptedNet needs no weights: it looks its answers up by symbol rectangle and records the
 * rectangles it was asked about.
 */
#include "NetTestSupport.h"

#include <CImg.h>

#include <bit>
#include <cstring>

#include "recognition/engine/EngineImage.h"
#include "recognition/engine/ModelBlobs.h"

namespace enginetest {

// The headers lie between the weight blocks where the accessors expect them: the hidden block ends
// at 7727 + 100 x 1251 = 132827, the output header follows, and each class then takes 100 weights
// and a bias.
NetStream::NetStream(int32_t classes) : values(132830 + 101 * std::size_t(classes), 0.0f)
{
    const float first[] = {6, 13, 13, 5, 5, 1, 29, 29, 0};
    const float second[] = {50, 5, 5, 5, 5, 6, 13, 13, 0};
    const float hidden[] = {100, 1250, 0};
    const float output[] = {float(classes), 100, 0};
    std::copy(std::begin(first), std::end(first), values.begin() + kFirstHeader);
    std::copy(std::begin(second), std::end(second), values.begin() + kSecondHeader);
    std::copy(std::begin(hidden), std::end(hidden), values.begin() + kHiddenHeader);
    std::copy(std::begin(output), std::end(output), values.begin() + kOutputHeader);
}

std::vector<unsigned char> NetStream::Bytes() const
{
    static_assert(std::endian::native == std::endian::little, "streams are little-endian");
    std::vector<unsigned char> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Traced back from hidden input 941 = (37 x 5 + 3) x 5 + 1: map 37 at (3, 1) reads map 4 at (8,
// 6), which reads pixel (17, 15).
NetStream PixelDetectorStream()
{
    NetStream stream(2);
    stream.FirstWeight(4, 1, 3) = 1.0f;
    stream.SecondWeight(37, 4, 2, 4) = 1.0f;
    stream.HiddenWeight(42, (37 * 5 + 3) * 5 + 1) = 1.0f;
    stream.OutputWeight(0, 42) = 5.0f;
    stream.OutputWeight(1, 42) = -5.0f;
    return stream;
}

TestNet::TestNet(std::vector<int32_t> codes, const std::vector<unsigned char>& stream)
    : m_codes(std::move(codes)), m_stream(stream)
{
}

void ScriptedNet::Answer(const XYWHRect& rect, int32_t classCode, float probability)
{
    m_script[{rect.x, rect.y, rect.width, rect.height}] = {classCode, probability};
}

void ScriptedNet::SetDefault(int32_t classCode, float probability)
{
    m_default = {classCode, probability};
}

void ScriptedNet::ClassifyAll(const tessel::Image&, tessel::ComplexSymbolData& symbol)
{
    // Recorded before the lookup, so rectangles without a scripted answer are listed too.
    classified.push_back(symbol.Rect());
    const auto it = m_script.find({symbol.x, symbol.y, symbol.width, symbol.height});
    const auto [code, probability] = it != m_script.end() ? it->second : m_default;
    // Every alternative is overwritten, so nothing an earlier net left in the symbol survives.
    for (std::size_t i = 0; i < symbol.AlternativeCount(); ++i) {
        symbol.Alternative(i).classCode = i == 0 ? code : 0;
        symbol.Alternative(i).probability = i == 0 ? probability : 0.0f;
    }
}

void WithoutBuiltInNets()
{
    for (const char* name :
         {"all", "musicalSymbolsNet", "restsNet", "digitRecognitionNet", "timeSignNumbersNet", "flagNet",
          "SingleDigitsNet", "noteheadsNet", "solidNoteheadsNet", "pedalsNet", "semicircleTimeSignNet", "shortTieNet",
          "dotNet", "SimileMarkNet", "stemMiddlesNet", "stemNotesLinesNet", "stemNotesSpacesNet", "TrillNet",
          "wholeNotesNet", "wholeNotesOnLinesNet", "wholeNotesOnSpacesNet"})
        tessel::SetModelBlobForTesting(name, {});
}

tessel::ImagePtr WhiteImage(int width, int height)
{
    tessel::ImagePtr image = tessel::MakeEngineImage(width, height, tessel::kImageGrey);
    tessel::FillImage(*image, 255);
    return image;
}

void Ink(tessel::Image& image, const XYWHRect& rect, unsigned char level)
{
    tessel::FillImageRect(image, rect, level);
}

} // namespace enginetest
