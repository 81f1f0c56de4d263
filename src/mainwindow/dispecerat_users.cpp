// Logging in and out, and the commands each user type may use.

#include "core/appcontext.h"
#include "core/logging.h"
#include "core/playback.h"
#include "core/users.h"
#include "dialogs/parola.h"
#include "mainwindow/dispecerat.h"
#include "mainwindow/forms.h"

#include <QAction>
#include <QTableView>
#include <QTimer>

// Sets every command from three rights flags; all false means nobody is logged in. Example:
// supervisor alone disables Action1 and Action12, and enables Action2, Action4, Action23,
// Action13, Action25 and the grid.
void TDispecerat::Activare(bool administrator, bool supervisor, bool user) {
    const bool any = administrator || supervisor || user;
    const bool adminOrSupervisor = administrator || supervisor;
    MainState& st = m_ctx.state;
    try {
        Action1->setEnabled(!any);
        Action2->setEnabled(any);
        Action4->setEnabled(adminOrSupervisor);
        Action12->setEnabled(administrator);
        Action23->setEnabled(adminOrSupervisor);
        Action13->setEnabled(adminOrSupervisor);
        DBGrid1->setEnabled(any);
        Action22->setEnabled(any);
        Action16->setEnabled(any);

        // Playback stops on every change of rights; its end is handled before the commands are set.
        playback->rightsChanged(any);
        // Only play is offered after a change of rights; pause and the control commands stay off
        // until Playback reports its state through ShowCommands.
        Action5->setEnabled(any);
        for (QAction* a : {Action9, Action10, Action11, Action17, Action18, Action19, Action20, Action21})
            a->setEnabled(false);
        Action15->setEnabled(any);
        Action24->setEnabled(any);
        Action25->setEnabled(adminOrSupervisor);

        // A logged-in user always lands on the Monitor view; if it cannot open, the commands set
        // above still stand and only the log tells.
        if (any) {
            try {
                callViews.openMonitor();
                Action22->setChecked(true);
                Action16->setChecked(false);
                showUserPanel();
                DBGrid1->setVisible(true);
            } catch (...) {
                qCWarning(lcUi) << "Cannot open the monitor view for" << st.CurrentUser << "-"
                                << currentErrorText();
            }
        } else {
            // These are the texts FormCreate sets too; Action1Execute allows a login only while
            // the rights read Fara drepturi.
            st.CurrentUser = QStringLiteral("Fara utilizator");
            st.CurrentExtension.clear();
            st.CurrentRights = QStringLiteral("Fara drepturi");
            // Nobody sees the rows, but the query stays open on all of them, on its first row.
            callViews.openMonitor();
            try {
                if (m_ctx.storage.ClientDataSet1.active())
                    m_ctx.storage.ClientDataSet1.first();
            } catch (...) {
                qCWarning(lcUi) << "Cannot move to the first call:" << currentErrorText();
            }
            Action22->setChecked(true);
            Action16->setChecked(false);
            setPanelText(2, QString());
            DBGrid1->setVisible(false);
        }
        // Focus goes to the grid only when a user is logged in, since the grid is disabled
        // otherwise.
        if (DBGrid1->isEnabled())
            DBGrid1->setFocus();
        st.ExitRequested = false;
    } catch (...) {
        qCWarning(lcUi) << "Cannot set the commands of" << st.CurrentRights << "-" << currentErrorText();
    }
}

void TDispecerat::showUserPanel() {
    const MainState& st = m_ctx.state;
    // Example: user op1 with rights Supervisor gives message text 14 followed by op1 (Supervisor).
    setPanelText(2, st.MessageText[14] + QLatin1Char(' ') + st.CurrentUser + QStringLiteral(" (") +
                        st.CurrentRights + QLatin1Char(')'));
}

// The current user fields are set before Activare because showUserPanel, called from it, reads
// them; Rights::ofType turns the row's type into the three flags.
void TDispecerat::logIn(const UserRow& row) {
    MainState& st = m_ctx.state;
    st.CurrentUser = row.displayName;
    st.CurrentRights = row.type;
    st.CurrentExtension = row.extension;
    const Rights r = Rights::ofType(row.type);
    Activare(r.administrator, r.supervisor, r.user);
}

void TDispecerat::Action1Execute() {
    try {
        // A login is offered only while nobody is logged in.
        if (m_ctx.state.CurrentRights != QLatin1String("Fara drepturi"))
            return;
        TParola* dialog = Forms.Parola;
        if (!dialog)
            return;
        dialog->setWindowTitle(GetTranslation(QStringLiteral("ID0001")));
        dialog->exec();
        if (!dialog->LoginOk)
            return;
        // A name and password that match no row leave the program logged out, with nothing shown
        // here.
        if (const auto row = findUser(m_ctx.storage.QrUsers, dialog->LoginName, dialog->LoginPassword))
            logIn(*row);
    } catch (...) {
        qCWarning(lcUi) << "The login failed:" << currentErrorText();
    }
}

void TDispecerat::Action2Execute() {
    Activare(false, false, false);
}

// Once at start: the row with an empty name and password logs in at once when it is an
// Administrator; otherwise the program minimises (start in the notification area) or asks.
void TDispecerat::Timer3Timer() {
    // Stopped first, so the step runs once even when what follows fails.
    Timer3->stop();
    try {
        const QString name = Forms.Parola ? Forms.Parola->LoginName : QString();
        const QString password = Forms.Parola ? Forms.Parola->LoginPassword : QString();
        const auto row = findUser(m_ctx.storage.QrUsers, name, password);
        // A matching row of any other type is ignored here; the user is asked below.
        if (row && row->type == QLatin1String("Administrator"))
            logIn(*row);
    } catch (...) {
        qCWarning(lcUi) << "The login at start failed:" << currentErrorText();
        return;
    }
    // Runs after an automatic login too: Action1Execute then returns at once, since the rights now
    // read Administrator.
    if (liveOptions.startInTray())
        Action7Execute();
    else
        Action1Execute();
}
