// Filter and export figures. A year of day logs (365 days of 2,000 calls) is generated, and the
// filter run over the whole year with a number condition that keeps about 1% of the calls is
// timed against the same query on one file holding every call with the same indexes. Then 1,000
// recordings of 60 s (8 kHz, 16-bit) are exported from their audio stores and the rate compared
// with a plain copy of the same files.

#include "core/appcontext.h"
#include "core/callviews.h"
#include "core/export.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace {

// 365 days of 2,000 calls give 730,000 rows, both spread over the day logs and held in the merged
// file. The line at 193 prints this total next to the row counts the two queries return.
constexpr int kDays = 365;
constexpr int kCallsPerDay = 2000;
// With 1,000 recordings over 10 lines, each line gets 100. kRecordings must stay a multiple of
// kLines, or the loop at 210 writes fewer recordings than kRecordings.
constexpr int kRecordings = 1000;
constexpr int kLines = 10;
const QDate kFirstDay(2023, 1, 1);
// These digits are written into about 1 in 100 generated numbers. The same string is then used as
// the filter's number condition.
const QString kNeedle = QStringLiteral("5555");

// Prints one "METRIC name value unit" line with one decimal. stdout is flushed at once, so a
// process reading the pipe gets each figure as soon as it is printed.
void metric(const char* name, double value, const char* unit) {
    std::printf("METRIC %s %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Builds thirteen positional placeholders ?1..?13, in the same order as the 13 values of a
// dayCalls row and of the Records rows inserted at 219. The table name goes through
// db::quoteIdent.
QString insertSql(const QString& table) {
    return QStringLiteral("INSERT INTO %1 (C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11,C12,CNP) "
                          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)")
        .arg(db::quoteIdent(table));
}

// One day's calls; about 1% carry the searched digits.
QList<QVariantList> dayCalls(const QDate& day, QRandomGenerator& rng, int& serial) {
    QList<QVariantList> rows;
    rows.reserve(kCallsPerDay);
    for (int i = 0; i < kCallsPerDay; ++i) {
        // Each number is "07" followed by 8 zero-padded digits, so it always has 10 characters.
        // For example, 4321 gives "0700004321".
        QString number = QStringLiteral("07%1").arg(rng.bounded(100000000), 8, 10, QLatin1Char('0'));
        // bounded(100) is 0 for about 1 in 100 calls, so about 20 a day and 7,300 in the year.
        // replace(3, 4) overwrites characters 3 to 6 and keeps the length: "0700004321" becomes
        // "0705555321".
        if (rng.bounded(100) == 0)
            number.replace(3, 4, kNeedle);
        // Call times are spread evenly over the day as i*86399/2000 seconds. Call 1000 is at
        // 11:59:59 and call 1999 is at 23:59:15.
        const QTime time = QTime(0, 0).addSecs(int(qint64(i) * 86399 / kCallsPerDay));
        // About half the calls are recorded. Unrecorded calls get empty strings as their 7th and
        // 9th values.
        const bool recorded = rng.bounded(2) == 0;
        // The values follow the column order of insertSql. A recorded call's 9th value is 22
        // characters: date, time and i%10000 padded to 8. The last value is serial padded to 25
        // digits; serial keeps counting across days, so it runs from 1 to 730,000 over the year.
        rows << QVariantList{day,
                             time,
                             QString::number(200 + rng.bounded(100)),
                             number,
                             QStringLiteral("T%1").arg(rng.bounded(30)),
                             QStringLiteral("00:01:10"),
                             recorded ? QStringLiteral("00:01:12") : QString(),
                             QStringLiteral("Iesire"),
                             recorded ? day.toString("yyyyMMdd") + time.toString("hhmmss") +
                                            QStringLiteral("%1").arg(i % 10000, 8, 10, QLatin1Char('0'))
                                      : QString(),
                             QString::number(rng.bounded(10)),
                             false,
                             QStringLiteral(".wav"),
                             QStringLiteral("%1").arg(++serial, 25, 10, QLatin1Char('0'))};
    }
    return rows;
}

// All of a day's rows go in under one transaction, so a single commit covers the 2,000 inserts.
void insertAll(db::Database& database, const QString& table, const QList<QVariantList>& rows) {
    // The SQL text is built once and reused for every row.
    const QString sql = insertSql(table);
    db::Transaction tx(database);
    for (const QVariantList& r : rows)
        database.exec(sql, r);
    tx.commit();
}

// A 60 s tone; seed makes each recording's first samples differ.
QByteArray waveOf60s(quint32 seed) {
    // The lambda runs only on the first call and builds the 60 s tone. Its data is 60*8000*2 =
    // 960,000 bytes, plus a 44-byte header. Later calls only copy the result.
    static const QByteArray tone = [] {
        const int dataBytes = 60 * 8000 * 2;
        QByteArray w(44 + dataBytes, '\0');
        char* p = w.data();
        // WAV header fields are little-endian, so both helpers write the value at a byte offset in
        // that order.
        const auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, p + at); };
        const auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, p + at); };
        memcpy(p, "RIFF", 4);
        // The RIFF size is the file size minus the 8 bytes of "RIFF" and the size field itself: 36
        // + 960,000 = 960,036.
        put32(4, quint32(36 + dataBytes));
        memcpy(p + 8, "WAVEfmt ", 8);
        // These are the fmt chunk fields in order: chunk length 16, format 1 (PCM), 1 channel,
        // 8000 Hz, byte rate 8000*2 = 16,000, block align 2, and 16 bits per sample.
        put32(16, 16);
        put16(20, 1);
        put16(22, 1);
        put32(24, 8000);
        put32(28, 16000);
        put16(32, 2);
        put16(34, 16);
        memcpy(p + 36, "data", 4);
        put32(40, quint32(dataBytes));
        // Writes 480,000 samples of a 440 Hz sine with amplitude 8000, well inside the 16-bit
        // range. The qint16 to quint16 cast keeps the bit pattern of negative samples.
        for (int i = 0; i < dataBytes / 2; ++i)
            put16(44 + 2 * i, quint16(qint16(8000 * std::sin(2 * M_PI * 440.0 * i / 8000.0))));
        return w;
    }();
    // The copy keeps the shared header and samples. The seed then overwrites the first 4 data
    // bytes, so each recording differs only in its first two samples.
    QByteArray w = tone;
    qToLittleEndian(seed, w.data() + 44);
    return w;
}

// Runs fn rounds times and returns the element at index size/2 after sorting; with 5 rounds that
// is the third fastest. rounds must be at least 1, or at() reads past an empty list.
template <typename F> double medianMs(int rounds, F&& fn) {
    QList<double> ms;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        fn();
        ms << double(t.nsecsElapsed()) / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return ms.at(ms.size() / 2);
}

// Sums the sizes of the regular files directly inside folder, without going into subfolders. This
// byte total is what both rates are computed from.
qint64 folderBytes(const QString& folder) {
    qint64 n = 0;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files))
        n += fi.size();
    return n;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // QTemporaryDir removes the folder when tmp goes out of scope at the end of main.
    QTemporaryDir tmp;
    AppContext ctx(QDir::toNativeSeparators(tmp.path()) + QDir::separator());
    Storage& st = ctx.storage;
    // The Records table is created empty here; only the recording part at 219 fills it.
    QDir().mkpath(st.DataFolder);
    st.ABSDatabase1.open();
    db::createTable(st.ABSDatabase1, QStringLiteral("Records"), Storage::callLogFields());
    db::rawKey();

    // A year of day logs, and the same calls in one file with the same indexes.
    QElapsedTimer gen;
    gen.start();
    db::Database merged;
    // This single file receives every call of the year in one table, Rec_2023.
    merged.setFileName(tmp.filePath(QStringLiteral("Year.dbe")));
    merged.open();
    const QString mergedTable = QStringLiteral("Rec_2023");
    db::createTable(merged, mergedTable, Storage::callLogFields());
    // A fixed seed makes every run generate the same calls, so figures can be compared across
    // runs.
    QRandomGenerator rng(2023);
    int serial = 0;
    for (int d = 0; d < kDays; ++d) {
        const QDate day = kFirstDay.addDays(d);
        const QString name = Storage::dayLogName(day);
        // Each day's rows are generated once and written to both the day log and the merged table,
        // so the two queries see the same data.
        const QList<QVariantList> rows = dayCalls(day, rng, serial);
        // pointWriter is used only to reach the day's file. Tabel1 is closed at once, and the rows
        // go in as plain SQL on ABSDatabaseLog1. That connection is then closed before the next
        // day points it at another file.
        st.pointWriter(st.Tabel1, st.ABSDatabaseLog1, st.dirrecord(Storage::sqldate(day)) + name + ".dbe",
                       name);
        st.Tabel1.close();
        insertAll(st.ABSDatabaseLog1, name, rows);
        st.ABSDatabaseLog1.close();
        insertAll(merged, mergedTable, rows);
    }
    // Built after the load, which gives the same indexes sooner than growing them row by row.
    Storage::createCallIndexes(merged, mergedTable);
    std::fprintf(stderr, "year generated in %.1f s\n", double(gen.elapsed()) / 1000);

    // Both date pairs cover the whole year, from the first day to the first day plus 364, and the
    // number condition is kNeedle.
    FilterCriteria c;
    c.FilterFromDate = c.firstDay = kFirstDay;
    c.FilterToDate = c.lastDay = kFirstDay.addDays(kDays - 1);
    c.number = kNeedle;
    CallViews views(ctx);
    int yearRows = 0;
    const double yearMs = medianMs(5, [&] {
        views.runFilter(c);
        // The year filter's result count is read from ClientDataSet1 after each run.
        yearRows = st.ClientDataSet1.recordCount();
    });
    db::Query one;
    one.setDatabase(&merged);
    one.setFieldDefs(Storage::callLogFields());
    int mergedRows = 0;
    const double mergedMs = medianMs(5, [&] {
        // The SQL is built inside the timed lambda, so building it counts toward the merged
        // figure. The lines are joined with CRLF, and the ordering by c1, c2, c3 is appended.
        const SqlText sql = CallViews::filterDaySql(mergedTable, c);
        // The query is closed before setSql. In the first round it has not been opened yet.
        one.close();
        one.setSql(sql.lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\nOrder by c1,c2,c3"),
                   sql.params);
        one.open();
        // last() moves to the final row, so the timed work covers reading the result and not only
        // opening it.
        one.last();
        mergedRows = one.recordCount();
    });
    one.close();
    merged.close();
    // Both counts should be near 7,300, since about 20 calls a day over 365 days carry the digits.
    std::fprintf(stderr, "filter rows: year %d, one file %d of %d\n", yearRows, mergedRows,
                 kDays * kCallsPerDay);
    metric("filter_year_ms", yearMs, "ms");
    metric("merged_query_ms", mergedMs, "ms");
    st.ClientDataSet1.close();

    // 1,000 recordings of 60 s over ten lines of one day, and their calls in Records.
    gen.restart();
    // Recordings are timed every 30 s from 08:00: n = 0 is at 08:00:00 and n = 999 is at 16:19:30.
    const QDate day(2024, 2, 1);
    {
        // This transaction on the main database covers all 1,000 Records inserts and commits once
        // after the last line. Each line's audio store gets its own inner transaction.
        db::Transaction tx(st.ABSDatabase1);
        for (int line = 0; line < kLines; ++line) {
            // Extensions run from 201 to 210.
            const QString ext = QString::number(201 + line);
            // The store name depends only on the day. Each line's file differs through
            // dirrecordfile(date, ext).
            const QString name = Storage::audioStoreName(day);
            st.pointWriter(st.Tabel3, st.ABSDatabaseLog1,
                           st.dirrecordfile(Storage::sqldate(day), ext) + name + ".dbe", name);
            db::Transaction audioTx(st.ABSDatabaseLog1);
            for (int i = 0; i < kRecordings / kLines; ++i) {
                // n = line*100 + i runs from 0 to 999 without gaps. It drives the time, id, number
                // and serial of each recording.
                const int n = line * (kRecordings / kLines) + i;
                const QTime time = QTime(8, 0).addSecs(n * 30);
                // The id has 22 characters: date, time and n padded to 8. The same string is the
                // audio row's C0 and the 9th value of the call's Records row.
                const QString id = day.toString("yyyyMMdd") + time.toString("hhmmss") +
                                   QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
                st.Tabel3.append();
                st.Tabel3.setValue(QStringLiteral("C0"), id);
                // Each blob is 960,044 bytes, so the 1,000 recordings hold about 960 MB.
                st.Tabel3.setValue(QStringLiteral("C1"), waveOf60s(quint32(n)));
                st.Tabel3.post();
                st.ABSDatabase1.exec(insertSql(QStringLiteral("Records")),
                                     {day, time, ext, QStringLiteral("0721%1").arg(n), QStringLiteral("T01"),
                                      QStringLiteral("00:01:00"), QStringLiteral("00:01:00"),
                                      QStringLiteral("Intrare"), id, QStringLiteral("1"), false,
                                      QStringLiteral(".wav"),
                                      QStringLiteral("%1").arg(n, 25, 10, QLatin1Char('0'))});
            }
            // The line's audio is committed before its table and database are closed, so the next
            // line can point ABSDatabaseLog1 at its own file.
            audioTx.commit();
            st.Tabel3.close();
            st.ABSDatabaseLog1.close();
        }
        tx.commit();
    }
    std::fprintf(stderr, "recordings generated in %.1f s\n", double(gen.elapsed()) / 1000);

    // Export and copy alternate over three rounds, each into empty folders, and the medians are
    // reported: the machine's write-back varies more between rounds than the two differ.
    views.openMonitor();
    CallExport exporter(ctx);
    const QString exportDir = tmp.filePath(QStringLiteral("export"));
    const QString copyDir = tmp.filePath(QStringLiteral("copy"));
    QList<double> exportRates, copyRates;
    // Three rounds give three rates of each kind. After sorting, element 1 is the median.
    for (int round = 0; round < 3; ++round) {
        // Both folders are removed and recreated, so each round writes new files and folderBytes
        // counts only this round.
        QDir(exportDir).removeRecursively();
        QDir(copyDir).removeRecursively();
        QDir().mkpath(exportDir);
        QDir().mkpath(copyDir);
        // Each timing starts with no dirty pages left from before, so neither pays for the other.
        ::sync();
        QElapsedTimer t;
        t.start();
        // The written count is only printed. The rate uses the bytes actually found in the folder.
        const int written = exporter.run(st.ClientDataSet1, exportDir);
        const double exportS = double(t.nsecsElapsed()) / 1e9;
        const qint64 bytes = folderBytes(exportDir);
        // The copy works from the names the export left, so it handles exactly the exported files.
        const QStringList names = QDir(exportDir).entryList(QDir::Files);
        ::sync();
        t.restart();
        // The copy result is ignored. A failed copy shows up as fewer bytes in copyDir rather than
        // stopping the run.
        for (const QString& n : names)
            QFile::copy(exportDir + QLatin1Char('/') + n, copyDir + QLatin1Char('/') + n);
        const double copyS = double(t.nsecsElapsed()) / 1e9;
        const qint64 copied = folderBytes(copyDir);
        std::fprintf(stderr, "round %d: exported %d files, %.1f MB in %.2f s; copied %.1f MB in %.2f s\n",
                     round + 1, written, double(bytes) / 1e6, exportS, double(copied) / 1e6, copyS);
        // Rates are in decimal megabytes per second; for example, 960 MB in 4 s gives 240 MB/s.
        exportRates << double(bytes) / 1e6 / exportS;
        copyRates << double(copied) / 1e6 / copyS;
    }
    std::sort(exportRates.begin(), exportRates.end());
    std::sort(copyRates.begin(), copyRates.end());
    metric("export_mb_s", exportRates.at(1), "MB/s");
    metric("copy_mb_s", copyRates.at(1), "MB/s");
    return 0;
}
