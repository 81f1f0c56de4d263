/*
 * Checks what each user may do after logging in, and how the login dialog is answered. Each test
 * builds a TestProgram: setup callbacks and addUser rows change the main database, then create()
 * and startUp() bring up the main window. A LoginAnswer object made before the login command gives
 * the dialog a name, a password and a way to close it, and counts how often the dialog was shown.
 * A tick of Timer3Timer or Action1Execute then starts the login. The results are read from
 * ctx->state.CurrentUser and CurrentRights, from which actions are enabled, and from panel 2 of
 * the status bar.
 */
#include "support_mainwindow.h"

#include "platform/db/datasetmodel.h"

#include <QAction>
#include <QTableView>

namespace {

// A program whose shipped Administrator row has a password, so nobody logs in by himself.
void withoutAutomaticLogin(TestProgram& p) {
    // The callback runs on the database before create(). It gives the Administrator row a
    // non-empty C1, so the start-up login, which automaticLoginAtStart shows to work only for the
    // shipped row, no longer logs anyone in.
    p.setup([](db::Database& d, ParamStore&) {
        d.exec(QStringLiteral("UPDATE \"Users\" SET C1='admin' WHERE C2='Administrator'"));
    });
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

private slots:
    // What each user type may do once logged in through the login command.
    void rightsOfEachUserType_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("enabled"); // the commands that must be on; all others off
        const QString user = QStringLiteral("Action2 Action5 Action15 Action16 Action22 Action24 DBGrid1");
        // Each type's list adds to the one below it: User has seven names, Supervisor adds four,
        // Administrator adds Action12. An unknown type such as Guest leaves only Action1, the
        // login command, enabled.
        const QString supervisor = user + QStringLiteral(" Action4 Action13 Action23 Action25");
        QTest::newRow("Administrator")
            << QStringLiteral("Administrator") << supervisor + QStringLiteral(" Action12");
        QTest::newRow("Supervisor") << QStringLiteral("Supervisor") << supervisor;
        QTest::newRow("User") << QStringLiteral("User") << user;
        QTest::newRow("unknown type") << QStringLiteral("Guest") << QStringLiteral("Action1");
    }
    void rightsOfEachUserType() {
        QFETCH(QString, type);
        QFETCH(QString, enabled);
        TestProgram p;
        withoutAutomaticLogin(p);
        p.addUser(QStringLiteral("ion"), QStringLiteral("pw"), type, QStringLiteral("Ion Pop"));
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        LoginAnswer login(QStringLiteral("ion"), QStringLiteral("pw"));
        // Automatic login is blocked, so this tick shows the login dialog once. The dialog carries
        // the caption of the login command.
        w.Timer3Timer();
        QCOMPARE(login.shown, 1);
        QCOMPARE(login.caption, QStringLiteral("Deschide"));

        const QStringList on = enabled.split(QLatin1Char(' '));
        // For the User row, Action5 must be enabled and Action4 disabled. Each number not skipped
        // is checked against the list in the same way.
        for (int i = 1; i <= 25; ++i) {
            if (i == 3 || i == 6 || i == 7 || i == 8 || i == 14)
                continue; // always on, or no such command
            const QString name = QStringLiteral("Action%1").arg(i);
            QCOMPARE(w.findChild<QAction*>(name)->isEnabled(), on.contains(name));
        }
        QCOMPARE(w.DBGrid1->isEnabled(), on.contains(QStringLiteral("DBGrid1")));
        QCOMPARE(w.DBGrid1->isVisible(), on.contains(QStringLiteral("DBGrid1")));
        // Only the Guest row logs nobody in. The state then holds the placeholder user and rights
        // texts and panel 2 is empty. For every other type the panel reads, for example,
        // "Utilizator: Ion Pop (Supervisor)".
        const bool in = type != QLatin1String("Guest");
        QCOMPARE(p.ctx->state.CurrentUser,
                 in ? QStringLiteral("Ion Pop") : QStringLiteral("Fara utilizator"));
        QCOMPARE(p.ctx->state.CurrentRights, in ? type : QStringLiteral("Fara drepturi"));
        QCOMPARE(w.panelText(2), in ? QStringLiteral("Utilizator: Ion Pop (%1)").arg(type) : QString());
    }

    // The shipped row with an empty name and password logs in at start only as an Administrator.
    void automaticLoginAtStart_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("startInTray");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<bool>("minimised");
        // Columns: type of the shipped row, start-in-tray option, whether a login happens, how
        // many login dialogs are shown, and whether the window ends minimised. A User starting in
        // the tray sees no dialog at all. A User or Supervisor starting normally sees one, which
        // LoginAnswer cancels.
        QTest::newRow("Administrator") << QStringLiteral("Administrator") << false << true << 0 << false;
        QTest::newRow("Administrator, start in tray")
            << QStringLiteral("Administrator") << true << true << 0 << true;
        QTest::newRow("Supervisor") << QStringLiteral("Supervisor") << false << false << 1 << false;
        QTest::newRow("User") << QStringLiteral("User") << false << false << 1 << false;
        QTest::newRow("User, start in tray") << QStringLiteral("User") << true << false << 0 << true;
    }
    void automaticLoginAtStart() {
        QFETCH(QString, type);
        QFETCH(bool, startInTray);
        QFETCH(bool, loggedIn);
        QFETCH(int, dialogs);
        QFETCH(bool, minimised);
        TestProgram p;
        p.setup([&](db::Database& d, ParamStore&) {
            // No WHERE clause, so every Users row, which here is only the shipped one, takes the
            // row's type.
            d.exec(QStringLiteral("UPDATE \"Users\" SET C2=?1"), {type});
        });
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        // The option is read through a replaceable function, so it is swapped in after startUp()
        // and before the tick that uses it.
        w.liveOptions.StartInTray = [startInTray] { return startInTray; };
        LoginAnswer login(QString(), QString(), LoginAnswer::Cancel);
        w.Timer3Timer();
        // In every row the timer is stopped after this single tick, whether or not anyone logged
        // in.
        QVERIFY(!w.Timer3->isActive());
        QCOMPARE(p.ctx->state.CurrentRights != QLatin1String("Fara drepturi"), loggedIn);
        QCOMPARE(login.shown, dialogs);
        QCOMPARE(w.isMinimized(), minimised);
    }

    // Name and password are values, never part of the statement.
    void typedQuotesLogNobodyIn_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        // Each value holds quotes that would change the meaning of a statement if it were pasted
        // into the SQL text. Rights staying at the placeholder and Action1 staying enabled show
        // that nobody got in.
        QTest::newRow("or in both") << QStringLiteral("x' or '1'='1") << QStringLiteral("x' or '1'='1");
        QTest::newRow("comment in the name") << QStringLiteral("ion')--") << QString();
        QTest::newRow("empty compare") << QStringLiteral("' or ''='") << QStringLiteral("' or ''='");
        QTest::newRow("lone quote") << QStringLiteral("'") << QStringLiteral("'");
    }
    void typedQuotesLogNobodyIn() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        TestProgram p;
        withoutAutomaticLogin(p);
        p.addUser(QStringLiteral("ion"), QStringLiteral("pw"), QStringLiteral("Administrator"),
                  QStringLiteral("Ion"));
        p.create();
        p.startUp();
        LoginAnswer login(name, password);
        p.main().Action1Execute();
        QCOMPARE(login.shown, 1);
        QCOMPARE(p.ctx->state.CurrentRights, QStringLiteral("Fara drepturi"));
        QVERIFY(p.main().Action1->isEnabled());
    }

    // Quotes stored in the Users row match the same text typed in the dialog, so no quoting or
    // escaping changes the typed value.
    void quotesInStoredNamesAndPasswordsStillMatch() {
        TestProgram p;
        withoutAutomaticLogin(p);
        p.addUser(QStringLiteral("o'neil"), QStringLiteral("it's"), QStringLiteral("User"),
                  QStringLiteral("O'Neil"));
        p.create();
        p.startUp();
        LoginAnswer login(QStringLiteral("o'neil"), QStringLiteral("it's"));
        p.main().Action1Execute();
        QCOMPARE(p.ctx->state.CurrentUser, QStringLiteral("O'Neil"));
    }

    void cancelledOrClosedDialogLogsNobodyIn_data() {
        QTest::addColumn<int>("action");
        QTest::newRow("Renunţă") << int(LoginAnswer::Cancel);
        QTest::newRow("close box") << int(LoginAnswer::CloseBox);
    }
    void cancelledOrClosedDialogLogsNobodyIn() {
        QFETCH(int, action);
        TestProgram p;
        withoutAutomaticLogin(p);
        p.create();
        p.startUp();
        LoginAnswer login(QStringLiteral("Administrator"), QStringLiteral("admin"),
                          LoginAnswer::Action(action));
        p.main().Action1Execute();
        QCOMPARE(login.shown, 1);
        // Forms.Parola is the login dialog. LoginOk stays false whether it was closed by its
        // cancel button or by the close box.
        QVERIFY(!Forms.Parola->LoginOk);
        QCOMPARE(p.ctx->state.CurrentRights, QStringLiteral("Fara drepturi"));
    }

    void enterInTheNameBoxConfirms() {
        TestProgram p;
        withoutAutomaticLogin(p);
        p.addUser(QStringLiteral("ion"), QStringLiteral("pw"), QStringLiteral("User"), QStringLiteral("Ion"));
        p.create();
        p.startUp();
        // The answer presses Enter in the name box instead of the confirm button. The login still
        // succeeds with the User's rights.
        LoginAnswer login(QStringLiteral("ion"), QStringLiteral("pw"), LoginAnswer::EnterInName);
        p.main().Action1Execute();
        QVERIFY(Forms.Parola->LoginOk);
        QCOMPARE(p.ctx->state.CurrentRights, QStringLiteral("User"));
    }

    // While somebody is logged in the command does nothing; after a log out the dialog shows the
    // name and the masked password typed the time before.
    void logOutAndLogInAgain() {
        TestProgram p;
        withoutAutomaticLogin(p);
        p.addUser(QStringLiteral("ion"), QStringLiteral("pw"), QStringLiteral("User"), QStringLiteral("Ion"));
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        {
            LoginAnswer login(QStringLiteral("ion"), QStringLiteral("pw"));
            w.Action1Execute();
            QCOMPARE(login.shown, 1);
            // Someone is already logged in, so the command shows no dialog and the count stays at
            // 1.
            w.Action1Execute();
            QCOMPARE(login.shown, 1);
        }
        w.Action2->trigger();
        QCOMPARE(p.ctx->state.CurrentUser, QStringLiteral("Fara utilizator"));
        QVERIFY(!w.DBGrid1->isVisible());
        QCOMPARE(w.panelText(2), QString());
        QVERIFY(w.Action1->isEnabled());
        // After the logout triggered by Action2, the dialog opens with the earlier name and
        // password filled in and the password masked. It is then cancelled.
        LoginAnswer again(QStringLiteral("ion"), QStringLiteral("pw"), LoginAnswer::Cancel);
        w.Action1->trigger();
        QCOMPARE(again.shown, 1);
        QCOMPARE(again.nameSeen, QStringLiteral("ion"));
        QCOMPARE(again.passwordSeen, QStringLiteral("pw"));
        QVERIFY(again.passwordMasked);
    }

    void userWithAnExtensionSeesOnlyItsCalls() {
        TestProgram p;
        withoutAutomaticLogin(p);
        p.addUser(QStringLiteral("ion"), QStringLiteral("pw"), QStringLiteral("User"), QStringLiteral("Ion"),
                  QStringLiteral("23"));
        p.addUser(QStringLiteral("ana"), QStringLiteral("pw2"), QStringLiteral("User"),
                  QStringLiteral("Ana"));
        p.setup([](db::Database& d, ParamStore&) {
            db::createTable(d, QStringLiteral("Records"), Storage::callLogFields());
            // C3 holds each record's extension. Ion has extension 23 and sees only the two records
            // with exactly "23", which leaves out "24" and "230". Ana has no extension and sees
            // all four.
            const char* extensions[] = {"23", "24", "23", "230"};
            for (int i = 0; i < 4; ++i)
                d.exec(QStringLiteral("INSERT INTO \"Records\" (C1, C3, CNP) VALUES ('2026-01-02', ?1, ?2)"),
                       {QLatin1String(extensions[i]), QStringLiteral("k%1").arg(i)});
        });
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        {
            LoginAnswer login(QStringLiteral("ion"), QStringLiteral("pw"));
            w.Action1Execute();
        }
        QCOMPARE(w.gridModel->rowCount(), 2);
        // The logout lets the second login start. The inner block already ended the first
        // answerer.
        w.Action2Execute();
        LoginAnswer login(QStringLiteral("ana"), QStringLiteral("pw2"));
        w.Action1Execute();
        QCOMPARE(w.gridModel->rowCount(), 4);
    }

    // Both rows match the typed name and password. The first one added, a Supervisor named
    // "First", decides the user and the rights.
    void firstOfTwoMatchingRowsIsTaken() {
        TestProgram p;
        withoutAutomaticLogin(p);
        p.addUser(QStringLiteral("ion"), QStringLiteral("pw"), QStringLiteral("Supervisor"),
                  QStringLiteral("First"));
        p.addUser(QStringLiteral("ion"), QStringLiteral("pw"), QStringLiteral("User"),
                  QStringLiteral("Second"));
        p.create();
        p.startUp();
        LoginAnswer login(QStringLiteral("ion"), QStringLiteral("pw"));
        p.main().Action1Execute();
        QCOMPARE(p.ctx->state.CurrentUser, QStringLiteral("First"));
        QCOMPARE(p.ctx->state.CurrentRights, QStringLiteral("Supervisor"));
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
