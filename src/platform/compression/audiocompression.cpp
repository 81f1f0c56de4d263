/*
 * Converts WAV audio from one format to another through a chain of stages: a decoder, a channel
 * mapping, a rate converter and an encoder. The decoder turns source bytes into interleaved float
 * frames. PCM is decoded directly; the compressed formats are decoded by libsndfile from a WAV
 * file built in memory. The soxr converter changes the rate when the two rates differ. The encoder
 * writes PCM directly, or lets libsndfile write an in-memory WAV and hands out the bytes of its
 * data chunk. ConversionStream::convert drives one pass through the chain per call and keeps
 * encoded bytes that did not fit the caller's buffer for the next call. The START flag clears
 * every stage; the END flag flushes the stages and then resets them.
 */
#include "platform/compression/audiocompression.h"

#include <QtEndian>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace compression {

using namespace audio;

namespace {

// A WAV that is fed piece by piece claims a data chunk larger than it will ever be: as large as
// libsndfile takes, with a frame count that stays well inside its 32-bit arithmetic.
constexpr qint64 kOpenEndedDataSize = 0x7FFF0000;
constexpr qint64 kOpenEndedFrames = 0x3FFFFFFF;
// Input frames handed to the rate converter at a time.
constexpr size_t kResampleSliceFrames = 16384;

// Maps a WAV format tag to the libsndfile subtype that reads and writes it. Returning 0 means
// libsndfile is not used for that tag, and decodable and openWriter both treat 0 as "cannot
// convert".
int sndfileSubtype(quint16 tag) {
    switch (tag) {
    case WAVE_FORMAT_ALAW:
        return SF_FORMAT_ALAW;
    case WAVE_FORMAT_MULAW:
        return SF_FORMAT_ULAW;
    case WAVE_FORMAT_IMA_ADPCM:
        return SF_FORMAT_IMA_ADPCM;
    case WAVE_FORMAT_ADPCM:
        return SF_FORMAT_MS_ADPCM;
    case WAVE_FORMAT_GSM610:
        return SF_FORMAT_GSM610;
    default:
        return 0;
    }
}

// Reads the index-th little-endian 16-bit word of the format's extra bytes. For example, index 0
// needs at least 2 extra bytes. A missing word reads as 0, so callers treat 0 as "not given".
quint16 extraWord(const WaveFormatEx& f, int index) {
    const QByteArray e = f.extraBytes();
    if (e.size() < (index + 1) * 2)
        return 0;
    return qFromLittleEndian<quint16>(e.constData() + index * 2);
}

// A WAV file held in memory, read or written by libsndfile through its virtual I/O. Bytes before
// `base` have been dropped once they were read.
struct VirtualFile {
    // File content from absolute offset `base` onward; offsets in the other fields are absolute,
    // and subtracting `base` gives an index into this array.
    QByteArray bytes;
    qint64 base = 0;
    // The size reported to libsndfile. When decoding, it is the claimed size of the whole file and
    // can exceed what `bytes` holds.
    qint64 length = 0;
    qint64 pos = 0;

    static sf_count_t getLength(void* user) { return static_cast<VirtualFile*>(user)->length; }
    // Refuses any position before `base`, because those bytes are gone. Positions beyond the held
    // bytes are accepted, and reads there return nothing.
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        auto* f = static_cast<VirtualFile*>(user);
        const qint64 origin = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->length : 0;
        if (origin + offset < f->base)
            return -1;
        f->pos = origin + offset;
        return f->pos;
    }
    // Copies only bytes that are held. At the end of what has arrived so far, this is a short read
    // (possibly 0 bytes), and libsndfile sees its data stop there.
    static sf_count_t read(void* ptr, sf_count_t count, void* user) {
        auto* f = static_cast<VirtualFile*>(user);
        const qint64 end = f->base + f->bytes.size();
        const qint64 n = qMax<qint64>(0, qMin<qint64>(qint64(count), end - f->pos));
        if (n > 0)
            std::memcpy(ptr, f->bytes.constData() + (f->pos - f->base), size_t(n));
        f->pos += n;
        return n;
    }
    // Grows the buffer so that the write fits at the current position. `length` follows the
    // furthest byte written, so libsndfile can seek back to rewrite its header.
    static sf_count_t write(const void* ptr, sf_count_t count, void* user) {
        auto* f = static_cast<VirtualFile*>(user);
        const qint64 at = f->pos - f->base;
        if (at + count > f->bytes.size())
            f->bytes.resize(at + count);
        std::memcpy(f->bytes.data() + at, ptr, size_t(count));
        f->pos += count;
        f->length = qMax(f->length, f->pos);
        return count;
    }
    static sf_count_t tell(void* user) { return static_cast<VirtualFile*>(user)->pos; }

    // The callbacks receive the VirtualFile as their user pointer, so that object must stay alive
    // and in place for as long as the SNDFILE opened with it.
    static SF_VIRTUAL_IO io() {
        SF_VIRTUAL_IO v;
        v.get_filelen = &VirtualFile::getLength;
        v.seek = &VirtualFile::seek;
        v.read = &VirtualFile::read;
        v.write = &VirtualFile::write;
        v.tell = &VirtualFile::tell;
        return v;
    }
};

// Appends an 8-byte chunk header: the four-character id, then the size as a 32-bit little-endian
// value.
void appendTag(QByteArray& out, const char* id, quint32 size) {
    out.append(id, 4);
    char le[4];
    qToLittleEndian<quint32>(size, le);
    out.append(le, 4);
}

// The head of a WAV file holding `format`, up to the first byte of a data chunk of dataSize bytes.
QByteArray wavHead(const WaveFormatEx& format, qint64 dataSize) {
    const QByteArray fmt = format.toBytes();
    QByteArray head;
    // The RIFF size counts "WAVE" (4), the fmt header (8), the fmt body padded to an even length,
    // the data header (8) and the data. For example, a 16-byte fmt with 1000 data bytes gives
    // 4+8+16+0+8+1000 = 1036.
    appendTag(head, "RIFF", quint32(4 + 8 + fmt.size() + (fmt.size() & 1) + 8 + dataSize));
    head.append("WAVE", 4);
    appendTag(head, "fmt ", quint32(fmt.size()));
    head.append(fmt);
    if (fmt.size() & 1)
        head.append('\0');
    appendTag(head, "data", quint32(dataSize));
    return head;
}

// Finds the format record and the data chunk of a WAV in memory.
bool parseWav(const QByteArray& file, WaveFormatEx* format, qint64* dataOffset, qint64* dataSize) {
    // A file needs at least the 12-byte RIFF/WAVE preamble; anything else is rejected.
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return false;
    bool haveFmt = false;
    qint64 pos = 12;
    // Walks the chunks, each an 8-byte header followed by a body padded to even length. The fmt
    // body is clamped to the bytes present, but the data size is taken from its header as written.
    // The walk succeeds only if a fmt chunk came before the data chunk.
    while (pos + 8 <= file.size()) {
        const QByteArray id = file.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + pos + 4);
        if (id == "fmt ") {
            if (format)
                *format = WaveFormatEx::fromBytes(file.constData() + pos + 8,
                                                  qMin<qint64>(size, file.size() - pos - 8));
            haveFmt = true;
        } else if (id == "data") {
            if (dataOffset)
                *dataOffset = pos + 8;
            if (dataSize)
                *dataSize = size;
            return haveFmt;
        }
        pos += 8 + size + (size & 1);
    }
    return false;
}

// ---- decoders: source bytes to interleaved float frames ----

class Decoder {
public:
    virtual ~Decoder() = default;
    // Takes whole blocks of the source; returns the bytes taken.
    virtual quint32 feed(const char* data, quint32 size) = 0;
    // Decodes everything that whole blocks fed so far hold.
    virtual void decode(std::vector<float>& out, bool end) = 0;
    // Drops every byte and decoder state held, so the next feed begins a new stream.
    virtual void restart() = 0;
};

// 8-bit samples are unsigned, centred on 128; every other bit depth takes the 16-bit signed
// little-endian path.
class PcmDecoder : public Decoder {
public:
    explicit PcmDecoder(const WaveFormatEx& f) : m_bits(f.wBitsPerSample), m_align(f.nBlockAlign) {}
    quint32 feed(const char* data, quint32 size) override {
        // Only whole blocks are taken; the caller keeps the rest. For example, with nBlockAlign 4
        // and size 10, 8 bytes are taken.
        const quint32 n = size - size % m_align;
        const auto* p = reinterpret_cast<const uchar*>(data);
        const size_t at = m_samples.size();
        if (m_bits == 8) {
            m_samples.resize(at + n);
            for (quint32 i = 0; i < n; ++i)
                m_samples[at + i] = (float(p[i]) - 128.0f) / 128.0f;
        } else {
            m_samples.resize(at + n / 2);
            for (quint32 i = 0; i < n / 2; ++i)
                m_samples[at + i] = float(qFromLittleEndian<qint16>(p + 2 * i)) / 32768.0f;
        }
        return n;
    }
    // PCM holds nothing back, so the end flag changes nothing here.
    void decode(std::vector<float>& out, bool) override {
        out.insert(out.end(), m_samples.begin(), m_samples.end());
        m_samples.clear();
    }
    void restart() override { m_samples.clear(); }

private:
    int m_bits;
    quint32 m_align;
    std::vector<float> m_samples;
};

// Compressed WAV data decoded by libsndfile from a WAV file that grows in memory as blocks come.
// The file is opened once the first whole block is there, because the codecs decode their first
// block while opening.
class SndfileDecoder : public Decoder {
public:
    explicit SndfileDecoder(const WaveFormatEx& f) : m_format(f), m_spb(samplesPerBlock(f)) {}
    ~SndfileDecoder() override { close(); }

    quint32 feed(const char* data, quint32 size) override {
        // Whole blocks only; they wait in m_pending until the next decode appends them to the
        // in-memory file.
        const quint32 n = size - size % m_format.nBlockAlign;
        m_pending.append(data, n);
        return n;
    }

    void decode(std::vector<float>& out, bool end) override {
        // The file is opened on the first decode that has data, so the codec's first block is
        // already there when sf_open_virtual reads it.
        if (!m_sf) {
            if (m_pending.isEmpty())
                return;
            m_file = VirtualFile();
            // A stream that is converted in one call is described with its true size; a stream
            // fed piece by piece claims a data chunk larger than it will ever be.
            const qint64 claimed =
                end ? m_pending.size()
                    : qMin(kOpenEndedDataSize / m_format.nBlockAlign, kOpenEndedFrames / m_spb) *
                          m_format.nBlockAlign;
            m_file.bytes = wavHead(m_format, claimed);
            // libsndfile sees the full claimed file length although `bytes` so far holds only the
            // head and the blocks fed.
            m_file.length = m_file.bytes.size() + claimed;
            m_file.bytes.append(m_pending);
            m_fedBytes = m_pending.size();
            m_pending.clear();
            SF_VIRTUAL_IO io = VirtualFile::io();
            SF_INFO info{};
            // If libsndfile rejects the file, m_sf stays null and this call decodes nothing.
            m_sf = sf_open_virtual(&io, SFM_READ, &info, &m_file);
            if (!m_sf)
                return;
            m_channels = info.channels;
        } else if (!m_pending.isEmpty()) {
            m_file.bytes.append(m_pending);
            m_fedBytes += m_pending.size();
            m_pending.clear();
        }
        // Reads no further than the frames of the whole blocks fed so far, so libsndfile does not
        // run into data that has not come yet. For example, 3 blocks of 505 frames give 1515
        // available; with 1000 already read, 515 are wanted.
        const qint64 available = m_fedBytes / m_format.nBlockAlign * m_spb;
        const qint64 want = available - m_framesRead;
        if (want <= 0)
            return;
        const size_t at = out.size();
        // Room for `want` frames; the vector is then cut back to what was actually read, and a
        // negative result counts as 0.
        out.resize(at + size_t(want * m_channels));
        const qint64 got = qMax<qint64>(0, qint64(sf_readf_float(m_sf, out.data() + at, want)));
        out.resize(at + size_t(got * m_channels));
        m_framesRead += got;
        // What has been read is not needed again.
        const qint64 drop = m_file.pos - m_file.base;
        // Once more than 64 KiB lie behind libsndfile's read position, they are removed and `base`
        // moves up, after which seek refuses to go back there.
        if (drop > 65536) {
            m_file.bytes.remove(0, drop);
            m_file.base = m_file.pos;
        }
    }

    // Closing makes the next decode build a new head and open libsndfile again.
    void restart() override {
        close();
        m_pending.clear();
    }

private:
    // Resets the counters with the handle, because both count from the open.
    void close() {
        if (m_sf)
            sf_close(m_sf);
        m_sf = nullptr;
        m_fedBytes = 0;
        m_framesRead = 0;
    }

    WaveFormatEx m_format;
    // Frames per block, computed once from the source format.
    quint32 m_spb;
    SNDFILE* m_sf = nullptr;
    VirtualFile m_file;
    QByteArray m_pending;
    // Bytes of blocks appended after the head; with m_framesRead, it bounds how many frames may be
    // read.
    qint64 m_fedBytes = 0;
    qint64 m_framesRead = 0;
    int m_channels = 1;
};

// ---- encoders: interleaved float frames to target bytes ----

class Encoder {
public:
    virtual ~Encoder() = default;
    // Appends the encoded bytes for `count` frames, each frame holding one sample per channel.
    virtual void encode(const float* frames, qint64 count, QByteArray& out) = 0;
    // Appends whatever the encoder still holds at the end of a stream.
    virtual void finish(QByteArray& out) = 0;
    virtual void restart() = 0;
};

// Scales by 128 (8-bit, offset by 128) or 32768 (16-bit) and clamps. For example, 1.0 becomes 255
// or 32767, and -1.0 becomes 0 or -32768.
class PcmEncoder : public Encoder {
public:
    PcmEncoder(int bits, int channels) : m_bits(bits), m_channels(channels) {}
    void encode(const float* frames, qint64 count, QByteArray& out) override {
        // `count` is in frames; n is the number of samples across all channels.
        const qint64 n = count * m_channels;
        const qsizetype at = out.size();
        if (m_bits == 8) {
            out.resize(at + n);
            auto* p = reinterpret_cast<uchar*>(out.data() + at);
            for (qint64 i = 0; i < n; ++i)
                p[i] = uchar(qBound(0L, std::lrintf(frames[i] * 128.0f) + 128L, 255L));
        } else {
            out.resize(at + 2 * n);
            char* p = out.data() + at;
            for (qint64 i = 0; i < n; ++i)
                qToLittleEndian<qint16>(qint16(qBound(-32768L, std::lrintf(frames[i] * 32768.0f), 32767L)),
                                        p + 2 * i);
        }
    }
    // Nothing is held between calls, so there is nothing to flush or forget.
    void finish(QByteArray&) override {}
    void restart() override {}

private:
    int m_bits;
    int m_channels;
};

// Opens libsndfile on an empty in-memory WAV for writing a compressed format.
SNDFILE* openWriter(VirtualFile& file, quint16 tag, int channels, quint32 rate) {
    // Returns null for a tag without a libsndfile subtype, for no channels, for a zero rate, or
    // for a combination sf_format_check rejects. Clipping is turned on so that floats outside
    // -1..1 saturate.
    const int subtype = sndfileSubtype(tag);
    if (!subtype || channels < 1 || rate == 0)
        return nullptr;
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    if (!sf_format_check(&info))
        return nullptr;
    SF_VIRTUAL_IO io = VirtualFile::io();
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sf)
        sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return sf;
}

// The format record that libsndfile writes for a compressed format.
bool encoderFormat(quint16 tag, int channels, quint32 rate, WaveFormatEx& format) {
    // Opens a writer on an empty file only to read back the fmt record that libsndfile put into
    // its header. The result counts only if that record carries the tag asked for.
    VirtualFile file;
    SNDFILE* sf = openWriter(file, tag, channels, rate);
    if (!sf)
        return false;
    const bool ok = parseWav(file.bytes, &format, nullptr, nullptr);
    sf_close(sf);
    return ok && format.wFormatTag == tag;
}

// libsndfile writes a WAV into memory, and the bytes that appear after the data-chunk offset are
// handed out as encoded output. m_drained counts the bytes handed out so far.
class SndfileEncoder : public Encoder {
public:
    explicit SndfileEncoder(const WaveFormatEx& f) : m_format(f) { open(); }
    ~SndfileEncoder() override {
        if (m_sf)
            sf_close(m_sf);
    }
    bool valid() const { return m_sf != nullptr; }

    void encode(const float* frames, qint64 count, QByteArray& out) override {
        if (!m_sf)
            return;
        // After each write, every byte from the data offset to the end of the file so far counts
        // as data to hand out.
        sf_writef_float(m_sf, frames, count);
        drain(out, m_file.base + m_file.bytes.size() - m_dataOffset);
    }
    void finish(QByteArray& out) override {
        if (!m_sf)
            return;
        // Syncing and closing make libsndfile write out its last block and rewrite the header with
        // the final sizes.
        sf_write_sync(m_sf);
        sf_close(m_sf);
        m_sf = nullptr;
        // The header now holds the true size of the data; a pad byte after it is not data.
        qint64 dataSize = m_file.base + m_file.bytes.size() - m_dataOffset;
        if (m_file.base == 0)
            parseWav(m_file.bytes, nullptr, nullptr, &dataSize);
        drain(out, dataSize);
    }
    // Starts a fresh in-memory file; bytes of the old file not yet handed out are dropped.
    void restart() override {
        if (m_sf)
            sf_close(m_sf);
        open();
    }

private:
    // The encoder is kept only if the header libsndfile wrote has a fmt record equal to m_format.
    // Otherwise m_sf stays null, valid() is false, and encode and finish do nothing.
    void open() {
        m_file = VirtualFile();
        m_sf = openWriter(m_file, m_format.wFormatTag, m_format.nChannels, m_format.nSamplesPerSec);
        m_drained = 0;
        WaveFormatEx written;
        if (!m_sf || !parseWav(m_file.bytes, &written, &m_dataOffset, nullptr) || !(written == m_format)) {
            if (m_sf)
                sf_close(m_sf);
            m_sf = nullptr;
        }
    }
    // Hands out data bytes from the first one not yet drained up to `dataSize`, measured from the
    // data offset.
    void drain(QByteArray& out, qint64 dataSize) {
        const qint64 from = m_dataOffset + m_drained;
        const qint64 n = dataSize - m_drained;
        if (n <= 0 || from < m_file.base)
            return;
        out.append(m_file.bytes.constData() + (from - m_file.base), n);
        m_drained += n;
    }

    WaveFormatEx m_format;
    SNDFILE* m_sf = nullptr;
    VirtualFile m_file;
    qint64 m_dataOffset = 0;
    qint64 m_drained = 0;
};

// ---- sample-rate conversion ----

class Resampler {
public:
    // Interleaved 32-bit float in and out at high quality; `channels` must match the frames passed
    // to process.
    Resampler(double inRate, double outRate, int channels)
        : m_in(inRate), m_out(outRate), m_channels(channels) {
        create();
    }
    ~Resampler() { soxr_delete(m_soxr); }
    bool valid() const { return m_soxr != nullptr; }

    void process(const std::vector<float>& in, std::vector<float>& out, bool end) {
        const size_t ch = size_t(m_channels);
        const size_t frames = in.size() / ch;
        const double ratio = m_out / m_in;
        // Reserves for the whole converted input plus 4096 frames of margin, so the slices below
        // rarely reallocate.
        out.reserve(out.size() + (size_t(double(frames) * ratio) + 4096) * ch);
        size_t done = 0;
        while (done < frames) {
            // The converter copies its input into a buffer of its own: taken in slices, that
            // buffer stays small however long the recording is.
            const size_t slice = std::min<size_t>(frames - done, kResampleSliceFrames);
            // Output room for one slice, with 256 frames of margin. For example, 16384 frames from
            // 44100 Hz to 48000 Hz give 17832 + 256 = 18088 frames.
            const size_t room = size_t(double(slice) * ratio) + 256;
            const size_t at = out.size();
            out.resize(at + room * ch);
            size_t idone = 0;
            size_t odone = 0;
            soxr_process(m_soxr, in.data() + done * ch, slice, &idone, out.data() + at, room, &odone);
            out.resize(at + odone * ch);
            done += idone;
            // Stops if the converter takes and gives nothing, rather than looping forever.
            if (idone == 0 && odone == 0)
                break;
        }
        // No input marks the end: the converter hands out what it still holds.
        while (end) {
            // Flushes in 4096-frame pieces until a call returns no frames.
            const size_t room = 4096;
            const size_t at = out.size();
            out.resize(at + room * ch);
            size_t odone = 0;
            soxr_process(m_soxr, nullptr, 0, nullptr, out.data() + at, room, &odone);
            out.resize(at + odone * ch);
            if (odone == 0)
                break;
        }
    }
    // Clears the signal the converter holds; the rates and channels stay as created.
    void restart() { soxr_clear(m_soxr); }
    // Output frames the converter still holds back.
    qint64 delay() const { return qint64(std::ceil(soxr_delay(m_soxr))); }

private:
    void create() {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        // On error the pointer is set to null, so valid() reports the failure.
        m_soxr = soxr_create(m_in, m_out, unsigned(m_channels), &error, &io, &q, nullptr);
        if (error)
            m_soxr = nullptr;
    }
    double m_in;
    double m_out;
    int m_channels;
    soxr_t m_soxr = nullptr;
};

// Used on both the source and the target. PCM qualifies only through isPlainPcm; any other tag
// needs a libsndfile subtype and a nonzero block size in frames.
bool decodable(const WaveFormatEx& f) {
    if (f.nChannels < 1 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0)
        return false;
    if (f.isPcm())
        return f.isPlainPcm();
    return sndfileSubtype(f.wFormatTag) != 0 && samplesPerBlock(f) > 0;
}

// Frames that `bytes` of the format hold (whole blocks only).
qint64 framesOf(const WaveFormatEx& f, qint64 bytes) {
    // For example, IMA ADPCM with 256-byte blocks of 505 frames: 1000 bytes make 3 whole blocks,
    // which is 1515 frames.
    return bytes / f.nBlockAlign * samplesPerBlock(f);
}
// Bytes that hold `frames` of the format, a started block counted whole.
qint64 bytesOf(const WaveFormatEx& f, qint64 frames) {
    const qint64 spb = samplesPerBlock(f);
    // For example, with 505 frames per 256-byte block, 506 frames need 2 blocks, which is 512
    // bytes.
    return (frames + spb - 1) / spb * f.nBlockAlign;
}

} // namespace

// Frames per block of a format, where 0 means the layout is unusable. PCM has 1 per block, and
// A-law/mu-law have 1 when a block is one byte per channel.
quint32 samplesPerBlock(const WaveFormatEx& f) {
    if (f.nChannels == 0 || f.nBlockAlign == 0)
        return 0;
    switch (f.wFormatTag) {
    case WAVE_FORMAT_PCM:
        return f.isPlainPcm() ? 1 : 0;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        return f.nBlockAlign == f.nChannels ? 1 : 0;
    case WAVE_FORMAT_IMA_ADPCM: {
        if (const quint16 spb = extraWord(f, 0))
            return spb;
        // Without the word, IMA ADPCM has a 4-byte header per channel that holds one sample, and
        // every other byte holds 2. For example, mono 256 gives (256-4)*2+1 = 505.
        const int header = 4 * f.nChannels;
        return f.nBlockAlign > header ? quint32((f.nBlockAlign - header) * 2 / f.nChannels + 1) : 0;
    }
    case WAVE_FORMAT_ADPCM: {
        if (const quint16 spb = extraWord(f, 0))
            return spb;
        // MS ADPCM has a 7-byte header per channel holding 2 samples. For example, mono 256 gives
        // (256-7)*2+2 = 500.
        const int header = 7 * f.nChannels;
        return f.nBlockAlign > header ? quint32((f.nBlockAlign - header) * 2 / f.nChannels + 2) : 0;
    }
    case WAVE_FORMAT_GSM610:
        // Only mono 65-byte blocks of 320 frames are accepted.
        return f.nChannels == 1 && f.nBlockAlign == 65 ? 320 : 0;
    default:
        return 0;
    }
}

bool canDecode(const WaveFormatEx& format) {
    return decodable(format);
}

// Buffers live here to be reused between convert calls. `pending` holds encoded bytes not yet
// copied to a caller.
struct ConversionStream::Pipeline {
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<Resampler> resampler;
    std::unique_ptr<Encoder> encoder;
    int srcChannels = 1;
    int dstChannels = 1;
    QByteArray pending;
    std::vector<float> decoded;
    std::vector<float> mapped;
    std::vector<float> resampled;

    // Forgets the signal held by every stage; output not yet handed out stays.
    void restartStages() {
        decoder->restart();
        if (resampler)
            resampler->restart();
        encoder->restart();
    }
};

ConversionStream::ConversionStream(const WaveFormatEx& src, const WaveFormatEx& dst)
    : m_src(src), m_dst(dst), m_pipe(std::make_unique<Pipeline>()) {}

ConversionStream::~ConversionStream() = default;

Result ConversionStream::open(std::unique_ptr<ConversionStream>& stream, const WaveFormatEx& src,
                              const WaveFormatEx& dst) {
    // Cleared first, so that on any failure the caller is left holding no stream.
    stream.reset();
    if (!decodable(src) || !decodable(dst))
        return ACMERR_NOTPOSSIBLE;
    // Channels are kept, or mono is spread to stereo, or stereo is mixed down to mono.
    if (src.nChannels != dst.nChannels && !(src.nChannels <= 2 && dst.nChannels <= 2))
        return ACMERR_NOTPOSSIBLE;
    std::unique_ptr<ConversionStream> s(new ConversionStream(src, dst));
    Pipeline& p = *s->m_pipe;
    p.srcChannels = src.nChannels;
    p.dstChannels = dst.nChannels;
    if (src.isPcm())
        p.decoder = std::make_unique<PcmDecoder>(src);
    else
        p.decoder = std::make_unique<SndfileDecoder>(src);
    if (src.nSamplesPerSec != dst.nSamplesPerSec) {
        // Built with the target channel count, because channel mapping happens before rate
        // conversion.
        p.resampler = std::make_unique<Resampler>(src.nSamplesPerSec, dst.nSamplesPerSec, dst.nChannels);
        if (!p.resampler->valid())
            return ACMERR_NOTPOSSIBLE;
    }
    if (dst.isPcm()) {
        // A compressed target is kept only if libsndfile accepted the format.
        p.encoder = std::make_unique<PcmEncoder>(dst.wBitsPerSample, dst.nChannels);
    } else {
        auto enc = std::make_unique<SndfileEncoder>(dst);
        if (!enc->valid())
            return ACMERR_NOTPOSSIBLE;
        p.encoder = std::move(enc);
    }
    stream = std::move(s);
    return ACM_OK;
}

Result ConversionStream::size(quint32 bytes, quint32 flags, quint32& result) const {
    const double ratio = double(m_dst.nSamplesPerSec) / double(m_src.nSamplesPerSec);
    qint64 n = 0;
    if ((flags & ACM_STREAMSIZEF_DESTINATION) == 0) {
        // The rate converter hands out what it holds back when the stream ends, and the blocks
        // still open in the later stages may add a little; the estimate stays an upper bound.
        const qint64 held = m_pipe->resampler ? m_pipe->resampler->delay() + 64 : 0;
        const qint64 frames = qint64(std::ceil(double(framesOf(m_src, bytes)) * ratio)) + held;
        // One extra target block absorbs rounding, and bytes still pending are added. For example,
        // 16-bit stereo to 16-bit stereo at the same rate: 4000 bytes make 1000 frames, plus 1 is
        // 1001 frames, which is 4004 bytes plus pending.
        n = bytesOf(m_dst, frames + samplesPerBlock(m_dst)) + m_pipe->pending.size();
    } else {
        // The reverse direction: the source bytes for a given target size, rounded down to whole
        // source blocks.
        const qint64 frames = qint64(double(framesOf(m_dst, bytes)) / ratio);
        n = frames / samplesPerBlock(m_src) * m_src.nBlockAlign;
    }
    // A size that does not fit 32 bits is refused.
    if (n > 0xFFFFFFFFLL)
        return ACMERR_INVALPARAM;
    result = quint32(n);
    return ACM_OK;
}

Result ConversionStream::convert(StreamHeader& h, quint32 flags) {
    Pipeline& p = *m_pipe;
    // START throws away the signal held by every stage and any undelivered output.
    if (flags & ACM_STREAMCONVERTF_START) {
        p.restartStages();
        p.pending.clear();
    }
    const bool end = flags & ACM_STREAMCONVERTF_END;
    h.srcLengthUsed = 0;
    h.dstLengthUsed = 0;
    // Only whole source blocks are taken, and srcLengthUsed reports exactly those bytes.
    if (h.srcLength && h.src)
        h.srcLengthUsed = p.decoder->feed(h.src, h.srcLength);
    // At the end, a trailing part block is reported as used, though it was never decoded.
    if (end)
        h.srcLengthUsed = h.srcLength;

    p.decoded.clear();
    p.decoder->decode(p.decoded, end);

    const std::vector<float>* frames = &p.decoded;
    // Open admits only mono to stereo (each sample doubled) and stereo to mono (the average) when
    // the counts differ. For example, (0.5, -0.3) becomes 0.1.
    if (p.srcChannels != p.dstChannels) {
        const size_t count = p.decoded.size() / size_t(p.srcChannels);
        p.mapped.resize(count * size_t(p.dstChannels));
        for (size_t i = 0; i < count; ++i) {
            if (p.dstChannels == 2) {
                p.mapped[2 * i] = p.mapped[2 * i + 1] = p.decoded[i];
            } else {
                p.mapped[i] = (p.decoded[2 * i] + p.decoded[2 * i + 1]) / 2.0f;
            }
        }
        frames = &p.mapped;
    }
    if (p.resampler) {
        p.resampled.clear();
        p.resampler->process(*frames, p.resampled, end);
        frames = &p.resampled;
    }
    p.encoder->encode(frames->data(), qint64(frames->size()) / p.dstChannels, p.pending);
    if (end)
        p.encoder->finish(p.pending);

    // Copies at most dstLength bytes, and none when dst is null; the rest waits in `pending` for
    // the next call.
    const quint32 n = quint32(qMin<qint64>(p.pending.size(), h.dst ? h.dstLength : 0));
    if (n) {
        std::memcpy(h.dst, p.pending.constData(), n);
        p.pending.remove(0, n);
    }
    h.dstLengthUsed = n;
    // After END the stages start clean for the next stream, while undelivered bytes stay in
    // `pending`.
    if (end)
        p.restartStages();
    return ACM_OK;
}

// Each field of the suggestion comes from dst where its flag is set, and from src otherwise. The
// tag defaults to PCM, and the bits default to the source bits for PCM or 16 otherwise. A
// compressed record is the one libsndfile writes. A trial open confirms the conversion, and dst is
// written only on success.
Result suggestFormat(const WaveFormatEx& src, WaveFormatEx& dst, quint32 flags) {
    if (!decodable(src))
        return ACMERR_NOTPOSSIBLE;
    const quint16 tag = (flags & ACM_FORMATSUGGESTF_WFORMATTAG) ? dst.wFormatTag : WAVE_FORMAT_PCM;
    const int channels = (flags & ACM_FORMATSUGGESTF_NCHANNELS) ? dst.nChannels : src.nChannels;
    const quint32 rate =
        (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? dst.nSamplesPerSec : src.nSamplesPerSec;
    WaveFormatEx out;
    if (tag == WAVE_FORMAT_PCM) {
        int bits = src.isPcm() ? src.wBitsPerSample : 16;
        if (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE)
            bits = dst.wBitsPerSample;
        if ((bits != 8 && bits != 16) || channels < 1 || rate == 0)
            return ACMERR_NOTPOSSIBLE;
        out = pcmFormat(channels, rate, bits);
    } else if (!encoderFormat(tag, channels, rate, out)) {
        return ACMERR_NOTPOSSIBLE;
    }
    std::unique_ptr<ConversionStream> probe;
    if (const Result r = ConversionStream::open(probe, src, out))
        return r;
    dst = out;
    return ACM_OK;
}

} // namespace compression
