// Comparison, editing and format conversion of a wave.
#include "platform/compression/audiocompression.h"
#include "wave/wavestorage.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using audio::WaveFormatEx;

namespace {

// Samples taken from a wave; given back without writing them when the scope ends, unless they
// were given back before.
class Samples {
public:
    // ok() records whether AcquireSamples succeeded; data() is of use only when it did.
    Samples(TWaveStreamAdapter& wave, bool copy) : m_wave(wave) { m_ok = wave.AcquireSamples(m_data, copy); }
    // Whenever m_data is still set at scope end, the samples are released with write-back off, so
    // edits made to them are not stored.
    ~Samples() {
        if (m_data)
            m_wave.ReleaseSamples(m_data, false);
    }
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;

    bool ok() const { return m_ok; }
    char* data() const { return m_data; }
    // Invert and ChangeVolume pass whether their edit succeeded, so a failed edit is not written
    // back.
    bool release(bool writeBack) { return m_wave.ReleaseSamples(m_data, writeBack); }

private:
    TWaveStreamAdapter& m_wave;
    char* m_data = nullptr;
    bool m_ok = false;
};

// Ends a rewrite that an exception cuts short.
class RewriteGuard {
public:
    explicit RewriteGuard(TWaveStreamAdapter& wave) : m_wave(wave) {}
    // Runs EndRewrite only while the wave is still in wssWriting, which is the case when Write
    // throws between BeginRewrite and EndRewrite.
    ~RewriteGuard() {
        if (m_wave.State() == wssWriting)
            m_wave.EndRewrite();
    }
    RewriteGuard(const RewriteGuard&) = delete;
    RewriteGuard& operator=(const RewriteGuard&) = delete;

private:
    TWaveStreamAdapter& m_wave;
};

// Whether a wave is the target itself, or another adapter on the target's stream: it cannot be a
// source of the target's rewrite.
bool isTarget(const TWaveStreamAdapter& wave, const TWaveStreamAdapter& target) {
    // Comparing Stream() also catches two adapters over one device, whose samples the rewrite
    // would overwrite while they are being read.
    return &wave == &target || wave.Stream() == target.Stream();
}

// The samples of every wave, all of them taken before the target is rewritten; false when a wave
// is the target or its samples cannot be taken.
bool takeSamples(const QList<TWaveStreamAdapter*>& waves, const TWaveStreamAdapter& target,
                 std::vector<std::unique_ptr<Samples>>& taken) {
    // A null entry or the target ends the whole list with false. Samples already taken stay in the
    // vector and go back when the caller's vector is destroyed.
    for (TWaveStreamAdapter* wave : waves) {
        if (!wave || isTarget(*wave, target))
            return false;
        // A Samples whose acquisition failed is still stored, so its destructor runs with the
        // others.
        taken.push_back(std::make_unique<Samples>(*wave, false));
        if (!taken.back()->ok())
            return false;
    }
    return true;
}

// Whether a wave of the format can hold size sample bytes.
bool fitsInWave(const WaveFormatEx& format, qint64 size) {
    return size <= MaxWaveDataBytes(WaveHeaderSize(format));
}

// The format of the first wave of a list; none when there is none.
const WaveFormatEx* firstFormat(const QList<TWaveStreamAdapter*>& waves) {
    return waves.isEmpty() || !waves.first() ? nullptr : waves.first()->WaveFormat();
}

} // namespace

// Converts the millisecond range to byte offsets and clamps both ends to DataSize. For example,
// with 1000 data bytes, a position mapping to 900 and a length mapping to 300 give 900..1000. A
// length of 0, a position at or past Length(), or a range that is empty after clamping gives
// false.
bool TWaveStreamAdapter::dataRange(TWaveStreamAdapter& wave, quint32 position, quint32 length, qint64& start,
                                   qint64& end) {
    if (!wave.Valid() || length == 0 || qint64(position) >= wave.Length())
        return false;
    const qint64 size = wave.DataSize();
    start = qMin(wave.MsToDataOffset(position), size);
    end = qMin(start + wave.MsToDataOffset(length), size);
    return end > start;
}

// Returns the bytes written, or -1 when the data does not fit the format, BeginRewrite fails or
// EndRewrite fails.
qint64 TWaveStreamAdapter::rewriteWith(const WaveFormatEx& format, const char* data, qint64 size) {
    if (!fitsInWave(format, size) || !BeginRewrite(format))
        return -1;
    RewriteGuard guard(*this);
    const qint64 written = Write(data, size);
    // A wave whose sizes could not be written is no result.
    return EndRewrite() ? written : -1;
}

// Builds the data with count zero bytes opened at offset, or with -count bytes removed there when
// count is negative. With 10 bytes and offset 4, count -3 gives tail 7 and a 7-byte result of
// bytes 0..3 then 7..9. Count 5 gives 15 bytes: 0..3, five zeros, then 4..9.
bool TWaveStreamAdapter::resizedData(qint64 offset, qint64 count, QByteArray& result) {
    const qint64 size = DataSize();
    Samples own(*this, true);
    // An empty wave needs no samples; the result is then count zero bytes.
    if (size > 0 && !own.ok())
        return false;
    const qint64 tail = count < 0 ? offset - count : offset;
    result = QByteArray(size + count, '\0');
    if (size > 0) {
        std::memcpy(result.data(), own.data(), size_t(offset));
        std::memcpy(result.data() + offset + qMax<qint64>(count, 0), own.data() + tail, size_t(size - tail));
    }
    return true;
}

bool TWaveStreamAdapter::Equals(TWaveStreamAdapter& other) {
    if (!SameFormat(other) || DataSize() != other.DataSize())
        return false;
    // Two empty waves of the same format are equal without taking samples.
    if (DataSize() == 0)
        return true;
    Samples mine(*this, false);
    Samples theirs(other, false);
    return mine.ok() && theirs.ok() && std::memcmp(mine.data(), theirs.data(), DataSize()) == 0;
}

bool TWaveStreamAdapter::SameFormat(TWaveStreamAdapter& other) {
    return SameWaveFormat(other.WaveFormat());
}

bool TWaveStreamAdapter::SameWaveFormat(const WaveFormatEx* format) {
    const WaveFormatEx* own = WaveFormat();
    // A missing format on either side gives false, so two waves without a format never compare
    // equal.
    return own && format && own->cbSize == format->cbSize && own->toBytes() == format->toBytes();
}

void TWaveStreamAdapter::Crop() {
    // Nothing is cut from a stream that holds no wave or one being written, and a data chunk that
    // claims more than the stream holds does not make it grow.
    if (!ParseIfModified())
        return;
    // End of the data chunk; the stream is only ever shrunk to it.
    const qint64 end = qint64(fDataOffset) + fDataSize;
    if (end < fStream->size())
        SetStreamSize(fStream, end);
}

bool TWaveStreamAdapter::Invert() {
    Samples samples(*this, false);
    if (!samples.ok())
        return false;
    const bool ok = ReverseSampleOrder(samples.data(), fDataSize, *fWaveFormat);
    // true only when both the edit and the release with write-back succeed.
    return samples.release(ok) && ok;
}

bool TWaveStreamAdapter::ChangeVolume(int percent) {
    Samples samples(*this, false);
    if (!samples.ok())
        return false;
    const bool ok = ScaleSamples(samples.data(), fDataSize, *fWaveFormat, percent);
    return samples.release(ok) && ok;
}

bool TWaveStreamAdapter::ConvertTo(const WaveFormatEx& format) {
    // A wave already in the requested format counts as converted without being touched.
    if (SameWaveFormat(&format))
        return true;
    QByteArray converted;
    {
        Samples samples(*this, false);
        if (!samples.ok())
            return false;
        const WaveFormatEx source = *fWaveFormat;
        bool ok = AcmConvert(source, samples.data(), fDataSize, format, converted);
        if (!ok) {
            // No direct path: through PCM of the source's channels and rate.
            using namespace compression;
            WaveFormatEx pcm;
            pcm.wFormatTag = audio::WAVE_FORMAT_PCM;
            pcm.nChannels = source.nChannels;
            pcm.nSamplesPerSec = source.nSamplesPerSec;
            QByteArray middle;
            // The suggest flags fix tag, channels and rate, and the call fills in the other PCM
            // fields; then source to PCM, and PCM to the target.
            ok = suggestFormat(source, pcm,
                               ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                   ACM_FORMATSUGGESTF_NSAMPLESPERSEC) == ACM_OK &&
                 AcmConvert(source, samples.data(), fDataSize, pcm, middle) &&
                 AcmConvert(pcm, middle.constData(), quint32(middle.size()), format, converted);
        }
        // An empty result counts as a failed conversion.
        if (!ok || converted.isEmpty())
            return false;
    }
    // Succeeds only when every converted byte was written.
    return rewriteWith(format, converted.constData(), converted.size()) == converted.size();
}

bool TWaveStreamAdapter::ConvertToPCM(TPCMFormat format) {
    if (format == nonePCM)
        return false;
    WaveFormatEx record;
    PresetToFormat(record, format);
    return ConvertTo(record);
}

// Replaces this wave with a range of the source, in the source's format; the source may not be
// this wave or share its stream.
bool TWaveStreamAdapter::Copy(TWaveStreamAdapter& source, quint32 position, quint32 length) {
    qint64 start = 0;
    qint64 end = 0;
    if (isTarget(source, *this) || !dataRange(source, position, length, start, end) ||
        !fitsInWave(*source.WaveFormat(), end - start))
        return false;
    Samples samples(source, false);
    if (!samples.ok())
        return false;
    const WaveFormatEx format = *source.WaveFormat();
    // The range is never empty here, so a result of 0 or -1 means the rewrite failed.
    return rewriteWith(format, samples.data() + start, end - start) > 0;
}

// Keeps only the range of this wave, rewritten in its own format from its own samples.
bool TWaveStreamAdapter::Sub(quint32 position, quint32 length) {
    qint64 start = 0;
    qint64 end = 0;
    if (!dataRange(*this, position, length, start, end) || !fitsInWave(*fWaveFormat, end - start))
        return false;
    Samples own(*this, true);
    if (!own.ok())
        return false;
    const WaveFormatEx format = *fWaveFormat;
    return rewriteWith(format, own.data() + start, end - start) > 0;
}

bool TWaveStreamAdapter::Delete(quint32 position, quint32 length) {
    qint64 start = 0;
    qint64 end = 0;
    QByteArray rest;
    // The negative count start - end removes the range: start 100 and end 160 give -60, so 60
    // bytes go from offset 100.
    if (!dataRange(*this, position, length, start, end) || !resizedData(start, start - end, rest))
        return false;
    const WaveFormatEx format = *fWaveFormat;
    return rewriteWith(format, rest.constData(), rest.size()) > 0;
}

bool TWaveStreamAdapter::Insert(quint32 position, TWaveStreamAdapter& source) {
    // Both waves must share a format, and the joined size must fit one wave.
    if (!SameFormat(source) || !fitsInWave(*fWaveFormat, qint64(fDataSize) + source.DataSize()))
        return false;
    // A position past the end clamps to the end, so the source is appended.
    const qint64 point = qMin<qint64>(MsToDataOffset(position), fDataSize);
    QByteArray joined;
    {
        // The source may be this wave: its samples are given back before the rewrite.
        Samples theirs(source, false);
        const qint64 count = source.DataSize();
        if (!theirs.ok() || !resizedData(point, count, joined))
            return false;
        // Fills the gap resizedData opened at point with the source's bytes.
        std::memcpy(joined.data() + point, theirs.data(), size_t(count));
    }
    const WaveFormatEx format = *fWaveFormat;
    return rewriteWith(format, joined.constData(), joined.size()) > 0;
}

bool TWaveStreamAdapter::InsertSilence(quint32 position, quint32 length) {
    if (!Valid() || length == 0)
        return false;
    const qint64 point = qMin<qint64>(MsToDataOffset(position), fDataSize);
    // A short length can map to 0 bytes, which the check below refuses.
    const qint64 count = MsToDataOffset(length);
    QByteArray joined;
    if (count <= 0 || !fitsInWave(*fWaveFormat, fDataSize + count) || !resizedData(point, count, joined) ||
        !FillSilence(joined.data() + point, quint32(count), *fWaveFormat))
        return false;
    const WaveFormatEx format = *fWaveFormat;
    return rewriteWith(format, joined.constData(), joined.size()) > 0;
}

bool TWaveStreamAdapter::TrimStart(quint32 length) {
    return Delete(0, length);
}

bool TWaveStreamAdapter::TrimEnd(quint32 length) {
    const qint64 total = Length();
    // A length beyond the wave is clamped: total 5000 and length 8000 give Delete(0, 5000), which
    // removes everything.
    const qint64 count = qMin<qint64>(length, total);
    return Delete(quint32(total - count), quint32(count));
}

bool TWaveStreamAdapter::Concat(const QList<TWaveStreamAdapter*>& waves, quint32 gap) {
    // The output takes the first wave's format; the other formats are not compared.
    const WaveFormatEx* first = firstFormat(waves);
    if (!first)
        return false;
    const WaveFormatEx format = *first;
    // A gap in a format that cannot be silenced is left out. The size is summed before anything
    // is taken, each step within the limit, so that no sum can overflow.
    const qint64 gapSize =
        gap > 0 && waves.size() > 1 && SamplesEditable(format) ? MsToDataBytes(format, gap) : 0;
    qint64 total = 0;
    for (qsizetype i = 0; i < waves.size(); ++i) {
        // A null entry counts as 0 here; takeSamples rejects it below.
        total += (i > 0 ? gapSize : 0) + (waves[i] ? waves[i]->DataSize() : 0);
        if (!fitsInWave(format, total))
            return false;
    }
    std::vector<std::unique_ptr<Samples>> taken;
    if (!takeSamples(waves, *this, taken))
        return false;
    // The silence is built once and written between consecutive waves.
    QByteArray silence(gapSize, '\0');
    if (!silence.isEmpty())
        FillSilence(silence.data(), quint32(silence.size()), format);
    if (!BeginRewrite(format))
        return false;
    RewriteGuard guard(*this);
    bool ok = true;
    // Stops at the first failed write; EndRewrite still runs, so the rewrite is always ended.
    for (qsizetype i = 0; ok && i < waves.size(); ++i) {
        if (i > 0 && !silence.isEmpty())
            ok = Write(silence.constData(), silence.size()) == silence.size();
        const qint64 size = waves[i]->DataSize();
        ok = ok && Write(taken[size_t(i)]->data(), size) == size;
    }
    const bool ended = EndRewrite();
    return ok && ended;
}

// Every wave must have the first wave's format and fit one wave on its own. The result is as long
// as the longest wave.
bool TWaveStreamAdapter::Mix(const QList<TWaveStreamAdapter*>& waves) {
    const WaveFormatEx* first = firstFormat(waves);
    if (!first)
        return false;
    const WaveFormatEx format = *first;
    for (TWaveStreamAdapter* wave : waves)
        if (!wave || !wave->SameWaveFormat(&format) || !fitsInWave(format, wave->DataSize()))
            return false;
    QByteArray mixed;
    {
        std::vector<std::unique_ptr<Samples>> taken;
        if (!takeSamples(waves, *this, taken))
            return false;
        std::vector<TSampleBlock> blocks;
        quint32 longest = 0;
        for (qsizetype i = 0; i < waves.size(); ++i) {
            // Each block pairs a wave's samples with its own data size, so shorter waves end
            // before the longest one.
            blocks.push_back({taken[size_t(i)]->data(), waves[i]->DataSize()});
            longest = std::max(longest, waves[i]->DataSize());
        }
        // Zero-filled output of the longest size, handed with the blocks to AverageMix.
        mixed = QByteArray(qsizetype(longest), '\0');
        if (!AverageMix(blocks.data(), int(blocks.size()), format, mixed.data(), longest))
            return false;
    }
    // The samples were given back when the block above ended, before this wave is rewritten.
    return rewriteWith(format, mixed.constData(), mixed.size()) == mixed.size();
}
