#pragma once

#include <QString>
#include <QStringList>

// Where this user's local sockets lie. A socket's whole path must fit in a socket address, which a
// long temporary folder (a folder under /run, a home folder) does not leave room for; so a socket
// lies in the first of folders() where its path fits and that the user may make sockets in. A
// process that connects looks in every one of them, so that starts from environments that differ
// (a desktop session, a terminal opened with su or ssh) still find each other's sockets.
namespace localsockets {

// The longest path Qt's local sockets take: a socket address holds 108 bytes, and Qt refuses a
// path of 107 or more.
inline constexpr int kMaxPathBytes = 106;

// The folders a socket may lie in, in the order they are taken: XDG_RUNTIME_DIR, the user's
// standard runtime folder where it exists, the temporary folder (TMPDIR, else /tmp), /tmp; each
// once, only absolute paths.
QStringList folders();
// The user's standard runtime folder, /run/user/<uid>, whether or not it exists.
// LINVARO_USER_RUNTIME_ROOT, when set, takes the place of /run/user: the tests keep to folders of
// their own with it.
QString standardRuntimeFolder();
// The path of name in folder.
QString pathIn(const QString& folder, const QString& name);
// The path fits in a socket address.
bool fits(const QString& path);
// Why a socket named name (which may hold a folder of its own, "a/b") cannot lie in folder, or
// nothing when it can: its path does not fit, or folder is not a folder the user may make
// sockets in (one the process may write in, the user's own or one with the sticky bit, as /tmp,
// so that no other user may replace them).
QString problem(const QString& folder, const QString& name);
// The first of folders() where a socket named name can lie; empty when none.
QString folderFor(const QString& name);
// "no folder can hold a local socket (<folder>: <why>; ...)", one clause per folder.
QString noFolderText(const QStringList& clauses);
// Why a socket named name can lie in none of folders(): noFolderText with problem() of each.
QString noFolderText(const QString& name);

} // namespace localsockets
