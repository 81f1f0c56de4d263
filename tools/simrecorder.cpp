// Simulated recorder of model 1: writes WAV recordings named as such a recorder names them.
// See --help for the command line.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int kSampleRate = 8000;
constexpr int kBytesPerSample = 2;
constexpr int kHeaderSize = 44;

void say(FILE* stream, const QByteArray& text) {
    std::fputs(text.constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Writes the value in little-endian order, as WAV requires, whatever the host order.
template <typename T> void put(QByteArray& bytes, T value) {
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    bytes.append(raw, sizeof(T));
}

// The canonical 44-byte header of 8 kHz 16-bit mono PCM with dataSize bytes of samples.
QByteArray waveHeader(quint32 dataSize) {
    // Example for 5 seconds: 40000 samples make 80000 data bytes, so the RIFF size is 80036, the
    // byte rate 16000 and the block align 2. The 16 is the fmt chunk size and the first 1 means
    // PCM.
    QByteArray h;
    h.append("RIFF");
    put<quint32>(h, 36 + dataSize);
    h.append("WAVEfmt ");
    put<quint32>(h, 16);
    put<quint16>(h, 1);
    put<quint16>(h, 1);
    put<quint32>(h, kSampleRate);
    put<quint32>(h, kSampleRate * kBytesPerSample);
    put<quint16>(h, kBytesPerSample);
    put<quint16>(h, 16);
    h.append("data");
    put<quint32>(h, dataSize);
    return h;
}

// A 440 Hz tone at a third of full scale.
QByteArray tone(int seconds) {
    QByteArray samples;
    const int count = seconds * kSampleRate;
    samples.reserve(count * kBytesPerSample);
    for (int i = 0; i < count; ++i) {
        const double v = std::sin(2.0 * std::numbers::pi * 440.0 * i / kSampleRate);
        // An amplitude of 10000 out of 32767 is about a third of full scale.
        put<qint16>(samples, static_cast<qint16>(std::lround(v * 10000.0)));
    }
    return samples;
}

// Writes the file in pieces over slowSeconds: the header first with zero sizes, as a recorder that
// is still writing leaves it, the sizes last.
bool writeRecording(const QString& path, int seconds, double slowSeconds) {
    const QByteArray samples = tone(seconds);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // With no slow time the whole file is written in one go with its final sizes.
    if (slowSeconds <= 0) {
        return file.write(waveHeader(static_cast<quint32>(samples.size())) + samples) ==
                   kHeaderSize + samples.size() &&
               file.flush();
    }
    constexpr int kStepMs = 100;
    // Example: slow 2.5 gives 2500 / 100 = 25 steps, and slow 0.05 would give 0 and is raised to
    // 1.
    const int steps = std::max(1, static_cast<int>(slowSeconds * 1000 / kStepMs));
    bool ok = file.write(waveHeader(0)) == kHeaderSize && file.flush();
    // Example: 80000 / 25 + 1 = 3201, rounded down to even is 3200. An even piece size never
    // splits a 16-bit sample.
    const qsizetype piece = (samples.size() / steps + 1) & ~qsizetype(1);
    for (qsizetype at = 0; ok && at < samples.size(); at += piece) {
        // The sleep comes before each piece, so the writing takes about steps times 100 ms.
        QThread::msleep(kStepMs);
        const QByteArray part = samples.mid(at, piece);
        ok = file.write(part) == part.size() && file.flush();
    }
    // Until this rewrite the header claims zero data, which marks the file as still being
    // recorded.
    ok = ok && file.seek(0) && file.write(waveHeader(static_cast<quint32>(samples.size()))) == kHeaderSize;
    return ok && file.flush();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated recorder of model 1. Writes recordings (8 kHz 16-bit mono PCM WAV, a 440 Hz tone)\n"
        "into a folder, named\n"
        "  B-<device>-<calling>-<called>-<channel>-<n>-<dd.MM.yyyy>-<hh.mm.ss>-0A<seconds>IN.WAV\n"
        "(OUT.WAV for outgoing calls), for example\n"
        "  B-1A-555-101-B1-7-05.10.2024-14.30.12-0A45IN.WAV\n"
        "where n counts the files from 1. The first recording starts at --start (default: now less\n"
        "its length), each further one a second after the one before it ends. The full path of each\n"
        "file goes to stdout once the file is complete.");
    parser.addHelpOption();
    parser.addOptions({
        {"folder", "Folder to write into (created when missing). Required.", "dir"},
        {"count", "Number of recordings (default 1).", "n", "1"},
        {"seconds", "Length of each recording in whole seconds (default 5).", "s", "5"},
        {"device", "Device id of the recorder (default 1A).", "id", "1A"},
        {"channel", "Channel id on the recorder (default B1).", "id", "B1"},
        {"calling", "Calling party (default 555; ANONYMOUS for a hidden number).", "party", "555"},
        {"called", "Called party (default 101).", "party", "101"},
        {"direction", "in (default) or out.", "dir", "in"},
        {"start", "Start of the first recording as yyyy-MM-dd hh:mm:ss.", "time"},
        {"slow",
         "Take this many seconds to write each file, in pieces, as a recorder still recording "
         "(default 0: at once).",
         "seconds", "0"},
        {"pause", "Milliseconds to wait between files (default 0).", "ms", "0"},
    });
    parser.process(app);

    bool ok = true;
    auto number = [&](const QString& name) {
        bool good = false;
        const int value = parser.value(name).toInt(&good);
        // Negative values are refused as well.
        ok = ok && good && value >= 0;
        return value;
    };
    const int count = number("count");
    const int seconds = number("seconds");
    const int pause = number("pause");
    bool slowOk = false;
    const double slow = parser.value("slow").toDouble(&slowOk);
    const QString direction = parser.value("direction").toLower();
    QDateTime start = parser.isSet("start") ? QDateTime::fromString(parser.value("start"),
                                                                    QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                            : QDateTime::currentDateTime().addSecs(-seconds);
    if (!ok || !slowOk || slow < 0 || !start.isValid() || parser.value("folder").isEmpty() ||
        (direction != QLatin1String("in") && direction != QLatin1String("out"))) {
        say(stderr, "simrecorder: bad command line (see --help)");
        return 2;
    }
    QDir folder(parser.value("folder"));
    // Creates the folder and any missing parents.
    if (!folder.mkpath(QStringLiteral("."))) {
        say(stderr, "simrecorder: cannot create " + folder.path().toLocal8Bit());
        return 1;
    }

    const QString suffix =
        direction == QLatin1String("in") ? QStringLiteral("IN.WAV") : QStringLiteral("OUT.WAV");
    for (int n = 1; n <= count; ++n) {
        // The seconds and the suffix follow "0A" directly, e.g. 0A45IN.WAV.
        const QString name =
            QStringLiteral("B-%1-%2-%3-%4-%5-%6-%7-0A%8%9")
                .arg(parser.value("device"), parser.value("calling"), parser.value("called"),
                     parser.value("channel"), QString::number(n),
                     start.toString(QStringLiteral("dd.MM.yyyy")), start.toString(QStringLiteral("hh.mm.ss")),
                     QString::number(seconds), suffix);
        const QString path = folder.absoluteFilePath(name);
        if (!writeRecording(path, seconds, slow)) {
            say(stderr, "simrecorder: cannot write " + path.toLocal8Bit());
            return 1;
        }
        // The path is printed only after the final header is written, so a reader of stdout never
        // gets a partial file.
        say(stdout, QDir::toNativeSeparators(path).toLocal8Bit());
        // Example: a start of 14:30:12 with 45 seconds makes the next start 14:30:58.
        start = start.addSecs(seconds + 1);
        // No pause follows the last file.
        if (n < count)
            QThread::msleep(static_cast<unsigned long>(pause));
    }
    return 0;
}
