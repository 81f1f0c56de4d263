#pragma once

#include <QAudioDevice>
#include <QAudioSink>
#include <QByteArray>
#include <QTimer>

#include <chrono>
#include <deque>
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

// Feeds a QAudioSink in push mode from a timer. When everything appended has been handed to the
// sink but not yet heard, silence keeps the sink going so that its buffer plays out. A sink that
// fails (its error state, or its stream ending) is reported through onFailure.
class SinkEngine : public OutputEngine {
public:
    SinkEngine(const QAudioDevice& device, const QAudioFormat& format);
    ~SinkEngine() override;
    bool start() override;
    void append(const char* data, qint64 size) override;
    qint64 played() override;
    void pause() override;
    void resume() override;
    void reset() override;
    void setVolume(double volume) override;
    void wakeAt(qint64 offset) override;

private:
    struct Segment {
        qint64 sinkStart;
        qint64 dataStart;
        qint64 size;
    };
    // Starts (or starts again) the sink with the buffer the engine wants.
    bool startSink();
    void tick();
    void feed();
    bool failed() const;
    void reportFailure();
    qint64 processedBytes() const;

    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_io = nullptr;
    qint64 m_rate;
    int m_frame;
    QByteArray m_fifo;
    qint64 m_dataFed = 0;
    qint64 m_sinkWritten = 0;
    qint64 m_donePlayed = 0;
    std::deque<Segment> m_segments;
    // The played count last measured: what a sink that has failed still reports.
    qint64 m_played = 0;
    bool m_paused = false;
    bool m_failureReported = false;
    QTimer m_tick;
};

} // namespace audio
