#pragma once
// Plays a document through the whole playback path (transport, sequence,
// feeder, timer library) on a virtual clock that runs as fast as rendering
// allows, the synthesiser's blocks going to a wave sink.

#include <cstdint>
#include <memory>
#include <string>

class CScoreDocModel;
class IWaveSink;

struct EnfPlayOptions {
    // The plug-in list (paths, each ended by a line feed); empty plays through the MIDI Mapper.
    std::string plugins;
    // Empty: the General MIDI sound font found in the system's folder.
    std::string soundFont;
    bool reverb = true;
    bool chorus = true;
    // Rendered after playback has stopped, so that notes die away.
    int64_t tailMs = 2000;
    // The longest playback rendered.
    int64_t limitMs = 4 * 3600 * 1000;
};

struct EnfPlayResult {
    bool ok = false;
    std::string error;
    int64_t playedMs = 0;
    double renderSeconds = 0;
};

EnfPlayResult PlayDocument(CScoreDocModel& document, std::unique_ptr<IWaveSink> sink, const EnfPlayOptions& options);

// Opens an ENF or Standard MIDI file into the document (its MIDI form built); false with a message on failure.
bool OpenPlayableFile(const std::string& path, CScoreDocModel& document, std::string& error);
