#pragma once

#include "platform/db/dataset.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

class Storage;

// One CallLogEntry as the intake appends it to Records and to a day table.
struct CallRow {
    QDate C1;
    QTime C2;
    QString C3, C4, C5, C6, C7, C8, C9, C10;
    bool C11 = false;
    QString C12;
    QString CNP;

    // Writes every column into the dataset's pending row (append or edit).
    void writeTo(db::Dataset& ds) const;
    // The current row of a dataset of CallLogEntry rows.
    static CallRow readFrom(const db::Dataset& ds);
};

namespace callrow {

// The day log of a date: its file and its table. Both throw db::DbError for an invalid date.
QString dayLogPath(Storage& storage, const QDate& day);
// The audio store of a line for a date.
QString audioStorePath(Storage& storage, const QDate& day, const QString& line);

// Closes a table and switches its filter off when the scope ends, whatever happened inside.
struct TableReset {
    db::Table& table;
    ~TableReset() {
        table.close();
        table.setFiltered(false);
        table.setFilter({});
    }
};

// The row of the day log of a date with this record key, as the day table holds it; nothing when
// the day log or the row is missing.
std::optional<CallRow> dayRow(Storage& storage, const QDate& day, const QString& cnp);
// Whether a table of the database holds a row with this record key.
bool hasKey(db::Database& database, const QString& table, const QString& cnp);
// The row count of a table.
int rowCount(db::Database& database, const QString& table);

} // namespace callrow
