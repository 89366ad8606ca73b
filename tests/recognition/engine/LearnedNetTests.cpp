/*
 * Exercises the learned symbol classifiers: two layers of feature maps and two full layers, read
 * from one flat stream of floats and run on a page rectangle brought to 29 x 29. The tests build
 * such streams by hand, damage or reshape them, and load them either directly through TestNet or
 * in place of a built-in net's data. ClassifyBest then yields one class with a score, ClassifyAll
 * a ranked list in a record the caller supplies. Overrides of built-in data are registered by name
 * and outlast a net, so the tests that set them also clear them.
 */
#include <gtest/gtest.h>

#include <CImg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "NetTestSupport.h"
#include "recognition/engine/EngineExceptions.h"
#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/NetLayers.h"
#include "recognition/engine/Nets.h"

namespace {

using enginetest::NetStream;
using enginetest::TestNet;
using tessel::Image;

// Expected shape of one built-in net. floats counts the whole stream, headers included: 6 x 26 +
// 50 x 151 + 100 x 1251 = 132806 weights and biases, 24 header values, and 101 more per class, so
// two classes give 132830 + 202 = 133032.
struct NetCase {
    const char* fileName;
    std::function<std::unique_ptr<tessel::LearnedNet>()> make;
    int32_t classes;
    int32_t floats;
    int32_t firstCode;
    int32_t lastCode;
};

// Wraps the default constructor in a factory, so nets of different types fit in one table and are
// made when their case runs, after InitEngine has set the directory their names start with.
template <typename Net> std::function<std::unique_ptr<tessel::LearnedNet>()> Maker()
{
    return [] { return std::make_unique<Net>(); };
}

TEST(LearnedNetTest, BuiltInNetsHaveTheirShapesAndNames)
{
    const NetCase cases[] = {
        {"all", Maker<tessel::AllNet>(), 93, 142223, 34, 95},
        {"musicalSymbolsNet", Maker<tessel::MusicalSymbolsNet>(), 70, 139900, 96, 166},
        {"restsNet", Maker<tessel::RestsNet>(), 11, 133941, 114, 171},
        {"digitRecognitionNet", Maker<tessel::NetDigits>(), 10, 133840, 17, 26},
        {"timeSignNumbersNet", Maker<tessel::TimeSignNumbersNet>(), 10, 133840, 173, 171},
        {"flagNet", Maker<tessel::FlagNet>(), 6, 133436, 202, 171},
        {"SingleDigitsNet", Maker<tessel::SingleDigitsNet>(), 7, 133537, 18, 171},
        {"noteheadsNet", Maker<tessel::NoteheadsNet>(), 3, 133133, 169, 171},
        {"solidNoteheadsNet", Maker<tessel::SolidNoteheadsNet>(), 3, 133133, 169, 171},
        {"pedalsNet", Maker<tessel::PedalsNet>(), 3, 133133, 158, 171},
        {"semicircleTimeSignNet", Maker<tessel::SemicircleTimeSignNet>(), 3, 133133, 125, 171},
        {"shortTieNet", Maker<tessel::ShortTieNet>(), 3, 133133, 207, 171},
        {"dotNet", Maker<tessel::DotNet>(), 2, 133032, 15, 171},
        {"SimileMarkNet", Maker<tessel::SimileMarkNet>(), 2, 133032, 193, 171},
        {"stemMiddlesNet", Maker<tessel::StemMiddlesNet>(), 2, 133032, 191, 171},
        {"stemNotesLinesNet", Maker<tessel::StemNotesLinesNet>(), 2, 133032, 169, 171},
        {"stemNotesSpacesNet", Maker<tessel::StemNotesSpacesNet>(), 2, 133032, 169, 171},
        {"TrillNet", Maker<tessel::TrillNet>(), 2, 133032, 201, 171},
        {"wholeNotesNet", Maker<tessel::WholeNotesNet>(), 2, 133032, 97, 171},
        {"wholeNotesOnLinesNet", Maker<tessel::WholeNotesOnLineNet>(), 2, 133032, 97, 171},
        {"wholeNotesOnSpacesNet", Maker<tessel::WholeNotesOnSpaceNet>(), 2, 133032, 97, 171},
    };
    tessel::InitEngine("/opt/melvora/tessel", 1);
    for (const NetCase& c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto net = c.make();
        EXPECT_EQ(net->ClassCount(), c.classes);
        EXPECT_EQ(net->WeightCount(), c.floats);
        EXPECT_EQ(net->ClassId(0), c.firstCode);
        EXPECT_EQ(net->ClassId(c.classes - 1), c.lastCode);
        EXPECT_EQ(net->Name(), std::string("/opt/melvora/tessel/") + c.fileName);
        // A net loads when trained weights are built in; without them it stays unloaded, quietly.
        const bool builtIn = !tessel::ModelBlob(c.fileName).empty();
        EXPECT_EQ(net->Load(), builtIn);
        EXPECT_EQ(net->IsLoaded(), builtIn);
    }
}

TEST(LearnedNetTest, CharacterNetCoversPrintableAsciiButTheApostrophe)
{
    const tessel::AllNet net;
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < net.ClassCount(); ++i)
        codes.push_back(net.ClassId(i));
    std::sort(codes.begin(), codes.end());
    std::vector<int32_t> expected;
    // A code is the ASCII value minus 31: '!' is 33 - 31 = 2, '0' is 17 and '~' is 95. The 94
    // characters without the apostrophe make 93 classes.
    for (char c = '!'; c <= '~'; ++c)
        if (c != '\'')
            expected.push_back(c - 31);
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(net.ClassId(52), 17); // digits follow the 52 letters
}

TEST(LearnedNetTest, InitEngineSeedsTheRandomGenerator)
{
    tessel::InitEngine("data", 42);
    const int first = std::rand();
    // The same seed must restart the sequence of std::rand, so the first draw repeats. The data
    // path comes back with a closing slash it was not given.
    tessel::InitEngine("data", 42);
    EXPECT_EQ(std::rand(), first);
    EXPECT_EQ(tessel::EngineDataPath(), "data/");
}

struct MalformedCase {
    const char* name;
    std::function<void(std::vector<float>&)> damage;
};

TEST(LearnedNetTest, MalformedStreamsThrowAndLeaveTheNetUnloaded)
{
    // Header slots as the edits below show them: in a map layer 0 is the map count, 1 the output
    // size, 3 the kernel size, 5 the input maps, 6 the input size and 8 a reserved value that may
    // not be 1; in a full layer 0 is the neurons, 1 the inputs and 2 reserved. A layer's input
    // must match the output before it, as in 50 maps x 25 cells = 1250 hidden inputs. 3e9 exceeds
    // the largest int32_t, 2147483647, so it cannot be converted to one.
    const MalformedCase cases[] = {
        {"reserved value 1 in the first layer", [](auto& v) { v[NetStream::kFirstHeader + 8] = 1; }},
        {"reserved value 1 in the second layer", [](auto& v) { v[NetStream::kSecondHeader + 8] = 1; }},
        {"reserved value 1 in the hidden layer", [](auto& v) { v[NetStream::kHiddenHeader + 2] = 1; }},
        {"reserved value 1 in the output layer", [](auto& v) { v[NetStream::kOutputHeader + 2] = 1; }},
        {"cut short", [](auto& v) { v.pop_back(); }},
        {"cut in the first layer", [](auto& v) { v.resize(100); }},
        {"one float too many", [](auto& v) { v.push_back(0); }},
        {"second layer reads 5 maps of 6", [](auto& v) { v[NetStream::kSecondHeader + 5] = 5; }},
        {"second layer reads 12 x 13 maps", [](auto& v) { v[NetStream::kSecondHeader + 6] = 12; }},
        {"hidden layer reads 1249 inputs", [](auto& v) { v[NetStream::kHiddenHeader + 1] = 1249; }},
        {"output layer reads 99 inputs", [](auto& v) { v[NetStream::kOutputHeader + 1] = 99; }},
        {"output layer has 3 classes of 2", [](auto& v) { v[NetStream::kOutputHeader] = 3; }},
        {"kernel wider than the input", [](auto& v) { v[NetStream::kFirstHeader + 3] = 30; }},
        {"first layer reads two maps", [](auto& v) { v[NetStream::kFirstHeader + 5] = 2; }},
        {"map count not a number", [](auto& v) { v[NetStream::kFirstHeader] = std::nanf(""); }},
        {"negative map count", [](auto& v) { v[NetStream::kFirstHeader] = -6; }},
        {"huge output size", [](auto& v) { v[NetStream::kFirstHeader + 1] = 3e9f; }},
        {"weight not a number", [](auto& v) { v[NetStream::kHiddenHeader + 10] = std::nanf(""); }},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        NetStream stream(2);
        c.damage(stream.values);
        TestNet net({1, 2}, stream.Bytes());
        EXPECT_THROW(net.Load(), tessel::FileReadException);
        EXPECT_FALSE(net.IsLoaded());
    }
}

TEST(LearnedNetTest, ReadErrorIsCaughtAsEveryBase)
{
    NetStream stream(2);
    stream.values[NetStream::kFirstHeader + 8] = 1;
    TestNet net({1, 2}, stream.Bytes());
    // Load reads the stream afresh and fails again each time. A handler for a base class catches
    // only if that base is unambiguous, so the exception must not contain one of these bases as
    // two separate subobjects.
    EXPECT_THROW(net.Load(), boost::exception);
    EXPECT_THROW(net.Load(), std::exception);
    EXPECT_THROW(net.Load(), tessel::Exception);
    EXPECT_THROW(net.Load(), tessel::IOException);
    EXPECT_THROW(net.Load(), tessel::FileException);
}

TEST(LearnedNetTest, BuiltInNetReadsItsBlobAndRejectsAMalformedOne)
{
    NetStream good(2);
    // Kept in a named vector until the override is replaced, so the test does not depend on
    // whether the override copies the bytes.
    const std::vector<unsigned char> goodBytes = good.Bytes();
    tessel::SetModelBlobForTesting("dotNet", goodBytes);
    tessel::DotNet loaded(true);
    EXPECT_TRUE(loaded.IsLoaded());

    NetStream bad(2);
    bad.values[NetStream::kHiddenHeader + 2] = 1;
    const std::vector<unsigned char> badBytes = bad.Bytes();
    tessel::SetModelBlobForTesting("dotNet", badBytes);
    tessel::DotNet failing;
    EXPECT_THROW(failing.Load(), tessel::FileReadException);
    EXPECT_FALSE(failing.IsLoaded());
    // Loading again rebuilds from the stream, which is now malformed.
    EXPECT_THROW(loaded.Load(), tessel::FileReadException);
    // A failed reload also drops the layers read before, so the net does not go on answering with
    // old weights.
    EXPECT_FALSE(loaded.IsLoaded());
    // Without this, later tests asking for dotNet would still get the malformed bytes.
    tessel::ClearModelBlobsForTesting();
}

// A net with zero weights answers tanh of its output biases.
std::unique_ptr<TestNet> BiasNet(const std::vector<int32_t>& codes, const std::vector<float>& outputs)
{
    NetStream stream(int32_t(codes.size()));
    // atanh undoes the tanh of the output layer, so output c comes out as outputs[c]. Values must
    // lie strictly between -1 and 1, since atanh is infinite at either end.
    for (std::size_t c = 0; c < outputs.size(); ++c)
        stream.OutputBias(int(c)) = std::atanh(outputs[c]);
    auto net = std::make_unique<TestNet>(codes, stream.Bytes());
    EXPECT_TRUE(net->Load());
    return net;
}

// Outputs of a net with their expected results: score is the best output minus the second best, up
// to a cap, and ranking lists the codes by falling output.
struct ScoreCase {
    const char* name;
    std::vector<float> outputs;
    int32_t bestCode;
    float score;
    std::vector<int32_t> ranking;
};

TEST(LearnedNetTest, BestClassScoreAndRankingFollowTheOutputs)
{
    // A margin of 0.9 + 0.2 = 1.1 exceeds 1.05 and scores 0.95, less than the 1.0 kept for a
    // margin of 1.0, so a larger margin need not give a higher score. The last case has four
    // outputs, and its score is 0.7 - 0.4 = 0.3.
    const ScoreCase cases[] = {
        {"margin above 1.05 is capped", {0.9f, -0.2f}, 15, 0.95f, {15, 171}},
        {"margin of 1.0 is kept", {0.6f, -0.4f}, 15, 1.0f, {15, 171}},
        {"second output wins", {-0.5f, 0.3f}, 171, 0.8f, {171, 15}},
        {"equal outputs: lower index first", {0.2f, 0.2f}, 15, 0.0f, {15, 171}},
        {"three classes", {-0.1f, 0.7f, 0.4f, -0.9f}, 2, 0.3f, {2, 3, 1, 4}},
    };
    const Image page(29, 29, 1, 1, 255);
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> codes = c.outputs.size() == 2 ? std::vector<int32_t>{15, 171}
                                                                 : std::vector<int32_t>{1, 2, 3, 4};
        const auto net = BiasNet(codes, c.outputs);
        tessel::SymbolData best;
        net->ClassifyBest(page, {0, 0, 29, 29}, best);
        EXPECT_EQ(best.classCode, c.bestCode);
        EXPECT_NEAR(best.score, c.score, 1e-5);
        EXPECT_EQ(best.Rect(), (XYWHRect{0, 0, 29, 29}));

        tessel::ComplexSymbolData symbol({3, 4, 10, 12}, int(c.ranking.size()));
        // Set beforehand to show that ClassifyAll fills in class and probability but leaves flags
        // and rectangle to the caller.
        symbol.Alternative(0).flags = 1;
        net->ClassifyAll(page, symbol);
        std::vector<float> sorted = c.outputs;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        for (std::size_t i = 0; i < c.ranking.size(); ++i) {
            EXPECT_EQ(symbol.ClassAt(i), c.ranking[i]);
            // Outputs from -1 to 1 are mapped to 0 to 1 one by one: 0.6 gives 0.8 and -0.4 gives
            // 0.3, so the values need not sum to 1.
            EXPECT_NEAR(symbol.ProbabilityAt(i), (sorted[i] + 1) * 0.5, 1e-5);
        }
        EXPECT_EQ(symbol.Alternative(0).flags, 1u); // left as it was
        EXPECT_EQ(symbol.Rect(), (XYWHRect{3, 4, 10, 12}));
    }
}

// Loads a net that answers 50 when cell (17, 15) of its 29 x 29 input is inked and 60 in the other
// cases tried below.
std::unique_ptr<TestNet> PixelDetector()
{
    auto net = std::make_unique<TestNet>(std::vector<int32_t>{50, 60}, enginetest::PixelDetectorStream().Bytes());
    EXPECT_TRUE(net->Load());
    return net;
}

struct GlyphCase {
    const char* name;
    int pageWidth;
    int pageHeight;
    std::vector<XYWHRect> ink;
    XYWHRect rect;
    int32_t expected;
};

TEST(LearnedNetTest, LayersAreWiredByStridesAndIndexOrder)
{
    // The cases place ink relative to cell (17, 15). In the larger page 27 - 10 = 17 and 20 - 5 =
    // 15; from 58 x 58 the 2 x 2 block at (34, 30) halves to that cell. In the last case cell 17
    // is page column 12 + 17 = 29, the first past the edge. The transposed pixel catches swapped
    // row and column indexes in the layers.
    const GlyphCase cases[] = {
        {"the detected pixel", 29, 29, {{17, 15, 1, 1}}, {0, 0, 29, 29}, 50},
        {"the transposed pixel", 29, 29, {{15, 17, 1, 1}}, {0, 0, 29, 29}, 60},
        {"a neighbour of the pixel", 29, 29, {{16, 15, 1, 1}}, {0, 0, 29, 29}, 60},
        {"blank glyph", 29, 29, {}, {0, 0, 29, 29}, 60},
        {"the pixel inside a larger page", 60, 50, {{27, 20, 1, 1}}, {10, 5, 29, 29}, 50},
        {"scaled from 58 x 58", 58, 58, {{34, 30, 2, 2}}, {0, 0, 58, 58}, 50},
        {"pixel outside the page reads as ink", 29, 29, {}, {12, 0, 29, 29}, 50},
    };
    const auto net = PixelDetector();
    for (const GlyphCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image page(c.pageWidth, c.pageHeight, 1, 1, 255);
        for (const XYWHRect& r : c.ink)
            enginetest::Ink(page, r);
        tessel::SymbolData best;
        net->ClassifyBest(page, c.rect, best);
        EXPECT_EQ(best.classCode, c.expected);
        EXPECT_GT(best.score, 0.9f);
    }
}

// Built-in nets reading one stream share its layers, also across threads, each
// net with its own buffers; a stream given anew at the same address and size is
// read again, never answered from the layers of the old one.
TEST(LearnedNetTest, NetsOfOneStreamShareItsLayersUntilItIsGivenAgain)
{
    std::vector<unsigned char> bytes = enginetest::PixelDetectorStream().Bytes();
    tessel::SetModelBlobForTesting("dotNet", bytes);
    Image inked(29, 29, 1, 1, 255), blank(29, 29, 1, 1, 255);
    enginetest::Ink(inked, {17, 15, 1, 1});
    const auto classes = [&](tessel::LearnedNet& net) {
        tessel::SymbolData a, b;
        net.ClassifyBest(inked, {0, 0, 29, 29}, a);
        net.ClassifyBest(blank, {0, 0, 29, 29}, b);
        return std::make_pair(a.classCode, b.classCode);
    };
    const std::pair<int32_t, int32_t> detector{15, 171};

    std::vector<std::unique_ptr<tessel::DotNet>> nets;
    for (int i = 0; i < 4; ++i)
        nets.push_back(std::make_unique<tessel::DotNet>(true));
    std::vector<std::pair<int32_t, int32_t>> answers(nets.size());
    std::vector<std::thread> threads;
    // Each thread uses its own net and writes its own slot of answers, which is sized beforehand,
    // so the test needs no lock; the pages are shared but just read.
    for (std::size_t i = 0; i < nets.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k)
                answers[i] = classes(*nets[i]);
        });
    for (std::thread& t : threads)
        t.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, detector);

    NetStream other(2);
    other.OutputBias(1) = 1.0f; // the second class wins everywhere
    const std::vector<unsigned char> otherBytes = other.Bytes();
    // Equal sizes let the assignment below refill the same allocation, so address and length
    // cannot reveal the change; the new SetModelBlobForTesting call has to.
    ASSERT_EQ(otherBytes.size(), bytes.size());
    bytes = otherBytes; // same buffer, new contents
    tessel::SetModelBlobForTesting("dotNet", bytes);
    tessel::DotNet reloaded(true);
    EXPECT_EQ(classes(reloaded), std::make_pair(171, 171));
    EXPECT_EQ(classes(*nets[0]), detector); // loaded nets keep what they read
    tessel::ClearModelBlobsForTesting();
}

TEST(LearnedNetTest, EmptyRectangleAndUnloadedNetGiveTheZeroedRecord)
{
    const auto net = PixelDetector();
    const Image page(29, 29, 1, 1, 255);
    for (const XYWHRect& rect : {XYWHRect{5, 5, 0, 10}, XYWHRect{5, 5, 10, 0}, XYWHRect{5, 5, -3, 4}}) {
        // Filled with non-zero values to show that the record is overwritten with zeros, not just
        // left alone.
        tessel::SymbolData best{1, 2, 3, 4, 5, 6.0f};
        net->ClassifyBest(page, rect, best);
        EXPECT_EQ(best.Rect(), XYWHRect{});
        EXPECT_EQ(best.classCode, 0);
        EXPECT_EQ(best.score, 0.0f);
        tessel::ComplexSymbolData symbol(rect, 2);
        symbol.SetAlternative(0, {7, 0.5f, 0});
        net->ClassifyAll(page, symbol);
        EXPECT_EQ(symbol.ClassAt(0), 0);
        // 0 rather than the 0.5 that an output of 0 would give: no classification took place.
        EXPECT_EQ(symbol.ProbabilityAt(0), 0.0);
    }

    TestNet unloaded({1, 2}, NetStream(2).Bytes());
    tessel::SymbolData best{1, 2, 3, 4, 5, 6.0f};
    unloaded.ClassifyBest(page, {0, 0, 29, 29}, best);
    EXPECT_EQ(best.classCode, 0);
    EXPECT_EQ(best.width, 0);
}

// A glyph met again, wherever it is cut and however it is scaled, gets the
// answer it got first; every other glyph its own, as a net that forgets every
// input before each classification gives.
TEST(LearnedNetTest, GlyphMetAgainIsAnsweredAsWhenFirstMet)
{
    NetStream stream(4);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> weight(-0.3f, 0.3f);
    for (int m = 0; m < 6; ++m) {
        stream.FirstBias(m) = weight(random);
        for (int k = 0; k < 25; ++k)
            stream.FirstWeight(m, k / 5, k % 5) = weight(random);
    }
    for (int m = 0; m < 50; ++m) {
        stream.SecondBias(m) = weight(random);
        for (int n = 0; n < 6; ++n)
            for (int k = 0; k < 25; ++k)
                stream.SecondWeight(m, n, k / 5, k % 5) = weight(random);
    }
    for (int j = 0; j < 100; ++j) {
        stream.HiddenBias(j) = weight(random);
        // One tenth of the other weights, since 1250 products go into each hidden sum; larger sums
        // would push tanh towards -1 or 1, where different glyphs look alike.
        for (int i = 0; i < 1250; ++i)
            stream.HiddenWeight(j, i) = 0.1f * weight(random);
        for (int c = 0; c < 4; ++c)
            stream.OutputWeight(c, j) = weight(random);
    }
    TestNet remembering({1, 2, 3, 4}, stream.Bytes()), forgetting({1, 2, 3, 4}, stream.Bytes());
    ASSERT_TRUE(remembering.Load());
    ASSERT_TRUE(forgetting.Load());

    // Random ink left, the same ink again from x = 60, and a copy with one pixel changed from x = 120.
    Image page(180, 70, 1, 1, 255);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 60; ++x)
            page(x, y) = page(x + 60, y) = page(x + 120, y) = (random() % 3 == 0) ? 0 : 255;
    // Counted from x = 120 this is (10, 20), inside each rectangle cut from the third copy, so a
    // near match must not pass for the glyph met before.
    page(130, 20) = 255 - page(130, 20);
    // Order matters: a rectangle of the first copy comes before its twin 60 columns on, so the
    // twin meets a remembered glyph. The two at (170, 60) and the one at (-5, -5) reach past the
    // page, and the last repeats the first after 13 others.
    const std::vector<XYWHRect> rects = {
        {0, 0, 29, 29},   {60, 0, 29, 29},  {120, 0, 29, 29},  {3, 5, 29, 29},  {63, 5, 29, 29},
        {0, 0, 58, 58},   {60, 0, 58, 58},  {120, 0, 58, 58},  {2, 1, 40, 50},  {62, 1, 40, 50},
        {122, 1, 40, 50}, {170, 60, 29, 29}, {170, 60, 29, 29}, {-5, -5, 29, 29}, {0, 0, 29, 29}};
    for (const XYWHRect& rect : rects) {
        SCOPED_TRACE(::testing::Message() << rect.x << ", " << rect.y << ", " << rect.width << " x " << rect.height);
        tessel::SymbolData expected, answered;
        forgetting.ForgetInputs();
        forgetting.ClassifyBest(page, rect, expected);
        remembering.ClassifyBest(page, rect, answered);
        EXPECT_EQ(answered.classCode, expected.classCode);
        EXPECT_EQ(answered.score, expected.score);

        tessel::ComplexSymbolData all(rect, 4), expectedAll(rect, 4);
        forgetting.ForgetInputs();
        forgetting.ClassifyAll(page, expectedAll);
        // ClassifyBest has just met this glyph, so ClassifyAll answers for a remembered one even
        // at the first rectangle.
        remembering.ClassifyAll(page, all);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(all.ClassAt(i), expectedAll.ClassAt(i));
            EXPECT_EQ(all.ProbabilityAt(i), expectedAll.ProbabilityAt(i));
        }
    }
}

// A full layer's sums (before tanh) are each neuron's products added in input
// order, then its bias, for every grouping of the neurons into blocks.
TEST(LearnedNetTest, FullLayerSumsInInputOrder)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const int neurons : {1, 2, 3, 5, 6, 9, 16, 17, 100, 130, 150}) {
        SCOPED_TRACE(neurons);
        constexpr int inputs = 37;
        std::vector<float> stream = {float(neurons), float(inputs), 0.0f};
        for (int k = 0; k < neurons * (inputs + 1); ++k)
            stream.push_back(value(random));
        std::vector<float> input(inputs);
        for (float& v : input)
            v = value(random);
        std::vector<unsigned char> bytes(stream.size() * sizeof(float));
        std::memcpy(bytes.data(), stream.data(), bytes.size());
        tessel::WeightStream weights(bytes);
        tessel::FullLayer layer;
        layer.Read(weights);
        tessel::LayerBuffers buffers;
        layer.Forward(input.data(), buffers);
        for (int j = 0; j < neurons; ++j) {
            // The stream has 3 header floats, then per neuron its 37 weights and its bias, so
            // neuron 2 starts at 3 + 2 x 38 = 79.
            const float* row = &stream[3 + std::size_t(j) * (inputs + 1)];
            volatile float sum = 0.0f; // each step rounded, never fused
            for (int i = 0; i < inputs; ++i) {
                const volatile float product = input[std::size_t(i)] * row[i];
                sum = sum + product;
            }
            sum = sum + row[inputs];
            // The comparison is exact: float addition is not associative, so summing in another
            // order could differ in the last bits.
            EXPECT_EQ(buffers.sums[std::size_t(j)], sum) << "neuron " << j;
        }
    }
}

TEST(LearnedNetTest, ColourPageIsRefused)
{
    const auto net = PixelDetector();
    // The fourth argument is the channel count, 3 here; the pages of the other tests have 1.
    const Image colour(40, 40, 1, 3, 255);
    tessel::SymbolData best;
    EXPECT_THROW(net->ClassifyBest(colour, {0, 0, 10, 10}, best), std::runtime_error);
}

TEST(LearnedNetTest, AlternativeAccessorsCheckTheirIndex)
{
    const tessel::ComplexSymbolData symbol({0, 0, 1, 1}, 2);
    EXPECT_EQ(symbol.AlternativeCount(), 2u);
    EXPECT_THROW(symbol.ClassAt(2), std::out_of_range);
    EXPECT_THROW(symbol.ProbabilityAt(5), std::out_of_range);
}

} // namespace
