#include "soundtest.h"

#include "platform/audio/waveoutdevice.h"
#include "wave/waveplayers.h"

#include <QAudioSink>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <csignal>

using namespace soundtest;

namespace {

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

// Whether the sound system opens an output again and the audio thread answers in time again: the
// server is back for the program.
bool serverAnswers() {
    audio::WaveOutCaps caps;
    return sinkOpens() && audio::WaveOut::devCaps(audio::WAVE_MAPPER, caps) == audio::MMSYSERR_NOERROR;
}

// Plays 6 s of tone from the start to the end; once under way, the position follows the clock.
void playsInRealTime(TAudioPlayer& player) {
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
    QVERIFY2(player.DeviceName() != QStringLiteral("Null audio output"),
             "Qt did not find the PulseAudio sink");
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= 700, 10000);
    const double speed = positionSpeed(player, 2000);
    QVERIFY2(speed >= 0.9 && speed <= 1.1, qPrintable(QString::number(speed)));
    QTRY_COMPARE_WITH_TIMEOUT(deactivated, 1, 10000);
    QCOMPARE(errors, QList<quint32>());
}

} // namespace

// Plays through a PulseAudio daemon of its own, whose only sink is a null sink, and stops or kills
// that daemon while a recording plays.
class TestWaveSoundServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void serverFailsDuringPlayback_data();
    void serverFailsDuringPlayback();

private:
    PulseServer m_server;
};

void TestWaveSoundServer::initTestCase() {
    if (const QString missing = PulseServer::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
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
    if (killed) {
        QCOMPARE(::kill(server, SIGKILL), 0);
        QElapsedTimer ending;
        ending.start();
        QTRY_VERIFY_WITH_TIMEOUT(!player.Active(), 10000);
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(deactivated, 1);
        QCOMPARE(boxes, QStringList{QStringLiteral("No audio output is available.")});
        QCOMPARE(log.messages(), QStringList{QStringLiteral("No audio output is available.")});
        QTRY_COMPARE_WITH_TIMEOUT(m_server.state(), QProcess::NotRunning, 5000);
        m_server.start();
        // The sound system looks for a server again only every few seconds.
        QTRY_VERIFY2_WITH_TIMEOUT(serverAnswers(), "the new server was never taken", 15000);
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
        QTRY_VERIFY2_WITH_TIMEOUT(serverAnswers(), "the server never answered again", 15000);
    }
    QVERIFY2(loop.longestMs() <= 2000, qPrintable(QString::number(loop.longestMs())));
    playsInRealTime(player);
    QVERIFY2(loop.longestMs() <= 2000, qPrintable(QString::number(loop.longestMs())));
}

LINVARO_TEST_MAIN(TestWaveSoundServer)
#include "test_wave_sound_server.moc"
