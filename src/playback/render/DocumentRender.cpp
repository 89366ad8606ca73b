/*
 * Loads an ENF or MIDI file into a document and plays it on a clock that the code advances itself.
 * PlayDocument puts its own profile folder, settings, synthesiser environment and timer library in
 * the process-wide places, then steps one virtual millisecond at a time. In a step the timers run
 * first, then the renderer may be asked for a block, which goes to the caller's sink. Those places
 * are restored or cleared at the end, so two calls must not overlap.
 */
#include "playback/render/DocumentRender.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <QCoreApplication>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiInstrument.h"
#include "platform/Profile.h"
#include "platform/TimerLibrary.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackSettings.h"
#include "playback/synth/GmSynth.h"
#include "playback/synth/SynthRenderer.h"
#include "playback/synth/VstHost.h"
#include "playback/synth/WaveOutput.h"
#include "score/stream/EnfStream.h"
#include "score/Score.h"
#include "settings/PropertiesOwner.h"

namespace {

// The application settings the engine reads, at their defaults, and the plug-in list.
void DefineEngineSettings(IPropertiesOwner& settings, const std::string& plugins)
{
    DefinePlaybackSettingDefaults(settings);
    settings.DefineString(CNativeSoundsPlayer::kSettingPlugins, false, plugins, true);
}

// A profile of its own, so that the user's device choices stay as they are;
// the profile in use before comes back afterwards.
class CScratchProfile {
public:
    CScratchProfile() : m_previous(CProfile::GetFolder())
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char pattern[] = "/tmp/enfplay-XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            m_folder = made;
        CProfile::SetFolder(m_folder);
    }
    ~CScratchProfile()
    {
        // The old folder is back in use before the scratch one is deleted. The error_code overload
        // keeps a failed deletion from throwing out of the destructor.
        CProfile::SetFolder(m_previous);
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::string m_previous;
    std::string m_folder;
};

// The Mapper's renderer exists only while its port is open; otherwise the plug-in player's is
// used, or null when there is no player.
CSynthRenderer* ActiveRenderer(CGmMidiPort* mapper)
{
    if (mapper && mapper->Renderer())
        return mapper->Renderer();
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    return player ? &player->Renderer() : nullptr;
}

// The order matters: the engine clock moves before the timers run, so messages sent by them are
// stamped with this millisecond, and the renderer ticks last, so a block due now can include them.
// Waiting for the block and then for the wave queue to empty keeps virtual time from running ahead
// of the sink.
void RunOneMillisecond(CManualTimerClock& clock, std::atomic<uint32_t>& engineNow, CTimerLibrary& library,
                       CGmMidiPort* mapper)
{
    const int64_t now = clock.NowMicros() + 1000;
    clock.Set(now);
    engineNow.store(static_cast<uint32_t>(now / 1000));
    library.RunUntil(now);
    QCoreApplication::sendPostedEvents();
    if (CSynthRenderer* renderer = ActiveRenderer(mapper)) {
        renderer->TickAndWait();
        while (renderer->WaveOutput() && renderer->WaveOutput()->QueuedCount() > 0)
            std::this_thread::yield();
    }
}

} // namespace

bool OpenPlayableFile(const std::string& path, CScoreDocModel& document, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The type is told from the content, not the file name: a Standard MIDI file starts with the
    // chunk name MThd. Shorter files go to the ENF reader.
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) {
        CMidiFileReader reader(path);
        if (!reader.Read(*document.GetMidi())) {
            error = path + ": " + FormatMidiFileError(reader.GetErrorText(), reader.GetErrorOffset());
            return false;
        }
        return true;
    }
    auto score = std::make_unique<CScore>(0, &document);
    CEnfReadStream stream(bytes, 0, &document);
    if (!score->LoadEnf(&document, stream)) {
        error = path + ": not a readable ENF or MIDI file";
        return false;
    }
    // The document takes the score over only after a successful load; on failure the unique_ptr
    // frees it.
    document.SetScore(std::move(score));
    return true;
}

EnfPlayResult PlayDocument(CScoreDocModel& document, std::unique_ptr<IWaveSink> sink, const EnfPlayOptions& options)
{
    EnfPlayResult result;
    CMidi* midi = document.GetMidi();
    if (!midi || !sink) {
        result.error = "nothing to play";
        return result;
    }
    // Takes the text before each line feed, so "a\nb\n" gives a and then b. The check stands
    // before any global is changed, so returning here needs no clean-up.
    if (!options.plugins.empty())
        for (size_t start = 0, end; (end = options.plugins.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string path = options.plugins.substr(start, end - start);
            if (ResolvePluginPath(path).empty()) {
                result.error = path + ": not a plug-in file inside the plug-in folders";
                return result;
            }
        }

    CScratchProfile profile;
    IPropertiesOwner settings;
    DefineEngineSettings(settings, options.plugins);
    SetPlaybackSettings(&settings);

    auto engineNow = std::make_shared<std::atomic<uint32_t>>(0);
    // std::function needs a copyable closure, which a captured unique_ptr would prevent; the
    // shared slot solves this and also shows later whether the sink was taken.
    auto sinkSlot = std::make_shared<std::unique_ptr<IWaveSink>>(std::move(sink));
    SynthEnvironment environment;
    environment.clock = [engineNow] { return engineNow->load(); };
    // Without a timer thread, blocks are asked for only by TickAndWait, in step with the virtual
    // clock.
    environment.timerThread = false;
    // One sink: the first synthesiser to start takes it; any other gets a silent one.
    environment.sink = [sinkSlot]() -> std::unique_ptr<IWaveSink> {
        if (*sinkSlot)
            return std::move(*sinkSlot);
        return std::make_unique<CNullWaveSink>();
    };
    SetSynthEnvironment(environment);

    auto clockOwned = std::make_unique<CManualTimerClock>();
    // References and the raw mapper pointer are taken before ownership moves on; they are used
    // only until the library is released below.
    CManualTimerClock& clock = *clockOwned;
    auto libraryOwned = std::make_unique<CTimerLibrary>(std::move(clockOwned), nullptr, false);
    CTimerLibrary& library = *libraryOwned;
    // This also sets a Mapper port with default options, so it has to come before the
    // SetMapperPort calls that replace it.
    InstallSynthesisers(library);
    GmSynthOptions gm;
    gm.soundFont = options.soundFont;
    gm.reverb = options.reverb;
    gm.chorus = options.chorus;
    CGmMidiPort* mapper = nullptr;
    if (options.plugins.empty()) {
        auto port = std::make_unique<CGmMidiPort>(gm);
        mapper = port.get();
        library.SetMapperPort(std::move(port));
    } else {
        library.SetMapperPort(nullptr);
    }
    SetTimerLibrary(std::move(libraryOwned));
    CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(true);
    library.InitializeDll(playback);
    const char* device = options.plugins.empty() ? kMidiMapperName : kSoftwareSynthName;
    CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", std::string(device) + "\n");
    CMidiPortManager* ports = CMidiPortManager::Get();
    // Port 0 is used when no output has the device's name.
    int port = 0;
    for (const CMidiOutDevice& output : ports->GetOutputs())
        if (output.GetName() == device)
            port = output.GetPort();
    // This changes the caller's document: its instruments keep the new port after the call.
    CMidiInstrumentList& instruments = document.GetInstrumentList();
    for (int i = 0; i < instruments.GetCount(); ++i)
        if (CMidiInstrument* instrument = instruments.GetAt(i))
            instrument->SetPort(port);

    const auto start = std::chrono::steady_clock::now();
    midi->Play();
    QCoreApplication::sendPostedEvents();
    // playedMs counts virtual milliseconds and leaves out the tail; the default limit is
    // 14,400,000 steps.
    while (playback->IsPlaying() && result.playedMs < options.limitMs) {
        RunOneMillisecond(clock, *engineNow, library, mapper);
        ++result.playedMs;
    }
    if (playback->IsPlaying())
        playback->StopPlaying();
    for (int64_t i = 0; i < options.tailMs; ++i)
        RunOneMillisecond(clock, *engineNow, library, mapper);
    result.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The slot is empty once a renderer's Start has asked for its sink, which happens after its
    // source has opened.
    const bool synthesiserStarted = !*sinkSlot;

    // Playback and ports go before the library they were set up on. The settings pointer must be
    // cleared because it refers to a local of this function, and the empty environment brings back
    // the steady clock and timer threads for later renderers.
    CMidiPlayback::Destroy();
    CMidiPortManager::Destroy();
    SetTimerLibrary(nullptr);
    QCoreApplication::sendPostedEvents();
    SetSynthEnvironment({});
    SetPlaybackSettings(nullptr);
    result.ok = synthesiserStarted;
    if (!result.ok)
        result.error = options.plugins.empty() ? "the MIDI Mapper did not start" : "the plug-ins did not start";
    return result;
}
