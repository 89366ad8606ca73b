// Drum style files (".mvd") over arbitrary bytes, through the style loader,
// with and without entries: every entry lies within the pattern it grows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "score/records/DrumData.h"

namespace {

// A user data folder of this process, holding the one style file.
std::filesystem::path StyleFile()
{
    static const std::filesystem::path file = [] {
        const auto home = std::filesystem::temp_directory_path() / ("drum-style-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home / "Melvora" / "Style");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        return home / "Melvora" / "Style" / "Fuzz.mvd";
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = StyleFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    for (bool withEntries : {false, true}) {
        CDrumData style;
        style.SetName("Fuzz");
        style.Load(withEntries);
        if (style.GetMeasures() < 1 || style.GetBeats() < 1)
            std::abort();
        for (const DrumPatternEntry& entry : style.GetEntries())
            // The 16-bit count cannot reach past an entry of the last measure number.
            if ((entry.measure >= style.GetMeasures() && style.GetMeasures() != 0xFFFF)
                || entry.beat >= style.GetBeats())
                std::abort();
        style.BeginMeasure(3);
        while (style.NextEntry()) {
        }
    }
    return 0;
}
