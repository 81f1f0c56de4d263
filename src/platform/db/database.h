#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// An error of the storage engine: the engine's result code and its message.
class DbError : public std::runtime_error {
public:
    static constexpr int CantOpen = 14; // the engine's code for a file that cannot be opened
    // Our own code: nothing of the file can be read and it was left as it is (see keepUnreadable).
    static constexpr int Unreadable = 0x7f00 | 26;
    // What kind of failure it is, by the engine's code and the system's error behind it.
    enum class Kind {
        Other,
        Full,     // the disk or the user's quota is full
        ReadOnly, // the file, its folder or the file system takes no writes
        Busy,     // another connection holds the database locked
        Damaged,  // damaged, not a database of ours, or unreadable
        Io,       // the disk failed to read or write
    };

    // systemError: the system's error code (errno) of the failed read, write or open, 0 when none.
    DbError(int code, const QString& message, int systemError = 0);
    int code() const { return m_code; }
    int systemError() const { return m_systemError; }
    QString message() const { return QString::fromUtf8(what()); }
    // The system's reason for a failed read, write or open ("No space left on device",
    // "Read-only file system"), empty when the failure is not the system's.
    QString systemReason() const;
    // The file is damaged or is not a database of ours (wrong key, foreign file), and may be repaired.
    bool damaged() const;
    bool unreadable() const { return m_code == Unreadable; }
    Kind kind() const;

private:
    int m_code;
    int m_systemError;
};

// The 32-byte key of every database file, derived once per process from the database password.
const QByteArray& rawKey();
// The database password itself (used only where a passphrase open is wanted, e.g. for comparison).
QString password();

// Turns a value into the form it is stored in: dates, times and date-times as fixed-format text,
// Booleans as 0/1, an empty text as NULL.
QVariant storageValue(const QVariant& v);

class Statement;

// One connection to one database file, protected by the database password.
class Database {
public:
    explicit Database(QString databaseName = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QString databaseName() const { return m_name; }
    QString fileName() const { return m_fileName; }
    // Changing the file name of a connected database closes it first.
    void setFileName(const QString& path);
    // Multi-user connections wait for another connection's lock (busy timeout); a single-user
    // connection fails at once.
    bool multiUser() const { return m_multiUser; }
    void setMultiUser(bool on) { m_multiUser = on; }
    // Write-ahead logging, for a file that several processes read while one writes (the main
    // database). Day logs and audio stores keep the rollback journal: they are written whole.
    void setWriteAheadLog(bool on) { m_wal = on; }

    bool fileExists() const;
    // Creates the database file (with its missing folders) when it does not exist.
    void createDatabase();
    void open();
    void close();
    bool connected() const { return m_db != nullptr; }

    bool tableExists(const QString& table, const QString& schema = {});
    void dropTable(const QString& table, const QString& schema = {});

    // Attaches the in-memory database under the name MEMORY (idempotent).
    void attachMemory();
    // Attaches another encrypted database file next to the main one, under the given schema name.
    void attach(const QString& path, const QString& schema);
    void detach(const QString& schema);

    // Runs one statement with bound values; returns the number of changed rows.
    int exec(const QString& sql, const QVariantList& params = {});
    // Runs several statements without values (schema changes, pragmas).
    void execScript(const QString& sql);
    // Runs a query and returns its rows; column names go to *columns when asked for.
    QList<QVariantList> select(const QString& sql, const QVariantList& params = {},
                               QStringList* columns = nullptr);
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    qint64 lastInsertRowId() const;
    bool inTransaction() const;

    // A file of which nothing can be read (another password, not a database) is left where it is
    // and the open fails with an unreadable error, instead of being set aside and replaced by an
    // empty file. A damaged file whose schema can still be read is repaired as always.
    void setKeepUnreadable(bool on) { m_keepUnreadable = on; }

    // The engine's repair event: asked before a damaged file is set aside and rebuilt.
    // Without a handler the answer is "repair".
    std::function<bool(Database&)> onNeedRepair;
    // The path the damaged file was moved to by the last repair, empty when none happened.
    QString lastSetAside() const { return m_lastSetAside; }

    // Runs fn, and when the engine reports the file damaged, repairs it and runs fn once more.
    template <typename F> auto withRepair(F&& fn) -> decltype(fn());

    sqlite3* handle() const { return m_db; }
    // A prepared statement for sql, reused while the connection is open.
    Statement prepare(const QString& sql);

private:
    void openKeyed(int cipherPageSize);
    void openConnection();
    void repair();
    static bool schemaReadable(const QString& path);
    bool runSchemaStatement(const QString& sql, const QString& type, const QString& name,
                            const QString& table);
    void finalizeAll();
    [[noreturn]] void fail(int rc) const;

    QString m_name;
    QString m_fileName;
    bool m_multiUser = true;
    bool m_wal = false;
    bool m_keepUnreadable = false;
    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_cache;
    QString m_lastSetAside;
    bool m_memoryAttached = false;
    // Files attached next to the main one: while any is attached, an error that says "damaged"
    // cannot be pinned on this file, so it is not repaired.
    QStringList m_attached;
};

// A prepared statement borrowed from the connection's cache; reset when it goes out of scope.
class Statement {
public:
    Statement(sqlite3_stmt* stmt, bool owned = false) : m_stmt(stmt), m_owned(owned) {}
    ~Statement();
    Statement(Statement&& o) noexcept : m_stmt(o.m_stmt), m_owned(o.m_owned) { o.m_stmt = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    void bind(const QVariantList& params);
    // Steps once: true when a row is available.
    bool step();
    int columnCount() const;
    QString columnName(int i) const;
    QVariant column(int i) const;
    QVariantList row() const;

private:
    sqlite3_stmt* m_stmt;
    bool m_owned;
};

// A write transaction: committed by commit(), rolled back when left without it.
// Nested inside another transaction it becomes a savepoint.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    QString m_savepoint;
    bool m_done = false;
};

template <typename F> auto Database::withRepair(F&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const DbError& e) {
        if (!e.damaged() || m_fileName.isEmpty() || !m_attached.isEmpty())
            throw;
        repair();
        return fn();
    }
}

// Quotes an identifier (table, column or schema name) for SQL text.
QString quoteIdent(const QString& name);

} // namespace db
