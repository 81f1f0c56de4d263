// The intake on a small file system of its own that fills up, or whose journal cannot be written,
// while numbered call records arrive over TCP: once the disk takes writes again, every record is
// stored exactly once, also when the intake was killed while the disk was full. The intake runs
// in a second process (this program, started with --driver), on its real timers.

#include "support.h"
#include "test_intake_fixture.h"

#include "core/smdrjournal.h"
#include "core/smdrlink.h"
#include "platform/formats/formats.h"
#include "platform/timers/timers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

using fixture::Intake;
using fixture::text;

namespace {

const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");
// The driver's timers and its dispatcher's clock run this many times faster than real time: the
// retry two minutes after a failed write comes after 6 s.
constexpr int kClockRate = 20;
constexpr qint64 kMountBytes = 48 << 20;

QString line(int n) {
    return fixture::smdr(kDate, QTime(8, 0).addSecs(n).toString(QStringLiteral("hh:mm:ss")), "102",
                         QStringLiteral("0722%1").arg(n), "30", "1", "5");
}

// The intake of a program folder with its link to the peer at port: runs until it is killed.
int runDriver(const QString& app, quint16 port) {
    setTimerClockRate(kClockRate);
    fmt::applyFixedFormats();
    Intake in(app);
    SmdrLink link;
    if (!link.PendingSmdrLines.open(in.messages()))
        return 2;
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
        // The program folder is made on it.
        const QByteArray tempBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(mountPoint.path()));
        std::optional<Intake> in;
        in.emplace();
        qputenv("TMPDIR", tempBefore);
        if (tempBefore.isEmpty())
            qunsetenv("TMPDIR");
        QVERIFY(in->app.startsWith(mountPoint.path()));
        const QString journal = in->messages() + SmdrJournal::JournalFolder + SmdrJournal::JournalFile;

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QProcess driver;
        support::ownHelper(driver, QStringLiteral("driver"), support::HelperOutput::Read);
        QByteArray driverLog;
        connect(&driver, &QProcess::readyReadStandardError, this,
                [&] { driverLog += driver.readAllStandardError(); });
        QTcpSocket* peer = nullptr;
        const auto startDriver = [&] {
            driver.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--driver"), in->app, QString::number(server.serverPort())});
            if (!driver.waitForStarted(30000) || !server.waitForNewConnection(30000))
                return false;
            peer = server.nextPendingConnection();
            return peer != nullptr;
        };
        int sent = 0;
        // Sends count lines, 50 a second.
        const auto send = [&](int count) {
            for (int i = 0; i < count; ++i) {
                peer->write((line(++sent) + QStringLiteral("\r\n")).toLatin1());
                peer->flush();
                QTest::qWait(20);
            }
        };
        const auto storedTimes = [&] {
            QStringList out;
            for (const fixture::Row& r : in->day(kDay))
                out << text(r, "C2");
            return out;
        };
        struct Stop {
            QProcess& p;
            ~Stop() {
                if (p.state() != QProcess::NotRunning) {
                    p.kill();
                    p.waitForFinished(10000);
                }
            }
        } stop{driver};

        QVERIFY(startDriver());
        send(50);
        const QString filler = mountPoint.path() + QStringLiteral("/filler");
        if (fault == QLatin1String("immutable")) {
            QVERIFY(support::waitFor([&] { return QFile::exists(journal); }, 30000));
            QProcess chattr;
            support::ownHelper(chattr, QStringLiteral("chattr"));
            chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), journal});
            if (!chattr.waitForFinished(30000) || chattr.exitStatus() != QProcess::NormalExit ||
                chattr.exitCode() != 0)
                QSKIP(
                    "chattr +i was refused: it needs root (not in a namespace of its own) and a file system "
                    "that keeps the flag");
            send(100);
            QVERIFY(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), journal}) == 0);
        } else {
            QVERIFY(support::fillDisk(filler) > 0);
            send(100);
            if (fault == QLatin1String("kill")) {
                // Everything sent has been read before the kill.
                QVERIFY(support::waitFor([&] { return peer->bytesToWrite() == 0; }, 30000));
                QTest::qWait(1000);
                driver.kill();
                QVERIFY(driver.waitForFinished(30000));
                delete peer;
            }
            QVERIFY(QFile::remove(filler));
            if (fault == QLatin1String("kill"))
                QVERIFY(startDriver());
        }
        send(50);
        QVERIFY2(support::waitFor([&] { return storedTimes().size() >= sent; }, 120000),
                 qPrintable(QStringLiteral("%1 of %2 stored").arg(storedTimes().size()).arg(sent)));
        QTest::qWait(1000);
        QStringList expected;
        for (int n = 1; n <= sent; ++n)
            expected << QTime(8, 0).addSecs(n).toString(QStringLiteral("hh:mm:ss"));
        QStringList stored = storedTimes();
        stored.sort();
        QCOMPARE(stored, expected);
        QVERIFY(support::waitFor(
            [&] {
                return QFileInfo(in->messages() + SmdrJournal::JournalFolder + SmdrJournal::ReserveFile)
                           .size() == SmdrJournal::ReserveBytes;
            },
            30000));

        driver.kill();
        driver.waitForFinished(30000);
        driverLog += driver.readAllStandardError();
        // An unwritable journal is told once when its lines must wait, and once when they are
        // written again; a full disk is met by the reserve, and nothing is told.
        const int failing = int(driverLog.count("cannot be written"));
        const int again = int(driverLog.count("is written again"));
        QCOMPARE(failing, fault == QLatin1String("immutable") ? 1 : 0);
        QCOMPARE(again, failing);
        in.reset();
    }
};

int main(int argc, char** argv) {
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
