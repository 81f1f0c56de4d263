// Intake figures: the cost of taking one SMDR line and one recording (with its 60 s of 8 kHz
// 16-bit audio written to the line's audio store) through the dispatcher, against day logs of
// 1,000, 10,000 and 100,000 rows. Half the calls come before their recordings, half after. The
// figures are medians, so the first recording of a line (which creates its audio store of the
// day) does not weigh in.

#include "benchsupport.h"

#include "core/appcontext.h"
#include "core/intake.h"
#include "core/keys.h"
#include "core/recorderscan.h"
#include "core/recordingmessage.h"
#include "core/recordingstore.h"
#include "core/smdrintake.h"
#include "core/storage.h"
#include "platform/formats/formats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>

namespace {

// extension(i) maps i to "1000" to "1099" through 1000 + i % 100; for example, 137 gives "1037".
constexpr int kLines = 100;
// With 41 rounds, the first is dropped at 568. That leaves 40 timings of each kind, and the median
// is element 20.
constexpr int kRounds = 41;
const QDate kDay(2024, 10, 5);

// Holds one result per day log size: the row count and the two median times in ms.
struct Figures {
    int rows;
    double lineMs;
    double recordingMs;
};

QString extension(int i) {
    return QString::number(1000 + i % kLines);
}

// Builds the header by appending. put writes the first n bytes of the little-endian value, so
// put(1, 2) appends 2 bytes. The data is 60*8000*2 = 960,000 bytes.
QByteArray wave60s() {
    const int bytes = 60 * 8000 * 2;
    QByteArray h("RIFF");
    char raw[4];
    const auto put = [&](quint32 v, int n) {
        qToLittleEndian(v, raw);
        h.append(raw, n);
    };
    put(36 + bytes, 4);
    h.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    h.append("data");
    put(bytes, 4);
    QByteArray samples(bytes, Qt::Uninitialized);
    // Samples follow (i*37) & 0x7f, so they stay within 0 to 127. Every byte is written, which
    // leaves nothing of the Qt::Uninitialized buffer unset.
    for (int i = 0; i < bytes; ++i)
        samples[i] = char((i * 37) & 0x7f);
    return h + samples;
}

// A day log of n rows of the recorded lines, spread over the day: joined calls, calls without a
// recording and recordings without a call.
void fillDayLog(Storage& st, int n) {
    // Row times are spread as i*86399/n seconds; for example, with n = 1,000, row 500 falls at
    // 11:59:59.
    bench::fillDayLog(st, callrow::dayLogPath(st, kDay), kDay, n, [n](int i, QRandomGenerator& rng) {
        const QTime t = QTime(0, 0).addSecs(int(qint64(i) * 86399 / n));
        // kind 2 empties the 6th value. kind 1 empties the 7th, 9th and 12th.
        const int kind = rng.bounded(3); // 0 joined, 1 call only, 2 recording only
        const QString dir = QString::number(1 + rng.bounded(3));
        return QVariantList{kDay,
                            t,
                            extension(rng.bounded(kLines)),
                            QStringLiteral("07%1").arg(rng.bounded(100000000)),
                            QString::number(1 + rng.bounded(8)),
                            kind == 2 ? QString() : QStringLiteral("00:01:10"),
                            kind == 1 ? QString() : QStringLiteral("00:01:12"),
                            QStringLiteral("Outgoing"),
                            kind == 1 ? QString() : keys::CodMesaj(kDay, t),
                            kind == 0 ? QString::number(6 + dir.toInt())
                                      : (kind == 1 ? dir : QString::number(3 + dir.toInt())),
                            false,
                            kind == 1 ? QString() : QStringLiteral(".wav"),
                            keys::CodRec()};
    });
}

// Takes the list by value, sorts it and returns element size/2, which is the upper middle value
// for an even count. An empty list gives 0.
double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// Each size gets its own temporary program folder, removed when run returns, so no state carries
// from one size to the next.
Figures run(int rows) {
    QTemporaryDir dir;
    const QString app = QDir::toNativeSeparators(dir.path()) + QDir::separator();
    for (const char* sub : {"Data", "Records", "Messages", "Temp"})
        QDir().mkpath(app + QString::fromLatin1(sub));
    AppContext ctx(app);
    Storage& st = ctx.storage;
    st.ABSDatabase1.createDatabase();
    st.ABSDatabase1.open();
    db::createTable(st.ABSDatabase1, QStringLiteral("Records"), Storage::callLogFields());
    Storage::createCallIndexes(st.ABSDatabase1, QStringLiteral("Records"));
    // Registers each of the 100 extensions three ways: "E1000|" appended to MonitoredLines,
    // "1DEV1000" in ChannelKeys and "E1000" in ChannelLines. m.line at 537 uses the "1DEV" form.
    for (int i = 0; i < kLines; ++i) {
        ctx.state.lines.MonitoredLines += QStringLiteral("E") + extension(i) + QLatin1Char('|');
        ctx.state.lines.ChannelKeys << QStringLiteral("1DEV") + extension(i);
        ctx.state.lines.ChannelLines << QStringLiteral("E") + extension(i);
    }
    ctx.state.MessageText[7] = QStringLiteral("Outgoing");
    ctx.state.MessageText[8] = QStringLiteral("Incoming");
    ctx.state.MessageText[9] = QStringLiteral("Internal");
    fillDayLog(st, rows);

    // All three directions are switched on, so no call is left out by direction.
    IntakeSettings settings;
    settings.LogOutgoing = [] { return true; };
    settings.LogIncoming = [] { return true; };
    settings.LogInternal = [] { return true; };
    SmdrJournal pending;
    SmdrIntake smdr(ctx, settings);
    RecordingStore store(ctx, settings);
    RecorderScan scan(ctx, settings, store);
    // All ticks go through this dispatcher. The check at 573 requires that, by the end, they have
    // emptied both the journal and the Messages folder.
    IntakeDispatcher dispatcher(ctx, pending, smdr, scan);
    const QByteArray audio = wave60s();

    QList<double> lineMs, recordingMs;
    QElapsedTimer t;
    for (int i = 0; i < kRounds; ++i) {
        // A few busy lines: their audio stores of the day exist after their first recording.
        const QString ext = extension(i % 4);
        // Calls start 613 s apart from 08:00; round 40 starts at 14:48:40.
        const QTime start = QTime(8, 0).addSecs(i * 613);
        // The number is 07219 followed by i padded to 5 digits; for example, i = 7 gives
        // "0721900007". m.other at 540 repeats it.
        const QString line =
            QStringLiteral(
                "^C_SMDR|1@|2024-10-05|2@|%1|3@|%2|4@|07219%3|5@|60|6@||7@||8@||9@||10@||11@|1|12@|3|13@|")
                .arg(fmt::timeText(start), ext)
                .arg(i, 5, 10, QLatin1Char('0'));
        const QString key = keys::CodRec();
        RecordingMessage m;
        m.date = fmt::dateText(kDay);
        // The recording is stamped 2 s after the call's start.
        m.time = fmt::timeText(start.addSecs(2));
        m.line = QStringLiteral("1DEV") + ext;
        m.length = QStringLiteral("00:01:00");
        m.own = ext;
        m.other = QStringLiteral("07219%1").arg(i, 5, 10, QLatin1Char('0'));
        // The audio file and the message at 554 share the key, as "A1_key.wav" and "M1_key.msg".
        m.audio = QStringLiteral("A1_") + key + QStringLiteral(".wav");
        m.type = QStringLiteral("OUT");
        // The journal append is outside the timing; only the dispatcher tick is timed.
        const auto takeLine = [&] {
            pending << line;
            t.start();
            dispatcher.TMVerificaTimer();
            return double(t.nsecsElapsed()) / 1e6;
        };
        // The full audio copy and the message are written before the timer starts. A failed write
        // stops the bench through qFatal.
        const auto takeRecording = [&] {
            QFile f(st.MessagesFolder + m.audio);
            if (!f.open(QIODevice::WriteOnly) || f.write(audio) != audio.size())
                qFatal("cannot write the audio copy");
            f.close();
            if (!m.write(st.MessagesFolder + QStringLiteral("M1_") + key + QStringLiteral(".msg")))
                qFatal("cannot write the message");
            t.start();
            dispatcher.TMVerificaTimer();
            return double(t.nsecsElapsed()) / 1e6;
        };
        double a = 0, b = 0;
        // Even rounds take the recording first and odd rounds the line first, so each order gets
        // half the rounds.
        if (i % 2 == 0) {
            b = takeRecording();
            a = takeLine();
        } else {
            a = takeLine();
            b = takeRecording();
        }
        if (i > 0) { // the first round opens the files for the first time
            lineMs << a;
            recordingMs << b;
        }
    }
    // Anything left in the journal or in the Messages folder aborts the bench, so figures are only
    // reported when every item was taken.
    if (!pending.isEmpty() || !QDir(st.MessagesFolder).entryList(QDir::Files).isEmpty())
        qFatal("items were left over");
    return {rows, median(lineMs), median(recordingMs)};
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    fmt::applyFixedFormats();
    QList<Figures> figures;
    for (int rows : {1000, 10000, 100000})
        figures << run(rows);
    // Each metric name carries the row count, for example "smdr_line_ms@10000".
    for (const Figures& f : figures)
        bench::metric("smdr_line_ms@" + QByteArray::number(f.rows), f.lineMs, "ms");
    for (const Figures& f : figures)
        bench::metric("recording_ms@" + QByteArray::number(f.rows), f.recordingMs, "ms");
    return 0;
}
