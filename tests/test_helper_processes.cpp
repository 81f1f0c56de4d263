// The processes a test starts besides itself end with it however it ends: a test killed with
// SIGKILL, which runs no code of its own, leaves neither them nor what they started behind, nor a
// small disk of its own mounted.

#include "platform/ipc/localsockets.h"
#include "soundtest.h"
#include "support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr int kWait = 30000;
// The helpers of a killed test are gone within kGone.
constexpr int kGone = 10000;
constexpr qint64 kDiskBytes = 1 << 20;

// Whether the process runs: it exists and is not a zombie waiting for its new parent to reap it.
bool running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // pid (name) state ...: the name may hold spaces and parentheses, the state follows the last ')'.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

// Whether a file system is mounted on the folder in this process's mount namespace.
bool mountedOn(const QString& folder) {
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    // The fifth field is the mount point, with space, tab, newline and backslash written in octal.
    QByteArray path = QFile::encodeName(folder);
    path.replace('\\', "\\134").replace(' ', "\\040").replace('\t', "\\011").replace('\n', "\\012");
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(4) == path)
            return true;
    }
    return false;
}

// The test that gets killed with a small disk of its own mounted on folder: it says so and waits to
// be killed.
int mountAndWait(const QString& folder) {
    support::SmallDisk disk(folder, kDiskBytes);
    if (!disk.mounted()) {
        std::printf("no disk: %s\n", qPrintable(disk.error()));
        return 1;
    }
    std::printf("disk mounted\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// The test that gets killed: the sound tests' server, and a shell that starts a process of its
// own, as the programs under test start others. It names the three process ids on a line of its
// output and waits to be killed.
class KilledTest : public QObject {
    Q_OBJECT
    soundtest::PulseServer server;
    QProcess shell;

private slots:
    void helpersRun() {
        server.start();
        if (QTest::currentTestFailed())
            return;
        support::ownHelper(shell, QStringLiteral("sh"), support::HelperOutput::ReadOutput);
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $!; wait")});
        QVERIFY(shell.waitForStarted(kWait));
        QByteArray started;
        QVERIFY(support::waitFor([&] { return (started += shell.readAllStandardOutput()).contains('\n'); },
                                 kWait));
        std::printf("helpers %lld %lld %s\n", server.processId(), shell.processId(),
                    started.trimmed().constData());
        std::fflush(stdout);
        QTest::qWait(600000);
    }
};

} // namespace

class TestHelperProcesses : public QObject {
    Q_OBJECT

private slots:
    void killedTestLeavesNoHelper() {
        if (const QString missing = soundtest::PulseServer::missing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        // What the killed test leaves in its temporary folder (its helpers' logs, its server's
        // folder) and in its runtime folder (its server's socket) goes with this one's. Its
        // runtime folder is made where the server's socket fits below it.
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QString socket = QStringLiteral("pulse-XXXXXX/native");
        const std::optional<QTemporaryDir> runtime = support::ownRuntimeFolder(socket);
        QVERIFY2(runtime, qPrintable(localsockets::noFolderText(QStringLiteral("runtime-XXXXXX/") + socket)));
        QVERIFY(runtime->isValid());
        QProcess test;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
        test.setProcessEnvironment(env);
        support::ownHelper(test, QStringLiteral("killed test"), support::HelperOutput::ReadOutput);
        test.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--killed-test")});
        QVERIFY(test.waitForStarted(kWait));
        QByteArray output;
        QList<qint64> helpers;
        const auto named = [&] {
            output += test.readAllStandardOutput();
            for (const QByteArray& line : output.split('\n')) {
                if (line.startsWith("helpers ") && output.contains(line + '\n')) {
                    helpers.clear();
                    for (const QByteArray& pid : line.mid(8).split(' '))
                        helpers << pid.toLongLong();
                    return true;
                }
            }
            return test.state() == QProcess::NotRunning;
        };
        QVERIFY2(support::waitFor(named, kWait) && !helpers.isEmpty(),
                 qPrintable(QStringLiteral("the test named no helpers: ") + QString::fromLocal8Bit(output)));
        QCOMPARE(helpers.size(), 3);
        for (qint64 pid : helpers)
            QVERIFY2(pid > 0 && running(pid), qPrintable(QString::number(pid)));

        QCOMPARE(::kill(pid_t(test.processId()), SIGKILL), 0);
        QVERIFY(test.waitForFinished(kWait));
        QCOMPARE(test.exitStatus(), QProcess::CrashExit);
        QStringList left;
        const auto gone = [&] {
            left.clear();
            for (qint64 pid : helpers)
                if (running(pid))
                    left << QString::number(pid);
            return left.isEmpty();
        };
        QVERIFY2(support::waitFor(gone, kGone),
                 qPrintable(QStringLiteral("still running: ") + left.join(u' ')));
    }

    // A test killed while its small disk is mounted: its warden unmounts the disk, whose folder can
    // then be removed.
    void killedTestLeavesNoDisk() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("disk")));
        const QString folder = QFileInfo(dir.filePath(QStringLiteral("disk"))).canonicalFilePath();
        {
            // Whether this process may mount one at all.
            support::SmallDisk probe(folder, kDiskBytes);
            SMALL_DISK_OR_RUN_AGAIN(probe)
        }
        QVERIFY(!mountedOn(folder));
        // Should the disk outlive the test that was killed, it does not outlive this one.
        const auto unmount = qScopeGuard([&] {
            if (mountedOn(folder))
                ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        });
        QProcess test;
        support::ownHelper(test, QStringLiteral("killed test"), support::HelperOutput::ReadOutput);
        test.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--killed-test-disk"), folder});
        QVERIFY(test.waitForStarted(kWait));
        QByteArray output;
        QVERIFY2(support::waitFor(
                     [&] {
                         output += test.readAllStandardOutput();
                         return output.contains('\n') || test.state() == QProcess::NotRunning;
                     },
                     kWait) &&
                     output == "disk mounted\n",
                 qPrintable(QStringLiteral("the test mounted no disk: ") + QString::fromLocal8Bit(output)));
        QVERIFY(mountedOn(folder));

        QCOMPARE(::kill(pid_t(test.processId()), SIGKILL), 0);
        QVERIFY(test.waitForFinished(kWait));
        QCOMPARE(test.exitStatus(), QProcess::CrashExit);
        QVERIFY2(support::waitFor([&] { return !mountedOn(folder); }, kGone),
                 qPrintable(QStringLiteral("still mounted on ") + folder));
        QVERIFY(QDir().rmdir(folder));
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--killed-test-disk") == 0)
        return mountAndWait(QFile::decodeName(argv[2]));
    return support::runTests([&] {
        QCoreApplication app(argc, argv);
        if (argc > 1 && qstrcmp(argv[1], "--killed-test") == 0) {
            KilledTest test;
            return QTest::qExec(&test, QStringList{QCoreApplication::applicationFilePath()});
        }
        TestHelperProcesses test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_helper_processes.moc"
