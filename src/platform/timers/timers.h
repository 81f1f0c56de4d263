#pragma once

class QTimer;

// The timer rule the whole program relies on: assigning a different interval restarts the
// countdown (of a running timer), assigning the interval it already has leaves it running
// untouched. QTimer::setInterval alone restarts even for the same value. The interval is given
// in ms of the program's timer clock.
void setIntervalRule(QTimer& timer, int ms);

// The interval a timer is given for ms of the program's timer clock: ms itself, unless a test
// made the clock run faster.
int timerInterval(int ms);

// Test hook: the program's timers run rate times faster than real time. Set only by the tests
// that start the program, before its first timer is made; the program's own clock is 1.
void setTimerClockRate(int rate);
