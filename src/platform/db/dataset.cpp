/*
 * Maps declared field kinds to SQLite column types and back, and keeps an in-memory cursor over
 * rows read from SQLite, with an append/edit/post/cancel/delete cycle; Table and Query supply the
 * statement and the table written to. Rows are read by ensureLoaded only when a move, a read or a
 * count first needs them, and invalidate marks them for a fresh read. Each row holds its rowid,
 * taken from the first result column when hasRowId, and its values in stored form, which
 * fromStorage turns back into typed values on each read. Edits collect in m_pending, with
 * m_modified flags; post writes only the flagged columns and keys an update by rowid. Failures in
 * edit, post and delete go to the matching handler, then the change is cancelled and the error is
 * rethrown.
 */
#include "platform/db/dataset.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTime>

#include <sqlite3.h>

#include <cstdio>

namespace db {

namespace {

// Alias of the rowid column that Table and a live Query put first in their select; ensureLoaded
// skips that column by position, not by this name.
const QString kRowId = QStringLiteral("__rowid");

// Only LongLong, Double and QByteArray samples give a non-text kind. Anything else, including the
// invalid sample used when the result has no rows or a NULL in the first row, makes a String
// field.
FieldDef inferredField(const QString& name, const QVariant& sample) {
    FieldDef f;
    f.name = name;
    switch (sample.typeId()) {
    case QMetaType::LongLong:
        f.kind = FieldKind::Integer;
        break;
    case QMetaType::Double:
        f.kind = FieldKind::Float;
        break;
    case QMetaType::QByteArray:
        f.kind = FieldKind::Blob;
        break;
    default:
        f.kind = FieldKind::String;
        break;
    }
    return f;
}

// Formats a number by a display format such as "Device 0", "0 Mesaje" or "0.00 MB".
QString formatNumber(const QString& format, const QVariant& v) {
    // Matches the first run of zeros, with an optional fraction part such as ".00".
    static const QRegularExpression number(QStringLiteral("0+(\\.0+)?"));
    const QRegularExpressionMatch m = number.match(format);
    if (!m.hasMatch())
        return v.toString();
    // Group 1 includes the dot, so ".00" has length 3 and gives 2 decimals: "0.00 MB" with 1.5
    // becomes "1.50 MB", and "Device 0" with 7 becomes "Device 7".
    const int decimals = m.capturedLength(1) > 0 ? m.capturedLength(1) - 1 : 0;
    const QString n =
        decimals > 0 ? QString::number(v.toDouble(), 'f', decimals) : QString::number(v.toLongLong());
    QString out = format;
    // Only the first zero group is replaced; any later zeros in the format stay as text.
    out.replace(m.capturedStart(), m.capturedLength(), n);
    return out;
}

} // namespace

// The members not passed here keep their defaults: not read-only, left-aligned, with no display or
// edit format.
FieldDef field(const QString& name, FieldKind kind, int size, const QString& label, int displayWidth,
               bool visible) {
    FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    f.label = label;
    f.displayWidth = displayWidth;
    f.visible = visible;
    return f;
}

// Boolean is stored as INTEGER; String, Memo, Date, Time and DateTime all fall to TEXT.
QString sqlType(FieldKind kind) {
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::Boolean:
        return QStringLiteral("INTEGER");
    case FieldKind::Float:
        return QStringLiteral("REAL");
    case FieldKind::Blob:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("TEXT");
    }
}

// qualifiedTable must already be quoted. IF NOT EXISTS leaves an existing table as it is, even
// when its columns differ from fields.
QString createTableSql(const QString& qualifiedTable, const QList<FieldDef>& fields) {
    QStringList cols;
    for (const FieldDef& f : fields)
        cols << quoteIdent(f.name) + QLatin1Char(' ') + sqlType(f.kind);
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(qualifiedTable, cols.join(QStringLiteral(", ")));
}

// Schema and table are quoted separately, giving for example "MEMORY"."t".
void createTable(Database& db, const QString& table, const QList<FieldDef>& fields, const QString& schema) {
    const QString qualified =
        schema.isEmpty() ? quoteIdent(table) : quoteIdent(schema) + '.' + quoteIdent(table);
    db.exec(createTableSql(qualified, fields));
}

QVariant fromStorage(FieldKind kind, const QVariant& stored) {
    // NULL from SQLite and a missing value are both treated as null.
    const bool null = !stored.isValid() || stored.isNull();
    switch (kind) {
    case FieldKind::String:
    case FieldKind::Memo:
        // A null comes back as an empty variant of the kind's own type, so callers can still tell
        // the type apart.
        return null ? QVariant(QMetaType(QMetaType::QString)) : QVariant(stored.toString());
    case FieldKind::Integer:
        return null ? QVariant(QMetaType(QMetaType::Int)) : QVariant(stored.toInt());
    case FieldKind::Float:
        return null ? QVariant(QMetaType(QMetaType::Double)) : QVariant(stored.toDouble());
    case FieldKind::Boolean:
        // Any nonzero stored integer reads as true.
        return null ? QVariant(QMetaType(QMetaType::Bool)) : QVariant(stored.toLongLong() != 0);
    case FieldKind::Date:
        return null ? QVariant(QMetaType(QMetaType::QDate))
                    : QVariant(QDate::fromString(stored.toString(), QStringLiteral("yyyy-MM-dd")));
    case FieldKind::Time:
        return null ? QVariant(QMetaType(QMetaType::QTime))
                    : QVariant(QTime::fromString(stored.toString(), QStringLiteral("hh:mm:ss")));
    case FieldKind::DateTime:
        return null ? QVariant(QMetaType(QMetaType::QDateTime))
                    : QVariant(
                          QDateTime::fromString(stored.toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    case FieldKind::Blob:
        return null ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(stored.toByteArray());
    }
    return stored;
}

// Unlike the typed nulls from fromStorage, these are real values: zero, false, or empty or invalid
// objects.
QVariant emptyValue(FieldKind kind) {
    switch (kind) {
    case FieldKind::String:
    case FieldKind::Memo:
        return QString();
    case FieldKind::Integer:
        return 0;
    case FieldKind::Float:
        return 0.0;
    case FieldKind::Boolean:
        return false;
    case FieldKind::Date:
        return QDate();
    case FieldKind::Time:
        return QTime();
    case FieldKind::DateTime:
        return QDateTime();
    case FieldKind::Blob:
        return QByteArray();
    }
    return {};
}

QString displayText(const FieldDef& f, const QVariant& value) {
    // A null value shows as empty text, whatever the field's kind or format.
    if (value.isNull())
        return {};
    switch (f.kind) {
    case FieldKind::Date:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldKind::Time:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case FieldKind::DateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case FieldKind::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::Integer:
    case FieldKind::Float:
        return f.displayFormat.isEmpty() ? value.toString() : formatNumber(f.displayFormat, value);
    case FieldKind::Blob:
        // Blob content is never shown, only this marker.
        return QStringLiteral("(BLOB)");
    default:
        return value.toString();
    }
}

// ---------------------------------------------------------------- Dataset

Dataset::Dataset(QObject* parent) : QObject(parent) {}

Dataset::~Dataset() = default;

// An active dataset is closed first, so rows read from the old database never stay alongside the
// new one.
void Dataset::setDatabase(Database* db) {
    if (active())
        close();
    m_db = db;
}

int Dataset::fieldIndex(const QString& name) const {
    // This is a linear search; when two names differ only in case, the first one wins.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const FieldDef& Dataset::field(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(SQLITE_ERROR, QStringLiteral("field %1 not found").arg(name));
    return m_fields.at(i);
}

void Dataset::open() {
    if (active())
        return;
    if (!m_db)
        throw DbError(SQLITE_MISUSE, QStringLiteral("dataset without database"));
    if (!m_db->connected())
        m_db->open();
    // This is fixed on the first open only: the fields present at that point count as declared,
    // and fields inferred from results later are trimmed back to this count.
    if (m_declared < 0)
        m_declared = int(m_fields.size());
    m_rows.clear();
    m_loaded = false;
    m_detached = false;
    m_cur = -1;
    // The state is set before prepareOpen because a Query reads its rows there. The catch returns
    // the dataset to Inactive, so a failed open emits nothing and leaves it closed.
    m_state = State::Browse;
    try {
        prepareOpen();
    } catch (...) {
        m_state = State::Inactive;
        throw;
    }
    emit activeChanged(true);
    if (afterOpen)
        afterOpen(*this);
}

void Dataset::close() {
    if (!active())
        return;
    m_state = State::Inactive;
    m_rows.clear();
    m_loaded = false;
    m_detached = false;
    m_cur = -1;
    m_eof = m_bof = true;
    if (m_declared >= 0)
        m_fields.resize(m_declared);
    emit activeChanged(false);
    emit dataChanged();
}

void Dataset::refresh() {
    if (!active())
        return;
    // The old position is kept and clamped to the new rows: a cursor at index 5 with 3 rows after
    // the reload ends at index 2.
    const int keep = m_cur;
    m_loaded = false;
    m_detached = false;
    ensureLoaded();
    m_cur = m_rows.isEmpty() ? -1 : qBound(0, keep, int(m_rows.size()) - 1);
    m_eof = m_bof = m_rows.isEmpty();
    emit dataChanged();
}

void Dataset::invalidate() {
    // The rows stay in memory but are read again on the next access that needs them.
    m_loaded = false;
    m_detached = false;
    m_cur = -1;
    m_eof = m_bof = true;
    emit dataChanged();
}

// This needs m_db to be set; it is only reached through an open dataset.
void Dataset::ensureLoaded() {
    if (m_loaded)
        return;
    QStringList columns;
    const QList<QVariantList> rows = m_db->select(selectSql(), selectParams(), &columns);
    const int offset = hasRowId() ? 1 : 0;
    // Inferred fields from a previous read are dropped and rebuilt from this result.
    if (m_declared >= 0)
        m_fields.resize(m_declared);
    QList<int> map; // result column -> field
    // For example, with declared fields [name, qty] and result columns [__rowid, qty, name,
    // extra], map becomes [1, 0, 2] and extra is appended as a fourth, inferred field.
    for (int c = offset; c < columns.size(); ++c) {
        int fi = fieldIndex(columns.at(c));
        if (fi < 0) {
            m_fields.append(inferredField(columns.at(c), rows.isEmpty() ? QVariant() : rows.first().at(c)));
            fi = int(m_fields.size()) - 1;
        }
        map.append(fi);
    }
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (const QVariantList& r : rows) {
        Row row;
        row.rowid = offset ? r.at(0).toLongLong() : 0;
        // Declared fields that have no column in the result stay as invalid values, which read
        // back as typed nulls.
        row.values = QVariantList(m_fields.size());
        for (int c = 0; c < map.size(); ++c)
            row.values[map.at(c)] = r.at(c + offset);
        m_rows.append(std::move(row));
    }
    m_loaded = true;
    m_detached = false;
    // The cursor goes to the first row; refresh then moves it back to its earlier position.
    m_cur = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_bof = m_rows.isEmpty();
}

const Dataset::Row* Dataset::currentRow() const {
    // In Browse the rows are read lazily. While editing or inserting, or after a detached post,
    // readers see the pending row, including values that are not yet posted.
    if (!m_detached && m_state == State::Browse)
        loadIfNeeded();
    if (m_state == State::Insert || m_state == State::Edit || m_detached)
        return &m_pending;
    if (m_cur >= 0 && m_cur < m_rows.size())
        return &m_rows.at(m_cur);
    return nullptr;
}

void Dataset::first() {
    // A pending edit or insert is posted first; if post throws, the move does not happen.
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    ensureLoaded();
    m_detached = false;
    m_cur = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_bof = m_rows.isEmpty();
    emit currentChanged();
}

void Dataset::last() {
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    ensureLoaded();
    m_detached = false;
    // This is -1 when there are no rows.
    m_cur = int(m_rows.size()) - 1;
    m_eof = m_bof = m_rows.isEmpty();
    emit currentChanged();
}

void Dataset::next() {
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    ensureLoaded();
    m_detached = false;
    m_bof = false;
    // Past the end, the cursor stays on the last row and only eof is set, so a `while (!eof()) {
    // ...; next(); }` loop ends after the last row.
    if (m_cur + 1 < m_rows.size()) {
        ++m_cur;
        m_eof = false;
    } else {
        m_eof = true;
    }
    emit currentChanged();
}

void Dataset::prior() {
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    ensureLoaded();
    m_detached = false;
    m_eof = false;
    // Before the first row, the cursor stays at index 0 and only bof is set.
    if (m_cur > 0) {
        --m_cur;
        m_bof = false;
    } else {
        m_bof = true;
    }
    emit currentChanged();
}

void Dataset::moveTo(int index) {
    // Unlike the other moves, this posts nothing. An out-of-range index changes only the detached
    // flag and emits no signal.
    ensureLoaded();
    m_detached = false;
    if (index < 0 || index >= m_rows.size())
        return;
    m_cur = index;
    m_eof = m_bof = false;
    emit currentChanged();
}

// Rows left unread by a filter change are read on demand, so a loop may test eof() at once.
void Dataset::loadIfNeeded() const {
    if (active() && !m_loaded)
        const_cast<Dataset*>(this)->ensureLoaded();
}

bool Dataset::eof() const {
    loadIfNeeded();
    // An inactive dataset always reports eof, and bof below does the same.
    return !active() || m_eof;
}

bool Dataset::bof() const {
    loadIfNeeded();
    return !active() || m_bof;
}

bool Dataset::isEmpty() {
    return recordCount() == 0;
}

int Dataset::recordCount() {
    if (!active())
        return 0;
    ensureLoaded();
    return int(m_rows.size());
}

QVariant Dataset::value(int column) const {
    const Row* r = currentRow();
    // The index is checked against the fields, not the row. A row shorter than the field list, or
    // no current row at all, yields a typed null.
    if (column < 0 || column >= m_fields.size())
        throw DbError(SQLITE_RANGE, QStringLiteral("no field %1").arg(column));
    const QVariant stored = (r && column < r->values.size()) ? r->values.at(column) : QVariant();
    return fromStorage(m_fields.at(column).kind, stored);
}

QVariant Dataset::value(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(SQLITE_ERROR, QStringLiteral("field %1 not found").arg(name));
    return value(i);
}

bool Dataset::isNull(const QString& name) const {
    return value(name).isNull();
}

QVariant Dataset::rowValue(int row, int column) {
    ensureLoaded();
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_fields.size())
        return {};
    // Out of range gives an invalid variant instead of throwing. values.value() also tolerates
    // rows that are shorter than the field list.
    return fromStorage(m_fields.at(column).kind, m_rows.at(row).values.value(column));
}

void Dataset::setValue(const QString& name, const QVariant& v) {
    if (m_state != State::Edit && m_state != State::Insert)
        throw DbError(SQLITE_MISUSE, QStringLiteral("dataset is not in edit or insert mode"));
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(SQLITE_ERROR, QStringLiteral("field %1 not found").arg(name));
    const FieldDef& f = m_fields.at(i);
    QVariant val = v;
    // Only String fields with a positive size truncate, and only QString values: a 12-character
    // text for size 10 keeps its first 10 characters. Memo fields are never cut.
    if ((f.kind == FieldKind::String) && f.size > 0 && val.typeId() == QMetaType::QString &&
        val.toString().size() > f.size)
        val = val.toString().left(f.size);
    if (m_pending.values.size() < m_fields.size())
        m_pending.values.resize(m_fields.size());
    m_pending.values[i] = storageValue(val);
    // The flags are resized to the current field count, so fields inferred after edit() began can
    // still be flagged.
    m_modified.resize(m_fields.size());
    m_modified[i] = true;
    emit valueChanged();
}

void Dataset::failWith(const DbError& e, std::function<void(Dataset&, const DbError&)>& handler) {
    // The handler runs while the state is still Edit or Insert, so it can still read the pending
    // row. The change is then cancelled and the same error rethrown.
    if (handler)
        handler(*this, e);
    cancel();
    throw e;
}

void Dataset::append() {
    if (!active())
        open();
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    // The table is not read here, so appending to a table that was never navigated does not load
    // its rows.
    if (writeTable().isEmpty())
        failWith(DbError(SQLITE_READONLY, QStringLiteral("dataset is read-only")), onEditError);
    m_pending = Row();
    m_pending.values = QVariantList(m_fields.size());
    m_modified = QList<bool>(m_fields.size(), false);
    m_state = State::Insert;
    // This runs in Insert state, so defaults set here with setValue count as modified and are
    // inserted.
    if (onNewRecord)
        onNewRecord(*this);
    emit stateChanged();
}

void Dataset::edit() {
    // Calling edit again while editing or inserting keeps the pending changes.
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (!active() || writeTable().isEmpty())
        failWith(DbError(SQLITE_READONLY, QStringLiteral("dataset is not editable")), onEditError);
    const Row* r = currentRow();
    if (!r)
        failWith(DbError(SQLITE_NOTFOUND, QStringLiteral("no current row to edit")), onEditError);
    // This copy keeps the rowid that post uses for the UPDATE.
    m_pending = *r;
    m_pending.values.resize(m_fields.size());
    m_modified = QList<bool>(m_fields.size(), false);
    m_state = State::Edit;
    emit stateChanged();
}

void Dataset::post() {
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    QStringList cols;
    QVariantList vals;
    for (int i = 0; i < m_fields.size(); ++i) {
        // Only flagged columns are written; unflagged ones keep their database defaults on insert
        // and their stored values on update.
        if (i < m_modified.size() && m_modified.at(i)) {
            cols << quoteIdent(m_fields.at(i).name);
            vals << m_pending.values.at(i);
        }
    }
    try {
        if (m_state == State::Insert) {
            QStringList marks;
            for (int i = 1; i <= cols.size(); ++i)
                marks << QStringLiteral("?%1").arg(i);
            // With nothing set, the row gets only defaults.
            if (cols.isEmpty())
                m_db->exec(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(writeTable()));
            else
                m_db->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(writeTable(), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                           vals);
            m_pending.rowid = m_db->lastInsertRowId();
            // The new row joins m_rows only when they are loaded. Otherwise it becomes detached
            // and stays current without reading the table. The in-memory copy holds only the
            // values that were set.
            if (m_loaded && !m_detached) {
                m_rows.append(m_pending);
                m_cur = int(m_rows.size()) - 1;
                m_eof = m_bof = false;
            } else {
                m_detached = true;
            }
        } else {
            // An edit with nothing flagged runs no SQL but still returns to Browse and emits its
            // signals.
            if (!cols.isEmpty()) {
                QStringList sets;
                for (int i = 0; i < cols.size(); ++i)
                    sets << QStringLiteral("%1=?%2").arg(cols.at(i)).arg(i + 1);
                // The rowid is bound last, so two columns give "name=?1,qty=?2 WHERE rowid=?3".
                vals << m_pending.rowid;
                m_db->exec(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?%3")
                               .arg(writeTable(), sets.join(QLatin1Char(',')))
                               .arg(vals.size()),
                           vals);
            }
            if (m_detached) {
                // the posted row stays current
            } else if (m_cur >= 0 && m_cur < m_rows.size()) {
                m_rows[m_cur] = m_pending;
            }
        }
    } catch (const DbError& e) {
        // State and flags are still unchanged at this point, so the handler sees the failed
        // change.
        failWith(e, onPostError);
    }
    m_state = State::Browse;
    m_modified.clear();
    emit dataChanged();
    emit stateChanged();
}

void Dataset::cancel() {
    // The pending row itself is kept. No signal is emitted when there was nothing to cancel.
    m_modified.clear();
    if (m_state == State::Edit || m_state == State::Insert) {
        m_state = State::Browse;
        emit stateChanged();
    }
}

void Dataset::remove() {
    // An unposted insert has no database row, so it is only discarded.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    try {
        if (!active() || writeTable().isEmpty())
            throw DbError(SQLITE_READONLY, QStringLiteral("dataset is not editable"));
        const Row* r = currentRow();
        if (!r)
            throw DbError(SQLITE_NOTFOUND, QStringLiteral("no current row to delete"));
        m_db->exec(QStringLiteral("DELETE FROM %1 WHERE rowid=?1").arg(writeTable()), {r->rowid});
    } catch (const DbError& e) {
        failWith(e, onDeleteError);
    }
    // A detached row was never in m_rows, so only the flag is cleared. Otherwise the cursor is
    // clamped: deleting index 2 of 3 rows leaves it at index 1.
    if (m_detached) {
        m_detached = false;
    } else {
        m_rows.removeAt(m_cur);
        if (m_cur >= m_rows.size())
            m_cur = int(m_rows.size()) - 1;
        m_eof = m_bof = m_rows.isEmpty();
    }
    emit dataChanged();
}

void Dataset::loadBlobFromFile(const QString& name, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(SQLITE_IOERR, QStringLiteral("cannot read %1").arg(path));
    // The whole file is read into memory. setValue then fails unless an edit or insert is pending.
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw DbError(SQLITE_IOERR, QStringLiteral("cannot read %1").arg(path));
    setValue(name, data);
}

void Dataset::saveBlobToFile(const QString& name, const QString& path) const {
    const QByteArray data = value(name).toByteArray();
    // Written beside the target and renamed over it when complete: a failure leaves what was there.
    // Like a plain copy, the file is left to the system's write-back rather than synced here.
    QFile f;
    // NewOnly refuses an existing name, so the loop takes the first free suffix: if path.part1
    // exists, path.part2 is used. A failure on a name that does not exist stops the loop.
    for (int n = 1; !f.isOpen(); ++n) {
        f.setFileName(path + QStringLiteral(".part%1").arg(n));
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !f.exists())
            throw DbError(SQLITE_IOERR, QStringLiteral("cannot write %1").arg(path));
    }
    // The write counts as done only when every byte was written and the flush succeeded.
    const bool written = f.write(data) == data.size() && f.flush();
    f.close();
    if (!written || f.error() != QFileDevice::NoError ||
        ::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        // On any failure the partial file is removed and the target is left untouched.
        f.remove();
        throw DbError(SQLITE_IOERR, QStringLiteral("cannot write %1").arg(path));
    }
}

// ---------------------------------------------------------------- Table

void Table::setTableName(const QString& name) {
    // An active table is closed first, so its rows and inferred fields do not outlive the name
    // change.
    if (active())
        close();
    m_table = name;
}

QString Table::qualifiedName() const {
    return m_schema.isEmpty() ? quoteIdent(m_table)
                              : quoteIdent(m_schema) + QLatin1Char('.') + quoteIdent(m_table);
}

bool Table::exists() const {
    // This reports false rather than opening a connection.
    return m_db && m_db->connected() && m_db->tableExists(m_table, m_schema);
}

void Table::createTable() {
    if (!m_db)
        throw DbError(SQLITE_MISUSE, QStringLiteral("table without database"));
    // Only declared fields become columns; fields inferred from a result are left out.
    db::createTable(*m_db, m_table, m_declared >= 0 ? m_fields.mid(0, m_declared) : m_fields, m_schema);
}

void Table::deleteTable() {
    close();
    m_db->dropTable(m_table, m_schema);
}

void Table::emptyTable() {
    m_db->exec(QStringLiteral("DELETE FROM %1").arg(qualifiedName()));
    // Refresh re-reads the now empty table, leaving no current row.
    if (active())
        refresh();
}

// A table is read when it is first navigated, so appending to a large table does not read it;
// opening only checks that it exists.
void Table::prepareOpen() {
    // The throw makes open return to Inactive.
    if (!m_db->tableExists(m_table, m_schema))
        throw DbError(SQLITE_ERROR, QStringLiteral("no such table: %1").arg(m_table));
}

void Table::setFilter(const QString& condition, const QVariantList& params) {
    m_filter = condition;
    m_filterParams = params;
    // A filter that is not in effect is only stored; setFiltered(true) applies it later.
    if (active() && m_filtered)
        invalidate();
}

void Table::setFiltered(bool on) {
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (active())
        invalidate();
}

QString Table::selectSql() const {
    // For example: SELECT rowid AS __rowid, * FROM "t" WHERE c0=?1 ORDER BY rowid. The condition
    // text is inserted as given.
    QString sql = QStringLiteral("SELECT rowid AS %1, * FROM %2").arg(kRowId, qualifiedName());
    if (m_filtered && !m_filter.isEmpty())
        sql += QStringLiteral(" WHERE ") + m_filter;
    return sql + QStringLiteral(" ORDER BY rowid");
}

QVariantList Table::selectParams() const {
    return m_filtered ? m_filterParams : QVariantList();
}

void Table::appendRowsFrom(Dataset& source) {
    if (!active())
        open();
    // This loads the source's rows; an inactive source counts 0 and nothing is appended.
    const int n = source.recordCount();
    QList<QPair<int, QString>> common; // source field -> column name
    const QList<FieldDef>& sf = source.fieldDefs();
    for (int i = 0; i < sf.size(); ++i)
        if (fieldIndex(sf.at(i).name) >= 0)
            common.append({i, sf.at(i).name});
    if (common.isEmpty() || n == 0)
        return;
    QStringList cols, marks;
    for (int i = 0; i < common.size(); ++i) {
        cols << quoteIdent(common.at(i).second);
        marks << QStringLiteral("?%1").arg(i + 1);
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(qualifiedName(), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    Transaction tx(*m_db);
    for (int r = 0; r < n; ++r) {
        QVariantList vals;
        for (const auto& c : std::as_const(common))
            vals << storageValue(source.rowValue(r, c.first));
        m_db->exec(sql, vals);
    }
    // All rows are committed together; invalidate then makes the next access re-read the table.
    tx.commit();
    invalidate();
}

// ---------------------------------------------------------------- Query

void Query::setSql(const QString& sql, const QVariantList& params) {
    // The statement is read at open time, so an active query is closed before the change.
    if (active())
        close();
    m_sql = sql;
    m_params = params;
}

void Query::setRequestLive(bool on, const QString& table) {
    if (active())
        close();
    // This closes the query for the same reason: the change alters both the select and writeTable.
    m_live = on;
    m_liveTable = table;
}

QString Query::selectSql() const {
    if (!m_live)
        return m_sql;
    // A live query carries the rowid of its table so its rows can be written back.
    static const QRegularExpression head(QStringLiteral("^\\s*select\\s+"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString sql = m_sql;
    const QRegularExpressionMatch m = head.match(sql);
    // With live table t, "select a, b from t" becomes SELECT "t".rowid AS __rowid, a, b from t.
    // SQL that does not start with select is returned unchanged.
    if (m.hasMatch())
        sql.replace(0, m.capturedLength(),
                    QStringLiteral("SELECT %1.rowid AS %2, ").arg(quoteIdent(m_liveTable), kRowId));
    return sql;
}

} // namespace db
