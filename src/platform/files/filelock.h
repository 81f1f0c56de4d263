#pragma once

#include <QString>

// An exclusive lock on a file, held from a successful tryLock() until release() or the object
// goes. The system gives it up when the process ends however it ends (killed, crashed), so a lock
// of a process that has gone never holds anyone back. Locks of two objects on one file exclude
// each other, in one process as between processes; the file itself stays, empty.
class FileLock {
public:
    explicit FileLock(QString fileName);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    enum class Result { Taken, HeldElsewhere, Failed };
    // Takes the lock without waiting; the file and its folder are made when missing. Failed, with
    // the system's error code in error(), when the file cannot be made or opened.
    Result tryLock();
    void release();
    bool locked() const { return m_fd >= 0; }
    int error() const { return m_error; }
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
    int m_fd = -1;
    int m_error = 0;
};
