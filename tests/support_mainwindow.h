#pragma once

// Helpers of the main window's tests: a program on a temporary program folder, and an answer
// to the login dialog while it is shown modally.

#include "support.h"

#include "core/appcontext.h"
#include "core/smdrlink.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/optiuni.h"
#include "dialogs/parola.h"
#include "mainwindow/dispecerat.h"
#include "mainwindow/forms.h"
#include "mainwindow/programblock.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// The program's windows on a program folder of their own, as the program block creates them.
class TestProgram {
public:
    enum Folder { Shipped, NoData, NoMainDatabase, NoTranslate };

    explicit TestProgram(Folder f = Shipped) : m_settings(f == Shipped || f == NoTranslate) {
        // A registry of its own: the single-instance check finds no other program.
        qputenv("LINVARO_REGISTRY", QFile::encodeName(dir.filePath(QStringLiteral("registry.json"))));
        folder = support::makeProgramFolder(dir.path(), f != NoData, f != NoData && f != NoMainDatabase);
        if (m_settings) {
            if (!support::keepOffTheExchange(folder))
                qFatal("The test program's folder cannot be prepared");
        }
        if (f == NoTranslate)
            setup([](db::Database& d, ParamStore&) { d.dropTable(QStringLiteral("Translate")); });
    }
    ~TestProgram() {
        destroyForms();
        ctx.reset();
    }
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;

    // Changes the main database before the program opens it (users, settings, tables).
    void setup(const std::function<void(db::Database&, ParamStore&)>& change) {
        db::Database d;
        d.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
        d.open();
        ParamStore params(d);
        change(d, params);
        d.close();
    }
    void addUser(const QString& name, const QString& password, const QString& type, const QString& display,
                 const QString& extension = {}) {
        setup([&](db::Database& d, ParamStore&) {
            d.exec(QStringLiteral("INSERT INTO \"Users\" (C0, C1, C2, C3, C4, C5, CNP) VALUES "
                                  "(?1, ?2, ?3, ?4, ?5, 0, ?6)"),
                   {name, password, type, display, extension,
                    QStringLiteral("2026%1").arg(++m_users, 21, 10, QLatin1Char('0'))});
        });
    }

    // The program block: every window, the main window's early start-up included. Without a main
    // database to keep it off the exchange, the exchange port of the options is set by hand, as
    // the user would.
    void create() {
        ctx = std::make_unique<AppContext>(folder);
        ctx->waitClockRate = waitClockRate;
        createForms(*ctx);
        if (!m_settings)
            Forms.Optiuni->Ed2->setText(QStringLiteral("0"));
    }
    TDispecerat& main() const { return *Forms.Dispecerat; }

    // Shows the main window and runs the start-up step as its timer would once the loop has been
    // idle. The timers it starts are stopped again: the tests call their handlers themselves.
    void startUp() {
        main().show();
        ctx->state.IdleSeen = true;
        main().TMStartTimer();
        for (QTimer* t : {main().Timer3, main().TMVerifica, main().TMCautaMes, main().link->Timer5})
            t->stop();
    }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<AppContext> ctx;
    // The pace of the single-instance wait in create(): fast, unless a test needs it otherwise.
    int waitClockRate = support::kFastWaitClockRate;

private:
    bool m_settings;
    int m_users = 0;
};

// Answers the login dialog each time it is shown modally while this object lives: types the
// name and password, then confirms, cancels, presses Enter in the name box, or closes it.
class LoginAnswer {
public:
    enum Action { Confirm, Cancel, EnterInName, CloseBox };

    LoginAnswer(QString name, QString password, Action action = Confirm)
        : m_name(std::move(name)), m_password(std::move(password)), m_action(action) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start(10);
    }

    int shown = 0;
    QString caption;
    QString nameSeen;
    QString passwordSeen;
    bool passwordMasked = false;

private:
    void poll() {
        TParola* d = Forms.Parola;
        if (!d || QApplication::activeModalWidget() != d || d->property("answered").toBool())
            return;
        d->setProperty("answered", true);
        ++shown;
        caption = d->windowTitle();
        nameSeen = d->Edit1->text();
        passwordSeen = d->Edit2->text();
        passwordMasked = d->Edit2->echoMode() == QLineEdit::Password;
        QObject::connect(
            d, &QDialog::finished, d, [d] { d->setProperty("answered", false); }, Qt::SingleShotConnection);
        d->Edit1->setText(m_name);
        d->Edit2->setText(m_password);
        switch (m_action) {
        case Confirm:
            d->AdvSmoothButton1->click();
            break;
        case Cancel:
            d->AdvSmoothButton2->click();
            break;
        case EnterInName:
            QTest::keyClick(d->Edit1, Qt::Key_Return);
            break;
        case CloseBox:
            d->close();
            break;
        }
    }

    QString m_name;
    QString m_password;
    Action m_action;
    QTimer m_poll;
};
