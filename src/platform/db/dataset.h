#pragma once

#include "platform/db/database.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace db {

enum class FieldKind { String, Integer, Float, Boolean, Date, Time, DateTime, Memo, Blob };

// One column of a dataset as the windows declare it.
struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::String;
    int size = 0; // characters of a text column; 0: unbounded
    QString label;
    int displayWidth = 0; // in characters
    bool visible = true;
    bool readOnly = false;
    Qt::Alignment alignment = Qt::AlignLeft;
    QString displayFormat; // "Device 0", "0.00 MB": a '0' group stands for the number
    QString editFormat;
};

// A field definition with the usual settings.
FieldDef field(const QString& name, FieldKind kind, int size = 0, const QString& label = {},
               int displayWidth = 0, bool visible = true);

QString sqlType(FieldKind kind);
// The CREATE TABLE text for the given fields (column names quoted, types mapped).
QString createTableSql(const QString& qualifiedTable, const QList<FieldDef>& fields);
// Creates a table from field definitions (no-op when it exists).
void createTable(Database& db, const QString& table, const QList<FieldDef>& fields,
                 const QString& schema = {});
// A stored value read back as the field's kind: texts as QString (null when NULL), dates as QDate, etc.
QVariant fromStorage(FieldKind kind, const QVariant& stored);
// The kind's empty value: empty text, 0, 0.0, false, an invalid date/time, an empty byte array.
QVariant emptyValue(FieldKind kind);
// The text a grid shows for a value of this field.
QString displayText(const FieldDef& f, const QVariant& value);

// The common part of tables and queries: rows with typed fields, a current row, and the
// append/edit/post/cancel/delete cycle with its events. Rows are read into memory when the
// dataset is first navigated, so appending to a large table does not read it.
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Dataset(QObject* parent = nullptr);
    ~Dataset() override;

    Database* database() const { return m_db; }
    void setDatabase(Database* db);

    // Declared fields. A query without declarations takes the columns of its result as text fields.
    QList<FieldDef>& fieldDefs() { return m_fields; }
    const QList<FieldDef>& fieldDefs() const { return m_fields; }
    void setFieldDefs(const QList<FieldDef>& fields) { m_fields = fields; }
    int fieldIndex(const QString& name) const; // case-insensitive; -1 when unknown
    const FieldDef& field(const QString& name) const;

    void open();
    void close();
    void refresh();
    bool active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    void first();
    void next();
    void prior();
    void last();
    bool eof() const;
    bool bof() const;
    bool isEmpty();
    int recordCount();
    int recNo() const { return m_cur + 1; } // 1-based; 0 when there is no current row
    void moveTo(int index);                 // 0-based

    QVariant value(const QString& field) const;
    QVariant value(int column) const;
    bool isNull(const QString& field) const;
    QString text(const QString& field) const { return value(field).toString(); }
    void setValue(const QString& field, const QVariant& v);

    void append();
    void edit();
    void post();
    void cancel();
    void remove();

    // Reads a file into a blob field of the pending row / writes the current row's blob to a file.
    void loadBlobFromFile(const QString& field, const QString& path);
    void saveBlobToFile(const QString& field, const QString& path) const;

    // A value of the loaded rows, for the grid adapter.
    QVariant rowValue(int row, int column);

    // Events. The error events get the error; afterwards the pending change is cancelled and the
    // error goes back to the operation that caused it.
    std::function<void(Dataset&)> onNewRecord;
    std::function<void(Dataset&)> afterOpen;
    std::function<void(Dataset&, const DbError&)> onDeleteError;
    std::function<void(Dataset&, const DbError&)> onEditError;
    std::function<void(Dataset&, const DbError&)> onPostError;

signals:
    void dataChanged();    // rows were added, removed or reloaded
    void currentChanged(); // the current row moved
    void stateChanged();   // an insert or edit began, was posted or was cancelled
    void valueChanged();   // a value of the row being edited or inserted was set
    void activeChanged(bool);

protected:
    // The statement that reads the rows: SQL and values. The first column must be the rowid
    // when the dataset can write.
    virtual QString selectSql() const = 0;
    virtual QVariantList selectParams() const { return {}; }
    // The table written by post and delete; empty: read-only.
    virtual QString writeTable() const = 0;
    virtual bool hasRowId() const { return !writeTable().isEmpty(); }
    // Called by open(): a query reads its rows at once.
    virtual void prepareOpen() { ensureLoaded(); }

    struct Row {
        qint64 rowid = 0;
        QVariantList values; // stored form, one per field
    };

    void ensureLoaded();
    // The rows are read again when next needed.
    void invalidate();
    void loadIfNeeded() const;
    const Row* currentRow() const;

    Database* m_db = nullptr;
    QList<FieldDef> m_fields;
    int m_declared = -1; // how many fields were declared; the rest came from a result
    QList<Row> m_rows;
    bool m_loaded = false;
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;
    State m_state = State::Inactive;
    Row m_pending;
    QList<bool> m_modified;
    bool m_detached = false; // a row posted to a table whose rows are not read: it stays current

private:
    [[noreturn]] void failWith(const DbError& e, std::function<void(Dataset&, const DbError&)>& handler);
};

// A table of a database: all its rows, or those that pass the filter.
class Table : public Dataset {
    Q_OBJECT
public:
    using Dataset::Dataset;

    QString tableName() const { return m_table; }
    void setTableName(const QString& name);
    // The schema the table lives in ("MEMORY" for the in-memory database); empty: the main file.
    void setSchema(const QString& schema) { m_schema = schema; }
    QString schema() const { return m_schema; }
    QString qualifiedName() const;

    bool exists() const;
    void createTable();
    void deleteTable();
    void emptyTable();

    // A condition in SQL with ?1.. marks and the values bound to them, e.g. ("c0=?1", {id}).
    void setFilter(const QString& condition, const QVariantList& params = {});
    QString filter() const { return m_filter; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }

    // Appends every row of source (columns matched by name) in one transaction.
    void appendRowsFrom(Dataset& source);

protected:
    QString selectSql() const override;
    QVariantList selectParams() const override;
    QString writeTable() const override { return qualifiedName(); }
    void prepareOpen() override;

private:
    QString m_table;
    QString m_schema;
    QString m_filter;
    QVariantList m_filterParams;
    bool m_filtered = false;
};

// A query from SQL text with bound values. A live query (requestLive) names the one table its
// rows come from, so its rows can be edited and deleted.
class Query : public Dataset {
    Q_OBJECT
public:
    using Dataset::Dataset;

    void setSql(const QString& sql, const QVariantList& params = {});
    QString sql() const { return m_sql; }
    void setRequestLive(bool on, const QString& table = {});

protected:
    QString selectSql() const override;
    QVariantList selectParams() const override { return m_params; }
    QString writeTable() const override { return m_live ? quoteIdent(m_liveTable) : QString(); }

private:
    QString m_sql;
    QVariantList m_params;
    bool m_live = false;
    QString m_liveTable;
};

} // namespace db
