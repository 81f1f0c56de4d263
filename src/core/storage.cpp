/*
 * Sets up the program's storage: the field layouts of its tables, the binding of each dataset to
 * one of several database handles, and the folders under the application folder. Calls and audio
 * of each day live in their own files, named Rec_ and Msg_ plus the date, under Records in year,
 * month and day folders with a VMBox_ folder per line. pointWriter and pointReader retarget a
 * shared handle and table to such a file. readAudio points Tabel4 at one, extracts a blob and
 * closes both again. PackTable trims Records, and Adaugadate gathers query rows into the in-memory
 * Temp table.
 */
#include "core/storage.h"

#include "core/keys.h"
#include "core/logging.h"

#include "platform/formats/formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <ctime>

using db::field;
using db::FieldDef;
using db::FieldKind;

// Folder names of the months, at index month - 1, used by dirrecord and calcluna. Changing one
// changes the paths searched, so existing folders for that month would no longer be found.
const QStringList Storage::MonthName = {
    QStringLiteral("January"),  QStringLiteral("February"), QStringLiteral("March"),
    QStringLiteral("April"),    QStringLiteral("May"),      QStringLiteral("June"),
    QStringLiteral("July"),     QStringLiteral("August"),   QStringLiteral("September"),
    QStringLiteral("Octomber"), QStringLiteral("Noiember"), QStringLiteral("December")};

namespace {

// Milliseconds of CLOCK_MONOTONIC, which counts from an unspecified start and never goes back, so
// the value only serves to make names. For example, 5 s and 2,500,000 ns give 5002.
quint64 tickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1000000;
}

} // namespace

// The call-record layout, C1 to C12 and CNP. The constructor gives it to eight datasets, so any
// change here reaches all of them.
QList<FieldDef> Storage::callLogFields() {
    QList<FieldDef> f = {
        field(QStringLiteral("C1"), FieldKind::Date, 0, QStringLiteral("Data"), 15),
        field(QStringLiteral("C2"), FieldKind::Time, 0, QStringLiteral("Ora"), 12),
        field(QStringLiteral("C3"), FieldKind::String, 15, QStringLiteral("Interior"), 15),
        field(QStringLiteral("C4"), FieldKind::String, 25, QStringLiteral("Numar format / CLIP"), 32),
        field(QStringLiteral("C5"), FieldKind::String, 10, QStringLiteral("Trunchi"), 15),
        field(QStringLiteral("C6"), FieldKind::String, 15, QStringLiteral("Durata conversatie"), 22),
        field(QStringLiteral("C7"), FieldKind::String, 15, QStringLiteral("Durata inregistrare"), 22),
        field(QStringLiteral("C8"), FieldKind::String, 25, QStringLiteral("Tip apel"), 15),
        field(QStringLiteral("C9"), FieldKind::String, 25, QStringLiteral("ID Recording"), 0, false),
        field(QStringLiteral("C10"), FieldKind::String, 10, QStringLiteral("Tip"), 0, false),
        field(QStringLiteral("C11"), FieldKind::Boolean, 0, QStringLiteral("Voice"), 0, false),
        field(QStringLiteral("C12"), FieldKind::String, 10, QStringLiteral("Extensia"), 0, false),
        field(QStringLiteral("CNP"), FieldKind::String, 25, QString(), 0, false),
    };
    // Index 7 is C8. The index counts from C1, so inserting a field before it moves this alignment
    // to another column.
    f[7].alignment = Qt::AlignRight;
    return f;
}

QList<FieldDef> Storage::usersFields() {
    return {
        field(QStringLiteral("C0"), FieldKind::String, 50, QStringLiteral("Utilizator")),
        field(QStringLiteral("C1"), FieldKind::String, 50, QStringLiteral("Parolă"), 0, false),
        field(QStringLiteral("C2"), FieldKind::String, 20, QStringLiteral("Tip Utilizator")),
        field(QStringLiteral("C3"), FieldKind::String, 50, QStringLiteral("Nume Utilizator")),
        field(QStringLiteral("C4"), FieldKind::String, 20, QStringLiteral("Interior")),
        field(QStringLiteral("C5"), FieldKind::Boolean, 0, QStringLiteral("Utilizator distant")),
        field(QStringLiteral("CNP"), FieldKind::String, 25, QString(), 0, false),
    };
}

QList<FieldDef> Storage::linesFields() {
    QList<FieldDef> f = {
        field(QStringLiteral("C0"), FieldKind::String, 50, QStringLiteral("Nume linie")),
        field(QStringLiteral("C1"), FieldKind::String, 15, QStringLiteral("Număr linie")),
        field(QStringLiteral("C2"), FieldKind::Integer, 0, QStringLiteral("Numar Device")),
        field(QStringLiteral("C3"), FieldKind::Integer, 0, QStringLiteral("Linie device")),
        field(QStringLiteral("C4"), FieldKind::Boolean, 0, QStringLiteral("Trunchi")),
        field(QStringLiteral("CNP"), FieldKind::String, 25, QString(), 0, false),
    };
    f[2].displayFormat = QStringLiteral("Device 0");
    f[2].editFormat = QStringLiteral("0");
    f[3].displayFormat = QStringLiteral("Linia 0");
    f[3].editFormat = QStringLiteral("0");
    return f;
}

QList<FieldDef> Storage::mailboxFields() {
    QList<FieldDef> f = {
        field(QStringLiteral("C0"), FieldKind::String, 50, QStringLiteral("Nume")),
        field(QStringLiteral("C1"), FieldKind::String, 15, QStringLiteral("Număr interior VM")),
        field(QStringLiteral("C1n"), FieldKind::String, 100, QStringLiteral("Număr interior Kavro")),
        field(QStringLiteral("C2"), FieldKind::Integer, 0, QStringLiteral("Număr maxim mesaje")),
        field(QStringLiteral("C3"), FieldKind::Float, 0, QStringLiteral("Capacitate mailbox")),
        field(QStringLiteral("C4"), FieldKind::Integer, 0, QStringLiteral("Numar mesaje")),
        field(QStringLiteral("C5"), FieldKind::Float, 0, QStringLiteral("Spatiu ocupat")),
        field(QStringLiteral("C6"), FieldKind::String, 250, QStringLiteral("Notificare pe e-mail")),
        field(QStringLiteral("C7"), FieldKind::String, 250, QStringLiteral("Notificare pe SMS")),
        field(QStringLiteral("CNP"), FieldKind::String, 25, QString(), 0, false),
    };
    // The indexes count C1n, so 3 and 5 are the Integer fields C2 and C4, and 4 and 6 below are
    // the Float fields C3 and C5.
    for (int i : {3, 5}) {
        f[i].displayFormat = QStringLiteral("0 Mesaje");
        f[i].editFormat = QStringLiteral("0");
    }
    for (int i : {4, 6}) {
        f[i].displayFormat = QStringLiteral("0.00 MB");
        f[i].editFormat = QStringLiteral("0.00");
    }
    return f;
}

QList<FieldDef> Storage::audioFields() {
    return {
        field(QStringLiteral("C0"), FieldKind::String, 25, QStringLiteral("ID Inregistrare")),
        field(QStringLiteral("C1"), FieldKind::Blob, 0, QStringLiteral("Fisier atasat")),
    };
}

QList<FieldDef> Storage::translateFields() {
    return {
        field(QStringLiteral("C0"), FieldKind::String, 10, QStringLiteral("ID")),
        field(QStringLiteral("C1"), FieldKind::Memo, 0, QString(), 0, false),
    };
}

// Every folder ends in the native separator, so file names are appended with no separator of their
// own. An application folder given with or without a trailing separator gives the same paths.
Storage::Storage(const QString& appFolder, QObject* parent) : QObject(parent) {
    AppFolder = QDir::toNativeSeparators(appFolder);
    if (!AppFolder.endsWith(QDir::separator()))
        AppFolder += QDir::separator();
    const QChar sep = QDir::separator();
    DataFolder = AppFolder + QStringLiteral("Data") + sep;
    RecordsFolder = AppFolder + QStringLiteral("Records") + sep;
    MessagesFolder = AppFolder + QStringLiteral("Messages") + sep;
    TempFolder = AppFolder + QStringLiteral("Temp") + sep;

    ABSDatabase1.setFileName(DataFolder + QStringLiteral("MainDatabase.dbe"));
    ABSDatabase1.setWriteAheadLog(true);
    ABSDatabase1.setKeepUnreadable(true);
    ABSDatabaseRaport.setMultiUser(false);

    const QList<FieldDef> calls = callLogFields();
    struct Binding {
        db::Dataset* ds;
        db::Database* database;
        QList<FieldDef> fields;
    };
    // Several datasets share one handle. ABSDatabaseLog1, Log2 and Log3 are each pointed at a
    // day's file before use. Parametri gets no field list.
    const Binding bindings[] = {
        {&Parametri, &ABSDatabase1, {}},
        {&Traducere, &ABSDatabase1, translateFields()},
        {&QrUsers, &ABSDatabase1, usersFields()},
        {&QrCasute, &ABSDatabase1, linesFields()},
        {&Tabel2, &ABSDatabase1, calls},
        {&ClientDataSet1, &ABSDatabase1, calls},
        {&GolireTabel, &ABSDatabase1, calls},
        {&Tabel5, &ABSDatabase1, mailboxFields()},
        {&Tabel6, &ABSDatabase1, mailboxFields()},
        {&Tabel1, &ABSDatabaseLog1, calls},
        {&Tabel3, &ABSDatabaseLog1, audioFields()},
        {&Tabel4, &ABSDatabaseLog2, audioFields()},
        {&QrCauta, &ABSDatabaseLog3, calls},
        {&QrCautaEx, &ABSDatabaseLog3, calls},
        {&QrRaport, &ABSDatabaseRaport, calls},
        {&TBTemporar, &ABSDatabase1, calls},
    };
    for (const Binding& b : bindings) {
        b.ds->setDatabase(b.database);
        b.ds->setFieldDefs(b.fields);
    }
    // Only these datasets and the two live queries below get their tables here; Tabel4, for one,
    // gets its table from pointReader. Tabel5 and Tabel6 both name Mailbox.
    Parametri.setTableName(QStringLiteral("Parameters"));
    Traducere.setTableName(QStringLiteral("Translate"));
    Tabel2.setTableName(QStringLiteral("Records"));
    Tabel5.setTableName(QStringLiteral("Mailbox"));
    Tabel6.setTableName(QStringLiteral("Mailbox"));
    TBTemporar.setSchema(QStringLiteral("MEMORY"));
    TBTemporar.setTableName(QStringLiteral("Temp"));
    QrUsers.setRequestLive(true, QStringLiteral("Users"));
    GolireTabel.setRequestLive(true, QStringLiteral("Records"));
}

Storage::~Storage() = default;

// A missing file returns an empty text without opening, as does a successful open. Only an
// unreadable file gives the message.
QString Storage::openMainDatabase() {
    if (!ABSDatabase1.fileExists())
        return {};
    try {
        ABSDatabase1.open();
    } catch (const db::DbError& e) {
        // Any other failure is the start-up step's to tell, once for each reason while it waits.
        if (!e.unreadable())
            return {};
        qCWarning(lcStorage) << "Cannot open the main database" << ABSDatabase1.fileName() << "-"
                             << currentErrorText();
        return QStringLiteral("The main database %1 cannot be read. It was most likely made with another "
                              "database password (a build with another LINVARO_DB_PASSWORD), or it is not "
                              "a database of this program. The file has been left as it is; the program "
                              "ends.")
            .arg(QDir::toNativeSeparators(ABSDatabase1.fileName()));
    }
    return {};
}

// Rec_ followed by the date as eight digits, year first. pointWriter builds the call indexes only
// for tables named this way.
QString Storage::dayLogName(const QDate& d) {
    return QStringLiteral("Rec_") + d.toString(QStringLiteral("yyyyMMdd"));
}

// readAudio uses this name both as the file name before .dbe and as the table name.
QString Storage::audioStoreName(const QDate& d) {
    return QStringLiteral("Msg_") + d.toString(QStringLiteral("yyyyMMdd"));
}

// Expects the year in characters 0 to 3, the month in 5 and 6 and the day in 8 and 9, as in a
// yyyy-MM-dd text. A month outside 1 to 12 gives an empty path; year and day are copied unchecked.
// The result is RecordsFolder, then Year_ and the year, the month name, and Day_ and the day, each
// ending in a separator.
QString Storage::dirrecord(const QString& s) const {
    const QString year = s.mid(0, 4);
    bool ok = false;
    const int month = s.mid(5, 2).toInt(&ok);
    if (!ok || month < 1 || month > 12)
        return {};
    const QChar sep = QDir::separator();
    return RecordsFolder + QStringLiteral("Year_") + year + sep + MonthName.at(month - 1) + sep +
           QStringLiteral("Day_") + s.mid(8, 2) + sep;
}

// The line name is the text between the first '(' and the next ')', trimmed: "Reception (201)"
// gives "201". Without a ')', the text after '(' is used untrimmed; without either, the whole of
// m. An invalid date in s gives an empty path.
QString Storage::dirrecordfile(const QString& s, const QString& m) const {
    QString line = m;
    const int open = int(line.indexOf(QLatin1Char('(')));
    if (open >= 0)
        line.remove(0, open + 1);
    const int close = int(line.indexOf(QLatin1Char(')')));
    if (close >= 0)
        line = line.left(close).trimmed();
    const QString day = dirrecord(s);
    if (day.isEmpty())
        return {};
    return day + QStringLiteral("VMBox_") + keys::linePathPart(line) + QDir::separator();
}

// A missing file leaves the handle as it was and returns false. A failure to open is left to the
// caller.
bool Storage::pointDatabase(db::Database& database, const QString& path) {
    if (!QFileInfo(path).isFile())
        return false;
    database.setFileName(path);
    database.open();
    return true;
}

// Creates the folder path, or throws DbError CantOpen. The table is closed and unfiltered before
// the handle moves to the new file, so no filter from an earlier file carries over. A table
// missing from the file is created, and only Rec_ tables get the call indexes.
void Storage::pointWriter(db::Table& table, db::Database& database, const QString& path,
                          const QString& tableName) {
    const QFileInfo fi(path);
    if (!QDir().mkpath(fi.absolutePath()))
        throw db::DbError(db::DbError::CantOpen,
                          QStringLiteral("cannot create folder %1").arg(fi.absolutePath()));
    table.close();
    table.setFiltered(false);
    table.setFilter({});
    database.setFileName(path);
    database.createDatabase();
    database.open();
    table.setTableName(tableName);
    if (!table.exists()) {
        table.createTable();
        if (tableName.startsWith(QLatin1String("Rec_")))
            createCallIndexes(database, tableName);
    }
    table.open();
}

// Six indexes, each named by the table and its columns, with spaces dropped and commas turned into
// underscores: "C3, C2" on Rec_X gives Rec_X_C3_C2. Because of IF NOT EXISTS, a repeated call adds
// nothing.
void Storage::createCallIndexes(db::Database& database, const QString& table) {
    const QString t = db::quoteIdent(table);
    for (const char* cols : {"C3, C9, C2, C10", "C5, C9, C2, C10", "C3, C2", "C5, C2", "C4, C5, C2", "CNP"}) {
        const QString name =
            db::quoteIdent(table + QStringLiteral("_") +
                           QString::fromLatin1(cols).remove(QLatin1Char(' ')).replace(',', '_'));
        database.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                          .arg(name, t, QString::fromLatin1(cols)));
    }
}

// Returns false without touching anything when the file is missing. When the file lacks the table,
// it returns false with the handle already open on that file and the table closed.
bool Storage::pointReader(db::Table& table, db::Database& database, const QString& path,
                          const QString& tableName) {
    if (!QFileInfo(path).isFile())
        return false;
    table.close();
    table.setFiltered(false);
    table.setFilter({});
    database.setFileName(path);
    database.open();
    table.setTableName(tableName);
    if (!table.exists())
        return false;
    table.open();
    return true;
}

// IDr starts with the date as yyyyMMdd, rebuilt as yyyy-MM-dd for parsing. That date picks the day
// folder and the Msg_ store, and IDm picks the line folder. The C1 blob of the first row whose c0
// equals IDr is written to target. An empty IDr, an unparsable date, a missing store or no
// matching row gives false, as does a logged DbError.
bool Storage::readAudio(const QString& IDr, const QString& IDm, const QString& target) {
    if (IDr.isEmpty())
        return false;
    bool written = false;
    try {
        const auto day = fmt::parseDate(IDr.mid(0, 4) + QLatin1Char('-') + IDr.mid(4, 2) + QLatin1Char('-') +
                                        IDr.mid(6, 2));
        if (day) {
            const QString folder = dirrecordfile(fmt::dateText(*day), IDm);
            const QString name = audioStoreName(*day);
            if (pointReader(Tabel4, ABSDatabaseLog2, folder + name + QStringLiteral(".dbe"), name)) {
                Tabel4.setFilter(QStringLiteral("c0=?1"), {IDr});
                Tabel4.setFiltered(true);
                Tabel4.first();
                if (!Tabel4.eof()) {
                    Tabel4.saveBlobToFile(QStringLiteral("C1"), target);
                    written = true;
                }
            }
        }
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot read the audio of recording" << IDr << "of line" << IDm << "-"
                             << currentErrorText();
        written = false;
    }
    // Reached after success and after a caught DbError alike, so the next call finds Tabel4 closed
    // and unfiltered and ABSDatabaseLog2 closed.
    Tabel4.close();
    Tabel4.setFiltered(false);
    ABSDatabaseLog2.close();
    return written;
}

// The number counts up past names already taken: if Temp_5002 plus ext exists, Temp_5003 is tried.
// Returns the path only when the audio was written, and an empty text otherwise.
QString Storage::get_file(const QString& IDr, const QString& IDm, const QString& ext) {
    if (IDr.isEmpty())
        return {};
    // Two extractions within one millisecond must not share a file.
    quint64 tick = tickCount();
    QString path;
    do {
        path = TempFolder + QStringLiteral("Temp_") + QString::number(tick++) + ext;
    } while (QFileInfo::exists(path));
    QDir().mkpath(TempFolder);
    return readAudio(IDr, IDm, path) ? path : QString();
}

// Ext is appended to fis as given, with no separator added.
bool Storage::save_file(const QString& IDr, const QString& IDm, const QString& Ext, const QString& fis) {
    return readAudio(IDr, IDm, fis + Ext);
}

// Trimming starts only at one and a half times MonitorRows and cuts back toward MonitorRows. With
// MonitorRows at 1000, 1499 rows stay, 1500 lose 500, and 3000 lose 1001, leaving 1999 for later
// calls. A failed delete returns before the grid refresh.
void Storage::PackTable() {
    try {
        const int limit = int(std::nearbyint(1.5 * MonitorRows));
        const int count = ABSDatabase1.scalar(QStringLiteral("Select count(*) from \"Records\"")).toInt();
        if (count >= limit && count > MonitorRows) {
            // The oldest rows go first: the record key orders by creation time. At most 1,001 per call.
            const int excess = qMin(count - qMax(MonitorRows, 0), 1001);
            db::Transaction tx(ABSDatabase1);
            ABSDatabase1.exec(
                QStringLiteral("Delete from \"Records\" where rowid in (Select rowid from \"Records\" "
                               "order by CNP ASC limit ?1)"),
                {excess});
            tx.commit();
        }
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot remove the oldest calls:" << currentErrorText();
        return;
    }
    try {
        if (ClientDataSet1.active()) {
            ClientDataSet1.refresh();
            ClientDataSet1.last();
        }
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot refresh the grid after removing the oldest calls:"
                             << currentErrorText();
        // the grid keeps what it showed
    }
}

// Runs the lines of sl as one SQL text joined with CR LF, with params bound, and appends the
// resulting rows to Temp. Temp is created from the query's field definitions when it does not
// exist yet. Rows already in Temp stay, and a query with no rows changes nothing.
void Storage::Adaugadate(const QStringList& sl, const QVariantList& params) {
    try {
        QrRaport.close();
        QrRaport.setSql(sl.join(QStringLiteral("\r\n")), params);
        QrRaport.open();
        if (QrRaport.recordCount() > 0) {
            ABSDatabase1.attachMemory();
            if (!TBTemporar.exists())
                db::createTable(ABSDatabase1, TBTemporar.tableName(), QrRaport.fieldDefs(),
                                TBTemporar.schema());
            TBTemporar.close();
            TBTemporar.appendRowsFrom(QrRaport);
        }
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot copy the rows of a day into Temp:" << currentErrorText();
        // partial work stays
    }
    // Closed on every path, whether the copy succeeded, failed or found no rows.
    QrRaport.close();
}

QString Storage::sqldate(const QDate& d) {
    return fmt::dateText(d);
}

// Decimal megabytes of 1,000,000 bytes each: 2,500,000 bytes give 2.5. A missing path or a folder
// gives 0.
double Storage::Dimensiunefisier(const QString& sf) {
    const QFileInfo fi(sf);
    if (!fi.isFile())
        return 0;
    return double(fi.size()) / 1000000.0;
}

// Keeps every ASCII digit wherever it stands: "ab12c3" gives 123. No digits, or more than an int
// holds, gives 0.
int Storage::Vernum(const QString& s) {
    QString digits;
    for (const QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    bool ok = false;
    const int v = digits.toInt(&ok);
    return ok ? v : 0;
}

// Matches whole uppercase names only, case-sensitively. "MAR" and "MARCH" give "03", while "Mar"
// or any unknown text gives "01".
QString Storage::Verluna(const QString& s) {
    static const QList<QPair<QStringList, QString>> names = {
        {{QStringLiteral("JAN"), QStringLiteral("JANUARY")}, QStringLiteral("01")},
        {{QStringLiteral("FEB"), QStringLiteral("FEBRUARY")}, QStringLiteral("02")},
        {{QStringLiteral("MAR"), QStringLiteral("MARCH")}, QStringLiteral("03")},
        {{QStringLiteral("APR"), QStringLiteral("APRIL")}, QStringLiteral("04")},
        {{QStringLiteral("MAY")}, QStringLiteral("05")},
        {{QStringLiteral("JUN"), QStringLiteral("JUNE")}, QStringLiteral("06")},
        {{QStringLiteral("JUL"), QStringLiteral("JULY")}, QStringLiteral("07")},
        {{QStringLiteral("AUG"), QStringLiteral("AUGUST")}, QStringLiteral("08")},
        {{QStringLiteral("SEPT"), QStringLiteral("SEP"), QStringLiteral("SEPTEMBER")}, QStringLiteral("09")},
        {{QStringLiteral("OCT"), QStringLiteral("OCTOBER")}, QStringLiteral("10")},
        {{QStringLiteral("NOV"), QStringLiteral("NOVEMBER")}, QStringLiteral("11")},
        {{QStringLiteral("DEC"), QStringLiteral("DECEMBER")}, QStringLiteral("12")},
    };
    for (const auto& n : names)
        if (n.first.contains(s))
            return n.second;
    return QStringLiteral("01");
}

// Gives -1 for a text that is not a number, so 0 stays a valid result.
int Storage::IDLinie(const QString& s) {
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : -1;
}

// Needs exactly two digits: "03" gives March, while "3", "00" or "13" give an empty text.
QString Storage::luna(const QString& s) {
    static const QStringList english = {
        QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
        QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
        QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
        QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    static const QRegularExpression twoDigits(QStringLiteral("^\\d\\d$"));
    if (!twoDigits.match(s).hasMatch())
        return {};
    const int m = s.toInt();
    return (m >= 1 && m <= 12) ? english.at(m - 1) : QString();
}

// Reads the year and month from the same positions as dirrecord. Returns only the Year_ and month
// part, relative, with no RecordsFolder and no day.
QString Storage::calcluna(const QString& s) {
    bool ok = false;
    const int month = s.mid(5, 2).toInt(&ok);
    if (!ok || month < 1 || month > 12)
        return {};
    const QChar sep = QDir::separator();
    return QStringLiteral("Year_") + s.mid(0, 4) + sep + MonthName.at(month - 1) + sep;
}
