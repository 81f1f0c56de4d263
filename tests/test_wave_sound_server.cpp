#include "soundtest.h"

#include "platform/audio/waveoutdevice.h"
#include "wave/waveplayers.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <functional>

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

// Play while there is no server to play on: it fails at once with the device error, and no
// position runs.
void playFails(TAudioPlayer& player) {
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
    QCOMPARE(error, kNoOutput);
    QVERIFY(!player.Active());
    QCOMPARE(player.NumDevs(), 0u);
    QCOMPARE(player.DeviceName(), QString());
    QTest::qWait(1000);
    QVERIFY(!player.Active());
    QCOMPARE(player.Position(), 0u);
}

} // namespace

// Plays through a PulseAudio daemon of its own, whose only sink is a null sink, and stops or kills
// that daemon while a recording plays or is paused.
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
    QTest::newRow("started with no server") << QStringLiteral("none") << 0;
    QTest::newRow("server killed, a new one 10 s later") << QStringLiteral("killed") << 10000;
    QTest::newRow("server stopped for 45 s") << QStringLiteral("stopped") << 45000;
}

// A player that meets no sound server, or whose server goes away or stops answering while it
// plays, fails with the device error meanwhile; the same player plays once a server is there.
void TestWaveSoundServer::playsOnceTheServerIsBack() {
    QFETCH(QString, outage);
    QFETCH(int, outageMs);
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
    if (outage == QStringLiteral("none")) {
        qputenv("PULSE_SERVER", later.futureAddress().toLocal8Bit());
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
    playFails(player);
    if (QTest::currentTestFailed())
        return;
    loop.at("while the outage lasted");
    QTRY_VERIFY_WITH_TIMEOUT(down.elapsed() >= outageMs, outageMs + 5000);
    loop.at("while the server came back");
    if (outage == QStringLiteral("stopped")) {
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
    QCOMPARE(boxes.size(), outage == QStringLiteral("none") ? 0 : 1);
    QString stall;
    QVERIFY2(loop.keptTurning(2000, stall), qPrintable(stall));
}

void TestWaveSoundServer::pauseOutlivesTheServer_data() {
    QTest::addColumn<bool>("backBeforePlay");
    QTest::addColumn<QString>("then");
    QTest::newRow("server restarted while paused, then Play") << true << QStringLiteral("play");
    QTest::newRow("server restarted while paused, then a seek back and Play")
        << true << QStringLiteral("seek");
    QTest::newRow("server restarted while paused, then Stop") << true << QStringLiteral("stop");
    QTest::newRow("server killed while paused, Play before it is back") << false << QStringLiteral("play");
}

// A sound server that goes away while a recording is paused ends nothing: no error comes and the
// player stays paused where it was. Play goes on from there (or from where a seek meanwhile went)
// on the server that has come back, or, with none there, ends the playback with the device error;
// Stop ends it without one.
void TestWaveSoundServer::pauseOutlivesTheServer() {
    QFETCH(bool, backBeforePlay);
    QFETCH(QString, then);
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

    // A server killed here is there again for the next test, whatever happens to this one.
    auto restart = qScopeGuard([this] {
        if (m_server.state() == QProcess::NotRunning)
            m_server.start();
    });
    m_server.kill();
    if (backBeforePlay) {
        m_server.start();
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
    recorder.start(m_server.address());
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

LINVARO_TEST_MAIN(TestWaveSoundServer)
#include "test_wave_sound_server.moc"
