#include "support.h"
#include "test_intake_fixture.h"

#include "core/recordingmessage.h"
#include "platform/formats/formats.h"

#include <optional>

using fixture::Intake;
using fixture::smdr;
using fixture::text;

namespace {

const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");

QList<fixture::Row> byKey(QList<fixture::Row> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const fixture::Row& a, const fixture::Row& b) { return text(a, "CNP") < text(b, "CNP"); });
    return rows;
}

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
        const QStringList bothCalls{"10:00:00", "11:00:00"};
        const QStringList bothRecordings{"10:00:02", "11:00:03"};
        QTest::newRow("day log locked") << "day" << bothCalls << bothRecordings;
        QTest::newRow("audio store locked") << "audio" << QStringList() << QStringList{"10:00:02"};
        QTest::newRow("Records locked") << "records" << QStringList{"11:00:00"} << QStringList{"10:00:02"};
        QTest::newRow("a file where the day folder should be") << "folder" << bothCalls << bothRecordings;
    }
    void storageFailsThenRecovers() {
        QFETCH(QString, fault);
        QFETCH(QStringList, heldCalls);
        QFETCH(QStringList, waitingRecordings);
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
        QVERIFY(in.events.filter(QStringLiteral("will retry")).size() >= 2);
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
