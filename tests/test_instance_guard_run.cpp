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
constexpr int kLong = 120000;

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

void start(QProcess& program, const QString& folder, const QString& store) {
    program.setProcessEnvironment(support::programEnvironment(store, support::Wait::Real));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
        program.waitForFinished(kLong);
    }

private slots:
    void initTestCase() {
        QVERIFY(temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
    }

    // The first start ever registers at once, answers itself, goes on after the first tick at
    // 6 s; its normal end removes the value, and the next start is a first start again.
    void firstStartAndNormalEnd() {
        QTemporaryDir dir;
        const QString folder = programFolder(dir);
        QVERIFY(!folder.isEmpty());
        const QString store = dir.filePath(QStringLiteral("registry.json"));
        for (int run = 0; run < 2; ++run) {
            QProcess program;
            QElapsedTimer clock;
            clock.start();
            start(program, folder, store);
            QVERIFY(program.waitForStarted(kLong));
            QTRY_VERIFY_WITH_TIMEOUT(registered(store).has_value(), kLong);
            const quint32 handle = *registered(store);
            QVERIFY(live(handle));
            QTRY_VERIFY_WITH_TIMEOUT(startUpRan(folder), kLong);
            QVERIFY2(clock.elapsed() >= 6000, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(program.state(), QProcess::Running);
            QCOMPARE(registered(store), handle);

            terminate(program);
            QVERIFY(endedNormally(program));
            QVERIFY(!registered(store).has_value());
            dropRecords(folder);
        }
    }

    // Asked to end while it waits, the program ends at once, without its start-up step, and
    // leaves no value behind.
    void endedWhileWaiting() {
        QTemporaryDir dir;
        const QString folder = programFolder(dir);
        QVERIFY(!folder.isEmpty());
        const QString store = dir.filePath(QStringLiteral("registry.json"));
        QProcess program;
        start(program, folder, store);
        QVERIFY(program.waitForStarted(kLong));
        QTRY_VERIFY_WITH_TIMEOUT(registered(store).has_value(), kLong);
        terminate(program);
        QVERIFY(endedNormally(program));
        QVERIFY(!registered(store).has_value());
        QVERIFY(!startUpRan(folder));
    }

    // A second start while the first runs minimised or in the notification area: the first comes
    // back to the front, the second ends after the first tick, and the value still names the
    // first. The first is this test's own program; the second a real linvaro.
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
        start(second, first.folder, store);
        QVERIFY(second.waitForStarted(kLong));
        QTRY_VERIFY_WITH_TIMEOUT(first.main().isVisible() && !first.main().isMinimized(), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kLong);
        QVERIFY(endedNormally(second));
        QVERIFY2(clock.elapsed() >= 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(registered(store), handle);
        QVERIFY(first.main().AppDubluServer1->registered());
    }

    // A value that names no running instance costs the whole wait (the fourth tick, 12 s); then
    // the new program replaces it, runs, and removes it at its normal end.
    void staleValue_data() {
        QTest::addColumn<QString>("stale");
        QTest::newRow("instance killed") << QStringLiteral("killed");
        QTest::newRow("another program's window") << QStringLiteral("other program");
        QTest::newRow("not a number") << QStringLiteral("text");
    }
    void staleValue() {
        QFETCH(QString, stale);
        QTemporaryDir dir;
        const QString folder = programFolder(dir);
        QVERIFY(!folder.isEmpty());
        const QString store = dir.filePath(QStringLiteral("registry.json"));
        QProcess before;
        quint32 old = 0;
        if (stale == QLatin1String("killed")) {
            start(before, folder, store);
            QVERIFY(before.waitForStarted(kLong));
            QTRY_VERIFY_WITH_TIMEOUT(startUpRan(folder), kLong);
            old = registered(store).value_or(0);
            QVERIFY(live(old));
            before.kill();
            QVERIFY(before.waitForFinished(kLong));
            QVERIFY(!live(old));
        } else if (stale == QLatin1String("other program")) {
            // It echoes every message back, as a reply of its own.
            before.start(kPeer, {QStringLiteral("listen")});
            QVERIFY(before.waitForStarted(kLong));
            QTRY_VERIFY_WITH_TIMEOUT(before.canReadLine(), kLong);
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
        start(program, folder, store);
        QVERIFY(program.waitForStarted(kLong));
        const auto replaced = [&] {
            const auto v = registered(store);
            return v && *v != old && live(*v);
        };
        QTRY_VERIFY_WITH_TIMEOUT(replaced(), kLong);
        QVERIFY2(clock.elapsed() >= 12000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(startUpRan(folder), kLong);
        QCOMPARE(program.state(), QProcess::Running);
        if (stale == QLatin1String("other program")) {
            // The other program was probed, at the start and at the ticks between, and its
            // echoes were taken for no answer.
            QByteArray output;
            const auto lines = [&] {
                output += before.readAll();
                return output.count('\n');
            };
            QTRY_COMPARE_WITH_TIMEOUT(lines(), 4, kLong);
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
            before.waitForFinished(kLong);
        }
    }

    // Two programs started at the same moment: exactly one registers and runs, the other is
    // answered by it and ends.
    void simultaneousStarts() {
        QTemporaryDir dir;
        const QString folder = programFolder(dir);
        QVERIFY(!folder.isEmpty());
        const QString store = dir.filePath(QStringLiteral("registry.json"));
        QProcess a, b;
        start(a, folder, store);
        start(b, folder, store);
        QVERIFY(a.waitForStarted(kLong));
        QVERIFY(b.waitForStarted(kLong));
        QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning,
                                 kLong);
        QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess& runs = &ended == &a ? b : a;
        QVERIFY(endedNormally(ended));
        QTRY_VERIFY_WITH_TIMEOUT(startUpRan(folder), kLong);
        QCOMPARE(runs.state(), QProcess::Running);
        const auto handle = registered(store);
        QVERIFY(handle && live(*handle));

        // The value is the survivor's: its normal end removes it.
        terminate(runs);
        QVERIFY(endedNormally(runs));
        QVERIFY(!registered(store).has_value());
    }
};

QTEST_MAIN(TestInstanceGuardRun)

#include "test_instance_guard_run.moc"
