#include "support.h"
#include "test_intake_fixture.h"

#include "core/recordingmessage.h"
#include "core/smdrjournal.h"
#include "platform/formats/formats.h"

#include <cerrno>
#include <optional>

using fixture::Intake;
using fixture::smdr;
using fixture::text;
using fixture::times;

namespace {

const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");

QList<fixture::Row> byKey(QList<fixture::Row> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const fixture::Row& a, const fixture::Row& b) { return text(a, "CNP") < text(b, "CNP"); });
    return rows;
}

// The file system's writes, except those of the journal files named in refused, which fail as
// a disk that cannot be written fails once letThrough more of them have succeeded.
class RefusingDisk : public JournalDisk {
public:
    QStringList refused;
    int letThrough = 0;
    // The system's error code of a refused write.
    int error = EIO;

    int write(const QString& path, const QByteArray& bytes) override {
        for (const QString& file : std::as_const(refused))
            if (QFileInfo(path).fileName().startsWith(file) && letThrough-- <= 0)
                return error;
        return JournalDisk::write(path, bytes);
    }
};

// The intake with a journal of its own on a refusing disk, storage that waits 50 ms for a lock,
// and a dispatcher whose clock stands at now, which the test moves.
struct Refused {
    Refused() {
        in.settings.BusyTimeoutMs = 50;
        dispatcher.Clock = [this] { return now; };
    }
    Intake in;
    RefusingDisk disk;
    SmdrJournal journal{disk};
    IntakeDispatcher dispatcher{*in.ctx, journal, *in.smdr, *in.scan};
    qint64 now = 1000000;
};

} // namespace

class TestIntakeFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { fmt::applyFixedFormats(); }

    // Calls and recordings arrive while storage fails; once it recovers, every one of them is
    // stored exactly once, in Records and in the day log alike, with its audio.
    void storageFailsThenRecovers_data() {
        QTest::addColumn<QString>("fault");
        // While storage fails: the calls held, and the recordings waiting in Messages, by time.
        QTest::addColumn<QStringList>("heldCalls");
        QTest::addColumn<QStringList>("waitingRecordings");
        // The reason each retry event gives.
        QTest::addColumn<QString>("reason");
        const QStringList bothCalls{"10:00:00", "11:00:00"};
        const QStringList bothRecordings{"10:00:02", "11:00:03"};
        const QString inUse = QStringLiteral(" [the database is in use by another program]");
        QTest::newRow("day log locked") << "day" << bothCalls << bothRecordings << inUse;
        QTest::newRow("audio store locked") << "audio" << QStringList() << QStringList{"10:00:02"} << inUse;
        QTest::newRow("Records locked")
            << "records" << QStringList{"11:00:00"} << QStringList{"10:00:02"} << inUse;
        QTest::newRow("a file where the day folder should be")
            << "folder" << bothCalls << bothRecordings << QStringLiteral(" [storing failed]");
    }
    void storageFailsThenRecovers() {
        QFETCH(QString, fault);
        QFETCH(QStringList, heldCalls);
        QFETCH(QStringList, waitingRecordings);
        QFETCH(QString, reason);
        Intake in;
        in.settings.BusyTimeoutMs = 50;
        Storage& st = in.ctx->storage;
        std::optional<support::Lock> lock;
        const QString dayFolder = st.dirrecord(kDate);
        if (fault == QLatin1String("day")) {
            st.pointWriter(st.Tabel1, st.ABSDatabaseLog1, in.dayLog(kDay), Storage::dayLogName(kDay));
            st.Tabel1.close();
            st.ABSDatabaseLog1.close();
            lock.emplace(in.dayLog(kDay));
        } else if (fault == QLatin1String("audio")) {
            const QString store = callrow::audioStorePath(st, kDay, QStringLiteral("101"));
            st.pointWriter(st.Tabel3, st.ABSDatabaseLog1, store, Storage::audioStoreName(kDay));
            st.Tabel3.close();
            st.ABSDatabaseLog1.close();
            lock.emplace(store);
        } else if (fault == QLatin1String("records")) {
            lock.emplace(in.app + QStringLiteral("Data/MainDatabase.dbe"));
        } else {
            QDir().mkpath(QFileInfo(dayFolder.chopped(1)).absolutePath());
            QVERIFY(fixture::writeFile(dayFolder.chopped(1), "not a folder"));
        }

        // Storage that keeps failing is told once when it starts failing and once when it stores
        // again, however many attempts fail in between.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("^Received calls and recordings cannot be stored now \\(.+\\): they "
                               "wait and are tried again"));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("^Received calls and recordings are stored again: none waits any more$"));
        QTest::failOnWarning(QRegularExpression("Received calls and recordings"));
        const QByteArray audio1 = fixture::wave(2, 11);
        const QByteArray audio2 = fixture::wave(1, 22);
        const auto tick = [&] {
            in.scan->TMCautaMesTimer();
            in.scan->TMCautaMesTimer();
            in.dispatcher->TMVerificaTimer();
        };
        // Recording first, then its call; a second call, then its recording.
        QVERIFY(fixture::writeFile(in.recorder() + "B-1A-0722555-101-B1-7-05.10.2024-10.00.02-0A58IN.wav",
                                   audio1));
        tick();
        in.pending << smdr(kDate, "10:00:00", "0722555", "101", "60", "2", "5");
        tick();
        in.pending << smdr(kDate, "11:00:00", "102", "0744999", "30", "1", "5");
        QVERIFY(fixture::writeFile(in.recorder() + "B-1A-102-0744999-B2-8-05.10.2024-11.00.03-0A25OUT.wav",
                                   audio2));
        for (int i = 0; i < 3; ++i)
            tick();

        // Nothing is lost while storage fails: exactly what could not be stored waits, the calls
        // among the held lines, the recordings in their hand-off files beside their audio.
        QVERIFY(in.pending.isEmpty());
        QStringList held;
        for (const auto& h : in.pending.held())
            held << h.line.section(QStringLiteral("|2@|"), 1).section(QLatin1Char('|'), 0, 0);
        held.sort();
        QCOMPARE(held, heldCalls);
        QStringList waiting;
        for (const QString& name : QDir(in.messages()).entryList({"*.msg"}, QDir::Files)) {
            RecordingMessage m;
            QVERIFY(RecordingMessage::read(in.messages() + name, m));
            QVERIFY2(QFileInfo(in.messages() + m.audio).isFile(), qPrintable(m.audio));
            waiting << m.time;
        }
        waiting.sort();
        QCOMPARE(waiting, waitingRecordings);
        const QStringList retries = in.events.filter(QStringLiteral("will retry"));
        QVERIFY(retries.size() >= 2);
        for (const QString& e : retries)
            QVERIFY2(e.endsWith(reason), qPrintable(e));
        QCOMPARE(in.dispatcher->TMVerifica->interval(), 120000);

        if (lock)
            lock->release();
        else
            QVERIFY(QFile::remove(dayFolder.chopped(1)));
        QVERIFY(in.drain());
        // The next ticks find nothing waiting, and say nothing more.
        for (int i = 0; i < 3; ++i)
            in.dispatcher->TMVerificaTimer();

        QVERIFY(in.pending.isEmpty());
        QVERIFY(in.files(in.messages()).isEmpty());
        QVERIFY(in.files(in.recorder()).isEmpty());
        const auto day = byKey(in.day(kDay));
        QCOMPARE(byKey(in.records()), day);
        QStringList keys, talks, ids;
        for (const auto& r : day) {
            keys << text(r, "CNP");
            if (!text(r, "C6").isEmpty())
                talks << text(r, "C6");
            if (!text(r, "C9").isEmpty())
                ids << text(r, "C9");
        }
        QCOMPARE(keys.removeDuplicates(), 0);
        talks.sort();
        QCOMPARE(talks, (QStringList{"00:00:30", "00:01:00"}));
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids.removeDuplicates(), 0);
        // The second call came first. Its recording is joined to it unless both failed: each
        // then goes on behind the other and keeps the rows it was decided to write.
        for (const auto& r : day)
            if (text(r, "C6") == QLatin1String("00:00:30") && fault != QLatin1String("day") &&
                fault != QLatin1String("folder"))
                QCOMPARE(text(r, "C10"), QStringLiteral("8"));
        const auto stored = in.audio(kDay, "101") + in.audio(kDay, "102");
        QCOMPARE(stored.size(), 2);
        QMap<QString, QByteArray> audioById;
        for (const auto& a : stored)
            audioById.insert(text(a, "C0"), a.value("C1").toByteArray());
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()),
                 QSet<QString>(audioById.keyBegin(), audioById.keyEnd()));
        QVERIFY(audioById.values().contains(audio1));
        QVERIFY(audioById.values().contains(audio2));
    }

    // A call that cannot be stored is told in the events window once for each retry, with its
    // reason in the active language, at most once in each retry interval however often the timer
    // ticks; once storage recovers it is stored once.
    void retryEventTellsItsReasonOncePerInterval_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("event");
        // The system's error code of the journal's refused writes.
        QTest::addColumn<int>("error");
        QTest::newRow("Records locked, Romanian")
            << "locked" << 0
            << "Apel nesalvat, se reîncearcă : 5 (102) [baza de date este folosită de alt program]" << EIO;
        QTest::newRow("Records locked, English")
            << "locked" << 1
            << "Call not stored, will retry : 5 (102) [the database is in use by another program]" << EIO;
        QTest::newRow("disk full, Romanian")
            << "full" << 0 << "Apel nesalvat, se reîncearcă : 5 (102) [discul este plin]" << EIO;
        QTest::newRow("disk full, English")
            << "full" << 1 << "Call not stored, will retry : 5 (102) [the disk is full]" << EIO;
        // The decision cannot be kept: the journal's write names the disk's reason where it has one.
        QTest::newRow("decision not kept, disk full, Romanian")
            << "state" << 0 << "Apel nesalvat, se reîncearcă : 5 (102) [discul este plin]" << ENOSPC;
        QTest::newRow("decision not kept, disk full, English")
            << "state" << 1 << "Call not stored, will retry : 5 (102) [the disk is full]" << ENOSPC;
        QTest::newRow("decision not kept, quota full")
            << "state" << 1 << "Call not stored, will retry : 5 (102) [the disk is full]" << EDQUOT;
        QTest::newRow("decision not kept, read-only disk")
            << "state" << 1 << "Call not stored, will retry : 5 (102) [writing to the disk is not allowed]"
            << EROFS;
        QTest::newRow("decision not kept, journal immutable")
            << "state" << 1 << "Call not stored, will retry : 5 (102) [writing to the disk is not allowed]"
            << EPERM;
        QTest::newRow("decision not kept, disk error")
            << "state" << 1 << "Call not stored, will retry : 5 (102) [the disk cannot be read or written]"
            << EIO;
        QTest::newRow("decision not kept, another reason, Romanian")
            << "state" << 0
            << "Apel nesalvat, se reîncearcă : 5 (102) [starea apelului nu poate fi scrisă în jurnalul "
               "liniilor SMDR primite]"
            << EISDIR;
        QTest::newRow("decision not kept, another reason, English")
            << "state" << 1
            << "Call not stored, will retry : 5 (102) [the state of the call cannot be written to the "
               "journal of received SMDR lines]"
            << EISDIR;
        QTest::newRow("held line whose new time is not kept")
            << "held" << 1
            << "Call not stored, will retry : 5 (102) [the database is in use by another program]" << EIO;
    }
    void retryEventTellsItsReasonOncePerInterval() {
        QFETCH(QString, fault);
        QFETCH(int, language);
        QFETCH(QString, event);
        QFETCH(int, error);
        Refused run;
        run.disk.error = error;
        run.in.ctx->tr.LanguageIndex = language;
        QVERIFY(run.journal.open(run.in.messages()));
        db::Database& main = run.in.ctx->storage.ABSDatabase1;
        std::optional<support::Lock> lock;
        if (fault == QLatin1String("full")) {
            // Records may not grow, and rows of a day before fill it until the engine finds it full.
            main.execScript(QStringLiteral("VACUUM; PRAGMA max_page_count = 1;"));
            const auto fill = [&] {
                try {
                    for (int i = 0; i < 100000; ++i)
                        main.exec(QStringLiteral("insert into \"Records\" (C1, CNP) values (?1, ?2)"),
                                  {kDay.addDays(-1), QString::number(i)});
                } catch (const db::DbError& e) {
                    return e.message() == QLatin1String("database or disk is full");
                }
                return false;
            };
            QVERIFY(fill());
        } else if (fault == QLatin1String("state")) {
            run.disk.refused = QStringList{SmdrJournal::StateFile};
        } else {
            lock.emplace(run.in.app + QStringLiteral("Data/MainDatabase.dbe"));
        }
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Received calls and recordings cannot be stored now"));
        const QString call = smdr(kDate, "10:00:00", "102", "0722", "30", "1", "5");
        run.journal << call;
        run.dispatcher.TMVerificaTimer();
        QCOMPARE(run.in.events.filter(QStringLiteral("[")), QStringList{event});
        if (fault == QLatin1String("held")) {
            QCOMPARE(run.journal.held().size(), 1);
            run.disk.refused = QStringList{SmdrJournal::HeldFile};
        }

        // The timer ticks every ten seconds, as while the exchange sends lines.
        const auto ticksFor = [&](qint64 ms) {
            for (qint64 until = run.now + ms; run.now < until;) {
                run.now += 10000;
                run.dispatcher.TMVerificaTimer();
            }
        };
        ticksFor(IntakeDispatcher::RetryMs - 10000);
        QCOMPARE(run.in.events.filter(QStringLiteral("[")), QStringList{event});
        ticksFor(10000);
        QCOMPARE(run.in.events.filter(QStringLiteral("[")), QStringList(2, event));
        ticksFor(IntakeDispatcher::RetryMs - 10000);
        QCOMPARE(run.in.events.filter(QStringLiteral("[")), QStringList(2, event));
        // The call waits on disk: as the first line when its decision cannot be kept, else held.
        QCOMPARE(run.journal.lines(), fault == QLatin1String("state") ? QStringList{call} : QStringList());
        QCOMPARE(run.journal.held().size(), fault == QLatin1String("state") ? 0 : 1);

        main.exec(QStringLiteral("PRAGMA max_page_count = 1000000"));
        run.disk.refused.clear();
        if (lock)
            lock->release();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Received calls and recordings are stored again"));
        for (int i = 0; i < 10 && !(run.journal.isEmpty() && run.journal.held().isEmpty()); ++i) {
            run.now += IntakeDispatcher::RetryMs;
            run.dispatcher.TMVerificaTimer();
        }
        run.now += IntakeDispatcher::RetryMs;
        run.dispatcher.TMVerificaTimer();
        QVERIFY(run.journal.isEmpty());
        QVERIFY(run.journal.held().isEmpty());
        QCOMPARE(run.in.day(kDay).size(), 1);
        const QString key = text(run.in.day(kDay).first(), "CNP");
        QCOMPARE(run.in.records().last(), run.in.day(kDay).first());
        QStringList keys;
        for (const auto& r : run.in.records())
            keys << text(r, "CNP");
        QCOMPARE(keys.count(key), 1);
    }

    // A call has written some of its rows when the journal stops taking what it decided: it stays
    // first while a held call is tried, and its retry then writes none of its rows twice.
    void callThatCannotBeHeldWritesNoRowTwice() {
        Refused run;
        QVERIFY(run.journal.open(run.in.messages()));
        support::Lock lock(run.in.app + QStringLiteral("Data/MainDatabase.dbe"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Received calls and recordings cannot be stored now"));
        run.journal << smdr(kDate, "10:00:00", "102", "0722", "30", "1", "5");
        run.dispatcher.TMVerificaTimer();
        QCOMPARE(run.journal.held().size(), 1);

        // The second call writes its day row; its decision is kept, then nothing more of the state.
        run.now += IntakeDispatcher::RetryMs;
        run.journal << smdr(kDate, "11:00:00", "102", "0733", "30", "1", "5");
        run.disk.refused = QStringList{SmdrJournal::StateFile};
        run.disk.letThrough = 2;
        run.dispatcher.TMVerificaTimer();
        QCOMPARE(run.journal.size(), 1);
        QCOMPARE(run.in.day(kDay).size(), 2);
        // The held call is due meanwhile.
        run.dispatcher.TMVerificaTimer();
        QCOMPARE(run.in.events.filter(QStringLiteral("will retry")).size(), 3);

        lock.release();
        run.disk.refused.clear();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Received calls and recordings are stored again"));
        for (int i = 0; i < 4; ++i) {
            run.now += IntakeDispatcher::RetryMs;
            run.dispatcher.TMVerificaTimer();
        }
        QVERIFY(run.journal.isEmpty());
        QVERIFY(run.journal.held().isEmpty());
        QCOMPARE(times(run.in.day(kDay)), (QStringList{"10:00:00", "11:00:00"}));
        QCOMPARE(byKey(run.in.records()), byKey(run.in.day(kDay)));
    }

    // The log tells the technical text of each reason once while storing fails, however many
    // retries fail for it.
    void logTellsEachReasonOnce() {
        Refused run;
        QVERIFY(run.journal.open(run.in.messages()));
        run.dispatcher.Clock = [&] { return run.now += IntakeDispatcher::RetryMs; };
        support::Lock lock(run.in.app + QStringLiteral("Data/MainDatabase.dbe"));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("^Received calls and recordings cannot be stored now \\(database "
                               "is locked\\): they wait"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Received calls and recordings cannot be stored for "
                                                "another reason too \\(the decision for the line "
                                                "cannot be kept: Input/output error\\)$"));
        QTest::failOnWarning(QRegularExpression("Received calls and recordings"));
        run.journal << smdr(kDate, "10:00:00", "102", "0722", "30", "1", "5");
        run.dispatcher.TMVerificaTimer();
        run.disk.refused = QStringList{SmdrJournal::StateFile};
        run.journal << smdr(kDate, "11:00:00", "102", "0733", "30", "1", "5");
        for (int i = 0; i < 4; ++i)
            run.dispatcher.TMVerificaTimer();
        QCOMPARE(run.in.events.filter(QStringLiteral("will retry")).size(), 5);
    }

    // A message file whose plan was written before a crash: the retry after a restart looks
    // before it writes, so nothing is added twice.
    void planInTheMessageSurvivesARestart() {
        Intake in;
        const QByteArray audio = fixture::wave(1, 33);
        QVERIFY(
            fixture::writeFile(in.recorder() + "B-1A-555-101-B1-7-05.10.2024-10.00.02-0A30IN.wav", audio));
        in.scan->TMCautaMesTimer();
        in.scan->TMCautaMesTimer();
        const QString msg = QDir(in.messages()).entryList({"*.msg"}, QDir::Files).first();
        const QByteArray handOff = fixture::readFile(in.messages() + msg);
        const QStringList names = in.files(in.messages());
        QMap<QString, QByteArray> saved;
        for (const QString& n : names)
            saved.insert(n, fixture::readFile(in.messages() + n));
        in.dispatcher->TMVerificaTimer();
        QCOMPARE(in.day(kDay).size(), 1);
        QCOMPARE(in.audio(kDay, "101").size(), 1);

        // The same hand-off as it stood after the plan was written, taken by a new run.
        RecordingMessage m;
        QVERIFY(fixture::writeFile(in.messages() + msg, handOff));
        QVERIFY(RecordingMessage::read(in.messages() + msg, m));
        m.plan.RecordingId = text(in.day(kDay).first(), "C9");
        m.plan.Key = text(in.day(kDay).first(), "CNP");
        QVERIFY(m.write(in.messages() + msg));
        for (auto it = saved.constBegin(); it != saved.constEnd(); ++it)
            if (it.key() != msg)
                QVERIFY(fixture::writeFile(in.messages() + it.key(), it.value()));
        RecordingStore store(*in.ctx, in.settings);
        RecorderScan scan(*in.ctx, in.settings, store);
        IntakeDispatcher dispatcher(*in.ctx, in.pending, *in.smdr, scan);
        dispatcher.TMVerificaTimer();
        QVERIFY(in.files(in.messages()).isEmpty());
        QCOMPARE(in.day(kDay).size(), 1);
        QCOMPARE(in.records().size(), 1);
        QCOMPARE(in.audio(kDay, "101").size(), 1);
    }
};

QTEST_MAIN(TestIntakeFaults)
#include "test_intake_faults.moc"
