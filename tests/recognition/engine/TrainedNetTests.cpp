/*
 * Runs the learned nets that have a blob built in over held-out windows saved by their trainer and
 * compares the best class of each window. A table leads from a name to a factory, and that name
 * serves as the blob's key, the stem of the sample file and the trace label. Names without a blob
 * are passed over, and if no window was compared in the end the test reports itself as skipped.
 */
#include <gtest/gtest.h>

#include <CImg.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "recognition/engine/ModelBlobs.h"
#include "recognition/engine/Nets.h"
#include "support/TestPaths.h"

namespace {

using NetFactory = std::function<std::unique_ptr<tessel::LearnedNet>()>;

// Wraps the construction in a function, so that filling the table builds no net; one is made only
// when the test calls its entry.
template <typename Net> NetFactory Make()
{
    return [] { return std::make_unique<Net>(true); };
}

// The keys must match the blob names and sample files to the letter. They can differ from the
// class names: "wholeNotesOnLinesNet" makes a WholeNotesOnLineNet.
const std::map<std::string, NetFactory>& NetsByFileName()
{
    static const std::map<std::string, NetFactory> nets{
        {"all", Make<tessel::AllNet>()},
        {"musicalSymbolsNet", Make<tessel::MusicalSymbolsNet>()},
        {"restsNet", Make<tessel::RestsNet>()},
        {"timeSignNumbersNet", Make<tessel::TimeSignNumbersNet>()},
        {"flagNet", Make<tessel::FlagNet>()},
        {"SingleDigitsNet", Make<tessel::SingleDigitsNet>()},
        {"noteheadsNet", Make<tessel::NoteheadsNet>()},
        {"solidNoteheadsNet", Make<tessel::SolidNoteheadsNet>()},
        {"pedalsNet", Make<tessel::PedalsNet>()},
        {"semicircleTimeSignNet", Make<tessel::SemicircleTimeSignNet>()},
        {"shortTieNet", Make<tessel::ShortTieNet>()},
        {"dotNet", Make<tessel::DotNet>()},
        {"SimileMarkNet", Make<tessel::SimileMarkNet>()},
        {"stemMiddlesNet", Make<tessel::StemMiddlesNet>()},
        {"stemNotesLinesNet", Make<tessel::StemNotesLinesNet>()},
        {"stemNotesSpacesNet", Make<tessel::StemNotesSpacesNet>()},
        {"TrillNet", Make<tessel::TrillNet>()},
        {"wholeNotesNet", Make<tessel::WholeNotesNet>()},
        {"wholeNotesOnLinesNet", Make<tessel::WholeNotesOnLineNet>()},
        {"wholeNotesOnSpacesNet", Make<tessel::WholeNotesOnSpaceNet>()},
    };
    return nets;
}

// A held-out window as the trainer saw it: its best class, the gap between its
// two best outputs, and the 29 x 29 input row by row.
struct Sample {
    int32_t code = 0;
    float margin = 0;
    tessel::Image pixels;
};

std::vector<Sample> ReadSamples(const std::filesystem::path& path)
{
    std::vector<Sample> samples;
    std::ifstream in(path, std::ios::binary);
    char head[8];
    unsigned char bytes[29 * 29];
    // A record is 8 bytes of head and 841 of pixels, 849 in all. A last record cut short fails the
    // read and is dropped, and a missing file gives an empty list.
    while (in.read(head, sizeof head) && in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        Sample s;
        // The bytes are copied as they stand, so code and margin must be stored in the byte order
        // of the machine running the test.
        std::memcpy(&s.code, head, 4);
        std::memcpy(&s.margin, head + 4, 4);
        s.pixels.assign(29, 29, 1, 1);
        // Rows follow one another in the file: pixel x 3, y 2 comes from byte 2 * 29 + 3 = 61.
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 29; ++x)
                s.pixels(x, y) = bytes[y * 29 + x];
        samples.push_back(std::move(s));
    }
    return samples;
}

// Every trained blob built into the program loads, and on the trainer's own
// held-out windows answers the class the trainer answered.
TEST(TrainedNets, EmbeddedBlobsGiveTheTrainersAnswers)
{
    tessel::ClearModelBlobsForTesting();
    const std::filesystem::path dir = std::filesystem::path(TestSourceDir()) / "tests/fixtures/models";
    int checked = 0;
    for (const auto& [name, make] : NetsByFileName()) {
        SCOPED_TRACE(name);
        const std::filesystem::path samples = dir / (name + ".samples");
        const bool embedded = !tessel::ModelBlob(name).empty();
        // A sample file and a blob come together from the trainer.
        EXPECT_EQ(embedded, std::filesystem::exists(samples));
        if (!embedded)
            continue;
        const std::unique_ptr<tessel::LearnedNet> net = make();
        // A net that fails to load ends the whole test, and the names after it are not tried.
        ASSERT_TRUE(net->IsLoaded());
        const std::vector<Sample> windows = ReadSamples(samples);
        EXPECT_FALSE(windows.empty());
        for (const Sample& s : windows) {
            // With its two best outputs this close, a small rounding difference could swap them,
            // so the window proves nothing: a margin of 0.0005 is passed over, one of 0.002 is
            // compared.
            if (s.margin <= 0.001f)
                continue;
            tessel::SymbolData out;
            net->ClassifyBest(s.pixels, {0, 0, 29, 29}, out);
            EXPECT_EQ(out.classCode, s.code);
            ++checked;
        }
    }
    if (checked == 0)
        GTEST_SKIP() << "no trained nets built in";
}

} // namespace
