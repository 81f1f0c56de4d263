#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of the launcher's countdown window that need no window: the restart command line,
// the blend value of the window, its place on the screen and the text of its progress bar.
namespace launchplan {

// Countdown lengths, in seconds.
inline constexpr int RestartMinimum = 10;
inline constexpr int RestartMaximum = 90;
inline constexpr int RestartNotANumber = 30;
inline constexpr int WithoutDelay = 120;

// The countdown a restart command line asks for ("RESTART" exactly, then the seconds: 30 when
// they are not a whole number, kept within 10 to 90); nothing for any other command line.
std::optional<int> restartCountdown(const QStringList& arguments);

// The window's blend value (0 transparent .. 255 opaque) for the "Transparent" setting t, which
// is first kept within 0 to 10.
int blendValue(int t);

// The window's top left corner: centred on the screen's width as if the window were 402 pixels
// wide, and on the height of the work area; each half rounded toward zero.
QPoint placement(int screenWidth, int workAreaHeight, int windowHeight);

// The progress as a whole percentage, "45%"; a countdown of no length shows as complete.
QString percentText(int position, int maximum);

} // namespace launchplan
