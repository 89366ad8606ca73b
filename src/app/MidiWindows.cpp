/*
 * Opens, records and closes the MDI subwindows that show a document's MIDI form as an overview,
 * piano roll, event list or karaoke view. OpenMidiView builds a frame with its view, wraps it in a
 * subwindow and adds an entry to m_windows, the list the lookup, title and command methods search.
 * When Qt destroys a subwindow, Forget drops its entry and may queue the closing of the document;
 * m_closing suppresses that during deliberate teardown. Commands that open windows are handled
 * first, and others go to the active MIDI view. The object is also the shell through which those
 * views reach settings, status panes and window titles.
 */
#include "app/MidiWindows.h"

#include <algorithm>

#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/AppIcons.h"
#include "app/ControlBars.h"
#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "score/records/DrumData.h"
#include "dialogs/instruments/ui/DrumTrackCreateDialog.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiPart.h"
#include "midiviews/MidiControllersView.h"
#include "midiviews/MidiEventList.h"
#include "midiviews/MidiFrame.h"
#include "midiviews/MidiKaraokeView.h"
#include "midiviews/MidiNewView.h"
#include "dialogs/instruments/ui/TaskDlg.h"
#include "midiviews/MidiOverView.h"
#include "app/CommandTable.h"
#include "midiviews/MidiPianoRoll.h"
#include "midiviews/dialogs/MidiSettingsDialogs.h"
#include "platform/PathUtilities.h"
#include "playback/Jukebox.h"

namespace {
constexpr int kPianoRollCommand = 33131;
constexpr int kEventListCommand = 33132;
constexpr int kOverviewCommand = 33133;
constexpr int kDrumPatternCommand = 22466;
constexpr int kKaraokeCommand = 33134;
constexpr int kMidiViewCommand = 22411;

// The overview's row header opens piano rolls on its document; it goes with the overview's frame.
class COverviewActions : public QObject, public IMidiOverViewActions {
public:
    COverviewActions(CMidiWindows* windows, CMelvora4Doc* document, QObject* parent)
        : QObject(parent), m_windows(windows), m_document(document)
    {
    }
    void OpenPianoRoll(CMidiPart* part, CMidiTrack* track) override
    {
        m_windows->OpenMidiView(m_document, CMidiWindows::kPianoRoll, part, track);
    }
    void EditTrackProperties(CMidiTrack* track, QWidget* parent) override
    {
        CMidiTrackDialog dialog(parent);
        dialog.SetTrack(track);
        // Copies the two pointers instead of capturing this, so the opener does not depend on the
        // actions object, which goes with the overview's frame.
        dialog.SetViewOpener([windows = m_windows, document = m_document](int kind, CMidiPart* part,
                                                                            CMidiTrack* shown) {
            windows->OpenMidiView(document, kind, part, shown);
        });
        dialog.exec();
    }

private:
    CMidiWindows* m_windows;
    CMelvora4Doc* m_document;
};
} // namespace

// Matches only if FileExtension yields exactly one of these names, in lower case and without the
// dot. A path with no dot anywhere is refused first.
bool IsMidiPath(const std::string& path)
{
    if (path.find('.') == std::string::npos)
        return false;
    const std::string extension = FileExtension(path);
    return extension == "mid" || extension == "midi" || extension == "rmi";
}

// Registers this object and the pane factory globally; the destructor takes both back, so only one
// instance should exist at a time.
CMidiWindows::CMidiWindows(CMelvora4App* app, CMainFrame* frame) : m_app(app), m_frame(frame)
{
    SetMidiViewShell(this);
    // A piano roll's frame splits with the controllers view below it.
    CMidiFrame::SetSecondRowClass([](CDocument* doc, CScoreDocModel* model, QWidget* parent) -> CMidiViewBase* {
        auto* view = new CMidiControllersView(doc, model, parent);
        // The factory has to do this itself, since OpenMidiView runs the initial update for pane 0
        // only.
        view->OnInitialUpdate();
        return view;
    });
}

CMidiWindows::~CMidiWindows()
{
    SetMidiViewShell(nullptr);
    CMidiFrame::SetSecondRowClass(nullptr);
    m_closing = true;
    // The destroyed handlers capture this but are tied to m_frame, so Qt would not drop them when
    // this object goes. Without the disconnect, a subwindow destroyed later would call Forget on a
    // dead object.
    for (const Window& window : m_windows)
        if (window.sub)
            window.sub->disconnect();
}

// Accepts the subwindow, the recorded view or a widget nested inside the subwindow, so a view can
// be found from one of its child widgets.
std::vector<CMidiWindows::Window>::iterator CMidiWindows::Find(const QWidget* viewOrSub)
{
    return std::find_if(m_windows.begin(), m_windows.end(), [viewOrSub](const Window& window) {
        return window.sub == viewOrSub || window.view == viewOrSub ||
               (viewOrSub && window.sub && window.sub->isAncestorOf(viewOrSub));
    });
}

// Returns the view, or null for an unknown kind, a missing document or a missing frame. The
// overview and piano roll set view and share one initial update below; the event list and karaoke
// branches set shown and initialUpdate themselves.
QWidget* CMidiWindows::OpenMidiView(CMelvora4Doc* document, int kind, CMidiPart* part, CMidiTrack* track)
{
    if (!document || !m_frame)
        return nullptr;
    CMidiBaseFrame* frame = nullptr;
    CMidiViewBase* view = nullptr;
    QWidget* shown = nullptr;
    std::function<void()> initialUpdate;
    if (kind == kOverview) {
        frame = new CMidiBaseFrame;
        auto* overview = new CMidiOverView(document, document, frame);
        overview->SetActions(new COverviewActions(this, document, frame));
        view = overview;
        frame->SetView(view);
        CloseTaskDialog();
        // Opened from the task window's "MIDI to Score": offer the conversion.
        if (m_app && (m_app->GetRequestFlags() & kMidiToScoreOfferRequest)) {
            // Cleared before the command is posted, so the next overview does not offer the
            // conversion again.
            m_app->SetRequestFlags(m_app->GetRequestFlags() & ~kMidiToScoreOfferRequest);
            m_app->PostCommand(ID_CONVERT_MIDI_TO_ENF);
        }
    } else if (kind == kPianoRoll) {
        auto* midiFrame = new CMidiFrame(document, document,
                                         [](CDocument* doc, CScoreDocModel* model, QWidget* parent) -> CMidiViewBase* {
                                             return new CMidiPianoRoll(doc, model, parent);
                                         });
        frame = midiFrame;
        view = midiFrame->GetSplitter().GetPane(0);
        // No subwindow owns the frame yet, so it has to be deleted by hand here.
        if (!view) {
            delete frame;
            return nullptr;
        }
    } else if (kind == kEventList) {
        frame = new CMidiBaseFrame;
        auto* list = new CMidiEventList(document, document, frame);
        frame->SetView(list);
        shown = list;
        // Without a chosen track the list starts on the document's first one, so the document must
        // have a MIDI form by the time this runs.
        initialUpdate = [list, part, track, document] {
            list->OnInitialUpdate();
            SetViewPartAndTrack(list, part, track ? track : document->GetMidi()->GetFirstTrack());
        };
    } else if (kind == kKaraoke) {
        frame = new CMidiKaraokeFrame;
        auto* karaoke = new CMidiKaraokeView(document, document, m_app, frame);
        frame->SetView(karaoke);
        shown = karaoke;
        initialUpdate = [karaoke] { karaoke->OnInitialUpdate(); };
    } else {
        return nullptr;
    }
    if (view) {
        shown = view;
        initialUpdate = [view, part, track] {
            view->OnInitialUpdate();
            SetViewPartAndTrack(view, part, track);
        };
    }
    QMdiSubWindow* sub = m_frame->MdiArea().addSubWindow(frame);
    // The karaoke template's picture (271), else the MIDI templates' (20753).
    sub->setWindowIcon(DocumentIcon(kind == kKaraoke ? 271 : 20753));
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The entry goes in before initialUpdate runs, so a view that sets its title suffix during
    // that update is already found. The later use of back() relies on initialUpdate opening no
    // further window.
    m_windows.push_back({document, sub, shown, {}});
    // The subwindow is already being destroyed when this signal arrives, so Forget may use the
    // pointer only as a key to compare, never call through it.
    QObject::connect(sub, &QObject::destroyed, m_frame, [this, sub] { Forget(sub); });
    initialUpdate();
    UpdateTitle(m_windows.back());
    if (kind == kKaraoke && m_frame->ArrangesWindows()) {
        // Across the top third of the main window's client area.
        sub->show();
        // QMdiArea can show a new subwindow maximized when the active one is, and the rectangle is
        // meant for a window in its normal state.
        if (sub->isMaximized())
            sub->showNormal();
        sub->setGeometry(KaraokeFrameRect(m_frame->MdiArea().viewport()->rect()));
    } else {
        m_frame->ShowSubWindow(sub);
    }
    m_frame->MdiArea().setActiveSubWindow(sub);
    ActivateViewToolbars(view_kind::kMidi);
    return shown;
}

// The entry is removed even while m_closing is set; only the closing of the document is held back.
// A subwindow not in the list is ignored.
void CMidiWindows::Forget(QMdiSubWindow* sub)
{
    const auto it = std::find_if(m_windows.begin(), m_windows.end(), [sub](const Window& w) { return w.sub == sub; });
    if (it == m_windows.end())
        return;
    // The view took itself off its document as it went.
    CMelvora4Doc* document = it->document;
    m_windows.erase(it);
    if (m_closing || !m_app)
        return;
    // The last window of a document closes the document.
    const bool owned = std::any_of(m_app->GetDocuments().begin(), m_app->GetDocuments().end(),
                                   [document](const auto& d) { return d.get() == document; });
    // With an overview and a piano roll open, closing one leaves a count of 1 and nothing happens.
    // Closing the other gives 0, and the document closes unless it still has a frame in the main
    // window. The call is queued because this code runs inside the subwindow's destruction, and
    // the document should not be torn down from there.
    if (owned && CountFrames(document) == 0 && (!m_frame || !m_frame->FrameOf(document)))
        QMetaObject::invokeMethod(
            m_frame, [app = m_app, document] { app->CloseDocument(document); }, Qt::QueuedConnection);
}

// Null means the subwindow is not one of the MIDI windows; the karaoke command uses this to
// recognise a score window.
CMelvora4Doc* CMidiWindows::DocumentOf(const QMdiSubWindow* sub) const
{
    for (const Window& window : m_windows)
        if (window.sub == sub)
            return window.document;
    return nullptr;
}

int CMidiWindows::CountFrames(const CMelvora4Doc* document) const
{
    return static_cast<int>(
        std::count_if(m_windows.begin(), m_windows.end(), [document](const Window& w) { return w.document == document; }));
}

// Closes the windows without closing the document: m_closing keeps Forget from queueing that. The
// previous value is put back afterwards, so a call made during another teardown does not end it
// early.
void CMidiWindows::CloseFramesOf(const CMelvora4Doc* document)
{
    const bool closing = m_closing;
    m_closing = true;
    // Collected first because each delete below erases an entry from m_windows through Forget,
    // which would invalidate a loop running over that vector.
    std::vector<QMdiSubWindow*> subs;
    for (const Window& window : m_windows)
        if (window.document == document)
            subs.push_back(window.sub);
    for (QMdiSubWindow* sub : subs) {
        if (m_frame)
            m_frame->MdiArea().removeSubWindow(sub);
        delete sub; // forgets the window
    }
    m_closing = closing;
}

// Null when no subwindow is active or the active one is not a MIDI window. The dynamic_casts in
// the command methods turn that null into "no such view".
QWidget* CMidiWindows::ActiveMidiView() const
{
    const QMdiSubWindow* active = m_frame ? m_frame->MdiArea().activeSubWindow() : nullptr;
    for (const Window& window : m_windows)
        if (window.sub == active)
            return window.view;
    return nullptr;
}

// A document titled Song with the suffix Flute shows as "Song : Flute"; an empty suffix leaves the
// title alone.
void CMidiWindows::UpdateTitle(const Window& window) const
{
    if (!window.sub || !window.document)
        return;
    std::string title = window.document->GetTitle();
    if (!window.suffix.empty())
        title += " : " + window.suffix;
    window.sub->setWindowTitle(QString::fromStdString(title));
}

void CMidiWindows::RunNewViewCommand(CMelvora4Doc* document, int presetKind)
{
    CMidi* midi = document ? document->GetMidi() : nullptr;
    if (!midi)
        return;
    int kind = presetKind;
    // Untyped because its meaning depends on the kind: a part for the overview, a track for the
    // others. The casts below cannot check this, so the chooser and the dialog must keep to it.
    void* chosen = nullptr;
    if (m_chooser) {
        if (!m_chooser(document, kind, chosen))
            return;
    } else {
        CMidiNewView dialog(midi, m_frame);
        dialog.SetKind(presetKind);
        if (dialog.exec() != QDialog::Accepted)
            return;
        kind = dialog.GetKind();
        chosen = dialog.GetChosen();
    }
    if (kind == kOverview)
        OpenMidiView(document, kind, static_cast<CMidiPart*>(chosen), nullptr);
    else
        OpenMidiView(document, kind, nullptr, static_cast<CMidiTrack*>(chosen));
}

// Counts events, not instruments: a drum instrument that no event uses does not matter. Two drum
// instruments with 0 and 5 uses give 5, hence true.
bool CMidiWindows::UsesDrums(const CMelvora4Doc& document)
{
    if (!document.GetMidi())
        return false;
    const CMidiInstrumentList& instruments = document.GetInstrumentList();
    int uses = 0;
    for (int n = 0; n < instruments.GetCount(); ++n)
        if (const CMidiInstrument* instrument = instruments.GetAt(n); instrument && instrument->IsDrum())
            uses += instrument->GetEventUseCount();
    return uses > 0;
}

// The document must have a MIDI form, since it is dereferenced at once; OnCommand checks this
// before calling.
void CMidiWindows::RunDrumPatternCommand(CMelvora4Doc& document)
{
    // Preset from the document's drum style; a written style is stored back.
    CDrumData& style = document.GetDrumStyle();
    CDrumTrackCreateDialog dialog(*document.GetMidi(), m_frame);
    dialog.m_name = style.GetName();
    dialog.m_category = style.GetCategory();
    // A style with 0 measures has no length to offer, so the dialog keeps its own default.
    if (style.GetMeasures() != 0)
        dialog.m_length = style.GetMeasures();
    if (dialog.DoModal() != 1)
        return;
    // The style is a reference into the document, so these calls change the document directly. The
    // category is narrowed to 8 bits.
    style.SetName(dialog.m_name);
    style.SetCategory(static_cast<uint8_t>(dialog.m_category));
}

// True means the command was consumed, even if nothing opened, as with an overview request for a
// document without parts. False leaves the command to the caller.
bool CMidiWindows::OnCommand(int id, CMelvora4Doc* document)
{
    switch (id) {
    case kPianoRollCommand:
    case kEventListCommand:
    case kMidiViewCommand:
        RunNewViewCommand(document, id == kPianoRollCommand ? kPianoRoll : id == kEventListCommand ? kEventList : 0);
        return true;
    case kOverviewCommand: {
        CMidi* midi = document ? document->GetMidi() : nullptr;
        if (!midi || midi->GetPartCount() == 0)
            return true;
        // A single part leaves nothing to choose, so the dialog is skipped.
        if (midi->GetPartCount() == 1)
            OpenMidiView(document, kOverview, midi->GetPart(0), nullptr);
        else
            RunNewViewCommand(document, kOverview);
        return true;
    }
    case kDrumPatternCommand:
        if (document && document->GetMidi())
            RunDrumPatternCommand(*document);
        return true;
    case kKaraokeCommand:
        if (document) {
            // An active score window moves to the lower two thirds.
            QMdiSubWindow* active = m_frame ? m_frame->MdiArea().activeSubWindow() : nullptr;
            // Done before the karaoke window opens, because that window then becomes the active
            // one. If the karaoke rectangle takes 300 of 900 pixels, the score window starts at
            // 300 and gets the remaining 600.
            if (active && !DocumentOf(active) && m_frame->ArrangesWindows()) {
                if (active->isMaximized())
                    active->showNormal();
                const QRect client = m_frame->MdiArea().viewport()->rect();
                const QRect top = KaraokeFrameRect(client);
                active->setGeometry(QRect(0, top.height(), client.width(), client.height() - top.height()));
            }
            OpenMidiView(document, kKaraoke, nullptr, nullptr);
        }
        return true;
    default:
        break;
    }
    if (auto* list = dynamic_cast<CMidiEventList*>(ActiveMidiView())) {
        const std::optional<MidiCommandState> state = list->UpdateCommand(id);
        // A command the list does not know returns false, while a known but disabled one returns
        // true and is swallowed without running.
        if (!state || !state->enabled)
            return state.has_value();
        list->OnCommand(id);
        return true;
    }
    if (auto* karaoke = dynamic_cast<CMidiKaraokeView*>(ActiveMidiView())) {
        if (!karaoke->UpdateCommand(id))
            return false;
        karaoke->OnCommand(id);
        return true;
    }
    auto* view = dynamic_cast<CMidiViewBase*>(ActiveMidiView());
    if (!view || !view->UpdateCommand(id))
        return false;
    view->OnCommand(id);
    return true;
}

// An empty result means the command is not one of these windows' commands, which differs from a
// known command that is currently disabled.
std::optional<MidiCommandState> CMidiWindows::UpdateCommand(int id, const CMelvora4Doc* document) const
{
    switch (id) {
    case kPianoRollCommand:
    case kEventListCommand:
    case kOverviewCommand:
    case kKaraokeCommand:
    case kMidiViewCommand: {
        MidiCommandState state;
        // The null checks come first in the chain, so a missing document or MIDI form simply
        // disables the command.
        state.enabled = document && document->GetMidi() && document->GetMidi()->GetPartCount() > 0 &&
                        !::IsJukeboxPlaying();
        return state;
    }
    case kDrumPatternCommand: {
        MidiCommandState state;
        state.enabled = document && UsesDrums(*document);
        return state;
    }
    default:
        break;
    }
    if (auto* view = dynamic_cast<CMidiViewBase*>(ActiveMidiView()))
        return view->UpdateCommand(id);
    if (auto* list = dynamic_cast<CMidiEventList*>(ActiveMidiView()))
        return list->UpdateCommand(id);
    // Unlike the two views above, an empty answer here does not return but falls through to the
    // range checks below.
    if (auto* karaoke = dynamic_cast<CMidiKaraokeView*>(ActiveMidiView()))
        if (auto state = karaoke->UpdateCommand(id))
            return state;
    // Reached when no active view has answered. Karaoke commands are then reported as disabled
    // instead of unknown, and the MIDI view commands below are treated the same way.
    if (id >= ID_KARAOKE_LARGEST && id <= ID_KARAOKE_LYRIC) {
        MidiCommandState off;
        off.enabled = false;
        return off;
    }
    const bool viewCommand = id == ID_MIDI_SHOW_ACTUAL_PLAYBACK || id == ID_MIDI_SYNCHRONIZE ||
                             id == ID_MIDI_SHUTTLE || (id >= ID_MIDI_SNAP_FIRST && id <= ID_MIDI_SNAP_LAST);
    if (viewCommand) {
        MidiCommandState off;
        off.enabled = false;
        return off;
    }
    return std::nullopt;
}

bool CMidiWindows::IsJukeboxPlaying() const
{
    // The leading :: picks the global function; without it this method would call itself forever.
    return ::IsJukeboxPlaying();
}

void CMidiWindows::SetStatusPaneText(int pane, const std::string& text)
{
    if (m_frame)
        m_frame->SetPaneText(pane, text);
}

// The suffix is kept in the window's entry, so each later title update includes it. A widget in no
// recorded window is ignored.
void CMidiWindows::SetViewTitleSuffix(QWidget* view, const std::string& suffix)
{
    const auto it = Find(view);
    if (it == m_windows.end())
        return;
    it->suffix = suffix;
    UpdateTitle(*it);
}

void CMidiWindows::ActivateViewToolbars(int kind)
{
    if (m_frame)
        m_frame->ControlBars().OnViewKindActivated(kind, false);
}

bool CMidiWindows::GetSettingBool(uint32_t id) const
{
    // Without an application the base class answers; the qualified name keeps the call from
    // dispatching back to this override.
    return m_app ? m_app->GetSettingBool(id) : IMidiViewShell::GetSettingBool(id);
}

void CMidiWindows::SetSettingBool(uint32_t id, bool value)
{
    if (m_app)
        m_app->SetSettingBool(id, value);
    else
        IMidiViewShell::SetSettingBool(id, value);
}

int CMidiWindows::ShowUndoRedoList(int command, CDocument* document)
{
    // The cast gives null for a null document or another document type, and the result is then 0.
    auto* scoreDocument = dynamic_cast<CMelvora4Doc*>(document);
    return m_frame && scoreDocument ? m_frame->ShowDocumentUndoRedoList(command, scoreDocument) : 0;
}

void CMidiWindows::CloseViewFrame(QWidget* view)
{
    const auto it = Find(view);
    // Queued because closing deletes the subwindow, and the request may come from a handler of the
    // very view inside it. With the subwindow as context, Qt drops the call if the window is
    // destroyed first.
    if (it != m_windows.end() && it->sub)
        QMetaObject::invokeMethod(it->sub, [sub = it->sub] { sub->close(); }, Qt::QueuedConnection);
}
