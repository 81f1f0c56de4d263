// The clipboard text of table Lines: cut into lines, each read into the values of a row. A line
// number the import takes is used unchanged as a path part, and any stored number, taken or not,
// gives one path part that stays inside its folder.

#include "core/keys.h"
#include "dialogs/linesmonitor.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString clip = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& line : linesclip::splitLines(clip)) {
        const std::optional<QVariantList> values = linesclip::parseLine(line);
        if (!values)
            continue;
        const QString number = values->at(1).toString();
        const QString part = keys::linePathPart(number);
        if (keys::safeLineNumber(number) && part != number)
            __builtin_trap();
        const QString folder = QStringLiteral("/day/VMBox_") + part;
        if (QDir::cleanPath(folder).section(QLatin1Char('/'), 0, 1) != QLatin1String("/day") ||
            part.contains(QLatin1Char('/')))
            __builtin_trap();
    }
    return 0;
}
