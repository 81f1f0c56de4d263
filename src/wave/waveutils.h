#pragma once

#include "platform/audio/waveformat.h"
#include "wave/riffio.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

class QIODevice;

// The PCM presets.
enum TPCMFormat {
    nonePCM,
    Mono8Bit8000Hz,
    Stereo8bit8000Hz,
    Mono16bit8000Hz,
    Stereo16bit8000Hz,
    Mono8bit11025Hz,
    Stereo8bit11025Hz,
    Mono16bit11025Hz,
    Stereo16bit11025Hz,
    Mono8bit22050Hz,
    Stereo8bit22050Hz,
    Mono16bit22050Hz,
    Stereo16bit22050Hz,
    Mono8bit44100Hz,
    Stereo8bit44100Hz,
    Mono16bit44100Hz,
    Stereo16bit44100Hz,
    Mono8bit48000Hz,
    Stereo8bit48000Hz,
    Mono16bit48000Hz,
    Stereo16bit48000Hz
};

using TWaveDeviceFormats = std::set<TPCMFormat>;

// Index 1 "Mono", index 2 "Stereo".
extern const char* const ChannelNames[3];

// Errors of the wave engine.
class EWaveAudioError : public std::runtime_error {
public:
    explicit EWaveAudioError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};
// A device call failed; the message is the device's error text.
class EWaveAudioSysError : public EWaveAudioError {
public:
    using EWaveAudioError::EWaveAudioError;
};
// A call that the device's state forbids.
class EWaveAudioInvalidOperation : public EWaveAudioError {
public:
    using EWaveAudioError::EWaveAudioError;
};

// number * numerator / denominator with a 64-bit product, rounded to the nearest integer (halves
// away from zero); -1 when the denominator is 0 or the result does not fit in 32 bits.
qint32 MulDiv(qint32 number, qint32 numerator, qint32 denominator);

// A handle for RIFF reading and writing on the stream, at position 0; none for no stream, a
// closed one or one that cannot seek.
std::unique_ptr<RiffIO> OpenMmioOnStream(QIODevice* stream);
// Finds the RIFF WAVE form, its "fmt " chunk (at least 14 bytes) and, after it, its "data"
// chunk. The handle's position is kept. When no RIFF WAVE form exists, format is left as it was.
bool ReadWaveHeader(RiffIO& mmio, std::unique_ptr<audio::WaveFormatEx>& format, quint32& dataSize,
                    quint32& dataOffset);
bool ReadStreamWaveHeader(QIODevice* stream, std::unique_ptr<audio::WaveFormatEx>& format, quint32& dataSize,
                          quint32& dataOffset);
// Writes the RIFF WAVE form, the "fmt " chunk and the head of the "data" chunk from position 0;
// the handle is left at the first sample byte. The sizes are written when the chunks are ascended.
bool WriteWaveHeader(RiffIO& mmio, const audio::WaveFormatEx& format, RiffChunk& ckRIFF, RiffChunk& ckData);
// Where WriteWaveHeader puts the first sample byte of a wave of the format.
qint64 WaveHeaderSize(const audio::WaveFormatEx& format);
// The most sample bytes a wave can hold whose first sample byte is at dataOffset: the RIFF form's
// size is 32 bits and counts everything after its own head, the pad byte after odd data included.
qint64 MaxWaveDataBytes(qint64 dataOffset);
// Empties the stream and writes a wave header on it; the handle is at the first sample byte.
std::unique_ptr<RiffIO> CreateWaveOnStream(QIODevice* stream, const audio::WaveFormatEx& format,
                                           RiffChunk& ckRIFF, RiffChunk& ckData);

// Milliseconds to a buffer size, rounded up to whole blocks.
qint64 MsToBufferBytes(const audio::WaveFormatEx& format, quint32 ms);
// Milliseconds to a position inside the data, rounded down to whole blocks.
qint64 MsToDataBytes(const audio::WaveFormatEx& format, quint32 ms);
qint64 BytesToMs(const audio::WaveFormatEx& format, qint64 bytes);
// Rate x channels x bits in kbit/s, rounded; -1 when it does not fit in 32 bits.
qint32 KbitRateOf(const audio::WaveFormatEx& format);

QString FormatTagName(quint16 formatTag);
QString DescribeWaveFormat(const audio::WaveFormatEx& format);
// The peak of the positive half of 8- or 16-bit PCM samples, 0..100; -1 for any other format.
int PeakPercentOf(const void* buffer, quint32 size, const audio::WaveFormatEx& format);

// The sample routines below work on 8- and 16-bit PCM only and return false for any other
// format. 8-bit samples are unsigned with their zero line at 128; 16-bit ones signed
// little-endian. Channels are not told apart.

bool SamplesEditable(const audio::WaveFormatEx& format);
// Reverses the order of the samples over the whole buffer.
bool ReverseSampleOrder(void* buffer, quint32 size, const audio::WaveFormatEx& format);
bool FillSilence(void* buffer, quint32 size, const audio::WaveFormatEx& format);
// Every sample s becomes s + s * percent / 100, clamped to the symmetrical range (16 bits:
// -32767..32767; 8 bits: 1..255).
bool ScaleSamples(void* buffer, quint32 size, const audio::WaveFormatEx& format, int percent);

struct TSampleBlock {
    const void* data;
    quint32 size;
};
// Every output sample is the sum of the samples of the inputs at that place, divided by the
// number of inputs; an input that has ended adds silence.
bool AverageMix(const TSampleBlock* inputs, int count, const audio::WaveFormatEx& format, void* output,
                quint32 outputSize);
// Converts a whole block of samples in one go through the compression layer. target holds the
// bytes the conversion produced, also when it fails.
bool AcmConvert(const audio::WaveFormatEx& sourceFormat, const void* source, quint32 sourceSize,
                const audio::WaveFormatEx& targetFormat, QByteArray& target);

// channels 1 or 2; rateIndex 0..4 for 8000, 11025, 22050, 44100, 48000 Hz; bits 8 or 16.
void FillPCMFormat(audio::WaveFormatEx& format, int channels, int rateIndex, int bits);
// Leaves the record unchanged for nonePCM.
void PresetToFormat(audio::WaveFormatEx& format, TPCMFormat preset);
TPCMFormat FormatToPreset(const audio::WaveFormatEx& format);

// A waitable object: a manual-reset event.
class TWaitableEvent {
public:
    void Set();
    void Reset();
    bool IsSet();
    // True when the event was set within the time.
    bool Wait(int ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

constexpr quint32 INFINITE = 0xFFFFFFFFu;
constexpr quint32 WAIT_OBJECT_0 = 0;
constexpr quint32 WAIT_TIMEOUT = 258;
constexpr quint32 WAIT_FAILED = 0xFFFFFFFFu;

// Waits for the event while the calling thread's event queue keeps being served (user input
// stays queued until the wait is over). Returns WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for
// no event.
quint32 WaitPumpingMessages(TWaitableEvent* handle, quint32 timeout);
