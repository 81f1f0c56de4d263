/*
 * Converts a wave format record between its little-endian bytes and its fields, and checks or
 * builds plain PCM records. Reading keeps every byte after the fixed part, however many `cbSize`
 * claims. Writing emits exactly `cbSize` extra bytes, cut or padded with zeros.
 */
#include "platform/audio/waveformat.h"

#include <QtEndian>

#include <cstring>

namespace audio {

WaveFormatEx WaveFormatEx::fromBytes(const char* data, qsizetype size) {
    char fixed[FixedSize] = {};
    // The zero-filled buffer lets short input read as zeros: with 14 bytes, `wBitsPerSample` and
    // `cbSize` come out as 0.
    std::memcpy(fixed, data, size_t(qMin<qsizetype>(size, FixedSize)));
    WaveFormatEx f;
    f.wFormatTag = qFromLittleEndian<quint16>(fixed);
    f.nChannels = qFromLittleEndian<quint16>(fixed + 2);
    f.nSamplesPerSec = qFromLittleEndian<quint32>(fixed + 4);
    f.nAvgBytesPerSec = qFromLittleEndian<quint32>(fixed + 8);
    f.nBlockAlign = qFromLittleEndian<quint16>(fixed + 12);
    f.wBitsPerSample = qFromLittleEndian<quint16>(fixed + 14);
    f.cbSize = qFromLittleEndian<quint16>(fixed + 16);
    if (size > FixedSize)
        f.extra = QByteArray(data + FixedSize, size - FixedSize);
    return f;
}

QByteArray WaveFormatEx::extraBytes() const {
    // Example: `cbSize` 4 with 2 stored bytes gives those 2 bytes and 2 zeros; 6 stored bytes are
    // cut to 4.
    QByteArray e = extra.left(cbSize);
    if (e.size() < cbSize)
        e.append(QByteArray(cbSize - e.size(), '\0'));
    return e;
}

QByteArray WaveFormatEx::toBytes() const {
    QByteArray out(FixedSize, '\0');
    char* p = out.data();
    qToLittleEndian<quint16>(wFormatTag, p);
    qToLittleEndian<quint16>(nChannels, p + 2);
    qToLittleEndian<quint32>(nSamplesPerSec, p + 4);
    qToLittleEndian<quint32>(nAvgBytesPerSec, p + 8);
    qToLittleEndian<quint16>(nBlockAlign, p + 12);
    qToLittleEndian<quint16>(wBitsPerSample, p + 14);
    qToLittleEndian<quint16>(cbSize, p + 16);
    out.append(extraBytes());
    return out;
}

WaveFormatEx WaveFormatEx::basic() const {
    WaveFormatEx f = *this;
    f.cbSize = 0;
    f.extra.clear();
    return f;
}

bool WaveFormatEx::isPlainPcm() const {
    if (wFormatTag != WAVE_FORMAT_PCM || nChannels == 0 || nSamplesPerSec == 0)
        return false;
    if (wBitsPerSample != 8 && wBitsPerSample != 16)
        return false;
    // Example: 2 channels of 16 bits give an alignment of 4, so 44100 samples a second need a byte
    // rate of 176400. The rate is compared in 64 bits so the product cannot overflow.
    const quint32 align = quint32(nChannels) * wBitsPerSample / 8;
    return nBlockAlign == align && nAvgBytesPerSec == quint64(align) * nSamplesPerSec;
}

WaveFormatEx pcmFormat(int channels, quint32 samplesPerSec, int bitsPerSample) {
    WaveFormatEx f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = quint16(channels);
    f.nSamplesPerSec = samplesPerSec;
    f.wBitsPerSample = quint16(bitsPerSample);
    f.nBlockAlign = quint16(channels * bitsPerSample / 8);
    // `cbSize` stays 0, so the record is the fixed part only.
    f.nAvgBytesPerSec = f.nBlockAlign * samplesPerSec;
    return f;
}

} // namespace audio
