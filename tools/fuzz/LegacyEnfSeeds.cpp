// Writes seed files for the fuzzer of older ENF files into a folder: the
// files of the older-file tests, in the fuzzer's form (the two version bytes
// and the body after the file header).

#include <cstdio>
#include <fstream>
#include <string>

#include "score/LegacyEnfFile.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    int count = 0;
    for (const uint16_t version : {0, 265, 266, 273, 276, 285, 290, 297, 298, 299, 511}) {
        for (const bool spans : {false, true}) {
            legacy::Writer writer(version);
            const legacy::Bytes bytes = writer.Write(legacy::SampleFile(version, spans));
            const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(version) + (spans ? "-spans" : "");
            std::ofstream out(path, std::ios::binary);
            // The fuzzer's form: the version, then the body.
            out.write(reinterpret_cast<const char*>(bytes.data()) + 4, static_cast<std::streamsize>(bytes.size() - 4));
            ++count;
        }
    }
    std::printf("%d seeds\n", count);
    return 0;
}
