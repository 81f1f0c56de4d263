#include "platform/audio/outputengines.h"

#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <cstring>

namespace audio {

namespace {
constexpr int kSinkTickMs = 20;
constexpr int kSinkBufferMs = 200;

struct Maker {
    QMutex mutex;
    EngineMaker maker;
};

Maker& maker() {
    static Maker m;
    return m;
}
} // namespace

void setEngineMaker(EngineMaker value) {
    QMutexLocker lock(&maker().mutex);
    maker().maker = std::move(value);
}

EngineMaker engineMaker() {
    QMutexLocker lock(&maker().mutex);
    return maker().maker;
}

NullEngine::NullEngine(qint64 bytesPerSecond, int frameBytes)
    : m_rate(qMax<qint64>(1, bytesPerSecond)), m_frame(qMax(1, frameBytes)), m_anchor(Clock::now()) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (onProgress)
            onProgress();
    });
}

void NullEngine::settle() {
    m_consumed = played();
    m_anchor = Clock::now();
}

qint64 NullEngine::played() {
    if (m_paused)
        return m_consumed;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_anchor).count();
    qint64 bytes = qint64((long double)(elapsed)*m_rate / 1e9L);
    bytes -= bytes % m_frame;
    return qMin(m_available, m_consumed + bytes);
}

void NullEngine::append(const char*, qint64 size) {
    settle();
    m_available += size;
}

void NullEngine::pause() {
    settle();
    m_paused = true;
    m_timer.stop();
}

void NullEngine::resume() {
    m_anchor = Clock::now();
    m_paused = false;
}

void NullEngine::reset() {
    m_timer.stop();
    m_available = 0;
    m_consumed = 0;
    m_paused = false;
    m_anchor = Clock::now();
}

void NullEngine::wakeAt(qint64 offset) {
    if (m_paused)
        return;
    const qint64 missing = qMax<qint64>(0, offset - played());
    const auto ms = int(qMin<qint64>((missing * 1000 + m_rate - 1) / m_rate, 24LL * 3600 * 1000));
    m_timer.start(ms);
}

SinkEngine::SinkEngine(const QAudioDevice& device, const QAudioFormat& format)
    : m_device(device), m_format(format), m_rate(format.bytesForDuration(1000000)),
      m_frame(qMax(1, format.bytesPerFrame())) {
    m_tick.setInterval(kSinkTickMs);
    QObject::connect(&m_tick, &QTimer::timeout, [this] { tick(); });
}

SinkEngine::~SinkEngine() {
    if (m_sink)
        m_sink->stop();
}

bool SinkEngine::start() {
    m_sink = std::make_unique<QAudioSink>(m_device, m_format);
    return startSink();
}

bool SinkEngine::startSink() {
    // Set before every start: the PulseAudio output keeps a shrunken buffer from its previous run
    // (smaller each time), until it plays in short bursts far slower than real time.
    qsizetype buffer = m_format.bytesForDuration(qint64(kSinkBufferMs) * 1000);
    m_sink->setBufferSize(buffer - buffer % m_frame);
    m_io = m_sink->start();
    return m_io && m_sink->error() == QAudio::NoError;
}

bool SinkEngine::failed() const {
    return !m_io || m_sink->error() == QAudio::FatalError || m_sink->error() == QAudio::OpenError ||
           m_sink->error() == QAudio::IOError || m_sink->state() == QAudio::StoppedState;
}

void SinkEngine::reportFailure() {
    m_tick.stop();
    if (m_failureReported)
        return;
    m_failureReported = true;
    if (onFailure)
        onFailure();
}

qint64 SinkEngine::processedBytes() const {
    const qint64 bytes = qint64((long double)(m_sink->processedUSecs()) * m_rate / 1e6L);
    return bytes - bytes % m_frame;
}

void SinkEngine::append(const char* data, qint64 size) {
    m_fifo.append(data, size);
    feed();
    if (!m_paused && !m_tick.isActive())
        m_tick.start();
}

void SinkEngine::feed() {
    if (m_paused || failed())
        return;
    qint64 free = m_sink->bytesFree();
    free -= free % m_frame;
    if (free <= 0)
        return;
    if (!m_fifo.isEmpty()) {
        const qint64 n = qMin<qint64>(free, m_fifo.size());
        const qint64 written = m_io->write(m_fifo.constData(), n);
        if (written <= 0)
            return;
        if (!m_segments.empty() && m_segments.back().sinkStart + m_segments.back().size == m_sinkWritten)
            m_segments.back().size += written;
        else
            m_segments.push_back({m_sinkWritten, m_dataFed, written});
        m_fifo.remove(0, written);
        m_sinkWritten += written;
        m_dataFed += written;
        free -= written;
    }
    if (m_fifo.isEmpty() && free > 0 && played() < m_dataFed) {
        const QByteArray silence(free, m_format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : '\0');
        const qint64 written = m_io->write(silence);
        if (written > 0)
            m_sinkWritten += written;
    }
}

qint64 SinkEngine::played() {
    if (failed())
        return m_played;
    const qint64 p = processedBytes();
    while (!m_segments.empty() && p >= m_segments.front().sinkStart + m_segments.front().size) {
        m_donePlayed = m_segments.front().dataStart + m_segments.front().size;
        m_segments.pop_front();
    }
    if (!m_segments.empty() && p > m_segments.front().sinkStart)
        m_played = m_segments.front().dataStart + (p - m_segments.front().sinkStart);
    else
        m_played = m_donePlayed;
    return m_played;
}

void SinkEngine::tick() {
    feed();
    if (failed()) {
        reportFailure();
        return;
    }
    if (onProgress)
        onProgress();
    if (m_fifo.isEmpty() && played() >= m_dataFed)
        m_tick.stop();
}

void SinkEngine::pause() {
    m_paused = true;
    m_tick.stop();
    if (!failed())
        m_sink->suspend();
}

void SinkEngine::resume() {
    m_paused = false;
    if (!failed())
        m_sink->resume();
    m_tick.start();
}

void SinkEngine::reset() {
    m_tick.stop();
    m_fifo.clear();
    m_segments.clear();
    m_dataFed = 0;
    m_sinkWritten = 0;
    m_donePlayed = 0;
    m_played = 0;
    m_paused = false;
    if (m_sink && !m_failureReported) {
        const qreal volume = m_sink->volume();
        m_sink->stop();
        if (!startSink()) {
            reportFailure();
            return;
        }
        m_sink->setVolume(volume);
    }
}

void SinkEngine::setVolume(double volume) {
    if (m_sink)
        m_sink->setVolume(volume);
}

void SinkEngine::wakeAt(qint64) {
    // The tick looks at the progress every few milliseconds.
    if (!m_paused && !m_failureReported && !m_tick.isActive())
        m_tick.start();
}

} // namespace audio
