/*
 * Reads and writes named settings in table Parameters, one column per value kind, where kind
 * number n (1 String, 2 Integer, 3 Float, 4 Boolean, 5 Date, 6 Time, 7 DateTime, 8 Memo) picks
 * column cx n. Each public getter and setter passes its kind number to get or set. These create
 * the table on first use unless the store is read-only, look the key up upper-cased a to z, and
 * turn the stored value back into its kind. storeTogether runs a caller's set calls inside one
 * transaction and uses m_together and m_failure to stop the run at the first failed write.
 */
#include "core/paramstore.h"

#include "core/logging.h"
#include "platform/formats/formats.h"

#include <QScopeGuard>

// The queries spell "Parameters" out, so this name must stay equal to it or ensureTable would
// create a table that no query reads.
const QString ParamStore::TableName = QStringLiteral("Parameters");

namespace {

// The key as the queries compare it: a to z turned to upper case, every other character kept.
QString upperAscii(const QString& key) {
    // Example: "Search factor" becomes "SEARCH FACTOR"; a letter outside a to z, such as "ă", is
    // kept as it is.
    QString out = key;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

db::FieldKind kindOf(int column) {
    static const db::FieldKind kinds[] = {
        db::FieldKind::String, db::FieldKind::Integer, db::FieldKind::Float,    db::FieldKind::Boolean,
        db::FieldKind::Date,   db::FieldKind::Time,    db::FieldKind::DateTime, db::FieldKind::Memo};
    // The column must be 1 to 8; kind n maps to kinds[n - 1], in the same order as cx1 to cx8 in
    // fields().
    return kinds[column - 1];
}

// The empty value of a kind as the store answers it: the date-time 0 is 1899-12-30 00:00:00.
QVariant emptyOf(int column) {
    switch (column) {
    case 5:
        return QDate(1899, 12, 30);
    case 6:
        return QTime(0, 0);
    case 7:
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    default:
        return db::emptyValue(kindOf(column));
    }
}

} // namespace

// Column cxn holds the key, and cx1 to cx8 hold one value each, in the order of the kind numbers
// used by get and set.
QList<db::FieldDef> ParamStore::fields() {
    using db::FieldKind;
    return {
        db::field(QStringLiteral("cxn"), FieldKind::String, 250),
        db::field(QStringLiteral("cx1"), FieldKind::String, 250, QStringLiteral("String")),
        db::field(QStringLiteral("cx2"), FieldKind::Integer, 0, QStringLiteral("Integer")),
        db::field(QStringLiteral("cx3"), FieldKind::Float, 0, QStringLiteral("Float")),
        db::field(QStringLiteral("cx4"), FieldKind::Boolean, 0, QStringLiteral("Boolean")),
        db::field(QStringLiteral("cx5"), FieldKind::Date, 0, QStringLiteral("Date")),
        db::field(QStringLiteral("cx6"), FieldKind::Time, 0, QStringLiteral("Time")),
        db::field(QStringLiteral("cx7"), FieldKind::DateTime, 0, QStringLiteral("DateTime")),
        db::field(QStringLiteral("cx8"), FieldKind::Memo, 0, QStringLiteral("Memo")),
    };
}

void ParamStore::ensureTable() {
    if (m_readOnly)
        return;
    // Only a read-write store reaches this point, so a reader never creates the table.
    if (!m_db.tableExists(TableName))
        db::createTable(m_db, TableName, fields());
}

bool ParamStore::Param_Exists(const QString& sxn) {
    if (!m_db.connected())
        return false;
    try {
        ensureTable();
        // The bound key is upper-cased the same way as UPPER(cxn), so "search factor" and "Search
        // Factor" find the same row.
        return !m_db.select(QStringLiteral("select cxn from \"Parameters\" where UPPER(cxn)=?1 limit 1"),
                            {upperAscii(sxn)})
                    .isEmpty();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot look up parameter" << sxn << "-" << currentErrorText();
        return false;
    }
}

QVariant ParamStore::get(const QString& sxn, int kind, const QVariant& sxr) {
    if (!m_db.connected())
        return sxr;
    try {
        ensureTable();
        const QList<QVariantList> rows = m_db.select(
            QStringLiteral("select cx%1 from \"Parameters\" where UPPER(cxn)=?1 limit 1").arg(kind),
            {upperAscii(sxn)});
        if (rows.isEmpty())
            return sxr;
        const QVariant stored = rows.first().first();
        // The key exists but this kind's column was never written, e.g. a key stored with
        // SetParam_Integer and read with GetParam_String. The answer is then the kind's empty
        // value, not the caller's default.
        if (stored.isNull())
            return emptyOf(kind);
        const QVariant v = db::fromStorage(kindOf(kind), stored);
        // A date or time column whose stored value does not convert to a valid value reads as
        // empty rather than as an invalid value.
        const bool unreadable = (kind == 5 && !v.toDate().isValid()) ||
                                (kind == 6 && !v.toTime().isValid()) ||
                                (kind == 7 && !v.toDateTime().isValid());
        return unreadable ? emptyOf(kind) : v;
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot read parameter" << sxn << "-" << currentErrorText();
        return sxr;
    }
}

bool ParamStore::set(const QString& sxn, int kind, const QVariant& sxv) {
    if (m_readOnly) {
        m_failure = QStringLiteral("the settings are open for reading only");
        return false;
    }
    // Inside storeTogether, once a write has failed, each later write answers false without
    // touching the database.
    if (m_together && !m_failure.isEmpty())
        return false;
    try {
        ensureTable();
        db::Transaction tx(m_db);
        const QList<QVariantList> rows =
            m_db.select(QStringLiteral("select rowid from \"Parameters\" where UPPER(cxn)=?1 limit 1"),
                        {upperAscii(sxn)});
        // A new row keeps the key as the caller spelled it; later look-ups still match it without
        // regard to case.
        if (rows.isEmpty())
            m_db.exec(QStringLiteral("insert into \"Parameters\" (cxn, cx%1) values (?1, ?2)").arg(kind),
                      {sxn, sxv});
        else
            m_db.exec(QStringLiteral("update \"Parameters\" set cx%1=?1 where rowid=?2").arg(kind),
                      {sxv, rows.first().first()});
        tx.commit();
        return true;
    } catch (const db::DbError& e) {
        qCWarning(lcStorage) << "Cannot store parameter" << sxn << "-" << e.message();
        // storeTogether reads this text to decide whether to commit.
        m_failure = e.message();
        return false;
    }
}

QString ParamStore::storeTogether(const std::function<void()>& writes) {
    m_failure.clear();
    m_together = true;
    // The guard resets m_together even when writes throws, so a later single set does not behave
    // as part of a group.
    const auto alone = qScopeGuard([this] { m_together = false; });
    try {
        ensureTable();
        db::Transaction tx(m_db);
        writes();
        // A failed write leaves tx uncommitted, so none of the group's writes are kept.
        if (m_failure.isEmpty())
            tx.commit();
    } catch (const db::DbError& e) {
        qCWarning(lcStorage) << "Cannot store the settings -" << e.message();
        m_failure = e.message();
    }
    return m_failure;
}

// Each wrapper passes its kind number, which is the number of the column it reads or writes.
QString ParamStore::GetParam_String(const QString& sxn, const QString& sxr) {
    return get(sxn, 1, sxr).toString();
}
int ParamStore::GetParam_Integer(const QString& sxn, int sxr) {
    return get(sxn, 2, sxr).toInt();
}
double ParamStore::GetParam_Float(const QString& sxn, double sxr) {
    return get(sxn, 3, sxr).toDouble();
}
bool ParamStore::GetParam_Boolean(const QString& sxn, bool sxr) {
    return get(sxn, 4, sxr).toBool();
}
QDate ParamStore::GetParam_Date(const QString& sxn, const QDate& sxr) {
    return get(sxn, 5, sxr).toDate();
}
QTime ParamStore::GetParam_Time(const QString& sxn, const QTime& sxr) {
    return get(sxn, 6, sxr).toTime();
}
QDateTime ParamStore::GetParam_DateTime(const QString& sxn, const QDateTime& sxr) {
    return get(sxn, 7, sxr).toDateTime();
}
QString ParamStore::GetParam_Memo(const QString& sxn, const QString& sxr) {
    return get(sxn, 8, sxr).toString();
}

bool ParamStore::SetParam_String(const QString& sxn, const QString& sxv) {
    return set(sxn, 1, sxv);
}
bool ParamStore::SetParam_Integer(const QString& sxn, int sxv) {
    return set(sxn, 2, sxv);
}
bool ParamStore::SetParam_Float(const QString& sxn, double sxv) {
    return set(sxn, 3, sxv);
}
bool ParamStore::SetParam_Boolean(const QString& sxn, bool sxv) {
    return set(sxn, 4, sxv);
}
bool ParamStore::SetParam_Date(const QString& sxn, const QDate& sxv) {
    return set(sxn, 5, sxv);
}
bool ParamStore::SetParam_Time(const QString& sxn, const QTime& sxv) {
    return set(sxn, 6, sxv);
}
bool ParamStore::SetParam_DateTime(const QString& sxn, const QDateTime& sxv) {
    return set(sxn, 7, sxv);
}
bool ParamStore::SetParam_Memo(const QString& sxn, const QString& sxv) {
    return set(sxn, 8, sxv);
}

void ParamStore::FormatDT() {
    fmt::applyFixedFormats();
}
