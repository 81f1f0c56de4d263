// The single-instance guard between real programs: linvaro started from a copy of the program
// folder, each test with a registry of its own.

#include "support_mainwindow.h"

#include "core/appdublu.h"
#include "platform/db/database.h"
#include "platform/ipc/hiddenwindow.h"
#include "platform/registry/registry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kKey = QStringLiteral("\\SOFTWARE\\VizUdir\\Linvaro");
const QString kValue = QStringLiteral("Server");
const QString kPeer = QStringLiteral(LINVARO_TOOLS_DIR "/ipcpeer");
// The bounds of the waits, well under Qt Test's five minutes: a program starts, registers and ends when asked
// within kQuick; what follows the single-instance wait, 12 s at most on the real clock, within kAfterWait.
constexpr int kQuick = 10000;
constexpr int kAfterWait = 25000;

// The registered window, if any.
std::optional<quint32> registered(const QString& store) {
    Registry reg(store);
    if (!reg.openKey(kKey, false))
        return std::nullopt;
    return reg.readInteger(kValue);
}

// A window listens on the handle (a message other than the guard's is ignored by it).
bool live(quint32 handle) {
    return HiddenWindow::post(handle, 0, 0, 0);
}

// The start-up step, which runs only after the check let the program go on, has made table
// Records.
bool startUpRan(const QString& folder) {
    db::Database main;
    main.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
    main.open();
    return main.tableExists(QStringLiteral("Records"));
}

// Makes the next start-up step observable again.
void dropRecords(const QString& folder) {
    db::Database main;
    main.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
    main.open();
    main.dropTable(QStringLiteral("Records"));
}

void start(QProcess& program, const QString& folder, const QString& store, support::Wait wait) {
    program.setProcessEnvironment(support::programEnvironment(store, wait));
    support::ownHelper(program, QStringLiteral("linvaro"));
    program.start(folder + QStringLiteral("linvaro"), {});
}

bool endedNormally(QProcess& program) {
    return program.state() == QProcess::NotRunning && program.exitStatus() == QProcess::NormalExit &&
           program.exitCode() == 0;
}

} // namespace

class TestInstanceGuardRun : public QObject {
    Q_OBJECT
    // The temporary folder of this test and of the programs it starts, where the windows keep
    // their socket files: those of the programs it kills stay behind, and go with the folder.
    QTemporaryDir temp;

    // A copy of the program folder with the program in it, kept off the exchange; its path ends
    // with '/', empty when the copy could not be made.
    static QString programFolder(const QTemporaryDir& dir) {
        const QString folder = support::makeWritableProgramFolder(dir.path());
        if (!support::copyProgram(folder, "linvaro") || !support::keepOffTheExchange(folder))
            return {};
        dropRecords(folder);
        return folder;
    }

    static void terminate(QProcess& program) {
        program.terminate();
        program.waitForFinished(kQuick);
    }

private slots:
    void initTestCase() {
        QVERIFY(temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
    }

    // The first start ever registers at once, answers itself, goes on after the first tick (at
    // 6 s, 60 ms on the fast clock); its normal end removes the value, and the next start is a
    // first start again.
    void firstStartAndNormalEnd() {
        QTemporaryDir dir;
        const QString folder = programFolder(dir);
        QVERIFY(!folder.isEmpty());
        const QString store = dir.filePath(QStringLiteral("registry.json"));
        for (int run = 0; run < 2; ++run) {
            QProcess program;
            QElapsedTimer clock;
            clock.start();
            start(program, folder, store, support::Wait::Fast);
            QVERIFY(program.waitForStarted(kQuick));
            QVERIFY2(support::waitFor([&] { return registered(store).has_value(); }, kQuick),
                     "no window registered");
            const quint32 handle = *registered(store);
            QVERIFY(live(handle));
            QVERIFY2(support::waitFor([&] { return startUpRan(folder); }, kAfterWait),
                     "the start-up step did not run");
            QVERIFY2(clock.elapsed() >= 60, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(program.state(), QProcess::Running);
            QCOMPARE(registered(store), handle);

            terminate(program);
            QVERIFY(endedNormally(program));
            QVERIFY(!registered(store).has_value());
            dropRecords(folder);
        }
    }

    // Asked to end while it waits, the program ends at once, without its start-up step, and
    // leaves no value behind. On the real clock: the fast one's wait is over too soon to be
    // interrupted.
    void endedWhileWaiting() {
        QTemporaryDir dir;
        const QString folder = programFolder(dir);
        QVERIFY(!folder.isEmpty());
        const QString store = dir.filePath(QStringLiteral("registry.json"));
        QProcess program;
        start(program, folder, store, support::Wait::Real);
        QVERIFY(program.waitForStarted(kQuick));
        QVERIFY2(support::waitFor([&] { return registered(store).has_value(); }, kQuick),
                 "no window registered");
        terminate(program);
        QVERIFY(endedNormally(program));
        QVERIFY(!registered(store).has_value());
        QVERIFY(!startUpRan(folder));
    }

    // A second start while the first runs minimised or in the notification area: the first comes
    // back to the front, the second ends after the first tick (on the fast clock), and the value
    // still names the first. The first is this test's own program; the second a real linvaro.
    void secondStartHandsOver_data() {
        QTest::addColumn<bool>("inTray");
        QTest::newRow("minimised") << false;
        QTest::newRow("in the notification area") << true;
    }
    void secondStartHandsOver() {
        QFETCH(bool, inTray);
        TestProgram first;
        QVERIFY(support::copyProgram(first.folder, "linvaro"));
        const QString store = QFile::decodeName(qgetenv("LINVARO_REGISTRY"));
        first.create();
        first.startUp();
        QVERIFY(first.main().AppDubluServer1->registered());
        const quint32 handle = first.main().AppDubluServer1->AppHandle();
        QCOMPARE(registered(store), handle);
        first.main().showMinimized();
        if (inTray)
            first.main().hide();
        QVERIFY(first.main().isMinimized() || !first.main().isVisible());

        QProcess second;
        QElapsedTimer clock;
        clock.start();
        start(second, first.folder, store, support::Wait::Fast);
        QVERIFY(second.waitForStarted(kQuick));
        QVERIFY2(support::waitFor([&] { return first.main().isVisible() && !first.main().isMinimized(); },
                                  kAfterWait),
                 "the first window did not come back");
        QVERIFY2(support::waitFor([&] { return second.state() == QProcess::NotRunning; }, kAfterWait),
                 "the second start did not end");
        QVERIFY(endedNormally(second));
        QVERIFY2(clock.elapsed() >= 60, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(registered(store), handle);
        QVERIFY(first.main().AppDubluServer1->registered());
    }

    // A value that names no running instance costs the whole wait (the fourth tick: 12 s on the
    // real clock, 120 ms on the fast one); then the new program replaces it, runs, and removes it
    // at its normal end.
    void staleValue_data() {
        QTest::addColumn<QString>("stale");
        QTest::addColumn<bool>("realClock");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("instance killed") << QStringLiteral("killed") << false << 120;
        QTest::newRow("another program's window") << QStringLiteral("other program") << false << 120;
        QTest::newRow("not a number, real clock") << QStringLiteral("text") << true << 12000;
    }
    void staleValue() {
        QFETCH(QString, stale);
        QFETCH(bool, realClock);
        QFETCH(int, atLeastMs);
        QTemporaryDir dir;
        const QString folder = programFolder(dir);
        QVERIFY(!folder.isEmpty());
        const QString store = dir.filePath(QStringLiteral("registry.json"));
        QProcess before;
        quint32 old = 0;
        if (stale == QLatin1String("killed")) {
            start(before, folder, store, support::Wait::Fast);
            QVERIFY(before.waitForStarted(kQuick));
            QVERIFY2(support::waitFor([&] { return startUpRan(folder); }, kAfterWait),
                     "the start-up step did not run");
            old = registered(store).value_or(0);
            QVERIFY(live(old));
            before.kill();
            QVERIFY(before.waitForFinished(kQuick));
            QVERIFY(!live(old));
        } else if (stale == QLatin1String("other program")) {
            // It echoes every message back, as a reply of its own.
            support::ownHelper(before, QStringLiteral("ipcpeer"), support::HelperOutput::ReadOutput);
            before.start(kPeer, {QStringLiteral("listen")});
            QVERIFY(before.waitForStarted(kQuick));
            QVERIFY2(support::waitFor([&] { return before.canReadLine(); }, kQuick),
                     "the other program named no handle");
            const QByteArray line = before.readLine().trimmed();
            QVERIFY(line.startsWith("handle "));
            old = line.mid(7).toUInt();
            Registry reg(store);
            QVERIFY(reg.openKey(kKey, true));
            QVERIFY(reg.writeInteger(kValue, old));
        } else {
            Registry reg(store);
            QVERIFY(reg.openKey(kKey, true));
            QVERIFY(reg.writeString(kValue, QStringLiteral("not a window")));
        }

        QProcess program;
        QElapsedTimer clock;
        clock.start();
        start(program, folder, store, realClock ? support::Wait::Real : support::Wait::Fast);
        QVERIFY(program.waitForStarted(kQuick));
        const auto replaced = [&] {
            const auto v = registered(store);
            return v && *v != old && live(*v);
        };
        QVERIFY2(support::waitFor([&] { return replaced(); }, kAfterWait),
                 "the stale value was not replaced");
        QVERIFY2(clock.elapsed() >= atLeastMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(support::waitFor([&] { return startUpRan(folder); }, kAfterWait),
                 "the start-up step did not run");
        QCOMPARE(program.state(), QProcess::Running);
        if (stale == QLatin1String("other program")) {
            // The other program was probed, at the start and at the ticks between, and its
            // echoes were taken for no answer.
            QByteArray output;
            const auto lines = [&] {
                output += before.readAll();
                return output.count('\n');
            };
            QVERIFY2(support::waitFor([&] { return lines() == 4; }, kQuick),
                     "the other program was not probed four times");
            const QList<QByteArray> got = output.trimmed().split('\n');
            for (const QByteArray& m : got)
                QVERIFY2(m.startsWith("1147 ") && m.endsWith(" 10"), m.constData());
            QCOMPARE(before.state(), QProcess::Running);
        }

        terminate(program);
        QVERIFY(endedNormally(program));
        QVERIFY(!registered(store).has_value());
        if (before.state() != QProcess::NotRunning) {
            before.kill();
            before.waitForFinished(kQuick);
        }
    }

    // Two programs started at the same moment: exactly one registers and runs, the other is
    // answered by it and ends. On the real clock: the fast one gives the winner no more than a
    // tenth of a second to answer, which a loaded machine may not give it.
    void simultaneousStarts() {
        QTemporaryDir dir;
        const QString folder = programFolder(dir);
        QVERIFY(!folder.isEmpty());
        const QString store = dir.filePath(QStringLiteral("registry.json"));
        QProcess a, b;
        start(a, folder, store, support::Wait::Real);
        start(b, folder, store, support::Wait::Real);
        QVERIFY(a.waitForStarted(kQuick));
        QVERIFY(b.waitForStarted(kQuick));
        QVERIFY2(support::waitFor(
                     [&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; },
                     kAfterWait),
                 "neither start ended");
        QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess& runs = &ended == &a ? b : a;
        QVERIFY(endedNormally(ended));
        QVERIFY2(support::waitFor([&] { return startUpRan(folder); }, kAfterWait),
                 "the start-up step did not run");
        QCOMPARE(runs.state(), QProcess::Running);
        const auto handle = registered(store);
        QVERIFY(handle && live(*handle));

        // The value is the survivor's: its normal end removes it.
        terminate(runs);
        QVERIFY(endedNormally(runs));
        QVERIFY(!registered(store).has_value());
    }
};

LINVARO_TEST_MAIN(TestInstanceGuardRun)

#include "test_instance_guard_run.moc"
