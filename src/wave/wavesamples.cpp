#include "platform/compression/audiocompression.h"
#include "wave/waveutils.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using audio::WaveFormatEx;

namespace {

constexpr int kZeroLine8 = 128;

qint16 word(const uchar* p) {
    return qFromLittleEndian<qint16>(p);
}

} // namespace

bool SamplesEditable(const WaveFormatEx& format) {
    return format.wFormatTag == audio::WAVE_FORMAT_PCM &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16);
}

bool ReverseSampleOrder(void* buffer, quint32 size, const WaveFormatEx& format) {
    if (!SamplesEditable(format))
        return false;
    auto* p = static_cast<uchar*>(buffer);
    if (format.wBitsPerSample == 8) {
        std::reverse(p, p + size);
        return true;
    }
    // Swaps whole 2-byte samples from both ends inward: with size 6, count is 3, samples 0 and 2
    // swap, and the loop stops at sample 1. An odd trailing byte stays put.
    const quint32 count = size / 2;
    for (quint32 i = 0, j = count; i + 1 < j; ++i, --j) {
        std::swap(p[2 * i], p[2 * (j - 1)]);
        std::swap(p[2 * i + 1], p[2 * (j - 1) + 1]);
    }
    return true;
}

bool FillSilence(void* buffer, quint32 size, const WaveFormatEx& format) {
    if (!SamplesEditable(format))
        return false;
    std::memset(buffer, format.wBitsPerSample == 8 ? kZeroLine8 : 0, size);
    return true;
}

bool ScaleSamples(void* buffer, quint32 size, const WaveFormatEx& format, int percent) {
    if (!SamplesEditable(format))
        return false;
    auto* p = static_cast<uchar*>(buffer);
    // Adds percent of the sample to itself and clamps to ±limit. At +100 an 8-bit byte 200 (72
    // above the zero line) gives 144, clamped to 127 and stored as 255; at -100 every sample
    // becomes silence.
    const auto scaled = [percent](qint64 s, qint64 limit) {
        return std::clamp<qint64>(s + s * percent / 100, -limit, limit);
    };
    if (format.wBitsPerSample == 8) {
        for (quint32 i = 0; i < size; ++i)
            p[i] = uchar(scaled(qint64(p[i]) - kZeroLine8, 127) + kZeroLine8);
        return true;
    }
    for (quint32 i = 0; i + 1 < size; i += 2)
        qToLittleEndian<qint16>(qint16(scaled(word(p + i), 32767)), p + i);
    return true;
}

bool AverageMix(const TSampleBlock* inputs, int count, const WaveFormatEx& format, void* output,
                quint32 outputSize) {
    if (!SamplesEditable(format) || count < 1)
        return false;
    const bool eight = format.wBitsPerSample == 8;
    const quint32 samples = eight ? outputSize : outputSize / 2;
    // One 32-bit sum per output sample. An input shorter than the output adds nothing past its
    // end, but the sum is still divided by count, so with two inputs the tail of the longer one
    // comes out at half level.
    std::vector<qint32> sum(samples, 0);
    for (int k = 0; k < count; ++k) {
        const auto* in = static_cast<const uchar*>(inputs[k].data);
        if (eight) {
            const quint32 n = std::min(inputs[k].size, samples);
            for (quint32 i = 0; i < n; ++i)
                sum[i] += qint32(in[i]) - kZeroLine8;
        } else {
            const quint32 n = std::min(inputs[k].size / 2, samples);
            for (quint32 i = 0; i < n; ++i)
                sum[i] += word(in + 2 * i);
        }
    }
    auto* out = static_cast<uchar*>(output);
    if (eight) {
        for (quint32 i = 0; i < samples; ++i)
            out[i] = uchar(sum[i] / count + kZeroLine8);
    } else {
        for (quint32 i = 0; i < samples; ++i)
            qToLittleEndian<qint16>(qint16(sum[i] / count), out + 2 * i);
    }
    return true;
}

bool AcmConvert(const WaveFormatEx& sourceFormat, const void* source, quint32 sourceSize,
                const WaveFormatEx& targetFormat, QByteArray& target) {
    using namespace compression;
    target.clear();
    std::unique_ptr<ConversionStream> stream;
    if (ConversionStream::open(stream, sourceFormat, targetFormat) != ACM_OK)
        return false;
    // Asks how many target bytes sourceSize can need, converts everything in one call marked as
    // both start and end, then cuts the target to the bytes produced; a failure before the
    // conversion leaves it empty.
    quint32 room = 0;
    if (stream->size(sourceSize, ACM_STREAMSIZEF_SOURCE, room) != ACM_OK)
        return false;
    target.resize(qsizetype(room));
    StreamHeader header;
    header.src = static_cast<const char*>(source);
    header.srcLength = sourceSize;
    header.dst = target.data();
    header.dstLength = room;
    const bool ok = stream->convert(header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END) == ACM_OK;
    target.truncate(qsizetype(header.dstLengthUsed));
    return ok;
}
