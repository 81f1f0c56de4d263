// The clipboard text of table Lines: cut into lines, each read into the values of a row.

#include "dialogs/linesmonitor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString clip = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& line : linesclip::splitLines(clip))
        linesclip::parseLine(line);
    return 0;
}
