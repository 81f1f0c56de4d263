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
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <optional>

Q_DECLARE_METATYPE(DiskNotice)

using fixture::Intake;
using fixture::smdr;
using fixture::text;
using fixture::times;

namespace {

const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");

// The file system's writes, of which one step fails on demand: with an error code, or (lie) as
// a save that reports success and leaves the file cut, as a full disk may.
class FailingDisk : public JournalDisk {
public:
    // "write", "flush", "state", "held", "emptied" (the state saves while the journal file is
    // empty), "journal" (every write of the journal file) or "folder" (the syncs of the folder);
    // empty: nothing fails.
    QString step;
    int error = ENOSPC;
    bool lie = false;

    int append(const QString& path, const QByteArray& bytes) override {
        return journalFails("write", path) ? error : JournalDisk::append(path, bytes);
    }
    int sync(const QString& path) override {
        return journalFails("flush", path) ? error : JournalDisk::sync(path);
    }
    int resize(const QString& path, qint64 size) override {
        return journalFails("journal", path) ? error : JournalDisk::resize(path, size);
    }
    int write(const QString& path, const QByteArray& bytes) override {
        const bool emptied = failsHere("emptied", path, SmdrJournal::StateFile) &&
                             QFileInfo(QFileInfo(path).dir(), SmdrJournal::JournalFile).size() == 0;
        if (!failsHere("state", path, SmdrJournal::StateFile) &&
            !failsHere("held", path, SmdrJournal::HeldFile) && !emptied)
            return JournalDisk::write(path, bytes);
        if (!lie)
            return error;
        return JournalDisk::write(path, bytes.left(bytes.size() / 2));
    }
    int syncFolder(const QString& folder) override {
        return step == QLatin1String("folder") ? error : JournalDisk::syncFolder(folder);
    }

private:
    bool failsHere(const char* name, const QString& path, const QString& file) const {
        return step == QLatin1String(name) && QFileInfo(path).fileName().startsWith(file);
    }
    // A write of the journal file fails at its own step and at "journal".
    bool journalFails(const char* name, const QString& path) const {
        return failsHere(name, path, SmdrJournal::JournalFile) ||
               failsHere("journal", path, SmdrJournal::JournalFile);
    }
};

QString call(int second) {
    return smdr(kDate, QStringLiteral("10:00:%1").arg(second, 2, 10, QLatin1Char('0')), "102", "0722", "30",
                "1", "5");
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
        QTest::newRow("folder sync after the state is saved") << "folder" << false << false;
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
                                                 "left on device\\): 1 received line waits in memory"));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("journal of received lines .* is written again"));
        }
        // A write that finds the disk full gives up the reserve first, which the log tells once; a
        // save that is cut is not known for a full disk, and a folder sync writes nothing.
        if (!lie && step != QLatin1String("folder"))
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
        journal.OnNotice = [&](DiskNotice n, int) { told << n; };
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

    // A write fails while the lines are taken, and the program is killed later: the new run stores
    // every call once, none twice and none lost.
    void killAfterAFailedWriteStoresEachCallOnce_data() {
        QTest::addColumn<QString>("step");
        // Calls 3 and 4 arrive before the kill; else after the restart.
        QTest::addColumn<bool>("beforeKill");
        QTest::newRow("state save of the emptied journal, calls after it") << "emptied" << true;
        QTest::newRow("journal unwritable, restarted once writable") << "journal" << false;
    }
    void killAfterAFailedWriteStoresEachCallOnce() {
        QFETCH(QString, step);
        QFETCH(bool, beforeKill);
        Intake in;
        FailingDisk disk;
        disk.error = EPERM;
        qint64 clock = 0;
        const auto drain = [&](SmdrJournal& journal) {
            IntakeDispatcher dispatcher(*in.ctx, journal, *in.smdr, *in.scan);
            dispatcher.Clock = [&] { return clock += IntakeDispatcher::RetryMs; };
            for (int i = 0; i < 20 && !journal.isEmpty(); ++i)
                dispatcher.TMVerificaTimer();
        };

        auto journal = std::make_unique<SmdrJournal>(disk);
        QVERIFY(journal->open(in.messages()));
        *journal << call(1) << call(2);
        disk.step = step;
        drain(*journal);
        QVERIFY(journal->isEmpty());
        QCOMPARE(times(in.records()), (QStringList{"10:00:01", "10:00:02"}));
        disk.step.clear();
        if (beforeKill)
            *journal << call(3) << call(4);
        // Nothing waits in memory: the kill loses nothing the destructor would still write.
        QCOMPARE(journal->unwritten(), 0);
        journal.reset();

        SmdrJournal restarted;
        QVERIFY(restarted.open(in.messages()));
        if (!beforeKill)
            restarted << call(3) << call(4);
        drain(restarted);
        QVERIFY(restarted.isEmpty());
        const QStringList all{"10:00:01", "10:00:02", "10:00:03", "10:00:04"};
        QCOMPARE(times(in.records()), all);
        QCOMPARE(times(in.day(kDay)), all);
    }

    // Lines received before the journal opened wait in a file of their own. A copy of them into the
    // journal that fails is taken back, so that the next open copies them once.
    void failedCopyAtOpenIsTakenBack() {
        QTemporaryDir dir;
        FailingDisk disk;
        SmdrJournal journal(disk);
        journal << call(1) << call(2);
        disk.step = QStringLiteral("flush");
        QVERIFY(!journal.open(dir.path() + "/"));
        QVERIFY(!journal.isOpen());
        QCOMPARE(journal.size(), 2);
        disk.step.clear();
        QVERIFY(journal.open(dir.path() + "/"));
        QCOMPARE(journal.lines(), (QStringList{call(1), call(2)}));
    }

    // The reserve given up on a full disk is taken again only once the disk has room for it twice
    // over: taking it must not take the last free space from the rest of the program.
    void reserveComesBackWithRoomForItTwice_data() {
        QTest::addColumn<qint64>("freed"); // besides the reserve given up
        QTest::addColumn<bool>("taken");
        QTest::newRow("room for the reserve one and a half times") << qint64(4 << 20) << false;
        QTest::newRow("room for it more than twice") << qint64(12 << 20) << true;
    }
    void reserveComesBackWithRoomForItTwice() {
        QFETCH(qint64, freed);
        QFETCH(bool, taken);
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        support::SmallDisk disk(mountPoint.path(), 32 << 20);
        SMALL_DISK_OR_RUN_AGAIN(disk)
        SmdrJournal journal;
        QVERIFY(journal.open(mountPoint.path() + "/"));
        QVERIFY(journal.hasReserve());
        const QString filler = mountPoint.path() + QStringLiteral("/filler");
        const qint64 filled = support::fillDisk(filler);
        QVERIFY(filled > freed);
        journal << call(1);
        QCOMPARE(journal.unwritten(), 0);
        QVERIFY(!journal.hasReserve());

        QVERIFY(QFile::resize(filler, filled - freed));
        // The reserve is tried again 5 s after it was given up.
        QCOMPARE(support::waitFor([&] { return journal.flush() && journal.hasReserve(); }, 8000), taken);
    }

    // The reserve made at an earlier run is the journal's own: opened again on a disk that has no
    // longer room for a reserve twice over, the journal keeps it whole.
    void reserveFromAnEarlierRunStaysOnANearlyFullDisk() {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        support::SmallDisk disk(mountPoint.path(), 32 << 20);
        SMALL_DISK_OR_RUN_AGAIN(disk)
        const QString messages = mountPoint.path() + "/";
        const QString reserve = messages + "Journal/Smdr.reserve";
        {
            SmdrJournal journal;
            QVERIFY(journal.open(messages));
            QVERIFY(journal.hasReserve());
        }
        QCOMPARE(QFileInfo(reserve).size(), qint64(8 << 20));
        const QString filler = mountPoint.path() + QStringLiteral("/filler");
        const qint64 filled = support::fillDisk(filler);
        QVERIFY(filled > (4 << 20));
        QVERIFY(QFile::resize(filler, filled - (4 << 20)));
        const qint64 available = QStorageInfo(mountPoint.path()).bytesAvailable();
        QVERIFY2(available > (1 << 20) && available < (16 << 20), qPrintable(QString::number(available)));

        SmdrJournal journal;
        QVERIFY(journal.open(messages));
        QVERIFY(journal.hasReserve());
        QCOMPARE(QFileInfo(reserve).size(), qint64(8 << 20));
        journal << call(1);
        QCOMPARE(journal.lines(), QStringList{call(1)});
    }

    void reserveKeptWhenTakingItFailsForAnotherReason_data() {
        QTest::addColumn<int>("error");
        QTest::newRow("I/O error") << EIO;
        QTest::newRow("reserve file that may not be changed") << EPERM;
    }
    // Taking the reserve fails for another reason than space: the reserve of an earlier run stays
    // whole, nothing speaks of a full disk, and when the disk does fill later the reserve is there
    // to give up.
    void reserveKeptWhenTakingItFailsForAnotherReason() {
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString messages = dir.path() + "/";
        const QString reserve = messages + "Journal/Smdr.reserve";
        {
            SmdrJournal journal;
            QVERIFY(journal.open(messages));
        }
        QCOMPARE(QFileInfo(reserve).size(), qint64(8 << 20));

        struct RefusingReserve : JournalDisk {
            int error = 0;
            bool full = false;
            int allocate(const QString& path, qint64 size) override {
                return error ? error : JournalDisk::allocate(path, size);
            }
            int append(const QString& path, const QByteArray& bytes) override {
                return std::exchange(full, false) ? ENOSPC : JournalDisk::append(path, bytes);
            }
        } disk;
        disk.error = error;
        QTest::failOnWarning(QRegularExpression("reserve"));
        SmdrJournal journal(disk);
        QList<DiskNotice> told;
        journal.OnNotice = [&](DiskNotice n, int e) {
            told << n;
            QCOMPARE(e, ENOSPC);
        };
        QVERIFY(journal.open(messages));
        QVERIFY(journal.hasReserve());
        QCOMPARE(QFileInfo(reserve).size(), qint64(8 << 20));
        QVERIFY(told.isEmpty());

        disk.error = 0;
        disk.full = true;
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("journal of received lines has given up its reserve of 8 MB"));
        journal << call(1);
        QCOMPARE(journal.unwritten(), 0);
        QCOMPARE(journal.lines(), QStringList{call(1)});
        QVERIFY(!QFile::exists(reserve));
        QCOMPARE(told, QList<DiskNotice>{DiskNotice::ReserveGivenUp});
    }

    // A name made or renamed in the journal's folder goes on the disk with the folder before the
    // journal goes on, so that after a power cut the files are there and the copies are the new ones.
    void folderSyncedAfterEachNameMade_data() {
        QTest::addColumn<QString>("made"); // the call that makes or renames a name in the folder
        QTest::newRow("journal file made") << "make Smdr.journal";
        QTest::newRow("reserve made") << "make Smdr.reserve";
        QTest::newRow("state copies put in place") << "replace Smdr.state";
        QTest::newRow("held copies put in place") << "replace Smdr.held";
    }
    void folderSyncedAfterEachNameMade() {
        QFETCH(QString, made);
        // The calls that may make or rename a name in the folder, with the name ("make" for a call
        // that made its file), and the syncs of the folder, with the folder's name, in their order.
        struct WatchedDisk : JournalDisk {
            QStringList calls;
            void note(const char* call, const QString& path) {
                calls << QString::fromLatin1(QFile::exists(path) ? call : "make") + ' ' +
                             QFileInfo(path).fileName();
            }
            int append(const QString& path, const QByteArray& bytes) override {
                note("append", path);
                return JournalDisk::append(path, bytes);
            }
            int allocate(const QString& path, qint64 size) override {
                note("allocate", path);
                return JournalDisk::allocate(path, size);
            }
            int replace(const QString& from, const QString& to) override {
                note("replace", to);
                return JournalDisk::replace(from, to);
            }
            int syncFolder(const QString& folder) override {
                calls << QStringLiteral("syncFolder ") + QDir(folder).dirName();
                return JournalDisk::syncFolder(folder);
            }
        } disk;
        QTemporaryDir dir;
        SmdrJournal journal(disk);
        QVERIFY(journal.open(dir.path() + "/"));
        journal << call(1);
        SmdrDecision decision;
        decision.key = QStringLiteral("K1");
        QVERIFY(journal.holdHead(decision, 0));
        QVERIFY(journal.removeHeld(0));

        int seen = 0;
        for (qsizetype i = 0; i < disk.calls.size(); ++i) {
            if (!disk.calls.at(i).startsWith(made))
                continue;
            ++seen;
            QVERIFY2(disk.calls.value(i + 1) == QLatin1String("syncFolder Journal"),
                     qPrintable(disk.calls.join(", ")));
        }
        QVERIFY2(seen > 0, qPrintable(disk.calls.join(", ")));
    }

    // Each notice names what changed, the disk and the program folder, and for a failure the
    // system's reason; only a full disk speaks of the free space that brings everything back.
    void diskNoticesSayWhatIsWrong_data() {
        QTest::addColumn<DiskNotice>("notice");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text"); // %1: the disk, %2: the program folder
        using N = DiskNotice;
        QTest::newRow("journal failing, disk full")
            << N::JournalFailing << ENOSPC << 0
            << QStringLiteral("Jurnalul liniilor SMDR primite nu poate fi scris : %1 (%2) ; No space left on "
                              "device ; spa\u0163iu liber care readuce totul: 16 MB");
        QTest::newRow("journal failing, read-only")
            << N::JournalFailing << EROFS << 1
            << QStringLiteral(
                   "The journal of received SMDR lines cannot be written : %1 (%2) ; Read-only file "
                   "system");
        QTest::newRow("journal written again")
            << N::JournalWritten << 0 << 0
            << QStringLiteral("Jurnalul liniilor SMDR primite se scrie din nou : %1 (%2)");
        QTest::newRow("reading paused, not permitted")
            << N::ReadingPaused << EPERM << 1
            << QStringLiteral("Reading from the exchange is paused; the exchange keeps the calls : %1 (%2) ; "
                              "Operation not permitted");
        QTest::newRow("reading resumed")
            << N::ReadingResumed << 0 << 1 << QStringLiteral("Reading from the exchange goes on : %1 (%2)");
        QTest::newRow("reserve given up")
            << N::ReserveGivenUp << ENOSPC << 1
            << QStringLiteral(
                   "Disk full: the journal's reserve of disk space was given up : %1 (%2) ; No space "
                   "left on device ; free space that brings everything back: 16 MB");
        QTest::newRow("reserve taken back")
            << N::ReserveTakenBack << 0 << 0
            << QStringLiteral("Rezerva de spa\u0163iu a jurnalului a fost ref\u0103cut\u0103 : %1 (%2)");
    }
    void diskNoticesSayWhatIsWrong() {
        QFETCH(DiskNotice, notice);
        QFETCH(int, error);
        QFETCH(int, language);
        QFETCH(QString, text);
        Intake in;
        in.ctx->tr.LanguageIndex = language;
        const QString folder = QDir::toNativeSeparators(in.app);
        const QString disk = QDir::toNativeSeparators(QStorageInfo(in.app).rootPath());
        QCOMPARE(intake::diskNoticeText(*in.ctx, notice, error), text.arg(disk, folder));
    }

    void linkReadsNoMoreThanItCanKeep_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("lineBytes");
        QTest::addColumn<QList<DiskNotice>>("notices");
        QTest::addColumn<QList<int>>("errors"); // the error code told with each notice
        QTest::addColumn<bool>("reserveKept");
        using N = DiskNotice;
        QTest::newRow("disk full") << ENOSPC << 1024
                                   << QList<N>{N::ReserveGivenUp, N::JournalFailing, N::ReadingPaused,
                                               N::JournalWritten, N::ReadingResumed}
                                   << QList<int>{ENOSPC, ENOSPC, ENOSPC, 0, 0} << false;
        // The reserve stays: only the retry brings the lines to the disk.
        QTest::newRow("I/O error") << EIO << 1024
                                   << QList<N>{N::JournalFailing, N::ReadingPaused, N::JournalWritten,
                                               N::ReadingResumed}
                                   << QList<int>{EIO, EIO, 0, 0} << true;
        // Each read completes one line at most: reading stops at the first line refused.
        QTest::newRow("not permitted, a line per read")
            << EPERM << 4096
            << QList<N>{N::JournalFailing, N::ReadingPaused, N::JournalWritten, N::ReadingResumed}
            << QList<int>{EPERM, EPERM, 0, 0} << true;
    }
    // While the journal cannot write, the link stops reading at the first line it cannot keep: no
    // more than the read that brought it waits in memory, the peer keeps the rest, and all of it
    // comes once the lines are written. Each change is told once, with the system's reason, and
    // the link's state in the status bar says that reading is paused and why, until it resumes.
    void linkReadsNoMoreThanItCanKeep() {
        QFETCH(int, error);
        QFETCH(int, lineBytes);
        QFETCH(QList<DiskNotice>, notices);
        QFETCH(QList<int>, errors);
        QFETCH(bool, reserveKept);
        QTemporaryDir dir;
        FailingDisk disk;
        disk.error = error;
        SmdrLink link(nullptr, disk);
        QList<DiskNotice> told;
        QList<int> toldErrors;
        link.OnDiskNotice = [&](DiskNotice n, int e) {
            if (n == DiskNotice::ReserveTakenBack)
                return;
            told << n;
            toldErrors << e;
        };
        QStringList status;
        link.ConnectedText = [] { return QStringLiteral("Conectat la"); };
        link.PausedText = [] { return QStringLiteral("citire oprit\u0103"); };
        link.ShowStatus = [&](const QString& text) { status << text; };
        QVERIFY(link.PendingSmdrLines.open(dir.path() + "/"));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        link.HostText = [] { return QStringLiteral("127.0.0.1"); };
        link.PortText = [&] { return QString::number(server.serverPort()); };
        link.StartLink();
        QVERIFY(server.waitForNewConnection(30000));
        QTcpSocket* peer = server.nextPendingConnection();
        const QString connected =
            QStringLiteral("Conectat la 127.0.0.1:") + QString::number(server.serverPort());
        QVERIFY(support::waitFor([&] { return status.contains(connected); }, 30000));

        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        for (const QString& pattern :
             {QStringLiteral(
                  "journal of received lines .* cannot be written \\(%1\\): [0-9]+ received lines? "
                  "waits? in memory"),
              QStringLiteral("journal of received lines .* is written again: the [0-9]+ received lines? that "
                             "waited (is|are) in it"),
              QStringLiteral(
                  "Reading from the exchange at 127.0.0.1:[0-9]+ is paused until the journal takes "
                  "what waits in memory \\([0-9]+ received lines?; %1\\)"),
              QStringLiteral("Reading from the exchange at 127.0.0.1:[0-9]+ goes on")})
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(pattern.arg(QRegularExpression::escape(reason))));
        if (error == ENOSPC)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("journal of received lines has given up its reserve"));
        disk.step = QStringLiteral("write");
        // 16 MB: more than the system's buffers on both ends hold.
        const QByteArray line = QByteArray(lineBytes - 2, 'j') + "\r\n";
        const int lines = (16 << 20) / lineBytes;
        for (int i = 0; i < lines; ++i)
            peer->write(line);
        QVERIFY(support::waitFor([&] { return link.NetClient1->ReadPaused(); }, 30000));
        const qsizetype waiting = link.PendingSmdrLines.unwritten();
        // One read of 4 KB, with what was left of the line before it.
        QVERIFY2(waiting >= 1 && waiting * lineBytes <= 4096 + lineBytes - 1,
                 qPrintable(QString::number(waiting)));
        QCOMPARE(status.last(), connected + QStringLiteral(" \u2014 citire oprit\u0103 (") + reason + ')');
        // The retries fail while the disk does: nothing more is read meanwhile.
        QTest::qWait(2500);
        QCOMPARE(link.PendingSmdrLines.unwritten(), waiting);
        QVERIFY(link.NetClient1->ReadPaused());
        QVERIFY(peer->bytesToWrite() > 0);
        QCOMPARE(link.PendingSmdrLines.size(), 0);
        QCOMPARE(link.PendingSmdrLines.hasReserve(), reserveKept);

        disk.step.clear();
        QVERIFY2(support::waitFor([&] { return link.PendingSmdrLines.size() == lines; }, 120000),
                 qPrintable(QStringLiteral("%1 of %2 lines").arg(link.PendingSmdrLines.size()).arg(lines)));
        QCOMPARE(link.PendingSmdrLines.unwritten(), 0);
        QVERIFY(!link.NetClient1->ReadPaused());
        QCOMPARE(status.last(), connected);
        QCOMPARE(told, notices);
        QCOMPARE(toldErrors, errors);
    }
};

QTEST_MAIN(TestIntakeJournal)
#include "test_intake_journal.moc"
