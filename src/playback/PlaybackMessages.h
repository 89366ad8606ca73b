#pragma once
// The messages of the timer library and of the playback window as Qt events:
// type QEvent::User + the message number.

#include <cstdint>

#include <QEvent>

// To listener windows: playback started (wParam 1 when it did) and stopped.
constexpr unsigned kPlaybackMsgStarted = 0x400;
constexpr unsigned kPlaybackMsgStopped = 0x401;

class CPlaybackMessageEvent : public QEvent {
public:
    CPlaybackMessageEvent(unsigned message, intptr_t wParam, intptr_t lParam)
        : QEvent(TypeOf(message)), m_message(message), m_wParam(wParam), m_lParam(lParam)
    {
    }
    static QEvent::Type TypeOf(unsigned message) { return static_cast<QEvent::Type>(QEvent::User + message); }
    // The message of an event of this kind, 0 for any other event.
    static unsigned MessageOf(const QEvent* event);

    unsigned Message() const { return m_message; }
    intptr_t WParam() const { return m_wParam; }
    intptr_t LParam() const { return m_lParam; }

private:
    unsigned m_message;
    intptr_t m_wParam;
    intptr_t m_lParam;
};
