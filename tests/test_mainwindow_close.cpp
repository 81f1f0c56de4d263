/*
 * Tests how the main window ends or minimises after the close box, the exit command or a restart,
 * depending on the tray and password switches of the options dialog. The table-driven test builds
 * a TestProgram with two users and a fake launcher, prepares a LoginAnswer for the password
 * dialog, and then triggers one of the three paths. It then checks the closed signal, the visible
 * and minimised states, how many dialogs were shown and their caption, the data set and the
 * restart arguments. Two smaller tests cover a refused exit and the minimise and restore commands.
 */
#include "support_mainwindow.h"

#include "dialogs/optiuni.h"

#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>

namespace {

// The test data stores these enums as ints, and closeRules casts them back for comparison.
enum How { CloseBox, ExitCommand, Restart };
enum Answer { NoDialog, Right, Wrong, Cancelled, Injection, AnyUserType };

// Stands in for the launcher: writes the arguments it was started with beside itself.
void fakeLauncher(const QString& folder) {
    QFile f(folder + QStringLiteral("Start"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The script writes to a temporary file and then renames it, so the polling check after a
    // restart only sees start-args.txt once it is complete.
    f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/start-args.tmp\"\n"
            "mv \"$(dirname \"$0\")/start-args.tmp\" \"$(dirname \"$0\")/start-args.txt\"\n");
    f.close();
    // Without the execute bits the restart could not run this script, and the argument file would
    // never appear.
    f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

} // namespace

class TestMainWindowClose : public QObject {
    Q_OBJECT

private slots:
    void closeRules_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("password");
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("minimised");

        // The columns are tray, password, how, answer, closes and minimised. With the tray switch
        // on and no password, the close box gives false and true: the window stays open and
        // minimised, and no dialog appears.
        QTest::newRow("close box") << false << false << int(CloseBox) << int(NoDialog) << true << false;
        QTest::newRow("exit command") << false << false << int(ExitCommand) << int(NoDialog) << true << false;
        QTest::newRow("tray: close box minimises")
            << true << false << int(CloseBox) << int(NoDialog) << false << true;
        QTest::newRow("tray: exit command closes")
            << true << false << int(ExitCommand) << int(NoDialog) << true << false;
        QTest::newRow("password: right") << false << true << int(CloseBox) << int(Right) << true << false;
        QTest::newRow("password: any user type")
            << false << true << int(CloseBox) << int(AnyUserType) << true << false;
        QTest::newRow("password: wrong") << false << true << int(CloseBox) << int(Wrong) << false << false;
        QTest::newRow("password: cancelled")
            << false << true << int(CloseBox) << int(Cancelled) << false << false;
        QTest::newRow("password: quote in the name")
            << false << true << int(CloseBox) << int(Injection) << false << false;
        QTest::newRow("tray and password: close box minimises")
            << true << true << int(CloseBox) << int(NoDialog) << false << true;
        QTest::newRow("tray and password: exit, right")
            << true << true << int(ExitCommand) << int(Right) << true << false;
        QTest::newRow("tray and password: exit, wrong")
            << true << true << int(ExitCommand) << int(Wrong) << false << false;
        QTest::newRow("restart asks nothing")
            << true << true << int(Restart) << int(NoDialog) << true << false;
    }
    void closeRules() {
        QFETCH(bool, tray);
        QFETCH(bool, password);
        QFETCH(int, how);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(bool, minimised);

        TestProgram p;
        p.addUser(QStringLiteral("ana"), QStringLiteral("s3cret"), QStringLiteral("Supervisor"),
                  QStringLiteral("Ana"));
        p.addUser(QStringLiteral("guest"), QStringLiteral("g"), QStringLiteral("Guest"), QStringLiteral("G"));
        fakeLauncher(p.folder);
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        // The two switches of the options dialog, as the user leaves them.
        Forms.Optiuni->CheckBox6->setChecked(tray);
        Forms.Optiuni->CheckBox5->setChecked(password);
        QSignalSpy closed(&w, &TDispecerat::closed);

        QString name = QStringLiteral("ana");
        QString pass = QStringLiteral("s3cret");
        LoginAnswer::Action action = LoginAnswer::Confirm;
        // Wrong changes only the case of the right password. Injection puts a quoted string into
        // both name and password and expects a refusal. AnyUserType logs in as the Guest user and
        // still expects the window to close.
        if (answer == Wrong)
            pass = QStringLiteral("S3CRET");
        else if (answer == Cancelled)
            action = LoginAnswer::Cancel;
        else if (answer == Injection)
            name = pass = QStringLiteral("x' or '1'='1");
        else if (answer == AnyUserType)
            name = QStringLiteral("guest"), pass = QStringLiteral("g");
        // The answer is set up before the close is triggered, so it is ready for any password
        // dialog that the close opens.
        LoginAnswer login(name, pass, action);

        if (how == CloseBox)
            w.close();
        else if (how == ExitCommand)
            w.Action3->trigger();
        else
            w.RestartAplicatie(45);

        // The closed signal fires once exactly when the row expects a close, and a closed window
        // must also be hidden.
        QCOMPARE(closed.count(), closes ? 1 : 0);
        QCOMPARE(w.isVisible(), !closes);
        QCOMPARE(w.isMinimized(), minimised);
        // A dialog is expected only when the row names an answer. With the tray on, the close box
        // minimises without asking, even when the password switch is on.
        QCOMPARE(login.shown, answer == NoDialog ? 0 : 1);
        if (login.shown)
            QCOMPARE(login.caption, QStringLiteral("Închide"));
        if (closes)
            QVERIFY(!p.ctx->storage.ClientDataSet1.active());
        if (how == Restart) {
            const QString args = p.folder + QStringLiteral("start-args.txt");
            // The launcher runs on its own, so the test polls for up to 20 seconds until the
            // argument file exists.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(args), 20000);
            QFile f(args);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // printf writes each argument on its own line, so the file holds RESTART followed by
            // the 45 passed to RestartAplicatie.
            QCOMPARE(f.readAll(), QByteArray("RESTART\n45\n"));
        }
    }

    // After a refused exit the close box asks for the password instead of minimising, until the
    // rights change again.
    void refusedExitKeepsAskingUntilTheRightsChange() {
        TestProgram p;
        p.create();
        p.startUp();
        p.main().Timer3Timer();
        TDispecerat& w = p.main();
        Forms.Optiuni->CheckBox6->setChecked(true);
        Forms.Optiuni->CheckBox5->setChecked(true);
        // The dialog is dismissed without confirming, so the exit is refused and remembered as
        // requested.
        LoginAnswer login(QStringLiteral("nobody"), QStringLiteral("nothing"), LoginAnswer::CloseBox);
        w.Action3->trigger();
        QCOMPARE(login.shown, 1);
        QVERIFY(p.ctx->state.ExitRequested);
        w.close();
        // While the exit is still requested, the close box shows the dialog a second time instead
        // of minimising.
        QCOMPARE(login.shown, 2);
        QVERIFY(!w.isMinimized());
        w.Action2->trigger();
        QVERIFY(!p.ctx->state.ExitRequested);
        w.close();
        // Once Action2 has cleared the request, the close box minimises again without showing the
        // dialog.
        QCOMPARE(login.shown, 2);
        QVERIFY(w.isMinimized());
    }

    void minimiseAndRestoreCommands() {
        TestProgram p;
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        // Action7 minimises the window, and Action6 brings it back maximised and visible.
        w.Action7->trigger();
        QVERIFY(w.isMinimized());
        w.Action6->trigger();
        QVERIFY(!w.isMinimized());
        QVERIFY(w.isMaximized());
        QVERIFY(w.isVisible());
    }
};

QTEST_MAIN(TestMainWindowClose)
#include "test_mainwindow_close.moc"
