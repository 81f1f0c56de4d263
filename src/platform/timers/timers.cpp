/*
 * Maps intervals through a process-wide clock rate and sets a QTimer's interval only when the
 * mapped value differs.
 */
#include "platform/timers/timers.h"

#include <QTimer>

namespace {

int clockRate = 1;

} // namespace

void setIntervalRule(QTimer& timer, int ms) {
    const int interval = timerInterval(ms);
    if (timer.interval() != interval)
        timer.setInterval(interval);
}

int timerInterval(int ms) {
    return clockRate == 1 ? ms : qMax(1, ms / clockRate);
}

void setTimerClockRate(int rate) {
    clockRate = qMax(1, rate);
}
