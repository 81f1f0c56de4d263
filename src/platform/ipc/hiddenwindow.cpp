#include "platform/ipc/hiddenwindow.h"

#include "platform/ipc/localsockets.h"
#include "platform/ipc/uilog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUi, "linvaro.ui", QtWarningMsg)

namespace {

constexpr qint64 kFrameSize = 3 * sizeof(quint32);
// Connecting to a local socket succeeds or fails at once; the wait only bounds a listener whose
// queue of pending connections is full.
constexpr int kConnectWaitMs = 1000;
constexpr int kExitFlushWaitMs = 1000;
// Handles are the process id shifted left by this many bits, plus a counter.
constexpr int kCounterBits = 10;
constexpr quint32 kCounterMask = (1u << kCounterBits) - 1;

QByteArray frame(quint32 msg, quint32 wParam, quint32 lParam) {
    QByteArray bytes(kFrameSize, Qt::Uninitialized);
    qToLittleEndian(msg, bytes.data());
    qToLittleEndian(wParam, bytes.data() + 4);
    qToLittleEndian(lParam, bytes.data() + 8);
    return bytes;
}

// A socket file of this user's: only such a file may lead to one of this user's windows. Whatever
// else bears the name (another user's socket, planted in a folder all may write in, a link, a
// plain file) is never connected to, listened over or removed.
bool ownSocket(const struct stat& st) {
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

QString notOwnSocketText(const struct stat& st) {
    return S_ISSOCK(st.st_mode) ? QStringLiteral("a socket of user %1, not of this user").arg(st.st_uid)
                                : QStringLiteral("not a socket");
}

// A connection to the socket name in the first folder of localsockets where a window of this user
// listens on it, or nothing when none does. A folder without that socket fails at once; one where
// something else bears its name is passed over with a log line.
QLocalSocket* connectTo(const QString& name, QObject* parent) {
    for (const QString& folder : localsockets::folders()) {
        if (!localsockets::problem(folder, name).isEmpty())
            continue;
        const QString path = localsockets::pathIn(folder, name);
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (!ownSocket(st)) {
            qCWarning(lcUi).noquote() << QStringLiteral("Passed over %1: %2")
                                             .arg(QDir::toNativeSeparators(path), notOwnSocketText(st));
            continue;
        }
        auto* link = new QLocalSocket(parent);
        link->connectToServer(path);
        if (link->waitForConnected(kConnectWaitMs))
            return link;
        delete link;
    }
    return nullptr;
}

// Whether a connection to the socket at path is refused: nothing listens on it any more.
bool refused(const QByteArray& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                        errno == ECONNREFUSED;
    ::close(fd);
    return result;
}

// The sending side of a process: one connection per target window, kept open so that the posts
// to one window travel one stream and keep their order.
class Poster : public QObject {
public:
    explicit Poster(QObject* parent) : QObject(parent) {}

    // At the end of the process, what the kernel did not take yet is handed over before the
    // connections close, so a process may post and quit at once.
    ~Poster() override {
        for (QLocalSocket* link : std::as_const(m_links)) {
            if (link->state() == QLocalSocket::ConnectedState && link->bytesToWrite() > 0)
                link->waitForBytesWritten(kExitFlushWaitMs);
        }
    }

    bool post(quint32 handle, const QByteArray& bytes) {
        // A kept connection may lead to a window that has gone since; its write fails at once and
        // one fresh connection is tried.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QLocalSocket* link = linkTo(handle);
            if (!link)
                return false;
            link->write(bytes);
            link->flush();
            if (link->state() == QLocalSocket::ConnectedState)
                return true;
            drop(handle, link);
        }
        return false;
    }

private:
    QLocalSocket* linkTo(quint32 handle) {
        if (QLocalSocket* link = m_links.value(handle)) {
            if (link->state() == QLocalSocket::ConnectedState)
                return link;
            drop(handle, link);
        }
        QLocalSocket* link = connectTo(HiddenWindow::serverName(handle), this);
        if (!link)
            return nullptr;
        connect(link, &QLocalSocket::disconnected, this, [this, handle, link] { drop(handle, link); });
        m_links.insert(handle, link);
        return link;
    }

    void drop(quint32 handle, QLocalSocket* link) {
        if (m_links.value(handle) == link)
            m_links.remove(handle);
        link->deleteLater();
    }

    QHash<quint32, QLocalSocket*> m_links;
};

Poster* poster() {
    static QPointer<Poster> instance;
    if (!instance && QCoreApplication::instance())
        instance = new Poster(QCoreApplication::instance());
    return instance;
}

} // namespace

HiddenWindow::HiddenWindow(QObject* parent) : QObject(parent) {
    static std::atomic<quint32> counter{0};
    const quint64 pid = static_cast<quint64>(QCoreApplication::applicationPid());
    for (quint32 tries = 0; tries <= kCounterMask; ++tries) {
        const quint32 handle = static_cast<quint32>((pid << kCounterBits) | (++counter & kCounterMask));
        // A handle a live window has is passed over; when no folder takes a window, none will.
        if (handle != 0 && (listenAs(handle) || !m_problems.isEmpty()))
            return;
    }
}

HiddenWindow::~HiddenWindow() {
    release();
}

QString HiddenWindow::serverName(quint32 handle) {
    return QStringLiteral("linvaro-%1-hw-%2").arg(getuid()).arg(handle, 8, 16, QLatin1Char('0'));
}

QString HiddenWindow::socketFile(quint32 handle) {
    const QString name = serverName(handle);
    const QString folder = localsockets::folderFor(name);
    return folder.isEmpty() ? QString() : localsockets::pathIn(folder, name);
}

bool HiddenWindow::post(quint32 handle, quint32 msg, quint32 wParam, quint32 lParam) {
    Poster* p = poster();
    return handle != 0 && p && p->post(handle, frame(msg, wParam, lParam));
}

void HiddenWindow::removeLeftovers() {
    const QString prefix = QStringLiteral("linvaro-%1-hw-").arg(getuid());
    for (const QString& folder : localsockets::folders()) {
        const QStringList names =
            QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Hidden | QDir::Files);
        for (const QString& name : names) {
            bool number = false;
            const quint32 handle = name.mid(prefix.size()).toUInt(&number, 16);
            const QByteArray path = QFile::encodeName(localsockets::pathIn(folder, name));
            struct stat before = {};
            if (!number || ::lstat(path.constData(), &before) != 0 || !ownSocket(before) || !refused(path))
                continue;
            // A process that still runs may be about to listen on a socket it has only just made.
            if (::kill(pid_t(handle >> kCounterBits), 0) == 0 || errno != ESRCH)
                continue;
            struct stat now = {};
            if (::lstat(path.constData(), &now) == 0 && now.st_dev == before.st_dev &&
                now.st_ino == before.st_ino)
                ::unlink(path.constData());
        }
    }
}

QString HiddenWindow::problem() const {
    return m_problems.isEmpty() ? QString() : localsockets::noFolderText(m_problems);
}

bool HiddenWindow::listenAs(quint32 handle) {
    release();
    m_problems.clear();
    const QString name = serverName(handle);
    if (const std::unique_ptr<QLocalSocket> live(connectTo(name, nullptr)); live)
        return false;
    QStringList problems;
    for (const QString& folder : localsockets::folders()) {
        QString why = localsockets::problem(folder, name);
        if (why.isEmpty())
            why = listenAt(localsockets::pathIn(folder, name));
        if (why.isEmpty()) {
            m_handle = handle;
            return true;
        }
        problems << folder + QStringLiteral(": ") + why;
    }
    m_problems = problems;
    return false;
}

QString HiddenWindow::listenAt(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st = {};
    if (::lstat(encoded.constData(), &st) == 0) {
        if (!ownSocket(st))
            return QStringLiteral("its socket's name is taken by %1").arg(notOwnSocketText(st));
        // Nobody answers on the name: a socket file of this user's still there is a dead
        // process's leftover.
        ::unlink(encoded.constData());
    }
    // Not a child: release() may run inside a delivery, so the server and its connections are
    // only ever deleted later.
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        const QString why = server->errorString().remove(QStringLiteral("QLocalServer::listen: "));
        return why.isEmpty() ? QStringLiteral("the socket layer refused it") : why;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &HiddenWindow::acceptConnections);
    m_server = server.release();
    return {};
}

void HiddenWindow::release() {
    for (QLocalSocket* connection : std::exchange(m_connections, {})) {
        connection->disconnect(this);
        connection->abort();
        connection->deleteLater();
    }
    if (m_server) {
        m_server->disconnect(this);
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    m_handle = 0;
}

void HiddenWindow::acceptConnections() {
    QPointer<HiddenWindow> self(this);
    while (self && m_server) {
        QLocalSocket* connection = m_server->nextPendingConnection();
        if (!connection)
            return;
        m_connections.append(connection);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] { readMessages(connection); });
        connect(connection, &QLocalSocket::disconnected, this, [this, connection] {
            QPointer<HiddenWindow> guard(this);
            readMessages(connection);
            if (guard && m_connections.removeOne(connection))
                connection->deleteLater();
        });
        readMessages(connection);
    }
}

void HiddenWindow::readMessages(QLocalSocket* connection) {
    QPointer<HiddenWindow> self(this);
    while (self && m_connections.contains(connection) && connection->bytesAvailable() >= kFrameSize) {
        char raw[kFrameSize];
        connection->read(raw, kFrameSize);
        emit received(qFromLittleEndian<quint32>(raw), qFromLittleEndian<quint32>(raw + 4),
                      qFromLittleEndian<quint32>(raw + 8));
    }
}
