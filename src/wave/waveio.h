#pragma once

#include "platform/audio/waveoutdevice.h"
#include "wave/waveutils.h"

#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TWaveAudioIO;

// The thread that receives the device's notifications in thread mode.
class TWaveThread : public QThread {
    Q_OBJECT
public:
    explicit TWaveThread(TWaveAudioIO* component);
    ~TWaveThread() override;

    TWaveAudioIO* WaveAudioIO;

protected:
    void run() override;
};

// The part of a wave device component that is the same for every device: the queue of block
// headers, the lock, the channel on which the device reports (an object on the owner's thread,
// or a thread of its own), the dispatch of the device's notifications, activation and pause,
// the waits for start and stop, the last error and the events.
class TWaveAudioIO : public QObject {
    Q_OBJECT
public:
    using TWaveAudioEvent = std::function<void(TWaveAudioIO* Sender)>;
    using TWaveAudioLevelEvent = std::function<void(TWaveAudioIO* Sender, int Level)>;
    using TWaveAudioFilterEvent = std::function<void(TWaveAudioIO* Sender, void* Buffer, quint32 BufferSize)>;

    // How much longer than the audio it holds a device may keep a block.
    static constexpr qint64 BlockGraceMs = 5000;

    explicit TWaveAudioIO(QObject* owner = nullptr);
    ~TWaveAudioIO() override;

    // Shows the error of a notification handler to the user, on the application's thread: a
    // program with widgets sets it to an error box. While it is unset the error goes to the log.
    static inline std::function<void(const QString& message)> HandlerErrorBox;

    bool Active() const { return GetActive(); }
    virtual void SetActive(bool value);
    bool Paused() const { return GetPaused(); }
    virtual void SetPaused(bool value);
    bool Async() const { return fAsync; }
    void SetAsync(bool value);
    quint32 DeviceID() const { return fDeviceID; }
    void SetDeviceID(quint32 value);
    quint16 BufferLength() const { return fBufferLength; }
    void SetBufferLength(quint16 value);
    quint16 BufferCount() const { return fBufferCount; }
    void SetBufferCount(quint16 value);
    quint32 LastError() const { return fLastError; }
    QString LastErrorText() const { return GetErrorText(fLastError); }
    quint32 NumDevs() const { return GetNumDevs(); }
    QString DeviceName() const { return GetDeviceName(); }
    TWaveDeviceFormats DeviceFormats() const { return GetDeviceFormats(); }
    quint32 Position() const { return GetPosition(); }

    bool QueryPCM(TPCMFormat preset);
    virtual bool Query(const audio::WaveFormatEx& format) = 0;

    void WaitForStart();
    void WaitForStop();

    TWaveAudioEvent OnActivate;
    TWaveAudioEvent OnDeactivate;
    TWaveAudioEvent OnPause;
    TWaveAudioEvent OnResume;
    TWaveAudioEvent OnError;
    TWaveAudioLevelEvent OnLevel;
    TWaveAudioFilterEvent OnFilter;

    // The device's notifications: MM_WOM_* and MM_WIM_*. False for any other message.
    bool DispatchWaveMessage(int message, audio::WaveHeader* header);
    // Ends playback through BlocksOverdue once the device has held its blocks far longer than
    // they take to play, as the device clock counts. Called regularly on the callback's thread
    // and by the waits.
    void CheckOverdue();

protected:
    virtual void WimOpen();
    virtual void WimClose();
    virtual void WimData(audio::WaveHeader* header);
    virtual void WomOpen();
    virtual void WomClose();
    virtual void RefillBuffer(audio::WaveHeader* header);
    virtual quint32 GetNumDevs() const = 0;
    virtual bool GetActive() const;
    virtual bool GetPaused() const = 0;
    virtual QString GetDeviceName() const = 0;
    virtual TWaveDeviceFormats GetDeviceFormats() const = 0;
    virtual quint32 GetPosition() const = 0;
    virtual QString GetErrorText(quint32 errorCode) const = 0;
    // The format to open the device with; false when there is nothing that can be played.
    virtual bool PrepareFormat(audio::WaveFormatEx& format) = 0;
    virtual quint32 ValidateDeviceID(quint32 deviceId) = 0;
    virtual bool OpenDevice() = 0;
    virtual bool CloseDevice() = 0;
    virtual bool PauseDevice() = 0;
    virtual bool ResumeDevice() = 0;
    virtual bool HasHandle() const = 0;
    virtual void StartBuffering() = 0;
    // The device holds its blocks long past their time: ends the activity with an error (on the
    // callback's thread, under the lock).
    virtual void BlocksOverdue() = 0;
    virtual void FreeBuffers();
    virtual void DeviceOpened();
    virtual void DeviceClosed();
    virtual void DoActivate();
    virtual void DoDeactivate();
    virtual void DoPause();
    virtual void DoResume();
    virtual void DoError();
    virtual void DoLevel(const void* buffer, quint32 size);
    virtual void DoFilter(void* buffer, quint32 size);

    void Lock() { CS.lock(); }
    void Unlock() { CS.unlock(); }
    // Stores the code; any code but 0 goes to DoError (which raises without OnError).
    bool CheckResult(quint32 code);
    int HeaderCount() const { return int(Buffers.size()); }
    qint64 BufferBytes() const { return MsToBufferBytes(WaveFormat, fBufferLength); }
    quint32 MMTimeToMs(const audio::MmTime& time) const;
    // Creates, resizes, re-points or (size 0) frees a header and its block.
    bool AdjustHeaderBlock(audio::WaveHeader*& header, quint32 size, void* externalData);
    void SetUpCallback();
    void TearDownCallback();
    void QueueCallbackMessage(int message, audio::WaveHeader* header);
    // Starts the time within which the device must hand a block back, or stops it when the
    // device holds none or is paused (and not closing).
    void WatchBlocks();
    // Called first by the destructor of every class that can be active: deactivates and waits,
    // while the object is still whole, with OnDeactivate no longer fired.
    void Destroying();

    bool fAsync = false;
    quint32 fDeviceID = audio::WAVE_MAPPER;
    std::atomic<quint32> fLastError = 0;
    quint16 fBufferLength = 1000;
    quint16 fBufferCount = 2;
    std::atomic<bool> fOpening = false;
    std::atomic<bool> fClosing = false;
    // The object (on the owner's thread or on the callback thread) that receives the device's
    // notifications; none while inactive.
    std::atomic<QObject*> fCallback = nullptr;
    quint32 fCallbackType = 0;
    QList<audio::WaveHeader*> Buffers;
    TWaitableEvent ThreadEvent;
    std::unique_ptr<TWaveThread> ThreadHandle;
    TWaitableEvent ThreadEnded;
    QRecursiveMutex CS;
    audio::WaveFormatEx WaveFormat;

private:
    friend class TWaveThread;
    void showHandlerError(const QString& message);
    // Waits for a finished callback thread and frees it.
    void joinThread();

    bool fDestroying = false;
    // Steady-clock milliseconds by which a block must have come back; 0 while not watched.
    std::atomic<qint64> fOverdueAt = 0;
};

constexpr quint32 CALLBACK_WINDOW = 0x10000;
constexpr quint32 CALLBACK_THREAD = 0x20000;
