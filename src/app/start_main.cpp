#include "dialogs/application.h"
#include "launcher/startapp.h"
#include "platform/shell/shell.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Start"));
    SetApplicationTitle(QStringLiteral("Start linvaro"));
    // The window may be hidden while the countdown goes on: the launcher ends when it closes.
    QApplication::setQuitOnLastWindowClosed(false);
    TStartApp window(QCoreApplication::applicationDirPath(), QCoreApplication::arguments().mid(1));
    if (window.TerminateRequested)
        return 0;
    QObject::connect(&window, &TStartApp::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    return QApplication::exec();
}
