#pragma once
// Weight streams, nets and images made by the engine tests.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/engine/LearnedNet.h"

namespace enginetest {

// A stream of the built-in shape (two convolutions 6 and 50 maps of 5 x 5
// kernels, 100 hidden neurons) with every weight and bias 0.
class NetStream {
public:
    explicit NetStream(int32_t classes);

    float& FirstWeight(int m, int kx, int ky) { return values[9 + (m * 5 + kx) * 5 + ky]; }
    float& FirstBias(int m) { return values[159 + m]; }
    float& SecondWeight(int m, int n, int kx, int ky) { return values[174 + ((m * 6 + n) * 5 + kx) * 5 + ky]; }
    float& SecondBias(int m) { return values[7674 + m]; }
    float& HiddenWeight(int j, int i) { return values[7727 + j * 1251 + i]; }
    float& HiddenBias(int j) { return values[7727 + j * 1251 + 1250]; }
    float& OutputWeight(int c, int j) { return values[132830 + c * 101 + j]; }
    float& OutputBias(int c) { return values[132830 + c * 101 + 100]; }

    // Header offsets of the four layers.
    static constexpr std::size_t kFirstHeader = 0;
    static constexpr std::size_t kSecondHeader = 165;
    static constexpr std::size_t kHiddenHeader = 7724;
    static constexpr std::size_t kOutputHeader = 132827;

    std::vector<unsigned char> Bytes() const;

    std::vector<float> values;
};

// A two-class stream whose first output wins exactly when glyph pixel (17, 15)
// is ink: first map 4 reads input (2x + 1, 2y + 3), second map 37 reads map 4 at
// (2x + 2, 2y + 4) and hidden neuron 42 reads map 37 at (3, 1), which is input 941.
NetStream PixelDetectorStream();

// A net with its own class codes and stream.
class TestNet final : public tessel::LearnedNet {
public:
    TestNet(std::vector<int32_t> codes, const std::vector<unsigned char>& stream);

    int32_t ClassCount() const override { return int32_t(m_codes.size()); }
    int32_t ClassId(int32_t output) const override { return m_codes.at(output); }
    std::string Name() const override { return "test"; }
    int32_t WeightCount() const override { return int32_t(m_stream.size() / 4); }
    std::span<const unsigned char> Weights() const override { return m_stream; }

private:
    std::vector<int32_t> m_codes;
    std::vector<unsigned char> m_stream;
};

// A character net that answers from a script by rectangle: first alternative as
// scripted, the others class 0; unknown rectangles get the default answer.
class ScriptedNet final : public tessel::LearnedNet {
public:
    void Answer(const XYWHRect& rect, int32_t classCode, float probability);
    void SetDefault(int32_t classCode, float probability);

    void ClassifyAll(const tessel::Image& image, tessel::ComplexSymbolData& symbol) override;
    int32_t ClassCount() const override { return 93; }
    int32_t ClassId(int32_t) const override { return 0; }
    std::string Name() const override { return "scripted"; }
    int32_t WeightCount() const override { return 0; }
    std::span<const unsigned char> Weights() const override { return {}; }

    std::vector<XYWHRect> classified;

private:
    std::map<std::tuple<int, int, int, int>, std::pair<int32_t, float>> m_script;
    std::pair<int32_t, float> m_default{0, 0.0f};
};

// Makes every built-in net answer no stream (unloaded) until
// tessel::ClearModelBlobsForTesting, whatever trained blobs the program holds.
void WithoutBuiltInNets();

// A white grey image with black rectangles.
tessel::ImagePtr WhiteImage(int width, int height);
void Ink(tessel::Image& image, const XYWHRect& rect, unsigned char level = 0);

} // namespace enginetest
