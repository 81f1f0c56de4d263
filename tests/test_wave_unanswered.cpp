// A sound output that stops answering holds the audio thread; the callers of the wave-out device
// wait for it only a short while, and then take the device as failed.

#include "support.h"
#include "wavetest.h"

#include "platform/audio/outputengines.h"
#include "platform/audio/waveoutdevice.h"
#include "wave/waveplayers.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QTimer>
#include <QWaitCondition>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// While closed, every call of an engine waits at the gate, as it would on a sound server that
// has been stopped.
class Gate {
public:
    void pass() {
        QMutexLocker lock(&m_mutex);
        while (m_closed)
            m_opened.wait(&m_mutex);
    }
    void close() {
        QMutexLocker lock(&m_mutex);
        m_closed = true;
    }
    void open() {
        QMutexLocker lock(&m_mutex);
        m_closed = false;
        m_opened.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_opened;
    bool m_closed = false;
};

// The null output, behind the gate.
class GatedEngine : public audio::NullEngine {
public:
    GatedEngine(Gate& gate, qint64 bytesPerSecond, int frameBytes)
        : NullEngine(bytesPerSecond, frameBytes), m_gate(gate) {}
    bool start() override {
        m_gate.pass();
        return NullEngine::start();
    }
    void append(const char* data, qint64 size) override {
        m_gate.pass();
        NullEngine::append(data, size);
    }
    qint64 played() override {
        m_gate.pass();
        return NullEngine::played();
    }
    void pause() override {
        m_gate.pass();
        NullEngine::pause();
    }
    void resume() override {
        m_gate.pass();
        NullEngine::resume();
    }
    void reset() override {
        m_gate.pass();
        NullEngine::reset();
    }

private:
    Gate& m_gate;
};

QByteArray silence(int ms) {
    TWave w;
    w.BeginRewritePCM(Mono16bit8000Hz);
    const QByteArray samples(16 * ms, '\0');
    w.Write(samples.constData(), samples.size());
    w.EndRewrite();
    return static_cast<QBuffer*>(w.Stream())->buffer();
}

void load(TAudioPlayer& p, QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    p.Wave()->LoadFromStream(&buffer);
}

// The status the child below ends with, so that the test sees the program's own status.
constexpr int kChildStatus = 7;

// A program whose sound output stops answering while it plays, and which is then asked to end:
// it leaves its event loop, says so, and ends with its status. The gate stays closed for good.
int childMain(QCoreApplication& app) {
    auto* gate = new Gate;
    audio::setEngineMaker([gate](qint64 bytesPerSecond, int frameBytes) {
        return std::make_unique<GatedEngine>(*gate, bytesPerSecond, frameBytes);
    });
    TWaveAudioIO::HandlerErrorBox = [](const QString&) {};
    TAudioPlayer p;
    load(p, silence(3000));
    p.SetActive(true);
    QTimer::singleShot(300, &app, [&] {
        gate->close();
        p.SetPosition(2000);
        app.exit(kChildStatus);
    });
    const int status = app.exec();
    std::fputs("left its event loop\n", stdout);
    std::fflush(stdout);
    return status;
}

} // namespace

class TestWaveUnanswered : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void callsAreBounded_data();
    void callsAreBounded();

    void endsWhileTheOutputHangs();

private:
    Gate m_gate;
};

void TestWaveUnanswered::init() {
    audio::setEngineMaker([this](qint64 bytesPerSecond, int frameBytes) {
        return std::make_unique<GatedEngine>(m_gate, bytesPerSecond, frameBytes);
    });
}

void TestWaveUnanswered::cleanup() {
    m_gate.open();
    audio::setEngineMaker(nullptr);
}

void TestWaveUnanswered::callsAreBounded_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("activated");
    QTest::newRow("play") << QStringLiteral("play") << false;
    QTest::newRow("stop") << QStringLiteral("stop") << true;
    QTest::newRow("pause") << QStringLiteral("pause") << true;
    QTest::newRow("seek") << QStringLiteral("seek") << true;
}

// The command returns well within a second, with the device's error, while the output holds the
// audio thread; once it lets go, its late answer is dropped and the same player plays again.
void TestWaveUnanswered::callsAreBounded() {
    QFETCH(QString, command);
    QFETCH(bool, activated);
    TAudioPlayer p;
    QList<quint32> errors;
    int activations = 0;
    int deactivations = 0;
    p.OnError = [&](TWaveAudioIO* s) { errors << s->LastError(); };
    p.OnActivate = [&](TWaveAudioIO*) { ++activations; };
    p.OnDeactivate = [&](TWaveAudioIO*) { ++deactivations; };
    load(p, silence(3000));
    if (activated) {
        p.SetActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(p.Position() >= 300, 10000);
    }

    m_gate.close();
    QElapsedTimer took;
    took.start();
    if (command == QLatin1String("play"))
        p.SetActive(true);
    else if (command == QLatin1String("stop"))
        p.SetActive(false);
    else if (command == QLatin1String("pause"))
        p.SetPaused(true);
    else
        p.SetPosition(2000);
    QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
    // The player ends with the output still held, as a device error.
    QTRY_VERIFY_WITH_TIMEOUT(!p.Active(), 2000);
    QCOMPARE(deactivations, activated ? 1 : 0);
    QVERIFY(!errors.isEmpty());
    for (quint32 e : errors)
        QCOMPARE(e, audio::MMSYSERR_NODRIVER);

    m_gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(audio::AudioThread::call([] {}, 1000) == audio::AudioThread::Answer::Given,
                             10000);
    errors.clear();
    load(p, silence(600));
    p.SetActive(true);
    QVERIFY(p.Active());
    QTRY_COMPARE_WITH_TIMEOUT(deactivations, activated ? 2 : 1, 10000);
    QCOMPARE(activations, activated ? 2 : 1);
    QCOMPARE(errors, QList<quint32>());
}

// Asked to end while its output holds the audio thread, the program ends within the shutdown's
// bound, with its own status, rather than waiting for the sound server.
void TestWaveUnanswered::endsWhileTheOutputHangs() {
    QProcess child;
    support::ownHelper(child, QStringLiteral("child"), support::HelperOutput::ReadOutput);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    QVERIFY2(child.waitForFinished(15000), "the program did not end");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), kChildStatus);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("left its event loop\n"));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(app);
    return support::runTests([&] {
        TestWaveUnanswered test;
        return QTest::qExec(&test, argc, argv);
    });
}
#include "test_wave_unanswered.moc"
