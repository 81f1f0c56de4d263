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

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/mount.h>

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

// A tmpfs mounted on a folder of its own, unmounted when it goes, whatever the test did.
class Mount {
public:
    explicit Mount(const QString& where) : m_where(QFile::encodeName(where)) {
        const QByteArray options = "size=" + QByteArray::number(kMountBytes);
        if (::mount("linvaro-test", m_where.constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~Mount() {
        if (m_mounted && ::umount(m_where.constData()) != 0)
            ::umount2(m_where.constData(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QByteArray m_where;
    bool m_mounted = false;
    QString m_error;
};

// Fills the file system with a file of its own until it takes no further byte.
qint64 fill(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return -1;
    for (qint64 chunk : {qint64(1) << 20, qint64(4096), qint64(1)}) {
        const QByteArray bytes(chunk, 'f');
        while (f.write(bytes) == bytes.size()) {
        }
    }
    return f.size();
}

} // namespace

class TestIntakeDisk : public QObject {
    Q_OBJECT

    struct NamespaceRun {
        bool passed = false;
        QString skipped; // the reason the run gave for a skip
        QString output;
    };
    // A user that may not mount runs the row again in a user and mount namespace of its own
    // (unshare), where it may; none when that cannot be done.
    std::optional<NamespaceRun> runInOwnNamespace() {
        if (qEnvironmentVariableIsSet("LINVARO_TEST_OWN_NAMESPACE"))
            return std::nullopt;
        QProcess again;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LINVARO_TEST_OWN_NAMESPACE"), QStringLiteral("1"));
        again.setProcessEnvironment(env);
        support::ownHelper(again, QStringLiteral("unshare"), support::HelperOutput::Read);
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start(QStringLiteral("unshare"),
                    {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                                 QString::fromLatin1(QTest::currentDataTag()))});
        if (!again.waitForStarted(30000))
            return std::nullopt;
        NamespaceRun run;
        const bool finished = again.waitForFinished(200000);
        run.output = QString::fromLocal8Bit(again.readAll());
        if (finished && !run.output.contains(QLatin1String("Totals:")))
            return std::nullopt;
        run.passed = finished && again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0;
        const QStringList skipped = run.output.split(QLatin1Char('\n')).filter(QStringLiteral("SKIP   :"));
        if (!skipped.isEmpty())
            run.skipped = skipped.first().section(QStringLiteral(") "), 1).trimmed();
        return run;
    }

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
        Mount mount(mountPoint.path());
        if (!mount.mounted()) {
            if (const std::optional<NamespaceRun> run = runInOwnNamespace()) {
                if (!run->skipped.isEmpty())
                    QSKIP(qPrintable(run->skipped));
                QVERIFY2(run->passed, qPrintable(run->output));
                return;
            }
            QSKIP(qPrintable("a small file system of its own cannot be mounted here (" + mount.error() +
                             "), neither as this user nor in a user and mount namespace of its own"));
        }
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
            QVERIFY(fill(filler) > 0);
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
