// The clipboard sheet of table Translate: read, written back, appended to a memo and imported
// into a real table, where a sheet that is refused must leave the table as it was.

#include "dialogs/translationsheet.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static db::Database database;
    static TranslationSheet sheet(database);
    if (!database.connected()) {
        database.setFileName(dir.filePath(QStringLiteral("MainDatabase.dbe")));
        database.setMultiUser(false);
        database.open();
        sheet.importSheet(QStringLiteral("ID0000\tRomână\tEnglish\r\n"));
    }

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto lines = TranslationSheet::read(text);
    if (lines) {
        for (const TranslationSheet::Line& line : *lines) {
            const QString memo = TranslationSheet::memo(line.texts);
            const auto again = TranslationSheet::readLine(TranslationSheet::writeLine(line.id, memo));
            if (!again || again->id != line.id)
                std::abort();
            TranslationSheet::appendTexts(memo, line.texts);
        }
    }
    const QString before = sheet.exportSheet();
    bool imported = false;
    try {
        imported = sheet.importSheet(text);
    } catch (const db::DbError&) {
    }
    if (!imported && sheet.exportSheet() != before)
        std::abort();
    return 0;
}
