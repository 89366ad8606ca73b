// Opening a Standard MIDI File: the document holds MIDI data and no score.
// The MIDI views of a document hear of its changes through UpdateMidiViews.

#include "app/ControlBars.h"
#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "dialogs/palettes/ui/ToolBox.h"
#include "midiviews/MidiView.h"
#include "platform/MessageService.h"

// Takes the m_ready value saved by OnOpenDocument and must put it back on both exits, since the
// caller returns directly.
bool CMelvora4Doc::OpenMidiDocument(const std::string& path, bool ready)
{
    OpenEditTransaction();
    GetMidi()->SetDocument(this);
    CMidiFileReader reader(path);
    if (!reader.Read(*GetMidi())) {
        // The document stays empty; the file is not touched.
        const std::string text = FormatMidiFileError(reader.GetErrorText(), reader.GetErrorOffset());
        // Attaching the document again clears the MIDI form, which removes whatever was read
        // before the error.
        GetMidi()->SetDocument(this);
        ShowMessageText(text, MB_OK | MB_ICONERROR, GetMidiFileErrorCaption());
        m_ready = ready;
        return false;
    }
    SetPathName(path);
    SetModifiedFlag(false);
    m_ready = ready;
    return true;
}

void CMelvora4Doc::UpdateViewsWithHint(int code, CHint* hint)
{
    UpdateAllViews(nullptr, code, hint);
    CMainFrame* frame = m_app ? m_app->GetMainFrame() : nullptr;
    const CMidi* midi = GetMidi();
    // All views have had the hint by now; only a play-state change goes on to the mini console, as
    // a fresh snapshot of the MIDI form's state instead of the hint object.
    if (code != CMVMiniConsole::kPlayStateHint || !frame || !midi)
        return;
    CMVMiniConsole::PlayState state;
    state.playing = midi->IsPlaying();
    state.paused = midi->IsPaused();
    state.recording = midi->IsRecording();
    if (CMVMiniConsole* console = frame->ControlBars().Console())
        console->OnDocumentHint(code, state);
}

void CMelvora4Doc::UpdateMidiViews(void* sender, int code, CHint* hint)
{
    // Iterates over a copy, so a view added or removed during an update does not invalidate the
    // loop. The sender must have been passed as a CDocView pointer, because the cast back from
    // void* makes no adjustment; a null sender excludes no view.
    const std::vector<CDocView*> views = GetViews();
    for (CDocView* view : views)
        if (view != static_cast<CDocView*>(sender))
            if (auto* midiView = dynamic_cast<CMidiView*>(view))
                midiView->UpdateView(static_cast<CDocView*>(sender), code, hint);
}
