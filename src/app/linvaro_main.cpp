#include "core/appcontext.h"
#include "dialogs/application.h"
#include "mainwindow/programblock.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("linvaro"));
    AppContext ctx(QCoreApplication::applicationDirPath());
    // Test hook, set only by the tests that start this program: LINVARO_TEST_WAIT_CLOCK_RATE=N lets
    // the single-instance wait run N times faster, so that they do not spend its 6 s at every
    // start. Unset, the wait takes its real time.
    ctx.waitClockRate = qMax(1, qEnvironmentVariableIntValue("LINVARO_TEST_WAIT_CLOCK_RATE"));
    return runProgram(ctx);
}
