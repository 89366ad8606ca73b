/*
 * Plays a list of files one after another, opening the next while the current one plays. Play,
 * Stop and TogglePause only post messages to the jukebox itself; event() hands these, and the
 * playback's started and stopped messages, to the handlers. A started message prepares
 * m_nextDocument, and a stopped one drops m_document and lets PlayNext move the prepared one in.
 * m_waiting guides the gap between files: kNoWait, kHolding while paused or waiting for the timer,
 * kRunOut when the wait is over.
 */
#include "playback/Jukebox.h"

#include <algorithm>

#include <QCoreApplication>
#include <QTimer>

#include "playback/MidiPlayback.h"
#include "playback/PlaybackMessages.h"

namespace {
CJukebox* g_jukebox = nullptr;

JukeboxOpener& Opener()
{
    static JukeboxOpener opener;
    return opener;
}
} // namespace

CJukebox* CJukebox::GetJukebox(bool create)
{
    if (!g_jukebox && create)
        g_jukebox = new CJukebox;
    return g_jukebox;
}

void CJukebox::Destroy()
{
    // The destructor clears g_jukebox, so a later GetJukebox(true) makes a new one.
    delete g_jukebox;
}

void CJukebox::SetOpener(JukeboxOpener opener)
{
    Opener() = std::move(opener);
}

CJukebox::CJukebox() : m_timer(new QTimer(this))
{
    setObjectName("JukeboxWnd");
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { OnPauseTimer(); });
}

CJukebox::~CJukebox()
{
    // Takes the jukebox off the playback's listeners before it goes.
    OnStop();
    if (g_jukebox == this)
        g_jukebox = nullptr;
}

std::string CJukebox::GetItemPath(int index) const
{
    // An index outside the list gives an empty path, and so an empty title.
    return index >= 0 && index < static_cast<int>(m_list.size()) ? m_list[static_cast<std::size_t>(index)]
                                                                  : std::string();
}

std::string CJukebox::GetItemTitle(int index) const
{
    const std::string path = GetItemPath(index);
    // Both separators count: "songs\a.mid" and "songs/a.mid" give "a.mid".
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void CJukebox::Post(QObject* target, unsigned message)
{
    // Qt owns a posted event and delivers it from the event loop, so no handler runs inside the
    // caller.
    QCoreApplication::postEvent(target, new CPlaybackMessageEvent(message, 0, 0));
}

void CJukebox::PostToListeners(unsigned message)
{
    for (QObject* listener : m_listeners)
        Post(listener, message);
}

void CJukebox::Play(QObject* listener)
{
    // A listener is entered once however often it calls Play, or it would get each message twice.
    // Null starts the list without a listener.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
        // A listener that goes is forgotten.
        connect(listener, &QObject::destroyed, this, [this, listener] {
            // The listener is already being destroyed here; only its address is compared.
            m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
        });
    }
    Post(this, kJukeboxMsgStart);
}

void CJukebox::Stop(QObject* listener)
{
    if (listener) {
        // Otherwise a later Play by the same listener would connect it a second time.
        disconnect(listener, &QObject::destroyed, this, nullptr);
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
    }
    Post(this, kJukeboxMsgStop);
}

bool CJukebox::TogglePause()
{
    Post(this, kJukeboxMsgPause);
    // The posted toggle has not run yet, so this answers from the state before it: false while
    // holding, when the toggle will resume.
    return m_waiting != kHolding;
}

bool CJukebox::IsPauseTimerActive() const
{
    return m_timer->isActive();
}

int CJukebox::GetPauseTimerInterval() const
{
    return m_timer->interval();
}

bool CJukebox::event(QEvent* event)
{
    switch (CPlaybackMessageEvent::MessageOf(event)) {
    case kPlaybackMsgStarted:
        OnPlaybackStarted(static_cast<CPlaybackMessageEvent*>(event)->WParam() != 0);
        return true;
    case kPlaybackMsgStopped: OnPlaybackStopped(); return true;
    case kJukeboxMsgStart: OnStart(); return true;
    case kJukeboxMsgStop: OnStop(); return true;
    case kJukeboxMsgPause: OnPauseToggle(); return true;
    default: return QObject::event(event);
    }
}

std::unique_ptr<IJukeboxDocument> CJukebox::OpenNext()
{
    m_loading = true;
    std::unique_ptr<IJukeboxDocument> document;
    // Files that do not open are skipped, and m_next stays on the one that did. If file 1 fails
    // and file 2 opens, m_next ends at 2; if none opens, it ends at the list's size and the answer
    // is null.
    for (; m_next < static_cast<int>(m_list.size()); ++m_next) {
        if (Opener())
            document = Opener()(m_list[static_cast<std::size_t>(m_next)]);
        if (document)
            break;
    }
    m_loading = false;
    return document;
}

bool CJukebox::IsDocumentPlaying() const
{
    return m_document != nullptr;
}

void CJukebox::OnStart()
{
    if (IsDocumentPlaying())
        return;
    // Listening must begin before PlayMidi, whose started message leads to the next file being
    // opened.
    CMidiPlayback::GetMidiPlayback(true)->AddListener(this);
    m_waiting = kNoWait;
    m_current = 0;
    m_next = 0;
    m_ignoreNextStop = false;
    PostToListeners(kJukeboxMsgLoading);
    m_document = OpenNext();
    // Taken after opening, so that it counts the files skipped.
    m_current = m_next;
    PostToListeners(kJukeboxMsgLoaded);
    if (m_document) {
        m_document->PlayMidi();
    } else {
        OnStop();
        PostToListeners(kJukeboxMsgPosition);
    }
}

void CJukebox::OnPlaybackStarted(bool started)
{
    if (!started) {
        // A file that fails to start is treated as one that ended. The flag is set after this
        // call, because OnPlaybackStopped would use it up itself.
        OnPlaybackStopped();
        // The failed start's own stop follows; it must not end a second file.
        m_ignoreNextStop = true;
        return;
    }
    PostToListeners(kJukeboxMsgPosition);
    // With a next file already prepared, a further started message must not advance m_next and
    // skip an entry.
    if (!m_nextDocument) {
        ++m_next;
        m_nextDocument = OpenNext();
        PostToListeners(kJukeboxMsgLoaded);
        // The current file may have ended while the next was being opened; the next is then
        // started from here, still subject to the pause.
        if (m_nextDocument && !IsDocumentPlaying())
            PlayNext();
    }
}

void CJukebox::OnPlaybackStopped()
{
    if (m_ignoreNextStop) {
        m_ignoreNextStop = false;
        return;
    }
    // A stop during a hold is not the end of the file, and without a document there is nothing to
    // follow.
    if (m_waiting == kHolding || !m_document)
        return;
    // Must come before PlayNext, which returns at once while a document is held.
    m_document.reset();
    if (m_loading)
        PostToListeners(kJukeboxMsgLoading);
    PlayNext();
}

void CJukebox::PlayNext()
{
    if (IsDocumentPlaying())
        return;
    // With a pause of 3, the first call sets kHolding and starts a 3000 ms timer. OnPauseTimer
    // then sets kRunOut and calls again, which passes both tests and plays. A pause of 0 plays at
    // once.
    if (m_pause > 0 && m_waiting == kNoWait) {
        m_waiting = kHolding;
        m_timer->start(m_pause * 1000);
        return;
    }
    if (m_pause > 0 && m_waiting == kHolding)
        return;
    m_waiting = kNoWait;
    // At the end of the list m_nextDocument is null, so m_current becomes the list's size and the
    // jukebox stops.
    m_current = m_next;
    m_document = std::move(m_nextDocument);
    if (m_document) {
        m_document->PlayMidi();
    } else {
        OnStop();
        PostToListeners(kJukeboxMsgPosition);
    }
}

void CJukebox::OnPauseTimer()
{
    m_timer->stop();
    m_waiting = kRunOut;
    PlayNext();
}

void CJukebox::OnPauseToggle()
{
    // kHolding covers both a paused file and the gap between two files; m_document tells them
    // apart.
    if (m_waiting != kNoWait) {
        m_waiting = kNoWait;
        m_timer->stop();
        // Resumed between two files: the next one plays now, not never.
        if (!m_document) {
            // With kNoWait, PlayNext would start the whole pause again.
            m_waiting = kRunOut;
            PlayNext();
            return;
        }
    } else {
        m_waiting = kHolding;
    }
    if (m_document)
        m_document->PlayPause();
}

void CJukebox::OnStop()
{
    m_waiting = kNoWait;
    m_timer->stop();
    // Done before the document is stopped, so that its stopped message does not start another
    // file.
    if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
        playback->RemoveListener(this);
    m_nextDocument.reset();
    if (m_document) {
        CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false);
        if (playback && playback->IsPlaying())
            m_document->Stop();
        m_document.reset();
    }
}

bool IsJukeboxPlaying()
{
    // Passing false only looks: asking for the state creates neither the jukebox nor the playback.
    const CJukebox* jukebox = CJukebox::GetJukebox(false);
    const CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false);
    return jukebox && jukebox->GetCurrentDocument() && playback && playback->IsPlaying();
}
