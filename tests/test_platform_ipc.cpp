#include "support.h"

#include "platform/ipc/hiddenwindow.h"
#include "platform/shell/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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
    // temporary folder, else in /tmp, whichever first leaves room for the socket's path. A post
    // with the same environment passes over the folders that cannot hold it and reaches it.
    void listensWhereItsSocketFits_data() {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("runtime folder") << QStringLiteral("own");
        QTest::newRow("runtime folder too long") << QStringLiteral("long");
        QTest::newRow("runtime folder missing") << QStringLiteral("missing");
        QTest::newRow("runtime folder is a file") << QStringLiteral("file");
        QTest::newRow("relative runtime folder") << QStringLiteral("relative");
        QTest::newRow("another user's runtime folder") << QStringLiteral("other user's");
        QTest::newRow("no runtime folder") << QString();
    }
    void listensWhereItsSocketFits() {
        QFETCH(QString, runtime);
        QTemporaryDir tmp(QStringLiteral("/tmp/rt-XXXXXX"));
        QVERIFY(tmp.isValid());
        QString folder = tmp.path();
        if (runtime == QLatin1String("long")) {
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
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&before] { qputenv("XDG_RUNTIME_DIR", before); });
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));

        QProcess peer;
        const quint32 remote = startListeningPeer(peer);
        QVERIFY(remote != 0);
        const QString name = HiddenWindow::serverName(remote);
        QString expected = QDir::tempPath() + QLatin1Char('/') + name;
        if (runtime == QLatin1String("own"))
            expected = folder + QLatin1Char('/') + name;
        else if (QFile::encodeName(expected).size() > 107)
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
