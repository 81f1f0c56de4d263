#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

#include <netinet/in.h>

class QSocketNotifier;

// Link state of a socket component. ssNotStarted and ssListening are never entered here: there is
// no socket library to start on this platform, and the components only connect.
enum TSocketState { ssNotStarted, ssClosed, ssConnected, ssListening, ssOpen };

// Socket notifications, as the notification entry point takes them.
constexpr int FD_READ = 1;
constexpr int FD_CONNECT = 16;
constexpr int FD_CLOSE = 32;

using TOnError = std::function<void(QObject* Sender, int Error, const QString& Msg)>;
using TOnData = std::function<void(QObject* Sender, int Socket)>;
using TOnConnect = std::function<void(QObject* Sender, int Socket)>;
using TOnClose = std::function<void(QObject* Sender, int Socket)>;

using TReadBuffer = std::array<char, 4096>;

// Non-blocking IPv4 socket with its state, its last error and the error event. Every failure ends
// in ReportSocketError with a Windows Sockets error code (see socketerrors.h).
class TCustomWSocket : public QObject {
    Q_OBJECT
public:
    explicit TCustomWSocket(QObject* Owner = nullptr);
    ~TCustomWSocket() override;

    int LocalSocket() const { return FLocalSocket; }
    TSocketState SocketState() const { return FSocketState; }
    int LastError() const { return FLastError; }

    const TOnError& OnError() const { return FOnError; }
    void SetOnError(TOnError Handler) { FOnError = std::move(Handler); }

protected:
    // Resolves Host (dotted address or host name) and Port (TCP service name or decimal number).
    // A host that does not resolve is reported; a port text that is neither a service name nor a
    // number from 0 to 65535 fails without a report.
    bool GetSockAddrIn(const QString& Host, const QString& Port, sockaddr_in& SockAddrIn);
    void ReportSocketError(int Code);
    // Half-closes the socket and closes it, without reading what is still unread: the system drops
    // that and resets the connection, so that nothing more is taken from the peer. Socket is -1
    // afterwards unless the shutdown failed.
    void ShutdownSocket(int& Socket);
    // One recv of at most 4096 bytes; empty when nothing was received or on a failure (reported,
    // except "would block").
    QByteArray ReceiveText(int Socket, int Flags);

    TReadBuffer FReadBuffer{};
    int FLocalSocket = -1;
    TSocketState FSocketState = ssClosed;
    int FLastError = 0;
    TOnError FOnError;
};

// TCP client that only receives. Its notifications (connect done, data to read, connection closed)
// arrive on the thread that owns it, through socket notifiers in its event loop.
class TNetClient : public TCustomWSocket {
    Q_OBJECT
public:
    explicit TNetClient(QObject* Owner = nullptr);
    ~TNetClient() override;

    QString Host() const { return FHost; }
    void SetHost(const QString& Value) { FHost = Value; }
    QString Port() const { return FPort; }
    void SetPort(const QString& Value) { FPort = Value; }

    void SetOnData(TOnData Handler) { FOnData = std::move(Handler); }
    void SetOnConnect(TOnConnect Handler) { FOnConnect = std::move(Handler); }
    void SetOnClose(TOnClose Handler) { FOnClose = std::move(Handler); }

    // Starts connecting to Host:Port (state ssOpen) when the state is ssClosed; the outcome comes
    // as a connect notification.
    void Open();
    void Close();
    // One receive of at most 4096 bytes, each byte one character (Latin-1).
    QString Read();
    // Ends the connection in both directions and takes all that the system had received for it
    // and the program not yet read (each byte one character). From the shutdown on, the system
    // answers whatever more the peer sends with a reset instead of acknowledging it, so the peer
    // counts as delivered exactly what this returns and what was read before. The state stays
    // ssConnected until Close, which then resets the connection: the peer learns of the end at
    // once, also while it waits for room to send. Empty when nothing waits or the state is not
    // ssConnected.
    QString EndReceiving();
    // While paused, no data notification comes: what the peer sends waits in the system's buffers
    // and then in the peer's own.
    void SetReadPaused(bool Paused);
    bool ReadPaused() const { return FReadPaused; }

    // Where every socket notification arrives: Event is FD_READ, FD_CONNECT or FD_CLOSE, Error
    // its socket error code (0 for none). Ignored while the state is ssClosed.
    void SocketWindowProc(int Socket, int Event, int Error);

private:
    void HandleConnectEvent(int Socket, int Error);
    void HandleReadEvent(int Socket, int Error);
    void HandleCloseEvent(int Socket, int Error);
    // Which notifications the current socket delivers (0: none, and its notifiers go).
    void SelectEvents(int Events);
    void ArmReadNotifier();
    void SocketReadable();
    void SocketWritable();

    QString FHost;
    QString FPort;
    TOnData FOnData;
    TOnConnect FOnConnect;
    TOnClose FOnClose;
    int FSelectedEvents = 0;
    bool FReadPaused = false;
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
};
