#pragma once

#include "wave/waveutils.h"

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
