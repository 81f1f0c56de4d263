/*
 * Tests the call log grid views and their cell painting. Each database test builds a Program
 * folder, writes calls into day log files or into the Records table, builds CallViews from the
 * folder's context, then opens the Monitor view or runs a filter. It then checks which rows the
 * shared query ClientDataSet1 holds, their order and the current row. The painting tests give
 * paintCell a set of CellFacts, a MainState and the grid look, and compare the returned colours,
 * font and icon.
 */
#include "support.h"

#include "core/appcontext.h"
#include "core/callviews.h"
#include "core/callviewspaint.h"
#include "dialogs/filtru.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// One call, all as text: the date is ISO, the time is "hh:mm:ss", and setCall parses both.
struct Call {
    QString date;
    QString time;
    QString ext;
    QString number;
    QString trunk;
    QString code;
};

// Fills the current record of t. Only date, time, extension, number, trunk and code vary; C6, C8
// and C11 get fixed values. CNP is the serial zero-padded to 25 digits, so text order equals
// creation order: serial 7 becomes 24 zeros followed by "7", and it sorts before serial 12.
void setCall(db::Dataset& t, const Call& c, int serial) {
    t.setValue(QStringLiteral("C1"), QDate::fromString(c.date, Qt::ISODate));
    t.setValue(QStringLiteral("C2"), QTime::fromString(c.time, QStringLiteral("hh:mm:ss")));
    t.setValue(QStringLiteral("C3"), c.ext);
    t.setValue(QStringLiteral("C4"), c.number);
    t.setValue(QStringLiteral("C5"), c.trunk);
    t.setValue(QStringLiteral("C6"), QStringLiteral("00:01:00"));
    t.setValue(QStringLiteral("C8"), QStringLiteral("Intrare"));
    t.setValue(QStringLiteral("C10"), c.code);
    t.setValue(QStringLiteral("C11"), false);
    // Record keys grow with creation time.
    t.setValue(QStringLiteral("CNP"), QStringLiteral("%1").arg(serial, 25, 10, QLatin1Char('0')));
}

// A program folder with the shipped main database and an empty table Records.
struct Program : support::ProgramFixture {
    // One counter shared by dayLog and records, so every row written in a test gets a distinct,
    // growing CNP, whichever store it goes to.
    int serial = 0;

    Program() {
        // Creates the empty Records table in the main database, with the call log fields.
        db::createTable(ctx->storage.ABSDatabase1, QStringLiteral("Records"), Storage::callLogFields());
    }
    Storage& st() { return ctx->storage; }

    // Writes calls into the day log of their day the way the intake does.
    void dayLog(const QList<Call>& calls) {
        // Each call is written on its own. The writer is pointed at the file of that call's own
        // day, so calls of several days land in separate files.
        for (const Call& c : calls) {
            const QDate day = QDate::fromString(c.date, Qt::ISODate);
            const QString name = Storage::dayLogName(day);
            // The file sits in dirrecord of the date and is named dayLogName plus ".dbe". The
            // table inside has the same name as the file without the extension.
            st().pointWriter(st().Tabel1, st().ABSDatabaseLog1, st().dirrecord(c.date) + name + ".dbe", name);
            st().Tabel1.append();
            setCall(st().Tabel1, c, ++serial);
            st().Tabel1.post();
            // Table and database are closed after every call, so no day file is still held open
            // when the views later read it.
            st().Tabel1.close();
            st().ABSDatabaseLog1.close();
        }
    }
    // Appends all calls through Tabel2 in one open and close.
    void records(const QList<Call>& calls) {
        st().Tabel2.open();
        for (const Call& c : calls) {
            st().Tabel2.append();
            setCall(st().Tabel2, c, ++serial);
            st().Tabel2.post();
        }
        st().Tabel2.close();
    }

    // The rows of the grid's query, as "date time extension".
    QStringList shown() {
        QStringList out;
        db::Query& q = st().ClientDataSet1;
        // Returns an empty list when no view has opened the query yet.
        if (!q.active())
            return out;
        for (int r = 0; r < q.recordCount(); ++r)
            out << q.rowValue(r, q.fieldIndex("C1")).toDate().toString(Qt::ISODate) + ' ' +
                       q.rowValue(r, q.fieldIndex("C2")).toTime().toString("hh:mm:ss") + ' ' +
                       q.rowValue(r, q.fieldIndex("C3")).toString();
        return out;
    }
    // Values come through displayText, so they compare as the grid shows them. Unlike shown, this
    // does not check that the query is active.
    QStringList column(const QString& field) {
        QStringList out;
        db::Query& q = st().ClientDataSet1;
        for (int r = 0; r < q.recordCount(); ++r)
            out << db::displayText(q.field(field), q.rowValue(r, q.fieldIndex(field)));
        return out;
    }
};

// Five times per day. 08:00 and 17:00 are used as bounds to check that both range ends are
// inclusive.
const QStringList kTimes = {"07:00:00", "08:00:00", "12:00:00", "17:00:00", "18:00:00"};

// Fifteen calls, five on each of 4, 5 and 6 March, differing only in date and time.
QList<Call> threeDays() {
    QList<Call> calls;
    for (const char* d : {"2024-03-04", "2024-03-05", "2024-03-06"})
        for (const QString& t : kTimes)
            calls << Call{QString::fromLatin1(d), t,
                          QStringLiteral("201"),  QStringLiteral("0721"),
                          QStringLiteral("T01"),  QStringLiteral("1")};
    return calls;
}

// Expected shown() rows for one day. Every call made by threeDays has extension 201.
QStringList rowsOf(const QString& day, const QStringList& times) {
    QStringList out;
    for (const QString& t : times)
        out << day + ' ' + t + QStringLiteral(" 201");
    return out;
}

// Sets both date pairs of the criteria to the same dates. The default times cover the whole day.
FilterCriteria range(const QString& from, const QString& to, const QString& t1 = "00:00:00",
                     const QString& t2 = "23:59:59") {
    FilterCriteria c;
    c.FilterFromDate = c.firstDay = QDate::fromString(from, Qt::ISODate);
    c.FilterToDate = c.lastDay = QDate::fromString(to, Qt::ISODate);
    c.timeFrom = QTime::fromString(t1, "hh:mm:ss");
    c.timeTo = QTime::fromString(t2, "hh:mm:ss");
    return c;
}

// Lets expected colours be written as the stored integers that colorFromStored converts.
QColor bgr(quint32 v) {
    return colorFromStored(v);
}

} // namespace

class TestFilter : public QObject {
    Q_OBJECT

private slots:
    // The time bounds cut only the start of the first day and the end of the last day. In "three
    // days, 08 to 17", 4 March keeps 18:00 and 6 March keeps 07:00, while 5 March keeps all five
    // calls. A first day after the last gives no rows.
    void dateAndTimeClause_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("t1");
        QTest::addColumn<QString>("t2");
        QTest::addColumn<QStringList>("expected");
        const QString d4 = "2024-03-04", d5 = "2024-03-05", d6 = "2024-03-06";
        QTest::newRow("one day, whole") << d5 << d5 << "00:00:00"
                                        << "23:59:59" << rowsOf(d5, kTimes);
        QTest::newRow("one day, 08 to 17") << d5 << d5 << "08:00:00"
                                           << "17:00:00" << rowsOf(d5, {"08:00:00", "12:00:00", "17:00:00"});
        QTest::newRow("one day, from 12") << d5 << d5 << "12:00:00"
                                          << "23:59:59" << rowsOf(d5, {"12:00:00", "17:00:00", "18:00:00"});
        QTest::newRow("three days, 08 to 17")
            << d4 << d6 << "08:00:00"
            << "17:00:00"
            << rowsOf(d4, {"08:00:00", "12:00:00", "17:00:00", "18:00:00"}) + rowsOf(d5, kTimes) +
                   rowsOf(d6, {"07:00:00", "08:00:00", "12:00:00", "17:00:00"});
        QTest::newRow("three days, whole")
            << d4 << d6 << "00:00:00"
            << "23:59:59" << rowsOf(d4, kTimes) + rowsOf(d5, kTimes) + rowsOf(d6, kTimes);
        QTest::newRow("two days, up to 07") << d5 << d6 << "00:00:00"
                                            << "07:00:00" << rowsOf(d5, kTimes) + rowsOf(d6, {"07:00:00"});
        QTest::newRow("first day after last") << d6 << d4 << "00:00:00"
                                              << "23:59:59" << QStringList();
        // 2024-03-07 has a file without its table and 2024-03-08 no file at all.
        QTest::newRow("days without data skipped") << d6 << "2024-03-09"
                                                   << "00:00:00"
                                                   << "23:59:59" << rowsOf(d6, kTimes);
    }
    void dateAndTimeClause() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, t1);
        QFETCH(QString, t2);
        QFETCH(QStringList, expected);
        // The Records table gets one row, at 09:00 on 6 March with extension 300. It shows in the
        // Monitor view but never in a filter result.
        Program p;
        p.dayLog(threeDays());
        p.records({{"2024-03-06", "09:00:00", "300", "1", "", "1"}});
        // Day 7 gets a database file with no table in it, to check that such a file is passed
        // over.
        db::Database empty;
        empty.setFileName(p.st().dirrecord("2024-03-07") + "Rec_20240307.dbe");
        empty.createDatabase();

        CallViews views(*p.ctx);
        views.openMonitor();
        // Before filtering, the Monitor view shows only the Records row.
        QCOMPARE(p.shown().size(), 1);
        views.runFilter(range(from, to, t1, t2));
        QCOMPARE(views.view(), CallViews::View::Filter);
        QCOMPARE(p.shown(), expected);
        // After a filter, TBTemporar exists and the last row is current, since recNo counts from
        // 1. ABSDatabaseRaport is left disconnected.
        QVERIFY(p.st().TBTemporar.exists());
        QCOMPARE(p.st().ClientDataSet1.recNo(), expected.size()); // the last row is current
        QVERIFY(!p.st().ABSDatabaseRaport.connected());

        // Going back to Monitor removes TBTemporar and shows the Records row again.
        views.openMonitor();
        QVERIFY(!p.st().TBTemporar.exists());
        QCOMPARE(p.shown(), QStringList{"2024-03-06 09:00:00 300"});
    }

    // A damaged day log is set aside and gives no rows; the other days are still shown and the
    // main database is left alone.
    void damagedDayLogIsSkipped() {
        Program p;
        p.dayLog(threeDays());
        // 4096 bytes of 'x' replace the day log of 5 March, so it can no longer be read as a
        // database.
        const QString damaged = p.st().dirrecord("2024-03-05") + "Rec_20240305.dbe";
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
        f.close();
        CallViews views(*p.ctx);
        views.runFilter(range("2024-03-04", "2024-03-06"));
        QCOMPARE(p.shown(), rowsOf("2024-03-04", kTimes) + rowsOf("2024-03-06", kTimes));
        // The damaged file is not set aside through the main database, and Records survives. The
        // day's folder gains a file named after the damaged one with a ".damaged-" suffix.
        QVERIFY(p.st().ABSDatabase1.lastSetAside().isEmpty());
        QVERIFY(p.st().ABSDatabase1.tableExists("Records"));
        QVERIFY(!QDir(p.st().dirrecord("2024-03-05")).entryList({"Rec_20240305.dbe.damaged-*"}).isEmpty());
    }

    // Typed values match literally: quotes, '%' and '_' are no SQL; the number is a substring.
    void conditions_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("trunk");
        QTest::addColumn<QString>("kinds"); // checked: 1 incoming, 2 outgoing, 3 internal, 4 recordings
        QTest::addColumn<QString>("expected");
        QTest::newRow("everything") << ""
                                    << ""
                                    << ""
                                    << ""
                                    << "ABCDEFGHIJK";
        QTest::newRow("number part") << ""
                                     << "555"
                                     << ""
                                     << ""
                                     << "ABC";
        QTest::newRow("percent literal") << ""
                                         << "5%1"
                                         << ""
                                         << ""
                                         << "B";
        QTest::newRow("underscore literal") << ""
                                            << "_"
                                            << ""
                                            << ""
                                            << "D";
        QTest::newRow("quote in extension") << "20'1"
                                            << ""
                                            << ""
                                            << ""
                                            << "C";
        QTest::newRow("double quote in trunk") << ""
                                               << ""
                                               << "T\"05"
                                               << ""
                                               << "C";
        QTest::newRow("extension and trunk") << "201"
                                             << ""
                                             << "T05"
                                             << ""
                                             << "AD";
        QTest::newRow("incoming calls") << ""
                                        << ""
                                        << ""
                                        << "1"
                                        << "AFI";
        QTest::newRow("internal calls") << ""
                                        << ""
                                        << ""
                                        << "3"
                                        << "CHK";
        QTest::newRow("outgoing and recordings") << ""
                                                 << ""
                                                 << ""
                                                 << "24"
                                                 << "BDGJ";
        QTest::newRow("all four kinds") << ""
                                        << ""
                                        << ""
                                        << "1234"
                                        << "ABCDFGHIJK";
        QTest::newRow("number and kind") << ""
                                         << "555"
                                         << ""
                                         << "1"
                                         << "A";
    }
    // Eleven calls on one day. Codes 1 to 9 go to A and F to K, so each kind checkbox selects a
    // known set of letters.
    void conditions() {
        QFETCH(QString, ext);
        QFETCH(QString, number);
        QFETCH(QString, trunk);
        QFETCH(QString, kinds);
        QFETCH(QString, expected);
        Program p;
        const QString d = "2024-05-10";
        p.dayLog({{d, "10:00:01", "201", "0723 555 123", "T05", "1"},
                  {d, "10:00:02", "202", "555%1", "T06", "2"},
                  {d, "10:00:03", "20'1", "5551", "T\"05", "3"},
                  {d, "10:00:04", "201", "x_y", "T05", "0"},
                  {d, "10:00:05", "203", "xay", "", ""},
                  {d, "10:00:06", "204", "n4", "T07", "4"},
                  {d, "10:00:07", "204", "n5", "T07", "5"},
                  {d, "10:00:08", "204", "n6", "T07", "6"},
                  {d, "10:00:09", "204", "n7", "T07", "7"},
                  {d, "10:00:10", "204", "n8", "T07", "8"},
                  {d, "10:00:11", "204", "n9", "T07", "9"}});
        FilterCriteria c = range(d, d);
        c.extension = ext;
        c.number = number;
        c.trunk = trunk;
        // typeCondition turns the four checkboxes into the condition the filter run uses.
        c.FilterTypeCondition = TFiltru::typeCondition(kinds.contains('1'), kinds.contains('2'),
                                                       kinds.contains('3'), kinds.contains('4'));
        CallViews views(*p.ctx);
        views.runFilter(c);
        QString got;
        // Turns each time back into its letter. "10:00:03" ends in 03, so it becomes 'A' + 3 - 1 =
        // 'C'. The letters come in row order, so expected also checks that rows are ascending by
        // time.
        for (const QString& t : p.column("C2"))
            got += QChar('A' + t.right(2).toInt() - 1);
        QCOMPARE(got, expected);
    }

    // A user with an extension sees only that extension in both views, whatever the sort.
    void userWithExtension() {
        // Records holds four calls and the day log three. In each, exactly two calls have
        // extension 201, which is what onlyOwn demands.
        Program p;
        const QString d = "2024-05-11";
        p.records({{d, "09:00:00", "201", "111", "T1", "1"},
                   {d, "09:01:00", "202", "222", "T2", "2"},
                   {d, "09:02:00", "201", "333", "T3", "3"},
                   {d, "09:03:00", "203", "444", "T1", "1"}});
        p.dayLog({{d, "09:00:00", "201", "111", "T1", "1"},
                  {d, "09:01:00", "202", "222", "T2", "2"},
                  {d, "09:02:00", "201", "333", "T3", "3"}});
        // Set before CallViews is built, so the restriction applies from the first query.
        p.ctx->state.CurrentExtension = "201";
        CallViews views(*p.ctx);
        const auto onlyOwn = [&] {
            const QStringList exts = p.column("C3");
            return exts.size() == 2 && exts.count("201") == 2;
        };
        views.openMonitor();
        QVERIFY(onlyOwn());
        // Two rounds over the columns C1 to C8, so each column is sorted both ways. On failure,
        // QVERIFY2 prints the SQL that was run.
        for (int round = 0; round < 2; ++round)
            for (int f = 1; f <= 8; ++f) {
                views.sortBy(QStringLiteral("C%1").arg(f));
                QVERIFY2(onlyOwn(), qPrintable(p.st().ClientDataSet1.sql()));
            }
        // The dialog locks the extension; the run holds to it even when handed another one.
        FilterCriteria c = range(d, d);
        c.extension = "202";
        views.runFilter(c);
        QVERIFY(onlyOwn());
        for (int f = 1; f <= 8; ++f) {
            views.sortBy(QStringLiteral("C%1").arg(f));
            QVERIFY(onlyOwn());
        }
    }

    void sortingTwiceOnOneColumn() {
        Program p;
        const QString d = "2024-05-12";
        // Created in this order, so CNP grows with it; C4 sorts differently.
        p.records({{d, "09:00:00", "201", "300", "", "1"},
                   {d, "08:00:00", "202", "100", "", "1"},
                   {d, "10:00:00", "203", "200", "", "1"}});
        p.dayLog({{d, "09:00:00", "201", "300", "", "1"},
                  {d, "08:00:00", "202", "100", "", "1"},
                  {d, "10:00:00", "203", "200", "", "1"}});
        CallViews views(*p.ctx);
        views.openMonitor();
        // The last row is current when the Monitor view opens.
        QCOMPARE(p.column("C3"), QStringList({"201", "202", "203"}));
        QCOMPARE(p.st().ClientDataSet1.recNo(), 3);
        // The Monitor view opens by CNP ascending: the date title sorts by CNP, descending first.
        views.sortBy("C1");
        QCOMPARE(p.column("C3"), QStringList({"203", "202", "201"}));
        views.sortBy("C1");
        QCOMPARE(p.column("C3"), QStringList({"201", "202", "203"}));
        // On C2, the first click sorts ascending and each further click reverses the order. The
        // current row stays the last one across sorts.
        views.sortBy("C2");
        QCOMPARE(p.column("C2"), QStringList({"08:00:00", "09:00:00", "10:00:00"}));
        views.sortBy("C2");
        QCOMPARE(p.column("C2"), QStringList({"10:00:00", "09:00:00", "08:00:00"}));
        views.sortBy("C2");
        QCOMPARE(p.column("C2"), QStringList({"08:00:00", "09:00:00", "10:00:00"}));
        QCOMPARE(p.st().ClientDataSet1.recNo(), 3);

        // A new filter run starts over in time order, whatever the earlier sort was.
        views.runFilter(range(d, d));
        QCOMPARE(p.column("C2"), QStringList({"08:00:00", "09:00:00", "10:00:00"}));
        // On the filter view, the first click on C4 also sorts ascending.
        views.sortBy("C4");
        QCOMPARE(p.column("C4"), QStringList({"100", "200", "300"}));
        views.sortBy("C4");
        QCOMPARE(p.column("C4"), QStringList({"300", "200", "100"}));
        QCOMPARE(views.view(), CallViews::View::Filter);
        // A name that is no column of the call log changes nothing.
        views.sortBy("C4; drop table Records");
        QCOMPARE(p.column("C4"), QStringList({"300", "200", "100"}));
    }

    // Codes 0 to 9 map to styles: 0 is message, 1, 4 and 7 incoming, 2, 5 and 8 outgoing, 3, 6 and
    // 9 internal. With colours on, an empty code or "10" falls back to the grid look. With colours
    // off, the code is ignored and the row number's parity picks the background. Selection wins in
    // both modes.
    void painting_data() {
        QTest::addColumn<bool>("colors");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("style"); // "grid", "odd", "even", "selected" or a display style
        const char* styleOf[] = {"message",  "incoming", "outgoing", "internal", "incoming",
                                 "outgoing", "internal", "incoming", "outgoing", "internal"};
        for (int code = 0; code <= 9; ++code)
            QTest::addRow("colours on, code %d", code)
                << true << QString::number(code) << 1 << false << QString::fromLatin1(styleOf[code]);
        QTest::newRow("colours on, empty code") << true << "" << 2 << false << "grid";
        QTest::newRow("colours on, code 10") << true << "10" << 2 << false << "grid";
        QTest::newRow("colours off, row 1") << false << "6" << 1 << false << "odd";
        QTest::newRow("colours off, row 2") << false << "6" << 2 << false << "even";
        QTest::newRow("colours off, row 3, no code") << false << "" << 3 << false << "odd";
        QTest::newRow("selected, colours on") << true << "6" << 1 << true << "selected";
        QTest::newRow("selected, colours off") << false << "1" << 2 << true << "selected";
    }
    // Every style gets its own family, size and colours, so returning the wrong style, or mixing
    // fields from two styles, fails the compare.
    void painting() {
        QFETCH(bool, colors);
        QFETCH(QString, code);
        QFETCH(int, row);
        QFETCH(bool, selected);
        QFETCH(QString, style);
        MainState s;
        const auto make = [](const char* family, int size, QColor font, QColor back) {
            DisplayStyle d;
            d.font = QFont(QString::fromLatin1(family), size);
            d.fontColor = font;
            d.background = back;
            return d;
        };
        s.MessageStyle = make("Serif", 9, Qt::red, Qt::white);
        s.IncomingStyle = make("Sans", 11, Qt::darkBlue, Qt::green);
        s.OutgoingStyle = make("Monospace", 12, Qt::yellow, Qt::blue);
        s.InternalStyle = make("Courier", 13, Qt::darkRed, Qt::cyan);
        QFont gridFont("Tahoma");
        gridFont.setPixelSize(15);
        // The grid look's background and font colour are fixed values, whatever font is passed in.
        const CellLook grid = gridCellLook(gridFont);
        QCOMPARE(grid.background, QColor(0xDB, 0xE9, 0xF9));
        QCOMPARE(grid.fontColor, QColor(0, 0, 0x80));

        CellFacts f;
        f.colorsDisplay = colors;
        f.code = code;
        f.rowNumber = row;
        f.selected = selected;
        const CellLook got = paintCell(f, s, grid);

        const QMap<QString, const DisplayStyle*> styles{{"message", &s.MessageStyle},
                                                        {"incoming", &s.IncomingStyle},
                                                        {"outgoing", &s.OutgoingStyle},
                                                        {"internal", &s.InternalStyle}};
        if (styles.contains(style)) {
            const DisplayStyle* d = styles.value(style);
            QCOMPARE(got.background, d->background);
            QCOMPARE(got.font, d->font);
            QCOMPARE(got.fontColor, d->fontColor);
        } else if (style == "selected") {
            QCOMPARE(got.background, bgr(0x00A9EBFE));
            QCOMPARE(got.fontColor, bgr(0x00800000));
            QVERIFY(got.font.bold());
            QCOMPARE(got.font.family(), gridFont.family());
        } else {
            const QMap<QString, QColor> back{
                {"grid", grid.background}, {"odd", bgr(0x00EDDAC9)}, {"even", bgr(0x00F5EBE2)}};
            QCOMPARE(got.background, back.value(style));
            QCOMPARE(got.font, gridFont);
            QCOMPARE(got.fontColor, grid.fontColor);
        }
        // No case in painting_data gives an icon.
        QCOMPARE(got.icon, CellLook::Icon::None);
    }

    // An icon appears only in the call type column with a non-empty recording id. It becomes
    // Playing when that id equals the one playing, even on a selected row. Another id playing
    // leaves it as Recording.
    void recordingIcons_data() {
        QTest::addColumn<bool>("callType");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("playing");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("icon");
        const QString id = "2024051209000012345678";
        QTest::newRow("recording") << true << id << "" << false << int(CellLook::Icon::Recording);
        QTest::newRow("another plays")
            << true << id << "2024051209000099999999" << false << int(CellLook::Icon::Recording);
        QTest::newRow("playing") << true << id << id << false << int(CellLook::Icon::Playing);
        QTest::newRow("playing, selected") << true << id << id << true << int(CellLook::Icon::Playing);
        QTest::newRow("no recording") << true << ""
                                      << "" << false << int(CellLook::Icon::None);
        QTest::newRow("other column") << false << id << id << false << int(CellLook::Icon::None);
    }
    void recordingIcons() {
        QFETCH(bool, callType);
        QFETCH(QString, id);
        QFETCH(QString, playing);
        QFETCH(bool, selected);
        QFETCH(int, icon);
        // Default state and font are enough here, as only the icon is compared.
        MainState s;
        CellFacts f;
        f.callTypeField = callType;
        f.recordingId = id;
        f.playingRecordingId = playing;
        f.selected = selected;
        QCOMPARE(int(paintCell(f, s, gridCellLook(QFont())).icon), icon);
    }
};

QTEST_MAIN(TestFilter)
#include "test_filter.moc"
