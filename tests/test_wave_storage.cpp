/*
 * Tests the wave storage over an in-memory QBuffer or a QFile opened by the test. Each test drives
 * the storage through its states: ready, reading between BeginRead and EndRead, and writing
 * between BeginRewritePCM and EndRewrite. It then checks the header bytes written: the RIFF size
 * at 4, the fmt size at 16, "data" at 38, the data size at 42 and the samples from 46.
 * EventCounter counts the changing and change events, which show that the header is parsed only
 * when first asked for and the result is kept until a Refresh, Clear or load. Data-driven tests
 * pass a TWaveStreamAdapter call as a Call row.
 */
#include "support.h"

#include "wave/wavestorage.h"
#include "wavetest.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>

using audio::WaveFormatEx;

using wavetest::EventCounter;
using wavetest::ramp;
using wavetest::writeWave;

namespace {

// Gives the four little-endian bytes of v, so a test can build a chunk header by hand; le32(4)
// gives 04 00 00 00.
QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

using Call = std::function<bool(TWaveStreamAdapter& w)>;

} // namespace

// Lets addColumn and QFETCH carry a Call in the rows of callsWhileWriting.
Q_DECLARE_METATYPE(Call)

class TestWaveStorage : public QObject {
    Q_OBJECT
private slots:
    void freshWave();
    void rewriteLayout();
    void oddEightBitData();
    void loadFromFileEvents();
    void loadMissingFile();
    void clearEvents();
    void statesGuardCalls();
    void readStopsAtDataEnd_data();
    void readStopsAtDataEnd();
    void samplesInPlace();
    void samplesOfFileStream();
    void saveLoadAssign();
    void loadWhileReadingEndsRead();
    void callsWhileWriting_data();
    void callsWhileWriting();
    void writesStayWithinTheSizes_data();
    void writesStayWithinTheSizes();
};

// Empty answers without a parse, while the first Valid parses and fires one change and the second
// reuses the result; every accessor then gives its no-wave value.
void TestWaveStorage::freshWave() {
    TWave w;
    EventCounter events(w);
    QVERIFY(w.Empty());
    QCOMPARE(events.change, 0);
    QVERIFY(!w.Valid());
    QCOMPARE(events.change, 1);
    QVERIFY(!w.Valid());
    QCOMPARE(events.change, 1);
    QCOMPARE(w.Length(), 0);
    QCOMPARE(w.PCMFormat(), nonePCM);
    QCOMPARE(w.WaveFormat(), nullptr);
    QCOMPARE(w.AudioFormat(), QString());
    QCOMPARE(w.BitRate(), 0);
    QCOMPARE(w.PeakLevel(), -1);
    QCOMPARE(w.Position(), -1);
    QCOMPARE(events.changing, 0);
}

void TestWaveStorage::rewriteLayout() {
    TWave w;
    EventCounter events(w);
    QVERIFY(!w.Valid());
    QVERIFY(w.BeginRewritePCM(Mono16bit8000Hz));
    QCOMPARE(events.changing, 1);
    QCOMPARE(w.State(), wssWriting);
    // While writing nothing derived from the header is readable.
    QCOMPARE(w.Length(), 0);
    QCOMPARE(w.Position(), 0);
    const QByteArray samples = ramp(16000);
    QCOMPARE(w.Write(samples.constData(), 10000), 10000);
    QCOMPARE(w.Position(), 10000);
    QCOMPARE(w.Write(samples.constData() + 10000, 6000), 6000);
    QVERIFY(w.EndRewrite());
    // The first change came from the Valid parse before the rewrite, the second from EndRewrite.
    QCOMPARE(events.change, 2);
    QCOMPARE(events.changing, 1);

    const QByteArray bytes = static_cast<QBuffer*>(w.Stream())->buffer();
    // A 46-byte header plus 16000 samples; the RIFF size is 16046 - 8 = 16038 and the fmt chunk is
    // 18 bytes long.
    QCOMPARE(bytes.size(), 16046);
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), 16038u);
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 16), 18u);
    QCOMPARE(bytes.mid(38, 4), QByteArray("data"));
    QCOMPARE(bytes.mid(46), samples);
    QCOMPARE(w.DataOffset(), 46u);
    QCOMPARE(w.DataSize(), 16000u);
    // Length is in milliseconds: 16000 bytes at 2 bytes and 8000 Hz make 8000 samples, so 1000 ms;
    // the bit rate is 8000 * 16 = 128000 bit/s, reported as 128.
    QCOMPARE(w.Length(), 1000);
    QCOMPARE(w.PCMFormat(), Mono16bit8000Hz);
    QCOMPARE(w.AudioFormat(), QStringLiteral("PCM: 8.000 kHz, 16 Bit, Mono"));
    QCOMPARE(w.BitRate(), 128);
    QCOMPARE(w.State(), wssReady);

    // A rewrite to nonePCM is refused and the written wave stays as it was.
    QVERIFY(!w.BeginRewritePCM(nonePCM));
    QCOMPARE(w.Length(), 1000);
}

void TestWaveStorage::oddEightBitData() {
    TWave w;
    const QByteArray samples = ramp(8001);
    writeWave(w, Mono8Bit8000Hz, samples);
    const QByteArray bytes = static_cast<QBuffer*>(w.Stream())->buffer();
    // The pad byte is cut off, while the RIFF size still counts it.
    QCOMPARE(bytes.size(), 46 + 8001);
    QCOMPARE(bytes.right(1), samples.right(1));
    // 8047 bytes in the stream, so the RIFF size is 8047 - 8 + 1 = 8040, while the data size stays
    // 8001.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8 + 1));
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 42), 8001u);
    QVERIFY(w.Valid());
    QCOMPARE(w.DataSize(), 8001u);
    QCOMPARE(w.Length(), 1000);
}

// 66150 bytes of 16-bit stereo at 11025 Hz, which is 44100 bytes a second, make 1500 ms.
void TestWaveStorage::loadFromFileEvents() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.wav"));
    {
        TWave source;
        writeWave(source, Stereo16bit11025Hz, ramp(44100 * 3 / 2));
        source.SaveToFile(path);
    }

    TWave neverParsed;
    EventCounter fresh(neverParsed);
    neverParsed.LoadFromFile(path);
    // A wave that was never parsed gets no changing event on a load, only the change.
    QCOMPARE(fresh.changing, 0);
    QCOMPARE(fresh.change, 1);

    TWave parsed;
    QVERIFY(!parsed.Valid());
    EventCounter events(parsed);
    parsed.LoadFromFile(path);
    QCOMPARE(events.changing, 1);
    QCOMPARE(events.change, 1);
    QCOMPARE(parsed.Length(), 1500);
    QCOMPARE(parsed.PCMFormat(), Stereo16bit11025Hz);
    // The parse done by the load is kept, so reading Length fires no further change.
    QCOMPARE(events.change, 1);
}

// A failed load or save throws runtime_error and leaves the loaded wave as it was: 800 bytes at
// 8000 Hz, 100 ms.
void TestWaveStorage::loadMissingFile() {
    TWave w;
    writeWave(w, Mono8Bit8000Hz, ramp(800));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w.LoadFromFile(QStringLiteral("/nonexistent/x.wav")));
    QCOMPARE(w.Length(), 100);
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             w.SaveToFile(dir.filePath(QStringLiteral("no/such/folder.wav"))));
}

void TestWaveStorage::clearEvents() {
    TWave w;
    writeWave(w, Mono8Bit8000Hz, ramp(800));
    EventCounter events(w);
    w.Clear();
    QCOMPARE(events.changing, 1);
    // Clear fires changing and change; the first Length afterwards parses again and fires the
    // second change.
    QCOMPARE(events.change, 1);
    QVERIFY(w.Empty());
    QCOMPARE(w.Length(), 0);
    QCOMPARE(events.change, 2);
    QCOMPARE(w.Length(), 0);
    QCOMPARE(events.change, 2);

    // Refresh only marks the wave for a new parse.
    w.Refresh();
    QCOMPARE(events.change, 2);
    QVERIFY(!w.Valid());
    // The Valid after the Refresh parses anew and fires the third change.
    QCOMPARE(events.change, 3);
}

// Without a valid wave every state call fails with false or -1, and SetPosition is ignored.
void TestWaveStorage::statesGuardCalls() {
    TWave w;
    char buf[16];
    QVERIFY(!w.BeginRead());
    QCOMPARE(w.Read(buf, 16), -1);
    QCOMPARE(w.Write(buf, 16), -1);
    QVERIFY(!w.EndRead());
    QVERIFY(!w.EndRewrite());
    w.SetPosition(5);
    QCOMPARE(w.Position(), -1);

    QBuffer* stream = static_cast<QBuffer*>(w.Stream());
    // Bytes that begin with RIFF but hold no wave still make BeginRead fail once a Refresh drops
    // the old parse.
    stream->buffer() = "RIFF this is not a wave";
    w.Refresh();
    QVERIFY(!w.BeginRead());

    writeWave(w, Mono8Bit8000Hz, ramp(100));
    QVERIFY(w.BeginRead());
    // While reading, a second BeginRead, a rewrite and a Write are all refused.
    QVERIFY(!w.BeginRead());
    QVERIFY(!w.BeginRewritePCM(Mono8Bit8000Hz));
    QCOMPARE(w.Write(buf, 1), -1);
    QCOMPARE(w.Position(), 0);
    // Positions count from the start of the data: reading 4 bytes from 40 returns ramp bytes
    // 40..43 and leaves the position at 44.
    w.SetPosition(40);
    QCOMPARE(w.Read(buf, 4), 4);
    QCOMPARE(QByteArray(buf, 4), ramp(100).mid(40, 4));
    QCOMPARE(w.Position(), 44);
    QVERIFY(w.EndRead());
    QCOMPARE(w.Position(), -1);
}

// Either a LIST chunk follows the data, or the data size is raised by 500 past the end of the
// stream; in both rows only the 300 real bytes are read.
void TestWaveStorage::readStopsAtDataEnd_data() {
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("claimedExtra");
    QTest::addColumn<int>("readable");
    QTest::newRow("chunk after the data") << ("LIST" + le32(4) + "INFO") << 0 << 300;
    QTest::newRow("data chunk claims more than the stream holds") << QByteArray() << 500 << 300;
}

void TestWaveStorage::readStopsAtDataEnd() {
    QFETCH(QByteArray, tail);
    QFETCH(int, claimedExtra);
    QFETCH(int, readable);
    TWave w;
    writeWave(w, Mono8Bit8000Hz, ramp(300));
    QBuffer* stream = static_cast<QBuffer*>(w.Stream());
    QByteArray bytes = stream->buffer();
    // Overwrites the data chunk size at offset 42 with 300 + claimedExtra.
    qToLittleEndian<quint32>(quint32(300 + claimedExtra), bytes.data() + 42);
    stream->buffer() = bytes + tail;
    w.Refresh();
    // DataSize reports what the header claims, not what the stream holds.
    QCOMPARE(w.DataSize(), quint32(300 + claimedExtra));

    QVERIFY(w.BeginRead());
    QByteArray all;
    char buf[64];
    qint64 n = 0;
    while ((n = w.Read(buf, sizeof buf)) > 0)
        all.append(buf, n);
    // Reading ends with 0 at the end of the data rather than with an error.
    QCOMPARE(n, 0);
    QCOMPARE(all, ramp(300).left(readable));
    QVERIFY(w.EndRead());
    // Nothing is touched in place past the end of the stream.
    char* data = nullptr;
    // Samples are given only when the claimed size fits in the stream, and PeakLevel then answers;
    // otherwise it stays negative.
    QCOMPARE(w.AcquireSamples(data, false), claimedExtra == 0);
    w.ReleaseSamples(data, false);
    QCOMPARE(w.PeakLevel() >= 0, claimedExtra == 0);
}

void TestWaveStorage::samplesInPlace() {
    TWave w;
    QByteArray samples(1000, char(128));
    samples[500] = char(192);
    writeWave(w, Mono8Bit8000Hz, samples);
    // 192 lies 64 above the 8-bit midpoint of 128, half of the range, which gives a peak of 50.
    QCOMPARE(w.PeakLevel(), 50);

    QBuffer* stream = static_cast<QBuffer*>(w.Stream());
    char* data = nullptr;
    // Without a copy the pointer points into the QBuffer's own bytes at the data offset 46.
    QVERIFY(w.AcquireSamples(data, false));
    QCOMPARE(static_cast<const char*>(data), stream->buffer().constData() + 46);
    QVERIFY(w.ReleaseSamples(data, true));
    // Releasing sets the caller's pointer back to null.
    QCOMPARE(data, nullptr);

    // With a copy the samples are in other memory, and releasing with true writes them back, so
    // the 255 raises the peak to 100.
    QVERIFY(w.AcquireSamples(data, true));
    QVERIFY(data != stream->buffer().constData() + 46);
    data[500] = char(255);
    QVERIFY(w.ReleaseSamples(data, true));
    QCOMPARE(w.PeakLevel(), 100);
    // The pointer is null after the release, so a second release fails.
    QVERIFY(!w.ReleaseSamples(data, false));

    TWave empty;
    writeWave(empty, Mono8Bit8000Hz, {});
    QVERIFY(empty.Valid());
    // A valid wave with no data gives no samples.
    QVERIFY(!empty.AcquireSamples(data, false));
}

void TestWaveStorage::samplesOfFileStream() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("f.wav")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    TWaveStreamAdapter w(&file, soReference);
    writeWave(w, Mono16bit8000Hz, ramp(1600));
    // 1600 samples after the 46-byte header.
    QCOMPARE(file.size(), 1646);
    char* data = nullptr;
    QVERIFY(w.AcquireSamples(data, false));
    QCOMPARE(QByteArray(data, 1600), ramp(1600));
    data[0] = 'Z';
    // Releasing with true writes the change back to the file at offset 46.
    QVERIFY(w.ReleaseSamples(data, true));
    file.seek(46);
    QCOMPARE(file.read(1), QByteArray("Z"));
}

void TestWaveStorage::saveLoadAssign() {
    TWave a;
    writeWave(a, Stereo8bit22050Hz, ramp(4410));
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    target.write("prefix");
    // The wave is written at the target's current position, after the six bytes of "prefix".
    a.SaveToStream(&target);
    QCOMPARE(target.buffer().mid(6), static_cast<QBuffer*>(a.Stream())->buffer());

    TWave b;
    EventCounter events(b);
    // Assign copies the stream's bytes and fires one change; 4410 bytes of 8-bit stereo at 22050
    // Hz make 100 ms.
    b.Assign(a);
    QCOMPARE(events.change, 1);
    QCOMPARE(static_cast<QBuffer*>(b.Stream())->buffer(), static_cast<QBuffer*>(a.Stream())->buffer());
    QCOMPARE(b.Length(), 100);
    QCOMPARE(b.PCMFormat(), Stereo8bit22050Hz);
}

void TestWaveStorage::loadWhileReadingEndsRead() {
    TWave a;
    writeWave(a, Mono8Bit8000Hz, ramp(100));
    TWave b;
    writeWave(b, Mono8Bit8000Hz, ramp(50));
    QVERIFY(b.BeginRead());
    // Assigning during a read ends the read, so a new BeginRead works and reads all 100 new bytes.
    b.Assign(a);
    QCOMPARE(b.State(), wssReady);
    QVERIFY(b.BeginRead());
    char buf[200];
    QCOMPARE(b.Read(buf, 200), 100);
}

// Each row makes its call in the middle of a rewrite, with or without a Refresh before the rewrite
// began.
void TestWaveStorage::callsWhileWriting_data() {
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<Call>("call");
    // Each call answers as for no wave and leaves the wave being written alone.
    const Call crop = [](TWaveStreamAdapter& w) {
        w.Crop();
        return true;
    };
    const Call peak = [](TWaveStreamAdapter& w) { return w.PeakLevel() == -1; };
    const Call length = [](TWaveStreamAdapter& w) { return w.Length() == 0 && w.WaveFormat() == nullptr; };
    QTest::newRow("Crop") << false << crop;
    QTest::newRow("Crop after a refresh") << true << crop;
    QTest::newRow("PeakLevel after a refresh") << true << peak;
    QTest::newRow("Length after a refresh") << true << length;
}

void TestWaveStorage::callsWhileWriting() {
    QFETCH(bool, refreshed);
    QFETCH(Call, call);
    TWave w;
    writeWave(w, Mono16bit8000Hz, ramp(1600));
    QCOMPARE(w.DataSize(), 1600u);
    if (refreshed)
        w.Refresh();
    const QByteArray samples = ramp(6400);
    QVERIFY(w.BeginRewritePCM(Mono16bit8000Hz));
    QCOMPARE(w.Write(samples.constData(), 3200), 3200);
    // While writing the wave does not count as valid.
    QVERIFY(!w.Valid());
    QVERIFY(call(w));
    QCOMPARE(w.State(), wssWriting);
    QCOMPARE(w.Write(samples.constData() + 3200, 3200), 3200);
    QVERIFY(w.EndRewrite());
    const QByteArray bytes = static_cast<QBuffer*>(w.Stream())->buffer();
    // Both halves were written in full despite the call between them: 46 + 6400 bytes.
    QCOMPARE(bytes.size(), 46 + 6400);
    QCOMPARE(bytes.mid(46), samples);
    QCOMPARE(w.DataSize(), 6400u);
}

void TestWaveStorage::writesStayWithinTheSizes_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("written");
    // The data of an 8-bit wave starts at 46: the RIFF size (38 + data + pad byte) has to fit in 32
    // bits, so the data holds at most 0xFFFFFFD8 bytes. A position outside 0..that is not taken.
    const qint64 most = 0xFFFFFFFFLL + 8 - 46 - 1;
    QTest::newRow("up to the last byte") << most - 2 << most - 2 << qint64(2) << qint64(2);
    QTest::newRow("one byte past it") << most - 2 << most - 2 << qint64(3) << qint64(-1);
    // A position past the limit or before the data is ignored, so the position stays at 6 after
    // the first write.
    QTest::newRow("a position past it") << most + 2 << qint64(6) << qint64(1) << qint64(1);
    QTest::newRow("a position in the header") << qint64(-40) << qint64(6) << qint64(1) << qint64(1);
}

void TestWaveStorage::writesStayWithinTheSizes() {
    QFETCH(qint64, position);
    QFETCH(qint64, at);
    QFETCH(qint64, count);
    QFETCH(qint64, written);
    // In a file, where a write far out leaves a sparse file.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("w.wav")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    TWaveStreamAdapter w(&file, soReference);
    QVERIFY(w.BeginRewritePCM(Mono8Bit8000Hz));
    const QByteArray samples = ramp(6);
    QCOMPARE(w.Write(samples.constData(), 6), 6);
    w.SetPosition(position);
    QCOMPARE(w.Position(), at);
    QCOMPARE(w.Write("xyz", count), written);
    // A refused write moves nothing and leaves the file at its 52 bytes.
    if (written < 0) {
        QCOMPARE(w.Position(), at);
        QCOMPARE(file.size(), 46 + 6);
    }
    // Whatever was written after the first six bytes is cut off.
    w.SetPosition(6);
    QVERIFY(w.EndRewrite());
    QCOMPARE(file.size(), 46 + 6);
    QVERIFY(file.seek(0));
    const QByteArray bytes = file.readAll();
    // The RIFF size is 38 + 6 = 44 bytes, with no pad since 6 is even.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), 38u + 6);
    QCOMPARE(bytes.mid(46), samples);
}

QTEST_MAIN(TestWaveStorage)
#include "test_wave_storage.moc"
