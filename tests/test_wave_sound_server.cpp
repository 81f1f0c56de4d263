#include "soundtest.h"

#include "platform/audio/audiothread.h"
#include "platform/audio/outputengines.h"
#include "platform/audio/pulseoutput.h"
#include "platform/audio/waveoutdevice.h"
#include "wave/waveplayers.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

using namespace soundtest;

namespace {

// The longest time the event loop of this thread went without turning while the watch lives,
// and the stage of the test it ended in. The test's own waits for its helper processes turn the
// loop, so what stops it is the player.
class LoopWatch {
public:
    LoopWatch() {
        m_since.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(m_since.restart()); });
        m_timer.start(20);
    }
    // From now on the test is in stage.
    void at(const char* stage) {
        note(m_since.restart());
        m_stage = stage;
    }
    // Whether the loop never stood still for longer than ms; otherwise says for how long and where.
    bool keptTurning(int ms, QString& where) {
        note(m_since.restart());
        where = QStringLiteral("the event loop stood still for %1 ms, %2")
                    .arg(m_longest)
                    .arg(QLatin1String(m_longestIn));
        return m_longest <= ms;
    }

private:
    void note(qint64 gap) {
        if (gap > m_longest) {
            m_longest = gap;
            m_longestIn = m_stage;
        }
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    const char* m_stage = "at the start";
    const char* m_longestIn = m_stage;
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

// Whether the server lists its output to the program again: the server is back.
bool serverAnswers() {
    audio::WaveOutCaps caps;
    return audio::WaveOut::devCaps(audio::WAVE_MAPPER, caps) == audio::MMSYSERR_NOERROR;
}

// The texts of the device errors that end a playback here.
const QString kNoOutput = QStringLiteral("No audio output is available.");
const QString kStalled = QStringLiteral("The audio output stopped playing: a block was not played in time.");
const QString kNotOpened = QStringLiteral("The audio output device is in use or could not be opened.");

// The next device opened stops `server` as it starts its stream on it: the open waits for a server
// that has stopped answering, after the server listed its outputs for it.
void stopTheServerInTheNextOpen(pid_t server) {
    audio::setEngineMaker([server](qint64, int) -> std::unique_ptr<audio::OutputEngine> {
        auto connection = std::make_unique<audio::PulseConnection>();
        connection->connect(QDeadlineTimer(100));
        ::kill(server, SIGSTOP);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        return std::make_unique<audio::PulseEngine>(std::move(connection), kTestSink.toUtf8(), true, spec,
                                                    QDeadlineTimer(100), 100);
    });
}

// Plays 6 s of tone on server from the start to the end: the player's stream is the one the
// server plays, its position follows the clock once under way, the tone comes out of the sink, and
// the stream leaves the server when the playback ends.
void playsInRealTime(TAudioPlayer& player, PulseServer& server) {
    MonitorRecorder recorder;
    recorder.start(server.address());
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
    const auto reported = [&errors] {
        QStringList codes;
        for (quint32 e : errors)
            codes << QString::number(e);
        return QStringLiteral("device errors: ") + codes.join(QLatin1Char(' '));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(activated == 1, qPrintable(reported()), 10000);
    QVERIFY2(player.DeviceName() != QStringLiteral("Null audio output"), "the PulseAudio sink was not found");
    QCOMPARE(server.sinkInputs().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= 700, 10000);
    const double speed = positionSpeed(player, 2000);
    QVERIFY2(speed >= 0.9 && speed <= 1.1, qPrintable(QString::number(speed)));
    QTRY_COMPARE_WITH_TIMEOUT(deactivated, 1, 10000);
    QCOMPARE(errors, QList<quint32>());
    QTRY_COMPARE_WITH_TIMEOUT(server.sinkInputs(), QStringList(), 5000);

    const Heard h = listen(recorder.stop());
    QVERIFY2(h.toneMs >= 5600 && h.toneMs <= 6300, qPrintable(h.map));
    QVERIFY2(std::abs(h.hz - kToneHz) <= kToneHz * 0.03, qPrintable(QString::number(h.hz)));
}

// The level of a tone frame of pcmToneWave as the sink plays it at full volume: 16000 / sqrt(2).
constexpr double kFullLevel = 11314;

// The median level of the frames from `from` to `to` (not included).
double medianLevel(const Heard& h, int from, int to) {
    if (from < 0 || to > h.levels.size() || from >= to)
        return -1;
    QList<double> levels = h.levels.mid(from, to - from);
    std::sort(levels.begin(), levels.end());
    return levels.at(levels.size() / 2);
}

// The name of the sink that the only stream on server plays into, as pactl lists them.
QString sinkOfTheStream(const PulseServer& server) {
    const QList<QStringList> inputs = server.listed(QStringLiteral("sink-inputs"));
    if (inputs.size() != 1 || inputs.first().size() < 2)
        return QStringLiteral("not one stream");
    for (const QStringList& sink : server.listed(QStringLiteral("sinks"))) {
        if (sink.size() >= 2 && sink.at(0) == inputs.first().at(1))
            return sink.at(1);
    }
    return QStringLiteral("no sink ") + inputs.first().at(1);
}

// Play while there is no server to play on: it fails at once with the device error `expected`,
// and no position runs.
void playFails(TAudioPlayer& player, const QString& expected) {
    load(player, pcmToneWave(3000));
    QElapsedTimer asked;
    asked.start();
    QString error;
    try {
        player.SetActive(true);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    QVERIFY2(asked.elapsed() < 1000, qPrintable(QString::number(asked.elapsed())));
    QCOMPARE(error, expected);
    QVERIFY(!player.Active());
    QCOMPARE(player.NumDevs(), 0u);
    QCOMPARE(player.DeviceName(), QString());
    QTest::qWait(1000);
    QVERIFY(!player.Active());
    QCOMPARE(player.Position(), 0u);
}

} // namespace

// Plays through a PulseAudio daemon of its own, whose sink is a null sink, and stops or kills that
// daemon while a recording plays or is paused; and looks at what reaches the daemon: the volume,
// the streams and the sink they play into, the end of a short recording, and how long a wait for a
// daemon that does not answer lasts.
class TestWaveSoundServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void serverFailsDuringPlayback_data();
    void serverFailsDuringPlayback();
    void playsOnceTheServerIsBack_data();
    void playsOnceTheServerIsBack();
    void pauseOutlivesTheServer_data();
    void pauseOutlivesTheServer();
    void volumeReachesTheServer_data();
    void volumeReachesTheServer();
    void shortRecordingPlaysOut_data();
    void shortRecordingPlaysOut();
    void seeksLeaveOneStream_data();
    void seeksLeaveOneStream();
    void defaultOutputIsTheServersDefault_data();
    void defaultOutputIsTheServersDefault();
    void waitsEndByTheirOwnDeadline_data();
    void waitsEndByTheirOwnDeadline();

private:
    PulseServer m_server;
};

void TestWaveSoundServer::initTestCase() {
    if (const QString missing = PulseServer::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        QSKIP(
            "parec and pactl (pulseaudio-utils) are not installed: the sound test lists the server's streams "
            "and records its sink with them");
    m_server.startForThisProcess();
}

void TestWaveSoundServer::serverFailsDuringPlayback_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("server stopped for 20 s") << false;
    QTest::newRow("server killed") << true;
}

// A sound server that stops answering, or goes away, while a recording plays: the event loop
// keeps turning, playback ends as a device error, and the same player plays again once a server
// answers.
void TestWaveSoundServer::serverFailsDuringPlayback() {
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

    const auto server = pid_t(m_server.processId());
    CategoryLog log("linvaro.playback");
    LoopWatch loop;
    QString stall;
    if (killed) {
        loop.at("while playback ended on a killed server");
        QCOMPARE(::kill(server, SIGKILL), 0);
        QElapsedTimer ending;
        ending.start();
        QTRY_VERIFY_WITH_TIMEOUT(!player.Active(), 10000);
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(deactivated, 1);
        QCOMPARE(boxes, QStringList{QStringLiteral("No audio output is available.")});
        QCOMPARE(log.messages(), QStringList{QStringLiteral("No audio output is available.")});
        QTRY_COMPARE_WITH_TIMEOUT(m_server.state(), QProcess::NotRunning, 5000);
        loop.at("while a new server started");
        m_server.start();
        QTRY_VERIFY2_WITH_TIMEOUT(serverAnswers(), "the new server was never taken", 5000);
        QCOMPARE(player.DeviceName(), sink);
    } else {
        loop.at("while the server was stopped");
        QCOMPARE(::kill(server, SIGSTOP), 0);
        auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
        QElapsedTimer stopped;
        stopped.start();
        QTest::qWait(1000);
        // Stop stops without an error: the device answers although its server does not.
        QString stopError;
        try {
            player.SetActive(false);
        } catch (const std::exception& e) {
            stopError = QString::fromUtf8(e.what());
        }
        QCOMPARE(stopError, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!player.Active(), 2000);
        QCOMPARE(deactivated, 1);
        QTRY_VERIFY_WITH_TIMEOUT(stopped.elapsed() >= 20000, 25000);
        QCOMPARE(boxes, QStringList());
        resume.dismiss();
        loop.at("once the server went on");
        QCOMPARE(::kill(server, SIGCONT), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(serverAnswers(), "the server never answered again", 5000);
    }
    QVERIFY2(loop.keptTurning(2000, stall), qPrintable(stall));
    loop.at("while the player played again");
    playsInRealTime(player, m_server);
    QVERIFY2(loop.keptTurning(2000, stall), qPrintable(stall));
}

void TestWaveSoundServer::playsOnceTheServerIsBack_data() {
    QTest::addColumn<QString>("outage");
    QTest::addColumn<int>("outageMs");
    QTest::addColumn<QString>("failure"); // the error of Play during the outage
    QTest::newRow("started with no server") << QStringLiteral("none") << 0 << kNoOutput;
    QTest::newRow("server killed, a new one 10 s later") << QStringLiteral("killed") << 10000 << kNoOutput;
    QTest::newRow("server stopped for 45 s") << QStringLiteral("stopped") << 45000 << kNoOutput;
    QTest::newRow("server stopped while Play opens the output")
        << QStringLiteral("stopped in the open") << 0 << kNotOpened;
}

// A player that meets no sound server, or whose server goes away or stops answering while it
// plays or while it opens the output, fails with the device error meanwhile; the same player plays
// once a server is there.
void TestWaveSoundServer::playsOnceTheServerIsBack() {
    QFETCH(QString, outage);
    QFETCH(int, outageMs);
    QFETCH(QString, failure);
    QStringList boxes;
    const auto previousBox = TWaveAudioIO::HandlerErrorBox;
    TWaveAudioIO::HandlerErrorBox = [&](const QString& message) { boxes << message; };
    auto restoreBox = qScopeGuard([&previousBox] { TWaveAudioIO::HandlerErrorBox = previousBox; });
    // A server of its own for the first row, started only once the player has met none.
    PulseServer later;
    PulseServer& server = outage == QStringLiteral("none") ? later : m_server;
    auto restoreServer = qScopeGuard([this] { qputenv("PULSE_SERVER", m_server.address().toLocal8Bit()); });
    LoopWatch loop;
    // A server stopped here goes on again whatever happens to the test.
    bool stopped = false;
    auto resume = qScopeGuard([&] {
        if (stopped)
            ::kill(pid_t(server.processId()), SIGCONT);
    });
    TAudioPlayer player;
    QElapsedTimer down;
    down.start();
    auto usualOutput = qScopeGuard([] { audio::setEngineMaker(nullptr); });
    const bool played = outage == QStringLiteral("killed") || outage == QStringLiteral("stopped");
    if (outage == QStringLiteral("none")) {
        qputenv("PULSE_SERVER", later.futureAddress().toLocal8Bit());
    } else if (outage == QStringLiteral("stopped in the open")) {
        stopped = true;
        stopTheServerInTheNextOpen(pid_t(server.processId()));
    } else {
        load(player, pcmToneWave(30000));
        player.SetActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= 500, 10000);
        down.restart();
        loop.at("while playback ended on the outage");
        QString expected = kNoOutput;
        if (outage == QStringLiteral("killed")) {
            server.kill();
            QTRY_VERIFY_WITH_TIMEOUT(!player.Active(), 5000);
        } else {
            server.stop();
            stopped = true;
            expected = kStalled;
            // The player gives the device its blocks' time and a grace before it ends.
            QTRY_VERIFY_WITH_TIMEOUT(!player.Active(), 15000);
        }
        QCOMPARE(boxes, QStringList{expected});
    }
    loop.at("while Play met no server");
    playFails(player, failure);
    if (QTest::currentTestFailed())
        return;
    audio::setEngineMaker(nullptr);
    loop.at("while the outage lasted");
    QTRY_VERIFY_WITH_TIMEOUT(down.elapsed() >= outageMs, outageMs + 5000);
    loop.at("while the server came back");
    if (stopped) {
        stopped = false;
        server.resume();
    } else {
        server.start();
    }
    QTRY_VERIFY2_WITH_TIMEOUT(serverAnswers(), "the server never answered", 5000);
    // Nothing of the playback that failed is left in the server.
    QTRY_COMPARE_WITH_TIMEOUT(server.sinkInputs(), QStringList(), 5000);
    loop.at("while the player played again");
    playsInRealTime(player, server);
    QCOMPARE(boxes.size(), played ? 1 : 0);
    QString stall;
    QVERIFY2(loop.keptTurning(2000, stall), qPrintable(stall));
}

void TestWaveSoundServer::pauseOutlivesTheServer_data() {
    QTest::addColumn<bool>("backBeforePlay");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("sinkAfter"); // the only sink of the server that comes back
    QTest::newRow("server restarted while paused, then Play") << true << QStringLiteral("play") << kTestSink;
    QTest::newRow("server restarted while paused, then a seek back and Play")
        << true << QStringLiteral("seek") << kTestSink;
    QTest::newRow("server restarted while paused, then Stop") << true << QStringLiteral("stop") << kTestSink;
    QTest::newRow("server killed while paused, Play before it is back")
        << false << QStringLiteral("play") << kTestSink;
    QTest::newRow("server restarted with another default output while paused, then Play")
        << true << QStringLiteral("play") << QStringLiteral("linvaro_new");
}

// A sound server that goes away while a recording is paused ends nothing: no error comes and the
// player stays paused where it was. Play goes on from there (or from where a seek meanwhile went)
// on the default output of the server that has come back, whatever its name, or, with none there,
// ends the playback with the device error; Stop ends it without one.
void TestWaveSoundServer::pauseOutlivesTheServer() {
    QFETCH(bool, backBeforePlay);
    QFETCH(QString, then);
    QFETCH(QString, sinkAfter);
    QStringList boxes;
    const auto previousBox = TWaveAudioIO::HandlerErrorBox;
    TWaveAudioIO::HandlerErrorBox = [&](const QString& message) { boxes << message; };
    auto restoreBox = qScopeGuard([&previousBox] { TWaveAudioIO::HandlerErrorBox = previousBox; });
    CategoryLog log("linvaro.playback");
    TAudioPlayer player;
    int deactivated = 0;
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    load(player, pcmToneWave(4000));
    player.SetActive(true);
    QVERIFY2(support::waitFor([&player] { return player.Position() >= 1000; }, 10000),
             "the recording did not play");
    player.SetPaused(true);
    const quint32 pausedAt = player.Position();

    // A server killed here is there again, with the usual sink, for the next test, whatever
    // happens to this one.
    auto restart = qScopeGuard([this, &sinkAfter] {
        if (m_server.state() != QProcess::NotRunning && sinkAfter != kTestSink)
            m_server.kill();
        if (m_server.state() == QProcess::NotRunning)
            m_server.start();
    });
    m_server.kill();
    if (backBeforePlay) {
        m_server.start(sinkAfter);
        QVERIFY2(support::waitFor(serverAnswers, 5000), "the new server was never taken");
    }
    // The player has had many turns to meet the server gone.
    QTest::qWait(500);
    QCOMPARE(boxes, QStringList());
    QCOMPARE(log.messages(), QStringList());
    QVERIFY(player.Active());
    QVERIFY(player.Paused());
    QCOMPARE(player.Position(), pausedAt);

    if (!backBeforePlay) {
        player.SetPaused(false);
        QVERIFY2(support::waitFor([&player] { return !player.Active(); }, 5000), "the playback did not end");
        QCOMPARE(deactivated, 1);
        QCOMPARE(boxes, QStringList{kNoOutput});
        m_server.start();
        QVERIFY2(support::waitFor(serverAnswers, 5000), "the new server was never taken");
        return;
    }
    // The error that a command of the player raises, if any.
    const auto errorOf = [](const std::function<void()>& command) {
        try {
            command();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    if (then == QStringLiteral("stop")) {
        QCOMPARE(errorOf([&player] { player.SetActive(false); }), QString());
        QVERIFY2(support::waitFor([&player] { return !player.Active(); }, 5000), "the playback did not stop");
        QCOMPARE(deactivated, 1);
        QCOMPARE(boxes, QStringList());
        QCOMPARE(log.messages(), QStringList());
        QCOMPARE(m_server.sinkInputs(), QStringList());
        return;
    }
    quint32 from = pausedAt;
    if (then == QStringLiteral("seek")) {
        from = 500;
        QCOMPARE(errorOf([&player, from] { player.SetPosition(from); }), QString());
        QVERIFY(player.Paused());
    }
    MonitorRecorder recorder;
    recorder.start(m_server.address(), sinkAfter);
    QCOMPARE(errorOf([&player] { player.SetPaused(false); }), QString());
    QTest::qWait(300);
    const quint32 resumedAt = player.Position();
    QVERIFY2(resumedAt >= from && resumedAt <= from + 1000,
             qPrintable(QStringLiteral("from %1, at %2 after Play").arg(from).arg(resumedAt)));
    QVERIFY2(support::waitFor([&deactivated] { return deactivated == 1; }, 10000),
             "the playback did not end");
    QCOMPARE(boxes, QStringList());
    QCOMPARE(log.messages(), QStringList());
    // What was left of the recording from there, and only that, is heard.
    const Heard h = listen(recorder.stop());
    const int rest = 4000 - int(from);
    QVERIFY2(std::abs(h.toneMs - rest) <= 100,
             qPrintable(QStringLiteral("%1 ms left, heard %2").arg(rest).arg(h.map)));
}

void TestWaveSoundServer::volumeReachesTheServer_data() {
    QTest::addColumn<int>("firstVolume");
    QTest::addColumn<int>("thenVolume");
    QTest::addColumn<double>("firstLevel");
    QTest::addColumn<double>("thenLevel");
    QTest::newRow("10 % from the start, then 100 %") << 10 << 100 << 1131.0 << kFullLevel;
    QTest::newRow("100 % from the start, then 10 %") << 100 << 10 << kFullLevel << 1131.0;
}

// The volume is the stream's on the server: the sink plays a tone at 10 % volume at a tenth of
// its level at 100 %, whether the volume was set before the playback or while it plays.
void TestWaveSoundServer::volumeReachesTheServer() {
    QFETCH(int, firstVolume);
    QFETCH(int, thenVolume);
    QFETCH(double, firstLevel);
    QFETCH(double, thenLevel);
    MonitorRecorder recorder;
    recorder.start(m_server.address());
    TAudioPlayer player;
    int deactivated = 0;
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    player.SetOptions(woSetVolume);
    player.SetVolume(quint16(firstVolume));
    load(player, pcmToneWave(3000));
    player.SetActive(true);
    QVERIFY2(support::waitFor([&player] { return player.Position() >= 1400; }, 10000),
             "the recording did not play");
    player.SetVolume(quint16(thenVolume));
    QVERIFY2(support::waitFor([&deactivated] { return deactivated == 1; }, 10000),
             "the playback did not end");

    // The first and the last second of the recording, each well away from the change.
    const Heard h = listen(recorder.stop());
    int first = 0;
    while (first < h.levels.size() && h.levels.at(first) < 300)
        ++first;
    int last = int(h.levels.size()) - 1;
    while (last >= 0 && h.levels.at(last) < 300)
        --last;
    const double heardFirst = medianLevel(h, first + 2, first + 52);
    const double heardThen = medianLevel(h, last - 51, last - 1);
    const QString heard = QStringLiteral("levels %1 then %2: %3").arg(heardFirst).arg(heardThen).arg(h.map);
    QVERIFY2(std::abs(heardFirst - firstLevel) <= firstLevel * 0.05, qPrintable(heard));
    QVERIFY2(std::abs(heardThen - thenLevel) <= thenLevel * 0.05, qPrintable(heard));
}

void TestWaveSoundServer::shortRecordingPlaysOut_data() {
    QTest::addColumn<int>("ms");
    QTest::newRow("0.1 s") << 100;
    QTest::newRow("20 ms") << 20;
}

// A recording shorter than what the server keeps queued plays, and its playback ends.
void TestWaveSoundServer::shortRecordingPlaysOut() {
    QFETCH(int, ms);
    MonitorRecorder recorder;
    recorder.start(m_server.address());
    TAudioPlayer player;
    int deactivated = 0;
    QList<quint32> errors;
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    player.OnError = [&](TWaveAudioIO* p) { errors << p->LastError(); };
    load(player, pcmToneWave(ms));
    player.SetActive(true);
    QVERIFY2(support::waitFor([&deactivated] { return deactivated == 1; }, 3000), "the playback did not end");
    QCOMPARE(errors, QList<quint32>());
    QVERIFY2(support::waitFor([this] { return m_server.sinkInputs().isEmpty(); }, 5000),
             qPrintable(m_server.sinkInputs().join(QLatin1Char('\n'))));

    const Heard h = listen(recorder.stop());
    QVERIFY2(h.toneMs >= ms - 20 && h.toneMs <= ms + 40, qPrintable(h.map));
}

void TestWaveSoundServer::seeksLeaveOneStream_data() {
    QTest::addColumn<QList<quint32>>("positions");
    QTest::addColumn<int>("apartMs");
    QTest::newRow("4 seeks 400 ms apart") << QList<quint32>{6000, 2000, 8000, 9500} << 400;
    // Each seek comes while the server is still making the stream of the one before.
    QList<quint32> quick;
    for (int i = 0; i < 60; ++i)
        quick << quint32(7000 + (i % 6) * 500);
    QTest::newRow("60 seeks 10 ms apart") << quick << 10;
}

// Every seek starts a new stream on the server in place of the old one, however soon the next
// seek comes: one plays, and no two are heard at once.
void TestWaveSoundServer::seeksLeaveOneStream() {
    QFETCH(QList<quint32>, positions);
    QFETCH(int, apartMs);
    MonitorRecorder recorder;
    recorder.start(m_server.address());
    TAudioPlayer player;
    int deactivated = 0;
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    load(player, pcmToneWave(12000));
    player.SetActive(true);
    QVERIFY2(support::waitFor([&player] { return player.Position() >= 500; }, 10000),
             "the recording did not play");
    // The streams are counted once the server has had the time to make and drop them.
    const auto oneStream = [this](const QString& when) {
        const QStringList streams = m_server.sinkInputs();
        const QString listed = when + QStringLiteral(": ") + streams.join(QLatin1Char('\n'));
        QVERIFY2(streams.size() == 1, qPrintable(listed));
    };
    for (const quint32 to : positions) {
        player.SetPosition(to);
        QTest::qWait(apartMs);
        if (apartMs >= 400)
            oneStream(QStringLiteral("after the seek to %1").arg(to));
        if (QTest::currentTestFailed())
            return;
    }
    QTest::qWait(400);
    oneStream(QStringLiteral("after %1 seeks %2 ms apart").arg(positions.size()).arg(apartMs));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(support::waitFor([&deactivated] { return deactivated == 1; }, 10000),
             "the playback did not end");
    QVERIFY2(support::waitFor([this] { return m_server.sinkInputs().isEmpty(); }, 5000),
             qPrintable(m_server.sinkInputs().join(QLatin1Char('\n'))));

    const Heard h = listen(recorder.stop());
    const double loudest = *std::max_element(h.levels.cbegin(), h.levels.cend());
    QVERIFY2(loudest <= kFullLevel * 1.05,
             qPrintable(QStringLiteral("a frame at %1: %2").arg(loudest).arg(h.map)));
}

void TestWaveSoundServer::defaultOutputIsTheServersDefault_data() {
    QTest::addColumn<QString>("defaultSink");
    QTest::newRow("the first sink is the default") << QStringLiteral("linvaro_test");
    QTest::newRow("the second sink is the default") << QStringLiteral("linvaro_other");
}

// With two outputs on the server, the default output (the mapper) plays on the server's default
// sink, whichever it is.
void TestWaveSoundServer::defaultOutputIsTheServersDefault() {
    QFETCH(QString, defaultSink);
    const std::optional<QString> module =
        m_server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                        QStringLiteral("sink_name=linvaro_other"), QStringLiteral("rate=8000"),
                        QStringLiteral("channels=1")});
    QVERIFY(module);
    auto unload = qScopeGuard([this, &module] {
        m_server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("linvaro_test")});
        m_server.pactl({QStringLiteral("unload-module"), module->trimmed()});
    });
    QVERIFY(m_server.pactl({QStringLiteral("set-default-sink"), defaultSink}));
    QCOMPARE(m_server.listed(QStringLiteral("sinks")).size(), 2);

    TAudioPlayer player;
    int activated = 0;
    player.OnActivate = [&](TWaveAudioIO*) { ++activated; };
    load(player, pcmToneWave(3000));
    player.SetActive(true);
    QVERIFY2(support::waitFor([&activated] { return activated == 1; }, 10000), "the recording did not play");
    QCOMPARE(sinkOfTheStream(m_server), defaultSink);
    player.SetActive(false);
    QVERIFY2(support::waitFor([&player] { return !player.Active(); }, 5000), "the playback did not stop");
}

void TestWaveSoundServer::waitsEndByTheirOwnDeadline_data() {
    QTest::addColumn<QString>("wait");
    QTest::newRow("connecting") << QStringLiteral("connect");
    QTest::newRow("reading the outputs") << QStringLiteral("outputs");
    QTest::newRow("starting a stream") << QStringLiteral("stream");
    QTest::newRow("opening the default output") << QStringLiteral("open");
}

// A wait for a server that has stopped answering ends by the deadline it was given (here 200 ms)
// also when its caller would wait far longer: the thread that waits is free again soon after.
void TestWaveSoundServer::waitsEndByTheirOwnDeadline() {
    QFETCH(QString, wait);
    struct Waited {
        bool answered = true;
        qint64 ms = -1;
    };
    auto waited = std::make_shared<Waited>();
    const auto server = pid_t(m_server.processId());
    // The server goes on again whatever happens to the test, which frees a wait that never ended
    // before the next test needs the thread.
    const auto goOn = [server] {
        ::kill(server, SIGCONT);
        return support::waitFor(
            [] { return audio::AudioThread::call([] {}, 100) == audio::AudioThread::Answer::Given; }, 5000);
    };
    auto resume = qScopeGuard(goOn);
    const auto answer = audio::AudioThread::call(
        [waited, server, wait] {
            using namespace audio;
            auto connection = std::make_unique<PulseConnection>();
            QList<PulseSink> sinks;
            QByteArray defaultSink;
            if (wait == QStringLiteral("outputs") || wait == QStringLiteral("stream")) {
                if (!connection->connect(QDeadlineTimer(5000)))
                    return;
            }
            if (wait == QStringLiteral("stream") &&
                !connection->readSinks(sinks, defaultSink, QDeadlineTimer(5000)))
                return;
            ::kill(server, SIGSTOP);
            QElapsedTimer clock;
            clock.start();
            if (wait == QStringLiteral("connect")) {
                waited->answered = connection->connect(QDeadlineTimer(200));
            } else if (wait == QStringLiteral("outputs")) {
                waited->answered = connection->readSinks(sinks, defaultSink, QDeadlineTimer(200));
            } else if (wait == QStringLiteral("stream")) {
                const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
                PulseEngine engine(std::move(connection), "linvaro_test", false, spec, QDeadlineTimer(200),
                                   200);
                waited->answered = engine.start();
            } else {
                waited->answered = WaveOut::open(nullptr, WAVE_MAPPER, pcmFormat(1, kRate, 16), nullptr,
                                                 WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
            }
            waited->ms = clock.elapsed();
        },
        5000);
    QVERIFY2(answer == audio::AudioThread::Answer::Given, "the wait still held its thread after 5 s");
    QVERIFY2(waited->ms >= 0, "the server did not answer before it was stopped");
    QVERIFY2(!waited->answered, "a stopped server answered");
    // Not less than its deadline either: the server kept it waiting.
    QVERIFY2(waited->ms >= 150 && waited->ms < 1000,
             qPrintable(QStringLiteral("the wait took %1 ms, for a deadline of 200 ms").arg(waited->ms)));
    resume.dismiss();
    QVERIFY(goOn());
    QVERIFY2(support::waitFor(serverAnswers, 5000), "the server never answered again");
}

LINVARO_TEST_MAIN(TestWaveSoundServer)
#include "test_wave_sound_server.moc"
