// xmlexport [--notes notes.txt] in out.musicxml: opens an ENF score, a Standard MIDI file (converted with the
// "MIDI To ENF" dialog's default choices) or a partwise MusicXML file as the
// program does, writes it as MusicXML and prints what was written (counts by
// kind, time, and the element-order check). Exit status 1: the input was
// refused; 2: the output could not be written; 3: the written file is out of
// order. With --notes, every note of the score as the model holds it goes to
// a text file, one "bar staff onset pitch length" line each (onset and length
// in quarters, bars and staves counted from 1), for checks by other readers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "export/musicxml/MusicXmlWriter.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/convert/Midi2ScoreOptions.h"
#include "midi/convert/MidiToScoreConverter.h"
#include "score/LayoutServices.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Ticks.h"
#include "score/edit/ScoreDocModel.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

std::string Extension(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool Open(const std::string& path, CScoreDocModel& document, std::string& error)
{
    const std::string extension = Extension(path);
    if (extension == "mid" || extension == "midi") {
        document.SetScore(std::make_unique<CScore>(0, &document));
        CScoreDocModel source;
        CMidi& midi = *source.GetMidi();
        CMidiFileReader reader(path);
        if (!reader.Read(midi)) {
            error = FormatMidiFileError(reader.GetErrorText(), reader.GetErrorOffset());
            return false;
        }
        CMidi2ScoreDialogModel model(midi.IsSplitByChannel());
        if (!ConvertMidiDocument(midi, model.GetOptions(), document, nullptr, nullptr)) {
            error = "the conversion failed";
            return false;
        }
        return true;
    }
    if (extension == "musicxml" || extension == "xml") {
        auto score = std::make_unique<CScore>(0, &document);
        if (!score->ImportMusicXml(&document, path, nullptr, &error))
            return false;
        document.SetScore(std::move(score));
        return true;
    }
    if (extension != "enf") {
        error = "not an ENF, MIDI or MusicXML file";
        return false;
    }
    document.SetScore(std::make_unique<CScore>(0, &document));
    CEnfReadStream stream(path, &document);
    if (!stream.LoadFile() || !document.GetScore()->LoadEnf(&document, stream)) {
        error = "not a readable ENF file";
        return false;
    }
    return true;
}

bool WriteNotes(CScore& score, const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    score.RecomputeAllMeasures();
    int barBase = 0;
    const CPart* first = nullptr;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CSystemManager& manager = score.GetPart(p)->GetSystemManager();
        if (manager.GetNonOssiaStaffCount() == 0)
            continue;
        // The parts that follow the first with as many staves, as the writer joins them.
        if (!first)
            first = score.GetPart(p);
        else if (manager.GetStaffCount() != first->GetSystemManager().GetStaffCount())
            continue;
        for (int b = 0; b < manager.GetSystemCount(); ++b) {
            // A bar of several rests is written as that many bars.
            const CSystem* system = manager.GetSystem(b);
            const int bar = ++barBase;
            if (system && system->GetMultiRest() > 1)
                barBase += std::min<int32_t>(system->GetMultiRest(), 0x7FFF) - 1;
            int staffNumber = 0;
            for (int s = 0; s < manager.GetStaffCount(); ++s) {
                const CStaff* staff = manager.GetStaff(s);
                if (staff->IsOssia())
                    continue;
                ++staffNumber;
                CMeasure* measure = staff->GetMeasure(b);
                if (!measure)
                    continue;
                // Drum notes have no pitch to compare; tablature notes sound their string and fret.
                if (staff->IsPercussionStaff())
                    continue;
                for (CVerticalEventChunk* event : measure->GetVerticalEvents()) {
                    if (event->IsGrace())
                        continue;
                    for (int slot = 0; slot < 4; ++slot) {
                        auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot));
                        if (!stem)
                            continue;
                        std::vector<int> pitches;
                        if (auto* tab = dynamic_cast<CTabulatureStemChunk*>(stem))
                            for (const auto& note : tab->GetNotes())
                                pitches.push_back(note->GetMidiPitch(true));
                        for (const auto& head : stem->GetHeads())
                            pitches.push_back(head->GetMidiPitch(false) - 12 * stem->GetOctaveShift());
                        for (int pitch : pitches)
                            std::fprintf(out, "%d %d %.4f %d %.4f\n", bar, staffNumber,
                                         double(event->GetTime()) / kQuarterNoteTicks, pitch,
                                         double(stem->GetSoundingLength(true)) / kQuarterNoteTicks);
                    }
                }
            }
        }
    }
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string notes;
    if (argc == 5 && std::string(argv[1]) == "--notes") {
        notes = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: xmlexport [--notes notes.txt] in.enf|in.mid|in.musicxml out.musicxml\n");
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    CScoreDocModel document;
    std::string error;
    if (!Open(in, document, error)) {
        std::printf("%s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    // Pages as a view lays them out, so that the file says where lines and pages break.
    for (int p = 0; p < document.GetScore()->GetPartCount(); ++p)
        if (CPart* part = document.GetScore()->GetPart(p); part && part->GetPageCount() == 0)
            LayoutServices().Paginate(*part);
    const auto start = std::chrono::steady_clock::now();
    CMusicXmlWriter writer(*document.GetScore());
    std::string text;
    if (!writer.WriteFile(out, &text)) {
        std::printf("%s: %s\n", out.c_str(), writer.GetError().c_str());
        return 2;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> problems = CheckMusicXmlElementOrder(text);
    if (!notes.empty() && !WriteNotes(*document.GetScore(), notes)) {
        std::printf("%s: cannot be written\n", notes.c_str());
        return 2;
    }
    const MusicXmlExportCounts& c = writer.GetCounts();
    std::printf("%s -> %s in %.3f s\n", in.c_str(), out.c_str(), seconds);
    std::printf("parts %d staves %d measures %d\n", c.parts, c.staves, c.measures);
    std::printf("notes %d rests %d grace %d ties %d slurs %d tuplets %d lyrics %d directions %d clefs %d skipped %d\n",
                c.notes, c.rests, c.graceNotes, c.ties, c.slurs, c.tuplets, c.lyrics, c.directions, c.clefs,
                c.skipped);
    for (std::size_t i = 0; i < problems.size() && i < 20; ++i)
        std::printf("order: %s\n", problems[i].c_str());
    std::printf("element order %s\n", problems.empty() ? "ok" : "wrong");
    return problems.empty() ? 0 : 3;
}
