/*
 * Reads and writes the RIFF WAVE header through a RiffIO handle laid on a seekable QIODevice, and
 * converts between milliseconds, bytes and bit rates of a WaveFormatEx record. It also names and
 * describes formats, measures the peak of 8- and 16-bit PCM, and maps the PCM presets to format
 * records and back. Reading descends from the RIFF form into "fmt " and then into "data", and
 * restores the handle's position. Writing leaves the "data" chunk open for the caller to fill and
 * ascend. A manual-reset event closes the file, with a wait that keeps serving the thread's Qt
 * event queue.
 */
#include "wave/waveutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QtEndian>

#include <chrono>

using audio::WaveFormatEx;

// DescribeWaveFormat indexes this only when nChannels is 1 or 2, so index 0 is never read there.
const char* const ChannelNames[3] = {"", "Mono", "Stereo"};

namespace {

// Indexed by FillPCMFormat's rateIndex; PresetToFormat reaches it as index / 4, one rate per group
// of four TPCMFormat presets.
constexpr quint32 kRateOfIndex[5] = {8000, 11025, 22050, 44100, 48000};

// A 128-bit product of two 64-bit values cannot overflow before the division.
__extension__ typedef unsigned __int128 Wide;

// a * b / c for non-negative values, rounded to the nearest integer (halves up).
qint64 mulDivRound(quint64 a, quint64 b, quint64 c) {
    if (c == 0)
        return 0;
    // Adding c / 2 before dividing rounds halves up: a=1, b=3, c=2 gives (3 + 1) / 2 = 2.
    const Wide q = (Wide(a) * b + c / 2) / c;
    // Results above INT64_MAX are clamped to it instead of wrapping negative.
    return q > Wide(INT64_MAX) ? INT64_MAX : qint64(q);
}

} // namespace

qint32 MulDiv(qint32 number, qint32 numerator, qint32 denominator) {
    if (denominator == 0)
        return -1;
    // Two 32-bit factors always fit in a 64-bit product, so only the final result can fall outside
    // 32 bits.
    const qint64 product = qint64(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    // Rounding is done on magnitudes and the sign is put back afterwards, so halves go away from
    // zero: MulDiv(-3, 1, 2) gives p=3, d=2, q=(3 + 1) / 2 = 2, result -2.
    const quint64 p = product < 0 ? quint64(-product) : quint64(product);
    const quint64 d = denominator < 0 ? quint64(-qint64(denominator)) : quint64(denominator);
    const quint64 q = (p + d / 2) / d;
    const qint64 result = negative ? -qint64(q) : qint64(q);
    if (result > INT32_MAX || result < INT32_MIN)
        return -1;
    return qint32(result);
}

std::unique_ptr<RiffIO> OpenMmioOnStream(QIODevice* stream) {
    if (!stream || !stream->isOpen() || stream->isSequential())
        return nullptr;
    auto io = std::make_unique<RiffIO>(stream);
    // The handle is made first and the stream is then rewound, so a stream that refuses seek(0)
    // yields no handle.
    if (!stream->seek(0))
        return nullptr;
    return io;
}

bool ReadWaveHeader(RiffIO& mmio, std::unique_ptr<WaveFormatEx>& format, quint32& dataSize,
                    quint32& dataOffset) {
    // Every exit path below seeks back to this position.
    const qint64 saved = mmio.Position();
    mmio.Seek(0, SEEK_ORIGIN_START);
    RiffChunk riff;
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    if (!mmio.Descend(riff, nullptr, MMIO_FINDRIFF)) {
        mmio.Seek(saved, SEEK_ORIGIN_START);
        return false;
    }
    // The caller's format is dropped only once a RIFF WAVE form exists; it stays empty unless both
    // chunks are found.
    format.reset();
    bool ok = false;
    RiffChunk fmt;
    fmt.ckid = StringToFourCC("fmt");
    const qint64 streamSize = mmio.Stream()->size();
    // The size check stops a corrupt fmt size from allocating or reading more than the stream
    // holds.
    if (mmio.Descend(fmt, &riff, MMIO_FINDCHUNK) && fmt.cksize >= 14 &&
        qint64(fmt.cksize) <= streamSize - fmt.dwDataOffset) {
        // The buffer is at least FixedSize bytes and zero-filled beyond what is read.
        QByteArray block(qMax<qint64>(fmt.cksize, WaveFormatEx::FixedSize), '\0');
        if (mmio.Read(block.data(), fmt.cksize) == qint64(fmt.cksize)) {
            auto record =
                std::make_unique<WaveFormatEx>(WaveFormatEx::fromBytes(block.constData(), fmt.cksize));
            RiffChunk data;
            data.ckid = StringToFourCC("data");
            // The search goes on after the fmt chunk (and its pad byte); a data chunk before it
            // is not found.
            if (mmio.Ascend(fmt) && mmio.Descend(data, &riff, MMIO_FINDCHUNK)) {
                dataSize = data.cksize;
                dataOffset = data.dwDataOffset;
                // The new record replaces format only after the data chunk has been found as well.
                format = std::move(record);
                ok = true;
            }
        }
    }
    mmio.Seek(saved, SEEK_ORIGIN_START);
    return ok;
}

bool ReadStreamWaveHeader(QIODevice* stream, std::unique_ptr<WaveFormatEx>& format, quint32& dataSize,
                          quint32& dataOffset) {
    // An empty stream fails here, before any handle is made.
    if (!stream || stream->size() == 0)
        return false;
    std::unique_ptr<RiffIO> io = OpenMmioOnStream(stream);
    if (!io)
        return false;
    return ReadWaveHeader(*io, format, dataSize, dataOffset);
}

bool WriteWaveHeader(RiffIO& mmio, const WaveFormatEx& format, RiffChunk& ckRIFF, RiffChunk& ckData) {
    // Fails unless the handle really lands at offset 0.
    if (mmio.Seek(0, SEEK_ORIGIN_START) != 0)
        return false;
    // Both chunk records are reset, so no sizes or offsets from an earlier wave carry over.
    ckRIFF = RiffChunk();
    ckRIFF.fccType = MakeFourCC('W', 'A', 'V', 'E');
    if (!mmio.CreateChunk(ckRIFF, MMIO_CREATERIFF))
        return false;
    RiffChunk fmt;
    fmt.ckid = StringToFourCC("fmt");
    if (!mmio.CreateChunk(fmt, 0))
        return false;
    const QByteArray record = format.toBytes();
    // Ascending fmt writes its real size and any pad byte, so the data chunk starts right after
    // it.
    if (mmio.Write(record) != record.size() || !mmio.Ascend(fmt))
        return false;
    ckData = RiffChunk();
    ckData.ckid = StringToFourCC("data");
    // The data chunk stays open; its size and the RIFF size are written only when the caller
    // ascends ckData and ckRIFF.
    return mmio.CreateChunk(ckData, 0);
}

qint64 WaveHeaderSize(const WaveFormatEx& format) {
    // The RIFF form's head and type, the fmt chunk with its pad byte, the data chunk's head.
    const qint64 record = format.toBytes().size();
    // A 16-byte record gives 12 + 8 + 16 + 0 + 8 = 44; a 17-byte one gives 46.
    return 12 + 8 + record + (record & 1) + 8;
}

qint64 MaxWaveDataBytes(qint64 dataOffset) {
    // The file's last usable byte is at 0xFFFFFFFF + 8; for dataOffset 44 that leaves 4294967259
    // bytes, trimmed to 4294967258 so a pad byte still fits.
    const qint64 room = 0xFFFFFFFFLL + 8 - dataOffset;
    return room - (room & 1);
}

std::unique_ptr<RiffIO> CreateWaveOnStream(QIODevice* stream, const WaveFormatEx& format, RiffChunk& ckRIFF,
                                           RiffChunk& ckData) {
    std::unique_ptr<RiffIO> io = OpenMmioOnStream(stream);
    // The stream is emptied only after a handle exists, so an unusable stream is left untouched.
    if (!io || !SetStreamSize(stream, 0))
        return nullptr;
    if (!WriteWaveHeader(*io, format, ckRIFF, ckData))
        return nullptr;
    return io;
}

qint64 MsToBufferBytes(const WaveFormatEx& format, quint32 ms) {
    // Stereo 16-bit at 11025 Hz (44100 B/s, block 4): 5 ms gives 220.5, rounded to 221, then
    // raised to 224.
    qint64 bytes = mulDivRound(ms, format.nAvgBytesPerSec, 1000);
    // A block alignment of 0 or 1 skips the modulo, so it can never divide by zero.
    if (format.nBlockAlign > 1 && bytes % format.nBlockAlign)
        bytes += format.nBlockAlign - bytes % format.nBlockAlign;
    return bytes;
}

qint64 MsToDataBytes(const WaveFormatEx& format, quint32 ms) {
    qint64 bytes = mulDivRound(format.nAvgBytesPerSec, ms, 1000);
    // The same 221 bytes drop to 220 here, a position on a block boundary.
    if (format.nBlockAlign > 1)
        bytes -= bytes % format.nBlockAlign;
    return bytes;
}

qint64 BytesToMs(const WaveFormatEx& format, qint64 bytes) {
    // A zero rate would divide by zero; a negative byte count has no duration.
    if (format.nAvgBytesPerSec == 0 || bytes <= 0)
        return 0;
    // 1000 bytes at 16000 B/s is 62.5 ms, rounded up to 63.
    return mulDivRound(1000, quint64(bytes), format.nAvgBytesPerSec);
}

qint32 KbitRateOf(const WaveFormatEx& format) {
    // Every field may hold anything a file says; the product is taken in 64 bits.
    const qint64 kbit =
        mulDivRound(format.nSamplesPerSec, quint64(format.nChannels) * format.wBitsPerSample, 1000);
    // 44100 Hz x 2 channels x 16 bits = 1411200, giving 1411.
    return kbit > INT32_MAX ? -1 : qint32(kbit);
}

// Unlisted tags give an empty string, and DescribeWaveFormat then writes no name prefix.
QString FormatTagName(quint16 formatTag) {
    switch (formatTag) {
    case 1:
        return QStringLiteral("PCM");
    case 2:
        return QStringLiteral("Microsoft ADPCM");
    case 3:
        return QStringLiteral("PCM IEEE");
    case 4:
        return QStringLiteral("VSELP");
    case 5:
        return QStringLiteral("CSVD");
    case 6:
        return QStringLiteral("A-Law");
    case 7:
        return QStringLiteral("u-Law");
    case 8:
        return QStringLiteral("DTS");
    case 17:
        return QStringLiteral("IMA ADPCM");
    case 49:
        return QStringLiteral("GSM 6.10");
    case 67:
        return QStringLiteral("Microsoft G.723.1");
    case 80:
        return QStringLiteral("MPEG");
    case 85:
        return QStringLiteral("MPEG Layer-3");
    default:
        return {};
    }
}

QString DescribeWaveFormat(const WaveFormatEx& format) {
    const double khz = format.nSamplesPerSec / 1000.0;
    // Only 1 or 2 channels use a word; any other count, 0 included, is printed as a number with
    // "Ch".
    const bool named = format.nChannels == 1 || format.nChannels == 2;
    QString text;
    // A bit depth of 0 drops the bits part: 44100 Hz stereo 16-bit PCM reads "PCM: 44.100 kHz, 16
    // Bit, Stereo".
    if (format.wBitsPerSample != 0) {
        text = named ? QString::asprintf("%.3f kHz, %d Bit, %s", khz, format.wBitsPerSample,
                                         ChannelNames[format.nChannels])
                     : QString::asprintf("%.3f kHz, %d Bit, %d Ch", khz, format.wBitsPerSample,
                                         format.nChannels);
    } else {
        text = named ? QString::asprintf("%.3f kHz, %s", khz, ChannelNames[format.nChannels])
                     : QString::asprintf("%.3f kHz, %d Ch", khz, format.nChannels);
    }
    const QString name = FormatTagName(format.wFormatTag);
    return name.isEmpty() ? text : name + QStringLiteral(": ") + text;
}

int PeakPercentOf(const void* buffer, quint32 size, const WaveFormatEx& format) {
    if (format.wFormatTag != audio::WAVE_FORMAT_PCM ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16))
        return -1;
    if (format.wBitsPerSample == 8) {
        const auto* p = static_cast<const quint8*>(buffer);
        int m = 0;
        for (quint32 i = 0; i < size; ++i)
            m = qMax<int>(m, p[i]);
        // 8-bit samples sit around 128, so the byte 255 gives (255 - 128) * 100 / 127 = 100; bytes
        // up to 128 give 0.
        return m >= 128 ? (m - 128) * 100 / 127 : 0;
    }
    const auto* p = static_cast<const uchar*>(buffer);
    int m = 0;
    // Negative samples never raise m above its start of 0, and an odd last byte is skipped; 16384
    // gives 50.
    for (quint32 i = 0; i + 1 < size; i += 2)
        m = qMax<int>(m, qFromLittleEndian<qint16>(p + i));
    return m * 100 / 32767;
}

void FillPCMFormat(WaveFormatEx& format, int channels, int rateIndex, int bits) {
    // The record is reset first, so no field of the earlier format survives.
    format = WaveFormatEx();
    format.wFormatTag = audio::WAVE_FORMAT_PCM;
    format.nChannels = quint16(channels);
    // An out-of-range rateIndex is clamped to 8000 or 48000 Hz instead of indexing past the table.
    format.nSamplesPerSec = kRateOfIndex[qBound(0, rateIndex, 4)];
    format.wBitsPerSample = quint16(bits);
    // Stereo 16-bit gives 2 * 16 / 8 = 4 bytes per block; at 48000 Hz that is 192000 B/s.
    format.nBlockAlign = quint16(MulDiv(channels, bits, 8));
    format.nAvgBytesPerSec = quint32(format.nBlockAlign) * format.nSamplesPerSec;
    format.cbSize = 0;
}

void PresetToFormat(WaveFormatEx& format, TPCMFormat preset) {
    if (preset <= nonePCM || preset > Stereo16bit48000Hz)
        return;
    const int index = preset - 1;
    const int kind = index % 4;
    // Within each rate group, kind 0 is mono 8-bit, 1 stereo 8-bit, 2 mono 16-bit and 3 stereo
    // 16-bit: Stereo16bit44100Hz (16) gives index 15, kind 3, rate index 3.
    FillPCMFormat(format, kind % 2 ? 2 : 1, index / 4, kind < 2 ? 8 : 16);
}

TPCMFormat FormatToPreset(const WaveFormatEx& format) {
    if (format.wFormatTag != audio::WAVE_FORMAT_PCM)
        return nonePCM;
    // Tries each preset in turn and compares only channels, rate and bits, so block alignment and
    // byte rate play no part in the match.
    for (int p = Mono8Bit8000Hz; p <= Stereo16bit48000Hz; ++p) {
        WaveFormatEx f;
        PresetToFormat(f, TPCMFormat(p));
        if (f.nChannels == format.nChannels && f.nSamplesPerSec == format.nSamplesPerSec &&
            f.wBitsPerSample == format.wBitsPerSample)
            return TPCMFormat(p);
    }
    return nonePCM;
}

void TWaitableEvent::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    // Waiters are woken after the lock is released; the event stays set until Reset, so every
    // present and later wait succeeds.
    m_cv.notify_all();
}

void TWaitableEvent::Reset() {
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool TWaitableEvent::IsSet() {
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool TWaitableEvent::Wait(int ms) {
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wakeups and an event set before the wait began; at timeout it
    // returns the flag's current value.
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_set; });
}

quint32 WaitPumpingMessages(TWaitableEvent* handle, quint32 timeout) {
    if (!handle)
        return WAIT_FAILED;
    // Posted events are served in slices; between them the thread sleeps on the event itself.
    constexpr int kSliceMs = 2;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // An event that is already set returns before any events are served.
        if (handle->IsSet())
            return WAIT_OBJECT_0;
        // With no application object, no events are served and the loop only waits on the event.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const qint64 elapsed = clock.elapsed();
        if (timeout != INFINITE && elapsed >= qint64(timeout))
            return handle->IsSet() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        // An INFINITE wait repeats 2 ms slices without end; a finite one shortens the last slice,
        // for example to 1 ms when 1 ms is left.
        const qint64 remaining = timeout == INFINITE ? kSliceMs : qMin<qint64>(kSliceMs, timeout - elapsed);
        if (handle->Wait(int(remaining)))
            return WAIT_OBJECT_0;
    }
}
