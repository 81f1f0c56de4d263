#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// A hidden window that other processes of the same user can post messages to, known to them
// only by its 32-bit handle (for instance through the registry). It is a local server listening
// on a socket named after the user and the handle, in the first folder of localsockets that can
// hold it and where the socket layer lets it listen; a post connects to that name in each of those
// folders in turn, to a socket of this user's only, and writes the message number, wParam and
// lParam. Where no folder can hold it there is no window, and problem() says why.
//
// Posted messages arrive asynchronously, from the event loop of the thread that owns the window,
// through received(); messages posted from one process to one window keep their order. A post to
// a handle nobody listens on is lost at once, without an error. Windows and posts belong to the
// GUI thread.
class HiddenWindow : public QObject {
    Q_OBJECT
public:
    // Allocates a handle not in use and starts listening; handle() is 0 when no window could be
    // made.
    explicit HiddenWindow(QObject* parent = nullptr);
    ~HiddenWindow() override;

    quint32 handle() const { return m_handle; }
    // Stops listening and drops the messages not yet delivered; handle() is 0 afterwards.
    void release();

    // Why no window could be made: one clause per folder, the check's reason or the socket
    // layer's; empty while the window listens.
    QString problem() const;

    // Hands the message to the window's connection. True when a window listens on the handle;
    // false, with the message lost, when none does. Returns quickly in both cases.
    static bool post(quint32 handle, quint32 msg, quint32 wParam, quint32 lParam);

    // The name of the window's socket file.
    static QString serverName(quint32 handle);
    // The socket file a window with the handle listens on when it is made now, unless the socket
    // layer refuses that folder; empty when no folder can hold it.
    static QString socketFile(quint32 handle);

    // Removes the socket files that windows of this user left behind when their process ended
    // without closing them (killed, crashed), in every folder a window may listen in: each socket
    // file of this user's windows that the user owns, whose connection is refused and whose
    // process no longer runs. Never a live window's, never another user's.
    static void removeLeftovers();

signals:
    void received(quint32 msg, quint32 wParam, quint32 lParam);

private:
    // Listens as the given handle in the first folder that takes its socket; a socket file left
    // there by a process of this user's that died is removed first. A live window on that handle
    // makes it fail; so does having no folder that takes the socket, which problem() then tells.
    bool listenAs(quint32 handle);
    // Listens at path: nothing when it does, else why not.
    QString listenAt(const QString& path);
    void acceptConnections();
    void readMessages(QLocalSocket* connection);

    QLocalServer* m_server = nullptr;
    QList<QLocalSocket*> m_connections;
    quint32 m_handle = 0;
    QStringList m_problems;

    friend class TestPlatformIpc;
};
