/*
 * Unit tests for the call-record intake, run as one QtTest class. Each test builds a fresh Intake
 * fixture and feeds it PBX lines through SmdrIntake::adaugaapel, or through the dispatcher's timer
 * slot. It then reads the day table, the records table, the event log and the message and recorder
 * folders to check what was stored. The tests cover tag parsing, number matching, the gate that
 * drops lines, joining a call with a recording row, copies for transferred calls, trimming of the
 * records table, and the timer intervals the dispatcher chooses.
 */
#include "support.h"
#include "test_intake_fixture.h"

#include "platform/formats/formats.h"

using fixture::Intake;
using fixture::row;
using fixture::smdr;
using fixture::text;

namespace {

// kDay and kDate name the same day in two forms: a QDate for the fixture's day queries and text
// for the SMDR lines and stored rows. Changing one without the other makes every day lookup come
// back empty.
const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");

} // namespace

// Data-driven slots come in pairs: QtTest runs foo once for each row that foo_data adds, and the
// QFETCH names must match the column names.
class TestIntake : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test slot, so every test sees the same formats from
    // fmt::applyFixedFormats.
    void initTestCase() { fmt::applyFixedFormats(); }

    // A field's value runs from its "|N@|" tag to the next "|N+1@|" tag, as the rows show. If
    // either tag is missing, or the closing tag comes first, the result is empty. Blanks inside
    // the value are kept.
    void substr_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << 2 << "|1@|a|2@|10:00:00|3@|x"
                               << "10:00:00";
        QTest::newRow("not trimmed") << 3 << "|3@| 101 |4@|"
                                     << " 101 ";
        QTest::newRow("empty field") << 1 << "|1@||2@|"
                                     << "";
        // The "|11@|" tag must not count as an opening "|1@|", so only the real "|1@|" tag yields
        // "one".
        QTest::newRow("field 1 is not field 11") << 1 << "|11@|z|12@||1@|one|2@|"
                                                 << "one";
        QTest::newRow("field 12 ends at 13") << 12 << "|12@|5|13@|rest"
                                             << "5";
        QTest::newRow("no closing tag") << 12 << "|12@|5"
                                        << "";
        QTest::newRow("no opening tag") << 5 << "^C_SMDR|4@|x|6@|y"
                                        << "";
        QTest::newRow("tags in the wrong order") << 2 << "|3@|x|2@|y"
                                                 << "";
    }
    void substr() {
        QFETCH(int, field);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(SmdrIntake::substr(field, line), expected);
    }

    // Each row gives the number of misses VerificaNrTel is expected to return. sx found inside sy
    // counts 0, and each extra, changed or skipped digit counts 1. An empty sy costs the full
    // length of sx. An empty sx, or one holding "<", counts 0. Blanks around sx do not count.
    void verificaNrTel_data() {
        QTest::addColumn<QString>("sx");
        QTest::addColumn<QString>("sy");
        QTest::addColumn<int>("misses");
        QTest::newRow("substring") << "123"
                                   << "0123" << 0;
        QTest::newRow("one extra digit in sx") << "0123"
                                               << "123" << 1;
        QTest::newRow("one digit differs") << "124"
                                           << "123" << 1;
        QTest::newRow("one skipped digit") << "123"
                                           << "213" << 1;
        QTest::newRow("nothing alike") << "123"
                                       << "789" << 3;
        QTest::newRow("empty sx") << ""
                                  << "789" << 0;
        QTest::newRow("empty sy") << "123"
                                  << "" << 3;
        QTest::newRow("hidden number") << "12<3"
                                       << "999" << 0;
        QTest::newRow("blanks trimmed") << " 555 "
                                        << "0555" << 0;
    }
    void verificaNrTel() {
        QFETCH(QString, sx);
        QFETCH(QString, sy);
        QFETCH(int, misses);
        QCOMPARE(SmdrIntake::VerificaNrTel(sx, sy), misses);
    }

    // Lines that are dropped without a trace, and the boundary that is taken.
    void gate_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("outgoingLogged");
        QTest::addColumn<bool>("stored");
        // smdr() starts its line with the 7-character "^C_SMDR" tag, so mid(7) removes exactly
        // that tag and leaves the rest of the line intact.
        QTest::newRow("no ^C_SMDR") << QString(smdr(kDate, "10:00:00", "101", "555", "60", "1", "5")).mid(7)
                                    << true << false;
        // The talk field has to be a whole number of seconds from 5 up to below 86400. At 4 the
        // line is dropped and at 5 it is stored. Text such as "6x", a negative value or a full day
        // is also dropped.
        QTest::newRow("talk below minimum")
            << smdr(kDate, "10:00:00", "101", "555", "4", "1", "5") << true << false;
        QTest::newRow("talk at minimum")
            << smdr(kDate, "10:00:00", "101", "555", "5", "1", "5") << true << true;
        QTest::newRow("talk not a number")
            << smdr(kDate, "10:00:00", "101", "555", "6x", "1", "5") << true << false;
        QTest::newRow("negative talk")
            << smdr(kDate, "10:00:00", "101", "555", "-6", "1", "5") << true << false;
        QTest::newRow("a day of talk")
            << smdr(kDate, "10:00:00", "101", "555", "86400", "1", "5") << true << false;
        // A valid outgoing line leaves nothing behind when outgoing calls are not logged.
        // Direction "4", which is none of 1, 2 or 3, is dropped as well.
        QTest::newRow("outgoing not logged")
            << smdr(kDate, "10:00:00", "101", "555", "60", "1", "5") << false << false;
        QTest::newRow("unknown direction")
            << smdr(kDate, "10:00:00", "101", "555", "60", "4", "5") << true << false;
    }
    void gate() {
        QFETCH(QString, line);
        QFETCH(bool, outgoingLogged);
        QFETCH(bool, stored);
        Intake in;
        in.logOutgoing = outgoingLogged;
        // Every line, stored or dropped, must report Done. Only the three counts below show
        // whether the line got through the gate.
        QCOMPARE(in.smdr->adaugaapel(line), IntakeOutcome::Done);
        QCOMPARE(in.records().size(), stored ? 1 : 0);
        QCOMPARE(in.day(kDay).size(), stored ? 1 : 0);
        QCOMPARE(in.events.size(), stored ? 1 : 0);
    }

    void unrecordedLineAddsOnlyAnEvent() {
        Intake in;
        QCOMPARE(in.smdr->adaugaapel(smdr(kDate, "10:00:00", "333", "555", "60", "1", "9")),
                 IntakeOutcome::Done);
        QCOMPARE(in.events, QStringList{QStringLiteral("Call ignored, line not recorded : 9 (333)")});
        QVERIFY(in.records().isEmpty());
        QVERIFY(!QFileInfo::exists(in.ctx->storage.dirrecord(kDate)));
    }

    // The direction code in each row decides both which SMDR field holds the extension and the
    // label and C10 code expected in the stored row.
    void firstCallOfTheDay_data() {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("f3");
        QTest::addColumn<QString>("f4");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::newRow("outgoing") << "1"
                                  << "101"
                                  << "0722555"
                                  << "2"
                                  << "Outgoing";
        QTest::newRow("incoming") << "2"
                                  << "0722555"
                                  << "101"
                                  << "1"
                                  << "Incoming";
        QTest::newRow("internal") << "3"
                                  << "101"
                                  << "102"
                                  << "3"
                                  << "Internal";
    }
    // The incoming row puts the external number in f3 and 101 in f4, yet C3 must still be 101 and
    // C4 the outside number. The stored row always keeps the extension in C3. A talk of 65 s
    // becomes "00:01:05" in C6. With no recording, C7 and C9 stay null.
    void firstCallOfTheDay() {
        QFETCH(QString, direction);
        QFETCH(QString, f3);
        QFETCH(QString, f4);
        QFETCH(QString, code);
        QFETCH(QString, label);
        Intake in;
        in.smdr->adaugaapel(smdr(kDate, "10:00:00", f3, f4, "65", direction, "5"));
        QVERIFY(QFileInfo(in.dayLog(kDay)).isFile());
        const auto day = in.day(kDay);
        const auto rec = in.records();
        QCOMPARE(day.size(), 1);
        QCOMPARE(rec, day);
        const auto& r = day.first();
        QCOMPARE(text(r, "C1"), kDate);
        QCOMPARE(text(r, "C2"), QStringLiteral("10:00:00"));
        QCOMPARE(text(r, "C3"), QStringLiteral("101"));
        QCOMPARE(text(r, "C4"), direction == "3" ? QStringLiteral("102") : QStringLiteral("0722555"));
        QCOMPARE(text(r, "C5"), QStringLiteral("5"));
        QCOMPARE(text(r, "C6"), QStringLiteral("00:01:05"));
        QCOMPARE(text(r, "C8"), label);
        QCOMPARE(text(r, "C10"), code);
        QVERIFY(r.value("C9").isNull());
        QVERIFY(r.value("C7").isNull());
        QCOMPARE(r.value("C11").toInt(), 0);
        // CNP is checked only for its length of 25 characters, not for its content.
        QCOMPARE(text(r, "CNP").size(), 25);
        QCOMPARE(in.events, QStringList{QStringLiteral("Call processed : 5 (101)")});
    }

    // A recording row of 101 starts 10 s before an incoming call and is already in both tables.
    // The call must fill that row instead of adding a new one. C2 takes the call's time, C6 its
    // talk, and C7, C9 and CNP keep the recording's values. With monitorOn set, at least one
    // refresh must follow.
    void completesTheWaitingRecording() {
        Intake in;
        in.monitorOn = true;
        const auto rec = row(kDate, "09:59:50", "101", "", "", "", "00:01:20", "4", "2024100509595012345678");
        in.addDayRow(rec);
        in.addRecordsRow(rec);
        in.smdr->adaugaapel(smdr(kDate, "10:00:00", "0722555", "101", "60", "2", "5"));
        for (const auto& rows : {in.day(kDay), in.records()}) {
            QCOMPARE(rows.size(), 1);
            const auto& r = rows.first();
            QCOMPARE(text(r, "C2"), QStringLiteral("10:00:00"));
            QCOMPARE(text(r, "C3"), QStringLiteral("101"));
            QCOMPARE(text(r, "C4"), QStringLiteral("0722555"));
            QCOMPARE(text(r, "C5"), QStringLiteral("5"));
            QCOMPARE(text(r, "C6"), QStringLiteral("00:01:00"));
            QCOMPARE(text(r, "C7"), QStringLiteral("00:01:20"));
            QCOMPARE(text(r, "C8"), QStringLiteral("Incoming"));
            QCOMPARE(text(r, "C9"), rec.C9);
            QCOMPARE(text(r, "C10"), QStringLiteral("7"));
            QCOMPARE(text(r, "CNP"), rec.CNP);
        }
        QVERIFY(in.refreshes > 0);
    }

    // A recording row of extension 101 and a call of 101: is the recording taken for the call?
    // The recording is taken when it starts at most 3 min before the call and ends at most 3 min
    // after it, or when the call starts at most 3 min before the recording.
    void searchWindow_data() {
        // Worked numbers, with the call at 10:00:00 for 60 s so it ends at 10:01:00: a recording
        // at 10:03:10 lasting 50 s ends at 10:04:00, 3 min after the call ends, and is joined. One
        // more second of length makes it fail. A joined row gets C10 "8". A row that is not joined
        // stays apart with "0" and is the first row returned.
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("talk");
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QString>("length");
        QTest::addColumn<bool>("joined");
        QTest::newRow("inside") << "10:00:00" << 60 << "09:59:50"
                                << "00:01:20" << true;
        QTest::newRow("exactly 3 min before") << "10:00:00" << 60 << "09:57:00"
                                              << "00:00:10" << true;
        QTest::newRow("3 min 1 s before") << "10:00:00" << 60 << "09:56:59"
                                          << "00:00:10" << false;
        // This recording overlaps the call but starts 1 s too early, so the overlap alone does not
        // join it.
        QTest::newRow("3 min 1 s before, running into the call") << "10:00:00" << 60 << "09:56:59"
                                                                 << "00:04:00" << false;
        QTest::newRow("ends exactly 3 min after") << "10:00:00" << 60 << "10:03:10"
                                                  << "00:00:50" << true;
        QTest::newRow("ends 3 min 1 s after") << "10:00:00" << 60 << "10:03:10"
                                              << "00:00:51" << false;
        QTest::newRow("the call exactly 3 min before it") << "10:00:00" << 60 << "10:03:00"
                                                          << "00:02:00" << true;
        QTest::newRow("the call 3 min 1 s before it") << "10:00:00" << 60 << "10:03:01"
                                                      << "00:02:00" << false;
        // A recording of zero length at 10:04:00 starts and ends on the window's last second, so
        // it is joined. One second later it is not.
        QTest::newRow("under a second, at the window's end") << "10:00:00" << 60 << "10:04:00"
                                                             << "00:00:00" << true;
        QTest::newRow("under a second, 1 s past the window") << "10:00:00" << 60 << "10:04:01"
                                                             << "00:00:00" << false;
        QTest::newRow("starts late, ends after the window") << "10:00:00" << 60 << "10:03:30"
                                                            << "00:01:00" << false;
        // This recording ends at 10:05:00, past the window, but the call starts only 2 min before
        // it, so the second rule joins it.
        QTest::newRow("covers the call") << "10:00:00" << 60 << "10:02:00"
                                         << "00:03:00" << true;
        QTest::newRow("just after midnight") << "00:01:00" << 30 << "00:00:00"
                                             << "00:00:10" << true;
        // The call runs from 23:58:00 to midnight. The recording starts 1 min 30 s after the call
        // starts, so the second rule holds across the day change.
        QTest::newRow("just before midnight") << "23:58:00" << 120 << "23:59:30"
                                              << "00:00:20" << true;
        // A length over 24 h must still join when the start lies 1 min before the call.
        QTest::newRow("a recording of more than a day") << "23:58:00" << 60 << "23:57:00"
                                                        << "25:00:00" << true;
    }
    void searchWindow() {
        QFETCH(QString, call);
        QFETCH(int, talk);
        QFETCH(QString, recording);
        QFETCH(QString, length);
        QFETCH(bool, joined);
        Intake in;
        in.addDayRow(row(kDate, recording, "101", "", "", "", length, "0", "2024100500000012345678"));
        in.smdr->adaugaapel(smdr(kDate, call, "101", "0722555", QString::number(talk), "1", "5"));
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), joined ? 1 : 2);
        QCOMPARE(text(day.first(), "C10"), joined ? QStringLiteral("8") : QStringLiteral("0"));
    }

    void onlyTheFirstRecordingWithoutMultipleRecords_data() {
        QTest::addColumn<bool>("multiple");
        QTest::newRow("multiple records off") << false;
        QTest::newRow("multiple records on") << true;
    }
    // Two recordings of 101 both fall inside the window of a call at 10:00:00. The row returned
    // first is always joined with "8". The second one is also marked only when MultipleRecords is
    // set. Otherwise it keeps its "0".
    void onlyTheFirstRecordingWithoutMultipleRecords() {
        QFETCH(bool, multiple);
        Intake in;
        in.ctx->state.match.MultipleRecords = multiple;
        const auto first =
            row(kDate, "10:00:30", "101", "", "", "", "00:00:40", "5", "2024100510003011111111");
        const auto second =
            row(kDate, "10:00:10", "101", "", "", "", "00:00:40", "0", "2024100510001022222222");
        for (const auto& r : {first, second}) {
            in.addDayRow(r);
            in.addRecordsRow(r);
        }
        in.smdr->adaugaapel(smdr(kDate, "10:00:00", "101", "555", "60", "1", "5"));
        for (const auto& rows : {in.day(kDay), in.records()}) {
            QCOMPARE(rows.size(), 2);
            QCOMPARE(text(rows.at(0), "C10"), QStringLiteral("8"));
            QCOMPARE(text(rows.at(1), "C10"), multiple ? QStringLiteral("8") : QStringLiteral("0"));
        }
    }

    void onlyTheTrunkRecorded() {
        Intake in;
        // The recording row has no extension, only trunk 5 in C5.
        const auto rec = row(kDate, "10:00:05", "", "", "5", "", "00:01:00", "4", "2024100510000512345678");
        in.addDayRow(rec);
        in.addRecordsRow(rec);
        // Extension 333 is not recorded, trunk 5 is.
        in.smdr->adaugaapel(smdr(kDate, "10:00:00", "0722555", "333", "50", "2", "5"));
        for (const auto& rows : {in.day(kDay), in.records()}) {
            QCOMPARE(rows.size(), 1);
            QCOMPARE(text(rows.first(), "C3"), QStringLiteral("333"));
            // The call fills the trunk's recording row: C3 takes extension 333 and C10 becomes
            // "7", and no new row is added.
            QCOMPARE(text(rows.first(), "C10"), QStringLiteral("7"));
        }
    }

    void transferredCallGetsACopy_data() {
        QTest::addColumn<bool>("multiple");
        QTest::newRow("multiple records on") << true;
        QTest::newRow("multiple records off") << false;
    }
    // The first leg, 101 talking to 555 from 10:00:00 with a 5 min recording, is only in the day
    // table. A later call from 555 to 102 at 10:02:00 must add a second day row and not change the
    // leg. With MultipleRecords set, the copy also takes the leg's recording fields (C7, C9, C12)
    // and marks its label with "* ".
    void transferredCallGetsACopy() {
        QFETCH(bool, multiple);
        Intake in;
        in.ctx->state.match.MultipleRecords = multiple;
        auto leg =
            row(kDate, "10:00:00", "101", "555", "5", "00:01:00", "00:05:00", "7", "2024100510000012345678");
        leg.C8 = QStringLiteral("Incoming");
        leg.C11 = false;
        in.addDayRow(leg);
        in.smdr->adaugaapel(smdr(kDate, "10:02:00", "555", "102", "120", "2", "5"));
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), 2);
        const auto& copy = day.at(1);
        // The copy names the leg's extension after its own.
        QCOMPARE(text(copy, "C3"), multiple ? QStringLiteral("102 (101)") : QStringLiteral("102"));
        QCOMPARE(text(copy, "C6"), QStringLiteral("00:02:00"));
        QCOMPARE(text(copy, "C10"), QStringLiteral("1"));
        if (multiple) {
            QCOMPARE(text(copy, "C8"), QStringLiteral("* Incoming"));
            QCOMPARE(text(copy, "C9"), leg.C9);
            QCOMPARE(text(copy, "C7"), QStringLiteral("00:05:00"));
            QCOMPARE(text(copy, "C12"), QStringLiteral(".wav"));
        } else {
            QCOMPARE(text(copy, "C8"), QStringLiteral("Incoming"));
            QVERIFY(copy.value("C9").isNull());
        }
        // The records table gets the copy alone, since the leg was never added to it.
        QCOMPARE(in.records().size(), 1);
        QCOMPARE(in.records().first(), copy);
    }

    // Quotes and a semicolon in the number, extension and line fields must be stored exactly as
    // given, and must still match the recording row of "10'1" as any other text would.
    void quotesAreStoredAndMatchedLikeAnyText() {
        Intake in({{QStringLiteral("10'1"), false, 1, 1}});
        const auto rec =
            row(kDate, "10:00:00", "10'1", "", "", "", "00:01:00", "4", "2024100510000012345678");
        in.addDayRow(rec);
        in.addRecordsRow(rec);
        in.smdr->adaugaapel(smdr(kDate, "10:00:05", "0'\"; drop", "10'1", "50", "2", "5'"));
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), 1);
        QCOMPARE(text(day.first(), "C4"), QStringLiteral("0'\"; drop"));
        QCOMPARE(text(day.first(), "C5"), QStringLiteral("5'"));
        QCOMPARE(text(day.first(), "C10"), QStringLiteral("7"));
        QCOMPARE(in.records(), day);
    }

    // Four calls are made at 10:00 through 10:03. The records table keeps the two newest, the last
    // at 10:03:00, while the day table keeps all four.
    void recordsIsTrimmed() {
        Intake in;
        in.ctx->state.match.MonitorRows = 2;
        for (int i = 0; i < 4; ++i)
            in.smdr->adaugaapel(
                smdr(kDate, QStringLiteral("10:0%1:00").arg(i), "101", "555", "60", "1", "5"));
        // 4 rows are more than 1.5 x 2 = 3: the newest 2 stay.
        const auto rec = in.records();
        QCOMPARE(rec.size(), 2);
        QCOMPARE(text(rec.last(), "C2"), QStringLiteral("10:03:00"));
        QCOMPARE(in.day(kDay).size(), 4);
    }

    // The dispatcher starts idle with a 30 s interval. While work is waiting it ticks every 100 ms
    // and handles one item per tick. Pending SMDR lines go before message files, and a line with
    // leading blanks and a trailing CRLF is still taken.
    void dispatcherTakesLinesFirstOneAtATime() {
        Intake in;
        QTimer& t = *in.dispatcher->TMVerifica;
        QCOMPARE(t.objectName(), QStringLiteral("TMVerifica"));
        QCOMPARE(t.interval(), 30000);
        QVERIFY(!t.isActive());
        QVERIFY(fixture::writeFile(in.messages() + "M1_1.msg",
                                   "2024-10-05\r\n10:00:00\r\n11AB1\r\n00:00:30\r\n101\r\n"
                                   "555\r\nA1_1.wav\r\nINC\r\n"));
        QVERIFY(fixture::writeFile(in.messages() + "A1_1.wav", fixture::wave(1)));
        in.pending << ("  " + smdr(kDate, "09:00:00", "101", "555", "60", "1", "5") + "\r\n")
                   << smdr(kDate, "09:10:00", "101", "555", "60", "1", "5");
        in.dispatcher->TMVerificaTimer();
        QCOMPARE(t.interval(), 100);
        QCOMPARE(in.pending.size(), 1);
        QCOMPARE(in.day(kDay).size(), 1);
        QCOMPARE(text(in.day(kDay).first(), "C2"), QStringLiteral("09:00:00"));
        // The second tick takes the other pending line, and the message file is still in place.
        in.dispatcher->TMVerificaTimer();
        QCOMPARE(in.day(kDay).size(), 2);
        QVERIFY(QFile::exists(in.messages() + "M1_1.msg"));
        // The third tick imports the message file and empties the folder. With nothing left, the
        // interval goes back to 30 s and stays there on an empty tick.
        in.dispatcher->TMVerificaTimer();
        QCOMPARE(in.day(kDay).size(), 3);
        QVERIFY(in.files(in.messages()).isEmpty());
        QCOMPARE(t.interval(), 30000);
        in.dispatcher->TMVerificaTimer();
        QCOMPARE(t.interval(), 30000);

        // Once the messages folder itself is gone, the tick backs off to 120 s.
        QDir(in.messages()).removeRecursively();
        in.dispatcher->TMVerificaTimer();
        QCOMPARE(t.interval(), 120000);
    }

    // The main window's own timers drive the intake: a recorder file wakes the idle dispatcher.
    void timersDriveTheIntake() {
        // Separate timers stand in for the window's timers. The scan and the dispatcher must be
        // wired to each other through TMVerifica before the timers start, so a found file can wake
        // the idle dispatcher.
        Intake in;
        QTimer verifica, cautaMes;
        verifica.setInterval(30000);
        cautaMes.setInterval(100);
        RecorderScan scan(*in.ctx, in.settings, *in.store, &cautaMes);
        IntakeDispatcher dispatcher(*in.ctx, in.pending, *in.smdr, scan, &verifica);
        scan.TMVerifica = &verifica;
        // With StableMs at 0, the recorder file is taken as soon as it is seen, with no wait for
        // its size to settle.
        scan.Watch.StableMs = 0;
        QCOMPARE(scan.TMCautaMes, &cautaMes);
        QCOMPARE(dispatcher.TMVerifica, &verifica);
        verifica.start();
        cautaMes.start();
        QVERIFY(fixture::writeFile(in.recorder() + "B-1A-555-101-B1-7-05.10.2024-10.00.02-0A30IN.wav",
                                   fixture::wave(1)));
        // After the file becomes a day row and its message is consumed, both timers must fall back
        // to their 30 s idle interval.
        QTRY_COMPARE_WITH_TIMEOUT(in.day(kDay).size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(in.files(in.messages()).isEmpty(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(cautaMes.interval(), 30000, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(verifica.interval(), 30000, 20000);
    }

    // The road of one call in both orders ends in one joined row with the recorder's audio.
    void bothOrdersEndJoined_data() {
        QTest::addColumn<bool>("recordingFirst");
        QTest::newRow("recording first") << true;
        QTest::newRow("call first") << false;
    }
    // drain() must succeed after each step. Whichever side arrives first creates the row: from the
    // recording alone it has C10 "4", from the call alone "1". The second arrival must join that
    // row, with no duplicate.
    void bothOrdersEndJoined() {
        QFETCH(bool, recordingFirst);
        Intake in;
        const QByteArray audio = fixture::wave(3, 42);
        const QString file = in.recorder() + "B-1A-0722555-101-B1-7-05.10.2024-10.00.02-0A58IN.wav";
        const QString line = smdr(kDate, "10:00:00", "0722555", "101", "60", "2", "5");
        if (recordingFirst) {
            QVERIFY(fixture::writeFile(file, audio));
            QVERIFY(in.drain());
            QCOMPARE(in.day(kDay).size(), 1);
            QCOMPARE(text(in.day(kDay).first(), "C10"), QStringLiteral("4"));
            in.pending << line;
            QVERIFY(in.drain());
        } else {
            in.pending << line;
            QVERIFY(in.drain());
            QCOMPARE(text(in.day(kDay).first(), "C10"), QStringLiteral("1"));
            QVERIFY(fixture::writeFile(file, audio));
            QVERIFY(in.drain());
        }
        // The joined row keeps the call's talk of 1 min and the recording's length of 58 s. The
        // audio stored for extension 101 has C0 equal to the row's C9 and bytes equal to the
        // written file. The message folder, the recorder folder and the pending list all end
        // empty.
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), 1);
        QCOMPARE(in.records(), day);
        const auto& r = day.first();
        QCOMPARE(text(r, "C3"), QStringLiteral("101"));
        QCOMPARE(text(r, "C4"), QStringLiteral("0722555"));
        QCOMPARE(text(r, "C6"), QStringLiteral("00:01:00"));
        QCOMPARE(text(r, "C7"), QStringLiteral("00:00:58"));
        QCOMPARE(text(r, "C10"), QStringLiteral("7"));
        QCOMPARE(text(r, "C12"), QStringLiteral(".wav"));
        const auto stored = in.audio(kDay, "101");
        QCOMPARE(stored.size(), 1);
        QCOMPARE(text(stored.first(), "C0"), text(r, "C9"));
        QCOMPARE(stored.first().value("C1").toByteArray(), audio);
        QCOMPARE(in.ctx->storage.get_file(text(r, "C9"), "101", ".wav").isEmpty(), false);
        QVERIFY(in.files(in.messages()).isEmpty());
        QVERIFY(in.files(in.recorder()).isEmpty());
        QVERIFY(in.pending.isEmpty());
    }
};

QTEST_MAIN(TestIntake)
#include "test_intake.moc"
