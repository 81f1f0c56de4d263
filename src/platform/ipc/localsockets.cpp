/*
 * Picks where this user's local sockets may lie. folders() gives the candidate folders in order,
 * problem() tells why one of them cannot hold a given socket name, folderFor() takes the first one
 * without a problem, and noFolderText() gathers each folder's reason into one message. Nothing is
 * cached: every call looks at the environment and the file system again.
 */
#include "platform/ipc/localsockets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace localsockets {

QStringList folders() {
    QStringList list;
    const auto add = [&list](const QString& folder) {
        // An unset variable reads as an empty string, which is not absolute, so it is skipped
        // along with relative paths.
        if (!QDir::isAbsolutePath(folder))
            return;
        const QString clean = QDir::cleanPath(folder);
        // Duplicates are compared after cleaning. With TMPDIR unset the temporary folder is /tmp,
        // so the later "/tmp" adds nothing.
        if (!list.contains(clean))
            list << clean;
    };
    add(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (const QString standard = standardRuntimeFolder(); QFileInfo(standard).isDir())
        add(standard);
    add(QDir::tempPath());
    add(QStringLiteral("/tmp"));
    return list;
}

QString standardRuntimeFolder() {
    QString root = qEnvironmentVariable("LINVARO_USER_RUNTIME_ROOT");
    if (root.isEmpty())
        root = QStringLiteral("/run/user");
    return pathIn(root, QString::number(::getuid()));
}

QString pathIn(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool fits(const QString& path) {
    // This counts bytes in the file-name encoding, not characters, so a folder with non-ASCII
    // names can pass the limit with fewer than 106 characters.
    return QFile::encodeName(path).size() <= kMaxPathBytes;
}

QString problem(const QString& folder, const QString& name) {
    const QString path = pathIn(folder, name);
    // The length is tested before the folder is looked at, so a missing folder with too long a
    // path reports the length.
    if (!fits(path))
        return QStringLiteral("too long for a socket address (%1 bytes with the socket's name, at most %2)")
            .arg(QFile::encodeName(path).size())
            .arg(kMaxPathBytes);
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat st = {};
    if (::stat(encoded.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    // In a folder others may write in, only the sticky bit keeps them from replacing a socket.
    if (st.st_uid != ::geteuid() && (st.st_mode & S_ISVTX) == 0)
        return QStringLiteral("another user's folder");
    if (::access(encoded.constData(), W_OK | X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

QString folderFor(const QString& name) {
    for (const QString& folder : folders()) {
        if (problem(folder, name).isEmpty())
            return folder;
    }
    return {};
}

QString noFolderText(const QStringList& clauses) {
    return QStringLiteral("no folder can hold a local socket (%1)").arg(clauses.join(QStringLiteral("; ")));
}

QString noFolderText(const QString& name) {
    QStringList clauses;
    for (const QString& folder : folders())
        clauses << folder + QStringLiteral(": ") + problem(folder, name);
    return noFolderText(clauses);
}

} // namespace localsockets
