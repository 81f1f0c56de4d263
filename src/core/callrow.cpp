/*
 * Maps a CallRow to and from the like-named columns of a dataset, builds the file paths of a
 * date's day log and audio store, and answers two count queries over call tables. Both path
 * builders throw before forming a path when the date is invalid. dayRow opens Tabel1 over the day
 * log through Storage, filters it by record key and reads the first match.
 */
#include "core/callrow.h"

#include "core/storage.h"
#include "platform/db/dataset.h"
#include "platform/formats/formats.h"

// The column names match the field names one to one, and readFrom reads the same names back.
void CallRow::writeTo(db::Dataset& ds) const {
    ds.setValue(QStringLiteral("C1"), C1);
    ds.setValue(QStringLiteral("C2"), C2);
    ds.setValue(QStringLiteral("C3"), C3);
    ds.setValue(QStringLiteral("C4"), C4);
    ds.setValue(QStringLiteral("C5"), C5);
    ds.setValue(QStringLiteral("C6"), C6);
    ds.setValue(QStringLiteral("C7"), C7);
    ds.setValue(QStringLiteral("C8"), C8);
    ds.setValue(QStringLiteral("C9"), C9);
    ds.setValue(QStringLiteral("C10"), C10);
    ds.setValue(QStringLiteral("C11"), C11);
    ds.setValue(QStringLiteral("C12"), C12);
    ds.setValue(QStringLiteral("CNP"), CNP);
}

CallRow CallRow::readFrom(const db::Dataset& ds) {
    CallRow r;
    // C1 and C2 go through QVariant's date and time conversion and C11 through toBool, which gives
    // false for a null value; every other column is read as text.
    r.C1 = ds.value(QStringLiteral("C1")).toDate();
    r.C2 = ds.value(QStringLiteral("C2")).toTime();
    r.C3 = ds.text(QStringLiteral("C3"));
    r.C4 = ds.text(QStringLiteral("C4"));
    r.C5 = ds.text(QStringLiteral("C5"));
    r.C6 = ds.text(QStringLiteral("C6"));
    r.C7 = ds.text(QStringLiteral("C7"));
    r.C8 = ds.text(QStringLiteral("C8"));
    r.C9 = ds.text(QStringLiteral("C9"));
    r.C10 = ds.text(QStringLiteral("C10"));
    r.C11 = ds.value(QStringLiteral("C11")).toBool();
    r.C12 = ds.text(QStringLiteral("C12"));
    r.CNP = ds.text(QStringLiteral("CNP"));
    return r;
}

namespace callrow {

namespace {

// No path is built from a date that did not read: it would name a file in the working folder.
void requireDay(const QDate& day) {
    if (!day.isValid())
        throw db::DbError(db::DbError::CantOpen, QStringLiteral("no valid date for the day log"));
}

} // namespace

QString dayLogPath(Storage& storage, const QDate& day) {
    requireDay(day);
    return storage.dirrecord(fmt::dateText(day)) + Storage::dayLogName(day) + QStringLiteral(".dbe");
}

QString audioStorePath(Storage& storage, const QDate& day, const QString& line) {
    requireDay(day);
    return storage.dirrecordfile(fmt::dateText(day), line) + Storage::audioStoreName(day) +
           QStringLiteral(".dbe");
}

std::optional<CallRow> dayRow(Storage& storage, const QDate& day, const QString& cnp) {
    std::optional<CallRow> row;
    // Built before dayLogPath runs, so the filter is switched off and the table closed even when
    // the date throws or pointReader fails.
    TableReset reset{storage.Tabel1};
    if (storage.pointReader(storage.Tabel1, storage.ABSDatabaseLog1, dayLogPath(storage, day),
                            Storage::dayLogName(day))) {
        storage.Tabel1.setFilter(QStringLiteral("CNP=?1"), {cnp});
        storage.Tabel1.setFiltered(true);
        storage.Tabel1.first();
        // Only the first row with the key is read; other rows with the same CNP are not looked at.
        if (!storage.Tabel1.eof())
            row = CallRow::readFrom(storage.Tabel1);
    }
    storage.Tabel1.close();
    storage.ABSDatabaseLog1.close();
    return row;
}

bool hasKey(db::Database& database, const QString& table, const QString& cnp) {
    // The table name goes through quoteIdent because an identifier cannot be bound, while the key
    // is bound as ?1.
    return database
               .scalar(QStringLiteral("Select count(*) From %1 Where CNP=?1").arg(db::quoteIdent(table)),
                       {cnp})
               .toInt() > 0;
}

int rowCount(db::Database& database, const QString& table) {
    // An empty table answers 0, and toInt gives 0 as well for a null scalar.
    return database.scalar(QStringLiteral("Select count(*) From %1").arg(db::quoteIdent(table))).toInt();
}

} // namespace callrow
