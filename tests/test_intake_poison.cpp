#include "support.h"
#include "test_intake_fixture.h"

#include "core/recordingmessage.h"
#include "core/smdrjournal.h"
#include "core/smdrlink.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <limits>

using fixture::Intake;
using fixture::smdr;
using fixture::text;

namespace {

const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");
// A day whose folder cannot be made: a file stands where it belongs.
const QDate kBlockedDay(2024, 10, 4);
const QString kBlockedDate = QStringLiteral("2024-10-04");

[[nodiscard]] bool blockDay(Intake& in) {
    const QString folder = in.ctx->storage.dirrecord(kBlockedDate).chopped(1);
    return fixture::writeFile(folder, "not a folder");
}

QString handOff(const QString& date, const QString& time, const QString& audio, const QString& extra = {}) {
    return date + "\r\n" + time + "\r\n11AB1\r\n00:00:30\r\n101\r\n555\r\n" + audio + "\r\nINC\r\n" + extra;
}

// The intake as a new run of the program finds it: a journal and a dispatcher of its own on the
// same folders, with nothing kept in memory from before.
struct Restart {
    explicit Restart(Intake& in)
        : smdr(*in.ctx, in.settings), store(*in.ctx, in.settings), scan(*in.ctx, in.settings, store) {
        journal.open(in.messages());
        dispatcher = std::make_unique<IntakeDispatcher>(*in.ctx, journal, smdr, scan);
    }
    SmdrJournal journal;
    SmdrIntake smdr;
    RecordingStore store;
    RecorderScan scan;
    std::unique_ptr<IntakeDispatcher> dispatcher;
};

// A change made to a file of the journal while the program was not running.
using Damage = std::function<QByteArray(const QByteArray& bytes)>;

QByteArray cut(const QByteArray& bytes, qsizetype at) {
    return bytes.left(at < 0 ? bytes.size() + at : at);
}

// The same contents as an earlier version wrote them: no check value.
QByteArray earlierForm(const QByteArray& bytes) {
    if (bytes.endsWith("\r\n"))
        return bytes.left(bytes.lastIndexOf('#'));
    return bytes.left(bytes.lastIndexOf('\t')) + '\n';
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestIntakePoison : public QObject {
    Q_OBJECT

private slots:
    // Received lines are on disk as they arrive: a new run finds them in order, a line cut by a
    // crash gets its end, and a file an earlier version left at its close joins them once.
    void journalKeepsLinesAcrossRuns_data() {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QByteArray>("legacy");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("journal only") << QByteArray() << QByteArray() << QStringList{"a", "b"};
        QTest::newRow("legacy file, no journal yet")
            << QByteArray() << QByteArray("old1\r\nold2\r\n") << QStringList{"old1", "old2", "a", "b"};
        QTest::newRow("legacy file and journal")
            << QByteArray("j1\r\n") << QByteArray("old1\r\n") << QStringList{"j1", "old1", "a", "b"};
        QTest::newRow("line cut by a crash")
            << QByteArray("j1\r\nhal") << QByteArray() << QStringList{"j1", "hal", "a", "b"};
    }
    void journalKeepsLinesAcrossRuns() {
        QFETCH(QByteArray, journal);
        QFETCH(QByteArray, legacy);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString messages = dir.path() + "/Messages/";
        if (!journal.isEmpty())
            QVERIFY(fixture::writeFile(messages + SmdrJournal::JournalFolder + SmdrJournal::JournalFile,
                                       journal));
        if (!legacy.isEmpty())
            QVERIFY(fixture::writeFile(messages + SmdrJournal::LegacyFile, legacy));
        {
            SmdrJournal j;
            j << "a";
            QVERIFY(j.open(messages));
            j << "b";
            QVERIFY(!QFile::exists(messages + SmdrJournal::LegacyFile));
            QCOMPARE(j.lines(), expected);
        }
        SmdrJournal again;
        QVERIFY(again.open(messages));
        QCOMPARE(again.lines(), expected);
        QCOMPARE(again.size(), expected.size());
        for (const QString& line : expected) {
            QCOMPARE(again.head(), line);
            again.takeFirst();
        }
        QVERIFY(again.isEmpty());
        SmdrJournal third;
        QVERIFY(third.open(messages));
        QVERIFY(third.isEmpty());
    }

    // A line held while the journal could not yet be opened joins the held lines found on disk,
    // and both are there at the next run.
    void lineHeldBeforeTheJournalOpensIsKept() {
        QTemporaryDir dir;
        const QString messages = dir.path() + "/Messages/";
        {
            SmdrJournal earlier;
            QVERIFY(earlier.open(messages));
            earlier << "held on disk";
            QVERIFY(earlier.holdHead({}, 1));
        }
        const auto heldLines = [](const SmdrJournal& j) {
            QStringList out;
            for (const SmdrJournal::Held& h : j.held())
                out << h.line;
            return out;
        };
        const QStringList expected{"held on disk", "held in memory"};
        {
            SmdrJournal j;
            j << "held in memory"
              << "waiting";
            QVERIFY(j.holdHead({}, 2));
            QVERIFY(j.open(messages));
            QCOMPARE(heldLines(j), expected);
            QCOMPARE(j.lines(), QStringList{"waiting"});
        }
        SmdrJournal again;
        QVERIFY(again.open(messages));
        QCOMPARE(heldLines(again), expected);
        QCOMPARE(again.lines(), QStringList{"waiting"});
    }

    // The program stopped after a line's rows were written and before the line was marked as
    // taken: the next run takes the line again and finds its rows by the decision kept for it.
    void lineTakenAgainAfterACrashWritesNoSecondRow_data() {
        QTest::addColumn<bool>("joined");
        QTest::newRow("call-only row") << false;
        QTest::newRow("joined to its recording") << true;
    }
    void lineTakenAgainAfterACrashWritesNoSecondRow() {
        QFETCH(bool, joined);
        Intake in;
        const QString line = smdr(kDate, "10:00:00", "0722555", "101", "60", "2", "5");
        if (joined) {
            auto r = fixture::row(kDate, "09:59:58", "101", "0722555", "", "", "00:01:02", "4",
                                  "2024100509595812345678");
            in.addDayRow(r);
            in.addRecordsRow(r);
        }
        in.pending << line;
        const QString journalDir = in.messages() + SmdrJournal::JournalFolder;
        const QByteArray journal = fixture::readFile(journalDir + SmdrJournal::JournalFile);
        in.dispatcher->TMVerificaTimer();
        QVERIFY(in.pending.isEmpty());
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), 1);
        QCOMPARE(in.records().size(), 1);

        // The journal as it stood when the decision was kept, before the line was marked taken.
        SmdrDecision d;
        d.key = text(day.first(), "CNP");
        d.decided = true;
        if (joined)
            d.matches.append({text(day.first(), "C9"), 1});
        QVERIFY(fixture::writeFile(journalDir + SmdrJournal::JournalFile, journal));
        {
            SmdrJournal before;
            QVERIFY(before.open(in.messages()));
            QVERIFY(before.keepHeadDecision(d));
        }

        Restart next(in);
        QCOMPARE(next.journal.lines(), QStringList{line});
        next.dispatcher->TMVerificaTimer();
        QVERIFY(next.journal.isEmpty());
        QCOMPARE(in.day(kDay), day);
        QCOMPARE(in.records().size(), 1);
        QCOMPARE(text(in.records().first(), "C10"), joined ? QStringLiteral("7") : QStringLiteral("1"));
    }

    // Smdr.state or Smdr.held damaged or cut while the program was stopped (or a copy of one of
    // them): the next run stores every line that was waiting or held, once, and none that was
    // stored before a second time.
    void damagedStateOrHeldLosesNoLine_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<bool>("dropSecondCopy");
        const QString state = SmdrJournal::StateFile;
        const QString held = SmdrJournal::HeldFile;
        const QString stateCopy = state + SmdrJournal::BackupSuffix;
        const QString heldCopy = held + SmdrJournal::BackupSuffix;
        const Damage empty = [](const QByteArray&) { return QByteArray(); };
        const Damage garbage = [](const QByteArray& b) {
            return QByteArray("\x01\xff\t\t;0;\r\n").repeated(3) + b;
        };
        const auto cutAt = [](qsizetype at) {
            return Damage([at](const QByteArray& b) { return cut(b, at); });
        };
        const auto position = [](qint64 delta) {
            return Damage([delta](const QByteArray& b) {
                const qsizetype tab = b.indexOf('\t');
                return QByteArray::number(b.left(tab).toLongLong() + delta) + b.mid(tab);
            });
        };
        QTest::newRow("state empty") << QStringList{state} << empty << false;
        QTest::newRow("state cut after one byte") << QStringList{state} << cutAt(1) << false;
        QTest::newRow("state cut before its line end") << QStringList{state} << cutAt(-1) << false;
        QTest::newRow("state cut inside its check value") << QStringList{state} << cutAt(-8) << false;
        QTest::newRow("state garbage") << QStringList{state} << garbage << false;
        QTest::newRow("state position past the end") << QStringList{state} << position(100000) << false;
        QTest::newRow("state position inside a line") << QStringList{state} << position(-3) << false;
        QTest::newRow("second copy of the state garbage") << QStringList{stateCopy} << garbage << false;
        QTest::newRow("state of an earlier version") << QStringList{state} << Damage(earlierForm) << true;
        QTest::newRow("held empty") << QStringList{held} << empty << false;
        QTest::newRow("held cut inside its line") << QStringList{held} << cutAt(30) << false;
        QTest::newRow("held cut inside its last line end") << QStringList{held} << cutAt(-20) << false;
        QTest::newRow("held line cut, check line kept")
            << QStringList{held}
            << Damage([](const QByteArray& b) { return b.left(20) + b.mid(b.lastIndexOf('#')); }) << false;
        QTest::newRow("held cut at its check line") << QStringList{held} << Damage(earlierForm) << false;
        QTest::newRow("held garbage") << QStringList{held} << garbage << false;
        QTest::newRow("second copy of held cut") << QStringList{heldCopy} << cutAt(30) << false;
        QTest::newRow("held of an earlier version") << QStringList{held} << Damage(earlierForm) << true;
        QTest::newRow("state and held cut") << QStringList{state, held} << cutAt(10) << false;
    }
    void damagedStateOrHeldLosesNoLine() {
        QFETCH(QStringList, files);
        QFETCH(Damage, damage);
        QFETCH(bool, dropSecondCopy);
        Intake in;
        QVERIFY(blockDay(in));
        const QString poison = smdr(kBlockedDate, "09:00:00", "101", "0721", "30", "1", "5");
        const QStringList good{smdr(kDate, "10:00:00", "102", "0722", "30", "1", "5"),
                               smdr(kDate, "10:05:00", "102", "0723", "30", "1", "5"),
                               smdr(kDate, "10:10:00", "102", "0724", "30", "1", "5")};
        in.pending << poison << good.at(0) << good.at(1) << good.at(2);
        // The first line is held, the next two are stored, the last one waits.
        for (int i = 0; i < 3; ++i)
            in.dispatcher->TMVerificaTimer();
        QCOMPARE(in.day(kDay).size(), 2);
        QCOMPARE(in.pending.held().size(), 1);
        QCOMPARE(in.pending.lines(), QStringList{good.last()});

        const QString folder = in.messages() + SmdrJournal::JournalFolder;
        for (const QString& file : files) {
            QVERIFY(fixture::writeFile(folder + file, damage(fixture::readFile(folder + file))));
            if (dropSecondCopy)
                QVERIFY(QFile::remove(folder + file + SmdrJournal::BackupSuffix));
        }
        Restart next(in);
        QCOMPARE(next.journal.lines(), QStringList{good.last()});
        QCOMPARE(next.journal.held().size(), 1);
        QCOMPARE(next.journal.held().first().line, poison);

        // The day can be written again: everything is stored.
        QVERIFY(QFile::remove(in.ctx->storage.dirrecord(kBlockedDate).chopped(1)));
        qint64 now = 0;
        next.dispatcher->Clock = [&] { return now += IntakeDispatcher::RetryMs; };
        for (int i = 0; i < 10 && !(next.journal.isEmpty() && next.journal.held().isEmpty()); ++i)
            next.dispatcher->TMVerificaTimer();
        QVERIFY(next.journal.isEmpty());
        QVERIFY(next.journal.held().isEmpty());
        QStringList stored;
        for (const auto& r : in.day(kDay))
            stored << text(r, "C2");
        stored.sort();
        QCOMPARE(stored, (QStringList{"10:00:00", "10:05:00", "10:10:00"}));
        QCOMPARE(in.day(kBlockedDay).size(), 1);

        // Both copies are whole again: a later run finds the same without the damage.
        SmdrJournal third;
        QVERIFY(third.open(in.messages()));
        QVERIFY(third.isEmpty());
        QVERIFY(third.held().isEmpty());
        for (const QString& file : {SmdrJournal::StateFile, SmdrJournal::HeldFile})
            QCOMPARE(fixture::readFile(folder + file + SmdrJournal::BackupSuffix),
                     fixture::readFile(folder + file));
    }

    // A call and a recording that can never be stored go behind the others, which are stored;
    // after 30 minutes of failing they are set aside under Messages/Failed with an event, and
    // nothing is deleted. The same holds after a restart for a line that waits.
    void poisonItemsDoNotHoldBackTheNext() {
        Intake in;
        QVERIFY(blockDay(in));
        qint64 now = 1000000;
        in.dispatcher->Clock = [&] { return now; };
        const QString poisonLine = smdr(kBlockedDate, "09:00:00", "101", "0721", "30", "1", "5");
        const QString goodLine = smdr(kDate, "10:00:00", "102", "0722", "30", "1", "5");
        QVERIFY(fixture::writeFile(in.messages() + "M1_1.msg",
                                   handOff(kBlockedDate, "08:00:00", "A1_1.wav").toUtf8()));
        QVERIFY(fixture::writeFile(in.messages() + "A1_1.wav", fixture::wave(1, 1)));
        QVERIFY(
            fixture::writeFile(in.messages() + "M1_2.msg", handOff(kDate, "11:00:00", "A1_2.wav").toUtf8()));
        QVERIFY(fixture::writeFile(in.messages() + "A1_2.wav", fixture::wave(1, 2)));
        in.pending << poisonLine << goodLine;

        for (int i = 0; i < 4; ++i)
            in.dispatcher->TMVerificaTimer();
        // The good call and the good recording are stored although the poison ones came first.
        QStringList stored;
        for (const auto& r : in.day(kDay))
            stored << text(r, "C2") + "=" + text(r, "C10");
        stored.sort();
        QCOMPARE(stored, (QStringList{"10:00:00=2", "11:00:00=4"}));
        QVERIFY(!QFile::exists(in.messages() + "M1_2.msg"));
        QCOMPARE(in.pending.held().size(), 1);
        QVERIFY(QFile::exists(in.messages() + "M1_1.msg"));
        // Nothing more is tried before the pause is over.
        QCOMPARE(in.dispatcher->TMVerifica->interval(), 120000);

        // Retried every two minutes; a restart keeps the waiting line and its first failure.
        Restart next(in);
        next.dispatcher->Clock = [&] { return now; };
        QCOMPARE(next.journal.held().size(), 1);
        const auto run = [&](int minutes) {
            for (int m = 0; m < minutes; m += 2) {
                now += IntakeDispatcher::RetryMs;
                next.dispatcher->TMVerificaTimer();
                next.dispatcher->TMVerificaTimer();
            }
        };
        run(26);
        QCOMPARE(next.journal.held().size(), 1);
        QVERIFY(QFile::exists(in.messages() + "M1_1.msg"));
        QVERIFY(in.events.filter("set aside").isEmpty());
        // The line has failed for 30 minutes since its first failure; the hand-off file for 30
        // minutes of this run.
        run(34);
        QVERIFY(next.journal.held().isEmpty());
        const QString failed = in.messages() + "Failed/";
        QCOMPARE(fixture::readFile(failed + IntakeDispatcher::FailedSmdrFile),
                 (poisonLine + "\r\n").toUtf8());
        QVERIFY(QFile::exists(failed + "M1_1.msg"));
        QCOMPARE(fixture::readFile(failed + "A1_1.wav"), fixture::wave(1, 1));
        QVERIFY(in.files(in.messages()).isEmpty());
        QCOMPARE(in.events.filter("Call not stored for 30 minutes, set aside").size(), 1);
        QCOMPARE(in.events.filter("set aside : M1_1.msg").size(), 1);
        QCOMPARE(next.dispatcher->TMVerifica->interval(), 30000);
    }

    // A peer that floods the link with 100 MB, as short lines or as one text without a line
    // end: everything goes to the journal, and the call sent after the flood is stored.
    void callAfterAFloodIsStored_data() {
        QTest::addColumn<bool>("lineEnds");
        QTest::newRow("short lines") << true;
        QTest::newRow("no line end") << false;
    }
    void callAfterAFloodIsStored() {
        QFETCH(bool, lineEnds);
        Intake in;
        QTemporaryDir linkDir;
        SmdrLink link;
        QVERIFY(link.PendingSmdrLines.open(linkDir.path() + "/"));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        link.HostText = [] { return QStringLiteral("127.0.0.1"); };
        link.PortText = [&] { return QString::number(server.serverPort()); };
        link.StartLink();
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 30000);
        QTcpSocket* peer = server.nextPendingConnection();

        QByteArray chunk;
        if (lineEnds) {
            while (chunk.size() < (1 << 20))
                chunk += "junk from a confused peer, not a call record .................................\r\n";
        } else {
            chunk.fill('x', 1 << 20);
        }
        // The events are handled without pauses: a read is taken at each of them.
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100; ++i) {
            peer->write(chunk);
            while (peer->bytesToWrite() >= (4 << 20) && !clock.hasExpired(240000))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const QString call = smdr(kDate, "10:00:00", "102", "0722", "30", "1", "5");
        peer->write("\r\n" + call.toLatin1() + "\r\n");

        IntakeDispatcher dispatcher(*in.ctx, link.PendingSmdrLines, *in.smdr, *in.scan);
        QElapsedTimer sinceLook;
        sinceLook.start();
        while (!clock.hasExpired(240000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            while (!link.PendingSmdrLines.isEmpty())
                dispatcher.TMVerificaTimer();
            if (sinceLook.hasExpired(1000)) {
                if (!in.day(kDay).isEmpty())
                    break;
                sinceLook.restart();
            }
        }
        QCOMPARE(in.day(kDay).size(), 1);
        QCOMPARE(text(in.day(kDay).first(), "C2"), QStringLiteral("10:00:00"));
        QVERIFY(link.PendingSmdrLines.isEmpty());
    }

    // Hand-off files whose kept decision names no valid day are set aside at once: no file is
    // made from a date that did not read, neither in the program folder nor in the working one.
    void handOffWithoutAValidDayIsSetAside_data() {
        QTest::addColumn<QString>("extra");
        QTest::newRow("id without a date") << "RecordingId=abcdefghijklmnop\r\nNewKey=1\r\n";
        QTest::newRow("month 13") << "RecordingId=2024130510000012345678\r\nNewKey=1\r\n";
        QTest::newRow("hour 25") << "RecordingId=2024100525000012345678\r\nNewKey=1\r\n";
        QTest::newRow("short id") << "RecordingId=2024\r\nCallKey=1\r\n";
        QTest::newRow("key without an id") << "CallKey=20241005100000123\r\n";
    }
    void handOffWithoutAValidDayIsSetAside() {
        QFETCH(QString, extra);
        Intake in;
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(in.app));
        QVERIFY(fixture::writeFile(in.messages() + "M1_1.msg",
                                   handOff(kDate, "10:00:00", "A1_1.wav", extra).toUtf8()));
        QVERIFY(fixture::writeFile(in.messages() + "A1_1.wav", fixture::wave(1)));
        in.dispatcher->TMVerificaTimer();
        QDir::setCurrent(cwd);
        QVERIFY(in.files(in.messages()).isEmpty());
        QCOMPARE(in.files(in.messages() + "Failed"), (QStringList{"A1_1.wav", "M1_1.msg"}));
        QCOMPARE(in.events.filter("set aside : M1_1.msg").size(), 1);
        QVERIFY(in.records().isEmpty());
        QStringList made;
        QDirIterator it(in.app, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            made << it.next();
        QVERIFY2(made.filter(QRegularExpression("(Rec|Msg)_\\d*\\.dbe$")).isEmpty(),
                 qPrintable(made.join(' ')));
    }

    // A recorder file name with a line break would shift the fields of its hand-off file: the
    // file is set aside as it is, with an event, and no hand-off file is made.
    void recorderNameWithALineBreakIsSetAside_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("LF") << "B-1A-555-101-B1-7-05.10.2024-10.00.02-0A30IN.wav\nA1_x.wav\nINC.wav";
        QTest::newRow("CR") << "B-1A-555\r-101-B1-7-05.10.2024-10.00.02-0A30IN.wav";
        QTest::newRow("tab") << "B-1A-555-101-B1-7-05.10.2024-10.00.02-0A30IN\t.wav";
    }
    void recorderNameWithALineBreakIsSetAside() {
        QFETCH(QString, name);
        Intake in;
        const QByteArray audio = fixture::wave(1, 9);
        QVERIFY(fixture::writeFile(in.recorder() + name, audio));
        in.scan->TMCautaMesTimer();
        in.scan->TMCautaMesTimer();
        QVERIFY(in.files(in.recorder()).isEmpty());
        QVERIFY(in.files(in.messages()).isEmpty());
        QCOMPARE(fixture::readFile(in.messages() + "Failed/" + name), audio);
        QCOMPARE(in.events.filter("Recorder file with an invalid name, set aside").size(), 1);
        for (const QString& e : std::as_const(in.events))
            QVERIFY(!e.contains('\n') && !e.contains('\r'));
    }

    // Lengths beyond the range of int: the conversion is bounded, and a recording that claims
    // the longest length is matched and stored like any other.
    void hugeLengthsAreBounded_data() {
        QTest::addColumn<QString>("length");
        QTest::addColumn<int>("seconds");
        QTest::newRow("nine hour digits") << "999999999:00:00" << std::numeric_limits<int>::max();
        QTest::newRow("just inside") << "596523:14:07" << std::numeric_limits<int>::max();
        QTest::newRow("one more") << "596523:14:08" << std::numeric_limits<int>::max();
        QTest::newRow("a day") << "24:00:00" << 86400;
    }
    void hugeLengthsAreBounded() {
        QFETCH(QString, length);
        QFETCH(int, seconds);
        QCOMPARE(intake::durationSeconds(length), std::optional<int>(seconds));
    }
    void recorderNameClaimingTheLongestLength() {
        Intake in;
        QVERIFY(
            fixture::writeFile(in.recorder() + "B-1A-0722555-101-B1-7-05.10.2024-10.00.02-0A2147483647IN.wav",
                               fixture::wave(1)));
        QVERIFY(in.drain());
        QCOMPARE(in.day(kDay).size(), 1);
        QCOMPARE(text(in.day(kDay).first(), "C7"), QStringLiteral("596523:14:07"));
        // Its call is searched against that length: the window ends at midnight.
        in.pending << smdr(kDate, "10:00:05", "0722555", "101", "60", "2", "5");
        QVERIFY(in.drain());
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), 1);
        QCOMPARE(text(day.first(), "C10"), QStringLiteral("7"));
        QCOMPARE(in.records(), day);
    }

    // A line number stored before numbers were checked never leads the audio store out of its
    // day folder.
    void storedCraftedLineNumberStaysInTheDayFolder_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("folder");
        QTest::newRow("parent folders") << "x/../../../../outside"
                                        << "VMBox_x_.._.._.._.._outside";
        QTest::newRow("backslashes") << "x\\..\\..\\outside"
                                     << "VMBox_x_.._.._outside";
        QTest::newRow("line break") << "10\n1"
                                    << "VMBox_10_1";
        QTest::newRow("dots only") << ".."
                                   << "VMBox_..";
    }
    void storedCraftedLineNumberStaysInTheDayFolder() {
        QFETCH(QString, number);
        QFETCH(QString, folder);
        Intake in({{number, true, 1, 1}});
        QCOMPARE(in.ctx->state.lines.MonitoredLines.contains("|T" + number + "|"), true);
        QVERIFY(
            fixture::writeFile(in.messages() + "M1_1.msg", handOff(kDate, "10:00:00", "A1_1.wav").toUtf8()));
        QVERIFY(fixture::writeFile(in.messages() + "A1_1.wav", fixture::wave(1, 5)));
        QVERIFY(in.drain());
        const QString dayFolder = QFileInfo(in.dayLog(kDay)).absolutePath();
        const QString store =
            QFileInfo(callrow::audioStorePath(in.ctx->storage, kDay, number)).absoluteFilePath();
        QCOMPARE(QFileInfo(store).absolutePath(), dayFolder + "/" + folder);
        QVERIFY(QFileInfo(store).isFile());
        QCOMPARE(in.audio(kDay, number).size(), 1);
        QCOMPARE(in.ctx->storage.get_file(text(in.day(kDay).first(), "C9"), number, ".wav").isEmpty(), false);
    }
};

QTEST_MAIN(TestIntakePoison)
#include "test_intake_poison.moc"
