#pragma once

// Helpers of the tests that play real sound: a PulseAudio daemon of the test's own whose only sink
// is a null sink, and the tone recordings they play.

#include "platform/ipc/localsockets.h"
#include "support.h"
#include "wave/waveplayers.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <optional>
#include <vector>

namespace soundtest {

inline constexpr int kRate = 8000;
inline constexpr double kToneHz = 600;

inline std::vector<short> tone(int ms) {
    std::vector<short> s(size_t(kRate * ms / 1000));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = short(16000 * std::sin(2 * M_PI * kToneHz * double(i) / kRate));
    return s;
}

// A 16-bit tone on every channel; `tail` bytes of one more frame end the data, as in a recording
// that was cut short.
inline QByteArray pcmToneWave(int ms, int channels = 1, int tail = 0) {
    TWave w;
    w.BeginRewritePCM(channels == 1 ? Mono16bit8000Hz : Stereo16bit8000Hz);
    const std::vector<short> s = tone(ms);
    for (short v : s) {
        char le[2];
        qToLittleEndian<qint16>(v, le);
        for (int c = 0; c < channels; ++c)
            w.Write(le, 2);
    }
    w.Write(QByteArray(tail, '\x10').constData(), tail);
    w.EndRewrite();
    return static_cast<QBuffer*>(w.Stream())->buffer();
}

inline void load(TAudioPlayer& player, QByteArray bytes) {
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    player.Wave()->LoadFromStream(&source);
}

// How fast the player's position moves over ms of real time: 1 is real time.
inline double positionSpeed(TAudioPlayer& player, int ms) {
    QElapsedTimer clock;
    clock.start();
    const qint64 from = player.Position();
    QTest::qWait(ms);
    return double(qint64(player.Position()) - from) / double(clock.elapsed());
}

// The null sink that the test's daemon plays into.
inline const QString kTestSink = QStringLiteral("linvaro_test");

// A PulseAudio daemon with a home and runtime folder of its own, whose only sink is a null sink
// (8 kHz, mono), "linvaro_test" unless it is started with another. It is stopped when this object
// goes. Its socket lies in a folder of its own where the socket's path fits (localsockets): the
// test's runtime folder, its temporary folder or /tmp; the folder goes with this object.
class PulseServer {
public:
    ~PulseServer() {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    // Why this machine cannot run the daemon, or nothing when it can.
    static QString missing() {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            return QStringLiteral(
                "pulseaudio is not installed: the sound test needs a PulseAudio daemon with a null sink");
        return {};
    }

    // Starts the daemon and makes this process play through it, with real sound rather than the
    // null device.
    void startForThisProcess() {
        start();
        qputenv("PULSE_SERVER", m_address.toLocal8Bit());
        qunsetenv("LINVARO_AUDIO");
    }

    // Starts the daemon again after it went away, at the same address, with its only sink named
    // `sink`.
    void start(const QString& sink = kTestSink) {
        QVERIFY(dir().isValid());
        const QString socket = socketPath();
        QVERIFY2(!socket.isEmpty(), qPrintable(QStringLiteral("the sound server cannot be started: ") +
                                               localsockets::noFolderText(kSocketName)));
        // The socket of a server that was killed is left behind.
        QFile::remove(socket);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir().path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir().path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir().filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir().filePath(QStringLiteral("runtime")));
        m_daemon.setProcessEnvironment(env);
        support::ownHelper(m_daemon, QStringLiteral("pulseaudio"));
        m_daemon.start(
            QStandardPaths::findExecutable(QStringLiteral("pulseaudio")),
            {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
             QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--log-level=error"),
             QStringLiteral("--load=module-null-sink sink_name=%1 rate=8000 channels=1").arg(sink),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket});
        QVERIFY2(m_daemon.waitForStarted(10000), qPrintable(m_daemon.errorString()));
        QVERIFY2(support::waitFor([&socket] { return QFile::exists(socket); }, 15000),
                 "the daemon did not open its socket");
        m_address = QStringLiteral("unix:") + socket;
    }

    QString address() const { return m_address; }
    qint64 processId() const { return m_daemon.processId(); }
    QProcess::ProcessState state() const { return m_daemon.state(); }

    // The address the daemon listens at once it has been started, known before it is.
    QString futureAddress() const { return QStringLiteral("unix:") + socketPath(); }

    // Stops the daemon as SIGSTOP does, so that it answers nothing, and lets it go on again.
    void stop() { QCOMPARE(::kill(pid_t(processId()), SIGSTOP), 0); }
    void resume() { QCOMPARE(::kill(pid_t(processId()), SIGCONT), 0); }

    // Kills the daemon at once, leaving its socket behind, and waits until it has gone.
    void kill() {
        QCOMPARE(::kill(pid_t(processId()), SIGKILL), 0);
        QVERIFY(support::waitFor([this] { return m_daemon.state() == QProcess::NotRunning; }, 5000));
    }

    // What pactl answers when it asks the daemon for `args`, or nothing when it does not answer or
    // fails, which fails the test. Like every wait here for a helper, it turns the event loop, so
    // that a stall of the loop is the player's.
    std::optional<QString> pactl(const QStringList& args) const {
        QProcess pactl;
        support::ownHelper(pactl, QStringLiteral("pactl"), support::HelperOutput::ReadOutput);
        pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), m_address} + args);
        const bool ended = support::waitFor([&pactl] { return pactl.state() == QProcess::NotRunning; }, 5000);
        if (!ended || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0) {
            QTest::qFail(
                qPrintable(QStringLiteral("pactl %1 did not answer").arg(args.join(QLatin1Char(' ')))),
                __FILE__, __LINE__);
            return std::nullopt;
        }
        return QString::fromUtf8(pactl.readAllStandardOutput());
    }

    // The lines that `pactl list short <what>` lists, each split into its columns.
    QList<QStringList> listed(const QString& what) const {
        QList<QStringList> rows;
        const std::optional<QString> text = pactl({QStringLiteral("list"), QStringLiteral("short"), what});
        if (!text)
            return {{QStringLiteral("unknown")}};
        for (const QString& line : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            rows << line.split(QLatin1Char('\t'));
        return rows;
    }

    // The streams that play into the daemon (its sink inputs), one line each as pactl lists them.
    QStringList sinkInputs() const {
        QStringList lines;
        for (const QStringList& columns : listed(QStringLiteral("sink-inputs")))
            lines << columns.join(QLatin1Char('\t'));
        return lines;
    }

private:
    // The socket's folder and name, as the longest path it may have.
    inline static const QString kSocketName = QStringLiteral("pulse-XXXXXX/native");

    // Made at the first start: a test program asked only for its functions or rows (-datatags)
    // ends without its destructors.
    QTemporaryDir& dir() const {
        if (!m_dir)
            m_dir.emplace();
        return *m_dir;
    }
    // Empty when no folder can hold it.
    QString socketPath() const {
        if (!m_socketDir) {
            const QString where = localsockets::folderFor(kSocketName);
            if (where.isEmpty())
                return {};
            m_socketDir.emplace(localsockets::pathIn(where, QStringLiteral("pulse-XXXXXX")));
        }
        return m_socketDir->isValid() ? m_socketDir->filePath(QStringLiteral("native")) : QString();
    }

    mutable std::optional<QTemporaryDir> m_dir;
    mutable std::optional<QTemporaryDir> m_socketDir;
    QProcess m_daemon;
    QString m_address;
};

// Records what a sink of the daemon plays, from its monitor, with parec.
class MonitorRecorder {
public:
    // Records from now on; what came before is left out.
    void start(const QString& address, const QString& sink = kTestSink) {
        support::ownHelper(m_recorder, QStringLiteral("parec"), support::HelperOutput::ReadOutput);
        m_recorder.start(QStringLiteral("parec"),
                         {QStringLiteral("-s"), address, QStringLiteral("-d"),
                          sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                          QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                          QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        QVERIFY(m_recorder.waitForStarted(10000));
        // Recording runs once the monitor delivers.
        m_recorded.clear();
        QTRY_VERIFY_WITH_TIMEOUT((m_recorded += m_recorder.readAllStandardOutput()).size() >= kRate, 15000);
        m_skip = m_recorded.size() & ~qsizetype(1);
    }

    // The 16-bit samples recorded since start(), once what is still under way has come.
    QByteArray stop() {
        QTest::qWait(600);
        m_recorded += m_recorder.readAllStandardOutput();
        m_recorder.terminate();
        support::waitFor([this] { return m_recorder.state() == QProcess::NotRunning; }, 5000);
        m_recorded += m_recorder.readAllStandardOutput();
        return m_recorded.mid(m_skip);
    }

private:
    QProcess m_recorder;
    qsizetype m_skip = 0;
    QByteArray m_recorded;
};

inline constexpr int kFrameMs = 20;
inline constexpr int kFrame = kRate * kFrameMs / 1000;

// What came out of the sink: 20 ms frames classed as tone ('T'), silence ('.') or neither, and
// the level (root mean square) of each.
struct Heard {
    QString map;
    QList<double> levels;
    int toneMs = 0;
    int longestGapMs = 0;
    double hz = 0;
};

inline Heard listen(const QByteArray& recorded) {
    const auto* samples = reinterpret_cast<const qint16*>(recorded.constData());
    const int frames = int(recorded.size() / 2 / kFrame);
    Heard h;
    for (int f = 0; f < frames; ++f) {
        double sum = 0;
        for (int i = 0; i < kFrame; ++i)
            sum += double(samples[f * kFrame + i]) * samples[f * kFrame + i];
        const double level = std::sqrt(sum / kFrame);
        h.levels << level;
        h.map += level > 5000 ? QLatin1Char('T') : level < 100 ? QLatin1Char('.') : QLatin1Char('~');
    }
    const int first = int(h.map.indexOf(QLatin1Char('T')));
    const int last = int(h.map.lastIndexOf(QLatin1Char('T')));
    if (first < 0)
        return h;
    h.toneMs = int(h.map.count(QLatin1Char('T'))) * kFrameMs;
    int run = 0;
    for (int f = first; f <= last; ++f) {
        run = h.map[f] == QLatin1Char('.') ? run + 1 : 0;
        h.longestGapMs = qMax(h.longestGapMs, run * kFrameMs);
    }
    // The pitch, from the zero crossings of tone frames whose neighbours are tone as well
    // (frames at the edges hold part of a silence).
    int crossings = 0;
    int counted = 0;
    for (int f = first + 1; f < last; ++f) {
        if (h.map[f - 1] != QLatin1Char('T') || h.map[f] != QLatin1Char('T') ||
            h.map[f + 1] != QLatin1Char('T'))
            continue;
        // Each frame counts the step from the previous frame's last sample as well, so that a
        // crossing between two frames is not lost.
        const qint16* s = samples + f * kFrame;
        for (int i = 0; i < kFrame; ++i)
            crossings += (s[i - 1] < 0) != (s[i] < 0);
        counted += kFrame;
    }
    if (counted)
        h.hz = crossings / 2.0 / (double(counted) / kRate);
    return h;
}

} // namespace soundtest
