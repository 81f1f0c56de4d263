#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>

class FileLock;
class HiddenWindow;

// The single-instance guard. The running instance keeps the handle of its server's hidden window
// in the registry under "\SOFTWARE\VizUdir\" + IDApp, value NumeApp. A starting instance reads it
// and lets its client exchange posted messages with that window:
//
//   step 10  client -> server   probe        (wParam: the client's window)
//   step 11  server -> client   answer       (wParam: the server's window)
//   step 12  client -> server   confirm      (wParam: the client's window)
//   step 13  server -> client   answer       (wParam: the server's window)
//   step 14  client -> server   come to the front, only when the server is another instance's
//
// The client takes an answer only from the window it asked, so a window of another program that
// echoes whatever it is sent never passes for a running instance.
//
// The registered instance also holds a lock file beside the registry's file for as long as it
// runs, which the system gives up when it ends however it ends. An instance that finds it held
// does not run, whether or not the other one answered: so an instance without a hidden window
// (no folder can hold its socket) still keeps others from running, and is kept from running by
// them, though none can ask it to come to the front.
inline constexpr quint32 AppDubluMessage = 1147;

// The registry key of the guard's value cannot be opened or written.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Registers the running instance and answers the clients of starting ones.
class TAppDubluServer : public QObject {
    Q_OBJECT
public:
    // Removes the socket files that dead hidden windows of this user left behind, then makes its
    // own; AppHandle() is 0 when none could be made.
    explicit TAppDubluServer(QObject* owner = nullptr);
    // Removes the value while it names this instance's window, never another instance's.
    ~TAppDubluServer() override;

    QString IDApp;
    QString NumeApp;

    quint32 AppHandle() const;
    // Why there is no hidden window (see HiddenWindow::problem); empty when there is one.
    QString windowProblem() const;
    bool registered() const { return FPornit; }

    // The window registered for this product. When none is, this instance's own window is
    // registered and returned; reading and writing are one step, so of two instances starting at
    // the same moment exactly one registers. A value that is not a number answers 0, which no
    // window has, as does an empty NumeApp with no such value. Throws RegistryError when the key
    // cannot be opened or written, or there is no hidden window.
    quint32 Verifica();
    // Takes the lock of the running instance and registers this instance's window, replacing
    // whatever the value held; once per instance. False, with nothing registered, when another
    // instance holds the lock. Without a window only the lock is taken, and the value is left as
    // it is. Throws RegistryError as Verifica does, or when the lock file cannot be made.
    bool Start();
    // The lock file of the running instance.
    QString lockFileName() const;

signals:
    // Another instance asked this one to come to the front (step 14).
    void comeToFront();

private:
    QString keyPath() const;
    void WndProc(quint32 msg, quint32 wParam, quint32 lParam);

    bool FPornit = false;
    HiddenWindow* m_window = nullptr;
    std::unique_ptr<FileLock> m_lock;
};

// Asks the window named in the registry whether another instance is there.
class TAppDubluClient : public QObject {
    Q_OBJECT
public:
    explicit TAppDubluClient(QObject* owner = nullptr);

    // Set by the caller, not used by the client itself.
    QString IDApp;
    QString NumeApp;

    // Another instance confirmed.
    bool dublat = false;
    // The server window of the client's own instance.
    quint32 ServerAppHandle = 0;
    // The confirm was answered, by this instance's own server or by another instance's.
    bool AppRaspuns = false;

    // Probes RHApp (step 10) unless it is 0.
    void Start(quint32 RHApp, quint32 HApp);
    // Probes the same window again.
    void Restart();

signals:
    void OnDublura(TAppDubluClient* sender);

protected:
    quint32 AppHandle() const;
    void DoDublura();

    // The window named in the registry.
    quint32 RemAppHandle = 0;

private:
    void WndProc(quint32 msg, quint32 wParam, quint32 lParam);

    HiddenWindow* m_window;
};
