#include "platform/files/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::FileLock(QString fileName) : m_fileName(std::move(fileName)) {}

FileLock::~FileLock() {
    release();
}

FileLock::Result FileLock::tryLock() {
    if (m_fd >= 0)
        return Result::Taken;
    m_error = 0;
    // A folder that cannot be made fails the open below, with the system's reason.
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    // Not inherited: a program this one starts must not keep the lock after it has ended.
    const int fd = ::open(QFile::encodeName(m_fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = errno;
        return Result::Failed;
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result::HeldElsewhere;
        m_error = error;
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Taken;
}

void FileLock::release() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}
