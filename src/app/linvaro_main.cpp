#include "core/appcontext.h"
#include "dialogs/application.h"
#include "mainwindow/programblock.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("linvaro"));
    AppContext ctx(QCoreApplication::applicationDirPath());
    return runProgram(ctx);
}
