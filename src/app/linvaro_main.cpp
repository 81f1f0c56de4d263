#include "core/appcontext.h"
#include "dialogs/application.h"
#include "mainwindow/programblock.h"
#include "platform/timers/timers.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("linvaro"));
    AppContext ctx(QCoreApplication::applicationDirPath());
    // Test hook, set only by the tests that start this program: LINVARO_TEST_WAIT_CLOCK_RATE=N lets
    // the single-instance wait and the restart plan's minute check run N times faster, so that
    // they do not spend the wait's 6 s at every start, nor a minute before a planned restart.
    // Unset, both take their real time.
    ctx.waitClockRate = qMax(1, qEnvironmentVariableIntValue("LINVARO_TEST_WAIT_CLOCK_RATE"));
    // Test hook, set only by the tests that follow calls through the program's timers:
    // LINVARO_TEST_TIMER_CLOCK_RATE=N lets the timers of the main window and its intake (the scan of
    // the recorders, the exchange link's supervision, the dispatcher) run N times faster. Unset,
    // they keep their real intervals.
    setTimerClockRate(qEnvironmentVariableIntValue("LINVARO_TEST_TIMER_CLOCK_RATE"));
    return runProgram(ctx);
}
