/*
 * Turns queued MIDI messages into sound with FluidSynth and offers the result as a MIDI output
 * port. CGmMidiPort::Send packs bytes into one word and queues it in the renderer; the render
 * thread later calls Render, which applies the messages at their frames between stretches of
 * audio. The port creates its renderer in Open and destroys it in Close. Problems met while
 * opening are left in a shared variable for another part of the program to collect. The install
 * functions connect the port and the plug-in player to timer libraries.
 */
#include "playback/synth/GmSynth.h"

#include <algorithm>
#include <atomic>
#include <sys/stat.h>

#include <fluidsynth.h>

#include "platform/MessageService.h"
#include "playback/MidiPlayback.h"
#include "playback/synth/VstHost.h"

const char* const kSoundFontFolder = "/usr/share/sounds/sf2";

namespace {
constexpr uint32_t kNoSoundFontMessage = 94700;

bool IsFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a font counts; a folder or a missing path does
    // not.
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

fluid_synth_t* Synth(void* synth)
{
    return static_cast<fluid_synth_t*>(synth);
}

void QuietFluidLog(int, const char*, void*) {}
} // namespace

std::string FindGeneralMidiSoundFont()
{
    // The first name found wins, so FluidR3_GM.sf2 is preferred when both are installed.
    for (const char* name : {"FluidR3_GM.sf2", "TimGM6mb.sf2"}) {
        const std::string path = std::string(kSoundFontFolder) + "/" + name;
        if (IsFile(path))
            return path;
    }
    return {};
}

// ------------------------------------------------------------------ renderer

CGmRenderer::~CGmRenderer()
{
    // Stop calls the CloseSource override, which can no longer be reached once the base destructor
    // runs.
    Stop();
}

// A failure may leave the settings object behind; CSynthRenderer::Start then calls Stop, whose
// CloseSource frees it. A missing sound font is not a failure: the synthesiser runs without one
// and m_font stays -1.
bool CGmRenderer::OpenSource()
{
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid_set_log_function(level, QuietFluidLog, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings)
        return false;
    m_settings = settings;
    fluid_settings_setnum(settings, "synth.sample-rate", kSynthSampleRate);
    fluid_settings_setint(settings, "synth.reverb.active", m_options.reverb ? 1 : 0);
    fluid_settings_setint(settings, "synth.chorus.active", m_options.chorus ? 1 : 0);
    // FluidSynth's own locking can be off because messages and rendering both run inside Render on
    // the render thread, while the synthesiser is created before that thread starts and deleted
    // after it has been joined.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    m_synth = new_fluid_synth(settings);
    if (!m_synth)
        return false;
    const std::string font = m_options.soundFont.empty() ? FindGeneralMidiSoundFont() : m_options.soundFont;
    m_font = font.empty() || !IsFile(font) ? -1 : fluid_synth_sfload(Synth(m_synth), font.c_str(), 1);
    if (m_font == FLUID_FAILED)
        m_font = -1;
    return true;
}

void CGmRenderer::CloseSource()
{
    // The synthesiser uses the settings object, so it is deleted first. Clearing the pointers lets
    // Stop run again from the destructor without a double delete.
    if (m_synth)
        delete_fluid_synth(Synth(m_synth));
    if (m_settings)
        delete_fluid_settings(static_cast<fluid_settings_t*>(m_settings));
    m_synth = nullptr;
    m_settings = nullptr;
    m_font = -1;
}

// The status byte is lowest, then the two data bytes: 0x643C90 is a note-on for channel 0, key 60,
// velocity 100. System messages (0xF0) fall to the default and are ignored.
void CGmRenderer::Apply(uint32_t message)
{
    fluid_synth_t* synth = Synth(m_synth);
    const int status = static_cast<int>(message & 0xF0);
    const int channel = static_cast<int>(message & 0x0F);
    const int data1 = static_cast<int>((message >> 8) & 0x7F);
    const int data2 = static_cast<int>((message >> 16) & 0x7F);
    switch (status) {
    case 0x80: fluid_synth_noteoff(synth, channel, data1); break;
    case 0x90:
        // In MIDI a note-on with velocity 0 means note-off.
        if (data2 == 0)
            fluid_synth_noteoff(synth, channel, data1);
        else
            fluid_synth_noteon(synth, channel, data1, data2);
        break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, data1, data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, data1, data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, data1); break;
    // The first data byte holds the low 7 bits: bytes 0 and 64 give 8192, the centre of the wheel.
    case 0xE0: fluid_synth_pitch_bend(synth, channel, data1 | (data2 << 7)); break;
    default: break;
    }
}

void CGmRenderer::Render(const uint32_t* pairs, size_t pairCount, uint32_t frames, uint32_t blockTime,
                         float* left, float* right)
{
    if (!m_synth) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    // The block covers the period that ended at its time; each message
    // starts at the frame of its own time, in the order queued.
    const uint32_t start = blockTime - LastPeriod();
    uint32_t done = 0;
    for (size_t i = 0; i < pairCount; ++i) {
        // The unsigned difference read as signed stays right when the clock wraps: time 3 minus
        // start 0xFFFFFFFE gives 5.
        const int64_t offset = static_cast<int32_t>(pairs[2 * i + 1] - start);
        // In a 20 ms block of 882 frames, a message 5 ms after the start lands at frame 220. The
        // lower bound, done, keeps late messages in queue order at the earliest frame left; the
        // upper one makes a message past the end take effect from the next block.
        const auto at = static_cast<uint32_t>(
            std::clamp<int64_t>(offset * kSynthSampleRate / 1000, done, static_cast<int64_t>(frames)));
        if (at > done)
            fluid_synth_write_float(Synth(m_synth), static_cast<int>(at - done), left, static_cast<int>(done), 1,
                                    right, static_cast<int>(done), 1);
        done = at;
        Apply(pairs[2 * i]);
    }
    if (done < frames)
        fluid_synth_write_float(Synth(m_synth), static_cast<int>(frames - done), left, static_cast<int>(done), 1,
                                right, static_cast<int>(done), 1);
}

// ------------------------------------------------------------------ the Mapper port

CGmMidiPort::~CGmMidiPort()
{
    Close();
}

namespace {
std::atomic<SynthProblem> g_problem{SynthProblem::kNone};
} // namespace

SynthProblem TakeSynthProblem()
{
    // Reads and clears in one atomic step, so a problem stored at the same moment is neither lost
    // nor reported twice.
    return g_problem.exchange(SynthProblem::kNone);
}

bool CGmMidiPort::Open()
{
    if (m_renderer)
        return true;
    if (m_failed)
        return false;
    // The renderer stays local until it runs fully, so Send never meets a half-started one; on
    // failure its destructor undoes the start.
    auto renderer = std::make_unique<CGmRenderer>(m_options);
    if (!renderer->Start() || !renderer->StartTimer()) {
        m_failed = true;
        g_problem = SynthProblem::kNoSoundDevice;
        return false;
    }
    if (!renderer->HasSoundFont())
        g_problem = SynthProblem::kNoSoundFont;
    m_renderer = std::move(renderer);
    return true;
}

void CGmMidiPort::Close()
{
    // Cleared before the early return, because after a failed Open there is no renderer but the
    // next Open must be able to try again.
    m_failed = false;
    if (!m_renderer)
        return;
    m_renderer->StopTimer();
    m_renderer->Stop();
    m_renderer.reset();
}

void CGmMidiPort::Send(const uint8_t* bytes, size_t count)
{
    if (!m_renderer || count == 0)
        return;
    uint32_t message = 0;
    // Bytes 90 3C 64 become 0x643C90, the layout Apply unpacks; bytes past the third are dropped.
    for (size_t i = 0; i < std::min<size_t>(count, 3); ++i)
        message |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    m_renderer->AddEvent(message);
}

// ------------------------------------------------------------------ installation

void InstallSynthesisers(CTimerLibrary& library, GmSynthOptions options)
{
    library.RegisterCustomMidiOutGetNumDevsProc(&CNativeSoundsPlayer::OutGetNumDevs);
    library.RegisterCustomMidiOutGetDevCapsAProc(&CNativeSoundsPlayer::OutGetDevCaps);
    library.RegisterCustomMidiOutOpenProc(&CNativeSoundsPlayer::OutOpen);
    library.RegisterCustomMidiOutCloseProc(&CNativeSoundsPlayer::OutClose);
    library.RegisterCustomMidiOutResetProc(&CNativeSoundsPlayer::OutReset);
    library.RegisterCustomMidiOutShortMsgProc(&CNativeSoundsPlayer::OutShortMsg);
    library.RegisterCustomMidiOutGetVolumeProc(&CNativeSoundsPlayer::OutGetVolume);
    library.RegisterCustomMidiOutSetVolumeProc(&CNativeSoundsPlayer::OutSetVolume);
    library.SetMapperPort(std::make_unique<CGmMidiPort>(std::move(options)));
}

void InstallSoftwareSynthesisers()
{
    // A library of the caller's own (tests) stays as it is.
    if (HasTimerLibraryFactory())
        return;
    // Checked here and not in the factory, which may run for more than one library, so the message
    // appears once.
    if (FindGeneralMidiSoundFont().empty())
        ShowMessage(kNoSoundFontMessage, MB_OK | MB_ICONWARNING, {kSoundFontFolder});
    // Each call builds a library with its own clock, ports and Mapper. No synthesiser starts yet;
    // that waits for CGmMidiPort::Open.
    SetTimerLibraryFactory([] {
        auto library = std::make_unique<CTimerLibrary>(std::make_unique<CSteadyTimerClock>(),
                                                       CreateSystemMidiPorts(), true);
        InstallSynthesisers(*library);
        return library;
    });
}
