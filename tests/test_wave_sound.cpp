#include "support.h"

#include "core/appcontext.h"
#include "core/playback.h"
#include "wave/waveplayers.h"

#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr int kFrameMs = 20;
constexpr int kFrame = kRate * kFrameMs / 1000;
constexpr double kToneHz = 600;

std::vector<short> tone(int ms) {
    std::vector<short> s(size_t(kRate * ms / 1000));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = short(16000 * std::sin(2 * M_PI * kToneHz * double(i) / kRate));
    return s;
}

// A 16-bit tone on every channel; `tail` bytes of one more frame end the data, as in a recording
// that was cut short.
QByteArray pcmToneWave(int ms, int channels = 1, int tail = 0) {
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

void load(TAudioPlayer& player, QByteArray bytes) {
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    player.Wave()->LoadFromStream(&source);
}

bool writeAlawTone(const QString& path, int ms) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_ALAW;
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!sf)
        return false;
    const std::vector<short> s = tone(ms);
    sf_write_short(sf, s.data(), sf_count_t(s.size()));
    sf_close(sf);
    return true;
}

// What came out of the sink: 20 ms frames classed as tone ('T'), silence ('.') or neither.
struct Heard {
    QString map;
    int toneMs = 0;
    int longestGapMs = 0;
    double hz = 0;
};

Heard listen(const QByteArray& recorded) {
    const auto* samples = reinterpret_cast<const qint16*>(recorded.constData());
    const int frames = int(recorded.size() / 2 / kFrame);
    Heard h;
    for (int f = 0; f < frames; ++f) {
        double sum = 0;
        for (int i = 0; i < kFrame; ++i)
            sum += double(samples[f * kFrame + i]) * samples[f * kFrame + i];
        const double level = std::sqrt(sum / kFrame);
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

// The gaps (runs of at least 5 ms of silence) from sample `from` to the last tone sample, as
// "at <ms>: <ms>" texts.
QStringList gapsIn(const QByteArray& recorded, qsizetype from) {
    const auto* samples = reinterpret_cast<const qint16*>(recorded.constData());
    qsizetype last = recorded.size() / 2 - 1;
    while (last >= 0 && std::abs(samples[last]) < 5000)
        --last;
    constexpr int kShortest = kRate * 5 / 1000;
    QStringList gaps;
    qsizetype run = 0;
    for (qsizetype i = from; i <= last; ++i) {
        if (std::abs(samples[i]) < 1000) {
            ++run;
            continue;
        }
        if (run >= kShortest)
            gaps += QStringLiteral("at %1: %2").arg((i - run) * 1000 / kRate).arg(run * 1000 / kRate);
        run = 0;
    }
    return gaps;
}

// The longest time the event loop of this thread went without turning, while the watch lives.
class LoopWatch {
public:
    LoopWatch() {
        m_since.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = qMax(m_longest, m_since.restart()); });
        m_timer.start(20);
    }
    qint64 longestMs() const { return qMax(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// The messages written under one log category while the recorder lives.
class CategoryLog {
public:
    explicit CategoryLog(const char* category) : m_category(category) {
        s_current = this;
        m_previous = qInstallMessageHandler(handler);
    }
    ~CategoryLog() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList messages() const {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (CategoryLog* log = s_current) {
            if (context.category && QLatin1String(context.category) == QLatin1String(log->m_category)) {
                QMutexLocker lock(&log->m_mutex);
                log->m_messages << text;
            }
            log->m_previous(type, context, text);
        }
    }

    static inline CategoryLog* s_current = nullptr;
    const char* m_category;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
};

// Whether the sound system can open an output on its default device.
bool sinkOpens() {
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioSink sink(QMediaDevices::defaultAudioOutput(), format);
    QIODevice* io = sink.start();
    const bool opened = io && sink.error() == QAudio::NoError && sink.state() != QAudio::StoppedState;
    sink.stop();
    return opened;
}

} // namespace

// Plays through a PulseAudio daemon of its own, whose only sink is a null sink, and records that
// sink's monitor.
class TestWaveSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void toneWithPause();
    void compressedToneAfterSeek();
    void cutRecordingPlaysToItsEnd_data();
    void cutRecordingPlaysToItsEnd();
    void stopWhileCutRecordingPlays_data();
    void stopWhileCutRecordingPlays();
    void seeksKeepRealTime();
    void serverFailsDuringPlayback_data();
    void serverFailsDuringPlayback();

private:
    void startServer();
    void playsInRealTime(TAudioPlayer& player);
    void startRecording();
    QByteArray stopRecording();

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_server;
    QProcess m_recorder;
    qsizetype m_skip = 0;
    QByteArray m_recorded;
};

void TestWaveSound::initTestCase() {
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty())
        QSKIP("pulseaudio is not installed: the sound test needs a PulseAudio daemon with a null sink");
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        QSKIP("parec (pulseaudio-utils) is not installed: the sound test records the null sink with it");
    QVERIFY(m_dir.isValid());
    startServer();
    // This process talks to the daemon above, with real sound rather than the null device.
    qputenv("PULSE_SERVER", m_server.toLocal8Bit());
    qunsetenv("LINVARO_AUDIO");
}

void TestWaveSound::startServer() {
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    // The socket of a server that was killed is left behind.
    QFile::remove(socket);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.start(pulseaudio,
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("-n"), QStringLiteral("--disable-shm=yes"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
                    QStringLiteral("--load=module-null-sink sink_name=linvaro_test rate=8000 channels=1"),
                    QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    QVERIFY2(m_daemon.waitForStarted(10000), qPrintable(m_daemon.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 15000);
    m_server = QStringLiteral("unix:") + socket;
}

void TestWaveSound::cleanupTestCase() {
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

void TestWaveSound::startRecording() {
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("-s"), m_server, QStringLiteral("-d"),
                      QStringLiteral("linvaro_test.monitor"), QStringLiteral("--raw"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                      QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    QVERIFY(m_recorder.waitForStarted(10000));
    // Recording runs once the monitor delivers; what came before the playback is left out.
    m_recorded.clear();
    QTRY_VERIFY_WITH_TIMEOUT((m_recorded += m_recorder.readAllStandardOutput()).size() >= kRate, 15000);
    m_skip = m_recorded.size() & ~qsizetype(1);
}

QByteArray TestWaveSound::stopRecording() {
    QTest::qWait(600);
    m_recorded += m_recorder.readAllStandardOutput();
    m_recorder.terminate();
    m_recorder.waitForFinished(5000);
    m_recorded += m_recorder.readAllStandardOutput();
    return m_recorded.mid(m_skip);
}

void TestWaveSound::toneWithPause() {
    startRecording();
    TAudioPlayer player;
    QVERIFY2(player.DeviceName() != QStringLiteral("Null audio output"),
             "Qt did not find the PulseAudio sink");
    int activated = 0;
    int deactivated = 0;
    player.OnActivate = [&](TWaveAudioIO*) { ++activated; };
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    load(player, pcmToneWave(2000));
    player.SetActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(activated, 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= 700, 10000);
    player.SetPaused(true);
    const quint32 pausedAt = player.Position();
    QTest::qWait(1200);
    QCOMPARE(player.Position(), pausedAt);
    player.SetPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(deactivated, 1, 20000);

    const Heard h = listen(stopRecording());
    QVERIFY2(std::abs(h.toneMs - 2000) <= 300, qPrintable(h.map));
    QVERIFY2(h.longestGapMs >= 800 && h.longestGapMs <= 1800, qPrintable(h.map));
    QVERIFY2(std::abs(h.hz - kToneHz) <= kToneHz * 0.03, qPrintable(QString::number(h.hz)));
}

void TestWaveSound::compressedToneAfterSeek() {
    const QString path = m_dir.filePath(QStringLiteral("alaw.wav"));
    QVERIFY(writeAlawTone(path, 3000));
    startRecording();
    TAudioPlayer player;
    int activated = 0;
    int deactivated = 0;
    player.OnActivate = [&](TWaveAudioIO*) { ++activated; };
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    player.Wave()->LoadFromFile(path);
    QCOMPARE(player.Wave()->Length(), 3000);
    player.SetActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(activated, 1, 10000);
    player.SetPosition(1500);
    QTRY_COMPARE_WITH_TIMEOUT(deactivated, 1, 20000);

    const Heard h = listen(stopRecording());
    QVERIFY2(h.toneMs >= 1200 && h.toneMs <= 2000, qPrintable(h.map));
    QVERIFY2(std::abs(h.hz - kToneHz) <= kToneHz * 0.03, qPrintable(QString::number(h.hz)));
}

void TestWaveSound::cutRecordingPlaysToItsEnd_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("tail");
    QTest::newRow("16-bit mono cut at an odd byte") << 1 << 1;
    QTest::newRow("16-bit stereo cut inside a frame") << 2 << 2;
}

void TestWaveSound::cutRecordingPlaysToItsEnd() {
    QFETCH(int, channels);
    QFETCH(int, tail);
    startRecording();
    TAudioPlayer player;
    int errors = 0;
    int deactivated = 0;
    player.OnError = [&](TWaveAudioIO*) { ++errors; };
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    load(player, pcmToneWave(1500, channels, tail));
    QCOMPARE(int(player.Wave()->DataSize() % (2 * channels)), tail);
    player.SetActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(deactivated, 1, 15000);
    QVERIFY(!player.Active());
    QCOMPARE(errors, 0);

    const Heard h = listen(stopRecording());
    QVERIFY2(std::abs(h.toneMs - 1500) <= 300, qPrintable(h.map));
}

void TestWaveSound::stopWhileCutRecordingPlays_data() {
    QTest::addColumn<bool>("logOut");
    QTest::addColumn<bool>("paused");
    QTest::newRow("Stop") << false << false;
    QTest::newRow("log-out") << true << false;
    QTest::newRow("Stop while paused") << false << true;
    QTest::newRow("log-out while paused") << true << true;
}

// The playback commands stop a recording cut inside a sample while its cut end is queued.
void TestWaveSound::stopWhileCutRecordingPlays() {
    QFETCH(bool, logOut);
    QFETCH(bool, paused);
    support::ProgramFixture program;
    Playback pb(*program.ctx);
    pb.rightsChanged(true);
    TAudioPlayer& player = *pb.AudioPlayer1;
    load(player, pcmToneWave(2000, 1, 1));
    player.SetActive(true);
    player.WaitForStart();
    player.SetPaused(false);
    // The first block has come back, and the end of the data has been queued after the second.
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= 1300, 10000);
    QVERIFY(player.Active());
    if (paused)
        pb.Action19Execute();
    if (logOut) {
        pb.rightsChanged(false);
        QVERIFY(!player.Active());
    } else {
        pb.Action9Execute();
        QTRY_VERIFY_WITH_TIMEOUT(!player.Active(), 5000);
    }
    // The end of the playback has been handled: the recording is unloaded.
    QVERIFY(player.Wave()->Empty());
}

void TestWaveSound::seeksKeepRealTime() {
    startRecording();
    QElapsedTimer recording;
    recording.start();
    TAudioPlayer player;
    int activated = 0;
    int deactivated = 0;
    player.OnActivate = [&](TWaveAudioIO*) { ++activated; };
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    load(player, pcmToneWave(20000));
    player.SetActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(activated, 1, 10000);
    QTest::qWait(500);
    qint64 lastSeek = 0;
    for (int i = 0; i < 12; ++i) {
        lastSeek = recording.elapsed();
        player.SetPosition(quint32(4000 + 1000 * i));
        QTest::qWait(250);
    }
    QTest::qWait(500);
    QElapsedTimer clock;
    clock.start();
    const qint64 from = player.Position();
    QTest::qWait(3000);
    const double speed = double(qint64(player.Position()) - from) / double(clock.elapsed());
    QVERIFY2(speed >= 0.9 && speed <= 1.1, qPrintable(QString::number(speed)));
    QTRY_COMPARE_WITH_TIMEOUT(deactivated, 1, 30000);

    // From a second after the last seek to the end, the tone goes on without a break.
    const QStringList gaps = gapsIn(stopRecording(), (lastSeek + 1000) * kRate / 1000);
    QVERIFY2(gaps.isEmpty(), qPrintable(gaps.join(QStringLiteral(", "))));
}

// Plays 6 s of tone from the start to the end; once under way, the position follows the clock.
void TestWaveSound::playsInRealTime(TAudioPlayer& player) {
    int activated = 0;
    int deactivated = 0;
    QList<quint32> errors;
    player.OnActivate = [&](TWaveAudioIO*) { ++activated; };
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    player.OnError = [&](TWaveAudioIO* p) { errors << p->LastError(); };
    auto forget = qScopeGuard([&] {
        player.OnActivate = nullptr;
        player.OnDeactivate = nullptr;
        player.OnError = nullptr;
    });
    load(player, pcmToneWave(6000));
    player.SetActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(activated, 1, 10000);
    QVERIFY2(player.DeviceName() != QStringLiteral("Null audio output"),
             "Qt did not find the PulseAudio sink");
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= 700, 10000);
    QElapsedTimer clock;
    clock.start();
    const qint64 from = player.Position();
    QTest::qWait(2000);
    const double speed = double(qint64(player.Position()) - from) / double(clock.elapsed());
    QVERIFY2(speed >= 0.9 && speed <= 1.1, qPrintable(QString::number(speed)));
    QTRY_COMPARE_WITH_TIMEOUT(deactivated, 1, 10000);
    QCOMPARE(errors, QList<quint32>());
}

void TestWaveSound::serverFailsDuringPlayback_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("server stopped for 20 s") << false;
    QTest::newRow("server killed") << true;
}

// A sound server that stops answering, or goes away, while a recording plays: the event loop
// keeps turning, playback ends as a device error, and the same player plays again once a server
// answers.
void TestWaveSound::serverFailsDuringPlayback() {
    QFETCH(bool, killed);
    TAudioPlayer player;
    int deactivated = 0;
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    QStringList boxes;
    const auto previousBox = TWaveAudioIO::HandlerErrorBox;
    TWaveAudioIO::HandlerErrorBox = [&](const QString& message) { boxes << message; };
    auto restoreBox = qScopeGuard([&previousBox] { TWaveAudioIO::HandlerErrorBox = previousBox; });
    const QString sink = player.DeviceName();
    load(player, pcmToneWave(30000));
    player.SetActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= 500, 10000);

    const auto server = pid_t(m_daemon.processId());
    CategoryLog log("linvaro.playback");
    LoopWatch loop;
    if (killed) {
        QCOMPARE(::kill(server, SIGKILL), 0);
        QElapsedTimer ending;
        ending.start();
        QTRY_VERIFY_WITH_TIMEOUT(!player.Active(), 10000);
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(deactivated, 1);
        QCOMPARE(boxes, QStringList{QStringLiteral("No audio output is available.")});
        QCOMPARE(log.messages(), QStringList{QStringLiteral("No audio output is available.")});
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon.state(), QProcess::NotRunning, 5000);
        startServer();
        // The sound system looks for a server again only every few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(sinkOpens(), 15000);
        QCOMPARE(player.DeviceName(), sink);
    } else {
        QCOMPARE(::kill(server, SIGSTOP), 0);
        auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
        QElapsedTimer stopped;
        stopped.start();
        QTest::qWait(1000);
        QString stopError;
        try {
            player.SetActive(false);
        } catch (const std::exception& e) {
            stopError = QString::fromUtf8(e.what());
        }
        QCOMPARE(stopError, QStringLiteral("No audio output is available."));
        QTRY_VERIFY_WITH_TIMEOUT(!player.Active(), 2000);
        QCOMPARE(deactivated, 1);
        QTRY_VERIFY_WITH_TIMEOUT(stopped.elapsed() >= 20000, 25000);
        QCOMPARE(boxes, QStringList());
        resume.dismiss();
        QCOMPARE(::kill(server, SIGCONT), 0);
    }
    QVERIFY2(loop.longestMs() <= 2000, qPrintable(QString::number(loop.longestMs())));
    playsInRealTime(player);
    QVERIFY2(loop.longestMs() <= 2000, qPrintable(QString::number(loop.longestMs())));
}

QTEST_MAIN(TestWaveSound)
#include "test_wave_sound.moc"
