#include "support_mainwindow.h"

#include "dialogs/errorlog.h"
#include "platform/shell/shell.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// Top-level window names on an X display, as the window manager would show them.
QStringList windowNames(const QString& display) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    support::ownHelper(p, QStringLiteral("xwininfo"), support::HelperOutput::ReadOutput);
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    p.waitForFinished(20000);
    QStringList names;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype open = line.indexOf(QLatin1String(" \""));
        const qsizetype close = line.indexOf(QLatin1String("\": ("), open + 2);
        if (open >= 0 && close > open)
            names << line.mid(open + 2, close - open - 2);
    }
    return names;
}

} // namespace

class TestCaptions : public QObject {
    Q_OBJECT

private slots:
    // Each window's caption is its own translated text; the application title is kept apart and
    // is never added to them.
    void captionsAreTheWindowsOwnTexts() {
        TestProgram p;
        p.create();
        p.startUp();
        AppContext& c = *p.ctx;
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        QCOMPARE(ApplicationTitle(), c.GetTranslation(QStringLiteral("ID0024")));
        QCOMPARE(Forms.ErrorLog->windowTitle(), c.GetTranslation(QStringLiteral("ID0179")));
        QCOMPARE(p.main().windowTitle(), c.GetTranslation(QStringLiteral("ID0047")));
    }

    void noTranslateTableLeavesTheMainCaptionEmpty() {
        TestProgram p(TestProgram::NoTranslate);
        p.create();
        p.startUp();
        QCOMPARE(p.main().windowTitle(), QString());
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    // The real programs on an X server: the title bars of the main window, of the login dialog and
    // of the launcher carry their captions alone.
    void titleBarsOnARealDisplay() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("Xvfb or xwininfo is not installed");
        QTemporaryDir dir;
        const QString folder = support::makeWritableProgramFolder(dir.path());
        QVERIFY(support::copyProgram(folder, "linvaro"));
        QVERIFY(support::keepOffTheExchange(folder));
        {
            db::Database d;
            d.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
            d.open();
            // Nobody logs in by himself: the login dialog opens at start.
            d.exec(QStringLiteral("UPDATE \"Users\" SET C1='admin' WHERE C2='Administrator'"));
        }
        // The server picks a free display itself and names it on its output once it takes clients.
        // It must not reset when its last client leaves: a client that connects during the reset
        // (the program while xwininfo looks) is turned away.
        QProcess server;
        support::ownHelper(server, QStringLiteral("Xvfb"), support::HelperOutput::ReadOutput);
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QVERIFY(server.waitForStarted(20000));
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine() || server.state() == QProcess::NotRunning, 30000);
        bool numbered = false;
        const int number = server.readLine().trimmed().toInt(&numbered);
        QVERIFY2(numbered, "Xvfb named no display");
        const QString display = QStringLiteral(":%1").arg(number);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("LINVARO_REGISTRY"), dir.filePath(QStringLiteral("registry.json")));
        support::useFastWait(env);
        program.setProcessEnvironment(env);
        support::ownHelper(program, QStringLiteral("linvaro"));
        program.start(folder + QStringLiteral("linvaro"), {});
        QVERIFY(program.waitForStarted(20000));
        const auto shows = [&](const QString& name) { return windowNames(display).contains(name); };
        QTRY_VERIFY2_WITH_TIMEOUT(
            shows(QStringLiteral("Deschide")),
            qPrintable(QStringLiteral("no login window on %1; the X server %2")
                           .arg(display, server.state() == QProcess::NotRunning ? QStringLiteral("ended")
                                                                                : QStringLiteral("runs"))),
            30000);
        QVERIFY(shows(QStringLiteral("Linvaro")));
        for (const QString& name : windowNames(display))
            QVERIFY2(!name.contains(QStringLiteral(" \u2014 ")), qPrintable(name));

        program.terminate();
        QVERIFY(program.waitForFinished(60000));

        // The launcher's countdown window likewise.
        QVERIFY(support::copyProgram(folder, "Start"));
        QProcess launcher;
        launcher.setProcessEnvironment(env);
        support::ownHelper(launcher, QStringLiteral("Start"));
        launcher.start(folder + QStringLiteral("Start"), {QStringLiteral("RESTART"), QStringLiteral("90")});
        QVERIFY(launcher.waitForStarted(20000));
        QTRY_VERIFY2_WITH_TIMEOUT(shows(QStringLiteral("Vizev Arozad ORO")),
                                  qPrintable(QStringLiteral("windows: ") + windowNames(display).join(u", ")),
                                  20000);
        for (const QString& name : windowNames(display))
            QVERIFY2(!name.contains(QStringLiteral(" \u2014 ")), qPrintable(name));
        launcher.kill();
        launcher.waitForFinished(20000);
        server.terminate();
        server.waitForFinished(20000);
    }
};

LINVARO_TEST_MAIN(TestCaptions)
#include "test_captions.moc"
