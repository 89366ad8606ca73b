// enfplay: renders an ENF or Standard MIDI file to a WAV file through the
// playback engine and a software synthesiser: the General MIDI Mapper, or a
// chain of plug-ins. Exit 1: the file cannot be opened; 2: nothing was
// rendered; 3: bad options.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <QCoreApplication>

#include "playback/render/DocumentRender.h"
#include "score/edit/ScoreDocModel.h"
#include "playback/synth/WaveOutput.h"

namespace {
// Returns nothing, so callers write "return Usage(), 3": the comma prints the text, then hands 3
// to main as the exit status.
void Usage()
{
    std::fprintf(stderr,
                 "usage: enfplay [options] in.enf|in.mid out.wav\n"
                 "  --plugin PATH      a plug-in of the chain (repeatable; first the instrument)\n"
                 "  --plugin-list FILE the chain's plug-in paths, one a line\n"
                 "  --soundfont FILE   the General MIDI sound font of the Mapper\n"
                 "  --dry              the Mapper without reverb and chorus\n"
                 "  --tail MS          rendered after the end (2000)\n");
}
} // namespace

int main(int argc, char** argv)
{
    // Built before the arguments are read, because Qt takes the options it recognises out of argc
    // and argv; the loop sees only what is left.
    QCoreApplication application(argc, argv);
    EnfPlayOptions options;
    std::string in, out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last fails its own test and falls through to the
        // leading-dash branch, which ends with the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--plugin" && hasValue) {
            // The chain is one string with a line per path, in command-line order. --plugin and
            // --plugin-list append to the same string, so they can be mixed.
            options.plugins += std::string(argv[++i]) + "\n";
        } else if (arg == "--plugin-list" && hasValue) {
            std::ifstream list(argv[++i]);
            if (!list)
                return Usage(), 3;
            std::string line;
            while (std::getline(list, line))
                if (!line.empty())
                    options.plugins += line + "\n";
        } else if (arg == "--soundfont" && hasValue) {
            options.soundFont = argv[++i];
        } else if (arg == "--dry") {
            options.reverb = options.chorus = false;
        } else if (arg == "--tail" && hasValue) {
            char* end = nullptr;
            options.tailMs = std::strtoll(argv[++i], &end, 10);
            // strtoll stops at the first character it cannot use, so "500ms" leaves end on the m
            // and is refused. A number too big for the type saturates and fails the 60000 limit.
            if (*end || options.tailMs < 0 || options.tailMs > 60000)
                return Usage(), 3;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(), 3;
        } else if (in.empty()) {
            in = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return Usage(), 3;
        }
    }
    if (in.empty() || out.empty())
        return Usage(), 3;

    CScoreDocModel document;
    std::string error;
    if (!OpenPlayableFile(in, document, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    auto sink = std::make_unique<CWavFileSink>(out);
    CWavFileSink* file = sink.get();
    (void)file;
    const EnfPlayResult result = PlayDocument(document, std::move(sink), options);
    if (!result.ok) {
        std::printf("%s: %s\n", in.c_str(), result.error.c_str());
        return 2;
    }
    const double played = static_cast<double>(result.playedMs) / 1000.0;
    // Speed is music time over render time: 90 s rendered in 4.5 s prints 20.0 x. A render time of
    // zero prints 0.0 instead of dividing by it.
    std::printf("%s -> %s: %.3f s played in %.3f s (%.1f x real time)\n", in.c_str(), out.c_str(), played,
                result.renderSeconds, result.renderSeconds > 0 ? played / result.renderSeconds : 0.0);
    return 0;
}
