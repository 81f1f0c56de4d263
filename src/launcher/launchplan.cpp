/*
 * Window-free computations for the launcher's countdown window, each independent of the others and
 * of any widget.
 */
#include "launcher/launchplan.h"

#include <QtGlobal>

#include <cmath>

namespace launchplan {

std::optional<int> restartCountdown(const QStringList& arguments) {
    if (arguments.size() < 2 || arguments.at(0) != QLatin1String("RESTART"))
        return std::nullopt;
    bool ok = false;
    const int seconds = arguments.at(1).toInt(&ok);
    // "RESTART 5" gives 10, "RESTART abc" gives 30, "RESTART 200" gives 90.
    return qBound(RestartMinimum, ok ? seconds : RestartNotANumber, RestartMaximum);
}

int blendValue(int t) {
    const int limited = qBound(0, t, 10);
    // Halves go to the even neighbour: 244.5 gives 244, 223.5 gives 224.
    return int(std::nearbyint(150 + (10 - limited) * 10.5));
}

QPoint placement(int screenWidth, int workAreaHeight, int windowHeight) {
    return {(screenWidth - 402) / 2, (workAreaHeight - windowHeight) / 2};
}

QString percentText(int position, int maximum) {
    const double percent = maximum > 0 ? 100.0 * position / maximum : 100.0;
    // Precision 0 rounds: position 1 of 3 shows "33%".
    return QString::number(percent, 'f', 0) + QLatin1Char('%');
}

} // namespace launchplan
