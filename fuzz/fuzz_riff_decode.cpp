// A wave file as the player reads it: the RIFF chunks and the format, the length and the rate
// shown for it, and its samples read block by block and, for a compressed format, decoded to PCM.

#include "platform/compression/audiocompression.h"
#include "wave/wavestorage.h"
#include "wave/waveutils.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QBuffer file;
    file.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    file.open(QIODevice::ReadOnly);
    TWave wave;
    try {
        wave.LoadFromStream(&file);
    } catch (const std::exception&) {
        return 0;
    }
    if (!wave.BeginRead())
        return 0;
    const audio::WaveFormatEx format = *wave.WaveFormat();
    DescribeWaveFormat(format);
    KbitRateOf(format);
    wave.Length();
    BytesToMs(format, wave.DataSize());

    std::unique_ptr<compression::ConversionStream> decoder;
    if (!format.isPlainPcm() && compression::canDecode(format) && format.nChannels > 0 &&
        format.nChannels <= 8)
        compression::ConversionStream::open(decoder, format,
                                            audio::pcmFormat(format.nChannels, format.nSamplesPerSec, 16));
    // Blocks of a tenth of a second, as the player reads them, within bounds whatever the header says.
    const qint64 block =
        qBound<qint64>(qMax<qint64>(format.nBlockAlign, 1), MsToBufferBytes(format, 100), 1 << 16);
    QByteArray samples(block, '\0');
    QByteArray pcm;
    for (qint64 n; (n = wave.Read(samples.data(), block)) > 0;) {
        PeakPercentOf(samples.constData(), quint32(n), format);
        if (!decoder)
            continue;
        quint32 room = 0;
        if (decoder->size(quint32(n), compression::ACM_STREAMSIZEF_SOURCE, room) != compression::ACM_OK)
            break;
        pcm.resize(room);
        compression::StreamHeader sh;
        sh.src = samples.constData();
        sh.srcLength = quint32(n);
        sh.dst = pcm.data();
        sh.dstLength = room;
        if (decoder->convert(sh, compression::ACM_STREAMCONVERTF_BLOCKALIGN) != compression::ACM_OK)
            break;
    }
    wave.EndRead();
    return 0;
}
