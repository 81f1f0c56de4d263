#pragma once

// Helpers of the tests that play real sound: a PulseAudio daemon of the test's own whose only sink
// is a null sink, and the tone recordings they play.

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

// A PulseAudio daemon with a home and runtime folder of its own, whose only sink is the null sink
// "linvaro_test" (8 kHz, mono). It is stopped when this object goes.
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

    // Starts the daemon again after it went away, at the same address.
    void start() {
        QVERIFY(m_dir.isValid());
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        // The socket of a server that was killed is left behind.
        QFile::remove(socket);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
        m_daemon.setProcessEnvironment(env);
        support::ownHelper(m_daemon, QStringLiteral("pulseaudio"));
        m_daemon.start(
            QStandardPaths::findExecutable(QStringLiteral("pulseaudio")),
            {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
             QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--log-level=error"),
             QStringLiteral("--load=module-null-sink sink_name=linvaro_test rate=8000 channels=1"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket});
        QVERIFY2(m_daemon.waitForStarted(10000), qPrintable(m_daemon.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 15000);
        m_address = QStringLiteral("unix:") + socket;
    }

    QString address() const { return m_address; }
    qint64 processId() const { return m_daemon.processId(); }
    QProcess::ProcessState state() const { return m_daemon.state(); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace soundtest
