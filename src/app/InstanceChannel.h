#pragma once
// The one running copy: a per-user local socket (user-only, a stale one is
// replaced). A second start sends its arguments, length-prefixed, and ends.

#include <functional>
#include <memory>
#include <string>

#include <QStringList>

class QLocalServer;

class CInstanceChannel {
public:
    using Receiver = std::function<void(const QStringList& arguments)>;

    explicit CInstanceChannel(std::string socketPath);
    ~CInstanceChannel();

    // Hands the arguments to a running copy; true when one took them.
    bool SendToRunning(const QStringList& arguments);
    // Listens for later starts; false when the socket cannot be made.
    bool Listen(Receiver receiver);

    // The frame: a 32-bit big-endian length, then the arguments in UTF-8, each ended by a NUL.
    static QByteArray Encode(const QStringList& arguments);
    // The arguments of a complete frame; false when `bytes` is not one (too long, cut, no NULs).
    static bool Decode(const QByteArray& bytes, QStringList& arguments);
    static constexpr int kMaxFrame = 64 * 1024;

private:
    std::string m_path;
    std::unique_ptr<QLocalServer> m_server;
    Receiver m_receiver;
};
