// The program started with its program folder on a full or read-only disk of its own, on its real
// timers. With the journal's reserve in place from an earlier run, giving it up lets the program
// start on a full disk at once. Otherwise it waits: the window says why, with the system's reason,
// and for which folder, nothing is read from the exchange, and once the disk takes writes again it
// starts by itself and takes every line the exchange held, each once.

#include "support_mainwindow.h"

#include "core/smdrjournal.h"
#include "dialogs/errorlog.h"
#include "platform/timers/timers.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

namespace {

constexpr qint64 kMountBytes = 48 << 20;
// The program's timers run this many times faster than real time: the start-up step is tried
// again every 3 s rather than every 30 s.
constexpr int kClockRate = 10;

QString line(int n) {
    return QStringLiteral(
               "^C_SMDR|1@|2024-10-05|2@|%1|3@|101|4@|0722%2|5@|30|6@||7@||8@||9@||10@||11@|1|12@|5|13@|")
        .arg(QTime(9, 0).addSecs(n).toString(QStringLiteral("hh:mm:ss")))
        .arg(n);
}

// The times of the calls in Records, read through a connection of its own, in order.
QStringList storedTimes(const QString& folder) {
    db::Database d;
    d.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
    d.open();
    QStringList out;
    for (const QVariantList& r :
         d.select(QStringLiteral("SELECT C2 FROM \"Records\" ORDER BY C2"), {}, nullptr))
        out << r.at(0).toString();
    return out;
}

} // namespace

class TestProgramDisk : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { setTimerClockRate(1); }

    void startsOnAFullDisk_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("reserve");
        // What cannot be used while the program waits, and the system's reason, as the log and the
        // window give them ({folder}: the program folder); none when the start-up does not wait.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("reserve of an earlier run in place") << "full" << true << ""
                                                            << "";
        QTest::newRow("no reserve left") << "full" << false << "The main database cannot be opened"
                                         << "{folder}Data/MainDatabase.dbe: No space left on device";
        // The reserve's space would not help: it stays, and the window says what is wrong.
        QTest::newRow("journal immutable, reserve in place")
            << "immutable" << true << "The journal of received lines cannot be opened"
            << "{folder}Messages/Journal/: Operation not permitted";
        // A main database the program has used is in write-ahead mode, the one shipped is not: the
        // engine fails at the open, or at the first write.
        QTest::newRow("read-only disk, main database used before")
            << "read-only used" << true << "The main database cannot be opened"
            << "{folder}Data/MainDatabase.dbe: Read-only file system";
        QTest::newRow("read-only disk, main database as shipped")
            << "read-only" << true << "The main database cannot be opened"
            << "{folder}Data/MainDatabase.dbe: Read-only file system";
    }
    void startsOnAFullDisk() {
        QFETCH(QString, fault);
        QFETCH(bool, reserve);
        QFETCH(QString, what);
        QFETCH(QString, reason);
        const bool full = fault == QLatin1String("full");
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        support::SmallDisk disk(mountPoint.path(), kMountBytes);
        SMALL_DISK_OR_RUN_AGAIN(disk)
        QTemporaryDir registry;
        QVERIFY(registry.isValid());
        std::optional<TestProgram> p;
        support::withTemporaryFolder(mountPoint.path(), [&] { p.emplace(); });
        QVERIFY(p->folder.startsWith(mountPoint.path()));
        // The registry stays off the full disk: the single-instance check is not what is tried.
        qputenv("LINVARO_REGISTRY", QFile::encodeName(registry.filePath(QStringLiteral("registry.json"))));

        QTcpServer exchange;
        QVERIFY(exchange.listen(QHostAddress::LocalHost));
        p->setup([&](db::Database& d, ParamStore& params) {
            params.SetParam_String(QStringLiteral("Port Kavro"), QString::number(exchange.serverPort()));
            params.SetParam_String(QStringLiteral("Kavro IP address"), QStringLiteral("127.0.0.1"));
            db::createTable(d, QStringLiteral("Lines"), Storage::linesFields());
            d.exec(QStringLiteral(
                "INSERT INTO \"Lines\" (C0, C1, C2, C3, C4, CNP) VALUES ('', '101', 1, 1, 0, '1')"));
        });
        // An earlier run left its journal, with or without its reserve; then the disk filled up.
        const QString messages = p->folder + QStringLiteral("Messages/");
        {
            SmdrJournal earlier;
            QVERIFY(earlier.open(messages));
            QVERIFY(earlier.hasReserve());
        }
        const QString reserveFile = messages + SmdrJournal::JournalFolder + SmdrJournal::ReserveFile;
        if (!reserve)
            QVERIFY(QFile::remove(reserveFile));
        if (fault == QLatin1String("read-only used")) {
            db::Database used;
            used.setFileName(p->folder + QStringLiteral("Data/MainDatabase.dbe"));
            used.setWriteAheadLog(true);
            used.open();
        }
        const QString filler = mountPoint.path() + QStringLiteral("/filler");
        const QString journal = messages + SmdrJournal::JournalFolder + SmdrJournal::JournalFile;
        if (full)
            QVERIFY(support::fillDisk(filler) > 0);
        else if (fault.startsWith(QLatin1String("read-only")))
            QVERIFY(disk.setReadOnly(true));
        else if (!support::chattr(QStringLiteral("+i"), journal))
            QSKIP(support::kChattrRefused);
        reason.replace(QStringLiteral("{folder}"), p->folder);
        reason = QDir::toNativeSeparators(reason);
        // Each reason for waiting is logged once, nothing is looked up in a main database that is
        // not open, and one line tells when the start-up goes on.
        const QString waits = QStringLiteral("; the start-up waits for the program folder");
        if (!reason.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(what + QStringLiteral(": ") + reason + waits + QLatin1Char(' ') +
                                            QDir::toNativeSeparators(p->folder)));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^The start-up goes on: the program folder "));
        }
        QTest::failOnWarning(QRegularExpression(waits + "|start-up goes on|Cannot look up parameter"));

        setTimerClockRate(kClockRate);
        p->create();
        TDispecerat& w = p->main();
        w.show();

        if (reason.isEmpty()) {
            QVERIFY2(support::waitFor([&] { return p->ctx->state.StartDone; }, 30000),
                     qPrintable(w.StartupNotice->text()));
            QVERIFY(!QFile::exists(reserveFile));
        } else {
            QVERIFY(support::waitFor([&] { return w.StartupNotice->isVisible(); }, 30000));
            const QString notice = w.StartupNotice->text();
            QVERIFY2(notice.startsWith(QStringLiteral("Registrul de apeluri nu poate porni: ") + reason +
                                       QStringLiteral("\nDosarul programului: ") +
                                       QDir::toNativeSeparators(p->folder)),
                     qPrintable(notice));
            // The disk stays full for a while, the step is tried again meanwhile and nothing
            // connects to the exchange; then the disk has room.
            QTest::qWait(4 * 30000 / kClockRate);
            QVERIFY(!p->ctx->state.StartDone);
            QVERIFY(w.StartupNotice->isVisible());
            QVERIFY(!exchange.hasPendingConnections());
            QCOMPARE(QFileInfo(reserveFile).size(), reserve ? SmdrJournal::ReserveBytes : 0);
            if (full)
                QVERIFY(QFile::remove(filler));
            else if (fault.startsWith(QLatin1String("read-only")))
                QVERIFY(disk.setReadOnly(false));
            else
                QVERIFY(support::chattr(QStringLiteral("-i"), journal));
            QVERIFY(
                support::waitFor([&] { return p->ctx->state.StartDone; }, 2 * 30000 / kClockRate + 10000));
        }
        QVERIFY(!w.StartupNotice->isVisible());
        QVERIFY2(
            support::waitFor([&] { return exchange.hasPendingConnections(); }, 30000),
            qPrintable(QStringLiteral("the program did not connect to the exchange: ") + w.panelText(3)));
        QTcpSocket* link = exchange.nextPendingConnection();
        QStringList expected;
        for (int n = 1; n <= 20; ++n) {
            link->write((line(n) + QStringLiteral("\r\n")).toLatin1());
            expected << QTime(9, 0).addSecs(n).toString(QStringLiteral("hh:mm:ss"));
        }
        QVERIFY2(support::waitFor([&] { return storedTimes(p->folder).size() >= expected.size(); }, 60000),
                 qPrintable(storedTimes(p->folder).join(QLatin1Char(' '))));
        QTest::qWait(1000);
        QCOMPARE(storedTimes(p->folder), expected);
        if (!full || !reserve) {
            p.reset();
            return;
        }
        // The operator sees the reserve go in the events window.
        const QString givenUp = p->ctx->GetTranslation(QStringLiteral("ID0210"));
        QVERIFY(!givenUp.isEmpty());
        QVERIFY2(support::waitFor([&] { return Forms.ErrorLog->lines().filter(givenUp).size() == 1; }, 10000),
                 qPrintable(Forms.ErrorLog->lines().join(QLatin1Char('\n'))));
        QVERIFY2(Forms.ErrorLog->lines().filter(givenUp).first().contains(
                     QDir::toNativeSeparators(mountPoint.path())),
                 qPrintable(Forms.ErrorLog->lines().filter(givenUp).first()));
        p.reset();
    }
};

LINVARO_TEST_MAIN(TestProgramDisk)
#include "test_program_disk.moc"
