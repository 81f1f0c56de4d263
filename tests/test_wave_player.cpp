/*
 * Qt Test cases for TAudioPlayer, the wave player, driven through its public properties and the
 * handlers it calls. Helpers build 8 kHz 16-bit counter waves and hand-made or libsndfile-written
 * WAV files, then load them through an in-memory QBuffer. Watch hooks every player handler to
 * count notifications and to copy each block passed to OnFilter, so a test can check the order,
 * size and first sample of what reaches the device. DeviceClock speeds up the device clock for
 * cases that only check order, and Watch's timing is read on that same clock. Probe and
 * StuckPlayer subclass the player, one to reach its protected helpers and one to hold every block
 * it is given.
 */
#include "support.h"
#include "wavetest.h"

#include "platform/audio/deviceclock.h"
#include "platform/audio/waveoutdevice.h"
#include "wave/waveplayers.h"

#include <QApplication>
#include <QBuffer>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <stdexcept>

using audio::WaveFormatEx;

namespace {

// Sample i holds i % 30000, which stays below the qint16 limit of 32767; the sample at t ms of a
// counter wave therefore reads (8 * t) % 30000, e.g. 12000 ms gives 96000 % 30000 = 6000.
constexpr int kCounterWrap = 30000;

// How many times faster than real time the device clock runs in the cases that need only the
// order of what a player reports, not its real duration.
constexpr int kFastDeviceClock = 10;

// Runs the device clock fast for the life of the object, or leaves it at real time.
struct DeviceClock {
    // A rate of 10 means 1000 ms of device time pass in about 100 ms of real time.
    explicit DeviceClock(bool real) { audio::setDeviceClockRate(real ? 1 : kFastDeviceClock); }
    // Restored in the destructor, so a case that returns early on a failed check still leaves the
    // next case at real time.
    ~DeviceClock() { audio::setDeviceClockRate(1); }
    DeviceClock(const DeviceClock&) = delete;
    DeviceClock& operator=(const DeviceClock&) = delete;
};

// 8 kHz 16-bit mono samples whose values count up, so every block shows where it came from.
QByteArray counterWave(int ms) {
    TWave w;
    w.BeginRewritePCM(Mono16bit8000Hz);
    // Eight samples per millisecond at 8 kHz, two bytes each: 2500 ms gives 20000 samples in 40000
    // bytes.
    const int n = 8 * ms;
    QByteArray samples(2 * n, '\0');
    for (int i = 0; i < n; ++i)
        qToLittleEndian<qint16>(qint16(i % kCounterWrap), samples.data() + 2 * i);
    w.Write(samples.constData(), samples.size());
    w.EndRewrite();
    // The wave was written into its own stream, cast here to a QBuffer, so the bytes returned are
    // the whole WAV file, header included.
    return static_cast<QBuffer*>(w.Stream())->buffer();
}

// Reads the first 16-bit little-endian sample; the block must hold at least two bytes.
int firstSample(const QByteArray& block) {
    return qFromLittleEndian<qint16>(block.constData());
}

// bytes is taken by value, so the QBuffer wraps this call's own copy, and both end when the call
// returns.
void load(TAudioPlayer& p, QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    p.Wave()->LoadFromStream(&buffer);
}

// What a player reports, as the tests look at it; its times are on the device clock.
struct Watch {
    int activate = 0;
    int deactivate = 0;
    int pause = 0;
    int resume = 0;
    int errors = 0;
    // Both defaults are the opposite of what a finished playback should report, so a test that
    // sees false and 0 knows OnDeactivate ran and set them.
    bool activeInDeactivate = true;
    quint32 positionInDeactivate = 1;
    QList<QByteArray> blocks;
    QList<int> levels;
    // Read when the Watch is built, so elapsed() and deactivatedAfter count from then, on the
    // possibly sped-up device clock.
    const qint64 started = audio::deviceClockMs();
    qint64 deactivatedAfter = -1;

    qint64 elapsed() const { return audio::deviceClockMs() - started; }

    // The handlers capture this and p by reference, so the Watch must outlive every call the
    // player can still make to them.
    explicit Watch(TAudioPlayer& p) {
        p.OnActivate = [this](TWaveAudioIO*) { ++activate; };
        p.OnDeactivate = [this, &p](TWaveAudioIO*) {
            ++deactivate;
            deactivatedAfter = elapsed();
            activeInDeactivate = p.Active();
            positionInDeactivate = p.Position();
        };
        p.OnPause = [this](TWaveAudioIO*) { ++pause; };
        p.OnResume = [this](TWaveAudioIO*) { ++resume; };
        // Each block passed to OnFilter is copied, which keeps the order, size and content of what
        // the player writes.
        p.OnFilter = [this](TWaveAudioIO*, void* buffer, quint32 size) {
            blocks.append(QByteArray(static_cast<const char*>(buffer), int(size)));
        };
        p.OnLevel = [this](TWaveAudioIO*, int level) { levels.append(level); };
    }
};

// Exposes the protected helpers of the I/O base.
class Probe : public TAudioPlayer {
public:
    using TWaveAudioIO::AdjustHeaderBlock;
    using TWaveAudioIO::HeaderCount;
    using TWaveAudioIO::MMTimeToMs;
    // Writes the protected format field directly, so MMTimeToMs can be tested without loading a
    // wave.
    void setFormat(const WaveFormatEx& f) { WaveFormat = f; }
};

// Reads the volume word of the player's open device; v stays 0 when the call writes nothing, since
// its result is ignored.
quint32 deviceVolume(TAudioPlayer& p) {
    quint32 v = 0;
    audio::WaveOut::volume(p.Handle(), v);
    return v;
}

// A recording of a 1 kHz tone in a compressed WAV format, written by libsndfile.
QString compressedRecording(const QString& path, int subtype, int ms) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    // An empty path tells the caller that libsndfile could not open the file for writing.
    if (!sf)
        return {};
    std::vector<short> samples(size_t(8 * ms));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(12000 * std::sin(2 * M_PI * 1000 * double(i) / 8000));
    sf_write_short(sf, samples.data(), sf_count_t(samples.size()));
    sf_close(sf);
    return path;
}

// The bytes of a WAV file with the given format record and data chunk.
QByteArray rawWave(const WaveFormatEx& format, const QByteArray& data) {
    // Builds one RIFF chunk: a 4-byte id, the body size as a little-endian 32-bit number, then the
    // body.
    const auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(body.size()), size.data());
        QByteArray c = QByteArray(id, 4) + size + body;
        // RIFF chunks are padded to an even length; the size field keeps the odd count, e.g. a
        // 32001-byte body is stored as 32001 plus one zero byte.
        if (body.size() % 2)
            c.append('\0');
        return c;
    };
    // The RIFF chunk wraps "WAVE", the fmt chunk and the data chunk, in that order.
    return chunk("RIFF", QByteArray("WAVE") + chunk("fmt ", format.toBytes()) + chunk("data", data));
}

// f is a copy, so the caller's format is left unchanged; only the tag, rate and average byte rate
// are replaced.
WaveFormatEx withField(WaveFormatEx f, quint16 tag, quint32 rate, quint32 bytesPerSecond) {
    f.wFormatTag = tag;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = bytesPerSecond;
    return f;
}

// A device that takes blocks and never hands them back.
class StuckPlayer : public TAudioPlayer {
public:
    // The blocks the device has taken.
    std::atomic<int> taken = 0;

protected:
    // Reports every write as done without passing the block on, so no block is ever returned to
    // the player.
    bool WriteHeader(audio::WaveHeader*) override {
        ++taken;
        return true;
    }
};

} // namespace

// Qt Test runs these slots in declaration order, and each _data slot supplies the rows for the
// slot of the same name.
class TestWavePlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ioBase();
    void deviceProperties();
    void headerBlocks();
    void timeUnits();
    void threeBlocks();
    void seek_data();
    void seek();
    void seekWhilePlaying();
    void pauseAndResume();
    void pausedBeforeActivation();
    void volume();
    void volumeArithmetic();
    void activeWhileClosing();
    void destroyWhilePlaying_data();
    void destroyWhilePlaying();
    void waveChangesStopPlayback();
    void unplayableWaves_data();
    void unplayableWaves();
    void compressedRecordings_data();
    void compressedRecordings();
    void threadMode();
    void handlerErrorEndsPlayback_data();
    void handlerErrorEndsPlayback();
    void cutRecordingsPlayWholeFrames_data();
    void cutRecordingsPlayWholeFrames();
    void blocksThatNeverComeBack_data();
    void blocksThatNeverComeBack();
    void longPauseIsNoStall();
    void stopWhilePausedInTheLastBlock();
};

void TestWavePlayer::initTestCase() {
    // Set before any case builds a player, so every case sees it.
    qputenv("LINVARO_AUDIO", "null");
}

void TestWavePlayer::ioBase() {
    TAudioPlayer p;
    // The defaults are 1000 ms per block and two blocks.
    QCOMPARE(p.BufferLength(), quint16(1000));
    QCOMPARE(p.BufferCount(), quint16(2));
    p.SetBufferLength(5);
    // A length of 5 reads back as 10, so lengths below some floor are raised to it; a count of 0
    // is raised to 1.
    QCOMPARE(p.BufferLength(), quint16(10));
    p.SetBufferCount(0);
    QCOMPARE(p.BufferCount(), quint16(1));
    // On a player that was never opened, both waits return at once.
    p.WaitForStart();
    p.WaitForStop();

    QCOMPARE(p.DeviceID(), audio::WAVE_MAPPER);
    p.SetDeviceID(audio::WAVE_MAPPER);
    // With no OnError handler, a bad device number throws, records the error and keeps the
    // previous DeviceID.
    QVERIFY_THROWS_EXCEPTION(EWaveAudioSysError, p.SetDeviceID(99));
    QCOMPARE(p.LastError(), audio::MMSYSERR_BADDEVICEID);
    QVERIFY(!p.LastErrorText().isEmpty());
    QCOMPARE(p.DeviceID(), audio::WAVE_MAPPER);
    int errors = 0;
    p.OnError = [&](TWaveAudioIO*) { ++errors; };
    // With OnError set, the same failure calls the handler once instead of throwing.
    p.SetDeviceID(99);
    QCOMPARE(errors, 1);
    QCOMPARE(p.DeviceID(), audio::WAVE_MAPPER);
    p.SetDeviceID(0);
    QCOMPARE(p.DeviceID(), 0u);
    QCOMPARE(p.LastError(), 0u);

    load(p, counterWave(3000));
    p.SetActive(true);
    QVERIFY(p.Active());
    // While open, a change to a different device throws an invalid-operation error with this text.
    try {
        p.SetDeviceID(audio::WAVE_MAPPER);
        QFAIL("DeviceID changed while open");
    } catch (const EWaveAudioInvalidOperation& e) {
        QCOMPARE(e.Message(), QStringLiteral("DeviceID cannot be changed while device is open"));
    }
    // Setting the ID the device already uses is accepted while open.
    p.SetDeviceID(0);
    // Async cannot change while the device is open: the call is ignored and it reads false until
    // after the stop.
    p.SetAsync(true);
    QVERIFY(!p.Async());
    p.SetActive(false);
    p.WaitForStop();
    QVERIFY(!p.Active());
    p.SetAsync(true);
    QVERIFY(p.Async());
}

void TestWavePlayer::deviceProperties() {
    TAudioPlayer p;
    QVERIFY(p.NumDevs() >= 1);
    QVERIFY(!p.DeviceName().isEmpty());
    const TWaveDeviceFormats formats = p.DeviceFormats();
    // The device is expected to list these formats and not 16-bit mono at 48 kHz.
    QVERIFY(formats.count(Mono8Bit8000Hz) && formats.count(Stereo16bit8000Hz));
    QVERIFY(formats.count(Mono16bit11025Hz) && formats.count(Stereo16bit44100Hz));
    QVERIFY(!formats.count(Mono16bit48000Hz));
    const TWaveOutDeviceSupports s = p.DeviceSupports();
    QVERIFY(s & dsVolume);
    QVERIFY(s & dsAsynchronize);
    QVERIFY(!(s & dsPitch));

    QVERIFY(p.QueryPCM(Mono16bit8000Hz));
    QVERIFY(p.QueryPCM(Stereo16bit48000Hz));
    QVERIFY(!p.QueryPCM(nonePCM));
    WaveFormatEx alaw = audio::pcmFormat(1, 8000, 8);
    alaw.wFormatTag = audio::WAVE_FORMAT_ALAW;
    // The mapper converts compressed formats; a device by number plays PCM only.
    QVERIFY(p.Query(alaw));
    p.SetDeviceID(0);
    QVERIFY(!p.Query(alaw));
    WaveFormatEx mp3 = alaw;
    // This tag is not accepted even by the mapper.
    mp3.wFormatTag = 0x55;
    p.SetDeviceID(audio::WAVE_MAPPER);
    QVERIFY(!p.Query(mp3));
}

void TestWavePlayer::headerBlocks() {
    Probe p;
    audio::WaveHeader* h = nullptr;
    // A null header pointer gets a new header with data of its own; dwUser holding the player's
    // address marks that data as owned.
    QVERIFY(p.AdjustHeaderBlock(h, 100, nullptr));
    QVERIFY(h && h->lpData);
    QCOMPARE(h->dwBufferLength, 100u);
    QCOMPARE(h->dwUser, quintptr(&p));
    QCOMPARE(p.HeaderCount(), 1);
    h->dwFlags = audio::WHDR_DONE | audio::WHDR_PREPARED;
    h->lpData[99] = 'x';
    audio::WaveHeader* same = h;
    // Adjusted again to the same size, the header and data are reused, the flags are cleared and
    // the content is kept.
    QVERIFY(p.AdjustHeaderBlock(h, 100, nullptr));
    QCOMPARE(h, same);
    QCOMPARE(h->dwFlags, 0u);
    QCOMPARE(h->lpData[99], 'x');

    char external[10];
    // External data is used in place, and dwUser 0 marks it as not owned.
    QVERIFY(p.AdjustHeaderBlock(h, 10, external));
    QCOMPARE(h->lpData, external);
    QCOMPARE(h->dwUser, quintptr(0));
    // Taken back as an own block, the external data is left alone.
    QVERIFY(p.AdjustHeaderBlock(h, 20, nullptr));
    QVERIFY(h->lpData != external);
    QCOMPARE(h->dwUser, quintptr(&p));

    audio::WaveHeader* second = nullptr;
    QVERIFY(p.AdjustHeaderBlock(second, 5, nullptr));
    QCOMPARE(p.HeaderCount(), 2);
    // A size of 0 frees the header, sets the pointer to null and lowers HeaderCount.
    QVERIFY(p.AdjustHeaderBlock(h, 0, nullptr));
    QCOMPARE(h, nullptr);
    QCOMPARE(p.HeaderCount(), 1);
    QVERIFY(p.AdjustHeaderBlock(second, 0, nullptr));
    QCOMPARE(p.HeaderCount(), 0);
}

void TestWavePlayer::timeUnits() {
    Probe p;
    // Two channels of 16 bits at 8000 Hz: 4 bytes per frame, 32000 bytes a second.
    p.setFormat(audio::pcmFormat(2, 8000, 16));
    audio::MmTime t;
    t.wType = audio::TIME_MS;
    t.value = 1234;
    QCOMPARE(p.MMTimeToMs(t), 1234u);
    t.wType = audio::TIME_SAMPLES;
    t.value = 4000;
    // 4000 samples / 8000 Hz = 500 ms; 16000 bytes / 32000 bytes a second is also 500 ms.
    QCOMPARE(p.MMTimeToMs(t), 500u);
    t.wType = audio::TIME_BYTES;
    t.value = 16000;
    QCOMPARE(p.MMTimeToMs(t), 500u);
    t.wType = audio::TIME_SMPTE;
    t.smpte.hour = 1;
    t.smpte.min = 2;
    t.smpte.sec = 3;
    t.smpte.frame = 20;
    // 1 h 2 min 3 s = 3723 s; the 20 frames add nothing to the result.
    QCOMPARE(p.MMTimeToMs(t), 3723000u);
    t.wType = 0x40;
    // An unknown time type gives 0, as does a byte time with an empty format, so nothing is
    // divided by a zero byte rate.
    QCOMPARE(p.MMTimeToMs(t), 0u);
    p.setFormat(WaveFormatEx());
    t.wType = audio::TIME_BYTES;
    QCOMPARE(p.MMTimeToMs(t), 0u);
}

void TestWavePlayer::threeBlocks() {
    TAudioPlayer p;
    Watch w(p);
    load(p, counterWave(2500));
    QCOMPARE(p.Wave()->Length(), 2500);
    p.SetActive(true);
    p.WaitForStart();
    // The open notification arrives through the event loop.
    QCOMPARE(w.activate, 0);
    QTRY_COMPARE(w.activate, 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.deactivate, 1, 30000);
    QCOMPARE(w.activate, 1);
    QCOMPARE(w.blocks.size(), 3);
    // 1000 ms blocks of 16-bit 8 kHz samples hold 16000 bytes; 2500 ms splits into 16000 + 16000 +
    // 8000, and blocks 1 and 2 start at samples 8000 and 16000.
    QCOMPARE(w.blocks[0].size(), 16000);
    QCOMPARE(w.blocks[1].size(), 16000);
    QCOMPARE(w.blocks[2].size(), 8000);
    QCOMPARE(firstSample(w.blocks[1]), 8000);
    QCOMPARE(firstSample(w.blocks[2]), 16000);
    // Every block has played when the device closes.
    QVERIFY2(w.deactivatedAfter >= 2400, qPrintable(QString::number(w.deactivatedAfter)));
    QVERIFY(!w.activeInDeactivate);
    // Inside OnDeactivate the player already reports itself inactive, at position 0.
    QCOMPARE(w.positionInDeactivate, 0u);
    // Four level reports come in all: the first reads 24 and the last 0.
    QCOMPARE(w.levels.size(), 4);
    QCOMPARE(w.levels.last(), 0);
    QCOMPARE(w.levels.first(), 24);
    QCOMPARE(p.Wave()->State(), wssReady);
    QCOMPARE(p.Position(), 0u);
}

void TestWavePlayer::seek_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("moves");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("realClock");
    QTest::newRow("8 s forward") << 8000 << QList<int>{5000} << false << false;
    QTest::newRow("8 s back") << 8000 << QList<int>{6000, 1000} << false << false;
    QTest::newRow("8 s to the start") << 8000 << QList<int>{4000, 0} << false << false;
    QTest::newRow("8 s to the end, real clock") << 8000 << QList<int>{3000} << true << true;
    QTest::newRow("60 s forward") << 60000 << QList<int>{5000, 10000} << false << false;
    QTest::newRow("60 s back") << 60000 << QList<int>{40000, 35000} << false << false;
    QTest::newRow("60 s to the start") << 60000 << QList<int>{30000, 0} << false << false;
    QTest::newRow("60 s to the end") << 60000 << QList<int>{55000} << true << false;
    QTest::newRow("past the end") << 8000 << QList<int>{9000} << true << false;
    // Length - 5000 on a shorter recording, seen as an unsigned number.
    QTest::newRow("negative position") << 3000 << QList<int>{3000 - 5000} << true << false;
}

void TestWavePlayer::seek() {
    QFETCH(int, length);
    QFETCH(QList<int>, moves);
    QFETCH(bool, ends);
    QFETCH(bool, realClock);
    // Only the row that checks real duration runs at real time.
    const DeviceClock deviceClock(realClock);
    TAudioPlayer p;
    Watch w(p);
    load(p, counterWave(length));
    p.SetActive(true);
    QTRY_COMPARE(w.activate, 1);
    // Paused, the position stays where the seek put it.
    p.SetPaused(true);
    for (int target : moves) {
        const qsizetype before = w.blocks.size();
        p.SetPosition(quint32(target));
        // A target at or past the end is expected to end playback, so its position and blocks are
        // not checked.
        if (quint32(target) >= quint32(length))
            break;
        QCOMPARE(p.Position(), quint32(target));
        QTRY_VERIFY(w.blocks.size() >= before + 1);
        // The next block written starts at the target's sample: 40000 ms gives 320000 % 30000 =
        // 20000.
        QCOMPARE(firstSample(w.blocks[before]), (target * 8) % kCounterWrap);
    }
    QVERIFY(p.Paused());
    p.SetPaused(false);
    const qint64 resumed = w.elapsed();
    if (ends) {
        QTRY_COMPARE_WITH_TIMEOUT(w.deactivate, 1, 30000);
        const quint32 last = quint32(moves.last());
        // Time left after the last seek, e.g. 8000 - 3000 = 5000 ms, of which at least 4700 must
        // pass before the close.
        const int left = last >= quint32(length) ? 0 : length - int(last);
        QVERIFY2(w.deactivatedAfter - resumed >= left - 300,
                 qPrintable(QString::number(w.deactivatedAfter - resumed)));
    } else {
        // Playback has moved past the last target without closing the device, so the test stops
        // it.
        QTRY_VERIFY(p.Position() > quint32(moves.last()));
        QCOMPARE(w.deactivate, 0);
        p.SetActive(false);
        QTRY_COMPARE(w.deactivate, 1);
    }
    // Every path ends with the position back at 0.
    QCOMPARE(p.Position(), 0u);
}

void TestWavePlayer::seekWhilePlaying() {
    TAudioPlayer p;
    Watch w(p);
    load(p, counterWave(20000));
    p.SetActive(true);
    QTRY_VERIFY(p.Position() >= 300);
    p.SetPosition(12000);
    const quint32 at = p.Position();
    // Right after the seek the position is within the second that follows 12000 ms.
    QVERIFY2(at >= 12000 && at < 13000, qPrintable(QString::number(at)));
    QTRY_VERIFY(p.Position() >= 12300);
    QVERIFY(!p.Paused());
    QVERIFY(std::any_of(w.blocks.begin(), w.blocks.end(),
                        [](const QByteArray& b) { return firstSample(b) == 96000 % kCounterWrap; }));
    p.SetActive(false);
    p.WaitForStop();
    QCOMPARE(w.deactivate, 1);
}

void TestWavePlayer::pauseAndResume() {
    TAudioPlayer p;
    Watch w(p);
    load(p, counterWave(8000));
    p.SetActive(true);
    QTRY_VERIFY(p.Position() >= 400);
    p.SetPaused(true);
    // OnPause fires once; a second pause request while already paused fires nothing.
    QCOMPARE(w.pause, 1);
    const quint32 held = p.Position();
    QVERIFY(wavetest::anotherPlayerPlayed(600));
    // The paused position is unchanged after the helper returns.
    QCOMPARE(p.Position(), held);
    p.SetPaused(true);
    QCOMPARE(w.pause, 1);

    p.SetPaused(false);
    QCOMPARE(w.resume, 1);
    QTRY_VERIFY(p.Position() >= held + 300);

    // Back to the start while paused: paused it stays, at 0.
    p.SetPaused(true);
    // Seeking while paused keeps the player paused and open, at position 0.
    p.SetPosition(0);
    QVERIFY(p.Paused());
    QCOMPARE(p.Position(), 0u);
    QVERIFY(wavetest::anotherPlayerPlayed(400));
    QCOMPARE(p.Position(), 0u);
    QVERIFY(p.Active());
    p.SetPaused(false);
    QTRY_VERIFY(p.Position() >= 200);

    // The log-out path: stop, then wait until the deactivation has been handled.
    p.SetActive(false);
    p.WaitForStop();
    QCOMPARE(w.deactivate, 1);
    QVERIFY(!p.Active());
}

void TestWavePlayer::pausedBeforeActivation() {
    TAudioPlayer p;
    Watch w(p);
    load(p, counterWave(3000));
    // A pause asked for before opening fires OnPause at once, and the device opens paused at
    // position 0.
    p.SetPaused(true);
    QCOMPARE(w.pause, 1);
    p.SetActive(true);
    QTRY_COMPARE(w.activate, 1);
    QVERIFY(wavetest::anotherPlayerPlayed(400));
    QCOMPARE(p.Position(), 0u);
    p.SetPaused(false);
    QTRY_VERIFY(p.Position() >= 200);
    p.SetActive(false);
    QTRY_COMPARE(w.deactivate, 1);
}

void TestWavePlayer::volume() {
    TAudioPlayer p;
    Watch w(p);
    // woSetVolume lets the player write its volume to the device.
    p.SetOptions(woSetVolume);
    p.SetVolumeLeft(50);
    p.SetVolumeRight(50);
    QCOMPARE(p.Volume(), quint16(50));
    load(p, counterWave(10000));
    p.SetActive(true);
    QTRY_COMPARE(w.activate, 1);
    // 50% of 0xFFFF is 32767.5, which the device word holds as 0x8000.
    QCOMPARE(deviceVolume(p) & 0xFFFF, 0x8000u);
    QCOMPARE(p.Volume(), quint16(50));
    for (int v = 60; v <= 100; v += 10) {
        p.SetVolume(quint16(v));
        QCOMPARE(int(p.Volume()), v);
    }
    for (int v = 90; v >= 0; v -= 10) {
        p.SetVolume(quint16(v));
        QCOMPARE(int(p.Volume()), v);
    }
    // After the downward steps end at 0, the device word reads 0.
    QCOMPARE(deviceVolume(p) & 0xFFFF, 0u);

    // One volume for both channels: a change of one side sets both to the mean.
    p.SetVolume(60);
    // Both channels share one volume, so left 40 with right 60 sets both to (40 + 60) / 2 = 50.
    p.SetVolumeLeft(40);
    QCOMPARE(p.VolumeLeft(), quint16(50));
    QCOMPARE(p.VolumeRight(), quint16(50));

    // Without the option the device's volume is left alone.
    p.SetOptions({});
    p.SetVolume(20);
    // With no options set, the device keeps the 0x8000 it got for 50%.
    QCOMPARE(deviceVolume(p) & 0xFFFF, 0x8000u);
    p.SetActive(false);
    QTRY_COMPARE(w.deactivate, 1);

    // Written while closed, it is applied at the next open.
    p.SetOptions(woSetVolume);
    p.SetVolume(20);
    p.SetActive(true);
    QTRY_COMPARE(w.activate, 2);
    // The 20% written while closed reaches the device at the next open: 20 * 0xFFFF / 100 = 13107.
    QCOMPARE(deviceVolume(p) & 0xFFFF, quint32(MulDiv(20, 0xFFFF, 100)));
    QCOMPARE(p.Volume(), quint16(20));
    p.SetActive(false);
    QTRY_COMPARE(w.deactivate, 2);
}

void TestWavePlayer::volumeArithmetic() {
    QCOMPARE(PercentToDeviceVolume(50, 50), 0x80008000u);
    // The left percentage goes to the low word and the right to the high word.
    QCOMPARE(PercentToDeviceVolume(100, 0), 0x0000FFFFu);
    quint16 l = 0;
    quint16 r = 0;
    // The low word 0x8000 reads back as 50% left and the high word 0xFFFF as 100% right.
    DeviceVolumeToPercent(0xFFFF8000u, l, r);
    QCOMPARE(l, quint16(50));
    QCOMPARE(r, quint16(100));
    // 16.16 fixed point: the integer sits in the high word and the fraction in the low, so 1.5 is
    // 0x00018000 and 0.25 is 0x00004000.
    QCOMPARE(DoubleToFixed(1.5), 0x00018000u);
    QCOMPARE(DoubleToFixed(0.25), 0x00004000u);
    QCOMPARE(FixedToDouble(0x00018000u), 1.5);
    // The value is signed: 0xFFFF0000 reads as -1.0.
    QCOMPARE(FixedToDouble(0xFFFF0000u), -1.0);

    TAudioPlayer p;
    QCOMPARE(p.Pitch(), 1.0);
    // Set while closed, both values are stored and read back as given.
    p.SetPitch(2.0);
    p.SetPlaybackRate(0.5);
    QCOMPARE(p.Pitch(), 2.0);
    QCOMPARE(p.PlaybackRate(), 0.5);
    Watch w(p);
    load(p, counterWave(2000));
    p.SetActive(true);
    QTRY_COMPARE(w.activate, 1);
    // The device has no pitch or rate control: it plays at 1.0.
    QCOMPARE(p.Pitch(), 1.0);
    QCOMPARE(p.PlaybackRate(), 1.0);
    p.SetActive(false);
    QTRY_COMPARE(w.deactivate, 1);
    // Once closed, the stored pitch reads back again.
    QCOMPARE(p.Pitch(), 2.0);
}

void TestWavePlayer::activeWhileClosing() {
    TAudioPlayer p;
    Watch w(p);
    load(p, counterWave(3000));
    p.SetActive(true);
    QTRY_VERIFY(w.blocks.size() >= 2);
    // The stop is asynchronous: the player stays active until its deactivation is handled.
    p.SetActive(false);
    QVERIFY(p.Active());
    // A start asked for while closing does not cancel the close: the device still deactivates once
    // and does not reopen by itself.
    p.SetActive(true);
    QVERIFY(p.Active());
    QTRY_COMPARE(w.deactivate, 1);
    QVERIFY(!p.Active());
    QCOMPARE(w.activate, 1);

    // A fresh start after the close opens the device again.
    p.SetActive(true);
    QTRY_COMPARE(w.activate, 2);
    p.SetActive(false);
    QTRY_COMPARE(w.deactivate, 2);
}

void TestWavePlayer::destroyWhilePlaying_data() {
    QTest::addColumn<bool>("playing");
    QTest::newRow("playing") << true;
    QTest::newRow("open notification still on its way") << false;
}

// Destroyed while it plays, or before its device's opening has been reported: the device is closed,
// OnDeactivate is not fired, and no handler runs once the player is gone, not even for what the
// device reported before.
void TestWavePlayer::destroyWhilePlaying() {
    QFETCH(bool, playing);
    int deactivations = 0;
    int calls = 0;
    audio::WaveOutHandle device = nullptr;
    {
        TAudioPlayer p;
        p.OnActivate = [&](TWaveAudioIO*) { ++calls; };
        p.OnFilter = [&](TWaveAudioIO*, void*, quint32) { ++calls; };
        p.OnLevel = [&](TWaveAudioIO*, int) { ++calls; };
        p.OnError = [&](TWaveAudioIO*) { ++calls; };
        p.OnDeactivate = [&](TWaveAudioIO*) { ++deactivations; };
        load(p, counterWave(5000));
        p.SetActive(true);
        // The handle is kept so the device can be queried after the player is gone.
        device = p.Handle();
        QVERIFY(device);
        if (playing)
            QTRY_VERIFY(p.Position() >= 100);
        else
            QCOMPARE(calls, 0);
    }
    const int callsWhenGone = calls;
    QVERIFY(wavetest::deviceReportsDelivered());
    // No handler runs after the destructor, even for reports the device sent before it.
    QCOMPARE(calls, callsWhenGone);
    QCOMPARE(deactivations, 0);
    audio::MmTime t;
    // The kept handle is no longer valid: the destructor closed the device.
    QCOMPARE(audio::WaveOut::position(device, t), audio::MMSYSERR_INVALHANDLE);
}

void TestWavePlayer::waveChangesStopPlayback() {
    TAudioPlayer p;
    Watch w(p);
    load(p, counterWave(5000));
    p.SetActive(true);
    QTRY_COMPARE(w.activate, 1);
    // Loading into the player's wave while it plays stops playback and fires OnDeactivate.
    load(p, counterWave(1000));
    QTRY_COMPARE(w.deactivate, 1);
    QCOMPARE(p.Wave()->Length(), 1000);

    TWave other;
    {
        QByteArray bytes = counterWave(700);
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        other.LoadFromStream(&b);
    }
    // After SetWave, the player's wave reports 700 ms and other still reports 700 ms.
    p.SetWave(&other);
    QCOMPARE(p.Wave()->Length(), 700);
    QCOMPARE(other.Length(), 700);
    // Setting the player's own wave leaves its data in place.
    p.SetWave(p.Wave());
    QCOMPARE(p.Wave()->Length(), 700);
    // A null wave empties the player's wave, and doing so twice is accepted.
    p.SetWave(nullptr);
    QVERIFY(p.Wave()->Empty());
    p.SetWave(nullptr);
    QVERIFY(p.Wave()->Empty());
}

void TestWavePlayer::unplayableWaves_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The explicit length of 20 keeps the embedded zero bytes in the array.
    QTest::newRow("not a wave") << QByteArray("RIFF\x10\0\0\0WAVEjunkjunk", 20);
    TWave w;
    WaveFormatEx mp3 = audio::pcmFormat(1, 8000, 16);
    // This tag is refused even by the mapper, as deviceProperties checks.
    mp3.wFormatTag = 0x55;
    w.BeginRewrite(mp3);
    w.Write("0123456789", 10);
    w.EndRewrite();
    QTest::newRow("format the device cannot play") << static_cast<QBuffer*>(w.Stream())->buffer();
    // Header fields that would size the blocks of playback far beyond the recording.
    WaveFormatEx alaw = audio::pcmFormat(1, 8000, 8);
    const QByteArray second(8000, '\x55');
    // One second of data with an average byte rate of 0xFFFFFFF0.
    QTest::newRow("A-law of 4 GiB a second") << rawWave(withField(alaw, 6, 8000, 0xFFFFFFF0u), second);
    // 16001 bytes a second is more than 16-bit mono PCM at 8 kHz needs (16000).
    QTest::newRow("A-law above 16-bit PCM") << rawWave(withField(alaw, 6, 8000, 16001), second);
    QTest::newRow("PCM at 1 GHz") << rawWave(withField(alaw, 1, 1000000000u, 1000000000u), second);
    WaveFormatEx wide = audio::pcmFormat(2, 8000, 16);
    wide.nChannels = 0xFFFF;
    QTest::newRow("65535 channels") << rawWave(wide, second);
}

void TestWavePlayer::unplayableWaves() {
    QFETCH(QByteArray, bytes);
    const DeviceClock deviceClock(false);
    TAudioPlayer p;
    Watch w(p);
    load(p, bytes);
    // Without OnError the failed open throws, reports a bad format, opens no device and leaves the
    // wave ready.
    QVERIFY_THROWS_EXCEPTION(EWaveAudioSysError, p.SetActive(true));
    QCOMPARE(p.LastError(), audio::WAVERR_BADFORMAT);
    QVERIFY(!p.Active());
    QCOMPARE(p.Handle(), nullptr);
    QCOMPARE(p.Wave()->State(), wssReady);
    p.OnError = [&](TWaveAudioIO*) { ++w.errors; };
    // With OnError set, the same failure calls the handler once instead of throwing.
    p.SetActive(true);
    QCOMPARE(w.errors, 1);
    QVERIFY(!p.Active());

    // The wave is not left open for reading: a playable one plays next.
    load(p, counterWave(500));
    p.SetActive(true);
    // The 500 ms wave then opens and plays to its end.
    QTRY_COMPARE(w.deactivate, 1);
    QCOMPARE(w.activate, 1);
}

void TestWavePlayer::compressedRecordings_data() {
    QTest::addColumn<int>("subtype");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("realClock");
    QTest::newRow("A-law, real clock") << int(SF_FORMAT_ALAW) << 6 << true;
    QTest::newRow("u-law") << int(SF_FORMAT_ULAW) << 7 << false;
    QTest::newRow("IMA ADPCM") << int(SF_FORMAT_IMA_ADPCM) << 0x11 << false;
    QTest::newRow("MS ADPCM") << int(SF_FORMAT_MS_ADPCM) << 2 << false;
    QTest::newRow("GSM 6.10") << int(SF_FORMAT_GSM610) << 0x31 << false;
}

void TestWavePlayer::compressedRecordings() {
    QFETCH(int, subtype);
    QFETCH(int, tag);
    QFETCH(bool, realClock);
    const DeviceClock deviceClock(realClock);
    QTemporaryDir dir;
    // 2600 ms of tone, written in the row's compressed subtype.
    const QString path = compressedRecording(dir.filePath(QStringLiteral("r.wav")), subtype, 2600);
    QVERIFY(!path.isEmpty());
    TAudioPlayer p;
    Watch w(p);
    p.Wave()->LoadFromFile(path);
    // The tag read from the file must match libsndfile's subtype, e.g. 6 for A-law.
    QCOMPARE(int(p.Wave()->WaveFormat()->wFormatTag), tag);
    const qint64 length = p.Wave()->Length();
    // The length may differ a little from the 2600 ms written, since codec framing can round it.
    QVERIFY2(length >= 2550 && length <= 2700, qPrintable(QString::number(length)));
    p.SetActive(true);
    QTRY_COMPARE(w.activate, 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.deactivate, 1, 30000);
    QVERIFY2(w.deactivatedAfter >= length - 150, qPrintable(QString::number(w.deactivatedAfter)));
    qint64 bytes = 0;
    for (const QByteArray& b : w.blocks)
        bytes += b.size();
    // The blocks passed to OnFilter add up to the data chunk's byte count, so every byte is played
    // once.
    QCOMPARE(bytes, qint64(p.Wave()->DataSize()));
}

void TestWavePlayer::threadMode() {
    // Atomics, because in thread mode the handlers run off the GUI thread.
    std::atomic<int> activate = 0;
    std::atomic<int> deactivate = 0;
    std::atomic<bool> onOtherThread = false;
    QThread* gui = QThread::currentThread();
    TAudioPlayer p;
    p.SetAsync(true);
    p.OnActivate = [&](TWaveAudioIO*) {
        onOtherThread = QThread::currentThread() != gui;
        ++activate;
    };
    p.OnDeactivate = [&](TWaveAudioIO*) {
        // The sleep makes OnDeactivate slow, so the check after WaitForStop shows that the wait
        // covers the handler's end.
        QThread::msleep(50);
        ++deactivate;
    };
    load(p, counterWave(1200));
    p.SetActive(true);
    QTRY_COMPARE(activate.load(), 1);
    QVERIFY(onOtherThread);
    QTRY_COMPARE_WITH_TIMEOUT(deactivate.load(), 1, 30000);
    QTRY_VERIFY(!p.Active());

    load(p, counterWave(5000));
    p.SetActive(true);
    QTRY_COMPARE(activate.load(), 2);
    QTRY_VERIFY(p.Position() >= 200);
    p.SetPaused(true);
    const quint32 held = p.Position();
    // Paused in thread mode, the position holds as well.
    QVERIFY(wavetest::anotherPlayerPlayed(300));
    QCOMPARE(p.Position(), held);
    p.SetPaused(false);
    p.SetActive(false);
    p.WaitForStop();
    QCOMPARE(deactivate.load(), 2);
    QVERIFY(!p.Active());

    // A new wave while playing stops the playback first.
    load(p, counterWave(5000));
    p.SetActive(true);
    QTRY_COMPARE(activate.load(), 3);
    QTRY_VERIFY(p.Position() >= 300);
    load(p, counterWave(800));
    QTRY_COMPARE(deactivate.load(), 3);
    QTRY_VERIFY(!p.Active());
    QCOMPARE(p.Wave()->Length(), 800);

    // Destroyed while playing on its thread: the device is closed, the thread has ended with the
    // player, and no handler runs from then on.
    std::atomic<int> calls = 0;
    std::atomic<QThread*> callbackThread = nullptr;
    // Made on the heap so it can be deleted while its thread is still playing.
    auto* q = new TAudioPlayer;
    q->SetAsync(true);
    q->OnActivate = [&](TWaveAudioIO*) { callbackThread = QThread::currentThread(); };
    q->OnFilter = [&](TWaveAudioIO*, void*, quint32) { ++calls; };
    q->OnLevel = [&](TWaveAudioIO*, int) { ++calls; };
    q->OnDeactivate = [&](TWaveAudioIO*) { ++calls; };
    load(*q, counterWave(5000));
    q->SetActive(true);
    QTRY_VERIFY(q->Position() >= 100);
    QTRY_VERIFY(callbackThread.load());
    // QPointer turns null once that QThread object is destroyed.
    const QPointer<QThread> thread(callbackThread.load());
    QVERIFY(thread && thread != gui);
    const audio::WaveOutHandle device = q->Handle();
    delete q;
    const int callsWhenGone = calls;
    // Right after delete, the thread object is already gone.
    QVERIFY(thread.isNull());
    QVERIFY(wavetest::deviceReportsDelivered());
    QCOMPARE(calls.load(), callsWhenGone);
    audio::MmTime t;
    QCOMPARE(audio::WaveOut::position(device, t), audio::MMSYSERR_INVALHANDLE);
}

void TestWavePlayer::handlerErrorEndsPlayback_data() {
    QTest::addColumn<int>("failingBlock");
    QTest::newRow("first block") << 0;
    QTest::newRow("second block") << 1;
    QTest::newRow("refilled block") << 2;
}

void TestWavePlayer::handlerErrorEndsPlayback() {
    QFETCH(int, failingBlock);
    const DeviceClock deviceClock(false);
    TAudioPlayer p;
    Watch w(p);
    int boxes = 0;
    // Every 20 ms the timer closes any modal message box with Ok and counts it; one box is
    // expected per run.
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            box->done(QMessageBox::Ok);
        }
    });
    answer.start(20);
    // A block whose write raises never reaches the device: playback must still come to an end
    // (and can be stopped), not hold the device open for ever.
    int written = 0;
    // written counts the filter calls, and the call whose index equals failingBlock throws; with
    // two 1000 ms blocks queued, index 2 is the first refill.
    p.OnFilter = [&](TWaveAudioIO*, void*, quint32) {
        if (written++ == failingBlock)
            throw std::runtime_error("filter failed");
    };
    // 3500 ms needs four 1000 ms blocks, so every failing index is reached.
    load(p, counterWave(3500));
    p.SetActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.deactivate, 1, 30000);
    QCOMPARE(boxes, 1);
    QVERIFY(!p.Active());
    QCOMPARE(p.Wave()->State(), wssReady);
}

void TestWavePlayer::cutRecordingsPlayWholeFrames_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<bool>("realClock");
    QTest::newRow("16-bit mono cut at an odd byte, real clock") << 1 << 32001 << true;
    QTest::newRow("16-bit stereo cut 2 bytes into a frame") << 2 << 40002 << false;
    QTest::newRow("16-bit stereo cut 3 bytes into a frame") << 2 << 40003 << false;
    QTest::newRow("16-bit mono of one byte") << 1 << 1 << false;
}

void TestWavePlayer::cutRecordingsPlayWholeFrames() {
    QFETCH(int, channels);
    QFETCH(int, dataSize);
    QFETCH(bool, realClock);
    const DeviceClock deviceClock(realClock);
    const WaveFormatEx format = audio::pcmFormat(channels, 8000, 16);
    QByteArray data(dataSize, '\0');
    for (int i = 0; i < dataSize; ++i)
        data[i] = char(i * 7);
    TAudioPlayer p;
    Watch w(p);
    p.OnError = [&](TWaveAudioIO*) { ++w.errors; };
    load(p, rawWave(format, data));
    QCOMPARE(p.Wave()->DataSize(), quint32(dataSize));
    p.SetActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.deactivate, 1, 30000);
    QCOMPARE(w.errors, 0);
    QByteArray played;
    for (const QByteArray& b : w.blocks) {
        // Each block holds whole frames: nBlockAlign is 2 for 16-bit mono and 4 for 16-bit stereo.
        QCOMPARE(b.size() % format.nBlockAlign, 0);
        played += b;
    }
    // A trailing partial frame is not played: 40003 stereo bytes play as 40000, 32001 mono bytes
    // as 32000, and one byte plays as nothing.
    QCOMPARE(played, data.left(dataSize - dataSize % format.nBlockAlign));
    QCOMPARE(p.Wave()->State(), wssReady);
}

void TestWavePlayer::blocksThatNeverComeBack_data() {
    QTest::addColumn<bool>("async");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("realClock");
    QTest::newRow("left to play, real clock") << false << false << false << true;
    QTest::newRow("stopped, then waited for") << false << true << false << false;
    QTest::newRow("stopped while paused, then waited for") << false << true << true << false;
    QTest::newRow("thread mode, stopped, then waited for") << true << true << false << false;
}

void TestWavePlayer::blocksThatNeverComeBack() {
    QFETCH(bool, async);
    QFETCH(bool, stop);
    QFETCH(bool, paused);
    QFETCH(bool, realClock);
    const DeviceClock deviceClock(realClock);
    StuckPlayer p;
    p.SetAsync(async);
    std::atomic<int> activated = 0;
    std::atomic<int> errors = 0;
    std::atomic<int> deactivated = 0;
    // Set inside OnError, to show the error is reported while the player is still active.
    std::atomic<bool> activeInError = false;
    p.OnActivate = [&](TWaveAudioIO*) { ++activated; };
    p.OnError = [&](TWaveAudioIO*) {
        activeInError = p.Active();
        ++errors;
    };
    p.OnDeactivate = [&](TWaveAudioIO*) { ++deactivated; };
    load(p, counterWave(3000));
    p.SetActive(true);
    QVERIFY(p.Active());
    QTRY_COMPARE_WITH_TIMEOUT(activated.load(), 1, 30000);
    // The first blocks go to the device after it has reported its opening, one notification
    // later each: a stop before that finds no block held and ends without an error. Both
    // blocks of the default queue are on the device before the test goes on.
    QTRY_COMPARE_WITH_TIMEOUT(p.taken.load(), 2, 30000);
    if (paused)
        p.SetPaused(true);
    if (stop) {
        // Stop returns at once; the wait that log-out and exit make ends with the error.
        p.SetActive(false);
        // With blocks held, the stop does not finish: the player stays active until the stall is
        // detected.
        QVERIFY(p.Active());
        p.WaitForStop();
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(deactivated.load(), 1, 30000);
    }
    QTRY_VERIFY(!p.Active());
    QCOMPARE(deactivated.load(), 1);
    QCOMPARE(errors.load(), 1);
    QVERIFY(activeInError);
    // Playback ends with a stalled-device error, reported once, followed by one deactivation.
    QCOMPARE(p.LastError(), audio::WAVERR_STALLED);
    QVERIFY(!p.LastErrorText().isEmpty());
    QCOMPARE(p.Wave()->State(), wssReady);
}

// A pause keeps the blocks on the device for as long as it lasts; that is no stalled device.
void TestWavePlayer::longPauseIsNoStall() {
    const DeviceClock deviceClock(false);
    TAudioPlayer p;
    Watch w(p);
    p.OnError = [&](TWaveAudioIO*) { ++w.errors; };
    load(p, counterWave(1500));
    // 1500 ms is two blocks: 1000 ms, then 500 ms.
    p.SetActive(true);
    QTRY_VERIFY(p.Position() >= 200);
    p.SetPaused(true);
    // What the device reported before the pause has been handled; nothing comes while paused.
    QVERIFY(wavetest::deviceReportsDelivered());
    // Held that long by a playing device, the blocks would count as stalled at the next check.
    const qint64 due =
        audio::deviceClockMs() + qint64(p.BufferLength()) * p.BufferCount() + TWaveAudioIO::BlockGraceMs;
    QTRY_VERIFY_WITH_TIMEOUT(audio::deviceClockMs() > due, 30000);
    // Called directly, so the check runs while the pause is still on.
    p.CheckOverdue();
    QCOMPARE(w.errors, 0);
    QVERIFY(p.Active());
    p.SetPaused(false);
    // After resuming, playback runs to its end with no error.
    QTRY_COMPARE_WITH_TIMEOUT(w.deactivate, 1, 30000);
    QCOMPARE(w.errors, 0);
}

// Once the end of the data has been read, only the last blocks are left to play; a stop then,
// while paused, still ends the playback at once.
void TestWavePlayer::stopWhilePausedInTheLastBlock() {
    TAudioPlayer p;
    Watch w(p);
    p.OnError = [&](TWaveAudioIO*) { ++w.errors; };
    load(p, counterWave(1800));
    p.SetActive(true);
    // Past 1200 ms of 1800, the 800 ms second block is playing and the end of the data has been
    // read.
    QTRY_VERIFY_WITH_TIMEOUT(p.Position() >= 1200, 10000);
    p.SetPaused(true);
    QVERIFY(p.Active());
    p.SetActive(false);
    // Well before a held block would count as stalled (and end with an error).
    QTRY_COMPARE_WITH_TIMEOUT(w.deactivate, 1, 5000);
    QVERIFY(!p.Active());
    QCOMPARE(w.errors, 0);
}

QTEST_MAIN(TestWavePlayer)
#include "test_wave_player.moc"
