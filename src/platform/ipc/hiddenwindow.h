#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// A hidden window that other processes of the same user can post messages to, known to them
// only by its 32-bit handle (for instance through the registry). It is a local server listening
// on a socket named after the user and the handle, in the first folder of localsockets that can
// hold it; a post connects to that name in each of those folders in turn and writes the message
// number, wParam and lParam. Where no folder can hold it (see localsockets::noFolderText) there
// is no window.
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

    // Hands the message to the window's connection. True when a window listens on the handle;
    // false, with the message lost, when none does. Returns quickly in both cases.
    static bool post(quint32 handle, quint32 msg, quint32 wParam, quint32 lParam);

    // The name of the window's socket file.
    static QString serverName(quint32 handle);
    // The socket file a window with the handle listens on when it is made now; empty when no
    // folder can hold it.
    static QString socketFile(quint32 handle);

    // Removes the socket files that windows of this user left behind when their process ended
    // without closing them (killed, crashed), in every folder a window may listen in: each socket
    // file of this user's windows that the user owns, whose connection is refused and whose
    // process no longer runs. Never a live window's, never another user's.
    static void removeLeftovers();

signals:
    void received(quint32 msg, quint32 wParam, quint32 lParam);

private:
    // Listens as the given handle; a socket file left by a process that died is removed first,
    // a live window on that handle makes it fail, and so does having no folder that can hold its
    // socket.
    bool listenAs(quint32 handle);
    void acceptConnections();
    void readMessages(QLocalSocket* connection);

    QLocalServer* m_server = nullptr;
    QList<QLocalSocket*> m_connections;
    quint32 m_handle = 0;

    friend class TestPlatformIpc;
};
