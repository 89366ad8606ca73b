// "Convert MIDI to &ENF..." and ENF View: a document's MIDI form becomes a
// new score document.

#include <cstdio>
#include <memory>

#include <QApplication>

#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/MidiConversion.h"
#include "app/ProgressJob.h"
#include "midi/Midi.h"
#include "midi/convert/MidiToScoreConverter.h"
#include "midiviews/dialogs/Midi2ScoreDialog.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "score/Score.h"

namespace {

constexpr uint32_t kNotesLeftOut = 94100;
constexpr int kIdOk = 1;

// Clears the request bit and the pending conversion however the new document ends.
class CPendingConversionScope {
public:
    // The slot is a reference to the application's own pointer and receives the address of the
    // caller's struct, so pending must outlive this scope.
    CPendingConversionScope(CMelvora4App& app, const CPendingMidiConversion*& slot, const CPendingMidiConversion& pending)
        : m_app(app), m_slot(slot)
    {
        m_slot = &pending;
        m_app.SetRequestFlags(m_app.GetRequestFlags() | kFromMidiConversionRequest);
    }
    // Writes null and clears the bit instead of restoring earlier values, so two of these scopes
    // must not be nested.
    ~CPendingConversionScope()
    {
        m_slot = nullptr;
        m_app.SetRequestFlags(m_app.GetRequestFlags() & ~kFromMidiConversionRequest);
    }
    // A copy would clear the slot and the request bit as soon as it died, while the conversion
    // still needs them.
    CPendingConversionScope(const CPendingConversionScope&) = delete;
    CPendingConversionScope& operator=(const CPendingConversionScope&) = delete;

private:
    CMelvora4App& m_app;
    const CPendingMidiConversion*& m_slot;
};

} // namespace

// A MIDI form that belongs to the document's own score does not count. A document without a score
// and with 3 parts gives true; with 0 parts it gives false.
bool CMelvora4App::HasConvertibleMidi(const CMelvora4Doc* document)
{
    const CMidi* midi = document ? document->GetMidi() : nullptr;
    return midi && midi->GetPartCount() > 0 && (!document->GetScore() || midi->GetScore() != document->GetScore());
}

CMelvora4Doc* CMelvora4App::ConvertMidiToEnf(CMelvora4Doc* source)
{
    if (!HasConvertibleMidi(source))
        return nullptr;
    // What is being recorded is converted too.
    if (source->GetMidi()->IsRecording())
        source->FinishRecording();
    CPendingMidiConversion pending;
    // Fetched after FinishRecording, so the pointer is the MIDI form the document holds once
    // recording has ended.
    pending.midi = source->GetMidi();
    bool accepted = false;
    // An installed dialog function replaces the modal dialog and fills the options itself.
    if (m_midiConversionDialog) {
        accepted = m_midiConversionDialog(pending.midi, pending.options);
    } else {
        CMidi2ScoreDialog dialog(pending.midi, m_mainFrame.get());
        accepted = dialog.exec() == kIdOk;
        if (accepted)
            pending.options = dialog.GetOptions();
    }
    if (!accepted) {
        source->UpdateAllViews(nullptr, 0);
        return nullptr;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PrepareMidiForConversion(*pending.midi, pending.options);
    QApplication::restoreOverrideCursor();
    source->UpdateAllViews(nullptr, 0);

    // Declared after pending and therefore destroyed before it, so the application never keeps a
    // pointer to a dead struct. It must be in place before OnNewDocument.
    CPendingConversionScope scope(*this, m_pendingConversion, pending);
    auto document = std::make_unique<CMelvora4Doc>(this);
    if (m_mainFrame)
        m_mainFrame->CreateFrame(document.get());
    if (!document->OnNewDocument()) {
        // The frame closes while the document still exists; the unique_ptr deletes the document on
        // return.
        if (m_mainFrame)
            m_mainFrame->CloseFrame(document.get());
        source->UpdateAllViews(nullptr, 0);
        return nullptr;
    }
    // Taken before the move, which leaves the unique_ptr empty.
    CMelvora4Doc* made = document.get();
    AddDocument(std::move(document));
    source->UpdateAllViews(nullptr, 0);
    return made;
}

void CMelvora4App::OnEnfView(CMelvora4Doc* document)
{
    if (!document)
        return;
    if (document->GetScore() && !HasConvertibleMidi(document)) {
        if (m_mainFrame && m_mainFrame->FrameOf(document))
            m_mainFrame->ActivateFrame(document);
        return;
    }
    ConvertMidiToEnf(document);
}

// Fails without a pending conversion. The empty score is set before the job because the converter
// gets this document as its target; failure or cancelling takes the score away again.
bool CMelvora4Doc::NewFromMidiConversion()
{
    const CPendingMidiConversion* pending = m_app ? m_app->GetPendingConversion() : nullptr;
    if (!pending || !pending->midi)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SetScore(std::make_unique<CScore>(0, this));
    int leftOut = 0;
    CProgressJob job([&](CProgressJob& progress) {
        return ConvertPreparedMidi(*pending->midi, pending->options, *this, &progress, &leftOut);
    });
    const bool converted = job.Run() != 0 && !job.IsCancelled();
    if (converted)
        RefreshLayout();
    else
        SetScore(nullptr);
    // Restored before the message box, which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (converted && leftOut > 0) {
        char text[512];
        std::snprintf(text, sizeof text, LoadResString(kNotesLeftOut).c_str(), leftOut);
        ShowMessageText(text, MB_OK | MB_ICONINFORMATION);
    }
    return converted;
}
