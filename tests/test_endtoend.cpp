// The real program with its timers, fed by the simulated exchange and the simulated recorder:
// recordings and call records arrive in either order and end up joined in Records, in the day log
// and in the audio stores, with nothing left behind in the hand-off folders.

#include "test_intake_fixture.h"

#include "core/appcontext.h"
#include "core/callrow.h"
#include "core/keys.h"
#include "platform/db/database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");
// How many times faster than real time the program's timers run where only the order of what
// they do matters: the recorder scan's 30 s and the link supervision's 30 s take 3 s.
constexpr int kFastTimerClock = 10;

QString tool(const char* name) {
    return QStringLiteral(LINVARO_TOOLS_DIR "/") + QLatin1String(name);
}

QString smdr(const QString& time, const QString& f3, const QString& f4, const QString& talk,
             const QString& direction, const QString& trunk) {
    return QStringLiteral("^C_SMDR|1@|%1|2@|%2|3@|%3|4@|%4|5@|%5|6@|1|7@||8@||9@||10@||11@|%6|12@|%7|13@|")
        .arg(kDate, time, f3, f4, talk, direction, trunk);
}

// A recording as the recorder of device id 1A writes it on a channel.
struct Recording {
    QString channel, calling, called, direction, start;
    int seconds;

    QStringList arguments(const QString& folder, double slow = 0) const {
        return {QStringLiteral("--folder"),    folder,
                QStringLiteral("--device"),    QStringLiteral("1A"),
                QStringLiteral("--channel"),   channel,
                QStringLiteral("--calling"),   calling,
                QStringLiteral("--called"),    called,
                QStringLiteral("--direction"), direction,
                QStringLiteral("--seconds"),   QString::number(seconds),
                QStringLiteral("--start"),     kDate + QLatin1Char(' ') + start,
                QStringLiteral("--slow"),      QString::number(slow)};
    }
};

// Runs the simulated recorder to its end; the path of the file it wrote, empty on failure.
QString record(const Recording& r, const QString& folder, double slow = 0) {
    QProcess p;
    support::ownHelper(p, QStringLiteral("simrecorder"), support::HelperOutput::ReadOutput);
    p.start(tool("simrecorder"), r.arguments(folder, slow));
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Starts the simulated exchange on a script of lines; the port it listens on, 0 on failure.
quint16 startExchange(QProcess& p, const QString& script, const QStringList& lines, quint16 port = 0) {
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    f.close();
    support::ownHelper(p, QStringLiteral("simexchange"), support::HelperOutput::ReadOutput);
    p.start(tool("simexchange"), {QStringLiteral("--script"), script, QStringLiteral("--port"),
                                  QString::number(port), QStringLiteral("--rate"), QStringLiteral("20")});
    if (!p.waitForStarted(30000))
        return 0;
    while (!p.canReadLine() && p.waitForReadyRead(30000)) {
    }
    return quint16(p.readLine().trimmed().toUInt());
}

using fixture::Row;

// A call-log row as text, in the column order C1 .. C12 (C9 shown by its first 14 characters,
// the date and time of the recording, or "-" when it has none).
QString describe(const Row& r) {
    QStringList parts;
    for (int c = 1; c <= 12; ++c) {
        const QVariant v = r.value(QStringLiteral("C%1").arg(c));
        if (c == 9)
            parts << (v.toString().isEmpty() ? QStringLiteral("-") : v.toString().left(14));
        else if (c == 11)
            parts << (v.toBool() ? QStringLiteral("T") : QStringLiteral("F"));
        else
            parts << v.toString();
    }
    return parts.join(QLatin1Char('|'));
}

QStringList describeAll(const QList<Row>& rows) {
    QStringList out;
    for (const Row& r : rows)
        out << describe(r);
    out.sort();
    return out;
}

// Polls until the condition holds, every quarter of a second, for at most ms.
bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(ms))
            return false;
        QTest::qWait(250);
    }
    return true;
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void roadOfOneCall() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = support::makeWritableProgramFolder(dir.path() + QStringLiteral("/app"));
        const QString mainDb = folder + QStringLiteral("Data/MainDatabase.dbe");
        for (const char* name : {"linvaro", "Start"})
            QVERIFY(support::copyProgram(folder, name));
        const QString recorder = dir.path() + QStringLiteral("/recorder1/");
        const QString reference = dir.path() + QStringLiteral("/reference/");
        QVERIFY(QDir().mkpath(recorder));

        // Calls the exchange sends first: the call whose recording comes later, a call of a
        // recorded line that is never recorded, and a call of lines that are not recorded.
        QProcess exchange;
        const QString script = dir.path() + QStringLiteral("/smdr.txt");
        const QStringList callsFirst = {
            smdr(QStringLiteral("10:00:00"), QStringLiteral("102"), QStringLiteral("0722000002"),
                 QStringLiteral("12"), QStringLiteral("1"), QStringLiteral("5")),
            smdr(QStringLiteral("12:00:00"), QStringLiteral("103"), QStringLiteral("0724000004"),
                 QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("5")),
            smdr(QStringLiteral("13:00:00"), QStringLiteral("777"), QStringLiteral("0725000005"),
                 QStringLiteral("30"), QStringLiteral("1"), QStringLiteral("9"))};
        const quint16 port = startExchange(exchange, script, callsFirst);
        QVERIFY(port != 0);

        // The options and lines as an administrator sets them: the Kavro server, the logging
        // switches, recorder 1 of model 1 with its folder; extensions 101 .. 103 and trunk 5 on
        // the channels B1 .. B4 of the recorder with device id 1A.
        {
            db::Database d;
            d.setFileName(mainDb);
            d.open();
            ParamStore params(d);
            params.SetParam_String(QStringLiteral("Kavro IP address"), QStringLiteral("127.0.0.1"));
            params.SetParam_String(QStringLiteral("Port Kavro"), QString::number(port));
            for (const char* key : {"Incoming", "Outgoing", "Intern"})
                params.SetParam_Boolean(QLatin1String(key), true);
            params.SetParam_Integer(QStringLiteral("Name device 1"), 1);
            params.SetParam_String(QStringLiteral("Audio files device 1"), recorder);
            if (!d.tableExists(QStringLiteral("Lines")))
                db::createTable(d, QStringLiteral("Lines"), Storage::linesFields());
            const struct {
                const char* number;
                bool trunk;
            } lines[] = {{"101", false}, {"102", false}, {"103", false}, {"5", true}};
            for (int slot = 1; slot <= 4; ++slot) {
                d.exec(QStringLiteral(
                           "INSERT INTO \"Lines\" (C0, C1, C2, C3, C4, CNP) VALUES (?1, ?2, 1, ?3, ?4, ?5)"),
                       {QStringLiteral("Line %1").arg(slot), QLatin1String(lines[slot - 1].number), slot,
                        lines[slot - 1].trunk, keys::CodRec()});
                params.SetParam_String(QStringLiteral("Device1 IDDevice%1").arg(slot), QStringLiteral("1A"));
                params.SetParam_String(QStringLiteral("Device1 IDChannel%1").arg(slot),
                                       QStringLiteral("B%1").arg(slot));
            }
            d.close();
        }

        // Recordings that wait in the recorder's folder before their calls: extension 101 at
        // 09:00 and at 11:00 (a call that is transferred to 102), and one of channel B9, which
        // is no recorded line.
        const Recording first{QStringLiteral("B1"), QStringLiteral("0721000001"), QStringLiteral("101"),
                              QStringLiteral("in"), QStringLiteral("09:00:00"),   20};
        const Recording transferred{QStringLiteral("B1"), QStringLiteral("0723000003"), QStringLiteral("101"),
                                    QStringLiteral("in"), QStringLiteral("11:00:00"),   40};
        const Recording unmapped{QStringLiteral("B9"), QStringLiteral("0726000006"), QStringLiteral("109"),
                                 QStringLiteral("in"), QStringLiteral("14:00:00"),   10};
        const Recording second{QStringLiteral("B2"),         QStringLiteral("102"),
                               QStringLiteral("0722000002"), QStringLiteral("out"),
                               QStringLiteral("10:00:00"),   15};
        for (const Recording& r : {first, transferred, unmapped, second})
            QVERIFY(!record(r, reference).isEmpty());
        for (const Recording& r : {first, transferred, unmapped})
            QVERIFY(!record(r, recorder).isEmpty());

        QProcess program;
        QProcessEnvironment env = support::programEnvironment(dir.path() + QStringLiteral("/registry.json"));
        env.insert(QStringLiteral("LINVARO_TEST_TIMER_CLOCK_RATE"), QString::number(kFastTimerClock));
        program.setProcessEnvironment(env);
        support::ownHelper(program, QStringLiteral("linvaro"));
        program.start(folder + QStringLiteral("linvaro"), {});
        QVERIFY(program.waitForStarted(30000));

        const auto records = [&] {
            return fixture::readRows(mainDb, QStringLiteral("Records"), QStringLiteral("CNP"));
        };
        const auto codes = [&] {
            QStringList out;
            for (const Row& r : records())
                out << r.value(QStringLiteral("C2")).toString() + QLatin1Char('=') +
                           r.value(QStringLiteral("C10")).toString();
            out.sort();
            return out;
        };

        // The calls that come first: one call-only row each for the recorded lines.
        const QStringList callsTaken = {QStringLiteral("10:00:00=2"), QStringLiteral("12:00:00=2")};
        QVERIFY2(waitFor([&] { return codes() == callsTaken; }, 30000), qPrintable(codes().join(' ')));

        // The recording of the 10:00 call comes while the program runs, written slowly as a
        // recorder that is still recording writes it.
        QVERIFY(!record(second, recorder, 2).isEmpty());

        // Within the recorder scan's 30 s (3 s on the fast clock): the two early recordings wait as
        // recording-only rows, the late one has completed its call, the unmapped one is gone
        // without a row.
        const QStringList recordingsTaken = {QStringLiteral("09:00:00=4"), QStringLiteral("10:00:00=8"),
                                             QStringLiteral("11:00:00=4"), QStringLiteral("12:00:00=2")};
        QVERIFY2(waitFor(
                     [&] {
                         return codes() == recordingsTaken && filesIn(recorder).isEmpty() &&
                                filesIn(folder + QStringLiteral("Messages")).isEmpty();
                     },
                     30000),
                 qPrintable(codes().join(' ') + QStringLiteral(" / ") + filesIn(recorder).join(' ')));

        // Now the calls of the early recordings: the exchange goes away and comes back on the same
        // port, and the link's supervision connects again.
        exchange.terminate();
        QVERIFY(exchange.waitForFinished(30000));
        QProcess exchange2;
        const QStringList callsLater = {
            smdr(QStringLiteral("09:00:02"), QStringLiteral("0721000001"), QStringLiteral("101"),
                 QStringLiteral("15"), QStringLiteral("2"), QStringLiteral("5")),
            smdr(QStringLiteral("11:00:00"), QStringLiteral("0723000003"), QStringLiteral("101"),
                 QStringLiteral("15"), QStringLiteral("2"), QStringLiteral("5")),
            smdr(QStringLiteral("11:00:10"), QStringLiteral("0723000003"), QStringLiteral("102"),
                 QStringLiteral("15"), QStringLiteral("2"), QStringLiteral("5"))};
        QCOMPARE(startExchange(exchange2, script, callsLater, port), port);

        const QStringList allTaken = {QStringLiteral("09:00:02=7"), QStringLiteral("10:00:00=8"),
                                      QStringLiteral("11:00:00=7"), QStringLiteral("11:00:10=1"),
                                      QStringLiteral("12:00:00=2")};
        QVERIFY2(waitFor([&] { return codes() == allTaken; }, 30000), qPrintable(codes().join(' ')));

        program.terminate();
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        exchange2.terminate();
        exchange2.waitForFinished(30000);

        AppContext ctx(folder);
        ctx.storage.ABSDatabase1.open();
        ctx.storage.Traducere.open();
        const QString outgoing = ctx.GetTranslation(QStringLiteral("ID0136"));
        const QString incoming = ctx.GetTranslation(QStringLiteral("ID0137"));
        QVERIFY(!outgoing.isEmpty() && !incoming.isEmpty());
        const QStringList expected = {
            kDate + QStringLiteral("|09:00:02|101|0721000001|5|00:00:15|00:00:20|") + incoming +
                QStringLiteral("|20241005090000|7|F|.wav"),
            kDate + QStringLiteral("|10:00:00|102|0722000002|5|00:00:12|00:00:15|") + outgoing +
                QStringLiteral("|20241005100000|8|F|.wav"),
            kDate + QStringLiteral("|11:00:00|101|0723000003|5|00:00:15|00:00:40|") + incoming +
                QStringLiteral("|20241005110000|7|F|.wav"),
            kDate + QStringLiteral("|11:00:10|102 (101)|0723000003|5|00:00:15|00:00:40|* ") + incoming +
                QStringLiteral("|20241005110000|1|F|.wav"),
            kDate + QStringLiteral("|12:00:00|103|0724000004|5|00:00:20||") + outgoing +
                QStringLiteral("|-|2|F|")};

        const QList<Row> inRecords = records();
        const QList<Row> inDay = fixture::readRows(callrow::dayLogPath(ctx.storage, kDay),
                                                   Storage::dayLogName(kDay), QStringLiteral("CNP"));
        QCOMPARE(describeAll(inRecords), expected);
        QCOMPARE(describeAll(inDay), expected);
        // The same rows under the same keys and recording ids in both.
        for (int i = 0; i < inRecords.size(); ++i)
            for (const char* column : {"CNP", "C9"})
                QCOMPARE(inDay.at(i).value(QLatin1String(column)).toString(),
                         inRecords.at(i).value(QLatin1String(column)).toString());
        // The transfer copy shares the recording of the leg it was joined through.
        QString transferId;
        for (const Row& r : inRecords)
            if (r.value(QStringLiteral("C2")).toString() == QLatin1String("11:00:00"))
                transferId = r.value(QStringLiteral("C9")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^20241005110000\\d{8}$")).match(transferId).hasMatch());

        // The audio, byte for byte as the recorder wrote it, in the audio store of its line.
        const auto stored = [&](const QString& line) {
            QMap<QString, QByteArray> out;
            for (const Row& r : fixture::readRows(callrow::audioStorePath(ctx.storage, kDay, line),
                                                  Storage::audioStoreName(kDay), QStringLiteral("C0")))
                out.insert(r.value(QStringLiteral("C0")).toString().left(14),
                           r.value(QStringLiteral("C1")).toByteArray());
            return out;
        };
        const auto referenceOf = [&](const Recording& r) {
            const QStringList names = QDir(reference).entryList(
                {QStringLiteral("*-%1-*%2*")
                     .arg(r.channel, QString(r.start).replace(QLatin1Char(':'), QLatin1Char('.')))},
                QDir::Files);
            return names.size() == 1 ? fixture::readFile(reference + names.first()) : QByteArray();
        };
        const QMap<QString, QByteArray> line101 = stored(QStringLiteral("101"));
        const QMap<QString, QByteArray> line102 = stored(QStringLiteral("102"));
        QCOMPARE(line101.keys(),
                 (QStringList{QStringLiteral("20241005090000"), QStringLiteral("20241005110000")}));
        QCOMPARE(line102.keys(), QStringList{QStringLiteral("20241005100000")});
        QVERIFY(!referenceOf(first).isEmpty());
        QVERIFY(line101.value(QStringLiteral("20241005090000")) == referenceOf(first));
        QVERIFY(line101.value(QStringLiteral("20241005110000")) == referenceOf(transferred));
        QVERIFY(line102.value(QStringLiteral("20241005100000")) == referenceOf(second));
        // No other line of that day has an audio store.
        const QString day = ctx.storage.dirrecord(kDate);
        QDir days(day);
        QStringList stores = days.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(stores, (QStringList{QStringLiteral("VMBox_101"), QStringLiteral("VMBox_102")}));

        // Nothing is left in the hand-off folders.
        QCOMPARE(filesIn(recorder), QStringList());
        QCOMPARE(filesIn(folder + QStringLiteral("Messages")), QStringList());
    }

    // The program is killed while received lines wait for the dispatcher; the next run stores
    // every line once, the ones written before the kill included. On the real clock of the
    // program's timers.
    void killedWithLinesWaiting() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = support::makeWritableProgramFolder(dir.path() + QStringLiteral("/app"));
        const QString mainDb = folder + QStringLiteral("Data/MainDatabase.dbe");
        for (const char* name : {"linvaro", "Start"})
            QVERIFY(support::copyProgram(folder, name));
        constexpr int kCalls = 100;
        QStringList calls, times;
        for (int i = 0; i < kCalls; ++i) {
            times << QTime(8, 0).addSecs(i * 37).toString(QStringLiteral("hh:mm:ss"));
            calls << smdr(times.last(), QStringLiteral("101"), QStringLiteral("07220%1").arg(i),
                          QStringLiteral("30"), QStringLiteral("1"), QStringLiteral("5"));
        }
        QProcess exchange;
        const quint16 port = startExchange(exchange, dir.path() + QStringLiteral("/smdr.txt"), calls);
        QVERIFY(port != 0);
        {
            db::Database d;
            d.setFileName(mainDb);
            d.open();
            ParamStore params(d);
            params.SetParam_String(QStringLiteral("Kavro IP address"), QStringLiteral("127.0.0.1"));
            params.SetParam_String(QStringLiteral("Port Kavro"), QString::number(port));
            params.SetParam_Boolean(QStringLiteral("Outgoing"), true);
            if (!d.tableExists(QStringLiteral("Lines")))
                db::createTable(d, QStringLiteral("Lines"), Storage::linesFields());
            d.exec(QStringLiteral(
                       "INSERT INTO \"Lines\" (C0, C1, C2, C3, C4, CNP) VALUES ('L', '5', 1, 1, 1, ?1)"),
                   {keys::CodRec()});
            d.close();
        }
        QProcess program;
        QProcessEnvironment env = support::programEnvironment(dir.path() + QStringLiteral("/registry.json"));
        // What the killed program leaves in its temporary folder goes with the test's own; the
        // socket files of its windows, wherever they lie, go at the next start.
        const QString temp = dir.path() + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(temp));
        env.insert(QStringLiteral("TMPDIR"), temp);
        program.setProcessEnvironment(env);
        support::ownHelper(program, QStringLiteral("linvaro"));
        const auto stored = [&] {
            QStringList out;
            for (const Row& r : fixture::readRows(mainDb, QStringLiteral("Records"), QStringLiteral("CNP")))
                out << r.value(QStringLiteral("C2")).toString();
            out.sort();
            return out;
        };
        const QString journal = folder + QStringLiteral("Messages/Journal/Smdr.journal");
        const auto received = [&] { return fixture::readFile(journal).count('\n'); };

        program.start(folder + QStringLiteral("linvaro"), {});
        QVERIFY(program.waitForStarted(30000));
        QVERIFY2(waitFor([&] { return received() >= kCalls && !stored().isEmpty(); }, 60000),
                 qPrintable(QString::number(received())));
        program.kill();
        QVERIFY(program.waitForFinished(30000));
        exchange.terminate();
        exchange.waitForFinished(30000);
        QVERIFY(stored().size() < kCalls);

        program.start(folder + QStringLiteral("linvaro"), {});
        QVERIFY(program.waitForStarted(30000));
        QVERIFY2(waitFor([&] { return stored().size() >= kCalls; }, 120000),
                 qPrintable(QString::number(stored().size())));
        QTest::qWait(1000);
        program.terminate();
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(stored(), times);
        AppContext ctx(folder);
        const QList<Row> inDay = fixture::readRows(callrow::dayLogPath(ctx.storage, kDay),
                                                   Storage::dayLogName(kDay), QStringLiteral("CNP"));
        QCOMPARE(describeAll(inDay), describeAll(fixture::readRows(mainDb, QStringLiteral("Records"))));
    }
};

LINVARO_TEST_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
