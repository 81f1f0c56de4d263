// What the layers below the widgets leave to them: the system colour a stored colour stands for,
// and the box that shows the error of a wave device's handler. Every program and test that links
// the dialogs compiles this file in (see CMakeLists.txt), so the hooks are set as soon as its
// application object exists.

#include "core/mainstate.h"
#include "platform/shell/shell.h"
#include "wave/waveio.h"

#include <QApplication>
#include <QMessageBox>
#include <QToolTip>

namespace {

QColor tooltipPaletteColor() {
    return QToolTip::palette().color(QPalette::ToolTipBase);
}

void showHandlerError(const QString& message) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("%s", qPrintable(message));
        return;
    }
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), message, QMessageBox::Ok);
    box.exec();
}

void installWidgetHooks() {
    systemTooltipColor = tooltipPaletteColor;
    TWaveAudioIO::HandlerErrorBox = showHandlerError;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installWidgetHooks)
