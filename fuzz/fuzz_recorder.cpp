// A recorder file name and a hand-off file: the input up to its first NUL byte names a recorder
// file that the scan hands off; the rest is a hand-off file in Messages. Both are then stored.

#include "fuzz_program.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void storeMessages(fuzz::Program& p) {
    const QStringList names = QDir(p.messages()).entryList({QStringLiteral("*.msg")}, QDir::Files);
    for (const QString& name : names)
        if (p.scan->Adaugamesaj(name) == IntakeOutcome::Retry)
            p.scan->Adaugamesaj(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Program program;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t nameSize = nul ? size_t(nul - data) : size;
    const QString name = fuzz::text(data, nameSize);
    const QByteArray message =
        nul ? QByteArray(reinterpret_cast<const char*>(nul + 1), qsizetype(size - nameSize - 1))
            : QByteArray();

    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
        name != QLatin1String("..") && QFile::encodeName(name).size() < 200) {
        const QString path = program.recorder() + name;
        write(path, QByteArray("RIFF\x24\0\0\0WAVEfmt "
                               "\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0",
                               44));
        program.scan->PregatesteMesaj1(path, QStringLiteral("1"));
        QFile::remove(path);
    }
    if (nul) {
        write(program.messages() + QStringLiteral("A1_fuzz.wav"), QByteArray(64, '\x7f'));
        write(program.messages() + QStringLiteral("M1_fuzz.msg"), message);
    }
    storeMessages(program);
    fuzz::Program::clear(program.messages());
    fuzz::Program::clear(program.recorder());
    return 0;
}
