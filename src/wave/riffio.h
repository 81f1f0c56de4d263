#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// Reading and writing RIFF chunks on a stream. Each handle keeps a position of its own and moves
// the stream there before every read or write, so several handles may share one stream.

constexpr quint32 MakeFourCC(char a, char b, char c, char d) {
    return quint32(quint8(a)) | quint32(quint8(b)) << 8 | quint32(quint8(c)) << 16 | quint32(quint8(d)) << 24;
}
// The code of up to four characters, blanks added at the end: "fmt" gives "fmt ".
quint32 StringToFourCC(const char* text);

// One chunk: its id, size, form type (RIFF and LIST) and the stream offset of its data.
struct RiffChunk {
    quint32 ckid = 0;
    quint32 cksize = 0;
    quint32 fccType = 0;
    quint32 dwDataOffset = 0;
    quint32 dwFlags = 0;
};

// Search flags of RiffIO::Descend.
constexpr quint32 MMIO_FINDCHUNK = 0x10;
constexpr quint32 MMIO_FINDRIFF = 0x20;
constexpr quint32 MMIO_FINDLIST = 0x40;
// Flags of RiffIO::CreateChunk.
constexpr quint32 MMIO_CREATERIFF = 0x20;
constexpr quint32 MMIO_CREATELIST = 0x40;
// A chunk created on this handle whose size is written when it is ascended.
constexpr quint32 MMIO_DIRTY = 0x10000000;

constexpr int SEEK_ORIGIN_START = 0;
constexpr int SEEK_ORIGIN_CURRENT = 1;
constexpr int SEEK_ORIGIN_END = 2;

class RiffIO {
public:
    explicit RiffIO(QIODevice* stream) : m_stream(stream) {}
    QIODevice* Stream() const { return m_stream; }
    qint64 Position() const { return m_pos; }

    // New position, or -1 (position unchanged) when it would be negative.
    qint64 Seek(qint64 offset, int origin);
    // Bytes read or written, -1 on an error of the stream.
    qint64 Read(char* buffer, qint64 count);
    qint64 Write(const char* buffer, qint64 count);
    qint64 Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }

    // Searches from the current position for a chunk (MMIO_FINDCHUNK: with ck.ckid; MMIO_FINDRIFF,
    // MMIO_FINDLIST: a form of type ck.fccType; no flag: the next chunk) and moves into its data.
    // With a parent, the search has to start inside the parent's data.
    bool Descend(RiffChunk& ck, const RiffChunk* parent, quint32 flags);
    // Moves past the end of the chunk and its pad byte. A chunk created on this handle gets its
    // size written (all bytes up to the current position) and, when that size is odd, a pad byte.
    bool Ascend(RiffChunk& ck);
    // Writes a chunk header at the current position and moves into its data.
    bool CreateChunk(RiffChunk& ck, quint32 flags);

private:
    bool writeWordAt(qint64 offset, quint32 value);

    QIODevice* m_stream;
    qint64 m_pos = 0;
};

// Sets the size of a memory or file stream; false for any other kind of stream.
bool SetStreamSize(QIODevice* stream, qint64 size);
