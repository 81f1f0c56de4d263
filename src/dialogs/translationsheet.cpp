/*
 * Converts the translation table to and from a tab-separated sheet with one line per id: the id,
 * then one field per language. Inside the table, each id's texts are one memo with a CR LF after
 * every line. read checks a sheet and splits it into lines, and importSheet, addLanguages and
 * exportSheet move the memos between that form and the sheet with SQL on the table named
 * Translate.
 */
#include "dialogs/translationsheet.h"

#include "core/storage.h"
#include "platform/db/dataset.h"

#include <QRegularExpression>

namespace {

const QString kTable = QStringLiteral("\"Translate\"");
const QString kEol = QStringLiteral("\r\n");

bool isSheetId(const QString& field) {
    // Any field that holds "ID", matched case-sensitively, counts as an id: "ID0001" does and
    // "id0001" does not.
    return field.contains(QLatin1String("ID"));
}

} // namespace

QStringList TranslationSheet::lines(const QString& text) {
    if (text.isEmpty())
        return {};
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList result = text.split(lineBreak);
    // Only one trailing empty entry is dropped: "a\r\nb\r\n" gives a and b, while "a\n\n" gives a
    // and one empty line.
    if (result.last().isEmpty())
        result.removeLast();
    return result;
}

std::optional<TranslationSheet::Line> TranslationSheet::readLine(const QString& line) {
    QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() < 2 || !isSheetId(fields.first()))
        return std::nullopt;
    Line result;
    result.id = fields.takeFirst();
    // One trailing empty field is dropped, so "ID0001\tRo\t" gives the text Ro, and the "ID0001\t"
    // that writeLine makes for an empty memo gives no texts.
    if (fields.last().isEmpty())
        fields.removeLast();
    result.texts = fields;
    return result;
}

std::optional<QList<TranslationSheet::Line>> TranslationSheet::read(const QString& text) {
    const QStringList all = lines(text);
    // Only the first line decides whether the text is a sheet; later lines that are not sheet
    // lines are skipped.
    if (all.isEmpty() || !readLine(all.first()))
        return std::nullopt;
    QList<Line> result;
    for (const QString& line : all)
        if (std::optional<Line> l = readLine(line))
            result.append(std::move(*l));
    return result;
}

QString TranslationSheet::memo(const QStringList& texts) {
    QString result;
    // Example: Ro and En give "Ro\r\nEn\r\n".
    for (const QString& t : texts)
        result += t + kEol;
    return result;
}

QString TranslationSheet::appendTexts(const QString& memoText, const QStringList& texts) {
    if (texts.isEmpty())
        return memoText;
    QString result = memoText;
    // A memo that does not end in a line break gets one, so the first new text starts its own
    // line: "Ro" with En gives "Ro\r\nEn\r\n".
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n')) && !result.endsWith(QLatin1Char('\r')))
        result += kEol;
    return result + memo(texts);
}

QString TranslationSheet::writeLine(const QString& id, const QString& memoText) {
    const QStringList texts = lines(memoText);
    if (texts.isEmpty())
        return id + QLatin1Char('\t');
    return id + QLatin1Char('\t') + texts.join(QLatin1Char('\t'));
}

QString TranslationSheet::exportSheet() {
    QString sheet;
    for (const QVariantList& row :
         m_db.select(QStringLiteral("SELECT C0, C1 FROM ") + kTable + QStringLiteral(" ORDER BY rowid")))
        sheet += writeLine(row.at(0).toString(), row.at(1).toString()) + kEol;
    return sheet;
}

bool TranslationSheet::importSheet(const QString& text) {
    const std::optional<QList<Line>> sheet = read(text);
    if (!sheet)
        return false;
    db::Transaction tx(m_db);
    if (m_db.tableExists(QStringLiteral("Translate")))
        m_db.exec(QStringLiteral("DELETE FROM ") + kTable);
    else
        db::createTable(m_db, QStringLiteral("Translate"), Storage::translateFields());
    const QString insert =
        QStringLiteral("INSERT INTO ") + kTable + QStringLiteral(" (C0, C1) VALUES (?1, ?2)");
    for (const Line& line : *sheet)
        m_db.exec(insert, {line.id.toUpper(), db::storageValue(memo(line.texts))});
    tx.commit();
    return true;
}

bool TranslationSheet::addLanguages(const QString& text) {
    const std::optional<QList<Line>> sheet = read(text);
    if (!sheet)
        return false;
    db::Transaction tx(m_db);
    const QString find = QStringLiteral("SELECT rowid, C1 FROM ") + kTable +
                         QStringLiteral(" WHERE C0=?1 ORDER BY rowid LIMIT 1");
    const QString update = QStringLiteral("UPDATE ") + kTable + QStringLiteral(" SET C1=?1 WHERE rowid=?2");
    for (const Line& line : *sheet) {
        // Ids are matched as given, without the upper-casing that import applies. An id the table
        // lacks is skipped, and only the id's first row by rowid changes.
        const QList<QVariantList> rows = m_db.select(find, {line.id});
        if (rows.isEmpty())
            continue;
        const QString changed = appendTexts(rows.first().at(1).toString(), line.texts);
        m_db.exec(update, {db::storageValue(changed), rows.first().at(0)});
    }
    tx.commit();
    return true;
}

QString TranslationSheet::memoOf(const QString& id) {
    return m_db
        .scalar(QStringLiteral("SELECT C1 FROM ") + kTable +
                    QStringLiteral(" WHERE C0=?1 ORDER BY rowid LIMIT 1"),
                {id})
        .toString();
}

QString TranslationSheet::firstMemo() {
    return m_db.scalar(QStringLiteral("SELECT C1 FROM ") + kTable + QStringLiteral(" ORDER BY rowid LIMIT 1"))
        .toString();
}
