/*
 * Exercises ParamStore over a db::Database file in a temporary folder; init gives every test a
 * new, empty main.dbe. The tests check that the Parameters table is made on first use, and that
 * keys fold case for a to z only and keep their first spelling. They also check that each typed
 * setter round-trips, that reading under another kind gives that kind's empty value, and that
 * quoted keys match only themselves. Duplicate rows resolve to the first one, failures report
 * false, and the fixed text formats take effect after FormatDT.
 */
#include "core/paramstore.h"
#include "platform/formats/formats.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// tmp outlives every test slot, so the database file stays inside one temporary folder for the
// whole run.
class TestParamStore : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    db::Database main;

private slots:
    // Runs before every test slot; closing, deleting and reopening leaves each test a file with no
    // Parameters table.
    void init() {
        main.close();
        QFile::remove(tmp.filePath(QStringLiteral("main.dbe")));
        main.setFileName(tmp.filePath(QStringLiteral("main.dbe")));
        main.open();
    }

    // A read creates the table and returns the default 42, but it does not create the key.
    void firstUseCreatesTheTable() {
        ParamStore p(main);
        QVERIFY(!main.tableExists(QStringLiteral("Parameters")));
        QCOMPARE(p.GetParam_Integer(QStringLiteral("Search P"), 42), 42);
        QVERIFY(main.tableExists(QStringLiteral("Parameters")));
        QVERIFY(!p.Param_Exists(QStringLiteral("Search P")));
    }

    // Setting "SEARCH P" to 90 after "Search P" updates the same row: there is still one row, and
    // its cxn keeps the first spelling. Ă is not folded, so "LIMBĂ" misses, while "LIMBă" matches
    // because it differs only in a to z letters.
    void keysIgnoreCaseOfAtoZOnlyAndKeepTheirFirstSpelling() {
        ParamStore p(main);
        QVERIFY(p.SetParam_Integer(QStringLiteral("Search P"), 180));
        QVERIFY(p.Param_Exists(QStringLiteral("search p")));
        QVERIFY(p.SetParam_Integer(QStringLiteral("SEARCH P"), 90));
        QCOMPARE(p.GetParam_Integer(QStringLiteral("search P"), 0), 90);
        QCOMPARE(main.scalar(QStringLiteral("select count(*) from \"Parameters\"")).toInt(), 1);
        QCOMPARE(main.scalar(QStringLiteral("select cxn from \"Parameters\"")).toString(),
                 QStringLiteral("Search P"));
        // Only a to z fold: other letters must match exactly.
        QVERIFY(p.SetParam_String(QStringLiteral("Limbă"), QStringLiteral("ro")));
        QVERIFY(!p.Param_Exists(QStringLiteral("LIMBĂ")));
        QVERIFY(p.Param_Exists(QStringLiteral("LIMBă")));
    }

    void everyKindRoundTrips() {
        ParamStore p(main);
        const QDate d(2011, 3, 5);
        const QTime t(9, 5, 7);
        const QDateTime dt(d, t);
        QVERIFY(p.SetParam_String(QStringLiteral("s"), QStringLiteral("text")));
        QVERIFY(p.SetParam_Integer(QStringLiteral("i"), -7));
        QVERIFY(p.SetParam_Float(QStringLiteral("f"), 2.5));
        QVERIFY(p.SetParam_Boolean(QStringLiteral("b"), true));
        QVERIFY(p.SetParam_Date(QStringLiteral("d"), d));
        QVERIFY(p.SetParam_Time(QStringLiteral("t"), t));
        QVERIFY(p.SetParam_DateTime(QStringLiteral("dt"), dt));
        QVERIFY(p.SetParam_Memo(QStringLiteral("m"), QStringLiteral("line1\r\nline2")));
        QCOMPARE(p.GetParam_String(QStringLiteral("s"), {}), QStringLiteral("text"));
        QCOMPARE(p.GetParam_Integer(QStringLiteral("i"), 0), -7);
        QCOMPARE(p.GetParam_Float(QStringLiteral("f"), 0), 2.5);
        QCOMPARE(p.GetParam_Boolean(QStringLiteral("b"), false), true);
        QCOMPARE(p.GetParam_Date(QStringLiteral("d"), {}), d);
        QCOMPARE(p.GetParam_Time(QStringLiteral("t"), {}), t);
        QCOMPARE(p.GetParam_DateTime(QStringLiteral("dt"), {}), dt);
        QCOMPARE(p.GetParam_Memo(QStringLiteral("m"), {}), QStringLiteral("line1\r\nline2"));
        // A second store on another connection to the same file sees the values.
        db::Database other;
        other.setFileName(main.fileName());
        ParamStore q(other);
        // The store never opens the connection: closed, every key reads as missing.
        QCOMPARE(q.GetParam_DateTime(QStringLiteral("DT"), {}), QDateTime());
        QVERIFY(!q.Param_Exists(QStringLiteral("DT")));
        other.open();
        QCOMPARE(q.GetParam_DateTime(QStringLiteral("DT"), {}), dt);
    }

    // Because the key exists, the given defaults are never used: the integer read gives 0, not 99,
    // and the date-time read gives the fixed zero date-time, not the current time.
    void anotherKindReadsTheKindsEmptyValue() {
        ParamStore p(main);
        QVERIFY(p.SetParam_String(QStringLiteral("Kavro IP"), QStringLiteral("10.0.0.1")));
        QVERIFY(p.Param_Exists(QStringLiteral("Kavro IP")));
        QCOMPARE(p.GetParam_Integer(QStringLiteral("Kavro IP"), 99), 0);
        QCOMPARE(p.GetParam_Boolean(QStringLiteral("Kavro IP"), true), false);
        QCOMPARE(p.GetParam_Float(QStringLiteral("Kavro IP"), 1.5), 0.0);
        QCOMPARE(p.GetParam_DateTime(QStringLiteral("Kavro IP"), QDateTime::currentDateTime()),
                 QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        QCOMPARE(p.GetParam_Memo(QStringLiteral("Kavro IP"), QStringLiteral("x")), QString());
    }

    // The key carries quotes and an always-true comparison; it must match only its own row, so
    // "Other" keeps 1.
    void keyWithQuoteIsAnOrdinaryKey() {
        ParamStore p(main);
        const QString key = QStringLiteral("it's' or '1'='1");
        QVERIFY(p.SetParam_Integer(QStringLiteral("Other"), 1));
        QVERIFY(!p.Param_Exists(key));
        QVERIFY(p.SetParam_Integer(key, 5));
        QCOMPARE(p.GetParam_Integer(key, 0), 5);
        QCOMPARE(p.GetParam_Integer(QStringLiteral("Other"), 0), 1);
    }

    // The raw insert adds 'DUP' after 'Dup'. The read takes the first row (1), and the write
    // updates only 'Dup', leaving 'DUP' at 2.
    void duplicateRowsUseTheFirstOne() {
        ParamStore p(main);
        QVERIFY(p.SetParam_Integer(QStringLiteral("Dup"), 1));
        main.exec(QStringLiteral("insert into \"Parameters\" (cxn, cx2) values ('DUP', 2)"));
        QCOMPARE(p.GetParam_Integer(QStringLiteral("dup"), 0), 1);
        QVERIFY(p.SetParam_Integer(QStringLiteral("dup"), 3));
        QCOMPARE(main.scalar(QStringLiteral("select cx2 from \"Parameters\" where cxn='Dup'")).toInt(), 3);
        QCOMPARE(main.scalar(QStringLiteral("select cx2 from \"Parameters\" where cxn='DUP'")).toInt(), 2);
    }

    // A file in a folder that does not exist cannot be opened: existence reads false, a getter
    // returns its default, and a setter returns false.
    void unusableDatabaseGivesFalseAndDefaults() {
        db::Database none;
        none.setFileName(tmp.filePath(QStringLiteral("no/such/folder/main.dbe")));
        ParamStore p(none);
        QVERIFY(!p.Param_Exists(QStringLiteral("x")));
        QCOMPARE(p.GetParam_String(QStringLiteral("x"), QStringLiteral("def")), QStringLiteral("def"));
        QVERIFY(!p.SetParam_Boolean(QStringLiteral("x"), true));

        // A write that fails (the table is read-only through a trigger) reports False and changes nothing.
        ParamStore ok(main);
        QVERIFY(ok.SetParam_Integer(QStringLiteral("y"), 1));
        // The trigger fires only on update, so the first set, an insert, went in before it; the
        // second set fails and the value stays 1.
        main.exec(QStringLiteral(
            "create trigger ro before update on \"Parameters\" begin select raise(abort, 'ro'); end"));
        QVERIFY(!ok.SetParam_Integer(QStringLiteral("y"), 2));
        QCOMPARE(ok.GetParam_Integer(QStringLiteral("y"), 0), 1);
    }

    // After FormatDT, dates and times use fixed dash and colon forms, a dotted date and 24:00:00
    // are rejected, and grouping uses commas.
    void fixedFormats() {
        ParamStore::FormatDT();
        QCOMPARE(fmt::dateText(QDate(2011, 3, 5)), QStringLiteral("2011-03-05"));
        QCOMPARE(fmt::timeText(QTime(9, 5, 7)), QStringLiteral("09:05:07"));
        QCOMPARE(*fmt::parseTime(QStringLiteral("09:05:07")), QTime(9, 5, 7));
        QCOMPARE(*fmt::parseDateTime(QStringLiteral("2011-03-05 09:05:07")),
                 QDateTime(QDate(2011, 3, 5), QTime(9, 5, 7)));
        QVERIFY(!fmt::parseDate(QStringLiteral("05.03.2011")));
        QVERIFY(!fmt::parseTime(QStringLiteral("24:00:00")));
        QCOMPARE(QString::number(1.5), QStringLiteral("1.5"));
        QCOMPARE(fmt::groupedText(1234567), QStringLiteral("1,234,567"));
    }
};

// QTEST_MAIN supplies main, and the moc include is needed for the Q_OBJECT class defined in this
// file.
QTEST_MAIN(TestParamStore)
#include "test_paramstore.moc"
