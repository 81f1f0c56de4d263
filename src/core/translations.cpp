/*
 * Finds the text of one interface string by filtering the shared Translate table on its id, taking
 * the memo line for the current language, and reversing it when right-to-left display is forced.
 */
#include "core/translations.h"

#include "core/logging.h"

#include <QRegularExpression>

QString Translations::GetTranslation(const QString& sx) {
    if (!m_table.active())
        return {};
    QString result;
    try {
        m_table.setFiltered(false);
        m_table.setFilter(QStringLiteral("c0=?1"), {sx});
        m_table.setFiltered(true);
        m_table.first();
        if (!m_table.eof()) {
            static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
            // With memo "Open\nDeschide" and LanguageIndex 1 the answer is "Deschide"; index 2
            // gives an empty text.
            const QStringList lines = m_table.text(QStringLiteral("C1")).split(lineBreak);
            if (LanguageIndex >= 0 && LanguageIndex < lines.size())
                result = lines.at(LanguageIndex);
        }
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot look up text" << sx << "-" << currentErrorText();
        result.clear();
    }
    // Cleared even after a failed lookup, so other users of the shared table see all its rows
    // again.
    try {
        m_table.setFiltered(false);
        m_table.setFilter({});
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot clear the filter of the texts:" << currentErrorText();
        // the next lookup sets its own filter
    }
    return ForceRightToLeft ? DreaptaStanga(result) : result;
}

// Reverses the order of the characters: "abc" becomes "cba".
QString Translations::DreaptaStanga(const QString& sx) {
    QString out;
    out.reserve(sx.size());
    for (auto it = sx.crbegin(); it != sx.crend(); ++it)
        out.append(*it);
    return out;
}
