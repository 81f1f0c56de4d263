// The intake on a small file system of its own that fills up, or whose journal cannot be written,
// while numbered call records arrive over TCP: once the disk takes writes again, every record is
// stored exactly once, also when the intake was killed while the disk was full; an end, killed or
// normal, while the disk takes nothing costs no more than the link's buffer and one read; and a
// normal end keeps every line that waited on the link. The intake runs in a second process (this
// program, started with --driver), on its real timers, and ends on SIGTERM as the program does.
// The whole program, ended by SIGTERM or by its Exit command while the exchange hands it lines as
// fast as it takes them, keeps every line its system acknowledged.

#include "support.h"
#include "test_intake_fixture.h"

#include "core/paramstore.h"
#include "core/smdrjournal.h"
#include "core/smdrlink.h"
#include "dialogs/application.h"
#include "mainwindow/dispecerat.h"
#include "mainwindow/forms.h"
#include "mainwindow/programblock.h"
#include "platform/formats/formats.h"
#include "platform/timers/timers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <linux/magic.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <unistd.h>

using fixture::Intake;
using fixture::text;

namespace {

const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");
// The driver's timers and its dispatcher's clock run this many times faster than real time: the
// retry two minutes after a failed write comes after 6 s.
constexpr int kClockRate = 20;
constexpr qint64 kMountBytes = 48 << 20;
// What the exchange may count as delivered and the program lose when it ends while its disk takes
// no writes: the link's receive buffer as the system keeps it (twice the 16 KB asked for) and one
// read of 4 KB held in memory.
constexpr qint64 kAtRiskBytes = 36 * 1024;

QString line(int n) {
    return fixture::smdr(kDate, QTime(8, 0).addSecs(n).toString(QStringLiteral("hh:mm:ss")), "102",
                         QStringLiteral("0722%1").arg(n), "30", "1", "5");
}

int signalled[2] = {-1, -1};

// Calls then from the event loop, once, when the process receives signal (one signal a process).
// False when that cannot be set up.
bool onSignal(int signal, const std::function<void()>& then) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalled) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = [](int) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(signalled[0], &c, 1);
    };
    ::sigaction(signal, &action, nullptr);
    auto* notifier = new QSocketNotifier(signalled[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, then] {
        notifier->setEnabled(false);
        then();
    });
    return true;
}

// The intake of a program folder with its link to the peer at port: runs until it is killed, or
// ends on SIGTERM as the program's window closes, with the end of the link.
int runDriver(const QString& app, quint16 port) {
    setTimerClockRate(kClockRate);
    fmt::applyFixedFormats();
    Intake in(app);
    SmdrLink link;
    if (!link.PendingSmdrLines.open(in.messages()))
        return 2;
    // Watched before the link's socket: a termination and data that wait together are told in
    // this order.
    if (!onSignal(SIGTERM, [&] {
            link.CloseLink();
            QCoreApplication::quit();
        }))
        return 3;
    IntakeDispatcher dispatcher(*in.ctx, link.PendingSmdrLines, *in.smdr, *in.scan);
    QElapsedTimer clock;
    clock.start();
    dispatcher.Clock = [&] { return clock.elapsed() * kClockRate; };
    link.HostText = [] { return QStringLiteral("127.0.0.1"); };
    link.PortText = [port] { return QString::number(port); };
    link.TMVerifica = dispatcher.TMVerifica;
    setIntervalRule(*dispatcher.TMVerifica, 100);
    dispatcher.TMVerifica->start();
    link.Timer5->start();
    link.StartLink();
    return QCoreApplication::exec();
}

// The whole program on a program folder, as its main() runs it; SIGUSR1 presses "Ieşire" (Exit) in
// its main window.
int runProgramDriver(int& argc, char** argv, const QString& folder) {
    TApplication app(argc, argv);
    AppContext ctx(folder);
    ctx.waitClockRate = support::kFastWaitClockRate;
    if (!onSignal(SIGUSR1, [] {
            if (Forms.Dispecerat)
                Forms.Dispecerat->Action3Execute();
        }))
        return 3;
    return runProgram(ctx);
}

QString timeOf(int n) {
    return QTime(8, 0).addSecs(n).toString(QStringLiteral("hh:mm:ss"));
}

// The bytes the system of a socket holds that its peer has not acknowledged.
qint64 unacknowledged(const QTcpSocket& socket) {
    int bytes = 0;
    return ::ioctl(int(socket.socketDescriptor()), SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// What the system of a TCP socket tells of its connection; none when it cannot be told.
std::optional<tcp_info> tcpInfo(int socket) {
    tcp_info info = {};
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return std::nullopt;
    return info;
}

// The bytes the peer of a socket has acknowledged since the connection began, as the exchange
// counts what it has delivered; -1 when it cannot be told.
qint64 acknowledged(int socket) {
    const std::optional<tcp_info> info = tcpInfo(socket);
    return info ? qint64(info->tcpi_bytes_acked) : -1;
}

// Whether the connection of socket ends within ms: reset, or closed in both directions, so that
// its system gives up what it still has to send. A peer that only ended its own direction leaves
// it standing.
bool endsWithin(int socket, int ms) {
    const QDeadlineTimer deadline(ms);
    pollfd end = {socket, 0, 0};
    int ready = 0;
    do
        ready = ::poll(&end, 1, int(deadline.remainingTime()));
    while (ready < 0 && errno == EINTR);
    return ready == 1 && (end.revents & (POLLHUP | POLLERR)) != 0;
}

// The TCP state of a socket (1 established, 8 close-wait), -1 when it cannot be told.
int tcpState(int socket) {
    const std::optional<tcp_info> info = tcpInfo(socket);
    return info ? int(info->tcpi_state) : -1;
}

// An exchange that hands numbered lines over one by one, each as soon as the link takes it,
// through a send buffer of 4 KB, on a thread of its own, until the link fails or it is stopped.
class PacedExchange {
public:
    PacedExchange() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int sendBuffer = 4096;
        ::setsockopt(m_listener, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~PacedExchange() {
        stop();
        for (int fd : {m_listener, m_peer.load()}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    PacedExchange(const PacedExchange&) = delete;
    PacedExchange& operator=(const PacedExchange&) = delete;

    bool waitConnected(int ms) const {
        return support::waitFor([&] { return m_peer >= 0; }, ms);
    }
    // Ends the sending; what follows reads what it did.
    void stop() {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // What the program's system acknowledged, in whole lines.
    int acknowledgedLines() const {
        const qint64 bytes = acknowledged(m_peer);
        return int(std::count_if(m_ends.begin(), m_ends.end(), [&](qint64 end) { return end <= bytes; }));
    }
    int sentLines() const { return int(m_ends.size()); }

    quint16 port = 0;

private:
    void run() {
        pollfd incoming = {m_listener, POLLIN, 0};
        while (::poll(&incoming, 1, 100) != 1) {
            if (m_stopping)
                return;
        }
        const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        const int on = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const timeval pause = {0, 100000};
        ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &pause, sizeof pause);
        m_peer = peer;
        qint64 total = 0;
        for (int n = 1; !m_stopping; ++n) {
            const QByteArray bytes = (line(n) + QStringLiteral("\r\n")).toLatin1();
            qsizetype done = 0;
            while (done < bytes.size() && !m_stopping) {
                const ssize_t k =
                    ::send(peer, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
                if (k > 0)
                    done += k;
                else if (errno != EAGAIN && errno != EINTR)
                    return;
            }
            if (done < bytes.size())
                return;
            total += bytes.size();
            m_ends.append(total);
        }
    }

    int m_listener = -1;
    std::atomic<int> m_peer = -1;
    std::atomic<bool> m_stopping = false;
    QList<qint64> m_ends;
    std::thread m_thread;
};

// A folder for program folders on a disk whose writes reach a device, where a sync takes its
// time: the temporary folder, unless that is in memory, else the folder of this test program.
QString realDiskFolder() {
    struct statfs fs = {};
    if (::statfs(QFile::encodeName(QDir::tempPath()).constData(), &fs) == 0 && fs.f_type != TMPFS_MAGIC &&
        fs.f_type != RAMFS_MAGIC)
        return QDir::tempPath();
    return QCoreApplication::applicationDirPath();
}

// The number (field 4) of each line, "0722" and the line's own number.
QStringList numbersIn(const QStringList& lines) {
    QStringList out;
    for (const QString& l : lines) {
        const qsizetype at = l.indexOf(QStringLiteral("|4@|"));
        if (at >= 0)
            out << l.mid(at + 4).section(QLatin1Char('|'), 0, 0);
    }
    return out;
}

// A program folder on a small disk mounted at mountPoint, the exchange on 127.0.0.1 and the
// intake of the folder in a second process, killed when the run goes.
class DiskRun {
public:
    explicit DiskRun(const QString& mountPoint) {
        support::withTemporaryFolder(mountPoint, [&] { in.emplace(); });
        server.listen(QHostAddress::LocalHost);
        support::ownHelper(driver, QStringLiteral("driver"), support::HelperOutput::Read);
        QObject::connect(&driver, &QProcess::readyReadStandardError, &driver,
                         [this] { log += driver.readAllStandardError(); });
    }
    ~DiskRun() {
        kill();
        if (peerCopy >= 0)
            ::close(peerCopy);
    }
    DiskRun(const DiskRun&) = delete;
    DiskRun& operator=(const DiskRun&) = delete;

    QString journalFile(const QString& name) const {
        return in->messages() + SmdrJournal::JournalFolder + name;
    }
    bool startDriver() {
        driver.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--driver"), in->app, QString::number(server.serverPort())});
        if (!driver.waitForStarted(30000) || !server.waitForNewConnection(30000))
            return false;
        delete peer;
        peer = server.nextPendingConnection();
        if (!peer)
            return false;
        // A copy of the exchange's end that outlives a reset, for what the intake's system
        // acknowledged.
        if (peerCopy >= 0)
            ::close(peerCopy);
        peerCopy = ::dup(int(peer->socketDescriptor()));
        return peerCopy >= 0;
    }
    // Ends the intake as the program ends: normally, after SIGTERM.
    bool terminate() {
        driver.terminate();
        const bool ended = driver.waitForFinished(30000) && driver.exitStatus() == QProcess::NormalExit &&
                           driver.exitCode() == 0;
        log += driver.readAllStandardError();
        return ended;
    }
    void kill() {
        if (driver.state() != QProcess::NotRunning) {
            driver.kill();
            driver.waitForFinished(30000);
        }
        log += driver.readAllStandardError();
    }
    // Sends count new lines, 50 a second.
    void send(int count) {
        for (int i = 0; i < count; ++i) {
            peer->write((line(++sent) + QStringLiteral("\r\n")).toLatin1());
            peer->flush();
            QTest::qWait(20);
        }
    }
    QStringList storedTimes() const {
        QStringList out;
        for (const fixture::Row& r : in->day(kDay))
            out << text(r, "C2");
        return out;
    }
    bool waitStored(int count) {
        return support::waitFor([&] { return storedTimes().size() >= count; }, 120000);
    }
    // Waits until as many lines as were sent are stored, and a second more for any stored twice;
    // the times stored, in order.
    QStringList storedOnceAllAre() {
        waitStored(sent);
        QTest::qWait(1000);
        QStringList stored = storedTimes();
        stored.sort();
        return stored;
    }
    QStringList sentTimes() const {
        QStringList out;
        for (int n = 1; n <= sent; ++n)
            out << timeOf(n);
        return out;
    }

    std::optional<Intake> in;
    QTcpServer server;
    QProcess driver;
    QByteArray log;
    QTcpSocket* peer = nullptr;
    int peerCopy = -1;
    int sent = 0;
};

} // namespace

class TestIntakeDisk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { fmt::applyFixedFormats(); }

    void everyLineStoredOnce_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("disk full, then freed") << "full";
        QTest::newRow("disk full, killed, freed, restarted") << "kill";
        QTest::newRow("journal immutable for a while") << "immutable";
    }
    void everyLineStoredOnce() {
        QFETCH(QString, fault);
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        support::SmallDisk disk(mountPoint.path(), kMountBytes);
        SMALL_DISK_OR_RUN_AGAIN(disk)
        DiskRun run(mountPoint.path());
        QVERIFY(run.in->app.startsWith(mountPoint.path()));
        QVERIFY(run.server.isListening());
        const QString journal = run.journalFile(SmdrJournal::JournalFile);

        QVERIFY(run.startDriver());
        run.send(50);
        const QString filler = mountPoint.path() + QStringLiteral("/filler");
        if (fault == QLatin1String("immutable")) {
            QVERIFY(support::waitFor([&] { return QFile::exists(journal); }, 30000));
            if (!support::chattr(QStringLiteral("+i"), journal))
                QSKIP(support::kChattrRefused);
            run.send(100);
            QVERIFY(support::chattr(QStringLiteral("-i"), journal));
        } else {
            // The disk fills once the journal holds its reserve and has written what came before: a
            // journal still writing while the disk fills would find its reserve filled as well.
            QVERIFY2(run.waitStored(50), "the first lines were not stored");
            QVERIFY2(support::waitFor(
                         [&] {
                             return QFileInfo(run.journalFile(SmdrJournal::ReserveFile)).size() ==
                                    SmdrJournal::ReserveBytes;
                         },
                         30000),
                     "the journal holds no reserve");
            QVERIFY(support::fillDisk(filler) > 0);
            run.send(100);
            if (fault == QLatin1String("kill")) {
                // Everything sent has been read before the kill.
                QVERIFY(support::waitFor([&] { return run.peer->bytesToWrite() == 0; }, 30000));
                QTest::qWait(1000);
                run.kill();
            }
            QVERIFY(QFile::remove(filler));
            if (fault == QLatin1String("kill"))
                QVERIFY(run.startDriver());
        }
        run.send(50);
        QCOMPARE(run.storedOnceAllAre(), run.sentTimes());
        QVERIFY(support::waitFor(
            [&] {
                return QFileInfo(run.journalFile(SmdrJournal::ReserveFile)).size() ==
                       SmdrJournal::ReserveBytes;
            },
            30000));

        run.kill();
        // An unwritable journal is told once when its lines must wait, and once when they are
        // written again; a full disk is met by the reserve, given up and taken back once each.
        const int failing = int(run.log.count("cannot be written"));
        QCOMPARE(failing, fault == QLatin1String("immutable") ? 1 : 0);
        QCOMPARE(int(run.log.count("is written again")), failing);
        QCOMPARE(int(run.log.count("is paused until the journal takes")), failing);
        QCOMPARE(int(run.log.count("goes on")), failing);
        // A run started again takes its reserve as any start does, without a word.
        QCOMPARE(int(run.log.count("has given up its reserve")), fault == QLatin1String("immutable") ? 0 : 1);
        QCOMPARE(int(run.log.count("took back its reserve")), fault == QLatin1String("full") ? 1 : 0);
    }

    void endedWhileUnwritable_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("killed");
        QTest::newRow("journal immutable, killed") << "immutable" << true;
        QTest::newRow("disk full, reserve used up, killed") << "full" << true;
        QTest::newRow("journal immutable, ended normally") << "immutable" << false;
        QTest::newRow("disk full, reserve used up, ended normally") << "full" << false;
    }
    // The exchange offers far more lines than the link's buffer holds while the journal takes none,
    // and the intake is killed, or ends as the program does. The exchange counts as delivered what
    // the intake's system has acknowledged; of that, no more than the link's buffer and one read is
    // lost, and a normal end says how many lines. Either end resets the exchange's connection at
    // once. The exchange sends the rest again on the next connection, and every line of it is
    // stored, none twice.
    void endedWhileUnwritable() {
        QFETCH(QString, fault);
        QFETCH(bool, killed);
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        support::SmallDisk disk(mountPoint.path(), kMountBytes);
        SMALL_DISK_OR_RUN_AGAIN(disk)
        DiskRun run(mountPoint.path());
        QVERIFY(run.server.isListening());
        const QString journal = run.journalFile(SmdrJournal::JournalFile);
        const QStringList fillers{mountPoint.path() + QStringLiteral("/filler1"),
                                  mountPoint.path() + QStringLiteral("/filler2")};

        QVERIFY(run.startDriver());
        run.send(20);
        QVERIFY(run.waitStored(20));
        if (fault == QLatin1String("immutable")) {
            if (!support::chattr(QStringLiteral("+i"), journal))
                QSKIP(support::kChattrRefused);
        } else {
            // The first full disk takes the reserve, the second finds none.
            QVERIFY(support::fillDisk(fillers.at(0)) > 0);
            run.send(1);
            QVERIFY(support::waitFor(
                [&] { return !QFile::exists(run.journalFile(SmdrJournal::ReserveFile)); }, 30000));
            QVERIFY(support::fillDisk(fillers.at(1)) > 0);
        }

        // Everything sent so far has been acknowledged.
        QVERIFY(support::waitFor([&] { return run.peer->bytesToWrite() + unacknowledged(*run.peer) == 0; },
                                 30000));
        const qint64 before = acknowledged(run.peerCopy);
        QVERIFY(before > 0);
        const int first = run.sent + 1;
        QByteArray offered;
        QList<qint64> ends;
        for (int i = 0; i < 3000; ++i) {
            offered += (line(++run.sent) + QStringLiteral("\r\n")).toLatin1();
            ends << offered.size();
        }
        run.peer->write(offered);
        QVERIFY2(
            support::waitFor([&] { return run.log.contains("is paused until the journal takes"); }, 30000),
            run.log.constData());
        // The systems on both ends have taken what they take.
        qint64 pending = -1;
        QVERIFY(support::waitFor(
            [&] {
                const qint64 now = run.peer->bytesToWrite() + unacknowledged(*run.peer);
                return std::exchange(pending, now) == now;
            },
            30000));
        QVERIFY(pending > 0);
        if (killed)
            run.kill();
        else
            QVERIFY2(run.terminate(), run.log.constData());
        // The exchange, waiting for room to send, learns of the end at once.
        QVERIFY2(endsWithin(run.peerCopy, 1000),
                 qPrintable(QStringLiteral("a second after the intake ended the exchange's connection still "
                                           "stands (TCP state %1) with data waiting to be sent")
                                .arg(tcpState(run.peerCopy))));
        const qint64 delivered = acknowledged(run.peerCopy) - before;
        QVERIFY(delivered > 0);
        const int deliveredLines =
            int(std::count_if(ends.begin(), ends.end(), [&](qint64 end) { return end <= delivered; }));
        if (fault == QLatin1String("immutable"))
            QVERIFY(support::chattr(QStringLiteral("-i"), journal));
        for (const QString& f : fillers)
            QFile::remove(f);

        // The exchange sends again what it does not count as delivered, the line cut short too.
        QVERIFY(run.startDriver());
        run.peer->write(offered.mid(deliveredLines == 0 ? 0 : ends.at(deliveredLines - 1)));
        run.send(20);
        QStringList expected;
        for (int n = 1; n <= run.sent; ++n) {
            if (n < first || n >= first + deliveredLines)
                expected << timeOf(n);
        }
        QVERIFY2(support::waitFor(
                     [&] {
                         const QStringList stored = run.storedTimes();
                         return std::all_of(expected.begin(), expected.end(),
                                            [&](const QString& t) { return stored.contains(t); });
                     },
                     120000),
                 qPrintable(QStringLiteral("%1 stored of the %2 that must be")
                                .arg(run.storedTimes().size())
                                .arg(expected.size())));
        QTest::qWait(1000);
        QStringList stored = run.storedTimes();
        QCOMPARE(stored.removeDuplicates(), 0);
        qsizetype lostBytes = 0;
        int lostLines = 0;
        for (int n = first; n < first + deliveredLines; ++n) {
            if (!stored.contains(timeOf(n))) {
                lostBytes += line(n).size() + 2;
                ++lostLines;
            }
        }
        qInfo(
            "%d lines acknowledged to the exchange while the journal took none; %d of them (%lld bytes) lost",
            deliveredLines, lostLines, qlonglong(lostBytes));
        QVERIFY2(lostBytes <= kAtRiskBytes, qPrintable(QString::number(lostBytes)));
        // A normal end tells how many lines it loses: those in memory and those the system had
        // received for the link.
        if (!killed)
            QVERIFY2(
                run.log.contains(QStringLiteral("The program ends with %1 received line%2 that the journal")
                                     .arg(lostLines)
                                     .arg(lostLines == 1 ? "" : "s")
                                     .toLatin1()),
                run.log.constData());
    }

    void normalEndKeepsEveryAcknowledgedLine_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("afterMs");
        for (int ms : {300, 700, 1200, 2000, 3000})
            QTest::addRow("SIGTERM %d ms after the connection", ms) << "SIGTERM" << ms;
        for (int ms : {400, 900, 1500, 2500})
            QTest::addRow("Exit %d ms after the connection", ms) << "Exit" << ms;
    }
    // The whole program takes lines that the exchange hands over one by one, as fast as the link
    // takes them, on a disk where the journal's sync takes its time, and is ended normally: by
    // SIGTERM, or by "Ieşire" (Exit) in its window. Every line the program's system acknowledged to
    // the exchange, which counts it as delivered, is kept: stored, or in the journal for the next
    // start.
    void normalEndKeepsEveryAcknowledgedLine() {
        QFETCH(QString, how);
        QFETCH(int, afterMs);
        QTemporaryDir parent(realDiskFolder() + QStringLiteral("/linvaro-end-XXXXXX"));
        QVERIFY(parent.isValid());
        PacedExchange exchange;
        QVERIFY(exchange.port != 0);
        QString app;
        support::withTemporaryFolder(parent.path(), [&] {
            Intake in;
            in.dir->setAutoRemove(false);
            app = in.app;
            ParamStore& params = in.ctx->params;
            QVERIFY(params.SetParam_String(QStringLiteral("Kavro IP address"), QStringLiteral("127.0.0.1")));
            QVERIFY(params.SetParam_String(QStringLiteral("Port Kavro"), QString::number(exchange.port)));
            QVERIFY(params.SetParam_Boolean(QStringLiteral("Outgoing"), true));
        });
        QVERIFY(!app.isEmpty());

        QProcess program;
        support::ownHelper(program, QStringLiteral("program"));
        if (how == QLatin1String("SIGTERM")) {
            QVERIFY(support::copyProgram(app, "linvaro"));
            program.setProcessEnvironment(
                support::programEnvironment(parent.filePath(QStringLiteral("registry.json"))));
            program.start(app + QStringLiteral("linvaro"), {});
        } else {
            program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--program"), app});
        }
        QVERIFY(program.waitForStarted(30000));
        QVERIFY2(exchange.waitConnected(60000), "the program never connected to the exchange");
        QTest::qWait(afterMs);
        QCOMPARE(::kill(pid_t(program.processId()), how == QLatin1String("SIGTERM") ? SIGTERM : SIGUSR1), 0);
        QVERIFY2(program.waitForFinished(30000), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        exchange.stop();
        const int acknowledged = exchange.acknowledgedLines();
        QVERIFY(acknowledged > 0);

        Intake after(app);
        QStringList kept = numbersIn(after.pending.lines());
        for (const SmdrJournal::Held& h : after.pending.held())
            kept += numbersIn({h.line});
        for (const fixture::Row& r : after.day(kDay))
            kept << text(r, "C4");
        const QSet<QString> keptSet(kept.begin(), kept.end());
        QStringList missing;
        for (int n = 1; n <= acknowledged; ++n) {
            if (!keptSet.contains(QStringLiteral("0722%1").arg(n)))
                missing << QString::number(n);
        }
        qInfo("%d lines sent, %d acknowledged, %d kept", exchange.sentLines(), acknowledged,
              int(keptSet.size()));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 acknowledged lines lost: %2")
                                                   .arg(missing.size())
                                                   .arg(missing.join(QLatin1Char(' ')))));
        // Nor one more: what the exchange sends again on its next connection is stored once.
        QCOMPARE(int(keptSet.size()), acknowledged);
    }

    // Lines the intake's system has received and the intake has not read when it ends normally are
    // kept in the journal, and the next run stores each of them once.
    void endedWithLinesWaiting() {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        support::SmallDisk disk(mountPoint.path(), kMountBytes);
        SMALL_DISK_OR_RUN_AGAIN(disk)
        DiskRun run(mountPoint.path());
        QVERIFY(run.startDriver());
        run.send(10);
        QVERIFY(run.waitStored(10));

        // Stopped, the intake reads nothing: 150 lines, 15 KB, wait in its system's buffer.
        QCOMPARE(::kill(pid_t(run.driver.processId()), SIGSTOP), 0);
        QByteArray offered;
        for (int i = 0; i < 150; ++i)
            offered += (line(++run.sent) + QStringLiteral("\r\n")).toLatin1();
        run.peer->write(offered);
        QVERIFY(support::waitFor([&] { return run.peer->bytesToWrite() + unacknowledged(*run.peer) == 0; },
                                 30000));
        QCOMPARE(::kill(pid_t(run.driver.processId()), SIGTERM), 0);
        QCOMPARE(::kill(pid_t(run.driver.processId()), SIGCONT), 0);
        QVERIFY2(run.terminate(), run.log.constData());
        QVERIFY2(!run.log.contains("they are lost"), run.log.constData());

        QVERIFY(run.startDriver());
        QCOMPARE(run.storedOnceAllAre(), run.sentTimes());
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--program") == 0)
        return runProgramDriver(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && qstrcmp(argv[1], "--driver") == 0) {
        QApplication app(argc, argv);
        return runDriver(QString::fromLocal8Bit(argv[2]), quint16(QByteArray(argv[3]).toUInt()));
    }
    return support::runTests([&] {
        QApplication app(argc, argv);
        TestIntakeDisk test;
        QTEST_SET_MAIN_SOURCE_PATH
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_intake_disk.moc"
