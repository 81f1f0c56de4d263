/*
 * Plays PCM through a PulseAudio server on a private main loop that runs only when this code
 * iterates it. PulseConnection connects and lists sinks by running the loop until a condition
 * holds or a deadline passes, and PulseEngine owns one playback stream on such a connection. A 20
 * ms tick dispatches server events, applies pause and volume, feeds queued data and asks for
 * timing. played() maps the stream's timing back to data offsets through segments recorded while
 * feeding. A connection lost while paused is dropped quietly and made again on resume; one lost
 * while playing is reported once through onFailure.
 */
#include "platform/audio/pulseoutput.h"

namespace audio {

namespace {
// The tick also stands in for wakeAt: while playing, progress is reported at this pace.
constexpr int kTickMs = 20;
// What the stream keeps queued in the server.
constexpr pa_usec_t kBufferUs = 200000;
// The most events handled at one look at the connection.
constexpr int kMostEvents = 64;

// Requests that are never waited on are let go at once; a null one, a request that could not be
// sent, is skipped.
void release(pa_operation* operation) {
    if (operation)
        pa_operation_unref(operation);
}
} // namespace

// If pa_context_new fails, m_context stays null, and connect and failed treat the connection as
// unusable.
PulseConnection::PulseConnection()
    : m_loop(pa_mainloop_new()), m_context(pa_context_new(pa_mainloop_get_api(m_loop), "Linvaro")) {}

PulseConnection::~PulseConnection() {
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_mainloop_free(m_loop);
}

// With PA_CONTEXT_NOAUTOSPAWN no server is started if none runs; waitFor gives up as soon as the
// context fails, so a refused connection does not hold the caller until the deadline.
bool PulseConnection::connect(const QDeadlineTimer& deadline) {
    if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    return waitFor([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }, deadline);
}

bool PulseConnection::readSinks(QList<PulseSink>& sinks, QByteArray& defaultSink,
                                const QDeadlineTimer& deadline) {
    struct Listing {
        QList<PulseSink> sinks;
        QByteArray defaultSink;
        bool sinksDone = false;
        bool sinksFailed = false;
        bool serverDone = false;
    } listing;
    // Both requests are sent before waiting, so their answers arrive during the same wait.
    pa_operation* sinkList = pa_context_get_sink_info_list(
        m_context,
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* l = static_cast<Listing*>(data);
            // eol is positive at the end of the list and negative when the server reports an
            // error; either way the list is over.
            if (eol != 0 || !info) {
                l->sinksDone = true;
                l->sinksFailed = eol < 0;
                return;
            }
            // A sink without a description is shown by its name.
            l->sinks.append({QByteArray(info->name),
                             QString::fromUtf8(info->description ? info->description : info->name)});
        },
        &listing);
    pa_operation* serverInfo = pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* l = static_cast<Listing*>(data);
            if (info && info->default_sink_name)
                l->defaultSink = info->default_sink_name;
            l->serverDone = true;
        },
        &listing);
    const bool answered = sinkList && serverInfo &&
                          waitFor([&listing] { return listing.sinksDone && listing.serverDone; }, deadline);
    // An answer that comes after the deadline finds nobody waiting for it.
    for (pa_operation* operation : {sinkList, serverInfo}) {
        // The callbacks hold a pointer to listing, which ends with this call, so a request still
        // running is cancelled before it is released.
        if (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        release(operation);
    }
    if (!answered || listing.sinksFailed)
        return false;
    sinks = listing.sinks;
    // The server's default is taken only if it is among the listed sinks, otherwise the first
    // sink, or empty when there are none: sinks a and b with server default b give b; with default
    // c they give a.
    defaultSink = listing.sinks.isEmpty() ? QByteArray() : listing.sinks.first().name;
    for (const PulseSink& sink : listing.sinks) {
        if (sink.name == listing.defaultSink)
            defaultSink = sink.name;
    }
    return true;
}

void PulseConnection::dispatch() {
    // Non-blocking iterations stop when nothing is ready, on error, or after kMostEvents, so a
    // busy connection cannot keep the tick from returning.
    for (int i = 0; i < kMostEvents && pa_mainloop_iterate(m_loop, 0, nullptr) > 0; ++i) {
    }
}

bool PulseConnection::waitFor(const std::function<bool()>& done, const QDeadlineTimer& deadline) {
    while (!done()) {
        if (failed())
            return false;
        // Each round polls for at most the time left, capped at one second, then checks done and
        // the context again; a deadline already passed returns false.
        const qint64 leftUs = deadline.remainingTimeNSecs() / 1000;
        if (leftUs <= 0)
            return false;
        if (pa_mainloop_prepare(m_loop, int(qMin<qint64>(leftUs, 1000000))) < 0 ||
            pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
            return false;
    }
    return true;
}

bool PulseConnection::failed() const {
    if (!m_context)
        return true;
    const pa_context_state_t state = pa_context_get_state(m_context);
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

// S16LE stereo at 44100 Hz gives m_rate 176400 and m_frame 4. The tick is only set up here; it
// starts once a stream plays.
PulseEngine::PulseEngine(std::unique_ptr<PulseConnection> server, const QByteArray& sink, bool serversDefault,
                         const pa_sample_spec& spec, const QDeadlineTimer& deadline, int answerMs)
    : m_server(std::move(server)), m_sink(sink), m_serversDefault(serversDefault), m_spec(spec),
      m_deadline(deadline), m_answerMs(answerMs), m_rate(qint64(pa_bytes_per_second(&spec))),
      m_frame(int(qMax<size_t>(1, pa_frame_size(&spec)))) {
    m_tick.setInterval(kTickMs);
    QObject::connect(&m_tick, &QTimer::timeout, [this] { tick(); });
}

PulseEngine::~PulseEngine() {
    closeStream();
}

// Fails if the stream cannot be made, or leaves the creating state other than ready, before
// m_deadline.
bool PulseEngine::start() {
    if (!openStream())
        return false;
    const bool answered =
        m_server->waitFor([this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; }, m_deadline);
    if (!answered || !ready())
        return false;
    m_tick.start();
    return true;
}

bool PulseEngine::openStream() {
    if (!m_server || m_server->failed())
        return false;
    m_stream = pa_stream_new(m_server->context(), "Playback", &m_spec, nullptr);
    if (!m_stream)
        return false;
    pa_buffer_attr attr;
    // uint32_t(-1) leaves a field to the server; only the target length is set, 200 ms of this
    // format, and PA_STREAM_ADJUST_LATENCY has the server size its latency to it.
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(kBufferUs, &m_spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    pa_cvolume volume;
    pa_cvolume_set(&volume, m_spec.channels, pa_sw_volume_from_linear(m_volume));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | (m_paused ? PA_STREAM_START_CORKED : 0));
    // Records what the stream was made with, so applyPause and applyVolume send only changes.
    m_corked = m_paused;
    m_volumeApplied = m_volume;
    // An empty sink name lets the server choose.
    if (pa_stream_connect_playback(m_stream, m_sink.isEmpty() ? nullptr : m_sink.constData(), &attr, flags,
                                   &volume, nullptr) < 0) {
        closeStream();
        return false;
    }
    return true;
}

// The server drops the stream and what it still holds of it. A stream the server is still making
// cannot be disconnected yet: it is disconnected as soon as the server has made it (the connection
// keeps it until then), so that none is left behind on the server however soon it is let go.
void PulseEngine::closeStream() {
    if (m_timing) {
        if (pa_operation_get_state(m_timing) == PA_OPERATION_RUNNING)
            pa_operation_cancel(m_timing);
        pa_operation_unref(m_timing);
        m_timing = nullptr;
    }
    if (!m_stream)
        return;
    const pa_stream_state_t state = pa_stream_get_state(m_stream);
    if (state == PA_STREAM_CREATING) {
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream* stream, void*) {
                if (pa_stream_get_state(stream) == PA_STREAM_READY)
                    pa_stream_disconnect(stream);
            },
            nullptr);
    } else if (state == PA_STREAM_READY) {
        pa_stream_disconnect(m_stream);
    }
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

bool PulseEngine::ready() const {
    // feed, askTiming, applyPause and applyVolume all do nothing unless both the stream and the
    // context are usable.
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY && !m_server->failed();
}

bool PulseEngine::failed() const {
    // A missing server or stream counts as failed; a stream still being created does not.
    if (!m_server || m_server->failed() || !m_stream)
        return true;
    const pa_stream_state_t state = pa_stream_get_state(m_stream);
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

// The connection or the stream has been lost during a pause: both go without a word, and the next
// resume connects again.
void PulseEngine::dropConnection() {
    m_tick.stop();
    closeStream();
    m_server.reset();
}

// Connects again after the connection was lost during a pause, and plays on from where the pause
// stopped: what the lost stream held but had not played is queued again. The server's default
// output is asked for again: the server may have come back with another one.
void PulseEngine::reconnect() {
    // A fresh time bound of its own, since m_deadline belonged to the first start.
    const QDeadlineTimer deadline(m_answerMs);
    auto server = std::make_unique<PulseConnection>();
    QList<PulseSink> sinks;
    QByteArray defaultSink;
    // When the server's default is followed, a server that lists no sinks also counts as a
    // failure.
    if (!server->connect(deadline) ||
        (m_serversDefault && (!server->readSinks(sinks, defaultSink, deadline) || defaultSink.isEmpty()))) {
        reportFailure();
        return;
    }
    if (m_serversDefault)
        m_sink = defaultSink;
    m_server = std::move(server);
    // m_played is where the pause stopped: forgetHeard drops the data before it, and feeding
    // starts again there into a new stream whose write count is 0, so the tail the lost stream
    // held unheard is written once more.
    forgetHeard();
    m_dataFed = m_played;
    m_donePlayed = m_played;
    m_segments.clear();
    m_streamWritten = 0;
    if (!openStream()) {
        reportFailure();
        return;
    }
    m_tick.start();
}

// Reports once; later calls only stop the tick. A null m_server with m_failureReported set is what
// resume and reset take as lost for good.
void PulseEngine::reportFailure() {
    m_tick.stop();
    if (m_failureReported)
        return;
    m_failureReported = true;
    closeStream();
    m_server.reset();
    if (onFailure)
        onFailure();
}

void PulseEngine::tick() {
    // Between waits the loop runs only here, so without this no state change or timing reply would
    // be seen.
    m_server->dispatch();
    if (failed()) {
        // A loss while paused stays quiet, since the next resume reconnects.
        if (m_paused)
            dropConnection();
        else
            reportFailure();
        return;
    }
    // Pause goes first so feed, which writes nothing while paused, sees the stream in its current
    // state.
    applyPause();
    applyVolume();
    feed();
    askTiming();
    if (!m_paused && onProgress)
        onProgress();
}

void PulseEngine::append(const char* data, qint64 size) {
    m_data.append(data, size);
    feed();
}

void PulseEngine::write(const char* data, qint64 size) {
    // A failed write leaves m_streamWritten as it was; feed sees that and stops, and the same
    // bytes are tried on the next tick.
    if (pa_stream_write(m_stream, data, size_t(size), nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return;
    m_streamWritten += size;
}

void PulseEngine::feed() {
    if (m_paused || !ready())
        return;
    const size_t writable = pa_stream_writable_size(m_stream);
    // size_t(-1) is the library's error value.
    if (writable == size_t(-1))
        return;
    qint64 free = qint64(writable);
    // Only whole frames are written: 1030 writable bytes with 4-byte frames give 1028.
    free -= free % m_frame;
    if (free <= 0)
        return;
    // m_dataFed and m_dataStart are offsets in the appended data, so their difference is where the
    // unfed part starts in m_data.
    const qint64 written = m_dataFed - m_dataStart;
    if (written < m_data.size()) {
        const qint64 n = qMin<qint64>(free, m_data.size() - written);
        const qint64 before = m_streamWritten;
        write(m_data.constData() + written, n);
        if (m_streamWritten == before)
            return;
        // A segment maps a run of data (dataStart) to its place in the stream (streamStart). Data
        // 0..1000 written at stream 0, then 400 bytes of silence, then data 1000..1200 give
        // {0,0,1000} and {1400,1000,200}; the silence breaks the run.
        if (!m_segments.empty() && m_segments.back().streamStart + m_segments.back().size == before)
            m_segments.back().size += n;
        else
            m_segments.push_back({before, m_dataFed, n});
        m_dataFed += n;
        free -= n;
    }
    // Once all data is in the stream but not all has been heard, the free space is filled with
    // silence so the stream does not run dry before the last data byte is heard.
    if (m_dataFed == m_dataStart + m_data.size() && free > 0 && played() < m_dataFed) {
        // Unsigned 8-bit samples are silent at 0x80, other formats at 0.
        const QByteArray silence(free, m_spec.format == PA_SAMPLE_U8 ? char(0x80) : '\0');
        write(silence.constData(), silence.size());
    }
}

// Asks the server where the stream is, unless it has yet to answer the last time.
void PulseEngine::askTiming() {
    if (!ready() || m_paused)
        return;
    if (m_timing) {
        if (pa_operation_get_state(m_timing) == PA_OPERATION_RUNNING)
            return;
        pa_operation_unref(m_timing);
    }
    // No callback: the reply updates the stream's timing, and m_timing is kept only to see whether
    // it has come.
    m_timing = pa_stream_update_timing_info(m_stream, nullptr, nullptr);
}

// The bytes of the stream that have been heard, as its timing tells; never more than it was
// given (a server that stops answering leaves the timing running on its own).
qint64 PulseEngine::heardBytes() const {
    pa_usec_t usec = 0;
    if (pa_stream_get_time(m_stream, &usec) < 0)
        return -1;
    // 50000 us at 176400 bytes a second gives 8820 bytes, a whole number of 4-byte frames.
    qint64 bytes = qint64((long double)(usec)*m_rate / 1e6L);
    bytes -= bytes % m_frame;
    return qMin(bytes, m_streamWritten);
}

qint64 PulseEngine::played() {
    if (m_paused || !ready())
        return m_played;
    const qint64 heard = heardBytes();
    if (heard < 0)
        return m_played;
    // With the segments above, heard 1200 drops the first and yields 1000, since the silence is
    // not data; heard 1450 yields 1000 + 50 = 1050.
    while (!m_segments.empty() && heard >= m_segments.front().streamStart + m_segments.front().size) {
        m_donePlayed = m_segments.front().dataStart + m_segments.front().size;
        m_segments.pop_front();
    }
    qint64 now = m_donePlayed;
    if (!m_segments.empty() && heard > m_segments.front().streamStart)
        now = m_segments.front().dataStart + (heard - m_segments.front().streamStart);
    // The played count never goes down.
    m_played = qMax(m_played, now);
    forgetHeard();
    return m_played;
}

// Keeps m_data starting at m_played, so it holds only unheard bytes, which is what a reconnect
// writes again.
void PulseEngine::forgetHeard() {
    m_data.remove(0, m_played - m_dataStart);
    m_dataStart = m_played;
}

void PulseEngine::pause() {
    // While paused, played() returns the stored count, so the last position is taken first.
    played();
    m_paused = true;
    applyPause();
}

void PulseEngine::resume() {
    m_paused = false;
    // m_server is null only after a loss; only a loss with no failure reported reconnects.
    if (!m_server && !m_failureReported) {
        reconnect();
        return;
    }
    applyPause();
}

void PulseEngine::applyPause() {
    if (!ready() || m_corked == m_paused)
        return;
    // The cork request is not waited for; m_corked records that it was sent.
    release(pa_stream_cork(m_stream, m_paused ? 1 : 0, nullptr, nullptr));
    m_corked = m_paused;
}

void PulseEngine::reset() {
    m_data.clear();
    m_segments.clear();
    m_dataStart = 0;
    m_dataFed = 0;
    m_streamWritten = 0;
    m_donePlayed = 0;
    m_played = 0;
    m_paused = false;
    // A connection lost during a pause is made again by the next resume.
    if (m_failureReported || !m_server)
        return;
    // A new stream replaces the old one, so nothing queued on the server before the reset is
    // heard, and its time starts at 0 like the counters.
    closeStream();
    if (!openStream())
        reportFailure();
}

void PulseEngine::setVolume(double volume) {
    m_volume = volume;
    applyVolume();
}

void PulseEngine::applyVolume() {
    if (!ready() || m_volumeApplied == m_volume)
        return;
    pa_cvolume volume;
    pa_cvolume_set(&volume, m_spec.channels, pa_sw_volume_from_linear(m_volume));
    // The volume is set on this stream's sink input on the server, without waiting for the answer.
    release(pa_context_set_sink_input_volume(m_server->context(), pa_stream_get_index(m_stream), &volume,
                                             nullptr, nullptr));
    m_volumeApplied = m_volume;
}

void PulseEngine::wakeAt(qint64) {
    // The tick looks at the progress every few milliseconds.
}

} // namespace audio
