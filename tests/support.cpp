#include "support.h"

#include "core/appcontext.h"
#include "core/callrow.h"
#include "core/logging.h"
#include "core/paramstore.h"
#include "platform/ipc/hiddenwindow.h"
#include "platform/ipc/localsockets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace {

// When process pid started, in clock ticks after boot, read from /proc with system calls only;
// 0 when there is no such process.
unsigned long long startTime(pid_t pid) {
    char path[32] = "/proc/";
    char digits[16];
    int n = 0;
    for (pid_t v = pid; v > 0 && n < int(sizeof digits); v /= 10)
        digits[n++] = char('0' + v % 10);
    size_t at = 6;
    while (n > 0)
        path[at++] = digits[--n];
    const char tail[] = "/stat";
    for (char c : tail)
        path[at++] = c;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return 0;
    // The name in brackets may hold anything; the fields after it are counted from its end. The
    // start time is the 22nd field, the 20th after the name.
    ssize_t i = size - 1;
    while (i > 0 && text[i] != ')')
        --i;
    int field = 0;
    for (++i; i < size && field < 20; ++i)
        if (text[i] == ' ')
            ++field;
    unsigned long long value = 0;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + unsigned(text[i] - '0');
    return value;
}

// What the warden is told, each in a single write, which a pipe keeps whole up to PIPE_BUF bytes:
// the process group of a helper, or a file system the test mounted, its folder's path following.
struct WardenNote {
    enum Kind : int { Group, Mount };
    Kind kind;
    pid_t group;
    // Of a mount: the device of the mounted file system, as stat tells it of the folder, and the
    // bytes of the folder's path.
    dev_t device;
    unsigned pathBytes;
};

// Reads exactly size bytes, with system calls only; false at the end of the pipe.
bool readWhole(int fd, void* to, size_t size) {
    auto* at = static_cast<char*>(to);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// The warden: a process of the test's own that outlives it by a moment only. Every helper writes
// its process id, which is also its process group, into a pipe whose writing end only the test
// keeps; the pipe closes when the test ends, however it ends, and the warden then kills every
// group it was given. A process id comes free when its process and group are gone, and another
// test's helper may have it by then: a group is killed only while its first process is the one
// that was given, or gone with members of its group left, whose id is not given out again.
// Then it unmounts the file systems it was told of that are still mounted where they were, at
// once or, while the helpers just killed still hold files on them, detached from their folders.
// Forked from the test, it lives in the test's mount namespace, where they were mounted.
// Returns the writing end, -1 when there is no warden.
int warden() {
    static const int fd = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return -1;
        }
        if (pid > 0) {
            ::close(fds[0]);
            return fds[1];
        }
        // The child of a process with threads: system calls only. It keeps none of the test's
        // files (its output in particular) and outlasts a signal sent to the test's whole group.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE})
            ::sigaction(s, &ignore, nullptr);
        ::dup2(fds[0], STDIN_FILENO);
        ::close_range(STDOUT_FILENO, ~0U, 0);
        struct Group {
            pid_t id;
            unsigned long long started;
        };
        static Group groups[4096];
        // Still the helper's group: its first process is the helper, or is gone.
        const auto ours = [](const Group& g) {
            const unsigned long long started = startTime(g.id);
            return started == 0 || started == g.started;
        };
        struct Mount {
            dev_t device;
            char path[PATH_MAX];
        };
        static Mount mounts[32];
        // Still the file system that was mounted there.
        const auto mounted = [](const Mount& m) {
            struct stat st = {};
            return ::stat(m.path, &st) == 0 && st.st_dev == m.device;
        };
        size_t count = 0;
        size_t mountCount = 0;
        WardenNote note = {};
        while (readWhole(STDIN_FILENO, &note, sizeof note)) {
            if (note.kind == WardenNote::Mount) {
                Mount m = {};
                if (note.pathBytes >= sizeof m.path || !readWhole(STDIN_FILENO, m.path, note.pathBytes))
                    break;
                m.device = note.device;
                // Those the test has unmounted itself make room.
                if (mountCount == std::size(mounts)) {
                    size_t kept = 0;
                    for (size_t i = 0; i < mountCount; ++i)
                        if (mounted(mounts[i]))
                            mounts[kept++] = mounts[i];
                    mountCount = kept;
                }
                if (mountCount < std::size(mounts))
                    mounts[mountCount++] = m;
                continue;
            }
            // A test that runs many short commands: the groups that are gone make room.
            if (count == std::size(groups)) {
                size_t kept = 0;
                for (size_t i = 0; i < count; ++i)
                    if ((::kill(-groups[i].id, 0) == 0 || errno != ESRCH) && ours(groups[i]))
                        groups[kept++] = groups[i];
                count = kept;
            }
            // A helper that is gone already has left nothing it could be told from.
            const unsigned long long started = startTime(note.group);
            if (count < std::size(groups) && started != 0)
                groups[count++] = {note.group, started};
        }
        for (size_t i = 0; i < count; ++i)
            if (ours(groups[i]))
                ::kill(-groups[i].id, SIGKILL);
        for (size_t i = 0; i < mountCount; ++i)
            if (mounted(mounts[i]) && ::umount(mounts[i].path) != 0)
                ::umount2(mounts[i].path, MNT_DETACH);
        ::_exit(0);
    }();
    return fd;
}

// Tells the warden of the file system just mounted on the folder where (an absolute path), which
// it unmounts should the test end with it still mounted.
void tellWardenOfMount(const QByteArray& where) {
    struct stat st = {};
    const int fd = warden();
    if (fd < 0 || ::stat(where.constData(), &st) != 0)
        return;
    const WardenNote note = {WardenNote::Mount, 0, st.st_dev, unsigned(where.size())};
    QByteArray bytes(reinterpret_cast<const char*>(&note), sizeof note);
    bytes += where;
    if (bytes.size() <= PIPE_BUF) {
        [[maybe_unused]] const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    }
}

// The mount namespace of this process, a name like "mnt:[4026531841]"; empty when unknown.
QByteArray mountNamespace() {
    char name[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/mnt", name, sizeof name - 1);
    return n > 0 ? QByteArray(name, n) : QByteArray();
}

struct HelperLog {
    QString name;
    QString path;
};

std::vector<HelperLog>& helperLogs() {
    static std::vector<HelperLog> logs;
    return logs;
}

QString newHelperLog(const QString& name) {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/linvaro-helpers-XXXXXX"));
    auto& logs = helperLogs();
    logs.push_back({name, dir.filePath(QStringLiteral("%1-%2.log").arg(logs.size() + 1).arg(name))});
    return logs.back().path;
}

// What the exception being handled is: its type and message.
QString uncaughtExceptionText() {
    QString type = QStringLiteral("of unknown type");
    if (const std::type_info* info = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* name = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
        type = QString::fromLatin1(status == 0 ? name : info->name());
        std::free(name);
    }
    return type + QStringLiteral(": ") + currentErrorText();
}

// An exception that nothing caught (in a test function, a slot, a thread of the code under test)
// fails the test with its message, rather than aborting it.
[[noreturn]] void failOnUncaughtException() {
    if (std::current_exception())
        std::fprintf(stderr, "FAIL!  : an exception left the test: %s\n",
                     qPrintable(uncaughtExceptionText()));
    else
        std::fprintf(stderr, "FAIL!  : the test was terminated\n");
    support::printHelperLogs();
    std::fflush(stderr);
    std::_Exit(1);
}

[[maybe_unused]] const std::terminate_handler previousTerminateHandler =
    std::set_terminate(failOnUncaughtException);

} // namespace

namespace support {

QString shippedMainDatabase() {
    return QStringLiteral(LINVARO_SHIPPED_DB);
}

QString makeProgramFolder(const QString& dir, bool withData, bool withMainDatabase) {
    const QString folder = QDir(dir).absolutePath() + QLatin1Char('/');
    if (withData) {
        QDir().mkpath(folder + QStringLiteral("Data"));
        if (withMainDatabase)
            QFile::copy(shippedMainDatabase(), folder + QStringLiteral("Data/MainDatabase.dbe"));
    }
    return folder;
}

QString makeWritableProgramFolder(const QString& dir) {
    const QString folder = makeProgramFolder(dir);
    QFile(folder + QStringLiteral("Data/MainDatabase.dbe"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return folder;
}

bool keepOffTheExchange(const QString& folder) {
    try {
        db::Database d;
        d.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
        d.open();
        return ParamStore(d).SetParam_String(QStringLiteral("Port Kavro"), QStringLiteral("0"));
    } catch (const db::DbError& e) {
        qWarning("Cannot set the exchange port in %s: %s", qPrintable(folder), qPrintable(e.message()));
        return false;
    }
}

bool storeAudio(Storage& st, const QString& id, const QString& line, const QByteArray& bytes) {
    const QString source = st.AppFolder + QStringLiteral("source.bin");
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    const QDate day = QDate::fromString(id.left(8), QStringLiteral("yyyyMMdd"));
    try {
        st.pointWriter(st.Tabel3, st.ABSDatabaseLog1, callrow::audioStorePath(st, day, line),
                       Storage::audioStoreName(day));
        st.Tabel3.append();
        st.Tabel3.setValue(QStringLiteral("C0"), id);
        st.Tabel3.loadBlobFromFile(QStringLiteral("C1"), source);
        st.Tabel3.post();
        st.Tabel3.close();
        st.ABSDatabaseLog1.close();
    } catch (const db::DbError& e) {
        qWarning("Cannot store the audio of %s: %s", qPrintable(id), qPrintable(e.message()));
        return false;
    }
    return QFile::remove(source);
}

void closeDialog(QDialog& dialog, QAbstractButton* cancel, const QString& how) {
    if (how == QLatin1String("cancel"))
        cancel->click();
    else if (how == QLatin1String("close"))
        dialog.close();
    else
        QTest::keyClick(&dialog, Qt::Key_Escape);
}

MessageBoxes::MessageBoxes() {
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    m_poll.start(20);
}

void useFastWait(QProcessEnvironment& env) {
    env.insert(QStringLiteral("LINVARO_TEST_WAIT_CLOCK_RATE"), QString::number(kFastWaitClockRate));
}

QProcessEnvironment programEnvironment(const QString& registry, Wait wait) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LINVARO_AUDIO"), QStringLiteral("null"));
    env.insert(QStringLiteral("LINVARO_REGISTRY"), registry);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"),
               QFileInfo(registry).absolutePath() + QStringLiteral("/config"));
    if (wait == Wait::Fast)
        useFastWait(env);
    return env;
}

bool copyProgram(const QString& folder, const char* name) {
    return QFile::copy(QStringLiteral(LINVARO_APP_DIR "/") + QLatin1String(name),
                       folder + QLatin1String(name));
}

ProgramFixture::ProgramFixture() {
    open();
}

ProgramFixture::ProgramFixture(const QString& parent) : dir(parent + QStringLiteral("/program-XXXXXX")) {
    open();
}

void ProgramFixture::open() {
    makeWritableProgramFolder(dir.path());
    ctx = std::make_unique<AppContext>(dir.path());
    ctx->storage.ABSDatabase1.open();
    ctx->storage.Traducere.open();
}

ProgramFixture::~ProgramFixture() = default;

Lock::Lock(const QString& path) {
    m_db.setFileName(path);
    m_db.open();
    m_tx.emplace(m_db);
}

void Lock::release() {
    m_tx.reset();
    m_db.close();
}

void ownHelper(QProcess& p, const QString& name, HelperOutput output) {
    const int fd = warden();
    const pid_t test = ::getpid();
    p.setChildProcessModifier([fd, test] {
        // A group of its own, which holds whatever it starts, and the warden told of it before it
        // runs. Killed with the test as well, should the warden be gone: from the main thread,
        // where the tests start their helpers, the signal comes when the test process ends.
        ::setpgid(0, 0);
        const pid_t self = ::getpid();
        if (fd >= 0) {
            const WardenNote note = {WardenNote::Group, self, 0, 0};
            [[maybe_unused]] const ssize_t n = ::write(fd, &note, sizeof note);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test)
            ::_exit(127);
    });
    if (output == HelperOutput::Read)
        return;
    const QString log = newHelperLog(name);
    if (output == HelperOutput::Log)
        p.setStandardOutputFile(log, QIODevice::Append);
    p.setStandardErrorFile(log, QIODevice::Append);
}

void printHelperLogs() {
    for (const HelperLog& log : helperLogs()) {
        QFile f(log.path);
        if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
            continue;
        std::fprintf(stderr, "--- output of %s ---\n%s\n--- end of the output of %s ---\n",
                     qPrintable(log.name), f.readAll().constData(), qPrintable(log.name));
    }
    std::fflush(stderr);
}

int runTests(const std::function<int()>& run) {
    int failures = 1;
    try {
        failures = run();
    } catch (...) {
        std::fprintf(stderr, "FAIL!  : an exception left the test: %s\n",
                     qPrintable(uncaughtExceptionText()));
    }
    if (failures != 0)
        printHelperLogs();
    // A program the test killed leaves the socket files of its windows behind, which in /tmp would
    // outlive the test.
    HiddenWindow::removeLeftovers();
    return failures;
}

ScopedVariable::ScopedVariable(const char* name, const QString& value) : m_name(name) {
    if (qEnvironmentVariableIsSet(name))
        m_before = qgetenv(name);
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, QFile::encodeName(value));
}

ScopedVariable::~ScopedVariable() {
    if (m_before)
        qputenv(m_name, *m_before);
    else
        qunsetenv(m_name);
}

std::optional<QTemporaryDir> ownRuntimeFolder(const QString& below) {
    const QString name = QStringLiteral("runtime-XXXXXX");
    const QString where = localsockets::folderFor(name + QLatin1Char('/') + below);
    if (where.isEmpty())
        return std::nullopt;
    return QTemporaryDir(localsockets::pathIn(where, name));
}

SmallDisk::SmallDisk(const QString& where, qint64 bytes)
    : m_where(QFile::encodeName(QFileInfo(where).absoluteFilePath())),
      m_options("size=" + QByteArray::number(bytes)) {
    if (::mount("linvaro-test", m_where.constData(), "tmpfs", 0, m_options.constData()) == 0) {
        m_mounted = true;
        tellWardenOfMount(m_where);
    } else {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
}

SmallDisk::~SmallDisk() {
    if (m_mounted && ::umount(m_where.constData()) != 0)
        ::umount2(m_where.constData(), MNT_DETACH);
}

bool SmallDisk::setReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return m_mounted &&
           ::mount("linvaro-test", m_where.constData(), "tmpfs", flags, m_options.constData()) == 0;
}

qint64 fillDisk(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return -1;
    for (qint64 chunk : {qint64(1) << 20, qint64(4096), qint64(1)}) {
        const QByteArray bytes(chunk, 'f');
        while (f.write(bytes) == bytes.size()) {
        }
    }
    return f.size();
}

bool chattr(const QString& flag, const QString& path) {
    QProcess p;
    ownHelper(p, QStringLiteral("chattr"));
    p.start(QStringLiteral("chattr"), {flag, path});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

OwnNamespaceRun runRowInOwnNamespace(const QString& why) {
    OwnNamespaceRun run;
    run.skipped = why + QStringLiteral(", neither as this user nor in a user and mount namespace of its own");
    if (qEnvironmentVariableIsSet("LINVARO_TEST_OWN_NAMESPACE"))
        return run;
    QProcess again;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The namespace of the run that starts it, which the row's own is not.
    env.insert(QStringLiteral("LINVARO_TEST_OWN_NAMESPACE"), QString::fromLatin1(mountNamespace()));
    again.setProcessEnvironment(env);
    ownHelper(again, QStringLiteral("unshare"), HelperOutput::Read);
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                             QString::fromLatin1(QTest::currentDataTag()))});
    if (!again.waitForStarted(30000))
        return run;
    const bool finished = again.waitForFinished(200000);
    run.output = QString::fromLocal8Bit(again.readAll());
    if (finished && !run.output.contains(QLatin1String("Totals:")))
        return run;
    run.skipped.clear();
    run.passed = finished && again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0;
    const QStringList skipped = run.output.split(QLatin1Char('\n')).filter(QStringLiteral("SKIP   :"));
    if (!skipped.isEmpty())
        run.skipped = skipped.first().section(QStringLiteral(") "), 1).trimmed();
    return run;
}

bool inOwnMountNamespace() {
    const QByteArray own = mountNamespace();
    const QByteArray starter = qgetenv("LINVARO_TEST_OWN_NAMESPACE");
    return !own.isEmpty() && !starter.isEmpty() && own != starter;
}

} // namespace support
