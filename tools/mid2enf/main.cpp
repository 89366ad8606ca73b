// mid2enf: reads a Standard MIDI file, quantises it and converts it into a
// score with the choices of the "MIDI To ENF" dialog, and saves it as ENF.
// A refused file prints the reader's message and exits with 1; an ENF that
// cannot be written exits with 2; bad options with 3.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/convert/Midi2ScoreOptions.h"
#include "midi/convert/MidiToScoreConverter.h"
#include "platform/StringTable.h"
#include "score/EnfWriter.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: mid2enf [options] in.mid out.enf\n"
                 "  --note-on G        note-on grid: an index 0-9 or \"1/128\", \"1/1\" ... \"1/32 Triplet\" (1/16)\n"
                 "  --note-end G       note-end grid, the same (1/16)\n"
                 "  --none             no quantisation (both grids 1/128)\n"
                 "  --mode off|duration  note ends as note-off times or as durations (off)\n"
                 "  --rounding shorten|lengthen|justify  (justify)\n"
                 "  --tuplets          interpret tuplets\n"
                 "  --by-channel yes|no  split a single-track file by channel (yes for format 0)\n"
                 "  --voices 1-4       maximum voices (1)\n"
                 "  --measures-per-system auto|1-6  (3)\n");
}

// Tries the grid names first and then a plain decimal index, so "1/16" and an index such as 4 both
// work. "1/7" fails, since strtol stops at the slash. index is written only on success.
bool ParseGrid(const char* text, int& index)
{
    for (int i = 0; i < kGridEntryCount; ++i)
        if (std::strcmp(text, GridEntryText(i)) == 0) {
            index = i;
            return true;
        }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Empty text needs its own test: strtol gives 0 and leaves *end at the terminating zero, which
    // would pass as index 0.
    if (!*text || *end || value < 0 || value >= kGridEntryCount)
        return false;
    index = static_cast<int>(value);
    return true;
}

// value is overwritten even when the test fails, so it counts only after true. A number too large
// for long comes back as LONG_MAX and falls outside the range.
bool ParseRange(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text && !*end && value >= low && value <= high;
}

} // namespace

int main(int argc, char** argv)
{
    std::string in, out;
    CMidi2ScoreOptions options;
    // -1 stands for an option not given, which leaves the dialog model's own choice in force.
    int byChannel = -1;
    int noteOn = -1, noteEnd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value option that comes last, without its value, matches no branch of its own and ends
        // in the one for unknown options, which prints the usage.
        const bool hasValue = i + 1 < argc;
        long value = 0;
        if (arg == "--none") {
            options.none = true;
        } else if (arg == "--tuplets") {
            options.interpretTuplets = true;
        } else if (arg == "--note-on" && hasValue) {
            if (!ParseGrid(argv[++i], noteOn))
                return Usage(), 3;
        } else if (arg == "--note-end" && hasValue) {
            if (!ParseGrid(argv[++i], noteEnd))
                return Usage(), 3;
        } else if (arg == "--mode" && hasValue) {
            const std::string mode = argv[++i];
            if (mode != "off" && mode != "duration")
                return Usage(), 3;
            options.quantizeMode = mode == "off" ? 0 : 1;
        } else if (arg == "--rounding" && hasValue) {
            const std::string rounding = argv[++i];
            if (rounding == "shorten")
                options.rounding = 0;
            else if (rounding == "lengthen")
                options.rounding = 1;
            else if (rounding == "justify")
                options.rounding = 2;
            else
                return Usage(), 3;
        } else if (arg == "--by-channel" && hasValue) {
            const std::string choice = argv[++i];
            if (choice != "yes" && choice != "no")
                return Usage(), 3;
            byChannel = choice == "yes" ? 1 : 0;
        } else if (arg == "--voices" && hasValue) {
            if (!ParseRange(argv[++i], 1, 4, value))
                return Usage(), 3;
            // Stored from zero: 4 voices are kept as 3.
            options.maximumVoices = static_cast<int>(value - 1);
        } else if (arg == "--measures-per-system" && hasValue) {
            const std::string text = argv[++i];
            // 0 is the stored form of auto, so the numbers accepted start at 1.
            if (text == "auto")
                options.measuresPerSystem = 0;
            else if (ParseRange(text.c_str(), 1, 6, value))
                options.measuresPerSystem = static_cast<int>(value);
            else
                return Usage(), 3;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(), 3;
        } else if (in.empty()) {
            in = arg;
        } else if (out.empty()) {
            // The first bare word is the input, the second the output; a third is refused.
            out = arg;
        } else {
            return Usage(), 3;
        }
    }
    if (in.empty() || out.empty())
        return Usage(), 3;

    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(0, &document));
    // The MIDI form belongs to a document of its own, with its instrument list.
    CScoreDocModel source;
    // A reference into source, which therefore has to live until the last report reads the ticks
    // per quarter from it.
    CMidi& midi = *source.GetMidi();
    CMidiFileReader reader(in);
    if (!reader.Read(midi)) {
        std::printf("%s: %s\n", in.c_str(), FormatMidiFileError(reader.GetErrorText(), reader.GetErrorOffset()).c_str());
        return 1;
    }
    // Warnings do not stop the conversion: the file has been read.
    if (!reader.GetWarningText().empty())
        std::printf("%s: %s\n", in.c_str(), reader.GetWarningText().c_str());

    // The dialog's rules: a format-0 model is split by channel unless told otherwise.
    CMidi2ScoreDialogModel model(midi.IsSplitByChannel());
    // --none wins over --note-on and --note-end, in whatever order they were given.
    if (options.none) {
        model.SetNone(true);
    } else {
        if (noteOn >= 0)
            model.NoteOnChanged(noteOn);
        if (noteEnd >= 0)
            model.NoteEndChanged(noteEnd);
    }
    // A copy of the model's choices, of which the grids, and the channel split unless given, are
    // kept; four of the fields below are overwritten even if their option was absent, then with
    // the defaults of CMidi2ScoreOptions.
    CMidi2ScoreOptions chosen = model.GetOptions();
    chosen.quantizeMode = options.quantizeMode;
    chosen.rounding = options.rounding;
    // Joined by or, so the command line cannot switch off tuplets the model has on.
    chosen.interpretTuplets = options.interpretTuplets || chosen.interpretTuplets;
    chosen.maximumVoices = options.maximumVoices;
    chosen.measuresPerSystem = options.measuresPerSystem;
    // yes takes effect only where the dialog model enables the split; no holds for every file.
    if (byChannel >= 0)
        chosen.byChannel = byChannel == 1 && model.IsByChannelEnabled();

    // The clock covers the conversion alone, neither the reading nor the saving.
    const auto start = std::chrono::steady_clock::now();
    int leftOut = 0;
    if (!ConvertMidiDocument(midi, chosen, document, nullptr, &leftOut)) {
        std::printf("%s: the conversion failed\n", in.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CScore& score = *document.GetScore();
    if (!SaveEnf(score, out)) {
        std::printf("%s: cannot be written\n", out.c_str());
        return 2;
    }
    int staves = 0, systems = 0;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CSystemManager& manager = score.GetPart(p)->GetSystemManager();
        staves += manager.GetStaffCount();
        systems += manager.GetSystemCount();
    }
    // The grids are printed as ticks at this file's own resolution, so equal grid choices may show
    // different numbers for two files.
    std::printf("%s -> %s in %.3f s: grids %d/%d ticks, parts %d staves %d systems %d\n", in.c_str(), out.c_str(),
                seconds, GridIndexTicks(midi.GetTicksPerQuarter(), chosen.noteOnGrid),
                GridIndexTicks(midi.GetTicksPerQuarter(), chosen.noteEndGrid), score.GetPartCount(), staves, systems);
    if (leftOut > 0) {
        char text[512];
        // The string resource is the format itself, so its text has to hold one conversion for an
        // int; a long message is cut at 511 characters.
        std::snprintf(text, sizeof text, LoadResString(94100).c_str(), leftOut);
        std::printf("%s\n", text);
    }
    return 0;
}
