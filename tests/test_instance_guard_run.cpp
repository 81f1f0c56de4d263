// The single-instance guard between real programs: linvaro started from a copy of the program
// folder, each test with a registry of its own, and a temporary folder too long to hold a socket.

#include "support_mainwindow.h"

#include "core/appdublu.h"
#include "platform/db/database.h"
#include "platform/ipc/hiddenwindow.h"
#include "platform/registry/registry.h"

#include "platform/ipc/localsockets.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// Makes a socket file at path that nothing listens on, as a process killed while it listened
// leaves it.
bool makeDeadSocket(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

bool endedNormally(QProcess& program) {
    return program.state() == QProcess::NotRunning && program.exitStatus() == QProcess::NormalExit &&
           program.exitCode() == 0;
}

} // namespace

class TestInstanceGuardRun : public QObject {
    Q_OBJECT
    // The temporary folder of this test and of the programs it starts, below the one the test was
    // started with.
    QTemporaryDir temp;
    QString startedTemporary;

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
    // The programs' windows cannot lie in a temporary folder of 100 bytes: a socket address holds
    // 107, and the name of a window's socket takes more than 20 of them.
    void initTestCase() {
        QVERIFY(temp.isValid());
        startedTemporary = QDir::tempPath();
        QString longFolder = temp.filePath(QStringLiteral("long-"));
        while (QFile::encodeName(longFolder).size() < 100)
            longFolder += QLatin1Char('x');
        QVERIFY(QDir().mkpath(longFolder));
        qputenv("TMPDIR", QFile::encodeName(longFolder));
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

    // The windows lie in the runtime folder, else in /tmp, as the temporary folder is too long for
    // them; a second start finds the first there, brings it to the front and ends. With no folder
    // for them at all (/tmp read-only as well), the window and the log say so, and the first's lock
    // still ends the second. The first is this test's own program; the second a real linvaro.
    void secondStartWithoutRoomInTheTemporaryFolder_data() {
        QTest::addColumn<QString>("sockets");
        QTest::newRow("in the runtime folder") << QStringLiteral("runtime");
        QTest::newRow("in /tmp, without a runtime folder") << QStringLiteral("/tmp");
        QTest::newRow("no folder for them") << QString();
    }
    void secondStartWithoutRoomInTheTemporaryFolder() {
        QFETCH(QString, sockets);
        QVERIFY(QFile::encodeName(QDir::tempPath()).size() >= 100);
        if (sockets.isEmpty() && !qEnvironmentVariableIsSet("LINVARO_TEST_OWN_NAMESPACE")) {
            const support::OwnNamespaceRun run = support::runRowInOwnNamespace(
                QStringLiteral("/tmp cannot be made read-only for this test alone"));
            if (!run.skipped.isEmpty())
                QSKIP(qPrintable(run.skipped));
            QVERIFY2(run.passed, qPrintable(run.output));
            return;
        }
        std::optional<QTemporaryDir> runtime;
        if (sockets == QLatin1String("runtime")) {
            runtime = support::ownRuntimeFolder(HiddenWindow::serverName(0));
            QVERIFY(runtime && runtime->isValid());
        }
        const support::ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime ? runtime->path() : QString());
        if (sockets.isEmpty()) {
            if (startedTemporary == QLatin1String("/tmp"))
                QSKIP(
                    "the test needs a temporary folder of its own (TMPDIR) that stays writable beside /tmp");
            QVERIFY2(support::inOwnMountNamespace(), "/tmp would be read-only for the whole machine");
            // This test's folders stay writable.
            QProcess mount;
            support::ownHelper(mount, QStringLiteral("mount"));
            mount.start(QStringLiteral("sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("for keep; do mount --bind \"$keep\" \"$keep\" || exit; done; "
                                        "mount --rbind /tmp /tmp && mount -o remount,bind,ro /tmp"),
                         QStringLiteral("sh"), startedTemporary, QDir::homePath()});
            QVERIFY(mount.waitForFinished(kQuick));
            if (mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
                QSKIP("/tmp cannot be made read-only in this namespace");
            QVERIFY(localsockets::folderFor(HiddenWindow::serverName(0)).isEmpty());
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral(
                                  "^Other starts of the program cannot reach this one: no folder can hold a "
                                  "local socket \\(.*/long-x*: too long for a socket address .*; /tmp: "
                                  "Read-only file system\\); a second start still ends")));
        }

        QString file;
        {
            TestProgram first;
            QVERIFY(support::copyProgram(first.folder, "linvaro"));
            const QString store = QFile::decodeName(qgetenv("LINVARO_REGISTRY"));
            first.create();
            first.startUp();
            TAppDubluServer* guard = first.main().AppDubluServer1;
            QVERIFY(guard->registered());
            const quint32 handle = guard->AppHandle();
            if (sockets.isEmpty()) {
                QCOMPARE(handle, 0u);
                QVERIFY(!registered(store).has_value());
                QVERIFY(!first.main().GuardNotice->isHidden());
                QCOMPARE(first.main().GuardNotice->text(),
                         QStringLiteral(
                             "Alte porniri ale programului nu pot ajunge la acesta: niciun dosar nu poate "
                             "păstra socketurile lui locale (XDG_RUNTIME_DIR, /run/user/<uid>, TMPDIR, "
                             "/tmp; vedeţi jurnalul). O a doua pornire tot se încheie, fără să aducă această "
                             "fereastră în faţă."));
            } else {
                QVERIFY(handle != 0);
                QCOMPARE(registered(store), handle);
                QVERIFY(first.main().GuardNotice->isHidden());
                file = localsockets::pathIn(runtime ? runtime->path() : QStringLiteral("/tmp"),
                                            HiddenWindow::serverName(handle));
                QVERIFY2(QFile::exists(file), qPrintable(file));
                first.main().showMinimized();
            }

            QProcess second;
            second.setProcessEnvironment(support::programEnvironment(store));
            support::ownHelper(second, QStringLiteral("linvaro"), support::HelperOutput::Read);
            second.start(first.folder + QStringLiteral("linvaro"), {});
            QVERIFY(second.waitForStarted(kQuick));
            QVERIFY2(support::waitFor([&] { return second.state() == QProcess::NotRunning; }, kAfterWait),
                     "the second start did not end");
            QVERIFY(endedNormally(second));
            const QString printed = QString::fromLocal8Bit(second.readAllStandardError());
            if (sockets.isEmpty()) {
                // It says only what happens: it ends, and why it could not ask the first.
                QVERIFY2(
                    !printed.contains(QStringLiteral("Other starts of the program cannot reach this one")),
                    qPrintable(printed));
                QVERIFY2(
                    printed.contains(QStringLiteral("Another instance of the program runs (it holds %1), "
                                                    "and this start cannot ask it to come to the front, as "
                                                    "no folder can hold a local socket (")
                                         .arg(guard->lockFileName())),
                    qPrintable(printed));
                QVERIFY2(printed.contains(QStringLiteral("/tmp: Read-only file system): this one ends")),
                         qPrintable(printed));
            } else {
                QVERIFY2(support::waitFor([&] { return !first.main().isMinimized(); }, kAfterWait),
                         "the first window did not come back");
                QCOMPARE(registered(store), handle);
            }
            QVERIFY(guard->registered());
        }
        // Its end leaves nothing behind.
        if (!file.isEmpty())
            QVERIFY2(!QFile::exists(file), qPrintable(file));
    }

    // Starts from environments that differ, as a desktop session (XDG_RUNTIME_DIR set to the user's
    // standard runtime folder) and a terminal opened with su (none set) do, find each other there:
    // the second start brings the first to the front and ends. The first is this test's own
    // program; the second a real linvaro.
    void secondStartFromAnotherEnvironment_data() {
        QTest::addColumn<bool>("firstHasRuntime");
        QTest::newRow("first without XDG_RUNTIME_DIR, second with it") << false;
        QTest::newRow("first with XDG_RUNTIME_DIR, second without it") << true;
    }
    void secondStartFromAnotherEnvironment() {
        QFETCH(bool, firstHasRuntime);
        QVERIFY(QFile::encodeName(QDir::tempPath()).size() >= 100);
        const QString uid = QString::number(::getuid());
        std::optional<QTemporaryDir> root =
            support::ownRuntimeFolder(uid + QLatin1Char('/') + HiddenWindow::serverName(0));
        QVERIFY(root && root->isValid());
        const QString standard = root->filePath(uid);
        QVERIFY(QDir().mkdir(standard));
        const support::ScopedVariable standardRoot("LINVARO_USER_RUNTIME_ROOT", root->path());
        const support::ScopedVariable runtimeFolder("XDG_RUNTIME_DIR",
                                                    firstHasRuntime ? standard : QString());

        TestProgram first;
        QVERIFY(support::copyProgram(first.folder, "linvaro"));
        const QString store = QFile::decodeName(qgetenv("LINVARO_REGISTRY"));
        first.create();
        first.startUp();
        const quint32 handle = first.main().AppDubluServer1->AppHandle();
        QVERIFY(handle != 0);
        QCOMPARE(registered(store), handle);
        const QString file = standard + QLatin1Char('/') + HiddenWindow::serverName(handle);
        QVERIFY2(QFile::exists(file), qPrintable(file));
        first.main().showMinimized();

        QProcessEnvironment environment = support::programEnvironment(store);
        if (firstHasRuntime)
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), standard);
        QProcess second;
        second.setProcessEnvironment(environment);
        support::ownHelper(second, QStringLiteral("linvaro"));
        second.start(first.folder + QStringLiteral("linvaro"), {});
        QVERIFY(second.waitForStarted(kQuick));
        QVERIFY2(support::waitFor([&] { return !first.main().isMinimized(); }, kAfterWait),
                 "the first window did not come back");
        QVERIFY2(support::waitFor([&] { return second.state() == QProcess::NotRunning; }, kAfterWait),
                 "the second start did not end");
        QVERIFY(endedNormally(second));
        QCOMPARE(registered(store), handle);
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
        QString leftover;
        QStringList others;
        const auto removeOthers = qScopeGuard([&others] {
            for (const QString& other : std::as_const(others))
                QFile::remove(other);
        });
        std::optional<HiddenWindow> ownWindow;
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
            leftover = HiddenWindow::socketFile(old);
            QVERIFY2(QFile::exists(leftover), qPrintable(leftover));
            // Beside it: a window of this process, which lives, and sockets that nothing listens on
            // any more but that are not this user's: one named for another user, and (where this
            // user may give a file away) one of this user's names that another user owns.
            const QString folder = QFileInfo(leftover).path();
            others << localsockets::pathIn(
                folder,
                QStringLiteral("linvaro-%1-hw-%2").arg(::getuid() + 1).arg(old, 8, 16, QLatin1Char('0')));
            others << HiddenWindow::socketFile(old ^ 1);
            for (const QString& other : std::as_const(others))
                QVERIFY2(makeDeadSocket(other), qPrintable(other));
            // A plain file of this user's named for the dead program is no socket of its.
            const QString plain = HiddenWindow::socketFile(old ^ 2);
            QFile plainFile(plain);
            QVERIFY2(plainFile.open(QIODevice::WriteOnly), qPrintable(plain));
            others.prepend(plain);
            if (::chown(QFile::encodeName(others.last()).constData(), 65534, 65534) != 0)
                QFile::remove(others.takeLast());
            ownWindow.emplace();
            QCOMPARE(QFileInfo(HiddenWindow::socketFile(ownWindow->handle())).path(), folder);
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
        // The start removed the socket the killed program left, and only that.
        if (!leftover.isEmpty()) {
            QVERIFY2(!QFile::exists(leftover), qPrintable(leftover));
            for (const QString& other : std::as_const(others))
                QVERIFY2(QFile::exists(other), qPrintable(other));
            QVERIFY(live(ownWindow->handle()));
        }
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
