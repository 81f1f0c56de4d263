/*
 * Tests TWave's editing operations and the rules they keep when they refuse. The operations
 * covered are range cuts, comparisons, inserts, mixes, concatenation, sample transforms and
 * cropping. Sample values usually count upward, so every output sample shows where it came from. A
 * refusal, whether caused by a self-reference, a null wave, an open read, a data chunk longer than
 * its stream, a result too large for 32-bit sizes or a header that cannot be written, must leave
 * the target's bytes, events and state as they were. Operations that the data rows cannot name
 * directly are carried in them as std::function objects.
 */
#include "support.h"

#include "wave/wavestorage.h"
#include "wavetest.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sndfile.h>

#include <cmath>
#include <functional>

using audio::WaveFormatEx;

using wavetest::EventCounter;
using wavetest::ramp;
using wavetest::writeWave;

namespace {

// Packs each value as a little-endian 16-bit sample; values outside the qint16 range are truncated
// by the cast.
QByteArray words(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) {
        char le[2];
        qToLittleEndian<qint16>(qint16(v), le);
        b.append(le, 2);
    }
    return b;
}

// 16-bit samples from..to-1 (values that show where every sample came from).
QByteArray counting(int from, int to) {
    // For example, counting(8000, 12000) is 8000 bytes holding samples 8000..11999. At 8 kHz mono
    // that is the span from 1000 ms to 1500 ms.
    QByteArray b(2 * (to - from), '\0');
    for (int i = from; i < to; ++i)
        qToLittleEndian<qint16>(qint16(i), b.data() + 2 * (i - from));
    return b;
}

QByteArray constant16(int value, int samples) {
    QByteArray b(2 * samples, '\0');
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(value), b.data() + 2 * i);
    return b;
}

QByteArray& bytes(TWaveStreamAdapter& w) {
    return static_cast<QBuffer*>(w.Stream())->buffer();
}

QByteArray dataOf(TWaveStreamAdapter& w) {
    return bytes(w).mid(w.DataOffset(), w.DataSize());
}

// A GSM 6.10 wave of a tone.
void setGsmWave(TWaveStreamAdapter& w, int ms, double hz) {
    // The tone is encoded at level 9000 through libsndfile. The check confirms the loaded wave
    // really is GSM, which the tests of refused compressed data depend on.
    wavetest::loadEncodedTone(w, SF_FORMAT_GSM610, ms, hz, 9000);
    QCOMPARE(int(w.WaveFormat()->wFormatTag), int(audio::WAVE_FORMAT_GSM610));
}

using Operation = std::function<bool(TWaveStreamAdapter& target, TWaveStreamAdapter& other)>;
using HugeOperation =
    std::function<bool(TWaveStreamAdapter& target, TWaveStreamAdapter& small, TWaveStreamAdapter& huge)>;

} // namespace

// Needed so that QTest::addColumn and QFETCH can hold the std::function column types.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(HugeOperation)

class TestWaveEdit : public QObject {
    Q_OBJECT
private slots:
    void ranges_data();
    void ranges();
    void trimStartIsDelete_data();
    void trimStartIsDelete();
    void equals_data();
    void equals();
    void sameWaveFormat();
    void insert_data();
    void insert();
    void insertSilence_data();
    void insertSilence();
    void mix_data();
    void mix();
    void concat_data();
    void concat();
    void invert_data();
    void invert();
    void changeVolume_data();
    void changeVolume();
    void crop();
    void refusedSources_data();
    void refusedSources();
    void dataChunkPastTheStream_data();
    void dataChunkPastTheStream();
    void resultPastTheSizes_data();
    void resultPastTheSizes();
    void sizesThatCannotBeWritten_data();
    void sizesThatCannotBeWritten();
};

// Positions and lengths are in ms, with 8 samples per ms. "Sub past the end is cut" starts at
// sample 15992, where only 8 samples remain. Deleting everything returns false yet still rewrites
// the wave, leaving it valid but empty.
void TestWaveEdit::ranges_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QByteArray>("expected");
    // The wave: 2 s at 8 kHz, 16 bits, mono, sample i holding the value i.
    const QByteArray all = counting(0, 16000);
    QTest::newRow("Copy 500 ms from 1 s") << "Copy" << 1000 << 500 << true << true << counting(8000, 12000);
    QTest::newRow("Copy past the end is cut")
        << "Copy" << 1500 << 1000 << true << true << counting(12000, 16000);
    QTest::newRow("Copy from the end") << "Copy" << 2000 << 100 << false << false << QByteArray();
    QTest::newRow("Copy of nothing") << "Copy" << 0 << 0 << false << false << QByteArray();
    QTest::newRow("Sub") << "Sub" << 500 << 250 << true << true << counting(4000, 6000);
    QTest::newRow("Sub past the end is cut") << "Sub" << 1999 << 10 << true << true << counting(15992, 16000);
    QTest::newRow("Sub past the end") << "Sub" << 2500 << 10 << false << false << all;
    QTest::newRow("Delete") << "Delete" << 500 << 250 << true << true
                            << counting(0, 4000) + counting(6000, 16000);
    QTest::newRow("Delete to the end") << "Delete" << 1500 << 900 << true << true << counting(0, 12000);
    QTest::newRow("Delete everything") << "Delete" << 0 << 2000 << false << true << QByteArray();
    QTest::newRow("Delete more than everything") << "Delete" << 0 << 60000 << false << true << QByteArray();
    QTest::newRow("Delete of nothing") << "Delete" << 100 << 0 << false << false << all;
    QTest::newRow("Delete from the end") << "Delete" << 2000 << 5 << false << false << all;
    QTest::newRow("TrimStart") << "TrimStart" << 0 << 250 << true << true << counting(2000, 16000);
    QTest::newRow("TrimEnd") << "TrimEnd" << 0 << 250 << true << true << counting(0, 14000);
    QTest::newRow("TrimEnd(0)") << "TrimEnd" << 0 << 0 << false << false << all;
    QTest::newRow("TrimEnd of more than everything")
        << "TrimEnd" << 0 << 9999 << false << true << QByteArray();
}

void TestWaveEdit::ranges() {
    QFETCH(QString, operation);
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(bool, result);
    QFETCH(bool, changed);
    QFETCH(QByteArray, expected);
    TWave source;
    writeWave(source, Mono16bit8000Hz, counting(0, 16000));
    // Copy rewrites another wave, of another format, in the source's format.
    TWave other;
    writeWave(other, Stereo8bit22050Hz, ramp(300));
    // Copy writes into the other wave, so the bytes and events checked are that wave's. Its
    // different format shows that Copy takes on the source's format.
    TWave& target = operation == QLatin1String("Copy") ? other : source;
    const QByteArray before = bytes(target);
    QVERIFY(target.Valid());
    EventCounter events(target);

    bool done = false;
    if (operation == QLatin1String("Copy"))
        done = target.Copy(source, quint32(position), quint32(length));
    else if (operation == QLatin1String("Sub"))
        done = target.Sub(quint32(position), quint32(length));
    else if (operation == QLatin1String("Delete"))
        done = target.Delete(quint32(position), quint32(length));
    else if (operation == QLatin1String("TrimStart"))
        done = target.TrimStart(quint32(length));
    else
        done = target.TrimEnd(quint32(length));
    QCOMPARE(done, result);
    QVERIFY(target.Valid());
    if (!changed) {
        QCOMPARE(bytes(target), before);
        QCOMPARE(events.changing, 0);
        QCOMPARE(events.change, 0);
        return;
    }
    QCOMPARE(events.changing, 1);
    QCOMPARE(events.change, 1);
    QCOMPARE(target.PCMFormat(), Mono16bit8000Hz);
    QCOMPARE(dataOf(target), expected);
    QCOMPARE(target.DataSize(), quint32(expected.size()));
    // The rewritten stream is exactly 46 header bytes followed by the samples. The same layout
    // puts the data size field at offset 42, which the later tests overwrite.
    QCOMPARE(bytes(target).size(), 46 + expected.size());
}

void TestWaveEdit::trimStartIsDelete_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("0") << 0;
    QTest::newRow("1 ms") << 1;
    QTest::newRow("333 ms") << 333;
    QTest::newRow("everything") << 1000;
    QTest::newRow("more") << 5000;
}

// TrimStart(n) must match Delete(0, n) both in what it returns and in the resulting bytes, for
// zero, partial, whole and over-long lengths.
void TestWaveEdit::trimStartIsDelete() {
    QFETCH(int, length);
    TWave a;
    TWave b;
    writeWave(a, Mono16bit11025Hz, counting(0, 11025));
    writeWave(b, Mono16bit11025Hz, counting(0, 11025));
    QCOMPARE(a.TrimStart(quint32(length)), b.Delete(0, quint32(length)));
    QCOMPARE(bytes(a), bytes(b));
    QVERIFY(a.Equals(b));
}

void TestWaveEdit::equals_data() {
    QTest::addColumn<int>("presetA");
    QTest::addColumn<QByteArray>("samplesA");
    QTest::addColumn<int>("presetB");
    QTest::addColumn<QByteArray>("samplesB");
    QTest::addColumn<bool>("equal");
    const QByteArray s = counting(0, 800);
    QByteArray oneOff = s;
    // Byte 1000 is the low byte of sample 500.
    oneOff[1000] = char(oneOff[1000] + 1);
    QTest::newRow("same") << int(Mono16bit8000Hz) << s << int(Mono16bit8000Hz) << s << true;
    QTest::newRow("one byte differs") << int(Mono16bit8000Hz) << s << int(Mono16bit8000Hz) << oneOff << false;
    QTest::newRow("other rate") << int(Mono16bit8000Hz) << s << int(Mono16bit11025Hz) << s << false;
    QTest::newRow("same bytes, other format")
        << int(Mono16bit8000Hz) << s << int(Stereo8bit8000Hz) << s << false;
    QTest::newRow("longer") << int(Mono16bit8000Hz) << s << int(Mono16bit8000Hz) << s + words({0}) << false;
    QTest::newRow("both without samples")
        << int(Mono8Bit8000Hz) << QByteArray() << int(Mono8Bit8000Hz) << QByteArray() << true;
    QTest::newRow("not a wave") << int(Mono16bit8000Hz) << s << int(nonePCM) << s << false;
}

void TestWaveEdit::equals() {
    QFETCH(int, presetA);
    QFETCH(QByteArray, samplesA);
    QFETCH(int, presetB);
    QFETCH(QByteArray, samplesB);
    QFETCH(bool, equal);
    TWave a;
    TWave b;
    writeWave(a, TPCMFormat(presetA), samplesA);
    // For nonePCM the stream gets the raw samples with no header, so b is not a wave at all.
    if (presetB == nonePCM)
        bytes(b) = samplesB;
    else
        writeWave(b, TPCMFormat(presetB), samplesB);
    QCOMPARE(a.Equals(b), equal);
    QCOMPARE(b.Equals(a), equal);
    QVERIFY(a.Equals(a));
    QCOMPARE(dataOf(a), samplesA);
}

// The GSM record carries 2 extra bytes. The comparison covers the extra bytes up to cbSize and no
// further, so bytes appended beyond it do not matter, while cbSize 0 makes the records differ. A
// null record or an empty wave never matches, not even an empty wave against itself.
void TestWaveEdit::sameWaveFormat() {
    TWave gsm;
    setGsmWave(gsm, 500, 440);
    WaveFormatEx record = *gsm.WaveFormat();
    QCOMPARE(record.cbSize, quint16(2));
    QVERIFY(gsm.SameWaveFormat(&record));
    // The extra bytes count, as far as cbSize reaches.
    record.extra[0] = char(record.extra[0] + 1);
    QVERIFY(!gsm.SameWaveFormat(&record));
    record = *gsm.WaveFormat();
    record.extra.append("beyond cbSize");
    QVERIFY(gsm.SameWaveFormat(&record));
    record.cbSize = 0;
    QVERIFY(!gsm.SameWaveFormat(&record));
    QVERIFY(!gsm.SameWaveFormat(nullptr));
    TWave empty;
    QVERIFY(!empty.SameWaveFormat(gsm.WaveFormat()));
    QVERIFY(!empty.SameFormat(empty));
}

void TestWaveEdit::insert_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("length");
    // The wave: 1 s, sample i holding i; the other wave: 250 ms of 20000 upwards.
    const QByteArray a = counting(0, 8000);
    const QByteArray b = counting(20000, 22000);
    // 500 ms is sample 4000, which is byte 8000 of a. An insert past the end appends. "itself"
    // inserts a whole copy at 250 ms (byte 4000), which gives 2000 ms.
    QTest::newRow("other at the start") << "other" << 0 << true << b + a << 1250;
    QTest::newRow("other in the middle") << "other" << 500 << true << a.left(8000) + b + a.mid(8000) << 1250;
    QTest::newRow("other at the end") << "other" << 1000 << true << a + b << 1250;
    QTest::newRow("other past the end") << "other" << 5000 << true << a + b << 1250;
    QTest::newRow("itself") << "itself" << 250 << true << a.left(4000) + a + a.mid(4000) << 2000;
    QTest::newRow("another rate") << "11025 Hz" << 0 << false << a << 1000;
    QTest::newRow("stereo") << "stereo" << 0 << false << a << 1000;
    QTest::newRow("no samples") << "empty" << 0 << false << a << 1000;
    QTest::newRow("not a wave") << "not a wave" << 0 << false << a << 1000;
}

void TestWaveEdit::insert() {
    QFETCH(QString, source);
    QFETCH(int, position);
    QFETCH(bool, result);
    QFETCH(QByteArray, expected);
    QFETCH(int, length);
    TWave w;
    writeWave(w, Mono16bit8000Hz, counting(0, 8000));
    TWave other;
    const QByteArray b = counting(20000, 22000);
    if (source == QLatin1String("other"))
        writeWave(other, Mono16bit8000Hz, b);
    else if (source == QLatin1String("11025 Hz"))
        writeWave(other, Mono16bit11025Hz, b);
    else if (source == QLatin1String("stereo"))
        writeWave(other, Stereo16bit8000Hz, b);
    else if (source == QLatin1String("empty"))
        writeWave(other, Mono16bit8000Hz, {});
    else
        bytes(other) = b;
    EventCounter events(w);
    QCOMPARE(w.Insert(quint32(position), source == QLatin1String("itself") ? w : other), result);
    QCOMPARE(dataOf(w), expected);
    QCOMPARE(events.change, result ? 1 : 0);
    QCOMPARE(w.Length(), length);
}

void TestWaveEdit::insertSilence_data() {
    QTest::addColumn<int>("preset");
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray a = counting(0, 8000);
    // 100 ms of 16-bit mono is 1600 zero bytes, placed at byte 8000. 8-bit silence is 0x80. In
    // stereo 16-bit, 1 ms is 8 frames of 4 bytes.
    QTest::newRow("16 bits") << int(Mono16bit8000Hz) << a << 500 << 100 << true
                             << a.left(8000) + QByteArray(1600, '\0') + a.mid(8000);
    QTest::newRow("16 bits past the end")
        << int(Mono16bit8000Hz) << a << 3000 << 10 << true << a + QByteArray(160, '\0');
    QTest::newRow("8 bits, at the zero line")
        << int(Mono8Bit8000Hz) << ramp(800) << 0 << 10 << true << QByteArray(80, char(0x80)) + ramp(800);
    QTest::newRow("into no samples") << int(Stereo16bit8000Hz) << QByteArray() << 0 << 1 << true
                                     << QByteArray(32, '\0');
    QTest::newRow("no length") << int(Mono16bit8000Hz) << a << 500 << 0 << false << a;
}

void TestWaveEdit::insertSilence() {
    QFETCH(int, preset);
    QFETCH(QByteArray, samples);
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(bool, result);
    QFETCH(QByteArray, expected);
    TWave w;
    writeWave(w, TPCMFormat(preset), samples);
    QCOMPARE(w.InsertSilence(quint32(position), quint32(length)), result);
    QCOMPARE(dataOf(w), expected);
    QCOMPARE(w.PCMFormat(), TPCMFormat(preset));

    // Compressed data cannot be silenced: nothing changes.
    TWave gsm;
    setGsmWave(gsm, 700, 440);
    const QByteArray before = bytes(gsm);
    EventCounter events(gsm);
    QVERIFY(!gsm.InsertSilence(quint32(position), 100));
    QCOMPARE(bytes(gsm), before);
    QCOMPARE(events.changing + events.change, 0);
}

void TestWaveEdit::mix_data() {
    QTest::addColumn<QList<int>>("presets");
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("expected");
    // Sums are divided by the number of waves, toward zero; a wave that has ended adds silence.
    const int m16 = Mono16bit8000Hz;
    const int m8 = Mono8Bit8000Hz;
    QTest::newRow("1 s and 2 s") << QList<int>{m16, m16} << QList<int>{3000, -1001} << QList<int>{1000, 2000}
                                 << true << constant16(999, 8000) + constant16(-500, 8000);
    QTest::newRow("three waves") << QList<int>{m16, m16, m16} << QList<int>{901, 600, -300}
                                 << QList<int>{3000, 2000, 1000} << true
                                 << constant16(400, 8000) + constant16(500, 8000) + constant16(300, 8000);
    QTest::newRow("8 bits around 128") << QList<int>{m8, m8} << QList<int>{228, 28} << QList<int>{1000, 2000}
                                       << true << QByteArray(8000, char(128)) + QByteArray(8000, char(78));
    QTest::newRow("one wave") << QList<int>{m16} << QList<int>{-77} << QList<int>{500} << true
                              << constant16(-77, 4000);
    QTest::newRow("other formats") << QList<int>{m16, int(Mono16bit11025Hz)} << QList<int>{1, 2}
                                   << QList<int>{100, 100} << false << QByteArray();
    QTest::newRow("a wave without samples")
        << QList<int>{m16, m16} << QList<int>{1, 2} << QList<int>{100, 0} << false << QByteArray();
    QTest::newRow("no waves") << QList<int>{} << QList<int>{} << QList<int>{} << false << QByteArray();
}

void TestWaveEdit::mix() {
    QFETCH(QList<int>, presets);
    QFETCH(QList<int>, levels);
    QFETCH(QList<int>, lengths);
    QFETCH(bool, result);
    QFETCH(QByteArray, expected);
    std::vector<std::unique_ptr<TWave>> waves;
    QList<TWaveStreamAdapter*> list;
    for (qsizetype i = 0; i < presets.size(); ++i) {
        waves.push_back(std::make_unique<TWave>());
        WaveFormatEx f;
        PresetToFormat(f, TPCMFormat(presets[i]));
        // Dividing the byte count by nBlockAlign turns it into frames, so 8-bit waves get one byte
        // per frame of the level.
        const int samples = int(MsToDataBytes(f, quint32(lengths[i])) / f.nBlockAlign);
        writeWave(*waves.back(), TPCMFormat(presets[i]),
                  f.wBitsPerSample == 8 ? QByteArray(samples, char(levels[i]))
                                        : constant16(levels[i], samples));
        list.append(waves.back().get());
    }
    TWave target;
    // The target starts in another format with other bytes, so a successful Mix must rewrite it
    // fully in the first wave's format.
    writeWave(target, Stereo8bit44100Hz, ramp(100));
    const QByteArray before = bytes(target);
    QCOMPARE(target.Mix(list), result);
    if (!result) {
        QCOMPARE(bytes(target), before);
        return;
    }
    QCOMPARE(target.PCMFormat(), TPCMFormat(presets.first()));
    QCOMPARE(dataOf(target), expected);
    // The waves mixed are left as they were.
    QCOMPARE(waves.front()->Length(), lengths.first());
}

void TestWaveEdit::concat_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("expected");
    // Waves of 16 bits: the first 500 ms of 1000, the second 250 ms of -7, the third 10 ms of 5.
    const QByteArray a = constant16(1000, 4000);
    const QByteArray b = constant16(-7, 2000);
    const QByteArray c = constant16(5, 80);
    QTest::newRow("gap of 100 ms") << "16 bits" << 2 << 100 << true << a + QByteArray(1600, '\0') + b;
    QTest::newRow("no gap") << "16 bits" << 3 << 0 << true << a + b + c;
    QTest::newRow("three with gaps") << "16 bits" << 3 << 1 << true
                                     << a + QByteArray(16, '\0') + b + QByteArray(16, '\0') + c;
    QTest::newRow("one wave, no gap after it") << "16 bits" << 1 << 100 << true << a;
    QTest::newRow("8 bits, gap at the zero line")
        << "8 bits" << 2 << 10 << true << ramp(800) + QByteArray(80, char(0x80)) + ramp(400);
    QTest::newRow("GSM, no gap") << "GSM" << 2 << 100 << true << QByteArray();
    QTest::newRow("a later wave without samples") << "empty" << 2 << 0 << false << QByteArray();
    QTest::newRow("a later wave that is no wave") << "not a wave" << 2 << 0 << false << QByteArray();
    QTest::newRow("no waves") << "16 bits" << 0 << 0 << false << QByteArray();
}

void TestWaveEdit::concat() {
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, gap);
    QFETCH(bool, result);
    QFETCH(QByteArray, expected);
    TWave waves[3];
    if (kind == QLatin1String("8 bits")) {
        writeWave(waves[0], Mono8Bit8000Hz, ramp(800));
        writeWave(waves[1], Mono8Bit8000Hz, ramp(400));
    } else if (kind == QLatin1String("GSM")) {
        setGsmWave(waves[0], 500, 440);
        setGsmWave(waves[1], 300, 880);
        // For GSM the expected result is just the two data chunks joined: the 100 ms gap adds
        // nothing.
        expected = dataOf(waves[0]) + dataOf(waves[1]);
    } else {
        writeWave(waves[0], Mono16bit8000Hz, constant16(1000, 4000));
        writeWave(waves[1], Mono16bit8000Hz, constant16(-7, 2000));
        writeWave(waves[2], Mono16bit8000Hz, constant16(5, 80));
        if (kind == QLatin1String("empty"))
            writeWave(waves[1], Mono16bit8000Hz, {});
        else if (kind == QLatin1String("not a wave"))
            bytes(waves[1]) = "RIFF....WAVEjunk";
    }
    QList<TWaveStreamAdapter*> list;
    for (int i = 0; i < count; ++i)
        list.append(&waves[i]);
    TWave target;
    writeWave(target, Stereo16bit48000Hz, counting(0, 100));
    const QByteArray before = bytes(target);
    EventCounter events(target);
    QCOMPARE(target.Concat(list, quint32(gap)), result);
    if (!result) {
        // Nothing is lost when a wave cannot be read.
        QCOMPARE(bytes(target), before);
        QCOMPARE(events.changing + events.change, 0);
        return;
    }
    QCOMPARE(events.change, 1);
    QVERIFY(target.SameFormat(waves[0]));
    QCOMPARE(dataOf(target), expected);
}

void TestWaveEdit::invert_data() {
    QTest::addColumn<int>("preset");
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<QByteArray>("inverted");
    // Invert reverses the order of the samples; it does not negate them. 8-bit data is reversed
    // byte by byte.
    QTest::newRow("16 bits") << int(Mono16bit8000Hz) << words({1, -2, 300, 4000})
                             << words({4000, 300, -2, 1});
    // Channels are not told apart: the two change places.
    QTest::newRow("16 bits stereo") << int(Stereo16bit8000Hz) << words({1, -1, 2, -2, 3, -3})
                                    << words({-3, 3, -2, 2, -1, 1});
    QTest::newRow("8 bits") << int(Mono8Bit8000Hz) << QByteArray("\x01\x80\xFF")
                            << QByteArray("\xFF\x80\x01");
}

void TestWaveEdit::invert() {
    QFETCH(int, preset);
    QFETCH(QByteArray, samples);
    QFETCH(QByteArray, inverted);
    TWave w;
    writeWave(w, TPCMFormat(preset), samples);
    EventCounter events(w);
    QVERIFY(w.Invert());
    QCOMPARE(dataOf(w), inverted);
    QVERIFY(w.Invert());
    QCOMPARE(dataOf(w), samples);
    // Invert sends neither changing nor change events.
    QCOMPARE(events.changing + events.change, 0);

    TWave gsm;
    setGsmWave(gsm, 200, 440);
    const QByteArray before = bytes(gsm);
    QVERIFY(!gsm.Invert());
    QVERIFY(!gsm.ChangeVolume(50));
    QCOMPARE(bytes(gsm), before);
}

void TestWaveEdit::changeVolume_data() {
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("changed");
    const int m16 = Mono16bit8000Hz;
    const int m8 = Mono8Bit8000Hz;
    // Results are clamped to plus or minus 32767, so even 0% turns -32768 into -32767. For 8 bits,
    // 148 is 20 above 128; +50% makes that 30 above, giving 158. Clamping keeps 8-bit results
    // within 1..255.
    QTest::newRow("+50% of 1000") << m16 << 50 << 1000 << 1500;
    QTest::newRow("+50% of -1000") << m16 << 50 << -1000 << -1500;
    QTest::newRow("+50% of 30000 is clamped") << m16 << 50 << 30000 << 32767;
    QTest::newRow("+100% of -20000 is clamped") << m16 << 100 << -20000 << -32767;
    QTest::newRow("-100% silences") << m16 << -100 << 1234 << 0;
    QTest::newRow("-50% of 3 toward zero") << m16 << -50 << 3 << 2;
    QTest::newRow("-50% of -3 toward zero") << m16 << -50 << -3 << -2;
    QTest::newRow("0% of -32768") << m16 << 0 << -32768 << -32767;
    // 8-bit samples are scaled around their zero line 128.
    QTest::newRow("8 bits +50%") << m8 << 50 << 148 << 158;
    QTest::newRow("8 bits +50% below the line") << m8 << 50 << 108 << 98;
    QTest::newRow("8 bits -100%") << m8 << -100 << 200 << 128;
    QTest::newRow("8 bits clamped up") << m8 << 50 << 228 << 255;
    QTest::newRow("8 bits clamped down") << m8 << 100 << 0 << 1;
}

void TestWaveEdit::changeVolume() {
    QFETCH(int, preset);
    QFETCH(int, percent);
    QFETCH(int, sample);
    QFETCH(int, changed);
    const bool eight = preset == Mono8Bit8000Hz;
    // Three equal samples, so more than one sample goes through the scaling.
    auto block = [eight](int value) { return eight ? QByteArray(3, char(value)) : constant16(value, 3); };
    TWave w;
    writeWave(w, TPCMFormat(preset), block(sample));
    QVERIFY(w.ChangeVolume(percent));
    QCOMPARE(dataOf(w), block(changed));
}

// A 12-byte LIST chunk is appended after the data. Refresh re-reads the stream, and Crop must
// restore exactly the original bytes. 400 samples at 8 kHz is 50 ms.
void TestWaveEdit::crop() {
    TWave w;
    writeWave(w, Mono16bit8000Hz, counting(0, 400));
    const QByteArray wave = bytes(w);
    bytes(w) += QByteArray("LIST\x04\0\0\0INFO", 12);
    w.Refresh();
    w.Crop();
    QCOMPARE(bytes(w), wave);
    QCOMPARE(w.Length(), 50);

    // A stream that holds no wave is left alone.
    TWave notWave;
    bytes(notWave) = "not a wave at all";
    notWave.Crop();
    QCOMPARE(bytes(notWave), QByteArray("not a wave at all"));
}

void TestWaveEdit::refusedSources_data() {
    QTest::addColumn<Operation>("operation");
    QTest::newRow("Copy of itself") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.Copy(t, 0, 100); });
    QTest::newRow("Concat with itself") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) {
        return t.Concat({&o, &t}, 10);
    });
    QTest::newRow("Mix with itself") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) {
        return t.Mix({&o, &t});
    });
    QTest::newRow("Concat with no wave") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) {
        return t.Concat({&o, nullptr}, 0);
    });
    QTest::newRow("Mix with no wave") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) {
        return t.Mix({&o, nullptr});
    });
    QTest::newRow("Concat with no first wave") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) {
        return t.Concat({nullptr, &o}, 0);
    });
    QTest::newRow("Mix with no first wave") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) {
        return t.Mix({nullptr, &o});
    });
    // Another adapter on the same stream is the same wave.
    QTest::newRow("Copy of its stream") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter&) {
        // A second adapter over the same stream, with soReference.
        TWaveStreamAdapter same(t.Stream(), soReference);
        return t.Copy(same, 0, 100);
    });
    QTest::newRow("Mix with its stream") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) {
        TWaveStreamAdapter same(t.Stream(), soReference);
        return t.Mix({&o, &same});
    });
    // While the wave is being read it is not rewritten.
    auto whileReading = [](Operation op) {
        return Operation([op](TWaveStreamAdapter& t, TWaveStreamAdapter& o) {
            if (!t.BeginRead())
                return true;
            const bool done = op(t, o);
            return !t.EndRead() || done;
        });
    };
    QTest::newRow("Delete while reading")
        << whileReading([](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.Delete(0, 10); });
    QTest::newRow("Copy while reading")
        << whileReading([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return t.Copy(o, 0, 10); });
    QTest::newRow("Concat while reading")
        << whileReading([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return t.Concat({&o}, 0); });
    QTest::newRow("Mix while reading")
        << whileReading([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return t.Mix({&o}); });
    QTest::newRow("ConvertTo while reading") << whileReading(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.ConvertToPCM(Mono8Bit8000Hz); });
}

void TestWaveEdit::refusedSources() {
    QFETCH(Operation, operation);
    TWave target;
    writeWave(target, Mono16bit8000Hz, counting(0, 4000));
    TWave other;
    writeWave(other, Mono16bit8000Hz, counting(100, 900));
    const QByteArray before = bytes(target);
    EventCounter events(target);
    QVERIFY(!operation(target, other));
    QCOMPARE(bytes(target), before);
    QCOMPARE(events.changing + events.change, 0);
    // No read or rewrite may be left open after a refusal.
    QCOMPARE(target.State(), wssReady);
}

void TestWaveEdit::dataChunkPastTheStream_data() {
    QTest::addColumn<Operation>("operation");
    // The first wave's data chunk claims 1000 bytes more than its stream holds.
    QTest::newRow("Equals") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.Equals(t); });
    QTest::newRow("Invert") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.Invert(); });
    QTest::newRow("ChangeVolume") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.ChangeVolume(100); });
    QTest::newRow("ConvertToPCM") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.ConvertToPCM(Mono8Bit8000Hz); });
    QTest::newRow("Sub") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.Sub(0, 100); });
    QTest::newRow("Delete") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.Delete(0, 10); });
    QTest::newRow("TrimEnd") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.TrimEnd(10); });
    QTest::newRow("InsertSilence") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.InsertSilence(0, 10); });
    QTest::newRow("Insert") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return t.Insert(0, o); });
    QTest::newRow("Insert into another")
        << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return o.Insert(0, t); });
    QTest::newRow("Copy into another")
        << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return o.Copy(t, 0, 100); });
    QTest::newRow("Concat into another")
        << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return o.Concat({&t}, 0); });
    QTest::newRow("Mix into another")
        << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return o.Mix({&t}); });
    // Crop returns nothing, so the row reports false and the check rests on the bytes staying the
    // same.
    QTest::newRow("Crop") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter&) {
        t.Crop();
        return false;
    });
}

void TestWaveEdit::dataChunkPastTheStream() {
    QFETCH(Operation, operation);
    TWave broken;
    writeWave(broken, Mono16bit8000Hz, counting(0, 800));
    // The data size field at offset 42 becomes 2600, while only 1600 sample bytes (800 samples)
    // follow it.
    qToLittleEndian<quint32>(1600 + 1000, bytes(broken).data() + 42);
    const QByteArray brokenBytes = bytes(broken);
    TWave other;
    writeWave(other, Mono16bit8000Hz, counting(100, 900));
    const QByteArray otherBytes = bytes(other);

    // In memory, and in a file.
    broken.Refresh();
    QCOMPARE(broken.DataSize(), 2600u);
    QVERIFY(!operation(broken, other));
    QCOMPARE(bytes(broken), brokenBytes);
    QCOMPARE(bytes(other), otherBytes);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("broken.wav")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write(brokenBytes);
    // The same bytes are written to a real file, so the operation runs against a file-backed
    // stream as well.
    TWaveStreamAdapter inFile(&file, soReference);
    QCOMPARE(inFile.DataSize(), 2600u);
    QVERIFY(!operation(inFile, other));
    QVERIFY(file.seek(0));
    QCOMPARE(file.readAll(), brokenBytes);
    QCOMPARE(bytes(other), otherBytes);
}

void TestWaveEdit::resultPastTheSizes_data() {
    QTest::addColumn<HugeOperation>("operation");
    // Every result would need more sample bytes than the 32-bit sizes of a wave can count. The
    // huge wave is 16 bits at 8 kHz like the others, its data chunk 0xFFFFFFF0 bytes long.
    QTest::newRow("InsertSilence of 2^32 ms")
        << HugeOperation([](TWaveStreamAdapter& t, TWaveStreamAdapter&, TWaveStreamAdapter&) {
               return t.InsertSilence(0, 0xFFFFFFFFu);
           });
    QTest::newRow("Concat with a gap of 2^32 ms")
        << HugeOperation([](TWaveStreamAdapter& t, TWaveStreamAdapter& s, TWaveStreamAdapter&) {
               return t.Concat({&s, &s}, 0xFFFFFFFFu);
           });
    QTest::newRow("Concat after a small wave")
        << HugeOperation([](TWaveStreamAdapter& t, TWaveStreamAdapter& s, TWaveStreamAdapter& h) {
               return t.Concat({&s, &h}, 0);
           });
    QTest::newRow("Insert") << HugeOperation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&, TWaveStreamAdapter& h) { return t.Insert(0, h); });
    QTest::newRow("Copy") << HugeOperation([](TWaveStreamAdapter& t, TWaveStreamAdapter&,
                                              TWaveStreamAdapter& h) { return t.Copy(h, 0, 0xFFFFFFFFu); });
    // The data chunk alone fits, the RIFF form with its header around it does not.
    QTest::newRow("Mix") << HugeOperation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter& s, TWaveStreamAdapter& h) {
            return t.Mix({&s, &h});
        });
}

void TestWaveEdit::resultPastTheSizes() {
    QFETCH(HugeOperation, operation);
    TWave target;
    writeWave(target, Mono16bit8000Hz, counting(0, 4000));
    TWave small;
    writeWave(small, Mono16bit8000Hz, counting(100, 900));
    const QByteArray before = bytes(target);
    const QByteArray smallBefore = bytes(small);

    // A sparse file: as long as its data chunk says, without taking that room on the disk.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("huge.wav")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // A 46-byte header taken from the small wave: the RIFF size at offset 4 is set to its maximum
    // and the data size at offset 42 to 0xFFFFFFF0.
    QByteArray head = bytes(small).left(46);
    qToLittleEndian<quint32>(0xFFFFFFFFu, head.data() + 4);
    qToLittleEndian<quint32>(0xFFFFFFF0u, head.data() + 42);
    QCOMPARE(file.write(head), 46);
    const qint64 hugeSize = 46 + qint64(0xFFFFFFF0u);
    // Grows the file to its full claimed length without writing any samples.
    QVERIFY(file.resize(hugeSize));
    TWaveStreamAdapter huge(&file, soReference);
    QCOMPARE(huge.DataSize(), 0xFFFFFFF0u);

    EventCounter events(target);
    QVERIFY(!operation(target, small, huge));
    QCOMPARE(bytes(target), before);
    QCOMPARE(events.changing + events.change, 0);
    QCOMPARE(target.State(), wssReady);
    QCOMPARE(bytes(small), smallBefore);
    // The huge file must be neither grown nor cut.
    QCOMPARE(file.size(), hugeSize);
}

namespace {

// A stream that, once armed, takes no write into the RIFF size after samples were written to it:
// the sizes an edit writes last cannot be written.
class HeaderLockedBuffer : public QBuffer {
public:
    bool armed = false;

protected:
    // Once armed, any write at position 12 or beyond marks samples as written. From then on, a
    // write that starts below position 8, where the RIFF size field sits, fails with -1.
    qint64 writeData(const char* data, qint64 len) override {
        if (armed && pos() >= 12)
            m_samplesWritten = true;
        if (m_samplesWritten && pos() < 8)
            return -1;
        return QBuffer::writeData(data, len);
    }

private:
    bool m_samplesWritten = false;
};

} // namespace

void TestWaveEdit::sizesThatCannotBeWritten_data() {
    QTest::addColumn<Operation>("operation");
    QTest::newRow("Mix") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return t.Mix({&o}); });
    QTest::newRow("Concat") << Operation([](TWaveStreamAdapter& t, TWaveStreamAdapter& o) {
        return t.Concat({&o, &o}, 0);
    });
    QTest::newRow("Delete") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter&) { return t.Delete(0, 100); });
    QTest::newRow("Insert") << Operation(
        [](TWaveStreamAdapter& t, TWaveStreamAdapter& o) { return t.Insert(0, o); });
}

// An edit whose final sizes do not reach the stream says so.
void TestWaveEdit::sizesThatCannotBeWritten() {
    QFETCH(Operation, operation);
    HeaderLockedBuffer stream;
    QVERIFY(stream.open(QIODevice::ReadWrite));
    TWaveStreamAdapter target(&stream, soReference);
    writeWave(target, Mono16bit8000Hz, counting(0, 4000));
    TWave other;
    writeWave(other, Mono16bit8000Hz, counting(100, 900));
    // Armed only after the wave is written, so that its first header writes go through.
    stream.armed = true;
    QVERIFY(!operation(target, other));
}

QTEST_MAIN(TestWaveEdit)

#include "test_wave_edit.moc"
