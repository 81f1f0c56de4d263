#pragma once

#include "platform/db/database.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class AppContext;
class Storage;
class QAbstractButton;
class QDialog;

namespace support {

// The shipped main database as the build made it; never the program folder's copy, which holds
// the user's settings.
QString shippedMainDatabase();
// Makes dir a program folder like a new installation: Data/MainDatabase.dbe copied from the
// shipped one (only the folder Data without withMainDatabase, nothing at all without withData).
// Returns the folder's path, ending with '/'.
QString makeProgramFolder(const QString& dir, bool withData = true, bool withMainDatabase = true);

// makeProgramFolder with a main database its owner may write, whatever the mode of the shipped file.
QString makeWritableProgramFolder(const QString& dir);

// Points the exchange link of the program in folder at port 0, where nothing listens, so a test's
// program never takes call records from an exchange (or simulated one) running on the default port.
// False when the folder's main database could not be written.
[[nodiscard]] bool keepOffTheExchange(const QString& folder);

// Stores bytes as the audio of recording id in the audio store of line and of the day the id
// begins with, as the intake does (from a file); false when it could not be stored.
[[nodiscard]] bool storeAudio(Storage& st, const QString& id, const QString& line, const QByteArray& bytes);

// Closes dialog the way how names: "cancel" clicks cancel, "close" closes the window, anything
// else presses Escape.
void closeDialog(QDialog& dialog, QAbstractButton* cancel, const QString& how);

// Closes every message box shown while it lives as soon as it is seen, and keeps its text.
class MessageBoxes {
public:
    MessageBoxes();
    QStringList texts;

private:
    QTimer m_poll;
};

// How many times faster than real time the single-instance wait and the restart plan's minute
// check run in the programs the tests start: the wait's ticks stay in their order and come within
// a few tenths of a second, the minute check comes every 0.6 s.
inline constexpr int kFastWaitClockRate = 100;
enum class Wait { Fast, Real };

// Sets the program's test hook that makes its single-instance wait and its minute check run
// kFastWaitClockRate times faster.
void useFastWait(QProcessEnvironment& env);

// The environment of a program started by a test: no display, the silent sound device, the
// registry file registry with a configuration folder "config" beside it, and a fast
// single-instance wait unless the test is about that wait.
QProcessEnvironment programEnvironment(const QString& registry, Wait wait = Wait::Fast);

// Copies the built program name ("linvaro", "Start") into folder (ending with '/'); false when
// the copy failed.
bool copyProgram(const QString& folder, const char* name);

// Looks at ready every 50 ms, handling events meanwhile, until it holds or ms have passed; the
// time each look takes counts. Unlike QTRY_*, a wait that fails reports at its bound, not at
// three times it, and looks that take long (at an X server, a database) do not stretch it.
template <typename F> bool waitFor(F ready, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (ready())
            return true;
        QTest::qWait(50);
    }
    return ready();
}

// A program folder in a temporary directory (makeWritableProgramFolder) and the context of the
// program started from it, with the main database and the translations open as the main window
// opens them. The directory is made in parent when one is given.
struct ProgramFixture {
    ProgramFixture();
    explicit ProgramFixture(const QString& parent);
    ~ProgramFixture();

    QTemporaryDir dir;
    std::unique_ptr<AppContext> ctx;

private:
    void open();
};

// Another connection holding a database file in an open write transaction until released or
// destroyed.
class Lock {
public:
    explicit Lock(const QString& path);
    void release();

private:
    db::Database m_db;
    std::optional<db::Transaction> m_tx;
};

// The processes a test starts besides itself: a sound server, an X server and its window manager, a
// second program. Each is prepared with ownHelper before it starts.
enum class HelperOutput {
    Log,        // standard and error output go to the helper's log
    ReadOutput, // the test reads the standard output; the error output goes to the log
    Read        // the test reads both or sends them elsewhere itself: no log
};

// Prepares p, which the test is about to start, so that it ends with the test however the test
// ends (a failure, an exception, a crash, kill -9), and the processes it starts itself with it;
// and so that its output goes to a log of this test's own, named after name, rather than to the
// test's output, which it would otherwise hold open after the test ended. The logs are printed
// when the test fails (LINVARO_TEST_MAIN).
void ownHelper(QProcess& p, const QString& name, HelperOutput output = HelperOutput::Log);

// Prints the logs of the helpers this test started that wrote anything.
void printHelperLogs();

// Runs the tests with the helpers' logs printed when any fails; an exception that leaves the tests
// fails them with its message. Returns what run returned, or 1 after an exception.
int runTests(const std::function<int()>& run);

// A folder of the test's own to serve as its runtime folder (XDG_RUNTIME_DIR), made in the first
// folder of the user's local sockets where a socket at below, a path relative to it, still fits;
// none when no such folder can hold it.
std::optional<QTemporaryDir> ownRuntimeFolder(const QString& below);

// An environment variable of the test's process set to value (a file name), or removed when value
// is null, for as long as this lives; afterwards it is as it was, set or not.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_before;
};

// Runs make with the temporary folder (TMPDIR) at folder, so that the temporary directories it
// creates lie there; the temporary folder is as it was afterwards.
template <typename F> void withTemporaryFolder(const QString& folder, F make) {
    const ScopedVariable temporary("TMPDIR", folder);
    make();
}

// A tmpfs of bytes mounted on the folder where, unmounted when it goes whatever the test did, and
// by the test's warden when the test ends without unmounting it (killed, crashed). Only a user
// that may mount gets one; SMALL_DISK_OR_RUN_AGAIN runs the row again where it may.
class SmallDisk {
public:
    SmallDisk(const QString& where, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    // Mounts it again read-only, or writable; false when refused (a file open for writing keeps it
    // writable).
    bool setReadOnly(bool readOnly);

private:
    QByteArray m_where;
    QByteArray m_options;
    bool m_mounted = false;
    QString m_error;
};

// Fills the file system of path with that file until it takes no further byte; its size, or -1.
qint64 fillDisk(const QString& path);

// Sets or clears a file's attribute with chattr (flag "+i" or "-i": immutable); false when
// refused (it needs root, not in a namespace of its own, and a file system that keeps the flag).
bool chattr(const QString& flag, const QString& path);
inline constexpr char kChattrRefused[] = "chattr +i was refused: it needs root (not in a namespace of its "
                                         "own) and a file system that keeps the flag";

// The current row run again in a user and mount namespace of its own (unshare), where it may
// mount: passed, or the reason for a skip, with what it printed. why is what this user cannot do
// here, the start of the skip's reason when there is no such namespace either.
struct OwnNamespaceRun {
    bool passed = false;
    QString skipped;
    QString output;
};
OwnNamespaceRun runRowInOwnNamespace(const QString& why);
// Whether this process is a row run again by runRowInOwnNamespace, in a mount namespace apart from
// the run that started it.
bool inOwnMountNamespace();

} // namespace support

// In a test function, after constructing disk (a SmallDisk): when it could not be mounted, the row
// runs again in a namespace of its own and this function ends with that run's outcome.
#define SMALL_DISK_OR_RUN_AGAIN(disk)                                                                        \
    if (!(disk).mounted()) {                                                                                 \
        const support::OwnNamespaceRun run_ = support::runRowInOwnNamespace(                                 \
            QStringLiteral("a small file system of its own cannot be mounted here (%1)")                     \
                .arg((disk).error()));                                                                       \
        if (!run_.skipped.isEmpty())                                                                         \
            QSKIP(qPrintable(run_.skipped));                                                                 \
        QVERIFY2(run_.passed, qPrintable(run_.output));                                                      \
        return;                                                                                              \
    }

// QTEST_MAIN through support::runTests.
#define LINVARO_TEST_MAIN(TestObject)                                                                        \
    int main(int argc, char* argv[]) {                                                                       \
        return support::runTests([&] {                                                                       \
            QTest::Internal::callInitMain<TestObject>();                                                     \
            QTEST_MAIN_SETUP()                                                                               \
            TestObject tc;                                                                                   \
            QTEST_SET_MAIN_SOURCE_PATH                                                                       \
            return QTest::qExec(&tc, argc, argv);                                                            \
        });                                                                                                  \
    }
