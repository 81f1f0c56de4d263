#pragma once

#include <QObject>
#include <QThread>

#include <functional>

namespace audio {

// The one thread on which every wave-out device lives: the sinks feed their output and the null
// devices keep their clocks there, so a busy GUI thread does not starve the sound. Calls from
// other threads are carried over and waited for.
class AudioThread {
public:
    // Runs fn on the audio thread and waits for it. Returns false (fn not run) once the
    // application has been shut down.
    static bool run(const std::function<void()>& fn);
    // Runs fn on the audio thread just before the thread ends (at application shutdown).
    static void atShutdown(const std::function<void()>& fn);
};

} // namespace audio
