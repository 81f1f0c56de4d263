/*
 * Wraps POSIX file calls so that every result is checked. Each entry point opens its own
 * Descriptor, which retries an interrupted open and closes on every early return. It then does its
 * work and returns 0 or an errno value. Those that must reach the disk end with syncAndClose, so a
 * failing fsync or close becomes the result. append does not fsync; sync does that separately.
 * allocate falls back to writing zeros where the file system cannot reserve space.
 */
#include "platform/files/checkedfiles.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace checkedfiles {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// An open file descriptor, closed when it goes; a failing close is reported by close().
class Descriptor {
public:
    Descriptor(const QString& path, int flags) {
        do {
            // Retried while a signal interrupts the open. The mode applies only when O_CREAT makes
            // the file, and O_CLOEXEC keeps started programs from inheriting the descriptor.
            m_fd = ::open(native(path).constData(), flags | O_CLOEXEC, 0644);
        } while (m_fd < 0 && errno == EINTR);
        // errno is read right after the loop, before anything else can overwrite it.
        m_error = m_fd < 0 ? errno : 0;
    }
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int fd() const { return m_fd; }
    int error() const { return m_error; }
    int close() {
        const int fd = m_fd;
        m_fd = -1;
        // An interrupted close counts as done. m_fd is cleared first, so the destructor does not
        // close the descriptor again.
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }
    // Has what was written put on the disk (fsync), then closes.
    int syncAndClose() { return ::fsync(m_fd) == 0 ? close() : errno; }

private:
    int m_fd = -1;
    int m_error = 0;
};

int writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, and the loop resumes after the last byte taken.
        // For example, 10 bytes taken of 25 leave 15 for the next call.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that takes nothing would loop forever, so it ends as an I/O error.
        if (n == 0)
            return EIO;
        p += n;
        left -= n;
    }
    return 0;
}

} // namespace

int append(const QString& path, const QByteArray& bytes) {
    Descriptor f(path, O_WRONLY | O_APPEND | O_CREAT);
    if (f.error())
        return f.error();
    // The size before writing is the point a failed write is cut back to.
    struct stat st {};
    if (::fstat(f.fd(), &st) != 0)
        return errno;
    if (const int error = writeAll(f.fd(), bytes)) {
        // Truncation is retried only on interruption. Its own failure is not reported; the write's
        // error is.
        while (::ftruncate(f.fd(), st.st_size) != 0 && errno == EINTR) {
        }
        return error;
    }
    // A failing close is the result, so an error the file system reports late still fails the
    // call.
    return f.close();
}

int sync(const QString& path) {
    Descriptor f(path, O_WRONLY);
    if (f.error())
        return f.error();
    return f.syncAndClose();
}

int resize(const QString& path, qint64 size) {
    Descriptor f(path, O_WRONLY);
    if (f.error())
        return f.error();
    int error = 0;
    // ftruncate's outcome becomes 0 or errno, and the loop repeats only while that is EINTR.
    while ((error = ::ftruncate(f.fd(), off_t(size)) == 0 ? 0 : errno) == EINTR) {
    }
    if (error)
        return error;
    return f.syncAndClose();
}

int write(const QString& path, const QByteArray& bytes) {
    Descriptor f(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (f.error())
        return f.error();
    if (const int error = writeAll(f.fd(), bytes))
        return error;
    return f.syncAndClose();
}

int allocate(const QString& path, qint64 size) {
    Descriptor f(path, O_WRONLY | O_CREAT);
    if (f.error())
        return f.error();
    // posix_fallocate returns its error code instead of setting errno.
    int error = ::posix_fallocate(f.fd(), 0, off_t(size));
    if (error == EOPNOTSUPP || error == EINVAL) {
        // A file system that cannot set space aside gets the bytes written out.
        const QByteArray zeros(1 << 16, '\0');
        // The file is first cut to empty, so the zeros start at byte 0.
        error = ::ftruncate(f.fd(), 0) == 0 ? 0 : errno;
        // Written in 64 KiB pieces with the last one shortened: size 100000 gives 65536 and then
        // 34464 bytes. Size 0 writes nothing.
        for (qint64 done = 0; !error && done < size; done += zeros.size())
            error = writeAll(f.fd(), zeros.left(qsizetype(qMin<qint64>(zeros.size(), size - done))));
    }
    if (error)
        return error;
    return f.syncAndClose();
}

int replace(const QString& from, const QString& to) {
    return std::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

int syncFolder(const QString& path) {
    Descriptor f(path, O_RDONLY | O_DIRECTORY);
    if (f.error())
        return f.error();
    return f.syncAndClose();
}

int remove(const QString& path) {
    // A file that is already missing counts as removed.
    return ::unlink(native(path).constData()) == 0 || errno == ENOENT ? 0 : errno;
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isNoSpace(int error) {
    // A full quota counts as a full disk.
    return error == ENOSPC || error == EDQUOT;
}

} // namespace checkedfiles
