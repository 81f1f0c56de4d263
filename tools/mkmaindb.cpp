// Builds the shipped main database from the texts in data/: table Translate from translate.tsv
// (the translation editor's clipboard form: an id, then one text per language, TAB-separated),
// table Users from users.tsv (a header line, then name, password, type, display name,
// extension, remote), and the empty tables Parameters, Lines, Records and Mailbox, so that both
// programs find every table they read at their first start.

#include "core/keys.h"
#include "core/paramstore.h"
#include "core/storage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw db::DbError(db::DbError::CantOpen, QStringLiteral("cannot read %1").arg(path));
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkmaindb DATA_FOLDER OUTPUT_FILE\n");
        return 2;
    }
    const QString dataDir = QString::fromLocal8Bit(argv[1]);
    try {
        db::Database out;
        out.setFileName(QString::fromLocal8Bit(argv[2]));
        out.open();
        db::createTable(out, QStringLiteral("Translate"), Storage::translateFields());
        db::createTable(out, QStringLiteral("Users"), Storage::usersFields());
        db::createTable(out, QStringLiteral("Mailbox"), Storage::mailboxFields());
        db::createTable(out, ParamStore::TableName, ParamStore::fields());
        db::createTable(out, QStringLiteral("Lines"), Storage::linesFields());
        db::createTable(out, QStringLiteral("Records"), Storage::callLogFields());
        Storage::createCallIndexes(out, QStringLiteral("Records"));
        db::Transaction tx(out);
        int ids = 0;
        for (const QString& line : readLines(dataDir + QStringLiteral("/translate.tsv"))) {
            QStringList parts = line.split(QLatin1Char('\t'));
            if (parts.size() < 2 || !parts.first().startsWith(QLatin1String("ID")))
                continue;
            const QString id = parts.takeFirst();
            if (parts.last().isEmpty())
                parts.removeLast();
            out.exec(QStringLiteral("INSERT INTO \"Translate\" (C0, C1) VALUES (?1, ?2)"),
                     {id, parts.join(QStringLiteral("\r\n"))});
            ++ids;
        }
        const QStringList users = readLines(dataDir + QStringLiteral("/users.tsv"));
        for (int i = 1; i < users.size(); ++i) {
            const QStringList u = users.at(i).split(QLatin1Char('\t'));
            if (u.size() != 6)
                continue;
            out.exec(
                QStringLiteral(
                    "INSERT INTO \"Users\" (C0, C1, C2, C3, C4, C5, CNP) VALUES (?1,?2,?3,?4,?5,?6,?7)"),
                {u.at(0), u.at(1), u.at(2), u.at(3), u.at(4), u.at(5) == QLatin1String("1"), keys::CodRec()});
        }
        tx.commit();
        std::printf("main database: %d translation ids\n", ids);
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "mkmaindb: %s\n", e.what());
        return 1;
    }
    return 0;
}
