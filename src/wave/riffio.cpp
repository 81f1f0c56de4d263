/*
 * Reads and writes RIFF chunks through a handle that keeps its own position over a QIODevice. Read
 * and Write move the stream to that position first and take the stream's position back afterwards,
 * so Seek changes only the handle's number. Descend walks headers from the current position,
 * skipping each chunk and its pad byte until one matches. CreateChunk writes a header and marks
 * the chunk dirty, and Ascend then patches the size word in place and pads to an even length.
 */
#include "wave/riffio.h"

#include <QBuffer>
#include <QFileDevice>
#include <QtEndian>

namespace {
constexpr quint32 kRIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr quint32 kLIST = MakeFourCC('L', 'I', 'S', 'T');
} // namespace

quint32 StringToFourCC(const char* text) {
    // Missing characters stay blanks: a null text gives four blanks, and copying stops at the
    // terminator.
    char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && text && text[i]; ++i)
        c[i] = text[i];
    return MakeFourCC(c[0], c[1], c[2], c[3]);
}

qint64 RiffIO::Seek(qint64 offset, int origin) {
    if (!m_stream)
        return -1;
    // Any origin other than current or end counts from the start.
    qint64 base = 0;
    if (origin == SEEK_ORIGIN_CURRENT)
        base = m_pos;
    else if (origin == SEEK_ORIGIN_END)
        base = m_stream->size();
    // Only a negative result is refused; a position past the end is kept, and Read there returns
    // 0.
    if (base + offset < 0)
        return -1;
    m_pos = base + offset;
    return m_pos;
}

qint64 RiffIO::Read(char* buffer, qint64 count) {
    if (!m_stream || count < 0)
        return -1;
    if (m_pos >= m_stream->size() || count == 0)
        return 0;
    // Another handle may have moved the shared stream, so it is placed again before every
    // transfer.
    if (!m_stream->seek(m_pos))
        return -1;
    const qint64 n = m_stream->read(buffer, count);
    if (n < 0)
        return -1;
    m_pos = m_stream->pos();
    return n;
}

qint64 RiffIO::Write(const char* buffer, qint64 count) {
    if (!m_stream || count < 0)
        return -1;
    if (!m_stream->seek(m_pos))
        return -1;
    const qint64 n = m_stream->write(buffer, count);
    if (n < 0)
        return -1;
    m_pos = m_stream->pos();
    return n;
}

// Writes the value as four little-endian bytes at offset and restores the handle's position,
// whether or not the write succeeds.
bool RiffIO::writeWordAt(qint64 offset, quint32 value) {
    const qint64 saved = m_pos;
    char le[4];
    qToLittleEndian<quint32>(value, le);
    m_pos = offset;
    const bool ok = Write(le, 4) == 4;
    m_pos = saved;
    return ok;
}

bool RiffIO::Descend(RiffChunk& ck, const RiffChunk* parent, quint32 flags) {
    const qint64 start = m_pos;
    // The start has to lie in the half-open range [dwDataOffset, dwDataOffset + cksize) of the
    // parent.
    if (parent &&
        (start < qint64(parent->dwDataOffset) || start >= qint64(parent->dwDataOffset) + parent->cksize))
        return false;
    for (;;) {
        char head[8];
        if (Read(head, 8) != 8)
            break;
        RiffChunk found;
        found.ckid = qFromLittleEndian<quint32>(head);
        found.cksize = qFromLittleEndian<quint32>(head + 4);
        const qint64 dataOffset = m_pos;
        // dwDataOffset holds 32 bits, so a chunk whose data lies beyond that ends the search.
        if (dataOffset > 0xFFFFFFFFLL)
            break;
        found.dwDataOffset = quint32(dataOffset);
        const bool form = found.ckid == kRIFF || found.ckid == kLIST;
        if (form) {
            char type[4];
            if (Read(type, 4) != 4)
                break;
            found.fccType = qFromLittleEndian<quint32>(type);
        }
        // With no find flag, every chunk matches, so the first header found is taken.
        bool match = true;
        if (flags & MMIO_FINDCHUNK)
            match = found.ckid == ck.ckid;
        else if (flags & MMIO_FINDRIFF)
            match = found.ckid == kRIFF && found.fccType == ck.fccType;
        else if (flags & MMIO_FINDLIST)
            match = found.ckid == kLIST && found.fccType == ck.fccType;
        if (match) {
            ck = found;
            // For RIFF and LIST the position goes past the form type, to the first subchunk.
            m_pos = dataOffset + (form ? 4 : 0);
            return true;
        }
        // Skips the data and the pad byte of an odd size. For example, data at 20 with cksize 5
        // puts the next header at 26. For a form, the size already counts its type.
        m_pos = dataOffset + found.cksize + (found.cksize & 1);
    }
    // A failed search leaves the position where it started.
    m_pos = start;
    return false;
}

bool RiffIO::Ascend(RiffChunk& ck) {
    if (ck.dwFlags & MMIO_DIRTY) {
        // Since dwDataOffset of a form points at its type, the size written counts those four
        // bytes.
        const qint64 size = m_pos - ck.dwDataOffset;
        if (size < 0 || size > 0xFFFFFFFFLL)
            return false;
        if (quint32(size) != ck.cksize) {
            // The size word sits in the four bytes just before the data.
            if (!writeWordAt(qint64(ck.dwDataOffset) - 4, quint32(size)))
                return false;
            ck.cksize = quint32(size);
        }
        ck.dwFlags &= ~MMIO_DIRTY;
        if (ck.cksize & 1) {
            m_pos = qint64(ck.dwDataOffset) + ck.cksize;
            // The empty literal supplies its terminator, so the pad byte is a zero.
            if (Write("", 1) != 1)
                return false;
        }
    }
    // For example, data at 12 with cksize 7 moves to 20.
    m_pos = qint64(ck.dwDataOffset) + ck.cksize + (ck.cksize & 1);
    return true;
}

bool RiffIO::CreateChunk(RiffChunk& ck, quint32 flags) {
    if (flags & MMIO_CREATERIFF)
        ck.ckid = kRIFF;
    else if (flags & MMIO_CREATELIST)
        ck.ckid = kLIST;
    const bool form = ck.ckid == kRIFF || ck.ckid == kLIST;
    char head[12];
    qToLittleEndian<quint32>(ck.ckid, head);
    qToLittleEndian<quint32>(ck.cksize, head + 4);
    qToLittleEndian<quint32>(ck.fccType, head + 8);
    // A form header carries the type and is 12 bytes, any other header 8. cksize is written as
    // given and corrected by Ascend.
    const qint64 n = form ? 12 : 8;
    const qint64 start = m_pos;
    if (start + 8 > 0xFFFFFFFFLL || Write(head, n) != n)
        return false;
    // The data offset is start + 8 even for a form, so it points at the type, while the position
    // is already past it.
    ck.dwDataOffset = quint32(start + 8);
    ck.dwFlags = MMIO_DIRTY;
    return true;
}

bool SetStreamSize(QIODevice* stream, qint64 size) {
    if (auto* buffer = qobject_cast<QBuffer*>(stream)) {
        buffer->buffer().resize(size);
        // A position beyond the new end is moved back to the end of the buffer.
        if (buffer->pos() > size)
            buffer->seek(size);
        return true;
    }
    if (auto* file = qobject_cast<QFileDevice*>(stream))
        return file->resize(size);
    return false;
}
