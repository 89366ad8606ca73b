#include <gtest/gtest.h>

#include <CImg.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "NetTestSupport.h"
#include "recognition/engine/EngineExceptions.h"
#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/Tessel.h"

namespace {

using enginetest::NetStream;

// Installs test streams for built-in nets for the test's scope; nets given none
// stay unloaded, whatever trained blobs the program has built in.
class TesselTest : public ::testing::Test {
protected:
    TesselTest() { enginetest::WithoutBuiltInNets(); }
    ~TesselTest() override { tessel::ClearModelBlobsForTesting(); }

    void Install(const char* fileName, const NetStream& stream)
    {
        m_blobs.push_back(std::make_unique<std::vector<unsigned char>>(stream.Bytes()));
        tessel::SetModelBlobForTesting(fileName, *m_blobs.back());
    }

    // A stream whose first class wins everywhere with output tanh(bias).
    static NetStream FirstClassWins(int32_t classes, float bias = 1.0f)
    {
        NetStream stream(classes);
        stream.OutputBias(0) = bias;
        return stream;
    }

    std::vector<std::unique_ptr<std::vector<unsigned char>>> m_blobs;
};

using Entry = std::function<tessel::SymbolData(tessel::Tessel&, const XYWHRect&)>;

std::vector<Entry> AllEntries()
{
    using T = tessel::Tessel;
    std::vector<Entry> entries;
    for (auto entry : {&T::ClassifyTimeSignNumber, &T::ClassifyFlag, &T::ClassifyTrill, &T::ClassifyNotehead,
                       &T::ClassifyRest, &T::ClassifyShortTie, &T::ClassifySimileMark, &T::ClassifySingleDigit,
                       &T::ClassifySolidNotehead, &T::ClassifyStemMiddle, &T::ClassifyDot, &T::ClassifyPedal,
                       &T::ClassifyStemNoteOnLine, &T::ClassifyStemNoteInSpace, &T::ClassifyWholeNoteOnLine,
                       &T::ClassifyWholeNoteInSpace, &T::ClassifyWholeNote, &T::ClassifySemicircleTimeSign})
        entries.push_back([entry](T& t, const XYWHRect& r) { return (t.*entry)(r); });
    entries.push_back([](T& t, const XYWHRect& r) { return *t.ClassifyCharacter(r); });
    entries.push_back([](T& t, const XYWHRect& r) { return *t.ClassifyMusicalSymbol(r); });
    return entries;
}

TEST_F(TesselTest, UnloadedNetsAnswerTheZeroedRecord)
{
    tessel::Tessel engine;
    engine.SetImage(enginetest::WhiteImage(40, 40));
    EXPECT_NO_THROW(engine.LoadAllNets()); // no weights built in
    for (const Entry& entry : AllEntries()) {
        const tessel::SymbolData answer = entry(engine, {1, 2, 29, 29});
        EXPECT_EQ(answer.classCode, 0);
        EXPECT_EQ(answer.score, 0.0f);
        EXPECT_EQ(answer.Rect(), XYWHRect{});
    }
}

TEST_F(TesselTest, EntriesAskTheirOwnNet)
{
    const struct {
        const char* fileName;
        int32_t classes;
        int32_t firstCode;
    } nets[] = {
        {"timeSignNumbersNet", 10, 173}, {"flagNet", 6, 202},         {"TrillNet", 2, 201},
        {"noteheadsNet", 3, 169},        {"restsNet", 11, 114},       {"shortTieNet", 3, 207},
        {"SimileMarkNet", 2, 193},       {"SingleDigitsNet", 7, 18},  {"solidNoteheadsNet", 3, 169},
        {"stemMiddlesNet", 2, 191},      {"dotNet", 2, 15},           {"pedalsNet", 3, 158},
        {"stemNotesLinesNet", 2, 169},   {"stemNotesSpacesNet", 2, 169}, {"wholeNotesOnLinesNet", 2, 97},
        {"wholeNotesOnSpacesNet", 2, 97}, {"wholeNotesNet", 2, 97},    {"semicircleTimeSignNet", 3, 125},
        {"all", 93, 34},                 {"musicalSymbolsNet", 70, 96},
    };
    for (const auto& net : nets)
        Install(net.fileName, FirstClassWins(net.classes));
    Install("digitRecognitionNet", FirstClassWins(10));
    tessel::Tessel engine;
    engine.SetImage(enginetest::WhiteImage(40, 40));
    engine.LoadAllNets();
    const std::vector<Entry> entries = AllEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(nets[i].fileName);
        const tessel::SymbolData answer = entries[i](engine, {1, 2, 20, 30});
        EXPECT_EQ(answer.classCode, nets[i].firstCode);
        EXPECT_NEAR(answer.score, std::tanh(1.0f), 1e-6);
        EXPECT_EQ(answer.Rect(), (XYWHRect{1, 2, 20, 30}));
    }
}

TEST_F(TesselTest, LoadAllNetsLoadsEachNetOnce)
{
    Install("dotNet", FirstClassWins(2));
    tessel::Tessel engine;
    engine.SetImage(enginetest::WhiteImage(29, 29));
    engine.LoadAllNets();
    EXPECT_EQ(engine.ClassifyDot({0, 0, 29, 29}).classCode, 15);

    NetStream malformed(2);
    malformed.values[NetStream::kFirstHeader + 8] = 1;
    Install("dotNet", malformed);
    EXPECT_NO_THROW(engine.LoadAllNets()); // the dot net is loaded already
    EXPECT_EQ(engine.ClassifyDot({0, 0, 29, 29}).classCode, 15);
}

TEST_F(TesselTest, MalformedStreamStopsLoadingAtThatNet)
{
    Install("all", FirstClassWins(93));
    NetStream malformed(70);
    malformed.values.pop_back();
    Install("musicalSymbolsNet", malformed);
    Install("noteheadsNet", FirstClassWins(3)); // after it in the load order
    tessel::Tessel engine;
    engine.SetImage(enginetest::WhiteImage(29, 29));
    EXPECT_THROW(engine.LoadAllNets(), tessel::FileReadException);
    EXPECT_EQ(engine.ClassifyCharacter({0, 0, 29, 29})->classCode, 34);
    EXPECT_EQ(engine.ClassifyMusicalSymbol({0, 0, 29, 29})->classCode, 0);
    EXPECT_EQ(engine.ClassifyNotehead({0, 0, 29, 29}).classCode, 0);
}

TEST_F(TesselTest, ImagesAndTextParameter)
{
    Install("dotNet", enginetest::PixelDetectorStream()); // fires on ink at glyph pixel (17, 15)

    tessel::Tessel engine;
    engine.LoadAllNets();
    EXPECT_THROW(engine.ClassifyDot({0, 0, 29, 29}), std::logic_error); // no image yet
    const tessel::ImagePtr inked = enginetest::WhiteImage(29, 29);
    enginetest::Ink(*inked, {17, 15, 1, 1});
    engine.SetImage(inked);
    EXPECT_EQ(engine.ClassifyDot({0, 0, 29, 29}).classCode, 15);
    engine.SetTextParameter(5);
    engine.SetImage(enginetest::WhiteImage(29, 29));
    EXPECT_EQ(engine.TextParameter(), 0);
    EXPECT_EQ(engine.ClassifyDot({0, 0, 29, 29}).classCode, 171);
    engine.SetTextParameter(3);
    engine.ClearImages();
    EXPECT_EQ(engine.TextParameter(), 0);
}

TEST_F(TesselTest, TextPassNeedsTheCharacterNet)
{
    tessel::Tessel engine;
    const tessel::ImagePtr page = enginetest::WhiteImage(60, 40);
    enginetest::Ink(*page, {20, 10, 8, 12});
    engine.SetImage(page);
    tessel::SymbolList results{tessel::ComplexSymbolPtr(new tessel::ComplexSymbolData({1, 1, 1, 1}, 4))};
    engine.RecognizeTextSymbols({0, 0, 60, 40}, results, 4);
    ASSERT_EQ(results.size(), 1u); // character net not loaded: nothing happens

    Install("all", FirstClassWins(93, 3.0f)); // every glyph an "A" with probability 0.9975
    engine.LoadAllNets();
    engine.RecognizeTextSymbols({0, 0, 30, 8}, results, 4); // a rectangle without ink
    EXPECT_EQ(results.size(), 1u);

    engine.RecognizeTextSymbols({0, 0, 60, 40}, results, 3);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->Rect(), (XYWHRect{20, 10, 8, 12}));
    EXPECT_EQ(results[1]->AlternativeCount(), 3u);
    EXPECT_EQ(results[1]->ClassAt(0), 34);
    EXPECT_NEAR(results[1]->ProbabilityAt(0), (std::tanh(3.0) + 1) / 2, 1e-6);
    EXPECT_EQ(results[1]->ClassAt(1), 35); // the other outputs tie at 0: lower index first
}

} // namespace

namespace {

// The developer tools' watcher sees every window handed to a net, loaded or not,
// with the net's file name and the page image; cleared, it sees nothing.
TEST_F(TesselTest, WatcherSeesEveryClassifyEntry)
{
    Install("dotNet", FirstClassWins(2));
    tessel::InitEngine("/opt/melvora/tessel", 1);
    tessel::Tessel engine;
    const tessel::ImagePtr page = enginetest::WhiteImage(40, 40);
    engine.SetImage(page);
    engine.LoadAllNets();
    std::vector<std::pair<std::string, XYWHRect>> seen;
    tessel::SetClassifyWatcherForTools([&](std::string_view net, const tessel::Image& image, const XYWHRect& rect) {
        EXPECT_EQ(&image, page.get());
        seen.emplace_back(std::string(net), rect);
    });
    EXPECT_EQ(engine.ClassifyDot({1, 2, 20, 30}).classCode, 15);
    EXPECT_EQ(engine.ClassifyFlag({3, 4, 5, 6}).classCode, 0); // unloaded: still seen
    EXPECT_EQ(engine.ClassifyMusicalSymbol({0, 0, 9, 9})->classCode, 0);
    EXPECT_EQ(engine.ClassifyDot({1, 2, 20, 30}).classCode, 15); // answered again: still seen
    tessel::SetClassifyWatcherForTools({});
    engine.ClassifyDot({0, 0, 29, 29});
    const std::vector<std::pair<std::string, XYWHRect>> expected{
        {"dotNet", {1, 2, 20, 30}}, {"flagNet", {3, 4, 5, 6}}, {"musicalSymbolsNet", {0, 0, 9, 9}},
        {"dotNet", {1, 2, 20, 30}}};
    EXPECT_EQ(seen, expected);
}

// A window asked again is answered as the first time, for the image and the nets
// the engine has when asked.
TEST_F(TesselTest, RepeatedWindowFollowsImageAndLoading)
{
    Install("dotNet", enginetest::PixelDetectorStream()); // fires on ink at glyph pixel (17, 15)
    tessel::Tessel engine;
    const tessel::ImagePtr inked = enginetest::WhiteImage(29, 29);
    enginetest::Ink(*inked, {17, 15, 1, 1});
    engine.SetImage(inked);
    EXPECT_EQ(engine.ClassifyDot({0, 0, 29, 29}).classCode, 0); // not loaded yet
    engine.LoadAllNets();
    const tessel::SymbolData first = engine.ClassifyDot({0, 0, 29, 29});
    EXPECT_EQ(first.classCode, 15);
    const tessel::SymbolData again = engine.ClassifyDot({0, 0, 29, 29});
    EXPECT_EQ(again.classCode, first.classCode);
    EXPECT_EQ(again.score, first.score);
    EXPECT_EQ(again.Rect(), first.Rect());
    EXPECT_EQ(engine.ClassifyDot({0, 0, 29, 28}).Rect(), (XYWHRect{0, 0, 29, 28})); // another window
    EXPECT_EQ(engine.ClassifyStemMiddle({0, 0, 29, 29}).classCode, 0);             // another net, unloaded
    engine.SetImage(enginetest::WhiteImage(29, 29));
    EXPECT_EQ(engine.ClassifyDot({0, 0, 29, 29}).classCode, 171); // the new image
}

// The window a net reads: outside the page is ink, a 29 x 29 window is taken as
// it is and any other is fitted as the nets fit it.
TEST(NetInputTest, CutsAsTheNetsDo)
{
    const tessel::ImagePtr page = enginetest::WhiteImage(20, 20);
    enginetest::Ink(*page, {5, 5, 2, 2});
    const tessel::Image same = tessel::NetInput(*page, {-3, -1, 29, 29});
    EXPECT_EQ(same(0, 0), 0);    // outside the page
    EXPECT_EQ(same(3, 1), 255);  // page pixel (0, 0)
    EXPECT_EQ(same(8, 6), 0);    // the ink at (5, 5)
    EXPECT_EQ(same(22, 20), 255);
    EXPECT_EQ(same(23, 20), 0);  // x = 20: past the page's right edge

    tessel::Image cut(10, 12, 1, 1, 255);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 10; ++x)
            cut(x, y) = (*page)(x + 2, y + 3);
    const tessel::Image fitted = tessel::NetInput(*page, {2, 3, 10, 12});
    EXPECT_TRUE(fitted == tessel::FitToNetInput(cut, 29, 29));
    EXPECT_EQ(fitted.width(), 29);
    EXPECT_EQ(fitted.height(), 29);
}

} // namespace
