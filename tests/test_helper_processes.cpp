// The processes a test starts besides itself end with it however it ends: a test killed with
// SIGKILL, which runs no code of its own, leaves neither them nor what they started behind.

#include "soundtest.h"
#include "support.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kWait = 30000;
// The helpers of a killed test are gone within kGone.
constexpr int kGone = 10000;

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
        QProcess test;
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
};

int main(int argc, char** argv) {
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
