#include "platform/socket/wsocket.h"

#include "platform/socket/socketerrors.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A dead peer is noticed after about a minute of silence: first probe after 30 s, then every 10 s,
// three unanswered probes end the connection.
constexpr int kKeepIdleSeconds = 30;
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepProbes = 3;
// A small receive buffer of fixed size, set before connecting: the system then acknowledges no
// more than this (twice it with its bookkeeping) that the program has not read, and a sender that
// sends faster than the program reads keeps the rest itself. Without it the system grows the
// buffer to megabytes.
constexpr int kReceiveBufferBytes = 16 * 1024;

bool setIntOption(int socket, int level, int name, int value) {
    return ::setsockopt(socket, level, name, &value, sizeof value) == 0;
}

} // namespace

TCustomWSocket::TCustomWSocket(QObject* Owner) : QObject(Owner) {}

TCustomWSocket::~TCustomWSocket() {
    if (FLocalSocket != -1)
        ::close(FLocalSocket);
}

bool TCustomWSocket::GetSockAddrIn(const QString& Host, const QString& Port, sockaddr_in& SockAddrIn) {
    std::memset(&SockAddrIn, 0, sizeof SockAddrIn);
    SockAddrIn.sin_family = AF_INET;

    const QByteArray service = Port.toLocal8Bit();
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    if (!service.isEmpty() &&
        ::getservbyname_r(service.constData(), "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found) {
        SockAddrIn.sin_port = static_cast<in_port_t>(found->s_port);
    } else {
        bool ok = false;
        const int number = Port.toInt(&ok, 10);
        if (!ok || number < 0 || number > 65535)
            return false;
        SockAddrIn.sin_port = htons(static_cast<uint16_t>(number));
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(Host.toLocal8Bit().constData(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        ReportSocketError(WinsockErrorFromResolver(rc, errno));
        return false;
    }
    SockAddrIn.sin_addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
    ::freeaddrinfo(result);
    return true;
}

void TCustomWSocket::ReportSocketError(int Code) {
    FLastError = Code;
    if (FOnError)
        FOnError(this, Code, SocketErrorText(Code));
}

void TCustomWSocket::ShutdownSocket(int& Socket) {
    if (Socket == -1)
        return;
    if (::shutdown(Socket, SHUT_WR) != 0 && errno != ENOTCONN) {
        ReportSocketError(WinsockErrorFromErrno(errno));
        return;
    }
    // The descriptor is released even when close reports an error, so it must not be closed again.
    const int rc = ::close(Socket);
    const int err = errno;
    Socket = -1;
    if (rc != 0)
        ReportSocketError(WinsockErrorFromErrno(err));
}

QByteArray TCustomWSocket::ReceiveText(int Socket, int Flags) {
    const ssize_t n = ::recv(Socket, FReadBuffer.data(), FReadBuffer.size(), Flags);
    if (n > 0)
        return QByteArray(FReadBuffer.data(), static_cast<qsizetype>(n));
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        ReportSocketError(WinsockErrorFromErrno(errno));
    return {};
}

TNetClient::TNetClient(QObject* Owner) : TCustomWSocket(Owner) {}

TNetClient::~TNetClient() {
    Close();
}

void TNetClient::Open() {
    if (FSocketState != ssClosed)
        return;
    sockaddr_in address{};
    if (!GetSockAddrIn(FHost, FPort, address))
        return;

    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        ReportSocketError(WinsockErrorFromErrno(errno));
        return;
    }
    FLocalSocket = socket;
    SelectEvents(FD_READ | FD_CONNECT | FD_CLOSE);

    const bool started =
        setIntOption(socket, SOL_SOCKET, SO_RCVBUF, kReceiveBufferBytes) &&
        setIntOption(socket, SOL_SOCKET, SO_OOBINLINE, 1) &&
        setIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1) &&
        setIntOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds) &&
        setIntOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds) &&
        setIntOption(socket, IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes) &&
        (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
         errno == EINPROGRESS);
    if (started) {
        FSocketState = ssOpen;
        return;
    }
    // Closed before the report, so that the error handler finds the component closed.
    const int err = errno;
    SelectEvents(0);
    ::close(socket);
    FLocalSocket = -1;
    ReportSocketError(WinsockErrorFromErrno(err));
}

void TNetClient::Close() {
    if (FSocketState == ssNotStarted || FSocketState == ssClosed)
        return;
    SelectEvents(0);
    ShutdownSocket(FLocalSocket);
    if (FLocalSocket == -1)
        FSocketState = ssClosed;
}

QString TNetClient::Read() {
    const QByteArray bytes = ReceiveText(FLocalSocket, 0);
    ArmReadNotifier();
    return QString::fromLatin1(bytes);
}

QString TNetClient::EndReceiving() {
    if (FSocketState != ssConnected)
        return {};
    if (::shutdown(FLocalSocket, SHUT_RDWR) != 0 && errno != ENOTCONN)
        ReportSocketError(WinsockErrorFromErrno(errno));
    // What the system holds is bounded by the receive buffer: nothing joins it after the shutdown.
    // The reading ends at the end of what was received, or at the reset a late segment brought.
    QByteArray received;
    for (;;) {
        const ssize_t n = ::recv(FLocalSocket, FReadBuffer.data(), FReadBuffer.size(), 0);
        if (n <= 0)
            break;
        received.append(FReadBuffer.data(), qsizetype(n));
    }
    // All that the peer counts as delivered has been read: the close resets the connection, so that
    // a peer waiting for room to send learns of the end at once instead of from its timeouts.
    const linger reset = {1, 0};
    if (::setsockopt(FLocalSocket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) != 0)
        ReportSocketError(WinsockErrorFromErrno(errno));
    return QString::fromLatin1(received);
}

void TNetClient::SocketWindowProc(int Socket, int Event, int Error) {
    if (FSocketState == ssClosed)
        return;
    switch (Event) {
    case FD_READ:
        HandleReadEvent(Socket, Error);
        break;
    case FD_CONNECT:
        HandleConnectEvent(Socket, Error);
        break;
    case FD_CLOSE:
        HandleCloseEvent(Socket, Error);
        break;
    default:
        if (Error != 0)
            ReportSocketError(Error);
        break;
    }
}

void TNetClient::HandleConnectEvent(int Socket, int Error) {
    if (Error != 0) {
        // No further notification comes for a failed connect; the socket stays in ssOpen until
        // it is closed.
        ReportSocketError(Error);
        return;
    }
    SelectEvents(FD_READ | FD_CLOSE);
    if (FOnConnect)
        FOnConnect(this, Socket);
    // The handler may have closed the link already.
    if (FSocketState == ssOpen)
        FSocketState = ssConnected;
}

void TNetClient::HandleReadEvent(int Socket, int Error) {
    if (Error != 0) {
        ReportSocketError(Error);
        return;
    }
    if (FOnData)
        FOnData(this, Socket);
}

void TNetClient::HandleCloseEvent(int Socket, int Error) {
    // A close with "network down" is reported, and the connection is over all the same: no
    // notification comes for it any more, so it is closed like any other.
    if (Error == WSAENETDOWN)
        ReportSocketError(Error);
    if (FOnClose)
        FOnClose(this, Socket);
    Close();
}

void TNetClient::SelectEvents(int Events) {
    FSelectedEvents = Events;
    if (Events == 0) {
        // Notifiers may be in the middle of delivering; they go once control is back in the loop.
        for (QSocketNotifier** notifier : {&FReadNotifier, &FWriteNotifier}) {
            if (*notifier) {
                (*notifier)->setEnabled(false);
                (*notifier)->deleteLater();
                *notifier = nullptr;
            }
        }
        return;
    }
    if (!FReadNotifier) {
        FReadNotifier = new QSocketNotifier(FLocalSocket, QSocketNotifier::Read, this);
        FReadNotifier->setEnabled(false);
        connect(FReadNotifier, &QSocketNotifier::activated, this, &TNetClient::SocketReadable);
        FWriteNotifier = new QSocketNotifier(FLocalSocket, QSocketNotifier::Write, this);
        FWriteNotifier->setEnabled(false);
        connect(FWriteNotifier, &QSocketNotifier::activated, this, &TNetClient::SocketWritable);
    }
    FWriteNotifier->setEnabled((Events & FD_CONNECT) != 0);
    ArmReadNotifier();
}

// Reading is watched only once the connection stands and while it is not paused; like the
// platform's notifications, after a data notification the next one comes only when the data has
// been read.
void TNetClient::ArmReadNotifier() {
    if (FReadNotifier)
        FReadNotifier->setEnabled(!FReadPaused && (FSelectedEvents & FD_CONNECT) == 0 &&
                                  (FSelectedEvents & (FD_READ | FD_CLOSE)) != 0);
}

void TNetClient::SetReadPaused(bool Paused) {
    if (Paused == FReadPaused)
        return;
    FReadPaused = Paused;
    ArmReadNotifier();
}

// Readable means data waits, or the peer closed (orderly or not). The close is told only when
// every byte before it has been read.
void TNetClient::SocketReadable() {
    if (!FReadNotifier || !FReadNotifier->isEnabled())
        return;
    FReadNotifier->setEnabled(false);
    const int socket = FLocalSocket;
    char probe = 0;
    const ssize_t n = ::recv(socket, &probe, 1, MSG_PEEK);
    if (n > 0) {
        SocketWindowProc(socket, FD_READ, 0);
    } else if (n == 0) {
        SocketWindowProc(socket, FD_CLOSE, 0);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        ArmReadNotifier();
    } else {
        SocketWindowProc(socket, FD_CLOSE, WinsockErrorFromErrno(errno));
    }
}

void TNetClient::SocketWritable() {
    if (!FWriteNotifier || !FWriteNotifier->isEnabled())
        return;
    FWriteNotifier->setEnabled(false);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(FLocalSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    SocketWindowProc(FLocalSocket, FD_CONNECT, error == 0 ? 0 : WinsockErrorFromErrno(error));
}
