/*
 * Tests how storing a recording joins it to a call record of the same day. Each test builds an
 * Intake fixture and adds call records to both the day table and the records table with
 * callRecord. It then stores one recording through save, or through SalvareInregistrare directly,
 * and reads the tables and the audio rows back. Matching settings are set on in.ctx->state.match
 * before the first store, because the store reads them then. The cases cover the time window,
 * ties, digit checks, trunks, recordings without a call record, shared legs, trimming, unreadable
 * dates, quoted values and a missing audio copy.
 */
#include "support.h"
#include "test_intake_fixture.h"

#include "platform/formats/formats.h"

using fixture::Intake;
using fixture::row;
using fixture::text;

namespace {

// kDay and kDate name the same day, once as a date for reading tables and once as the text a
// message carries. Changing one without the other makes in.day(kDay) miss the stored rows.
const QDate kDay(2024, 10, 5);
const QString kDate = QStringLiteral("2024-10-05");

struct Recording {
    QString date = kDate;
    QString time = QStringLiteral("10:00:00");
    QString line = QStringLiteral("101");
    QString length = QStringLiteral("00:01:30");
    QString other = QStringLiteral("0722555");
    QString type = QStringLiteral("INC");
    QString own = QStringLiteral("101");
    QString kind = QStringLiteral("E");
    // completesTheCallRecord compares the stored audio with a fresh Recording{}.audio, so these
    // bytes must come out the same for every Recording.
    QByteArray audio = fixture::wave(2, 9);
};

// Stores one recording as the hand-off would, with its audio copy in Messages; Retry when that
// copy could not be written.
IntakeOutcome save(Intake& in, const Recording& r) {
    // The copy name is fixed, so two saves into one Intake write the same file and the second
    // replaces the first copy.
    const QString copy = in.messages() + QStringLiteral("A1_test.wav");
    if (!fixture::writeFile(copy, r.audio))
        return IntakeOutcome::Retry;
    // A default plan is passed and not read afterwards.
    RecordingPlan plan;
    return in.store->SalvareInregistrare(r.date, r.time, r.line, r.length, r.other, r.type, copy, r.own,
                                         r.kind, plan);
}

// A call record of both tables without a recording.
fixture::Row callRecord(Intake& in, const QString& time, const QString& ext, const QString& number,
                        const QString& talk = QStringLiteral("00:01:00"),
                        const QString& code = QStringLiteral("1"),
                        const QString& trunk = QStringLiteral("5")) {
    // The recording matches on date, time, extension and number. The talk time and code given here
    // are what the tests later expect to survive, or to stay unchanged when the record is not
    // taken.
    auto r = row(kDate, time, ext, number, trunk, talk, QString(), code);
    // completesTheCallRecord expects this label to survive the join. A shared leg expects it with
    // "* " in front.
    r.C8 = QStringLiteral("Incoming");
    // The record goes into both tables. callRecordTrimmedFromRecordsIsCompletedInTheDayTable adds
    // it to the day table only.
    in.addDayRow(r);
    in.addRecordsRow(r);
    // Only the key is handed back, because the store rewrites the rows; byKey finds them again by
    // this key.
    fixture::Row m;
    m.insert(QStringLiteral("CNP"), r.CNP);
    return m;
}

QString cnpOf(const fixture::Row& r) {
    return text(r, "CNP");
}

// The row of a table with this key.
fixture::Row byKey(const QList<fixture::Row>& rows, const QString& cnp) {
    // Returns an empty row when no row has the key, so a following comparison fails instead of
    // reading past the list.
    for (const auto& r : rows)
        if (text(r, "CNP") == cnp)
            return r;
    return {};
}

} // namespace

class TestMatching : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, before the first test function, so every test reads dates
    // and times under the same formats.
    void initTestCase() { fmt::applyFixedFormats(); }

    void completesTheCallRecord() {
        Intake in;
        in.monitorOn = true;
        const QString cnp = cnpOf(callRecord(in, "09:59:20", "101", "0722555"));
        QCOMPARE(save(in, Recording{}), IntakeOutcome::Done);
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), 1);
        QCOMPARE(in.records(), day);
        const auto& r = day.first();
        QCOMPARE(cnpOf(r), cnp);
        QCOMPARE(text(r, "C2"), QStringLiteral("09:59:20"));
        QCOMPARE(text(r, "C6"), QStringLiteral("00:01:00"));
        QCOMPARE(text(r, "C7"), QStringLiteral("00:01:30"));
        QCOMPARE(text(r, "C8"), QStringLiteral("Incoming"));
        QCOMPARE(text(r, "C10"), QStringLiteral("7"));
        // The extension recording (kind "E") leaves C11 at 0. The trunk recording in
        // trunkRecordingMatchesTheTrunk sets it to 1.
        QCOMPARE(r.value("C11").toInt(), 0);
        QCOMPARE(text(r, "C12"), QStringLiteral(".wav"));
        const QString id = text(r, "C9");
        // The id is 22 characters long. Its first 14 are the recording's date and time: 2024-10-05
        // 10:00:00 gives 20241005100000.
        QCOMPARE(id.size(), 22);
        QVERIFY(id.startsWith(QStringLiteral("20241005100000")));
        const auto audio = in.audio(kDay, "101");
        QCOMPARE(audio.size(), 1);
        QCOMPARE(text(audio.first(), "C0"), id);
        QCOMPARE(audio.first().value("C1").toByteArray(), Recording{}.audio);
        // This event is expected because monitorOn was set on the Intake before the store.
        QCOMPARE(in.events, QStringList{QStringLiteral("Recording stored : 101")});
        QVERIFY(in.refreshes > 0);
    }

    // A call record of 101 and a recording of 101: is the call record taken?
    void distance_data() {
        // plus and minus are seconds, which distance turns into times of day. A call record 180 s
        // before or after the recording is taken, and one 181 s away is not. A call after the
        // recording is taken only within both windows: 10:03:01 fails with either window widened
        // to 300, while 10:02:00 passes.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("recording");
        QTest::addColumn<int>("plus");
        QTest::addColumn<int>("minus");
        QTest::addColumn<bool>("taken");
        QTest::newRow("exactly 3 min before") << "09:57:00"
                                              << "10:00:00" << 180 << 180 << true;
        QTest::newRow("3 min 1 s before") << "09:56:59"
                                          << "10:00:00" << 180 << 180 << false;
        QTest::newRow("3 min after") << "10:03:00"
                                     << "10:00:00" << 180 << 180 << true;
        QTest::newRow("3 min 1 s after") << "10:03:01"
                                         << "10:00:00" << 180 << 180 << false;
        QTest::newRow("later than plus, within a larger minus") << "10:04:00"
                                                                << "10:00:00" << 180 << 300 << false;
        QTest::newRow("3 min 1 s after, within a larger minus") << "10:03:01"
                                                                << "10:00:00" << 180 << 300 << false;
        QTest::newRow("3 min 1 s after, within a larger plus") << "10:03:01"
                                                               << "10:00:00" << 300 << 180 << false;
        QTest::newRow("later, within both") << "10:02:00"
                                            << "10:00:00" << 180 << 300 << true;
        // The call is 80 s after a recording at 23:58:30. The window ends at 00:01:30 of the next
        // day, yet the call is still found.
        QTest::newRow("search up to midnight") << "23:59:50"
                                               << "23:58:30" << 180 << 180 << true;
    }
    void distance() {
        QFETCH(QString, call);
        QFETCH(QString, recording);
        QFETCH(int, plus);
        QFETCH(int, minus);
        QFETCH(bool, taken);
        Intake in;
        // For example, addSecs(180) gives 00:03:00.
        in.ctx->state.match.SearchWindowPlus = QTime(0, 0).addSecs(plus);
        in.ctx->state.match.SearchWindowMinus = QTime(0, 0).addSecs(minus);
        const QString cnp = cnpOf(callRecord(in, call, "101", "0722555"));
        Recording r;
        r.time = recording;
        QCOMPARE(save(in, r), IntakeOutcome::Done);
        const auto day = in.day(kDay);
        // When the call is not taken, the recording gets a row of its own, so the day table has
        // two rows. The call record keeps the code "1" it was added with.
        QCOMPARE(day.size(), taken ? 1 : 2);
        QCOMPARE(text(byKey(day, cnp), "C10"), taken ? QStringLiteral("7") : QStringLiteral("1"));
    }

    // The two calls are 30 s before and 30 s after the recording. At equal distance the later one
    // receives the recording and the earlier one keeps its code.
    void ofTwoAtTheSameDistanceTheLaterCallWins() {
        Intake in;
        const QString earlier = cnpOf(callRecord(in, "09:59:30", "101", "0722555"));
        const QString later = cnpOf(callRecord(in, "10:00:30", "101", "0722555"));
        QCOMPARE(save(in, Recording{}), IntakeOutcome::Done);
        const auto day = in.day(kDay);
        QCOMPARE(text(byKey(day, later), "C10"), QStringLiteral("7"));
        QCOMPARE(text(byKey(day, earlier), "C10"), QStringLiteral("1"));
    }

    void checkDigits_data() {
        QTest::addColumn<bool>("check");
        QTest::newRow("check digits on") << true;
        QTest::newRow("check digits off") << false;
    }
    // The nearer call (10 s after, number 789) and the farther one (60 s before, number 0124) both
    // fall in the window; the recording's number is 123. With digits checked and at most 2 allowed
    // to differ, the farther call wins; without the check, nearness alone decides.
    void checkDigits() {
        QFETCH(bool, check);
        Intake in;
        in.ctx->state.match.CheckDigits = check;
        in.ctx->state.match.DigitsError = 2;
        const QString nearer = cnpOf(callRecord(in, "10:00:10", "101", "789"));
        const QString farther = cnpOf(callRecord(in, "09:59:00", "101", "0124"));
        Recording r;
        r.other = QStringLiteral("123");
        QCOMPARE(save(in, r), IntakeOutcome::Done);
        const auto day = in.day(kDay);
        QCOMPARE(text(byKey(day, nearer), "C10"), check ? QStringLiteral("1") : QStringLiteral("7"));
        QCOMPARE(text(byKey(day, farther), "C10"), check ? QStringLiteral("7") : QStringLiteral("1"));
    }

    // "Digits error" is the largest number of differing digits that still joins, whichever of the
    // two arrives second.
    void digitsErrorIsTheLargestAccepted_data() {
        // The second number is 0721234. "0721289" differs from it in its last two digits and joins
        // at DigitsError 2. "0721789" differs in three and does not.
        QTest::addColumn<bool>("recordingSecond");
        QTest::addColumn<QString>("first"); // the number of the one that arrives first
        QTest::addColumn<bool>("joined");
        QTest::newRow("call second, 2 digits differ") << false << "0721289" << true;
        QTest::newRow("call second, 3 digits differ") << false << "0721789" << false;
        QTest::newRow("recording second, 2 digits differ") << true << "0721289" << true;
        QTest::newRow("recording second, 3 digits differ") << true << "0721789" << false;
    }
    void digitsErrorIsTheLargestAccepted() {
        QFETCH(bool, recordingSecond);
        QFETCH(QString, first);
        QFETCH(bool, joined);
        Intake in;
        in.ctx->state.match.CheckDigits = true;
        in.ctx->state.match.DigitsError = 2;
        const QString second = QStringLiteral("0721234");
        Recording r;
        if (recordingSecond) {
            callRecord(in, "10:00:00", "101", first);
            r.other = second;
            QCOMPARE(save(in, r), IntakeOutcome::Done);
        } else {
            r.other = first;
            QCOMPARE(save(in, r), IntakeOutcome::Done);
            // Here the call record arrives after the recording, through the SMDR path rather than
            // callRecord.
            QCOMPARE(in.smdr->adaugaapel(fixture::smdr(kDate, "10:00:00", second, "101", "60", "2", "5")),
                     IntakeOutcome::Done);
        }
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), joined ? 1 : 2);
        // Unjoined, the first row is the one that arrived first. A call record keeps the "1" it
        // was added with, and an INC recording without a call record gets "4", as in
        // recordingWithoutCallRecord.
        QCOMPARE(text(day.first(), "C10"),
                 joined ? QStringLiteral("7") : QString::fromLatin1(recordingSecond ? "1" : "4"));
    }

    void trunkRecordingMatchesTheTrunk() {
        Intake in;
        // The call record's trunk is 0721, the same text as the trunk recording's line below.
        const QString cnp = cnpOf(callRecord(in, "09:59:50", "101", "0722555", "00:01:00", "1", "0721"));
        Recording r;
        r.line = QStringLiteral("0721");
        r.kind = QStringLiteral("T");
        QCOMPARE(save(in, r), IntakeOutcome::Done);
        // Both tables must hold the one completed row: extension 101 stays in C3, and the trunk
        // goes in C5.
        for (const auto& rows : {in.day(kDay), in.records()}) {
            QCOMPARE(rows.size(), 1);
            const auto& x = rows.first();
            QCOMPARE(cnpOf(x), cnp);
            QCOMPARE(text(x, "C3"), QStringLiteral("101"));
            QCOMPARE(text(x, "C5"), QStringLiteral("0721"));
            QCOMPARE(x.value("C11").toInt(), 1);
            QCOMPARE(text(x, "C10"), QStringLiteral("7"));
        }
        // Playback looks under the trunk's line.
        const QString id = text(in.day(kDay).first(), "C9");
        QVERIFY(!in.ctx->storage.get_file(id, QStringLiteral("0721"), QStringLiteral(".wav")).isEmpty());
    }

    void recordingWithoutCallRecord_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("code");
        // Each recording type gives the label and code that a row without a call record receives.
        // An unknown type leaves both empty.
        QTest::newRow("CALL") << "CALL"
                              << "Recording"
                              << "0";
        QTest::newRow("INC") << "INC"
                             << "Incoming"
                             << "4";
        QTest::newRow("OUT") << "OUT"
                             << "Outgoing"
                             << "5";
        QTest::newRow("INT") << "INT"
                             << "Internal"
                             << "6";
        QTest::newRow("unknown type") << "XYZ"
                                      << ""
                                      << "";
    }
    void recordingWithoutCallRecord() {
        QFETCH(QString, type);
        QFETCH(QString, label);
        QFETCH(QString, code);
        Intake in;
        Recording r;
        r.type = type;
        r.kind = QStringLiteral("T");
        r.line = QStringLiteral("5");
        r.own = QStringLiteral("102");
        QCOMPARE(save(in, r), IntakeOutcome::Done);
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), 1);
        QCOMPARE(in.records(), day);
        const auto& x = day.first();
        QCOMPARE(text(x, "C1"), kDate);
        QCOMPARE(text(x, "C2"), QStringLiteral("10:00:00"));
        // A trunk recording names the own party as the extension.
        QCOMPARE(text(x, "C3"), QStringLiteral("102"));
        QCOMPARE(text(x, "C4"), QStringLiteral("0722555"));
        QCOMPARE(text(x, "C5"), QStringLiteral("5"));
        // With no call record there is no talk time, so C6 stays null.
        QVERIFY(x.value("C6").isNull());
        QCOMPARE(text(x, "C8"), label);
        QCOMPARE(text(x, "C10"), code);
        QCOMPARE(x.value("C11").toInt(), 1);
        // The audio is stored under the line, 5 here, not under the own party.
        QCOMPARE(in.audio(kDay, "5").size(), 1);
    }

    // A transferred call: the recording of 101 outlasts its call, and the other leg (102, same
    // number and trunk) shares it.
    void furtherLegsShareTheRecording_data() {
        // In "shared", the recording (5 min from 10:00:05) outlasts the first leg's 1-min call.
        // The second leg, 102 at 10:01:00 with the same number and default trunk, then shares it.
        // It is not shared when MultipleRecords is off, or when the recording is no longer than
        // the call it matched.
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<QString>("length");
        QTest::addColumn<bool>("shared");
        QTest::newRow("shared") << true << "00:05:00" << true;
        QTest::newRow("multiple records off") << false << "00:05:00" << false;
        QTest::newRow("not longer than the matched call") << true << "00:01:00" << false;
    }
    void furtherLegsShareTheRecording() {
        QFETCH(bool, multiple);
        QFETCH(QString, length);
        QFETCH(bool, shared);
        Intake in;
        in.ctx->state.match.MultipleRecords = multiple;
        const QString first = cnpOf(callRecord(in, "10:00:00", "101", "555", "00:01:00"));
        const QString second = cnpOf(callRecord(in, "10:01:00", "102", "555", "00:03:20"));
        Recording r;
        r.time = QStringLiteral("10:00:05");
        r.other = QStringLiteral("555");
        r.length = length;
        QCOMPARE(save(in, r), IntakeOutcome::Done);
        for (const auto& rows : {in.day(kDay), in.records()}) {
            const auto a = byKey(rows, first);
            const auto b = byKey(rows, second);
            // The first leg is always the one the recording joins.
            QCOMPARE(text(a, "C10"), QStringLiteral("7"));
            if (shared) {
                // The shared leg shows its extension followed by the matched one in parentheses.
                // It gets "* " before its label, the same id, and the recording's length, but it
                // keeps its own code "1".
                QCOMPARE(text(b, "C3"), QStringLiteral("102 (101)"));
                QCOMPARE(text(b, "C8"), QStringLiteral("* Incoming"));
                QCOMPARE(text(b, "C9"), text(a, "C9"));
                QCOMPARE(text(b, "C7"), QStringLiteral("00:05:00"));
                QCOMPARE(text(b, "C10"), QStringLiteral("1"));
            } else {
                QCOMPARE(text(b, "C3"), QStringLiteral("102"));
                QVERIFY(b.value("C9").isNull());
            }
        }
        if (shared) {
            // The leg finds its audio under the extension in parentheses.
            const QString id = text(byKey(in.day(kDay), second), "C9");
            QVERIFY(
                !in.ctx->storage.get_file(id, QStringLiteral("102 (101)"), QStringLiteral(".wav")).isEmpty());
        }
    }

    // The call record is only in the day table, yet the join still completes it there. The records
    // table stays empty.
    void callRecordTrimmedFromRecordsIsCompletedInTheDayTable() {
        Intake in;
        auto r = row(kDate, "09:59:50", "101", "0722555", "5", "00:01:00", QString(), "1");
        in.addDayRow(r);
        QCOMPARE(save(in, Recording{}), IntakeOutcome::Done);
        QCOMPARE(in.records().size(), 0);
        QCOMPARE(text(in.day(kDay).first(), "C10"), QStringLiteral("7"));
    }

    void newEntryTriggersTheTrim() {
        Intake in;
        // Three call records of 102 with number "1" do not match the recording of 101. The store
        // trims the records table to MonitorRows, leaving 2 rows of 4, while the day table keeps
        // all four.
        in.ctx->state.match.MonitorRows = 2;
        for (const char* t : {"08:00:00", "08:10:00", "08:20:00"})
            callRecord(in, QString::fromLatin1(t), "102", "1", "00:01:00", "2");
        QCOMPARE(save(in, Recording{}), IntakeOutcome::Done);
        QCOMPARE(in.records().size(), 2);
        QCOMPARE(in.day(kDay).size(), 4);
    }

    // The recording id carries the day of the audio store, so playback finds the audio even when
    // the message's date or time does not read.
    void unreadableDateOrTimeStaysFindable_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("bad date") << "--"
                                  << "10:00:00";
        // A time that does not read keeps the message's date, so this row expects kDate. The other
        // two rows fall back to the current date.
        QTest::newRow("bad time") << kDate << "::";
        QTest::newRow("month 13") << "2024-13-05"
                                  << "10:00:00";
    }
    void unreadableDateOrTimeStaysFindable() {
        QFETCH(QString, date);
        QFETCH(QString, time);
        Intake in;
        Recording r;
        r.date = date;
        r.time = time;
        QCOMPARE(save(in, r), IntakeOutcome::Done);
        // fmt::parseDate gives no value for "--" or month 13, and the test then expects today's
        // date.
        const QDate expected = fmt::parseDate(date).value_or(QDate::currentDate());
        const auto day = in.day(expected);
        QCOMPARE(day.size(), 1);
        QCOMPARE(in.records(), day);
        const QString id = text(day.first(), "C9");
        // The id's first 8 characters are the day the audio was stored under. Playback uses that
        // day, so the audio is found even when the message's own date was unreadable.
        QCOMPARE(id.left(8), expected.toString(QStringLiteral("yyyyMMdd")));
        const QString temp = in.ctx->storage.get_file(id, QStringLiteral("101"), QStringLiteral(".wav"));
        QCOMPARE(fixture::readFile(temp), r.audio);
    }

    void quotesAreBoundValues() {
        // The quotes, and an own party shaped like an SQL condition, must be stored exactly as
        // given. The matching call record must still be found by its quoted extension and number.
        Intake in({{QStringLiteral("10'1"), false, 1, 1}});
        const QString cnp = cnpOf(callRecord(in, "09:59:50", "10'1", "5'5\""));
        Recording r;
        r.line = QStringLiteral("10'1");
        r.other = QStringLiteral("5'5\"");
        r.own = QStringLiteral("x') or ('1'='1");
        QCOMPARE(save(in, r), IntakeOutcome::Done);
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), 1);
        QCOMPARE(cnpOf(day.first()), cnp);
        QCOMPARE(text(day.first(), "C10"), QStringLiteral("7"));
        QCOMPARE(in.audio(kDay, "10'1").size(), 1);
    }

    void missingAudioCopyStillGivesAnAudioRow() {
        Intake in;
        RecordingPlan plan;
        QCOMPARE(in.store->SalvareInregistrare(kDate, "10:00:00", "101", "00:00:30", "555", "INC",
                                               in.messages() + "A1_gone.wav", "101", "E", plan),
                 IntakeOutcome::Done);
        const auto audio = in.audio(kDay, "101");
        QCOMPARE(audio.size(), 1);
        QVERIFY(audio.first().value("C1").toByteArray().isEmpty());
    }
};

QTEST_MAIN(TestMatching)
#include "test_matching.moc"
