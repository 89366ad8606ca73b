// The jukebox in the program: its documents open quietly, without frame or
// view, and "Jukebox..." runs the play-list dialog and the floating window.

#include "app/JukeboxCommands.h"

#include <memory>

#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/ProgressJob.h"
#include "midi/Midi.h"
#include "midiviews/dialogs/JukeboxDialogs.h"
#include "playback/DocumentTransport.h"
#include "playback/Jukebox.h"

namespace {
constexpr uint32_t kQuietOpenFlag = 0x400;

class CJukeboxDocument final : public IJukeboxDocument {
public:
    explicit CJukeboxDocument(std::unique_ptr<CMelvora4Doc> document) : m_document(std::move(document)) {}
    // The destructor body runs before the member is freed, so the document is closed while it
    // still exists.
    ~CJukeboxDocument() override { m_document->OnCloseDocument(); }
    void PlayMidi() override
    {
        CMidi* midi = m_document->GetMidi();
        // While the jukebox is already playing, a second call does nothing instead of starting
        // again.
        if (midi && !IsJukeboxPlaying())
            midi->Play();
    }
    void PlayPause() override { OnPlayPauseCommand(m_document->GetMidi()); }
    void Stop() override { OnPlayStopCommand(m_document->GetMidi()); }
    CMidi* GetMidi() const override { return m_document->GetMidi(); }

private:
    std::unique_ptr<CMelvora4Doc> m_document;
};
} // namespace

void RemoveJukebox()
{
    // With false the call only looks for an existing window; it goes before the jukebox is
    // destroyed.
    if (CJukeboxFloating* floating = CJukeboxFloating::GetFloatingJukebox(false, nullptr))
        delete floating;
    CJukebox::Destroy();
    // Nothing may reach the program after it has gone.
    CJukebox::SetOpener({});
    SetJukeboxCommandPoster({});
}

void CMelvora4App::InstallJukebox()
{
    CJukebox::SetOpener([this](const std::string& path) -> std::unique_ptr<IJukeboxDocument> {
        // The request flags and the synchronous mode outlive this call, so both are saved here and
        // put back before the result is tested; the failure path below therefore leaves them
        // restored too.
        const uint32_t flags = GetRequestFlags();
        const bool synchronous = CProgressJob::IsSynchronous();
        SetRequestFlags(flags | kQuietOpenFlag);
        CProgressJob::SetSynchronous(true);
        auto document = std::make_unique<CMelvora4Doc>(this);
        const bool opened = document->OnOpenDocument(path);
        SetRequestFlags(flags);
        CProgressJob::SetSynchronous(synchronous);
        // A document that opens but has no MIDI is refused as well. It is closed by hand, since no
        // CJukeboxDocument exists yet whose destructor would do it.
        if (!opened || !document->GetMidi()) {
            document->OnCloseDocument();
            return nullptr;
        }
        return std::make_unique<CJukeboxDocument>(std::move(document));
    });
    SetJukeboxCommandPoster([this](int id) { PostCommand(id); });
}

void CMelvora4App::OnJukebox()
{
    if (CJukeboxFloating* floating = CJukeboxFloating::GetFloatingJukebox(false, nullptr)) {
        floating->raise();
        floating->activateWindow();
        return;
    }
    CJukeboxDialog dialog(GetMainFrame());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // With true the floating window is created, which happens only after the play-list dialog was
    // accepted.
    CJukeboxFloating::GetFloatingJukebox(true, GetMainFrame());
}
