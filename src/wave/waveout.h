#pragma once

#include "wave/waveio.h"

#include <QFlags>

#include <atomic>

enum TWaveOutOption { woSetVolume = 0x1, woSetPitch = 0x2, woSetPlaybackRate = 0x4 };
Q_DECLARE_FLAGS(TWaveOutOptions, TWaveOutOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TWaveOutOptions)

enum TWaveOutDeviceSupport {
    dsVolume = 0x1,
    dsStereoVolume = 0x2,
    dsPitch = 0x4,
    dsPlaybackRate = 0x8,
    dsPosition = 0x10,
    dsAsynchronize = 0x20,
    dsDirectSound = 0x40
};
Q_DECLARE_FLAGS(TWaveOutDeviceSupports, TWaveOutDeviceSupport)
Q_DECLARE_OPERATORS_FOR_FLAGS(TWaveOutDeviceSupports)

// Percentages 0..100 of the two channels as the device's volume word, and back.
quint32 PercentToDeviceVolume(quint16 left, quint16 right);
void DeviceVolumeToPercent(quint32 value, quint16& left, quint16& right);
// A multiplier as 16.16 fixed point, and back.
quint32 DoubleToFixed(double value);
double FixedToDouble(quint32 value);

// The wave-out device: opens the output for a format, keeps BufferCount blocks of BufferLength
// milliseconds queued (read by ReadNextBlock), reports the position, and offers volume, pitch,
// playback rate, pause and the device's capabilities.
class TWaveAudioOut : public TWaveAudioIO {
    Q_OBJECT
public:
    explicit TWaveAudioOut(QObject* owner = nullptr);
    ~TWaveAudioOut() override;

    audio::WaveOutHandle Handle() const { return fHandle; }
    TWaveOutOptions Options() const { return fOptions; }
    void SetOptions(TWaveOutOptions value);
    quint16 Volume();
    void SetVolume(quint16 value);
    quint16 VolumeLeft();
    void SetVolumeLeft(quint16 value);
    quint16 VolumeRight();
    void SetVolumeRight(quint16 value);
    double Pitch() const;
    void SetPitch(double value);
    double PlaybackRate() const;
    void SetPlaybackRate(double value);
    TWaveOutDeviceSupports DeviceSupports() const;

    bool Query(const audio::WaveFormatEx& format) override;
    // Moves playback to ms; while open the device is reset, and a paused player stays paused.
    virtual void SetPosition(quint32 ms);

protected:
    void WomOpen() override;
    void WomClose() override;
    void RefillBuffer(audio::WaveHeader* header) override;
    quint32 GetNumDevs() const override;
    bool GetPaused() const override { return fPaused; }
    QString GetDeviceName() const override;
    TWaveDeviceFormats GetDeviceFormats() const override;
    quint32 GetPosition() const override;
    QString GetErrorText(quint32 errorCode) const override;
    quint32 ValidateDeviceID(quint32 deviceId) override;
    bool OpenDevice() override;
    bool CloseDevice() override;
    bool PauseDevice() override;
    bool ResumeDevice() override;
    bool HasHandle() const override { return fHandle != nullptr; }
    void StartBuffering() override;
    void BlocksOverdue() override;

    virtual bool ReadVolume(quint16& left, quint16& right);
    virtual bool WriteVolume(quint16& left, quint16& right);
    virtual bool WriteHeader(audio::WaveHeader* header);
    // Fills the block; returns the bytes filled (0 at the end) and, for a block to be repeated,
    // the number of loops.
    virtual qint64 ReadNextBlock(void* buffer, quint32 size, quint32& loops);

    void ApplyOptions();

    // Written by the notification handlers, read by the owner (on another thread in thread mode).
    std::atomic<audio::WaveOutHandle> fHandle = nullptr;
    std::atomic<bool> fPaused = false;
    quint16 fVolumeLeft = 75;
    quint16 fVolumeRight = 75;
    double fPitch = 1.0;
    double fPlaybackRate = 1.0;
    TWaveOutOptions fOptions;
    std::atomic<quint32> fStartPosition = 0;

private:
    // Closes the device once no block is left; a device that cannot be closed any more is
    // taken as closed, so that the component does not stay active for ever.
    void closeHandle();
    // Fills the block that came back (or a new one) and writes it to the device.
    void refill(audio::WaveHeader*& header);

    // The close has been asked for; a second one is not sent.
    bool fCloseSent = false;
};
