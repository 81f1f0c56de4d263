#include "platform/audio/deviceclock.h"

#include <chrono>
#include <mutex>

namespace audio {

namespace {

std::mutex clockMutex;
int clockRate = 1;
// The device clock's time when the rate was last set, and the real time then.
qint64 baseMs = 0;
qint64 baseRealMs = 0;

qint64 realMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

qint64 deviceClockMs() {
    const std::lock_guard lock(clockMutex);
    return baseMs + (realMs() - baseRealMs) * clockRate;
}

int deviceClockRate() {
    const std::lock_guard lock(clockMutex);
    return clockRate;
}

void setDeviceClockRate(int rate) {
    const std::lock_guard lock(clockMutex);
    const qint64 now = realMs();
    baseMs += (now - baseRealMs) * clockRate;
    baseRealMs = now;
    clockRate = qMax(1, rate);
}

} // namespace audio
