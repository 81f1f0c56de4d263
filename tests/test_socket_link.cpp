/*
 * Tests SmdrLink against real loopback TCP peers: connecting, splitting received bytes into lines
 * in PendingSmdrLines, reporting status through its hooks, and reconnecting a closed link from the
 * supervision timer Timer5. LinkFixture points the link's hooks at its own fields and a dispatcher
 * timer, and connectLink waits until both ends see the connection. StressPeer serves a long stream
 * in random pieces and drops the connection at chosen lines. Tests drive the link either through
 * the event loop or by calling its handlers directly (Timer5Timer, NetClient1Error,
 * SocketWindowProc), then check socket state, status text, last error and timer intervals. Other
 * tests cover setIntervalRule, the timer clock rate, and how system and resolver errors map to the
 * link's error codes and texts.
 */
#include "core/smdrlink.h"
#include "platform/socket/socketerrors.h"
#include "platform/socket/wsocket.h"
#include "platform/timers/timers.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <random>

#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// Upper bound in milliseconds for every wait on the event loop in these tests; a wait that runs
// out fails the test instead of hanging it.
constexpr int kWait = 20000;

// A link with its hooks pointed at plain values, as the main window will point them at its
// options dialog, status bar and dispatcher timer.
struct LinkFixture {
    SmdrLink link;
    // The link reads and adjusts this timer through TMVerifica. It starts at 30000 ms, which
    // dataPullsTheDispatcherForward shows incoming data pulling down to 1000 ms.
    QTimer dispatcher;
    // Host and port are read through HostText and PortText each time the link asks, so a test may
    // change them before StartLink or a tick.
    QString host = QStringLiteral("127.0.0.1");
    QString port;
    // Every text passed to ShowStatus, in order; tests compare the last one or count them.
    QStringList status;

    LinkFixture() {
        dispatcher.setInterval(30000);
        link.TMVerifica = &dispatcher;
        link.HostText = [this] { return host; };
        link.PortText = [this] { return port; };
        link.ConnectedText = [] { return QStringLiteral("Conectat"); };
        link.NotConnectedText = [] { return QStringLiteral("Neconectat"); };
        link.ShowStatus = [this](const QString& text) { status.append(text); };
    }

    TSocketState state() const { return link.NetClient1->SocketState(); }
    // Gives an empty QString before anything was shown, so a test can compare without first
    // checking the size.
    QString lastStatus() const { return status.isEmpty() ? QString() : status.last(); }
    QString statusText(const char* prefix) const {
        return QString::fromLatin1(prefix) + " " + host + ":" + port;
    }
};

// Bytes that have arrived on the socket and were not read yet.
int unread(int socket) {
    int n = 0;
    // FIONREAD stores the number of queued bytes in n. The -1 on failure passes neither the == 0
    // check in linesAcrossReads nor the > 0 check in closeDiscardsUnreadData.
    return ::ioctl(socket, FIONREAD, &n) == 0 ? n : -1;
}

// The local port of a socket, 0 when it has none.
quint16 localPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    // The port is stored in network byte order.
    return ntohs(address.sin_port);
}

// Connects the fixture's link to the server and returns the server's end of the connection.
QTcpSocket* connectLink(LinkFixture& fx, QTcpServer& server) {
    // The link reads the port through PortText when StartLink runs, so it must be set first.
    fx.port = QString::number(server.serverPort());
    fx.link.StartLink();
    // Waits for both the link's socket state and the server's queue, since either side may see the
    // connection first; nullptr on timeout lets the caller fail with QVERIFY.
    if (!QTest::qWaitFor([&] { return fx.state() == ssConnected && server.hasPendingConnections(); }, kWait))
        return nullptr;
    return server.nextPendingConnection();
}

// A port on 127.0.0.1 that nobody listens on.
quint16 closedPort() {
    // Binds an ephemeral port, which closes again when probe goes out of scope at return.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Serves numbered lines to one client at a time, each line written in random pieces, and drops the
// connection before the given lines, after writing a random part of them. The next client gets the
// rest of the stream, starting with the line the drop cut.
class StressPeer : public QObject {
public:
    // dropBefore must be ascending, because pump only compares its first element with the index of
    // the next line. The seed makes the cuts repeatable.
    StressPeer(QList<QByteArray> lines, QList<qsizetype> dropBefore, quint32 seed)
        : m_lines(std::move(lines)), m_dropBefore(std::move(dropBefore)), m_random(seed) {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, &StressPeer::accept);
    }

    QTcpServer server;
    // Counts accepted clients; the stress test expects one more than the number of drops.
    int connections = 0;

private:
    void accept() {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++connections;
            m_client = socket;
            // Pending bytes and the drop flag are reset, but m_next is kept, so the new client
            // resumes at the line the previous drop cut.
            m_pending.clear();
            m_dropping = false;
            // Each drained write asks for the next piece, alongside the reschedule at the end of
            // pump.
            connect(socket, &QTcpSocket::bytesWritten, this, &StressPeer::schedule);
            // m_client is cleared only if it still names this socket, so a late disconnect of an
            // old client does not stop serving a newer one.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                socket->deleteLater();
                if (socket == m_client)
                    m_client = nullptr;
            });
            schedule();
        }
    }

    void schedule() {
        // At most one pump is queued at a time, however many bytesWritten signals arrive.
        if (!m_scheduled) {
            m_scheduled = true;
            QTimer::singleShot(0, this, &StressPeer::pump);
        }
    }

    // One piece per turn of the event loop, so that the reader often finds a line half written.
    void pump() {
        // Cleared first so that the schedule call at the end of this pump can queue the next one.
        m_scheduled = false;
        // Writes nothing without a client, after a drop has begun, or while more than 256 KiB
        // still wait in the socket; bytesWritten restarts pumping once it drains.
        if (!m_client || m_dropping || m_client->bytesToWrite() > 256 * 1024)
            return;
        if (m_pending.isEmpty()) {
            if (m_next >= m_lines.size())
                return;
            // A drop is due before this line. It is taken off the list so the next client receives
            // this line whole.
            if (!m_dropBefore.isEmpty() && m_dropBefore.first() == m_next) {
                m_dropBefore.removeFirst();
                const QByteArray& line = m_lines.at(m_next);
                // Writes 0 to size−1 bytes, never the whole line nor its ending; e.g. a 90-byte
                // line gets m_random() % 90, so 0..89 bytes. qMax keeps the divisor at 1 for an
                // empty line.
                m_client->write(line.left(qsizetype(m_random() % qMax<qsizetype>(1, line.size()))));
                m_dropping = true;
                m_client->disconnectFromHost();
                return;
            }
            // m_pending holds what is left of the current line, with CRLF appended.
            m_pending = m_lines.at(m_next) + "\r\n";
        }
        // Piece of 1 up to all remaining bytes; e.g. with 10 bytes pending, 1..10.
        const qsizetype piece = 1 + qsizetype(m_random() % m_pending.size());
        m_client->write(m_pending.left(piece));
        // Pushes each piece out at once so pieces tend to arrive in separate reads.
        m_client->flush();
        m_pending.remove(0, piece);
        // m_next moves on only once the whole line and its ending were written, so no line is
        // skipped.
        if (m_pending.isEmpty())
            ++m_next;
        schedule();
    }

    QList<QByteArray> m_lines;
    QList<qsizetype> m_dropBefore;
    std::mt19937 m_random;
    QTcpSocket* m_client = nullptr;
    QByteArray m_pending;
    // Index of the line being sent; it survives reconnects.
    qsizetype m_next = 0;
    // Set from a drop until the next client is accepted, so nothing more goes to the disconnecting
    // socket.
    bool m_dropping = false;
    bool m_scheduled = false;
};

} // namespace

// QtTest runs each private slot as one test; a slot ending in _data supplies the rows for the slot
// of the same name.
class TestSocketLink : public QObject {
    Q_OBJECT

private slots:
    // setIntervalRule leaves a running countdown alone when the interval does not change, restarts
    // it when the interval changes, and sets the interval of an inactive timer without starting
    // it.
    void timerRule() {
        // Precise, so that remainingTime is not rounded to a coarse boundary.
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(10000);
        // Lets time pass so that a restart would show as a larger remainingTime.
        QTest::qWait(50);
        const int before = timer.remainingTime();
        setIntervalRule(timer, 10000);
        QVERIFY2(timer.remainingTime() <= before, "the same interval must not restart the countdown");
        setIntervalRule(timer, 20000);
        // More than 10000 ms can remain only if the countdown restarted at 20000, since the old
        // one had less than 10000 left.
        QVERIFY(timer.remainingTime() > 10000);
        QCOMPARE(timer.interval(), 20000);

        QTimer idle;
        setIntervalRule(idle, 500);
        QCOMPARE(idle.interval(), 500);
        QVERIFY(!idle.isActive());
    }

    // On a timer clock ten times faster the intervals are a tenth, and the rule still leaves a
    // timer whose interval does not change running.
    void timerRuleOnAFastClock() {
        setTimerClockRate(10);
        // Puts the real clock back on any exit from the test, including a failed check.
        const auto realClock = qScopeGuard([] { setTimerClockRate(1); });
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        setIntervalRule(timer, 30000);
        // 30000 ms on a clock ten times faster gives 3000 ms.
        QCOMPARE(timer.interval(), 3000);
        timer.start();
        QTest::qWait(50);
        const int before = timer.remainingTime();
        setIntervalRule(timer, 30000);
        QVERIFY2(timer.remainingTime() <= before, "the same interval must not restart the countdown");
        QCOMPARE(timerInterval(100), 10);
        // 100 ms gives 10 ms, and 5 ms gives 1 ms rather than 0.
        QCOMPARE(timerInterval(5), 1);
        setTimerClockRate(1);
        QCOMPARE(timerInterval(30000), 30000);
    }

    // Some codes share a text with another code, and 0, 10072 and 12345 all fall outside the table
    // and get the fallback text.
    void errorTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("10004") << 10004 << "Sistem intrerupt";
        QTest::newRow("10035") << 10035 << "Operatia poate fi blocata";
        QTest::newRow("10038") << 10038 << "Socket necunoscut";
        QTest::newRow("10044 shares 10038") << 10044 << "Socket necunoscut";
        QTest::newRow("10043") << 10043 << "Protocol necunoscut";
        QTest::newRow("10046 shares 10043") << 10046 << "Protocol necunoscut";
        QTest::newRow("10053") << 10053 << "Conectare refuzata datorata software-ului";
        QTest::newRow("10058") << 10058 << "Nu se pot trimite date dupa inchiderea Socket-ului";
        QTest::newRow("10061") << 10061 << "Conectare refuzata";
        QTest::newRow("10071") << 10071 << "Pre multe nivele";
        QTest::newRow("10091") << 10091 << "Reteaua nu este utiliza";
        QTest::newRow("11001") << 11001 << "Server-ul nu este gasit";
        QTest::newRow("11004") << 11004 << "Nu exista date pentru inregistrare respectiva";
        QTest::newRow("no error") << 0 << "Not a Winsock error";
        QTest::newRow("gap in the table") << 10072 << "Not a Winsock error";
        QTest::newRow("unknown") << 12345 << "Not a Winsock error";
    }

    void errorTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(SocketErrorText(code), text);
    }

    // Each row maps a system errno (resolver false) or a getaddrinfo EAI_ code (resolver true) to
    // the code the link reports.
    void errorCodes_data() {
        QTest::addColumn<int>("systemCode");
        QTest::addColumn<bool>("resolver");
        QTest::addColumn<int>("code");
        QTest::newRow("refused") << ECONNREFUSED << false << 10061;
        QTest::newRow("reset") << ECONNRESET << false << 10054;
        QTest::newRow("timed out") << ETIMEDOUT << false << 10060;
        QTest::newRow("network down") << ENETDOWN << false << 10050;
        QTest::newRow("unreachable") << EHOSTUNREACH << false << 10065;
        QTest::newRow("would block") << EAGAIN << false << 10035;
        QTest::newRow("in progress") << EINPROGRESS << false << 10036;
        QTest::newRow("no such host") << EAI_NONAME << true << 11001;
        QTest::newRow("resolver busy") << EAI_AGAIN << true << 11002;
        QTest::newRow("resolver failed") << EAI_FAIL << true << 11003;
    }

    void errorCodes() {
        QFETCH(int, systemCode);
        QFETCH(bool, resolver);
        QFETCH(int, code);
        QCOMPARE(resolver ? WinsockErrorFromResolver(systemCode, 0) : WinsockErrorFromErrno(systemCode),
                 code);
    }

    void connectAndReceiveThreeLines() {
        LinkFixture fx;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket* peer = connectLink(fx, server);
        QVERIFY(peer);
        QCOMPARE(fx.lastStatus(), fx.statusText("Conectat"));

        // Started so that the change the data makes to its interval can be seen.
        fx.dispatcher.start();
        // Three lines in one write; each is stored without its CRLF, in order.
        peer->write("^C_SMDR|1@|a|2@|\r\n^C_SMDR|1@|b|2@|\r\n^C_SMDR|1@|c|2@|\r\n");
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(fx.link.PendingSmdrLines.size(), 3, kWait);
        QCOMPARE(fx.link.PendingSmdrLines.lines(),
                 QStringList({"^C_SMDR|1@|a|2@|", "^C_SMDR|1@|b|2@|", "^C_SMDR|1@|c|2@|"}));
        // The data pulled the dispatcher from its idle 30000 ms down to 1000 ms.
        QCOMPARE(fx.dispatcher.interval(), 1000);

        // The supervision tick of a standing link only shows it and waits the full minute.
        fx.link.Timer5Timer();
        QCOMPARE(fx.lastStatus(), fx.statusText("Conectat"));
        QCOMPARE(fx.link.Timer5->interval(), 60000);
        QCOMPARE(fx.state(), ssConnected);
    }

    // Each chunk is written on its own and read before the next is written.
    void linesAcrossReads_data() {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("cut inside a line") << QByteArrayList{"^C_SMDR|1@|2024-10-05|2@", "|10:00:00|3@|\r\n"}
                                           << QStringList{"^C_SMDR|1@|2024-10-05|2@|10:00:00|3@|"};
        QTest::newRow("unfinished line waits") << QByteArrayList{"a\r\nb"} << QStringList{"a"};
        // The CR ends one read and the LF begins the next, yet they count as one line end: no
        // empty line comes between a and b.
        QTest::newRow("cut between CR and LF") << QByteArrayList{"a\r", "\nb\r\n"} << QStringList{"a", "b"};
        QTest::newRow("one byte at a time")
            << QByteArrayList{"a", "b", "\r", "\n", "c", "\n"} << QStringList{"ab", "c"};
        QTest::newRow("LF endings") << QByteArrayList{"a\nb\n"} << QStringList{"a", "b"};
        QTest::newRow("CR endings") << QByteArrayList{"a\rb\r", "c\r"} << QStringList{"a", "b", "c"};
        // This "\n" arrives alone after a complete CRLF, so it ends a new empty line instead of
        // joining that CRLF.
        QTest::newRow("empty lines") << QByteArrayList{"\r\n\r\na\r\n", "\n"} << QStringList{"", "", "a", ""};
        // A run of 17 × 4096 = 69632 bytes without a line end is kept whole until the CRLF
        // arrives; the expected list then ends with an empty line.
        QTest::newRow("no line end from the peer")
            << QByteArrayList(17, QByteArray(4096, 'x')) + QByteArrayList{"\r\n"}
            << QStringList{QString(17 * 4096, QLatin1Char('x')), QString()};
        // Each byte above 0x7F becomes the character with the same code, as in Latin-1.
        QTest::newRow("Latin-1 bytes") << QByteArrayList{"\xe2\xee\xfe", "\xba\r\n"}
                                       << QStringList{QStringView(u"\u00e2\u00ee\u00fe\u00ba").toString()};
    }

    void linesAcrossReads() {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QStringList, lines);
        LinkFixture fx;
        int reads = 0;
        // Counts reads by wrapping the data handler, and hands each call on to NetClient1Data so
        // the link still parses.
        fx.link.NetClient1->SetOnData([&](QObject* sender, int socket) {
            ++reads;
            fx.link.NetClient1Data(sender, socket);
        });
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket* peer = connectLink(fx, server);
        QVERIFY(peer);
        for (const QByteArray& chunk : chunks) {
            const int before = reads;
            peer->write(chunk);
            peer->flush();
            // Waits for a read after this write and for an empty receive queue, so the next chunk
            // cannot share a read with this one.
            QVERIFY(QTest::qWaitFor(
                [&] { return reads > before && unread(fx.link.NetClient1->LocalSocket()) == 0; }, kWait));
        }
        QCOMPARE(fx.link.PendingSmdrLines.lines(), lines);
    }

    void refusedConnectionRetriesIn30s() {
        LinkFixture fx;
        fx.port = QString::number(closedPort());
        fx.link.StartLink();
        // StartLink returns with the connect still in progress, so the state is ssOpen before the
        // refusal arrives.
        QCOMPARE(fx.state(), ssOpen);
        // 10061 is the code errorCodes maps from ECONNREFUSED.
        QTRY_COMPARE_WITH_TIMEOUT(fx.link.NetClient1->LastError(), 10061, kWait);
        // The connect outcome leaves the socket waiting for the next tick.
        QCOMPARE(fx.state(), ssOpen);
        // The refusal shortens Timer5 to 30000 ms and shows no status.
        QCOMPARE(fx.link.Timer5->interval(), 30000);
        QVERIFY(fx.status.isEmpty());

        // The tick shows the not-connected text, sets 60000 ms and starts a new connect; that
        // connect's refusal brings the interval back to 30000.
        fx.link.Timer5Timer();
        QCOMPARE(fx.lastStatus(), fx.statusText("Neconectat"));
        QCOMPARE(fx.link.Timer5->interval(), 60000);
        QCOMPARE(fx.state(), ssOpen);
        QTRY_COMPARE_WITH_TIMEOUT(fx.link.Timer5->interval(), 30000, kWait);
    }

    // Timer5 starts at 10000 ms, so the first error changes the interval to 30000 and restarts it.
    // The close and the second error keep 30000, so the countdown runs on.
    void repeatedErrorsKeepTheFirstCountdown() {
        LinkFixture fx;
        fx.link.Timer5->setTimerType(Qt::PreciseTimer);
        fx.link.Timer5->start();
        fx.link.NetClient1Error(fx.link.NetClient1, 10061, SocketErrorText(10061));
        QCOMPARE(fx.link.Timer5->interval(), 30000);
        QTest::qWait(50);
        const int remaining = fx.link.Timer5->remainingTime();
        fx.link.NetClient1Close(fx.link.NetClient1, -1);
        fx.link.NetClient1Error(fx.link.NetClient1, 10054, SocketErrorText(10054));
        // remainingTime only fell, so the later calls did not restart the countdown.
        QVERIFY(fx.link.Timer5->remainingTime() <= remaining);
    }

    void peerClosesAfterSending() {
        LinkFixture fx;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket* peer = connectLink(fx, server);
        QVERIFY(peer);
        peer->write("x\r\ny\r\n");
        // Lines written just before the peer's close are still read and stored.
        peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(fx.state(), ssClosed, kWait);
        QCOMPARE(fx.link.PendingSmdrLines.lines(), QStringList({"x", "y"}));
        QCOMPARE(fx.lastStatus(), fx.statusText("Neconectat"));
        QCOMPARE(fx.link.Timer5->interval(), 30000);
        // After the close the link holds no descriptor.
        QCOMPARE(fx.link.NetClient1->LocalSocket(), -1);

        // The next tick connects again.
        fx.link.Timer5Timer();
        // The tick sets 60000 ms and reconnects; once connected, the status switches to the
        // connected text.
        QCOMPARE(fx.link.Timer5->interval(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(fx.state(), ssConnected, kWait);
        QCOMPARE(fx.lastStatus(), fx.statusText("Conectat"));
    }

    // Only the bytes of a line cut by the end of a connection are dropped: the server sends that
    // line again whole.
    void lineCutByCloseIsNotJoinedToTheNextConnection() {
        LinkFixture fx;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket* peer = connectLink(fx, server);
        QVERIFY(peer);
        // "tw" has no line end when the connection ends.
        peer->write("one\r\ntw");
        peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(fx.state(), ssClosed, kWait);
        fx.link.Timer5Timer();
        QVERIFY(QTest::qWaitFor([&] { return fx.state() == ssConnected && server.hasPendingConnections(); },
                                kWait));
        peer = server.nextPendingConnection();
        peer->write("two\r\n");
        // "two" arrives alone: the cut "tw" was dropped, not prefixed to the next connection's
        // first line.
        QTRY_COMPARE_WITH_TIMEOUT(fx.link.PendingSmdrLines.lines(), QStringList({"one", "two"}), kWait);
    }

    void serviceNameAsPort() {
        // The port text "telnet" is resolved through the services database; the test skips when
        // there is no entry or its port cannot be bound.
        servent* entry = ::getservbyname("telnet", "tcp");
        if (!entry)
            QSKIP("no telnet entry in the services database");
        // s_port is stored in network byte order.
        const quint16 port = ntohs(static_cast<uint16_t>(entry->s_port));
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, port))
            QSKIP(qPrintable(
                QStringLiteral("cannot listen on port %1: %2").arg(port).arg(server.errorString())));
        LinkFixture fx;
        fx.port = QStringLiteral("telnet");
        fx.link.StartLink();
        QTRY_COMPARE_WITH_TIMEOUT(fx.state(), ssConnected, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWait);
        // The status shows the port as typed, not the number it resolved to.
        QCOMPARE(fx.lastStatus(), QStringLiteral("Conectat 127.0.0.1:telnet"));
    }

    // Each row is a setting that StartLink rejects without trying to connect, so LastError stays 0
    // and a later tick sets 60000 ms as usual.
    void settingsThatKeepTheLinkClosed_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("port 0") << "127.0.0.1"
                                << "0";
        QTest::newRow("empty port") << "127.0.0.1"
                                    << "";
        QTest::newRow("empty host") << ""
                                    << "1379";
        QTest::newRow("neither number nor service") << "127.0.0.1"
                                                    << "kavro-no-such-service";
        QTest::newRow("port beyond 65535") << "127.0.0.1"
                                           << "66915";
        QTest::newRow("negative port") << "127.0.0.1"
                                       << "-1";
    }

    void settingsThatKeepTheLinkClosed() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        LinkFixture fx;
        fx.host = host;
        fx.port = port;
        fx.link.StartLink();
        // No socket is opened: ssClosed right after StartLink, unlike the ssOpen of a valid port.
        QCOMPARE(fx.state(), ssClosed);
        fx.link.Timer5Timer();
        QCOMPARE(fx.state(), ssClosed);
        QCOMPARE(fx.lastStatus(), fx.statusText("Neconectat"));
        QCOMPARE(fx.link.NetClient1->LastError(), 0);
        QCOMPARE(fx.link.Timer5->interval(), 60000);
    }

    void unresolvableHost() {
        LinkFixture fx;
        // .invalid is a reserved top-level domain that never resolves.
        fx.host = QStringLiteral("kavro.invalid");
        fx.port = QStringLiteral("1379");
        // A tick on a link that was never started tries to connect by itself.
        fx.link.Timer5Timer();
        // Name lookup fails before any socket exists, so the state is already ssClosed when the
        // tick returns.
        QCOMPARE(fx.state(), ssClosed);
        // Without a reachable name server the resolver says "try again" instead.
        const int error = fx.link.NetClient1->LastError();
        QVERIFY2(error == 11001 || error == 11002, qPrintable(QString::number(error)));
        QCOMPARE(fx.link.Timer5->interval(), 30000);
    }

    void connectionBeingSetUpIsRestartedByTheTick() {
        LinkFixture fx;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        fx.port = QString::number(server.serverPort());
        fx.link.StartLink();
        // The connect is still in progress.
        QCOMPARE(fx.state(), ssOpen);
        // The local port tells this attempt apart from the one the tick makes next.
        const quint16 firstPort = localPort(fx.link.NetClient1->LocalSocket());
        // A tick while the link is still ssOpen drops the pending connect and opens a new socket;
        // the status shows the not-connected text since the link never connected.
        fx.link.Timer5Timer();
        QCOMPARE(fx.state(), ssOpen);
        QCOMPARE(fx.lastStatus(), fx.statusText("Neconectat"));
        const quint16 secondPort = localPort(fx.link.NetClient1->LocalSocket());
        QVERIFY(firstPort != 0 && secondPort != 0);
        QVERIFY2(firstPort != secondPort, "the tick must start a new connection");

        QTRY_COMPARE_WITH_TIMEOUT(fx.state(), ssConnected, kWait);
        QTcpSocket* live = nullptr;
        QList<QTcpSocket*> abandoned;
        // The server may accept both attempts. The one whose peer port equals secondPort is the
        // link's current socket, and every other one was abandoned.
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (QTcpSocket* peer = server.nextPendingConnection()) {
                    if (peer->peerPort() == secondPort)
                        live = peer;
                    else
                        abandoned.append(peer);
                }
                return live != nullptr;
            },
            kWait));
        // The link closed the abandoned sockets, so their server ends see the disconnect.
        for (QTcpSocket* peer : abandoned)
            QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWait);
        live->write("z\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(fx.link.PendingSmdrLines.lines(), QStringList{"z"}, kWait);
    }

    // 30000 and 120000 are pulled down to 1000 by data, while 100 and 29999 stay as they are, so
    // the cut lies between 29999 and 30000.
    void dataPullsTheDispatcherForward_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("idle") << 30000 << 1000;
        QTest::newRow("processing an item") << 120000 << 1000;
        QTest::newRow("items waiting") << 100 << 100;
        QTest::newRow("just below idle") << 29999 << 29999;
    }

    void dataPullsTheDispatcherForward() {
        QFETCH(int, before);
        QFETCH(int, after);
        LinkFixture fx;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket* peer = connectLink(fx, server);
        QVERIFY(peer);
        fx.dispatcher.setSingleShot(true);
        // Single shot and precise, so that remainingTime can be compared without rounding.
        fx.dispatcher.setTimerType(Qt::PreciseTimer);
        fx.dispatcher.start(before);
        peer->write("a\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(fx.link.PendingSmdrLines.size(), 1, kWait);
        QCOMPARE(fx.dispatcher.interval(), after);

        // Later data within the second leaves the countdown of the first alone.
        const int remaining = fx.dispatcher.remainingTime();
        peer->write("b\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(fx.link.PendingSmdrLines.size(), 2, kWait);
        QCOMPARE(fx.dispatcher.interval(), after);
        // remainingTime only fell, so the second line did not restart the dispatcher.
        QVERIFY(fx.dispatcher.remainingTime() <= remaining);
    }

    void closeWithNetworkDownEndsTheConnection() {
        LinkFixture fx;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket* peer = connectLink(fx, server);
        QVERIFY(peer);
        // Feeds the notification handler directly with a close for the link's own socket, carrying
        // WSAENETDOWN as its error.
        fx.link.NetClient1->SocketWindowProc(fx.link.NetClient1->LocalSocket(), FD_CLOSE, WSAENETDOWN);
        QCOMPARE(fx.link.NetClient1->LastError(), WSAENETDOWN);
        QCOMPARE(fx.state(), ssClosed);
        QCOMPARE(fx.lastStatus(), fx.statusText("Neconectat"));
        QCOMPARE(fx.link.Timer5->interval(), 30000);
        // The link closed its socket, so the peer sees the disconnect.
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWait);
    }

    void notificationsOfAClosedLinkAreIgnored() {
        LinkFixture fx;
        // Notifications for socket 5 reach a link that was never started. None of them shows a
        // status, records an error or touches Timer5, which keeps its starting 10000 ms.
        fx.link.NetClient1->SocketWindowProc(5, FD_CLOSE, 0);
        fx.link.NetClient1->SocketWindowProc(5, FD_CONNECT, 10061);
        fx.link.NetClient1->SocketWindowProc(5, FD_READ, 0);
        QVERIFY(fx.status.isEmpty());
        QCOMPARE(fx.link.NetClient1->LastError(), 0);
        QCOMPARE(fx.link.Timer5->interval(), 10000);
    }

    void closeDiscardsUnreadData() {
        LinkFixture fx;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket* peer = connectLink(fx, server);
        QVERIFY(peer);
        peer->write("lost\r\n");
        peer->flush();
        // Wait for the bytes without running the event loop, so the link cannot read them.
        QElapsedTimer clock;
        clock.start();
        // Polls the receive queue every millisecond, for at most kWait.
        while (unread(fx.link.NetClient1->LocalSocket()) <= 0 && !clock.hasExpired(kWait))
            QThread::msleep(1);
        QVERIFY(unread(fx.link.NetClient1->LocalSocket()) > 0);
        // Closes while the bytes are still unread.
        fx.link.NetClient1->Close();
        QCOMPARE(fx.state(), ssClosed);
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWait);
        // Whatever the close left queued is delivered before a call queued after it.
        bool flushed = false;
        // flushed turns true only once the event loop reaches this queued call.
        QMetaObject::invokeMethod(
            this, [&] { flushed = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(flushed, kWait);
        QVERIFY(fx.link.PendingSmdrLines.isEmpty());
        // The one status is the one from connecting; neither the close nor anything after it added
        // another.
        QVERIFY(fx.status.size() == 1);
    }

    void stressCutsAndDrops() {
        constexpr int kLines = 10000;
        constexpr int kDrops = 20;
        // A fixed seed makes the line contents and the drop positions repeatable.
        std::mt19937 random(20241005);
        QList<QByteArray> lines;
        QStringList expected;
        for (int i = 1; i <= kLines; ++i) {
            // Each line carries its number i in field 6@, padding of random length and two bytes
            // above 0x7F, so any lost, repeated or reordered line changes the text.
            QByteArray line =
                "^C_SMDR|1@|2024-10-05|2@|10:" + QByteArray::number(10 + i % 50) + ":00|3@|" +
                QByteArray::number(100 + i % 9) + "|4@|07215" + QByteArray::number(random() % 100000) +
                "|5@|" + QByteArray::number(random() % 900) + "|6@|" + QByteArray::number(i) + "|7@|" +
                QByteArray(qsizetype(random() % 40), char('a' + i % 26)) + "|8@|\xe2\xee|9@||10@||11@|" +
                QByteArray::number(1 + i % 3) + "|12@|0" + QByteArray::number(i % 4) + "|13@|";
            lines.append(line);
            // The expected text is decoded as Latin-1, the same way the link turns bytes into
            // text.
            expected.append(QString::fromLatin1(line));
        }
        QList<qsizetype> drops;
        while (drops.size() < kDrops) {
            const qsizetype at = 1 + qsizetype(random() % (kLines - 1));
            if (!drops.contains(at))
                drops.append(at);
        }
        // Sorted, because StressPeer only looks at the front of the list.
        std::sort(drops.begin(), drops.end());

        StressPeer peer(lines, drops, 7);
        QVERIFY(peer.server.isListening());
        LinkFixture fx;
        fx.port = QString::number(peer.server.serverPort());
        fx.link.StartLink();
        QElapsedTimer clock;
        clock.start();
        // Allows up to 600 s. Whenever a drop leaves the link closed, the test calls the tick
        // itself instead of waiting for Timer5.
        while (fx.link.PendingSmdrLines.size() < kLines && !clock.hasExpired(600000)) {
            QTest::qWait(5);
            if (fx.state() == ssClosed)
                fx.link.Timer5Timer();
        }
        QCOMPARE(fx.link.PendingSmdrLines.size(), kLines);
        const QStringList received = fx.link.PendingSmdrLines.lines();
        for (int i = 0; i < kLines; ++i)
            QVERIFY2(received.at(i) == expected.at(i), qPrintable(QString::number(i)));
        // One connection for each drop, plus the first one.
        QCOMPARE(peer.connections, kDrops + 1);
        QCOMPARE(fx.state(), ssConnected);
    }
};

// QTEST_MAIN supplies main and runs every slot; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(TestSocketLink)
#include "test_socket_link.moc"
