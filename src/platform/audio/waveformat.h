#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace audio {

// Format tags of the wave formats the program knows by name or can play.
constexpr quint16 WAVE_FORMAT_PCM = 0x0001;
constexpr quint16 WAVE_FORMAT_ADPCM = 0x0002;
constexpr quint16 WAVE_FORMAT_ALAW = 0x0006;
constexpr quint16 WAVE_FORMAT_MULAW = 0x0007;
constexpr quint16 WAVE_FORMAT_IMA_ADPCM = 0x0011;
constexpr quint16 WAVE_FORMAT_GSM610 = 0x0031;

// The format record of a wave, as stored in its "fmt " chunk (little-endian): a fixed part of
// 18 bytes that every format shares, then cbSize bytes that belong to the format tag.
struct WaveFormatEx {
    static constexpr int FixedSize = 18;

    quint16 wFormatTag = 0;
    quint16 nChannels = 0;
    quint32 nSamplesPerSec = 0;
    quint32 nAvgBytesPerSec = 0;
    quint16 nBlockAlign = 0;
    quint16 wBitsPerSample = 0;
    quint16 cbSize = 0;
    // Whatever followed the fixed part where the record came from; it may be shorter or longer
    // than cbSize claims.
    QByteArray extra;

    // Reads a record from raw bytes; fields beyond the given bytes read as 0.
    static WaveFormatEx fromBytes(const char* data, qsizetype size);
    static WaveFormatEx fromBytes(const QByteArray& bytes) {
        return fromBytes(bytes.constData(), bytes.size());
    }
    // The record as written to a file: the fixed part and exactly cbSize extra bytes; extra
    // bytes that the record does not hold are written as 0.
    QByteArray toBytes() const;
    // The extra bytes that belong to the record: cbSize of them, missing ones as 0.
    QByteArray extraBytes() const;
    // The first 16 bytes of the record only: cbSize 0 and no extra bytes.
    WaveFormatEx basic() const;

    bool isPcm() const { return wFormatTag == WAVE_FORMAT_PCM; }
    // PCM with 8 or 16 bits, a consistent block alignment and byte rate.
    bool isPlainPcm() const;

    friend bool operator==(const WaveFormatEx& a, const WaveFormatEx& b) {
        return a.toBytes() == b.toBytes();
    }
};

// A plain PCM record.
WaveFormatEx pcmFormat(int channels, quint32 samplesPerSec, int bitsPerSample);

} // namespace audio
