#pragma once

#include <QObject>
#include <QThread>

#include <functional>

namespace audio {

// The one thread on which every wave-out device lives: the streams on the sound server are fed
// and the null devices keep their clocks there, so a busy GUI thread does not starve the sound.
// Calls from other threads are carried over and waited for, but only for a while: an output may
// keep the thread longer than its callers can wait.
class AudioThread {
public:
    enum class Answer {
        // fn has run.
        Given,
        // fn did not end in time. It runs later or never; it must hold nothing of the caller's.
        // While an earlier call is still late, every call is late at once and fn never runs.
        Late,
        // The application has been shut down: fn has not run.
        ShutDown,
    };

    // Runs fn on the audio thread and waits at most boundMs for it to end.
    static Answer call(const std::function<void()>& fn, int boundMs);
    // Runs fn on the audio thread later, without waiting for it (not at all after the shutdown).
    static void post(const std::function<void()>& fn);
    // Runs fn on the audio thread just before the thread ends (at application shutdown).
    static void atShutdown(const std::function<void()>& fn);
};

} // namespace audio
