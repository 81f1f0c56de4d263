#pragma once

#include "wave/waveutils.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

enum TStreamOwnership { soReference, soOwned };
enum TWaveStreamState { wssReady, wssReading, wssWriting, wssWritingEx };

// A RIFF WAVE file held in a stream. The header is parsed on the first read after a change; one
// reader or one writer at a time walks the sample bytes.
class TWaveStreamAdapter {
public:
    using TNotifyEvent = std::function<void(TWaveStreamAdapter* Sender)>;

    // The stream must be open for reading (and writing, to change it) and able to seek.
    TWaveStreamAdapter(QIODevice* stream, TStreamOwnership ownership);
    virtual ~TWaveStreamAdapter();
    TWaveStreamAdapter(const TWaveStreamAdapter&) = delete;
    TWaveStreamAdapter& operator=(const TWaveStreamAdapter&) = delete;

    QIODevice* Stream() const { return fStream; }
    TStreamOwnership Ownership() const { return fOwnership; }
    void SetOwnership(TStreamOwnership value) { fOwnership = value; }
    TWaveStreamState State() const { return fState; }

    bool Valid() { return ParseIfModified(); }
    bool Empty() const;
    quint32 DataSize();
    quint32 DataOffset();
    TPCMFormat PCMFormat();
    // The format record; none unless the wave is valid.
    const audio::WaveFormatEx* WaveFormat();
    QString AudioFormat();
    // Length in milliseconds.
    qint64 Length();
    qint32 BitRate();
    int PeakLevel();
    // Byte offset of the reader or writer within the data; -1 when neither is open.
    qint64 Position() const;
    void SetPosition(qint64 value);

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

    // Copies the whole of another wave.
    virtual void Assign(TWaveStreamAdapter& source);
    virtual bool ParseIfModified();
    // The sample bytes: in place for a memory stream unless a copy is forced, else a copy.
    virtual bool AcquireSamples(char*& data, bool forceCopy);
    virtual bool ReleaseSamples(char*& data, bool writeBack);
    virtual qint64 MsToDataOffset(quint32 ms);

    virtual void LoadFromStream(QIODevice* source);
    virtual void SaveToStream(QIODevice* target);
    // Both raise std::runtime_error when the file cannot be opened, read or written.
    virtual void LoadFromFile(const QString& fileName);
    virtual void SaveToFile(const QString& fileName);
    virtual void Clear();
    virtual void Refresh();

    // Comparison and editing. Positions and lengths are milliseconds, taken down to whole sample
    // frames. The rewriting operations build the new samples first and then rewrite the stream,
    // so OnChanging and OnChange fire; a failed precondition leaves the wave as it was.
    virtual bool Equals(TWaveStreamAdapter& other);
    virtual bool SameFormat(TWaveStreamAdapter& other);
    // The first 18 + cbSize bytes of both records are equal (false for no record).
    virtual bool SameWaveFormat(const audio::WaveFormatEx* format);
    // Cuts off whatever follows the data chunk; the stream never grows.
    virtual void Crop();
    // In place, without events: the order of the samples reversed, or their level changed by
    // percent.
    virtual bool Invert();
    virtual bool ChangeVolume(int percent);
    // Rewrites the wave in another format; false, and nothing changed, when no conversion exists.
    virtual bool ConvertTo(const audio::WaveFormatEx& format);
    bool ConvertToPCM(TPCMFormat format);
    // The contents become part of the source, in the source's format. The source is never this
    // wave (nor another adapter on the same stream).
    virtual bool Copy(TWaveStreamAdapter& source, quint32 position, quint32 length);
    // Keeps only the given part.
    virtual bool Sub(quint32 position, quint32 length);
    // Removes the given part; false when nothing is left.
    virtual bool Delete(quint32 position, quint32 length);
    // Inserts all samples of a wave of the same format (this wave itself included).
    virtual bool Insert(quint32 position, TWaveStreamAdapter& source);
    // Inserts silence into 8- or 16-bit PCM.
    virtual bool InsertSilence(quint32 position, quint32 length);
    virtual bool TrimStart(quint32 length);
    virtual bool TrimEnd(quint32 length);
    // The waves one after another, gap ms of silence between neighbours, in the first one's
    // format.
    virtual bool Concat(const QList<TWaveStreamAdapter*>& waves, quint32 gap);
    // The average of waves of one PCM format, as long as the longest of them.
    virtual bool Mix(const QList<TWaveStreamAdapter*>& waves);

    virtual bool BeginRewrite(const audio::WaveFormatEx& format);
    bool BeginRewritePCM(TPCMFormat format);
    virtual bool EndRewrite();
    virtual qint64 Write(const void* buffer, qint64 count);
    virtual bool BeginRead();
    virtual bool EndRead();
    // Reads up to count sample bytes; 0 at the end of the data chunk (or of a stream that ends
    // before it), -1 unless reading.
    virtual qint64 Read(void* buffer, qint64 count);

protected:
    virtual void NotifyChanging();
    virtual void NotifyChanged();

private:
    // Ends an open read or write without touching the contents.
    void dropHandle();
    // The bytes start..end of the data for a part of a wave; false when the part is empty.
    static bool dataRange(TWaveStreamAdapter& wave, quint32 position, quint32 length, qint64& start,
                          qint64& end);
    // Rewrites the wave with the given samples; the bytes written, -1 when no rewrite starts.
    qint64 rewriteWith(const audio::WaveFormatEx& format, const char* data, qint64 size);
    // The data with count bytes at offset taken out (count < 0) or made room for (count > 0);
    // false when the samples cannot be read.
    bool resizedData(qint64 offset, qint64 count, QByteArray& result);

    QIODevice* fStream;
    TStreamOwnership fOwnership;
    bool fModified = true;
    bool fValid = false;
    quint32 fDataSize = 0;
    quint32 fDataOffset = 0;
    std::unique_ptr<audio::WaveFormatEx> fWaveFormat;
    TWaveStreamState fState = wssReady;
    RiffChunk ckRIFF;
    RiffChunk ckData;
    std::unique_ptr<RiffIO> mmIO;
};

// A wave in memory.
class TWave : public TWaveStreamAdapter {
public:
    TWave();
};
