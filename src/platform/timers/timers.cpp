#include "platform/timers/timers.h"

#include <QTimer>

void setIntervalRule(QTimer& timer, int ms) {
    if (timer.interval() != ms)
        timer.setInterval(ms);
}
