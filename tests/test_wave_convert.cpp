/*
 * Tests how a TWave converts between wave formats, and checks both the bytes and the events that
 * each conversion produces. Helpers build a sine tone for 8-bit or 16-bit PCM and write it through
 * BeginRewrite, Write and EndRewrite. They also read the resulting sample bytes back from the
 * adapter's QBuffer. A Goertzel scan then finds the tone's frequency again. Each conversion that
 * succeeds must send exactly one changing event and one change event. A conversion that is
 * refused, or that is not needed, must leave the stream's bytes and the event counts untouched.
 */
#include "support.h"

#include "platform/compression/audiocompression.h"
#include "wave/waveplayers.h"
#include "wavetest.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

using audio::WaveFormatEx;

using wavetest::EventCounter;

namespace {

// The frequency that every conversion must keep; dominantHz has to find it again within 4 Hz.
constexpr double kToneHz = 697;

// The static_cast assumes the adapter's stream is a QBuffer, which holds for the TWave objects
// used here.
QByteArray& bytes(TWaveStreamAdapter& w) {
    return static_cast<QBuffer*>(w.Stream())->buffer();
}

// Only the sample bytes: the whole stream cut down by the adapter's data offset and data size.
QByteArray dataOf(TWaveStreamAdapter& w) {
    return bytes(w).mid(w.DataOffset(), w.DataSize());
}

// A tone of kToneHz in every channel of a PCM format, 8 or 16 bits.
QByteArray tone(const WaveFormatEx& f, int ms) {
    // Computed in 64 bits so that rate times ms cannot overflow; for example, 8000 Hz and 300 ms
    // give 8000*300/1000 = 2400 frames.
    const int frames = int(qint64(f.nSamplesPerSec) * ms / 1000);
    const int bytesPerSample = f.wBitsPerSample / 8;
    QByteArray b(frames * f.nChannels * bytesPerSample, '\0');
    for (int i = 0; i < frames; ++i) {
        // Every channel gets the same value. 8-bit samples are unsigned around 128, with an
        // amplitude of 80. 16-bit samples are little-endian, with an amplitude of 10000.
        const double v = std::sin(2 * M_PI * kToneHz * i / f.nSamplesPerSec);
        for (int c = 0; c < f.nChannels; ++c) {
            const int at = (i * f.nChannels + c) * bytesPerSample;
            if (bytesPerSample == 1)
                b[at] = char(128 + int(std::lround(80 * v)));
            else
                qToLittleEndian<qint16>(qint16(std::lround(10000 * v)), b.data() + at);
        }
    }
    return b;
}

// A failing QVERIFY or QCOMPARE returns from this helper only; the test is already marked as
// failed.
void setWave(TWaveStreamAdapter& w, const WaveFormatEx& format, const QByteArray& samples) {
    QVERIFY(w.BeginRewrite(format));
    QCOMPARE(w.Write(samples.constData(), samples.size()), qint64(samples.size()));
    QVERIFY(w.EndRewrite());
}

// The frequency, in steps of 2 Hz, that holds the most power in the first channel of 16-bit
// samples: a quarter of a second from the middle of the data, shaped by a Hann window.
double dominantHz(const QByteArray& data, int channels, int rate) {
    // Two bytes per sample. At most a quarter second is read, for example 2000 frames at 8000 Hz,
    // and it is centred in the data.
    const int frames = int(data.size() / 2 / channels);
    const int count = qMin(frames, rate / 4);
    const int from = (frames - count) / 2;
    std::vector<double> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        x[size_t(i)] = qFromLittleEndian<qint16>(data.constData() + 2 * (from + i) * channels) *
                       (0.5 - 0.5 * std::cos(2 * M_PI * i / (count - 1)));
    double best = -1;
    double bestHz = 0;
    // Runs the Goertzel recurrence for each candidate from 50 Hz up to below half the rate. At
    // 8000 Hz that is 1975 candidates, and each one costs a pass over the window.
    for (double hz = 50; hz < rate / 2.0; hz += 2) {
        const double c = 2 * std::cos(2 * M_PI * hz / rate);
        double s1 = 0;
        double s2 = 0;
        for (double v : x) {
            const double s = v + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        // The strict comparison keeps the lowest frequency when two candidates tie.
        if (power > best) {
            best = power;
            bestHz = hz;
        }
    }
    return bestHz;
}

// The record of a compressed format at 8 kHz mono, as the compression layer writes it.
WaveFormatEx compressedFormat(int tag) {
    // Only the tag is set. suggestFormat fills in the rest to suit 16-bit mono 8 kHz PCM, and the
    // flag keeps the tag that was asked for.
    WaveFormatEx f;
    f.wFormatTag = quint16(tag);
    compression::suggestFormat(audio::pcmFormat(1, 8000, 16), f, compression::ACM_FORMATSUGGESTF_WFORMATTAG);
    return f;
}

} // namespace

class TestWaveConvert : public QObject {
    Q_OBJECT
private slots:
    void ownFormat();
    void compressedRoundTrip_data();
    void compressedRoundTrip();
    void pcmForms_data();
    void pcmForms();
    void impossible_data();
    void impossible();
    void convertedWavePlays_data();
    void convertedWavePlays();
};

// Converting to the format the wave already has, given either as its own record or as the matching
// preset, succeeds with no rewrite and no events. nonePCM is refused, and a wave with no data
// cannot be converted at all.
void TestWaveConvert::ownFormat() {
    TWave w;
    setWave(w, audio::pcmFormat(1, 8000, 16), tone(audio::pcmFormat(1, 8000, 16), 300));
    const QByteArray before = bytes(w);
    EventCounter events(w);
    QVERIFY(w.ConvertTo(*w.WaveFormat()));
    QVERIFY(w.ConvertToPCM(Mono16bit8000Hz));
    QVERIFY(!w.ConvertToPCM(nonePCM));
    QCOMPARE(bytes(w), before);
    QCOMPARE(events.changing + events.change, 0);

    TWave empty;
    QVERIFY(!empty.ConvertToPCM(Mono16bit8000Hz));
    QVERIFY(empty.Empty());
}

void TestWaveConvert::compressedRoundTrip_data() {
    QTest::addColumn<int>("tag");
    QTest::newRow("A-law") << int(audio::WAVE_FORMAT_ALAW);
    QTest::newRow("u-law") << int(audio::WAVE_FORMAT_MULAW);
    QTest::newRow("IMA ADPCM") << int(audio::WAVE_FORMAT_IMA_ADPCM);
    QTest::newRow("MS ADPCM") << int(audio::WAVE_FORMAT_ADPCM);
    QTest::newRow("GSM 6.10") << int(audio::WAVE_FORMAT_GSM610);
}

// Goes from PCM to each codec and back again. The length, the frequency and the peak level have to
// survive the lossy round trip.
void TestWaveConvert::compressedRoundTrip() {
    QFETCH(int, tag);
    TWave w;
    setWave(w, audio::pcmFormat(1, 8000, 16), tone(audio::pcmFormat(1, 8000, 16), 2000));
    const WaveFormatEx target = compressedFormat(tag);
    QCOMPARE(int(target.wFormatTag), tag);
    EventCounter events(w);
    QVERIFY(w.ConvertTo(target));
    // A conversion is a single rewrite: exactly one changing event and one change event.
    QCOMPARE(events.changing, 1);
    QCOMPARE(events.change, 1);
    QVERIFY(w.SameWaveFormat(&target));
    // The coded length may differ by the part of one block.
    const qint64 blockMs = compression::samplesPerBlock(target) * 1000 / 8000 + 1;
    QVERIFY2(std::abs(w.Length() - 2000) <= blockMs, qPrintable(QString::number(w.Length())));

    QVERIFY(w.ConvertToPCM(Mono16bit8000Hz));
    QCOMPARE(w.PCMFormat(), Mono16bit8000Hz);
    QVERIFY2(std::abs(w.Length() - 2000) <= blockMs, qPrintable(QString::number(w.Length())));
    const double hz = dominantHz(dataOf(w), 1, 8000);
    QVERIFY2(std::abs(hz - kToneHz) <= 4, qPrintable(QString::number(hz)));
    // The tone's level (10000 of 32767) comes back within what the codec allows.
    QVERIFY2(w.PeakLevel() >= 25 && w.PeakLevel() <= 40, qPrintable(QString::number(w.PeakLevel())));
}

void TestWaveConvert::pcmForms_data() {
    QTest::addColumn<QList<int>>("from");
    QTest::addColumn<QList<int>>("to");
    // {channels, rate, bits}; bits 0 stands for A-law.
    QTest::newRow("8 to 16 kHz") << QList<int>{1, 8000, 16} << QList<int>{1, 16000, 16};
    QTest::newRow("16 to 8 kHz") << QList<int>{1, 16000, 16} << QList<int>{1, 8000, 16};
    QTest::newRow("8 to 44.1 kHz") << QList<int>{1, 8000, 16} << QList<int>{1, 44100, 16};
    QTest::newRow("16 to 8 bits") << QList<int>{1, 8000, 16} << QList<int>{1, 8000, 8};
    QTest::newRow("8 to 16 bits") << QList<int>{1, 8000, 8} << QList<int>{1, 8000, 16};
    QTest::newRow("mono to stereo") << QList<int>{1, 8000, 16} << QList<int>{2, 8000, 16};
    QTest::newRow("stereo 8 bits 11025 Hz to mono 16 bits 22050 Hz")
        << QList<int>{2, 11025, 8} << QList<int>{1, 22050, 16};
    QTest::newRow("A-law to 16 kHz 16 bits") << QList<int>{1, 8000, 0} << QList<int>{1, 16000, 16};
}

// An A-law source is loaded as a libsndfile-encoded tone; every other source is written as PCM
// from the tone helper.
void TestWaveConvert::pcmForms() {
    QFETCH(QList<int>, from);
    QFETCH(QList<int>, to);
    TWave w;
    if (from[2] == 0) {
        wavetest::loadEncodedTone(w, SF_FORMAT_ALAW, 2000, kToneHz, 10000);
    } else {
        const WaveFormatEx source = audio::pcmFormat(from[0], quint32(from[1]), from[2]);
        setWave(w, source, tone(source, 2000));
    }
    QCOMPARE(w.Length(), 2000);
    const WaveFormatEx target = audio::pcmFormat(to[0], quint32(to[1]), to[2]);
    QVERIFY(w.ConvertTo(target));
    QVERIFY(w.SameWaveFormat(&target));
    // Two seconds stay two seconds: the data holds exactly as many frames as the target's rate
    // gives them.
    QCOMPARE(w.DataSize(), 2 * target.nAvgBytesPerSec);
    QCOMPARE(w.Length(), 2000);
    // Only 16-bit results are measured, because dominantHz reads 16-bit samples; the 8-bit target
    // row is checked only for its size and length.
    if (target.wBitsPerSample == 16) {
        const double hz = dominantHz(dataOf(w), target.nChannels, int(target.nSamplesPerSec));
        QVERIFY2(std::abs(hz - kToneHz) <= 4, qPrintable(QString::number(hz)));
    }
}

// Format records pass through the data columns as bytes, turned into bytes with toBytes and read
// back with fromBytes. The rows cover a tag with no converter, 24-bit PCM, GSM in stereo, GSM with
// another block alignment, and three channels down to one.
void TestWaveConvert::impossible_data() {
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    const WaveFormatEx mono = audio::pcmFormat(1, 8000, 16);
    WaveFormatEx mp3 = mono;
    mp3.wFormatTag = 0x55;
    WaveFormatEx pcm24 = audio::pcmFormat(1, 8000, 16);
    pcm24.wBitsPerSample = 24;
    pcm24.nBlockAlign = 3;
    pcm24.nAvgBytesPerSec = 24000;
    WaveFormatEx gsmStereo = compressedFormat(audio::WAVE_FORMAT_GSM610);
    gsmStereo.nChannels = 2;
    WaveFormatEx gsmOtherBlocks = compressedFormat(audio::WAVE_FORMAT_GSM610);
    gsmOtherBlocks.nBlockAlign = 64;
    QTest::newRow("to MP3") << mono.toBytes() << mp3.toBytes();
    QTest::newRow("from 24 bits") << pcm24.toBytes() << mono.toBytes();
    QTest::newRow("to GSM in stereo") << audio::pcmFormat(2, 8000, 16).toBytes() << gsmStereo.toBytes();
    QTest::newRow("to GSM of other blocks") << mono.toBytes() << gsmOtherBlocks.toBytes();
    QTest::newRow("three channels to one") << audio::pcmFormat(3, 8000, 16).toBytes() << mono.toBytes();
}

void TestWaveConvert::impossible() {
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    const WaveFormatEx from = WaveFormatEx::fromBytes(source);
    TWave w;
    // One second of filler sized from the source's average byte rate. For 24-bit that is 24000
    // bytes, or 8000 frames of 3 bytes each.
    setWave(w, from, QByteArray(int(from.nAvgBytesPerSec), '\x11'));
    const QByteArray before = bytes(w);
    EventCounter events(w);
    QVERIFY(!w.ConvertTo(WaveFormatEx::fromBytes(target)));
    QCOMPARE(bytes(w), before);
    QCOMPARE(events.changing + events.change, 0);
}

void TestWaveConvert::convertedWavePlays_data() {
    QTest::addColumn<bool>("fromALaw");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("A-law to 16 kHz PCM") << true << audio::pcmFormat(1, 16000, 16).toBytes();
    QTest::newRow("PCM to GSM 6.10") << false << compressedFormat(audio::WAVE_FORMAT_GSM610).toBytes();
}

// Plays a converted wave through TAudioPlayer. Every data byte must pass through OnFilter, and
// playback must last about as long as the wave.
void TestWaveConvert::convertedWavePlays() {
    QFETCH(bool, fromALaw);
    QFETCH(QByteArray, target);
    TWave w;
    if (fromALaw)
        wavetest::loadEncodedTone(w, SF_FORMAT_ALAW, 1500, kToneHz, 10000);
    else
        setWave(w, audio::pcmFormat(1, 8000, 16), tone(audio::pcmFormat(1, 8000, 16), 1500));
    QVERIFY(w.ConvertTo(WaveFormatEx::fromBytes(target)));

    TAudioPlayer p;
    p.SetWave(&w);
    const qint64 length = p.Wave()->Length();
    // The tone is 1500 ms long; the 50 ms below that allows for codec block rounding.
    QVERIFY2(length >= 1450, qPrintable(QString::number(length)));
    int deactivations = 0;
    qint64 playedFor = -1;
    qint64 bytesPlayed = 0;
    QElapsedTimer clock;
    // The clock starts on activation. Deactivation records the elapsed time, or -1 if playback
    // never started, so the time check then fails.
    p.OnActivate = [&](TWaveAudioIO*) { clock.start(); };
    p.OnDeactivate = [&](TWaveAudioIO*) {
        ++deactivations;
        playedFor = clock.isValid() ? clock.elapsed() : -1;
    };
    p.OnFilter = [&](TWaveAudioIO*, void*, quint32 size) { bytesPlayed += size; };
    p.SetActive(true);
    // Waits up to 30 s for playback to end on its own, exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(deactivations, 1, 30000);
    QCOMPARE(bytesPlayed, qint64(p.Wave()->DataSize()));
    QVERIFY2(playedFor >= length - 200, qPrintable(QString::number(playedFor)));
}

QTEST_MAIN(TestWaveConvert)
#include "test_wave_convert.moc"
