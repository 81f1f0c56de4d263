#include "support.h"

#include "platform/ipc/hiddenwindow.h"
#include "platform/shell/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPeer = QStringLiteral(LINVARO_TOOLS_DIR "/ipcpeer");
constexpr quint32 kMsg = 1147;

struct Message {
    quint32 msg, wParam, lParam;
};

Message at(const QSignalSpy& spy, qsizetype i) {
    const QList<QVariant>& args = spy.at(i);
    return {args[0].toUInt(), args[1].toUInt(), args[2].toUInt()};
}

} // namespace

// Receives the addresses the shell hands to the desktop.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class TestPlatformIpc : public QObject {
    Q_OBJECT

    // A peer process with a listening window; its handle, or 0.
    quint32 startListeningPeer(QProcess& peer) {
        support::ownHelper(peer, QStringLiteral("ipcpeer"), support::HelperOutput::ReadOutput);
        peer.start(kPeer, {QStringLiteral("listen")});
        if (!peer.waitForStarted(60000))
            return 0;
        while (!peer.canReadLine()) {
            if (!peer.waitForReadyRead(60000))
                return 0;
        }
        const QByteArray line = peer.readLine().trimmed();
        return line.startsWith("handle ") ? line.mid(7).toUInt() : 0;
    }

    // Killed, as by a crash: the socket file of its window stays behind until cleanup().
    void kill(QProcess& peer, quint32 handle) {
        peer.kill();
        peer.waitForFinished(60000);
        killed << handle;
    }

    QList<quint32> killed;

private slots:
    void cleanup() {
        for (const quint32 handle : std::exchange(killed, {}))
            QLocalServer::removeServer(HiddenWindow::socketFile(handle));
    }

    void postWithinProcess() {
        HiddenWindow a, b;
        QVERIFY(a.handle() != 0);
        QVERIFY(b.handle() != 0);
        QVERIFY(a.handle() != b.handle());
        QSignalSpy got(&b, &HiddenWindow::received);
        QVERIFY(HiddenWindow::post(b.handle(), kMsg, a.handle(), 10));
        // Posted, not sent: nothing arrives before the event loop runs.
        QCOMPARE(got.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, 30000);
        const Message m = at(got, 0);
        QCOMPARE(m.msg, kMsg);
        QCOMPARE(m.wParam, a.handle());
        QCOMPARE(m.lParam, 10u);
        QVERIFY(!HiddenWindow::post(0, kMsg, 0, 0));
    }

    void orderKeptAcrossManyPosts() {
        constexpr quint32 count = 3000;
        HiddenWindow w;
        QSignalSpy got(&w, &HiddenWindow::received);
        for (quint32 i = 0; i < count; ++i)
            QVERIFY(HiddenWindow::post(w.handle(), kMsg, 0, i));
        // The same from a process that quits the moment it has posted.
        QProcess poster;
        support::ownHelper(poster, QStringLiteral("ipcpeer"));
        poster.start(kPeer, {QStringLiteral("post"), QString::number(w.handle()), QString::number(kMsg),
                             QStringLiteral("1"), QString::number(count), QString::number(count)});
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), int(2 * count), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(poster.state(), QProcess::NotRunning, 30000);
        QCOMPARE(poster.exitStatus(), QProcess::NormalExit);
        QCOMPARE(poster.exitCode(), 0);
        quint32 own = 0, peer = count;
        for (qsizetype i = 0; i < got.count(); ++i) {
            const Message m = at(got, i);
            quint32& next = m.wParam == 0 ? own : peer;
            QCOMPARE(m.lParam, next);
            ++next;
        }
        QCOMPARE(own, count);
        QCOMPARE(peer, 2 * count);
    }

    void handshakeBetweenProcesses() {
        QProcess peer;
        const quint32 remote = startListeningPeer(peer);
        QVERIFY(remote != 0);
        HiddenWindow own;
        QSignalSpy got(&own, &HiddenWindow::received);
        for (quint32 step : {10u, 12u})
            QVERIFY(HiddenWindow::post(remote, kMsg, own.handle(), step));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 2, 30000);
        QCOMPARE(at(got, 0).lParam, 11u);
        QCOMPARE(at(got, 1).lParam, 13u);
        QCOMPARE(at(got, 1).wParam, 0u);
        QTRY_COMPARE_WITH_TIMEOUT(peer.peek(4096).count('\n'), 2, 30000);
        QCOMPARE(peer.readAll(), QStringLiteral("%1 %2 10\n%1 %2 12\n").arg(kMsg).arg(own.handle()).toUtf8());
        kill(peer, remote);
    }

    void releasedWindowStopsReceiving() {
        HiddenWindow w;
        const quint32 handle = w.handle();
        QSignalSpy got(&w, &HiddenWindow::received);
        QVERIFY(HiddenWindow::post(handle, kMsg, 0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, 30000);
        w.release();
        QCOMPARE(w.handle(), 0u);
        // The poster still holds its connection to the window; the post must not go anywhere.
        QVERIFY(!HiddenWindow::post(handle, kMsg, 0, 2));
        QVERIFY(!QFile::exists(HiddenWindow::socketFile(handle)));
        // Posts from one process to one window keep their order: listening on the handle again,
        // the window gets the next post with nothing before it.
        QVERIFY(w.listenAs(handle));
        QVERIFY(HiddenWindow::post(handle, kMsg, 0, 3));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 2, 30000);
        QCOMPARE(at(got, 1).lParam, 3u);
    }

    void postToDeadHandleIsLostQuickly() {
        QProcess peer;
        const quint32 remote = startListeningPeer(peer);
        QVERIFY(remote != 0);
        QVERIFY(HiddenWindow::post(remote, kMsg, 0, 1));
        kill(peer, remote);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 10; ++i)
            QVERIFY(!HiddenWindow::post(remote, kMsg, 0, 2));
        // A hang would be the default connect wait of 30 s per post.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    void staleSocketFileDoesNotBlockANewWindow() {
        QProcess peer;
        const quint32 stale = startListeningPeer(peer);
        QVERIFY(stale != 0);
        // This process keeps a connection to the peer's window from this post on.
        QVERIFY(HiddenWindow::post(stale, kMsg, 0, 4));
        kill(peer, stale);
        const QString file = HiddenWindow::socketFile(stale);
        QVERIFY(QFile::exists(file));

        HiddenWindow w;
        QVERIFY(w.listenAs(stale));
        QCOMPARE(w.handle(), stale);
        QSignalSpy got(&w, &HiddenWindow::received);
        QVERIFY(HiddenWindow::post(stale, kMsg, 0, 5));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, 30000);
        QCOMPARE(at(got, 0).lParam, 5u);

        // A live window is never displaced.
        HiddenWindow other;
        QVERIFY(!other.listenAs(stale));
        QVERIFY(HiddenWindow::post(stale, kMsg, 0, 6));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 2, 30000);
    }

    // A window listens in the runtime folder, unless that cannot hold its socket: then in the
    // user's standard runtime folder, else in the temporary folder, else in /tmp, whichever first
    // leaves room for the socket's path (Qt's local sockets take 106 bytes at most). A post with
    // the same environment passes over the folders that cannot hold it and reaches it.
    void listensWhereItsSocketFits_data() {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("expectedIn");
        QTest::newRow("runtime folder") << QStringLiteral("own") << true << QStringLiteral("runtime");
        QTest::newRow("socket path of 106 bytes")
            << QStringLiteral("106") << false << QStringLiteral("runtime");
        QTest::newRow("socket path of 107 bytes")
            << QStringLiteral("107") << false << QStringLiteral("temporary");
        QTest::newRow("socket path of 108 bytes")
            << QStringLiteral("108") << false << QStringLiteral("temporary");
        QTest::newRow("socket path of 107 bytes, standard folder")
            << QStringLiteral("107") << true << QStringLiteral("standard");
        QTest::newRow("runtime folder too long")
            << QStringLiteral("long") << false << QStringLiteral("temporary");
        QTest::newRow("runtime folder missing")
            << QStringLiteral("missing") << false << QStringLiteral("temporary");
        QTest::newRow("runtime folder is a file")
            << QStringLiteral("file") << false << QStringLiteral("temporary");
        QTest::newRow("relative runtime folder")
            << QStringLiteral("relative") << false << QStringLiteral("temporary");
        QTest::newRow("another user's runtime folder")
            << QStringLiteral("other user's") << false << QStringLiteral("temporary");
        QTest::newRow("no runtime folder") << QString() << false << QStringLiteral("temporary");
        QTest::newRow("no runtime folder, standard folder")
            << QString() << true << QStringLiteral("standard");
    }
    void listensWhereItsSocketFits() {
        QFETCH(QString, runtime);
        QFETCH(bool, standard);
        QFETCH(QString, expectedIn);
        QTemporaryDir tmp(QStringLiteral("/tmp/rt-XXXXXX"));
        QVERIFY(tmp.isValid());
        QString folder = tmp.path();
        const qsizetype nameBytes = QStringLiteral("linvaro-%1-hw-00000000").arg(::getuid()).size();
        bool lengthOk = false;
        const int socketBytes = runtime.toInt(&lengthOk);
        if (lengthOk) {
            // The folder whose socket path, with the '/' before the name, is that long.
            folder +=
                QLatin1Char('/') + QString(socketBytes - nameBytes - 1 - folder.size() - 1, QLatin1Char('p'));
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(QFile::encodeName(folder).size() + 1 + nameBytes, qsizetype(socketBytes));
        } else if (runtime == QLatin1String("long")) {
            folder += QLatin1Char('/') + QString(100, QLatin1Char('r'));
            QVERIFY(QDir().mkpath(folder));
        } else if (runtime == QLatin1String("missing")) {
            folder += QStringLiteral("/missing");
        } else if (runtime == QLatin1String("file")) {
            folder += QStringLiteral("/file");
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (runtime == QLatin1String("relative")) {
            folder = QStringLiteral("rt");
        } else if (runtime == QLatin1String("other user's")) {
            // Others may write in it, and no sticky bit keeps them from replacing a socket.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::WriteOther | QFileDevice::ExeOther));
            if (::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
                QSKIP("only root may give this folder to another user");
        }
        const support::ScopedVariable runtimeFolder("XDG_RUNTIME_DIR",
                                                    runtime.isEmpty() ? QString() : folder);
        QTemporaryDir root(QStringLiteral("/tmp/ur-XXXXXX"));
        QVERIFY(root.isValid());
        const support::ScopedVariable standardRoot("LINVARO_USER_RUNTIME_ROOT", root.path());
        const QString standardFolder = root.filePath(QString::number(::getuid()));
        if (standard)
            QVERIFY(QDir().mkpath(standardFolder));

        QProcess peer;
        const quint32 remote = startListeningPeer(peer);
        QVERIFY2(remote != 0, "the peer made no window");
        const QString name = HiddenWindow::serverName(remote);
        QString expected = QDir::tempPath() + QLatin1Char('/') + name;
        if (expectedIn == QLatin1String("runtime"))
            expected = folder + QLatin1Char('/') + name;
        else if (expectedIn == QLatin1String("standard"))
            expected = standardFolder + QLatin1Char('/') + name;
        else if (QFile::encodeName(expected).size() > 106)
            expected = QStringLiteral("/tmp/") + name;
        QVERIFY2(QFile::exists(expected), qPrintable(expected));
        QVERIFY(HiddenWindow::post(remote, kMsg, 0, 8));
        QTRY_VERIFY_WITH_TIMEOUT(peer.canReadLine(), 30000);
        QCOMPARE(peer.readLine(), QStringLiteral("%1 0 8\n").arg(kMsg).toUtf8());
        // Killed, it leaves the file there, which the folders' clean-up finds.
        peer.kill();
        QVERIFY(peer.waitForFinished(30000));
        QVERIFY(QFile::exists(expected));
        HiddenWindow::removeLeftovers();
        QVERIFY2(!QFile::exists(expected), qPrintable(expected));
    }

    // Only a socket of this user's may be a window of this user's. Whatever else bears a window's
    // name in the first folder (planted by another user in a folder all may write in, a link to
    // a live window, a plain file) gets no post and is passed over with a log line; a window
    // made on that handle listens in the next folder instead, and the clean-up leaves it alone.
    void passesOverWhatIsNotThisUsersSocket_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("another user's listening socket") << QStringLiteral("other user's socket");
        QTest::newRow("a link to a live window's socket") << QStringLiteral("link");
        QTest::newRow("a plain file") << QStringLiteral("file");
    }
    void passesOverWhatIsNotThisUsersSocket() {
        QFETCH(QString, planted);
        // A folder all may write in, with the sticky bit, as /tmp.
        QTemporaryDir shared(QStringLiteral("/tmp/sh-XXXXXX"));
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const support::ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", shared.path());

        const quint32 handle = quint32(::getpid()) << 10 | 0x3ff;
        const QString path = shared.filePath(HiddenWindow::serverName(handle));
        QLocalServer listener;
        HiddenWindow target;
        if (planted == QLatin1String("other user's socket")) {
            listener.setSocketOptions(QLocalServer::WorldAccessOption);
            QVERIFY(listener.listen(path));
            if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                QSKIP("only root may give a socket to another user");
        } else if (planted == QLatin1String("link")) {
            QVERIFY(target.handle() != 0);
            QVERIFY(QFile::link(HiddenWindow::socketFile(target.handle()), path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString why = planted == QLatin1String("other user's socket")
                                ? QStringLiteral("a socket of user 65534, not of this user")
                                : QStringLiteral("not a socket");
        const QString passedOver = QStringLiteral("Passed over %1: %2").arg(path, why);
        QSignalSpy targetGot(&target, &HiddenWindow::received);

        QTest::ignoreMessage(QtWarningMsg, qPrintable(passedOver));
        QVERIFY(!HiddenWindow::post(handle, kMsg, 0, 1));
        QTest::qWait(200);
        QVERIFY(!listener.hasPendingConnections());
        QCOMPARE(targetGot.count(), 0);

        // Listening on the handle: the planted name is passed over, and a post reaches the window
        // in the next folder.
        HiddenWindow w;
        QTest::ignoreMessage(QtWarningMsg, qPrintable(passedOver));
        QVERIFY(w.listenAs(handle));
        QSignalSpy got(&w, &HiddenWindow::received);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(passedOver));
        QVERIFY(HiddenWindow::post(handle, kMsg, 0, 2));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, 30000);
        QCOMPARE(at(got, 0).lParam, 2u);
        QVERIFY(!listener.hasPendingConnections());
        QCOMPARE(targetGot.count(), 0);

        HiddenWindow::removeLeftovers();
        QVERIFY2(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), qPrintable(path));
        w.release();
    }

    void shellStartsProgramsDetached() {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("Program Folder"));
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/ipcpeer");
        QVERIFY(QFile::copy(kPeer, program));
        HiddenWindow w;
        QSignalSpy got(&w, &HiddenWindow::received);
        QVERIFY(ShellOpen(program,
                          {QStringLiteral("post"), QString::number(w.handle()), QStringLiteral("7"),
                           QStringLiteral("0"), QStringLiteral("42")},
                          ShowCommand::Hidden));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, 30000);
        QCOMPARE(at(got, 0).msg, 7u);
        QCOMPARE(at(got, 0).lParam, 42u);
        QVERIFY(!ShellOpen(folder + QStringLiteral("/missing")));
        QVERIFY(!ShellOpen(QString()));
    }

    void shellHandsAddressesToTheDesktop() {
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &sink, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        QVERIFY(ShellOpen(QStringLiteral("mailto:office@example.ro"), {}, ShowCommand::Hidden));
        QVERIFY(ShellOpen(QStringLiteral("https://www.example.ro/")));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(sink.urls, (QList<QUrl>{QUrl(QStringLiteral("mailto:office@example.ro")),
                                         QUrl(QStringLiteral("https://www.example.ro/"))}));
    }
};

LINVARO_TEST_MAIN(TestPlatformIpc)
#include "test_platform_ipc.moc"
