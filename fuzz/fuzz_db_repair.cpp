// The repair of a damaged file whose schema row holds any text: the input is the statement of a
// table's schema row. The repair may rebuild the table or leave it out, but it never creates,
// attaches or writes any file besides the rebuilt file and the damaged one it set aside.

#include "platform/db/database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// An undamaged file with a small table "T" and a large table "Calls" at its end.
QString templateFile(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("template.dbe"));
    db::Database d;
    d.setFileName(path);
    d.open();
    d.execScript(QStringLiteral("CREATE TABLE \"T\" (a, b); INSERT INTO \"T\" VALUES (1, 'one');"
                                "CREATE INDEX \"T_a\" ON \"T\" (a); CREATE TABLE \"Calls\" (n, t);"));
    db::Transaction tx(d);
    for (int i = 0; i < 3000; ++i)
        d.exec(QStringLiteral("INSERT INTO \"Calls\" VALUES (?1, ?2)"),
               {i, QStringLiteral("call %1").arg(i)});
    tx.commit();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir home;
    static const QString source = templateFile(home);
    static const QString workingFolder = QDir::currentPath();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.dbe"));
    QFile::copy(source, path);
    const QString schema = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        db::Database d;
        d.setFileName(path);
        d.open();
        d.execScript(QStringLiteral("PRAGMA writable_schema = ON;"));
        d.exec(QStringLiteral("UPDATE sqlite_master SET sql = ?1 WHERE name = 'T'"), {schema});
    } catch (const db::DbError&) {
        return 0;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return 0;
    f.seek(f.size() - 12 * 1024);
    f.write(QByteArray(8 * 1024, char(0x5a)));
    f.close();

    // A relative path in the schema text would name a file in the working folder.
    QDir::setCurrent(dir.path());
    try {
        db::Database d;
        d.setFileName(path);
        d.open();
        d.select(QStringLiteral("SELECT * FROM \"Calls\""));
        d.select(QStringLiteral("SELECT * FROM \"T\""));
    } catch (const db::DbError&) {
        // what could not be rebuilt is missing from the rebuilt file
    }
    QDir::setCurrent(workingFolder);
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != QLatin1String("day.dbe") && !name.startsWith(QLatin1String("day.dbe.damaged-")) &&
            !name.startsWith(QLatin1String("day.dbe-")))
            std::abort();
    }
    if (!QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        std::abort();
    return 0;
}
