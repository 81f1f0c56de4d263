#include "mainwindow/programblock.h"

#include "core/appcontext.h"
#include "dialogs/aboutbox.h"
#include "dialogs/errorlog.h"
#include "dialogs/filtru.h"
#include "dialogs/linesmonitor.h"
#include "dialogs/optiuni.h"
#include "dialogs/parola.h"
#include "dialogs/restartapp.h"
#include "dialogs/translate.h"
#include "dialogs/users.h"
#include "mainwindow/dispecerat.h"
#include "mainwindow/forms.h"
#include "platform/shell/shell.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

FormList Forms;

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &c, 1);
}

// SIGTERM and SIGINT close the main window without any question, as a restart does, so the
// program ends through its normal closing path. While the main window is still being created
// (the single-instance check waits in a loop of its own) the program is marked to end and every
// running loop is left.
void watchTerminationSignals(QObject* owner, AppContext& ctx) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, &ctx] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &c, 1);
        notifier->setEnabled(false);
        ctx.state.Terminated = true;
        if (TDispecerat* main = Forms.Dispecerat) {
            ctx.state.ForceClose = true;
            main->close();
        }
        QCoreApplication::exit(0);
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace

// The main window comes first: its creation opens the main database, which the options dialog
// reads when it is created. The channel-map and other-settings windows belong to the options
// dialog and the line dialog to the lines window; each is created with its owner.
void createForms(AppContext& ctx) {
    Forms.Dispecerat = new TDispecerat(ctx);
    Forms.Parola = new TParola(ctx, Forms.Dispecerat);
    Forms.Aboutbox = new TAboutbox(ctx, Forms.Dispecerat);
    Forms.Optiuni = new TOptiuni(ctx, Forms.Dispecerat);
    Forms.DeviceID = Forms.Optiuni->deviceWindow();
    Forms.AlteSetari = Forms.Optiuni->otherSettingsWindow();
    Forms.Users = new TUsers(ctx, Forms.Dispecerat);
    Forms.Filtru = new TFiltru(ctx, Forms.Dispecerat);
    Forms.LinesMonitor = new TLinesMonitor(ctx, Forms.Dispecerat);
    Forms.Adaugaline = Forms.LinesMonitor->lineDialog();
    Forms.Translate = new TTranslate(ctx, Forms.Dispecerat);
    Forms.ErrorLog = new TErrorLog(ctx, Forms.Dispecerat);
    Forms.RestartApp = new TRestartApp(ctx, Forms.Dispecerat);
    Forms.Optiuni->setRestartWindow(Forms.RestartApp);
    // The windows below the main window reach it through these.
    QObject::connect(Forms.Translate, &TTranslate::languageChanged, Forms.Dispecerat,
                     &TDispecerat::SchimbaLimba);
    Forms.RestartApp->restartApplication = [](int seconds) {
        if (Forms.Dispecerat)
            Forms.Dispecerat->RestartAplicatie(seconds);
    };
}

// Each member is emptied as its window goes, so no window destroyed later reaches a window that
// is gone through Forms.
void destroyForms() {
    const auto destroy = [](auto*& window) {
        auto* w = window;
        window = nullptr;
        delete w;
    };
    destroy(Forms.RestartApp);
    destroy(Forms.ErrorLog);
    destroy(Forms.Translate);
    Forms.Adaugaline = nullptr;
    destroy(Forms.LinesMonitor);
    destroy(Forms.Filtru);
    destroy(Forms.Users);
    Forms.AlteSetari = nullptr;
    Forms.DeviceID = nullptr;
    destroy(Forms.Optiuni);
    destroy(Forms.Aboutbox);
    destroy(Forms.Parola);
    destroy(Forms.Dispecerat);
    Forms = FormList{};
}

int runProgram(AppContext& ctx) {
    SetApplicationTitle(QStringLiteral("Linvaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    QObject guard;
    watchTerminationSignals(&guard, ctx);
    // A main database that cannot be read at all is never replaced by an empty one: the program
    // says so and ends.
    if (const QString problem = ctx.storage.openMainDatabase(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), problem, QMessageBox::Ok);
        QObject::connect(&box, &QMessageBox::finished, QCoreApplication::instance(), &QCoreApplication::quit);
        box.show();
        QApplication::exec();
        return 1;
    }
    createForms(ctx);
    int result = 0;
    // A program that is to end (another instance runs) shows no window and runs no loop.
    if (!ctx.state.Terminated) {
        QObject::connect(Forms.Dispecerat, &TDispecerat::closed, QCoreApplication::instance(),
                         &QCoreApplication::quit, Qt::QueuedConnection);
        Forms.Dispecerat->show();
        result = QApplication::exec();
    }
    destroyForms();
    return result;
}
