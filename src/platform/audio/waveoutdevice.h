#pragma once

#include "platform/audio/waveformat.h"

#include <QEvent>
#include <QString>

class QObject;

// The wave-out device: plays blocks of wave data that the caller queues and hands each block back
// when it has been played. Its notifications (open, block done, close) are posted, in the order
// they happen, to a callback object and arrive through the event loop of that object's thread.
//
// Two backends: the outputs of the sound server (PulseAudio, or PipeWire's PulseAudio service),
// read from the server whenever they are asked for, each open device with a connection and a
// stream of its own; and a null device that consumes audio at real time and plays nothing, used
// only when the environment variable LINVARO_AUDIO is "null". With no sound server there is no
// output device. The mapper (WAVE_MAPPER) is the default output; it also plays the compressed WAV
// formats by converting them to PCM.
namespace audio {

using MmResult = quint32;

constexpr MmResult MMSYSERR_NOERROR = 0;
constexpr MmResult MMSYSERR_ERROR = 1;
constexpr MmResult MMSYSERR_BADDEVICEID = 2;
constexpr MmResult MMSYSERR_NOTENABLED = 3;
constexpr MmResult MMSYSERR_ALLOCATED = 4;
constexpr MmResult MMSYSERR_INVALHANDLE = 5;
constexpr MmResult MMSYSERR_NODRIVER = 6;
constexpr MmResult MMSYSERR_NOMEM = 7;
constexpr MmResult MMSYSERR_NOTSUPPORTED = 8;
constexpr MmResult MMSYSERR_BADERRNUM = 9;
constexpr MmResult MMSYSERR_INVALFLAG = 10;
constexpr MmResult MMSYSERR_INVALPARAM = 11;
constexpr MmResult WAVERR_BADFORMAT = 32;
constexpr MmResult WAVERR_STILLPLAYING = 33;
constexpr MmResult WAVERR_UNPREPARED = 34;
// The device held a block far longer than it takes to play.
constexpr MmResult WAVERR_STALLED = 36;

constexpr quint32 WAVE_MAPPER = 0xFFFFFFFFu;
// Open flag: only ask whether the format can be played; nothing is opened.
constexpr quint32 WAVE_FORMAT_QUERY = 0x1;

// Notification messages.
constexpr int MM_WOM_OPEN = 955;
constexpr int MM_WOM_CLOSE = 956;
constexpr int MM_WOM_DONE = 957;
constexpr int MM_WIM_OPEN = 958;
constexpr int MM_WIM_CLOSE = 959;
constexpr int MM_WIM_DATA = 960;

// One block of wave data queued on a device.
struct WaveHeader {
    char* lpData = nullptr;
    quint32 dwBufferLength = 0;
    quint32 dwBytesRecorded = 0;
    quintptr dwUser = 0;
    quint32 dwFlags = 0;
    quint32 dwLoops = 0;
    WaveHeader* lpNext = nullptr;
    quintptr reserved = 0;
};

constexpr quint32 WHDR_DONE = 0x1;
constexpr quint32 WHDR_PREPARED = 0x2;
constexpr quint32 WHDR_BEGINLOOP = 0x4;
constexpr quint32 WHDR_ENDLOOP = 0x8;
constexpr quint32 WHDR_INQUEUE = 0x10;

// Capabilities of an output device.
struct WaveOutCaps {
    QString name;
    quint32 formats = 0;
    quint16 channels = 0;
    quint32 support = 0;
};

// WaveOutCaps::support
constexpr quint32 WAVECAPS_PITCH = 0x1;
constexpr quint32 WAVECAPS_PLAYBACKRATE = 0x2;
constexpr quint32 WAVECAPS_VOLUME = 0x4;
constexpr quint32 WAVECAPS_LRVOLUME = 0x8;
constexpr quint32 WAVECAPS_SYNC = 0x10;
constexpr quint32 WAVECAPS_SAMPLEACCURATE = 0x20;

// WaveOutCaps::formats: the PCM formats of 11025, 22050 and 44100 Hz (mono/stereo, 8/16 bits).
constexpr quint32 WAVE_FORMAT_1M08 = 0x1;
constexpr quint32 WAVE_FORMAT_1S08 = 0x2;
constexpr quint32 WAVE_FORMAT_1M16 = 0x4;
constexpr quint32 WAVE_FORMAT_1S16 = 0x8;
constexpr quint32 WAVE_FORMAT_2M08 = 0x10;
constexpr quint32 WAVE_FORMAT_2S08 = 0x20;
constexpr quint32 WAVE_FORMAT_2M16 = 0x40;
constexpr quint32 WAVE_FORMAT_2S16 = 0x80;
constexpr quint32 WAVE_FORMAT_4M08 = 0x100;
constexpr quint32 WAVE_FORMAT_4S08 = 0x200;
constexpr quint32 WAVE_FORMAT_4M16 = 0x400;
constexpr quint32 WAVE_FORMAT_4S16 = 0x800;

// A position on a device, in one of several units.
struct MmTime {
    quint32 wType = 0;
    quint32 value = 0;
    struct {
        quint8 hour = 0;
        quint8 min = 0;
        quint8 sec = 0;
        quint8 frame = 0;
        quint8 fps = 0;
    } smpte;
};

constexpr quint32 TIME_MS = 0x1;
constexpr quint32 TIME_SAMPLES = 0x2;
constexpr quint32 TIME_BYTES = 0x4;
constexpr quint32 TIME_SMPTE = 0x8;

// A notification of a device, as it arrives at the callback object.
class WaveOutNotification : public QEvent {
public:
    WaveOutNotification(int message, WaveHeader* header);
    static QEvent::Type eventType();

    int message() const { return m_message; }
    WaveHeader* header() const { return m_header; }

private:
    int m_message;
    WaveHeader* m_header;
};

class WaveOutStream;
using WaveOutHandle = WaveOutStream*;

// The functions of the wave-out device. Handles are valid from a successful open to the close.
// The callback object must outlive the device it was given to; it receives MM_WOM_OPEN at once,
// MM_WOM_DONE for every block played or handed back by reset (in the order they were written),
// and MM_WOM_CLOSE on close.
class WaveOut {
public:
    static quint32 numDevs();
    static MmResult devCaps(quint32 deviceId, WaveOutCaps& caps);
    static MmResult open(WaveOutHandle* handle, quint32 deviceId, const WaveFormatEx& format,
                         QObject* callback, quint32 flags);
    // Fails with WAVERR_STILLPLAYING while blocks are queued.
    static MmResult close(WaveOutHandle handle);
    static MmResult prepareHeader(WaveOutHandle handle, WaveHeader* header);
    static MmResult unprepareHeader(WaveOutHandle handle, WaveHeader* header);
    static MmResult write(WaveOutHandle handle, WaveHeader* header);
    // Stops playback, hands every queued block back, sets the position to 0 and ends a pause.
    static MmResult reset(WaveOutHandle handle);
    static MmResult pause(WaveOutHandle handle);
    static MmResult restart(WaveOutHandle handle);
    // The played time since the open or the last reset, in the unit asked for when the device
    // has it (milliseconds otherwise).
    static MmResult position(WaveOutHandle handle, MmTime& time);
    // Volume: left channel in the low word, right channel in the high word, 0..0xFFFF each.
    static MmResult volume(WaveOutHandle handle, quint32& value);
    static MmResult setVolume(WaveOutHandle handle, quint32 value);
    static MmResult pitch(WaveOutHandle handle, quint32& value);
    static MmResult setPitch(WaveOutHandle handle, quint32 value);
    static MmResult playbackRate(WaveOutHandle handle, quint32& value);
    static MmResult setPlaybackRate(WaveOutHandle handle, quint32 value);
    // The text of an error code; MMSYSERR_BADERRNUM (and an empty text) for an unknown code.
    static MmResult errorText(MmResult code, QString& text);
};

} // namespace audio
