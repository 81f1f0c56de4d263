#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace audio {

// What turns the PCM bytes of one open device into sound, or into nothing. Lives on the audio
// thread. Counts are in bytes of data appended since the start or the last reset.
class OutputEngine {
public:
    virtual ~OutputEngine() = default;
    virtual bool start() = 0;
    virtual void append(const char* data, qint64 size) = 0;
    // Bytes of appended data that have been played.
    virtual qint64 played() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Drops everything appended; the count starts again from 0, unpaused.
    virtual void reset() = 0;
    virtual void setVolume(double volume) = 0;
    // Asks for onProgress once the played count may have reached `offset`.
    virtual void wakeAt(qint64 offset) = 0;

    std::function<void()> onProgress;
    // Called once when the output has failed for good (the sound server went away).
    std::function<void()> onFailure;
};

// Makes the engine of every device opened from now on, given the bytes a second and the bytes of
// a sample frame it plays, in place of the usual ones (none: the usual ones again). For tests
// that need an output of their own.
using EngineMaker = std::function<std::unique_ptr<OutputEngine>(qint64 bytesPerSecond, int frameBytes)>;
void setEngineMaker(EngineMaker maker);
EngineMaker engineMaker();

// Consumes the data at real time, measured on a steady clock, and plays nothing. The clock only
// runs while there is data to consume and the engine is not paused.
class NullEngine : public OutputEngine {
public:
    explicit NullEngine(qint64 bytesPerSecond, int frameBytes);
    bool start() override { return true; }
    void append(const char* data, qint64 size) override;
    qint64 played() override;
    void pause() override;
    void resume() override;
    void reset() override;
    void setVolume(double) override {}
    void wakeAt(qint64 offset) override;

private:
    using Clock = std::chrono::steady_clock;
    void settle();

    qint64 m_rate;
    int m_frame;
    qint64 m_available = 0;
    qint64 m_consumed = 0;
    Clock::time_point m_anchor;
    bool m_paused = false;
    QTimer m_timer;
};

} // namespace audio
