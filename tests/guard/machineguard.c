/* Preloaded into every test and every program a test starts: refuses, and writes to the guard's
 * log, what a test must never do to the machine it runs on. A connection to the exchange's
 * default port would reach a real (or simulated) exchange running beside the tests; opening a file
 * in the program folder's Data would read or change the user's own database.
 *
 * LINVARO_GUARD_LOG   the file the refusals are appended to
 * LINVARO_GUARD_PORT  the TCP port no test connects to
 * LINVARO_GUARD_DATA  the folder whose files no test opens
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*connect_fn)(int, const struct sockaddr*, socklen_t);

/* The next definition of name after this one, that of the C library. */
static void next(void* function, const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(function, &found, sizeof found);
}

static void note(const char* what, const char* detail) {
    const char* log = getenv("LINVARO_GUARD_LOG");
    if (!log || !*log)
        return;
    static open_fn real_open;
    if (!real_open)
        next(&real_open, "open");
    const int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[4096 + 256];
    const int n = snprintf(line, sizeof line, "%s (pid %d): %s %s\n", program_invocation_short_name,
                           (int)getpid(), what, detail);
    if (n > 0) {
        const ssize_t written = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
        (void)written;
    }
    close(fd);
}

/* True when path (relative to dirfd or the working folder when not absolute) lies in the
 * forbidden folder. */
static int forbidden(int dirfd, const char* path) {
    const char* data = getenv("LINVARO_GUARD_DATA");
    if (!data || !*data || !path)
        return 0;
    char full[4096];
    if (path[0] == '/') {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char base[2048];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return 0;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t len = readlink(link, base, sizeof base - 1);
            if (len <= 0)
                return 0;
            base[len] = '\0';
        }
        snprintf(full, sizeof full, "%s/%s", base, path);
    }
    const size_t n = strlen(data);
    if (strncmp(full, data, n) != 0 || (full[n] != '/' && full[n] != '\0'))
        return 0;
    note("opened", full);
    errno = EACCES;
    return 1;
}

static mode_t mode_of(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

/* The C library's open or openat named name, unless the guard refuses the path. */
static int guarded(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    if (forbidden(dirfd, path))
        return -1;
    if (strncmp(name, "openat", 6) == 0) {
        openat_fn real;
        next(&real, name);
        return real(dirfd, path, flags, mode);
    }
    open_fn real;
    next(&real, name);
    return real(path, flags, mode);
}

#define GUARDED_OPEN(name, dirfd)                                                                            \
    va_list args;                                                                                            \
    va_start(args, flags);                                                                                   \
    const mode_t mode = mode_of(flags, args);                                                                \
    va_end(args);                                                                                            \
    return guarded(name, dirfd, path, flags, mode)

int open(const char* path, int flags, ...) {
    GUARDED_OPEN("open", AT_FDCWD);
}

int open64(const char* path, int flags, ...) {
    GUARDED_OPEN("open64", AT_FDCWD);
}

int openat(int dirfd, const char* path, int flags, ...) {
    GUARDED_OPEN("openat", dirfd);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    GUARDED_OPEN("openat64", dirfd);
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
    const char* guarded = getenv("LINVARO_GUARD_PORT");
    if (guarded && address) {
        int port = -1;
        if (address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in))
            port = ntohs(((const struct sockaddr_in*)address)->sin_port);
        else if (address->sa_family == AF_INET6 && length >= sizeof(struct sockaddr_in6))
            port = ntohs(((const struct sockaddr_in6*)address)->sin6_port);
        if (port > 0 && port == atoi(guarded)) {
            note("connected to port", guarded);
            errno = ECONNREFUSED;
            return -1;
        }
    }
    static connect_fn real;
    if (!real)
        next(&real, "connect");
    return real(fd, address, length);
}
