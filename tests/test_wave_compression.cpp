/*
 * Tests ConversionStream and suggestFormat against libsndfile. record() has libsndfile write a
 * tone as a WAV of a given subtype, reads back the format and data chunk with
 * ReadStreamWaveHeader, and keeps libsndfile's own decoding as the reference. convertAll() feeds a
 * stream in pieces, flagging the first START and the last END, and joins the output. The tests
 * compare decoding with that reference and check PCM reshaping, resampling, encode-decode round
 * trips, format suggestion and the refusal of conversions that cannot be done.
 */
#include "support.h"

#include "platform/compression/audiocompression.h"
#include "wave/waveutils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sndfile.h>

#include <cmath>

using audio::WaveFormatEx;
using namespace compression;

namespace {

// Interleaved 16-bit samples of a sine at amplitude 10000. Channel c is shifted by c radians, so
// the channels differ and a swap would show.
std::vector<short> tone(int frames, int channels, double hz, int rate) {
    std::vector<short> s(size_t(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i * channels + c)] = short(10000 * std::sin(2 * M_PI * hz * i / rate + c));
    return s;
}

// A WAV file written by libsndfile, and what libsndfile itself decodes from it.
struct Recording {
    WaveFormatEx format;
    QByteArray data;
    std::vector<short> decoded;
};

// Returns an empty Recording when libsndfile cannot create the file or the header cannot be read;
// decode() catches this with its isEmpty check.
Recording record(const QString& path, int subtype, int channels, int frames) {
    Recording r;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!sf)
        return r;
    const std::vector<short> s = tone(frames, channels, 700, 8000);
    sf_writef_short(sf, s.data(), frames);
    sf_close(sf);

    QFile file(path);
    file.open(QIODevice::ReadOnly);
    std::unique_ptr<WaveFormatEx> format;
    quint32 size = 0;
    quint32 offset = 0;
    if (!ReadStreamWaveHeader(&file, format, size, offset))
        return r;
    r.format = *format;
    // Only size bytes from the data offset are kept: the raw coded data, without the header.
    file.seek(offset);
    r.data = file.read(size);

    SF_INFO in{};
    sf = sf_open(path.toLocal8Bit().constData(), SFM_READ, &in);
    // libsndfile's decoding of the same file is the reference. It may run past the whole blocks,
    // so decode() trims it.
    r.decoded.resize(size_t(in.frames * in.channels));
    sf_readf_short(sf, r.decoded.data(), in.frames);
    sf_close(sf);
    return r;
}

// Reads little-endian 16-bit samples; an odd trailing byte is dropped by the integer division.
std::vector<short> words(const QByteArray& b) {
    std::vector<short> v(size_t(b.size() / 2));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = qFromLittleEndian<qint16>(b.constData() + 2 * i);
    return v;
}

// Converts `data` in pieces of `piece` source bytes (0: all at once).
QByteArray convertAll(ConversionStream& s, const QByteArray& data, int piece) {
    QByteArray out;
    int at = 0;
    bool first = true;
    do {
        // With piece 0 everything goes in one call; otherwise the last piece may be short. For
        // example, 10 bytes in pieces of 4 go as 4, 4, 2.
        const int n = piece ? qMin(piece, int(data.size()) - at) : int(data.size());
        const bool last = at + n >= data.size();
        quint32 room = 0;
        // Asks how much output room n source bytes need. Any failure returns an empty array, which
        // the tests' comparisons then reject.
        if (s.size(quint32(n), ACM_STREAMSIZEF_SOURCE, room) != ACM_OK)
            return {};
        QByteArray dst(int(room), '\0');
        StreamHeader h;
        h.src = data.constData() + at;
        h.srcLength = quint32(n);
        h.dst = dst.data();
        h.dstLength = room;
        // START on the first call and END on the last let the stream reset and flush; a single
        // whole call carries both flags.
        const quint32 flags = (first ? ACM_STREAMCONVERTF_START : 0) | (last ? ACM_STREAMCONVERTF_END : 0);
        if (s.convert(h, flags) != ACM_OK)
            return {};
        out.append(dst.constData(), int(h.dstLengthUsed));
        // Advances by what was consumed, not by n, so bytes the codec leaves unused are offered
        // again with the next piece.
        at += int(h.srcLengthUsed);
        first = false;
        // After the END call the loop stops even if some bytes were left unused, so it cannot spin
        // on leftovers.
        if (last)
            break;
    } while (at < data.size());
    return out;
}

} // namespace

class TestWaveCompression : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void pcmConversions_data();
    void pcmConversions();
    void resample();
    void encode_data();
    void encode();
    void suggest();
    void impossible();
};

void TestWaveCompression::decode_data() {
    QTest::addColumn<int>("subtype");
    QTest::addColumn<int>("channels");
    QTest::newRow("A-law") << int(SF_FORMAT_ALAW) << 1;
    QTest::newRow("u-law stereo") << int(SF_FORMAT_ULAW) << 2;
    QTest::newRow("IMA ADPCM") << int(SF_FORMAT_IMA_ADPCM) << 1;
    QTest::newRow("IMA ADPCM stereo") << int(SF_FORMAT_IMA_ADPCM) << 2;
    QTest::newRow("MS ADPCM") << int(SF_FORMAT_MS_ADPCM) << 1;
    QTest::newRow("GSM 6.10") << int(SF_FORMAT_GSM610) << 1;
}

void TestWaveCompression::decode() {
    QFETCH(int, subtype);
    QFETCH(int, channels);
    QTemporaryDir dir;
    // 20000 frames at 8000 Hz, 2.5 seconds of a 700 Hz tone.
    const Recording r = record(dir.filePath(QStringLiteral("r.wav")), subtype, channels, 20000);
    QVERIFY(!r.data.isEmpty());
    QVERIFY(canDecode(r.format));
    const WaveFormatEx pcm = audio::pcmFormat(channels, 8000, 16);
    std::unique_ptr<ConversionStream> s;
    QCOMPARE(ConversionStream::open(s, r.format, pcm), ACM_OK);

    // Whole blocks decode to exactly what libsndfile gives for the file, whether the data comes
    // at once or piece by piece (a codec's state carries over from piece to piece).
    const int wholeBlocks = r.data.size() / r.format.nBlockAlign * r.format.nBlockAlign;
    // Each whole block decodes to samplesPerBlock frames, so expected is the first frames*channels
    // samples of libsndfile's decoding.
    const size_t frames = size_t(wholeBlocks / r.format.nBlockAlign) * samplesPerBlock(r.format);
    const std::vector<short> expected(r.decoded.begin(),
                                      r.decoded.begin() + qsizetype(frames * size_t(channels)));
    const QByteArray whole = r.data.left(wholeBlocks);
    QCOMPARE(words(convertAll(*s, whole, 0)), expected);
    // One second of coded data by MsToBufferBytes, and next exactly three blocks. The same stream
    // is reused for each run, reset by START.
    const int piece = int(MsToBufferBytes(r.format, 1000));
    QCOMPARE(words(convertAll(*s, whole, piece)), expected);
    QCOMPARE(words(convertAll(*s, whole, r.format.nBlockAlign * 3)), expected);
}

void TestWaveCompression::pcmConversions_data() {
    QTest::addColumn<int>("srcChannels");
    QTest::addColumn<int>("srcBits");
    QTest::addColumn<int>("dstChannels");
    QTest::addColumn<int>("dstBits");
    QTest::addColumn<QByteArray>("src");
    QTest::addColumn<QByteArray>("dst");
    auto w16 = [](std::initializer_list<qint16> v) {
        QByteArray b;
        for (qint16 x : v) {
            char le[2];
            qToLittleEndian<qint16>(x, le);
            b.append(le, 2);
        }
        return b;
    };
    // Keeps the high byte and adds 128: 0 gives 0x80, 16384 gives 0xC0, -32768 gives 0x00 and
    // 32767 gives 0xFF.
    QTest::newRow("16 to 8 bits") << 1 << 16 << 1 << 8 << w16({0, 16384, -32768, 32767})
                                  << QByteArray("\x80\xC0\x00\xFF", 4);
    // The reverse puts b - 128 in the high byte, so 0xC0 gives 16384.
    QTest::newRow("8 to 16 bits") << 1 << 8 << 1 << 16 << QByteArray("\x80\xC0\x00", 3)
                                  << w16({0, 16384, -32768});
    QTest::newRow("mono to stereo") << 1 << 16 << 2 << 16 << w16({100, -200}) << w16({100, 100, -200, -200});
    // Each pair is averaged: (100 + 300) / 2 = 200 and (-200 - 400) / 2 = -300.
    QTest::newRow("stereo to mono") << 2 << 16 << 1 << 16 << w16({100, 300, -200, -400}) << w16({200, -300});
}

void TestWaveCompression::pcmConversions() {
    QFETCH(int, srcChannels);
    QFETCH(int, srcBits);
    QFETCH(int, dstChannels);
    QFETCH(int, dstBits);
    QFETCH(QByteArray, src);
    QFETCH(QByteArray, dst);
    std::unique_ptr<ConversionStream> s;
    QCOMPARE(ConversionStream::open(s, audio::pcmFormat(srcChannels, 8000, srcBits),
                                    audio::pcmFormat(dstChannels, 8000, dstBits)),
             ACM_OK);
    QCOMPARE(convertAll(*s, src, 0), dst);
}

void TestWaveCompression::resample() {
    const WaveFormatEx from = audio::pcmFormat(1, 8000, 16);
    const WaveFormatEx to = audio::pcmFormat(1, 22050, 16);
    std::unique_ptr<ConversionStream> s;
    QCOMPARE(ConversionStream::open(s, from, to), ACM_OK);
    // Two seconds at 8000 Hz, 16000 samples, fed in 4000-byte pieces of a quarter second each.
    const std::vector<short> in = tone(16000, 1, 440, 8000);
    const QByteArray src(reinterpret_cast<const char*>(in.data()), int(in.size() * 2));
    const std::vector<short> out = words(convertAll(*s, src, 4000));
    // Two seconds in, two seconds out, at the new rate and still a 440 Hz tone.
    QVERIFY2(std::abs(int(out.size()) - 44100) <= 64, qPrintable(QString::number(out.size())));
    // Converting the whole buffer at once must also give 44100 samples within 64.
    const qsizetype once = words(convertAll(*s, src, 0)).size();
    QVERIFY2(std::abs(int(once) - 44100) <= 64, qPrintable(QString::number(once)));
    int crossings = 0;
    // Zero crossings are counted away from 1000 samples at each end, skipping start-up and tail
    // effects; each period crosses twice.
    for (size_t i = 1000; i + 1 < 44100 - 1000; ++i)
        crossings += (out[i] < 0) != (out[i + 1] < 0);
    // The span is (44100 - 2001) / 22050 ≈ 1.909 s, so 440 Hz gives about 1680 crossings.
    const double hz = crossings / 2.0 / ((44100 - 2001) / 22050.0);
    QVERIFY2(std::abs(hz - 440) < 5, qPrintable(QString::number(hz)));
}

void TestWaveCompression::encode_data() {
    QTest::addColumn<int>("tag");
    QTest::newRow("A-law") << 6;
    QTest::newRow("u-law") << 7;
    QTest::newRow("IMA ADPCM") << 0x11;
    QTest::newRow("MS ADPCM") << 2;
    QTest::newRow("GSM 6.10") << 0x31;
}

void TestWaveCompression::encode() {
    QFETCH(int, tag);
    const WaveFormatEx pcm = audio::pcmFormat(1, 8000, 16);
    WaveFormatEx target;
    target.wFormatTag = quint16(tag);
    // Only the tag is fixed in target; suggestFormat fills in the rest from pcm and must keep the
    // 8000 Hz rate.
    QCOMPARE(suggestFormat(pcm, target, ACM_FORMATSUGGESTF_WFORMATTAG), ACM_OK);
    QCOMPARE(int(target.wFormatTag), tag);
    QCOMPARE(target.nSamplesPerSec, 8000u);

    const std::vector<short> in = tone(16000, 1, 500, 8000);
    const QByteArray src(reinterpret_cast<const char*>(in.data()), int(in.size() * 2));
    std::unique_ptr<ConversionStream> enc;
    QCOMPARE(ConversionStream::open(enc, pcm, target), ACM_OK);
    const QByteArray coded = convertAll(*enc, src, 3000);
    // Coded in 3000-byte pieces or all at once, the output must match byte for byte, so the
    // encoder's state carries over between pieces.
    QCOMPARE(coded, convertAll(*enc, src, 0));
    // At least half the expected size: 16000 samples are two seconds, and the bound is one second
    // of nAvgBytesPerSec.
    QVERIFY(coded.size() >= 16000 * qint64(target.nAvgBytesPerSec) / 8000 / 2);
    // Only whole blocks are output.
    QCOMPARE(coded.size() % target.nBlockAlign, 0);

    // Decoded again, the tone is still there.
    std::unique_ptr<ConversionStream> dec;
    QCOMPARE(ConversionStream::open(dec, target, pcm), ACM_OK);
    const std::vector<short> back = words(convertAll(*dec, coded, 0));
    QVERIFY(back.size() >= in.size());
    double err = 0;
    double sig = 0;
    // The first 400 samples, where codec start-up may differ, are left out of the error.
    for (size_t i = 400; i < in.size(); ++i) {
        err += std::pow(double(back[i]) - in[i], 2);
        sig += std::pow(double(in[i]), 2);
    }
    // Passes when the error energy is under a tenth of the signal's, a signal-to-noise ratio above
    // 10 dB, which the message prints.
    QVERIFY2(err < sig / 10, qPrintable(QString::number(10 * std::log10(sig / err))));
}

void TestWaveCompression::suggest() {
    WaveFormatEx gsm;
    gsm.wFormatTag = 0x31;
    QCOMPARE(suggestFormat(audio::pcmFormat(1, 8000, 16), gsm, ACM_FORMATSUGGESTF_WFORMATTAG), ACM_OK);
    // For the mono 8000 Hz source, the suggested gsm format has 65-byte blocks.
    QCOMPARE(gsm.nBlockAlign, quint16(65));

    // What a rewrite of a compressed wave asks for: PCM of the same channels and rate.
    WaveFormatEx pcm;
    pcm.wFormatTag = 1;
    pcm.nChannels = gsm.nChannels;
    pcm.nSamplesPerSec = gsm.nSamplesPerSec;
    // Only tag, channels and rate are fixed; the suggestion fills in the rest to give plain 16-bit
    // PCM.
    QCOMPARE(suggestFormat(gsm, pcm,
                           ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                               ACM_FORMATSUGGESTF_NSAMPLESPERSEC),
             ACM_OK);
    QCOMPARE(pcm, audio::pcmFormat(1, 8000, 16));

    WaveFormatEx eight = audio::pcmFormat(2, 11025, 8);
    WaveFormatEx out;
    // With flags 0 nothing in out is fixed, and the suggestion equals the source format itself.
    QCOMPARE(suggestFormat(eight, out, 0), ACM_OK);
    QCOMPARE(out, eight);
    out.wBitsPerSample = 16;
    // Fixing wBitsPerSample at 16 keeps eight's channels and rate and widens only the sample size.
    QCOMPARE(suggestFormat(eight, out, ACM_FORMATSUGGESTF_WBITSPERSAMPLE), ACM_OK);
    QCOMPARE(out, audio::pcmFormat(2, 11025, 16));
}

void TestWaveCompression::impossible() {
    std::unique_ptr<ConversionStream> s;
    WaveFormatEx mp3 = audio::pcmFormat(1, 8000, 16);
    mp3.wFormatTag = 0x55;
    // The mp3 source is refused, and s is left empty.
    QCOMPARE(ConversionStream::open(s, mp3, audio::pcmFormat(1, 8000, 16)), ACMERR_NOTPOSSIBLE);
    QVERIFY(!s);
    QVERIFY(!canDecode(mp3));
    // Three channels are neither kept by a codec here nor mixed.
    QCOMPARE(ConversionStream::open(s, audio::pcmFormat(3, 8000, 16), audio::pcmFormat(1, 8000, 16)),
             ACMERR_NOTPOSSIBLE);
    WaveFormatEx gsmStereo;
    gsmStereo.wFormatTag = 0x31;
    gsmStereo.nChannels = 2;
    // The suggestion fails because gsmStereo fixes two channels.
    QCOMPARE(suggestFormat(audio::pcmFormat(2, 8000, 16), gsmStereo,
                           ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS),
             ACMERR_NOTPOSSIBLE);
    WaveFormatEx bad = audio::pcmFormat(1, 8000, 16);
    // An nBlockAlign of 3 does not agree with 2 bytes per frame for one 16-bit channel, so this
    // source is refused.
    bad.nBlockAlign = 3;
    QCOMPARE(ConversionStream::open(s, bad, audio::pcmFormat(1, 8000, 16)), ACMERR_NOTPOSSIBLE);
}

QTEST_MAIN(TestWaveCompression)
#include "test_wave_compression.moc"
