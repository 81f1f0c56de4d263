/*
 * Wraps an encrypted SQLite (SQLCipher) connection and turns engine failures into DbError values
 * that carry the system's errno and a Kind. Database opens a file with a derived raw key, trying 4
 * KB cipher pages and then 1 KB ones. It caches prepared statements by their SQL text, and close,
 * detach and dropTable finalize them, so a Statement borrowed from the cache must be gone before
 * those calls. Statement binds Qt values through storageValue and reads columns back as QVariant.
 * Transaction maps to BEGIN IMMEDIATE, or to a numbered savepoint inside an open transaction. When
 * an open or a query reports a damaged file, repair moves the file aside, opens a fresh one and
 * copies the rows it can still read.
 */
#include "platform/db/database.h"

#include "platform/db/storagelog.h"
#include "platform/files/checkedfiles.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QTime>

#include <sqlite3.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

// Messages below warning level stay off unless the logging rules enable them.
Q_LOGGING_CATEGORY(lcStorage, "linvaro.storage", QtWarningMsg)

namespace db {

namespace {

// Used only by multi-user connections: they wait up to 10 seconds for another connection's lock
// before the engine reports busy.
constexpr int kBusyTimeoutMs = 10000;
// Every file this program writes uses 4 KB cipher pages: a quarter of the per-page encryption
// work of SQLCipher's 1 KB default on audio.
constexpr int kCipherPageSize = 4096;
// Tried by openConnection only after the 4 KB open has failed with a damaged-file error.
constexpr int kLegacyCipherPageSize = 1024;

// The key goes to the cipher as a hex blob literal, x'…' with 64 hex digits for the 32 bytes, so
// the engine uses the bytes as they are and derives no key of its own.
QString keyPragmaValue() {
    return QStringLiteral("x'%1'").arg(QString::fromLatin1(rawKey().toHex()));
}

// Without a connection handle, as after a failed open, only the generic text of the code is
// available.
QString errorText(sqlite3* db, int rc) {
    if (db)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// A file the engine cannot open for writing it opens read-only; its writes are refused later, and
// in write-ahead mode the files beside it cannot be opened, neither with the system's reason for
// the file itself: that is why it does not open for writing.
int readOnlyError(sqlite3* db) {
    // sqlite3_db_readonly returns 1 only when main is read-only. A temporary or in-memory database
    // has an empty file name and yields 0.
    const char* file = sqlite3_db_readonly(db, "main") == 1 ? sqlite3_db_filename(db, "main") : nullptr;
    if (!file || !*file)
        return 0;
    // Reopening the file for writing is the only way to learn the system's reason, such as EACCES
    // or EROFS. When that open succeeds it is closed at once, and 0 means no reason was found.
    const int fd = ::open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// The error of a connection, with the system's error behind it.
DbError engineError(sqlite3* db, int rc, const QString& message) {
    // Without a connection there is no errno to fetch.
    if (!db)
        return DbError(rc, message);
    // The engine tells the system's error of failed reads, writes and opens alone.
    const int primary = rc & 0xff;
    // For a read-only database the engine's last errno is not used; the reason comes only from
    // reopening the file, and it may be 0.
    if (primary == SQLITE_READONLY)
        return DbError(rc, message, readOnlyError(db));
    // A failed open prefers the errno of reopening main for writing and falls back to the engine's
    // own system errno.
    const int error = primary == SQLITE_CANTOPEN ? readOnlyError(db) : 0;
    return DbError(rc, message, error != 0 ? error : sqlite3_system_errno(db));
}

// What a schema statement taken from a damaged file may do while it is rebuilt: create the one
// table or index its schema row names, in the main database, and nothing else (no attached
// files, no pragmas, no functions, no triggers or views, nothing read but the schema table).
struct SchemaRow {
    // SQLITE_CREATE_TABLE or SQLITE_CREATE_INDEX, set by runSchemaStatement from the row's type.
    int action;
    QByteArray name;
    QByteArray table; // the table an index is built on: its columns are read
};

// For READ, INSERT and UPDATE, a1 is the table name. Returning SQLITE_DENY makes the prepare fail,
// so a refused statement never runs.
int schemaAuthorizer(void* data, int action, const char* a1, const char*, const char* dbName, const char*) {
    const auto* row = static_cast<const SchemaRow*>(data);
    const auto is = [](const char* text, const QByteArray& expected) {
        return text && QByteArray(text).compare(expected, Qt::CaseInsensitive) == 0;
    };
    // Building an index reads the columns of its base table, and that is allowed only in main.
    if (action == SQLITE_READ && row->action == SQLITE_CREATE_INDEX && is(a1, row->table))
        return is(dbName, "main") ? SQLITE_OK : SQLITE_DENY;
    // Creating a table or an index writes its row into the schema table; every other table read or
    // write is refused.
    if (action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_READ)
        return (is(a1, "sqlite_master") || is(a1, "sqlite_schema")) && is(dbName, "main") ? SQLITE_OK
                                                                                          : SQLITE_DENY;
    // Index creation is also checked as a reindex of the same name, and that check is let through.
    const bool fillsIndex = action == SQLITE_REINDEX && row->action == SQLITE_CREATE_INDEX;
    if (action == row->action || fillsIndex)
        return is(a1, row->name) && is(dbName, "main") ? SQLITE_OK : SQLITE_DENY;
    return SQLITE_DENY;
}

} // namespace

// The message becomes what(); the code and the errno are kept apart from it.
DbError::DbError(int code, const QString& message, int systemError)
    : std::runtime_error(message.toStdString()), m_code(code), m_systemError(systemError) {}

// Unreadable is 0x7f1a, whose low byte 26 is SQLITE_NOTADB. Without this check it would count as
// damaged and lead to a repair.
bool DbError::damaged() const {
    if (m_code == Unreadable)
        return false;
    const int primary = m_code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Damage is checked first, then the system's errno, then the engine's code, so an IOERR with
// ENOSPC reports Full and not Io.
DbError::Kind DbError::kind() const {
    if (damaged() || unreadable())
        return Kind::Damaged;
    const int primary = m_code & 0xff;
    // A read, write or open that failed names the system's reason; the engine reports a quota
    // that is full as a failed write.
    if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
        switch (m_systemError) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return Kind::Full;
        case EROFS:
        case EACCES:
        case EPERM:
            return Kind::ReadOnly;
        default:
            break;
        }
    }
    // Reached also for IOERR or CANTOPEN whose errno matched none of the cases above.
    switch (primary) {
    case SQLITE_FULL:
        return Kind::Full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return Kind::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Kind::Busy;
    case SQLITE_IOERR:
        return Kind::Io;
    default:
        return Kind::Other;
    }
}

// Empty for damaged or unreadable files, whatever errno was recorded.
QString DbError::systemReason() const {
    if (damaged() || unreadable())
        return {};
    const int primary = m_code & 0xff;
    // The errno is named only when one was recorded; 0 gives no reason.
    if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) &&
        m_systemError != 0)
        return checkedfiles::errorText(m_systemError);
    // The engine reports a write the disk had no room for as full, without the system's code.
    if (primary == SQLITE_FULL)
        return checkedfiles::errorText(ENOSPC);
    return {};
}

// The password comes from a build-time definition.
QString password() {
    return QStringLiteral(LINVARO_DB_PASSWORD);
}

// Function-local static: PBKDF2 with SHA-256, a fixed salt, 64000 iterations and a 32-byte result,
// run once on the first call. Every later call returns the same bytes.
const QByteArray& rawKey() {
    static const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password().toUtf8(), QByteArrayLiteral("linvaro"), 64000, 32);
    return key;
}

// Embedded quotes are doubled, so a"b becomes "a""b".
QString quoteIdent(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// An empty QString becomes NULL, so an empty text and a missing value are stored alike. A QTime of
// 9:05 becomes "09:05:00", true becomes 1, and other types pass through unchanged.
QVariant storageValue(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString().isEmpty() ? QVariant() : v;
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    default:
        return v;
    }
}

// ---------------------------------------------------------------- Database

Database::Database(QString databaseName) : m_name(std::move(databaseName)) {}

// close finalizes the cached statements before the connection closes.
Database::~Database() {
    close();
}

// Setting the same path keeps an open connection.
void Database::setFileName(const QString& path) {
    if (path == m_fileName)
        return;
    close();
    m_fileName = path;
}

bool Database::fileExists() const {
    return !m_fileName.isEmpty() && QFileInfo(m_fileName).isFile();
}

// Does nothing when the file already exists.
void Database::createDatabase() {
    if (fileExists())
        return;
    const QFileInfo fi(m_fileName);
    // The folder must exist before the engine can create the file.
    if (!QDir().mkpath(fi.absolutePath()))
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("cannot create folder %1").arg(fi.absolutePath()));
    // A connection opened here is closed again; a caller's open connection stays open.
    const bool wasConnected = connected();
    if (!wasConnected)
        open();
    // The key and the journal mode are written with the first page.
    execScript(QStringLiteral("CREATE TABLE IF NOT EXISTS \"__init\"(x); DROP TABLE \"__init\";"));
    if (!wasConnected)
        close();
}

// Calling open on a connected database does nothing.
void Database::open() {
    if (m_db)
        return;
    if (m_fileName.isEmpty())
        throw DbError(SQLITE_MISUSE, QStringLiteral("no database file name"));
    // Only a damaged-file error leads to a repair; any other error is rethrown after the
    // connection is closed.
    try {
        openConnection();
    } catch (const DbError& e) {
        close();
        if (!e.damaged())
            throw;
        repair();
    }
}

// READWRITE | CREATE: a missing file is created on first open.
void Database::openKeyed(int cipherPageSize) {
    const QByteArray path = QFile::encodeName(m_fileName);
    int rc = sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const DbError err = engineError(m_db, rc, errorText(m_db, rc) + QStringLiteral(": ") + m_fileName);
        // The handle is closed even on failure, because a failed open may still allocate one.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw err;
    }
    // Needed by engineError and DbError, which split extended codes with & 0xff.
    sqlite3_extended_result_codes(m_db, 1);
    // A timeout of 0 makes a locked database fail at once with busy.
    sqlite3_busy_timeout(m_db, m_multiUser ? kBusyTimeoutMs : 0);
    // The key and the page size must be set before anything reads the file.
    execScript(QStringLiteral("PRAGMA key = \"%1\"; PRAGMA cipher_page_size = %2;")
                   .arg(keyPragmaValue())
                   .arg(cipherPageSize));
    // Reading the schema proves the key: a foreign or damaged file fails here.
    execScript(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
}

void Database::openConnection() {
    try {
        openKeyed(kCipherPageSize);
    } catch (const DbError& e) {
        close();
        // Busy, full or I/O errors are not retried with the legacy page size.
        if (!e.damaged())
            throw;
        // Files written before the 4 KB pages carry SQLCipher's 1 KB default; they stay readable as
        // they are. A file that neither page size opens is foreign or damaged: the first error stands.
        try {
            openKeyed(kLegacyCipherPageSize);
        } catch (const DbError&) {
            close();
            // Rethrows e, the error of the 4 KB attempt, not the legacy one.
            throw e;
        }
    }
    // The journal mode is changed only when it is not already WAL. The inner block ends the
    // Statement, which resets it, before the mode is set.
    if (m_wal) {
        bool wal = false;
        {
            Statement st = prepare(QStringLiteral("PRAGMA journal_mode"));
            wal =
                st.step() && st.column(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        }
        if (!wal)
            execScript(QStringLiteral("PRAGMA journal_mode = WAL;"));
    }
}

// Attachment records are cleared because a new connection starts with none.
void Database::close() {
    finalizeAll();
    m_memoryAttached = false;
    m_attached.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Database::finalizeAll() {
    for (sqlite3_stmt* s : std::as_const(m_cache))
        sqlite3_finalize(s);
    m_cache.clear();
}

void Database::fail(int rc) const {
    throw engineError(m_db, rc, errorText(m_db, rc));
}

// The cache key is the exact SQL text; a hit returns the same handle, not owned, so two live
// Statements for one text share it.
Statement Database::prepare(const QString& sql) {
    if (!m_db)
        throw DbError(SQLITE_MISUSE, QStringLiteral("database %1 is not connected").arg(m_name));
    auto it = m_cache.constFind(sql);
    if (it != m_cache.constEnd())
        return Statement(it.value());
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // Only the first statement of the text is compiled; any text after it is ignored.
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail(rc);
    }
    // At 64 cached entries each new statement is returned owned and finalized by its Statement.
    // The cache is only emptied by finalizeAll.
    if (m_cache.size() >= 64)
        return Statement(stmt, true); // one-off statements past the cache's size
    m_cache.insert(sql, stmt);
    return Statement(stmt);
}

// Steps to the end and returns sqlite3_changes; on damage the file is repaired and the statement
// run once more.
int Database::exec(const QString& sql, const QVariantList& params) {
    return withRepair([&] {
        Statement st = prepare(sql);
        st.bind(params);
        while (st.step()) {
        }
        return sqlite3_changes(m_db);
    });
}

// Uses sqlite3_exec, so several statements run in order. Its message is preferred to the
// connection's and freed after use.
void Database::execScript(const QString& sql) {
    if (!m_db)
        throw DbError(SQLITE_MISUSE, QStringLiteral("database %1 is not connected").arg(m_name));
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : errorText(m_db, rc);
        sqlite3_free(err);
        throw engineError(m_db, rc, msg);
    }
}

// Column names are read from the prepared statement, so they are filled even when there are no
// rows.
QList<QVariantList> Database::select(const QString& sql, const QVariantList& params, QStringList* columns) {
    return withRepair([&] {
        Statement st = prepare(sql);
        st.bind(params);
        QList<QVariantList> rows;
        if (columns) {
            columns->clear();
            for (int i = 0; i < st.columnCount(); ++i)
                columns->append(st.columnName(i));
        }
        while (st.step())
            rows.append(st.row());
        return rows;
    });
}

// Only the first column of the first row is returned; no rows or a NULL give an invalid QVariant.
QVariant Database::scalar(const QString& sql, const QVariantList& params) {
    return withRepair([&] {
        Statement st = prepare(sql);
        st.bind(params);
        if (st.step() && st.columnCount() > 0)
            return st.column(0);
        return QVariant();
    });
}

// Returns 0 when not connected.
qint64 Database::lastInsertRowId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

// Autocommit is off exactly while a transaction is open.
bool Database::inTransaction() const {
    return m_db && !sqlite3_get_autocommit(m_db);
}

// With a schema, that database's own sqlite_master is searched; names are compared without case.
bool Database::tableExists(const QString& table, const QString& schema) {
    const QString master = schema.isEmpty() ? QStringLiteral("sqlite_master")
                                            : quoteIdent(schema) + QStringLiteral(".sqlite_master");
    return withRepair([&] {
        return scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE type='table' AND name=?1 COLLATE NOCASE")
                          .arg(master),
                      {table})
                   .toInt() > 0;
    });
}

// Every cached statement is finalized first, so none stays prepared against the table being
// dropped.
void Database::dropTable(const QString& table, const QString& schema) {
    const QString qualified =
        schema.isEmpty() ? quoteIdent(table) : quoteIdent(schema) + '.' + quoteIdent(table);
    finalizeAll();
    exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(qualified));
}

// The flag is cleared by close, so a new connection attaches again.
void Database::attachMemory() {
    if (m_memoryAttached)
        return;
    exec(QStringLiteral("ATTACH DATABASE ':memory:' AS \"MEMORY\" KEY ''"));
    m_memoryAttached = true;
}

// The schema is recorded before the attach so that withRepair does not repair the main file for
// damage met during the attach; it is removed again on failure.
void Database::attach(const QString& path, const QString& schema) {
    m_attached.append(schema);
    try {
        // An attached file takes the engine's default cipher settings, not those of this connection.
        execScript(QStringLiteral("PRAGMA cipher_default_page_size = %1;").arg(kCipherPageSize));
        // The path and the key are bound as values; only the schema name is put in the text,
        // quoted.
        exec(QStringLiteral("ATTACH DATABASE ?1 AS %1 KEY ?2").arg(quoteIdent(schema)),
             {path, keyPragmaValue()});
    } catch (const DbError&) {
        m_attached.removeOne(schema);
        throw;
    }
}

// Cached statements are finalized before the detach, as for dropTable.
void Database::detach(const QString& schema) {
    finalizeAll();
    exec(QStringLiteral("DETACH DATABASE %1").arg(quoteIdent(schema)));
    m_attached.removeOne(schema);
}

// The probe tries both page sizes and is closed by its destructor; any DbError, busy included,
// gives false.
bool Database::schemaReadable(const QString& path) {
    Database probe;
    probe.m_fileName = path;
    try {
        probe.openConnection();
        return true;
    } catch (const DbError&) {
        return false;
    }
}

// One schema row of a damaged file, run in the fresh file: exactly one CREATE TABLE or CREATE
// INDEX statement for the row's own name. Anything else in the text is refused unrun.
bool Database::runSchemaStatement(const QString& sql, const QString& type, const QString& name,
                                  const QString& table) {
    // Views and triggers, and any other type, are not run.
    int action = 0;
    if (type == QLatin1String("table"))
        action = SQLITE_CREATE_TABLE;
    else if (type == QLatin1String("index"))
        action = SQLITE_CREATE_INDEX;
    else
        return false;
    const QByteArray text = sql.toUtf8();
    SchemaRow row{action, name.toUtf8(), table.toUtf8()};
    // The authorizer checks at prepare time and is removed right after, so only this statement is
    // restricted.
    sqlite3_set_authorizer(m_db, schemaAuthorizer, &row);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, &tail);
    sqlite3_set_authorizer(m_db, nullptr, nullptr);
    // The rest of the text must be whitespace only: "CREATE TABLE t(x); DROP TABLE u" is refused.
    bool ok = rc == SQLITE_OK && stmt && QByteArray(tail).trimmed().isEmpty();
    if (ok) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
        }
        // The reset reports any error met while stepping.
        ok = sqlite3_reset(stmt) == SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return ok;
}

// Repair: the damaged file is moved aside under a new name (never deleted), a fresh file takes
// its place, and every row that can still be read is copied into it, table by table, into
// tables made from the damaged file's own table and index statements.
void Database::repair() {
    // With keepUnreadable, a file whose schema neither page size can read is left as it is.
    if (m_keepUnreadable && !schemaReadable(m_fileName))
        throw DbError(DbError::Unreadable, QStringLiteral("nothing can be read from %1").arg(m_fileName));
    // A handler that returns false stops the repair, and the file stays in place.
    if (onNeedRepair && !onNeedRepair(*this))
        throw DbError(SQLITE_CORRUPT, QStringLiteral("repair refused: %1").arg(m_fileName));
    close();
    // A taken name gets a counter: file.damaged-STAMP, then file.damaged-STAMP-2, -3 and so on.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = m_fileName + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_fileName + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(m_fileName, aside))
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("cannot set aside damaged file %1").arg(m_fileName));
    // The journal files go with the damaged file, so the fresh file starts without them; a failed
    // rename here is ignored.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = m_fileName + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QFile::rename(side, aside + QLatin1String(suffix));
    }
    m_lastSetAside = aside;
    qCWarning(lcStorage) << "Cannot read" << m_fileName << "- it is kept as" << aside
                         << "and a new file takes its place";

    // This connection now works on the fresh, empty file.
    openConnection();
    // A single-user connection, so a locked old file fails at once instead of waiting.
    Database old;
    old.setMultiUser(false);
    old.m_fileName = aside;
    try {
        old.openConnection();
    } catch (const DbError&) {
        return; // nothing readable: the fresh file stays empty
    }
    QList<QVariantList> schema;
    try {
        // Tables come before indexes so each index finds its table. Internal sqlite_ objects are
        // skipped, and so are rows without SQL text.
        schema = old.select(QStringLiteral(
            "SELECT type, name, sql, tbl_name FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE "
            "'sqlite_%' ORDER BY CASE type WHEN 'table' THEN 0 ELSE 1 END"));
    } catch (const DbError&) {
        return;
    }
    for (const QVariantList& entry : std::as_const(schema)) {
        const QString type = entry.at(0).toString();
        const QString name = entry.at(1).toString();
        // Indexes are only created, never copied; a table whose statement was refused is skipped
        // with its rows.
        if (!runSchemaStatement(entry.at(2).toString(), type, name, entry.at(3).toString()) ||
            type != QLatin1String("table"))
            continue;
        QStringList cols;
        try {
            // LIMIT 0 yields the column names without reading any row.
            old.select(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoteIdent(name)), {}, &cols);
        } catch (const DbError&) {
            continue;
        }
        QStringList marks;
        // Three columns give ?1,?2,?3.
        for (int i = 1; i <= cols.size(); ++i)
            marks << QStringLiteral("?%1").arg(i);
        const QString insert =
            QStringLiteral("INSERT INTO %1 VALUES(%2)").arg(quoteIdent(name), marks.join(QLatin1Char(',')));
        // One transaction per table. The commit runs even after a read error, so the rows copied
        // so far are kept.
        Transaction tx(*this);
        try {
            Statement st = old.prepare(QStringLiteral("SELECT * FROM %1").arg(quoteIdent(name)));
            while (st.step()) {
                // After the first row this is a cache hit; bind resets the statement for each row.
                Statement ins = prepare(insert);
                ins.bind(st.row());
                while (ins.step()) {
                }
            }
        } catch (const DbError&) {
            // the rest of this table is unreadable; keep what was copied
        }
        tx.commit();
    }
}

// ---------------------------------------------------------------- Statement

Statement::~Statement() {
    // A moved-from Statement has a null handle and does nothing. A borrowed one is reset and
    // cleared for its next user.
    if (m_stmt && m_owned) {
        sqlite3_finalize(m_stmt);
    } else if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

void Statement::bind(const QVariantList& params) {
    // Resetting first lets a statement that was stepped earlier be bound again.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    for (int i = 0; i < params.size(); ++i) {
        const QVariant v = storageValue(params.at(i));
        // Parameters are 1-based: params[0] fills ?1.
        const int idx = i + 1;
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(m_stmt, idx);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::UChar:
                // Every integer type is bound as 64-bit.
                rc = sqlite3_bind_int64(m_stmt, idx, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_stmt, idx, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                // SQLITE_TRANSIENT makes the engine copy the bytes, because b is destroyed when
                // this block ends.
                rc = sqlite3_bind_blob64(m_stmt, idx, b.constData(), sqlite3_uint64(b.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            // Dates and times reach here already as text from storageValue.
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text64(m_stmt, idx, t.constData(), sqlite3_uint64(t.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            throw DbError(rc, errorText(sqlite3_db_handle(m_stmt), rc));
    }
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error is built before the reset, and the reset leaves the statement usable for the next
    // bind.
    const DbError err = engineError(sqlite3_db_handle(m_stmt), rc, errorText(sqlite3_db_handle(m_stmt), rc));
    sqlite3_reset(m_stmt);
    throw err;
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int i) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

// NULL yields an invalid QVariant, and integers are always qint64.
QVariant Statement::column(int i) const {
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT:
        // The byte length is passed explicitly, so the text is not cut at an embedded zero byte.
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                                          sqlite3_column_bytes(m_stmt, i)));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(m_stmt, i);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, i)));
    }
    default:
        return {};
    }
}

QVariantList Statement::row() const {
    QVariantList r;
    const int n = columnCount();
    r.reserve(n);
    for (int i = 0; i < n; ++i)
        r.append(column(i));
    return r;
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db) : m_db(db) {
    // The counter is shared by every Database in the process, so nested savepoint names never
    // repeat.
    if (m_db.inTransaction()) {
        static int counter = 0;
        m_savepoint = QStringLiteral("sp%1").arg(++counter);
        m_db.execScript(QStringLiteral("SAVEPOINT %1").arg(m_savepoint));
    } else {
        // IMMEDIATE takes the write lock at once, so busy is reported here rather than at the
        // first write.
        m_db.execScript(QStringLiteral("BEGIN IMMEDIATE"));
    }
}

Transaction::~Transaction() {
    // Nothing is done after a commit, or when the connection has already closed.
    if (m_done || !m_db.connected())
        return;
    try {
        // ROLLBACK TO leaves the savepoint open; RELEASE then removes it.
        if (m_savepoint.isEmpty())
            m_db.execScript(QStringLiteral("ROLLBACK"));
        else
            m_db.execScript(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(m_savepoint));
    } catch (const DbError&) {
        // a failed rollback leaves the engine to roll back when the connection closes
    }
}

// m_done is set only when the commit succeeds; after a failed one the destructor rolls back.
void Transaction::commit() {
    if (m_savepoint.isEmpty())
        m_db.execScript(QStringLiteral("COMMIT"));
    else
        m_db.execScript(QStringLiteral("RELEASE %1").arg(m_savepoint));
    m_done = true;
}

} // namespace db
