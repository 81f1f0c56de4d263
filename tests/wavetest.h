#pragma once

// Helpers of the wave engine's tests: change events counted, tones encoded by libsndfile, and
// waits on the device's own time and notifications.

#include "platform/audio/audiothread.h"
#include "wave/waveplayers.h"
#include "wave/wavestorage.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace wavetest {

// Counts the change events of an adapter.
struct EventCounter {
    int changing = 0;
    int change = 0;
    explicit EventCounter(TWaveStreamAdapter& w) {
        w.OnChanging = [this](TWaveStreamAdapter*) { ++changing; };
        w.OnChange = [this](TWaveStreamAdapter*) { ++change; };
    }
};

// n bytes of a ramp that wraps around (byte i holds i * 7).
inline QByteArray ramp(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7);
    return b;
}

// A wave of the given samples written through the adapter itself.
inline void writeWave(TWaveStreamAdapter& w, TPCMFormat preset, const QByteArray& samples) {
    QVERIFY(w.BeginRewritePCM(preset));
    QCOMPARE(w.Write(samples.constData(), samples.size()), qint64(samples.size()));
    QVERIFY(w.EndRewrite());
}

// Loads into w a tone of hz at 8 kHz, mono, written by libsndfile in the WAV subtype given
// (SF_FORMAT_GSM610, SF_FORMAT_ALAW, ...).
inline void loadEncodedTone(TWaveStreamAdapter& w, int subtype, int ms, double hz, double amplitude) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    QVERIFY(sf);
    std::vector<short> s(size_t(8 * ms));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = short(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / 8000)));
    sf_write_short(sf, s.data(), sf_count_t(s.size()));
    sf_close(sf);
    w.LoadFromFile(path);
    QVERIFY(w.Valid());
}

// Waits until every notification the devices have posted so far has been delivered: the audio
// thread has finished what it was doing, and a call queued behind its notifications has run.
[[nodiscard]] inline bool deviceReportsDelivered() {
    if (audio::AudioThread::call([] {}, 30000) != audio::AudioThread::Answer::Given)
        return false;
    bool through = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&through] { through = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&through] { return through; }, 30000);
}

// Opens a player of its own and waits until it has played ms of silence. A device that has been
// playing (not paused) since before this call has by then played at least as long.
[[nodiscard]] inline bool anotherPlayerPlayed(quint32 ms) {
    TAudioPlayer other;
    const QByteArray silence(16 * int(ms + 1000), '\0');
    if (!other.Wave()->BeginRewritePCM(Mono16bit8000Hz) ||
        other.Wave()->Write(silence.constData(), silence.size()) != silence.size() ||
        !other.Wave()->EndRewrite())
        return false;
    other.SetActive(true);
    const bool played = QTest::qWaitFor([&] { return other.Position() >= ms; }, 60000);
    other.SetActive(false);
    other.WaitForStop();
    return played;
}

} // namespace wavetest
