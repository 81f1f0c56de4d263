#pragma once

#include <QString>
#include <QStringList>

// Where this user's local sockets lie. A socket's whole path must fit in a socket address (107
// bytes), which a long temporary folder (a folder under /run, a home folder) does not leave room
// for; so a socket lies in the first of the user's runtime folder, the temporary folder and /tmp
// where its path fits and that the user may make sockets in. A process that connects tries the
// same folders in the same order.
namespace localsockets {

// The longest path a socket address holds.
inline constexpr int kMaxPathBytes = 107;

// The folders a socket may lie in, in the order they are taken: XDG_RUNTIME_DIR, the temporary
// folder (TMPDIR, else /tmp), /tmp; each once, only absolute paths.
QStringList folders();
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
// Why a socket named name can lie in none of folders(): one line, with a clause per folder.
QString noFolderText(const QString& name);

} // namespace localsockets
