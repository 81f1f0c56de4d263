#pragma once

#include "platform/audio/outputengines.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <pulse/pulseaudio.h>

#include <deque>
#include <functional>
#include <memory>

namespace audio {

// One output of the sound server.
struct PulseSink {
    QByteArray name;
    QString description;
};

// A connection to the sound server, with a main loop of its own that runs only when it is asked
// to, on the thread that asks. Every wait is bounded by a deadline: a server that has stopped
// answering holds the caller no longer than that.
class PulseConnection {
public:
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects to the server that the environment names (PULSE_SERVER, or the user's own) and
    // never starts one; false when it is not ready by the deadline.
    bool connect(const QDeadlineTimer& deadline);
    // The server's outputs in its order, and the name of its default output: the one the server
    // names, or the first when it names none of them.
    bool readSinks(QList<PulseSink>& sinks, QByteArray& defaultSink, const QDeadlineTimer& deadline);
    // Handles what the server has sent so far, without waiting.
    void dispatch();
    // Handles what the server sends until done() holds, the connection fails or the deadline
    // passes; whether done() holds.
    bool waitFor(const std::function<bool()>& done, const QDeadlineTimer& deadline);
    // The connection has been refused or lost.
    bool failed() const;
    pa_context* context() const { return m_context; }

private:
    pa_mainloop* m_loop;
    pa_context* m_context;
};

// Plays through one stream on one output of the sound server, over a connection of its own.
// A timer on the audio thread runs the connection's main loop and feeds the stream, keeping a
// fifth of a second queued in the server. When everything appended has been queued but not yet
// heard, silence keeps the stream going, so that the end of the data plays out. The played
// count comes from the stream's timing, asked for at every turn of the timer. A reset starts a new stream on
// the same connection. A connection or stream that fails is removed from the server at once and reported
// through onFailure; only a connection lost during a pause is not: the next resume connects again
// and plays on from where the pause stopped, on the output the server now has as its default when
// the engine plays on the server's default (`serversDefault`), otherwise on `sink` again.
class PulseEngine : public OutputEngine {
public:
    // start() waits for the stream until `deadline`; a connection made again is waited for answerMs.
    PulseEngine(std::unique_ptr<PulseConnection> server, const QByteArray& sink, bool serversDefault,
                const pa_sample_spec& spec, const QDeadlineTimer& deadline, int answerMs);
    ~PulseEngine() override;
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
        qint64 streamStart;
        qint64 dataStart;
        qint64 size;
    };
    bool openStream();
    void closeStream();
    bool ready() const;
    bool failed() const;
    void dropConnection();
    void reconnect();
    void reportFailure();
    void tick();
    void feed();
    void applyPause();
    void applyVolume();
    void askTiming();
    qint64 heardBytes() const;
    // Lets go of the data up to the played count.
    void forgetHeard();
    void write(const char* data, qint64 size);

    std::unique_ptr<PulseConnection> m_server;
    QByteArray m_sink;
    bool m_serversDefault;
    pa_sample_spec m_spec;
    QDeadlineTimer m_deadline;
    int m_answerMs;
    pa_stream* m_stream = nullptr;
    // The last question about the stream's timing.
    pa_operation* m_timing = nullptr;
    qint64 m_rate;
    int m_frame;
    // The data appended and not yet heard, from data offset m_dataStart; what lies below m_dataFed
    // has been written to the stream.
    QByteArray m_data;
    qint64 m_dataStart = 0;
    qint64 m_dataFed = 0;
    qint64 m_streamWritten = 0;
    qint64 m_donePlayed = 0;
    std::deque<Segment> m_segments;
    // The played count last measured: what a paused or failed output reports.
    qint64 m_played = 0;
    bool m_paused = false;
    // Whether the stream has been told to hold (corked).
    bool m_corked = false;
    double m_volume = 1.0;
    // The volume the stream has been given.
    double m_volumeApplied = 1.0;
    bool m_failureReported = false;
    QTimer m_tick;
};

} // namespace audio
