#pragma once
// The jukebox: plays a list of files one after another, each opened as a
// document of its own that is never shown, with a pause between two files.
// It listens to the playback window for the start and the end of each
// playback, takes its own commands as posted messages and tells its listener
// objects when the list position changes and while a file is loading.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

class CMidi;
class QTimer;

// Messages of the jukebox: to itself (start, stop, pause or resume) and to its listeners.
constexpr unsigned kJukeboxMsgStart = 0x402;
constexpr unsigned kJukeboxMsgStop = 0x403;
constexpr unsigned kJukeboxMsgPause = 0x404;
constexpr unsigned kJukeboxMsgPosition = 0x405;
constexpr unsigned kJukeboxMsgLoading = 0x406;
constexpr unsigned kJukeboxMsgLoaded = 0x407;
constexpr int kJukeboxTimerId = 23;

// A document the jukebox opened: destroying it closes and deletes it.
class IJukeboxDocument {
public:
    virtual ~IJukeboxDocument() = default;
    // Starts its playback (nothing while the jukebox plays another document).
    virtual void PlayMidi() = 0;
    // The document's Play-Pause and Stop commands.
    virtual void PlayPause() = 0;
    virtual void Stop() = 0;
    virtual CMidi* GetMidi() const = 0;
};

// Opens a file quietly as a document without frame or view; null when it cannot be opened.
using JukeboxOpener = std::function<std::unique_ptr<IJukeboxDocument>(const std::string& path)>;

class CJukebox : public QObject {
public:
    // The single instance; made on first use when `create` is set.
    static CJukebox* GetJukebox(bool create);
    // Stops the list and destroys the instance (the program's exit).
    static void Destroy();
    // The program's way of opening files; until it is set nothing opens.
    static void SetOpener(JukeboxOpener opener);

    CJukebox();
    ~CJukebox() override;

    // The list of full paths in play order, edited in place by the play-list dialog.
    std::vector<std::string>& PlayList() { return m_list; }
    int GetCurrentIndex() const { return m_current; }
    int GetNextIndex() const { return m_next; }
    // Seconds between two files.
    int GetPause() const { return m_pause; }
    void SetPause(int seconds) { m_pause = seconds; }
    std::string GetItemPath(int index) const;
    // The text after the last '/' or '\', the whole path when there is none.
    std::string GetItemTitle(int index) const;

    // Adds the listener (when given) and starts the list.
    void Play(QObject* listener);
    // Removes the listener (when given) and stops the list.
    void Stop(QObject* listener);
    // Asks for pause or resume; true when no pause held the list at the call.
    bool TogglePause();

    IJukeboxDocument* GetCurrentDocument() const { return m_document.get(); }
    IJukeboxDocument* GetNextDocument() const { return m_nextDocument.get(); }
    bool IsLoading() const { return m_loading; }
    // A pause holds the list (between files, or asked for).
    bool IsWaiting() const { return m_waiting == kHolding; }
    bool IsPauseTimerActive() const;
    int GetPauseTimerInterval() const;
    // Timer 23: the pause between two files is over.
    void OnPauseTimer();

protected:
    bool event(QEvent* event) override;

private:
    void Post(QObject* target, unsigned message);
    void PostToListeners(unsigned message);
    std::unique_ptr<IJukeboxDocument> OpenNext();
    void OnStart();
    void OnStop();
    void OnPauseToggle();
    void OnPlaybackStarted(bool started);
    void OnPlaybackStopped();
    void PlayNext();
    bool IsDocumentPlaying() const;

    std::vector<std::string> m_list;
    int m_current = 0;
    int m_next = 0;
    std::unique_ptr<IJukeboxDocument> m_document;
    std::unique_ptr<IJukeboxDocument> m_nextDocument;
    std::vector<QObject*> m_listeners;
    bool m_loading = false;
    int m_pause = 2;
    // No flag, a pause holding the list, or a pause that has run out.
    enum Waiting { kNoWait = -1, kRunOut = 0, kHolding = 1 };
    int m_waiting = kNoWait;
    // A failed start is followed by the stop of the start; that stop is not a second end.
    bool m_ignoreNextStop = false;
    QTimer* m_timer;
};

// True when the jukebox exists, has a document and the playback window plays.
bool IsJukeboxPlaying();
