#include "platform/audio/waveoutdevice.h"

#include "platform/audio/audiothread.h"
#include "platform/audio/deviceclock.h"
#include "platform/audio/outputengines.h"
#include "platform/compression/audiocompression.h"

#include <QCoreApplication>
#include <QMediaDevices>

#include <deque>
#include <set>

namespace audio {

namespace {

constexpr quint32 kAllPcmFormats = WAVE_FORMAT_1M08 | WAVE_FORMAT_1S08 | WAVE_FORMAT_1M16 | WAVE_FORMAT_1S16 |
                                   WAVE_FORMAT_2M08 | WAVE_FORMAT_2S08 | WAVE_FORMAT_2M16 | WAVE_FORMAT_2S16 |
                                   WAVE_FORMAT_4M08 | WAVE_FORMAT_4S08 | WAVE_FORMAT_4M16 | WAVE_FORMAT_4S16;
constexpr int kMaxChannels = 2;
// Above this a rate is no recording's: a header claiming it is refused.
constexpr quint32 kMaxSampleRate = 384000;

// One output the program can choose: a device of the sound system, or the null device.
struct OutputDevice {
    bool null = true;
    QAudioDevice device;
    QString name;
};

bool nullRequested() {
    return qgetenv("LINVARO_AUDIO") == "null";
}

OutputDevice nullDevice() {
    return {true, {}, QStringLiteral("Null audio output")};
}

// The outputs, numbered from 0. Runs on the audio thread.
QList<OutputDevice> outputDevices() {
    QList<OutputDevice> list;
    if (!nullRequested()) {
        for (const QAudioDevice& d : QMediaDevices::audioOutputs())
            list.append({false, d, d.description()});
    }
    if (list.isEmpty())
        list.append(nullDevice());
    return list;
}

bool resolveDevice(quint32 id, OutputDevice& out) {
    const QList<OutputDevice> list = outputDevices();
    if (id == WAVE_MAPPER) {
        out = list.first();
        if (!out.null) {
            const QAudioDevice def = QMediaDevices::defaultAudioOutput();
            if (!def.isNull())
                out = {false, def, def.description()};
        }
        return true;
    }
    if (id >= quint32(list.size()))
        return false;
    out = list.at(int(id));
    return true;
}

QAudioFormat toAudioFormat(const WaveFormatEx& pcm) {
    QAudioFormat f;
    f.setSampleRate(int(pcm.nSamplesPerSec));
    f.setChannelCount(pcm.nChannels);
    f.setSampleFormat(pcm.wBitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    return f;
}

// Decides how a format is played on a device: as it is (PCM) or, through the mapper, converted
// to 16-bit PCM of the same rate and channels.
MmResult playableAs(const OutputDevice& device, bool mapper, const WaveFormatEx& format, WaveFormatEx& pcm,
                    bool& converted) {
    if (format.nChannels == 0 || format.nChannels > kMaxChannels || format.nSamplesPerSec == 0 ||
        format.nSamplesPerSec > kMaxSampleRate)
        return WAVERR_BADFORMAT;
    converted = false;
    // No compressed format takes more bytes a second than 16-bit PCM does; a byte rate above it
    // is a damaged header (and would size the blocks of playback).
    const quint64 pcm16Rate = quint64(format.nSamplesPerSec) * format.nChannels * 2;
    if (format.isPlainPcm()) {
        pcm = format.basic();
    } else if (mapper && compression::canDecode(format) && format.nAvgBytesPerSec <= pcm16Rate) {
        pcm = pcmFormat(format.nChannels, format.nSamplesPerSec, 16);
        converted = true;
    } else {
        return WAVERR_BADFORMAT;
    }
    if (!device.null && !device.device.isFormatSupported(toAudioFormat(pcm)))
        return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

} // namespace

// One open device. Lives on the audio thread; every call comes through AudioThread::run.
class WaveOutStream {
public:
    WaveOutStream(QObject* callback, const WaveFormatEx& format, const WaveFormatEx& pcm,
                  std::unique_ptr<compression::ConversionStream> converter,
                  std::unique_ptr<OutputEngine> engine)
        : m_callback(callback), m_format(format), m_pcm(pcm), m_converter(std::move(converter)),
          m_engine(std::move(engine)) {
        m_engine->onProgress = [this] { poll(); };
    }

    bool start() { return m_engine->start(); }

    void post(int message, WaveHeader* header) {
        if (m_callback)
            QCoreApplication::postEvent(m_callback, new WaveOutNotification(message, header));
    }

    MmResult write(WaveHeader* h) {
        if (!(h->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (h->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        QByteArray converted;
        const char* data = h->lpData;
        qint64 size = h->dwBufferLength;
        if (m_converter) {
            if (!convert(h->lpData, h->dwBufferLength, converted))
                return MMSYSERR_ERROR;
            data = converted.constData();
            size = converted.size();
        }
        // The output takes whole sample frames only; a partial frame at the end is not played.
        size -= size % qMax<quint16>(1, m_pcm.nBlockAlign);
        // A block marked as the whole of a loop is played dwLoops times.
        const bool loop = (h->dwFlags & WHDR_BEGINLOOP) && (h->dwFlags & WHDR_ENDLOOP);
        const quint32 times = loop ? qMax<quint32>(1, h->dwLoops) : 1;
        h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        for (quint32 i = 0; i < times; ++i)
            m_engine->append(data, size);
        m_written += size * times;
        m_queue.push_back({h, m_written});
        poll();
        return MMSYSERR_NOERROR;
    }

    void poll() {
        const qint64 played = m_engine->played();
        while (!m_queue.empty() && m_queue.front().end <= played) {
            WaveHeader* h = m_queue.front().header;
            m_queue.pop_front();
            finish(h);
        }
        if (!m_queue.empty() && !m_paused)
            m_engine->wakeAt(m_queue.front().end);
    }

    void reset() {
        m_engine->reset();
        while (!m_queue.empty()) {
            WaveHeader* h = m_queue.front().header;
            m_queue.pop_front();
            finish(h);
        }
        m_written = 0;
        m_paused = false;
        m_restartConverter = true;
    }

    void pause() {
        m_engine->pause();
        m_paused = true;
    }

    void restart() {
        m_engine->resume();
        m_paused = false;
        poll();
    }

    void position(MmTime& t) {
        const qint64 played = m_engine->played();
        const qint64 ms = played * 1000 / qMax<quint32>(1, m_pcm.nAvgBytesPerSec);
        switch (t.wType) {
        case TIME_BYTES:
            t.value = quint32(m_converter ? ms * m_format.nAvgBytesPerSec / 1000 : played);
            break;
        case TIME_SAMPLES:
            t.value = quint32(played / qMax<quint16>(1, m_pcm.nBlockAlign));
            break;
        default:
            t.wType = TIME_MS;
            t.value = quint32(ms);
            break;
        }
    }

    bool busy() const { return !m_queue.empty(); }

    quint32 volume() const { return m_volume; }
    void setVolume(quint32 v) {
        m_volume = v;
        m_engine->setVolume(double(v & 0xFFFF) / 65535.0);
    }

private:
    struct Queued {
        WaveHeader* header;
        qint64 end;
    };

    void finish(WaveHeader* h) {
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        post(MM_WOM_DONE, h);
    }

    bool convert(const char* data, quint32 size, QByteArray& out) {
        quint32 room = 0;
        if (m_converter->size(size, compression::ACM_STREAMSIZEF_SOURCE, room) != compression::ACM_OK)
            return false;
        out.resize(room);
        compression::StreamHeader sh;
        sh.src = data;
        sh.srcLength = size;
        sh.dst = out.data();
        sh.dstLength = room;
        const quint32 flags = m_restartConverter ? compression::ACM_STREAMCONVERTF_START : 0;
        m_restartConverter = false;
        if (m_converter->convert(sh, flags | compression::ACM_STREAMCONVERTF_BLOCKALIGN) !=
            compression::ACM_OK)
            return false;
        out.resize(sh.dstLengthUsed);
        return true;
    }

    QObject* m_callback;
    WaveFormatEx m_format;
    WaveFormatEx m_pcm;
    std::unique_ptr<compression::ConversionStream> m_converter;
    std::unique_ptr<OutputEngine> m_engine;
    std::deque<Queued> m_queue;
    qint64 m_written = 0;
    bool m_paused = false;
    bool m_restartConverter = true;
    quint32 m_volume = 0xFFFFFFFF;
};

namespace {

// The open devices; touched only on the audio thread.
std::set<WaveOutStream*>& openStreams() {
    static std::set<WaveOutStream*> streams;
    return streams;
}

bool valid(WaveOutHandle h) {
    return h && openStreams().count(h);
}

// Runs fn on the audio thread; MMSYSERR_NODRIVER once the application has shut down.
MmResult onAudioThread(const std::function<MmResult()>& fn) {
    MmResult result = MMSYSERR_NODRIVER;
    AudioThread::run([&] { result = fn(); });
    return result;
}

MmResult withStream(WaveOutHandle h, const std::function<MmResult(WaveOutStream&)>& fn) {
    return onAudioThread([&]() -> MmResult {
        if (!valid(h))
            return MMSYSERR_INVALHANDLE;
        return fn(*h);
    });
}

} // namespace

WaveOutNotification::WaveOutNotification(int message, WaveHeader* header)
    : QEvent(eventType()), m_message(message), m_header(header) {}

QEvent::Type WaveOutNotification::eventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

quint32 WaveOut::numDevs() {
    quint32 n = 0;
    AudioThread::run([&] { n = quint32(outputDevices().size()); });
    return n;
}

MmResult WaveOut::devCaps(quint32 deviceId, WaveOutCaps& caps) {
    return onAudioThread([&]() -> MmResult {
        OutputDevice d;
        if (!resolveDevice(deviceId, d))
            return MMSYSERR_BADDEVICEID;
        caps.name = d.name;
        caps.formats = kAllPcmFormats;
        caps.channels = kMaxChannels;
        caps.support = WAVECAPS_VOLUME | WAVECAPS_SAMPLEACCURATE;
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::open(WaveOutHandle* handle, quint32 deviceId, const WaveFormatEx& format, QObject* callback,
                       quint32 flags) {
    return onAudioThread([&]() -> MmResult {
        OutputDevice d;
        if (!resolveDevice(deviceId, d))
            return MMSYSERR_BADDEVICEID;
        WaveFormatEx pcm;
        bool converted = false;
        if (const MmResult r = playableAs(d, deviceId == WAVE_MAPPER, format, pcm, converted))
            return r;
        std::unique_ptr<compression::ConversionStream> converter;
        if (converted && compression::ConversionStream::open(converter, format, pcm) != compression::ACM_OK)
            return WAVERR_BADFORMAT;
        if (flags & WAVE_FORMAT_QUERY)
            return MMSYSERR_NOERROR;
        if (!handle)
            return MMSYSERR_INVALPARAM;
        std::unique_ptr<OutputEngine> engine;
        // The null device plays at the pace of the device clock.
        if (d.null)
            engine = std::make_unique<NullEngine>(qint64(pcm.nAvgBytesPerSec) * deviceClockRate(),
                                                  pcm.nBlockAlign);
        else
            engine = std::make_unique<SinkEngine>(d.device, toAudioFormat(pcm));
        auto stream =
            std::make_unique<WaveOutStream>(callback, format, pcm, std::move(converter), std::move(engine));
        if (!stream->start())
            return MMSYSERR_ALLOCATED;
        static const bool cleanupRegistered = [] {
            AudioThread::atShutdown([] {
                for (WaveOutStream* s : openStreams())
                    delete s;
                openStreams().clear();
            });
            return true;
        }();
        Q_UNUSED(cleanupRegistered);
        *handle = stream.release();
        openStreams().insert(*handle);
        (*handle)->post(MM_WOM_OPEN, nullptr);
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::close(WaveOutHandle handle) {
    return withStream(handle, [&](WaveOutStream& s) -> MmResult {
        if (s.busy())
            return WAVERR_STILLPLAYING;
        s.post(MM_WOM_CLOSE, nullptr);
        openStreams().erase(&s);
        delete &s;
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::prepareHeader(WaveOutHandle handle, WaveHeader* header) {
    return withStream(handle, [&](WaveOutStream&) -> MmResult {
        if (!header || !header->lpData)
            return MMSYSERR_INVALPARAM;
        if (header->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        header->dwFlags |= WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::unprepareHeader(WaveOutHandle handle, WaveHeader* header) {
    return withStream(handle, [&](WaveOutStream&) -> MmResult {
        if (!header)
            return MMSYSERR_INVALPARAM;
        if (header->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        header->dwFlags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::write(WaveOutHandle handle, WaveHeader* header) {
    return withStream(handle, [&](WaveOutStream& s) -> MmResult {
        if (!header)
            return MMSYSERR_INVALPARAM;
        return s.write(header);
    });
}

MmResult WaveOut::reset(WaveOutHandle handle) {
    return withStream(handle, [](WaveOutStream& s) -> MmResult {
        s.reset();
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::pause(WaveOutHandle handle) {
    return withStream(handle, [](WaveOutStream& s) -> MmResult {
        s.pause();
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::restart(WaveOutHandle handle) {
    return withStream(handle, [](WaveOutStream& s) -> MmResult {
        s.restart();
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::position(WaveOutHandle handle, MmTime& time) {
    return withStream(handle, [&](WaveOutStream& s) -> MmResult {
        s.position(time);
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::volume(WaveOutHandle handle, quint32& value) {
    return withStream(handle, [&](WaveOutStream& s) -> MmResult {
        value = s.volume();
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::setVolume(WaveOutHandle handle, quint32 value) {
    return withStream(handle, [&](WaveOutStream& s) -> MmResult {
        s.setVolume(value);
        return MMSYSERR_NOERROR;
    });
}

MmResult WaveOut::pitch(WaveOutHandle handle, quint32&) {
    return withStream(handle, [](WaveOutStream&) -> MmResult { return MMSYSERR_NOTSUPPORTED; });
}

MmResult WaveOut::setPitch(WaveOutHandle handle, quint32) {
    return withStream(handle, [](WaveOutStream&) -> MmResult { return MMSYSERR_NOTSUPPORTED; });
}

MmResult WaveOut::playbackRate(WaveOutHandle handle, quint32&) {
    return withStream(handle, [](WaveOutStream&) -> MmResult { return MMSYSERR_NOTSUPPORTED; });
}

MmResult WaveOut::setPlaybackRate(WaveOutHandle handle, quint32) {
    return withStream(handle, [](WaveOutStream&) -> MmResult { return MMSYSERR_NOTSUPPORTED; });
}

MmResult WaveOut::errorText(MmResult code, QString& text) {
    switch (code) {
    case MMSYSERR_NOERROR:
        text = QStringLiteral("The command completed successfully.");
        break;
    case MMSYSERR_ERROR:
        text = QStringLiteral("An unspecified error occurred in the audio output.");
        break;
    case MMSYSERR_BADDEVICEID:
        text = QStringLiteral("The audio output device number is out of range.");
        break;
    case MMSYSERR_NOTENABLED:
        text = QStringLiteral("The audio output is not enabled.");
        break;
    case MMSYSERR_ALLOCATED:
        text = QStringLiteral("The audio output device is in use or could not be opened.");
        break;
    case MMSYSERR_INVALHANDLE:
        text = QStringLiteral("The audio output device is not open.");
        break;
    case MMSYSERR_NODRIVER:
        text = QStringLiteral("No audio output is available.");
        break;
    case MMSYSERR_NOMEM:
        text = QStringLiteral("There is not enough memory for the audio output.");
        break;
    case MMSYSERR_NOTSUPPORTED:
        text = QStringLiteral("The audio output device does not support this function.");
        break;
    case MMSYSERR_BADERRNUM:
        text = QStringLiteral("The error number is not known to the audio output.");
        break;
    case MMSYSERR_INVALFLAG:
        text = QStringLiteral("An invalid flag was passed to the audio output.");
        break;
    case MMSYSERR_INVALPARAM:
        text = QStringLiteral("An invalid parameter was passed to the audio output.");
        break;
    case WAVERR_BADFORMAT:
        text = QStringLiteral("The audio output device cannot play this wave format.");
        break;
    case WAVERR_STILLPLAYING:
        text = QStringLiteral("The audio output device is still playing.");
        break;
    case WAVERR_UNPREPARED:
        text = QStringLiteral("The wave block has not been prepared.");
        break;
    case WAVERR_STALLED:
        text = QStringLiteral("The audio output stopped playing: a block was not played in time.");
        break;
    default:
        text.clear();
        return MMSYSERR_BADERRNUM;
    }
    return MMSYSERR_NOERROR;
}

} // namespace audio
