/*
 * Keeps a RIFF WAVE in a stream and parses its header lazily. NotifyChanging marks the contents
 * modified and fires OnChanging once, and the next query goes through ParseIfModified, which
 * re-reads the header and fires OnChange. A single RiffIO handle, mmIO, serves either a reader
 * (BeginRead, Read, EndRead) or a writer (BeginRewrite, Write, EndRewrite), and fState records
 * which one is open. Sample bytes are lent in place from a memory stream or as a malloc copy, and
 * must be handed back through ReleaseSamples.
 */
#include "wave/wavestorage.h"

#include <QBuffer>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

using audio::WaveFormatEx;

namespace {

QBuffer* memoryStream(QIODevice* stream) {
    return qobject_cast<QBuffer*>(stream);
}

[[noreturn]] void raiseFileError(const QString& what, const QFile& file) {
    throw std::runtime_error(
        QStringLiteral("%1 \"%2\". %3").arg(what, file.fileName(), file.errorString()).toStdString());
}

} // namespace

TWaveStreamAdapter::TWaveStreamAdapter(QIODevice* stream, TStreamOwnership ownership)
    : fStream(stream), fOwnership(ownership) {}

// An open writer is finished through EndRewrite, so its chunk sizes are written before an owned
// stream is deleted.
TWaveStreamAdapter::~TWaveStreamAdapter() {
    if (fState == wssReading)
        EndRead();
    else if (fState == wssWriting)
        EndRewrite();
    if (fOwnership == soOwned)
        delete fStream;
}

// Looks only at the stream size and parses nothing, so a non-empty stream can still be invalid.
bool TWaveStreamAdapter::Empty() const {
    return !fStream || fStream->size() == 0;
}

// These queries parse first, and give 0, none or an empty value while the wave is invalid or being
// rewritten.
quint32 TWaveStreamAdapter::DataSize() {
    return ParseIfModified() ? fDataSize : 0;
}

quint32 TWaveStreamAdapter::DataOffset() {
    return ParseIfModified() ? fDataOffset : 0;
}

TPCMFormat TWaveStreamAdapter::PCMFormat() {
    return ParseIfModified() ? FormatToPreset(*fWaveFormat) : nonePCM;
}

const WaveFormatEx* TWaveStreamAdapter::WaveFormat() {
    return ParseIfModified() ? fWaveFormat.get() : nullptr;
}

QString TWaveStreamAdapter::AudioFormat() {
    return ParseIfModified() ? DescribeWaveFormat(*fWaveFormat) : QString();
}

qint64 TWaveStreamAdapter::Length() {
    return ParseIfModified() ? BytesToMs(*fWaveFormat, fDataSize) : 0;
}

qint32 TWaveStreamAdapter::BitRate() {
    return ParseIfModified() ? KbitRateOf(*fWaveFormat) : 0;
}

// For a memory stream the peak is measured in place, with no copy.
int TWaveStreamAdapter::PeakLevel() {
    char* data = nullptr;
    if (!AcquireSamples(data, false))
        return -1;
    const int level = PeakPercentOf(data, fDataSize, *fWaveFormat);
    ReleaseSamples(data, false);
    return level;
}

qint64 TWaveStreamAdapter::Position() const {
    if (fState == wssReady || !mmIO)
        return -1;
    // Relative to the data start: with the data at offset 44 and the handle at byte 1044, the
    // result is 1000.
    return mmIO->Position() - fDataOffset;
}

void TWaveStreamAdapter::SetPosition(qint64 value) {
    // The handle stays inside what a wave can hold: not in the header, not past the 32-bit sizes.
    if (value < 0 || value > MaxWaveDataBytes(fDataOffset))
        return;
    if ((fState == wssReading || fState == wssWriting) && mmIO)
        mmIO->Seek(qint64(fDataOffset) + value, SEEK_ORIGIN_START);
}

void TWaveStreamAdapter::Assign(TWaveStreamAdapter& source) {
    source.Stream()->seek(0);
    LoadFromStream(source.Stream());
}

bool TWaveStreamAdapter::ParseIfModified() {
    // While writing, the header on the stream is not the one the samples will get.
    if (fState == wssWriting)
        return false;
    // The header is read only after a change, and OnChange fires after each parse, even one that
    // finds the wave invalid.
    if (fModified) {
        fModified = false;
        fWaveFormat.reset();
        fValid = ReadStreamWaveHeader(fStream, fWaveFormat, fDataSize, fDataOffset);
        if (!fValid)
            fWaveFormat.reset();
        NotifyChanged();
    }
    return fValid;
}

bool TWaveStreamAdapter::AcquireSamples(char*& data, bool forceCopy) {
    data = nullptr;
    if (!ParseIfModified() || fDataSize == 0)
        return false;
    // A data chunk that claims more bytes than the stream holds is not touched in place.
    if (qint64(fDataOffset) + fDataSize > fStream->size())
        return false;
    if (!forceCopy) {
        if (QBuffer* buffer = memoryStream(fStream)) {
            // Points into the buffer's own bytes; the pointer is good only while those bytes are
            // not replaced, and edits through it change the wave directly.
            data = buffer->buffer().data() + fDataOffset;
            return true;
        }
    }
    // The copy is malloc'ed, because ReleaseSamples frees it with free.
    auto* block = static_cast<char*>(std::malloc(fDataSize));
    if (!block)
        throw std::bad_alloc();
    RiffIO io(fStream);
    io.Seek(fDataOffset, SEEK_ORIGIN_START);
    if (io.Read(block, fDataSize) != qint64(fDataSize)) {
        std::free(block);
        return false;
    }
    data = block;
    return true;
}

bool TWaveStreamAdapter::ReleaseSamples(char*& data, bool writeBack) {
    if (!data)
        return false;
    if (QBuffer* buffer = memoryStream(fStream)) {
        // An in-place pointer is recognised by its address and is never written back or freed.
        if (data == buffer->buffer().constData() + fDataOffset) {
            data = nullptr;
            return true;
        }
    }
    bool ok = true;
    if (writeBack) {
        RiffIO io(fStream);
        io.Seek(fDataOffset, SEEK_ORIGIN_START);
        ok = io.Write(data, fDataSize) == qint64(fDataSize);
    }
    std::free(data);
    data = nullptr;
    return ok;
}

qint64 TWaveStreamAdapter::MsToDataOffset(quint32 ms) {
    return fWaveFormat ? MsToDataBytes(*fWaveFormat, ms) : 0;
}

void TWaveStreamAdapter::NotifyChanging() {
    // Fires once per change: further calls before the next parse do nothing, and fValid drops at
    // once so the next query re-parses.
    if (!fModified) {
        fValid = false;
        fModified = true;
        if (OnChanging)
            OnChanging(this);
    }
}

void TWaveStreamAdapter::NotifyChanged() {
    if (OnChange)
        OnChange(this);
}

void TWaveStreamAdapter::dropHandle() {
    mmIO.reset();
    fState = wssReady;
}

void TWaveStreamAdapter::LoadFromStream(QIODevice* source) {
    NotifyChanging();
    // A reader or writer still open would go on inside the new contents; it ends here.
    dropHandle();
    // A memory stream takes the source's remaining bytes in one piece; any other stream is
    // overwritten in 64 KiB chunks and then cut to the copied length, so no old tail survives.
    if (QBuffer* buffer = memoryStream(fStream)) {
        QByteArray bytes = source->readAll();
        buffer->seek(0);
        buffer->buffer() = std::move(bytes);
    } else {
        fStream->seek(0);
        qint64 copied = 0;
        QByteArray chunk;
        while (!(chunk = source->read(1 << 16)).isEmpty()) {
            fStream->write(chunk);
            copied += chunk.size();
        }
        SetStreamSize(fStream, copied);
    }
    fState = wssReady;
    // Parses at once, so OnChange follows the OnChanging fired above.
    ParseIfModified();
}

void TWaveStreamAdapter::SaveToStream(QIODevice* target) {
    // Writes the whole stream from the start, including anything that follows the data chunk.
    fStream->seek(0);
    QByteArray chunk;
    while (!(chunk = fStream->read(1 << 16)).isEmpty())
        target->write(chunk);
}

void TWaveStreamAdapter::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(QStringLiteral("Cannot open file"), file);
    LoadFromStream(&file);
}

void TWaveStreamAdapter::SaveToFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        raiseFileError(QStringLiteral("Cannot create file"), file);
    SaveToStream(&file);
    // Checks flush and the error state, so that a write failing only at flush still raises.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        raiseFileError(QStringLiteral("Cannot write file"), file);
}

void TWaveStreamAdapter::Clear() {
    NotifyChanging();
    dropHandle();
    // OnChange fires here without a parse; fModified stays set, so the next query finds the empty
    // stream invalid.
    SetStreamSize(fStream, 0);
    NotifyChanged();
}

void TWaveStreamAdapter::Refresh() {
    // Forces a re-parse on the next query without firing OnChanging.
    fModified = true;
}

bool TWaveStreamAdapter::BeginRewrite(const WaveFormatEx& format) {
    if (fState != wssReady)
        return false;
    // Writes a new header and opens the data chunk; the position after it becomes the data offset.
    mmIO = CreateWaveOnStream(fStream, format, ckRIFF, ckData);
    if (!mmIO)
        return false;
    fState = wssWriting;
    fDataOffset = quint32(mmIO->Position());
    // Fired after fState becomes wssWriting, so queries made from the handler see no valid wave.
    NotifyChanging();
    return true;
}

bool TWaveStreamAdapter::BeginRewritePCM(TPCMFormat format) {
    if (format == nonePCM)
        return false;
    WaveFormatEx record;
    PresetToFormat(record, format);
    return BeginRewrite(record);
}

bool TWaveStreamAdapter::EndRewrite() {
    if (fState != wssWriting)
        return false;
    // Ascending out of each chunk writes its size.
    const bool sized = mmIO->Ascend(ckData) && mmIO->Ascend(ckRIFF);
    mmIO.reset();
    fState = wssReady;
    // The pad byte after odd data is cut off again; the RIFF size keeps counting it.
    if (ParseIfModified())
        SetStreamSize(fStream, qint64(fDataOffset) + fDataSize);
    return sized;
}

qint64 TWaveStreamAdapter::Write(const void* buffer, qint64 count) {
    // A write that the 32-bit sizes could not count writes nothing.
    if (fState != wssWriting || Position() + count > MaxWaveDataBytes(fDataOffset))
        return -1;
    return mmIO->Write(static_cast<const char*>(buffer), count);
}

bool TWaveStreamAdapter::BeginRead() {
    // Needs a valid wave and neither a reader nor a writer open; the handle then starts at the
    // first sample byte.
    if (!Valid() || fState != wssReady)
        return false;
    mmIO = OpenMmioOnStream(fStream);
    if (!mmIO)
        return false;
    mmIO->Seek(fDataOffset, SEEK_ORIGIN_START);
    fState = wssReading;
    return true;
}

bool TWaveStreamAdapter::EndRead() {
    if (fState != wssReading)
        return false;
    mmIO.reset();
    fState = wssReady;
    return true;
}

qint64 TWaveStreamAdapter::Read(void* buffer, qint64 count) {
    if (fState != wssReading)
        return -1;
    // Caps the read at the end of the data: with the data at offset 44, size 1000 and the handle
    // at 1000, at most 44 bytes come back.
    const qint64 left = qint64(fDataOffset) + fDataSize - mmIO->Position();
    if (left <= 0 || count <= 0)
        return 0;
    return mmIO->Read(static_cast<char*>(buffer), qMin(count, left));
}

// The memory stream is owned and so is deleted by the base destructor.
TWave::TWave() : TWaveStreamAdapter(new QBuffer, soOwned) {
    Stream()->open(QIODevice::ReadWrite);
}
