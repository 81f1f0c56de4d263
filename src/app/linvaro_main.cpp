#include "core/appcontext.h"
#include "core/application.h"
#include "core/programblock.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("linvaro"));
    AppContext ctx(QCoreApplication::applicationDirPath());
    return runProgram(ctx);
}
