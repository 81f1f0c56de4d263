/*
 * Tests Storage on temporary folders: the folder names it builds from a date and a line, writing
 * audio into a store per day and line and reading it back through get_file and save_file,
 * recovering from a damaged store file, trimming the records table with PackTable, copying
 * filtered report rows into TBTemporar, and its small static helpers. Each test builds its own
 * Storage on a folder path ending with the native separator. storeAudio and addRecords fill the
 * stores, and the checks read back through Storage's own methods or plain SQL.
 */
#include "core/keys.h"
#include "core/storage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Storage takes folder paths that end with a separator, so this is appended to them.
const QChar S = QDir::separator();

QString native(const QString& p) {
    return QDir::toNativeSeparators(p);
}

// Stores one recording's audio the way the intake does: writer sequence on Tabel3.
void storeAudio(Storage& st, const QString& id, const QString& line, const QByteArray& audio) {
    // The first eight characters of the id are the day as yyyyMMdd, e.g. "20241005…" gives
    // 2024-10-05, which chooses both the folder and the store name.
    const QDate day = QDate::fromString(id.left(8), QStringLiteral("yyyyMMdd"));
    // For 2024-10-05 this is Msg_20241005, the file that audioComesBackByteForByte checks for.
    const QString name = Storage::audioStoreName(day);
    // Opens Tabel3 through ABSDatabaseLog1 on the .dbe file in the folder for that day and line.
    st.pointWriter(st.Tabel3, st.ABSDatabaseLog1,
                   st.dirrecordfile(day.toString(Qt::ISODate), line) + name + ".dbe", name);
    st.Tabel3.append();
    st.Tabel3.setValue(QStringLiteral("C0"), id);
    st.Tabel3.setValue(QStringLiteral("C1"), audio);
    st.Tabel3.post();
    // The table is closed before its database.
    st.Tabel3.close();
    st.ABSDatabaseLog1.close();
}

void addRecords(Storage& st, int n) {
    // One transaction covers all the inserts.
    db::Transaction tx(st.ABSDatabase1);
    for (int i = 0; i < n; ++i)
        st.ABSDatabase1.exec(QStringLiteral("insert into \"Records\" (C3, CNP) values (?1, ?2)"),
                             {QString::number(i), QStringLiteral("2024%1").arg(i, 21, 10, QLatin1Char('0'))});
    tx.commit();
}

} // namespace

class TestStorage : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Native path of the member temporary folder, with a trailing separator; stores written by
    // earlier slots stay there for later ones.
    QString app() const { return native(tmp.path()) + S; }

private slots:
    // The day folder is Records/Year/month/Day_DD, and the store folder adds VMBox_ with the line
    // number; a number in parentheses wins and blanks around it are dropped. An invalid date gives
    // empty strings for both.
    void folders_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("store");
        QTest::newRow("october") << "2024-10-05"
                                 << "201"
                                 << "Records/Year_2024/Octomber/Day_05/"
                                 << "Records/Year_2024/Octomber/Day_05/VMBox_201/";
        QTest::newRow("november") << "2023-11-30"
                                  << "201 (202)"
                                  << "Records/Year_2023/Noiember/Day_30/"
                                  << "Records/Year_2023/Noiember/Day_30/VMBox_202/";
        QTest::newRow("only parenthesis") << "2024-01-01"
                                          << "(202)"
                                          << "Records/Year_2024/January/Day_01/"
                                          << "Records/Year_2024/January/Day_01/VMBox_202/";
        QTest::newRow("blanks inside") << "2024-12-31"
                                       << "7 ( 203 )"
                                       << "Records/Year_2024/December/Day_31/"
                                       << "Records/Year_2024/December/Day_31/VMBox_203/";
        QTest::newRow("month 13") << "2024-13-01"
                                  << "201"
                                  << ""
                                  << "";
        QTest::newRow("month 00") << "2024-00-01"
                                  << "201"
                                  << ""
                                  << "";
        QTest::newRow("not a date") << "garbage"
                                    << "201"
                                    << ""
                                    << "";
    }
    void folders() {
        QFETCH(QString, date);
        QFETCH(QString, line);
        QFETCH(QString, day);
        QFETCH(QString, store);
        Storage st(app());
        // Expected values are relative with '/' and are made absolute and native before comparing.
        QCOMPARE(st.dirrecord(date), day.isEmpty() ? QString() : app() + native(day));
        QCOMPARE(st.dirrecordfile(date, line), store.isEmpty() ? QString() : app() + native(store));
    }

    void audioComesBackByteForByte() {
        Storage st(app());
        // The trailing zero byte and the repeated 0x01 bytes check a binary round trip, not text.
        const QByteArray audio = QByteArray("RIFF") + QByteArray(50000, '\x01') + QByteArray(1, '\0');
        const QString id = QStringLiteral("2024100509070212345678");
        storeAudio(st, id, QStringLiteral("201"), audio);
        QVERIFY(
            QFile::exists(app() + native("Records/Year_2024/Octomber/Day_05/VMBox_201/Msg_20241005.dbe")));

        // get_file writes the audio to a new file under TempFolder named Temp_… with the given
        // extension.
        const QString temp = st.get_file(id, QStringLiteral("201"), QStringLiteral(".wav"));
        QVERIFY(temp.startsWith(st.TempFolder + QStringLiteral("Temp_")));
        QVERIFY(temp.endsWith(QStringLiteral(".wav")));
        QFile f(temp);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), audio);
        const QString second = st.get_file(id, QStringLiteral("201"), QStringLiteral(".wav"));
        // Each call creates a distinct file.
        QVERIFY(second != temp);

        // A row joined through a transfer finds its audio under the line in parentheses.
        QVERIFY(!st.get_file(id, QStringLiteral("300 (201)"), QStringLiteral(".wav")).isEmpty());

        const QString base = tmp.filePath(QStringLiteral("call"));
        // save_file appends the extension, so base becomes base.wav.
        QVERIFY(st.save_file(id, QStringLiteral("201"), QStringLiteral(".wav"), base));
        QVERIFY(QFile::exists(base + QStringLiteral(".wav")));
        QVERIFY(
            st.save_file(id, QStringLiteral("201"), QStringLiteral(".wav"), base + QStringLiteral(".wav")));
        QVERIFY(QFile::exists(base + QStringLiteral(".wav.wav")));
        // Reading does not leave the second log database connected.
        QVERIFY(!st.ABSDatabaseLog2.connected());
    }

    // Every row must yield an empty name from get_file and false from save_file.
    void missingAudioGivesNothing_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty id") << ""
                                  << "201";
        QTest::newRow("no store for that day") << "2024100609070212345678"
                                               << "201";
        QTest::newRow("no store for that line") << "2024100509070212345678"
                                                << "999";
        QTest::newRow("no such row") << "2024100509070299999999"
                                     << "201";
        QTest::newRow("short id") << "2024"
                                  << "201";
        QTest::newRow("quote in id") << "20241005' or '1'='1"
                                     << "201";
    }
    void missingAudioGivesNothing() {
        QFETCH(QString, id);
        QFETCH(QString, line);
        Storage st(app());
        storeAudio(st, QStringLiteral("2024100509070212345678"), QStringLiteral("201"), QByteArray("audio"));
        // Counts the temp files so the test can show a failed lookup leaves no new one behind.
        const int before = int(QDir(st.TempFolder).entryList(QDir::Files).size());
        QCOMPARE(st.get_file(id, line, QStringLiteral(".wav")), QString());
        QCOMPARE(int(QDir(st.TempFolder).entryList(QDir::Files).size()), before);
        const QString target = tmp.filePath(QStringLiteral("nothing"));
        QVERIFY(!st.save_file(id, line, QStringLiteral(".wav"), target));
        QVERIFY(!QFile::exists(target + QStringLiteral(".wav")));
    }

    void damagedAudioStoreIsRepairedNotLost() {
        Storage st(app());
        const QString id = QStringLiteral("2024020109070212345678");
        const QString path = st.dirrecordfile(QStringLiteral("2024-02-01"), QStringLiteral("301")) +
                             QStringLiteral("Msg_20240201.dbe");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a database");
        f.close();
        storeAudio(st, id, QStringLiteral("301"), QByteArray("wave"));
        // storeAudio set the bad file aside under a name containing ".damaged-" and wrote a new
        // store, so exactly one such file sits beside it.
        QCOMPARE(QDir(QFileInfo(path).absolutePath())
                     .entryList({QStringLiteral("*.damaged-*")}, QDir::Files)
                     .size(),
                 1);
        QVERIFY(!st.get_file(id, QStringLiteral("301"), QStringLiteral(".wav")).isEmpty());
    }

    // PackTable acts only when the row count reaches 1.5 × MonitorRows, rounded half to even, and
    // then keeps MonitorRows rows. With 200, the bound is 300: 299 rows stay and 300 drop to 200.
    // Each call removes at most 1001 rows, so 2000 gives 999, then 200. With 3 the bound 4.5
    // rounds to 4, so 4 rows pack to 3 and 3 rows stay; with 1 the bound 1.5 rounds to 2.
    void packTable_data() {
        QTest::addColumn<int>("monitorRows");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("afterFirst");
        QTest::addColumn<int>("afterSecond");
        QTest::newRow("below 1.5x") << 200 << 299 << 299 << 299;
        QTest::newRow("at 1.5x") << 200 << 300 << 200 << 200;
        QTest::newRow("at most 1001 per call") << 200 << 2000 << 999 << 200;
        QTest::newRow("one row kept, 2 rows") << 1 << 2 << 1 << 1;
        QTest::newRow("three kept, 4 rows (half to even)") << 3 << 4 << 3 << 3;
        QTest::newRow("three kept, 3 rows") << 3 << 3 << 3 << 3;
    }
    void packTable() {
        QFETCH(int, monitorRows);
        QFETCH(int, rows);
        QFETCH(int, afterFirst);
        QFETCH(int, afterSecond);
        QTemporaryDir dir;
        // A fresh folder for each row, so the records table starts empty.
        Storage st(native(dir.path()) + S);
        QDir().mkpath(st.DataFolder);
        st.ABSDatabase1.open();
        // The records table is created directly, since no writer runs in this test.
        db::createTable(st.ABSDatabase1, QStringLiteral("Records"), Storage::callLogFields());
        addRecords(st, rows);
        st.MonitorRows = monitorRows;
        // Ordered by CNP, so the oldest rows come first.
        st.ClientDataSet1.setSql(QStringLiteral("select * from \"Records\" order by CNP"));
        st.ClientDataSet1.open();
        st.PackTable();
        QCOMPARE(st.ClientDataSet1.recordCount(), afterFirst);
        // The newest rows stay, and the grid stands on the last one.
        QCOMPARE(st.ClientDataSet1.recNo(), afterFirst);
        QCOMPARE(st.ClientDataSet1.text(QStringLiteral("C3")), QString::number(rows - 1));
        st.PackTable();
        QCOMPARE(st.ABSDatabase1.scalar(QStringLiteral("select count(*) from \"Records\"")).toInt(),
                 afterSecond);
        // C3+0 makes the minimum numeric. It equals rows − afterSecond because the oldest rows
        // went; e.g. with 2000 rows and 200 kept, the smallest C3 left is 1800.
        QCOMPARE(st.ABSDatabase1.scalar(QStringLiteral("select min(C3+0) from \"Records\"")).toInt(),
                 rows - afterSecond);
    }

    void filterRowsGoToMemoryTemp() {
        QTemporaryDir dir;
        Storage st(native(dir.path()) + S);
        QDir().mkpath(st.DataFolder);
        st.ABSDatabase1.open();
        const QDate day(2024, 10, 5);
        // The day log for 2024-10-05; the select below shows its table is Rec_20241005.
        const QString log =
            st.dirrecord(QStringLiteral("2024-10-05")) + Storage::dayLogName(day) + QStringLiteral(".dbe");
        st.pointWriter(st.Tabel1, st.ABSDatabaseLog1, log, Storage::dayLogName(day));
        for (const char* ext : {"201", "202", "201"}) {
            st.Tabel1.append();
            st.Tabel1.setValue(QStringLiteral("C1"), day);
            st.Tabel1.setValue(QStringLiteral("C3"), QString::fromLatin1(ext));
            // keys::CodRec supplies each row's CNP.
            st.Tabel1.setValue(QStringLiteral("CNP"), keys::CodRec());
            st.Tabel1.post();
        }
        st.Tabel1.close();
        st.ABSDatabaseLog1.close();

        // ABSDatabaseRaport now reads the day log.
        QVERIFY(st.pointDatabase(st.ABSDatabaseRaport, log));
        const QString select = QStringLiteral("Select * from \"Rec_20241005\"");
        // "none" matches no row, so nothing is copied.
        st.Adaugadate({select, QStringLiteral("where C3=?1")}, {QStringLiteral("none")});
        st.ABSDatabase1.attachMemory();
        // No row has been copied yet, so TBTemporar has not been created.
        QVERIFY(!st.TBTemporar.exists());
        st.Adaugadate({select, QStringLiteral("where C3=?1")}, {QStringLiteral("201")});
        // The second call appends rather than replaces: two rows for 201 and one for 202 make 3.
        st.Adaugadate({select, QStringLiteral("where C3=?1")}, {QStringLiteral("202")});
        QVERIFY(st.TBTemporar.exists());
        st.TBTemporar.open();
        QCOMPARE(st.TBTemporar.recordCount(), 3);
        // C1 comes back as a date, not as text.
        QCOMPARE(st.TBTemporar.value(QStringLiteral("C1")).toDate(), day);
        // The report query is closed after copying.
        QVERIFY(!st.QrRaport.active());
        // Pointing at a file that does not exist fails.
        QVERIFY(!st.pointDatabase(st.ABSDatabaseRaport, log + QStringLiteral(".missing")));
    }

    void routinesWithoutCallers() {
        QCOMPARE(Storage::sqldate(QDate(2024, 3, 9)), QStringLiteral("2024-03-09"));
        // Keeps only the digits: "a1b2c3" gives 123.
        QCOMPARE(Storage::Vernum(QStringLiteral("a1b2c3")), 123);
        QCOMPARE(Storage::Vernum(QStringLiteral("none")), 0);
        // A 14-digit number gives 0 instead of a value.
        QCOMPARE(Storage::Vernum(QStringLiteral("99999999999999")), 0);
        QCOMPARE(Storage::Verluna(QStringLiteral("SEPT")), QStringLiteral("09"));
        QCOMPARE(Storage::Verluna(QStringLiteral("DECEMBER")), QStringLiteral("12"));
        // Lowercase "dec" gives "01", not "12", so the match depends on case.
        QCOMPARE(Storage::Verluna(QStringLiteral("dec")), QStringLiteral("01"));
        QCOMPARE(Storage::IDLinie(QStringLiteral("42")), 42);
        // Any non-digit makes the result -1.
        QCOMPARE(Storage::IDLinie(QStringLiteral("4x")), -1);
        QCOMPARE(Storage::luna(QStringLiteral("10")), QStringLiteral("October"));
        // A month number above 12 gives an empty string.
        QCOMPARE(Storage::luna(QStringLiteral("13")), QString());
        // Gives a relative native path with a trailing separator.
        QCOMPARE(Storage::calcluna(QStringLiteral("2024-11-02")), native("Year_2024/Noiember/"));
        QCOMPARE(Storage::MonthName.size(), 12);
        const QString file = tmp.filePath(QStringLiteral("size.bin"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1500000, 'a'));
        f.close();
        // 1500000 bytes give 1.5, so the size is divided by 1,000,000; a file that does not exist
        // gives 0.0.
        QCOMPARE(Storage::Dimensiunefisier(file), 1.5);
        QCOMPARE(Storage::Dimensiunefisier(file + QStringLiteral("x")), 0.0);
    }
};

// QTEST_MAIN supplies main and runs every slot of TestStorage.
QTEST_MAIN(TestStorage)
#include "test_storage.moc"
