#include "platform/audio/waveoutdevice.h"

#include "platform/audio/audiothread.h"
#include "platform/audio/deviceclock.h"
#include "platform/audio/outputengines.h"
#include "platform/audio/pulseoutput.h"
#include "platform/compression/audiocompression.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace audio {

namespace {

constexpr quint32 kAllPcmFormats = WAVE_FORMAT_1M08 | WAVE_FORMAT_1S08 | WAVE_FORMAT_1M16 | WAVE_FORMAT_1S16 |
                                   WAVE_FORMAT_2M08 | WAVE_FORMAT_2S08 | WAVE_FORMAT_2M16 | WAVE_FORMAT_2S16 |
                                   WAVE_FORMAT_4M08 | WAVE_FORMAT_4S08 | WAVE_FORMAT_4M16 | WAVE_FORMAT_4S16;
constexpr int kMaxChannels = 2;
// Above this a rate is no recording's: a header claiming it is refused.
constexpr quint32 kMaxSampleRate = 384000;

// How long the sound server is given to answer what a call asks of it: well within the time
// its caller waits for the audio thread.
constexpr int kServerMs = 200;

// One output the program can choose: an output of the sound server, or the null device.
struct OutputDevice {
    bool null = true;
    QByteArray sink;
    QString name;
};

// The outputs as they are now, numbered from 0, and the connection to the sound server they were
// read through (none for the null device, or when no server answered). The null device only
// when it is asked for: with no sound server there is no output.
struct Outputs {
    std::unique_ptr<PulseConnection> server;
    QList<OutputDevice> list;
    QByteArray defaultSink;
};

bool nullRequested() {
    return qgetenv("LINVARO_AUDIO") == "null";
}

// Asks the sound server for its outputs, waiting for it until the deadline; on the audio thread.
Outputs readOutputs(const QDeadlineTimer& deadline) {
    Outputs outputs;
    if (nullRequested()) {
        outputs.list.append({true, {}, QStringLiteral("Null audio output")});
        return outputs;
    }
    auto server = std::make_unique<PulseConnection>();
    QList<PulseSink> sinks;
    if (!server->connect(deadline) || !server->readSinks(sinks, outputs.defaultSink, deadline))
        return outputs;
    for (const PulseSink& sink : sinks)
        outputs.list.append({false, sink.name, sink.description});
    outputs.server = std::move(server);
    return outputs;
}

// The device that `id` names: the mapper is the server's default output (the first when the
// server names none of its own).
MmResult resolveDevice(quint32 id, const Outputs& outputs, OutputDevice& out) {
    if (id == WAVE_MAPPER) {
        if (outputs.list.isEmpty())
            return MMSYSERR_NODRIVER;
        out = outputs.list.first();
        for (const OutputDevice& d : outputs.list) {
            if (!d.null && d.sink == outputs.defaultSink)
                out = d;
        }
        return MMSYSERR_NOERROR;
    }
    if (id >= quint32(outputs.list.size()))
        return MMSYSERR_BADDEVICEID;
    out = outputs.list.at(int(id));
    return MMSYSERR_NOERROR;
}

pa_sample_spec sampleSpec(const WaveFormatEx& pcm) {
    pa_sample_spec spec;
    spec.format = pcm.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = pcm.nSamplesPerSec;
    spec.channels = quint8(pcm.nChannels);
    return spec;
}

// The output that plays pcm on device: a test's own, the null device's clock, or a stream on
// the sound server over the connection the device was found through. The mapper's stream plays on
// whatever the server has as its default output when it connects again after a pause.
std::unique_ptr<OutputEngine> makeEngine(const OutputDevice& device, bool mapper, const WaveFormatEx& pcm,
                                         std::unique_ptr<PulseConnection> server,
                                         const QDeadlineTimer& deadline) {
    if (const EngineMaker maker = engineMaker())
        return maker(pcm.nAvgBytesPerSec, pcm.nBlockAlign);
    // The null device plays at the pace of the device clock.
    if (device.null)
        return std::make_unique<NullEngine>(qint64(pcm.nAvgBytesPerSec) * deviceClockRate(), pcm.nBlockAlign);
    return std::make_unique<PulseEngine>(std::move(server), device.sink, mapper, sampleSpec(pcm), deadline,
                                         kServerMs);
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
    if (!device.null) {
        const pa_sample_spec spec = sampleSpec(pcm);
        if (!pa_sample_spec_valid(&spec))
            return WAVERR_BADFORMAT;
    }
    return MMSYSERR_NOERROR;
}

} // namespace

// What the callers' side and the audio thread share of one open device: the blocks it holds and
// the object its notifications go to. A device that fails, or does not answer in time, is cut
// off: its blocks are handed back at once, and from then on the audio thread neither touches a
// block nor posts anything for it. Blocks and notifications are handled under the mutex only.
struct Link {
    struct Queued {
        WaveHeader* header;
        qint64 end;
    };

    QMutex mutex;
    QObject* callback = nullptr;
    std::deque<Queued> queue;
    bool cut = false;
    // A call has returned the failure of the cut-off device to its owner.
    bool told = false;

    void post(int message, WaveHeader* header) {
        if (callback)
            QCoreApplication::postEvent(callback, new WaveOutNotification(message, header));
    }

    void finish(WaveHeader* h) {
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        post(MM_WOM_DONE, h);
    }

    void handBack() {
        while (!queue.empty()) {
            WaveHeader* h = queue.front().header;
            queue.pop_front();
            finish(h);
        }
    }

    void cutOff() {
        QMutexLocker lock(&mutex);
        if (cut)
            return;
        cut = true;
        handBack();
    }
};

// One open device. Lives on the audio thread; every call comes through AudioThread::call.
class WaveOutStream {
public:
    WaveOutStream(std::shared_ptr<Link> link, const WaveFormatEx& format, const WaveFormatEx& pcm,
                  std::unique_ptr<compression::ConversionStream> converter,
                  std::unique_ptr<OutputEngine> engine)
        : m_link(std::move(link)), m_format(format), m_pcm(pcm), m_converter(std::move(converter)),
          m_engine(std::move(engine)) {
        m_engine->onProgress = [this] { poll(); };
        // The sound server has gone away: playback ends as a device error.
        m_engine->onFailure = [this] { m_link->cutOff(); };
    }

    bool start() { return m_engine->start(); }

    MmResult write(WaveHeader* h) {
        QByteArray data;
        quint32 times = 1;
        {
            QMutexLocker lock(&m_link->mutex);
            if (m_link->cut) {
                m_link->told = true;
                return MMSYSERR_NODRIVER;
            }
            if (!(h->dwFlags & WHDR_PREPARED))
                return WAVERR_UNPREPARED;
            if (h->dwFlags & WHDR_INQUEUE)
                return WAVERR_STILLPLAYING;
            // The block is copied: the output may keep the audio thread waiting, and by then the
            // block may be gone.
            if (m_converter) {
                if (!convert(h->lpData, h->dwBufferLength, data))
                    return MMSYSERR_ERROR;
            } else {
                data = QByteArray(h->lpData, h->dwBufferLength);
            }
            // The output takes whole sample frames only; a partial frame at the end is not played.
            data.chop(data.size() % qMax<quint16>(1, m_pcm.nBlockAlign));
            // A block marked as the whole of a loop is played dwLoops times.
            if ((h->dwFlags & WHDR_BEGINLOOP) && (h->dwFlags & WHDR_ENDLOOP))
                times = qMax<quint32>(1, h->dwLoops);
            h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
            m_written += data.size() * times;
            m_link->queue.push_back({h, m_written});
        }
        for (quint32 i = 0; i < times; ++i)
            m_engine->append(data.constData(), data.size());
        poll();
        return MMSYSERR_NOERROR;
    }

    void poll() {
        const qint64 played = m_engine->played();
        qint64 next = -1;
        {
            QMutexLocker lock(&m_link->mutex);
            if (m_link->cut)
                return;
            while (!m_link->queue.empty() && m_link->queue.front().end <= played) {
                WaveHeader* h = m_link->queue.front().header;
                m_link->queue.pop_front();
                m_link->finish(h);
            }
            if (!m_link->queue.empty())
                next = m_link->queue.front().end;
        }
        if (next >= 0 && !m_paused)
            m_engine->wakeAt(next);
    }

    void reset() {
        m_engine->reset();
        {
            QMutexLocker lock(&m_link->mutex);
            if (!m_link->cut)
                m_link->handBack();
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

    // The device the stream plays on, as its caller named it, and that device's name.
    void setDevice(quint32 id, const QString& name) {
        m_deviceId = id;
        m_deviceName = name;
    }
    quint32 deviceId() const { return m_deviceId; }
    QString deviceName() const { return m_deviceName; }

    quint32 volume() const { return m_volume; }
    void setVolume(quint32 v) {
        m_volume = v;
        m_engine->setVolume(double(v & 0xFFFF) / 65535.0);
    }

private:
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

    std::shared_ptr<Link> m_link;
    WaveFormatEx m_format;
    WaveFormatEx m_pcm;
    std::unique_ptr<compression::ConversionStream> m_converter;
    std::unique_ptr<OutputEngine> m_engine;
    qint64 m_written = 0;
    bool m_paused = false;
    bool m_restartConverter = true;
    quint32 m_volume = 0xFFFFFFFF;
    quint32 m_deviceId = 0;
    QString m_deviceName;
};

namespace {

// How long a caller waits for the audio thread. A device that has not answered by then is given
// up as failed: the sound server behind it has stopped answering.
constexpr int kAnswerMs = 250;

// The open devices, as the audio thread knows them; touched only there.
std::set<WaveOutStream*>& openStreams() {
    static std::set<WaveOutStream*> streams;
    return streams;
}

bool valid(WaveOutHandle h) {
    return h && openStreams().count(h);
}

// The open devices, as their callers know them: from a successful open to the close.
struct Handles {
    QMutex mutex;
    std::map<WaveOutHandle, std::shared_ptr<Link>> links;
};

Handles& handles() {
    static Handles h;
    return h;
}

std::shared_ptr<Link> linkOf(WaveOutHandle h) {
    Handles& all = handles();
    QMutexLocker lock(&all.mutex);
    const auto it = all.links.find(h);
    return it == all.links.end() ? nullptr : it->second;
}

void forget(WaveOutHandle h, const std::shared_ptr<Link>& link) {
    Handles& all = handles();
    QMutexLocker lock(&all.mutex);
    const auto it = all.links.find(h);
    if (it != all.links.end() && it->second == link)
        all.links.erase(it);
}

// Frees a device on the audio thread, once it gets there.
void discard(WaveOutHandle h) {
    AudioThread::post([h] {
        if (valid(h)) {
            openStreams().erase(h);
            delete h;
        }
    });
}

// Runs fn on the audio thread; false when the thread does not answer in time (or the application
// has shut down). fn may still run after its caller has given up on it, so it holds its inputs and
// outputs itself.
bool onAudioThread(const std::function<void()>& fn) {
    return AudioThread::call(fn, kAnswerMs) == AudioThread::Answer::Given;
}

// Runs fn on the device h. A device that has been cut off answers MMSYSERR_NODRIVER without the
// audio thread; one that does not answer in time is cut off and answers the same. `tells`: the
// answer is one whose error the owner acts on (a query of the position or volume is not).
MmResult withStream(WaveOutHandle h, const std::function<MmResult(WaveOutStream&)>& fn, bool tells = true) {
    const std::shared_ptr<Link> link = linkOf(h);
    if (!link)
        return MMSYSERR_INVALHANDLE;
    {
        QMutexLocker lock(&link->mutex);
        if (link->cut) {
            link->told = link->told || tells;
            return MMSYSERR_NODRIVER;
        }
    }
    auto result = std::make_shared<MmResult>(MMSYSERR_NODRIVER);
    const auto answer =
        AudioThread::call([h, fn, result] { *result = valid(h) ? fn(*h) : MMSYSERR_INVALHANDLE; }, kAnswerMs);
    if (answer == AudioThread::Answer::Late) {
        link->cutOff();
        QMutexLocker lock(&link->mutex);
        link->told = true;
    }
    return answer == AudioThread::Answer::Given ? *result : MMSYSERR_NODRIVER;
}

} // namespace

WaveOutNotification::WaveOutNotification(int message, WaveHeader* header)
    : QEvent(eventType()), m_message(message), m_header(header) {}

QEvent::Type WaveOutNotification::eventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

quint32 WaveOut::numDevs() {
    auto n = std::make_shared<quint32>(0);
    return onAudioThread([n] { *n = quint32(readOutputs(QDeadlineTimer(kServerMs)).list.size()); }) ? *n : 0;
}

MmResult WaveOut::devCaps(quint32 deviceId, WaveOutCaps& caps) {
    auto result = std::make_shared<MmResult>(MMSYSERR_NODRIVER);
    auto found = std::make_shared<WaveOutCaps>();
    const bool answered = onAudioThread([deviceId, result, found] {
        // An open device answers for itself: the player reads its volume every second, and the
        // server is asked only for a device nobody plays on.
        const auto& open = openStreams();
        const auto playing = std::find_if(open.begin(), open.end(), [deviceId](const WaveOutStream* s) {
            return s->deviceId() == deviceId;
        });
        if (playing != open.end()) {
            found->name = (*playing)->deviceName();
        } else {
            OutputDevice d;
            *result = resolveDevice(deviceId, readOutputs(QDeadlineTimer(kServerMs)), d);
            if (*result != MMSYSERR_NOERROR)
                return;
            found->name = d.name;
        }
        found->formats = kAllPcmFormats;
        found->channels = kMaxChannels;
        found->support = WAVECAPS_VOLUME | WAVECAPS_SAMPLEACCURATE;
        *result = MMSYSERR_NOERROR;
    });
    if (!answered)
        return MMSYSERR_NODRIVER;
    if (*result == MMSYSERR_NOERROR)
        caps = *found;
    return *result;
}

MmResult WaveOut::open(WaveOutHandle* handle, quint32 deviceId, const WaveFormatEx& format, QObject* callback,
                       quint32 flags) {
    if (!handle && !(flags & WAVE_FORMAT_QUERY))
        return MMSYSERR_INVALPARAM;
    auto link = std::make_shared<Link>();
    link->callback = callback;
    auto result = std::make_shared<MmResult>(MMSYSERR_NODRIVER);
    auto opened = std::make_shared<WaveOutHandle>(nullptr);
    const bool answered = onAudioThread([deviceId, format, flags, link, result, opened] {
        const QDeadlineTimer deadline(kServerMs);
        Outputs outputs = readOutputs(deadline);
        OutputDevice d;
        *result = resolveDevice(deviceId, outputs, d);
        if (*result != MMSYSERR_NOERROR)
            return;
        WaveFormatEx pcm;
        bool converted = false;
        if (const MmResult r = playableAs(d, deviceId == WAVE_MAPPER, format, pcm, converted)) {
            *result = r;
            return;
        }
        std::unique_ptr<compression::ConversionStream> converter;
        if (converted && compression::ConversionStream::open(converter, format, pcm) != compression::ACM_OK) {
            *result = WAVERR_BADFORMAT;
            return;
        }
        if (flags & WAVE_FORMAT_QUERY) {
            *result = MMSYSERR_NOERROR;
            return;
        }
        std::unique_ptr<OutputEngine> engine =
            makeEngine(d, deviceId == WAVE_MAPPER, pcm, std::move(outputs.server), deadline);
        auto stream =
            std::make_unique<WaveOutStream>(link, format, pcm, std::move(converter), std::move(engine));
        if (!stream->start()) {
            *result = MMSYSERR_ALLOCATED;
            return;
        }
        static const bool cleanupRegistered = [] {
            AudioThread::atShutdown([] {
                for (WaveOutStream* s : openStreams())
                    delete s;
                openStreams().clear();
            });
            return true;
        }();
        Q_UNUSED(cleanupRegistered);
        QMutexLocker lock(&link->mutex);
        // The caller has given up on this open: the device is not handed to anyone.
        if (link->cut)
            return;
        stream->setDevice(deviceId, d.name);
        *opened = stream.release();
        openStreams().insert(*opened);
        link->post(MM_WOM_OPEN, nullptr);
        *result = MMSYSERR_NOERROR;
    });
    if (!answered) {
        link->cutOff();
        return MMSYSERR_NODRIVER;
    }
    if (*result == MMSYSERR_NOERROR && !(flags & WAVE_FORMAT_QUERY)) {
        Handles& all = handles();
        QMutexLocker lock(&all.mutex);
        all.links[*opened] = link;
        *handle = *opened;
    }
    return *result;
}

MmResult WaveOut::close(WaveOutHandle handle) {
    const std::shared_ptr<Link> link = linkOf(handle);
    if (!link)
        return MMSYSERR_INVALHANDLE;
    {
        // A device cut off is given up here; the audio thread frees it when it gets to it. Its
        // failure is the answer, unless a call has returned it already.
        QMutexLocker lock(&link->mutex);
        if (link->cut) {
            forget(handle, link);
            discard(handle);
            if (!link->told) {
                link->told = true;
                return MMSYSERR_NODRIVER;
            }
            link->post(MM_WOM_CLOSE, nullptr);
            link->callback = nullptr;
            return MMSYSERR_NOERROR;
        }
    }
    const MmResult result = withStream(handle, [link](WaveOutStream& s) -> MmResult {
        QMutexLocker lock(&link->mutex);
        if (link->cut)
            return MMSYSERR_NODRIVER;
        if (!link->queue.empty())
            return WAVERR_STILLPLAYING;
        link->post(MM_WOM_CLOSE, nullptr);
        link->callback = nullptr;
        link->cut = true;
        link->told = true;
        // Freed once this call has been answered: stopping the output may take the sound server.
        discard(&s);
        return MMSYSERR_NOERROR;
    });
    if (result != WAVERR_STILLPLAYING && result != MMSYSERR_INVALHANDLE) {
        forget(handle, link);
        if (result != MMSYSERR_NOERROR)
            discard(handle);
    }
    return result;
}

MmResult WaveOut::prepareHeader(WaveOutHandle handle, WaveHeader* header) {
    const std::shared_ptr<Link> link = linkOf(handle);
    if (!link)
        return MMSYSERR_INVALHANDLE;
    if (!header || !header->lpData)
        return MMSYSERR_INVALPARAM;
    QMutexLocker lock(&link->mutex);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MmResult WaveOut::unprepareHeader(WaveOutHandle handle, WaveHeader* header) {
    const std::shared_ptr<Link> link = linkOf(handle);
    if (!link)
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    QMutexLocker lock(&link->mutex);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MmResult WaveOut::write(WaveOutHandle handle, WaveHeader* header) {
    if (!header)
        return linkOf(handle) ? MMSYSERR_INVALPARAM : MMSYSERR_INVALHANDLE;
    return withStream(handle, [header](WaveOutStream& s) { return s.write(header); });
}

MmResult WaveOut::reset(WaveOutHandle handle) {
    const std::shared_ptr<Link> link = linkOf(handle);
    if (link) {
        // A device cut off has handed its blocks back already.
        QMutexLocker lock(&link->mutex);
        if (link->cut)
            return MMSYSERR_NOERROR;
    }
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
    auto asked = std::make_shared<MmTime>(time);
    const MmResult result = withStream(
        handle,
        [asked](WaveOutStream& s) -> MmResult {
            s.position(*asked);
            return MMSYSERR_NOERROR;
        },
        false);
    if (result == MMSYSERR_NOERROR)
        time = *asked;
    return result;
}

MmResult WaveOut::volume(WaveOutHandle handle, quint32& value) {
    auto current = std::make_shared<quint32>(0);
    const MmResult result = withStream(
        handle,
        [current](WaveOutStream& s) -> MmResult {
            *current = s.volume();
            return MMSYSERR_NOERROR;
        },
        false);
    if (result == MMSYSERR_NOERROR)
        value = *current;
    return result;
}

MmResult WaveOut::setVolume(WaveOutHandle handle, quint32 value) {
    return withStream(
        handle,
        [value](WaveOutStream& s) -> MmResult {
            s.setVolume(value);
            return MMSYSERR_NOERROR;
        },
        false);
}

MmResult WaveOut::pitch(WaveOutHandle handle, quint32&) {
    return withStream(
        handle, [](WaveOutStream&) -> MmResult { return MMSYSERR_NOTSUPPORTED; }, false);
}

MmResult WaveOut::setPitch(WaveOutHandle handle, quint32) {
    return withStream(
        handle, [](WaveOutStream&) -> MmResult { return MMSYSERR_NOTSUPPORTED; }, false);
}

MmResult WaveOut::playbackRate(WaveOutHandle handle, quint32&) {
    return withStream(
        handle, [](WaveOutStream&) -> MmResult { return MMSYSERR_NOTSUPPORTED; }, false);
}

MmResult WaveOut::setPlaybackRate(WaveOutHandle handle, quint32) {
    return withStream(
        handle, [](WaveOutStream&) -> MmResult { return MMSYSERR_NOTSUPPORTED; }, false);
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
