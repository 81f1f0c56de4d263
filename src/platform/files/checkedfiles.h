#pragma once

#include <QByteArray>
#include <QString>

// File writes whose every step is checked, down to the file system's own report: each returns 0
// when done, or the system's error code (errno) of the step that failed.
namespace checkedfiles {

// Appends the bytes to the end of the file, which is made when missing. A write that is cut short
// is taken back, so that the file ends where it ended before.
int append(const QString& path, const QByteArray& bytes);
// Has the file system put what was written to the file on the disk (fsync).
int sync(const QString& path);
// Cuts the file to size bytes.
int resize(const QString& path, qint64 size);
// Writes the bytes as the whole file, made when missing, and has them put on the disk.
int write(const QString& path, const QByteArray& bytes);
// Has the file take size bytes of disk space, written or not (a file missing is made).
int allocate(const QString& path, qint64 size);
// Gives the file the name to, in place of a file of that name (in one step).
int replace(const QString& from, const QString& to);
// Has the file system put the folder's own entries on the disk (fsync of the folder): the names
// made, renamed or removed in it, which the syncs of the files do not cover.
int syncFolder(const QString& path);
int remove(const QString& path);

// The text of an error code.
QString errorText(int error);
// The error code that tells that the disk is full.
bool isNoSpace(int error);

} // namespace checkedfiles
