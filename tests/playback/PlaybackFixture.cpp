/*
 * Builds a playback engine for a test and takes it down again. Settings and device names are
 * stored first, then the ports are added to the library, and Install() hands the library over and
 * connects it to the playback window. The fixture keeps plain pointers to objects the library
 * owns.
 */
#include "PlaybackFixture.h"

#include <QCoreApplication>

#include "platform/Profile.h"
#include "playback/KeyboardNoteMap.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackSettings.h"
#include "support/QtGuiEnvironment.h"

// The variable exists only to make the registration run before main; googletest owns the
// environment.
[[maybe_unused]] static auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

void CPlaybackFixture::DefineSettings()
{
    DefinePlaybackSettingDefaults(m_settings);
    SetPlaybackSettings(&m_settings);
}

void CPlaybackFixture::Install(std::unique_ptr<CTimerLibrary> library)
{
    m_library = library.get();
    // The observer shares the vector instead of pointing into the fixture, so a late word still
    // has somewhere to go.
    std::shared_ptr<std::vector<uint32_t>> words = m_words;
    library->SetMessageObserver([words](uint32_t word, int32_t) { words->push_back(word); });
    SetTimerLibrary(std::move(library));
    Playback();
    m_library->InitializeDll(&Playback());
}

// No manual clock or capture port exists here: Clock() must not be called, and Output() and
// Input() throw.
CPlaybackFixture::CPlaybackFixture(std::unique_ptr<CTimerLibrary> library, const std::string& outNames)
{
    DefineSettings();
    CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", outNames);
    Install(std::move(library));
}

CPlaybackFixture::CPlaybackFixture(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                                   const std::string& outNames, const std::string& inNames)
{
    DefineSettings();
    if (!outNames.empty())
        CProfile::App().WriteProfileString("Midi Devs", "OutDevNames", outNames);
    if (!inNames.empty())
        CProfile::App().WriteProfileString("Midi Devs", "InpDevNames", inNames);

    auto clock = std::make_unique<CManualTimerClock>();
    m_clock = clock.get();
    auto library = std::make_unique<CTimerLibrary>(std::move(clock), nullptr, false);
    for (const std::string& name : outputs) {
        auto port = std::make_unique<CCaptureMidiOut>(name, *m_clock);
        // The pointer is noted before the move, which empties the unique_ptr.
        m_outputs.push_back(port.get());
        library->AddOutputPort(std::move(port));
    }
    for (const std::string& name : inputs) {
        auto port = std::make_unique<CScriptedMidiIn>(name);
        m_inputs.push_back(port.get());
        library->AddInputPort(std::move(port));
    }
    Install(std::move(library));
}

CPlaybackFixture::~CPlaybackFixture()
{
    DestroyNoteAuditionPlayer();
    CMidiPlayback::Destroy();
    CMidiPortManager::Destroy();
    SetTimerLibrary(nullptr);
    // Cleared before the member m_settings is destroyed.
    SetPlaybackSettings(nullptr);
    // Delivers what the teardown left posted, so it does not reach the next test.
    Deliver();
}

CMidiPortManager& CPlaybackFixture::Ports()
{
    return *CMidiPortManager::Get();
}

CMidiPlayback& CPlaybackFixture::Playback()
{
    return *CMidiPlayback::GetMidiPlayback(true);
}

std::vector<uint32_t> CPlaybackFixture::Sent(size_t index)
{
    std::vector<uint32_t> result;
    for (const auto& entry : Output(index).Entries())
        result.push_back(entry.message);
    return result;
}

void CPlaybackFixture::Deliver()
{
    QCoreApplication::sendPostedEvents();
}
