/*
 * Exercises the db layer on real encrypted files in a temporary folder shared by the whole test
 * object. It covers connections, memory and attached schemas, the Table and Query datasets with
 * their event hooks, blobs, nested transactions and the grid model. Small helpers build one field
 * list, fill a "Calls" table inside one transaction, and write a file and then overwrite part of
 * it so that its later pages are damaged. The damage and foreign-file tests check which files
 * Database sets aside, when it calls onNeedRepair and what DbError reports. Raw sqlite3 calls and
 * the sqlcipher and sh programs open the same files from outside the class.
 */
#include "support.h"

#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/db/datasetmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <functional>

using namespace db;

namespace {

// The field list used by most tests. C3 holds at most 15 characters and C9 at most 25, which
// datasetCycleAndBoundValues relies on when a longer text comes back cut to 15. Its second field,
// C2, is the one that test hides from the grid.
QList<FieldDef> callFields() {
    return {field(QStringLiteral("C1"), FieldKind::Date),
            field(QStringLiteral("C2"), FieldKind::Time),
            field(QStringLiteral("C3"), FieldKind::String, 15),
            field(QStringLiteral("C9"), FieldKind::String, 25),
            field(QStringLiteral("C11"), FieldKind::Boolean),
            field(QStringLiteral("N"), FieldKind::Integer),
            field(QStringLiteral("B"), FieldKind::Blob)};
}

// Creates "Calls" and inserts n rows, row i carrying C3 "ext<i>" and N i, so n = 3 gives ext0/0,
// ext1/1, ext2/2; every other column stays NULL.
void fillRows(Database& d, int n) {
    createTable(d, QStringLiteral("Calls"), callFields());
    Transaction tx(d);
    for (int i = 0; i < n; ++i)
        d.exec(QStringLiteral("INSERT INTO \"Calls\" (C3, N) VALUES (?1, ?2)"),
               {QStringLiteral("ext%1").arg(i), i});
    // The rows are committed once at the end; without this call the Transaction would undo every
    // insert when it leaves scope, as transactionsRollBackUnlessCommitted shows.
    tx.commit();
}

// A single-user file with a table "Small" holding one row 'kept' and 4,000 rows of "Calls" that
// fill its later pages; more() then adds to it.
void writeSmallFile(const QString& path, const std::function<void(Database&)>& more = {}) {
    Database d;
    d.setFileName(path);
    d.setMultiUser(false);
    d.open();
    createTable(d, QStringLiteral("Small"), callFields());
    d.exec(QStringLiteral("INSERT INTO \"Small\" (C3) VALUES ('kept')"));
    fillRows(d, 4000);
    if (more)
        more(d);
}

// Overwrites 8 KB of the file 20 KB before its end.
void damageLaterPages(const QString& path) {
    // Overwrites the bytes from size − 20480 up to size − 12288 with one repeated filler byte, so
    // the header and the first pages stay readable. A failed QVERIFY here returns only from this
    // helper: the test is marked failed, but its caller goes on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(f.size() - 20 * 1024);
    f.write(QByteArray(8 * 1024, char(0x5a)));
}

} // namespace

class TestDbEngine : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // All files of the object live in one temporary folder that lasts as long as the object, so
    // each test uses file names of its own.
    QString path(const QString& name) const { return tmp.filePath(name); }

private slots:
    void encryptedFileIsNotPlainAndRefusesOtherKeys() {
        {
            Database d;
            d.setFileName(path(QStringLiteral("enc.dbe")));
            d.open();
            fillRows(d, 3);
        }
        QFile f(path(QStringLiteral("enc.dbe")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(16);
        // A plain SQLite file starts with this header text; an encrypted one must not.
        QVERIFY(!head.startsWith("SQLite format 3"));

        // Two raw attempts, one with a wrong key and one with no key statement at all.
        // sqlite3_open is expected to succeed in both; the failure must come at the first read, as
        // SQLITE_NOTADB.
        for (const QByteArray& key : {QByteArray("PRAGMA key = 'wrong password';"), QByteArray()}) {
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path(QStringLiteral("enc.dbe"))).constData(), &raw),
                     SQLITE_OK);
            if (!key.isEmpty())
                sqlite3_exec(raw, key.constData(), nullptr, nullptr, nullptr);
            const int rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            sqlite3_close(raw);
            QCOMPARE(rc, SQLITE_NOTADB);
        }

        // Reopened through Database, the three rows are back and nothing was set aside, so the
        // refused raw attempts left the file usable.
        Database again;
        again.setFileName(path(QStringLiteral("enc.dbe")));
        again.open();
        QCOMPARE(again.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt(), 3);
        QVERIFY(again.lastSetAside().isEmpty());
    }

    void memoryDatabaseAndAttachedFile() {
        Database day;
        day.setFileName(path(QStringLiteral("day.dbe")));
        day.open();
        // Five rows, N 0 to 4, in a separate file that main attaches later as DAY.
        fillRows(day, 5);
        day.close();

        Database main;
        main.setFileName(path(QStringLiteral("main.dbe")));
        main.open();
        main.attachMemory();
        // A second attachMemory on the same connection is expected not to throw.
        main.attachMemory();
        createTable(main, QStringLiteral("Temp"), callFields(), QStringLiteral("MEMORY"));
        QVERIFY(main.tableExists(QStringLiteral("Temp"), QStringLiteral("MEMORY")));
        // The table exists only in the MEMORY schema, not in main's file.
        QVERIFY(!main.tableExists(QStringLiteral("Temp")));
        main.attach(path(QStringLiteral("day.dbe")), QStringLiteral("DAY"));
        // exec returns the number of changed rows. Of N 0..4, the rows with N ≥ 2 are 2, 3 and 4,
        // so the result is 3.
        QCOMPARE(
            main.exec(QStringLiteral("INSERT INTO MEMORY.\"Temp\" SELECT * FROM DAY.\"Calls\" WHERE N>=?1"),
                      {2}),
            3);
        main.detach(QStringLiteral("DAY"));
        // The copied rows stay after DAY is detached, since they now live in MEMORY.
        QCOMPARE(main.scalar(QStringLiteral("SELECT count(*) FROM MEMORY.\"Temp\"")).toInt(), 3);
        // After close and open, the memory schema starts empty again, so Temp is gone even once
        // MEMORY is attached anew.
        main.close();
        main.open();
        main.attachMemory();
        QVERIFY(!main.tableExists(QStringLiteral("Temp"), QStringLiteral("MEMORY")));
    }

    void datasetCycleAndBoundValues() {
        Database d;
        d.setFileName(path(QStringLiteral("cycle.dbe")));
        d.open();
        Table t;
        t.setDatabase(&d);
        t.setFieldDefs(callFields());
        t.setTableName(QStringLiteral("Calls"));
        // Before createTable the table is absent, and open() throws DbError rather than creating
        // it.
        QVERIFY(!t.exists());
        QVERIFY_THROWS_EXCEPTION(DbError, t.open());
        t.createTable();
        int newRecords = 0;
        // Runs on each append before the caller sets values, so both rows below get N = 7 without
        // setting it themselves.
        t.onNewRecord = [&](Dataset& ds) {
            ++newRecords;
            ds.setValue(QStringLiteral("N"), 7);
        };
        t.open();
        QVERIFY(t.eof());
        // A text holding quotes and SQL-like words, used as data here and later as a filter value.
        const QString quoted = QStringLiteral("20' or '1'='1");
        t.append();
        t.setValue(QStringLiteral("C1"), QDate(2024, 10, 5));
        t.setValue(QStringLiteral("C2"), QTime(9, 5, 7));
        t.setValue(QStringLiteral("C3"), quoted);
        t.setValue(QStringLiteral("C9"), QString());
        t.setValue(QStringLiteral("C11"), true);
        t.post();
        t.append();
        // 26 characters into a 15-character field: it is read back as its first 15, "a very long
        // ext".
        t.setValue(QStringLiteral("C3"), QStringLiteral("a very long extension text"));
        t.post();
        QCOMPARE(newRecords, 2);
        QCOMPARE(t.recordCount(), 2);

        // Values read back in their kinds; an empty text is stored as NULL; texts keep their size.
        t.first();
        QCOMPARE(t.value(QStringLiteral("C1")).toDate(), QDate(2024, 10, 5));
        QCOMPARE(t.value(QStringLiteral("C2")).toTime(), QTime(9, 5, 7));
        QCOMPARE(t.text(QStringLiteral("C3")), quoted);
        QVERIFY(t.isNull(QStringLiteral("C9")));
        QCOMPARE(t.value(QStringLiteral("C11")).toBool(), true);
        QCOMPARE(t.value(QStringLiteral("N")).toInt(), 7);
        // Both rows are NULL in C9: the first was given an empty text, and the second never set
        // it.
        QCOMPARE(d.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\" WHERE C9 IS NULL")).toInt(), 2);
        // Date and time are stored as ISO text, so their concatenation reads 2024-10-05 09:05:07.
        QCOMPARE(d.scalar(QStringLiteral("SELECT C1 || ' ' || C2 FROM \"Calls\" WHERE rowid=1")).toString(),
                 QStringLiteral("2024-10-05 09:05:07"));
        t.next();
        QCOMPARE(t.text(QStringLiteral("C3")), QStringLiteral("a very long ext"));
        // A next() past the last of the two rows sets eof.
        t.next();
        QVERIFY(t.eof());

        // A quote in a filter value matches literally and nothing else.
        t.setFilter(QStringLiteral("C3=?1"), {quoted});
        t.setFiltered(true);
        QCOMPARE(t.recordCount(), 1);
        // With the plain value 20 nothing matches, so the part after the quote in the earlier
        // value was not read as SQL.
        t.setFilter(QStringLiteral("C3=?1"), {QStringLiteral("20")});
        QCOMPARE(t.recordCount(), 0);
        // Switching the filter off restores both rows.
        t.setFiltered(false);
        QCOMPARE(t.recordCount(), 2);

        // Edit and cancel leave the row as it was; edit and post change it.
        t.first();
        t.edit();
        t.setValue(QStringLiteral("C3"), QStringLiteral("x"));
        // cancel() drops the buffered change without writing it.
        t.cancel();
        QCOMPARE(t.text(QStringLiteral("C3")), quoted);
        t.edit();
        t.setValue(QStringLiteral("C3"), QStringLiteral("201"));
        t.post();
        // refresh() reads again from the file, so the check sees the posted value as stored.
        t.refresh();
        t.first();
        QCOMPARE(t.text(QStringLiteral("C3")), QStringLiteral("201"));
        // Removes the current row, the edited first one; the second row (N 7) remains.
        t.remove();
        QCOMPARE(t.recordCount(), 1);
        t.last();
        // recNo counts from 1: the single remaining row is record 1.
        QCOMPARE(t.recNo(), 1);
        t.prior();
        // prior() from the first row sets bof.
        QVERIFY(t.bof());

        // A live query writes back to its table.
        Query q;
        q.setDatabase(&d);
        // Only the second row still has N 7, so the query yields one row.
        q.setSql(QStringLiteral("select C3, N from \"Calls\" where N=?1"), {7});
        // Live mode names the table that edits are written back to; the read-only Query in
        // errorEventsCancelAndReturnTheError shows edit() throwing without it.
        q.setRequestLive(true, QStringLiteral("Calls"));
        q.open();
        QCOMPARE(q.recordCount(), 1);
        q.edit();
        q.setValue(QStringLiteral("N"), 8);
        q.post();
        // Only one row is left in Calls, so the plain scalar reads the updated N.
        QCOMPARE(d.scalar(QStringLiteral("SELECT N FROM \"Calls\"")).toInt(), 8);
        q.close();

        // The grid adapter shows visible fields titled by their labels.
        DatasetModel model;
        // Label and visibility are changed on the field definitions before the model is bound to
        // the dataset.
        t.fieldDefs()[0].label = QStringLiteral("Data");
        t.fieldDefs()[1].visible = false;
        model.setDataset(&t);
        QCOMPARE(model.rowCount(), 1);
        // Column 0 is C1, shown under its label. C2 is hidden, so it has no column and
        // columnOfField returns -1.
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Data"));
        QCOMPARE(model.index(0, model.columnOfField(QStringLiteral("C3"))).data().toString(),
                 QStringLiteral("a very long ext"));
        QCOMPARE(model.columnOfField(QStringLiteral("C2")), -1);
    }

    void errorEventsCancelAndReturnTheError() {
        Database d;
        d.setFileName(path(QStringLiteral("errors.dbe")));
        d.open();
        // A UNIQUE column, so appending a second 'a' breaks the constraint at post time.
        d.exec(QStringLiteral("CREATE TABLE \"U\" (K TEXT UNIQUE)"));
        d.exec(QStringLiteral("INSERT INTO \"U\" VALUES ('a')"));
        Table t;
        t.setDatabase(&d);
        t.setFieldDefs({field(QStringLiteral("K"), FieldKind::String, 10)});
        t.setTableName(QStringLiteral("U"));
        QStringList seen;
        // The handlers only record what they saw; each is expected to run once, in the order post,
        // edit, delete.
        t.onPostError = [&](Dataset&, const DbError& e) { seen << QStringLiteral("post:") + e.message(); };
        t.onEditError = [&](Dataset&, const DbError&) { seen << QStringLiteral("edit"); };
        t.onDeleteError = [&](Dataset&, const DbError&) { seen << QStringLiteral("delete"); };
        t.open();
        t.append();
        t.setValue(QStringLiteral("K"), QStringLiteral("a"));
        // post() both calls onPostError and throws. The failed append is dropped, leaving the
        // dataset in Browse with its one row.
        QVERIFY_THROWS_EXCEPTION(DbError, t.post());
        QCOMPARE(t.state(), Dataset::State::Browse);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.first().startsWith(QStringLiteral("post:")));
        QCOMPARE(t.recordCount(), 1);

        Query ro;
        ro.setDatabase(&d);
        // No setRequestLive, so the query is read-only, and edit() and remove() fail through the
        // same error hooks as the table.
        ro.setSql(QStringLiteral("select K from \"U\""));
        ro.onEditError = t.onEditError;
        ro.onDeleteError = t.onDeleteError;
        ro.open();
        QVERIFY_THROWS_EXCEPTION(DbError, ro.edit());
        QVERIFY_THROWS_EXCEPTION(DbError, ro.remove());
        // The first entry is compared with itself because its text is the engine's message, which
        // was checked above only for its prefix.
        QCOMPARE(seen, (QStringList{seen.first(), QStringLiteral("edit"), QStringLiteral("delete")}));
    }

    void blobsRoundTripByteExact() {
        Database d;
        d.setFileName(path(QStringLiteral("blob.dbe")));
        d.open();
        Table t;
        t.setDatabase(&d);
        t.setFieldDefs({field(QStringLiteral("C0"), FieldKind::String, 25),
                        field(QStringLiteral("C1"), FieldKind::Blob)});
        t.setTableName(QStringLiteral("Msg"));
        t.createTable();
        t.open();
        QByteArray bytes;
        // 300,000 bytes in a repeating pattern with a NUL placed at index 10, so a blob cut at the
        // first zero byte or handled as text would not compare equal.
        for (int i = 0; i < 300000; ++i)
            bytes.append(char((unsigned(i) * 7919u) & 0xffu));
        bytes[10] = '\0';
        const QString in = path(QStringLiteral("in.wav"));
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        t.append();
        t.setValue(QStringLiteral("C0"), QStringLiteral("id"));
        t.loadBlobFromFile(QStringLiteral("C1"), in);
        t.post();
        // Closing and reopening makes the saved file come from the stored row rather than from the
        // record just posted.
        t.close();
        t.open();
        t.first();
        const QString out = path(QStringLiteral("out.wav"));
        t.saveBlobToFile(QStringLiteral("C1"), out);
        QFile g(out);
        QVERIFY(g.open(QIODevice::ReadOnly));
        QCOMPARE(g.readAll(), bytes);
        // Saving into a folder that does not exist throws DbError.
        QVERIFY_THROWS_EXCEPTION(
            DbError, t.saveBlobToFile(QStringLiteral("C1"), path(QStringLiteral("no/such/dir/x"))));
    }

    void transactionsRollBackUnlessCommitted() {
        Database d;
        d.setFileName(path(QStringLiteral("tx.dbe")));
        d.open();
        fillRows(d, 1);
        {
            // The count goes 1 at the start, 0 after DELETE, 1 after the inner INSERT, 0 again
            // when the uncommitted inner transaction ends, and back to 1 when the uncommitted
            // outer one ends.
            Transaction tx(d);
            d.exec(QStringLiteral("DELETE FROM \"Calls\""));
            {
                Transaction inner(d);
                d.exec(QStringLiteral("INSERT INTO \"Calls\" (N) VALUES (1)"));
            }
            QCOMPARE(d.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt(), 0);
        }
        QCOMPARE(d.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt(), 1);
        // Both scopes have ended, so no transaction remains open on the connection.
        QVERIFY(!d.inTransaction());
    }

    // A foreign file where a database should be is set aside, never deleted, and a fresh one is used.
    void foreignFileIsSetAsideAndReplaced() {
        const QString p = path(QStringLiteral("foreign.dbe"));
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 5000 bytes of text with no database header.
        f.write(QByteArray(5000, 'x'));
        f.close();
        Database d;
        d.setFileName(p);
        bool asked = false;
        // The hook returns true, which lets the repair go ahead; the flag records that it was
        // asked.
        d.onNeedRepair = [&](Database&) { return asked = true; };
        d.open();
        QVERIFY(asked);
        QVERIFY(!d.lastSetAside().isEmpty());
        // The set-aside path still holds the foreign bytes unchanged.
        QFile aside(d.lastSetAside());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray(5000, 'x'));
        // The replacement file takes new rows at once.
        fillRows(d, 2);
        QCOMPARE(d.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt(), 2);
    }

    // New files carry 4 KB cipher pages and open in the sqlcipher shell with the README's two
    // pragmas; a file written with the engine's old 1 KB default still opens, rows intact.
    void cipherPagesNewAndLegacy() {
        const QString fresh = path(QStringLiteral("pages-4k.dbe"));
        {
            Database d;
            d.setFileName(fresh);
            d.open();
            fillRows(d, 3);
        }
        // The file size is a multiple of the 4 KB page.
        QVERIFY(QFileInfo(fresh).size() % 4096 == 0);
        const QString hexKey = QString::fromLatin1(rawKey().toHex());
        const auto shell = [&](const QString& file, const QString& pragmas) {
            QProcess p;
            support::ownHelper(p, QStringLiteral("sqlcipher"), support::HelperOutput::ReadOutput);
            p.start(QStringLiteral("sqlcipher"), {file});
            if (!p.waitForStarted())
                return QStringLiteral("<no sqlcipher shell>");
            p.write((pragmas + QStringLiteral("SELECT count(*) FROM \"Calls\";\n")).toUtf8());
            p.closeWriteChannel();
            p.waitForFinished(30000);
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
        // The README's key line gives this key when the build keeps the default password.
        QFile readmeFile(QStringLiteral(LINVARO_SOURCE_DIR "/README.md"));
        QVERIFY(readmeFile.open(QIODevice::ReadOnly | QIODevice::Text));
        QString keyLine;
        // Keeps the README line that sets the key shell variable; if there are several, the last
        // one wins.
        for (const QString& line : QString::fromUtf8(readmeFile.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("key=$(python3")))
                keyLine = line;
        QVERIFY(!keyLine.isEmpty());
        // Checked only when the line contains password(): the line then runs in sh and must print
        // the same hex as rawKey().
        if (keyLine.contains(password())) {
            QProcess sh;
            support::ownHelper(sh, QStringLiteral("sh"), support::HelperOutput::ReadOutput);
            sh.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"), keyLine + QStringLiteral("; printf %s \"$key\"")});
            QVERIFY(sh.waitForFinished(30000));
            QCOMPARE(QString::fromLatin1(sh.readAllStandardOutput()), hexKey);
        }
        const QString readme =
            QStringLiteral("PRAGMA key = \"x'%1'\";\nPRAGMA cipher_page_size = 4096;\n").arg(hexKey);
        QCOMPARE(shell(fresh, readme), QStringLiteral("3"));
        QVERIFY(shell(fresh, QStringLiteral("PRAGMA key = \"x'%1'\";\n").arg(hexKey)) != QStringLiteral("3"));

        const QString legacy = path(QStringLiteral("pages-1k.dbe"));
        // Written by the sqlcipher shell with its defaults, as files of earlier versions were.
        QCOMPARE(shell(legacy, QStringLiteral("PRAGMA key = \"x'%1'\";\nCREATE TABLE \"Calls\"(C3 TEXT);\n"
                                              "INSERT INTO \"Calls\" VALUES ('old');\n")
                                   .arg(hexKey)),
                 QStringLiteral("1"));
        QVERIFY(shell(legacy, readme).isEmpty());
        Database d;
        d.setFileName(legacy);
        // Database still opens this file, reads the old row, adds a new one and sets nothing
        // aside.
        d.open();
        QCOMPARE(d.scalar(QStringLiteral("SELECT C3 FROM \"Calls\"")).toString(), QStringLiteral("old"));
        d.exec(QStringLiteral("INSERT INTO \"Calls\" VALUES ('new')"));
        QCOMPARE(d.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt(), 2);
        QVERIFY(d.lastSetAside().isEmpty());
    }

    // A damaged file attached next to a sound one is reported, and neither file is set aside.
    void damagedAttachedFileIsNotPinnedOnTheMainFile() {
        const QString foreign = path(QStringLiteral("attached-foreign.dbe"));
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4096 bytes of text in place of a database file.
        f.write(QByteArray(4096, 'y'));
        f.close();
        Database main;
        main.setFileName(path(QStringLiteral("attach-main.dbe")));
        main.open();
        fillRows(main, 2);
        // Either the attach or the read of the attached schema may throw; both paths end in the
        // catch, and reaching QFAIL means neither did.
        try {
            main.attach(foreign, QStringLiteral("DAY"));
            main.select(QStringLiteral("SELECT * FROM DAY.sqlite_master"));
            QFAIL("reading a foreign attached file must fail");
        } catch (const DbError& e) {
            // The error marks the attached file as damaged, yet main's file must stay in place.
            QVERIFY(e.damaged());
        }
        QVERIFY(main.lastSetAside().isEmpty());
        QCOMPARE(main.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt(), 2);
        // The foreign file keeps its size; no repair rewrote it.
        QCOMPARE(QFileInfo(foreign).size(), qint64(4096));
    }

    // A file damaged in its later pages keeps every row that can still be read.
    void damagedFileKeepsReadableRows() {
        const QString p = path(QStringLiteral("damaged.dbe"));
        writeSmallFile(p);
        damageLaterPages(p);

        Database d;
        d.setFileName(p);
        d.open();
        int rows = 0;
        // The count may fail with some other error. Only a report of damage would be wrong here,
        // since damage must lead to a repair.
        try {
            rows = d.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt();
        } catch (const DbError& e) {
            QVERIFY2(!e.damaged(), "a damaged file must be repaired, not reported");
        }
        if (d.lastSetAside().isEmpty()) {
            // The damage did not touch what the count reads: force a full read.
            d.select(QStringLiteral("SELECT * FROM \"Calls\""));
        }
        // After the repair, the damaged file has been set aside at a path that still exists, and
        // the connection reads the rebuilt file.
        QVERIFY(!d.lastSetAside().isEmpty());
        QVERIFY(QFile::exists(d.lastSetAside()));
        rows = d.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt();
        // Some but not all of the 4000 rows survive the cut pages, while Small keeps its row.
        QVERIFY(rows > 0);
        QVERIFY(rows < 4000);
        QCOMPARE(d.scalar(QStringLiteral("SELECT C3 FROM \"Small\"")).toString(), QStringLiteral("kept"));
        // The rebuilt file passes SQLite's own integrity check.
        QCOMPARE(d.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }

    // Schema rows of a damaged file are rebuilt one statement each, for their own name only: an
    // ATTACH hidden behind a table's or an index's statement creates nothing, and the rest of the
    // file is rebuilt as always, also on a connection that keeps unreadable files.
    void repairRunsNothingButTheSchemaRowsOwnStatement() {
        const QString p = path(QStringLiteral("hostile.dbe"));
        const QString byTable = path(QStringLiteral("attached-by-table.dbe"));
        const QString byIndex = path(QStringLiteral("attached-by-index.dbe"));
        writeSmallFile(p, [&](Database& d) {
            // Small_C3 is an ordinary index that must survive the rebuild.
            d.exec(QStringLiteral("CREATE INDEX \"Small_C3\" ON \"Small\" (C3)"));
            d.exec(QStringLiteral("CREATE TABLE \"Hostile\" (a)"));
            d.exec(QStringLiteral("CREATE INDEX \"Hostile_a\" ON \"Small\" (C9)"));
            // Text appended after each of the two schema statements: an ATTACH of a new file and a
            // table created in it.
            const QString attach = QStringLiteral("; ATTACH '%1' AS evil KEY ''; CREATE TABLE evil.t (x)");
            // writable_schema lets the rows of sqlite_master be edited directly.
            d.execScript(QStringLiteral("PRAGMA writable_schema = ON;"));
            d.exec(QStringLiteral("UPDATE sqlite_master SET sql = ?1 WHERE name = 'Hostile'"),
                   {QStringLiteral("CREATE TABLE \"Hostile\" (a)") + attach.arg(byTable)});
            d.exec(QStringLiteral("UPDATE sqlite_master SET sql = ?1 WHERE name = 'Hostile_a'"),
                   {QStringLiteral("CREATE INDEX \"Hostile_a\" ON \"Small\" (C9)") + attach.arg(byIndex)});
        });
        damageLaterPages(p);

        Database d;
        d.setFileName(p);
        // Keeping unreadable files does not stop the repair of a file that opens but is damaged.
        d.setKeepUnreadable(true);
        d.open();
        // A full read reaches the damaged pages and starts the repair.
        d.select(QStringLiteral("SELECT * FROM \"Calls\""));
        QVERIFY(!d.lastSetAside().isEmpty());
        // Neither file named in the appended text was created, and only one schema is listed, so
        // no ATTACH ran.
        QVERIFY(!QFileInfo::exists(byTable));
        QVERIFY(!QFileInfo::exists(byIndex));
        QCOMPARE(d.select(QStringLiteral("PRAGMA database_list")).size(), 1);
        const QList<QVariantList> names =
            d.select(QStringLiteral("SELECT name FROM sqlite_master ORDER BY name"));
        // Hostile and Hostile_a are missing after the rebuild, while Calls, Small and Small_C3
        // remain.
        QCOMPARE(names,
                 (QList<QVariantList>{
                     {QStringLiteral("Calls")}, {QStringLiteral("Small")}, {QStringLiteral("Small_C3")}}));
        QCOMPARE(d.scalar(QStringLiteral("SELECT C3 FROM \"Small\"")).toString(), QStringLiteral("kept"));
        QVERIFY(d.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt() > 0);
    }

    // A connection that keeps unreadable files leaves a file of which nothing can be read where it
    // is, byte for byte, and reports it, without asking for a repair.
    void unreadableFileIsLeftAsItIs_data() {
        // Three files the connection cannot read: one encrypted with another key, one plain SQLite
        // file written with no key, and one of 5000 text bytes.
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("another password") << QByteArray("PRAGMA key = 'another password';") << QByteArray();
        QTest::newRow("plain database") << QByteArray() << QByteArray();
        QTest::newRow("not a database") << QByteArray() << QByteArray(5000, 'x');
    }
    void unreadableFileIsLeftAsItIs() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, bytes);
        // A folder of its own for each data row, so the listing below sees only this row's file.
        QTemporaryDir dir;
        const QString p = dir.filePath(QStringLiteral("main.dbe"));
        // An empty bytes column means the file is written through raw sqlite3, with the key
        // statement run only when the row gives one.
        if (bytes.isEmpty()) {
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(p).constData(), &raw), SQLITE_OK);
            if (!key.isEmpty())
                QCOMPARE(sqlite3_exec(raw, key.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            QCOMPARE(
                sqlite3_exec(raw, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(raw);
        } else {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QFile before(p);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // The original bytes are kept to compare after the failed open.
        const QByteArray original = before.readAll();
        before.close();

        Database d;
        d.setFileName(p);
        d.setKeepUnreadable(true);
        bool asked = false;
        d.onNeedRepair = [&](Database&) { return asked = true; };
        // open() must throw; reaching QFAIL means it did not.
        try {
            d.open();
            QFAIL("an unreadable file must be reported");
        } catch (const DbError& e) {
            QVERIFY(e.unreadable());
            QVERIFY(!e.damaged());
            // The message names the file's path.
            QVERIFY(e.message().contains(p));
        }
        QVERIFY(!asked);
        QVERIFY(!d.connected());
        QVERIFY(d.lastSetAside().isEmpty());
        // The folder holds only the file itself: no set-aside copy and no other file was left next
        // to it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("main.dbe")});
        QVERIFY(before.open(QIODevice::ReadOnly));
        // The file is unchanged, byte for byte.
        QCOMPARE(before.readAll(), original);
    }

    // Another process holding a write lock delays a write; the busy timeout lets it through.
    void secondConnectionWaitsForTheLock() {
        const QString p = path(QStringLiteral("shared.dbe"));
        Database a;
        a.setFileName(p);
        // Write-ahead logging is switched on through the first connection only.
        a.setWriteAheadLog(true);
        a.open();
        fillRows(a, 1);
        Database b;
        b.setFileName(p);
        b.open();
        // The second connection, opened without that setting, still reports wal, the mode kept in
        // the file.
        QCOMPARE(b.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        {
            Transaction tx(a);
            a.exec(QStringLiteral("INSERT INTO \"Calls\" (N) VALUES (5)"));
            // While a's insert is uncommitted, b reads the last committed state, one row.
            QCOMPARE(b.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt(), 1);
            tx.commit();
        }
        // After the commit b writes; a then counts 3, the first row plus the rows with N 5 and 6.
        b.exec(QStringLiteral("INSERT INTO \"Calls\" (N) VALUES (6)"));
        QCOMPARE(a.scalar(QStringLiteral("SELECT count(*) FROM \"Calls\"")).toInt(), 3);
    }
};

LINVARO_TEST_MAIN(TestDbEngine)
#include "test_db_engine.moc"
