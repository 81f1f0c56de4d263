#pragma once

class QTimer;

// The timer rule the whole program relies on: assigning a different interval restarts the
// countdown (of a running timer), assigning the interval it already has leaves it running
// untouched. QTimer::setInterval alone restarts even for the same value.
void setIntervalRule(QTimer& timer, int ms);
