// The SMDR stream cut into lines: the input is sent in reads whose sizes the first bytes choose.

#include "core/smdrlink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t cuts = data[0] % 8 + 1;
    const size_t head = std::min(size, cuts + 1);
    const QString stream =
        QString::fromLatin1(reinterpret_cast<const char*>(data + head), qsizetype(size - head));
    SmdrLineSplitter splitter;
    qsizetype at = 0;
    qsizetype taken = 0;
    const auto take = [&](const QString& read) {
        for (const QString& line : splitter.feed(read)) {
            if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
                std::abort();
            taken += line.size();
        }
    };
    for (size_t i = 0; at < stream.size(); ++i) {
        const qsizetype step = i + 1 < head ? qsizetype(data[i + 1]) * 331 + 1 : stream.size() - at;
        const QString read = stream.mid(at, step);
        at += read.size();
        take(read);
        if (taken > at)
            std::abort();
    }
    // Once a last line end has come, every character that was no line end stands in one line.
    take(QStringLiteral("\n"));
    if (taken != stream.size() - stream.count(QLatin1Char('\r')) - stream.count(QLatin1Char('\n')))
        std::abort();
    return 0;
}
