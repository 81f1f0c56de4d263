#pragma once

#include "platform/audio/waveformat.h"

#include <QByteArray>

#include <memory>

// Conversion of wave data between formats: decoding of the compressed WAV formats (A-law, u-law,
// IMA ADPCM, MS ADPCM, GSM 6.10), PCM word size, channel count and sample rate, and encoding into
// the compressed formats. A stream keeps its state between calls, so a long recording may be
// converted piece by piece.
namespace compression {

using audio::WaveFormatEx;
using Result = quint32;

constexpr Result ACM_OK = 0;
constexpr Result ACMERR_INVALPARAM = 11;
constexpr Result ACMERR_NOTPOSSIBLE = 512;

// Flags of ConversionStream::size.
constexpr quint32 ACM_STREAMSIZEF_SOURCE = 0x0;
constexpr quint32 ACM_STREAMSIZEF_DESTINATION = 0x1;
// Flags of ConversionStream::convert.
constexpr quint32 ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
constexpr quint32 ACM_STREAMCONVERTF_START = 0x10;
constexpr quint32 ACM_STREAMCONVERTF_END = 0x20;
// Flags of suggestFormat: which fields of the target record are fixed by the caller.
constexpr quint32 ACM_FORMATSUGGESTF_WFORMATTAG = 0x10000;
constexpr quint32 ACM_FORMATSUGGESTF_NCHANNELS = 0x20000;
constexpr quint32 ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x40000;
constexpr quint32 ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x80000;

// One conversion call: the source bytes offered and the room for the result. The stream reports
// how many source bytes it took (whole blocks only) and how many target bytes it produced.
struct StreamHeader {
    const char* src = nullptr;
    quint32 srcLength = 0;
    quint32 srcLengthUsed = 0;
    char* dst = nullptr;
    quint32 dstLength = 0;
    quint32 dstLengthUsed = 0;
};

// Frames (samples of every channel) that one block of the format holds; 0 for a format that
// cannot be converted.
quint32 samplesPerBlock(const WaveFormatEx& format);
// Whether the format is one that a stream can read.
bool canDecode(const WaveFormatEx& format);

class ConversionStream {
public:
    ~ConversionStream();
    ConversionStream(const ConversionStream&) = delete;
    ConversionStream& operator=(const ConversionStream&) = delete;

    // Opens a stream from src to dst; ACMERR_NOTPOSSIBLE when there is no conversion path.
    static Result open(std::unique_ptr<ConversionStream>& stream, const WaveFormatEx& src,
                       const WaveFormatEx& dst);

    // The room a conversion needs: from a source byte count (ACM_STREAMSIZEF_SOURCE) the largest
    // target size it can produce, from a target size (ACM_STREAMSIZEF_DESTINATION) the source
    // bytes that fill it at most.
    Result size(quint32 bytes, quint32 flags, quint32& result) const;

    // Converts the header's source bytes. START forgets earlier input; END flushes everything
    // still held (a trailing partial block of a compressed source is dropped). Output that
    // does not fit the target room is kept for the next call.
    Result convert(StreamHeader& header, quint32 flags);

    const WaveFormatEx& source() const { return m_src; }
    const WaveFormatEx& target() const { return m_dst; }

private:
    ConversionStream(const WaveFormatEx& src, const WaveFormatEx& dst);
    struct Pipeline;

    WaveFormatEx m_src;
    WaveFormatEx m_dst;
    std::unique_ptr<Pipeline> m_pipe;
};

// Completes dst into a format that src can be converted to. The flags say which of dst's tag,
// channel count, rate and bits are fixed; every other field is chosen (PCM of the source's
// channels and rate, 16 bits for a compressed source).
Result suggestFormat(const WaveFormatEx& src, WaveFormatEx& dst, quint32 flags);

} // namespace compression
