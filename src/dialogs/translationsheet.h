#pragma once

#include "platform/db/database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Table Translate as a spreadsheet copies and pastes it through the clipboard: one line per text
// id, fields separated by TAB: the id, then the texts of languages 1, 2, ... in order. A line
// counts only when its first field contains "ID"; the first line decides whether a text is a
// sheet at all.
class TranslationSheet {
public:
    struct Line {
        QString id;
        QStringList texts;
    };

    // The lines of a memo or of a sheet, separated by CR LF, CR or LF; a line break after the
    // last line does not start another.
    static QStringList lines(const QString& text);
    // One sheet line: the part before the first TAB is the id, every part between TABs one text
    // (also an empty one), the part after the last TAB one more text only when it is not empty.
    // None when the line has no TAB or the id does not contain "ID".
    static std::optional<Line> readLine(const QString& line);
    // Every sheet line of a text, in order; other lines are skipped. None when the text is empty
    // or its first line is not a sheet line: the text is then not taken at all.
    static std::optional<QList<Line>> read(const QString& text);
    // The memo of an imported row: each text followed by CR LF.
    static QString memo(const QStringList& texts);
    // A memo with further lines appended, each text followed by CR LF. A memo that does not end
    // with a line break gets one first, so the first added text starts a line of its own.
    static QString appendTexts(const QString& memo, const QStringList& texts);
    // The sheet line of one row: the id, then TAB and a line of the memo for each line. A row
    // without texts still gets its TAB, so that reading the sheet back keeps the row.
    static QString writeLine(const QString& id, const QString& memo);

    explicit TranslationSheet(db::Database& database) : m_db(database) {}

    // Every row in the table's order, each line followed by CR LF.
    QString exportSheet();
    // Replaces the whole table by the rows of a sheet, ids in upper case, in one transaction.
    // False when the text is not a sheet: nothing changed. A failure (DbError) leaves the table
    // exactly as it was; a missing table is created.
    bool importSheet(const QString& text);
    // Appends the texts of each sheet line to the first row with that id (as written), in one
    // transaction; ids without a row are ignored. False when the text is not a sheet.
    bool addLanguages(const QString& text);
    // The memo of the first row with the id, empty when there is none.
    QString memoOf(const QString& id);
    // The memo of the table's first row, empty when the table is empty.
    QString firstMemo();

private:
    db::Database& m_db;
};
