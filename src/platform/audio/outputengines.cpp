/*
 * Keeps the process-wide engine maker behind a mutex so tests may set it from any thread, and
 * implements NullEngine. NullEngine counts bytes as played from steady time elapsed since an
 * anchor, capped by what was appended.
 */
#include "platform/audio/outputengines.h"

#include <QMutex>
#include <QMutexLocker>

namespace audio {

namespace {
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

// Folds the time elapsed so far into m_consumed and restarts the anchor. Without it, data appended
// after the engine ran dry would at once count the idle gap as played.
void NullEngine::settle() {
    m_consumed = played();
    m_anchor = Clock::now();
}

qint64 NullEngine::played() {
    if (m_paused)
        return m_consumed;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_anchor).count();
    // With 1000 bytes a second and 4-byte frames, 7 ms elapsed gives 7 bytes, cut to 4 so only
    // whole frames count.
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
    // Rounds up to whole ms so the timer does not fire before offset is reached; the cap of a day
    // keeps the value within int.
    const auto ms = int(qMin<qint64>((missing * 1000 + m_rate - 1) / m_rate, 24LL * 3600 * 1000));
    m_timer.start(ms);
}

} // namespace audio
