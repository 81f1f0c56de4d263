/*
 * Opens a copy of the shipped main database, which the open leaves in place, and checks its
 * contents. The Translate ids must run in order with a fixed set of gaps, and each text must hold
 * two lines. Translations must give each language by LanguageIndex. Users must hold a single row,
 * and four other tables must exist empty.
 */
#include "support.h"

#include "core/storage.h"
#include "core/translations.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The shipped main database: encrypted, with every translation id in two languages, one
// Administrator with an empty name and password, and the empty tables both programs read at their
// first start.
class TestMainDb : public QObject {
    Q_OBJECT

private slots:
    void shippedContents() {
        QTemporaryDir tmp;
        const QString copy = tmp.filePath(QStringLiteral("MainDatabase.dbe"));
        // The test works on a copy, so the shipped file is never opened or changed.
        QVERIFY(QFile::copy(support::shippedMainDatabase(), copy));
        db::Database d;
        d.setFileName(copy);
        d.open();
        QVERIFY(d.lastSetAside().isEmpty());

        // Ids run from ID0000 to ID0220, which is 221 numbers. These seven are absent, leaving 214
        // rows.
        QList<int> unused = {10, 38, 39, 40, 115, 116, 202};
        const QList<QVariantList> ids =
            d.select(QStringLiteral("select C0, C1 from \"Translate\" order by C0"));
        QCOMPARE(ids.size(), 221 - unused.size());
        int next = 0;
        for (const QVariantList& row : ids) {
            // After ID0009, next is 10, which is unused, so the row must be ID0011.
            while (unused.contains(next))
                ++next;
            QCOMPARE(row.at(0).toString(), QStringLiteral("ID%1").arg(next, 4, 10, QLatin1Char('0')));
            QCOMPARE(row.at(1).toString().split(QStringLiteral("\r\n")).size(), 2);
            ++next;
        }

        db::Table t;
        t.setDatabase(&d);
        t.setFieldDefs(Storage::translateFields());
        t.setTableName(QStringLiteral("Translate"));
        t.open();
        Translations tr(t);
        QCOMPARE(tr.GetTranslation(QStringLiteral("ID0000")), QStringLiteral("Română"));
        tr.LanguageIndex = 1;
        QCOMPARE(tr.GetTranslation(QStringLiteral("ID0000")), QStringLiteral("English"));
        // ID0010 is one of the unused ids, so the lookup returns an empty string.
        QCOMPARE(tr.GetTranslation(QStringLiteral("ID0010")), QString());

        const QList<QVariantList> users =
            d.select(QStringLiteral("select ifnull(C0,''), ifnull(C1,''), C2, length(CNP) from \"Users\""));
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().at(0).toString(), QString());
        QCOMPARE(users.first().at(1).toString(), QString());
        QCOMPARE(users.first().at(2).toString(), QStringLiteral("Administrator"));
        QCOMPARE(users.first().at(3).toInt(), 25);
        for (const char* table : {"Mailbox", "Parameters", "Lines", "Records"}) {
            const QString name = QString::fromLatin1(table);
            QVERIFY2(d.tableExists(name), table);
            QCOMPARE(d.scalar(QStringLiteral("select count(*) from ") + db::quoteIdent(name)).toInt(), 0);
        }
    }
};

QTEST_MAIN(TestMainDb)
#include "test_maindb.moc"
