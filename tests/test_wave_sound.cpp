/*
 * Plays tones through a TAudioPlayer into a PulseAudio server started for this process, records
 * that server's null sink with parec, and checks what was heard. initTestCase skips the whole
 * class when the server or parec is missing. Most tests call startRecording before playing and
 * stopRecording only after OnDeactivate has fired, then pass the bytes to listen for tone length,
 * longest gap and pitch. stopWhileCutRecordingPlays instead drives a player owned by Playback and
 * only checks its state.
 */
#include "soundtest.h"
#include "support.h"

#include "core/appcontext.h"
#include "core/playback.h"
#include "wave/waveplayers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

using namespace soundtest;

namespace {

// Writes a mono A-law WAV of tone(ms) at kRate with libsndfile, so the player has to decode a
// compressed format. It returns false only when sf_open fails.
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

// The gaps (runs of at least 5 ms of silence) from sample `from` to the last tone sample, as
// "at <ms>: <ms>" texts.
QStringList gapsIn(const QByteArray& recorded, qsizetype from) {
    // The recording is read as 16-bit samples, and any odd trailing byte is ignored.
    const auto* samples = reinterpret_cast<const qint16*>(recorded.constData());
    qsizetype last = recorded.size() / 2 - 1;
    // Trailing quiet is cut with the higher threshold of 5000, so the search ends at the last loud
    // tone sample. On a silent recording last becomes -1, the loop never runs and no gaps are
    // returned.
    while (last >= 0 && std::abs(samples[last]) < 5000)
        --last;
    // At 8000 Hz this would be 40 samples.
    constexpr int kShortest = kRate * 5 / 1000;
    QStringList gaps;
    qsizetype run = 0;
    for (qsizetype i = from; i <= last; ++i) {
        // Any sample under 1000 counts as silence, which is lower than the 5000 used to find the
        // end.
        if (std::abs(samples[i]) < 1000) {
            ++run;
            continue;
        }
        // A run is reported only when a loud sample ends it. Because last is loud, no silent run
        // can reach the end unreported. At 8000 Hz, a run of 80 ending at i = 16080 gives "at
        // 2000: 10".
        if (run >= kShortest)
            gaps += QStringLiteral("at %1: %2").arg((i - run) * 1000 / kRate).arg(run * 1000 / kRate);
        run = 0;
    }
    return gaps;
}

} // namespace

// Plays through a PulseAudio daemon of its own, whose only sink is a null sink, and records that
// sink's monitor.
class TestWaveSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void toneWithPause();
    void compressedToneAfterSeek();
    void cutRecordingPlaysToItsEnd_data();
    void cutRecordingPlaysToItsEnd();
    void stopWhileCutRecordingPlays_data();
    void stopWhileCutRecordingPlays();
    void seeksKeepRealTime();

private:
    void startRecording() { m_recorder.start(m_server.address()); }
    QByteArray stopRecording() { return m_recorder.stop(); }

    PulseServer m_server;
    MonitorRecorder m_recorder;
};

void TestWaveSound::initTestCase() {
    if (const QString missing = PulseServer::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        QSKIP("parec (pulseaudio-utils) is not installed: the sound test records the null sink with it");
    m_server.startForThisProcess();
}

void TestWaveSound::toneWithPause() {
    startRecording();
    TAudioPlayer player;
    // This is the device name the player reports when it fell back to no real output.
    QVERIFY2(player.DeviceName() != QStringLiteral("Null audio output"), "the PulseAudio sink was not found");
    int activated = 0;
    int deactivated = 0;
    player.OnActivate = [&](TWaveAudioIO*) { ++activated; };
    player.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    load(player, pcmToneWave(2000));
    player.SetActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(activated, 1, 10000);
    // Pausing only after 700 ms of the 2000 ms tone puts the pause mid-tone. The 1200 ms wait then
    // shows up as the longest gap, which is expected to be 800 to 1800 ms.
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
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("alaw.wav"));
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
    // Seeking to the middle of the 3000 ms file leaves about 1500 ms to play. The 1200 to 2000 ms
    // range allows for what was heard before the seek.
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
    // The remainder is the bytes of the cut frame. A 2-byte mono sample with tail 1 leaves an odd
    // byte. A 4-byte stereo frame with tail 2 leaves half a frame.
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
    // In the data rows, Action19Execute is the pause and Action9Execute is Stop, while
    // rightsChanged(false) is the log-out.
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
        // Log-out must leave the player inactive at once, while Stop is allowed up to 5 s.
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
    // Twelve seeks 250 ms apart go from 4000 to 15000 ms, all inside the 20000 ms tone. lastSeek
    // keeps the recording-clock time of the last one.
    for (int i = 0; i < 12; ++i) {
        lastSeek = recording.elapsed();
        player.SetPosition(quint32(4000 + 1000 * i));
        QTest::qWait(250);
    }
    QTest::qWait(500);
    const double speed = positionSpeed(player, 3000);
    // The position has to advance within 10 % of real time after the seeks.
    QVERIFY2(speed >= 0.9 && speed <= 1.1, qPrintable(QString::number(speed)));
    QTRY_COMPARE_WITH_TIMEOUT(deactivated, 1, 30000);

    // From a second after the last seek to the end, the tone goes on without a break.
    const QStringList gaps = gapsIn(stopRecording(), (lastSeek + 1000) * kRate / 1000);
    QVERIFY2(gaps.isEmpty(), qPrintable(gaps.join(QStringLiteral(", "))));
}

LINVARO_TEST_MAIN(TestWaveSound)
#include "test_wave_sound.moc"
