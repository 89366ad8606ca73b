/*
 * Passes a list of strings from one process to another over a local socket. The sending side
 * connects, writes one frame made by Encode and disconnects; the listening side gathers bytes per
 * connection until Decode accepts them as a whole frame, then calls the receiver. SendToRunning
 * belongs before Listen, because Listen removes a socket path it cannot bind.
 */
#include "app/InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

CInstanceChannel::CInstanceChannel(std::string socketPath) : m_path(std::move(socketPath)) {}

CInstanceChannel::~CInstanceChannel()
{
    if (m_server)
        m_server->close();
}

QByteArray CInstanceChannel::Encode(const QStringList& arguments)
{
    QByteArray body;
    for (const QString& argument : arguments) {
        body += argument.toUtf8();
        // The NUL ends an argument instead of separating two, so empty ones survive: "a" and ""
        // give the bytes a, NUL, NUL and the length 3.
        body += '\0';
    }
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

bool CInstanceChannel::Decode(const QByteArray& bytes, QStringList& arguments)
{
    arguments.clear();
    if (bytes.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(bytes.constData());
    // The size has to match exactly, so a frame that has arrived in part is refused and Listen's
    // reader waits for more: length 3 passes with 7 bytes, not with 6.
    if (length > kMaxFrame || bytes.size() != static_cast<qsizetype>(length) + 4)
        return false;
    const QByteArray body = bytes.mid(4);
    if (!body.isEmpty() && !body.endsWith('\0'))
        return false;
    qsizetype start = 0;
    while (start < body.size()) {
        // The check above makes the body end in a NUL, so this search finds one and start moves
        // on.
        const qsizetype end = body.indexOf('\0', start);
        arguments << QString::fromUtf8(body.mid(start, end - start));
        start = end + 1;
    }
    return true;
}

bool CInstanceChannel::SendToRunning(const QStringList& arguments)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(m_path));
    if (!socket.waitForConnected(1000))
        return false;
    const QByteArray frame = Encode(arguments);
    if (frame.size() - 4 > kMaxFrame)
        return true; // a running copy exists; a list this long is not handed over
    socket.write(frame);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return true;
}

bool CInstanceChannel::Listen(Receiver receiver)
{
    m_receiver = std::move(receiver);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromStdString(m_path);
    if (!m_server->listen(path)) {
        // A socket left by a copy that ended abnormally (nothing answered on it).
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            // Shared with the readyRead handler, which keeps the bytes between signals until the
            // socket is deleted.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                if (buffer->size() > kMaxFrame + 4) {
                    socket->abort();
                    return;
                }
                QStringList arguments;
                if (Decode(*buffer, arguments)) {
                    socket->disconnectFromServer();
                    if (m_receiver)
                        m_receiver(arguments);
                }
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}
