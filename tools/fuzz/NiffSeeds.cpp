// Writes seed files for the NIFF import fuzzer into a folder, made with the
// tests' NIFF writer: every staff chunk kind the import converts, in narrow
// and wide files, with and without complete staff headers.

#include <cstdio>
#include <fstream>
#include <string>

#include "import/niff/NiffSamples.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    int count = 0;
    for (const bool wide : {false, true})
        for (const bool headers : {false, true})
            for (const bool twoPages : {false, true}) {
                const Bytes bytes = NiffSample(wide, headers, twoPages);
                const std::string path = std::string(argv[1]) + "/seed-" + (wide ? "wide" : "narrow") +
                                         (headers ? "-headers" : "-estimate") + (twoPages ? "-2" : "-1") + ".nif";
                std::ofstream out(path, std::ios::binary);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                ++count;
            }
    std::printf("%d seeds\n", count);
    return 0;
}
