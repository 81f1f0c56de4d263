// Storage figures: opening a day log with the raw key against a passphrase, appending one call
// row through the writer sequence, and the 30-row search for a line's latest unrecorded calls
// on day logs of growing size.

#include "benchsupport.h"

#include "core/keys.h"
#include "core/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

// Spreads n rows over the day as i*86399/n seconds; for example, i = 500 and n = 1,000 give
// 11:59:59. qMax(1, n) keeps n = 0 from dividing by zero.
QTime timeOfRow(int i, int n) {
    return QTime(0, 0).addSecs(int((qint64(i) * 86399) / qMax(1, n)));
}

void fillDayLog(Storage& st, const QDate& day, int n) {
    const QString path = st.dirrecord(day.toString(Qt::ISODate)) + Storage::dayLogName(day) + ".dbe";
    // timeOfRow is called twice with the same arguments, so the 2nd value and the time given to
    // keys::CodMesaj are the same.
    bench::fillDayLog(st, path, day, n, [&day, n](int i, QRandomGenerator& rng) {
        const bool recorded = rng.bounded(2) == 0;
        return QVariantList{day,
                            timeOfRow(i, n),
                            QString::number(200 + rng.bounded(200)),
                            QStringLiteral("07%1").arg(rng.bounded(100000000)),
                            QString::number(rng.bounded(30)),
                            QStringLiteral("00:01:10"),
                            recorded ? QStringLiteral("00:01:12") : QString(),
                            QStringLiteral("Iesire"),
                            recorded ? keys::CodMesaj(day, timeOfRow(i, n)) : QString(),
                            QString::number(1 + rng.bounded(9)),
                            false,
                            QStringLiteral(".wav"),
                            keys::CodRec()};
    });
}

// Returns the mean time per round, not a median. Each round reopens the day log through
// pointDatabase and closes it afterwards, so opening the file counts toward the search time.
double searchMs(Storage& st, const QDate& day, int rounds) {
    const QString name = Storage::dayLogName(day);
    // Selects rows with C2 up to ?1, C10 in '1', '2' or '3', C9 NULL and C3 equal to ?2, newest C2
    // first, at most 30.
    const QString sql =
        QStringLiteral("Select * From %1\r\nWhere (C2<=?1) and (C10 in ('1','2','3')) and (C9 is NULL) "
                       "and (C3=?2)\r\nOrder by C2 DESC limit 30")
            .arg(db::quoteIdent(name));
    QElapsedTimer t;
    t.start();
    int found = 0;
    for (int r = 0; r < rounds; ++r) {
        st.pointDatabase(st.ABSDatabaseLog3, st.dirrecord(day.toString(Qt::ISODate)) + name + ".dbe");
        // The time moves 7 s per round from 12:00. The line cycles through 200 to 399, the same
        // range fillDayLog draws from.
        st.QrCauta.setSql(sql, {QTime(12, 0).addSecs(r * 7), QString::number(200 + r % 200)});
        st.QrCauta.open();
        found += st.QrCauta.recordCount();
        st.QrCauta.close();
        st.ABSDatabaseLog3.close();
    }
    // found totals the rows of all rounds. A zero only prints a warning; the time is still
    // returned.
    if (found == 0)
        std::fprintf(stderr, "search found nothing\n");
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

// Each round opens the file, sets the key and reads sqlite_master, so the key is used on a real
// read. Return codes are not checked, and the result is the mean ms per open.
double openMs(const QString& path, const QByteArray& keyPragma, int rounds) {
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < rounds; ++r) {
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &h);
        sqlite3_exec(h, keyPragma.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(h, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    Storage st(QDir::toNativeSeparators(tmp.path()) + QDir::separator());
    db::rawKey();

    // Open with the raw key against a passphrase (the engine derives its key on every open).
    const QDate first(2024, 1, 1);
    // These 1,000 rows serve both the open test and the append test at 707.
    fillDayLog(st, first, 1000);
    const QString rawFile = st.dirrecord(QStringLiteral("2024-01-01")) + Storage::dayLogName(first) + ".dbe";
    // The key goes in as hex inside x'...'.
    const QByteArray rawPragma = "PRAGMA key = \"x'" + db::rawKey().toHex() + "'\";";
    const QString passFile = tmp.filePath(QStringLiteral("pass.dbe"));
    {
        // A separate one-row file keyed with the passphrase, used as the comparison file for
        // openMs.
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(passFile).constData(), &h);
        const QByteArray pragma = "PRAGMA key = '" + db::password().toUtf8() + "';";
        sqlite3_exec(h, pragma.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(h, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    bench::metric("open_daylog_rawkey_ms", openMs(rawFile, rawPragma, 200), "ms");
    bench::metric("open_daylog_passphrase_ms",
                  openMs(passFile, "PRAGMA key = '" + db::password().toUtf8() + "';", 10), "ms");

    // One call row through the writer sequence: point, append, post, close.
    {
        // Each of the 300 rounds runs the full point, append, post and close sequence. The figure
        // therefore includes opening and closing the file, and the first day log gains 300 rows.
        const int rounds = 300;
        const QString name = Storage::dayLogName(first);
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < rounds; ++r) {
            st.pointWriter(st.Tabel1, st.ABSDatabaseLog1, rawFile, name);
            st.Tabel1.append();
            st.Tabel1.setValue(QStringLiteral("C1"), first);
            st.Tabel1.setValue(QStringLiteral("C2"), QTime(10, 0));
            st.Tabel1.setValue(QStringLiteral("C3"), QStringLiteral("201"));
            st.Tabel1.setValue(QStringLiteral("CNP"), keys::CodRec());
            st.Tabel1.post();
            st.Tabel1.close();
            st.ABSDatabaseLog1.close();
        }
        bench::metric("append_call_ms", double(t.nsecsElapsed()) / 1e6 / rounds, "ms");
    }

    // Days 2, 3 and 4 get 1,000, 10,000 and 100,000 rows.
    const int sizes[] = {1000, 10000, 100000};
    for (int i = 0; i < 3; ++i) {
        const QDate day = first.addDays(i + 1);
        fillDayLog(st, day, sizes[i]);
        // A 20-round warm-up whose result is discarded, so only the 200-round run is reported.
        searchMs(st, day, 20);
        bench::metric("search_30_ms@" + QByteArray::number(sizes[i]), searchMs(st, day, 200), "ms");
    }
    return 0;
}
