/*
 * Exercises the users dialog (TUsers) against a program folder whose Users table the Program
 * fixture fills by plain SQL, then checks both what the widgets show and what the database holds
 * afterwards. Tests drive the dialog as a user would: they move the dataset by selecting grid
 * rows, type into the field editor's controls, found by object name, and press the navigator's and
 * dialog's buttons. The results are read back through rows(), which gives the stored columns, and
 * login(), which looks users up as the program does. Tests that need the main window use a full
 * TestProgram and open the dialog modally through its action, with WhenModal acting inside that
 * modal call.
 */
#include "support_mainwindow.h"

#include "core/users.h"
#include "dialogs/datanavigator.h"
#include "dialogs/fieldeditor.h"
#include "dialogs/users.h"
#include "platform/db/datasetmodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOption>
#include <QTableView>

#include <optional>

namespace {

// A program folder with two users besides the shipped Administrator (empty name, first in the
// order of names).
struct Program : support::ProgramFixture {
    // Ion has the extension 101 and ana none; with the Administrator's empty name first, the
    // grid's rows by name are "", "ana", "ion", the order the tests index by.
    Program() {
        addUser(QStringLiteral("ion"), QStringLiteral("parola1"), QStringLiteral("User"),
                QStringLiteral("Ion Pop"), QStringLiteral("101"));
        addUser(QStringLiteral("ana"), QStringLiteral("pw2"), QStringLiteral("Supervisor"),
                QStringLiteral("Ana"));
    }
    // The context's storage database: the fixture's inserts and reads go through the same storage
    // the dialog gets from the context.
    db::Database& db() { return ctx->storage.ABSDatabase1; }
    void addUser(const QString& name, const QString& password, const QString& type, const QString& display,
                 const QString& extension = {}) {
        // Parameters bind in list order: C0 name, C1 password, C2 type, C3 display name, C4
        // extension, C5 fixed at 0, and CNP is the name plus "-key", so each added name gets its
        // own key.
        db().exec(QStringLiteral("INSERT INTO \"Users\" (C0, C1, C2, C3, C4, C5, CNP) VALUES "
                                 "(?1, ?2, ?3, ?4, ?5, 0, ?6)"),
                  {name, password, type, display, extension, name + QStringLiteral("-key")});
    }
    // The stored rows as "name|password|type|display", in the order of names.
    QStringList rows() {
        // ifnull turns a NULL column into an empty string, so a row posted with only a name reads
        // "nou|||".
        QStringList out;
        for (const QVariantList& r :
             db().select(QStringLiteral("SELECT ifnull(C0,''), ifnull(C1,''), ifnull(C2,''), ifnull(C3,'') "
                                        "FROM \"Users\" ORDER BY C0")))
            out << QStringList{r.at(0).toString(), r.at(1).toString(), r.at(2).toString(), r.at(3).toString()}
                       .join('|');
        return out;
    }
    // Looks the pair up in the context's QrUsers through findUser; an empty optional is a failed
    // login, which the tests check through its bool conversion.
    std::optional<UserRow> login(const QString& name, const QString& password) {
        return findUser(ctx->storage.QrUsers, name, password);
    }
};

// The field editor names each field's label "<field>titlu" and its control "<field>camp"; a name
// with no child gives null, as cnptitlu does. The default type suffices where only the geometry is
// compared.
template <typename T = QWidget> T* panelControl(TUsers& w, const char* name) {
    return w.FieldEditor1->findChild<T*>(QLatin1String(name));
}

// The password character is a style hint, not a property of the edit, so the style is asked with
// an option initialised from the edit itself.
QChar maskOf(QLineEdit* edit) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    return QChar(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &opt, edit));
}

// Selecting the grid row must move the dataset's current record; the final compare checks that C0
// followed. Should two rows share the name, the last one is selected.
void selectUser(TUsers& w, const QString& name) {
    for (int r = 0; r < w.DataSource1->rowCount(); ++r)
        if (w.DataSource1->index(r, 0).data().toString() == name)
            w.DBGrid1->selectRow(r);
    QCOMPARE(w.ClientDataSet1.text(QStringLiteral("C0")), name);
}

// Runs an action once the dialog is shown modally; a dialog the action leaves open is closed.
class WhenModal {
public:
    // The dialog runs modally, so the caller blocks; a timer still fires inside the modal event
    // loop. The action waits until this dialog is the active modal widget, and runs only once.
    WhenModal(QDialog* dialog, std::function<void()> action) {
        QObject::connect(&m_poll, &QTimer::timeout, [this, dialog, action] {
            if (ran || QApplication::activeModalWidget() != dialog)
                return;
            ran = true;
            action();
            // An action that leaves the dialog open is recorded and the dialog rejected, which
            // ends the modal loop so the test does not hang.
            if (dialog->isVisible()) {
                leftOpen = true;
                dialog->reject();
            }
        });
        // Every 10 ms; the object must outlive the call that shows the dialog, since the timer
        // dies with it.
        m_poll.start(10);
    }
    // Set once the action has run; a test checks it after the modal call returns.
    bool ran = false;
    // True when the dialog was still visible after the action and had to be rejected here.
    bool leftOpen = false;

private:
    QTimer m_poll;
};

} // namespace

class TestUsers : public QObject {
    Q_OBJECT

private slots:
    // The grid lists every user but never the password; the panel shows it masked, and the type
    // is one of exactly three names.
    void gridAndPanel() {
        Program p;
        TUsers w(*p.ctx);
        w.show();
        QStringList titles;
        for (int c = 0; c < w.DataSource1->columnCount(); ++c)
            titles << w.DataSource1->headerData(c, Qt::Horizontal).toString();
        // Five columns and none for the password, whose column the grid leaves out.
        QCOMPARE(titles, (QStringList{"Utilizator", "Tip Utilizator", "Nume Utilizator", "Interior",
                                      "Utilizator distant"}));
        // The shipped Administrator and the two added users.
        QCOMPARE(w.DataSource1->rowCount(), 3);
        // No cell shows Ion's password, checked across every column of every row.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < w.DataSource1->columnCount(); ++c)
                QVERIFY(!w.DataSource1->index(r, c).data().toString().contains(QStringLiteral("parola1")));
        QCOMPARE(w.DBGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(w.DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);

        // Six fields in one column from (10, 10); the key has no controls.
        const char* const fields[] = {"c0", "c1", "c2", "c3", "c4", "c5"};
        // Each field is 49 pixels below the last: for i = 2 (c2) the label is at (10, 108) and the
        // control at (10, 126), 150 by 21.
        for (int i = 0; i < 6; ++i) {
            auto* title = panelControl<QLabel>(w, (QByteArray(fields[i]) + "titlu").constData());
            QVERIFY(title);
            QCOMPARE(title->pos(), QPoint(10, 10 + 49 * i));
            QCOMPARE(panelControl(w, (QByteArray(fields[i]) + "camp").constData())->geometry(),
                     QRect(10, 28 + 49 * i, 150, 21));
        }
        // The CNP key has no controls in the panel.
        QVERIFY(!panelControl(w, "cnptitlu"));
        QCOMPARE(panelControl<QCheckBox>(w, "c5camp")->text(), QStringLiteral("Utilizator distant"));

        selectUser(w, QStringLiteral("ion"));
        auto* password = panelControl<QLineEdit>(w, "c1camp");
        QCOMPARE(password->text(), QStringLiteral("parola1"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // The style's password character must be an asterisk.
        QCOMPARE(maskOf(password), QChar(QLatin1Char('*')));
        auto* type = panelControl<QComboBox>(w, "c2camp");
        QVERIFY(!type->isEditable());
        QStringList items;
        for (int i = 0; i < type->count(); ++i)
            items << type->itemText(i);
        // The combo offers exactly the three types in this order and takes no free text.
        QCOMPARE(items, (QStringList{"Administrator", "Supervisor", "User"}));
        QCOMPARE(type->currentText(), QStringLiteral("User"));
        QCOMPARE(panelControl<QLineEdit>(w, "c4camp")->text(), QStringLiteral("101"));

        // A new row starts with a key and nothing else, no type among them.
        w.DBNavigator1->button(TDBNavigator::nbInsert)->click();
        QCOMPARE(w.ClientDataSet1.state(), db::Dataset::State::Insert);
        QCOMPARE(type->currentIndex(), -1);
        QCOMPARE(panelControl<QLineEdit>(w, "c0camp")->text(), QString());
        QCOMPARE(w.ClientDataSet1.text(QStringLiteral("CNP")).size(), 25);
        QCOMPARE(w.focusWidget(), panelControl(w, "c0camp"));
    }

    // The grid's own colours: the selected row, then odd and even record numbers.
    void gridColours() {
        Program p;
        TUsers w(*p.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        selectUser(w, QStringLiteral("ana"));
        // The pixel 3 in from the cell's right edge and 2 down from its top is taken as
        // background, clear of text drawn from the left.
        const QImage image = w.DBGrid1->viewport()->grab().toImage();
        const auto background = [&](int row) {
            const QRect cell = w.DBGrid1->visualRect(w.DataSource1->index(row, 0));
            return image.pixelColor(cell.right() - 3, cell.top() + 2);
        };
        // Grid rows count from 0, so row 0 is record 1 and takes the odd colour; with ana
        // selected, row 1 shows the selection colour.
        QCOMPARE(background(0), colorFromStored(dlgstyle::GridOdd));
        QCOMPARE(background(1), colorFromStored(dlgstyle::GridSelected));
        QCOMPARE(background(2), colorFromStored(dlgstyle::GridOdd));
        selectUser(w, QStringLiteral("ion"));
        const QImage after = w.DBGrid1->viewport()->grab().toImage();
        const QRect second = w.DBGrid1->visualRect(w.DataSource1->index(1, 0));
        // Once ion (row 2) is selected, row 1, record 2, shows the even colour.
        QCOMPARE(after.pixelColor(second.right() - 3, second.top() + 2), colorFromStored(dlgstyle::GridEven));

        // Below the last row the indicator column shows the grid's background.
        QHeaderView* indicator = w.DBGrid1->verticalHeader();
        // Three rows leave more than 10 pixels of the header empty below them, where the pixel is
        // read.
        QVERIFY(indicator->length() < indicator->height() - 10);
        const QImage side = indicator->grab().toImage();
        QCOMPARE(side.pixelColor(side.width() / 2, side.height() - 5), colorFromStored(0x00F9E9DB));
    }

    // The navigator's insert shows the new row at the end of the grid, selected, while the panel
    // edits it; cancelling takes it away and the grid is back on the row it was on. Posting
    // keeps it.
    void insertedRowInTheGrid() {
        Program p;
        TUsers w(*p.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        selectUser(w, QStringLiteral("ana"));
        const auto names = [&] {
            QStringList out;
            for (int r = 0; r < w.DataSource1->rowCount(); ++r)
                out << w.DataSource1->index(r, 0).data().toString();
            return out;
        };
        const auto selectedRows = [&] {
            QList<int> out;
            for (const QModelIndex& i : w.DBGrid1->selectionModel()->selectedRows())
                out << i.row();
            return out;
        };
        const auto background = [&](int row) {
            const QImage image = w.DBGrid1->viewport()->grab().toImage();
            const QRect cell = w.DBGrid1->visualRect(w.DataSource1->index(row, 0));
            return image.pixelColor(cell.right() - 3, cell.top() + 2);
        };
        const QStringList before = names();
        // Administrator (empty name), then ana, then ion: the order rows() and the grid share.
        QCOMPARE(before, (QStringList{"", "ana", "ion"}));

        w.DBNavigator1->button(TDBNavigator::nbInsert)->click();
        QCOMPARE(w.ClientDataSet1.state(), db::Dataset::State::Insert);
        // The new row is appended as row 3 with an empty name, and it alone is selected.
        QCOMPARE(names(), before + QStringList{""});
        QCOMPARE(w.DBGrid1->currentIndex().row(), 3);
        QCOMPARE(selectedRows(), QList<int>{3});
        QCOMPARE(background(3), colorFromStored(dlgstyle::GridSelected));
        // Ana's row, no longer selected, shows the even colour of record 2.
        QCOMPARE(background(1), colorFromStored(dlgstyle::GridEven));
        // The spy is made before typing so that only the signals caused by the typed name are
        // counted.
        QSignalSpy redrawn(w.DataSource1, &QAbstractItemModel::dataChanged);
        QTest::keyClicks(panelControl(w, "c0camp"), QStringLiteral("nou"));
        QCOMPARE(w.ClientDataSet1.state(), db::Dataset::State::Insert);
        QCOMPARE(w.DataSource1->index(3, 0).data().toString(), QStringLiteral("nou"));
        // The grid is told at once: the typed name is drawn while it is typed.
        QVERIFY(!redrawn.isEmpty());
        // The last change reported is for the new row, 3, so the grid redraws that row.
        QCOMPARE(redrawn.last().at(0).value<QModelIndex>().row(), 3);

        // Cancel removes row 3 and reselects ana at row 1, in the grid, the dataset and the panel,
        // and nothing reaches the database.
        w.DBNavigator1->button(TDBNavigator::nbCancel)->click();
        QCOMPARE(names(), before);
        QCOMPARE(selectedRows(), QList<int>{1});
        QCOMPARE(w.ClientDataSet1.text(QStringLiteral("C0")), QStringLiteral("ana"));
        QCOMPARE(panelControl<QLineEdit>(w, "c0camp")->text(), QStringLiteral("ana"));
        QCOMPARE(background(1), colorFromStored(dlgstyle::GridSelected));
        QCOMPARE(p.rows().size(), 3);

        w.DBNavigator1->button(TDBNavigator::nbInsert)->click();
        QTest::keyClicks(panelControl(w, "c0camp"), QStringLiteral("nou"));
        // Posting keeps the row at the end, still selected, and stores it with empty password,
        // type and display.
        w.DBNavigator1->button(TDBNavigator::nbPost)->click();
        QCOMPARE(names(), before + QStringList{"nou"});
        QCOMPARE(selectedRows(), QList<int>{3});
        QCOMPARE(w.ClientDataSet1.text(QStringLiteral("C0")), QStringLiteral("nou"));
        QVERIFY(p.rows().contains(QStringLiteral("nou|||")));
    }

    // A button left under the mouse when its dialog closed is blue again when the dialog opens.
    // The window system sends it no leave when its window hides, so the test sends only the
    // enter.
    void hoverEndsWithTheWindow() {
        Program p;
        TUsers w(*p.ctx);
        TAdvSmoothButton* button = w.AdvSmoothButton2;
        const auto shade = [&] {
            const QImage image = button->grab().toImage();
            return image.pixelColor(image.width() / 2, 4);
        };
        // The real pointer is moved away so that only the synthetic enter below lights the button.
        QCursor::setPos(0, 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(shade(), colorFromStored(dlgstyle::ButtonNormal));
        const QPointF inside(5, 5);
        // An enter at (5, 5) inside the button, with its global position mapped from the button.
        QEnterEvent enter(inside, inside, button->mapToGlobal(inside));
        QApplication::sendEvent(button, &enter);
        QCOMPARE(shade(), colorFromStored(dlgstyle::ButtonHover));
        // The second button hides the dialog; on showing it again both the button's colour
        // property and its painted pixel must be back to normal.
        button->click();
        QVERIFY(!w.isVisible());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(button->color(), colorFromStored(dlgstyle::ButtonNormal));
        QCOMPARE(shade(), colorFromStored(dlgstyle::ButtonNormal));

        // A modal window over the dialog, as a picker is, ends the hover as well, and the dialog
        // comes back unlit while the pointer is elsewhere.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QApplication::sendEvent(button, &enter);
        QCOMPARE(button->color(), colorFromStored(dlgstyle::ButtonHover));
        QDialog picker(&w);
        picker.setModal(true);
        picker.show();
        QVERIFY(QTest::qWaitForWindowActive(&picker));
        // The hover ends as soon as the picker is active, before the pointer moves.
        QCOMPARE(button->color(), colorFromStored(dlgstyle::ButtonNormal));
        picker.close();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(shade(), colorFromStored(dlgstyle::ButtonNormal));
    }

    // A user added in the dialog logs in with the rights of the chosen type.
    void newUserLogsInWithTheRightsOfTheType_data() {
        QTest::addColumn<QString>("type");
        // Whether Action12 is enabled after the login; options gives the same for Action13.
        QTest::addColumn<bool>("users");
        QTest::addColumn<bool>("options");
        QTest::newRow("Administrator") << QStringLiteral("Administrator") << true << true;
        QTest::newRow("Supervisor") << QStringLiteral("Supervisor") << false << true;
        QTest::newRow("User") << QStringLiteral("User") << false << false;
    }
    void newUserLogsInWithTheRightsOfTheType() {
        QFETCH(QString, type);
        QFETCH(bool, users);
        QFETCH(bool, options);
        // A full program with its main window, since the dialog is opened through Action12.
        TestProgram p;
        p.create();
        p.startUp();
        TDispecerat& m = p.main();
        m.Timer3Timer();
        QVERIFY(m.Action12->isEnabled());
        // Set up before the trigger, because the trigger does not return until the dialog closes.
        WhenModal answer(Forms.Users, [&] {
            TUsers& w = *Forms.Users;
            w.DBNavigator1->button(TDBNavigator::nbInsert)->click();
            QTest::keyClicks(panelControl(w, "c0camp"), QStringLiteral("maria"));
            // The password holds a quote, so it must survive storing and the login lookup
            // unchanged.
            QTest::keyClicks(panelControl(w, "c1camp"), QStringLiteral("s3cret'"));
            // The first letter of the type selects it in the combo by keyboard search; A, S and U
            // each start exactly one of the three items.
            QTest::keyClicks(panelControl(w, "c2camp"), type.left(1));
            QTest::keyClicks(panelControl(w, "c3camp"), QStringLiteral("Maria Ionescu"));
            // The first button saves and closes; the checks below see it ran, closed the dialog
            // itself and left the dataset inactive.
            w.AdvSmoothButton1->click();
        });
        m.Action12->trigger();
        QVERIFY(answer.ran);
        QVERIFY(!answer.leftOpen);
        QVERIFY(!Forms.Users->ClientDataSet1.active());

        m.Action2Execute();
        // The login prompt is answered with the new name and password; it must appear exactly
        // once.
        LoginAnswer login(QStringLiteral("maria"), QStringLiteral("s3cret'"));
        m.Action1Execute();
        QCOMPARE(login.shown, 1);
        QCOMPARE(p.ctx->state.CurrentRights, type);
        // The current user is the display name, not the login name.
        QCOMPARE(p.ctx->state.CurrentUser, QStringLiteral("Maria Ionescu"));
        QCOMPARE(m.Action12->isEnabled(), users);
        QCOMPARE(m.Action13->isEnabled(), options);
    }

    // A changed type and a deleted user are what the next login finds; deleting asks first.
    void changesAndDeletionsReachTheLogin() {
        Program p;
        TUsers w(*p.ctx);
        QStringList asked;
        bool answer = false;
        // The navigator's question goes to this function instead of a message box; it is answered
        // no at first.
        w.DBNavigator1->confirm = [&](const QString& q) {
            asked << q;
            return answer;
        };
        w.DBNavigator1->DeleteQuestion = QStringLiteral("Ştergeţi utilizatorul selectat?");
        w.show();
        selectUser(w, QStringLiteral("ion"));
        // Typing "A" picks Administrator and puts the dataset in Edit.
        QTest::keyClicks(panelControl(w, "c2camp"), QStringLiteral("A"));
        QCOMPARE(w.ClientDataSet1.state(), db::Dataset::State::Edit);
        selectUser(w, QStringLiteral("ana")); // moving on posts the change
        // The answer is no, so the question is asked and ana can still log in.
        w.DBNavigator1->button(TDBNavigator::nbDelete)->click();
        QCOMPARE(asked, QStringList{QStringLiteral("Ştergeţi utilizatorul selectat?")});
        QVERIFY(p.login(QStringLiteral("ana"), QStringLiteral("pw2")));
        answer = true;
        // Now answered yes; the question is asked a second time.
        w.DBNavigator1->button(TDBNavigator::nbDelete)->click();
        QCOMPARE(asked.size(), 2);
        // After the save button's handler the dialog is hidden, ana no longer logs in and ion logs
        // in as an Administrator.
        w.AdvSmoothButton1Click();
        QVERIFY(!w.isVisible());
        QVERIFY(!p.login(QStringLiteral("ana"), QStringLiteral("pw2")));
        QCOMPARE(p.login(QStringLiteral("ion"), QStringLiteral("parola1"))->type,
                 QStringLiteral("Administrator"));
        // The shipped row has an empty name and password, and Administrator as both its type and
        // display name.
        QCOMPARE(p.rows(),
                 (QStringList{"||Administrator|Administrator", "ion|parola1|Administrator|Ion Pop"}));
    }

    // A post the database refuses is told with the reason and leaves the window open on the row
    // as it was.
    void failedPostKeepsTheDialogOpen() {
        Program p;
        TUsers w(*p.ctx);
        w.show();
        selectUser(w, QStringLiteral("ion"));
        const QStringList before = p.rows();
        // A busy timeout of 50 ms makes a write to the locked file fail quickly.
        p.db().scalar(QStringLiteral("PRAGMA busy_timeout = 50"));
        auto* display = panelControl<QLineEdit>(w, "c3camp");
        {
            // The lock holds the database file until the end of the block.
            support::Lock lock(p.ctx->storage.ABSDatabase1.fileName());
            QTest::keyClicks(display, QStringLiteral(" Jr"));
            // Captures message boxes shown from here on, so none blocks the test.
            support::MessageBoxes boxes;
            w.AdvSmoothButton1->click();
            // The message is the dialog's text and, on the next line, the database's own error.
            QCOMPARE(boxes.texts,
                     QStringList{QStringLiteral("Modificările nu au putut fi salvate\ndatabase is locked")});
            QVERIFY(w.isVisible());
            // After the failure the dataset is back in Browse and the typed " Jr" is gone from
            // both the control and the record.
            QCOMPARE(w.ClientDataSet1.state(), db::Dataset::State::Browse);
            QCOMPARE(display->text(), QStringLiteral("Ion Pop"));
            QCOMPARE(w.ClientDataSet1.text(QStringLiteral("C3")), QStringLiteral("Ion Pop"));
        }
        // Once the lock is released nothing has been stored; the same edit then saves and closes
        // the dialog.
        QCOMPARE(p.rows(), before);
        QTest::keyClicks(display, QStringLiteral(" Jr"));
        w.AdvSmoothButton1->click();
        QVERIFY(!w.isVisible());
        QVERIFY(p.rows().contains(QStringLiteral("ion|parola1|User|Ion Pop Jr")));
    }

    // However the window is closed, what was not saved is dropped.
    void closingDropsThePendingChange_data() {
        QTest::addColumn<QString>("how");
        // Each way of closing goes through support::closeDialog, given the dialog's cancel button.
        QTest::newRow("Renunţă") << "cancel";
        QTest::newRow("close box") << "close";
        QTest::newRow("Escape") << "escape";
    }
    void closingDropsThePendingChange() {
        QFETCH(QString, how);
        Program p;
        const QStringList before = p.rows();
        TUsers w(*p.ctx);
        w.show();
        w.DBNavigator1->button(TDBNavigator::nbInsert)->click();
        QTest::keyClicks(panelControl(w, "c0camp"), QStringLiteral("nou"));
        support::closeDialog(w, w.AdvSmoothButton2, how);
        QVERIFY(!w.isVisible());
        // Closing leaves the dataset inactive and the stored rows as they were.
        QVERIFY(!w.ClientDataSet1.active());
        QCOMPARE(p.rows(), before);
        w.show();
        // Shown again, the grid has its three stored rows and no trace of the inserted one.
        QCOMPARE(w.DataSource1->rowCount(), 3);
    }

    // The captions follow the language, titles and data the right alignment; after a change of
    // language the open grid takes the title alignment at once.
    void captionsAndAlignment_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("right");
        // In order: window title, C0 label, password label, save button, cancel button, and the
        // main window's Action12 text.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Romanian") << 0 << false << QStringList{"Utilizatori", "Utilizator", "Parolă",
                                                               "Setează",     "Renunţă",    "Utilizatori"};
        QTest::newRow("English, right aligned")
            << 1 << true << QStringList{"Users", "User name", "Password", "Save", "Cancel", "Users"};
    }
    void captionsAndAlignment() {
        QFETCH(int, language);
        QFETCH(bool, right);
        QFETCH(QStringList, expected);
        TestProgram p;
        // The parameters are written before create, so startUp reads them.
        p.setup([&](db::Database&, ParamStore& params) {
            params.SetParam_Integer(QStringLiteral("Language"), language);
            params.SetParam_Boolean(QStringLiteral("Right alignment"), right);
        });
        p.create();
        p.startUp();
        TUsers& w = *Forms.Users;
        QCOMPARE(w.windowTitle(), expected.at(0));
        QCOMPARE(w.ClientDataSet1.field(QStringLiteral("C0")).label, expected.at(1));
        QCOMPARE(w.AdvSmoothButton1->text(), expected.at(3));
        QCOMPARE(w.AdvSmoothButton2->text(), expected.at(4));
        QCOMPARE(p.main().Action12->text(), expected.at(5));
        QVERIFY(!w.DBNavigator1->DeleteQuestion.isEmpty());
        const Qt::Alignment align = right ? Qt::AlignRight : Qt::AlignLeft;
        w.show();
        QCOMPARE(panelControl<QLabel>(w, "c1titlu")->text(), expected.at(2));
        // Masking with the expected flag checks only that flag, whatever vertical alignment is
        // also set.
        QCOMPARE(w.DataSource1->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & align,
                 align);
        QCOMPARE(w.DBGrid1->horizontalHeader()->defaultAlignment() & align, align);

        // RightAlignment is flipped and SchimbaLimba is called; the open grid's header must take
        // the other side at once.
        p.ctx->state.RightAlignment = !right;
        p.main().SchimbaLimba();
        const Qt::Alignment other = right ? Qt::AlignLeft : Qt::AlignRight;
        QCOMPARE(w.DBGrid1->horizontalHeader()->defaultAlignment() & other, other);
        w.close();
    }
};

QTEST_MAIN(TestUsers)
#include "test_users.moc"
