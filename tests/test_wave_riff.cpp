/*
 * Checks the wave helpers: rounding arithmetic, RIFF WAVE header reading and writing on in-memory
 * streams, format descriptions, peak levels, PCM presets and an event-pumping wait. The helpers in
 * the anonymous namespace build little-endian RIFF images byte by byte, so each test knows the
 * exact offsets the reader must report. Data-driven slots fill rows in a `_data` slot, and the
 * slot of the same name pulls them with QFETCH. Reads go through a QBuffer that lives only inside
 * `readHeader` or the test body.
 */
#include "support.h"

#include "wave/waveutils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <limits>
#include <thread>

using audio::WaveFormatEx;

namespace {

// Four little-endian bytes of v, the byte order RIFF uses for its size fields.
QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// The size field counts only the body; an odd body gets one zero pad byte after it, so a 7-byte
// body yields 8+7+1 = 16 bytes with size 7. Exactly four bytes of id are copied.
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray c = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    if (body.size() & 1)
        c.append('\0');
    return c;
}

// The RIFF size covers "WAVE" plus the inner chunks but not the 8-byte RIFF tag and size, so
// sample data starts after a 12-byte form header.
QByteArray riffWave(const QByteArray& inner) {
    return "RIFF" + le32(quint32(4 + inner.size())) + "WAVE" + inner;
}

// The fixed part of a PCM record, cut to `size` bytes.
QByteArray fmtBody(int size, quint16 bits = 16, quint16 cbSize = 0) {
    WaveFormatEx f = audio::pcmFormat(1, 8000, bits);
    f.cbSize = cbSize;
    // left() cuts the serialized record, and leftJustified() pads with zeros when size is larger
    // than the record.
    return f.toBytes().left(size).leftJustified(size, '\0');
}

// Collects the three outputs of ReadStreamWaveHeader together with its return value.
struct Header {
    bool ok = false;
    std::unique_ptr<WaveFormatEx> format;
    quint32 size = 0;
    quint32 offset = 0;
};

// Takes the bytes by value because QBuffer needs a non-const QByteArray pointer; the format
// pointer moves out with the returned Header.
Header readHeader(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Header h;
    h.ok = ReadStreamWaveHeader(&buffer, h.format, h.size, h.offset);
    return h;
}

} // namespace

class TestWaveRiff : public QObject {
    Q_OBJECT
private slots:
    void mulDiv_data();
    void mulDiv();
    void msAndBytes();
    void header_data();
    void header();
    void headerKeepsHandlePosition();
    void writerLayout_data();
    void writerLayout();
    void handlesShareStream();
    void describe_data();
    void describe();
    void peak_data();
    void peak();
    void presets_data();
    void presets();
    void presetLookup();
    void waitPumping();
};

void TestWaveRiff::mulDiv_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("result");
    // 7*44100/1000 = 308.7, expected 309, so the result is rounded to nearest.
    QTest::newRow("rounds down") << 7 << 44100 << 1000 << 309;
    // 1*3/2 = 1.5 goes to 2, and the next row mirrors it to -2.
    QTest::newRow("half away from zero") << 1 << 3 << 2 << 2;
    QTest::newRow("negative half away from zero") << -1 << 3 << 2 << -2;
    QTest::newRow("negative divisor") << 10 << 1 << -4 << -3;
    // 2e9*3 = 6e9 exceeds int, but 6e9/4 fits, so the product must be held in 64 bits.
    QTest::newRow("64-bit product") << 2000000000 << 3 << 4 << 1500000000;
    // A zero divisor and a quotient above int range (8e9/2 = 4e9) both give -1.
    QTest::newRow("division by zero") << 5 << 5 << 0 << -1;
    QTest::newRow("overflow") << 2000000000 << 4 << 2 << -1;
    // 50*65535/100 = 32767.5, which rounds to 0x8000.
    QTest::newRow("volume 50 %") << 50 << 0xFFFF << 100 << 0x8000;
}

void TestWaveRiff::mulDiv() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, result);
    QCOMPARE(MulDiv(a, b, c), result);
}

void TestWaveRiff::msAndBytes() {
    WaveFormatEx f = audio::pcmFormat(2, 11025, 16);
    // 2 channels * 2 bytes * 11025 Hz = 44100 bytes per second.
    QCOMPARE(f.nAvgBytesPerSec, 44100u);
    // 7 ms is 308.7 bytes; 312 is the next whole 4-byte block above it and 308 the block below.
    QCOMPARE(MsToBufferBytes(f, 7), 312);
    QCOMPARE(MsToDataBytes(f, 7), 308);

    WaveFormatEx m = audio::pcmFormat(1, 8000, 8);
    // Mono 8-bit at 8000 Hz is 8000 bytes per second, so 16000 bytes last 2000 ms.
    QCOMPARE(BytesToMs(m, 16000), 2000);
    QCOMPARE(KbitRateOf(audio::pcmFormat(1, 8000, 16)), 128);
    // Header fields at their largest: the rate is bounded, never wrapped.
    WaveFormatEx wide = m;
    wide.nChannels = 0xFFFF;
    wide.wBitsPerSample = 0xFFFF;
    wide.nSamplesPerSec = 1;
    // 65535*65535*1 = 4294836225 bits per second, which gives 4294836 kbit.
    QCOMPARE(KbitRateOf(wide), 4294836);
    wide.nSamplesPerSec = 0xFFFFFFFFu;
    // With the top sample rate the product exceeds qint32, and the result saturates.
    QCOMPARE(KbitRateOf(wide), std::numeric_limits<qint32>::max());
    // A huge millisecond count (a negative one seen as unsigned) does not overflow.
    QVERIFY(MsToDataBytes(m, 0xFFFFFFFFu - 4999) > 0);

    WaveFormatEx zero = m;
    zero.nAvgBytesPerSec = 0;
    // A zero byte rate gives 0 instead of a division by zero.
    QCOMPARE(BytesToMs(zero, 16000), 0);
    QCOMPARE(MsToDataBytes(zero, 1000), 0);
}

void TestWaveRiff::header_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("bits");
    QTest::addColumn<quint32>("dataOffset");
    QTest::addColumn<quint32>("dataSize");

    const QByteArray samples(100, 'x');
    QTest::newRow("empty stream") << QByteArray() << false << 0 << 0u << 0u;
    QTest::newRow("not a RIFF") << QByteArray("hello world, not a wave at all") << false << 0 << 0u << 0u;
    // A 13-byte record is refused; 14 bytes carry the fields up to nBlockAlign but no
    // wBitsPerSample, hence 0 bits in the next row.
    QTest::newRow("fmt of 13 bytes") << riffWave(chunk("fmt ", fmtBody(13)) + chunk("data", samples)) << false
                                     << 0 << 0u << 0u;
    // Offsets: 12-byte form header, 8-byte fmt header, the fmt body, then 8 bytes of data header,
    // e.g. 12+8+14+8 = 42.
    QTest::newRow("fmt of 14 bytes") << riffWave(chunk("fmt ", fmtBody(14)) + chunk("data", samples)) << true
                                     << 0 << 42u << 100u;
    QTest::newRow("fmt of 16 bytes") << riffWave(chunk("fmt ", fmtBody(16)) + chunk("data", samples)) << true
                                     << 16 << 44u << 100u;
    QTest::newRow("fmt of 18 bytes") << riffWave(chunk("fmt ", fmtBody(18)) + chunk("data", samples)) << true
                                     << 16 << 46u << 100u;
    QTest::newRow("data before fmt") << riffWave(chunk("data", samples) + chunk("fmt ", fmtBody(16))) << false
                                     << 0 << 0u << 0u;
    // fact takes 12 bytes and LIST 8+14 = 22, so data starts at 12+12+22+24+8 = 78.
    QTest::newRow("chunks before fmt")
        << riffWave(chunk("fact", le32(50)) + chunk("LIST", "INFOISFT" + le32(3) + "ab") +
                    chunk("fmt ", fmtBody(16)) + chunk("data", samples))
        << true << 16 << 78u << 100u;
    // The 7-byte junk body is padded to 8, so 12+24+16+8 = 60.
    QTest::newRow("chunks between fmt and data")
        << riffWave(chunk("fmt ", fmtBody(16)) + chunk("junk", QByteArray(7, 'j')) + chunk("data", samples))
        << true << 16 << 60u << 100u;
    // The 18-byte JUNK chunk before the form shifts everything by 18: 44+18 = 62.
    QTest::newRow("top-level chunk before the form")
        << (chunk("JUNK", QByteArray(10, 'j')) +
            riffWave(chunk("fmt ", fmtBody(16)) + chunk("data", samples)))
        << true << 16 << 62u << 100u;
    // A 19-byte fmt body plus its pad byte takes 28 bytes in all, so data starts at 12+28+8 = 48.
    QTest::newRow("odd fmt chunk with its pad byte")
        << riffWave(chunk("fmt ", fmtBody(18, 16, 1) + "e") + chunk("data", samples)) << true << 16 << 48u
        << 100u;
    QTest::newRow("no data chunk") << riffWave(chunk("fmt ", fmtBody(16))) << false << 0 << 0u << 0u;
    // The fmt size claims far more bytes than the 100-byte form holds.
    QTest::newRow("fmt larger than the stream")
        << ("RIFF" + le32(100) + "WAVE" + "fmt " + le32(0x7FFFFFF0) + fmtBody(16)) << false << 0 << 0u << 0u;
}

void TestWaveRiff::header() {
    QFETCH(QByteArray, file);
    QFETCH(bool, valid);
    QFETCH(int, bits);
    QFETCH(quint32, dataOffset);
    QFETCH(quint32, dataSize);
    const Header h = readHeader(file);
    QCOMPARE(h.ok, valid);
    // The format pointer is set exactly when the header is accepted.
    QCOMPARE(bool(h.format), valid);
    if (!valid)
        return;
    QCOMPARE(h.format->wFormatTag, quint16(1));
    QCOMPARE(h.format->nSamplesPerSec, 8000u);
    QCOMPARE(int(h.format->wBitsPerSample), bits);
    QCOMPARE(h.offset, dataOffset);
    QCOMPARE(h.size, dataSize);
    // The reported offset must land on the first sample byte, not on the chunk header.
    QCOMPARE(file.mid(int(h.offset), 1), QByteArray("x"));
}

void TestWaveRiff::headerKeepsHandlePosition() {
    QByteArray bytes = riffWave(chunk("fmt ", fmtBody(16)) + chunk("data", QByteArray(10, 'x')));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<RiffIO> io = OpenMmioOnStream(&buffer);
    QVERIFY(io);
    // The reader is given a handle already moved to 7; it must put it back there after walking the
    // chunks.
    io->Seek(7, SEEK_ORIGIN_START);
    std::unique_ptr<WaveFormatEx> format;
    quint32 size = 0;
    quint32 offset = 0;
    QVERIFY(ReadWaveHeader(*io, format, size, offset));
    QCOMPARE(io->Position(), 7);

    // Without a RIFF WAVE form the caller's block stays as it was.
    QByteArray other("RIFX....");
    QBuffer otherBuffer(&other);
    otherBuffer.open(QIODevice::ReadOnly);
    std::unique_ptr<RiffIO> otherIo = OpenMmioOnStream(&otherBuffer);
    QVERIFY(!ReadWaveHeader(*otherIo, format, size, offset));
    // The failed read leaves the record from the first read in place.
    QVERIFY(format);
}

void TestWaveRiff::writerLayout_data() {
    QTest::addColumn<int>("cbSize");
    QTest::addColumn<int>("dataTag");
    // 12 + 8 + an 18-byte record puts the data tag at 38; a 19-byte record is padded to 20, giving
    // 40 like the 20-byte one.
    QTest::newRow("PCM") << 0 << 38;
    QTest::newRow("two extra bytes") << 2 << 40;
    QTest::newRow("odd record gets a pad byte") << 1 << 40;
}

void TestWaveRiff::writerLayout() {
    QFETCH(int, cbSize);
    QFETCH(int, dataTag);
    // The RIFF size check below equals the whole buffer minus 8, so no old bytes may trail the
    // written file.
    QByteArray bytes("stale contents that the writer must drop");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    WaveFormatEx f = audio::pcmFormat(1, 8000, 16);
    f.cbSize = quint16(cbSize);
    f.extra = QByteArray(cbSize, 'e');
    RiffChunk riff;
    RiffChunk data;
    std::unique_ptr<RiffIO> io = CreateWaveOnStream(&buffer, f, riff, data);
    QVERIFY(io);
    // After creation the handle sits just past the data chunk header, ready for samples.
    QCOMPARE(io->Position(), dataTag + 8);
    QCOMPARE(io->Write(QByteArray(6, 's')), 6);
    // The data chunk is closed before the RIFF chunk so that both size fields get written.
    QVERIFY(io->Ascend(data));
    QVERIFY(io->Ascend(riff));

    QCOMPARE(bytes.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
    QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
    // The fmt size field is the unpadded record length, 18 + cbSize.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 16), quint32(18 + cbSize));
    QCOMPARE(bytes.mid(20, 18 + cbSize), f.toBytes());
    QCOMPARE(bytes.mid(dataTag, 4), QByteArray("data"));
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + dataTag + 4), 6u);
    QCOMPARE(bytes.mid(dataTag + 8), QByteArray(6, 's'));

    // Reading the written file back must return the same record and sample offset.
    const Header h = readHeader(bytes);
    QVERIFY(h.ok);
    QCOMPARE(*h.format, f);
    QCOMPARE(h.offset, quint32(dataTag + 8));
}

void TestWaveRiff::handlesShareStream() {
    QByteArray bytes("0123456789");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    // Both handles use one QBuffer but each keeps its own position, so reads through b do not move
    // a.
    RiffIO a(&buffer);
    RiffIO b(&buffer);
    a.Seek(2, SEEK_ORIGIN_START);
    b.Seek(-3, SEEK_ORIGIN_END);
    char x[2];
    QCOMPARE(a.Read(x, 2), 2);
    QCOMPARE(QByteArray(x, 2), QByteArray("23"));
    QCOMPARE(b.Read(x, 2), 2);
    QCOMPARE(QByteArray(x, 2), QByteArray("78"));
    QCOMPARE(a.Read(x, 1), 1);
    QCOMPARE(x[0], '4');
    // Seeking before the start fails with -1 and leaves the position at 5.
    QCOMPARE(a.Seek(-100, SEEK_ORIGIN_CURRENT), -1);
    QCOMPARE(a.Position(), 5);
    // A three-letter code is filled out with a space.
    QCOMPARE(StringToFourCC("fmt"), MakeFourCC('f', 'm', 't', ' '));
}

void TestWaveRiff::describe_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("text");
    // The rate is shown in kHz with three decimals, bits are omitted when zero, and more than two
    // channels print as "N Ch".
    QTest::newRow("PCM") << 1 << 1 << 8000 << 16 << "PCM: 8.000 kHz, 16 Bit, Mono";
    QTest::newRow("GSM") << 49 << 1 << 8000 << 0 << "GSM 6.10: 8.000 kHz, Mono";
    QTest::newRow("unlisted tag") << 0x1234 << 6 << 22050 << 4 << "22.050 kHz, 4 Bit, 6 Ch";
    QTest::newRow("A-law stereo") << 6 << 2 << 11025 << 8 << "A-Law: 11.025 kHz, 8 Bit, Stereo";
    QTest::newRow("no bits, many channels") << 85 << 3 << 44100 << 0 << "MPEG Layer-3: 44.100 kHz, 3 Ch";
    QTest::newRow("MS ADPCM") << 2 << 1 << 8000 << 4 << "Microsoft ADPCM: 8.000 kHz, 4 Bit, Mono";
}

void TestWaveRiff::describe() {
    QFETCH(int, tag);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(QString, text);
    WaveFormatEx f;
    f.wFormatTag = quint16(tag);
    f.nChannels = quint16(channels);
    f.nSamplesPerSec = quint32(rate);
    f.wBitsPerSample = quint16(bits);
    QCOMPARE(DescribeWaveFormat(f), text);
    // An unknown tag has an empty name, which is why the unlisted-tag row has no name prefix.
    QCOMPARE(FormatTagName(99), QString());
    QCOMPARE(FormatTagName(17), QStringLiteral("IMA ADPCM"));
}

void TestWaveRiff::peak_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<int>("level");
    auto words = [](std::initializer_list<qint16> values) {
        QByteArray b;
        for (qint16 v : values) {
            char le[2];
            qToLittleEndian<qint16>(v, le);
            b.append(le, 2);
        }
        return b;
    };
    // 8-bit samples are unsigned around 128, and values at or below it add nothing to the level.
    QTest::newRow("8-bit silence") << 8 << QByteArray(50, char(128)) << 0;
    QTest::newRow("8-bit below the zero line") << 8 << QByteArray(50, char(20)) << 0;
    QTest::newRow("8-bit full") << 8 << (QByteArray(50, char(128)) + char(255)) << 100;
    // 192 is 64 above the centre; 64/127 is about 50 %.
    QTest::newRow("8-bit half") << 8 << QByteArray(3, char(192)) << 50;
    QTest::newRow("16-bit negative half only") << 16 << words({-32768, -100, 0, -1}) << 0;
    QTest::newRow("16-bit full") << 16 << words({0, 32767, -5}) << 100;
    // Only positive 16-bit values count: 8192/32767 is 25 % and -30000 is ignored.
    QTest::newRow("16-bit quarter") << 16 << words({8192, -30000}) << 25;
}

void TestWaveRiff::peak() {
    QFETCH(int, bits);
    QFETCH(QByteArray, samples);
    QFETCH(int, level);
    const WaveFormatEx f = audio::pcmFormat(1, 8000, bits);
    QCOMPARE(PeakPercentOf(samples.constData(), quint32(samples.size()), f), level);
    WaveFormatEx alaw = f;
    alaw.wFormatTag = 6;
    // A non-PCM tag gives -1 for the same bytes.
    QCOMPARE(PeakPercentOf(samples.constData(), quint32(samples.size()), alaw), -1);
}

void TestWaveRiff::presets_data() {
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    const int rates[] = {8000, 11025, 22050, 44100, 48000};
    // Presets cycle mono 8-bit, stereo 8-bit, mono 16-bit, stereo 16-bit and step to the next rate
    // every four, e.g. preset 6 is stereo 8-bit at 11025 Hz.
    for (int p = 1; p <= 20; ++p) {
        const int kind = (p - 1) % 4;
        QTest::addRow("preset %d", p) << p << (kind % 2 ? 2 : 1) << rates[(p - 1) / 4] << (kind < 2 ? 8 : 16);
    }
}

void TestWaveRiff::presets() {
    QFETCH(int, preset);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, bits);
    WaveFormatEx f;
    PresetToFormat(f, TPCMFormat(preset));
    QCOMPARE(f.wFormatTag, quint16(1));
    QCOMPARE(int(f.nChannels), channels);
    QCOMPARE(int(f.nSamplesPerSec), rate);
    QCOMPARE(int(f.wBitsPerSample), bits);
    QCOMPARE(int(f.nBlockAlign), channels * bits / 8);
    QCOMPARE(f.nAvgBytesPerSec, quint32(channels * bits / 8 * rate));
    QCOMPARE(f.cbSize, quint16(0));
    // Each preset must map back to its own number.
    QCOMPARE(int(FormatToPreset(f)), preset);
}

void TestWaveRiff::presetLookup() {
    WaveFormatEx f = audio::pcmFormat(2, 44100, 16);
    QCOMPARE(FormatToPreset(f), Stereo16bit44100Hz);
    // Block alignment and byte rate are not compared.
    f.nAvgBytesPerSec = 1;
    QCOMPARE(FormatToPreset(f), Stereo16bit44100Hz);
    f.wFormatTag = 2;
    QCOMPARE(FormatToPreset(f), nonePCM);
    // 16000 Hz is not a preset rate.
    QCOMPARE(FormatToPreset(audio::pcmFormat(1, 16000, 16)), nonePCM);

    WaveFormatEx untouched = audio::pcmFormat(1, 16000, 16);
    // nonePCM leaves the format untouched.
    PresetToFormat(untouched, nonePCM);
    QCOMPARE(untouched, audio::pcmFormat(1, 16000, 16));
    // ChannelNames is indexed by channel count.
    QCOMPARE(QString::fromLatin1(ChannelNames[1]), QStringLiteral("Mono"));
    QCOMPARE(QString::fromLatin1(ChannelNames[2]), QStringLiteral("Stereo"));
}

void TestWaveRiff::waitPumping() {
    // A null event fails at once.
    QCOMPARE(WaitPumpingMessages(nullptr, 100), WAIT_FAILED);

    TWaitableEvent event;
    bool dispatched = false;
    // The queued lambda can only run if the wait processes events, even with a zero timeout.
    QMetaObject::invokeMethod(
        this, [&] { dispatched = true; }, Qt::QueuedConnection);
    QCOMPARE(WaitPumpingMessages(&event, 0), WAIT_TIMEOUT);
    QVERIFY(dispatched);

    // Timers of the waiting thread keep running while it waits.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3)
            event.Set();
    });
    // The third 5 ms tick sets the event, which ends the infinite wait.
    timer.start(5);
    QCOMPARE(WaitPumpingMessages(&event, INFINITE), WAIT_OBJECT_0);
    QCOMPARE(ticks, 3);

    event.Reset();
    // The event is set from another thread while this one waits with a 60 s bound.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        event.Set();
    });
    QCOMPARE(WaitPumpingMessages(&event, 60000), WAIT_OBJECT_0);
    // Joined before `event` goes out of scope, since the thread holds a reference to it.
    setter.join();
}

// Generates the main function that runs every private slot of TestWaveRiff.
QTEST_MAIN(TestWaveRiff)
#include "test_wave_riff.moc"
