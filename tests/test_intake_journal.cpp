// The journal of received SMDR lines while its writes fail, one step at a time: the lines wait,
// a copy from a failed save never takes the place of a good one, and once the writes succeed
// again every line is stored exactly once.

#include "support.h"
#include "test_intake_fixture.h"

#include "core/smdrjournal.h"
#include "core/smdrlink.h"
#include "platform/formats/formats.h"
#include "platform/socket/wsocket.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <optional>

Q_DECLARE_METATYPE(DiskNotice)

using fixture::Intake;
using fixture::smdr;
using fixture::text;

namespace {

const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");

// The file system's writes, of which one step fails on demand: with an error code, or (lie) as
// a save that reports success and leaves the file cut, as a full disk may.
class FailingDisk : public JournalDisk {
public:
    QString step; // "write", "flush", "state" or "held"; empty: nothing fails
    int error = ENOSPC;
    bool lie = false;

    int append(const QString& path, const QByteArray& bytes) override {
        return failsHere("write", path, SmdrJournal::JournalFile) ? error : JournalDisk::append(path, bytes);
    }
    int sync(const QString& path) override {
        return failsHere("flush", path, SmdrJournal::JournalFile) ? error : JournalDisk::sync(path);
    }
    int write(const QString& path, const QByteArray& bytes) override {
        if (!failsHere("state", path, SmdrJournal::StateFile) &&
            !failsHere("held", path, SmdrJournal::HeldFile))
            return JournalDisk::write(path, bytes);
        if (!lie)
            return error;
        return JournalDisk::write(path, bytes.left(bytes.size() / 2));
    }

private:
    bool failsHere(const char* name, const QString& path, const QString& file) const {
        return step == QLatin1String(name) && QFileInfo(path).fileName().startsWith(file);
    }
};

QString call(int second) {
    return smdr(kDate, QStringLiteral("10:00:%1").arg(second, 2, 10, QLatin1Char('0')), "102", "0722", "30",
                "1", "5");
}

QStringList times(const QList<fixture::Row>& rows) {
    QStringList out;
    for (const fixture::Row& r : rows)
        out << text(r, "C2");
    out.sort();
    return out;
}

} // namespace

class TestIntakeJournal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { fmt::applyFixedFormats(); }

    void failingWriteLosesNothing_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("lie");
        // Where the lines wait while the step fails: in memory, or on disk.
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("write of the lines") << "write" << false << true;
        QTest::newRow("flush of the lines") << "flush" << false << true;
        QTest::newRow("state save") << "state" << false << false;
        QTest::newRow("state save cut, reported done") << "state" << true << false;
        QTest::newRow("held save") << "held" << false << false;
        QTest::newRow("held save cut, reported done") << "held" << true << false;
    }
    void failingWriteLosesNothing() {
        QFETCH(QString, step);
        QFETCH(bool, lie);
        QFETCH(bool, inMemory);
        Intake in;
        in.settings.BusyTimeoutMs = 50;
        FailingDisk disk;
        auto journal = std::make_unique<SmdrJournal>(disk);
        QVERIFY(journal->open(in.messages()));
        QVERIFY(journal->hasReserve());
        IntakeDispatcher dispatcher(*in.ctx, *journal, *in.smdr, *in.scan);
        qint64 clock = 0;
        dispatcher.Clock = [&] { return clock += IntakeDispatcher::RetryMs; };
        const auto tick = [&](int n) {
            for (int i = 0; i < n; ++i)
                dispatcher.TMVerificaTimer();
        };
        const QString folder = in.messages() + SmdrJournal::JournalFolder;
        const auto copies = [&](const QString& file) {
            return QList<QByteArray>{fixture::readFile(folder + file),
                                     fixture::readFile(folder + file + SmdrJournal::BackupSuffix)};
        };

        *journal << call(1) << call(2);
        tick(4);
        QCOMPARE(times(in.records()), (QStringList{"10:00:01", "10:00:02"}));
        const QList<QByteArray> stateBefore = copies(SmdrJournal::StateFile);
        const QList<QByteArray> heldBefore = copies(SmdrJournal::HeldFile);

        // Only the lines' own writes are told in the log: once when they fail, once when they
        // succeed again.
        if (inMemory) {
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression("journal of received lines .* cannot be written \\(No space "
                                                 "left on device\\): 1 lines wait in memory"));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("journal of received lines .* is written again"));
        }
        // A full disk is met by giving up the reserve first, which the log tells once; a save
        // that is cut is not known for a full disk.
        if (!lie)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("journal of received lines has given up its reserve"));
        QTest::failOnWarning(QRegularExpression("journal of received lines"));
        disk.step = step;
        disk.lie = lie;
        // A held line comes from storage that fails.
        std::optional<support::Lock> lock;
        if (step == QLatin1String("held"))
            lock.emplace(in.app + QStringLiteral("Data/MainDatabase.dbe"));
        *journal << call(3);
        *journal << call(4);
        tick(4);

        QCOMPARE(times(in.records()), (QStringList{"10:00:01", "10:00:02"}));
        QCOMPARE(journal->unwritten(), inMemory ? 2 : 0);
        QCOMPARE(journal->size(), inMemory ? 0 : 2);
        QVERIFY(journal->held().isEmpty());
        // The copies on disk are the good ones from before, both of them: a new run reads the
        // same lines waiting, and nothing held.
        QCOMPARE(copies(SmdrJournal::HeldFile), heldBefore);
        if (step == QLatin1String("state"))
            QCOMPARE(copies(SmdrJournal::StateFile), stateBefore);
        if (!inMemory) {
            SmdrJournal next;
            QVERIFY(next.open(in.messages()));
            QCOMPARE(next.lines(), (QStringList{call(3), call(4)}));
            QVERIFY(next.held().isEmpty());
        }

        disk.step.clear();
        if (lock)
            lock->release();
        QVERIFY(journal->flush());
        for (int i = 0; i < 20 && !(journal->isEmpty() && journal->held().isEmpty()); ++i)
            tick(1);
        QVERIFY(journal->isEmpty());
        QVERIFY(journal->held().isEmpty());
        QCOMPARE(journal->unwritten(), 0);
        const QStringList all{"10:00:01", "10:00:02", "10:00:03", "10:00:04"};
        QCOMPARE(times(in.records()), all);
        QCOMPARE(times(in.day(kDay)), all);

        // A new run finds nothing left to take.
        journal.reset();
        SmdrJournal again;
        QVERIFY(again.open(in.messages()));
        QVERIFY(again.isEmpty());
        QVERIFY(again.held().isEmpty());
        QVERIFY(in.files(folder).filter(QStringLiteral(".new")).isEmpty());
    }

    // A full disk takes the reserve: the lines go on reaching the disk, and the reserve is taken
    // again once there is room.
    void fullDiskUsesTheReserve() {
        Intake in;
        // The next write finds the disk full; the one after the reserve is given up succeeds.
        struct FullOnce : JournalDisk {
            bool full = false;
            int append(const QString& path, const QByteArray& bytes) override {
                return std::exchange(full, false) ? ENOSPC : JournalDisk::append(path, bytes);
            }
        } disk;
        SmdrJournal journal(disk);
        QVERIFY(journal.open(in.messages()));
        const QString reserve = in.messages() + SmdrJournal::JournalFolder + SmdrJournal::ReserveFile;
        QVERIFY(journal.hasReserve());
        QCOMPARE(QFileInfo(reserve).size(), SmdrJournal::ReserveBytes);

        QList<DiskNotice> told;
        journal.OnNotice = [&](DiskNotice n) { told << n; };
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("journal of received lines has given up its reserve of 8 "
                                                "MB in .*; it takes it back once 16 MB are free there"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("journal of received lines took back its reserve"));
        QTest::failOnWarning(QRegularExpression("journal"));
        disk.full = true;
        journal << call(1);
        QCOMPARE(journal.unwritten(), 0);
        QCOMPARE(journal.lines(), QStringList{call(1)});
        QVERIFY(!journal.hasReserve());
        QVERIFY(!QFile::exists(reserve));
        QCOMPARE(told, QList<DiskNotice>{DiskNotice::ReserveGivenUp});
        QVERIFY(support::waitFor([&] { return journal.flush() && journal.hasReserve(); }, 20000));
        QCOMPARE(QFileInfo(reserve).size(), SmdrJournal::ReserveBytes);
        QCOMPARE(told, (QList<DiskNotice>{DiskNotice::ReserveGivenUp, DiskNotice::ReserveTakenBack}));
    }

    void linkReadsNoMoreThanItCanKeep_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QList<DiskNotice>>("notices");
        using N = DiskNotice;
        QTest::newRow("disk full") << ENOSPC
                                   << QList<N>{N::ReserveGivenUp, N::JournalFailing, N::ReadingPaused,
                                               N::JournalWritten, N::ReadingResumed};
        // The reserve stays: only the retry brings the lines to the disk.
        QTest::newRow("I/O error") << EIO
                                   << QList<N>{N::JournalFailing, N::ReadingPaused, N::JournalWritten,
                                               N::ReadingResumed};
    }
    // While the journal cannot write, the link stops reading at the first line it cannot keep: no
    // more than the read that brought it waits in memory, the peer keeps the rest, and all of it
    // comes once the lines are written. Each change is told once.
    void linkReadsNoMoreThanItCanKeep() {
        QFETCH(int, error);
        QFETCH(QList<DiskNotice>, notices);
        QTemporaryDir dir;
        FailingDisk disk;
        disk.error = error;
        SmdrLink link(nullptr, disk);
        QList<DiskNotice> told;
        link.OnDiskNotice = [&](DiskNotice n) {
            if (n != DiskNotice::ReserveTakenBack)
                told << n;
        };
        QVERIFY(link.PendingSmdrLines.open(dir.path() + "/"));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        link.HostText = [] { return QStringLiteral("127.0.0.1"); };
        link.PortText = [&] { return QString::number(server.serverPort()); };
        link.StartLink();
        QVERIFY(server.waitForNewConnection(30000));
        QTcpSocket* peer = server.nextPendingConnection();

        for (const char* pattern :
             {"journal of received lines .* cannot be written \\(.*\\): [0-9]+ lines wait",
              "journal of received lines .* is written again: the [0-9]+ lines",
              "Reading from the exchange at 127.0.0.1:[0-9]+ is paused until the journal takes "
              "the [0-9]+ received lines",
              "Reading from the exchange at 127.0.0.1:[0-9]+ goes on"})
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1String(pattern)));
        if (error == ENOSPC)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("journal of received lines has given up its reserve"));
        disk.step = QStringLiteral("write");
        // 16 MB: more than the system's buffers on both ends hold.
        const QByteArray line = QByteArray(1022, 'j') + "\r\n";
        constexpr int kLines = 16 * 1024;
        for (int i = 0; i < kLines; ++i)
            peer->write(line);
        QVERIFY(support::waitFor([&] { return link.NetClient1->ReadPaused(); }, 30000));
        const qsizetype waiting = link.PendingSmdrLines.unwritten();
        QVERIFY2(waiting >= 1 && waiting * line.size() <= 4096 + line.size(),
                 qPrintable(QString::number(waiting)));
        // The retries fail while the disk does: nothing more is read meanwhile.
        QTest::qWait(2500);
        QCOMPARE(link.PendingSmdrLines.unwritten(), waiting);
        QVERIFY(link.NetClient1->ReadPaused());
        QVERIFY(peer->bytesToWrite() > 0);
        QCOMPARE(link.PendingSmdrLines.size(), 0);

        disk.step.clear();
        QVERIFY2(support::waitFor([&] { return link.PendingSmdrLines.size() == kLines; }, 120000),
                 qPrintable(QStringLiteral("%1 of %2 lines").arg(link.PendingSmdrLines.size()).arg(kLines)));
        QCOMPARE(link.PendingSmdrLines.unwritten(), 0);
        QVERIFY(!link.NetClient1->ReadPaused());
        QCOMPARE(told, notices);
    }
};

QTEST_MAIN(TestIntakeJournal)
#include "test_intake_journal.moc"
