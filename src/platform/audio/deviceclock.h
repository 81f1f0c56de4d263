#pragma once

#include <QtGlobal>

namespace audio {

// The time of the null device and of the players' watch over the blocks they gave a device, in
// ms on a steady clock. It runs at real time unless a test has made it run faster.
qint64 deviceClockMs();

// How many times faster than real time the device clock runs: 1 unless a test has set it.
int deviceClockRate();

// Test hook: from now on the device clock runs rate times faster than real time, and the null
// devices opened play that much faster, for the tests whose cases need only the order of what a
// player reports. The program never sets it.
void setDeviceClockRate(int rate);

} // namespace audio
