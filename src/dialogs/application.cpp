#include "dialogs/application.h"

#include "core/mainstate.h"

#include <QToolTip>

namespace {
QColor tooltipPaletteColor() {
    return QToolTip::palette().color(QPalette::ToolTipBase);
}
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    systemTooltipColor = tooltipPaletteColor;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        return false;
    }
}
