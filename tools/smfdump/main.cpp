// Prints what the MIDI file reader makes of a Standard MIDI File: format,
// track count and division, then per part and track its bars and events.
// A refused file prints the user's message and exits with status 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"

namespace {

// Format, track count and division as the header states them.
void PrintHeader(const std::string& path)
{
    // The file is opened a second time here, because the three header numbers are taken from its
    // raw bytes and not from the reader.
    std::ifstream file(path, std::ios::binary);
    unsigned char bytes[64] = {};
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    const std::streamsize count = file.gcount();
    std::streamsize at = 0;
    // A RIFF wrapper puts 12 bytes of its own first, then a chunk name and size of 8 bytes, so the
    // content starts at 20.
    if (count >= 12 && std::string(reinterpret_cast<char*>(bytes), 4) == "RIFF")
        at = 20; // the usual place of the "data" content
    // Fourteen bytes are the chunk name, its length and three 16-bit fields; asking for all of
    // them keeps the last read, byte at + 13, inside what was read.
    for (; at + 14 <= count; ++at)
        if (std::string(reinterpret_cast<char*>(bytes + at), 4) == "MThd")
            break;
    // With no complete header in the first 64 bytes the line is left out, and the rest of the dump
    // still follows.
    if (at + 14 > count)
        return;
    // The fields are stored high byte first: 01 E0 gives 1 * 256 + 224 = 480.
    const auto be16 = [&](std::streamsize i) { return (bytes[i] << 8) | bytes[i + 1]; };
    std::printf("format %d, tracks %d, division %d\n", be16(at + 8), be16(at + 10), be16(at + 12));
}

// Parameter 3 of a tied note is the whole chain's length: each chain's texts
// are made once, when its first note is met.
class CChainLengths {
public:
    std::string Text(CMidiNote& note)
    {
        // A miss on any note fills in the whole chain from its first note, so later notes of that
        // chain are plain lookups.
        if (m_texts.find(&note) == m_texts.end()) {
            const CMidiNote* n = note.GetFirstTiedNote();
            // The loop takes its texts from the first note once, before n moves; text and note
            // then advance together, which relies on the texts being in tie order.
            for (std::string& text : n->GetChainLengthTexts(0)) {
                m_texts[n] = std::move(text);
                n = n->GetTieNext();
            }
        }
        // Looked up again because the walk may not have reached this note, which then shows its
        // own parameter text.
        const auto found = m_texts.find(&note);
        return found != m_texts.end() ? found->second : note.GetParamText(3, 0);
    }

private:
    // Keyed by address, so the notes must stay in place while this object is in use.
    std::unordered_map<const CMidiNote*, std::string> m_texts;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: smfdump FILE.mid\n");
        return 2;
    }
    CScoreDocModel document;
    CMidi& midi = *document.GetMidi();
    CMidiFileReader reader(argv[1]);
    if (!reader.Read(midi)) {
        std::fprintf(stderr, "%s: %s\n", GetMidiFileErrorCaption().c_str(),
                     FormatMidiFileError(reader.GetErrorText(), reader.GetErrorOffset()).c_str());
        return 1;
    }
    // Printed only after the read succeeded, so a refused file leaves standard output empty.
    PrintHeader(argv[1]);
    if (!reader.GetWarningText().empty())
        std::printf("warning: %s\n", reader.GetWarningText().c_str());
    std::printf("ticks per quarter %d, parts %d\n", midi.GetTicksPerQuarter(), midi.GetPartCount());
    for (int p = 0; p < midi.GetPartCount(); ++p) {
        const CMidiPart* part = midi.GetPart(p);
        std::printf("part %d: %d bars, %d tracks\n", p + 1, part->GetSystemCount(), part->GetTrackCount());
        for (int b = 0; b < part->GetSystemCount(); ++b) {
            const CMidiSystem* bar = part->GetSystem(b);
            std::printf("  bar %d at %d: %d/%d, clocks %d, 32nds %d, passes %d\n", b + 1, bar->GetStartTime(),
                        bar->GetNumerator(), bar->GetDenominator(), bar->GetClocks(), bar->GetThirtySeconds(),
                        bar->GetPasses());
        }
        for (int t = 0; t < part->GetTrackCount(); ++t) {
            const CMidiTrack* track = part->GetTrack(t);
            std::printf("  track %d '%s'\n", t, track->GetName().c_str());
            // A fresh cache for each track, dropped when that track has been printed.
            CChainLengths chains;
            for (int m = 0; m < track->GetMeasureCount(); ++m) {
                const CMidiMeasure* measure = track->GetMeasure(m);
                for (int e = 0; e < measure->GetEventCount(); ++e) {
                    CMidiTrackEvent* event = measure->GetEvent(e);
                    const int32_t time = event->GetAbsoluteTime();
                    std::printf("    %8d  %-12s", time, part->FormatTime(time).c_str());
                    for (int i = 0; i < event->GetParamCount(); ++i) {
                        // Parameter 2 is left out of the dump; the others keep their own index.
                        if (i == 2)
                            continue;
                        // Only parameter 3 of a note takes the chain's text; for another kind of
                        // event the cast gives null and the event's own text is used.
                        auto* note = i == 3 ? dynamic_cast<CMidiNote*>(event) : nullptr;
                        const std::string text = note ? chains.Text(*note) : event->GetParamText(i, 0);
                        if (!text.empty())
                            std::printf("  %s: %s", event->GetParamName(i).c_str(), text.c_str());
                    }
                    std::printf("\n");
                }
            }
        }
    }
    return 0;
}
