/*
 * Lets a starting instance find one that is already running and bring it to the front. The server
 * side holds a lock file, stores its hidden window's handle in a registry value and answers
 * messages sent to that window. The client side posts messages to another window in the order
 * Probe, ProbeAnswer, Confirm, ConfirmAnswer. Each post carries the sender's handle in wParam and
 * the step in lParam, so every answer goes back to the sender. When the confirmation comes from a
 * window other than ServerAppHandle, the client asks that window to come forward and reports a
 * duplicate through OnDublura.
 */
#include "core/appdublu.h"

#include "platform/files/filelock.h"
#include "platform/ipc/hiddenwindow.h"
#include "platform/registry/registry.h"

#include <cstring>

namespace {

// These values travel in lParam of AppDubluMessage, and both sides must use the same numbers.
enum Step : quint32 { Probe = 10, ProbeAnswer = 11, Confirm = 12, ConfirmAnswer = 13, ComeToFront = 14 };

} // namespace

// ------------------------------------------------------------------ server

TAppDubluServer::TAppDubluServer(QObject* owner) : QObject(owner) {
    HiddenWindow::removeLeftovers();
    m_window = new HiddenWindow(this);
    connect(m_window, &HiddenWindow::received, this, &TAppDubluServer::WndProc);
}

// The value is removed whether Start or Verifica wrote it, so an instance that ends while it
// still waits leaves no stale value behind; one that never wrote it finds another window there.
TAppDubluServer::~TAppDubluServer() {
    // A handle of 0 means there is no window, and Start writes nothing to the registry in that
    // case.
    if (AppHandle() != 0) {
        Registry reg;
        if (reg.openKey(keyPath(), false))
            reg.deleteIntegerIf(NumeApp, AppHandle());
    }
    m_window->release();
}

quint32 TAppDubluServer::AppHandle() const {
    return m_window->handle();
}

QString TAppDubluServer::windowProblem() const {
    return m_window->problem();
}

QString TAppDubluServer::keyPath() const {
    // A non-empty IDApp gets its own subkey, so instances with different ids use separate values.
    return IDApp.isEmpty() ? QStringLiteral("\\SOFTWARE\\VizUdir")
                           : QStringLiteral("\\SOFTWARE\\VizUdir\\") + IDApp;
}

quint32 TAppDubluServer::Verifica() {
    if (AppHandle() == 0)
        throw RegistryError("no window to register");
    Registry reg;
    if (!reg.openKey(keyPath(), true))
        throw RegistryError("cannot open the registry key");
    // An empty NumeApp is only read, never claimed, and gives 0 when no integer is stored there.
    if (NumeApp.isEmpty())
        return reg.readInteger(NumeApp).value_or(0);
    quint32 data = 0;
    // Both Written and FoundInteger return what claimInteger left in data. A text value gives 0,
    // and only Failed throws.
    switch (reg.claimInteger(NumeApp, AppHandle(), data)) {
    case Registry::Claim::Written:
    case Registry::Claim::FoundInteger:
        return data;
    case Registry::Claim::FoundText:
        return 0;
    case Registry::Claim::Failed:
        break;
    }
    throw RegistryError("cannot read or write the registry value");
}

QString TAppDubluServer::lockFileName() const {
    return Registry::defaultFileName() + QStringLiteral(".instance-") +
           (IDApp.isEmpty() ? QStringLiteral("VizUdir") : IDApp);
}

bool TAppDubluServer::Start() {
    // Once started, further calls return true without locking or writing again.
    if (FPornit)
        return true;
    if (!m_lock)
        m_lock = std::make_unique<FileLock>(lockFileName());
    switch (m_lock->tryLock()) {
    case FileLock::Result::Taken:
        break;
    // Another holder of the lock file means another instance, so nothing is written.
    case FileLock::Result::HeldElsewhere:
        return false;
    case FileLock::Result::Failed:
        throw RegistryError("cannot lock " + lockFileName().toStdString() + ": " +
                            std::strerror(m_lock->error()));
    }
    if (AppHandle() != 0) {
        Registry reg;
        if (!reg.openKey(keyPath(), true) || !reg.writeInteger(NumeApp, AppHandle()))
            throw RegistryError("cannot write the registry value");
    }
    FPornit = true;
    return true;
}

void TAppDubluServer::WndProc(quint32 msg, quint32 wParam, quint32 lParam) {
    if (msg != AppDubluMessage)
        return;
    // Every answer is posted to the handle the sender put in wParam.
    switch (lParam) {
    case Probe:
        HiddenWindow::post(wParam, AppDubluMessage, AppHandle(), ProbeAnswer);
        break;
    case Confirm:
        HiddenWindow::post(wParam, AppDubluMessage, AppHandle(), ConfirmAnswer);
        break;
    case ComeToFront:
        emit comeToFront();
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------ client

TAppDubluClient::TAppDubluClient(QObject* owner) : QObject(owner), m_window(new HiddenWindow(this)) {
    connect(m_window, &HiddenWindow::received, this, &TAppDubluClient::WndProc);
}

quint32 TAppDubluClient::AppHandle() const {
    return m_window->handle();
}

void TAppDubluClient::Start(quint32 RHApp, quint32 HApp) {
    ServerAppHandle = HApp;
    RemAppHandle = RHApp;
    Restart();
}

void TAppDubluClient::Restart() {
    // With no remote handle, nothing is posted and the exchange never starts.
    if (RemAppHandle != 0)
        HiddenWindow::post(RemAppHandle, AppDubluMessage, AppHandle(), Probe);
}

void TAppDubluClient::DoDublura() {
    emit OnDublura(this);
}

void TAppDubluClient::WndProc(quint32 msg, quint32 wParam, quint32 lParam) {
    // Posts from any window except the probed one are ignored, so stray messages cannot advance
    // the exchange.
    if (msg != AppDubluMessage || RemAppHandle == 0 || wParam != RemAppHandle)
        return;
    switch (lParam) {
    case ProbeAnswer:
        HiddenWindow::post(RemAppHandle, AppDubluMessage, AppHandle(), Confirm);
        break;
    case ConfirmAnswer:
        // When the probed window is this process's own server window, the exchange only sets
        // AppRaspuns.
        if (RemAppHandle != ServerAppHandle) {
            HiddenWindow::post(RemAppHandle, AppDubluMessage, AppHandle(), ComeToFront);
            dublat = true;
            DoDublura();
        }
        AppRaspuns = true;
        break;
    default:
        break;
    }
}
